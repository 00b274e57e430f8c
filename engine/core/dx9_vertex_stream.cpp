// Vertex streams, their bindings, the draw calls, and what a reset does to the dynamic streams.
#include "engine/core/dx9_vertex_stream.h"

#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_stream_local.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Dynamic buffers cannot live in Direct3D's managed pool, so the buffers made with these flags go
// to the default pool and have to be made anew after each reset.
constexpr d3d9::DWORD kDynamicWriteOnly = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;

std::uint32_t BlendMatricesOf(std::uint32_t usage) {
    // Bits 8 to 15 hold the number: a usage of 0x0300 gives 3.
    return (usage >> 8) & 0xFF;
}

d3d9::DWORD SoftwareUsage(std::uint32_t usage) {
    return (usage & kStreamSoftwareProcessing) != 0 ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0;
}

// Primitives drawn from n indices or vertices; false for a type code above 5.
bool PrimitiveCountOf(std::uint32_t type, std::uint32_t n, d3d9::UINT* count) {
    switch (type) {
        case 0:
            *count = n;
            return true;
        case 1:
            *count = n / 2;
            return true;
        // A strip of n vertices has n - 1 lines. The test keeps an empty draw at 0, where the
        // unsigned subtraction would wrap to a huge count.
        case 2:
            *count = n >= 1 ? n - 1 : 0;
            return true;
        case 3:
            *count = n / 3;
            return true;
        // Strips and fans share the formula: 6 indices make 4 triangles, while 0 or 1 index gives
        // 0 instead of wrapping.
        case 4:
        case 5:
            *count = n >= 2 ? n - 2 : 0;
            return true;
        default:
            return false;
    }
}

d3d9::D3DPRIMITIVETYPE D3DPrimitiveType(std::uint32_t type) {
    // The engine's codes follow Direct3D's order but start at 0: 0 becomes point list (1) and 5
    // triangle fan (6). Callers run PrimitiveCountOf first, which turns away codes above 5.
    return static_cast<d3d9::D3DPRIMITIVETYPE>(type + 1);
}

}  // namespace

// ---- streams ---------------------------------------------------------------------------------------------

