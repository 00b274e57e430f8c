#include "sound/stream/pavo_xa2_stream.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/stream/stream_reader_slot.h"
#include "tests/sound/core/device_core_fixture.h"
#include "tests/sound/stream/stream_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;
constexpr std::uint32_t kVoiceFlags = 8;
constexpr win32::DWORD kBoundMs = 10000;

class XA2StreamTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), 0);
        ASSERT_EQ(stream.Initialize(core), 0);
        stream.SetEventHook(
            [](std::uint32_t kind, std::uint32_t state, void* user) {
                auto* self = static_cast<XA2StreamTest*>(user);
                std::lock_guard guard(self->hookMutex);
                self->hookCalls.emplace_back(kind, state);
            },
            this);
    }
    void TearDown() override {
        stream.Shutdown();
        slot.reset();
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
        CDeviceCoreTest::TearDown();
    }

    void OpenMemory(std::vector<std::uint8_t> bytes) {
        kept = std::move(bytes);
        ASSERT_EQ(file.OpenMemory(kept.data(), static_cast<std::uint32_t>(kept.size()), nullptr), 0);
        ASSERT_EQ(slot->Open(&file, 0), 0);
        ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    }
    void OpenFile(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(file.OpenA(files.Write("stream.bin", bytes).c_str(), nullptr), 0);
        ASSERT_EQ(slot->Open(&file, 0), 0);
        ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    }

    HRESULT Prepare(std::uint32_t loops, std::uint32_t mode) {
        return stream.Prepare(slot.get(), kVoiceFlags, 1.0f, 1.0f, loops, mode, 0);
    }

    std::uint32_t State() { return stream.GetInfo(nullptr, nullptr, nullptr, nullptr); }

    // Runs passes until the stream reaches the state (bounded).
    bool PlayUntil(std::uint32_t state, UINT32 maxPasses = 3000) {
        for (UINT32 i = 0; i < maxPasses; ++i) {
            if (State() == state) return true;
            Passes(1);
            win32::Sleep(1);
        }
        return State() == state;
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> Hooks() {
        std::lock_guard guard(hookMutex);
        return hookCalls;
    }

    CSoundFiles files;
    std::vector<std::uint8_t> kept;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    CPavoStrFile file;
    std::unique_ptr<StreamReaderSlot> slot = std::make_unique<StreamReaderSlot>(work.data(), kWorkBytes);
    CPavoXA2Stream stream;
    std::mutex hookMutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hookCalls;
};

TEST_F(XA2StreamTest, CommandsThatDoNotApplyAnswerOneAndChangeNothing) {
    CPavoXA2Stream idle;
    EXPECT_EQ(idle.Stop(), win32::CO_E_NOTINITIALIZED);
    EXPECT_EQ(idle.Initialize(nullptr), win32::E_POINTER);
    EXPECT_EQ(stream.Prepare(nullptr, kVoiceFlags, 1, 1, 0, 0, 0), win32::E_INVALIDARG);
    for (std::uint32_t code : {11u, 12u, 16u, 1000u}) {
        CPavoXA2Stream::StreamVoiceMailbox command;
        command.code = code;
        EXPECT_EQ(stream.Post(command), 1) << code;
    }
    EXPECT_EQ(stream.Stop(), 1);
    EXPECT_EQ(stream.StartPause(false), 1);

    OpenMemory(MakeWav(2, 96000));
    ASSERT_EQ(Prepare(0, CPavoXA2Stream::kModeStayPaused), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kPaused);
    EXPECT_EQ(stream.StartPause(true), 1);
    EXPECT_EQ(stream.SetLoopCount(3), 1);
    EXPECT_EQ(stream.Set3DPan(0.0f, 0.0f), 1);
    EXPECT_EQ(stream.SetPan(0.5f), 1);  // stereo sources take no pan
    const StreamFilterDesc bad{8, 1000.0f, 0.4f, 1.0f};
    EXPECT_EQ(stream.SetFilterParams(0, &bad), win32::E_INVALIDARG);
    const StreamFilterDesc lowPass{1, 1000.0f, 0.7f, 1.0f};
    EXPECT_EQ(stream.SetFilterParams(0, &lowPass), 0);
    EXPECT_EQ(stream.StartPause(false), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kPlaying);
    EXPECT_EQ(stream.StartPause(false), 1);
    EXPECT_EQ(State(), CPavoXA2Stream::kPlaying);
    EXPECT_EQ(stream.SetVolume(0.5f), 0);
    EXPECT_EQ(stream.Stop(), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kStopped);
    EXPECT_EQ(stream.Stop(), 1);
}

