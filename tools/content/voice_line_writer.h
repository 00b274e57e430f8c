// The battle voice-line files (game/sound/voice_line_format.h): the line table, the pair tables, the
// reaction table and the cue groups.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/sound/voice_line_format.h"
#include "tools/content/archive_writer.h"

namespace content {

struct SVoiceLineChoice {
    std::uint8_t playerWeight = 0;
    std::uint8_t otherWeight = 0;
    std::uint8_t cue = SLineTableLayout::kEndCue;
};

struct SVoiceLineEntry {
    std::array<SVoiceLineChoice, SLineTableLayout::kChoices> choices{};
    std::uint8_t fallback = SLineTableLayout::kEndCue;
};

// {weight, cue} of a pair table, or {chance, line} of the reaction table.
struct SVoiceWeightedChoice {
    std::uint8_t weight = 0;
    std::uint8_t value = 255;
};

using SVoicePairEntry = std::array<SVoiceWeightedChoice, SPairTableLayout::kChoices>;

struct SVoicePairBlock {
    std::array<SVoicePairEntry, SPairTableLayout::kEntriesPerTable> table1{};
    std::array<SVoicePairEntry, SPairTableLayout::kEntriesPerTable> table2{};
};

using SVoiceReactionRow = std::array<std::array<SVoiceWeightedChoice, SReactionTableLayout::kChoices>,
                                     SReactionTableLayout::kColumns>;

// Entry i is (character i / 115, situation i % 115); the count written is the number of entries.
std::vector<std::uint8_t> WriteVoiceLineTable(const std::vector<SVoiceLineEntry>& entries);
// One block per character, in character order.
std::vector<std::uint8_t> WriteVoicePairTables(const std::vector<SVoicePairBlock>& blocks);
// The 47 rows; rows not given hold no line.
std::vector<std::uint8_t> WriteVoiceReactionTable(const std::vector<SVoiceReactionRow>& rows);
// One 128-byte group set per character, in character order.
std::vector<std::uint8_t> WriteVoiceCueGroups(const std::vector<std::array<std::uint8_t, 128>>& characters);

// The sample tree's voice-line files: lines, pairs and cue groups for the first three characters, a few
// reactions, and small opaque files 9 and 10.
void AddSampleVoiceLines(ArchiveContent& archives);

}  // namespace content
