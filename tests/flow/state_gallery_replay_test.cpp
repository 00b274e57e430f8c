/*
 * Checks two states that play a scene and then hand control back: one lends the record's battle
 * set-up to an event scene and pushes the scene driver, the other runs a comic talk scene. The way
 * out depends on the state that came before, so Make sets previousId ahead of Enter. The tests
 * call Enter, Update, Resume and Leave themselves and read each commit with Take, which also puts
 * the manager's top back to 0; a state that is to pop therefore needs StackBelow again after a
 * Take.
 */
#include "flow/state_gallery_replay.h"

#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "spine/load_progress.h"
#include "flow_fixture.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "flow/state_talk_scene.h"
#include "game/scene/event_scene.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/comic_script_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/sample_comic.h"
#include "ui/comic/comic_event_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"

namespace {

using SValues = CStateGalleryReplay::SSetupValues;
constexpr std::int32_t kPush = CSceneStateManager::ModePush;
constexpr std::int32_t kPop = CSceneStateManager::ModePop;
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
constexpr std::uint32_t kStart = 0x800;

// Scene 0 stands on stage 4; scene 1 names a stage past the stage table.
constexpr content::SEventSceneFileRow kRows[] = {
    {0, 1, 4, 80, 0},
    {0, 1, 40, 80, 0},
};

class ReplayAndTalkTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        files[SGameDatabaseFiles::kEventSceneTable] = {
            content::WriteEventSceneTable(kRows, static_cast<std::uint32_t>(std::size(kRows))), false};
        // Talk scene 3: a comic whose only command stops the music, so that it ends at its first step.
        content::AddComicFiles(files, 3, {content::ComicCommand(kComicMusicStop, {30})}, {"line"});
        StartFilesAndSound(files);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        record = GetProgressRecord();
        ResetManager();
    }

    void TearDown() override {
        CSceneStateManager& manager = GetSceneStateManager();
        // Emptied before the state below is deleted. Both states are the fixture's to delete, so a
        // test that deletes its own state early has to set the pointer to null, or it would be
        // deleted twice.
        manager.stack[0] = nullptr;
        if (below != nullptr) delete below;
        if (state != nullptr) delete state;
        ResetManager();
        manager.previousId = kSceneStateNone;
        manager.flags = 0;
        // These words are global and the tests change them; a finished-load flag left set would
        // let the next replay pass its wait at once.
        GetLoadProgress().flags.store(0);
        GetPadState(0).Clear();
        EventSceneRequest.sceneId = 999;
        EventScenePlayed = 0;
        CComicEventPlayer::Destroy();
        GetMenuBackground().Release();
        ReleaseGameDatabase();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CUiFixture::TearDown();
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        // Slot 0 keeps its pointer, but top no longer counts it as lying under another state.
        manager.top = 0;
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    // The transition committed since the last take.
    static SCommittedTransition Take() {
        CSceneStateManager& manager = GetSceneStateManager();
        // Copied before the reset zeroes the words. With nothing committed the id is
        // kSceneStateNone, which the replay test relies on while the loads run.
        const SCommittedTransition t = {manager.currentId, manager.mode.load(), manager.enterArgs[0],
                                        manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]};
        ResetManager();
        return t;
    }

    // A state under the one tested, so that it can pop.
    void StackBelow() {
        // The state below is a gallery replay, created but not entered, which is why the expected
        // pops carry that id.
        if (below == nullptr) below = CreateSceneState(CStateGalleryReplay::kId);
        CSceneStateManager& manager = GetSceneStateManager();
        manager.stack[0] = below;
        manager.top = 1;
    }

    // Updates the scene and the screen's fades until it leaves, at most two seconds.
    SCommittedTransition RunUntilCommit(CStateTalkScene& talk) {
        for (int frame = 0; frame < 120; ++frame) {
            StackBelow();
            talk.Update(1.0f);
            if (GetSceneStateManager().currentId != kSceneStateNone) return Take();
            GetScreenFxManager()->Update(1.0f / 60.0f);
        }
        // No commit in 120 frames gives a transition with the id kSceneStateNone, which equals
        // none of the expected exits, so a scene that hangs fails the comparison.
        return Take();
    }

    template <class TState>
    TState* Make(std::int32_t previous, std::int32_t a, std::int32_t b, std::int32_t c) {
        GetSceneStateManager().previousId = previous;
        auto* made = static_cast<TState*>(CreateSceneState(TState::kId));
        // Stored before Enter, so that TearDown deletes the state even when an assertion ends the
        // test early.
        state = made;
        if (made != nullptr) made->Enter(a, b, c, 0);
        return made;
    }

    static SValues Values(const SBattleSetupArea& setup) {
        return {setup.stageEntry, setup.stageId, setup.entryRows[0], setup.value8, setup.gameMode, setup.entryCount};
    }

    static void ExpectValues(const SBattleSetupArea& setup, const SValues& v) {
        const SValues got = Values(setup);
        EXPECT_EQ(got.entry, v.entry);
        EXPECT_EQ(got.stage, v.stage);
        EXPECT_EQ(got.selection, v.selection);
        EXPECT_EQ(got.secondSelection, v.secondSelection);
        EXPECT_EQ(got.gameMode, v.gameMode);
        EXPECT_EQ(got.count, v.count);
    }

    CProgressRecord* record = nullptr;
    CSceneState* state = nullptr;
    CSceneState* below = nullptr;
};

