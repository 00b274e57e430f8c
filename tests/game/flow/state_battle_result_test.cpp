/*
 * Drives the battle result state by hand, with no scene state manager loop around it. A test puts
 * the battle's outcome in the progress record, makes and starts the state with Make, updates it,
 * and reads the transition it asked for from the global manager. TakeRequest resets that manager
 * after each read, since it is shared by all the states made. The later tests skip the pages by
 * writing the phase directly: 23 is the save routine, whose position is saveStep, and 24 is the
 * exit. Static helpers and the flags set at creation are checked without running the phases.
 */
#include "game/flow/state_battle_result.h"

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/spine/save_manager.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_factory.h"
#include "game/flow/scene_state_manager.h"
#include "game/flow/state_save_data.h"
#include "game/sound/se_manager.h"
#include "online/online_flags.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// What a state asked of the scene state manager.
struct SRequest {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t a;
    bool operator==(const SRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SRequest& request) {
    return out << "{" << request.id << ", mode " << request.mode << ", " << request.a << "}";
}

// Equal to what TakeRequest reads from a manager that was just reset, so an idle manager needs no
// special case.
constexpr SRequest kNoRequest = {kSceneStateNone, CSceneStateManager::ModeDone, 0};
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
constexpr std::int32_t kPush = CSceneStateManager::ModePush;

// A story battle's record in the sample database, without a screen effect manager (fades are done at once)
// and with a save manager that has no save bound.
class BattleResultTest : public CSampleDatabaseFixture {
protected:
    BattleResultTest() : CSampleDatabaseFixture("result_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        // The exit test shows that play mode 3 leaves for state 29 with argument 23, which is the
        // exit the free story test expects without setting a mode of its own.
        record->setup.stageEntry = 3;
        record->setup.gameMode = 0;
        record->setup.playMode = 3;
        ASSERT_EQ(CreateSaveManager(GetPool(1)), 1);
        ResetManager();
    }

    void TearDown() override {
        ResetManager();
        GetSeManager().GetRequestPool().StopAll();
        DestroySaveManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // Creating the state sets the threaded entry flag and the loading callback, so both are
    // cleared along with the ids. Of the arguments only the first is reset, the only one SRequest
    // carries.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.previousId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.flags = 0;
        manager.loadingCallback = nullptr;
        manager.enterArgs[0] = 0;
    }

    static SRequest TakeRequest() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SRequest request = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager();
        return request;
    }

    // The outcome is written before the state is created and started, because it decides which
    // pages run. The caller owns the returned state and deletes it.
    CStateBattleResult* Make(std::int32_t outcome) {
        record->battle.outcome = outcome;
        auto* state = static_cast<CStateBattleResult*>(CreateSceneState(CStateBattleResult::kId));
        state->Start();
        return state;
    }

    // Updates until the state asks for a transition (at most 400 updates), keeping the phases and pages it
    // went through.
    SRequest RunUntilRequest(CStateBattleResult& state) {
        // The limit turns a state that never asks for anything into a failed comparison instead of
        // a hang.
        for (int frame = 0; frame < 400; ++frame) {
            state.Update(1.0f);
            // Read after the update, so a phase that is entered and left within one update is not
            // recorded.
            phases.insert(state.phase);
            // One entry is added for each update that ends with a valid page, and repeats are not
            // folded. Comparing the whole list therefore also requires that a page is current
            // after one update only.
            if (state.currentPage < CStateBattleResult::kPageCount) pages.push_back(state.currentPage);
            if (GetSceneStateManager().mode.load() != CSceneStateManager::ModeDone) return TakeRequest();
        }
        return kNoRequest;
    }

    CProgressRecord* record = nullptr;
    std::set<std::int32_t> phases;
    std::vector<std::int32_t> pages;
};

