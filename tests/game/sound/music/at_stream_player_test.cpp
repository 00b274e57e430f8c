// The music stream player. Its thread's passes and the engine's feeding passes run by hand on scripted
// library players under the fake clock, over stream sets of the engine file system; the device's own
// players show the clean failure of a creation that finds no stream player, and both threads running and
// joined.
#include "game/sound/music/at_stream_player.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/music/at_stream_engine.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/engine/sound_streamset.h"
#include "sound/stream/pavo_stream_player.h"
#include "tests/engine/core/file_system_fixture.h"
#include "tests/game/sound/music/scripted_slot_player.h"
#include "tools/content/music_program_writer.h"
#include "tools/content/streamset_writer.h"

namespace {

using music_test::CScriptedPlayer;

constexpr std::int64_t kHeapBytes = 1 << 20;

// Plain audio as far as the player can tell: no program magic.
std::vector<std::uint8_t> PlainStream(std::uint8_t fill) {
    return std::vector<std::uint8_t>(512, fill);
}

class ATStreamPlayerTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        ASSERT_NE(StartWithData(kHdd, 16), nullptr);
        heapBuffer.resize(kHeapBytes);
        heap.Inner().Setup(heapBuffer.data(), kHeapBytes, 32);
        const zuno::SoundDeviceDesc desc{&core, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        ASSERT_NE(device, nullptr);
        win32::InstallFakeClock(std::int64_t{100000} * 10000);
        for (int i = 0; i < 2; ++i) {
            scripted[i].index = i;
            players[i] = &scripted[i];
        }
    }

    void TearDown() override {
        if (player != nullptr) {
            EXPECT_EQ(player->Release(), 0);
        }
        for (zuno::CSoundStreamset* set : sets) EXPECT_EQ(set->Release(), 0);
        win32::RemoveFakeClock();
        if (device != nullptr) device->Release();
        zuno_test::CFileSystemTest::TearDown();
    }

    ATStreamPlayer* Make() {
        ATStreamPlayerCreateInfo info{nullptr, 0x10000, 2, 0x80000, 0x80000, {2, 0x80000}, 6, 0};
        info.players = players;
        info.manualPasses = 1;
        return ATStreamPlayer::Create(&info);
    }

    // A stream set over a file of the test folder, opened by name as the music link is.
    zuno::CSoundStreamset* MakeSet(const std::vector<std::vector<std::uint8_t>>& streams) {
        const std::string name = "set" + std::to_string(sets.size()) + ".bin";
        const std::vector<std::uint8_t> image = content::WriteStreamset(streams);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const std::uint32_t head = zuno::kStreamsetHeadSize + 4 * static_cast<std::uint32_t>(streams.size());
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), head);
        zuno::CSoundStreamset* set = device->CreateStreamset(&stream, ("DATA:" + name).c_str(), nullptr, 0);
        EXPECT_NE(set, nullptr);
        if (set != nullptr) sets.push_back(set);
        return set;
    }

    static ATStreamPlaySettings Settings(float volume = 0.5f) { return {0x8, volume, 0.0f, 0, -1, 0, 1, 3}; }

    // One pass of the player's thread, then one of the engine's.
    std::int32_t Pass() {
        const std::int32_t next = player->RunPass();
        player->GetEngine()->FeedPass();
        return next;
    }
    static void Advance(std::uint32_t ms) { win32::AdvanceFakeClock(std::int64_t{ms} * 10000); }
    std::int32_t State() {
        zuno::CDX9CriticalSectionLock held(player->GetLock());
        return player->GetState();
    }

    // Plays stream index of set as a plain stream up to playing on scripted player 0.
    void StartPlain(zuno::CSoundStreamset* set, std::int32_t index) {
        const ATStreamPlaySettings settings = Settings();
        ASSERT_EQ(player->Play(set, index, &settings, 0), 1);
        Pass();
        ASSERT_EQ(State(), ATStreamPlayer::kPlaying);
    }

    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    CPavoDeviceCore core;
    zuno::CSoundDevice* device = nullptr;
    std::vector<zuno::CSoundStreamset*> sets;
    CScriptedPlayer scripted[2];
    IStreamSlotPlayer* players[2] = {};
    ATStreamPlayer* player = nullptr;
};

