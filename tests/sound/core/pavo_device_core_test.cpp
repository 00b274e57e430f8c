/*
 * Builds device cores in caller-supplied memory and checks them from outside: the memory they ask
 * for, the voices and effects they create, the players they register, what a commit passes on, and
 * how shutdown ends. The tests step the engine with Passes, because sound and new effect
 * parameters show up only once a pass has run, and they send commits through the device thread.
 * Voices are reached through Sends: route 1 gives the main submix and a reverb, route 2 adds the
 * detector, and routes 3 and 4 begin with an extra submix. A test that builds several cores in
 * turn must call Destroy after each success, since the fixture holds one block of memory and one
 * core pointer.
 */
#include "sound/core/pavo_device_core.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_thread.h"
#include "platform/xaudio2/xaudio2_fx.h"
#include "sound/fx/pavo_fx_level_detector.h"
#include "sound/fx/pavo_fx_level_meter.h"
#include "sound/se/pavo_se_player.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_stream_player.h"
#include "tests/sound/core/device_core_fixture.h"

namespace pavo_test {
namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// ---- memory and creation ----

TEST(DeviceCoreMemoryTest, EffectMemoryFollowsTheFlagsAndTheExtraSubmixes) {
    // The three low bits of the counter switch the limiter, equaliser and meters on and off, which
    // covers all eight combinations. With limiter and meters together a second meter follows the
    // limiter, so that pair adds 160 + 1296 = 1456. All three flags need 1296 + 1456 + 1296 = 4048
    // bytes.
    for (std::uint32_t combination = 0; combination < 8; ++combination) {
        const bool limiter = (combination & 1) != 0;
        const bool equalizer = (combination & 2) != 0;
        const bool meters = (combination & 4) != 0;
        const std::uint32_t flags = (limiter ? 0x80000u : 0) | (equalizer ? 0x100000u : 0) |
                                    (meters ? 0x200000u : 0) | 0x7u;  // other bits are ignored
        // The equaliser and each meter 1,296 bytes, the limiter 160, the detector 128.
        const std::uint32_t main =
            (equalizer ? 1296u : 0) + (limiter ? (meters ? 1456u : 160u) : 0) + (meters ? 1296u : 0);
        // A first extra submix also brings the detector's 128 bytes. Five extras are sized like
        // four, although Create refuses five. Four with meters add 128 + 4 * 160 + 4 * 1296 = 5952
        // bytes.
        for (std::uint8_t extras = 0; extras <= 5; ++extras) {
            const std::uint32_t placed = std::min<std::uint32_t>(extras, 4);
            const std::uint32_t expected =
                extras == 0 ? main : main + 128 + placed * 160 + (meters ? placed * 1296 : 0);
            const PavoDeviceParams params = {flags, 0, 2, 0, extras};
            EXPECT_EQ(CPavoDeviceCore::GetRequiredEffectMemory(&params), expected)
                << std::hex << flags << " with " << int{extras} << " extras";
        }
    }
    // Equaliser 1296, main limiter 160, detector 128 and two extra limiters at 160 each make 1904.
    EXPECT_EQ(CPavoDeviceCore::GetRequiredEffectMemory(&kGameDevice), 1904u);
    // The sum leaves 4080 - 1904 = 2176 bytes for the core object, which sits in front of its
    // effects.
    EXPECT_EQ(kPavoDeviceCoreSize + CPavoDeviceCore::GetRequiredEffectMemory(&kGameDevice), 4080u);
}

using DeviceCoreCreateTest = CDeviceCoreTest;

TEST_F(DeviceCoreCreateTest, RefusesTooLittleMemoryAndBadArguments) {
    const std::uint32_t needed = kPavoDeviceCoreSize + CPavoDeviceCore::GetRequiredEffectMemory(&kGameDevice);
    // A pointer that is not null to begin with, so the null seen after the failed call shows that
    // Create cleared it.
    core = reinterpret_cast<CPavoDeviceCore*>(memory);
    EXPECT_EQ(CPavoDeviceCore::Create(&core, &kGameDevice, memory, needed - 1), kPavoBadArgument);
    EXPECT_EQ(core, nullptr);
    EXPECT_EQ(CPavoDeviceCore::Create(nullptr, &kGameDevice, memory, needed), kPavoBadArgument);
    EXPECT_EQ(CPavoDeviceCore::Create(&core, nullptr, memory, needed), kPavoBadArgument);
    EXPECT_EQ(CPavoDeviceCore::Create(&core, &kGameDevice, nullptr, needed), kPavoBadArgument);
    // The fixture's memory is aligned to 16 bytes, so 8 bytes further on the alignment is wrong
    // while the block still has enough room.
    EXPECT_EQ(CPavoDeviceCore::Create(&core, &kGameDevice, memory + 8, needed), kPavoBadArgument);
    // Exactly the needed size must do; one byte less was refused above.
    ASSERT_EQ(CPavoDeviceCore::Create(&core, &kGameDevice, memory, needed), kPavoOk);
    ASSERT_NE(core, nullptr);
    // This test calls the core's Create directly, so it has to store the engine itself for Destroy
    // to release.
    engine = core->GetEngine();
    // Running already.
    EXPECT_EQ(core->Initialize(&kGameDevice, memory + kPavoDeviceCoreSize), kPavoNoSlot);
}

TEST_F(DeviceCoreCreateTest, RefusesOutputLayoutsAndExtraCountsItCannotBuild) {
    PavoDeviceParams params = kGameDevice;
    // Four is refused as a requested layout. A device that has four channels is still usable when
    // eight are requested, as the matrix cases show.
    params.outputChannels = 4;
    EXPECT_EQ(Create(params), kPavoBadArgument);
    EXPECT_EQ(core, nullptr);
    params = kGameDevice;
    // The fixture's memory is far larger than four extras would take here, so it is the count that
    // gets refused and not the size.
    params.extraSubmixCount = 5;
    EXPECT_EQ(Create(params), kPavoBadArgument);
    EXPECT_EQ(core, nullptr);
}

TEST_F(DeviceCoreCreateTest, RefusesAProcessorWithoutSse2) {
    // The switch outlives this test, so TearDown turns it back; otherwise later tests would find
    // the feature still hidden.
    win32::SetProcessorFeatureHiddenForTest(win32::PF_XMMI64_INSTRUCTIONS_AVAILABLE, true);
    EXPECT_EQ(Create(kGameDevice), kPavoDeviceFailure);
    EXPECT_EQ(core, nullptr);
}

// One creation made to fail. The effect class matters only when the kind is an effect, and the
// flags must ask for that effect, or nothing of that class would be created to fail.
struct SInjectedFailure {
    ECreation kind;
    win32::CLSID effectClass;
    std::uint32_t flags;
    const char* what;
};

// Whatever part of the graph fails, Create reports a device failure and leaves no voice behind.
TEST_F(DeviceCoreCreateTest, AFailedPartOfTheGraphFailsCreateAndLeavesNoVoice) {
    // The meter's row adds the meter flag 0x200000, since the game's own flags build no meter.
    const SInjectedFailure failures[] = {
        {ECreation::Engine, {}, 0x180000, "the engine"},
        {ECreation::MasteringVoice, {}, 0x180000, "the mastering voice"},
        {ECreation::SubmixVoice, {}, 0x180000, "the main submix"},
        {ECreation::Effect, kPavoParamEqClassId, 0x180000, "the equaliser"},
        {ECreation::Effect, kPavoSimpleLimiterClassId, 0x180000, "the main limiter"},
        {ECreation::Effect, kPavoLevelMeterClassId, 0x380000, "the pre-limiter meter"},
        {ECreation::Effect, kPavoLevelDetectorClassId, 0x180000, "the detector"},
    };
    for (const SInjectedFailure& failure : failures) {
        // Called to empty the count, so the number taken after Create belongs to this case alone.
        TakeVoicesLeftAtRelease();
        FailNextCreation(failure.kind, static_cast<HRESULT>(0x88960002u), failure.effectClass);
        PavoDeviceParams params = kGameDevice;
        params.flags = failure.flags;
        EXPECT_EQ(Create(params), kPavoDeviceFailure) << failure.what;
        EXPECT_EQ(core, nullptr) << failure.what;
        EXPECT_EQ(TakeVoicesLeftAtRelease(), 0u) << failure.what;
    }
    // After all the failures the same memory must still yield a working device.
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
}

TEST_F(DeviceCoreCreateTest, ReverbVoicesThatFailAreLeftOutOfTheRoutes) {
    // One failure is injected, yet routes 1 and 3 both lose their reverb: the two reverbs are
    // present or absent together. Unlike the other effects, a missing reverb does not fail Create.
    FailNextCreation(ECreation::Effect, static_cast<HRESULT>(0x88960002u), CLSID_AudioReverb);
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    EXPECT_EQ(Sends(1).size(), 1u);
    // The main submix and the detector remain.
    EXPECT_EQ(Sends(2).size(), 2u);
    EXPECT_EQ(Sends(3).size(), 1u);
    PavoReverbEnvironment environment = kDefaultPavoReverbEnvironment;
    environment.room = -1000.0f;
    // The environment and level are accepted and stored even with no reverb voice to receive them.
    EXPECT_EQ(core->SetReverb(&environment, 0.5f), kPavoOk);
    float level = 0.0f;
    ASSERT_EQ(core->GetReverb(&environment, &level), kPavoOk);
    EXPECT_EQ(environment.room, -1000.0f);
    EXPECT_EQ(level, 0.5f);
}

// ---- the graph ----

struct SLevel {
    std::uint32_t out;
    std::uint32_t in;
    float level;
};

// An output device and a requested channel count, with the fold-down expected for them. The mask
// uses the standard speaker bits and decides which speaker each output channel is.
struct SMatrixCase {
    std::uint32_t deviceChannels;
    std::uint32_t deviceMask;
    std::uint32_t requested;
    std::vector<SLevel> levels;  // every other level is 0
    bool surround;               // speaker angles of 30 and 110 degrees, else 45 and 135
};

// One over the square root of two, about -3 dB. The centre goes to both sides at this level and so
// keeps its power: 0.5 + 0.5 = 1.
constexpr float kFold = 0.70710677f;

// Inputs 0 and 1 are front left and right, 2 is the centre, 3 the low-frequency channel, and 4 to
// 7 two left and right pairs. The mask matters as much as the count. With three channels and 0xB,
// the third output is the low-frequency speaker and takes input 3. With 0x7 it is a centre
// speaker, yet it stays silent and input 2 is folded to both sides. Where no output carries low
// frequencies, input 3 is dropped.
const std::vector<SMatrixCase>& MatrixCases() {
    static const std::vector<SMatrixCase> cases = {
        {2,
         0x3,
         2,
         {{0, 0, 1},
          {0, 2, kFold},
          {0, 4, kFold},
          {0, 6, kFold},
          {1, 1, 1},
          {1, 2, kFold},
          {1, 5, kFold},
          {1, 7, kFold}},
         false},
        {2,
         0x3,
         8,
         {{0, 0, 1},
          {0, 2, kFold},
          {0, 4, kFold},
          {0, 6, kFold},
          {1, 1, 1},
          {1, 2, kFold},
          {1, 5, kFold},
          {1, 7, kFold}},
         false},
        {3,
         0xB,
         6,
         {{0, 0, 1},
          {0, 2, kFold},
          {0, 4, kFold},
          {0, 6, kFold},
          {1, 1, 1},
          {1, 2, kFold},
          {1, 5, kFold},
          {1, 7, kFold},
          {2, 3, 1}},
         true},
        {3,
         0x7,
         6,
         {{0, 0, 1},
          {0, 2, kFold},
          {0, 4, kFold},
          {0, 6, kFold},
          {1, 1, 1},
          {1, 2, kFold},
          {1, 5, kFold},
          {1, 7, kFold}},
         true},
        {4,
         0x33,
         8,
         {{0, 0, 1}, {0, 2, kFold}, {1, 1, 1}, {1, 2, kFold}, {2, 4, 1}, {2, 6, 1}, {3, 5, 1}, {3, 7, 1}},
         true},
        {5, 0x3B, 6, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 4, 1}, {3, 6, 1}, {4, 5, 1}, {4, 7, 1}}, true},
        {6,
         0x3F,
         8,
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {4, 6, 1}, {5, 5, 1}, {5, 7, 1}},
         true},
        {7,
         0x70F,
         8,
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {4, 6, 1}, {5, 5, 1}, {5, 7, 1}},
         true},
        {8,
         0x63F,
         6,
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {6, 4, 1}, {6, 6, 1}, {7, 5, 1}, {7, 7, 1}},
         true},
        {8,
         0x63F,
         8,
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {7, 7, 1}},
         true},
    };
    return cases;
}

