// Mission files and sub-mission files (game/event/mission_file_format.h): the section table, the two text
// blocks, the speech voice table and the event group block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/event/mission_file_format.h"

namespace content {

// A condition or action entry: its type and fifteen parameters.
struct SEventEntryContent {
    std::uint16_t type = 0;
    std::array<std::uint16_t, SEventEntryLayout::kParamCount> params = {};
};

// An event record.
struct SMissionEventContent {
    std::uint32_t parent = 0;
    std::uint32_t blockLength = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::vector<SEventEntryContent> conditions;
    std::vector<SEventEntryContent> actions;
};

// The sections as bytes, in section order; sections past the list are written empty.
using MissionSections = std::vector<std::vector<std::uint8_t>>;

// A text block (sections 5 and 6): the count, one entry per text, then the zero-terminated texts.
std::vector<std::uint8_t> WriteMissionTextBlock(std::span<const std::string> texts);
// The speech voice table (section 8): the count, then one voice id per speech text.
std::vector<std::uint8_t> WriteMissionVoiceTable(std::span<const std::int16_t> voiceIds);
// The event group block (section 10): the count, the record offsets, then the records in order.
std::vector<std::uint8_t> WriteEventGroupBlock(std::span<const SMissionEventContent> events);
// Section 0 with its placement count and no placements.
std::vector<std::uint8_t> WriteMissionSetupSection(std::uint32_t placementCount);

// The file: the first word, then the descriptors of at least the sections the file format names, then the
// sections one after the other, each from a 4-byte boundary.
std::vector<std::uint8_t> WriteMissionFileSections(const MissionSections& sections,
                                                   std::uint32_t firstWord = 0);

// A whole mission or sub-mission file from its parts: section 0 with the placement count, sections 5, 6, 8
// and 10 from the texts, voices and events (section 10 empty when withEvents is false), the others empty.
struct SMissionFileContent {
    std::uint32_t placementCount = 0;
    std::vector<std::string> messages;
    std::vector<std::string> speech;
    std::vector<std::int16_t> voiceIds;
    std::vector<SMissionEventContent> events;
    bool withEvents = true;
};
std::vector<std::uint8_t> WriteMissionFile(const SMissionFileContent& mission);

}  // namespace content
