/*
 * Checks the rules of a roster's areas: health and its low mark, regeneration, hits and capture,
 * captains, garrison and escorts, presence, map messages, online guests and byte records. The base
 * fixture lends five officers of three teams and two areas to a roster and sets the battle
 * parameters; a derived one adds an area held by team 1 with a defender inside. A hit lowers
 * health, an area at 0 is captured or waits for a linked defender, and separate calls then resolve
 * the wait and finish the owner change. The tests make those calls themselves, so the order in
 * each body is the order under test. Roster, parameter table, map service and progress record are
 * shared state that has to be put back after use.
 */
#include "game/roster/battle_area.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/battle/battle_hud_service.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "online/battle_world_messages.h"
#include "online/online_flags.h"
#include "tests/support/battle_params_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quiet_battle_hud.h"
#include "tests/support/roster_fixture.h"

namespace {

constexpr int kBattlePool = 5;
constexpr float kRegenTeam0 = 10.0f;   // thousandths of the maximum per second
constexpr float kRegenBonus = 20.0f;   // the same per team-0 officer of kind 0 or 12
constexpr float kRegenOthers = 70.0f;
// With the fixture's maximum of 1000 this heals 100 points, and the large one 300.
constexpr float kHealSmall = 100.0f;
constexpr float kHealLarge = 300.0f;

// A roster with officers of three teams lent to it, two areas and the battle parameters of the health rules.
class BattleAreaTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        // The regeneration and healing calls read these values by their index in the parameter
        // table, so the numbers here must match the indices used there.
        SetTestBattleParams(params, {{84, kRegenOthers}, {85, kRegenTeam0}, {86, kHealSmall}, {88, kHealLarge},
                                     {89, kRegenBonus}});
        // Officers 0, 1 and 4 belong to team 0, officer 2 to team 1 and officer 3 to team 2.
        // Officer 4 is of kind 5 and earns no regeneration bonus, so team 0 has two bonus officers
        // and not three.
        const std::uint8_t teams[] = {0, 0, 1, 2, 0};
        const std::uint8_t kinds[] = {0, 0, 0, 0, 5};
        for (std::uint32_t i = 0; i < officers.size(); ++i) {
            officers[i].team = teams[i];
            officers[i].kind = kinds[i];
            officers[i].ownIndex = i;
            officers[i].homeArea = 255;
        }
        LendOfficers(*roster, officers);
        for (std::uint32_t i = 0; i < areas.size(); ++i) {
            areas[i].Init(i);
            // Init leaves the owner at 4, so both areas are given to team 0 explicitly.
            areas[i].owner = areas[i].confirmedOwner = 0;
            areas[i].maxHealth = areas[i].health = 1000;
            areas[i].cellCount = 1;
            // Area 0 covers navigation cell (2, 3) and area 1 covers (4, 3). They neither overlap
            // nor touch, so a squad or effect placed in one can't count for the other.
            areas[i].cells[0][0] = static_cast<std::int8_t>(2 + 2 * i);
            areas[i].cells[0][1] = 3;
            ASSERT_TRUE(roster->areaTable.PushBack(&areas[i]));
        }
    }
    void TearDown() override {
        if (roster != nullptr) {
            // Some tests put sites, gates and squads from their own stack into these tables. Those
            // objects are gone by now, so the counts drop to 0 before the base class takes the
            // roster down.
            roster->areaTable.count = 0;
            roster->siteTable.count = 0;
            roster->gateTable.count = 0;
            roster->squadTable.count = 0;
        }
        if (CBattleParamTable* table = GetBattleParamTable()) {
            // The pointer is cleared first so that Destroy finds no data to deal with; the bytes
            // in params belong to the fixture.
            table->data = nullptr;
            CBattleParamTable::Destroy();
        }
        CRosterPoolsFixture::TearDown();
    }

    CBattleRoster* roster = nullptr;
    std::vector<std::uint8_t> params;
    std::array<COfficer, 5> officers;
    std::array<CBattleArea, 2> areas;
};

TEST_F(BattleAreaTest, LowHealthFlagKeepsItsHysteresis) {
    CBattleArea& area = areas[0];
    area.maxHealth = 100;
    // The maximum is 100, so health reads as percent. The flag is set at 40 and cleared at 50, and
    // between them it keeps its last value: 49 is still low after 40, while 45 is not low after
    // 50. The steps depend on each other and can't be reordered.
    const struct {
        std::int16_t health;
        bool low;
    } steps[] = {{41, false}, {40, true}, {49, true}, {50, false}, {45, false}, {0, true}};
    for (const auto& step : steps) {
        area.health = step.health;
        area.UpdateLowHealth();
        EXPECT_EQ((area.flags & CBattleArea::kLowHealth) != 0, step.low) << "at " << step.health;
    }
    // Without a maximum there is nothing to divide: empty counts as low.
    area.flags = 0;
    area.maxHealth = area.health = 0;
    area.UpdateLowHealth();
    EXPECT_NE(area.flags & CBattleArea::kLowHealth, 0u);
}

