// Voices stepped pass by pass: levels, operation sets, buffers, loops, SamplesPlayed, flush, the graph.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/xaudio2/audio_fixture.h"

namespace xaudio2::test {
namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

using VoiceTest = CAudioTest;

// Values start at 1/4096, not 0, so a played frame can be told from silence, and each frame has
// its own value, so an output sample shows which input frame it came from. Dividing by a power of
// two is exact in float. The longest ramp used here, 8 passes of 480 frames, ends at 3840/4096,
// still below 1.0.
std::vector<float> Ramp(UINT32 frames) {
    std::vector<float> samples(frames);
    for (UINT32 i = 0; i < frames; ++i) samples[i] = static_cast<float>(i + 1) / 4096.0f;
    return samples;
}

// The output is interleaved stereo, so frame 3 has its left sample at index 6 and its right one at
// 7. The checked access throws on a short output, which fails the test instead of reading past the
// end.
float Left(const std::vector<float>& out, std::size_t frame) {
    return out.at(frame * 2);
}
float Right(const std::vector<float>& out, std::size_t frame) {
    return out.at(frame * 2 + 1);
}

// The count is read between passes, so it shows what the passes run so far have consumed. It adds
// up over successive buffers until an end of stream is played.
UINT64 SamplesPlayed(IXAudio2SourceVoice* voice) {
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    return state.SamplesPlayed;
}

UINT32 BuffersQueued(IXAudio2SourceVoice* voice) {
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    return state.BuffersQueued;
}

// Follows one tone through two matrices and three volumes. With x the sample after the source
// volume, the submix gets 0.8x and 0.3x. The master matrix makes that 0.8x + 0.5 * 0.3x = 0.95x on
// the left and 0.3x on the right. The submix volume 0.5 and the master volume 2.0 then cancel out.
TEST_F(VoiceTest, MonoToneThroughSubmixArrivesWithTheMatricesAndVolumes) {
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000), S_OK);
    XAUDIO2_SEND_DESCRIPTOR send{0, submix};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* source = MakeSource(Pcm16Format(1), nullptr, &sends);

    // Levels are stored one destination channel after another, with the source channels side by
    // side within each: the entry for source s and destination d is at d * sources + s. The 0.5 in
    // toMaster is therefore the right submix channel feeding the left output; a transposed reading
    // would put it on the other side.
    const float toSubmix[2] = {0.8f, 0.3f};              // source -> submix left, right
    const float toMaster[4] = {1.0f, 0.5f, 0.0f, 1.0f};  // left = sl + 0.5 sr; right = sr
    ASSERT_EQ(source->SetOutputMatrix(submix, 1, 2, toSubmix), S_OK);
    ASSERT_EQ(submix->SetOutputMatrix(master, 2, 2, toMaster), S_OK);
    ASSERT_EQ(source->SetVolume(0.5f), S_OK);
    ASSERT_EQ(submix->SetVolume(0.5f), S_OK);
    ASSERT_EQ(master->SetVolume(2.0f), S_OK);

    const std::vector<std::int16_t> tone = Tone(3 * kPassFrames, 0.5f);
    const XAUDIO2_BUFFER buffer = BufferOver(tone.data(), static_cast<UINT32>(tone.size() * 2));
    ASSERT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(source->Start(), S_OK);
    const std::vector<float> out = Run(3);

    // The length is checked first, so that a short run is reported as such and not as an exception
    // from the sample access below.
    ASSERT_EQ(out.size(), 3 * kPassFrames * 2);
    for (UINT32 i = 0; i < tone.size(); ++i) {
        // A 16-bit sample becomes a float by division by 32768; the second factor is the source
        // volume.
        const float x = tone[i] / 32768.0f * 0.5f;
        ASSERT_NEAR(Left(out, i), x * (0.8f + 0.3f * 0.5f) * 0.5f * 2.0f, 1e-4f) << i;
        ASSERT_NEAR(Right(out, i), x * 0.3f * 0.5f * 2.0f, 1e-4f) << i;
    }
}

// Reads back the matrix a send gets when nobody sets one. Mono goes at full level to the first two
// channels, stereo to mono takes half of each side, and otherwise channel n goes to channel n:
// with 3 to 2 the third source channel is dropped, and with 2 to 6 the last four destinations stay
// silent.
TEST_F(VoiceTest, SendsCarryTheDocumentedDefaultMatrix) {
    struct SCase {
        UINT32 source;
        UINT32 destination;
        std::vector<float> matrix;
    };
    const SCase cases[] = {
        {1, 1, {1}},
        {1, 2, {1, 1}},
        {1, 6, {1, 1, 0, 0, 0, 0}},
        {2, 1, {0.5f, 0.5f}},
        {2, 2, {1, 0, 0, 1}},
        {2, 6, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 2, {1, 0, 0, 0, 1, 0}},
    };
    for (const SCase& c : cases) {
        IXAudio2SubmixVoice* submix = nullptr;
        ASSERT_EQ(engine->CreateSubmixVoice(&submix, c.destination, 48000), S_OK);
        XAUDIO2_SEND_DESCRIPTOR send{0, submix};
        const XAUDIO2_VOICE_SENDS sends{1, &send};
        IXAudio2SourceVoice* source = MakeSource(FloatFormat(c.source), nullptr, &sends);
        // Filled with -1, a level none of the cases expects, so an entry that GetOutputMatrix
        // leaves unwritten fails the comparison.
        std::vector<float> matrix(c.matrix.size(), -1.0f);
        source->GetOutputMatrix(submix, c.source, c.destination, matrix.data());
        EXPECT_EQ(matrix, c.matrix) << c.source << " -> " << c.destination;
        // The source goes first: a submix that still receives a send refuses to be destroyed.
        source->DestroyVoice();
        submix->DestroyVoice();
    }
}

