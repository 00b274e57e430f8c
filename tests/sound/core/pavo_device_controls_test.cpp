// The listener, reverb, ducking and detector controls of the device core.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "platform/xaudio2/xaudio2_fx.h"
#include "sound/core/pavo_device_core.h"
#include "sound/fx/pavo_fx_level_detector.h"
#include "tests/sound/core/device_core_fixture.h"

namespace pavo_test {
namespace {

using win32::S_OK;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class DeviceControlsTest : public CDeviceCoreTest {
protected:
    // The base turns manual passes on before the device is created, so the new engine waits for
    // the test to step it. A failed ASSERT here makes gtest skip the test body, so the tests can
    // use core without a null check.
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), kPavoOk);
    }
};

// Compares bytes, not values: 0.0f and -0.0f count as different, while a NaN matches itself when
// its bits are the same.
bool SameListener(const PavoListener& a, const PavoListener& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(DeviceControlsTest, TheListenerStartsAtTheDefault) {
    PavoListener listener{};
    ASSERT_EQ(core->GetListener(&listener), kPavoOk);
    EXPECT_TRUE(SameListener(listener, kDefaultPavoListener));
    EXPECT_EQ(listener.front.z, -1.0f);
    // A null output is accepted while the device runs; there is simply nothing to fill.
    EXPECT_EQ(core->GetListener(nullptr), kPavoOk);
    EXPECT_EQ(core->GetPanner().front.z, -1.0f);
    EXPECT_EQ(core->GetPanner().speedOfSound, 343.5f);
}

// One SetListener call: flags selects the parts of the record to take, change spoils or edits one
// field of it, and what names the case in a failure message.
struct SListenerCase {
    std::uint32_t flags;
    void (*change)(PavoListener&);
    int result;
    const char* what;
};

// Each case starts from the default record.
const SListenerCase kListenerCases[] = {
    {0x10, [](PavoListener& l) { l.distanceScale = 0.0f; }, kPavoBadArgument, "scale 0"},
    {0x10, [](PavoListener& l) { l.distanceScale = std::numeric_limits<float>::infinity(); },
     kPavoBadArgument, "infinite scale"},
    {0x10, [](PavoListener& l) { l.distanceScale = 1.1754944e-38f; }, kPavoOk, "smallest scale"},
    {0x01, [](PavoListener& l) { l.position.x = kNaN; }, kPavoBadArgument, "NaN position"},
    {0x02, [](PavoListener& l) { l.position.x = kNaN; }, kPavoOk, "NaN position not selected"},
    {0x01, [](PavoListener& l) { l.position.w = kNaN; }, kPavoOk, "NaN w is not looked at"},
    {0x08, [](PavoListener& l) { l.up.z = std::numeric_limits<float>::infinity(); }, kPavoBadArgument,
     "infinite up"},
    {0x20, [](PavoListener& l) { l.rolloffFactor = 10.5f; }, kPavoBadArgument, "rolloff above 10"},
    {0x40, [](PavoListener& l) { l.dopplerFactor = -0.1f; }, kPavoBadArgument, "Doppler below 0"},
    {0x40, [](PavoListener& l) { l.dopplerFactor = 10.0f; }, kPavoOk, "Doppler 10"},
    {0x80, [](PavoListener& l) { l.rolloffFactor = kNaN; }, kPavoOk, "no part selected"},
};

TEST_F(DeviceControlsTest, SetListenerValidatesTheSelectedPartsOnly) {
    // No commit runs between the cases, so an accepted change stays pending and each result
    // depends on the checks of that one call.
    for (const SListenerCase& c : kListenerCases) {
        PavoListener listener = kDefaultPavoListener;
        c.change(listener);
        EXPECT_EQ(core->SetListener(&listener, c.flags), c.result) << c.what;
    }
    // A null record is refused once a part is selected, but passes with flags 0, where nothing has
    // to be read from it.
    EXPECT_EQ(core->SetListener(nullptr, kPavoListenerAll), kPavoBadArgument);
    EXPECT_EQ(core->SetListener(nullptr, 0), kPavoOk);
}

// Changes wait for the next commit that carries the listener flag; a refused change leaves the pending
// ones as they were.
TEST_F(DeviceControlsTest, ListenerChangesApplyAtTheNextListenerCommit) {
    PavoListener listener = kDefaultPavoListener;
    listener.position = {1.0f, 2.0f, 3.0f, 0.0f};
    listener.distanceScale = 2.0f;
    // Bit 0x80 selects no part, so only the position is taken. The record's scale of 2 is left
    // out, which is why the stored scale below is still 1.
    ASSERT_EQ(core->SetListener(&listener, kPavoListenerPosition | 0x80), kPavoOk);
    listener.distanceScale = 0.0f;
    EXPECT_EQ(core->SetListener(&listener, kPavoListenerScale), kPavoBadArgument);
    PavoListener stored{};
    ASSERT_EQ(core->GetListener(&stored), kPavoOk);
    EXPECT_EQ(stored.position.y, 2.0f);
    EXPECT_EQ(stored.distanceScale, 1.0f);

    // A commit whose flags are not zero and lack the listener bit leaves the panner at the old
    // position.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateSePlayer), kPavoOk);
    EXPECT_EQ(core->GetPanner().position.x, 0.0f);
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateListener), kPavoOk);
    const PavoPanner& panner = core->GetPanner();
    EXPECT_EQ(panner.position.x, 1.0f);
    EXPECT_EQ(panner.position.z, 3.0f);
    // The record gave w as 0; the panner holds the position as a point, with w set to 1.
    EXPECT_EQ(panner.position.w, 1.0f);
    EXPECT_EQ(panner.distanceScale, 1.0f);
    // The view looks from the new position along -z: the origin lies behind, below and to the left.
    EXPECT_EQ(panner.view.m[3][0], -1.0f);

    listener.distanceScale = 2.0f;
    ASSERT_EQ(core->SetListener(&listener, kPavoListenerScale), kPavoOk);
    // Flags 0 commit everything, the listener included. The scale divides the speed of sound:
    // 343.5 / 2 = 171.75.
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    EXPECT_EQ(core->GetPanner().speedOfSound, 343.5f / 2.0f);
}

