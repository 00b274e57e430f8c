// The cloth work arena (its reservations and nested frames) and the cloth set built from a model.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_set.h"
#include "tests/engine/scene/cloth_set_fixture.h"
#include "tests/engine/scene/loader_heap_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// Fixture for an arena that starts without allocator or buffer. No set owns this arena, so
// TearDown frees the buffer itself, and does so before the base class takes the heap down.
class ClothArenaTest : public CLoaderHeapFixture {
protected:
    void TearDown() override {
        if (arena.buffer != nullptr) heap.Free(arena.buffer);
        CLoaderHeapFixture::TearDown();
    }
    zuno::S_CLOTH_ARENA arena{};
};

TEST_F(ClothArenaTest, ReserveAllocatesAtLeastTheMinimumAndGrowsOnlyWhenAsked) {
    EXPECT_FALSE(arena.Reserve(1000)) << "no allocator yet";
    arena.allocator = &heap;
    // 1000 bytes are raised to the minimum of 65536; 70000 exceeds that and makes the buffer grow
    // to just this size; 30000 fits in what is there, so the size stays 70000. The arena never
    // shrinks here.
    const struct {
        std::uint32_t wanted;
        std::uint32_t size;
    } steps[] = {{1000, 65536}, {70000, 70000}, {30000, 70000}};
    for (const auto& step : steps) {
        ASSERT_TRUE(arena.Reserve(step.wanted)) << step.wanted;
        EXPECT_EQ(arena.size, step.size) << step.wanted;
        // Each successful reservation leaves the cursor at the start of the buffer, so reserving
        // is only for times when no frame is in use.
        EXPECT_EQ(arena.cursor, arena.buffer);
        EXPECT_EQ(heap.BytesInUseByTag(8) >= static_cast<std::int32_t>(step.size), true);
    }
}

TEST_F(ClothArenaTest, FramesRoundUpWithTheirBackLinkAndNest) {
    arena.allocator = &heap;
    ASSERT_TRUE(arena.Reserve(1000));
    const std::uint8_t* start = arena.cursor;
    void* a = arena.PushFrame(12);
    EXPECT_EQ(a, start);
    EXPECT_EQ(arena.cursor - start, 16) << "12 bytes and the link fit in 16";
    void* b = arena.PushFrame(13);
    EXPECT_EQ(b, start + 16);
    // 13 bytes and the link no longer fit in 16, so the frame takes 32 and the cursor moves from
    // 16 to 48. Sizes are rounded to 16, which also keeps the next frame aligned.
    EXPECT_EQ(arena.cursor - start, 48);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    // PopFrame is given no size: the link stored with the frame tells it where the cursor was, so
    // frames can only be given back in the reverse order of their pushes.
    arena.PopFrame();
    EXPECT_EQ(arena.cursor, start + 16);
    arena.PopFrame();
    EXPECT_EQ(arena.cursor, start);
    EXPECT_EQ(arena.Free(), 65536u);
}

}  // namespace

namespace {

using zuno::CClothBaseObject;
using zuno::S_CLOTH_SET;

constexpr float kFrame = 1.0f / 60.0f;

class ClothSetTest : public CModelTest {
protected:
    void TearDown() override {
        // GetShared adds a reference of its own, so a count of 1 means that no set holds the arena
        // any more. Releasing that one frees the buffer, which must happen while the heap still
        // exists.
        zuno::S_CLOTH_ARENA* shared = zuno::S_CLOTH_ARENA::GetShared();
        EXPECT_EQ(shared->refCount.load(), 1) << "every set gave the shared arena back";
        shared->Release();
        EXPECT_EQ(shared->buffer, nullptr);
        CModelTest::TearDown();
    }

    zuno::CModelData* LoadClothModel() {
        zuno::CModelData* model = Load(content::WriteSampleClothModel());
        EXPECT_NE(model, nullptr);
        return model;
    }

