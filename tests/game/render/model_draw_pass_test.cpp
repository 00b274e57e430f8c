/*
 * Drives a model draw pass through Init, Begin, QueueMesh and End, then compares the sorted draw
 * list, its two ranges and the batch records with expected labels. The first fixture needs no
 * device: small models carry chosen sort groups, and the tests read the pass's own arrays after
 * End. The second fixture sends filled passes to a headless device through a logging shader, whose
 * probe records the render states at the moment a shader pass begins. Both fixtures give the
 * passes and models one private heap and check at teardown that it is empty again, so a leaked
 * buffer fails the test that made it.
 */
#include "game/render/model_draw_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/model_draw_group.h"
#include "game/render/character_material_setup.h"
#include "game/render/frame_arenas.h"
#include "tests/game/render/model_draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using render_test::CSubDrawModel;

// Keeps the heap, arena, pass and models of one test together. Members are destroyed in reverse
// order of declaration, so the models and the pass go before the arena and heap they draw on, and
// the heap goes before its backing buffer.
class ModelDrawPassTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    void SetUp() override {
        // The heap is placed over a buffer the fixture owns, so its byte count covers nothing but
        // what the test itself allocates.
        heap.Setup(heapBuffer.get(), kHeap, 16);
        // Init takes the size in bytes while the block is counted in 8-byte words: 4096 words give
        // 32768 bytes.
        arena.Init(arenaBlock.data(), arenaBlock.size() * 8);
    }

    void TearDown() override {
        // The pass buffer and the models come from the heap, so both must be given up before the
        // byte count is compared with 0. Swapping the check with either step would report a leak
        // that is not there.
        pass.ReleaseBuffer();
        models.clear();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // Builds a model whose sub-draws have the given sort groups, first the ones for the first
    // range and then the ones for the second. Labels number them in that order: {2} and {4, 2}
    // give ".0" for group 2, ".1" for group 4 and ".2" for the second group 2.
    CSubDrawModel& Model(const std::string& name, const std::vector<std::int16_t>& first,
                         const std::vector<std::int16_t>& second) {
        // Owning the models through pointers keeps the returned reference valid when a later call
        // makes the vector grow; tests hold several of these references at once.
        models.push_back(std::make_unique<CSubDrawModel>(&heap, name, first, second));
        return *models.back();
    }

    // The labels of a range of the draw list, with "/<part's model>" for the batch record's part.
    std::vector<std::string> Range(std::uint32_t start, std::uint32_t count) const {
        std::vector<std::string> labels;
        for (std::uint32_t i = start; i < start + count; ++i) {
            const SMeshRangeEntry& entry = pass.drawList[i];
            // An entry that no model recognises keeps the label "?", so a stray pointer in the
            // draw list shows up as a mismatch in the comparison instead of a shorter list.
            std::string label = "?";
            for (const auto& model : models) {
                // The entry holds just a sub-draw pointer, so its owner is found by asking the
                // models in turn; an empty answer means the search goes on.
                if (const std::string found = model->Label(entry.subDraw); !found.empty()) label = found;
            }
            labels.push_back(label);
        }
        return labels;
    }
    std::vector<std::string> First() const { return Range(0, pass.firstTotal); }
    // The two ranges share one array with no gap between them: the second starts at the index
    // where the first ends, whatever room the windows have.
    std::vector<std::string> Second() const { return Range(pass.firstTotal, pass.secondTotal); }

    std::unique_ptr<std::uint8_t[]> heapBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    std::vector<std::uint64_t> arenaBlock = std::vector<std::uint64_t>(4096);
    CWordStackArena arena;
    CModelDrawPass pass;
    std::vector<std::unique_ptr<CSubDrawModel>> models;
};

