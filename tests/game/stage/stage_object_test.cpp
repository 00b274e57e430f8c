/*
 * Checks the stage object against parameter tables written to disk, with a battle, camera director
 * and area grid supplied by the fixture. Make writes the tables and creates the object, so it
 * comes before any use of it. The zone tests then set the single cell's zone byte, call
 * SubmitViewCamera and read the request back from the director's set 0. Tests that need the
 * per-view data call Finish before they touch views, hang their own map objects or materials on
 * the object's context, and run a pass to see its effect. The rest cover pass registration, failed
 * creation, queue budgets, extra models and sky cameras.
 */
#include "game/stage/area_grid.h"
#include "game/stage/stage_object.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "tests/support/map_object_test_table.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_param_table.h"
#include "game/unit/unit.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_sky_view.h"
#include "spine/game_system_manager.h"
#include "game/stage/scene_environment.h"
#include "tests/game/stage/stage_file_source_double.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Pi / 180: zone records hold angles in degrees while camera requests hold radians, so a limit of
// 30 becomes about 0.5236.
constexpr float kRadians = 0.017453292f;

// A map object carrying a point light.
class CLitObject final : public CMapObject {
public:
    // Only red and range differ between objects, so a test can tell from the stage's light entry
    // which object supplied it.
    CLitObject(float y, float range, float red) : light{red, 0.5f, 0.25f, range} {
        SetTestWorldPosition(*this, 100.0f, y, 200.0f);
        StateFlags() = 0x100;
    }
    // Points into the object itself, so the record can be read only while the object lives.
    const float* GetLightRecord() const override { return light; }

private:
    float light[4];
};

// The stage object over a stage manager of the test's own: one map cell (zone zoneCell), the parameter
// tables written with the test's zone records, and a battle manager whose player 0 shows in view 0.
class StageObjectTest : public CArchiveFixture {
protected:
    StageObjectTest() : CArchiveFixture("stage_object_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before the pools are used.
        if (HasFatalFailure()) return;
        battle.cameraDirector = &director;
        // Entry 1 has no camera set, which leaves view 1 without a player unless a test changes
        // this before Make.
        battle.cameraSet[0] = 0;
        battle.cameraSet[1] = CBattleManager::kNone;
        battle.playerUnit[0] = &unit;
        unit.position = {250.0f, 0.0f, 250.0f, 1.0f};
        BattleManagerTable[kBattleManagerSlot] = &battle;
        grid.width = 1;
        grid.height = 1;
        // The grid points at the fixture's own bytes, so a test moves the unit into another zone
        // just by writing the zone byte, with no rebuild.
        grid.cells = cell;
        stage.areaGrid = &grid;
        ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    }

    // The object goes first, while the render settings, battle and pools it was made with still
    // exist; the base teardown comes last. The pointer is null here when creation failed or the
    // test already released the object.
    void TearDown() override {
        if (object != nullptr) object->Release();
        ReleaseSceneRenderSettings();
        // The battle manager is a member of the fixture, so the global slot would dangle once the
        // fixture is destroyed.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        CArchiveFixture::TearDown();
    }

    // Writes the tables with these zone records (and the sample's other sections) and makes the object.
    void Make(const std::vector<content::SStageZoneRecord>& zones, std::int32_t twoViews = 0) {
        // One entry for each section; those not filled below stay as empty byte lists.
        std::vector<std::vector<std::uint8_t>> sections(kStageParamSectionCount);
        // Records are laid end to end in the given order, so a zone's place in the list is the
        // number the cell byte selects. Its key is separate data.
        for (const content::SStageZoneRecord& zone : zones)
            for (std::uint8_t byte : content::WriteStageZoneRecord(zone)) sections[kStageZoneSection].push_back(byte);
        sections[kStageSettingsSection] = content::WriteStageSettingsRow({});
        content::ArchiveContent files;
        files[kStageParamFileId] = {content::WriteStageParamTable(sections)};
        // A failed assertion leaves only Make, not the calling test, which is why callers check
        // HasFatalFailure before they use the object.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        object = CStageObject::Create({GetPool(1), &stage, 0, twoViews});
        ASSERT_NE(object, nullptr);
    }

