/*
 * Exercises UpdateNearestMapObjects, which finds the map objects near each player and turns
 * camera-zone records into requests on that player's camera set. A test encodes its records into a
 * stage parameter table, places objects in a map object table and runs a frame. It then reads the
 * outcome from the zones' per-player state and from the director's sets. The stage and battle are
 * reached through globals, so SetUp points them at fixture members and TearDown clears them again.
 * A camera set keeps its mode and priority between frames, so tests reset it before expecting a
 * new request or none.
 */
#include "game/stage/stage_camera_zones.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/usable_map_object.h"
#include "game/unit/unit.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Records give yaw in degrees while presets hold radians: 45 degrees becomes about 0.7854.
constexpr float kDegrees = 0.017453292f;

// A stage of the test's own with map objects, the test's camera zone records and a battle whose player 0
// (and player 1 when two play) stands at the origin with a camera set.
class StageCameraZonesTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 16;

    void SetUp() override {
        heap.Setup(buffer.get(), kHeap, 16);
        battle.cameraDirector = &director;
        battle.cameraSet[0] = 0;
        // Without a camera set index and a unit, player 1 takes no part until TwoPlayers supplies
        // both.
        battle.cameraSet[1] = CBattleManager::kNone;
        BattleManagerTable[kBattleManagerSlot] = &battle;
        director.setCount = 1;
        for (int player = 0; player < 2; ++player) units[player].position = {0.0f, 0.0f, 0.0f, 1.0f};
        battle.playerUnit[0] = &units[0];
        SetStageManager(&stage);
    }
    void TearDown() override {
        // The globals point into this fixture, so they are cleared before its members are
        // destroyed. The table and parameters are raw pointers into the heap and must go back
        // while it still exists.
        SetStageManager(nullptr);
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        ReleaseTestMapObjectTable(table);
        if (params != nullptr) params->Release();
    }

    // Count, set index, unit and the director's set count have to change together. Both units
    // stand at the origin, so both players find the same nearest object.
    void TwoPlayers() {
        battle.playerCount = 2;
        battle.cameraSet[1] = 1;
        battle.playerUnit[1] = &units[1];
        director.setCount = 2;
    }
    // Only the camera zone section is filled. Records are written back to back, so the number a
    // zone object names is the record's position in this vector, not its key or type.
    void Records(const std::vector<content::SStageCameraZoneRecord>& records) {
        std::vector<std::vector<std::uint8_t>> sections(kStageParamSectionCount);
        for (const auto& record : records)
            for (std::uint8_t byte : content::WriteStageCameraZoneRecord(record))
                sections[kStageCameraZoneSection].push_back(byte);
        image = content::WriteStageParamTable(sections);
        if (params != nullptr) params->Release();
        params = CStageParamTable::Create(&heap, image.data(), static_cast<std::uint32_t>(image.size()), false);
        ASSERT_NE(params, nullptr);
        stage.paramTable = params;
    }
    // A camera-zone object at x with its records (0xFFFF: none).
    CMapObject* Zone(float x, std::uint16_t first, std::uint16_t second = CMapObject::kNone16) {
        auto object = std::make_unique<CMapObject>();
        object->kind = CMapObject::kCameraZoneKind;
        object->zoneRecords[0] = first;
        object->zoneRecords[1] = second;
        SetTestWorldPosition(*object, x, 0.0f, 0.0f);
        return Keep(std::move(object));
    }
    CUsableMapObject* Usable(float x) {
        auto object = std::make_unique<CUsableMapObject>(CUsableMapObject::kFlags);
        object->type = 20;
        SetTestWorldPosition(*object, x, 0.0f, 0.0f);
        CUsableMapObject* raw = object.get();
        Keep(std::move(object));
        return raw;
    }
    // The table is built from a complete object list, so each added object replaces it and the
    // stage must be pointed at the new one. Anything set on the table itself, such as its clock,
    // has to be set after the last object is added. The objects stay owned by the vector.
    CMapObject* Keep(std::unique_ptr<CMapObject> object) {
        CMapObject* raw = object.get();
        objects.push_back(std::move(object));
        std::vector<CMapObject*> all;
        for (const auto& o : objects) all.push_back(o.get());
        ReleaseTestMapObjectTable(table);
        table = CreateTestMapObjectTable(&heap, all);
        stage.mapObjects = table;
        return raw;
    }
    void Frame(float frames = 1.0f) { UpdateNearestMapObjects(&zones, frames); }
    CPlayerCameraSet& Set(int player = 0) { return director.sets[player]; }
    // Puts back the mode and priority of a set nobody has asked, so that whatever the next frame
    // shows was requested by that frame. The stage shots keep their old values.
    void ResetSet(int player = 0) {
        Set(player).mode = kCameraModeFollow;
        Set(player).priority = CPlayerCameraSet::kDefaultPriority;
    }

    // Declared before the heap so that it is destroyed after it; the heap works inside this
    // memory.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CBattleManager battle;
    CCameraDirector director;
    CUnit units[2];
    CStageManager stage;
    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<std::uint8_t> image;
    CStageParamTable* params = nullptr;
    CMapObjectTable* table = nullptr;
    CStageCameraZones zones;
};