TEST_F(ModelDrawPassTest, InitLaysOutTheBufferAndLeavesThePassClosed) {
    // The arguments after the heap are the bucket count and the two window sizes, which the checks
    // below read back.
    ASSERT_TRUE(pass.Init(&heap, 1024, 6000, 6000));
    // A count of -1 marks a closed pass, which keeps it apart from an open pass with 0 meshes
    // queued.
    EXPECT_EQ(pass.queuedMeshCount, -1);
    EXPECT_FALSE(pass.IsOpen());
    EXPECT_EQ(pass.firstWindowCount, 6000u);
    EXPECT_EQ(pass.secondWindowCount, 6000u);
    // With 1024 buckets the highest index is 1023, so the scale divides by one less than the
    // bucket count.
    EXPECT_FLOAT_EQ(pass.bucketScale, 1.0f / 1023.0f);
    EXPECT_EQ(heap.BytesInUseByTag(7), heap.BytesInUse()) << "draw-pass buffers carry tag 7";
    // No ReleaseBuffer comes between the two calls, so Init has to return the first buffer itself;
    // the heap check in TearDown would show it otherwise.
    ASSERT_TRUE(pass.Init(&heap, 512, 128, 128)) << "a second Init replaces the buffer";
    EXPECT_EQ(pass.bucketCount, 512u);

    CFailingAllocator failing(1 << 20);
    CModelDrawPass other;
    // The next allocation is the one that fails, which is the buffer request of Init. The pass
    // must report this and stay unusable instead of opening over a null buffer.
    failing.FailRequest(1);
    EXPECT_FALSE(other.Init(&failing, 512, 128, 128));
    EXPECT_FALSE(other.Begin(&arena)) << "a pass without a buffer is never begun";
}

TEST_F(ModelDrawPassTest, BeginOnAnOpenPassAndEndOnAClosedOneChangeNothing) {
    CSubDrawModel& model = Model("m", {1}, {});
    ASSERT_TRUE(pass.Init(&heap, 16, 8, 8));
    ASSERT_TRUE(pass.Begin(&arena));
    ASSERT_TRUE(pass.QueueMesh(1.0f, &model.part, CModelDrawPass::kKindMixed, 0, nullptr));
    // A refused Begin must leave the queued mesh alone, which the item count of 1 on the next line
    // shows. Restarting here would lose what was already queued.
    EXPECT_FALSE(pass.Begin(&arena));
    EXPECT_EQ(pass.queuedItemCount, 1u);
    pass.End();
    EXPECT_FALSE(pass.IsOpen());
    // End lets go of the arena, so the caller may reuse that memory once the pass is closed. The
    // draw list stays readable because it does not live there.
    EXPECT_EQ(pass.arena, nullptr);
    // A second End must not sort or clear again; the label read afterwards still comes from the
    // first one.
    pass.End();
    EXPECT_EQ(First(), (std::vector<std::string>{"m.0"}));
    EXPECT_FALSE(pass.QueueMesh(1.0f, &model.part, CModelDrawPass::kKindMixed, 0, nullptr))
        << "a closed pass queues nothing";
    // Reopening discards the earlier result: with nothing queued, both totals drop to 0 although
    // the last pass had one entry.
    ASSERT_TRUE(pass.Begin(&arena));
    pass.End();
    EXPECT_EQ(pass.firstTotal + pass.secondTotal, 0u) << "begun and ended with nothing queued";
}

// Items are ordered by bucket, and within a bucket by queue order rather than by key.
TEST_F(ModelDrawPassTest, BucketsOrderNearestFirstAndKeepQueueOrderInsideABucket) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct SCase {
        const char* what;
        std::vector<float> keys;
        std::vector<std::string> order;  // by queue index
    };
    // Keys are spread over the buckets from the smallest to the largest queued. From 0 to 10 with
    // 1024 buckets, one bucket is about 0.0098 wide, so 5.0001 and 5.0 share one and q0 stays
    // ahead of q1 despite its larger key. In the last case NaN and minus infinity are expected at
    // the near end and plus infinity at the far end, while 1.0 still comes before 2.0, so odd keys
    // must not spoil the spread of the finite ones.
    const SCase cases[] = {
        {"equal keys", {4.0f, 4.0f, 4.0f}, {"q0", "q1", "q2"}},
        {"0 and 10 take the first and last bucket", {10.0f, 0.0f, 10.0f}, {"q1", "q0", "q2"}},
        {"one bucket, keys out of order", {5.0001f, 5.0f, 0.0f, 10.0f}, {"q2", "q0", "q1", "q3"}},
        {"keys that are not finite", {2.0f, nan, inf, -inf, 1.0f}, {"q1", "q3", "q4", "q0", "q2"}},
    };
    ASSERT_TRUE(pass.Init(&heap, 1024, 64, 64));
    for (const SCase& c : cases) {
        // Dropping the old models is fine here because the pass is closed and its list is rebuilt
        // before it is read again.
        models.clear();
        std::vector<CSubDrawModel*> parts;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            parts.push_back(&Model("q" + std::to_string(i), {0}, {}));
        ASSERT_TRUE(pass.Begin(&arena));
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_TRUE(pass.QueueMesh(c.keys[i], &parts[i]->part, CModelDrawPass::kKindMixed, 0, nullptr));
        }
        pass.End();
        std::vector<std::string> order;
        // The models have one sub-draw each, so cutting the label at the dot leaves the queue
        // index: "q1.0" becomes "q1".
        for (const std::string& label : First()) order.push_back(label.substr(0, label.find('.')));
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(pass.batchesInUse, c.keys.size()) << c.what;
        for (std::uint32_t i = 0; i < pass.firstTotal; ++i) {
            // Without a draw group nothing is merged, and records are handed out in sorted order,
            // so entry i points at record i and not at the record of the i-th queued mesh.
            EXPECT_EQ(pass.drawList[i].item, &pass.batchRecords[i]) << c.what << ": one record per item";
        }
    }
}

