/*
 * Builds, fills and tracks a table of shader parameters that shares one allocation with its
 * entries. A chain of description nodes defines the entries and their slots per shader stage, and
 * names are resolved to indexes through the same chain. Small values live in the entry itself,
 * while larger ones need a caller's buffer bound before they can be set. Setters write the value
 * and mark the entry dirty, with a span for arrays. An active mask narrows the table to a subset
 * and renumbers its slots, so it must be set before registers are bound for that subset.
 */
#include "engine/render/shader_parameter_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_param_setters.h"

namespace zuno {
namespace {

// A null on either side never matches, so unnamed elements are skipped and a null lookup finds
// nothing.
bool NamesEqual(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// An entry whose value fits the 16 inline bytes lives there and cannot take a buffer.
bool IsInlineOnly(const S_SHADER_PARAMETER_DESC& desc) {
    // One matrix takes 64 bytes, so even a single one needs a buffer.
    if (desc.type == kShaderParamMatrix) return false;
    if (desc.type == kShaderParamInt || desc.type == kShaderParamBool) return desc.count <= 4;
    // For the float types count 0 means a single value; a count of 1 is already an array and goes
    // to a buffer.
    return desc.count == 0;
}

bool HasBuffer(const S_SHADER_PARAMETER_ENTRY& entry) {
    return entry.source == kShaderSourceBuffer2 || entry.source == kShaderSourceBuffer4;
}

// Saturates instead of wrapping, because counts and spans are 16-bit: 70000 becomes 65535, not
// 4464.
std::uint16_t ClampToU16(std::uint64_t value) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 0xFFFF));
}

// Arrays: the span runs from element 0 over what was written and what was already dirty.
void MarkWrittenFromStart(CShaderParameterTable* table, std::int32_t index, std::uint32_t count) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    table->dirty |= ShaderParamBit(index);
    // With elements 6 and 7 dirty and 3 elements written, the old end is 8 and the span becomes 0
    // to 7.
    const std::uint32_t oldEnd = std::uint32_t{entry.dirtyFirst} + entry.dirtyLength;
    entry.dirtyFirst = 0;
    entry.dirtyLength = ClampToU16(std::max(count, oldEnd));
}

}  // namespace

std::uint32_t ShaderParamElementSize(std::int32_t type) {
    static constexpr std::uint32_t kSizes[8] = {0, 4, 8, 12, 16, 4, 4, 64};
    // A type outside the table yields size 0, on which SetArray copies nothing and BindArray keeps
    // the element count.
    return type >= 0 && type < 8 ? kSizes[type] : 0;
}

// A matrix takes four registers per element and other types one. Count 0 stands for a single value
// and still occupies one element: a matrix covers 4 registers with count 0 or 1, and 12 with count
// 3.
S_REGISTER_FOOTPRINT GetRegisterFootprint(std::int32_t type, std::uint32_t count) {
    const std::uint32_t perElement = type == kShaderParamMatrix ? 4 : 1;
    return {perElement, perElement * std::max<std::uint32_t>(1, count)};
}

std::int32_t FindShaderParameterIndex(const S_SHADER_PARAMETER_DESC_NODE* description, const char* name) {
    const std::int32_t handle = FindShaderParameterHandle(description, name);
    // The low 8 bits of a handle are the table index, so indexes have to stay below 256.
    return handle < 0 ? -1 : handle & 0xFF;
}

// Searches from the head of the chain, so with duplicate names the node nearest the head wins. The
// handle packs the table index in the low 8 bits and the position within the node above them:
// element 3 of a node starting at 20 gives 23 | 768 = 791.
std::int32_t FindShaderParameterHandle(const S_SHADER_PARAMETER_DESC_NODE* description, const char* name) {
    for (const S_SHADER_PARAMETER_DESC_NODE* node = description; node != nullptr; node = node->next) {
        for (std::uint32_t i = 0; i < node->count; ++i) {
            if (NamesEqual(node->elements[i].name, name)) {
                return static_cast<std::int32_t>((node->first + i) | (i << 8));
            }
        }
    }
    return -1;
}

