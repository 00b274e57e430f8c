// The battle messages' per-character blocks: the load step flags the entry rows of a battle's officers,
// then their blocks are copied out of the battle message file together.
#pragma once

#include <cstdint>

// The message request flags, one per entry row of the parameter database.
inline constexpr int kMessageBlockCharacters = 206;
inline std::uint8_t CharacterMessageBlockTable[kMessageBlockCharacters] = {};
// Copies the blocks of every entry row (all set) or of the flagged ones from the file image, or from the
// current language's file when image is null. 0 only when that file cannot be loaded; 1 otherwise (a block
// table that cannot be made leaves every block absent).
int LoadCharacterMessageBlocks(const std::uint8_t* image, std::uint32_t size, int all);
