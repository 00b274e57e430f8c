// Vertex declarations in the engine's element format, shared between all users of the same element list
// (found by the hash of its bytes).
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace d3d9 {
class IDirect3DVertexDeclaration9;
}

namespace zuno {

// The element layout callers pass, 8 bytes. Type codes: 0 FLOAT1, 1 FLOAT2, 2 FLOAT3, 3 FLOAT4, 5 UBYTE4,
// 6 SHORT2, 7 SHORT4, 10 FLOAT16_2, 11 FLOAT16_4, 13 UBYTE4N, 14 D3DCOLOR; usage codes are Direct3D's.
struct S_DX9_VERTEX_ELEMENT {
    std::uint16_t stream;
    std::uint16_t offset;
    std::int8_t type;
    std::uint8_t unused;
    std::int8_t usage;
    std::uint8_t usageIndex;
};
static_assert(sizeof(S_DX9_VERTEX_ELEMENT) == 8);

// The reference count changes under the device lock, so loader threads may share declarations while the
// render thread binds them.
class CDX9VertexDeclaration : public CResource {
public:
    // Direct3D holds no more elements than this.
    static constexpr std::int32_t kMaxElements = 64;
    static constexpr std::uint8_t kNoStream = 0xFF;

    std::int32_t AddRef();
    // The last release leaves the device's list and frees the declaration.
    std::int32_t Release();
    void Destroy() override;

    // Reads the elements back (without the end element) into room for kMaxElements; codes that do not
    // translate read 0xFF. Answers the count, 0 when the Direct3D declaration cannot be read.
    std::int32_t GetElements(S_DX9_VERTEX_ELEMENT* elements) const;

    std::int32_t GetRefCount() const { return refCount; }
    d3d9::IDirect3DVertexDeclaration9* GetD3DDeclaration() const { return d3dDeclaration; }
    std::uint32_t GetHash() const { return hash; }
    // The streams the elements use, increasing, kNoStream after the last.
    const std::uint8_t* GetStreams() const { return streams; }
    // Bit s: stream s needs software vertex processing (more blend matrices than the device has).
    std::uint32_t GetSoftwareMask() const { return softwareMask; }

private:
    friend class CDX9GraphicsDevice;

    CDX9VertexDeclaration() = default;
    ~CDX9VertexDeclaration() override = default;

    std::int32_t refCount = 0;
    d3d9::IDirect3DVertexDeclaration9* d3dDeclaration = nullptr;
    std::uint8_t streams[16] = {};
    std::uint32_t hash = 0;
    std::uint32_t softwareMask = 0;
    CDX9VertexDeclaration* next = nullptr;  // in the device's declaration list
};

}  // namespace zuno