// The replay borrows the record's battle set-up for the scene's stage and gives back exactly what was there,
// in both copies.
TEST_F(ReplayAndTalkTest, TheReplayPlaysTheSceneOnItsStageAndRestoresTheSetUpInBothCopies) {
    // The two copies differ in every field, so a Leave that wrote one of them over both would be
    // caught. They also differ throughout from the borrowed values, so a missing restore cannot
    // pass by chance.
    const SValues first = {412, 17, 9, 1234, 1, 5};
    const SValues second = {77, 3, 200, 65000, 2, 13};
    auto set = [](SBattleSetupArea& setup, const SValues& v) {
        setup.stageEntry = v.entry;
        setup.stageId = v.stage;
        setup.entryRows[0] = v.selection;
        setup.value8 = v.secondSelection;
        setup.gameMode = v.gameMode;
        setup.entryCount = v.count;
    };
    set(record->setup, first);
    set(record->battle.setup, second);

    auto* replay = Make<CStateGalleryReplay>(24, 0, 7, 9);
    ASSERT_NE(replay, nullptr);
    ASSERT_EQ(replay->refused, 0);
    // Both selections are 4, the stage in the row of scene 0, and mode and count are 0; both
    // copies have to show the same loan.
    const SValues borrowed = {34, 30, 4, 4, 0, 0};
    ExpectValues(record->setup, borrowed);
    ExpectValues(record->battle.setup, borrowed);

    // The battle's loads run first.
    replay->Update(1.0f);
    // Nothing is committed while the load flags are not set; the push follows in the first update
    // after they are.
    EXPECT_EQ(Take().id, kSceneStateNone);
    GetLoadProgress().SetFlags(CLoadProgress::kFlagAllDone);
    replay->Update(1.0f);
    EXPECT_EQ(Take(), (SCommittedTransition{12, kPush, 0, 0, 0, 1}));
    EXPECT_EQ(record->requests.pendingEventScene, 0);

    // The driver popped: back to the collections with their arguments.
    replay->Resume(0, 0, 0, 0);
    replay->Update(1.0f);
    // The second and third arguments of Enter, 7 and 9, come back as the first two of the replace.
    EXPECT_EQ(Take(), (SCommittedTransition{24, kReplace, 7, 9, 0, 0}));
    replay->Leave();
    ExpectValues(record->setup, first);
    ExpectValues(record->battle.setup, second);
}