// The values 300 and 400 make a 3-4-5 triangle: the expected preset distance is 500 and the pitch
// is atan(300 / 400), about 0.6435.
content::SStageCameraZoneRecord Record(std::int8_t type, std::uint8_t priority = 120) {
    content::SStageCameraZoneRecord record;
    record.key = 1;
    record.type = type;
    record.priority = priority;
    record.value1 = 300.0f;
    record.value2 = 400.0f;
    record.point[0] = 10.0f;
    record.point[1] = 20.0f;
    record.point[2] = 30.0f;
    return record;
}

TEST_F(StageCameraZonesTest, TheNearestObjectIsWithin3000AndItsTimeGrowsByTheFrameStep) {
    Records({Record(0)});
    CUsableMapObject* far = Usable(3001.0f);
    // With the only object one unit out of range, these two frames of time are not counted. The
    // later steps of 2.0 and 0.5 therefore add up to exactly 2.5.
    Frame(2.0f);
    EXPECT_EQ(zones.players[0].nearest, nullptr);
    EXPECT_EQ(zones.players[0].zoneTime, 0.0f);
    CUsableMapObject* near = Usable(2999.0f);
    Frame(2.0f);
    Frame(0.5f);
    EXPECT_EQ(zones.players[0].nearest, near);
    EXPECT_EQ(zones.players[0].zoneObject, nullptr);
    EXPECT_FLOAT_EQ(zones.players[0].zoneTime, 2.5f);
    EXPECT_EQ(zones.players[0].nearbyCount, 1u);
    // A camera-zone object without zone data is no zone object.
    CMapObject* bare = Zone(100.0f, CMapObject::kNone16);
    Frame();
    EXPECT_EQ(zones.players[0].nearest, near);
    // With both usable objects out of range, only the zone object without records is left at 100.
    // It must not become the nearest, so the time falls back to 0.
    SetTestWorldPosition(*near, 5000.0f, 0.0f, 0.0f);
    SetTestWorldPosition(*far, 5000.0f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(zones.players[0].nearest, nullptr);
    EXPECT_EQ(zones.players[0].zoneTime, 0.0f);
    (void)bare;
}

TEST_F(StageCameraZonesTest, EachZoneTypeAsksForItsCamera) {
    content::SStageCameraZoneRecord flat = Record(1);
    // With no horizontal part the distance is just value1, 300. The expected pitch of 1.5725436
    // lies slightly past a right angle, so it is not the plain arctangent.
    flat.value2 = 0.0f;
    content::SStageCameraZoneRecord yaw = Record(2);
    yaw.yaw = 45.0f;
    content::SStageCameraZoneRecord offset = Record(5);
    offset.offsets[0] = 100.0f;
    offset.offsets[1] = 50.0f;
    offset.offsets[2] = 200.0f;
    content::SStageCameraZoneRecord far = Record(6, 140);
    // The rows below name these by position: record 3 is the type-8 zone, record 5 the offset one
    // and record 8 the one with priority 140.
    Records({Record(1), flat, yaw, Record(8), Record(3), offset, Record(7), Record(4), far, Record(10), Record(-1)});
    const struct {
        std::uint16_t record;
        std::uint8_t facing;
        ECameraMode mode;
        float a, b, c;  // preset: yaw, pitch, distance; line: the eye; focus: the target
    } rows[] = {
        {0, 0, kCameraModeStagePreset, kCameraValueUnset, 0.6435011f, 500.0f},
        {1, 0, kCameraModeStagePreset, kCameraValueUnset, 1.5725436f, 300.0f},
        {2, 0, kCameraModeStagePreset, 45.0f * kDegrees, 0.6435011f, 500.0f},
        // The facing turns a type-8 zone toward the camera: the object stands at +x of the camera.
        {3, 0, kCameraModeStagePreset, 90.0f * kDegrees, 0.6435011f, 500.0f},
        {3, 2, kCameraModeStagePreset, 0.0f, 0.6435011f, 500.0f},
        {3, 3, kCameraModeStagePreset, 0.0f, 0.6435011f, 500.0f},
        {4, 0, kCameraModeStageLine, 10.0f, 20.0f, 30.0f},
        // Facing 2 turns the offset (100, 200) to (200, -100); its height is added to the object's.
        {5, 2, kCameraModeStageLine, 1200.0f, 50.0f, -100.0f},
        {5, 4, kCameraModeStageLine, 900.0f, 50.0f, -200.0f},
        {6, 0, kCameraModeStageLine, 10.0f, 20.0f, 30.0f},
        {7, 0, kCameraModeStageFocus, 1000.0f, 0.0f, 0.0f},
        // Focus on the object only at priority 131; above it, and for unknown types, nothing.
        {8, 0, kCameraModeFollow, 0.0f, 0.0f, 0.0f},
        {9, 0, kCameraModeFollow, 0.0f, 0.0f, 0.0f},
        {10, 0, kCameraModeFollow, 0.0f, 0.0f, 0.0f},
    };
    // Standing at x = 1000 makes offsets visible in the eye: facing 4 negates both horizontal
    // parts, giving 1000 - 100 = 900 and 0 - 200 = -200.
    CMapObject* zone = Zone(1000.0f, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "record " << row.record << " facing " << int{row.facing});
        // Without this, a row that expects no request would still see the camera left by the row
        // before it.
        ResetSet();
        zone->zoneRecords[0] = row.record;
        zone->facing = row.facing;
        Frame();
        // The object counts as the zone object even in rows where its record asks for no camera.
        EXPECT_EQ(zones.players[0].zoneObject, zone);
        ASSERT_EQ(Set().mode, row.mode);
        const SCameraStageShots& shots = Set().stageShots;
        if (row.mode == kCameraModeStagePreset) {
            // An unset yaw is the present preset's.
            if (row.a != kCameraValueUnset) {
                EXPECT_NEAR(shots.preset.values[CFollowCamera::kYaw], row.a, 1e-5f);
            }
            EXPECT_NEAR(shots.preset.values[CFollowCamera::kPitch], row.b, 1e-5f);
            EXPECT_NEAR(shots.preset.values[CFollowCamera::kDistance], row.c, 1e-3f);
        } else if (row.mode == kCameraModeStageLine) {
            EXPECT_NEAR(shots.linePoint.eye.x, row.a, 1e-3f);
            EXPECT_NEAR(shots.linePoint.eye.y, row.b, 1e-3f);
            EXPECT_NEAR(shots.linePoint.eye.z, row.c, 1e-3f);
        } else if (row.mode == kCameraModeStageFocus) {
            EXPECT_EQ(shots.focusPoint.target.x, row.a);
        }
        if (row.mode != kCameraModeFollow) {
            // The records carry priority 120, yet the set ends up with the zone's own request
            // priority.
            EXPECT_EQ(Set().priority, CStageCameraZones::kZonePriority);
        }
    }
}

