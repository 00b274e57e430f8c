/*
 * Puts a yes/no question over the scene below and hands the answer down as the first argument of
 * its own pop. Enter pauses the music, opens the backdrop window and the dialog, and records what
 * it changed below. Update moves answerState from 0 (asking) through 1 (windows closing) to 2 (pop
 * requested). Leave undoes Enter's changes from the recorded fields, so the two must stay in step.
 */
#include "flow/state_message_dialog.h"

#include "game/data/text_tables.h"
#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "ui/menu_window.h"
#include "ui/resources/menu_background.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kMenuBackgroundScene = 2;
// The dimming behind the question.
constexpr std::uint32_t kBackdropColour = 0x80000000u;

// The battle play state under the question, when there is one.
CStateBattle* BattleBelow() {
    CSceneStateManager& manager = GetSceneStateManager();
    // top is an index, so the loop includes it; the second bound keeps the index inside the array
    // whatever top holds.
    for (std::int32_t i = 0; i <= manager.top && i < kSceneStackSize; ++i) {
        CSceneState* state = manager.stack[i];
        if (state != nullptr && state->GetId() == CStateBattle::kId)
            return dynamic_cast<CStateBattle*>(state);
    }
    return nullptr;
}

// A missing backdrop counts as closed, otherwise the pop would wait for it forever. A closing one
// still counts as open.
bool BackdropClosed() {
    const CMenuWindow* backdrop = GetBackdropWindow();
    return backdrop == nullptr ||
           (backdrop->flags & (CMenuWindow::kFlagVisible | CMenuWindow::kFlagClosing)) == 0;
}

}  // namespace

CStateMessageDialog::~CStateMessageDialog() {
    question.Close();
}

void CStateMessageDialog::Enter(std::int32_t choice, std::int32_t modeArgument, std::int32_t switchArgument,
                                std::int32_t /*d*/) {
    mode = modeArgument;
    backgroundSwitch = switchArgument;
    // The battle must not skip its event scene while the question is open; the flag goes back at Leave.
    skipBattle = 0;
    // skipBattle records that the flag was really taken, so Leave does not set it on a battle that
    // never had it.
    if (CStateBattle* battle = BattleBelow(); mode == kModeBattle && battle != nullptr &&
                                              (battle->flags & CStateBattle::kFlagSkipEventScene) != 0) {
        battle->flags &= ~CStateBattle::kFlagSkipEventScene;
        skipBattle = 1;
    }
    question.LayoutYesNo(choice, 0);
    if (SwitchesBackground()) GetMenuBackground().SetMode(kMenuBackgroundScene);
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) {
        backdrop->Close();
        backdrop->Open();
    }
    CSoundSystem::GetBgmPlayer().Pause();
    question.SetText(GetDialogText(kQuestionText), CSystemDialog::kWrapWidth);
    question.Open();
    defaultChoice = choice;
    answerState = 0;
}

std::int32_t CStateMessageDialog::Update(float step) {
    CMenuWindow* backdrop = GetBackdropWindow();
    // A reset answers yes by itself, but not over an answer already given.
    if (IsSceneResetRequested() && answerState == 0) {
        answerState = 1;
        answer = 1;
        question.Close();
        if (backdrop != nullptr) backdrop->Close();
    }
    if (backdrop != nullptr) backdrop->Update(step);
    if (answerState == 0) {
        question.Update(step);
        if (question.GetState() != CSystemDialog::kStateAnswered) return 1;
        answer = question.IsAnsweredWithChoice0() ? 1 : 0;
        question.Close();
        if (backdrop != nullptr) backdrop->Close();
        answerState = 1;
    } else if (answerState == 1 && BackdropClosed()) {
        // State 2 matches neither branch, so the pop is requested once.
        answerState = 2;
        CSceneStateManager& manager = GetSceneStateManager();
        if (manager.RequestPop() == kSceneStateNone) manager.CommitTransition(answer, 0, 0, 0);
    }
    return 1;
}

void CStateMessageDialog::Leave() {
    CSoundSystem::GetBgmPlayer().Resume();
    if (SwitchesBackground()) GetMenuBackground().SetMode(0);
    if (CStateBattle* battle = BattleBelow(); skipBattle != 0 && battle != nullptr)
        battle->flags |= CStateBattle::kFlagSkipEventScene;
    skipBattle = 0;
}

void CStateMessageDialog::Draw() {
    DrawFullScreenBackdrop(&kBackdropColour, 1, 0);
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) backdrop->Draw(1);
    // The dialog may finish closing before the backdrop does; from then on the backdrop is drawn
    // without it.
    if (question.GetState() != CSystemDialog::kStateClosed) question.DrawYesNo();
}
