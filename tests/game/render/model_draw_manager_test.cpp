/*
 * Checks how the draw manager takes its memory, hands out bone palettes, opens and ends its draw
 * passes, and steps and draws model instances, by calling it and then reading its fields. Some
 * tests use a bare manager on a heap that can refuse a chosen request; the frame tests add a
 * sample model and instances acquired from the manager's own pools. Setup has to succeed before
 * pools, arenas and passes are read, and Shutdown must bring the heap back to its starting bytes.
 * Within a frame, a motion update gives instances matrix blocks, building fills a view's passes,
 * ending closes them and rewinds the shared word stack, and executing draws them.
 */
#include "game/render/model_draw_manager.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_channel.h"
#include "engine/scene/model_object_channel.h"
#include "game/render/model_instance.h"
#include "game/stage/scene_render_settings.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/render/pooled_model_object.h"
#include "game/seams/seam_log.h"
#include "tests/engine/scene/model_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// The shift is done in int before the widening: 48 << 20 is 50,331,648, well inside its range.
constexpr std::int64_t kHeapBytes = 48 << 20;

// The engine system makes the channels' worker threads.
class ModelDrawManagerTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        // Read before a test calls Setup, so a later match with this number shows that the
        // manager's blocks have gone back.
        atStart = heap.BytesInUse();
    }
    // Shuts the manager down even when the test has done so itself, which works because a repeated
    // Shutdown changes nothing. It comes before the device's own tear-down, while what the base
    // class made still exists.
    void TearDown() override {
        manager->Shutdown();
        EXPECT_EQ(heap.BytesInUse(), atStart) << "every block goes back at shutdown";
        GraphicsDeviceTest::TearDown();
    }

    static bool Aligned16(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer) % 16 == 0; }

    // Declared before the manager, so it is destroyed after it: the manager keeps a pointer to
    // this heap.
    CFailingAllocator heap{kHeapBytes};
    std::int32_t atStart = 0;
    std::unique_ptr<CModelDrawManager> manager = std::make_unique<CModelDrawManager>();
};

