// The background music player over the sample link file and music table, with its stream player's passes
// run by hand on scripted library players under the fake clock: which track a request plays, when it
// starts, its volume, the restart of a track that ended, the battle seconds and the heard flag.
#include "game/sound/bgm_player.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/sound/music/at_stream_player.h"
#include "game/sound/music_link_format.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"
#include "tests/game/sound/music/scripted_slot_player.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/music_link_writer.h"
#include "tools/content/sample_music.h"

namespace {

constexpr zuno::SoundDeviceDesc kDeviceDesc = {nullptr, 0, 0, 2, 0, nullptr};
constexpr std::int32_t kPlainTrack = 0;  // one section, the Ogg stream
constexpr std::int32_t kWavTrack = 12;   // one section, the WAV stream
constexpr std::int32_t kLoudTrack = 30;  // one section, the WAV stream, level 100
// Row number shared by two tables in the heard-flag test: the database's unlock rows, where it is
// rewritten, and the record's unlockRows, where its result is read.
constexpr std::uint32_t kUnlockRow = 20;

// Reads four bytes, lowest first, so 58 01 00 00 gives 0x158, which is 344. The top byte is
// widened to unsigned before its shift, because a promoted int could not hold a set bit 31. There
// is no bounds check: at + 3 must lie inside the vector.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Counterpart of Word with the same byte order. It overwrites four bytes that must already exist
// and does not grow the vector.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What RandomBelow(n) answers next from the generator's state x.
std::int32_t NextDraw(std::uint32_t x, std::uint32_t n) {
    // Unsigned arithmetic wraps at 32 bits, the low 16 bits are dropped and the rest is reduced to
    // 0..n-1. For x = 1 and n = 80: 1103527590 >> 16 is 16838, and 16838 % 80 is 38. The state is
    // not advanced here, so a test must read RandomState before the call it wants to predict.
    return static_cast<std::int32_t>(((x * 1103515245u + 12345u) >> 16) % n);
}

// Holds one player together with everything it runs on. The scripted players are members, so the
// pointers handed to the stream player stay valid until TearDown has shut it down. A test that
// needs a different link file edits the bytes in `link` before it calls Init.
class BgmPlayerTest : public CSampleDatabaseFixture {
protected:
    BgmPlayerTest() : CSampleDatabaseFixture("bgm_player_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // test the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        // Switched on before the device is created, and off again in TearDown after the device is
        // released, so the setting holds for the device's whole life.
        xaudio2::SetManualPasses(true);
        device = zuno::CSoundDevice::Create(&kDeviceDesc, GetPool(4));
        ASSERT_NE(device, nullptr);
        // The clock counts 10000 units per millisecond, so it starts at 100000 ms and moves only
        // when a test advances it.
        win32::InstallFakeClock(std::int64_t{100000} * 10000);
        for (int i = 0; i < 2; ++i) {
            scripted[i].index = i;
            players[i] = &scripted[i];
        }
        // The battle state is the default for these tests; those that depend on another state set
        // it themselves.
        GetSceneStateManager().currentId = CBgmPlayer::kBattleSceneState;
        // A fixed start makes the random draws the same in each test, whichever tests ran before.
        RandomState = kRandomStart;
        link = content::BuildSampleMusicLink();
        ASSERT_FALSE(link.empty());
    }

    // Also runs when SetUp stopped half way, hence the null checks. The player is shut down first,
    // while the device, the fake clock and the progress record it was working with still exist.
    void TearDown() override {
        music.Shutdown();
        if (device != nullptr) device->Release();
        win32::RemoveFakeClock();
        xaudio2::SetManualPasses(false);
        if (record != nullptr) record->Destroy();
        GetSceneStateManager().currentId = kSceneStateNone;
        CSampleDatabaseFixture::TearDown();
    }

