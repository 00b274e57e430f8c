#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/data/resource_pools.h"
#include "game/data/game_database_format.h"
#include "game/unit/hit_event.h"
#include "game/unit/hit_reactions.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

using Layout = STable30Layout;
using Action = SActionRecordLayout;

constexpr float kDegrees = 0.017453292f;

// The horizontal unit vector at `degrees` from +z toward +x; the diagonals exactly so.
zuno::S_VECTOR4 Direction(float degrees) {
    constexpr float h = 0.70710677f;
    const struct {
        float degrees, x, z;
    } exact[] = {{0, 0, 1},    {45, h, h},   {90, 1, 0},     {135, h, -h}, {180, 0, -1},
                 {-45, -h, h}, {-90, -1, 0}, {-135, -h, -h}, {-180, 0, -1}};
    for (const auto& e : exact)
        if (e.degrees == degrees) return {e.x, 0.0f, e.z, 0.0f};
    return {std::sin(degrees * kDegrees), 0.0f, std::cos(degrees * kDegrees), 0.0f};
}

// An action table image: the 16-byte head with the record count, then `count` records, zeroed but for
// their ids (from firstId) and motion indices (record i plays motion i of its table).
struct TestActionTable {
    TestActionTable(std::int32_t count, std::uint16_t firstId)
        : bytes(16 + static_cast<std::size_t>(count) * Action::kBytes) {
        const std::uint32_t n = static_cast<std::uint32_t>(count);
        std::memcpy(bytes.data(), &n, sizeof n);
        for (std::int32_t i = 0; i < count; ++i) {
            const auto id = static_cast<std::uint16_t>(firstId + i);
            const auto motion = static_cast<std::uint16_t>(i);
            std::memcpy(Record(i) + Action::kId, &id, sizeof id);
            std::memcpy(Record(i) + Action::kMotionIndex, &motion, sizeof motion);
        }
    }
    std::uint8_t* Record(std::int32_t index) {
        return bytes.data() + 16 + static_cast<std::size_t>(index) * Action::kBytes;
    }
    void SetAttributes(std::int32_t index, std::uint32_t a, std::uint32_t b = 0) {
        std::memcpy(Record(index) + Action::kAttributeWords, &a, sizeof a);
        std::memcpy(Record(index) + Action::kAttributeWords + 4, &b, sizeof b);
    }
    void SetKind(std::int32_t index, std::uint16_t kind, float gravity) {
        std::memcpy(Record(index) + Action::kMoveType, &kind, sizeof kind);
        std::memcpy(Record(index) + Action::kGravity, &gravity, sizeof gravity);
    }
    const std::uint8_t* Rows() { return bytes.data() + 16; }

    std::vector<std::uint8_t> bytes;
};

class HitReactionsTest : public testing::Test {
protected:
    void SetUp() override {
        CUnit::ResetHitEffectCycle();
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit->status.unitClass = 2;
        unit->identity.playerIndex = CUnitIdentity::kNoPlayer;
        unit->actionTable = own.bytes.data();
        unit->actionTableCount = 200;
        unit->motionData = &ownMotionSlot;
        ResetContext();
    }
    void ResetContext() {
        ctx = UnitActionContext{};
        ctx.tuning = &tuning;
        ctx.model = &unit->model;
        ctx.commonActions = common.Rows();
        ctx.commonActionCount = 430;
        ctx.commonMotions = commonMotions.data();
        ctx.commonMotionCount = static_cast<std::int32_t>(commonMotions.size());
    }
    // The motion action id plays: its record's index in its table.
    const SMotionEntry* MotionOf(std::int32_t id) {
        return id >= 1000 ? &commonMotions[static_cast<std::size_t>(id - 1000)]
                          : &ownMotions[static_cast<std::size_t>(id)];
    }
    // A hit of `row` whose attacker stands `degrees` off the unit's facing (+z), 100 units away.
    HitEvent& AddHit(const TestAttackRow& row, float degrees) {
        HitEvent& e = unit->hitEvents[unit->hitEventCount++];
        e = HitEvent{};
        e.row = row.bytes;
        e.attacker = attacker.get();
        e.attackerPlayer = 2;
        e.hitEffectId = 0xFFFF;
        const zuno::S_VECTOR4 toward = Direction(degrees);
        e.sourcePoint = {100.0f * toward.x, 0.0f, 100.0f * toward.z, 1.0f};
        return e;
    }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> attacker = std::make_unique<CUnit>();
    TestActionTable own{200, 0};
    TestActionTable common{430, 1000};
    std::vector<SMotionEntry> ownMotions =
        std::vector<SMotionEntry>(200, SMotionEntry{nullptr, nullptr, 1.0f, 0, 0, 0});
    std::vector<SMotionEntry> commonMotions =
        std::vector<SMotionEntry>(430, SMotionEntry{nullptr, nullptr, 1.0f, 0, 0, 0});
    SMotionSlot ownMotionSlot{200, ownMotions.data(), 0};
    UnitActionTuning tuning = DefaultUnitActionTuning();
    UnitActionContext ctx;
};

