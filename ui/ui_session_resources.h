// Least form: the battle picture, shared 2D batch set and scene preparation are not built;
// they and the two-view record record their calls.
// What the game's start and a session's load steps ask of the UI beyond its start-up: the start record, the
// language-dependent battle picture, the shared 2D batch set, the record of the two player views and the
// preparation for an event scene.
#pragma once

#include <cstdint>

#include "game/seams/seam_log.h"

// A new run: the UI's start record, the 43 per-state masks of the group resource sets (172 bytes), back to
// its start values: every group set for states 9, 16, 23, 24, 31 and 35, the menu background for 32.
void ResetUiStartRecord();

// The two textures of the language-dependent battle picture, and its loaded flag.
void ReleaseBattlePicture();
// The language-dependent battle picture (loaded with its pulse started at phase 0); 0 on failure.
int LoadBattlePicture();
// The UI's shared 2D batch set, at shutdown.
void ReleaseShared2DBatchSet();
// The record of the two player views that a session's screens draw with (pool 3).
struct CUiTwoViewRecord {
    void* views[2];
};
// Creates the record once; null on failure.
CUiTwoViewRecord* CreateUiTwoViewRecord();
// Frees it; nothing when none.
void FreeUiTwoViewRecord();
// Prepares the UI for an event scene; 0 on failure.
int PrepareUiScene();
