// Player 0's pad in the sample battle: the battle reads it into player 0's unit at the end of each frame, the
// stick turned by player 0's camera, and sends the unit's rumble back to it when a world shot strikes the
// unit; one seed and one pad script give one run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "game/battle/battle_mission.h"
#include "game/battle/close_up_view.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/game_camera.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/roster/unit_controller.h"
#include "game/stage/scene_environment.h"
#include "game/unit/attack_instance.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "tools/content/character_action_writer.h"

namespace {

using S = CStateBattle;
using zuno::S_VECTOR4;
using Attacks = content::SSampleAttacks;

constexpr std::uint8_t kWorldTeam = 3;
// The sound of a focus press that finds no one.
constexpr std::int32_t kSoundFocusNone = 5;
// Where the runs put player 0's leader: open ground on the sample stage's slope, away from its camera zone.
constexpr float kPlayer0Place[2] = {3000.0f, 3000.0f};

class BattlePadRunTest : public CBattlePlayFixture {
protected:
    // The battle played with the players' squads, player 0's leader on the run's ground and its camera
    // behind it and settled; null when it did not reach its play. The set-up spawns the leader near the
    // stage's camera-zone object, whose line camera would take the view from the follow camera the runs
    // steer.
    static CUnit* PlayBehindPlayer0() {
        ExpectSetUpPlayerSquads();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        EnterBattleState();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        MovePlayerUnit(0, kPlayer0Place[0], kPlayer0Place[1]);
        if (::testing::Test::HasFatalFailure()) return nullptr;
        CUnit* player = PlayerUnit(0);
        EXPECT_EQ(player->identity.typeId, content::SSampleUnit::kType) << "the player's character";
        PlayUntilItPlays();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        player->cameraDistance = 450;
        GetBattleManager()->cameraDirector->ResetPlayerCameras(0, player, 16.0f / 9.0f, nullptr);
        for (int frame = 0; frame < 30; ++frame) Frame();
        return player;
    }

    // Whether the sound system plays cue `id` of bank 0: the library made its voice, so it is in the mix.
    static bool Sounding(std::int32_t id) {
        for (const CSeRequest* request = GetSeManager().GetRequestPool().GetActiveHead(); request != nullptr;
             request = request->next) {
            if ((request->flags & CSeRequest::kStarted) != 0 && request->handle != 0 &&
                request->play.bank == 0 && request->play.cue == id)
                return true;
        }
        return false;
    }

    // The horizontal direction player 0's camera looks in.
    static S_VECTOR4 CameraAhead() {
        const CGameCamera* camera = GetBattleManager()->cameraDirector->GetActiveCamera(0);
        const S_VECTOR4 eye = camera->camera.eye;
        const S_VECTOR4 target = camera->camera.target;
        const float length = std::hypot(target.x - eye.x, target.z - eye.z);
        return {(target.x - eye.x) / length, 0.0f, (target.z - eye.z) / length, 0.0f};
    }

    // The stick held half-way right for a few frames: the unit's move direction is the camera's right,
    // flat and of unit length, with the stick's length as its magnitude.
    static void ExpectStickRightIsCameraRight(CUnit& unit) {
        CPadState& pad = GetPadState(0);
        pad.leftX = 0.5f;
        for (int frame = 0; frame < 3; ++frame) Frame();
        const S_VECTOR4 ahead = CameraAhead();
        // The view is right-handed: the screen's right is the up axis crossed with the way back.
        const S_VECTOR4 right = {-ahead.z, 0.0f, ahead.x, 0.0f};
        EXPECT_EQ(unit.input.moveActive, 1);
        EXPECT_NEAR(unit.input.moveMagnitude, 0.5f, 1e-6f);
        EXPECT_NEAR(unit.input.moveDirection.x, right.x, 1e-3f);
        EXPECT_EQ(unit.input.moveDirection.y, 0.0f);
        EXPECT_NEAR(unit.input.moveDirection.z, right.z, 1e-3f);
        // Up is ahead.
        pad.leftX = 0.0f;
        pad.leftY = 0.5f;
        Frame();
        EXPECT_NEAR(unit.input.moveDirection.x, ahead.x, 1e-3f);
        EXPECT_NEAR(unit.input.moveDirection.z, ahead.z, 1e-3f);
        pad.leftY = 0.0f;
        Frame();
        EXPECT_EQ(unit.input.moveActive, 0);
    }
};

TEST_F(BattlePadRunTest, TheStickMovesPlayer0WithItsCameraAndAStruckUnitRumblesPad0) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle pad run");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);

