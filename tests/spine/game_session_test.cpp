#include "spine/game_session.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/application_channel.h"
#include "app/back_read_mgr.h"
#include "app/content_package.h"
#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/gi_table_format.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/resource_pools.h"
#include "flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "game/render/model_display_scene.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/render/model_draw_manager.h"
#include "game/roster/battle_roster.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_sub_object.h"
#include "tests/spine/game_system_fixture.h"
#include "tools/content/gi_table_writer.h"
#include "online/online_session.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/stage_layout_writer.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_message_data.h"
#include "game/unit/unit_manager.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "ui/menu/menu_hud_state.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"

namespace {

using Strings = std::vector<std::string>;

TEST(GameSessionParamTest, HostRecordIsTakenOnlyWithWordsTheLocalBuilderProduces) {
    CGameSessionParam good;
    good.Reset();
    good.words[CGameSessionParam::kScenario] = 63;
    good.words[CGameSessionParam::kMap] = 498;
    good.words[CGameSessionParam::kViewLayout] = 3;
    good.words[CGameSessionParam::kFirstCharacter] = 205;
    good.words[CGameSessionParam::kFirstCharacter + 1] = 999;
    EXPECT_TRUE(IsHostSessionParamInRange(good.words));
    const struct {
        int word;
        std::uint32_t value;
    } bad[] = {{CGameSessionParam::kScenario, 64},        {CGameSessionParam::kMap, 499},
               {CGameSessionParam::kStageFile, 33},       {CGameSessionParam::kViewLayout, 4},
               {CGameSessionParam::kFirstCharacter, 206}, {CGameSessionParam::kSeed - 1, 0xFFFFFFFF}};
    for (const auto& b : bad) {
        CGameSessionParam param = good;
        param.words[b.word] = b.value;
        EXPECT_FALSE(IsHostSessionParamInRange(param.words)) << b.word << " = " << b.value;
    }
}

// The manager with the game started, and the parameter database and progress record of the sample tree.
class GameSessionTest : public CGameSystemFixture {
protected:
    void SetUp() override {
        CGameSystemFixture::SetUp();
        if (HasFatalFailure()) return;
        files[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
        // The battle set-up builder needs the stage's GI tables: stages 0 to 9 force their own number as the
        // field, stage 321 field 5, stage 44 none.
        for (std::uint16_t stage = 0; stage < 10; ++stage)
            files[kGiArchiveBase + stage] = {content::WriteGiTableFile({ForcedField(stage)})};
        files[kGiArchiveBase + 321] = {content::WriteGiTableFile({ForcedField(5)})};
        files[kGiArchiveBase + 44] = {content::WriteGiTableFile({})};
        Open();
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(manager->Initialize(0), 1);
        record = GetProgressRecord();
        TakeSeamCalls();
    }
    void TearDown() override {
        DestroyHelpBar();
        SetOnlineSession(nullptr);
        ReleaseGameSystemManager();
        if (CProgressRecord* progress = GetProgressRecord()) progress->Destroy();
        ReleaseParamDatabase();
        CGameSystemFixture::TearDown();
    }

    static content::SGiTable ForcedField(std::uint16_t field) {
        content::SGiTable table;
        table.sections[3] = {content::GiRecord(kGiForcedField, {field})};
        return table;
    }

    // Scenario s names map m in the parameter database.
    static void SetScenarioMap(std::uint32_t scenario, std::uint8_t map) {
        GetParamDatabase()->file12861Table1[scenario][0] = map;
    }

    // A 16- or 32-bit value at its offset in the battle section.
    void PutBattle16(std::uint32_t at, std::uint16_t value) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record->battle) + at, &value, sizeof(value));
    }
    void PutBattle32(std::uint32_t at, std::uint32_t value) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record->battle) + at, &value, sizeof(value));
    }
    std::uint32_t BattleWord(std::uint32_t at) const {
        std::uint32_t value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record->battle) + at, sizeof(value));
        return value;
    }

    std::uint32_t RunWord(std::uint32_t at) const {
        std::uint32_t value;
        std::memcpy(&value, record->perRunState + at, sizeof(value));
        return value;
    }

    CProgressRecord* record = nullptr;
};

// Where the battle section keeps the seed of a fresh battle.
constexpr std::uint32_t kSavedSeedAt = 7136;

