// Sounds made by the content writers, played by voices and compared with their source: PCM, float and
// extensible within their quantisation, MS-ADPCM and xWMA within stated tolerances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/media_headless.h"
#include "tests/platform/xaudio2/audio_fixture.h"
#include "tools/content/wav_writer.h"
#include "tools/content/xwma_writer.h"

namespace xaudio2::test {
namespace {

using win32::S_OK;

// Two tones per channel, the right channel shifted, peaking below 0.5, faded in and out over 5 ms (a
// lossy codec smears a sound that starts or stops at full level).
std::vector<float> Music(UINT32 frames, UINT32 channels) {
    // Widened first, so that the product is not taken in 32 bits.
    std::vector<float> samples(std::size_t{frames} * channels);
    // 240 frames are 5 ms at 48,000 Hz. A short sound fades over half its length: 10 frames give a
    // fade of 5.
    const UINT32 fade = std::min<UINT32>(240, frames / 2);
    for (UINT32 i = 0; i < frames; ++i) {
        // The smaller of the two ramps wins, capped at 1. The first and last frames have gain 0,
        // and frame 120 of a long sound has 0.5.
        const double gain = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        for (UINT32 c = 0; c < channels; ++c) {
            // Each further channel runs 1.3 ms (62.4 frames) ahead, so swapped or merged channels
            // show up as an error in Compare.
            const double t = i / 48000.0 + c * 0.0013;
            samples[std::size_t{i} * channels + c] = static_cast<float>(
                gain * (0.3 * std::sin(6.283185307 * 440.0 * t) + 0.15 * std::sin(6.283185307 * 1234.0 * t)));
        }
    }
    return samples;
}

// Differences on a scale where full level is 1.0; the mean is taken over both output channels
// together.
struct SError {
    double peak = 0.0;
    double rms = 0.0;
};

// Compares `frames` frames of the stereo mastering output from `outFrame` on with the source from
// `sourceFrame` on (a mono source feeds both channels).
SError Compare(const std::vector<float>& out, std::size_t outFrame, const std::vector<float>& source,
               UINT32 channels, std::size_t sourceFrame, std::size_t frames) {
    SError error;
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        for (UINT32 c = 0; c < 2; ++c) {
            // A stereo source read from frame 5000 gives, for i = 2 and the right channel, sample
            // 5002 * 2 + 1 = 10005. at() throws when either sound is too short, so a missing tail
            // fails the test.
            const double expected = source.at((sourceFrame + i) * channels + (channels == 1 ? 0 : c));
            const double difference = out.at((outFrame + i) * 2 + c) - expected;
            error.peak = std::max(error.peak, std::fabs(difference));
            sum += difference * difference;
        }
    }
    // Two samples were added up for each frame. The count must be above 0, or this is 0 / 0.
    error.rms = std::sqrt(sum / (2.0 * frames));
    return error;
}

// A view into the bytes, not a copy: it holds as long as the vector is neither changed nor
// destroyed. The bytes may run on past WAVEFORMATEX, as extended formats do.
const WAVEFORMATEX* FormatOf(const std::vector<std::uint8_t>& bytes) {
    return reinterpret_cast<const WAVEFORMATEX*>(bytes.data());
}

using CodecTest = CAudioTest;

// Each encoding is written, played at the engine's own rate and compared sample by sample with the
// floats it was made from.
TEST_F(CodecTest, WavWriterEncodingsPlayBackWithinTheirQuantisation) {
    struct SCase {
        const char* name;
        content::SWavSettings settings;
        double tolerance;
    };
    using content::EWavEncoding;
    // The 8 and 16-bit tolerances are one quantisation step: 256 levels over -1 to 1 are 1/128
    // apart. A 24-bit step is about 1.2e-7, so 1e-6 leaves room for several. Float has to come
    // back unchanged. In the extensible rows the fifth value has one bit set per channel: 0x3 for
    // two, 0x4 for one.
    const SCase cases[] = {
        {"pcm 8", {EWavEncoding::Pcm, 2, 48000, 8, 0, 0}, 1.0 / 128},
        {"pcm 16", {EWavEncoding::Pcm, 1, 48000, 16, 0, 0}, 1.0 / 32768},
        {"pcm 24", {EWavEncoding::Pcm, 2, 48000, 24, 0, 0}, 1e-6},
        {"pcm 32", {EWavEncoding::Pcm, 2, 48000, 32, 0, 0}, 1e-6},
        {"float", {EWavEncoding::IeeeFloat, 2, 48000, 32, 0, 0}, 0.0},
        {"extensible 24", {EWavEncoding::ExtensiblePcm, 2, 48000, 24, 0x3, 0}, 1e-6},
        {"extensible float", {EWavEncoding::ExtensibleFloat, 1, 48000, 32, 0x4, 0}, 0.0},
    };
    for (const SCase& c : cases) {
        const std::vector<float> source = Music(1000, c.settings.channels);
        const content::SWavSound sound = content::EncodeWav(c.settings, source);
        // The writer reports settings it refuses with an empty format, which FormatOf could not
        // point into.
        ASSERT_FALSE(sound.format.empty()) << c.name;
        IXAudio2SourceVoice* voice = nullptr;
        ASSERT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format)), S_OK) << c.name;
        const XAUDIO2_BUFFER buffer = BufferOver(sound.data.data(), static_cast<UINT32>(sound.data.size()),
                                                 nullptr, XAUDIO2_END_OF_STREAM);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(voice->Start(), S_OK);
        // Three passes are 1,440 frames, enough for the 1,000 of the sound.
        const std::vector<float> out = Run(3);
        // The added 1e-7 allows for float rounding, also where the tolerance is 0.
        EXPECT_LE(Compare(out, 0, source, c.settings.channels, 0, 1000).peak, c.tolerance + 1e-7) << c.name;
        // The voice goes before the sound it plays from leaves scope, and cannot mix into the next
        // case.
        voice->DestroyVoice();
    }
    // Settings the writer refuses: 12-bit PCM here, then three mask bits for two channels, then
    // MS-ADPCM with three channels.
    EXPECT_TRUE(content::EncodeWav({EWavEncoding::Pcm, 2, 48000, 12, 0, 0}, Music(10, 2)).format.empty());
    EXPECT_TRUE(
        content::EncodeWav({EWavEncoding::ExtensiblePcm, 2, 48000, 16, 0x7, 0}, Music(10, 2)).format.empty());
    EXPECT_TRUE(content::EncodeWav({EWavEncoding::MsAdpcm, 3, 48000, 4, 0, 0}, Music(10, 3)).format.empty());
}

