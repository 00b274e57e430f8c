/*
 * Checks the fade arithmetic on its own, then a stream core running on a test device. The fixture
 * opens the core over a WAV held in memory, and tests hand it one command at a time through a
 * single slot that a worker thread empties. Because the worker runs on its own time, tests poll
 * the status for the state they expect, and move fades and ramps forward by running device passes.
 * Each play command carries a file reference, and several tests follow that reference to its
 * release.
 */
#include "sound/stream/pavo_stream_core.h"

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sound/stream/pavo_str_file.h"
#include "tests/sound/core/device_core_fixture.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;
// 960,000 frames, so a start ratio of 0.5 must land on frame 480,000.
constexpr std::uint32_t kStreamFrames = 48000 * 20;

TEST(StreamFadeTest, CurvesShapeTheMiddleOfAFadeAndUnknownCurvesAreLinear) {
    struct SCase {
        std::uint32_t curve;
        float rising;   // from 0 to 1, half way
        float falling;  // from 1 to 0, half way
    };
    // About 0.7071 for curve 2, in both directions. Curve 3 squares the progress: half way is 0.5
    // * 0.5 = 0.25.
    const float sine = std::sin(3.14159265f / 4.0f);
    const SCase cases[] = {
        {1, 0.5f, 0.5f}, {2, sine, sine}, {3, 0.25f, 0.25f}, {4, 0.5f, 0.5f}, {9, 0.5f, 0.5f}};
    for (const SCase& c : cases) {
        StreamFade fade{};
        // The fade starts from whatever current holds, so this 1 makes it a fall from 1 to 0.
        fade.current = 1.0f;
        fade.Begin(100, c.curve);
        fade.Restamp(1000);
        fade.Update(1050);
        EXPECT_NEAR(fade.current, c.falling, 1e-5f) << c.curve;
        // Frozen, it keeps its place; restamped later, it continues from there.
        fade.restart = 1;
        // 5000 is far beyond the fade's end at 1100, yet a frozen fade must not move. The 50
        // already run before the freeze and the 50 from 9000 to 9050 then make up the full 100.
        EXPECT_FALSE(fade.Update(5000));
        fade.Restamp(9000);
        fade.Update(9050);
        EXPECT_EQ(fade.current, 0.0f);
        EXPECT_FALSE(fade.IsRunning());

        // Filled in field by field to get a rise from 0 to 1 over 100, stamped at 0, so an update
        // at 50 is half way. The order of the values must follow the struct's fields.
        StreamFade rise{c.curve, 100.0f, 0, 0, 0.0f, 1.0f, 0.0f, 0};
        rise.Update(50);
        EXPECT_NEAR(rise.current, c.rising, 1e-5f) << c.curve;
    }
}

class StreamCoreTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), 0);
        stream = std::make_unique<CPavoStreamCore>(core);
        const StreamOpenParams params{0, kWorkBytes, work.data(), 0};
        ASSERT_EQ(stream->Open(&params), 0);
        bytes = MakeWav(2, kStreamFrames);
        ASSERT_EQ(file.OpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr), 0);
    }
    // The stream goes first because it was built on the device core. The thread counts are read
    // after that, so they show whether its destruction ended every worker, voice and decoder
    // thread.
    void TearDown() override {
        stream.reset();
        EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 0);
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
        CDeviceCoreTest::TearDown();
    }

    // Takes a reference for the command to carry. An accepted command hands it to the stream core;
    // after a refusal it still belongs to the test, which must release it.
    StreamCommand Play(std::uint32_t playFlags, CPavoStrFile* source = nullptr) {
        StreamCommand command{};
        command.flags = kStreamCommandPlay;
        command.file = source != nullptr ? source : &file;
        command.file->AddRef();
        command.play.playFlags = playFlags;
        return command;
    }

    StreamStatus Status() {
        StreamStatus status{};
        EXPECT_EQ(stream->GetStatus(&status, nullptr), 0);
        return status;
    }

    // Waits (without moving the device clock) until the worker shows what the test expects.
    bool WaitFor(const std::function<bool(const StreamStatus&)>& done) {
        // At least 4000 sleeps of 1 ms pass before giving up, and one last look follows the final
        // sleep.
        for (int i = 0; i < 4000; ++i) {
            if (done(Status())) return true;
            win32::Sleep(1);
        }
        return done(Status());
    }
    // Compares the whole state word, so an extra flag, such as a running ramp, keeps it waiting.
    bool WaitForState(std::uint32_t state) {
        return WaitFor([state](const StreamStatus& s) { return s.state == state; });
    }

    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    std::vector<std::uint8_t> bytes;
    CPavoStrFile file;
    std::unique_ptr<CPavoStreamCore> stream;
};

