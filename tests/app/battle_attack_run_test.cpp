// A world attack through the sample battle as a player meets it: the sample's piercing shot, launched in
// front of player 0's camera 120 frames into play, strikes each unit of the line it flies along
// once (on the sample model's hit volumes where a unit holds them) and none beside it, and player 0's view shakes and settles again; its hits wound the line on the
// sample mission's road to victory and the session's end. (The sample battle draws no 3D pass
// yet, so the view is read from player 0's camera, not from the device's frame log.)
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/battle/battle_frame_record.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/game_camera.h"
#include "game/camera/hit_volume_set.h"
#include "game/data/game_database.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit_movement_step.h"
#include "game/data/character_action_format.h"
#include "math/byte_reader.h"
#include "tools/content/character_action_writer.h"

namespace {

using S = CStateBattle;
using zuno::S_VECTOR4;
using Attacks = content::SSampleAttacks;

constexpr int kLaunchFrame = 120;
constexpr int kLineUnits = 6;
// The first unit of the line stands half a frame's flight from the launch point, each next one a flight
// further: each lies inside the sweep of exactly one frame (a unit's reach plus the shot's radius is less
// than half a flight).
constexpr float kSpacing = Attacks::kPiercingSpeed;
constexpr float kBeside = 250.0f;
// A unit's capsule centre stands this high above its feet; the shot flies at that height.
constexpr float kCentreHeight = content::SSampleUnit::kHeight * 0.5f;
constexpr std::uint8_t kWorldTeam = 3;

class BattleAttackRunTest : public CBattlePlayFixture {
protected:
    static CUnit* SpawnAt(const S_VECTOR4& at) { return CBattlePlayFixture::SpawnAt(at.x, at.z); }

    static S_VECTOR4 Along(const S_VECTOR4& from, const S_VECTOR4& way, float distance) {
        return {from.x + way.x * distance, from.y + way.y * distance, from.z + way.z * distance, 1.0f};
    }

    // The largest difference of two matrices, element by element, relative to the second's element.
    static float Difference(const zuno::S_MATRIX44& a, const zuno::S_MATRIX44& b) {
        float most = 0.0f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                most =
                    std::fmax(most, std::fabs(a.m[r][c] - b.m[r][c]) / std::fmax(1.0f, std::fabs(b.m[r][c])));
        return most;
    }

    // The battle state entered, its start having put the players' squads on the field, and player 0's leader
    // moved to the run's ground; null when it was not. The set-up spawns the leader near the stage's
    // camera-zone object, whose line camera would take the view from the follow camera the runs look through.
    static S* EnterWithPlayerSquads() {
        ExpectSetUpPlayerSquads();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        EnterBattleState();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        MovePlayerUnit(0, 3000.0f, 3000.0f);
        if (::testing::Test::HasFatalFailure()) return nullptr;
        return BattleState();
    }

    // The player confirms the card as soon as it asks; the battle plays, player 0's camera behind its unit.
    // Answers player 0's camera, null when the battle did not reach its play.
    static const CGameCamera* PlayBehindPlayer0(S* state) {
        for (int frame = 0; frame < 2 * kFrames && state->phase != S::kPhasePlay; ++frame) {
            if ((state->flags & S::kFlagCardShown) != 0)
                GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
            Frame();
            GetPadState(0).pressed = 0;
        }
        EXPECT_EQ(state->phase, S::kPhasePlay);
        CUnit* player = GetBattleRoster()->GetPlayer(0)->controller->unit;
        if (state->phase != S::kPhasePlay || player == nullptr) return nullptr;
        player->cameraDistance = 450;
        CCameraDirector* director = GetBattleManager()->cameraDirector;
        director->ResetPlayerCameras(0, player, 16.0f / 9.0f, nullptr);
        const CGameCamera* camera = director->GetActiveCamera(0);
        for (int frame = 0; frame < 30; ++frame) Frame();
        return camera;
    }