// The reaction action from the side, the row's variant, the strength, the kind flag 0x1000 and the parity
// of randomA, against the six reaction tables.
TEST_F(HitReactionsTest, ReactionTablesGiveTheActionOfSideVariantAndStrength) {
    enum Strength { Special, Strong, Medium, Light, Down, Fall };
    const struct {
        float degrees;
        std::uint16_t variant;
        Strength strength;
        bool kind;
        std::int32_t randomA;
        std::int32_t id;
    } cases[] = {
        {0, 0, Light, false, 0, 1000},
        {45, 0, Light, false, 0, 1006},
        {-45, 0, Light, false, 0, 1000},
        {135, 0, Light, false, 0, 1002},
        {-135, 0, Light, false, 0, 1004},
        {180, 0, Strong, false, 0, 1012},
        {0, 1, Strong, false, 0, 1022},
        {0, 2, Medium, false, 0, 1020},
        {0, 3, Light, false, 0, 1000},
        {0, 3, Strong, false, 0, 1010},
        {0, 4, Light, false, 0, 1008},
        {0, 4, Strong, false, 0, 1024},
        {180, 3, Medium, false, 0, 1016},
        {90, 1, Medium, false, 0, 1016},
        {0, 0, Light, true, 0, 1001},
        {90, 0, Strong, true, 0, 1023},
        {0, 4, Light, true, 0, 1009},
        {0, 4, Medium, true, 0, 1025},
        {0, 0, Special, false, 0, 1030},
        {-90, 0, Special, false, 0, 1034},
        {-90, 0, Special, true, 0, 1035},
        {0, 4, Special, true, 0, 1031},
        {0, 0, Down, false, 0, 110},
        {180, 0, Down, false, 0, 111},
        {180, 0, Down, false, 1, 111},
        {0, 0, Down, false, 1, 110},
        {0, 0, Fall, false, 0, 100},
        {-90, 0, Fall, false, 0, 102},
        {180, 0, Fall, false, 0, 101},
        {90, 0, Fall, false, 0, 103},
        {0, 3, Fall, false, 0, 108},
        {0, 4, Fall, false, 0, 109},
        {0, 0, Fall, false, 1, 104},
        {-90, 0, Fall, false, 1, 106},
        {180, 0, Fall, false, 1, 105},
        {90, 0, Fall, false, 1, 107},
        {0, 3, Fall, false, 1, 108},
        {0, 4, Fall, true, 2, 109},
        {0, 0, Fall, true, 0, 100},
        // Variant 5 draws the variant from randomA (7 mod 5 = 2); 6 or more gives an officer variant 0.
        {0, 5, Light, false, 7, 1004},
        {0, 6, Light, false, 7, 1000},
    };
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).U16(Layout::kAirReaction, Layout::kNoRow);
        row.U16(Layout::kReactionVariant, c.variant);
        const float speed[] = {10, 30, 30, 10, 30, 10};
        const float launch[] = {0, 10, 5, 0, 0, 0};
        row.F32(Layout::kKnockBackSpeed, speed[c.strength]).F32(Layout::kGroundLaunch, launch[c.strength]);
        if (c.strength == Special) row.U32(Layout::kHitFlagsA, 0x4000);
        unit->hitEventCount = 0;
        const HitEvent& e = AddHit(row, c.degrees);
        unit->kindFlags = c.kind ? 0x1000 : 0;
        unit->randomA = c.randomA;
        const zuno::S_VECTOR4 toward = {e.sourcePoint.x / 100.0f, 0.0f, e.sourcePoint.z / 100.0f, 0.0f};
        const int withTable = c.strength == Down || c.strength == Fall ? 0 : 1;
        EXPECT_EQ(unit->ChooseDirectionalReaction(ctx, e, toward, -1.0f, 0, withTable), c.id)
            << c.degrees << " variant " << c.variant << " strength " << c.strength << " kind " << c.kind
            << " random " << c.randomA;
    }
}

