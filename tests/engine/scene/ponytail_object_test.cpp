// The ponytail chain: sub-step timing, the tip, limit spheres, settling, bad records, the chain operations of
// its steps, allocation-free stepping, deferred steps and bone write-back, a swing of the sample model's
// ponytail and a golden record of a scripted path.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_math.h"
#include "math/matrix_math.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/model_object.h"
#include "engine/scene/ponytail_node.h"
#include "engine/scene/ponytail_object.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

using content::FloatWord;
using zuno::CPonytailObject;
using zuno::S_MATRIX44;
using zuno::S_PONYTAIL_NODE;
using zuno::S_PONYTAIL_WORK;
using zuno::S_VECTOR4;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// The segment's end in the base bone's frame, where the node frames are kept. It uses the current
// length, so stretch is included.
S_VECTOR4 EndOf(const S_PONYTAIL_NODE& node) {
    return {node.frame.m[3][0] + node.frame.m[0][0] * node.currentLength,
            node.frame.m[3][1] + node.frame.m[0][1] * node.currentLength,
            node.frame.m[3][2] + node.frame.m[0][2] * node.currentLength, 1.0f};
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool Finite(const S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The largest deviation of the upper 3x3 from a rotation's (unit rows, orthogonal to each other).
float RigidError(const S_MATRIX44& m) {
    // Dot products alone cannot tell a rotation from a mirrored frame, so a reflection also yields
    // 0.
    float worst = 0.0f;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const float dot = m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0f : 0.0f)));
        }
    }
    return worst;
}

// A turn of angle about y, placed at (x, y, z).
S_MATRIX44 TurnY(float angle, float x, float y, float z) {
    // With rows as axes, a positive angle turns x towards -z: at 90 degrees row 0 is (0, 0, -1).
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
}

// Loads a model with chosen ponytail records, creates chains from it and owns them in objects. A
// test that releases a chain itself must also remove it from objects, or TearDown would release it
// a second time.
class PonytailObjectTest : public CClothTest {
protected:
    // The sample cloth model with the given ponytails in place of its own.
    zuno::CModelData* LoadWith(const std::vector<content::SModelClothRecord>& records,
                               std::uint32_t version = 0x30303234) {
        content::SModelFile file = content::SampleClothModelFile();
        // Only the cloth chunk is exchanged; skeleton and other chunks stay those of the sample,
        // so the bone numbers in a record refer to its bones.
        for (content::SModelChunk& chunk : file.chunks) {
            if (chunk.magic == zuno::model_format::kCloth)
                chunk = content::WriteClothChunk(version, {}, records);
        }
        return Load(content::WriteModel(file));
    }

    // Returns null for a refused record and keeps just the chains that were made, so a refusal
    // leaves nothing for TearDown to release.
    CPonytailObject* Create(zuno::CModelData* model, std::uint32_t index = 0) {
        CPonytailObject* ponytail =
            CPonytailObject::Create(&set, &(*model->ponytails)[index], model, &bones, nullptr);
        if (ponytail != nullptr) objects.push_back(ponytail);
        return ponytail;
    }

    // The chains go first: the live count can reach zero only after their release, and it also
    // exposes a refused creation that stayed counted.
    void TearDown() override {
        for (CPonytailObject* ponytail : objects) ponytail->Release();
        EXPECT_EQ(set.liveObjectCount, 0u);
        CClothTest::TearDown();
    }

    // A free four-segment chain on bones 3 to 6 under bone 2, changed word by word.
    static content::SModelClothRecord Record(std::initializer_list<std::pair<int, std::uint32_t>> words,
                                             std::int32_t tip = -1) {
        content::SPonytail ponytail;
        ponytail.baseBone = 2;
        ponytail.tipBone = tip;
        ponytail.bones = {3, 4, 5, 6};
        content::SModelClothRecord record = content::PonytailRecord(ponytail);
        // Applied after the defaults are filled in, so a listed header word replaces the generated
        // one. The words are raw bits, which is why floats pass through FloatWord.
        for (const auto& [w, value] : words) record.header[w] = value;
        return record;
    }

    // Holds one reference to each chain. One test also lends this array to the set, so it must not
    // grow while the set points at it.
    std::vector<CPonytailObject*> objects;
};

