/*
 * Tests the bond tiers, the companion list with its window, and the unlock rows window without the
 * screens around them. The list is filled from an array of collection keys and grouped by tier,
 * while the unlock rows join several parameter tables with the progress record. The fixture blanks
 * those tables and builds the rewards of a single companion, so the expected rows follow from
 * SetUp and the few progress values a test sets. A reveal is prepared with SetCompanion,
 * revealMode and previousTier, and then begun with StartReveal.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu/screens/companion_windows.h"

namespace {

constexpr std::int32_t kMenuSound10 = 10;

// Companion 5 is keyed by entry row 20, whose character is 7. Its row names equipment entries 2 and 3 in
// its first two slots (the third empty) and milestones of tiers 1 and 4. Item 11 is a bond reward of
// tier 1 for character 7; item 12 the same for another character; item 13 of another condition type.
// Entry 2 asks for tier 2 at level 1 (condition 21), entry 3 for tier 3 at level 0 (condition 5).
class CompanionWindowsTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        db = GetParamDatabase();
        record = GetProgressRecord();
        ASSERT_NE(db, nullptr);
        ASSERT_NE(record, nullptr);
        // 0xFF bytes name no row or entry. Byte 5 is the exception: it holds milestone bits, so
        // 0xFF there would mark them all and it has to be 0.
        for (auto& row : db->file12849Table5) {
            row.fill(0xFF);
            row[5] = 0;
        }
        for (auto& row : db->file12854Table1) row.fill(0);
        for (auto& row : db->file12864Table1) row.fill(0);
        // No leftover key may equal a companion's index, so that only row 20 answers for companion
        // 5.
        for (auto& row : db->entryRows) row.key = 0xFFFF;
        for (auto& key : record->collections.keys) key.points = 0;
        for (auto& owned : record->collections.owned) owned = {};
        for (auto& entry : record->collections.list) entry.flags = 0;

        db->entryRows[20].key = kCompanion;
        db->entryRows[20].character = 7;
        auto& companion = db->file12849Table5[kCompanion];
        companion[0] = 20;
        companion[1] = 0;
        companion[2] = 2;
        companion[3] = 3;
        companion[4] = 255;
        // Two milestone bits. They come out as the kind 0 row of tier 1 and the kind 3 row of tier
        // 4 in the unlock test.
        companion[5] = 0x10 | 0x08;
        // Condition values lie one above the tier they stand for: 2 gives the tier 1 row of item
        // 11, and the 3 and 4 of the entries below give tiers 2 and 3.
        SetItem(11, 7, 5, 2);
        SetItem(12, 9, 5, 2);
        SetItem(13, 7, 6, 2);
        SetEntryCondition(2, 1, 21, 3);
        SetEntryCondition(3, 0, 5, 4);
        record->collections.owned[kCompanion].matchCounts[0] = 1;
        record->collections.owned[kCompanion].matchCounts[1] = 0;
        // Drops sounds left over from the set-up so that a test sees only its own.
        TakeSounds();
    }
    // The pad is global, so keys left in it would reach the next test. The tables are released
    // before the base fixture goes down, the reverse of SetUp.
    void TearDown() override {
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Writes the condition of an item row. The bytes from 4 on are a bit set of characters, eight
    // to a byte: character 7 is bit 7 of byte 4, character 9 is bit 1 of byte 5. The bit byte is
    // assigned, not merged, so a second call on one item replaces a character that shares the
    // byte. The value is stored low byte first.
    void SetItem(std::size_t item, std::uint32_t character, std::uint8_t type, std::uint16_t value) {
        auto& row = db->file12854Table1[item];
        row[4 + character / 8] = static_cast<std::uint8_t>(1u << (character % 8));
        row[13] = type;
        row[14] = static_cast<std::uint8_t>(value);
        row[15] = static_cast<std::uint8_t>(value >> 8);
    }
    // Each level has a one-byte type from byte 12 on and a four-byte value from byte 16 on: level
    // 1 uses byte 13 and bytes 20 to 23. From level 4 on, the type would land in the first value.
    // The value is copied in host byte order.
    void SetEntryCondition(std::size_t entry, std::size_t level, std::uint8_t type, std::uint32_t value) {
        auto& row = db->file12864Table1[entry];
        row[12 + level] = type;
        std::memcpy(&row[16 + 4 * level], &value, 4);
    }
    // Runs one frame of the window and clears the pad, so no key carries over into the next call.
    // The two key sets are separate because wrapping depends on them: repeat alone stands for a
    // key held down, pressed for a fresh press.
    static void Press(CMenuWindow& window, std::uint32_t pressed, std::uint32_t repeat) {
        CPadState& pad = GetPadState(0);
        pad.pressed = pressed;
        pad.repeat = repeat;
        pad.held = pressed | repeat;
        window.Update(1.0f);
        pad.Clear();
    }

    static constexpr std::int32_t kCompanion = 5;
    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
};

TEST(CompanionTierTest, ValuesFallIntoTheirTiers) {
    // Tiers are tested on both sides of their limits, so a limit shifted by one fails: 2,999 is
    // still tier 1 and 3,000 already tier 2.
    const struct {
        std::uint32_t value;
        std::int32_t tier;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {2999, 1}, {3000, 2}, {4999, 2}, {5000, 3}, {6999, 3}, {7000, 4},
                 {65535, 4}};
    for (const auto& c : cases) EXPECT_EQ(GetBondTier(c.value), c.tier) << c.value;
}

TEST_F(CompanionWindowsTest, RowsRunFromTheTopTierDownEightToARow) {
    struct SCase {
        const char* name;
        std::vector<std::uint16_t> values;  // companions 0, 1, ...
        std::vector<CCompanionList::SRow> rows;
    };
    // A row is given as tier, row within the tier and member count, so nine companions of one tier
    // make a row of 8 and a row of 1. Zero points keep a companion out of the list, while 999
    // points list it in tier 0.
    const std::vector<SCase> cases = {
        {"nine of one tier", std::vector<std::uint16_t>(9, 1500), {{1, 0, 8}, {1, 1, 1}}},
        {"gaps are not listed", {0, 7000, 0, 999}, {{4, 0, 1}, {0, 0, 1}}},
        {"values above the cap stay in tier 4", {9000, 3000, 5000}, {{4, 0, 1}, {3, 0, 1}, {2, 0, 1}}},
        {"nobody", {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Companions beyond the values of a case keep 0 points and so stay off the list.
        SCollectionKey keys[kCompanionCount] = {};
        for (std::size_t i = 0; i < c.values.size(); ++i) keys[i].points = c.values[i];
        CCompanionList list;
        ASSERT_EQ(list.Create(), 1);
        list.FillFromProgress(keys);
        ASSERT_EQ(list.builtRows, static_cast<std::int32_t>(c.rows.size()));
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(list.rowTable[r].tier, c.rows[r].tier) << r;
            EXPECT_EQ(list.rowTable[r].subRow, c.rows[r].subRow) << r;
            EXPECT_EQ(list.rowTable[r].memberCount, c.rows[r].memberCount) << r;
        }
        // The entry just past the built rows has to read as unused. For the empty case that is
        // already entry 0.
        EXPECT_EQ(list.rowTable[c.rows.size()].tier, CCompanionList::kUnusedTier);
        EXPECT_EQ(list.visibleRows, std::min<std::int32_t>(static_cast<std::int32_t>(c.rows.size()), 6));
        if (c.rows.empty()) {
            EXPECT_EQ(list.GetSelected(), kNoCompanion);
        }
        list.Destroy();
    }
}

TEST_F(CompanionWindowsTest, AFullListShowsSixRowsAndTheCursorFindsEveryCompanion) {
    SCollectionKey keys[kCompanionCount] = {};
    // Companion c in tier c mod 5: 12 or 13 to a tier, two rows each.
    const std::uint16_t tierValues[] = {1, 1000, 3000, 5000, 7000};
    // 64 companions over five tiers make 13 in tiers 0 to 3 and 12 in tier 4. At eight to a row
    // each tier takes two rows, ten in all. Tier 0 uses 1 point because 0 would leave its
    // companions out.
    for (std::int32_t c = 0; c < kCompanionCount; ++c) keys[c].points = tierValues[c % 5];
    CCompanionList list;
    ASSERT_EQ(list.Create(), 1);
    list.FillFromProgress(keys);
    EXPECT_EQ(list.memberCount, 64);
    EXPECT_EQ(list.visibleRows, 6);
    EXPECT_EQ(list.builtRows, 10);
    // Companion 63 is the thirteenth of tier 3: the second row of the second tier, column 4.
    std::int32_t row = -1;
    std::int32_t column = -1;
    // 63 mod 5 is 3, and twelve members of tier 3 come before it: 12 = 8 + 4 means the tier's
    // second row, column 4. Tier 4 fills rows 0 and 1, so this is row 3.
    ASSERT_TRUE(list.FindCompanion(63, &row, &column));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
    // The result is the new top row, held so that six rows still fill the view: min(3, 10 - 6) =
    // 3.
    EXPECT_EQ(list.SelectCompanion(63), std::min(row, list.builtRows - 6));
    EXPECT_EQ(list.cursor, row);
    EXPECT_EQ(list.GetSelected(), 63);
    // Not listed: nothing changes.
    const std::int32_t top = list.topRow;
    EXPECT_EQ(list.SelectCompanion(64), top);
    EXPECT_EQ(list.GetSelected(), 63);
    list.Destroy();
}

TEST_F(CompanionWindowsTest, GainsCompareValuesHeldToTheCapAndTakeBadges) {
    SCollectionKey before[kCompanionCount] = {};
    SCollectionKey after[kCompanionCount] = {};
    before[0].points = 6500;  // -> 7,000: gained, tier 3 -> 4
    after[0].points = 7000;
    before[1].points = 7000;  // -> 7,500: nothing gained under the cap
    after[1].points = 7500;
    before[2].points = 100;  // unchanged
    after[2].points = 100;
    before[3].points = 0;  // newly met
    after[3].points = 20;
    std::int32_t badgeValues[kCompanionCount];
    // Both badge values are wider than a byte and the list keeps the low byte: 0x1FF reads as 255
    // and 0x102 as 2.
    for (std::int32_t& b : badgeValues) b = 0x1FF;
    badgeValues[3] = 0x102;
    CCompanionListWindow window;
    EXPECT_EQ(window.GetSelected(), kNoCompanion);
    ASSERT_EQ(window.Create(), 1);
    // A companion is listed when its points grew after both values are held to 7,000. Companion 1
    // compares 7,000 with 7,000 and drops out, companion 2 did not change, and 0 and 3 remain.
    window.Fill(after, before, 0, badgeValues);
    const CCompanionList& list = window.list;
    EXPECT_EQ(list.memberCount, 2);
    // Row and column may be null when only the presence of a companion is asked for.
    EXPECT_TRUE(list.FindCompanion(0, nullptr, nullptr));
    EXPECT_TRUE(list.FindCompanion(3, nullptr, nullptr));
    EXPECT_FALSE(list.FindCompanion(1, nullptr, nullptr));
    // The tier comes from the new points: 7,000 puts companion 0 in tier 4, although its 6,500
    // before were tier 3.
    EXPECT_EQ(list.rowTable[0].tier, 4);
    EXPECT_EQ(list.badgeMode, 1);
    EXPECT_EQ(list.badges[3], 2);
    EXPECT_EQ(list.badges[0], 255);
    EXPECT_EQ(window.GetSelected(), 0);
    window.Destroy();
}

TEST_F(CompanionWindowsTest, MembersWrapOnlyOnAFreshPress) {
    SCollectionKey keys[kCompanionCount] = {};
    for (std::int32_t c = 0; c < 3; ++c) keys[c].points = 1000;
    // Tier 2 stands above tier 1, so companion 10 alone forms row 0.
    keys[10].points = 3000;
    CCompanionListWindow window;
    ASSERT_EQ(window.Create(), 1);
    window.list.FillFromProgress(keys);
    CCompanionList& list = window.list;
    // Row 1: companions 0, 1, 2.
    Press(window, kPadLD, 0);
    EXPECT_EQ(list.cursor, 1);
    Press(window, kPadLR, 0);
    Press(window, kPadLR, 0);
    EXPECT_EQ(list.memberCursor, 2);
    TakeSounds();
    Press(window, 0, kPadLR);
    EXPECT_EQ(list.memberCursor, 2) << "auto-repeat stops at the last member";
    EXPECT_TRUE(TakeSounds().empty());
    // The key is in both sets here, and the fresh press prevails over the stop that repeat alone
    // runs into.
    Press(window, kPadLR, kPadLR);
    EXPECT_EQ(list.memberCursor, 0) << "a fresh press wraps";
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{0});
    Press(window, kPadLL, 0);
    EXPECT_EQ(list.GetSelected(), 2);
    // Up to the one-member row: the member cursor is held to its last member.
    Press(window, kPadLU, 0);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.memberCursor, 0);
    EXPECT_EQ(list.GetSelected(), 10);
    window.Destroy();
}

TEST_F(CompanionWindowsTest, UnlockRowsFollowTiersMilestonesItemsAndEntries) {
    record->collections.keys[kCompanion].points = 3200;  // tier 2
    record->collections.owned[kCompanion].flags = kContentObtained;
    // Entry 2 obtained at level 1: unlocked; entry 3 not obtained.
    record->collections.list[2].flags = kContentObtained;
    record->collections.list[2].count = 1;
    CUnlockRowsWindow rows;
    ASSERT_EQ(rows.Create(), 1);
    rows.SetCompanion(kCompanion);
    // Rows go up by tier, and in tier 1 the milestone comes before the item. An id or level of -1
    // means the row has none. The tier 4 milestone counts as unlocked although the points reach
    // only tier 2, so the last field is not a comparison with the current tier.
    const struct {
        std::int32_t tier, kind, id, level, unlocked;
    } expected[] = {{1, 0, -1, -1, 1}, {1, 4, 11, -1, 1}, {2, 5, 2, 1, 1}, {3, 5, 3, 0, 0}, {4, 3, -1, -1, 1}};
    ASSERT_EQ(rows.rowCount, 5);
    for (std::int32_t r = 0; r < 5; ++r) {
        const CUnlockRowsWindow::SRow& row = rows.rowTable[r];
        EXPECT_EQ(row.tier, expected[r].tier) << r;
        EXPECT_EQ(row.kind, expected[r].kind) << r;
        EXPECT_EQ(row.id, expected[r].id) << r;
        EXPECT_EQ(row.level, expected[r].level) << r;
        EXPECT_EQ(row.unlocked, expected[r].unlocked) << r;
    }
    // The cursor opens on the first row of the current tier.
    EXPECT_EQ(rows.cursor, 2);

    // Not met: no entry rows.
    record->collections.owned[kCompanion].flags = 0;
    rows.SetCompanion(kCompanion);
    // The rows of entries 2 and 3 are gone; two milestones and item 11 remain.
    EXPECT_EQ(rows.rowCount, 3);
    // Index 64 changes nothing.
    rows.SetCompanion(kNoCompanion);
    EXPECT_EQ(rows.companionIndex, kCompanion);
    EXPECT_EQ(rows.rowCount, 3);
    // A companion without rewards: no rows, no cursor.
    rows.SetCompanion(6);
    EXPECT_EQ(rows.rowCount, 0);
    EXPECT_EQ(rows.cursor, 0);
    SWindowRect rect;
    // A rectangle is given even without rows, so rowCount, not this result, tells whether there is
    // anything to point at.
    EXPECT_TRUE(rows.GetCursorRect(&rect));
    rows.Destroy();
}

TEST_F(CompanionWindowsTest, TheRevealStampsOneRowEveryThirtyFramesAndEndsAt150) {
    record->collections.keys[kCompanion].points = 5200;  // tier 3, was tier 0
    record->collections.owned[kCompanion].flags = kContentObtained;
    record->collections.list[2].flags = kContentObtained;
    record->collections.list[2].count = 1;
    CUnlockRowsWindow rows;
    ASSERT_EQ(rows.Create(), 1);
    rows.SetCompanion(kCompanion);
    EXPECT_FALSE(rows.StartReveal(3)) << "not in reveal mode";
    rows.revealMode = 1;
    // The reveal covers the tiers above previousTier up to the argument of StartReveal. From 0 to
    // 3 that is rows 0 to 3, and the tier 4 milestone stays out.
    rows.previousTier = 0;
    ASSERT_TRUE(rows.StartReveal(3));
    // Tiers 1..3: the milestone, item 11, entry 2 (unlocked) and entry 3 (not).
    EXPECT_EQ(rows.revealFirst, 0);
    EXPECT_EQ(rows.revealCount, 4);
    std::int32_t slot = -1;
    EXPECT_EQ(rows.GetRevealedEntrySlot(&slot), 0) << "the first revealed row is a milestone";
    std::vector<std::int32_t> stampFrames;
    std::vector<std::int32_t> soundFrames;
    for (std::int32_t frame = 1; frame <= 130; ++frame) {
        // A stamp shows only as a change of revealIndex, so the index is taken before each frame
        // and compared after it.
        const std::int32_t before = rows.revealIndex;
        // Input is ignored while the stamps land.
        Press(rows, kPadLD, 0);
        if (rows.revealIndex != before) stampFrames.push_back(frame);
        // Sounds are drained in each frame to tie them to it, and other sounds than the stamp's
        // are passed over.
        for (const std::int32_t sound : TakeSounds())
            if (sound == kMenuSound10) soundFrames.push_back(frame);
    }
    EXPECT_EQ(stampFrames, (std::vector<std::int32_t>{30, 60, 90, 120}));
    EXPECT_EQ(soundFrames, (std::vector<std::int32_t>{30, 60, 90})) << "the locked entry lands silently";
    EXPECT_EQ(rows.revealTimer, CUnlockRowsWindow::kRevealDone);
    EXPECT_FALSE(rows.IsRevealing());
    EXPECT_EQ(rows.cursor, 3) << "the cursor stayed on tier 3 while revealing";
    // With the reveal over, the same key that was ignored for 130 frames moves the cursor again.
    Press(rows, kPadLD, 0);
    EXPECT_EQ(rows.cursor, 4);
    rows.Destroy();
}

TEST_F(CompanionWindowsTest, TheRevealedEntryNamesItsSlot) {
    record->collections.keys[kCompanion].points = 5200;
    record->collections.owned[kCompanion].flags = kContentObtained;
    CUnlockRowsWindow rows;
    ASSERT_EQ(rows.Create(), 1);
    rows.SetCompanion(kCompanion);
    rows.revealMode = 1;
    // Only tier 3 lies above tier 2, so the reveal starts on the row of entry 3. That entry is in
    // byte 3 of the companion's row, the second of the slots that begin at byte 2, hence slot 1.
    rows.previousTier = 2;
    ASSERT_TRUE(rows.StartReveal(3));
    std::int32_t slot = -1;
    EXPECT_EQ(rows.GetRevealedEntrySlot(&slot), 1);
    EXPECT_EQ(slot, 1);
    rows.Destroy();
}

}  // namespace
