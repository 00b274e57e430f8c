// Hand-overs and standby dispatch over a roster of the test's own officers, squads, areas and hand-over
// records; the dispatch runs on an open 3 x 3 navigation grid so that every area reaches every other, and the
// mission clock is the mission's timer set by hand.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "online/battle_world_messages.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// The roster and the first pool of the battle mission both come from this pool, so TearDown has to
// undo what was built here before the base fixture is torn down.
constexpr int kBattlePool = 5;
// Read together with kDz by direction number. Entry 0 is no step, and 1 to 8 go round the cell: 1
// is (1, 0), 3 is (0, -1), 5 is (-1, 0) and 7 is (0, 1), with the diagonals between them.
constexpr std::int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int8_t kDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
constexpr std::int32_t kGridSide = 3;

// Navigation cells of a 3 x 3 grid, every direction open.
content::SStageNavigationGrid OpenGrid() {
    content::SStageNavigationGrid grid;
    grid.width = grid.height = kGridSide;
    grid.cells.resize(kGridSide * kGridSide);
    for (std::int32_t i = 0; i < kGridSide * kGridSide; ++i) {
        content::SNavCellData& cell = grid.cells[static_cast<std::size_t>(i)];
        // Cells lie row by row along x, so i = 5 is x = 2, z = 1.
        const auto x = cell.x = static_cast<std::int8_t>(i % kGridSide);
        const auto z = cell.z = static_cast<std::int8_t>(i / kGridSide);
        // One sub-node per cell, in its middle at 25 units a cell: x = 0, 1 and 2 give 12, 37 and
        // 62.
        cell.subNodes = {
            {static_cast<std::int16_t>(x * 25 + 12), static_cast<std::int16_t>(z * 25 + 12), {}}};
        // Starts at 1 because entry 0 of the offset tables would link the cell to itself.
        for (std::int8_t d = 1; d <= 8; ++d) {
            const std::int32_t nx = x + kDx[d];
            const std::int32_t nz = z + kDz[d];
            // A border cell keeps just the directions that stay on the grid: cell (0, 0) gets 1, 7
            // and 8, while the middle cell gets eight.
            if (nx < 0 || nz < 0 || nx >= kGridSide || nz >= kGridSide) continue;
            // The flags are indexed from 0 but directions from 1, hence d - 1. The same direction
            // is also entered in the sub-node's links, so the cell's flags and its links agree.
            cell.linkFlags[d - 1] = 3;
            cell.subNodes[0].links.push_back({d, 0});
        }
    }
    return grid;
}

class RosterHandoversTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        // The random state is shared by the whole process. It is put back in TearDown so that
        // draws made in one test do not shift the results of the next.
        savedRandom = RandomState.load();
        // Drains messages left from before, as the tests count exactly what their own calls have
        // sent.
        TakeBattleWorldMessages();
    }
    void TearDown() override {
        if (roster != nullptr) {
            // The tables hold plain pointers to objects that the fixture's vectors own, so they
            // are emptied before those objects go.
            roster->squadTable.count = 0;
            roster->areaTable.count = 0;
            roster->handoverTable.count = 0;
        }
        TakeBack();
        // The stage is a member of this fixture and would otherwise stay registered after its
        // destruction. The link table was built from the navigation grid, so it is released first.
        SetStageManager(nullptr);
        if (stage.linkTable != nullptr) stage.linkTable->Release();
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        DestroyBattleMission();
        // The record was created on recordHeap, a member of this fixture, so it must be gone
        // before the fixture is.
        if (GetProgressRecord() != nullptr) GetProgressRecord()->Destroy();
        TakeBattleWorldMessages();
        RandomState = savedRandom;
        CRosterPoolsFixture::TearDown();
    }
    // Drops the officers and squads between cases. The squad table's count is left alone here, so
    // a test that adds officers again sets it to 0 itself; otherwise the new squads would be
    // numbered after the old ones.
    void TakeBack() {
        if (roster != nullptr) roster->officerTable.count = 0;
        officers.clear();
        squads.clear();
    }

    // An officer of the team on the field, with its own squad spawned at the distance from a player.
    COfficer& AddOfficer(std::uint8_t team, float distance = 1000.0f) {
        // Held by pointer so that the returned reference stays good when the vector grows; it ends
        // with the next TakeBack.
        officers.push_back(std::make_unique<COfficer>());
        COfficer& officer = *officers.back();
        EXPECT_EQ(officer.Reset(), 1);
        // Taken before the push, so the index equals the officer's place in the table. The squad's
        // index below follows the same rule, and records, tags and followed squads refer to these
        // numbers.
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.state = COfficer::kStateExists;
        officer.leader = COfficer::kNone16;
        officer.homeArea = CBattleRoster::kNoArea;
        officer.targetArea = -1;
        // Slot 0 is a valid slot, so "none" has to be -1. The tags below need kNone16 for the same
        // reason: 0 would name the first officer.
        officer.handoverSlot = -1;
        for (std::uint16_t& tag : officer.taggedBy) tag = COfficer::kNone16;
        squads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *squads.back();
        // The officer starts with a spawned squad, which the candidate test needs. Tests of the
        // off-field case clear kSpawned on the squad afterwards.
        squad.flags = CSquad::kActive | CSquad::kOfficerLed | CSquad::kSpawned;
        squad.leader = &officer;
        squad.team = team;
        squad.ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        squad.memberCount = 3;
        squad.leaderMax = 400;
        squad.poolMax = 900;
        squad.playerDistance = distance;
        officer.AddSquad(&squad);
        EXPECT_TRUE(roster->squadTable.PushBack(&squad));
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        return officer;
    }
    // A standby officer of the group's bit, off the field.
    COfficer& AddStandby(std::uint8_t team, std::uint64_t groupBit) {
        // Withdrawn is the bit by which the tests tell whether a dispatch took place: it is set
        // here, and a dispatched officer has it cleared. The squad keeps its spawned flag.
        COfficer& officer = AddOfficer(team);
        officer.state |= groupBit | COfficer::kStateWithdrawn;
        return officer;
    }
    COfficerHandover& AddRecord(std::uint8_t slot, std::int8_t team, const COfficer& reserve) {
        // The slot is the record's own number and need not match its place in the table. Only
        // officer B is filled in; officer A stays at kNoOfficer until a hand-over, or a test, sets
        // it.
        records.push_back(std::make_unique<COfficerHandover>(slot, team));
        records.back()->officerB = static_cast<std::uint16_t>(reserve.ownIndex);
        EXPECT_TRUE(roster->handoverTable.PushBack(records.back().get()));
        return *records.back();
    }
    // An area of the owner anchored in the middle of navigation cell (nx, nz).
    CBattleArea& AddArea(std::int32_t owner, std::uint16_t nx, std::uint16_t nz) {
        // Areas are not dropped by TakeBack, so references to them outlast a change of officers.
        areas.push_back(std::make_unique<CBattleArea>());
        CBattleArea& area = *areas.back();
        // The id is the area's place in the table, which is why the tests can compare it with
        // homeArea and targetArea.
        EXPECT_EQ(area.Init(static_cast<std::uint32_t>(roster->areaTable.count)), 1);
        area.owner = owner;
        // Five anchor steps make one navigation cell, and 2 is the middle one: cells 0, 1 and 2
        // give anchors 2, 7 and 12.
        area.anchor[0] = static_cast<std::uint16_t>(nx * 5 + 2);
        area.anchor[1] = static_cast<std::uint16_t>(nz * 5 + 2);
        EXPECT_TRUE(roster->areaTable.PushBack(&area));
        return area;
    }
    void LoadOpenStage() {
        // The bytes are kept in a member, not a local, so they are still there when TearDown
        // destroys the grid created from them.
        image = content::WriteStageNavigationGrid(OpenGrid());
        stage.navigationGrid =
            CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage, Heap());
        ASSERT_NE(stage.navigationGrid, nullptr);
        // Needs the finished grid. The stage is registered last, once both parts exist, so the
        // roster never sees it half loaded.
        stage.linkTable = CStageLinkTable::Create(Heap(), stage.navigationGrid);
        ASSERT_NE(stage.linkTable, nullptr);
        SetStageManager(&stage);
    }
    CBattleMission* Mission(float clock) {
        CBattleMission* mission = GetBattleMission();
        // An existing mission is reused, so a second call in the same test just moves the clock.
        // The result is null if the mission could not be created.
        if (mission == nullptr) mission = CreateBattleMission(GetPool(kBattlePool), GetPool(6));
        if (mission != nullptr) mission->missionTimer = clock;
        return mission;
    }
    void BecomeOnline(std::uint32_t flags) {
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        // The flags decide the role in these tests: kPlaying with kPlayersCommitted acts as the
        // host, kPlaying alone as the guest. Tests that skip this helper run offline.
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, flags);
    }
    static bool Marked(const COfficer& officer) {
        return officer.HasState(COfficer::kStateHandoverCandidate) != 0;
    }

    CBattleRoster* roster = nullptr;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CSquad>> squads;
    std::vector<std::unique_ptr<CBattleArea>> areas;
    std::vector<std::unique_ptr<COfficerHandover>> records;
    std::vector<std::uint8_t> image;
    // Registered by address in LoadOpenStage, which is why TearDown has to unregister it.
    CStageManager stage;
    CFailingAllocator recordHeap{1 << 20};
    std::uint32_t savedRandom = 0;
};