TEST_F(GameSessionTest, BeginSessionTakesTheParametersAndClearsTheFrameBlock) {
    for (const std::uint32_t twoPlayer : {0u, 1u}) {
        CGameSessionParam param;
        param.Reset();
        for (int i = 0; i < CGameSessionParam::kWordCount; ++i) param.words[i] = 100 + i;
        param.words[CGameSessionParam::kTwoPlayer] = twoPlayer;
        std::memset(&manager->sessionFrame, 0xEE, sizeof(manager->sessionFrame));
        manager->BeginSession(param);
        for (int i = 0; i < CGameSystemManager::kSessionWords; ++i) {
            EXPECT_EQ(manager->sessionParams[i], static_cast<std::int32_t>(param.words[i]));
        }
        EXPECT_EQ(manager->sessionFlags, 108u);
        EXPECT_EQ(manager->sessionActive, 1);
        EXPECT_EQ(manager->sessionFrame.head.flags, twoPlayer);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&manager->sessionFrame);
        EXPECT_TRUE(std::all_of(bytes + sizeof(std::uint32_t) * 6, bytes + sizeof(manager->sessionFrame),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// Stands in for a pool's loader: records the unload of its slot under its pool's name.
class CRecordingLoader final : public CResourceLoader {
public:
    explicit CRecordingLoader(const char* poolName) : name(poolName) {}
    void Unload(std::int32_t /*slot*/, void* /*record*/) override { RecordSeamCall(name); }

    const char* name;
};

// A background job left queued: it runs only once the release drains the background reads.
std::int32_t RecordBackReadJob(S_BACK_READ_ARGS* /*arguments*/) {
    RecordSeamCall("background job");
    return 1;
}

std::atomic<int> g_channelCalls{0};

void CountChannelCall(void* /*buffer*/, std::uintptr_t /*word*/, void* /*arguments*/) {
    ++g_channelCalls;
}

// Every object of a session present, and the release's nineteen steps in the game's order.
TEST_F(GameSessionTest, ReleaseSessionRunsItsStepsInOrder) {
    const std::int32_t pool8Bytes = GetPool(8)->BytesInUse();
    const std::int32_t pool5Bytes = GetPool(5)->BytesInUse();
    BattleCreateParams battle;
    battle.allocator = GetPool(8);
    ASSERT_NE(CreateBattleManager(GetPool(8), battle), nullptr);
    CBattleRoster::Create(GetPool(8));
    ASSERT_NE(GetBattleRoster(), nullptr);
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] = 0;
    ASSERT_NE(CreateBattleSetupBuilder(param), nullptr);
    SelectStageSetupSlot(0);
    const std::vector<std::uint8_t> missionData = content::WriteMissionFile({});
    ASSERT_NE(LoadStageSetup(missionData.data(), kStageLayoutResourceBase, 0,
                             static_cast<std::uint32_t>(missionData.size())),
              nullptr);
    ASSERT_NE(CreateStageEnvironment(GetPool(8), GetPool(8), 1, 0), nullptr);
    ASSERT_EQ(CreateStageSubObject(0), 1);
    ASSERT_EQ(CreateModelDisplayScene(GetPool(8)), 1);
    ASSERT_EQ(CreateMenuHudState(), 1);
    CHelpBar* helpBar = CreateHelpBar();
    ASSERT_NE(helpBar, nullptr);
    helpBar->ForceOpen();
    LoadPortrait();
    manager->stageTable =
        static_cast<std::uint8_t*>(LoadFileById(14543, GetPool(1), &manager->stageTableSize));
    manager->stageCameraTable =
        static_cast<std::uint8_t*>(LoadFileById(14590, GetPool(1), &manager->stageCameraTableSize));
    for (CPlayerViewController& view : manager->playerViews) {
        ASSERT_EQ(view.Setup(0), 1);
        view.presetTable = manager->stageTable;
    }
    GetProgressRecord()->battle.progressFlags |= 1u << 19;
    GetLoadProgress().SetFlags(CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone);
    manager->BeginSession(param);
    // Work still under way in the channels and the background reads, a content reader, and one loaded
    // slot in each resource pool.
    g_channelCalls = 0;
    manager->channels.GetChannel(0)->AddCall(&CountChannelCall, 0, nullptr);
    manager->channels.FlipChannels();
    ASSERT_NE(GetBackReadMgr(), nullptr);
    ASSERT_EQ(GetBackReadMgr()->AddJobSimple(&RecordBackReadJob, 5, CBackReadJob::kDefaultPriority), 1);
    ASSERT_EQ(CreateContentReader(GetPool(1)), 1);
    CRecordingLoader pairs("pair slot unloaded");
    CRecordingLoader textures("texture slot unloaded");
    CRecordingLoader models("model slot unloaded");
    CRecordingLoader motions("motion slot unloaded");
    CRecordingLoader characters("character slot unloaded");
    SModelPair pairList[1] = {};
    zuno::CDX9TexContext* textureList[1] = {};
    zuno::CModelData* modelList[1] = {};
    SMotionEntry motionList[1] = {};
    manager->modelPairPool->GetSlotForLoad(1)->pairs = pairList;
    manager->modelPairPool->SetSlotLoader(1, &pairs);
    manager->texturePool->GetSlotForLoad(2)->textures = textureList;
    manager->texturePool->SetSlotLoader(2, &textures);
    manager->modelPool->GetSlotForLoad(3)->models = modelList;
    manager->modelPool->SetSlotLoader(3, &models);
    manager->motionPool->GetSlotForLoad(4)->entries = motionList;
    manager->motionPool->SetSlotLoader(4, &motions);
    manager->characterPool->GetSlotForLoad(5)->self = manager;
    manager->characterPool->SetSlotLoader(5, &characters);
    // Ranges the battle's last frame left in a view pass and an overlay pass.
    CModelDrawManager* drawManager = GetModelDrawManager();
    ASSERT_NE(drawManager, nullptr);
    drawManager->mainPasses[1].firstTotal = 5;
    drawManager->overlayTranslucentPasses[0].secondTotal = 3;
    TakeSeamCalls();

    GetSeManager().stageBankIndex = 3;
    const float away[3] = {4.0f, 0.0f, 0.0f};
    CSoundSystem::SetListener(away, kSoundSystemResetListener.front, kSoundSystemResetListener.up);
    // A standing HUD: its message flag and its unit labels.
    GetBattleHud().messageFlag = 1;
    SetHudUnitIconWidget(NewUiObject<CHudUnitIconWidget>());
    manager->ReleaseSession();
    EXPECT_EQ(GetBattleHud().messageFlag, 0);
    EXPECT_EQ(GetHudUnitIconWidget(), nullptr);
    // The passes are reset: closed and empty.
    EXPECT_FALSE(drawManager->mainPasses[1].IsOpen());
    EXPECT_EQ(drawManager->mainPasses[1].firstTotal, 0u);
    EXPECT_EQ(drawManager->overlayTranslucentPasses[0].secondTotal, 0u);
    EXPECT_EQ(g_channelCalls.load(), 1);
    for (int channel = 0; channel < CWorkerChannels::kChannelCount; ++channel) {
        EXPECT_EQ(manager->channels.GetChannel(channel)->busy.load(), 0) << channel;
    }
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_FALSE(GetBackReadMgr()->HasJobs());
    Strings expected = {"background job",
                        "ReleaseBattlePicture",
                        "FreeStageSubObject"};
    EXPECT_EQ(IsBattleMessageDataLoaded(), 0);
    expected.insert(
        expected.end(),
        {"ReleaseMenuHudState", "FreeUiTwoViewRecord", "CSessionCameraSet::Reset",
         "CSessionCameraSet::Reset",
         // The battle effects' release resets the clusters.
         "CEffectClusterSet::Init", "CEffectClusterSet::Init", "CEffectClusterSet::Init",
         "CSessionCameraSet::Detach", "CSessionCameraSet::Detach",
         "pair slot unloaded", "texture slot unloaded", "model slot unloaded", "motion slot unloaded",
         "character slot unloaded"});
    EXPECT_EQ(TakeNames(), expected);
    EXPECT_EQ(GetStageEnvironment(), nullptr);
    EXPECT_FALSE(HasModelDisplayScene());
    // The load progress's reset closed the help bar; the loading picture went.
    EXPECT_EQ(GetPlatePortrait(), nullptr);
    EXPECT_EQ(helpBar->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagClosing),
              CMenuWindow::kFlagClosing);
    EXPECT_EQ(manager->sessionActive, 0);
    EXPECT_EQ(manager->sessionFlags, 0u);
    EXPECT_EQ(GetBattleManager(), nullptr);
    for (int slot : {kModelSlotPoolSlot, kStageQuadtreeSlot, kAttackInstancePoolSlot, kHitRecordListsSlot,
                     kCameraDirectorSlot, kUnitManagerSlot, kPropPoolSlot})
        EXPECT_EQ(BattleManagerTable[slot], nullptr) << slot;
    EXPECT_EQ(TrailNodePool, nullptr);
    EXPECT_EQ(GetPool(8)->BytesInUse(), pool8Bytes);
    EXPECT_EQ(GetPool(5)->BytesInUse(), pool5Bytes) << "the mission gives back its groups and copies";
    EXPECT_EQ(GetBattleSetupBuilder(), nullptr);
    EXPECT_EQ(CAiReactionTables::Get(), nullptr);
    EXPECT_EQ(GetBattleMission(), nullptr);
    EXPECT_EQ(GetBattleRoster(), nullptr);
    SelectStageSetupSlot(0);
    EXPECT_EQ(IsStageSetupLoaded(), 0);
    EXPECT_EQ(manager->stageTable, nullptr);
    EXPECT_EQ(manager->stageCameraTable, nullptr);
    // The session's end lets the views' light sets and preset table go.
    for (const CPlayerViewController& view : manager->playerViews) {
        EXPECT_EQ(view.lightSets[0], nullptr);
        EXPECT_EQ(view.presetTable, nullptr);
    }
    EXPECT_EQ(CSoundSystem::GetListener().position.x, 0.0f);
    EXPECT_EQ(GetSeManager().stageBankIndex, CSeManager::kNoStage);
    EXPECT_EQ(GetLoadProgress().flags.load(), 0u);
}

TEST_F(GameSessionTest, ReleaseSessionWithNothingLoadedOnlyClearsTheFlagsAndMayRunTwice) {
    GetSceneStateManager().currentId = 24;
    CHelpBar* helpBar = CreateHelpBar();
    ASSERT_NE(helpBar, nullptr);
    helpBar->ForceOpen();
    CGameSessionParam param;
    param.Reset();
    manager->BeginSession(param);
    const std::int32_t bytes1 = GetPool(1)->BytesInUse();
    for (int run = 0; run < 2; ++run) {
        manager->ReleaseSession();
        EXPECT_EQ(manager->sessionActive, 0);
        EXPECT_EQ(manager->sessionFlags, 0u);
        EXPECT_EQ(GetPool(1)->BytesInUse(), bytes1);
        const Strings names = TakeNames();
        // State 24 keeps the help bar open; nothing of a session was there to release.
        EXPECT_EQ(helpBar->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagClosing),
                  CMenuWindow::kFlagEnabled);
        for (const char* absent : {"FreeStageSubObject",
                                   "CSessionCameraSet::Detach", "ReleaseBattlePicture"}) {
            EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
        }
    }
    GetSceneStateManager().currentId = kSceneStateNone;
}

