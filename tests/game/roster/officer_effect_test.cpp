#include "game/roster/officer_effect.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/seams/seam_log.h"
#include "game/unit/attack_instance.h"
#include "game/unit/node_pool.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quiet_battle_hud.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/game_database_writer.h"

namespace {

constexpr int kBattlePool = 5;

// A roster with two officers lent to it (team 0 and team 1), over the sample parameter database whose
// effect rows 0 (an area tactic) and 1 (a four-volley barrage) the effects read.
class OfficerEffectTest : public CSampleDatabaseFixture {
protected:
    OfficerEffectTest() : CSampleDatabaseFixture("officer_effect") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        officers[0].team = 0;
        officers[1].team = 1;
        LendOfficers(*roster, officers);
        TakeSeamCalls();
    }
    void TearDown() override {
        if (roster != nullptr) roster->squadTable.count = 0;
        TakeBackLent();
        ReleaseBattleRoster();
        TakeSeamCalls();
        CSampleDatabaseFixture::TearDown();
    }

    COfficerEffect* Add(std::uint32_t officer, std::uint32_t row, float endValue = 3.4028235e38f) {
        return roster->AddOfficerEffect(0, officer, COfficerEffect::kTargetAreas, 1, row, endValue, 0, 0.0f, 0.0f,
                                        0, 0);
    }

    CBattleArea* AddArea(std::int32_t owner, std::uint32_t flags, std::uint16_t defence, std::uint16_t maxDefence) {
        auto* area = NewGameObject<CBattleArea>(roster->allocator);
        EXPECT_TRUE(roster->areaTable.PushBack(area));
        area->owner = owner;
        area->flags = flags;
        area->health = static_cast<std::int16_t>(defence);
        area->maxHealth = static_cast<std::int16_t>(maxDefence);
        return area;
    }

    // A pooled, active squad of the team at the field cell: leader 100, pool 900 over nine members.
    CSquad& AddSquad(std::uint8_t team, std::uint8_t kind, std::int32_t x, std::int32_t z) {
        squads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *squads.back();
        squad.flags = CSquad::kActive;
        squad.team = team;
        squad.kind = kind;
        squad.areaCell[0] = x;
        squad.areaCell[1] = z;
        squad.leaderMax = squad.leaderStrength = 100;
        squad.poolMax = squad.poolStrength = 900;
        squad.memberCount = squad.membersLeft = 9;
        EXPECT_TRUE(roster->squadTable.PushBack(&squad));
        return squad;
    }

    CBattleRoster* roster = nullptr;
    std::array<COfficer, 2> officers{};
    std::vector<std::unique_ptr<CSquad>> squads;
};

// An effect takes the row's values (tenths as seconds, low bytes), the caster's team and fresh timers.
TEST_F(OfficerEffectTest, AddTakesTheRowAndTheCastersTeam) {
    COfficerEffect* effect = Add(1, 0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect, &roster->officerEffects[0]);
    EXPECT_EQ(effect->active, 1);
    EXPECT_EQ(effect->officer, 1);
    EXPECT_EQ(effect->team, 1);
    EXPECT_EQ(effect->targetKind, COfficerEffect::kTargetAreas);
    EXPECT_EQ(effect->sizeClass, 1);
    EXPECT_FLOAT_EQ(effect->interval, 2.0f);
    EXPECT_EQ(effect->damage, 500);
    EXPECT_EQ(effect->areaWear, 2500);
    EXPECT_EQ(effect->spread, 2);
    EXPECT_FLOAT_EQ(effect->volleyInterval, 3.0f);
    EXPECT_FLOAT_EQ(effect->volleyJitter, 0.5f);
    EXPECT_EQ(effect->volleySize, 3);
    EXPECT_EQ(effect->attackParameter, 40);
    EXPECT_EQ(effect->fourVolleys, 0);
    EXPECT_FLOAT_EQ(effect->strikeTimer, -1.0f);

    COfficerEffect* wide = roster->AddFieldWideOfficerEffect(0, 0, 1, -1.0f, 0, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->targetKind, COfficerEffect::kTargetField);
    EXPECT_EQ(wide->sizeClass, 4);
    EXPECT_EQ(wide->fourVolleys, 1) << "from the row: no custom values";
}