TEST_F(ModelDrawManagerTest, SetupTakesEveryBlockPoolAndPass) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    EXPECT_EQ(manager->allocator, &heap);
    EXPECT_EQ(manager->mainBudget, 200u);
    EXPECT_EQ(manager->shadowBudget, 200u);

    // The word stack: a null link in word 0, the cursor on word 1.
    EXPECT_EQ(manager->frameArena.capacity, 157506u);
    // Word 0 is already taken, so an empty stack has count 1 and not 0. The tests below compare
    // with 1 to see that it was rewound.
    EXPECT_EQ(manager->frameArena.count, 1u);
    EXPECT_EQ(manager->frameArenaBlock[0], 0u);
    EXPECT_EQ(manager->frameArena.cursor, manager->frameArenaBlock + 1);
    for (const SBumpArena& arena : manager->matrixArenas.arenas) {
        EXPECT_NE(arena.block, nullptr);
        EXPECT_EQ(arena.capacity, 6291456u);
        EXPECT_EQ(arena.used, 0u);
    }
    EXPECT_EQ(manager->auxiliaryArena.capacity, 1048576u);

    EXPECT_EQ(manager->instancePool.capacity, 620u);
    EXPECT_EQ(manager->motionObjectPool.capacity, 6000u);
    // The instances share the address of one parity word in the manager, so a single toggle there
    // is seen by all 620 of them. A copied value would go stale.
    for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
        ASSERT_EQ(manager->instancePool.elements[i].parity, &manager->frameParity);

    // The three pools hold 570 + 40 + 10 = 620 palettes, as many as there are instances. They are
    // in ascending bone size, and the array index is the palette's poolIndex.
    const struct {
        std::uint32_t count;
        std::int32_t bones;
    } palettes[] = {{570, 64}, {40, 128}, {10, 192}};
    for (std::uint32_t pool = 0; pool < 3; ++pool) {
        SCOPED_TRACE(pool);
        const CBonePalettePool& palettePool = manager->palettePools[pool];
        ASSERT_EQ(palettePool.capacity, palettes[pool].count);
        for (std::uint32_t i = 0; i < palettePool.capacity; ++i) {
            const CBonePalette& palette = palettePool.elements[i];
            ASSERT_EQ(palette.poolIndex, pool);
            for (float* block : palette.matrices) {
                ASSERT_NE(block, nullptr);
                ASSERT_TRUE(Aligned16(block));
                // A bone takes 48 bytes, which is twelve floats, so the blocks need at least 3072,
                // 6144 and 9216 bytes for 64, 128 and 192 bones. A larger block is accepted.
                ASSERT_GE(heap.BlockSize(block), palettes[pool].bones * 48);
            }
        }
    }

    ASSERT_NE(manager->modelChannel, nullptr);
    ASSERT_NE(manager->modelChannel->cloth, nullptr);
    EXPECT_EQ(manager->modelChannel->GetRefCount(), 1);
    // The manager reaches the cloth channel through the model-object channel and holds no
    // reference of its own. A second count here would mean that releasing the model-object channel
    // no longer ends the cloth channel.
    EXPECT_EQ(manager->modelChannel->cloth->GetRefCount(), 1) << "only the model-object channel holds it";
    const zuno::S_MODEL_JOB_LISTS* lists = manager->modelChannel->lists;
    EXPECT_EQ(lists->ready.load(), 1u) << "the worker runs";
    // Twice 259,840 is 519,680.
    EXPECT_EQ(lists->lists[0].capacity, 2u * 259840u) << "the game's budget, grown for 64-bit pointers";
    EXPECT_EQ(manager->modelChannel->poseBones, 128u);
    const zuno::CClothChannel* cloth = manager->modelChannel->cloth;
    ASSERT_EQ(cloth->started, 1u) << "one cloth worker";
    EXPECT_EQ(cloth->workers[0].arena.size, 65536u);
}

TEST_F(ModelDrawManagerTest, PassesGetTheirCapacitiesStencilAndView) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    // One row for each kind of pass. The lambdas capture nothing, so they convert to plain
    // function pointers, and they return the common base type because the arrays hold different
    // pass classes. The view index picks the element.
    const struct {
        const char* role;
        CModelDrawPass* (*pass)(CModelDrawManager&, int);
        std::uint32_t buckets, drawList, batches;
        bool stencil;
        bool carriesView;
    } roles[] = {
        {"main", [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.mainPasses[v]; }, 1024, 6000,
         6000, true, true},
        {"secondary", [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.secondaryPasses[v]; },
         1024, 6000, 6000, true, true},
        {"translucent",
         [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.translucentPasses[v]; }, 512, 3000,
         3000, true, true},
        {"two-pass", [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.twoPassPasses[v]; }, 512,
         375, 375, true, true},
        {"shadow", [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.shadowPasses[v]; }, 512,
         1500, 1500, false, true},
        {"overlay main",
         [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.overlayMainPasses[v]; }, 1024, 128,
         128, false, false},
        {"overlay translucent",
         [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.overlayTranslucentPasses[v]; }, 512,
         128, 128, false, false},
        {"overlay two-pass",
         [](CModelDrawManager& m, int v) -> CModelDrawPass* { return &m.overlayTwoPassPasses[v]; }, 512, 128,
         128, false, false},
    };
    for (const auto& role : roles) {
        for (int view = 0; view < 2; ++view) {
            // Names the role and view in a failure message, as the same expectations run for all
            // sixteen passes.
            SCOPED_TRACE(testing::Message() << role.role << " " << view);
            const CModelDrawPass& pass = *role.pass(*manager, view);
            EXPECT_EQ(pass.bucketCount, role.buckets);
            EXPECT_EQ(pass.drawListCapacity, role.drawList);
            EXPECT_EQ(pass.batchCapacity, role.batches);
            EXPECT_FALSE(pass.IsOpen());
            EXPECT_EQ(pass.stencilEnable, role.stencil ? 1 : 0);
            // With stencil on, writes reach the low three bits and leave the upper five alone;
            // otherwise the mask covers all eight bits.
            EXPECT_EQ(pass.stencilWriteMask, role.stencil ? 7u : 0xFFu);
            EXPECT_EQ(pass.stencilFail, 0u);
            EXPECT_EQ(pass.stencilDepthFail, 0u);
            EXPECT_EQ(pass.stencilPass, role.stencil ? 2u : 0u);
            // Each view pass sorts by its own view's distances.
            EXPECT_EQ(pass.viewIndex, role.carriesView ? static_cast<std::uint32_t>(view) : 0u);
        }
    }
}