    ExpectStickRightIsCameraRight(*player);
    // The second stick turns the camera; with it the same stick points elsewhere in the world.
    const S_VECTOR4 before = CameraAhead();
    CPadState& pad = GetPadState(0);
    pad.rightX = 1.0f;
    for (int frame = 0; frame < 40; ++frame) Frame();
    pad.rightX = 0.0f;
    for (int frame = 0; frame < 30; ++frame) Frame();
    const S_VECTOR4 after = CameraAhead();
    ASSERT_LT(before.x * after.x + before.z * after.z, std::cos(0.35f)) << "the camera turned by 20 degrees";
    ExpectStickRightIsCameraRight(*player);

    // A world shot through player 0's unit: the hit's rumble reaches pad 0's motors, motor 1 the stronger,
    // for the frames of a light (kind 4) or reacting (kind 3) hit.
    ASSERT_NE(player->model.instance, nullptr) << "only a unit with a model is struck";
    const S_VECTOR4 ahead = CameraAhead();
    const S_VECTOR4 start = {player->position.x - ahead.x * 2.0f * Attacks::kPiercingSpeed,
                             player->position.y + content::SSampleUnit::kHeight * 0.5f,
                             player->position.z - ahead.z * 2.0f * Attacks::kPiercingSpeed, 1.0f};
    ASSERT_NE(player->status.side, kWorldTeam);
    for (auto& motor : pad.motors) motor = {1, 0.0f, 0};
    CBattleManager* battle = GetBattleManager();
    const std::int32_t health = player->status.health;
    bool launched = false;
    for (int frame = 0; frame < 60 && player->status.health == health; ++frame) {
        if (!launched && (battle->stateFlags & CBattleManager::kStateAttackWindow) != 0) {
            ASSERT_NE(battle->LaunchWorldAttack(static_cast<std::int32_t>(Attacks::kPiercing), kWorldTeam, start,
                                                ahead),
                      nullptr);
            launched = true;
        }
        Frame();
    }
    ASSERT_LT(player->status.health, health) << "the shot struck player 0's unit";
    Frame();
    EXPECT_EQ(player->rumbleKind, 0) << "the rumble went to the pad";
    const std::int32_t frames = pad.motors[1].frames;
    EXPECT_TRUE(frames == 2 || frames == 8) << frames;
    EXPECT_EQ(pad.motors[1].kind, 1);
    EXPECT_FLOAT_EQ(pad.motors[1].strength, 0.5f);
    EXPECT_EQ(pad.motors[0].kind, 1);
    EXPECT_FLOAT_EQ(pad.motors[0].strength, 0.25f);
    EXPECT_EQ(pad.motors[0].frames, frames);
}

// The stick held ahead walks player 0's unit over the ground, its feet on the stage's height field; walked
// into another unit the two end apart, outside each other's contact radius.
TEST_F(BattlePadRunTest, TheStickWalksPlayer0OverTheGroundAndIntoAnotherUnitWhichGivesWay) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle walk");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CPadState& pad = GetPadState(0);
    pad.leftY = 0.5f;
    Frame();
    // The walk is the stick held ahead of the unit: face it the stick's way.
    ASSERT_EQ(player->input.moveActive, 1);
    player->facing = player->input.moveDirection;
    const S_VECTOR4 ahead = player->input.moveDirection;
    const S_VECTOR4 from = player->position;
    const float startGround = player->basePosition.y;
    float lastAlong = 0.0f;
    int onGround = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Frame();
        const float along = (player->position.x - from.x) * ahead.x + (player->position.z - from.z) * ahead.z;
        EXPECT_GE(along, lastAlong - 1e-3f) << "never back, frame " << frame;
        lastAlong = along;
        // The feet take the ground's height as the unit walks over the sample's sloping field (a frame behind
        // where the field steps).
        if (std::fabs(player->basePosition.y - GroundAt(player->basePosition.x, player->basePosition.z)) <= 1.0f)
            ++onGround;
    }
    pad.leftY = 0.0f;
    // At four units a frame, a second of walking covers well over a hundred.
    EXPECT_GT(lastAlong, 200.0f);
    EXPECT_LT(lastAlong, 260.0f);
    EXPECT_GE(onGround, 55);
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_NEAR(player->basePosition.y, GroundAt(player->basePosition.x, player->basePosition.z), 0.01f);
    EXPECT_NE(player->basePosition.y, startGround) << "the walk went over the slope";

    // Another unit stands 150 ahead; walked into for a second, it is pushed aside or back.
    CUnit* other = SpawnAt(player->position.x + ahead.x * 150.0f, player->position.z + ahead.z * 150.0f);
    ASSERT_NE(other, nullptr);
    for (int frame = 0; frame < 5; ++frame) Frame();
    pad.leftY = 0.5f;
    for (int frame = 0; frame < 60; ++frame) Frame();
    pad.leftY = 0.0f;
    for (int frame = 0; frame < 30; ++frame) Frame();
    const float apart = std::hypot(other->position.x - player->position.x, other->position.z - player->position.z);
    EXPECT_GE(apart, player->contactRadius + other->contactRadius - 1.0f);
    EXPECT_GT(player->contactRadius, 0.0f);
}