// MS-ADPCM keeps 4 bits a sample: the stated tolerance is an RMS error below 1% of full scale and no
// sample off by more than 5%.
TEST_F(CodecTest, MsAdpcmFromTheWriterDecodesToItsSource) {
    for (UINT32 channels : {1u, 2u}) {
        const std::vector<float> source = Music(4000, channels);
        content::SWavSettings settings;
        settings.encoding = content::EWavEncoding::MsAdpcm;
        settings.channels = static_cast<std::uint16_t>(channels);
        settings.bitsPerSample = 4;
        const content::SWavSound sound = content::EncodeWav(settings, source);
        ASSERT_FALSE(sound.format.empty());
        IXAudio2SourceVoice* voice = nullptr;
        ASSERT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format)), S_OK) << channels;
        XAUDIO2_BUFFER buffer = BufferOver(sound.data.data(), static_cast<UINT32>(sound.data.size()), nullptr,
                                           XAUDIO2_END_OF_STREAM);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(voice->Start(), S_OK);
        // Nine passes are 4,320 frames, past the end of the 4,000.
        std::vector<float> out = Run(9);
        SError error = Compare(out, 0, source, channels, 0, 4000);
        EXPECT_LT(error.rms, 0.01) << channels;
        EXPECT_LT(error.peak, 0.05) << channels;

        // A play region that starts inside a block.
        buffer.PlayBegin = 700;
        // The region is frames 700 to 2,699. A mono block holds 500 frames, so it begins 200
        // frames into the second block. Each sample is predicted from the two before it, so
        // decoding has to begin at the block's start.
        buffer.PlayLength = 2000;
        // The voice was not stopped, so the new buffer plays without another Start. The earlier
        // output has been taken already, and the region begins at frame 0 of the next.
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        out = Run(5);
        error = Compare(out, 0, source, channels, 700, 2000);
        EXPECT_LT(error.rms, 0.01) << channels;
        // The first frame after the region is silent, which shows that PlayLength is kept to.
        EXPECT_EQ(out.at(2000 * 2), 0.0f);
        voice->DestroyVoice();
    }
}

