#include "flow/state_main_menu.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"

namespace {

// A transition the state committed: the id, the mode and the four arguments.
struct SCommit {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t args[4];
    bool operator==(const SCommit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SCommit& commit) {
    return out << "{" << commit.id << ", mode " << commit.mode << ", (" << commit.args[0] << ", "
               << commit.args[1] << ", " << commit.args[2] << ", " << commit.args[3] << ")}";
}

constexpr SCommit kNone = {kSceneStateNone, CSceneStateManager::ModeDone, {0, 0, 0, 0}};

SCommit Replace(std::int32_t id, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
    return {id, CSceneStateManager::ModeReplace, {a, b, c, 0}};
}

// The suspended battle in the fixture's record: mode 1, entry rows 3 and 4 in the entry word, character 5,
// stage entry 33 with stage id 2.
constexpr std::uint32_t kSuspendedMode = 1;
constexpr std::uint32_t kSuspendedEntryWord = 0xCECE0403;
constexpr std::uint32_t kSuspendedCharacter = 5;
constexpr std::uint32_t kSuspendedStage = 0x00020021;

class StateMainMenuTest : public CSampleDatabaseFixture {
protected:
    StateMainMenuTest() : CSampleDatabaseFixture("smm_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        record = GetProgressRecord();
        SSnapshotHead& head = record->snapshot.head;
        head.playMode = kSuspendedMode;
        head.entryRows[0] = kSuspendedEntryWord;
        head.entryRows[1] = kSuspendedCharacter;
        head.stageEntry = kSuspendedStage;
        ResetMusic();
        GetMenuBackground().Release();
        ResetManager();
    }

    void TearDown() override {
        ResetManager();
        GetMenuBackground().Release();
        ResetMusic();
        GlobalResetRequest = 0;
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    static void ResetMusic() {
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        music.currentTrack = music.requestedTrack = CBgmPlayer::kNoTrack;
        music.flags = CBgmPlayer::kFlagStopped;
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.previousId = kSceneStateNone;
        for (std::int32_t& argument : manager.enterArgs) argument = 0;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
    }

    // The transition committed so far, which is then taken away.
    static SCommit TakeCommit() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SCommit commit = {
            manager.currentId,
            manager.mode.load(),
            {manager.enterArgs[0], manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]}};
        ResetManager();
        return commit;
    }

    static CStateMainMenu* MakeState() {
        auto* state = static_cast<CStateMainMenu*>(CreateSceneState(CStateMainMenu::kId));
        if (state != nullptr) state->Enter(0, 0, 0, 0);
        return state;
    }

    // Updates until the menu's entries have slid in, so that the window hands out a result at once.
    static void SettleMenu(CStateMainMenu& state) {
        for (int frame = 0; frame < 60 && state.view.list.IsSliding(); ++frame) state.Update(1.0f);
    }

    // Updates until the state commits a transition, at most a second: the window hands out a choice once
    // its entries have left.
    static void RunUntilCommit(CStateMainMenu& state) {
        for (int frame = 0; frame < 60 && GetSceneStateManager().currentId == kSceneStateNone; ++frame)
            state.Update(1.0f);
    }