// Puts the table, its entries and extraBytes of further room into one block, so a single free
// releases them all. The caller receives one reference, or null when no allocator is found,
// extraBytes is negative, the size is too large or the allocation fails.
CShaderParameterTable* CShaderParameterTable::Create(IMemoryAllocator* allocator,
                                                     const S_SHADER_PARAMETER_DESC_NODE* description,
                                                     std::int32_t extraBytes) {
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    if (allocator == nullptr || extraBytes < 0) return nullptr;
    // The head node covers the highest indexes, so its end is the entry count of the whole chain.
    const std::uint64_t entries =
        description != nullptr ? std::uint64_t{description->first} + description->count : 0;
    const std::uint64_t size = sizeof(CShaderParameterTable) + entries * sizeof(S_SHADER_PARAMETER_ENTRY) +
                               std::uint64_t(extraBytes);
    // Summed in 64 bits and tested here because the allocator is given a signed 32-bit size.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
    void* block = allocator->Allocate(static_cast<std::int32_t>(size), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* table = new (block) CShaderParameterTable();
    table->Initialize(description);
    // Initialize clears allocator and refCount, so both have to be set after it.
    table->allocator = allocator;
    table->refCount = 1;
    return table;
}

// Frees the whole block when the last reference goes, without running a destructor. A table
// without an allocator, as Initialize leaves it, is not freed here.
std::int32_t CShaderParameterTable::Release() {
    const std::int32_t left = --refCount;
    if (left == 0 && allocator != nullptr) allocator->Free(this);
    return left;
}

void CShaderParameterTable::Initialize(const S_SHADER_PARAMETER_DESC_NODE* head) {
    dirty = 0;
    enabled = 0;
    vertexProgram = nullptr;
    pixelProgram = nullptr;
    description = head;
    allocator = nullptr;
    activity = nullptr;
    entryCount = head != nullptr ? head->first + head->count : 0;
    vertexSlots = 0;
    pixelSlots = 0;
    refCount = 0;
    // Runs last, because slot numbering continues from the counters zeroed above and entryCount
    // bounds the loop.
    if (head != nullptr) InitializeEntries(head);
}

void CShaderParameterTable::InitializeEntries(const S_SHADER_PARAMETER_DESC_NODE* node) {
    // Lower nodes first, so that slots are numbered in ascending index order over the whole chain.
    if (node->next != nullptr) InitializeEntries(node->next);
    for (std::uint32_t i = 0; i < node->count && node->first + i < entryCount; ++i) {
        const S_SHADER_PARAMETER_DESC& desc = node->elements[i];
        S_SHADER_PARAMETER_ENTRY* entry = new (&Entries()[node->first + i]) S_SHADER_PARAMETER_ENTRY();
        entry->vertexRegister = kNoShaderRegister;
        entry->pixelRegister = kNoShaderRegister;
        entry->type = desc.type;
        // Inline-only entries count as set from the start, so their first register binding marks
        // them dirty even if no setter has run; the others wait for a buffer.
        entry->source = IsInlineOnly(desc) ? kShaderSourceInline : kShaderSourceUnset;
        entry->elementCount = desc.count;
        // Slots are counted per stage. Parameters for vertex, both and pixel, in that order, get
        // vertex slots 0, 1, -1 and pixel slots -1, 0, 1.
        entry->vertexSlot =
            (desc.stages & kShaderStageVertex) != 0 ? static_cast<std::int16_t>(vertexSlots++) : -1;
        entry->pixelSlot =
            (desc.stages & kShaderStagePixel) != 0 ? static_cast<std::int16_t>(pixelSlots++) : -1;
    }
}

// Relies on the chain running from high to low first indexes: with nodes at 20 and 0, index 5
// passes the first and reads element 5 of the second. An index in a gap or past the end gives
// null.
const S_SHADER_PARAMETER_DESC* CShaderParameterTable::FindDescription(std::int32_t index) const {
    if (index < 0) return nullptr;
    const auto wanted = static_cast<std::uint32_t>(index);
    const S_SHADER_PARAMETER_DESC_NODE* node = description;
    while (node != nullptr && wanted < node->first) node = node->next;
    if (node == nullptr || wanted - node->first >= node->count) return nullptr;
    return &node->elements[wanted - node->first];
}

// Resolves a name with an earlier handle as a hint and returns a current handle. It tries the
// hinted index, then the hinted position in each node, then a full search, comparing the name each
// time, so an outdated hint only costs time. Hint 791 means index 23 and position 3; if that node
// now starts at 24, the second try returns 27 | 768 = 795.
std::int32_t CShaderParameterTable::FindParameterWithHint(std::int32_t hint, const char* name) const {
    const auto global = static_cast<std::uint32_t>(hint) & 0xFF;
    const auto local = (static_cast<std::uint32_t>(hint) >> 8) & 0x3F;
    const S_SHADER_PARAMETER_DESC_NODE* node = description;
    while (node != nullptr && global < node->first) node = node->next;
    if (node != nullptr && global - node->first < node->count &&
        NamesEqual(node->elements[global - node->first].name, name)) {
        return static_cast<std::int32_t>(((global - node->first) << 8) | global);
    }
    for (node = description; node != nullptr; node = node->next) {
        if (local < node->count && NamesEqual(node->elements[local].name, name)) {
            return static_cast<std::int32_t>((node->first + local) | (local << 8));
        }
    }
    return FindShaderParameterHandle(description, name);
}

namespace {

// Connects a caller's buffer or, with null data or zero bytes, disconnects it. Only the pointer is
// kept, so the memory has to outlive the binding, and later setters write straight into it.
// Returns false for an unknown index and for a parameter that lives inline.
bool BindArray(CShaderParameterTable* table, std::int32_t index, void* data, std::uint32_t bytes,
               std::uint16_t source) {
    const S_SHADER_PARAMETER_DESC* desc = table->FindDescription(index);
    if (desc == nullptr || IsInlineOnly(*desc)) return false;
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    if (data != nullptr && bytes != 0) {
        entry.source = source;
        entry.value.buffer = {data, bytes, 0};
        const std::uint32_t size = ShaderParamElementSize(entry.type);
        if (entry.elementCount > 0 && size > 0) {
            // The bound size replaces the declared count: 160 bytes of 16-byte elements make 10. A
            // dirty span over elements 8 to 11 is then cut to 8 and 9.
            entry.elementCount = ClampToU16(bytes / size);
            const std::uint32_t end = std::uint32_t{entry.dirtyFirst} + entry.dirtyLength;
            entry.dirtyFirst = std::min(entry.dirtyFirst, entry.elementCount);
            entry.dirtyLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(entry.elementCount, end) -
                                                           entry.dirtyFirst);
        }
        // Connecting a buffer sets no dirty bit; that is left to a write, a range mark or a
        // register binding.
        return true;
    }
    entry.source = kShaderSourceUnset;
    entry.value = {};
    // Restores the declared count that a bound buffer may have replaced.
    entry.elementCount = desc->count;
    table->dirty &= ~ShaderParamBit(index);
    return true;
}

}  // namespace

