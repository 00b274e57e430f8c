/*
 * Checks how one sound effect voice is prepared from a track's data and how it then sounds. The
 * Setup tests drive a bare CSeVoice against a bank view and read its fields back. The fixture
 * tests register a bank with the rig, play a cue through the player, step the rig, and then read
 * the voice's sends or the rendered samples. In the table-driven ones the bank gets one cue per
 * row in row order, so a running counter picks the cue to play. A step is needed after Play before
 * the source is inspected, and after Stop before the next row, because Voice() looks at the first
 * active instance.
 */
#include "sound/se/se_voice.h"

#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sound/se/pavo_se_player.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

using content::SSeBankContent;
using content::SSeCueContent;
using content::SSeTrackContent;
using pavo::impl::se::CSeVoice;
using namespace pavo::impl::se;
using pavo_test::CSePlayerRig;

// Square root of one half, the gain of both sides when a signal is split at equal power: 0.7071² +
// 0.7071² = 1.
constexpr float kFold = 0.70710677f;

// Setup's start offset against the track's delay and the cue's duration.
TEST(SeVoiceSetupTest, TheStartOffsetEatsTheDelayFirstThenTheDuration) {
    // Times are in milliseconds. A result of 1 means that the voice is refused, and then the three
    // expected values after it are not compared.
    struct SCase {
        std::uint32_t delay, offset, duration;
        int result;
        std::uint32_t delayLeft, durationLeft;
        float startMs;
    };
    // In the second row 150 - 100 leaves 50 ms after the delay is used up: playback starts 50 ms
    // in and 500 - 50 = 450 ms of duration remain. In the last row 700 - 50 = 650 ms is beyond the
    // 600 ms duration, so the voice is refused.
    const SCase cases[] = {
        {100, 40, 500, 0, 60, 500, 0.0f},   // waits 60 ms, then plays from the start
        {100, 150, 500, 0, 0, 450, 50.0f},  // starts at once 50 ms in
        {100, 100, 500, 0, 0, 500, 0.0f},   // the delay just runs out
        {0, 200, 0, 0, 0, 0, 200.0f},       // no duration: nothing to cut
        {0, 500, 500, 1, 0, 0, 0.0f},       // the offset reaches the duration: never sounds
        {50, 700, 600, 1, 0, 0, 0.0f},
    };
    for (const SCase& c : cases) {
        SSeBankContent bank;
        SSeCueContent cue;
        SSeTrackContent track;
        // 22,050 Hz is 22.05 frames per millisecond, the factor in the start position check below.
        // A 50 ms start is frame 1,102.5, so the position must keep its fraction.
        track.sampleRate = 22050;
        track.delay = c.delay;
        cue.tracks.push_back(track);
        bank.cues.push_back(cue);
        // The view is built from a raw pointer into these payloads, so they are held in a local
        // that outlives it.
        const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
        const SeCue view(SeBankHeader(payloads.header.data()).Cue(0));
        CSeVoice voice;
        voice.Init();
        SeRandom random;
        const int result =
            voice.Setup(1.0f, &random, false, 0.0f, view, view.Track(0), nullptr, 0, c.offset, c.duration);
        EXPECT_EQ(result, c.result) << c.delay << " " << c.offset << " " << c.duration;
        if (result != 0) {
            EXPECT_EQ(voice.state, kSeVoiceIdle);
            continue;
        }
        EXPECT_EQ(voice.state, kSeVoiceSetUp);
        EXPECT_EQ(voice.delayMs, c.delayLeft);
        EXPECT_EQ(voice.durationLimitMs, c.durationLeft);
        EXPECT_FLOAT_EQ(voice.startPosition, c.startMs * 22.05f);
    }
}