// Exact diagonals: +45 degrees lies on the right side, -45 in front, 135 behind and -135 on the left, also
// for a unit that faces another way.
TEST(ReactionSectorTest, DiagonalsFallOnTheirDocumentedSide) {
    const struct {
        float toward;
        float facing;
        int sector;
    } cases[] = {{45, 0, 3},  {-45, 0, 0},  {135, 0, 2},  {-135, 0, 1},   {0, 0, 0},      {44, 0, 0},
                 {46, 0, 3},  {134, 0, 3},  {136, 0, 2},  {-134, 0, 1},   {-46, 0, 1},    {-44, 0, 0},
                 {90, 90, 0}, {180, 90, 3}, {-90, 90, 2}, {-170, 170, 0}, {-100, 170, 3}, {100, -170, 1}};
    for (const auto& c : cases) {
        const zuno::S_VECTOR4 t = Direction(c.toward);
        const zuno::S_VECTOR4 f = Direction(c.facing);
        EXPECT_EQ(GetReactionSector(t.x, t.z, f.x, f.z), c.sector) << c.toward << " " << c.facing;
    }
    EXPECT_EQ(GetReactionSector(0.0f, 0.0f, 0.0f, 0.0f), 0) << "zero vectors lie along +z";
    EXPECT_EQ(GetReactionSector(0.0f, -1.0f, 0.0f, 0.0f), 2);
}

// The rear variant: a push the way the unit faces plays the next action unless the record has none.
TEST_F(HitReactionsTest, HitFromBehindPlaysTheRearVariantWhenTheActionHasOne) {
    TestAttackRow row;
    row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
    const HitEvent& e = AddHit(row, 0);
    const zuno::S_VECTOR4 toward = {0.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_EQ(unit->ChooseDirectionalReaction(ctx, e, toward, 0.5f, 0, 1), 1001);
    common.SetAttributes(0, Action::kAttrNoRearVariant);
    EXPECT_EQ(unit->ChooseDirectionalReaction(ctx, e, toward, 0.5f, 0, 1), 1000);
}

// The frame's reaction comes from its last hit that flinches: the first one when the second does not.
TEST_F(HitReactionsTest, ReactionComesFromTheLastFlinchingHit) {
    TestAttackRow flinching;
    flinching.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
    TestAttackRow steady = flinching;
    steady.F32(Layout::kKnockBackSpeed, 30.0f).F32(Layout::kGroundLaunch, 10.0f);
    AddHit(flinching, 60);
    HitEvent& second = AddHit(steady, 0);
    second.eventFlags |= 0x80000;  // never flinches

    EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 1);
    EXPECT_EQ(ctx.queuedActionId, 103) << "the ground hit from the right falls to the side";
    EXPECT_EQ(unit->model.motionState.current, MotionOf(103)) << "the reaction plays from this frame on";
    EXPECT_FLOAT_EQ(unit->knockbackSpeed, 10.0f);
    EXPECT_NEAR(unit->knockbackDirection.x, -0.8660254f, 1e-5f) << "pushed away from the first attacker";
    EXPECT_NEAR(unit->knockbackDirection.z, -0.5f, 1e-5f);
    EXPECT_EQ(unit->hitEventCount, 0);
    EXPECT_EQ(unit->receivedHitCount, 2);
    EXPECT_TRUE(unit->requestFlags.HasAny(CUnit::kRequestHitTaken, 0));
}

