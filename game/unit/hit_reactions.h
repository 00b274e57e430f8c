// The reaction tables of the hit reactions: which common action a hit plays by its strength and the side
// it came from, and what counts as a strong hit.
#pragma once

#include <cstdint>

// The tables by strength: SPECIAL for special rows, STRONG, MEDIUM and LIGHT for a hit that flinches, DOWN
// and FALL for a ground hit that was resisted.
enum class EReactionTable : std::uint8_t { Special, Strong, Medium, Light, Down, Fall };

// Columns: the side 0 front, 1 and 3 the sides, 2 back, 4 and 5 the front variants; six more for units of
// kind flag 0x1000 (DOWN and FALL: for an odd random draw).
inline constexpr int kReactionColumns = 12;

// The action id of a column of a table; column is clamped to the table.
std::uint16_t GetReactionTableId(EReactionTable table, int column);

// The side a hit comes from: 0 front, 3 right, 1 left, 2 back, from the wrapped angle between the
// direction toward the attacker and the facing (both horizontal, 0 along +z, positive toward +x).
int GetReactionSector(float towardX, float towardZ, float facingX, float facingZ);

// The column of a sector after the row's variant v: 1 and 2 turn it, 3 and 4 turn a front hit into columns
// 4 and 5.
int ApplyReactionVariant(int sector, int variant);

// A hit that knocks far or launches high: with no ground launch, a knock-back speed of 40 or more; else 30
// or more, or a ground launch speed of at least 16 either way.
bool IsStrongHit(const std::uint8_t* row);