// The damage is confined to one block: every MS-ADPCM block begins with its own predictor, step
// and two samples, so the next one decodes without it.
TEST_F(CodecTest, AnMsAdpcmBlockWithAnUnknownCoefficientPairIsSilentAndReported) {
    const std::vector<float> source = Music(2000, 1);
    content::SWavSettings settings;
    settings.encoding = content::EWavEncoding::MsAdpcm;
    settings.bitsPerSample = 4;
    content::SWavSound sound = content::EncodeWav(settings, source);
    constexpr std::size_t kBlockBytes = 256;
    // A mono block has a 7-byte header that holds 2 samples, then 249 bytes of two codes each: 2 +
    // 498 = 500 frames.
    constexpr std::size_t kBlockFrames = 500;
    // The first byte of a mono block selects its coefficient pair.
    sound.data[kBlockBytes] = 7;  // block 1 names pair 7 of 0..6
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = nullptr;
    ASSERT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format), 0, 2.0f, &recorder), S_OK);
    const XAUDIO2_BUFFER buffer =
        BufferOver(sound.data.data(), static_cast<UINT32>(sound.data.size()), Tag(3), XAUDIO2_END_OF_STREAM);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(5, &recorder);
    const std::vector<std::string> events = recorder.Take();
    ASSERT_GE(events.size(), 2u);
    // events[0] is the buffer's start. The error comes in pass 1 although the bad block begins at
    // frame 500 and the pass ends at frame 479: the block is decoded ahead of its playing.
    EXPECT_EQ(events[1], "1:error:3:" + std::to_string(static_cast<std::uint32_t>(win32::E_FAIL)));
    // The block keeps its place as 500 silent frames, so what follows is not shifted in time.
    for (std::size_t i = kBlockFrames; i < 2 * kBlockFrames; ++i) ASSERT_EQ(out.at(i * 2), 0.0f) << i;
    EXPECT_LT(Compare(out, 0, source, 1, 0, kBlockFrames).rms, 0.01);
    // Block 2, frames 1,000 to 1,499, is compared at its original position.
    EXPECT_LT(Compare(out, 2 * kBlockFrames, source, 1, 2 * kBlockFrames, kBlockFrames).rms, 0.01);
}

