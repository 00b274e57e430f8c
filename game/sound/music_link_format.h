// The music link file: a stream set (sound/engine/sound_streamset_format.h) of one stream per music track.
// The game keeps only its head, the 24-byte stream-set head and the tracks' start positions; the
// streams themselves are read from the file by name while they play.
#pragma once

#include <cstdint>

#include "sound/engine/sound_streamset_format.h"

inline constexpr const char* kMusicLinkPath = "/FILE_DX9/SOUND/BGM/BGMLink.g1l";
inline constexpr std::uint32_t kMusicTrackCount = 80;
inline constexpr std::uint32_t kMusicLinkHeadBytes = zuno::kStreamsetStartsOffset + kMusicTrackCount * 4;
static_assert(kMusicLinkHeadBytes == 344);
