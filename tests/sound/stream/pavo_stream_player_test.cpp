/*
 * Checks the stream player, the layer that collects requests from the caller and passes them to
 * its stream core when the device commits. Most tests make calls on a player, run UpdateOnDevice
 * to commit them, then poll the stream status until the worker has caught up. What happens before
 * the commit is checked through GetStatus and the files' reference state. The last tests cover the
 * limit on players per device and the lock under which players register.
 */
#include "sound/stream/pavo_stream_player.h"

#include <functional>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "sound/core/pavo_conventions.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_str_file.h"
#include "tests/sound/core/device_core_fixture.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;
// How long a test holds a lock that a player must wait for.
constexpr win32::DWORD kHeldMs = 200;

// Holds one ready player and two files that can be told apart by channel count: the first is
// stereo, the second mono.
class StreamPlayerTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), 0);
        player = CreatePlayer(kPavoOk);
        ASSERT_NE(player, nullptr);
        first = MakeWav(2, 48000 * 10);
        second = MakeWav(1, 48000 * 5);
        ASSERT_EQ(firstFile.OpenMemory(first.data(), static_cast<std::uint32_t>(first.size()), nullptr), 0);
        ASSERT_EQ(secondFile.OpenMemory(second.data(), static_cast<std::uint32_t>(second.size()), nullptr),
                  0);
    }
    // The players live in memory the fixture allocated, so each needs an explicit destructor call
    // and then the matching aligned delete. They go before the device they are registered with,
    // and the thread counts are read once they are gone.
    void TearDown() override {
        for (CPavoStreamPlayer* created : players) {
            created->~CPavoStreamPlayer();
            ::operator delete (created, std::align_val_t{16});
        }
        EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 0);
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        CDeviceCoreTest::TearDown();
    }

    // Creates a player in its own aligned block and checks the result code. On success the player
    // joins the list that TearDown destroys; on failure the block is freed here and null is
    // returned.
    CPavoStreamPlayer* CreatePlayer(int expected) {
        const std::uint32_t size = CPavoStreamPlayer::GetRequiredMemory();
        void* memory = ::operator new (size, std::align_val_t{16});
        // The index is the number of players made so far, so four live players use buffers 0 to 3
        // and a refused fifth is offered buffer 4, which no other player uses.
        const StreamOpenParams params{0, kWorkBytes, work[players.size() % 5].data(), 0};
        // Starts as a non-null junk value, so the null check below passes only if a failing Create
        // clears the pointer itself.
        CPavoStreamPlayer* created = reinterpret_cast<CPavoStreamPlayer*>(1);
        EXPECT_EQ(CPavoStreamPlayer::Create(&created, core, &params, memory, size), expected);
        if (created == nullptr) {
            ::operator delete (memory, std::align_val_t{16});
            return nullptr;
        }
        players.push_back(created);
        return created;
    }

    StreamStatus Status() {
        StreamStatus status{};
        EXPECT_EQ(player->GetStreamStatus(&status), kPavoOk);
        return status;
    }
    // Polls for at least 4000 ms, and neither commits nor moves the device clock. A test that
    // forgets UpdateOnDevice will run into this limit.
    bool WaitFor(const std::function<bool(const StreamStatus&)>& done) {
        for (int i = 0; i < 4000; ++i) {
            if (done(Status())) return true;
            win32::Sleep(1);
        }
        return done(Status());
    }
    bool WaitForState(std::uint32_t state) {
        return WaitFor([state](const StreamStatus& s) { return s.state == state; });
    }

    // Braces still give five buffers of kWorkBytes here: the 5 cannot turn into a vector
    // implicitly, so the count and value constructor is chosen.
    std::vector<std::vector<std::uint8_t>> work{5, std::vector<std::uint8_t>(kWorkBytes)};
    std::vector<CPavoStreamPlayer*> players;
    CPavoStreamPlayer* player = nullptr;
    std::vector<std::uint8_t> first, second;
    CPavoStrFile firstFile, secondFile;
};

