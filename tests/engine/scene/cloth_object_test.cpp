// The grid cloth: sub-step timing, constraint records, rebuilds, the set's requests, bad records, and a
// swing of its base bone.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "engine/scene/verlet_cloth_object.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

using content::FloatWord;
using zuno::CClothObject;
using zuno::CVerletClothObject;
using zuno::S_VECTOR4;

// Fixture that keeps one reference to each cloth it creates. The tests release their model first
// and TearDown releases the cloths later, so a cloth's own release runs after the test has given
// up its model reference.
class ClothObjectTest : public CClothTest {
protected:
    // The sample model with the cloth records and, when asked, a collision group of a sphere on bone 0.
    zuno::CModelData* LoadWithCloth(const std::vector<content::SModelClothRecord>& records, bool sphere = false) {
        content::SModelFile file = content::ModelFileOf(content::SampleModelContent());
        file.chunks.push_back(content::WriteClothChunk(0x30303234, records, {}));
        if (sphere) {
            content::SModelCollisionShape shape;
            shape.extents = {8.0f, 8.0f, 8.0f};
            // Element 13 is the y of the translation row. The sphere of radius 8 is centred 25
            // below the bone, so its top at y = -17 reaches above the grid's lowest row, which
            // rests at y = -20.
            shape.local[13] = -25.0f;
            file.chunks.push_back(content::WriteCollisionChunk({{1, {shape}}}));
        }
        return Load(content::WriteModel(file));
    }

    CClothObject* Create(zuno::CModelData* model, std::uint32_t index = 0) {
        CClothObject* cloth = CClothObject::Create(&set, &(*model->clothObjects)[index], model, &bones, nullptr);
        if (cloth != nullptr) {
            objects.push_back(cloth);
            // The set's list points straight into the vector. push_back may move the storage, so
            // pointer and count are both renewed after each addition; a refused cloth never enters
            // the list.
            set.cloths = objects.data();
            set.clothCount = static_cast<std::uint32_t>(objects.size());
        }
        return cloth;
    }

    void TearDown() override {
        // The cloths go before the base class tears down the set and heap they use. A live count
        // other than 0 afterwards means an object was not destroyed or kept its reservation.
        for (CClothObject* cloth : objects) cloth->Release();
        EXPECT_EQ(set.liveObjectCount, 0u);
        CClothTest::TearDown();
    }

    static bool Finite(const S_VECTOR4& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    }

    std::vector<CClothObject*> objects;
};

TEST_F(ClothObjectTest, SubStepsFollowTheRateAndCarryTheRemainder) {
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord({})});
    ASSERT_NE(model, nullptr);
    CClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->rate, 120.0f);
    // A new cloth starts with a rebuild pending. This step uses it up, so that the frames measured
    // below run sub-steps only.
    cloth->Step(1.0f / 60.0f, nullptr);  // the rebuild
    // At 120 sub-steps a second, a frame of 1/60 s holds exactly 2, so 3 frames give 6. A frame of
    // 1/50 s holds 2.4: with the rest carried over, five frames run 2, 2, 3, 2 and 3, which makes
    // 12. Dropping the rest each frame would give only 10.
    const struct {
        float dt;
        int frames;
        int substeps;
    } cases[] = {{1.0f / 60.0f, 3, 6}, {1.0f / 50.0f, 5, 12}};
    for (const auto& c : cases) {
        cloth->timeRemainder = 0.0f;
        const float before = cloth->simulationTime;
        for (int f = 0; f < c.frames; ++f) cloth->Step(c.dt, nullptr);
        // Simulated time grows by 1/120 s per sub-step, so the difference times 120 is the number
        // of sub-steps run.
        EXPECT_NEAR((cloth->simulationTime - before) * 120.0f, static_cast<float>(c.substeps), 1e-3f) << c.dt;
    }
    cloth->timeRemainder = 0.0f;
    cloth->Step(1.0f / 60.0f, nullptr);
    EXPECT_NEAR(cloth->timeRemainder, 0.0f, 1e-6f);
    model->Release();
}