TEST_F(XA2StreamTest, ThreeBuffersAreQueuedBeforeStartAndLoopsDropAsTheyAre) {
    const content::SWavSampler sampler{0, 4095};
    OpenMemory(MakeWav(2, 4096, &sampler));
    ASSERT_EQ(Prepare(10, CPavoXA2Stream::kModeStayPaused), 0);
    std::uint32_t loops = 0;
    EXPECT_EQ(stream.GetInfo(&loops, nullptr, nullptr, nullptr), CPavoXA2Stream::kPaused);
    // Each buffer holds the whole loop region and its loop point.
    EXPECT_EQ(loops, 7u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {CPavoXA2Stream::kHookLoop, 0},
        {CPavoXA2Stream::kHookLoop, 0},
        {CPavoXA2Stream::kHookLoop, 0},
        {CPavoXA2Stream::kHookState, CPavoXA2Stream::kPaused}};
    EXPECT_EQ(Hooks(), expected);
    EXPECT_EQ(stream.SetLoopCount(CPavoStrReaderBase::kForEver), 0);
    stream.GetInfo(&loops, nullptr, nullptr, nullptr);
    EXPECT_EQ(loops, CPavoStrReaderBase::kForEver);

    // Looping for ever, the position stays inside the loop region however often it loops.
    EXPECT_EQ(stream.StartPause(false), 0);
    for (int i = 0; i < 200; ++i) {
        Passes(1);
        win32::Sleep(1);
        std::uint32_t ratio = 0;
        ASSERT_EQ(stream.GetInfo(&loops, &ratio, nullptr, nullptr), CPavoXA2Stream::kPlaying);
        EXPECT_LT(stream.GetPosition(), 4096u);
        EXPECT_LT(ratio, 10000u);
        EXPECT_EQ(loops, CPavoStrReaderBase::kForEver);
    }
    std::uint64_t played = 0;
    stream.GetInfo(nullptr, nullptr, &played, nullptr);
    EXPECT_GT(played, 4096u * 10);
}

TEST_F(XA2StreamTest, ASoundShorterThanOneBufferDrainsToStopped) {
    OpenFile(MakeWav(2, 1000));
    ASSERT_EQ(Prepare(0, 0), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kPlaying);
    ASSERT_TRUE(PlayUntil(CPavoXA2Stream::kStopped));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {CPavoXA2Stream::kHookState, CPavoXA2Stream::kPlaying},
        {CPavoXA2Stream::kHookState, CPavoXA2Stream::kStopped}};
    EXPECT_EQ(Hooks(), expected);
    std::uint64_t played = 1;
    std::uint32_t ratio = 1;
    stream.GetInfo(nullptr, &ratio, &played, nullptr);
    EXPECT_EQ(played, 0u);
    EXPECT_EQ(ratio, 0u);
}