TEST_F(StageCameraZonesTest, TheSecondRecordServesTheAlternateAndABadIndexAsksNothing) {
    Records({Record(1), Record(3)});
    Zone(1000.0f, 0, 1);
    zones.players[0].alternate = 1;
    Frame();
    EXPECT_EQ(Set().mode, kCameraModeStageLine);
    EXPECT_EQ(zones.players[0].zoneType, 3);
    ResetSet();
    zones.players[0].alternate = 0;
    objects[0]->zoneRecords[0] = 2;  // past the section's count
    Frame();
    EXPECT_EQ(Set().mode, kCameraModeFollow);
}

TEST_F(StageCameraZonesTest, TheSingleViewLineKeyAsksNothingWhenTwoPlay) {
    // The two records differ only in their key, so the second one shows that key 27, not type 3,
    // silences the request when two play.
    content::SStageCameraZoneRecord single = Record(3);
    single.key = 27;
    Records({single, Record(3)});
    CMapObject* zone = Zone(1000.0f, 0);
    Frame();
    EXPECT_EQ(Set().mode, kCameraModeStageLine);
    TwoPlayers();
    for (int player = 0; player < 2; ++player) ResetSet(player);
    Frame();
    EXPECT_EQ(Set(0).mode, kCameraModeFollow);
    EXPECT_EQ(Set(1).mode, kCameraModeFollow);
    zone->zoneRecords[0] = 1;
    Frame();
    EXPECT_EQ(Set(0).mode, kCameraModeStageLine);
    EXPECT_EQ(Set(1).mode, kCameraModeStageLine);
    EXPECT_EQ(zones.players[1].zoneObject, zone);
}

