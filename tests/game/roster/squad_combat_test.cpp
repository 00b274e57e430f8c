// Squads' strength and fights, their AI's decisions, and a controller's health and defeat events, over a
// small roster without a stage.
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/battle_param_table_writer.h"

namespace {

// The two amounts an ordinary comparison handles badly: NaN compares false with everything, and
// infinity exceeds any strength. The damage cases feed both to ApplyDamage, which has to turn them
// into a finite loss.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a roster without a stage, a progress record and a parameter table, then lets each test
// add squads with MakeSquad. Squads, officers and AIs point at one another, so none may move:
// officers sit behind unique_ptr and AIs in a deque. The roster's tables hold plain pointers into
// these containers, which is why TearDown takes everything apart by hand before the base fixture
// does its part.
class SquadCombatTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the lines below would run on a fixture that was not set up.
        if (HasFatalFailure()) return;
        allocator = GetPool(5);
        roster = CreateTestRoster(allocator);
        ASSERT_NE(roster, nullptr);
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        // Comes last because InstallParams takes its memory from the allocator fetched above.
        InstallParams(Params(2.0f));
    }
    void TearDown() override {
        // The table's bytes belong to paramImage, so the table lets go of them before it is
        // destroyed.
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        for (CSquad* squad : squads) {
            squad->handle = nullptr;  // the test's own
            CSquad::Destroy(squad, allocator);
        }
        // The entries now point at destroyed squads or at objects the test owns, so the tables are
        // emptied before the base fixture tears down the rest.
        roster->squadTable.count = 0;
        roster->officerTable.count = 0;
        roster->areaTable.count = 0;
        roster->gateTable.count = 0;
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CRosterPoolsFixture::TearDown();
    }

    // The follower capacity, base damage 10, the engage interval, the leader's scale, every fight factor 1 and
    // the last body's factor.
    static std::vector<std::pair<std::uint32_t, float>> Params(float lastBody) {
        // With base damage 10 and the leader's scale 0.5, a blow of 30 on a leader costs 15 when
        // it is scaled.
        std::vector<std::pair<std::uint32_t, float>> values = {
            {16, 8.0f}, {17, 10.0f}, {28, 2.0f}, {29, 0.5f}, {80, lastBody}, {92, 100.0f}};
        // Both ends are included, so 25 parameters become 1. A factor of 1 leaves a product
        // unchanged, and the tests can expect round numbers such as a blow of exactly 10.
        for (std::uint32_t i = 42; i <= 66; ++i) values.push_back({i, 1.0f});
        return values;
    }

    // Can be called again in the middle of a test to swap the values while the squads stay. The
    // old table is detached and destroyed first, because assigning paramImage replaces the bytes
    // it points to.
    void InstallParams(const std::vector<std::pair<std::uint32_t, float>>& values) {
        if (CBattleParamTable* old = GetBattleParamTable()) old->data = nullptr;
        CBattleParamTable::Destroy();
        // Kept in a member and not a local, since the table goes on reading these bytes after this
        // function returns.
        paramImage = content::WriteBattleParamTable(values);
        CBattleParamTable* table = CreateBattleParamTable(allocator, allocator);
        ASSERT_NE(table, nullptr);
        table->data = paramImage.data();
        table->size = static_cast<std::uint32_t>(paramImage.size());
        // Set by hand because the bytes were put in place directly and no load ran.
        table->loaded = 1;
    }

    // Makes an officer that exists, has no ties to other officers, areas or gates of its own
    // choosing, and is entered in the roster. The fixture keeps ownership; the roster gets a bare
    // pointer.
    COfficer* MakeOfficer(std::uint8_t team) {
        officers.push_back(std::make_unique<COfficer>());
        COfficer* officer = officers.back().get();
        officer->state = COfficer::kStateExists;
        officer->team = team;
        officer->kind = 2;
        // The link fields start at their none values, because 0 would be a valid index and would
        // name the first officer or area of the roster.
        officer->leader = COfficer::kNone16;
        officer->presetBreaker = COfficer::kNone16;
        officer->targetArea = -1;
        officer->homeArea = CBattleRoster::kNoArea;
        officer->linkedOfficer = COfficer::kNone8;
        // Taken before PushBack, when the count still equals the slot the officer is about to get.
        // The first officer gets 0, the second 1.
        officer->ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        void* entry = officer;
        roster->officerTable.PushBack(entry);
        return officer;
    }

    // An officer-led squad of the team in play at (x, z): 4 members of 10, a leader of 100.
    CSquad* MakeSquad(std::uint8_t team, float x = 1000.0f, float z = 1000.0f) {
        // Each squad gets an officer of its own. A test that needs two squads under one officer
        // has to build the second by hand.
        COfficer* officer = MakeOfficer(team);
        CSquad* squad = CSquad::Create(allocator);
        squad->leader = officer;
        squad->team = team;
        squad->flags = CSquad::kActive | CSquad::kOfficerLed;
        squad->kind = 2;
        // Must be read before the PushBack below, so that the index names this squad's slot;
        // Follow and followedSquad work with that index.
        squad->ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        squad->memberCount = squad->membersLeft = 4;
        // 40 for 4 members is 10 each. The pool can therefore lose a blow of 10 and still leave
        // all 4 standing.
        squad->poolMax = squad->poolStrength = 40;
        squad->leaderMax = squad->leaderStrength = squad->leaderPrevious = 100;
        // Equal attack and defence give a ratio of 1, so a plain blow is worth parameter 17, which
        // is 10. The percentages of 100 and the scales of 1 below keep it there.
        squad->attack = squad->defence = 10;
        squad->attackPercent = squad->defencePercent = 100;
        squad->damageDealtScale = squad->damageTakenScale = 1.0f;
        squad->PlaceAt(x, z);
        // emplace_back on a deque leaves references to earlier elements valid, so the handles of
        // squads made before this one still point at their AIs.
        squad->handle = &ais.emplace_back();
        squad->handle->squad = squad;
        squad->handle->officer = officer;
        // The officer is tied to the squad twice: as its own squad, which other squads of the
        // officer are measured against, and through AddSquad.
        officer->ownSquad = squad;
        officer->AddSquad(squad);
        void* entry = squad;
        roster->squadTable.PushBack(entry);
        squads.push_back(squad);
        return squad;
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    CBattleRoster* roster = nullptr;
    CFailingAllocator recordHeap{1 << 20};
    // The bytes the installed parameter table reads. They have to live as long as that table.
    std::vector<std::uint8_t> paramImage;
    std::vector<std::unique_ptr<COfficer>> officers;
    // The squads TearDown destroys. A squad made with CSquad::Create outside MakeSquad must be
    // added here too, or nothing releases it.
    std::vector<CSquad*> squads;
    // A deque and not a vector, because squads hold pointers to the elements while more are added.
    std::deque<CSquadAi> ais;

    void SetUpAis() {}
};

