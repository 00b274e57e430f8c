// Least form: the game database does not map officer character ids to character rows yet; every id is
// outside the character table, so callers keep the side they have.
// The side a character belongs to by the game database: an officer's character id mapped to its character
// row and that row's side byte.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kCharacterTableRows = 206;

// The character row of an officer character id; kCharacterTableRows or more when it has none.
std::uint32_t GetCharacterIndex(std::uint32_t characterId);
// The side byte of a character row below kCharacterTableRows.
std::uint8_t GetCharacterSide(std::uint32_t characterIndex);
