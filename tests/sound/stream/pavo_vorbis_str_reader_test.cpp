/*
 * Checks the Vorbis reader on Ogg streams, both plain and wrapped in the looped head that adds
 * loop, mask and track data. The fixture opens a sound from memory or from a file and seeks to its
 * start; PlayThrough then drives the reader into a recording voice and reports frames, loop passes
 * and how it ended. Other tests read the format the reader derived, or call its read and seek
 * callbacks directly. Damaged and empty sounds must end or be refused, never hang.
 */
#include "sound/stream/pavo_vorbis_str_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/win32_file.h"
#include "sound/stream/xevb_format.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;

class VorbisReaderTest : public ::testing::Test {
protected:
    // The two streams are encoded once and shared by the whole suite. Tests treat them as
    // read-only and copy them before making changes.
    static void SetUpTestSuite() {
        plain = new std::vector<std::uint8_t>(MakeOgg(2, 96000));
        looped = new std::vector<std::uint8_t>(MakeOgg(2, 96000, 44100));
    }
    static void TearDownTestSuite() {
        delete plain;
        delete looped;
    }
    // The reader is still alive at this point, so its destructor cannot hide a decoder thread that
    // a test left running.
    void TearDown() override { EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0); }

    // Opens the sound and seeks to its start, so playback can begin right away. Returns the
    // failure of Open if there is one, otherwise the result of Seek. It does not close the reader;
    // tests do that before opening the next sound.
    HRESULT Open(const std::vector<std::uint8_t>& bytes, bool memory) {
        // A copy is kept because callers pass temporaries, and a file opened on memory needs its
        // bytes for as long as it is read.
        kept = bytes;
        file.Close(nullptr);
        if (memory) {
            file.OpenMemory(kept.data(), static_cast<std::uint32_t>(kept.size()), nullptr);
        } else {
            file.OpenA(files.Write("music.ogg", kept).c_str(), nullptr);
        }
        const HRESULT opened = reader.Open(&file, 0);
        return opened != 0 ? opened : reader.Seek(0, CPavoStrReaderBase::kKeepLoopStart);
    }

    static std::vector<std::uint8_t>* plain;
    static std::vector<std::uint8_t>* looped;
    CSoundFiles files;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    std::vector<std::uint8_t> kept;
    CPavoStrFile file;
    // The reader takes the address of the work buffer when it is built, so work must stay declared
    // above it. Being last, the reader is also destroyed before the buffer and the file.
    CPavoVorbisStrReader reader{work.data(), kWorkBytes};
};

std::vector<std::uint8_t>* VorbisReaderTest::plain = nullptr;
std::vector<std::uint8_t>* VorbisReaderTest::looped = nullptr;

// Loop counts on a sound looping from 44100 to its end, from memory and from a file: the frames played
// are the total and the loop region once per loop pass.
TEST_F(VorbisReaderTest, LoopCountsPlayTheLoopRegionAgain) {
    struct SCase {
        const char* name;
        const std::vector<std::uint8_t>* (*bytes)();
        std::uint32_t loops;
        std::uint64_t frames;
        std::size_t passes;
    };
    // The loop region is 96,000 - 44,100 = 51,900 frames, so two loops play 96,000 + 103,800 =
    // 199,800. A loop count on a sound without a loop comment has no effect.
    const SCase cases[] = {
        {"plain, no comment", [] { return static_cast<const std::vector<std::uint8_t>*>(plain); }, 2, 96000,
         0},
        {"LOOP=44100, 0 loops", [] { return static_cast<const std::vector<std::uint8_t>*>(looped); }, 0,
         96000, 0},
        {"LOOP=44100, 2 loops", [] { return static_cast<const std::vector<std::uint8_t>*>(looped); }, 2,
         96000 + 2 * 51900, 2},
    };
    for (const SCase& c : cases) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (memory ? " memory" : " file"));
            ASSERT_EQ(Open(*c.bytes(), memory), 0);
            CRecordingVoice voice;
            const SPlayed played = PlayThrough(reader, voice, c.loops);
            EXPECT_TRUE(played.ended);
            EXPECT_EQ(played.frames, c.frames);
            EXPECT_EQ(played.loopPasses, c.passes);
            reader.Close();
        }
    }
}

TEST_F(VorbisReaderTest, LoopingForEverNeverEnds) {
    for (bool memory : {true, false}) {
        ASSERT_EQ(Open(*looped, memory), 0);
        EXPECT_EQ(reader.GetLoopStart(), 44100u);
        // The length is in bytes: two channels of 16 bits make 4 bytes per frame, so 207,600.
        EXPECT_EQ(reader.GetLoopLength(), 51900u * 4);
        CRecordingVoice voice;
        // The sound never ends on its own, so the run is cut off after 60 buffers.
        const SPlayed played = PlayThrough(reader, voice, CPavoStrReaderBase::kForEver, 60);
        EXPECT_FALSE(played.ended);
        EXPECT_EQ(played.buffers, 60u);
        EXPECT_GE(played.loopPasses, 3u);
        reader.Close();
    }
}

