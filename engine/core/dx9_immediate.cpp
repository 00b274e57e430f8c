// Immediate drawing and 2D mode of the graphics device: the batch buffers, the shared quad index buffer,
// the flush, and the switch into and out of the states 2D drawing needs.
#include "engine/core/dx9_graphics_device.h"

#include <bit>
#include <cstring>

#include "engine/core/dx9_graphics_device_local.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Turns 2D rectangles, quads and triangles into vertices and 16-bit indices written straight into
// two locked dynamic buffers, and draws them together when the batch is flushed. An append goes
// through ReserveImmediate, or skips it when a locked batch has room, and advances the counts in
// the shared batch state. FlushImmediate unlocks, draws and moves the batch's start past what it
// drew, so that the next lock can continue in the same buffers. Changing the shading mode or a 2D
// shader flushes first, so queued shapes keep the settings they were queued under.
// CreateImmediateObjects must have succeeded before shapes are added. Begin2D overrides device
// states while the cache keeps the wanted values or a mark, and End2D restores from those.
constexpr d3d9::DWORD kDynamicWriteOnly = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;
// Appends start a new discard lock once the batch would pass these.
constexpr std::int32_t kQuadVertexLimit = 1018;
// The limits apply to where a shape starts, not where it ends: a quad starting at 1018 ends at
// vertex 1021, and a triangle starting at 1021 ends at vertex 1023.
constexpr std::int32_t kTriangleVertexLimit = 1021;
// A new lock continues in the used buffers only below this vertex. A batch locked at 959 still
// takes 15 quads, the last starting at 1015; later starts would give ever smaller batches, so they
// discard instead.
constexpr std::int32_t kContinueBelowVertex = 960;
constexpr std::uint32_t kShadingPixelShader = 5;