// Two hits that both ignore flinching merge: the second is the reaction hit, the unit pauses briefly and
// keeps its action.
TEST_F(HitReactionsTest, TwoSteadyHitsTakeTheMergedPath) {
    TestAttackRow first;
    first.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 12.0f);
    TestAttackRow second = first;
    second.F32(Layout::kKnockBackSpeed, 18.0f);
    AddHit(first, 0).eventFlags |= 0x80000;
    AddHit(second, 90).eventFlags |= 0x80000;

    EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 0);
    EXPECT_EQ(ctx.queuedAction, nullptr);
    EXPECT_FLOAT_EQ(unit->hitStopTime, 0.032141242f);
    EXPECT_FLOAT_EQ(unit->knockbackSpeed, 18.0f);
    EXPECT_NEAR(unit->knockbackDirection.x, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(unit->reactionMotionScale, 1.0f);
}

// A knock-back over a distance is planned to end where the row sends the unit: full speed near the
// attacker, 0.8 of it from 2,000 units on.
TEST_F(HitReactionsTest, DistanceKnockbackScalesDownWithDistance) {
    const struct {
        float unitZ;
        float expected;  // ground: factor x (time x deceleration / 2 + distance / time)
    } cases[] = {
        {0.0f, 0.8f * (20.0f * 1.0f / 2 + 2000.0f / 20.0f)},  // at the aim point, the row's 2,000 to go
        {2000.0f, 1.0f * (20.0f * 1.0f / 2 + 0.0f / 20.0f)},  // already as far as the row sends it
        {1000.0f, 0.9f * (20.0f * 1.0f / 2 + 1000.0f / 20.0f)},
    };
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
        row.F32(Layout::kKnockBack, 2000.0f);
        unit->hitEventCount = 0;
        unit->position = {0.0f, 0.0f, c.unitZ, 1.0f};
        HitEvent& e = AddHit(row, 180);
        e.sourcePoint = {0.0f, 0.0f, -100.0f, 1.0f};
        e.attackerBase = e.sourcePoint;
        e.aimPoint = {0.0f, 0.0f, 0.0f, 1.0f};
        ResetContext();
        ASSERT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 1) << c.unitZ;
        EXPECT_NEAR(unit->knockbackSpeed, c.expected, 1e-3f) << c.unitZ;
        EXPECT_FLOAT_EQ(unit->knockbackSpeedStart, unit->knockbackSpeed);
    }
}

// An aimed launch flies to the aim point: its speed is planned over the flight time with 0.8 of it from
// 2,000 units on and all of it at the attacker's feet.
TEST_F(HitReactionsTest, AimedKnockbackScalesWithDistance) {
    TestAttackRow row;
    HitEvent& e = AddHit(row, 0);
    const struct {
        float distance;
        float factor;
    } cases[] = {{4000.0f, 0.8f}, {2000.0f, 0.8f}, {0.01f, 1.0f}};
    for (const auto& c : cases) {
        unit->launchSpeed = 10.0f;
        e.aimPoint = {c.distance, 0.0f, 0.0f, 1.0f};
        unit->SetAimedKnockback(1.0f, e, 1.0f);  // a flight of 20
        EXPECT_NEAR(unit->knockbackSpeed, c.factor * (10.0f + c.distance / 20.0f), 1e-3f) << c.distance;
        EXPECT_FLOAT_EQ(unit->knockbackDirection.x, 1.0f);
    }
}