TEST_F(ATStreamPlayerTest, ACreatedPlayerIsIdleAndItsReleaseGivesBackEveryPlayer) {
    zuno::IMemoryAllocator* system = zuno::CDX9System::GetSystem()->GetAllocator();
    const std::int32_t before = system->BytesInUse();
    player = Make();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetRefCount(), 1);
    EXPECT_EQ(State(), ATStreamPlayer::kIdle);
    EXPECT_TRUE(player->GetEngine()->IsRunning());
    EXPECT_EQ(player->GetStatus(), 0u);
    EXPECT_EQ(player->RunPass(), ATStreamPlayer::kPassWaitForRequest);

    EXPECT_EQ(player->Release(), 0);
    player = nullptr;
    EXPECT_TRUE(scripted[0].released);
    EXPECT_TRUE(scripted[1].released);
    EXPECT_EQ(system->BytesInUse(), before);
}

TEST_F(ATStreamPlayerTest, APlainStreamPlaysFromItsPlaceInTheSetAndEndsWithIt) {
    zuno::CSoundStreamset* set = MakeSet({PlainStream(1), PlainStream(2)});
    player = Make();
    ASSERT_NE(player, nullptr);
    const ATStreamPlaySettings settings = Settings(0.25f);
    ASSERT_EQ(player->Play(set, 1, &settings, 0), 1);
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(player->GetStatus(), 0x3u);

    Pass();
    ASSERT_EQ(scripted[0].plays, 1);
    std::uint32_t start = 0;
    ASSERT_TRUE(set->GetStreamRange(1, &start, nullptr));
    EXPECT_EQ(scripted[0].lastOffset, start);
    const StreamPlayRequest& played = scripted[0].lastPlay;
    EXPECT_EQ(played.playFlags & 0x79u, 0x78u);
    EXPECT_EQ(played.volume, 0.25f);
    EXPECT_EQ(played.route, 3);
    EXPECT_EQ(played.loopCount, 0xFFFFFFFFu);
    // Every channel is given: none by the request, so all six from the channel ramps.
    EXPECT_EQ(played.groupLevelCount, 6u);
    EXPECT_EQ(player->GetStatus(), 0x1u);
    PavoStreamInfo info{};
    EXPECT_TRUE(player->GetInfo(&info));
    EXPECT_EQ(info.status.state, 0x1u);

    EXPECT_EQ(Pass(), 50);
    EXPECT_EQ(Pass(), 50);
    scripted[0].status = 0;
    EXPECT_EQ(Pass(), ATStreamPlayer::kPassWaitForRequest);
    EXPECT_EQ(State(), ATStreamPlayer::kIdle);
    EXPECT_EQ(player->GetStatus(), 0u);
    EXPECT_EQ(set->GetRefCount(), 1);
    EXPECT_NE(player->GetEngine()->AcquirePlainPlayer(), nullptr);
}

TEST_F(ATStreamPlayerTest, StopTakesAtMostThirtySecondsAndDropsAPendingRequest) {
    zuno::CSoundStreamset* first = MakeSet({PlainStream(1)});
    zuno::CSoundStreamset* second = MakeSet({PlainStream(2)});
    player = Make();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->Stop(30001));
    EXPECT_TRUE(player->Stop(30000));
    StartPlain(first, 0);

    // A request while another waits replaces it and gives its set back.
    const ATStreamPlaySettings settings = Settings();
    ASSERT_EQ(player->Play(second, 0, &settings, 0), 1);
    ASSERT_EQ(player->Play(first, 0, &settings, 0), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(first->GetRefCount(), 3);

    // The stop drops the waiting request and still stops what plays.
    ASSERT_TRUE(player->Stop(0));
    EXPECT_EQ(first->GetRefCount(), 2);
    Pass();
    EXPECT_EQ(scripted[0].stops, std::vector<std::uint32_t>{0});
    Pass();
    EXPECT_EQ(State(), ATStreamPlayer::kIdle);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(scripted[0].plays, 1);
}

