// The unit's attack pass over the sample attack table: attack events of actions, the rows of pending attack
// events, the thrown body, the attack context and the hits a unit received.
#include "game/unit/unit_attack_pass.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/game_database_writer.h"

namespace {

using Action = SActionRecordLayout;
using Events = STable31Layout;
constexpr float kFrame = 1.0f / 60.0f;

// The lists of the test's table 31.
constexpr std::uint16_t kCountedList = 0;  // max 3, interval 6 frames, from frame 6
constexpr std::uint16_t kBadList = 1;      // a good event, a bone past the skeleton, a row past table 30
constexpr std::uint16_t kFullList = 2;     // 16 events and no end
constexpr std::uint16_t kOnceList = 3;     // one event at 0
constexpr std::uint16_t kCountedRow = 240;
constexpr std::uint16_t kBoneRow = 241;
constexpr std::uint16_t kBone = 2;

template <typename T>
void Put(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// An action record in memory: its attack event list, move type and attributes.
struct TestAction {
    explicit TestAction(std::uint16_t list, std::uint16_t moveType = 0, std::uint32_t attributesA = 0) {
        Put(bytes.data() + Action::kEffectGroup, list);
        Put(bytes.data() + Action::kMoveType, moveType);
        Put(bytes.data() + Action::kAttributeWords, attributesA);
        Put(bytes.data() + Action::kOptionalFrames, -1.0f);
    }
    const std::uint8_t* Bytes() const { return bytes.data(); }
    alignas(4) std::array<std::uint8_t, Action::kBytes> bytes{};
};

std::vector<std::uint8_t> TestEventTable() {
    content::CDatabaseFileWriter table(4, Events::kBytes);
    content::SAttackEventFileRow counted;
    counted.startFrames = 6.0f;
    counted.intervalFrames = 6.0f;
    counted.maxCount = 3;
    counted.row = kCountedRow;
    content::PutAttackEventList(table, kCountedList, {counted});
    content::SAttackEventFileRow good;
    good.row = kBoneRow;
    good.bone = kBone;
    content::SAttackEventFileRow farBone = good;
    farBone.bone = 4;
    content::SAttackEventFileRow farRow = good;
    farRow.row = static_cast<std::uint16_t>(content::SSampleAttacks::kBlow + 1);
    content::PutAttackEventList(table, kBadList, {good, farBone, farRow});
    content::PutAttackEventList(table, kFullList, std::vector<content::SAttackEventFileRow>(16, good));
    content::PutAttackEventList(table, kOnceList, {good});
    return table.Image();
}

class UnitAttackPassTest : public CUnitBattleFixture {
protected:
    UnitAttackPassTest() : CUnitBattleFixture("attack_pass_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        files[SGameDatabaseFiles::kTable31] = {TestEventTable(), false};
        StartBattle();
        if (HasFatalFailure()) return;
        for (std::size_t i = 0; i < bones.size(); ++i)
            bones[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100.0f * static_cast<float>(i), 50, 0, 1}}};
        Prepare(unit);
        Prepare(attacker);
    }
    void TearDown() override {
        for (CUnit* u : {&unit, &attacker}) {
            ReleaseAttackList(u->attackListFirst);
            u->attackListFirst = u->attackListLast = nullptr;
        }
        CUnitBattleFixture::TearDown();
    }

    void Prepare(CUnit& u) {
        u.status.statusFlags.words[0] |= CUnitStatus::kActive;
        u.identity.scale = 1.0f;
        u.identity.playerIndex = CUnitIdentity::kNoPlayer;
        u.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
        u.identity.boneCount = static_cast<std::int16_t>(bones.size());
        u.boneMatrices = bones.data();
        u.model.motionState.current = reinterpret_cast<const SMotionEntry*>(&motionStandIn);
    }

    // The table-30 rows of the unit's launched attacks, oldest first.
    std::vector<std::uint16_t> LaunchedRows(const CUnit& u) const {
        std::vector<std::uint16_t> rows;
        for (const CAttackInstance* a = u.attackListFirst; a != nullptr; a = a->newerLink)
            if (a->row != nullptr) rows.push_back(zuno::LoadU16(a->row + STable30Layout::kIndex));
        return rows;
    }
    // Ends and forgets every launched attack of the unit.
    void ClearAttacks(CUnit& u) {
        ReleaseAttackList(u.attackListFirst);
        u.attackListFirst = u.attackListLast = nullptr;
        u.heldBodyAttack = nullptr;
    }