TEST_F(BattleAreaTest, RegenerationTicksOncePerSecondByOwnerAndStopsWhereTheRulesSay) {
    // One tick adds thousandths of the maximum of 1000: team 0 gets 10 + 2 x 20 = 50, so 500
    // becomes 550, and owner 1 gets 70, so 500 becomes 570. From 990 the same 50 points stop at
    // 1000. The remaining rows each block the tick for one reason.
    const struct {
        const char* what;
        std::int32_t owner;
        std::uint32_t flags;
        std::int16_t health;
        float dt;
        std::int16_t expected;
    } cases[] = {
        // Two team-0 officers of kind 0: 2 x 20 + 10 thousandths of 1000.
        {"team 0 with its bonus", 0, 0, 500, 1.0f, 550},
        {"capped at the maximum", 0, 0, 990, 1.0f, 1000},
        {"owner 1", 1, 0, 500, 1.0f, 570},
        {"before the second is up", 0, 0, 500, 0.5f, 500},
        {"released", 0, CBattleArea::kReleased, 500, 1.0f, 500},
        {"no owner", 3, 0, 500, 1.0f, 500},
        {"an enemy present", 0, CBattleArea::kTeam1Present, 500, 1.0f, 500},
        {"own squads that follow an enemy", 0, CBattleArea::kOwnerFollowsEnemy, 500, 1.0f, 500},
        {"capture pending without a captain inside", 0, CBattleArea::kCapturePending, 500, 1.0f, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBattleArea& area = areas[0];
        area.owner = c.owner;
        area.flags = c.flags;
        area.health = c.health;
        // The timer starts from 0 in every row; otherwise the half second of one row would carry
        // over and bring the next tick too early.
        area.regenTimer = 0.0f;
        area.Regenerate(c.dt);
        EXPECT_EQ(area.health, c.expected);
    }
}

TEST_F(BattleAreaTest, AnEnemyOfficerEffectInTheAreaBlocksRegeneration) {
    CBattleArea& area = areas[0];
    area.health = 500;
    COfficerEffect& effect = roster->officerEffects[0];
    effect.officer = 2;
    effect.team = 1;
    effect.targetKind = COfficerEffect::kTargetCell;
    // Effects aim at area cells, five to a navigation cell on each axis. Cell (2, 3) covers x 10
    // to 14 and z 15 to 19, and the target (12, 16) lies inside.
    effect.targetX = area.cells[0][0] * 5 + 2;
    effect.targetZ = area.cells[0][1] * 5 + 1;
    EXPECT_TRUE(area.IsRegenBlocked());
    area.Regenerate(1.0f);
    EXPECT_EQ(area.health, 500);
    // The effect still names officer 2 of team 1, so the team stored in the effect itself decides
    // whether it is hostile.
    effect.team = 0;
    EXPECT_FALSE(area.IsRegenBlocked()) << "the owner's own effect";
    // The effect slot belongs to the roster, so it is emptied before the test ends.
    effect.Clear();
}

TEST_F(BattleAreaTest, HealAddsItsKindsShareUpToTheMaximum) {
    // Kinds -1 and 0 give the small share, 3 and 5 the large one, and 6 nothing. From 800 the
    // large share would reach 1100 and is cut to 1000.
    const struct {
        std::int32_t kind;
        std::int16_t from;
        std::int16_t expected;
    } cases[] = {{-1, 100, 200}, {0, 100, 200}, {3, 100, 400}, {5, 800, 1000}, {6, 100, 100}};
    for (const auto& c : cases) {
        areas[0].health = c.from;
        areas[0].Heal(c.kind);
        EXPECT_EQ(areas[0].health, c.expected) << "kind " << c.kind;
    }
}

TEST_F(BattleAreaTest, ANinthSiteIsDropped) {
    std::array<CAreaSite, 9> sites;
    // Eight sites fit. The ninth call returns 0, and neither the count nor the last slot changes,
    // so a caller has to look at the result to learn that its site was dropped.
    for (std::uint32_t i = 0; i < sites.size(); ++i) {
        sites[i].Init(i);
        EXPECT_EQ(areas[0].AddSite(&sites[i]), i < 8 ? 1 : 0);
    }
    EXPECT_EQ(areas[0].siteCount, 8);
    EXPECT_EQ(areas[0].sites[7], &sites[7]);
}

TEST_F(BattleAreaTest, PresenceBitsTellWhetherAnEnemyOfTheOwnerStandsInside) {
    // An enemy is a present team other than the owner. Owner 3 stands for no owner, so nobody
    // inside counts as its enemy.
    const struct {
        std::int32_t owner;
        std::uint32_t present;
        bool enemy;
    } cases[] = {{0, CBattleArea::kTeam0Present, false}, {0, CBattleArea::kTeam2Present, true},
                 {1, CBattleArea::kTeam0Present, true},  {1, CBattleArea::kTeam1Present, false},
                 {2, CBattleArea::kTeam1Present, true},  {3, CBattleArea::kTeam1Present, false}};
    for (const auto& c : cases) {
        areas[0].owner = c.owner;
        areas[0].flags = c.present;
        EXPECT_EQ(areas[0].IsEnemyPresent(), c.enemy) << c.owner << " " << c.present;
    }
}

TEST_F(BattleAreaTest, CellQueriesUseTheirOwnCellSizes) {
    CBattleArea& area = areas[0];  // navigation cell (2, 3)
    // Cell (2, 3) spans x from 5000 up to but not including 7500, and z from 7500 up to 10000. The
    // point (5001, 9999) is inside near a corner; x = 7500 already belongs to the next cell.
    EXPECT_TRUE(area.ContainsPoint(2.0f * 2500.0f + 1.0f, 3.0f * 2500.0f + 2499.0f));
    EXPECT_FALSE(area.ContainsPoint(3.0f * 2500.0f, 3.0f * 2500.0f));
    // Area cells divide by five: 10 / 5 = 2 and 19 / 5 = 3 give the area's own cell, while 15 / 5
    // = 3 in x falls outside.
    EXPECT_TRUE(area.ContainsAreaCell(10, 19));
    EXPECT_FALSE(area.ContainsAreaCell(15, 15));
    // Starting at -1 makes sure that the 0 checked below was written by FindCell and was not there
    // before.
    std::int32_t index = -1;
    EXPECT_EQ(area.FindCell(2, 3, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(area.FindCell(3, 3, &index), 0);
}

TEST_F(BattleAreaTest, DefendersAreOwnerOfficersOfTheAreaByTheirSecondWordBits) {
    CBattleArea& area = areas[0];
    for (COfficer& officer : officers) officer.homeArea = area.id;
    // The bits sit in the upper half of the 64-bit state, so the shifted constant must be 64 bits
    // wide before the shift.
    officers[0].state = std::uint64_t{0x8} << 32;
    officers[1].state = (std::uint64_t{0x8} << 32) | COfficer::kStateWithdrawn;
    officers[2].state = std::uint64_t{0x8} << 32;  // team 1
    officers[4].state = (std::uint64_t{0x8} << 32) | (std::uint64_t{0x20} << 32);
    // Officers 0 and 4 count. Officer 1 has withdrawn, officer 2 is of another team than the
    // owner, and officer 3 has neither the team nor the bit. Only officer 4 also carries 0x20,
    // which gives the 1 below.
    EXPECT_EQ(area.CountDefenders(), 2u);
    EXPECT_EQ(area.CountDefendersWithBit5(), 1u);
}

TEST_F(BattleAreaTest, NearAreasNeedAGroundRoute) {
    // Without a stage no route exists: another area of the team is neither found nor counted.
    EXPECT_EQ(areas[0].FindNearArea(0, 0), -1);
    EXPECT_EQ(areas[0].CountNearAreas(0), 0u);
}

TEST_F(BattleAreaTest, AddLinkedOfficerFillsItsSlot) {
    CBattleArea& area = areas[0];
    EXPECT_FALSE(area.HasLinkedOfficer());
    area.AddLinkedOfficer(&officers[1], 3);
    // Slot 5 is not taken: the call has no effect, and asking for that slot later answers that it
    // is unused.
    area.AddLinkedOfficer(&officers[0], 5);
    EXPECT_TRUE(area.HasLinkedOfficer());
    EXPECT_TRUE(area.IsLinkedSlotUsed(3));
    EXPECT_FALSE(area.IsLinkedSlotUsed(0));
    EXPECT_FALSE(area.IsLinkedSlotUsed(5));
}

TEST_F(BattleAreaTest, SetUpFromRecordClampsWhatTheRecordOverstates) {
    std::array<std::uint8_t, CBattleArea::SetupRecord::kBytes> record = {};
    using R = CBattleArea::SetupRecord;
    const std::uint16_t captains[3] = {R::kGenericPick, 77, R::kOfficerPick};
    // The record is a plain byte array, so 16-bit values are copied in and not written through a
    // cast pointer, which could break alignment and aliasing rules.
    std::memcpy(&record[R::kCaptainIds], captains, sizeof(captains));
    record[R::kNameId] = 12;
    record[R::kHealth] = 0x2C;  // 300
    // Health is stored low byte first: 0x2C is 44 and 0x01 adds 256, which makes 300. The same
    // number becomes both health and maximum.
    record[R::kHealth + 1] = 0x01;
    record[R::kOwner] = 1;
    record[R::kCaptainPost] = 1;
    record[R::kFlags2] = 0x2;
    record[R::kCentreCell] = 4;
    record[R::kCentreCell + 2] = 5;
    // The record claims twelve cells, but an area holds nine. The count must be cut to 9 before
    // the copy, or the copy would run past the array.
    record[R::kCellCount] = 12;
    // Only the x byte of each two-byte cell is filled, so cells[8][0] is 8 when the last cell that
    // fits has been read.
    for (std::uint32_t i = 0; i < 9; ++i) record[R::kCells + 2 * i] = static_cast<std::uint8_t>(i);
    CBattleArea area;
    area.Init(4);
    area.SetUpFromRecord(record.data());
    EXPECT_EQ(area.cellCount, 9);
    EXPECT_EQ(area.cells[8][0], 8);
    EXPECT_EQ(area.owner, 1);
    EXPECT_EQ(area.confirmedOwner, 1);
    EXPECT_EQ(area.health, 300);
    EXPECT_EQ(area.maxHealth, 300);
    EXPECT_EQ(area.nameId, 12u);
    EXPECT_EQ(area.centreCell[1], 5);
    // Without a progress record the placeholders name no one.
    EXPECT_EQ(area.captainIds[0], CBattleArea::kNoCharacter);
    EXPECT_EQ(area.captainIds[1], 77);
    EXPECT_EQ(area.captainIds[2], CBattleArea::kNoCharacter);
    EXPECT_EQ(area.flags & (CBattleArea::kCaptainPost | CBattleArea::kReleased), CBattleArea::kCaptainPost);
    // The post byte sets a bit in both flag words, and in the second it joins the 0x2 that the
    // record brought along.
    EXPECT_EQ(area.flags2, CBattleArea::kCaptainPost2 | 0x2u);
}

TEST_F(BattleAreaTest, NameTextsNeedANameIdWithinTheTable) {
    CBattleArea& area = areas[0];
    area.nameId = 410;
    EXPECT_STREQ(area.GetNameText(), "");
}

// The battle map's side of the areas, as the lines of a log.
class CMapLog final : public CQuietBattleHud {
public:
    void NotifyMapOfArea(std::int32_t area, std::int32_t kind, std::int32_t side) override {
        Add("event", {area, kind, side});
    }
    void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) override { Add("icon", {area, endless}); }
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override { Add("remove", {kind, key}); }
    bool AlertAreaOnMap(std::int32_t kind, std::int32_t area, std::int32_t priority) override {
        Add("alert", {kind, area, priority});
        return true;
    }
    void BlinkMapCell(std::int32_t x, std::int32_t z, std::int32_t endless) override {
        Add("blink", {x, z, endless});
    }

    std::vector<std::string> lines;

private:
    // Joins the name and the values with single spaces, so BlinkAreaOnMap(1, 1) becomes "icon 1
    // 1". The order of the lines is the order of the calls, and the comparisons below depend on
    // it.
    void Add(const char* what, std::initializer_list<std::int32_t> values) {
        std::string line = what;
        for (const std::int32_t v : values) line += " " + std::to_string(v);
        lines.push_back(line);
    }
};

// A capture tells the map who took the area and follows the mission's icon and alert rules; a team-0 area
// that falls to low health tells it too.
TEST_F(BattleAreaTest, TheBattleMapHearsOfCapturesAndLowHealthByTheRules) {
    CMapLog map;
    // The service is global and points at a local object, so it has to be cleared again before
    // this test returns.
    SetBattleHudService(&map);
    CBattleArea& area = areas[1];
    area.owner = 1;
    area.health = 1;
    area.flags |= CBattleArea::kIconRuleOn | CBattleArea::kAlertRuleOn;
    // Icon while team 0 owns it, alert while team 2 does not.
    const std::uint8_t rules[4] = {0, 1, 2, 0};
    // The four bytes work as two pairs of a team and a wish: 0, 1 asks for the icon while team 0
    // is owner, and 2, 0 asks for the alert while team 2 is not.
    std::memcpy(area.iconRules, rules, sizeof(rules));
    // Five points against a health of 1 bring the area to 0. Officer 2 has no own squad standing
    // in this area, so no defender is linked and the capture happens within the call.
    area.TakeHit(&officers[0], nullptr, CBattleArea::kNoTeam, &officers[2], false, false, true, 5, false);
    EXPECT_EQ(area.owner, 0);
    // The blinking cell is the middle area cell of navigation cell (4, 3): 4 x 5 + 2 = 22 and 3 x
    // 5 + 2 = 17.
    EXPECT_EQ(map.lines,
              (std::vector<std::string>{"event 1 9 0", "icon 1 1", "alert 11 1 3", "blink 22 17 0"}));

    map.lines.clear();
    area.kind = 1;
    // 400 of 1000 is exactly 40 percent, the highest health that sets the flag. The capture above
    // has made team 0 the owner, which the message needs.
    area.health = 400;
    area.UpdateLowHealth();
    area.UpdateLowHealth();
    EXPECT_EQ(map.lines, (std::vector<std::string>{"event 1 13 0"})) << "once, when the flag is set";
    SetBattleHudService(nullptr);
}

// ---- hits and capture ----

// Area 0 held by team 1 with team 1's officer 2 as its one possible defender, its own squad standing inside.
class AreaCaptureTest : public BattleAreaTest {
protected:
    void SetUp() override {
        BattleAreaTest::SetUp();
        if (HasFatalFailure()) return;
        CBattleArea& area = areas[0];
        area.owner = 1;
        // A maximum of 100 makes the half that later tests expect equal to 50, and a health of 1
        // lets any real hit bring the area down.
        area.maxHealth = 100;
        area.health = 1;
        // Officer and squad point at each other, and the squad's route cell is the area's cell.
        // That is how the area finds a defender inside; the squad is not in the roster's squad
        // table, so counts taken from that table don't include it.
        Defender().ownSquad = &defenderSquad;
        defenderSquad.leader = &Defender();
        defenderSquad.flags = CSquad::kActive | CSquad::kOfficerLed;
        defenderSquad.routeCell[0] = area.cells[0][0];
        defenderSquad.routeCell[1] = area.cells[0][1];
    }
    COfficer& Attacker() { return officers[0]; }
    COfficer& Defender() { return officers[2]; }

    CSquad defenderSquad;
};

TEST_F(AreaCaptureTest, AHitOnAnotherTeamsTroopsDoesNothing) {
    CBattleArea& area = areas[0];
    area.health = 50;
    // The result tells the outcomes apart: 2 for troops that are not the owner's, here team 2
    // against owner 1, 0 for an area that takes no hit, as after its release, and 1 for a hit that
    // was taken.
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &officers[3], false, false, true, 5, false), 2);
    EXPECT_EQ(area.health, 50);
    area.flags |= CBattleArea::kReleased;
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &Defender(), false, false, true, 5, false), 0);
    EXPECT_EQ(area.health, 50);
}

