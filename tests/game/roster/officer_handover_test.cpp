// The hand-over record's operations over a small roster of the test's own officers and squads: what officer
// B takes from officer A, which of B's squads come over and how, and what the end gives back.
#include "game/roster/officer_handover.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/roster_fixture.h"

namespace {

constexpr int kBattlePool = 5;
constexpr std::uint16_t kA = 0;
constexpr std::uint16_t kB = 1;
// Officer A stands at the centre of a 500-unit cell, where a squad's snapped destination stays.
constexpr float kAx = 5250.0f;
constexpr float kAz = 7250.0f;

class HandoverTest : public CRosterPoolsFixture {
public:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        Arrange();
    }
    void TearDown() override {
        TakeSeamCalls();
        TakeBack();
        CRosterPoolsFixture::TearDown();
    }

    // Fresh officers and record. A: team 1, its own squad at (kAx, kAz); B: team 2, withdrawn, holding an
    // area, with a move; a third officer for other squads' leaders.
    void Arrange() {
        TakeBack();
        for (std::uint32_t i = 0; i < 3; ++i) {
            officers.push_back(std::make_unique<COfficer>());
            COfficer& officer = *officers.back();
            ASSERT_EQ(officer.Reset(), 1);
            officer.ownIndex = i;
            officer.leader = COfficer::kNone16;
            ASSERT_TRUE(roster->officerTable.PushBack(&officer));
        }
        A().team = 1;
        A().characterId = 40;
        A().characterWord = 77;
        A().SetPosition(kAx, kAz);
        CSquad& own = AddSquad(A(), CSquad::kActive | CSquad::kOfficerLed);
        own.PlaceAt(kAx, kAz);
        B().team = 2;
        B().characterId = 90;
        B().spawnCharacterId = 91;
        B().characterWord = 12;
        B().SetPosition(100.0f, 100.0f);
        B().state = COfficer::kStateExists | COfficer::kStateWithdrawn | COfficer::kStateHoldsArea |
                    COfficer::kStateMoveA;
        record = COfficerHandover{0, 1};
        record.officerB = kB;
        TakeSeamCalls();
    }
    // The roster's tables hold the test's own officers and squads: they are taken back before they go.
    void TakeBack() {
        for (CSquad* squad : lentSquads) squad->members[0] = nullptr;
        lentSquads.clear();
        if (roster != nullptr) {
            roster->officerTable.count = 0;
            roster->squadTable.count = 0;
        }
        officers.clear();
        squads.clear();
    }

    COfficer& A() { return *officers[kA]; }
    COfficer& B() { return *officers[kB]; }
    COfficer& Other() { return *officers[2]; }

    // A squad of the officer's ring, led by it.
    CSquad& AddSquad(COfficer& officer, std::uint32_t flags) {
        squads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *squads.back();
        squad.flags = flags;
        squad.leader = &officer;
        squad.team = officer.team;
        squad.ownIndex = static_cast<std::uint32_t>(squads.size() - 1);
        squad.memberCount = 3;
        squad.leaderMax = 400;
        squad.poolMax = 900;
        officer.AddSquad(&squad);
        return squad;
    }
    // A gate of the roster's own, of the team.
    CAreaGate* AddGate(std::uint32_t team) {
        CAreaGate* gate = NewGameObject<CAreaGate>(roster->allocator);
        gate->index = static_cast<std::uint32_t>(roster->gateTable.count);
        gate->team = team;
        EXPECT_TRUE(roster->gateTable.PushBack(gate));
        return gate;
    }
    // Gives the squad a member that stands on the field.
    void GiveLiveMember(CSquad& squad) {
        CUnitController* controller = roster->TakeFreeController();
        ASSERT_NE(controller, nullptr);
        controller->unit = body.get();
        squad.members[0] = controller;
        lentSquads.push_back(&squad);
    }

    static std::vector<std::string> Calls() {
        std::vector<std::string> names;
        for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
        return names;
    }
    static bool Has(const std::vector<std::string>& calls, const char* name) {
        for (const std::string& call : calls)
            if (call == name) return true;
        return false;
    }

