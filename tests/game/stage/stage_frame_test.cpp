// The sample stage run frame by frame as the battle driver runs it: the previous pass finished when still
// open, the kick, the update, the pass made pending, each view's camera and light, the frame inputs, then
// each view's render pass, whose first stage-pass entry runs the stage pass and ends the builder's frame.
#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_scene_builder.h"
#include "game/unit/unit.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/sample_stage_fixture.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"

namespace {

constexpr int kFrames = 600;

class StageFrameTest : public CSampleStageFixture {
protected:
    StageFrameTest() : CSampleStageFixture("stage_frame_") {}

    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;

        battle.cameraDirector = &director;
        battle.cameraSet[0] = 0;
        battle.cameraSet[1] = 1;
        BattleManagerTable[kBattleManagerSlot] = &battle;
        settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
        ASSERT_NE(settings, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, GetPool(1));
        ASSERT_NE(manager, nullptr);
        scene = zuno::CScene::Create(device, GetPool(1));
        ASSERT_NE(scene, nullptr);
        lights = zuno::CSceneContext::CreateSceneContext(0x1, GetPool(1));
        ASSERT_NE(lights, nullptr);
        settings->scene = scene;
        for (std::int32_t view = 0; view < 2; ++view) settings->GetViewRecord(view)->lightSet = lights;
        camera = manager->defaultCamera;
        camera.eye = {1000.0f, 500.0f, 1000.0f, 1.0f};
        camera.target = {2000.0f, 0.0f, 2000.0f, 1.0f};
        for (int pool = 0; pool < 3; ++pool) before[pool] = GetPool(kPools[pool])->BytesInUse();
    }

    void TearDown() override {
        if (CStageManager* stage = GetStageManager()) stage->Release();
        if (scene != nullptr) scene->Release();
        if (lights != nullptr) lights->Release();
        if (manager != nullptr) manager->Release();
        ReleaseSceneRenderSettings();
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        CSampleStageFixture::TearDown();
    }

    // Runs the frames; every `skipEvery`-th frame draws no render pass, so the next frame ends its pass.
    void RunFrames(std::int32_t viewFlag, int skipEvery) {
        // The game's pools: 8 the stage's own, 6 its texture and model files, 7 the loader's buffers.
        CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, viewFlag);
        ASSERT_NE(stage, nullptr);
        stage->ResetForBattle();
        ASSERT_EQ(stage->FinishLoad(), 1);
        CStageObject* object = stage->stageObject;
        ASSERT_NE(object->sceneBuilder, nullptr);
        object->RegisterRenderPasses();
        const std::int32_t views = viewFlag == 1 ? 2 : 1;
        const zuno::S_VECTOR4 light = {0.0f, -1.0f, 0.0f, 0.0f};
        int kicks = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            RunPendingStagePass();
            kicks += object->PreUpdateAndKick(1.0f);
            stage->Update(1.0f / 60.0f);
            stage->passPending = 1;
            for (std::int32_t view = 0; view < views; ++view) {
                object->SubmitViewCamera(view, camera);
                object->SetViewLight(view, light);
            }
            stage->SetFrameInputsComplete();
            if (skipEvery != 0 && frame % skipEvery == 0) continue;
            for (std::int32_t view = 0; view < views; ++view) {
                CRenderPass::Execute(&camera, settings->GetViewRecord(view), nullptr, nullptr);
                ASSERT_EQ(stage->passPending, 0) << "frame " << frame << " view " << view;
            }
            for (std::int32_t view = 0; view < views; ++view) {
                ASSERT_EQ(object->sceneBuilder->GetDoneSteps(view), 0x7Fu) << "frame " << frame << " view " << view;
            }
        }
        RunPendingStagePass();
        EXPECT_EQ(kicks, kFrames) << "every kick found the builder idle";
        EXPECT_EQ(object->viewMask, viewFlag == 1 ? 3u : 1u);
        stage->Release();
        EXPECT_EQ(GetStageManager(), nullptr);
        for (int pool = 0; pool < 3; ++pool) EXPECT_EQ(GetPool(kPools[pool])->BytesInUse(), before[pool]) << kPools[pool];
    }

    CBattleManager battle;
    CCameraDirector director;
    CSceneRenderSettings* settings = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CScene* scene = nullptr;
    zuno::CSceneContext* lights = nullptr;
    zuno::S_CAMERA camera{};
    static constexpr int kPools[3] = {8, 6, 7};
    std::int32_t before[3] = {};
};

TEST_F(StageFrameTest, SixHundredFramesWithOneView) {
    RunFrames(0, 0);
}

TEST_F(StageFrameTest, SixHundredFramesWithTwoViews) {
    RunFrames(1, 0);
}

TEST_F(StageFrameTest, FramesWithoutARenderPassAreEndedByTheNextFrame) {
    RunFrames(1, 7);
}

