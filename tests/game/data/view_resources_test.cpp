/*
 * Checks how views borrow a texture from the first tagged pool and how the render settings keep a
 * counted reference to a scene resource. The pool, the settings and the loaded stage are globals
 * that the functions under test look up for themselves, so a test can take one away. An attach
 * stores the pool's tag 0 texture in targetWords[1] of the view, a detach clears it and gives the
 * node back, and the number of active nodes shows whether the pool took part.
 */
#include "game/data/view_resources.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/resource.h"
#include "draw2d/tagged_pool.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/sample_stage_fixture.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Counts its own destruction; the test owns the memory.
class CProbeResource final : public zuno::CSafeResource {
public:
    void Destroy() override { ++destroyed; }

    int destroyed = 0;
};

// The first tagged pool, filled, the render settings and the sample stage loaded with two views, as a
// battle has them.
class ViewResourcesTest : public CSampleStageFixture {
protected:
    ViewResourcesTest() : CSampleStageFixture("view_resources_") {}

    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;
        TagTargetPool = NewGameObject<CTaggedPool>(Heap(), kTagTargetFill, Heap());
        ASSERT_NE(TagTargetPool, nullptr);
        ASSERT_TRUE(TagTargetPool->Create(Heap()));
        ASSERT_NE(CreateSceneRenderSettings(Heap(), 400, Heap()), nullptr);
        LoadSampleStage();
        pool = TagTargetPool;
    }
    void TearDown() override {
        // SetUp may have stopped before the stage was made. The views are emptied first, so the
        // stage goes without a pool texture in it, and the pool goes after the stage.
        if (CStageManager* stage = GetStageManager()) {
            for (CStageViewData* view : stage->stageObject->views) view->targetWords[1] = nullptr;
            stage->Release();
        }
        ReleaseSceneRenderSettings();
        ReleaseTaggedPools();
        CSampleStageFixture::TearDown();
    }

    static void LoadSampleStage() {
        CStageManager* stage = CStageManager::Create(Heap(), Heap(), Heap(), 0, 0, 1);
        ASSERT_NE(stage, nullptr);
        ASSERT_EQ(stage->FinishLoad(), 1);
    }
    static zuno::IMemoryAllocator* Heap() { return GetPool(1); }
    static zuno::CDX9Texture* Payload(std::int32_t view) {
        return GetStageManager()->stageObject->views[view]->targetWords[1];
    }
    int TakenNodes() const { return pool->GetActiveCount(); }
    // The first pool's one node of tag 0, which the views take.
    zuno::CDX9Texture* ViewTarget() const { return pool->GetNodes()[0].payload; }

    CTaggedPool* pool = nullptr;
};

// The pool has one node of tag 0, so view 1 gets nothing while view 0 holds it. A second detach
// finds no payload and leaves the count at 0.
TEST_F(ViewResourcesTest, AViewHoldsTheTagZeroTargetOfTheFirstPoolUntilDetached) {
    AttachViewPayload(0);
    AttachViewPayload(1);
    EXPECT_EQ(Payload(0), ViewTarget());
    EXPECT_EQ(Payload(1), nullptr);
    EXPECT_EQ(TakenNodes(), 1);

    DetachViewPayload(0);
    EXPECT_EQ(Payload(0), nullptr);
    EXPECT_EQ(TakenNodes(), 0);
    DetachViewPayload(0);
    EXPECT_EQ(TakenNodes(), 0);
    AttachViewPayload(1);
    EXPECT_EQ(Payload(1), ViewTarget());
}

TEST_F(ViewResourcesTest, AHeldOrExhaustedPoolGivesNoPayload) {
    // Taking a node for each tag includes tag 0, so the attach below finds none left.
    for (std::int32_t tag = 0; tag < CTaggedPool::kCapacity; ++tag) ASSERT_NE(pool->Acquire(tag), nullptr);
    AttachViewPayload(0);
    EXPECT_EQ(Payload(0), nullptr);

    // With tag 0 free again, the held flag alone is what stops the next attach.
    ASSERT_TRUE(pool->Release(ViewTarget()));
    pool->held = true;
    AttachViewPayload(0);
    EXPECT_EQ(Payload(0), nullptr);
    pool->held = false;
    AttachViewPayload(0);
    EXPECT_EQ(Payload(0), ViewTarget());

    // A held pool keeps its node; the view lets go of it all the same.
    pool->held = true;
    DetachViewPayload(0);
    EXPECT_EQ(Payload(0), nullptr);
    EXPECT_EQ(TakenNodes(), CTaggedPool::kCapacity);
}

TEST_F(ViewResourcesTest, WithoutAStageOrForAnotherViewNothingMoves) {
    AttachViewPayload(0);
    // The pointer is cleared by hand and the node is not returned, so the counts of 1 below show
    // that the later calls neither took nor freed a node.
    GetStageManager()->stageObject->views[0]->targetWords[1] = nullptr;
    GetStageManager()->Release();
    AttachViewPayload(1);
    DetachViewPayload(0);
    EXPECT_EQ(TakenNodes(), 1);

    LoadSampleStage();
    for (std::int32_t view : {-1, 2}) {
        AttachViewPayload(view);
        DetachViewPayload(view);
    }
    EXPECT_EQ(TakenNodes(), 1);
}

TEST_F(ViewResourcesTest, TheSceneSlotHoldsOneReferenceAndPointsIntoItsSource) {
    CProbeResource first;
    CProbeResource second;
    // The slot keeps a pointer to these words and not a copy, so the source has to live as long as
    // the slot uses it.
    const SViewSceneSource source = {{&first, {1, 2, 3, 4}}, {&second, {5, 6, 7, 8}}};
    const SViewSceneSlot& slot = GetSceneRenderSettings()->sceneSlots[1];

    SetViewSceneResource(source, 1);
    EXPECT_EQ(slot.resource, &first);
    EXPECT_EQ(slot.sourceWords, source.first.words);
    EXPECT_EQ(first.GetRefCount(), 1);
    EXPECT_EQ(GetSceneRenderSettings()->sceneSlots[0].resource, nullptr);

    // The same resource again: gained before it is lost, so it survives.
    SetViewSceneResource(source, 1);
    EXPECT_EQ(first.GetRefCount(), 1);
    EXPECT_EQ(first.destroyed, 0);

    // Both setters write the same slot: the second resource takes the place of the first, whose
    // count falls to 0, and that destroys it.
    SetViewSceneResource2(source, 1);
    EXPECT_EQ(slot.resource, &second);
    EXPECT_EQ(slot.sourceWords, source.second.words);
    EXPECT_EQ(second.GetRefCount(), 1);
    EXPECT_EQ(first.destroyed, 1);

    for (std::int32_t view : {-1, 2}) SetViewSceneResource(source, view);
    EXPECT_EQ(first.GetRefCount(), 0);

    // The settings give their references up when they go.
    ReleaseSceneRenderSettings();
    EXPECT_EQ(second.destroyed, 1);
    // Without settings there is no slot to keep a reference, so the count stays at 0.
    SetViewSceneResource(source, 0);
    EXPECT_EQ(first.GetRefCount(), 0);
}

}  // namespace
