/*
 * Checks the battle camera that shows a unit, its target, or a pair of fighting units. Setup
 * derives presets from the unit; SetShot and the target calls load one into the working values,
 * and StepShot or Update then eases those toward their goals. The tests write public fields such
 * as blendTime, flags and targetWeight directly to bring about one state at a time. Those run
 * under a battle manager share global state with the camera (battle, mission, pad), so the fixture
 * creates it before the first shot and tears it down after each test.
 */
#include "game/camera/motion_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/follow_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

constexpr float kPi = 3.1415927f;
// Marks a camera value as not given. A shot value equal to it is filled from the preset, as is
// NAN.
constexpr float kUnset = 100000.0f;

// Fields other than eye and target keep what Reset gives them; a test that needs a field of view
// sets it on the result.
CCameraPositionSlot Pose(zuno::S_VECTOR4 eye, zuno::S_VECTOR4 target) {
    CCameraPositionSlot pose;
    pose.Reset();
    pose.eye = eye;
    pose.target = target;
    return pose;
}

// Two units 500 apart on the x axis, so the middle of the pair is at x = 250, with no battle
// manager. Tests change heights and positions before the camera call that reads them.
class MotionCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit->position = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->identity.height = 300.0f;
        unit->cameraDistance = 500;
        partner->position = {500.0f, 0.0f, 0.0f, 1.0f};
        partner->identity.height = 200.0f;
    }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> partner = std::make_unique<CUnit>();
};

// The field of view depends on the number of views: 26 degrees for one and 20 for two, in radians
// here.
TEST_F(MotionCameraTest, SetupMakesThePresetsFromTheUnitsCharacter) {
    const float deg = 0.017453292f;
    const struct {
        bool twoPlayers;
        float fov;
    } cases[] = {{false, 0.4537856f}, {true, 0.34906584f}};
    // The allocator works inside this buffer, so the vector is declared first and outlives it.
    std::vector<std::uint8_t> heapBytes(1 << 20);
    zuno::CMemoryAllocator heap;
    heap.Setup(heapBytes.data(), static_cast<std::int64_t>(heapBytes.size()), 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twoPlayers);
        if (c.twoPlayers) {
            ASSERT_EQ(CProgressRecord::Create(&heap), 1);
            GetProgressRecord()->battle.progressFlags |= kProgressFlagTwoViews;
        }
        CMotionCamera camera;
        camera.Setup(1.5f, unit.get());
        // Setup has read the two-views flag by now. The record is global, so it goes before the
        // checks and does not reach the next camera.
        if (c.twoPlayers) GetProgressRecord()->Destroy();
        EXPECT_EQ(camera.unit, unit.get());
        EXPECT_FLOAT_EQ(camera.requestedAspect, 1.5f);
        // Within a row, index 1 is the distance, 2 the pitch and 8 the field of view. The 500 is
        // the unit's cameraDistance, set in SetUp.
        const float want[5][kMotionCameraValueCount] = {
            {0.0f, 500.0f, 13.0f * deg, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.fov},
            {0.0f, 575.0f, 8.0f * deg, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.fov},
            {0.0f, 500.0f, 13.0f * deg, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.fov},
            {0.0f, 500.0f, 10.0f * deg, 0.0f, 37.5f, 0.0f, 0.0f, 0.0f, c.fov},
            {0.0f, 1200.0f, 10.0f * deg, 0.0f, 37.5f, 0.0f, 0.0f, 0.0f, c.fov},
        };
        for (int row = 0; row < 5; ++row) {
            for (int i = 0; i < kMotionCameraValueCount; ++i) {
                EXPECT_NEAR(camera.presets[row][i], want[row][i], 1e-4f) << row << ", " << i;
            }
        }
        EXPECT_TRUE(std::all_of(std::begin(camera.presets[5]), std::end(camera.presets[5]), [](float v) {
            return v == kUnset;
        })) << "row 5 stays unset";
    }
}

