/*
 * Builds two kinds of string file as byte vectors. Both rest on PutSection, which appends a
 * counted offset table and its strings to the end of the buffer. BuildTextTable puts a table of
 * section offsets in front, while BuildTagNameFile puts a fixed header before a single section.
 */
#include "tools/content/text_table_writer.h"

namespace content {

namespace {

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A count, the entries with offsets from the section's start, then the terminated strings.
void PutSection(std::vector<std::uint8_t>& out, const TextSection& strings) {
    const std::size_t start = out.size();
    const std::size_t entries = start + STextSectionLayout::kEntries;
    // The whole entry table is laid out before the first string, so the buffer's end is where the
    // next string starts.
    out.resize(entries + STextSectionLayout::kEntryBytes * strings.size(), 0);
    SetU32(out, start, static_cast<std::uint32_t>(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Counted from the section's start, unlike the section offsets, which count from the
        // file's start.
        SetU32(out, entries + STextSectionLayout::kEntryBytes * i,
               static_cast<std::uint32_t>(out.size() - start));
        out.insert(out.end(), strings[i].begin(), strings[i].end());
        out.push_back(0);
    }
}

}  // namespace

std::vector<std::uint8_t> BuildTextTable(const std::vector<TextSection>& sections) {
    std::vector<std::uint8_t> out(STextTableLayout::kSectionOffsets + 4 * sections.size(), 0);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        SetU32(out, STextTableLayout::kSectionOffsets + 4 * s, static_cast<std::uint32_t>(out.size()));
        PutSection(out, sections[s]);
    }
    return out;
}

std::vector<std::uint8_t> BuildTagNameFile(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> out(STagNameFileLayout::kBytes, 0);
    SetU32(out, STagNameFileLayout::kVersion, kTagNameFileVersion);
    SetU32(out, STagNameFileLayout::kTable, STagNameFileLayout::kBytes);
    PutSection(out, names);
    return out;
}

}  // namespace content
