// The music stream engine. Single feeding passes run by hand on scripted library players under the fake
// clock show when segments are prepared, unpaused, cut and timed; the device's own players show the clean
// failure of a creation that finds no stream player, and the engine's thread running and joined.
#include "game/sound/music/at_stream_engine.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/stream/pavo_stream_player.h"
#include "tests/engine/core/file_system_fixture.h"
#include "tests/game/sound/music/music_device_fixture.h"
#include "tests/game/sound/music/scripted_slot_player.h"
#include "tools/content/wav_writer.h"

namespace {

using music_test::CScriptedPlayer;

class ATStreamEngineTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        fileSystem = StartWithData(kHdd, 12);
        ASSERT_NE(fileSystem, nullptr);
        // The segments below use the first 0x1000 bytes, well inside the file's 0x10000, so the
        // range is valid for each of them.
        WriteFile("music.bin", 0x10000);
        ASSERT_EQ(fileSystem->Open("DATA:music.bin", zuno::kFileAccessRead, 2, &file, false), 0);
        win32::InstallFakeClock(std::int64_t{100000} * 10000);
        // Four is the highest player count the engine accepts; tests with fewer use the front of
        // the array.
        for (int i = 0; i < 4; ++i) {
            scripted[i].index = i;
            players[i] = &scripted[i];
        }
    }

    // The engine goes before the file it was given segments of. Tests that release it themselves
    // set the pointer to null, so it is not released twice.
    void TearDown() override {
        if (engine != nullptr) engine->Release();
        win32::RemoveFakeClock();
        if (file != 0) fileSystem->Close(&file);
        zuno_test::CFileSystemTest::TearDown();
    }

    // Builds an engine on the scripted players with 1000 ms for preparing a segment and passes run
    // by hand, which is why no device is given. Equal buffer sizes are the default; a different
    // second size matters to the plain stream test.
    ATStreamEngine* Make(std::int32_t count, std::uint32_t otherSize = 0x80000) {
        const ATStreamEngineCreateInfo info{nullptr, count, 1000, 0x80000, otherSize, 6, 0, players, 1};
        return ATStreamEngine::Create(&info, nullptr);
    }
    // Lead and length are in milliseconds. The answer is the node's key, or 0 when the engine
    // refuses the segment.
    std::uint32_t Queue(std::uint32_t lead, std::uint32_t length) {
        return engine->QueueSegment(file, 0, 0x1000, lead, length, 0, 1);
    }
    // The previous end is counted in milliseconds from the current entry's position at the time of
    // the call: 500 given while it stands at 100 puts its end at 600.
    std::uint32_t Entry(std::uint32_t mode, std::uint32_t fadeOutMs, std::uint32_t prevEnd) {
        return engine->QueueTransition(mode, file, 0, 0x1000, 0, 48000, 0, 0, 0, fadeOutMs, prevEnd, 0, 1);
    }
    // One millisecond is 10000 clock units. Widening before the multiplication keeps longer times
    // from overflowing 32 bits.
    static void Advance(std::uint32_t ms) { win32::AdvanceFakeClock(std::int64_t{ms} * 10000); }
    static int Count(const StreamSlot* head) {
        int count = 0;
        for (; head != nullptr; head = head->next) ++count;
        return count;
    }
    // Queues a segment and runs it to playing on scripted player 0.
    std::uint32_t StartFirst(std::uint32_t length) {
        // Meant for an engine whose queue is empty. With nothing playing before it the segment is
        // due immediately, yet it still takes two passes, since one prepares it paused and the
        // next unpauses it.
        const std::uint32_t key = Queue(0, length);
        engine->FeedPass();  // prepared
        engine->FeedPass();  // due at once: nothing plays before it
        EXPECT_EQ(scripted[0].resumes, 1);
        return key;
    }

    zuno::CFileSystem* fileSystem = nullptr;
    std::uint64_t file = 0;
    CScriptedPlayer scripted[4];
    IStreamSlotPlayer* players[4] = {};
    ATStreamEngine* engine = nullptr;
};

