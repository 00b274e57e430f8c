// Writes battle message files (ui/battle/battle_message_format.h), and the sample tree's five language files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

struct SBattleMessageFile {
    std::vector<std::string> logTexts;
    // One character message block per block number, each its speech lines (an empty text: no line).
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::vector<std::uint8_t>> lineStyles;
    std::vector<std::vector<std::uint16_t>> lineVoices;
    std::vector<std::uint8_t> logSeconds;
    std::vector<std::vector<std::uint8_t>> linePartners;
    std::vector<std::vector<std::uint8_t>> lineRestricted;
    std::vector<std::vector<std::uint8_t>> lineChances;
    std::vector<std::uint8_t> kindWeights;
    // 74 x 74 signed bytes, or fewer for a file that carries a short matrix.
    std::vector<std::int8_t> relations;
    // Written as the section count.
    std::uint32_t sectionCount = 10;
};

std::vector<std::uint8_t> WriteBattleMessageFile(const SBattleMessageFile& file);

// The sample's file: log texts 0..212 (markers and tags on the first 49), display seconds for each, weights
// of the 18 kinds, and a block of 155 lines for each entry row below blockCount, with voices, styles and a
// full relation matrix.
SBattleMessageFile BuildSampleBattleMessages(std::uint32_t blockCount);
void AddSampleBattleMessages(ArchiveContent& archives);

}  // namespace content
