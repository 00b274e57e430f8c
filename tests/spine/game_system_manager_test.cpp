/*
 * Drives the game system manager over sample content from start to shutdown: it starts, loads its
 * databases, answers queries, swaps stage tables, passes requests to the resource pools and
 * releases what it holds. Most tests change the sample `files` first and then call Open, after
 * which `manager` and the numbered pools are used. Mocked steps leave their names in a shared log,
 * and TakeNames hands these over and empties it, so a check sees only the calls since the last
 * take. The resource request tests stand on another fixture, which loads the databases and makes
 * the five pools by hand instead of running the start.
 */
#include "spine/game_system_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "engine/render/shader.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/model_display_scene.h"
#include "game/render/model_draw_manager.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "draw2d/tagged_pool.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/ui_resource_set.h"
#include "game/roster/battle_roster.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_sub_object.h"
#include "tests/spine/game_system_fixture.h"
#include "online/online_session.h"
#include "sound/core/pavo_device_core.h"
#include "tests/support/content_fixture.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/stage_table_writer.h"
#include "ui/widgets/portrait_plate.h"

namespace {

using Strings = std::vector<std::string>;

// Copies a raw image so that tables are compared by content, not by address, and so that the copy
// outlasts a later swap or free of the source. The caller must know that `size` bytes can be read
// at `image`.
std::vector<std::uint8_t> Bytes(const std::uint8_t* image, std::size_t size) {
    return {image, image + size};
}

// The least forms of the whole Start, every step with the objects and arguments of the game; the real
// systems it makes among them are checked by what exists afterwards.
// The effect manager's start resets its three cluster sets.
const Strings kStartCalls = {
    "CEffectClusterSet::Init", "CEffectClusterSet::Init", "CEffectClusterSet::Init", "CreateStageFrameDriver",
};

using GameSystemManagerTest = CGameSystemFixture;

// Does no reading and only leaves its name in the log, which lets the shutdown test see when the
// queued job ran compared with the release steps.
std::int32_t RecordBackReadJob(S_BACK_READ_ARGS* /*arguments*/) {
    RecordSeamCall("background job");
    return 1;
}

// ---- start-up ---------------------------------------------------------------------------------------------

TEST_F(GameSystemManagerTest, StartMakesTheSingletonsInOrderWithTheGamesSizesAndArguments) {
    Open();
    // The flags are set to 1 beforehand, so the zeros checked further down can only come from
    // Start clearing them, not from the state the manager was made in.
    std::fill(std::begin(manager->achievementFlags), std::end(manager->achievementFlags), std::uint8_t{1});
    ASSERT_EQ(manager->Start(), 1);
    EXPECT_EQ(TakeNames(), kStartCalls);

    zuno::IMemoryAllocator* pool1 = GetPool(1);
    const struct {
        // Each row gives an object, the pool it must lie in and the least size of its block. The
        // battle parameter table is the one entry in pool 5; the others are in pool 1.
        const void* object;
        zuno::IMemoryAllocator* pool;
        std::int32_t bytes;
    } sizes[] = {{TagTargetPool, pool1, 44},
                 {PlainTargetPool, pool1, 44},
                 {GetSceneRenderSettings(), pool1, 908},
                 {GetSceneEnvironmentTable(), pool1, 44},
                 {GetEffectManager(), pool1, 26340},
                 {GetCharacterMaterialSetup(), pool1, 5720},
                 {GetStageFrameDriver(), pool1, 132},
                 {GetBattleParamTable(), GetPool(5), 20},
                 {GetModelDrawManager(), pool1, static_cast<std::int32_t>(sizeof(CModelDrawManager))},
                 {GetCharacterShaderTables(), pool1, 8940}};
    // The sizes are lower bounds, because a pool may hand out a larger block than was asked for.
    for (const auto& size : sizes) {
        ASSERT_NE(size.object, nullptr);
        EXPECT_GE(size.pool->BlockSize(size.object), size.bytes);
    }
    EXPECT_EQ(GetSceneRenderSettings()->capacity, 400);
    EXPECT_EQ(GetSceneRenderSettings()->engineAllocator, system->GetAllocator());
    // The settings were set up over the sample's shadow-map shader.
    EXPECT_NE(GetSceneRenderSettings()->scene, nullptr);
    EXPECT_NE(GetSceneRenderSettings()->shadowShader, nullptr);
    EXPECT_EQ(GetSceneEnvironmentTable()->dataAllocator, GetPool(6));
    EXPECT_EQ(GetSceneEnvironmentTable()->sceneAllocator, GetPool(8));
    // The character materials are set up on the menu scene: the 74 shaders and the 61 technique keys.
    const CCharacterMaterialSetup* materials = GetCharacterMaterialSetup();
    EXPECT_EQ(materials->scene, GetSceneRenderSettings()->scene);
    for (zuno::CShader* shader : materials->shaderSet.shaders) EXPECT_NE(shader, nullptr);
    // The scene keeps two parallel arrays: entry `row` of the keys holds the hash of technique
    // `row`'s name, and the same entry of the slots holds the shader that technique names. A shift
    // in one array alone would pair a key with the wrong shader.
    for (std::int32_t row = 0; row < CCharacterMaterialSetup::kTechniqueCount; ++row) {
        EXPECT_EQ(materials->scene->shaderKeys[row], zuno::HashName(CCharacterMaterialSetup::kTechniques[row].name));
        EXPECT_EQ(materials->scene->shaderSlots[row],
                  materials->shaderSet.GetShader(CCharacterMaterialSetup::kTechniques[row].shader));
    }
    // The draw manager is set up on pool 8 with view 0's passes in the menu's lists, drawn by priority.
    CModelDrawManager* models = GetModelDrawManager();
    EXPECT_EQ(models->allocator, GetPool(8));
    EXPECT_NE(models->modelChannel, nullptr);
    SRenderViewRecord* view0 = GetSceneRenderSettings()->GetViewRecord(0);
    // The linked list is flattened into a vector, so one comparison checks the order of the passes
    // and also that no further pass is listed.
    std::vector<const void*> listed;
    for (const SRenderPassNode* node = view0->scene.head; node != nullptr; node = node->next)
        listed.push_back(node->object);
    EXPECT_EQ(listed, (std::vector<const void*>{&models->mainPasses[0], &models->translucentPasses[0],
                                                &models->twoPassPasses[0], &models->secondaryPasses[0]}));
    ASSERT_NE(view0->shadows.head, nullptr);
    EXPECT_EQ(view0->shadows.head->object, &models->shadowPasses[0]);
    // Only view 0 is filled by the start; view 1's scene list must still be empty.
    EXPECT_EQ(GetSceneRenderSettings()->GetViewRecord(1)->scene.head, nullptr);
    // The character shader tables hold the sample's rows.
    EXPECT_EQ(GetCharacterShaderTables()->loadingAllocator, GetPool(8));
    EXPECT_EQ(GetCharacterShaderTables()->GetParameterRow(1)->z, 0.3f);
    EXPECT_EQ(GetCharacterShaderTables()->GetRimColour(1)->w, 1.0f);
    EXPECT_EQ(manager->stageFrameDriver, GetStageFrameDriver());
    EXPECT_EQ(manager->database, GetGameDatabase());
    // The database is reachable in three ways, through the manager, the getter and its slot in the
    // battle manager table, and they must agree on one object.
    EXPECT_EQ(BattleManagerTable[kGameDatabaseSlot], manager->database);
    EXPECT_EQ(manager->database->tableAllocator, GetPool(8));
    EXPECT_EQ(manager->database->secondAllocator, GetPool(6));
    EXPECT_EQ(manager->battleParamTable->owner, GetPool(5));
    EXPECT_EQ(manager->battleParamTable->dataPool, GetPool(5));
    EXPECT_EQ(manager->channels.GetChannelCount(), 3);
    ASSERT_NE(GetBackReadMgr(), nullptr);
    for (std::uint8_t flag : manager->achievementFlags) EXPECT_EQ(flag, 0);

    // The pools: their default loaders on pool 8 over the manager's context; merging where the game merges.
    EXPECT_EQ(manager->motionPool, CMotionResourcePool::Get());
    EXPECT_EQ(manager->motionPool->GetDefaultLoader().allocator, GetPool(8));
    EXPECT_EQ(manager->motionPool->GetDefaultLoader().context, &manager->loaderContext);
    EXPECT_TRUE(manager->motionPool->IsMerging());
    EXPECT_TRUE(manager->modelPool->IsMerging());
    EXPECT_FALSE(manager->texturePool->IsMerging());
    EXPECT_FALSE(manager->modelPairPool->IsMerging());
    EXPECT_TRUE(manager->characterPool->IsMerging());

    // The first tagged pool exists now: a second start makes nothing.
    const std::int32_t bytes = pool1->BytesInUse();
    // The pool's byte count and the background read manager's address are noted before the second
    // Start. The same values afterwards show that it returned 0 without allocating from pool 1 or
    // replacing the manager.
    const CBackReadMgr* reads = GetBackReadMgr();
    EXPECT_EQ(manager->Start(), 0);
    EXPECT_EQ(TakeNames(), Strings{});
    EXPECT_EQ(pool1->BytesInUse(), bytes);
    EXPECT_EQ(GetBackReadMgr(), reads);
}

// Without one of the character shader tables' files the start fails after the draw manager's set-up, the
// tables naming the file.
TEST_F(GameSystemManagerTest, AMissingCharacterShaderTableFailsTheStart) {
    // The file is taken out before Open, as the other tests do with their changes to the content.
    files.erase(24);
    Open();
    EXPECT_EQ(manager->Start(), 0);
    // What exists shows how far the start got: the draw manager and the tables object are made,
    // while the background read manager, which a full start creates, is not. The tables object
    // stays after the failure, so the file's number can still be read from it.
    EXPECT_NE(GetModelDrawManager(), nullptr);
    ASSERT_NE(GetCharacterShaderTables(), nullptr);
    EXPECT_EQ(GetCharacterShaderTables()->failedFileId, 24u);
    EXPECT_EQ(GetBackReadMgr(), nullptr);
}

// With `quit` set, Initialize must return 0 before its first step. The empty log and the null
// tagged pools show that not even the start of the singleton chain ran.
TEST_F(GameSystemManagerTest, InitializeWhileTheApplicationClosesStartsNothing) {
    Open();
    GetApplication().quit = 1;
    EXPECT_EQ(manager->Initialize(0), 0);
    EXPECT_EQ(TakeNames(), Strings{});
    EXPECT_EQ(TagTargetPool, nullptr);
    EXPECT_EQ(PlainTargetPool, nullptr);
    EXPECT_EQ(GetGameDatabase(), nullptr);
    EXPECT_EQ(GetBackReadMgr(), nullptr);
}

// Initialize covers the same start as the test above, with the same log, and then loads the data.
// The values checked here are those of the sample content, so a change to the sample writers has
// to be matched here.
TEST_F(GameSystemManagerTest, InitializeStartsAndLoadsTheDatabaseAndItsFiles) {
    Open();
    ASSERT_EQ(manager->Initialize(0), 1);
    EXPECT_EQ(TakeNames(), kStartCalls);
    EXPECT_EQ(ScenePlacementMarkers().groupCount, 2u);
    ASSERT_NE(GetBackReadMgr(), nullptr);
    EXPECT_EQ(manager->channels.GetChannelCount(), 3);

    for (int table = 0; table < CGameDatabase::kTableCount; ++table) {
        EXPECT_NE(manager->database->GetTable(static_cast<CGameDatabase::ETable>(table)), nullptr) << table;
    }
    // The sample battle parameters read back as written; past the data there is none.
    const CBattleParamTable* params = manager->battleParamTable;
    EXPECT_EQ(params->loaded, 1);
    for (const auto& [index, value] : {std::pair{12, 100.0f}, std::pair{16, 8.0f}, std::pair{67, 20.0f}}) {
        ASSERT_NE(params->GetFloat(index), nullptr) << index;
        EXPECT_EQ(*params->GetFloat(index), value) << index;
    }
    EXPECT_EQ(*params->GetFloat(3), 2.0f);
    // A stored zero is a valid answer and comes back through a non-null pointer. Null is kept for
    // an index outside the data, as the next two lines check for one too large and one below zero.
    EXPECT_EQ(*params->GetFloat(6), 0.0f);
    EXPECT_EQ(params->GetFloat(99), nullptr);
    EXPECT_EQ(params->GetFloat(-1), nullptr);
    ASSERT_NE(manager->motionMaskTable, nullptr);
    EXPECT_EQ(manager->motionMaskSize, 16u + 176u);
    ASSERT_NE(manager->contentIndexTable, nullptr);
    EXPECT_EQ(manager->contentIndexSize, 16u);
    EXPECT_EQ(GetPool(1)->BlockSize(manager->contentIndexTable) >= 16, true);
}

// A parameter table shorter than its header fails the load as a missing one does.
TEST_F(GameSystemManagerTest, AShortBattleParamTableFailsTheDatabaseLoad) {
    // One byte less than the header is the smallest shortfall, so it tests the exact limit of the
    // size check.
    files[kBattleParamTableFileId] = {std::vector<std::uint8_t>(SBattleParamTableLayout::kHeaderBytes - 1)};
    Open();
    EXPECT_EQ(manager->Initialize(0), 0);
    TakeNames();
    // The table object was made by the start and outlives the failed load, so the queries still
    // have to work on it. They must answer null even for index 0 while `loaded` is 0.
    EXPECT_EQ(manager->battleParamTable->loaded, 0);
    EXPECT_EQ(manager->battleParamTable->GetFloat(0), nullptr);
    // The manager is released here and the pointer cleared with it, so no later teardown can reach
    // the released object.
    ReleaseGameSystemManager();
    manager = nullptr;
}

// Each file of the start-up missing in turn fails it where that file is read: the database's own files
// before the battle parameter table, the parameter table before the placement markers, and the motion mask
// and content index after them.
TEST_F(GameSystemManagerTest, AMissingFileFailsTheDatabaseLoad) {
    // The full content is kept so that each round starts from it and lacks exactly one file;
    // without the copy the gaps would add up from round to round.
    const content::ArchiveContent sample = files;
    // The numbers stand in groups: the first four belong to the database, then come 5858 for the
    // battle parameters and 14595 for the markers, and the last two are read after those.
    for (const std::uint32_t missing : {18u, 30u, 28u, 2309u, 5858u, 14595u, 20u, 3u}) {
        SCOPED_TRACE(missing);
        files = sample;
        files.erase(missing);
        Open();
        EXPECT_EQ(manager->Initialize(0), 0);
        TakeNames();
        // What must already be loaded depends on where the missing file comes in the order.
        // Without 5858 the database tables are present but the battle parameters are not; without
        // 14595 both are present. For the first four numbers nothing is claimed about the tables,
        // since the database may have stopped partway.
        const bool databaseLoaded = missing == 5858 || missing == 14595 || missing == 20 || missing == 3;
        for (int table = 0; table < CGameDatabase::kTableCount && databaseLoaded; ++table) {
            EXPECT_NE(manager->database->GetTable(static_cast<CGameDatabase::ETable>(table)), nullptr)
                << table;
        }
        const bool holderLoaded = missing == 14595 || missing == 20 || missing == 3;
        EXPECT_EQ(manager->battleParamTable->loaded, holderLoaded ? 1 : 0);
        // Each round opens a new manager, so the old one has to be released before the loop goes
        // on.
        ReleaseGameSystemManager();
        manager = nullptr;
    }
    files = sample;
}

// ---- shutdown ---------------------------------------------------------------------------------------------

TEST_F(GameSystemManagerTest, ShutdownReleasesEverythingInTheGamesOrder) {
    Open();
    // The level of pool 8 is taken before Initialize. The comparison after the shutdown therefore
    // covers what the start, the load and the session objects made below took from that pool.
    const std::int32_t pool8AtStart = GetPool(8)->BytesInUse();
    ASSERT_EQ(manager->Initialize(0), 1);
    // What a session leaves: a battle, its roster and mission, the stage's objects and tables.
    ASSERT_NE(CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)}), nullptr);
    CBattleRoster::Create(GetPool(8));
    ASSERT_NE(GetBattleRoster(), nullptr);
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    ASSERT_NE(CreateStageEnvironment(GetPool(8), GetPool(8), 1, 0), nullptr);
    ASSERT_EQ(CreateStageSubObject(0), 1);
    ASSERT_EQ(CreateModelDisplayScene(GetPool(8)), 1);
    manager->stageTable =
        static_cast<std::uint8_t*>(LoadFileById(14543, GetPool(1), &manager->stageTableSize));
    manager->stageCameraTable =
        static_cast<std::uint8_t*>(LoadFileById(14590, GetPool(1), &manager->stageCameraTableSize));
    ASSERT_NE(manager->stageTable, nullptr);
    ASSERT_NE(manager->stageCameraTable, nullptr);
    // The views and cameras only borrow pointers into the two tables loaded above. Once the
    // shutdown lets the tables go, these pointers would dangle, which is why the checks at the end
    // want them null as well.
    for (int player = 0; player < 2; ++player) {
        ASSERT_EQ(manager->playerViews[player].Setup(player), 1);
        manager->playerViews[player].presetTable = manager->stageTable;
        manager->playerCameras[player].BindStageCameraTable(manager->stageCameraTable + 16);
    }
    // No sound device yet: the shutdown resets the game sound system's listener and skips the device's.
    ASSERT_EQ(CSoundSystem::GetDeviceCore(), nullptr);
    // A background job still queued: the session release drains the background reads first.
    ASSERT_EQ(GetBackReadMgr()->AddJobSimple(&RecordBackReadJob, 5, CBackReadJob::kDefaultPriority), 1);
    // The battle's banks are unloaded: the sound-effect manager forgets the stage.
    GetSeManager().stageBankIndex = 3;
    const float away[3] = {4.0f, 0.0f, 0.0f};
    // Only the position is moved, to x = 4, while front and up keep their reset values. The later
    // check on x is thus enough to see the reset.
    CSoundSystem::SetListener(away, kSoundSystemResetListener.front, kSoundSystemResetListener.up);
    LoadPortrait();
    // A menu group set still loaded: the shutdown releases the UI resource groups.
    ASSERT_EQ(LoadUiResourceSet(1), 1);
    // A standing HUD: its message flag and its unit labels.
    GetBattleHud().messageFlag = 1;
    SetHudUnitIconWidget(NewUiObject<CHudUnitIconWidget>());
    // Drops what the set-up itself recorded, so that the first name taken afterwards is the first
    // call of the shutdown.
    TakeSeamCalls();

    manager->Shutdown();
    EXPECT_EQ(GetBattleHud().messageFlag, 0);
    EXPECT_EQ(GetHudUnitIconWidget(), nullptr);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0);
    EXPECT_EQ(GetMenuBackground().image, nullptr);
    EXPECT_EQ(GetSeManager().stageBankIndex, CSeManager::kNoStage);
    // The loading picture is released.
    EXPECT_EQ(GetPlatePortrait(), nullptr);
    // The game sound system's listener is back at the origin.
    EXPECT_EQ(CSoundSystem::GetListener().position.x, 0.0f);
    const Strings names = TakeNames();
    // The session release comes first; from the shutdown's own steps (the stage frame driver's release)
    // on, the order is the game's.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "background job");
    // The search runs from the back and finds the last release of the stage frame driver. The
    // assertion after it must hold before the iterator is used, because without a match there is
    // no element for `base() - 1` to point at.
    const auto released = std::find(names.rbegin(), names.rend(), "ReleaseStageFrameDriver");
    ASSERT_NE(released, names.rend());
    // The base of a reverse iterator points one past the element found, hence the step back by
    // one. With the release at index 2 of four names, base() is at index 3 and `steps` holds
    // indices 2 and 3.
    const Strings steps(released.base() - 1, names.end());
    EXPECT_EQ(steps, (Strings{"ReleaseStageFrameDriver",
                              "CSessionCameraSet::Reset",
                              "CSessionCameraSet::Reset",
                              "ReleaseShared2DBatchSet"}));
    EXPECT_EQ(GetCharacterMaterialSetup(), nullptr);
    EXPECT_EQ(GetCharacterShaderTables(), nullptr);
    EXPECT_EQ(GetSceneRenderSettings(), nullptr);
    EXPECT_EQ(GetSceneEnvironmentTable(), nullptr);
    // Both views let their light sets go.
    for (const CPlayerViewController& view : manager->playerViews) EXPECT_EQ(view.lightSets[0], nullptr);
    EXPECT_EQ(GetBackReadMgr(), nullptr);
    EXPECT_EQ(GetGameDatabase(), nullptr);
    EXPECT_EQ(GetBattleParamTable(), nullptr);
    EXPECT_EQ(manager->channels.GetChannelCount(), 0);
    EXPECT_EQ(TagTargetPool, nullptr);
    EXPECT_EQ(PlainTargetPool, nullptr);
    EXPECT_EQ(GetEffectManager(), nullptr);
    EXPECT_EQ(GetModelDrawManager(), nullptr);
    // Equal byte counts show that pool 8 got back everything taken since the level was noted,
    // including the battle, the roster and the stage objects that the test made itself.
    EXPECT_EQ(GetPool(8)->BytesInUse(), pool8AtStart);
    EXPECT_EQ(CMotionResourcePool::Get(), nullptr);
    EXPECT_EQ(manager->characterPool, nullptr);
    EXPECT_EQ(manager->stageTable, nullptr);
    EXPECT_EQ(manager->playerViews[1].presetTable, nullptr);
    EXPECT_EQ(manager->playerCameras[0].stageCameraTable, nullptr);
    // A second shutdown finds nothing to release.
    manager->Shutdown();
}