    // A line of units across the view 600 units beyond the camera's target, and a line beside it farther
    // away; the shot starts at the first's start, in view, at the height of its capsule centres, and flies
    // `across`.
    void SpawnLines(const CGameCamera& camera) {
        const S_VECTOR4 eye = camera.camera.eye;
        const S_VECTOR4 target = camera.camera.target;
        const float viewLength = std::hypot(target.x - eye.x, target.z - eye.z);
        ASSERT_GT(viewLength, 1.0f);
        const S_VECTOR4 ahead = {(target.x - eye.x) / viewLength, 0.0f, (target.z - eye.z) / viewLength,
                                 0.0f};
        across = {ahead.z, 0.0f, -ahead.x, 0.0f};
        start = Along(target, ahead, 600.0f);
        for (int k = 0; k < kLineUnits; ++k) {
            // Half a flight beyond the start, then a flight apart.
            const S_VECTOR4 at = Along(start, across, kSpacing * (static_cast<float>(k) + 0.5f));
            line.push_back(SpawnAt(at));
            beside.push_back(SpawnAt(Along(at, ahead, kBeside)));
            ASSERT_TRUE(line.back() != nullptr && beside.back() != nullptr) << k;
            // Units are struck only with a model: each has its own.
            ASSERT_NE(line.back()->model.instance, nullptr) << k;
            ASSERT_NE(beside.back()->model.instance, nullptr) << k;
            ASSERT_NE(line.back()->status.side, kWorldTeam);
        }
        // The shot flies at the height of the line's capsule centres, on ground that is near enough level.
        float feet = 0.0f;
        for (const CUnit* unit : line) feet += unit->position.y / kLineUnits;
        start.y = feet + kCentreHeight;
        for (const CUnit* unit : line)
            ASSERT_NEAR(unit->position.y, feet, 60.0f) << "the line stands on level ground";
        ASSERT_FALSE(camera.IsOutsideViewVolume(start));
    }

    S_VECTOR4 start = {};
    S_VECTOR4 across = {};
    std::vector<CUnit*> line;
    std::vector<CUnit*> beside;
};

TEST_F(BattleAttackRunTest, APiercingWorldShotStrikesEachUnitOfItsLineOnceAndShakesTheView) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the battle attack run");
    CBattleManager* battle = GetBattleManager();
    const CGameCamera* camera = PlayBehindPlayer0(state);
    ASSERT_NE(camera, nullptr);
    SpawnLines(*camera);
    if (HasFatalFailure()) return;
    std::map<const CUnit*, std::vector<int>> struck;
    std::map<const CUnit*, std::int32_t> health;
    std::map<const CUnit*, bool> waiting;
    for (const auto& units : {line, beside})
        for (const CUnit* unit : units) health[unit] = unit->status.health;

    float drift = 0.0f;
    for (int frame = 1; frame <= kLaunchFrame; ++frame) {
        const zuno::S_MATRIX44 before = camera->camera.view;
        Frame();
        if (frame > kLaunchFrame - 20) drift = std::fmax(drift, Difference(camera->camera.view, before));
    }
    EXPECT_LT(drift, 1e-5f) << "the view stands still before the launch";
    const zuno::S_MATRIX44 steady = camera->camera.view;
    ASSERT_TRUE(battle->stateFlags & CBattleManager::kStateAttackWindow);
    CAttackInstance* attack =
        battle->LaunchWorldAttack(static_cast<std::int32_t>(Attacks::kPiercing), kWorldTeam, start, across);
    ASSERT_NE(attack, nullptr);
    const std::int32_t attackId = attack->attackId;