// Three parts of a model with sub-draws in groups 2 (first range) and 4, 2 (second range), at keys 3, 1, 2.
TEST_F(ModelDrawPassTest, RangesRunByAscendingGroupFrontToBackThenBackToFront) {
    CSubDrawModel& a = Model("a", {2}, {4, 2});
    CSubDrawModel& b = Model("b", {2}, {4, 2});
    CSubDrawModel& c = Model("c", {2}, {4, 2});
    struct SCase {
        std::uint16_t kind;
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // The mesh kind decides which range takes the sub-draws. Mixed keeps the model's own split,
    // opaque puts all nine in the first range and translucent all nine in the second. The group
    // sorts before the key, so all of group 2 comes before group 4. Translucent turns round the
    // order of the parts, a, c, b, but not the order inside a part: "a.0" still comes before
    // "a.2".
    const SCase cases[] = {
        {CModelDrawPass::kKindMixed, {"b.0", "c.0", "a.0"}, {"a.2", "c.2", "b.2", "a.1", "c.1", "b.1"}},
        {CModelDrawPass::kKindOpaque, {"b.0", "b.2", "c.0", "c.2", "a.0", "a.2", "b.1", "c.1", "a.1"}, {}},
        {CModelDrawPass::kKindTranslucent,
         {},
         {"a.0", "a.2", "c.0", "c.2", "b.0", "b.2", "a.1", "c.1", "b.1"}},
    };
    ASSERT_TRUE(pass.Init(&heap, 1024, 64, 64));
    for (const SCase& test : cases) {
        // The same models and buffer serve all three kinds, so a count left over from an earlier
        // kind would show up in the next comparison.
        ASSERT_TRUE(pass.Begin(&arena));
        ASSERT_TRUE(pass.QueueMesh(3.0f, &a.part, test.kind, 0, nullptr));
        ASSERT_TRUE(pass.QueueMesh(1.0f, &b.part, test.kind, 0, nullptr));
        ASSERT_TRUE(pass.QueueMesh(2.0f, &c.part, test.kind, 0, nullptr));
        EXPECT_EQ(pass.queuedMeshCount, 3);
        pass.End();
        EXPECT_EQ(First(), test.first) << "kind " << test.kind;
        EXPECT_EQ(Second(), test.second) << "kind " << test.kind;
    }
}

// The draw word is added to the group of each sub-draw: 1 and 4 with word 3 become 4 and 7. Sorted
// with the untouched 2 and 5 this gives 2, 4, 5, 7, so the two parts alternate even though "moved"
// is nearer.
TEST_F(ModelDrawPassTest, ADrawWordMovesEverySubDrawOfThePartToAHigherGroup) {
    CSubDrawModel& moved = Model("moved", {1, 4}, {});
    CSubDrawModel& still = Model("still", {2, 5}, {});
    ASSERT_TRUE(pass.Init(&heap, 16, 16, 16));
    ASSERT_TRUE(pass.Begin(&arena));
    ASSERT_TRUE(pass.QueueMesh(1.0f, &moved.part, CModelDrawPass::kKindMixed, 3, nullptr));
    ASSERT_TRUE(pass.QueueMesh(2.0f, &still.part, CModelDrawPass::kKindMixed, 0, nullptr));
    // The counts are read before End, which shows that QueueMesh files sub-draws under the shifted
    // group straight away. Sorting relies on these counts, so they must use the same sum as the
    // entries.
    EXPECT_EQ(pass.firstCounts[4], 1u);
    EXPECT_EQ(pass.firstCounts[7], 1u);
    EXPECT_EQ(pass.firstCounts[1], 0u);
    pass.End();
    EXPECT_EQ(First(), (std::vector<std::string>{"still.0", "moved.0", "still.1", "moved.1"}));
    EXPECT_EQ(pass.batchRecords[0].drawWord, 3) << "the nearer part's record carries its draw word";
}

TEST_F(ModelDrawPassTest, APartThatChangesItsBoneSetAfterQueueingEndsWithWhatWasQueued) {
    CSubDrawModel& model = Model("m", {1}, {2});
    ASSERT_TRUE(pass.Init(&heap, 16, 8, 8));
    ASSERT_TRUE(pass.Begin(&arena));
    ASSERT_TRUE(pass.QueueMesh(1.0f, &model.part, CModelDrawPass::kKindMixed, 0, nullptr));
    // QueueMesh has already counted the sub-draws under the old bone set. End must place exactly
    // those, since looking the bone set up again would no longer match the counts.
    model.part.record.boneSetIndex = 1;  // a bone set the model does not have
    pass.End();
    EXPECT_EQ(First(), (std::vector<std::string>{"m.0"}));
    EXPECT_EQ(Second(), (std::vector<std::string>{"m.1"}));
    EXPECT_EQ(pass.batchRecords[0].modelObject, &model.part);
}

// A draw group that closes a batch at the last of its items the pass reaches.
bool FlushAtLast(zuno::CModelDrawGroup*, const void* item) {
    return static_cast<const CDrawQueueItem*>(item)->batchNode->total == 0;
}
// A group that starts its batches at instance 10.
void StartAtTen(zuno::CModelDrawGroup*, void* node) {
    static_cast<CDrawBatchNode*>(node)->start[0] = 10;
}

// Three meshes of a group that closes its batch at its last item, at keys 3, 1, 2, and a plain mesh: the
// nearer two are held back (their sub-draws have no draw item), the farthest emits a batch of all three in
// the neutral colour, and the group's node leaves its list once the pass has reached every item. Each pass
// begins the batches afresh; without a flush the group's meshes draw alone with the group's count.
TEST_F(ModelDrawPassTest, AGroupsMeshesDrawAsOneBatchWhereItsFlushSays) {
    CSubDrawModel& a = Model("a", {1}, {});
    CSubDrawModel& b = Model("b", {1}, {});
    CSubDrawModel& c = Model("c", {1}, {});
    CSubDrawModel& plain = Model("p", {0}, {});
    zuno::CModelDrawGroup group;
    group.flush = FlushAtLast;
    // This count must not reach the batched draws, which use the number of meshes gathered, 3. It
    // shows up at the end of the test, where the group has no flush.
    group.count = 5;
    // The group has to be attached before the meshes are queued, because its batch node is made
    // during QueueMesh and not in End.
    for (CSubDrawModel* model : {&a, &b, &c}) model->part.drawGroup = &group;
    const float colour[4] = {1, 1, 1, 1};
    ASSERT_TRUE(pass.Init(&heap, 16, 16, 16));
    struct SCase {
        const char* what;
        zuno::CModelDrawGroup::NodeSetUp setUp;
        std::uint16_t start;
    };
    // The second round reuses the group and the pass, so it also shows that no total or node
    // survives from the first.
    for (const SCase& test :
         {SCase{"first pass", nullptr, 0}, SCase{"set up by the group", StartAtTen, 10}}) {
        group.setUpNode = test.setUp;
        ASSERT_TRUE(pass.Begin(&arena));
        ASSERT_TRUE(pass.QueueMesh(3.0f, &a.part, CModelDrawPass::kKindMixed, 0, colour));
        ASSERT_TRUE(pass.QueueMesh(1.0f, &b.part, CModelDrawPass::kKindMixed, 0, colour));
        ASSERT_TRUE(pass.QueueMesh(2.0f, &c.part, CModelDrawPass::kKindMixed, 0, colour));
        // The plain mesh has group 0 and the others group 1, so it sorts first and takes record 0,
        // leaving record 1 for the batch.
        ASSERT_TRUE(pass.QueueMesh(0.0f, &plain.part, CModelDrawPass::kKindMixed, 0, colour));
        ASSERT_NE(group.nodeList, nullptr);
        EXPECT_EQ(static_cast<CDrawBatchNode*>(group.nodeList)->total, 3u) << test.what;
        pass.End();
        // The node must be off the group's list by the end of the pass; a leftover one would be
        // found by the next pass, whose arena memory may hold something else.
        EXPECT_EQ(group.nodeList, nullptr) << test.what;
        EXPECT_EQ(First(), (std::vector<std::string>{"p.0", "b.0", "c.0", "a.0"})) << test.what;
        ASSERT_EQ(pass.batchesInUse, 2u) << test.what;
        EXPECT_EQ(pass.drawList[0].item, &pass.batchRecords[0]) << test.what;
        // A null item marks an entry whose mesh is drawn later by the batch. Code that walks the
        // draw list must expect it and skip the entry.
        EXPECT_EQ(pass.drawList[1].item, nullptr) << test.what;
        EXPECT_EQ(pass.drawList[2].item, nullptr) << test.what;
        const SDrawBatchRecord& batch = pass.batchRecords[1];
        EXPECT_EQ(pass.drawList[3].item, &batch) << test.what;
        // The batch takes its model object from the item that closed it. That is a, the farthest
        // at key 3, although b was reached first.
        EXPECT_EQ(batch.modelObject, &a.part) << test.what;
        EXPECT_EQ(batch.colour, nullptr) << test.what;
        EXPECT_EQ(batch.counts[SDrawBatchRecord::kPass0Count], 3u) << test.what;
        EXPECT_EQ(batch.counts[SDrawBatchRecord::kPass0Start], test.start) << test.what;
        EXPECT_EQ(batch.counts[SDrawBatchRecord::kPass1Count], 3u) << test.what;
        EXPECT_EQ(batch.counts[SDrawBatchRecord::kPass1Start], test.start) << test.what;
        // The plain mesh keeps its own colour and has an instance count of 0, which tells it apart
        // from a batch.
        const SDrawBatchRecord& alone = pass.batchRecords[0];
        EXPECT_EQ(alone.colour, colour) << test.what;
        EXPECT_EQ(alone.counts[SDrawBatchRecord::kPass0Count], 0u) << test.what;
    }

    // With no flush the two meshes take one record each, and both carry the group's count of 5
    // along with the colour they were queued with.
    group.flush = nullptr;
    ASSERT_TRUE(pass.Begin(&arena));
    ASSERT_TRUE(pass.QueueMesh(1.0f, &a.part, CModelDrawPass::kKindMixed, 0, colour));
    ASSERT_TRUE(pass.QueueMesh(2.0f, &b.part, CModelDrawPass::kKindMixed, 0, colour));
    EXPECT_EQ(group.nodeList, nullptr) << "no flush, no node";
    pass.End();
    ASSERT_EQ(pass.batchesInUse, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pass.batchRecords[i].counts[SDrawBatchRecord::kPass0Count], 5u);
        EXPECT_EQ(pass.batchRecords[i].colour, colour);
    }
}