// The session release and the shutdown give the sound device back its own default listener, every part
// of it, wherever the game had put it.
struct SListenerResetCase {
    // Becomes the last part of the generated test name, so it has to be unique among the cases and
    // made of letters, digits or underscores.
    const char* name;
    // A plain function pointer is enough because the lambdas in the case list capture nothing. The
    // manager is passed in since it does not exist until the test body has called Open.
    void (*run)(CGameSystemManager* manager);
};

// Joins the game system fixture with a test parameter, so that one body checks both ways of ending
// a session against the same expectation.
class ListenerResetTest : public GameSystemManagerTest,
                          public ::testing::WithParamInterface<SListenerResetCase> {
protected:
    // The sound system is created last, after the manager is up, so it is shut down first. This
    // also runs when an assertion has ended the test body early.
    void TearDown() override {
        CSoundSystem::Shutdown();
        GameSystemManagerTest::TearDown();
    }
};

TEST_P(ListenerResetTest, TheDeviceListenerIsTheDefaultAfterwards) {
    // The sound banks and the music have to be in place before Open, and the sound system is
    // created only after Initialize has succeeded.
    content::AddSampleSoundBanks(files);
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    Open();
    ASSERT_EQ(manager->Initialize(0), 1);
    ASSERT_EQ(CSoundSystem::Create(), 1);
    CPavoDeviceCore* core = CSoundSystem::GetDeviceCore();
    ASSERT_NE(core, nullptr);
    const PavoListener moved = {{5.0f, 2.0f, -3.0f, 0.0f},
                                {1.0f, 0.0f, 0.5f, 0.0f},
                                {1.0f, 0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 1.0f, 0.0f},
                                0.01f,
                                2.0f,
                                3.0f};
    // The mask passes on all parts of the listener, so a reset that restores only the position
    // would be noticed in the comparison below.
    ASSERT_EQ(core->SetListener(&moved, kPavoListenerAll), 0);

    GetParam().run(manager);

    PavoListener listener{};
    ASSERT_EQ(core->GetListener(&listener), 0);
    // Comparing bytes leaves no field out and is stricter than comparing floats: 0.0 and -0.0
    // would count as different.
    EXPECT_EQ(std::memcmp(&listener, &kDefaultPavoListener, sizeof(listener)), 0);
}

