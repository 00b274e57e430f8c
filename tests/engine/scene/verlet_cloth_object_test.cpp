// The light cloth: one step per frame at most, damping, constraint passes, the angle limit, its distance
// solvers, bad records and a swing of its base bone.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "engine/scene/verlet_cloth_object.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

using content::FloatWord;
using zuno::CVerletClothObject;
using zuno::S_VECTOR4;

// Fixture shared by the tests below. LoadWithVerlet turns cloth records into a model through the
// ordinary write and load path, Create builds a cloth from one of those records and registers it
// with the set, and TearDown releases every registered cloth. A test therefore releases only its
// model, not its cloths.
class VerletClothTest : public CClothTest {
protected:
    // The records go into one extra chunk appended to the sample model, so a record's position in
    // the vector is the index that Create takes.
    zuno::CModelData* LoadWithVerlet(const std::vector<content::SModelClothRecord>& records) {
        content::SModelFile file = content::ModelFileOf(content::SampleModelContent());
        file.chunks.push_back(content::WriteVerletChunk(records));
        return Load(content::WriteModel(file));
    }

    // Returns null when the record is refused. Such a result is not registered, so TearDown can
    // release every entry without a null check.
    CVerletClothObject* Create(zuno::CModelData* model, std::uint32_t index = 0) {
        CVerletClothObject* cloth =
            CVerletClothObject::Create(&set, &(*model->verletCloths)[index], model, &bones, nullptr);
        if (cloth != nullptr) {
            objects.push_back(cloth);
            // Set again after each push_back, because growing the vector can move its storage and
            // leave the set with a dangling pointer.
            set.verlets = objects.data();
            set.verletCount = static_cast<std::uint32_t>(objects.size());
        }
        return cloth;
    }

    // The cloths go first, since the live count is checked right after them and the base TearDown
    // runs last.
    void TearDown() override {
        for (CVerletClothObject* cloth : objects) cloth->Release();
        EXPECT_EQ(set.liveObjectCount, 0u);
        CClothTest::TearDown();
    }

    // Starts from the default grid record and overwrites the given header words. Each pair is a
    // word index and its raw 32-bit value, so floats must pass through FloatWord.
    static content::SModelClothRecord Record(std::initializer_list<std::pair<int, std::uint32_t>> words) {
        content::SModelClothRecord record = content::GridVerletRecord({});
        for (const auto& [w, value] : words) record.header[w] = value;
        return record;
    }

    std::vector<CVerletClothObject*> objects;
};

// At rate 60 and dt 1/30, each frame brings two steps' worth of time but runs one, leaving 1/60;
// three frames leave 3/60. At rate 30 and dt 1/60, the first frame steps on half a step's time,
// taking the remainder to 1/60 - 1/30 = -1/60; the second brings it back to 0 without a step.
TEST_F(VerletClothTest, AtMostOneStepPerFrameWithTheRemainderCarried) {
    const struct {
        float rate;
        float dt;
        std::vector<int> steps;  // per frame
        float remainder;         // after the frames
    } cases[] = {{60.0f, 1.0f / 30.0f, {1, 1, 1}, 3.0f / 60.0f}, {30.0f, 1.0f / 60.0f, {1, 0, 1, 0}, 0.0f}};
    for (const auto& c : cases) {
        zuno::CModelData* model = LoadWithVerlet({Record({{19, FloatWord(c.rate)}})});
        CVerletClothObject* cloth = Create(model);
        ASSERT_NE(cloth, nullptr);
        cloth->Step(c.dt, nullptr);  // the rebuild
        // Whatever the rebuild left over would shift the pattern of steps, so counting starts from
        // zero.
        cloth->timeRemainder = 0.0f;
        for (std::size_t f = 0; f < c.steps.size(); ++f) {
            const float before = cloth->simulationTime;
            cloth->Step(c.dt, nullptr);
            // Simulation time advances by 1/rate per step, so its change times the rate is the
            // number of steps run.
            EXPECT_NEAR((cloth->simulationTime - before) * c.rate, static_cast<float>(c.steps[f]), 1e-3f)
                << c.rate << " frame " << f;
        }
        EXPECT_NEAR(cloth->timeRemainder, c.remainder, 1e-5f) << c.rate;
        model->Release();
    }
}