// Voice a plays on the left only and b on the right only, so each side of the output shows the
// state of one voice. Both changes are made under one set and must become audible in the same
// pass.
TEST_F(VoiceTest, ChangesOfOneOperationSetAppearTogetherAtThePassAfterTheCommit) {
    // Twenty passes of a constant level outlast the runs below, so a change in the output can come
    // only from a level or matrix, not from a buffer running out. The voices share this one block
    // of samples.
    const std::vector<float> dc(20 * kPassFrames, 0.25f);
    const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(dc.size() * 4));
    IXAudio2SourceVoice* a = MakeSource(FloatFormat(1));
    IXAudio2SourceVoice* b = MakeSource(FloatFormat(1));
    const float leftOnly[2] = {1.0f, 0.0f};
    const float rightOnly[2] = {0.0f, 1.0f};
    ASSERT_EQ(a->SetOutputMatrix(master, 1, 2, leftOnly), S_OK);
    ASSERT_EQ(b->SetOutputMatrix(master, 1, 2, rightOnly), S_OK);
    for (IXAudio2SourceVoice* voice : {a, b}) {
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(voice->Start(), S_OK);
    }
    std::vector<float> out = Run(1);
    EXPECT_FLOAT_EQ(Left(out, 0), 0.25f);
    EXPECT_FLOAT_EQ(Right(out, 0), 0.25f);

    constexpr UINT32 kSet = 7;
    ASSERT_EQ(a->SetVolume(2.0f, kSet), S_OK);
    ASSERT_EQ(b->SetOutputMatrix(master, 1, 2, leftOnly, kSet), S_OK);
    // Two passes without a commit must still sound as before: pending changes do not take effect
    // just because a pass goes by.
    out = Run(2);
    EXPECT_FLOAT_EQ(Left(out, 0), 0.25f);
    EXPECT_FLOAT_EQ(Right(out, kPassFrames + 10), 0.25f);

    ASSERT_EQ(engine->CommitChanges(kSet), S_OK);
    out = Run(1);
    // Doubling a gives 0.5 on the left and moving b adds its 0.25 there, which leaves the right
    // silent. Each frame is checked, so a pass that began with the old values and switched midway
    // would fail.
    for (UINT32 i = 0; i < kPassFrames; ++i) {
        ASSERT_FLOAT_EQ(Left(out, i), 0.5f + 0.25f) << i;
        ASSERT_FLOAT_EQ(Right(out, i), 0.0f) << i;
    }

    // Set 0 is at once; a start under a set waits for its commit.
    ASSERT_EQ(a->SetVolume(0.0f, XAUDIO2_COMMIT_NOW), S_OK);
    IXAudio2SourceVoice* c = MakeSource(FloatFormat(1));
    ASSERT_EQ(c->SetOutputMatrix(master, 1, 2, rightOnly), S_OK);
    ASSERT_EQ(c->SubmitSourceBuffer(&buffer), S_OK);
    // The buffer and the matrix are already in place when the start is issued under set 9, so the
    // missing commit is the only thing that keeps c silent in the next pass.
    ASSERT_EQ(c->Start(0, 9), S_OK);
    out = Run(1);
    EXPECT_FLOAT_EQ(Left(out, 0), 0.25f);
    EXPECT_FLOAT_EQ(Right(out, 0), 0.0f);
    ASSERT_EQ(engine->CommitChanges(XAUDIO2_COMMIT_ALL), S_OK);
    out = Run(1);
    EXPECT_FLOAT_EQ(Right(out, 0), 0.25f);
}

// LoopCount counts the repeats after the first time through, so 2 means the region is heard three
// times. Each jump back gives one loop callback, and the last way through runs on into the tail
// and gives the end callback instead. The number before the first colon in an event is the pass,
// the one at the end the buffer's tag.
TEST_F(VoiceTest, LoopingBufferLoopsLoopCountTimesWithLoopEndCallbacks) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1), &recorder);
    const float toLeft[2] = {1.0f, 0.0f};
    ASSERT_EQ(voice->SetOutputMatrix(master, 1, 2, toLeft), S_OK);
    const std::vector<float> ramp = Ramp(240);
    // The ramp holds 240 frames but only 200 are handed over, so playing past AudioBytes would
    // show up as ramp values where silence is expected.
    XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), 200 * 4, Tag(5), XAUDIO2_END_OF_STREAM);
    buffer.LoopBegin = 60;
    buffer.LoopLength = 120;
    buffer.LoopCount = 2;
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(2, &recorder);

    // 0..179, then 60..179 twice more, then 180..199: 440 frames.
    std::vector<UINT32> expected;
    for (UINT32 i = 0; i < 180; ++i) expected.push_back(i);
    for (int loop = 0; loop < 2; ++loop) {
        for (UINT32 i = 60; i < 180; ++i) expected.push_back(i);
    }
    for (UINT32 i = 180; i < 200; ++i) expected.push_back(i);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_FLOAT_EQ(Left(out, i), ramp[expected[i]]) << i;
    // The 440 frames fit into the first pass of 480, so the voice runs dry within that pass and
    // the rest of it must be silent.
    EXPECT_FLOAT_EQ(Left(out, expected.size()), 0.0f);
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"1:start:5", "1:loop:5", "1:loop:5", "1:end:5", "1:stream"}));
}