TEST_F(StageCameraZonesTest, NearbyZonesAskAt130WhenTheNearestCarriesNone) {
    Records({Record(3)});
    // The usable object at 100 is nearer than the zone at 2000, so the zone is merely nearby and
    // asks at the lower priority.
    Usable(100.0f);
    CMapObject* zone = Zone(2000.0f, 0);
    Frame();
    EXPECT_EQ(zones.players[0].zoneObject, nullptr);
    EXPECT_EQ(Set().mode, kCameraModeStageLine);
    EXPECT_EQ(Set().priority, CStageCameraZones::kNearbyPriority);
    // The same record as the zone object's own asks at 131.
    SetTestWorldPosition(*zone, 50.0f, 0.0f, 0.0f);
    ResetSet();
    Frame();
    EXPECT_EQ(Set().priority, CStageCameraZones::kZonePriority);
}

TEST_F(StageCameraZonesTest, NearbyPartsGlowWithTheClockAndGoDarkWhenLeft) {
    Records({Record(0)});
    CUsableMapObject* object = Usable(100.0f);
    MapObjectPart parts[2];
    object->parts = parts;
    object->instance->partCount = 2;
    // Set after the object was added, since adding it created this table.
    table->clock = 1.25f;
    Frame();
    for (const MapObjectPart& part : parts) {
        EXPECT_EQ(part.glowFlag, 1);
        EXPECT_EQ(part.glowLevel, 180);  // sin(pi / 4) x 255
    }
    SetTestWorldPosition(*object, 9000.0f, 0.0f, 0.0f);
    Frame();
    for (const MapObjectPart& part : parts) EXPECT_EQ(part.glowFlag, 0);
    // The parts are a local array, while the object lives on in the fixture until after the test
    // body.
    object->parts = nullptr;
}

// Only the fraction of the clock counts and the result is cut, not rounded: 7.9 gives sin(0.9 pi)
// x 255 = 78.8, so 78.
TEST(HighlightGlowTest, TheLevelFollowsHalfASinePerClockSecond) {
    const struct {
        float clock;
        std::uint8_t level;
    } cases[] = {{0.0f, 0}, {0.5f, 255}, {1.25f, 180}, {7.9f, 78}};
    for (const auto& c : cases) EXPECT_EQ(GetHighlightGlowLevel(c.clock), c.level) << c.clock;
}

TEST_F(StageCameraZonesTest, NothingRunsWithoutZonesABattleOrACameraSet) {
    Records({Record(3)});
    Zone(100.0f, 0);
    UpdateNearestMapObjects(nullptr, 1.0f);
    director.setCount = 0;
    Frame();
    EXPECT_EQ(zones.players[0].nearest, nullptr);
    // The set count is restored first, so that the missing battle alone is what stops the next
    // frame.
    director.setCount = 1;
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    Frame();
    EXPECT_EQ(zones.players[0].nearest, nullptr);
    EXPECT_EQ(Set().mode, kCameraModeFollow);
}

}  // namespace
