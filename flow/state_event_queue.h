// State 39: plays what mission events queued in the battle request queue one entry at a time (an event
// scene through the event scene driver, a movie, an event scene of the event-scene context) and pops once
// the queue is empty.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateEventQueue final : public CSceneState {
public:
    static constexpr std::int32_t kId = 39;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    std::int32_t Update(float step) override;
    void Resume(std::int32_t a, std::int32_t flag, std::int32_t c, std::int32_t d) override;

    // The kind of the entry last taken (3: none), handed back as the pop's fourth argument.
    std::int32_t lastKind = 3;
    // The second argument of the last Resume was non-zero.
    std::int32_t resumeFlag = 0;
};
