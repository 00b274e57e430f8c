// State 37: plays the presentation that the session start or the hub sub-menu loaded into the story scene
// player, with the skip question, and pops.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStatePresentation final : public CSceneState {
public:
    static constexpr std::int32_t kId = 37;
    enum EStep : std::int32_t {
        kStepStart = 0,
        kStepPlaying = 1,
        kStepClosing = 2,
        kStepSkipped = 3,
        kStepEnd = 4,
        kStepNone = 5
    };

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t panelClose, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void PostDraw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t step = kStepStart;
    std::int32_t panelClose = 0;
    std::int32_t menuBackdrop = 0;

private:
    void StartClosingTransition() const;
    void UpdatePlaying();
};