// The last argument turns each case's name into the test's suffix, so a failure reads as
// ReleaseSession or Shutdown instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Steps, ListenerResetTest,
    ::testing::Values(SListenerResetCase{"ReleaseSession",
                                         [](CGameSystemManager* m) { m->ReleaseSession(); }},
                      SListenerResetCase{"Shutdown", [](CGameSystemManager* m) { m->Shutdown(); }}),
    [](const ::testing::TestParamInfo<SListenerResetCase>& info) { return std::string(info.param.name); });

// ---- queries ----------------------------------------------------------------------------------------------

class GameSystemQueryTest : public GameSystemManagerTest {
protected:
    // Points the manager at an image owned by the fixture in place of a block from pool 1. Call it
    // after Open, since it writes to the manager. Assigning to the vector may move its storage, so
    // pointer and size are set again on each call.
    void UseContentIndex(const std::vector<std::uint8_t>& image) {
        index = image;
        manager->contentIndexTable = index.data();
        manager->contentIndexSize = static_cast<std::uint32_t>(index.size());
    }
    // The image belongs to the vector, not to a pool, so the pointer is taken away before the base
    // teardown; the manager must not treat it as one of its own blocks.
    void TearDown() override {
        if (manager != nullptr) manager->contentIndexTable = nullptr;
        GameSystemManagerTest::TearDown();
    }
    // Backs the manager's table pointer and has to stay unchanged for as long as the manager
    // points at it.
    std::vector<std::uint8_t> index;
};