// The number of sub-steps is the accumulated time rounded to the nearest whole sub-step, so the
// remainder may be negative. At 10 per second, frames of 0.016 s add up to 0.048, still under half
// of 0.1, then to 0.064, which runs one step and leaves 0.064 - 0.1 = -0.036.
TEST_F(PonytailObjectTest, SubStepsFollowTheRateWithTheRemainderCarried) {
    const struct {
        float rate;
        std::uint32_t multiplier;
        float dt;
        std::vector<int> steps;  // per frame
        float left;              // the accumulator after the frames
    } cases[] = {
        {10.0f, 1, 0.016f, {0, 0, 0, 1}, -0.036f},
        {30.0f, 2, kFrame, {1, 1, 1, 1}, 0.0f},
        {60.0f, 1, 1.0f / 30.0f, {2, 2}, 0.0f},
        {0.0f, 1, kFrame, {0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadWith({Record({{12, FloatWord(c.rate)}, {13, c.multiplier}, {14, 0}})});
        ASSERT_NE(model, nullptr);
        CPonytailObject* ponytail = Create(model);
        ASSERT_NE(ponytail, nullptr);
        ponytail->Step(c.dt, nullptr);  // the rebuild
        // Taken after the rebuild, which is the first step's work; with a settle time of 0 in word
        // 14 the rebuild does not settle the chain.
        const S_MATRIX44 frame = ponytail->nodes[3].frame;
        for (std::size_t f = 0; f < c.steps.size(); ++f) {
            const float before = ponytail->simulatedTime;
            ponytail->Step(c.dt, nullptr);
            // The length of a sub-step is one over rate times multiplier: 30 and 2 give 1/60. A
            // rate of 0 has no such length, so 1 stands in to avoid dividing by zero.
            const float h = c.rate > 0.0f ? 1.0f / (c.rate * c.multiplier) : 1.0f;
            EXPECT_NEAR((ponytail->simulatedTime - before) / h, static_cast<float>(c.steps[f]), 1e-3f)
                << c.rate << " frame " << f;
        }
        EXPECT_NEAR(ponytail->timeAccumulator, c.left, 1e-5f) << c.rate;
        if (c.rate == 0.0f) {
            // No sub-step: the chain keeps its shape in the base frame.
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(ponytail->nodes[3].frame.m[r][k], frame.m[r][k]);
        }
        // Released and removed here, so that each case starts with a new chain and TearDown finds
        // none left over.
        objects.back()->Release();
        objects.pop_back();
        model->Release();
    }
}

// A step of zero time still follows the bones: the base matrix is refreshed and the last segment
// is aimed at the tip's new place, while velocities and the other segments stay as they were.
TEST_F(PonytailObjectTest, ZeroStepAimsAtTheTipWithoutVelocity) {
    zuno::CModelData* model = LoadWith({Record({{14, 0}}, 1)});
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    ASSERT_NE(ponytail->tip, nullptr);
    ponytail->Step(kFrame, nullptr);
    const S_PONYTAIL_NODE& last = ponytail->nodes[3];
    // A copy, unlike last, which is a reference and shows the node's state after each step.
    const S_VECTOR4 end = EndOf(last);
    // The tip bone moves 3 along z and the base bone 10 along x.
    bones.Place(1, 0.0f, 0.0f, 3.0f);
    bones.Place(2, 10.0f, 0.0f, 0.0f);
    const float starts[3] = {ponytail->nodes[0].frame.m[3][0], ponytail->nodes[1].frame.m[3][0],
                             ponytail->nodes[2].frame.m[3][0]};
    const S_VECTOR4 velocity = last.endVelocity;
    ponytail->Step(0.0f, nullptr);
    EXPECT_FLOAT_EQ(ponytail->baseMatrix.m[3][0], 10.0f);
    const S_VECTOR4 aimed = EndOf(last);
    // Seen from the base bone, its own move of 10 along x shifts the tip by -10, and the tip's
    // move adds 3 along z.
    EXPECT_NEAR(aimed.x, end.x - 10.0f, 1e-3f);
    EXPECT_NEAR(aimed.y, end.y, 1e-3f);
    EXPECT_NEAR(aimed.z, end.z + 3.0f, 1e-3f);
    EXPECT_EQ(last.endVelocity.x, velocity.x);
    EXPECT_EQ(last.endVelocity.z, velocity.z);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ponytail->nodes[k].frame.m[3][0], starts[k]) << "only the last turns";
    EXPECT_LT(RigidError(last.frame), 1e-5f);
    model->Release();
}

TEST_F(PonytailObjectTest, EndsAreFreeCarriedOrPinnedToTheBaseBone) {
    // A free end swings with the base bone; an end pinned to the base bone itself stays where it was built.
    const struct {
        std::int32_t tip;
        bool held;
    } cases[] = {{-1, false}, {2, true}};
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadWith({Record({{14, 0}}, c.tip)});
        CPonytailObject* ponytail = Create(model);
        ASSERT_NE(ponytail, nullptr);
        EXPECT_EQ(ponytail->tip == nullptr, c.tip == -1);
        ponytail->Step(kFrame, nullptr);
        // Measured in the base bone's frame. An end pinned to that very bone therefore keeps its
        // coordinates however the bone moves, while a free end lags behind and changes them.
        const S_VECTOR4 end = EndOf(ponytail->nodes[3]);
        for (int f = 1; f <= 60; ++f) {
            bones.world[2] = TurnY(0.6f * std::sin(0.2f * f), 20.0f * std::sin(0.15f * f), 90.0f, 0.0f);
            ponytail->Step(kFrame, nullptr);
            for (std::uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(Finite(EndOf(ponytail->nodes[k]))) << f;
        }
        const float moved = Distance(EndOf(ponytail->nodes[3]), end);
        if (c.held) {
            EXPECT_LT(moved, 1e-3f) << c.tip;
            EXPECT_EQ(ponytail->nodes[3].endVelocity.x, 0.0f);
        } else {
            EXPECT_GT(moved, 0.5f) << c.tip;
        }
        objects.back()->Release();
        objects.pop_back();
        // The next case has to build its chain from the same unmoved base bone.
        bones.world[2] = CFakeBones::kIdentity;
        model->Release();
    }
}

// Each set bit in the top byte of word 13 asks for one sphere: 0x0F gives four and 0x05 two. A
// stiffness of 0 in word 6 gives none, whatever the bits.
TEST_F(PonytailObjectTest, LimitSpheresSitAroundTheFirstSegment) {
    const struct {
        float stiffness;
        std::uint32_t flags;
        std::uint32_t count;
    } cases[] = {{1.0f, 0x0F, 4}, {1.0f, 0x05, 2}, {0.0f, 0x0F, 0}, {1.0f, 0x00, 0}};
    for (const auto& c : cases) {
        zuno::CModelData* model =
            LoadWith({Record({{6, FloatWord(c.stiffness)}, {13, 2 | (1u << 8) | (c.flags << 24)}})});
        CPonytailObject* ponytail = Create(model);
        ASSERT_NE(ponytail, nullptr);
        ASSERT_EQ(ponytail->sphereCount, c.count) << c.flags;
        const S_PONYTAIL_NODE& root = ponytail->nodes[0];
        for (std::uint32_t s = 0; s < c.count; ++s) {
            const zuno::S_PONYTAIL_SPHERE& sphere = ponytail->spheres[s];
            EXPECT_EQ(sphere.nodeIndex, 0);
            // The centre lies 8 from the segment's start and at right angles to a segment that is
            // itself 8 long, so the sphere through the segment's end has the radius sqrt(64 + 64),
            // about 11.31.
            EXPECT_NEAR(sphere.radius, 8.0f * std::sqrt(2.0f), 1e-4f);
            EXPECT_NEAR(Distance(sphere.centre, EndOf(root)), sphere.radius, 1e-3f);
            EXPECT_NEAR(
                Distance(sphere.centre, {root.frame.m[3][0], root.frame.m[3][1], root.frame.m[3][2], 1.0f}),
                8.0f, 1e-4f);
            // The stiffness scales with the root's mass and falls with its length of 8. The
            // damping then equals half the square root of stiffness times mass.
            const float k = 4900.0f * c.stiffness / (root.inverseMass * 8.0f);
            EXPECT_NEAR(sphere.stiffness, k, k * 1e-5f);
            EXPECT_NEAR(sphere.damping, std::sqrt(k / (4.0f * root.inverseMass)), 1e-2f);
        }
        objects.back()->Release();
        objects.pop_back();
        model->Release();
    }
}

// Word 14 is the time to settle and word 15 the length of one settling simulation. A length of
// zero or less would never use up the time, so no settling is expected then.
TEST_F(PonytailObjectTest, SettlingRunsItsSimulationsAndOnlyWhenItCanEnd) {
    // Settle 1.0 s in steps of 0.25 s: four simulations of 30 sub-steps at 120 per second.
    const struct {
        float step;
        float settled;
    } cases[] = {{0.25f, 1.0f}, {0.0f, 0.0f}, {-0.25f, 0.0f}};
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadWith({Record({{14, FloatWord(1.0f)}, {15, FloatWord(c.step)}})});
        CPonytailObject* ponytail = Create(model);
        ASSERT_NE(ponytail, nullptr);
        ponytail->Step(kFrame, nullptr);
        EXPECT_NEAR(ponytail->simulatedTime, c.settled, 1e-4f) << c.step;
        // Expected in all three cases: the rebuild leaves the flag set whether or not any settling
        // ran.
        EXPECT_NE(ponytail->flags & CPonytailObject::kVelocitiesInvalid, 0u);
        objects.back()->Release();
        objects.pop_back();
        model->Release();
    }
}