TEST_F(StreamPlayerTest, RequestsOutsideTheirLimitsAreRefusedAndChangeNothing) {
    struct SCase {
        const char* what;
        std::function<void(StreamPlayRequest&)> change;
        int expected;
    };
    // Static so that the lambdas below can use the arrays without capturing them, and so that the
    // pointers they store stay valid.
    static const StreamGroupLevel kSix[] = {{6, 0.5f}};
    static const StreamGroupLevel kTwice[] = {{2, 0.5f}, {2, 0.25f}};
    static const StreamGroupLevel kLoud[] = {{1, 1.5f}};
    static const StreamGroupLevel kGood[] = {{0, 0.0f}, {5, 1.0f}};
    // Pairs of cases mark where a limit lies: 30000 ms passes and 30001 does not, group 5 passes
    // and group 6 does not. A volume of 1.5 is refused only when the flag that puts it to use is
    // set.
    const SCase cases[] = {
        {"fade-in 30000", [](StreamPlayRequest& r) { r.fadeInMs = 30000; }, kPavoOk},
        {"fade-in 30001", [](StreamPlayRequest& r) { r.fadeInMs = 30001; }, kPavoBadArgument},
        {"volume 1.5", [](StreamPlayRequest& r) { r.playFlags = kStreamPlayVolume, r.volume = 1.5f; },
         kPavoBadArgument},
        {"volume 1.5 unused", [](StreamPlayRequest& r) { r.volume = 1.5f; }, kPavoOk},
        {"pitch -2.5", [](StreamPlayRequest& r) { r.playFlags = kStreamPlayPitch, r.pitch = -2.5f; },
         kPavoBadArgument},
        {"send NaN",
         [](StreamPlayRequest& r) { r.playFlags = kStreamPlaySendLevel, r.sendLevel = std::nanf(""); },
         kPavoBadArgument},
        {"cutoff 24001", [](StreamPlayRequest& r) { r.playFlags = kStreamPlayCutoff, r.cutoff = 24001; },
         kPavoBadArgument},
        {"group 6", [](StreamPlayRequest& r) { r.groupLevels = kSix, r.groupLevelCount = 1; },
         kPavoBadArgument},
        {"group 2 twice", [](StreamPlayRequest& r) { r.groupLevels = kTwice, r.groupLevelCount = 2; },
         kPavoBadArgument},
        {"group level 1.5", [](StreamPlayRequest& r) { r.groupLevels = kLoud, r.groupLevelCount = 1; },
         kPavoBadArgument},
        {"groups 0 and 5", [](StreamPlayRequest& r) { r.groupLevels = kGood, r.groupLevelCount = 2; },
         kPavoOk},
    };
    for (const SCase& c : cases) {
        StreamPlayRequest request{};
        c.change(request);
        EXPECT_EQ(player->Play(&firstFile, 0, &request), c.expected) << c.what;
        // Nothing has been committed, so an accepted play shows only as a pending start, and a
        // refused one leaves the status at 0.
        EXPECT_EQ(player->GetStatus(), c.expected == kPavoOk ? kStreamStartPending : 0u) << c.what;
        EXPECT_EQ(firstFile.IsReferenced(), c.expected == kPavoOk) << c.what;
        // Withdraws the pending start, which must drop the file reference at once. This also gives
        // the next case a clean player.
        EXPECT_EQ(player->Stop(0, 0), kPavoOk);
        EXPECT_FALSE(firstFile.IsReferenced());
    }
    const StreamPlayRequest request{};
    EXPECT_EQ(player->Play(nullptr, 0, &request), kPavoBadArgument);
    EXPECT_EQ(player->Play(&firstFile, 0, nullptr), kPavoBadArgument);
    EXPECT_EQ(player->Stop(30001, 1), kPavoBadArgument);
    EXPECT_EQ(player->SetLevel(1.01f), kPavoBadArgument);
    EXPECT_EQ(player->SetVolume(-0.1f), kPavoBadArgument);
    EXPECT_EQ(player->SetPitch(1.5f), kPavoBadArgument);
    EXPECT_EQ(player->SetSendLevel(2.0f), kPavoBadArgument);
    EXPECT_EQ(player->SetGroupLevel(6, 0.5f), kPavoBadArgument);
    EXPECT_EQ(player->GetStreamStatus(nullptr), kPavoBadArgument);
}

TEST_F(StreamPlayerTest, TwoPlaysBeforeACommitReleaseTheFirstFileAndOnlyTheSecondPlays) {
    StreamPlayRequest request{};
    ASSERT_EQ(player->Play(&firstFile, 0, &request), kPavoOk);
    request.playFlags = kStreamPlayPaused;
    ASSERT_EQ(player->Play(&secondFile, 0, &request), kPavoOk);
    EXPECT_FALSE(firstFile.IsReferenced());
    // The value of a pending start that will begin paused; a plain pending start reads
    // kStreamStartPending.
    EXPECT_EQ(player->GetStatus(), 11u);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStatePaused));
    const StreamStatus status = Status();
    // One channel proves that the second file is playing, since the first has two.
    EXPECT_EQ(status.info.channels, 1);
    // The request named no start position, and the status reports that as all ones instead of 0.
    EXPECT_EQ(status.startSample, 0xFFFFFFFFu);
    EXPECT_EQ(player->GetStatus(), kStreamStatePlaying | kStreamStatePaused);
}

TEST_F(StreamPlayerTest, PauseAndResumeInPlaceSetThePendingStartOrPostACommand) {
    StreamPlayRequest request{};
    ASSERT_EQ(player->Play(&firstFile, 0, &request), kPavoOk);
    // The play has not been committed yet, so the pause changes that pending start and one commit
    // delivers both.
    player->Pause();
    EXPECT_EQ(player->GetStatus(), 11u);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStatePaused));

    player->Resume();
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    // The stream is now running, so this pause becomes a command of its own and takes effect only
    // after the next commit.
    player->Pause();
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying | kStreamStatePaused));
}

