/*
 * Checks the follow camera from its constructed defaults up to a scripted walk, largely by running
 * tables of inputs through one method and comparing the camera's public fields. The first tests
 * need no unit. The later ones share a fixture that owns a unit, a fake stage and a camera, and
 * they call Attach before using the camera so that a case starts from a known state. From there a
 * test either drives a single step, such as the stick or the automatic turn, or starts a shot and
 * advances it. Angles are radians in the camera and mostly degrees in the tables. Pad, progress
 * record and random state live outside the fixture.
 */
#include "game/camera/follow_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/camera_table_row.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tests/support/look_at_reference.h"

namespace {

constexpr float kDeg = 0.017453292f;
constexpr float kPi = 3.1415927f;

// Expected settings in index order. Indices 3 and 4 are the lower and upper pitch limits in
// radians, -5 and 45 degrees. Attaching to a unit replaces indices 0 to 2, so tests that call
// Attach work with 24, 16 and 80 there instead of these values.
constexpr float kDefaults[kCameraFollowSettingCount] = {32.0f, 24.0f, 32.0f, -0.08726646f, 0.78539819f, 10.0f,
                                                        0.25f, 8.0f,  5.0f,  0.25f,        4.0f,        0.25f};

TEST(FollowCameraTest, FollowSettingsStartAtTheDefaults) {
    float settings[kCameraFollowSettingCount];
    // No default equals -1, so a setting that the initialiser failed to write would show up in the
    // comparison.
    std::fill(std::begin(settings), std::end(settings), -1.0f);
    InitCameraFollowSettings(settings);
    EXPECT_TRUE(std::equal(std::begin(settings), std::end(settings), std::begin(kDefaults)));

    const CFollowCamera camera;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(std::equal(std::begin(camera.paramRows[row]), std::end(camera.paramRows[row]),
                               std::begin(kDefaults)));
        EXPECT_TRUE(std::all_of(std::begin(camera.presets[row]), std::end(camera.presets[row]),
                                [](float v) { return v == kCameraValueUnset; }));
    }
    EXPECT_EQ(camera.presetIndex, 0);
    EXPECT_EQ(camera.flags, 0u);
}

// The active settings and the override settings both start as the default column, while the pose
// copies hold the unset mark until something fills them. A blendRemaining of -1 is the idle value;
// a blend in progress holds the time that is left.
TEST(FollowCameraTest, AConstructedCameraHasTheDefaultColumnEverywhereAndAnUnsetState) {
    float settings[kCameraFollowSettingCount];
    InitCameraFollowSettings(settings);
    const CFollowCamera camera;
    EXPECT_TRUE(std::equal(std::begin(settings), std::end(settings), std::begin(camera.params)));
    EXPECT_TRUE(std::equal(std::begin(settings), std::end(settings), std::begin(camera.overrideParams)));
    for (const float* copy : {camera.current, camera.smoothed, camera.target, camera.previousTarget,
                              camera.blendFrom}) {
        EXPECT_TRUE(std::all_of(copy, copy + kCameraPoseValueCount, [](float v) { return v == kCameraValueUnset; }));
    }
    EXPECT_EQ(camera.blendRemaining, -1.0f);
    EXPECT_EQ(camera.unit, nullptr);
    EXPECT_EQ(camera.GetFollowedUnit(), nullptr);
    EXPECT_EQ(camera.shotActive, 0);
}

// A stage preset goes to row 1 and selects it through presetIndex, leaving row 0 as it was
// constructed. Bit 0x2000 is set in every case. The three switches account for 0x400, 0x800 and
// 0x1000, and a nonzero switch counts as on, as the 7 for keepPitch shows.
TEST(FollowCameraTest, AStagePresetFillsRowOneAndSetsTheFlagsByTheSwitches) {
    const float pose[kCameraPoseValueCount] = {0.5f, 300.0f, 0.2f, 1.0f, 80.0f, 2.0f, 0.0f, 3.0f, 0.45f};
    float settings[kCameraFollowSettingCount];
    InitCameraFollowSettings(settings);
    // One setting differs from its default of 32, so row 1 can match only if the passed settings
    // were really copied and not left at the constructed values.
    settings[0] = 50.0f;
    struct SCase {
        std::uint32_t flagsBefore;
        std::int32_t keepYaw;
        std::int32_t keepPitch;
        std::int32_t instant;
        std::uint32_t flagsAfter;
    };
    const SCase cases[] = {
        {0x0, 0, 0, 0, 0x2000},
        {0x0, 1, 0, 1, 0x2C00},
        {0x0, 0, 7, 0, 0x3000},
        // Switches off clear what an earlier request set; other bits stay.
        {0x1C0D, 0, 0, 0, 0x200D},
        {0x40000, 1, 1, 1, 0x43C00},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flagsBefore << " " << c.keepYaw << c.keepPitch
                                        << c.instant);
        // The preset call rewrites some flag bits and keeps others, so each case needs a new
        // camera; otherwise bits from the previous case would leak into the expected result.
        CFollowCamera camera;
        camera.flags = c.flagsBefore;
        camera.SetStagePreset(pose, settings, c.keepYaw, c.keepPitch, c.instant);
        EXPECT_EQ(camera.flags, c.flagsAfter);
        EXPECT_EQ(camera.presetIndex, 1);
        EXPECT_TRUE(std::equal(std::begin(pose), std::end(pose), std::begin(camera.presets[1])));
        EXPECT_TRUE(std::equal(std::begin(settings), std::end(settings), std::begin(camera.paramRows[1])));
        EXPECT_EQ(camera.presets[0][0], kCameraValueUnset);
        EXPECT_EQ(camera.paramRows[0][0], kDefaults[0]);
    }
}