// Codes that keep asking for a larger step (the step triples on each) play as the clamped extremes.
TEST_F(CodecTest, AnMsAdpcmStepThatKeepsGrowingIsClampedAndPlays) {
    content::SWavSettings settings;
    settings.encoding = content::EWavEncoding::MsAdpcm;
    settings.bitsPerSample = 4;
    content::SWavSound sound = content::EncodeWav(settings, Music(500, 1));
    sound.data[0] = 0;     // coefficient pair 0
    // The step is stored low byte first: 0xFF, 0x7F is 0x7FFF.
    sound.data[1] = 0xFF;  // step 32,767
    sound.data[2] = 0x7F;
    // Both codes in 0x88 are -8, the most negative. With a step of 32,767 the first one already
    // asks for -262,136 plus the prediction, far below the 16-bit minimum of -32,768. The header's
    // 7 bytes are left out of the fill.
    std::fill(sound.data.begin() + 7, sound.data.begin() + 256, std::uint8_t{0x88});
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = nullptr;
    ASSERT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format), 0, 2.0f, &recorder), S_OK);
    const XAUDIO2_BUFFER buffer = BufferOver(sound.data.data(), 256, Tag(6), XAUDIO2_END_OF_STREAM);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(3, &recorder);
    const std::vector<std::string> events = recorder.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "1:start:6");
    // Reaching the limits is valid data, so it must not be reported as a corrupt block.
    for (const std::string& event : events) EXPECT_EQ(event.find(":error:"), std::string::npos) << event;
    // The first two frames are the samples stored in the header; codes set the output from frame 2
    // on. The clamped -32,768 plays as exactly -1.0.
    for (std::size_t i = 2; i < 500; ++i) ASSERT_EQ(out.at(i * 2), -1.0f) << i;
}

// Encodes the same half second of stereo for each test and checks the properties of the writer's
// result that the tests count on. Buffers and tables made here point into the fixture's own sound,
// which outlives the playing.
class XwmaTest : public CAudioTest {
protected:
    void SetUp() override {
        CAudioTest::SetUp();
        source = Music(kFrames, 2);
        sound = content::EncodeXwma({2, 48000, 96000}, source);
        ASSERT_FALSE(sound.format.empty());
        // The writer's sound decodes to one frame more than its source, at the front. Output frame
        // n is therefore source frame n - 1, and the tests compare from output frame 1.
        ASSERT_EQ(sound.frames, kFrames + 1);
        // The table is a running total in bytes, 4 to a stereo 16-bit frame: its last entry is
        // 24,001 * 4 = 96,004.
        ASSERT_EQ(sound.decodedBytes.back(), (kFrames + 1) * 4);
        // One table entry per packet, and every packet is blockAlign bytes long.
        ASSERT_EQ(sound.data.size(), sound.decodedBytes.size() * sound.blockAlign);
    }

    IXAudio2SourceVoice* Voice(IXAudio2VoiceCallback* callback = nullptr) {
        IXAudio2SourceVoice* voice = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format), 0, 2.0f, callback), S_OK);
        return voice;
    }

    XAUDIO2_BUFFER Whole(void* context = nullptr) {
        return BufferOver(sound.data.data(), static_cast<UINT32>(sound.data.size()), context,
                          XAUDIO2_END_OF_STREAM);
    }
    XAUDIO2_BUFFER_WMA Table() {
        return {sound.decodedBytes.data(), static_cast<UINT32>(sound.decodedBytes.size())};
    }

    // At 480 frames a pass, the 24,001 decoded frames need 51 passes; 50 would stop one frame
    // short.
    static constexpr UINT32 kFrames = 24000;
    std::vector<float> source;
    content::SXwmaSound sound;
};

// The stated tolerance for WMA 2 at 96 kbit/s stereo: an RMS error below 1% of full scale and no
// sample off by more than 5%.
TEST_F(XwmaTest, ASoundFromTheWriterDecodesToItsSource) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = Voice(&recorder);
    const XAUDIO2_BUFFER buffer = Whole(Tag(9));
    const XAUDIO2_BUFFER_WMA table = Table();
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, &table), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    std::vector<float> out = Run(10, &recorder);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    // Ten passes in, 4,800 frames have been played and the single buffer is still queued.
    EXPECT_EQ(state.SamplesPlayed, 10 * kPassFrames);
    EXPECT_EQ(state.BuffersQueued, 1u);
    EXPECT_EQ(state.pCurrentBufferContext, Tag(9));
    // The recorder's pass number carries on from 10, so this call ends at pass 51.
    std::vector<float> rest = Run(41, &recorder);
    out.insert(out.end(), rest.begin(), rest.end());

    EXPECT_LT(std::fabs(out[0]), 1e-3);  // the leading frame
    const SError error = Compare(out, 1, source, 2, 0, kFrames);
    EXPECT_LT(error.rms, 0.01);
    EXPECT_LT(error.peak, 0.05);
    // The decoded sound fills frames 0 to 24,000; the next is silent.
    EXPECT_EQ(out.at((kFrames + 1) * 2), 0.0f);
    voice->GetState(&state);
    // The count of played samples goes back to 0 once the end-of-stream buffer is done.
    EXPECT_EQ(state.SamplesPlayed, 0u);
    EXPECT_EQ(state.BuffersQueued, 0u);
    // The last frame, 24,000, is the first of pass 51, so the end falls there and not in pass 50.
    // The buffer's end is reported before the stream's.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"1:start:9", "51:end:9", "51:stream"}));
}