TEST_F(ClothObjectTest, LinksNeedBothNeighboursAndQuadsPushASquareCellApart) {
    content::SModelClothRecord record = content::GridClothRecord({});
    content::SModelClothRecord noColumns = record;
    // With this word at zero the three column links are not made, and of the five links only the
    // two row links remain.
    noColumns.header[13] = FloatWord(0.0f);
    zuno::CModelData* model = LoadWithCloth({record, noColumns});
    CClothObject* cloth = Create(model, 0);
    ASSERT_NE(cloth, nullptr);
    // Free nodes 3 .. 8 of the 3 x 3 grid: row links at the middle column (4, 7), column links on row 1.
    EXPECT_EQ(cloth->linkCount, 5u);
    for (std::uint32_t l = 0; l < cloth->linkCount; ++l) {
        EXPECT_GE(cloth->links[l].a, 0);
        EXPECT_GE(cloth->links[l].b, 0);
    }
    CClothObject* rowsOnly = Create(model, 1);
    EXPECT_EQ(rowsOnly->linkCount, 2u);
    // A quad needs four free corners. Of the four cells of the grid, the upper two touch the
    // pinned row, which leaves 3-4-6-7 and 4-5-7-8.
    EXPECT_EQ(cloth->quadCount, 2u) << "free nodes 3 and 4 have a cell beside and below them";
    const zuno::S_CLOTH_QUAD& quad = cloth->quads[0];
    std::vector<S_VECTOR4> zero(9, S_VECTOR4{});
    std::vector<S_VECTOR4> acceleration(9, S_VECTOR4{});
    // The quad force is computed from node positions, so Reset has to fill them before the call
    // below.
    cloth->Reset(nullptr);
    // The accelerations start at zero and only one quad is passed, so what node a holds afterwards
    // is the push of that quad alone.
    CClothObject::AddQuadForces(&quad, 1, cloth->positions, zero.data(), acceleration.data());
    const S_VECTOR4& a = acceleration[quad.a];
    // The push is k times the whole diagonal, not its change from a rest length: a cell of side 10
    // has a diagonal of 14.14, so even a cell at rest pushes its corners apart.
    EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), std::sqrt(2.0f) * 10.0f * quad.k, 1e-3f);
    const S_VECTOR4& pa = cloth->positions[quad.a];
    const S_VECTOR4& pd = cloth->positions[quad.d];
    EXPECT_GT(a.x * (pa.x - pd.x) + a.y * (pa.y - pd.y), 0.0f) << "apart along the diagonal";
    model->Release();
}

TEST_F(ClothObjectTest, RebuildLeavesEveryNodeAtRestAndFinite) {
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord({})});
    CClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    // A step borrows work memory from the arena in frames. The cursor must come back to this
    // place, or each further step would leave less room.
    const std::uint8_t* cursor = arena.cursor;
    cloth->Step(1.0f / 60.0f, nullptr);
    EXPECT_EQ(arena.cursor, cursor);
    EXPECT_EQ(cloth->flags & zuno::CClothBaseObject::kResetRequested, 0u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        // The rebuild may move nodes while it settles them, but it must not hand that motion on:
        // the velocities are compared with exactly zero, without a tolerance.
        EXPECT_EQ(cloth->velocities[i].x, 0.0f) << i;
        EXPECT_EQ(cloth->velocities[i].y, 0.0f) << i;
        EXPECT_TRUE(Finite(cloth->positions[i])) << i;
    }
    EXPECT_EQ(cloth->positions[1].x, 10.0f) << "pinned nodes stay on their bone";
    // Node 7 is in the bottom row, placed at y = -20 by the record. The bound leaves 5 units for
    // what the settling does to it.
    EXPECT_LT(cloth->positions[7].y, -15.0f) << "free nodes hang";
    model->Release();
}