// A track that played out and starts again, as a looping menu track does at every lap, takes its voice
// again: once its storage has grown on the first laps nothing is allocated, and each playback counts its
// samples from zero and plays out as the first did, its commands reaching the voice again.
TEST_F(XA2StreamTest, ARestartAfterThePlayOutTakesTheSameVoiceAndAllocatesNothing) {
    constexpr int kLaps = 3;
    hookCalls.reserve(2 * kLaps);  // the test's own record
    OpenFile(MakeWav(2, 1000));
    for (int lap = 1; lap < kLaps; ++lap) {
        ASSERT_EQ(Prepare(0, 0), 0);
        ASSERT_TRUE(PlayUntil(CPavoXA2Stream::kStopped));
        EXPECT_EQ(stream.SetVolume(0.5f), 1) << "a stopped stream has no voice to set";
        ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    }

    const UINT64 mixerBefore = xaudio2::CountMixerAllocations();
    std::uint32_t allocations = 0;
    {
        CAllocationCounter counter;
        ASSERT_EQ(Prepare(0, 0), 0);
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(xaudio2::CountMixerAllocations() - mixerBefore, 0u);
    EXPECT_EQ(State(), CPavoXA2Stream::kPlaying);
    EXPECT_EQ(stream.SetVolume(0.5f), 0);
    std::uint64_t played = 1;
    stream.GetInfo(nullptr, nullptr, &played, nullptr);
    EXPECT_EQ(played, 0u);
    Passes(1);
    win32::Sleep(1);
    ASSERT_TRUE(PlayUntil(CPavoXA2Stream::kStopped));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (int lap = 0; lap < kLaps; ++lap) {
        expected.emplace_back(CPavoXA2Stream::kHookState, CPavoXA2Stream::kPlaying);
        expected.emplace_back(CPavoXA2Stream::kHookState, CPavoXA2Stream::kStopped);
    }
    EXPECT_EQ(Hooks(), expected);
}

TEST_F(XA2StreamTest, StopWhilePausedReleasesTheVoice) {
    OpenFile(MakeWav(2, 200000));
    ASSERT_EQ(Prepare(0, CPavoXA2Stream::kModeStayPaused | CPavoXA2Stream::kModeMeter), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kPaused);
    EXPECT_EQ(stream.Stop(), 0);
    EXPECT_EQ(State(), CPavoXA2Stream::kStopped);
    EXPECT_EQ(stream.SetVolume(0.5f), 1);
}

TEST_F(XA2StreamTest, AFailedReadEndsTheDataAndTheStreamStops) {
    const std::string path = files.Write("broken.wav", MakeWav(2, 200000));
    win32::SFileHooksForTest hooks;
    hooks.failReadsFrom = 300000;
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    ASSERT_EQ(slot->Open(&file, 0), 0);
    ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    ASSERT_EQ(Prepare(0, 0), 0);
    ASSERT_TRUE(PlayUntil(CPavoXA2Stream::kStopped));
    EXPECT_EQ(Hooks().back(), std::make_pair(CPavoXA2Stream::kHookState, CPavoXA2Stream::kStopped));
    win32::ResetFileHooksForTest();
}

// The ring runs dry while its decoder is held at a read, which then fails: the voice thread meets the failure
// only in its retry of a buffer it could not fill, with nothing queued. The data ends there, and the stream
// drains and stops.
TEST_F(XA2StreamTest, AFailedRetryWithNothingQueuedEndsTheDataAndTheStreamStops) {
    const std::vector<std::uint8_t> wav = MakeWav(2, 200000);
    const auto dataTag = std::search(wav.begin(), wav.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(dataTag, wav.end());
    const auto dataStart = static_cast<std::uint64_t>(dataTag - wav.begin()) + 8;
    // The first fill of the ring and its refill after the three buffers queued before the start: reads
    // from here on wait at the gate and then fail.
    const std::uint64_t gateOffset = dataStart + kWorkBytes + 3 * CPavoXA2Stream::kBufferBytes;
    const win32::HANDLE gate = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    const win32::HANDLE atGate = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    const win32::HANDLE stopped = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    std::atomic<std::uint64_t> delivered{0};
    const std::string path = files.Write("held.wav", wav);
    win32::SFileHooksForTest hooks;
    hooks.failReadsFrom = gateOffset;
    hooks.beforeRead = [&](win32::ULONGLONG offset, win32::DWORD size) {
        if (offset + size > gateOffset) {
            win32::SetEvent(atGate);
            win32::WaitForSingleObject(gate, kBoundMs);
        } else if (offset >= dataStart) {
            delivered += size;
        }
    };
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    stream.SetEventHook(
        [](std::uint32_t kind, std::uint32_t state, void* user) {
            if (kind == CPavoXA2Stream::kHookState && state == CPavoXA2Stream::kStopped)
                win32::SetEvent(static_cast<win32::HANDLE>(user));
        },
        stopped);
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    ASSERT_EQ(slot->Open(&file, 0), 0);
    ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    ASSERT_EQ(Prepare(0, 0), 0);

    // Pass by pass, each answered command telling that the voice thread took every buffer end before it,
    // until the voice has played all the ring had and the decoder waits at the gate.
    std::uint64_t played = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        if (played == delivered / 4 && win32::WaitForSingleObject(atGate, 0) == win32::WAIT_OBJECT_0) break;
        Passes(1);
        ASSERT_EQ(stream.SetVolume(1.0f), 0);
        EXPECT_EQ(stream.GetInfo(nullptr, nullptr, &played, nullptr), CPavoXA2Stream::kPlaying);
    }
    EXPECT_EQ(played, delivered / 4);
    EXPECT_GT(played, 0u);

    win32::SetEvent(gate);
    EXPECT_EQ(win32::WaitForSingleObject(stopped, kBoundMs), win32::WAIT_OBJECT_0);
    EXPECT_EQ(State(), CPavoXA2Stream::kStopped);
    win32::ResetFileHooksForTest();
    for (const win32::HANDLE event : {gate, atGate, stopped}) win32::CloseHandle(event);
}

// An empty sound ends at once whether it is read from memory or through the ring of a file: Prepare
// answers, and the stream stays stopped without a state change. The slot refuses to seek into it, so the
// reader stands at its start as its own seek leaves it.
TEST_F(XA2StreamTest, AnEmptySoundEndsAtOnceFromAFileAsFromMemory) {
    kept = MakeOgg(2, 0);
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        slot->Close();
        file.Close(nullptr);
        if (memory) {
            ASSERT_EQ(file.OpenMemory(kept.data(), static_cast<std::uint32_t>(kept.size()), nullptr), 0);
        } else {
            ASSERT_EQ(file.OpenA(files.Write("empty.ogg", kept).c_str(), nullptr), 0);
        }
        ASSERT_EQ(slot->Open(&file, 0), 0);
        {
            win32::CCriticalSectionLock guard(slot->GetLock());
            ASSERT_EQ(slot->GetReader()->Seek(0, CPavoStrReaderBase::kKeepLoopStart), 0);
        }
        EXPECT_LT(Prepare(0, 0), 0);
        EXPECT_EQ(State(), CPavoXA2Stream::kStopped);
        EXPECT_TRUE(Hooks().empty());
    }
}

}  // namespace
