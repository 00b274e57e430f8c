#include "game/scene/event_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_job_service.h"
#include "app/background_jobs.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "draw2d/command_buffer_2d.h"
#include "engine/core/memory_allocator.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "game/scene/caption_banner_service.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/stage/stage_manager.h"
#include "game/sound/voice_stream_player.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/event_scene_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

using content::AtTimeRecord;
using content::EndSceneRecord;
using content::IntOperand;
using content::SEventRecordSpec;

constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint16_t kPlaySound = 200;

// Scenes: 0 plain at (1000, 0, 2000) facing 90 degrees, with two streams, captions and a first motion
// segment; 1 a closing scene with the same files; 2 a kind-1 scene of three variants; 3 one variant; 4 a
// plain scene without a scene file; 5 a plain scene with characters 3, 7 (costume 2 by the row's override) and
// 0 (costume 4 by the row's own) in slots 0, 2 and 3.
enum : std::int32_t { kPlain, kClosing, kThreeVariants, kOneVariant, kWithoutFile, kWithCharacters };
constexpr std::uint16_t kEmpty = SEventSceneRowLayout::kNoEntry;
constexpr std::uint16_t kTiming = 3;
constexpr std::uint16_t kMotion = 5;
const content::SEventSceneFileRow kRows[] = {
    {0, 1, 0, 80, 0, {1000, 0, 2000}, 90, 0, 0, kTiming, kMotion},
    {SEventSceneRowLayout::kKindClosing, 1, 0, 80, 0, {0, 0, 0}, 0, 0, 0, kTiming, kMotion},
    {SEventSceneRowLayout::kKindVictory, 1, 0, 80, 0, {0, 0, 0}, 0, 3, 0},
    {SEventSceneRowLayout::kKindVictory, 1, 0, 80, 0, {0, 0, 0}, 0, 1, 0},
    {0, 1, 0, 80, 0, {0, 0, 0}, 0, 0, 0, 999, kMotion},
    {0, 1, 0, 80, 0, {0, 0, 0}, 0, 0, 0, 999, kMotion, {3, kEmpty, 7, 0}, {{7, 2}, {kEmpty, 0}}, 4, -1},
};

std::vector<std::uint8_t> SceneFile() {
    const SEventRecordSpec first[] = {AtTimeRecord(0), AtTimeRecord(30), {kPlaySound, {IntOperand(0), IntOperand(1)}},
                                      AtTimeRecord(240), EndSceneRecord()};
    const SEventRecordSpec second[] = {AtTimeRecord(0), {50, {IntOperand(0), IntOperand(0), IntOperand(0)}},
                                       AtTimeRecord(240), EndSceneRecord()};
    const std::vector<std::vector<std::uint8_t>> streams{content::WriteEventStream(first),
                                                         content::WriteEventStream(second)};
    return content::WriteEventSceneFile(streams);
}

std::int32_t CountCalls(const std::vector<SSeamCall>& calls, const std::string& name) {
    std::int32_t n = 0;
    for (const SSeamCall& call : calls) n += name == call.name ? 1 : 0;
    return n;
}

class EventSceneTest : public CArchiveFixture {
protected:
    EventSceneTest() : CArchiveFixture("event_scene_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        files[SGameDatabaseFiles::kEventSceneTable] = {
            content::WriteEventSceneTable(kRows, static_cast<std::uint32_t>(std::size(kRows))), false};
        for (const std::int32_t scene : {kPlain, kClosing, kThreeVariants, kOneVariant})
            files[SEventSceneFileLayout::kFileBase + scene] = {SceneFile(), false};
        const std::string texts[] = {"", "The gate holds."};
        files[SCaptionTextLayout::kFiles[0]] = {content::WriteCaptionTexts(texts), false};
        const content::SCaptionEntrySpec entries[] = {{10, 120, 1, 1, 30}, {200, 30, 7, 0, 0}};
        files[SCaptionTimingLayout::kFileBase + kTiming] = {content::WriteCaptionTiming(entries), false};
        files[SEventSceneFiles::kMotionFileBase + kMotion] = {std::vector<std::uint8_t>(8, 0), false};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        ASSERT_EQ(LoadScenePlacementMarkers(), 1);
        EventSceneRequest = SEventSceneRequest{};
        StartSeamLog();
        TakeSeamCalls();
    }

    void TearDown() override {
        StopSeamLog();
        // A scene left playing leaves its banner behind; the pool it lies in goes with the fixture.
        if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->DestroyBanner();
        scene.Unload(0);
        // The voice player is the process's: it lets go of the caption voices before their pool goes.
        CSoundSystem::GetVoiceStreamPlayer().StopAll();
        ReleaseVoicePreload();
        GetVoicePreload();
        EventSceneRequest = SEventSceneRequest{};
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    void LoadAndStart(std::int32_t id) {
        RequestEventScene(id, 0);
        ASSERT_EQ(scene.BeginLoad(id), 1);
        ASSERT_EQ(scene.PollLoad(), 1);
        ASSERT_EQ(scene.Start(nullptr), 1);
    }

    // One frame as the event scene state runs it; the Advance result.
    int Frame() {
        scene.Update(kStep);
        return scene.Advance(kStep);
    }

    CEventScene scene;
};

