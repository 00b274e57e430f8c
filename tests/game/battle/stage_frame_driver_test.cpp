#include "game/battle/stage_frame_driver.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "app/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_scene_builder.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/battle_hud.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"
#include "ui/draw/tagged_pool.h"

namespace {

using Strings = std::vector<std::string>;

constexpr float kStep = 0.02f;

class StageFrameDriverTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        if (GetProgressRecord() == nullptr) {
            ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        }
        driver = CreateStageFrameDriver(GetPool(1));
        ASSERT_NE(driver, nullptr);
        savedStep = GetApplication().stepSeconds;
        GetApplication().stepSeconds = kStep;
        TakeSeamCalls();
    }

    void TearDown() override {
        GetApplication().stepSeconds = savedStep;
        BattleHudWords = {};
        ReleaseStageFrameDriver();
        ReleaseGameSystemManager();
        FreeBattleManager();
        ReleaseTaggedPools();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        CUiFixture::TearDown();
    }

    CBattleManager* MakeBattle(std::int32_t players) {
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = players;
        return CreateBattleManager(&heap, params);
    }

    void MakeTargetPool() {
        TagTargetPool = NewGameObject<CTaggedPool>(GetPool(1), kTagTargetFill, GetPool(1));
        ASSERT_NE(TagTargetPool, nullptr);
        ASSERT_TRUE(TagTargetPool->Create(GetPool(1)));
    }

    // The driver's own steps: the calls of the battle manager's timers, unit and attack passes are the battle
    // frame tests' concern.
    static Strings Names() {
        static const std::set<std::string> passSteps = {
            "CBattleManager::UpdateFinisherCandidates", "CUnit::RefreshAttackContext",
            "CBattleManager::UpdateScreenBursts",       "CBattleManager::UpdatePlayerStates",
            "QuadtreeHalf::SetAttackPass",              "CHitRecord::RefreshAll",
            "CAttackInstance::StepAll",                 "QuadtreeHalf::TestAttackList",
            "CBattleManager::UpdatePlayerTargets",      "CBattleManager::UpdateGroupSpecials",
            "CBattleManager::UpdatePairedMoves"};
        Strings names;
        for (const SSeamCall& call : TakeSeamCalls())
            if (passSteps.count(call.name) == 0) names.emplace_back(call.name);
        return names;
    }

    CStageFrameDriver* driver = nullptr;
    float savedStep = 0.0f;
    CFailingAllocator heap{64 << 20};
    CFailingAllocator recordHeap{1 << 20};
};

std::uint32_t Alpha(const CStageFrameDriver& driver) {
    return driver.fadeColour >> 24;
}