TEST_F(GameSystemQueryTest, ContentIndexAnswersByKey) {
    Open();
    // Each triple is key, package and entry. Key 101 has package -1 and so counts as not
    // installed, yet its entry 3 is still found. A key that is not listed, such as 999, gives -1
    // for both.
    UseContentIndex(content::WriteContentIndex({{100, 2, 7}, {101, -1, 3}, {102, 2, 9}, {103, 5, 1}}));
    const struct {
        std::int32_t key;
        int installed;
        std::int32_t package;
        std::int32_t entry;
    } cases[] = {{100, 1, 2, 7}, {101, 0, -1, 3},  {102, 1, 2, 9},
                 {103, 1, 5, 1}, {999, 0, -1, -1}, {-1, 0, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager->IsContentKeyInstalled(c.key), c.installed) << c.key;
        EXPECT_EQ(manager->FindContentPackage(c.key), c.package) << c.key;
        EXPECT_EQ(manager->FindContentEntry(c.key), c.entry) << c.key;
    }
    std::int32_t keys[4] = {};
    EXPECT_EQ(manager->ListContentKeysOfPackage(2, keys, 4), 2);
    EXPECT_EQ(keys[0], 100);
    EXPECT_EQ(keys[1], 102);
    // With room for one key the result is 1, the number written, and not the 2 keys that package 2
    // has.
    EXPECT_EQ(manager->ListContentKeysOfPackage(2, keys, 1), 1);
    // 7 occurs in the index only as the entry number of key 100, so a search through the wrong
    // column would find a match here.
    EXPECT_EQ(manager->ListContentKeysOfPackage(7, keys, 4), 0);
}