TEST_F(ModelDrawPassTest, MeshesOutsideTheLimitsAreRefusedAndCounted) {
    CSubDrawModel& wide = Model("wide", {250}, {});
    CSubDrawModel& unbound = Model("unbound", {-1}, {});
    CSubDrawModel& three = Model("three", {0, 0, 0}, {});
    CSubDrawModel& one = Model("one", {0}, {});
    CPooledModelObject bare;
    // The limits are 3 draw list entries and 2 batch records. After "wide" takes one of each,
    // "three" would need 4 entries and is refused. "one" then fits, with 2 entries and 2 records.
    // Queueing it again would still fit the list with 3 entries but would need a third record.
    ASSERT_TRUE(pass.Init(&heap, 16, 3, 2));
    ASSERT_TRUE(pass.Begin(&arena));
    // The group and the draw word are checked as a sum: 250 + 6 is 256 and is refused, 250 + 5 is
    // 255 and is the highest group accepted.
    EXPECT_FALSE(pass.QueueMesh(1.0f, &wide.part, CModelDrawPass::kKindMixed, 6, nullptr)) << "group 256";
    EXPECT_TRUE(pass.QueueMesh(1.0f, &wide.part, CModelDrawPass::kKindMixed, 5, nullptr)) << "group 255";
    EXPECT_FALSE(pass.QueueMesh(1.0f, &unbound.part, CModelDrawPass::kKindMixed, 0, nullptr)) << "group -1";
    EXPECT_FALSE(pass.QueueMesh(1.0f, &bare, CModelDrawPass::kKindMixed, 0, nullptr)) << "no bone set";
    EXPECT_FALSE(pass.QueueMesh(1.0f, nullptr, CModelDrawPass::kKindMixed, 0, nullptr));
    EXPECT_FALSE(pass.QueueMesh(1.0f, &one.part, 3, 0, nullptr)) << "no such kind";
    EXPECT_FALSE(pass.QueueMesh(1.0f, &three.part, CModelDrawPass::kKindMixed, 0, nullptr)) << "draw list";
    EXPECT_TRUE(pass.QueueMesh(1.0f, &one.part, CModelDrawPass::kKindMixed, 0, nullptr));
    EXPECT_FALSE(pass.QueueMesh(1.0f, &one.part, CModelDrawPass::kKindMixed, 0, nullptr)) << "batch records";
    // Seven of the nine calls above fail, and a refused mesh must leave no trace in the item count
    // or the range total.
    EXPECT_EQ(pass.refusedMeshes, 7u);
    EXPECT_EQ(pass.queuedItemCount, 2u);
    EXPECT_EQ(pass.firstTotal, 2u);
    pass.End();
    // The mesh queued last comes first, as its group 0 sorts before group 255 at equal keys.
    EXPECT_EQ(First(), (std::vector<std::string>{"one.0", "wide.0"}));

    // An exhausted arena: the mesh is refused and the arena stays as it was.
    CWordStackArena small;
    std::uint64_t words[4] = {};
    small.Init(words, sizeof(words));
    ASSERT_TRUE(pass.Begin(&small));
    // The count is taken after Begin, so whatever Begin itself uses is not mistaken for a leftover
    // of the refused mesh.
    const std::uint32_t count = small.count;
    EXPECT_FALSE(pass.QueueMesh(1.0f, &one.part, CModelDrawPass::kKindMixed, 0, nullptr));
    EXPECT_EQ(small.count, count);
    // The counter went from 7 to 8 across a new Begin, so it runs over the life of the pass and is
    // not a count for one frame.
    EXPECT_EQ(pass.refusedMeshes, 8u);
    pass.End();
}

}  // namespace