// A player is knocked back at two thirds of a fast knock-back unless the row says otherwise; slower ones
// stay.
TEST_F(HitReactionsTest, PlayersFastKnockbackIsCut) {
    const struct {
        float speed;
        std::uint32_t directions;
        bool player;
        float expected;
    } cases[] = {
        {30.0f, 0, true, 30.0f * 0.666f},
        {30.0f, 0x40, true, 30.0f},
        {29.0f, 0, true, 29.0f},
        {30.0f, 0, false, 30.0f},
    };
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, c.speed);
        row.U32(Layout::kDirectionFlags, c.directions);
        unit->hitEventCount = 0;
        unit->kindFlags = c.player ? CUnit::kKindPlayer : 0;
        AddHit(row, 0);
        ResetContext();
        EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 1);
        EXPECT_FLOAT_EQ(unit->knockbackSpeed, c.expected)
            << c.speed << " " << c.directions << " " << c.player;
    }
}

// A row whose knock-back speed is not a number knocks nothing.
TEST_F(HitReactionsTest, NanKnockbackSpeedBecomesZero) {
    TestAttackRow row;
    row.U16(Layout::kGroundReaction, Layout::kNoRow)
        .F32(Layout::kKnockBackSpeed, std::numeric_limits<float>::quiet_NaN());
    AddHit(row, 0);
    unit->ProcessHits(ctx, 1.0f / 60);
    EXPECT_EQ(unit->knockbackSpeed, 0.0f);
    EXPECT_EQ(unit->knockbackSpeedStart, 0.0f);
}

// Units struck at their own position scatter by their own draw; a push with length keeps its direction.
TEST_F(HitReactionsTest, ZeroPushTakesItsAngleFromRandomA) {
    TestAttackRow row;
    HitEvent& e = AddHit(row, 0);
    e.sourcePoint = unit->position;
    const struct {
        std::int32_t randomA;
        float angle;
    } cases[] = {{0, 0.0f}, {3, 3.0f}, {7, std::fmod(7.0f, 6.28318531f)}, {0x100003, 3.0f}};
    for (const auto& c : cases) {
        unit->randomA = c.randomA;
        zuno::S_VECTOR4 dir = {};
        const float x = unit->GetPushDirection(e, &dir);
        EXPECT_NEAR(dir.x, std::sin(c.angle), 1e-5f) << c.randomA;
        EXPECT_NEAR(dir.z, std::cos(c.angle), 1e-5f) << c.randomA;
        EXPECT_NEAR(x, std::cos(c.angle), 1e-5f);
    }
    e.sourcePoint = {0.0f, 0.0f, 50.0f, 1.0f};
    zuno::S_VECTOR4 dir = {};
    EXPECT_FLOAT_EQ(unit->GetPushDirection(e, &dir), -1.0f) << "an attacker in front pushes backwards";
}

// Reaction ids that no action table holds give no reaction and touch nothing they would read.
TEST_F(HitReactionsTest, MissingReactionActionsGiveNoReaction) {
    // The row names a reaction that is missing; the table's reaction (100) plays instead while the unit's
    // table holds it.
    const struct {
        std::uint16_t groundReaction;
        std::int32_t ownCount;
        bool reaction;
    } cases[] = {{150, 120, true},  {900, 120, true}, {1500, 120, true},
                 {2100, 120, true}, {150, 50, false}, {Layout::kNoRow, 50, false}};
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, c.groundReaction).F32(Layout::kKnockBackSpeed, 10.0f);
        unit->hitEventCount = 0;
        AddHit(row, 0);
        ResetContext();
        unit->actionTableCount = c.ownCount;
        EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), c.reaction ? 1 : 0) << c.groundReaction;
        if (c.reaction) {
            EXPECT_EQ(ctx.queuedActionId, 100) << c.groundReaction;
        } else {
            EXPECT_EQ(ctx.queuedAction, nullptr) << c.groundReaction;
            EXPECT_FLOAT_EQ(unit->reactionMotionScale, 1.0f);
        }
    }
}