TEST_F(GameSystemQueryTest, ContentIndexCountPastItsImageReadsOnlyTheEntriesItHolds) {
    Open();
    std::vector<std::uint8_t> image = content::WriteContentIndex({{100, 2, 7}});
    // The first two bytes belong to the count, which now claims far more entries than the single
    // one present.
    image[0] = 0xFF;
    image[1] = 0xFF;
    UseContentIndex(image);
    EXPECT_EQ(manager->FindContentPackage(100), 2);
    // Key 0 and package 0 are asked for because zeroed memory behind the image would look like
    // such an entry. A reader that followed the count instead of the size could then report a
    // match.
    EXPECT_EQ(manager->FindContentPackage(0), -1);
    std::int32_t keys[4] = {};
    EXPECT_EQ(manager->ListContentKeysOfPackage(0, keys, 4), 0);
    // Three bytes are too few even for the count, so the lookup must give up before it reads any
    // entry.
    UseContentIndex({1, 0, 0});
    EXPECT_EQ(manager->FindContentPackage(0), -1);
}

TEST_F(GameSystemQueryTest, PlayerStateIsViewZeroForBothWhileTheBattleSharesIt) {
    Open();
    COnlineSession online;
    const struct {
        bool battle;
        std::int32_t mode;
        std::uint8_t onlinePlay;
        std::int32_t player;
        int view;
    } cases[] = {{false, 0, 0, 0, 0}, {false, 0, 0, 1, 1}, {false, 2, 1, 1, 1}, {true, 0, 0, 1, 1},
                 {true, 2, 0, 1, 0},  {true, 0, 1, 1, 0},  {true, 0, 1, 0, 0}};
    // Player 1 is given view 0 only when a battle exists and either its mode is 2 or online play
    // is on. With mode 2 and online play but no battle, player 1 still has view 1; player 0 has
    // view 0 in both of its cases.
    for (const auto& c : cases) {
        // Clears the battle of the previous round, so that rounds marked as having no battle
        // really run without one.
        FreeBattleManager();
        if (c.battle) {
            ASSERT_NE(CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)}), nullptr);
            GetBattleManager()->modeWord = c.mode;
        }
        online.onlinePlay = c.onlinePlay;
        SetOnlineSession(&online);
        EXPECT_EQ(manager->GetPlayerState(c.player), &manager->playerViews[c.view])
            << c.battle << " " << c.mode << " " << int{c.onlinePlay} << " " << c.player;
    }
    // The session object is local to this test, so it is taken out of the global before it goes
    // out of scope.
    SetOnlineSession(nullptr);
    FreeBattleManager();
}

TEST_F(GameSystemQueryTest, PreloadBattleVoicesTakesTheSpeakersVoiceIds) {
    Open();
    // Two refusals come first: no battle manager at all, and then a battle manager without a
    // speaker list. Both return 0.
    EXPECT_EQ(manager->PreloadBattleVoices(), 0);
    ASSERT_NE(CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)}), nullptr);
    EXPECT_EQ(manager->PreloadBattleVoices(), 0);

    std::vector<SBattleSpeaker> speakers(200);
    // A voice number is the speaker's word 2 plus 1. With 10 * i stored here, speaker 0 gives 1,
    // speaker 2 gives 21 and speaker 127 gives 1271.
    for (std::int32_t i = 0; i < 200; ++i) speakers[i].words[2] = 10 * i;
    // The array holds 200 speakers but the count says 3, so only the first three may be taken. The
    // battle manager just points at this local list, and it is freed at the end of the test.
    SBattleSpeakerList list = {3, speakers.data()};
    GetBattleManager()->speakerList = &list;
    // Within this test `files` is the allocator of the file reader and hides the fixture's content
    // map of the same name.
    zuno::IMemoryAllocator* files = GetFileReadManager()->GetDefaultAllocator();
    const std::int32_t before = files->BytesInUse();
    EXPECT_EQ(manager->PreloadBattleVoices(), 1);
    const SVoicePreload& preload = GetVoicePreload();
    ASSERT_EQ(preload.count, 3);
    EXPECT_EQ(preload.entries[0].voiceId, 1);
    EXPECT_EQ(preload.entries[2].voiceId, 21);
    EXPECT_GT(files->BytesInUse(), before);
    // A second preload replaces the first once the main thread takes it up, no voice playing from the
    // first: one block is held.
    const std::int32_t oneBlock = files->BytesInUse();
    EXPECT_EQ(manager->PreloadBattleVoices(), 1);
    EXPECT_EQ(GetVoicePreload().count, 3);
    EXPECT_EQ(files->BytesInUse(), oneBlock);
    // At most 128 file numbers.
    list.count = 200;
    EXPECT_EQ(manager->PreloadBattleVoices(), 1);
    ASSERT_EQ(GetVoicePreload().count, 128);
    EXPECT_EQ(GetVoicePreload().entries[127].voiceId, 1271);
    ReleaseVoicePreload();
    EXPECT_EQ(GetVoicePreload().entries, nullptr);
    // The release has to bring the allocator back to the level noted before the first preload,
    // which shows that the replaced blocks were freed too.
    EXPECT_EQ(files->BytesInUse(), before);
    FreeBattleManager();
}

// ---- stage-table swap -------------------------------------------------------------------------------------