// Presets and settings are overwritten and the flag bits are set rather than toggled, so repeating
// a request is harmless. The snap bit belongs to the latest request alone.
TEST(FollowCameraTest, ApplyingARequestTwiceChangesNothingAndInstantIsPerRequest) {
    const float pose[kCameraPoseValueCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float settings[kCameraFollowSettingCount];
    InitCameraFollowSettings(settings);
    CFollowCamera once;
    once.SetStagePreset(pose, settings, 1, 0, 1);
    CFollowCamera twice;
    twice.SetStagePreset(pose, settings, 1, 0, 1);
    twice.SetStagePreset(pose, settings, 1, 0, 1);
    EXPECT_EQ(twice.flags, once.flags);
    EXPECT_EQ(twice.presetIndex, once.presetIndex);
    // The comparison runs flat across both rows: 2 x 9 pose values here and 2 x 12 settings below.
    // Both counts must change if a row gains or loses a value.
    EXPECT_TRUE(std::equal(&once.presets[0][0], &once.presets[0][0] + 18, &twice.presets[0][0]));
    EXPECT_TRUE(std::equal(&once.paramRows[0][0], &once.paramRows[0][0] + 24, &twice.paramRows[0][0]));

    // The same preset without the instant switch must clear the snap bit left by the two calls
    // before it, yet still ask for a reload.
    twice.SetStagePreset(pose, settings, 1, 0, 0);
    EXPECT_EQ(twice.flags & CFollowCamera::kFlagSnapPresets, 0u);
    EXPECT_NE(twice.flags & CFollowCamera::kFlagReloadPreset, 0u);
}

// ApproachFollowValue takes the current value c, the target t, the previous target p, the frame
// time, the rate and the motion factor k. It clamps at the target after adding both terms, so a
// large time step cannot make the camera oscillate around it.
TEST(FollowCameraTest, TheApproachStepNeverOvershootsAndSnapsATinyGap) {
    struct SCase {
        float c, t, p, dt, rate, k, want;
    };
    // In the third row the motion term is 0.25 x (1/60)^2 x 120 = 0.00833, which lifts 9.33333 to
    // 9.34167. In the sixth the rate is 0 and the motion term alone is -1000, so 1 would become
    // -999 and is stopped at 0.
    const SCase cases[] = {
        // c - rate dt (c - t): 10 - 4 / 60 x 10.
        {10.0f, 0.0f, 0.0f, 1.0f / 60.0f, 4.0f, 0.25f, 9.3333333f},
        {-10.0f, 0.0f, 0.0f, 1.0f / 60.0f, 4.0f, 0.25f, -9.3333333f},
        // The target's own motion adds k dt^2 (p - t).
        {10.0f, 0.0f, 120.0f, 1.0f / 60.0f, 4.0f, 0.25f, 9.3416667f},
        // A step that would pass the target stops on it, from either side and from the motion term.
        {10.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.25f, 0.0f},
        {-10.0f, 5.0f, 5.0f, 1.0f, 100.0f, 0.25f, 5.0f},
        {1.0f, 0.0f, -1000.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        // Below 1.1920929e-05 the value snaps; just above it nothing moves at rate 0.
        {5.00001f, 5.0f, 0.0f, 1.0f / 60.0f, 0.0f, 0.0f, 5.0f},
        {1.2e-5f, 0.0f, 0.0f, 1.0f / 60.0f, 0.0f, 0.0f, 1.2e-5f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " -> " << c.t);
        // The tolerance has to stay this small. In the two snap rows the right and wrong answers
        // differ by only about 1.001e-5 and 1.2e-5, so a looser bound would accept either.
        EXPECT_NEAR(ApproachFollowValue(c.c, c.t, c.p, c.dt, c.rate, c.k), c.want, 1e-5f);
    }
}

// A flat ground at groundY, and one wall: the plane z = wallZ, solid beyond it.
class CFakeStage : public CFollowCameraStage {
public:
    bool HasStage() const override { return true; }
    // The height depends on z alone. A unit walking along x therefore stays level, and one walking
    // along z climbs or descends by slope per unit of distance.
    float GetGroundHeight(const zuno::S_VECTOR4& point) const override { return groundY + slope * point.z; }
    bool IsBlocked(const zuno::S_VECTOR4&) const override { return false; }
    bool TestSegment(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                     zuno::S_VECTOR4* hit) const override {
        // The sphere's centre stops one radius before the wall, on the side the segment starts
        // from. With the wall at 700, a start at 1000 and a radius of 50, the touch plane is z =
        // 750.
        const float touch = wallZ < from.z ? wallZ + radius : wallZ - radius;
        // A positive product means both ends lie on the same side of the touch plane, so there is
        // no contact; an end exactly on it counts as touching. The second test keeps the division
        // below from dividing by zero when the segment runs parallel to the wall.
        if ((from.z - touch) * (to.z - touch) > 0.0f || from.z == to.z) return false;
        const float t = (touch - from.z) / (to.z - from.z);
        *hit = {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), touch, 1.0f};
        return true;
    }
    float groundY = 0.0f;
    float slope = 0.0f;
    // The default puts the wall far beyond any segment these tests use, so a test has no wall
    // until it sets one.
    float wallZ = -1.0e9f;
};

// Owns everything the camera points to. The camera keeps pointers to the unit and the stage, so
// changing either after Attach affects the next camera call without attaching again.
class FollowCameraUnitTest : public testing::Test {
protected:
    void SetUp() override {
        // With this position, a facing along +z and a height of 200, the view yaw is 0 and the
        // look-at point sits at (1000, 70, 1000). Several tests below rely on those numbers.
        unit.position = {1000.0f, 0.0f, 1000.0f, 1.0f};
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit.identity.height = 200.0f;
        unit.cameraDistance = 600;
        unit.identity.playerIndex = 0;
    }
    // The record is reached through a global getter but lives on memory managed by this fixture's
    // allocator. It has to be destroyed before the fixture's heap goes away, or the next test
    // would find a stale record. Tests that never made one get null here.
    void TearDown() override {
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
    // Called only by tests that read options or progress flags through the record; the other tests
    // attach with no record present.
    void MakeRecord() {
        allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 16);
        ASSERT_EQ(CProgressRecord::Create(&allocator), 1);
    }
    // A camera fresh from its construction, attached to the unit.
    void Attach() {
        // Assigning a new camera also discards its stage pointer, so the pointer is set again, and
        // before attaching, so that the camera already has its stage when it is first placed.
        camera = CFollowCamera();
        camera.stage = &stage;
        camera.AttachToUnit(16.0f / 9.0f, &unit);
    }

    std::vector<std::uint8_t> heap = std::vector<std::uint8_t>(1 << 20);
    zuno::CMemoryAllocator allocator;
    CUnit unit;
    CFakeStage stage;
    CFollowCamera camera;
};

// The cases fit a look-at height of 0.35 times the unit's height up to 250 and 0.125 times above
// it: 250 gives 87.5, 300 gives 37.5 and 100 gives 35. The field of view is 26 degrees, or 20 when
// progress flag 0x10000 is set. Both preset rows receive the same values.
TEST_F(FollowCameraUnitTest, AttachingTakesTheUnitsDistanceHeightAndTheViewsFieldOfView) {
    struct SCase {
        float height;
        bool twoPlayers;
        float wantHeight;
        float wantFov;
    };
    const SCase cases[] = {
        {300.0f, false, 37.5f, 0.4537856f},
        // Exactly 250 is not tall.
        {250.0f, false, 87.5f, 0.4537856f},
        {100.0f, true, 35.0f, 0.34906584f},
    };
    MakeRecord();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.height);
        GetProgressRecord()->battle.progressFlags = c.twoPlayers ? 0x10000u : 0u;
        unit.identity.height = c.height;
        Attach();
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(camera.presets[row][CFollowCamera::kDistance], 600.0f);
            EXPECT_FLOAT_EQ(camera.presets[row][CFollowCamera::kPitch], 10.0f * kDeg);
            EXPECT_FLOAT_EQ(camera.presets[row][CFollowCamera::kHeight], c.wantHeight);
            EXPECT_FLOAT_EQ(camera.presets[row][CFollowCamera::kFov], c.wantFov);
            EXPECT_EQ(camera.paramRows[row][0], 24.0f);
            EXPECT_EQ(camera.paramRows[row][1], 16.0f);
            EXPECT_EQ(camera.paramRows[row][2], 80.0f);
        }
        EXPECT_EQ(camera.params[2], 80.0f);
        EXPECT_EQ(camera.current[CFollowCamera::kDistance], 600.0f);
        EXPECT_FLOAT_EQ(camera.current[CFollowCamera::kHeight], c.wantHeight);
    }
}

