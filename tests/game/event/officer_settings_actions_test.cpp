// The mission actions that store one officer's settings: tags, bytes and flags, level and promotion, its
// squads' values and its body controller's flags.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_param_table.h"
#include "game/event/event_action_officer_settings.h"
#include "game/roster/commander.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/battle_params_fixture.h"

namespace {

// Shifts a 64-bit one, since the extended flags reach past bit 31: Bit(40) on a plain int would be
// undefined. n must stay below 64.
std::uint64_t Bit(std::uint32_t n) {
    return std::uint64_t{1} << n;
}

// Gives the settings tests a parameter table with known values and builds bodies for officers on
// demand. The fixture owns the controllers and units, while squads hold plain pointers to them.
class OfficerSettingsActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        // A fatal failure in the base set-up returns only from that call, so it is checked here
        // before the rest is built on it.
        if (HasFatalFailure()) return;
        // T(k) = value k x value 12: 100 points a band.
        SetTestBattleParams(params, {{1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}, {5, 5.0f}, {12, 100.0f}});
    }
    void TearDown() override {
        // The data pointer is taken off before the table is destroyed. The table may be missing
        // when the set-up stopped early, hence the check.
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        // One test lists commanders that live on its own stack. They are gone when this runs, so
        // the list is emptied before the base fixture takes the roster down.
        if (roster != nullptr) roster->commanders.count = 0;
        CMissionActionFixture::TearDown();
    }

    // The officer's ring squad becomes its own squad, its body a controller on a standing unit in the leader
    // slot; tracked: the squad stands as its own members.
    CUnitController& GiveBody(COfficer& officer, bool tracked) {
        // Needs an officer that already has a squad in its ring, since the first item is taken
        // without a check. The squad's flags are replaced, not added to.
        CSquad& squad = *static_cast<CSquad*>(officer.squads.items[0]);
        squad.flags = CSquad::kActive | (tracked ? CSquad::kSpawned : 0u);
        officer.ownSquad = &squad;
        CUnitController& body = AddMember(squad, 0);
        return body;
    }
    CUnitController& AddMember(CSquad& squad, std::uint32_t slot) {
        // Objects are held through unique_ptr so that growing the vectors does not move them and
        // the pointers stored in squads stay good. The slot is not checked and memberCount is left
        // alone, so a test that depends on the count sets it itself.
        bodies.push_back(std::make_unique<CUnitController>());
        units.push_back(std::make_unique<CUnit>());
        bodies.back()->unit = units.back().get();
        squad.members[slot] = bodies.back().get();
        return *bodies.back();
    }

    std::vector<std::uint8_t> params;
    std::vector<std::unique_ptr<CUnitController>> bodies;
    std::vector<std::unique_ptr<CUnit>> units;
};

// Each row runs one action and reads one field back. Byte fields keep the low byte, so 0x1234
// lands as 0x34 and 0x1FF as 0xFF, while the word field keeps 0xBEEF whole.
TEST_F(OfficerSettingsActionsTest, StoredSettingsLandInTheirFields) {
    struct {
        std::uint16_t type;
        std::vector<std::uint16_t> params;
        std::uint32_t (*read)(const COfficer&);
        std::uint32_t want;
    } cases[] = {
        {104, {0, 0x1234}, [](const COfficer& o) -> std::uint32_t { return o.unitByteA; }, 0x34},
        {119, {0}, [](const COfficer& o) -> std::uint32_t { return o.strengthValue; }, 30},
        {129, {0, 3}, [](const COfficer& o) -> std::uint32_t { return o.moveClass; }, 3},
        {131, {0, 9}, [](const COfficer& o) -> std::uint32_t { return o.speechByte; }, 9},
        {143, {0, 7}, [](const COfficer& o) -> std::uint32_t { return o.eventGroupA; }, 7},
        {146, {0, 8}, [](const COfficer& o) -> std::uint32_t { return o.eventGroupB; }, 8},
        {147, {0, 2}, [](const COfficer& o) -> std::uint32_t { return o.stageByte; }, 2},
        {212, {0, 0xBEEF, 0x1FF}, [](const COfficer& o) -> std::uint32_t { return o.eventWord; }, 0xBEEF},
        {212, {0, 0xBEEF, 0x1FF}, [](const COfficer& o) -> std::uint32_t { return o.eventWordNext; }, 0},
        {212, {0, 0xBEEF, 0x1FF}, [](const COfficer& o) -> std::uint32_t { return o.eventByte; }, 0xFF},
        {214, {0}, [](const COfficer& o) -> std::uint32_t { return o.moveFlag; }, 0},
        // An index past the table names entry 0.
        {143, {40, 5}, [](const COfficer& o) -> std::uint32_t { return o.eventGroupA; }, 5},
    };
    COfficer& officer = Add(1);
    Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Both fields start at values other than 0 in each case, so the rows that expect 0 show
        // that the action wrote it.
        officer.eventWordNext = 77;
        officer.moveFlag = 4;
        // Short rows are padded with zeros to four parameters; a row with more than four would run
        // past this array.
        std::uint16_t p[4] = {};
        for (std::size_t i = 0; i < c.params.size(); ++i) p[i] = c.params[i];
        RunAction(c.type, {p[0], p[1], p[2], p[3]});
        EXPECT_EQ(c.read(officer), c.want);
    }
}

