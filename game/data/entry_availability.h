// Least form: the progress record's extra-character byte is not read yet: the extra character is never a
// set-up candidate.
// Whether the extra character may stand in a battle, as the battle set-up asks it.
#pragma once

// 1 when the progress record's extra-character byte lets the extra character (36) stand in a battle.
int IsExtraCharacterAllowed();