// Only the settling adds to simulatedTime on the rebuilding frame, so the difference across that
// step is exactly the settle time: 1.0 * 0.5 with a scale, and the full 1.0 with the negative one.
TEST_F(PonytailObjectTest, ARebuildAfterASnapScalesItsSettling) {
    // The base bone speeds up gently to 9,000 per second; a snap then stops it at once, beyond the hard
    // limit, and the rebuild settles for the scaled time (or the whole time with the default scale).
    for (const float scale : {0.5f, -1.0f}) {
        zuno::CModelData* model = LoadWith({Record({{14, FloatWord(1.0f)}, {15, FloatWord(0.25f)}})});
        CPonytailObject* ponytail = Create(model);
        ASSERT_NE(ponytail, nullptr);
        ponytail->Step(kFrame, nullptr);
        float x = 0.0f;
        for (int f = 1; f <= 3; ++f) {
            // The moves are 50, 100 and 150, or 3000, 6000 and 9000 per second, so the speed
            // changes by 3000 per frame. The following step leaves the bone where it is, and the
            // change is then 9000 at once.
            x += 50.0f * f;
            bones.Place(2, x, 0.0f, 0.0f);
            ponytail->Step(kFrame, nullptr);
        }
        // Set before the step that uses it; a negative scale means that none was given.
        ponytail->settleTimeScale = scale;
        ponytail->flags |= CPonytailObject::kSnapRequested;
        const float before = ponytail->simulatedTime;
        ponytail->Step(kFrame, nullptr);
        EXPECT_NEAR(ponytail->simulatedTime - before, scale > 0.0f ? 0.5f : 1.0f, 1e-4f) << scale;
        objects.back()->Release();
        objects.pop_back();
        bones.Place(2, 0.0f, 0.0f, 0.0f);
        model->Release();
    }
}