class StageTableSwapTest : public GameSystemManagerTest {
protected:
    // The session's table is stage file 0 with two records; every other file tells itself apart by its
    // first byte.
    void SetUp() override {
        // The base set-up runs first, then single entries are replaced or removed. Three of the
        // changes are made to be refused by a swap: file 24 has three records in place of two,
        // file 5 is one byte short and file 6 is missing.
        GameSystemManagerTest::SetUp();
        files[14543] = {content::WriteStageTable(2, 1)};
        files[14543 + 22] = {content::WriteStageTable(2, 50)};
        files[14543 + 7] = {content::WriteStageTable(2, 70)};
        files[14543 + 24] = {content::WriteStageTable(3, 90)};
        std::vector<std::uint8_t> shortImage = content::WriteStageTable(2, 110);
        shortImage.resize(shortImage.size() - 1);
        files[14543 + 5] = {shortImage};
        files.erase(14543 + 6);
    }

    // Loads the table as a running session would hold it and keeps a copy of its bytes. It needs
    // an open manager, since the table comes from pool 1.
    void LoadSessionTable() {
        manager->stageTable =
            static_cast<std::uint8_t*>(LoadFileById(14543, GetPool(1), &manager->stageTableSize));
        ASSERT_NE(manager->stageTable, nullptr);
        original = Bytes(manager->stageTable, manager->stageTableSize);
    }

    // The session table as first loaded, against which the tests measure each swap, restore and
    // refusal.
    std::vector<std::uint8_t> original;
};

TEST_F(StageTableSwapTest, FileIndexFollowsTheStage) {
    const struct {
        std::int32_t stage;
        std::uint32_t fileId;
    } cases[] = {{0, 14543},  {7, 14550},  {24, 14567}, {25, 14560},
                 {30, 14565}, {58, 14593}, {59, 14543}, {200, 14543}};
    // Up to stage 24 the number is 14543 plus the stage: 7 gives 14550. From 25 to 58 it is 14543
    // plus the stage less 8: 25 gives 14560, 30 gives 14565 and 58 gives 14593. Past that the
    // number falls back to 14543.
    for (const auto& c : cases) EXPECT_EQ(GetStageTableFileId(c.stage), c.fileId) << c.stage;
}

TEST_F(StageTableSwapTest, SwapThenRestoreLeavesTheTableUnchangedByteForByte) {
    Open();
    LoadSessionTable();
    const struct {
        std::int32_t stage;
        std::uint32_t fileId;
    } cases[] = {{30, 14543 + 22}, {7, 14543 + 7}, {59, 14543}};
    // Stage 59 leads back to the file that is already loaded. The swap still goes through and
    // fills the holder, although the bytes do not change. Each round relies on the restore of the
    // one before to begin with the original table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        std::uint8_t* holder = nullptr;
        manager->SwapStageTable(c.stage, 0, &holder);
        ASSERT_NE(holder, nullptr);
        std::uint32_t size = 0;
        // A second copy of the wanted file is loaded only for comparison and is freed by the test,
        // since the manager knows nothing of it.
        auto* wanted = static_cast<std::uint8_t*>(LoadFileById(c.fileId, GetPool(1), &size));
        ASSERT_NE(wanted, nullptr);
        EXPECT_EQ(Bytes(manager->stageTable, size), Bytes(wanted, size));
        // After the swap the holder carries the former session table, which is what makes the
        // restore possible without reading the file again.
        EXPECT_EQ(Bytes(holder, original.size()), original);
        GetPool(1)->Free(wanted);
        manager->RestoreStageTable(&holder);
        EXPECT_EQ(holder, nullptr);
        EXPECT_EQ(Bytes(manager->stageTable, manager->stageTableSize), original);
    }
}

// Another record count, a short image or a missing file: nothing is exchanged and nothing is held.
TEST_F(StageTableSwapTest, SwapRefusesAnImageThatDoesNotHoldTheSameRecords) {
    Open();
    LoadSessionTable();
    // Stage 24 has another record count, stage 5 an image cut by one byte and stage 6 no file.
    for (const std::int32_t stage : {24, 5, 6}) {
        SCOPED_TRACE(stage);
        // The address serves only as a value that is not null. If the holder is null afterwards,
        // the refused swap must have written it, so a later restore has nothing to put back.
        std::uint8_t* holder = reinterpret_cast<std::uint8_t*>(&original);
        manager->SwapStageTable(stage, 0, &holder);
        EXPECT_EQ(holder, nullptr);
        EXPECT_EQ(Bytes(manager->stageTable, manager->stageTableSize), original);
    }
}

TEST_F(StageTableSwapTest, WithoutASessionTableOrHolderNothingHappens) {
    Open();
    std::uint8_t* holder = nullptr;
    // No session table is loaded yet, so there is nothing to exchange and the holder stays null.
    manager->SwapStageTable(30, 0, &holder);
    EXPECT_EQ(holder, nullptr);
    LoadSessionTable();
    // Without a holder the old table would have nowhere to go, so the swap must not take place.
    // The two restores after it, one with no holder and one with an empty holder, must leave the
    // table alone as well.
    manager->SwapStageTable(30, 0, nullptr);
    manager->RestoreStageTable(nullptr);
    manager->RestoreStageTable(&holder);
    EXPECT_EQ(Bytes(manager->stageTable, manager->stageTableSize), original);
}

// ---- resource pool requests -------------------------------------------------------------------------------

// The manager's five pools over the sample game and parameter databases.
class GameSystemResourceTest : public CContentFixture {
protected:
    GameSystemResourceTest() : CContentFixture("gsr_") {}

    void LoadPools() {
        Load();
        // A fatal assertion inside Load only leaves Load itself, so the failure has to be checked
        // here before the databases are used.
        if (HasFatalFailure()) return;
        manager->database = GetGameDatabase();
        manager->motionPool = CMotionResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->modelPool = CModelResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->texturePool = CTextureResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->modelPairPool = CModelPairPool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->characterPool =
            CCharacterResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        ASSERT_NE(manager->characterPool, nullptr);
    }

    void TearDown() override {
        // The database was taken over from its getter and not made by the manager's own start, so
        // the manager gives up its pointer before the shutdown runs.
        if (manager != nullptr) manager->database = nullptr;
        // The manager's shutdown unloads and frees the pools.
        CContentFixture::TearDown();
    }

    // A character row of the sample database that the test may change.
    std::uint8_t* Row(std::int32_t row) {
        // Rows lie back to back after the header, so row 0 starts at the header's end and row n
        // lies n row sizes further on. The row is not checked against the table's size; the caller
        // has to stay within it.
        return GetGameDatabase()->GetMutableTable(CGameDatabase::kTableA1) + SDatabaseHeaderLayout::kBytes +
               SCharacterRowLayout::kBytes * row;
    }
};

// Copies the bytes because the target is a plain byte address that need not be aligned for the
// type. The value is stored in the machine's own byte order.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// The two-byte form matters for the link fields at 64, 66, 68 and 70: a four-byte write at 64
// would also overwrite the field at 66.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof(value));
}