TEST(SeVoiceSetupTest, VolumePitchAndNoteComeFromTheTrackAndTheInstance) {
    SSeBankContent bank;
    SSeCueContent cue;
    SSeTrackContent track;
    track.volume = 0.5f;
    track.pitch = 0.5f;
    track.volumeRange = 0.25f;
    track.pitchRange = 1.0f;
    track.flags = kSeTrackSharedRandom;
    track.reverbLevel = 40;
    cue.tracks.push_back(track);
    bank.cues.push_back(cue);
    const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
    const SeCue view(SeBankHeader(payloads.header.data()).Cue(0));
    CSeVoice voice;
    voice.Init();
    SeRandom random;
    // One draw (41 / 32767) for both; the note raises one octave, the sum is held at 2.
    ASSERT_EQ(voice.Setup(0.5f, &random, false, 1.0f, view, view.Track(0), nullptr, 0, 0, 0), 0);
    // The expected values depend on a freshly constructed generator, whose first draw is 41. With
    // r about 0.00125 the volume is (0.5 + 0.0003) * 0.5, about 0.2502. The pitch is 0.5 from the
    // track plus 1.0 from the note plus r, which gives a ratio of about 2.831.
    const float r = 41.0f / 32767.0f;
    EXPECT_FLOAT_EQ(voice.volume, (0.5f + r * 0.25f) * 0.5f);
    EXPECT_FLOAT_EQ(voice.frequencyRatio, std::exp2(1.5f + r));
    // The reverb level is a percentage, 40 becoming 0.4, and the instance volume of 0.5 does not
    // scale it.
    EXPECT_FLOAT_EQ(voice.sendFactor, 0.4f);
    voice.Init();
    // Track and note already add up to 2.5 octaves, so with any non-negative draw the sum is held
    // at 2 and the ratio is 2² = 4. The value of the second draw therefore does not matter.
    ASSERT_EQ(voice.Setup(1.0f, &random, false, 2.0f, view, view.Track(0), nullptr, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(voice.frequencyRatio, 4.0f);
}

// Gives the tests a started rig with a default reverb, since they check the voice's reverb send as
// well as its main send.
class SeVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Start());
        ASSERT_EQ(rig.core->SetReverb(&kDefaultPavoReverbEnvironment, 0.0f), kPavoOk);
    }

    // A cue of one 100 ms ramp at 48 kHz.
    SSeCueContent RampCue(SSeBankContent* bank, std::uint32_t frames = 4800) {
        // The wave data is added to the bank passed in, so the returned cue has to be pushed into
        // that same bank.
        SSeCueContent cue;
        cue.tracks.push_back(content::AddSeWave(bank, pavo_test::SeRamp(frames), 48000));
        return cue;
    }

    // Note 60 leaves the pitch unshifted: the loop test below matches its output frame by frame
    // with the wave. The handle starts at 0, so a failed call does not return an uninitialised
    // value.
    std::uint32_t Play(std::uint8_t cue, float pan = 0.0f, std::uint32_t offsetMs = 0) {
        SePlayParams params{};
        params.cue = cue;
        params.note = 60;
        params.volume = 1.0f;
        params.pan = pan;
        params.startOffsetMs = offsetMs;
        std::uint32_t handle = 0;
        EXPECT_EQ(rig.player->Play(0, &params, &handle), 0);
        return handle;
    }

    // Voice i of the oldest playing instance: the voice of its i-th selected track.
    CSeVoice* Voice(std::uint32_t i) {
        // Only the first active instance is examined, so an earlier sound must have ended before a
        // new one can be looked up. The result is null when nothing plays or the chain has fewer
        // than i + 1 voices.
        const SeInstance* instance = rig.player->GetManager()->GetFirstActiveInstance();
        if (instance == nullptr) return nullptr;
        CSeVoice* voice = instance->voices;
        for (std::uint32_t k = 0; k < i && voice != nullptr; ++k) voice = voice->nextInInstance;
        return voice;
    }

    std::vector<float> MainMatrix(CSeVoice* voice) {
        // One source channel into eight speakers needs eight gains. They start at -1, which no
        // test expects, so an entry that is not written shows up as a mismatch.
        std::vector<float> matrix(8, -1.0f);
        voice->source->GetOutputMatrix(voice->mainSend, 1, 8, matrix.data());
        return matrix;
    }

    CSePlayerRig rig;
};