using DeviceCoreGraphTest = CDeviceCoreTest;

// Eight passes through the main submix, input channel i alone at 0.5 in pass i: the mastering output of each
// pass is one column of the fold-down matrix.
TEST_F(DeviceCoreGraphTest, TheMainSubmixFoldsItsEightChannelsOntoTheOutputLayout) {
    for (const SMatrixCase& c : MatrixCases()) {
        SCOPED_TRACE(testing::Message()
                     << c.deviceChannels << " device channels, " << c.requested << " asked");
        // The layout has to be in place before Create, which chooses the fold-down and the speaker
        // angles for it.
        ASSERT_TRUE(SetOutputDeviceLayout(c.deviceChannels, c.deviceMask));
        // No flags and no extras: the main chain holds no effect, so the output shows the matrix
        // alone.
        ASSERT_EQ(Create({0, 0, c.requested, 0, 0}), kPavoOk);
        // Eight segments of 480 frames with eight interleaved channels, 30,720 samples. Input 2
        // starts at index (2 * 480 + 0) * 8 + 2 = 7682.
        std::vector<float> segments(8 * kPassFrames * 8, 0.0f);
        for (std::uint32_t in = 0; in < 8; ++in) {
            for (std::uint32_t frame = 0; frame < kPassFrames; ++frame)
                segments[(in * kPassFrames + frame) * 8 + in] = 0.5f;
        }
        // A loop count of 0 plays the segments once, so each input channel sounds in a single
        // pass.
        PlayLooped({Sends(1)[0]}, 8, segments, 0);
        // Eight passes for the segments and two spare ones, in case the sound does not start in
        // the first pass.
        Passes(10);
        const std::vector<float> output = TakeOutput(engine);
        const std::uint32_t outs = c.deviceChannels;
        // Reads frame 240, the middle of a pass, well away from the change between two segments.
        auto at = [&](std::uint32_t pass, std::uint32_t out) {
            return output[(pass * kPassFrames + 240) * outs + out];
        };
        // Skips the silent passes before the source is heard. Input 0 reaches output 0 in each row
        // of the table, so the first pass with sound is the one for input 0.
        std::uint32_t first = 0;
        while (first < 10 && [&] {
            for (std::uint32_t out = 0; out < outs; ++out)
                if (at(first, out) != 0.0f) return false;
            return true;
        }()) {
            ++first;
        }
        // With a start no later than pass 2, the last one read is 2 + 7 = 9, still within the ten
        // passes recorded.
        ASSERT_LE(first, 2u);
        for (std::uint32_t in = 0; in < 8; ++in) {
            for (std::uint32_t out = 0; out < outs; ++out) {
                float expected = 0.0f;
                for (const SLevel& l : c.levels)
                    if (l.out == out && l.in == in) expected = l.level;
                // Dividing by the test amplitude of 0.5 turns the output sample back into a matrix
                // level.
                EXPECT_NEAR(at(first + in, out) / 0.5f, expected, 1e-6f)
                    << "input " << in << ", output " << out;
            }
        }
        const PavoPanner& panner = core->GetPanner();
        // The angles are in radians: 30 and 45 degrees in front, 110 and 135 degrees at the rear.
        EXPECT_NEAR(panner.frontAngles[1], c.surround ? 0.5235988f : 0.7853982f, 1e-6f);
        EXPECT_NEAR(panner.rearAngles[1], c.surround ? 1.9198622f : 2.3561945f, 1e-6f);
        // The next case needs the same memory and a new mastering voice for its layout.
        Destroy();
    }
}

