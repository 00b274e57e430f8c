// State 30: plays movie 18 through the movie state once and pops after it (pushed by the battle result).
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateMoviePresentation final : public CSceneState {
public:
    static constexpr std::int32_t kId = 30;
    static constexpr std::int32_t kMovie = 18;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t idle, std::int32_t b, std::int32_t c, std::int32_t d) override;
    std::int32_t Update(float step) override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    // Non-zero: the state does nothing.
    std::int32_t idle = 1;
    // The Resumes so far: 0 before the movie, 1 once it has popped.
    std::int32_t count = 0;
};
