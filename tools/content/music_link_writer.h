// The music link file (game/sound/music_link_format.h): the stream-set head with one start position per
// track, then the streams, which several tracks may share.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/music_link_format.h"

namespace content {

struct SMusicLinkContent {
    // Plain streams ("XEVB", Ogg or WAV files) or music programs with their audio, in file order.
    std::vector<std::vector<std::uint8_t>> streams;
    // For each of the kMusicTrackCount tracks, the stream it plays; the game wants them in stream order,
    // so that the start positions never decrease.
    std::vector<std::uint32_t> trackStreams;
};

// The whole file; its total size is the bytes written and its header size the head's. Empty when the
// content names a stream that is not there or has not one stream per track.
std::vector<std::uint8_t> WriteMusicLink(const SMusicLinkContent& content);

}  // namespace content
