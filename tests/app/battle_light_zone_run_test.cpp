// The sample stage's lighting presets, camera zone and linked door in the battle run, as a new player meets
// them in the device's frame log: the stage's light fades from area 1's preset to area 2's as player 0's unit
// walks across, the view looks from the camera zone's point while the unit stands by the zone object and is
// given back when it walks away, and the lever works the door from the set-up on.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/stage_environment.h"
#include "game/stage/usable_map_object.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/sample_stage.h"
#include "tools/content/stage_param_writer.h"

namespace {

using Sample = content::SSampleStage;

// The register of a constant that a drawn program declares, read from its code's constant table; -1 when it
// declares none of the name.
template <class TShader>
int RegisterOf(TShader* shader, const char* name) {
    if (shader == nullptr) return -1;
    d3d9::UINT size = 0;
    if (shader->GetFunction(nullptr, &size) != d3d9::D3D_OK || size == 0) return -1;
    std::vector<d3d9::DWORD> code(size / sizeof(d3d9::DWORD));
    if (shader->GetFunction(code.data(), &size) != d3d9::D3D_OK) return -1;
    d3d9::ID3DXConstantTable* table = nullptr;
    if (d3d9::D3DXGetShaderConstantTable(code.data(), size, &table) != d3d9::D3D_OK) return -1;
    int index = -1;
    if (const d3d9::D3DXHANDLE handle = table->GetConstantByName(0, name)) {
        d3d9::D3DXCONSTANT_DESC desc{};
        if (table->GetConstantDesc(handle, &desc, nullptr) == d3d9::D3D_OK)
            index = static_cast<int>(desc.RegisterIndex);
    }
    table->Release();
    return index;
}

// What one frame's log shows of the view: the stage's draw (its light's colour and direction, the eye and the
// world-to-projection matrix it is seen with) and the water's first colour.
struct SLoggedView {
    bool stage = false;
    zuno::S_VECTOR4 lightColour = {};
    zuno::S_VECTOR4 lightDirection = {};
    zuno::S_VECTOR4 eye = {};
    zuno::S_MATRIX44 worldToProjection = {};
    bool water = false;
    zuno::S_VECTOR4 waterColour = {};
};

zuno::S_VECTOR4 Register(const float (*bank)[4], int index) {
    return {bank[index][0], bank[index][1], bank[index][2], bank[index][3]};
}

SLoggedView ReadLoggedView(const d3d9::CFrameLog& log) {
    SLoggedView out;
    for (const d3d9::SDrawRecord& draw : log.Draws()) {
        const d3d9::SBindingBlock& bound = log.Bindings(draw);
        d3d9::SShaderConstants constants{};
        const int colour = RegisterOf(bound.pixelShader, "litCol");
        const int matrix = RegisterOf(bound.vertexShader, "mW2P");
        if (!out.stage && colour >= 0 && matrix >= 0) {
            log.GetConstants(draw, &constants);
            out.stage = true;
            out.lightColour = Register(constants.pixelFloat, colour);
            out.lightDirection = Register(constants.vertexFloat, RegisterOf(bound.vertexShader, "litDir"));
            out.eye = Register(constants.vertexFloat, RegisterOf(bound.vertexShader, "vEye"));
            // A column to a register.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    out.worldToProjection.m[r][c] = constants.vertexFloat[matrix + c][r];
        }
        const int water = RegisterOf(bound.pixelShader, "cOceanColor0");
        if (!out.water && water >= 0) {
            log.GetConstants(draw, &constants);
            out.water = true;
            out.waterColour = Register(constants.pixelFloat, water);
        }
    }
    return out;
}

zuno::S_VECTOR4 PresetVector(const std::uint8_t* preset, std::uint32_t offset) {
    zuno::S_VECTOR4 value;
    std::memcpy(&value, preset + offset, sizeof value);
    return value;
}

float Distance3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Where a point lands on the screen through a world-to-projection matrix (row vectors): x and y from -1 to 1.
zuno::S_VECTOR4 OnScreen(const zuno::S_MATRIX44& m, const zuno::S_VECTOR4& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3], out[3]};
}

