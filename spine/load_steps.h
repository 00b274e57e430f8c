// The 34 load steps of a session in three fixed lists. A scene state runs a list directly on its own
// thread, stopping at the first failing step, or queues each step as a job of key 1 on the background
// read manager so that the main thread can draw the loading screen meanwhile. Each step tests the
// session's load-step flags and succeeds without work when they are not set, so one list serves battles,
// the hub, event scenes and UI scenes alike.
#pragma once

#include <cstdint>

#include "app/back_read_mgr.h"

// Load-step flag bits of the session's flag word.
inline constexpr std::uint32_t kLoadStepStage = 0x1;
inline constexpr std::uint32_t kLoadStepEnvironment = 0x2;
inline constexpr std::uint32_t kLoadStepBattle = 0x4;
inline constexpr std::uint32_t kLoadStepEffects = 0x8;
inline constexpr std::uint32_t kLoadStepHud = 0x20;
inline constexpr std::uint32_t kLoadStepStageSubObject = 0x40;
inline constexpr std::uint32_t kLoadStepHudResources = 0x400;
inline constexpr std::uint32_t kLoadStepResourcePhases = 0x800;
inline constexpr std::uint32_t kLoadStepSessionEffects = 0x2000;
inline constexpr std::uint32_t kLoadStepTwoViewFlag = 0x4000;
inline constexpr std::uint32_t kLoadStepOneView = 0x8000;

// The job key of queued load steps.
inline constexpr std::uintptr_t kLoadStepJobKey = 1;
inline constexpr int kLoadStepListCount = 3;
inline constexpr int kLoadStepCount = 34;

// A step takes its argument block {0, key 1, step number, 0...} and answers non-zero for success.
struct SLoadStepList {
    const BackReadWork* steps;
    int count;
};
// Lists 0 to 2: 12, 20 and 2 steps, numbered 0 to 33 across the lists.
extern const SLoadStepList LoadStepLists[kLoadStepListCount];

// The battle's live-unit limit for the "DispUnit" setting: 0 gives 400 (250 with two views), 1 gives 150
// (100), 2 gives 60, and any other value counts as 0.
std::int32_t GetLiveUnitLimit(std::uint32_t dispUnit, bool twoViews);

// Runs (direct) or queues the steps of list 0, 1 or 2; 1 when all ran or were queued, 0 when a direct step
// failed, a job could not be queued or the list does not exist.
int RunLoadSteps(int list, int direct);
// The completion of a queued step, on the background read worker: records the step in the load progress,
// or on failure marks it failed and cancels the queued steps.
void LoadStepDone(std::int32_t result, S_BACK_READ_ARGS* arguments);