TEST_F(EventSceneTest, RowQueriesAnswerZeroWithoutARequestOrRow) {
    for (const std::int32_t id : {999, 190, 5000, -1}) {
        EventSceneRequest.sceneId = id;
        EXPECT_EQ(IsPlayerAnchoredScene(), 0) << id;
        EXPECT_EQ(IsClosingScene(), 0) << id;
        EXPECT_EQ(IsEventSceneEnabled(), 0) << id;
    }
    EventSceneRequest.sceneId = kThreeVariants;
    EXPECT_EQ(IsPlayerAnchoredScene(), 1);
    EventSceneRequest.sceneId = kClosing;
    EXPECT_EQ(IsClosingScene(), 1);
    EXPECT_EQ(IsEventSceneEnabled(), 1);
}

TEST_F(EventSceneTest, RandomRequestTakesTheSecondOnBitOneUnlessItIs255) {
    std::vector<std::uint8_t> table(16 + 4, 0);
    table[16] = 7;
    table[17] = 9;
    table[18] = 11;
    table[19] = 255;
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
        RandomState = seed;
        const std::uint32_t next = seed * 1103515245u + 12345u;
        EXPECT_EQ(RequestRandomEventScene(table.data(), 20, 0), ((next >> 16) & 1u) != 0 ? 9 : 7) << seed;
        EXPECT_EQ(RequestRandomEventScene(table.data(), 20, 1), 11) << seed;
        EXPECT_EQ(EventSceneRequest.sceneId, 11);
    }
    EXPECT_EQ(RequestRandomEventScene(table.data(), 20, 2), SEventSceneRequest::kNoScene);
}

TEST_F(EventSceneTest, BeginLoadRefusesUnlessUnloadedAndChoosesTheVariant) {
    struct SCase {
        std::int32_t id;
        std::int32_t requested;
        std::vector<std::int32_t> allowed;
    };
    const SCase cases[] = {{kOneVariant, 0, {0}}, {kThreeVariants, 0, {0, 1}}, {kThreeVariants, 3, {2}}};
    for (const SCase& c : cases) {
        for (std::uint32_t seed = 0; seed < 6; ++seed) {
            RandomState = seed;
            RequestEventScene(c.id, 0);
            EventSceneRequest.variant = c.requested;
            ASSERT_EQ(scene.BeginLoad(c.id), 1);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), EventSceneRequest.variant), c.allowed.end())
                << c.id << " " << EventSceneRequest.variant;
            EXPECT_EQ(scene.BeginLoad(c.id), 0) << "loading";
            scene.Unload(1);
        }
    }
    EXPECT_EQ(scene.BeginLoad(190), 0) << "no row";
}

// Records the kind and first argument of every job the background worker runs.
class CRecordingJobs final : public IBackgroundJobService {
public:
    BackReadWork GetRoutine(std::uint32_t /*kind*/) override { return &Record; }
    void NoteCharacterRequest(const CBackgroundJobRequest& /*request*/) override {}

    static std::int32_t Record(S_BACK_READ_ARGS* arguments) {
        const std::lock_guard<std::mutex> held(lock);
        const auto kind = static_cast<std::int32_t>(arguments->words[CBackgroundJobRequest::kKindWord]);
        ran.push_back({kind, static_cast<std::int32_t>(arguments->words[CBackgroundJobRequest::kKindWord + 1])});
        // A character's costume is its texture variant, the fourth argument.
        if (kind == 9) costumes.push_back(static_cast<std::int32_t>(arguments->words[CBackgroundJobRequest::kKindWord + 4]));
        return 1;
    }
    static inline std::mutex lock;
    static inline std::vector<std::pair<std::int32_t, std::int32_t>> ran;
    static inline std::vector<std::int32_t> costumes;
};