TEST_F(GameSessionTest, ASessionsEndEmptiesTheEffectPoolsAndGivesTheLoadedEffectsBack) {
    CEffectManager* effects = GetEffectManager();
    ASSERT_NE(effects, nullptr);
    ASSERT_TRUE(effects->IsStarted());
    // The start-up's shared slot, which the battle effects take their textures from.
    ASSERT_EQ(effects->sharedLoader.Load(0), 1);
    CGameSessionParam param;
    param.Reset();
    manager->BeginSession(param);
    const std::int32_t bytes1 = GetPool(1)->BytesInUse();
    // The load-everything option: every battle effect, from pool 1.
    manager->sessionFlags |= 0x200;
    effects->LoadRequestedEffects();
    ASSERT_TRUE(effects->battleLoader.IsLoaded());
    ASSERT_GT(GetPool(1)->BytesInUse(), bytes1);
    CEffectInstancePool* pools = effects->GetPools();
    ASSERT_NE(pools, nullptr);
    for (const std::uint32_t pool : {0u, 3u, 6u}) {
        CEffectInstance* instance = pools->Spawn(0, 1, pool);
        ASSERT_NE(instance, nullptr) << pool;
        instance->flags |= CEffectInstance::kFlagKeep;
    }

    manager->ReleaseSession();
    for (std::uint32_t pool = 0; pool < CEffectInstancePool::kPoolCount; ++pool)
        EXPECT_EQ(pools->CountLive(pool), 0u) << pool;
    EXPECT_FALSE(effects->battleLoader.IsLoaded());
    EXPECT_EQ(GetPool(1)->BytesInUse(), bytes1);
    EXPECT_GT(effects->slots[1].effectCount, 0u) << "the battle list stays open for the next battle";
}

