// Least form: no HUD is made, restored or drawn, and no texture or message block is loaded.
// The battle HUD.
#pragma once

#include <cstdint>

// Creates the HUD of the battle for a map.
void CreateBattleHud(std::int32_t map);
// The HUD's part of the snapshot, or null.
void RestoreHudFromSnapshot(const std::uint8_t* part);
// Destroys the HUD of the battle; nothing when there is none.
void DestroyBattleHud();
// Loads the HUD's three resource sets, then the HUD icon texture list; 0 on failure.
int LoadHudIconTextures();

// One entry per character: set entries have their message blocks loaded by LoadCharacterMessageBlocks.
inline constexpr int kMessageBlockCharacters = 206;
inline std::uint8_t CharacterMessageBlockTable[kMessageBlockCharacters] = {};
// Both arguments are always 0.
void LoadCharacterMessageBlocks(std::int32_t unused, std::int32_t unused2);