TEST_F(PonytailObjectTest, SetRequestsReachThePonytails) {
    zuno::CModelData* model = LoadWith({Record({{14, 0}})});
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    // The set borrows the array of objects. Its count goes back to 0 at the end of the test, so
    // the set no longer reaches the chains when TearDown releases them.
    set.ponytails = objects.data();
    set.ponytailCount = 1;
    ponytail->Step(kFrame, nullptr);
    set.SetTimeScale(0.5f);
    set.ResetAll();
    // Both bits have to be set: the comparison with the whole mask fails if either is missing.
    EXPECT_EQ(ponytail->flags & 0x41u, 0x41u);
    EXPECT_EQ(ponytail->settleTimeScale, 0.5f);
    // Lets the pending request run first, so that the values written next are not lost to a
    // rebuild.
    ponytail->Step(kFrame, nullptr);
    ponytail->nodes[2].endVelocity = {1, 2, 3, 0};
    ponytail->nodes[2].twistRate = 4.0f;
    const float y = ponytail->nodes[2].frame.m[3][1];
    // Moved after the last step, so the base matrix can show 7 only if clearing the velocities
    // reads the bone again. That keeps the move from looking like a speed on the next step.
    bones.Place(2, 7, 0, 0);
    set.ClearVelocities();
    EXPECT_EQ(ponytail->nodes[2].endVelocity.x, 0.0f);
    EXPECT_EQ(ponytail->nodes[2].twistRate, 0.0f);
    EXPECT_EQ(ponytail->nodes[2].frame.m[3][1], y) << "the shape in the base frame stays";
    EXPECT_EQ(ponytail->baseMatrix.m[3][0], 7.0f);
    set.ponytailCount = 0;
    model->Release();
}

