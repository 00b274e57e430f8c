// The sample tree's sound-effect banks, each a data file and a header file: the four common banks (short
// tones as 16-bit and ADPCM cues, and in bank 0 one looping cue), the sample stage's two banks and bank
// 7's two fixed sets; and the files that go with them: the restricted-mode table, the sample stage's
// ambient sound file and the voice archive with its index.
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

// The stage the sample tree has banks and an ambient file for, its files, and bank 7's fixed sets.
inline constexpr std::uint32_t kSampleSoundStage = 0;
inline constexpr SSampleSoundBankFiles kSampleStageBankFiles[2] = {
    {3378 + 2 * kSampleSoundStage, 3379 + 2 * kSampleSoundStage},
    {3442 + 2 * kSampleSoundStage, 3443 + 2 * kSampleSoundStage}};
inline constexpr SSampleSoundBankFiles kSampleFixedBank7Files[2] = {{17398, 17399}, {17400, 17401}};
// Event scene 0's bank-7 set: data 17211, header 17210.
inline constexpr SSampleSoundBankFiles kSampleEventSceneBankFiles = {17211, 17210};
inline constexpr float kSampleEventSceneBankHertz = 330.0f;
inline constexpr std::uint32_t kSampleRestrictedTableFile = 2534;
inline constexpr std::uint32_t kSampleAmbientFile = 3506 + kSampleSoundStage;
// Voices 0 .. kSampleVoiceCount - 1 of the voice archive: short mono Ogg Vorbis tones.
inline constexpr std::int32_t kSampleVoiceCount = 3;
// The bank-0 sounds that restricted mode lets play.
inline constexpr std::uint8_t kSampleRestrictedAllowed[2] = {0, 1};

// Cues of every sample bank; bank 0 repeats the two up to the looping cue, its last id.
inline constexpr std::uint8_t kSamplePcmCue = 0;
inline constexpr std::uint8_t kSampleAdpcmCue = 1;
inline constexpr std::uint8_t kSampleLoopingCue = 127;
// Bank 0's battle-result sounds, each a tone of its own so that a mix tells them apart: the grade page's
// stamp and the level-up.
inline constexpr std::uint8_t kSampleStampCue = 85;
inline constexpr float kSampleStampHertz = 1175.0f;
inline constexpr std::uint8_t kSampleLevelUpCue = 44;
inline constexpr float kSampleLevelUpHertz = 880.0f;

void AddSampleSoundBanks(ArchiveContent& archives);

// The menus' voices 3207 + 7i (i = 0 .. 36): the voice archive written again with them, all one tone, after
// the sample voices.
inline constexpr std::int32_t kSampleMenuVoiceFirst = 3207;
inline constexpr std::int32_t kSampleMenuVoiceStep = 7;
inline constexpr std::int32_t kSampleMenuVoiceCount = 37;
// With them the main menu's first guide's line for the first entry.
inline constexpr std::int32_t kSampleGuideVoice = 3462;
static_assert(kSampleGuideVoice > kSampleMenuVoiceFirst + kSampleMenuVoiceStep * (kSampleMenuVoiceCount - 1));
// And the result pages' lines of the sample characters' key 37 (the new game's character): its level-up
// voice 3203 and the grade lines 3204 to 3206, one tone for the level-up and one for the grades.
inline constexpr std::int32_t kSampleLevelUpVoice = 3203;
inline constexpr float kSampleLevelUpVoiceHertz = 698.0f;
inline constexpr std::int32_t kSampleGradeVoiceFirst = 3204;
inline constexpr std::int32_t kSampleGradeVoiceCount = 3;
inline constexpr float kSampleGradeVoiceHertz = 784.0f;
// And the volume screen's sample voice, the archive's last.
inline constexpr std::int32_t kSampleVolumeVoice = 3598;
inline constexpr float kSampleVolumeVoiceHertz = 659.0f;
static_assert(kSampleVolumeVoice > kSampleGuideVoice);
void AddSampleMenuVoices(ArchiveContent& archives);

}  // namespace content