// A submix may only send to a later stage: probing with one stage below and one at a voice's stage
// finds that voice's stage.
TEST_F(DeviceCoreGraphTest, SubmixesSitInTheirProcessingStages) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    struct SStage {
        IXAudio2Voice* voice;
        UINT32 stage;
        UINT32 channels;
        const char* what;
    };
    // Stages rise along the signal path: the reverbs and the detector run first, then the extra
    // submixes, then the main one. Two voices that share a stage cannot send to each other.
    const SStage stages[] = {
        {Sends(1)[0], 0x0F000000, 8, "main"},     {Sends(3)[0], 0x0A000000, 8, "extra 0"},
        {Sends(4)[0], 0x0A000000, 8, "extra 1"},  {Sends(2)[2], 0x08000000, 1, "detector"},
        {Sends(2)[1], 0x08000000, 2, "reverb A"}, {Sends(3)[1], 0x08000000, 2, "reverb B"},
    };
    for (const SStage& s : stages) {
        XAUDIO2_SEND_DESCRIPTOR send{0, s.voice};
        const XAUDIO2_VOICE_SENDS sends{1, &send};
        IXAudio2SubmixVoice* probe = nullptr;
        // For the main submix this probe sits at 0x0EFFFFFF and must be accepted. The second
        // probe, at 0x0F000000, must be refused; together they leave one possible stage.
        ASSERT_EQ(engine->CreateSubmixVoice(&probe, 1, 48000, 0, s.stage - 1, &sends), S_OK) << s.what;
        // XAudio2 will not destroy a voice that another still sends to, so the probe has to go
        // before the core takes its graph down.
        probe->DestroyVoice();
        EXPECT_EQ(engine->CreateSubmixVoice(&probe, 1, 48000, 0, s.stage, &sends), E_INVALIDARG) << s.what;
        XAUDIO2_VOICE_DETAILS details{};
        s.voice->GetVoiceDetails(&details);
        EXPECT_EQ(details.InputChannels, s.channels) << s.what;
        EXPECT_EQ(details.InputSampleRate, 48000u) << s.what;
    }
}