    CProgressRecord* record = nullptr;
};

// The window's answer (result and highlighted entry) with the story flag and the hub flag, and where the
// state goes: the committed transition, the step it rests in, the game mode byte and the background mode.
struct SChoiceCase {
    std::int32_t result;
    std::int32_t item;
    bool storyStarted;
    std::uint8_t hubFlag;
    SCommit commit;
    std::int32_t step;
    std::uint8_t gameMode;
    std::int32_t backgroundMode;
};

TEST_F(StateMainMenuTest, EachChoiceLeadsToItsStateWithItsArguments) {
    constexpr std::int32_t kChosen = CMainMenuWindow::kResultChosen;
    constexpr std::uint8_t kUntouched = 9;
    const SChoiceCase cases[] = {
        // A new story through the session start; the two entries below the modes act as the first.
        {kChosen, 0, false, 0, Replace(38, 0, 1), 10, 0, 0},
        {kChosen, 6, false, 0, Replace(38, 0, 1), 10, 0, 0},
        {kChosen, 7, false, 0, Replace(38, 0, 1), 10, 0, 0},
        // Once the story was started, the first entry goes to the top menu like the second, in mode 0.
        {kChosen, 0, true, 0, Replace(31), 3, 0, 3},
        {kChosen, 1, false, 0, Replace(31), 3, 1, 3},
        {kChosen, 1, true, 0, Replace(31), 3, 1, 3},
        // The hub on a fresh profile, or the profile slot screen once it was used.
        {kChosen, 2, false, 0, Replace(32, 0, 0, 1), 3, 2, 2},
        {kChosen, 2, false, 1, kNone, 8, 0, 2},
        {kChosen, 2, false, 3, kNone, 8, 0, 2},
        {kChosen, 3, false, 0, Replace(16), 3, 0, 2},
        {kChosen, 4, false, 0, Replace(24), 6, 0, 0},
        // Quitting ends the run without a transition.
        {kChosen, 5, false, 0, kNone, 3, 0, 2},
        // Back to the title; the suspended battle through the pre-battle menu.
        {CMainMenuWindow::kResultBack, 0, false, 0, Replace(9), 5, kUntouched, 1},
        {CMainMenuWindow::kResultResume, 0, false, 0, Replace(36, 1), 7, kSuspendedMode, 0},
        // Nothing chosen: the menu waits.
        {CMainMenuWindow::kResultNone, 0, false, 0, kNone, 2, kUntouched, 2},
    };
    for (const SChoiceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " item " << c.item << " story "
                                        << c.storyStarted << " hub " << int{c.hubFlag});
        record->setup.gameMode = kUntouched;
        record->setup.bonusSwitch = 0;
        record->FlagWord() = c.storyStarted ? CStateMainMenu::kFlagStoryStarted : 0;
        record->profile.playKind = c.hubFlag;
        record->profile.byte10 = 0;
        GetApplication().quit = 0;
        CStateMainMenu* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->Update(1.0f);
        state->Update(1.0f);
        ASSERT_EQ(state->step, 2);
        SettleMenu(*state);
        // The window's answer as it hands one out: the entry highlighted and the list gone.
        state->view.result = c.result;
        state->view.list.cursor = c.item;
        state->view.list.closing = 1;
        state->Update(1.0f);
        RunUntilCommit(*state);
        EXPECT_EQ(TakeCommit(), c.commit);
        EXPECT_EQ(state->step, c.step);
        EXPECT_EQ(record->setup.gameMode, c.gameMode);
        EXPECT_EQ(record->setup.bonusSwitch, 0);
        EXPECT_EQ(GetMenuBackground().mode, c.backgroundMode);
        EXPECT_EQ((record->FlagWord() & CStateMainMenu::kFlagStoryStarted) != 0,
                  c.storyStarted || c.commit.id == 38);
        // Only the hub on a fresh profile starts profile 0 anew and marks the hub used.
        const bool freshHub = c.commit.id == 32;
        EXPECT_EQ(record->profile.byte10 != 0, freshHub);
        EXPECT_EQ(record->profile.playKind, freshHub ? 1 : c.hubFlag);
        EXPECT_EQ(GetApplication().quit.load(), c.item == 5 && c.result == kChosen ? 1 : 0);
        delete state;
        GetMenuBackground().SetMode(0);
    }
}

// Quitting raises the quit flag, the exit code 1 and the abort request together.
TEST_F(StateMainMenuTest, QuittingEndsTheRunThroughTheAbortRequest) {
    CStateMainMenu* state = MakeState();
    ASSERT_NE(state, nullptr);
    state->step = 3;
    state->view.list.cursor = 5;
    state->Update(1.0f);
    CApplication& application = GetApplication();
    EXPECT_EQ(application.quit.load(), 1);
    EXPECT_EQ(application.exitCode.load(), 1);
    EXPECT_EQ(application.resetRequest.load(), 1);
    EXPECT_EQ(TakeCommit(), kNone);
    delete state;
}

