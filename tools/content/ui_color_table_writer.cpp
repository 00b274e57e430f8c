/*
 * Flattens colours into bare records with no count or header, and generates a sample palette to
 * feed it.
 */
#include "tools/content/ui_color_table_writer.h"

#include "draw2d/text/ui_color_table_format.h"

namespace content {

std::vector<std::uint8_t> WriteUiColorTable(const std::vector<SUiColor>& colours) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(colours.size() * kUiColorRecordBytes);
    for (const SUiColor& colour : colours) bytes.insert(bytes.end(), colour.begin(), colour.end());
    return bytes;
}

std::vector<SUiColor> SampleUiColors() {
    std::vector<SUiColor> colours;
    for (int i = 0; i < kUiColorCount; ++i) {
        // Even entries light, odd ones dark: text and outline pairs stand apart.
        const std::uint8_t level = (i % 2 == 0) ? 0xF0 : 0x20;
        // The low five bits of the index vary the blue: entry 2 gets 0xF0 ^ 2 = 0xF2, entry 3 gets
        // 0x23. Entries 32 apart are equal.
        colours.push_back({level, level, static_cast<std::uint8_t>(level ^ (i & 0x1F)), 0xFF});
    }
    return colours;
}

}  // namespace content