TEST_F(ATStreamPlayerTest, APauseBeforeIntakeStartsTheRequestPausedUntilResumed) {
    zuno::CSoundStreamset* set = MakeSet({PlainStream(1)});
    player = Make();
    ASSERT_NE(player, nullptr);
    // A pause made while idle is dropped by the next request.
    player->Pause(0);
    const ATStreamPlaySettings settings = Settings();
    ASSERT_EQ(player->Play(set, 0, &settings, 0), 1);
    EXPECT_EQ(player->GetStatus(), 0x3u);

    player->Pause(0);
    EXPECT_EQ(player->GetStatus(), 0xbu);
    PavoStreamInfo info{};
    EXPECT_TRUE(player->GetInfo(&info));
    EXPECT_EQ(info.status.state, 0xbu);
    Pass();
    ASSERT_EQ(scripted[0].plays, 1);
    EXPECT_NE(scripted[0].lastPlay.playFlags & kStreamPlayPaused, 0u);
    EXPECT_EQ(scripted[0].status & 0x8u, 0x8u);

    player->Resume(0);
    Pass();
    EXPECT_EQ(scripted[0].status, 0x1u);
    EXPECT_EQ(player->GetStatus(), 0x1u);
}

TEST_F(ATStreamPlayerTest, AReplacingRequestFadesTheOldStreamOrStopsItFirst) {
    struct Case {
        std::uint32_t replaceFadeMs;
        int newPlayer;  // the scripted player the new stream starts on
    };
    for (const Case& c : {Case{1000, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.replaceFadeMs);
        scripted[0] = CScriptedPlayer{};
        scripted[1] = CScriptedPlayer{};
        scripted[1].index = 1;
        zuno::CSoundStreamset* set = MakeSet({PlainStream(1), PlainStream(2)});
        player = Make();
        ASSERT_NE(player, nullptr);
        StartPlain(set, 0);

        PavoStreamPlayParams params{};
        params.request.playFlags = 0x8;
        params.request.volume = 1.0f;
        params.replaceFadeMs = c.replaceFadeMs;
        ASSERT_EQ(player->PlayEx(set, 1, &params, 0), 1);
        Pass();
        EXPECT_EQ(scripted[0].stops, std::vector<std::uint32_t>{c.replaceFadeMs});
        for (int i = 0; i < 3; ++i) Pass();
        ASSERT_EQ(scripted[c.newPlayer].plays, c.newPlayer == 0 ? 2 : 1);
        std::uint32_t start = 0;
        ASSERT_TRUE(set->GetStreamRange(1, &start, nullptr));
        EXPECT_EQ(scripted[c.newPlayer].lastOffset, start);
        EXPECT_EQ(State(), ATStreamPlayer::kPlaying);
        // The fading player holds the set it still reads.
        EXPECT_EQ(set->GetRefCount(), c.newPlayer == 1 ? 3 : 2);
        EXPECT_EQ(player->Release(), 0);
        player = nullptr;
    }
}

TEST_F(ATStreamPlayerTest, VolumeFadesRunOnTheClockAndTheMasterLevelBypassesThem) {
    zuno::CSoundStreamset* set = MakeSet({PlainStream(1)});
    player = Make();
    ASSERT_NE(player, nullptr);
    StartPlain(set, 0);
    EXPECT_FALSE(player->SetVolume(0.0f, 30001));
    ASSERT_TRUE(player->SetVolume(0.0f, 1000));
    EXPECT_EQ(Pass(), 10);  // the ramp's clock starts
    Advance(500);
    EXPECT_EQ(Pass(), 10);
    EXPECT_FLOAT_EQ(scripted[0].volume, 0.25f);

    EXPECT_TRUE(player->SetMasterLevel(0.3f));
    EXPECT_EQ(scripted[0].masterLevel, 0.3f);
    EXPECT_EQ(scripted[1].masterLevel, 0.3f);
    Advance(500);
    EXPECT_EQ(Pass(), 50);
    EXPECT_EQ(scripted[0].volume, 0.0f);
}

TEST_F(ATStreamPlayerTest, ABadProgramHeadEndsTheRequestWithoutSound) {
    player = Make();
    ASSERT_NE(player, nullptr);
    // Major version 2, and byte +13 = 2.
    for (std::uint32_t version : {0x02000000u, 0x03000200u}) {
        SCOPED_TRACE(version);
        content::SGraphProgramContent program;
        program.version = version;
        program.nodes = {{1, 0, -1, -1}};
        program.segments = {{0, 16, 0, 1000}};
        std::vector<std::uint8_t> stream = content::WriteGraphProgram(program);
        stream.resize(stream.size() + 256);
        zuno::CSoundStreamset* set = MakeSet({stream});
        const ATStreamPlaySettings settings = Settings();
        ASSERT_EQ(player->Play(set, 0, &settings, 0), 1);
        EXPECT_EQ(Pass(), ATStreamPlayer::kPassWaitForRequest);
        EXPECT_EQ(State(), ATStreamPlayer::kIdle);
        EXPECT_EQ(player->GetStatus(), 0u);
        EXPECT_EQ(scripted[0].plays + scripted[1].plays, 0);
        EXPECT_EQ(set->GetRefCount(), 1);
    }
}

TEST_F(ATStreamPlayerTest, PlayRefusesBadChannelPairs) {
    zuno::CSoundStreamset* set = MakeSet({PlainStream(1)});
    player = Make();
    ASSERT_NE(player, nullptr);
    const std::vector<std::vector<StreamGroupLevel>> bad = {{{6, 1.0f}}, {{2, 1.0f}, {2, 0.5f}}};
    for (const std::vector<StreamGroupLevel>& pairs : bad) {
        PavoStreamPlayParams params{};
        params.request.groupLevelCount = static_cast<std::uint32_t>(pairs.size());
        params.request.groupLevels = pairs.data();
        EXPECT_EQ(player->PlayEx(set, 0, &params, 0), ATStreamPlayer::kBadChannel);
    }
    EXPECT_EQ(player->GetStatus(), 0u);
    EXPECT_EQ(set->GetRefCount(), 1);
}

// The device's own players and both threads.
class ATStreamPlayerDeviceTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        xaudio2::SetManualPasses(true);
        ASSERT_NE(StartWithData(kHdd, 12), nullptr);
        heapBuffer.resize(8 << 20);
        heap.Inner().Setup(heapBuffer.data(), static_cast<std::int64_t>(heapBuffer.size()), 32);
        const zuno::SoundDeviceDesc desc{nullptr, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        for (zuno::CSoundStreamPlayer* taken : takenPlayers) taken->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0);
        }
        EXPECT_EQ(heap.BytesInUse(), 0);
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
        zuno_test::CFileSystemTest::TearDown();
    }

    ATStreamPlayerCreateInfo Info() const {
        return {device, 0x10000, 2, 0x80000, 0x80000, {2, 0x80000}, 6, 0};
    }

    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    zuno::CSoundDevice* device = nullptr;
    std::vector<zuno::CSoundStreamPlayer*> takenPlayers;
};