// The two kinds differ here only in the source tag stored; the setters accept either as a bound
// buffer.
bool CShaderParameterTable::BindArrayKind2(std::int32_t index, void* data, std::uint32_t bytes) {
    return BindArray(this, index, data, bytes, kShaderSourceBuffer2);
}

bool CShaderParameterTable::BindArrayKind4(std::int32_t index, void* data, std::uint32_t bytes) {
    return BindArray(this, index, data, bytes, kShaderSourceBuffer4);
}

namespace {

// count elements into the bound buffer, never past its end.
void SetArray(CShaderParameterTable* table, std::int32_t index, std::int32_t count, const void* data,
              std::uint32_t elementSize) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    if (!HasBuffer(entry) || data == nullptr || count <= 0 || elementSize == 0) return;
    // Whole elements only: 100 bytes hold six 16-byte elements, so a count of 10 writes 6.
    const std::uint32_t fits = entry.value.buffer.bytes / elementSize;
    const std::uint32_t written = std::min(static_cast<std::uint32_t>(count), fits);
    // Nothing is compared first, so rewriting equal data still marks the entry. The source must
    // not overlap the buffer, as memcpy requires.
    std::memcpy(entry.value.buffer.data, data, std::size_t{written} * elementSize);
    MarkWrittenFromStart(table, index, written);
}