// 720 frames are one and a half passes: the count goes to 480, then to 720, and then stays there
// because the silence of a starved voice is not counted.
TEST_F(VoiceTest, SamplesPlayedStopsWhileStarvedAndReturnsToZeroAfterEndOfStream) {
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1));
    const std::vector<float> ramp = Ramp(720);
    const XAUDIO2_BUFFER first = BufferOver(ramp.data(), 720 * 4);
    ASSERT_EQ(voice->SubmitSourceBuffer(&first), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), 480u);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), 720u);
    Run(2);
    EXPECT_EQ(SamplesPlayed(voice), 720u);

    // Stop and a flush of nothing leave it.
    ASSERT_EQ(voice->Stop(), S_OK);
    ASSERT_EQ(voice->FlushSourceBuffers(), S_OK);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), 720u);

    // 240 frames end within one pass. Without the end-of-stream flag the count would go on from
    // 720 to 960; with it, the end of the buffer sets the count back to 0.
    const XAUDIO2_BUFFER last = BufferOver(ramp.data(), 240 * 4, nullptr, XAUDIO2_END_OF_STREAM);
    ASSERT_EQ(voice->SubmitSourceBuffer(&last), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), 0u);
    EXPECT_EQ(BuffersQueued(voice), 0u);
}

// Three buffers of three passes each are queued and the flush comes after the first pass, in the
// middle of buffer 1. Buffers 2 and 3 leave without a start callback, since they never began to
// play.
TEST_F(VoiceTest, FlushKeepsThePlayingBufferAndEndsTheOthersAtTheNextPass) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1), &recorder);
    const float toLeft[2] = {1.0f, 0.0f};
    ASSERT_EQ(voice->SetOutputMatrix(master, 1, 2, toLeft), S_OK);
    const std::vector<float> ramp = Ramp(3 * kPassFrames);
    // The three buffers share the same samples, so only their tags tell them apart in the
    // callbacks.
    for (std::uintptr_t tag = 1; tag <= 3; ++tag) {
        const XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), static_cast<UINT32>(ramp.size() * 4), Tag(tag));
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    }
    ASSERT_EQ(voice->Start(), S_OK);
    Run(1, &recorder);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"1:start:1"});

    ASSERT_EQ(voice->FlushSourceBuffers(), S_OK);
    // The flush call itself gives no callback; the end events of the dropped buffers arrive in the
    // next pass.
    EXPECT_TRUE(recorder.Take().empty());

    std::vector<float> out = Run(1, &recorder);
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"2:end:2", "2:end:3"}));
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 1u);
    EXPECT_EQ(state.pCurrentBufferContext, Tag(1));
    // These are passes 3 and 4: the last third of the kept buffer, then silence.
    out = Run(2, &recorder);
    // The kept buffer plays on to its end; its end is seen when the next pass asks for more.
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"4:end:1"});
    for (UINT32 i = 0; i < kPassFrames; ++i) ASSERT_FLOAT_EQ(Left(out, i), ramp[2 * kPassFrames + i]) << i;
    EXPECT_FLOAT_EQ(Left(out, kPassFrames), 0.0f);
    // Three passes' worth, from the kept buffer alone: the flushed buffers add nothing to the
    // count.
    EXPECT_EQ(SamplesPlayed(voice), 3 * kPassFrames);
}

// The voice was never started, so no buffer counts as playing and the flush keeps none, not even
// the first in the queue. The end events still come from a pass, in the order of submission and
// without start events.
TEST_F(VoiceTest, FlushOfAStoppedVoiceEndsEveryBuffer) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1), &recorder);
    const std::vector<float> ramp = Ramp(kPassFrames);
    for (std::uintptr_t tag = 1; tag <= 2; ++tag) {
        const XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), kPassFrames * 4, Tag(tag));
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    }
    ASSERT_EQ(voice->FlushSourceBuffers(), S_OK);
    Run(1, &recorder);
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"1:end:1", "1:end:2"}));
    EXPECT_EQ(BuffersQueued(voice), 0u);
}