TEST_F(OfficerSettingsActionsTest, FlagBitsAreSetOrClearedByTheirValue) {
    COfficer& officer = Add(1);
    RunAction(106, {0, 1});
    EXPECT_EQ(officer.extA, Bit(21));
    RunAction(106, {0, 2});
    EXPECT_EQ(officer.extA, 0u) << "any value but 1 clears bit 21";
    RunAction(149, {0});
    EXPECT_EQ(officer.extA, Bit(29));

    // Bit 31 is the last one the 32-bit field has. Bits 32 and 40 must change nothing, so 7 stays
    // 7, and clearing bit 5 of 0x21 has to leave bit 0 set.
    struct {
        std::uint16_t bit, set;
        std::uint32_t start, want;
    } script[] = {{5, 1, 0, 0x20}, {5, 0, 0x21, 0x1}, {31, 1, 0, 0x80000000u}, {32, 1, 0, 0}, {40, 1, 7, 7}};
    for (const auto& c : script) {
        SCOPED_TRACE(c.bit);
        officer.scriptFlags = c.start;
        RunAction(157, {0, c.bit, c.set});
        EXPECT_EQ(officer.scriptFlags, c.want);
    }
}

// Level L takes the points T(L - 1), so level 2 gives 100 and level 4 gives 300. In add mode the
// value counts as signed and is added to the weight: 0xFFFF is -1, which turns 5 into 4, and 0
// into a byte of 255.
TEST_F(OfficerSettingsActionsTest, LevelIsSetOrAddedToTheWeightWithTheStrengthFollowing) {
    struct {
        std::uint16_t value, addMode, freeze;
        std::uint16_t weight;
        std::uint8_t wantLevel;
        std::uint32_t wantPoints;
    } cases[] = {
        {0x102, 0, 0, 5, 2, 100},  // the low byte, level 2 from T(1)
        {3, 1, 0, 5, 6, 300},      // 5 + 3 capped at 6; team 1's top level keeps T(3)
        {0xFFFF, 1, 1, 5, 4, 300}, // 5 - 1
        {0xFFFF, 1, 0, 0, 255, 7}, // no floor: the level leaves the table and the points stay
        {0, 1, 0, 9, 9, 7},        // an add of 0 has no cap either
    };
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        officer.strengthValue = c.weight;
        // 7 is no value of T, so finding it afterwards means that the points were not touched.
        officer.gaugePoints = 7;
        RunAction(181, {0, c.value, c.addMode, c.freeze});
        EXPECT_EQ(officer.gaugeLevel, c.wantLevel);
        EXPECT_EQ(officer.gaugePoints, c.wantPoints);
        // The officer is shared by all rows, so the row after the freezing one also proves that
        // the bit is cleared again and not only set.
        EXPECT_EQ(officer.extA & Bit(40), c.freeze == 1 ? Bit(40) : 0u);
    }
}

TEST_F(OfficerSettingsActionsTest, ClearingEffectsFreesOnlyTheOfficersSlots) {
    Add(1);
    Add(1);
    roster->officerEffects[3].officer = 1;
    roster->officerEffects[5].officer = 0;
    RunAction(125, {1});
    EXPECT_TRUE(roster->officerEffects[3].IsFree());
    EXPECT_EQ(roster->officerEffects[5].officer, 0);
    // This slot was taken by hand and the action rightly left it, so the test frees it itself.
    roster->officerEffects[5].Clear();
}