class BattleLightZoneRunTest : public CBattlePlayFixture {
protected:
    // The battle on one view, played until it plays.
    void StartPlaying() {
        LoadBattle(1);
        if (HasFatalFailure()) return;
        ASSERT_NE(PlayWithPlayerSquads(), nullptr);
        director = GetBattleManager()->cameraDirector;
        ASSERT_NE(director, nullptr);
    }

    static CPlayerViewController& View() { return GetGameSystemManager()->playerViews[0]; }

    // Player 0's unit walks in a straight line over `frames` frames, a step a frame; `each` sees every
    // frame's log after the frame.
    template <class TEach>
    static void Walk(float fromX, float fromZ, float toX, float toZ, int frames, TEach each) {
        for (int frame = 1; frame <= frames; ++frame) {
            const float t = static_cast<float>(frame) / static_cast<float>(frames);
            MovePlayerUnit(0, fromX + (toX - fromX) * t, fromZ + (toZ - fromZ) * t);
            if (::testing::Test::HasFatalFailure()) return;
            Frame();
            each(ReadLoggedView(LastFrame()));
        }
    }

    CCameraDirector* director = nullptr;
};

TEST_F(BattleLightZoneRunTest, WalkingFromAreaOneToAreaTwoFadesTheStagesLightOverAboutThreeSeconds) {
    CWatchdog watchdog("the light fade's run");
    StartPlaying();
    if (HasFatalFailure()) return;
    CPlayerViewController& view = View();
    ASSERT_GE(view.GetPresetCount(), 3u);
    const std::uint8_t* west = view.GetPreset(1);
    const std::uint8_t* east = view.GetPreset(2);
    using L = SLightingPresetLayout;
    const zuno::S_VECTOR4 westColour = PresetVector(west, L::kSet0Light0Colour);
    const zuno::S_VECTOR4 eastColour = PresetVector(east, L::kSet0Light0Colour);
    ASSERT_NE(westColour.x, eastColour.x);

    // In area 1 out of the camera zone's reach, the stage is drawn in area 1's light, shining straight down.
    constexpr float kRow = 4250.0f;
    MovePlayerUnit(0, 2300.0f, kRow);
    for (int frame = 0; frame < 60; ++frame) Frame();
    ASSERT_EQ(director->GetMode(0), kCameraModeFollow);
    ASSERT_EQ(view.presetIndex, 1);
    const SLoggedView before = ReadLoggedView(LastFrame());
    ASSERT_TRUE(before.stage);
    EXPECT_FLOAT_EQ(before.lightColour.x, westColour.x);
    EXPECT_FLOAT_EQ(before.lightColour.y, westColour.y);
    EXPECT_FLOAT_EQ(before.lightColour.z, westColour.z);
    EXPECT_FLOAT_EQ(before.lightColour.w, 0.0f) << "the fourth component blends toward 0";
    EXPECT_FLOAT_EQ(before.lightDirection.y, -1.0f);

    // A second's walk east across the areas' border (x 2500), then standing on until the fade ends.
    std::vector<SLoggedView> frames;
    std::vector<float> weights;
    int changed = -1;
    const auto record = [&](const SLoggedView& logged) {
        frames.push_back(logged);
        weights.push_back(view.weight);
        if (changed < 0 && view.presetIndex == 2) changed = static_cast<int>(frames.size()) - 1;
    };
    Walk(2300.0f, kRow, 2900.0f, kRow, 60, record);
    if (HasFatalFailure()) return;
    for (int frame = 0; frame < 300 && view.weight < 1.0f; ++frame) {
        Frame();
        record(ReadLoggedView(LastFrame()));
    }
    ASSERT_GE(changed, 0) << "the camera's target reached area 2";
    EXPECT_EQ(director->GetMode(0), kCameraModeFollow);
    // The weight grows from 0 to 1 at 0.333 a second.
    const int full = static_cast<int>(weights.size()) - 1;
    ASSERT_EQ(weights[full], 1.0f);
    ExpectAbout(full - changed + 1, 3.0f);
    // The frame log shows each update's light in the next frame: the colour leaves area 1's at once, lies
    // between the two, comes nearer area 2's every frame and is area 2's when the weight is whole.
    for (int f = 0; f <= changed; ++f)
        EXPECT_FLOAT_EQ(frames[f].lightColour.x, westColour.x) << "frame " << f;
    const SLoggedView& first = frames[changed + 1];
    EXPECT_GT(std::fabs(first.lightColour.x - westColour.x), 1e-5f);
    EXPECT_GT(std::fabs(first.lightColour.x - eastColour.x), 1e-2f);
    EXPECT_EQ(first.lightColour.x > westColour.x, eastColour.x > westColour.x) << "toward area 2's colour";
    for (int f = changed + 2; f <= full; ++f) {
        EXPECT_LE(Distance3(frames[f].lightColour, eastColour),
                  Distance3(frames[f - 1].lightColour, eastColour) + 1e-6f)
            << "frame " << f;
        EXPECT_FLOAT_EQ(frames[f].lightDirection.y, -1.0f) << "frame " << f;
    }
    Frame();
    const SLoggedView after = ReadLoggedView(LastFrame());
    EXPECT_FLOAT_EQ(after.lightColour.x, eastColour.x);
    EXPECT_FLOAT_EQ(after.lightColour.y, eastColour.y);
    EXPECT_FLOAT_EQ(after.lightColour.z, eastColour.z);

    // The water takes its colours from the view's preset (V5 and V6), which the stage's water draw shows.
    const CStageEnvironment* environment = GetStageEnvironment();
    ASSERT_NE(environment, nullptr);
    const zuno::S_VECTOR4 v5 = PresetVector(east, L::kV5);
    const zuno::S_VECTOR4 v6 = PresetVector(east, L::kV6);
    EXPECT_EQ(environment->waterColourA.x, v5.x);
    EXPECT_EQ(environment->waterColourA.w, v5.w);
    EXPECT_EQ(environment->waterColourB.y, v6.y);
    // The sea is drawn while the view takes in some of it: its colour before the change and at the fade's
    // end.
    const SLoggedView* westWater = nullptr;
    const SLoggedView* eastWater = nullptr;
    for (int f = 0; f <= full; ++f) {
        if (frames[f].water && f <= changed) westWater = &frames[f];
        if (frames[f].water && f > changed) eastWater = &frames[f];
    }
    ASSERT_NE(westWater, nullptr);
    ASSERT_NE(eastWater, nullptr);
    EXPECT_GT(Distance3(eastWater->waterColour, westWater->waterColour), 1e-2f)
        << "the water's colour changed with the area";
}

