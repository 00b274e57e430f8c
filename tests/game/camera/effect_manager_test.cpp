/*
 * Runs the effect manager on sample archives with a headless graphics device, from start-up and
 * loading to the layers and the release of the battle effects. An update fills layer lists from
 * the instance pools and steps the instances, and a draw empties the lists again; layerContent
 * tells which state a layer is in. Tests therefore alternate updates and draws, as a layer that
 * was not drawn is not refilled. Steps are measured by the time of an instance's own copy of its
 * effect, and fadeRemaining shows the step of its pool.
 */
#include "game/camera/effect_manager.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/render/shader_state_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_draw_coordinator.h"
#include "game/camera/effect_shader.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_environment.h"
#include "platform/d3d9/d3d9_headless.h"
#include "spine/game_system_manager.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_system_tables.h"
#include "tools/content/shader_file_writer.h"

namespace {

// WriteContent erases this id like any other, which removes nothing as long as the sample tree has
// no file 0.
constexpr std::uint32_t kNoFileMissing = 0;
// Initialize needs every one of these. The parameterised test below leaves out one at a time.
constexpr std::uint32_t kStartFiles[] = {5193, 5194, 5195, 5196, 5197, 5198, 5203, 5211, 5215};
constexpr std::uint16_t kBattleSlot = 1;
// The sample battle list's second effect: every instance gets its own copy, which the layers collect.
constexpr std::int32_t kOwnCopyEffect = 1;
// The overlay layers 10 to 12 and the screen layer both show instances of this pool.
constexpr std::uint32_t kMenuPool = 6;
// World layers 0 and 1 show this pool, and UpdateViews steps it.
constexpr std::uint32_t kWorldPool = 0;

class EffectManagerTest : public CArchiveFixture {
protected:
    EffectManagerTest() : CArchiveFixture("efm_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        // The device has no display settings until this reset, and the state manager is built on
        // the device, so the order matters.
        ASSERT_TRUE(device->ResetDevice(&display, true));
        states = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(states, nullptr);
    }

    void TearDown() override {
        // The bound shader may belong to the manager, so it is unbound first. The manager then
        // goes while the state manager and device still exist, and those two follow. The null
        // checks cover a set-up that stopped half way.
        if (states != nullptr) states->BindShader(nullptr);
        ReleaseEffectManager();
        if (states != nullptr) states->Release();
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        d3d9::ResetAdapterForTest();
        // These vectors are global and the manager's start-up sets entry 0, so they must not reach
        // the next test.
        zuno::ResetEffectExternalVectors();
    }

    // The sample tree's start files, less one.
    void WriteContent(std::uint32_t missing) {
        content::ArchiveContent archives;
        content::AddSampleSystemTables(archives);
        content::AddSampleEffectResources(archives);
        archives[content::kSampleEffectShaderId] = {content::WriteShaderFile(content::SampleEffectShaderFile())};
        // Erasing comes last, so it works whichever of the helpers above added the file.
        archives.erase(missing);
        ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    // A started manager with slot 0's textures whose battle slot holds every sample effect.
    CEffectManager* Start() {
        // The steps build on each other: files, manager, Initialize, shared textures, then battle
        // effects. Any failure gives null, so callers have to check the result before they use it.
        WriteContent(kNoFileMissing);
        CEffectManager* manager = CreateEffectManager(GetPool(1));
        if (manager == nullptr || manager->Initialize() == 0) return nullptr;
        if (manager->sharedLoader.LoadTextures() == 0) return nullptr;
        CEffectLoadMask everything;
        everything.loadEverything = 1;
        if (manager->battleLoader.LoadEffects(everything, nullptr) == 0) return nullptr;
        return manager;
    }

    // An endless instance of the own-copy effect in the pool, so that it runs for the whole test.
    static CEffectInstance* Spawn(CEffectManager* manager, std::uint32_t pool) {
        CEffectInstance* instance = manager->GetPools()->Spawn(kOwnCopyEffect, kBattleSlot, pool);
        // Set on the instance itself, so the sample effect's own data stays as it is for the other
        // spawns.
        if (instance != nullptr) instance->flags |= CEffectInstance::kFlagEndless;
        return instance;
    }

    static float Time(const CEffectInstance* instance) {
        // Reads the first container of the instance's own copy, so the steps of other instances do
        // not show. A result of -1 means that no effect is bound.
        return instance->effect != nullptr ? instance->effect->GetContainer(0)->time : -1.0f;
    }

    void DrawAll(CEffectManager* manager) {
        // Besides drawing, this empties the lists, which lets the next update fill and step them
        // again.
        for (std::int32_t layer = 0; layer < CEffectManager::kLayerCount; ++layer)
            manager->DrawLayerList(manager->shader, manager->sceneContext, layer);
    }

    // Whether the effect frame's clusters and guide effects ran since the last look.
    static bool ClustersAndGuidesRan() {
        // Taking the calls also removes them from the log, so each look covers only the time since
        // the last one. Tests call TakeSeamCalls once beforehand to drop older entries.
        bool ran = false;
        for (const SSeamCall& call : TakeSeamCalls()) {
            const std::string_view name = call.name;
            ran = ran || name.starts_with("CEffectClusterSet::");
        }
        return ran;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* states = nullptr;
};

// A player's view looking down -z from above the origin.
class CEffectView : public CPlayerViewController {
public:
    CEffectView() { SetupLookAtCamera(currentCamera, 16.0f / 9.0f, {0.0f, 500.0f, 1000.0f, 1.0f}, {}); }
};

class EffectManagerStartTest : public EffectManagerTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(EffectManagerStartTest, StartUpFailsWithoutEachOfItsFiles) {
    WriteContent(GetParam());
    // Creating the manager reads none of the tested files, so a missing one shows up only as a 0
    // from Initialize.
    CEffectManager* manager = CreateEffectManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Initialize(), 0) << "file " << GetParam() << " missing";
}

INSTANTIATE_TEST_SUITE_P(EachStartFile, EffectManagerStartTest, ::testing::ValuesIn(kStartFiles));

TEST_F(EffectManagerTest, StartUpMakesPoolsLayersCamerasAndBudgets) {
    WriteContent(kNoFileMissing);
    CEffectManager* manager = CreateEffectManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Initialize(), 1);