TEST_F(VerletClothTest, DampingAboveOneActsAsOne) {
    // The two records differ only in word 8, so equal positions mean that 1.5 had the same effect
    // as 1.0.
    zuno::CModelData* model =
        LoadWithVerlet({Record({{8, FloatWord(1.0f)}}), Record({{8, FloatWord(1.5f)}})});
    CVerletClothObject* one = Create(model, 0);
    CVerletClothObject* more = Create(model, 1);
    for (int f = 0; f < 20; ++f) {
        // Moving the bone every frame gives the nodes motion for the damping to act on.
        bones.Place(0, 5.0f * f, 0, 0);
        one->Step(1.0f / 60.0f, nullptr);
        more->Step(1.0f / 60.0f, nullptr);
    }
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(one->current[i].x, more->current[i].x) << i;
        EXPECT_EQ(one->current[i].y, more->current[i].y) << i;
    }
    model->Release();
}

TEST_F(VerletClothTest, NoIterationsMeansPureIntegration) {
    // No settling, no drag, no constraint pass: after the rebuild every free node falls g h^2 in a step.
    zuno::CModelData* model = LoadWithVerlet(
        {Record({{24, 0}, {20, 0}, {6, 0}, {7, 0}, {8, 0}})});
    CVerletClothObject* cloth = Create(model);
    cloth->Step(1.0f / 60.0f, nullptr);
    // A copy is needed, as the next Step changes the positions.
    std::vector<S_VECTOR4> before(cloth->current, cloth->current + 9);
    cloth->Step(1.0f / 60.0f, nullptr);
    for (std::uint32_t i = 0; i < 9; ++i) {
        // Nodes 0 to 2 are held and must not fall. The others start without velocity, so one step
        // moves them 980 / 60^2, about 0.272.
        const float fall = i < 3 ? 0.0f : 980.0f / 3600.0f;
        EXPECT_NEAR(before[i].y - cloth->current[i].y, fall, 1e-4f) << i;
    }
    model->Release();
}

TEST_F(VerletClothTest, FullAzimuthPullRestoresTheRestAzimuthInOnePass) {
    // The current azimuth is atan2(-0.8, 0.6), about -53 degrees, against 37 at rest. A range of 0
    // to 0 at strength 1 removes the whole -90 degree offset.
    const S_VECTOR4 rest = {0.0f, 0.6f, 0.8f, 0.0f};  // azimuth atan2(0.6, 0.8), polar 90 degrees
    const S_VECTOR4 current = {0.0f, -0.8f, 0.6f, 0.0f};
    const S_VECTOR4 d = zuno::LimitJointAngles(current, rest, 0.0f, 0.0f, 1.0f, -3.0f, 3.0f, 0.0f);
    EXPECT_NEAR(d.x, 0.0f, 1e-5f);
    EXPECT_NEAR(d.y, 0.6f, 1e-5f);
    EXPECT_NEAR(d.z, 0.8f, 1e-5f);
    EXPECT_EQ(d.w, 1.0f);
    // The offset of about -1.57 radians lies within -3 to 3, so even full strength leaves it
    // alone.
    const S_VECTOR4 within = zuno::LimitJointAngles(current, rest, -3.0f, 3.0f, 1.0f, -3.0f, 3.0f, 1.0f);
    EXPECT_NEAR(within.y, -0.8f, 1e-5f) << "inside its range nothing moves";
}

