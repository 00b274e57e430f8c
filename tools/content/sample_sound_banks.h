// The sample tree's four common sound-effect banks, each a data file and a header file in archive A:
// short tones as 16-bit and ADPCM cues, and in bank 0 one looping cue.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"

namespace content {

struct SSampleSoundBankFiles {
    std::uint32_t dataFileId;
    std::uint32_t headerFileId;
};

// Banks 0 to 3 in order.
inline constexpr SSampleSoundBankFiles kSampleSoundBankFiles[4] = {
    {2541, 2542}, {2535, 2536}, {2537, 2538}, {2539, 2540}};

// Cues of every sample bank; bank 0 adds the looping cue.
inline constexpr std::uint8_t kSamplePcmCue = 0;
inline constexpr std::uint8_t kSampleAdpcmCue = 1;
inline constexpr std::uint8_t kSampleLoopingCue = 2;

void AddSampleSoundBanks(ArchiveContent& archives);

}  // namespace content