TEST_F(AreaCaptureTest, TheLastHitWaitsForTheLinkedDefenderAndItsFallCapturesTheArea) {
    CBattleArea& area = areas[0];
    // The defender stands inside, so the capture waits although health has run out. The area links
    // the officer in slot 0 and marks its state, and the owner stays the same until the link is
    // dissolved.
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &Defender(), false, false, true, 5, false), 1);
    EXPECT_EQ(area.health, 0) << "health stops at 0";
    EXPECT_NE(area.flags & CBattleArea::kCapturePending, 0u);
    EXPECT_EQ(area.linked[0], &Defender());
    EXPECT_NE(Defender().state & 0xC00000u, 0u);
    EXPECT_EQ(area.owner, 1);

    // Another hit while the capture is pending does nothing; the defender's fall captures.
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &officers[3], false, false, true, 5, false), 0);
    // This call carries no damage. Its last argument reports the defender's fall, which frees the
    // slot, clears the officer's marks and lets the waiting capture go through.
    area.TakeHit(&Attacker(), nullptr, 0, &Defender(), false, false, false, 0, true);
    EXPECT_FALSE(area.HasLinkedOfficer());
    EXPECT_EQ(Defender().state & 0xC00000u, 0u);
    EXPECT_EQ(area.owner, 0);
    EXPECT_EQ(area.previousOwner, 1);
    EXPECT_EQ(area.health, 50) << "an area that had an owner keeps half its maximum";
    EXPECT_EQ(area.flags & CBattleArea::kCapturePending, 0u);
    EXPECT_NE(area.flags & (CBattleArea::kChanging | CBattleArea::kTakenByTeam0),
              0u);
    EXPECT_EQ(area.lastAttackerTeam, 0);
    EXPECT_EQ(area.lastAttackerOfficer, 0);

    // With no officers to wait for, the owner change finishes at once.
    area.FinishOwnerChange();
    EXPECT_EQ(area.flags & CBattleArea::kChanging, 0u);
}

