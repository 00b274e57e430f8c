/*
 * Opens the pause menu over a battle state and follows it to the moves it makes: the pop back to
 * the battle and the push of the save-data state, whose answer returns through Resume. The helpers
 * enter the menu through the scene state factory, run updates until the screen manager has
 * settled, and answer its questions, and TakeTransition then shows the move. The input config has
 * to exist before the menu enters, and the menu goes away before the managers are released. The
 * battle map, the HUD's words and the keyboard modes are shared with the battle, so Leave is
 * checked for giving them back.
 */
#include "flow/state_pause_menu.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/input_config.h"
#include "game/battle/battle_hud_words.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_factory.h"
#include "tests/flow/menu_state_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/pause_screen.h"
#include "ui/widgets/node_key_list.h"
#include "draw2d/ui_memory.h"
#include "ui/fx/screen_fx_manager.h"
#include "draw2d/text/text_context.h"

namespace {

// The id of the state under the menu. A pop is expected to make it current again, so it comes
// first in the expected transitions.
constexpr std::int32_t kBattleId = 11;

class PauseMenuTest : public CMenuStateFixture {
protected:
    PauseMenuTest() : CMenuStateFixture("pause_") {}

    void SetUp() override {
        CMenuStateFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CreateInputConfig(GetPool(1)), nullptr);
        PushedOver(battle);
    }

    void TearDown() override {
        // The menu goes first, while the managers still exist. Tests that delete it themselves set
        // the pointer to null, so it is not deleted twice.
        if (state != nullptr) delete state;
        ReleaseInputConfig();
        ReleaseScreenFxManager();
        BattleHudWords.paused = 0;
        CMenuStateFixture::TearDown();
    }

    void Enter(std::int32_t player) {
        state = static_cast<CStatePauseMenu*>(CreateSceneState(CStatePauseMenu::kId));
        ASSERT_NE(state, nullptr);
        state->Enter(player, 0, 0, 0);
    }

    // Updates until the screen manager has carried out its moves.
    void Settle() {
        // At least four updates run even when no move is pending, and at most 120 while one is.
        for (int frame = 0; frame < 4 || (frame < 120 && GetScreenManager()->IsTransitionPending()); ++frame)
            state->Update(1.0f);
    }
    // Answers the screen manager's open question with yes and lets it close.
    void AnswerYes() {
        CYesNoDialog& question = GetScreenManager()->dialog;
        ASSERT_NE(question.GetState(), CSystemDialog::kStateClosed);
        // Choice 0 is yes. Setting the state directly replaces the player's input, and the updates
        // then let the dialog close and the menu act on the choice.
        question.chosen = 0;
        question.state = CSystemDialog::kStateCloseRequested;
        for (int frame = 0; frame < 30 && question.GetState() != CSystemDialog::kStateClosed; ++frame)
            state->Update(1.0f);
    }

    void Press(std::uint32_t bits, std::int32_t player = 0) {
        // The bits are there for exactly one update, so a press is not taken again in the next.
        GetPadState(player).pressed = bits;
        state->Update(1.0f);
        GetPadState(player).pressed = 0;
    }

    CBelowState battle{kBattleId};
    CStatePauseMenu* state = nullptr;
};

TEST_F(PauseMenuTest, EnterRegistersTheNineteenScreensAndOpensTheTopPageForThePlayer) {
    for (const std::int32_t player : {0, 1}) {
        SCOPED_TRACE(player);
        Enter(player);
        CScreenManager* screens = GetScreenManager();
        std::vector<std::int32_t> registered;
        for (std::int32_t id = 0; id < CScreenManager::kScreenCount; ++id) {
            if (screens->screens[id] != nullptr) registered.push_back(id);
        }
        EXPECT_EQ(registered, (std::vector<std::int32_t>{2, 7, 9, 11, 13, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27,
                                                          42, 43, 49, 55}));
        Settle();
        EXPECT_EQ(screens->CurrentId(), CStatePauseMenu::kTopScreen);
        const auto* top = dynamic_cast<CFieldMenuTopScreen*>(screens->GetScreen(CStatePauseMenu::kTopScreen));
        ASSERT_NE(top, nullptr);
        // In single play the first player's list takes the input whoever paused.
        EXPECT_EQ(top->active, 0);
        EXPECT_EQ(state->statusPlayer, player);
        EXPECT_EQ(TakeTransition(), kNoMenuTransition);
        state->Leave();
        // The menu is deleted and entered anew for the second player, so the list of screens has
        // to come out the same twice.
        delete state;
        state = nullptr;
    }
}