// Bool and int values: up to four inline, compared one by one; more go to the buffer like arrays.
void SetWords(CShaderParameterTable* table, std::int32_t index, std::int32_t count,
              const std::int32_t* values) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    if (entry.elementCount > 4) {
        SetArray(table, index, count, values, 4);
        return;
    }
    if (values == nullptr || count <= 0) return;
    // Values past the fourth are dropped, since only four words fit inline.
    const std::int32_t stored = std::min(count, 4);
    bool changed = false;
    for (std::int32_t i = 0; i < stored; ++i) {
        if (entry.value.ints[i] != values[i]) {
            entry.value.ints[i] = values[i];
            changed = true;
        }
    }
    entry.source = kShaderSourceInline;
    if (changed) MarkWrittenFromStart(table, index, static_cast<std::uint32_t>(stored));
}

}  // namespace

// Dispatches on the type the caller names, not the entry's own, so the two have to agree. Float
// and matrix types write only to a bound buffer; a single inline float value goes through
// SetValueFromRecord or the free setters instead.
void CShaderParameterTable::SetValues(std::int32_t index, std::int32_t type, std::int32_t count,
                                      const void* data) {
    switch (type) {
        case kShaderParamFloat:
        case kShaderParamFloat2:
        case kShaderParamFloat3:
            SetArray(this, index, count, data, ShaderParamElementSize(type));
            break;
        case kShaderParamFloat4:
            SetVectorArray(index, count, static_cast<const S_VECTOR4*>(data));
            break;
        case kShaderParamInt:
            SetIntValues(index, count, static_cast<const std::int32_t*>(data));
            break;
        case kShaderParamBool:
            SetBoolValues(index, count, static_cast<const std::int32_t*>(data));
            break;
        case kShaderParamMatrix:
            SetMatrixValues(index, count, static_cast<const S_MATRIX44*>(data));
            break;
        default:
            break;
    }
}

void CShaderParameterTable::SetVectorArray(std::int32_t index, std::int32_t count, const S_VECTOR4* vectors) {
    SetArray(this, index, count, vectors, sizeof(S_VECTOR4));
}

void CShaderParameterTable::SetMatrixValues(std::int32_t index, std::int32_t count,
                                            const S_MATRIX44* matrices) {
    SetArray(this, index, count, matrices, sizeof(S_MATRIX44));
}

// Bools are passed as 32-bit words, so they share the int path.
void CShaderParameterTable::SetBoolValues(std::int32_t index, std::int32_t count,
                                          const std::int32_t* values) {
    SetWords(this, index, count, values);
}

void CShaderParameterTable::SetIntValues(std::int32_t index, std::int32_t count, const std::int32_t* values) {
    SetWords(this, index, count, values);
}