    CBattleManager battle;
    CCameraDirector director;
    CUnit unit;
    // Starts zeroed, so the unit stands in zone record 0 until a test writes the zone byte.
    std::uint8_t cell[SStageCellLayout::kBytes] = {};
    CAreaGrid grid;
    CStageManager stage;
    // Owned by the fixture. A test that releases it must also set it to null, or TearDown would
    // release it a second time.
    CStageObject* object = nullptr;
};

// Makes a type 1 zone. Distance and height are the two legs of a right triangle: 300 and 400 ask
// for a camera distance of 500, the hypotenuse, and a pitch of 0.6435, the angle whose tangent is
// 300 / 400. The pitch limits are in degrees.
content::SStageZoneRecord Orbit(std::int8_t key, float d, float h, float minPitch = -90.0f, float maxPitch = 90.0f) {
    content::SStageZoneRecord zone;
    zone.key = key;
    zone.type = 1;
    zone.distance = d;
    zone.height = h;
    zone.minPitch = minPitch;
    zone.maxPitch = maxPitch;
    return zone;
}

TEST_F(StageObjectTest, OrbitZonesAskForPitchAndDistanceWithinTheirLimits) {
    // The empty record fills index 0, so that the keys 1 to 5 match both the records' places and
    // the cell bytes that pick them. In zone 4 the minimum of 30 lies above the maximum of 20: the
    // computed 36.9 degrees is first cut to 20 and then raised to 30.
    Make({{}, Orbit(1, 300.0f, 400.0f), Orbit(2, 40.0f, 0.0f), Orbit(3, 60.0f, 0.0f),
          Orbit(4, 300.0f, 400.0f, 30.0f, 20.0f), Orbit(5, 400.0f, 300.0f, -90.0f, 20.0f)});
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        // Serves both as the cell byte to write and as the key expected back.
        std::uint8_t zone;
        // In radians, already held to the zone's limits.
        float pitch;
        float distance;  // unset: the present preset's
    } cases[] = {
        {1, 0.6435011f, 500.0f},
        {2, 1.5725436f, kCameraValueUnset},  // 40 is not above 50
        {3, 1.5725436f, 60.0f},
        {4, 30.0f * kRadians, 500.0f},  // the minimum is applied last
        {5, 20.0f * kRadians, 500.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.zone));
        // A new director drops the previous case's request, so a case that asked for nothing could
        // not pass on old values. The set count is lost with it and must be given again.
        director = CCameraDirector();
        director.setCount = 1;
        cell[SStageCellLayout::kZoneByte] = c.zone;
        object->SubmitViewCamera(0, zuno::S_CAMERA{});
        const CPlayerCameraSet& set = director.sets[0];
        // The mode tells which kind of stage shot was requested, so it is settled before the
        // preset's values are read.
        ASSERT_EQ(set.mode, kCameraModeStagePreset);
        EXPECT_EQ(set.priority, 130u);
        const SStagePresetShot& request = set.stageShots.preset;
        EXPECT_NEAR(request.values[CFollowCamera::kPitch], c.pitch, 1e-5f);
        EXPECT_NEAR(request.values[CFollowCamera::kDistance], c.distance, 1e-3f);
        // A type 1 zone leaves yaw open and both words at 0; the type 2 zone in the next test
        // fills them.
        EXPECT_EQ(request.values[CFollowCamera::kYaw], kCameraValueUnset);
        EXPECT_EQ(request.words[0], 0);
        EXPECT_EQ(request.words[1], 0);
        EXPECT_EQ(object->zoneCameras[0].zoneType, 1);
        EXPECT_EQ(object->zoneCameras[0].zoneKey, c.zone);
        // The zone camera record keeps the unit's position, here the x given in SetUp.
        EXPECT_EQ(object->zoneCameras[0].position.x, 250.0f);
    }
}

