#include "tools/content/sound_bank_file_writer.h"

#include <cstring>

namespace content {

std::vector<std::uint8_t> WriteSoundBankFile(const char (&tag)[4], std::span<const std::uint8_t> payload) {
    const auto total = static_cast<std::uint32_t>(zuno::kSoundBankHeadSize + payload.size());
    // Sized once for head and payload, so the optimised build has no bounds warning about a growing copy.
    std::vector<std::uint8_t> file(zuno::kSoundBankHeadSize + payload.size());
    std::memcpy(file.data() + zuno::kSoundBankTagOffset, tag, 4);
    std::memcpy(file.data() + zuno::kSoundBankVersionOffset, zuno::kSoundBankVersion, 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        file[zuno::kSoundBankTotalSizeOffset + i] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    if (!payload.empty()) std::memcpy(file.data() + zuno::kSoundBankHeadSize, payload.data(), payload.size());
    return file;
}

}  // namespace content
