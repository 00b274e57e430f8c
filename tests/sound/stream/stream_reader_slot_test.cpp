/*
 * Drives StreamReaderSlot through its cycle: a sound is opened from memory or from a file, the
 * slot picks a reader by the first bytes, Seek sets the start, and PlayThrough pulls blocks into a
 * recording voice. Seek has to come after a successful Open. File sounds go through a ring in the
 * work buffer, filled by a decoder thread, so those tests use file hooks to count, hold or fail
 * its reads. After each test no decoder thread may be left.
 */
#include "sound/stream/stream_reader_slot.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "platform/win32/win32_file.h"
#include "tests/support/allocation_counter.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

// 262144 bytes: 30000 frames of 16-bit stereo (120000 bytes) fit whole, while 200000 frames
// (800000 bytes) must pass through in parts.
constexpr std::uint32_t kWorkBytes = 0x40000;

class StreamReaderSlotTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so a slot declared there has already been
    // destroyed and its thread must have ended. The hooks are cleared so that they do not reach
    // into the next test.
    void TearDown() override {
        win32::ResetFileHooksForTest();
        EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
    }

    // A fixture member, so it outlives the slots in the test bodies whose decoder threads write to
    // it.
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    CSoundFiles files;
};

TEST_F(StreamReaderSlotTest, TheFirstBytesPickTheReader) {
    const std::vector<std::uint8_t> wav = MakeWav(1, 100);
    const std::vector<std::uint8_t> xwma = content::WriteXwmaFile(MakeXwmaSound(4000));
    const std::vector<std::uint8_t> ogg = MakeOgg(1, 4000);
    // The same Ogg data behind an XEVB head, which must lead to the same reader as the plain Ogg.
    const std::vector<std::uint8_t> xevb = content::WriteXevbFile({}, ogg);
    std::vector<std::uint8_t> avi = wav;
    // Bytes 8 to 11 of a RIFF file name its form. Changing them leaves a valid RIFF tag at the
    // start, so the case shows that the tag alone does not pick the WAV reader.
    std::memcpy(avi.data() + 8, "AVI ", 4);
    const std::vector<std::uint8_t> other = {'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    // One byte short of the four-byte Ogg tag, so the pick must cope with an image smaller than a
    // tag.
    const std::vector<std::uint8_t> three = {'O', 'g', 'g'};

    struct SCase {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        const std::type_info* reader;  // null: no reader
    };
    const SCase cases[] = {
        {"wav", &wav, &typeid(CPavoWavStrReader)},
        {"xwma", &xwma, &typeid(CPavoWmaStrReader)},
        {"ogg", &ogg, &typeid(CPavoVorbisStrReader)},
        {"xevb", &xevb, &typeid(CPavoVorbisStrReader)},
        {"riff avi", &avi, nullptr},
        {"other", &other, nullptr},
        {"three bytes", &three, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool memory : {true, false}) {
            CPavoStrFile file;
            const std::string path = files.Write("sniff.bin", *c.bytes);
            ASSERT_EQ(memory ? file.OpenMemory(c.bytes->data(), static_cast<std::uint32_t>(c.bytes->size()),
                                               nullptr)
                             : file.OpenA(path.c_str(), nullptr),
                      0);
            StreamReaderSlot slot(work.data(), kWorkBytes);
            CPavoStrReaderBase* reader = CreateStreamReader(&slot, &file, 0);
            if (c.reader == nullptr) {
                EXPECT_EQ(reader, nullptr);
                // A refused sound leaves the slot without a reader, not with a half-made one.
                EXPECT_EQ(slot.Open(&file, 0), win32::E_FAIL);
                EXPECT_EQ(slot.GetReader(), nullptr);
                continue;
            }
            ASSERT_NE(reader, nullptr);
            // typeid on the dereferenced base pointer gives the type of the object made, not of
            // the pointer.
            EXPECT_EQ(typeid(*reader), *c.reader);
            // This reader was made outside slot.Open, so the test ends it itself, by a direct
            // destructor call with no delete, before the slot makes its own.
            reader->~CPavoStrReaderBase();
            EXPECT_EQ(slot.Open(&file, 0), 0);
            // The file counts as referenced for as long as the slot holds it open, and Close gives
            // the reference back.
            EXPECT_TRUE(file.IsReferenced());
            slot.Close();
            EXPECT_FALSE(file.IsReferenced());
        }
    }
}

TEST_F(StreamReaderSlotTest, ASoundUnder256BytesPlaysAndFilesWithoutWorkBufferAreRefused) {
    // 60 mono frames are 120 bytes of samples, so the file stays under 256 bytes even with its
    // heads.
    const std::vector<std::uint8_t> wav = MakeWav(1, 60, nullptr, 1000);
    ASSERT_LT(wav.size(), 256u);
    CPavoStrFile file;
    ASSERT_EQ(file.OpenMemory(wav.data(), static_cast<std::uint32_t>(wav.size()), nullptr), 0);
    // A sound in memory needs no ring, so a slot without a work buffer can play it.
    StreamReaderSlot slot(nullptr, 0);
    ASSERT_EQ(slot.Open(&file, 0), 0);
    ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), 0);
    CRecordingVoice voice;
    const SPlayed played = PlayThrough(*slot.GetReader(), voice, 0);
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(played.frames, 60u);

    const std::string path = files.Write("small.wav", wav);
    CPavoStrFile onDisk;
    ASSERT_EQ(onDisk.OpenA(path.c_str(), nullptr), 0);
    // A file on disk needs a ring, and this slot has no memory for one. The same error answers a
    // file object that was never opened and a null pointer.
    EXPECT_EQ(slot.Open(&onDisk, 0), win32::E_FAIL);
    CPavoStrFile closed;
    EXPECT_EQ(slot.Open(&closed, 0), win32::E_FAIL);
    EXPECT_EQ(slot.Open(nullptr, 0), win32::E_FAIL);
}