// A custom effect's spread follows its size class unless overridden; overrides near zero leave the row's.
TEST_F(OfficerEffectTest, CustomEffectTakesItsOverrides) {
    struct SCase {
        std::int32_t sizeClass;
        std::int32_t spread;
        float interval;
        float jitter;
        std::uint32_t size;
        std::int32_t expectedSpread;
        float expectedInterval;
        float expectedJitter;
        std::uint8_t expectedSize;
    };
    const SCase cases[] = {
        {0, 0, 0.0f, 0.0f, 0, 1, 3.0f, 0.5f, 3},
        {3, 0, 0.00001f, -0.00001f, 0x100, 8, 3.0f, 0.5f, 3},
        {2, 6, 1.25f, 0.75f, 9, 6, 1.25f, 0.75f, 9},
    };
    for (const SCase& c : cases) {
        COfficerEffect* effect = roster->AddOfficerEffect(1, 0, COfficerEffect::kTargetCell, c.sizeClass, 0, 1.0f,
                                                          c.spread, c.interval, c.jitter, c.size, 1);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->custom, 1);
        EXPECT_EQ(effect->spread, c.expectedSpread) << c.sizeClass;
        EXPECT_FLOAT_EQ(effect->volleyInterval, c.expectedInterval);
        EXPECT_FLOAT_EQ(effect->volleyJitter, c.expectedJitter);
        EXPECT_EQ(effect->volleySize, c.expectedSize);
        EXPECT_EQ(effect->fourVolleys, 1);
    }
}

// The 17th effect is refused; so are a row beyond the parameter table and an officer the roster does not
// hold, each without taking a slot. Removing an officer's effects frees its slots only.
TEST_F(OfficerEffectTest, SlotsRunOutAtSixteenAndBadInputTakesNone) {
    EXPECT_EQ(Add(0, 200), nullptr) << "a row beyond the table";
    EXPECT_EQ(Add(2, 0), nullptr) << "an officer the roster does not hold";
    EXPECT_TRUE(roster->officerEffects[0].IsFree());
    for (std::uint32_t i = 0; i < CBattleRoster::kOfficerEffectSlots; ++i)
        ASSERT_NE(Add(i % 2, 0), nullptr) << i;
    EXPECT_EQ(Add(0, 0), nullptr);

    EXPECT_EQ(roster->RemoveOfficerEffects(1), 1);
    EXPECT_EQ(roster->RemoveOfficerEffects(1), 0);
    std::int32_t used = 0;
    for (const COfficerEffect& slot : roster->officerEffects) {
        if (slot.IsFree()) {
            EXPECT_EQ(slot.targetKind, 4);
            EXPECT_EQ(slot.spread, -1);
            continue;
        }
        EXPECT_EQ(slot.officer, 0);
        ++used;
    }
    EXPECT_EQ(used, 8);
    EXPECT_NE(Add(1, 0), nullptr) << "a freed slot is taken again";
}

// A strike on the flagged areas wears down the defence of the enemy's (unprotected, owned) areas by the
// wear share of their maximum, never below 1.
TEST_F(OfficerEffectTest, StrikeWearsDownEnemyAreasNeverBelowOne) {
    struct SCase {
        const char* name;
        std::int32_t owner;
        std::uint32_t flags;
        std::uint16_t defence;
        std::uint16_t expected;
    };
    constexpr std::uint32_t kTarget = CBattleArea::kEffectTarget;
    const SCase cases[] = {
        {"enemy area: a quarter of 1000", 0, kTarget, 800, 550},
        {"stops at 1", 0, kTarget, 100, 1},
        {"at 1 stays", 0, kTarget, 1, 1},
        {"own team's area", 1, kTarget, 800, 800},
        {"no owner", 3, kTarget, 800, 800},
        {"protected", 0, kTarget | CBattleArea::kProtected, 800, 800},
        {"not flagged", 0, 0, 800, 800},
        {"released", 0, kTarget | CBattleArea::kReleased, 800, 800},
    };
    std::vector<CBattleArea*> areas;
    for (const SCase& c : cases) areas.push_back(AddArea(c.owner, c.flags, c.defence, 1000));
    ASSERT_NE(Add(1, 0), nullptr);

    roster->UpdateOfficerEffects(0.5f);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(areas[i]->health, cases[i].expected) << cases[i].name;
    EXPECT_FLOAT_EQ(roster->officerEffects[0].strikeTimer, 2.0f);

    roster->UpdateOfficerEffects(1.5f);
    EXPECT_EQ(areas[0]->health, 550) << "the next strike waits for the interval";
    roster->UpdateOfficerEffects(0.75f);
    EXPECT_EQ(areas[0]->health, 300);
}

