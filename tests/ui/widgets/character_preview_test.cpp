#include "ui/widgets/character_preview.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/camera/motion_camera.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/instance_only_draw_manager.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

using P = CCharacterPreview;

// Entry rows of the fixture and the model of each of their costumes: model = 100 x row + costume + 1.
constexpr std::int32_t kRowA = 3;
constexpr std::int32_t kRowB = 4;
constexpr std::int32_t kRowC = 5;
constexpr std::int32_t kCostumes = 3;
constexpr std::uintptr_t kHoldKey = 99;

std::uint32_t ModelOf(std::int32_t row, std::int32_t costume) {
    return static_cast<std::uint32_t>(100 * row + costume + 1);
}
// Rows of the second unit tables, enough for every model.
constexpr std::uint32_t kTypes = 300;

class CharacterPreviewTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        content::AddSampleGameDatabase(entries);
        // The unit types of the fixture's models, all from the second tables: a model record 600 deep and
        // 100 high.
        content::CDatabaseFileWriter characters = content::CharacterTableWriter(kTypes);
        content::CDatabaseFileWriter types = content::UnitTypeTableWriter(kTypes);
        content::SUnitTypeRows type;
        type.width = 600;
        type.height = 100;
        for (const std::int32_t row : {kRowA, kRowB, kRowC})
            for (std::int32_t costume = 0; costume < kCostumes; ++costume)
                content::PutUnitType(characters, types, ModelOf(row, costume) - 212, type);
        entries[SGameDatabaseFiles::kCharacterA2] = {characters.Image(), false};
        entries[SGameDatabaseFiles::kCharacterB2] = {types.Image(), false};
        StartFiles(entries);
        LoadFontAndAtlas();
        CGameDatabase* gameDatabase = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(gameDatabase, nullptr);
        ASSERT_EQ(gameDatabase->Load(), 1);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        CParamDatabase* database = GetParamDatabase();
        std::uint16_t variant = 0;
        for (const std::int32_t row : {kRowA, kRowB, kRowC}) {
            EntryRow& entry = database->entryRows[row];
            for (std::uint16_t& id : entry.variantIds) id = 0xFFFF;
            for (std::int32_t costume = 0; costume < kCostumes; ++costume, ++variant) {
                entry.variantIds[costume] = variant;
                VariantRow& record = database->variantRows[variant];
                record.value0 = static_cast<std::uint16_t>(ModelOf(row, costume));
                record.value8 = static_cast<std::uint16_t>(ModelOf(row, costume) + 1000);
            }
        }
        // Costume 2 of row C has a record that is unset in its last id field.
        database->variantRows[database->entryRows[kRowC].variantIds[2]].value8 = 0xFFFF;

        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        ASSERT_NE(CreateStageFrameDriver(GetPool(1)), nullptr);
        ASSERT_EQ(units.pool.Init(2, &unitHeap), 1);
        units.unitLimit = 2;
        battle.unitManager = &units;
        battle.followCamera = &follow;
        battle.motionCamera = &motion;
        battle.cameraDirector = &director;
        director.setCount = 2;
        battle.stateFlags = CBattleManager::kStateFlag40;
        BattleManagerTable[kBattleManagerSlot] = &battle;
        GetPadState(0).Clear();
        preview.Reset(0);
        TakeSeamCalls();
    }
    void TearDown() override {
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        units.pool.ReleaseAll();
        ReleaseGameDatabase();
        ReleaseBackReadMgr();
        ReleaseStageFrameDriver();
        ReleaseParamDatabase();
        GetPadState(0).Clear();
        TakeSeamCalls();
        CUiFixture::TearDown();
    }

    static CBackReadMgr& Reads() { return *GetBackReadMgr(); }
    // Jobs stay queued while held.
    static void HoldJobs() { Reads().SetGroupFilter(kHoldKey); }
    static void RunJobs() {
        Reads().SetGroupFilter(CBackReadMgr::kAnyGroup);
        Reads().WaitIdle(true);
    }
    static bool Queued(std::uint32_t kind, std::uint32_t model) { return Reads().HasJobPair(kind, model); }

    // Updates until the state is reached, at most `limit` times; the updates taken.
    int UpdateUntil(std::int32_t state, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            if (preview.state == state) return i;
            preview.Update();
        }
        return preview.state == state ? limit : -1;
    }

    // From a request to the model shown, the loads run at once.
    void Show(std::int32_t row, std::int32_t costume) {
        preview.SetRequest(row, costume);
        ASSERT_GE(UpdateUntil(P::kLoading), 0);
        RunJobs();
        ASSERT_GE(UpdateUntil(P::kShown), 0);
        preview.Update();
    }

    CFailingAllocator unitHeap{1 << 20};
    CUnitManager units;
    CFollowCamera follow;
    CMotionCamera motion;
    CCameraDirector director;
    CBattleManager battle;
    CCharacterPreview preview;
};

