/*
 * Places the streams back to back after the head and gives each track the start of the stream it
 * names, so tracks that share a stream share a position.
 */
#include "tools/content/music_link_writer.h"

#include <cstring>

#include "tools/content/streamset_writer.h"

namespace content {

std::vector<std::uint8_t> WriteMusicLink(const SMusicLinkContent& content) {
    if (content.trackStreams.size() != kMusicTrackCount) return {};
    std::vector<std::uint32_t> streamStarts;
    std::uint32_t total = kMusicLinkHeadBytes;
    for (const std::vector<std::uint8_t>& stream : content.streams) {
        // Positions count from the file's start: streams of 100 and 50 bytes start at the head
        // size and 100 past it.
        streamStarts.push_back(total);
        total += static_cast<std::uint32_t>(stream.size());
    }
    std::vector<std::uint32_t> starts;
    for (const std::uint32_t stream : content.trackStreams) {
        if (stream >= streamStarts.size()) return {};
        starts.push_back(streamStarts[stream]);
    }
    std::vector<std::uint8_t> file =
        WriteStreamsetHead({total, kMusicLinkHeadBytes, 0, kMusicTrackCount}, starts);
    file.resize(total);
    for (std::size_t i = 0; i < content.streams.size(); ++i) {
        const std::vector<std::uint8_t>& stream = content.streams[i];
        // An empty vector's data pointer may be null, which memcpy does not allow even for 0
        // bytes.
        if (!stream.empty()) std::memcpy(file.data() + streamStarts[i], stream.data(), stream.size());
    }
    return file;
}

}  // namespace content
