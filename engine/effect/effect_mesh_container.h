// The meshes that mesh particles draw: geometry records (a declaration with a vertex and an index stream on
// the device) and the draw parts that refer to them. This is the in-memory form; the file loader fills it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9IndexStream;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class IMemoryAllocator;

struct S_EFFECT_MESH_GEOMETRY {
    CDX9VertexDeclaration* declaration;  // the five instance elements on stream 1, then the mesh's own
    CDX9VertexStream* vertexStream;
    CDX9IndexStream* indexStream;
    std::uint32_t stride;
    std::uint32_t vertexOffset;  // bytes
    std::uint32_t indexBase;
};

struct S_EFFECT_MESH_PART {
    const S_EFFECT_MESH_GEOMETRY* geometry;
    std::uint32_t primitiveType;  // the device's, 0 to 5
    std::uint16_t lowestVertex;
    std::uint16_t vertexCount;
    std::uint16_t firstIndex;  // added to the geometry's index base
    std::uint16_t indexCount;
};

class CEffectMeshContainer : public CSafeResource {
public:
    // One allocation with room for the records, none of them filled yet; reference count 1. A null allocator
    // means the engine system's. Null when there is no allocator or no memory.
    static CEffectMeshContainer* Create(IMemoryAllocator* allocator, std::uint16_t geometryCapacity,
                                        std::uint16_t partCapacity);
    void Destroy() override;

    // The next record, counted as loaded from now on (its references are released with the container);
    // null when all are taken.
    S_EFFECT_MESH_GEOMETRY* AddGeometry();
    S_EFFECT_MESH_PART* AddPart();

    std::uint32_t GetGeometryCount() const { return geometryCount; }
    std::uint32_t GetPartCount() const { return partCount; }
    // Null for an index at or beyond the records loaded: mesh emitters take part indices from effect files.
    const S_EFFECT_MESH_GEOMETRY* GetGeometry(std::uint32_t index) const {
        return index < geometryCount ? &geometries[index] : nullptr;
    }
    const S_EFFECT_MESH_PART* GetPart(std::uint32_t index) const {
        return index < partCount ? &parts[index] : nullptr;
    }

private:
    CEffectMeshContainer() = default;
    ~CEffectMeshContainer() override;

    std::uint32_t geometryCount = 0;
    std::uint32_t partCount = 0;
    std::uint32_t geometryCapacity = 0;
    std::uint32_t partCapacity = 0;
    IMemoryAllocator* allocator = nullptr;
    S_EFFECT_MESH_GEOMETRY* geometries = nullptr;
    S_EFFECT_MESH_PART* parts = nullptr;
};

}  // namespace zuno