// How a pending capture ends each frame, by the captain's state and the area's health: a fallen captain
// or none ends it at half health with the captain withdrawn; a captain still up sorties once health is
// back at half, and below half the capture waits for it.
TEST_F(AreaCaptureTest, APendingCaptureEndsWhenTheCaptainFallsOrSorties) {
    // Half of the maximum is 50, so the last two rows sit on both sides of the limit: at 49 the
    // capture goes on and health is left alone, at 50 the captain sorties. A fallen captain lifts
    // 0 or 10 to 50.
    const struct {
        const char* name;
        bool captain;
        std::uint64_t captainState;
        std::int16_t health;
        bool pending;
        std::int16_t healthAfter;
        bool sortied;
        bool withdrawn;
    } cases[] = {
        {"no captain", false, 0, 0, false, 50, false, false},
        {"the captain fell", true, COfficer::kStateDefeated, 0, false, 50, false, true},
        {"the captain's squads are all out", true, COfficer::kStateAllSquadsOut, 10, false, 50, false, true},
        {"the captain fights on below half", true, 0, 49, true, 49, false, false},
        {"the captain sorties at half", true, 0, 50, false, 50, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBattleArea& area = areas[0];
        COfficer& captain = officers[2];
        captain.state = c.captainState;
        area.captain = c.captain ? &captain : nullptr;
        area.health = c.health;
        // The fallen mark is set beforehand in every row, to see that ending the capture clears it
        // when there is a captain.
        area.flags = CBattleArea::kCapturePending | CBattleArea::kCaptainFell;
        area.ResolvePendingCapture();
        EXPECT_EQ((area.flags & CBattleArea::kCapturePending) != 0, c.pending);
        EXPECT_EQ(area.health, c.healthAfter);
        EXPECT_EQ((area.flags & CBattleArea::kCaptainSortied) != 0, c.sortied);
        EXPECT_EQ(captain.HasState(COfficer::kStateWithdrawn) != 0, c.withdrawn);
        if (c.captain && !c.pending) {
            EXPECT_EQ(area.flags & CBattleArea::kCaptainFell, 0u);
        }
    }
}

// A captain comes back only for an owner with a captain character: without a first gate it stands again at
// the anchor cell's centre, on the field; with one its squad queues at the gate.
TEST_F(AreaCaptureTest, TheCaptainReturnsAtTheAnchorOrThroughTheFirstGate) {
    CBattleArea& area = areas[0];
    COfficer& captain = Defender();
    area.captain = &captain;
    area.anchor[0] = 4;
    area.anchor[1] = 6;
    // The ids are indexed by team, so entry 1 is the one for the area's owner. With no character
    // there, the captain stays withdrawn.
    area.captainIds[1] = COfficer::kNoCharacter;
    captain.state = COfficer::kStateWithdrawn;
    EXPECT_EQ(area.RespawnCaptain(), 0) << "no captain character for the owner";
    EXPECT_NE(captain.HasState(COfficer::kStateWithdrawn), 0);

    area.captainIds[1] = 1100;
    area.flags = CBattleArea::kCaptainFell | CBattleArea::kCaptainSortied;
    EXPECT_EQ(area.RespawnCaptain(), 1);
    EXPECT_EQ(captain.HasState(COfficer::kStateWithdrawn), 0);
    // The anchor is an area cell of 500 units and the captain stands at its centre: 4 x 500 + 250
    // = 2250 and 6 x 500 + 250 = 3250.
    EXPECT_EQ(captain.homePos[0], 4 * 500.0f + 250.0f);
    EXPECT_EQ(captain.homePos[1], 6 * 500.0f + 250.0f);
    EXPECT_EQ(area.flags & (CBattleArea::kCaptainFell | CBattleArea::kCaptainSortied), 0u);

    CAreaGate gate;
    gate.Init(0);
    area.gates[0] = &gate;
    area.flags = CBattleArea::kCaptainSortied;
    // The captain has its own squad and the area now has a first gate, so the squad is queued
    // there and the sortie mark ends.
    area.CaptainReturn();
    EXPECT_EQ(gate.queue[0], &defenderSquad);
    EXPECT_EQ(area.flags & CBattleArea::kCaptainSortied, 0u);
    // The gate is a local object and the area outlives it, so the pointer is taken back.
    area.gates[0] = nullptr;
}

// A squad hears its area changed hands: a spawned squad led by its officer ignores it unless the officer is
// of kind 4; an officer-led squad holds only for a kind-4 officer and then leaves play; any other squad holds
// and leaves play, unless its officer keeps its squads (extension bit 52).
TEST_F(AreaCaptureTest, ASquadWhoseAreaIsLostHoldsAndLeavesPlayByItsKind) {
    constexpr std::uint64_t kKeepsSquads = 1ull << 52;
    // A spawned squad stays in play in all three of its rows, even where it holds. Bit 52 changes
    // nothing about holding; it keeps the squad from leaving play.
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint8_t officerKind;
        std::uint64_t ext;
        bool holds;
        bool outOfPlay;
    } cases[] = {
        {"spawned, officer-led", CSquad::kSpawned | CSquad::kOfficerLed, 0, 0, false, false},
        {"spawned, led by a kind-4 officer", CSquad::kSpawned | CSquad::kOfficerLed, 4, 0, true, false},
        {"spawned", CSquad::kSpawned, 0, 0, true, false},
        {"officer-led", CSquad::kOfficerLed, 0, 0, false, false},
        {"led by a kind-4 officer", CSquad::kOfficerLed, 4, 0, true, true},
        {"led by a kind-4 officer that keeps its squads", CSquad::kOfficerLed, 4, kKeepsSquads, true, false},
        {"a follower squad", 0, 0, 0, true, true},
        {"a follower squad whose officer keeps it", 0, 0, kKeepsSquads, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad squad;
        squad.leader = &Defender();
        squad.flags = CSquad::kActive | c.flags;
        // Any value but 0 would do: holding sets the clock to 0, so 7 shows that a squad which
        // ignores the news keeps its order running.
        squad.orderClock = 7.0f;
        // The officer is the same object in all rows, so kind and extension bits are written each
        // time, while the squad is made anew.
        Defender().kind = c.officerKind;
        Defender().extA = c.ext;
        squad.OnAreaLost();
        EXPECT_EQ((squad.flags2 & CSquad::kAreaChangedHands) != 0, c.holds);
        EXPECT_EQ(squad.orderClock, c.holds ? 0.0f : 7.0f);
        EXPECT_EQ((squad.flags & CSquad::kOutOfPlay) != 0, c.outOfPlay);
    }
}

// The escort officers (state bit 25) of the players standing in an area of team 1 or 2 take the area as their
// home, unless their area is fixed (extension bit 33), and turn to its owner; the first escort goes with
// player 1, the second with player 2.
TEST_F(AreaCaptureTest, ThePlayersEscortsJoinTheOwnerOfTheAreaTheyStandIn) {
    constexpr std::uint64_t kEscort = 0x2000000;
    constexpr std::uint64_t kFixedArea = 1ull << 33;
    constexpr std::uint16_t kNoArea = 255;
    // Team 0 is the escorts' own team, so its area changes nothing even with both players inside.
    // In the last row the fixed area blocks only the new home: the escort still turns to the
    // owner's team.
    const struct {
        const char* name;
        std::int32_t owner;
        std::uint32_t present;
        std::uint32_t flags2;
        std::uint64_t firstExt;
        bool firstJoins;
        bool secondJoins;
        bool firstHomed;
    } cases[] = {
        {"an area of team 0", 0, CBattleArea::kPlayer1Present | CBattleArea::kPlayer2Present, 0, 0, false, false,
         false},
        {"no player inside", 1, 0, 0, 0, false, false, false},
        {"an area that takes no hits", 1, CBattleArea::kPlayer1Present, CBattleArea::kNoHits2, 0, false, false,
         false},
        {"player 1 inside", 1, CBattleArea::kPlayer1Present, 0, 0, true, false, true},
        {"player 2 inside", 1, CBattleArea::kPlayer2Present, 0, 0, false, true, false},
        {"player 1 inside, its escort's area fixed", 1, CBattleArea::kPlayer1Present, 0, kFixedArea, true, false,
         false},
    };
    // Both are marked as escorts below, and their order among the officers makes officer 0 the
    // first and officer 1 the second.
    COfficer& first = officers[0];
    COfficer& second = officers[1];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBattleArea& area = areas[0];
        area.owner = c.owner;
        area.flags = c.present;
        area.flags2 = c.flags2;
        // A row that succeeds changes team and home area, so both officers are put back before the
        // next one.
        for (COfficer* escort : {&first, &second}) {
            escort->team = 0;
            escort->state = COfficer::kStateExists | kEscort;
            escort->homeArea = kNoArea;
            escort->extA = 0;
        }
        first.extA = c.firstExt;
        area.DispatchPlayerEscort();
        EXPECT_EQ(first.team, c.firstJoins ? c.owner : 0);
        EXPECT_EQ(second.team, c.secondJoins ? c.owner : 0);
        EXPECT_EQ(first.homeArea, c.firstHomed ? area.id : kNoArea);
        EXPECT_EQ(second.homeArea, c.secondJoins ? area.id : kNoArea);
    }
}

