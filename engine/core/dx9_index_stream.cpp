#include "engine/core/dx9_index_stream.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

std::int32_t CDX9IndexStream::Release() {
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9IndexStream::Destroy() {
    if (IsDynamicStreamUsage(usage)) {
        if (CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice()) {
            device->deviceLock->Enter();
            for (CDX9IndexStream** link = &device->dynamicIndexStreams; *link != nullptr;
                 link = &(*link)->next) {
                if (*link == this) {
                    *link = next;
                    break;
                }
            }
            device->deviceLock->Leave();
        }
    }
    if (buffer != nullptr) buffer->Release();
    this->~CDX9IndexStream();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

void CDX9IndexStream::Lock(void** data, std::uint32_t) {
    *data = nullptr;
    if (buffer == nullptr || lockable == 0) return;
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
    const bool dynamic = IsDynamicStreamUsage(usage);
    const S_DX9_GD_INDEX_BUFFER_DESC desc = {d3dDevice, size, formatIndex, usage};
    const auto fail = [stream]() {
        stream->Destroy();
        return static_cast<CDX9IndexStream*>(nullptr);
    };
    if (hooks.indexBuffer.Call(&stream->buffer, desc) < 0 || stream->buffer == nullptr) return fail();
    if (data != nullptr) {
        void* bytes = nullptr;
        if (stream->buffer->Lock(0, 0, &bytes, dynamic ? d3d9::D3DLOCK_DISCARD : 0) != d3d9::D3D_OK) {
            return fail();
        }
        std::memcpy(bytes, data, size);
        if (stream->buffer->Unlock() != d3d9::D3D_OK) return fail();
    }
    if (dynamic) {
        deviceLock->Enter();
        stream->next = dynamicIndexStreams;
        dynamicIndexStreams = stream;
        deviceLock->Leave();
    }
    return stream;
}

void CDX9GraphicsDevice::SetIndices(CDX9IndexStream* stream) {
    if (stream == boundIndexStream) return;
    FlushIfPending();
    if (boundIndexStream != nullptr) boundIndexStream->Release();
    boundIndexStream = stream;
    if (stream == nullptr) return;
    d3dDevice->SetIndices(stream->buffer);
    stream->AddRef();
}

}  // namespace zuno
