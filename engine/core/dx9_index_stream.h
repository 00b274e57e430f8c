// Index buffers as the engine makes them, 16-bit (format index 1) or 32-bit (format index 2); dynamic
// ones (usage kind 1) live in the default pool and are re-created after every reset.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace d3d9 {
class IDirect3DIndexBuffer9;
}

namespace zuno {

// Plain reference count, render thread only; created on any thread.
class CDX9IndexStream : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    void Destroy() override;

    // Locks the whole buffer; *data is null without a buffer, for an unlockable stream or when the lock
    // fails. The caller unlocks the Direct3D buffer.
    void Lock(void** data, std::uint32_t unused);

    std::int32_t GetRefCount() const { return refCount; }
    d3d9::IDirect3DIndexBuffer9* GetBuffer() const { return buffer; }
    std::uint32_t GetD3DFormat() const { return format; }
    std::uint8_t GetIndexSize() const { return indexSize; }
    std::uint32_t GetIndexCount() const { return indexCount; }
    std::uint32_t GetUsage() const { return usage; }
    // The vertex range the indices refer to, filled by whoever builds the geometry.
    std::uint32_t GetFirstVertex() const { return firstVertex; }
    std::uint32_t GetVertexCount() const { return vertexCount; }
    void SetVertexRange(std::uint32_t first, std::uint32_t count) {
        firstVertex = first;
        vertexCount = count;
    }

private:
    friend class CDX9GraphicsDevice;

    CDX9IndexStream() = default;
    ~CDX9IndexStream() override = default;

    std::int32_t refCount = 0;
    CDX9IndexStream* next = nullptr;  // in the device's dynamic-stream list
    d3d9::IDirect3DIndexBuffer9* buffer = nullptr;
    std::uint32_t format = 0;  // Direct3D index format
    std::uint8_t indexSize = 0;
    std::uint16_t lockable = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t usage = 0;
};

}  // namespace zuno
