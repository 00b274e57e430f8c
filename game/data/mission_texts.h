// Least form: the game database's goal, notice, battle text and speaker tables and the progress record's
// colour slots are not read yet: every text is the empty text (a battle text is missing), no speaker row
// names a character and every colour mask is 0. Each lookup records its call.
// The mission texts and tables that the mission events read from the game data.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMissionTextEntries = 128;
inline constexpr std::uint16_t kNoSpeakerCharacter = 999;

// Player goal text `entry` of the mission text table; the empty text above 127 or for a missing entry.
const char* GetMissionGoalText(std::uint32_t entry);
// Notice text `entry` (0 to 127); the empty text above 127 or for a missing entry.
const char* GetMissionNoticeText(std::uint32_t entry);
// Battle text `entry` of the battle text tables with its display time in seconds; null, with the time left
// as it is, when the table is missing.
const char* GetBattleText(std::uint32_t entry, float* displayTime);
// The character that row `row` of the speaker table names; kNoSpeakerCharacter for none.
std::uint16_t GetSpeakerCharacter(std::uint32_t row);
// The colour bit (1 << value) of colour slot 1 to 8's progress value; 0 for another slot.
std::uint32_t GetPlayerColorMask(std::uint32_t slot);