TEST_F(EventSceneTest, WithAJobManagerTheLoadQueuesItsJobsInOrderAndPollsUntilTheyRan) {
    CRecordingJobs jobs;
    IBackgroundJobService* registered = GetBackgroundJobService();
    SetBackgroundJobService(&jobs);
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    CRecordingJobs::ran.clear();
    RequestEventScene(kPlain, 0);
    ASSERT_EQ(scene.BeginLoad(kPlain), 1);
    GetBackReadMgr()->Kick();
    GetBackReadMgr()->WaitIdle(true);
    std::int32_t answer = 0;
    for (int n = 0; n < 100 && answer == 0 && scene.loadState == CEventScene::kStateLoading; ++n)
        answer = scene.PollLoad();
    EXPECT_EQ(scene.loadState, CEventScene::kStateLoaded);
    {
        const std::lock_guard<std::mutex> held(CRecordingJobs::lock);
        // Effects and voices, no scene texture in the row, then the first motion segment and the bank.
        const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
            {13, kPlain}, {12, 0}, {16, 0}, {14, kPlain}};
        EXPECT_EQ(CRecordingJobs::ran, expected);
    }
    EXPECT_EQ(answer, 0) << "the recording jobs read no first motion segment";
    EXPECT_EQ(scene.PollLoad(), 1);
    ReleaseBackReadMgr();
    SetBackgroundJobService(registered);
}

TEST_F(EventSceneTest, TheRowsCharactersAreRequestedInSlotOrderWithTheirCostumesAndMarked) {
    CRecordingJobs jobs;
    IBackgroundJobService* registered = GetBackgroundJobService();
    SetBackgroundJobService(&jobs);
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    {
        const std::lock_guard<std::mutex> held(CRecordingJobs::lock);
        CRecordingJobs::ran.clear();
        CRecordingJobs::costumes.clear();
    }
    RequestEventScene(kWithCharacters, 0);
    ASSERT_EQ(scene.BeginLoad(kWithCharacters), 1);
    GetBackReadMgr()->Kick();
    GetBackReadMgr()->WaitIdle(true);
    {
        const std::lock_guard<std::mutex> held(CRecordingJobs::lock);
        // No model is resident: each character's resources come between the voices and the first segment.
        const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
            {13, kWithCharacters}, {12, 0}, {9, 3}, {9, 7}, {9, 0}, {16, 0}, {14, kWithCharacters}};
        EXPECT_EQ(CRecordingJobs::ran, expected);
        EXPECT_EQ(CRecordingJobs::costumes, (std::vector<std::int32_t>{0, 2, 4}));
    }
    EXPECT_EQ(scene.pendingCharacterMask, 0b1101u);
    scene.Unload(1);
    EXPECT_EQ(scene.pendingCharacterMask, 0u);
    ReleaseBackReadMgr();
    SetBackgroundJobService(registered);
}

TEST_F(EventSceneTest, AnEntryCountsAsPlayedByItsReachedBitUnlessLockedOrTheOnlineRuleDecides) {
    EXPECT_EQ(IsProgressEntryEnabled(5), 0) << "no progress record";
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord* record = GetProgressRecord();
    ProgressEntryFlag(5) |= 0x20;
    ProgressEntryFlag(6) |= 0x01;
    ProgressEntryFlag(300) |= 0x20;
    EXPECT_EQ(record->storyEntryFlags[5], 0x20);
    EXPECT_EQ(IsProgressEntryEnabled(5), 1);
    EXPECT_EQ(IsProgressEntryEnabled(6), 0);
    EXPECT_EQ(IsProgressEntryEnabled(300), 0);
    EXPECT_EQ(ProgressEntryFlag(300), 0) << "outside the entries a spare byte stands in";
    record->entryLock = 1;
    EXPECT_EQ(IsProgressEntryEnabled(5), 0) << "the lock leaves no entry played";
    record->entryLock = 0;

    // Online: the online entry list decides, unless the flags keep the local rule or the second word is set.
    COnlineSession session;
    SetOnlineSession(&session);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    record->onlineEntryList[6] = 1;
    EXPECT_EQ(IsProgressEntryEnabled(5), 0);
    EXPECT_EQ(IsProgressEntryEnabled(6), 1);
    record->SetRunWord(kRunOnlineSecondWord, 1);
    EXPECT_EQ(IsProgressEntryEnabled(6), 0);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted);
    EXPECT_EQ(IsProgressEntryEnabled(5), 1);
    EXPECT_EQ(IsProgressEntryEnabled(6), 0);
    SetOnlineSession(nullptr);
    record->Destroy();
}