    // Every object of a set, in list order.
    static std::vector<CClothBaseObject*> Objects(const S_CLOTH_SET& set) {
        // Takes the first entry of each list without a check, so it suits only sets in which all
        // four kinds were built.
        return {set.cloths[0], set.ponytails[0], set.verlets[0], set.skinned[0]};
    }
};

TEST_F(ClothSetTest, CreateBuildsOneListPerKindAndReleaseGivesEverythingBack) {
    zuno::CModelData* model = LoadClothModel();
    ASSERT_NE(model, nullptr);
    // The model's memory is counted before any set exists, so the comparison at the end shows what
    // the two sets and the arena left behind.
    const std::int32_t modelBytes = heap.BytesInUse();
    SClothModelInstance instance(model);
    S_CLOTH_SET* set = S_CLOTH_SET::Create(&instance.object.record, &instance.object, &heap);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->clothCount, 1u);
    EXPECT_EQ(set->verletCount, 1u);
    EXPECT_EQ(set->ponytailCount, 1u);
    EXPECT_EQ(set->skinnedCount, 1u);
    for (CClothBaseObject* object : Objects(*set)) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->set, set);
        EXPECT_EQ(object->refCount, 1) << "the list holds the only reference";
    }
    zuno::S_CLOTH_ARENA* shared = zuno::S_CLOTH_ARENA::GetShared();
    EXPECT_EQ(set->arena, shared);
    // One reference belongs to the set and one to the GetShared call above.
    EXPECT_EQ(shared->refCount.load(), 2);
    EXPECT_EQ(shared->allocator, &heap);
    EXPECT_GE(shared->size, zuno::S_CLOTH_ARENA::kMinimumSize);
    EXPECT_EQ(set->liveObjectCount, 4u) << "every object reserved its room";

    // A second set shares the arena; the live count falls with each object that goes.
    SClothModelInstance other(model);
    S_CLOTH_SET* second = S_CLOTH_SET::Create(&other.object.record, &other.object, &heap);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->arena, shared);
    second->skinned[0]->Release();
    // The entry must be cleared after its object is released by hand, or the set's own release
    // would give up the same reference a second time.
    second->skinned[0] = nullptr;
    EXPECT_EQ(second->liveObjectCount, 3u);
    second->Release();
    EXPECT_NE(shared->buffer, nullptr) << "the first set still holds the arena";
    set->Release();
    // The last reference goes here, and with it both buffer and allocator. The next holder can
    // therefore bring another allocator.
    shared->Release();
    EXPECT_EQ(shared->buffer, nullptr);
    EXPECT_EQ(shared->allocator, nullptr);
    EXPECT_EQ(heap.BytesInUse(), modelBytes);
    model->Release();
}

TEST_F(ClothSetTest, ModelsWithoutClothGetNoSet) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    const std::int32_t before = heap.BytesInUse();
    SClothModelInstance instance(model);
    EXPECT_EQ(S_CLOTH_SET::Create(&instance.object.record, &instance.object, &heap), nullptr);
    EXPECT_EQ(heap.BytesInUse(), before);
    model->Release();
}

TEST_F(ClothSetTest, RefusedRecordsLeaveNullEntriesThatEveryPassSkips) {
    content::SModelFile file = content::SampleClothModelFile();
    content::SPonytail good;
    good.baseBone = 2;
    good.bones = {3, 4, 5, 6};
    content::SPonytail outside = good;
    // The model instance has room for 64 bones, so bone 200 lies outside and the first record is
    // refused. It comes first so that the test shows the good one keeping its own place, index 1,
    // in the list.
    outside.bones = {3, 4, 5, 200};
    for (content::SModelChunk& chunk : file.chunks) {
        if (chunk.magic == zuno::model_format::kCloth)
            chunk = content::WriteClothChunk(0x30303234, {},
                                             {content::PonytailRecord(outside), content::PonytailRecord(good)});
    }
    zuno::CModelData* model = Load(content::WriteModel(file));
    ASSERT_NE(model, nullptr);
    SClothModelInstance instance(model);
    S_CLOTH_SET* set = S_CLOTH_SET::Create(&instance.object.record, &instance.object, &heap);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->ponytailCount, 2u);
    EXPECT_EQ(set->ponytails[0], nullptr);
    ASSERT_NE(set->ponytails[1], nullptr);
    EXPECT_EQ(set->clothCount, 0u);
    const zuno::S_VECTOR4 force = {1.0f, 0.0f, 0.0f, 0.0f};
    // These calls have no result to compare. Each one walks the ponytail list, whose first entry
    // is null, and must get past it to the second.
    set->ResetAll();
    set->SetTimeScale(1.0f);
    set->SetExternalForce(&force);
    set->ClearVelocities();
    set->SwapOutputBuffers();
    set->AttachSecondBoneSet();
    for (int f = 0; f < 3; ++f) {
        instance.Move(f);
        set->Step(kFrame);
    }
    // The deferred step works from captured poses, so the one existing object has to capture its
    // pose first.
    set->ponytails[1]->CapturePose(&instance.object.record);
    set->StepDeferred(kFrame, 0);
    set->Release();
    model->Release();
}