TEST_F(OfficerSettingsActionsTest, BehaviourBytesKeepThoseGiven255) {
    COfficer& officer = Add(1);
    // 9 appears in none of the parameters, so a 9 left afterwards is a kept byte. 0x103 is not 255
    // and is stored as its low byte, 3.
    for (std::uint8_t& b : officer.behaviourBytes) b = 9;
    RunAction(182, {0, 1, 255, 0x103, 0xFF});
    const std::uint8_t want[4] = {1, 9, 3, 9};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(officer.behaviourBytes[i], want[i]) << i;
}

// The top differs by team: team 0 rises to level 6 with T(4) = 400 points, teams 1 and 2 to level
// 4 with T(3) = 300. Each case uses a new officer starting from level 1.
TEST_F(OfficerSettingsActionsTest, PromotionRaisesToTheTeamsTopLevel) {
    struct {
        std::uint8_t team, level;
        std::uint32_t points, flags;
    } cases[] = {{0, 6, 400, 0x200800 | 0x100}, {1, 4, 300, 0}, {2, 4, 300, 0}};
    // Indexes 0 to 2 taken: 2 is the group's player placeholder.
    for (std::uint32_t i = 0; i < 3; ++i) Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.team);
        COfficer& officer = Add(c.team);
        officer.gaugeLevel = 1;
        RunAction(185, {static_cast<std::uint16_t>(officer.ownIndex), 0});
        EXPECT_EQ(officer.gaugeLevel, c.level);
        EXPECT_EQ(officer.gaugePoints, c.points);
        // Team 0 at its top with the target tag and a free slot is ready for its special state.
        EXPECT_EQ(officer.gaugeFlags, c.flags);
    }
}

TEST_F(OfficerSettingsActionsTest, ARunningSpecialStateKeepsAReadyCommandersPromotionUnlessForced) {
    COfficer& commander = Add(1);
    commander.state |= COfficer::kStateLeader;
    commander.gaugeFlags = 0x100;
    COfficer& officer = Add(1);
    officer.gaugeLevel = 2;
    // Slot 1 names officer 0, the ready commander, as the one in a special state. While it runs, a
    // plain promotion leaves level 2; with the second parameter at 1 the state is ended first and
    // the level goes to 4.
    mission->specialActive[1] = 1;
    mission->specialOfficer[1] = 0;
    RunAction(185, {1, 0});
    EXPECT_EQ(officer.gaugeLevel, 2) << "not forced";
    RunAction(185, {1, 1});
    EXPECT_EQ(officer.gaugeLevel, 4);
    EXPECT_EQ(mission->specialActive[1], 0) << "the running special state ended for the promotion";
    EXPECT_EQ(mission->specialOfficer[1], COfficer::kNone16);
}

// Both values must be above 100: 100 with 200 fails on the first, 200 with 100 on the second, and
// 101 with 150 passes.
TEST_F(OfficerSettingsActionsTest, SquadValuesMarkTheOfficerStrongOnlyAboveAHundredBoth) {
    struct {
        std::uint16_t attack, defence;
        std::uint64_t want;
    } cases[] = {{100, 200, 0}, {101, 150, COfficer::kStateStrongSquads}, {200, 100, 0}};
    COfficer& officer = Add(1);
    CSquad second;
    // A second squad in the ring shows that the values reach beyond the officer's first squad. It
    // lives on this stack, so the count is cut back to 1 before the test ends.
    officer.squads.PushBack(&second);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        // The other bits of the state's second word stay as they are.
        constexpr std::uint64_t kSecondWord = COfficer::kStateStrongSquads | COfficer::kStateBodyOut;
        // Both bits are set before each case, so the strong bit has to be actively cleared when
        // the values fall short, while the body-out bit has to survive.
        officer.state |= kSecondWord;
        RunAction(186, {0, c.attack, c.defence});
        EXPECT_EQ(officer.state & kSecondWord, c.want | COfficer::kStateBodyOut);
        EXPECT_EQ(second.attackPercent, c.attack);
        EXPECT_EQ(second.defencePercent, c.defence);
    }
    officer.squads.count = 1;
}