// A track the voices cannot play fails only its own voice: the cue's other track still sounds.
TEST_F(SeVoiceTest, ATrackThatCannotPlayFailsOnlyItsOwnVoice) {
    // The spoil function edits the track description after its wave has been stored, so the
    // description is wrong while the sample data stays intact. The label is more than text: one
    // that starts with "ADPCM" also selects that encoding for both tracks of the cue.
    struct SCase {
        const char* what;
        void (*spoil)(SSeTrackContent*);
    };
    // The limits are missed by as little as possible. In the size row, 1,000 frames of 16-bit mono
    // need 2,000 bytes and the track claims 1,998.
    const SCase cases[] = {
        {"stereo", [](SSeTrackContent* t) { t->channels = 2; }},
        {"codec 2", [](SSeTrackContent* t) { t->codec = 2; }},
        {"codec 15", [](SSeTrackContent* t) { t->codec = 15; }},
        {"data past the payload", [](SSeTrackContent* t) { t->dataOffset = 0xFFFFFF00u; }},
        {"size short of the length", [](SSeTrackContent* t) { t->dataSize = 2 * t->length - 2; }},
        {"rate below 1,000", [](SSeTrackContent* t) { t->sampleRate = 999; }},
        {"rate above 200,000", [](SSeTrackContent* t) { t->sampleRate = 200001; }},
        {"ADPCM samples per block off by one",
         [](SSeTrackContent* t) { t->samplesPerBlock = static_cast<std::uint16_t>(t->samplesPerBlock + 1); }},
        {"ADPCM length past its blocks", [](SSeTrackContent* t) { t->length += 1; }},
    };
    std::uint8_t cueNumber = 0;
    SSeBankContent bank;
    for (const SCase& c : cases) {
        SSeCueContent cue;
        const bool adpcm = std::string(c.what).starts_with("ADPCM");
        // Whole blocks exactly: 500 frames each.
        SSeTrackContent spoilt = content::AddSeWave(&bank, pavo_test::SeRamp(1000), 48000, adpcm);
        // An ADPCM wave of 1,000 frames fills two blocks exactly, so raising the length to 1,001
        // asks for a frame that its blocks do not hold.
        c.spoil(&spoilt);
        cue.tracks.push_back(spoilt);
        // The good track lasts 100 ms and a step renders 10 ms, so it is still sounding when the
        // status is checked.
        cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(4800), 48000, adpcm));
        bank.cues.push_back(cue);
    }
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    for (const SCase& c : cases) {
        const std::uint32_t handle = Play(cueNumber++);
        rig.Step();
        EXPECT_EQ(rig.Status(handle), kSeStatusSounding) << c.what;
        // The failed voice keeps its place in the instance's chain without a source, which is why
        // the good track is found as Voice(1) and not Voice(0).
        EXPECT_EQ(Voice(0)->source, nullptr) << c.what;
        EXPECT_EQ(Voice(0)->state, kSeVoiceIdle) << c.what;
        EXPECT_NE(Voice(1)->source, nullptr) << c.what;
        ASSERT_EQ(rig.player->Stop(handle, 1), 0);
        rig.Step();
        EXPECT_EQ(rig.Status(handle), 0u) << c.what;
    }
}