TEST_F(BattleLightZoneRunTest, ByTheCameraZoneObjectTheViewLooksFromTheZonesPointAndWalkingAwayGivesItBack) {
    CWatchdog watchdog("the camera zone's run");
    StartPlaying();
    if (HasFatalFailure()) return;
    const CPlayerCameraSet& set = *director->GetPlayerCameraSet(0);
    CUnit* unit = PlayerUnit(0);
    ASSERT_NE(unit, nullptr);
    // The set-up puts player 0 within the zone object's reach, though other objects stand nearer: from its
    // first frames the view is on the zone's line camera at the priority of a nearby zone object.
    const zuno::S_VECTOR4 zone = {Sample::kCameraZone[0], 0.0f, Sample::kCameraZone[1], 1.0f};
    ASSERT_LT(Distance3(unit->position, {zone.x, unit->position.y, zone.z, 1.0f}),
              CStageCameraZones::kNearRange);
    ASSERT_EQ(director->GetMode(0), kCameraModeStageLine);
    EXPECT_EQ(set.priority, CStageCameraZones::kNearbyPriority);
    const zuno::S_VECTOR4 point = {content::kSampleCameraZonePoint[0], content::kSampleCameraZonePoint[1],
                                   content::kSampleCameraZonePoint[2], 1.0f};

    // The eye the frame log shows moves to the zone's point, a little nearer every frame, and stays inside
    // the camera's dead zone around it (64, 32, 64) looking at the unit.
    float lastDistance = 1e30f;
    SLoggedView logged;
    for (int frame = 0; frame < 150; ++frame) {
        Frame();
        logged = ReadLoggedView(LastFrame());
        ASSERT_TRUE(logged.stage) << "frame " << frame;
        ASSERT_EQ(director->GetMode(0), kCameraModeStageLine) << "frame " << frame;
        const float distance = Distance3(logged.eye, point);
        EXPECT_LE(distance, lastDistance + 1e-3f) << "frame " << frame;
        lastDistance = distance;
    }
    const auto expectAtThePoint = [&point](const SLoggedView& seen) {
        EXPECT_LE(std::fabs(seen.eye.x - point.x), 64.01f);
        EXPECT_LE(std::fabs(seen.eye.y - point.y), 32.01f);
        EXPECT_LE(std::fabs(seen.eye.z - point.z), 64.01f);
    };
    expectAtThePoint(logged);
    const auto expectUnitInView = [](const SLoggedView& seen, const CUnit* walker, int frame) {
        const zuno::S_VECTOR4 screen = OnScreen(seen.worldToProjection, walker->position);
        EXPECT_GT(screen.w, 0.0f) << "frame " << frame;
        EXPECT_LT(std::fabs(screen.x), 0.25f) << "frame " << frame;
        EXPECT_LT(std::fabs(screen.y), 0.25f) << "frame " << frame;
    };
    expectUnitInView(logged, unit, -1);

    // Walking 500 along x inside the reach the eye stays at the point and the view turns after the unit.
    const zuno::S_MATRIX44 standing = logged.worldToProjection;
    const float startX = unit->position.x;
    const float startZ = unit->position.z;
    int frame = 0;
    Walk(startX, startZ, startX + 500.0f, startZ, 60, [&](const SLoggedView& seen) {
        EXPECT_EQ(director->GetMode(0), kCameraModeStageLine) << "frame " << frame;
        expectAtThePoint(seen);
        logged = seen;
        ++frame;
    });
    if (HasFatalFailure()) return;
    for (int settle = 0; settle < 30; ++settle) Frame();
    logged = ReadLoggedView(LastFrame());
    expectAtThePoint(logged);
    expectUnitInView(logged, unit, frame);
    EXPECT_GT(std::fabs(logged.worldToProjection.m[0][0] - standing.m[0][0]), 1e-2f) << "the view turned";

    // Walking out of the reach gives the view back to the follow camera at its own priority: the eye comes
    // down from the point to the unit.
    const float fromX = unit->position.x;
    int left = -1;
    int back = -1;
    frame = 0;
    Walk(fromX, startZ, 3000.0f, 3000.0f, 60, [&](const SLoggedView&) {
        const bool inReach = Distance3(unit->position, {zone.x, unit->position.y, zone.z, 1.0f}) <
                             CStageCameraZones::kNearRange;
        if (left < 0 && !inReach) left = frame;
        if (back < 0 && director->GetMode(0) == kCameraModeFollow) back = frame;
        ++frame;
    });
    if (HasFatalFailure()) return;
    ASSERT_GE(left, 0);
    EXPECT_GE(back, left) << "the zone holds the view while the unit is within reach";
    EXPECT_LE(back, left + 2) << "and lets it go as the unit leaves";
    for (int settle = 0; settle < 60; ++settle) Frame();
    EXPECT_EQ(director->GetMode(0), kCameraModeFollow);
    EXPECT_EQ(set.priority, 128u);
    logged = ReadLoggedView(LastFrame());
    // The follow camera stands the character's camera distance behind the unit, give or take its lag.
    EXPECT_LT(std::hypot(logged.eye.x - unit->position.x, logged.eye.z - unit->position.z),
              static_cast<float>(unit->cameraDistance) + 200.0f);
    EXPECT_LT(logged.eye.y, point.y - 1000.0f) << "the eye left the zone's point";
}