TEST_F(CharacterPreviewTest, AnUnsetCostumeLoadsCostumeZero) {
    struct SCase {
        std::int32_t row, costume, wanted;
    };
    const SCase cases[] = {
        {kRowA, 1, 1},
        // No variant in the slot, a slot past the entry's sixteen, a record unset in its last field.
        {kRowA, 7, 0},
        {kRowB, 16, 0},
        {kRowC, 2, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.costume);
        preview.SetRequest(c.row, c.costume);
        EXPECT_EQ(preview.requested.character, c.row);
        EXPECT_EQ(preview.requested.costume, c.wanted);
    }
    // The loads and the unit take costume 0's model.
    preview.Reset(0);
    HoldJobs();
    preview.SetRequest(kRowC, 2);
    ASSERT_GE(UpdateUntil(P::kLoading), 0);
    EXPECT_TRUE(Queued(P::kLoadJobKind, ModelOf(kRowC, 0)));
    RunJobs();
    ASSERT_GE(UpdateUntil(P::kShown), 0);
    ASSERT_NE(preview.unit, nullptr);
    EXPECT_EQ(preview.unit->model.modelId, static_cast<std::int16_t>(ModelOf(kRowC, 0)));
    EXPECT_EQ(preview.unit->model.setting, static_cast<std::int32_t>(ModelOf(kRowC, 0) + 1000));
}

TEST_F(CharacterPreviewTest, TwoChangesDuringOneLoadCancelOnceAndLoadOnlyTheLastPair) {
    HoldJobs();
    preview.SetRequest(kRowA, 0);
    ASSERT_GE(UpdateUntil(P::kLoading), 0);
    EXPECT_TRUE(Queued(P::kLoadJobKind, ModelOf(kRowA, 0)));
    preview.Update();
    EXPECT_EQ(preview.state, P::kLoading);

    preview.SetRequest(kRowB, 1);
    preview.Update();
    EXPECT_EQ(preview.state, P::kCancelling);
    EXPECT_FALSE(Reads().HasJob(P::kLoadJobKind));
    preview.SetRequest(kRowC, 1);
    // The worker, woken for the held jobs, goes back to waiting, as it does within a frame in the game.
    Reads().WaitIdle(true);
    // Nothing more is cancelled: the old pair is released and unloaded, then the last one loads.
    ASSERT_GE(UpdateUntil(P::kUnloading), 0);
    EXPECT_EQ(preview.unit, nullptr);
    EXPECT_TRUE(Queued(P::kUnloadJobKind, ModelOf(kRowA, 0)));
    preview.Update();
    EXPECT_EQ(preview.state, P::kUnloading);
    RunJobs();
    HoldJobs();
    ASSERT_GE(UpdateUntil(P::kLoading), 0);
    EXPECT_EQ(preview.shown.character, kRowC);
    EXPECT_TRUE(Queued(P::kLoadJobKind, ModelOf(kRowC, 1)));
    EXPECT_FALSE(Queued(P::kLoadJobKind, ModelOf(kRowB, 1)));
}

