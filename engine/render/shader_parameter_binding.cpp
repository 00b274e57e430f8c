// Connecting table entries to the two programs of a draw: per-program binding lists, merged register
// layouts and shader-wide register tables.
#include "engine/render/shader_parameter_table.h"

#include <algorithm>

#include "engine/render/shader_register_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_registers.h"

namespace zuno {
namespace {

// The fields of one program side of an entry.
struct SSide {
    // Pointers to members let one function body serve both programs: entry.*side.handle is the
    // vertex or the pixel handle, depending on the side passed in.
    std::uint32_t S_SHADER_PARAMETER_ENTRY::*handle;
    std::uint16_t S_SHADER_PARAMETER_ENTRY::*registerWord;
    std::uint16_t S_SHADER_PARAMETER_ENTRY::*registerCount;
    std::int16_t S_SHADER_PARAMETER_ENTRY::*slot;
    const CDX9ShaderConstTable* CShaderParameterTable::*program;
};

constexpr SSide kVertexSide = {&S_SHADER_PARAMETER_ENTRY::vertexHandle,
                               &S_SHADER_PARAMETER_ENTRY::vertexRegister,
                               &S_SHADER_PARAMETER_ENTRY::vertexRegisterCount,
                               &S_SHADER_PARAMETER_ENTRY::vertexSlot, &CShaderParameterTable::vertexProgram};
constexpr SSide kPixelSide = {&S_SHADER_PARAMETER_ENTRY::pixelHandle,
                              &S_SHADER_PARAMETER_ENTRY::pixelRegister,
                              &S_SHADER_PARAMETER_ENTRY::pixelRegisterCount,
                              &S_SHADER_PARAMETER_ENTRY::pixelSlot, &CShaderParameterTable::pixelProgram};

// A handle or a register alone is enough, because ApplyRegisters clears the handle and leaves only
// the register word.
bool SideInUse(const S_SHADER_PARAMETER_ENTRY& entry, const SSide& side) {
    return entry.*side.handle != 0 || entry.*side.registerWord != kNoShaderRegister;
}

// Calls visit(index) for every entry, or for the draw table's active list in order.
template <class TVisit>
void ForEachEntry(CShaderParameterTable* table, bool active, TVisit visit) {
    if (!active) {
        for (std::uint32_t i = 0; i < table->entryCount; ++i) visit(static_cast<std::int32_t>(i));
        return;
    }
    // Without an activity block there is no active list, so the active variants visit nothing.
    if (table->activity == nullptr) return;
    for (std::uint32_t k = 0; k < table->activity->activeCount; ++k) visit(table->activity->indexes[k]);
}

void SetEnabled(CShaderParameterTable* table, std::int32_t index, bool enabled) {
    if (enabled) {
        table->enabled |= ShaderParamBit(index);
    } else {
        table->enabled &= ~ShaderParamBit(index);
    }
}

// A side takes register word reg with n registers. Forced, first bound or moved: the whole of what the
// program takes is dirty. Same register, more registers: only the added ones are.
void TakeRegisters(CShaderParameterTable* table, std::int32_t index, const SSide& side, std::uint16_t reg,
                   std::uint16_t n, bool force) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    const std::uint16_t count = entry.elementCount;
    // kNoShaderRegister is kept out of this branch, so a side without a register takes the path
    // below even when its word does not change.
    if (!force && reg != kNoShaderRegister && reg == entry.*side.registerWord) {
        const std::uint16_t previous = entry.*side.registerCount;
        if (n > previous) {
            const std::uint16_t end = std::min(count, n);
            // Register counts are compared with elementCount, so both count elements. With 10
            // elements, 4 registers before and 6 now, a clean entry gets first 4 and length 2.
            if (entry.dirtyLength == 0) {
                entry.dirtyFirst = std::min(count, previous);
                entry.dirtyLength =
                    static_cast<std::uint16_t>(end > entry.dirtyFirst ? end - entry.dirtyFirst : 0);
            } else {
                const std::uint16_t oldEnd = static_cast<std::uint16_t>(entry.dirtyFirst + entry.dirtyLength);
                entry.dirtyLength = static_cast<std::uint16_t>(std::max(oldEnd, end) - entry.dirtyFirst);
            }
            if (entry.dirtyLength != 0) table->dirty |= ShaderParamBit(index);
        }
    } else {
        entry.dirtyFirst = 0;
        // A single value has elementCount 0 and so an empty span; its dirty bit alone reports the
        // change.
        entry.dirtyLength = std::min(count, n);
        // An unset entry has no value yet, so only its span is prepared.
        if (entry.source != kShaderSourceUnset) table->dirty |= ShaderParamBit(index);
        entry.*side.registerWord = reg;
    }
    // Stored on both paths: a smaller count on the same register shrinks the side without setting
    // a dirty bit.
    entry.*side.registerCount = n;
}

// Gives each visited entry with a slot on this side its record from the program's list, at base
// plus slot: base 10 and slot 3 read record 13. A null binding, or one without program or records,
// unbinds those entries instead. The other side is passed only to decide whether an entry that
// loses this one stays enabled.
void BindConstants(CShaderParameterTable* table, const CShaderProgramEntry* binding, std::uint32_t base,
                   bool force, bool active, const SSide& side, const SSide& other) {
    const bool usable = binding != nullptr && binding->program != nullptr && binding->records != nullptr &&
                        base < binding->recordCount;
    ForEachEntry(table, active, [&](std::int32_t index) {
        S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
        const std::int16_t slot = entry.*side.slot;
        if (slot == -1) return;
        // A list shorter than the slots leaves the slots past its end unbound.
        const std::uint64_t at = std::uint64_t{base} + static_cast<std::uint16_t>(slot);
        const S_SHADER_CONSTANT_RECORD* record =
            usable && at < binding->recordCount ? &binding->records[at] : nullptr;
        entry.*side.handle = record != nullptr ? record->handle : 0;
        // A record with handle 0 is treated like a missing one. Giving up the register makes a
        // later bind count as a first one in TakeRegisters.
        if (entry.*side.handle == 0) {
            entry.*side.registerWord = kNoShaderRegister;
            entry.*side.registerCount = 0;
            SetEnabled(table, index, SideInUse(entry, other));
            return;
        }
        // A single value takes count 0, which GetRegisterFootprint still counts as one element.
        const std::uint16_t n = entry.elementCount > 0 ? record->registerCount : 0;
        TakeRegisters(table, index, side, record->registerWord, n, force);
        table->enabled |= ShaderParamBit(index);
    });
    // Set even when no entry was bound, so the table follows the last binding, null included.
    table->*side.program = binding != nullptr ? binding->program : nullptr;
}

// Whether [begin, end) meets the footprint of another entry of the walk that holds a register.
template <class TOthers>
bool OverlapsOthers(CShaderParameterTable* table, std::int32_t self, const SSide& side, std::uint64_t begin,
                    std::uint64_t end, TOthers forEachOther) {
    bool overlaps = false;
    forEachOther([&](std::int32_t index) {
        // The walk has no early exit, so the flag turns the remaining visits into no-ops.
        if (index == self || overlaps) return;
        const S_SHADER_PARAMETER_ENTRY& other = table->Entry(index);
        const std::uint16_t reg = other.*side.registerWord;
        if (reg == kNoShaderRegister) return;
        const S_REGISTER_FOOTPRINT footprint = GetRegisterFootprint(other.type, other.*side.registerCount);
        // Both ranges are half-open: a matrix entry at register 10 with count 2 covers 10 to 17,
        // so a range starting at 17 meets it and one starting at 18 does not.
        overlaps = begin < reg + std::uint64_t{footprint.total} && reg < end;
    });
    return overlaps;
}

// Folds a program's register layout into the one the entries already hold and returns the index of
// the first entry that does not fit, or -1. Entries visited before the failure keep their new
// registers and stay marked in the occupancy, so after a failure both are partly merged. Handles,
// dirty bits and enabled bits are not touched.
std::int32_t MergeRegisters(CShaderParameterTable* table, const CShaderProgramEntry* binding,
                            std::uint32_t base, S_REGISTER_OCCUPANCY* occupancy, bool active,
                            const SSide& side) {
    // Without records nothing can conflict, so a missing binding counts as success.
    if (binding == nullptr || binding->records == nullptr) return -1;
    auto forEach = [&](auto visit) { ForEachEntry(table, active, visit); };
    std::int32_t failed = -1;
    forEach([&](std::int32_t index) {
        if (failed != -1) return;
        S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
        const std::int16_t slot = entry.*side.slot;
        if (slot == -1) return;
        const std::uint64_t at = std::uint64_t{base} + static_cast<std::uint16_t>(slot);
        if (at >= binding->recordCount || binding->records[at].handle == 0) return;
        const S_SHADER_CONSTANT_RECORD& record = binding->records[at];
        const std::uint16_t n = entry.elementCount != 0 ? record.registerCount : 0;
        const S_REGISTER_FOOTPRINT footprint = GetRegisterFootprint(entry.type, n);
        const std::uint16_t reg = record.registerWord;
        // The program uses the parameter but names no register for it, which counts as a conflict.
        if (reg == kNoShaderRegister) {
            failed = index;
            return;
        }
        const std::uint16_t held = entry.*side.registerWord;
        if (held == kNoShaderRegister) {
            if (AreRegistersOccupiedAfter(occupancy, reg, 0, footprint.total) ||
                OverlapsOthers(table, index, side, reg, reg + std::uint64_t{1}, forEach)) {
                failed = index;
                return;
            }
            entry.*side.registerCount = n;
        } else if (held != reg) {
            // An entry holds one register word per side, so programs that place the parameter
            // differently cannot share the layout.
            failed = index;
            return;
        } else if (n > entry.*side.registerCount) {
            // Only the added tail is looked up in the occupancy, since an earlier merge may have
            // marked the entry's own first registers there. A matrix growing from 2 to 3 elements
            // starts 8 registers in and checks 4.
            const std::uint32_t previous = entry.*side.registerCount;
            if (AreRegistersOccupiedAfter(occupancy, reg, previous * footprint.perElement,
                                          (n - previous) * footprint.perElement) ||
                OverlapsOthers(table, index, side, reg, reg + std::uint64_t{n} * footprint.perElement,
                               forEach)) {
                failed = index;
                return;
            }
            // The count only grows here; a program that needs fewer leaves the larger one in
            // place.
            entry.*side.registerCount = n;
        }
        entry.*side.registerWord = reg;
        MarkRegistersOccupied(occupancy, reg, footprint.total);
    });
    return failed;
}

// Takes registers for both sides from a shader-wide table with one record per slotted parameter. A
// running position picks them: with vertex slots on entries 0, 2 and 5, the vertex side reads
// vertexBase, vertexBase + 1 and vertexBase + 2. The records must therefore be laid out in the
// order of the walk.
void ApplyRegisters(CShaderParameterTable* table, const CShaderRegisterTable* registers,
                    std::uint32_t vertexBase, std::uint32_t pixelBase, bool forceVertex, bool forcePixel,
                    bool active) {
    if (registers == nullptr) return;
    std::uint32_t vertexAt = vertexBase;
    std::uint32_t pixelAt = pixelBase;
    auto apply = [&](std::int32_t index, const SSide& side, bool usable, const S_REGISTER_RECORD* records,
                     std::uint32_t count, std::uint32_t* at, bool force) {
        S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
        if (entry.*side.slot == -1) return;
        // The position moves on before the usable test, so each slotted entry consumes one whether
        // or not its record is read.
        const std::uint32_t position = (*at)++;
        if (!usable) return;
        // These records carry no handle, so the old one is cleared and the register word alone
        // shows that the side is in use.
        entry.*side.handle = 0;
        // Past the end of the records the entry gets no register, which can disable it below.
        const S_REGISTER_RECORD record =
            position < count ? records[position] : S_REGISTER_RECORD{kNoShaderRegister, 0};
        TakeRegisters(table, index, side, record.registerWord, record.registerCount, force);
    };
    ForEachEntry(table, active, [&](std::int32_t index) {
        apply(index, kVertexSide, registers->IsVertexUsable(), registers->VertexRecords(),
              registers->VertexRecordCount(), &vertexAt, forceVertex);
        apply(index, kPixelSide, registers->IsPixelUsable(), registers->PixelRecords(),
              registers->PixelRecordCount(), &pixelAt, forcePixel);
        const S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
        // Done after both sides, because the bit depends on the final state of each; an unusable
        // side counts with what it held before.
        SetEnabled(table, index, SideInUse(entry, kVertexSide) || SideInUse(entry, kPixelSide));
    });
}

}  // namespace