TEST_F(ATStreamEngineTest, OnlyTwoToFourPlayersStartAndEveryPlayerStartsFree) {
    for (std::int32_t count : {0, 1, 5}) EXPECT_EQ(Make(count), nullptr) << count;
    for (std::int32_t count : {2, 3, 4}) {
        engine = Make(count);
        ASSERT_NE(engine, nullptr) << count;
        EXPECT_TRUE(engine->IsRunning());
        EXPECT_EQ(Count(engine->GetFreeSlots()), count);
        for (std::int32_t i = 0; i < count; ++i) {
            // Slots keep the order of the array that was handed in, which lets the other tests
            // name a player by its number.
            EXPECT_EQ(engine->GetSlot(i)->player, players[i]);
            EXPECT_EQ(scripted[i].volume, 1.0f);
        }
        // Releasing the engine releases its players too, although they came from outside.
        engine->Release();
        engine = nullptr;
        for (std::int32_t i = 0; i < count; ++i) EXPECT_TRUE(scripted[i].released);
    }
}

TEST_F(ATStreamEngineTest, ASegmentIsPreparedWithinLeadAndPrerollAndUnpausedAtItsDueTime) {
    engine = Make(2);
    ASSERT_NE(engine, nullptr);
    StartFirst(5000);
    EXPECT_EQ(scripted[0].lastPlay.playFlags & 0x79u, 0x79u);
    const std::uint32_t next = Queue(200, 3000);

    // 5000 - 3799 = 1201 is beyond 200 + 1000.
    scripted[0].PlayingAt(3799);
    engine->FeedPass();
    EXPECT_EQ(scripted[1].plays, 0);
    // 1200 ms are left, exactly the lead of 200 plus the 1000 of preparing, so the limit itself
    // already counts.
    scripted[0].PlayingAt(3800);
    engine->FeedPass();
    ASSERT_EQ(scripted[1].plays, 1);
    // Prepared means started in the paused state: the player has its stream but stays silent until
    // it is resumed.
    EXPECT_NE(scripted[1].lastPlay.playFlags & kStreamPlayPaused, 0u);
    EXPECT_EQ(engine->GetNodeStatus(next) & 0x8u, 0x8u);

    // Due when the remaining time less 10 ms reaches the lead.
    scripted[0].PlayingAt(4789);
    engine->FeedPass();
    EXPECT_EQ(scripted[1].resumes, 0);
    scripted[0].PlayingAt(4790);
    engine->FeedPass();
    EXPECT_EQ(scripted[1].resumes, 1);
}

TEST_F(ATStreamEngineTest, WallTimeCountsByPitch) {
    struct Case {
        float octaves;
        std::int32_t after30;
        std::int32_t after45;
    };
    // One octave up doubles the speed. From 1000, 30 ms on the clock count as 60 and give 1060,
    // and 15 more count as 30 and give 1090; without a shift the same times give 1030 and 1045.
    for (const Case& c : {Case{0.0f, 1030, 1045}, Case{1.0f, 1060, 1090}}) {
        engine = Make(2);
        ASSERT_NE(engine, nullptr);
        engine->SetPitch(c.octaves);
        const std::uint32_t key = StartFirst(100000);
        // While the player sounds, the elapsed time is its own position, and the clock has no part
        // in it.
        scripted[0].PlayingAt(1000);
        engine->FeedPass();
        EXPECT_EQ(engine->GetNodeElapsed(key), 1000);
        // Ended early: the rest of the segment runs on the clock.
        scripted[0].status = 0;
        Advance(30);
        engine->FeedPass();
        EXPECT_EQ(engine->GetNodeElapsed(key), c.after30) << c.octaves;
        Advance(15);
        engine->FeedPass();
        EXPECT_EQ(engine->GetNodeElapsed(key), c.after45) << c.octaves;
        engine->Release();
        engine = nullptr;
        // Wipes the counters and the position for the next round. The default index already fits
        // player 0.
        scripted[0] = CScriptedPlayer{};
    }
}