TEST_F(BattleResultTest, AWonBattleRunsEveryPageAndALostOneTheSummaryOnly) {
    struct SCase {
        std::int32_t outcome;
        std::vector<std::int32_t> pages;
        bool midPhases;
    };
    using P = CStateBattleResult;
    const SCase cases[] = {
        {CBattleProgress::kWon,
         {P::kPageRewards, P::kPageSummary, P::kPageEntries, P::kPageCompletion, P::kPageNextEntries,
          P::kPageClosing},
         true},
        {CBattleProgress::kLost, {P::kPageSummary}, false},
        {CBattleProgress::kLeft, {P::kPageSummary}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.outcome);
        // RunUntilRequest only adds to these two members, so the previous case's entries have to
        // go.
        phases.clear();
        pages.clear();
        CStateBattleResult* state = Make(c.outcome);
        // The first stop: the save through the save-data state, as no save is bound.
        EXPECT_EQ(RunUntilRequest(*state), (SRequest{CStateBattleResult::kSaveDataId, kPush, 0}));
        EXPECT_EQ(pages, c.pages);
        bool mid = false;
        // True when at least one phase from 7 to 14 was seen: phases {6, 15} give false, {6, 9}
        // give true.
        for (std::int32_t phase = 7; phase <= 14; ++phase) mid = mid || phases.count(phase) != 0;
        EXPECT_EQ(mid, c.midPhases);
        state->Leave();
        delete state;
    }
}

TEST_F(BattleResultTest, ANewlyObtainedGroupFlagShowsTheObtainedItemsPage) {
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    // Set once Start has run, on the state's own after data. A plain win shows rewards, summary,
    // entries; with this bit the obtained page takes index 2 and entries moves to 3.
    state->after.conditionGroups[7][4] = 0x01;
    RunUntilRequest(*state);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[2], CStateBattleResult::kPageObtained);
    EXPECT_EQ(pages[3], CStateBattleResult::kPageEntries);
    delete state;
}

TEST_F(BattleResultTest, APortraitPopupHaltsThePages) {
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    // Five updates bring the state to a phase that the next update would leave. The single update
    // at the end proves it, so the 20 updates in between stand still because of the popup and not
    // because the phase was long.
    for (int i = 0; i < 5; ++i) state->Update(1.0f);
    const std::int32_t phase = state->phase;
    state->popupActive = 1;
    for (int i = 0; i < 20; ++i) state->Update(1.0f);
    EXPECT_EQ(state->phase, phase);
    state->popupActive = 0;
    state->Update(1.0f);
    EXPECT_NE(state->phase, phase);
    delete state;
}

TEST_F(BattleResultTest, TheExitFollowsTheSessionOrigin) {
    struct SCase {
        std::uint8_t origin;
        std::int32_t onlineGuest;
        SRequest exit;
    };
    // Origin 2 is the only one that leaves for state 34, with argument 1, or 0 for an online
    // guest. The others go to 29: origins 0 and 1 with 31, origin 6 with 35, and 3, 5 and 255 with
    // the common 23.
    const SCase cases[] = {
        {0, 0, {29, kReplace, 31}}, {1, 0, {29, kReplace, 31}}, {2, 0, {34, kReplace, 1}},
        {2, 1, {34, kReplace, 0}},  {6, 0, {29, kReplace, 35}}, {3, 0, {29, kReplace, 23}},
        {5, 0, {29, kReplace, 23}}, {255, 0, {29, kReplace, 23}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.origin));
        record->setup.playMode = c.origin;
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->onlineGuest = c.onlineGuest;
        // Jumps over the pages and the save straight to the exit.
        state->phase = 24;
        EXPECT_EQ(RunUntilRequest(*state), c.exit);
        delete state;
    }
}

TEST_F(BattleResultTest, FreeStoryModeSavesOnlyForAnOnlineGuest) {
    record->setup.gameMode = 2;
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    ASSERT_EQ(state->onlineGuest, 0);
    // Phase 23 with step 0 is the start of the save routine. Without a guest it falls through to
    // the exit without pushing the save-data state.
    state->phase = 23;
    state->saveStep = 0;
    EXPECT_EQ(RunUntilRequest(*state), (SRequest{29, kReplace, 23}));
    // The same state is wound back to the start of the routine, so the guest flag is the only
    // difference between the two runs.
    state->phase = 23;
    state->saveStep = 0;
    state->onlineGuest = 1;
    EXPECT_EQ(RunUntilRequest(*state), (SRequest{CStateBattleResult::kSaveDataId, kPush, 0}));
    delete state;
}