// The comparison is exact, so the literals must give the same floats as the camera's table. Rows 0
// and 1 differ in one number, the fifth: 30 against 20 degrees.
TEST_F(MotionCameraTest, TheParameterRowsAreTheShotsFollowParameters) {
    const float rows[6][kMotionCameraParamCount] = {
        {32, 24, 96, -0.2617994f, 0.5235988f, 12, 0.25f, 16, 5, 0.25f, 16, 0.25f},
        {32, 24, 96, -0.2617994f, 0.34906584f, 12, 0.25f, 16, 5, 0.25f, 16, 0.25f},
        {32, 24, 96, -0.2617994f, 0.5235988f, 12, 0.25f, 28, 10, 0.5f, 28, 0.5f},
        {8, 8, 8, -0.7853982f, 0.7853982f, 4, 0.125f, 5, 2.5f, 0.125f, 2, 0.125f},
        {8, 8, 8, -0.7853982f, 0.7853982f, 4, 0.125f, 5, 2.5f, 0.125f, 2, 0.125f},
        {32, 24, 32, -0.0872665f, 0.7853982f, 10, 0.25f, 8, 5, 0.25f, 4, 0.25f},
    };
    CMotionCamera camera;
    // Before Setup the parameters in force are already those of row 5, so a camera without a shot
    // has usable rates.
    EXPECT_TRUE(std::equal(std::begin(camera.params), std::end(camera.params), std::begin(rows[5])));
    camera.Setup(16.0f / 9.0f, unit.get());
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(std::equal(std::begin(camera.paramRows[row]), std::end(camera.paramRows[row]),
                               std::begin(rows[row])));
        // A shot of the row puts its parameters in force.
        camera.SetShot(nullptr, Pose({0.0f, 0.0f, -100.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}), row);
        EXPECT_EQ(camera.shotIndex, row);
        EXPECT_TRUE(std::equal(std::begin(camera.params), std::end(camera.params), std::begin(rows[row])));
    }
}

// Yaw is the atan2 of the x and z from eye to target, so looking along +z is 0 and an eye at x =
// 100 looks along -x at -pi/2. Pitch is positive with the eye above the target. From (100, 100, 0)
// the distance is 100 times the root of 2, or 141.42.
TEST_F(MotionCameraTest, SetShotMeasuresTheViewOfThePose) {
    const struct {
        zuno::S_VECTOR4 eye;
        float yaw;
        float pitch;
        float distance;
    } cases[] = {
        {{0.0f, 0.0f, -100.0f, 1.0f}, 0.0f, 0.0f, 100.0f},
        {{100.0f, 100.0f, 0.0f, 1.0f}, -kPi / 2.0f, kPi / 4.0f, 141.42136f},
        {{0.0f, 500.0f, 0.0f, 1.0f}, kPi, kPi / 2.0f, 500.0f},    // straight above: yaw falls back to pi
        {{0.0f, -500.0f, 0.0f, 1.0f}, kPi, -kPi / 2.0f, 500.0f},  // and below
    };
    for (const auto& c : cases) {
        CMotionCamera camera;
        camera.Setup(16.0f / 9.0f, unit.get());
        CCameraPositionSlot pose = Pose(c.eye, {0.0f, 0.0f, 0.0f, 1.0f});
        pose.fov = 0.7f;
        float values[kMotionCameraValueCount];
        // The values left unset are measured from the pose or taken from the preset. The 90 at
        // index 4 overrides the preset's 0, and NAN at index 7 must not find its way into the
        // camera.
        std::fill(std::begin(values), std::end(values), kUnset);
        values[4] = 90.0f;
        values[7] = NAN;  // not given
        camera.SetShot(values, pose, 1);
        EXPECT_NEAR(camera.current[0], c.yaw, 1e-5f);
        EXPECT_NEAR(camera.current[2], c.pitch, 1e-5f);
        EXPECT_NEAR(camera.current[1], c.distance, 1e-3f);
        EXPECT_FLOAT_EQ(camera.current[4], 90.0f);
        EXPECT_FLOAT_EQ(camera.current[7], 0.0f) << "the preset's";
        // Despite its name, start holds the goals that current eases toward. A given value thus
        // shows at once in current and then drifts back to the preset.
        EXPECT_FLOAT_EQ(camera.start[4], 0.0f) << "goals are the preset";
        EXPECT_FLOAT_EQ(camera.camera.fieldOfView, 0.7f);
        EXPECT_EQ(camera.flags, CMotionCamera::kShotLoaded);
        EXPECT_FLOAT_EQ(camera.blendTime, 0.1f);
    }
}

