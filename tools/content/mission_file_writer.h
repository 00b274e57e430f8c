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

// Action type 16: text `message` of the group's message block in the battle log for displayTime seconds,
// without officers, party values or areas.
SEventEntryContent PostMessageAction(std::uint16_t message, std::uint16_t displayTime);
// Action type 65: objective `objective` of the group takes the operation (1 started, 2 achieved, 3 failed,
// 4 removed); a started one logs text `message` of the group's message block and shows it on the HUD's
// objective panel. No officers, party values, areas or map marks.
SEventEntryContent ControlObjectiveAction(std::uint16_t message, std::uint16_t objective,
                                          std::uint16_t operation);
// Action type 3: officer `officer` changes to team `team`.
SEventEntryContent SetOfficerTeamAction(std::uint16_t officer, std::uint16_t team);
// Condition type 13: met while officer `officer` is in team `team`.
SEventEntryContent OfficerTeamCondition(std::uint16_t officer, std::uint16_t team);
// Action type 143: officer `officer`'s tag A := tag.
SEventEntryContent SetOfficerTagAAction(std::uint16_t officer, std::uint16_t tag);
// Action type 181: officer `officer`'s level := level, held there against the morale gauge.
SEventEntryContent SetOfficerLevelAction(std::uint16_t officer, std::uint16_t level);
// Action type 22: officer `officer` ordered at once to cell (cellX, cellZ) facing heading code `heading`.
SEventEntryContent MoveOfficerToCellAction(std::uint16_t officer, std::uint16_t cellX, std::uint16_t cellZ,
                                           std::uint16_t heading);
// Action type 81: officer `officer` routed to the area of key `area`.
SEventEntryContent SendOfficerToAreaAction(std::uint16_t officer, std::uint16_t area);
// Action type 89: the 500-unit cell (cellX, cellZ) joins objective `objective`'s cells and is pinned on the
// battle map.
SEventEntryContent LinkCellToObjectiveAction(std::uint16_t cellX, std::uint16_t cellZ, std::uint16_t objective);
// Action type 191: the 500-unit cell (cellX, cellZ) joins the cells of the group's keyed slot of objective id
// `id`.
SEventEntryContent LinkCellToObjectiveSlotAction(std::uint16_t cellX, std::uint16_t cellZ, std::uint16_t id);
// Action type 192: the keyed slot of objective id `id` turns done (done != 0) or active, telling the players.
SEventEntryContent SetObjectiveSlotStateAction(std::uint16_t id, std::uint16_t done);
// Action type 108: gate `gate` of the roster opens (open 0) or closes (1), left unlocked, and with alert 1 its
// cell blinks on the battle map and is marked for the next log line.
SEventEntryContent SetGateStateWithMarkAction(std::uint16_t gate, std::uint16_t open, std::uint16_t alert);

// Action type 105, guide on: officer `officer`'s route to the corner of the 500-unit cell (cellX, cellZ) on the
// battle map; the officer is flagged as guided, so the route stays.
SEventEntryContent GuideOfficerToCellAction(std::uint16_t officer, std::uint16_t cellX, std::uint16_t cellZ);
// Action type 105, guide on: an arrow on the battle map from officer `officer` to officer `target`, following
// both.
SEventEntryContent GuideOfficerToOfficerAction(std::uint16_t officer, std::uint16_t target);
// The sections as bytes, in section order; sections past the list are written empty.
using MissionSections = std::vector<std::vector<std::uint8_t>>;

// A text block (sections 5 and 6): the count, one entry per text, then the zero-terminated texts.
std::vector<std::uint8_t> WriteMissionTextBlock(std::span<const std::string> texts);
// The speech voice table (section 8): the count, then one voice id per speech text.
std::vector<std::uint8_t> WriteMissionVoiceTable(std::span<const std::int16_t> voiceIds);
// The event group block (section 10): the count, the record offsets, then the records in order.
std::vector<std::uint8_t> WriteEventGroupBlock(std::span<const SMissionEventContent> events);
// The records of sections 0 to 4, each naming its stage layout record by key and sub-key.
struct SMissionOfficerContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t character = 0;
    std::uint8_t byte6 = 0;
    std::uint16_t side = 0;
    std::array<std::uint8_t, SMissionOfficerRecord::kByteCount> bytes = {};
    std::array<std::uint16_t, SMissionOfficerRecord::kIdCount> ids = {};
    std::uint16_t value52 = 0;
    std::uint16_t value54 = 0;
};
struct SMissionGateContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint8_t state = 0;
    std::uint8_t present = 0;
};
struct SMissionObjectContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint8_t kind = 0;
    std::uint8_t parameter = 0;
};
struct SMissionAreaContent {
    struct STriple {
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        std::uint8_t c = 0;
    };
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::array<std::uint16_t, 3> values4 = {};
    std::uint8_t ownerSide = 0;
    std::array<std::uint16_t, 2> values12 = {};
    std::array<std::uint8_t, 3> bytes18 = {};
    std::array<std::uint8_t, kMissionKindValues> kinds = {};
    std::array<STriple, SMissionAreaRecord::kTripleCount> triples = {};
};
struct SMissionTeamObjectContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t side = 0;
    std::array<std::uint8_t, kMissionKindValues> kinds = {};
};
struct SMissionSetupContent {
    std::vector<SMissionOfficerContent> officers;
    std::vector<SMissionGateContent> gates;
    std::vector<SMissionObjectContent> objects;
    std::vector<SMissionAreaContent> areas;
    std::vector<SMissionTeamObjectContent> teamObjects;
};
// Sections 0 to 4 in section order: each its count, then its 64-byte records.
MissionSections WriteMissionSetupSections(const SMissionSetupContent& setup);

// The file: the first word, then the descriptors of at least the sections the file format names, then the
// sections one after the other, each from a 4-byte boundary.
std::vector<std::uint8_t> WriteMissionFileSections(const MissionSections& sections,
                                                   std::uint32_t firstWord = 0);

// A whole mission or sub-mission file from its parts: sections 0 to 4 from the set-up records, sections 5,
// 6, 8 and 10 from the texts, voices and events (section 10 empty when withEvents is false), the others
// empty.
struct SMissionFileContent {
    SMissionSetupContent setup;
    std::vector<std::string> messages;
    std::vector<std::string> speech;
    std::vector<std::int16_t> voiceIds;
    std::vector<SMissionEventContent> events;
    bool withEvents = true;
};
std::vector<std::uint8_t> WriteMissionFile(const SMissionFileContent& mission);

}  // namespace content