// A guarding unit takes a hit from the front as a guard, countered for a row of hit flag A 0x8; its type
// guards the attack flag 0x40 that a guard cannot take; from behind or against flag 0x40000 it is hit.
TEST_F(HitReactionsTest, GuardsFromTheFront) {
    const struct {
        float degrees;
        std::uint32_t rowA;
        std::uint32_t hitFlags;
        bool guarded;
        std::int16_t cue;
        bool counter;
    } cases[] = {
        {0, 0, 0, true, -52, false},   {0, 0x8, 0, true, -58, true},     {180, 0, 0, false, 0, false},
        {0, 0, 0x40, true, -58, true}, {0, 0, 0x40000, false, 0, false},
    };
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
        row.U32(Layout::kHitFlagsA, c.rowA);
        *unit = CUnit();
        SetUp();
        unit->identity.typeKind = 2;
        unit->actionAttributes.words[1] = 1u << (37 - 32);
        AddHit(row, c.degrees).hitFlags = c.hitFlags;
        unit->ProcessHits(ctx, 1.0f / 60);
        EXPECT_EQ(unit->requestFlags.HasAny(0x20000, 0), c.guarded) << c.degrees << " " << c.rowA;
        EXPECT_EQ(ctx.queuedAction == nullptr, c.guarded);
        if (c.guarded) {
            ASSERT_EQ(unit->voice.pendingCueCount, 1);
            EXPECT_EQ(unit->voice.pendingCues[0].id, c.cue);
            EXPECT_EQ(unit->hitSlotBytes[0] & 0x2, 0x2);
        }
        EXPECT_EQ(unit->stateFlags.HasAny(0, 0x800), c.counter);
    }
}

// A taken hit asks for its effect behind the unit along the hit and its sound there; a strong attack's
// hit cycles through the hit effects and adds its flashes.
TEST_F(HitReactionsTest, TakenHitRequestsItsEffectAndSound) {
    TestAttackRow row;
    row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
    row.U16(Layout::kReactionSound, 77);
    HitEvent& e = AddHit(row, 0);
    e.hitEffectId = 12;
    e.hitDirection = {0.0f, 0.0f, -1.0f, 0.0f};
    unit->ProcessHits(ctx, 1.0f / 60);
    ASSERT_EQ(unit->effectRequests.count, 1);
    EXPECT_EQ(unit->effectRequests.entries[0].id, 12);
    EXPECT_FLOAT_EQ(unit->effectRequests.entries[0].position.z, 60.0f);
    EXPECT_EQ(unit->effectRequests.entries[0].word, SEffectRequest::kPlaced);
    ASSERT_EQ(unit->voice.pendingCueCount, 1);
    EXPECT_EQ(unit->voice.pendingCues[0].id, 77);
    EXPECT_EQ(unit->voice.pendingCues[0].mode, -1);

    unit->effectRequests = CEffectRequestList();
    unit->hitEventCount = 0;
    ResetContext();
    HitEvent& strong = AddHit(row, 0);
    strong.hitEffectId = 12;
    strong.hitDirection = {0.0f, 0.0f, -1.0f, 0.0f};
    strong.strongAttack = 1;
    unit->ProcessHits(ctx, 1.0f / 60);
    ASSERT_EQ(unit->effectRequests.count, 3);
    EXPECT_EQ(unit->effectRequests.entries[0].id, 12);
    EXPECT_EQ(unit->effectRequests.entries[1].id, 142);
    EXPECT_EQ(unit->effectRequests.entries[2].id, 144);
    EXPECT_EQ(unit->effectRequests.entries[2].value, 6);
    EXPECT_FLOAT_EQ(unit->effectRequests.entries[2].position.z, 60.0f);
}

