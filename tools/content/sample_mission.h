// The sample battle's mission: the two type switch files (5859, 5860) with every type on, the mission file
// of stage-file number 0 under each of the five language bases (game/event/mission_file_format.h) and the
// sample stage's layout resource (game/battle/stage_layout_format.h), under each top-menu stage; and the
// sample scenario package, whose stage reads the same layout from the package.
#pragma once

#include <cstdint>
#include <string>

#include "tools/content/archive_writer.h"
#include "tools/content/gi_table_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/scenario_package_writer.h"

namespace content {

// The sample battle's stage-file number, that of its first scenario; the second scenario's mission differs
// only in its first message.
inline constexpr std::uint32_t kSampleMissionNumber = 0;
inline constexpr std::uint32_t kSampleSecondScenario = 1;
// The counters the sample's events set, and the battle clock's seconds at which its queued event and its
// victory event trigger.
inline constexpr std::uint16_t kSampleSetupCounter = 2;
inline constexpr std::uint16_t kSampleImmediateCounter = 0;
inline constexpr std::uint16_t kSampleQueuedCounter = 1;
inline constexpr std::uint16_t kSampleQueuedSeconds = 5;
// The queued event also logs message 1 of the mission's message block for kSampleMessageSeconds.
inline constexpr std::uint16_t kSampleQueuedMessage = 1;
inline constexpr std::uint16_t kSampleMessageSeconds = 4;
// Last, it starts objective 0 of the group with message 2, which the HUD's objective panel shows.
inline constexpr std::uint16_t kSampleObjectiveMessage = 2;
inline constexpr std::uint16_t kSampleObjective = 0;
inline constexpr std::uint16_t kSampleVictorySeconds = 10;
// The queued event also turns the second enemy officer to the players' team, which the victory event waits
// for, and gives it a tag and a level; and orders the second player's entry to its own spawn
// cell, which leaves it alone when no second player holds it.
inline constexpr std::uint16_t kSampleTurnedOfficer = 3;
inline constexpr std::uint16_t kSamplePlayersTeam = 0;
inline constexpr std::uint16_t kSampleTaggedOfficer = 3;
inline constexpr std::uint16_t kSampleOfficerTag = 7;
inline constexpr std::uint16_t kSampleOfficerLevel = 3;
inline constexpr std::uint16_t kSampleSecondPlayerEntry = 1;
inline constexpr std::uint16_t kSampleSecondPlayerCell[2] = {6, 8};
// The 500-unit cell the queued event pins on the battle map for the objective.
inline constexpr std::uint16_t kSamplePinnedCell[2] = {60, 60};
// The queued event also gives group 0's keyed slot of objective id kSampleSlotObjective the cell
// kSampleSlotCell and activates it, then opens the sample gate (roster gate kSampleGate) with an alert.
inline constexpr std::uint16_t kSampleSlotObjective = 5;
inline constexpr std::uint16_t kSampleSlotCell[2] = {10, 12};
inline constexpr std::uint16_t kSampleGate = 0;
// Then it guides the first player's officer on the battle map to the corner of the pinned cell (a route that
// stays), and shows the turned officer's arrow to the first player's officer.
inline constexpr std::uint16_t kSampleGuidedOfficer = 0;
inline constexpr std::uint16_t kSampleRouteCell[2] = {kSamplePinnedCell[0], kSamplePinnedCell[1]};
inline constexpr std::uint16_t kSampleLinkedOfficer = kSampleTurnedOfficer;
// The immediate event sends the first enemy officer, which stands in navigation cell (2, 0), to the west
// area, whose anchor lies in cell (0, 0): its layer-0 route crosses the sample gate's link.
inline constexpr std::uint16_t kSampleWalkingOfficer = 2;
inline constexpr std::uint16_t kSampleWestAreaKey = 0;

// The stage whose archived GI tables the sample carries, and the field they force.
inline constexpr std::int32_t kSampleGiStage = 0;
inline constexpr std::uint16_t kSampleForcedField = 1;

// The sample set-up's areas: the keep (its third area record) holds the owned base's navigation cell and is
// owned by team 1; every area has this health and no captain.
inline constexpr std::uint16_t kSampleKeepKey = 2;
inline constexpr std::uint16_t kSampleAreaHealth = 100;
inline constexpr std::uint16_t kSampleNoCaptain = 2000;

// The sample set-up's officers: the two players' officers (raw sides 0 and 1), then two enemy officers of
// team 1 leading two squads each.
inline constexpr std::uint8_t kSampleEnemySide = 3;
inline constexpr std::uint8_t kSampleEnemyKind = 2;
inline constexpr std::uint8_t kSampleEnemySquads = 2;
inline constexpr std::uint16_t kSampleNoHomeArea = 255;

// Sections 0 to 4 with one record for each record of the sample stage layout (four officers, one gate, two
// objects, three areas, one team object: the gate definition beside the owned base), two messages, one speech
// line with its voice, and four events: a set-up event, an immediate event on a constant condition (which
// also sends kSampleWalkingOfficer to the west area), a queued event on the battle clock, each setting its
// counter to 1, and a victory event on the battle clock and the turned officer's team.
SMissionFileContent SampleMission();
// The set-up records alone.
SMissionSetupContent SampleMissionSetup();
// The mission data of each of the sample's kSampleEntryCount additional entries (under every language base of
// the entries' files): one placeholder officer on side 1 and one on side 2, both of category 0, which the
// battle set-up builder fills in game mode 2.
SMissionFileContent SampleEntryMission();
// One GI table forcing kSampleForcedField.
SGiTable SampleGiTable();
// Also the additional entries' mission data and the GI tables of stage kSampleGiStage.
void AddSampleMission(ArchiveContent& archives);

// The sample scenario package, number 0 ("SCENARIO_DLC_000.bin" of the content package folder): a name and a
// description in each language, empty parameter sections, and the sample stage's layout for the stage of
// package id kStageLayoutFirstPackageId, with the sample GI table as that stage's tables.
SScenarioPackage SampleScenarioPackage();
// Writes it under root; false when it cannot be written.
bool AddSampleScenarioPackage(const std::string& root);

}  // namespace content
