// Least form: the battle section's availability words and the extra-character byte are not read yet: every
// character answers available and the extra character is never a set-up candidate.
// Which characters the player has made available, as the battle set-up asks it.
#pragma once

#include <cstdint>

// 1 when the character is available to the battle set-up.
int IsEntryAvailable(std::uint32_t character);
// 1 when the progress record's extra-character byte lets the extra character (36) stand in a battle.
int IsExtraCharacterAllowed();