TEST_F(ClothObjectTest, RateZeroOnlyFollowsTheBoneAndKeepsAFiniteRemainder) {
    content::SModelClothRecord record = content::GridClothRecord({});
    // Word 17 is the sub-step rate. A sub-step length of 1 / rate would be infinite at 0, which is
    // why the remainder is checked for being finite below.
    record.header[17] = FloatWord(0.0f);
    record.header[19] = FloatWord(1.0f);
    record.header[20] = FloatWord(0.0f);  // settling step 0: the settling is skipped
    zuno::CModelData* model = LoadWithCloth({record});
    CClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    for (int f = 0; f < 5; ++f) {
        bones.Place(0, 3.0f * f, 0, 0);
        cloth->Step(1.0f / 60.0f, nullptr);
    }
    // The last frame is f = 4, so the bone stands at 3 * 4 = 12. The base matrix follows it
    // although no sub-step has run and the simulated time is still 0.
    EXPECT_EQ(cloth->baseMatrix.m[3][0], 12.0f);
    EXPECT_EQ(cloth->simulationTime, 0.0f);
    EXPECT_TRUE(std::isfinite(cloth->timeRemainder));
    EXPECT_EQ(cloth->positions[7].y, -20.0f) << "at rest where the record puts it";
    model->Release();
}

TEST_F(ClothObjectTest, AFrameRunsAtMostItsSubStepCapAndDropsTheBacklog) {
    content::SModelClothRecord record = content::GridClothRecord({});
    record.header[17] = FloatWord(1.0e6f);
    record.header[18] = 1;
    record.header[20] = FloatWord(1.0e-7f);  // a settling step too short to count: no settling
    zuno::CModelData* model = LoadWithCloth({record});
    CClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    cloth->Step(1.0f / 60.0f, nullptr);
    const float before = cloth->simulationTime;
    // A frame of 1/60 s at a rate of 1,000,000 asks for about 16,667 sub-steps. Only 1024 run,
    // which is about 0.001 s of simulated time, and the other 15,600 or so are dropped: the
    // remainder is 0, so the next frame does not try to catch up.
    cloth->Step(1.0f / 60.0f, nullptr);
    // The tolerance is one whole sub-step because the simulated time is a float that adds up a
    // thousand steps of a millionth of a second.
    EXPECT_NEAR((cloth->simulationTime - before) * 1.0e6f, 1024.0f, 1.0f);
    EXPECT_EQ(cloth->timeRemainder, 0.0f);
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_TRUE(Finite(cloth->positions[i])) << i;
    model->Release();
}

TEST_F(ClothObjectTest, SetRequestsReachEveryObject) {
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord({}), content::GridClothRecord({})});
    CClothObject* first = Create(model, 0);
    CClothObject* second = Create(model, 1);
    first->Step(1.0f / 60.0f, nullptr);
    second->Step(1.0f / 60.0f, nullptr);
    set.SetTimeScale(0.5f);
    set.ResetAll();
    for (CClothObject* cloth : {first, second}) {
        // Both bits of 0x41 have to be set, since the time scale and the reset were requested one
        // after the other and neither may erase the other's flag.
        EXPECT_EQ(cloth->flags & 0x41u, 0x41u);
        EXPECT_EQ(cloth->settleTimeScale, 0.5f);
    }
    set.SwapOutputBuffers();
    // The swap only marks the object. The next Step takes the mark back to 0, as checked further
    // down.
    EXPECT_EQ(first->outputSwapped, 1u);
    first->velocities[5] = {1, 2, 3, 0};
    bones.Place(0, 7, 0, 0);
    // Clearing the velocities also takes the bone's present matrix: the base matrix reads x = 7
    // before another step has run.
    set.ClearVelocities();
    EXPECT_EQ(first->velocities[5].x, 0.0f);
    EXPECT_EQ(first->baseMatrix.m[3][0], 7.0f);
    first->Step(1.0f / 60.0f, nullptr);
    EXPECT_EQ(first->outputSwapped, 0u);
    EXPECT_EQ(first->flags & 0x41u, 0u) << "the rebuild used up both requests";
    model->Release();
}

