// The one mutable progress record, core of the save image. For now a stand-in that records its calls and
// keeps only the options block and the play-time counter, which the application advances every frame.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Play time stops here: 999 hours, 59 minutes and 59 seconds in sixtieths of a second.
inline constexpr std::uint32_t kPlayTimeLimit = 215999940;

// The options block. Player k's entry sits at kOptionsPlayerEntry + 32 k: byte 0 its vibration switch, bytes
// 4..25 the function-to-button table (the configurable button of each of the 22 game functions). Its key
// table sits at kOptionsKeyTable + 32 k: the scan code of each configurable button.
inline constexpr std::uint32_t kOptionsBlockSize = 192;
inline constexpr std::uint32_t kOptionsPlayerEntry = 32;
inline constexpr std::uint32_t kOptionsFunctionTable = 4;
inline constexpr std::uint32_t kOptionsKeyTable = 96;
inline constexpr std::uint32_t kOptionsPlayerStride = 32;

class CProgressRecord {
public:
    // Creates the record on the allocator once; 1 when it exists.
    static int Create(zuno::IMemoryAllocator* allocator);
    // Frees the snapshot buffer when there is one, then the record; the global pointer is cleared.
    void Destroy();

    zuno::IMemoryAllocator* owner = nullptr;
    std::uint8_t options[kOptionsBlockSize] = {};
    // Sixtieths of a second, whatever the frame rate.
    std::uint32_t playTime = 0;
};

CProgressRecord* GetProgressRecord();