// The support call as player 0 meets it: the call button from idle plays the sample's support call, whose
// list calls the support characters in at the action's start. (Its attack leaves once the unit's model plays
// the action's motion and the support type's model and motions are resident; neither is built yet for the
// sample battle's units, so the call itself is checked by the unit tests.)
TEST_F(BattlePadRunTest, TheSupportCallButtonPlaysTheSupportCall) {
    using Actions = content::SSampleActions;
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the support call");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CBattleManager* battle = GetBattleManager();
    const auto playing = [player] {
        const std::uint8_t* row = player->actionSlots[player->actionSlot].currentRow;
        return row != nullptr ? zuno::LoadU16(row + SActionRecordLayout::kId) : -1;
    };
    ASSERT_EQ(playing(), Actions::kIdle);
    ASSERT_EQ(Actions::kSupportCallButton, 0x8u) << "the call is logical button 3";
    ASSERT_NE(battle->buttonMaps[0][3], 0u);
    ASSERT_NE(battle->buttonMaps[0][3], static_cast<std::uint32_t>(ConfirmButtonSetting))
        << "the card's confirm does not call";
    CPadState& pad = GetPadState(0);
    pad.pressed = battle->buttonMaps[0][3];
    Frame();
    pad.pressed = 0;
    Frame();
    EXPECT_EQ(playing(), Actions::kSupportCall);
    const std::uint8_t* call = player->actionSlots[player->actionSlot].currentRow;
    ASSERT_NE(call, nullptr);
    const std::uint8_t* list =
        GetGameDatabase()->GetAttackEventList(zuno::LoadU16(call + SActionRecordLayout::kEffectGroup));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(zuno::LoadU16(list + STable31Layout::kEntryRow), content::SSampleAttacks::kSupportCall);
    const std::uint8_t* row = GetGameDatabase()->GetAttackRow(content::SSampleAttacks::kSupportCall);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(zuno::LoadU32(row + STable30Layout::kLaunchFlags) & 0x8000u, 0u) << "the row calls support units";
}