TEST_F(OfficerSettingsActionsTest, LinkByteBindsAGateOnlyFromTheCommanderCountOn) {
    CCommander commanders[2];
    for (CCommander& commander : commanders) ASSERT_TRUE(roster->commanders.PushBack(&commander));
    struct {
        std::uint64_t ext;
        std::uint16_t value;
        std::uint8_t wantGate;
        int bound;
    } cases[] = {{Bit(20), 1, 200, 0}, {0, 5, 200, 0}, {Bit(20), 2, 2, 1}, {Bit(20), 7, 7, 1}};
    // With two commanders listed, values 0 and 1 are below the count and bind nothing, and 2 is
    // the first that binds a gate. Extended bit 20 is needed as well: without it 5 leaves the gate
    // at 200.
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        officer.targetGate = 200;
        // The state is rewritten for each case; otherwise the bound bit from value 2 would still
        // be there and the row for 7 would pass without binding.
        officer.state = COfficer::kStateExists;
        officer.extB = c.ext;
        RunAction(130, {0, c.value});
        EXPECT_EQ(officer.targetGate, c.wantGate);
        EXPECT_EQ(officer.HasState(COfficer::kStateGateBound), c.bound);
    }
}

TEST_F(OfficerSettingsActionsTest, BodyControllerFlagsFollowTheOfficer) {
    COfficer& officer = Add(1);
    RunAction(126, {0, 1});  // no body: nothing to flag
    CUnitController& body = GiveBody(officer, true);
    RunAction(126, {0, 1});
    EXPECT_EQ(body.state, CUnitController::kStateMirror2000A);
    // Cleared so that the next comparison sees just the flag set by this run and not the one from
    // the run before.
    body.state = 0;
    RunAction(126, {0, 0});
    EXPECT_EQ(body.state, CUnitController::kStateMirror2000B);

    RunAction(197, {0});
    EXPECT_EQ(body.state2, 0u) << "only with extended bit 16";
    officer.extA = Bit(16);
    RunAction(197, {0});
    EXPECT_EQ(body.state2, CUnitController::kState2ActionMirror);

    // The level byte goes; a body standing as its own member takes it at its refresh.
    body.state = 0;
    officer.levelByte = 3;
    RunAction(211, {0});
    EXPECT_EQ(officer.levelByte, 0);
    EXPECT_EQ(body.state, CUnitController::kStateOfficerRefresh);
    // A defeated body must not be given the refresh flag, so its state has to come out exactly as
    // it went in.
    body.state = CUnitController::kStateDefeated;
    RunAction(211, {0});
    EXPECT_EQ(body.state, CUnitController::kStateDefeated);

    // The stance is stored twice, on the officer and on the unit its body controls, and both
    // copies must agree.
    RunAction(183, {0, 12});
    EXPECT_EQ(officer.stanceValue, 12);
    EXPECT_EQ(body.unit->stanceValue, 12);
}

TEST_F(OfficerSettingsActionsTest, GuardReachesEveryStandingMemberButNotADownOfficer) {
    COfficer& officer = Add(1);
    CUnitController& body = GiveBody(officer, true);
    CSquad& squad = *officer.ownSquad;
    // The leader in slot 0 is not part of this count: 2 covers slots 1 and 2, so the controller in
    // slot 3 must stay untouched.
    squad.memberCount = 2;
    CUnitController& fallen = AddMember(squad, 1);
    fallen.state = CUnitController::kStateDefeated;
    CUnitController& standing = AddMember(squad, 2);
    // Past the member count: not a member.
    CUnitController& beyond = AddMember(squad, 3);
    RunAction(180, {0, 6, 1});
    EXPECT_EQ(officer.guardByte, 6);
    EXPECT_EQ(body.state, CUnitController::kStateOfficerRefresh);
    EXPECT_EQ(fallen.state, CUnitController::kStateDefeated);
    EXPECT_EQ(standing.state, CUnitController::kStateOfficerRefresh);
    EXPECT_EQ(beyond.state, 0u);
    // The third parameter switches the guard. At 0 the stored byte becomes 0 whatever the second
    // parameter says, here 6.
    RunAction(180, {0, 6, 0});
    EXPECT_EQ(officer.guardByte, 0);

    officer.state |= COfficer::kStatePlayerOfficer;
    RunAction(180, {0, 6, 1});
    EXPECT_EQ(officer.guardByte, 0) << "a down officer keeps its guard";
}

}  // namespace
