// The one mutable progress record, core of the save image. For now a stand-in that records its calls and
// keeps only the play-time counter, which the application advances every frame.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Play time stops here: 999 hours, 59 minutes and 59 seconds in sixtieths of a second.
inline constexpr std::uint32_t kPlayTimeLimit = 215999940;

class CProgressRecord {
public:
    // Creates the record on the allocator once; 1 when it exists.
    static int Create(zuno::IMemoryAllocator* allocator);
    // Frees the snapshot buffer when there is one, then the record; the global pointer is cleared.
    void Destroy();

    zuno::IMemoryAllocator* owner = nullptr;
    // Sixtieths of a second, whatever the frame rate.
    std::uint32_t playTime = 0;
};

CProgressRecord* GetProgressRecord();