    float largestShake = 0.0f;
    for (int frame = kLaunchFrame + 1; frame <= kLaunchFrame + 90; ++frame) {
        Frame();
        // A hit that lands before the units' step is taken in the same frame: the unit loses its damage. One
        // that lands after it waits in the unit's events until the unit's next step, which a unit in view
        // may skip for a frame: the waiting event then shows again and is the same hit.
        for (const auto& units : {line, beside}) {
            for (const CUnit* unit : units) {
                std::int32_t taken = (health[unit] - unit->status.health) / Attacks::kPiercingDamage;
                health[unit] = unit->status.health;
                if (waiting[unit] && taken > 0) {
                    --taken;
                    waiting[unit] = false;
                }
                for (std::int32_t hit = 0; hit < taken; ++hit) struck[unit].push_back(frame);
                bool shown = false;
                for (std::uint8_t e = 0; e < unit->hitEventCount; ++e)
                    shown = shown || unit->hitEvents[e].attackId == attackId;
                if (shown && !waiting[unit]) {
                    struck[unit].push_back(frame);
                    waiting[unit] = true;
                }
            }
        }
        if (frame <= kLaunchFrame + 30)
            largestShake = std::fmax(largestShake, Difference(camera->camera.view, steady));
    }
    int lastFrame = 0;
    // Units of the line struck on the sample model's hit volumes (the battle's four sets go to the first units
    // that take one).
    int onVolumes = 0;
    for (int k = 0; k < kLineUnits; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(struck[line[k]].size(), 1u)
            << "each unit of the line once; health " << line[k]->status.health << ", at x "
            << line[k]->position.x << ", events " << static_cast<int>(line[k]->hitEventCount);
        EXPECT_GT(struck[line[k]][0], lastFrame) << "one after the other as the shot flies";
        lastFrame = struck[line[k]][0];
        EXPECT_TRUE(struck[beside[k]].empty()) << "none beside the path";
        // A unit whose hit volumes are placed is tested on them alone: struck, it was struck on its volumes.
        const CHitVolumeSet* volumes = line[k]->model.hitVolumes;
        onVolumes += volumes != nullptr && volumes->placed != 0 ? 1 : 0;
    }
    EXPECT_GT(onVolumes, 0) << "units of the line hold the sample model's hit volumes";
    EXPECT_GT(largestShake, 1e-2f) << "the view shakes after the launch";
    EXPECT_LT(Difference(camera->camera.view, steady), 1e-3f) << "and settles once the shake has run";
    // Every hit volume set taken is held by a live unit's model.
    std::int32_t holders = 0;
    for (const CUnit* unit = battle->unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext)
        holders += unit->model.hitVolumes != nullptr ? 1 : 0;
    EXPECT_EQ(battle->modelSlotPool->pool.activeCount, holders);
}

}  // namespace

namespace {

using Actions = content::SSampleActions;

// The action the unit's active slot plays; -1 for an empty slot.
std::int32_t Playing(const CUnit& unit) {
    const std::uint8_t* row = unit.actionSlots[unit.actionSlot].currentRow;
    return row != nullptr ? zuno::LoadU16(row + SActionRecordLayout::kId) : -1;
}

// A launched sample unit as a player sees it: sent up steeply into the sample's launch reaction (as a hit's
// launch leaves it; the run starts the reaction through the unit's pending action), it rises, falls back to
// the ground's height under it and lands in its landing action, whose brake stops it on the ground.
TEST_F(BattleAttackRunTest, ALaunchedUnitRisesFallsBackToTheGroundAndLands) {
    constexpr float kLaunchSpeed = 20.0f;
    constexpr float kSteep = 90.0f;
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the launch run");
    ASSERT_NE(PlayBehindPlayer0(state), nullptr);
    CUnit* unit = SpawnAt({2000.0f, 0.0f, 2500.0f, 1.0f});
    ASSERT_NE(unit, nullptr);
    for (int frame = 0; frame < 10; ++frame) Frame();
    ASSERT_EQ(Playing(*unit), Actions::kIdle);
    const float ground = GroundAt(unit->basePosition.x, unit->basePosition.z);
    ASSERT_NEAR(unit->basePosition.y, ground, 0.01f);

    // A unit in view may skip a frame's update (the battle thins its updates): the redirect takes in this
    // frame's update or the next one's.
    unit->pendingRedirect = Actions::kLaunch;
    Frame();
    if (Playing(*unit) != Actions::kLaunch) Frame();
    ASSERT_EQ(Playing(*unit), Actions::kLaunch);
    Launch(*unit, kLaunchSpeed, 0.0f, unit->facing, kSteep);
    float highest = unit->basePosition.y;
    int landedFrame = -1;
    bool landingPlayed = false;
    for (int frame = 0; frame < 120; ++frame) {
        Frame();
        highest = std::fmax(highest, unit->basePosition.y);
        if (landedFrame < 0 && Playing(*unit) == Actions::kLanding) landedFrame = frame;
        landingPlayed = landingPlayed || Playing(*unit) == Actions::kLanding;
        if (landedFrame < 0) {
            EXPECT_NE(Playing(*unit), Actions::kIdle) << "in the air until it lands, " << frame;
        }
    }
    // At 20 a frame at 85 degrees against 0.98 a frame of gravity the rise peaks about 200 up after 20
    // frames, and the unit is down again after about 40.
    EXPECT_GT(highest - ground, 150.0f) << "it rises";
    ASSERT_GE(landedFrame, 30) << "it lands";
    EXPECT_LE(landedFrame, 50);
    EXPECT_TRUE(landingPlayed);
    EXPECT_NEAR(unit->basePosition.y, GroundAt(unit->basePosition.x, unit->basePosition.z), 0.01f)
        << "back at the ground's height";
    EXPECT_EQ(unit->verticalSpeed, 0.0f);
}

}  // namespace

