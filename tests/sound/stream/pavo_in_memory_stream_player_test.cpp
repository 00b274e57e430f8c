/*
 * Exercises a player that streams from a file held in memory, first on a single voice record and
 * then through the whole player on a device core. Play, SetVolume and Stop leave a request on the
 * voice. A commit through UpdateOnDevice carries it to the stream slot, whose state then comes
 * back as the voice's status. Streaming takes real time, so the tests commit repeatedly until the
 * wanted state appears or a bound is reached. Voices hold references to the file, so the player
 * must be destroyed before the file is checked for being unreferenced.
 */
#include "sound/stream/pavo_in_memory_stream_player.h"

#include <cmath>
#include <functional>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "sound/core/pavo_conventions.h"
#include "sound/stream/pavo_str_file.h"
#include "tests/sound/core/device_core_fixture.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

TEST(InMemoryStreamVoiceTest, APlaysCutoffBecomesFilterZeroAndReleaseStopsAnActiveVoice) {
    struct SCase {
        std::uint32_t cutoff;
        std::uint32_t type;
        float frequency;
    };
    // A non-zero cutoff is held between 20 and 20,000 Hz, so 10 becomes 20 and 30,000 becomes
    // 20,000. Zero means no filter, not a filter at 20 Hz.
    const SCase cases[] = {{25, 1, 25.0f}, {10, 1, 20.0f}, {30000, 1, 20000.0f}, {0, 0, 0.0f}};
    for (const SCase& c : cases) {
        InMemoryStreamVoice voice{};
        // The voice's index becomes the low byte of its play id, which lets an id lead back to its
        // voice.
        voice.index = 2;
        InMemoryPlayRequest request{};
        request.cutoff = c.cutoff;
        voice.Play(nullptr, 0, request, 0.5f, nullptr, 0);
        EXPECT_EQ(voice.filters[0].type, c.type) << c.cutoff;
        EXPECT_EQ(voice.filters[0].frequency, c.frequency) << c.cutoff;
        EXPECT_EQ(voice.filters[1].type, 0u);
        // Both mask bits are set whatever the cutoff, even when both filters have type 0.
        EXPECT_EQ(voice.filterMask, 0x3u);
        EXPECT_EQ(voice.playId & 0xFF, 2u);
        EXPECT_EQ(voice.status, InMemoryStreamVoice::kActive | InMemoryStreamVoice::kPlaying);
    }

    InMemoryStreamVoice voice{};
    InMemoryPlayRequest paused{};
    paused.playFlags = kStreamPlayPaused;
    voice.Play(nullptr, 0, paused, 0.0f, nullptr, 0);
    // 0xB is the 0x3 of an ordinary play plus 0x8 for the pause.
    EXPECT_EQ(voice.status, 0xBu);
    // Once its slot plays it, a release becomes an immediate stop and the record stays active.
    voice.pending = 0;
    voice.RefreshStatus(kStreamStatePlaying);
    voice.Release();
    EXPECT_EQ(voice.pending, InMemoryStreamVoice::kPendingStop);
    EXPECT_EQ(voice.stopFadeMs, 0u);
    EXPECT_EQ(voice.status, kStreamStatePlaying);
    // A slot state of 0 means that the stream has ended. The waiting stop is dropped with it, as
    // there is nothing left to stop.
    voice.RefreshStatus(0);
    EXPECT_EQ(voice.pending, 0u);
}

// Owns the memory the player lives in, the WAV bytes and the file opened over them. They all have
// to outlast the player's voices.
class InMemoryPlayerTest : public CDeviceCoreTest {
protected:
    void SetUp() override {
        CDeviceCoreTest::SetUp();
        ASSERT_EQ(Create(kGameDevice), 0);
        // The 4 is the number of voices, which the stealing test relies on.
        const InMemoryPlayerParams params{0, 4, 0, 0, 1};
        size = CPavoInMemoryStreamPlayer::GetRequiredMemory(&params);
        // The player is built inside memory supplied by the caller, so it is later ended with an
        // explicit destructor call, and the block is freed with the same 16-byte alignment.
        memory = ::operator new (size, std::align_val_t{16});
        ASSERT_EQ(CPavoInMemoryStreamPlayer::Create(&player, core, &params, memory, size), kPavoOk);
        // 480,000 samples are ten seconds at 48 kHz, so a voice does not reach its end while a
        // test is still working with it. The file reads these bytes in place, which is why they
        // are a member.
        bytes = MakeWav(1, 48000 * 10);
        ASSERT_EQ(file.OpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr), 0);
    }
    void TearDown() override {
        // The player goes first because it uses the core, which the base class tears down last.
        // Its end must also release the file and finish the worker and voice threads, as the
        // checks below require.
        if (player != nullptr) player->~CPavoInMemoryStreamPlayer();
        ::operator delete (memory, std::align_val_t{16});
        EXPECT_FALSE(file.IsReferenced());
        EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 0);
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        CDeviceCoreTest::TearDown();
    }

    std::uint32_t PlayOn(std::uint32_t mask, const InMemoryPlayParams& params = {}) {
        std::uint32_t id = 0;
        EXPECT_EQ(player->Play(mask, &file, 0, &params, &id), kPavoOk);
        return id;
    }
    std::uint32_t VoiceStatus(std::uint32_t channel) {
        std::uint32_t status = 0;
        EXPECT_EQ(player->GetChannelStatus(channel, &status, nullptr), kPavoOk);
        return status;
    }
    // Commits until the channel's status is the one expected (bounded).
    bool CommitUntil(std::uint32_t channel,
                     const std::function<bool(std::uint32_t, const StreamStatus&)>& done) {
        for (int i = 0; i < 2000; ++i) {
            // Zero selects no particular part and still commits this player, unlike a non-zero set
            // of flags that leaves its flag out.
            EXPECT_EQ(UpdateOnDevice(0), kPavoOk);
            std::uint32_t status = 0;
            StreamStatus slot{};
            player->GetChannelStatus(channel, &status, &slot);
            if (done(status, slot)) return true;
            win32::Sleep(1);
        }
        return false;
    }

    std::uint32_t size = 0;
    void* memory = nullptr;
    CPavoInMemoryStreamPlayer* player = nullptr;
    std::vector<std::uint8_t> bytes;
    CPavoStrFile file;
};

