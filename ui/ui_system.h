// The UI system: the process-wide frame of the UI framework (the UI allocator, the UI clock, the
// once-per-frame dim flag), its start-up and shutdown, the once-per-frame update and the last 2D pass of every
// frame. Main thread, but for the start-up on "InitializeApp".
#pragma once

#include <cstdint>

#include "draw2d/ui_memory.h"

namespace zuno {
class CDX9GraphicsDevice;
class IMemoryAllocator;
}  // namespace zuno
class CButtonWidget;
class CNodeKeyList;
class CStageFrameDriver;

// Seconds since UI start-up.
inline float UiClock = 0.0f;
// |cos(pi x (UI clock in ms mod period) / period)| with the period in seconds: 1 at each period's start, 0 at
// its middle; 0 for periods too short to measure.
float UiPulse(float period);
// The seconds elapsed within the period of the UI clock shifted by the offset, both counted in whole
// milliseconds (as the map reads the clock): a phase in [0, period). 0 for a period under a millisecond.
float GetUiClockPhase(float period, float offset);
// Set by the full-screen dims of dialogs and backdrops; cleared once per frame.
inline std::int32_t UiDimmedThisFrame = 0;
// Set when the UI's update filled the effect manager's screen layer; the frame's render draws that layer
// and clears it.
inline std::int32_t UiScreenLayerUpdated = 0;

// On "InitializeApp", in this order: the colour table, the menu backdrop, the text buffers, the 2D renderer,
// the font, both text contexts, the fifteen resource sets (empty), the UI atlas, the portrait sheet, the sets
// B and C, the shared overlays, the loading and status indicators and the screen manager, the texture list's
// allocator, the resource sets every menu shares, icon strip 0, the icon availability, the portrait plate,
// the dialog buttons and their key lists, then an empty texture request queue; 0 at the first failure, with
// what was made left for the shutdown.
int InitUiSystem();
// Once per frame after the scene state's update, with the step in nominal frames: the effect manager's
// screen layer when the stage frame driver ran, the dim flag, the texture requests and the UI clock.
void UpdateUiSystem(float step);
// The hide mask of that screen-layer update: 2 for a shared battle view, a shown display scene or a driver
// flag, 0x40 for the battle's screen words, 1 in a HUD mode, 4 once the mission started.
std::uint32_t ScreenLayerFlags(const CStageFrameDriver& driver);
// The render step's third 2D pass: the status indicator, the 2D flush and the corner text box.
void DrawUiFrame(zuno::CDX9GraphicsDevice* device);
// Cancels the texture requests, then releases what the start-up made, roughly in reverse; each missing part
// is skipped.
void ShutdownUiSystem();

// The dialogs' buttons (yes, no, OK) and their key lists: yes 0 and no 1, and OK 2. Null outside start-up
// and shutdown.
CButtonWidget* GetYesButton();
CButtonWidget* GetNoButton();
CButtonWidget* GetOkButton();
CNodeKeyList* GetYesNoKeyList();
CNodeKeyList* GetOkKeyList();

// The UI's shared layout, set up on the allocator at the end of the game-system start; 0 on failure.
int SetUpSharedLayout(zuno::IMemoryAllocator* allocator);
// The portrait plate's process-wide portrait texture; nothing when none is loaded.
void ReleaseLoadingPicture();
// Clears the busy word and the two counters of the UI's shared texture list when it is idle.
void ClearUiTextureListWhenIdle();
