// Least form: no message block is loaded.
// The battle messages' per-character blocks: the characters of a battle are flagged before it, and their
// blocks are loaded together.
#pragma once

#include <cstdint>

// One entry per character: set entries have their message blocks loaded by LoadCharacterMessageBlocks.
inline constexpr int kMessageBlockCharacters = 206;
inline std::uint8_t CharacterMessageBlockTable[kMessageBlockCharacters] = {};
// Both arguments are always 0.
void LoadCharacterMessageBlocks(std::int32_t unused, std::int32_t unused2);