// The records sit at places 1 to 4 but carry keys 6 to 9, which shows that the cell byte selects
// by place while the key is only reported back.
TEST_F(StageObjectTest, YawFocusAndPointZonesMakeTheirOwnRequests) {
    content::SStageZoneRecord yaw = Orbit(6, 300.0f, 400.0f);
    // Type 2 computes pitch and distance as type 1 does, from the same 300 and 400, and adds a yaw
    // and offsets.
    yaw.type = 2;
    yaw.yaw = 90.0f;
    // Values 0 and 2 come back as the request's right and forward entries.
    yaw.yawValues[0] = 1.0f;
    yaw.yawValues[2] = 3.0f;
    content::SStageZoneRecord focus;
    focus.key = 7;
    focus.type = 3;
    focus.point[0] = 10.0f;
    focus.point[1] = 20.0f;
    focus.point[2] = 30.0f;
    focus.focusValues[0] = 4.0f;
    focus.focusValues[1] = 5.0f;
    focus.focusValue = 6.0f;
    // Copies the focus record, so a difference in the request can come only from the type.
    content::SStageZoneRecord point = focus;
    point.key = 8;
    point.type = 4;
    content::SStageZoneRecord unknown = focus;
    unknown.key = 9;
    unknown.type = 5;
    Make({{}, yaw, focus, point, unknown});
    ASSERT_FALSE(HasFatalFailure());

    director.setCount = 1;
    CPlayerCameraSet& set = director.sets[0];
    cell[SStageCellLayout::kZoneByte] = 1;
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    ASSERT_EQ(set.mode, kCameraModeStagePreset);
    const SStagePresetShot& request = set.stageShots.preset;
    // The record's 90 degrees, converted to radians.
    EXPECT_NEAR(request.values[CFollowCamera::kYaw], 1.5707964f, 1e-6f);
    EXPECT_NEAR(request.values[CFollowCamera::kPitch], 0.6435011f, 1e-5f);
    EXPECT_NEAR(request.values[CFollowCamera::kDistance], 500.0f, 1e-3f);
    EXPECT_EQ(request.values[CFollowCamera::kRight], 1.0f);
    EXPECT_EQ(request.values[CFollowCamera::kForward], 3.0f);
    EXPECT_EQ(request.params[5], 8.0f);
    EXPECT_EQ(request.params[9], 16.0f);
    EXPECT_EQ(request.words[0], 1);
    EXPECT_EQ(request.words[1], 1);

    cell[SStageCellLayout::kZoneByte] = 2;
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    ASSERT_EQ(set.mode, kCameraModeStageFocus);
    EXPECT_EQ(set.priority, 130u);
    // Type 3 uses the zone's point as the target, so its y is 20, and takes the z of the eye from
    // focusValue, 6.
    EXPECT_EQ(set.stageShots.focusPoint.target.y, 20.0f);
    EXPECT_EQ(set.stageShots.focusPoint.eye.z, 6.0f);

    cell[SStageCellLayout::kZoneByte] = 3;
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    ASSERT_EQ(set.mode, kCameraModeStageLine);
    // Type 4 holds the same point but uses it as the eye, so z is now 30 instead of 6.
    EXPECT_EQ(set.stageShots.linePoint.eye.z, 30.0f);

    // An unknown type asks for nothing, but the record keeps the zone it stood in.
    set.flags = 0;
    cell[SStageCellLayout::kZoneByte] = 4;
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    // The mode is left over from the previous zone. The flags, cleared just before the call, are
    // what show that no new request was made.
    EXPECT_EQ(set.mode, kCameraModeStageLine);
    EXPECT_EQ(set.flags, 0u);
    EXPECT_EQ(object->zoneCameras[0].zoneType, 5);
    EXPECT_EQ(object->zoneCameras[0].zoneKey, 9);
}

