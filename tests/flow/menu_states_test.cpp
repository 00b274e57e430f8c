// The hub sub-menu (32), the collections (24) and the settings (16) over the screen manager: the screens
// each registers, its first screen, and where it goes once its screens have ended. Their screens end at
// their first update.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_factory.h"
#include "app/pad_state.h"
#include "flow/state_collection_menu.h"
#include "flow/state_hub_sub_menu.h"
#include "flow/state_settings_menu.h"
#include "game/sound/sound_system.h"
#include "tests/flow/menu_state_fixture.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/settings/settings_menu_screen.h"
#include "ui/widgets/character_preview.h"

namespace {

constexpr std::int32_t kMainMenuId = 23;
constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kCharacterSelectId = 33;
// The replace goes to state 29 and carries 23 as its first argument, so the main menu is named as
// data for state 29 and is not itself the requested state.
constexpr SCommittedTransition kToMainMenu = {kMenuLoadId, CSceneStateManager::ModeReplace, kMainMenuId, 0, 0, 0};

// Walks the slots in ascending id order, so the lists it is compared with must be sorted. An empty
// slot means the screen is not registered.
std::vector<std::int32_t> RegisteredScreens() {
    std::vector<std::int32_t> ids;
    const CScreenManager* screens = GetScreenManager();
    for (std::int32_t id = 0; id < CScreenManager::kScreenCount; ++id) {
        if (screens->screens[id] != nullptr) ids.push_back(id);
    }
    return ids;
}

class MenuStatesTest : public CMenuStateFixture {
protected:
    MenuStatesTest() : CMenuStateFixture("menus_") {}

    void TearDown() override {
        // Leave runs while the screen manager and the other services still stand; the base
        // TearDown releases them. Drop also nulls the state, so the base does not delete it a
        // second time.
        Drop();
        CSoundSystem::GetBgmPlayer().ForceStop();
        CMenuStateFixture::TearDown();
    }

    template <class TState>
    TState* Make() {
        // The previous state leaves and is deleted before its successor is created. The new one is
        // not entered here, which lets a test set previousId or inspect the manager's flags before
        // calling Enter.
        Drop();
        state = CreateSceneState(TState::kId);
        return static_cast<TState*>(state);
    }

    void Drop() {
        // Makes a second call harmless, as when a test drops its state itself and TearDown drops
        // again.
        if (state == nullptr) return;
        state->Leave();
        delete state;
        state = nullptr;
    }

    // Updates until the state commits a transition; the first screen shows on the way. The player keeps
    // pressing cancel, which the screens that wait for the player answer by going back.
    SCommittedTransition RunToExit(std::int32_t* firstShown) {
        // Cancel is whichever of the two buttons is not set as confirm: with confirm on kPadRR it
        // is kPadRD, otherwise kPadRR.
        const std::uint32_t cancel = ConfirmButtonSetting == static_cast<std::int32_t>(kPadRR) ? kPadRD : kPadRR;
        // The limit turns a state that never leaves into a failed comparison with
        // kNoMenuTransition instead of an endless loop.
        for (int frame = 0; frame < 60; ++frame) {
            GetPadState(0).pressed = cancel;
            state->Update(1.0f);
            GetPadState(0).pressed = 0;
            const std::int32_t current = GetScreenManager()->CurrentId();
            // Keeps the first screen seen after an update. The caller must pass kNoScreen in, or
            // nothing is ever written.
            if (*firstShown == CScreenManager::kNoScreen) *firstShown = current;
            // Taking on each frame resets the manager even when nothing was committed, but
            // TakeTransition puts the state below and top 1 back, so a later pop still has
            // somewhere to go.
            if (const SCommittedTransition t = TakeTransition(); !(t == kNoMenuTransition)) return t;
        }
        return kNoMenuTransition;
    }