TEST_F(ReplayAndTalkTest, AReplayOutsideTheTablesIsRefusedAndGoesBack) {
    // Scene 1 has a row, but its stage 40 is past the stage table; 190 and 5000 are past the
    // scenes and -1 is below them.
    for (const std::int32_t scene : {1, 190, 5000, -1}) {
        SCOPED_TRACE(scene);
        record->setup.stageEntry = 412;
        auto* replay = Make<CStateGalleryReplay>(24, scene, 3, 4);
        ASSERT_NE(replay, nullptr);
        EXPECT_EQ(replay->refused, 1);
        // The 412 is checked here and again after Leave: a refused replay has borrowed nothing, so
        // its Leave must not write a set-up back.
        EXPECT_EQ(record->setup.stageEntry, 412);
        replay->Update(1.0f);
        EXPECT_EQ(Take(), (SCommittedTransition{24, kReplace, 3, 4, 0, 0}));
        replay->Leave();
        EXPECT_EQ(record->setup.stageEntry, 412);
        delete replay;
        state = nullptr;
    }
}

// Where a talk scene goes when it ends: back to the collections with their arguments, with its result to
// the presentations that pushed it, or plainly back. A scene that does not load ends at its first update the
// same way.
TEST_F(ReplayAndTalkTest, ATalkSceneEndsAtItsFirstUpdateAndLeavesByWhereItCameFrom) {
    struct SCase {
        const char* name;
        std::int32_t previous;
        std::int32_t talk;
        std::int32_t b;
        std::int32_t c;
        SCommittedTransition exit;
    };
    // With 24 as the previous state the exit is a replace that hands b and c back. With 38 it is a
    // pop, where b = c = 1 gives a 2 in the second argument, but only if the scene loaded. Talk
    // scenes 52 and 60 have no comic here and do not load.
    const SCase cases[] = {
        {"from the collections", 24, 3, 5, 6, {24, kReplace, 5, 6, 0, 0}},
        {"failed from the collections", 24, 60, 5, 6, {24, kReplace, 5, 6, 0, 0}},
        {"with its result", 38, 3, 1, 1, {CStateGalleryReplay::kId, kPop, 0, 2, 0, 0}},
        {"plain", 38, 3, 0, 0, {CStateGalleryReplay::kId, kPop, 0, 0, 0, 0}},
        {"failed", 38, 52, 1, 1, {CStateGalleryReplay::kId, kPop, 0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* talk = Make<CStateTalkScene>(c.previous, c.talk, c.b, c.c);
        ASSERT_NE(talk, nullptr);
        EXPECT_EQ(talk->phase, c.talk < 52 ? CStateTalkScene::kPlaying : CStateTalkScene::kFinished);
        EXPECT_EQ(RunUntilCommit(*talk), c.exit);
        talk->Leave();
        EXPECT_EQ(GetComicEventPlayer(), nullptr);
        delete talk;
        state = nullptr;
    }
}

TEST_F(ReplayAndTalkTest, StartAsksTheSkipQuestionAndAYesSkipsTheScene) {
    auto* talk = Make<CStateTalkScene>(38, 3, 0, 1);
    ASSERT_NE(talk, nullptr);
    // The mark for talk scene 3 is already set by Enter, before the scene has been played to its
    // end.
    EXPECT_EQ(record->contentFlags.galleryColumn1[3] & 0x20, 0x20);
    GetPadState(0).pressed = kStart;
    StackBelow();
    talk->Update(1.0f);
    EXPECT_EQ(Take(), (SCommittedTransition{22, kPush, 0, 2, 0, 0}));
    GetPadState(0).Clear();
    talk->Resume(1, 0, 0, 0);
    // The first argument is 1 for the skip, against 0 for a scene that ended by itself; the 2 goes
    // with the last argument of Make being 1, as in the case that returns its result.
    EXPECT_EQ(RunUntilCommit(*talk), (SCommittedTransition{CStateGalleryReplay::kId, kPop, 1, 2, 0, 0}));
    EXPECT_EQ(talk->skipped, 1);
}

}  // namespace