TEST_F(BattleLightZoneRunTest, AfterSetUpTheSampleDoorIsAttachedToItsLever) {
    CWatchdog watchdog("the door's set-up");
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CMapObjectTable* objects = GetStageManager()->mapObjects;
    ASSERT_NE(objects, nullptr);
    CMapObject* door = objects->objectsByIndex[Sample::kDoorIndex];
    auto* lever = CUsableMapObject::FromObject(objects->objectsByIndex[Sample::kSwitchIndex]);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(lever->type, 43);
    ASSERT_EQ(lever->pointCount, 1u);
    EXPECT_EQ(lever->pointTargets[0], door);
}

// The door runs gimmick kind 0 of the sample table: struck at frame 100 by an attack of id 5 (hit resolution
// marks the attack's bit), that frame's controller run opens it and sets gimmick variable 0; the unit is then
// finished, so later strikes change nothing.
TEST_F(BattleLightZoneRunTest, TheSampleDoorStruckAtFrameHundredOpensAndSetsItsGimmickVariable) {
    CWatchdog watchdog("the door's gimmick");
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayWithPlayerSquads(), nullptr);
    CGimmickEventManager* gimmicks = GetGimmickEventManager();
    ASSERT_NE(gimmicks, nullptr);
    ASSERT_EQ(gimmicks->GetControllerCount(), 1u);
    CMapObject* door = GetStageManager()->mapObjects->objectsByIndex[Sample::kDoorIndex];
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(gimmicks->GetController(door->gimmickId)->GetMapObject(), door);
    // Nothing on the stage gives a placed object a display state yet, and an object in display state 3
    // runs no gimmick: the door is shown as the lever's use would show it.
    EXPECT_EQ(door->GetDisplayState(), 3);
    door->SetDisplayState(0);
    for (int frame = 1; frame < 100; ++frame) Frame();
    EXPECT_EQ(door->StateFlags() & CMapObject::kGatePassable, 0u) << "closed until struck";
    EXPECT_EQ(gimmicks->variables[0], 0);
    gimmicks->MarkAttackUsed(content::kSampleGimmickAttackBit);
    Frame();
    EXPECT_NE(door->StateFlags() & CMapObject::kGatePassable, 0u) << "gate state 2";
    EXPECT_EQ(gimmicks->variables[0], 1);
    EXPECT_FALSE(gimmicks->WasAttackUsed(content::kSampleGimmickAttackBit)) << "the bits last one frame";
    gimmicks->variables[0] = 0;
    door->SetGateState(CMapObject::kGateClosed);
    for (int frame = 0; frame < 30; ++frame) {
        gimmicks->MarkAttackUsed(content::kSampleGimmickAttackBit);
        Frame();
    }
    EXPECT_EQ(gimmicks->variables[0], 0) << "the unit ran once";
    EXPECT_EQ(door->StateFlags() & CMapObject::kGatePassable, 0u);
    EXPECT_EQ(gimmicks->GetController(0)->flags & CGimmickEventController::kRunFlag, 0)
        << "a controller whose units are all finished drops out of the frame";
}