    // Held by value and so never to be deleted by the manager; the base TearDown empties slot 0
    // before this member goes away. Its id is the one a pop reports.
    CBelowState hub{kCharacterSelectId};
};

TEST_F(MenuStatesTest, TheHubSubMenuLeavesByItsFirstScreen) {
    struct SCase {
        std::int32_t first;
        std::int32_t shown;
        SCommittedTransition exit;
    };
    const SCommittedTransition popWith1 = {kCharacterSelectId, CSceneStateManager::ModePop, 1, 0, 0, 0};
    const SCommittedTransition popWith0 = {kCharacterSelectId, CSceneStateManager::ModePop, 0, 0, 0, 0};
    // Each row is the first argument of Enter, the screen expected to show, and the exit.
    // Arguments 0 and 6 both show screen 6, but 0 leaves for the main menu while 6 pops with 1.
    // Screen 8 also leaves for the main menu, and the remaining ones pop with 0.
    const SCase cases[] = {
        {0, 6, kToMainMenu}, {6, 6, popWith1},  {2, 2, popWith0},  {12, 12, popWith0},
        {13, 13, popWith0},  {47, 47, popWith0}, {50, 50, popWith0}, {8, 8, kToMainMenu},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.first);
        PushedOver(hub);
        CStateHubSubMenu* menu = Make<CStateHubSubMenu>();
        menu->Enter(c.first, 0, 0, 0);
        // The same eight screens are registered whichever one opens first.
        EXPECT_EQ(RegisteredScreens(), (std::vector<std::int32_t>{2, 6, 8, 10, 12, 13, 47, 50}));
        std::int32_t shown = CScreenManager::kNoScreen;
        EXPECT_EQ(RunToExit(&shown), c.exit);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(MenuStatesTest, TheCollectionsOpenByThePreviousStateAndFadeOutToTheMainMenu) {
    // Enter chooses the opening by previousId, so it is set beforehand: 23 opens the top screen,
    // 13 to 15 the replay's return screen, and 29 none.
    GetSceneStateManager().previousId = kMainMenuId;
    CStateCollectionMenu* menu = Make<CStateCollectionMenu>();
    // Checked between creation and Enter, because the flag has to be up before the entry starts.
    ASSERT_NE((GetSceneStateManager().flags & CSceneStateManager::kFlagThreadedEntry), 0);
    menu->Enter(0, 0, 0, 0);
    EXPECT_EQ(RegisteredScreens(),
              (std::vector<std::int32_t>{13, 47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62}));
    // Without input the top screen stays; its cancel leaves the collections.
    for (int frame = 0; frame < 60; ++frame) menu->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kNoMenuTransition) << "the top screen stays";
    EXPECT_EQ(GetScreenManager()->CurrentId(), CStateCollectionMenu::kTopScreen);
    std::int32_t shown = CScreenManager::kNoScreen;
    EXPECT_EQ(RunToExit(&shown), kToMainMenu);
    EXPECT_EQ(shown, CStateCollectionMenu::kTopScreen);
    EXPECT_EQ(menu->closing, 1);

    // Back from a replay the collections stand on the replay's screen with its arguments, over the top one.
    for (const std::int32_t previous : {13, 14, 15}) {
        SCOPED_TRACE(previous);
        GetSceneStateManager().previousId = previous;
        menu = Make<CStateCollectionMenu>();
        menu->Enter(7, 3, 0, 0);
        CScreenManager* screens = GetScreenManager();
        // The top screen is already in the history, while the return screen is still the one
        // entering, as no update has run yet. Enter(7, 3, 0, 0) arrives as the words 7 and 3,
        // followed by a 1.
        EXPECT_EQ(screens->history.entries[0], screens->GetScreen(CStateCollectionMenu::kTopScreen));
        EXPECT_EQ(screens->transition.entering, screens->GetScreen(CStateCollectionMenu::kReturnScreen));
        EXPECT_EQ(screens->transition.words[0], 7);
        EXPECT_EQ(screens->transition.words[1], 3);
        EXPECT_EQ(screens->transition.words[2], 1);
    }
    // From anywhere else no screen is asked for, and the collections end at once.
    GetSceneStateManager().previousId = 29;
    menu = Make<CStateCollectionMenu>();
    menu->Enter(0, 0, 0, 0);
    EXPECT_FALSE(HasScreenOrRequest(*GetScreenManager()));
}

// Coming back the backdrop shows again; Leave gives the draw mode back.
TEST_F(MenuStatesTest, TheCollectionsShowTheirBackdropAgainAndGiveTheDrawModeBack) {
    GetSceneStateManager().previousId = kMainMenuId;
    // Starts from a mode other than the one Enter sets, so that the restore by Leave can be told
    // from a mode that was simply never changed.
    GetSceneStateManager().drawMode = CSceneStateManager::DrawWholeStack;
    CStateCollectionMenu* menu = Make<CStateCollectionMenu>();
    menu->Enter(0, 0, 0, 0);
    EXPECT_EQ(GetSceneStateManager().drawMode, CSceneStateManager::DrawTopOnly);
    // Cleared by hand after Enter, so the 1 checked below must come from Resume.
    CollectionBackdropShown = 0;
    GetSceneStateManager().previousId = 14;
    menu->Resume(0, 0, 0, 0);
    EXPECT_EQ(CollectionBackdropShown, 1);
    // Leave always takes the session with it, its load progress too.
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    GetLoadProgress().flags.store(CLoadProgress::kFlagActive);
    Drop();
    EXPECT_EQ(GetLoadProgress().flags.load(), 0u);
    ReleaseGameSystemManager();
    EXPECT_EQ(GetSceneStateManager().drawMode, CSceneStateManager::DrawWholeStack);
    EXPECT_EQ(GetSceneStateManager().savedDrawMode, 0);
    EXPECT_EQ(GetCurrentCharacterPreview(), nullptr);
}

TEST_F(MenuStatesTest, TheSettingsStartOnTheirTopScreenAndLeaveToTheMainMenu) {
    CStateSettingsMenu* menu = Make<CStateSettingsMenu>();
    menu->Enter(0, 0, 0, 0);
    EXPECT_EQ(RegisteredScreens(), (std::vector<std::int32_t>{0, 37, 40, 41, 42, 43, 44, 45, 46}));
    std::int32_t shown = CScreenManager::kNoScreen;
    EXPECT_EQ(RunToExit(&shown), kToMainMenu);
    EXPECT_EQ(shown, CStateSettingsMenu::kFirstScreen);
}

TEST_F(MenuStatesTest, TheSettingsTakeTheSaveAnswerOnlyFromTheSaveDataStateOnTheirTopScreen) {
    struct SCase {
        std::int32_t previous;
        std::int32_t answer;
        std::int32_t step;
        std::int32_t saved;
    };
    // Each row is the previous state, the answer, the expected resumeRequest and the expected
    // leaveRequest. From state 3, answer 2 gives step 3, answer 0 gives step 0 and asks to leave,
    // and answer 1 gives step 0 alone. From state 37 the same answer 2 changes nothing.
    const SCase cases[] = {{3, 2, 3, 0}, {3, 0, 0, 1}, {3, 1, 0, 0}, {37, 2, 9, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.previous * 10 + c.answer);
        CStateSettingsMenu* menu = Make<CStateSettingsMenu>();
        menu->Enter(0, 0, 0, 0);
        CScreenManager* screens = GetScreenManager();
        auto* save = dynamic_cast<CSettingsMenuScreen*>(screens->GetScreen(CStateSettingsMenu::kFirstScreen));
        ASSERT_NE(save, nullptr);
        // The 9 is a marker no answer produces: still finding it after Resume shows the answer was
        // ignored, whereas a 0 was written.
        save->resumeRequest = 9;
        // No update has run to open the screen, so it is made current directly; Resume takes the
        // answer only while this screen is current.
        screens->current = save;
        GetSceneStateManager().previousId = c.previous;
        menu->Resume(c.answer, 0, 0, 0);
        EXPECT_EQ(save->resumeRequest, c.step);
        EXPECT_EQ(save->leaveRequest, c.saved);
    }
    // On another screen the answer is not read.
    CStateSettingsMenu* menu = Make<CStateSettingsMenu>();
    menu->Enter(0, 0, 0, 0);
    CScreenManager* screens = GetScreenManager();
    auto* save = dynamic_cast<CSettingsMenuScreen*>(screens->GetScreen(CStateSettingsMenu::kFirstScreen));
    save->resumeRequest = 9;
    // Screen 40 is another of the registered settings screens, so previousId 3 and answer 2 match
    // the first row above and only the current screen differs.
    screens->current = screens->GetScreen(40);
    GetSceneStateManager().previousId = 3;
    menu->Resume(2, 0, 0, 0);
    EXPECT_EQ(save->resumeRequest, 9);
}

TEST_F(MenuStatesTest, AResetLeavesEveryMenuStateForTheMainMenu) {
    GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
    Make<CStateSettingsMenu>()->Enter(0, 0, 0, 0);
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kToMainMenu);
    // TakeTransition does not touch the manager's flags, so the request is not raised again here.
    // No state stands below either, yet the exit is the same replace.
    Make<CStateHubSubMenu>()->Enter(0, 0, 0, 0);
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kToMainMenu);
    GetSceneStateManager().previousId = kMainMenuId;
    Make<CStateCollectionMenu>()->Enter(0, 0, 0, 0);
    // Here the reset arrives after the entry, on collections already opened on their top screen.
    // They get two updates before the single take, which accepts a transition committed in either.
    GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
    state->Update(1.0f);
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kToMainMenu);
}

}  // namespace
