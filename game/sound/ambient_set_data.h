// Least form: CreateAmbientSoundZone makes an empty set (no stream players) whatever the payload holds.
// The two steps that make a stage's ambient sound set from its file: the checked payload kept in a counted
// resource, and the set built over it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {
class IInputStream;
class IMemoryAllocator;
class CSoundDevice;
class CSoundEffectManager;
}  // namespace zuno
class CAmbientSoundZone;

class CAmbientSetData : public zuno::CCountedResource {
public:
    void Destroy() override;

    const std::uint8_t* GetPayload() const { return payload; }
    std::uint32_t GetPayloadSize() const { return payloadSize; }

private:
    friend CAmbientSetData* LoadAmbientSetData(zuno::IInputStream* stream, zuno::IMemoryAllocator* allocator);
    CAmbientSetData(zuno::IMemoryAllocator* allocator, std::uint8_t* payload, std::uint32_t payloadSize)
        : allocator(allocator), payload(payload), payloadSize(payloadSize) {}
    ~CAmbientSetData() override = default;

    zuno::IMemoryAllocator* allocator;
    std::uint8_t* payload;  // in the object's own allocation, 64-byte aligned
    std::uint32_t payloadSize;
};

// The file's payload with one use; null for a short read, a head that is not "_OLS" "0000", or a payload
// that is empty, not "SLOD" version 4, claims more than was read or lacks its zero word. A null allocator
// takes the engine's.
CAmbientSetData* LoadAmbientSetData(zuno::IInputStream* stream, zuno::IMemoryAllocator* allocator);
// The set over data with one use (holding one more on data); null without a device or an effect manager,
// or when the allocation fails. A null allocator takes the engine's.
CAmbientSoundZone* CreateAmbientSoundZone(zuno::CSoundDevice* device, zuno::CSoundEffectManager* effects,
                                          CAmbientSetData* data, zuno::IMemoryAllocator* allocator);