TEST_F(ATStreamPlayerDeviceTest, NoFreeDeviceSlotFailsCreationWithNothingLeft) {
    for (int i = 0; i < 3; ++i) takenPlayers.push_back(device->CreateStreamPlayer());
    ASSERT_NE(takenPlayers.back(), nullptr);
    zuno::IMemoryAllocator* system = zuno::CDX9System::GetSystem()->GetAllocator();
    const std::int32_t heapBytes = heap.BytesInUse();
    const std::int32_t systemBytes = system->BytesInUse();
    const std::int32_t deviceRefs = device->GetRefCount();
    const std::size_t threads = zuno_test::CountProcessThreads();

    const ATStreamPlayerCreateInfo info = Info();
    EXPECT_EQ(ATStreamPlayer::Create(&info), nullptr);
    EXPECT_EQ(heap.BytesInUse(), heapBytes);
    EXPECT_EQ(system->BytesInUse(), systemBytes);
    EXPECT_EQ(device->GetRefCount(), deviceRefs);
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
}

TEST_F(ATStreamPlayerDeviceTest, BothThreadsRunAndAreJoinedAtRelease) {
    const std::size_t threads = zuno_test::CountProcessThreads();
    const ATStreamPlayerCreateInfo info = Info();
    ATStreamPlayer* player = ATStreamPlayer::Create(&info);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->SetMasterLevel(1.0f));
    EXPECT_TRUE(player->SetNextSection(2));
    EXPECT_TRUE(player->Stop(0));
    EXPECT_EQ(player->Release(), 0);
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
}

}  // namespace
