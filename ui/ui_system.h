// Least form: the UI loads, updates and draws nothing; its start makes only the text scratch buffers, and
// the two-view record is a bare object.
// The UI system's frame calls and process-wide state.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Clears the UI's start record (and with it the per-state resource mask table) for a new run.
void ResetUiStartRecord();

// Loads the UI's shared files and makes its textures and resource sets; 0 on failure.
int InitializeUiSystem();
// Step in nominal frames; may set the effect manager's screen-layer request.
void UpdateUiSystem(float step);
// Inside the render step's third 2D pass.
void DrawUiOverlay();
// Nothing when the UI system was not initialised.
void ShutdownUiSystem();

// The background loading of the UI resource sets, advanced every frame; step in nominal frames.
void UpdateUiResourceSets(float step);
// In the render step's first 2D pass.
void DrawUiResourceSets();
// Releases the resource sets of the mask's bits; kAllUiResourceSets releases every set.
inline constexpr std::int32_t kAllUiResourceSets = -1;
void ReleaseUiResourceSets(std::int32_t mask);

// The UI's shared layout, set up on the allocator at the end of the game-system start; 0 on failure.
int SetUpSharedLayout(zuno::IMemoryAllocator* allocator);
// The loading screen's picture texture; nothing when none is loaded.
void ReleaseLoadingPicture();
// The two textures of the language-dependent battle picture, and its loaded flag.
void ReleaseBattlePicture();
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
// Clears the busy word and the two counters of the UI's shared texture list when it is idle.
void ClearUiTextureListWhenIdle();
// The language-dependent battle picture (loaded with its pulse started at phase 0); 0 on failure.
int LoadBattlePicture();
// Loads element set `set` into the UI's shared 2D set; 0 on failure.
int LoadUiElementSet(std::int32_t set);
// Prepares the UI for an event scene; 0 on failure.
int PrepareUiScene();

// Executes and frees the pending 2D commands.
void Flush2DCommands();
