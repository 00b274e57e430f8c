/*
 * Checks how an officer is stored, restored and asked about its state, mostly without running a
 * battle. Its leading block is copied byte for byte, while the snapshot around it keeps squads and
 * other officers as table indices, which reading turns back into pointers through the roster's
 * tables. Other tests set bits directly in state, extA and extB and compare the answers with
 * tables of cases. Roster, parameter table and battle manager are shared global objects: tests
 * that need them create them, and the fixture's tear-down releases them after emptying the tables
 * that point at the tests' own objects.
 */
#include "game/roster/officer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer_ai.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/battle_param_table_writer.h"

namespace {

using Block = std::array<std::uint8_t, COfficer::kBlockSize>;
using Record = std::array<std::uint8_t, COfficer::kSnapshotSize>;

// Reads the low byte first, without the reader under test, so that a mistake in byte order can't
// cancel itself out. The caller must keep at + 1 within the buffer.
std::uint16_t U16At(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The upper half is widened before the shift, because a 16-bit value would be promoted to a signed
// int and 0xBF80 shifted by 16 doesn't fit in one. The bytes 00 00 80 BF give 0xBF800000.
std::uint32_t U32At(const std::uint8_t* bytes, std::size_t at) {
    return U16At(bytes, at) | static_cast<std::uint32_t>(U16At(bytes, at + 2)) << 16;
}

// Every byte different from its neighbours, so that a field read from or written to the wrong place shows.
Block PatternBlock() {
    Block block;
    // The sequence runs 3, 10, 17 and so on, cut to one byte. As 7 and 256 share no factor, a
    // value comes back only after 256 bytes, so a shift by a smaller distance shows.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return block;
}

// Owns the squads used by the tests and clears the global objects after each one, whether or not
// the test created them.
class OfficerTest : public CArchiveFixture {
protected:
    OfficerTest() : CArchiveFixture("officer_") {}

    void TearDown() override {
        // The tables hold the test's own officers and squads: the roster must not release them.
        if (CBattleRoster* roster = GetBattleRoster()) {
            // A count of 0 hides the entries from the release below. The officers are locals of a
            // test and already gone by now, and the squads belong to the vector of this fixture.
            roster->officerTable.count = 0;
            roster->squadTable.count = 0;
        }
        // The global objects go first and the base fixture last, so that they are released while
        // what the base set up is still in place.
        ReleaseBattleRoster();
        CBattleParamTable::Destroy();
        FreeBattleManager();
        CArchiveFixture::TearDown();
    }

    // A squad that counts as active, known to the roster's squad table by its index.
    CSquad& ActiveSquad(std::uint32_t tableIndex) {
        // Each squad is allocated on its own, since the roster and the officers keep plain
        // pointers to it. Squads stored directly in the vector would move when it grows.
        squads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *squads.back();
        squad.flags = CSquad::kActive;
        // Must equal the squad's position in the roster's table: a snapshot stores this number,
        // and reading looks the squad up by it.
        squad.ownIndex = tableIndex;
        return squad;
    }

    // Members are destroyed after TearDown has run, so the squads still exist while the roster is
    // released.
    std::vector<std::unique_ptr<CSquad>> squads;
    // The battle manager's heap outlives the manager, which the tear-down frees.
    CFailingAllocator battleHeap{64 << 20};
};

// Reading must use up exactly kBlockSize bytes, and writing must give the same bytes back. A field
// missing from either side, or the two swapped, breaks the comparison.
TEST_F(OfficerTest, TheLeadingBlockRoundTripsByteForByte) {
    const Block pattern = PatternBlock();
    COfficer officer;
    zuno::CByteReader in(pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    ASSERT_TRUE(officer.ReadBlock(in));
    EXPECT_EQ(in.GetOffset(), COfficer::kBlockSize);

    // Starts as zeros, so that a byte WriteBlock leaves out doesn't already hold the pattern.
    Block written{};
    officer.WriteBlock(written.data());
    EXPECT_EQ(written, pattern);
}

// The round trip alone would still pass if reading and writing shared the same wrong offset. Fixed
// offsets and byte order are therefore checked here against values set in the fields.
TEST_F(OfficerTest, FieldsLieAtTheirOffsetsLittleEndian) {
    COfficer officer;
    // The low word is 0x21, bits 0 and 5. Bit 33 is bit 1 of the second word, so 0x2 is expected
    // at byte 4.
    officer.state = 0x0000000200000021ull;  // exists... withdrawn, and second-word bit 33
    officer.gaugeFlags = COfficer::kGaugeBit24;
    officer.homeArea = 0x1234;
    officer.team = 2;
    officer.pendingFacing = -1.0f;
    officer.marchDirection = 8;
    Block written{};
    officer.WriteBlock(written.data());

    EXPECT_EQ(U32At(written.data(), 0), 0x21u);
    EXPECT_EQ(U32At(written.data(), 4), 0x2u) << "the second word of state";
    // The field begins at byte 24, and its bits 24 to 31 lie three bytes further on.
    EXPECT_EQ(written[27], 0x01) << "gaugeFlags bit 24 is the record's byte 27";
    EXPECT_EQ(U16At(written.data(), 164), 0x1234);
    EXPECT_EQ(written[370], 2);
    // This is -1.0f in IEEE single precision: the sign bit and an exponent field of 127.
    EXPECT_EQ(U32At(written.data(), 188), 0xBF800000u);
    EXPECT_EQ(written[416], 8);
}

// One byte too few must be noticed before any field is changed. The team, set to 1 beforehand,
// would otherwise take its value from the pattern.
TEST_F(OfficerTest, AShortBlockOrRecordFailsAndChangesNothing) {
    const Block pattern = PatternBlock();
    COfficer officer;
    officer.team = 1;
    zuno::CByteReader shortBlock(pattern.data(), COfficer::kBlockSize - 1);
    EXPECT_FALSE(officer.ReadBlock(shortBlock));
    EXPECT_TRUE(shortBlock.HasError());
    EXPECT_EQ(officer.team, 1);

    Record record{};
    std::memcpy(record.data(), pattern.data(), pattern.size());
    zuno::CByteReader shortRecord(record.data(), COfficer::kSnapshotSize - 1);
    EXPECT_EQ(officer.ReadSnapshot(shortRecord, 4), 0);
    EXPECT_TRUE(shortRecord.HasError());
    EXPECT_EQ(officer.team, 1);
    // The index passed in, 4, is taken over only when the read succeeds.
    EXPECT_EQ(officer.ownIndex, COfficer::kNone16);
}

TEST_F(OfficerTest, TheSnapshotRecordRebuildsTheRingAndListsFromTheTables) {
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    COfficer others[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The index must match the place in the table, since it is what the snapshot of another
        // officer stores for this one.
        others[i].ownIndex = i;
        ASSERT_TRUE(roster->officerTable.PushBack(&others[i]));
    }
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(roster->squadTable.PushBack(&ActiveSquad(i)));

    COfficer officer;
    const Block pattern = PatternBlock();
    zuno::CByteReader block(pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    ASSERT_TRUE(officer.ReadBlock(block));
    // Added as 2 and then 0, against the order of the table, so that the snapshot is seen to keep
    // the order of the ring.
    officer.AddSquad(static_cast<CSquad*>(roster->squadTable.items[2]));
    officer.AddSquad(static_cast<CSquad*>(roster->squadTable.items[0]));
    // The pattern gives the first byte of gaugeFlags the value 24 * 7 + 3 = 171, or 0xAB, which
    // includes bit 0x20. With a special bit set, WriteSnapshot would write a substitute gauge, and
    // the comparison of the two records below would no longer concern the live one.
    officer.gaugeFlags &= ~(COfficer::kGaugeSpecialPlayer0 | COfficer::kGaugeSpecialPlayer1);
    ASSERT_TRUE(officer.contacts.PushBack(&others[1]));
    ASSERT_TRUE(officer.spareList.PushBack(&others[0]));

    Record written{};
    EXPECT_EQ(officer.WriteSnapshot(written.data()), written.data() + COfficer::kSnapshotSize);
    // Indices take two bytes each: the ring starts at 448, the contacts at 468 and the spare list
    // at 532. Unused places hold 0xFFFF.
    EXPECT_EQ(U16At(written.data(), 448), 2);
    EXPECT_EQ(U16At(written.data(), 450), 0);
    EXPECT_EQ(U16At(written.data(), 452), 0xFFFF) << "past the ring's count";
    EXPECT_EQ(U16At(written.data(), 468), 1);
    EXPECT_EQ(U16At(written.data(), 470), 0xFFFF);
    EXPECT_EQ(U16At(written.data(), 532), 0);

    COfficer restored;
    ASSERT_EQ(restored.Reset(), 1);
    zuno::CByteReader in(written.data(), static_cast<std::uint32_t>(written.size()));
    ASSERT_EQ(restored.ReadSnapshot(in, 7), 1);
    // The officer's own index comes from the argument and is not read from the record.
    EXPECT_EQ(restored.ownIndex, 7u);
    ASSERT_EQ(restored.GetSquadCount(), 2u);
    // The stored index 2 has become a pointer again, to the same squad object that the table
    // holds.
    EXPECT_EQ(restored.GetSquad(0), roster->squadTable.items[2]);
    ASSERT_EQ(restored.contacts.count, 1);
    EXPECT_EQ(restored.contacts.items[0], &others[1]);
    ASSERT_EQ(restored.spareList.count, 1);
    EXPECT_EQ(restored.spareList.items[0], &others[0]);

    // Writing the restored officer once more covers the fields that are not compared one by one.
    Record again{};
    restored.WriteSnapshot(again.data());
    EXPECT_EQ(again, written);

    // An index past the table's end takes its first entry.
    written[448] = 40;
    // The changed byte turns the first index from 2 into 40, while the table holds three squads.
    // Reading still succeeds and takes entry 0.
    COfficer fallback;
    zuno::CByteReader past(written.data(), static_cast<std::uint32_t>(written.size()));
    ASSERT_EQ(fallback.ReadSnapshot(past, 0), 1);
    EXPECT_EQ(fallback.GetSquad(0), roster->squadTable.items[0]);
}

// While a special bit is set, the snapshot stores a gauge computed from the parameter table
// instead of the live one. The officer itself must stay as it was.
TEST_F(OfficerTest, ASnapshotDuringAPlayersSpecialStateWritesASubstituteGauge) {
    CBattleParamTable* table = CreateBattleParamTable(GetPool(1), GetPool(1));
    ASSERT_NE(table, nullptr);
    const std::vector<std::uint8_t> image =
        content::WriteBattleParamTable({{1, 2.0f}, {2, 3.5f}, {12, 100.25f}});
    table->data = static_cast<std::uint8_t*>(
        GetPool(1)->Allocate(static_cast<std::int32_t>(image.size()), &kGameAllocInfo));
    ASSERT_NE(table->data, nullptr);
    // The table is filled by hand in place of a load, which takes data, size and the loaded mark
    // together.
    std::memcpy(table->data, image.data(), image.size());
    table->size = static_cast<std::uint32_t>(image.size());
    table->loaded = 1;
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    auto linked = std::make_unique<CUnit>();
    linked->stateFlags.words[1] = CUnit::kState1Linked;
    auto plain = std::make_unique<CUnit>();

    COfficer officer;
    officer.gaugeLevel = 6;
    officer.gaugePoints = 9000;
    // Bit 0x1 is an ordinary flag and has to survive in the record, while the special bits are
    // removed from it.
    officer.gaugeFlags = 0x1 | COfficer::kGaugeSpecialPlayer1;
    // Level 3 needs both a linked unit and this officer as the focus; if either is missing, the
    // level is 2. The expected points agree with the table's values cut to whole numbers: 2.0 *
    // 100.25 = 200.5 gives 200, and 3.5 * 100.25 = 350.875 gives 350.
    const struct {
        const char* name;
        CUnit* unit;
        bool focused;
        std::uint8_t level;
        std::uint32_t points;
    } cases[] = {
        {"player 1's focus officer with a linked unit", linked.get(), true, 3, 350},
        {"not the focus officer", linked.get(), false, 2, 200},
        {"the unit without its link", plain.get(), true, 2, 200},
        {"no unit", nullptr, true, 2, 200},
    };
    for (const auto& c : cases) {
        // Unit and focus officer are set in place 1, the one that goes with kGaugeSpecialPlayer1.
        // The same values in place 0 would not count for this bit.
        manager->playerUnit[1] = c.unit;
        manager->focusOfficer[1] = c.focused ? &officer : nullptr;
        Record written{};
        officer.WriteSnapshot(written.data());
        EXPECT_EQ(written[260], c.level) << c.name;
        EXPECT_EQ(U32At(written.data(), 256), c.points) << c.name;
        EXPECT_EQ(U32At(written.data(), 24), 0x1u) << c.name << ": both special bits cleared";
    }
    // The replacement happens on the way out and touches just the written bytes.
    EXPECT_EQ(officer.gaugeLevel, 6) << "the live record keeps its gauge";
    EXPECT_EQ(officer.gaugePoints, 9000u);
    EXPECT_EQ(officer.gaugeFlags, 0x1u | COfficer::kGaugeSpecialPlayer1);

    // Bit 0x20 belongs to player 0, whose block names no focus officer.
    officer.gaugeFlags = COfficer::kGaugeSpecialPlayer0;
    // Unit and focus in place 1 are of no help to player 0, so the lower level 2 is written.
    Record written{};
    officer.WriteSnapshot(written.data());
    EXPECT_EQ(written[260], 2);
    EXPECT_EQ(U32At(written.data(), 24), 0u);

    // Points past what the record holds stop at its limit; negative ones are 0.
    std::memcpy(table->data + 16 + 4, "\xff\xff\x7f\x7f", 4);  // FLT_MAX
    officer.WriteSnapshot(written.data());
    // This is 2^32 - 256, the largest float below 2^32. Floats in that range are 256 apart, so the
    // limit can't be 4294967295, and converting anything larger to 32 bits would be undefined.
    EXPECT_EQ(U32At(written.data(), 256), 4294967040u);
    const float negative = -3.0f;
    // The same four bytes are overwritten again: the value of the first entry, 4 bytes into the
    // entry at offset 16.
    std::memcpy(table->data + 16 + 4, &negative, 4);
    officer.WriteSnapshot(written.data());
    EXPECT_EQ(U32At(written.data(), 256), 0u);

    // Without a loaded table the points are 0.
    CBattleParamTable::Destroy();
    // The special bit is still set, so the substitute is still wanted, but its factors are gone.
    // The result is 0 points and not the live 9000.
    officer.WriteSnapshot(written.data());
    EXPECT_EQ(U32At(written.data(), 256), 0u);
}

// Each row sets one thing apart from the plain officer and gives the answers of three tests. The
// later part reads single bits of the two extended sets.
TEST_F(OfficerTest, StateTestsReadTheirBits) {
    constexpr std::uint64_t kExtBit33 = 1ull << 33;
    const struct {
        const char* name;
        std::uint64_t state;
        std::uint64_t extA;
        std::uint64_t extB;
        std::uint8_t behaviour;
        std::uint8_t kind;
        int areaBound;
        // Bound and roaming are not opposites: behaviour 7 is neither of the two. Behaviours 2 and
        // 6 are bound, and behaviour 10 roams like the plain officer.
        int freeRoaming;
        int shownOnMap;
    } cases[] = {
        {"plain", 0x1, 0, 0, 0, 0, 0, 1, 1},
        {"behaviour 2", 0x1, 0, 0, 2, 1, 1, 0, 1},
        {"behaviour 6", 0x1, 0, 0, 6, 2, 1, 0, 1},
        {"behaviour 7", 0x1, 0, 0, 7, 0, 0, 0, 1},
        {"behaviour 10", 0x1, 0, 0, 10, 0, 0, 1, 1},
        {"area-linked", COfficer::kStateAreaLinked, 0, 0, 0, 0, 1, 0, 1},
        {"area-bound", COfficer::kStateAreaBound, 0, 0, 0, 0, 0, 1, 0},
        {"holds its area", COfficer::kStateHoldsArea, 0, 0, 4, 0, 1, 0, 1},
        {"kind 3", 0x1, 0, 0, 0, 3, 0, 1, 0},
        {"player's officer", COfficer::kStatePlayerOfficer, 0, 0, 0, 0, 0, 1, 0},
        {"defeated", COfficer::kStateDefeated, 0, 0, 0, 0, 0, 1, 0},
        {"garrison", COfficer::kStateGarrison, 0, 0, 0, 0, 0, 1, 0},
        {"standby 3", COfficer::kStateStandby3, 0, 0, 0, 0, 0, 1, 0},
        {"reserve", COfficer::kStateReserve, 0, 0, 0, 0, 0, 1, 0},
        {"gate-seeking in extB", 0x1, 0, 1ull << 34, 0, 0, 0, 1, 0},
        {"extended bit 33 only", 0x1, kExtBit33, 0, 0, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        COfficer officer;
        officer.state = c.state;
        officer.extA = c.extA;
        officer.extB = c.extB;
        officer.behaviour = c.behaviour;
        officer.kind = c.kind;
        EXPECT_EQ(officer.IsAreaBound(), c.areaBound) << c.name;
        EXPECT_EQ(officer.IsFreeRoaming(), c.freeRoaming) << c.name;
        EXPECT_EQ(officer.IsShownOnMap(), c.shownOnMap) << c.name;
    }

    COfficer officer;
    // Rows above mix up easily with this bit: state 0x2 marks a player's officer, and state bit 4,
    // 0x10, marks a defeat.
    officer.state = COfficer::kStatePlayerOfficer;
    EXPECT_EQ(officer.IsPlayerOfficer(), 1);
    EXPECT_EQ(officer.HasStateBit4(), 0) << "0x2 is the player's officer, never defeat";
    officer.extB = 1ull << 30;
    officer.extA = 1ull << 42;
    EXPECT_EQ(officer.HasExtFlagBit30(), 1);
    EXPECT_EQ(officer.HasExtFlagBit42(), 1);
    EXPECT_EQ(officer.HasExtFlagBit23(), 0);
    // The first argument is a mask for the low 32 bits and the second for the high 32 bits. Bit 42
    // is 32 + 10, so the same mask in first place finds nothing.
    EXPECT_EQ(officer.HasAnyExtFlag(0, 1u << 10), 1) << "extA bit 42 is bit 10 of its second word";
    EXPECT_EQ(officer.HasAnyExtFlag(1u << 10, 0), 0);
    // Bit 30 is set in extB and not in extA, so this also shows that the test looks at both sets.
    EXPECT_EQ(officer.HasAnyExtFlag(1u << 30, 0), 1);
}

// First the two attribute tests, which accept the bit from the low word of either set, then a
// question a squad asks about its leader.
TEST_F(OfficerTest, AttributeAndLeaderTestsOfOfficersAndTheirSquads) {
    const struct {
        const char* name;
        std::uint64_t extA, extB;
        int has10, has1000;
    } attributes[] = {
        {"none", 0, 0, 0, 0},
        {"0x10 in the first set", 0x10, 0, 1, 0},
        {"0x10 in the second set", 0, 0x10, 1, 0},
        {"0x1000 in the second set", 0, 0x1000, 0, 1},
        {"both", 0x1000, 0x10, 1, 1},
        {"only in the sets' second words", 0x10ull << 32, 0x1000ull << 32, 0, 0},
    };
    for (const auto& c : attributes) {
        COfficer officer;
        officer.extA = c.extA;
        officer.extB = c.extB;
        EXPECT_EQ(officer.HasAttribute10(), c.has10) << c.name;
        EXPECT_EQ(officer.HasAttribute1000(), c.has1000) << c.name;
    }

    const struct {
        const char* name;
        std::uint32_t squadFlags;
        bool leader;
        std::uint64_t leaderState;
        std::uint8_t leaderKind;
        int expected;
    } squads[] = {
        {"officer-led, bit 0x2, kind 1", CSquad::kOfficerLed, true, COfficer::kStatePlayerOfficer, 1, 1},
        {"not officer-led", CSquad::kActive, true, COfficer::kStatePlayerOfficer, 1, 0},
        {"no leader", CSquad::kOfficerLed, false, 0, 0, 0},
        {"state 0x10 is not bit 0x2", CSquad::kOfficerLed, true, COfficer::kStateDefeated, 1, 0},
        {"kind 2", CSquad::kOfficerLed, true, COfficer::kStatePlayerOfficer, 2, 0},
    };
    for (const auto& c : squads) {
        COfficer leader;
        leader.state = c.leaderState;
        leader.kind = c.leaderKind;
        CSquad squad;
        squad.flags = c.squadFlags;
        squad.leader = c.leader ? &leader : nullptr;
        // The answer is 1 when the squad is officer-led, has a leader, and that leader has state
        // bit 0x2 and kind 1. The bit tested is the one for a player's officer; a leader with
        // kStateDefeated gives 0.
        EXPECT_EQ(squad.HasDefeatedLeaderOfKind1(), c.expected) << c.name;
    }
}

// The first test looks at the squads alone. The second also needs an officer that is not withdrawn
// and whose squads are not marked as all out.
TEST_F(OfficerTest, ActiveWithASquadNeedsAnActiveSquadInTheRing) {
    COfficer officer;
    ASSERT_EQ(officer.Reset(), 1);
    officer.state = COfficer::kStateExists;
    EXPECT_EQ(officer.HasActiveSquad(), 0);
    EXPECT_EQ(officer.IsActiveWithSquad(), 0) << "no squad";

    CSquad& atGate = ActiveSquad(0);
    // The squad keeps its active flag, so the gate flag by itself is what stops it from counting.
    atGate.flags |= CSquad::kAtGate;
    officer.AddSquad(&atGate);
    EXPECT_EQ(officer.HasActiveSquad(), 0) << "a squad at its gate is not active";
    officer.AddSquad(&ActiveSquad(1));
    EXPECT_EQ(officer.HasActiveSquad(), 1) << "any squad of the ring counts";
    EXPECT_EQ(officer.IsActiveWithSquad(), 1);
    // The ring still holds an active squad at this point, so the changed answer comes from the
    // state bit.
    officer.state |= COfficer::kStateAllSquadsOut;
    EXPECT_EQ(officer.IsActiveWithSquad(), 0);
    officer.state = COfficer::kStateExists | COfficer::kStateWithdrawn;
    EXPECT_EQ(officer.IsActiveWithSquad(), 0);
}

// Follows the way from an officer to its unit: own squad, then the controller in members[0], then
// that controller's unit. Each step may be missing, and GetUnit gives null when there is no own
// squad.
TEST_F(OfficerTest, AnOfficerLedSquadBecomesTheOwnSquadAndItsLeaderTheUnit) {
    COfficer officer;
    ASSERT_EQ(officer.Reset(), 1);
    officer.AddSquad(&ActiveSquad(4));
    EXPECT_EQ(officer.ownSquad, nullptr);
    EXPECT_EQ(officer.GetUnit(), nullptr);
    EXPECT_EQ(officer.IsFollowerWithController(), 0);
    CSquad& own = ActiveSquad(9);
    // The flag must be set before the squad is added, because AddSquad is what picks the own
    // squad.
    own.flags |= CSquad::kOfficerLed;
    officer.AddSquad(&own);
    EXPECT_EQ(officer.IsFollowerWithController(), 0) << "an own squad without its leader controller";
    CUnitController leader;
    auto unit = std::make_unique<CUnit>();
    leader.unit = unit.get();
    own.members[0] = &leader;
    EXPECT_EQ(officer.ownSquad, &own);
    // Taken from the squad's table index 9, not from its place in the ring, which is 1.
    EXPECT_EQ(officer.ownSquadIndex, 9);
    EXPECT_EQ(officer.GetUnit(), unit.get());
    EXPECT_EQ(officer.IsFollowerWithController(), 1);
    officer.state |= COfficer::kStateLeader;
    EXPECT_EQ(officer.IsFollowerWithController(), 0) << "a leader";
}

// Which source answers depends on the officer. A defeated one is judged by its unit's action
// attributes, a player's officer by the unit's status flags, and one with extended bit 23 by a
// state bit of its own.
TEST_F(OfficerTest, OutOfActionFollowsTheBodyOrTheStateBits) {
    CUnitController leader;
    auto unit = std::make_unique<CUnit>();
    CSquad& own = ActiveSquad(0);
    own.members[0] = &leader;
    COfficer officer;
    officer.ownSquad = &own;

    EXPECT_EQ(officer.IsOutOfAction(), 0) << "not defeated";
    officer.state = COfficer::kStateDefeated;
    EXPECT_EQ(officer.IsOutOfAction(), 1) << "defeated without a unit";
    leader.unit = unit.get();
    // A unit, once present, overrides the bare defeat: until its own flag is set, the officer
    // still counts as in action.
    EXPECT_EQ(officer.IsOutOfAction(), 0) << "defeated, its body still fighting";
    unit->actionAttributes.words[0] = 0x20000000;
    EXPECT_EQ(officer.IsOutOfAction(), 1);

    officer.state = COfficer::kStatePlayerOfficer;
    // The action attribute set above is still there, so the 0 shows that a player's officer
    // doesn't look at it.
    EXPECT_EQ(officer.IsOutOfAction(), 0) << "a player's officer: its unit's out flag";
    unit->status.statusFlags.words[0] = CUnitStatus::kRetreated;
    EXPECT_EQ(officer.IsOutOfAction(), 1);
    leader.unit = nullptr;
    // Without a unit the state decides. The only bit set is the one for a player's officer, so no
    // defeat is found.
    EXPECT_EQ(officer.IsOutOfAction(), 0) << "no unit: state bit 4";
    officer.extB = 1ull << 23;
    officer.state = COfficer::kStateDefeated;
    // With this extended bit a defeat is not enough, even without a unit. The answer waits for
    // kStateBodyOut.
    EXPECT_EQ(officer.IsOutOfAction(), 0) << "extended bit 23: the body-out bit";
    officer.state |= COfficer::kStateBodyOut;
    EXPECT_EQ(officer.IsOutOfAction(), 1);
}

// First the cells of a given point, then the position taken over from the squads.
TEST_F(OfficerTest, PositionsFallIntoTheirCells) {
    COfficer officer;
    officer.SetPosition(500.0f, 2600.0f);
    EXPECT_EQ(officer.fineCell[0], 0) << "a point on a 500-unit line lies in the lower fine cell";
    // The point 500 lies exactly on a border, where the two grids round differently. Using one
    // calculation for both would change one of these results.
    EXPECT_EQ(officer.areaCell[0], 1) << "and in the upper area cell";
    EXPECT_EQ(officer.routeCell[1], 1);
    EXPECT_EQ(officer.areaCell[1], 5);
    EXPECT_EQ(officer.areaCellByte[0], 1);
    EXPECT_EQ(officer.areaCellByte[1], 5);
    const float* centre = officer.UpdateCellCentre();
    EXPECT_EQ(centre, officer.mapPoint);
    // The centre of area cell 1 is (1 + 0.5) * 500 = 750, and that of cell 5 is 2750. The
    // officer's own position, 500 and 2600, is not what is returned.
    EXPECT_EQ(officer.mapPoint[0], 750.0f);
    EXPECT_EQ(officer.mapPoint[1], 2750.0f);

    // The first squad is not active: the area cell byte stays, the rest follows the first active squad.
    ASSERT_EQ(officer.Reset(), 1);
    CSquad& waiting = ActiveSquad(0);
    waiting.flags |= CSquad::kOutOfPlay;
    // Far from the other squad's position, so that taking it from the squad out of play would
    // show.
    waiting.position[0] = 9000.0f;
    CSquad& moving = ActiveSquad(1);
    moving.position[0] = 7000.0f;
    moving.position[1] = 1200.0f;
    moving.routeCell[0] = 2;
    moving.areaCell[0] = 14;
    officer.AddSquad(&waiting);
    officer.AddSquad(&moving);
    officer.SyncPositionFromSquads();
    // Still the 1 from SetPosition, which neither the reset nor the sync replaces here, although
    // areaCell itself moves on to 14.
    EXPECT_EQ(officer.areaCellByte[0], 1);
    EXPECT_EQ(officer.pos[0], 7000.0f);
    EXPECT_EQ(officer.pos[1], 1200.0f);
    EXPECT_EQ(officer.routeCell[0], 2);
    EXPECT_EQ(officer.areaCell[0], 14);
}

// Usually the home area is the answer as it stands. Under the conditions in the table it is
// instead a key, searched for in one layer of the layout, and the answer is the number of the
// record that holds it.
TEST_F(OfficerTest, TheCurrentAreaOfAFixedAreaOfficerOfALaterLayerInGameMode2IsItsLayoutRecord) {
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord* record = GetProgressRecord();
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    // Layer 2 of layout records 3 and 7 holds definition 11; layer 1 of record 5 holds 11.
    roster->areaLayout[3].definition[2] = 11;
    // Two records hold the same key, so that the choice between them is settled by the test: the
    // later one, 7, wins over 3.
    roster->areaLayout[7].definition[2] = 11;
    roster->areaLayout[5].definition[1] = 11;

    constexpr std::uint64_t kBit33 = 1ull << 33;
    struct Case {
        const char* what;
        std::uint8_t gameMode;
        std::int8_t setupLayer;
        std::uint64_t extA, extB;
        std::uint16_t homeArea;
        std::uint16_t expected;
    };
    // The search needs game mode 2, a setup layer of 1 or more, and bit 33 in either extended set.
    // If one is missing, home area 11 comes back unchanged. When the search finds nothing, as for
    // key 12, the answer is 255.
    const Case cases[] = {
        {"mapped: the last record holding the key", 2, 2, kBit33, 0, 11, 7},
        {"bit 33 of the second set", 2, 2, 0, kBit33, 11, 7},
        {"the officer's own layer", 2, 1, kBit33, 0, 11, 5},
        {"no record holds the key", 2, 2, kBit33, 0, 12, 255},
        {"no home area", 2, 2, kBit33, 0, 255, 255},
        {"another game mode", 1, 2, kBit33, 0, 11, 11},
        {"layer 0", 2, 0, kBit33, 0, 11, 11},
        {"no layer", 2, -1, kBit33, 0, 11, 11},
        {"without bit 33", 2, 2, 1ull << 32, 1ull << 34, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record->battle.setup.gameMode = c.gameMode;
        COfficer officer;
        // The layer picks which definition of a record is compared. Key 11 is found in record 7 on
        // layer 2 but in record 5 on layer 1.
        officer.setupLayer = c.setupLayer;
        officer.extA = c.extA;
        officer.extB = c.extB;
        officer.homeArea = c.homeArea;
        EXPECT_EQ(officer.GetCurrentArea(), c.expected);
    }
    // Done here, as the tear-down of OfficerTest has no step for the progress record.
    record->Destroy();
}

TEST_F(OfficerTest, OnlyABodyInMode2PutsTheOwnUnitInMode2) {
    COfficer officer;
    EXPECT_EQ(officer.IsOwnUnitInMode2(), 0) << "no own squad";
    CSquad& own = ActiveSquad(0);
    CUnitController leader;
    own.members[0] = &leader;
    officer.ownSquad = &own;
    EXPECT_EQ(officer.IsOwnUnitInMode2(), 0) << "no unit";
    auto unit = std::make_unique<CUnit>();
    leader.unit = unit.get();
    // The values on both sides of 2 are tried, so a comparison such as "at least 2" would fail at
    // 3.
    for (std::uint8_t mode : {0, 1, 3}) {
        unit->mode = mode;
        EXPECT_EQ(officer.IsOwnUnitInMode2(), 0) << int{mode};
    }
    unit->mode = 2;
    EXPECT_EQ(officer.IsOwnUnitInMode2(), 1);
}

// Compares the pool's use before and after, which catches a list that Release forgets as well as
// one it frees through another pool.
TEST_F(OfficerTest, CreateResetAndReleaseKeepTheirStorageToThePools) {
    zuno::IMemoryAllocator* pool = GetPool(5);
    const std::int32_t before = pool->BytesInUseByTag(kGameAllocInfo.tag);
    COfficer* officer = COfficer::Create(pool);
    ASSERT_NE(officer, nullptr);
    EXPECT_EQ(officer->ownIndex, COfficer::kNone16);
    // Lower bounds and not exact sizes, so the lists may be given more room than asked for.
    EXPECT_GE(officer->contacts.capacity, 32);
    EXPECT_GE(officer->spareList.capacity, 8);
    // Gives up the storage of the lists but not the officer itself, whose fields are still read
    // below.
    officer->Release();
    EXPECT_EQ(officer->contacts.capacity, 0);
    EXPECT_EQ(officer->spareList.items, nullptr);
    // The officer was built in memory from the pool, so it is destroyed by an explicit call and
    // its memory handed back to that pool. A plain delete would go to the wrong heap.
    officer->~COfficer();
    pool->Free(officer);
    EXPECT_EQ(pool->BytesInUseByTag(kGameAllocInfo.tag), before);

    CFailingAllocator refusing{1 << 20};
    // When its memory is refused, Create has to report that with a null pointer and must not build
    // an officer.
    refusing.FailRequest(1);
    EXPECT_EQ(COfficer::Create(&refusing), nullptr);
}

// An AI handle is taken during ReadSnapshot, so its lifetime has to be kept right over repeated
// restores and the final release.
TEST_F(OfficerTest, ARestoredOfficerTakesAnAiHandleFromTheRosterAndReleaseGivesItBack) {
    Record written{};
    // The snapshot of a default officer is enough, since the record's content plays no part here.
    COfficer().WriteSnapshot(written.data());
    {
        // This part runs before the roster exists. The restore must still succeed and simply leave
        // the handle null.
        COfficer officer;
        zuno::CByteReader in(written.data(), static_cast<std::uint32_t>(written.size()));
        ASSERT_EQ(officer.ReadSnapshot(in, 3), 1);
        EXPECT_EQ(officer.aiHandle, nullptr) << "no roster, no AI pool";
    }

    zuno::IMemoryAllocator* pool = GetPool(5);
    CBattleRoster::Create(pool);
    ASSERT_NE(GetBattleRoster(), nullptr);
    // Measured once the roster exists, so that its own memory is not taken for that of the
    // officer.
    const std::int32_t before = pool->BytesInUseByTag(kGameAllocInfo.tag);
    COfficer officer;
    // The second round restores over an officer that already holds a handle. Taking another
    // without giving back the first would leave the pool's use too high at the end.
    for (int restore = 0; restore < 2; ++restore) {
        zuno::CByteReader in(written.data(), static_cast<std::uint32_t>(written.size()));
        ASSERT_EQ(officer.ReadSnapshot(in, 3), 1);
        ASSERT_NE(officer.aiHandle, nullptr);
        EXPECT_EQ(officer.aiHandle->officer, &officer);
    }
    EXPECT_GT(pool->BytesInUseByTag(kGameAllocInfo.tag), before);
    officer.Release();
    EXPECT_EQ(officer.aiHandle, nullptr);
    EXPECT_EQ(pool->BytesInUseByTag(kGameAllocInfo.tag), before)
        << "a second restore gave the first handle back";
}

// The pattern begins at 0xA0 and rises by one, so a value tells its own offset: slot 0xA4 is byte
// 4, and officerA 0xA9A8 is bytes 8 and 9, low byte first.
TEST(OfficerHandoverTest, TheRecordRoundTripsByteForByteAndReleases) {
    std::array<std::uint8_t, COfficerHandover::kSize> pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(0xA0 + i);
    COfficerHandover record;
    zuno::CByteReader in(pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    ASSERT_TRUE(record.Read(in));
    EXPECT_EQ(record.flags, 0xA3A2A1A0u);
    EXPECT_EQ(record.slot, 0xA4);
    EXPECT_EQ(record.officerA, 0xA9A8);
    EXPECT_EQ(record.officerB, 0xABAA);
    std::array<std::uint8_t, COfficerHandover::kSize> written{};
    record.Write(written.data());
    EXPECT_EQ(written, pattern);

    record.Release();
    // A released record is not all zeros: both officers become 999 and the team 3, so neither can
    // be taken for officer 0 or team 0.
    EXPECT_EQ(record.officerA, 999);
    EXPECT_EQ(record.officerB, 999);
    EXPECT_EQ(record.slot, 0);
    EXPECT_EQ(record.team, 3);

    // Starting from the released values, a read that copied some bytes before it failed would
    // leave pattern values behind.
    const COfficerHandover before = record;
    zuno::CByteReader shortIn(pattern.data(), COfficerHandover::kSize - 1);
    EXPECT_FALSE(record.Read(shortIn));
    EXPECT_TRUE(shortIn.HasError());
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

TEST(OfficerStateTests, EachExtendedTestReadsItsBitInTheSetsItNames) {
    struct Case {
        std::uint32_t bit;
        int inA;
        int inB;
        // A pointer to a member function lets one loop run the whole table, which is why the tests
        // listed must share this signature.
        int (COfficer::*test)() const;
    };
    // The two tests of bit 7 each read one set, the first extA and the second extB. The others
    // accept the bit from either set.
    const Case cases[] = {
        {7, 1, 0, &COfficer::HasExtFlag2Bit7},  {7, 0, 1, &COfficer::HasExtFlag3Bit7},
        {9, 1, 1, &COfficer::HasExtFlagBit9},   {20, 1, 1, &COfficer::HasExtFlagBit20},
        {31, 1, 1, &COfficer::HasExtFlagBit31}, {34, 1, 1, &COfficer::HasExtFlagBit34},
    };
    for (const Case& c : cases) {
        const std::uint64_t bit = std::uint64_t{1} << c.bit;
        COfficer officer;
        officer.extA = bit;
        EXPECT_EQ((officer.*c.test)(), c.inA) << c.bit << " in extA";
        officer.extA = 0;
        officer.extB = bit;
        EXPECT_EQ((officer.*c.test)(), c.inB) << c.bit << " in extB";
        // The reverse check sets all bits but the one in question, in both sets and in state as
        // well, so that a test reading a neighbouring bit or the wrong field answers 1 and fails.
        officer.extA = ~bit;
        officer.extB = ~bit;
        officer.state = ~std::uint64_t{0};
        EXPECT_EQ((officer.*c.test)(), 0) << c.bit << " every other bit";
    }
}

TEST(OfficerNameTests, AHiddenNameInEitherSetShowsTheHiddenNameIndex) {
    const struct {
        std::uint64_t extA;
        std::uint64_t extB;
        // The last row is a near miss: bit 3 is where bit 35 sits within its own word (32 + 3),
        // and 34 is its neighbour. Neither hides the name, so 40 is still returned.
        std::uint16_t index;
    } cases[] = {{0, 0, 40},
                 {1ull << 35, 0, COfficer::kHiddenNameIndex},
                 {0, 1ull << 35, COfficer::kHiddenNameIndex},
                 {1ull << 3, 1ull << 34, 40}};
    for (const auto& c : cases) {
        COfficer officer;
        officer.nameIndex = 40;
        officer.extA = c.extA;
        officer.extB = c.extB;
        EXPECT_EQ(officer.GetNameIndex(), c.index) << c.extA << " " << c.extB;
    }
}

// Names with "State2" or "High" count from bit 32: HasState2Bit3 is bit 35 of the 64-bit state,
// and HasStateHighBit0 is bit 32.
TEST(OfficerStateTests, EachTestReadsItsOwnBitOfTheFirstOrSecondStateWord) {
    struct Case {
        std::uint32_t bit;
        int (COfficer::*test)() const;
    };
    const Case cases[] = {
        {11, &COfficer::HasStateBit11}, {23, &COfficer::HasStateBit23}, {25, &COfficer::HasStateBit25},
        {31, &COfficer::HasStateBit31}, {35, &COfficer::HasState2Bit3}, {36, &COfficer::HasState2Bit4},
        {37, &COfficer::HasState2Bit5}, {19, &COfficer::HasStateBit19}, {32, &COfficer::HasStateHighBit0},
    };
    for (const Case& c : cases) {
        COfficer officer;
        // Each bit is tried both ways. With all others set the answer must be 0, and with it alone
        // set exactly 1, so a test that returned the masked value itself would fail too.
        officer.state = ~(std::uint64_t{1} << c.bit);
        EXPECT_EQ((officer.*c.test)(), 0) << c.bit;
        officer.state = std::uint64_t{1} << c.bit;
        EXPECT_EQ((officer.*c.test)(), 1) << c.bit;
    }
}

}  // namespace