TEST_F(StageObjectTest, ZoneCamerasAskNothingOutsideZonesWhenOffOrWithoutAUnit) {
    // There is no filler record here, so the zone with key 1 is record 0 and the zone count is 2.
    Make({Orbit(1, 300.0f, 400.0f), Orbit(2, 300.0f, 400.0f)});
    ASSERT_FALSE(HasFatalFailure());
    director.setCount = 1;
    CPlayerCameraSet& set = director.sets[0];
    // A cell value at or above the zone count reads zone record 0.
    cell[SStageCellLayout::kZoneByte] = 2;
    // Byte 2 equals the count, the first value out of range. Key 1 in the result proves that
    // record 0 was read, not the record whose key is 2.
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    EXPECT_EQ(set.mode, kCameraModeStagePreset);
    EXPECT_EQ(object->zoneCameras[0].zoneKey, 1);
    // Puts the set into a state no zone request leaves behind, so the checks at the end catch a
    // request from any of the three calls below.
    set.mode = kCameraModeFollow;
    set.flags = 0;

    object->SetZoneCameraEnabled(0, 0);
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    object->SetZoneCameraEnabled(1, 0);
    // View 0 still has its player, but without a unit there is no position from which to find a
    // cell.
    battle.playerUnit[0] = nullptr;
    object->SubmitViewCamera(0, zuno::S_CAMERA{});
    object->SubmitViewCamera(1, zuno::S_CAMERA{});  // no player shows in view 1
    EXPECT_EQ(set.mode, kCameraModeFollow);
    EXPECT_EQ(set.flags, 0u);
}

TEST_F(StageObjectTest, RegisterRenderPassesFillsBothViewsLists) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    object->RegisterRenderPasses();
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    struct SEntry {
        std::int32_t priority;
        int coordinator;
        std::int32_t targetMode;
        std::uint32_t flags;
    };
    // Given in the order the scene list is walked, which is by rising priority. The second number
    // is the index of the coordinator that the pass runs.
    const SEntry expected[] = {{32, 5, 1, CSceneRenderSettings::kStagePassFlag}, {33, 3, 1, 0}, {35, 4, 0, 0},
                               {65, 6, 0, 0}};
    for (std::int32_t view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        const SRenderViewRecord* record = settings->GetViewRecord(view);
        const SRenderPassNode* node = record->scene.head;
        for (const SEntry& entry : expected) {
            // Stops before a short list would lead to reading through null.
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->priority, entry.priority);
            // The nodes point at coordinators inside the stage object, the same ones for both
            // views, so the object must stay in place while its passes are registered.
            EXPECT_EQ(node->object, &object->coordinators[entry.coordinator]);
            EXPECT_EQ(node->targetMode, entry.targetMode);
            EXPECT_EQ(node->flags, entry.flags);
            node = node->next;
        }
        // The end of the list right after the fourth node shows that nothing else was added.
        EXPECT_EQ(node, nullptr);
        ASSERT_EQ(record->overlays.used, 1);
        EXPECT_EQ(record->overlays.head->object, &object->coordinators[1]);
        EXPECT_EQ(record->overlays.head->priority, 1);
        ASSERT_EQ(record->shadows.used, 1);
        EXPECT_EQ(record->shadows.head->object, &object->coordinators[7]);
        EXPECT_EQ(record->shadows.head->priority, 32);
    }
}

TEST_F(StageObjectTest, CreateSetsTheViewMaskAndTheZoneCamerasByTheBattlesViews) {
    // Set before Make because creation reads which views the battle uses.
    battle.cameraSet[1] = 1;
    Make({}, 1);
    ASSERT_FALSE(HasFatalFailure());
    // One bit for each view: 1 | 2 = 3 with both in use, and 1 when only view 0 is.
    EXPECT_EQ(object->viewMask, 3u);
    EXPECT_EQ(object->zoneCameras[0].player, 0);
    EXPECT_EQ(object->zoneCameras[0].enabled, 1);
    EXPECT_EQ(object->zoneCameras[1].player, 1);
    EXPECT_EQ(object->context.stageObject, object);
    EXPECT_NE(object->context.jobSystem, nullptr);
    EXPECT_NE(object->terrain, nullptr);
    // Make overwrites the pointer, so the first object has to be released before the second is
    // created.
    object->Release();
    object = nullptr;

    battle.cameraSet[1] = CBattleManager::kNone;
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(object->viewMask, 1u);
    EXPECT_EQ(object->zoneCameras[1].player, StageZoneCamera::kNoPlayer);
    EXPECT_EQ(object->zoneCameras[1].enabled, 0);
}

