// The engine's sound-bank files (sound/engine/sound_bank_file_format.h): a cue-bank payload behind the
// 12-byte head.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/engine/sound_bank_file_format.h"

namespace content {

// The file for tag kSoundBankHeaderTag or kSoundBankDataTag; the total size is the head plus the payload.
std::vector<std::uint8_t> WriteSoundBankFile(const char (&tag)[4], std::span<const std::uint8_t> payload);

}  // namespace content