TEST_F(ModelDrawManagerTest, SecondSetupStartsCleanAndShutdownWithoutSetupDoesNothing) {
    // Nothing has been set up yet, so there is no allocator to give anything back to.
    manager->Shutdown();
    EXPECT_EQ(heap.BytesInUse(), atStart);
    ASSERT_EQ(manager->Setup(&heap), 1);
    const std::int32_t once = heap.BytesInUse();
    // Called without a Shutdown in between: the second Setup has to return the first one's blocks
    // itself, or the bytes in use would be about twice the value kept in once.
    ASSERT_EQ(manager->Setup(&heap), 1);
    EXPECT_EQ(heap.BytesInUse(), once);
    manager->Shutdown();
    EXPECT_EQ(manager->allocator, nullptr);
    EXPECT_EQ(manager->modelChannel, nullptr);
    EXPECT_EQ(heap.BytesInUse(), atStart);
    // A repeated Shutdown must cope with the null allocator the first one left; TearDown then
    // makes one more call.
    manager->Shutdown();
}

TEST_F(ModelDrawManagerTest, AMissingBlockFailsTheSetupAndLeavesItForShutdown) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    manager->Shutdown();
    // Zero refuses nothing and starts the count again, so the number read after the next Setup is
    // the requests of one complete set-up. The requests to refuse are worked out from that count.
    heap.FailRequest(0);
    ASSERT_EQ(manager->Setup(&heap), 1);
    const std::int32_t requests = heap.Requests();
    manager->Shutdown();
    // The word stack, both matrix arenas, the pools' arrays, the first palette block, the cloth and the
    // model-object channels, the first and the last pass buffer.
    const std::int32_t passBuffers = 16;
    // The passes come last, with one buffer each: eight kinds times two views is 16. If a set-up
    // made 40 requests, the pass buffers would be requests 25 to 40, and the two channels 23 and
    // 24.
    const std::int32_t firstPassRequest = requests - passBuffers + 1;
    // Request 4 is left out because it is the auxiliary block, whose refusal does not fail the
    // set-up and is tried on its own below.
    for (const std::int32_t failing :
         {1, 2, 3, 5, 6, 7, 8, firstPassRequest - 2, firstPassRequest - 1, firstPassRequest, requests}) {
        SCOPED_TRACE(failing);
        heap.FailRequest(failing);
        EXPECT_EQ(manager->Setup(&heap), 0);
        // A failed Setup keeps the blocks it got before the refusal. Shutdown has to release a
        // half-made manager, whichever step failed, before the next round can start from the same
        // bytes.
        manager->Shutdown();
        EXPECT_EQ(heap.BytesInUse(), atStart);
    }
    // Without the auxiliary block the set-up goes on; the arena has no room.
    heap.FailRequest(4);
    EXPECT_EQ(manager->Setup(&heap), 1);
    EXPECT_EQ(manager->auxiliaryArena.capacity, 0u);
    heap.FailRequest(0);
}