// A second Start must neither restart the buffer nor advance it twice, so one pass still counts
// one pass of frames. After Stop the buffer keeps its place and the count stands still. The two
// calls at the end show that unknown flags are refused.
TEST_F(VoiceTest, StartAndStopRepeatedChangeNothing) {
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1));
    const std::vector<float> ramp = Ramp(4 * kPassFrames);
    const XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), static_cast<UINT32>(ramp.size() * 4));
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), kPassFrames);
    ASSERT_EQ(voice->Stop(), S_OK);
    ASSERT_EQ(voice->Stop(), S_OK);
    Run(1);
    EXPECT_EQ(SamplesPlayed(voice), kPassFrames);
    EXPECT_EQ(voice->Start(1), E_INVALIDARG);
    EXPECT_EQ(voice->Stop(0x1), E_INVALIDARG);
}

// The voice is created with a maximum ratio of 2.0, so asking for 8.0 succeeds but consumes only
// two passes of input per pass of output. Zero and negative ratios are raised to the lowest ratio,
// 1/1024, which takes about half a frame per pass.
TEST_F(VoiceTest, FrequencyRatioIsClampedToTheVoicesRange) {
    const std::vector<float> ramp = Ramp(8 * kPassFrames);
    const XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), static_cast<UINT32>(ramp.size() * 4));
    struct SCase {
        float ratio;
        UINT64 played;
    };
    for (const SCase& c : {SCase{8.0f, 2 * kPassFrames}, SCase{1.0f, kPassFrames}, SCase{0.0f, 0},
                           SCase{-3.0f, 0}, SCase{0.5f, kPassFrames / 2}}) {
        IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1), nullptr, nullptr, 2.0f);
        ASSERT_EQ(voice->SetFrequencyRatio(c.ratio), S_OK);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(voice->Start(), S_OK);
        Run(1);
        // The tolerance of one frame leaves room for the fraction of a frame that a resampled
        // voice may have read by the end of the pass.
        EXPECT_NEAR(static_cast<double>(SamplesPlayed(voice)), static_cast<double>(c.played), 1.0) << c.ratio;
        voice->DestroyVoice();
    }
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1));
    // NaN compares false with both limits, so it cannot be clamped and has to be an error.
    EXPECT_EQ(voice->SetFrequencyRatio(std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
}

TEST_F(VoiceTest, LevelsOutsideTheRulesFailAndChangeNothing) {
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1));
    ASSERT_EQ(voice->SetVolume(0.75f), S_OK);
    // The limit is 2^24 = 16777216 and is itself allowed, as the calls further down show. Above it
    // floats are 2 apart, so 16777218 is the nearest value that breaks the rule.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 16777218.0f, -16777218.0f};
    for (float level : bad) {
        EXPECT_EQ(voice->SetVolume(level), E_INVALIDARG) << level;
        // Only the first entry is bad. The second is valid, so one bad level must be enough to
        // refuse the matrix.
        const float matrix[2] = {level, 1.0f};
        EXPECT_EQ(voice->SetOutputMatrix(master, 1, 2, matrix), E_INVALIDARG) << level;
        EXPECT_EQ(voice->SetChannelVolumes(1, &level), E_INVALIDARG) << level;
    }
    // The volume was set to 0.75, away from the default of 1, while the matrix and the channel
    // volume still have their defaults. A refused call that stored its value would show in one of
    // these reads.
    float volume = 0.0f;
    voice->GetVolume(&volume);
    EXPECT_EQ(volume, 0.75f);
    float matrix[2] = {};
    voice->GetOutputMatrix(master, 1, 2, matrix);
    EXPECT_EQ(matrix[0], 1.0f);
    float channel = 0.0f;
    voice->GetChannelVolumes(1, &channel);
    EXPECT_EQ(channel, 1.0f);

    EXPECT_EQ(voice->SetVolume(16777216.0f), S_OK);
    EXPECT_EQ(voice->SetVolume(-16777216.0f), S_OK);
    const float two[2] = {1.0f, 1.0f};
    // The channel counts passed in must match the voices: here a mono source and a stereo master.
    EXPECT_EQ(voice->SetChannelVolumes(2, two), E_INVALIDARG);
    EXPECT_EQ(voice->SetOutputMatrix(master, 2, 2, two), E_INVALIDARG);
    EXPECT_EQ(voice->SetOutputMatrix(master, 1, 1, two), E_INVALIDARG);
    EXPECT_EQ(voice->SetOutputMatrix(master, 1, 2, nullptr), E_INVALIDARG);
}