// The same strike starts the door's move track and its looping sound slot: the door rises by the sample's
// rise over its frames, its last step landing 60 frames after the hit, and sound slot 0 stays armed with the
// gate's moving sound.
TEST_F(BattleLightZoneRunTest, TheStruckSampleDoorRisesOverSixtyFramesAndArmsItsLoopingSound) {
    CWatchdog watchdog("the door's rise");
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayWithPlayerSquads(), nullptr);
    CGimmickEventManager* gimmicks = GetGimmickEventManager();
    ASSERT_NE(gimmicks, nullptr);
    CMapObject* door = GetStageManager()->mapObjects->objectsByIndex[Sample::kDoorIndex];
    ASSERT_NE(door, nullptr);
    door->SetDisplayState(0);
    Frame();
    const float start = door->instance->worldMatrix[13];
    gimmicks->MarkAttackUsed(content::kSampleGimmickAttackBit);
    Frame();
    const CGimmickEventController* controller = gimmicks->GetController(door->gimmickId);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->soundSlots[0].key, content::kSampleGateMovingSoundKey);
    EXPECT_EQ(controller->soundSlots[0].looping, 1);
    EXPECT_EQ(controller->soundSlots[0].endless, 1);
    EXPECT_GT(door->instance->worldMatrix[13], start) << "the first step lands on the hit's frame";
    for (int frame = 1; frame < content::kSampleDoorRiseFrames - 1; ++frame) Frame();
    EXPECT_LT(door->instance->worldMatrix[13], start + content::kSampleDoorRise);
    ASSERT_NE(gimmicks->tracks, nullptr);
    Frame();
    EXPECT_NEAR(door->instance->worldMatrix[13], start + content::kSampleDoorRise, 1e-3f);
    EXPECT_EQ(gimmicks->tracks, nullptr) << "the move has ended";
}