// The page closes at once; the menu stays fifteen frames more and pops on the sixteenth.
TEST_F(PauseMenuTest, ClosingTheLastPagePopsOnTheSixteenthFrame) {
    Enter(0);
    Settle();
    Press(kPadStart);
    // The page's own closing is waited out first, so the count below starts after the update that
    // set the closing mark.
    for (int frame = 0; frame < 60 && state->closing == 0; ++frame) state->Update(1.0f);
    ASSERT_EQ(state->closing, 1);
    std::int32_t frames = 0;
    SCommittedTransition popped = kNoMenuTransition;
    while (popped == kNoMenuTransition && frames < 40) {
        state->Update(1.0f);
        ++frames;
        // The transition is taken after each update, so the count stops at the very frame of the
        // pop: fifteen updates bring nothing and the sixteenth brings it.
        popped = TakeTransition();
    }
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(popped, (SCommittedTransition{kBattleId, CSceneStateManager::ModePop, 0, 0, 0, 0}));
}

// Leaving the battle waits for the half-second fade, then stops the sound and pops with nothing to say.
TEST_F(PauseMenuTest, LeavingTheBattleWaitsForTheFadeBeforeItPops) {
    // The fade runs in this manager, so it has to exist before the menu starts to leave.
    ASSERT_EQ(CreateScreenFxManager(GetPool(1)), 1);
    Enter(0);
    Settle();
    auto* top = dynamic_cast<CFieldMenuTopScreen*>(GetScreenManager()->GetScreen(CStatePauseMenu::kTopScreen));
    ASSERT_NE(top, nullptr);
    top->lists[0].keyList->Select(CFieldMenuTopScreen::kLeaveEntry);
    // The leave entry asks first, then saves: the save-data state is pushed with zeros.
    Press(static_cast<std::uint32_t>(ConfirmButtonSetting));
    AnswerYes();
    EXPECT_EQ(record->saveAndLeave, 1u);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{3, CSceneStateManager::ModePush, 0, 0, 0, 0}));
    // Saved: the menu asks once more and yes leaves the battle.
    GetSceneStateManager().previousId = 3;
    state->Resume(1, 0, 0, 0);
    state->Update(1.0f);
    AnswerYes();
    EXPECT_EQ(record->saveAndLeave, 0u);
    state->Update(1.0f);
    // The battle is told at once that it is being left, while the menu itself stays until the fade
    // is over.
    EXPECT_NE(record->battle.progressFlags & CStatePauseMenu::kLeaveBattle, 0u);
    EXPECT_EQ(state->leaving, 1);
    EXPECT_EQ(TakeTransition(), kNoMenuTransition);
    // Half of the fade's half second: an update of the menu must not pop yet.
    GetScreenFxManager()->Update(0.25f);
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kNoMenuTransition);
    // The fade is over in the update after the one that covered the screen.
    GetScreenFxManager()->Update(0.3f);
    GetScreenFxManager()->Update(0.0f);
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{kBattleId, CSceneStateManager::ModePop, 0, 0, 0, 0}));
}

TEST_F(PauseMenuTest, TheSaveDataAnswerGoesToTheTopPageOrLeavesTheBattle) {
    struct SCase {
        std::int32_t screen;
        std::int32_t answer;
        std::int32_t pending;
        bool leaves;
    };
    // On the top page answer 1 gives 1, answer 2 gives 3, and others, such as 0 and 5, give 2. On
    // screen 24 an answer of 2 sets the leave flag instead and tells the top page nothing.
    const SCase cases[] = {
        {23, 1, 1, false}, {23, 2, 3, false}, {23, 0, 2, false}, {23, 5, 2, false}, {24, 2, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.screen * 10 + c.answer);
        // The flag lives in the record and not in the menu, so it would carry over from one case
        // to the next.
        record->battle.progressFlags = 0;
        Enter(0);
        Settle();
        CScreenManager* screens = GetScreenManager();
        if (c.screen != CStatePauseMenu::kTopScreen) {
            ASSERT_EQ(screens->GoTo(c.screen, 0, 0, 0, 0), 1);
            Settle();
        }
        GetSceneStateManager().previousId = 3;
        state->Resume(c.answer, 0, 0, 0);
        const auto* top = dynamic_cast<CFieldMenuTopScreen*>(screens->GetScreen(CStatePauseMenu::kTopScreen));
        EXPECT_EQ(top->pendingResult, c.pending);
        EXPECT_EQ((record->battle.progressFlags & CStatePauseMenu::kLeaveBattle) != 0, c.leaves);
        state->Leave();
        delete state;
        state = nullptr;
    }
    // From any other state the answer is not read.
    Enter(0);
    Settle();
    // Answer 2 would give a pending result of 3 after state 3; after state 37 it has to stay 0.
    GetSceneStateManager().previousId = 37;
    state->Resume(2, 0, 0, 0);
    EXPECT_EQ(dynamic_cast<CFieldMenuTopScreen*>(GetScreenManager()->GetScreen(23))->pendingResult, 0);
}