    // Truncating matters because one test writes several links of different sizes to the same
    // path; the tail of a longer file must not survive under a shorter one. The stream closes on
    // return, so the bytes are on file before the loader opens it.
    void WriteLink(const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = kMusicLinkPath + 1;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    int Init() {
        // Writes whatever `link` holds now, including changes the test has made to it.
        WriteLink(link);
        ATStreamPlayerCreateInfo info{device, 0x10000, 2, 0x80000, 0x80000, {2, 0x80000}, 6, 0};
        // With players supplied and manual passes on, the stream player works on the scripted
        // players and advances when a test calls RunPass.
        info.players = players;
        info.manualPasses = 1;
        return music.InitWithPlayer(info);
    }

    // One frame as the sound system runs it, after a pass of the stream player's thread.
    void Frame(float step = 1.0f) {
        // The order fixes what Update sees: it works from the status record that RefreshStatus
        // filled at the end of the previous frame, so a change on a player reaches it one frame
        // late. One step is a sixtieth of a second in the 60 mode, so a step of 60 stands for one
        // second.
        music.streamPlayer->RunPass();
        music.Update(step);
        music.RefreshStatus();
    }

    // Frames until the requested track plays on a scripted player.
    void StartPlaying(std::int32_t track) {
        // Both scripted players must be quiet on entry. If one still has a status, the loop below
        // ends at once and the wait for the new track is skipped.
        music.PlayImmediate(track, 0);
        // Four frames are the limit, so a track that does not start fails the assertions below
        // instead of hanging the test.
        for (int i = 0; i < 4 && scripted[0].status == 0 && scripted[1].status == 0; ++i) Frame();
        // One more frame carries the player's new state into the status record that the second
        // assertion reads.
        Frame();
        ASSERT_EQ(music.currentTrack, track);
        ASSERT_NE(music.status.status.state & 0x1, 0u);
    }

    // Picks by status at the moment of the call and answers player 1 when both are quiet. A test
    // that follows one player through a track change has to keep the reference.
    music_test::CScriptedPlayer& Sounding() { return scripted[0].status != 0 ? scripted[0] : scripted[1]; }

    CBgmPlayer music;
    CProgressRecord* record = nullptr;
    zuno::CSoundDevice* device = nullptr;
    music_test::CScriptedPlayer scripted[2];
    IStreamSlotPlayer* players[2] = {};
    std::vector<std::uint8_t> link;
};

TEST_F(BgmPlayerTest, TheLinkWriterLaysOutEightyStartsOverSharedStreams) {
    // Fatal, because the reads below index into the head without a bounds check.
    ASSERT_GT(link.size(), kMusicLinkHeadBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(link.begin(), link.begin() + 4),
              (std::vector<std::uint8_t>{'_', 'L', '1', 'G'}));
    EXPECT_EQ(Word(link, zuno::kStreamsetTotalSizeOffset), link.size());
    EXPECT_EQ(Word(link, zuno::kStreamsetHeaderSizeOffset), kMusicLinkHeadBytes);
    EXPECT_EQ(Word(link, zuno::kStreamsetStreamCountOffset), kMusicTrackCount);
    // The table holds one 32-bit start per track, counted from the beginning of the file.
    const auto start = [this](std::uint32_t track) {
        return Word(link, zuno::kStreamsetStartsOffset + 4 * track);
    };
    EXPECT_EQ(start(0), kMusicLinkHeadBytes);
    EXPECT_EQ(start(content::kSampleGraphTrack - 1), start(0)) << "tracks 0 to 9 share the Ogg stream";
    // The three strict steps and the equal start at the end show four different streams in rising
    // order, with the last track sharing the stream that follows the list track's.
    EXPECT_LT(start(content::kSampleGraphTrack - 1), start(content::kSampleGraphTrack));
    EXPECT_LT(start(content::kSampleGraphTrack), start(content::kSampleListTrack));
    EXPECT_LT(start(content::kSampleListTrack), start(content::kSampleListTrack + 1));
    EXPECT_EQ(start(kMusicTrackCount - 1), start(content::kSampleListTrack + 1));
    EXPECT_EQ(std::vector<std::uint8_t>(link.begin() + start(content::kSampleGraphTrack),
                                        link.begin() + start(content::kSampleGraphTrack) + 4),
              (std::vector<std::uint8_t>{'A', 'T', 'S', 'P'}));

    // One stream of three bytes, with 79 tracks that refer to it. The missing eightieth track is
    // the first reason for refusal.
    content::SMusicLinkContent wrong;
    wrong.streams = {{1, 2, 3}};
    wrong.trackStreams.assign(kMusicTrackCount - 1, 0);
    EXPECT_TRUE(content::WriteMusicLink(wrong).empty()) << "79 tracks";
    // This brings the count up to 80, so what is left to refuse is the index 1, where stream 0 is
    // the only one.
    wrong.trackStreams.push_back(1);
    EXPECT_TRUE(content::WriteMusicLink(wrong).empty()) << "a stream that is not there";
}

TEST_F(BgmPlayerTest, InitKeepsTheHeadWithItsTotalRewrittenAndTheStreamsComeFromTheFile) {
    ASSERT_EQ(Init(), 1);
    ASSERT_NE(music.streamset, nullptr);
    EXPECT_EQ(music.streamset->GetKeptSize(), kMusicLinkHeadBytes);
    EXPECT_EQ(music.streamset->GetTotalSize(), kMusicLinkHeadBytes);
    EXPECT_EQ(music.streamset->GetStreamCount(), kMusicTrackCount);
    // The word in the buffer itself is checked as well as the getter: the file gives the full size
    // there, while the kept copy states just the head it holds.
    EXPECT_EQ(Word(std::vector<std::uint8_t>(music.linkBuffer, music.linkBuffer + kMusicLinkHeadBytes),
                   zuno::kStreamsetTotalSizeOffset),
              kMusicLinkHeadBytes);
    std::uint8_t head[4] = {};
    // The start words are left as file offsets although the total was rewritten, so a start from
    // the original link still finds its stream through the set's file.
    ASSERT_EQ(
        music.streamset->GetFile()->Read(
            head, 4, Word(link, zuno::kStreamsetStartsOffset + 4 * content::kSampleGraphTrack), nullptr),
        0);
    EXPECT_EQ(std::vector<std::uint8_t>(head, head + 4), (std::vector<std::uint8_t>{'A', 'T', 'S', 'P'}));
    // Stopped with no track is the state in which GetCurrentTrack answers kNoTrack and does not
    // fall back to the requested track.
    EXPECT_EQ(music.flags, CBgmPlayer::kFlagStopped);
    EXPECT_EQ(music.currentTrack, CBgmPlayer::kNoTrack);
}

TEST_F(BgmPlayerTest, ALinkFileThatIsShortOrWhoseStartsGoAstrayFailsInit) {
    const auto starts = [](std::uint32_t track) { return zuno::kStreamsetStartsOffset + 4 * track; };
    struct SCase {
        const char* what;
        std::size_t size;  // 0: whole
        std::uint32_t track;
        std::uint32_t start;  // written at the track's start; 0: unchanged
    };
    const std::uint32_t total = static_cast<std::uint32_t>(link.size());
    // Each row breaks one rule. The head is 344 bytes long, so 343 cuts it short; track 40 at 345
    // lies before the track ahead of it; track 79 lies one byte past the total; track 0 at 340
    // still lies inside the head.
    const SCase cases[] = {
        {"343 bytes", kMusicLinkHeadBytes - 1, 0, 0},
        {"a start going back", 0, 40, kMusicLinkHeadBytes + 1},
        {"a start past the total", 0, 79, total + 1},
        {"a start inside the head", 0, 0, kMusicLinkHeadBytes - 4},
    };
    for (const SCase& c : cases) {
        // A new copy for each row keeps one row's damage out of the next.
        std::vector<std::uint8_t> bad = link;
        if (c.size != 0) bad.resize(c.size);
        if (c.start != 0) PutWord(bad, starts(c.track), c.start);
        WriteLink(bad);
        // Loading is called directly, without Init, so the refusal comes from the file checks and
        // needs no stream player.
        EXPECT_FALSE(music.LoadLinkFile()) << c.what;
        EXPECT_EQ(music.streamset, nullptr) << c.what;
    }
    std::filesystem::remove(kMusicLinkPath + 1);
    // Shortens the fixture's own link, which Init then writes, to show that a refused file makes
    // the whole Init answer 0.
    link.resize(kMusicLinkHeadBytes - 1);
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(music.streamset, nullptr);
}

TEST_F(BgmPlayerTest, RequestsAboveTheLastTrackPlayARandomOneAndTooHighASectionPlaysOne) {
    ASSERT_EQ(Init(), 1);
    for (const bool viaPlay : {true, false}) {
        // Taken anew in each round, since the first request has moved the generator on.
        const std::uint32_t before = RandomState;
        if (viaPlay) {
            music.Play(200, 0);
        } else {
            // 80 is the first number past the last track, 79, and so the smallest request that
            // leads to a draw.
            music.PlayImmediate(80, 0);
        }
        EXPECT_EQ(music.requestedTrack, NextDraw(before, 80)) << viaPlay;
        EXPECT_NE(RandomState, before);
    }
    struct SCase {
        std::int32_t track;
        std::int32_t section;
        std::int32_t played;
    };
    // A section that is too high becomes 1, neither 0 nor the highest one. On the graph track 2 is
    // kept and 3 turns into 1; on the one-section track both 1 and 7 end at 1.
    const SCase cases[] = {{kPlainTrack, 0, 0},
                           {kPlainTrack, 1, 1},
                           {kPlainTrack, 7, 1},
                           {content::kSampleGraphTrack, 2, 2},
                           {content::kSampleGraphTrack, 3, 1}};
    for (const SCase& c : cases) {
        music.PlayImmediate(c.track, c.section);
        EXPECT_EQ(music.requestedTrack, c.track);
        EXPECT_EQ(music.requestedSection, c.played) << c.track << " at " << c.section;
    }
}

TEST_F(BgmPlayerTest, ACategoryOfOneTrackTakesItWithoutADrawAndNoneReplaysTheCurrentTrack) {
    ASSERT_EQ(Init(), 1);
    const std::uint32_t before = RandomState;
    music.PlayRandomInCategory(content::kSampleSingleCategory);
    EXPECT_EQ(music.requestedTrack, 5);
    EXPECT_EQ(RandomState, before) << "no draw for a single candidate";

    // Setting the field is enough here, as the choice leaves out the current track whether or not
    // it sounds. That empties the candidate list, and the current track itself is requested.
    music.currentTrack = 5;
    music.PlayRandomInCategory(content::kSampleSingleCategory);
    EXPECT_EQ(music.requestedTrack, 5) << "only the current track has the category";
    EXPECT_EQ(RandomState, before);

    music.currentTrack = 2;
    // The shared category's tracks without the current one, 2. The draw is an index into this
    // shortened list, so a draw of 2 means track 3. `before` still predicts it because the two
    // calls above drew nothing.
    const std::int32_t others[] = {0, 1, 3, 4};
    music.PlayRandomInCategory(content::kSampleSharedCategory);
    EXPECT_EQ(music.requestedTrack, others[NextDraw(before, 4)]);

    // With track 9 left out, the numbers below it keep their places, so the drawn index is itself
    // the expected track and no list is needed.
    music.currentTrack = 9;
    const std::uint32_t poolBefore = RandomState;
    music.PlayRandomFromPool();
    EXPECT_EQ(music.requestedTrack, NextDraw(poolBefore, content::kSamplePoolTracks - 1));
}

TEST_F(BgmPlayerTest, ANewTrackStartsInTheFirstUpdateAfterTheOldOneIsNeitherActiveNorBusy) {
    ASSERT_EQ(Init(), 1);
    StartPlaying(kPlainTrack);
    // Kept as a reference now, because Sounding() looks at the status again on each call and would
    // answer the other player once this one is quiet.
    music_test::CScriptedPlayer& old = Sounding();

    music.PlayImmediate(kWavTrack, 0);
    // The request does not replace the sounding track at once. It sets the old one stopping and
    // leaves the new one pending, which is why both flags stand together.
    EXPECT_EQ(music.flags, CBgmPlayer::kFlagStopped | CBgmPlayer::kFlagStartPending);
    // The scripted player keeps its status during a fade until the test clears it, so these frames
    // can't start the new track however many run.
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_FALSE(old.stops.empty());
    EXPECT_EQ(old.stops[0], CBgmPlayer::kChangeFadeMs);
    EXPECT_EQ(music.currentTrack, kPlainTrack) << "the old track is still fading";

    old.status = 0;  // the fade has ended
    // A frame taken apart, to look between its steps: the pass alone does not renew the status
    // record that Update waits on.
    music.streamPlayer->RunPass();
    music.Update(1.0f);
    EXPECT_EQ(music.currentTrack, kPlainTrack) << "the status record still shows the old stream";
    music.RefreshStatus();
    music.Update(1.0f);
    EXPECT_EQ(music.currentTrack, kWavTrack);
    EXPECT_EQ(music.flags, 0u);
    EXPECT_EQ(music.lastStartedTrack, kWavTrack);
}

TEST_F(BgmPlayerTest, LoudIntroTracksStartLouderAndFallToTheBaseLevelAfterTenSeconds) {
    ASSERT_EQ(Init(), 1);
    // The loud track comes last so that it is still playing when the checks after the loop follow
    // its level down.
    for (const std::int32_t track : {kWavTrack, kLoudTrack}) {
        // Quiets the previous round's player by hand; otherwise StartPlaying would take it for the
        // new track.
        for (music_test::CScriptedPlayer& player : scripted) player.status = 0;
        music.ForceStop();
        for (int i = 0; i < 3; ++i) Frame();
        StartPlaying(track);
        const bool loud = track == kLoudTrack;
        // The loud track starts at 0.447 times 1.34985881, about 0.603, and the other at the plain
        // 0.447.
        EXPECT_FLOAT_EQ(Sounding().lastPlay.volume, loud ? 0.447f * 1.34985881f : 0.447f) << track;
        EXPECT_EQ(music.loudIntro, loud ? 1 : 0);
    }
    music_test::CScriptedPlayer& player = Sounding();
    // 570 steps are 9.5 seconds. The few single-step frames in StartPlaying add less than a tenth
    // of a second, so the total is still under ten. The next 60 steps carry it over.
    Frame(60.0f * 9.5f);
    EXPECT_EQ(music.loudIntro, 1) << "9.5 s";
    Frame(60.0f);
    EXPECT_EQ(music.loudIntro, 0) << "10.5 s";
    music.streamPlayer->RunPass();  // the ramp's clock starts
    // The fall takes 3000 ms in a straight line: after 1500 ms the level is (0.603 + 0.447) / 2,
    // about 0.525, and after another 1500 ms it rests at 0.447.
    win32::AdvanceFakeClock(std::int64_t{1500} * 10000);
    music.streamPlayer->RunPass();
    EXPECT_FLOAT_EQ(player.volume, (0.447f * 1.34985881f + 0.447f) / 2) << "half way down";
    win32::AdvanceFakeClock(std::int64_t{1500} * 10000);
    music.streamPlayer->RunPass();
    EXPECT_FLOAT_EQ(player.volume, 0.447f);
}

TEST_F(BgmPlayerTest, ATrackThatEndsByItselfRestartsExceptInStateThirty) {
    ASSERT_EQ(Init(), 1);
    StartPlaying(kPlainTrack);
    // Set before the player goes quiet, so that no frame sees the ended track in a state that
    // restarts it.
    GetSceneStateManager().currentId = CBgmPlayer::kNoRestartSceneState;
    Sounding().status = 0;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(music.streamPlayer->GetStatus() & 0x3, 0u);
    // The ended track is still remembered, which lets it be requested again as soon as the state
    // changes.
    EXPECT_EQ(music.lastStartedTrack, kPlainTrack);

    GetSceneStateManager().currentId = CBgmPlayer::kBattleSceneState;
    // A single Update makes the request, and GetStatus shows it at once, without a pass or a
    // renewed status record.
    music.Update(1.0f);
    EXPECT_EQ(music.streamPlayer->GetStatus() & 0x3, 0x3u) << "requested again";
    EXPECT_EQ(music.currentTrack, kPlainTrack);
    EXPECT_EQ(music.lastStartedTrack, kPlainTrack);
    EXPECT_EQ(music.sectionWatch, 1);

    // Unlike an ending by itself, a stop forgets the last started track, and the frames below find
    // nothing to restart even in the battle state.
    music.Stop(500);
    music.RefreshStatus();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(music.lastStartedTrack, CBgmPlayer::kNoTrack) << "a stopped track stays stopped";
    EXPECT_EQ(music.streamPlayer->GetStatus() & 0x3, 0u);
}

TEST_F(BgmPlayerTest, BattleSecondsCountOnlyWhileMusicSoundsInTheBattleStateUpToSixMinutes) {
    ASSERT_EQ(Init(), 1);
    struct SCase {
        std::int32_t state;
        std::uint32_t status;
        std::int32_t frameRate;
        float before;
        float after;
    };
    // A step of 60 is one second in the 60 mode and two in the 30 mode, hence 10 to 11 and 10 to
    // 12. 359.5 plus 1 is held at 360. Another state leaves the count as it is, while silence in
    // the battle state sets it back to 0.
    const SCase cases[] = {
        {CBgmPlayer::kBattleSceneState, 0x1, CApplication::kFrameRate60, 10.0f, 11.0f},
        {CBgmPlayer::kBattleSceneState, 0x2, CApplication::kFrameRate30, 10.0f, 12.0f},
        {CBgmPlayer::kBattleSceneState, 0x1, CApplication::kFrameRate60, 359.5f, 360.0f},
        {12, 0x1, CApplication::kFrameRate60, 10.0f, 10.0f},
        {CBgmPlayer::kBattleSceneState, 0x0, CApplication::kFrameRate60, 10.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        GetSceneStateManager().currentId = c.state;
        GetApplication().frameRateMode = c.frameRate;
        // Written straight into the record; with no RefreshStatus in this loop, Update sees
        // exactly this value.
        music.status.status.state = c.status;
        music.battleSeconds = c.before;
        music.Update(60.0f);
        EXPECT_FLOAT_EQ(music.battleSeconds, c.after) << c.state << " " << c.status;
    }
    GetApplication().frameRateMode = CApplication::kFrameRate60;
    music.battleSeconds = 30.0f;
    // The count goes to zero with the request itself, before an Update has started the track.
    music.Play(kPlainTrack, 0);
    EXPECT_EQ(music.battleSeconds, 0.0f);
}

TEST_F(BgmPlayerTest, AStartedTrackIsMarkedHeardAndReevaluatesTheUnlocksWithIt) {
    auto& row = database->unlockRows[kUnlockRow];
    row.fill(0xFF);
    for (int i = 0; i < 4; ++i) row[i] = 0;
    row[4] = 1;
    row[15] = 0;
    row[19] = 0;
    row[21] = static_cast<std::uint8_t>(kWavTrack);  // wants the collection key of this track
    ASSERT_EQ(Init(), 1);
    // Cleared first, so that the bit found below can only come from this start.
    record->contentFlags.table80[kWavTrack] = 0;
    EXPECT_EQ(record->contentFlags.unlockRows[kUnlockRow], 0);

    music.PlayImmediate(kWavTrack, 0);
    // Nothing was playing, so one Update starts the track. The heard bit and the unlock that
    // depends on it are both there afterwards, without a pass of the stream player.
    music.Update(1.0f);
    EXPECT_EQ(record->contentFlags.table80[kWavTrack] & 0x20, 0x20);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.unlockRows[kUnlockRow]));
    EXPECT_EQ(record->contentFlags.table80[kPlainTrack] & 0x20, 0);
}

TEST_F(BgmPlayerTest, AWatchedTrackStepsToItsThirdSectionOneSectionChangeAtATime) {
    ASSERT_EQ(Init(), 1);
    music.Play(content::kSampleGraphTrack, 0);
    EXPECT_EQ(music.sectionWatch, 1);
    EXPECT_EQ(music.sectionBound, 5);
    // Starts the requested track, as nothing sounds before it.
    music.Update(1.0f);
    ASSERT_EQ(music.currentTrack, static_cast<std::int32_t>(content::kSampleGraphTrack));
    // No passes run in this test, so the sounding state is entered by hand.
    music.status.status.state = 0x1;

    // The stream player's section callback sets the ready word; until then the next section waits.
    music.Update(1.0f);
    EXPECT_EQ(music.currentSection, 0);
    EXPECT_EQ(music.pendingFlag, 1);
    EXPECT_EQ(music.pendingSection, 1);
    // Stands in for the section callback. The next Update takes the pending section over as the
    // current one and sets the word back to 0, so one signal moves the track by one section.
    music.sectionReady = 1;
    music.Update(1.0f);
    EXPECT_EQ(music.currentSection, 1);
    EXPECT_EQ(music.sectionReady, 0);
    music.Update(1.0f);
    EXPECT_EQ(music.pendingSection, 2);
    EXPECT_EQ(music.sectionWatch, 0) << "the watch ends on the way to the third section";
    // The same two steps that moved the track to section 1 have no effect now: with the watch
    // ended, Update leaves the ready word and the current section alone.
    music.sectionReady = 1;
    music.Update(1.0f);
    EXPECT_EQ(music.currentSection, 1) << "only the section callback hands the pending section over";
}

// The current track is the player's own; only while it is none and no stop is under way does the requested
// one count.
TEST(BgmPlayerTrackTest, TheCurrentTrackFallsBackToTheRequestedOneOnlyWhileNoneIsCurrentAndNothingStops) {
    struct SCase {
        std::int32_t current;
        std::uint32_t flags;
        std::int32_t requested;
        std::int32_t expected;
    };
    // 5 and 78 differ so that the answer shows which field it came from. With no current track, a
    // pending start still lets the requested one count, but the stopped flag does not.
    const SCase cases[] = {
        {5, 0, 78, 5},
        {5, CBgmPlayer::kFlagStopped, 78, 5},
        {CBgmPlayer::kNoTrack, 0, 78, 78},
        {CBgmPlayer::kNoTrack, CBgmPlayer::kFlagStartPending, 78, 78},
        {CBgmPlayer::kNoTrack, CBgmPlayer::kFlagStopped, 78, CBgmPlayer::kNoTrack},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " flags " << c.flags);
        // GetCurrentTrack is asked on a player without Init; the three fields set here decide the
        // answer.
        CBgmPlayer player;
        player.currentTrack = c.current;
        player.flags = c.flags;
        player.requestedTrack = c.requested;
        EXPECT_EQ(player.GetCurrentTrack(), c.expected);
    }
}

}  // namespace