// A lock keeps ClearTarget from dropping the target, and IsPlaying turns false once elapsed
// reaches the given 2 seconds. SetTarget afterwards takes the lock away, so the same ClearTarget
// then works.
TEST_F(MotionCameraTest, ALockedTargetOutlastsClearTarget) {
    CMotionCamera camera;
    camera.Setup(16.0f / 9.0f, unit.get());
    const CCameraPositionSlot pose = Pose({0.0f, 0.0f, -100.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    camera.SetLockedTarget(partner.get(), nullptr, pose, 0, 2.0f, 1);
    EXPECT_TRUE(camera.IsPlaying());
    EXPECT_EQ(camera.flags & (CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption),
              CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption);
    EXPECT_FLOAT_EQ(camera.targetPosition.x, 500.0f);
    camera.ClearTarget();
    EXPECT_EQ(camera.target, partner.get());
    // The clock is set by hand, since no Update runs here to advance it.
    camera.elapsed = 2.0f;
    EXPECT_FALSE(camera.IsPlaying());

    camera.SetTarget(partner.get(), nullptr, pose, 0, 3);
    EXPECT_EQ(camera.targetValue, 3);
    camera.ClearTarget();
    EXPECT_EQ(camera.target, nullptr);
    EXPECT_EQ(camera.targetValue, -1);
    EXPECT_EQ(camera.flags & CMotionCamera::kLockedTarget, 0);
}

// The margin steps from 800 to 1000 above a partner height of 350, which itself still gives 800.
// The straight variant also raises the eye to 128.
TEST_F(MotionCameraTest, ABattleMotionFramesBothUnitsWithTheMarginOfThePartnersHeight) {
    const struct {
        float partnerHeight;
        std::int32_t straight;
        float margin;
    } cases[] = {{351.0f, 0, 1000.0f}, {350.0f, 0, 800.0f}, {200.0f, 1, 800.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.partnerHeight);
        partner->identity.height = c.partnerHeight;
        CMotionCamera camera;
        camera.Setup(16.0f / 9.0f, unit.get());
        ASSERT_EQ(camera.StartBattleMotion(3.0f, partner.get(), Pose({0.0f, 0.0f, -1000.0f, 1.0f}, {}),
                                           c.straight, 0),
                  1);
        EXPECT_FLOAT_EQ(camera.margin, c.margin);
        EXPECT_EQ(camera.shotIndex, CMotionCamera::kBattleMotionShot);
        EXPECT_EQ(camera.partner, partner.get());
        EXPECT_TRUE(camera.IsPlaying());
        // The motion places the camera as it starts, so the first picture does not wait for an
        // Update.
        EXPECT_FLOAT_EQ(camera.camera.eye.x, camera.eyePoint.x);
        EXPECT_FLOAT_EQ(camera.camera.target.x, camera.lookPoint.x);
        // The eye stands further from the pair's middle than the margin.
        const float dx = camera.eyePoint.x - 250.0f;
        const float dz = camera.eyePoint.z;
        // The margin is added to the distance needed to frame the pair, so the total must be
        // greater than the margin alone.
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), c.margin);
        EXPECT_FLOAT_EQ(camera.eyePoint.y, c.straight != 0 ? 128.0f : 0.0f);
    }
}

// Allowed bearings form four bands of 44 degrees that begin at 15, 105, 195 and 285. The ranges
// between them, which include looking straight along or square across the pair, must not come up.
TEST_F(MotionCameraTest, ACloseBattleMotionLooksFromARandomSideOfThePair) {
    // The generator's state is global, so it is put back after the loop for the tests that follow.
    const std::uint32_t saved = RandomState;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        RandomState = seed * 7919u;
        CMotionCamera camera;
        camera.Setup(16.0f / 9.0f, unit.get());
        ASSERT_EQ(camera.StartBattleMotion(3.0f, partner.get(), Pose({0.0f, 0.0f, -1000.0f, 1.0f}, {}), 0, 0),
                  1);
        // The eye's bearing from the pair's middle, against the bearing from the partner to the unit.
        const float eyeYaw = std::atan2(camera.eyePoint.x - 250.0f, camera.eyePoint.z);
        const float pairYaw = std::atan2(-500.0f, 0.0f);
        float degrees = (eyeYaw - pairYaw) * 57.29578f;
        while (degrees < 0.0f) degrees += 360.0f;
        // Taking off 15 and folding by 90 maps all four bands onto 0 to 44. A bearing of 120 gives
        // 15 and passes, 80 gives 65 and fails. The added 360 keeps fmod's argument positive for
        // bearings below 15.
        const float past = std::fmod(degrees - 15.0f + 360.0f, 90.0f);
        EXPECT_LT(past, 44.01f) << "seed " << seed << ": " << degrees << " degrees";
    }
    RandomState = saved;
}

