/*
 * Merges the binding lists of a shader's programs into one register assignment per slot.
 * PrepareContext captures the tables, the draw mask and the slot totals; Create allocates the
 * table and its records as one block from the same figures. Each resolve call then walks the
 * tables in slot order and compares one program's records with the shared ones, which keep what
 * earlier programs assigned. A program can fill a free record, confirm an assigned one or raise
 * its count, but it cannot move a register. The context and the table must agree in totals and
 * mask, since records are matched by position alone.
 */
#include "engine/render/shader_register_table.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dx9_system.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader.h"
#include "engine/render/shader_program_entry.h"
#include "platform/win32/win32_sync.h"

namespace zuno {
namespace {

constexpr std::int32_t kDrawTableSlot = 4;

// The draw table's slots depend on the shader's mask and have to be counted; the other tables
// carry their totals.
std::uint32_t TableSlots(const S_REGISTER_CONTEXT& context, std::int32_t slot,
                         const CShaderParameterTable* table, bool vertex) {
    if (slot == kDrawTableSlot) {
        return vertex ? CountDrawVertexSlots(table, context.drawMask)
                      : CountDrawPixelSlots(table, context.drawMask);
    }
    return vertex ? table->vertexSlots : table->pixelSlots;
}

// The parameters of a table that take records on one side, in index order.
std::vector<std::int32_t> SideParameters(const CShaderParameterTable* table, bool draw, std::uint64_t mask,
                                         bool vertex) {
    std::vector<std::int32_t> parameters;
    for (std::uint32_t i = 0; i < table->entryCount; ++i) {
        // Only the draw table is filtered. Its entries from 64 on have no mask bit and are left
        // out, which matches the limit used when draw slots are counted.
        if (draw && (i >= 64 || (mask >> i & 1) == 0)) continue;
        const S_SHADER_PARAMETER_DESC* desc = table->FindDescription(static_cast<std::int32_t>(i));
        const std::uint8_t stage = vertex ? kShaderStageVertex : kShaderStagePixel;
        if (desc != nullptr && (desc->stages & stage) != 0)
            parameters.push_back(static_cast<std::int32_t>(i));
    }
    return parameters;
}

// Checks one table's parameters against its records [base, base + parameters) and fills free ones.
bool ResolveTable(const CShaderParameterTable* table, const std::vector<std::int32_t>& parameters,
                  const CShaderProgramEntry* binding, std::uint32_t base, S_REGISTER_RECORD* records,
                  std::uint32_t recordCount, S_REGISTER_OCCUPANCY occupancy) {
    // The occupancy set arrives by value, so marks made here last for this one walk and do not
    // reach the context or the next program.
    auto footprintOf = [&](std::size_t k) {
        const S_REGISTER_RECORD& record = records[base + k];
        return GetRegisterFootprint(table->Entry(parameters[k]).type, record.registerCount);
    };
    // Whether [begin, end) meets the footprint of another assigned record of this table.
    auto overlaps = [&](std::size_t self, std::uint64_t begin, std::uint64_t end) {
        for (std::size_t k = 0; k < parameters.size() && base + k < recordCount; ++k) {
            const std::uint16_t reg = records[base + k].registerWord;
            if (k == self || reg == kNoShaderRegister) continue;
            // Both ranges are half-open and compared as full register words, so the set bits keep
            // equal indices of different sets apart. A record at 0x2004 with four registers covers
            // 0x2004 to 0x2007 and is met by a range beginning at 0x2006.
            if (begin < reg + std::uint64_t{footprintOf(k).total} && reg < end) return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const std::uint64_t at = std::uint64_t{base} + k;
        // A missing or shorter list is no conflict; its slots simply add nothing.
        if (binding == nullptr || binding->records == nullptr || at >= binding->recordCount) continue;
        const S_SHADER_CONSTANT_RECORD& program = binding->records[at];
        // The program does not use this slot, so the shared record stays free or keeps what
        // another program gave it.
        if (program.handle == 0) continue;
        if (at >= recordCount) return false;
        const S_SHADER_PARAMETER_DESC* desc = table->FindDescription(parameters[k]);
        // A parameter described with count 0 is recorded with count 0, whatever element count the
        // program reports.
        const std::uint16_t n = desc->count != 0 ? program.registerCount : 0;
        const S_REGISTER_FOOTPRINT footprint = GetRegisterFootprint(desc->type, n);
        const std::uint16_t reg = program.registerWord;
        if (reg == kNoShaderRegister) return false;
        S_REGISTER_RECORD& record = records[at];
        if (record.registerWord == kNoShaderRegister) {
            if (AreRegistersOccupiedAfter(&occupancy, reg, 0, footprint.total) || overlaps(k, reg, reg + 1)) {
                return false;
            }
            // From here on the first program to use the slot has fixed its register, and later
            // programs must match it.
            record.registerCount = n;
        } else if (reg != record.registerWord) {
            // One register has to serve all programs, so a different one is a conflict. Records
            // changed earlier in this walk are kept.
            return false;
        } else if (n > record.registerCount) {
            // The record keeps the largest count seen. Growing from 2 to 5 elements of four
            // registers at index 10 tests only the added registers, 18 to 29, against the
            // occupancy set, while the overlap test covers the whole new range.
            const std::uint32_t previous = record.registerCount;
            if (AreRegistersOccupiedAfter(&occupancy, reg, previous * footprint.perElement,
                                          (n - previous) * footprint.perElement) ||
                overlaps(k, reg, reg + std::uint64_t{n} * footprint.perElement)) {
                return false;
            }
            record.registerCount = n;
        }
        record.registerWord = reg;
        // Marks the footprint of this program's own count, which can be smaller than the count
        // kept in the record.
        MarkRegistersOccupied(&occupancy, reg, footprint.total);
    }
    return true;
}

}  // namespace

// The array order set here is the slot order of the records, so it has to match the order in which
// programs are linked. The five shared tables must exist, as they are read without a check; the
// shader's own tables may be null and then take no slots.
void CShaderRegisterTable::PrepareContext(S_REGISTER_CONTEXT* context, const CShader* shader) {
    *context = {};
    const CShaderStateManager* manager = shader->stateManager;
    context->tables[0] = manager->objectTable;
    context->tables[1] = manager->materialTable;
    context->tables[2] = manager->lightTable;
    context->tables[3] = manager->cameraTable;
    context->tables[kDrawTableSlot] = manager->drawTable;
    std::memcpy(context->shaderTables, shader->parameterTables, sizeof(context->shaderTables));
    context->drawMask = shader->GetDrawParameterMask();
    std::uint32_t vertex = 0;
    std::uint32_t pixel = 0;
    for (std::int32_t slot = 0; slot < 5; ++slot) {
        vertex += TableSlots(*context, slot, context->tables[slot], true);
        pixel += TableSlots(*context, slot, context->tables[slot], false);
    }
    for (const CShaderParameterTable* table : context->shaderTables) {
        if (table == nullptr) continue;
        vertex += table->vertexSlots;
        pixel += table->pixelSlots;
    }
    context->vertexTotal = static_cast<std::uint16_t>(vertex);
    context->pixelTotal = static_cast<std::uint16_t>(pixel);
}

CShaderRegisterTable* CShaderRegisterTable::Create(const CShader* shader, IMemoryAllocator* allocator) {
    S_REGISTER_CONTEXT context;
    PrepareContext(&context, shader);
    const std::uint32_t vertex = context.vertexTotal;
    const std::uint32_t pixel = context.pixelTotal;
    // Bit 15 of each stored count is the unusable mark, which leaves 0x7FFF as the largest count
    // per side.
    if (vertex + pixel == 0 || vertex > 0x7FFF || pixel > 0x7FFF) return nullptr;
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    if (allocator == nullptr) return nullptr;
    // One block holds the object and both record lists: 10 vertex and 6 pixel slots add 16 records
    // of 4 bytes, or 64 bytes, behind the object.
    const std::size_t size =
        sizeof(CShaderRegisterTable) + std::size_t{vertex + pixel} * sizeof(S_REGISTER_RECORD);
    void* block = allocator->Allocate(static_cast<std::int32_t>(size), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* table = new (block) CShaderRegisterTable();
    // The caller receives the first reference.
    table->refCount = 1;
    table->drawMask = context.drawMask;
    table->allocator = allocator;
    table->vertexRecordCount = static_cast<std::uint16_t>(vertex | kUnusable);
    table->pixelRecordCount = static_cast<std::uint16_t>(pixel | kUnusable);
    // The pixel records directly follow the vertex records, so one loop initializes both sides.
    S_REGISTER_RECORD* records = table->VertexRecords();
    for (std::uint32_t i = 0; i < vertex + pixel; ++i)
        new (&records[i]) S_REGISTER_RECORD{kNoShaderRegister, 0};
    return table;
}

// The records have no pointer of their own; their address follows from the object's size. This
// holds only for objects placed in a block made by Create.
S_REGISTER_RECORD* CShaderRegisterTable::VertexRecords() {
    return std::launder(reinterpret_cast<S_REGISTER_RECORD*>(reinterpret_cast<std::byte*>(this) +
                                                             sizeof(CShaderRegisterTable)));
}

const S_REGISTER_RECORD* CShaderRegisterTable::VertexRecords() const {
    return const_cast<CShaderRegisterTable*>(this)->VertexRecords();
}

bool CShaderRegisterTable::ResolveVertexRegisters(S_REGISTER_CONTEXT* context,
                                                  const CShaderProgramEntry* binding) {
    return Resolve(context, binding, true);
}

bool CShaderRegisterTable::ResolvePixelRegisters(S_REGISTER_CONTEXT* context,
                                                 const CShaderProgramEntry* binding) {
    return Resolve(context, binding, false);
}

bool CShaderRegisterTable::Resolve(S_REGISTER_CONTEXT* context, const CShaderProgramEntry* binding,
                                   bool vertex) {
    const std::uint32_t recordCount = vertex ? VertexRecordCount() : PixelRecordCount();
    // A mismatch means the slots would not line up, so nothing is touched and the side is not
    // marked unusable.
    if (recordCount != (vertex ? context->vertexTotal : context->pixelTotal) ||
        drawMask != context->drawMask) {
        return false;
    }
    S_REGISTER_RECORD* records = vertex ? VertexRecords() : PixelRecords();
    const S_REGISTER_OCCUPANCY& prepared = vertex ? context->vertexOccupancy : context->pixelOccupancy;
    std::uint32_t base = 0;
    bool fits = true;
    // Every table is resolved, even after one has failed.
    auto resolve = [&](const CShaderParameterTable* table, bool draw) {
        const std::vector<std::int32_t> parameters = SideParameters(table, draw, drawMask, vertex);
        // The &= still calls ResolveTable after a failure, and the base moves on by the table's
        // parameter count either way, so the following tables keep their proper slots.
        fits &= ResolveTable(table, parameters, binding, base, records, recordCount, prepared);
        base += static_cast<std::uint32_t>(parameters.size());
    };
    for (std::int32_t slot = 0; slot < 5; ++slot) resolve(context->tables[slot], slot == kDrawTableSlot);
    for (const CShaderParameterTable* table : context->shaderTables) {
        // A null table takes no slots, just as in the totals of PrepareContext.
        if (table != nullptr) resolve(table, false);
    }
    if (!fits) {
        if (vertex) {
            // Only bit 15 is set, so the record count stays readable, and with it the position of
            // the pixel records.
            vertexRecordCount |= kUnusable;
        } else {
            pixelRecordCount |= kUnusable;
        }
    }
    return fits;
}

std::int32_t CShaderRegisterTable::AddRef() {
    return IncrementUnderGlobalLock(&refCount);
}

std::int32_t CShaderRegisterTable::Release() {
    const std::int32_t count = DecrementUnderGlobalLock(&refCount);
    // The count is returned from the local copy, because the object may no longer be read after
    // Destroy.
    if (count == 0) Destroy();
    return count;
}

void CShaderRegisterTable::Destroy() {
    // The allocator pointer lies inside the object, so it is copied before the destructor runs.
    // The block came from that allocator through placement new, hence the explicit destructor call
    // and Free.
    IMemoryAllocator* owner = allocator;
    this->~CShaderRegisterTable();
    owner->Free(this);
}

}  // namespace zuno