// ---- battle start -----------------------------------------------------------------------------------------

TEST_F(GameSessionTest, StartBuildsTheBattleFromTheRecordAndBeginsTheSession) {
    SetScenarioMap(5, 17);
    record->setup.byte37 = 5;
    record->setup.stageEntry = 321;
    record->setup.byte38 = 1;
    record->battle.clock = 77;
    RandomState = 4242;

    EXPECT_EQ(StartGameSession(), 1);
    const CBattleSetupBuilder* builder = GetBattleSetupBuilder();
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->request.words[CGameSessionParam::kScenario], 5u);
    EXPECT_EQ(builder->request.words[CGameSessionParam::kMap], 321u);
    EXPECT_EQ(builder->request.words[CGameSessionParam::kStageFile], 32u);
    // A fresh start takes the generator's state and saves it in the battle section.
    EXPECT_EQ(builder->request.words[CGameSessionParam::kSeed], 4242u);
    EXPECT_EQ(BattleWord(kSavedSeedAt), 4242u);
    // The battle section is ready for the new battle: per-battle values cleared, the set-up taken, two local
    // players on two views, not resumed.
    const CBattleProgress& battle = record->battle;
    EXPECT_EQ(battle.clock, 0u);
    EXPECT_EQ(battle.setup.stageEntry, 321u);
    EXPECT_EQ(battle.progressFlags, kProgressFlagSecondPlayer | kProgressFlagTwoViews);

    const std::int32_t expected[10] = {5, 17, 17, 0, 2, 1, 0, 0, 0x7DFF, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), manager->sessionParams));
    EXPECT_EQ(manager->sessionFlags, 0x7DFFu);
    EXPECT_EQ(manager->sessionActive, 1);
    // The loading screens follow the new session from step 0, in a shown loading window.
    EXPECT_TRUE(GetLoadProgress().IsActive());
    EXPECT_EQ(GetLoadProgress().step.load(), 0);
    EXPECT_EQ(GetLoadProgress().screen.active, 1);
    EXPECT_EQ(manager->sessionFrame.head.flags, SSessionFrameBlock::kFlagTwoPlayers);
}