TEST_F(GameSystemResourceTest, TextureSlotsOfRows) {
    LoadPools();
    PutU32(Row(100) + SCharacterRowLayout::kTextureBase, 300);
    PutU16(Row(100) + SCharacterRowLayout::kVariantCount, 3);
    // These rows have a fixed texture slot, the row plus 71, so 628 gives 699 and 641 gives 712,
    // whatever their record says.
    for (std::int32_t row = 628; row <= 641; ++row) EXPECT_EQ(manager->ResolveTextureSlot(row, 0), row + 71);
    const struct {
        std::int32_t variant;
        std::int32_t slot;
    } cases[] = {{0, 300}, {2, 302}, {3, 300}, {-1, 300}};
    // With base 300 and 3 variants, variant 2 gives 302. Variants 3 and -1 lie outside the range
    // and fall back to the base slot instead of reaching into another row's textures.
    for (const auto& c : cases) EXPECT_EQ(manager->ResolveTextureSlot(100, c.variant), c.slot) << c.variant;
    EXPECT_EQ(manager->ResolveTextureSlot(5000, 0), -1);
    // The two flag values differ only in bit 0x2, so it is this bit that turns the answer from 1
    // to 0.
    PutU32(Row(100) + SCharacterRowLayout::kFlags, 0x40002);
    EXPECT_EQ(manager->IsRowUnshared(100), 0);
    PutU32(Row(100) + SCharacterRowLayout::kFlags, 0x40000);
    EXPECT_EQ(manager->IsRowUnshared(100), 1);
}

TEST_F(GameSystemResourceTest, BaseResourceRowsFollowTheRecordFlagAndTheBodyKind) {
    LoadPools();
    CParamDatabase* params = GetParamDatabase();
    const struct {
        std::uint8_t flags;
        std::uint8_t bodyKind;
        std::int32_t base;
    } cases[] = {{0x08, 1, 40}, {0x00, 0, 5}, {0x00, 1, 315}, {0x00, 2, 530}, {0x00, 3, 810}, {0xF7, 9, 810}};
    // With bit 0x08 set the record's own row, 40, is the base. Without it the body kind chooses: 0
    // gives 5, 1 gives 315, 2 gives 530, and 3 as well as the unlisted 9 give 810. The value 0xF7
    // has every bit except 0x08, which shows that no other flag matters.
    for (const auto& c : cases) {
        params->file12850Table1[40].flags = c.flags;
        params->file12850Table1[40].entryRow = 12;
        params->entryRows[12].byte14 = c.bodyKind;
        EXPECT_EQ(manager->GetBaseResourceRow(40), c.base) << int{c.flags} << " " << int{c.bodyKind};
    }
}

TEST_F(GameSystemResourceTest, ARowRequestFollowsItsLinks) {
    LoadPools();
    PutU32(Row(100) + SCharacterRowLayout::kTextureBase, 300);
    PutU16(Row(100) + SCharacterRowLayout::kVariantCount, 4);
    PutU32(Row(101) + SCharacterRowLayout::kTextureBase, 310);
    PutU16(Row(101) + SCharacterRowLayout::kVariantCount, 4);
    PutU32(Row(101) + SCharacterRowLayout::kFlags, SCharacterRowLayout::kFlagLinkedVariant);
    PutU32(Row(102) + SCharacterRowLayout::kTextureBase, 320);
    PutU16(Row(102) + SCharacterRowLayout::kVariantCount, 4);
    // The row holds two links of two fields each: a linked row at 64 and 68, and a kind at 66 and
    // 70. Here row 101 comes with kind 7, and row 102 with 0xFFFF, which stands for no kind and
    // leads to no character or motion request.
    PutU16(Row(100) + 64, 101);
    PutU16(Row(100) + 66, 7);
    PutU16(Row(100) + 68, 102);
    PutU16(Row(100) + 70, 0xFFFF);
    // Kind 7's motion set.
    PutU16(GetGameDatabase()->GetMutableTable(CGameDatabase::kTable0) + 16 + 144 * 7 + 24, 33);

    // The 0x40 ends up as the motion request's flags, 0x3 as the model flags of row 100, and 2 is
    // the texture variant.
    manager->RequestResourceRow(100, 0x40, 0, 0x3, 1, 2, 1);
    CModelResourcePool* models = manager->modelPool;
    ASSERT_EQ(models->GetRequestCount(), 3);
    EXPECT_EQ(models->GetRequestSlot(0), 100);
    EXPECT_EQ(models->GetRequestFlags(0), 0x3u);
    EXPECT_EQ(models->GetRequestSlot(1), 101);
    // The caller's model flags apply to the requested row only; the linked row is asked for with
    // all bits set.
    EXPECT_EQ(models->GetRequestFlags(1), 0xFFFFFFFFu);
    EXPECT_EQ(models->GetRequestSlot(2), 102);
    CTextureResourcePool* textures = manager->texturePool;
    ASSERT_EQ(textures->GetRequestCount(), 3);
    EXPECT_EQ(textures->GetRequestSlot(0), 302);
    // The texture request carries its row in the upper 16 bits, so the slot can be traced back to
    // row 100. The low bits are 0x101 here and 0 in the second call below, where the arguments
    // around the variant are 0.
    EXPECT_EQ(textures->GetRequestFlags(0), (100u << 16) | 0x101);
    // Row 101 takes the variant by its flag, row 102 does not.
    EXPECT_EQ(textures->GetRequestSlot(1), 312);
    EXPECT_EQ(textures->GetRequestSlot(2), 320);
    ASSERT_EQ(manager->motionPool->GetRequestCount(), 1);
    EXPECT_EQ(manager->motionPool->GetRequestSlot(0), 33);
    EXPECT_EQ(manager->motionPool->GetRequestFlags(0), 0x40u);
    ASSERT_EQ(manager->characterPool->GetRequestCount(), 1);
    EXPECT_EQ(manager->characterPool->GetRequestSlot(0), 7);

    // Empties the request lists; otherwise the counts of the second call would be added to those
    // of the first.
    manager->ResetResourcePools();
    manager->RequestResourceRow(100, 0x40, 1, 0x3, 0, 9, 0);
    // With these arguments the links of row 100 are not followed, so there is one model request
    // where the first call made three.
    EXPECT_EQ(models->GetRequestCount(), 1);
    // A variant of 6 or more counts as 0.
    EXPECT_EQ(textures->GetRequestSlot(0), 300);
    EXPECT_EQ(textures->GetRequestFlags(0), 100u << 16);
}