TEST_F(StreamCoreTest, ACommandOfferedWhileTheSlotIsFullIsRefusedAndChangesNothing) {
    CPavoStreamCore unopened(core);
    StreamCommand level{};
    level.flags = kStreamCommandLevel;
    level.level = 0.5f;
    // This core was never opened, so the level command stays in the slot and the play after it
    // finds the slot full.
    EXPECT_EQ(unopened.SubmitCommand(&level), 0);
    EXPECT_EQ(unopened.IsBusy(false), 1);
    StreamCommand play = Play(0);
    EXPECT_EQ(unopened.SubmitCommand(&play), 1);
    // Waiting cannot help while no worker empties the slot.
    EXPECT_EQ(unopened.SubmitCommand3D(&play, nullptr, true), 1);
    EXPECT_EQ(unopened.IsBusy(true), 1);
    StreamStatus status{};
    ASSERT_EQ(unopened.GetStatus(&status, nullptr), 0);
    EXPECT_EQ(status.state, 0u);  // the refused play set no start status
    EXPECT_EQ(status.level, 1.0f);
    // Both offers were refused, so the reference taken in Play was never handed over.
    file.Release();
    EXPECT_EQ(unopened.GetStatus(nullptr, nullptr), -5);
    // A command with no flags needs no slot and succeeds even while the slot is full.
    const StreamCommand empty{};
    EXPECT_EQ(unopened.SubmitCommand(&empty), 0);
}

TEST_F(StreamCoreTest, APlayStartsTheStreamAtTheRequestedPositionAndReleasesTheFile) {
    StreamCommand play = Play(kStreamPlayPositionRatio);
    // The position field is an integer, so the ratio travels as the bits of a float.
    play.play.startPosition = std::bit_cast<std::uint32_t>(0.5f);
    ASSERT_EQ(stream->SubmitCommand(&play), 0);
    // The worker may start the stream before the status is read, so either state is right here.
    EXPECT_TRUE((Status().state & kStreamStartPending) == kStreamStartPending ||
                Status().state == kStreamStatePlaying);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    const StreamStatus status = Status();
    EXPECT_EQ(status.startSample, kStreamFrames / 2);
    EXPECT_EQ(status.info.channels, 2);
    EXPECT_EQ(status.info.totalSamples, kStreamFrames);

    // Sample mode 0xC000 starts at 0, whatever the position field says; the old stream stops first.
    StreamCommand again = Play(kStreamPlayPositionMask);
    again.play.startPosition = 1234;
    ASSERT_EQ(stream->SubmitCommand(&again), 0);
    // The old stream also reports playing, with start sample 480,000, so the state alone would not
    // show that the new one has begun.
    ASSERT_TRUE(
        WaitFor([](const StreamStatus& s) { return s.state == kStreamStatePlaying && s.startSample == 0; }));

    // Once stopped, neither play's command nor a reader holds the file.
    StreamCommand stop{};
    stop.flags = kStreamCommandStop;
    ASSERT_EQ(stream->SubmitCommand(&stop), 0);
    ASSERT_TRUE(WaitForState(0));
    EXPECT_FALSE(file.IsReferenced());
}