// The jobs fill the lists of the view the builder works on: each view's material queue gets its own
// instance list, part list and render items published (empty here), whatever the other view holds.
TEST_F(StageFrameTest, EachViewsJobsFillThatViewsQueueLists) {
    CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 1);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CStageObject* object = stage->stageObject;
    ASSERT_NE(object->sceneBuilder, nullptr);
    ASSERT_NE(object->views[0]->materialQueue, object->views[1]->materialQueue);
    // Stale counts from an earlier pass, different in each list and view.
    std::int32_t stale = 1;
    for (CStageViewData* view : object->views) {
        for (StageJobList* list : {&view->materialQueue->instanceList, &view->materialQueue->partList,
                                   &view->materialQueue->renderItems})
            list->count = stale++;
    }
    ASSERT_EQ(object->PreUpdateAndKick(1.0f), 1);
    stage->Update(1.0f / 60.0f);
    stage->passPending = 1;
    for (std::int32_t view = 0; view < 2; ++view) {
        object->SubmitViewCamera(view, camera);
        object->SetViewLight(view, {0.0f, -1.0f, 0.0f, 0.0f});
    }
    stage->SetFrameInputsComplete();
    RunPendingStagePass();
    for (std::int32_t view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        EXPECT_EQ(object->sceneBuilder->GetDoneSteps(view), 0x7Fu);
        const CStageMaterialQueue* queue = object->views[view]->materialQueue;
        EXPECT_EQ(queue->instanceList.count, 0);
        EXPECT_EQ(queue->partList.count, 0);
        EXPECT_EQ(queue->renderItems.count, 0);
        EXPECT_EQ(queue->drawRecords.count, 0) << "no job fills the draw records";
    }
    stage->Release();
}

