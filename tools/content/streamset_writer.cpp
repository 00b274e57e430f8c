/*
 * Builds stream-set files: a fixed head, a table of start positions, then the stream data.
 * WriteStreamset works out the positions and sizes first, has WriteStreamsetHead produce the front
 * part, and then extends that buffer and copies the streams in. WriteStreamsetHead can also be
 * used alone, with sizes that describe data held elsewhere.
 */
#include "tools/content/streamset_writer.h"

#include <cstring>

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// The head's fields are written as given and not derived from starts, so the caller must keep
// streamCount and headerSize in step with it.
std::vector<std::uint8_t> WriteStreamsetHead(const SStreamsetHead& head,
                                             std::span<const std::uint32_t> starts) {
    std::vector<std::uint8_t> file(zuno::kStreamsetHeadSize + starts.size() * 4);
    std::memcpy(file.data() + zuno::kStreamsetTagOffset, zuno::kStreamsetTag, 4);
    std::memcpy(file.data() + zuno::kStreamsetVersionOffset, zuno::kStreamsetVersion, 4);
    PutU32(file, zuno::kStreamsetTotalSizeOffset, head.totalSize);
    PutU32(file, zuno::kStreamsetHeaderSizeOffset, head.headerSize);
    PutU32(file, zuno::kStreamsetUserWordOffset, head.userWord);
    PutU32(file, zuno::kStreamsetStreamCountOffset, head.streamCount);
    for (std::size_t i = 0; i < starts.size(); ++i)
        PutU32(file, zuno::kStreamsetStartsOffset + i * 4, starts[i]);
    return file;
}

std::vector<std::uint8_t> WriteStreamset(std::span<const std::vector<std::uint8_t>> streams,
                                         std::uint32_t userWord) {
    const auto count = static_cast<std::uint32_t>(streams.size());
    const std::uint32_t headerSize = zuno::kStreamsetHeadSize + count * 4;
    std::vector<std::uint32_t> starts;
    // The running total doubles as the next start position. With a 24-byte head and streams of 100
    // and 50 bytes, the header is 32, the starts are 32 and 132, and the total is 182.
    std::uint32_t total = headerSize;
    for (const std::vector<std::uint8_t>& stream : streams) {
        starts.push_back(total);
        total += static_cast<std::uint32_t>(stream.size());
    }
    std::vector<std::uint8_t> file = WriteStreamsetHead({total, headerSize, userWord, count}, starts);
    file.resize(total);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An empty stream may have a null data pointer, which memcpy must not be given even for
        // zero bytes. Such a stream shares its start with the next one.
        if (!streams[i].empty()) std::memcpy(file.data() + starts[i], streams[i].data(), streams[i].size());
    }
    return file;
}

}  // namespace content