TEST_F(VorbisReaderTest, TheLoopedHeadSetsLoopLayoutAndTracks) {
    struct SCase {
        const char* name;
        content::SXevbHead head;
        std::uint16_t channels;
        std::uint32_t loopLength;
        std::uint32_t mask;
        bool vorbisOrder;
        std::uint32_t tracks;
    };
    // Each head lists loop start, mask, flags and track count, in front of 30,000 frames. A start
    // of 1000 leaves a loop of 29,000, while a start at the total leaves nothing to loop and
    // counts as no loop. With the track flag set, a count of 0 means two tracks.
    const SCase cases[] = {
        {"loop", {1000, 0, 0, 0}, 2, 29000, 0, false, 1},
        {"no loop flag", {1000, 0, xevb_format::kFlagNoLoop, 0}, 2, 0, 0, false, 1},
        {"loop start at the total", {30000, 0, 0, 0}, 2, 0, 0, false, 1},
        {"six channels", {0, 0, xevb_format::kFlagVorbisOrder, 0}, 6, 30000, 0x60F, true, 1},
        {"own mask", {0, 0x3F, 0, 0}, 6, 30000, 0x3F, false, 1},
        {"tracks byte 0", {0, 0, xevb_format::kFlagTrackCount, 0}, 4, 30000, 0x603, false, 2},
        {"three tracks", {0, 0, xevb_format::kFlagTrackCount, 3}, 6, 30000, 0x60F, false, 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(content::WriteXevbFile(c.head, MakeOgg(c.channels, 30000)), true), 0);
        // From frames to bytes at 16 bits per sample: 29,000 stereo frames are 116,000 bytes.
        EXPECT_EQ(reader.GetLoopLength(), c.loopLength * c.channels * 2);
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(reader.GetFormat());
        EXPECT_EQ(reader.GetFormat()->wFormatTag, c.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);
        // The mask exists only in the extensible format, which is used above two channels. For a
        // plain PCM format the cast pointer must not be read this way.
        if (c.channels > 2) {
            EXPECT_EQ(extensible->dwChannelMask, c.mask);
        }
        EXPECT_EQ(reader.UsesVorbisChannelOrder(), c.vorbisOrder);
        EXPECT_EQ(reader.GetTrackCount(), c.tracks);
        reader.Close();
    }
}

// The head's Ogg data size must lie within the file: one past it is a damaged sound, refused from the head
// alone, without a read past the file's end.
TEST_F(VorbisReaderTest, TheLoopedHeadsOggSizeMustLieInTheFile) {
    const std::uint32_t oggBytes = static_cast<std::uint32_t>(plain->size());
    struct SCase {
        const char* name;
        std::uint32_t size;
        HRESULT result;
    };
    // The Ogg data runs to the end of the file, so its true size just fits and one byte more does
    // not. The largest size also catches a check that adds the offset in 32 bits and wraps round.
    const SCase cases[] = {
        {"the Ogg data", oggBytes, 0},
        {"a byte past the file", oggBytes + 1, win32::E_FAIL},
        {"a page past the file", oggBytes + 4096, win32::E_FAIL},
        {"the largest size", 0xFFFFFFFFu, win32::E_FAIL},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> xevb = content::WriteXevbFile({}, *plain);
        // Writes the size over the head's own field, low byte first.
        for (std::uint32_t i = 0; i < 4; ++i)
            xevb[xevb_format::kDataSizeOffset + i] = static_cast<std::uint8_t>(c.size >> (8 * i));
        EXPECT_EQ(Open(xevb, true), c.result) << "from memory";
        reader.Close();

        const std::string path = files.Write("sized.xevb", xevb);
        std::uint64_t readEnd = 0;
        win32::SFileHooksForTest hooks;
        // Records the furthest byte any read asks for, which must not lie beyond the file even
        // when the head claims more.
        hooks.beforeRead = [&readEnd](win32::ULONGLONG offset, win32::DWORD size) {
            readEnd = std::max<std::uint64_t>(readEnd, offset + size);
        };
        ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
        file.Close(nullptr);
        ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
        // Calls the reader directly instead of the fixture's Open, so no seek adds reads of its
        // own.
        EXPECT_EQ(reader.Open(&file, 0), c.result) << "from a file";
        EXPECT_LE(readEnd, xevb.size());
        reader.Close();
        // The hook refers to readEnd, which ends with this turn of the loop, so it has to be
        // removed here.
        win32::ResetFileHooksForTest();
    }
}