TEST_F(StageObjectTest, CreateFailsWithoutTheParameterTablesAndLeavesNothing) {
    // The archives are written without the parameter file but the read manager exists, so it is
    // the missing tables that make creation fail.
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, {}));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // Measured after the read manager is made, so its memory is not counted; an equal figure
    // afterwards means the failed creation gave back all it took.
    const std::int32_t before = GetPool(1)->BytesInUse();
    EXPECT_EQ(CStageObject::Create({GetPool(1), &stage, 0, 0}), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
}

TEST_F(StageObjectTest, ThePointLightIsTheLastLitObjectAboveGround) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    // The views read below need Finish to have run.
    ASSERT_EQ(object->Finish(nullptr), 1);
    CMapObjectTable* table = CreateTestMapObjectTable(GetPool(1), {});
    ASSERT_NE(table, nullptr);
    object->context.mapObjectTable = table;
    zuno::CSceneContext* lights = zuno::CSceneContext::CreateSceneContext(0x20, GetPool(1));
    ASSERT_NE(lights, nullptr);
    object->views[0]->params.SetContext(3, lights);
    // The parameters keep a reference of their own after SetContext, which is why the lights can
    // still be read once the test has given up its reference.
    lights->Release();
    // Fetched once and read after both passes, so the stage writes its light in place at index 1.
    auto* entries = static_cast<const zuno::S_POINT_LIGHT*>(lights->GetLights(1));

    // No lit object: the stage's entry goes dark.
    object->RunStagePass();
    EXPECT_EQ(entries[1].color.w, 1.0f);
    EXPECT_EQ(entries[1].color.x, 0.0f);

    // The first object drops out for its height of -5 and the third for its range of 0. Of the two
    // left, the later one in the table wins, so red should be 0.4 and not 0.2.
    CLitObject below(-5.0f, 100.0f, 0.1f);
    CLitObject first(10.0f, 20.0f, 0.2f);
    CLitObject unlit(30.0f, 0.0f, 0.3f);
    CLitObject second(20.0f, 30.0f, 0.4f);
    ReleaseTestMapObjectTable(table);
    table = CreateTestMapObjectTable(GetPool(1), {&below, &first, &unlit, &second});
    ASSERT_NE(table, nullptr);
    // The old table is already gone, so the context must get the new one before the next pass
    // runs.
    object->context.mapObjectTable = table;
    object->RunStagePass();
    EXPECT_EQ(entries[1].color.x, 0.4f);
    EXPECT_EQ(entries[1].color.w, 1.0f);
    EXPECT_EQ(entries[1].position.y, 20.0f);
    // The range is stored squared: 30 * 30 = 900.
    EXPECT_EQ(entries[1].attenuation.w, 900.0f);
    EXPECT_EQ(entries[0].color.x, 0.0f) << "the first kind-1 entry is left alone";
    // The table belongs to the test, so the context lets go of it before it is released and before
    // TearDown releases the object.
    object->context.mapObjectTable = nullptr;
    ReleaseTestMapObjectTable(table);
}

// A map object that records the view entries it took and the frames it got none.
class CEntryRecordingObject final : public CMapObject {
public:
    explicit CEntryRecordingObject(std::uint8_t byte) {
        // Holds the view update flag or 0, which decides whether the stage hands this object its
        // entries.
        objectByte = byte;
        StateFlags() = 0x10;  // visible in view mode 0
    }
    // Keeps only a copy of the weight, so nothing points into the queue after the call.
    void TakeViewEntry(StageRenderContext* /*context*/, const void* entry) override {
        weights.push_back(static_cast<const StageInstanceEntry*>(entry)->weight);
    }
    void OnNotSeen() override { ++notSeen; }
    // One value for each entry taken, in order of arrival, so a repeated delivery would show up as
    // well.
    std::vector<float> weights;
    int notSeen = 0;
};