// A refused start has to leave the camera as Setup made it, with no partner and on shot 0. The
// same place gives no direction to look across, and 400 up over 100 sideways is too steep to
// frame.
TEST_F(MotionCameraTest, ABattleMotionIsRefusedWithoutAFrameForThePair) {
    const struct {
        const char* name;
        bool hasPartner;
        bool hasUnit;
        zuno::S_VECTOR4 partnerAt;
        std::int32_t partnerDirection;
    } cases[] = {
        {"no partner", false, true, {500.0f, 0.0f, 0.0f, 1.0f}, 0},
        {"no unit", true, false, {500.0f, 0.0f, 0.0f, 1.0f}, 0},
        {"too steep", true, true, {100.0f, 400.0f, 0.0f, 1.0f}, 0},
        {"same place", true, true, {0.0f, 0.0f, 0.0f, 1.0f}, 0},
        {"no knock-back", true, true, {500.0f, 0.0f, 0.0f, 1.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        partner->position = c.partnerAt;
        CMotionCamera camera;
        camera.Setup(16.0f / 9.0f, c.hasUnit ? unit.get() : nullptr);
        EXPECT_EQ(camera.StartBattleMotion(3.0f, c.hasPartner ? partner.get() : nullptr,
                                           Pose({0.0f, 0.0f, -1000.0f, 1.0f}, {}), 0, c.partnerDirection),
                  0);
        EXPECT_EQ(camera.shotIndex, 0);
        EXPECT_EQ(camera.partner, nullptr);
    }
}

// The third point counts for its side: it picks the half of the picture the eye goes to, not the
// distance. Even a margin of 0 keeps the eye off the pair's line, and 800 moves it that much
// further along the same direction.
TEST_F(MotionCameraTest, TheTwoUnitEyeLiesOnTheHintsSideMarginFurtherOut) {
    CMotionCamera camera;
    camera.Setup(16.0f / 9.0f, unit.get());
    const zuno::S_VECTOR4 a{-500.0f, 0.0f, 0.0f, 1.0f};
    const zuno::S_VECTOR4 b{500.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_VECTOR4 close;
    zuno::S_VECTOR4 far;
    ASSERT_EQ(camera.PlaceForTwoUnits(&close, a, b, {0.0f, 0.0f, -5000.0f, 1.0f}, 0.0f), 1);
    ASSERT_EQ(camera.PlaceForTwoUnits(&far, a, b, {0.0f, 0.0f, -5000.0f, 1.0f}, 800.0f), 1);
    EXPECT_NEAR(close.x, 0.0f, 1e-3f);
    EXPECT_LT(close.z, 0.0f);
    EXPECT_NEAR(far.z, close.z - 800.0f, 1e-2f);
    EXPECT_FLOAT_EQ(close.w, 1.0f);
    zuno::S_VECTOR4 none;
    // With the hint on the pair's middle no side can be told, so the call must report failure.
    EXPECT_EQ(camera.PlaceForTwoUnits(&none, a, b, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f), 0)
        << "the hint on the middle";
}

// A stage whose every line test is blocked or clear.
class CBlockingStage : public CFollowCameraStage {
public:
    // Answers true so that the camera has a stage for its line tests, whose result is then up to
    // blocked.
    bool HasStage() const override { return true; }
    bool TestSegment(const zuno::S_VECTOR4&, const zuno::S_VECTOR4&, float,
                     zuno::S_VECTOR4* hit) const override {
        *hit = {};
        return blocked;
    }
    // Public and changeable in mid-test, so a view can become blocked while a motion is running.
    bool blocked = false;
};

// A unit shot of `unit` on `partner` as the target, in a battle with a manager.
class MotionCameraPlaybackTest : public MotionCameraTest {
protected:
    // The order matters: the manager exists and both units are active before the camera takes its
    // target, because an inactive unit does not count as a valid one. The partner stands 1000
    // straight ahead, which makes the starting yaw 0.
    void SetUp() override {
        MotionCameraTest::SetUp();
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = 1;
        ASSERT_NE(CreateBattleManager(&heap, params), nullptr);
        for (CUnit* u : {unit.get(), partner.get()}) u->status.statusFlags.words[0] |= CUnitStatus::kActive;
        partner->position = {0.0f, 0.0f, 1000.0f, 1.0f};
        camera.Setup(16.0f / 9.0f, unit.get());
        camera.SetTarget(partner.get(), nullptr,
                         Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}), 0, -1);
    }
    // Mission, manager and pad are global and would reach the next test. They are freed here,
    // while the fixture's allocators still exist. The mission call also runs after tests that made
    // no mission.
    void TearDown() override {
        DestroyBattleMission();
        FreeBattleManager();
        GetPadState(0).Clear();
    }
    // The yaw the camera looks along.
    float ViewYaw() const {
        const zuno::S_CAMERA& c = camera.camera;
        return std::atan2(c.target.x - c.eye.x, c.target.z - c.eye.z);
    }

    CFailingAllocator heap{64 << 20};
    CFailingAllocator work{1 << 20};
    CMotionCamera camera;
};

// For shot 0 the weight rises in a straight line from 0.25 at 968.75 to 1 at 3087.5. At 3000 that
// is 1 - 0.75 * 87.5 / 2118.75 = 0.969, and the row's rate of 16 times it gives 15.504.
TEST_F(MotionCameraPlaybackTest, TheTargetWeighsLessTheCloserItStands) {
    const struct {
        std::int32_t shot;
        float distance;
        float blendTime;
        float weight;
        float rate;
    } cases[] = {
        {0, 500.0f, 0.0f, 0.25f, 4.0f},          {0, 968.75f, 0.0f, 0.25f, 4.0f},
        {0, 3000.0f, 0.0f, 0.969027f, 15.5044f}, {0, 3087.5f, 0.0f, 1.0f, 16.0f},
        {0, 5000.0f, 0.0f, 1.0f, 16.0f},         {1, 1062.5f, 0.0f, 0.25f, 4.0f},
        {1, 3125.0f, 0.0f, 1.0f, 16.0f},         {2, 3087.5f, 0.0f, 1.0f, 28.0f},
        {0, 500.0f, 0.5f, 1.0f, 24.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shot " << c.shot << " at " << c.distance);
        partner->position = {0.0f, 0.0f, c.distance, 1.0f};
        camera.SetTarget(partner.get(), nullptr,
                         Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}), c.shot, -1);
        // Set by hand because a blend forces the weight to 1: the last row, at 500, expects 1 and
        // 16 * 1.5 = 24 where the first row, at the same distance, has 0.25 and 4.
        camera.blendTime = c.blendTime;
        camera.StepShot(1.0f / 60.0f);
        EXPECT_NEAR(camera.targetWeight, c.weight, 1e-5f);
        EXPECT_NEAR(camera.params[10], c.rate, 1e-3f)
            << "the value rate follows the weight (1.5 while blending)";
    }
}