TEST_F(DeviceControlsTest, TheListenerFocusTakesANegativeDistanceAsOff) {
    // The focus reaches the panner with no commit, unlike the listener record.
    EXPECT_EQ(core->SetListenerFocus(200.0f, 1.0f), kPavoOk);
    EXPECT_EQ(core->GetPanner().focus.z, 200.0f);
    EXPECT_EQ(core->SetListenerFocus(-1.0f, 0.5f), kPavoOk);
    EXPECT_EQ(core->GetPanner().focus.z, 0.0f);
    EXPECT_EQ(core->GetPanner().focusFactor, 0.5f);
    // Each refused call has one bad value: a factor above 1, a distance of exactly 0 (only a
    // negative one means off), and a NaN. The factor read afterwards is still the 0.5 of the last
    // accepted call.
    EXPECT_EQ(core->SetListenerFocus(200.0f, 1.5f), kPavoBadArgument);
    EXPECT_EQ(core->SetListenerFocus(0.0f, 1.0f), kPavoBadArgument);
    EXPECT_EQ(core->SetListenerFocus(kNaN, 1.0f), kPavoBadArgument);
    EXPECT_EQ(core->GetPanner().focusFactor, 0.5f);
}

// Expected values go through the library's own conversion, so they can be compared byte for byte
// with what the reverb effect reports.
XAUDIO2FX_REVERB_PARAMETERS Native(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& i3dl2) {
    XAUDIO2FX_REVERB_PARAMETERS native;
    ReverbConvertI3DL2ToNative(&i3dl2, &native);
    return native;
}

// The reverb is effect 0 of its voice. The block starts zeroed, so a failed read compares as zeros
// and not as stale memory.
XAUDIO2FX_REVERB_PARAMETERS ReverbParameters(IXAudio2Voice* reverb) {
    XAUDIO2FX_REVERB_PARAMETERS parameters{};
    EXPECT_EQ(reverb->GetEffectParameters(0, &parameters, sizeof(parameters)), S_OK);
    return parameters;
}

// Reads one channel, the last of six, to stand for them all; the graph tests check that all six
// start at the same volume.
float ReverbVolume(IXAudio2Voice* reverb) {
    float volumes[6];
    reverb->GetChannelVolumes(6, volumes);
    return volumes[5];
}

