// The hub entry (34) and the character select (33) over the least hub, which asks for the main menu at its
// first update.
#include "flow/state_character_select.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "game/data/param_database.h"
#include "flow/scene_state_factory.h"
#include "flow/state_hub_entry.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "tests/flow/menu_state_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/hub/character_select_hub.h"

namespace {

// The entry number ties two places together: the profile names it as its entry row, and the
// parameter table holds the scene id in the row of that index. The id written there has to come
// back as the first argument of the pushed scene.
constexpr std::int32_t kItem = 5;
constexpr std::int32_t kStageEntry = 3;
constexpr std::int32_t kIntroScene = 41;

class CharacterSelectTest : public CMenuStateFixture {
protected:
    CharacterSelectTest() : CMenuStateFixture("chsel_") {}

    // The fade test creates the screen effect manager and leaves its release to this function,
    // which also runs when an assertion ends a test early. The music is stopped so that no track
    // carries over into the next test. The base teardown comes last.
    void TearDown() override {
        ReleaseScreenFxManager();
        CSoundSystem::GetBgmPlayer().ForceStop();
        CMenuStateFixture::TearDown();
    }

    // Item kItem's introduction is due, or one of its three conditions fails (0 none).
    void SetIntroduction(std::int32_t failing) {
        // Each call writes all the conditions again, so a case in a loop does not inherit the
        // failure set up by the one before it.
        SProfileBlock& slot = record->profile.Current();
        slot.selectedItem = kItem;
        slot.entryRow = kStageEntry;
        slot.keyed[0].key = kItem;
        // The value counts for the item whose key stands beside it. 36 meets the condition and 35
        // just misses it.
        slot.keyed[0].value = failing == 3 ? 35 : 36;
        record->profile.SetItemState(kItem, failing == 2 ? 1 : 2);
        CParamDatabase* database = GetParamDatabase();
        database->itemRows[kItem].value0 = failing == 1 ? 1 : 0;
        const std::int32_t scene = kIntroScene;
        // The scene id is copied as raw bytes to the start of the row that entryRow selects.
        std::memcpy(database->file12907Table1[kStageEntry].data(), &scene, sizeof(scene));
    }

};

TEST_F(CharacterSelectTest, TheHubEntryPushesTheIntroductionOnceOnlyWhenItIsDue) {
    struct SCase {
        std::int32_t argument;
        std::int32_t failing;
        bool pushes;
    };
    // The second case meets all three profile and table conditions but enters with argument 0,
    // which alone is enough to suppress the push.
    for (const SCase& c : {SCase{1, 0, true}, SCase{0, 0, false}, SCase{1, 1, false}, SCase{1, 2, false},
                           SCase{1, 3, false}}) {
        SCOPED_TRACE(c.argument * 10 + c.failing);
        SetIntroduction(c.failing);
        state = CreateSceneState(CStateHubEntry::kId);
        state->Enter(c.argument, 0, 0, 0);
        state->Update(1.0f);
        if (c.pushes) {
            EXPECT_EQ(TakeTransition(),
                      (SCommittedTransition{14, CSceneStateManager::ModePush, kIntroScene, 0, 0, 0}));
            // The scene pops back: the hub follows, without a second introduction.
            state->Resume(0, 0, 0, 0);
            // No condition is changed between the two updates, so this one checks that a resumed
            // state moves on instead of pushing again.
            state->Update(1.0f);
        }
        // The entry argument travels on as the second argument, behind a constant 1. These are the
        // mode and b that the next test passes to Enter.
        EXPECT_EQ(TakeTransition(),
                  (SCommittedTransition{CStateCharacterSelect::kId, CSceneStateManager::ModeReplace, 1, c.argument, 0, 0}));
        delete state;
        state = nullptr;
    }
}

TEST_F(CharacterSelectTest, TheHubLivesOnPool7AndStartsByTheEntryArguments) {
    struct SCase {
        std::int32_t mode;
        std::int32_t b;
        std::int32_t failing;
        std::int32_t argument;
        std::int32_t eventMode;
    };
    // Mode 1 hands b to the hub, as with 4, unless b is 1 and the introduction is due: then the
    // hub starts with 0 in event mode. With the introduction not due, b = 1 arrives unchanged.
    // Mode 0 ignores b, so 4 becomes 0.
    for (const SCase& c : {SCase{1, 1, 0, 0, 1}, SCase{1, 1, 2, 1, 0}, SCase{1, 4, 0, 4, 0}, SCase{0, 4, 0, 0, 0}}) {
        SCOPED_TRACE(c.mode * 100 + c.b * 10 + c.failing);
        SetIntroduction(c.failing);
        // Counted before the state is created, so the single extra block after Enter is the hub's
        // and the state itself takes none from this pool.
        const std::int32_t before = GetPool(CStateCharacterSelect::kHubPool)->CountUsedBlocks();
        auto* select = static_cast<CStateCharacterSelect*>(CreateSceneState(CStateCharacterSelect::kId));
        state = select;
        select->Enter(c.mode, c.b, 0, 0);
        ASSERT_NE(select->hub, nullptr);
        EXPECT_EQ(GetPool(CStateCharacterSelect::kHubPool)->CountUsedBlocks(), before + 1);
        EXPECT_EQ(select->hub->startArgument, c.argument);
        EXPECT_EQ(select->hub->eventMode, c.eventMode);
        select->Leave();
        EXPECT_EQ(select->hub, nullptr);
        EXPECT_EQ(GetPool(CStateCharacterSelect::kHubPool)->CountUsedBlocks(), before);
        delete state;
        state = nullptr;
    }
}

TEST_F(CharacterSelectTest, ModeZeroFadesInFromTheBackgroundAndModeOneRunsTheFadeBack) {
    ASSERT_EQ(CreateScreenFxManager(GetPool(1)), 1);
    for (const std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The screen comes covered from the state before.
        CScreenFxManager* fx = GetScreenFxManager();
        // Both passes share one manager, so the screen is covered again before each Enter to give
        // the fade the same starting point.
        fx->SetCovered();
        state = CreateSceneState(CStateCharacterSelect::kId);
        state->Enter(mode, 0, 0, 0);
        EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kFade1));
        fx->Update(0.45f);
        EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kFade1));
        // The fade ends in the update after the one that cleared it.
        fx->Update(0.1f);
        // The steps bracket the fade: it still runs at 0.45 and has cleared by 0.55. An update of
        // zero length is then enough to free the slot.
        fx->Update(0.0f);
        EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kFade1));
        state->Leave();
        delete state;
        state = nullptr;
    }
}

