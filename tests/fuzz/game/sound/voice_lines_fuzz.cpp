// The battle voice-line files: the input's parts are files 4, 5, 6 and 7, read in place by the game's table
// while lines of a few characters, pair lines, reactions and bank selections are asked of it.
#include <array>
#include <cstdint>
#include <vector>

#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"
#include "game/unit/unit.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/voice_line_writer.h"

namespace {

// 230 line entries make two runs of the 115 situations that Run walks. Only entries 3 and 120 are
// filled, and 120 is place 5 of the second run, the same number Run passes to PlayLineById.
std::vector<fuzz::Bytes> Seeds() {
    std::vector<content::SVoiceLineEntry> lines(2 * 115);
    lines[3].choices[0] = {40, 60, 5};
    lines[3].choices[1] = {60, 40, 200};
    lines[120].fallback = 7;
    lines[120].choices[0] = {100, 100, 9};
    std::vector<content::SVoicePairBlock> blocks(3);
    blocks[1].table1[2] = {{{50, 7}, {50, 8}}};
    blocks[2].table2[1] = {{{100, 3}, {0, 255}}};
    std::vector<content::SVoiceReactionRow> rows(5);
    rows[4][2] = {{{50, 6}, {100, 255}}};
    std::vector<std::array<std::uint8_t, 128>> groups(2);
    groups[1][9] = 3;
    return {fuzz::JoinParts({content::WriteVoiceLineTable(lines), content::WriteVoicePairTables(blocks),
                             content::WriteVoiceReactionTable(rows), content::WriteVoiceCueGroups(groups)})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 4);
    std::array<std::vector<std::uint8_t>, 4> images;
    CVoiceLineTable table;
    for (int i = 0; i < 4; ++i) {
        // Each part gets a buffer of exactly its own size, so a read past one file's end cannot
        // land unnoticed in the next part. An empty part is passed as null with size 0.
        images[i].assign(parts[i].begin(), parts[i].end());
        table.files[i] = images[i].empty() ? nullptr : images[i].data();
        table.fileSizes[i] = static_cast<std::uint32_t>(images[i].size());
    }
    CSeManager& manager = GetSeManager();
    manager.GetRequestPool().Init(nullptr);
    // The manager is shared and outlives this input, so the flag is put back to 0 at the end of
    // Run.
    manager.filterOff = 1;
    for (auto& sets : table.voiceSets) sets[0] = 9;
    table.AddPair(1, 2);
    table.AddPair(1, 74);

    CUnit unit;
    for (const int character : {0, 1, 2, 90}) {
        for (int situation = 0; situation < 115; ++situation) {
            unit.kindFlags = static_cast<std::uint32_t>(situation & 1);
            table.PlayLine(character, situation, situation % 4, &unit);
        }
        table.PlayLineById(character, 5, 0, &unit);
    }
    // Steps of 3 and 7 thin the 80 by 80 pairs to 27 by 12, or 324 calls, while both parities of a
    // and b still come up.
    for (int a = 0; a < 80; a += 3) {
        for (int b = 0; b < 80; b += 7) table.PlayPairLine(a & 1, a, b, b & 1, &unit);
    }
    for (int row = 0; row < 48; ++row) {
        for (int column = 0; column < 17; ++column) table.PickReaction(row, column);
    }
    std::uint8_t selection[128];
    for (int c = 0; c < CVoiceLineTable::kCharacterCount; ++c) {
        // The wanted group is set before the three selectors run. Numbers go up to kCharacterCount
        // - 1, while the seed writes only two groups.
        table.wantedGroups[c] = static_cast<std::uint16_t>(c);
        table.SelectCharacterCues(c, 0, selection);
        table.SelectSideCues(c, 0, selection);
        table.SelectListCues(c, 0, selection);
    }

    // The unit lets go of its request before the pool shuts down, because the unit itself lives
    // until Run returns.
    unit.voice.SetCurrentRequest(nullptr);
    for (int i = 0; i < 4; ++i) table.files[i] = nullptr;
    manager.GetRequestPool().Shutdown();
    manager.filterOff = 0;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(voice_lines, Seeds, Run)
