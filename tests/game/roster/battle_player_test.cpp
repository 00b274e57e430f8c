/*
 * Checks a battle player's pending area effects, its binding to an officer and squad, and its
 * snapshot record. The fixture fills a roster's tables with pointers to its own arrays, so results
 * are compared by address. A snapshot stores indices and a read turns them back into pointers
 * through those tables, so writer and reader need the same roster contents. Tests that reuse the
 * player start it over with Init, which empties both effect entries.
 */
#include "game/roster/battle_player.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "tests/support/archive_fixture.h"

namespace {

class BattlePlayerTest : public CArchiveFixture {
protected:
    BattlePlayerTest() : CArchiveFixture("battle_player_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = std::make_unique<CBattleRoster>(GetPool(5));
        for (std::uint16_t i = 0; i < 3; ++i) {
            officers[i].ownIndex = i;
            squads[i].ownIndex = i;
            // Controller indices start at 5 while table positions start at 0, so a lookup that
            // mixed up the two would fail: the controller at position 1 must be stored as 6.
            controllers[i].index = 5u + i;
            ASSERT_TRUE(roster->officerTable.PushBack(&officers[i]));
            ASSERT_TRUE(roster->squadTable.PushBack(&squads[i]));
            ASSERT_TRUE(roster->activeControllers.PushBack(&controllers[i]));
        }
        player.Init();
    }

    void TearDown() override {
        // Entries pushed by a test may point to its locals, which are gone by now, so the tables
        // may only give up their storage here, without following the pointers.
        ReleaseArrayStorage(&roster->officerTable);
        ReleaseArrayStorage(&roster->squadTable);
        ReleaseArrayStorage(&roster->activeControllers);
        ReleaseArrayStorage(&roster->areaTable);
        CArchiveFixture::TearDown();
    }

    std::unique_ptr<CBattleRoster> roster;
    COfficer officers[3];
    CSquad squads[3];
    CUnitController controllers[3];
    CBattlePlayer player;
};

TEST_F(BattlePlayerTest, InitFreesBothPendingEntriesAndAThirdRequestIsDropped) {
    for (const SPendingAreaEffect& entry : player.pendingEffects) {
        EXPECT_EQ(entry.effect, 0xFFFF);
        EXPECT_EQ(entry.first, 0);
        EXPECT_EQ(entry.second, 0);
        EXPECT_EQ(entry.third, 0xFFFF);
    }
    EXPECT_EQ(player.pending, 0);
    player.QueueAreaEffect(3, 1, -2, 7);
    player.QueueAreaEffect(4, 0, 0, 8);
    player.QueueAreaEffect(5, 0, 0, 9);
    // The field is a flag, not a count: it reads 1 after three requests, two of them accepted, and
    // also after a single request in the snapshot test.
    EXPECT_EQ(player.pending, 1);
    EXPECT_EQ(player.pendingEffects[0].effect, 3);
    EXPECT_EQ(player.pendingEffects[0].second, -2);
    EXPECT_EQ(player.pendingEffects[1].effect, 4);
    EXPECT_EQ(player.pendingEffects[1].third, 8);
}

TEST_F(BattlePlayerTest, QueuedAreaEffectsWaitUntilThePlayerStandsInAnAreaOfTeamOne) {
    // Two areas of one 2,500-unit cell each: (1, 1) and (2, 1).
    CBattleArea areas[2];
    for (std::int8_t i = 0; i < 2; ++i) {
        areas[i].cellCount = 1;
        areas[i].cells[0][0] = static_cast<std::int8_t>(1 + i);
        areas[i].cells[0][1] = 1;
        ASSERT_TRUE(roster->areaTable.PushBack(&areas[i]));
    }
    player.controller = &controllers[0];
    player.QueueAreaEffect(3, 1, 0, 7);
    player.QueueAreaEffect(4, 0, 1, 8);
    struct {
        const char* what;
        float x;
        std::int32_t owner;
        std::uint32_t flags;
        bool flushed;
    } steps[] = {
        {"outside every area", 200.0f, 1, 0, false},
        {"in an area of team 0", 3000.0f, 0, 0, false},
        {"in a released area of team 1", 3000.0f, 1, CBattleArea::kReleased, false},
        {"in an area of team 1", 5100.0f, 1, 0, true},
    };
    // The queue is filled once, so the step that flushes has to come last; the earlier ones must
    // leave both entries in place.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Dividing by the cell size gives the cell: x 200 is cell 0, x 3000 cell 1 and x 5100 cell
        // 2, with z 3000 in cell 1 throughout.
        controllers[0].position = {step.x, 0.0f, 3000.0f, 1.0f};
        for (CBattleArea& area : areas) {
            area.owner = step.owner;
            area.flags = step.flags;
        }
        player.FlushAreaEffects(*roster);
        EXPECT_EQ(player.pending, step.flushed ? 0 : 1);
        EXPECT_EQ(player.pendingEffects[0].effect, step.flushed ? 0xFFFF : 3);
        EXPECT_EQ(player.pendingEffects[1].third, step.flushed ? 0xFFFF : 8);
    }
}