// On a machine without the decoders' libraries an xWMA voice fails as one whose format does not decode.
TEST_F(XwmaTest, WithoutTheDecodersLibrariesNoVoiceIsMade) {
    // This setting outlasts the fixture's engine, so it is undone below. The checks between are
    // EXPECTs, which let the test reach that line even when they fail.
    media::SetMediaLibraryMissingForTest(true);
    IXAudio2SourceVoice* voice = nullptr;
    EXPECT_EQ(engine->CreateSourceVoice(&voice, FormatOf(sound.format), 0, 2.0f, nullptr),
              win32::E_INVALIDARG);
    EXPECT_EQ(voice, nullptr);
    media::SetMediaLibraryMissingForTest(false);
    // The same format makes a voice again, so the refusal came from the missing library and was
    // not remembered.
    EXPECT_NE(Voice(), nullptr);
}

TEST_F(XwmaTest, PlayRegionsStartAndStopInsidePackets) {
    IXAudio2SourceVoice* voice = Voice();
    XAUDIO2_BUFFER buffer = Whole();
    buffer.PlayBegin = 5001;  // source frame 5000, inside a packet
    // Twenty passes are 9,600 frames, which leaves 600 after the region to show that it stops.
    buffer.PlayLength = 9000;
    const XAUDIO2_BUFFER_WMA table = Table();
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, &table), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(20);
    // The decoder starts over at the region's packet, pre-rolling the one before it.
    const SError error = Compare(out, 0, source, 2, 5000, 9000);
    EXPECT_LT(error.rms, 0.01);
    EXPECT_LT(error.peak, 0.05);
    EXPECT_EQ(out.at(9000 * 2), 0.0f);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    EXPECT_EQ(state.SamplesPlayed, 0u);
}

TEST_F(XwmaTest, PacketsQueuedOneBufferEachPlayAsOneStream) {
    IXAudio2SourceVoice* voice = Voice();
    // Sized once and not grown afterwards, so the pointers to its entries that go into the tables
    // stay good while the buffers are queued.
    std::vector<UINT32> decoded(sound.decodedBytes.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        // Undoes the running total, since each buffer's table counts from its own packet: totals
        // of 8,192 and 16,384 give 8,192 twice.
        decoded[i] = sound.decodedBytes[i] - (i == 0 ? 0 : sound.decodedBytes[i - 1]);
        // The end-of-stream flag goes on the last packet alone; on an earlier one it would make
        // the decoder start afresh in mid-sound.
        XAUDIO2_BUFFER packet = BufferOver(sound.data.data() + i * sound.blockAlign, sound.blockAlign,
                                           nullptr, i + 1 == decoded.size() ? XAUDIO2_END_OF_STREAM : 0);
        const XAUDIO2_BUFFER_WMA one{&decoded[i], 1};
        ASSERT_EQ(voice->SubmitSourceBuffer(&packet, &one), S_OK) << i;
    }
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(51);
    const SError error = Compare(out, 1, source, 2, 0, kFrames);
    EXPECT_LT(error.rms, 0.01);
    EXPECT_LT(error.peak, 0.05);
}