// The captain's identity for a team: the area's captain character for it, the team, and no leader; nothing
// for a team without one or out of range.
TEST_F(AreaCaptureTest, TheCaptainTakesTheIdentityTheAreaNamesForItsTeam) {
    CBattleArea& area = areas[0];
    COfficer& who = officers[4];
    const struct {
        const char* name;
        std::int32_t team;
        std::uint16_t captainId;
        bool applied;
    } cases[] = {
        {"a team with a captain", 2, 1100, true},
        {"a team without one", 2, CBattleArea::kNoCharacter, false},
        {"a team out of range", 3, 1100, false},
        {"a negative team", -1, 1100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        who.team = 0;
        who.characterId = 7;
        // A leftover target shows whether orders were cleared: it must become 0 when the identity
        // is applied and stay at 500 when the call does nothing.
        who.moveTarget[0] = 500.0f;
        std::fill(std::begin(area.captainIds), std::end(area.captainIds), CBattleArea::kNoCharacter);
        // The array has entries for teams 0 to 2, so for -1 and 3 nothing is stored here. Those
        // rows check that the call itself refuses the index.
        if (c.team >= 0 && c.team < 3) area.captainIds[c.team] = c.captainId;
        area.ApplyCaptainIdentity(&who, c.team);
        EXPECT_EQ(who.characterId, c.applied ? c.captainId : 7);
        EXPECT_EQ(who.team, c.applied ? c.team : 0);
        EXPECT_EQ(who.moveTarget[0], c.applied ? 0.0f : 500.0f) << "the leader and orders cleared";
    }
    // A missing officer has to be accepted quietly, even with a valid team.
    area.ApplyCaptainIdentity(nullptr, 1);
}

TEST_F(AreaCaptureTest, CapturesKeepHealthOfUnownedAreasAndReleaseCaptainPosts) {
    // An owned area gets half its maximum of 100. An unowned one keeps its 70, as nobody lost it.
    // A captain post never passes to the attacker: it keeps owner 2 and health 0 and is released.
    const struct {
        const char* what;
        std::int32_t owner;
        std::uint32_t flags;
        std::int16_t health;
        std::int32_t newOwner;
        std::int16_t newHealth;
        bool released;
    } cases[] = {
        {"owned", 2, 0, 0, 0, 50, false},
        {"unowned", 3, 0, 70, 0, 70, false},
        {"a captain post", 2, CBattleArea::kCaptainPost, 0, 2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBattleArea& area = areas[1];
        area.owner = c.owner;
        area.flags = c.flags;
        area.health = c.health;
        area.maxHealth = 100;
        // A capture without an officer still counts for team 0, and the attacker's index is then
        // stored as -1.
        area.CaptureBy(nullptr, 0);
        EXPECT_EQ(area.owner, c.newOwner);
        EXPECT_EQ(area.health, c.newHealth);
        EXPECT_EQ((area.flags & CBattleArea::kReleased) != 0, c.released);
        EXPECT_EQ(area.lastAttackerOfficer, -1);
    }
}

TEST_F(AreaCaptureTest, TheGarrisonSortiesAfterThirtySecondsWithoutItsSquadsInside) {
    CBattleArea& area = areas[0];
    area.health = 100;
    CAreaGate gate;
    gate.Init(0);
    // The same gate fills both places, so whichever gate a squad is sent to, it ends up in one
    // queue that can be counted.
    area.gates[0] = area.gates[1] = &gate;
    COfficer& garrison = officers[3];
    garrison.team = 1;
    std::array<CSquad, 2> ring;
    for (CSquad& squad : ring) {
        squad.leader = &garrison;
        squad.flags = CSquad::kActive | CSquad::kAtGate;
        garrison.AddSquad(&squad);
    }
    area.garrisonOfficer = &garrison;
    garrison.state = COfficer::kStateExists | 0x8000000u;

    // Thirty seconds without the garrison inside: its squads are restored and re-planned, the officer comes
    // back, and no squad goes through the gates.
    area.DispatchGarrison(29.0f);
    EXPECT_EQ(gate.queuedCount, 2) << "before the time is up the squads sortie through the gates";
    for (CSquad& squad : ring) gate.RemoveSquad(&squad);
    // RemoveSquad empties the slots but leaves this count alone, so it is set back by hand before
    // the second step.
    gate.queuedCount = 0;
    // The timer adds up across calls: 29 + 1.5 = 30.5 seconds, which passes the limit of 30.
    area.DispatchGarrison(1.5f);
    EXPECT_GT(area.sortieTimer, 30.0f);
    EXPECT_EQ(gate.queue[0], nullptr);
    EXPECT_EQ(garrison.state & 0x8000000u, 0u);

    // A garrison squad standing inside sets the timer back.
    area.flags |= CBattleArea::kGarrisonPresent;
    EXPECT_EQ(area.StepSortieTimer(0.5f), 0);
    EXPECT_EQ(area.sortieTimer, 0.0f);
}

// On an online guest's side an area only reports: hits go to the host as amounts, the peer's health is taken
// as it stands, and neither a hit to 0 nor the peer's 0 captures, links defenders or regenerates.
TEST_F(AreaCaptureTest, TheOnlineGuestReportsItsHitsAndNeverChangesOwnership) {
    CFailingAllocator recordHeap{1 << 20};
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    GetProgressRecord()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    // Both stores outlive a single test, so they are drained first, and what earlier tests left is
    // not counted below.
    TakeBattleWorldMessages();
    TakeAreaHitTotals();
    CBattleArea& area = areas[0];
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &Defender(), false, false, true, 5, false), 1);
    EXPECT_EQ(area.TakeHit(&Attacker(), nullptr, 0, &Defender(), false, false, true, 3, false), 1);
    EXPECT_EQ(area.health, 1) << "the host takes the health off";
    EXPECT_TRUE(TakeBattleWorldMessages().empty()) << "a hit is no area event";
    const std::array<std::int32_t, kAreaHitTotals> totals = TakeAreaHitTotals();
    // The entry's place is the area's number, 0 here, and the two hits of 5 and 3 add up to 8. The
    // next check makes sure no other entry was touched.
    EXPECT_EQ(totals[0], 8) << "the amounts add up in the area's entry for the host";
    EXPECT_EQ(std::count(totals.begin(), totals.end(), 0), kAreaHitTotals - 1);

    area.SetHealthFromPeer(0, 1);
    // Two seconds would be long enough for a tick, so the health of 0 shows that the guest does
    // not regenerate by itself.
    area.Regenerate(2.0f);
    EXPECT_EQ(area.health, 0);
    EXPECT_EQ(area.owner, 1);
    EXPECT_EQ(area.flags & (CBattleArea::kCapturePending | CBattleArea::kChanging), 0u);
    EXPECT_FALSE(area.HasLinkedOfficer());
    EXPECT_TRUE(TakeBattleWorldMessages().empty());
    // The record is global and was made from the local heap, so it has to go while that heap still
    // exists, and later tests must not find the online flag set.
    GetProgressRecord()->Destroy();
}