// Pre-transformed vertices, and the same 28 bytes read as untransformed ones (w as an unused blend weight).
constexpr d3d9::D3DVERTEXELEMENT9 kTransformedElements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT4, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
    {0, 20, d3d9::D3DDECLTYPE_FLOAT2, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
    d3d9::D3DDECL_END,
};
// Both layouts must stay 28 bytes with colour at 16 and texture coordinates at 20, because the
// vertices are already written when the flush chooses between them.
constexpr d3d9::D3DVERTEXELEMENT9 kUntransformedElements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
    {0, 12, d3d9::D3DDECLTYPE_FLOAT1, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 16, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
    {0, 20, d3d9::D3DDECLTYPE_FLOAT2, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
    d3d9::D3DDECL_END,
};

// Texture stage 0's colour and alpha operations per 2D shading mode (mode 5 uses the 2D pixel shader).
constexpr d3d9::DWORD kShadingOps[5][2] = {
    {d3d9::D3DTOP_DISABLE, d3d9::D3DTOP_DISABLE},       {d3d9::D3DTOP_MODULATE, d3d9::D3DTOP_DISABLE},
    {d3d9::D3DTOP_MODULATE2X, d3d9::D3DTOP_DISABLE},    {d3d9::D3DTOP_MODULATE, d3d9::D3DTOP_MODULATE},
    {d3d9::D3DTOP_MODULATE2X, d3d9::D3DTOP_MODULATE2X},
};

// Clears the pointer as well, so releasing twice, or releasing something that was never created,
// does nothing.
template <class T>
void ReleaseInterface(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// Creates the declarations and batch buffers anew, overwriting their pointers, so
// ReleaseImmediateObjects has to run before a second call. The quad index buffer is different: it
// can outlive a partial release and is rebuilt only when missing or when the configured capacity
// has changed. On failure, what was already created stays in the batch for
// ReleaseImmediateObjects.
bool CDX9GraphicsDevice::CreateImmediateObjects() {
    if (d3dDevice->CreateVertexDeclaration(kTransformedElements, &batch.transformedDeclaration) !=
            d3d9::D3D_OK ||
        d3dDevice->CreateVertexDeclaration(kUntransformedElements, &batch.untransformedDeclaration) !=
            d3d9::D3D_OK ||
        d3dDevice->CreateVertexBuffer(kImmediateVertexCount * kImmediateVertexSize, kDynamicWriteOnly, 0,
                                      d3d9::D3DPOOL_DEFAULT, &batch.vertexBuffer, nullptr) != d3d9::D3D_OK ||
        d3dDevice->CreateIndexBuffer(kImmediateIndexCount * 2, kDynamicWriteOnly, d3d9::D3DFMT_INDEX16,
                                     d3d9::D3DPOOL_DEFAULT, &batch.indexBuffer, nullptr) != d3d9::D3D_OK) {
        return false;
    }
    batch.buffersNeedBinding = true;

    const std::uint32_t capacity = presentSettings.quadCapacity;
    // The capacity is stored before the buffer is created, so a matching capacity alone proves
    // nothing; testing the pointer too makes a call after a failed creation try again.
    if (batch.quadIndexBuffer != nullptr && batch.quadIndexCapacity == capacity) return true;
    ReleaseInterface(batch.quadIndexBuffer);
    batch.quadIndexCapacity = capacity;
    if (capacity == 0) return true;
    // Six indices of two bytes for each quad. 16-bit indices reach 16384 quads, the last of which
    // uses vertices 65532 to 65535.
    const d3d9::UINT size = capacity * 6 * 2;
    // An Ex device has no managed pool, so there the buffer goes to the default pool, and as a
    // dynamic one, which the discard lock below requires.
    if (d3dDevice->CreateIndexBuffer(size, isEx ? kDynamicWriteOnly : 0, d3d9::D3DFMT_INDEX16,
                                     isEx ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED,
                                     &batch.quadIndexBuffer, nullptr) != d3d9::D3D_OK) {
        batch.quadIndexBuffer = nullptr;
        return false;
    }
    void* data = nullptr;
    if (batch.quadIndexBuffer->Lock(0, 0, &data, isEx ? d3d9::D3DLOCK_DISCARD : 0) != d3d9::D3D_OK) {
        ReleaseInterface(batch.quadIndexBuffer);
        return false;
    }
    auto* indices = static_cast<std::uint16_t*>(data);
    for (std::uint32_t quad = 0; quad < capacity; ++quad) {
        const auto first = static_cast<std::uint16_t>(quad * 4);
        // Corners run around the quad's outline here, so quad 1 gets 4, 5, 6 and 4, 6, 7. The
        // batch's own quads number their corners row by row and use other triangles, so the two
        // index patterns are not interchangeable.
        const std::uint16_t corners[6] = {
            first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
            first, static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)};
        std::memcpy(indices + quad * 6, corners, sizeof(corners));
    }
    batch.quadIndexBuffer->Unlock();
    return true;
}

// A partial release drops the default-pool batch buffers, which a device reset requires, and keeps
// the quad index buffer and the chosen 2D shaders. A full release drops those too.
void CDX9GraphicsDevice::ReleaseImmediateObjects(bool full) {
    ReleaseInterface(batch.transformedDeclaration);
    ReleaseInterface(batch.untransformedDeclaration);
    ReleaseInterface(batch.vertexBuffer);
    ReleaseInterface(batch.indexBuffer);
    // With the locked pointer null, FlushImmediate returns at once, so no later flush reaches the
    // released buffers.
    batch.lockedVertices = nullptr;
    batch.lockedIndices = nullptr;
    // A reset unbinds it from Direct3D.
    if (batch.ownPixelShader != nullptr) batch.ownPixelShader->Release();
    batch.ownPixelShader = nullptr;
    if (full) {
        ReleaseInterface(batch.quadIndexBuffer);
        batch.quadIndexCapacity = 0;
        // Setting null through the setters gives up the references they took.
        Set2DVertexShader(nullptr);
        Set2DPixelShader(nullptr);
    }
}

// Makes the batch a locked triangle list with room for a shape starting at or below vertexLimit.
// It returns false, with nothing locked, when the vertex buffer is missing or either lock fails;
// callers must then write nothing.
bool CDX9GraphicsDevice::ReserveImmediate(std::int32_t vertexLimit) {
    if (batch.vertexBuffer == nullptr) return false;
    // With a limit of 1018, a batch begun at vertex 1000 that holds 20 vertices stands at 1020 and
    // is flushed. Its start then moves to 1020, which is past 960, so the lock below begins again
    // at vertex 0.
    if (batch.firstVertex + batch.vertexCount > vertexLimit ||
        batch.primitiveType != d3d9::D3DPT_TRIANGLELIST) {
        FlushIfPending();
        batch.primitiveType = d3d9::D3DPT_TRIANGLELIST;
    }
    if (batch.lockedVertices != nullptr) return true;
    void* vertices = nullptr;
    void* indices = nullptr;
    d3d9::HRESULT vertexLock;
    d3d9::HRESULT indexLock;
    // The no-overwrite lock promises Direct3D that vertices of earlier draws stay untouched, so it
    // avoids waiting for them. That holds because the range starts right after the last drawn
    // vertex and index.
    if (batch.firstVertex > 0 && batch.firstVertex < kContinueBelowVertex) {
        const auto vertexOffset = static_cast<d3d9::UINT>(batch.firstVertex * kImmediateVertexSize);
        const auto indexOffset = static_cast<d3d9::UINT>(batch.firstIndex * 2);
        vertexLock = batch.vertexBuffer->Lock(vertexOffset,
                                              kImmediateVertexCount * kImmediateVertexSize - vertexOffset,
                                              &vertices, d3d9::D3DLOCK_NOOVERWRITE);
        indexLock = batch.indexBuffer->Lock(indexOffset, kImmediateIndexCount * 2 - indexOffset, &indices,
                                            d3d9::D3DLOCK_NOOVERWRITE);
    } else {
        // Vertices and indices restart together, as the discard hands out fresh memory for both
        // buffers.
        batch.firstVertex = 0;
        batch.firstIndex = 0;
        vertexLock = batch.vertexBuffer->Lock(0, 0, &vertices, d3d9::D3DLOCK_DISCARD);
        indexLock = batch.indexBuffer->Lock(0, 0, &indices, d3d9::D3DLOCK_DISCARD);
    }
    // One lock may succeed without the other, and a buffer left locked could not be drawn from or
    // locked afresh, so the successful one is undone.
    if (vertexLock != d3d9::D3D_OK || indexLock != d3d9::D3D_OK) {
        if (vertexLock == d3d9::D3D_OK) batch.vertexBuffer->Unlock();
        if (indexLock == d3d9::D3D_OK) batch.indexBuffer->Unlock();
        batch.lockedVertices = nullptr;
        batch.lockedIndices = nullptr;
        return false;
    }
    // These pointers address the start of this batch, not of the buffer. Writers therefore offset
    // them by the batch's counts alone, while index values must include firstVertex.
    batch.lockedVertices = static_cast<std::uint8_t*>(vertices);
    batch.lockedIndices = static_cast<std::uint16_t*>(indices);
    return true;
}

namespace {

// Vertices x, y, z, 1, colour, u, v, written field by field straight into the locked buffer: staging
// them, or copying pairs of floats that were stored one by one, stalls on store forwarding.
void WriteImmediateVertex(std::uint8_t* vertex, float x, float y, float z, std::uint32_t color, float u,
                          float v) {
    // The offsets follow both vertex declarations. The 1 is the reciprocal w of a transformed
    // vertex, and the ignored blend weight of an untransformed one.
    constexpr float kW = 1.0f;
    std::memcpy(vertex, &x, 4);
    std::memcpy(vertex + 4, &y, 4);
    std::memcpy(vertex + 8, &z, 4);
    std::memcpy(vertex + 12, &kW, 4);
    std::memcpy(vertex + 16, &color, 4);
    std::memcpy(vertex + 20, &u, 4);
    std::memcpy(vertex + 24, &v, 4);
}

// Positions and texture coordinates are pairs for each corner, so corner 2 reads elements 4 and 5
// of both arrays. One depth serves the whole shape.
template <int Count>
void WriteImmediateVertices(std::uint8_t* destination, const float* positions, const float* texCoords,
                            const std::uint32_t* colors, float z) {
    for (int corner = 0; corner < Count; ++corner) {
        WriteImmediateVertex(destination + corner * CDX9GraphicsDevice::kImmediateVertexSize,
                             positions[corner * 2], positions[corner * 2 + 1], z, colors[corner],
                             texCoords[corner * 2], texCoords[corner * 2 + 1]);
    }
}

using Floats = float __attribute__((vector_size(16)));

// The rectangle edges (left, top, right, bottom) moved half a pixel up and left, onto the pixel centres.
Floats PixelCentreEdges(Floats edges) {
    // Direct3D 9 puts pixel centres at whole coordinates. A rectangle from 0 to 10 becomes -0.5 to
    // 9.5 and covers exactly pixels 0 to 9, with texels falling on pixels when the texture is
    // drawn at its own size.
    return edges - Floats{0.5f, 0.5f, 0.5f, 0.5f};
}

// A rectangle's four vertices (left top, right top, left bottom, right bottom), each stored as two 16-byte
// words: (x, y, z, 1) at its start and (1, colour, u, v) over its last four fields. The two overlap on the
// 1, so nothing outside the vertex is written, and each word is one shuffle of two registers. One store per
// field made the stores, not the arithmetic, the cost of text and sprite drawing.
[[gnu::always_inline]] inline void WriteRectVertices(std::uint8_t* destination, Floats edges,
                                                     const float* texCoords, std::uint32_t color, float z) {
    // Lanes 0-3 name the first source's fields, 4-7 the second's.
    Floats corners;
    // Texture coordinates come as edges too (left, top, right, bottom), not as a pair for each
    // corner as in the quad functions.
    std::memcpy(&corners, texCoords, sizeof corners);
    // The colour's bits travel in a float lane unchanged, since the shuffles only move them. No
    // shuffle picks the last lane.
    const Floats shared = {z, 1.0f, std::bit_cast<float>(color), 0.0f};
    // Vertex 1, the right top, takes edge lanes 2 and 1 and then z and 1; its tail takes 1, the
    // colour, and texture lanes 2 and 1, the right u and the top v.
    const Floats heads[4] = {
        __builtin_shufflevector(edges, shared, 0, 1, 4, 5),
        __builtin_shufflevector(edges, shared, 2, 1, 4, 5),
        __builtin_shufflevector(edges, shared, 0, 3, 4, 5),
        __builtin_shufflevector(edges, shared, 2, 3, 4, 5),
    };
    const Floats tails[4] = {
        __builtin_shufflevector(shared, corners, 1, 2, 4, 5),
        __builtin_shufflevector(shared, corners, 1, 2, 6, 5),
        __builtin_shufflevector(shared, corners, 1, 2, 4, 7),
        __builtin_shufflevector(shared, corners, 1, 2, 6, 7),
    };
    // 28 less 16 gives 12, the offset of the w field, so the second word ends exactly at the
    // vertex's end.
    constexpr std::int32_t kTailOffset = CDX9GraphicsDevice::kImmediateVertexSize - sizeof(Floats);
    for (int corner = 0; corner < 4; ++corner) {
        std::uint8_t* vertex = destination + corner * CDX9GraphicsDevice::kImmediateVertexSize;
        std::memcpy(vertex, &heads[corner], sizeof(Floats));
        std::memcpy(vertex + kTailOffset, &tails[corner], sizeof(Floats));
    }
}

// Whether one more quad goes into the locked triangle-list batch as it is.
template <class TBatch>
bool QuadFits(const TBatch& batch) {
    // These are the conditions under which ReserveImmediate(kQuadVertexLimit) would return true
    // without doing anything. The two must change together, or the short path would write where
    // the slow one would have flushed.
    return batch.lockedVertices != nullptr && batch.firstVertex + batch.vertexCount <= kQuadVertexLimit &&
           batch.primitiveType == d3d9::D3DPT_TRIANGLELIST;
}

// A rectangle's quad into a batch it fits: its vertices, then the triangles (0, 2, 3) and (0, 3, 1). The
// counts are read once, as the byte stores could otherwise overwrite them for all the compiler knows.
template <class TBatch>
[[gnu::always_inline]] inline void AppendRectToBatch(TBatch& batch, Floats edges, const float* texCoords,
                                                     std::uint32_t color, float z) {
    const std::int32_t vertexCount = batch.vertexCount;
    const std::int32_t indexCount = batch.indexCount;
    // Index values count from the buffer's start, the write position from the batch's. With
    // firstVertex 40 and 8 vertices queued, the vertices go 224 bytes into the locked range and
    // the indices are 48, 50, 51, 48, 51, 49.
    const auto base = static_cast<std::uint16_t>(batch.firstVertex + vertexCount);
    std::uint16_t* index = batch.lockedIndices + indexCount;
    WriteRectVertices(batch.lockedVertices + vertexCount * CDX9GraphicsDevice::kImmediateVertexSize, edges,
                      texCoords, color, z);
    index[0] = base;
    index[1] = static_cast<std::uint16_t>(base + 2);
    index[2] = static_cast<std::uint16_t>(base + 3);
    index[3] = base;
    index[4] = static_cast<std::uint16_t>(base + 3);
    index[5] = static_cast<std::uint16_t>(base + 1);
    batch.primitiveCount += 2;
    batch.vertexCount = vertexCount + 4;
    batch.indexCount = indexCount + 6;
}

// A quad's triangles (0, 2, 3) and (0, 3, 1) after the batch's vertices, one index at a time for the
// same reason as the vertices.
template <class TBatch>
void AddQuadIndices(TBatch& batch) {
    // Reads the vertex count before advancing it, so the caller must have written the four
    // vertices at the old count first.
    const auto base = static_cast<std::uint16_t>(batch.firstVertex + batch.vertexCount);
    std::uint16_t* index = batch.lockedIndices + batch.indexCount;
    index[0] = base;
    index[1] = static_cast<std::uint16_t>(base + 2);
    index[2] = static_cast<std::uint16_t>(base + 3);
    index[3] = base;
    index[4] = static_cast<std::uint16_t>(base + 3);
    index[5] = static_cast<std::uint16_t>(base + 1);
    batch.primitiveCount += 2;
    batch.vertexCount += 4;
    batch.indexCount += 6;
}

// Engine colours are R, G, B, A bytes; Direct3D's are B, G, R, A.
std::uint32_t D3DColorOf(std::uint32_t engineColor) {
    // Green and alpha stay in place while red and blue change places: 0x80112233 becomes
    // 0x80332211. Applying it twice gives the first value back.
    return (engineColor & 0xFF00FF00u) | ((engineColor & 0xFFu) << 16) | ((engineColor >> 16) & 0xFFu);
}

}  // namespace

// Expects positions already moved to pixel centres and colours already in Direct3D's order.
// Corners 0 and 3 share the diagonal, so corners go row by row; an order around the outline would
// fold the quad. When no room can be reserved it returns false and adds nothing.
bool CDX9GraphicsDevice::AddImmediateQuad(const float* positions, const float* texCoords,
                                          const std::uint32_t* colors, float z) {
    // Most quads continue a locked batch; only the others take the slow way.
    if ((batch.lockedVertices == nullptr || batch.firstVertex + batch.vertexCount > kQuadVertexLimit ||
         batch.primitiveType != d3d9::D3DPT_TRIANGLELIST) &&
        !ReserveImmediate(kQuadVertexLimit)) {
        return false;
    }
    WriteImmediateVertices<4>(batch.lockedVertices + batch.vertexCount * kImmediateVertexSize, positions,
                              texCoords, colors, z);
    AddQuadIndices(batch);
    return true;
}

// Out of line: DrawRect's own code stays the short path of a quad that fits.
[[gnu::noinline]] bool CDX9GraphicsDevice::AppendRect(const float* edges, const float* texCoords,
                                                      std::uint32_t color, float z) {
    // The edges arrive already shifted by DrawRect or DrawRectF, so they must not be shifted again
    // here. Once the reservation succeeds, the quad is sure to fit.
    if (!ReserveImmediate(kQuadVertexLimit)) return false;
    Floats edgeLanes;
    std::memcpy(&edgeLanes, edges, sizeof edgeLanes);
    AppendRectToBatch(batch, edgeLanes, texCoords, color, z);
    return true;
}

// Takes positions and colours as they are, with neither the half-pixel shift nor the colour
// conversion of the Draw functions. Triangles and quads share one triangle list and can be mixed
// in a batch.
bool CDX9GraphicsDevice::AddImmediateTriangle(const float* positions, const float* texCoords,
                                              const std::uint32_t* colors, float z) {
    if (!ReserveImmediate(kTriangleVertexLimit)) return false;
    WriteImmediateVertices<3>(batch.lockedVertices + batch.vertexCount * kImmediateVertexSize, positions,
                              texCoords, colors, z);
    // Has to be computed before the vertex count advances, as it names the first of the three
    // vertices just written.
    const auto base = static_cast<std::uint16_t>(batch.firstVertex + batch.vertexCount);
    std::uint16_t* index = batch.lockedIndices + batch.indexCount;
    for (int i = 0; i < 3; ++i) index[i] = static_cast<std::uint16_t>(base + i);
    batch.primitiveCount += 1;
    batch.vertexCount += 3;
    batch.indexCount += 3;
    return true;
}

// The two DrawRect forms append straight to a batch the quad fits and leave the rest, with its flush or
// lock, to AppendRect.
bool CDX9GraphicsDevice::DrawRectF(const float* rect, const float* texCoords, std::uint32_t color, float z) {
    Floats edges;
    // Copying the four floats lets the caller's array have any float alignment, where a direct
    // vector load would need 16 bytes.
    std::memcpy(&edges, rect, sizeof edges);
    edges = PixelCentreEdges(edges);
    if (QuadFits(batch)) {
        AppendRectToBatch(batch, edges, texCoords, D3DColorOf(color), z);
        return true;
    }
    float shifted[4];
    std::memcpy(shifted, &edges, sizeof shifted);
    return AppendRect(shifted, texCoords, D3DColorOf(color), z);
}

bool CDX9GraphicsDevice::DrawRect(const std::int32_t* rect, const float* texCoords, std::uint32_t color,
                                  float z) {
    using Ints = std::int32_t __attribute__((vector_size(16)));
    Ints pixels;
    std::memcpy(&pixels, rect, sizeof pixels);
    // The integers become floats before the shift, as half a pixel has no integer form: 10, 20,
    // 42, 52 turns into 9.5, 19.5, 41.5, 51.5.
    const Floats edges = PixelCentreEdges(__builtin_convertvector(pixels, Floats));
    if (QuadFits(batch)) {
        AppendRectToBatch(batch, edges, texCoords, D3DColorOf(color), z);
        return true;
    }
    float shifted[4];
    std::memcpy(shifted, &edges, sizeof shifted);
    return AppendRect(shifted, texCoords, D3DColorOf(color), z);
}

// Colours are four bytes for each corner in R, G, B, A order, 16 in all, in the same corner order
// as the positions.
bool CDX9GraphicsDevice::DrawQuadColors(const float* positions, const float* texCoords,
                                        const std::uint8_t* colors, float z) {
    float shifted[8];
    for (int i = 0; i < 8; ++i) shifted[i] = positions[i] - 0.5f;
    std::uint32_t d3dColors[4];
    for (int corner = 0; corner < 4; ++corner) {
        const std::uint8_t* rgba = colors + corner * 4;
        // Built from single bytes, so it does not depend on byte order: R 0x33, G 0x22, B 0x11, A
        // 0x80 gives 0x80332211.
        d3dColors[corner] = static_cast<std::uint32_t>(rgba[3]) << 24 |
                            static_cast<std::uint32_t>(rgba[0]) << 16 |
                            static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
    }
    return AddImmediateQuad(shifted, texCoords, d3dColors, z);
}

// Positions and texture coordinates are four pairs each, left top, right top, left bottom, right
// bottom for an upright quad. The single colour is converted once and repeated for the corners.
bool CDX9GraphicsDevice::DrawQuad(const float* positions, const float* texCoords, std::uint32_t color,
                                  float z) {
    float shifted[8];
    for (int i = 0; i < 8; ++i) shifted[i] = positions[i] - 0.5f;
    const std::uint32_t d3dColor = D3DColorOf(color);
    const std::uint32_t colors[4] = {d3dColor, d3dColor, d3dColor, d3dColor};
    return AddImmediateQuad(shifted, texCoords, colors, z);
}

// Runs at each flush that has a locked batch. ownPixelShader records the shader bound here behind
// the cached setter, so an unchanged choice costs no Direct3D call. A mode above 5 only drops that
// shader and leaves the texture stage as it was.
void CDX9GraphicsDevice::ApplyShadingMode(std::uint32_t mode) {
    if (mode == kShadingPixelShader) {
        if (batch.ownPixelShader != batch.pixelShader2D) {
            // Straight to Direct3D: the cached setter would flush the very batch being drawn.
            d3dDevice->SetPixelShader(batch.pixelShader2D != nullptr ? batch.pixelShader2D->GetD3DShader()
                                                                     : nullptr);
            // The extra reference keeps the bound shader alive even after Set2DPixelShader has
            // replaced it, until the next flush or DropOwnPixelShader lets it go.
            if (batch.pixelShader2D != nullptr) batch.pixelShader2D->AddRef();
            if (batch.ownPixelShader != nullptr) batch.ownPixelShader->Release();
            batch.ownPixelShader = batch.pixelShader2D;
        }
        return;
    }
    // A bound pixel shader takes the place of the texture stages, so the operations below would
    // have no effect while it stayed.
    DropOwnPixelShader();
    if (mode > kShadingPixelShader) return;
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLOROP, kShadingOps[mode][0]);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAOP, kShadingOps[mode][1]);
}