TEST_F(ATStreamEngineTest, WhilePausedNothingIsPreparedUnpausedOrAdvanced) {
    engine = Make(2);
    ASSERT_NE(engine, nullptr);
    engine->Pause();
    // Queuing is accepted during a pause; what waits is the preparing.
    const std::uint32_t key = Queue(0, 5000);
    engine->FeedPass();
    EXPECT_EQ(scripted[0].plays, 0);

    engine->Resume();
    engine->FeedPass();
    EXPECT_EQ(scripted[0].plays, 1);
    // Both counts are taken before the next pause, because Resume also resumes a player that holds
    // no segment, as player 1 shows.
    const int resumes = scripted[0].resumes;
    const int freeResumes = scripted[1].resumes;
    engine->Pause();
    engine->Resume();
    // A prepared segment is not resumed with the others: it waits for its due time.
    EXPECT_EQ(scripted[0].resumes, resumes);
    EXPECT_EQ(scripted[1].resumes, freeResumes + 1);
    engine->Pause();
    // The segment has been due since it was queued, so the pause is the one thing that holds it
    // back in this pass.
    engine->FeedPass();
    EXPECT_EQ(scripted[0].resumes, resumes);
    engine->Resume();
    engine->FeedPass();
    EXPECT_EQ(scripted[0].resumes, resumes + 1);

    // With its player quiet the segment runs on the clock, so the rest of the test can measure
    // time by advancing it.
    scripted[0].status = 0;
    engine->FeedPass();
    const std::int32_t elapsed = engine->GetNodeElapsed(key);
    engine->Pause();
    Advance(500);
    engine->FeedPass();
    EXPECT_EQ(engine->GetNodeElapsed(key), elapsed);
    engine->Resume();
    engine->FeedPass();
    // The 500 ms that went by during the pause are held back, not dropped: the first pass after
    // Resume adds them in one go, though the clock has not moved since.
    EXPECT_EQ(engine->GetNodeElapsed(key), elapsed + 500);
}

TEST_F(ATStreamEngineTest, APredecessorWithAnUnshiftedFadeIsStoppedWhenItsSuccessorStarts) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t fadeOutMs;
    };
    // Fade 0 cuts; mode 0x30 keeps a given fade for the moment the successor starts.
    for (const Case& c : {Case{0x1, 0}, Case{0x31, 1000}}) {
        engine = Make(2);
        ASSERT_NE(engine, nullptr);
        Entry(0, 0, 0);
        engine->FeedPass();
        engine->FeedPass();
        // Sets the position the next entry's end is counted from: 100 plus 500 gives 600.
        scripted[0].PlayingAt(100);
        engine->FeedPass();
        // Ends 500 ms after now, on the current entry's time line.
        Entry(c.mode, c.fadeOutMs, 500);
        // 500 ms are left, fewer than the 1000 for preparing, so one pass readies the successor
        // while the predecessor plays on untouched.
        engine->FeedPass();
        ASSERT_EQ(scripted[1].plays, 1);
        EXPECT_TRUE(scripted[0].stops.empty());

        // Ten milliseconds before the end at 600. Less the allowance of 10 nothing is left, so the
        // successor is resumed and the predecessor gets its stop in the same pass.
        scripted[0].PlayingAt(590);
        engine->FeedPass();
        EXPECT_EQ(scripted[1].resumes, 1);
        EXPECT_EQ(scripted[0].stops, std::vector<std::uint32_t>{c.fadeOutMs}) << c.mode;
        engine->Release();
        engine = nullptr;
        // Both players are reused in the next round, so their recorded stops and resumes must go.
        // Player 1 needs its index set again after the reset.
        scripted[0] = CScriptedPlayer{};
        scripted[1] = CScriptedPlayer{};
        scripted[1].index = 1;
    }
}

