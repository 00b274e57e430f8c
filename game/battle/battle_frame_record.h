// The frame record in the game-system manager that the battle frame fills every frame for the model,
// effect and post-effect code.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/stage/scene_environment.h"

struct BattleFrameRecord {
    static constexpr std::uint32_t kFlagTwoViews = 0x1;
    static constexpr std::uint32_t kFlagEventSceneStarted = 0x2;
    static constexpr std::uint32_t kFlagInputHeld = 0x8;
    static constexpr std::uint32_t kFlagDisplayOptionOff = 0x10;
    static constexpr std::uint32_t kFlagSlowStep = 0x40;
    static constexpr std::uint32_t kFlagSpecialSlowStep = 0x80;
    // The motion step while the slow step runs, as a share of the step.
    static constexpr float kSlowStepShare = 0.1f;
    // What the roster-ready values hold while the roster is ready.
    static constexpr std::uint16_t kRosterReadyValue = 100;

    // Views 0 and 1, as CSceneEnvironmentController::CaptureState leaves them.
    ViewSnapshot views[2] = {};
    std::uint32_t flags = 0;
    // The model draw manager's frame parity.
    std::uint32_t frameParity = 0;
    // 30.0 or 60.0.
    float frameRate = 60.0f;
    float motionStep = 0.0f;
    float effectStep = 0.0f;
    std::uint32_t frameCount = 0;
    // Over the battle's frames, from the battle manager's set-up: attacks launched from the units' action
    // motions, hits that struck a unit, and the hit reactions they started. The unit passes that count them
    // also run on the worker channels.
    std::atomic<std::uint32_t> actionLaunches{0};
    std::atomic<std::uint32_t> hits{0};
    std::atomic<std::uint32_t> reactions{0};
    // The event scene's current line (0 and 0 when none).
    std::uint16_t eventLineId = 0;
    std::uint32_t eventLineWord = 0;
    // Bits 19 and 7 of the progress flag word, and 1 once the roster and the mission are ready.
    std::uint8_t progressBit19 = 0;
    std::uint8_t progressBit7 = 0;
    std::uint8_t rosterReady = 0;
    // 100, 100 and 100 while the roster is ready.
    std::uint16_t rosterShorts[2] = {};
    std::uint32_t rosterWord = 0;
};

// One more of a battle count of the game-system manager's frame record (nothing without the manager); any
// thread.
void CountBattleEvent(std::atomic<std::uint32_t> BattleFrameRecord::*count);