TEST_F(StageFrameDriverTest, TheScaledStepStopsWhilePausedOrFrozenAndFollowsTheTimeScale) {
    CBattleManager* battle = MakeBattle(1);
    ASSERT_NE(battle, nullptr);
    struct {
        const char* what;
        bool paused;
        std::int32_t frozen;
        float scaleTimer;
        std::uint32_t progress;
        float scaled;
    } cases[] = {
        {"running", false, 0, 0.0f, 0, kStep},
        {"paused", true, 0, 0.0f, 0, 0.0f},
        {"frozen behind the title card", false, 1, 0.0f, 0, 0.0f},
        {"paused during a slow-down", true, 0, 1.0f, 0, 0.0f},
        {"slow-down", false, 0, 1.0f, 0, kStep * 0.25f},
        {"slow-down with a second player", false, 0, 1.0f, kProgressFlagSecondPlayer, kStep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BattleHudWords.paused = c.paused ? 1 : 0;
        driver->stepFrozen = c.frozen;
        battle->timeScale = 0.25f;
        battle->timeScaleTimer = c.scaleTimer;
        GetProgressRecord()->battle.progressFlags = c.progress;
        driver->Update();
        EXPECT_FLOAT_EQ(driver->realStep, kStep);
        EXPECT_FLOAT_EQ(driver->scaledStep, c.scaled);
    }
}

TEST_F(StageFrameDriverTest, AFrameRunsItsStepsInOrderAndPausedSkipsTheViewsStep) {
    ASSERT_NE(MakeBattle(1), nullptr);
    TakeSeamCalls();
    driver->Update();
    const Strings running = Names();
    EXPECT_EQ(running, (Strings{"CCloseUpView::SaveCamera",
                                "CSceneEnvironmentController::Update",
                                "CCameraDirector::StepInput",
                                "CCameraDirector::UpdateCamera",
                                "CCloseUpView::UpdateCamera",
                                "CCharacterMaterialSetup::SelectTextureVariant",
                                "CBattleRoster::RunPhase",
                                "CModelDrawManager::UpdateModelMotions",
                                // The battle manager's frame step: props, officers, the world unit's hits
                                // and, last, the unit manager's flush.
                                "CBattleManager::UpdateProps",
                                "CBattleManager::RefreshPlayerOfficers",
                                "CUnit::ResolveAttackHits",
                                "CUnitManager::FlushEffectRequests",
                                "COceanSurface::Update",
                                "CModelDrawManager::BuildViewDrawPasses",
                                "CCloseUpView::ApplyLight",
                                "UpdateShaderTime",
                                "CCharacterMaterialSetup::RunPendingWork",
                                "CBattleManager::DrawNamePlates",
                                "CEffectManager::SetLayerCameras",
                                "CCloseUpView::StartOverlayEffect",
                                "CEffectManager::UpdateViews",
                                "CModelDrawManager::FlipFrameParity",
                                "CCloseUpView::UpdateFade",
                                "CPostEffectController::UpdateView",
                                "CSoundSystem::SetListener",
                                "SetHudModeWord"}));

    BattleHudWords.paused = 1;
    driver->closeUpFullScreen = 1;
    driver->Update();
    // The views, the cameras (a zero step) and the scene passes (a full-screen close-up) stand still.
    Strings expected = running;
    std::erase(expected, "CSceneEnvironmentController::Update");
    std::erase(expected, "CCameraDirector::UpdateCamera");
    std::erase(expected, "CModelDrawManager::BuildViewDrawPasses");
    EXPECT_EQ(Names(), expected);
}

TEST_F(StageFrameDriverTest, TheFadeAlphaRisesFromSixtyToEightyPercentOfTheDuration) {
    struct {
        float elapsed;
        std::uint32_t alpha;
    } cases[] = {{0.0f, 0}, {0.5f, 0}, {0.6f, 0}, {0.7f, 127}, {0.8f, 255}, {0.95f, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        driver->fadeColour = 0x00FFFFFFu;
        driver->fadeDuration = 1.0f;
        driver->fadeElapsed = c.elapsed;
        driver->StepFade(kStep, false, false);
        EXPECT_EQ(Alpha(*driver), c.alpha);
        EXPECT_EQ(driver->fadeColour & 0x00FFFFFFu, 0x00FFFFFFu);
        EXPECT_FLOAT_EQ(driver->fadeElapsed, c.elapsed + kStep);
        EXPECT_FLOAT_EQ(driver->fadeDuration, 1.0f);
    }
}

TEST_F(StageFrameDriverTest, TheFadeEndsAtItsDurationUnlessAFinisherRunsAndHoldsWhilePaused) {
    struct {
        const char* what;
        bool paused;
        bool finisher;
        float duration;
        float elapsed;
    } cases[] = {
        {"ends", false, false, 0.0f, 0.0f},
        {"held by the finisher", false, true, 1.0f, 1.0f + kStep},
        {"paused", true, false, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver->fadeColour = 0xFFFFFFFFu;
        driver->fadeDuration = 1.0f;
        driver->fadeElapsed = 1.0f;
        driver->StepFade(kStep, c.paused, c.finisher);
        EXPECT_FLOAT_EQ(driver->fadeDuration, c.duration);
        EXPECT_FLOAT_EQ(driver->fadeElapsed, c.elapsed);
    }
    // Paused frames leave the fade where it stood; the real step still reaches the frame.
    driver->fadeDuration = 1.0f;
    driver->fadeElapsed = 0.7f;
    driver->fadeColour = 0x00FFFFFFu;
    BattleHudWords.paused = 1;
    driver->Update();
    EXPECT_FLOAT_EQ(driver->fadeElapsed, 0.7f);
    EXPECT_EQ(Alpha(*driver), 0u);
    EXPECT_FLOAT_EQ(driver->realStep, kStep);
}

TEST_F(StageFrameDriverTest, LayoutsGiveTheirViewportsAndAspectRatios) {
    // An odd width shows the truncated halves and eighths.
    constexpr std::int32_t kW = 1365;
    constexpr std::int32_t kH = 720;
    struct {
        std::int32_t layout;
        SViewport view0;
        SViewport view1;
        std::int32_t secondView;
        float aspect;
    } cases[] = {
        {0, {0, 0, kW, kH}, {682, 0, 683, kH}, 0, 16.0f / 9.0f},
        {1, {0, 0, 682, kH}, {682, 0, 682, kH}, 1, 8.0f / 9.0f},
        {2, {0, 0, kW, 360}, {0, 360, kW, 360}, 1, 32.0f / 9.0f},
        {3, {170, 0, 682, 360}, {511, 360, 682, 360}, 1, 16.0f / 9.0f},
        {4, {0, 0, kW, kH}, {682, 0, 683, kH}, 0, 8.0f / 9.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const SViewLayout layout = ResolveViewLayout(c.layout, kW, kH);
        const SViewport& v0 = layout.entries[layout.views[0]];
        const SViewport& v1 = layout.entries[layout.views[1]];
        EXPECT_EQ((std::vector<std::int32_t>{v0.x, v0.y, v0.width, v0.height}),
                  (std::vector<std::int32_t>{c.view0.x, c.view0.y, c.view0.width, c.view0.height}));
        EXPECT_EQ((std::vector<std::int32_t>{v1.x, v1.y, v1.width, v1.height}),
                  (std::vector<std::int32_t>{c.view1.x, c.view1.y, c.view1.width, c.view1.height}));
        EXPECT_EQ(layout.secondView, c.secondView);
        EXPECT_FLOAT_EQ(layout.aspect, c.aspect);
    }
    // Entry 7 is the left half.
    const SViewport left = ResolveViewLayout(0, kW, kH).entries[7];
    EXPECT_EQ(left.width, 682);
    EXPECT_EQ(left.height, kH);
}

TEST_F(StageFrameDriverTest, SetViewLayoutAppliesTheConfiguredLayoutOrForcesOneView) {
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    CCameraDirector* director = battle->cameraDirector;
    ASSERT_NE(director, nullptr);
    system->viewLayout = 3;

    driver->SetViewLayout(1);
    EXPECT_EQ(driver->layoutInForce, 0);
    EXPECT_EQ(director->sets[0].viewportEntry, 0);
    EXPECT_FLOAT_EQ(director->sets[1].aspect, 16.0f / 9.0f);

    driver->SetViewLayout(0);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(director->sets[0].viewportEntry, 5);
    EXPECT_EQ(director->sets[1].viewportEntry, 6);
    EXPECT_FLOAT_EQ(director->sets[0].aspect, 16.0f / 9.0f);

    system->viewLayout = 1;
    driver->SetViewLayout(2);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(director->sets[0].viewportEntry, 5);
}

TEST_F(StageFrameDriverTest, ViewOneTakesPartByTheLayoutInForce) {
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    struct {
        std::int32_t layoutInForce;
        std::uint32_t progress;
        std::uint32_t state;
        bool second;
    } cases[] = {
        {1, kProgressFlagTwoViews, 0, true},
        {1, 0, CBattleManager::kStateTwoViewsRequested, false},
        {0, kProgressFlagTwoViews, 0, false},
        {0, 0, CBattleManager::kStateTwoViewsRequested, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layoutInForce << " " << c.progress << " " << c.state);
        driver->layoutInForce = c.layoutInForce;
        GetProgressRecord()->battle.progressFlags = c.progress;
        battle->stateFlags = c.state;
        EXPECT_EQ(driver->SecondViewTakesPart(), c.second);
        EXPECT_EQ(IsTwoViewDraw(), c.second);
        // The frame copies the two-view request into the two-view-draw flag.
        driver->Update();
        EXPECT_EQ((battle->stateFlags & CBattleManager::kStateTwoViewsDrawn) != 0,
                  (c.state & CBattleManager::kStateTwoViewsRequested) != 0);
    }
}

TEST_F(StageFrameDriverTest, BeginPreparesABattleAndTheTargetSetSurvivesAReset) {
    driver->stepFrozen = 1;
    driver->hudHidden = 1;
    driver->layoutInForce = 0;
    driver->fadeDuration = 1.0f;
    EXPECT_EQ(driver->Begin(1), 0);

    MakeTargetPool();
    if (HasFatalFailure()) return;
    ASSERT_EQ(driver->Begin(1), 1);
    EXPECT_EQ(driver->drawPreset, 1);
    EXPECT_EQ(driver->stepFrozen, 0);
    EXPECT_EQ(driver->hudHidden, 0);
    EXPECT_EQ(driver->layoutInForce, 1);
    EXPECT_EQ(driver->fadeDuration, 0.0f);
    const STaggedNode* held = &TagTargetPool->GetNodes()[1];
    EXPECT_EQ(driver->targetSet, held);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);
    // A second battle keeps the set it holds.
    ASSERT_EQ(driver->Begin(0), 1);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);

    driver->ReleaseTarget();
    EXPECT_EQ(driver->targetSet, nullptr);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 0);
    driver->ReacquireTarget();
    driver->ReacquireTarget();
    EXPECT_EQ(driver->targetSet, held);
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);
}

