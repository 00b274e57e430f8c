#include "game/camera/follow_camera.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

namespace {

constexpr float kDefaults[kCameraFollowSettingCount] = {32.0f, 24.0f, 32.0f, -0.08726646f, 0.78539819f, 10.0f,
                                                        0.25f, 8.0f,  5.0f,  0.25f,        4.0f,        0.25f};

TEST(FollowCameraTest, FollowSettingsStartAtTheDefaults) {
    float settings[kCameraFollowSettingCount];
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

TEST(FollowCameraTest, AStagePresetFillsRowOneAndSetsTheFlagsByTheSwitches) {
    const float pose[kCameraPoseValueCount] = {0.5f, 300.0f, 0.2f, 1.0f, 80.0f, 2.0f, 0.0f, 3.0f, 0.45f};
    float settings[kCameraFollowSettingCount];
    InitCameraFollowSettings(settings);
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
    EXPECT_TRUE(std::equal(&once.presets[0][0], &once.presets[0][0] + 18, &twice.presets[0][0]));
    EXPECT_TRUE(std::equal(&once.paramRows[0][0], &once.paramRows[0][0] + 24, &twice.paramRows[0][0]));

    twice.SetStagePreset(pose, settings, 1, 0, 0);
    EXPECT_EQ(twice.flags & CFollowCamera::kFlagSnapPresets, 0u);
    EXPECT_NE(twice.flags & CFollowCamera::kFlagReloadPreset, 0u);
}

}  // namespace
