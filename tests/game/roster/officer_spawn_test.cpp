// An officer's spawn from its record, its retreat, withdrawal, appearance, defeat and changes of side, over
// a roster of the test's own officers and squads.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/event/battle_message_generator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "online/online_flags.h"
#include "tests/game/roster/officer_life_fixture.h"
#include "tests/support/officer_spawn_records.h"

namespace {

// The character row 300 comes through a spawn unchanged in the cases below, while 1605, 1610 and
// 1620 are exchanged for a pick of the team.
constexpr std::uint16_t kCharacter = 300;
constexpr std::uint16_t kEntry = 5;
// Ordinary records in these cases leave an officer at kind 0, so a kind of 1 shows that the value
// came through the entry row.
constexpr std::uint8_t kEntryKind = 1;
// Picks by team: picked officer 1000 + t, generic 1100 + t, commander 1300 + t.
constexpr std::uint16_t kPickedBase = 1000;
// The bases lie at least 100 apart and t stops at 2, so a value taken from the wrong row or column
// can't pass for the right one: 1101 is generic for team 1, 1301 commander for team 1.
constexpr std::uint16_t kGenericBase = 1100;
constexpr std::uint16_t kCommanderBase = 1300;

class OfficerSpawnTest : public COfficerLifeFixture {
protected:
    // Fills the two places a spawn looks things up: the setup's rows of picks per team, and the
    // database's path from a character to its entry row.
    void SetUp() override {
        COfficerLifeFixture::SetUp();
        // A fatal assertion in the base set-up leaves just that function, so without this test the
        // lines below would go on to write through record and database.
        if (HasFatalFailure()) return;
        // The columns cover teams 0 to 2. A neutral officer is team 3 and has no column, which is
        // why the neutral case below expects no pick.
        for (std::uint16_t t = 0; t < 3; ++t) {
            record->battle.setup.sideRows[0][t] = kPickedBase + t;
            record->battle.setup.sideRows[1][t] = kGenericBase + t;
            record->battle.setup.sideRows[3][t] = kCommanderBase + t;
        }
        // Two steps lead to the kind: row 300 names entry 5, and byte14 of entry 5 holds it. The
        // cases "kind 12" and "kind 13" expect to read that 1 back.
        database->file12850Table1[kCharacter].entryRow = kEntry;
        database->file12850Table1[kCharacter].value4 = 77;
        database->entryRows[kEntry].byte14 = kEntryKind;
    }

