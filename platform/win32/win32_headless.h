// Frame counting for headless runs: the graphics device reports each presented frame here, and
// VARNHOLT_FRAMES=N makes the platform close the main window after N of them, as a user would.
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

// Called once when the frame count first reaches the limit; the window module installs it.
using FrameLimitHandler = void (*)();
void SetFrameLimitHandler(FrameLimitHandler handler);

// Test hooks. With a condition, the limit's handler waits for the first present at or past the limit at
// which the condition answers true; it is asked on the presenting thread. Null (the start value) calls the
// handler at the limit itself. A reset of the count lets the limit be reached again.
using FrameLimitCondition = bool (*)();
void SetFrameLimitConditionForTest(FrameLimitCondition condition);
void ResetPresentedFramesForTest();

}  // namespace win32