TEST_F(ATStreamEngineTest, AnEarlierFadeOutStartsItsOffsetBeforeThePredecessorsEnd) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t fadeOutMs;
        std::uint32_t lastQuiet;  // the last elapsed time at which the predecessor still plays on
    };
    // The predecessor ends at 600: 0x20 starts the fade its own length before, 0x10 without a fade-in too.
    for (const Case& c : {Case{0x21, 300, 300}, Case{0x11, 200, 400}}) {
        engine = Make(2);
        ASSERT_NE(engine, nullptr);
        Entry(0, 0, 0);
        engine->FeedPass();
        engine->FeedPass();
        scripted[0].PlayingAt(100);
        engine->FeedPass();
        Entry(c.mode, c.fadeOutMs, 500);
        scripted[0].PlayingAt(c.lastQuiet);
        engine->FeedPass();
        EXPECT_TRUE(scripted[0].stops.empty()) << c.mode;
        scripted[0].PlayingAt(c.lastQuiet + 1);
        engine->FeedPass();
        EXPECT_EQ(scripted[0].stops, std::vector<std::uint32_t>{c.fadeOutMs}) << c.mode;
        // The successor is still waiting, so the stop came from the earlier fade and not from the
        // change of segments.
        EXPECT_EQ(scripted[1].resumes, 0);
        engine->Release();
        engine = nullptr;
        scripted[0] = CScriptedPlayer{};
        scripted[1] = CScriptedPlayer{};
        scripted[1].index = 1;
    }
}

TEST_F(ATStreamEngineTest, AQueuedSegmentIsReplacedOnlyUntilItIsDueForPreparing) {
    engine = Make(2);
    ASSERT_NE(engine, nullptr);
    const std::uint32_t first = StartFirst(5000);
    scripted[0].PlayingAt(3700);
    engine->FeedPass();
    // Queued after the pass, so it is not yet prepared and can still be replaced.
    const std::uint32_t second = Queue(200, 3000);
    const auto replace = [&](std::uint32_t key, std::uint32_t lead) {
        return engine->ReplaceQueued(key, file, 0, 0x1000, lead, 2000, 0, 2);
    };

    // 1300 ms remain: enough for the node's lead plus the 1000 ms of preparing, as it stands.
    EXPECT_TRUE(replace(second, 0));
    // The lead that counts is the one the node has now, not the one it is given. The call before
    // set it to 0, so 1000 ms are needed and 1300 remain.
    EXPECT_TRUE(replace(second, 400));
    EXPECT_TRUE(engine->HasNode(second));
    // The node now has a lead of 400 and would need 1400 ms, more than the 1300 left. The new lead
    // of 0 does not help, as the old one is what is checked.
    EXPECT_FALSE(replace(second, 0));
    // A segment that is already playing can't be replaced, and neither can a key that no node
    // carries.
    EXPECT_FALSE(replace(first, 0));
    EXPECT_FALSE(replace(second + 1, 0));

    engine->FeedPass();
    ASSERT_EQ(scripted[1].plays, 1);
    EXPECT_FALSE(replace(second, 0));
}

