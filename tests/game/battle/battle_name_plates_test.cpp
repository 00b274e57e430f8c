#include "game/battle/battle_manager.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/battle/unit_overlays.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "tests/support/map_object_test_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit_manager.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"

namespace {

// A camera that looks down +z: clip x and y are the world's, w is the distance, so a point at depth 10 and
// height 5 lies a quarter of the view above its centre.
void LookDownZ(CSceneEnvironmentController& view) {
    zuno::S_MATRIX44& m = view.currentCamera.camera.viewProjection;
    m = {};
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = 1.0f;
    m.m[2][3] = 1.0f;
}

class BattleNamePlatesTest : public CArchiveFixture {
protected:
    BattleNamePlatesTest() : CArchiveFixture("name_plates_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        record = GetProgressRecord();
        ASSERT_EQ(CreateUnitOverlays(), 1);
        ASSERT_EQ(unitManager.pool.Init(kUnits, &unitHeap), 1);
        for (std::int32_t i = 0; i < kUnits; ++i) {
            CUnit& unit = *unitManager.TakeUnit();
            unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
            unit.identity.height = 100.0f;
            unit.identity.scale = 0.05f;
            unit.model.instance = &models[i];
            unit.model.CurrentHalf().flags =
                CUnitModel::kFrameVisiblePlayer0 | CUnitModel::kFrameVisiblePlayer1;
            unit.status.controller = &controllers[i];
            controllers[i].officer = &officer;
            controllers[i].unit = &unit;
        }
        battle.unitManager = &unitManager;
        LookDownZ(view);
    }
    void TearDown() override {
        battle.unitManager = nullptr;
        unitManager.pool.ReleaseAll();
        // The manager's shutdown destroys the HUD and with it the overlays.
        ReleaseGameSystemManager();
        PublishStageQueryContext({});
        ReleaseTestMapObjectTable(table);
        DestroyUnitOverlays();
        record->Destroy();
        if (soundStarted) {
            CSoundSystem::Shutdown();
            xaudio2::SetManualPasses(false);
        }
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    CUnit& Unit(std::int32_t i) { return unitManager.pool.block[i]; }
    void Place(std::int32_t i, float x, float y, float z) { Unit(i).position = {x, y, z, 1.0f}; }
    // Unit i becomes player p's.
    void MakePlayer(std::int32_t i, std::int16_t p) {
        Unit(i).kindFlags |= CUnit::kKindPlayer;
        Unit(i).identity.playerIndex = p;
    }
    // The nodes of player p's buffer that was built last.
    std::vector<SUnitOverlayNode> Built(std::int32_t p) const {
        const SUnitOverlays& overlays = GetUnitOverlays();
        const std::int32_t buffer =
            (overlays.buildIndex[p] + SUnitOverlays::kBuffers - 1) % SUnitOverlays::kBuffers;
        return {overlays.nodes[p][buffer], overlays.nodes[p][buffer] + overlays.nodeCount[p]};
    }
    std::int32_t Count(const std::vector<SUnitOverlayNode>& nodes, std::int32_t list) const {
        std::int32_t n = 0;
        for (const SUnitOverlayNode& node : nodes) n += node.list == list ? 1 : 0;
        return n;
    }
    // `count` map objects at the origin's depth 10, published as the stage's.
    void MakeMapObjects(std::int32_t count) {
        objects.clear();
        std::vector<CMapObject*> listed;
        for (std::int32_t i = 0; i < count; ++i) {
            objects.push_back(std::make_unique<CMapObject>());
            SetTestWorldPosition(*objects.back(), 0.0f, 0.0f, 10.0f);
            listed.push_back(objects.back().get());
        }
        table = CreateTestMapObjectTable(&heap, listed);
        ASSERT_NE(table, nullptr);
        PublishStageQueryContext({nullptr, table, nullptr});
    }

    static constexpr std::int32_t kUnits = 4;
    CFailingAllocator heap{1 << 20};
    CFailingAllocator recordHeap{1 << 20};
    CProgressRecord* record = nullptr;
    CBattleManager battle;
    CFailingAllocator unitHeap{1 << 20};
    // The units' models, whose current halves say which views show them.
    CModelInstance models[kUnits];
    CUnitManager unitManager;
    CUnitController controllers[kUnits];
    COfficer officer;
    CSceneEnvironmentController view;
    CMapObjectTable* table = nullptr;
    std::vector<std::unique_ptr<CMapObject>> objects;
    bool soundStarted = false;
};

// An officer's unit gets its gauge, name plate and ring gauge at the point above its head; a unit behind the
// camera, one the view does not show and one without an officer get nothing.
TEST_F(BattleNamePlatesTest, PlatesStandAboveTheHeadsOfShownUnits) {
    Place(0, 0.0f, 0.0f, 10.0f);
    Unit(0).status.specialGaugeMax = 100;
    Place(1, 0.0f, 0.0f, -10.0f);
    Place(2, 5.0f, 0.0f, 10.0f);
    Unit(2).model.CurrentHalf().flags = CUnitModel::kFrameVisiblePlayer1;
    Place(3, 5.0f, 0.0f, 10.0f);
    controllers[3].officer = nullptr;

    battle.DrawNamePlates(&view, 0);

    const std::vector<SUnitOverlayNode> nodes = Built(0);
    ASSERT_EQ(nodes.size(), 3u);
    for (const SUnitOverlayNode& node : nodes) {
        EXPECT_EQ(node.unit, &Unit(0));
        // Height 100 x scale 0.05 above the feet: half of the upper half of the view; the ring gauge stands
        // 55 lines higher.
        EXPECT_EQ(node.x, 640);
        EXPECT_EQ(node.y, node.list == kOverlayRingGauge ? 125 : 180);
        EXPECT_FLOAT_EQ(node.depth, 1.0f);
    }
    EXPECT_EQ(Count(nodes, kOverlayGauge), 1);
    EXPECT_EQ(Count(nodes, kOverlayNamePlate), 1);
    EXPECT_EQ(Count(nodes, kOverlayRingGauge), 1);

    // View 1 shows unit 2 but not unit 0's side of the model flags.
    Unit(0).model.CurrentHalf().flags = CUnitModel::kFrameVisiblePlayer0;
    battle.DrawNamePlates(&view, 1);
    const std::vector<SUnitOverlayNode> second = Built(1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].unit, &Unit(2));
    EXPECT_EQ(second[0].x, 960);
}

// The hide rules leave the view's buffer empty; the gauge setting leaves only the name plates; players' own
// units and defeated units get no plate; the level plate belongs to the view player's unit in category 13.
TEST_F(BattleNamePlatesTest, HideRulesAndWhoseUnitGetsWhichPlate) {
    for (std::int32_t i = 0; i < kUnits; ++i) Place(i, 0.0f, 0.0f, 10.0f);
    CGameSystemManager* system = CreateGameSystemManager(this->system->GetAllocator());
    ASSERT_NE(system, nullptr);
    const struct {
        const char* what;
        std::int32_t hidden;
        std::uint32_t systemFlags;
        std::uint32_t progressFlags;
    } hides[] = {
        {"overlays hidden", 1, 0, 0},
        {"paused", 0, 0x4, 0},
        {"menu", 0, 0x20, 0},
        {"HUD off", 0, 0, 0x80000},
    };
    for (const auto& h : hides) {
        SCOPED_TRACE(h.what);
        GetUnitOverlays().hidden = h.hidden;
        system->sessionFlags = h.systemFlags;
        record->FlagWord() = h.progressFlags;
        battle.DrawNamePlates(&view, 0);
        EXPECT_TRUE(Built(0).empty());
    }
    GetUnitOverlays().hidden = 0;
    system->sessionFlags = 0;
    record->FlagWord() = 0;

    GetUnitOverlays().gaugesOn = 0;
    MakePlayer(0, 0);
    Unit(0).actionCategory = 13;
    MakePlayer(1, 1);
    Unit(1).actionCategory = 13;
    for (std::int32_t i = 0; i < 2; ++i) {
        Unit(i).levelCounter = 300.0f;
        Unit(i).identity.characterValue = 3;
    }
    Unit(2).stateFlags.words[1] |= CUnit::kState1Defeated;
    battle.DrawNamePlates(&view, 0);
    std::vector<SUnitOverlayNode> nodes = Built(0);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].list, kOverlayLevel);
    EXPECT_EQ(nodes[0].unit, &Unit(0));
    EXPECT_EQ(nodes[1].list, kOverlayNamePlate);
    EXPECT_EQ(nodes[1].unit, &Unit(3));

    EXPECT_EQ(nodes[0].level, 5);

    // Online, view 0 serves the local player: its named officer's unit on its side shows the level plate, and
    // the other player's unit counts as foreign.
    record->FlagWord() = 0x20000;
    record->SetRunWord(kRunLocalPlayer, 1);
    officer.team = 1;
    controllers[1].state |= CUnitController::kStateNamedOfficer;
    battle.DrawNamePlates(&view, 0);
    nodes = Built(0);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].list, kOverlayNamePlate);
    EXPECT_EQ(nodes[0].unit, &Unit(0));
    EXPECT_EQ(nodes[1].list, kOverlayLevel);
    EXPECT_EQ(nodes[1].unit, &Unit(1));
    EXPECT_EQ(nodes[2].unit, &Unit(3));
    // An officer of the other side shows no level plate.
    officer.team = 0;
    battle.DrawNamePlates(&view, 0);
    EXPECT_EQ(Count(Built(0), kOverlayLevel), 0);
}

