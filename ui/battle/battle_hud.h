// Least form: no HUD is made, saved, restored, updated or drawn, no popup is asked for, and no message block
// is loaded.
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
// The words the battle play state and the HUD share.
struct SBattleHudWords {
    // Raised by the HUD's update; the battle state hands it to the draw latch once per frame.
    std::int32_t updateLatch = 0;
    std::int32_t drawLatch = 0;
    // Set while a menu or an event covers the battle.
    std::int32_t paused = 0;
    // Set while the pause menu's battle map is open.
    std::int32_t mapOpen = 0;
};
inline SBattleHudWords BattleHudWords;

// The HUD's frame, with the frame time in seconds (0 while the application holds the step).
void UpdateBattleHud(float seconds);
// The HUD's two draw passes, under and over the frame driver's 2D layer.
void DrawBattleHud();
void DrawBattleHudOverlay();
// A popup (a portrait plate) waits to be shown over the battle.
bool HasBattleHudPopupRequest();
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

// The HUD's part of the mid-battle image at start: its end, or null when it does not fit before limit.
std::uint8_t* WriteHudSnapshot(std::uint8_t* start, std::uint8_t* limit);
// The officer banner: the officer's text, how long it has shown, and whether it shows.
struct SOfficerBanner {
    std::int32_t textId = 0;
    float timer = 0.0f;
    std::int32_t shown = 0;
};
inline SOfficerBanner OfficerBanner;
