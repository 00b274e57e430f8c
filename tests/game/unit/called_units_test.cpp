/*
 * Checks where PlaceCalledUnit puts a summoned unit, and which links ReleaseFormationOfficers and
 * ReleaseOfficer cut. The placement test runs unit number and group size against expected points.
 * The release test goes through the global battle manager table, which it fills before the first
 * release and empties at its end.
 */
#include "game/unit/called_units.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_VECTOR4;

// The w component is not compared, so the fourth number of an expected value is not tested.
void ExpectPoint(const S_VECTOR4& actual, const S_VECTOR4& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 0.01f) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.01f) << what;
    EXPECT_NEAR(actual.z, expected.z, 0.01f) << what;
}

TEST(CalledUnitsTest, AFormationLandsInRowsAroundItsCaller) {
    const float s = std::sin(15.0f * 3.14159265f / 180.0f);
    const float c = std::cos(15.0f * 3.14159265f / 180.0f);
    const float c30 = std::cos(30.0f * 3.14159265f / 180.0f);
    // Each start lies 300 up and 800 back along the unit's own facing, and unit 2 starts another
    // 250 along x. For unit 2 of 3, s is 0.2588, so x is 250 - 207.1 = 42.9 and z is -772.7.
    const struct {
        std::int32_t k, n;
        S_VECTOR4 facing, landing, start;
    } cases[] = {
        // Odd: the middle unit straight ahead, the others fanned outwards to either side.
        {0, 3, {0, 0, 1, 0}, {0, 0, 150, 1}, {0, 300, -800, 1}},
        {1, 3, {-s, 0, c, 0}, {-200, 0, 100, 1}, {800 * s, 300, -800 * c, 1}},
        {2, 3, {s, 0, c, 0}, {200, 0, 100, 1}, {250 - 800 * s, 300, -800 * c, 1}},
        // Even: no middle unit; the pairs sit 100 units to the right.
        {0, 2, {s, 0, c, 0}, {100, 0, 100, 1}, {-800 * s, 300, -800 * c, 1}},
        {1, 2, {-s, 0, c, 0}, {-100, 0, 100, 1}, {800 * s, 300, -800 * c, 1}},
        // The second row: turned 30 degrees, 50 units nearer the caller.
        {2, 4, {0.5f, 0, c30, 0}, {300, 0, 50, 1}, {250 - 400, 300, -800 * c30, 1}},
    };
    CUnit caller;
    caller.position = caller.basePosition = {0, 0, 0, 1};
    caller.facing = {0, 0, 1, 0};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << t.k << " of " << t.n);
        CUnit unit;
        unit.facing = caller.facing;
        PlaceCalledUnit(unit, caller, t.k, t.n);
        ExpectPoint(unit.facing, t.facing, "facing");
        ExpectPoint(unit.position, t.start, "start");
        ExpectPoint(unit.basePosition, t.start, "start");
        ExpectPoint(unit.prevPosition, {0, 300, 0, 1}, "previous position");
        // The move target leads a tenth of the way to the landing point.
        const float dx = t.landing.x - t.start.x;
        const float dz = t.landing.z - t.start.z;
        // The lead takes its length from the distance including the 300 drop, but its direction
        // from the level part alone. Unit 0 of 3 has 950 to go along z: distance is 996.2 and the
        // lead 99.6 on z.
        const float distance = std::sqrt(dx * dx + 300.0f * 300.0f + dz * dz);
        const float level = std::sqrt(dx * dx + dz * dz);
        ExpectPoint(unit.moveTarget, {dx / level * distance * 0.1f, 0, dz / level * distance * 0.1f, 0}, "lead");
        EXPECT_FLOAT_EQ(unit.launchSpeed, -25.0f);
        float raise = 0.0f;
        std::memcpy(&raise, &unit.raiseValue, sizeof raise);
        EXPECT_FLOAT_EQ(raise, -2.0f);
    }
}

TEST(CalledUnitsTest, ReleasingAFormationKeepsThePartner) {
    auto battle = std::make_unique<CBattleManager>();
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    CUnit player;
    player.identity.playerIndex = 1;
    CUnit partner;
    partner.pairFlags = kPairPartner;
    CUnit formation[2];
    formation[0].pairFlags = kPairFormation;
    formation[1].pairFlags = kPairOldFormation;
    player.companionUnit = &partner;
    battle->playerUnit[1] = &player;
    SOfficerBlock& block = battle->officerBlocks[1];
    block.officers[0] = &partner;
    // The gaps between slots 0, 3 and 7 catch a release that stops at the first empty slot or at
    // the partner.
    block.officers[3] = &formation[0];
    block.officers[7] = &formation[1];
    ReleaseFormationOfficers(&player);
    EXPECT_EQ(block.officers[0], &partner);
    EXPECT_EQ(block.officers[3], nullptr);
    EXPECT_EQ(block.officers[7], nullptr);
    EXPECT_EQ(player.companionUnit, &partner);
    // The last unit of the block takes the caller's partner link with it.
    ReleaseOfficer(&partner);
    EXPECT_EQ(block.officers[0], nullptr);
    EXPECT_EQ(player.companionUnit, nullptr);
    // Player indices above 1 have no block.
    player.identity.playerIndex = 2;
    block.officers[2] = &formation[0];
    ReleaseFormationOfficers(&player);
    EXPECT_EQ(block.officers[2], &formation[0]);
    // The battle is freed when the test returns, so a pointer left in the table would dangle for
    // later tests.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
}

}  // namespace