    ASSERT_NE(manager->GetPools(), nullptr);
    const std::uint32_t capacities[] = {512, 8, 8, 128, 128, 16, 32, 16};
    for (std::uint32_t pool = 0; pool < CEffectInstancePool::kPoolCount; ++pool)
        EXPECT_EQ(manager->GetPools()->lists[pool].capacity, capacities[pool]) << pool;
    // The pools point at the manager's own slots, so effects loaded later can be spawned without
    // handing them over.
    EXPECT_EQ(manager->GetPools()->resourceSlots, manager->slots);
    for (const zuno::CDX9EffectDisplayList* list : manager->displayLists) EXPECT_NE(list, nullptr);
    EXPECT_NE(manager->sceneContext, nullptr);
    EXPECT_NE(manager->shader, nullptr);
    EXPECT_NE(manager->keptFile, nullptr);
    // Start-up sizes the battle slot by the load request, before any battle effect is loaded.
    EXPECT_EQ(manager->slots[kBattleSlot].effectCount, manager->loadRequest.requested.size);
    EXPECT_GT(manager->slots[kBattleSlot].effectCount, 0u);
    EXPECT_NE(manager->slots[0].meshContainer, nullptr);
    EXPECT_EQ(manager->tables[0].slot, 1);
    EXPECT_EQ(manager->tables[1].slot, 3);
    EXPECT_EQ(manager->tables[4].slot, 5);

    for (std::int32_t i = 0; i < CEffectManager::kLayerCameraCount; ++i) {
        const zuno::S_CAMERA& camera = manager->layerCameras[i].camera;
        // 0.4537856 radians are 26 degrees.
        EXPECT_FLOAT_EQ(camera.fieldOfView, 0.4537856f) << i;
        EXPECT_FLOAT_EQ(camera.nearClip, 10.0f) << i;
        EXPECT_FLOAT_EQ(camera.farClip, 10000.0f) << i;
        // The first two cameras are twice as wide as the rest, 32 / 9 against 16 / 9.
        EXPECT_FLOAT_EQ(camera.aspect, i < 2 ? 32.0f / 9.0f : 16.0f / 9.0f) << i;
    }

    // Each pair is a limit and a period in ticks: {4, 8} allows 4 spawns in 8 ticks.
    const std::uint16_t budgets[7][2] = {{16, 10}, {4, 4}, {4, 8}, {4, 4}, {1, 300}, {2, 8}, {1, 8}};
    for (int b = 0; b < CEffectSpawnBudgets::kCount; ++b) {
        EXPECT_EQ(manager->spawnBudgets.budgets[b].limit, budgets[b][0]) << b;
        EXPECT_EQ(manager->spawnBudgets.budgets[b].period, budgets[b][1]) << b;
    }