// The steps that reach other subsystems run in the game's order.
TEST_F(GameSessionTest, StartReleasesThePreviousSessionBeforeShowingTheLoadingWindow) {
    const struct {
        std::uint32_t progressFlags;
        std::int32_t withCharacter;
    } cases[] = {{0, 1}, {1u << 19, 0}};
    for (const auto& c : cases) {
        record->battle.progressFlags = c.progressFlags;
        // The previous session's loading is still marked active: only its release lets the window show.
        GetLoadProgress().SetFlags(CLoadProgress::kFlagActive);
        GetLoadProgress().screen.countdown = 9;
        GetLoadProgress().screen.active = 1;
        manager->sessionActive = 0;
        LoadPortrait();
        ASSERT_EQ(LoadUiResourceSet(1), 1);
        GetMenuBackground().SetMode(1);
        TakeSeamCalls();
        StartGameSession();
        EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0) << "the menu group sets are released";
        // The release (its resource sets and its loading picture) comes before the loading screen; the builder,
        // and then the new session, after.
        EXPECT_NE(GetBattleSetupBuilder(), nullptr);
        EXPECT_EQ(GetMenuBackground().image, nullptr);
        EXPECT_EQ(GetMenuBackground().mode, 0) << "the background's mode is reset with its release";
        // The new loading screen: begun afresh, with a character unless the battle shows its picture.
        const CLoadingScreen& screen = GetLoadProgress().screen;
        EXPECT_EQ(screen.active, 1);
        EXPECT_EQ(screen.withCharacter, c.withCharacter);
        EXPECT_EQ(screen.countdown, 0);
        EXPECT_EQ(screen.plate.created, 1);
        EXPECT_EQ(screen.plate.state, CPortraitPlate::kStateOpening);
        EXPECT_EQ(manager->sessionActive, 1);
        EXPECT_EQ(manager->sessionFlags, CGameSessionParam::kBattleLoadSteps);
    }
}