// One-packet buffers decode as one stream: the decoder carries its state from buffer to buffer and
// starts afresh only at a seek (PlayBegin above 0), after a flush and after an end-of-stream buffer.
TEST_F(XwmaTest, OnePacketBuffersSoundAsOneBufferAlsoAfterASeekAndAFlush) {
    const UINT32 packets = static_cast<UINT32>(sound.decodedBytes.size());
    std::vector<UINT32> decoded(packets);
    for (UINT32 i = 0; i < packets; ++i) {
        decoded[i] = sound.decodedBytes[i] - (i == 0 ? 0 : sound.decodedBytes[i - 1]);
    }
    // Packets first.. as one-packet buffers, the first starting playBegin frames into its packet.
    auto queuePackets = [&](IXAudio2SourceVoice* voice, UINT32 first, UINT32 playBegin) {
        for (UINT32 i = first; i < packets; ++i) {
            XAUDIO2_BUFFER packet = BufferOver(sound.data.data() + std::size_t{i} * sound.blockAlign,
                                               sound.blockAlign, nullptr, i + 1 == packets ? XAUDIO2_END_OF_STREAM : 0);
            packet.PlayBegin = i == first ? playBegin : 0;
            // The first buffer plays from playBegin to the end of its packet: 8,192 bytes are
            // 2,048 frames, less those skipped. The others leave the length at 0, which means all
            // of the buffer.
            packet.PlayLength = i == first ? decoded[i] / 4 - playBegin : 0;
            const XAUDIO2_BUFFER_WMA one{&decoded[i], 1};
            ASSERT_EQ(voice->SubmitSourceBuffer(&packet, &one), S_OK) << i;
        }
    };
    // Packets first.. as one buffer whose table counts from the first.
    auto oneBuffer = [&](UINT32 first, UINT32 playBegin) {
        IXAudio2SourceVoice* voice = Voice();
        // Bytes decoded before the first packet, taken off each total: totals of 100, 250 and 400
        // from packet 1 on become 150 and 300.
        const UINT32 base = first == 0 ? 0 : sound.decodedBytes[first - 1];
        std::vector<UINT32> table;
        for (UINT32 i = first; i < packets; ++i) table.push_back(sound.decodedBytes[i] - base);
        XAUDIO2_BUFFER buffer = BufferOver(sound.data.data() + std::size_t{first} * sound.blockAlign,
                                           (packets - first) * sound.blockAlign, nullptr, XAUDIO2_END_OF_STREAM);
        buffer.PlayBegin = playBegin;
        const XAUDIO2_BUFFER_WMA wma{table.data(), static_cast<UINT32>(table.size())};
        EXPECT_EQ(voice->SubmitSourceBuffer(&buffer, &wma), S_OK);
        EXPECT_EQ(voice->Start(), S_OK);
        // The same 51 passes in every run give outputs of equal length, which expectSame needs.
        std::vector<float> out = Run(51);
        // Destroyed before the table, a local of this lambda, goes away.
        voice->DestroyVoice();
        return out;
    };
    // Both sides decode the same packets, so the limit is a hundredth of the 0.01 RMS allowed
    // against the source. The sizes are checked first because one index walks both.
    auto expectSame = [](const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        double peak = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) peak = std::max(peak, double(std::fabs(a[i] - b[i])));
        EXPECT_LT(peak, 1e-4);
    };

    const std::vector<float> whole = oneBuffer(0, 0);
    {
        IXAudio2SourceVoice* voice = Voice();
        queuePackets(voice, 0, 0);
        ASSERT_EQ(voice->Start(), S_OK);
        expectSame(Run(51), whole);
        voice->DestroyVoice();
    }
    {
        // Half of packet 3's frames, so the seek lands inside the packet: 8,192 bytes would give
        // frame 1,024.
        const UINT32 playBegin = decoded[3] / 4 / 2;
        const std::vector<float> seeked = oneBuffer(3, playBegin);
        IXAudio2SourceVoice* voice = Voice();
        queuePackets(voice, 3, playBegin);
        ASSERT_EQ(voice->Start(), S_OK);
        expectSame(Run(51), seeked);
        voice->DestroyVoice();
    }
    {
        IXAudio2SourceVoice* voice = Voice();
        queuePackets(voice, 0, 0);
        ASSERT_EQ(voice->Start(), S_OK);
        // Stops 3,360 frames in, with the decoder in the middle of the stream and packets still
        // queued.
        Run(7);
        // Stopped before the flush, because flushing a running voice leaves the buffer that is
        // playing in the queue.
        ASSERT_EQ(voice->Stop(), S_OK);
        ASSERT_EQ(voice->FlushSourceBuffers(), S_OK);
        // Gives the flush a pass to take effect. Its output is taken and dropped here, so the next
        // Run begins with the new sound.
        Run(1);
        queuePackets(voice, 0, 0);
        ASSERT_EQ(voice->Start(), S_OK);
        expectSame(Run(51), whole);
        // After the end-of-stream buffer the next play starts afresh too.
        queuePackets(voice, 0, 0);
        // The voice is still started from before, so queueing is enough to make it play.
        expectSame(Run(51), whole);
        voice->DestroyVoice();
    }
}