// An effect of one frame strikes once and frees its slot; one that lasts keeps it. The volley timers run by
// the interval plus a jitter in hundredths below the jitter's hundreds; with four volleys all four run.
TEST_F(OfficerEffectTest, OneFrameEffectEndsAndVolleyTimersRestart) {
    CBattleArea* area = AddArea(0, CBattleArea::kEffectTarget, 800, 1000);
    ASSERT_NE(Add(1, 0, -1.0f), nullptr);
    COfficerEffect* lasting = Add(1, 0);
    ASSERT_NE(lasting, nullptr);
    COfficerEffect* barrage = roster->AddFieldWideOfficerEffect(0, 0, 1, 1.0f, 0, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(barrage, nullptr);

    RandomState = 12345;
    roster->UpdateOfficerEffects(0.25f);
    EXPECT_TRUE(roster->officerEffects[0].IsFree());
    EXPECT_EQ(area->health, 300) << "both area effects struck once";
    EXPECT_GE(lasting->volleyTimers[0], 3.0f);
    EXPECT_LT(lasting->volleyTimers[0], 3.5f);
    EXPECT_FLOAT_EQ(lasting->volleyTimers[1], 0.0f) << "one timer without four volleys";
    for (float timer : barrage->volleyTimers) EXPECT_FLOAT_EQ(timer, 1.5f) << "no jitter, no draw";
}

// A strike of a cell effect takes its share (5 % of leader and pool maxima: 50) from every pooled, active
// enemy squad standing in its square (half-width 2, edges included), down to what the squad's resistance
// keeps of its pool; immune leaders, own squads, squads on the field and squads out of play take nothing.
TEST_F(OfficerEffectTest, StrikeDamagesEnemySquadsInTheZoneByTheirResistance) {
    COfficer immune;
    immune.extA = 0x2000;
    COfficer hardened;
    hardened.extB = 0x2;
    COfficer commander;
    commander.state = COfficer::kStateLeader;
    struct SCase {
        const char* name;
        std::uint8_t team;
        std::uint8_t kind;
        std::int32_t x, z;
        COfficer* leader;
        std::uint32_t flags;
        std::int32_t pool;
        std::int32_t expectedPool;
    };
    const SCase cases[] = {
        {"kind 3 keeps nothing", 0, 3, 10, 10, nullptr, 0, 900, 850},
        {"corner of the square", 0, 3, 12, 8, nullptr, 0, 900, 850},
        {"outside the square", 0, 3, 13, 10, nullptr, 0, 900, 900},
        {"kind 2 keeps a fifth", 0, 2, 10, 10, nullptr, 0, 200, 180},
        {"kind 0 keeps half: capped", 0, 0, 10, 10, nullptr, 0, 460, 450},
        {"kind 0 at its half", 0, 0, 10, 10, nullptr, 0, 450, 450},
        {"hardened leader keeps half", 0, 3, 10, 10, &hardened, 0, 470, 450},
        {"commander keeps 0.8", 0, 3, 10, 10, &commander, 0, 900, 850},
        {"commander at 0.8", 0, 3, 10, 10, &commander, 0, 720, 720},
        {"immune leader", 0, 3, 10, 10, &immune, 0, 900, 900},
        {"own team", 1, 3, 10, 10, nullptr, 0, 900, 900},
        {"members on the field", 0, 3, 10, 10, nullptr, CSquad::kSpawned, 900, 900},
        {"out of play", 0, 3, 10, 10, nullptr, CSquad::kOutOfPlay, 900, 900},
    };
    for (const SCase& c : cases) {
        CSquad& squad = AddSquad(c.team, c.kind, c.x, c.z);
        squad.leader = c.leader;
        squad.flags |= c.flags;
        squad.poolStrength = c.pool;
    }
    COfficerEffect* effect =
        roster->AddOfficerEffect(1, 1, COfficerEffect::kTargetCell, 1, 0, 1.0f, 0, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(effect, nullptr);
    effect->targetX = 10;
    effect->targetZ = 10;
    roster->UpdateOfficerEffects(0.1f);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(squads[i]->poolStrength, cases[i].expectedPool) << cases[i].name;
    EXPECT_EQ(squads[0]->leaderStrength, 100) << "the pool takes it while members are left";
}

// An officer target's square follows the officer's current field cell; a field-wide strike covers cells 1
// to 140; a squad without members loses leader strength.
TEST_F(OfficerEffectTest, StrikeCentresOnItsTargetOfficerOrTheWholeField) {
    officers[0].areaCell[0] = 30;
    officers[0].areaCell[1] = 40;
    CSquad& nearOfficer = AddSquad(0, 3, 32, 42);
    CSquad& awayFromOfficer = AddSquad(0, 3, 10, 10);
    COfficerEffect* onOfficer =
        roster->AddOfficerEffect(1, 1, COfficerEffect::kTargetOfficer, 1, 0, -1.0f, 0, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(onOfficer, nullptr);
    onOfficer->targetX = 0;
    roster->UpdateOfficerEffects(0.1f);
    EXPECT_EQ(nearOfficer.poolStrength, 850);
    EXPECT_EQ(awayFromOfficer.poolStrength, 900);

    CSquad& leaderOnly = AddSquad(0, 3, 140, 1);
    leaderOnly.membersLeft = 0;
    CSquad& offField = AddSquad(0, 3, 141, 1);
    ASSERT_NE(roster->AddFieldWideOfficerEffect(0, 1, 0, -1.0f, 0, 0.0f, 0.0f, 0, 0), nullptr);
    roster->UpdateOfficerEffects(0.1f);
    EXPECT_EQ(awayFromOfficer.poolStrength, 850);
    EXPECT_EQ(leaderOnly.leaderStrength, 50);
    EXPECT_EQ(offField.poolStrength, 900);
}

// A battle map that writes down each icon entry it is asked for, the officers named by their index.
class CIconLog final : public CQuietBattleHud {
public:
    explicit CIconLog(const std::array<COfficer, 2>& officers) : officers(officers) {}
    void RefreshOfficerMapIcons(const COfficer* officer) override { entries.push_back("refresh " + Name(officer)); }
    void PlaceMapCellIcon(std::int32_t x, std::int32_t z) override {
        entries.push_back("cell " + std::to_string(x) + " " + std::to_string(z));
    }
    void PlaceOfficerMapIcon(const COfficer* officer) override { entries.push_back("officer " + Name(officer)); }

    std::vector<std::string> Take() { return std::exchange(entries, {}); }

private:
    std::string Name(const COfficer* officer) const {
        return officer == &officers[0] ? "0" : officer == &officers[1] ? "1" : "?";
    }
    const std::array<COfficer, 2>& officers;
    std::vector<std::string> entries;
};

// Every frame an effect shows its cell (in 2,500-unit map cells), its target officer's cell or its officer;
// the flagged areas' cells (not 0, 0) show once for all area effects. A strike, an effect's end and the
// removal of an officer's effects refresh the officer's icons.
TEST_F(OfficerEffectTest, EffectsShowTheirIconsOnTheBattleMap) {
    CIconLog map(officers);
    SetBattleHudService(&map);
    officers[0].routeCell[0] = 3;
    officers[0].routeCell[1] = 4;
    CBattleArea* area = AddArea(0, CBattleArea::kEffectTarget, 800, 1000);
    for (const auto& cell : {std::array<std::int8_t, 2>{0, 0}, {5, 6}, {7, 8}}) {
        area->cells[area->cellCount][0] = cell[0];
        area->cells[area->cellCount][1] = cell[1];
        ++area->cellCount;
    }
    COfficerEffect* onCell = roster->AddOfficerEffect(0, 1, COfficerEffect::kTargetCell, 0, 0, 1.0f, 0, 0.0f,
                                                      0.0f, 0, 0);
    ASSERT_NE(onCell, nullptr);
    onCell->targetX = 12;
    onCell->targetZ = 23;
    COfficerEffect* onOfficer = roster->AddOfficerEffect(0, 1, COfficerEffect::kTargetOfficer, 0, 0, 1.0f, 0,
                                                         0.0f, 0.0f, 0, 0);
    ASSERT_NE(onOfficer, nullptr);
    onOfficer->targetX = 0;
    ASSERT_NE(Add(1, 0), nullptr);
    ASSERT_NE(Add(0, 0, -1.0f), nullptr);
    ASSERT_NE(roster->AddFieldWideOfficerEffect(0, 1, 0, 1.0f, 0, 0.0f, 0.0f, 0, 0), nullptr);

    roster->UpdateOfficerEffects(0.1f);
    const std::vector<std::string> first = {
        "refresh 1", "cell 2 4",  "refresh 1", "cell 3 4",  "refresh 1", "cell 5 6",
        "cell 7 8",  "refresh 0", "refresh 0", "refresh 1", "officer 1"};
    EXPECT_EQ(map.Take(), first);
    roster->UpdateOfficerEffects(0.1f);
    const std::vector<std::string> next = {"cell 2 4", "cell 3 4", "cell 5 6", "cell 7 8", "officer 1"};
    EXPECT_EQ(map.Take(), next);
    EXPECT_EQ(roster->RemoveOfficerEffects(1), 1);
    EXPECT_EQ(map.Take(), std::vector<std::string>{"refresh 1"});
    SetBattleHudService(nullptr);
}

// Volleys need the battle manager's world attacks: the sample game database's attack rows, a battle
// manager over them, and a roster with the two officers.
class OfficerVolleyTest : public CArchiveFixture {
protected:
    OfficerVolleyTest() : CArchiveFixture("officer_volley") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        content::AddSampleGameDatabase(files);
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->LoadTable30(), 1);
        BattleCreateParams params;
        params.allocator = &heap;
        battle = CreateBattleManager(&heap, params);
        ASSERT_NE(battle, nullptr);
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        officers[0].team = 0;
        officers[1].team = 1;
        LendOfficers(*roster, officers);
        // Row 0 launches attack row 7 for either team and row 8 with the effect's parameter.
        std::uint16_t* row = GetParamDatabase()->file12848Table1[0];
        row[0] = row[1] = 7;
        row[2] = 8;
        player.position = {100000.0f, 0.0f, 100000.0f, 1.0f};
        battle->playerUnit[0] = &player;
    }
    void TearDown() override {
        if (battle != nullptr) battle->playerUnit[0] = nullptr;
        TakeBackLent();
        ReleaseBattleRoster();
        FreeBattleManager();
        ReleaseGameDatabase();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
        ResetApplication();
    }

    std::int32_t Launched() const { return battle->attackInstancePool->pool.activeCount - standing; }
    // The world attacks launched so far, oldest first.
    std::vector<CAttackInstance*> WorldAttacks() const {
        std::vector<CAttackInstance*> attacks;
        for (CAttackInstance* a = battle->worldUnit.attackListFirst; a != nullptr; a = a->newerLink)
            attacks.push_back(a);
        return attacks;
    }

    CFailingAllocator heap{64 << 20};
    CBattleManager* battle = nullptr;
    std::int32_t standing = 2 * CUnitManager::kPoolCapacity;
    CBattleRoster* roster = nullptr;
    std::array<COfficer, 2> officers{};
    CUnit player;
};

// A cell effect's volley falls only while a player's view is within its reach (spread x 250 + 8000), and
// restarts its timer either way; each landing cell lies in the square, each attack is an officer attack of
// the caster with the row's parameter.
TEST_F(OfficerVolleyTest, VolleysFallNearAPlayersViewOnly) {
    COfficerEffect* effect =
        roster->AddOfficerEffect(1, 1, COfficerEffect::kTargetCell, 0, 0, 3.4e38f, 2, 5.0f, 0.0f, 3, 0);
    ASSERT_NE(effect, nullptr);
    effect->targetX = 10;
    effect->targetZ = 10;
    effect->strikeTimer = 100.0f;
    roster->UpdateOfficerEffects(0.1f);
    EXPECT_EQ(Launched(), 0);
    EXPECT_GE(effect->volleyTimers[0], 5.0f) << "the interval and the row's jitter of 0.5 s";
    EXPECT_LT(effect->volleyTimers[0], 5.5f);

    // 5250 + 8500 - 1 units away along x.
    player.position = {5250.0f + 8499.0f, 0.0f, 5250.0f, 1.0f};
    effect->volleyTimers[0] = 0.0f;
    roster->UpdateOfficerEffects(0.1f);
    ASSERT_EQ(Launched(), 6) << "three volleys of two attacks";
    const std::vector<CAttackInstance*> attacks = WorldAttacks();
    ASSERT_EQ(attacks.size(), 6u);
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const CAttackInstance& attack = *attacks[i];
        EXPECT_NE(attack.flags & 0x80000u, 0u);
        EXPECT_EQ(attack.linkedObject, &officers[1]);
        EXPECT_EQ(attack.side, 1);
        EXPECT_EQ(attack.officerPercent, i % 2 == 0 ? 0 : 40);
        EXPECT_EQ(attack.row, GetGameDatabase()->GetAttackRow(i % 2 == 0 ? 7 : 8));
        const zuno::S_VECTOR4 at = attack.FrameRow(3);
        EXPECT_GE(at.x, 8 * 500.0f);
        EXPECT_LT(at.x, 13 * 500.0f);
        EXPECT_GE(at.z, 8 * 500.0f);
        EXPECT_LT(at.z, 13 * 500.0f);
    }
}