// Each format is built to be consistent apart from the one field under test, so a refusal can be
// put down to that field. Formats at the edge of a rule are paired with ones just beyond it, such
// as 1000 and 999 Hz or 64 and 65 channels.
TEST_F(VoiceTest, SourceFormatsOutsideTheRulesFailAndCreateNoVoice) {
    auto extensible = [](WORD channels, DWORD mask, const win32::GUID& subFormat, WORD bits, WORD validBits) {
        WAVEFORMATEXTENSIBLE format{};
        format.Format = {WAVE_FORMAT_EXTENSIBLE,
                         channels,
                         48000,
                         48000u * channels * bits / 8,
                         static_cast<WORD>(channels * bits / 8),
                         bits,
                         22};
        format.Samples.wValidBitsPerSample = validBits;
        format.dwChannelMask = mask;
        format.SubFormat = subFormat;
        return format;
    };
    auto adpcm = [](WORD channels, WORD blockAlign, std::int16_t firstCoefficient) {
        ADPCMWAVEFORMAT format{};
        // Each channel of a block has a 7-byte header that also holds its first two samples; the
        // remaining bytes hold two samples each. Mono with 512 bytes gives (512 - 7) * 2 + 2 =
        // 1012, and stereo with 1024 gives (1024 - 14) * 2 / 2 + 2 = 1012.
        const WORD samples = static_cast<WORD>((blockAlign - 7 * channels) * 2 / channels + 2);
        // The extra size of 32 covers the two 16-bit fields and seven coefficient pairs of 4
        // bytes: 4 + 28.
        format.wfx = {WAVE_FORMAT_ADPCM, channels, 48000, 48000u * blockAlign / samples, blockAlign, 4, 32};
        format.wSamplesPerBlock = samples;
        format.wNumCoef = 7;
        const std::int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                          {240, 0}, {460, -208}, {392, -232}};
        for (int i = 0; i < 7; ++i) format.aCoef[i] = {pairs[i][0], pairs[i][1]};
        // 256 leaves the standard table as it is; another value makes a table that is well formed
        // but not the standard one.
        format.aCoef[0].iCoef1 = firstCoefficient;
        return format;
    };
    auto pcm = [](WORD channels, UINT32 rate, WORD bits) {
        const WORD align = static_cast<WORD>(channels * bits / 8);
        return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
    };
    const WAVEFORMATEXTENSIBLE ext51 = extensible(6, 0x3F, KSDATAFORMAT_SUBTYPE_PCM, 16, 16);
    // A channel mask of 0 names no speakers and is accepted, whereas the next format names three
    // speakers for two channels.
    const WAVEFORMATEXTENSIBLE extFloat = extensible(2, 0, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 32);
    const WAVEFORMATEXTENSIBLE extBadMask = extensible(2, 0x7, KSDATAFORMAT_SUBTYPE_PCM, 16, 16);
    const WAVEFORMATEXTENSIBLE extBadValid = extensible(2, 0x3, KSDATAFORMAT_SUBTYPE_PCM, 16, 24);
    const WAVEFORMATEXTENSIBLE extFloat16 = extensible(2, 0x3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 16, 16);
    win32::GUID unknownSubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    // Only the last byte changes, so the sub-format must be compared over its full length to be
    // told from PCM.
    unknownSubFormat.Data4[7] = 0;
    const WAVEFORMATEXTENSIBLE extUnknown = extensible(2, 0x3, unknownSubFormat, 16, 16);
    const ADPCMWAVEFORMAT adpcmMono = adpcm(1, 512, 256);
    const ADPCMWAVEFORMAT adpcmStereo = adpcm(2, 1024, 256);
    const ADPCMWAVEFORMAT adpcmThree = adpcm(3, 1536, 256);
    const ADPCMWAVEFORMAT adpcmCoefficient = adpcm(1, 512, 255);
    ADPCMWAVEFORMAT adpcmSamples = adpcm(1, 512, 256);
    // The block size of 512 calls for 1012 samples, so 1000 contradicts it.
    adpcmSamples.wSamplesPerBlock = 1000;
    const WAVEFORMATEX pcm8 = pcm(2, 48000, 8), pcm24 = pcm(2, 48000, 24), pcm32 = pcm(2, 48000, 32);
    const WAVEFORMATEX pcm12 = pcm(2, 48000, 12), rateLow = pcm(1, 999, 16), rateHigh = pcm(1, 200001, 16);
    const WAVEFORMATEX rateMin = pcm(1, 1000, 16), rateMax = pcm(1, 200000, 16),
                       channels64 = pcm(64, 48000, 16);
    const WAVEFORMATEX channels65 = pcm(65, 48000, 16), channels0 = pcm(0, 48000, 16);
    WAVEFORMATEX badAlign = pcm(2, 48000, 16);
    // Two channels of 16 bits need 4 bytes a frame.
    badAlign.nBlockAlign = 2;
    const WAVEFORMATEX float64 = {WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 384000, 8, 64, 0};
    const WAVEFORMATEX unknownTag = {0x0055, 2, 48000, 16000, 1, 0, 0};
    const WAVEFORMATEX wma3Channels = {WAVE_FORMAT_WMAUDIO2, 3, 48000, 16000, 2230, 16, 0};

    struct SCase {
        const char* name;
        const void* format;
        HRESULT expected;
    };
    const SCase cases[] = {
        {"pcm 8", &pcm8, S_OK},
        {"pcm 24", &pcm24, S_OK},
        {"pcm 32", &pcm32, S_OK},
        {"extensible 5.1", &ext51, S_OK},
        {"extensible float", &extFloat, S_OK},
        {"adpcm mono", &adpcmMono, S_OK},
        {"adpcm stereo", &adpcmStereo, S_OK},
        {"1000 Hz", &rateMin, S_OK},
        {"200000 Hz", &rateMax, S_OK},
        {"64 channels", &channels64, S_OK},
        {"pcm 12", &pcm12, E_INVALIDARG},
        {"999 Hz", &rateLow, E_INVALIDARG},
        {"200001 Hz", &rateHigh, E_INVALIDARG},
        {"65 channels", &channels65, E_INVALIDARG},
        {"0 channels", &channels0, E_INVALIDARG},
        {"block align", &badAlign, E_INVALIDARG},
        {"float 64", &float64, E_INVALIDARG},
        {"unknown tag", &unknownTag, E_INVALIDARG},
        {"extensible mask bits", &extBadMask, E_INVALIDARG},
        {"extensible valid bits", &extBadValid, E_INVALIDARG},
        {"extensible float 16", &extFloat16, E_INVALIDARG},
        {"extensible sub-format", &extUnknown, E_INVALIDARG},
        {"adpcm 3 channels", &adpcmThree, E_INVALIDARG},
        {"adpcm coefficient", &adpcmCoefficient, E_INVALIDARG},
        {"adpcm samples per block", &adpcmSamples, E_INVALIDARG},
        {"wma2 3 channels", &wma3Channels, E_INVALIDARG},
        {"null", nullptr, E_INVALIDARG},
    };
    // An empty send list, unlike a null one, gives the voice no destination at all. The 64-channel
    // case needs that, because a default send to the master would be refused for its channel
    // count.
    const XAUDIO2_VOICE_SENDS none{0, nullptr};
    for (const SCase& c : cases) {
        // The pointer starts out as some non-null value, so that a failed creation must be seen to
        // write null. It is used as a voice only after a success has replaced it.
        IXAudio2SourceVoice* voice = reinterpret_cast<IXAudio2SourceVoice*>(this);
        EXPECT_EQ(engine->CreateSourceVoice(&voice, static_cast<const WAVEFORMATEX*>(c.format), 0, 2.0f,
                                            nullptr, &none),
                  c.expected)
            << c.name;
        if (c.expected == S_OK) {
            ASSERT_NE(voice, nullptr) << c.name;
            voice->DestroyVoice();
        } else {
            EXPECT_EQ(voice, nullptr) << c.name;
        }
    }
    IXAudio2SourceVoice* voice = nullptr;
    const WAVEFORMATEX format = Pcm16Format(1);
    // 1025 is just above the highest maximum ratio that XAudio2 allows, 1024.
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 1025.0f), E_INVALIDARG);
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0x10), E_INVALIDARG);
    EXPECT_EQ(engine->CreateSourceVoice(nullptr, &format), win32::E_POINTER);
    // Sends stop at 8 channels a side.
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &channels64), E_INVALIDARG);
    const WAVEFORMATEX channels8 = pcm(8, 48000, 16);
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &channels8), S_OK);
    IXAudio2SubmixVoice* wide = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&wide, 9, 48000), E_INVALIDARG);
    // With an empty send list nine channels are accepted, so the refusal above came from the
    // default send and not from the submix itself.
    EXPECT_EQ(engine->CreateSubmixVoice(&wide, 9, 48000, 0, 0, &none), S_OK);
}