TEST_F(ModelDrawManagerTest, RegistrationListsAViewsPassesInDrawingOrder) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    // Local to the test, so it is destroyed before TearDown compares the heap: whatever it took
    // from this heap must be back by then.
    auto settings = std::make_unique<CSceneRenderSettings>();
    settings->owner = &heap;
    ASSERT_TRUE(settings->MakePassLists());
    manager->RegisterDrawPasses(settings.get(), 1);
    // Views are 0 and 1, so this call must add nothing. Falling back to view 0 would show in that
    // view's empty lists, and falling back to view 1 would list its passes twice.
    manager->RegisterDrawPasses(settings.get(), 2);
    // Copies a list into address and priority pairs in link order, so one vector comparison checks
    // the order, the priorities and the length.
    const auto objects = [](const CRenderPassList& list) {
        std::vector<std::pair<const void*, std::int32_t>> listed;
        for (const SRenderPassNode* node = list.head; node != nullptr; node = node->next)
            listed.emplace_back(node->object, node->priority);
        return listed;
    };
    EXPECT_EQ(settings->GetViewRecord(0)->scene.head, nullptr);
    EXPECT_EQ(settings->GetViewRecord(0)->shadows.head, nullptr);
    using Listed = std::vector<std::pair<const void*, std::int32_t>>;
    // Priorities run upwards along the list. The translucent and two-pass passes share 0x30, so
    // their order comes from how they are registered, and the secondary pass follows at 0x31.
    EXPECT_EQ(objects(settings->GetViewRecord(1)->scene), (Listed{{&manager->mainPasses[1], 0x10},
                                                                  {&manager->translucentPasses[1], 0x30},
                                                                  {&manager->twoPassPasses[1], 0x30},
                                                                  {&manager->secondaryPasses[1], 0x31}}));
    EXPECT_EQ(settings->GetViewRecord(1)->scene.head->targetMode, 1)
        << "the main pass draws in target mode 1";
    EXPECT_EQ(objects(settings->GetViewRecord(1)->shadows), (Listed{{&manager->shadowPasses[1], 0x10}}));
}

TEST_F(ModelDrawManagerTest, BoneCountsChooseThePalettePool) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    // Both sides of each limit: 64 bones still fit the first pool and 65 go to the second; 192 fit
    // the last and 193 fit none.
    const struct {
        std::int32_t bones;
        std::int32_t pool;  // -1: none
    } cases[] = {{1, 0}, {64, 0}, {65, 1}, {128, 1}, {129, 2}, {192, 2}, {193, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bones);
        // Starts as a non-null address that is never read, so the null expected for 193 bones must
        // have been written by the call itself.
        CBonePalette* palette = reinterpret_cast<CBonePalette*>(1);
        manager->AcquireBonePalette(&palette, c.bones);
        if (c.pool < 0) {
            EXPECT_EQ(palette, nullptr);
            continue;
        }
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->poolIndex, static_cast<std::uint32_t>(c.pool));
        // A newly acquired palette goes to the tail of its pool's active list.
        EXPECT_EQ(manager->palettePools[c.pool].activeTail, palette);
    }
    // A used palette comes back with its working blocks cleared.
    CBonePalette* palette = nullptr;
    manager->AcquireBonePalette(&palette, 150);
    ASSERT_NE(palette, nullptr);
    palette->boneStates[7] = 1;
    palette->boneTable[511] = 1;
    // Release takes the address of a pointer, so it gets a copy, and the palette's address stays
    // at hand for the comparison below.
    CBonePalette* ref = palette;
    manager->palettePools[2].Release(&ref);
    CBonePalette* again = nullptr;
    // Acquires until the same palette turns up, so the test does not depend on where the pool puts
    // a released element. The pool has ten, two of them still held from the 129 and 192 bone
    // cases, so ten tries are enough to drain it.
    for (std::uint32_t i = 0; i < 10 && again != palette; ++i) manager->AcquireBonePalette(&again, 150);
    ASSERT_EQ(again, palette);
    // The marks were written before the release, so zeros here show that they were cleared
    // somewhere between the release and the second use.
    EXPECT_EQ(palette->boneStates[7], 0);
    EXPECT_EQ(palette->boneTable[511], 0);
}

