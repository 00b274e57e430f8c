// The battle character table: one flag byte per character id (the second key of a variant row). The battle
// roster flags the characters it places in the battle, the battle HUD clears them all, and the battle's UI
// resource sets load the pictures of the flagged characters only.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kBattleCharacterTableSize = 255;

inline std::uint8_t BattleCharacterTable[kBattleCharacterTableSize] = {};