// A frame is 4 bytes here, so the 4000 bytes are 1000 frames, and the play and loop positions
// count frames. The voice is never started and no pass runs, so nothing leaves the queue, and its
// length shows whether each submission was taken.
TEST_F(VoiceTest, BuffersOutsideTheRulesFailAndQueueNothing) {
    IXAudio2SourceVoice* voice = MakeSource(Pcm16Format(2));
    const std::vector<std::int16_t> data(2 * 1000);
    // Each case begins as a valid buffer of 1000 frames and changes only the fields it is about.
    auto make = [&](auto change) {
        XAUDIO2_BUFFER buffer = BufferOver(data.data(), 4000);
        change(buffer);
        return buffer;
    };
    struct SCase {
        const char* name;
        XAUDIO2_BUFFER buffer;
        HRESULT expected;
    };
    const SCase cases[] = {
        {"plain", make([](auto&) {}), S_OK},
        {"play region", make([](auto& b) {
             // 999 + 1 = 1000 reaches exactly the end of the data, which is still allowed.
             b.PlayBegin = 999;
             b.PlayLength = 1;
         }),
         S_OK},
        {"infinite loop", make([](auto& b) { b.LoopCount = XAUDIO2_LOOP_INFINITE; }), S_OK},
        {"254 loops", make([](auto& b) {
             // 254 is the highest finite count, since 255 stands for an infinite loop. The region
             // ends at 10 + 990 = 1000, exactly at the end of play.
             b.LoopCount = 254;
             b.LoopBegin = 10;
             b.LoopLength = 990;
         }),
         S_OK},
        {"loop starts before play", make([](auto& b) {
             // The loop may begin before the play region as long as it ends after the play begin:
             // 50 + 60 = 110 lies beyond 100. The case "loop before play" below ends at exactly
             // 100 and is refused.
             b.PlayBegin = 100;
             b.LoopBegin = 50;
             b.LoopLength = 60;
             b.LoopCount = 1;
         }),
         S_OK},
        {"flags", make([](auto& b) { b.Flags = 0x1; }), XAUDIO2_E_INVALID_CALL},
        {"no data", make([](auto& b) { b.pAudioData = nullptr; }), XAUDIO2_E_INVALID_CALL},
        {"no bytes", make([](auto& b) { b.AudioBytes = 0; }), XAUDIO2_E_INVALID_CALL},
        {"partial frame", make([](auto& b) { b.AudioBytes = 3998; }), XAUDIO2_E_INVALID_CALL},
        {"play begin at end", make([](auto& b) { b.PlayBegin = 1000; }), XAUDIO2_E_INVALID_CALL},
        {"play past end", make([](auto& b) {
             // One frame too many: 500 + 501 = 1001.
             b.PlayBegin = 500;
             b.PlayLength = 501;
         }),
         XAUDIO2_E_INVALID_CALL},
        {"loop region without loops", make([](auto& b) { b.LoopBegin = 10; }), XAUDIO2_E_INVALID_CALL},
        {"loop length without loops", make([](auto& b) { b.LoopLength = 10; }), XAUDIO2_E_INVALID_CALL},
        {"256 loops", make([](auto& b) { b.LoopCount = 256; }), XAUDIO2_E_INVALID_CALL},
        {"loop begin at play end", make([](auto& b) {
             // The play region is frames 0 to 99, so a loop beginning at 100 starts outside it,
             // even though the data goes on.
             b.PlayLength = 100;
             b.LoopBegin = 100;
             b.LoopCount = 1;
         }),
         XAUDIO2_E_INVALID_CALL},
        {"loop past play end", make([](auto& b) {
             // 50 + 51 = 101 passes the play end at 100. The limit is the end of the play region,
             // not the end of the data.
             b.PlayLength = 100;
             b.LoopBegin = 50;
             b.LoopLength = 51;
             b.LoopCount = 1;
         }),
         XAUDIO2_E_INVALID_CALL},
        {"loop before play", make([](auto& b) {
             b.PlayBegin = 100;
             b.LoopBegin = 50;
             b.LoopLength = 50;
             b.LoopCount = 1;
         }),
         XAUDIO2_E_INVALID_CALL},
    };
    UINT32 queued = 0;
    for (const SCase& c : cases) {
        EXPECT_EQ(voice->SubmitSourceBuffer(&c.buffer), c.expected) << c.name;
        if (c.expected == S_OK) ++queued;
        EXPECT_EQ(BuffersQueued(voice), queued) << c.name;
    }
    EXPECT_EQ(voice->SubmitSourceBuffer(nullptr), XAUDIO2_E_INVALID_CALL);
    const UINT32 table[1] = {4000};
    // The buffer alone is valid; it is the packet table that a PCM voice refuses.
    const XAUDIO2_BUFFER_WMA wma{table, 1};
    const XAUDIO2_BUFFER plain = BufferOver(data.data(), 4000);
    EXPECT_EQ(voice->SubmitSourceBuffer(&plain, &wma), XAUDIO2_E_INVALID_CALL);

    // Fills the rest of the queue, counting the buffers the cases above left in it, so that the
    // next submission is exactly one too many.
    while (queued < XAUDIO2_MAX_QUEUED_BUFFERS) {
        ASSERT_EQ(voice->SubmitSourceBuffer(&plain), S_OK);
        ++queued;
    }
    EXPECT_EQ(voice->SubmitSourceBuffer(&plain), XAUDIO2_E_INVALID_CALL);
    EXPECT_EQ(BuffersQueued(voice), XAUDIO2_MAX_QUEUED_BUFFERS);
}

