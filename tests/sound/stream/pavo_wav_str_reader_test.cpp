/*
 * Opens generated WAV sounds, some of them damaged on purpose, and checks how the reader seeks,
 * loops and hands out their audio. The fixture owns the bytes, the source, the work memory and the
 * reader, and its Open takes a sound through a memory or a file source, then seeks. The playing
 * tests send the result to a recording voice and compare its buffers with frame counts worked out
 * from the sound. The table-driven tests build a fresh source and reader for each case, so no case
 * leaves state for the next.
 */
#include "sound/stream/pavo_wav_str_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;

class WavReaderTest : public ::testing::Test {
protected:
    // Opens the bytes from memory or from a file and seeks to the sample.
    HRESULT Open(const std::vector<std::uint8_t>& bytes, bool memory, std::uint32_t sample = 0) {
        // The memory source is given a pointer into this copy, and one test expects the submitted
        // audio to point into it as well, so kept must not change or move while the source is
        // open.
        kept = bytes;
        if (memory) {
            file.OpenMemory(kept.data(), static_cast<std::uint32_t>(kept.size()), nullptr);
        } else {
            file.OpenA(files.Write("sound.wav", kept).c_str(), nullptr);
        }
        const HRESULT opened = reader.Open(&file, 0);
        // A refused open is returned as it is, without a seek, so a test sees the first failure
        // and not one that follows from it.
        return opened != 0 ? opened : reader.Seek(sample, CPavoStrReaderBase::kKeepLoopStart);
    }

    // Reads the first channel of a frame. The factor 4 holds only for 16-bit stereo, and nothing
    // checks the range, so the caller must keep frame below the buffer's frame count.
    static std::int16_t FirstSample(const CRecordingVoice::SBuffer& buffer, std::uint32_t frame = 0) {
        std::int16_t value = 0;
        std::memcpy(&value, buffer.bytes.data() + frame * 4, 2);
        return value;
    }

    CSoundFiles files;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    std::vector<std::uint8_t> kept;
    CPavoStrFile file;
    // Must stay below work and file: members are built in order of declaration, so work.data() is
    // ready here, and the reader is destroyed before the memory and the source it uses.
    CPavoWavStrReader reader{work.data(), kWorkBytes};
};

// The end in a sampler loop is the last frame played, so the length is end - start + 1: 1000 to
// 49999 gives 49000. An end equal to the total is taken as the last frame and gives the same
// 49000, while one frame more is refused. The last four cases open without an error but leave the
// sound unlooped.
TEST_F(WavReaderTest, TheFirstSamplerLoopLoopsTheSoundWhereItStands) {
    struct SCase {
        const char* name;
        content::SWavSampler sampler;
        HRESULT result;
        std::uint32_t loopStart;
        std::uint32_t loopLength;
    };
    const std::uint32_t total = 50000;
    const SCase cases[] = {
        {"end total - 1", {1000, total - 1}, 0, 1000, total - 1000},
        {"end total", {1000, total}, 0, 1000, total - 1000},
        {"start total", {total, total}, win32::E_UNEXPECTED, 0, 0},
        {"end below start", {2000, 1000}, win32::E_UNEXPECTED, 0, 0},
        {"end past total", {1000, total + 1}, win32::E_UNEXPECTED, 0, 0},
        {"after data", {1000, 2000, 1, 0, 0, true}, 0, 0, 0},
        {"no loops", {1000, 2000, 0}, 0, 0, 0},
        {"backward loop", {1000, 2000, 1, 1}, 0, 0, 0},
        {"sampler data", {1000, 2000, 1, 0, 8}, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPavoStrFile memoryFile;
        const std::vector<std::uint8_t> wav = MakeWav(2, total, &c.sampler);
        ASSERT_EQ(memoryFile.OpenMemory(wav.data(), static_cast<std::uint32_t>(wav.size()), nullptr), 0);
        // Opening a memory source and reading its loop needs no work memory.
        CPavoWavStrReader looped(nullptr, 0);
        EXPECT_EQ(looped.Open(&memoryFile, 0), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(looped.GetLoopStart(), c.loopStart);
        EXPECT_EQ(looped.GetLoopLength(), c.loopLength);
    }
}

TEST_F(WavReaderTest, SamplesAfterTheLoopEndNeverPlay) {
    const content::SWavSampler sampler{1000, 19999};
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        // The second turn reuses the fixture's source, so it is closed before it is opened again.
        // The reader was already closed at the end of the turn before.
        file.Close(nullptr);
        ASSERT_EQ(Open(MakeWav(2, 30000, &sampler), memory), 0);
        // The sound has 30000 frames, but the total stops at the loop end, 19999 + 1.
        EXPECT_EQ(reader.GetTotalSamples(), 20000u);
        CRecordingVoice voice;
        const SPlayed played = PlayThrough(reader, voice, 2);
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.loopPasses, 2u);
        // The first pass plays frames 0 to 19999, and each of the two loops replays 1000 to 19999,
        // which makes 58000 frames.
        EXPECT_EQ(played.frames, 20000u + 2 * 19000u);
        // Every frame played is one the loop allows: frame values never reach 20000.
        for (const CRecordingVoice::SBuffer& buffer : voice.buffers) {
            for (std::uint32_t f = 0; f < buffer.descriptor.frames; ++f)
                EXPECT_LT(FirstSample(buffer, f), 20000);
        }
        reader.Close();
    }
}