// Taking the suspended battle up again copies its selection into the next battle's set-up; a suspended
// character outside the entry rows leaves the one of the entry word.
TEST_F(StateMainMenuTest, ContinuingTheSuspendedBattleCopiesItsSelection) {
    const struct {
        std::uint32_t character;
        std::uint8_t expectedCharacter;
    } cases[] = {{kSuspendedCharacter, kSuspendedCharacter}, {kNoEntryRow, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        record->snapshot.head.entryRows[1] = c.character;
        record->battle.progressFlags = CStateMainMenu::kProgressFlagSuspendTaken;
        CStateMainMenu* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->step = 7;
        state->Update(1.0f);
        EXPECT_EQ(TakeCommit(), Replace(36, 1));
        const SBattleSetupArea& setup = record->setup;
        EXPECT_EQ(setup.playMode, kSuspendedMode);
        EXPECT_EQ(setup.gameMode, kSuspendedMode);
        EXPECT_EQ(setup.entryRows[0], 3);
        EXPECT_EQ(setup.entryRows[1], c.expectedCharacter);
        EXPECT_EQ(setup.stageEntry, 0x21);
        EXPECT_EQ(setup.stageId, 2);
        EXPECT_EQ(record->battle.progressFlags & CStateMainMenu::kProgressFlagSuspendTaken, 0u);
        delete state;
    }
}

// Starting something from the menu drops what a session left: the progress flags, the restored-battle word
// and the suspended battle's hold.
TEST_F(StateMainMenuTest, StartingAModeClearsTheSessionWords) {
    for (const std::int32_t item : {0, 1}) {
        SCOPED_TRACE(item);
        record->battle.progressFlags = 0x8000;
        record->battle.restoredFromSnapshot = 1;
        record->snapshot.holdsSnapshot = 1;
        record->FlagWord() = CStateMainMenu::kFlagStoryStarted;
        CStateMainMenu* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->step = 3;
        state->view.list.cursor = item;
        state->Update(1.0f);
        EXPECT_EQ(TakeCommit(), Replace(31));
        EXPECT_EQ(record->battle.progressFlags, 0u);
        EXPECT_EQ(record->battle.restoredFromSnapshot, 0u);
        EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);
        delete state;
    }
}

// The profile mode opens the profile slot screen over the menu; its answers: back to the menu, or (continue
// or anew) the window closes and the hub sub-menu follows, told whether the slot was started anew. Starting
// anew resets the chosen slot.
TEST_F(StateMainMenuTest, TheProfileSlotScreenLeadsToTheHubSubMenu) {
    constexpr std::uint32_t kConfirm = kPadRD;
    constexpr std::uint32_t kCancel = kPadRR;
    struct SCase {
        const char* name;
        std::uint8_t stage;
        bool slot1Data;
        std::vector<std::uint32_t> buttons;
        std::uint8_t expectedProfile;
        bool reset;
        std::int32_t step;
        SCommit commit;
    };
    const SCase cases[] = {
        {"continue slot 1", 3, true, {kPadLD, kConfirm, kConfirm}, 1, false, 9, Replace(32)},
        {"slot 1 empty: anew", 3, false, {kPadLD, kConfirm, kConfirm}, 1, true, 9, Replace(32, 0, 0, 1)},
        {"below stage 3: slot 0, empty: anew", 1, true, {kConfirm}, 0, true, 9, Replace(32, 0, 0, 1)},
        {"back to the menu", 1, true, {kCancel}, 0, false, 2, kNone},
        {"still choosing", 3, true, {}, 0, false, 8, kNone},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        record->profile.playKind = c.stage;
        record->profile.currentProfile = 0;
        record->profile.blocks[0].selectedItem = 0;
        record->profile.blocks[1].selectedItem = c.slot1Data ? 1 : 0;
        record->profile.byte10 = 0;
        record->setup.gameMode = 0;
        ConfirmButtonSetting = static_cast<std::int32_t>(kConfirm);
        CStateMainMenu* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->Update(1.0f);
        state->Update(1.0f);
        SettleMenu(*state);
        state->view.result = CMainMenuWindow::kResultChosen;
        state->view.list.cursor = 2;
        state->view.list.closing = 1;
        state->Update(1.0f);
        state->Update(1.0f);
        ASSERT_EQ(state->step, 8);
        CPadState& pad = GetPadState(0);
        // Each button after the screen has settled, then frames until the state moves on.
        const auto idle = [&] {
            for (int frame = 0; frame < 90 && GetSceneStateManager().currentId == kSceneStateNone; ++frame)
                state->Update(1.0f);
        };
        for (std::uint32_t button : c.buttons) {
            idle();
            pad.pressed = pad.held = pad.repeat = button;
            state->Update(1.0f);
            pad.pressed = pad.held = pad.repeat = 0;
        }
        idle();
        EXPECT_EQ(TakeCommit(), c.commit);
        EXPECT_EQ(state->step, c.step);
        EXPECT_EQ(record->profile.currentProfile, c.expectedProfile);
        EXPECT_EQ(record->profile.byte10 != 0, c.reset);
        if (c.commit.id == 32) {
            EXPECT_EQ(record->setup.gameMode, 2);
        }
        delete state;
        ResetPadStates();
    }
}