// The hit effects of the damage bits take turns across hits: each hit starts after the last one's pick.
TEST_F(HitReactionsTest, HitEffectsTakeTurns) {
    const struct {
        std::uint32_t bits;
        std::int16_t effect;
        std::int16_t sound;
    } turns[] = {{0x11, 52, 51}, {0x11, 64, -55}, {0x11, 52, 51}, {0x40, 51, 52}, {0x0, 9, 5}};
    for (const auto& turn : turns) {
        unit->effectRequests = CEffectRequestList();
        unit->voice = CUnitVoice();
        unit->SpawnHitEffects(9, 5, 0, turn.bits, nullptr, nullptr);
        ASSERT_EQ(unit->effectRequests.count, 1);
        EXPECT_EQ(unit->effectRequests.entries[0].id, turn.effect) << turn.bits;
        EXPECT_EQ(unit->voice.pendingCues[0].id, turn.sound) << turn.bits;
    }
    unit->effectRequests = CEffectRequestList();
    unit->SpawnHitEffects(0xFFFF, 5, 0, 0x11, nullptr, nullptr);
    EXPECT_EQ(unit->effectRequests.count, 0) << "no effect, nothing at all";
}

// The action records by id range, and an alternate table while it is in use.
TEST_F(HitReactionsTest, ActionRecordsByIdRange) {
    TestActionTable shared(5, 2000);
    TestActionTable alternate(3, 0);
    ctx.sharedActions = shared.Rows();
    ctx.sharedActionCount = 5;
    EXPECT_EQ(unit->GetActionRow(0, &ctx), own.Record(0));
    EXPECT_EQ(unit->GetActionRow(199, &ctx), own.Record(199));
    EXPECT_EQ(unit->GetActionRow(200, &ctx), nullptr);
    EXPECT_EQ(unit->GetActionRow(1429, &ctx), common.Record(429));
    EXPECT_EQ(unit->GetActionRow(1430, &ctx), nullptr);
    EXPECT_EQ(unit->GetActionRow(1999, &ctx), nullptr);
    EXPECT_EQ(unit->GetActionRow(2004, &ctx), shared.Record(4));
    EXPECT_EQ(unit->GetActionRow(2005, &ctx), nullptr);
    EXPECT_EQ(unit->GetActionRow(-1, &ctx), nullptr);
    unit->stateFlags.words[1] |= 0x10;
    unit->alternateActionTable = alternate.bytes.data();
    unit->alternateActionCount = 3;
    EXPECT_EQ(unit->GetActionRow(2, &ctx), alternate.Record(2));
    EXPECT_EQ(unit->GetActionRow(3, &ctx), nullptr);
}

// Every channel's context sits on its own cache line past the frame block, inside the channel's buffer.
TEST(UnitActionContextTest, ChannelContextFollowsTheFrameBlock) {
    alignas(16) static std::uint8_t buffer[CApplicationChannel::kDataBufferSize];
    for (std::size_t shift : {0, 16, 48}) {
        std::uint8_t* block = buffer + shift;
        UnitActionContext* context = StartChannelActionContext(block);
        const auto* at = reinterpret_cast<std::uint8_t*>(context);
        EXPECT_GE(at, block + CWorkerChannels::kFrameBlockSize);
        EXPECT_LT(at, block + CWorkerChannels::kFrameBlockSize + 64);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % 64, 0u);
        EXPECT_LE(at + sizeof(UnitActionContext), buffer + sizeof buffer);
        EXPECT_EQ(context->queuedAction, nullptr);
    }
}

}  // namespace

