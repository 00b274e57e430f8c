// The sample battle's keep, as a new player meets it: the fresh set-up makes it from the sample set-up's area
// record with its gate at the sample owned base, and team 0 takes it by defeating team 1's troops inside.
#include <cmath>
#include <cstdint>

#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/camera/game_camera.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/stage/map_object_table.h"
#include "game/stage/owned_base_map_object.h"
#include "tests/app/battle_play_fixture.h"
#include "tests/support/officer_spawn_records.h"
#include "tools/content/sample_mission.h"
#include "tools/content/sample_stage.h"

namespace {

class BattleAreaRunTest : public CBattlePlayFixture {
protected:
    // An active effect of the row placed at (x, z).
    static bool EffectRunsAt(std::uint32_t row, float x, float z) {
        const CEffectInstancePool* pool = GetEffectInstancePool();
        if (pool == nullptr) return false;
        for (const CEffectInstanceList& list : pool->lists) {
            for (const CEffectInstance* effect = list.activeHead;
                 effect != nullptr && effect != list.freeHead; effect = effect->next) {
                if ((effect->flags & CEffectInstance::kFlagStopRequested) == 0 &&
                    effect->userId == static_cast<std::int32_t>(row) &&
                    std::fabs(effect->localMatrix.m[3][0] - x) < 1.0f &&
                    std::fabs(effect->localMatrix.m[3][2] - z) < 1.0f)
                    return true;
            }
        }
        return false;
    }

    // A troop officer of team 1 (kind 4: never a linked defender), in the roster's table.
    static COfficer* Team1Troops() {
        CBattleRoster* roster = GetBattleRoster();
        COfficer* officer = COfficer::Create(roster->allocator);
        if (officer == nullptr) return nullptr;
        constexpr std::uint8_t kTeam1Code = 3;
        const auto record = MakeSpawnRecord({.character = 4, .side = kTeam1Code, .kind = 4, .squads = 0});
        officer->Spawn(static_cast<std::uint32_t>(roster->officerTable.count), record.data(), 2);
        if (!roster->officerTable.PushBack(officer)) return nullptr;
        return officer;
    }
};

TEST_F(BattleAreaRunTest, TeamZeroTakesTheSampleKeepAndItsGateAndBaseGoOver) {
    CWatchdog watchdog("the keep's capture");
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    ASSERT_EQ(roster->areaTable.count, static_cast<std::int32_t>(content::SampleMissionSetup().areas.size()));
    CBattleArea* keep = roster->FindAreaByIds(content::kSampleKeepKey, 0);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->owner, 1);
    EXPECT_EQ(keep->maxHealth, content::kSampleAreaHealth);
    EXPECT_EQ(keep->health, content::kSampleAreaHealth);
    EXPECT_EQ(keep->cellCount, 2);
    for (const std::uint16_t id : keep->captainIds) EXPECT_EQ(id, content::kSampleNoCaptain);

