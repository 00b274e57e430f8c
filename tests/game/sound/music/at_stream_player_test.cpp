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
#include "tests/game/sound/music/music_device_fixture.h"
#include "tests/game/sound/music/scripted_slot_player.h"
#include "tools/content/music_program_writer.h"
#include "tools/content/streamset_writer.h"
#include "tools/content/wav_writer.h"

namespace {

using music_test::CScriptedPlayer;

constexpr std::int64_t kHeapBytes = 1 << 20;

// Plain audio as far as the player can tell: no program magic.
std::vector<std::uint8_t> PlainStream(std::uint8_t fill) {
    return std::vector<std::uint8_t>(512, fill);
}

// Keeps what a player needs and must outlive it: the device on a heap of its own, two scripted
// players and the fake clock. A test stores its player and its stream sets in the members, so that
// TearDown can release them. The player moves on when a test calls Pass.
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
        // The clock counts 10000 units to the millisecond, so it starts at 100000 ms and stands
        // still until Advance. Volume ramps are timed by it.
        win32::InstallFakeClock(std::int64_t{100000} * 10000);
        for (int i = 0; i < 2; ++i) {
            scripted[i].index = i;
            players[i] = &scripted[i];
        }
    }

    // The player goes first because it may still hold references to the sets, whose last release
    // must answer 0. A reference left behind therefore fails here even if the test's own checks
    // passed. The null checks cover a SetUp that stopped early, after which TearDown still runs.
    void TearDown() override {
        if (player != nullptr) {
            EXPECT_EQ(player->Release(), 0);
        }
        for (zuno::CSoundStreamset* set : sets) EXPECT_EQ(set->Release(), 0);
        win32::RemoveFakeClock();
        if (device != nullptr) device->Release();
        zuno_test::CFileSystemTest::TearDown();
    }

    // Creates a player without a device (the first field is null): it gets the two scripted
    // players, and manualPasses leaves its passes to the test. The caller stores the result in
    // player, or nothing releases it.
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
        // The temporary stream is closed at the end of this statement, so the whole image is on
        // disk before the set opens the file.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // The head is the fixed part plus 4 bytes for each stream; two streams make it
        // kStreamsetHeadSize + 8. The set gets just these bytes from memory and finds the audio
        // through the file name.
        const std::uint32_t head = zuno::kStreamsetHeadSize + 4 * static_cast<std::uint32_t>(streams.size());
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), head);
        zuno::CSoundStreamset* set = device->CreateStreamset(&stream, ("DATA:" + name).c_str(), nullptr, 0);
        EXPECT_NE(set, nullptr);
        if (set != nullptr) sets.push_back(set);
        return set;
    }

    // The plain stream test reads two of these back from the scripted player: the 3 as the route
    // and the -1 as loop count 0xFFFFFFFF.
    static ATStreamPlaySettings Settings(float volume = 0.5f) { return {0x8, volume, 0.0f, 0, -1, 0, 1, 3}; }

    // One pass of the player's thread, then one of the engine's.
    std::int32_t Pass() {
        // The answer is the player's own: 10 while a volume ramp runs, 50 while a stream plays
        // steadily, kPassWaitForRequest when there is nothing left to do.
        const std::int32_t next = player->RunPass();
        player->GetEngine()->FeedPass();
        return next;
    }
    static void Advance(std::uint32_t ms) { win32::AdvanceFakeClock(std::int64_t{ms} * 10000); }
    std::int32_t State() {
        // GetState is read under the player's lock. The device test does the same, and there the
        // player's thread really runs alongside.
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

    // Declared before heap, which points into it, so that it is destroyed after it.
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
    // Stream 1, not 0, so a player that ignored the stream's place in the set would fail the
    // offset check.
    ASSERT_EQ(player->Play(set, 1, &settings, 0), 1);
    // One reference is the test's, the other belongs to the waiting request. Status 0x3 is a
    // request not yet taken up; it falls to 0x1 once the stream plays.
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(player->GetStatus(), 0x3u);

    Pass();
    ASSERT_EQ(scripted[0].plays, 1);
    std::uint32_t start = 0;
    ASSERT_TRUE(set->GetStreamRange(1, &start, nullptr));
    EXPECT_EQ(scripted[0].lastOffset, start);
    const StreamPlayRequest& played = scripted[0].lastPlay;
    // Bit 0 must stay clear for a plain stream. The graph test expects it set (0x79), because its
    // segments are queued paused and resumed later.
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
    // Plays the part of a device player that has come to its end. The next pass notices, goes idle
    // and gives the set's reference back.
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
    // 30000 ms is the longest stop fade: one more is refused, while the limit itself is accepted
    // even with nothing playing.
    EXPECT_FALSE(player->Stop(30001));
    EXPECT_TRUE(player->Stop(30000));
    StartPlain(first, 0);

    // A request while another waits replaces it and gives its set back.
    const ATStreamPlaySettings settings = Settings();
    ASSERT_EQ(player->Play(second, 0, &settings, 0), 1);
    ASSERT_EQ(player->Play(first, 0, &settings, 0), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    // Three holders: the test, the playing stream and the waiting request.
    EXPECT_EQ(first->GetRefCount(), 3);

    // The stop drops the waiting request and still stops what plays.
    ASSERT_TRUE(player->Stop(0));
    // The waiting request's reference is gone at once, without a pass; the playing stream keeps
    // its own until it has ended.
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

    // This pause falls between Play and the pass that takes the request up, so it belongs to the
    // request: 0x3 becomes 0xb at once, and the stream is started already paused.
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

// With a replace fade the old stream goes on fading on player 0 while the new one starts on player
// 1. Without one the old stream is stopped first and player 0 is used again, so it counts two
// plays.
TEST_F(ATStreamPlayerTest, AReplacingRequestFadesTheOldStreamOrStopsItFirst) {
    struct Case {
        std::uint32_t replaceFadeMs;
        int newPlayer;  // the scripted player the new stream starts on
    };
    for (const Case& c : {Case{1000, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.replaceFadeMs);
        // Fresh counters and stop lists, since both cases use the same two scripted players.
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
        // The clock stands still here, so the 1000 ms fade does not advance; the passes let the 0
        // ms case see the stop and start the new stream.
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
    // From the 0.5 of Settings to 0 in 1000 ms: halfway, at 500 ms, the scripted player must have
    // 0.25.
    ASSERT_TRUE(player->SetVolume(0.0f, 1000));
    EXPECT_EQ(Pass(), 10);  // the ramp's clock starts
    Advance(500);
    EXPECT_EQ(Pass(), 10);
    EXPECT_FLOAT_EQ(scripted[0].volume, 0.25f);

    // Reaches both scripted players within the call, without a pass, and leaves the running fade
    // alone, which still ends at exactly 0.
    EXPECT_TRUE(player->SetMasterLevel(0.3f));
    EXPECT_EQ(scripted[0].masterLevel, 0.3f);
    EXPECT_EQ(scripted[1].masterLevel, 0.3f);
    Advance(500);
    EXPECT_EQ(Pass(), 50);
    EXPECT_EQ(scripted[0].volume, 0.0f);
}

// Play accepts the request, as the head is judged in the pass. The pass then refuses it, gives the
// set's reference back and goes idle without starting a scripted player.
TEST_F(ATStreamPlayerTest, ABadProgramHeadEndsTheRequestWithoutSound) {
    player = Make();
    ASSERT_NE(player, nullptr);
    // Major version 2, and byte +13 = 2.
    for (std::uint32_t version : {0x02000000u, 0x03000200u}) {
        SCOPED_TRACE(version);
        content::SGraphProgramContent program;
        // Stored low byte first, 0x03000200 becomes the bytes 00 02 00 03: the major version 3
        // comes last, and the 2 in the second byte is what gets refused.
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

// The channel pairs are checked before anything is kept: a refused request leaves status 0 and
// takes no reference to the set.
TEST_F(ATStreamPlayerTest, PlayRefusesBadChannelPairs) {
    zuno::CSoundStreamset* set = MakeSet({PlainStream(1)});
    player = Make();
    ASSERT_NE(player, nullptr);
    // With six channels the numbers run from 0 to 5, so 6 is out of range; the second list names
    // channel 2 twice.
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

// Program streams: the program, then the audio its data offsets name.
std::vector<std::uint8_t> ProgramStream(std::vector<std::uint8_t> program) {
    // The program must stay below 1024 bytes, where the tests' first audio block begins. Zeros
    // fill the rest up to 2048, enough for the last block, which ends at 1280 + 256 = 1536.
    program.resize(2048);
    return program;
}

struct SSectionChange {
    std::int32_t from;
    std::int32_t to;
    bool operator==(const SSectionChange&) const = default;
};

void RecordSectionChange(ATStreamPlayer*, std::int32_t from, std::int32_t to, void* user) {
    static_cast<std::vector<SSectionChange>*>(user)->push_back({from, to});
}

TEST_F(ATStreamPlayerTest, AGraphQueuesItsSegmentsAndReplansTheQueuedOneForANewSection) {
    // Node 0 enters section 1 (or 2 through its jump alternative); sections 1 and 2 repeat themselves.
    content::SGraphProgramContent program;
    // Fields in order: section, segment, next node, jump node. 0xffff marks a node without a
    // segment, so node 3 leads on to node 2, which plays segment 1 and then follows itself.
    program.nodes = {{0, 0xffff, 1, 3}, {1, 0, 1, 3}, {2, 1, 2, -1}, {2, 0xffff, 2, -1}};
    program.segments = {{1024, 256, 0, 5000}, {1280, 256, 200, 3000}};
    zuno::CSoundStreamset* set = MakeSet({ProgramStream(content::WriteGraphProgram(program))});
    player = Make();
    ASSERT_NE(player, nullptr);
    std::vector<SSectionChange> changes;
    {
        zuno::CDX9CriticalSectionLock held(player->GetLock());
        player->SetSectionCallback(&RecordSectionChange, &changes);
    }
    const ATStreamPlaySettings settings = Settings();
    ASSERT_EQ(player->Play(set, 0, &settings, 1), 1);
    Pass();
    EXPECT_EQ(State(), ATStreamPlayer::kPlaying);
    EXPECT_EQ(player->GetStatus(), 0x1u);

    // The first segment is queued, prepared and unpaused; the second waits behind it.
    Pass();
    ASSERT_EQ(scripted[0].plays, 1);
    EXPECT_EQ(scripted[0].lastPlay.playFlags & 0x79u, 0x79u);
    Pass();
    EXPECT_EQ(scripted[0].resumes, 1);
    EXPECT_EQ(scripted[1].plays, 0);

    // Section 2: the playing segment stays, the queued one becomes section 2's (lead 200).
    ASSERT_TRUE(player->SetNextSection(2));
    Pass();
    EXPECT_EQ(changes, (std::vector<SSectionChange>{{1, 2}}));
    // Segment 0 lasts 5000 and segment 1 has a lead of 200, so segment 1 is due at 5000 - 200 =
    // 4800. At 3800 it is already queued on player 1; it stays paused at 4789 and is resumed at
    // 4790, 10 before it is due.
    scripted[0].PlayingAt(3800);
    Pass();
    ASSERT_EQ(scripted[1].plays, 1);
    scripted[0].PlayingAt(4789);
    Pass();
    EXPECT_EQ(scripted[1].resumes, 0);
    scripted[0].PlayingAt(4790);
    Pass();
    EXPECT_EQ(scripted[1].resumes, 1);

    // A stop fade lowers the music over its time, then stops every segment.
    ASSERT_TRUE(player->Stop(2000));
    Pass();
    Advance(1000);
    Pass();
    EXPECT_FLOAT_EQ(scripted[1].volume, 0.25f);
    Advance(1000);
    Pass();
    EXPECT_EQ(scripted[1].volume, 0.0f);
    EXPECT_EQ(scripted[1].stops, std::vector<std::uint32_t>{0});
    EXPECT_EQ(State(), ATStreamPlayer::kStopping);
    // Idle comes some passes after the stop; the bound of 4 makes a player that never gets there
    // fail instead of hanging the test.
    for (int i = 0; i < 4 && State() != ATStreamPlayer::kIdle; ++i) {
        Advance(10);
        Pass();
    }
    EXPECT_EQ(State(), ATStreamPlayer::kIdle);
    EXPECT_EQ(set->GetRefCount(), 1);
}

TEST_F(ATStreamPlayerTest, AProgramFadeInWaitsUntilTheMusicIsHeard) {
    content::SGraphProgramContent program;
    program.nodes = {{0, 0xffff, 1, -1}, {1, 0, -1, -1}};
    program.segments = {{1024, 256, 0, 5000}};
    zuno::CSoundStreamset* set = MakeSet({ProgramStream(content::WriteGraphProgram(program))});
    player = Make();
    ASSERT_NE(player, nullptr);
    ATStreamPlaySettings settings = Settings();
    settings.fadeInMs = 1000;
    ASSERT_EQ(player->Play(set, 0, &settings, 1), 1);
    Pass();
    Pass();
    ASSERT_EQ(scripted[0].plays, 1);
    EXPECT_EQ(scripted[0].lastPlay.volume, 0.0f);

    // The 700 ms before the segment is heard do not count: the clock starts on the pass after.
    Advance(700);
    Pass();
    EXPECT_EQ(scripted[0].resumes, 1);
    Pass();
    // Were the 700 ms counted, the fade would be past its 1000 ms here and the volume already 0.5.
    // The expected 0.25 shows that the clock began on the pass after the resume.
    Advance(500);
    Pass();
    EXPECT_FLOAT_EQ(scripted[0].volume, 0.25f);
    Advance(500);
    Pass();
    EXPECT_FLOAT_EQ(scripted[0].volume, 0.5f);
}

TEST_F(ATStreamPlayerTest, AListQueuesTheNamedEntryAndMovesOnlyToAnEntryThatExists) {
    content::SListProgramContent program;
    for (std::uint32_t i = 0; i < 2; ++i) {
        content::SListEntryContent entry;
        // Ids 10 and 20 cannot be mistaken for the entry indices 0 and 1 that the section callback
        // gets.
        entry.id = 10 + 10 * i;
        entry.dataOffset = 1024 + 256 * i;
        entry.dataSize = 256;
        entry.rate = 48000;
        entry.length = 48000 * 4;
        entry.loopLength = 48000 * 4;
        entry.transitions = {{-1, {{0x100, 0, 100000, 0, 0, 0, 0}}}};
        program.entries.push_back(entry);
    }
    zuno::CSoundStreamset* set = MakeSet({ProgramStream(content::WriteListProgram(program))});
    player = Make();
    ASSERT_NE(player, nullptr);
    std::vector<SSectionChange> changes;
    player->SetSectionCallback(&RecordSectionChange, &changes);
    const ATStreamPlaySettings settings = Settings();
    ASSERT_EQ(player->Play(set, 0, &settings, 10), 1);
    Pass();
    Pass();
    // The callback names entries by index, so id 10 is told as 0; the -1 stands for no entry
    // before it.
    EXPECT_EQ(changes, (std::vector<SSectionChange>{{-1, 0}}));
    ASSERT_EQ(scripted[0].plays, 1);
    EXPECT_EQ(scripted[0].lastPlay.loopCount, 0xFFFFFFFFu);

    // SetNextSection accepts an id that no entry has, but the following passes do nothing with it:
    // no callback and no second play.
    ASSERT_TRUE(player->SetNextSection(99));
    Pass();
    Pass();
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(scripted[1].plays, 0);

    ASSERT_TRUE(player->SetNextSection(20));
    Pass();
    EXPECT_EQ(changes, (std::vector<SSectionChange>{{-1, 0}, {0, 1}}));
    EXPECT_EQ(scripted[1].plays, 1);

    // A stop without fade ends the run once the engine has let go of every entry.
    ASSERT_TRUE(player->Stop(0));
    Pass();
    EXPECT_EQ(State(), ATStreamPlayer::kStopping);
    for (int i = 0; i < 4 && State() != ATStreamPlayer::kIdle; ++i) {
        Advance(10);
        Pass();
    }
    EXPECT_EQ(State(), ATStreamPlayer::kIdle);
    EXPECT_EQ(scripted[0].status | scripted[1].status, 0u);
    EXPECT_EQ(set->GetRefCount(), 1);
}

// The device's own players and both threads.
class ATStreamPlayerDeviceTest : public CMusicDeviceTest {
protected:
    // Unlike Make, this names the device and leaves players and manualPasses unset, so the player
    // uses the device's own stream players and runs its threads.
    ATStreamPlayerCreateInfo Info() const {
        return {device, 0x10000, 2, 0x80000, 0x80000, {2, 0x80000}, 6, 0};
    }
};

TEST_F(ATStreamPlayerDeviceTest, NoFreeDeviceSlotFailsCreationWithNothingLeft) {
    for (int i = 0; i < 3; ++i) taken.push_back(device->CreateStreamPlayer());
    ASSERT_NE(taken.back(), nullptr);
    zuno::IMemoryAllocator* system = zuno::CDX9System::GetSystem()->GetAllocator();
    // Measured after the slots are taken, so a difference afterwards comes from the failed Create.
    const std::int32_t heapBytes = heap.BytesInUse();
    const std::int32_t systemBytes = system->BytesInUse();
    const std::int32_t deviceRefs = device->GetRefCount();
    const std::size_t threads = zuno_test::CountProcessThreads();

    const ATStreamPlayerCreateInfo info = Info();
    EXPECT_EQ(ATStreamPlayer::Create(&info), nullptr);
    EXPECT_EQ(heap.BytesInUse(), heapBytes);
    EXPECT_EQ(system->BytesInUse(), systemBytes);
    EXPECT_EQ(device->GetRefCount(), deviceRefs);
    // Waited for, not read once, since a thread that has finished may leave the process count a
    // moment later.
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
}

TEST_F(ATStreamPlayerDeviceTest, BothThreadsPlayAPlainStreamAndAreJoinedAtRelease) {
    content::SWavSettings wav;
    wav.channels = 2;
    const std::vector<std::vector<std::uint8_t>> streams = {
        content::WriteWavFile(content::EncodeWav(wav, std::vector<float>(48000 * 2, 0.25f)))};
    const std::vector<std::uint8_t> image = content::WriteStreamset(streams);
    std::ofstream(folder / "music.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    zuno::CByteArrayInputStream head;
    head.SetData(image.data(), zuno::kStreamsetHeadSize + 4);
    zuno::CSoundStreamset* set = device->CreateStreamset(&head, "DATA:music.bin", nullptr, 0);
    ASSERT_NE(set, nullptr);
    const std::size_t threads = zuno_test::CountProcessThreads();

    const ATStreamPlayerCreateInfo info = Info();
    ATStreamPlayer* player = ATStreamPlayer::Create(&info);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->SetMasterLevel(1.0f));
    const ATStreamPlaySettings settings{0x8, 0.5f, 0.0f, 0, -1, 0, 1, 3};
    ASSERT_EQ(player->Play(set, 0, &settings, 0), 1);
    std::int32_t state = ATStreamPlayer::kIdle;
    // Polls for at most 5000 rounds of 1 ms. The lock is given up before each Sleep, so the
    // player's thread can take it and move the state on.
    for (int wait = 0; wait < 5000 && state != ATStreamPlayer::kPlaying; ++wait) {
        {
            zuno::CDX9CriticalSectionLock held(player->GetLock());
            state = player->GetState();
        }
        if (state != ATStreamPlayer::kPlaying) win32::Sleep(1);
    }
    EXPECT_EQ(state, ATStreamPlayer::kPlaying);
    EXPECT_NE(player->GetStatus() & 0x3u, 0u);

    // The player goes first: the set's release can answer 0 just when the player has let go of it.
    EXPECT_EQ(player->Release(), 0);
    EXPECT_EQ(set->Release(), 0);
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
}

}  // namespace