TEST_F(StageObjectTest, OnlyObjectsWithTheViewUpdateFlagTakeTheirEntries) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    CEntryRecordingObject flagged(CMapObject::kViewUpdateFlag);
    CEntryRecordingObject unflagged(0);
    CEntryRecordingObject faded(CMapObject::kViewUpdateFlag);
    CEntryRecordingObject spare(0);
    CMapObjectTable* table = CreateTestMapObjectTable(GetPool(1), {&flagged, &unflagged, &faded, &spare});
    ASSERT_NE(table, nullptr);
    object->context.mapObjectTable = table;
    ASSERT_EQ(object->Finish(nullptr), 1);
    CStageMaterialQueue* queue = object->views[0]->materialQueue;
    StageInstanceEntry* entries = queue->Instances();
    entries[0] = {{1, 1, 1}, 0.5f, 100.0f, 0.5f, 0, 0, {}};
    entries[1] = {{1, 1, 1}, 1.0f, 100.0f, 1.0f, 1, 0, {}};
    entries[2] = {{1, 1, 1}, 0.0f, 100.0f, 0.0f, 2, 0, {}};
    // An index past the table is passed over.
    entries[3] = {{1, 1, 1}, 1.0f, 100.0f, 1.0f, 3, 0, {}};
    // The entries were written straight into the queue's storage, so the count has to be set by
    // hand for the pass to see them.
    queue->instanceList.count = 4;
    object->RunStagePass();
    EXPECT_EQ(flagged.weights, std::vector<float>{0.5f});
    EXPECT_EQ(flagged.notSeen, 0);
    // Its entry has full weight, yet without the flag the object is told it was not seen instead
    // of being given the entry.
    EXPECT_TRUE(unflagged.weights.empty());
    EXPECT_EQ(unflagged.notSeen, 1);
    EXPECT_TRUE(faded.weights.empty()) << "an entry without weight is not taken";
    EXPECT_EQ(faded.notSeen, 1);
    object->context.mapObjectTable = nullptr;
    ReleaseTestMapObjectTable(table);
}

TEST_F(StageObjectTest, MaterialCoordinatorsFollowTheDisableBits) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(object->Finish(nullptr), 1);
    // A material set of the sample's archives on a device: the first pass clears the depth-pass flag of its
    // light-map shaders, the second leaves alpha blending on.
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(shaders, nullptr);
    // The creators are registered before the material set is made, because shaders look up their
    // accessories by name while being created.
    RegisterStageAccessoryCreators();
    zuno::CreateDefaultLightMapParameter();
    CStageFileSourceDouble source;
    AddSampleMaterialShaders(&source);
    CStageMaterialSet* set = CStageMaterialSet::Create({0, GetSceneRenderSettings(), nullptr}, GetPool(1));
    ASSERT_NE(set, nullptr);
    object->context.materialSet = set;
    zuno::CShader* lightMapped = set->GetTechnique('e')->shader;
    const struct {
        std::uint8_t disable;
        // Whether coordinator 5, and in the next field coordinator 6, is expected to draw. The
        // last row sets bits meant for other parts of the stage, which must leave both material
        // passes running.
        bool first;
        bool second;
    } cases[] = {{0, true, true},
                 {CStageObject::kDisableMaterials, false, true},
                 {CStageObject::kDisableSecondPass, true, false},
                 {CStageObject::kDisableTerrain | CStageObject::kDisableExtraModel, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.disable));
        object->disableFlags = c.disable;
        // Set by hand each time, so that finding it cleared proves the first pass drew in this
        // very case.
        lightMapped->flags |= zuno::CShader::kFlagCoordinates;
        object->coordinators[5].Execute(nullptr);
        EXPECT_EQ((lightMapped->flags & zuno::CShader::kFlagCoordinates) == 0, c.first);
        // Blending starts off for the same reason: only the second pass can have turned it on.
        device->SetAlphaBlendEnable(0, 0);
        object->coordinators[6].Execute(nullptr);
        EXPECT_EQ(device->GetAlphaBlendEnable(0) == 1, c.second);
    }
    // Coordinator 5 selects the current view before it draws.
    object->disableFlags = 0;
    object->currentView = 1;
    object->coordinators[5].Execute(nullptr);
    EXPECT_EQ(object->context.viewIndex, 1);
    // The view index and the queue must change together, or one view's items would be drawn with
    // the other's state.
    EXPECT_EQ(object->context.materialQueue, object->views[1]->materialQueue);
    // The set is the test's to release, so the context drops its pointer first.
    object->context.materialSet = nullptr;
    set->Release();
    ReleaseStageAccessoryCreators();
    // A result of 0 means no reference is left. The device goes last, since the manager was
    // created on it.
    EXPECT_EQ(shaders->Release(), 0);
    device->Release();
}