// Unbinds only a shader that ApplyShadingMode bound; without one it leaves Direct3D alone.
void CDX9GraphicsDevice::DropOwnPixelShader() {
    if (batch.ownPixelShader == nullptr) return;
    d3dDevice->SetPixelShader(nullptr);
    batch.ownPixelShader->Release();
    batch.ownPixelShader = nullptr;
}

// Draws what is queued and ends the lock; without a lock there is nothing to draw. Target changes
// still waiting are applied first, so that the shapes land in the right place.
void CDX9GraphicsDevice::FlushImmediate() {
    if (batch.lockedVertices == nullptr) return;
    if (targetsDirty) ApplyRenderTargets();
    // Batches of another primitive type are drawn with mode 0, which turns texturing off and
    // leaves the vertex colour.
    ApplyShadingMode(batch.primitiveType == d3d9::D3DPT_TRIANGLELIST ? batch.shadingMode : 0);
    batch.vertexBuffer->Unlock();
    batch.indexBuffer->Unlock();
    batch.lockedVertices = nullptr;
    batch.lockedIndices = nullptr;

    if (batch.transformDirty) {
        const std::int32_t* viewport = mainSurface != nullptr ? mainSurface->GetViewport() : nullptr;
        // Transformed vertices are positions in the render target and ignore the viewport's
        // origin, so they fit only a viewport that starts at 0, 0.
        if (viewport == nullptr || (viewport[0] == 0 && viewport[1] == 0)) {
            d3dDevice->SetVertexDeclaration(batch.transformedDeclaration);
        } else {
            // Pixels to clip space, for a viewport that does not start at the corner.
            d3dDevice->SetVertexDeclaration(batch.untransformedDeclaration);
            const d3d9::D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            const float width = static_cast<float>(viewport[2]);
            const float height = static_cast<float>(viewport[3]);
            // x is scaled by 2 / width and moved by -1, y is scaled by -2 / height and moved by 1.
            // In an 800 by 600 viewport, pixel (400, 300) maps to (0, 0) and (800, 600) to (1,
            // -1), the bottom right corner.
            const d3d9::D3DMATRIX world = {
                {{2.0f / width, 0, 0, 0}, {0, -2.0f / height, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
            d3dDevice->SetTransform(d3d9::D3DTS_VIEW, &identity);
            d3dDevice->SetTransform(d3d9::D3DTS_PROJECTION, &identity);
            d3dDevice->SetTransform(d3d9::D3DTS_WORLD, &world);
            // Without blending, the weight at offset 12 is ignored; without lighting, the vertex
            // colour is used directly.
            d3dDevice->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 0);
            d3dDevice->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
            d3dDevice->SetRenderState(d3d9::D3DRS_COLORVERTEX, 1);
        }
        // Later flushes reuse this declaration and transform until the flag is set again, as
        // Begin2D does.
        batch.transformDirty = false;
    }
    if (batch.buffersNeedBinding) {
        d3dDevice->SetIndices(batch.indexBuffer);
        d3dDevice->SetStreamSource(0, batch.vertexBuffer, 0, kImmediateVertexSize);
        batch.buffersNeedBinding = false;
    }
    // The base vertex is 0 because the indices already include firstVertex. After a first batch of
    // 10 quads from an empty buffer, the next one draws from vertex 40 and index 60.
    d3dDevice->DrawIndexedPrimitive(
        static_cast<d3d9::D3DPRIMITIVETYPE>(batch.primitiveType), 0,
        static_cast<d3d9::UINT>(batch.firstVertex), static_cast<d3d9::UINT>(batch.vertexCount),
        static_cast<d3d9::UINT>(batch.firstIndex), static_cast<d3d9::UINT>(batch.primitiveCount));
    // Moving the start past the drawn range is what allows the next lock to use no-overwrite.
    batch.firstIndex += batch.indexCount;
    batch.firstVertex += batch.vertexCount;
    ++frameStats.flushes;
    batch.primitiveCount = 0;
    batch.vertexCount = 0;
    batch.indexCount = 0;
}

void CDX9GraphicsDevice::Set2DShadingMode(std::uint32_t mode) {
    if (batch.shadingMode == mode) return;
    // The mode is read only at the flush, so queued shapes must be drawn before it changes.
    FlushIfPending();
    batch.shadingMode = mode;
}

// Holds a reference to the shader but does not bind it; Begin2D does that.
void CDX9GraphicsDevice::Set2DVertexShader(CDX9HLVertexShader* shader) {
    if (batch.vertexShader2D == shader) return;
    FlushIfPending();
    if (shader != nullptr) shader->AddRef();
    if (batch.vertexShader2D != nullptr) batch.vertexShader2D->Release();
    batch.vertexShader2D = shader;
}

// Holds a reference as well, but is bound later than the vertex shader: a flush in shading mode 5
// picks it up.
void CDX9GraphicsDevice::Set2DPixelShader(CDX9HLPixelShader* shader) {
    if (batch.pixelShader2D == shader) return;
    FlushIfPending();
    if (shader != nullptr) shader->AddRef();
    if (batch.pixelShader2D != nullptr) batch.pixelShader2D->Release();
    batch.pixelShader2D = shader;
}

// Returns false and changes nothing without a current target set or when 2D mode is already on, so
// calls do not nest.
bool CDX9GraphicsDevice::Begin2D() {
    if (currentSet == nullptr || in2DMode) return false;
    // Quads queued before keep the states they were queued with.
    FlushIfPending();
    in2DMode = true;
    // Other drawing may have bound its own buffers since the last batch, so the first flush binds
    // the batch's again.
    batch.buffersNeedBinding = true;
    // Starting from vertex 0 makes the next lock a discard.
    batch.firstVertex = 0;
    batch.firstIndex = 0;
    if (pixelShader != nullptr) SetPixelShader(nullptr);
    DropOwnPixelShader();

    // The applied shadows follow, so that applying targets inside 2D mode keeps depth off.
    if (currentSet->hasDepth != 0) {
        // Only a request that was on gets the mark. One that was off stays 0, so End2D does not
        // turn it on.
        if (cache.depthTest != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
            cache.depthTest = kSwitchedOffBy2D;
            cache.depthTestApplied = 0;
        }
        if (cache.depthWrite != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
            cache.depthWrite = kSwitchedOffBy2D;
            cache.depthWriteApplied = 0;
        }
    }
    // The cached cull mode and clip-plane word are left alone, as End2D restores the device from
    // them.
    if (cache.cullMode != 1) d3dDevice->SetRenderState(d3d9::D3DRS_CULLMODE, 1);
    if (cache.clipPlaneWord != 0) d3dDevice->SetRenderState(d3d9::D3DRS_CLIPPLANEENABLE, 0);
    // The arguments are set once here; each flush then sets only the operations that combine
    // texture and vertex colour.
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLORARG1, d3d9::D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLORARG2, d3d9::D3DTA_DIFFUSE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG1, d3d9::D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG2, d3d9::D3DTA_DIFFUSE);
    SetVertexShader(batch.vertexShader2D);
    // Transformed vertices bypass vertex shaders, so a 2D vertex shader needs the untransformed
    // layout. The cleared flag keeps the flush from replacing it.
    if (batch.vertexShader2D != nullptr) {
        d3dDevice->SetVertexDeclaration(batch.untransformedDeclaration);
        batch.transformDirty = false;
    } else {
        // The batch draws through the fixed pipeline's transform, set at the first flush.
        batch.transformDirty = true;
    }
    if (softwareVertexProcessing) {
        // Direct3D allows switching vertex processing only on a device created with mixed
        // processing.
        if ((createParam.behaviorFlags & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) != 0) {
            d3dDevice->SetSoftwareVertexProcessing(win32::FALSE);
        }
        softwareVertexProcessing = false;
    }
    return true;
}

void CDX9GraphicsDevice::End2D() {
    if (!in2DMode) return;
    // Has to come first, while the 2D states are still on the device.
    FlushIfPending();
    if (cache.clipPlaneWord != 0) {
        d3dDevice->SetRenderState(d3d9::D3DRS_CLIPPLANEENABLE, ClipPlaneMask(cache.clipPlaneWord));
    }
    if (cache.depthTest == kSwitchedOffBy2D) {
        if (currentSet == nullptr || currentSet->hasDepth != 0) {
            cache.depthTest = 1;
            cache.depthTestApplied = 1;
            d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, 1);
        } else {
            // Without a depth buffer only the request returns to on; the device and the applied
            // shadow stay as they are.
            cache.depthTest = 1;
        }
    }
    if (cache.depthWrite == kSwitchedOffBy2D) SetDepthWriteEnable(1);
    if (cache.cullMode != 1) d3dDevice->SetRenderState(d3d9::D3DRS_CULLMODE, cache.cullMode);
    // The batch bound its own buffers and declaration behind the cache's back.
    if (boundDeclaration != nullptr) d3dDevice->SetVertexDeclaration(boundDeclaration->GetD3DDeclaration());
    // Stream 0 is the only one the batch replaces, so the others need no restoring.
    if (const SBoundStream& stream = boundStreams[0]; stream.stream != nullptr) {
        d3dDevice->SetStreamSource(0, stream.stream->GetBuffer(), stream.offset, stream.stride);
    }
    if (boundIndexStream != nullptr) d3dDevice->SetIndices(boundIndexStream->GetBuffer());
    in2DMode = false;
    // 2D mode ends with no shaders bound. Those in use before Begin2D are not brought back, so the
    // caller must set them again.
    if (vertexShader != nullptr) SetVertexShader(nullptr);
    if (pixelShader != nullptr) SetPixelShader(nullptr);
    DropOwnPixelShader();
}

}  // namespace zuno