// After the strike, the door's looping sound plays while player 0 stands within 3,000 of the door and is let
// go (its slot still armed) when the player stands farther, player 1 standing far off; a mid-battle image taken half-way up the rise and
// resumed carries the move, which then lands at the door's top on the same frame it would have.
TEST_F(BattleLightZoneRunTest, TheStruckDoorsLoopFollowsPlayerZerosDistanceAndAResumedRiseEndsOnTime) {
    CWatchdog watchdog("the door's loop and resumed rise");
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayWithPlayerSquads(), nullptr);
    CGimmickEventManager* gimmicks = GetGimmickEventManager();
    ASSERT_NE(gimmicks, nullptr);
    CMapObject* door = GetStageManager()->mapObjects->objectsByIndex[Sample::kDoorIndex];
    ASSERT_NE(door, nullptr);
    door->SetDisplayState(0);
    const float doorX = door->GetWorldPosition()[0];
    const float doorZ = door->GetWorldPosition()[2];
    // Player 1's unit, the second observer, stands well away throughout.
    if (PlayerUnit(1) != nullptr) MovePlayerUnit(1, doorX + 8000.0f, doorZ);
    MovePlayerUnit(0, doorX + 1000.0f, doorZ);
    if (HasFatalFailure()) return;
    Frame();
    const float start = door->instance->worldMatrix[13];
    // Frames since the strike: each steps the rise once.
    int risen = 0;
    auto rise = [&] {
        Frame();
        ++risen;
    };
    gimmicks->MarkAttackUsed(content::kSampleGimmickAttackBit);
    rise();
    const CGimmickEventController* controller = gimmicks->GetController(door->gimmickId);
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(controller->soundSlots[0].request, nullptr) << "player 0 stands 1,000 from the door";
    MovePlayerUnit(0, doorX + 5000.0f, doorZ);
    rise();
    EXPECT_EQ(controller->soundSlots[0].request, nullptr) << "5,000 away: let go";
    EXPECT_EQ(controller->soundSlots[0].key, content::kSampleGateMovingSoundKey) << "the slot stays armed";
    // Back near, the slot asks again every frame until the sound starts (the faded one lets its voice go).
    MovePlayerUnit(0, doorX + 1000.0f, doorZ);
    for (int frame = 0; frame < 10 && controller->soundSlots[0].request == nullptr; ++frame) rise();
    EXPECT_NE(controller->soundSlots[0].request, nullptr) << "back near: it plays again";

    // Half-way up the rise, the image is taken.
    constexpr int kRun = content::kSampleDoorRiseFrames / 2;
    ASSERT_LT(risen, kRun);
    while (risen < kRun) rise();
    const float halfWay = door->instance->worldMatrix[13];
    ASSERT_GT(halfWay, start);
    ASSERT_LT(halfWay, start + content::kSampleDoorRise);
    ASSERT_EQ(GetProgressRecord()->CaptureSnapshot(), 1);
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    gimmicks = GetGimmickEventManager();
    ASSERT_NE(gimmicks, nullptr);
    door = GetStageManager()->mapObjects->objectsByIndex[Sample::kDoorIndex];
    ASSERT_NE(door, nullptr);
    EXPECT_NEAR(door->instance->worldMatrix[13], halfWay, 1e-3f) << "the door stands where it was saved";
    ASSERT_NE(gimmicks->tracks, nullptr) << "the move comes back with the image";
    for (int frame = risen; frame < content::kSampleDoorRiseFrames - 1; ++frame) gimmicks->StepFrame(1.0f, false);
    EXPECT_LT(door->instance->worldMatrix[13], start + content::kSampleDoorRise);
    ASSERT_NE(gimmicks->tracks, nullptr);
    gimmicks->StepFrame(1.0f, false);
    EXPECT_NEAR(door->instance->worldMatrix[13], start + content::kSampleDoorRise, 1e-3f);
    EXPECT_EQ(gimmicks->tracks, nullptr) << "the resumed move ends on its 60th frame";
}

}  // namespace
