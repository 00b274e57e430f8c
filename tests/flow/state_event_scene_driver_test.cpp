/*
 * Runs the state that plays an event scene over a battle and checks the modes it goes through, the
 * transitions it commits and what it leaves behind. The fixture writes a small scene table with
 * scene files, builds the managers the state works with and stacks two fake states. Run takes the
 * part of the main loop: it updates the state and the screen effects, takes each committed
 * transition and resumes the state after a push. EventSceneRequest names the scene and the battle
 * manager slot says whether there is a battle, so the tests set both before Enter.
 */
#include "flow/state_event_scene_driver.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "spine/game_system_manager.h"
#include "flow_fixture.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/camera/effect_manager.h"
#include "game/render/model_draw_manager.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_manager.h"
#include "online/online_flags.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/event_scene_writer.h"
#include "tools/content/game_database_writer.h"
#include "ui/battle/battle_map.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

using S = CStateEventSceneDriver;
using STransition = SCommittedTransition;
constexpr std::int32_t kPush = CSceneStateManager::ModePush;
constexpr std::int32_t kPop = CSceneStateManager::ModePop;
// The battle play state the driver was pushed over.
constexpr std::int32_t kBelow = 11;
constexpr std::uint32_t kStart = 0x800;

// The test's event scene table: a plain scene, a closing scene that decides the battle, a prepared closing
// scene that ends with its movie, a scene that is not available and a plain scene without a scene file. The
// scenes with files end at their first frame.
enum EScene : std::int32_t { kPlain = 0, kClosing = 1, kPreparedClosing = 2, kUnavailable = 3, kWithoutFile = 4 };
constexpr content::SEventSceneFileRow kRows[] = {
    {0, 1, 4, 80, 0},
    {SEventSceneRowLayout::kKindClosing, 1, 4, 80, 0},
    {SEventSceneRowLayout::kKindClosing, 1, 4, 80, 1},
    {0, 0, 4, 80, 0},
    {0, 1, 4, 80, 0},
};

class EventSceneDriverTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        files[SGameDatabaseFiles::kEventSceneTable] = {
            content::WriteEventSceneTable(kRows, static_cast<std::uint32_t>(std::size(kRows))), false};
        // An event at time 0 followed by the end record gives a scene whose end frame is 0.
        const content::SEventRecordSpec records[] = {content::AtTimeRecord(0), content::EndSceneRecord()};
        const std::vector<std::vector<std::uint8_t>> streams{content::WriteEventStream(records)};
        // kWithoutFile has an available row but gets no file, which is how the tests get a scene
        // that passes the table and still cannot start.
        for (const std::int32_t scene : {kPlain, kClosing, kPreparedClosing})
            files[SEventSceneFileLayout::kFileBase + scene] = {content::WriteEventSceneFile(streams), false};
        StartFiles(files);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_NE(CreateStageFrameDriver(GetPool(1)), nullptr);
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        ASSERT_NE(CreateBattleMission(GetPool(1), GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        // The slot holds a plain pointer to the fixture's member, so TearDown clears it before the
        // fixture goes. An empty slot is what puts the state outside a battle.
        BattleManagerTable[kBattleManagerSlot] = &battle;
        record = GetProgressRecord();
        GetApplication().stepSeconds = 1.0f / 60.0f;
        ResetManager();
        StartSeamLog();
    }

    void TearDown() override {
        StopSeamLog();
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        EventSceneRequest.sceneId = 999;
        ResetManager();
        // The fakes are the fixture's: the manager must not delete them.
        CSceneStateManager& manager = GetSceneStateManager();
        // ResetManager above has just put both fakes back on the stack, so these lines have to
        // follow it.
        manager.stack[0] = nullptr;
        manager.stack[1] = nullptr;
        manager.top = 0;
        GetPadState(0).Clear();
        ReleaseGameDatabase();
        DestroyBattleMission();
        ReleaseGameSystemManager();
        ReleaseStageFrameDriver();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CUiFixture::TearDown();
    }

    // The driver sits on the stack over the battle.
    void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.flags = 0;
        manager.stack[0] = &below;
        // Slot 1 is the driver's place, taken by a fake with its id; the state under test is a
        // separate object that the fixture does not put on the stack.
        manager.stack[1] = &top;
        manager.top = 1;
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    STransition TakeTransition() {
        CSceneStateManager& manager = GetSceneStateManager();
        const std::int32_t* args = manager.enterArgs;
        // Copied before ResetManager, because args points into the manager's own words, which the
        // reset sets to zero.
        const STransition t = {manager.currentId, manager.mode.load(), args[0], args[1], args[2], args[3]};
        ResetManager();
        return t;
    }

    struct SScript {
        // The modes the state went through, from Enter on, each once.
        std::vector<std::int32_t> modes;
        std::vector<STransition> transitions;
    };

    // Frames (the state's update, then the screen effects) until the state pops, at most ten seconds. A
    // pushed state pops back at once with skipAnswer; START is pressed once in mode 5 when asked.
    SScript Run(S& state, std::int32_t skipAnswer = 0, bool pressStart = false) {
        SScript script;
        script.modes.push_back(state.mode);
        for (int frame = 0; frame < 600; ++frame) {
            if (pressStart && state.mode == S::kModePlaying) {
                GetPadState(0).pressed = kStart;
                pressStart = false;
            }
            state.Update(1.0f);
            GetScreenFxManager()->Update(1.0f / 60.0f);
            GetPadState(0).Clear();
            // Sampled once per frame, after Update and before any Resume: a mode entered and left
            // within one update is not listed, and one that Resume sets shows up only if it still
            // stands after the next update.
            if (state.mode != script.modes.back()) script.modes.push_back(state.mode);
            if (GetSceneStateManager().mode.load() == CSceneStateManager::ModeDone) continue;
            const STransition t = TakeTransition();
            script.transitions.push_back(t);
            // A pop ends the run. Anything else is taken as a push, such as the movie or the skip
            // question, and is answered at once as if the pushed state had popped.
            if (t.mode == kPop) break;
            state.Resume(skipAnswer, 0, 0, 0);
        }
        return script;
    }

    static bool Called(std::string_view name) {
        const std::vector<SSeamCall> calls = TakeSeamCalls();
        return std::any_of(calls.begin(), calls.end(), [&](const SSeamCall& call) { return call.name == name; });
    }

    CBattleManager battle;
    CBarePostEffects postEffects;
    std::vector<std::string> log;
    CFakeState below{kBelow, &log};
    CFakeState top{S::kId, &log};
    CProgressRecord* record = nullptr;
};