// The default environment as I3DL2 values: the decay HF ratio scaled by 0.6, the reflections raised by
// 600 hundredths of a decibel.
TEST_F(DeviceControlsTest, TheReverbsStartWithTheDefaultEnvironmentConverted) {
    // XAudio2 takes up effect parameters as a pass runs, so reading them before the first pass
    // would not show what Create set.
    Passes(1);
    const XAUDIO2FX_REVERB_PARAMETERS expected =
        Native({100.0f, -10000, 0, 0.0f, 1.0f, 0.3f, -9400, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f});
    for (IXAudio2Voice* reverb : {Sends(1)[1], Sends(3)[1]}) {
        const XAUDIO2FX_REVERB_PARAMETERS actual = ReverbParameters(reverb);
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0);
    }
    PavoReverbEnvironment environment{};
    float level = 0.0f;
    // GetReverb hands back the environment as the caller gave it, without the scaling and offset
    // that the effect's values carry.
    ASSERT_EQ(core->GetReverb(&environment, &level), kPavoOk);
    EXPECT_EQ(std::memcmp(&environment, &kDefaultPavoReverbEnvironment, sizeof(environment)), 0);
    EXPECT_EQ(level, 1.0f);
    EXPECT_EQ(core->GetReverb(nullptr, nullptr), kPavoOk);
}

// Parameters and levels change together, in the pass after the one commit.
TEST_F(DeviceControlsTest, SetReverbChangesParametersAndLevelsInOneCommit) {
    IXAudio2Voice* reverbA = Sends(1)[1];
    IXAudio2Voice* reverbB = Sends(3)[1];
    Passes(1);
    const XAUDIO2FX_REVERB_PARAMETERS before = ReverbParameters(reverbA);
    const PavoReverbEnvironment hall = {-1000.0f, -600.0f, 1.8f,   0.7f,   -2000.0f, 0.03f,
                                        -1400.0f, 0.06f,   100.0f, 100.0f, 5000.0f};
    ASSERT_EQ(core->SetReverb(&hall, 0.5f), kPavoOk);
    // The new values are already set but no pass has run, so the effect and the voice still report
    // the old ones.
    const XAUDIO2FX_REVERB_PARAMETERS stillBefore = ReverbParameters(reverbA);
    EXPECT_EQ(std::memcmp(&stillBefore, &before, sizeof(before)), 0);
    EXPECT_EQ(ReverbVolume(reverbA), 0.8f);
    Passes(1);
    // The two -1400 values have different origins: the reflections are -2000 + 600, while the late
    // reverb level is passed on as given. The decay ratio becomes 0.7 * 0.6 = 0.42.
    const XAUDIO2FX_REVERB_PARAMETERS expected = Native(
        {100.0f, -1000, -600, 0.0f, 1.8f, 0.7f * 0.6f, -1400, 0.03f, -1400, 0.06f, 100.0f, 100.0f, 5000.0f});
    for (IXAudio2Voice* reverb : {reverbA, reverbB}) {
        const XAUDIO2FX_REVERB_PARAMETERS actual = ReverbParameters(reverb);
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0);
        // The reverb voices have a base volume of 0.8, which the level multiplies: 0.8 * 0.5 =
        // 0.4.
        EXPECT_EQ(ReverbVolume(reverb), 0.4f);
    }
    // The level applies to the base volume and does not build on the last level, so going from 0.5
    // to 1.0 gives 0.8 again.
    ASSERT_EQ(core->SetReverb(&hall, 1.0f), kPavoOk);
    Passes(1);
    EXPECT_EQ(ReverbVolume(reverbB), 0.8f);
    PavoReverbEnvironment stored{};
    float level = 0.0f;
    ASSERT_EQ(core->GetReverb(&stored, &level), kPavoOk);
    EXPECT_EQ(stored.reflections, -2000.0f);
    EXPECT_EQ(level, 1.0f);
}