TEST_F(ClothObjectTest, BadRecordsAreRefusedWithNothingLeftBehind) {
    const content::SModelClothRecord good = content::GridClothRecord({});
    // Returns a changed copy, so the good record stays as the base of every case. The value is
    // written low byte first: 9 becomes 09 00 00 00 at the given byte offset.
    const auto setWord = [](content::SModelClothRecord r, std::size_t array, std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) r.arrays[array][at + b] = static_cast<std::uint8_t>(value >> (8 * b));
        return r;
    };
    struct Case {
        const char* what;
        content::SModelClothRecord record;
    };
    std::vector<Case> cases;
    // Node entries are 24 bytes long, so this writes the second word of node 4. With 9 nodes the
    // valid indices are 0 to 8, and 9 is the first one outside.
    cases.push_back({"neighbour outside the table", setWord(good, 1, 4 * 24 + 4, 9)});
    // Node 7 is made to lead back to node 4, which stands above it in the same column. A walk
    // along such a chain would never reach an end.
    cases.push_back({"chain that cycles", setWord(good, 1, 7 * 24 + 12, 4)});
    cases.push_back({"chain start outside the table", setWord(good, 3, 0, 12)});
    cases.push_back({"skin item outside the palette", setWord(good, 2, 36, 7)});
    // Positions take 16 bytes each. Setting the x of node 4 to 0 puts it on top of node 3, so the
    // distance between the two neighbours is zero and gives no direction.
    cases.push_back({"coincident neighbours", setWord(good, 0, 4 * 16, FloatWord(0.0f))});
    content::SModelClothRecord pinned = good;
    pinned.header[2] = 10;
    // The array grows along with the count, to ten entries of 48 bytes. The record is then
    // consistent in size, and only the comparison of 10 pinned nodes with 9 nodes can refuse it.
    pinned.arrays[2].resize(10 * 48);
    cases.push_back({"more pinned nodes than nodes", pinned});
    content::SModelClothRecord palette = good;
    palette.header[8] = 5;
    cases.push_back({"palette outside the model", palette});
    content::SClothGrid grouped;
    grouped.collisionGroups = {3};
    cases.push_back({"collision group outside the model", content::GridClothRecord(grouped)});
    for (const Case& c : cases) {
        zuno::CModelData* model = LoadWithCloth({c.record});
        ASSERT_NE(model, nullptr) << c.what;
        // Measured after the model has loaded, so the comparison below covers Create alone:
        // whatever it allocated before it met the bad value must be given back.
        const std::int32_t used = heap.BytesInUse();
        EXPECT_EQ(CClothObject::Create(&set, &(*model->clothObjects)[0], model, &bones, nullptr), nullptr) << c.what;
        EXPECT_EQ(heap.BytesInUse(), used) << c.what;
        model->Release();
    }
}

TEST_F(ClothObjectTest, SteppingAllocatesNothingAndGivesTheArenaBack) {
    content::SClothGrid grid;
    grid.collisionGroups = {0};
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord(grid)}, true);
    CClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->colliderCount, 1u);
    EXPECT_EQ(set.liveObjectCount, 1u);
    const std::uint8_t* cursor = arena.cursor;
    // The count is of allocations made, not of bytes in use, so a step that allocated and freed
    // again within the frame would show as well.
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int f = 0; f < 30; ++f) {
        bones.Place(0, 2.0f * f, 0, 0);
        cloth->Step(1.0f / 60.0f, nullptr);
        // Checked inside the loop, so that a frame left on the arena is reported at the step that
        // left it and not after thirty of them.
        ASSERT_EQ(arena.cursor, cursor) << f;
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made);
    model->Release();
}

