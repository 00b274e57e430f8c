// The engine's stream-set files (sound/engine/sound_streamset_format.h): the 24-byte head, then one 32-bit
// start position per stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/engine/sound_streamset_format.h"

namespace content {

struct SStreamsetHead {
    std::uint32_t totalSize;
    std::uint32_t headerSize;
    std::uint32_t userWord;
    std::uint32_t streamCount;
};

// The head and the start positions alone, as sets over a caller's memory block or a named file begin.
std::vector<std::uint8_t> WriteStreamsetHead(const SStreamsetHead& head,
                                             std::span<const std::uint32_t> starts);

// A whole set: the head, the start positions, then the streams one after another. The header size covers
// the head and the positions; the total size the whole file, so the set plays from its own copy too.
std::vector<std::uint8_t> WriteStreamset(std::span<const std::vector<std::uint8_t>> streams,
                                         std::uint32_t userWord = 0);

}  // namespace content