TEST_F(MotionCameraPlaybackTest, TheYawFollowsOnlyATargetDriftingOffTheMiddle) {
    // A saved view-projection that puts the target's middle at the clip point (x, y).
    const struct {
        float offCentre;
        float x;
        float y;
        float rate;
        bool timeRuns;
    } cases[] = {
        {0.0f, 0.55f, 0.0f, 0.0f, false},   {0.0f, 0.57f, 0.0f, 0.06f, true},
        {0.0f, -0.66f, -0.5f, 0.48f, true}, {0.0f, 0.76f, 0.5f, 2.4f, true},
        {1.0f, 0.41f, 0.0f, 0.0f, false},   {1.0f, 0.43f, 0.0f, 0.06f, true},
        {2.6f, 0.21f, 0.0f, 0.06f, true},   {10.0f, 0.19f, 0.0f, 0.0f, false},
        {0.0f, 0.0f, 1.5f, 6.0f, true},     {0.0f, 10.0f, -1.0f, 12.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offCentre << " s at " << c.x << ", " << c.y);
        // A shot that is marked as just loaded skips the turn for one step, which would hide the
        // rate under test.
        camera.flags &= ~CMotionCamera::kShotLoaded;
        camera.blendTime = 0.0f;
        camera.offCentreTime = c.offCentre;
        // Without height the target's middle is its position, and the identity matrix below then
        // makes that position the clip point.
        partner->identity.height = 0.0f;
        partner->position = {c.x, c.y, 0.0f, 1.0f};
        camera.savedViewProjection = {};
        for (int i = 0; i < 4; ++i) camera.savedViewProjection.m[i][i] = 1.0f;
        camera.StepShot(0.25f);
        EXPECT_NEAR(camera.params[5], c.rate, 1e-4f);
        // The time grows by the step while the yaw is turning, and a single step inside the limit
        // sets it back to 0.
        EXPECT_FLOAT_EQ(camera.offCentreTime, c.timeRuns ? c.offCentre + 0.25f : 0.0f);
    }
    // A shot just loaded does not turn on its first step.
    camera.SetTarget(partner.get(), nullptr, Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}),
                     0, -1);
    // Starts from a full second, so the 0 expected below shows a reset and not just an untouched
    // field.
    camera.offCentreTime = 1.0f;
    camera.StepShot(0.25f);
    EXPECT_EQ(camera.params[5], 0.0f);
    EXPECT_EQ(camera.offCentreTime, 0.0f);
    EXPECT_EQ(camera.flags & CMotionCamera::kShotLoaded, 0);
}