TEST_F(WavReaderTest, ALoopShorterThanABufferTakesOnePassPerBlockAndEnds) {
    // Frames 0..1999, the loop 1000..1999.
    const content::SWavSampler sampler{1000, 1999};
    for (const std::uint32_t loops : {0u, 1u, 5u}) {
        for (const bool memory : {true, false}) {
            SCOPED_TRACE(std::string(memory ? "memory, " : "file, ") + std::to_string(loops) + " loops");
            file.Close(nullptr);
            ASSERT_EQ(Open(MakeWav(2, 30000, &sampler), memory), 0);
            CRecordingVoice voice;
            const SPlayed played = PlayThrough(reader, voice, loops, 100);
            EXPECT_TRUE(played.ended);
            EXPECT_EQ(played.loopPasses, loops);
            std::vector<std::int16_t> heard;
            for (const CRecordingVoice::SBuffer& buffer : voice.buffers) {
                for (std::uint32_t f = 0; f < buffer.descriptor.frames; ++f)
                    heard.push_back(FirstSample(buffer, f));
            }
            // The whole sequence is compared, so a lost, doubled or misplaced frame at a loop
            // point shows even when the count is right. Five loops give 2000 + 5 * 1000 = 7000
            // frames; none gives the first 2000.
            std::vector<std::int16_t> expected;
            for (std::int16_t f = 0; f < 2000; ++f) expected.push_back(f);
            for (std::uint32_t pass = 0; pass < loops; ++pass) {
                for (std::int16_t f = 1000; f < 2000; ++f) expected.push_back(f);
            }
            EXPECT_EQ(heard, expected);
            reader.Close();
        }
    }
}

TEST_F(WavReaderTest, AMemoryWavWithoutLoopIsOneBufferWithoutADecoderThread) {
    ASSERT_EQ(Open(MakeWav(2, 40000), true, 100), 0);
    EXPECT_EQ(reader.GetBufferingState(), CPavoStrReaderBase::kNoRing);
    CRecordingVoice voice;
    StreamBufferDesc descriptor{};
    ASSERT_EQ(reader.SubmitWhole(&voice, &descriptor), 0);
    ASSERT_EQ(voice.buffers.size(), 1u);
    const XAUDIO2_BUFFER& b = voice.buffers[0].buffer;
    EXPECT_EQ(b.Flags, XAUDIO2_END_OF_STREAM);
    // The buffer covers all 40000 frames of 4 bytes although play starts at 100. The seek shows
    // only in PlayBegin and PlayLength.
    EXPECT_EQ(b.AudioBytes, 160000u);
    EXPECT_EQ(b.PlayBegin, 100u);
    EXPECT_EQ(b.PlayLength, 39900u);
    // The audio is played from the caller's memory, not from a copy: it starts after the 12-byte
    // RIFF header, the 8-byte chunk header, the 18-byte format and the data chunk's own 8-byte
    // header.
    EXPECT_EQ(b.pAudioData, kept.data() + 12 + 8 + 18 + 8);
    EXPECT_EQ(descriptor.flags, StreamBufferDesc::kLastBuffer);
    EXPECT_EQ(descriptor.frames, 39900u);
    EXPECT_EQ(descriptor.endSample, 40000u);
    EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);

    CPavoStrFile onDisk;
    CPavoWavStrReader fromFile(work.data(), kWorkBytes);
    ASSERT_EQ(onDisk.OpenA(files.Write("disk.wav", kept).c_str(), nullptr), 0);
    ASSERT_EQ(fromFile.Open(&onDisk, 0), 0);
    // The answer 1 is not a failure code: a file source cannot go out as one buffer and has to be
    // read block by block.
    EXPECT_EQ(fromFile.SubmitWhole(&voice, &descriptor), 1);
}