    // Adds a new officer on team 0 and spawns it from the record, so another team afterwards must
    // have come from the record's side. The bytes live in a local array and are gone once this
    // returns.
    COfficer& Spawned(const SSpawnRecordValues& values, std::uint32_t mode = 0) {
        COfficer& officer = AddOfficer(0);
        const auto bytes = MakeSpawnRecord(values);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't
        // stand in a function that returns a reference.
        EXPECT_EQ(officer.Spawn(officer.ownIndex, bytes.data(), mode), 1);
        return officer;
    }
};

// Each case spawns one record and compares the officer with a full row of expected values. Sides 0
// and 1 lead to team 0, side 3 to team 1, side 4 to team 2 and side 9 to team 3.
TEST_F(OfficerSpawnTest, SpawnRecordsFillTheOfficer) {
    constexpr std::uint64_t kPlayer = COfficer::kStatePlayerOfficer;
    constexpr std::uint64_t kWithdrawn = COfficer::kStateWithdrawn;
    // Three different bits of the record's extFlags, 15, 23 and 24, each end up as this one bit of
    // extA.
    constexpr std::uint64_t kBit12 = 1ull << 12;
    struct SCase {
        const char* what;
        SSpawnRecordValues record;
        bool secondPlayer;
        std::uint8_t team;
        // Compared under a mask of these three bits, so a new expectation on another state bit
        // needs the mask widened too.
        std::uint64_t state;  // of kPlayer | kWithdrawn | kStateLeader
        std::uint8_t playerIndex;
        std::uint16_t character;
        std::uint16_t trooper;
        std::uint8_t kind;
        bool extBit12;
    };
    // Team 1 shows the exchanges. Character 1610 becomes the picked 1001 and 1620 the commander
    // 1301, which then serves as trooper as well. Trooper 799 becomes the generic 1101, while 900
    // is kept. On team 3, which has no pick, trooper 900 becomes 810. Character 9000 has no table
    // row and passes through as it is.
    const SCase cases[] = {
        {"first player", {.character = kCharacter, .side = 0}, false, 0, kPlayer, 0, kCharacter, kGenericBase, 0,
         false},
        {"second player absent", {.character = kCharacter, .side = 1}, false, 0, kWithdrawn, 2, kCharacter,
         kGenericBase, 0, false},
        {"second player", {.character = kCharacter, .side = 1}, true, 0, kPlayer, 1, kCharacter, kGenericBase, 0,
         false},
        {"team 1, trooper 799", {.character = kCharacter, .side = 3, .trooper = 799}, false, 1, 0, 2, kCharacter,
         kGenericBase + 1, 0, false},
        {"team 2, trooper 1605", {.character = kCharacter, .side = 4, .trooper = 1605}, false, 2, 0, 2,
         kCharacter, kGenericBase + 2, 0, false},
        {"team 1, trooper 900", {.character = kCharacter, .side = 3, .trooper = 900}, false, 1, 0, 2, kCharacter,
         900, 0, false},
        {"neutral: no generic pick", {.character = kCharacter, .side = 9, .trooper = 900}, false, 3, 0, 2,
         kCharacter, 810, 0, false},
        {"picked officer", {.character = 1610, .side = 3}, false, 1, 0, 2, kPickedBase + 1, kGenericBase + 1, 0,
         false},
        {"generic officer", {.character = 1605, .side = 4}, false, 2, 0, 2, kGenericBase + 2, kGenericBase + 2, 0,
         false},
        {"commander pick", {.character = 1620, .side = 3, .trooper = 799}, false, 1, 0, 2, kCommanderBase + 1,
         kCommanderBase + 1, 0, false},
        {"kind 12", {.character = kCharacter, .side = 3, .kind = 12}, false, 1, COfficer::kStateLeader, 2,
         kCharacter, kGenericBase + 1, kEntryKind, false},
        {"kind 13", {.character = kCharacter, .side = 3, .kind = 13}, false, 1, 0, 2, kCharacter,
         kGenericBase + 1, kEntryKind, false},
        {"extended bit 15", {.character = kCharacter, .side = 3, .extFlags = 1ull << 15}, false, 1, 0, 2,
         kCharacter, kGenericBase + 1, 0, true},
        {"extended bit 23", {.character = kCharacter, .side = 3, .extFlags = 1ull << 23}, false, 1, 0, 2,
         kCharacter, kGenericBase + 1, 0, true},
        {"extended bit 24", {.character = kCharacter, .side = 3, .extFlags = 1ull << 24}, false, 1, 0, 2,
         kCharacter, kGenericBase + 1, 0, true},
        {"a character past the table", {.character = 9000, .side = 3}, false, 1, 0, 2, 9000, kGenericBase + 1, 0,
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that the second player of one case is not still present
        // in the next. Side 1 without this flag spawns withdrawn and with playerIndex 2.
        record->battle.progressFlags = c.secondPlayer ? kProgressFlagSecondPlayer : 0;
        COfficer& officer = Spawned(c.record);
        EXPECT_EQ(officer.team, c.team);
        EXPECT_EQ(officer.spawnTeam, c.team);
        EXPECT_EQ(officer.state & (kPlayer | kWithdrawn | COfficer::kStateLeader), c.state);
        EXPECT_EQ(officer.playerIndex, c.playerIndex);
        EXPECT_EQ(officer.characterId, c.character);
        EXPECT_EQ(officer.spawnCharacterId, c.character);
        EXPECT_EQ(officer.trooperId, c.trooper);
        EXPECT_EQ(officer.kind, c.kind);
        EXPECT_EQ((officer.extA & kBit12) != 0, c.extBit12);
        EXPECT_EQ(officer.gaugeLevel, 2) << "the gauge starts at level 2";
        EXPECT_EQ(officer.gaugePoints, 100u);
        // Tests the record's kind and not the officer's: records of kind 12 and 13 both give
        // officer kind 1, but the leader bit and the tag are expected for 12.
        if (c.record.kind == 12) {
            EXPECT_NE(officer.extA & (1ull << 36), 0u);
            EXPECT_EQ(officer.gaugeFlags, COfficer::kGaugeTargetTag) << "a commander of teams 1..3";
        }
    }
}

// The expected cursors are worked out beside the spawn from the same seed. A further draw taken by
// Spawn before or between these ten would shift the values that follow it.
TEST_F(OfficerSpawnTest, TheTenLineCursorsComeFromTheSharedGeneratorInOrder) {
    RandomState = 777;
    // Unsigned 32-bit arithmetic wraps, as the generator needs, and the upper 16 bits are the
    // draw. From seed 777 the first step gives 2732865806, whose upper half is 41700.
    std::uint32_t x = 777;
    std::uint32_t draws[10];
    for (std::uint32_t& draw : draws) {
        x = x * 1103515245u + 12345u;
        draw = x >> 16;
    }
    const COfficer& officer = Spawned({.character = kCharacter, .side = 3});
    // Slot 0 has five choices, slot 6 two and the rest three. The first draw, 41700, leaves 0 when
    // divided by 5.
    EXPECT_EQ(officer.lineCursor[0], draws[0] % 5);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(officer.lineCursor[i], draws[i] % 3) << i;
    EXPECT_EQ(officer.lineCursor[6], draws[6] & 1);
    for (int i = 7; i < 10; ++i) EXPECT_EQ(officer.lineCursor[i], draws[i] % 3) << i;
}

// While an online game is played, a computer officer is remote on the guest, and a player's
// officer is remote where the local player is another one. In the fourth case 0x100 is set and the
// officer of player 0 is still remote, since the local player is 1.
TEST_F(OfficerSpawnTest, AnOnlineOfficerIsHiddenByHostAndLocalPlayer) {
    constexpr std::uint32_t kPlaying = SOnlineFlags::kPlaying;
    const struct {
        const char* what;
        std::uint32_t onlineFlags;
        std::uint8_t side;
        std::uint32_t localPlayer;
        bool remote;
    } cases[] = {
        {"a computer officer on the host", kPlaying | 0x100, 3, 0, false},
        {"a computer officer on the guest", kPlaying, 3, 1, true},
        {"the local player's officer", kPlaying, 0, 0, false},
        {"the other player's officer", kPlaying | 0x100, 0, 1, true},
        {"offline", 0, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both run words must stand before the spawn: no update runs between Spawn and the check,
        // so the remote bit has to be settled within Spawn.
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        const COfficer& officer = Spawned({.character = kCharacter, .side = c.side});
        EXPECT_EQ(officer.HasState(COfficer::kStateRemote) != 0, c.remote);
    }
}

TEST_F(OfficerSpawnTest, ARetreatWithNothingSpawnedEndsWithdrawnAndWithoutSquadsWaitsForAPoint) {
    COfficer& withSquads = AddOfficer(1);
    CSquad& squad = AddSquad(withSquads);
    // The squad was never spawned, so nobody has to walk off. The retreat is over within this
    // call, which leaves the officer withdrawn and no longer retreating.
    EXPECT_EQ(withSquads.BeginRetreat(false, false), 1);
    EXPECT_NE(withSquads.state & COfficer::kStateWithdrawn, 0u);
    EXPECT_EQ(withSquads.IsRetreating(), 0);
    EXPECT_NE(squad.flags & CSquad::kAtGate, 0u);
    // The squad goes straight to its gate, without passing through a requested or a completed
    // withdrawal of its own.
    EXPECT_EQ(squad.flags & (CSquad::kWithdrawRequested | CSquad::kWithdrawn), 0u);

    // Without squads the officer waits; the roster has no area, so the search finds none and is tried once
    // more, 5 s later.
    COfficer& alone = AddOfficer(1);
    EXPECT_EQ(alone.BeginRetreat(false, false), 1);
    EXPECT_EQ(alone.IsRetreating(), 1);
    EXPECT_NE(alone.state & COfficer::kStateAwaitingRetreatPoint, 0u);
    // A negative timer means that no search is pending. The value -10 stays apart from the -5 that
    // a used-up retry leaves further down.
    EXPECT_EQ(alone.placeTimer, -10.0f);
    alone.Update(1.0f);
    EXPECT_EQ(alone.placeTimer, -10.0f) << "no search is pending";
    // The search is called by hand here. Its failure starts the 5 s countdown, which the update
    // above had no reason to run.
    alone.FindRetreatPoint();
    EXPECT_EQ(alone.placeTimer, 5.0f);
    const float steps[] = {2.0f, 2.0f, 2.0f};
    // The timer goes 5 - 2 = 3, then 3 - 2 = 1, and the third step takes it below zero. That
    // starts the second search, which fails as well and leaves -5 instead of a new countdown.
    // These small whole numbers are exact as floats, so EXPECT_EQ is enough.
    const float after[] = {3.0f, 1.0f, -5.0f};
    for (int i = 0; i < 3; ++i) {
        alone.Update(steps[i]);
        EXPECT_EQ(alone.placeTimer, after[i]) << i;
    }
    // At -5 the countdown stands still, however long the step, and the officer goes on waiting for
    // a point.
    alone.Update(10.0f);
    EXPECT_EQ(alone.placeTimer, -5.0f) << "not retried again";
    EXPECT_NE(alone.state & COfficer::kStateAwaitingRetreatPoint, 0u);
}

TEST_F(OfficerSpawnTest, RelocationCancelsARetreatAndAPlayersOfficerIgnoresRetreatAndWithdrawal) {
    COfficer& officer = AddOfficer(1);
    officer.state |= COfficer::kStateRetreating;
    // Any value other than 0 would do: it makes the clearing of the old target visible.
    officer.moveTarget[0] = 500.0f;
    const float point[2] = {2250.0f, 3250.0f};
    // The new place is taken as the home position, and the facing is held as pending. The last
    // argument, 3, comes back in moveFlag.
    EXPECT_EQ(officer.Relocate(0.5f, point, false, false, false, false, 3), 1);
    EXPECT_EQ(officer.IsRetreating(), 0);
    EXPECT_EQ(officer.moveTarget[0], 0.0f);
    EXPECT_EQ(officer.homePos[0], 2250.0f);
    EXPECT_EQ(officer.pendingFacing, 0.5f);
    EXPECT_EQ(officer.moveFlag, 3);

    COfficer& player = AddOfficer(0);
    player.state |= COfficer::kStatePlayerOfficer;
    AddSquad(player);
    // The whole state word is kept, since the three calls return 1 even when they do nothing.
    // Comparing all its bits is what shows that the officer ignored them.
    const std::uint64_t before = player.state;
    EXPECT_EQ(player.BeginRetreat(true, false), 1);
    EXPECT_EQ(player.Withdraw(), 1);
    EXPECT_EQ(player.BeginRetreatAfterDefeat(), 1);
    EXPECT_EQ(player.state, before);
}

// The steps build on each other: Appear needs the squads at the gate that Withdraw put there, and
// Revive needs the defeat before it. A step can't be moved or dropped without changing what the
// later ones start from.
TEST_F(OfficerSpawnTest, WithdrawAppearDefeatAndReviveInSequence) {
    COfficer& officer = AddOfficer(1, 1);
    CSquad& squad = AddSquad(officer);
    CSquad& reserve = AddSquad(officer);
    // The reserve begins at its gate, so that Appear has one squad to bring out and one to leave
    // behind.
    reserve.flags |= CSquad::kReserve | CSquad::kAtGate;

    EXPECT_EQ(officer.Withdraw(), 1);
    EXPECT_NE(squad.flags & CSquad::kAtGate, 0u);
    EXPECT_EQ(officer.Appear(true), 1);
    EXPECT_EQ(officer.HasStateBit5(), 0);
    EXPECT_NE(officer.state & COfficer::kStateHasAppeared, 0u);
    EXPECT_EQ(squad.flags & CSquad::kAtGate, 0u);
    EXPECT_NE(reserve.flags & CSquad::kAtGate, 0u) << "a reserve stays at its gate";

    // Defeat: the counter of kind 1, team 1 saturates; the message waits for game mode 2.
    mission->defeatCounts[1 * 3 + 1] = 0xFFFE;
    record->battle.setup.gameMode = 0;
    // Without a defeater the team comes from the second argument, here 2. The count at 1 * 3 + 1 =
    // 4 goes from 0xFFFE to 0xFFFF.
    EXPECT_EQ(officer.Defeat(nullptr, 2), 1);
    EXPECT_EQ(officer.defeater, COfficer::kNone16);
    EXPECT_EQ(officer.defeaterTeam, 2);
    EXPECT_EQ(mission->defeatCounts[4], 0xFFFF);
    EXPECT_EQ(mission->generatorCount, 0u) << "no defeat message in game modes 0 and 1";
    record->battle.setup.gameMode = 2;
    COfficer& defeater = AddOfficer(0);
    // A given defeater outweighs the argument: its own team 0 is stored, not 3. The count is
    // already 0xFFFF and must not wrap to 0.
    EXPECT_EQ(officer.Defeat(&defeater, 3), 1);
    EXPECT_EQ(mission->defeatCounts[4], 0xFFFF);
    EXPECT_EQ(officer.defeater, defeater.ownIndex);
    EXPECT_EQ(officer.defeaterTeam, 0);
    // Fatal on failure, because the next line follows generators[0].
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->kind, 2u);

    // Defeated with nothing spawned: the next update retreats after the defeat, which ends at once.
    officer.Update(0.1f);
    EXPECT_NE(officer.state & COfficer::kStateWithdrawn, 0u);

    // Puts the squad out of play with a strength of 1, so that both the cleared flag and the
    // refill to 700 can be seen after Revive.
    squad.flags |= CSquad::kOutOfPlay;
    squad.leaderStrength = 1;
    EXPECT_EQ(officer.Revive(0), 1);
    EXPECT_EQ(officer.HasStateBit4(), 0);
    EXPECT_EQ(squad.flags & CSquad::kOutOfPlay, 0u);
    EXPECT_EQ(squad.leaderStrength, 700);
}

TEST_F(OfficerSpawnTest, AllSquadsOutAndRestoreSquads) {
    COfficer& officer = AddOfficer(1);
    officer.CheckAllSquadsOut();
    EXPECT_EQ(officer.HasStateBit3(), 1) << "an empty ring counts as all out";
    // Cleared by hand, so that the 0 expected after the next check shows that one squad still in
    // play keeps the bit from being set.
    officer.state &= ~COfficer::kStateAllSquadsOut;
    CSquad& a = AddSquad(officer);
    CSquad& b = AddSquad(officer, 700, 700);
    a.flags |= CSquad::kOutOfPlay;
    officer.CheckAllSquadsOut();
    EXPECT_EQ(officer.HasStateBit3(), 0);
    b.flags |= CSquad::kOutOfPlay;
    officer.CheckAllSquadsOut();
    EXPECT_EQ(officer.HasStateBit3(), 1);

    b.flags &= ~CSquad::kOutOfPlay;
    b.leaderStrength = 10;
    b.membersLeft = 1;
    // The two squads need different repairs. The first was out of play and comes back, while the
    // second was in play but worn down and has its strengths refilled.
    EXPECT_EQ(officer.RestoreSquads(), 1);
    EXPECT_EQ(b.leaderStrength, 700);
    // Whole-number division gives 233, and the factor 1 is the number of members left that was set
    // above.
    EXPECT_EQ(b.poolStrength, 700 / 3 * 1);
    EXPECT_EQ(a.flags & CSquad::kOutOfPlay, 0u);
}

// Officers a and b point at each other and c stands apart. The call on a must reach b through the
// link, stop on coming back to a, and leave c alone.
TEST_F(OfficerSpawnTest, ALinkedChainChangesSideTogetherAndACycleEnds) {
    COfficer& a = AddOfficer(1);
    COfficer& b = AddOfficer(1);
    COfficer& c = AddOfficer(1);
    CSquad& squad = AddSquad(b);
    a.state |= COfficer::kStateChainHead;
    // The link is held in one byte, so the cast keeps an index just up to 255.
    a.linkedOfficer = static_cast<std::uint8_t>(b.ownIndex);
    b.state |= COfficer::kStateChainHead;
    b.linkedOfficer = static_cast<std::uint8_t>(a.ownIndex);
    // Away from the starting gauge on purpose: the change of side must bring b back to level 2,
    // 100 points and no flags, as after a spawn.
    b.gaugeLevel = 4;
    b.gaugeFlags = COfficer::kGaugeFired70 | COfficer::kGaugeObjectiveSkip;
    a.SetTeam(2);
    EXPECT_EQ(a.team, 2);
    EXPECT_EQ(b.team, 2);
    EXPECT_EQ(c.team, 1);
    EXPECT_EQ(squad.team, 2);
    EXPECT_EQ(b.gaugeLevel, 2);
    EXPECT_EQ(b.gaugePoints, 100u);
    EXPECT_EQ(b.gaugeFlags, 0u);

    // A special officer that changes side gives its team's slot back.
    mission->specialActive[2] = 1;
    // The slot's index is the team, so c holds the slot of team 2 and must be on that team before
    // it is converted.
    mission->specialOfficer[2] = static_cast<std::uint16_t>(c.ownIndex);
    // Written straight to the field and not through SetTeam, so that giving the slot back is left
    // to ConvertToTeam alone.
    c.team = 2;
    c.ConvertToTeam(0);
    EXPECT_EQ(mission->specialOfficer[2], COfficer::kNone16);
    EXPECT_EQ(mission->specialActive[2], 0);
    EXPECT_EQ(c.team, 0);
    // For team 0 the generic pick is 1100 + 0, used for character and trooper alike.
    EXPECT_EQ(c.characterId, 1100);
    EXPECT_EQ(c.trooperId, 1100);
}

// A team the roster does not have (an owner of "none" or a damaged value) moves nobody.
TEST_F(OfficerSpawnTest, ATeamPastTheRostersTeamsLeavesTheOfficerAsItWas) {
    COfficer& officer = AddOfficer(1);
    CSquad& squad = AddSquad(officer);
    const std::uint16_t character = officer.characterId;
    // These are the first value past teams 0 to 2, the next one, and the largest a byte holds.
    // Spawn does give a neutral officer team 3, but neither of these calls moves an officer there.
    for (std::uint8_t team : {std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{255}}) {
        officer.SetTeam(team);
        officer.ConvertToTeam(team);
        // The braces turn the byte into an int, which prints as a number and not as a character.
        EXPECT_EQ(officer.team, 1) << int{team};
        EXPECT_EQ(squad.team, 1) << int{team};
        EXPECT_EQ(officer.characterId, character) << int{team};
    }
}

TEST_F(OfficerSpawnTest, APlayersPlacementTakesEffectOnceAndKeysItsCamerasByPlayer) {
    COfficer& officer = AddOfficer(0);
    // A negative facing means that no placement is pending, which the checks below rely on.
    officer.pendingFacing = -1.0f;
    const float point[2] = {1250.0f, 1750.0f};
    // Returns 1 even though this officer is not yet a player's, so the unchanged facing is the
    // sign that nothing was placed.
    EXPECT_EQ(officer.SetPlayerPlacement(point), 1);
    EXPECT_LT(officer.pendingFacing, 0.0f) << "only a player's officer is placed";
    officer.state |= COfficer::kStatePlayerOfficer;
    officer.playerIndex = 1;
    // The 2 passed here comes out as a facing of pi. Position and home stay for the following call
    // to set.
    EXPECT_EQ(officer.PlacePlayerOfficer(point, 2, false, true), 1);
    EXPECT_FLOAT_EQ(officer.pendingFacing, 3.1415927f);
    // Applying moves the officer and its home to the point, then makes the facing negative again,
    // so that a second call would find nothing pending.
    officer.ApplyPlayerPlacement();
    EXPECT_EQ(officer.pos[0], 1250.0f);
    EXPECT_EQ(officer.homePos[1], 1750.0f);
    EXPECT_LT(officer.pendingFacing, 0.0f);
}

// Readiness needs three things together: at least one squad, no squad still spawned, and the
// officer withdrawn. The test supplies them one after another.
TEST_F(OfficerSpawnTest, AWithdrawalIsReadyOnceWithdrawnWithoutSpawnedSquads) {
    COfficer& officer = AddOfficer(1);
    EXPECT_FALSE(officer.IsWithdrawReady()) << "an officer without squads never is";
    CSquad& squad = AddSquad(officer);
    squad.flags |= CSquad::kSpawned;
    // With a spawned squad the retreat can't end at once, unlike that of a squad which never took
    // the field.
    officer.BeginRetreat(false, false);
    EXPECT_FALSE(officer.IsWithdrawReady()) << "its members still stand on the field";
    squad.flags &= ~CSquad::kSpawned;
    EXPECT_FALSE(officer.IsWithdrawReady()) << "not yet withdrawn";
    officer.Withdraw();
    EXPECT_TRUE(officer.IsWithdrawReady());
}

}  // namespace
