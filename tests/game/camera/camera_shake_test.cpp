/*
 * Runs the camera director's shake on player 0's active camera and checks its length, its priority
 * rules and what each kind moves. StartCameraShake fills a shake record in the player's camera
 * set, UpdateCameraShake moves the eye or target and counts the time down, and ClearShake empties
 * the record between cases. The random kinds draw from the global RandomState, which the fixture
 * saves and restores. Tests place the camera before the update, because the shake is applied to
 * the eye and target that it finds there.
 */
#include <cmath>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "tests/game/camera/camera_battle_fixture.h"

#include "app/application.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "tests/support/failing_allocator.h"

namespace {

// One step at the rate by which StartCameraShake turns frames into seconds.
constexpr float kFrame = 1.0f / 60.0f;

class CameraShakeTest : public CCameraBattleFixture {
protected:
    void SetUp() override {
        CCameraBattleFixture::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so the director
        // must not be touched below unless this check passes.
        if (HasFatalFailure()) return;
        savedRandom = RandomState.load();
        PlaceCamera({0.0f, 100.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f});
    }
    void TearDown() override {
        // The seeds that tests write would otherwise carry over into later tests in the same
        // process.
        RandomState = savedRandom;
        CCameraBattleFixture::TearDown();
    }

    zuno::S_CAMERA& Camera() { return director->GetActiveCamera(0)->camera; }
    void PlaceCamera(const zuno::S_VECTOR4& eye, const zuno::S_VECTOR4& target) {
        Camera().eye = eye;
        Camera().target = target;
    }
    // How long the shake ran: the time of the update that cleared it, in steps of 0.01 s.
    float RunUntilCleared() {
        // The limit of 1000 steps, 10 s, ends the loop for a shake that does not clear. The last
        // step is taken off the result because it only found the time used up; if no shake runs at
        // all the result is -0.01.
        float elapsed = 0.0f;
        for (int i = 0; i < 1000 && set->shakeKind != 0; ++i) {
            director->UpdateCameraShake(0, 0.01f);
            elapsed += 0.01f;
        }
        return elapsed - 0.01f;
    }

