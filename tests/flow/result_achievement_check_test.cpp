/*
 * Runs the check that turns a finished result into achievement flags, one array cell per
 * achievement row. The fixture makes the sample database and a fresh record neutral, so that no
 * row other than perhaps the grade row is raised by itself; a case then changes one or both
 * through small helpers and compares the set of raised rows with the expected one. The cases of a
 * test share that record and database, so the large table restores both before each case. The
 * grade row depends on the battle data inside the record and gets a table of its own.
 */
#include "flow/result_achievement_check.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/support/sample_database_fixture.h"

namespace {

using Flags = std::set<std::int32_t>;
constexpr std::uint8_t kNoCharacter = 255;
constexpr std::int32_t kOtherItemKind = 2;

// The sample database with a character unlock table that names nobody, items of a kind no row counts, and a
// fresh record outside any story entry.
class ResultAchievementCheckTest : public CSampleDatabaseFixture {
protected:
    ResultAchievementCheckTest() : CSampleDatabaseFixture("resach_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal failure in the base returns only from the base's own SetUp, so it has to be
        // looked for here before the database is touched.
        if (HasFatalFailure()) return;
        for (auto& row : database->growthKeyRows) row[5] = row[6] = kNoCharacter;
        for (ItemRow& row : database->itemRows) row.kind = kOtherItemKind;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        // 499 is none of the entries 0, 5, 9, 13, 17 and 21 that raise rows 0 to 5, and mode 0
        // keeps the cleared-stage rows down until a case picks another mode.
        record->setup.stageEntry = 499;
        record->setup.gameMode = 0;
    }

