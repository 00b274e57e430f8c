/*
 * Checks how a source voice spreads its channels over the speakers and the other sends of its
 * route. Tests create the voice with a channel count, track count and speaker mask, apply pans,
 * levels or matrices, and then read the result back from the underlying XAudio2 voice. Creating
 * again on the same object replaces the earlier voice, so one test can run many layouts. Calls
 * that do not apply answer 1, which is not a failure code, while a layout that cannot be played
 * fails.
 */
#include "sound/stream/pavo_stream_source_voice.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "tests/sound/core/device_core_fixture.h"

namespace {

using namespace pavo_test;

// One over the square root of two. A signal sent to two speakers at this level keeps its power, as
// 0.7071 squared is 0.5 and the two halves add up to 1.
constexpr float kHalf = 0.70710677f;
// The route with three sends: 0 is the eight-channel dry output, 1 the stereo reverb and 2 a
// single-channel detector.
constexpr std::uint8_t kRouteWithDetector = 2;

class StreamSourceVoiceTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        ASSERT_EQ(Create(kGameDevice), 0);
    }
    // Undoes SetUp from the inside out. The voice is a member and would outlive this method, so it
    // is destroyed by hand while the device and COM are still there.
    void TearDown() override {
        voice.Destroy();
        CDeviceCoreTest::TearDown();
        win32::CoUninitialize();
    }

    static WAVEFORMATEX Format(std::uint16_t channels) {
        // Two bytes per sample and channel: six channels give a 12-byte frame and 576,000 bytes
        // per second.
        const auto align = static_cast<WORD>(channels * 2);
        return {WAVE_FORMAT_PCM, channels, 48000, 48000u * align, align, 16, 0};
    }

    HRESULT Make(std::uint16_t channels, std::uint32_t tracks = 1, std::uint32_t mask = 0,
                 bool vorbis = false, std::uint8_t route = kRouteWithDetector) {
        const WAVEFORMATEX format = Format(channels);
        return voice.Create(core, &format, mask, vorbis, tracks, XAUDIO2_VOICE_USEFILTER, nullptr, route,
                            false);
    }

    // The matrix toward send `send` of the route, [output][channel].
    std::vector<float> Matrix(std::size_t send, std::uint32_t outputs) {
        // One row per output, one column per source channel. With six channels, the level from
        // channel 4 to output 1 is at 1 * 6 + 4 = 10.
        std::vector<float> matrix(outputs * voice.GetChannelCount());
        voice.GetVoice()->GetOutputMatrix(Sends(kRouteWithDetector).at(send), voice.GetChannelCount(),
                                          outputs, matrix.data());
        return matrix;
    }

    CPavoStreamSourceVoice voice;
};

TEST_F(StreamSourceVoiceTest, TrackLayoutsFollowTheRules) {
    struct SCase {
        std::uint16_t channels;
        std::uint32_t tracks;
        bool vorbis;
        bool allowed;
    };
    // Tracks must divide the channels evenly, so 6 as 4 fails, but that is not enough: 9 as 3
    // fails too, while 6 as 3 and 12 as 2 pass. A single track may have eight channels but not
    // nine, and Vorbis order is refused for more than one track.
    const SCase cases[] = {
        {12, 2, false, true},  {12, 1, false, false}, {9, 3, false, false}, {6, 3, false, true},
        {8, 2, false, true},   {8, 1, false, true},   {9, 1, false, false}, {6, 4, false, false},
        {13, 1, false, false}, {4, 2, true, false},   {1, 1, false, true},  {6, 1, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " as " << c.tracks << (c.vorbis ? " vorbis" : ""));
        const HRESULT result = Make(c.channels, c.tracks, 0, c.vorbis);
        if (!c.allowed) {
            // E_FAIL marks a refusal by the layout rules, which keeps it apart from the
            // E_INVALIDARG expected below.
            EXPECT_EQ(result, win32::E_FAIL);
        } else if (c.channels <= 8) {
            EXPECT_EQ(result, 0);
        } else {
            // The layout passes; the mixer itself takes no more than eight channels on a send.
            EXPECT_EQ(result, win32::E_INVALIDARG);
        }
    }
}