void CShaderParameterTable::BindVertexConstants(const CShaderProgramEntry* binding, std::uint32_t base,
                                                bool force) {
    BindConstants(this, binding, base, force, false, kVertexSide, kPixelSide);
}

void CShaderParameterTable::BindPixelConstants(const CShaderProgramEntry* binding, std::uint32_t base,
                                               bool force) {
    BindConstants(this, binding, base, force, false, kPixelSide, kVertexSide);
}

// Walks only the list built by SetActiveMask, which has to run first; entries outside it keep the
// registers of earlier binds.
void CShaderParameterTable::BindVertexConstantsActive(const CShaderProgramEntry* binding,
                                                      std::uint32_t base, bool force) {
    BindConstants(this, binding, base, force, true, kVertexSide, kPixelSide);
}

void CShaderParameterTable::BindPixelConstantsActive(const CShaderProgramEntry* binding,
                                                     std::uint32_t base, bool force) {
    BindConstants(this, binding, base, force, true, kPixelSide, kVertexSide);
}

// The occupancy belongs to the caller and carries claimed registers from one call to the next, so
// programs that are to share a layout pass the same one.
std::int32_t CShaderParameterTable::MergeVertexRegisters(const CShaderProgramEntry* binding,
                                                         std::uint32_t base,
                                                         S_REGISTER_OCCUPANCY* occupancy) {
    return MergeRegisters(this, binding, base, occupancy, false, kVertexSide);
}