TEST_F(DeviceCoreGraphTest, ReverbsSpreadOverSixChannelsOfTheirTargetAtFourFifths) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    for (IXAudio2Voice* reverb : {Sends(1)[1], Sends(3)[1]}) {
        // Six reverb outputs by eight target inputs. XAudio2 stores the matrix target by target,
        // so the level from in to out is at out * 6 + in.
        float matrix[6 * 8];
        // A null destination is allowed because the reverb sends to a single voice.
        reverb->GetOutputMatrix(nullptr, 6, 8, matrix);
        // The last two reverb channels go to target channels 6 and 7, and 4 and 5 receive nothing
        // from the reverb.
        const UINT32 target[6] = {0, 1, 2, 3, 6, 7};
        for (UINT32 out = 0; out < 8; ++out) {
            for (UINT32 in = 0; in < 6; ++in)
                EXPECT_EQ(matrix[out * 6 + in], target[in] == out ? 1.0f : 0.0f);
        }
        float volumes[6];
        reverb->GetChannelVolumes(6, volumes);
        for (float v : volumes) EXPECT_EQ(v, 0.8f);
    }
}

enum class EEffect { Equalizer, Meter, Limiter };

struct SChainCase {
    std::uint32_t flags;
    std::vector<EEffect> main;
    std::vector<EEffect> extra;
};