// Four records, each with one defect, and a plain one last. Creating the plain one shows that the
// defect, not the common part of the records, caused the refusals.
TEST_F(PonytailObjectTest, RecordsOutsideTheDataAreRefused) {
    content::SModelClothRecord empty = Record({{2, 0}});
    empty.arrays[0].clear();
    content::SModelClothRecord missing = Record({});
    // The descriptor begins with the bone id, low byte first: byte 0 alone makes it 99, and byte 3
    // holds bits 24 to 31.
    missing.arrays[0][0] = 99;  // node 0 names bone 99
    content::SModelClothRecord second = Record({});
    second.arrays[0][3] = 0x80;  // bit 31: a bone of the second set
    content::SModelClothRecord group = Record({{3, 1}});
    group.arrays[1] = {7, 0, 0, 0};  // collision group 7 of 1
    zuno::CModelData* model = LoadWith({empty, missing, second, group, Record({})});
    ASSERT_NE(model, nullptr);
    // Read after loading, so the model's own memory is part of the figure and only what Create
    // allocates could change it.
    const std::int32_t used = heap.BytesInUse();
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Create(model, i), nullptr) << i;
    EXPECT_EQ(heap.BytesInUse(), used) << "refused before anything is allocated";
    EXPECT_NE(Create(model, 4), nullptr);
    model->Release();
}

TEST_F(PonytailObjectTest, OlderRecordsGetWindWithoutTurbulence) {
    zuno::CModelData* model = LoadWith({Record({})}, 0x30303233);
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    EXPECT_EQ(ponytail->turbulenceAmplitude, 0.0f);
    // Without turbulence every node feels the plain wind; with it, the wind changes from place to place.
    zuno::S_CLOTH_FRAME frame = {};
    // Wind along x and z with different strengths, so a mix-up of the two half axes or of the two
    // section directions would change the result.
    frame.externalForce = {300.0f, 0.0f, 100.0f, 0.0f};
    S_PONYTAIL_WORK plain[4];
    S_PONYTAIL_WORK stirred[4];
    zuno::ComputePonytailForces(4, plain, frame, ponytail->nodes, 1.5f, 0.0f, 0.0f, CFakeBones::kIdentity,
                                2.0f);
    zuno::ComputePonytailForces(4, stirred, frame, ponytail->nodes, 1.5f, 0.8f, 3.0f, CFakeBones::kIdentity,
                                2.0f);
    bool differs = false;
    for (int k = 0; k < 4; ++k) {
        // The chain hangs along -y: the wind across it pushes along x and z, a for z and b for x.
        const S_PONYTAIL_NODE& node = ponytail->nodes[k];
        // Each section direction takes the wind's share along it, times the half axis of the other
        // direction, and pushes along itself. The z wind is absent from the x force because no
        // section row has both an x and a z part here.
        EXPECT_NEAR(plain[k].force.x,
                    1.5f * node.halfAxisB * 300.0f * node.frame.m[1][0] * node.frame.m[1][0] +
                        1.5f * node.halfAxisA * 300.0f * node.frame.m[2][0] * node.frame.m[2][0],
                    1e-2f);
        EXPECT_EQ(plain[k].twistTorque, 0.0f);
        // One node that differs is enough; turbulence may leave some place nearly unchanged.
        differs = differs || std::fabs(plain[k].force.x - stirred[k].force.x) > 1e-3f;
    }
    EXPECT_TRUE(differs);
    model->Release();
}