    zuno::S_VECTOR4 gravity{};
    const zuno::S_VECTOR4 at{};
    // Called with the registered user pointer, as the function receives its context that way.
    // Start-up must have filled entry 0, which gives a downward pull of 980.
    zuno::EffectExternalVectors[0].function(&gravity, &at, zuno::EffectExternalVectors[0].user);
    EXPECT_FLOAT_EQ(gravity.y, -980.0f);
    EXPECT_FLOAT_EQ(gravity.x, 0.0f);

    manager->SetLayerCameraFov(0.5f);
    for (const zuno::CCamera& camera : manager->layerCameras) {
        EXPECT_FLOAT_EQ(camera.camera.fieldOfView, 0.5f);
        // A changed field of view has to mark the projection as well, or the old matrix would stay
        // in use.
        EXPECT_EQ(camera.camera.projectionDirty, 1);
    }
}

TEST_F(EffectManagerTest, BudgetsGiveTheirSpawnsBackAtTheEndOfTheirPeriod) {
    CEffectSpawnBudgets budgets;
    budgets.Reset();
    // Any value above 0 would do; it has to survive three ticks and vanish at the fourth, when the
    // counter reaches the period and starts again at 0.
    budgets.budgets[1].used = 3;  // period 4
    for (int frame = 0; frame < 3; ++frame) budgets.Tick();
    EXPECT_EQ(budgets.budgets[1].used, 3);
    EXPECT_EQ(budgets.budgets[1].counter, 3);
    budgets.Tick();
    EXPECT_EQ(budgets.budgets[1].used, 0);
    EXPECT_EQ(budgets.budgets[1].counter, 0);
}

TEST_F(EffectManagerTest, OverlayLayersHideByTheirBitAndStepEachInstanceOnce) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CEffectInstance* hidden = Spawn(manager, kMenuPool);
    ASSERT_NE(hidden, nullptr);
    // Layer 11 is the only overlay layer whose mask holds this bit, so layers 10 and 12 still show
    // the instance.
    hidden->hideBits = 0x100;

    manager->UpdateOverlayLayers(1.0f);
    EXPECT_EQ(manager->layerContent[10], 1u);
    EXPECT_EQ(manager->layerContent[11], 0u) << "hidden from layer 11 by 0x100";
    EXPECT_EQ(manager->layerContent[12], 1u);
    DrawAll(manager);

    CEffectInstance* shown = Spawn(manager, kMenuPool);
    ASSERT_NE(shown, nullptr);
    // Gives the second instance a first frame before anything is measured, and the draw after it
    // frees the lists for the measured frame.
    manager->UpdateOverlayLayers(1.0f);
    DrawAll(manager);
    const float hiddenBefore = Time(hidden);
    const float shownBefore = Time(shown);
    manager->UpdateOverlayLayers(1.0f);
    // The value stays 1 although layers 10 and 12 now show two instances: it tells that a layer
    // has content, not how many instances it holds.
    for (std::uint32_t layer = 10; layer <= 12; ++layer) EXPECT_EQ(manager->layerContent[layer], 1u) << layer;
    // The layers share a mark on the instance, so only the first one that shows it advances its
    // time.
    EXPECT_FLOAT_EQ(Time(hidden) - hiddenBefore, 1.0f) << "two layers, one step";
    EXPECT_FLOAT_EQ(Time(shown) - shownBefore, 1.0f) << "three layers, one step";
    // Pool and layer are set only while the lists are being filled. Leaving them set would let a
    // later collection work on a stale pair.
    EXPECT_EQ(manager->GetPools()->currentPool, CEffectInstancePool::kNoPool);
    EXPECT_EQ(manager->GetPools()->currentLayer, CEffectInstancePool::kNoLayer);

    // Filled and not drawn: the next frame neither refills nor steps them.
    manager->UpdateOverlayLayers(1.0f);
    EXPECT_FLOAT_EQ(Time(shown) - shownBefore, 1.0f);
}