// The pan law on the main send (FL, FR, FC, LFE, BL, BR, SL, SR) for a voice without a speaker mask:
// x is the track's pan plus the request's, y the track's front-rear pan, the centre from track flag 0x40.
TEST_F(SeVoiceTest, ThePanLawPlacesAVoiceWithoutASpeakerMask) {
    struct SCase {
        const char* what;
        float trackX, requestX, y;
        std::uint8_t flags;
        std::vector<float> matrix;
        float left, right;  // the reverb send
    };
    // Both axes split at equal power. In the middle a corner gets 0.7071 * 0.7071 = 0.5, and the
    // rear share goes to the side speakers, indices 6 and 7. With the centre flag, x = 0.5 lies
    // halfway between centre and right, hence 0.7071 on both. The reverb pair ignores y and the
    // centre: its angle is (x + 1) * 45 degrees, so x = 0.5 gives 67.5 degrees, with cosine 0.3827
    // and sine 0.9239.
    const SCase cases[] = {
        {"left front", -1.0f, 0.0f, -1.0f, 0, {1, 0, 0, 0.5f, 0, 0, 0, 0}, 1.0f, 0.0f},
        {"right rear", 0.5f, 0.5f, 1.0f, 0, {0, 0, 0, 0.5f, 0, 0, 0, 1}, 0.0f, 1.0f},
        {"the request pan held at 1", 0.5f, 1.0f, 1.0f, 0, {0, 0, 0, 0.5f, 0, 0, 0, 1}, 0.0f, 1.0f},
        {"the request pan ignored",
         -1.0f,
         1.0f,
         -1.0f,
         kSeTrackIgnorePan,
         {1, 0, 0, 0.5f, 0, 0, 0, 0},
         1.0f,
         0.0f},
        {"middle", 0.0f, 0.0f, 0.0f, 0, {0.5f, 0.5f, 0, 0.5f, 0, 0, 0.5f, 0.5f}, kFold, kFold},
        {"front centre", 0.0f, 0.0f, -1.0f, kSeTrackPanCentre, {0, 0, 1, 0.5f, 0, 0, 0, 0}, kFold, kFold},
        {"centred, half right",
         0.5f,
         0.0f,
         -1.0f,
         kSeTrackPanCentre,
         {0, kFold, kFold, 0.5f, 0, 0, 0, 0},
         0.38268343f,
         0.9238795f},
    };
    SSeBankContent bank;
    for (const SCase& c : cases) {
        SSeCueContent cue = RampCue(&bank);
        cue.tracks[0].panX = c.trackX;
        cue.tracks[0].panY = c.y;
        cue.tracks[0].flags = c.flags;
        // An LFE level of 50 gives the 0.5 at index 3 in all rows, wherever the sound is placed.
        // The reverb level of 100 leaves the reverb gains unscaled.
        cue.tracks[0].lfeLevel = 50;
        cue.tracks[0].reverbLevel = 100;
        bank.cues.push_back(cue);
    }
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    std::uint8_t number = 0;
    for (const SCase& c : cases) {
        const std::uint32_t handle = Play(number++, c.requestX);
        rig.Step();
        CSeVoice* voice = Voice(0);
        ASSERT_NE(voice, nullptr) << c.what;
        ASSERT_NE(voice->source, nullptr) << c.what;
        const std::vector<float> matrix = MainMatrix(voice);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(matrix[i], c.matrix[i], 1e-6f) << c.what << ", speaker " << i;
        float gains[2] = {-1.0f, -1.0f};
        voice->source->GetOutputMatrix(voice->reverbSend, 1, 2, gains);
        EXPECT_NEAR(gains[0], c.left, 1e-6f) << c.what;
        EXPECT_NEAR(gains[1], c.right, 1e-6f) << c.what;
        rig.player->Stop(handle, 1);
        rig.Step();
    }
}

// A speaker mask places a mono track on one speaker; the pan law leaves it there.
TEST_F(SeVoiceTest, ASpeakerMaskPlacesTheTrackOnOneSpeaker) {
    struct SCase {
        std::uint32_t mask;
        int speaker;  // -1: front left and right at 0.7071
        float level;
        float left, right;
    };
    // The masks are the Windows speaker bits. The eight-speaker layout skips 0x40 to 0x100, so
    // 0x200 and 0x400 land at indices 6 and 7. The LFE row takes its level from lfeLevel, 25
    // becoming 0.25, and sends nothing to the reverb.
    const SCase cases[] = {
        {0x1, 0, 1.0f, 1.0f, 0.0f},   {0x2, 1, 1.0f, 0.0f, 1.0f},   {0x4, 2, 1.0f, kFold, kFold},
        {0x8, 3, 0.25f, 0.0f, 0.0f},  {0x10, 4, 1.0f, 1.0f, 0.0f},  {0x20, 5, 1.0f, 0.0f, 1.0f},
        {0x200, 6, 1.0f, 1.0f, 0.0f}, {0x400, 7, 1.0f, 0.0f, 1.0f},
    };
    SSeBankContent bank;
    for (const SCase& c : cases) {
        SSeCueContent cue = RampCue(&bank);
        cue.tracks[0].channelMask = c.mask;
        // The pan law would add this 1.0 to the request's -1.0 and put the sound midway between
        // left and right. The results on a single speaker show that the mask wins.
        cue.tracks[0].panX = 1.0f;
        cue.tracks[0].lfeLevel = 25;
        cue.tracks[0].reverbLevel = 50;
        bank.cues.push_back(cue);
    }
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    std::uint8_t number = 0;
    for (const SCase& c : cases) {
        const std::uint32_t handle = Play(number++, -1.0f);
        rig.Step();
        CSeVoice* voice = Voice(0);
        ASSERT_NE(voice, nullptr) << c.mask;
        ASSERT_NE(voice->source, nullptr) << c.mask;
        std::vector<float> expected(8, 0.0f);
        expected[c.speaker] = c.level;
        EXPECT_EQ(MainMatrix(voice), expected) << c.mask;
        float gains[2] = {-1.0f, -1.0f};
        voice->source->GetOutputMatrix(voice->reverbSend, 1, 2, gains);
        // The reverb level of 50 halves the send, so the centre speaker's row expects 0.5 *
        // 0.7071, about 0.354, on both sides.
        EXPECT_FLOAT_EQ(gains[0], 0.5f * c.left) << c.mask;
        EXPECT_FLOAT_EQ(gains[1], 0.5f * c.right) << c.mask;
        rig.player->Stop(handle, 1);
        rig.Step();
    }
}