// The tip's twist acts on the last segment, but its bend shows up as a force on the end before it.
// A chain of one node has no such end, so only the twist remains. The count n is varied on the
// same nodes, which makes node n-1 the last one.
TEST_F(PonytailObjectTest, TipSpringOfAOneNodeChainOnlyTwists) {
    zuno::CModelData* model = LoadWith({Record({})});
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    for (const std::uint32_t n : {1u, 2u}) {
        S_PONYTAIL_NODE* last = &ponytail->nodes[n - 1];
        // The tip frame: the last segment turned about its own axis and bent a little.
        S_MATRIX44 lt;
        RotateMatrixAboutX(&lt, &last->frame, 0.3f);
        // Tilts the axis row towards z without restoring its length. The tip frame is thus
        // slightly out of true, which is enough to give a bend besides the twist.
        lt.m[0][2] += 0.1f;
        S_PONYTAIL_WORK work[2] = {};
        zuno::PonytailTipTorque(n, work, ponytail->nodes, lt, 1.0f / 120.0f);
        EXPECT_NE(work[n - 1].twistTorque, 0.0f) << n;
        EXPECT_EQ(work[n - 1].force.x, 0.0f) << n;
        EXPECT_EQ(work[n - 1].force.z, 0.0f) << n;
        if (n == 2) {
            EXPECT_NE(std::fabs(work[0].force.x) + std::fabs(work[0].force.z), 0.0f);
        }
    }
    model->Release();
}

TEST_F(PonytailObjectTest, ChainOperationsKeepFramesRigidAndLengthsCapped) {
    zuno::CModelData* model = LoadWith({Record({})});
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    S_PONYTAIL_NODE* nodes = ponytail->nodes;
    // A fast end velocity would stretch segment 0 to 40: the advance caps it at rest x 1.2, twists it by
    // rate x h and the next segment starts at the new end.
    nodes[0].endVelocity = {2400.0f, 0.0f, 0.0f, 0.0f};
    // 2400 per second over 1/60 s is a shift of 40, far beyond the cap of 8 * 1.2 = 9.6. The
    // segment still turns towards the shifted end, but its length stops at 9.6.
    nodes[0].twistRate = 6.0f;
    const S_MATRIX44 before = nodes[0].frame;
    // Passed by address: it goes in as the next segment's start and must come back as this
    // segment's new end, so that the chain stays connected.
    S_VECTOR4 next = {nodes[1].frame.m[3][0], nodes[1].frame.m[3][1], nodes[1].frame.m[3][2], 1.0f};
    zuno::AdvancePonytailSegment(&nodes[0], &next, 1.0f / 60.0f, 1.2f);
    EXPECT_NEAR(nodes[0].currentLength, 9.6f, 1e-4f);
    EXPECT_NEAR(Distance(EndOf(nodes[0]), next), 0.0f, 1e-4f);
    EXPECT_EQ(nodes[0].frame.m[3][1], before.m[3][1]) << "the start stays";
    EXPECT_LT(RigidError(nodes[0].frame), 1e-5f);
    // The inverse must have been renewed together with the frame; an old one would not give the
    // identity here.
    const S_MATRIX44 product = zuno::MultiplyMatrix(nodes[0].frame, nodes[0].inverseFrame);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);

    // Skewed rows come back orthonormal around their axis, with the start kept.
    nodes[1].frame.m[1][0] += 0.2f;
    // One change shears the second row, one stretches the third, and one lengthens the axis
    // itself, so rescaling the rows alone could not repair the frame.
    nodes[1].frame.m[2][2] *= 1.3f;
    nodes[1].frame.m[0][1] *= 1.1f;
    const float startY = nodes[1].frame.m[3][1];
    zuno::OrthonormalizePonytailNodes(2, nodes);
    EXPECT_LT(RigidError(nodes[1].frame), 1e-5f);
    EXPECT_EQ(nodes[1].frame.m[3][1], startY);
    EXPECT_EQ(nodes[1].frame.m[3][3], 1.0f);
    EXPECT_EQ(nodes[1].frame.m[0][3], 0.0f);

    // A pinned chain's last end velocity is the tip's, whatever the forces.
    S_PONYTAIL_WORK work[4] = {};
    // All four nodes get the same push, so the only reason for node 3 to stay at 0 while node 2
    // gains speed is the pin.
    for (S_PONYTAIL_WORK& w : work) w.force = {100.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) nodes[k].endVelocity = {};
    zuno::IntegratePonytailVelocities(4, work, nodes, true, 0.01f);
    EXPECT_GT(nodes[2].endVelocity.x, 0.0f);
    EXPECT_EQ(nodes[3].endVelocity.x, 0.0f);
    model->Release();
}