// Reads the block that belongs to the expected kind and checks values typical of it, so an effect
// in the wrong position shows up. The ASSERTs leave only this helper; the calling test goes on
// with the next effect.
void ExpectEffect(IXAudio2Voice* voice, UINT32 index, EEffect kind) {
    switch (kind) {
        case EEffect::Equalizer: {
            PavoEqParams bands{};
            ASSERT_EQ(voice->GetEffectParameters(index, &bands, sizeof(bands)), S_OK);
            // Flat: every band's feed-forward equals its feedback.
            for (const BiquadCoefficients& band : bands.bands) {
                EXPECT_EQ(band.enabled, 1);
                EXPECT_EQ(band.b0, 1.0f);
                // The feedback coefficients are stored negated. With b1 = -negA1 and b2 = -negA2
                // the filter's numerator and denominator are the same, so the band has gain 1 at
                // every frequency.
                EXPECT_EQ(band.b1, -band.negA1);
                EXPECT_EQ(band.b2, -band.negA2);
            }
            break;
        }
        case EEffect::Meter: {
            PavoMeterLevels levels{};
            ASSERT_EQ(voice->GetEffectParameters(index, &levels, sizeof(levels)), S_OK);
            // The main and extra submixes both have eight channels, so this holds for a meter in
            // either chain.
            EXPECT_EQ(levels.channelCount, 8u) << index;
            break;
        }
        case EEffect::Limiter: {
            PavoLimiterParams settings{};
            ASSERT_EQ(voice->GetEffectParameters(index, &settings, sizeof(settings)), S_OK);
            EXPECT_EQ(std::memcmp(&settings, &kPavoLimiterIdle, sizeof(settings)), 0) << index;
            break;
        }
    }
}

// The main chain holds the equaliser, the pre-limiter meter, the limiter and the post-limiter meter that
// the flags ask for, in that order; each extra submix a meter (when asked) and its limiter.
TEST_F(DeviceCoreGraphTest, EffectChainsFollowTheFlags) {
    using enum EEffect;
    // Bit 0x080000 asks for the limiter, 0x100000 for the equaliser and 0x200000 for the meters.
    // The second main meter needs the limiter as well: 0x200000 gives one meter, 0x280000 one on
    // each side of the limiter. Extra submixes have their limiter whatever the flags say, since
    // ducking works through it.
    const SChainCase cases[] = {
        {0x000000, {}, {Limiter}},
        {0x080000, {Limiter}, {Limiter}},
        {0x100000, {Equalizer}, {Limiter}},
        {0x180000, {Equalizer, Limiter}, {Limiter}},
        {0x200000, {Meter}, {Meter, Limiter}},
        {0x280000, {Meter, Limiter, Meter}, {Meter, Limiter}},
        {0x380000, {Equalizer, Meter, Limiter, Meter}, {Meter, Limiter}},
    };
    for (const SChainCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        ASSERT_EQ(Create({c.flags, 0, 2, 0, 1}), kPavoOk);
        Passes(1);
        IXAudio2Voice* main = Sends(1)[0];
        for (UINT32 i = 0; i < c.main.size(); ++i) ExpectEffect(main, i, c.main[i]);
        PavoLimiterParams ignored;
        // An index one past the expected chain must be refused, which shows that the main chain
        // holds nothing more.
        EXPECT_EQ(main->GetEffectParameters(static_cast<UINT32>(c.main.size()), &ignored, sizeof(ignored)),
                  E_INVALIDARG);
        IXAudio2Voice* extra = Sends(3)[0];
        for (UINT32 i = 0; i < c.extra.size(); ++i) ExpectEffect(extra, i, c.extra[i]);
        Destroy();
    }
}

struct SRouteCase {
    std::uint8_t route;
    std::vector<const char*> targets;
};

TEST_F(DeviceCoreGraphTest, RoutesMapOntoTheirSendTargets) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    // Route 2 reaches the main submix, its reverb and the detector, so the voices to compare the
    // other routes with are taken from here.
    const std::vector<IXAudio2Voice*> routeTwo = Sends(2);
    ASSERT_EQ(routeTwo.size(), 3u);
    IXAudio2Voice* const main = routeTwo[0];
    IXAudio2Voice* const reverbA = routeTwo[1];
    IXAudio2Voice* const extra0 = Sends(3)[0];
    XAUDIO2_VOICE_DETAILS details{};
    routeTwo[2]->GetVoiceDetails(&details);
    EXPECT_EQ(details.InputChannels, 1u);  // the detector
    const std::vector<IXAudio2Voice*> mainPair = {main, reverbA};
    // Route numbers with no meaning of their own fall back to the main submix and its reverb
    // instead of going silent.
    for (std::uint8_t route : {0, 1, 5, 6, 7, 255}) EXPECT_EQ(Sends(route), mainPair) << int{route};
    EXPECT_EQ(Sends(3).size(), 2u);
    // Route 3 has a reverb of its own, separate from the one beside the main submix.
    EXPECT_NE(Sends(3)[1], reverbA);
    // Route 4 goes to the second extra submix alone, with no reverb.
    EXPECT_EQ(Sends(4).size(), 1u);
    EXPECT_NE(Sends(4)[0], extra0);
    // With no array to fill, the count is 0 and not the number of targets.
    EXPECT_EQ(core->GetOutputSends(nullptr, 2), 0u);

    Destroy();
    ASSERT_EQ(Create({0x180000, 0, 2, 0, 0}), kPavoOk);
    // Without extra submixes there is no detector, so route 2 shrinks to two targets and routes 3
    // and 4 fall back to the main pair.
    EXPECT_EQ(Sends(2).size(), 2u);
    EXPECT_EQ(Sends(3), Sends(1));
    EXPECT_EQ(Sends(4), Sends(1));
}

