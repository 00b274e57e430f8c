// The sample tree's music: the loose music link file, whose 80 tracks share a few short streams (a plain
// Ogg Vorbis stream, a section graph, a music list and a plain WAV stream), and the music table rows that
// describe the tracks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/param_file_writer.h"

namespace content {

// Tracks below kSampleGraphTrack play the Ogg stream, tracks above kSampleListTrack the WAV stream.
inline constexpr std::uint32_t kSampleGraphTrack = 10;
inline constexpr std::uint32_t kSampleListTrack = 11;
// The graph's sections: 0 leads into 1, which loops until section 2 is asked for; 2 loops. Sections 0, 1 and
// 2 sound at 220, 330 and 440 Hz.
inline constexpr std::uint32_t kSampleGraphSections = 3;
// The list's entries, ids 0 and 1: each loops, and 0 moves to 1 inside a window.
inline constexpr std::uint32_t kSampleListSections = 2;
// Tracks 0 to 4 are in category 0 and track 5 alone in category 1; tracks 0 to 9 are in the random pool.
inline constexpr std::uint32_t kSampleSharedCategory = 0;
inline constexpr std::uint32_t kSampleSingleCategory = 1;
inline constexpr std::uint32_t kSamplePoolTracks = 10;

// The whole link file; empty when a stream cannot be encoded.
std::vector<std::uint8_t> BuildSampleMusicLink();
// The music table's values in parameter file 12853.
std::vector<SParamValue> SampleMusicRows();
// Writes the link file under root; false when it cannot be built or written.
bool AddSampleMusic(const std::string& root);

}  // namespace content