TEST_F(ATStreamEngineTest, StopFadesAHeardSegmentAndCutsOneNeverUnpaused) {
    engine = Make(2);
    ASSERT_NE(engine, nullptr);
    const std::uint32_t first = StartFirst(5000);
    const std::uint32_t second = Queue(200, 3000);
    // 1000 ms are left, under the 1200 for preparing but far from the due time, so the second
    // segment is loaded and still paused.
    scripted[0].PlayingAt(4000);
    engine->FeedPass();
    ASSERT_EQ(scripted[1].plays, 1);

    // The fade of 2000 is not passed on for a segment nobody has heard; its player gets a stop
    // with 0.
    EXPECT_TRUE(engine->StopNode(second, 2000));
    EXPECT_TRUE(engine->StopNode(first, 2000));
    // The first stop has already taken the node out, so a repeated one finds nothing and answers
    // false.
    EXPECT_FALSE(engine->StopNode(first, 2000));
    EXPECT_EQ(scripted[1].stops, std::vector<std::uint32_t>{0});
    EXPECT_EQ(scripted[0].stops, std::vector<std::uint32_t>{2000});
    EXPECT_FALSE(engine->HasNode(first));
    // Idle speaks of the queue, not of the players: the first one is still fading out at this
    // point.
    EXPECT_TRUE(engine->IsIdle());

    // The cut player is free again at once; the fading one once it has gone quiet.
    engine->FeedPass();
    EXPECT_EQ(Count(engine->GetFreeSlots()), 1);
    // The scripted fade ends when the test says so. Its slot returns to the free list in the next
    // pass, not before.
    scripted[0].status = 0;
    engine->FeedPass();
    EXPECT_EQ(Count(engine->GetFreeSlots()), 2);
}

TEST_F(ATStreamEngineTest, WithTwoBufferSizesAPlainStreamGetsOnlyTheFirstPlayer) {
    struct Case {
        std::uint32_t otherSize;
        IStreamSlotPlayer* second;
    };
    // With sizes 0x80000 and 0x40000 the second player is not offered for a plain stream; with
    // equal sizes it is.
    for (const Case& c : {Case{0x40000, nullptr}, Case{0x80000, players[1]}}) {
        engine = Make(2, c.otherSize);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->AcquirePlainPlayer(), players[0]);
        // Makes the lent player sound, so that giving it back leaves it draining and not free.
        scripted[0].status = 0x1;
        engine->ReleasePlainPlayer(true, nullptr);
        // Player 0 drains the old stream.
        EXPECT_EQ(engine->AcquirePlainPlayer(), c.second) << c.otherSize;
        engine->Release();
        engine = nullptr;
        // Both rounds share this player, and the next engine has to find it quiet.
        scripted[0].status = 0;
    }
}

TEST_F(ATStreamEngineTest, ShutdownDrainsEveryPlayer) {
    engine = Make(3);
    ASSERT_NE(engine, nullptr);
    // Three different states are set up for the release: player 0 draining a plain stream, player
    // 1 playing a segment and player 2 holding a prepared one.
    ASSERT_EQ(engine->AcquirePlainPlayer(), players[0]);
    scripted[0].status = 0x1;
    engine->ReleasePlainPlayer(true, nullptr);
    const std::uint32_t first = Queue(0, 5000);
    ASSERT_NE(first, 0u);
    Queue(0, 5000);
    engine->FeedPass();
    engine->FeedPass();
    // 500 ms are left of 5000, enough time for the last segment to be prepared and not yet due.
    scripted[1].PlayingAt(4500);
    engine->FeedPass();
    ASSERT_EQ(scripted[2].plays, 1);

    engine->Release();
    engine = nullptr;
    for (int i = 0; i < 3; ++i) {
        // By the end each player has had exactly one stop, without a fade, whatever state it was
        // in.
        EXPECT_EQ(scripted[i].stops, std::vector<std::uint32_t>{0}) << i;
        EXPECT_EQ(scripted[i].status, 0u) << i;
        EXPECT_TRUE(scripted[i].released) << i;
    }
}

TEST_F(ATStreamEngineTest, QueueOperationsAnswerZeroWithoutAFreeNodeOrARange) {
    engine = Make(2);
    ASSERT_NE(engine, nullptr);
    // The handle names no open file, so no range can be found and the key is 0.
    EXPECT_EQ(engine->QueueSegment(0x7FFFFFFF, 0, 0x1000, 0, 1000, 0, 1), 0u);
    const std::uint32_t first = Queue(0, 1000);
    const std::uint32_t second = Queue(0, 1000);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    // Two segments fill the queue of this engine, and the third is refused.
    EXPECT_EQ(Queue(0, 1000), 0u);
    // A lent plain player keeps the queue shut.
    EXPECT_EQ(engine->AcquirePlainPlayer(), nullptr);
}