// The player modes come from the set-up's two-player and online bytes; online values A and B need the online
// byte and messaging on, and B the online flag with which the guest builds its own parameters.
TEST_F(GameSessionTest, PlayerModesAndOnlineValuesFollowTheSetUpAndTheOnlineFlags) {
    const struct {
        std::uint8_t twoPlayers;
        std::uint8_t onlineByte;
        std::uint32_t onlineFlags;
        std::int32_t viewLayout, twoPlayer, valueA, valueB;
    } cases[] = {
        {1, 0, 0, 2, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0},     {1, 1, 0x100, 0, 1, 1, 1},
        {0, 1, 0, 0, 0, 1, 0}, {1, 1, 0x102, 0, 1, 0, 0}, {0, 0, 0x100, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        record->setup.byte38 = c.twoPlayers;
        record->setup.bonusSwitch = c.onlineByte;
        std::memcpy(record->perRunState + kRunOnlineFlags, &c.onlineFlags, sizeof(c.onlineFlags));
        StartGameSession();
        SCOPED_TRACE(::testing::Message()
                     << int{c.twoPlayers} << " " << int{c.onlineByte} << " " << c.onlineFlags);
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kViewLayout], c.viewLayout);
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kTwoPlayer], c.twoPlayer);
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kOnlineValueA], c.valueA);
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kOnlineValueB], c.valueB);
    }
}

TEST_F(GameSessionTest, MapByteOf32OrMoreGivesStageFileZero) {
    const struct {
        std::uint8_t map;
        std::int32_t stageFile;
    } cases[] = {{0, 0}, {31, 31}, {32, 0}, {200, 0}};
    for (const auto& c : cases) {
        SetScenarioMap(9, c.map);
        record->setup.byte37 = 9;
        record->setup.stageEntry = 9;
        StartGameSession();
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kMap], c.map);
        EXPECT_EQ(manager->sessionParams[CGameSessionParam::kStageFile], c.stageFile) << int{c.map};
    }
}

// A held suspended battle resumes only when asked, once: its restored battle section stays as it is, with
// its seed and scenario. The snapshot itself stays held.
TEST_F(GameSessionTest, AHeldBattleResumesOnceWhenAsked) {
    SetScenarioMap(6, 12);
    record->snapshot.holdsSnapshot = 1;
    RandomState = 5;
    StartGameSession();
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 0) << "no request: a fresh battle";
    EXPECT_EQ(record->battle.progressFlags & kProgressFlagResumed, 0u);
    EXPECT_EQ(BattleWord(kSavedSeedAt), 5u);

    record->RequestResume();
    record->battle.restoredFromSnapshot = 1;
    record->battle.clock = 500;
    record->battle.setup.byte37 = 6;
    record->setup.byte37 = 2;
    PutBattle32(kSavedSeedAt, 99);
    StartGameSession();
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kSeed], 99u);
    EXPECT_EQ(BattleWord(kSavedSeedAt), 99u);
    EXPECT_EQ(record->battle.clock, 500u);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagResumed, 0u);
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kScenario], 6);
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kMap], 12);
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 1);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 1u);

    // The request is spent: the next start is fresh and clears the resumed bit.
    record->battle.restoredFromSnapshot = 0;
    RandomState = 7;
    StartGameSession();
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 0);
    EXPECT_EQ(record->battle.progressFlags & kProgressFlagResumed, 0u);
    EXPECT_EQ(BattleWord(kSavedSeedAt), 7u);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 1u);

    // A request with nothing held starts fresh and is spent all the same.
    record->snapshot.holdsSnapshot = 0;
    record->RequestResume();
    StartGameSession();
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 0);
    record->snapshot.holdsSnapshot = 1;
    StartGameSession();
    EXPECT_EQ(manager->sessionParams[CGameSessionParam::kResume], 0);
}