// Bits 0 and 1 mean not inverted, so an option byte of 1 clears its bit: entry[1] controls bit 0
// for the vertical axis and entry[2] bit 1 for the horizontal one. Bits 2 and 3 are set whatever
// the options say.
TEST_F(FollowCameraUnitTest, AttachingPlacesTheCameraBehindTheUnitAndReadsTheStickOptions) {
    MakeRecord();
    std::uint8_t* entry = GetProgressRecord()->options + kOptionsPlayerEntry;
    struct SCase {
        std::uint8_t invertVertical, invertHorizontal;
        std::uint32_t want;
    };
    const SCase cases[] = {{0, 0, 0xF}, {1, 0, 0xE}, {0, 1, 0xD}, {1, 1, 0xC}};
    unit.facing = {1.0f, 0.0f, 0.0f, 0.0f};
    for (const SCase& c : cases) {
        entry[1] = c.invertVertical;
        entry[2] = c.invertHorizontal;
        Attach();
        EXPECT_EQ(camera.flags, c.want);
    }
    // The checks from here on use the camera of the last case; inversion does not affect
    // placement. Yaw is measured from +z toward +x, so a unit facing +x gives 90 degrees and the
    // eye lands near (409.1, 174.2, 1000).
    EXPECT_FLOAT_EQ(camera.current[CFollowCamera::kYaw], kPi / 2.0f);
    EXPECT_NEAR(camera.GetViewYaw(), kPi / 2.0f, 1e-5f);
    // Behind the unit (-x) at the distance, raised by the pitch above the look-at height.
    const zuno::S_VECTOR4& eye = camera.camera.eye;
    EXPECT_NEAR(eye.x, 1000.0f - 600.0f * std::cos(10.0f * kDeg), 0.01f);
    EXPECT_NEAR(eye.y, 70.0f + 600.0f * std::sin(10.0f * kDeg), 0.01f);
    EXPECT_NEAR(eye.z, 1000.0f, 0.01f);
    EXPECT_EQ(camera.camera.target.y, 70.0f);
}