// The build buffer alternates every frame, hidden or not, so the draw pass always reads the other one.
TEST_F(BattleNamePlatesTest, PlateCounterWrapsWithThePlateCycle) {
    std::vector<std::int32_t> indices;
    for (int frame = 0; frame < 5; ++frame) {
        GetUnitOverlays().hidden = frame == 2 ? 1 : 0;
        battle.DrawNamePlates(&view, 1);
        indices.push_back(GetUnitOverlays().buildIndex[1]);
    }
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 0, 1, 0, 1}));
    EXPECT_EQ(GetUnitOverlays().buildIndex[0], 0) << "the other view's counter stays";
    battle.DrawNamePlates(&view, 2);
    battle.DrawNamePlates(&view, -1);
    EXPECT_EQ(GetUnitOverlays().buildIndex[1], 1) << "no view beyond the two";
}

// Objects turned on for the view get their icon each frame; sound 40 of bank 0 plays once for each object
// when it is newly indicated, again after it was turned off and on.
TEST_F(BattleNamePlatesTest, NewlyIndicatedObjectsSoundOnce) {
    content::ArchiveContent files;
    content::AddSampleSoundBanks(files);
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    xaudio2::SetManualPasses(true);
    ASSERT_EQ(CSoundSystem::Create(), 1);
    soundStarted = true;
    MakeMapObjects(2);
    Place(0, 0.0f, 0.0f, 10.0f);
    MakePlayer(0, 0);

    const struct {
        const char* what;
        std::uint8_t views[2];
        std::int32_t icons;
        std::int32_t sounds;
    } frames[] = {
        {"first object on", {1, 0}, 1, 1},    {"still on", {1, 0}, 1, 0},
        {"second object on", {1, 1}, 2, 1},   {"both still on", {1, 1}, 2, 0},
        {"on for view 1 only", {2, 2}, 0, 0}, {"both on again", {1, 1}, 2, 2},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->indicatorViews = f.views[i];
        // A sound frame between battle frames, as the game runs them.
        CSoundSystem::Update(1.0f);
        const std::int32_t before = GetSeManager().GetRequestPool().GetActiveCount();
        battle.DrawNamePlates(&view, 0);
        const std::vector<SUnitOverlayNode> nodes = Built(0);
        EXPECT_EQ(Count(nodes, kOverlayObjectIcon), f.icons);
        for (const SUnitOverlayNode& node : nodes) {
            if (node.list != kOverlayObjectIcon) continue;
            EXPECT_EQ(node.x, 640);
            EXPECT_EQ(node.y, 360);
        }
        const std::int32_t played = GetSeManager().GetRequestPool().GetActiveCount() - before;
        EXPECT_EQ(played, f.sounds);
        if (played > 0) {
            const CSeRequest* request = GetSeManager().GetRequestPool().GetActiveHead();
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(request->play.bank, 0);
            EXPECT_EQ(request->play.cue, 40);
        }
    }
}

}  // namespace
