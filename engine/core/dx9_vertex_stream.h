// Vertex buffers as the engine makes them: static ones in the managed pool, dynamic ones (usage kind 1)
// in the default pool, written with discard and re-created after every reset.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace d3d9 {
class IDirect3DVertexBuffer9;
}

namespace zuno {

// Usage words of streams: bits 0-6 kind, bit 7 software vertex processing (set by the device), bits 8-15
// blend matrices (vertex streams), bits 16-31 the FVF code given to buffer creation.
inline constexpr std::uint32_t kStreamKindMask = 0x7F;
inline constexpr std::uint32_t kStreamKindDynamic = 1;
inline constexpr std::uint32_t kStreamSoftwareProcessing = 0x80;

inline bool IsDynamicStreamUsage(std::uint32_t usage) {
    return (usage & kStreamKindMask) == kStreamKindDynamic;
}

// Plain reference count, render thread only; created on any thread.
class CDX9VertexStream : public CResource {
public:
    // Frequency classes for instanced draws.
    static constexpr std::uint8_t kPerInstance = 0;
    static constexpr std::uint8_t kPerVertex = 1;

    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    void Destroy() override;

    // Locks the whole buffer: mode 0 read-only, modes 1 and 2 for writing. *data is null without a buffer
    // or when the lock fails. The caller unlocks the Direct3D buffer.
    void Lock(void** data, std::uint32_t mode);

    std::int32_t GetRefCount() const { return refCount; }
    d3d9::IDirect3DVertexBuffer9* GetBuffer() const { return buffer; }
    std::uint32_t GetSize() const { return size; }
    std::uint32_t GetUsage() const { return usage; }
    // The stride it was last bound with.
    std::uint16_t GetStride() const { return stride; }
    std::uint8_t GetFrequencyClass() const { return frequencyClass; }
    void SetFrequencyClass(std::uint8_t value) { frequencyClass = value; }

private:
    friend class CDX9GraphicsDevice;

    CDX9VertexStream() = default;
    ~CDX9VertexStream() override = default;

    std::int32_t refCount = 0;
    CDX9VertexStream* next = nullptr;  // in the device's dynamic-stream list
    d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
    std::uint16_t stride = 0;
    std::uint8_t frequencyClass = kPerVertex;
    std::uint32_t size = 0;
    std::uint32_t usage = 0;
};

}  // namespace zuno