TEST_F(GameSystemResourceTest, SharedRowsSkip635AndKeep641ForTheFirstStage) {
    LoadPools();
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord* record = GetProgressRecord();
    const struct {
        std::uint8_t mode;
        std::uint16_t stage;
        int rows;
    } cases[] = {{0, 0, 13}, {1, 0, 13}, {2, 0, 12}, {0, 3, 12}};
    // Rows 628 to 641 are fourteen, and without 635 thirteen remain. Row 641 stays only for stage
    // 0 in modes 0 and 1; mode 2 or stage 3 brings the count down to twelve.
    for (const auto& c : cases) {
        record->battle.setup.gameMode = c.mode;
        record->battle.setup.stageEntry = c.stage;
        manager->ResetResourcePools();
        manager->RequestSharedRows();
        EXPECT_EQ(manager->modelPool->GetRequestCount(), c.rows);
        EXPECT_EQ(manager->texturePool->GetRequestCount(), c.rows);
        for (int i = 0; i < manager->modelPool->GetRequestCount(); ++i) {
            const std::int32_t row = manager->modelPool->GetRequestSlot(i);
            EXPECT_NE(row, 635);
            // Both pools are filled in the same order, so request i of one belongs to request i of
            // the other. The texture slot is again the row plus 71.
            EXPECT_EQ(manager->texturePool->GetRequestSlot(i), row + 71);
            EXPECT_EQ(manager->texturePool->GetRequestFlags(i), static_cast<std::uint32_t>(row) << 16);
        }
    }
    // The test created the progress record itself and so destroys it itself.
    record->Destroy();
}

TEST_F(GameSystemResourceTest, VariantRowsByStageOrBySlot) {
    LoadPools();
    CParamDatabase* params = GetParamDatabase();
    SFile12850Row& record = params->file12850Table1[40];
    record.entryRow = 12;
    params->entryRows[12].variantIds[0] = 4;
    params->entryRows[12].variantIds[2] = 5;
    params->entryRows[12].variantIds[3] = 0xFFFF;
    // Only the low 16 bits of a column name the variant row, so 0x10006 leads to row 6.
    params->stageVariantRows[12].columns[3] = 0x10006;
    // Stage 30 reads column 22, the same step back by 8 from stage 25 on that the stage files use.
    params->stageVariantRows[12].columns[22] = 7;
    const struct {
        std::uint8_t selectorByte;
        std::int32_t stage;
        const VariantRow* row;
    } cases[] = {
        {255, 3, &params->variantRows[6]},
        {255, 30, &params->variantRows[7]},
        {2, 3, &params->variantRows[5]},
        {0, 3, &params->variantRows[4]},
        {3, 3, nullptr},
    };
    // A selector of 255 goes by the stage's column; a smaller one picks that slot of the entry
    // row's variant ids. Slot 2 holds 5 and gives row 5, while slot 3 holds 0xFFFF and gives null.
    for (const auto& c : cases) {
        record.byte2 = c.selectorByte;
        EXPECT_EQ(manager->GetVariantRow(40, c.stage), c.row) << int{c.selectorByte} << " " << c.stage;
    }
    // Entry rows from 74 on have no stage columns: a selector of 255 takes slot 0.
    record.byte2 = 255;
    record.entryRow = 80;
    params->entryRows[80].variantIds[0] = 9;
    EXPECT_EQ(manager->GetVariantRow(40, 3), &params->variantRows[9]);
}

TEST_F(GameSystemResourceTest, ACharacterIsResidentWhenEverySlotItNeedsIsLoaded) {
    LoadPools();
    CParamDatabase* params = GetParamDatabase();
    // Clearing the record also sets its selector to 0, so the character takes variant slot 0. That
    // leads to variant row 5 and from there to resource row 100.
    params->file12850Table1[40] = {};
    params->file12850Table1[40].entryRow = 12;
    params->file12850Table1[40].flags = 0x08;
    params->entryRows[12].variantIds[0] = 5;
    params->entryRows[12].value12 = 7;
    params->variantRows[5].value0 = 100;
    PutU32(Row(100) + SCharacterRowLayout::kTextureBase, 300);
    PutU16(Row(100) + SCharacterRowLayout::kVariantCount, 2);
    // Row 101 does not get the linked-variant flag, so its texture stays at the base slot 310 even
    // when variant 1 is asked for.
    PutU32(Row(101) + SCharacterRowLayout::kTextureBase, 310);
    PutU16(Row(100) + 64, 101);
    PutU16(Row(100) + 66, 8);
    PutU16(Row(100) + 68, 0xFFFF);
    PutU16(Row(100) + 70, 0xFFFF);
    std::uint8_t* kindTable = GetGameDatabase()->GetMutableTable(CGameDatabase::kTable0);
    PutU16(kindTable + 16 + 144 * 7 + 24, 33);
    PutU16(kindTable + 16 + 144 * 8 + 24, 34);

    // Marks a slot loaded without a loader; the pools' release then only clears it.
    static zuno::CModelData* model = nullptr;
    // These are static because the pools keep their addresses until the teardown, which runs after
    // the test body's locals are gone.
    static zuno::CDX9TexContext* texture = nullptr;
    static SMotionEntry entry = {};
    // One step for each slot needed: model, texture, character and motion for row 100 with kind 7,
    // then the same four for the linked row 101 with kind 8. Texture slot 301 is base 300 plus
    // variant 1.
    const std::function<void()> loads[] = {
        [&] { manager->modelPool->GetSlotForLoad(100)->models = &model; },
        [&] { manager->texturePool->GetSlotForLoad(301)->textures = &texture; },
        [&] { manager->characterPool->GetSlotForLoad(7)->self = manager; },
        [&] { manager->motionPool->GetSlotForLoad(33)->entries = &entry; },
        [&] { manager->modelPool->GetSlotForLoad(101)->models = &model; },
        [&] { manager->texturePool->GetSlotForLoad(310)->textures = &texture; },
        [&] { manager->characterPool->GetSlotForLoad(8)->self = manager; },
        [&] { manager->motionPool->GetSlotForLoad(34)->entries = &entry; },
    };
    // Residency is checked before each step, so it must still be denied when just one slot is
    // lacking; in the last round that is motion slot 34. Only after all eight steps does the
    // answer become 1.
    for (const auto& load : loads) {
        EXPECT_EQ(manager->IsCharacterResident(40, 1), 0);
        load();
    }
    EXPECT_EQ(manager->IsCharacterResident(40, 1), 1);
    // Variant 0 needs texture slot 300.
    EXPECT_EQ(manager->IsCharacterResident(40, 0), 0);
}

}  // namespace