namespace {

constexpr std::int32_t kSessionStartId = 38;
// The unit of the line that is left with less health than the shot takes.
constexpr int kWeakUnit = 2;
constexpr std::int32_t kWeakHealth = Attacks::kPiercingDamage / 2;
constexpr std::uint8_t kSoldierClass = 3;

// The sample mission won as a player meets it, a world shot wounding a line of units on the way: the battle
// start hands over to the battle (18 -> 11); the shot takes its damage from each unit it crosses, pushes it
// back and starts its timed ailment, and the one unit of the line with less health than that falls; the
// mission's victory ends the battle, and the session end (19) gives back every byte of the battle's pools and
// hands over to the session start (38) with the won result.
TEST_F(BattleAttackRunTest, AWonBattleWoundsTheShotsLineFellsItsWeakUnitAndEndsThroughTheSessionEnd) {
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    std::vector<std::int32_t> visited = {CStateBattleStart::kId, VisibleStateId()};
    CWatchdog watchdog("the won battle");
    const CGameCamera* camera = PlayBehindPlayer0(state);
    ASSERT_NE(camera, nullptr);
    SpawnLines(*camera);
    if (HasFatalFailure()) return;
    // Units take their class and health from their roster entries: the line's are soldiers (rank and file,
    // whose defeat is their own), one of them left with little health.
    for (CUnit* unit : line) unit->status.unitClass = kSoldierClass;
    CUnit* weak = line[kWeakUnit];
    weak->SetHealth(kWeakHealth);
    const std::int32_t fullHealth = line[0]->status.maxHealth;
    CBattleManager* battle = GetBattleManager();
    CBattleMission* mission = GetBattleMission();
    Frame();
    ASSERT_TRUE(battle->stateFlags & CBattleManager::kStateAttackWindow);
    std::vector<S_VECTOR4> stoodAt;
    for (const CUnit* unit : line) stoodAt.push_back(unit->position);
    ASSERT_NE(
        battle->LaunchWorldAttack(static_cast<std::int32_t>(Attacks::kPiercing), kWorldTeam, start, across),
        nullptr);

    // The shot has crossed the line well inside 20 frames, and each struck unit has taken its hit.
    for (int frame = 0; frame < 20; ++frame) Frame();
    for (int k = 0; k < kLineUnits; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(beside[k]->status.health, fullHealth) << "none beside the path is hurt";
        EXPECT_EQ(beside[k]->ailmentFlags & Attacks::kPiercingAilment, 0u);
        if (k == kWeakUnit) continue;
        EXPECT_EQ(line[k]->status.health, fullHealth - Attacks::kPiercingDamage);
        EXPECT_FALSE(line[k]->IsDefeated());
        EXPECT_NE(line[k]->ailmentFlags & Attacks::kPiercingAilment, 0u);
        // Knocked back along the shot's flight, the knock-back slowing from its launch speed.
        EXPECT_GT(line[k]->knockbackDirection.x * across.x + line[k]->knockbackDirection.z * across.z, 0.0f);
        EXPECT_LT(line[k]->knockbackSpeed, Attacks::kPiercingKnockBackSpeed);
        const float moved = (line[k]->position.x - stoodAt[k].x) * across.x +
                            (line[k]->position.z - stoodAt[k].z) * across.z;
        EXPECT_GT(moved, Attacks::kPiercingKnockBackSpeed) << "pushed on along the shot's flight";
    }
    EXPECT_EQ(weak->status.health, 0);
    EXPECT_TRUE(weak->IsDefeated());
    EXPECT_EQ(weak->killer, &battle->worldUnit);
    // A second on, the knocked-back units have slid to a stop on the ground.
    for (int frame = 0; frame < 60; ++frame) Frame();
    for (int k = 0; k < kLineUnits; ++k) {
        if (k == kWeakUnit) continue;
        SCOPED_TRACE(k);
        EXPECT_EQ(line[k]->knockbackSpeed, 0.0f);
        EXPECT_NEAR(line[k]->basePosition.y, GroundAt(line[k]->basePosition.x, line[k]->basePosition.z), 0.01f);
    }

    // The mission plays to its victory and ends.
    for (int frame = 0; frame < 3 * kFrames && mission->state != CBattleMission::kStateEnded; ++frame)
        Frame();
    ASSERT_EQ(mission->state, CBattleMission::kStateEnded);
    EXPECT_EQ(line[0]->status.health, fullHealth - Attacks::kPiercingDamage) << "one hit, once";

    // What decides a won battle after its victory (the result presentation) is not built: the run decides it.
    GetProgressRecord()->battle.progressFlags |= S::kBattleDecidedA;
    CSceneStateManager& manager = GetSceneStateManager();
    std::int32_t nextArgs[2] = {-1, -1};
    for (int frame = 0; frame < 240 && VisibleStateId() != kSessionStartId; ++frame) {
        Frame();
        if (VisibleStateId() != visited.back()) visited.push_back(VisibleStateId());
        if (manager.IsTransitionPending() != 0 && manager.currentId == kSessionStartId) {
            nextArgs[0] = manager.enterArgs[0];
            nextArgs[1] = manager.enterArgs[1];
        }
        if (VisibleStateId() == S::kSessionEndId) {
            EXPECT_EQ(GetBattleManager(), nullptr);
            EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
            EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
        }
    }
    EXPECT_EQ(visited,
              (std::vector<std::int32_t>{CStateBattleStart::kId, S::kId, S::kSessionEndId, kSessionStartId}));
    EXPECT_EQ(nextArgs[0], 1);
    EXPECT_EQ(nextArgs[1], 1) << "the won result";
}

}  // namespace

