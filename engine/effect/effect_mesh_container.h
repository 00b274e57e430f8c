// The meshes that mesh particles draw: geometry records (a declaration with a vertex and an index stream on
// the device) and the draw parts that refer to them, loaded from an effect mesh file
// (engine/effect/effect_mesh_format.h).
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9IndexStream;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class IInputStream;
class IMemoryAllocator;

struct S_EFFECT_MESH_GEOMETRY {
    CDX9VertexDeclaration* declaration;  // the five instance elements on stream 1, then the mesh's own
    CDX9VertexStream* vertexStream;
    CDX9IndexStream* indexStream;
    std::uint32_t stride;
    std::uint32_t vertexOffset;  // bytes
    std::uint32_t indexBase;
    // What the part ranges are checked against.
    std::uint32_t vertexCount;
    std::uint32_t indexCount;
};

struct S_EFFECT_MESH_PART {
    const S_EFFECT_MESH_GEOMETRY* geometry;
    std::uint32_t primitiveType;  // the device's, 0 to 5
    std::uint16_t lowestVertex;
    std::uint16_t vertexCount;
    std::uint16_t firstIndex;  // added to the geometry's index base
    std::uint16_t indexCount;
};

// An information block of a geometry record: (vertex count, vertex size) or (index count, index format).
struct S_EFFECT_MESH_BUFFER_INFO {
    std::uint32_t count;
    std::uint32_t word;
};

// Makes a geometry's device streams from the data behind its information blocks. Each answers true with the
// stream (one reference) and its byte offset or index base.
class ICreateEffectMeshContainerCallBack {
public:
    virtual ~ICreateEffectMeshContainerCallBack() = default;
    virtual bool CreateVertexStream(CDX9VertexStream** out, std::uint32_t* offset,
                                    const S_EFFECT_MESH_BUFFER_INFO& info, IInputStream* stream,
                                    CDX9GraphicsDevice* device) = 0;
    virtual bool CreateIndexStream(CDX9IndexStream** out, std::uint32_t* indexBase,
                                   const S_EFFECT_MESH_BUFFER_INFO& info, IInputStream* stream,
                                   CDX9GraphicsDevice* device) = 0;
};

// Why and where a load failed.
struct S_EFFECT_MESH_LOAD_FAILURE {
    const char* reason;
    std::int32_t record;   // the geometry or part index, -1 for the head
    std::uint64_t offset;  // stream position of the read or check that failed
};

class CEffectMeshContainer : public CSafeResource {
public:
    // Loads an effect mesh file: its head, every geometry record (declaration and streams made on the
    // device) and every draw part, each checked before use. A null allocator means the engine system's.
    // Reference count 1, or null with nothing left allocated and no device resource alive.
    static CEffectMeshContainer* CreateEffectMeshContainer(CDX9GraphicsDevice* device, IInputStream* stream,
                                                           IMemoryAllocator* allocator,
                                                           S_EFFECT_MESH_LOAD_FAILURE* failure = nullptr);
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