TEST_F(AreaCaptureTest, PresenceBitsComeFromTheActiveSquadsInside) {
    CBattleArea& area = areas[0];
    std::array<CSquad, 3> squads;
    const std::uint8_t teams[] = {0, 1, 2};
    for (std::uint32_t i = 0; i < squads.size(); ++i) {
        squads[i].team = teams[i];
        squads[i].flags = CSquad::kActive;
        // Positions are in world units: ten units into navigation cell (2, 3) is (5010, 7510).
        squads[i].PlaceAt(area.cells[0][0] * 2500.0f + 10.0f, area.cells[0][1] * 2500.0f + 10.0f);
        ASSERT_TRUE(roster->squadTable.PushBack(&squads[i]));
    }
    // The third squad stands inside but is out of play, so team 2 gets no presence bit.
    squads[2].flags |= CSquad::kOutOfPlay;
    squads[1].orderKind = 2;
    area.UpdatePresence();
    EXPECT_EQ(area.flags & CBattleArea::kPresenceMask,
              CBattleArea::kTeam0Present | CBattleArea::kTeam1Present | CBattleArea::kOwnerOrderKind2);
    EXPECT_TRUE(area.IsEnemyPresent());
    // Teams 0 and 1 have one squad in play each, and the answer without an officer is 0. With
    // officer 3 it is that officer's team, 2.
    EXPECT_EQ(area.GetMajorityTeam(nullptr), 0);
    EXPECT_EQ(area.GetMajorityTeam(&officers[3]), 2);
}

