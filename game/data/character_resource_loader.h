// Least form: no effect sets or event cameras are loaded (the camera list is empty); the finisher effect data
// is only its duration, which nothing fills yet, and every entry of the finisher set has that length.
// The character resource loader: the characters' effect sets (the finishers' among them) and event cameras.
#pragma once

#include <cstdint>

namespace zuno {
class CMotionData;
class IMemoryAllocator;
}  // namespace zuno

class CCharacterResourceLoader {
public:
    // The duration in seconds of the finisher effect data: the length of the white fade.
    float GetFinisherFadeDuration() const;
    // The default length in seconds of entry `index` of the finishers' effect set; below 0 when the set has
    // no such entry.
    static constexpr std::int32_t kFinisherEffects = 8;
    float GetFinisherEffectLength(std::int32_t index) const;
    // Entry `index` of the camera list (one camera motion per event camera data); null beyond the list.
    const zuno::CMotionData* GetEventCamera(std::uint32_t index) const;

    zuno::IMemoryAllocator* owner = nullptr;
    float finisherFadeDuration = 0.0f;
};

// Creates the loader once on the allocator; the existing one when there is one; null on failure.
CCharacterResourceLoader* CreateCharacterResourceLoader(zuno::IMemoryAllocator* allocator);
void ReleaseCharacterResourceLoader();
CCharacterResourceLoader* GetCharacterResourceLoader();