namespace {

// A grab and a power-up as a player meets them in the sample battle: a unit's shot of the sample's grab row
// takes hold of the unit it strikes (its guard gauge empties, its holder is the shooter), and the holder,
// whose action holds no grab, lets it go at once with the fall action 1030; a shot of the power row grows
// its shooter, a unit of the sample's scaling type, to 1.2 times its size, which the stage quadtree files.
// (Until unit models are built the two units carry stand-in models and bone matrices, as theirs will.)
TEST_F(BattleAttackRunTest, AGrabHoldsItsTargetUntilTheHolderLetsGoAndAPowerShotGrowsTheShooter) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the grab run");
    ASSERT_NE(PlayBehindPlayer0(state), nullptr);
    CBattleManager* battle = GetBattleManager();
    CUnit* shooter = SpawnAt({2000.0f, 0.0f, 2500.0f, 1.0f});
    CUnit* target = SpawnAt({2200.0f, 0.0f, 2500.0f, 1.0f});
    ASSERT_TRUE(shooter != nullptr && target != nullptr);
    shooter->status.side = 1;
    target->status.side = 2;
    zuno::S_MATRIX44 bones[32] = {};
    for (CUnit* unit : {shooter, target}) {
        ASSERT_NE(unit->model.instance, nullptr);
        unit->boneMatrices = bones;
        unit->alternateBoneMatrices = bones;
    }
    ASSERT_GT(target->status.gauge1.maximum, 0);
    target->status.gauge1.value = target->status.gauge1.maximum;
    Frame();
    ASSERT_TRUE(battle->stateFlags & CBattleManager::kStateAttackWindow);