// The screen asked for the hub: the state commits that push instead of its own move.
TEST_F(StateMainMenuTest, AHubRequestOfTheProfileSlotScreenIsCommitted) {
    CStateMainMenu* state = MakeState();
    ASSERT_NE(state, nullptr);
    state->step = 9;
    state->view.result = CMainMenuWindow::kResultChosen;
    ASSERT_EQ(GetSceneStateManager().RequestPush(CStateMainMenu::kHubId), kSceneStateNone);
    state->Update(1.0f);
    EXPECT_EQ(TakeCommit(), (SCommit{CStateMainMenu::kHubId, CSceneStateManager::ModePush, {0, 0, 0, 0}}));
    delete state;
}

// Leaving for the session start, the pre-battle menu or the collections releases the UI sets; the menus
// that follow the main menu keep them.
TEST_F(StateMainMenuTest, LeavingReleasesTheUiSetsOnlyForStatesThatLoadTheirOwn) {
    for (const std::int32_t next : {38, 36, 24, 31, 32, 35, 16, 9}) {
        SCOPED_TRACE(next);
        GetMenuBackground().loaded.store(1);
        CStateMainMenu* state = MakeState();
        ASSERT_NE(state, nullptr);
        GetSceneStateManager().currentId = next;
        state->Leave();
        const bool released = next == 38 || next == 36 || next == 24;
        EXPECT_EQ(GetMenuBackground().IsLoaded(), released ? 0 : 1);
        delete state;
        ResetManager();
        GetMenuBackground().Release();
    }
}

// Entering starts the menu music unless it plays or waits to start, takes the pending costume slots and
// clears the new-game flag; a return from the collections or the settings restarts the music, a return from
// the hub does not.
TEST_F(StateMainMenuTest, EnterAndResumeStartTheMenuMusicAndTakePendingCostumes) {
    record->counters.pendingCostumeCopy = 1;
    record->characters[0].pendingCostumeSlot = 3;
    record->characters[46].pendingCostumeSlot = 7;
    record->FlagWord() = kSetupFlagNewGame | CStateMainMenu::kFlagStoryStarted;
    CStateMainMenu* state = MakeState();
    ASSERT_NE(state, nullptr);
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    EXPECT_EQ(music.requestedTrack, CStateMainMenu::kMenuTrack);
    EXPECT_EQ(record->characters[0].costumeSlot, 3);
    EXPECT_EQ(record->characters[46].costumeSlot, 7);
    EXPECT_EQ(record->counters.pendingCostumeCopy, 0);
    EXPECT_EQ(record->FlagWord(), CStateMainMenu::kFlagStoryStarted);
    delete state;

    struct SCase {
        std::int32_t currentTrack;
        std::uint32_t flags;
        std::int32_t requestedTrack;
        std::int32_t previousId;
        bool plays;
    };
    const SCase cases[] = {
        {3, 0, CBgmPlayer::kNoTrack, 24, true},
        {3, 0, CBgmPlayer::kNoTrack, 16, true},
        {3, 0, CBgmPlayer::kNoTrack, 33, false},
        {CStateMainMenu::kMenuTrack, 0, CBgmPlayer::kNoTrack, 24, false},
        // Nothing plays and the menu track waits to start.
        {CBgmPlayer::kNoTrack, 0, CStateMainMenu::kMenuTrack, 16, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.currentTrack << " from " << c.previousId);
        state = MakeState();
        ASSERT_NE(state, nullptr);
        music.currentTrack = c.currentTrack;
        music.flags = c.flags;
        music.requestedTrack = c.requestedTrack;
        GetSceneStateManager().previousId = c.previousId;
        state->Resume(0, 0, 0, 0);
        EXPECT_EQ(music.requestedTrack != c.requestedTrack, c.plays);
        if (c.plays) {
            EXPECT_EQ(music.requestedTrack, CStateMainMenu::kMenuTrack);
        }
        delete state;
        ResetMusic();
        ResetManager();
    }
}

}  // namespace