TEST_F(StreamReaderSlotTest, SeeksBySamplesMillisecondsOrRatio) {
    const std::vector<std::uint8_t> wav = MakeWav(2, 48000);
    CPavoStrFile file;
    ASSERT_EQ(file.OpenMemory(wav.data(), static_cast<std::uint32_t>(wav.size()), nullptr), 0);
    StreamReaderSlot slot(work.data(), kWorkBytes);
    // Before Open there is no reader to seek, which gives E_FAIL; a bad position on an open slot
    // gives E_INVALIDARG instead.
    EXPECT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), win32::E_FAIL);
    ASSERT_EQ(slot.Open(&file, 0), 0);

    struct SCase {
        std::uint32_t kind;
        std::uint32_t value;
        HRESULT result;
        std::uint32_t sample;
    };
    // The sound has 48000 frames at 48000 Hz. So 250 ms is 250 * 48000 / 1000 = 12000, and a ratio
    // of 0.5, passed as the float's bits, is 24000. Frame 47999 is the last valid start; 48000,
    // 1000 ms and a ratio of 1.0 all land one past it and are refused. Kind 3 is not a known one.
    const SCase cases[] = {
        {StreamReaderSlot::kBySample, 1234, 0, 1234},
        {StreamReaderSlot::kByMilliseconds, 250, 0, 12000},
        {StreamReaderSlot::kByRatio, std::bit_cast<std::uint32_t>(0.5f), 0, 24000},
        {StreamReaderSlot::kBySample, 47999, 0, 47999},
        {StreamReaderSlot::kBySample, 48000, win32::E_INVALIDARG, 0},
        {StreamReaderSlot::kByMilliseconds, 1000, win32::E_INVALIDARG, 0},
        {StreamReaderSlot::kByRatio, std::bit_cast<std::uint32_t>(1.0f), win32::E_INVALIDARG, 0},
        {3, 0, win32::E_INVALIDARG, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.value);
        EXPECT_EQ(slot.Seek(c.kind, c.value), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(slot.GetReader()->GetRequestedStartSample(), c.sample);
        CRecordingVoice voice;
        // Playing from the start sample gives the rest of the sound: from 1234 that is 46766
        // frames.
        EXPECT_EQ(PlayThrough(*slot.GetReader(), voice, 0).frames, 48000u - c.sample);
        ASSERT_FALSE(voice.buffers.empty());
        std::int16_t first = 0;
        // The first two bytes are the left sample of the first frame played. The ramp makes it the
        // frame's number masked with 0x7FFF, so a start that is off by one frame shows here; for
        // 47999 it is 15231.
        std::memcpy(&first, voice.buffers[0].bytes.data(), 2);
        EXPECT_EQ(first, static_cast<std::int16_t>(c.sample & 0x7FFF));
    }

    // The last seeks above were refused, and the slot still describes its sound.
    StreamInfo info;
    ASSERT_TRUE(slot.GetStreamInfo(&info));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.unused, 0xFF);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.totalSamples, 48000u);
    EXPECT_EQ(info.lastSample, 47999u);
}

