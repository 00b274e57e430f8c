// State 22: the skip question over a scene, a battle's event scene or a presentation: a yes/no dialog over a
// full-screen backdrop with the music stream paused; pops with the answer (1 yes or a reset, 0 no).
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/system_dialog.h"

class CStateMessageDialog final : public CSceneState {
public:
    static constexpr std::int32_t kId = 22;
    // The dialog text of the question.
    static constexpr std::uint32_t kQuestionText = 76;
    static constexpr std::int32_t kModeEventScene = 1;
    static constexpr std::int32_t kModeBattle = 2;
    static constexpr std::int32_t kModePresentation = 3;

    ~CStateMessageDialog() override;
    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t defaultChoice, std::int32_t mode, std::int32_t backgroundSwitch, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    CYesNoDialog question;
    // 0 asking, 1 answered.
    std::int32_t answerState = 0;
    std::int32_t answer = 0;
    std::int32_t defaultChoice = 0;
    std::int32_t mode = 4;
    // The battle's pending event-scene skip, held back while the question is open.
    std::int32_t skipBattle = 0;
    std::int32_t backgroundSwitch = 0;

private:
    bool SwitchesBackground() const { return backgroundSwitch != 0 && (mode == 0 || mode == kModeEventScene); }
};