// ---- snapshot records ----

TEST_F(BattleAreaTest, AreaAndSiteRecordsRoundTripByteForByte) {
    std::array<CAreaSite, 2> sites;
    std::array<CSquad, 2> squads;
    for (std::uint32_t i = 0; i < 2; ++i) {
        sites[i].Init(i);
        // The records keep numbers for sites, squads, gates and officers, so each object must be
        // in its roster table before it is written, and still there when it is read.
        ASSERT_TRUE(roster->siteTable.PushBack(&sites[i]));
        ASSERT_TRUE(roster->squadTable.PushBack(&squads[i]));
    }
    CAreaGate gate;
    ASSERT_TRUE(roster->gateTable.PushBack(&gate));
    CBattleArea& area = areas[1];
    area.flags = 0x20000050;
    area.flags2 = 0x904;
    area.health = 321;
    area.regenTimer = 0.75f;
    area.anchor[0] = 17;
    area.nameId = 9;
    // The reserved bytes take part in the record too, and a distinct value shows that they are not
    // lost on the way.
    area.reserved45[1] = 0xAB;
    // AddSite takes the first free slot, so the second site lands in slot 0, where it is looked
    // for after reading.
    area.AddSite(&sites[1]);
    area.gates[2] = &gate;
    area.squads[15] = &squads[0];
    area.garrisonOfficer = &officers[3];
    area.linked[4] = &officers[1];
    sites[1].officer = &officers[2];
    sites[1].gatePosition[0] = 1234.5f;
    sites[1].reserved53[10] = 7;

    std::array<std::uint8_t, CBattleArea::kSnapshotSize + CAreaSite::kSnapshotSize> image = {};
    // Writing returns the position after the record, so the site's record can follow the area's
    // without a gap.
    std::uint8_t* end = area.WriteSnapshot(image.data());
    ASSERT_EQ(end, image.data() + CBattleArea::kSnapshotSize);
    ASSERT_EQ(sites[1].WriteSnapshot(end), image.data() + image.size());

    zuno::CByteReader in(image.data(), static_cast<std::uint32_t>(image.size()));
    CBattleArea read;
    read.Init(0);
    CAreaSite site;
    site.Init(0);
    // One reader serves both records, so the area has to consume exactly its own size or the site
    // would start at the wrong byte.
    ASSERT_EQ(read.ReadSnapshot(in), 1);
    ASSERT_EQ(site.ReadSnapshot(in), 1);
    EXPECT_EQ(read.sites[0], &sites[1]);
    EXPECT_EQ(read.gates[2], &gate);
    EXPECT_EQ(read.squads[15], &squads[0]);
    EXPECT_EQ(read.squads[0], nullptr);
    EXPECT_EQ(read.garrisonOfficer, &officers[3]);
    EXPECT_EQ(read.captain, nullptr);
    EXPECT_EQ(read.linked[4], &officers[1]);
    EXPECT_EQ(site.officer, &officers[2]);

    std::array<std::uint8_t, CBattleArea::kSnapshotSize + CAreaSite::kSnapshotSize> again = {};
    // The inner call writes the area first and returns where the site begins, which gives the same
    // layout as the first image.
    site.WriteSnapshot(read.WriteSnapshot(again.data()));
    EXPECT_EQ(again, image);
}