// The sample wall: a hit breaks it once, and its two fragments are thrown, fall and, their three seconds up,
// fade away.
TEST_F(StageFrameTest, AHitOnTheSampleBreakableBreaksItOnceAndItsFragmentsFallAndFade) {
    CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    ASSERT_NE(stage->mapObjects, nullptr);
    CFragmentManager* fragments = stage->stageObject->context.fragments;
    ASSERT_NE(fragments, nullptr);
    CMapObject* wall = nullptr;
    for (std::uint32_t i = 0; i < stage->mapObjects->objectCount; ++i)
        if (stage->mapObjects->objects[i]->GetTypeId() == 7) wall = stage->mapObjects->objects[i];
    ASSERT_NE(wall, nullptr);
    const float point[3] = {content::SSampleStage::kBreakable[0], 100.0f, content::SSampleStage::kBreakable[1]};
    const float toward[3] = {0.0f, 0.0f, 1.0f};
    wall->OnHit(0, nullptr, point, toward);
    wall->OnHit(0, nullptr, point, toward);
    EXPECT_EQ(wall->parts[0].partState, 1);
    EXPECT_EQ(wall->StateFlags() & CMapObject::kEnabled, 0u);
    ASSERT_EQ(fragments->CountActive(), content::SSampleStage::kBreakableFragments) << "broken once";
    const Fragment* piece = fragments->activeHead;
    const float startY = piece->body->matrix[13];
    float lowest = startY;
    int frames = 0;
    for (; frames < 179; ++frames) {
        stage->Update(1.0f / 60.0f);
        lowest = std::min(lowest, piece->body->matrix[13]);
    }
    EXPECT_LT(lowest, startY) << "the fragments fall";
    EXPECT_EQ(fragments->CountActive(), content::SSampleStage::kBreakableFragments);
    while (fragments->CountActive() != 0 && frames < 300) {
        stage->Update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(fragments->CountActive(), 0u);
    EXPECT_LE(frames, 180 + 35) << "gone once their life and fade are over";
    stage->Release();
}

// The sample stage's map objects through the part list and render item jobs, every instance listed (as the
// instance list job lists those in view), seen from 2,000 south of the stage: each part draws its box's two
// sub-meshes ('e' in layer 1, 'o' in layer 0) at the level of detail its LOD record gives its distance, and
// the first pass draws them.
TEST_F(StageFrameTest, TheSampleMapObjectsDrawTwoSubMeshesAtTheirLevelOfDetail) {
    CStageManager* stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CStageObject* object = stage->stageObject;
    object->views[0]->Select();
    StageRenderContext& context = object->context;
    const CMapObjectTable* table = context.mapObjectTable;
    CStageMaterialQueue* queue = context.materialQueue;
    ASSERT_NE(table, nullptr);
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(context.jobSystem, nullptr);
    StageInstanceEntry* listed = queue->Instances();
    queue->instanceList.count = 0;
    for (std::uint32_t i = 0; i < table->objectCount; ++i)
        listed[queue->instanceList.count++] = {{1, 1, 1}, 1.0f, 0.0f, 1.0f, static_cast<std::uint16_t>(i), 0, {}};

    // Looking along +z from z = -2,000: clip w is z + 2,000. No planes: nothing is culled.
    zuno::S_CAMERA view = camera;
    view.eye = {2500.0f, 1000.0f, -2000.0f, 1.0f};
    view.target = {2500.0f, 1000.0f, 0.0f, 1.0f};
    view.viewProjection = {};
    for (int k = 0; k < 4; ++k) view.viewProjection.m[k][k] = 1.0f;
    view.viewProjection.m[2][3] = 1.0f;
    view.viewProjection.m[3][3] = 2000.0f;
    view.viewProjection.m[3][0] = -2500.0f;
    view.viewProjection.m[3][1] = -1000.0f;
    const StageCullingVolume volume = {};
    auto run = [&](auto fill) {
        StageJobStep step = {context.jobSystem, nullptr, nullptr};
        fill(&step);
        ASSERT_NE(step.slot, nullptr);
        step.slot->WaitUntilFinished();
        context.jobSystem->ReturnSlot(step.slot);
    };
    run([&](StageJobStep* step) { FillPartListInput(step, &context, view, 1, 0, 0, volume, nullptr); });
    run([&](StageJobStep* step) { FillRenderItemInput(step, &context, nullptr); });

    const CMapObject* wall = nullptr;
    const CMapObject* door = nullptr;
    for (std::uint32_t i = 0; i < table->objectCount; ++i) {
        if (table->objects[i]->GetTypeId() == 7) wall = table->objects[i];
        if (table->objects[i]->GetTypeId() == 20) door = table->objects[i];
    }
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(door, nullptr);
    const auto* entries = static_cast<const StagePartEntry*>(queue->partList.entries);
    auto entryOf = [&](const CMapObject* owner) -> const StagePartEntry* {
        for (std::int32_t n = 0; n < queue->partList.count; ++n)
            if (entries[n].partIndex == owner->instance->firstPart) return &entries[n];
        return nullptr;
    };
    // The wall (w 5,750) keeps level 0 under its flagged record (6,000); the door (w 6,250) drops to level 1
    // under record 0 (4,000).
    ASSERT_NE(entryOf(wall), nullptr);
    ASSERT_NE(entryOf(door), nullptr);
    EXPECT_EQ(entryOf(wall)->level, 0);
    EXPECT_NE(entryOf(wall)->flags & StagePartEntry::kLodFlag, 0);
    EXPECT_EQ(entryOf(door)->level, 1);
    EXPECT_EQ(entryOf(door)->flags & StagePartEntry::kLodFlag, 0);

    const CStageObjectLists* lists = context.objectLists;
    const ModelSlot* lod[2] = {lists->modelBoundsA[0].chain[0], lists->modelBoundsA[0].chain[1]};
    ASSERT_NE(lod[0], nullptr);
    ASSERT_NE(lod[1], nullptr);
    ASSERT_NE(lod[0], lod[1]) << "two levels of detail";
    ASSERT_GT(queue->drawRecords.count, 0);
    EXPECT_EQ(queue->renderItems.count, 2 * queue->drawRecords.count);
    const StageRenderItem* items = queue->RenderItems();
    for (std::int32_t n = 0; n < queue->renderItems.count; ++n) {
        const StageRenderItem& item = items[n];
        const std::int32_t layer = item.key >> StageRenderItem::kLayerShift;
        EXPECT_EQ(item.materialKind, layer == 1 ? 'e' : 'o') << n;
        EXPECT_TRUE(layer == 0 || layer == 1) << n;
        if (item.drawRecord->partIndex == door->instance->firstPart) {
            EXPECT_GE(item.subMesh, lod[1]->keys);
            EXPECT_LT(item.subMesh, lod[1]->keys + lod[1]->keyCount);
        }
    }
    EXPECT_EQ(queue->layerBoundaries[2], queue->renderItems.count);

    // A unit walking behind the wall, with the occlusion fade on: the wall blocks the view of it and fades.
    view.eye = {content::SSampleStage::kBreakable[0], 100.0f, 2000.0f, 1.0f};
    view.target = {content::SSampleStage::kBreakable[0], 100.0f, 5500.0f, 1.0f};
    run([&](StageJobStep* step) { FillPartListInput(step, &context, view, 1, 0x10, 0, volume, nullptr); });
    UpdateStageViewVisibility(&context, 0);
    ASSERT_NE(entryOf(wall), nullptr);
    EXPECT_NE(entryOf(wall)->flags & StagePartEntry::kBlocksFocus, 0);
    EXPECT_NEAR(wall->parts[0].viewFade[0], 0.62f, 1e-5f);
    EXPECT_FLOAT_EQ(door->parts[0].viewFade[0], 1.0f);

    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::size_t before = d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size();
    context.materialSet->DrawFirstPass(&context);
    EXPECT_GE(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(),
              before + static_cast<std::size_t>(queue->renderItems.count));
    stage->Release();
}

}  // namespace