    std::array<zuno::S_MATRIX44, 4> bones{};
    int motionStandIn = 0;
    CUnit unit;
    CUnit attacker;
};

// An event of count 3 and interval 0.1 s from 0.1 s fires at 0.1, 0.2 and 0.3 s of its action and never again.
TEST_F(UnitAttackPassTest, ACountedEventFiresAtItsStartAndEveryIntervalUpToItsCount) {
    const TestAction action(kCountedList);
    SAttackEmission state = {};
    std::vector<int> firedFrames;
    for (int frame = 0; frame <= 90; ++frame) {
        const std::size_t before = LaunchedRows(unit).size();
        unit.EmitActionAttacks(static_cast<float>(frame) * kFrame, action.Bytes(), state);
        if (LaunchedRows(unit).size() > before) firedFrames.push_back(frame);
    }
    EXPECT_EQ(firedFrames, (std::vector<int>{6, 12, 18}));
    EXPECT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>(3, kCountedRow)));
    EXPECT_EQ(state.entries[0].count, 3);
}

// A change of action clears the 16 emission entries before its events fire; the same action fires nothing
// more.
TEST_F(UnitAttackPassTest, AChangeOfActionClearsTheEmissionEntriesFirst) {
    const TestAction first(kOnceList);
    const TestAction second(kOnceList);
    SAttackEmission state = {};
    for (SAttackEmission::SEntry& entry : state.entries) entry = {5.0f, 9};
    unit.EmitActionAttacks(0.0f, first.Bytes(), state);
    EXPECT_EQ(state.action, first.Bytes());
    EXPECT_EQ(state.entries[15].count, 0) << "every entry cleared";
    unit.EmitActionAttacks(kFrame, first.Bytes(), state);
    EXPECT_EQ(LaunchedRows(unit).size(), 1u);
    unit.EmitActionAttacks(2 * kFrame, second.Bytes(), state);
    EXPECT_EQ(LaunchedRows(unit).size(), 2u);
    EXPECT_EQ(state.action, second.Bytes());
}

// Bad lists: a bone past the skeleton and a row past table 30 launch nothing; a list without its end stops
// after 16 events; a list past the table, or an action without one, fires nothing. A good event stands at its
// bone.
TEST_F(UnitAttackPassTest, BadEventsLaunchNothingAndAListEndsAfterSixteen) {
    const struct {
        std::uint16_t list;
        std::size_t launched;
    } cases[] = {{kBadList, 1}, {kFullList, 16}, {4, 0}, {Events::kEndOfList, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const TestAction action(c.list);
        SAttackEmission state = {};
        unit.EmitActionAttacks(1.0f, action.Bytes(), state);
        unit.EmitActionAttacks(2.0f, action.Bytes(), state);
        EXPECT_EQ(LaunchedRows(unit).size(), c.launched);
        if (c.list == kBadList) {
            EXPECT_EQ(unit.attackListFirst->attachIndex, kBone);
            EXPECT_FLOAT_EQ(unit.attackListFirst->Position().x, 100.0f * kBone);
        }
        ClearAttacks(unit);
    }
}

// An action of attribute 18 fires its events when the unit's attack connected, whatever the time.
TEST_F(UnitAttackPassTest, AConnectionActionFiresOnlyWhenTheAttackConnected) {
    const TestAction action(kCountedList, 0, 1u << 18);
    SAttackEmission state = {};
    unit.EmitActionAttacks(0.5f, action.Bytes(), state);
    EXPECT_TRUE(LaunchedRows(unit).empty());
    unit.requestFlags.words[0] |= CUnit::kRequestAttackConnected;
    unit.EmitActionAttacks(0.0f, action.Bytes(), state);
    EXPECT_EQ(LaunchedRows(unit).size(), 1u);
}

// The update emits the current action's events, and forgets the secondary state without a secondary action;
// a unit without motion, or an afterimage clone, has no attack pass.
TEST_F(UnitAttackPassTest, TheUpdateEmitsTheCurrentActionsEvents) {
    const TestAction action(kOnceList);
    unit.actionRecord = action.Bytes();
    unit.attackEmissions[1].action = action.Bytes();
    unit.kindFlags |= CUnit::kKindAfterimage;
    unit.UpdateAttacks();
    EXPECT_TRUE(LaunchedRows(unit).empty());
    unit.kindFlags &= ~CUnit::kKindAfterimage;
    unit.UpdateAttacks();
    EXPECT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>{kBoneRow}));
    EXPECT_EQ(unit.attackEmissions[1].action, nullptr);
    // A restarted action starts its events over.
    unit.stateFlags.words[0] |= CUnit::kStateActionRunning;
    unit.actionRestart = 1;
    unit.UpdateAttacks();
    EXPECT_EQ(LaunchedRows(unit).size(), 2u);
}