TEST_F(WavReaderTest, FormatsOutsideTheRulesAreRefused) {
    struct SCase {
        const char* name;
        std::uint32_t offset;  // in the "fmt " data
        std::uint32_t bytes;
        std::uint32_t value;
        HRESULT result;
    };
    const SCase cases[] = {
        {"12 bits", 14, 2, 12, win32::E_UNEXPECTED},
        {"block align", 12, 2, 6, win32::E_UNEXPECTED},
        {"cbSize 2", 16, 2, 2, win32::E_UNEXPECTED},
        {"no channels", 2, 2, 0, win32::E_UNEXPECTED},
        {"nine channels", 2, 2, 9, win32::E_UNEXPECTED},
        {"rate 999", 4, 4, 999, win32::E_UNEXPECTED},
        {"ADPCM", 0, 2, 2, win32::E_UNEXPECTED},
        {"float of 16 bits", 0, 2, 3, win32::E_UNEXPECTED},
        {"fmt of 41 bytes", -4u, 4, 41, win32::E_FAIL},
        {"riff form", -12u, 4, 0x45564157 ^ 0x20, CPavoStrReaderBase::kWrongForm},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> wav = MakeWav(2, 1000);
        // Writes the value low byte first. Format data starts at 20, and the sum is taken in 32
        // bits, so the offset -4u wraps round to 16, the chunk's size field, and -12u to 8, the
        // RIFF form.
        for (std::uint32_t i = 0; i < c.bytes; ++i)
            wav[20 + c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        CPavoStrFile memoryFile;
        ASSERT_EQ(memoryFile.OpenMemory(wav.data(), static_cast<std::uint32_t>(wav.size()), nullptr), 0);
        CPavoWavStrReader bad(nullptr, 0);
        EXPECT_EQ(bad.Open(&memoryFile, 0), c.result);
    }
    // 16-bit PCM with an 18-byte format whose cbSize is 0 is the writer's form, and accepted.
    ASSERT_EQ(Open(MakeWav(2, 1000), true), 0);
}

TEST_F(WavReaderTest, ADataChunkPastTheFileKeepsTheWholeFramesPresent) {
    std::vector<std::uint8_t> wav = MakeWav(2, 1000);
    // The data chunk still claims 4000 bytes but 3994 are left: 998 whole frames, and the 2 odd
    // bytes are dropped.
    wav.resize(wav.size() - 6);
    ASSERT_EQ(Open(wav, true), 0);
    EXPECT_EQ(reader.GetTotalSamples(), 998u);
    CRecordingVoice voice;
    EXPECT_EQ(PlayThrough(reader, voice, 0).frames, 998u);

    // A walk that runs past the file without a data chunk finds none.
    std::vector<std::uint8_t> noData(wav.begin(), wav.begin() + 36);
    // The 36 bytes end inside the format chunk, which would run to 12 + 8 + 18 = 38, so no further
    // chunk header can follow.
    CPavoStrFile memoryFile;
    ASSERT_EQ(memoryFile.OpenMemory(noData.data(), static_cast<std::uint32_t>(noData.size()), nullptr), 0);
    CPavoWavStrReader headOnly(nullptr, 0);
    EXPECT_EQ(headOnly.Open(&memoryFile, 0), win32::E_FAIL);
}

TEST_F(WavReaderTest, BlocksNeedTenMillisecondsAndAVoice) {
    ASSERT_EQ(Open(MakeWav(2, 10000), true), 0);
    std::vector<std::uint8_t> buffer(kVoiceBufferBytes);
    StreamBufferDesc descriptor{};
    std::uint32_t loops = 0;
    CRecordingVoice voice;
    // At 48 kHz ten milliseconds are 480 frames, so 479 is one too few; the last call below shows
    // that exactly 480 are accepted.
    EXPECT_EQ(reader.ReadBlock(&voice, buffer.data(), 479 * 4, &descriptor, &loops), win32::E_FAIL);
    EXPECT_EQ(reader.ReadBlock(nullptr, buffer.data(), kVoiceBufferBytes, &descriptor, &loops), 1);
    voice.failNextSubmit = win32::E_OUTOFMEMORY;
    EXPECT_EQ(reader.ReadBlock(&voice, buffer.data(), kVoiceBufferBytes, &descriptor, &loops),
              win32::E_OUTOFMEMORY);
    // After a failed submit the descriptor must be free again, or its buffer would count as queued
    // although the voice never took it.
    EXPECT_EQ(descriptor.state, StreamBufferDesc::kFree);
    ASSERT_EQ(reader.ReadBlock(&voice, buffer.data(), 480 * 4, &descriptor, &loops), 0);
    EXPECT_EQ(descriptor.state, StreamBufferDesc::kQueued);
}

}  // namespace