    void TearDown() override {
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    Flags Evaluate() const {
        std::uint8_t flags[kAchievementCount] = {};
        CResultAchievementCheck::Evaluate(*record, *database, flags);
        Flags raised;
        for (std::int32_t index = 0; index < kAchievementCount; ++index) {
            if (flags[index] != 0) raised.insert(index);
        }
        return raised;
    }

    CProgressRecord* record = nullptr;
};

struct SCase {
    const char* label;
    std::function<void(CProgressRecord&, CParamDatabase&)> change;
    Flags raised;
};

void Entry(CProgressRecord& r, std::uint16_t entry) {
    r.setup.stageEntry = entry;
}

// Steps of 7 scatter the cleared stages without hitting one twice, as 7 and 100 share no factor:
// 15 stages are items 0, 7, 14 and so on up to 98.
void ClearStages(CProgressRecord& r, std::uint32_t count, std::uint8_t mode) {
    r.setup.gameMode = mode;
    for (std::uint32_t item = 0; item < count; ++item) r.profile.items[item * 7 % 100].cleared = 1;
}

// The item cases vary three things kept in three places: the kind in the database, the state in
// the profile and the mode in the setup. Kind 0 with state 2 in mode 2 raises row 8, with state 3
// nothing.
void SelectItem(CProgressRecord& r, CParamDatabase& d, std::int32_t kind, std::uint8_t state, std::uint8_t mode) {
    r.setup.gameMode = mode;
    d.itemRows[3].kind = kind;
    r.profile.Current().selectedItem = 3;
    r.profile.SetItemState(3, state);
}

void FillGroup(CProgressRecord& r, std::uint32_t group, std::uint32_t cells, std::uint8_t flag) {
    for (std::uint32_t cell = 0; cell < cells; ++cell) r.contentFlags.conditionGroups[group][cell] = flag;
}

// Steps of 3 wrap round the 64 keys without a repeat, because 3 and 64 share no factor: step 21
// lands on key 63 and step 22 on key 2. A count of 64 fills them all.
void Bonds(CProgressRecord& r, std::uint32_t count, std::uint16_t points) {
    for (std::uint32_t key = 0; key < count; ++key) r.collections.keys[key * 3 % 64].points = points;
}

// Fills from index 63 downwards, so a single portrait sits in the last place. A count above 64
// would run below index 0.
void Portraits(CProgressRecord& r, std::uint32_t count, std::uint8_t flag) {
    for (std::uint32_t i = 0; i < count; ++i) r.collections.owned[63 - i].flags = flag;
}

// Takes every fifth place from 255 down: 20 skills end at index 160, and 52 is the most that fit,
// the last one landing on index 0.
void Skills(CProgressRecord& r, std::uint32_t count, std::uint8_t flag) {
    for (std::uint32_t i = 0; i < count; ++i) r.collections.list[255 - i * 5].flags = flag;
}

// Character rows name characters 1 + row and, when `second`, 255 beside them; rows below `obtained`
// have their character unlocked.
void UnlockRows(CProgressRecord& r, CParamDatabase& d, std::uint32_t obtained, bool second) {
    std::uint32_t index = 0;
    for (auto& row : d.growthKeyRows) {
        row[5] = static_cast<std::uint8_t>(second ? kNoCharacter : 1 + index);
        row[6] = static_cast<std::uint8_t>(second ? 1 + index : kNoCharacter);
        // Even rows get bit 0x01 and odd rows 0x02, so a full table also shows that either bit
        // alone counts as unlocked. Row 0 belongs to character 1, because the numbering starts one
        // above the row index.
        if (index < obtained) r.characters[1 + index].modeFlags[0] = index % 2 == 0 ? 0x01 : 0x02;
        ++index;
    }
}

TEST_F(ResultAchievementCheckTest, EachRowIsSetExactlyByItsCondition) {
    // Limits are tried from both sides: 4 and 5 stages, 8 and 9 cells, 6999 and 7000 points, 19
    // and 20 entries. Where a higher row builds on a lower one both are expected, as with 15
    // stages giving rows 6 and 7. Flag 0x04 alone does not count for groups or portraits, while
    // 0x01 and 0x02 do.
    const SCase cases[] = {
        {"nothing", [](CProgressRecord&, CParamDatabase&) {}, {}},
        {"entry 0", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 0); }, {0}},
        {"entry 5", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 5); }, {1}},
        {"entry 9", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 9); }, {2}},
        {"entry 13", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 13); }, {3}},
        {"entry 17", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 17); }, {4}},
        {"entry 21", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 21); }, {5}},
        {"entry 1", [](CProgressRecord& r, CParamDatabase&) { Entry(r, 1); }, {}},
        {"4 stages", [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, 4, 2); }, {}},
        {"5 stages", [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, 5, 2); }, {6}},
        {"15 stages", [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, 15, 2); }, {6, 7}},
        {"15 stages in story mode", [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, 15, 0); }, {}},
        {"story item available", [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 0, 2, 2); }, {8}},
        {"story item selectable", [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 0, 3, 2); }, {}},
        {"secret item", [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 1, 0, 2); }, {9}},
        {"secret item in mode 1", [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 1, 0, 1); }, {}},
        {"group of nine obtained", [](CProgressRecord& r, CParamDatabase&) { FillGroup(r, 29, 9, 0x01); }, {11}},
        {"group of nine provided", [](CProgressRecord& r, CParamDatabase&) { FillGroup(r, 4, 9, 0x02); }, {11}},
        {"eight of nine", [](CProgressRecord& r, CParamDatabase&) { FillGroup(r, 4, 8, 0x03); }, {}},
        {"nine new but not obtained", [](CProgressRecord& r, CParamDatabase&) { FillGroup(r, 4, 9, 0x04); }, {}},
        {"270 flags",
         [](CProgressRecord& r, CParamDatabase&) {
             for (std::uint32_t group = 0; group < 30; ++group) FillGroup(r, group, 9, 0x01);
         },
         {11, 12}},
        {"bond 6999", [](CProgressRecord& r, CParamDatabase&) { Bonds(r, 20, 6999); }, {}},
        {"bond 7000 once", [](CProgressRecord& r, CParamDatabase&) { Bonds(r, 1, 7000); }, {19}},
        {"bond 7000 19 times", [](CProgressRecord& r, CParamDatabase&) { Bonds(r, 19, 8000); }, {19}},
        {"bond 7000 20 times", [](CProgressRecord& r, CParamDatabase&) { Bonds(r, 20, 7000); }, {19, 20}},
        {"portrait once", [](CProgressRecord& r, CParamDatabase&) { Portraits(r, 1, 0x02); }, {21}},
        {"portraits 20 times", [](CProgressRecord& r, CParamDatabase&) { Portraits(r, 20, 0x01); }, {21, 22}},
        {"portraits only new", [](CProgressRecord& r, CParamDatabase&) { Portraits(r, 20, 0x04); }, {}},
        {"skill once", [](CProgressRecord& r, CParamDatabase&) { Skills(r, 1, 0x01); }, {23}},
        {"skills 19 times", [](CProgressRecord& r, CParamDatabase&) { Skills(r, 19, 0x03); }, {23}},
        {"skills 20 times", [](CProgressRecord& r, CParamDatabase&) { Skills(r, 20, 0x02); }, {23, 24}},
        {"every character row", [](CProgressRecord& r, CParamDatabase& d) { UnlockRows(r, d, 37, false); }, {29}},
        {"every row by its second", [](CProgressRecord& r, CParamDatabase& d) { UnlockRows(r, d, 37, true); },
         {29}},
        {"36 of 37 rows", [](CProgressRecord& r, CParamDatabase& d) { UnlockRows(r, d, 36, false); }, {}},
    };
    // Copied after SetUp, so these hold the neutral rows. SelectItem and UnlockRows write to the
    // database, and without the copies their changes would leak into the cases that follow.
    const auto keyRows = database->growthKeyRows;
    std::vector<ItemRow> itemRows(std::begin(database->itemRows), std::end(database->itemRows));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh record and the fixture's rows for each case.
        record->Destroy();
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        record->setup.stageEntry = 499;
        record->setup.gameMode = 0;
        database->growthKeyRows = keyRows;
        std::copy(itemRows.begin(), itemRows.end(), std::begin(database->itemRows));
        c.change(*record, *database);
        const Flags raised = Evaluate();
        // The grade row depends on the battle; it is tested on its own.
        Flags others = raised;
        others.erase(10);
        EXPECT_EQ(others, c.raised);
    }
}