// Runs a free chain and a pinned one with colliders side by side. Scratch memory has to come from
// the arena and be given back within the step: the cursor is compared after each frame, and the
// heap's count after all of them.
TEST_F(PonytailObjectTest, SteppingAllocatesNothingAndGivesTheArenaBack) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    EXPECT_EQ(ponytail->colliderCount, 0u);
    // With colliders as well: the pinned form of the same chain colliding with the model's group.
    content::SModelClothRecord colliding = Record({{3, 1}}, 1);
    // The array of collision groups holds the single group index 0, whose colliders give the count
    // of 2 checked below.
    colliding.arrays[1] = {0, 0, 0, 0};
    zuno::CModelData* second = LoadWith({colliding});
    CPonytailObject* pinned = Create(second);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->colliderCount, 2u);
    // The first steps rebuild the chains, so they are taken before the counters are read.
    ponytail->Step(kFrame, nullptr);
    pinned->Step(kFrame, nullptr);
    const std::uint8_t* cursor = arena.cursor;
    // Counts allocations made, not bytes in use, so a block allocated and freed within one step
    // would show as well.
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int f = 0; f < 30; ++f) {
        bones.world[2] = TurnY(0.1f * f, 5.0f * std::sin(0.3f * f), 90.0f, 0.0f);
        // Moves the tip bone too, so the pinned chain has to follow a target that changes in each
        // frame.
        bones.Place(1, 0.0f, 50.0f, 2.0f * std::sin(0.2f * f));
        ponytail->Step(kFrame, nullptr);
        pinned->Step(kFrame, nullptr);
        ASSERT_EQ(arena.cursor, cursor) << f;
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made);
    model->Release();
    second->Release();
}

// One chain reads the fake bones directly and writes its result to written. The other captures its
// pose from a model object's matrices and steps from that capture, which also puts the segments
// back into those matrices.
TEST_F(PonytailObjectTest, DeferredStepsMatchDirectStepsAndWriteTheBones) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CPonytailObject* direct = Create(model);
    CPonytailObject* deferred = Create(model);
    ASSERT_NE(deferred, nullptr);
    std::vector<S_MATRIX44> matrices(8, CFakeBones::kIdentity);
    std::vector<S_MATRIX44> written(8, CFakeBones::kIdentity);
    zuno::S_MODEL_OBJECT record;
    record.modelData = model;
    // One matrix precedes bone 0, so bone b is at index b + 1 of the vector and the entry before
    // bone 0 is valid memory.
    record.boneMatrices = matrices.data() + 1;
    zuno::S_MODEL_OBJECT directRecord;
    directRecord.modelData = model;
    directRecord.boneMatrices = written.data() + 1;
    for (int f = 0; f < 40; ++f) {
        bones.world[2] = TurnY(0.05f * f, 25.0f * std::sin(f * 0.2f), 90.0f, 0.0f);
        // Copied anew each frame and before the capture, because the previous deferred step has
        // overwritten the matrices of bones 3 to 6.
        for (int b = 0; b < 7; ++b) matrices[b + 1] = bones.World(b);
        direct->Step(kFrame, nullptr);
        direct->WriteBones(&directRecord);
        deferred->CapturePose(&record);
        deferred->StepDeferred(kFrame);
    }
    // Exact equality is meant: both chains see the same poses and must do the same arithmetic in
    // the same order.
    for (std::uint32_t k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(direct->nodes[k].frame.m[3][c], deferred->nodes[k].frame.m[3][c]) << k;
        // Bone 3 + k's world matrix is the segment's frame carried by the base bone.
        const S_MATRIX44 expected = zuno::MultiplyMatrix(direct->nodes[k].frame, bones.World(2));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(written[4 + k].m[r][c], expected.m[r][c], 1e-4f) << k;
                EXPECT_NEAR(matrices[4 + k].m[r][c], expected.m[r][c], 1e-4f) << k;
            }
        }
    }
    // Index 3 is bone 2, the base bone. It has moved along x by now, so a 0 shows that nothing was
    // written to its matrix.
    EXPECT_EQ(written[3].m[3][0], 0.0f) << "bones off the chain are left alone";
    model->Release();
}