TEST_F(RosterHandoversTest, TheSixCandidatesNearestToAPlayerAreMarked) {
    // The distance at sixth place is the limit, and whoever is at or below it is marked. With 10,
    // 20, 30, 40, 50, 60, 60, 70 the limit is 60, so both officers at 60 are marked, seven in all,
    // and the one at 70 is not. Seven officers at 50 are all marked for the same reason.
    const struct {
        const char* what;
        std::vector<float> distances;
        std::vector<bool> marked;
    } cases[] = {
        {"six", {600, 100, 500, 200, 400, 300}, {true, true, true, true, true, true}},
        {"seven at distinct distances",
         {700, 100, 500, 200, 400, 300, 600},
         {false, true, true, true, true, true, true}},
        {"seven at one distance", {50, 50, 50, 50, 50, 50, 50}, {true, true, true, true, true, true, true}},
        {"a tie at the sixth place",
         {10, 20, 30, 40, 50, 60, 60, 70},
         {true, true, true, true, true, true, true, false}},
        // A full list still ranks: the team's nearest six hand over.
        {"twenty",
         {200, 190, 180, 170, 160, 150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
         {false, false, false, false, false, false, false, false, false, false,
          false, false, false, false, true,  true,  true,  true,  true,  true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TakeBack();
        // Restarts the squad numbering for the new officers, since TakeBack empties the officer
        // table alone.
        roster->squadTable.count = 0;
        for (float distance : c.distances) AddOfficer(1, distance);
        roster->UpdateHandovers();
        for (std::size_t i = 0; i < c.marked.size(); ++i) EXPECT_EQ(Marked(*officers[i]), c.marked[i]) << i;
    }
}

TEST_F(RosterHandoversTest, OnlyOfficersFreeToLeaveAreCandidates) {
    // Each refused row differs from a free officer in what its label names. With a single officer
    // on the team, the limit of six cannot be the cause of a refusal.
    const struct {
        const char* what;
        std::uint64_t state;
        std::uint8_t kind;
        std::uint64_t extB;
        bool spawned;
        bool candidate;
    } cases[] = {
        {"free", 0, 2, 0, true, true},
        {"not spawned", 0, 0, 0, false, false},
        {"kind 3", 0, 3, 0, true, false},
        {"extended bit 34", 0, 0, std::uint64_t{1} << 34, true, false},
        {"a player's officer", COfficer::kStatePlayerOfficer, 0, 0, true, false},
        {"defeated", COfficer::kStateDefeated, 0, 0, true, false},
        {"standby group 2", COfficer::kStateStandby2, 0, 0, true, false},
        {"reserve", COfficer::kStateReserve, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TakeBack();
        roster->squadTable.count = 0;
        COfficer& officer = AddOfficer(0);
        // The mark is set beforehand, so a refused officer proves that the update removes an old
        // mark, not merely that it adds none.
        officer.state |= c.state | COfficer::kStateHandoverCandidate;
        officer.kind = c.kind;
        officer.extB = c.extB;
        if (!c.spawned) officer.ownSquad->flags &= ~CSquad::kSpawned;
        roster->UpdateHandovers();
        EXPECT_EQ(Marked(officer), c.candidate);
    }
}

TEST_F(RosterHandoversTest, AMarkedOfficerHandsOverToItsTeamsIdleRecordAndTakesItBackOnceTheMarkGoes) {
    COfficer& a = AddOfficer(1, 100.0f);
    COfficer& reserve = AddOfficer(1);
    // Reserve officers are no candidates themselves, so this one keeps out of the marking below.
    reserve.state |= COfficer::kStateReserve | COfficer::kStateWithdrawn;
    // A set-up officer whose squad follows the reserve officer's is let go when the reserve takes over.
    COfficer& follower = AddOfficer(2);
    // The follower is on team 2 while the reserve is on team 1, so the release does not depend on
    // a shared team.
    follower.fromSetup = 1;
    follower.ownSquad->followedSquad = static_cast<std::uint16_t>(reserve.ownSquad->ownIndex);
    // The other team's idle record comes first in the table, so a search that took the first idle
    // record without checking the team would fail here.
    AddRecord(4, 2, reserve);
    COfficerHandover& record = AddRecord(7, 1, reserve);

    roster->UpdateHandovers();
    ASSERT_TRUE(Marked(a));
    roster->ApplyHandover(&a);
    EXPECT_EQ(record.IsActive(), 1);
    EXPECT_EQ(record.officerA, a.ownIndex);
    // The officer stores the record's slot, 7, not its table index, 1.
    EXPECT_EQ(a.handoverSlot, 7);
    EXPECT_NE(a.HasState(COfficer::kStateHandedOver), 0);
    EXPECT_EQ(follower.ownSquad->followedSquad, CSquad::kNone);
    EXPECT_EQ(records[0]->IsActive(), 0) << "the other team's record";

    // The mark goes, but the reserve's squad is still on the field: the record stays.
    a.state &= ~COfficer::kStateHandoverCandidate;
    // The flag is set explicitly, so this step does not depend on how the takeover left the
    // reserve's squad. Both conditions are needed for the end: the mark gone and the squad off the
    // field.
    reserve.ownSquad->flags |= CSquad::kSpawned;
    roster->ApplyHandover(&a);
    EXPECT_EQ(record.IsActive(), 1);
    reserve.ownSquad->flags &= ~CSquad::kSpawned;
    roster->ApplyHandover(&a);
    EXPECT_EQ(record.IsActive(), 0);
    EXPECT_EQ(record.officerA, COfficerHandover::kNoOfficer);
    EXPECT_EQ(a.handoverSlot, -1);
    EXPECT_EQ(a.HasState(COfficer::kStateHandedOver), 0);
    EXPECT_TRUE(TakeBattleWorldMessages().empty()) << "offline nothing is sent";
}

TEST_F(RosterHandoversTest, ACandidateWithoutAnIdleRecordOfItsTeamStaysAndIsMarkedAgain) {
    COfficer& a = AddOfficer(1);
    COfficer& reserve = AddOfficer(2);
    reserve.state |= COfficer::kStateReserve;
    COfficerHandover& busy = AddRecord(1, 1, reserve);
    // This leaves one record of the right team that is busy and one idle record of the wrong team,
    // so neither may be taken.
    busy.flags |= COfficerHandover::kActive;
    AddRecord(2, 2, reserve);
    // The second round shows that a failed hand-over leaves nothing behind: the officer is marked
    // again and still has no slot.
    for (int frame = 0; frame < 2; ++frame) {
        roster->UpdateHandovers();
        EXPECT_TRUE(Marked(a));
        roster->ApplyHandover(&a);
        EXPECT_EQ(a.HasState(COfficer::kStateHandedOver), 0);
        EXPECT_EQ(a.handoverSlot, -1);
        EXPECT_EQ(records[1]->officerA, COfficerHandover::kNoOfficer);
    }
}

TEST_F(RosterHandoversTest, TheOnlineHostTellsItsPeerOfEachHandOver) {
    BecomeOnline(SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted);
    COfficer& a = AddOfficer(0);
    COfficer& reserve = AddOfficer(0);
    reserve.state |= COfficer::kStateReserve;
    AddRecord(3, 0, reserve);
    roster->UpdateHandovers();
    roster->ApplyHandover(&a);
    // With the reserve's squad off the field and the mark cleared, the second call ends the
    // hand-over and so sends the second message.
    reserve.ownSquad->flags &= ~CSquad::kSpawned;
    a.state &= ~COfficer::kStateHandoverCandidate;
    roster->ApplyHandover(&a);
    const std::vector<SBattleWorldMessage> sent = TakeBattleWorldMessages();
    ASSERT_EQ(sent.size(), 2u);
    // The first value is the record's slot, 3, not its table index, 0. The second tells the start
    // of a hand-over (0) from its end (1).
    EXPECT_EQ(sent[0].values[0], 3);
    EXPECT_EQ(sent[0].values[1], 0);
    EXPECT_EQ(sent[0].values[2], 0);
    EXPECT_EQ(sent[1].values[1], 1) << "ended";
}

TEST_F(RosterHandoversTest, AnOnlineGuestOnlyStepsTheRecordsAndAppliesAllyTags) {
    BecomeOnline(SOnlineFlags::kPlaying);
    LoadOpenStage();
    // At 71.0 the clock alone would allow a dispatch, so that none happens below is due to the
    // guest's role.
    ASSERT_NE(Mission(71.0f), nullptr);
    COfficer& a = AddOfficer(1);
    COfficer& b = AddOfficer(2);
    COfficer& candidate = AddOfficer(0);
    COfficerHandover& record = AddRecord(0, 1, b);
    // The pair is entered by hand, because a guest assigns no records itself and just steps those
    // already active.
    record.officerA = static_cast<std::uint16_t>(a.ownIndex);
    record.flags |= COfficerHandover::kActive;
    COfficer& stale = AddOfficer(0);
    stale.state |= COfficer::kStateHandoverCandidate;
    // An idle record of the right team is at hand, so the marked officer is left unassigned
    // because of the role, not for want of a record.
    AddRecord(1, 0, b);
    // The same layout of areas leads to a dispatch in the offline test of the clock and latch.
    AddArea(0, 0, 0);
    CBattleArea& pressed = AddArea(0, 1, 0);
    AddArea(1, 2, 0);
    pressed.flags |= CBattleArea::kRallyMark;
    COfficer& standby = AddStandby(0, COfficer::kStateStandby1);
    COfficer& tagged = AddOfficer(1);
    tagged.state |= COfficer::kStateWithdrawn;
    // The unshifted bit belongs to tagging team 0. The officer is withdrawn and the tag is lifted,
    // the case in which it returns and the bit clears.
    tagged.gaugeFlags = COfficer::kGaugeAllyTagLifted;

    roster->UpdateHandovers();
    EXPECT_EQ(b.team, 1) << "the active record's step gives B its partner's team";
    EXPECT_FALSE(Marked(candidate));
    EXPECT_TRUE(Marked(stale)) << "the guest clears no marks";
    roster->ApplyHandover(&stale);
    EXPECT_EQ(records[1]->officerA, COfficerHandover::kNoOfficer);
    roster->UpdateAreaThreats();
    EXPECT_EQ(roster->areaThreatLatch, 0);
    EXPECT_NE(pressed.flags & CBattleArea::kRallyMark, 0u);
    EXPECT_NE(standby.HasState(COfficer::kStateWithdrawn), 0);
    roster->ApplyAllyTags(&tagged);
    EXPECT_EQ(tagged.HasState(COfficer::kStateWithdrawn), 0);
    EXPECT_EQ(tagged.gaugeFlags & COfficer::kGaugeAllyTagLifted, 0u);
}

TEST_F(RosterHandoversTest, AllyTagsTakeAnOfficerOffTheFieldAndBringItBack) {
    CBattleMission* mission = Mission(0.0f);
    ASSERT_NE(mission, nullptr);
    // Each tagging team has three gauge bits: active, inactive and lifted. Team 0 uses them
    // unshifted and team 1 three places higher.
    const std::uint32_t b12 = COfficer::kGaugeAllyTagActive << 3;  // tagging team 1
    const std::uint32_t b13 = COfficer::kGaugeAllyTagInactive << 3;
    const std::uint32_t b14 = COfficer::kGaugeAllyTagLifted << 3;
    // Leaving and returning take one call each. The first row ends withdrawn with the lifted bit
    // still set, which is where the second row starts, and that call brings the officer back and
    // clears the bit. A return from an active tag turns it into the inactive one and needs the
    // special running and a tagger who is not defeated; a return from a lifted tag needs the
    // special over.
    const struct {
        const char* what;
        bool tagged;
        bool taggerDefeated;
        std::uint32_t gauge;
        std::uint8_t special;
        bool onField;
        bool withdrawnAfter;
        std::uint32_t gaugeAfter;
    } cases[] = {
        {"lifted, on the field: leaves", false, false, b14, 0, true, true, b14},
        {"lifted, off the field: returns", false, false, b14, 0, false, false, 0},
        {"lifted while the special runs", false, false, b14, 1, false, true, b14},
        {"tagged, on the field: leaves", true, false, b12, 1, true, true, b12},
        {"tagged, off the field: returns", true, false, b12, 1, false, false, b13},
        {"tagged without the special", true, false, b12, 0, false, true, b12},
        {"tagged by a defeated officer", true, true, b12, 1, false, true, b12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TakeBack();
        roster->squadTable.count = 0;
        COfficer& tagger = AddOfficer(1);
        if (c.taggerDefeated) tagger.state |= COfficer::kStateDefeated;
        COfficer& officer = AddOfficer(0);
        // The tags are indexed by the tagging team, and the entry is the tagger's officer index.
        if (c.tagged) officer.taggedBy[1] = static_cast<std::uint16_t>(tagger.ownIndex);
        officer.gaugeFlags = c.gauge;
        if (!c.onField) officer.state |= COfficer::kStateWithdrawn;
        // The mission outlives the cases, so this is written each time rather than just when it is
        // set.
        mission->specialActive[1] = c.special;
        roster->ApplyAllyTags(&officer);
        EXPECT_EQ(officer.HasState(COfficer::kStateWithdrawn) != 0, c.withdrawnAfter);
        EXPECT_EQ(officer.gaugeFlags, c.gaugeAfter);
    }
}

TEST_F(RosterHandoversTest, TheDispatchWaitsForSecondElevenAndThenForTheLatch) {
    LoadOpenStage();
    CBattleArea& home = AddArea(0, 0, 0);
    AddArea(0, 1, 0);
    CBattleArea& enemy = AddArea(1, 2, 0);
    COfficer& standby = AddStandby(0, COfficer::kStateStandby1);
    // Set beforehand so that its clearing can be seen at a clock too early for any dispatch.
    home.flags |= CBattleArea::kRallyMark;

    // Just short of the limit: 70.9 clears the marks but sends no one, while 71.0 below does both
    // steps and sets the latch.
    Mission(70.9f);
    roster->UpdateAreaThreats();
    EXPECT_EQ(home.flags & CBattleArea::kRallyMark, 0u) << "the marks clear";
    EXPECT_NE(standby.HasState(COfficer::kStateWithdrawn), 0) << "nothing is dispatched";
    EXPECT_EQ(roster->areaThreatLatch, 0);

    Mission(71.0f);
    roster->UpdateAreaThreats();
    EXPECT_EQ(roster->areaThreatLatch, 1);
    EXPECT_NE(home.flags & CBattleArea::kThreatMark1, 0u);
    EXPECT_EQ(standby.HasState(COfficer::kStateWithdrawn), 0);
    EXPECT_EQ(standby.homeArea, home.id);
    EXPECT_EQ(standby.targetArea, static_cast<std::int8_t>(enemy.id)) << "the first near area of team 1";
    EXPECT_NE(standby.HasState(COfficer::kStateHeadingForArea), 0);
    // The area's anchor is 2, and 2 * 500 + 250 = 1250, the middle of that anchor step.
    EXPECT_EQ(standby.pos[0], 1250.0f);
    EXPECT_EQ(standby.pos[1], 1250.0f);

    // Until the sliced officer pass clears the latch, nothing is sent and the marks stand.
    standby.state |= COfficer::kStateWithdrawn;
    roster->UpdateAreaThreats();
    EXPECT_NE(standby.HasState(COfficer::kStateWithdrawn), 0);
    EXPECT_NE(home.flags & CBattleArea::kThreatMark1, 0u);
}

TEST_F(RosterHandoversTest, OfTheThreatenedAreasTheThreeHighestIdsAreMarked) {
    LoadOpenStage();
    // Ids 0 to 3 at cells (0, 0), (1, 0), (2, 0) and (0, 1).
    for (std::uint16_t i = 0; i < 4; ++i) AddArea(0, i % 3, i / 3);
    AddArea(1, 2, 2);
    // This area has the highest id, 5, yet is passed over because its capture is pending.
    AddArea(0, 1, 2).flags |= CBattleArea::kCapturePending;
    roster->DispatchStandbyGroup1(0);
    // Of the areas left to choose from, 0 to 3, the three highest are 1, 2 and 3. Id 4 is the
    // enemy's.
    const bool marked[] = {false, true, true, true, false, false};
    for (std::size_t i = 0; i < areas.size(); ++i)
        EXPECT_EQ((areas[i]->flags & CBattleArea::kThreatMark1) != 0, marked[i]) << i;
    // Run on the same areas without a reset: group 3 has its own mark bit, and the marks of group
    // 1 do not change its choice.
    roster->DispatchStandbyGroup3(0);
    for (std::size_t i = 0; i < areas.size(); ++i)
        EXPECT_EQ((areas[i]->flags & CBattleArea::kThreatMark3) != 0, marked[i]) << i;
}

TEST_F(RosterHandoversTest, EachDispatchedOfficerCountsTowardTheDefenderLimit) {
    LoadOpenStage();
    // The limit is 2 for owner 0 and 3 for owner 1, and defenders already there are taken off it:
    // 2 - 1 = 1 and 3 - 3 = 0.
    const struct {
        const char* what;
        std::int32_t owner;
        std::uint32_t standing;  // defenders already in the area
        std::uint32_t expected;  // of five standby officers
    } cases[] = {
        {"owner 0", 0, 0, 2},
        {"owner 0 with one defender", 0, 1, 1},
        {"owner 1", 1, 0, 3},
        {"owner 1 at its limit", 1, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TakeBack();
        roster->squadTable.count = 0;
        // Emptied so that the new area gets id 0 again; the old areas stay owned by the fixture's
        // vector.
        roster->areaTable.count = 0;
        const CBattleArea& area = AddArea(c.owner, 0, 0);
        // An area of the opposing team, without which the first would not be under threat.
        AddArea(c.owner == 0 ? 1 : 0, 1, 1);
        for (std::uint32_t i = 0; i < c.standing; ++i) {
            COfficer& defender = AddOfficer(static_cast<std::uint8_t>(c.owner));
            // A defender counts through its group bit and home area, and unlike the standby
            // officers it is not withdrawn.
            defender.state |= COfficer::kStateStandby1;
            defender.homeArea = area.id;
        }
        std::vector<COfficer*> standby;
        // Five is more than either limit, so the limit and not the supply decides how many go.
        for (int i = 0; i < 5; ++i)
            standby.push_back(&AddStandby(static_cast<std::uint8_t>(c.owner), COfficer::kStateStandby1));
        roster->DispatchStandbyGroup1(static_cast<std::uint32_t>(c.owner));
        std::uint32_t sent = 0;
        for (const COfficer* officer : standby)
            sent += officer->HasState(COfficer::kStateWithdrawn) == 0 ? 1 : 0;
        EXPECT_EQ(sent, c.expected);
    }
}

TEST_F(RosterHandoversTest, GroupTwoRalliesAtTheEarlierOfTwoEquallyConnectedAreas) {
    LoadOpenStage();
    // Opposite corners of the open grid are equally well connected, so the order in the table
    // breaks the tie.
    CBattleArea& first = AddArea(2, 0, 0);
    CBattleArea& second = AddArea(2, 2, 2);
    AddArea(1, 1, 1);
    COfficer& standby = AddStandby(2, COfficer::kStateStandby2);
    COfficer& otherTeam = AddStandby(1, COfficer::kStateStandby2);
    roster->DispatchStandbyGroup2(2);
    EXPECT_NE(first.flags & CBattleArea::kRallyMark, 0u);
    EXPECT_EQ(second.flags & CBattleArea::kRallyMark, 0u);
    EXPECT_EQ(standby.HasState(COfficer::kStateWithdrawn), 0);
    EXPECT_EQ(standby.homeArea, first.id);
    // The target is the team's other area, not the enemy area lying between the two.
    EXPECT_EQ(standby.targetArea, static_cast<std::int8_t>(second.id)) << "its only near area";
    EXPECT_NE(otherTeam.HasState(COfficer::kStateWithdrawn), 0);

    // An area closed to standby dispatch is marked but receives no one.
    TakeBack();
    roster->squadTable.count = 0;
    // Cleared so that the mark seen below can come from the second dispatch alone.
    first.flags = 0;
    first.flags2 |= CBattleArea::kNoStandbyDispatch2;
    COfficer& kept = AddStandby(2, COfficer::kStateStandby2);
    roster->DispatchStandbyGroup2(2);
    EXPECT_NE(first.flags & CBattleArea::kRallyMark, 0u);
    EXPECT_NE(kept.HasState(COfficer::kStateWithdrawn), 0);
}

TEST_F(RosterHandoversTest, ADispatchToTheSameTargetKeepsTheHeadingBit) {
    CBattleArea& area = AddArea(0, 1, 1);
    // The target is signed in the officer and unsigned in the call, so -1 and 255 are the same
    // byte and count as no change. The heading bit starts clear, and a dispatch to the same target
    // leaves it so.
    const struct {
        const char* what;
        std::int8_t targetBefore;
        std::uint8_t target;
        bool headingAfter;
    } cases[] = {
        {"same target", 4, 4, false},
        {"new target", 4, 5, true},
        {"none to none", -1, 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COfficer& officer = AddStandby(0, COfficer::kStateStandby1);
        officer.targetArea = c.targetBefore;
        // Not zero, so that the reset to 0 can be seen.
        officer.standbyTimer = 3.0f;
        // The last two arguments are the area's anchor, 1 * 5 + 2 = 7 on both axes, and 7 * 500 +
        // 250 gives the 3750 expected below.
        roster->DispatchOfficerToArea(static_cast<std::uint16_t>(officer.ownIndex), area.id, c.target, 7, 7);
        EXPECT_EQ(officer.HasState(COfficer::kStateHeadingForArea) != 0, c.headingAfter);
        EXPECT_EQ(static_cast<std::uint8_t>(officer.targetArea), c.target);
        EXPECT_EQ(officer.standbyTimer, 0.0f);
        EXPECT_EQ(officer.pos[0], 3750.0f);
        EXPECT_EQ(officer.pos[1], 3750.0f);
        EXPECT_EQ(officer.homeArea, area.id);
        EXPECT_EQ(officer.HasState(COfficer::kStateWithdrawn), 0);
    }
    // The group-3 move keeps the target and heads for a spawn cell of the area.
    COfficer& moved = AddStandby(0, COfficer::kStateStandby3);
    // No area has this id; the move must carry it over unchanged and so sets no heading bit.
    moved.targetArea = 9;
    roster->MoveOfficerToArea(static_cast<std::uint16_t>(moved.ownIndex), area.id, 7, 7);
    EXPECT_EQ(moved.targetArea, 9);
    EXPECT_EQ(moved.HasState(COfficer::kStateHeadingForArea), 0);
    EXPECT_NE(moved.moveTarget[0], 0.0f);
    EXPECT_EQ(moved.homeArea, area.id);
}

}  // namespace
