/*
 * Creates, locks, binds and releases reference-counted index buffers. CreateIndexStream fills in
 * the stream's fields and leaves the last step to FinishStream; the stream starts with one
 * reference for the caller. SetIndices adds a reference of its own while the stream is bound, and
 * the last Release leads through Destroy to DestroyStream.
 */
#include "engine/core/dx9_index_stream.h"

#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_stream_local.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

std::int32_t CDX9IndexStream::Release() {
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9IndexStream::Destroy() {
    CDX9GraphicsDevice::DestroyStream(this, &CDX9GraphicsDevice::dynamicIndexStreams);
}

void CDX9IndexStream::Lock(void** data, std::uint32_t) {
    *data = nullptr;
    if (buffer == nullptr || lockable == 0) return;
    // Offset 0 with size 0 locks the whole buffer. The pointer is cleared again on failure, so
    // callers can test it alone.
    if (buffer->Lock(0, 0, data, 0) != d3d9::D3D_OK) *data = nullptr;
}

CDX9IndexStream* CDX9GraphicsDevice::CreateIndexStream(const void* data, std::uint32_t size,
                                                       std::uint32_t formatIndex, std::uint32_t usage,
                                                       std::uint32_t blendMatrices) {
    if (blendMatrices > 4) return nullptr;
    d3d9::D3DFORMAT format;
    std::uint8_t indexSize;
    if (formatIndex == 1) {
        format = d3d9::D3DFMT_INDEX16;
        indexSize = 2;
    } else if (formatIndex == 2) {
        format = d3d9::D3DFMT_INDEX32;
        indexSize = 4;
    } else {
        return nullptr;
    }
    // The software bit is decided here whatever the caller passed: with a device limit of 2,
    // asking for 3 matrices sets it and asking for 2 clears it.
    if (maxBlendMatrices < static_cast<std::int32_t>(blendMatrices)) {
        usage |= kStreamSoftwareProcessing;
    } else {
        usage &= ~kStreamSoftwareProcessing;
    }
    void* memory = allocator->AllocateZeroed(sizeof(CDX9IndexStream), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    CDX9IndexStream* stream = new (memory) CDX9IndexStream();
    stream->refCount = 1;
    stream->indexSize = indexSize;
    stream->lockable = 1;
    stream->indexCount = size / indexSize;
    stream->format = format;
    stream->usage = usage;
    const S_DX9_GD_INDEX_BUFFER_DESC desc = {d3dDevice, size, formatIndex, usage};
    return FinishStream(stream, hooks.indexBuffer, desc, data, size,
                        &CDX9GraphicsDevice::dynamicIndexStreams);
}

void CDX9GraphicsDevice::SetIndices(CDX9IndexStream* stream) {
    if (stream == boundIndexStream) return;
    // The flush comes first, while the old stream is still bound and referenced.
    FlushIfPending();
    if (boundIndexStream != nullptr) boundIndexStream->Release();
    boundIndexStream = stream;
    if (stream == nullptr) return;
    d3dDevice->SetIndices(stream->buffer);
    stream->AddRef();
}

}  // namespace zuno
