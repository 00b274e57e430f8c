// The sample stage's lighting presets, camera zone and linked door, as a battle on it meets them: a view whose
// camera target walks from area 1 to area 2, a player standing by the camera-zone object, and the lever and
// door after the stage's set-up.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/stage_manager.h"
#include "game/stage/usable_map_object.h"
#include "game/unit/unit.h"
#include "tests/support/sample_stage_fixture.h"
#include "tools/content/lighting_preset_writer.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_system_tables.h"
#include "tools/content/stage_param_writer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Each test starts with a stage that has finished loading, one camera set and a view that is not
// yet set up. Only the fade test calls view.Setup and loads presets.
class SampleStageZonesTest : public CSampleStageFixture {
protected:
    SampleStageZonesTest() : CSampleStageFixture("sample_stage_zones_") {}

    void AddContent(content::ArchiveContent& files) override { content::AddSampleSystemTables(files); }

    // An assert in the base set-up ends only the base method, so the failure check stops this one
    // from building a stage on half-made content. The battle enters the global table by address,
    // which is why TearDown clears the slot.
    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;
        battle.cameraDirector = &director;
        battle.cameraSet[0] = 0;
        battle.cameraSet[1] = CBattleManager::kNone;
        director.setCount = 1;
        BattleManagerTable[kBattleManagerSlot] = &battle;
        stage = CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 0);
        ASSERT_NE(stage, nullptr);
        stage->ResetForBattle();
        ASSERT_EQ(stage->FinishLoad(), 1);
    }

    // GoogleTest runs this even after a failed assert in SetUp, and two of the three tests load no
    // presets, hence the null check. The base goes last because Free still needs pool 1.
    void TearDown() override {
        view.Release();
        ReleaseStageCameraZones();
        if (presets != nullptr) GetPool(1)->Free(presets);
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        CSampleStageFixture::TearDown();
    }

    const zuno::S_DIRECTIONAL_LIGHT& Light0() const {
        return static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(view.lightSets[0]->GetLights(0))[0];
    }
    // Reads the first float of a record, from which the red of set 0's light 0 is blended. The
    // area is not range-checked, so it must be one the loaded file holds.
    float PresetRed(std::int32_t area) const {
        float red;
        std::memcpy(&red, presets + kLightingPresetHeaderBytes + area * kLightingPresetBytes, sizeof(red));
        return red;
    }
    void LookAt(float x, float z) { target = {x, 0.0f, z, 1.0f}; }
    // The area under the target serves as the preset index, so moving the target with LookAt is
    // all a test does to change presets.
    void ViewFrame() { view.Update(stage->GetAreaAt(&target.x), kFrame, 0); }

    CBattleManager battle;
    CCameraDirector director;
    CUnit unit;
    CStageManager* stage = nullptr;
    CSceneEnvironmentController view;
    std::uint8_t* presets = nullptr;
    zuno::S_VECTOR4 target = {};
};

TEST_F(SampleStageZonesTest, WalkingFromAreaOneToAreaTwoFadesTheLightsOverAboutThreeSeconds) {
    std::uint32_t size = 0;
    presets = static_cast<std::uint8_t*>(LoadFileById(kLightingPresetFileId, GetPool(1), &size));
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(view.Setup(0), 1);
    view.presetTable = presets;
    view.presetTableSize = size;
    LookAt(1000.0f, 1000.0f);
    ViewFrame();
    ASSERT_EQ(view.presetIndex, 1);
    EXPECT_FLOAT_EQ(Light0().color.x, PresetRed(1));
    // With equal reds the fade could not be seen in the colour, and the checks below would mean
    // nothing.
    ASSERT_NE(PresetRed(1), PresetRed(2));

    LookAt(4000.0f, 1000.0f);
    ViewFrame();
    EXPECT_EQ(view.presetIndex, 2);
    // With the frame above this makes ten, so the weight is 10 / 60 x 0.333 = 0.0555. Each frame
    // closes its weight's share of the distance left, which adds up to about 27 percent of the
    // way.
    for (int frame = 1; frame < 10; ++frame) ViewFrame();
    // A sixth of a second in, the colour lies between the two areas'; the weight keeps growing for 3 s.
    const float early = Light0().color.x;
    EXPECT_GT(std::fabs(early - PresetRed(1)), 1e-4f);
    EXPECT_GT(std::fabs(early - PresetRed(2)), 1e-4f);
    // This brings the count to 180 frames and a weight of 0.999; one more would give 1.0046, which
    // is capped at 1.
    for (int frame = 10; frame < 180; ++frame) ViewFrame();
    EXPECT_LT(view.weight, 1.0f);
    ViewFrame();
    EXPECT_FLOAT_EQ(view.weight, 1.0f);
    EXPECT_NEAR(Light0().color.x, PresetRed(2), 1e-6f);
}

TEST_F(SampleStageZonesTest, StandingByTheCameraZoneObjectAsksForItsLineCamera) {
    CMapObject* zoneObject = stage->mapObjects->objectsByIndex[content::SSampleStage::kCameraZoneIndex];
    ASSERT_NE(zoneObject, nullptr);
    ASSERT_TRUE(zoneObject->HasZoneData());
    CStageCameraZones* zones = GetStageCameraZones(1);
    ASSERT_NE(zones, nullptr);
    CPlayerCameraSet& set = director.sets[0];
    battle.playerUnit[0] = &unit;
    // The unit stands 100 units along x from the zone object, near enough for the next update to
    // pick it.
    unit.position = {content::SSampleStage::kCameraZone[0] + 100.0f, 0.0f, content::SSampleStage::kCameraZone[1], 1.0f};
    UpdateNearestMapObjects(zones, 1.0f);
    EXPECT_EQ(zones->players[0].zoneObject, zoneObject);
    ASSERT_EQ(set.mode, kCameraModeStageLine);
    EXPECT_EQ(set.stageShots.linePoint.eye.x, content::kSampleCameraZonePoint[0]);
    EXPECT_EQ(set.stageShots.linePoint.eye.y, content::kSampleCameraZonePoint[1]);
    EXPECT_EQ(set.priority, CStageCameraZones::kZonePriority);
    // Walked away to the lever and door, no zone is near any more.
    unit.position = {content::SSampleStage::kSwitch[0], 0.0f, content::SSampleStage::kSwitch[1], 1.0f};
    UpdateNearestMapObjects(zones, 1.0f);
    EXPECT_EQ(zones->players[0].zoneObject, nullptr);
    // The nearest object and the zone object are tracked apart: something is still near the player
    // here, but it is not a camera zone.
    EXPECT_NE(zones->players[0].nearest, nullptr);
}

TEST_F(SampleStageZonesTest, AfterSetUpTheDoorIsAttachedToItsLever) {
    CMapObject* door = stage->mapObjects->objectsByIndex[content::SSampleStage::kDoorIndex];
    auto* lever = CUsableMapObject::FromObject(stage->mapObjects->objectsByIndex[content::SSampleStage::kSwitchIndex]);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(lever->type, 43);
    // Asserted rather than expected, because the next line reads entry 0.
    ASSERT_EQ(lever->pointCount, 1u);
    EXPECT_EQ(lever->pointTargets[0], door);
    // A second reset of the stage keeps the one link.
    stage->Reset();
    EXPECT_EQ(lever->pointCount, 1u);
}

}  // namespace