TEST_F(EffectManagerTest, ALayerDrawnTwiceInAFrameDrawsOnce) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(Spawn(manager, kMenuPool), nullptr);
    manager->UpdateOverlayLayers(1.0f);
    ASSERT_EQ(manager->layerContent[10], 1u);

    // A reference to the log of the running frame, so the counts before and after the second draw
    // can be compared directly.
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    manager->DrawLayerWithDepth(manager->sceneContext, 10);
    EXPECT_EQ(device->GetDepthTestEnable(), 1);
    // The first draw marks the layer as empty, and that is why the second one has nothing to
    // submit.
    EXPECT_EQ(manager->layerContent[10], 0u);
    const std::size_t draws = log.Draws().size();
    manager->DrawLayerWithDepth(manager->sceneContext, 10);
    EXPECT_EQ(log.Draws().size(), draws) << "the second draw of the frame adds nothing";
    EXPECT_EQ(manager->layerContent[10], 0u);
}

TEST_F(EffectManagerTest, ScreenLayersDrawWithoutDepthAndWorldLayersWithIt) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(Spawn(manager, kMenuPool), nullptr);
    struct SCase {
        bool withDepth;
        std::int32_t depthTest;
    };
    // Off, on, off again: each draw has to set the depth test itself, because the case before it
    // left the opposite state behind.
    for (const SCase c : {SCase{false, 0}, SCase{true, 1}, SCase{false, 0}}) {
        // The layer must be filled again for each case, since the previous draw emptied it.
        manager->UpdateScreenLayer(1.0f, 0, false);
        ASSERT_EQ(manager->layerContent[CEffectManager::kScreenLayer], 1u);
        if (c.withDepth) {
            manager->DrawLayerWithDepth(manager->sceneContext, CEffectManager::kScreenLayer);
        } else {
            manager->DrawLayer(CEffectManager::kScreenLayer);
        }
        EXPECT_EQ(device->GetDepthTestEnable(), c.depthTest) << c.withDepth;
        EXPECT_EQ(manager->layerContent[CEffectManager::kScreenLayer], 0u) << "drawn";
    }
}

TEST_F(EffectManagerTest, TheScreenLayerSeesThroughLayerCameraTwoAndHidesByItsMask) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CEffectInstance* instance = Spawn(manager, kMenuPool);
    ASSERT_NE(instance, nullptr);
    instance->hideBits = 0x2;

    // Mask and hideBits share bit 0x2, so the only instance is left out. The mask 0x40 further
    // down shares no bit with it and lets it through.
    manager->UpdateScreenLayer(1.0f, 0x2, false);
    EXPECT_EQ(manager->currentCamera, &manager->layerCameras[2]);
    EXPECT_EQ(manager->layerContent[CEffectManager::kScreenLayer], 0u) << "hidden by the mask";
    EXPECT_EQ(manager->GetPools()->currentPool, CEffectInstancePool::kNoPool);

    manager->UpdateScreenLayer(1.0f, 0x40, false);
    ASSERT_EQ(manager->layerContent[CEffectManager::kScreenLayer], 1u);
    manager->DrawLayer(CEffectManager::kScreenLayer);
    // No step: the effect is shown where it is.
    const float before = Time(instance);
    // The last argument holds the effects still, yet the layer is filled and can be drawn.
    manager->UpdateScreenLayer(1.0f, 0, true);
    EXPECT_EQ(manager->layerContent[CEffectManager::kScreenLayer], 1u);
    EXPECT_FLOAT_EQ(Time(instance), before);
    manager->DrawLayer(CEffectManager::kScreenLayer);
    manager->UpdateScreenLayer(1.0f, 0, false);
    // Two frames have passed since the time was read, but only the second one stepped, so the
    // difference is 1 and not 2.
    EXPECT_FLOAT_EQ(Time(instance) - before, 1.0f);
}

TEST_F(EffectManagerTest, TheLoadEverythingOptionLoadsEveryBattleEffectFromTheResidentPool) {
    WriteContent(kNoFileMissing);
    CEffectManager* manager = CreateEffectManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Initialize(), 1);
    ASSERT_EQ(manager->sharedLoader.Load(0), 1);
    CGameSystemManager* game = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(game, nullptr);
    struct SCase {
        std::uint32_t sessionFlags;
        bool everything;
    };
    // The second value has the low fifteen bits set except 0x200, so 0x7DFF + 0x200 = 0x7FFF. Bit
    // 0x200 alone must make the difference.
    for (const SCase c : {SCase{0x200, true}, SCase{0x7DFF, false}}) {
        game->sessionFlags = c.sessionFlags;
        // Start-up and the previous case may have left requests behind; each case begins without
        // any.
        manager->ClearLoadRequests();
        // The base line for both checks below: growth tells which pool the effects went to, and
        // the release must return to this exact number.
        const std::int32_t bytes1 = GetPool(1)->BytesInUse();
        manager->LoadRequestedEffects();
        EXPECT_TRUE(manager->battleLoader.IsLoaded());
        const CEffectResourceSlot& battle = manager->slots[kBattleSlot];
        std::uint32_t loaded = 0;
        for (std::uint32_t i = 0; i < battle.effectCount; ++i) loaded += battle.effects[i] != nullptr ? 1 : 0;
        // Both cases load the full set here, so the number of effects cannot tell them apart; only
        // the memory pool can.
        EXPECT_EQ(loaded, battle.effectCount) << "the tables' rows name every sample effect";
        EXPECT_EQ(GetPool(1)->BytesInUse() > bytes1, c.everything) << "only those live in the resident pool";
        manager->ReleaseRequestedEffects();
        EXPECT_FALSE(manager->battleLoader.IsLoaded());
        EXPECT_EQ(GetPool(1)->BytesInUse(), bytes1);
    }
    ReleaseGameSystemManager();
}

