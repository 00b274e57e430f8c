/*
 * Builds a subtitle text file: a count, a table of fixed-size entries, then the zero-terminated
 * texts in the same order as their entries.
 */
#include "tools/content/subtitle_text_writer.h"

#include <cstddef>

namespace content {

namespace {

void PutWord(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> BuildSubtitleTextFile(const std::vector<std::string>& texts) {
    using Layout = SSubtitleTextLayout;
    std::vector<std::uint8_t> file(Layout::kEntries + Layout::kEntryBytes * texts.size(), 0);
    PutWord(file, 0, static_cast<std::uint32_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The size before the append is the text's offset from the start of the file.
        PutWord(file, Layout::kEntries + Layout::kEntryBytes * i + Layout::kEntryOffset,
                static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), texts[i].begin(), texts[i].end());
        // An empty text still takes this one byte, so its offset differs from the next text's.
        file.push_back(0);
    }
    return file;
}

}  // namespace content
