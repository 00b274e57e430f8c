/*
 * Checks which achievement flags follow from a player's progress record, and how raised flags
 * travel to the stored achievement file. The first test runs a table of cases: each changes a
 * fresh record, and sometimes the parameter database, then the evaluation runs and the set of
 * raised flags is compared. The second starts the platform connection and the achievement
 * manager's worker, and steps that worker with a fake clock through two stores. The evaluation
 * takes no arguments and works on the shared record, database and flags, so these must be set up
 * before it is called and put back between cases.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spine/achievement_manager.h"
#include "app/event_holder.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "app/platform_client.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "platform/store/store_achievement_file.h"
#include "platform/store/store_client.h"
#include "platform/store/store_control.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "tests/support/sample_database_fixture.h"

namespace {

// Upper limit in milliseconds for a wait on the worker or the platform, so that a hang ends as a
// failed test.
constexpr win32::DWORD kBound = 10000;
constexpr win32::DWORD kPumpWaitMs = 5;
// The bit in byte 0 of a stage entry that marks the stage cleared; byte 1 holds the grade.
constexpr std::uint8_t kCleared = 0x20;
constexpr std::uint8_t kNoCharacter = 255;
// Kinds 0 and 1 can raise flags 8 and 9 through the selected item, so the rows get a kind that
// raises neither.
constexpr std::int32_t kOtherItemKind = 2;
constexpr std::uint8_t kSlotCap = 10;

using Flags = std::set<std::int32_t>;

// The sample parameter database with rows that keep a new game's record free of every achievement (no growth
// key candidates, unfilled growth slots, items of a kind the evaluation ignores), a new game's record, and
// the game-system manager with its flags.
class ProgressAchievementsTest : public CSampleDatabaseFixture {
protected:
    ProgressAchievementsTest() : CSampleDatabaseFixture("achieve_") {}

    // The rows are neutralised first, so that a new record meets no condition by way of the sample
    // data. A case then raises just the flags that its own change earns.
    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        // Columns 5 and 6 hold a row's two candidates, and 255 in both means that the row offers
        // nobody.
        for (auto& row : database->growthKeyRows) row[5] = row[6] = kNoCharacter;
        // Slot 0 of every growth limit row is defined with a maximum of 10.
        for (auto& row : database->growthLimitRows) {
            row[0] = 1;
            row[2] = kSlotCap;
        }
        for (ItemRow& row : database->itemRows) row.kind = kOtherItemKind;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        systems = CreateGameSystemManager(GetPool(1));
        ASSERT_NE(systems, nullptr);
    }

    // The achievement manager goes before the platform connection, the reverse of their start. The
    // table test starts neither, so these calls must also work with nothing to release.
    void TearDown() override {
        DestroyAchievementManager();
        ReleasePlatformConnection();
        store::ResetStoreForTest();
        ::unsetenv("VARNHOLT_STORE");
        win32::RemoveFakeClock();
        ReleaseGameSystemManager();
        // SetUp can stop before the record exists, and TearDown still runs after that.
        if (record != nullptr) record->Destroy();
        // Empties the seam log, so that calls made here are not left for the next test.
        TakeSeamCalls();
        CSampleDatabaseFixture::TearDown();
    }

    // Returns the indexes of the nonzero flags as a set, so one comparison catches a flag too many
    // as well as one missing.
    Flags Raised() const {
        Flags raised;
        for (std::int32_t index = 0; index < kAchievementCount; ++index) {
            if (systems->achievementFlags[index] != 0) raised.insert(index);
        }
        return raised;
    }

    CProgressRecord* record = nullptr;
    CGameSystemManager* systems = nullptr;
};

struct SEvaluationCase {
    const char* label;
    // Gets the database as well as the record, because some conditions depend on its rows, such as
    // the kind of the selected item or the characters on offer.
    std::function<void(CProgressRecord&, CParamDatabase&)> change;
    Flags raised;
};

// The cleared bit is added to byte 0 and leaves its other bits alone, while the grade in byte 1 is
// overwritten. Grade 0 is the best, so cases that are not about the grade pass 1 or 3.
void ClearStages(CProgressRecord& record, std::initializer_list<std::uint32_t> stages, std::uint8_t grade) {
    for (std::uint32_t stage : stages) {
        record.contentFlags.stageEntries[stage][0] |= kCleared;
        record.contentFlags.stageEntries[stage][1] = grade;
    }
}

// Steps through the 100 items by 3, so the cleared ones are spread out: 4 gives items 0, 3, 6 and
// 9. Since 3 and 100 share no factor, no item repeats up to a count of 100, and the count is the
// number of items cleared.
void ClearItems(CProgressRecord& record, std::uint32_t count) {
    for (std::uint32_t item = 0; item < count; ++item) record.profile.items[item * 3 % 100].cleared = 1;
}

// The kind belongs to the database row and the state to the profile, and the evaluation looks at
// both. The item must fit in a byte, as selectedItem is stored in one.
void SelectItem(CProgressRecord& record, CParamDatabase& database, std::uint32_t item, std::int32_t kind,
                std::uint8_t state) {
    database.itemRows[item].kind = kind;
    record.profile.Current().selectedItem = static_cast<std::uint8_t>(item);
    record.profile.SetItemState(item, state);
}

// Takes the array by reference so that one helper serves entry types of different sizes. The count
// is not compared with N, so callers must keep it within the array.
template <class T, std::size_t N, class Change>
void ChangeFirst(T (&entries)[N], std::uint32_t count, Change change) {
    for (std::uint32_t i = 0; i < count; ++i) change(entries[i]);
}

void CollectAll(CProgressRecord& r) {
    SContentFlags& flags = r.contentFlags;
    // The braced list needs a single pointer type, so these five tables must have the same element
    // type and length. A table of another size needs a fill of its own.
    for (auto* table : {&flags.galleryColumn0, &flags.table80, &flags.galleryColumn1, &flags.galleryColumn2,
                        &flags.table81}) {
        std::fill(std::begin(*table), std::end(*table), kContentObtained);
    }
    std::fill(std::begin(flags.galleryColumn3), std::end(flags.galleryColumn3), kContentObtained);
    for (auto& pair : flags.pairs) std::fill(std::begin(pair), std::end(pair), kContentObtained);
    for (auto& rewards : flags.keyRewards)
        std::fill(std::begin(rewards), std::end(rewards), kContentObtained);
}

// The shares below are those of the sample database's tables: the 75 pairs and the 81-row table make
// nearly all of them, the few enabled gallery, 80-row and key rows the rest.
void CollectAllButTheGallery(CProgressRecord& r) {
    // Fills everything and then empties the four gallery columns, so a table added to CollectAll
    // is included here too. What remains is enough for flag 13 but not for 14.
    CollectAll(r);
    SContentFlags& flags = r.contentFlags;
    for (auto* table : {&flags.galleryColumn0, &flags.galleryColumn1, &flags.galleryColumn2}) {
        std::fill(std::begin(*table), std::end(*table), 0);
    }
    std::fill(std::begin(flags.galleryColumn3), std::end(flags.galleryColumn3), 0);
}

// Empties the two large tables as well, which leaves the 80-row table and the key rewards. Their
// share is too small for flag 13.
void CollectTheSmallTables(CProgressRecord& r) {
    CollectAllButTheGallery(r);
    for (auto& pair : r.contentFlags.pairs) std::fill(std::begin(pair), std::end(pair), 0);
    std::fill(std::begin(r.contentFlags.table81), std::end(r.contentFlags.table81), 0);
}

// Growth key row k offers character k as its second candidate; the first `unlocked` of them are unlocked.
void OfferCharacters(CProgressRecord& record, CParamDatabase& database, std::uint32_t unlocked) {
    // All rows offer a character, but just the first ones are unlocked. With 37 no offered
    // character stays locked and flag 29 rises; with 36 the one in row 36 is still locked and it
    // does not. The row number serves as the character's index too, so the record needs at least
    // as many characters as there are rows.
    for (std::uint32_t row = 0; row < database.growthKeyRows.size(); ++row) {
        database.growthKeyRows[row][6] = static_cast<std::uint8_t>(row);
        if (row < unlocked) record.characters[row].modeFlags[0] = kContentObtained;
    }
}

// Built once, on the first call, and shared after that. The cases hold functions and not prepared
// records, so each change is applied to a record that the test has just reset.
const std::vector<SEvaluationCase>& EvaluationCases() {
    static const std::vector<SEvaluationCase> cases = {
        {"new game", [](CProgressRecord&, CParamDatabase&) {}, {}},
        {"main story quests",
         [](CProgressRecord& r, CParamDatabase&) {
             // Stages 0, 9 and 21 give flags 0, 2 and 5. Grade 1 keeps flag 10, for the best
             // grade, out of the result.
             ClearStages(r, {0, 9, 21}, 1);
         },
         {0, 2, 5}},
        {"other quests cleared",
         [](CProgressRecord& r, CParamDatabase&) {
             // Stages 1 and 22 come right after two of the story stages above, so an index off by
             // one would raise a flag here.
             ClearStages(r, {1, 22, 498}, 3);
         },
         {}},
        {"a quest at the best grade",
         [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, {40}, 0); },
         {10}},
        {"the best grade beyond the quests",
         [](CProgressRecord& r, CParamDatabase&) { ClearStages(r, {499}, 0); },
         {}},
        {"4 dream-log stages", [](CProgressRecord& r, CParamDatabase&) { ClearItems(r, 4); }, {}},
        {"5 dream-log stages", [](CProgressRecord& r, CParamDatabase&) { ClearItems(r, 5); }, {6}},
        {"15 dream-log stages", [](CProgressRecord& r, CParamDatabase&) { ClearItems(r, 15); }, {6, 7}},
        {"story entry available",
         [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 12, 0, 2); },
         {8}},
        {"story entry selectable",
         [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 12, 0, 3); },
         {}},
        {"secret entry", [](CProgressRecord& r, CParamDatabase& d) { SelectItem(r, d, 12, 1, 0); }, {9}},
        {"selected item beyond the table",
         [](CProgressRecord& r, CParamDatabase&) { r.profile.Current().selectedItem = 200; },
         {}},
        {"a complete legend panel",
         [](CProgressRecord& r, CParamDatabase&) {
             // Panel 29 is the last of the 30 that count. Its cells are provided rather than
             // obtained, and both states have to count as filled.
             for (std::uint8_t& cell : r.contentFlags.conditionGroups[29]) cell = kContentProvided;
         },
         {11}},
        {"8 cells of a panel, and a panel beyond the 30",
         [](CProgressRecord& r, CParamDatabase&) {
             // Two near misses at once: panel 30 is full but outside the 30, and panel 4 has cells
             // 1 to 8 filled with cell 0 still open.
             for (std::uint8_t& cell : r.contentFlags.conditionGroups[30]) cell = kContentObtained;
             for (std::uint32_t cell = 1; cell < 9; ++cell)
                 r.contentFlags.conditionGroups[4][cell] = kContentObtained;
         },
         {}},
        {"every legend panel",
         [](CProgressRecord& r, CParamDatabase&) {
             // Flag 11, for a single panel, rises together with 12: a higher step does not replace
             // the lower one.
             for (auto& group : r.contentFlags.conditionGroups)
                 std::fill(std::begin(group), std::end(group), 1);
         },
         {11, 12}},
        {"the small collection tables",
         [](CProgressRecord& r, CParamDatabase&) { CollectTheSmallTables(r); },
         {}},
        {"every collection but the gallery",
         [](CProgressRecord& r, CParamDatabase&) { CollectAllButTheGallery(r); },
         {13}},
        {"every collection", [](CProgressRecord& r, CParamDatabase&) { CollectAll(r); }, {13, 14}},
        {"one bond at 7,000",
         [](CProgressRecord& r, CParamDatabase&) {
             // The limit itself counts, so 7,000 points are enough for key 63, while key 0 is one
             // point short and adds nothing.
             r.collections.keys[63].points = 7000;
             r.collections.keys[0].points = 6999;
         },
         {19}},
        {"20 bonds at 7,000",
         [](CProgressRecord& r, CParamDatabase&) {
             ChangeFirst(r.collections.keys, 20, [](SCollectionKey& key) { key.points = 8000; });
         },
         {19, 20}},
        {"20 wanted posters",
         [](CProgressRecord& r, CParamDatabase&) {
             // Provided counts as owned here, and 20 posters reach both steps, flags 21 and 22.
             ChangeFirst(r.collections.owned, 20,
                         [](SCollectionOwned& owned) { owned.flags = kContentProvided; });
         },
         {21, 22}},
        {"a poster seen only",
         [](CProgressRecord& r, CParamDatabase&) {
             // Having been shown or being marked new is not the same as being obtained, so these
             // two bits together raise nothing.
             r.collections.owned[3].flags = kContentShown | kContentNew;
         },
         {}},
        {"one skill",
         [](CProgressRecord& r, CParamDatabase&) { r.collections.list[255].flags = kContentObtained; },
         {23}},
        {"20 skills",
         [](CProgressRecord& r, CParamDatabase&) {
             ChangeFirst(r.collections.list, 20,
                         [](SCollectionListEntry& entry) { entry.flags = kContentObtained; });
         },
         {23, 24}},
        {"49 coin types",
         [](CProgressRecord& r, CParamDatabase&) {
             // 49 types are still too few for flag 26, so just the first of the three steps is
             // reached.
             ChangeFirst(r.collections.items, 49, [](SCollectionItem& item) { item.obtained = 1; });
         },
         {25}},
        {"100 coin types",
         [](CProgressRecord& r, CParamDatabase&) {
             // Types are counted, not coins: the 99 stored for each type adds no more than the 1
             // in the case above.
             ChangeFirst(r.collections.items, 100, [](SCollectionItem& item) { item.obtained = 99; });
         },
         {25, 26, 27}},
        {"a limit break",
         [](CProgressRecord& r, CParamDatabase&) { r.characters[46].slotCounters[0] = kSlotCap; },
         {28}},
        {"every character slot",
         [](CProgressRecord& r, CParamDatabase& d) { OfferCharacters(r, d, 37); },
         {29}},
        {"one character slot short",
         [](CProgressRecord& r, CParamDatabase& d) { OfferCharacters(r, d, 36); },
         {}},
        {"counters at their thresholds",
         [](CProgressRecord& r, CParamDatabase&) {
             // Each counter is one below the value that raises its flag; the next case adds one to
             // each and expects all four flags. For enemies defeated, 99,999 gives nothing and
             // 100,000 gives flag 30.
             r.counters.enemiesDefeated = 99999;
             r.counters.battleCounterTotals[0] = 9999;
             r.counters.battleCounterTotals[1] = 9999;
             r.counters.battleCounterTotals2[1] = 99;
         },
         {}},
        {"counters past their thresholds",
         [](CProgressRecord& r, CParamDatabase&) {
             r.counters.enemiesDefeated = 100000;
             r.counters.battleCounterTotals[0] = 10000;
             r.counters.battleCounterTotals[1] = 10000;
             r.counters.battleCounterTotals2[1] = 100;
         },
         {30, 31, 32, 37}},
    };
    return cases;
}

TEST_F(ProgressAchievementsTest, TheRecordRaisesTheFlagsOfItsTable) {
    for (const SEvaluationCase& c : EvaluationCases()) {
        // Earlier cases may have changed an item's kind or filled candidate column 6, and
        // resetting the record does not touch the database, so both are put back here. A case that
        // edits other rows needs its own restore in this place.
        for (ItemRow& row : database->itemRows) row.kind = kOtherItemKind;
        for (auto& row : database->growthKeyRows) row[5] = row[6] = kNoCharacter;
        ASSERT_EQ(record->Reset(), 1) << c.label;
        // The evaluation only raises flags, so without this a flag from one case would still be up
        // in the next.
        std::fill(std::begin(systems->achievementFlags), std::end(systems->achievementFlags), 0);
        c.change(*record, *database);
        EvaluateProgressAchievements();
        // The label names the failing case, since all cases share this line.
        EXPECT_EQ(Raised(), c.raised) << c.label;
    }
}

// The worker runs on its own thread, so the test moves on only when the worker is seen blocked on
// a known object: wakeEvent when it is idle, pauseTimer between two stores. Reading the file or
// raising flags at another moment would race with it.
TEST_F(ProgressAchievementsTest, FlagsAreNeverClearedAndReachTheWorkerOneStoreAtATime) {
    ::setenv("VARNHOLT_STORE", "1", 1);
    store::ResetStoreForTest();
    // The file stays on disk between runs, and achievements stored by an earlier run would spoil
    // the comparison below.
    std::filesystem::remove(store::GetStoreAchievementsPath());
    // Installed before the worker starts, so that its pause ends when the test moves the clock and
    // not after real time.
    win32::InstallFakeClock(0);
    ASSERT_TRUE(StartPlatformConnection(GetPool(1)));
    ASSERT_EQ(CreateAchievementManager(GetPool(1)), 1);
    CAchievementManager* manager = GetAchievementManager();
    manager->Start();
    bool answered = false;
    // The platform's answer arrives through callbacks that run only when pumped, so the loop
    // alternates between pumping and a short wait on the event. At 5 ms a round it gives up after
    // 2,000 rounds.
    for (win32::DWORD waited = 0; waited < kBound && !answered; waited += kPumpWaitMs) {
        RunPlatformCallbacks();
        answered =
            win32::WaitForSingleObject(manager->outsideEvent->Get(), kPumpWaitMs) == win32::WAIT_OBJECT_0;
    }
    ASSERT_TRUE(answered);
    // The worker must be idle before flags are raised, or it might pick up the first one before
    // the evaluation has added the second.
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->wakeEvent->Get(), 1, kBound));

    // A flag the battle code raised stays raised, with those of the record.
    systems->achievementFlags[15] = 1;
    record->counters.enemiesDefeated = 100000;
    EvaluateProgressAchievements();
    EXPECT_EQ(Raised(), (Flags{15, 30}));

    // Once the worker waits on the pause timer the first store is done. Flags 15 and 30 were both
    // up, but the file holds just the lower one.
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
    std::set<std::string> stored;
    store::CAchievementFile(store::GetStoreAchievementsPath()).Read(&stored);
    EXPECT_EQ(stored, std::set<std::string>{GetAchievementId(15)});
    RunPlatformCallbacks();
    // The clock counts in units of 100 ns, 10,000 to a millisecond, so this moves it on by 5
    // seconds, enough to end the pause.
    win32::AdvanceFakeClock(5000LL * 10000LL);
    // Back on the wake event, the worker has nothing left to store, so the file can be read and
    // must now hold both achievements.
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->wakeEvent->Get(), 1, kBound));
    store::CAchievementFile(store::GetStoreAchievementsPath()).Read(&stored);
    EXPECT_EQ(stored, (std::set<std::string>{GetAchievementId(15), GetAchievementId(30)}));
}

}  // namespace