// ---- registration and the commit ----

using DeviceCoreUpdateTest = CDeviceCoreTest;

TEST_F(DeviceCoreUpdateTest, PlayersTakeTheFirstFreeSlotOfTheirKind) {
    std::vector<std::unique_ptr<CPavoStreamPlayer>> players;
    // These players are never opened; the core only needs their addresses to fill its slots.
    for (int i = 0; i < 5; ++i) players.push_back(std::make_unique<CPavoStreamPlayer>(nullptr));
    CPavoStreamPlayer* streams[5];
    for (int i = 0; i < 5; ++i) streams[i] = players[i].get();
    CPavoSePlayer effects[2];
    CPavoInMemoryStreamPlayer voices[2] = {CPavoInMemoryStreamPlayer(nullptr), CPavoInMemoryStreamPlayer(nullptr)};
    // A core that was constructed but never initialised answers no device, even for a valid
    // player.
    CPavoDeviceCore idle;
    EXPECT_EQ(idle.RegisterStreamPlayer(streams[0]), kPavoNoDevice);
    EXPECT_EQ(idle.Update(0), kPavoNoDevice);

    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    EXPECT_EQ(core->RegisterStreamPlayer(nullptr), kPavoBadArgument);
    // A successful registration returns the slot number, 0 to 3 for stream players.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(core->RegisterStreamPlayer(streams[i]), i);
    EXPECT_EQ(core->RegisterStreamPlayer(streams[4]), kPavoNoSlot);
    EXPECT_EQ(core->UnregisterStreamPlayer(streams[4]), kPavoBadArgument);
    // Unregistering returns the slot it freed. The next player to register lands in that gap, so a
    // player's slot depends on what was freed before and not on the order of registration alone.
    EXPECT_EQ(core->UnregisterStreamPlayer(streams[1]), 1);
    EXPECT_EQ(core->RegisterStreamPlayer(streams[4]), 1);
    EXPECT_EQ(core->UnregisterStreamPlayer(nullptr), kPavoBadArgument);

    EXPECT_EQ(core->RegisterSePlayer(&effects[0]), 0);
    // Sound-effect and in-memory players have one slot each, counted apart from the stream slots.
    EXPECT_EQ(core->RegisterSePlayer(&effects[1]), kPavoNoSlot);
    EXPECT_EQ(core->UnregisterSePlayer(&effects[1]), kPavoBadArgument);
    EXPECT_EQ(core->RegisterInMemoryStreamPlayer(&voices[0]), 0);
    EXPECT_EQ(core->RegisterInMemoryStreamPlayer(&voices[1]), kPavoNoSlot);
    EXPECT_EQ(core->UnregisterInMemoryStreamPlayer(&voices[0]), 0);
    EXPECT_EQ(core->UnregisterInMemoryStreamPlayer(&voices[0]), kPavoBadArgument);

    // Shutdown forgets them all.
    core->Shutdown();
    // This player was still registered at Shutdown. The answer is no device rather than its slot
    // number.
    EXPECT_EQ(core->UnregisterSePlayer(&effects[0]), kPavoNoDevice);
    EXPECT_EQ(core->Update(0), kPavoNoDevice);
}

// What can be seen of a commit: the status of the sound-effect play and the level each stream
// player has taken. The defaulted comparison checks all of it at once.
struct SCommits {
    std::uint32_t seStatus;
    float streamLevels[4];
    bool operator==(const SCommits&) const = default;
};

// Stream players in memory of their own, created on the core as the engine creates them.
class CStreamPlayers {
public:
    // Create builds the player inside the block it is given. On failure the pointer stays null and
    // the block is freed here; on success the destructor frees it through the player's address,
    // which has to be the start of the block.
    explicit CStreamPlayers(CPavoDeviceCore* core) {
        const StreamOpenParams params{0, 0, nullptr, 0};
        for (CPavoStreamPlayer*& player : players) {
            void* memory = ::operator new(CPavoStreamPlayer::GetRequiredMemory(), std::align_val_t{16});
            EXPECT_EQ(CPavoStreamPlayer::Create(&player, core, &params, memory, CPavoStreamPlayer::GetRequiredMemory()),
                      kPavoOk);
            if (player == nullptr) ::operator delete(memory, std::align_val_t{16});
        }
    }
    // The object is a local of its test, so the players are gone before TearDown destroys the core
    // they were created on.
    ~CStreamPlayers() {
        for (CPavoStreamPlayer* player : players) {
            if (player == nullptr) continue;
            // The player was built in raw memory, so its destructor is called by hand, and the
            // memory is freed with the alignment it was allocated with.
            player->~CPavoStreamPlayer();
            ::operator delete(player, std::align_val_t{16});
        }
    }
    // A copy would destroy and free the same players twice.
    CStreamPlayers(const CStreamPlayers&) = delete;
    CStreamPlayers& operator=(const CStreamPlayers&) = delete;