// The read callback undoes the scramble of the first 256 bytes for reads of any size and position.
TEST_F(VorbisReaderTest, ReadsAcrossTheScrambledBytesGivePlainBytes) {
    const std::vector<std::uint8_t> ogg(plain->begin(), plain->begin() + 1024);
    const std::vector<std::uint8_t> xevb = content::WriteXevbFile({}, *plain);
    // Makes sure the file really holds scrambled bytes after its 32-byte head; otherwise the
    // comparisons below would pass without any unscrambling.
    ASSERT_NE(std::memcmp(xevb.data() + 32, ogg.data(), 256), 0);
    ASSERT_EQ(Open(xevb, true), 0);
    // The pairs meet the edge at byte 256 from both sides: 100 + 156 stops exactly on it and 100 +
    // 157 goes one past. The furthest read ends at 600, inside the 1024 bytes kept for comparison.
    for (std::int64_t start : {0, 1, 100, 255, 256, 300}) {
        for (std::size_t length : {1, 55, 156, 157, 300}) {
            ASSERT_EQ(CPavoVorbisStrReader::SeekCallback(&reader, start, SEEK_SET), 0);
            std::vector<std::uint8_t> out(length);
            ASSERT_EQ(CPavoVorbisStrReader::ReadCallback(out.data(), 1, length, &reader), length);
            EXPECT_EQ(0, std::memcmp(out.data(), ogg.data() + start, length)) << start << " " << length;
        }
    }
    // A position past the end, one before the start and an unknown origin are all refused.
    EXPECT_EQ(CPavoVorbisStrReader::SeekCallback(&reader, 1, SEEK_END), -1);
    EXPECT_EQ(CPavoVorbisStrReader::SeekCallback(&reader, -1, SEEK_SET), -1);
    EXPECT_EQ(CPavoVorbisStrReader::SeekCallback(&reader, 0, 7), -1);
    ASSERT_EQ(CPavoVorbisStrReader::SeekCallback(&reader, -10, SEEK_END), 0);
    EXPECT_EQ(CPavoVorbisStrReader::TellCallback(&reader), static_cast<long>(plain->size() - 10));
}

TEST_F(VorbisReaderTest, ACorruptStreamEndsInsteadOfSpinning) {
    std::vector<std::uint8_t> broken = *plain;
    // Overwrites the middle third with a fixed pattern. The start of the stream is kept, so the
    // damage is normally met during decoding.
    for (std::size_t i = broken.size() / 3; i < broken.size() * 2 / 3; ++i)
        broken[i] = static_cast<std::uint8_t>(i * 31);
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        // Refusing the damaged sound at once is also a correct outcome.
        if (Open(broken, memory) != 0) continue;
        CRecordingVoice voice;
        const SPlayed played = PlayThrough(reader, voice, 0);
        // It may end normally or report a failure, but it may not play more than the 96,000 frames
        // of the undamaged sound.
        EXPECT_TRUE(played.ended || played.failure < 0);
        EXPECT_LE(played.frames, 96000u);
        reader.Close();
    }
    // Both begin with a known four-byte tag but stop after six bytes, far too short for the header
    // that should follow.
    EXPECT_EQ(Open(std::vector<std::uint8_t>{'O', 'g', 'g', 'S', 0, 0}, true), win32::E_FAIL);
    EXPECT_EQ(Open(std::vector<std::uint8_t>{'X', 'E', 'V', 'B', 0, 0}, true), win32::E_FAIL);
}

// A sound of no frames, plain and behind the looped head, from memory and from a file: the first read
// ends it, with nothing queued, instead of waiting for a ring that never fills.
TEST_F(VorbisReaderTest, AnEmptySoundEndsAtTheFirstRead) {
    const std::vector<std::uint8_t> empty = MakeOgg(2, 0);
    const std::vector<std::uint8_t> sounds[] = {empty, content::WriteXevbFile({0, 0, 0, 0}, empty)};
    for (const std::vector<std::uint8_t>& sound : sounds) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(memory ? "memory" : "file");
            ASSERT_EQ(Open(sound, memory), 0);
            EXPECT_EQ(reader.GetTotalSamples(), 0u);
            CRecordingVoice voice;
            const SPlayed played = PlayThrough(reader, voice, 0);
            // The end shows as a failure of the first read, because no data was ever delivered
            // before it.
            EXPECT_EQ(played.failure, win32::E_FAIL);
            EXPECT_TRUE(voice.buffers.empty());
            reader.Close();
        }
    }
}

}  // namespace