// The partner moves after the target was taken, so the framed point starts at (0, 1000) in x and z
// and is dragged along. It stops 128 short on both axes: 2000 - 128 = 1872 in x, and 0 + 128 in z.
TEST_F(MotionCameraPlaybackTest, AUnitShotTurnsToKeepAnUnrelatedTargetInThePicture) {
    partner->position = {2000.0f, 0.0f, 0.0f, 1.0f};
    for (int frame = 0; frame < 600; ++frame) camera.Update(1.0f / 60.0f);
    // The point kept in the picture trails the target inside a box of 128.
    EXPECT_NEAR(camera.targetPosition.x, 1872.0f, 1e-2f);
    EXPECT_NEAR(camera.targetPosition.z, 128.0f, 1e-2f);
    const float towardTarget = std::atan2(camera.targetPosition.x - camera.camera.target.x,
                                          camera.targetPosition.z - camera.camera.target.z);
    // The goal is compared closely, the real view more loosely, because the view only eases toward
    // it.
    EXPECT_NEAR(camera.start[0], towardTarget, 1e-4f);
    EXPECT_NEAR(ViewYaw(), towardTarget, 0.02f) << "looking from behind the unit toward the target";
    EXPECT_NEAR(camera.current[1], 500.0f, 1.0f) << "the preset's distance";
    EXPECT_EQ(camera.blendTime, 0.0f) << "the blend ends once the yaw is on its goal";
    EXPECT_EQ(camera.flags & CMotionCamera::kBlending, 0);
    // The target is on the +x side, so an eye behind the unit must have a smaller x than the unit.
    EXPECT_LT(camera.camera.eye.x, unit->position.x);

    // A linked pair is not framed: the yaw stays.
    CMotionCamera linked;
    linked.Setup(16.0f / 9.0f, unit.get());
    linked.SetTarget(partner.get(), nullptr, Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}),
                     0, -1);
    // The link is made after the shot was loaded, so it is the steps that must notice it. The
    // partner still stands far to the side, yet the yaw stays at the pose's 0.
    unit->linkedUnit = partner.get();
    for (int frame = 0; frame < 600; ++frame) linked.Update(1.0f / 60.0f);
    EXPECT_NEAR(linked.current[0], 0.0f, 1e-4f);
}

// Gap and camera distance add up to 800. With a gap of 200 the goal would be 600, beyond the
// preset's 500.
TEST_F(MotionCameraPlaybackTest, ACloseTargetPushesTheShotBackTo800) {
    partner->position = {0.0f, 0.0f, 100.0f, 1.0f};
    for (int frame = 0; frame < 600; ++frame) camera.Update(1.0f / 60.0f);
    // The look point rises toward the target's and unit's heights; the gap to the target decides the
    // distance.
    const float gap = std::hypot(camera.targetPosition.x - camera.camera.target.x,
                                 camera.targetPosition.z - camera.camera.target.z);
    EXPECT_NEAR(camera.start[1], 800.0f - gap, 1e-3f);
    EXPECT_NEAR(camera.current[1], 800.0f - gap, 2.0f);
}

// The sign follows the unit: below its target gives a negative offset, above it a positive one. A
// difference of 50 is too small to tilt the view.
TEST_F(MotionCameraPlaybackTest, AUnitFarBelowOrAboveItsTargetTiltsTheViewUpTo15Degrees) {
    const struct {
        float unitY;
        float offset;
    } cases[] = {{-1000.0f, -0.2617994f}, {1000.0f, 0.2617994f}, {50.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitY);
        unit->position = {0.0f, c.unitY, 0.0f, 1.0f};
        unit->identity.height = 100.0f;
        partner->identity.height = 100.0f;
        // Starts away from 0, so the last row proves that the offset returns to 0 instead of
        // merely staying there.
        camera.heightPitchOffset = 0.1f;
        for (int frame = 0; frame < 120; ++frame) camera.StepShot(1.0f / 60.0f);
        EXPECT_NEAR(camera.heightPitchOffset, c.offset, 1e-4f);
    }
}

