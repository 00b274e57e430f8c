/*
 * Checks how a sound's position is moved in split-screen play so that a sound near player 2 is
 * heard from where player 2's view has it. The first test compares the remap with a separate
 * look-at calculation in doubles; the second checks when RemapSoundPositionForPlayer2 applies it.
 * Listener and split view are static state of CSoundSystem, so both tests reset it before and
 * after, and set the listener before the split view.
 */
#include "game/camera/sound_position.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/sound/sound_system.h"
#include "game/unit/unit.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

// Doubles keep the rounding of the reference calculation far below the tolerance of 1e-2.
struct SVec {
    double x, y, z;
};
SVec Sub(SVec a, SVec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVec Cross(SVec a, SVec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(SVec a, SVec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
SVec Unit(SVec a) {
    // The length must not be zero, so ViewSpace needs a non-zero direction that is not parallel to
    // up.
    const double n = std::sqrt(Dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

// A point in the camera space of a right-handed look-at: (x, y, z) along the camera's right, up and back axes.
SVec ViewSpace(SVec eye, SVec direction, SVec up, SVec p) {
    // A right-handed look-at looks down its negative z axis, hence the negated direction. The top
    // axis needs no scaling, as back and right are already perpendicular unit vectors.
    const SVec back = Unit({-direction.x, -direction.y, -direction.z});
    const SVec right = Unit(Cross(up, back));
    const SVec top = Cross(back, right);
    const SVec d = Sub(p, eye);
    return {Dot(d, right), Dot(d, top), Dot(d, back)};
}

// The remap puts a point where it stands relative to the second view at the same place relative to the
// listener.
TEST(SplitViewRemapTest, APointKeepsItsPlaceRelativeToTheViewItIsHeardFrom) {
    CSoundSystem::ResetToStatic();
    const float listenerAt[3] = {100.0f, 20.0f, -50.0f};
    const float listenerFront[3] = {1.0f, 0.0f, 1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    CSoundSystem::SetListener(listenerAt, listenerFront, up);
    const float eye[4] = {-300.0f, 80.0f, 400.0f, 1.0f};
    // This direction and the listener's front are not of unit length, so the remap must not let
    // their lengths scale the result.
    const float direction[4] = {0.0f, -0.5f, -2.0f, 0.0f};
    CSoundSystem::SetSplitViewTransform(eye, direction);
    const SVec points[] = {{-300.0, 0.0, 100.0}, {-250.0, 10.0, 390.0}, {0.0, 0.0, 0.0}};
    for (const SVec& p : points) {
        float point[4] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 1.0f};
        // Changes the point in place; p keeps the original for the comparison.
        CSoundSystem::TransformForSplitView(point);
        const SVec fromView = ViewSpace({eye[0], eye[1], eye[2]}, {direction[0], direction[1], direction[2]},
                                        {0.0, 1.0, 0.0}, p);
        const SVec fromListener = ViewSpace({listenerAt[0], listenerAt[1], listenerAt[2]},
                                            {listenerFront[0], listenerFront[1], listenerFront[2]}, {0.0, 1.0, 0.0},
                                            {point[0], point[1], point[2]});
        EXPECT_NEAR(fromListener.x, fromView.x, 1e-2);
        EXPECT_NEAR(fromListener.y, fromView.y, 1e-2);
        EXPECT_NEAR(fromListener.z, fromView.z, 1e-2);
        EXPECT_NEAR(point[3], 1.0f, 1e-5f);
    }
    CSoundSystem::ResetToStatic();
}

class SoundPositionTest : public CUnitBattleFixture {
protected:
    SoundPositionTest() : CUnitBattleFixture("sound_position_") {}
};

// Only a sound strictly nearer player 2's unit, in split two-player play, moves.
TEST_F(SoundPositionTest, ASoundNearerTheSecondPlayerIsRemappedInSplitTwoPlayerPlay) {
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    StartBattle();
    // A fatal assertion inside StartBattle returns from that function alone, so the test has to
    // stop itself here.
    if (HasFatalFailure()) return;
    CSoundSystem::ResetToStatic();
    // A remap that only moves a point by +1000 in x.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 0.0f, 1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    CSoundSystem::SetListener(origin, front, up);
    // View and listener face the same way, so the remap is a plain shift from the view's place to
    // the listener's: x = 80 is 1080 from the view at -1000 and becomes 1080 from the listener at
    // 0.
    const float eye[4] = {-1000.0f, 0.0f, 0.0f, 1.0f};
    const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    CSoundSystem::SetSplitViewTransform(eye, direction);

    auto first = std::make_unique<CUnit>();
    auto second = std::make_unique<CUnit>();
    first->position = {0.0f, 0.0f, 0.0f, 1.0f};
    // Measured horizontally, x = 50 is equally far from both units, which gives the tie in the
    // second case.
    second->position = {100.0f, 50.0f, 0.0f, 1.0f};
    CProgressRecord* record = GetProgressRecord();
    const struct {
        const char* name;
        bool secondPlayer;
        bool bothUnits;
        float x;
        bool moved;
    } cases[] = {
        {"nearer player 2", true, true, 80.0f, true},
        {"equally far", true, true, 50.0f, false},
        {"nearer player 1", true, true, 20.0f, false},
        {"one player", false, true, 80.0f, false},
        {"no second unit", true, false, 80.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Flag and unit pointers are set again for each case, so no case depends on the one before
        // it.
        record->battle.progressFlags = c.secondPlayer ? kProgressFlagSecondPlayer : 0;
        battle->playerUnit[0] = first.get();
        battle->playerUnit[1] = c.bothUnits ? second.get() : nullptr;
        float position[4] = {c.x, 7.0f, 3.0f, 1.0f};
        EXPECT_EQ(RemapSoundPositionForPlayer2(position), c.moved);
        EXPECT_NEAR(position[0], c.moved ? c.x + 1000.0f : c.x, 1e-3f);
        EXPECT_NEAR(position[1], 7.0f, 1e-3f);
        EXPECT_NEAR(position[2], 3.0f, 1e-3f);
    }
    // A single view forced by the driver keeps every sound where it is.
    record->battle.progressFlags = kProgressFlagSecondPlayer;
    battle->playerUnit[1] = second.get();
    CStageFrameDriver* driver = CreateStageFrameDriver(&heap);
    ASSERT_NE(driver, nullptr);
    // The two calls differ in layoutInForce alone. The refused call must leave the position at 80,
    // where the second call picks it up.
    driver->layoutInForce = 0;
    float position[4] = {80.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(RemapSoundPositionForPlayer2(position));
    driver->layoutInForce = 1;
    EXPECT_TRUE(RemapSoundPositionForPlayer2(position));
    ReleaseStageFrameDriver();
    // The units belong to this test's unique_ptrs and die when it returns, so the battle must not
    // keep pointers to them.
    battle->playerUnit[0] = nullptr;
    battle->playerUnit[1] = nullptr;
    CSoundSystem::ResetToStatic();
}

}  // namespace