TEST_F(ClothSetTest, EveryFailedAllocationLeavesNullsOrNothingBehind) {
    zuno::CModelData* model = LoadClothModel();
    ASSERT_NE(model, nullptr);
    // The model lives on the ordinary heap and only the set uses this allocator, so its byte count
    // can be expected to return to exactly 0.
    CFailingAllocator failing(1 << 20);
    for (std::int32_t k = 1; k < 12; ++k) {
        SCOPED_TRACE(k);
        SClothModelInstance instance(model);
        // Each round makes a later request fail. The first one is the set itself, so there is
        // nothing to return; from the second on, a set still comes back and has to step with
        // whatever it could not build left out.
        failing.FailRequest(k);
        S_CLOTH_SET* set = S_CLOTH_SET::Create(&instance.object.record, &instance.object, &failing);
        if (k == 1) {
            EXPECT_EQ(set, nullptr) << "the set's own allocation";
        } else {
            ASSERT_NE(set, nullptr);
            for (int f = 0; f < 3; ++f) {
                instance.Move(f);
                set->Step(kFrame);
            }
            set->Release();
        }
        EXPECT_EQ(failing.BytesInUse(), 0);
    }
    model->Release();
}

TEST_F(ClothSetTest, RequestsReachEveryObject) {
    zuno::CModelData* model = LoadClothModel();
    ASSERT_NE(model, nullptr);
    SClothModelInstance instance(model);
    S_CLOTH_SET* set = S_CLOTH_SET::Create(&instance.object.record, &instance.object, &heap);
    ASSERT_NE(set, nullptr);
    // New objects already carry requests. Clearing the flags first lets the checks below compare
    // the whole word and not just one bit.
    for (CClothBaseObject* object : Objects(*set)) object->flags = 0;
    set->ResetAll();
    for (CClothBaseObject* object : Objects(*set)) EXPECT_EQ(object->flags, CClothBaseObject::kResetRequested);
    set->SetTimeScale(-1.0f);
    for (CClothBaseObject* object : Objects(*set)) {
        // Setting the time scale adds the snap request and leaves the earlier reset request in
        // place.
        EXPECT_EQ(object->flags, CClothBaseObject::kResetRequested | CClothBaseObject::kSnapRequested);
        EXPECT_EQ(object->settleTimeScale, -1.0f);
    }
    const zuno::S_VECTOR4 force = {1.0f, 2.0f, 3.0f, 5.0f};
    set->SetExternalForce(&force);
    for (CClothBaseObject* object : Objects(*set)) {
        EXPECT_EQ(object->externalForce.x, 1.0f);
        EXPECT_EQ(object->externalForce.z, 3.0f);
        // The force is a direction with a length, so its fourth component is not taken over: 5
        // goes in and 0 is stored.
        EXPECT_EQ(object->externalForce.w, 0.0f);
    }
    // The pointers are saved before the swap, because the swap exchanges the two buffer pointers
    // and does not copy their contents.
    zuno::S_VECTOR4* const clothOutputs[2] = {set->cloths[0]->outputs[0], set->cloths[0]->outputs[1]};
    zuno::S_VECTOR4* const verletOutputs[2] = {set->verlets[0]->outputs[0], set->verlets[0]->outputs[1]};
    set->SwapOutputBuffers();
    EXPECT_EQ(set->cloths[0]->outputs[0], clothOutputs[1]);
    EXPECT_EQ(set->cloths[0]->outputs[1], clothOutputs[0]);
    EXPECT_EQ(set->cloths[0]->outputSwapped, 1u);
    EXPECT_EQ(set->verlets[0]->outputs[0], verletOutputs[1]);
    EXPECT_EQ(set->verlets[0]->outputSwapped, 1u);

    // A second bone set's model data reaches every object with a reset request; unlinking takes it back.
    zuno::CModelData* head = Load(content::WriteSampleModel());
    ASSERT_NE(head, nullptr);
    SClothModelInstance linked(head);
    instance.object.record.linked = &linked.object.record;
    for (CClothBaseObject* object : Objects(*set)) object->flags = 0;
    set->AttachSecondBoneSet();
    for (CClothBaseObject* object : Objects(*set)) {
        EXPECT_EQ(object->secondModelData, head);
        EXPECT_EQ(object->flags & CClothBaseObject::kResetRequested, CClothBaseObject::kResetRequested);
    }
    // The test holds one reference and each of the four objects takes one, which makes 5. After
    // unlinking, all four have given theirs back and 1 is left.
    EXPECT_EQ(head->GetRefCount(), 5);
    instance.object.record.linked = nullptr;
    set->AttachSecondBoneSet();
    EXPECT_EQ(head->GetRefCount(), 1);
    for (CClothBaseObject* object : Objects(*set)) EXPECT_EQ(object->secondModelData, nullptr);
    set->Release();
    head->Release();
    model->Release();
}

