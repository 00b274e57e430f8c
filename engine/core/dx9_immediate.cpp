// Immediate drawing and 2D mode of the graphics device: the batch buffers, the shared quad index buffer,
// the flush, and the switch into and out of the states 2D drawing needs.
#include "engine/core/dx9_graphics_device.h"

#include <cstring>

#include "engine/core/dx9_graphics_device_local.h"
#include "engine/core/dx9_surface.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

constexpr d3d9::DWORD kDynamicWriteOnly = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;
// Appends start a new discard lock once the batch would pass these.
constexpr std::int32_t kQuadVertexLimit = 1018;
constexpr std::int32_t kContinueBelowVertex = 960;
constexpr std::uint8_t kSwitchedOffBy2D = 19;

// Pre-transformed vertices, and the same 28 bytes read as untransformed ones (w as an unused blend weight).
constexpr d3d9::D3DVERTEXELEMENT9 kTransformedElements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT4, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
    {0, 20, d3d9::D3DDECLTYPE_FLOAT2, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
    d3d9::D3DDECL_END,
};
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

template <class T>
void ReleaseInterface(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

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
    if (batch.quadIndexBuffer != nullptr && batch.quadIndexCapacity == capacity) return true;
    ReleaseInterface(batch.quadIndexBuffer);
    batch.quadIndexCapacity = capacity;
    if (capacity == 0) return true;
    const d3d9::UINT size = capacity * 6 * 2;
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
        const std::uint16_t corners[6] = {
            first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
            first, static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)};
        std::memcpy(indices + quad * 6, corners, sizeof(corners));
    }
    batch.quadIndexBuffer->Unlock();
    return true;
}

void CDX9GraphicsDevice::ReleaseImmediateObjects(bool full) {
    ReleaseInterface(batch.transformedDeclaration);
    ReleaseInterface(batch.untransformedDeclaration);
    ReleaseInterface(batch.vertexBuffer);
    ReleaseInterface(batch.indexBuffer);
    batch.lockedVertices = nullptr;
    batch.lockedIndices = nullptr;
    if (full) {
        ReleaseInterface(batch.quadIndexBuffer);
        batch.quadIndexCapacity = 0;
    }
}

bool CDX9GraphicsDevice::AddImmediateQuad(const float* positions, const float* texCoords,
                                          const std::uint32_t* colors, float z) {
    if (batch.vertexBuffer == nullptr) return false;
    if (batch.firstVertex + batch.vertexCount > kQuadVertexLimit ||
        batch.primitiveType != d3d9::D3DPT_TRIANGLELIST) {
        FlushIfPending();
        batch.primitiveType = d3d9::D3DPT_TRIANGLELIST;
    }
    if (batch.lockedVertices == nullptr) {
        void* vertices = nullptr;
        void* indices = nullptr;
        d3d9::HRESULT vertexLock;
        d3d9::HRESULT indexLock;
        if (batch.firstVertex > 0 && batch.firstVertex < kContinueBelowVertex) {
            const auto vertexOffset = static_cast<d3d9::UINT>(batch.firstVertex * kImmediateVertexSize);
            const auto indexOffset = static_cast<d3d9::UINT>(batch.firstIndex * 2);
            vertexLock = batch.vertexBuffer->Lock(vertexOffset,
                                                  kImmediateVertexCount * kImmediateVertexSize - vertexOffset,
                                                  &vertices, d3d9::D3DLOCK_NOOVERWRITE);
            indexLock = batch.indexBuffer->Lock(indexOffset, kImmediateIndexCount * 2 - indexOffset, &indices,
                                                d3d9::D3DLOCK_NOOVERWRITE);
        } else {
            batch.firstVertex = 0;
            batch.firstIndex = 0;
            vertexLock = batch.vertexBuffer->Lock(0, 0, &vertices, d3d9::D3DLOCK_DISCARD);
            indexLock = batch.indexBuffer->Lock(0, 0, &indices, d3d9::D3DLOCK_DISCARD);
        }
        if (vertexLock != d3d9::D3D_OK || indexLock != d3d9::D3D_OK) {
            if (vertexLock == d3d9::D3D_OK) batch.vertexBuffer->Unlock();
            if (indexLock == d3d9::D3D_OK) batch.indexBuffer->Unlock();
            batch.lockedVertices = nullptr;
            batch.lockedIndices = nullptr;
            return false;
        }
        batch.lockedVertices = static_cast<std::uint8_t*>(vertices);
        batch.lockedIndices = static_cast<std::uint16_t*>(indices);
    }

    std::uint8_t* vertex = batch.lockedVertices + batch.vertexCount * kImmediateVertexSize;
    for (int corner = 0; corner < 4; ++corner) {
        const float xyzw[4] = {positions[corner * 2], positions[corner * 2 + 1], z, 1.0f};
        std::memcpy(vertex, xyzw, sizeof(xyzw));
        std::memcpy(vertex + 16, &colors[corner], 4);
        std::memcpy(vertex + 20, &texCoords[corner * 2], 8);
        vertex += kImmediateVertexSize;
    }
    const auto base = static_cast<std::uint16_t>(batch.firstVertex + batch.vertexCount);
    constexpr std::uint16_t kQuadCorners[6] = {0, 2, 3, 0, 3, 1};
    std::uint16_t* index = batch.lockedIndices + batch.indexCount;
    for (int i = 0; i < 6; ++i) index[i] = static_cast<std::uint16_t>(base + kQuadCorners[i]);
    batch.primitiveCount += 2;
    batch.vertexCount += 4;
    batch.indexCount += 6;
    return true;
}