TEST_F(StreamCoreTest, AFailedPlayLeavesOnlyTheFailureFlagUntilTheNextCommand) {
    std::vector<std::uint8_t> garbage(4096, 0x5A);
    CPavoStrFile bad;
    ASSERT_EQ(bad.OpenMemory(garbage.data(), static_cast<std::uint32_t>(garbage.size()), nullptr), 0);
    StreamCommand play = Play(0, &bad);
    ASSERT_EQ(stream->SubmitCommand(&play), 0);
    ASSERT_TRUE(WaitForState(kStreamStateFailed));
    EXPECT_EQ(Status().info.totalSamples, 0u);
    EXPECT_FALSE(bad.IsReferenced());

    StreamCommand level{};
    level.flags = kStreamCommandLevel;
    level.level = 0.25f;
    ASSERT_EQ(stream->SubmitCommand(&level), 0);
    // Read straight after the submit, without waiting: accepting a command clears the failure
    // flag, while the level itself arrives later from the worker.
    EXPECT_EQ(Status().state, 0u);
    ASSERT_TRUE(WaitFor([](const StreamStatus& s) { return s.level == 0.25f; }));
}

TEST_F(StreamCoreTest, RampsSetWhilePausedRunTheirFullTimeFromTheResume) {
    StreamCommand play = Play(kStreamPlayPaused);
    ASSERT_EQ(stream->SubmitCommand(&play), 0);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStatePaused));

    StreamCommand ramp{};
    ramp.flags = kStreamCommandVolume;
    ramp.volume = 0.5f;
    ramp.volumeMs = 100;
    ASSERT_EQ(stream->SubmitCommand(&ramp), 0);
    ASSERT_TRUE(WaitFor([](const StreamStatus& s) { return (s.state & kStreamStateVolumeRamp) != 0; }));
    // Five passes take a 100 ms ramp half way below, so a pass is 10 ms and these 20 cover twice
    // the ramp's time. The volume must still be 1.
    Passes(20);
    EXPECT_EQ(stream->IsBusy(true), 0);
    EXPECT_EQ(Status().volume, 1.0f);

    StreamCommand resume{};
    resume.flags = kStreamCommandResume;
    ASSERT_EQ(stream->SubmitCommand(&resume), 0);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStateVolumeRamp));
    Passes(5);
    // Half way from 1 to 0.5 is 0.75, which a float holds exactly, so equality is a fair test.
    ASSERT_TRUE(WaitFor([](const StreamStatus& s) { return s.volume == 0.75f; }));
    Passes(5);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    EXPECT_EQ(Status().volume, 0.5f);
}

TEST_F(StreamCoreTest, AStopFadeEndsTheStreamAndTheIdleWorkerSleeps) {
    StreamCommand play = Play(0);
    ASSERT_EQ(stream->SubmitCommand(&play), 0);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));

    StreamCommand stop{};
    stop.flags = kStreamCommandStop;
    stop.stopFadeMs = 50;
    stop.stopCurve = 77;
    ASSERT_EQ(stream->SubmitCommand(&stop), 0);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStateStopFading));
    // Six passes are 60 ms, one pass more than the 50 ms fade needs.
    Passes(6);
    ASSERT_TRUE(WaitForState(0));
    EXPECT_EQ(Status().info.totalSamples, 0u);  // the reader is gone

    // A stop fade on a stopped stream does nothing.
    ASSERT_EQ(stream->SubmitCommand(&stop), 0);
    EXPECT_EQ(stream->IsBusy(true), 0);
    EXPECT_EQ(Status().state, 0u);

    // With nothing ramping the worker waits without a timer.
    const std::uint32_t passes = stream->GetWorkerPassCount();
    win32::Sleep(1000);
    // One pass of slack allows for a last wake-up; a worker on a timer would count many in this
    // second.
    EXPECT_LE(stream->GetWorkerPassCount(), passes + 1);
}

TEST_F(StreamCoreTest, GroupIndexesOutsideTheSixGroupsAreIgnored) {
    StreamCommand play = Play(kStreamPlayVolume);
    play.play.volume = 0.5f;
    // Only index 2 names a group. The bad indexes on either side of it must neither stop the play
    // nor disturb its volume.
    const StreamGroupLevel pairs[] = {{7, 0.1f}, {2, 0.3f}, {0xFFFFFFFF, 0.2f}};
    play.play.groupLevels = pairs;
    play.play.groupLevelCount = 3;
    PavoEmitter emitter{};
    ASSERT_EQ(stream->SubmitCommand3D(&play, &emitter, true), 0);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    EXPECT_EQ(Status().volume, 0.5f);
}

}  // namespace
