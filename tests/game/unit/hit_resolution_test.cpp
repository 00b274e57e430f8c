/*
 * Checks how a strike on a unit is decided, recorded and followed up. Most tests start from a
 * known good strike, change a few fields, and call CUnit::ResolveHit through Resolve, which
 * reports refusal, evasion or acceptance. Others launch attacks from a row, fill in the struck
 * list by hand and run CUnit::ResolveAttackHits for a frame, then look at the attack's end, the
 * holds, bursts and map contacts. Both paths need the attack pool and the battle manager in the
 * global table, which SetUp puts there and TearDown takes out. A smaller fixture with a battle
 * roster covers the modifiers and the leash rule that read roster data.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

using Layout = STable30Layout;

// Gives the set skill `id` with value B `b`.
void Give(CSkillSet& set, std::uint8_t id, std::uint8_t b) {
    // There is no capacity check here, so the caller must leave room in the set. Value A, at index
    // 0 of the pair, is left as it was.
    set.skillIds[set.skillCount] = id;
    set.skillValues[set.skillCount][1] = b;
    ++set.skillCount;
    // The masks mirror the id list: 25 sets bit 25 of word 0, 33 sets bit 1 of word 1, 101 sets
    // bit 1 of word 2. Ids 64 to 99 go into the list but get no mask bit.
    if (id < 32)
        set.skillMasks[0] |= 1u << id;
    else if (id < 64)
        set.skillMasks[1] |= 1u << (id - 32);
    else if (id >= 100)
        set.skillMasks[2] |= 1u << (id - 100);
}

// ResolveHit returns 0 for both a refusal and an evasion. An evasion still adds an event to the
// target, and that is what tells the two apart.
enum class Outcome { Refused, Accepted, Evaded };

// Expects a freshly built unit, because the active bit is ORed in and the fields not named here
// keep their values. The model pointer is borrowed and may be null, which one test uses for a unit
// that cannot be struck.
void MakeActive(CUnit& unit, std::int32_t key, CModelInstance* modelStandIn) {
    unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    unit.identity.key = key;
    unit.identity.scale = 1.0f;
    unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
    unit.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
    unit.model.instance = modelStandIn;
    unit.status.maxHealth = unit.status.health = 1000;
    unit.status.statScales[0] = 1000;
    unit.status.stats[0] = 100;
}

// Holds one attacker, one target, one row and one attack, all rebuilt by Prepare. Tests with a
// table of cases call Prepare in each pass when state left by the previous case would change the
// result.
class HitResolutionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], &heap, 8),
                  nullptr);
        // The table gets a raw pointer while the unique_ptr keeps ownership, so TearDown has to
        // clear the slot before the member is destroyed.
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        Prepare();
    }
    // A fresh attacker, target and attack: a plain hit of a side-1 unit's row 12 on a fresh side-2 unit.
    void Prepare() {
        // Assigning new objects wipes the events, hit memory, holds and skills of an earlier case.
        // It must come before MakeActive, which only adds to what is there.
        attacker = CUnit();
        target = CUnit();
        row = TestAttackRow();
        attack = CAttackInstance();
        MakeActive(attacker, 10, &modelStandIn);
        MakeActive(target, 20, &modelStandIn);
        attacker.status.side = 1;
        target.status.side = 2;
        // The row index 12 is what the event reports as rowIndex and what the used-row test later
        // looks up.
        row.U16(Layout::kIndex, 12).U16(Layout::kPatternCount, 1).U16(Layout::kFollowUpRow, Layout::kNoRow);
        row.F32(Layout::kLifetime, 2.0f).F32(Layout::kRehitInterval, 0.5f);
        attack.owner = attack.parameterUnit = &attacker;
        // Both pointers refer to the fixture's row bytes, so a test may change the row after
        // Prepare and the attack sees the change. A null row with hitRow kept makes the attack a
        // body volume.
        attack.row = attack.hitRow = row.bytes;
        attack.attackId = 7;
        attack.side = 1;
        attack.flags = CAttackInstance::kFlagLive;
    }
    // Runs before the fixture's members are destroyed, so the pool goes back while the heap it
    // came from still exists.
    void TearDown() override {
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
    }

    // Does not reset the event count. A target takes two events at most, so a test that strikes
    // repeatedly sets hitEventCount to 0 between strikes to keep that limit from refusing them.
    Outcome Resolve(CAttackInstance& with) {
        const std::uint8_t before = target.hitEventCount;
        const int counted = CUnit::ResolveHit(&target, &with, 0);
        if (counted != 0) return Outcome::Accepted;
        return target.hitEventCount != before ? Outcome::Evaded : Outcome::Refused;
    }
    // A launched attack of the attacker striking each of `struck` this frame.
    CAttackInstance* LaunchAt(const std::vector<CUnit*>& struck) {
        // Launches from the origin along +Z with an identity matrix. The new attack joins the
        // attacker's list, which is how ResolveAttackHits finds it later.
        CAttackInstance* launched =
            LaunchAttackPattern(&attacker, row.bytes, {0, 0, 0, 1}, {0, 0, 1, 0},
                                {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0, -1.0f);
        if (launched == nullptr) return nullptr;
        launched->hitRow = launched->row;
        // The struck list is written directly, so no shapes have to overlap. The order given here
        // is the order of the list, and some tests depend on it.
        for (CUnit* unit : struck) launched->hitUnits[launched->hitCount++] = unit;
        return launched;
    }

    // Declared first and so destroyed last, after the other members.
    CFailingAllocator heap{1 << 20};
    std::unique_ptr<CBattleManager> battle = std::make_unique<CBattleManager>();
    CModelInstance modelStandIn;
    CUnit attacker;
    CUnit target;
    TestAttackRow row;
    CAttackInstance attack;
};

// The first case changes nothing and is accepted, so each later outcome comes from the few fields
// its case sets.
TEST_F(HitResolutionTest, TheResolutionTable) {
    struct Case {
        const char* name;
        // The arguments are the row, the target, the attacker and the attack, in that order.
        std::function<void(TestAttackRow&, CUnit& t, CUnit& o, CAttackInstance& x)> setUp;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a plain hit on a fresh unit", [](auto&, auto&, auto&, auto&) {}, Outcome::Accepted},
        {"no hit row", [](auto&, auto&, auto&, auto& x) { x.hitRow = nullptr; }, Outcome::Refused},
        {"a defeated player",
         [](auto&, auto& t, auto&, auto&) {
             t.kindFlags |= CUnit::kKindPlayer;
             t.stateFlags.words[1] |= CUnit::kState1Defeated;
         },
         Outcome::Refused},
        {"a linked unit", [](auto&, auto& t, auto&, auto&) { t.kindFlags |= CUnit::kKindLinked; },
         Outcome::Refused},
        {"a parked unit", [](auto&, auto& t, auto&, auto&) { t.stateFlags.words[1] |= 0x8; },
         Outcome::Refused},
        {"retreated", [](auto&, auto& t, auto&, auto&) { t.status.statusFlags.words[0] |= 0x20000000; },
         Outcome::Refused},
        {"an inactive attacker", [](auto&, auto&, auto& o, auto&) { o.status.statusFlags.words[0] = 0; },
         Outcome::Refused},
        {"hit memory: never again",
         [](auto&, auto& t, auto&, auto&) {
             // Id 7 is the fixture attack's id. Entry 5 lies away from entry 1, where a fresh
             // unit's first remembered hit goes, so the case also shows that the memory is
             // searched beyond the newest entry.
             t.hitMemory[5] = {7, -1.0f};
         },
         Outcome::Refused},
        {"hit memory: timer running",
         [](auto&, auto& t, auto&, auto&) {
             t.hitMemory[5] = {7, 0.2f};
         },
         Outcome::Refused},
        {"hit memory: timer ran out",
         [](auto&, auto& t, auto&, auto&) {
             // The entry still names attack 7, but a timer of exactly 0 counts as run out and no
             // longer blocks it.
             t.hitMemory[5] = {7, 0.0f};
         },
         Outcome::Accepted},
        {"hit memory of another attack",
         [](auto&, auto& t, auto&, auto&) {
             // An entry that never runs out blocks its own attack id, here 8, and leaves attack 7
             // free to strike.
             t.hitMemory[5] = {8, -1.0f};
         },
         Outcome::Accepted},
        {"held by another unit", [](auto&, auto& t, auto&, auto&) { t.heldBy = &t; }, Outcome::Refused},
        {"rank and file only",
         [](auto& r, auto& t, auto&, auto&) {
             // Both halves are needed: the row's flag and a target of class 2. The same target
             // without the flag would be an ordinary hit.
             t.status.unitClass = 2;
             r.U32(Layout::kHitFlagsA, 0x1000000);
         },
         Outcome::Refused},
        {"self-hit row on another unit",
         [](auto& r, auto&, auto&, auto&) { r.U32(Layout::kKindFlags, 0x1000); }, Outcome::Refused},
        {"self-hit row on its own key",
         [](auto& r, auto& t, auto&, auto&) {
             // The row's self-hit test compares identity keys. Giving the target the attacker's
             // key 10 is enough, although it remains a separate unit on side 2.
             r.U32(Layout::kKindFlags, 0x1000);
             t.identity.key = 10;
         },
         Outcome::Accepted},
        {"players spared",
         [](auto& r, auto& t, auto&, auto&) {
             r.U32(Layout::kKindFlags, 0x10000);
             t.kindFlags |= CUnit::kKindPlayer;
         },
         Outcome::Refused},
        {"forced: only row 3", [](auto&, auto& t, auto&, auto&) { t.stateFlags.words[0] |= 0x80000000u; },
         Outcome::Refused},
        {"forced row 3 passes the tests",
         [](auto& r, auto& t, auto&, auto&) {
             // The forced state refuses row 12 in the case above and lets row 3 through. The
             // status bit 0x20000000, which refuses a plain hit earlier in the table, is set as
             // well to show that row 3 skips that test.
             t.stateFlags.words[0] |= 0x80000000u;
             t.status.statusFlags.words[0] |= 0x20000000;
             r.U16(Layout::kIndex, 3);
         },
         Outcome::Accepted},
        {"guarded: a settled unit", [](auto&, auto& t, auto&, auto&) { t.aliveTime = 10.0f; },
         Outcome::Refused},
        {"guarded, but the row is unguardable",
         [](auto& r, auto& t, auto&, auto&) {
             // An aliveTime of 10 is what made the unit guard in the case before. Flag B 0x40 on
             // the row gets past that guard.
             t.aliveTime = 10.0f;
             r.U32(Layout::kHitFlagsB, 0x40);
         },
         Outcome::Accepted},
        {"guard crush",
         [](auto& r, auto& t, auto&, auto&) {
             // 0x110 sets attributes 4 and 8 of the target's action. Together with the row's flag
             // A 0x800 the blow lands on a unit that would otherwise guard.
             t.aliveTime = 10.0f;
             t.actionAttributes.words[0] |= 0x110;
             r.U32(Layout::kHitFlagsA, 0x800);
         },
         Outcome::Accepted},
        {"attributes 4 and 7 refuse",
         [](auto& r, auto& t, auto&, auto&) {
             // 0x90 sets attributes 4 and 7. The row has the same unguardable flag that was
             // accepted above, so the refusal comes from the attributes and not from the guard.
             t.aliveTime = 10.0f;
             t.actionAttributes.words[0] |= 0x90;
             r.U32(Layout::kHitFlagsB, 0x40);
         },
         Outcome::Refused},
        {"evaded",
         [](auto&, auto& t, auto&, auto&) {
             // The two evasion cases fit a roll of randomB modulo 1000 against the chance: 1499
             // gives 499, which is below 500, so the hit is evaded.
             t.status.evadeChance = 500;
             t.randomB = 1499;
         },
         Outcome::Evaded},
        {"not evaded",
         [](auto&, auto& t, auto&, auto&) {
             // 1500 gives 500, which equals the chance and is no longer below it, so the hit
             // lands. This pins the boundary.
             t.status.evadeChance = 500;
             t.randomB = 1500;
         },
         Outcome::Accepted},
        {"recoil of a launched attack",
         [](auto&, auto& t, auto& o, auto&) {
             // The pair of type flags, 0x1000 on the attacker and 0x100 on the target, refuses an
             // attack that has a launch row.
             o.identity.typeFlags.words[0] |= 0x1000;
             t.identity.typeFlags.words[0] |= 0x100;
         },
         Outcome::Refused},
        {"recoil of a body volume",
         [](auto&, auto& t, auto& o, auto& x) {
             // The same pair of flags as above, but with no launch row the strike is a body volume
             // and is accepted.
             o.identity.typeFlags.words[0] |= 0x1000;
             t.identity.typeFlags.words[0] |= 0x100;
             x.row = nullptr;
         },
         Outcome::Accepted},
        {"two events already", [](auto&, auto& t, auto&, auto&) { t.hitEventCount = 2; }, Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepare runs before the case's own setup, so the cases can be reordered or removed
        // without affecting one another.
        Prepare();
        c.setUp(row, target, attacker, attack);
        EXPECT_EQ(Resolve(attack), c.outcome);
    }
}

TEST_F(HitResolutionTest, AnAcceptedHitWritesItsEvent) {
    // A full gauge is what makes the event a strong attack, checked below as strongAttack 1.
    attacker.status.gaugeFull = 1;
    attacker.status.unitClass = 2;
    attack.contactPoint = {1, 2, 3, 1};
    attack.direction = {0, 0, 1, 0};
    attack.hitEffect = 44;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    ASSERT_EQ(target.hitEventCount, 1);
    const HitEvent& event = target.hitEvents[0];
    EXPECT_EQ(event.attack, &attack);
    EXPECT_EQ(event.attacker, &attacker);
    EXPECT_EQ(event.row, row.bytes);
    EXPECT_EQ(event.attackId, 7);
    EXPECT_EQ(event.rowIndex, 12);
    EXPECT_EQ(event.powerPercent, 100);
    // Scale 1000 and attack 100 are the first stat scale and the first stat that MakeActive gave
    // the attacker.
    EXPECT_EQ(event.attackerAttackScale, 1000);
    EXPECT_EQ(event.attackerAttack, 100);
    EXPECT_EQ(event.attackerClass, 2);
    EXPECT_EQ(event.attackerTeam, 1);
    // The attacker's player index is kNoPlayer, and the event then holds 2.
    EXPECT_EQ(event.attackerPlayer, 2);
    EXPECT_EQ(event.strongAttack, 1);
    EXPECT_EQ(event.hitEffectId, 44);
    EXPECT_EQ(event.officerIndex, HitEvent::kNoOfficerIndex);
    EXPECT_FLOAT_EQ(event.hitPosition.y, 2.0f);
    // Comparing the masked value with both bits requires both to be set. A plain nonzero test
    // would pass with one of them.
    EXPECT_EQ(event.eventFlags & (HitEvent::kFirstHit | HitEvent::kTimersRun),
              HitEvent::kFirstHit | HitEvent::kTimersRun);
    EXPECT_TRUE(event.HasHitFlag(CAttackInstance::kFlagLive));
    EXPECT_NE(attack.flags & 0x400, 0u) << "the attack has hit";
    // The timer starts from the row's rehit interval, 0.5.
    EXPECT_FLOAT_EQ(attack.rehitTimerA, 0.5f);

    // A second hit of the same attack is no longer its first, and its timer is left running.
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    // The second strike gets through because ResolveHit does not write the hit memory for an
    // ordinary hit; RememberHit does that separately. The 0x400 mark left by the first strike is
    // still on the attack.
    EXPECT_EQ(target.hitEvents[1].eventFlags & (HitEvent::kFirstHit | HitEvent::kTimersRun), 0u);
    EXPECT_EQ(Resolve(attack), Outcome::Refused) << "two events a frame";
}

// The event carries what the attacker and the launch row were doing.
TEST_F(HitResolutionTest, TheAttackerAndItsRowMarkTheEvent) {
    // Its address is all the case needs. It is declared before the table because a lambda there
    // captures it by reference.
    CAttackInstance kept;
    const struct {
        const char* name;
        std::function<void(TestAttackRow&, CUnit& o)> setUp;
        std::uint32_t flags;
    } cases[] = {
        {"a plain hit", [](auto&, auto&) {}, 0},
        {"an attacker with ailment 0x800", [](auto&, auto& o) { o.ailmentFlags |= 0x800; }, 0x2000},
        {"an attacker keeping a kind-3 attack", [&kept](auto&, auto& o) { o.kind3Attack = &kept; }, 0x20000},
        {"an attacker in an action of attribute 0", [](auto&, auto& o) { o.actionAttributes.words[0] |= 0x1; },
         0x100},
        {"an attacker of status word 1 0x1000000",
         [](auto&, auto& o) { o.status.statusFlags.words[1] |= 0x1000000; }, 0x400000},
        {"row kinds 0x2000, 0x8000, 0x800, 0x80, 0x100000",
         [](auto& r, auto&) { r.U32(Layout::kKindFlags, 0x2000 | 0x8000 | 0x800 | 0x80 | 0x100000); },
         0x20 | 0x40 | 0x200 | 0x400 | 0x800},
        {"row 56", [](auto& r, auto&) { r.U16(Layout::kIndex, 56); }, 0x10000},
    };
    // The union of all marks in the table, so a mark that belongs to another case fails the
    // comparison too. Bits outside it, such as kFirstHit, are ignored because every accepted first
    // strike may set them.
    constexpr std::uint32_t kMarks = 0x2000 | 0x20000 | 0x100 | 0x400000 | 0x20 | 0x40 | 0x200 | 0x400 | 0x800 |
                                     0x10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        c.setUp(row, attacker);
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        // The case with five row kinds expects five marks, one for each kind, and none of the
        // marks that come from the attacker's state.
        EXPECT_EQ(target.hitEvents[0].eventFlags & kMarks, c.flags);
    }
}

// A blow of hit flag A 0x200000 by a holding attacker takes the hold bit off the unit it holds.
TEST_F(HitResolutionTest, AHoldBreakingBlowLetsGoOfTheHeldUnitsHoldBit) {
    // The pass with 0 is the control: the same hold and the same blow, but the held unit keeps its
    // bit.
    for (const std::uint32_t hitFlags : {0u, 0x200000u}) {
        SCOPED_TRACE(hitFlags);
        Prepare();
        CUnit held;
        // Links both units: held gets its held bit and attacker.holding points to it. The struck
        // unit is the fixture's target, so the hold bit changes on a unit the blow did not hit.
        CUnit::GrabUnit(&held, &attacker);
        row.U32(Layout::kHitFlagsA, hitFlags);
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        EXPECT_EQ(held.stateFlags.HasAny(CUnit::kStateHeld, 0), hitFlags == 0);
        EXPECT_EQ(attacker.holding, &held) << "the hold itself stays";
    }
}

TEST_F(HitResolutionTest, HitMemoryKeepsOneAttackFromHittingAgain) {
    for (const float interval : {-1.0f, 0.5f}) {
        SCOPED_TRACE(interval);
        // Frees the event slots, so that a refusal further down can only be put down to the
        // memory.
        target.hitEventCount = 0;
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        // What the reactions write for the hit they took.
        CUnit::RememberHit(&target, interval, attack.attackId);
        // Cleared again after the accepted strike, for the same reason.
        target.hitEventCount = 0;
        EXPECT_EQ(Resolve(attack), Outcome::Refused);
        // The movement job counts a positive timer down; -1 never runs out.
        CUnit::SHitMemory& entry = target.hitMemory[target.hitMemoryIndex];
        // Plays the part of the countdown: 0.5 becomes 0, while -1 is left alone.
        if (entry.interval > 0.0f) entry.interval = 0.0f;
        // With -1 the attack is refused for good. With 0.5 the entry has run out by now and the
        // same attack id is accepted again.
        EXPECT_EQ(Resolve(attack), interval < 0.0f ? Outcome::Refused : Outcome::Accepted);
        // The target is not rebuilt between passes, so the entry with -1 for id 7 is still there.
        // The second pass needs id 8 to get its first strike accepted.
        attack.attackId += 1;
    }
    // An interval of about 0 is not remembered.
    const std::uint8_t index = target.hitMemoryIndex;
    // The index moves when an entry is written, so an unchanged index shows that no slot was used
    // up.
    CUnit::RememberHit(&target, 0.000001f, 99);
    EXPECT_EQ(target.hitMemoryIndex, index);
}

TEST_F(HitResolutionTest, TwoBodyVolumeHitsOfOneAttackerKeepTheFirst) {
    // Copied before the rows are cleared, so both attacks share the owner and the hit row. Without
    // a launch row both are body volumes.
    CAttackInstance second = attack;
    attack.row = second.row = nullptr;
    second.attackId = 8;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    // The ids 7 and 8 differ and one event slot is free, so neither the memory nor the event limit
    // explains this refusal.
    EXPECT_EQ(Resolve(second), Outcome::Refused);
    EXPECT_EQ(target.hitEventCount, 1);
    EXPECT_EQ(target.hitEvents[0].attackId, 7);
    // The event's row index comes from the launch row. It is missing here, although the hit row
    // still has index 12.
    EXPECT_EQ(target.hitEvents[0].rowIndex, HitEvent::kNoRowIndex);
}

TEST_F(HitResolutionTest, PowerFollowsTheAttackersHealth) {
    // Flag B 0x4000 ties the power to the attacker's health, out of the maximum of 1000 set by
    // MakeActive.
    row.U32(Layout::kHitFlagsB, 0x4000);
    const struct {
        std::int32_t health;
        // Full health gives 300 percent and 350 leaves the power at 100. Both 90 and 0 give 50, so
        // the power does not fall to zero with the health.
        std::uint16_t power;
    } cases[] = {{1000, 300}, {90, 50}, {350, 100}, {0, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health);
        // The target and attack are reused, so the event slot is freed and, below, the attack gets
        // a new id in each pass.
        target.hitEventCount = 0;
        target.hitMemory[0] = {};
        attacker.status.health = c.health;
        attack.attackId += 1;
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        EXPECT_EQ(target.hitEvents[0].powerPercent, c.power);
    }
}

TEST_F(HitResolutionTest, OnlyAnOfficersAttackCarriesTheOfficerAttackValue) {
    row.U16(Layout::kIndex, 93);
    // A value of 0 would show up in the event if it were taken without the officer flag. The event
    // keeps the attacker's own scale of 1000 instead.
    attack.officerAttack = 0;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_EQ(target.hitEvents[0].attackerAttackScale, 1000) << "a unit's own launch keeps its own";

    target.hitEventCount = 0;
    attack.attackId = 8;
    // Flag 0x80000 marks the attack as an officer's, and officerAttack 1500 then replaces the
    // unit's scale of 1000.
    attack.flags |= 0x80000;
    attack.officerAttack = 1500;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_EQ(target.hitEvents[0].attackerAttackScale, 1500);
}

TEST_F(HitResolutionTest, AGrabTakesHoldOnce) {
    // Flag A 0x20000 turns the hit into a grab: besides writing its event, the accepted strike
    // links the two units.
    row.U32(Layout::kHitFlagsA, 0x20000);
    // The gauge starts at 40 so that its drop to 0 on being grabbed can be seen.
    target.status.gauge1 = {50, 40, 40.0f};
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_EQ(target.heldBy, &attacker);
    EXPECT_EQ(attacker.holding, &target);
    EXPECT_EQ(target.holdBone, CUnit::kGrabBone);
    EXPECT_NE(target.stateFlags.words[0] & CUnit::kStateHeld, 0u);
    EXPECT_NE(attacker.stateFlags.words[0] & CUnit::kStateHolding, 0u);
    // The grab also leaves a request on the attacker, not on the unit it took.
    EXPECT_NE(attacker.requestFlags.words[0] & 0x1000, 0u);
    EXPECT_EQ(target.status.gauge1.value, 0);

    // Already held, already holding: refused, and nothing changes.
    CUnit other;
    CModelInstance stand;
    MakeActive(other, 30, &stand);
    CAttackInstance second = attack;
    second.owner = second.parameterUnit = &other;
    second.attackId = 9;
    // The copy was made after the first strike and has its hit mark. Setting the flags anew makes
    // it a live attack that has not struck.
    second.flags = CAttackInstance::kFlagLive;
    // Both event slots are free, so the refusal is not for want of a slot.
    target.hitEventCount = 0;
    EXPECT_EQ(Resolve(second), Outcome::Refused);
    EXPECT_EQ(target.heldBy, &attacker);
    EXPECT_EQ(other.holding, nullptr);

    // Called on the held unit, and it clears both ends: the holder's pointer as well as the held
    // unit's pointer, bone and state bit.
    CUnit::ReleaseHold(&target);
    EXPECT_EQ(target.heldBy, nullptr);
    EXPECT_EQ(attacker.holding, nullptr);
    EXPECT_EQ(target.holdBone, 0);
    EXPECT_EQ(target.stateFlags.words[0] & CUnit::kStateHeld, 0u);
}

TEST_F(HitResolutionTest, APiercingRowStrikesItsWholeList) {
    CUnit more[2];
    MakeActive(more[0], 21, &modelStandIn);
    MakeActive(more[1], 22, &modelStandIn);
    CUnit modelless;
    // Active but without a model. It stands second in the struck list, so the units after it show
    // that it is passed over and does not stop the list.
    MakeActive(modelless, 23, nullptr);
    for (const bool pierces : {true, false}) {
        SCOPED_TRACE(pierces);
        row.U32(Layout::kKindFlags, pierces ? 0x1 : 0x0);
        // The units are kept from the piercing pass to the next, and their events have to go
        // before each can be expected to hold exactly one.
        for (CUnit* unit : {&target, &more[0], &more[1]}) unit->hitEventCount = 0;
        CAttackInstance* launched = LaunchAt({&target, &modelless, &more[0], &more[1]});
        ASSERT_NE(launched, nullptr);
        attacker.ResolveAttackHits(1.0f / 60.0f);
        // This holds for both kinds of row. Piercing decides whether the attack goes on
        // afterwards, not how many units of the frame's list it strikes.
        for (CUnit* unit : {&target, &more[0], &more[1]}) EXPECT_EQ(unit->hitEventCount, 1);
        EXPECT_EQ(modelless.hitEventCount, 0);
        // The list is emptied once handled, so the same contacts are not struck again by the next
        // call.
        EXPECT_EQ(launched->hitCount, 0);
        EXPECT_EQ(launched->IsEnding(), !pierces) << "a non-piercing row ends after its first counted hit";
        // First and last follow the list order: target, then more[0], then more[1], with the unit
        // without a model left out.
        EXPECT_EQ(attacker.firstHitEnemy, &target);
        EXPECT_EQ(attacker.lastHitUnit, &more[1]);
        EXPECT_EQ(more[0].lastParameterAttacker, &attacker);
    }
}

// A counted hit of a player's attack pops a burst on that player's screen; another side's attack does not.
TEST_F(HitResolutionTest, APlayersCountedHitPopsABurst) {
    // A burst needs the effect manager, the instance pool and something to spawn, so all three are
    // set up before the first launch.
    ASSERT_NE(CreateEffectManager(&heap), nullptr);
    ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &heap,
                             std::vector<std::uint16_t>(256, 0), 1));
    for (const bool player : {false, true}) {
        SCOPED_TRACE(player);
        Prepare();
        // Empties the block of player 1, so an effect found there was put in by this pass.
        battle->burstBlocks[1] = {};
        if (player) {
            attacker.kindFlags |= CUnit::kKindPlayer;
            attacker.identity.playerIndex = 1;
        }
        CAttackInstance* launched = LaunchAt({&target});
        ASSERT_NE(launched, nullptr);
        // Read before the frame is resolved, because a non-piercing attack ends on its first
        // counted hit.
        const std::int32_t id = launched->attackId;
        attacker.ResolveAttackHits(1.0f / 60.0f);
        EXPECT_EQ(target.hitEventCount, 1);
        // Comparing with player covers both passes: an effect must be there when the attacker
        // belongs to player 1 and must be absent otherwise.
        EXPECT_EQ(battle->burstBlocks[1].entries[0].effect != nullptr, player);
        EXPECT_EQ(battle->burstBlocks[1].lastAttackId == id, player);
        EXPECT_EQ(battle->burstBlocks[0].entries[0].effect, nullptr);
    }
    // The burst still holds its effect, so it is cleared while the pool exists. The rest is
    // released in the reverse order of creation.
    battle->ClearBursts(1);
    spawns.Release();
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
}

TEST_F(HitResolutionTest, CriticalChanceFromTheAttackersSkills) {
    const struct {
        const char* name;
        std::function<void(CUnit& t, CUnit& o)> setUp;
        float critical;
        std::uint8_t abilityBonus;
    } cases[] = {
        {"no skills", [](CUnit&, CUnit&) {}, 0.0f, 0},
        {"a strong-attack skill without a full gauge", [](CUnit&, CUnit& o) { Give(o.skills, 101, 7); }, 0.0f,
         0},
        {"a strong-attack skill",
         [](CUnit&, CUnit& o) {
             // The same skill 101 with value 7 gave nothing in the case before. With the full
             // gauge, value B becomes the critical chance of 7.
             o.status.gaugeFull = 1;
             Give(o.skills, 101, 7);
         },
         7.0f, 0},
        {"against officers and leaders only",
         [](CUnit& t, CUnit& o) {
             // Against a target of class 3 the skill 112 does not count and 115 does, so the
             // chance is 3 and not 5 or 8.
             o.status.gaugeFull = 1;
             t.status.unitClass = 3;
             Give(o.skills, 112, 5);
             Give(o.skills, 115, 3);
         },
         3.0f, 0},
        {"kills made with a full gauge",
         [](CUnit&, CUnit& o) {
             // The one case with an ability bonus: 130 kills with skills 109 and 9 give a chance
             // of 20 and a bonus of 5.
             o.status.gaugeFull = 1;
             o.status.gaugeKills = 130;
             Give(o.skills, 109, 1);
             Give(o.skills, 9, 4);
         },
         20.0f, 5},
        {"a situational skill",
         [](CUnit& t, CUnit& o) {
             // The gauge is not full here. Skill 25 counts because of the target's ailment 0x2, so
             // the full gauge is not a condition of every skill.
             t.ailmentFlags |= 0x2;
             Give(o.skills, 25, 6);
         },
         6.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        c.setUp(target, attacker);
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        EXPECT_FLOAT_EQ(target.hitEvents[0].criticalChance, c.critical);
        EXPECT_EQ(target.hitEvents[0].abilityBonus, c.abilityBonus);
    }
}

TEST_F(HitResolutionTest, ALockingAttackEndsWhenItsLockIsLost) {
    // Both attacks are launched with this flag and with empty struck lists, so no counted hit can
    // end them.
    row.U32(Layout::kLaunchFlags, 0x2000000);
    CAttackInstance* locked = LaunchAt({});
    CAttackInstance* lost = LaunchAt({});
    ASSERT_NE(lost, nullptr);
    locked->lockId = 4;
    // Both attacks get the lock flag, but only this one has a lock id. The other is an attack
    // whose lock is gone: it ends and loses the flag.
    locked->flags |= 0x400000;
    lost->flags |= 0x400000;
    attacker.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_FALSE(locked->IsEnding());
    EXPECT_TRUE(lost->IsEnding());
    EXPECT_EQ(lost->flags & 0x400000, 0u);
}

TEST_F(HitResolutionTest, ThePushComesFromTheRowsDirectionFlags) {
    const struct {
        const char* name;
        bool bodyVolume;
        std::uint8_t directionFlags;
        float speed;
        zuno::S_VECTOR4 push;  // w 1: pushes
        bool fromBase;
    } cases[] = {
        {"launched, no flags", false, 0x0, 10.0f, {0, 0, 0, 0}, false},
        {"launched along its travel", false, 0x1, 10.0f, {0.6f, 0, 0.8f, 1}, false},
        {"launched, standing still", false, 0x1, 0.0f, {0, 0, 0, 0}, false},
        {"launched along the owner's facing", false, 0x2, 10.0f, {1, 0, 0, 1}, false},
        {"launched from the base position", false, 0x5, 10.0f, {0.6f, 0, 0.8f, 1}, true},
        {"a body volume along its travel", true, 0x1, 0.0f, {0.6f, 0, 0.8f, 1}, false},
        {"a body volume along the facing", true, 0x6, 0.0f, {1, 0, 0, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        // In the flags, 0x1 pushes along the travel, 0x2 along the owner's facing, and 0x4 takes
        // the source from the base position. So 0x5 pushes along the travel and 0x6 along the
        // facing, both measured from the base.
        row.U16(Layout::kDirectionFlags, c.directionFlags).F32(Layout::kSpeed, c.speed);
        if (c.bodyVolume) attack.row = nullptr;
        // A unit vector that differs from the facing (1, 0, 0) in x and z, so the expected push
        // shows which of the two was used.
        attack.direction = {0.6f, 0.0f, 0.8f, 0.0f};
        attacker.facing = {1, 0, 0, 0};
        attacker.position = {5, 100, 5, 1};
        // Differs from the position in height alone: a source point at y 100 came from the
        // position, one at y 0 from the base.
        attacker.basePosition = {5, 0, 5, 1};
        attacker.hitStopTime = 0.3f;
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        const HitEvent& event = target.hitEvents[0];
        // A launched attack with speed 0 does not push even with flag 0x1, while a body volume
        // does with the same row speed.
        EXPECT_EQ((event.eventFlags & HitEvent::kPush) != 0, c.push.w == 1.0f);
        if (c.push.w == 1.0f) {
            EXPECT_FLOAT_EQ(event.pushVector.x, c.push.x);
            EXPECT_FLOAT_EQ(event.pushVector.z, c.push.z);
        }
        EXPECT_FLOAT_EQ(event.sourcePoint.y, c.fromBase ? 0.0f : 100.0f);
        EXPECT_FLOAT_EQ(event.attackerFacing.x, c.bodyVolume ? 1.0f : 0.6f)
            << "a launched attack faces its travel";
        // The attacker starts with 0.3 of hit stop. A body volume's first hit clears it, and a
        // launched attack leaves it alone.
        EXPECT_FLOAT_EQ(attacker.hitStopTime, c.bodyVolume ? 0.0f : 0.3f) << "a body volume's first hit";
    }
}

TEST_F(HitResolutionTest, ALinkedAttackerStrikesWithThePairsSkills) {
    CUnit linked;
    Give(linked.skills, 25, 1);
    Give(linked.skills, 105, 2);
    Give(attacker.skills, 26, 3);
    Give(attacker.skills, 101, 4);
    attacker.skills.skillLevel = 0x10;
    // Stored in column 0 of the attacker's pair 2. The event has the 9 in column 1 of that pair,
    // so the columns keep the two units apart.
    attacker.skills.levelPairs[2][0] = 9;
    // The link is set up with both the pointer and the state bit.
    attacker.linkedUnit = &linked;
    attacker.stateFlags.words[1] |= CUnit::kState1Linked;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    const HitEvent& event = target.hitEvents[0];
    const CSkillSet& skills = event.skills;
    // Of the four skills given, two remain: 25 from the linked unit and 101 from the attacker. The
    // linked unit's 105 and the attacker's 26 are dropped.
    ASSERT_EQ(skills.skillCount, 2);
    EXPECT_EQ(skills.skillIds[0], 25) << "the linked unit's basic skills";
    EXPECT_EQ(skills.skillIds[1], 101) << "the attacker's extended skills";
    EXPECT_TRUE(skills.Holds(25));
    EXPECT_FALSE(skills.Holds(26));
    EXPECT_EQ(skills.skillLevel, 0x10);
    EXPECT_EQ(skills.levelPairs[2][1], 9);
    EXPECT_NE(event.eventFlags & HitEvent::kLinkedSkills, 0u);
}

}  // namespace

TEST_F(HitResolutionTest, LevelScalingWeighsAgainstPlayers) {
    // Level factors 1.0, 1.25, 0.9, 2.0 at byte 12 of a general row.
    std::uint8_t generalRow[SGeneralRowLayout::kBytes] = {};
    // The level is the index into these four: level 1 picks 1.25 and gives 125, level 2 gives 90,
    // level 3 gives 200. Level 0 picks 1.0, and level 4 lies past the table and leaves the power
    // at 100.
    const float factors[] = {1.0f, 1.25f, 0.9f, 2.0f};
    // The row is a plain byte array, so the floats are copied in and not written through a cast
    // pointer.
    std::memcpy(generalRow + SGeneralRowLayout::kLevelPowerFactors, factors, sizeof factors);
    const struct {
        bool targetIsPlayer;
        std::uint8_t level;  // of the side that is not the player
        std::uint16_t power;
    } cases[] = {
        {true, 1, 125}, {true, 2, 90}, {true, 4, 100}, {false, 3, 200}, {false, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetIsPlayer << " level " << int{c.level});
        Prepare();
        // Whichever side is the player, the row and the level come from the other one, so the
        // scaling works for a struck player and for an attacking one.
        CUnit& player = c.targetIsPlayer ? target : attacker;
        CUnit& other = c.targetIsPlayer ? attacker : target;
        player.kindFlags |= CUnit::kKindPlayer;
        other.status.generalRow = generalRow;
        other.level = c.level;
        ASSERT_EQ(Resolve(attack), Outcome::Accepted);
        EXPECT_EQ(target.hitEvents[0].powerPercent, c.power);
    }
    // Neither side a player: no scaling.
    Prepare();
    // Level 3 would double the power to 200 if the factors were used, so a result of 100 shows
    // that a player has to take part.
    attacker.status.generalRow = target.status.generalRow = generalRow;
    attacker.level = target.level = 3;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_EQ(target.hitEvents[0].powerPercent, 100);
}

TEST_F(HitResolutionTest, AGrabTakesTheLowestClassFirst) {
    // The grab flag together with the piercing kind, with two units to choose from.
    row.U32(Layout::kHitFlagsA, 0x20000).U32(Layout::kKindFlags, 0x1);
    CUnit officer;
    MakeActive(officer, 21, &modelStandIn);
    // The target has the higher class and comes first in the list. If the list order decided, the
    // attacker would end up holding it and not the unit of class 1.
    target.status.unitClass = 3;
    officer.status.unitClass = 1;
    CAttackInstance* launched = LaunchAt({&target, &officer});
    ASSERT_NE(launched, nullptr);
    attacker.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(attacker.holding, &officer);
    EXPECT_EQ(officer.heldBy, &attacker);
    EXPECT_EQ(target.heldBy, nullptr);
}

TEST_F(HitResolutionTest, AHitAsksForPadFeedback) {
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    // A plain hit asks for a short, light answer on the attacker's side: level 3, strength 8, time
    // 2.
    EXPECT_EQ(attacker.padFeedback.level, 3);
    EXPECT_EQ(attacker.padFeedback.strength, 8);
    EXPECT_EQ(attacker.padFeedback.time, 2);
    EXPECT_FLOAT_EQ(attack.rehitTimerA, 0.5f);

    // The heavy timer: both sides' pads, the player's with the strong kind.
    Prepare();
    // Flag A 0x1000 moves the hit to timer B, and the interval of -1 is stored there as
    // kRehitNever.
    row.U32(Layout::kHitFlagsA, 0x1000).F32(Layout::kRehitInterval, -1.0f);
    target.kindFlags |= CUnit::kKindPlayer;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_EQ(attacker.padFeedback.level, 4);
    EXPECT_EQ(attacker.padFeedback.strength, 100);
    EXPECT_EQ(attacker.padFeedback.time, 12);
    EXPECT_EQ(attacker.rumbleKind, 6);
    EXPECT_EQ(target.padFeedback.level, 4);
    EXPECT_FLOAT_EQ(attack.rehitTimerB, CAttackInstance::kRehitNever);
}

TEST_F(HitResolutionTest, TheRemotePlayersCharacterTakesItsHitsOnItsOwnMachine) {
    // The online flags and the local player are read from this record, so it has to exist before
    // the first strike and is destroyed before the heap goes.
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    // Both player kinds are set. The strike is then refused when the session is playing, is not
    // offline, and the target's player is not the local one: local 0 against player 1 or local 1
    // against player 0.
    target.kindFlags |= CUnit::kKindPlayerSlot | CUnit::kKindPlayer;
    const struct {
        std::uint32_t onlineFlags;
        std::uint32_t localPlayer;
        std::int16_t targetPlayer;
        Outcome outcome;
    } cases[] = {
        {0, 0, 1, Outcome::Accepted},
        {SOnlineFlags::kPlaying, 0, 1, Outcome::Refused},
        {SOnlineFlags::kPlaying, 0, 0, Outcome::Accepted},
        {SOnlineFlags::kPlaying, 1, 0, Outcome::Refused},
        {SOnlineFlags::kPlaying | SOnlineFlags::kOffline, 0, 1, Outcome::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onlineFlags << " local " << c.localPlayer);
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        target.identity.playerIndex = c.targetPlayer;
        // The cases share one target and one attack, so the slots are freed to keep the event
        // limit out of the results.
        target.hitEventCount = 0;
        EXPECT_EQ(Resolve(attack), c.outcome);
    }
    record->Destroy();
}

TEST_F(HitResolutionTest, AnEndingBoostFollowsWhileItsTargetMayBeFollowed) {
    // A special row of kind 5, launched with no struck units so that its end comes from RequestEnd
    // alone.
    row.U32(Layout::kKindFlags, Layout::kKindSpecial).U16(Layout::kSpecialKind, 5);
    CAttackInstance* launched = LaunchAt({});
    ASSERT_NE(launched, nullptr);
    // These three settings let the following start: the attacker's last player attacker, its move
    // type 7, and attribute 33 of that unit, which is bit 1 of word 1.
    attacker.lastPlayerAttacker = &target;
    attacker.moveType = 7;
    target.actionAttributes.words[1] |= 0x2;  // attribute 33
    launched->RequestEnd();
    attacker.ResolveAttackHits(0.5f);
    EXPECT_EQ(attacker.attackListLast, launched) << "it follows";
    EXPECT_EQ(launched->target, &target);
    // The move type matters for starting to follow. Dropping it afterwards does not stop an attack
    // that already follows.
    attacker.moveType = 0;
    attacker.ResolveAttackHits(0.5f);
    EXPECT_EQ(attacker.attackListLast, launched);
    attacker.ResolveAttackHits(0.5f);
    EXPECT_NE(attacker.attackListLast, launched) << "a second of following is over";
    EXPECT_EQ(launched->flags & CAttackInstance::kFlagLive, 0u);

    // A target that may not be followed ends it at once.
    launched = LaunchAt({});
    ASSERT_NE(launched, nullptr);
    attacker.moveType = 7;
    // The move type is back at 7, so the missing attribute alone ends the attack, in the same call
    // and with no following.
    target.actionAttributes.words[1] = 0;
    launched->RequestEnd();
    attacker.ResolveAttackHits(0.5f);
    EXPECT_NE(attacker.attackListLast, launched);
}

TEST_F(HitResolutionTest, WithoutAStageAttacksEndOnTheGroundPlane) {
    const struct {
        const char* name;
        bool plane;
        float y;
        std::uint32_t kinds;
        std::uint32_t flags;
        bool ends;
    } cases[] = {
        {"on the plane", true, 0.0f, 0, 0, true},
        {"below it", true, -3.0f, 0, 0, true},
        {"above it", true, 10.0f, 0, 0, false},
        {"outlives the ground", true, 0.0f, 0x2, 0, false},
        {"never grounds", true, 0.0f, 0, 0x100000, false},
        {"no ground plane", false, 0.0f, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row.U32(Layout::kKindFlags, c.kinds);
        // State flag 0x200 of the battle switches the ground plane on. Without it an attack at
        // height 0 goes on.
        battle->stateFlags = c.plane ? 0x200 : 0;
        CAttackInstance* launched = LaunchAt({});
        ASSERT_NE(launched, nullptr);
        // Row 3 of the placement is its translation, so this sets the height at which the plane is
        // tested: 0 and -3 end the attack, 10 does not.
        launched->shape.placement.m[3][1] = c.y;
        // The skip flag is taken off so that this first frame already moves and tests the attack.
        // The case's own flags are added without losing the ones from the launch.
        launched->flags = (launched->flags & ~CAttackInstance::kFlagSkipFirstMove) | c.flags;
        attacker.ResolveAttackHits(1.0f / 60.0f);
        EXPECT_EQ(launched->IsEnding(), c.ends);
        EXPECT_EQ(launched->flags & 0x20, 0u);
        if (c.ends) {
            // The plane reports a normal pointing straight up.
            EXPECT_FLOAT_EQ(launched->contactNormal.y, 1.0f);
        }
        // The attacker is kept from case to case, so its list is released and both ends are
        // cleared before the next launch.
        ReleaseAttackList(attacker.attackListFirst);
        attacker.attackListFirst = attacker.attackListLast = nullptr;
    }
}

// The modifiers against a battle roster of the test's own.
class HitModifierRosterTest : public CRosterPoolsFixture {};

TEST_F(HitModifierRosterTest, TheRostersCountWeighsForAndAgainstPlayers) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    TestAttackRow row;
    // Skill 32 strengthens the attacking player by its player's count (at most 6), 33 the struck player.
    auto give = [](CSkillSet& set, std::uint8_t id, std::uint8_t a, std::uint8_t b) {
        // Give raises the count, so the entry just written is the one before it, and value A can
        // be filled in there.
        Give(set, id, b);
        set.skillValues[set.skillCount - 1][0] = a;
    };
    const struct {
        const char* name;
        std::uint8_t counts[2];
        std::int32_t power;
        float critical;
    } cases[] = {
        {"no count", {0, 0}, 100, 0.0f},
        {"the attacker's count", {2, 0}, 120, 4.0f},
        {"at most six", {9, 0}, 160, 12.0f},
        {"the struck player's count", {0, 3}, 85, -3.0f},
        {"both", {1, 1}, 105, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit attacker;
        CUnit target;
        attacker.kindFlags |= CUnit::kKindPlayer;
        attacker.identity.playerIndex = 0;
        target.kindFlags |= CUnit::kKindPlayer;
        target.identity.playerIndex = 1;
        // Value A changes the power and value B the critical chance, each times the count. A count
        // of 2 gives 100 + 2 * 10 = 120 and 4. A count of 9 is cut to 6 and gives 160 and 12.
        give(attacker.skills, 32, 10, 2);
        // Skill 33 works the other way: a count of 3 gives 100 - 3 * 5 = 85 and -3. With one on
        // each side the two add up to 100 + 10 - 5 = 105 and 2 - 1 = 1.
        give(target.skills, 33, 5, 1);
        // Its values are large so that a mistake would show: counted once, it would move the power
        // by 50.
        give(target.skills, 32, 50, 50);  // a skill of the other side does nothing
        // The counts are indexed by player, 0 for the attacker and 1 for the target.
        roster->firstPlayerBytes[0] = c.counts[0];
        roster->firstPlayerBytes[1] = c.counts[1];
        // The modifiers are applied to an event made by hand, so no strike has to be accepted and
        // the power starts at exactly 100.
        HitEvent event{};
        event.powerPercent = 100;
        CUnit::ApplyHitModifiers(&target, event, &attacker, row.bytes);
        EXPECT_EQ(event.powerPercent, c.power);
        EXPECT_FLOAT_EQ(event.criticalChance, c.critical);
    }
}

TEST_F(HitModifierRosterTest, ALeashedAttackerStillMarksAUnitWhoseEventsAreFull) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    // Taken from the roster's own allocator and handed to its area table.
    auto* area = NewGameObject<CBattleArea>(roster->allocator);
    ASSERT_TRUE(roster->areaTable.PushBack(area));
    area->cellCount = 1;  // the 2,500-unit cell (0, 0)
    COfficer officer;
    // Refers to the area just pushed, by its index in the table.
    officer.homeArea = 0;
    CUnitController controller;
    controller.state |= CUnitController::kStateBit23;
    controller.officer = &officer;
    CModelInstance model;
    CUnit attacker;
    MakeActive(attacker, 10, &model);
    attacker.status.controller = &controller;
    TestAttackRow row;
    row.F32(Layout::kRehitInterval, 0.5f);
    CAttackInstance attack;
    attack.owner = attack.parameterUnit = &attacker;
    attack.row = attack.hitRow = row.bytes;
    attack.attackId = 7;
    attack.flags = CAttackInstance::kFlagLive;
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        CUnit target;
        MakeActive(target, 20, &model);
        // With both slots taken the strike is refused in either pass. What differs is whether the
        // refusal leaves a trace in the hit memory.
        target.hitEventCount = 2;
        // The home cell spans 0 to 2,500, so x 3000 lies outside and x 100 inside.
        target.position = {outside ? 3000.0f : 100.0f, 0.0f, 100.0f, 1.0f};
        EXPECT_EQ(CUnit::ResolveHit(&target, &attack, 0), 0);
        // Outside the home area the attack id 7 and the row's interval of 0.5 are remembered.
        // Inside, the entry stays empty.
        EXPECT_EQ(target.hitMemory[1].attackId, outside ? 7 : 0);
        EXPECT_FLOAT_EQ(target.hitMemory[1].interval, outside ? 0.5f : 0.0f);
    }
}

TEST_F(HitResolutionTest, ASpecialPhaseHitStartsNoRehitTimer) {
    // With this ailment the strike is accepted and gets its event, but for the attack it does not
    // count: no timer, no hit mark and no pad feedback.
    target.ailmentFlags |= 0x100;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_FLOAT_EQ(attack.rehitTimerA, 0.0f);
    EXPECT_EQ(attack.flags & 0x400u, 0u) << "the attack has not hit yet";
    EXPECT_EQ(attacker.padFeedback.level, 0);

    // A strong attack breaks through the phase.
    Prepare();
    target.ailmentFlags |= 0x100;
    // The full gauge makes the attack a strong one, and the same ailment no longer holds back the
    // timer and the hit mark.
    attacker.status.gaugeFull = 1;
    ASSERT_EQ(Resolve(attack), Outcome::Accepted);
    EXPECT_FLOAT_EQ(attack.rehitTimerA, 0.5f);
    EXPECT_NE(attack.flags & 0x400u, 0u);
}

// A map object of one intact part that keeps what struck it.
class StruckObject : public CMapObject {
public:
    // The part list points at the object's own member, so a copy would still refer to the part of
    // the object it was copied from. The test builds its objects in place.
    StruckObject() {
        parts = &part;
        instance->partCount = 1;
    }
    void OnHit(std::int32_t part, CAttackInstance* by, const float* point, const float* direction) override {
        // Keeps the values and not the pointers, which belong to the caller. One component of each
        // is enough here: x tells the contact point, y the normal.
        hits.push_back({part, by, point[0], direction[1]});
    }
    struct Hit {
        std::int32_t part;
        CAttackInstance* attack;
        float x;
        float normalY;
    };
    std::vector<Hit> hits;
    MapObjectPart part;
};

TEST_F(HitResolutionTest, TheFramesContactsGoToTheirMapObjectsAndTheRowIsMarkedUsed) {
    // The used-row marks are kept in this manager, so it has to exist before the attacks are
    // resolved.
    ASSERT_NE(CGimmickEventManager::Create(&heap, &heap), nullptr);
    CAttackInstance* launched = LaunchAt({});
    ASSERT_NE(launched, nullptr);
    StruckObject objects[2];
    CMapObject* contacts[2] = {&objects[0], &objects[1]};
    // The attack borrows this local array of contacts. Both objects are in it, so the check below
    // covers more than the first entry.
    launched->mapHits = contacts;
    launched->mapHitCount = 2;
    launched->contactPoint = {40.0f, 0.0f, 0.0f, 1.0f};
    launched->contactNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    attacker.ResolveAttackHits(1.0f / 60.0f);
    for (const StruckObject& object : objects) {
        ASSERT_EQ(object.hits.size(), 1u);
        EXPECT_EQ(object.hits[0].part, 0);
        EXPECT_EQ(object.hits[0].attack, launched);
        EXPECT_FLOAT_EQ(object.hits[0].x, 40.0f);
        EXPECT_FLOAT_EQ(object.hits[0].normalY, 1.0f);
    }
    EXPECT_EQ(launched->mapHitCount, 0) << "handed over once";
    // A second frame with the same attack. The contact count was reset, so the object must still
    // have one hit and not two.
    attacker.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(objects[0].hits.size(), 1u);
    // 12 is the row index set by Prepare. The neighbouring 13 shows that a single row was marked.
    EXPECT_TRUE(GetGimmickEventManager()->WasAttackUsed(12));
    EXPECT_FALSE(GetGimmickEventManager()->WasAttackUsed(13));

    // Rows past the set are not kept.
    row.U16(Layout::kIndex, CGimmickEventManager::kAttackBitCount);
    ASSERT_NE(LaunchAt({}), nullptr);
    attacker.ResolveAttackHits(1.0f / 60.0f);
    // Bit 0 is checked because an index that wrapped around at the end of the set would land
    // there.
    EXPECT_FALSE(GetGimmickEventManager()->WasAttackUsed(0));
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
}