// The focus button with an officer-class enemy 1,500 ahead of player 0 locks player 0's unit on to it, the
// focus point following the enemy; pressed again it lets go; with the enemy moved out of range a press
// finds no one and the focus stays empty.
TEST_F(BattlePadRunTest, TheFocusButtonLocksPlayer0OnToAnEnemyInRange) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle focus");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CBattleManager* battle = GetBattleManager();
    const S_VECTOR4 ahead = CameraAhead();
    CUnit* enemy = SpawnAt(player->position.x + ahead.x * 1500.0f, player->position.z + ahead.z * 1500.0f);
    ASSERT_NE(enemy, nullptr);
    enemy->status.side = 1;
    enemy->status.unitClass = 2;
    Frame();
    ASSERT_EQ(battle->nearestFocusCandidate[0], enemy) << "the nearest targetable unit";

    CPadState& pad = GetPadState(0);
    const auto press = [&pad, battle] {
        pad.pressed = battle->buttonMaps[0][6];
        Frame();
        pad.pressed = 0;
        Frame();
    };
    press();
    EXPECT_EQ(battle->focusUnit[0], enemy);
    EXPECT_EQ(player->lockTarget, enemy);
    EXPECT_NEAR(player->focusPoint.x, enemy->position.x, 1e-3f);
    EXPECT_NEAR(player->focusPoint.z, enemy->position.z, 1e-3f);
    press();
    EXPECT_EQ(battle->focusUnit[0], nullptr) << "a second press lets go";

    // Behind the player, where the stage still holds it (2,500 ahead lies past the stage's edge, and the
    // enemy's stage contact would put it back).
    enemy->position.x = player->position.x - ahead.x * 2500.0f;
    enemy->position.z = player->position.z - ahead.z * 2500.0f;
    for (int frame = 0; frame < 30; ++frame) Frame();
    EXPECT_NEAR(enemy->position.z, player->position.z - ahead.z * 2500.0f, 1.0f) << "the enemy stays where it was put";
    EXPECT_EQ(battle->nearestFocusCandidate[0], nullptr);
    ASSERT_FALSE(Sounding(kSoundFocusNone));
    pad.pressed = battle->buttonMaps[0][6];
    Frame();
    pad.pressed = 0;
    // The sound system starts what was asked for in its next update.
    Frame();
    EXPECT_TRUE(Sounding(kSoundFocusNone)) << "the press that finds no one sounds";
    EXPECT_EQ(battle->focusUnit[0], nullptr) << "no one in range";
    EXPECT_FLOAT_EQ(player->focusPoint.x, 0.0f);
}

// An officer's unit set 1,500 to the right of player 0's view: the focus button locks on to it through the
// mission, and the view the scene of player 0 is drawn with turns until it looks at the unit.
TEST_F(BattlePadRunTest, TheFocusButtonOnAnOfficersUnitTurnsPlayer0sView) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the focus view");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CBattleManager* battle = GetBattleManager();
    const S_VECTOR4 ahead = CameraAhead();
    CUnit* enemy = SpawnAt(player->position.x - ahead.z * 1500.0f, player->position.z + ahead.x * 1500.0f);
    ASSERT_NE(enemy, nullptr);
    enemy->status.side = 1;
    enemy->status.unitClass = 2;
    // An officer added to the roster for the test leads the enemy's squad.
    CBattleRoster* roster = GetBattleRoster();
    COfficer lead;
    COfficer* officer = &lead;
    officer->ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
    ASSERT_TRUE(roster->officerTable.PushBack(officer));
    struct SLendUndo {
        CBattleRoster* roster;
        COfficer* officer;
        CUnit* enemy;
        ~SLendUndo() {
            enemy->status.controller = nullptr;
            officer->ownSquad = nullptr;
            roster->officerTable.Remove(officer);
        }
    };
    CUnitController controller;
    controller.officer = officer;
    controller.unit = enemy;
    CSquad squad;
    squad.members[0] = &controller;
    officer->ownSquad = &squad;
    enemy->status.controller = &controller;
    const SLendUndo undo{roster, officer, enemy};
    Frame();
    ASSERT_EQ(battle->nearestFocusCandidate[0], enemy);

    // The horizontal angle between the view's direction and the way from its eye to a point.
    const CPlayerViewController* view = battle->viewController[0];
    ASSERT_NE(view, nullptr);
    const auto offPoint = [view](const S_VECTOR4& point) {
        const zuno::S_CAMERA& camera = view->currentCamera.camera;
        // The view matrix's third column is the eye's backward axis.
        const float x = -camera.view.m[0][2];
        const float z = -camera.view.m[2][2];
        const float px = point.x - camera.eye.x;
        const float pz = point.z - camera.eye.z;
        return std::acos(std::min(1.0f, (x * px + z * pz) / (std::hypot(x, z) * std::hypot(px, pz))));
    };
    const auto offEnemy = [&offPoint, enemy] { return offPoint(enemy->position); };
    ASSERT_LT(offPoint(view->currentCamera.camera.target), 0.01f)
        << "the view looks from its eye at its target";
    const float before = offEnemy();
    EXPECT_GT(before, 0.9f) << "the enemy stands off to the side";

    CPadState& pad = GetPadState(0);
    pad.pressed = battle->buttonMaps[0][6];
    Frame();
    pad.pressed = 0;
    ASSERT_EQ(battle->focusUnit[0], enemy);
    for (int frame = 0; frame < 90; ++frame) Frame();
    EXPECT_LT(offEnemy(), 0.2f) << "the view turned to the enemy";
}

