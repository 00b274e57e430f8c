// Least form: the game database's angle table is not read yet; its eight entries are the compass angles
// (index x 45 degrees) and every other index is beyond the table.
// The game database's angle table: angles in degrees by index (the stage wind reads it).
#pragma once

#include <cstdint>

// The angle of `index` in degrees; 0 (and *degrees untouched) for an index beyond the table.
int GetDatabaseAngle(std::int32_t index, float* degrees);