TEST_F(DeviceControlsTest, SetReverbRefusesBadValuesAndKeepsTheLastEnvironment) {
    PavoReverbEnvironment environment = kDefaultPavoReverbEnvironment;
    EXPECT_EQ(core->SetReverb(&environment, 1.5f), kPavoBadArgument);
    EXPECT_EQ(core->SetReverb(&environment, -0.1f), kPavoBadArgument);
    EXPECT_EQ(core->SetReverb(&environment, kNaN), kPavoBadArgument);
    EXPECT_EQ(core->SetReverb(nullptr, 0.5f), kPavoBadArgument);
    // The level is valid here, so the refusal can only come from the NaN in the environment.
    environment.density = kNaN;
    EXPECT_EQ(core->SetReverb(&environment, 0.5f), kPavoBadArgument);
    // Levels beyond the integer range are held at its edge; the engine then refuses what it cannot take.
    environment = kDefaultPavoReverbEnvironment;
    // XAudio2's reverb takes room levels up to 0 and decay times from 0.1 s, so both values lie
    // outside its range. The call gets past the argument checks and ends as a device failure, not
    // as a bad argument.
    environment.room = 1.0e30f;
    environment.decayTime = 0.05f;
    EXPECT_EQ(core->SetReverb(&environment, 0.5f), kPavoDeviceFailure);
    PavoReverbEnvironment stored{};
    float level = 0.0f;
    ASSERT_EQ(core->GetReverb(&stored, &level), kPavoOk);
    // The failed call must not be remembered: the room level and the reverb level are still those
    // from creation.
    EXPECT_EQ(stored.room, -10000.0f);
    EXPECT_EQ(level, 1.0f);
    // A pass would bring out a level left pending by the failed call; the volume would then be 0.4
    // instead of 0.8.
    Passes(1);
    EXPECT_EQ(ReverbVolume(Sends(1)[1]), 0.8f);
}

TEST_F(DeviceControlsTest, TheDetectorTakesItsThresholdAsAnAmplitude) {
    const PavoDetectorSettings settings = {-18.0f, 0.1f, -100.0f, 0};
    // The threshold is given in decibels and reaches the effect as 10^(-18 / 20) = 0.1259, while
    // the hold time passes unchanged.
    EXPECT_EQ(core->SetDuckDetector(&settings), S_OK);
    EXPECT_EQ(core->SetDuckDetector(nullptr), kPavoBadArgument);
    Passes(1);
    PavoDetectorParams block{};
    // The detector is the third target of route 2, behind the main submix and its reverb.
    ASSERT_EQ(Sends(2)[2]->GetEffectParameters(0, &block, sizeof(block)), S_OK);
    EXPECT_NEAR(block.threshold, 0.12589254f, 1e-7f);
    EXPECT_EQ(block.hold, 0.1f);
    EXPECT_EQ(core->SetSubmixDuck(0, nullptr), kPavoBadArgument);
}

TEST_F(DeviceControlsTest, DuckingNeedsTheExtraSubmixes) {
    // SetUp has already built a device with two extra submixes, and the fixture has room for one
    // core, so that one goes first.
    Destroy();
    ASSERT_EQ(Create({0x180000, 0, 2, 0, 0}), kPavoOk);
    const PavoDuckRecord duck = {0.5f, -20.0f, 0.1f, 1.0f, 1.0f, 0.0f};
    // With no extra submixes there is no detector either, so both ducking calls report a missing
    // part although their arguments are valid.
    EXPECT_EQ(core->SetSubmixDuck(0, &duck), kPavoMissingPart);
    const PavoDetectorSettings settings = {-18.0f, 0.1f, -100.0f, 0};
    EXPECT_EQ(core->SetDuckDetector(&settings), kPavoMissingPart);
}

TEST_F(DeviceControlsTest, WithoutADeviceEveryControlAnswersNoDevice) {
    // Shutdown ends the device but not the object, so its methods can still be called and must
    // answer without an engine.
    core->Shutdown();
    PavoListener listener = kDefaultPavoListener;
    EXPECT_EQ(core->SetListener(&listener, kPavoListenerAll), kPavoNoDevice);
    EXPECT_EQ(core->GetListener(&listener), kPavoNoDevice);
    EXPECT_EQ(core->SetListenerFocus(1.0f, 0.0f), kPavoNoDevice);
    EXPECT_EQ(core->SetReverb(&kDefaultPavoReverbEnvironment, 0.5f), kPavoNoDevice);
    // Null outputs are fine on a running device, so the answer here comes from the missing device
    // alone.
    EXPECT_EQ(core->GetReverb(nullptr, nullptr), kPavoNoDevice);
}

}  // namespace
}  // namespace pavo_test