TEST_F(ModelDrawManagerTest, ResetsLeaveClosedPassesEmptyAndEndOpenOnes) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    // Totals written by hand stand for what an earlier frame left in passes that are now closed.
    // The shadow pass below is truly begun, so the reset meets both states.
    manager->mainPasses[1].firstTotal = 4;
    manager->overlayTwoPassPasses[0].secondTotal = 2;
    ASSERT_TRUE(manager->shadowPasses[0].Begin(&manager->frameArena));
    manager->ResetAllDrawPasses();
    EXPECT_EQ(manager->mainPasses[1].firstTotal, 0u);
    EXPECT_FALSE(manager->shadowPasses[0].IsOpen());
    EXPECT_EQ(manager->overlayTwoPassPasses[0].secondTotal, 2u) << "the overlay passes have their own reset";
    manager->ResetOverlayDrawPasses();
    EXPECT_EQ(manager->overlayTwoPassPasses[0].secondTotal, 0u);
    for (const CModelDrawPass& pass : manager->overlayMainPasses) EXPECT_FALSE(pass.IsOpen());
}

TEST_F(ModelDrawManagerTest, BeginsSetTheCurrentPassesAndTheirEndRewindsTheWordStack) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    ASSERT_EQ(manager->BeginEventDrawPasses(), 1);
    EXPECT_EQ(manager->currentMain, &manager->mainPasses[0]);
    EXPECT_EQ(manager->currentShadow, &manager->shadowPasses[0]);
    EXPECT_EQ(manager->currentStageOwned, nullptr) << "no stage model pass";
    EXPECT_TRUE(manager->secondaryPasses[0].IsOpen());
    // The begin pushed three words on top of the base word: 1 + 3 = 4.
    EXPECT_EQ(manager->frameArena.count, 4u);
    // Passing 1 also rewinds the manager's own word stack, which is back at its base word below.
    manager->EndViewDrawPasses(1);
    EXPECT_EQ(manager->currentMain, nullptr);
    EXPECT_EQ(manager->currentShadow, nullptr);
    EXPECT_FALSE(manager->mainPasses[0].IsOpen());
    EXPECT_EQ(manager->frameArena.count, 1u);

    // A player index past 1 is player 0.
    ASSERT_EQ(manager->BeginOverlayDrawPasses(2), 1);
    EXPECT_EQ(manager->currentMain, &manager->overlayMainPasses[0]);
    EXPECT_EQ(manager->currentTwoPass, &manager->overlayTwoPassPasses[0]);
    manager->EndViewDrawPasses(1);
    EXPECT_FALSE(manager->overlayMainPasses[0].IsOpen());

    // The caller's passes on the caller's arena.
    CModelStatePass main;
    CModelTranslucentPass translucent;
    // The same capacities as the manager's overlay main and overlay translucent passes. Init takes
    // the buffers from the test's heap, so the test has to release them.
    ASSERT_TRUE(main.Init(&heap, 1024, 128, 128));
    ASSERT_TRUE(translucent.Init(&heap, 512, 128, 128));
    std::uint32_t words[64] = {};
    CWordStackArena arena;
    arena.Init(words, sizeof(words));
    EXPECT_EQ(manager->BeginExternalDrawPasses(&arena, &main, &translucent, nullptr), 1);
    EXPECT_EQ(manager->currentSecondary, nullptr);
    EXPECT_EQ(main.arena, &arena);
    // The refused call leaves the passes open as they were, so the single end below closes them.
    EXPECT_EQ(manager->BeginExternalDrawPasses(&arena, &main, &translucent, nullptr), 0) << "already open";
    // These passes took their words from the caller's arena, so 0 is passed here, where passes on
    // the manager's own stack are ended with 1.
    manager->EndViewDrawPasses(0);
    EXPECT_FALSE(translucent.IsOpen());
    // Shutdown does not know these two passes. Without these calls their buffers would still be
    // counted when TearDown compares the heap.
    main.ReleaseBuffer();
    translucent.ReleaseBuffer();
}