// A field-wide barrage with four volleys: timer i hits the coarse cells of its parity quarter (odd or even
// row and column) within the square around the first player, one landing cell in each cell's block.
TEST_F(OfficerVolleyTest, FourVolleysHitInterleavedQuartersOfTheCoarseGrid) {
    player.position = {50.0f * 500.0f + 250.0f, 0.0f, 50.0f * 500.0f + 250.0f, 1.0f};
    COfficerEffect* effect = roster->AddFieldWideOfficerEffect(1, 1, 0, 3.4e38f, 10, 5.0f, 0.0f, 1, 1);
    ASSERT_NE(effect, nullptr);
    effect->strikeTimer = 100.0f;
    // Coarse cells 8 to 12 on both axes: odd {9, 11}, even {8, 10, 12}.
    const std::int32_t expected[4] = {4, 6, 6, 9};
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (float& timer : effect->volleyTimers) timer = 100.0f;
        effect->volleyTimers[i] = 0.0f;
        const std::size_t before = WorldAttacks().size();
        roster->UpdateOfficerEffects(0.1f);
        const std::vector<CAttackInstance*> attacks = WorldAttacks();
        ASSERT_EQ(attacks.size() - before, 2u * static_cast<std::size_t>(expected[i]));
        for (std::size_t a = before; a < attacks.size(); ++a) {
            const zuno::S_VECTOR4 at = attacks[a]->FrameRow(3);
            const auto column = static_cast<std::int32_t>(at.x / 2500.0f);
            const auto row = static_cast<std::int32_t>(at.z / 2500.0f);
            EXPECT_EQ(row % 2, i < 2 ? 1 : 0);
            EXPECT_EQ(column % 2, i % 2 == 0 ? 1 : 0);
            EXPECT_NE(attacks[a]->flags & 0x1000000u, 0u) << "field-wide";
        }
    }
}

}  // namespace
