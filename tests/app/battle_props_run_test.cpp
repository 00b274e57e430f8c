// Props through the sample battle as a player meets them: a defeated officer's unit drops a ring of four
// props, and player 0's unit, walking from one to the next, collects each as it reaches it; the player's
// pickup count rises by one a prop and none is left on the field. (The roster's defeat drop and the mission
// condition on an officer's defeat are not built yet: the run runs the mission's ring action itself.)
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "app/memory_pools.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/orbiting_model.h"
#include "game/render/model_instance.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "math/trigonometry.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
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
// The sound a prop plays as it comes out (bank 0).
constexpr std::int32_t kPropReadySound = 7;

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
    // Whether the sound system plays cue `id` of bank 0: the library made its voice, so it is in the mix.
    static bool Sounding(std::int32_t id) {
        for (const CSeRequest* request = GetSeManager().GetRequestPool().GetActiveHead(); request != nullptr;
             request = request->next) {
            if ((request->flags & CSeRequest::kStarted) != 0 && request->handle != 0 && request->play.bank == 0 &&
                request->play.cue == id)
                return true;
        }
        return false;
    }
    // Whether the last frame drew a part whose first bone (3 x 4 rows from vertex register 12) stands over the
    // matrix's place on the ground: the prop's model, drawn with its own matrix. (The frame log lags the
    // prop by a frame, so only a prop lying still is found.)
    static bool DrawnAt(const zuno::S_MATRIX44& matrix) {
        const d3d9::CFrameLog& log = LastFrame();
        auto constants = std::make_unique<d3d9::SShaderConstants>();
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const d3d9::SBindingBlock& bound = log.Bindings(draw);
            if (bound.vertexShader == nullptr || draw.primitiveCount == 0) continue;
            log.GetConstants(draw, constants.get());
            if (std::fabs(constants->vertexFloat[12][3] - matrix.m[3][0]) < 0.5f &&
                std::fabs(constants->vertexFloat[14][3] - matrix.m[3][2]) < 0.5f)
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

// A homing prop (type 10) dropped 900 units from player 0's unit, which stands still: it shows the sample's
// prop model (both parts one object) sorted 8000 nearer, spins about the vertical and bobs 25 units with
// the spin, takes its glow after 0.2 s, loses it while no view draws it and takes a new one when a view
// does again, and homes in until it lies exactly on the unit, which collects it once it has been out 0.6 s.
TEST_F(BattlePropsRunTest, AHomingPropSpinsBobsGlowsAndLandsOnThePlayerWhoCollectsIt) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the homing prop run");
    S* state = PlayWithPlayerSquads();
    ASSERT_NE(state, nullptr) << "the battle reached its play";
    CBattleManager* battle = GetBattleManager();
    CUnitManager* units = battle->unitManager;
    CUnit* player = battle->playerUnit[0];
    ASSERT_NE(player, nullptr);
    player->status.controller = GetBattleRoster()->GetPlayer(0)->controller;
    const std::int32_t before = units->props->activeCount;
    const S_VECTOR4 at = {player->position.x + 900.0f, player->position.y, player->position.z, 1.0f};
    ASSERT_EQ(battle->SpawnProp(content::kSampleHomingPropType, at, 0), 1);
    ASSERT_EQ(units->props->activeCount, before + 1);
    COrbitingModel* prop = units->props->activeTail;
    ASSERT_NE(prop->model, nullptr);
    const CModelInstance& model = *prop->model;
    ASSERT_NE(model.parts[0], nullptr) << "the sample's prop model";
    EXPECT_EQ(model.parts[1], model.parts[0]);
    EXPECT_EQ(model.partCount, 2u);
    EXPECT_EQ(model.halves[0].sortBias, 8000.0f);
    EXPECT_EQ(model.halves[1].sortBias, 8000.0f);
    EXPECT_NE(model.stateFlags & CModelInstance::kStateProp, 0u);

    // Lying still for the database's homing delay, then homing toward the unit, spinning and bobbing, until
    // the glow comes.
    const float delay = content::kSampleHomingDelay / 100.0f;
    float distance = std::hypot(prop->position.x - player->position.x, prop->position.z - player->position.z);
    int stillFrames = 0;
    int drawnFrames = 0;
    bool heard = false;
    while (prop->glow == nullptr && prop->age < 0.4f) {
        Frame();
        heard = heard || Sounding(kPropReadySound);
        if (DrawnAt(prop->matrix)) ++drawnFrames;
        ASSERT_EQ(units->props->activeTail, prop);
        EXPECT_LE(prop->spin, COrbitingModel::kTwoPi);
        EXPECT_NEAR(prop->matrix.m[3][1] - prop->position.y, 25.0f * FastSin(prop->spin), 1e-3f);
        EXPECT_NEAR(prop->matrix.m[0][0], std::cos(prop->spin), 1e-5f);
        const float now = std::hypot(prop->position.x - player->position.x, prop->position.z - player->position.z);
        if (prop->age < delay) {
            EXPECT_EQ(now, distance) << "it lies still at first";
            ++stillFrames;
        } else {
            EXPECT_LT(now, distance) << "it moves toward the unit";
        }
        distance = now;
    }
    EXPECT_GT(stillFrames, 0);
    EXPECT_GT(drawnFrames, 0) << "the prop's model is drawn where it spins and bobs";
    EXPECT_TRUE(heard) << "the prop's sound (0, 7) plays where it lies";
    ASSERT_NE(prop->glow, nullptr) << "the glow after 0.2 s";
    EXPECT_GT(prop->age, 0.2f);
    EXPECT_EQ(prop->glow->transformSource, &prop->glowMatrix);
    EXPECT_EQ(prop->glowMatrix.m[3][1] - prop->matrix.m[3][1], static_cast<float>(content::kSamplePropGlowHeight));

    // Beyond both views' far distance: the glow goes; back in view: a new one comes.
    for (SModelFrameHalf& half : prop->model->halves)
        half.flags |= CModelInstance::kFrameBeyondFar[0] | CModelInstance::kFrameBeyondFar[1];
    Frame();
    EXPECT_EQ(prop->glow, nullptr) << "drawn in no view";
    for (SModelFrameHalf& half : prop->model->halves) half.flags = 0;
    Frame();
    EXPECT_NE(prop->glow, nullptr) << "drawn again";

    // It lands exactly on the unit and is collected there.
    bool landed = false;
    for (int frame = 0; frame < 120 && units->props->activeCount > before; ++frame) {
        landed = landed || (prop->position.x == player->position.x && prop->position.z == player->position.z);
        Frame();
    }
    EXPECT_TRUE(landed);
    EXPECT_EQ(units->props->activeCount, before) << "collected";
    EXPECT_EQ(player->lastStatusKind, static_cast<std::int32_t>(content::kSampleHomingPropType));
    EXPECT_EQ(state->phase, S::kPhasePlay);
}

}  // namespace