TEST_F(EventSceneDriverTest, TheModeScriptOfEachKindOfBattleScene) {
    struct SCase {
        const char* what;
        std::int32_t scene;
        std::int32_t enterA;
        std::int32_t startable;
        std::int32_t skipAnswer;
        bool pressStart;
        std::vector<std::int32_t> modes;
        std::vector<STransition> transitions;
    };
    // The first mode is the one Enter chose: 0 for a battle scene to load, 1 for a request scene
    // (enterA 1), 2 for a prepared one. Scenes that decide the battle go on to 13 and 14 and pop
    // with the arguments 1, 1; the other pops carry zeros. The declined question has no pop in its
    // list: Run gives up after 600 frames with the mode still 5.
    const SCase cases[] = {
        {"load, start, play to the end", kPlain, 0, 1, 0, false, {0, 3, 5, 9, 10, 11}, {{kBelow, kPop, 0, 0, 0, 0}}},
        {"a scene that cannot start ends through mode 11 at once",
         kPlain, 0, 0, 0, false, {0, 3, 11}, {{kBelow, kPop, 0, 0, 0, 0}}},
        {"a closing scene decides the battle",
         kClosing, 0, 1, 0, false, {0, 3, 5, 9, 10, 11, 13, 14}, {{kBelow, kPop, 1, 1, 0, 0}}},
        {"a prepared scene ends with its movie and decides",
         kPreparedClosing, 0, 1, 0, false, {2, 4, 6, 12, 13, 14},
         {{2, kPush, kPreparedClosing + S::kMovieBase, 0, 0, 0}, {kBelow, kPop, 1, 1, 0, 0}}},
        {"a request scene skipped through the question",
         kPlain, 1, 1, 1, true, {1, 5, 7, 8, 9, 10, 11},
         {{22, kPush, 0, 0, 0, 0}, {kBelow, kPop, 0, 0, 0, 0}}},
        {"a request scene whose question is declined plays on",
         kPlain, 1, 1, 0, true, {1, 5}, {{22, kPush, 0, 0, 0, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The battle, the record and the mission are shared by the cases, so what the case before
        // left in them is put back first.
        battle.eventScene.Unload(0);
        record->battle.outcome = CBattleProgress::kRunning;
        record->battle.progressFlags = 0;
        GetBattleMission()->state = 1;
        EventSceneRequest.sceneId = c.startable != 0 ? c.scene : kWithoutFile;
        S state;
        state.Enter(c.enterA, 0, 0, 0);
        const SScript script = Run(state, c.skipAnswer, c.pressStart);
        EXPECT_EQ(script.modes, c.modes);
        EXPECT_EQ(script.transitions, c.transitions);
        // Taken from the expected modes, not the actual ones, so a run that stops short cannot
        // excuse a missing result. For a deciding scene four things have to change together: the
        // outcome, flag 0x2, the mission state from 1 to 4 and the event-played flag.
        const bool decided = c.modes.back() == S::kModeWaitSilence;
        EXPECT_EQ(record->battle.outcome, decided ? CBattleProgress::kWon : CBattleProgress::kRunning);
        EXPECT_EQ((record->battle.progressFlags & 0x2) != 0, decided);
        EXPECT_EQ(GetBattleMission()->state, decided ? 4u : 1u);
        EXPECT_EQ((battle.stateFlags & CBattleManager::kStateEventPlayed) != 0, decided);
        state.Leave();
        battle.stateFlags = 0;
    }
}

TEST_F(EventSceneDriverTest, ScenesWithoutAPlayableRowPopWithoutLoading) {
    // No scene, an id past the 190 scenes, one past the table, and a row that is not available.
    for (std::int32_t scene : {999, 190, 7, static_cast<std::int32_t>(kUnavailable)}) {
        SCOPED_TRACE(scene);
        battle.eventScene.Unload(0);
        EventSceneRequest.sceneId = scene;
        S state;
        state.Enter(0, 0, 0, 0);
        TakeSeamCalls();
        const SScript script = Run(state);
        EXPECT_EQ(battle.eventScene.loadState, CEventScene::kStateUnloaded);
        EXPECT_EQ(script.modes, (std::vector<std::int32_t>{S::kModeLoad, S::kModeAfterMovie}));
        EXPECT_EQ(script.transitions, (std::vector<STransition>{{kBelow, kPop, 0, 0, 0, 0}}));
        state.Leave();
    }
}

TEST_F(EventSceneDriverTest, OutsideABattleOnlyTheFadesRun) {
    // Has to be done before Enter, which goes straight to mode 5 when there is no battle.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    EventSceneRequest.sceneId = kClosing;
    S state;
    state.Enter(0, 0, 0, 0);
    EXPECT_EQ(state.countdown, 3);
    EXPECT_TRUE(GetScreenFxManager()->IsSlotBusy(CScreenFxManager::kFade1));
    TakeSeamCalls();
    const SScript script = Run(state);
    EXPECT_EQ(script.modes, (std::vector<std::int32_t>{5, 9, 10, 11}));
    EXPECT_EQ(script.transitions, (std::vector<STransition>{{kBelow, kPop, 0, 0, 0, 0}}));
    EXPECT_FALSE(Called("CEventScene::Update"));
    EXPECT_EQ(record->battle.outcome, CBattleProgress::kRunning);
    state.Leave();
}

TEST_F(EventSceneDriverTest, LeaveRestoresTheLayoutThePostEffectsAndTheOnlineWords) {
    EventSceneRequest.sceneId = kPlain;
    CPostEffectController& effects = *GetPostEffectController();
    // Set before Enter so that both halves can be seen: Enter turns it off, and Leave brings back
    // the 1 found here.
    effects.slots[1][13].drawingEnabled = 1;
    S state;
    state.Enter(0, 0, 0, 0);
    EXPECT_EQ(GetStageFrameDriver()->layoutInForce, 0);
    EXPECT_NE(GetGameSystemManager()->sessionFlags & 0x4, 0u);
    EXPECT_EQ(effects.slots[1][13].drawingEnabled, 0) << "one-shots held while the scene plays";
    EXPECT_EQ(record->contentFlags.galleryColumn3[kPlain] & 0x20, 0x20);

    // One blend above its limit and one below zero: Leave has to bring 7 down to blendLimits[0]
    // and -1 up to 0.
    effects.blends[0] = 7.0f;
    effects.blends[1] = -1.0f;
    // Leave has to take out kSkipRelayed alone and let kPlaying through. The two skip request
    // words are set to 3 and 9 so that their zeros afterwards are the work of Leave.
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kSkipRelayed | SOnlineFlags::kPlaying);
    record->SetRunWord(kRunSkipRequest, 3);
    record->SetRunWord(kRunSkipRequest + 4, 9);
    state.Leave();
    EXPECT_EQ(GetStageFrameDriver()->layoutInForce, 1);
    EXPECT_EQ(GetGameSystemManager()->sessionFlags & 0x4, 0u);
    EXPECT_EQ(effects.slots[0][0].agingEnabled, 1);
    EXPECT_EQ(effects.slots[1][13].drawingEnabled, 1);
    EXPECT_FLOAT_EQ(effects.blends[0], effects.blendLimits[0]);
    EXPECT_FLOAT_EQ(effects.blends[1], 0.0f);
    EXPECT_EQ(record->OnlineFlags(), SOnlineFlags::kPlaying);
    EXPECT_EQ(record->RunWord(kRunSkipRequest), 0u);
    EXPECT_EQ(record->RunWord(kRunSkipRequest + 4), 0u);
}

// While the application holds the step the scene's time stands: the scene is not advanced and does not end.
TEST_F(EventSceneDriverTest, TheApplicationsStepHoldStopsTheScene) {
    EventSceneRequest.sceneId = kPlain;
    S state;
    state.Enter(0, 0, 0, 0);
    for (int frame = 0; frame < 120 && state.mode != S::kModeStart; ++frame) state.Update(1.0f);
    ASSERT_EQ(state.mode, S::kModeStart);
    CApplication& application = GetApplication();
    application.pauseFlag = 1;
    TakeSeamCalls();
    // The hold does not keep the state from going from start to playing; it keeps the scene's
    // clock at 0, which is why ten updates do not reach the end.
    for (int frame = 0; frame < 10; ++frame) state.Update(1.0f);
    EXPECT_EQ(state.mode, S::kModePlaying);
    EXPECT_EQ(battle.eventScene.time, 0.0f);
    // Frames let through by the resume word play on: the scene ends once its clock passes its end frame 0.
    application.resumeFlag = 1;
    // The end takes two updates after the release: the mode is still playing after the first and
    // changes in the second.
    state.Update(1.0f);
    EXPECT_EQ(state.mode, S::kModePlaying);
    state.Update(1.0f);
    EXPECT_EQ(state.mode, S::kModeEndScene);
    // The application object is shared, and this fixture's TearDown leaves these two flags alone.
    application.pauseFlag = 0;
    application.resumeFlag = 0;
    state.Leave();
}

// The clean-up frame takes the scene's models out of the draw passes and, while effects run, steps them once
// more and has the next PreDraw draw the battle whatever the mode.
TEST_F(EventSceneDriverTest, TheCleanUpFrameResetsTheDrawPassesAndStepsTheEffects) {
    CModelDrawManager* models = CreateModelDrawManager(GetPool(1));
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(models->mainPasses[0].Init(GetPool(1), 4, 16, 4));
    CEffectManager* effects = CreateEffectManager(GetPool(1));
    ASSERT_NE(effects, nullptr);
    // 0x8 is the session flag with which effects run in the clean-up frame; the round with 0 has
    // to leave them unstepped.
    for (const std::uint32_t sessionFlags : {0u, 0x8u}) {
        SCOPED_TRACE(sessionFlags);
        GetGameSystemManager()->sessionFlags = sessionFlags;
        battle.eventScene.Unload(0);
            EventSceneRequest.sceneId = kPlain;
        // A mark that must still be 5 when the clean-up mode is reached and 0 one update later,
        // which pins the reset to that frame.
        models->mainPasses[0].firstTotal = 5;
        S state;
        state.Enter(0, 0, 0, 0);
        // Ends when the clean-up mode is set but has not been run, so that the update after the
        // loop is the clean-up frame itself.
        for (int frame = 0; frame < 600 && state.mode != S::kModeCleanUp; ++frame) {
            state.Update(1.0f);
            GetScreenFxManager()->Update(1.0f / 60.0f);
        }
        ASSERT_EQ(state.mode, S::kModeCleanUp);
        EXPECT_EQ(models->mainPasses[0].firstTotal, 5u);
        effects->spawnBudgets.Reset();
        state.Update(1.0f);
        EXPECT_EQ(state.mode, S::kModeCountdown);
        EXPECT_EQ(models->mainPasses[0].firstTotal, 0u);
        // A stepped effect frame advances the spawn budgets.
        EXPECT_EQ(effects->spawnBudgets.budgets[0].counter, sessionFlags != 0 ? 1 : 0);
        EXPECT_EQ(state.forceDraw, sessionFlags != 0 ? 1 : 0);
        // PreDraw spends the flag, so the forced draw holds for one frame.
        state.PreDraw();
        EXPECT_EQ(state.forceDraw, 0);
        state.Leave();
    }
    ReleaseEffectManager();
    ReleaseModelDrawManager();
}

// A scene that starts takes the light set of the stage area it stands in; a table without that row leaves
// the scene's copies as they were.
TEST_F(EventSceneDriverTest, AStartedSceneTakesTheLightSetOfItsArea) {
    CStageManager stage;
    SetStageManager(&stage);
    CGameSystemManager& system = *GetGameSystemManager();
    for (const std::uint32_t rows : {2u, 0u}) {
        SCOPED_TRACE(rows);
        // A 16-byte head whose first byte is the row count, then 944 bytes a row, so two rows take
        // 16 + 1888 = 1904 bytes.
        std::vector<std::uint8_t> table(16 + 944 * rows, 0);
        table[0] = static_cast<std::uint8_t>(rows);
        // Fills each row with its index plus one: bytes 16 to 959 get 1, bytes 960 to 1903 get 2.
        // A 2 in a scene's copy would thus mean that the wrong row was taken.
        for (std::uint32_t i = 16; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>((i - 16) / 944 + 1);
        // The system is handed the vector's own memory, so the pointer is taken back below before
        // the vector of this round is destroyed.
        system.stageTable = table.data();
        system.stageTableSize = static_cast<std::uint32_t>(table.size());
        battle.eventScene.Unload(0);
        for (auto& copy : battle.eventScene.lightBlock) std::fill(std::begin(copy), std::end(copy), 0);
            EventSceneRequest.sceneId = kPlain;
        S state;
        state.Enter(0, 0, 0, 0);
        for (int frame = 0; frame < 120 && state.mode <= S::kModeStart; ++frame) state.Update(1.0f);
        EXPECT_GT(state.mode, S::kModeStart);
        // A bare stage reads area 0 everywhere.
        const std::uint8_t expected = rows != 0 ? 1 : 0;
        for (const auto& copy : battle.eventScene.lightBlock) {
            EXPECT_EQ(copy[0], expected);
            EXPECT_EQ(copy[943], expected);
        }
        state.Leave();
        EXPECT_EQ(stage.passPending, 1) << "the battle's next frame runs the stage pass";
        stage.passPending = 0;
        system.stageTable = nullptr;
        system.stageTableSize = 0;
    }
    // The stage is a local variable, so its registration has to end before the function does.
    SetStageManager(nullptr);
}

// A request scene shows a battle map of its own while it plays and gives it back when it ends.
TEST_F(EventSceneDriverTest, ARequestSceneHasItsOwnBattleMap) {
    EventSceneRequest.sceneId = kPlain;
    S state;
    state.Enter(0, 0, 0, 0);
    EXPECT_EQ(state.battleMap, nullptr);
    state.Leave();
    // The same object is entered again after Leave, now as a request scene, which shows that the
    // map depends on Enter's first argument and not on the requested scene.
    state.Enter(1, 0, 0, 0);
    ASSERT_NE(state.battleMap, nullptr);
    state.Leave();
    EXPECT_EQ(state.battleMap, nullptr);
}

// In the cases mode 0 fades a panel out, from opacity 255 to 0, while it slides off by 30; mode 1
// fades one in from an offset of -30 to its place. Directions 1 and 2 slide along x, 3 along y,
// and 0 gives no slide. Mode 2 shows the panel whole and in place even at t = 0.25, and mode 3
// draws nothing.
TEST(PortraitPanelLook, PanelsFadeAndSlideByModeAndDirection) {
    struct SCase {
        std::int32_t mode;
        std::int32_t direction;
        float t;
        bool drawn;
        SPortraitPanelLook look;
    };
    // At t = 0.5 the progress is whole.
    const SCase cases[] = {
        {0, 1, 0.0f, true, {255.0f, 0.0f, 0.0f}},    {0, 1, 0.5f, true, {0.0f, 30.0f, 0.0f}},
        {1, 2, 0.0f, true, {0.0f, -30.0f, 0.0f}},    {1, 3, 0.5f, true, {255.0f, 0.0f, 0.0f}},
        {1, 3, 0.0f, true, {0.0f, 0.0f, -30.0f}},    {1, 0, 0.0f, true, {0.0f, 0.0f, 0.0f}},
        {2, 1, 0.25f, true, {255.0f, 0.0f, 0.0f}},   {3, 1, 0.25f, false, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " direction " << c.direction << " t " << c.t);
        // -1 equals none of the expected numbers, so a member that the function does not write is
        // noticed.
        SPortraitPanelLook look = {-1.0f, -1.0f, -1.0f};
        ASSERT_EQ(ComputePortraitPanelLook(c.mode, c.direction, c.t, &look), c.drawn);
        if (!c.drawn) continue;
        EXPECT_NEAR(look.opacity, c.look.opacity, 1e-3f);
        EXPECT_NEAR(look.offsetX, c.look.offsetX, 1e-3f);
        EXPECT_NEAR(look.offsetY, c.look.offsetY, 1e-3f);
    }
}

}  // namespace