    CBattleRoster* roster = nullptr;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CSquad>> squads;
    std::vector<CSquad*> lentSquads;
    std::unique_ptr<CUnit> body = std::make_unique<CUnit>();
    COfficerHandover record{0, 1};
};

TEST_F(HandoverTest, BeginGivesBAsCharacterPlaceAndLeadership) {
    const struct {
        const char* what;
        bool alreadyFollows;
        bool moveOrderSet;
    } cases[] = {
        {"B follows another", false, false},
        {"B already follows A", true, false},
        {"B already follows A with its move order", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        B().leader = c.alreadyFollows ? kA : 2;
        if (c.moveOrderSet) B().state |= COfficer::kStateMoveOrder;
        // B's own squad stands weakened, its leader's brain with ranges of its own.
        CSquad& own = AddSquad(B(), CSquad::kActive | CSquad::kOfficerLed);
        own.leaderStrength = 1;
        GiveLiveMember(own);
        own.members[0]->SelectBrain(0);
        own.members[0]->brainState.sightRange = 12345.0f;
        const std::uint64_t stateBefore = B().state;

        EXPECT_EQ(record.Begin(kA), 1);
        EXPECT_EQ(record.IsActive(), 1);
        EXPECT_EQ(record.officerA, kA);
        EXPECT_EQ(record.GetHandedOver(), &A());
        EXPECT_EQ(record.GetSuccessor(), &B());
        EXPECT_NE(A().state & COfficer::kStateHandedOver, 0u);
        EXPECT_EQ(B().characterId, 40);
        EXPECT_EQ(B().spawnCharacterId, 40);
        EXPECT_EQ(B().characterWord, 77);
        EXPECT_EQ(B().pos[0], kAx);
        EXPECT_EQ(B().pos[1], kAz);
        EXPECT_EQ(B().state & COfficer::kStateWithdrawn, 0u);
        EXPECT_NE(B().state & COfficer::kStateMoveOrder, 0u);
        EXPECT_EQ(own.leaderStrength, 400) << "B's squads are restored";
        // B follows A; a B that did not clears its old target area on the way and its squads' brains take
        // their ranges again.
        EXPECT_EQ(B().leader, kA);
        if (c.alreadyFollows) {
            EXPECT_EQ(B().behaviour, 0);
            EXPECT_EQ(B().state & ~COfficer::kStateWithdrawn,
                      (stateBefore & ~COfficer::kStateWithdrawn) | COfficer::kStateMoveOrder);
            EXPECT_EQ(B().targetArea, 0);
            EXPECT_EQ(own.members[0]->brainState.sightRange, 12345.0f);
        } else {
            EXPECT_EQ(B().behaviour, 5);
            EXPECT_EQ(B().state & (COfficer::kStateHoldsArea | COfficer::kStateMoveA), 0u);
            EXPECT_EQ(B().targetArea, -1);
            EXPECT_NE(own.members[0]->brainState.sightRange, 12345.0f);
        }
        TakeSeamCalls();
    }
}

TEST_F(HandoverTest, BeginWithoutBothOfficersChangesNothingButOfficerA) {
    const struct {
        const char* what;
        std::uint16_t a;
        std::uint16_t b;
        bool emptyTable;
    } cases[] = {
        {"officer 999", COfficerHandover::kNoOfficer, kB, false},
        {"an empty officer table", kA, kB, true},
        {"no successor", kA, COfficerHandover::kNoOfficer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        record.officerB = c.b;
        if (c.emptyTable) roster->officerTable.count = 0;
        const std::uint64_t aState = A().state;
        const std::uint64_t bState = B().state;
        EXPECT_EQ(record.Begin(c.a), 0);
        EXPECT_EQ(record.officerA, c.a);
        EXPECT_EQ(record.IsActive(), 0);
        EXPECT_EQ(A().state, aState);
        EXPECT_EQ(B().state, bState);
        EXPECT_EQ(B().characterId, 90);
        EXPECT_TRUE(Calls().empty());
        // An inactive record's upkeep does nothing either.
        record.Refresh();
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(HandoverTest, BeginRestoresBsIdleSquadsAtAsPlace) {
    // B's squads are restored first: an out-of-play squad is back in play and left to the roster's idle
    // handling where it stands; a squad held at its gate is restored at A's place.
    struct SCase {
        const char* what;
        std::uint32_t flags;
        bool liveMember;
        bool atA;
        std::int32_t pool;
    };
    const SCase cases[] = {
        {"out of play", CSquad::kActive | CSquad::kOfficerLed | CSquad::kOutOfPlay, false, false, 900},
        {"at its gate without its leader", CSquad::kOfficerLed | CSquad::kAtGate | CSquad::kLeaderLost, false,
         true, 900},
        {"in play: left to the roster", CSquad::kActive | CSquad::kOfficerLed, false, false, 0},
        {"queued at a gate", CSquad::kOfficerLed | CSquad::kOutOfPlay | CSquad::kInGateQueue, false, false, 900},
        {"with a gate order", CSquad::kOfficerLed | CSquad::kOutOfPlay | CSquad::kGateOrderPending, false, false,
         900},
        {"with a live member", CSquad::kOfficerLed | CSquad::kOutOfPlay, true, false, 900},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        CSquad& squad = AddSquad(B(), c.flags);
        squad.PlaceAt(100.0f, 100.0f);
        if (c.liveMember) GiveLiveMember(squad);
        ASSERT_EQ(record.Begin(kA), 1);
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(Has(calls, "CBattleRoster::HandleIdleSquad"), !c.atA);
        EXPECT_EQ(squad.destination[0], c.atA ? kAx : 100.0f);
        EXPECT_EQ(squad.destination[1], c.atA ? kAz : 100.0f);
        EXPECT_EQ(squad.flags & (CSquad::kOutOfPlay | CSquad::kAtGate | CSquad::kLeaderLost), 0u);
        EXPECT_EQ(squad.leaderStrength, 400);
        EXPECT_EQ(squad.poolStrength, c.pool);
    }
}

TEST_F(HandoverTest, NoSquadOfBMovesWhileAsOwnSquadHasLostItsLeader) {
    A().ownSquad->flags |= CSquad::kLeaderLost;
    CSquad& squad = AddSquad(B(), CSquad::kOfficerLed | CSquad::kOutOfPlay);
    squad.PlaceAt(100.0f, 100.0f);
    ASSERT_EQ(record.Begin(kA), 1);
    record.Refresh();
    EXPECT_EQ(squad.destination[0], 100.0f);
    // Restored with B, but neither brought over nor handed to the roster.
    EXPECT_EQ(squad.flags & ~CSquad::kFollowChanged, CSquad::kOfficerLed);
    EXPECT_FALSE(Has(Calls(), "CBattleRoster::HandleIdleSquad"));
}

TEST_F(HandoverTest, RefreshBringsBsSquadsToAsGroupOrPlacesThemNearA) {
    // A's own squad stands at gate 1, a team-2 gate; B's first squad is led by B (team 2), the second by an
    // officer of team 0.
    AddGate(0);
    CAreaGate* group = AddGate(2);
    A().ownSquad->gateIndex = 1;
    Other().team = 0;
    CSquad& joins = AddSquad(B(), CSquad::kOfficerLed | CSquad::kOutOfPlay);
    CSquad& placed = AddSquad(B(), CSquad::kOutOfPlay);
    placed.leader = &Other();
    ASSERT_EQ(record.Begin(kA), 1);
    for (CSquad* squad : {&joins, &placed}) {
        squad->flags |= CSquad::kOutOfPlay | CSquad::kDestinationPending | CSquad::kDestinationStrict;
        squad->leaderStrength = 1;
        squad->PlaceAt(100.0f, 100.0f);
    }
    Calls();

    record.Refresh();
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(joins.gateIndex, 1);
    EXPECT_NE(joins.flags & CSquad::kInGateQueue, 0u) << "taken by A's group";
    EXPECT_EQ(joins.destination[0], 100.0f);
    EXPECT_EQ(placed.gateIndex, CSquad::kNoGate) << "another team's squad belongs to no group";
    EXPECT_EQ(placed.flags & CSquad::kInGateQueue, 0u);
    // Without a stage the free-cell search leaves the start, A's own squad's place.
    EXPECT_EQ(placed.destination[0], kAx);
    EXPECT_EQ(placed.position[1], kAz);
    EXPECT_EQ(placed.flags & (CSquad::kDestinationPending | CSquad::kDestinationStrict | CSquad::kOutOfPlay),
              0u);
    EXPECT_EQ(placed.leaderStrength, 400);
    EXPECT_TRUE(Has(calls, "CBattleRoster::PlaceSquadMembers"));
    EXPECT_EQ(group->priorityQueue[0], &joins) << "A's group takes it into its second queue";
    EXPECT_EQ(group->priorityCount, 1);
    EXPECT_EQ(B().team, A().team) << "B follows A's team";
    EXPECT_EQ(joins.team, A().team);
    EXPECT_EQ(group->team, 2u);

    // A's team taken: no further team change, which would set B's gauge back to level 2.
    B().gaugeLevel = 4;
    record.Refresh();
    EXPECT_EQ(B().gaugeLevel, 4);
}

TEST_F(HandoverTest, RefreshHandsAttribute40OnToB) {
    const struct {
        const char* what;
        std::uint64_t aExtA, aExtB, bExtA, bExtB;
        std::uint64_t expectedBExtA;
    } cases[] = {
        {"A without either bit", 0x100, 0, 0x1, 0, 0x1},
        {"0x40 in A's first set", 0x40, 0, 0x1, 0, 0x41},
        {"0x40 in A's second set", 0, 0x40, 0, 0, 0x40},
        {"0x80 only", 0x80, 0, 0, 0, 0x40},
        {"B has 0x40 in its second set", 0x40, 0x80, 0, 0x40, 0},
        {"the sets' second words do not count", 0x40ull << 32, 0x80ull << 32, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        ASSERT_EQ(record.Begin(kA), 1);
        A().extA = c.aExtA;
        A().extB = c.aExtB;
        B().extA = c.bExtA;
        B().extB = c.bExtB;
        record.Refresh();
        EXPECT_EQ(B().extA, c.expectedBExtA);
        EXPECT_EQ(B().extB, c.bExtB);
    }

    // A missing officer stops the upkeep.
    Arrange();
    ASSERT_EQ(record.Begin(kA), 1);
    A().extA = 0x40;
    record.officerB = COfficerHandover::kNoOfficer;
    record.Refresh();
    EXPECT_EQ(B().extA, 0u);
}

TEST_F(HandoverTest, EndShowsAAndTakesBsSquadsOutOfEveryGroup) {
    CSquad& first = AddSquad(B(), CSquad::kActive | CSquad::kOfficerLed | CSquad::kGateOrderPending |
                                      CSquad::kFollowChanged | CSquad::kDestinationPending);
    CSquad& second = AddSquad(B(), CSquad::kActive);
    ASSERT_EQ(record.Begin(kA), 1);
    A().state |= COfficer::kStateHandoverCandidate;
    for (CSquad* squad : {&first, &second}) {
        squad->gateIndex = 4;
        squad->flags2 = CSquad::kAreaChangedHands | CSquad::kRallied;
    }
    Calls();

    EXPECT_EQ(record.End(), 1);
    EXPECT_EQ(record.IsActive(), 0);
    EXPECT_EQ(record.officerA, COfficerHandover::kNoOfficer);
    EXPECT_EQ(record.officerB, kB);
    EXPECT_EQ(A().state & (COfficer::kStateHandedOver | COfficer::kStateHandoverCandidate), 0u);
    EXPECT_TRUE(Has(Calls(), "COfficer::Deploy"));
    for (CSquad* squad : {&first, &second}) {
        EXPECT_EQ(squad->gateIndex, CSquad::kNoGate);
        EXPECT_EQ(squad->flags & (CSquad::kGateOrderPending | CSquad::kFollowChanged), 0u);
        EXPECT_EQ(squad->flags2, CSquad::kRallied);
    }
    EXPECT_NE(first.flags & CSquad::kDestinationPending, 0u);

    // Ending again, or without a successor, still answers 1.
    record.officerB = COfficerHandover::kNoOfficer;
    EXPECT_EQ(record.End(), 1);
}

}  // namespace