TEST_F(VoiceTest, SubmixesRunInAscendingStageOrderWithinAPass) {
    // The later stage is created first, so only the stage order puts the earlier one first in the pass.
    IXAudio2SubmixVoice* late = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&late, 1, 48000, 0, 20), S_OK);
    XAUDIO2_SEND_DESCRIPTOR toLate{0, late};
    const XAUDIO2_VOICE_SENDS lateSends{1, &toLate};
    IXAudio2SubmixVoice* early = nullptr;
    // The early submix feeds the late one, so the signal runs from the source through stage 10 and
    // stage 20 to the master. If the late one ran first, it would find no input in the only pass
    // and the output would be silent.
    ASSERT_EQ(engine->CreateSubmixVoice(&early, 1, 48000, 0, 10, &lateSends), S_OK);
    XAUDIO2_SEND_DESCRIPTOR toEarly{0, early};
    const XAUDIO2_VOICE_SENDS earlySends{1, &toEarly};
    IXAudio2SourceVoice* source = MakeSource(FloatFormat(1), nullptr, &earlySends);
    const std::vector<float> ramp = Ramp(kPassFrames);
    const XAUDIO2_BUFFER buffer = BufferOver(ramp.data(), kPassFrames * 4);
    ASSERT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(source->Start(), S_OK);
    const std::vector<float> out = Run(1);
    for (UINT32 i = 0; i < kPassFrames; ++i) ASSERT_FLOAT_EQ(Left(out, i), ramp[i]) << i;
}