// The action's events fire at the times its motion reaches as the motion pass plays it.
TEST_F(UnitAttackPassTest, EventsFireWhenTheMotionPassReachesTheirTimes) {
    const TestAction action(kCountedList);
    unit.actionRecord = action.Bytes();
    const SMotionEntry motion{nullptr, nullptr, 1.0f, 0, 0, 0};
    SUnitMotionState& state = unit.model.motionState;
    state.current = &motion;
    state.endFrame = 1.0f;
    state.frame = 0.0f;
    unit.playbackSpeed = 1.0f;
    UnitActionContext ctx;
    ctx.model = &unit.model;
    std::vector<int> firedFrames;
    for (int frame = 1; frame <= 20; ++frame) {
        AdvanceMotion(unit, ctx, state, &motion, 0.0f, false, kFrame, false);
        const std::size_t before = LaunchedRows(unit).size();
        unit.UpdateAttacks();
        if (LaunchedRows(unit).size() > before) firedFrames.push_back(frame);
    }
    EXPECT_EQ(firedFrames, (std::vector<int>{6, 12, 18}));
}

// Each pending event bit launches its row once, even when set twice, and is used up.
TEST_F(UnitAttackPassTest, EachEventBitLaunchesItsRowOnce) {
    const struct {
        std::uint32_t bit;
        std::uint16_t row;
        bool player;
    } cases[] = {{0x8, 26, false},      {0x200, 25, false},      {0x10, 15, false},   {0x200000, 57, false},
                 {0x1, 4, false},       {0x4000, 6, false},      {0x8000, 5, false},  {0x100000, 95, false},
                 {0x4, 21, false},      {0x4 | 0x10000, 24, false}, {0x40000, 42, true}, {0x80000, 43, true},
                 {0x2000, 27, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        unit.kindFlags = c.player ? CUnit::kKindPlayer : 0;
        unit.lastAttacker = &attacker;
        unit.attackEvents |= c.bit;
        unit.attackEvents |= c.bit;
        unit.UpdateAttacks();
        unit.UpdateAttacks();
        EXPECT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>{c.row}));
        EXPECT_EQ(unit.attackEvents, 0u);
        ClearAttacks(unit);
    }
    // A player-only row for a computer unit is used up without a launch.
    unit.kindFlags = 0;
    unit.attackEvents = 0x40000;
    unit.UpdateAttacks();
    EXPECT_TRUE(LaunchedRows(unit).empty());
    EXPECT_EQ(unit.attackEvents, 0u);
}