TEST_F(StreamPlayerTest, SettingsMadeBeforeAPlayStartWithIt) {
    // The request below sets no volume flag, so the 0.5 seen later can only come from this earlier
    // call.
    ASSERT_EQ(player->SetVolume(0.5f), kPavoOk);
    StreamPlayRequest request{};
    ASSERT_EQ(player->Play(&firstFile, 0, &request), kPavoOk);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    EXPECT_EQ(Status().volume, 0.5f);

    // A play stopped before its commit never starts; its volume survives as a change for what plays.
    request.playFlags = kStreamPlayVolume;
    request.volume = 0.25f;
    ASSERT_EQ(player->Play(&secondFile, 0, &request), kPavoOk);
    ASSERT_EQ(player->Stop(1000, 1), kPavoOk);
    // The release comes with the stop, before any commit, because the second file's play never
    // left the player.
    EXPECT_FALSE(secondFile.IsReferenced());
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    // Both conditions are tested on one snapshot: the first file's stream has ended, and the
    // withdrawn play's volume has still arrived.
    ASSERT_TRUE(WaitFor([](const StreamStatus& s) { return s.state == 0 && s.volume == 0.25f; }));

    // An immediate stop stays immediate when a fade follows it: no device pass is needed to end.
    ASSERT_EQ(player->Play(&firstFile, 0, &request), kPavoOk);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));
    ASSERT_EQ(player->Stop(0, 0), kPavoOk);
    ASSERT_EQ(player->Stop(2000, 1), kPavoOk);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(0));
}

TEST_F(StreamPlayerTest, AFifthPlayerFailsCleanlyAndTheOthersPlayOn) {
    // Together with the player from SetUp this makes four, the most this device accepts.
    for (int i = 0; i < 3; ++i) ASSERT_NE(CreatePlayer(kPavoOk), nullptr);
    const StreamPlayRequest request{};
    ASSERT_EQ(player->Play(&firstFile, 0, &request), kPavoOk);
    ASSERT_EQ(UpdateOnDevice(0), kPavoOk);
    ASSERT_TRUE(WaitForState(kStreamStatePlaying));

    EXPECT_EQ(CreatePlayer(kPavoNoSlot), nullptr);
    // Still four of each: the refused player must not leave a worker or voice thread behind.
    EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 4);
    EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 4);
    Passes(5);
    EXPECT_EQ(Status().state, kStreamStatePlaying);

    CPavoStreamPlayer* out = nullptr;
    const StreamOpenParams params{0, 0, nullptr, 0};
    // Aligned to 16 like the real blocks, so alignment is no reason for the refusal.
    alignas(16) static std::uint8_t tooSmall[64];
    EXPECT_EQ(CPavoStreamPlayer::Create(&out, core, &params, tooSmall, sizeof(tooSmall)), kPavoBadArgument);
    EXPECT_EQ(CPavoStreamPlayer::Create(nullptr, core, &params, tooSmall, sizeof(tooSmall)),
              kPavoBadArgument);
}

// The players register with the device under its job lock, which every commit's caller holds: while another
// thread holds it a new player waits, before it opens and registers, and goes on once it is let go.
TEST_F(StreamPlayerTest, PlayersRegisterUnderTheDevicesJobLock) {
    const InMemoryPlayerParams inMemoryParams{0, 4, 0, 0, 1};
    // The size depends on the parameters, so the same ones must be passed to Create.
    const std::uint32_t inMemorySize = CPavoInMemoryStreamPlayer::GetRequiredMemory(&inMemoryParams);
    void* inMemoryMemory = ::operator new (inMemorySize, std::align_val_t{16});
    CPavoInMemoryStreamPlayer* inMemory = nullptr;
    struct SCase {
        const char* name;
        std::function<bool()> create;
    };
    const SCase cases[] = {
        {"stream player", [&] { return CreatePlayer(kPavoOk) != nullptr; }},
        {"in-memory player",
         [&] {
             return CPavoInMemoryStreamPlayer::Create(&inMemory, core, &inMemoryParams, inMemoryMemory,
                                                      inMemorySize) == kPavoOk;
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A manual-reset event, initially not set. The maker sets it only after its create call
        // has returned.
        const win32::HANDLE made = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
        // A plain bool is enough: the maker thread writes it, and this thread reads it only after
        // the join.
        bool created = false;
        std::thread maker;
        {
            // The lock must be let go before the join, which is why this block ends first and the
            // thread is declared outside it. Joining while holding it would deadlock, as the maker
            // is waiting for the same lock.
            win32::CCriticalSectionLock held(core->GetJobThread()->GetLock());
            maker = std::thread([&] {
                created = c.create();
                win32::SetEvent(made);
            });
            // A timeout is the wanted result: the create call is still waiting after 200 ms.
            EXPECT_EQ(win32::WaitForSingleObject(made, kHeldMs), win32::WAIT_TIMEOUT);
        }
        maker.join();
        EXPECT_TRUE(created);
        win32::CloseHandle(made);
    }
    // This player is not in the fixture's list, so it is destroyed here, before TearDown takes the
    // device away. Its memory is freed even if the create call failed.
    if (inMemory != nullptr) inMemory->~CPavoInMemoryStreamPlayer();
    ::operator delete (inMemoryMemory, std::align_val_t{16});
}

}  // namespace
