// Least form: no HUD is made, restored or drawn, and no message block is loaded.
// The battle HUD.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// Creates the HUD of the battle for a map.
void CreateBattleHud(std::int32_t map);
// The HUD's part of the snapshot, or null.
void RestoreHudFromSnapshot(const std::uint8_t* part);
// Drops the map preview picture and loads texture file 4724 + map in its place; on a failed load the slot
// stays empty.
void LoadMapPreviewTexture(std::int32_t map);
// Drops the map preview picture; nothing when there is none.
void ReleaseMapPreviewTexture();
// The map preview picture, or null.
zuno::CDX9TexContext* GetMapPreviewTexture();
// Destroys the HUD of the battle; nothing when there is none.
void DestroyBattleHud();
// A battle's load step: builds the HUD's three resource sets (the battle portraits, names and icons, members
// 10, 11 and 13) with only what the battle character table flags, then creates the character icons the
// roster requested. 0 when a set's pack cannot be read; the rest still loads.
int LoadHudIconTextures();

// One entry per character: set entries have their message blocks loaded by LoadCharacterMessageBlocks.
inline constexpr int kMessageBlockCharacters = 206;
inline std::uint8_t CharacterMessageBlockTable[kMessageBlockCharacters] = {};
// Both arguments are always 0.
void LoadCharacterMessageBlocks(std::int32_t unused, std::int32_t unused2);