    const CGameDatabase* database = GetGameDatabase();
    const S_VECTOR4 toward = {1.0f, 0.0f, 0.0f, 0.0f};
    zuno::S_MATRIX44 frame = {};
    frame.m[0][2] = -1.0f;
    frame.m[1][1] = 1.0f;
    frame.m[2][0] = 1.0f;
    const S_VECTOR4 from = {shooter->position.x + 60.0f, shooter->position.y + kCentreHeight,
                            shooter->position.z, 1.0f};
    frame.m[3][0] = from.x;
    frame.m[3][1] = from.y;
    frame.m[3][2] = from.z;
    frame.m[3][3] = 1.0f;
    ASSERT_NE(LaunchAttackPattern(shooter, database->GetAttackRow(Attacks::kGrab), from, toward, frame, 0, -1.0f),
              nullptr);

    int heldFrame = -1;
    int releasedFrame = -1;
    for (int f = 0; f < 30 && releasedFrame < 0; ++f) {
        Frame();
        if (heldFrame < 0 && target->heldBy == shooter) {
            heldFrame = f;
            EXPECT_EQ(target->status.gauge1.value, 0) << "the guard gauge is emptied";
            EXPECT_EQ(shooter->holding, target);
            EXPECT_TRUE(target->stateFlags.HasAny(CUnit::kStateHeld, 0));
        } else if (heldFrame >= 0 && target->heldBy == nullptr) {
            releasedFrame = f;
        }
    }
    ASSERT_GE(heldFrame, 0) << "the shot takes hold of the unit it strikes";
    ASSERT_EQ(releasedFrame, heldFrame + 1) << "the holder lets go on the next frame";
    EXPECT_EQ(target->requestedAction, CUnit::kActionHoldFall);
    EXPECT_EQ(shooter->holding, nullptr);
    EXPECT_FALSE(target->stateFlags.HasAny(CUnit::kStateHeld, 0));

    ASSERT_NE(LaunchAttackPattern(shooter, database->GetAttackRow(Attacks::kPower), from, toward, frame, 0, -1.0f),
              nullptr);
    EXPECT_EQ(shooter->identity.powerLevel, 1);
    Frame();
    const QuadtreeHalf& half = battle->stageQuadtree->halves[battle->framePhase & 1];
    const QuadtreeItem* filed = nullptr;
    for (const QuadtreeItem* item = half.items.usedFirst; item != nullptr; item = item->poolNext)
        if (item->unit == shooter) filed = item;
    ASSERT_NE(filed, nullptr);
    EXPECT_FLOAT_EQ(filed->radius, content::SSampleUnit::kRadius * 1.2f);
}