TEST_F(ClothSetTest, ClothThatNoMeshOfTheBoneSetDrawsIsNotStepped) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t excluded;  // of the grid and Verlet cloth
    };
    const Case cases[] = {{"drawn", content::WriteSampleClothModel(), 0u}, {"not drawn", ClothMeshlessSampleModel(), 1u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuno::CModelData* model = Load(c.file);
        ASSERT_NE(model, nullptr);
        SClothModelInstance instance(model);
        S_CLOTH_SET* set = S_CLOTH_SET::Create(&instance.object.record, &instance.object, &heap);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->cloths[0]->excludedBoneSets, c.excluded);
        EXPECT_EQ(set->verlets[0]->excludedBoneSets, c.excluded);
        EXPECT_EQ(set->ponytails[0]->excludedBoneSets, 0u);
        for (int f = 0; f < 4; ++f) {
            instance.Move(f);
            set->Step(kFrame);
        }
        // Both sides are truth values, so one line covers both cases: drawn cloth must have
        // advanced, and excluded cloth must still be at time 0 after four steps.
        EXPECT_EQ(set->cloths[0]->simulationTime > 0.0f, c.excluded == 0);
        EXPECT_EQ(set->verlets[0]->simulationTime > 0.0f, c.excluded == 0);
        EXPECT_GT(set->skinned[0]->simulationTime, 0.0f);
        set->Release();
        model->Release();
    }
}