// Every reader kind, from memory and from a file, played to its end: the buffers' frames add up to the
// total, and only the last buffer says it is last.
TEST_F(StreamReaderSlotTest, EveryReaderPlaysToItsEndFromMemoryAndFromAFile) {
    const content::SXwmaSound xwmaSound = MakeXwmaSound(96000);
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const SCase cases[] = {
        {"wav", MakeWav(2, 150000)},
        {"xwma", content::WriteXwmaFile(xwmaSound)},
        {"ogg", MakeOgg(2, 150000)},
        {"xevb", content::WriteXevbFile({0, 0, 0x1, 0}, MakeOgg(1, 30000))},
    };
    for (const SCase& c : cases) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (memory ? " memory" : " file"));
            const std::string path = files.Write("play.bin", c.bytes);
            CPavoStrFile file;
            ASSERT_EQ(
                memory ? file.OpenMemory(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), nullptr)
                       : file.OpenA(path.c_str(), nullptr),
                0);
            StreamReaderSlot slot(work.data(), kWorkBytes);
            ASSERT_EQ(slot.Open(&file, 0), 0);
            ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), 0);
            CPavoStrReaderBase& reader = *slot.GetReader();
            // A ring is there exactly when the sound comes from a file.
            EXPECT_EQ(reader.GetBufferingState() != CPavoStrReaderBase::kNoRing, !memory);
            CRecordingVoice voice;
            const SPlayed played = PlayThrough(reader, voice, 0);
            EXPECT_TRUE(played.ended);
            EXPECT_EQ(played.failure, 0);
            EXPECT_EQ(played.frames, reader.GetTotalSamples());
            // Written as i + 1 < size so that an empty list does not wrap around, as size - 1
            // would.
            for (std::size_t i = 0; i + 1 < voice.buffers.size(); ++i) {
                EXPECT_EQ(voice.buffers[i].buffer.Flags, 0u);
            }
            EXPECT_EQ(voice.buffers.back().buffer.Flags, XAUDIO2_END_OF_STREAM);
            slot.Close();
        }
    }
}

TEST_F(StreamReaderSlotTest, ASoundShorterThanTheRingIsReadOnce) {
    const std::vector<std::uint8_t> wav = MakeWav(2, 30000);
    const std::string path = files.Write("short.wav", wav);
    // Atomic because the hook can run on the decoder thread while the test reads the count.
    std::atomic<int> reads{0};
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&](win32::ULONGLONG, win32::DWORD) { ++reads; };
    // Set before the file is opened, so reads made while opening are counted too.
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    CPavoStrFile file;
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    StreamReaderSlot slot(work.data(), kWorkBytes);
    ASSERT_EQ(slot.Open(&file, 0), 0);
    ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), 0);
    CPavoStrReaderBase& reader = *slot.GetReader();
    // 30000 frames of 4 bytes: the ring shrinks to the sound and does not take the whole 0x40000
    // of work memory.
    EXPECT_EQ(reader.GetRingSize(), 120000u);
    // Waits at least 1 ms a turn, for up to 5000 turns, until the decoder has filled the ring; the
    // assertion after the loop catches a decoder that never gets there.
    for (int i = 0; i < 5000 && reader.GetBufferingState() != CPavoStrReaderBase::kComplete; ++i)
        win32::Sleep(1);
    ASSERT_EQ(reader.GetBufferingState(), CPavoStrReaderBase::kComplete);
    // Taken once the ring is complete. The same count after playing shows that the blocks came
    // from the ring and the file was not read again.
    const int readsWhenComplete = reads;
    EXPECT_TRUE(reader.IsReady());
    EXPECT_EQ(reader.GetBufferingRatio(), 1.0f);
    CRecordingVoice voice;
    EXPECT_EQ(PlayThrough(reader, voice, 0).frames, 30000u);
    EXPECT_EQ(reads, readsWhenComplete);
}

// A stream that restarts, as the music restarts a short track, takes each new reader's ring to the slot's
// one decoder thread, whichever kind comes next: the restarts start no thread, and a WAV's allocates nothing.
// The thread ends with the slot.
TEST_F(StreamReaderSlotTest, RestartsShareTheSlotsOneDecoderThread) {
    struct SSound {
        const char* name;
        std::string path;
        CPavoStrFile file;
    };
    SSound sounds[] = {{"wav", files.Write("restart.wav", MakeWav(2, 30000)), {}},
                       {"ogg", files.Write("restart.ogg", MakeOgg(2, 30000)), {}}};
    // The files are opened once and live outside the slot's block, so the slot, which refers to
    // them, goes first.
    for (SSound& sound : sounds) ASSERT_EQ(sound.file.OpenA(sound.path.c_str(), nullptr), 0);
    {
        StreamReaderSlot slot(work.data(), kWorkBytes);
        for (int round = 0; round < 3; ++round) {
            // WAV and Ogg take turns in one slot without a Close between them, so each Open
            // replaces the reader left by the sound before, usually one of the other kind.
            for (SSound& sound : sounds) {
                SCOPED_TRACE(testing::Message() << sound.name << " round " << round);
                std::uint32_t allocations = 0;
                {
                    // Covers only Open and Seek; the voice and the playing buffer, which allocate,
                    // come after the count is taken.
                    CAllocationCounter counter;
                    ASSERT_EQ(slot.Open(&sound.file, 0), 0);
                    ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), 0);
                    allocations = counter.Count();
                }
                // Round 0 is left out because the slot's first opening may allocate, for one to
                // start the thread. The Ogg restarts are not held to zero.
                if (round > 0 && std::string(sound.name) == "wav") {
                    EXPECT_EQ(allocations, 0u);
                }
                // Six openings in the test, and still one thread.
                EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 1);
                CRecordingVoice voice;
                const SPlayed played = PlayThrough(*slot.GetReader(), voice, 0);
                EXPECT_TRUE(played.ended);
                EXPECT_EQ(played.frames, 30000u);
            }
        }
    }
    // Close was not called: the slot's destructor alone has to end the thread.
    EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
}