// The sample attack as player 0's unit plays it on its real model: the attack's motion launches its shots
// from the model's bones and they strike the unit of another side standing where they fly, breaking its guard;
// the battle counts the launches, hits and reactions over its frames.
TEST_F(BattleAttackRunTest, ThePlayersAttackLaunchesFromItsMotionAndStrikesTheUnitInItsWay) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the player's attack");
    ASSERT_NE(PlayBehindPlayer0(state), nullptr);
    const BattleFrameRecord& counts = GetGameSystemManager()->battleFrame;
    EXPECT_EQ(counts.actionLaunches.load(), 0u) << "nobody attacked yet";
    CUnit* player = PlayerUnit(0);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->model.instance, nullptr);
    EXPECT_GT(player->identity.boneCount, 0) << "the unit's bones are its model's";
    ASSERT_NE(player->boneMatrices, nullptr);
    // The shots leave along the first axis of the root bone, level: the unit of another side stands there.
    const zuno::S_MATRIX44& root = player->boneMatrices[0];
    const float along = std::hypot(root.m[0][0], root.m[0][2]);
    ASSERT_GT(along, 0.5f);
    const S_VECTOR4 way = {root.m[0][0] / along, 0.0f, root.m[0][2] / along, 0.0f};
    CUnit* target = SpawnAt(Along(player->position, way, 150.0f));
    ASSERT_NE(target, nullptr);
    target->status.side = 1;
    Frame();

    CPadState& pad = GetPadState(0);
    pad.pressed = GetBattleManager()->buttonMaps[0][0];
    Frame();
    pad.pressed = 0;
    for (int frame = 0; frame < 90; ++frame) Frame();
    EXPECT_GT(counts.actionLaunches.load(), 0u);
    EXPECT_GT(counts.hits.load(), 0u);
    EXPECT_GT(counts.reactions.load(), 0u) << "a shot breaks its guard and it reels";
    EXPECT_LT(target->status.health, target->status.maxHealth) << "the shots wound it";
}

}  // namespace

namespace {

// A blow as a player meets it: a sample unit plays the sample attack, whose first body volume carries the
// sample blow on its bone from frame 6 to 18 of the action's motion. A unit of the other side that stands
// where the blow swings is struck by it inside that window; a unit of the striker's own side beside it is
// not. The attack's timed effect, the fountain, plays on bone 0 from frame 6 to 24. Ten seconds on, every launched attack node is back in its pool (each live unit keeps its two body
// volumes) and every hit volume set taken is held by a live unit.
TEST_F(BattleAttackRunTest, ASampleAttacksBlowStrikesTheOtherSideInsideItsWindowAndPassesItsOwn) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    S* state = EnterWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the blow run");
    const CGameCamera* camera = PlayBehindPlayer0(state);
    ASSERT_NE(camera, nullptr);
    CBattleManager* battle = GetBattleManager();
    // The striker stands in player 0's view, where its effects show, 300 units beyond the camera's target.
    const S_VECTOR4 eye = camera->camera.eye;
    const S_VECTOR4 target = camera->camera.target;
    const float viewLength = std::hypot(target.x - eye.x, target.z - eye.z);
    ASSERT_GT(viewLength, 0.0f);
    CUnit* striker = SpawnAt({target.x + 300.0f * (target.x - eye.x) / viewLength, 0.0f,
                              target.z + 300.0f * (target.z - eye.z) / viewLength, 1.0f});
    ASSERT_NE(striker, nullptr);
    for (int frame = 0; frame < 10; ++frame) Frame();
    const std::int32_t boneCount = striker->model.BoneCount();
    const zuno::S_MATRIX44* bones = striker->model.CurrentBoneMatrices();
    ASSERT_NE(bones, nullptr);
    ASSERT_GT(boneCount, Attacks::kBlowBone);
    // Where the blow's sphere stands at rest: its reach ahead of the bone.
    const zuno::S_MATRIX44& bone = bones[Attacks::kBlowBone];
    const float reach = Attacks::kBlowReach;
    const S_VECTOR4 blowAt = {bone.m[3][0] + bone.m[2][0] * reach, 0.0f, bone.m[3][2] + bone.m[2][2] * reach,
                              1.0f};
    // The foe a little beyond it to one side, a unit of the striker's side as near to it on the other; each
    // stands clear of the others' push-out.
    const float toBlow = std::hypot(blowAt.x - striker->position.x, blowAt.z - striker->position.z);
    ASSERT_GT(toBlow, 1.0f);
    const S_VECTOR4 ahead = {(blowAt.x - striker->position.x) / toBlow, 0.0f,
                             (blowAt.z - striker->position.z) / toBlow, 0.0f};
    const S_VECTOR4 side = {ahead.z, 0.0f, -ahead.x, 0.0f};
    CUnit* foe = SpawnAt(Along(Along(blowAt, ahead, 30.0f), side, -50.0f));
    CUnit* friendUnit = SpawnAt(Along(blowAt, side, 70.0f));
    ASSERT_TRUE(foe != nullptr && friendUnit != nullptr);
    striker->status.side = 1;
    friendUnit->status.side = 1;
    foe->status.side = 2;
    for (int frame = 0; frame < 10; ++frame) Frame();