// The 16-bit sample of a ramp track as the engine reads it.
float StoredSample(const std::vector<float>& ramp, std::uint32_t frame) {
    // Samples are scaled by 32,767 when stored but divided by 32,768 when read, so a full-scale
    // 1.0 comes back as about 0.99997.
    return static_cast<float>(std::lround(ramp[frame] * 32767.0f)) / 32768.0f;
}

// Past a looping track's end the start offset wraps into the loop; past a non-looping one the voice never
// sounds; a loop that starts at the end plays the track once.
TEST_F(SeVoiceTest, AStartOffsetPastTheEndWrapsIntoTheLoopOrSilencesTheVoice) {
    const std::vector<float> ramp = pavo_test::SeRamp(4800);
    SSeBankContent bank;
    for (int i = 0; i < 3; ++i) {
        SSeCueContent cue;
        cue.tracks.push_back(content::AddSeWave(&bank, ramp, 48000));
        // With the sound fully in front and x at 0, the front left speaker carries 0.7071 of the
        // sample, the factor used in the output check.
        cue.tracks[0].panY = -1.0f;
        bank.cues.push_back(cue);
    }
    bank.cues[0].tracks[0].flags = kSeTrackLoop;
    bank.cues[0].tracks[0].loopStart = 2400;
    bank.cues[2].tracks[0].flags = kSeTrackLoop;
    bank.cues[2].tracks[0].loopStart = 4800;
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);

    // 130 ms is frame 6,240: 1,440 frames into the 2,400-frame loop, frame 3,840.
    const std::uint32_t looped = Play(0, 0.0f, 130);
    rig.Step();
    // One step renders 480 stereo frames, interleaved, so the left channel is at even indices.
    // Frames 3,840 to 4,319 lie before the end at 4,800, so the comparison does not cross the loop
    // point.
    ASSERT_EQ(rig.output.size(), 2u * 480);
    for (std::uint32_t i = 0; i < 480; ++i)
        ASSERT_NEAR(rig.output[2 * i], kFold * StoredSample(ramp, 3840 + i), 1e-4f) << i;
    rig.player->Stop(looped, 1);
    rig.Step();
    // Drops the looped sound's output so that the silence check below covers just the second play.
    rig.output.clear();

    const std::uint32_t once = Play(1, 0.0f, 130);
    rig.Step();
    EXPECT_EQ(rig.Status(once), 0u);
    for (const float sample : rig.output) ASSERT_EQ(sample, 0.0f);

    // A start position no frame count holds (an infinite pitch) is past the end too.
    SePlayParams endless{};
    endless.note = 60;
    endless.volume = 1.0f;
    endless.pitch = INFINITY;
    endless.startOffsetMs = 10;
    std::uint32_t wrapped = 0;
    // The cue is still 0 from the zeroed parameters, so this first play uses the looping track and
    // keeps sounding. The second uses cue 1, which has no loop, and ends without a sound.
    ASSERT_EQ(rig.player->Play(0, &endless, &wrapped), 0);
    endless.cue = 1;
    std::uint32_t silent = 0;
    ASSERT_EQ(rig.player->Play(0, &endless, &silent), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(wrapped), kSeStatusSounding);
    EXPECT_EQ(rig.Status(silent), 0u);
    rig.player->Stop(wrapped, 1);
    rig.Step();

    const std::uint32_t unlooped = Play(2);
    int steps = 0;
    // 100 ms at 10 ms a step takes ten steps, with up to two more before the end shows in the
    // status. A track that looped would run into the bound of 50.
    for (; steps < 50 && rig.Status(unlooped) != 0; ++steps) rig.Step();
    EXPECT_GE(steps, 10);
    EXPECT_LE(steps, 12);
}

}  // namespace
