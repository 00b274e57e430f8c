// State 34, the hub entry: stands in front of the character-select hub when a profile arrives from a battle
// result, and first plays the current character's introduction event scene when one is due.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateHubEntry final : public CSceneState {
public:
    static constexpr std::int32_t kId = 34;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    std::int32_t Update(float step) override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t argument = 0;
    std::int32_t firstPass = 0;
};

// The current profile slot's character (its selected item) has not seen its introduction, which is due by
// its item state (2) and its slot value (36).
bool IsHubIntroductionDue();
// The introduction event scene of the current profile slot's stage entry (its entry row); -1 without one.
std::int32_t GetHubIntroductionScene();