TEST_F(EffectManagerTest, DrawCoordinatorsDrawTheirKindsLayerWithDepthThroughTheView) {
    constexpr std::int32_t kNone = CEffectDrawCoordinator::kNoLayer;
    // Four kinds have a layer of their own. A kind outside 0 to 3, such as 4 or -1, gets kNoLayer
    // instead of an index.
    const std::int32_t kindLayers[][2] = {{0, 0}, {1, 1}, {2, 8}, {3, 9}, {4, kNone}, {-1, kNone}};
    for (const auto& [kind, layer] : kindLayers)
        EXPECT_EQ(CEffectDrawCoordinator::LayerOfKind(kind), layer) << kind;

    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    constexpr std::uint32_t kPlayerOneViewPool = 1;
    ASSERT_NE(Spawn(manager, kPlayerOneViewPool), nullptr);
    CSceneEnvironmentController view;
    // The view only borrows the manager's scene context for this test.
    view.lightSets[0] = manager->sceneContext;
    CEffectDrawCoordinator& playerLayer = manager->drawCoordinators[4];
    ASSERT_EQ(playerLayer.kind, 2);

    // Without a view the coordinator draws nothing; with one it draws layer 8 with the depth test on.
    for (CSceneEnvironmentController* with : {static_cast<CSceneEnvironmentController*>(nullptr), &view}) {
        manager->UpdatePlayerViewLayer(1.0f, 0, &manager->layerCameras[2]);
        ASSERT_EQ(manager->layerContent[8], 1u);
        // Switched off before each run, so a depth test that is on afterwards can only come from
        // the coordinator's draw.
        device->SetDepthTestEnable(0);
        playerLayer.view = with;
        playerLayer.Execute(nullptr);
        // Without a view the filled layer stays filled, and the second pass then draws it.
        EXPECT_EQ(manager->layerContent[8], with != nullptr ? 0u : 1u);
        EXPECT_EQ(device->GetDepthTestEnable(), with != nullptr ? 1 : 0);
    }
    // The coordinator belongs to the manager, which lives on until TearDown, while the view is a
    // local. Both borrowed pointers are cleared before the view is destroyed.
    playerLayer.view = nullptr;
    view.lightSets[0] = nullptr;
}

TEST_F(EffectManagerTest, BattleEffectsReleaseEmptiesEveryPoolKeptInstancesToo) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CEffectInstance* kept = Spawn(manager, kWorldPool);
    ASSERT_NE(kept, nullptr);
    kept->flags |= CEffectInstance::kFlagKeep;
    ASSERT_NE(Spawn(manager, kMenuPool), nullptr);
    // Fills the overlay layers from the menu pool, so that the release happens with lists that
    // have content and were not drawn.
    manager->UpdateOverlayLayers(1.0f);

    // Waiting comes before the release, so that no list is still being worked on when its
    // instances go.
    manager->WaitForDisplayLists();
    manager->ReleaseBattleEffects();
    for (std::uint32_t pool = 0; pool < CEffectInstancePool::kPoolCount; ++pool)
        EXPECT_EQ(manager->GetPools()->CountLive(pool), 0u) << pool;
    for (const zuno::CDX9EffectDisplayList* list : manager->displayLists) EXPECT_NE(list, nullptr);
}

