// The sample battle's mission: the two type switch files (5859, 5860) with every type on, the mission file
// of stage-file number 0 under each of the five language bases (game/event/mission_file_format.h) and the
// sample stage's layout resource (game/battle/stage_layout_format.h) that its set-up records name.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"
#include "tools/content/mission_file_writer.h"

namespace content {

// The sample battle's stage-file number.
inline constexpr std::uint32_t kSampleMissionNumber = 0;
// The counters the sample's events set, and the battle clock's seconds at which its queued event and its
// victory event trigger.
inline constexpr std::uint16_t kSampleSetupCounter = 2;
inline constexpr std::uint16_t kSampleImmediateCounter = 0;
inline constexpr std::uint16_t kSampleQueuedCounter = 1;
inline constexpr std::uint16_t kSampleQueuedSeconds = 5;
inline constexpr std::uint16_t kSampleVictorySeconds = 10;

// Sections 0 to 4 with one record for each record of the sample stage layout (two officers, one gate, two
// objects, two areas, one team object), two messages, one speech line with its voice, and four events: a
// set-up event, an immediate event on a constant condition, a queued event on the battle clock, each
// setting its counter to 1, and a victory event on the battle clock.
SMissionFileContent SampleMission();
// The set-up records alone.
SMissionSetupContent SampleMissionSetup();
void AddSampleMission(ArchiveContent& archives);

}  // namespace content