    // Its gate stands on the two gate cells beside the sample owned base, which faces +z and flies team 1's
    // flag for the area.
    ASSERT_EQ(roster->gateTable.count, 1);
    CAreaGate* gate = keep->gates[0];
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->area, keep);
    EXPECT_EQ(gate->team, 1u);
    EXPECT_NE(gate->flags & CAreaGate::kHeldByArea, 0u);
    using Sample = content::SSampleStage;
    EXPECT_EQ(gate->cellX[0], Sample::kBaseGateCells[0][0]);
    EXPECT_EQ(gate->cellZ[0], Sample::kBaseGateCells[0][1]);
    EXPECT_EQ(gate->cellX[1], Sample::kBaseGateCells[1][0]);
    EXPECT_EQ(gate->direction, 3u);
    EXPECT_EQ(gate->exitCell[1], Sample::kBaseGateCells[0][1] + 1);
    auto* base = dynamic_cast<COwnedBaseMapObject*>(gate->base);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->instance->worldMatrix[12], Sample::kOwnedBase[0]);
    EXPECT_EQ(base->instance->worldMatrix[14], Sample::kOwnedBase[1]);
    EXPECT_EQ(base->ownerState, 1);

    ASSERT_NE(PlayWithPlayerSquads(), nullptr);
    // The battle's effect instances (the effect system's pool is made by its own start-up, not yet built).
    ASSERT_NE(CreateEffectInstancePool(GetPool(kUnitPool)), nullptr);
    struct SPoolRelease {
        ~SPoolRelease() { ReleaseEffectInstancePool(); }
    } poolRelease;
    // The effect table's rows all name the one effect of slot 1.
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), GetPool(kUnitPool),
                             std::vector<std::uint16_t>(256, 0), 1));
    COfficer* player = roster->GetPlayerOfficer(0);
    COfficer* troops = Team1Troops();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(troops, nullptr);
    // Each of team 1's troops the player defeats inside takes a light hit (5) off the keep.
    constexpr int kDefeats = content::kSampleAreaHealth / 5;
    for (int i = 0; i < kDefeats - 1; ++i)
        keep->TakeHit(player, nullptr, CBattleArea::kNoTeam, troops, false, false, false, 0, false);
    EXPECT_EQ(keep->health, 5);
    EXPECT_EQ(keep->owner, 1);
    // The player's view takes the capture's camera event, and its shake when the option asks for it outside
    // the battle play state (as in a scene the battle plays behind).
    CGameCamera* camera = GetBattleManager()->cameraDirector->GetActiveCamera(0);
    ASSERT_NE(camera, nullptr);
    camera->eventSlot = 0;
    camera->shortShake = 0.0f;
    CProgressRecord* record = GetProgressRecord();
    const std::uint8_t options = record->options[0];
    record->options[0] |= 0x1;
    CSceneStateManager& states = GetSceneStateManager();
    const std::int32_t state = states.currentId;
    states.currentId = CStateBattle::kId + 1;
    roster->areaChangeFlag = 1;
    keep->TakeHit(player, nullptr, CBattleArea::kNoTeam, troops, false, false, false, 0, false);
    states.currentId = state;
    record->options[0] = options;
    EXPECT_EQ(camera->eventSlot, 7);
    EXPECT_EQ(camera->shortShake, 1.0f);

    EXPECT_EQ(keep->owner, 0);
    EXPECT_EQ(keep->health, content::kSampleAreaHealth / 2) << "a taken area keeps half its health";
    EXPECT_NE(keep->flags & CBattleArea::kTakenByTeam0, 0u);
    EXPECT_EQ(roster->captureCounts[0], 1);
    EXPECT_EQ(gate->team, 0u);
    EXPECT_EQ(base->ownerState, 0);
    const float effectX = static_cast<float>(keep->cells[0][0] + 1) * 2500.0f;
    const float effectZ = static_cast<float>(keep->cells[0][1] + 1) * 2500.0f;
    EXPECT_TRUE(EffectRunsAt(26, effectX, effectZ)) << "team 0's capture effect at the keep";

    // The next frames show it: the base plays team 0's capture effect and the owner change finishes.
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(base->refresh, 0);
    float atBase[16];
    base->GetEffectMatrix(atBase);
    // The base's own capture effect rows start at 32: team 0's is row 32.
    EXPECT_TRUE(EffectRunsAt(32, atBase[12], atBase[14])) << "team 0's capture effect at the base";
    EXPECT_EQ(keep->flags & CBattleArea::kChanging, 0u);
    EXPECT_EQ(roster->areaChangeFlag, 0);
    EXPECT_EQ(keep->owner, 0);

    // The west field, team 0's from the start, now finds the keep over the ground (anchored in the keep's
    // western cell: the stage's columns meet only through the closed gate); the east field off the stage,
    // given to team 0 for the count, has no route.
    CBattleArea* west = roster->FindAreaByIds(0, 0);
    CBattleArea* east = roster->FindAreaByIds(1, 0);
    ASSERT_NE(west, nullptr);
    ASSERT_NE(east, nullptr);
    west->anchor[0] = west->anchor[1] = 2;
    keep->anchor[0] = 2;
    keep->anchor[1] = 7;
    east->anchor[0] = 20;
    east->owner = 0;
    EXPECT_EQ(west->FindNearArea(0, 0), keep->id);
    EXPECT_EQ(west->FindNearArea(0, 1), -1);
    EXPECT_EQ(west->CountNearAreas(0), 1u);
    EXPECT_EQ(keep->FindNearArea(0, 0), west->id);
    east->owner = 1;
}

}  // namespace
