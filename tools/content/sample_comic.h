// The sample tree's comic 0: its script (15417), the message table in the five languages (16707 on), its
// pictures and size tables (15469 to 15471, 15625 and 15626), the message window's art (12944, 12945), the
// balloons (12940, 12941), the language files and the speakers' plates. Its voices are written with the
// voice archive (tools/content/sample_sound_banks.cpp) and its sounds are bank 7's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/archive_writer.h"
#include "ui/comic/comic_format.h"

namespace content {

// Messages 0..3 with their voices 701..704; speakers 0 and 1.
inline constexpr std::int32_t kSampleComicMessages = 4;
inline constexpr std::int32_t kSampleComicSpeakers[2] = {0, 1};
inline constexpr float kSampleComicVoiceHertz = 659.0f;

// The script: a sound of bank 7, the background, two panels with lines, an inset, two more lines and the
// music's stop.
std::vector<SComicCommand> SampleComicScript();
std::vector<std::string> SampleComicMessages();
// Comic `comic`'s script and pictures with the sample's pictures, and the files every comic shares: the
// message tables (in the five languages) of `messages`, the window's art, the balloons, the language files
// and the sample speakers' plates.
void AddComicFiles(ArchiveContent& archives, std::int32_t comic, const std::vector<SComicCommand>& script,
                   const std::vector<std::string>& messages);
void AddSampleComic(ArchiveContent& archives);

}  // namespace content