// Sets one value from raw bytes: codes 0 to 3 are one to four floats, 4 and 5 an int, 6 a matrix,
// and other codes are ignored. The record has to hold that much, 12 bytes for code 2 and 64 for
// code 6. Copying it to a local first means it needs no alignment.
void CShaderParameterTable::SetValueFromRecord(std::int32_t index, const void* record, std::int32_t code) {
    if (record == nullptr) return;
    if (code >= 0 && code <= 3) {
        float values[4];
        std::memcpy(values, record, sizeof(float) * static_cast<std::size_t>(code + 1));
        SetShaderParamFloats(this, index, values, code + 1);
    } else if (code == 4 || code == 5) {
        std::int32_t value;
        std::memcpy(&value, record, sizeof(value));
        SetShaderParamInt(this, index, value);
    } else if (code == 6) {
        S_MATRIX44 matrix;
        std::memcpy(&matrix, record, sizeof(matrix));
        SetShaderParamMatrix(this, index, &matrix);
    }
}

void CShaderParameterTable::MarkAllDirty() {
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        S_SHADER_PARAMETER_ENTRY& entry = Entries()[i];
        if (entry.source == kShaderSourceUnset) continue;
        dirty |= ShaderParamBit(static_cast<std::int32_t>(i));
        entry.dirtyFirst = 0;
        // Only elements that the larger side takes are marked: 10 elements with 4 vertex and 6
        // pixel registers give a span of 6.
        entry.dirtyLength = std::min<std::uint16_t>(
            entry.elementCount, std::max(entry.vertexRegisterCount, entry.pixelRegisterCount));
    }
}

// Rebuilds the active list in ascending order and renumbers its slots to match records packed for
// that selection. Bits 1, 2 and 4 give the list 1, 2, 4, and if all three have vertex slots these
// become 0, 1, 2. Without an activity block the call does nothing.
void CShaderParameterTable::SetActiveMask(std::uint64_t mask) {
    if (activity == nullptr) return;
    // Read before it is overwritten, because the old mask decides which entries lose their
    // registers below.
    const std::uint64_t previous = activity->lastMask;
    activity->lastMask = mask;
    std::uint32_t count = 0;
    std::int16_t vertex = 0;
    std::int16_t pixel = 0;
    const std::uint32_t limit = std::min<std::uint32_t>(entryCount, 64);
    for (std::uint32_t a = 0; a < limit; ++a) {
        const std::uint64_t bit = std::uint64_t{1} << a;
        if ((mask & bit) == 0) continue;
        activity->indexes[count++] = static_cast<std::uint8_t>(a);
        S_SHADER_PARAMETER_ENTRY& entry = Entries()[a];
        // A parameter new to the mask starts without registers, so its next binding marks it whole.
        if ((previous & bit) == 0) {
            entry.vertexRegister = kNoShaderRegister;
            entry.pixelRegister = kNoShaderRegister;
        }
        // A slot of -1 is kept, so a stage the parameter lacks does not gain one.
        if (entry.vertexSlot != -1) entry.vertexSlot = vertex++;
        if (entry.pixelSlot != -1) entry.pixelSlot = pixel++;
    }
    activity->activeCount = count;
    // These totals now cover the active entries only.
    vertexSlots = static_cast<std::uint32_t>(vertex);
    pixelSlots = static_cast<std::uint32_t>(pixel);
}

// Counts the masked entries that hold a register on the chosen side. It reads register words, not
// slots, so the result depends on the bindings made before; entries from index 64 on are not
// counted.
std::uint32_t CountShaderParameterSlots(const CShaderParameterTable& table, std::uint64_t mask,
                                        EShaderSide side) {
    std::uint32_t count = 0;
    const std::uint32_t entries = table.entryCount < 64 ? table.entryCount : 64;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if ((mask & ShaderParamBit(static_cast<std::int32_t>(i))) == 0) continue;
        const S_SHADER_PARAMETER_ENTRY& entry = table.Entry(static_cast<std::int32_t>(i));
        const std::uint16_t registerWord =
            side == EShaderSide::kVertex ? entry.vertexRegister : entry.pixelRegister;
        if (registerWord != kNoShaderRegister) ++count;
    }
    return count;
}

}  // namespace zuno