TEST_F(VoiceTest, SendsMustTargetAStrictlyHigherStage) {
    IXAudio2SubmixVoice* stage5 = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&stage5, 2, 48000, 0, 5), S_OK);
    XAUDIO2_SEND_DESCRIPTOR send{0, stage5};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    // The target is at stage 5. An equal stage is refused as well as a higher one, which rules out
    // a submix feeding itself through a ring of sends; stage 4 below is accepted.
    for (UINT32 stage : {5u, 6u, 0xFFFFFFFFu}) {
        IXAudio2SubmixVoice* voice = nullptr;
        EXPECT_EQ(engine->CreateSubmixVoice(&voice, 2, 48000, 0, stage, &sends), E_INVALIDARG) << stage;
        EXPECT_EQ(voice, nullptr);
    }
    IXAudio2SubmixVoice* lower = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&lower, 2, 48000, 0, 4, &sends), S_OK);

    IXAudio2SourceVoice* source = MakeSource(FloatFormat(1));
    // A source voice takes no input, so it cannot be a destination even for a submix at stage 0.
    XAUDIO2_SEND_DESCRIPTOR toSource{0, source};
    const XAUDIO2_VOICE_SENDS sourceSends{1, &toSource};
    IXAudio2SubmixVoice* bad = nullptr;
    EXPECT_EQ(engine->CreateSubmixVoice(&bad, 2, 48000, 0, 0, &sourceSends), E_INVALIDARG);
    // The two entries are each valid alone; naming the same destination twice is what fails.
    XAUDIO2_SEND_DESCRIPTOR twice[2] = {{0, stage5}, {0, stage5}};
    const XAUDIO2_VOICE_SENDS twiceSends{2, twice};
    EXPECT_EQ(engine->CreateSubmixVoice(&bad, 2, 48000, 0, 0, &twiceSends), E_INVALIDARG);
    XAUDIO2_SEND_DESCRIPTOR filtered{0x80, stage5};
    const XAUDIO2_VOICE_SENDS filteredSends{1, &filtered};
    EXPECT_EQ(engine->CreateSubmixVoice(&bad, 2, 48000, 0, 0, &filteredSends), E_INVALIDARG);
}

// DestroyVoice returns nothing, so a refusal can be seen only by the sound going on. The submix is
// held by the source's send and the master by the submix's.
TEST_F(VoiceTest, DestroyVoiceIsRefusedWhileAnotherVoiceSendsToIt) {
    IXAudio2SubmixVoice* submix = nullptr;
    ASSERT_EQ(engine->CreateSubmixVoice(&submix, 2, 48000), S_OK);
    XAUDIO2_SEND_DESCRIPTOR send{0, submix};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    IXAudio2SourceVoice* source = MakeSource(FloatFormat(1), nullptr, &sends);
    const std::vector<float> dc(4 * kPassFrames, 0.25f);
    const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(dc.size() * 4));
    ASSERT_EQ(source->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(source->Start(), S_OK);

    submix->DestroyVoice();
    master->DestroyVoice();
    std::vector<float> out = Run(1);
    EXPECT_FLOAT_EQ(Left(out, 0), 0.25f);

    // With the sender gone the submix can be destroyed, so the order of these two calls matters.
    source->DestroyVoice();
    submix->DestroyVoice();
    out = Run(1);
    EXPECT_FLOAT_EQ(Left(out, 0), 0.0f);
    // The submix is gone: nothing may send to it any more.
    IXAudio2SourceVoice* late = nullptr;
    const WAVEFORMATEX format = FloatFormat(1);
    // The send list still holds the pointer to the destroyed submix, and creation must refuse it.
    EXPECT_EQ(engine->CreateSourceVoice(&late, &format, 0, 2.0f, nullptr, &sends), E_INVALIDARG);
}

// Destroys its own voice from a callback: refused on the audio thread.
class CDestroyingCallback : public CVoiceRecorder {
public:
    // The event is recorded before the attempt, so the log is complete whatever the attempt does.
    void OnBufferEnd(void* context) override {
        CVoiceRecorder::OnBufferEnd(context);
        if (voice != nullptr) voice->DestroyVoice();
    }
    // Set by the test and not owned; while it is null the callback only records.
    IXAudio2SourceVoice* voice = nullptr;
};

// Two buffers of 200 frames fit into one pass, so the attempt made at the end of the first is
// followed by more work for the same voice. The second buffer must still start, sound and end.
TEST_F(VoiceTest, DestroyVoiceIsRefusedOnTheAudioThread) {
    CDestroyingCallback callback;
    IXAudio2SourceVoice* voice = MakeSource(FloatFormat(1), &callback);
    callback.voice = voice;
    const std::vector<float> dc(200, 0.25f);
    const XAUDIO2_BUFFER buffer = BufferOver(dc.data(), static_cast<UINT32>(dc.size() * 4), Tag(1));
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(1, &callback);
    EXPECT_EQ(callback.Take(), (std::vector<std::string>{"1:start:1", "1:end:1", "1:start:1", "1:end:1"}));
    // Frame 399 is the last of the second buffer, so the voice was still playing after the first
    // attempt to destroy it.
    EXPECT_FLOAT_EQ(Left(out, 399), 0.25f);
    EXPECT_EQ(SamplesPlayed(voice), 400u);
    callback.voice = nullptr;
}

}  // namespace
}  // namespace xaudio2::test