TEST_F(BattlePlayerTest, BindMakesAPlayersOfficerAndSquadAndRefusesOthers) {
    struct {
        const char* what;
        std::uint8_t playerIndex;
        std::uint16_t squadIndex;
        int result;
        const CSquad* squad;
    } cases[] = {
        {"player 0", 0, 1, 1, &squads[1]},
        {"player 1, squad index past the table", 1, 40, 1, &squads[0]},
        {"no player", 2, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh officer per case starts without the state bit and the bound mark that an
        // accepted Bind sets.
        COfficer officer;
        officer.playerIndex = c.playerIndex;
        officer.ownSquadIndex = c.squadIndex;
        for (CSquad& squad : squads) {
            squad.flags = CSquad::kActive;
            squad.memberCount = squad.membersLeft = 5;
        }
        // Without this the squad of the preceding case could still be set when the refused officer
        // expects none.
        player.Init();
        EXPECT_EQ(player.Bind(&officer, *roster), c.result);
        // The officer is recorded even when Bind refuses it; just the squad and the marks stay
        // unset.
        EXPECT_EQ(player.officer, &officer);
        EXPECT_EQ(player.squad, c.squad);
        EXPECT_EQ((officer.state & COfficer::kStatePlayerOfficer) != 0, c.result == 1);
        EXPECT_EQ(officer.playerBound, c.result);
        if (c.squad != nullptr) {
            EXPECT_EQ(c.squad->flags, CSquad::kActive | CSquad::kSpawned | CSquad::kPlayerSquad);
            EXPECT_EQ(c.squad->memberCount, 0);
            EXPECT_EQ(c.squad->membersLeft, 0);
        }
    }
}

TEST_F(BattlePlayerTest, TheSnapshotRecordRoundTripsByTableIndex) {
    player.attackTime = 2.5f;
    player.defenceTime = 0.25f;
    player.attackBonus = 10;
    player.defenceBonus = 20;
    player.countdown = 7;
    player.QueueAreaEffect(12, -1, 2, 300);
    player.officer = &officers[2];
    player.squad = &squads[1];
    player.controller = &controllers[1];
    player.secondOfficer = &officers[0];
    for (std::uint32_t position : {0u, 1u}) {
        SCOPED_TRACE(position);
        std::vector<std::uint8_t> bytes(64, 0xAA);
        const std::uint8_t* end = player.WriteSnapshot(bytes.data(), position);
        // An odd start costs one padding byte: from position 1 the record ends after 43 bytes, and
        // the index words at offset 33 land on even stream position 34.
        ASSERT_EQ(end - bytes.data(), 42 + static_cast<std::ptrdiff_t>(position));
        // Officer 2, squad 1, pool index 6, officer 0, none.
        const std::uint32_t at = 32 + position;
        EXPECT_EQ(zuno::LoadU16(&bytes[at]), 2);
        EXPECT_EQ(zuno::LoadU16(&bytes[at + 4]), 6);
        EXPECT_EQ(zuno::LoadU16(&bytes[at + 8]), 0xFFFF);

        // The reader must stand at the position the writer was given, or it would skip a different
        // amount of padding; the leading zeros supply that offset.
        std::vector<std::uint8_t> stream(position, 0);
        stream.insert(stream.end(), bytes.begin(), bytes.begin() + (end - bytes.data()));
        zuno::CByteReader in(stream.data(), static_cast<std::uint32_t>(stream.size()));
        in.Skip(position);
        CBattlePlayer read;
        read.Init();
        ASSERT_EQ(read.ReadSnapshot(in, *roster), 1);
        EXPECT_EQ(in.GetRemaining(), 0u);
        EXPECT_FLOAT_EQ(read.attackTime, 2.5f);
        EXPECT_FLOAT_EQ(read.defenceTime, 0.25f);
        EXPECT_EQ(read.countdown, 7);
        EXPECT_EQ(read.pending, 1);
        EXPECT_EQ(read.pendingEffects[0].effect, 12);
        EXPECT_EQ(read.pendingEffects[0].first, -1);
        EXPECT_EQ(read.pendingEffects[1].effect, 0xFFFF);
        EXPECT_EQ(read.officer, &officers[2]);
        EXPECT_EQ(read.squad, &squads[1]);
        EXPECT_EQ(read.controller, &controllers[1]);
        EXPECT_EQ(read.secondOfficer, &officers[0]);
        EXPECT_EQ(read.thirdOfficer, nullptr);
    }
}

TEST_F(BattlePlayerTest, ReadingFallsBackToFirstEntriesAndAShortRecordChangesNothing) {
    std::uint8_t record[42] = {};
    // Five index words start at byte 32, low byte first: officer 9, squad 9, controller 77, second
    // officer 999, third officer 1.
    std::uint8_t* at = record + 32;
    for (std::uint16_t value :
         {std::uint16_t{9}, std::uint16_t{9}, std::uint16_t{77}, std::uint16_t{999}, std::uint16_t{1}}) {
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at += 2;
    }
    zuno::CByteReader in(record, sizeof(record));
    ASSERT_EQ(player.ReadSnapshot(in, *roster), 1);
    EXPECT_EQ(player.officer, &officers[0]);
    EXPECT_EQ(player.squad, &squads[0]);
    EXPECT_EQ(player.controller, &controllers[0]);
    // An unknown index falls back to the first entry for the officer, squad and controller, but to
    // null for the second officer.
    EXPECT_EQ(player.secondOfficer, nullptr);
    EXPECT_EQ(player.thirdOfficer, &officers[1]);

    CBattlePlayer untouched;
    untouched.Init();
    untouched.countdown = 4;
    // One byte short of the 42 needed: the read has to fail before it stores anything, so the
    // countdown keeps its 4.
    zuno::CByteReader shortIn(record, 41);
    EXPECT_EQ(untouched.ReadSnapshot(shortIn, *roster), 0);
    EXPECT_TRUE(shortIn.HasError());
    EXPECT_EQ(untouched.countdown, 4);
    EXPECT_EQ(untouched.officer, nullptr);
}

}  // namespace