TEST_F(CharacterSelectTest, HubMusicByProfileSlotUnlessAKeptTrackPlays) {
    struct SCase {
        std::int32_t slot;
        std::int32_t current;
        std::int32_t wanted;
    };
    // Slot 1 wants track 59 and slot 0 wants 61, while -1 means leave the music alone. That is the
    // answer when the slot's own track already plays, or a kept one such as 76 or 42. The other
    // slot's track is not kept: slot 1 with 61 playing gives 59.
    for (const SCase& c : {SCase{1, 80, 59}, SCase{0, 80, 61}, SCase{1, 61, 59}, SCase{0, 59, 61}, SCase{1, 59, -1},
                           SCase{0, 61, -1}, SCase{0, 76, -1}, SCase{1, 42, -1}}) {
        EXPECT_EQ(CStateCharacterSelect::WantedTrack(c.slot, c.current), c.wanted) << c.slot << " " << c.current;
    }
}

// Towards the session start the session goes with the hub (its load progress is reset with it); towards the
// menu loader it stays.
TEST_F(CharacterSelectTest, LeavingTowardsTheSessionStartReleasesTheSession) {
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    for (const std::int32_t next : {38, 29}) {
        SCOPED_TRACE(next);
        state = CreateSceneState(CStateCharacterSelect::kId);
        state->Enter(0, 0, 0, 0);
        GetLoadProgress().flags.store(CLoadProgress::kFlagActive);
        // Leave learns the destination from the manager's current id, so it is set by hand here,
        // before the call.
        GetSceneStateManager().currentId = next;
        state->Leave();
        EXPECT_EQ(GetLoadProgress().flags.load(), next == 38 ? 0u : CLoadProgress::kFlagActive);
        delete state;
        state = nullptr;
        ResetManager();
    }
    // The pass for 29 runs last and leaves the active flag set in the shared load progress, so it
    // is cleared by hand.
    GetLoadProgress().flags.store(0);
    ReleaseGameSystemManager();
}

// A reset waits until the hub allows it; the hub's own requests are committed as the hub makes them.
TEST_F(CharacterSelectTest, AResetIsHonouredOnlyWhenTheHubAllowsIt) {
    auto* select = static_cast<CStateCharacterSelect*>(CreateSceneState(CStateCharacterSelect::kId));
    state = select;
    select->Enter(0, 0, 0, 0);
    // The request is raised once for both updates, so the second shows that a refused reset stays
    // pending.
    GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
    select->hub->resetReady = 0;
    select->hub->leaveRequested = 1;
    select->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kNoMenuTransition);
    select->hub->resetReady = 1;
    select->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{29, CSceneStateManager::ModeReplace, 23, 0, 0, 0}));
}

}  // namespace