TEST_F(ClothObjectTest, ClothStaysOutOfTheSphereBelowIt) {
    content::SClothGrid grid;
    grid.collisionGroups = {0};
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord(grid)}, true);
    CClothObject* cloth = Create(model);
    for (int f = 0; f < 120; ++f) cloth->Step(1.0f / 60.0f, nullptr);
    // The sphere of radius 8 sits at (0, -25, 0) under the cloth's first column.
    for (std::uint32_t i = 3; i < 9; ++i) {
        const S_VECTOR4& p = cloth->positions[i];
        // The distance is compared squared: 64 - 0.5 = 63.5 allows a node about 0.03 inside the
        // surface. Node 6 has its rest place at (0, -20, 0), only 5 from the centre, so it must
        // have been pushed out.
        EXPECT_GE(p.x * p.x + (p.y + 25.0f) * (p.y + 25.0f) + p.z * p.z, 8.0f * 8.0f - 0.5f) << i;
    }
    model->Release();
}

TEST_F(ClothObjectTest, SwungClothHangsBackBelowItsBone) {
    zuno::CModelData* model = LoadWithCloth({content::GridClothRecord({})});
    CClothObject* cloth = Create(model);
    for (int f = 0; f < 120; ++f) {
        bones.Place(0, 40.0f * std::sin(f * 0.1f), 0, 10.0f * std::sin(f * 0.05f));
        cloth->Step(1.0f / 60.0f, nullptr);
        for (std::uint32_t i = 0; i < 9; ++i) ASSERT_TRUE(Finite(cloth->positions[i])) << f << " " << i;
    }
    // The bone stays where the last swing frame left it, near x = -24.7 and z = -3.3, while the
    // cloth gets two seconds to calm down.
    for (int f = 0; f < 120; ++f) cloth->Step(1.0f / 60.0f, nullptr);
    for (std::uint32_t i = 6; i < 9; ++i) {
        const S_VECTOR4& p = cloth->positions[i];
        // Positions are relative to the base bone. The bottom row is therefore expected at x = 0,
        // 10 and 20 although the bone itself is far from the origin.
        EXPECT_NEAR(p.x, 10.0f * (i - 6), 2.0f) << i;
        EXPECT_LT(p.y, -15.0f) << i;
        EXPECT_NEAR(p.z, 0.0f, 2.0f) << i;
    }
    model->Release();
}

TEST_F(ClothObjectTest, SampleModelClothHangsBackAfterASwing) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CClothObject* cloth = Create(model);
    // This cloth is made without the fixture's helper, so it is in no list that TearDown releases;
    // the test has to release it itself before the live count is checked.
    CVerletClothObject* verlet = CVerletClothObject::Create(&set, &(*model->verletCloths)[0], model, &bones, nullptr);
    ASSERT_NE(cloth, nullptr);
    ASSERT_NE(verlet, nullptr);
    EXPECT_EQ(cloth->colliderCount, 2u);
    EXPECT_EQ(verlet->colliderCount, 2u);
    const auto finite = [](const S_VECTOR4* p) {
        for (std::uint32_t i = 0; i < 9; ++i) {
            if (!Finite(p[i])) return false;
        }
        return true;
    };
    for (int f = 0; f < 120; ++f) {
        bones.Place(0, 60.0f * std::sin(f * 0.15f), 5.0f * std::sin(f * 0.3f), 0);
        cloth->Step(1.0f / 60.0f, nullptr);
        verlet->Step(1.0f / 60.0f, nullptr);
        ASSERT_TRUE(finite(cloth->positions)) << f;
        ASSERT_TRUE(finite(verlet->current)) << f;
    }
    // Two seconds after the swing ends both hang below the bone again.
    for (int f = 0; f < 120; ++f) {
        cloth->Step(1.0f / 60.0f, nullptr);
        verlet->Step(1.0f / 60.0f, nullptr);
    }
    // The casts give both entries the same pointer type, without which the braced list could not
    // be deduced.
    for (const S_VECTOR4* p : {static_cast<const S_VECTOR4*>(cloth->positions), static_cast<const S_VECTOR4*>(verlet->current)}) {
        for (std::uint32_t i = 3; i < 9; ++i) {
            // The free rows rest at y = -10 and -20, so a bound of -5 holds for both and still
            // fails for a node that stayed up at the bone.
            EXPECT_LT(p[i].y, -5.0f) << i;
            EXPECT_NEAR(p[i].z, 0.0f, 3.0f) << i;
        }
    }
    verlet->Release();
    model->Release();
}