    std::uint32_t savedRandom = 0;
};

// Frames are divided by 60: 30 give 0.5 s and 90 give 1.5 s. Kind 5 keeps that duration but starts
// with less time left, 0.8 * 0.5 = 0.4 s, so its amplitude acts as a share of the time.
TEST_F(CameraShakeTest, TheFramesGiveTheLengthAndTheDriftsAmplitudeShortensIt) {
    const struct {
        const char* name;
        float frames;
        std::int32_t kind;
        float amplitude;
        float timeLeft;
        float duration;
    } cases[] = {
        {"30 frames last half a second", 30.0f, 3, 4.0f, 0.5f, 0.5f},
        {"a drift of amplitude 0.8 lasts 0.8 of it", 30.0f, 5, 0.8f, 0.4f, 0.5f},
        {"90 frames of kind 4", 90.0f, 4, 2.0f, 1.5f, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        director->ClearShake(0);
        director->StartCameraShake(c.frames, 0, c.kind, c.amplitude, nullptr, 0, 64);
        EXPECT_EQ(set->shakeKind, c.kind);
        EXPECT_EQ(set->shakePriority, 64);
        EXPECT_EQ(set->shakeUseFrameStep, 0);
        EXPECT_EQ(set->shakeAmplitude, c.amplitude);
        EXPECT_FLOAT_EQ(set->shakeTimeLeft, c.timeLeft);
        EXPECT_FLOAT_EQ(set->shakeDuration, c.duration);
        // The tolerance is one 0.01 step plus a little for the rounding that adds up over the
        // loop.
        EXPECT_NEAR(RunUntilCleared(), c.timeLeft, 0.011f);
        // The update that found the time used up cleared the record and its priority.
        EXPECT_EQ(set->shakePriority, -1);
        EXPECT_EQ(set->shakeAmplitude, 0.0f);
        EXPECT_EQ(set->shakeDuration, 0.0f);
    }
}

// The limit is exclusive: a source at exactly 3000 no longer shakes. The request still takes its
// priority, leaving a record with kind 0 and priority 64.
TEST_F(CameraShakeTest, AFarSourceTakesThePriorityWithoutShaking) {
    const struct {
        const char* name;
        float distance;
        bool shakes;
    } cases[] = {
        {"2999 from the eye", 2999.0f, true},
        {"3000 from the eye", 3000.0f, false},
        {"far above the eye", -3500.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        director->ClearShake(0);
        const zuno::S_VECTOR4 eye = Camera().eye;
        // The sign picks the axis. A positive distance goes sideways, while -3500 puts the source
        // at height 100 + 3500 = 3600, which shows that height counts towards the distance.
        const zuno::S_VECTOR4 source = c.distance > 0.0f
                                           ? zuno::S_VECTOR4{eye.x + c.distance, eye.y, eye.z, 1.0f}
                                           : zuno::S_VECTOR4{eye.x, eye.y - c.distance, eye.z, 1.0f};
        director->StartCameraShake(30.0f, 0, 3, 5.0f, &source, 0, 64);
        EXPECT_EQ(set->shakePriority, 64);
        EXPECT_EQ(set->shakeKind, c.shakes ? 3 : 0);
        EXPECT_EQ(set->shakeTimeLeft, c.shakes ? 0.5f : 0.0f);
        // A weaker shake waits until the next update has let the priority go.
        director->StartCameraShake(30.0f, 0, 2, 1.0f, nullptr, 0, 10);
        EXPECT_EQ(set->shakeKind, c.shakes ? 3 : 0);
        // A shake that runs holds its priority for its whole half second, so one update would not
        // free it.
        if (c.shakes) continue;
        // This update finds no kind running and drops the priority to -1, which lets the request
        // of priority 10 start.
        director->UpdateCameraShake(0, kFrame);
        director->StartCameraShake(30.0f, 0, 2, 1.0f, nullptr, 0, 10);
        EXPECT_EQ(set->shakeKind, 2);
    }
}

TEST_F(CameraShakeTest, ANewShakeReplacesOneOfNoHigherPriority) {
    const struct {
        const char* name;
        std::int32_t running;
        std::int32_t request;
        bool replaced;
    } cases[] = {
        {"lower is ignored", 64, 63, false},
        {"equal replaces", 64, 64, true},
        {"higher replaces", 64, 200, true},
        {"anything replaces no shake", -1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        director->ClearShake(0);
        // A running value of -1 starts nothing and leaves the cleared priority of -1, which even a
        // request of 0 beats.
        if (c.running >= 0) director->StartCameraShake(60.0f, 0, 3, 1.0f, nullptr, 0, c.running);
        director->StartCameraShake(30.0f, 0, 2, 7.0f, nullptr, 0, c.request);
        EXPECT_EQ(set->shakeKind, c.replaced ? 2 : 3);
        EXPECT_EQ(set->shakeAmplitude, c.replaced ? 7.0f : 1.0f);
        EXPECT_EQ(set->shakePriority, c.replaced ? c.request : c.running);
    }
    // A player without a camera set starts nothing and nothing fails.
    director->StartCameraShake(30.0f, 1, 3, 1.0f, nullptr, 0, 500);
    director->UpdateCameraShake(1, kFrame);
    EXPECT_EQ(director->sets[1].shakePriority, -1);
    // Still the 0 of the last case, so the request of 500 for player 1 did not reach player 0's
    // record.
    EXPECT_EQ(set->shakePriority, 0);
}

// The offset follows a sine of the elapsed share of the duration. With a quarter elapsed the sine
// is 1 and the eye moves 10 towards the target, from -500 to -490; with three quarters elapsed it
// stands at -510.
TEST_F(CameraShakeTest, KindFourMovesTheEyeAlongTheViewLineOverOneSinePeriod) {
    const float amplitude = 10.0f;
    const struct {
        const char* name;
        float leftOfDuration;
        float offset;  // toward the target is negative
    } cases[] = {
        {"at the start", 1.0f, 0.0f},   {"a quarter through", 0.75f, -amplitude},
        {"half way", 0.5f, 0.0f},       {"three quarters through", 0.25f, amplitude},
        {"at the end", 0.00001f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceCamera({0.0f, 100.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f});
        director->ClearShake(0);
        director->StartCameraShake(60.0f, 0, 4, amplitude, nullptr, 0, 64);
        // Writing the time left picks the phase directly. The update uses this value before it
        // takes its own step off; otherwise the quarter case would already be past the peak and
        // miss the 0.001 tolerance. The end case uses 0.00001 instead of 0, since a used-up time
        // clears the shake, and its offset of about 0.0006 still passes.
        set->shakeTimeLeft = c.leftOfDuration * set->shakeDuration;
        director->UpdateCameraShake(0, kFrame);
        EXPECT_NEAR(Camera().eye.z, -500.0f - c.offset, 1e-3f);
        EXPECT_EQ(Camera().eye.x, 0.0f);
        EXPECT_EQ(Camera().eye.y, 100.0f);
        EXPECT_EQ(Camera().target.z, 0.0f);
    }
}

// Random directions have no fixed result, so the checks test what holds for any draw: a bound, a
// radius or an untouched component. Each kind then runs twice from one seed to show that the
// result depends on RandomState alone.
TEST_F(CameraShakeTest, EachKindMovesItsOwnPartOfTheCamera) {
    const float amplitude = 0.5f;
    using Check = std::function<void(const zuno::S_VECTOR4& eye, const zuno::S_VECTOR4& target)>;
    const zuno::S_VECTOR4 eye0{0.0f, 100.0f, -500.0f, 1.0f};
    const struct {
        const char* name;
        std::int32_t kind;
        zuno::S_VECTOR4 target;
        Check check;
    } cases[] = {
        {"kind 1 turns a target about the world's vertical axis, scaled by its distance from the origin",
         1,
         {1000.0f, 50.0f, 0.0f, 1.0f},
         [&](const zuno::S_VECTOR4&, const zuno::S_VECTOR4& t) {
             EXPECT_EQ(t.x, 1000.0f);
             EXPECT_EQ(t.y, 50.0f);
             // The swing is at most 1000 * 0.5 = 500, and it must not be zero, or the shake did
             // nothing.
             EXPECT_LE(std::fabs(t.z), 1000.0f * amplitude);
             EXPECT_GT(std::fabs(t.z), 0.0f);
         }},
        {"kind 1 leaves a target at the origin",
         1,
         {0.0f, 0.0f, 0.0f, 1.0f},
         [&](const zuno::S_VECTOR4&, const zuno::S_VECTOR4& t) {
             EXPECT_EQ(t.x, 0.0f);
             EXPECT_EQ(t.z, 0.0f);
         }},
        {"kind 2 bobs the target's height and fourth component together",
         2,
         {0.0f, 100.0f, 0.0f, 1.0f},
         [&](const zuno::S_VECTOR4&, const zuno::S_VECTOR4& t) {
             EXPECT_LE(std::fabs(t.y - 100.0f), amplitude);
             // The same offset is added to both components, so w leaves 1 by as much as y leaves
             // 100.
             EXPECT_NEAR(t.w - 1.0f, t.y - 100.0f, 1e-5f);
             EXPECT_EQ(t.x, 0.0f);
             EXPECT_EQ(t.z, 0.0f);
         }},
        {"kind 3 puts the target on a sphere of the amplitude",
         3,
         {0.0f, 100.0f, 0.0f, 1.0f},
         [&](const zuno::S_VECTOR4&, const zuno::S_VECTOR4& t) {
             EXPECT_NEAR(std::sqrt(t.x * t.x + (t.y - 100.0f) * (t.y - 100.0f) + t.z * t.z), amplitude,
                         1e-4f);
             EXPECT_EQ(t.w, 1.0f);
         }},
        {"kind 5 drifts the target by 20 scaled by what is left of the time",
         5,
         {0.0f, 100.0f, 0.0f, 1.0f},
         [&](const zuno::S_VECTOR4&, const zuno::S_VECTOR4& t) {
             // Amplitude 0.5 leaves half of the duration, so the first step is 20 * 0.5 = 10 long.
             EXPECT_NEAR(std::sqrt(t.x * t.x + (t.y - 100.0f) * (t.y - 100.0f) + t.z * t.z),
                         20.0f * amplitude, 1e-3f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t seed : {1u, 12345u, 0xDEADBEEFu}) {
            // Seeding must come before the start, not just before the update, because kind 5
            // already draws its direction in StartCameraShake.
            RandomState = seed;
            PlaceCamera(eye0, c.target);
            director->ClearShake(0);
            director->StartCameraShake(60.0f, 0, c.kind, amplitude, nullptr, 0, 64);
            director->UpdateCameraShake(0, kFrame);
            c.check(Camera().eye, Camera().target);
            // None of the kinds in this table moves the eye; only kind 4 does, and it has its own
            // test.
            EXPECT_EQ(Camera().eye.z, eye0.z);
            EXPECT_EQ(Camera().viewDirty, 1);
            const zuno::S_VECTOR4 shaken = Camera().target;
            // The same seed shakes the same way.
            RandomState = seed;
            PlaceCamera(eye0, c.target);
            // No clear is needed here: the first shake still runs at priority 64, and an equal
            // priority replaces it.
            director->StartCameraShake(60.0f, 0, c.kind, amplitude, nullptr, 0, 64);
            director->UpdateCameraShake(0, kFrame);
            EXPECT_EQ(Camera().target.x, shaken.x);
            EXPECT_EQ(Camera().target.z, shaken.z);
        }
    }
}

// 600 frames last 10 s, so two steps of a millisecond leave the time scale almost at 1 and each
// step stays close to 20 long.
TEST_F(CameraShakeTest, KindFiveTurnsOnceItsDriftLeaves35UnitsAndKeepsHeading) {
    director->StartCameraShake(600.0f, 0, 5, 1.0f, nullptr, 0, 64);
    EXPECT_NEAR(
        std::sqrt(set->shakeVelocity.x * set->shakeVelocity.x + set->shakeVelocity.y * set->shakeVelocity.y +
                  set->shakeVelocity.z * set->shakeVelocity.z),
        20.0f, 1e-4f);
    EXPECT_EQ(set->shakeVelocity.w, 0.0f);
    const zuno::S_VECTOR4 first = set->shakeVelocity;
    // Two steps of 20 leave the ball of 35: the second turns to a new direction not against the old one.
    director->UpdateCameraShake(0, 1e-3f);
    director->UpdateCameraShake(0, 1e-3f);
    // The second step still goes along the old direction, to about 40, and only then is a new
    // velocity chosen for later steps.
    EXPECT_NEAR(set->shakeDrift.x, first.x * 2.0f, 0.1f);
    const zuno::S_VECTOR4& v = set->shakeVelocity;
    // A dot product of zero or more means that the new direction lies within 90 degrees of the old
    // one.
    EXPECT_GE(v.x * first.x + v.y * first.y + v.z * first.z, 0.0f);
}

// A step of 0 ends the shake instead of freezing it, and the target is not moved on the way out.
TEST_F(CameraShakeTest, APausedBattleClearsTheShake) {
    director->StartCameraShake(60.0f, 0, 3, 4.0f, nullptr, 0, 64);
    const zuno::S_VECTOR4 target = Camera().target;
    director->UpdateCameraShake(0, 0.0f);
    EXPECT_EQ(set->shakeKind, 0);
    EXPECT_EQ(set->shakePriority, -1);
    EXPECT_EQ(set->shakeTimeLeft, 0.0f);
    EXPECT_EQ(Camera().target.x, target.x);
    EXPECT_EQ(Camera().target.y, target.y);
}

}  // namespace
