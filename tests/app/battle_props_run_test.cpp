// Props through the sample battle as a player meets them: a defeated officer's unit drops a ring of four
// props, and player 0's unit, walking from one to the next, collects each as it reaches it; the player's
// pickup count rises by one a prop and none is left on the field. (The roster's defeat drop and the mission
// condition on an officer's defeat are not built yet: the run runs the mission's ring action itself.)
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "app/memory_pools.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/orbiting_model.h"
#include "tools/content/sample_system_tables.h"
#include "game/data/battle_progress.h"
#include "game/event/event_action.h"
#include "game/roster/officer.h"

namespace {

using S = CStateBattle;
using zuno::S_VECTOR4;

// Kind 3 counts in every player's third pickup counter.
constexpr std::int32_t kPropKind = 3;
constexpr std::int32_t kRingProps = 4;
constexpr float kStride = 10.0f;

class BattlePropsRunTest : public CBattlePlayFixture {
protected:
    // Whether a live effect of effect table 0's status row follows bone 0 of the unit.
    static bool HasStatusEffectOn(const CUnit& unit) {
        const CEffectInstanceList& world = GetEffectInstancePool()->lists[0];
        for (const CEffectInstance* i = world.activeHead; i != nullptr && i != world.freeHead; i = i->next) {
            if (i->userId == static_cast<std::int16_t>(content::kSampleStatusEffectRow) && i->boneIndex == 0 &&
                i->boneSource == &unit.effectSlots.bones)
                return true;
        }
        return false;
    }
    // Takes the unit one stride toward the point, on the ground; true once it stands on it.
    static bool StepToward(CUnit& unit, const S_VECTOR4& point) {
        const float dx = point.x - unit.position.x;
        const float dz = point.z - unit.position.z;
        const float left = std::hypot(dx, dz);
        const float stride = std::fmin(kStride, left);
        if (left > 0.0f) {
            unit.position.x += dx / left * stride;
            unit.position.z += dz / left * stride;
        }
        unit.position.y = GroundAt(unit.position.x, unit.position.z);
        unit.basePosition = unit.position;
        unit.facing = left > 0.0f ? S_VECTOR4{dx / left, 0.0f, dz / left, 0.0f} : unit.facing;
        return left <= kStride;
    }
};

TEST_F(BattlePropsRunTest, ADefeatedOfficerDropsARingThatThePlayerCollectsByWalkingOverIt) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the props run");
    S* state = PlayWithPlayerSquads();
    ASSERT_NE(state, nullptr) << "the battle reached its play";
    CBattleManager* battle = GetBattleManager();
    CUnitManager* units = battle->unitManager;
    CUnit* player = battle->playerUnit[0];
    ASSERT_NE(player, nullptr);
    // The sample's player units were spawned before their squads: linked to their controller as a member
    // spawn links it.
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_EQ(roster->GetPlayer(0)->controller->unit, player);
    player->status.controller = roster->GetPlayer(0)->controller;

    // The fallen officer: its squad's leader unit stands 800 units from player 0's unit, facing it, and falls.
    COfficer* officer = roster->GetOfficer(1);
    ASSERT_NE(officer, nullptr);
    CUnit* fallen = SpawnAt(player->position.x - 800.0f, player->position.z);
    ASSERT_NE(fallen, nullptr);
    fallen->facing = {1.0f, 0.0f, 0.0f, 0.0f};
    CUnitController* leader = officer->ownSquad != nullptr ? officer->ownSquad->members[0] : nullptr;
    ASSERT_NE(leader, nullptr);
    CUnit* playerTwoUnit = leader->unit;
    leader->unit = fallen;
    fallen->stateFlags.words[1] |= CUnit::kState1Defeated;
    officer->state |= COfficer::kStateDefeated;

    CBattleProgress& progress = GetProgressRecord()->battle;
    const std::uint32_t countedBefore = progress.players[0].totalsD[1];
    // The mission's ring action (type 206: officer 1, the kind, the count) drops the props.
    const std::uint8_t entry[CEventAction::kEntryBytes] = {206, 0, 1, 0, kPropKind, 0, kRingProps, 0};
    CEventAction* drop = CreateEventAction(GetPool(1), entry, 0, 0, 0, 0, 0);
    ASSERT_NE(drop, nullptr);
    drop->Execute(1);
    DestroyEventAction(GetPool(1), drop);
    leader->unit = playerTwoUnit;
    ASSERT_EQ(units->props->activeCount, kRingProps);
    ASSERT_EQ(units->smallPropCount, kRingProps);
    std::vector<S_VECTOR4> ring;
    for (const COrbitingModel* prop = units->props->activeHead; prop != nullptr; prop = prop->next) {
        EXPECT_NEAR(std::hypot(prop->position.x - fallen->position.x, prop->position.z - fallen->position.z),
                    200.0f, 1e-2f);
        ring.push_back(prop->position);
    }

    // The props lie out of reach until the player's unit walks up to them, one after the other.
    for (int frame = 0; frame < 60; ++frame) Frame();
    EXPECT_EQ(units->props->activeCount, kRingProps) << "none within reach yet";
    std::int32_t left = kRingProps;
    for (const S_VECTOR4& prop : ring) {
        for (int frame = 0; frame < 400 && units->props->activeCount == left; ++frame) {
            StepToward(*player, prop);
            Frame();
        }
        --left;
        ASSERT_EQ(units->props->activeCount, left) << "the prop in the player's way was collected";
        // The pickup shows the status effect on the player's bone 0 and keeps the prop's kind.
        EXPECT_EQ(player->lastStatusKind, kPropKind);
        EXPECT_TRUE(HasStatusEffectOn(*player)) << "the status effect plays on the player's unit";
        const float reach = player->identity.radius + 100.0f;
        EXPECT_LE(std::hypot(prop.x - player->position.x, prop.z - player->position.z), reach + kStride);
    }
    EXPECT_EQ(units->smallPropCount, 0);
    EXPECT_EQ(progress.players[0].totalsD[1], countedBefore + kRingProps) << "each pickup counted";
    EXPECT_EQ(state->phase, S::kPhasePlay);
}

}  // namespace