TEST_F(ModelDrawManagerTest, AFullWordStackBeginsNothing) {
    ASSERT_EQ(manager->Setup(&heap), 1);
    // Leaves two free words, one fewer than the three an event begin takes, so the shortage can
    // show after some passes have already got theirs.
    manager->frameArena.count = manager->frameArena.capacity - 2;
    EXPECT_EQ(manager->BeginEventDrawPasses(), 0);
    EXPECT_EQ(manager->BeginOverlayDrawPasses(0), 0);
    EXPECT_EQ(manager->currentMain, nullptr);
    // A begin that fails part of the way must leave no pass open and no current pass set, or the
    // next begin would find passes already open.
    EXPECT_FALSE(manager->mainPasses[0].IsOpen());
    EXPECT_FALSE(manager->overlayMainPasses[0].IsOpen());
}

// A set-up manager with instances whose base part and one drawn part carry the sample model.
class ModelDrawManagerFrameTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // A failed assertion in the base class returns from its own SetUp and not from this one,
        // so the state has to be asked for before the model is loaded.
        if (HasFatalFailure()) return;
        model = Load(content::WriteSampleModel());
        ASSERT_NE(model, nullptr);
        // As a scene that holds the model's shader in slot 0 binds it.
        const zuno::S_MESH_GROUP_TABLE& table = *model->meshGroups;
        for (std::uint32_t list = 0; list < 2; ++list) {
            for (std::uint32_t g = 0; g < table.listCounts[list]; ++g) {
                const zuno::S_MESH_GROUP& group = *table.lists[list][g];
                for (std::uint32_t e = 0; e < group.EntryCount(); ++e) group.Entries()[e]->shaderSlot = 0;
            }
        }
        // The manager gets a heap of its own, apart from the one the model is loaded on, so the
        // two can be counted separately.
        ASSERT_EQ(manager->Setup(&managerHeap), 1);
    }
    void TearDown() override {
        // The parts live in the manager's pool, so they must drop their model references before
        // Shutdown frees that pool. The test's own reference goes last, and is null if SetUp
        // stopped early.
        for (CPooledModelObject* part : parts) part->ReleaseModel();
        manager->Shutdown();
        EXPECT_EQ(managerHeap.BytesInUse(), 0);
        if (model != nullptr) model->Release();
        TakeSeamCalls();
        CModelTest::TearDown();
    }

    // Makes an instance with two parts, both carrying the sample model: part 0 is the base and
    // part 1 is drawn. Returns null when a pool has no element left, so callers check the result.
    CModelInstance* AddInstance(float distance) {
        CModelInstance* instance = nullptr;
        manager->instancePool.Acquire(&instance);
        if (instance == nullptr) return nullptr;
        instance->ResetForUse();
        for (std::uint32_t i = 0; i < 2; ++i) {
            CPooledModelObject* part = nullptr;
            manager->motionObjectPool.Acquire(&part);
            if (part == nullptr) return nullptr;
            part->SetModel(model, nullptr);
            parts.push_back(part);
            instance->parts[i] = part;
        }
        instance->partCount = 2;
        for (SModelFrameHalf& half : instance->halves) {
            // Bit 1 stands for part 1, so the base part is not drawn. Both halves are filled
            // alike, so the result does not depend on which one the frame parity selects.
            half.visibleParts = 0x2;
            half.viewDistance[0] = distance;
            // Reverses the order between the views: distances 100, 200 and 300 in view 0 become
            // 1900, 1800 and 1700 in view 1.
            half.viewDistance[1] = 2000.0f - distance;
        }
        return instance;
    }

    // The model jobs queued since the last call: one per stepped instance (its one drawn part).
    std::uint32_t NewJobs() {
        // Treats the channel's job count as a running total and returns its growth since the last
        // call. The test that uses this does not flip the channel in between.
        const std::uint32_t now = manager->modelChannel->back->jobCount.load();
        const std::uint32_t fresh = now - jobsSeen;
        jobsSeen = now;
        return fresh;
    }

    CFailingAllocator managerHeap{kHeapBytes};
    std::unique_ptr<CModelDrawManager> manager = std::make_unique<CModelDrawManager>();
    zuno::CModelData* model = nullptr;
    // Borrowed pointers: the pool owns the parts, and the list is kept so that TearDown can
    // release their models.
    std::vector<CPooledModelObject*> parts;
    std::uint32_t jobsSeen = 0;
};