TEST_F(PauseMenuTest, TheTagFollowsTheScreenAndScreen55MeasuresTheStageText) {
    struct SCase {
        std::int32_t screen;
        std::int32_t tag;
    };
    for (const SCase& c : {SCase{2, 5}, SCase{11, 5}, SCase{21, 9}, SCase{49, 7}, SCase{27, 6}, SCase{43, 4},
                           SCase{23, 0}, SCase{17, 0}}) {
        EXPECT_EQ(CStatePauseMenu::TagOfScreen(c.screen, 3), c.tag) << c.screen;
    }
    // The text is measured here the same way, so the expected width holds whatever font is in use.
    // Texts 22 and 499 give the plain tag 4.
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetDrawingTextContext(), GetNameListText(21), &width, &height, nullptr);
    EXPECT_EQ(CStatePauseMenu::TagOfScreen(55, 21), width);
    EXPECT_EQ(CStatePauseMenu::TagOfScreen(55, 22), 4);
    EXPECT_EQ(CStatePauseMenu::TagOfScreen(55, 499), 4);
}

// The status panel stands further right on screen 11; the battle map takes its menu layouts and gives the
// HUD's view back at Leave, which also restores the battle's input modes.
TEST_F(PauseMenuTest, PanelMapAndInputModesFollowTheMenu) {
    CBattleMap* map = NewUiObject<CBattleMap>();
    ASSERT_NE(map, nullptr);
    GetBattleHud().map = map;
    // The view is set before Enter, so that the check after Leave can show it was given back.
    map->view[0].requested = CBattleMap::kModeLocalView;
    BattleHudWords.paused = 1;
    Enter(0);
    // The menu takes the second player's keyboard mode down to 0; Leave has to bring it back to 1.
    EXPECT_EQ(GetInputConfig()->keyboardMode[0], 2);
    EXPECT_EQ(GetInputConfig()->keyboardMode[1], 0);
    CScreenManager* screens = GetScreenManager();
    struct SCase {
        std::int32_t screen;
        std::int32_t panelX;
        std::int32_t layout;
        std::int32_t drawMap;
    };
    // Screen 11 moves the panel from 532 to 772 and hides the map. Screens 25 and 26 have map
    // layouts of their own, 2 and 3, and screen 18 keeps layout 4 without drawing the map.
    for (const SCase& c : {SCase{23, 532, 4, 1}, SCase{11, 772, 4, 0}, SCase{25, 532, 2, 1}, SCase{26, 532, 3, 1},
                           SCase{24, 532, 4, 1}, SCase{18, 532, 4, 0}}) {
        SCOPED_TRACE(c.screen);
        ASSERT_EQ(screens->GoTo(c.screen, 0, 0, 0, 0), 1);
        Settle();
        ASSERT_EQ(screens->CurrentId(), c.screen);
        EXPECT_EQ(state->statusPanel.x, c.panelX);
        EXPECT_EQ(state->statusPanel.y, CStatePauseMenu::kPanelY);
        EXPECT_EQ(map->layout, c.layout);
        EXPECT_EQ(state->drawMap, c.drawMap);
    }
    // The panel shows the character of the player a screen was opened for.
    record->battle.setup.entryRows[0] = 1;
    record->battle.setup.entryRows[1] = 2;
    for (const std::int32_t player : {1, 0}) {
        ASSERT_EQ(screens->GoTo(18, 0, 0, 0, player), 1);
        Settle();
        EXPECT_EQ(state->statusPanel.progress, record->GetCharacterRecordOfEntry(player + 1u)) << player;
    }
    state->Leave();
    EXPECT_EQ(map->layout, CBattleMap::kHudLayout);
    EXPECT_EQ(map->view[0].requested, CBattleMap::kModeLocalView);
    EXPECT_EQ(BattleHudWords.paused, 0);
    EXPECT_EQ(GetInputConfig()->keyboardMode[0], 2);
    EXPECT_EQ(GetInputConfig()->keyboardMode[1], 1);
    delete state;
    state = nullptr;
    // The menu is deleted before the map it used, and the HUD lets go of the map before it is
    // freed.
    GetBattleHud().map = nullptr;
    DeleteUiObject(map);
}

TEST_F(PauseMenuTest, AResetWaitsForTheReaderAndPops) {
    Enter(0);
    Settle();
    // The request is added to the flags, so others that are set stay. A single update is enough
    // here: a reset skips the frames that closing the last page waits for.
    GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{kBattleId, CSceneStateManager::ModePop, 0, 0, 0, 0}));
}

}  // namespace