TEST_F(BattleResultTest, TheSaveRoutineFollowsTheSaveDataResult) {
    struct SCase {
        std::int32_t saveResult;
        std::int32_t step;
        SRequest request;
    };
    const SCase cases[] = {
        {CStateSaveData::kResultSaved, CStateBattleResult::kSaveDone, kNoRequest},
        // A failed save is shown by the save-data state and tried again.
        {CStateSaveData::kResultNoSpace, 1, {CStateBattleResult::kSaveDataId, kPush, 2}},
        {CStateSaveData::kResultNone, 4, kNoRequest},
        {CStateSaveData::kResultNoData, 4, kNoRequest},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.saveResult);
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        // Step 5 is where the routine waits for the save-data state, so Resume delivers the result
        // as if that state had just been popped.
        state->phase = 23;
        state->saveStep = 5;
        state->Resume(c.saveResult, 0, 0, 0);
        state->Update(1.0f);
        // Step 3 leads to the retry question. The results without saved data are expected at step
        // 4, so a state still at 3 gets one more update.
        if (state->saveStep == 3) state->Update(1.0f);
        EXPECT_EQ(state->saveStep, c.step);
        EXPECT_EQ(TakeRequest(), c.request);
        delete state;
    }
}

TEST_F(BattleResultTest, TheRetryQuestionGoesOnWithoutSavingOrSavesAgain) {
    for (const std::int32_t choice : {0, 1}) {
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->phase = 23;
        state->saveStep = 3;
        // Ends when either answer has taken effect, step 1 for saving again or a phase other than
        // 23 for going on, and after 300 updates at the latest.
        for (int frame = 0; frame < 300 && state->saveStep != 1 && state->phase == 23; ++frame) {
            PressForDialog(state->question, choice);
            state->Update(1.0f);
        }
        // The pads are global, so a press left in place would reach the next round's dialog.
        ReleaseDialogPads();
        if (choice == 0) {
            EXPECT_EQ(state->phase, 24);
        } else {
            EXPECT_EQ(state->saveStep, 1);
        }
        delete state;
        // Nothing here calls TakeRequest, so the manager is cleared by hand before the next state
        // is made.
        ResetManager();
    }
}

TEST(BattleResultPictures, PortraitNumbersAboveTheRangeHaveNoPicture) {
    struct SCase {
        std::int32_t portrait;
        std::int32_t file;
    };
    // The cases fit two ranges: up to 36 the file is 4756 plus the number (36 gives 4792), from 37
    // it is 4729 plus the number (78 gives 4807). Portrait 37 thus lands on 4766, the file the
    // first range gives for 10. Outside 0 to 78 the result is -1.
    const SCase cases[] = {{0, 4756}, {36, 4792}, {37, 4766}, {51, 4780}, {78, 4807}, {79, -1}, {200, -1}, {-1, -1}};
    for (const SCase& c : cases) EXPECT_EQ(CStateBattleResult::PortraitFileOf(c.portrait), c.file) << c.portrait;
}

TEST_F(BattleResultTest, PlayerIndexesResolveToTheLocalPlayerOnlyOnline) {
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(0), 0);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(1), 1);
    // Offline the index comes back unchanged. With the network flag set and local player 1, both
    // indexes move up by one, so 0 gives the local player.
    record->battle.progressFlags |= kProgressFlagNetwork;
    record->SetRunWord(kRunLocalPlayer, 1);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(0), 1);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(1), 2);
}

TEST_F(BattleResultTest, TheStartAsksForTheInitialisationThreadBehindBlack) {
    CSceneStateManager& manager = GetSceneStateManager();
    // Created without Make, since the flag and the callback must already be there before Start
    // runs. SetUp cleared both, so they can only come from the creation.
    CSceneState* state = CreateSceneState(CStateBattleResult::kId);
    EXPECT_NE(manager.flags & CSceneStateManager::kFlagThreadedEntry, 0);
    EXPECT_EQ(manager.loadingCallback, &FillScreenBlack);
    delete state;
}

}  // namespace