// A resumed battle reads its section back from the snapshot's battle part, with its saved seed, and the
// new battle's reset leaves it.
TEST_F(GameSessionTest, AResumedBattleRestoresItsSectionFromTheSnapshot) {
    SetScenarioMap(6, 12);
    ASSERT_NE(record->snapshotBuffer, nullptr);
    record->battle.clock = 700;
    PutBattle32(kSavedSeedAt, 31);
    const std::uint32_t head[4] = {0, 0, kBattleSavedBytes, 0};
    std::memcpy(record->snapshotBuffer + 16, head, sizeof(head));
    std::memcpy(record->snapshotBuffer + 32, &record->battle, kBattleSavedBytes);
    SSnapshotHead& snapshot = record->snapshot.head;
    snapshot = {};
    for (std::uint32_t part = 0; part < kSnapshotPartCount; ++part) snapshot.partOffsets[part] = 16 + 8192 * part;
    snapshot.length = 16 + 8192 * kSnapshotPartCount;
    record->snapshot.holdsSnapshot = 1;
    record->battle.clock = 0;
    PutBattle32(kSavedSeedAt, 5);

    record->RequestResume();
    StartGameSession();
    EXPECT_EQ(record->battle.restoredFromSnapshot, 1u);
    EXPECT_EQ(record->battle.clock, 700u);
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kRequestSeed], 31u);
    record->battle.restoredFromSnapshot = 0;
}

// The arena's rules, members and values lie where the profile's battle set-up writes them.
TEST_F(GameSessionTest, ArenaTakesItsRulesAndMembersAndSkipsMembersOf999) {
    record->setup.gameMode = 2;
    record->battle.arenaVariant = 3;
    PutBattle32(7104, 4);
    PutBattle32(7108, 1);
    PutBattle32(7112, 1);
    PutBattle16(7118, 6);
    PutBattle16(7120, 7);
    PutBattle16(7122, 8);
    PutBattle16(6832, 12);
    PutBattle16(6832 + 32, 999);
    PutBattle16(6832 + 64, 40);
    // A count past the eight character words reads only eight.
    reinterpret_cast<std::uint8_t*>(&record->battle)[7130] = 200;
    reinterpret_cast<std::uint8_t*>(&record->battle)[7124] = 1;
    PutBattle16(7116, 321);
    StartGameSession();
    const std::uint32_t* params = GetBattleSetupBuilder()->request.words;
    const std::uint32_t expected[] = {3, 4, 1, 1, 6, 7, 8, 1, 321, 12, 255, 40, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), params + CGameSessionParam::kStageFile));
}

// Online: the shared seed seeds the generator and the battle; the host's record is taken when every word is
// in range, with its three values; otherwise the guest builds its own and keeps none of them.
TEST_F(GameSessionTest, OnlineStartTakesTheHostsParametersOnlyWhenInRange) {
    COnlineSession online;
    online.sharedSeed = 0xC0FFEE;
    online.hostValues[0] = 11;
    online.hostValues[1] = 12;
    online.hostValues[2] = 5;
    CGameSessionParam host;
    host.Reset();
    host.words[CGameSessionParam::kScenario] = 7;
    host.words[CGameSessionParam::kMap] = 44;
    host.words[CGameSessionParam::kViewLayout] = 1;
    std::copy(std::begin(host.words), std::end(host.words), online.hostParams);
    SetOnlineSession(&online);
    // The online flags word of the per-run state (166,212): playing online.
    record->perRunState[166212 - 166176] = 0x10;
    record->setup.gameMode = 2;
    record->setup.byte37 = 1;

    StartGameSession();
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kScenario], 7u);
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kMap], 44u);
    // The builder seeds the generator with it before its draws.
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kSeed], 0xC0FFEEu);
    EXPECT_EQ(RunWord(kRunHostWords), 11u);
    EXPECT_EQ(RunWord(kRunHostWords + 4), 12u);
    EXPECT_EQ(record->perRunState[kRunHostThirdSet], 1);

    record->SetHostValues(0, 0, false);
    online.hostParams[CGameSessionParam::kMap] = 5000;
    // The host's battle left its field in the set-up byte.
    record->setup.byte37 = 1;
    StartGameSession();
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kScenario], 1u);
    EXPECT_EQ(GetBattleSetupBuilder()->request.words[CGameSessionParam::kSeed], 0xC0FFEEu);
    EXPECT_EQ(RunWord(kRunHostWords), 0u);
    EXPECT_EQ(record->perRunState[kRunHostThirdSet], 0);
}

// Without a progress record only the previous session is released.
TEST_F(GameSessionTest, StartWithoutARecordOnlyReleasesThePreviousSession) {
    CGameSessionParam param;
    param.Reset();
    manager->BeginSession(param);
    record->Destroy();
    record = nullptr;
    EXPECT_EQ(StartGameSession(), 1);
    EXPECT_EQ(manager->sessionActive, 0);
    EXPECT_EQ(GetBattleSetupBuilder(), nullptr);
}