TEST_F(BattleAreaTest, AShortOrStrayRecordKeepsTheAreaAsInitMadeIt) {
    std::array<std::uint8_t, CBattleArea::kSnapshotSize> image = {};
    areas[0].WriteSnapshot(image.data());
    // An officer index past the table names no one.
    image[194] = 200;
    // Together the two bytes make the officer number 200, low byte first, while the roster has
    // five officers. The record is still accepted and only this link becomes null.
    image[195] = 0;
    zuno::CByteReader stray(image.data(), static_cast<std::uint32_t>(image.size()));
    CBattleArea read;
    read.Init(7);
    ASSERT_EQ(read.ReadSnapshot(stray), 1);
    EXPECT_EQ(read.garrisonOfficer, nullptr);

    zuno::CByteReader shortRecord(image.data(), CBattleArea::kSnapshotSize - 1);
    CBattleArea untouched;
    untouched.Init(7);
    EXPECT_EQ(untouched.ReadSnapshot(shortRecord), 0);
    EXPECT_TRUE(shortRecord.HasError());
    // The values must be those of Init, 4 for the owner and 7 for the id. The image holds owner 0,
    // so a partial read would show up here.
    EXPECT_EQ(untouched.owner, 4);
    EXPECT_EQ(untouched.id, 7);
    CAreaSite site;
    site.Init(3);
    // A site has the same rule: with one byte missing nothing is read, and its index and direction
    // keep what Init gave them.
    zuno::CByteReader shortSite(image.data(), CAreaSite::kSnapshotSize - 1);
    EXPECT_EQ(site.ReadSnapshot(shortSite), 0);
    EXPECT_EQ(site.index, 3u);
    EXPECT_EQ(site.direction, 4u);
}

}  // namespace
