// The UI system's frame calls and process-wide state; for now stand-ins that record their calls.
#pragma once

#include "game/flow/seam_log.h"

// Clears the UI's start record (and with it the per-state resource mask table) for a new run.
inline void ResetUiStartRecord() {
    RecordSeamCall("ResetUiStartRecord");
}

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

// Executes and frees the pending 2D commands.
void Flush2DCommands();