void CDX9GraphicsDevice::ApplyShadingMode(std::uint32_t mode) {
    // Mode 5 binds the 2D pixel shader, which shader objects bring; without one nothing changes.
    if (mode >= 5) return;
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLOROP, kShadingOps[mode][0]);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAOP, kShadingOps[mode][1]);
}

void CDX9GraphicsDevice::FlushImmediate() {
    if (batch.lockedVertices == nullptr) return;
    if (targetsDirty) ApplyRenderTargets();
    ApplyShadingMode(batch.primitiveType == d3d9::D3DPT_TRIANGLELIST ? batch.shadingMode : 0);
    batch.vertexBuffer->Unlock();
    batch.indexBuffer->Unlock();
    batch.lockedVertices = nullptr;
    batch.lockedIndices = nullptr;

    if (batch.transformDirty) {
        const std::int32_t* viewport = mainSurface != nullptr ? mainSurface->GetViewport() : nullptr;
        if (viewport == nullptr || (viewport[0] == 0 && viewport[1] == 0)) {
            d3dDevice->SetVertexDeclaration(batch.transformedDeclaration);
        } else {
            // Pixels to clip space, for a viewport that does not start at the corner.
            d3dDevice->SetVertexDeclaration(batch.untransformedDeclaration);
            const d3d9::D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            const float width = static_cast<float>(viewport[2]);
            const float height = static_cast<float>(viewport[3]);
            const d3d9::D3DMATRIX world = {
                {{2.0f / width, 0, 0, 0}, {0, -2.0f / height, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
            d3dDevice->SetTransform(d3d9::D3DTS_VIEW, &identity);
            d3dDevice->SetTransform(d3d9::D3DTS_PROJECTION, &identity);
            d3dDevice->SetTransform(d3d9::D3DTS_WORLD, &world);
            d3dDevice->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 0);
            d3dDevice->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
            d3dDevice->SetRenderState(d3d9::D3DRS_COLORVERTEX, 1);
        }
        batch.transformDirty = false;
    }
    if (batch.buffersNeedBinding) {
        d3dDevice->SetIndices(batch.indexBuffer);
        d3dDevice->SetStreamSource(0, batch.vertexBuffer, 0, kImmediateVertexSize);
        batch.buffersNeedBinding = false;
    }
    d3dDevice->DrawIndexedPrimitive(
        static_cast<d3d9::D3DPRIMITIVETYPE>(batch.primitiveType), 0,
        static_cast<d3d9::UINT>(batch.firstVertex), static_cast<d3d9::UINT>(batch.vertexCount),
        static_cast<d3d9::UINT>(batch.firstIndex), static_cast<d3d9::UINT>(batch.primitiveCount));
    batch.firstIndex += batch.indexCount;
    batch.firstVertex += batch.vertexCount;
    ++frameStats.flushes;
    batch.primitiveCount = 0;
    batch.vertexCount = 0;
    batch.indexCount = 0;
}

void CDX9GraphicsDevice::Set2DShadingMode(std::uint32_t mode) {
    if (batch.shadingMode == mode) return;
    FlushIfPending();
    batch.shadingMode = mode;
}

bool CDX9GraphicsDevice::Begin2D() {
    if (currentSet == nullptr || in2DMode) return false;
    // Quads queued before keep the states they were queued with.
    FlushIfPending();
    in2DMode = true;
    batch.buffersNeedBinding = true;
    batch.firstVertex = 0;
    batch.firstIndex = 0;

    if (currentSet->hasDepth != 0) {
        if (cache.depthTest != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
            cache.depthTest = kSwitchedOffBy2D;
        }
        if (cache.depthWrite != 0) {
            d3dDevice->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
            cache.depthWrite = kSwitchedOffBy2D;
        }
    }
    if (cache.cullMode != 1) d3dDevice->SetRenderState(d3d9::D3DRS_CULLMODE, 1);
    if (cache.clipPlaneWord != 0) d3dDevice->SetRenderState(d3d9::D3DRS_CLIPPLANEENABLE, 0);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLORARG1, d3d9::D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_COLORARG2, d3d9::D3DTA_DIFFUSE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG1, d3d9::D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, d3d9::D3DTSS_ALPHAARG2, d3d9::D3DTA_DIFFUSE);
    // Without a 2D vertex shader the batch draws through the fixed pipeline's transform.
    batch.transformDirty = true;
    if (softwareVertexProcessing) {
        if ((createParam.behaviorFlags & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) != 0) {
            d3dDevice->SetSoftwareVertexProcessing(win32::FALSE);
        }
        softwareVertexProcessing = false;
    }
    return true;
}

void CDX9GraphicsDevice::End2D() {
    if (!in2DMode) return;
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
            cache.depthTest = 1;
        }
    }
    if (cache.depthWrite == kSwitchedOffBy2D) SetDepthWriteEnable(1);
    if (cache.cullMode != 1) d3dDevice->SetRenderState(d3d9::D3DRS_CULLMODE, cache.cullMode);
    in2DMode = false;
}

}  // namespace zuno