// The step passed to Update is already slowed by the time scale. With the option set it is divided
// back: 0.1 / 0.2 = 0.5. A scale of 0 must not be divided by, so the step is then used as it is,
// and without a lock the clock stands still.
TEST_F(MotionCameraPlaybackTest, TheLockedShotsClockRunsOnRealTimeThroughSlowMotion) {
    const struct {
        std::uint8_t flags;
        float timeScale;
        float elapsed;
    } cases[] = {
        {0, 0.2f, 0.0f},
        {CMotionCamera::kLockedTarget, 0.2f, 0.1f},
        {CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption, 0.2f, 0.5f},
        {CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption, 1.0f, 0.1f},
        {CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption, 0.0f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.flags} << ", " << c.timeScale);
        GetBattleManager()->timeScale = c.timeScale;
        // Replaces all flags, so nothing from the previous row or from SetUp's shot has a say.
        camera.flags = c.flags;
        camera.elapsed = 0.0f;
        camera.Update(0.1f);
        EXPECT_FLOAT_EQ(camera.elapsed, c.elapsed);
    }
}

// A target can be lost in three ways: it goes inactive, its model is marked for removal, or it has
// a link index without the state bit of a made link. Update must notice each of them and drop the
// pointer.
TEST_F(MotionCameraPlaybackTest, ALostTargetEndsTheShotAndClearsTheMissionsFocus) {
    ASSERT_NE(CreateBattleMission(&heap, &work), nullptr);
    CBattleManager* battle = GetBattleManager();
    // The player index picks which focus entry is cleared, here entry 0 of both the battle and the
    // mission.
    unit->identity.playerIndex = 0;
    const struct {
        const char* name;
        void (*lose)(CUnit&);
    } cases[] = {
        {"inactive", [](CUnit& u) { u.status.statusFlags.words[0] &= ~CUnitStatus::kActive; }},
        {"leaving", [](CUnit& u) { u.model.CurrentHalf().flags |= CUnitModel::kFrameRemove; }},
        {"link not made", [](CUnit& u) { u.linkIndex = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the unit that points to it, so it is destroyed after that unit.
        CModelInstance lostModel;
        std::unique_ptr<CUnit> lost = std::make_unique<CUnit>();
        lost->model.instance = &lostModel;
        lost->status.statusFlags.words[0] |= CUnitStatus::kActive;
        camera.SetTarget(lost.get(), nullptr, Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}),
                         0, -1);
        EXPECT_TRUE(camera.HasValidTarget());
        // Set by hand after the target is accepted, so that the null expected below can come from
        // the loss alone.
        battle->focusUnit[0] = lost.get();
        c.lose(*lost);
        const zuno::S_VECTOR4 eye = camera.camera.eye;
        camera.Update(0.1f);
        EXPECT_EQ(camera.target, nullptr);
        EXPECT_EQ(battle->focusUnit[0], nullptr);
        EXPECT_EQ(GetBattleMission()->focus[0].officer, CBattleMission::kNoOfficer);
        EXPECT_FLOAT_EQ(camera.camera.eye.z, eye.z) << "no step without a target";
    }
    // A made link keeps the target.
    partner->linkIndex = 3;
    // The same link index as in the lost case, now with its state bit, is valid: the index alone
    // does not decide.
    partner->stateFlags.words[1] |= CUnit::kState1Linked;
    camera.SetTarget(partner.get(), nullptr, Pose({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}),
                     0, -1);
    EXPECT_TRUE(camera.HasValidTarget());
}

// At weights 1 and 0.5 the limits are 30 degrees of yaw and 5 of pitch; at 0.25, with the target
// close, they are half as large again, 45 and 7.5. A deflection of 0.3 is inside the stick's dead
// zone and neither turns the view nor sets the flag.
TEST_F(MotionCameraPlaybackTest, TheLookAroundIsLimitedByTheTargetsWeight) {
    const float deg = 0.017453292f;
    const struct {
        float stickX;
        float stickY;
        float weight;
        float yaw;
        float pitch;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 30.0f * deg, 5.0f * deg},
        {-1.0f, -1.0f, 1.0f, -30.0f * deg, -5.0f * deg},
        {1.0f, 1.0f, 0.25f, 45.0f * deg, 7.5f * deg},
        {1.0f, -1.0f, 0.5f, 30.0f * deg, -5.0f * deg},
        {0.3f, -0.3f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stickX << ", " << c.stickY << " at " << c.weight);
        GetPadState(0).rightX = c.stickX;
        GetPadState(0).rightY = c.stickY;
        camera.targetWeight = c.weight;
        camera.yawLookOffset = 0.0f;
        camera.pitchLookOffset = 0.0f;
        camera.flags = 0;
        // Two seconds are ample: full deflection turns about 88 degrees a second, so even 45
        // degrees is reached in little more than half a second and the limit is what gets
        // measured.
        for (int frame = 0; frame < 120; ++frame) camera.HandleLookInput(1.0f / 60.0f, 0);
        EXPECT_NEAR(camera.yawLookOffset, c.yaw, 1e-5f);
        EXPECT_NEAR(camera.pitchLookOffset, c.pitch, 1e-5f);
        EXPECT_EQ((camera.flags & CMotionCamera::kLookedAround) != 0, c.stickX != 0.3f);
    }
    // Full deflection turns by 0.49 pi a second.
    GetPadState(0).rightX = 1.0f;
    GetPadState(0).rightY = 0.0f;
    camera.yawLookOffset = 0.0f;
    camera.HandleLookInput(0.1f, 0);
    EXPECT_NEAR(camera.yawLookOffset, 0.049f * kPi, 1e-6f);
    // Without the stick the offsets drift back over the shot's steps.
    camera.flags = 0;
    for (int frame = 0; frame < 300; ++frame) camera.StepShot(1.0f / 60.0f);
    EXPECT_NEAR(camera.yawLookOffset, 0.0f, 1e-4f);
}