// The inflicted ailment's pulse strikes for its attacker with row 93 (98 tagged; 99 for a computer unit whose
// ailment came from a standing officer); an officer's timed ailment strikes as a world attack for its team.
TEST_F(UnitAttackPassTest, AilmentPulsesStrikeWithTheRowsOfTheirSource) {
    COfficer officer;
    officer.state = COfficer::kStateExists;
    officer.team = 1;
    CUnitController controller;
    controller.officer = &officer;
    const struct {
        bool officerSource;
        bool player;
        std::uint8_t tag;
        std::uint16_t row;
    } cases[] = {{false, false, 0, 93}, {false, false, 1, 98}, {true, false, 0, 99},
                 {true, false, 1, 93},  {true, true, 0, 93}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        attacker.status.controller = c.officerSource ? &controller : nullptr;
        unit.kindFlags = c.player ? CUnit::kKindPlayer : 0;
        unit.ailmentSource = unit.ailmentAttacker = &attacker;
        unit.ailmentTag = c.tag;
        unit.ailmentFlags = CUnit::kAilmentHold20000;
        unit.ailmentTimes[1] = 1.5f;
        unit.UpdateAttacks();
        ASSERT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>{c.row}));
        EXPECT_EQ(unit.attackListFirst->parameterUnit, &attacker);
        EXPECT_EQ(unit.ailmentTimes[1], 0.0f);
        unit.UpdateAttacks();
        EXPECT_EQ(LaunchedRows(unit).size(), 1u) << "the pulse starts again";
        ClearAttacks(unit);
    }

    attacker.status.controller = &controller;
    unit.kindFlags = 0;
    unit.ailmentFlags = CUnit::kAilment1 | 0x80000;
    unit.ailmentTimes[0] = 1.5f;
    battle->stateFlags |= CBattleManager::kStateAttackWindow;
    unit.UpdateAttacks();
    EXPECT_TRUE(LaunchedRows(unit).empty()) << "the world unit launches them";
    std::vector<std::uint16_t> rows;
    for (const CAttackInstance* a = battle->worldUnit.attackListFirst; a != nullptr; a = a->newerLink) {
        if (a->row == nullptr) continue;
        rows.push_back(zuno::LoadU16(a->row + STable30Layout::kIndex));
        EXPECT_EQ(a->side, 1);
        EXPECT_EQ(a->linkedObject, &officer);
    }
    EXPECT_EQ(rows, (std::vector<std::uint16_t>{99, 94}));
    EXPECT_EQ(unit.ailmentTimes[0], 0.0f);
    ReleaseAttackList(battle->worldUnit.attackListFirst);
    battle->worldUnit.attackListFirst = battle->worldUnit.attackListLast = nullptr;
}

// A unit in action kind 27 carries one held row-39 attack for its last attacker; kind 7 ends it, and the
// next pass launches kind 7's row; a vanished last attacker drops the held attack at once.
TEST_F(UnitAttackPassTest, TheThrownBodyCarriesOneHeldAttack) {
    unit.lastAttacker = &attacker;
    const TestAction thrown(Events::kEndOfList, 27);
    unit.actionRecord = thrown.Bytes();
    unit.UpdateAttacks();
    unit.UpdateAttacks();
    ASSERT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>{39}));
    CAttackInstance* held = unit.heldBodyAttack;
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->flags & CAttackInstance::kFlagHeld, 0u);
    EXPECT_EQ(held->parameterUnit, &attacker);
    EXPECT_NE(unit.throwFlags & 0x8, 0);

    const TestAction launched(Events::kEndOfList, 7, 0x1);
    unit.actionRecord = launched.Bytes();
    unit.throwFlags = 0x2;
    unit.UpdateAttacks();
    EXPECT_EQ(unit.heldBodyAttack, nullptr);
    EXPECT_TRUE(held->IsEnding());
    unit.UpdateAttacks();
    ASSERT_NE(unit.heldBodyAttack, nullptr);
    EXPECT_EQ(zuno::LoadU16(unit.heldBodyAttack->row + STable30Layout::kIndex), 0);

    held = unit.heldBodyAttack;
    attacker.status.statusFlags.words[0] &= ~CUnitStatus::kActive;
    unit.UpdateAttacks();
    EXPECT_EQ(unit.heldBodyAttack, nullptr);
    EXPECT_TRUE(held->IsEnding());
}