// The limit turns a direction through its yaw about x and its pitch from x: whether a joint lies within its
// limits or past them, the result is the direction those angles give, as far as float noise.
TEST_F(VerletClothTest, AngleLimitGivesTheDirectionOfTheLimitedAngles) {
    const auto byAngles = [](const S_VECTOR4& c, const S_VECTOR4& r, const float (&limits)[6]) {
        // One turn is enough, because two atan2 results differ by at most 2 pi.
        const auto wrap = [](float a) {
            constexpr float kPi = 3.14159265f;
            return a > kPi ? a - 2.0f * kPi : a < -kPi ? a + 2.0f * kPi : a;
        };
        const float yawC = std::atan2(c.y, c.z);
        const float yawR = std::atan2(r.y, r.z);
        const float pitchC = std::atan2(std::hypot(c.y, c.z), c.x);
        const float pitchR = std::atan2(std::hypot(r.y, r.z), r.x);
        const float yawTo = std::clamp(wrap(yawC - yawR), limits[0], limits[1]) + yawR;
        // The strength scales only the part past the limit. With a maximum of 0.5 and strength
        // 0.5, an offset of 0.9 exceeds it by 0.4, loses 0.2 and ends at 0.7.
        const float yaw = yawC - wrap(yawC - yawTo) * limits[2];
        const float pitchTo = std::clamp(wrap(pitchC - pitchR), limits[3], limits[4]) + pitchR;
        const float pitch = pitchC - wrap(pitchC - pitchTo) * limits[5];
        return S_VECTOR4{std::cos(pitch), std::sin(pitch) * std::sin(yaw), std::sin(pitch) * std::cos(yaw), 1.0f};
    };
    // Each row holds minimum, maximum and strength for yaw, then the same for pitch. The first
    // row's 3.2 is beyond pi, which a wrapped difference cannot exceed.
    const float kLimits[][6] = {
        {-3.2f, 3.2f, 1.0f, -3.2f, 3.2f, 1.0f},  // never past a limit
        {-0.3f, 0.5f, 1.0f, -0.2f, 0.4f, 1.0f},
        {-0.3f, 0.5f, 0.5f, -0.2f, 0.4f, 0.25f},
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    };
    // The two directions along x have no yaw of their own; atan2(0, 0) gives 0 for them. They are
    // tried as current directions only, since the rest loop starts at index 2.
    std::vector<S_VECTOR4> directions = {{1.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 40; ++i) {
        const float a = 0.37f * static_cast<float>(i);
        const float b = 0.23f * static_cast<float>(i) + 0.1f;
        directions.push_back({std::cos(b), std::sin(b) * std::sin(a), std::sin(b) * std::cos(a), 0.0f});
    }
    for (const auto& limits : kLimits) {
        for (const S_VECTOR4& c : directions) {
            for (std::size_t j = 2; j < directions.size(); j += 7) {
                const S_VECTOR4& r = directions[j];
                const S_VECTOR4 d = zuno::LimitJointAngles(c, r, limits[0], limits[1], limits[2], limits[3],
                                                           limits[4], limits[5]);
                const S_VECTOR4 want = byAngles(c, r, limits);
                EXPECT_NEAR(d.x, want.x, 2e-5f) << c.x << " " << c.y << " " << c.z << " limits " << limits[1];
                EXPECT_NEAR(d.y, want.y, 2e-5f) << c.x << " " << c.y << " " << c.z << " limits " << limits[1];
                EXPECT_NEAR(d.z, want.z, 2e-5f) << c.x << " " << c.y << " " << c.z << " limits " << limits[1];
                EXPECT_EQ(d.w, 1.0f);
            }
        }
    }
}

TEST_F(VerletClothTest, DistanceSolversMoveOneOrBothPoints) {
    // Rest length is 2 and strength 1. Stretched to 4, the excess of 2 is split as 1 and 1 by the
    // pair solver, while the one-sided solver moves only the first point by 2. Coincident points
    // give no direction, so both solvers put the first point 2 along +x and leave the second.
    const struct {
        const char* what;
        bool pair;
        S_VECTOR4 a;
        S_VECTOR4 b;
        float ax;
        float bx;
    } cases[] = {{"pair, stretched", true, {0, 0, 0, 1}, {4, 0, 0, 1}, 1.0f, 3.0f},
                 {"one-sided, stretched", false, {0, 0, 0, 1}, {4, 0, 0, 1}, 2.0f, 4.0f},
                 {"pair, coincident", true, {1, 0, 0, 1}, {1, 0, 0, 1}, 3.0f, 1.0f},
                 {"one-sided, coincident", false, {1, 0, 0, 1}, {1, 0, 0, 1}, 3.0f, 1.0f}};
    for (const auto& c : cases) {
        S_VECTOR4 a = c.a;
        S_VECTOR4 b = c.b;
        if (c.pair) {
            zuno::SolveDistancePair(&a, &b, 2.0f, 1.0f);
        } else {
            zuno::SolveDistanceOneSided(&a, &b, 2.0f, 1.0f);
        }
        EXPECT_FLOAT_EQ(a.x, c.ax) << c.what;
        EXPECT_FLOAT_EQ(b.x, c.bx) << c.what;
    }
    S_VECTOR4 a = {0, -2, 0, 1};
    const S_VECTOR4 b = {0, 0, 0, 5};
    const S_VECTOR4 toward = {1, 0, 0, 0};
    // The first point keeps its distance of 2 from the second but is turned to the given
    // direction, landing at (2, 0, 0). Its w is taken from the second point.
    zuno::BendTowardDirection(&a, &b, 1.0f, &toward);
    EXPECT_NEAR(a.x, 2.0f, 1e-5f);
    EXPECT_NEAR(a.y, 0.0f, 1e-5f);
    EXPECT_EQ(a.w, 5.0f);
}

TEST_F(VerletClothTest, BadRecordsAreRefused) {
    content::SModelClothRecord pinned = content::GridVerletRecord({});
    pinned.header[2] = 12;
    // The array grows along with its count, so the refusal is not caused by missing data. The grid
    // has only nine nodes.
    pinned.arrays[2].resize(12 * 48);
    content::SModelClothRecord palette = content::GridVerletRecord({});
    palette.header[4] = 9;
    for (const content::SModelClothRecord& record : {pinned, palette}) {
        zuno::CModelData* model = LoadWithVerlet({record});
        // Both records must still load; it is Create that turns them down, and TearDown then
        // confirms that no live object was left behind.
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(CVerletClothObject::Create(&set, &(*model->verletCloths)[0], model, &bones, nullptr), nullptr);
        model->Release();
    }
}

TEST_F(VerletClothTest, SwungClothHangsBackWithoutAllocating) {
    zuno::CModelData* model = LoadWithVerlet({content::GridVerletRecord({})});
    CVerletClothObject* cloth = Create(model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(set.liveObjectCount, 1u);
    // Both baselines are taken after Create, so only allocations made while stepping can change
    // them.
    const std::uint8_t* cursor = arena.cursor;
    const std::uint64_t made = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int f = 0; f < 120; ++f) {
        bones.Place(0, 40.0f * std::sin(f * 0.1f), 0, 10.0f * std::sin(f * 0.05f));
        cloth->Step(1.0f / 60.0f, nullptr);
        ASSERT_EQ(arena.cursor, cursor);
        for (std::uint32_t i = 0; i < 9; ++i) {
            ASSERT_TRUE(std::isfinite(cloth->current[i].x) && std::isfinite(cloth->current[i].y) &&
                        std::isfinite(cloth->current[i].z))
                << f << " " << i;
        }
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade(), made);
    // The bone stays where frame 119 put it, near x -24.7 and z -3.3, while the cloth settles. The
    // bottom row is nevertheless expected near x 0, 10 and 20 and z 0, so these positions do not
    // include the bone's placement.
    for (int f = 0; f < 120; ++f) cloth->Step(1.0f / 60.0f, nullptr);
    for (std::uint32_t i = 6; i < 9; ++i) {
        EXPECT_NEAR(cloth->current[i].x, 10.0f * (i - 6), 2.0f) << i;
        EXPECT_LT(cloth->current[i].y, -15.0f) << i;
        EXPECT_NEAR(cloth->current[i].z, 0.0f, 2.0f) << i;
    }
    // The set reaches the cloth through the list that Create filled in.
    set.SwapOutputBuffers();
    EXPECT_EQ(cloth->outputSwapped, 1u);
    // Velocity is the gap between current and previous, so this gives node 7 a false one, which
    // clearing must remove by making the two equal.
    cloth->previous[7].y += 3.0f;
    set.ClearVelocities();
    EXPECT_EQ(cloth->previous[7].y, cloth->current[7].y);
    model->Release();
}

}  // namespace