// The device's own players: stream sets play from files of the engine file system on them.
class ATStreamEngineDeviceTest : public CMusicDeviceTest {
protected:
    // Without supplied players and with manual passes off, the engine takes its players from the
    // device and feeds them on its own thread.
    ATStreamEngineCreateInfo Info() const { return {device, 2, 1000, 0x80000, 0x40000, 6, 0, nullptr, 0}; }
};

TEST_F(ATStreamEngineDeviceTest, NoFreeDeviceSlotFailsCreationWithNothingLeft) {
    // Leaves a single device slot, one fewer than the two players the engine asks for.
    for (int i = 0; i < 3; ++i) taken.push_back(device->CreateStreamPlayer());
    ASSERT_NE(taken.back(), nullptr);
    // A size that differs from both sizes in the creation data, so the last check can tell that
    // the failed creation put the old one back.
    device->SetStreamBufferSize(0x20000);
    zuno::IMemoryAllocator* system = zuno::CDX9System::GetSystem()->GetAllocator();
    // Both allocators are measured after the slots are taken, so any later difference belongs to
    // the engine that failed.
    const std::int32_t heapBytes = heap.BytesInUse();
    const std::int32_t systemBytes = system->BytesInUse();

    // The first player takes the last device slot; the second finds none.
    const ATStreamEngineCreateInfo info = Info();
    EXPECT_EQ(ATStreamEngine::Create(&info, nullptr), nullptr);
    EXPECT_EQ(heap.BytesInUse(), heapBytes);
    EXPECT_EQ(system->BytesInUse(), systemBytes);
    EXPECT_EQ(device->GetStreamBufferSize(), 0x20000u);
}

TEST_F(ATStreamEngineDeviceTest, TheThreadPreparesAQueuedSegmentAndIsJoinedAtShutdown) {
    content::SWavSettings settings;
    settings.channels = 2;
    const std::vector<std::uint8_t> wav =
        content::WriteWavFile(content::EncodeWav(settings, std::vector<float>(48000 * 2, 0.25f)));
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened below.
    std::ofstream(folder / "segment.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    zuno::CFileSystem* fileSystem = zuno::CDX9System::GetSystem()->GetFileSystem();
    std::uint64_t file = 0;
    ASSERT_EQ(fileSystem->Open("DATA:segment.wav", zuno::kFileAccessRead, 2, &file, false), 0);
    // Counted with the file system already running and before the engine exists, so the engine's
    // thread is the one that must be gone at the end.
    const std::size_t threads = zuno_test::CountProcessThreads();

    const ATStreamEngineCreateInfo info = Info();
    ATStreamEngine* engine = ATStreamEngine::Create(&info, nullptr);
    ASSERT_NE(engine, nullptr);
    // A creation that succeeds leaves its own buffer size on the device, where the failed one
    // restores the old size.
    EXPECT_EQ(device->GetStreamBufferSize(), 0x80000u);
    const std::uint32_t key = engine->QueueSegment(file, 0, wav.size(), 0, 1000, 0, 1);
    ASSERT_NE(key, 0u);
    bool prepared = false;
    // The engine's thread does the preparing, so the test can only wait for the status. It leaves
    // as soon as the status shows and gives up after 5000 sleeps of a millisecond.
    for (int wait = 0; wait < 5000 && !prepared; ++wait) {
        prepared = engine->GetNodeStatus(key) != 0;
        if (!prepared) win32::Sleep(1);
    }
    EXPECT_TRUE(prepared);
    engine->CommitVoices();

    // 0 means the last reference is gone. The file is closed after that, when no thread can still
    // be reading from it.
    EXPECT_EQ(engine->Release(), 0);
    fileSystem->Close(&file);
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
}

}  // namespace