// A computer unit of the rank and file on a falling cell strikes itself out once, for its last attacker.
TEST_F(UnitAttackPassTest, AFallingUnitFallsOutOnce) {
    unit.groundBytes[2] = 1;
    unit.status.unitClass = 4;
    unit.lastParameterAttacker = &attacker;
    unit.UpdateAttacks();
    unit.UpdateAttacks();
    ASSERT_EQ(LaunchedRows(unit), (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(unit.attackListFirst->parameterUnit, &attacker);
    EXPECT_NE(unit.dropFlags & 0x20000000u, 0u);
    EXPECT_TRUE(unit.stateFlags.HasAny(CUnit::kStateFellOut, 0));
}

// The attack context of an attacking unit, and what a unit that is not attacking loses.
TEST_F(UnitAttackPassTest, TheAttackContextFollowsTheAttackingUnit) {
    const TestAction action(kOnceList);
    unit.ActiveSlot().currentRow = action.Bytes();
    unit.stateFlags.words[0] |= CUnit::kStateWorldAttacker | CUnit::kStateHolding;
    unit.model.motionState.frame = 0.25f;
    unit.mountUnit = &attacker;
    attacker.identity.playerIndex = 1;
    unit.requestFlags.words[1] |= CUnit::kRequest1RefreshContext;
    unit.status.gaugeFull = 1;
    unit.pairFlags = 0x400;
    unit.lockState = 7;
    unit.RefreshAttackContext();
    EXPECT_TRUE(unit.TestHoldFlags());
    EXPECT_EQ(unit.actionHitEntry, action.Bytes());
    EXPECT_FLOAT_EQ(unit.attackActionTime, 0.25f);
    EXPECT_EQ(unit.attackUnit, &unit);
    EXPECT_EQ(unit.attackOwnerPlayer, 1);
    EXPECT_EQ(unit.attackContextFlags, 0x1u | 0x4u | 0x20u);
    EXPECT_FALSE(unit.requestFlags.HasAny(0, CUnit::kRequest1RefreshContext));
    EXPECT_EQ(unit.attackBoneMatrices, bones.data());
    EXPECT_EQ(unit.attackLockId, 7);
    EXPECT_FALSE(unit.stateFlags.HasAny(CUnit::kStateHolding, 0)) << "its entry holds nothing";
    unit.RefreshAttackContext();
    EXPECT_EQ(unit.attackContextFlags, 0x4u | 0x20u) << "bit 0x1 only on a refresh";

    unit.stateFlags.words[0] &= ~CUnit::kStateWorldAttacker;
    unit.pairFlags = 0;
    unit.RefreshAttackContext();
    EXPECT_FALSE(unit.TestHoldFlags());
    EXPECT_EQ(unit.actionHitEntry, nullptr);
    EXPECT_EQ(unit.attackLockId, -1);
}

// The hits a unit received: the attacker's hit stop ends at its first connection, "my attack connected",
// the gauge gains the slot value times the gauge rate, and the hit remembers the unit.
TEST_F(UnitAttackPassTest, AReceivedHitEndsTheHitStopAndFeedsTheGauge) {
    attacker.identity.gaugeRate = 2.0f;
    attacker.status.specialGaugeMax = 1000;
    attacker.hitStopTime = 0.2f;
    attacker.status.side = 1;
    const TestAction idle(Events::kEndOfList);
    attacker.actionRecord = idle.Bytes();
    CAttackInstance* attack = LaunchAttackRow(&attacker, GetGameDatabase()->GetAttackRow(240), &bones[0], 0);
    ASSERT_NE(attack, nullptr);
    attack->hitRow = attack->row;
    unit.receivedHitAttack[0] = attack;
    unit.receivedHitValue[0] = 15.0f;
    unit.receivedHitCount = 1;
    unit.ProcessReceivedHits();
    EXPECT_EQ(attacker.hitStopTime, 0.0f);
    EXPECT_TRUE(attacker.requestFlags.HasAny(CUnit::kRequestAttackConnected, 0));
    EXPECT_TRUE(attacker.stateFlags.HasAny(CUnit::kStateAttackConnected, 0));
    EXPECT_EQ(attacker.status.specialGauge, 30);
    EXPECT_EQ(attack->lastStruck, &unit);
    EXPECT_EQ(unit.receivedHitCount, 0);
    // A later hit of the same attack leaves the stop alone.
    attacker.hitStopTime = 0.2f;
    unit.receivedHitCount = 1;
    unit.ProcessReceivedHits();
    EXPECT_FLOAT_EQ(attacker.hitStopTime, 0.2f);
    EXPECT_EQ(attacker.status.specialGauge, 60);
}

// A player's hit on a computer unit of another side counts for both and adds the row's power to the
// player's tally (half when the unit was down before; nothing for a handled hit); the break counts once;
// an ignored hit flies back as the struck unit's attack.
TEST_F(UnitAttackPassTest, AReceivedHitCountsForThePlayerAndFliesBackWhenIgnored) {
    const TestAction idle(Events::kEndOfList);
    attacker.actionRecord = idle.Bytes();
    attacker.kindFlags = CUnit::kKindPlayer;
    attacker.identity.playerIndex = 0;
    attacker.identity.rank = 0;
    attacker.status.side = 1;
    attacker.breakMax = 5;
    unit.status.unitClass = 3;
    const struct {
        std::uint8_t result;
        std::uint32_t flags;
        std::uint16_t playerHits;
        std::uint16_t ownHits;
        std::int16_t tally;
    } cases[] = {{0, 0, 1, 1, 100}, {0x1, 0, 1, 0, 50}, {0x2, 0, 0, 0, 0}, {0, 0x40, 1, 1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        CAttackInstance* attack = LaunchAttackRow(&attacker, GetGameDatabase()->GetAttackRow(240), &bones[0], 0);
        ASSERT_NE(attack, nullptr);
        attack->hitRow = attack->row;
        attack->flags |= c.flags;
        unit.playerHitCounters[0] = attacker.ownHitCounter = 0;
        attacker.pendingGaugePoints = 0;
        unit.receivedHitAttack[0] = attack;
        unit.hitSlotBytes[0] = c.result;
        unit.receivedHitCount = 1;
        unit.ProcessReceivedHits();
        EXPECT_EQ(unit.playerHitCounters[0], c.playerHits);
        EXPECT_EQ(attacker.ownHitCounter, c.ownHits);
        EXPECT_EQ(attacker.pendingGaugePoints, c.tally);
        ClearAttacks(attacker);
    }

    CAttackInstance* attack = LaunchAttackRow(&attacker, GetGameDatabase()->GetAttackRow(240), &bones[0], 0);
    ASSERT_NE(attack, nullptr);
    attack->hitRow = attack->row;
    for (int i = 0; i < 2; ++i) {
        unit.receivedHitAttack[0] = attack;
        unit.hitSlotBytes[0] = 0x10;
        unit.receivedHitCount = 1;
        unit.ProcessReceivedHits();
    }
    EXPECT_EQ(attacker.breakCount, 1) << "once, until the unit's break state clears";
    EXPECT_TRUE(unit.stateFlags.HasAny(0, 0x1));

    unit.receivedHitAttack[0] = attack;
    unit.hitSlotBytes[0] = 0;
    unit.receivedHitReflect[0] = 1;
    unit.receivedHitCount = 1;
    unit.ProcessReceivedHits();
    EXPECT_EQ(unit.receivedHitReflect[0], 0);
    EXPECT_EQ(attack->owner, &unit);
}

TEST(UnitAttackPassMath, YawOfVectorAndAddClamped16) {
    const float pi = std::numbers::pi_v<float>;
    const struct {
        zuno::S_VECTOR4 v;
        float yaw;
    } yaws[] = {{{0, 0, 1, 0}, 0.0f},       {{0, 0, -1, 0}, pi},          {{0, 0, 0, 0}, 0.0f},
                {{1, 5, 0, 0}, pi / 2},     {{-1, 0, 0, 0}, -pi / 2},     {{1, 0, 1, 0}, pi / 4},
                {{-1, 0, -1, 0}, -3 * pi / 4}};
    for (const auto& c : yaws) EXPECT_NEAR(YawOfVector(c.v), c.yaw, 1e-6f) << c.v.x << ", " << c.v.z;
    const struct {
        std::int16_t value;
        std::int32_t delta;
        std::int16_t result;
    } sums[] = {{100, 50, 150}, {29990, 20, 30000}, {-29990, -20, -30000}, {0, 70000, 30000}, {5, -10, -5}};
    for (const auto& c : sums) {
        std::int16_t value = c.value;
        AddClamped16(value, c.delta);
        EXPECT_EQ(value, c.result) << c.value << " + " << c.delta;
    }
}

}  // namespace
