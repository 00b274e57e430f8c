// What vertex and index streams share: creating a stream's buffer and tearing a stream down; dynamic
// streams sit in a device list so that a reset can re-create them.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

// Creates the buffer through the hook, copies the first data in and returns the stream, or
// destroys the stream and returns null on any failure. The caller must not use the stream after a
// null result. When data is given, the buffer must hold at least size bytes.
template <class TStream, class THook, class TDesc>
TStream* CDX9GraphicsDevice::FinishStream(TStream* stream, const THook& hook, const TDesc& desc,
                                          const void* data, std::uint32_t size,
                                          TStream* CDX9GraphicsDevice::*dynamicList) {
    const bool dynamic = IsDynamicStreamUsage(stream->usage);
    const auto fail = [stream]() {
        stream->Destroy();
        return static_cast<TStream*>(nullptr);
    };
    if (hook.Call(&stream->buffer, desc) < 0 || stream->buffer == nullptr) return fail();
    if (data != nullptr) {
        void* bytes = nullptr;
        // Offset and size 0 lock the whole buffer. Direct3D allows the discard flag only on
        // dynamic buffers, so others are locked with no flags.
        if (stream->buffer->Lock(0, 0, &bytes, dynamic ? d3d9::D3DLOCK_DISCARD : 0) != d3d9::D3D_OK) {
            return fail();
        }
        std::memcpy(bytes, data, size);
        if (stream->buffer->Unlock() != d3d9::D3D_OK) return fail();
    }
    // Linked last, so a stream whose buffer or data failed does not enter the list.
    if (dynamic) {
        deviceLock->Enter();
        stream->next = this->*dynamicList;
        this->*dynamicList = stream;
        deviceLock->Leave();
    }
    return stream;
}

// Unlinks a dynamic stream before its memory goes.
template <class TStream>
void CDX9GraphicsDevice::DestroyStream(TStream* stream, TStream* CDX9GraphicsDevice::*dynamicList) {
    if (IsDynamicStreamUsage(stream->usage)) {
        if (CDX9GraphicsDevice* device = GetDevice()) {
            device->deviceLock->Enter();
            // Walks the links themselves, so removing the head needs no special case.
            for (TStream** link = &(device->*dynamicList); *link != nullptr; link = &(*link)->next) {
                if (*link == stream) {
                    *link = stream->next;
                    break;
                }
            }
            device->deviceLock->Leave();
        }
    }
    if (stream->buffer != nullptr) stream->buffer->Release();
    stream->~TStream();
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(stream);
}

}  // namespace zuno