TEST_F(ResultAchievementCheckTest, OnlyTheRowsOfTheResultAreEverSet) {
    // Each row now names character 0 in its first column and still 255 in its second, so unlocking
    // that one character satisfies the whole table and raises row 29.
    for (auto& row : database->growthKeyRows) row[5] = 0;
    record->characters[0].modeFlags[0] = 0x01;
    record->setup.gameMode = 2;
    record->setup.stageEntry = 21;
    for (std::uint32_t group = 0; group < 30; ++group) FillGroup(*record, group, 9, 0x01);
    Bonds(*record, 64, 8000);
    Portraits(*record, 64, 0x01);
    Skills(*record, 52, 0x01);
    for (auto& item : record->profile.items) item.cleared = 1;
    std::uint8_t flags[kAchievementCount] = {};
    flags[13] = 1;  // set elsewhere: kept
    // Called directly and not through the fixture's Evaluate(), which starts from zeroed flags and
    // could not show that a cell set beforehand is kept.
    CResultAchievementCheck::Evaluate(*record, *database, flags);
    for (std::int32_t index = 0; index < kAchievementCount; ++index) {
        const bool ours = index <= 12 || (index >= 19 && index <= 24) || index == 29;
        if (!ours && index != 13) {
            EXPECT_EQ(flags[index], 0) << index;
        }
    }
    EXPECT_EQ(flags[13], 1);
    EXPECT_EQ(flags[29], 1);
}

// All three criteria of a player get the same level, so that level decides the grade. A lone local
// player is judged alone, two local players by the better of them, and online only the local
// player counts, whichever of the two places that is.
TEST_F(ResultAchievementCheckTest, TheGradeRowLooksAtThePlayerTheResultConsiders) {
    // A stage whose three criteria count defeats at 100 %: 100 reaches level 0, 80 level 1, 60 level 2.
    constexpr std::uint16_t kStage = 5;
    constexpr std::uint32_t kValueForLevel[] = {100, 80, 60};
    database->file12849Table8[4] = 100;
    BattleRow& row = database->battleRows[kStage];
    row.scoreGroup = 255;
    const std::uint16_t thresholds[4] = {100, 80, 60, 40};
    for (std::uint32_t position = 0; position < 3; ++position) {
        row.criterionKinds[position] = 0;
        for (std::uint32_t level = 0; level < 4; ++level) row.criterionThresholds[level][position] = thresholds[level];
    }
    // `levels` holds the first and second player's level, 0 being the best. Values are filled in
    // for both even when one plays, so {1, 0} without a second player shows that the other's best
    // grade is ignored.
    struct SCase {
        const char* label;
        std::uint32_t levels[2];
        bool secondPlayer;
        bool online;
        std::uint8_t localPlayer;
        std::uint8_t difficulty;
        bool raised;
    };
    const SCase cases[] = {
        {"one player at the best grade", {0, 2}, false, false, 0, 1, true},
        {"one player a grade below", {1, 0}, false, false, 0, 1, false},
        {"the second player better than the first", {2, 0}, true, false, 0, 1, true},
        {"two players, neither at the best", {1, 1}, true, false, 0, 1, false},
        {"the first better than the second", {0, 2}, true, false, 0, 1, true},
        {"online, the local second player at the best", {2, 0}, false, true, 1, 1, true},
        {"online, the local first player a grade below", {2, 0}, false, true, 0, 1, false},
        {"difficulty 0 never reaches the best", {0, 0}, false, false, 0, 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CBattleProgress& battle = record->battle;
        battle.setup.stageEntry = kStage;
        battle.difficulty = c.difficulty;
        battle.noLevel0 = 0;
        // Assigned as a whole, so no flag of the previous case is left over; the record is not
        // rebuilt between these cases.
        battle.progressFlags = (c.secondPlayer ? kProgressFlagSecondPlayer : 0u) |
                               (c.online ? kProgressFlagNetwork : 0u);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        for (std::uint32_t player = 0; player < 2; ++player) {
            for (std::uint32_t position = 0; position < 3; ++position)
                battle.players[player].criterionValues[position] = kValueForLevel[c.levels[player]];
        }
        EXPECT_EQ(Evaluate().count(10), c.raised ? 1u : 0u);
    }
}

TEST_F(ResultAchievementCheckTest, TheCharacterTableStopsAtItsFirstFailingRow) {
    UnlockRows(*record, *database, 37, false);
    EXPECT_TRUE(CResultAchievementCheck::AllCharactersUnlocked(*record, *database));
    // Row 0 fails: nothing after it matters.
    record->characters[1].modeFlags[0] = 0x04;
    EXPECT_FALSE(CResultAchievementCheck::AllCharactersUnlocked(*record, *database));
}

}  // namespace