TEST_F(ModelDrawManagerFrameTest, MotionStepsOnlyWithABlockAndDrawsLastFramesBlock) {
    CModelInstance* instances[3] = {AddInstance(10.0f), AddInstance(20.0f), AddInstance(30.0f)};
    for (CModelInstance* instance : instances) ASSERT_NE(instance, nullptr);
    ASSERT_NE(manager->modelChannel, nullptr);

    // This first update has no earlier block to step with, so it queues nothing, but it gives out
    // the blocks that the second one uses.
    manager->UpdateModelMotions(0.02f, 0.01f);
    EXPECT_EQ(NewJobs(), 0u) << "no instance held a block yet";
    EXPECT_EQ(manager->matrixArenas.parity, 1u);
    zuno::S_MATRIX44* written[3];
    for (int i = 0; i < 3; ++i) {
        written[i] = instances[i]->binding.current;
        ASSERT_NE(written[i], nullptr);
    }

    // The second frame's arena is used up: every instance steps with last frame's block, and is drawn with
    // it, but gets no new one.
    SBumpArena* next = manager->matrixArenas.GetCurrent();
    next->used = next->capacity;
    manager->UpdateModelMotions(0.02f, 0.01f);
    EXPECT_EQ(NewJobs(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The base part points at the block from the first update, which still holds although the
        // arena of this update could give nothing.
        EXPECT_EQ(instances[i]->parts[0]->drawnMatrices, written[i]);
        EXPECT_EQ(instances[i]->binding.current, nullptr);
    }

    // Without a block there is nothing to step into; the next arena has room again.
    manager->UpdateModelMotions(0.02f, 0.01f);
    EXPECT_EQ(NewJobs(), 0u);
    for (CModelInstance* instance : instances) EXPECT_NE(instance->binding.current, nullptr);
}

TEST_F(ModelDrawManagerFrameTest, ViewOnesTranslucentPassSortsByViewOnesDistances) {
    // Faded in view 1, and ordered the other way round there than in view 0.
    CModelInstance* instances[3] = {AddInstance(100.0f), AddInstance(200.0f), AddInstance(300.0f)};
    for (CModelInstance* instance : instances) {
        ASSERT_NE(instance, nullptr);
        for (SModelFrameHalf& half : instance->halves) half.flags |= CModelInstance::kFrameFaded[1];
    }
    // Two updates are needed: the first gives the instances their blocks, and the second steps
    // with them and sets the matrices to draw with.
    manager->UpdateModelMotions(0.02f, 0.02f);
    manager->UpdateModelMotions(0.02f, 0.02f);
    ASSERT_EQ(manager->BuildViewDrawPasses(1, nullptr, 0), 1);
    manager->EndViewDrawPasses(1);

    const CModelDrawPass& pass = manager->translucentPasses[1];
    ASSERT_GT(pass.secondTotal, 0u);
    // The second range reads back to front: farthest in view 1 (the nearest in view 0) first.
    std::vector<const CPooledModelObject*> order;
    // The second range follows the first in the same list: with totals of 2 and 6 it would be
    // entries 2 to 7. Neighbouring entries of one part count once, but a part that comes up again
    // later is listed twice and fails the comparison.
    for (std::uint32_t i = pass.firstTotal; i < pass.firstTotal + pass.secondTotal; ++i) {
        const CPooledModelObject* part = pass.drawList[i].item->modelObject;
        if (order.empty() || order.back() != part) order.push_back(part);
    }
    // View 1 sees 1900, 1800 and 1700, so farthest first is instance 0, 1, 2. Sorting by view 0
    // would give 2, 1, 0.
    EXPECT_EQ(order, (std::vector<const CPooledModelObject*>{instances[0]->parts[1], instances[1]->parts[1],
                                                             instances[2]->parts[1]}));
}

TEST_F(ModelDrawManagerFrameTest, FortyInstancesInTwoViewsAllocateNothingAfterTheFirstFrame) {
    for (int i = 0; i < 40; ++i) ASSERT_NE(AddInstance(50.0f * static_cast<float>(i + 1)), nullptr);
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, &heap);
    ASSERT_NE(shaders, nullptr);
    zuno::CScene* scene = zuno::CScene::Create(device, &heap);
    ASSERT_NE(scene, nullptr);
    CModelDrawPass* const drawn[] = {&manager->mainPasses[0],    &manager->translucentPasses[0],
                                     &manager->twoPassPasses[0], &manager->secondaryPasses[0],
                                     &manager->mainPasses[1],    &manager->translucentPasses[1],
                                     &manager->twoPassPasses[1], &manager->secondaryPasses[1]};
    // One whole frame in the order the manager needs: motions first, then both views built and
    // ended, then the passes executed. An assertion in here leaves the lambda and not the test, so
    // the long loop below checks for failure itself.
    const auto frame = [&] {
        manager->UpdateModelMotions(1.0f / 60.0f, 1.0f / 60.0f);
        manager->modelChannel->Flip();
        for (std::int32_t view = 0; view < 2; ++view) {
            ASSERT_EQ(manager->BuildViewDrawPasses(view, nullptr, 0), 1);
            manager->EndViewDrawPasses(1);
        }
        for (CModelDrawPass* pass : drawn) pass->Execute(scene);
        // Toggles the word that the instances point to, so successive frames alternate between
        // their two halves.
        manager->frameParity ^= 1u;
        manager->modelChannel->Flip();
    };
    // Two frames run before counting, so both parities have been used once, and the second frame
    // already has blocks from the first to draw with.
    frame();
    frame();
    EXPECT_EQ(manager->mainPasses[0].queuedMeshCount, -1);
    // Guards the allocation check: a frame that drew nothing would also allocate nothing and pass.
    EXPECT_GT(manager->mainPasses[0].firstTotal + manager->mainPasses[0].secondTotal, 0u)
        << "the parts are drawn";
    // A refused mesh would mean that a capacity was reached, and the frames measured below would
    // then do less than the full work.
    EXPECT_EQ(manager->mainPasses[0].refusedMeshes, 0u);
    EXPECT_EQ(manager->mainPasses[1].refusedMeshes, 0u);
    {
        // Starts counting after the two warm-up frames. The inner scope ends the counting before
        // the scene and shader manager are released.
        CAllocationCounter counter;
        const std::int32_t heapRequests = managerHeap.Requests();
        const std::int32_t modelHeapBlocks = heap.CountUsedBlocks();
        for (int i = 0; i < 98; ++i) {
            frame();
            if (HasFatalFailure()) break;
        }
        EXPECT_EQ(counter.Count(), 0u);
        // Counts requests and not bytes, so a block taken and given back within a frame is noticed
        // too.
        EXPECT_EQ(managerHeap.Requests(), heapRequests);
        EXPECT_EQ(heap.CountUsedBlocks(), modelHeapBlocks);
    }
    // After 100 frames with two views each, the word stack is back at its base word. One word kept
    // per view would have left it at 201.
    EXPECT_EQ(manager->frameArena.count, 1u);
    scene->Release();
    shaders->Release();
}

}  // namespace
