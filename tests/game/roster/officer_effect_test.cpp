#include "game/roster/officer_effect.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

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
        area->defence = defence;
        area->maxDefence = maxDefence;
        return area;
    }

    CBattleRoster* roster = nullptr;
    std::array<COfficer, 2> officers{};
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
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(areas[i]->defence, cases[i].expected) << cases[i].name;
    EXPECT_FLOAT_EQ(roster->officerEffects[0].strikeTimer, 2.0f);

    roster->UpdateOfficerEffects(1.5f);
    EXPECT_EQ(areas[0]->defence, 550) << "the next strike waits for the interval";
    roster->UpdateOfficerEffects(0.75f);
    EXPECT_EQ(areas[0]->defence, 300);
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
    EXPECT_EQ(area->defence, 300) << "both area effects struck once";
    EXPECT_GE(lasting->volleyTimers[0], 3.0f);
    EXPECT_LT(lasting->volleyTimers[0], 3.5f);
    EXPECT_FLOAT_EQ(lasting->volleyTimers[1], 0.0f) << "one timer without four volleys";
    for (float timer : barrage->volleyTimers) EXPECT_FLOAT_EQ(timer, 1.5f) << "no jitter, no draw";
}

}  // namespace