TEST_F(EventSceneTest, AMissingSceneFileCompletesWithZeroThenOneAndCannotStart) {
    RequestEventScene(kWithoutFile, 0);
    ASSERT_EQ(scene.BeginLoad(kWithoutFile), 1);
    EXPECT_EQ(scene.PollLoad(), 0);
    EXPECT_EQ(scene.loadState, CEventScene::kStateLoaded);
    EXPECT_EQ(scene.PollLoad(), 1);
    EXPECT_EQ(scene.Start(nullptr), 0);
}

TEST_F(EventSceneTest, UnloadAfterAHalfFinishedLoadGivesEverythingBack) {
    zuno::IMemoryAllocator* files = GetPool(11);
    zuno::IMemoryAllocator* captions = GetPool(1);
    const std::int32_t filesBefore = files->BytesInUse();
    const std::int32_t captionsBefore = captions->BytesInUse();
    RequestEventScene(kPlain, 0);
    ASSERT_EQ(scene.BeginLoad(kPlain), 1);
    EXPECT_NE(scene.sceneFile, nullptr);
    EXPECT_EQ(scene.captionEntryCount, 2);
    scene.Unload(1);
    EXPECT_EQ(scene.loadState, CEventScene::kStateUnloaded);
    EXPECT_EQ(files->BytesInUse(), filesBefore);
    EXPECT_EQ(captions->BytesInUse(), captionsBefore);
    EXPECT_EQ(EventSceneRequest.sceneId, kPlain) << "the loaded id stays in the request";
}

TEST_F(EventSceneTest, APlainScenePlaysItsStreamsFadesAndEnds) {
    LoadAndStart(kPlain);
    EXPECT_FLOAT_EQ(scene.origin[0], 1000.0f);
    EXPECT_FLOAT_EQ(scene.origin[2], 2000.0f);
    EXPECT_NEAR(scene.rotation[1], 3.14159265f / 2.0f, 1e-5f);
    EXPECT_EQ(scene.endFrame, 240) << "the setup pass reached EndScene";
    TakeSeamCalls();
    std::int32_t soundFrame = -1;
    std::int32_t darkFrom = -1;
    std::int32_t blackAt = -1;
    std::int32_t last = 0;
    for (int n = 0; n < 400; ++n) {
        const std::int32_t frame = scene.frame;
        const int going = Frame();
        if (soundFrame < 0 && CountCalls(TakeSeamCalls(), "PlaySound") == 1) soundFrame = frame;
        if (darkFrom < 0 && scene.fadeQuad.alpha > 0) darkFrom = frame;
        if (blackAt < 0 && scene.fadeQuad.alpha == 255) blackAt = frame;
        last = frame;
        if (going == 0) break;
    }
    EXPECT_EQ(soundFrame, 30);
    EXPECT_EQ(darkFrom, 121) << "the end fade starts at frame 120 and darkens from the next step";
    EXPECT_EQ(blackAt, 240);
    EXPECT_EQ(last, 241) << "ends once the clock passes the end frame";
    scene.End();
    EXPECT_EQ(scene.loadState, CEventScene::kStateEnded);
    EXPECT_EQ(scene.activeStreams[0], nullptr);
}

TEST_F(EventSceneTest, AHeldCaptionAppearsAfterItsDelay) {
    LoadAndStart(kPlain);
    std::int32_t startedAt = -1;
    std::int32_t shownAt = -1;
    for (int n = 0; n < 100 && shownAt < 0; ++n) {
        Frame();
        if (startedAt < 0 && scene.captionIndex == 1) {
            startedAt = scene.frame;
            EXPECT_STREQ(scene.captionText, "The gate holds.");
            EXPECT_EQ(scene.captionVisible, 0);
        }
        if (startedAt >= 0 && scene.captionVisible == 1) shownAt = scene.frame;
    }
    ASSERT_GE(startedAt, 0);
    EXPECT_NEAR(shownAt - startedAt, 30, 1) << "half a second";
}

