// The engine's mirror of a group of named shader constants. A static description lists the group's
// parameters; the table keeps, per parameter, where its value lives (inline or in a caller's buffer),
// which elements changed since the last upload, and how it reaches the two programs of a draw (a constant
// handle or a register). Render thread only; nothing here takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "math/math_types.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9ShaderConstTable;
class CShaderRegisterTable;
struct S_REGISTER_OCCUPANCY;
struct CShaderProgramEntry;

// Parameter types.
inline constexpr std::uint8_t kShaderParamFloat = 1;
inline constexpr std::uint8_t kShaderParamFloat2 = 2;
inline constexpr std::uint8_t kShaderParamFloat3 = 3;
inline constexpr std::uint8_t kShaderParamFloat4 = 4;
inline constexpr std::uint8_t kShaderParamInt = 5;
inline constexpr std::uint8_t kShaderParamBool = 6;
inline constexpr std::uint8_t kShaderParamMatrix = 7;

// Stage flags of a description; higher bits are carried unread.
inline constexpr std::uint8_t kShaderStageVertex = 1;
inline constexpr std::uint8_t kShaderStagePixel = 2;

// Where an entry's value is.
inline constexpr std::uint16_t kShaderSourceUnset = 0;
inline constexpr std::uint16_t kShaderSourceInline = 1;
inline constexpr std::uint16_t kShaderSourceBuffer2 = 2;  // BindArrayKind2
inline constexpr std::uint16_t kShaderSourceBuffer4 = 4;  // BindArrayKind4
inline constexpr std::uint16_t kShaderSourcePacked = 5;   // filled at commit time by its owner

// Bytes of one element of a type; 0 for anything outside 1 to 7.
std::uint32_t ShaderParamElementSize(std::int32_t type);

struct S_SHADER_PARAMETER_DESC {
    const char* name;     // as the programs declare it
    std::uint8_t stages;  // kShaderStageVertex | kShaderStagePixel
    std::uint8_t type;
    std::uint16_t count;  // elements; 0 for a single value
};

// Nodes chain with the highest first index at the head; each covers parameters first .. first + count - 1.
struct S_SHADER_PARAMETER_DESC_NODE {
    const S_SHADER_PARAMETER_DESC_NODE* next;
    std::uint32_t first;
    std::uint32_t count;
    const S_SHADER_PARAMETER_DESC* elements;
};

// A bound caller buffer as the value field holds it.
struct S_SHADER_PARAMETER_BUFFER {
    void* data;
    std::uint32_t bytes;
    std::uint32_t reserved;  // always 0
};

union U_SHADER_PARAMETER_VALUE {
    float floats[4];
    std::int32_t ints[4];
    S_SHADER_PARAMETER_BUFFER buffer;
};
static_assert(sizeof(U_SHADER_PARAMETER_VALUE) == 16);

struct S_SHADER_PARAMETER_ENTRY {
    std::uint32_t vertexHandle;  // 0 when none
    std::uint32_t pixelHandle;
    std::uint16_t vertexRegister;  // register word, kNoShaderRegister when none
    std::uint16_t pixelRegister;
    std::int16_t type;
    std::uint16_t source;
    std::uint16_t elementCount;  // the described count, or the bound buffer's capacity
    std::uint16_t dirtyFirst;
    std::uint16_t dirtyLength;
    std::uint16_t vertexRegisterCount;
    std::uint16_t pixelRegisterCount;
    std::int16_t vertexSlot;  // -1 when the parameter has no vertex-program slot
    std::int16_t pixelSlot;
    U_SHADER_PARAMETER_VALUE value;
};

// The draw table's view of which of its parameters the current shader uses (at most 64).
struct S_SHADER_DRAW_ACTIVITY {
    std::uint64_t lastMask;
    std::uint32_t activeCount;
    std::uint8_t indexes[64];
};

// The register layout footprint of an entry: registers per element and in all.
struct S_REGISTER_FOOTPRINT {
    std::uint32_t perElement;
    std::uint32_t total;
};
S_REGISTER_FOOTPRINT GetRegisterFootprint(std::int32_t type, std::uint32_t count);