TEST_F(StreamSourceVoiceTest, ThreeStereoTracksMixToFrontLeftAndRight) {
    ASSERT_EQ(Make(6, 3), 0);
    const std::vector<float> dry = Matrix(0, 8);
    for (std::uint32_t o = 0; o < 8; ++o) {
        for (std::uint32_t c = 0; c < 6; ++c) {
            // In every stereo track the even channel is left and the odd one right, so channels 0,
            // 2 and 4 go to output 0 and 1, 3 and 5 to output 1.
            const float expected = (o == 0 && c % 2 == 0) || (o == 1 && c % 2 == 1) ? 1.0f : 0.0f;
            EXPECT_EQ(dry[o * 6 + c], expected) << o << " " << c;
        }
    }
    // At full send level the matrix entries read below are the plain routing, not scaled down.
    EXPECT_EQ(voice.SetSendLevel(1.0f), 0);
    const std::vector<float> reverb = Matrix(1, 2);
    EXPECT_EQ(reverb, (std::vector<float>{1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    // Each track answers to the group of its own number. Three tracks use groups 0 to 2, so group
    // 3 changes nothing, and group 1 sets channels 2 and 3.
    EXPECT_EQ(voice.SetGroupLevel(3, 0.5f), 1);
    EXPECT_EQ(voice.SetGroupLevel(1, 0.5f), 0);
    std::array<float, 6> volumes{};
    voice.GetVoice()->GetChannelVolumes(6, volumes.data());
    EXPECT_EQ(volumes, (std::array<float, 6>{1, 1, 0.5f, 0.5f, 1, 1}));
}

TEST_F(StreamSourceVoiceTest, AMonoCentreSourcePlaysFromTheCentreOnly) {
    // Mask 0x4 is the front centre speaker.
    ASSERT_EQ(Make(1, 1, 0x4), 0);
    EXPECT_EQ(Matrix(0, 8), (std::vector<float>{0, 0, 1, 0, 0, 0, 0, 0}));
    ASSERT_EQ(voice.SetSendLevel(1.0f), 0);
    const std::vector<float> reverb = Matrix(1, 2);
    // The reverb has no centre input, so the source goes to both sides at equal power.
    EXPECT_FLOAT_EQ(reverb[0], kHalf);
    EXPECT_FLOAT_EQ(reverb[1], kHalf);
    EXPECT_EQ(Matrix(2, 1), std::vector<float>{1.0f});
    // A source tied to the centre speaker cannot be panned.
    EXPECT_EQ(voice.SetPan(0.5f), 1);
}

TEST_F(StreamSourceVoiceTest, PanLawsPlaceAMonoSource) {
    ASSERT_EQ(Make(1), 0);
    struct SCase {
        const char* name;
        HRESULT (*apply)(CPavoStreamSourceVoice&);
        std::array<float, 8> dry;
    };
    // Outputs 0 and 1 are front left and right, 2 is centre, and 6 and 7 are the rear pair. A
    // negative second argument of Set3DPan means front. Each 3D case also feeds output 3, the
    // low-frequency channel, at full level, which a plain pan leaves at 0.
    const SCase cases[] = {
        {"pan -1", [](CPavoStreamSourceVoice& v) { return v.SetPan(-1.0f); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"pan 0", [](CPavoStreamSourceVoice& v) { return v.SetPan(0.0f); }, {kHalf, kHalf, 0, 0, 0, 0, 0, 0}},
        {"3D front",
         [](CPavoStreamSourceVoice& v) { return v.Set3DPan(0.0f, -1.0f, false); },
         {kHalf, kHalf, 0, 1, 0, 0, 0, 0}},
        {"3D rear",
         [](CPavoStreamSourceVoice& v) { return v.Set3DPan(0.0f, 1.0f, false); },
         {0, 0, 0, 1, 0, 0, kHalf, kHalf}},
        {"3D three speakers, centre",
         [](CPavoStreamSourceVoice& v) { return v.Set3DPan(0.0f, -1.0f, true); },
         {0, 0, 1, 1, 0, 0, 0, 0}},
        {"3D three speakers, left",
         [](CPavoStreamSourceVoice& v) { return v.Set3DPan(-1.0f, -1.0f, true); },
         {1, 0, 0, 1, 0, 0, 0, 0}},
        {"3D three speakers, right",
         [](CPavoStreamSourceVoice& v) { return v.Set3DPan(1.0f, -1.0f, true); },
         {0, 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.apply(voice), 0);
        const std::vector<float> dry = Matrix(0, 8);
        for (std::uint32_t o = 0; o < 8; ++o) EXPECT_NEAR(dry[o], c.dry[o], 1e-6) << o;
    }
    // Both pan calls are for mono sources; a stereo one answers 1.
    ASSERT_EQ(Make(2), 0);
    EXPECT_EQ(voice.SetPan(0.0f), 1);
    EXPECT_EQ(voice.Set3DPan(0.0f, 0.0f, false), 1);
}

TEST_F(StreamSourceVoiceTest, TheDefaultMatrixExchangesBackAndSidePairsAndACallersIdentityDoesNot) {
    ASSERT_EQ(Make(8), 0);
    std::vector<float> dry = Matrix(0, 8);
    for (std::uint32_t o = 0; o < 8; ++o) {
        // Flipping bit 1 swaps the pairs: outputs 4 and 5 take channels 6 and 7, and 6 and 7 take
        // 4 and 5. The first four stay put.
        const std::uint32_t from = o < 4 ? o : (o ^ 2);
        for (std::uint32_t c = 0; c < 8; ++c) EXPECT_EQ(dry[o * 8 + c], c == from ? 1.0f : 0.0f) << o << c;
    }
    float identity[64] = {};
    // Steps of nine walk the diagonal of an 8 by 8 matrix, as i * 8 + i is i * 9.
    for (int i = 0; i < 8; ++i) identity[i * 9] = 1.0f;
    ASSERT_EQ(voice.SetOutputMatrix(identity), 0);
    // The same matrix again changes nothing, which is answered with 1.
    EXPECT_EQ(voice.SetOutputMatrix(identity), 1);
    dry = Matrix(0, 8);
    for (std::uint32_t o = 0; o < 8; ++o) {
        for (std::uint32_t c = 0; c < 8; ++c) EXPECT_EQ(dry[o * 8 + c], c == o ? 1.0f : 0.0f) << o << c;
    }
    // Null brings back the default matrix, so output 4 takes channel 6 again.
    ASSERT_EQ(voice.SetOutputMatrix(nullptr), 0);
    EXPECT_EQ(Matrix(0, 8)[4 * 8 + 6], 1.0f);
}

TEST_F(StreamSourceVoiceTest, VorbisOrderedChannelsTakeTheirPlaces) {
    // dry[output][channel] after the default exchange, which sends the side pair to outputs 4 and 5 and the
    // back pair to 6 and 7.
    struct SCase {
        std::uint16_t channels;
        std::uint32_t mask;
        std::vector<std::vector<float>> dry;  // per output
    };
    const SCase cases[] = {
        // FL, FC, FR, SL, SR, LFE.
        {6,
         0x60F,
         {{1, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0},
          {0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 1},
          {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0}}},
        // FL, FC, FR, SL, SR, back centre (both backs at half power), LFE.
        {7,
         0x70F,
         {{1, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 1},
          {0, 0, 0, 1, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, kHalf, 0},
          {0, 0, 0, 0, 0, kHalf, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.channels);
        ASSERT_EQ(Make(c.channels, 1, 0, true), 0);
        // No mask was passed, so it was chosen from the channel count. 0x60F is the front pair,
        // centre, low-frequency and side pair; 0x70F adds back centre, 0x100.
        EXPECT_EQ(voice.GetChannelMask(), c.mask);
        const std::vector<float> dry = Matrix(0, 8);
        for (std::uint32_t o = 0; o < 8; ++o) {
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                EXPECT_FLOAT_EQ(dry[o * c.channels + ch], c.dry[o][ch]) << o << " " << ch;
            }
        }
    }
}

TEST_F(StreamSourceVoiceTest, CallsWithoutAVoiceAnswerOne) {
    EXPECT_EQ(voice.Start(), 1);
    EXPECT_EQ(voice.SetPitch(1.0f), 1);
    EXPECT_EQ(voice.SetOutputMatrix(nullptr), 1);
    BiquadCoefficients block{};
    EXPECT_EQ(voice.SetFilterParams(0, &block), 1);
    const WAVEFORMATEX format = Format(2);
    EXPECT_EQ(voice.Create(nullptr, &format, 0, false, 1, 0, nullptr, 0, false), win32::E_INVALIDARG);
    ASSERT_EQ(Make(2), 0);
    // Filter index 1 is accepted and index 2 is out of range.
    EXPECT_EQ(voice.SetFilterParams(2, &block), 1);
    EXPECT_EQ(voice.SetFilterParams(1, &block), 0);
    EXPECT_EQ(voice.SetPitch(1.0f), 0);
    EXPECT_EQ(voice.GetPitch(), 1.0f);
    float level = 0.0f;
    EXPECT_FALSE(voice.GetMeterLevel(&level));
    // The last argument asks for a meter, which Make never does. Without one, GetMeterLevel
    // returns false.
    ASSERT_EQ(voice.Create(core, &format, 0, false, 1, 0, nullptr, 0, true), 0);
    EXPECT_TRUE(voice.HasMeter());
    EXPECT_TRUE(voice.GetMeterLevel(&level));
    EXPECT_EQ(voice.SetFilterParams(1, &block), 0);
}

}  // namespace
