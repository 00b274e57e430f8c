// The voice archive (file 12912) and its index (file 12913), game/sound/voice_index_format.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

struct SVoiceArchiveFiles {
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> archive;
};

// Voice id i is payloads[i], stored back to back in the archive in order.
SVoiceArchiveFiles WriteVoiceArchive(std::span<const std::vector<std::uint8_t>> payloads);

}  // namespace content