TEST_F(InMemoryPlayerTest, WithEveryVoiceBusyAPlayStealsTheOneStartedFirst) {
    std::uint32_t ids[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
        ids[i] = PlayOn(0);
        EXPECT_EQ(ids[i] & 0xFF, i);
    }
    // A mask of 0 lets the player choose. All four voices are busy, so it takes voice 0, the
    // earliest started.
    const std::uint32_t stolen = PlayOn(0);
    EXPECT_EQ(stolen & 0xFF, 0u);
    // Mask 0x2 allows voice 1 alone. Restarting it makes it the newest, so the next free choice
    // falls on voice 2.
    EXPECT_EQ(PlayOn(0x2) & 0xFF, 1u);
    EXPECT_EQ(PlayOn(0) & 0xFF, 2u);
    // The first play's id no longer names voice 0.
    EXPECT_EQ(player->SetVolume(ids[0], 0.5f), kPavoBadArgument);
    EXPECT_EQ(player->SetVolume(stolen, 0.5f), kPavoOk);
    EXPECT_EQ(player->SetVolume(stolen, 1.5f), kPavoBadArgument);
    EXPECT_EQ(player->Stop(0), kPavoOk);
}

TEST_F(InMemoryPlayerTest, BadPlaysAreRefused) {
    // Starts non-zero to show that a refused play writes 0 to the id.
    std::uint32_t id = 7;
    InMemoryPlayParams params{};
    params.volume = 1.5f;
    EXPECT_EQ(player->Play(0, &file, 0, &params, &id), kPavoBadArgument);
    EXPECT_EQ(id, 0u);
    params = {};
    params.pan = -1.5f;
    EXPECT_EQ(player->Play(0, &file, 0, &params, &id), kPavoBadArgument);
    params = {};
    // The voice record by itself clamps a cutoff of 30,000, whereas the player refuses 24,001
    // outright.
    params.cutoff = 24001;
    EXPECT_EQ(player->Play(0, &file, 0, &params, &id), kPavoBadArgument);
    params = {};
    params.fadeInMs = 30001;
    EXPECT_EQ(player->Play(0, &file, 0, &params, &id), kPavoBadArgument);
    CPavoStrFile closed;
    params = {};
    EXPECT_EQ(player->Play(0, &closed, 0, &params, &id), kPavoBadArgument);
    InMemoryPlayParams3D positioned{};
    positioned.minDistance = 2.0f;
    positioned.maxDistance = 1.0f;
    EXPECT_EQ(player->Play3D(0, &file, 0, &positioned, &id), kPavoBadArgument);
    // The distances are put right first, so the NaN position is the one fault left in the request.
    positioned.maxDistance = 10.0f;
    positioned.position.x = std::nanf("");
    EXPECT_EQ(player->Play3D(0, &file, 0, &positioned, &id), kPavoBadArgument);
    EXPECT_FALSE(file.IsReferenced());
}

TEST_F(InMemoryPlayerTest, CommitsPlayTheVoiceAndAReleasedVoiceStaysActiveUntilItsStreamEnds) {
    // Bit 2 of the mask names channel 2, the one queried from here on.
    const std::uint32_t id = PlayOn(0x4);
    EXPECT_EQ(VoiceStatus(2), 0x3u);
    // Commits without the in-memory player's flag leave the play waiting.
    ASSERT_EQ(UpdateOnDevice(kPavoUpdateSePlayer | kPavoUpdateListener), kPavoOk);
    StreamStatus slot{};
    ASSERT_EQ(player->GetChannelStatus(2, nullptr, &slot), kPavoOk);
    EXPECT_EQ(slot.state, 0u);

    ASSERT_TRUE(CommitUntil(
        2, [](std::uint32_t status, const StreamStatus&) { return status == kStreamStatePlaying; }));
    // Two changes between commits: the last one counts.
    ASSERT_EQ(player->SetVolume(id, 0.5f), kPavoOk);
    ASSERT_EQ(player->SetVolume(id, 0.25f), kPavoOk);
    ASSERT_TRUE(CommitUntil(2, [](std::uint32_t, const StreamStatus& s) { return s.volume == 0.25f; }));

    ASSERT_EQ(player->Stop(0x4), kPavoOk);
    // Stop alone changes nothing visible: the status stays at playing until later commits have
    // ended the stream.
    EXPECT_EQ(VoiceStatus(2), kStreamStatePlaying);
    ASSERT_TRUE(CommitUntil(2, [](std::uint32_t status, const StreamStatus&) { return status == 0; }));
    ASSERT_EQ(player->GetChannelStatus(2, nullptr, &slot), kPavoOk);
    // The slot's stream information is cleared as well, so nothing of the ended stream is
    // reported.
    EXPECT_EQ(slot.info.totalSamples, 0u);
}

}  // namespace