// ---- session frame block ----------------------------------------------------------------------------------

TEST_F(GameSessionTest, PrepareResourceTablesFillsTheFrameBlockFromThePoolsAndTheDatabase) {
    SMotionEntry motions[3] = {};
    SMotionSlot* slot87 = manager->motionPool->GetSlotForLoad(87);
    slot87->entries = motions;
    slot87->motionCount = 3;
    std::uint8_t actions[32] = {};
    actions[0] = 0x34;
    actions[1] = 0x12;
    SCharacterSlot* shared = manager->characterPool->GetSlotForLoad(116);
    shared->actionTable = actions;
    shared->self = shared;
    std::memset(&manager->sessionFrame.head.cleared, 0xFF, sizeof(manager->sessionFrame.head.cleared));

    manager->PrepareResourceTables();
    const SSessionFrameBlock::SHead& head = manager->sessionFrame.head;
    EXPECT_EQ(head.unitRecordSize, 15360);
    EXPECT_EQ(head.unitValue, 3688);
    EXPECT_EQ(head.cleared[0], 0);
    EXPECT_EQ(head.cleared[2], 0);
    EXPECT_EQ(head.motion87, motions);
    EXPECT_EQ(head.motion87Count, 3);
    EXPECT_EQ(head.motion86, nullptr);
    EXPECT_EQ(head.motion86Count, 0);
    EXPECT_EQ(head.sharedActions, actions + 16);
    EXPECT_EQ(head.sharedActionsFirst, 0x1234);
    // The sample's table 32 holds one 16-byte record: row 0 takes what its block holds, row 1 stays zero.
    EXPECT_EQ(head.tableRows[1][0], 0u);

    *slot87 = {};
    *shared = {};
}

TEST_F(GameSessionTest, LevelParamsFollowTheDifficultyAndTheBattleLevelRow) {
    CParamDatabase* parameters = GetParamDatabase();
    CBattleProgress& battle = GetProgressRecord()->battle;
    battle.setup.gameMode = 0;
    battle.setup.stageEntry = 3;
    parameters->battleRows[3].bytes88[6] = 5;  // recommended level 5: level row 4
    BattleLevelRow& row = parameters->battleLevelRows[4];
    for (int d = 0; d < 4; ++d) {
        row.a[d] = static_cast<std::uint16_t>(10 + d);
        row.f[d] = static_cast<std::uint16_t>(20 + d);
        for (int k = 0; k < 6; ++k) {
            row.bcde[d][k] = static_cast<std::uint16_t>(100 * d + k);
            row.ghik[d][k] = static_cast<std::uint16_t>(1000 * d + k);
        }
    }
    const struct {
        std::uint8_t difficulty;
        std::uint16_t base;
        std::uint16_t stored;
    } cases[] = {{0, 800, 800}, {3, 800, 1000}, {3, 1200, 1200}, {2, 10, 10}};
    for (const auto& c : cases) {
        battle.difficulty = c.difficulty;
        row.baseValue = c.base;
        manager->LoadLevelParams();
        const SSessionLevelParams& level = manager->sessionFrame.head.level;
        EXPECT_EQ(level.difficulty, c.difficulty);
        EXPECT_EQ(level.baseValue, c.stored) << int{c.difficulty} << " " << c.base;
        EXPECT_EQ(level.valueA, 10 + c.difficulty);
        EXPECT_EQ(level.valueF, 20 + c.difficulty);
        EXPECT_EQ(level.groupB[5], 100 * c.difficulty + 5);
        EXPECT_EQ(level.groupG[0], 1000 * c.difficulty);
    }
    // The arena takes its own level byte; other modes row 0; a difficulty past 3 reads as 3.
    battle.setup.gameMode = 2;
    reinterpret_cast<std::uint8_t*>(&battle)[7131] = 5;
    battle.difficulty = 9;
    manager->LoadLevelParams();
    EXPECT_EQ(manager->sessionFrame.head.level.valueA, 13);
    battle.setup.gameMode = 7;
    parameters->battleLevelRows[0].a[3] = 77;
    manager->LoadLevelParams();
    EXPECT_EQ(manager->sessionFrame.head.level.valueA, 77);
}

}  // namespace