std::int32_t CShaderParameterTable::MergePixelRegisters(const CShaderProgramEntry* binding,
                                                        std::uint32_t base, S_REGISTER_OCCUPANCY* occupancy) {
    return MergeRegisters(this, binding, base, occupancy, false, kPixelSide);
}

// Both the merge and the overlap check see only the active list, so a register held by an inactive
// entry is no conflict in OverlapsOthers.
std::int32_t CShaderParameterTable::MergeVertexRegistersActive(const CShaderProgramEntry* binding,
                                                               std::uint32_t base,
                                                               S_REGISTER_OCCUPANCY* occupancy) {
    return MergeRegisters(this, binding, base, occupancy, true, kVertexSide);
}

std::int32_t CShaderParameterTable::MergePixelRegistersActive(const CShaderProgramEntry* binding,
                                                              std::uint32_t base,
                                                              S_REGISTER_OCCUPANCY* occupancy) {
    return MergeRegisters(this, binding, base, occupancy, true, kPixelSide);
}

void CShaderParameterTable::ApplyRegisterTable(const CShaderRegisterTable* registers,
                                               std::uint32_t vertexBase, std::uint32_t pixelBase,
                                               bool forceVertex, bool forcePixel) {
    ApplyRegisters(this, registers, vertexBase, pixelBase, forceVertex, forcePixel, false);
}

// Positions count active entries only, so the bases must point at records packed for the current
// active mask.
void CShaderParameterTable::ApplyRegisterTableActive(const CShaderRegisterTable* registers,
                                                     std::uint32_t vertexBase, std::uint32_t pixelBase,
                                                     bool forceVertex, bool forcePixel) {
    ApplyRegisters(this, registers, vertexBase, pixelBase, forceVertex, forcePixel, true);
}

}  // namespace zuno