// At the sample mission's win a scripted player finisher on a leader's unit slows the battle, then stands it
// still for its last second: no unit moves across those frames, and the battle is flagged as ending.
TEST_F(BattlePadRunTest, AFinisherAtTheWinFreezesTheBattleForItsLastSecond) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the finisher at the win");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CBattleMission* mission = GetBattleMission();
    for (int frame = 0; frame < 60 * 15 && mission->state != CBattleMission::kStateWon; ++frame) Frame();
    ASSERT_EQ(mission->state, CBattleMission::kStateWon);
    CBattleManager* battle = GetBattleManager();
    // The finisher falls on an enemy led by an officer: the leader, with its controller's state bit 23.
    const S_VECTOR4 ahead = CameraAhead();
    CUnit* struck = SpawnAt(player->position.x + ahead.x * 300.0f, player->position.z + ahead.z * 300.0f);
    ASSERT_NE(struck, nullptr);
    COfficer leader;
    leader.state = COfficer::kStateExists | COfficer::kStateLeader;
    CUnitController controller;
    controller.state = CUnitController::kStateBit23;
    controller.officer = &leader;
    controller.unit = struck;
    struck->status.controller = &controller;
    ASSERT_EQ(battle->StartPlayerFinisher(struck, 0), 1);
    EXPECT_EQ(battle->finisher.flash, 1);
    int frame = 0;
    for (; frame < 120 && battle->timeScale != 0.0f; ++frame) Frame();
    ASSERT_FLOAT_EQ(battle->timeScale, 0.0f) << "frozen after " << frame << " frames";
    EXPECT_NEAR(static_cast<float>(frame) / 60.0f, 1.0f, 2.0f / 60.0f) << "for the last of its two seconds";
    EXPECT_NE(battle->stateFlags & CBattleManager::kStateFlag40, 0u);
    std::vector<std::pair<const CUnit*, S_VECTOR4>> places;
    for (const CUnit* unit = battle->unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext)
        places.emplace_back(unit, unit->position);
    ASSERT_FALSE(places.empty());
    for (int still = 0; still < 50; ++still) {
        Frame();
        for (const auto& [unit, place] : places) {
            EXPECT_EQ(unit->position.x, place.x) << "frame " << still;
            EXPECT_EQ(unit->position.z, place.z) << "frame " << still;
        }
    }
    for (int rest = 0; rest < 20 && battle->finisher.duration > 0.0f; ++rest) Frame();
    EXPECT_LE(battle->finisher.duration, 0.0f) << "the finisher ended";
    struck->status.controller = nullptr;
}

