// The game-system manager's files in the sample tree: the override table, the motion masks, an empty
// content index, the stage table of stage file 0 and the stage camera table, one record each; and the
// character shaders' five tables.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"

namespace content {

// Effect table 0's row of the gauges' full-bar flash; the table runs to it.
inline constexpr std::uint32_t kSampleGaugeFlashRow = 168;
// Effect table 0's row of a unit's status effect: the fountain.
inline constexpr std::uint32_t kSampleStatusEffectRow = 11;
// The effect row of the props' first glow.
inline constexpr std::uint32_t kSamplePropGlowRow = 9;

void AddSampleSystemTables(ArchiveContent& archives);

}  // namespace content