// Without view 0 the world effects do nothing at all, not even stepping pool 0; with it, each instance is
// stepped once though layers 0 and 1 both show it, and the budgets, guides and clusters advance.
TEST_F(EffectManagerTest, WorldLayersRunOnlyWithViewZeroAndStepEachInstanceOnce) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CEffectInstance* instance = Spawn(manager, kWorldPool);
    ASSERT_NE(instance, nullptr);
    // 60 frames make a fade of 1 s. What is left of it works as a clock for pool 0, separate from
    // the time of the effect itself.
    instance->SetFadeTime(60.0f);
    CEffectView views[2];
    const float before = Time(instance);
    // Drops what loading and spawning logged, so the checks see only the calls of the updates.
    TakeSeamCalls();

    // View 1 is given on purpose: a second view does not make up for a missing first one.
    manager->UpdateViews(0.25f, nullptr, &views[1], 0, false);
    EXPECT_FLOAT_EQ(Time(instance), before);
    EXPECT_FLOAT_EQ(instance->fadeRemaining, 1.0f) << "pool 0 not stepped";
    EXPECT_EQ(manager->layerContent[0] | manager->layerContent[1], 0u);
    EXPECT_EQ(manager->spawnBudgets.budgets[0].counter, 0u);
    EXPECT_FALSE(ClustersAndGuidesRan());

    manager->UpdateViews(0.25f, &views[0], &views[1], 0, false);
    EXPECT_EQ(manager->layerContent[0], 1u);
    EXPECT_EQ(manager->layerContent[1], 1u);
    EXPECT_FLOAT_EQ(Time(instance) - before, 0.25f) << "two layers, one step";
    // 1 - 0.25 = 0.75: the pool was updated once, although two layers showed the instance.
    EXPECT_FLOAT_EQ(instance->fadeRemaining, 0.75f);
    EXPECT_EQ(manager->spawnBudgets.budgets[0].counter, 1u);
    EXPECT_TRUE(ClustersAndGuidesRan());
    EXPECT_EQ(manager->GetPools()->currentPool, CEffectInstancePool::kNoPool);

    // Hidden from the world layers by 0x400, which every world layer adds to its mask.
    DrawAll(manager);
    instance->hideBits = 0x400;
    // The mask argument is 0, so the hiding comes from the bit that the layer adds itself.
    manager->UpdateViews(0.25f, &views[0], nullptr, 0, false);
    EXPECT_EQ(manager->layerContent[0], 0u);
}

// At a time scale of 0 the clusters, budgets and guide effects stand still and the layers advance their
// effects by 0, while pool 0 still takes the real step; the no-step flag holds the layers still alone.
TEST_F(EffectManagerTest, ATimeScaleOfZeroFreezesTheWorldEffectsButNotThePool) {
    CEffectManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CEffectInstance* instance = Spawn(manager, kWorldPool);
    ASSERT_NE(instance, nullptr);
    instance->SetFadeTime(60.0f);
    CEffectView view;
    const struct {
        const char* what;
        float timeScale;
        bool noStep;
        // A factor on the 0.25 s step: at half speed the effect advances by 0.5 * 0.25 = 0.125 s.
        float advance;
        std::uint16_t budgetCounter;
        bool clustersAndGuides;
    } cases[] = {
        {"frozen", 0.0f, false, 0.0f, 0, false},
        {"no step", 1.0f, true, 0.0f, 1, true},
        {"half speed", 0.5f, false, 0.5f, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the counters at 0 for each case, so the value read below is the tick of this one
        // update.
        manager->spawnBudgets.Reset();
        manager->timeScale = c.timeScale;
        // Starts the fade again at 1 s, so each case expects the same 0.75 however much the
        // previous ones used.
        instance->SetFadeTime(60.0f);
        const float before = Time(instance);
        TakeSeamCalls();
        // The time scale changes the step of the layers, while the last argument stops only the
        // layers: in that case the budgets still tick and the clusters still run.
        manager->UpdateViews(0.25f, &view, nullptr, 0, c.noStep);
        EXPECT_FLOAT_EQ(Time(instance) - before, c.advance * 0.25f);
        EXPECT_FLOAT_EQ(instance->fadeRemaining, 0.75f) << "the pool takes the real step";
        EXPECT_EQ(manager->spawnBudgets.budgets[0].counter, c.budgetCounter);
        EXPECT_EQ(ClustersAndGuidesRan(), c.clustersAndGuides);
        // Even a frozen frame fills the layer, so standing effects stay visible.
        EXPECT_EQ(manager->layerContent[0], 1u);
        // Empties the layers, otherwise the next case would neither refill nor step them.
        DrawAll(manager);
    }
}

}  // namespace