TEST_F(StageObjectTest, ViewDataCarryTheBudgetsOfTheViewCount) {
    for (std::int32_t twoViews : {0, 1}) {
        SCOPED_TRACE(twoViews);
        Make({}, twoViews);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(object->Finish(nullptr), 1);
        const CStageViewData::SQueueBudget& budget =
            twoViews != 0 ? CStageViewData::kTwoViewBudget : CStageViewData::kOneViewBudget;
        // Both views are built even for a single-view game, and both get the budget chosen by the
        // view count.
        for (std::int32_t view = 0; view < 2; ++view) {
            const CStageMaterialQueue* queue = object->views[view]->materialQueue;
            EXPECT_EQ(queue->instanceList.capacity, budget.instances);
            EXPECT_EQ(queue->partList.capacity, budget.parts);
            EXPECT_EQ(queue->renderItems.capacity, budget.renderItems);
            EXPECT_EQ(object->views[view]->viewIndex, view);
        }
        EXPECT_EQ(object->context.viewIndex, 0) << "view 0 is selected";
        object->Release();
        object = nullptr;
        // Make creates a read manager again on the next turn, after writing the archives anew.
        ReleaseFileReadManager();
    }
}

TEST_F(StageObjectTest, AnExtraModelWhoseFilesAreMissingIsRefused) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    // Index -1 counts as success with nothing loaded, so a result of 1 does not promise that
    // extraModel is set.
    EXPECT_EQ(object->LoadExtraModel(GetPool(1), 0, -1), 1) << "no extra model asked for";
    // Make wrote only the parameter file, so model 3 has no files. The call returns 0 and leaves
    // both pointers null rather than half loaded.
    EXPECT_EQ(object->LoadExtraModel(GetPool(1), 0, 3), 0);
    EXPECT_EQ(object->extraModel, nullptr);
    EXPECT_EQ(object->extraTexture, nullptr);
}

TEST_F(StageObjectTest, EachViewsSkyFollowsItsPlayerViewsCamera) {
    Make({});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    CGameSystemManager* system = GetGameSystemManager();
    for (std::int32_t view = 0; view < CStageObject::kViewCount; ++view) {
        ASSERT_NE(object->extraDisplays[view], nullptr);
        EXPECT_EQ(object->extraDisplays[view]->skyValues[1], 30.0f) << "stage 0's settings row";
        // Each view gets its own x, 100 and 200, so a sky that followed the wrong camera would be
        // noticed.
        const float x = 100.0f * static_cast<float>(view + 1);
        SetupLookAtCamera(system->playerViews[view].currentCamera, 16.0f / 9.0f, {x, 10.0f, 0.0f, 1.0f},
                          {x, 10.0f, 100.0f, 1.0f});
    }
    // Copies the player views' cameras into the skies, so it has to run after the cameras are
    // placed.
    object->PreUpdateAndKick(1.0f);
    EXPECT_EQ(object->extraDisplays[0]->camera.camera.eye.x, 100.0f);
    EXPECT_EQ(object->extraDisplays[1]->camera.camera.eye.x, 200.0f);
    // The fixture's battle is not the system's to release.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    ReleaseGameSystemManager();
}

}  // namespace