namespace {

// A lethal row kills an officer only with the attack's always-damage flag; the officer code then takes the
// defeat over and the unit's step ends with no reaction. A hit of its own side does no damage.
TEST_F(HitReactionsTest, LethalHitOnAnOfficerEndsTheStep) {
    const struct {
        std::uint8_t attackerTeam;
        std::uint32_t hitFlags;
        bool handedOver;
    } cases[] = {{1, 0x200, true}, {1, 0, false}, {2, 0x200, true}, {2, 0, false}};
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, 10.0f);
        row.U32(Layout::kHitFlagsA, 0x100000);
        *unit = CUnit();
        SetUp();
        unit->status.maxHealth = unit->status.health = 1000;
        unit->status.side = 2;
        HitEvent& e = AddHit(row, 0);
        e.attackerTeam = c.attackerTeam;
        e.hitFlags = c.hitFlags;
        EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 1) << int{c.attackerTeam} << " " << c.hitFlags;
        EXPECT_EQ(unit->status.statusFlags.HasAny(CUnit::kStatusOfficerDefeat, 0), c.handedOver);
        EXPECT_EQ(unit->receivedHitCount, c.handedOver ? 0 : 1);
        EXPECT_EQ(ctx.queuedAction == nullptr, c.handedOver);
        EXPECT_EQ(unit->status.health, c.handedOver ? 1 : 1000);
        EXPECT_EQ(unit->hitEventCount, 0);
    }
}

}  // namespace

namespace {

// A unit whose stun gauge is spent is stunned by a strong ground hit, or by any hit of a row that always
// stuns: it plays the stun action for its stun time. A weak hit only knocks it down.
TEST_F(HitReactionsTest, SpentStunGaugeStunsOnAStrongHit) {
    const struct {
        float speed;
        std::uint32_t directions;
        bool stunned;
        std::int32_t action;
    } cases[] = {
        {30.0f, 0, true, 122}, {10.0f, 0, false, 100}, {10.0f, 0x80, true, 122}, {30.0f, 0x40, false, 110}};
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, c.speed);
        row.U32(Layout::kDirectionFlags, c.directions);
        *unit = CUnit();
        SetUp();
        unit->status.gauge2.maximum = 100;
        unit->status.recoverySeconds = 2.5f;
        AddHit(row, 0);
        EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), 1) << c.speed << " " << c.directions;
        EXPECT_EQ(ctx.queuedActionId, c.action) << c.speed << " " << c.directions;
        EXPECT_EQ(unit->model.motionState.current, MotionOf(c.action)) << c.speed << " " << c.directions;
        EXPECT_EQ(unit->status.statusFlags.HasAny(CUnit::kStatusStunned, 0), c.stunned);
        EXPECT_FLOAT_EQ(unit->stunTimer, c.stunned ? 2.5f : 0.0f);
        EXPECT_EQ((unit->attackEvents & 0x1000) != 0, c.stunned);
    }
}

}  // namespace

namespace {

// A strong hit knocks a unit out of a holding ailment it no longer struggles in; while it struggles, or
// for a weaker hit, the ailment holds and the hit takes no reaction.
TEST_F(HitReactionsTest, StrongHitBreaksAHoldingAilment) {
    const struct {
        float speed;
        std::int16_t struggle;
        bool broken;
    } cases[] = {{40.0f, 0, true}, {40.0f, 3, false}, {30.0f, 0, false}};
    for (const auto& c : cases) {
        TestAttackRow row;
        row.U16(Layout::kGroundReaction, Layout::kNoRow).F32(Layout::kKnockBackSpeed, c.speed);
        *unit = CUnit();
        SetUp();
        unit->ailmentFlags = CUnit::kAilmentHold2;
        unit->ailmentTimers[2] = 2.0f;
        unit->struggleCount = c.struggle;
        AddHit(row, 0);
        EXPECT_EQ(unit->ProcessHits(ctx, 1.0f / 60), c.broken ? 1 : 0) << c.speed << " " << c.struggle;
        EXPECT_EQ((unit->ailmentFlags & CUnit::kAilmentHold2) == 0, c.broken);
        EXPECT_FLOAT_EQ(unit->ailmentTimers[2], c.broken ? 0.0f : 2.0f);
        EXPECT_EQ(ctx.queuedActionId, c.broken ? 110 : UnitActionContext::kNoAction)
            << "knocked down from the front";
    }
}

}  // namespace
