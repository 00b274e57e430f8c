/*
 * Runs whole passes of the stage scene builder against scripted jobs that record their runs and
 * can be held midway. A pass begins with Kick and a view mask, takes a camera and a light for each
 * view plus one signal that the frame's inputs are complete, and ends in FinishFrame, which gives
 * up the steps whose inputs did not come. Done and skipped bit masks per view show how far each
 * step got, and the script's run list shows which jobs ran. The script is shared by the tests, so
 * the fixture resets it before each one. The focus calculation is also checked directly, without a
 * builder.
 */
#include "game/stage/area_grid.h"
#include "game/stage/stage_scene_builder.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "tests/support/map_object_test_table.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_visibility_jobs.h"
#include "tests/game/stage/scripted_jobs.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/followed_unit_battle.h"

namespace {

// Seven steps per view, one bit each. Bits 0, 1 and 2 stand for the camera, the light and the
// frame inputs; 0x8, 0x10, 0x20 and 0x40 are the grid span, instance list, part list and render
// item steps.
constexpr std::uint32_t kAllSteps = 0x7F;

zuno::S_CAMERA CameraWithMatrix() {
    zuno::S_CAMERA camera{};
    for (int r = 0; r < 4; ++r) {
        // Each cell gets a different value, 1 to 4 in row 0 and 31 to 34 in row 3, so swapped rows
        // and columns would show. Small whole numbers also keep the plane sums exact in float.
        for (int c = 0; c < 4; ++c) camera.viewProjection.m[r][c] = static_cast<float>(10 * r + c + 1);
    }
    return camera;
}

// Owns a job system and a builder that draw on a private heap, and compares both that heap and the
// engine's after tear-down, so a block left behind fails whichever test left it.
class StageSceneBuilderTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        CJobScript::Get().Reset();
        // Taken before the job system and the builder exist, so whatever either takes from the
        // engine heap has to be back by tear-down.
        systemBytes = Heap()->BytesInUse();
        kinds = ScriptedKinds();
        jobs = CStageJobSystem::Create(&heap, kinds.data());
        ASSERT_NE(jobs, nullptr);
        context.jobSystem = jobs;
        builder = CStageSceneBuilder::Create(&heap);
        ASSERT_NE(builder, nullptr);
    }
    void TearDown() override {
        // The builder goes first because its destruction waits for jobs that still run in the job
        // system. The pointer is null here when a test destroyed the builder itself.
        CStageSceneBuilder::Destroy(builder);
        if (jobs != nullptr) jobs->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
        EXPECT_EQ(Heap()->BytesInUse(), systemBytes);
        CEngineFixture::TearDown();
    }
    // Gives one view its two inputs, camera first. The frame-inputs signal is left to the caller
    // because it is given once for all views of the pass.
    void HandOver(std::int32_t view) {
        builder->SetViewCamera(view, CameraWithMatrix());
        builder->SetViewLight(view, StageViewLight{});
    }
    std::vector<std::int32_t> KindsRun() {
        std::vector<std::int32_t> run;
        for (const SJobRun& job : CJobScript::Get().Runs()) run.push_back(job.kind);
        return run;
    }

    CFailingAllocator heap{1 << 20};
    // A member, so the pointer passed to CStageJobSystem::Create stays valid for the whole test.
    std::vector<StageJobKind> kinds;
    CStageJobSystem* jobs = nullptr;
    // Kick takes its address. Tests that point it at a grid or a table clear that pointer again
    // before they release the object.
    StageRenderContext context;
    CStageSceneBuilder* builder = nullptr;
    std::int32_t systemBytes = 0;
};

TEST_F(StageSceneBuilderTest, AFullFrameRunsTheFourJobsOfEachViewInOrder) {
    ASSERT_TRUE(builder->IsIdle());
    // The mask has one bit per view: 3 means views 0 and 1, 1 means view 0 alone.
    ASSERT_EQ(builder->Kick(&context, 3), 1);
    EXPECT_FALSE(builder->IsIdle());
    HandOver(0);
    HandOver(1);
    builder->SetFrameInputsComplete();
    builder->WaitForDrawLists();
    builder->WaitForVisibility();
    builder->FinishFrame();
    EXPECT_TRUE(builder->IsIdle());
    for (std::int32_t v = 0; v < 2; ++v) {
        EXPECT_EQ(builder->GetDoneSteps(v), kAllSteps);
        EXPECT_EQ(builder->GetSkippedSteps(v), 0u);
    }
    const std::vector<std::int32_t> run = KindsRun();
    ASSERT_EQ(run.size(), 8u);
    // Within a view the kinds follow each other; each kind ran once per view.
    for (std::int32_t kind = 0; kind < 4; ++kind) EXPECT_EQ(std::count(run.begin(), run.end(), kind), 2);
    // Every slot was given back: the next pass finds them all again.
    for (std::int32_t kind = 0; kind < 4; ++kind) {
        // Both slots are taken before either goes back, so this needs two free slots of the kind,
        // one for each view. A slot kept by the pass would make a take fail.
        CStageSceneJob* a = jobs->TakeSlot(kind);
        CStageSceneJob* b = jobs->TakeSlot(kind);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        jobs->ReturnSlot(a);
        jobs->ReturnSlot(b);
    }
}