// Unlike an MS-ADPCM block, an xWMA packet leans on the decoder's state from its neighbours, so
// the comparison after the damage starts some way behind it.
TEST_F(XwmaTest, ACorruptPacketIsSilentAndReportedAndNothingElseSuffers) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = Voice(&recorder);
    constexpr std::size_t kBad = 5;
    // Overwritten before the buffer is queued. The fixture encodes a new sound for each test, so
    // the damage does not spread to others.
    std::fill_n(sound.data.begin() + kBad * sound.blockAlign, sound.blockAlign, std::uint8_t{0xFF});
    const XAUDIO2_BUFFER buffer = Whole(Tag(4));
    const XAUDIO2_BUFFER_WMA table = Table();
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, &table), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(51, &recorder);
    const std::vector<std::string> events = recorder.Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "1:start:4");
    EXPECT_EQ(events[1], "1:error:4:" + std::to_string(static_cast<std::uint32_t>(win32::E_FAIL)));

    // The total up to the packet before is where the bad one begins; dividing by 4 turns bytes
    // into frames. A total of 40,960 means frame 10,240.
    const std::size_t badBegin = sound.decodedBytes[kBad - 1] / 4;
    const std::size_t badEnd = sound.decodedBytes[kBad] / 4;
    for (std::size_t i = badBegin; i < badEnd; ++i) ASSERT_EQ(out.at(i * 2), 0.0f) << i;
    // Packets well before and after play as they should.
    EXPECT_LT(Compare(out, 1, source, 2, 0, badBegin - 1).rms, 0.01);
    // Leaves out 4,096 frames behind the bad packet, where the decoder is still building up its
    // overlap again.
    const std::size_t after = badEnd + 2 * 2048;
    // Output frame `after` is source frame after - 1 because of the leading frame. The length
    // kFrames - after keeps the comparison inside the source.
    EXPECT_LT(Compare(out, after, source, 2, after - 1, kFrames - after).rms, 0.01);
}

