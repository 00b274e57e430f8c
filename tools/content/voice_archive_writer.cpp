/*
 * Packs voice payloads into one archive blob and builds the index that locates them.
 */
#include "tools/content/voice_archive_writer.h"

#include "game/sound/voice_index_format.h"

namespace content {

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

SVoiceArchiveFiles WriteVoiceArchive(std::span<const std::vector<std::uint8_t>> payloads) {
    SVoiceArchiveFiles files;
    // The first entry holds the count, so payload id sits in entry id + 1.
    files.index.assign((payloads.size() + 1) * SVoiceIndexLayout::kEntryBytes, 0);
    PutWord(files.index, 0, static_cast<std::uint32_t>(payloads.size()));
    for (std::size_t id = 0; id < payloads.size(); ++id) {
        const std::size_t at = (id + 1) * SVoiceIndexLayout::kEntryBytes;
        // Taken before the payload is appended: payloads of 3 and 5 bytes get offsets 0 and 3. An
        // empty one has size 0.
        PutWord(files.index, at, static_cast<std::uint32_t>(files.archive.size()));
        PutWord(files.index, at + 4, static_cast<std::uint32_t>(payloads[id].size()));
        files.archive.insert(files.archive.end(), payloads[id].begin(), payloads[id].end());
    }
    return files;
}

}  // namespace content
