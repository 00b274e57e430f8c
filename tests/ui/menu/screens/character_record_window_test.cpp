/*
 * Checks the window for a companion's three slots: which are learned, which can be learned next,
 * what an empty one prints and how the cursor moves. The fixture puts one parameter table and the
 * progress record into a known state. Tests then call SetCompanion, after any record edits, and
 * read the slot states straight away, with no Update in between. Only the cursor test runs Update,
 * through Press.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu/screens/character_record_window.h"

namespace {

// Companion 5's slots grant equipment entries 2, 3 and 4; companion 6 has three empty slots.
class CharacterRecordWindowTest : public CUiFixture {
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
        // Bytes 2 to 4 of a row name the entries of slots 0 to 2, and 0xFF there means an empty
        // slot, so every companion but 5 has none.
        for (auto& row : db->file12849Table5) {
            row.fill(0xFF);
            row[5] = 0;
        }
        auto& row = db->file12849Table5[kCompanion];
        row[2] = 2;
        row[3] = 3;
        row[4] = 4;
        for (auto& owned : record->collections.owned) owned = {};
        for (auto& entry : record->collections.list) entry = {};
        ASSERT_EQ(window.Create(), 1);
        // Drops what has played so far, so the cursor test's exact sound lists hold only its own
        // presses.
        TakeSounds();
    }
    void TearDown() override {
        // The window goes first, while the tables and the base fixture's state still exist.
        window.Destroy();
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }
    // Runs one window update with the given bits, then clears the pad so that nothing carries over
    // into the next call.
    void Press(std::uint32_t pressed, std::uint32_t repeat) {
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
    CCharacterRecordWindow window;
};

TEST_F(CharacterRecordWindowTest, TheNextLearnableSlotFollowsItsLevelAndTheEntry) {
    // Slot 1 grants entry 3, so obtained and entryLevel decide whether slot 1 may follow slot 0.
    // Its level may be at most one above the entry's: level 3 passes with entry level 2 (3 <= 2 +
    // 1) but not with 1. Slot 0 at level 0 needs no obtained entry. 255 means no slot is next.
    struct SCase {
        const char* name;
        std::uint8_t learned[3];
        std::uint8_t levels[3];
        std::uint8_t obtained;  // entry 3's obtained flags
        std::uint8_t entryLevel;
        std::uint8_t next;
    };
    const SCase cases[] = {
        {"level 0 is learnable at once", {0, 0, 0}, {0, 1, 0}, 0, 0, 0},
        {"level 1 waits for the entry", {1, 0, 0}, {0, 1, 0}, 0, 0, 255},
        {"level 1 once the entry is obtained", {1, 0, 0}, {0, 1, 0}, 1, 0, 1},
        {"one above the entry's level", {1, 0, 0}, {0, 3, 0}, 1, 2, 1},
        {"two above it is not", {1, 0, 0}, {0, 3, 0}, 1, 1, 255},
        {"all learned", {1, 1, 2}, {0, 0, 0}, 0, 0, 255},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SCollectionOwned& owned = record->collections.owned[kCompanion];
        std::memcpy(owned.rewardFlags, c.learned, 3);
        std::memcpy(owned.matchCounts, c.levels, 3);
        record->collections.list[3].flags = c.obtained;
        record->collections.list[3].count = c.entryLevel;
        window.SetCompanion(kCompanion, nullptr, 1, 1);
        // Any nonzero learned value reads as state 1, as the 2 in the last case shows.
        for (int s = 0; s < 3; ++s) EXPECT_EQ(window.slotState[s], c.learned[s] != 0 ? 1 : 0) << s;
        EXPECT_EQ(window.slotState[3], c.next);
    }
}

TEST_F(CharacterRecordWindowTest, EmptySlotsShowDashesAndNoDescription) {
    window.SetCompanion(6, nullptr, 1, 1);
    char text[kMessageLimit];
    for (int s = 0; s < 3; ++s) {
        window.FormatSlotText(s, text);
        EXPECT_STREQ(text, "---");
    }
    window.FormatDescription(text);
    EXPECT_STREQ(text, "");
    // Both switches are on here, so the count is 0 because the slots are empty.
    EXPECT_EQ(window.GetSlotCount(), 0);
    EXPECT_EQ(window.slotState[3], 255);
}

TEST_F(CharacterRecordWindowTest, TheOwnerSeesSlotsOnlyWhenEnabledInCursorMode) {
    const struct {
        std::int32_t enabled, cursorMode, slots;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 3}};
    for (const auto& c : cases) {
        window.SetCompanion(kCompanion, nullptr, c.enabled, c.cursorMode);
        EXPECT_EQ(window.GetSlotCount(), c.slots) << c.enabled << c.cursorMode;
    }
    // An index above 63 clears the window.
    window.SetCompanion(64, nullptr, 1, 1);
    EXPECT_EQ(window.companionIndex, kNoCompanion);
    EXPECT_EQ(window.slotState[3], 255);
}

TEST_F(CharacterRecordWindowTest, TheSlotCursorWrapsOnlyOnAFreshPress) {
    window.SetCompanion(kCompanion, nullptr, 1, 1);
    Press(kPadLD, 0);
    Press(kPadLD, 0);
    EXPECT_EQ(window.cursor, 2);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{0, 0}));
    // A repeat alone at the last slot neither moves the cursor nor plays a sound.
    Press(0, kPadLD);
    EXPECT_EQ(window.cursor, 2);
    EXPECT_TRUE(TakeSounds().empty());
    // With both bits set the fresh press counts, so the cursor wraps from 2 to 0.
    Press(kPadLD, kPadLD);
    EXPECT_EQ(window.cursor, 0);
    Press(kPadLU, 0);
    EXPECT_EQ(window.cursor, 2);
    // Setting the companion again in cursor mode puts the cursor back on slot 0.
    window.SetCompanion(kCompanion, nullptr, 1, 1);
    EXPECT_EQ(window.cursor, 0);
}

}  // namespace