TEST_F(StageFrameDriverTest, FramesOnTheSampleStageEndEveryBuilderPassWithOrWithoutARenderPass) {
    content::ArchiveContent files;
    content::AddSampleStage(files);
    content::AddSampleTerrain(files);
    content::AddSampleStageParams(files);
    StartFiles(files);
    if (HasFatalFailure()) return;
    CGameSystemManager* system = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(system, nullptr);
    CBattleManager* battle = MakeBattle(2);
    ASSERT_NE(battle, nullptr);
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
    ASSERT_NE(settings, nullptr);
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
    ASSERT_NE(shaders, nullptr);
    zuno::CScene* scene = zuno::CScene::Create(device, GetPool(1));
    ASSERT_NE(scene, nullptr);
    zuno::CSceneContext* lights = zuno::CSceneContext::CreateSceneContext(0x1, GetPool(1));
    ASSERT_NE(lights, nullptr);
    settings->scene = scene;
    for (std::int32_t view = 0; view < 2; ++view) settings->GetViewRecord(view)->lightSet = lights;
    zuno::S_CAMERA camera = shaders->defaultCamera;
    camera.eye = {1000.0f, 500.0f, 1000.0f, 1.0f};
    camera.target = {2000.0f, 0.0f, 2000.0f, 1.0f};
    for (CSceneEnvironmentController& view : system->playerViews) view.currentCamera.camera = camera;

    CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 1);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CStageObject* object = stage->stageObject;
    ASSERT_NE(object->sceneBuilder, nullptr);
    object->RegisterRenderPasses();

    // One and two views in turn; every fifth frame draws nothing, so the next frame ends its pass.
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        const bool twoViews = (frame / 50) % 2 == 1;
        GetProgressRecord()->battle.progressFlags = twoViews ? kProgressFlagTwoViews : 0;
        driver->stepFrozen = frame % 3 == 0 ? 1 : 0;
        driver->Update();
        ASSERT_EQ(stage->passPending, 1);
        // Frozen frames give the stage no time.
        EXPECT_EQ(object->frameTime == 0.0f, driver->stepFrozen != 0);
        EXPECT_EQ((object->viewMask & 0x2) != 0, twoViews);
        if (frame % 5 == 0) continue;
        driver->Draw();
        ASSERT_EQ(stage->passPending, 0);
        const std::int32_t views = twoViews ? 2 : 1;
        for (std::int32_t view = 0; view < views; ++view)
            EXPECT_EQ(object->sceneBuilder->GetDoneSteps(view), 0x7Fu) << view;
    }
    RunPendingStagePass();
    stage->Release();
    scene->Release();
    lights->Release();
    shaders->Release();
    ReleaseSceneRenderSettings();
}

}  // namespace