namespace {

using render_test::CLoggingShader;

// Each pass kind's render states, seen by the headless device when the shader's passes begin, and the
// stencil states it leaves behind.
class ModelDrawPassKindsTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    void SetUp() override {
        // The base fixture is set up first and torn down last, so the device outlives the scene
        // and the models built here.
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        scene->pass = 1;
        ASSERT_NE(CreateCharacterMaterialSetup(&heap), nullptr);
        arena.Init(arenaBlock.data(), arenaBlock.size() * 8);
        model = std::make_unique<CSubDrawModel>(&heap, "m", std::vector<std::int16_t>{1},
                                                std::vector<std::int16_t>{1});
        // The shader calls this while it logs, so the states are captured in the middle of a draw
        // and not after the pass has put things back.
        shader.probe = [this] { return Probe(); };
        scene->shaderSlots[1] = &shader;
    }

    void TearDown() override {
        // The shader is a member of the fixture and does not belong to the scene, so the scene
        // must forget it before being released.
        scene->shaderSlots[1] = nullptr;
        scene->currentShader = nullptr;
        scene->Release();
        model.reset();
        ReleaseCharacterMaterialSetup();
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    std::string Probe() {
        const auto state = [this](d3d9::D3DRENDERSTATETYPE s) {
            return std::to_string(RenderState(device, s));
        };
        return "at=" + state(d3d9::D3DRS_ALPHATESTENABLE) + " af=" + state(d3d9::D3DRS_ALPHAFUNC) +
               " ar=" + state(d3d9::D3DRS_ALPHAREF) + " ab=" + state(d3d9::D3DRS_ALPHABLENDENABLE) +
               " zw=" + state(d3d9::D3DRS_ZWRITEENABLE) + " cull=" + state(d3d9::D3DRS_CULLMODE) +
               " st=" + state(d3d9::D3DRS_STENCILENABLE) + " wm=" + state(d3d9::D3DRS_STENCILWRITEMASK) +
               " ops=" + state(d3d9::D3DRS_STENCILFAIL) + "/" + state(d3d9::D3DRS_STENCILZFAIL) + "/" +
               state(d3d9::D3DRS_STENCILPASS) + " cw=" + state(d3d9::D3DRS_COLORWRITEENABLE);
    }

    // Fills the pass with one part that has a sub-draw in each range, draws it, and answers the probes.
    std::vector<std::string> Draw(CModelDrawPass& pass, void (*draw)(CModelDrawPass&, zuno::CScene*)) {
        // These are EXPECT checks because the fatal ASSERT forms work only in functions that
        // return void, and this one returns the probes.
        EXPECT_TRUE(pass.Init(&heap, 512, 16, 16));
        EXPECT_TRUE(pass.Begin(&arena));
        EXPECT_TRUE(pass.QueueMesh(1.0f, &model->part, CModelDrawPass::kKindMixed, 0, nullptr));
        pass.End();
        // Cases run one after another on one device, so the states are brought to a known start;
        // otherwise a probe could pass or fail on what the previous case left.
        device->ResetRenderStates();
        device->SetAlphaTest(7, 0);
        // Starting from -1 makes it visible whether a pass leaves a draw mode behind: the cases
        // that expect 0 or 1 must have changed it.
        GetCharacterMaterialSetup()->drawMode = -1;
        scene->currentShader = nullptr;
        log.clear();
        draw(pass, scene);
        // The table uses one pass object twice, so its buffer goes back to the heap before the
        // next Init.
        pass.ReleaseBuffer();
        std::vector<std::string> probes;
        for (const std::string& line : log) {
            // Lines of other shader calls are skipped, and the text before "at=", the first field
            // of the probe, is cut off. The result has one string for each shader pass begun.
            if (line.starts_with("m.BeginPass")) probes.push_back(line.substr(line.find("at=")));
        }
        return probes;
    }

    std::string Restored() {
        const auto state = [this](d3d9::D3DRENDERSTATETYPE s) {
            return std::to_string(RenderState(device, s));
        };
        return "st=" + state(d3d9::D3DRS_STENCILENABLE) + " wm=" + state(d3d9::D3DRS_STENCILWRITEMASK) +
               " ops=" + state(d3d9::D3DRS_STENCILFAIL) + "/" + state(d3d9::D3DRS_STENCILZFAIL) + "/" +
               state(d3d9::D3DRS_STENCILPASS);
    }

    // The stencil states the model draw manager gives the main, secondary, translucent and two-pass passes.
    static void ViewStencil(CModelDrawPass& pass) {
        pass.stencilEnable = 1;
        pass.stencilWriteMask = 7;
        // The value 2 appears in the probes as stencil operation 3, so the field does not use
        // Direct3D's own numbering.
        pass.stencilPass = 2;
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CScene* scene = nullptr;
    std::vector<std::uint64_t> arenaBlock = std::vector<std::uint64_t>(1024);
    CWordStackArena arena;
    std::unique_ptr<CSubDrawModel> model;
    std::vector<std::string> log;
    CLoggingShader shader{"m", &log};
};

TEST_F(ModelDrawPassKindsTest, EachKindDrawsWithItsRenderStatesAndRestoresTheStencil) {
    using Probes = std::vector<std::string>;
    const auto execute = [](CModelDrawPass& pass, zuno::CScene* scene) { pass.Execute(scene); };
    const auto second = [](CModelDrawPass& pass, zuno::CScene* scene) {
        // The table stores passes by their base type, and the second range is drawn through the
        // derived one. The cast is valid because this function is paired only with "main", which
        // is a CModelStatePass.
        static_cast<CModelStatePass&>(pass).ExecuteSecondRange(scene);
    };
    CModelDrawPass base;
    CModelStatePass main;
    ViewStencil(main);
    CModelShadowPass shadow;
    CModelTwoPassPass twoPass;
    ViewStencil(twoPass);
    twoPass.depthWrite = 0;
    CModelTranslucentPass translucent;
    ViewStencil(translucent);
    translucent.depthWrite = 0;
    // Clearing alphaWrite takes the colour write mask from 15 to 7 in the table. Clearing
    // depthWrite does not show in the same way: the two-pass and translucent cases still expect
    // zw=1.
    translucent.alphaWrite = 0;
    // Direct3D values: alpha function 5 greater, 8 always; stencil operation 1 keep, 3 replace; colour write
    // mask 15 (7 without alpha).
    struct SCase {
        const char* what;
        CModelDrawPass* pass;
        void (*draw)(CModelDrawPass&, zuno::CScene*);
        Probes probes;
        std::int32_t drawMode;
    };
    // The part has a sub-draw in both ranges, so two probes mean that both ranges were drawn with
    // their own states. The second-range, two-pass and translucent cases expect a single probe.
    const SCase cases[] = {
        {"base", &base, execute,
         Probes{"at=0 af=8 ar=0 ab=0 zw=1 cull=1 st=0 wm=4294967295 ops=1/1/1 cw=15",
                "at=1 af=5 ar=100 ab=1 zw=1 cull=1 st=0 wm=4294967295 ops=1/1/1 cw=15"},
         -1},
        {"state", &main, execute,
         Probes{"at=0 af=8 ar=0 ab=0 zw=1 cull=2 st=1 wm=7 ops=1/1/3 cw=15",
                "at=0 af=8 ar=0 ab=1 zw=1 cull=2 st=1 wm=7 ops=1/1/3 cw=15"},
         0},
        {"state, second range", &main, second,
         Probes{"at=1 af=5 ar=64 ab=1 zw=1 cull=2 st=1 wm=7 ops=1/1/3 cw=15"}, -1},
        {"shadow", &shadow, execute,
         Probes{"at=0 af=8 ar=0 ab=0 zw=1 cull=2 st=0 wm=255 ops=1/1/1 cw=15",
                "at=0 af=8 ar=0 ab=1 zw=1 cull=2 st=0 wm=255 ops=1/1/1 cw=15"},
         0},
        {"two-pass", &twoPass, execute, Probes{"at=1 af=5 ar=64 ab=1 zw=1 cull=2 st=1 wm=7 ops=1/1/3 cw=15"},
         1},
        {"translucent", &translucent, execute,
         Probes{"at=1 af=8 ar=0 ab=1 zw=1 cull=2 st=1 wm=7 ops=1/1/3 cw=7"}, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Draw(*c.pass, c.draw), c.probes) << c.what;
        EXPECT_EQ(GetCharacterMaterialSetup()->drawMode, c.drawMode) << c.what;
        // The base pass leaves the stencil alone: its probes show the write mask still at
        // 4294967295, all 32 bits set, instead of the 255 that the other kinds leave behind.
        if (c.pass != &base) {
            EXPECT_EQ(Restored(), "st=0 wm=255 ops=1/1/1") << c.what;
        }
    }
}

TEST_F(ModelDrawPassKindsTest, AnEmptyPassOrOneBeingFilledDrawsNothing) {
    CModelStatePass pass;
    ASSERT_TRUE(pass.Init(&heap, 512, 16, 16));
    ASSERT_TRUE(pass.Begin(&arena));
    pass.End();
    pass.Execute(scene);
    // Both ways of drawing are tried on a finished but empty pass, where neither may start the
    // shader.
    pass.ExecuteSecondRange(scene);
    ASSERT_TRUE(pass.Begin(&arena));
    ASSERT_TRUE(pass.QueueMesh(1.0f, &model->part, CModelDrawPass::kKindMixed, 0, nullptr));
    // The pass is still open, so its list is not sorted yet and drawing must do nothing.
    pass.Execute(scene);
    EXPECT_EQ(log, std::vector<std::string>{});
    pass.End();
    pass.Execute(scene);
    // The comparison is with the whole line, so "m.BeginPass" lines are not counted. One Begin
    // serves both ranges, since they use the same shader.
    EXPECT_EQ(std::count(log.begin(), log.end(), "m.Begin"), 1);
}

}  // namespace
