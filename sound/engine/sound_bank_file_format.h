// The two files of a sound-effect bank: a 12-byte head, then the payload the library reads as it stands.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kSoundBankHeadSize = 12;
inline constexpr char kSoundBankHeaderTag[4] = {'_', 'H', 'B', 'W'};
inline constexpr char kSoundBankDataTag[4] = {'_', 'D', 'B', 'W'};
inline constexpr char kSoundBankVersion[4] = {'0', '0', '0', '0'};

// Offsets within the head; the total size counts the head itself.
inline constexpr std::uint32_t kSoundBankTagOffset = 0;
inline constexpr std::uint32_t kSoundBankVersionOffset = 4;
inline constexpr std::uint32_t kSoundBankTotalSizeOffset = 8;

}  // namespace zuno