TEST_F(StageSceneBuilderTest, AKickWhileBusyIsRefusedAndChangesNothing) {
    // The hold has to be in place before the kick, or the job could run through before the second
    // Kick is tried.
    CJobScript::Get().Hold(kStageJobInstanceList);
    ASSERT_EQ(builder->Kick(&context, 1), 1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    // The second job to start is the held instance list, after the grid spans. From here the pass
    // is certain to be in progress.
    ASSERT_TRUE(CJobScript::Get().WaitStarted(2));
    EXPECT_EQ(builder->Kick(&context, 3), 0);
    CJobScript::Get().Release();
    builder->FinishFrame();
    // The running pass went on with its own mask: view 0 done, view 1 never touched.
    EXPECT_EQ(builder->GetDoneSteps(0), kAllSteps);
    // A view in the mask ends with all seven bits spread over done and skipped, so zero in both
    // proves that the refused mask 3 did not add view 1.
    EXPECT_EQ(builder->GetDoneSteps(1), 0u);
    EXPECT_EQ(builder->GetSkippedSteps(1), 0u);
    // The refusal leaves no lasting state: once the pass has ended a kick is accepted again. This
    // one gets no inputs, so FinishFrame alone has to end it.
    EXPECT_EQ(builder->Kick(&context, 1), 1);
    builder->FinishFrame();
}

// Which inputs a frame hands over before FinishFrame, and what the view's steps end as.
struct SPartialFrame {
    const char* name;
    bool camera;
    bool light;
    bool inputs;
    // Done and skipped split 0x7F between them, as in 0x6 and 0x79: a step ends in one of the two
    // and not in both.
    std::uint32_t done;
    std::uint32_t skipped;
    std::size_t jobs;
};

TEST_F(StageSceneBuilderTest, FinishFrameGivesUpMissingInputsAndEveryStepThatNeedsThem) {
    // The grid span step needs camera and light; the steps after it also need the frame inputs.
    // Without those inputs the camera, light and grid span steps still finish, 0x1 + 0x2 + 0x8 =
    // 0xB, with one job run, and the remaining 0x74 is skipped.
    const SPartialFrame frames[] = {
        {"nothing", false, false, false, 0x0, 0x7F, 0},
        {"light before its camera, no camera", false, true, true, 0x6, 0x79, 0},
        {"camera without light", true, false, true, 0x5, 0x7A, 0},
        {"no frame inputs", true, true, false, 0xB, 0x74, 1},
        {"everything", true, true, true, 0x7F, 0x0, 4},
    };
    for (const SPartialFrame& frame : frames) {
        SCOPED_TRACE(frame.name);
        // Clears the runs of the previous row, so the job count below belongs to this frame alone.
        CJobScript::Get().Reset();
        ASSERT_EQ(builder->Kick(&context, 1), 1);
        // Light before camera, the reverse of HandOver: the order of the two must not matter.
        if (frame.light) builder->SetViewLight(0, StageViewLight{});
        if (frame.camera) builder->SetViewCamera(0, CameraWithMatrix());
        if (frame.inputs) builder->SetFrameInputsComplete();
        if (frame.jobs == 4) builder->WaitForVisibility();
        // The grid span job must be under way before FinishFrame, so that the expected 0x8 does
        // not depend on how fast a worker picks it up.
        if (frame.jobs == 1) {
            ASSERT_TRUE(CJobScript::Get().WaitStarted(1));
        }
        builder->FinishFrame();
        EXPECT_TRUE(builder->IsIdle());
        EXPECT_EQ(builder->GetDoneSteps(0), frame.done);
        EXPECT_EQ(builder->GetSkippedSteps(0), frame.skipped);
        EXPECT_EQ(CJobScript::Get().Runs().size(), frame.jobs);
        // The stage pass's waits return once the builder is idle.
        builder->WaitForDrawLists();
        builder->WaitForVisibility();
    }
}

TEST_F(StageSceneBuilderTest, TheDrawListsAreReadyWhileThePartListJobStillRuns) {
    CJobScript& script = CJobScript::Get();
    script.Hold(kStageJobPartList);
    ASSERT_EQ(builder->Kick(&context, 3), 1);
    HandOver(1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    builder->WaitForDrawLists();
    // Six starts are two grid span, two instance list and two part list jobs, so both views are
    // now stopped in the held step.
    ASSERT_TRUE(script.WaitStarted(6));
    EXPECT_FALSE(builder->IsIdle());
    EXPECT_EQ(builder->GetDoneSteps(0) & 0x10, 0x10u);
    EXPECT_EQ(builder->GetDoneSteps(1) & 0x10, 0x10u);
    EXPECT_EQ(builder->GetDoneSteps(0) & 0x20, 0u);
    // One release for each view's held part list job.
    script.Release(2);
    builder->WaitForVisibility();
    EXPECT_EQ(builder->GetDoneSteps(0) & 0x20, 0x20u);
    EXPECT_EQ(builder->GetDoneSteps(1) & 0x20, 0x20u);
    builder->FinishFrame();
    EXPECT_EQ(script.Runs().size(), 8u);
}

// The followed unit goes on moving on the main thread while the pass runs: the part list job sees it where
// it stood when its view's camera was handed over, however late the step starts.
TEST_F(StageSceneBuilderTest, ThePartListFocusIsTheFollowedUnitAsItStoodAtTheCameraHandOver) {
    // The unit's height of 20 lies below its ground, 0, plus 80, so the focus is expected at y =
    // 80, not at 20.
    CFollowedUnitBattle followed({300.0f, 20.0f, 900.0f, 1.0f}, 0.0f);
    CUnit& unit = followed.unit;
    CJobScript& script = CJobScript::Get();
    // The part list step follows the instance list, so holding the latter keeps the part list job
    // from starting until the unit has been moved.
    script.Hold(kStageJobInstanceList);
    ASSERT_EQ(builder->Kick(&context, 1), 1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    ASSERT_TRUE(script.WaitStarted(2));
    // The frame's update moves the unit and its camera set starts pulling while step 5 waits.
    unit.position = {-700.0f, 50.0f, 4000.0f, 1.0f};
    // A focus read when the job starts would pick up both the new position and this pull. The
    // expected flags of 0 and the old coordinates rule that out.
    followed.director.sets[0].clampState.clampActive = 1;
    script.Release();
    builder->WaitForVisibility();
    builder->FinishFrame();

    const std::vector<SJobRun> runs = script.Runs();
    const auto partList = std::find_if(runs.begin(), runs.end(),
                                       [](const SJobRun& run) { return run.kind == kStageJobPartList; });
    ASSERT_NE(partList, runs.end());
    // The run record holds a pointer to the job's input, not a copy, so it is read while the
    // builder still exists and before another kick.
    const auto* input = static_cast<const StagePartListJobInput*>(partList->input);
    EXPECT_EQ(input->focus[0], 300.0f);
    EXPECT_EQ(input->focus[1], 80.0f) << "raised to 80 above the unit's ground";
    EXPECT_EQ(input->focus[2], 900.0f);
    EXPECT_EQ(input->focusFlags, 0u) << "no pull at the hand-over";
}

TEST_F(StageSceneBuilderTest, DestroyWaitsForTheJobsStillRunning) {
    CJobScript& script = CJobScript::Get();
    script.Hold(kStageJobPartList);
    ASSERT_EQ(builder->Kick(&context, 3), 1);
    HandOver(1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    builder->WaitForDrawLists();
    ASSERT_TRUE(script.WaitStarted(6));
    // The two part-list jobs are held on the workers while the builder goes; they end a little later.
    std::thread releaser([&script] {
        // Gives Destroy time to be entered while both jobs are still held; a release before that
        // would leave it nothing to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        script.Release(2);
    });
    CStageSceneBuilder::Destroy(builder);
    // Keeps TearDown from destroying the same builder a second time.
    builder = nullptr;
    // Both views' grid, instance and part-list jobs ran to their end; the render-item steps after them
    // never start.
    EXPECT_EQ(script.Runs().size(), 6u) << "the builder went before its jobs ended";
    // A std::thread destroyed while still joinable ends the program. The check before this is
    // therefore an EXPECT, which does not return early as an ASSERT would.
    releaser.join();
}

TEST_F(StageSceneBuilderTest, TheCullingVolumeCombinesTheViewProjectionColumns) {
    ASSERT_EQ(builder->Kick(&context, 1), 1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    builder->FinishFrame();
    const std::vector<StageCullingVolume> volumes = CJobScript::Get().Volumes();
    ASSERT_EQ(volumes.size(), 1u);
    const StageCullingVolume& volume = volumes[0];
    EXPECT_EQ(volume.planeCount, 6u);
    EXPECT_EQ(volume.lightWord, 0u);
    // M[r][c] = 10 r + c + 1: left = col 0 + col 3, right = col 3 - col 0, bottom = col 1 + col 3,
    // top = col 3 - col 1, near = col 2, far = col 3 - col 2.
    const float expected[6][4] = {{5, 25, 45, 65}, {3, 3, 3, 3},    {6, 26, 46, 66},
                                  {2, 2, 2, 2},    {3, 13, 23, 33}, {1, 1, 1, 1}};
    // Component r of a plane comes from matrix row r: for r = 1 the left plane gets 11 + 14 = 25
    // and the far one 14 - 13 = 1. The planes are expected as they come from the sums, without
    // normalising.
    for (int p = 0; p < 6; ++p) {
        for (int r = 0; r < 4; ++r) EXPECT_EQ(volume.planes[p][r], expected[p][r]) << p << "," << r;
        EXPECT_EQ(volume.planeFlags[p], 1u) << p;
    }
}

TEST_F(StageSceneBuilderTest, TheGridSpanJobSeesTheStagesGridAndHeightRange) {
    // Map cell grid rows, and the rows the span job is given: a grid taller than the job's room is clipped.
    const struct {
        std::uint16_t height;
        std::uint16_t rows;
    } cases[] = {{7, 7}, {256, 256}, {300, StageViewGrid::kMaxRows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        CJobScript::Get().Reset();
        CAreaGrid cells;
        cells.width = 9;
        cells.height = c.height;
        CStageManager stage;
        stage.areaGrid = &cells;
        stage.mapObjectHeightRange[0] = -40.0f;
        stage.mapObjectHeightRange[1] = 360.0f;
        StageViewGrid* grid = StageViewGrid::Create(&heap, &stage);
        ASSERT_NE(grid, nullptr);
        context.viewGrid = grid;
        ASSERT_EQ(builder->Kick(&context, 1), 1);
        HandOver(0);
        builder->SetFrameInputsComplete();
        builder->FinishFrame();
        const std::vector<SJobRun> runs = CJobScript::Get().Runs();
        ASSERT_FALSE(runs.empty());
        // The grid span job is the first of a view, and with one view in the pass it is also the
        // first run recorded.
        ASSERT_EQ(runs[0].kind, kStageJobGridSpans);
        const auto* input = static_cast<const StageGridSpanJobInput*>(runs[0].input);
        EXPECT_EQ(input->gridWidth, 9);
        EXPECT_EQ(input->gridRows, c.rows);
        EXPECT_EQ(input->cellSize, 500.0f);
        EXPECT_EQ(input->lowestY, -40.0f);
        EXPECT_EQ(input->highestY, 360.0f);
        // The span buffer has room for every row the job is given.
        ASSERT_NE(input->spans, nullptr);
        StageGridSpanJobWork work{};
        // Runs the real span builder on the recorded input, so it works with the buffer and row
        // count the pass supplied. It has to come before the grid is released.
        BuildGridSpans(const_cast<StageGridSpanJobInput*>(input), &work);
        context.viewGrid = nullptr;
        grid->Release();
        // The stage only borrows the local cell grid, so it is detached before both go out of
        // scope.
        stage.areaGrid = nullptr;
    }
}

// A map object that records the views it updated its visibility for.
class CViewRecordingObject final : public CMapObject {
public:
    // Appends without a lock, so calls on the same object must not overlap.
    void UpdateViewFade(std::int32_t view) override { views.push_back(view); }
    std::vector<std::int32_t> views;
};

TEST_F(StageSceneBuilderTest, EachMapObjectUpdatesItsVisibilityForEveryViewOfThePass) {
    CViewRecordingObject first;
    CViewRecordingObject second;
    CMapObjectTable* table = CreateTestMapObjectTable(&heap, {&first, &second});
    ASSERT_NE(table, nullptr);
    context.mapObjectTable = table;
    // The two-view pass adds 0 and 1 to each object and the one-view pass after it adds a single
    // 0, three entries in all.
    for (const std::uint32_t mask : {3u, 1u}) {
        ASSERT_EQ(builder->Kick(&context, mask), 1);
        HandOver(0);
        if (mask == 3) HandOver(1);
        builder->SetFrameInputsComplete();
        builder->WaitForVisibility();
        builder->FinishFrame();
    }
    for (const CViewRecordingObject* object : {&first, &second}) {
        std::vector<std::int32_t> views = object->views;
        // The two views of the first pass may come in either order, so only those entries are
        // sorted: {1, 0, 0} and {0, 1, 0} both pass, while the last entry must be view 0.
        std::sort(views.begin(), views.begin() + 2);
        EXPECT_EQ(views, (std::vector<std::int32_t>{0, 1, 0}));
    }
    context.mapObjectTable = nullptr;
    ReleaseTestMapObjectTable(table);
}

TEST_F(StageSceneBuilderTest, WithoutAJobSystemTheJobStepsFinishAtOnce) {
    // With no job system the job steps count as done, not skipped, so what depends on them still
    // goes on, though no job is run.
    context.jobSystem = nullptr;
    ASSERT_EQ(builder->Kick(&context, 1), 1);
    HandOver(0);
    builder->SetFrameInputsComplete();
    builder->FinishFrame();
    EXPECT_EQ(builder->GetDoneSteps(0), kAllSteps);
    EXPECT_TRUE(CJobScript::Get().Runs().empty());
}

TEST_F(StageSceneBuilderTest, ACreationWithoutMemoryGivesNothing) {
    // The builder's own block is the one request it makes of its allocator; the tear-down checks that
    // nothing of the engine system's (signals, thread) was left behind either.
    heap.FailRequest(1);
    // The fixture's builder was created before the failure was armed, so it is untouched and
    // TearDown can destroy it as usual.
    EXPECT_EQ(CStageSceneBuilder::Create(&heap), nullptr);
    heap.FailRequest(0);
    EXPECT_EQ(CStageSceneBuilder::Create(nullptr), nullptr);
}

// A focus source: camera set present, camera mode, pull flag, follows a unit, unit position, reference
// height, eye blocked.
struct SFocusCase {
    const char* name;
    SStageFocusSource source;
    // The loop puts the camera's target at the origin, so this is also the offset from target to
    // eye, and an expected focus of zero means the target was kept.
    zuno::S_VECTOR4 eye;
    std::uint32_t viewMode;
    float focus[3];
    std::uint32_t flags;
};

TEST(StageFocus, TheFocusFollowsTheUnitAndIsPulledTowardTheEye) {
    // With the pull on, an eye 250 away moves the focus 200 toward it; an eye 150 away or in a
    // blocked cell leaves it at the target, but flag 16 stays set. A followed unit at y = 10 with
    // reference height 20 is raised to 20 + 80 = 100, while one at 300 is already higher and
    // stays.
    const SFocusCase cases[] = {
        {"no camera set", {}, {0, 0, 250, 1}, 0, {0, 0, 0}, 0},
        {"pull, eye 250 away",
         {1, kCameraModeBattleMotion, 1, 0, {}, 0, 0},
         {0, 0, 250, 1},
         0,
         {0, 0, 200},
         16},
        {"pull, eye 150 away",
         {1, kCameraModeBattleMotion, 1, 0, {}, 0, 0},
         {0, 150, 0, 1},
         0,
         {0, 0, 0},
         16},
        {"eye in a blocked cell",
         {1, kCameraModeBattleMotion, 1, 0, {}, 0, 1},
         {0, 0, 250, 1},
         0,
         {0, 0, 0},
         16},
        {"view mode 2", {}, {0, 0, 250, 1}, 2, {0, 0, 0}, 8},
        {"a unit shot follows the unit, raised",
         {1, kCameraModeUnitShot, 0, 1, {100, 10, 50}, 20, 0},
         {0, 0, 0, 1},
         0,
         {100, 100, 50},
         0},
        {"the table's event camera keeps a high unit",
         {1, kCameraModeTableEvent, 0, 1, {100, 300, 50}, 20, 0},
         {0, 0, 0, 1},
         0,
         {100, 300, 50},
         0},
        {"a battle camera motion keeps the target",
         {1, kCameraModeBattleMotion, 0, 1, {100, 10, 50}, 20, 0},
         {0, 0, 0, 1},
         0,
         {0, 0, 0},
         0},
        {"remote player's view",
         {1, kCameraModeUnitShot, 0, 0, {100, 10, 50}, 20, 0},
         {0, 0, 0, 1},
         0,
         {0, 0, 0},
         0},
    };
    for (const SFocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        zuno::S_CAMERA camera{};
        camera.eye = c.eye;
        camera.target = {0, 0, 0, 1};
        const SStageFocus focus = PrepareStageFocus(camera, c.source, c.viewMode);
        // The tolerance absorbs rounding in the pull toward the eye; the flags are compared
        // exactly.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(focus.point[i], c.focus[i], 1e-3f) << i;
        EXPECT_EQ(focus.flags, c.flags);
    }
}

// Many frames of the protocol with random hand-over orders, view masks and FinishFrame points: every frame
// is kicked, every pass ends, and each view's steps end done or skipped as its inputs say. The stage pass's
// waits come only in frames that handed everything over, as in the game.
TEST_F(StageSceneBuilderTest, TenThousandFramesWithRandomHandOversAllEnd) {
    // The fixed seed makes a failing frame come up again at the same number with the same standard
    // library.
    std::mt19937 random(4242);
    // The values serve both as the actions to shuffle and as indexes into the record of what was
    // given.
    enum { kCamera0, kLight0, kCamera1, kLight1, kInputs, kActionCount };
    for (int frame = 0; frame < 10000; ++frame) {
        const std::uint32_t mask = (random() & 1) != 0 ? 3 : 1;
        ASSERT_EQ(builder->Kick(&context, mask), 1) << frame;
        std::vector<int> actions = {kCamera0, kLight0, kInputs};
        if (mask == 3) {
            actions.push_back(kCamera1);
            actions.push_back(kLight1);
        }
        std::shuffle(actions.begin(), actions.end(), random);
        // Most frames hand everything over; the others finish early.
        const std::size_t finishAt = (random() % 4) != 0 ? actions.size() : random() % actions.size();
        bool given[kActionCount] = {};
        for (std::size_t i = 0; i < finishAt; ++i) {
            switch (actions[i]) {
                case kCamera0:
                    builder->SetViewCamera(0, CameraWithMatrix());
                    break;
                case kCamera1:
                    builder->SetViewCamera(1, CameraWithMatrix());
                    break;
                case kLight0:
                    builder->SetViewLight(0, StageViewLight{});
                    break;
                case kLight1:
                    builder->SetViewLight(1, StageViewLight{});
                    break;
                default:
                    builder->SetFrameInputsComplete();
                    break;
            }
            given[actions[i]] = true;
        }
        if (finishAt == actions.size()) {
            // Two random bits choose neither wait, one of them or both, so FinishFrame is also
            // reached without any wait before it.
            const std::uint32_t waits = random() % 4;
            if ((waits & 1) != 0) builder->WaitForDrawLists();
            if ((waits & 2) != 0) builder->WaitForVisibility();
        }
        builder->FinishFrame();
        ASSERT_TRUE(builder->IsIdle()) << frame;
        for (std::int32_t v = 0; v < 2; ++v) {
            // A view outside the mask got no inputs this frame, so the expectations below do not
            // apply to it.
            if ((mask & (1u << v)) == 0) continue;
            const std::uint32_t done = builder->GetDoneSteps(v);
            const std::uint32_t skipped = builder->GetSkippedSteps(v);
            // Together these two checks say that each step ended exactly once: none is left open
            // and none is both done and skipped.
            ASSERT_EQ(done | skipped, kAllSteps) << frame;
            ASSERT_EQ(done & skipped, 0u) << frame;
            const bool camera = given[v == 0 ? kCamera0 : kCamera1];
            const bool light = given[v == 0 ? kLight0 : kLight1];
            ASSERT_EQ((done & 0x1) != 0, camera) << frame;
            ASSERT_EQ((done & 0x2) != 0, light) << frame;
            ASSERT_EQ((done & 0x4) != 0, given[kInputs]) << frame;
            // The four job steps are checked only as a whole, because a frame that ends early can
            // still have its grid span step done, as with camera and light but no frame inputs.
            ASSERT_EQ(done == kAllSteps, camera && light && given[kInputs]) << frame;
        }
    }
}

}  // namespace