TEST_F(EventSceneTest, AClosingScenesSkipArmsTwoFramesAheadThenEnds) {
    LoadAndStart(kClosing);
    Frame();
    scene.RequestSkip();
    EXPECT_EQ(scene.phase, CEventScene::kPhaseArm);
    EXPECT_EQ(scene.kind2SkipArmed, 1);
    Frame();
    EXPECT_EQ(scene.phase, CEventScene::kPhaseArmed);
    Frame();
    EXPECT_EQ(scene.phase, CEventScene::kPhaseFadeOut) << "the transition starts two frames after the request";
    // With no screen layer the transition is over at once: the skip and post-skip passes run.
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(scene.phase, CEventScene::kPhaseSkipped);
    EXPECT_EQ(Frame(), 0);
}

TEST_F(EventSceneTest, PlacementNearAPositionTakesTheNearestMarker) {
    struct SCase {
        float x, y, z;
        float originX;
    } const cases[] = {{900, 0, 1900, 1000}, {-900, 0, 400, -1000}, {0, 0, 1250, 1000}};
    for (const SCase& c : cases) {
        scene.PlaceSceneNearPosition(c.x, c.y, c.z);
        EXPECT_FLOAT_EQ(scene.origin[0], c.originX) << c.x;
    }
    scene.PlaceSceneNearPosition(-900, 0, 400);
    EXPECT_NEAR(scene.rotation[1], 3.14159265f, 1e-5f);
}

TEST_F(EventSceneTest, ARewindStopsAtTheCurrentSegmentsCut) {
    LoadAndStart(kPlain);
    for (int n = 0; n < 60; ++n) Frame();
    scene.segmentIndex = 1;
    scene.cutFrames[1] = 50;
    scene.speed = -1.0f;
    for (int n = 0; n < 20; ++n) Frame();
    EXPECT_EQ(scene.frame, 50);
}

TEST_F(EventSceneTest, APlayingSceneHoldsTheStageAndTheSoundFilterAndGivesThemBack) {
    CStageManager stage;
    stage.viewMode = 7;
    SetStageManager(&stage);
    CSeManager& sounds = GetSeManager();
    sounds.filterOff = 0;
    sounds.bank7Kind = 42;
    LoadAndStart(kPlain);
    EXPECT_EQ(stage.viewMode, 2);
    EXPECT_EQ(sounds.filterOff & 1, 1) << "scene sounds may repeat within a frame";
    while (Frame() != 0) {
    }
    scene.End();
    EXPECT_EQ(stage.viewMode, 7);
    scene.Unload(1);
    EXPECT_EQ(sounds.filterOff & 1, 0);
    EXPECT_EQ(sounds.bank7Kind, CSeManager::kNoBank7Kind) << "no event bank once the scene is gone";
    SetStageManager(nullptr);
}

TEST_F(EventSceneTest, ATimedLightValueFallsBackOnceItsFramePasses) {
    LoadAndStart(kPlain);
    // A light command changed target 2 (offset 28) until frame 5; the slot holds the value from the start.
    std::uint8_t* target = scene.lightBlock[0] + 28;
    ASSERT_EQ(scene.lightTargets[2], target);
    const std::vector<std::uint8_t> start(target, target + 12);
    std::memset(target, 0x7f, 12);
    scene.timedLights[2].frame = 5;
    std::int32_t restoredAt = -1;
    for (int n = 0; n < 10 && restoredAt < 0; ++n) {
        const std::int32_t frame = scene.frame;
        Frame();
        if (std::equal(start.begin(), start.end(), target)) restoredAt = frame;
    }
    EXPECT_EQ(restoredAt, 6) << "the first frame past 5";
    EXPECT_EQ(scene.timedLights[2].frame, 0);
}

// Counts what a scene asks of the caption banner.
class CCountingBanner final : public ICaptionBannerService {
public:
    int CreateBanner() override { return ++created; }
    void UpdateBanner(float /*step*/) override { ++updated; }
    void DrawBanner() override { ++drawn; }
    void ShowBanner(std::uint32_t /*text*/, std::int32_t /*kind*/) override {}
    void DestroyBanner() override { ++destroyed; }
    int created = 0;
    int updated = 0;
    int drawn = 0;
    int destroyed = 0;
};