// The entry index of a name, or -1.
std::int32_t FindShaderParameterIndex(const S_SHADER_PARAMETER_DESC_NODE* description, const char* name);
// The packed handle of a name, index | (index within its node << 8), or -1.
std::int32_t FindShaderParameterHandle(const S_SHADER_PARAMETER_DESC_NODE* description, const char* name);

// A table is this head followed directly by one entry per parameter (TShaderParameterTableStorage, or the
// block of Create). Dirty bits exist for entries 0 to 63 only.
// Its part files:
//   engine/render/shader_parameter_table.cpp    the table and its entries
//   engine/render/shader_parameter_binding.cpp  binding entries to a draw's two programs
//   engine/render/shader_parameter_upload.cpp   moving dirty entries into the programs
class CShaderParameterTable {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};

    // One block with the head, the entries and extraBytes for the caller (ExtraBytes); allocator null is
    // the system's default allocator. Null when the allocation fails. The owner frees the block to
    // `allocator`.
    static CShaderParameterTable* Create(IMemoryAllocator* allocator,
                                         const S_SHADER_PARAMETER_DESC_NODE* description,
                                         std::int32_t extraBytes);

    // Shaders that take a table as an extra table count it; the release that brings a created table to 0
    // frees it to its allocator (embedded tables are never freed here).
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();

    // In place, for tables embedded in another object; the entries must follow the head.
    void Initialize(const S_SHADER_PARAMETER_DESC_NODE* description);
    void InitializeEntries(const S_SHADER_PARAMETER_DESC_NODE* node);

    S_SHADER_PARAMETER_ENTRY* Entries() {
        return std::launder(reinterpret_cast<S_SHADER_PARAMETER_ENTRY*>(reinterpret_cast<std::byte*>(this) +
                                                                        sizeof(CShaderParameterTable)));
    }
    const S_SHADER_PARAMETER_ENTRY* Entries() const {
        return const_cast<CShaderParameterTable*>(this)->Entries();
    }
    S_SHADER_PARAMETER_ENTRY& Entry(std::int32_t index) { return Entries()[index]; }
    const S_SHADER_PARAMETER_ENTRY& Entry(std::int32_t index) const { return Entries()[index]; }
    // The description element of an entry, null past the chain.
    const S_SHADER_PARAMETER_DESC* FindDescription(std::int32_t index) const;
    // The caller's bytes behind the entries of a created table.
    void* ExtraBytes() { return Entries() + entryCount; }

    // The packed handle of a name, trying the handle of an earlier lookup first; -1 when no description
    // holds the name.
    std::int32_t FindParameterWithHint(std::int32_t hint, const char* name) const;

    // Binds (data with bytes > 0) or unbinds a caller buffer. False, with nothing changed, for an entry
    // whose value lives inline only.
    bool BindArrayKind2(std::int32_t index, void* data, std::uint32_t bytes);
    bool BindArrayKind4(std::int32_t index, void* data, std::uint32_t bytes);

    // Array setters: count elements copied into the bound buffer from element 0. Type 1 to 7; any other
    // type does nothing.
    void SetValues(std::int32_t index, std::int32_t type, std::int32_t count, const void* data);
    void SetVectorArray(std::int32_t index, std::int32_t count, const S_VECTOR4* vectors);
    void SetMatrixValues(std::int32_t index, std::int32_t count, const S_MATRIX44* matrices);
    // Up to four values live inline and mark only what changed; more go to the bound buffer.
    void SetBoolValues(std::int32_t index, std::int32_t count, const std::int32_t* values);
    void SetIntValues(std::int32_t index, std::int32_t count, const std::int32_t* values);
    // One value from a record: code 0 float, 1 float2, 2 float3, 3 float4, 4 int, 5 bool, 6 float4x4.
    void SetValueFromRecord(std::int32_t index, const void* record, std::int32_t code);

    // Every valued entry becomes dirty over what its programs take.
    void MarkAllDirty();
    // The state manager's draw table only: gives program slots to the mask's parameters, in index order.
    void SetActiveMask(std::uint64_t mask);

    // ---- binding to programs ----
    // Takes the handles and registers of a program's list, records base + slot; no list unbinds the side.
    void BindVertexConstants(const CShaderProgramEntry* binding, std::uint32_t base, bool force);
    void BindPixelConstants(const CShaderProgramEntry* binding, std::uint32_t base, bool force);
    void BindVertexConstantsActive(const CShaderProgramEntry* binding, std::uint32_t base, bool force);
    void BindPixelConstantsActive(const CShaderProgramEntry* binding, std::uint32_t base, bool force);
    // Merges a program's registers into one shared layout: -1 when every entry fits, else the index of
    // the first entry that conflicts (the entries before it stay merged).
    std::int32_t MergeVertexRegisters(const CShaderProgramEntry* binding, std::uint32_t base,
                                      S_REGISTER_OCCUPANCY* occupancy);
    std::int32_t MergePixelRegisters(const CShaderProgramEntry* binding, std::uint32_t base,
                                     S_REGISTER_OCCUPANCY* occupancy);
    std::int32_t MergeVertexRegistersActive(const CShaderProgramEntry* binding, std::uint32_t base,
                                            S_REGISTER_OCCUPANCY* occupancy);
    std::int32_t MergePixelRegistersActive(const CShaderProgramEntry* binding, std::uint32_t base,
                                           S_REGISTER_OCCUPANCY* occupancy);
    // Takes a shader-wide register layout on its usable sides; the records start at the bases.
    void ApplyRegisterTable(const CShaderRegisterTable* registers, std::uint32_t vertexBase,
                            std::uint32_t pixelBase, bool forceVertex, bool forcePixel);
    void ApplyRegisterTableActive(const CShaderRegisterTable* registers, std::uint32_t vertexBase,
                                  std::uint32_t pixelBase, bool forceVertex, bool forcePixel);

    // ---- uploading: each visited entry's dirty span is emptied; the caller clears the dirty mask ----
    // Both stages, by handle or by register.
    void Upload(CDX9GraphicsDevice* device, std::uint64_t mask);
    void UploadActive(CDX9GraphicsDevice* device, std::uint64_t mask);
    // One stage, by handle only.
    void UploadVertexOnly(CDX9GraphicsDevice* device, std::uint64_t mask);
    void UploadPixelOnly(CDX9GraphicsDevice* device, std::uint64_t mask);
    void UploadVertexOnlyActive(CDX9GraphicsDevice* device, std::uint64_t mask);
    void UploadPixelOnlyActive(CDX9GraphicsDevice* device, std::uint64_t mask);
    // count float4 of caller data for one entry, clipped to the registers the programs give it; the
    // entry's dirty state is left alone.
    void UploadEntryData(CDX9GraphicsDevice* device, std::int32_t index, std::uint32_t count,
                         const S_VECTOR4* data);

    std::uint64_t dirty;
    std::uint64_t enabled;                      // bit i: a bound program uses entry i
    const CDX9ShaderConstTable* vertexProgram;  // program whose list was applied last, or null
    const CDX9ShaderConstTable* pixelProgram;
    const S_SHADER_PARAMETER_DESC_NODE* description;
    IMemoryAllocator* allocator;       // owner of a created block; null for embedded tables
    S_SHADER_DRAW_ACTIVITY* activity;  // the draw table's activity (set by its owner), else null
    std::uint32_t entryCount;
    std::uint32_t vertexSlots;
    std::uint32_t pixelSlots;
    std::int32_t refCount;  // plain; 1 for a created table, 0 for an embedded one
};
static_assert(sizeof(CShaderParameterTable) % alignof(S_SHADER_PARAMETER_ENTRY) == 0);

// A table with room for its entries, for tables embedded in another object.
template <std::uint32_t Count>
struct TShaderParameterTableStorage {
    CShaderParameterTable table;
    S_SHADER_PARAMETER_ENTRY entries[Count];
};

// Dirty bit of an entry; 0 from entry 64 up.
constexpr std::uint64_t ShaderParamBit(std::int32_t index) {
    return index >= 0 && index < 64 ? std::uint64_t{1} << index : 0;
}

// Which program a register belongs to.
enum class EShaderSide { kVertex, kPixel };

// How many of the table's parameters selected by the mask (bit i for entry i, the first 64 entries) have a
// register on that side.
std::uint32_t CountShaderParameterSlots(const CShaderParameterTable& table, std::uint64_t mask,
                                        EShaderSide side);

}  // namespace zuno
