// Least form: the set holds no bank table, emitters, areas or stream players, so it plays nothing; Start,
// Stop and Update only keep its state.
// A stage's ambient sound set: the emitters, environment areas and stream beds of one stage, started,
// faded and stopped by the sound-effect manager.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {
class IMemoryAllocator;
class CSoundDevice;
class CSoundEffectManager;
}  // namespace zuno
class CAmbientSetData;

class CAmbientSoundZone : public zuno::CCountedResource {
public:
    static constexpr std::uint32_t kStatusStarted = 0x2;

    // Keeps a use of data while it lives.
    CAmbientSoundZone(zuno::IMemoryAllocator* allocator, zuno::CSoundDevice* device,
                      zuno::CSoundEffectManager* effects, CAmbientSetData* data);
    void Destroy() override;

    void Start(std::int32_t fadeMs);
    void Stop(std::int32_t fadeMs);
    // Milliseconds since the last update.
    void Update(std::int32_t elapsedMs);
    std::uint32_t GetStatus() const { return status; }

private:
    ~CAmbientSoundZone() override = default;

    zuno::IMemoryAllocator* allocator;
    zuno::CSoundDevice* device;
    zuno::CSoundEffectManager* effects;
    CAmbientSetData* data;
    std::uint32_t status = 0;
};