std::int32_t CDX9VertexStream::Release() {
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9VertexStream::Destroy() {
    CDX9GraphicsDevice::DestroyStream(this, &CDX9GraphicsDevice::dynamicVertexStreams);
}

void CDX9VertexStream::Lock(void** data, std::uint32_t mode) {
    *data = nullptr;
    if (buffer == nullptr) return;
    // Mode 0 is for reading only; any other mode locks with no flags. Offset and size 0 lock the
    // whole buffer.
    const d3d9::DWORD flags = mode == 0 ? d3d9::D3DLOCK_READONLY : 0;
    if (buffer->Lock(0, 0, data, flags) != d3d9::D3D_OK) *data = nullptr;
}

CDX9VertexStream* CDX9GraphicsDevice::CreateVertexStream(const void* data, std::uint32_t size,
                                                         std::uint32_t usage) {
    const std::uint32_t blendMatrices = BlendMatricesOf(usage);
    // Accepted numbers are 0 for no blending and 2 to 4.
    if (blendMatrices == 1 || blendMatrices > 4) return nullptr;
    // The caller's own software bit is overwritten either way. With a device limit of 2, a stream
    // asking for 3 matrices gets the bit and one asking for 2 loses it.
    if (maxBlendMatrices < static_cast<std::int32_t>(blendMatrices)) {
        usage |= kStreamSoftwareProcessing;
    } else {
        usage &= ~kStreamSoftwareProcessing;
    }
    void* memory = allocator->AllocateZeroed(sizeof(CDX9VertexStream), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9VertexStream* stream = new (memory) CDX9VertexStream();
    stream->refCount = 1;
    stream->size = size;
    stream->usage = usage;
    const S_DX9_GD_VERTEX_BUFFER_DESC desc = {d3dDevice, size, usage};
    return FinishStream(stream, hooks.vertexBuffer, desc, data, size,
                        &CDX9GraphicsDevice::dynamicVertexStreams);
}

void CDX9GraphicsDevice::SetStreamSource(std::int32_t index, CDX9VertexStream* stream, std::uint32_t stride,
                                         std::uint32_t offset) {
    if (index < 0 || index >= static_cast<std::int32_t>(d3d9::kStreamCount)) return;
    SBoundStream& bound = boundStreams[index];
    // All three values must match; a new stride or offset on the same stream still has to reach
    // Direct3D.
    if (bound.stream == stream && bound.stride == stride && bound.offset == offset) return;
    FlushIfPending();
    // The new reference first: rebinding the same stream with another stride must not free it.
    if (stream != nullptr) stream->AddRef();
    if (bound.stream != nullptr) bound.stream->Release();
    // The slot's bit belongs to the stream that just left. It is cleared first and set again below
    // only if the new stream needs software processing.
    softwareStreamMask = static_cast<std::uint16_t>(softwareStreamMask & ~(1u << index));
    bound = {stream, stride, offset};
    if (stream == nullptr) return;
    d3dDevice->SetStreamSource(static_cast<d3d9::UINT>(index), stream->buffer, offset, stride);
    stream->stride = static_cast<std::uint16_t>(stride);
    if ((stream->usage & kStreamSoftwareProcessing) != 0) {
        softwareStreamMask = static_cast<std::uint16_t>(softwareStreamMask | (1u << index));
    }
}

void CDX9GraphicsDevice::SetStreamSourceFrequency(std::int32_t index, std::uint32_t frequency) {
    if (index < 0 || index >= static_cast<std::int32_t>(d3d9::kStreamCount)) return;
    if (streamFrequencies[index] == frequency) return;
    FlushIfPending();
    streamFrequencies[index] = frequency;
    d3dDevice->SetStreamSourceFreq(static_cast<d3d9::UINT>(index), frequency);
}

// ---- draws -----------------------------------------------------------------------------------------------

void CDX9GraphicsDevice::UpdateSoftwareVertexProcessing() {
    // Direct3D lets the processing mode be switched only on a device created with mixed vertex
    // processing.
    if ((createParam.behaviorFlags & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) == 0) return;
    // Software processing needs both sides to agree on a stream. A declaration mask of 5 with a
    // bound mask of 4 meets in stream 2 and turns it on; a bound mask of 2 does not.
    const bool needed =
        boundDeclaration != nullptr && (boundDeclaration->softwareMask & softwareStreamMask) != 0;
    if (needed == softwareVertexProcessing) return;
    d3dDevice->SetSoftwareVertexProcessing(needed ? win32::TRUE : win32::FALSE);
    softwareVertexProcessing = needed;
}

void CDX9GraphicsDevice::DrawIndexed(std::uint32_t type, std::uint32_t firstVertex, std::uint32_t vertexCount,
                                     std::uint32_t firstIndex, std::uint32_t indexCount) {
    if (boundDeclaration == nullptr) return;
    // Changed render targets are only marked when set, so they must reach Direct3D before the
    // draw.
    if (targetsDirty) ApplyRenderTargets();
    d3d9::UINT primitives = 0;
    if (!PrimitiveCountOf(type, indexCount, &primitives)) return;
    UpdateSoftwareVertexProcessing();
    d3dDevice->DrawIndexedPrimitive(D3DPrimitiveType(type), 0, firstVertex, vertexCount, firstIndex,
                                    primitives);
    ++frameStats.drawCalls;
}

void CDX9GraphicsDevice::DrawPrimitives(std::uint32_t type, std::uint32_t firstVertex,
                                        std::uint32_t vertexCount) {
    if (boundDeclaration == nullptr) return;
    if (targetsDirty) ApplyRenderTargets();
    d3d9::UINT primitives = 0;
    if (!PrimitiveCountOf(type, vertexCount, &primitives)) return;
    UpdateSoftwareVertexProcessing();
    d3dDevice->DrawPrimitive(D3DPrimitiveType(type), firstVertex, primitives);
    ++frameStats.drawCalls;
}

void CDX9GraphicsDevice::DrawIndexedInstanced(std::uint32_t type, std::uint32_t instanceCount) {
    // The index stream supplies the vertex range and index count here, so it is needed as well as
    // the declaration.
    if (boundDeclaration == nullptr || boundIndexStream == nullptr) return;
    if (targetsDirty) ApplyRenderTargets();
    d3d9::UINT primitives = 0;
    if (!PrimitiveCountOf(type, boundIndexStream->indexCount, &primitives)) return;
    const std::uint8_t* streams = boundDeclaration->streams;
    for (std::uint32_t i = 0; i < d3d9::kStreamCount && streams[i] != CDX9VertexDeclaration::kNoStream; ++i) {
        const CDX9VertexStream* stream = boundStreams[streams[i]].stream;
        if (stream == nullptr) continue;
        // For 100 instances, per-vertex streams get INDEXEDDATA | 100, which repeats the indexed
        // geometry 100 times, and per-instance streams get INSTANCEDATA | 1, which moves them on
        // by one element per instance.
        d3dDevice->SetStreamSourceFreq(streams[i], stream->frequencyClass == CDX9VertexStream::kPerInstance
                                                       ? d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u
                                                       : d3d9::D3DSTREAMSOURCE_INDEXEDDATA | instanceCount);
    }
    UpdateSoftwareVertexProcessing();
    d3dDevice->DrawIndexedPrimitive(D3DPrimitiveType(type), 0, boundIndexStream->firstVertex,
                                    boundIndexStream->vertexCount, 0, primitives);
    // Puts the same streams back to frequency 1; otherwise the next ordinary indexed draw would
    // still be instanced.
    for (std::uint32_t i = 0; i < d3d9::kStreamCount && streams[i] != CDX9VertexDeclaration::kNoStream; ++i) {
        if (boundStreams[streams[i]].stream != nullptr) d3dDevice->SetStreamSourceFreq(streams[i], 1);
    }
    ++frameStats.drawCalls;
}

// ---- bindings and resets ---------------------------------------------------------------------------------

void CDX9GraphicsDevice::ReleaseBindings() {
    if (boundIndexStream != nullptr) boundIndexStream->Release();
    boundIndexStream = nullptr;
    for (SBoundStream& bound : boundStreams) {
        if (bound.stream != nullptr) bound.stream->Release();
        bound = {};
    }
    // The mask describes the streams released above; left standing, it could switch software
    // processing on for empty slots.
    softwareStreamMask = 0;
    if (boundDeclaration != nullptr) boundDeclaration->Release();
    boundDeclaration = nullptr;
    if (vertexShader != nullptr) vertexShader->Release();
    vertexShader = nullptr;
    if (pixelShader != nullptr) pixelShader->Release();
    pixelShader = nullptr;
}

void CDX9GraphicsDevice::ReleaseDynamicStreamBuffers() {
    deviceLock->Enter();
    // Only the Direct3D buffers go, since a reset fails while default-pool resources exist. The
    // stream objects stay listed with their sizes and usages, from which
    // RecreateDynamicStreamBuffers makes new buffers.
    for (CDX9VertexStream* stream = dynamicVertexStreams; stream != nullptr; stream = stream->next) {
        if (stream->buffer != nullptr) stream->buffer->Release();
        // Until a new buffer is made, the null makes Lock answer null data instead of using a
        // released buffer.
        stream->buffer = nullptr;
    }
    for (CDX9IndexStream* stream = dynamicIndexStreams; stream != nullptr; stream = stream->next) {
        if (stream->buffer != nullptr) stream->buffer->Release();
        stream->buffer = nullptr;
    }
    deviceLock->Leave();
}

bool CDX9GraphicsDevice::RecreateDynamicStreamBuffers() {
    const bool throughHooks = (createParam.optionFlags & 1) != 0;
    bool created = true;
    deviceLock->Enter();
    // The old buffers must have been released before, because creation overwrites the pointers.
    // The first failure ends this loop and keeps the index loop from starting, so later streams
    // stay without a buffer and the answer is false.
    for (CDX9VertexStream* stream = dynamicVertexStreams; created && stream != nullptr;
         stream = stream->next) {
        if (throughHooks) {
            created = hooks.vertexBuffer.Call(&stream->buffer, {d3dDevice, stream->size, stream->usage}) >= 0;
        } else {
            // The upper 16 bits of the usage word go in as Direct3D's vertex format code.
            created = d3dDevice->CreateVertexBuffer(
                          stream->size, kDynamicWriteOnly | SoftwareUsage(stream->usage), stream->usage >> 16,
                          d3d9::D3DPOOL_DEFAULT, &stream->buffer, nullptr) == d3d9::D3D_OK;
        }
    }
    for (CDX9IndexStream* stream = dynamicIndexStreams; created && stream != nullptr; stream = stream->next) {
        // The size in bytes is not stored and is worked out again: 300 indices of 2 bytes need
        // 600.
        const std::uint32_t size = stream->indexCount * stream->indexSize;
        if (throughHooks) {
            // The hook takes an index for the format, not Direct3D's own value: 2 for 32-bit
            // indices, 1 for anything else.
            const std::uint32_t formatIndex = stream->format == d3d9::D3DFMT_INDEX32 ? 2 : 1;
            created =
                hooks.indexBuffer.Call(&stream->buffer, {d3dDevice, size, formatIndex, stream->usage}) >= 0;
        } else {
            created = d3dDevice->CreateIndexBuffer(
                          size, kDynamicWriteOnly | d3d9::D3DUSAGE_POINTS | SoftwareUsage(stream->usage),
                          static_cast<d3d9::D3DFORMAT>(stream->format), d3d9::D3DPOOL_DEFAULT,
                          &stream->buffer, nullptr) == d3d9::D3D_OK;
        }
    }
    deviceLock->Leave();
    return created;
}

}  // namespace zuno