// One packet claiming 2 GiB of decoded sound: refused like a corrupt packet, without a buffer of that size.
TEST_F(XwmaTest, ATableClaimingMoreThanItsPacketsCanHoldIsRefusedAsCorrupt) {
    CVoiceRecorder recorder;
    IXAudio2SourceVoice* voice = Voice(&recorder);
    const XAUDIO2_BUFFER buffer =
        BufferOver(sound.data.data(), sound.blockAlign, Tag(7), XAUDIO2_END_OF_STREAM);
    // 2,147,483,648 bytes are a whole number of 4-byte frames, and a single entry cannot decrease.
    // The table therefore passes the checks made on submission, and the claim is refused when the
    // packet is decoded.
    const UINT32 claimed = 0x80000000u;
    const XAUDIO2_BUFFER_WMA table{&claimed, 1};
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer, &table), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    const std::vector<float> out = Run(2, &recorder);
    const std::vector<std::string> events = recorder.Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "1:start:7");
    EXPECT_EQ(events[1], "1:error:7:" + std::to_string(static_cast<std::uint32_t>(win32::E_FAIL)));
    // The buffer ends in the same pass and does not hold the queue for the 536,870,912 frames it
    // claimed.
    EXPECT_EQ(events[2], "1:end:7");
    for (const float sample : out) ASSERT_EQ(sample, 0.0f);
}

TEST_F(XwmaTest, BuffersAndTablesOutsideTheRulesFailAndQueueNothing) {
    IXAudio2SourceVoice* voice = Voice();
    const XAUDIO2_BUFFER whole = Whole();
    // Swapping two neighbouring totals makes entry 4 smaller than entry 3, which a running total
    // cannot be.
    std::vector<UINT32> decreasing = sound.decodedBytes;
    std::swap(decreasing[3], decreasing[4]);
    std::vector<UINT32> oddBytes = sound.decodedBytes;
    // Two bytes are half a stereo 16-bit frame.
    oddBytes[2] += 2;
    struct SCase {
        const char* name;
        XAUDIO2_BUFFER buffer;
        XAUDIO2_BUFFER_WMA table;
    };
    const auto count = static_cast<UINT32>(sound.decodedBytes.size());
    // Changes a copy of the valid buffer, so each case breaks one rule and a failure points to
    // that rule.
    auto with = [&](auto change) {
        XAUDIO2_BUFFER b = whole;
        change(b);
        return b;
    };
    // Valid play positions are frames 0 to 24,000. Beginning at 24,001 is one too far, and 10 +
    // 24,000 = 24,010 runs past the end although begin and length would each fit alone.
    const SCase cases[] = {
        {"no table", whole, {nullptr, count}},
        {"no packets", whole, {sound.decodedBytes.data(), 0}},
        {"packets short of the bytes", whole, {sound.decodedBytes.data(), count - 1}},
        {"decreasing table", whole, {decreasing.data(), count}},
        {"partial frame", whole, {oddBytes.data(), count}},
        {"partial packet", with([&](auto& b) { b.AudioBytes -= 1; }), {sound.decodedBytes.data(), count}},
        {"loop", with([](auto& b) { b.LoopCount = 1; }), {sound.decodedBytes.data(), count}},
        {"play begin past the end",
         with([](auto& b) { b.PlayBegin = kFrames + 1; }),
         {sound.decodedBytes.data(), count}},
        {"play past the end",
         with([](auto& b) {
             b.PlayBegin = 10;
             b.PlayLength = kFrames;
         }),
         {sound.decodedBytes.data(), count}},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(voice->SubmitSourceBuffer(&c.buffer, &c.table), XAUDIO2_E_INVALID_CALL) << c.name;
    }
    // An xWMA buffer submitted without any table is refused as well.
    EXPECT_EQ(voice->SubmitSourceBuffer(&whole), XAUDIO2_E_INVALID_CALL);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    // None of the refused calls left a buffer behind.
    EXPECT_EQ(state.BuffersQueued, 0u);

    // A file as the stream readers walk it.
    const std::vector<std::uint8_t> file = content::WriteXwmaFile(sound);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "XWMAfmt ");
    // The 12 bytes are RIFF, the size and the form type; each of the three chunks (format, packet
    // table, data) adds an 8-byte header. The table takes 4 bytes a packet.
    EXPECT_EQ(file.size(), 12 + 8 + sound.format.size() + 8 + 4 * count + 8 + sound.data.size());
}

}  // namespace
}  // namespace xaudio2::test