// The pair's middle is x = 300 and the partner stands at 600. After 1 of the 2 seconds the look
// point has covered half of that way and is at 450.
TEST_F(MotionCameraPlaybackTest, ABattleMotionSlidesTowardThePartnerAndKeepsItsLastGoodFrame) {
    CBlockingStage stage;
    camera.stage = &stage;
    partner->position = {600.0f, 0.0f, 0.0f, 1.0f};
    stage.blocked = true;
    EXPECT_EQ(camera.StartBattleMotion(2.0f, partner.get(), Pose({0.0f, 0.0f, -1000.0f, 1.0f}, {}), 0, 0), 0)
        << "no start with the stage between the eye and the pair";
    stage.blocked = false;
    ASSERT_EQ(camera.StartBattleMotion(2.0f, partner.get(), Pose({0.0f, 0.0f, -1000.0f, 1.0f}, {}), 0, 0), 1);
    ASSERT_EQ(camera.flags & CMotionCamera::kBattleEyePlaced, 0) << "a close pair slides";
    const zuno::S_VECTOR4 eye = camera.eyePoint;
    camera.Update(1.0f);
    EXPECT_NEAR(camera.lookPoint.x, 450.0f, 1e-3f) << "half-way from the middle to the partner";
    EXPECT_FLOAT_EQ(camera.camera.target.x, camera.lookPoint.x);
    EXPECT_FLOAT_EQ(camera.eyePoint.y, eye.y) << "the eye keeps its height";
    EXPECT_TRUE(camera.IsPlaying());

    stage.blocked = true;
    const zuno::S_VECTOR4 look = camera.lookPoint;
    // Without the block the look point would have moved on toward 600. The view is tested before
    // it is taken over, so a bad frame leaves look point and camera untouched.
    camera.Update(0.5f);
    EXPECT_FLOAT_EQ(camera.lookPoint.x, look.x) << "a blocked view keeps the last good frame";

    // The partner leaving ends the motion.
    partner->status.statusFlags.words[0] &= ~CUnitStatus::kActive;
    // By now 1.6 of the 2 seconds have passed, so the end comes from the missing partner and not
    // from the clock.
    camera.Update(0.1f);
    EXPECT_EQ(camera.partner, nullptr);
    EXPECT_FALSE(camera.IsPlaying());
}

// Not all defaults are zero: the bone index is -1, the priority 128, and the camera values carry
// the unset mark so that a shot falls back to its preset.
TEST(UnitMotionShotTest, AResetShotIsUnsetAtTheDefaultPriority) {
    CUnitMotionShot shot;
    // Just a pointer that is not null, to show that Reset clears it; nothing here reads through
    // it.
    shot.unit = reinterpret_cast<CUnit*>(&shot);
    shot.kind = 3;
    shot.useStraightLine = 1;
    shot.blendTime = 2.0f;
    shot.Reset();
    EXPECT_EQ(shot.unit, nullptr);
    EXPECT_EQ(shot.kind, 0);
    EXPECT_EQ(shot.useStraightLine, 0);
    EXPECT_FLOAT_EQ(shot.blendTime, 0.0f);
    EXPECT_EQ(shot.boneIndex, -1);
    EXPECT_EQ(shot.priority, 128);
    EXPECT_TRUE(
        std::all_of(std::begin(shot.values), std::end(shot.values), [](float v) { return v == kUnset; }));
}

}  // namespace
