// Least form: no effect sets or event cameras are loaded; the finisher effect data is only its duration,
// which nothing fills yet.
// The character resource loader: the characters' effect sets (the finishers' among them) and event cameras.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CCharacterResourceLoader {
public:
    // The duration in seconds of the finisher effect data: the length of the white fade.
    float GetFinisherFadeDuration() const;

    zuno::IMemoryAllocator* owner = nullptr;
    float finisherFadeDuration = 0.0f;
};

// Creates the loader once on the allocator; the existing one when there is one; null on failure.
CCharacterResourceLoader* CreateCharacterResourceLoader(zuno::IMemoryAllocator* allocator);
void ReleaseCharacterResourceLoader();
CCharacterResourceLoader* GetCharacterResourceLoader();