TEST_F(StreamReaderSlotTest, CloseWaitsForADecodeStepInProgress) {
    const std::vector<std::uint8_t> wav = MakeWav(2, 200000);
    const std::string path = files.Write("long.wav", wav);
    // Declared before the slot, so they are still there if a failed assertion leaves the test
    // while the decoder thread is inside the hook.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool release = false;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&](win32::ULONGLONG offset, win32::DWORD) {
        // Reads near the start pass freely, as Open needs them and holding them would block the
        // test's own thread.
        if (offset < 0x10000) return;  // the head
        std::unique_lock guard(mutex);
        arrived = true;
        changed.notify_all();
        // The wait gives up the mutex, so the test can see arrived and set release. The limit of
        // 10 seconds keeps a failed test from hanging the decoder thread.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
    };
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    CPavoStrFile file;
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    StreamReaderSlot slot(work.data(), kWorkBytes);
    ASSERT_EQ(slot.Open(&file, 0), 0);
    // Frame 20000 starts 80000 bytes into the samples, past the hook's limit of 65536, so the
    // decoder's read is one that gets held.
    ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 20000), 0);
    {
        std::unique_lock guard(mutex);
        // Without this wait Close could run before the decoder has begun its read, and the test
        // would show nothing.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return arrived; }));
    }
    std::atomic<bool> closed{false};
    // Close runs on its own thread because it is expected to block, and this thread must stay free
    // to release the read.
    std::thread closer([&] {
        slot.Close();
        closed = true;
    });
    // Gives the closer time to reach Close and, if it did not wait for the read, to return and set
    // closed.
    win32::Sleep(50);
    EXPECT_FALSE(closed);
    {
        std::lock_guard guard(mutex);
        release = true;
        changed.notify_all();
    }
    // The join comes before the checks, so Close has returned by then and the reference must be
    // gone.
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(file.IsReferenced());
}

TEST_F(StreamReaderSlotTest, AReadFailureMidStreamEndsTheStreamCleanly) {
    const std::vector<std::uint8_t> wav = MakeWav(2, 200000);
    const std::string path = files.Write("broken.wav", wav);
    win32::SFileHooksForTest hooks;
    // At 4 bytes a frame, 400000 bytes would be 100000 frames, but the heads take some of them, so
    // fewer than 100000 frames can be read.
    hooks.failReadsFrom = 400000;
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    CPavoStrFile file;
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    StreamReaderSlot slot(work.data(), kWorkBytes);
    ASSERT_EQ(slot.Open(&file, 0), 0);
    ASSERT_EQ(slot.Seek(StreamReaderSlot::kBySample, 0), 0);
    CRecordingVoice voice;
    const SPlayed played = PlayThrough(*slot.GetReader(), voice, 0);
    // The ring ends with what was read: its rest comes as the last buffer, or, when the voice had taken
    // everything already, the next block fails.
    EXPECT_TRUE(played.ended || played.failure == win32::E_FAIL);
    EXPECT_LT(played.frames, 100000u);
    // At least 240000 bytes must have come through, so the failure may not throw away what the
    // ring already held. The gap up to 100000 leaves room for the part lost with the failed read.
    EXPECT_GT(played.frames, 60000u);
    std::vector<std::uint8_t> buffer(kVoiceBufferBytes);
    StreamBufferDesc descriptor{};
    std::uint32_t loops = 0;
    // Once the stream has ended, another block fails outright. A result of 1 would have the voice
    // ask again for data that will not come.
    EXPECT_EQ(slot.GetReader()->ReadBlock(&voice, buffer.data(), kVoiceBufferBytes, &descriptor, &loops),
              win32::E_FAIL);
}

}  // namespace
