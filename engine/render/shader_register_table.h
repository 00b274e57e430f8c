// One register assignment shared by all programs of a shader with many variants: per vertex and per
// pixel slot of the shader's tables a register word and count. Built once by checking every program's
// binding list against it; a side that conflicts is marked unusable and keeps using per-program handles.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/shader_registers.h"

namespace zuno {

class CShader;
class CShaderParameterTable;
struct CShaderProgramEntry;

// Built on the caller's side for one round of resolutions.
struct S_REGISTER_CONTEXT {
    CShaderParameterTable* tables[5];  // the state manager's object, material, light, camera, draw tables
    CShaderParameterTable* shaderTables[5];
    std::uint64_t drawMask;
    std::uint16_t vertexTotal;
    std::uint16_t pixelTotal;
    S_REGISTER_OCCUPANCY vertexOccupancy;
    S_REGISTER_OCCUPANCY pixelOccupancy;
};

struct S_REGISTER_RECORD {
    std::uint16_t registerWord;  // kNoShaderRegister: not assigned yet
    std::uint16_t registerCount;
};

// The records follow the object: vertex records first, then pixel records, in slot order over the tables
// object, material, light, camera, draw (its mask's parameters), shader tables 0 to 4.
class CShaderRegisterTable : public CResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};
    // Bit 15 of a record count: that side is unusable.
    static constexpr std::uint16_t kUnusable = 0x8000;

    // The shader's tables and mask, its slot totals and two empty occupancy sets.
    static void PrepareContext(S_REGISTER_CONTEXT* context, const CShader* shader);
    // A table sized for the shader, both sides marked unusable until the builder clears the marks; null
    // for a shader without slots or when the allocation fails. Allocator null: the system's default.
    static CShaderRegisterTable* Create(const CShader* shader, IMemoryAllocator* allocator);

    // Fits one program's list into the table, assigning records still free. False, with nothing changed,
    // when the counts or the mask do not match the context; false, with the side made unusable, when a
    // register conflicts.
    bool ResolveVertexRegisters(S_REGISTER_CONTEXT* context, const CShaderProgramEntry* binding);
    bool ResolvePixelRegisters(S_REGISTER_CONTEXT* context, const CShaderProgramEntry* binding);

    // Under the engine's global lock; the last release destroys the table.
    std::int32_t AddRef();
    std::int32_t Release();
    std::int32_t GetRefCount() const { return refCount; }
    void Destroy() override;

    bool IsVertexUsable() const { return (vertexRecordCount & kUnusable) == 0; }
    bool IsPixelUsable() const { return (pixelRecordCount & kUnusable) == 0; }
    std::uint32_t VertexRecordCount() const { return vertexRecordCount & 0x7FFF; }
    std::uint32_t PixelRecordCount() const { return pixelRecordCount & 0x7FFF; }
    S_REGISTER_RECORD* VertexRecords();
    const S_REGISTER_RECORD* VertexRecords() const;
    S_REGISTER_RECORD* PixelRecords() { return VertexRecords() + VertexRecordCount(); }
    const S_REGISTER_RECORD* PixelRecords() const { return VertexRecords() + VertexRecordCount(); }

    std::uint64_t drawMask = 0;
    IMemoryAllocator* allocator = nullptr;
    std::uint16_t vertexRecordCount = 0;  // bits 0-14 records, bit 15 kUnusable
    std::uint16_t pixelRecordCount = 0;

private:
    CShaderRegisterTable() = default;
    ~CShaderRegisterTable() override = default;

    bool Resolve(S_REGISTER_CONTEXT* context, const CShaderProgramEntry* binding, bool vertex);

    std::int32_t refCount = 0;
};

}  // namespace zuno