    // This only leaves a change pending on each player; a commit that carries the player's flag
    // passes it on.
    void SetLevels(float level) {
        for (CPavoStreamPlayer* player : players) EXPECT_EQ(player->SetLevel(level), kPavoOk);
    }
    // The level each core carries once its worker has taken what was committed to it.
    std::array<float, 4> Levels(const std::array<float, 4>& expected) {
        std::array<float, 4> levels{};
        // The levels are taken over on another thread, so this polls about 2000 times with 1 ms
        // between tries. If they never match, the last ones read are returned, and the caller's
        // comparison then shows them.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            for (int i = 0; i < 4; ++i) {
                StreamStatus status{};
                players[i]->GetStreamStatus(&status);
                levels[i] = status.level;
            }
            if (levels == expected) break;
            win32::Sleep(1);
        }
        return levels;
    }

    CPavoStreamPlayer* players[4] = {};
};

TEST_F(DeviceCoreUpdateTest, FlagsChooseWhatIsCommittedAndZeroMeansEverything) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    // A sound-effect player whose play waits for a commit that carries flag 0x1.
    const SePlayerParams record = {0, 1, 1, 1, 1, 0};
    alignas(16) static std::uint8_t playerMemory[2048];
    CPavoSePlayer* effects = nullptr;
    ASSERT_EQ(CPavoSePlayer::Create(&effects, core, &record, playerMemory, sizeof(playerMemory)), kPavoOk);
    CStreamPlayers streams(core);
    // Two plays of cue 0 of bank 0, which is empty: each fails at its commit, and its status falls to 0.
    // Each stream player has a level change pending, which its core takes at the player's commit.
    const SePlayParams play{};
    std::uint32_t handle = 0;
    // Takes the handle by reference, so it looks at the latest play. The status starts at 0xFF, a
    // value no check expects, so a GetStatus that writes nothing is noticed.
    auto commits = [&](const std::array<float, 4>& expectedLevels) {
        std::uint32_t status = 0xFF;
        effects->GetStatus(handle, &status);
        const std::array<float, 4> levels = streams.Levels(expectedLevels);
        return SCommits{status, {levels[0], levels[1], levels[2], levels[3]}};
    };

    ASSERT_EQ(effects->Play(0, &play, &handle), kPavoOk);
    streams.SetLevels(0.5f);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    EXPECT_EQ(commits({0.5f, 0.5f, 0.5f, 0.5f}), (SCommits{0, {0.5f, 0.5f, 0.5f, 0.5f}}));
    // The first handle is given back and one more full commit runs, so the second play starts with
    // nothing left over.
    ASSERT_EQ(effects->ReleaseHandle(handle), kPavoOk);
    ASSERT_EQ(UpdateOnDevice(0xFFFFFFFF), kPavoOk);
    ASSERT_EQ(effects->Play(0, &play, &handle), kPavoOk);
    streams.SetLevels(0.25f);
    // No commit has run since Play and SetLevels: the play still waits with status 3, and the
    // levels are the old ones.
    EXPECT_EQ(commits({0.5f, 0.5f, 0.5f, 0.5f}), (SCommits{3, {0.5f, 0.5f, 0.5f, 0.5f}}));
    // Each stream player has its own bit, counted up from player 0. Shifted by 2 it names the
    // third player, whose level alone drops to 0.25.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateStreamPlayer0 << 2), kPavoOk);
    EXPECT_EQ(commits({0.5f, 0.5f, 0.25f, 0.5f}), (SCommits{3, {0.5f, 0.5f, 0.25f, 0.5f}}));
    // The listener's bit touches no player, so the play and the other three levels stay pending.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateListener), kPavoOk);
    EXPECT_EQ(commits({0.5f, 0.5f, 0.25f, 0.5f}), (SCommits{3, {0.5f, 0.5f, 0.25f, 0.5f}}));
    // Now the play is committed and fails on the empty bank, while stream players 0, 1 and 3 still
    // wait.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateSePlayer | kPavoUpdateInMemoryPlayer), kPavoOk);
    EXPECT_EQ(commits({0.5f, 0.5f, 0.25f, 0.5f}), (SCommits{0, {0.5f, 0.5f, 0.25f, 0.5f}}));
    // The changes left pending through the selective commits were not lost; flags 0 pass them on.
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    EXPECT_EQ(commits({0.25f, 0.25f, 0.25f, 0.25f}), (SCommits{0, {0.25f, 0.25f, 0.25f, 0.25f}}));
    // The player lives in static memory, which nothing frees or destroys for it, so it is shut
    // down and destroyed by hand while the core still exists.
    effects->Shutdown();
    effects->~CPavoSePlayer();
}