// ---- damage and loss ----------------------------------------------------------------------------------

TEST_F(SquadCombatTest, DamageTakesMembersOrLeaderStrengthByTheRules) {
    SetUpAis();
    // One blow each. The first numbers set up the struck squad, and the want fields give the
    // return value of ApplyDamage and what is left. The return counts the members lost, or 1 when
    // the blow fells the leader. For the first case, pool 5 less 3 is 2, which can keep only 2 of
    // the 3 members, so 1 is lost.
    struct Case {
        const char* what;
        std::uint8_t membersLeft;
        std::uint8_t memberCount;
        std::int32_t pool;
        std::int32_t leader;
        float amount;
        std::uint64_t extA;
        bool scaleLeader;
        bool leaderLost;
        std::int32_t wantLost, wantPool, wantMembers, wantLeader;
        bool wantOut;
    } cases[] = {
        {"3 members, pool 2 after the hit keeps 2", 3, 4, 5, 100, 3.0f, 0, false, false, 1, 2, 2, 100, false},
        {"pool 0 removes every member", 3, 4, 5, 100, 10.0f, 0, false, false, 3, 0, 0, 100, false},
        {"pool 0 without a leader breaks", 3, 4, 5, 0, 10.0f, 0, false, true, 3, 0, 0, 0, true},
        {"strong members lose no body", 4, 4, 40, 100, 10.0f, 0, false, false, 0, 30, 4, 100, false},
        {"extended bit 1 floors the pool at half", 4, 4, 30, 100, 100.0f, 1ull << 1, false, false, 0, 20, 4, 100, false},
        {"no member slots: floor 0", 2, 0, 5, 100, 100.0f, 1ull << 1, false, false, 0, 0, 2, 100, false},
        {"infinity is capped to the whole", 4, 4, 40, 100, kInf, 0, false, false, 4, 0, 0, 100, false},
        {"not a number counts 1", 4, 4, 40, 100, kNaN, 0, false, false, 0, 39, 4, 100, false},
        {"below 1 counts 1", 4, 4, 40, 100, 0.25f, 0, false, false, 0, 39, 4, 100, false},
        {"the leader takes the blow", 0, 4, 0, 100, 30.0f, 0, false, false, 0, 0, 0, 70, false},
        {"a scaled blow on the leader", 0, 4, 0, 100, 30.0f, 0, true, false, 0, 0, 0, 85, false},
        {"extended bit 1 keeps the leader at half", 0, 4, 0, 100, 90.0f, 1ull << 1, false, false, 0, 0, 0, 50, false},
        {"extended bit 13 loses nothing", 0, 4, 0, 100, 90.0f, 1ull << 13, false, false, 0, 0, 0, 100, false},
        {"the leader falls and the squad breaks", 0, 4, 0, 100, 200.0f, 0, false, false, 1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh squads for each case, since flags, killer and strength would otherwise carry over.
        // The maxima stay 40 and 100, so the half kept under extended bit 1 is 20 for the pool and
        // 50 for the leader.
        CSquad* t = MakeSquad(1);
        CSquad* s = MakeSquad(0);
        t->membersLeft = c.membersLeft;
        t->memberCount = c.memberCount;
        t->poolStrength = c.pool;
        t->leaderStrength = c.leader;
        t->leader->extA = c.extA;
        // A leader strength of 0 is paired with the flag, so that the squad counts as already
        // leaderless and losing its pool is enough to break it. With a leader at 100 the same loss
        // leaves it in play.
        if (c.leaderLost) t->flags |= CSquad::kLeaderLost;
        // Any draw made during the blow starts from the same state in each case, which keeps the
        // cases independent of their order.
        RandomState = 1;
        EXPECT_EQ(CSquad::ApplyDamage(t, c.amount, s, 0, c.scaleLeader, false), c.wantLost);
        EXPECT_EQ(t->poolStrength, c.wantPool);
        EXPECT_EQ(t->membersLeft, c.wantMembers);
        EXPECT_EQ(t->leaderStrength, c.wantLeader);
        EXPECT_EQ((t->flags & CSquad::kOutOfPlay) != 0, c.wantOut);
        if (c.wantOut) {
            // The credit goes to the striker's officer by its roster index.
            EXPECT_EQ(t->killerOfficer, s->leader->ownIndex);
        }
        // Left out where the leader was lost beforehand, because there it was not this blow that
        // felled the officer.
        if (c.wantLeader == 0 && !c.leaderLost) {
            EXPECT_NE(t->leader->HasStateBit4(), 0) << "its officer falls";
        }
    }
}

// ComputeDamage only works out the amount and leaves both squads as they are, so one pair serves
// for all the steps. The results go from 10 to 20 to the lower limit of 1.
TEST_F(SquadCombatTest, TheLastBodyMultipliesByParameter80OrYieldsOne) {
    SetUpAis();
    CSquad* s = MakeSquad(0);
    CSquad* t = MakeSquad(1);
    float full = 0.0f;
    ASSERT_EQ(s->ComputeDamage(t, &full), 1);
    EXPECT_FLOAT_EQ(full, 10.0f) << "attack / defence x parameter 17";
    // Only the member count changes and the pool stays at 40, so it is membersLeft that brings in
    // parameter 80: 10 x 2 = 20.
    t->membersLeft = 0;
    float last = 0.0f;
    s->ComputeDamage(t, &last);
    EXPECT_FLOAT_EQ(last, 20.0f);
    // 10 x 0.01 is 0.1, which is raised to 1. The squads are kept, so the new table is the one
    // thing that differs.
    InstallParams(Params(0.01f));
    s->ComputeDamage(t, &last);
    EXPECT_FLOAT_EQ(last, 1.0f);
    // A defence of 0 gives no number: it counts 1.
    t->defence = 0;
    // The attack has to be 0 as well: 0 / 0 is not a number, while 10 / 0 would be infinity and
    // test something else.
    s->attack = 0;
    s->ComputeDamage(t, &last);
    EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST_F(SquadCombatTest, EngageWaitsForTheIntervalThenStrikesAndCountsTheKills) {
    SetUpAis();
    CSquad* s = MakeSquad(0);
    CSquad* t = MakeSquad(1);
    s->engageTimer = 1.9f;
    EXPECT_EQ(s->Engage(t), 0);
    EXPECT_EQ(t->poolStrength, 40);
    s->engageTimer = 2.0f;
    EXPECT_EQ(s->Engage(t), 1);
    EXPECT_EQ(t->poolStrength, 30);
    EXPECT_EQ(s->engageTimer, 0.0f);
    // The leader of an immune officer's own squad takes nothing.
    t->leader->extB = 1ull << 13;
    // With no members left the blow is aimed at the leader, whose immunity is the point of this
    // step.
    t->membersLeft = 0;
    // The strike above zeroed the timer, so it is wound up again. Otherwise Engage would return
    // early and the leader would be unhurt for the wrong reason.
    s->engageTimer = 2.0f;
    // The blow still counts as struck, although the leader loses nothing.
    EXPECT_EQ(s->Engage(t), 1);
    EXPECT_EQ(t->leaderStrength, 100);
}

// ---- restoring, warnings, gates ---------------------------------------------------------------------------

TEST_F(SquadCombatTest, AResetWithAPendingDestinationPlacesTheSquadAtItsOfficer) {
    SetUpAis();
    CSquad* squad = MakeSquad(0, 1000.0f, 1000.0f);
    // Far from the squad's own 1000, 1000, so the position checked at the end can only have come
    // from the officer.
    squad->leader->pos[0] = 6250.0f;
    squad->leader->pos[1] = 3250.0f;
    squad->flags |= CSquad::kOutOfPlay | CSquad::kLeaderLost | CSquad::kDestinationPending;
    // Everything is at its lowest, so the restored values must come from the maxima and the member
    // count: 40, 100 and 4.
    squad->poolStrength = squad->leaderStrength = 0;
    squad->membersLeft = 0;
    squad->ResetStrength(false);
    EXPECT_EQ(squad->flags & (CSquad::kOutOfPlay | CSquad::kLeaderLost), 0u);
    EXPECT_EQ(squad->poolStrength, 40);
    EXPECT_EQ(squad->leaderStrength, 100);
    EXPECT_EQ(squad->membersLeft, 4);
    EXPECT_FLOAT_EQ(squad->position[0], 6250.0f);
    EXPECT_FLOAT_EQ(squad->position[1], 3250.0f);
}

TEST_F(SquadCombatTest, TheFirstWarningFiresOnceBetweenLowAndHighAndAgainOnlyAfterRecovering) {
    SetUpAis();
    CSquad* squad = MakeSquad(0);
    COfficer* officer = squad->leader;
    // Sets pool and leader to the same share of their maxima, so the result does not depend on how
    // the two are weighed. At 45 that is 18 of 40 and 45 of 100. The check then runs with the
    // bounds 40 and 60.
    const auto at = [&](std::int32_t percent) {
        squad->poolStrength = 40 * percent / 100;
        squad->leaderStrength = 100 * percent / 100;
        squad->CheckLowStrength(40, 60, 1);
    };
    at(50);
    EXPECT_EQ(officer->warningBits & 1u, 1u);
    EXPECT_EQ(officer->firstWarning, 1);
    // A marker value: a second warning would overwrite the 7 with 1.
    officer->firstWarning = 7;
    at(45);
    EXPECT_EQ(officer->firstWarning, 7) << "not again while the bit holds";
    at(80);
    EXPECT_EQ(officer->warningBits & 1u, 0u) << "recovered";
    EXPECT_EQ(officer->firstWarning, 0);
    // The bit is clear here, so it is only the lower bound of 40 that keeps the warning from
    // firing. As it stays clear, 55 can fire it next.
    at(30);
    EXPECT_EQ(officer->warningBits & 1u, 0u) << "below the range";
    at(55);
    EXPECT_EQ(officer->warningBits & 1u, 1u) << "again after recovering";
}

TEST_F(SquadCombatTest, ABrokenSquadReturnsThroughItsOfficersNearestGate) {
    SetUpAis();
    CSquad* squad = MakeSquad(1);
    COfficer* officer = squad->leader;
    // The gate is a local while the roster keeps a pointer to it, so the table is emptied at the
    // end of the test, before the gate goes out of scope.
    CAreaGate gate;
    gate.Init(0);
    gate.team = 1;
    void* entry = &gate;
    roster->gateTable.PushBack(entry);
    // An index into the roster's gate table, where this gate is the first entry.
    officer->targetGate = 0;
    officer->extA = (1ull << 34) | (1ull << 20);
    squad->flags |= CSquad::kOutOfPlay;
    squad->TryReturnThroughGate();
    EXPECT_EQ(gate.priorityQueue[0], squad) << "the second queue";
    EXPECT_EQ(gate.queue[0], nullptr);

    // A gate of the other side turns a gate-bound officer away from gates.
    CSquad* other = MakeSquad(2);
    other->leader->targetGate = 0;
    other->leader->extA = (1ull << 34) | (1ull << 20);
    other->leader->state |= COfficer::kStateGateBound;
    other->flags |= CSquad::kOutOfPlay;
    other->TryReturnThroughGate();
    // Slot 1 is checked because slot 0 still holds the first squad.
    EXPECT_EQ(gate.priorityQueue[1], nullptr);
    // The officer loses bit 20, so the refusal outlasts this one call.
    EXPECT_EQ(other->leader->extA & (1ull << 20), 0u);
    roster->gateTable.count = 0;
}

// ---- squad AI ---------------------------------------------------------------------------------------------

TEST_F(SquadCombatTest, HowManySquadsMayEngageOneDependsOnItsLeader) {
    SetUpAis();
    // The number belongs to the squad being attacked. An ordinary leader allows 4 on either side;
    // for an officer with kStateLeader the limit falls to 2 on team 0 and 1 on team 1.
    struct Case {
        std::uint8_t team;
        bool commander;
        std::int32_t allowance;
    } cases[] = {{0, false, 4}, {1, false, 4}, {0, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        CSquad* squad = MakeSquad(c.team);
        if (c.commander) squad->leader->state |= COfficer::kStateLeader;
        EXPECT_EQ(squad->handle->Allowance(), c.allowance);
    }
}

TEST_F(SquadCombatTest, ASquadFarFromItsOfficersOwnSquadGetsGoalIsOfficerAndStopsSeeking) {
    SetUpAis();
    CSquad* own = MakeSquad(0, 1000.0f, 1000.0f);
    // Built by hand because MakeSquad would give it an officer of its own. It shares the first
    // squad's officer and is not marked officer-led, so it has another squad to stay near.
    CSquad* squad = CSquad::Create(allocator);
    squads.push_back(squad);
    squad->leader = own->leader;
    squad->team = 0;
    squad->flags = CSquad::kActive;
    squad->handle = &ais.emplace_back();
    squad->handle->squad = squad;
    // 10 cells of 500 are 5000 units and too far; the 9 cells further down, 4500 units, are near
    // enough.
    squad->PlaceAt(1000.0f + 10 * 500.0f, 1000.0f);
    MakeSquad(1, 1500.0f, 1000.0f);
    squad->handle->Update();
    EXPECT_NE(squad->flags & CSquad::kGoalIsOfficer, 0u);
    EXPECT_EQ(squad->handle->FindFollowTarget(), nullptr);
    squad->PlaceAt(1000.0f + 9 * 500.0f, 1000.0f);
    // The flag is decided anew in each Update, so moving the squad closer is enough to clear it.
    squad->handle->Update();
    EXPECT_EQ(squad->flags & CSquad::kGoalIsOfficer, 0u);
}

TEST_F(SquadCombatTest, EngagedSquadsFightUntilTheOtherSpawnsItsMembers) {
    SetUpAis();
    CSquad* s = MakeSquad(0);
    CSquad* f = MakeSquad(1);
    // The order kind is set by hand after Follow, and the timer stands at the full interval, so
    // the very first Update strikes.
    s->Follow(f->ownIndex);
    s->orderKind = CSquadAi::kEngaged;
    s->engageTimer = 2.0f;
    s->handle->Update();
    EXPECT_EQ(f->poolStrength, 30) << "one exchange of blows";
    EXPECT_EQ(f->orderKind, CSquadAi::kEngaged) << "the fight becomes mutual";
    EXPECT_EQ(f->followedSquad, s->ownIndex);
    // Once the other squad is spawned, the next Update of the attacker drops the engagement and
    // leaves it free.
    f->flags |= CSquad::kSpawned;
    s->handle->Update();
    EXPECT_EQ(s->orderKind, CSquadAi::kFree);
}

TEST_F(SquadCombatTest, WhenItsAreaChangesHandsAnUnspawnedSquadBreaksUnlessItsOfficerKeepsTheMark) {
    SetUpAis();
    for (const bool keeps : {false, true}) {
        CSquad* squad = MakeSquad(0);
        // The flag stands in for a real change of owner, so no area is needed. Without kSpawned,
        // which MakeSquad does not set, the squad is open to being broken.
        squad->flags2 |= CSquad::kAreaChangedHands;
        squad->orderKind = 7;
        // Bit 52 of extB is the mark that keeps the squad in play; the rest of the setup is the
        // same in both rounds.
        if (keeps) squad->leader->extB = 1ull << 52;
        squad->handle->Update();
        EXPECT_EQ((squad->flags & CSquad::kOutOfPlay) != 0, !keeps);
    }
}

TEST_F(SquadCombatTest, FollowRangesFollowTheLeadersBehaviour) {
    SetUpAis();
    // The last distance inside and the first outside are paired for most behaviours: 8 cells for
    // 0, 2 for 4, and 4 for 5 and 10. Behaviour 11 follows nothing, not even at 0 cells.
    struct Case {
        std::uint8_t behaviour;
        std::int32_t cells;
        bool in;
    } cases[] = {{0, 8, true}, {0, 9, false}, {4, 2, true}, {4, 3, false}, {10, 4, true},
                 {10, 5, false}, {11, 0, false}, {5, 4, true}, {5, 5, false}};
    for (const Case& c : cases) {
        // Packs both values into one number for the failure message: behaviour 10 at 4 cells shows
        // as 1004.
        SCOPED_TRACE(c.behaviour * 100 + c.cells);
        CSquad* s = MakeSquad(0, 250.0f, 250.0f);
        s->leader->behaviour = c.behaviour;
        // The officer stands where its squad does, so a range taken from either gives the same
        // count of cells.
        s->leader->pos[0] = s->leader->pos[1] = 250.0f;
        // 250 is the middle of a 500-unit cell, so the candidate lands in the middle of a cell
        // too: 8 cells away is 4250.
        CSquad* candidate = MakeSquad(1, 250.0f + 500.0f * static_cast<float>(c.cells), 250.0f);
        EXPECT_EQ(s->handle->InFollowRange(candidate, nullptr), c.in);
    }
}

// ---- combat events ----------------------------------------------------------------------------------------

TEST_F(SquadCombatTest, HealthOfZeroDefeatsOnceAndCreditsEvenASameTeamKiller) {
    SetUpAis();
    CSquad* squad = MakeSquad(1);
    CSquad* theirs = MakeSquad(1);
    CUnitController member(5);
    member.squad = squad;
    member.officer = squad->leader;
    member.maxHealth = member.health = 10;
    // The controller is a local, so the slot is cleared again before the test ends; the squad
    // lives on until TearDown.
    squad->members[1] = &member;
    CUnitController killer(6);
    killer.squad = theirs;
    killer.officer = theirs->leader;
    killer.state = CUnitController::kStateInPlay;

    // ApplyHealth takes the new health and not the damage. Going from 10 to 1 is a loss of 9, so
    // the pool drops from 40 to 31.
    member.ApplyHealth(&killer, 1, 0);
    EXPECT_EQ(member.IsDefeated(), 0);
    EXPECT_EQ(member.health, 1);
    EXPECT_EQ(squad->poolStrength, 31) << "the 9 lost come off the pool";
    member.ApplyHealth(&killer, -5, 0);
    EXPECT_EQ(member.IsDefeated(), 0) << "only exactly 0 defeats";
    EXPECT_EQ(member.health, 1) << "never 0 or below";
    member.ApplyHealth(&killer, 0, 0);
    EXPECT_NE(member.IsDefeated(), 0);
    EXPECT_EQ(member.health, 0);
    EXPECT_EQ(theirs->leader->koCount, 1u) << "a killer of the same team in play still counts";
    EXPECT_EQ(member.lastAttacker, &killer);
    EXPECT_EQ(squad->membersLeft, 3);
    // Called directly, since the member is already down; the 0 says that nothing was done, and the
    // counts below must not move.
    EXPECT_EQ(member.Defeat(&killer, 0), 0) << "a second defeat does nothing";
    EXPECT_EQ(theirs->leader->koCount, 1u);
    EXPECT_EQ(squad->membersLeft, 3);
    squad->members[1] = nullptr;
}

TEST_F(SquadCombatTest, PooledStrengthNeverFallsBelowTheLiveMembers) {
    SetUpAis();
    CSquad* squad = MakeSquad(1);
    // A loss of 50 would take the pool of 6 below zero, but 4 members still live, so it stops at
    // 4. The call also has to cope with no attacker and a member without an officer.
    squad->poolStrength = 6;
    CUnitController member(5);
    member.squad = squad;
    member.maxHealth = member.health = 100;
    member.ApplyHealth(nullptr, 50, 0);
    EXPECT_EQ(squad->poolStrength, 4);
}

TEST_F(SquadCombatTest, TheKillScoreSaturatesAndTheLeashReachesExactly500) {
    CBattleProgress& progress = GetProgressRecord()->battle;
    progress.players[0].killScore = 999999999;
    progress.AddKillScore(0, 1);
    EXPECT_EQ(progress.players[0].killScore, 999999999u);
    progress.players[1].killScore = 0;
    // 4294967295 is far over the cap of 999999999, so the score ends on the cap.
    progress.AddKillScore(1, 0xFFFFFFFFu);
    EXPECT_EQ(progress.players[1].killScore, 999999999u) << "an overflowing sum stops at the cap";
    // Nothing is checked afterwards: the call with player index 2 just has to return.
    progress.AddKillScore(2, 5);

    CUnitController controller(3);
    controller.position = {1000.0f, 0.0f, 1000.0f, 1.0f};
    // 300 along x and 400 along z make exactly 500, which is still inside. Half a unit more in z
    // gives about 500.4 and falls outside. The points are x and z only, so the height plays no
    // part.
    const float exactly[2] = {1300.0f, 1400.0f};
    const float beyond[2] = {1300.0f, 1400.5f};
    EXPECT_EQ(controller.IsWithinLeash(exactly), 1);
    EXPECT_EQ(controller.IsWithinLeash(beyond), 0);
}

}  // namespace