TEST_F(PonytailObjectTest, SampleModelPonytailTrailsAndSettlesUnderItsSphere) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->ponytails, nullptr);
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    EXPECT_EQ(ponytail->sphereCount, 1u);
    std::vector<S_MATRIX44> matrices(8, CFakeBones::kIdentity);
    zuno::S_MODEL_OBJECT record;
    record.modelData = model;
    record.boneMatrices = matrices.data() + 1;
    // Placed before the first step, so the chain is built at this pose and rest describes it
    // unturned.
    bones.world[2] = TurnY(0.0f, 0.0f, 90.0f, 0.0f);
    ponytail->Step(kFrame, nullptr);
    const S_VECTOR4 rest = EndOf(ponytail->nodes[3]);
    float trail = 0.0f;
    // The base bone turns through 90 degrees in 10 frames and back in 10.
    for (int f = 1; f <= 20; ++f) {
        // Rises to pi / 2 at frame 10 and returns to 0 at frame 20, so the bone ends where it
        // started and the later comparison with rest is fair.
        const float angle = 0.5f * kPi * static_cast<float>(f <= 10 ? f : 20 - f) / 10.0f;
        bones.world[2] = TurnY(angle, 0.0f, 90.0f, 0.0f);
        ponytail->Step(kFrame, nullptr);
        // Measured in the base bone's frame, where a chain that turned rigidly with the bone would
        // show no distance at all.
        trail = std::max(trail, Distance(EndOf(ponytail->nodes[3]), rest));
    }
    EXPECT_GT(trail, 1.0f) << "the tip trails the turn";
    for (int f = 0; f < 120; ++f) {
        ponytail->Step(kFrame, nullptr);
        ponytail->WriteBones(&record);
        for (std::uint32_t k = 0; k < 4; ++k) ASSERT_LT(RigidError(matrices[4 + k]), 1e-4f) << f << " " << k;
    }
    EXPECT_LT(Distance(EndOf(ponytail->nodes[3]), rest), 0.5f) << "settled within 2 s";
    const zuno::S_PONYTAIL_SPHERE& sphere = ponytail->spheres[0];
    const S_PONYTAIL_NODE& root = ponytail->nodes[0];
    // Taken at the rest length, not the current one as EndOf does, so a little stretch left in the
    // segment does not count in the sphere check.
    const S_VECTOR4 restEnd = {root.frame.m[3][0] + root.frame.m[0][0] * root.restLength,
                               root.frame.m[3][1] + root.frame.m[0][1] * root.restLength,
                               root.frame.m[3][2] + root.frame.m[0][2] * root.restLength, 1.0f};
    // The segment's end has to stay outside the sphere; half a unit of depth is allowed.
    EXPECT_GT(Distance(restEnd, sphere.centre), sphere.radius - 0.5f);
    model->Release();
}

// Where the chain is after 120 frames of a scripted base-bone path: a fixed record of its behaviour, taken
// once from this build and kept so that any change to the solvers shows.
TEST_F(PonytailObjectTest, GoldenNodesAfterAScriptedPath) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    CPonytailObject* ponytail = Create(model);
    ASSERT_NE(ponytail, nullptr);
    // Frame 0 is the rebuild at t = 0, so 119 moving frames follow. The path combines a steady
    // drift along x, a bob in y, a growing speed along -z and a swinging turn, so several kinds of
    // base motion reach the solvers.
    for (int f = 0; f < 120; ++f) {
        const float t = static_cast<float>(f) / 60.0f;
        bones.world[2] =
            TurnY(0.4f * std::sin(2.0f * t), 20.0f * t, 90.0f + 10.0f * std::sin(3.0f * t), -15.0f * t * t);
        ponytail->Step(kFrame, nullptr);
    }
    // Segment ends in the base bone's frame, hence no trace of the drift of nearly 40 along x.
    // They depend on the sample model and the script as well as the solvers, so an intended change
    // to any of these means recording them again.
    const S_VECTOR4 expected[4] = {{-0.0140f, -7.9327f, -3.9642f, 1},
                                   {-0.0034f, -15.8436f, -2.7738f, 1},
                                   {-0.0113f, -23.7551f, -1.5874f, 1},
                                   {-0.1528f, -31.6741f, -0.4608f, 1}};
    for (std::uint32_t k = 0; k < 4; ++k) {
        const S_VECTOR4 e = EndOf(ponytail->nodes[k]);
        EXPECT_NEAR(e.x, expected[k].x, 0.01f) << k;
        EXPECT_NEAR(e.y, expected[k].y, 0.01f) << k;
        EXPECT_NEAR(e.z, expected[k].z, 0.01f) << k;
    }
    model->Release();
}

}  // namespace
