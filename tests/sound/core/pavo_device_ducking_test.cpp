// The game's ducking heard end to end: loud sound on route 2 compresses what plays on route 3, and the
// compression lets go after the detector's hold and the limiter's release.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "sound/core/pavo_device_core.h"
#include "tests/sound/core/device_core_fixture.h"
#include "tests/support/allocation_counter.h"

namespace pavo_test {
namespace {

using win32::S_OK;

constexpr float kMinus12Db = 0.25118864f;
constexpr float kDuckedGain = 0.39810717f;  // 10^(-0.4): 3:1 above -24 dBFS for a -12 dBFS signal

// Each gain moves in the direction given (-1 falling, +1 rising) but for the reverbs' faint noise.
bool Monotonic(std::vector<float>::const_iterator first, std::vector<float>::const_iterator last,
               float direction) {
    for (auto g = first + 1; g < last; ++g) {
        if ((*g - *(g - 1)) * direction < -1e-5f) return false;
    }
    return true;
}

class DeviceDuckingTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), kPavoOk);
        const PavoDuckRecord duck = {0.33333334f, -24.0f, 0.1f, 1.0f, 1.0f, 0.0f};
        ASSERT_EQ(core->SetSubmixDuck(0, &duck), kPavoOk);
        const PavoDetectorSettings detector = {-18.0f, 0.1f, -100.0f, 0};
        ASSERT_EQ(core->SetDuckDetector(&detector), S_OK);
    }

    // A mono tone on a route, placed on one channel of the route's first target.
    IXAudio2SourceVoice* Play(std::uint8_t route, float amplitude, UINT32 channel) {
        const std::vector<IXAudio2Voice*> targets = Sends(route);
        IXAudio2SourceVoice* voice = PlayLooped(targets, 1, Sine(amplitude));
        float matrix[8] = {};
        matrix[channel] = 1.0f;
        EXPECT_EQ(voice->SetOutputMatrix(targets[0], 1, 8, matrix), S_OK);
        return voice;
    }

    // One frame's commit and pass; the gain route 3 was heard at on output 1.
    float Frame() {
        EXPECT_EQ(UpdateOnDevice(0), kPavoOk);
        Passes(1);
        const std::vector<float> output = TakeOutput(engine);
        float peak = 0.0f;
        for (std::size_t i = 1; i < output.size(); i += 2) peak = std::max(peak, std::fabs(output[i]));
        return peak / kMinus12Db;
    }
};

TEST_F(DeviceDuckingTest, LoudSoundOnRouteTwoDucksRouteThreeUntilItsHoldAndReleaseRunOut) {
    IXAudio2SourceVoice* loud = Play(2, 1.0f, 0);
    Play(3, kMinus12Db, 1);
    std::vector<float> gains;
    for (int i = 0; i < 60; ++i) gains.push_back(Frame());
    // The first commit finds the detector still quiet; from the second the limiter closes in by a fifth of
    // the way each pass (attack 0.1 s).
    EXPECT_NEAR(gains[0], 1.0f, 1e-3f);
    EXPECT_NEAR(gains[1], 1.0f - 0.2f * (1.0f - kDuckedGain), 2e-3f);
    EXPECT_TRUE(Monotonic(gains.begin(), gains.end(), -1.0f));
    EXPECT_LT(gains[10], 0.5f);
    EXPECT_NEAR(gains.back(), kDuckedGain, 2e-3f);

    // Silence on route 2: the detector holds for a tenth of a second, then the limiter releases over a
    // second.
    ASSERT_EQ(loud->Stop(), S_OK);
    gains.clear();
    for (int i = 0; i < 300; ++i) gains.push_back(Frame());
    EXPECT_NEAR(gains[6], kDuckedGain, 2e-3f);
    EXPECT_TRUE(Monotonic(gains.begin() + 15, gains.end(), 1.0f));
    EXPECT_GT(gains[100], 0.8f);
    EXPECT_GT(gains.back(), 0.99f);

    TakeVoicesLeftAtRelease();
    Destroy();
    EXPECT_EQ(TakeVoicesLeftAtRelease(), 0u);
}

TEST_F(DeviceDuckingTest, CommitsAllocateNothing) {
    Play(2, 1.0f, 0);
    Play(3, kMinus12Db, 1);
    for (int i = 0; i < 8; ++i) Frame();
    std::uint32_t allocations = 0;
    for (int i = 0; i < 20; ++i) {
        {
            CAllocationCounter counter;
            EXPECT_EQ(UpdateOnDevice(0), kPavoOk);
            allocations += counter.Count();
        }
        Passes(1);
    }
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace pavo_test