TEST_F(CharacterPreviewTest, AShownModelIsTheFirstPlayersUnitFramedByTheFocusCamera) {
    Show(kRowA, 0);
    ASSERT_EQ(preview.state, P::kShown);
    CUnit* unit = preview.unit;
    ASSERT_EQ(unit, units.pool.block);
    EXPECT_EQ(battle.playerUnit[0], unit);
    EXPECT_TRUE(unit->IsPlayerControlled());
    EXPECT_EQ(unit->GetPlayerIndex(), 0);
    EXPECT_EQ(director.sets[0].followCamera.GetFollowedUnit(), unit) << "one player: the unit takes player 0's camera";
    EXPECT_EQ(battle.stateFlags & CBattleManager::kStateFlag40, 0u);
    EXPECT_EQ(units.liveUnitCount, 1);
    EXPECT_EQ(follow.unit, unit);
    EXPECT_EQ(motion.unit, unit);
    constexpr std::uint32_t kPreviewKinds = CUnit::kKindEventControlled | CUnit::kKindPreview;
    EXPECT_EQ(unit->kindFlags & kPreviewKinds, kPreviewKinds);
    // Display mode 0 shows the model highlighted only.
    EXPECT_EQ(unit->model.drawFlags, CUnitModel::kDrawHighlight);
    // The focus camera took the view: target (0, 100, 0) from the body, which stands 100 - 111 above the
    // ground, moved by -110 x 600 / 600; eye (0, 100, 600).
    const CCameraPositionSlot& focus = director.sets[0].stageShots.focusPoint;
    EXPECT_FLOAT_EQ(focus.target.x, -110.0f);
    EXPECT_FLOAT_EQ(focus.target.y, 89.0f);
    EXPECT_FLOAT_EQ(focus.eye.z, 600.0f);
    EXPECT_EQ(director.sets[0].priority, 128u);

    // A full turn of player 0's right stick turns the facing two degrees a frame; the stage step runs.
    const std::uint32_t runs = GetStageFrameDriver()->runCount;
    GetPadState(0).rightX = 1.0f;
    for (int frame = 0; frame < 45; ++frame) preview.Update();
    EXPECT_EQ(GetStageFrameDriver()->runCount, runs + 45);
    // 45 frames make a quarter turn, from +z towards +x.
    EXPECT_NEAR(std::atan2(unit->facing.x, unit->facing.z), std::acos(-1.0f) / 2.0f, 1e-3f);
    EXPECT_EQ(preview.state, P::kShown);
    preview.displayMode = 1;
    preview.Update();
    EXPECT_EQ(unit->model.drawFlags, CUnitModel::kDrawDisplay);
}

TEST_F(CharacterPreviewTest, HoldHidesAndUnloadsTheModelAndStartsNoLoad) {
    // The unit's model: its halves carry the removal, and the frame's flip makes it due.
    CFailingAllocator modelHeap{2 << 20};
    CInstanceOnlyDrawManager models(&modelHeap);
    Show(kRowB, 2);
    ASSERT_EQ(preview.state, P::kShown);
    CUnit* unit = preview.unit;
    preview.displayMode = 1;
    preview.hold = 1;
    preview.Update();
    EXPECT_EQ(preview.state, P::kHiding);
    EXPECT_EQ(unit->model.drawFlags, CUnitModel::kDrawHighlight);
    ASSERT_GE(UpdateUntil(P::kWaitRemoval), 10);
    // The removal is asked for the next frame.
    EXPECT_FALSE(unit->IsRemovePending());
    EXPECT_EQ(unit->model.NextHalf().flags & CUnitModel::kFrameRemove, CUnitModel::kFrameRemove);
    // The battle frame's attack pass ends the unit once its removal is due; the preview then lets it go and
    // unloads ten frames later, the frame that found the unit gone counting as the first.
    for (int frame = 0; frame < 20 && preview.unit != nullptr; ++frame) preview.Update();
    EXPECT_EQ(preview.unit, nullptr);
    EXPECT_FALSE(unit->IsActive());
    HoldJobs();
    ASSERT_EQ(UpdateUntil(P::kUnloading), 9);
    EXPECT_TRUE(Queued(P::kUnloadJobKind, ModelOf(kRowB, 2)));
    RunJobs();
    ASSERT_GE(UpdateUntil(P::kIdle), 0);
    for (int frame = 0; frame < 5; ++frame) preview.Update();
    EXPECT_EQ(preview.state, P::kIdle);
    EXPECT_FALSE(Reads().HasJobs());
    // The sign shows while held.
    preview.DrawLoadingSign();
    EXPECT_FALSE(Quads(Finish()).empty());
}