// A kind-0 close-up of player 0's unit takes the scene's place: the frame log shows the panel's target
// cleared to black for the close-up's model pass, from the view's camera on the unit, and the panel's target
// drawn over the scene; ended, both are gone.
TEST_F(BattlePadRunTest, AKind0CloseUpDrawsItsModelPassIntoThePanelsTarget) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the kind-0 close-up");
    CUnit* player = PlayBehindPlayer0();
    ASSERT_NE(player, nullptr);
    CCloseUpView* view = GetCloseUpView(0);
    ASSERT_EQ(view->Start(player, 0, 0, CCloseUpView::kNoPicture), 1);
    EXPECT_EQ(GetStageFrameDriver()->closeUpFullScreen, 1);
    for (int frame = 0; frame < 30; ++frame) Frame();
    ASSERT_TRUE(view->Has(CCloseUpView::kShown));
    ASSERT_NE(view->renderTarget, nullptr);
    const d3d9::IDirect3DSurface9* target = view->renderTarget->GetSurfaces()->GetD3DSurface();
    const auto panelPasses = [target] {
        const d3d9::CFrameLog& log = LastFrame();
        int passes = 0;
        for (const d3d9::SClearRecord& clear : log.Clears())
            if (log.Bindings(clear).renderTargets[0] == target && clear.color == 0xFF000000u) ++passes;
        return passes;
    };
    EXPECT_EQ(panelPasses(), 1) << "the close-up's model pass cleared the panel's target";
    // The target also holds the scene, drawn over the screen first; the panel's target is drawn over it as a
    // textured quad at the panel's depth (0.6 for player 0). The depths of the quads of the target, in order:
    const auto targetQuads = [target, texture = view->renderTarget->GetD3DTexture()] {
        const d3d9::CFrameLog& log = LastFrame();
        std::vector<float> depths;
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            if (log.Textures(draw).textures[0] != texture || log.Bindings(draw).renderTargets[0] == target)
                continue;
            const std::span<const std::uint8_t> bytes = log.StreamBytes(draw, 0);
            const std::size_t at =
                static_cast<std::size_t>(draw.baseVertexIndex + static_cast<std::int32_t>(draw.firstVertex)) *
                    log.StreamStride(draw, 0) +
                2 * sizeof(float);
            float z = -1.0f;
            if (at + sizeof z <= bytes.size()) std::memcpy(&z, bytes.data() + at, sizeof z);
            depths.push_back(z);
        }
        return depths;
    };
    const std::vector<float> shown = targetQuads();
    ASSERT_EQ(shown.size(), 2u) << "the scene and the panel";
    EXPECT_LT(shown[0], 0.001f) << "the scene first";
    EXPECT_FLOAT_EQ(shown[1], 0.6f) << "the panel drawn over the scene";
    // The view's camera looks at the unit.
    EXPECT_FLOAT_EQ(view->camera.target.x, player->position.x);
    EXPECT_FLOAT_EQ(view->camera.target.z, player->position.z);
    view->End();
    EXPECT_EQ(GetStageFrameDriver()->closeUpFullScreen, 0);
    Frame();
    EXPECT_EQ(panelPasses(), 0);
    // Once the close-up is over the panel is gone; the scene is still drawn, and the post pass reads it too.
    const std::vector<float> after = targetQuads();
    EXPECT_EQ(std::count(after.begin(), after.end(), 0.6f), 0) << "the panel is no longer drawn";
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](float z) { return z < 0.001f; })) << "the scene";
}

// A pad script over three seconds of the battle: the stick swept round, the camera turned, the attack
// pressed now and then.
void ApplyPadScript(int frame) {
    CPadState& pad = GetPadState(0);
    const float angle = static_cast<float>(frame) * 0.05f;
    pad.leftX = 0.6f * std::cos(angle);
    pad.leftY = 0.6f * std::sin(angle);
    pad.rightX = frame < 60 ? 0.5f : 0.0f;
    pad.pressed = frame % 45 == 0 ? GetBattleManager()->buttonMaps[0][0] : 0;
}

struct SUnitTrace {
    S_VECTOR4 position;
    S_VECTOR4 facing;
    std::int32_t randomA;
    std::int32_t randomB;
};

TEST_F(BattlePadRunTest, OneSeedAndOnePadScriptGiveTheSameRunTwice) {
    std::vector<SUnitTrace> runs[2];
    for (auto& run : runs) {
        if (&run != &runs[0]) {
            // The second run starts from a fresh application, as the next run of the game would.
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
        }
        LoadBattle(1);
        if (HasFatalFailure()) return;
        CWatchdog watchdog("the scripted battle run");
        ASSERT_NE(PlayBehindPlayer0(), nullptr);
        // The background load takes as many frames as the machine needs, and each presented frame steps the
        // generator: both runs seed it where the play begins.
        RandomState = kRandomStart;
        for (int frame = 0; frame < 180; ++frame) {
            ApplyPadScript(frame);
            Frame();
        }
        GetPadState(0).Reset();
        for (const CUnit* unit = GetBattleManager()->unitManager->pool.activeHead; unit != nullptr;
             unit = unit->poolNext) {
            run.push_back({unit->position, unit->facing, unit->randomA, unit->randomB});
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_FALSE(runs[0].empty());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        SCOPED_TRACE(i);
        const SUnitTrace& a = runs[0][i];
        const SUnitTrace& b = runs[1][i];
        EXPECT_EQ(a.position.x, b.position.x);
        EXPECT_EQ(a.position.y, b.position.y);
        EXPECT_EQ(a.position.z, b.position.z);
        EXPECT_EQ(a.facing.x, b.facing.x);
        EXPECT_EQ(a.facing.z, b.facing.z);
        EXPECT_EQ(a.randomA, b.randomA);
        EXPECT_EQ(a.randomB, b.randomB);
    }
}

}  // namespace
