// The context of one queued voice buffer: what the reader put in it and where the stream stands after it.
#pragma once

#include <cstdint>

struct StreamBufferDesc {
    std::uint8_t state;          // 0 free, 1 queued, 2 playing, 3 finished
    std::uint8_t flags;          // kLoopPassed, kLastBuffer
    std::uint16_t packetCount;   // xWMA: packets in the buffer
    std::uint32_t decodedBytes;  // xWMA: the packet table of the buffer (one entry)
    std::uint32_t frames;        // frames the buffer plays
    std::uint32_t endSample;     // the stream's sample after the buffer

    static constexpr std::uint8_t kFree = 0;
    static constexpr std::uint8_t kQueued = 1;
    static constexpr std::uint8_t kPlaying = 2;
    static constexpr std::uint8_t kFinished = 3;
    static constexpr std::uint8_t kLoopPassed = 0x1;
    static constexpr std::uint8_t kLastBuffer = 0x2;
};
static_assert(sizeof(StreamBufferDesc) == 16);