TEST_F(CharacterPreviewTest, WithNoFreeUnitItStaysFailedUntilReset) {
    units.unitLimit = 0;
    preview.SetRequest(kRowA, 0);
    ASSERT_GE(UpdateUntil(P::kLoading), 0);
    RunJobs();
    ASSERT_GE(UpdateUntil(P::kFailed), 0);
    preview.SetRequest(kRowB, 0);
    for (int frame = 0; frame < 30; ++frame) preview.Update();
    EXPECT_EQ(preview.state, P::kFailed);
    EXPECT_EQ(preview.unit, nullptr);
    EXPECT_EQ(battle.playerUnit[0], nullptr);
    EXPECT_EQ(director.sets[0].stageShots.focusPoint.eye.z, 0.0f) << "no focus shot was taken";
    preview.Reset(7);
    EXPECT_EQ(preview.state, P::kIdle);
    EXPECT_EQ(preview.ownerValue, 7);
    EXPECT_EQ(preview.requested.character, P::kNoCharacter);
}

TEST_F(CharacterPreviewTest, TheScenePassRunsTheDrawCallbackEachTime) {
    static int calls = 0;
    calls = 0;
    preview.renderCallback.Execute(nullptr);  // none installed
    preview.drawCallback = [] { ++calls; };
    preview.renderCallback.Execute(nullptr);
    preview.renderCallback.Execute(nullptr);
    EXPECT_EQ(calls, 2);
}

TEST_F(CharacterPreviewTest, IdleNeedsStateZeroAndAReaderWithNothingQueued) {
    EXPECT_EQ(preview.IsIdle(), 1);
    HoldJobs();
    ASSERT_EQ(Reads().AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, 5, 3), 1);
    EXPECT_EQ(preview.IsIdle(), 0);
    RunJobs();
    EXPECT_EQ(preview.IsIdle(), 1);
    preview.SetRequest(kRowA, 0);
    preview.Update();
    EXPECT_EQ(preview.IsIdle(), 0);
    ReleaseBackReadMgr();
    EXPECT_EQ(preview.IsIdle(), 0);
    preview.state = P::kIdle;
    EXPECT_EQ(preview.IsIdle(), 1);
}

TEST_F(CharacterPreviewTest, TheSignShowsWhileALoadIsWantedOrHeld) {
    struct SCase {
        std::int32_t state;
        bool requested;
        std::int32_t hold;
        bool drawn;
    };
    const SCase cases[] = {
        {P::kIdle, false, 0, false}, {P::kIdle, true, 0, true},      {P::kLoading, true, 0, true},
        {P::kFailed, true, 0, true}, {P::kSettling, true, 0, false}, {P::kShown, true, 0, false},
        {P::kShown, false, 1, true}, {P::kHiding, false, 1, true},   {P::kFailed + 1, true, 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.state);
        preview.state = c.state;
        preview.requested = {c.requested ? kRowA : P::kNoCharacter, 0};
        preview.hold = c.hold;
        preview.DrawLoadingSign();
        EXPECT_EQ(!Quads(Finish()).empty(), c.drawn);
    }
}

TEST_F(CharacterPreviewTest, TheSignGainsADotEveryHalfSecondUpToThree) {
    // The caption at design (100, 200) on the 1.5-times back buffer; dots at its right end on its bottom
    // line.
    std::vector<int> framesWithDots(4);
    for (int frame = 0; frame < 120; ++frame) {
        DrawPreviewLoadingSign(100, 200);
        const std::vector<CUiFixture::SQuad> quads = Quads(Finish());
        ASSERT_GE(quads.size(), 1u);
        ASSERT_LE(quads.size(), 4u);
        ++framesWithDots[quads.size() - 1];
        EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 150.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 468.0f * 1.5f);
        if (quads.size() >= 2) {
            EXPECT_FLOAT_EQ(quads[1].corners[0].x + 0.5f, 468.0f * 1.5f);
            EXPECT_FLOAT_EQ(quads[1].corners[3].y + 0.5f, 248.0f * 1.5f);
        }
    }
    EXPECT_EQ(framesWithDots, (std::vector<int>{30, 30, 30, 30}));
}

}  // namespace