// One set stepped by the set on the owner's bones; the other object by object, or deferred from captured
// poses as a cloth worker steps it: the same values bit for bit, frame after frame.
TEST_F(ClothSetTest, StepMatchesEachObjectsOwnStepAndTheDeferredStepBitForBit) {
    zuno::CModelData* model = LoadClothModel();
    ASSERT_NE(model, nullptr);
    // An object's own Step leaves the model's bones alone, so the ponytail and the skinned cloth
    // need their separate WriteBones calls. The set's Step does this itself, and the snapshots
    // compare the bone matrices too.
    const auto byObject = [](S_CLOTH_SET* set, zuno::S_MODEL_OBJECT* record) {
        set->cloths[0]->Step(kFrame, nullptr);
        set->ponytails[0]->Step(kFrame, nullptr);
        set->ponytails[0]->WriteBones(record);
        set->verlets[0]->Step(kFrame, nullptr);
        set->skinned[0]->Step(kFrame, nullptr);
        zuno::S_CLOTH_POSE bones = {};
        bones.TakeBoneSets(record);
        set->skinned[0]->WriteBones(bones);
    };
    // All poses are captured before anything is stepped, so no object can see bones that another
    // one has already changed in this frame.
    const auto deferred = [](S_CLOTH_SET* set, zuno::S_MODEL_OBJECT* record) {
        set->SwapOutputBuffers();
        for (CClothBaseObject* object : Objects(*set)) object->CapturePose(record);
        set->StepDeferred(kFrame, record->boneSetIndex);
    };
    const struct {
        const char* what;
        // Only lambdas that capture nothing convert to a plain function pointer, so both of them
        // get everything through their parameters.
        void (*step)(S_CLOTH_SET*, zuno::S_MODEL_OBJECT*);
    } cases[] = {{"object by object", byObject}, {"deferred", deferred}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each way of stepping gets a new pair. Both sets then start from the same state, and
        // nothing is carried over from the case before.
        SClothSetPair pair(model, &heap);
        ASSERT_NE(pair.second, nullptr);
        for (int f = 0; f < 120; ++f) {
            pair.Move(f);
            pair.first->Step(kFrame);
            c.step(pair.second, &pair.b.object.record);
            // Compared after every frame, so a failure names the first frame that differs, before
            // the difference has spread through later steps.
            ASSERT_EQ(SnapshotOf(*pair.first), SnapshotOf(*pair.second)) << f;
        }
        // Two sets that never moved would match as well. 120 frames are 2 s, so more than 1 s of
        // simulated time proves that the cloth was really stepped.
        EXPECT_GT(pair.first->cloths[0]->simulationTime, 1.0f);
    }
    model->Release();
}

TEST_F(ClothSetTest, SharedArenaIsOneRecordCountedByItsHolders) {
    zuno::S_CLOTH_ARENA* shared = zuno::S_CLOTH_ARENA::GetShared();
    // The count read here already includes the call above. The second call raises it by one and
    // the two releases take it to one below this value, so the record must stay readable even when
    // its count reaches 0.
    const std::int32_t held = shared->refCount.load();
    EXPECT_EQ(zuno::S_CLOTH_ARENA::GetShared(), shared);
    EXPECT_EQ(shared->refCount.load(), held + 1);
    shared->Release();
    shared->Release();
    EXPECT_EQ(shared->refCount.load(), held - 1);
}

TEST_F(ClothArenaTest, InitTakesTheAllocatorAndABufferOfTheSize) {
    // The call fails for want of a size but still stores the allocator, so a failed Init is not
    // without effect.
    EXPECT_FALSE(arena.Init(&heap, 0)) << "no size yet";
    EXPECT_EQ(arena.allocator, &heap);
    EXPECT_EQ(arena.buffer, nullptr);
    // Init takes the size as given: 4096 stays 4096, whereas Reserve would raise it to 65536.
    ASSERT_TRUE(arena.Init(&heap, 4096));
    EXPECT_EQ(arena.size, 4096u);
    EXPECT_EQ(arena.cursor, arena.buffer);
    const std::uint8_t* buffer = arena.buffer;
    // With a buffer in place, a size of 0 means keep the present one. The unchanged pointer below
    // shows that neither this call nor the next allocated anew.
    EXPECT_TRUE(arena.Init(&heap, 0)) << "the same allocator and size change nothing";
    EXPECT_TRUE(arena.Init(&heap, 4096));
    EXPECT_EQ(arena.buffer, buffer);
    ASSERT_TRUE(arena.Init(&heap, 8192));
    EXPECT_EQ(arena.size, 8192u);
    EXPECT_EQ(heap.BytesInUseByTag(8) >= 8192, true);
    // Without an allocator the arena drops its buffer and its size, and TearDown then finds
    // nothing to free.
    EXPECT_FALSE(arena.Init(nullptr, 0));
    EXPECT_EQ(arena.buffer, nullptr);
    EXPECT_EQ(arena.size, 0u);
}

}  // namespace