TEST_F(EventSceneTest, TheCaptionBannerIsMadeAtTheStartRunsWithTheSceneAndGoesAtTheEnd) {
    CCountingBanner banner;
    ICaptionBannerService* registered = GetCaptionBannerService();
    SetCaptionBannerService(&banner);
    LoadAndStart(kPlain);
    EXPECT_EQ(banner.created, 1);
    Frame();
    Frame();
    EXPECT_EQ(banner.updated, 2);
    Init2DRenderer();
    scene.DrawCaption();
    Reset2DCommandBuffer();
    EXPECT_EQ(banner.drawn, 1);
    EXPECT_EQ(banner.destroyed, 0);
    scene.End();
    EXPECT_EQ(banner.destroyed, 1);
    SetCaptionBannerService(registered);
}

TEST_F(EventSceneTest, ScenesOf94To120NeverQueueTheFadeQuad) {
    Init2DRenderer();
    scene.fadeQuad.alpha = 128;
    for (const std::int32_t id : {93, 94, 120, 121}) {
        EventSceneRequest.sceneId = id;
        Reset2DCommandBuffer();
        const std::int32_t before = Get2DFillLevel();
        scene.DrawCaption();
        EXPECT_EQ(Get2DFillLevel() - before, id >= 94 && id <= 120 ? 0 : C2DFillCommand::kArenaBytes) << id;
    }
    scene.fadeQuad.alpha = 0;
    EventSceneRequest.sceneId = 0;
    Reset2DCommandBuffer();
    scene.DrawCaption();
    EXPECT_EQ(Get2DFillLevel(), k2DHeadBytes) << "a clear quad is not queued";
    Reset2DCommandBuffer();
}

TEST_F(EventSceneTest, QuickScenesRunEveryCommandAtOnce) {
    RequestEventScene(kPlain, 0);
    ASSERT_EQ(scene.BeginQuickLoad(kPlain), 1);
    ASSERT_EQ(scene.PollLoad(), 1);
    scene.StartQuick();
    EXPECT_EQ(scene.RunAllCommands(), 0);
    EXPECT_EQ(scene.endFrame, 240);
    scene.EndQuick();
    scene.UnloadQuick(1);
    EXPECT_EQ(scene.loadState, CEventScene::kStateUnloaded);
}

// The sample tree's scene 0, as the sample content tool writes it.
class SampleEventSceneTest : public CArchiveFixture {
protected:
    SampleEventSceneTest() : CArchiveFixture("sample_event_scene_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        EventSceneRequest = SEventSceneRequest{};
        StartSeamLog();
    }

    void TearDown() override {
        StopSeamLog();
        // A scene left playing leaves its banner behind; the pool it lies in goes with the fixture.
        if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->DestroyBanner();
        scene.Unload(0);
        CSoundSystem::GetVoiceStreamPlayer().StopAll();
        ReleaseVoicePreload();
        EventSceneRequest = SEventSceneRequest{};
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    CEventScene scene;
};

TEST_F(SampleEventSceneTest, SceneZeroLoadsWholePlaysItsCueAndItsCaptionsAndEnds) {
    using Scenes = content::SSampleEventScenes;
    RequestEventScene(Scenes::kPlainScene, 0);
    ASSERT_EQ(scene.BeginLoad(Scenes::kPlainScene), 1);
    EXPECT_EQ(scene.PollLoad(), 1) << "the scene file and its first motion segment are there";
    EXPECT_EQ(scene.captionEntryCount, 2);
    ASSERT_EQ(scene.Start(nullptr), 1);
    EXPECT_EQ(scene.endFrame, Scenes::kEndFrame);
    EXPECT_FLOAT_EQ(scene.origin[0], 1000.0f);
    TakeSeamCalls();
    std::int32_t soundFrame = -1;
    std::vector<std::string> captions;
    std::int32_t last = 0;
    for (int n = 0; n < 400; ++n) {
        const std::int32_t frame = scene.frame;
        const std::int32_t index = scene.captionIndex;
        scene.Update(kStep);
        const int going = scene.Advance(kStep);
        if (soundFrame < 0 && CountCalls(TakeSeamCalls(), "PlaySound") == 1) soundFrame = frame;
        if (scene.captionIndex != index) captions.emplace_back(scene.captionText);
        last = frame;
        if (going == 0) break;
    }
    EXPECT_EQ(soundFrame, Scenes::kSoundFrame);
    EXPECT_EQ(captions, (std::vector<std::string>{Scenes::kCaptions[0], Scenes::kCaptions[1]}));
    EXPECT_EQ(last, Scenes::kEndFrame + 1);
    EXPECT_EQ(scene.fadeQuad.alpha, 255) << "black at the end";
    scene.End();
}

}  // namespace