// Every extra submix's limiter gets its duck record's values, with slope 1 while the detector is quiet.
TEST_F(DeviceCoreUpdateTest, EachCommitDucksEveryExtraSubmix) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    const PavoDuckRecord duck = {0.33333334f, -24.0f, 0.1f, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(core->SetSubmixDuck(0, &duck), kPavoOk);
    // The flags name the sound-effect player only, yet the duck settings arrive: ducking is part
    // of a commit whatever its flags select.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateSePlayer), kPavoOk);
    Passes(1);
    PavoLimiterParams first{};
    ASSERT_EQ(Sends(3)[0]->GetEffectParameters(0, &first, sizeof(first)), S_OK);
    // The record's slope of one third is held back while the detector hears nothing. Slope 1 means
    // no compression, so the limiter has the record's other values but does not duck yet.
    EXPECT_EQ(first.slope, 1.0f);
    EXPECT_EQ(first.thresholdDb, -24.0f);
    EXPECT_EQ(first.attack, 0.1f);
    EXPECT_EQ(first.release, 1.0f);
    EXPECT_EQ(first.makeUpGain, 1.0f);
    PavoLimiterParams second{};
    ASSERT_EQ(Sends(4)[0]->GetEffectParameters(0, &second, sizeof(second)), S_OK);
    // Extra 1 was given no record and must still be idle, so a record set for one submix does not
    // leak into the other.
    EXPECT_EQ(std::memcmp(&second, &kPavoLimiterIdle, sizeof(second)), 0);

    // Sound on route 2 wakes the detector: the next commit hands extra 0 its slope.
    PlayLooped(Sends(2), 1, Sine(0.5f));
    // The detector must have processed the sine before the commit reads it. One more pass after
    // the commit then makes the new slope readable.
    Passes(2);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    Passes(1);
    ASSERT_EQ(Sends(3)[0]->GetEffectParameters(0, &first, sizeof(first)), S_OK);
    EXPECT_EQ(first.slope, 0.33333334f);
}

// ---- the device thread ----

TEST_F(DeviceCoreUpdateTest, GraphWorkAndCommitsRunOnTheDeviceThreadInTheMultithreadedApartment) {
    // This thread never initialised COM: the engine could only have been made on the device thread.
    ASSERT_FALSE(win32::IsComInitializedOnThread());
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    // The fields start with values that a finished job would not leave, so a job that never ran
    // fails the checks below.
    struct SSeen {
        CPavoDeviceCore* core;
        win32::DWORD thread;
        bool com;
        int result;
    } seen{core, 0, false, -100};
    // Run has to wait for the job to end, because the job writes to a local of this test that is
    // read right afterwards.
    core->GetJobThread()->Run(
        [](void* argument) {
            auto* s = static_cast<SSeen*>(argument);
            s->thread = win32::GetCurrentThreadId();
            s->com = win32::IsComInitializedOnThread();
            s->result = s->core->Update(0);
        },
        &seen);
    EXPECT_NE(seen.thread, win32::GetCurrentThreadId());
    EXPECT_TRUE(seen.com);
    EXPECT_EQ(seen.result, kPavoOk);
}

TEST_F(DeviceCoreUpdateTest, WaitForPassAnswersOnceAPassEndsAndGivesUpAfterAHundredMilliseconds) {
    ASSERT_EQ(Create(kGameDevice), kPavoOk);
    CPavoDeviceCore::CEngineCallback* callback = core->GetEngineCallback();
    // WaitForPass answers 1 for a pass and 0 for a timeout, so -1 means it has not returned yet.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = callback->WaitForPass(); });
    const std::uint32_t before = callback->GetPassCount();
    // The waiter may begin to wait only after a pass has already ended, so a single pass could be
    // missed. Passes are run until it answers.
    while (result.load() == -1) {
        Passes(1);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_GT(callback->GetPassCount(), before);
    // A pass is 480 frames at 48,000 Hz, which makes 10 ms, so the clock advances by 10 with each
    // pass.
    EXPECT_EQ(core->GetClockMs(), callback->GetPassCount() * 10u);

    const auto start = std::chrono::steady_clock::now();
    // No one runs a pass now, so the wait can only end by its timeout.
    EXPECT_EQ(callback->WaitForPass(), 0);
    // The bound is 95 ms instead of 100 to allow for a coarse system timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

TEST_F(DeviceCoreUpdateTest, ShutdownLeavesNoLiveVoice) {
    // The fullest graph: both main effects, all meters and the highest extra count. It needs 2176
    // + 4048 + 5952 = 12,176 bytes, which the fixture's block can hold.
    ASSERT_EQ(Create({0x380000, 0, 2, 0, 4}), kPavoOk);
    Passes(2);
    // The fixture holds its own reference to the engine. It goes first, so that Shutdown drops the
    // last one and the engine counts the voices still alive at that moment. The pointer is cleared
    // so that Destroy does not release the engine again.
    engine->Release();
    engine = nullptr;
    // Empties the count, so the one below covers Shutdown alone.
    TakeVoicesLeftAtRelease();
    EXPECT_EQ(core->Shutdown(), kPavoOk);
    EXPECT_EQ(TakeVoicesLeftAtRelease(), 0u);
    EXPECT_EQ(core->GetEngine(), nullptr);
    PavoListener listener;
    EXPECT_EQ(core->GetListener(&listener), kPavoNoDevice);
    // The callback can still be reached while the core object exists; with no engine to end a
    // pass, the wait returns 0.
    EXPECT_EQ(core->GetEngineCallback()->WaitForPass(), 0);
}

}  // namespace
}  // namespace pavo_test
