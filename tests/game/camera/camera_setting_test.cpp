/*
 * Checks which values camera settings and keyframe sets hold once they are built, reset or cleared
 * for a path. The reset tests first overwrite the fields with values that differ from the expected
 * ones, then call the reset and compare, so a field that was skipped shows up as a leftover.
 * ExpectUnset holds the one definition of an unset position slot that all four tests share.
 */
#include "game/camera/camera_setting.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// An unset slot is not all zero: 100000 marks roll, extraValue and fov, and -1 marks both clip
// distances. These values are exact in a float, so plain equality is enough.
void ExpectUnset(const CCameraPositionSlot& slot) {
    EXPECT_EQ(slot.eye.x, 0.0f);
    EXPECT_EQ(slot.eye.w, 0.0f);
    EXPECT_EQ(slot.target.z, 0.0f);
    EXPECT_EQ(slot.target.w, 0.0f);
    EXPECT_EQ(slot.roll, 100000.0f);
    EXPECT_EQ(slot.extraValue, 100000.0f);
    EXPECT_EQ(slot.fov, 100000.0f);
    EXPECT_EQ(slot.farZ, -1.0f);
    EXPECT_EQ(slot.nearZ, -1.0f);
}

// Each value here differs from the one ExpectUnset wants, for example nearZ 8 against -1.
void Scribble(CCameraPositionSlot& slot) {
    slot.eye = {1.0f, 2.0f, 3.0f, 1.0f};
    slot.target = {4.0f, 5.0f, 6.0f, 1.0f};
    slot.roll = 0.1f;
    slot.extraValue = 0.2f;
    slot.fov = 0.3f;
    slot.farZ = 900.0f;
    slot.nearZ = 8.0f;
}

TEST(CameraSettingTest, ASettingResetsToPlayNothingWithTheDefaultProjection) {
    CCameraSetting setting;
    Scribble(setting.endBlend);
    // Scribble leaves time alone, so it is dirtied separately.
    setting.endBlend.time = 2.0f;
    setting.placement.m[3][1] = 50.0f;
    setting.endTime = 3.0f;
    setting.fixedFrame = 30.0f;
    setting.speed = 2.0f;
    setting.boneIndex = 4;
    // The five switches written here take the opposite of their reset value, so both directions, 0
    // to 1 and 1 to 0, are covered.
    setting.followUnit = 0;
    setting.limitFrameMove = 0;
    setting.useGroundPosition = 0;
    setting.keepAboveGround = 1;
    setting.addUnitHeight = 1;
    setting.Reset();

    ExpectUnset(setting.endBlend);
    EXPECT_EQ(setting.endBlend.time, 0.0f);
    EXPECT_EQ(setting.placement.m[3][1], 0.0f);
    EXPECT_EQ(setting.motion, nullptr);
    EXPECT_EQ(setting.endTime, -1.0f);
    EXPECT_EQ(setting.fixedFrame, -1.0f);
    EXPECT_EQ(setting.speed, 1.0f);
    EXPECT_EQ(setting.nearZ, 16.0f);
    EXPECT_EQ(setting.farZ, 45000.0f);
    // 16 / 9 has no exact float, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(setting.aspect, 1.7777778f);
    EXPECT_EQ(setting.unit, nullptr);
    EXPECT_EQ(setting.boneIndex, -1);
    // Of the sixteen switches only following the unit, the frame limit and the ground position are on.
    const std::int32_t switches[] = {
        setting.followUnit,    setting.instantReturn,     setting.relativeToMotionStart,
        setting.option8,       setting.holdAtEnd,         setting.holdFirstFrame,
        setting.holdTwoFrames, setting.limitFrameMove,    setting.useGroundPosition,
        setting.useMainFacing, setting.keepAboveGround,   setting.useUnscaledTime,
        setting.behindCheck,   setting.unitIsPlayerFocus, setting.scaleHeightByUnitSize,
        setting.addUnitHeight};
    // Entries follow the order of the list above; the ones stand at followUnit, limitFrameMove and
    // useGroundPosition. Both arrays must grow together, since the byte comparison runs over the
    // size of this one.
    const std::int32_t expected[] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(switches, expected, sizeof(expected)), 0);
}

TEST(CameraSettingTest, ANewSettingStartsReset) {
    const CCameraSetting setting;
    ExpectUnset(setting.endBlend);
    EXPECT_EQ(setting.endTime, -1.0f);
    EXPECT_EQ(setting.nearZ, 16.0f);
    EXPECT_EQ(setting.boneIndex, -1);
}

TEST(CameraSettingTest, KeyframeSetResetUsesOneKeyAndClearsTheSwitches) {
    CCameraKeyframeSet set;
    for (CCameraKeyframe& key : set.keys) {
        Scribble(key.from);
        Scribble(key.to);
        key.duration = 1.5f;
        key.hold = 2.0f;
        key.kind = 5;
    }
    set.count = 8;
    set.startFromView = 1;
    set.playSound = 1;
    set.instantReturn = 1;
    set.Reset();

    for (const CCameraKeyframe& key : set.keys) {
        ExpectUnset(key.from);
        ExpectUnset(key.to);
        EXPECT_EQ(key.duration, 0.0f);
        EXPECT_EQ(key.hold, 0.0f);
        EXPECT_EQ(key.kind, 0);
    }
    // A reset set keeps one key in use, not none, although every key is blank.
    EXPECT_EQ(set.count, 1);
    EXPECT_EQ(set.startFromView, 0);
    EXPECT_EQ(set.playSound, 0);
    EXPECT_EQ(set.instantReturn, 0);
}

TEST(CameraSettingTest, ThePathClearUnsetsTheShotsButKeepsTheTiming) {
    CCameraKeyframeSet set;
    for (CCameraKeyframe& key : set.keys) {
        Scribble(key.from);
        Scribble(key.to);
        key.duration = 1.5f;
        key.hold = 2.0f;
        key.kind = 5;
    }
    set.count = 3;
    set.instantReturn = 1;
    set.ClearForPath();

    for (const CCameraKeyframe& key : set.keys) {
        ExpectUnset(key.from);
        ExpectUnset(key.to);
        EXPECT_EQ(key.duration, 1.5f);
        EXPECT_EQ(key.hold, 2.0f);
        EXPECT_EQ(key.kind, 5);
    }
    // The count drops to 0 here, where Reset leaves 1.
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.instantReturn, 0);
}

}  // namespace