    // A unit in view may skip a frame's update: the redirect takes in this frame's update or the next one's.
    striker->pendingRedirect = Actions::kAttack;
    Frame();
    if (Playing(*striker) != Actions::kAttack) Frame();
    ASSERT_EQ(Playing(*striker), Actions::kAttack);
    const CAttackInstance* blow = striker->attackListFirst;
    ASSERT_NE(blow, nullptr);
    float struckAt = -1.0f;
    bool friendStruck = false;
    // The attack's timed effect: the motion times of the frames it was first and last held by a slot.
    const auto timedEffect = [&]() -> const CEffectInstance* {
        for (const CUnitEffectSlots::SSlot& slot : striker->effectSlots.slots)
            if (slot.instance != nullptr && slot.instance->userId == Actions::kAttackEffectRow) return slot.instance;
        return nullptr;
    };
    float effectFrom = -1.0f;
    float effectTo = -1.0f;
    const CEffectInstance* timed = nullptr;
    for (int frame = 0; frame < 40 && Playing(*striker) == Actions::kAttack; ++frame) {
        Frame();
        if (const CEffectInstance* held = timedEffect()) {
            if (effectFrom < 0.0f) effectFrom = striker->model.motionState.frame;
            effectTo = striker->model.motionState.frame;
            timed = held;
            EXPECT_EQ(held->boneIndex, 0) << "on bone 0";
        }
        // A unit keeps the attacks that struck it in its hit memory, whether or not its step has taken the
        // hit in yet.
        const auto byBlow = [&](const CUnit& unit) {
            for (const CUnit::SHitMemory& memory : unit.hitMemory)
                if (memory.attackId == blow->attackId && blow->hitRow != nullptr) return true;
            return false;
        };
        if (struckAt < 0.0f && byBlow(*foe)) struckAt = striker->attackActionTime;
        friendStruck = friendStruck || byBlow(*friendUnit);
    }
    ASSERT_GE(struckAt, 0.0f) << "the blow strikes the unit of the other side";
    EXPECT_GE(struckAt, Attacks::kBlowWindowFrames[0] / 60.0f - 1.0f / 60.0f);
    EXPECT_LT(struckAt, Attacks::kBlowWindowFrames[1] / 60.0f + 1.0f / 60.0f) << "inside its window";
    EXPECT_FALSE(friendStruck) << "and passes its own side";
    // The fountain plays on the striker's bone 0 over frames 6 to 24 of the attack's motion, then is let go.
    ASSERT_NE(timed, nullptr) << "the attack's timed effect played";
    constexpr float kFrame = 1.0f / 60.0f;
    // The motion time is read after the frame's step, one frame past the time the slots saw.
    EXPECT_GE(effectFrom, Actions::kAttackEffectStartFrame * kFrame);
    EXPECT_LT(effectFrom, Actions::kAttackEffectStartFrame * kFrame + 2.0f * kFrame);
    EXPECT_LT(effectTo, Actions::kAttackEffectEndFrame * kFrame + kFrame);
    EXPECT_GE(effectTo, Actions::kAttackEffectEndFrame * kFrame - 2.0f * kFrame);
    EXPECT_EQ(timedEffect(), nullptr);

    for (int frame = 0; frame < 600; ++frame) Frame();
    // The nodes still taken are the unit records' body volumes, which they keep for good.
    for (const CAttackInstance* node = battle->attackInstancePool->pool.activeHead; node != nullptr;
         node = node->next)
        EXPECT_LT(node->slot, CAttackInstance::kSlotPooled) << "a launched attack is back in the pool";
    std::int32_t holders = 0;
    for (const CUnit* unit = battle->unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext)
        holders += unit->model.hitVolumes != nullptr ? 1 : 0;
    EXPECT_EQ(battle->modelSlotPool->pool.activeCount, holders);
}

}  // namespace