// Where both kinds are after 120 frames of a scripted base-bone path: a fixed record of their behaviour,
// taken once from this build and kept so that any change to the solvers shows.
TEST_F(ClothObjectTest, GoldenPositionsAfterAScriptedPath) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CClothObject* cloth = Create(model);
    CVerletClothObject* verlet = CVerletClothObject::Create(&set, &(*model->verletCloths)[0], model, &bones, nullptr);
    ASSERT_NE(verlet, nullptr);
    for (int f = 0; f < 120; ++f) {
        const float t = static_cast<float>(f) / 60.0f;
        // The path mixes a steady speed in x, a swing of 10 units in y and a constant acceleration
        // of -30 units per second squared in z, so the cloth has a lasting pull to lag behind.
        bones.Place(0, 20.0f * t, 10.0f * std::sin(3.0f * t), -15.0f * t * t);
        cloth->Step(1.0f / 60.0f, nullptr);
        verlet->Step(1.0f / 60.0f, nullptr);
    }
    const struct {
        const char* kind;
        const S_VECTOR4* positions;
        // Relative to the bone, the grid trails towards +z, against the acceleration: 1.10 at node
        // 4 and 2.20 at node 8, which hangs twice as far down.
        S_VECTOR4 expected[2];  // nodes 4 and 8
    } cases[] = {{"grid", cloth->positions, {{9.7060f, -9.9346f, 1.1037f, 1}, {19.4168f, -19.8696f, 2.2045f, 1}}},
                 {"verlet", verlet->current, {{10.0f, -10.0f, 0.0f, 1}, {19.9823f, -19.9417f, 1.0783f, 1}}}};
    for (const auto& c : cases) {
        for (int k = 0; k < 2; ++k) {
            const S_VECTOR4& p = c.positions[k == 0 ? 4 : 8];
            const S_VECTOR4& e = c.expected[k];
            EXPECT_NEAR(p.x, e.x, 0.01f) << c.kind << " " << k;
            EXPECT_NEAR(p.y, e.y, 0.01f) << c.kind << " " << k;
            EXPECT_NEAR(p.z, e.z, 0.01f) << c.kind << " " << k;
        }
    }
    verlet->Release();
    model->Release();
}

TEST_F(ClothObjectTest, DeferredStepsFromACapturedPoseMatchDirectSteps) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CClothObject* direct = Create(model);
    CClothObject* deferred = Create(model);
    // The model instance's record holds the same bone matrices as the attach points.
    std::vector<zuno::S_MATRIX44> matrices(4, CFakeBones::kIdentity);
    zuno::S_MODEL_OBJECT record;
    record.modelData = model;
    // The first matrix is the root, so the bone pointer starts one further on: bone b is
    // matrices[b + 1], and index -1 is the root.
    record.boneMatrices = matrices.data() + 1;
    for (int f = 0; f < 40; ++f) {
        bones.Place(0, 25.0f * std::sin(f * 0.2f), 3.0f * f, 0);
        bones.Place(1, 0, 50.0f, 4.0f * std::sin(f * 0.3f));
        // The copy has to follow Place and come before CapturePose; otherwise the deferred cloth
        // would see the bones of the frame before.
        for (int b = 0; b < 3; ++b) matrices[b + 1] = bones.world[b];
        // A null pose makes the cloth read its attach points directly, while the other cloth works
        // from the pose captured out of the record. Both get the same numbers, so the results are
        // compared without a tolerance.
        direct->Step(1.0f / 60.0f, nullptr);
        deferred->CapturePose(&record);
        deferred->Step(1.0f / 60.0f, deferred->TakePose());
    }
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(direct->positions[i].x, deferred->positions[i].x) << i;
        EXPECT_EQ(direct->positions[i].y, deferred->positions[i].y) << i;
        EXPECT_EQ(direct->positions[i].z, deferred->positions[i].z) << i;
    }
    model->Release();
}

}  // namespace