// The distance falls linearly as the pitch goes from -5 to -25 degrees and stays at 250 below
// that. At -15, halfway, it is 600 - 350 / 2 = 425. The unit's keep-distance bit turns the whole
// reduction off.
TEST_F(FollowCameraUnitTest, ASteepDownwardPitchPullsTheDistanceTo250UnlessTheUnitKeepsIt) {
    Attach();
    struct SCase {
        float pitchDegrees;
        std::uint32_t unitWord;
        float want;
    };
    const SCase cases[] = {
        {-25.0f, 0, 250.0f}, {-40.0f, 0, 250.0f}, {-15.0f, 0, 425.0f}, {-5.0f, 0, 600.0f},
        {10.0f, 0, 600.0f},  {-25.0f, CUnit::kCameraKeepDistance, 600.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pitchDegrees);
        unit.cameraStateWord = c.unitWord;
        camera.current[CFollowCamera::kPitch] = c.pitchDegrees * kDeg;
        EXPECT_NEAR(camera.GetDistance(), c.want, 0.01f);
    }
}

// The box is aligned with the view, and its sideways and forward half sizes are settings 0 and 2,
// which are 24 and 80 after Attach. The look-at point moves by the excess alone, so 100 forward
// gives 1000 + (100 - 80) = 1020.
TEST_F(FollowCameraUnitTest, TheDeadZoneMovesTheLookAtPointOnlyByWhatLeavesTheBox) {
    Attach();
    // The camera looks along +z; the unit moves 100 forward, beyond the box's 80.
    const zuno::S_VECTOR4 last = {1000.0f, 70.0f, 1000.0f, 1.0f};
    const zuno::S_VECTOR4 ahead = {1000.0f, 70.0f, 1100.0f, 1.0f};
    const zuno::S_VECTOR4 moved = camera.ApplyDeadZone(ahead, last, camera.params);
    EXPECT_NEAR(moved.z, 1020.0f, 1e-3f);
    EXPECT_NEAR(moved.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(moved.y, 70.0f, 1e-3f);
    // Sideways 20 stays inside the 24 of the box; 30 leaves it by 6.
    EXPECT_NEAR(camera.ApplyDeadZone({980.0f, 70.0f, 1000.0f, 1.0f}, last, camera.params).x, 1000.0f, 1e-3f);
    EXPECT_NEAR(camera.ApplyDeadZone({970.0f, 70.0f, 1000.0f, 1.0f}, last, camera.params).x, 994.0f, 1e-3f);
}

// A time step of 1 second makes the turn equal to the rate, so the table reads directly in
// degrees. A deflection of 0.5 gives (0.5 - 0.3)^2 x 270 = 10.8 of yaw, or 0.2^2 x 135 = 5.4 of
// pitch, which takes the starting 10 down to 4.6, or up to 15.4 when inverted. Full deflection
// downward would go far past -5 and stops at that limit.
TEST_F(FollowCameraUnitTest, TheStickTurnsPastItsDeadZoneAlongASquareCurve) {
    struct SCase {
        float x, y;
        std::uint32_t inversion;  // the not-inverted bits kept
        float wantYawDegrees, wantPitchDegrees;
    };
    const SCase cases[] = {
        {0.3f, 0.3f, 0x3, 0.0f, 10.0f},
        // Full deflection: (0.7)^2 x 270 = 132.3 degrees a second of yaw, (0.7)^2 x 135 of pitch (to the limit).
        {1.0f, 0.0f, 0x3, 132.3f, 10.0f},
        {-1.0f, 0.0f, 0x3, -132.3f, 10.0f},
        {0.5f, 0.0f, 0x3, 10.8f, 10.0f},
        {1.0f, 0.0f, 0x1, -132.3f, 10.0f},
        {0.0f, -0.5f, 0x3, 0.0f, 4.6f},
        {0.0f, -0.5f, 0x2, 0.0f, 15.4f},
        {0.0f, -1.0f, 0x3, 0.0f, -5.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " bits " << c.inversion);
        Attach();
        // Attach sets the inversion bits itself, so they are replaced afterwards and the remaining
        // flags are kept.
        camera.flags = (camera.flags & ~0x3u) | c.inversion;
        GetPadState(0).rightX = c.x;
        GetPadState(0).rightY = c.y;
        camera.ApplyStick(1.0f, 0);
        // The stick's yaw is read from the target and its pitch from the current pose, because the
        // two angles are applied in different places.
        EXPECT_NEAR(camera.target[CFollowCamera::kYaw] / kDeg, c.wantYawDegrees, 0.01f);
        EXPECT_NEAR(camera.current[CFollowCamera::kPitch] / kDeg, c.wantPitchDegrees, 0.01f);
        // Yaw starts at 0 and pitch at 10 degrees, so any other expected value means the stick had
        // an effect. An effective stick sets the moved bit and also withdraws permission to
        // recentre.
        const bool moved = c.wantYawDegrees != 0.0f || c.wantPitchDegrees != 10.0f;
        EXPECT_EQ((camera.flags & CFollowCamera::kFlagStickMoved) != 0, moved);
        EXPECT_EQ((camera.flags & CFollowCamera::kFlagRecentreAllowed) == 0, moved);
    }
    // The pad state outlives the fixture, so a deflection left here would steer cameras in later
    // tests of the same run.
    GetPadState(0).rightX = 0.0f;
    GetPadState(0).rightY = 0.0f;
}

// The gap between view and facing must lie roughly between 2 and 120 degrees, and the movement
// must exceed 2.5; exactly 2.5 does not turn. A unit facing almost straight at the camera is left
// alone.
TEST_F(FollowCameraUnitTest, AutomaticTurningWantsARunningUnitAndAFacingGapInItsRange) {
    struct SCase {
        float gapDegrees;
        float moved;
        bool turns;
    };
    const SCase cases[] = {
        {30.0f, 10.0f, true},  {30.0f, 2.5f, false},  {30.0f, 1.0f, false}, {1.5f, 10.0f, false},
        {119.0f, 10.0f, true}, {121.0f, 10.0f, false}, {-60.0f, 10.0f, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.gapDegrees);
        // The facing goes back to +z before attaching so that the view starts at yaw 0. Turning
        // the unit afterwards opens a gap of exactly the size in the table.
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        Attach();
        unit.facing = {std::sin(c.gapDegrees * kDeg), 0.0f, std::cos(c.gapDegrees * kDeg), 0.0f};
        for (int frame = 0; frame < 180; ++frame) camera.AutoTurn(c.moved, 1.0f / 60.0f);
        const float turned = camera.target[CFollowCamera::kYaw];
        EXPECT_EQ(turned != 0.0f, c.turns) << turned;
        if (c.turns) {
            EXPECT_GT(turned * c.gapDegrees, 0.0f) << "turns toward the unit's facing";
        }
    }
}

TEST_F(FollowCameraUnitTest, TheTurnRateStartsAtOneAndGrowsToItsCap) {
    struct SCase {
        float gapDegrees, moved;
        int calls;
        float want;
    };
    const SCase cases[] = {
        // w = (62 - 2) / 120 = 0.5, k = 4: cap 6, growing by a quarter a second.
        {62.0f, 22.5f, 1, 1.0f},
        {62.0f, 22.5f, 3, 1.5f},
        {62.0f, 22.5f, 40, 6.0f},
        // w = 118 / 120, k = 4: 11.8 is capped at 7.5.
        {120.0f, 100.0f, 40, 7.5f},
        // k = 0.5 caps below 1, which is the least rate.
        {62.0f, 5.0f, 40, 1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gapDegrees << " " << c.moved << " " << c.calls);
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        Attach();
        unit.facing = {std::sin(c.gapDegrees * kDeg), 0.0f, std::cos(c.gapDegrees * kDeg), 0.0f};
        for (int call = 0; call < c.calls; ++call) camera.AutoTurn(c.moved, 1.0f);
        EXPECT_NEAR(camera.turnRate, c.want, 1e-4f);
    }
}

// Ten seconds of frames give the adjustment time to settle at its limit, while the bounds are
// checked in each frame, so a brief overshoot on the way would also fail.
TEST_F(FollowCameraUnitTest, SlopePitchStaysWithinTenDegreesAndThePitchLimits) {
    for (const float slope : {-1.0f, 1.0f}) {
        SCOPED_TRACE(slope);
        stage.slope = slope;
        Attach();
        for (int frame = 0; frame < 600; ++frame) {
            camera.SlopePitch(20.0f, 1.0f / 60.0f);
            ASSERT_LE(std::fabs(camera.pitchAdjust), 10.0f * kDeg + 1e-6f);
            ASSERT_GE(camera.target[CFollowCamera::kPitch], camera.params[3]);
            ASSERT_LE(camera.target[CFollowCamera::kPitch], camera.params[4]);
        }
        // Ground rising ahead (slope 1 along the view) tilts one way, falling away the other, to the limit.
        EXPECT_NEAR(std::fabs(camera.pitchAdjust), 10.0f * kDeg, 1e-5f);
        EXPECT_LT(camera.pitchAdjust * slope, 0.0f);
    }
}

// Without permission the request is recorded as a flag and the target pose stays untouched. With
// permission the yaw target goes to the unit's facing.
TEST_F(FollowCameraUnitTest, ARecentreWithoutItsFlagOnlyMarksTheAsk) {
    unit.facing = {1.0f, 0.0f, 0.0f, 0.0f};
    Attach();
    unit.facing = {0.0f, 0.0f, -1.0f, 0.0f};
    camera.flags &= ~CFollowCamera::kFlagRecentreAllowed;
    const CFollowCamera before = camera;
    camera.Recentre();
    EXPECT_EQ(camera.flags, before.flags | CFollowCamera::kFlagRecentreAsked);
    EXPECT_TRUE(std::equal(std::begin(camera.target), std::end(camera.target), std::begin(before.target)));

    camera.flags |= CFollowCamera::kFlagRecentreAllowed;
    camera.Recentre();
    // Of the four masked bits, 0x40000, 0x8000 and 0x20 must now be set and 0x8 must be clear.
    EXPECT_EQ(camera.flags & 0x48028u, 0x48020u);
    // From +90 degrees to the unit's new facing, 180, the short way.
    EXPECT_NEAR(camera.target[CFollowCamera::kYaw], kPi, 1e-5f);
    // A second one in the same frame is refused.
    camera.target[CFollowCamera::kYaw] = 0.0f;
    camera.Recentre();
    EXPECT_EQ(camera.target[CFollowCamera::kYaw], 0.0f);
}

// Builds a row in which every optional value is marked as not given. Tests then fill in just the
// fields they care about.
CCameraTableRow UnsetRow() {
    CCameraTableRow row = {};
    row.eventCamera = 0xFFFFFFFFu;
    // Walks from startYaw to returnTime as one run of floats, so the fields between them must stay
    // contiguous and of that type; a field of another type placed there would be overwritten with
    // 65535.
    for (float* v = &row.startYaw; v <= &row.returnTime; ++v) *v = 65535.0f;
    row.next = 0xFFFF;
    row.boneColumn = -1;
    return row;
}

// A value left at 65535 falls back to the current pose, so start and end agree and the shot moves
// nothing. The duration and the hold keep 65535 as they are, which makes the shot last until
// something ends it. Both taken-over marks are 1 because the row supplies no angle.
TEST_F(FollowCameraUnitTest, ARowWithNothingGivenHoldsTheCurrentViewAndLeavesTheAnglesToThePlayer) {
    Attach();
    const CCameraTableRow row = UnsetRow();
    ASSERT_EQ(camera.StartFollowShot(row), 1);
    EXPECT_EQ(camera.shotActive, 1);
    EXPECT_EQ(camera.shotDuration, 65535.0f);
    EXPECT_EQ(camera.shotHold, 65535.0f);
    EXPECT_EQ(camera.yawTakenOver, 1);
    EXPECT_EQ(camera.pitchTakenOver, 1);
    for (int ch = 0; ch < kCameraPoseValueCount; ++ch) EXPECT_NEAR(camera.shotStart[ch], camera.shotEnd[ch], 1e-5f);
    EXPECT_EQ(camera.flags & CFollowCamera::kFlagPlaceDirectly, 0u);
    EXPECT_FALSE(camera.IsShotFinished());
}

// A duration that is not finite or is too close to zero refuses the whole row, whereas a pose
// value that is not finite is merely ignored. A refusal leaves no shot active, so the same camera
// can serve all the cases.
TEST_F(FollowCameraUnitTest, BadShotTimesAreRefused) {
    Attach();
    for (const float duration : {0.0f, 1.0e-5f, -1.0e-5f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(duration);
        CCameraTableRow row = UnsetRow();
        row.duration = duration;
        EXPECT_EQ(camera.StartFollowShot(row), 0);
        EXPECT_EQ(camera.shotActive, 0);
    }
    // A value that is not finite counts as not given.
    CCameraTableRow row = UnsetRow();
    row.duration = 1.0f;
    row.endPitch = -INFINITY;
    row.startDistance = std::nanf("");
    ASSERT_EQ(camera.StartFollowShot(row), 1);
    EXPECT_EQ(camera.pitchTakenOver, 1);
    EXPECT_TRUE(std::isfinite(camera.shotStart[CFollowCamera::kDistance]));
}

TEST_F(FollowCameraUnitTest, AShotFrom170To170BelowTurnsThroughTheBackOfTheCircle) {
    Attach();
    float start[kCameraPoseValueCount];
    float end[kCameraPoseValueCount];
    std::copy(std::begin(camera.current), std::end(camera.current), start);
    std::copy(std::begin(camera.current), std::end(camera.current), end);
    start[CFollowCamera::kYaw] = 170.0f * kDeg;
    end[CFollowCamera::kYaw] = -170.0f * kDeg;
    ASSERT_EQ(camera.StartShot(1.0f, start, end, 1.0f, 0.0f, {}, false, false), 1);
    // The short way from 170 to -170 is 20 degrees, or 5 for each quarter of the one-second shot.
    // The first step still shows 170, because the pose is evaluated before the elapsed time moves
    // on.
    const float want[] = {170.0f, 175.0f, 180.0f, -175.0f, -170.0f};
    for (const float w : want) {
        camera.StepShot(0.25f);
        // Magnitudes are compared because 180 and -180 are the same direction; the sign is checked
        // separately wherever the angle is clearly on one side.
        EXPECT_NEAR(std::fabs(camera.current[CFollowCamera::kYaw] / kDeg), std::fabs(w), 1e-3f);
        if (std::fabs(w) < 179.0f) {
            EXPECT_GT(camera.current[CFollowCamera::kYaw] * w, 0.0f);
        }
    }
}

// The shot ends at duration plus hold, 1.5, less a small margin of about 0.0012. An elapsed time
// of 1.498 is 0.002 short and still running. With keepAfterEnd set the shot does not report an end
// even at 3.
TEST_F(FollowCameraUnitTest, AShotFinishesAfterItsHoldUnlessKept) {
    Attach();
    struct SCase {
        float elapsed;
        bool keep;
        bool finished;
    };
    // Duration 1, hold 0.5.
    const SCase cases[] = {
        {1.0f, false, false},
        {1.498f, false, false},
        {1.5f - 0.0011920929f, false, true},
        {3.0f, false, true},
        {3.0f, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.elapsed);
        SFollowShotSwitches switches;
        switches.keepAfterEnd = c.keep ? 1 : 0;
        ASSERT_EQ(camera.StartShot(1.0f, camera.current, camera.current, 0.5f, 0.0f, switches, false, false), 1);
        // The elapsed time is written directly, so each threshold is hit exactly instead of
        // through accumulated frame steps.
        camera.shotElapsed = c.elapsed;
        EXPECT_EQ(camera.IsShotFinished(), c.finished);
        camera.ResetShot();
    }
}

// For the second row the limit is 300 / 2 = 150, so the shortened 200 is accepted; for the third
// it is 250 and the same 200 is refused.
TEST_F(FollowCameraUnitTest, TheEndDistanceIsPulledInFrontOfAWallOrRefused) {
    struct SCase {
        std::uint32_t unitDistance;
        float wallZ;
        int started;
        float wantDistance;
    };
    // The look-at point sits at z 1000; the end view looks back along -z from 400 away.
    const SCase cases[] = {
        {300, -1.0e9f, 1, 400.0f},
        // The wall at z 700: the sphere touches at 750, 250 away, and the eye stops 50 short of it.
        {300, 700.0f, 1, 200.0f},
        // Below half the unit's camera distance (500 / 2) the row is refused.
        {500, 700.0f, 0, 0.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.wallZ);
        unit.cameraDistance = c.unitDistance;
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        Attach();
        // The wall is placed after attaching, so it affects the shot and not the camera's initial
        // placement.
        stage.wallZ = c.wallZ;
        CCameraTableRow row = UnsetRow();
        row.flags = 0x80000;
        row.duration = 1.0f;
        row.endYaw = 0.0f;
        row.endPitch = 0.0f;
        row.endDistance = 400.0f;
        // A yaw away from the unit's facing makes the snap visible in the refused case; had it
        // started at 0, the checks below would pass without any snap.
        camera.current[CFollowCamera::kYaw] = 0.3f;
        EXPECT_EQ(camera.StartFollowShot(row), c.started);
        if (c.started != 0) {
            EXPECT_NEAR(camera.shotEnd[CFollowCamera::kDistance], c.wantDistance, 0.01f);
        } else {
            EXPECT_EQ(camera.shotActive, 0);
            EXPECT_EQ(camera.current[CFollowCamera::kYaw], 0.0f) << "the yaw snaps to the unit's facing";
            EXPECT_EQ(camera.target[CFollowCamera::kYaw], 0.0f);
        }
    }
}

// The end distance of 900 differs from the preset's 600, so the return is visible in the current
// pose straight away. With a pose blend, blendRemaining takes the row's return time of 0.5.
TEST_F(FollowCameraUnitTest, EndingAShotSettlesOnThePresetWithoutTouchingThePitch) {
    struct SCase {
        std::uint32_t rowFlags;
        bool poseBlend;
    };
    // 0x100 snaps; 0x200 clear blends the targets; 0x200 set (and no snap) blends from the captured pose.
    const SCase cases[] = {{0x100, false}, {0x200, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.rowFlags);
        Attach();
        CCameraTableRow row = UnsetRow();
        row.flags = c.rowFlags;
        row.duration = 1.0f;
        row.returnTime = 0.5f;
        row.endDistance = 900.0f;
        ASSERT_EQ(camera.StartFollowShot(row), 1);
        // The 90 frames are 1.5 seconds, past the one-second move. The hold is still 65535, so the
        // shot remains active until ApplyPreset ends it.
        for (int frame = 0; frame < 90; ++frame) camera.Update(1.0f / 60.0f, 0);
        const float pitch = camera.current[CFollowCamera::kPitch];
        camera.ApplyPreset();
        EXPECT_EQ(camera.shotActive, 0);
        EXPECT_EQ(camera.current[CFollowCamera::kPitch], pitch);
        EXPECT_EQ(camera.current[CFollowCamera::kDistance], 600.0f);
        EXPECT_EQ(camera.blendRemaining == 0.5f, c.poseBlend);
    }
}

// A unit walks a square on a sloping ground plane in front of a wall, at speeds from the seeded game random;
// the camera follows for 600 frames and its matrices are rebuilt after each update.
TEST_F(FollowCameraUnitTest, AScriptedWalkKeepsTheEyeAboveTheGroundAndTheCameraBehindTheUnit) {
    // A fixed seed gives the same walking speeds in every run, so a failing frame number can be
    // reproduced.
    RandomState.store(2024);
    stage.slope = 0.05f;
    stage.wallZ = 1800.0f;
    // A low look-at point and a pitch pushed down put the eye below the ground without the clamp.
    unit.identity.height = 50.0f;
    Attach();
    // The preset and the target are both lowered, so the pitch does not drift back to 10 degrees.
    // With a look-at height of 0.35 x 50 = 17.5 and a distance of 600, the eye would sit about
    // 17.5 - 52.3 = -34.8 relative to the unit's ground.
    camera.presets[0][CFollowCamera::kPitch] = -5.0f * kDeg;
    camera.target[CFollowCamera::kPitch] = -5.0f * kDeg;
    const zuno::S_VECTOR4 turns[4] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}};
    int clamped = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const zuno::S_VECTOR4& dir = turns[(frame / 150) % 4];
        const float speed = 4.0f + static_cast<float>(RandomBelow(4));
        unit.facing = dir;
        unit.position.x += dir.x * speed;
        unit.position.z += dir.z * speed;
        unit.position.y = stage.GetGroundHeight(unit.position);
        // The unit's ground height must be refreshed before Update, since the checks below measure
        // the eye's minimum of 64 against this value.
        unit.groundHeight = unit.position.y;
        camera.Update(1.0f / 60.0f, 0);
        // The mode machine rebuilds the active camera's matrices after its update.
        UpdateCameraMatrices(camera, false, false);
        ASSERT_TRUE(MatricesNear(camera.camera.viewProjection, ReferenceViewProjection(camera.camera))) << frame;
        const zuno::S_VECTOR4& eye = camera.camera.eye;
        ASSERT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z)) << frame;
        ASSERT_GE(eye.y, unit.groundHeight + 64.0f) << frame;
        // Exact equality is intended: a clamped eye holds precisely this sum. The count proves
        // that the run exercised the clamp and did not merely stay above it.
        if (eye.y == unit.groundHeight + 64.0f) ++clamped;
        const float dx = camera.camera.target.x - unit.position.x;
        const float dz = camera.camera.target.z - unit.position.z;
        // The look-at point may trail the unit because of the dead zone, whose forward half size
        // is 80, but it must not fall steadily behind.
        ASSERT_LT(std::sqrt(dx * dx + dz * dz), 150.0f) << frame;
    }
    EXPECT_GT(clamped, 0) << "the run reaches the clamp";
    // Over the last leg's 150 frames the camera has swung from the side (90 degrees) toward the unit's back.
    EXPECT_LT(std::fabs(camera.GetViewYaw() - camera.GetUnitFacing()), 30.0f * kDeg);
}

}  // namespace
