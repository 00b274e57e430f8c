// Frame counting for headless runs: the graphics device reports each presented frame here, and
// VARNHOLT_FRAMES=N makes the platform close the main window after N of them, as a user would; so does
// an interrupt (SIGINT, SIGTERM) at the next present.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// Called by the device after each successful present. Thread-safe.
void NotifyFramePresented();

// Frames presented since start (or since the last reset for tests).
std::uint64_t GetPresentedFrameCount();

// The frame limit: VARNHOLT_FRAMES when set to a positive number, else 0 (no limit).
std::uint64_t GetHeadlessFrameLimit();
// False, with "VARNHOLT_FRAMES: ..." in *error, when VARNHOLT_FRAMES is set (even empty) but is not a
// whole number of 1 or more (digits only).
bool CheckFrameLimitSetting(std::string* error);

// Called once when the frame count first reaches the limit, and once at the first present after an
// interrupt; the window module installs it.
using PlatformCloseHandler = void (*)();
void SetPlatformCloseHandler(PlatformCloseHandler handler);

// From this call on, the first SIGINT or SIGTERM asks the run to end: the main window is closed at the
// next present as the frame limit closes it. Both signals then take their default action again, so a
// second one ends the process at once.
void InstallInterruptHandlers();
// The signal that asked the run to end, 0 before one came; its name ("SIGINT", "SIGTERM"), or null.
int GetInterruptSignal();
const char* GetInterruptSignalName();

// Test hooks. With a condition, the limit's handler waits for the first present at or past the limit at
// which the condition answers true; it is asked on the presenting thread. Null (the start value) calls the
// handler at the limit itself. A reset of the count lets the limit be reached again.
using FrameLimitCondition = bool (*)();
void SetFrameLimitConditionForTest(FrameLimitCondition condition);
void ResetPresentedFramesForTest();
// Forgets the interrupt that came, so that the next one closes the window again.
void ResetInterruptForTest();

}  // namespace win32
