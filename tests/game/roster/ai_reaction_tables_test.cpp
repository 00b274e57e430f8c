/*
 * Checks the reaction tables through written bytes: the content writers make a file image, the
 * container links or loads it, and searches or getters show what came out. The first fixture hands
 * byte buffers straight to the Link calls and gives the container a heap that can be told to fail,
 * so layout, matching, search order and cleanup are tested without archives. The second writes
 * real archive files and goes through the Load calls, which take the list file ids from the game
 * database row. In both, a result of 1 means loaded and 0 means failed, and a failed load must
 * leave its set or table empty.
 */
#include "game/roster/ai_reaction_tables.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/ai_reaction_writer.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

class AiReactionTablesTest : public testing::Test {
protected:
    // Shared blocks are passed in the order given, and the row's own block goes separately. The
    // loader's 1 or 0 is returned unchanged, so callers can test for failure as well as success.
    int LinkA(std::uint32_t row, const std::vector<Bytes>& shared, const Bytes& rowBlock) {
        // The spans only view the callers' vectors. These may be temporaries, which live until the
        // full call expression ends, so nothing here may be kept for use after the call.
        std::vector<Span> spans(shared.begin(), shared.end());
        return tables->LinkListA(row, spans, rowBlock);
    }
    int LinkB(std::uint32_t row, const std::vector<Bytes>& shared, const Bytes& rowBlock) {
        std::vector<Span> spans(shared.begin(), shared.end());
        return tables->LinkListB(row, spans, rowBlock);
    }
    // The params of the first choices, naming the entries.
    static std::uint16_t Name(const SAiReactionEntryA* entry) { return entry ? entry->choices[0].param : 0; }
    // Both overloads give 0 for a null entry. Tests therefore name their entries from 1 up, and a
    // search that finds nothing shows up as a failed comparison instead of a null dereference.
    static std::uint16_t Name(const SAiReactionEntryB* entry) { return entry ? entry->choices[0].param : 0; }

    // By default the entry requires bit 0x01, which is also the bit that lets it match while a
    // reaction still runs. Pass 0x00 for an entry that has to wait until the reaction is done.
    static content::SAiListAEntry EntryA(std::uint16_t name, std::uint32_t required = 0x01) {
        content::SAiListAEntry e;
        e.choices[0] = {3, 50, name, 0};
        e.requiredBits = required;
        return e;
    }
    // The last number of the choice is negative so that reading it back also checks that the sign
    // survives.
    static content::SAiListBEntry EntryB(std::uint16_t name) {
        content::SAiListBEntry e;
        e.choices[0] = {2, 100, name, -7};
        return e;
    }

    // A situation that the all-wildcard entries of EntryA match.
    static SAiSituationA Any() {
        // Bit 0x01 must be set here, because EntryA requires it by default. Without it the search
        // would reject those entries although their other keys are wildcards.
        SAiSituationA s;
        s.bits = 0x01;
        return s;
    }

    // Declared before the container, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the heap outlives the tables.
    CFailingAllocator heap{1 << 20};
    // The allocator is set while the member is being initialised, so it is in place before a test
    // body makes its first Link call.
    std::unique_ptr<CAiReactionTables> tables = [this] {
        auto made = std::make_unique<CAiReactionTables>();
        made->allocator = &heap;
        return made;
    }();
};

TEST_F(AiReactionTablesTest, WrittenListsReadBackWithDefaultsAndChoices) {
    content::SAiListAEntry a = EntryA(11, 0x05);
    a.stance = 2;
    a.targetState = 9;
    a.minDistance = 100;
    a.situationBit = 4;
    a.minGrade = 3;
    a.choices[3] = {7, 25, 600, 0};
    content::SAiListBEntry b = EntryB(21);
    b.maxAngle = 45;
    b.minHeight = -30;
    b.choices[7] = {9, 1, 2, -300};
    // Both lists use the same row index, 4, and are still kept apart: each has its own set, read
    // back below through GetListA and GetListB.
    ASSERT_EQ(LinkA(4, {}, content::WriteAiListA({a})), 1);
    ASSERT_EQ(LinkB(4, {}, content::WriteAiListB({b})), 1);

    ASSERT_EQ(tables->GetListA(4)->entries.size(), 1u);
    const SAiReactionEntryA& ra = tables->GetListA(4)->entries[0];
    EXPECT_EQ(ra.stance, 2);
    EXPECT_EQ(ra.reactionKind, -1);
    EXPECT_EQ(ra.targetState, 9);
    EXPECT_EQ(ra.minDistance, 100);
    EXPECT_EQ(ra.maxDistance, SAiReactionBounds::kMaxDistance);
    EXPECT_EQ(ra.situationBit, 4);
    EXPECT_EQ(ra.minGrade, 3);
    EXPECT_EQ(ra.choices[3].kind, 7);
    EXPECT_EQ(ra.choices[3].weight, 25);
    EXPECT_EQ(ra.choices[3].param, 600);
    EXPECT_EQ(ra.requiredBits, 0x05u);
    // The 4000 comes from the entry being the first in the row block, not from row 4. Rows 0 and 9
    // also number their own entries from 4000 in the tests below, while entries of the first
    // shared block count from 0.
    EXPECT_EQ(ra.number, 4000);
    EXPECT_EQ(ra.nextNumber, SAiReactionSetA::kEndOfChain);

    ASSERT_EQ(tables->GetListB(4)->entries.size(), 1u);
    const SAiReactionEntryB& rb = tables->GetListB(4)->entries[0];
    EXPECT_EQ(rb.minDistance, SAiReactionBounds::kMinDistance);
    EXPECT_EQ(rb.minAngle, SAiReactionBounds::kMinAngle);
    EXPECT_EQ(rb.maxAngle, 45);
    EXPECT_EQ(rb.minHeight, -30);
    EXPECT_EQ(rb.maxHeight, SAiReactionBounds::kMaxHeight);
    EXPECT_EQ(rb.choices[0].value, -7);
    EXPECT_EQ(rb.choices[7].param, 2);
    EXPECT_EQ(rb.choices[7].value, -300);
}

// With shared blocks {1, 2} and {3} and row block {4, 5}, the walk gives 5, 4, then 3, then 2, 1.
// A row's own entries thus take precedence over shared ones, and within a block a later entry
// beats an earlier one.
TEST_F(AiReactionTablesTest, SearchTakesTheRowBlockFromLastToFirstThenTheSharedBlocksBackwards) {
    // Every entry matches; turning them off one by one shows the order of the walk.
    ASSERT_EQ(LinkA(0, {content::WriteAiListA({EntryA(1), EntryA(2)}), content::WriteAiListA({EntryA(3)})},
                    content::WriteAiListA({EntryA(4), EntryA(5)})),
              1);
    const SAiSituationA any = Any();
    std::vector<std::uint16_t> order;
    while (const SAiReactionEntryA* found = tables->FindA(0, any)) {
        order.push_back(Name(found));
        // Stance 99 differs from the stance in the situation, so the entry just found stops
        // matching and the next search passes on to the one behind it. Without this step the same
        // entry would be found again and the loop would not end. The cast is needed because FindA
        // hands out const entries.
        const_cast<SAiReactionEntryA*>(found)->stance = 99;
    }
    EXPECT_EQ(order, (std::vector<std::uint16_t>{5, 4, 3, 2, 1}));
    // The search starts at 4001, the second and last entry of the row block, which is the one
    // named 5.
    EXPECT_EQ(tables->GetListA(0)->head, 4001);
}

TEST_F(AiReactionTablesTest, FindAMatchesKeysBitsAndRanges) {
    // Every key is given a value other than its wildcard, so each case below can fail on one field
    // alone. The required bits combine to 0x11, and both of them must be present in the situation.
    content::SAiListAEntry keyed = EntryA(1, 0x01 | 0x10);
    keyed.stance = 2;
    keyed.reactionKind = 3;
    keyed.ownState = 4;
    keyed.targetState = 5;
    keyed.variant = 6;
    keyed.minDistance = 100;
    keyed.maxDistance = 200;
    keyed.situationBit = 12;
    keyed.minGrade = 2;
    ASSERT_EQ(LinkA(1, {}, content::WriteAiListA({keyed})), 1);

    SAiSituationA base;
    // The entry stores a bit index and the situation a mask: index 12 matches when 1 << 12 is set.
    // The failing case sets only 1 << 11.
    base.situationMask = 1u << 12;
    base.stance = 2;
    base.reactionKind = 3;
    base.ownState = 4;
    base.targetState = 5;
    base.variant = 6;
    base.distance = 150;
    // Equal to the entry's minimum grade of 2, so the lower bound is inclusive. Grade 1 is
    // rejected in the cases.
    base.grade = 2;
    base.bits = 0x11;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(SAiSituationA&);
        bool found;
    };
    const Case cases[] = {
        {"all keys", [](SAiSituationA&) {}, true},
        {"distance at the minimum", [](SAiSituationA& s) { s.distance = 100; }, true},
        {"distance at the maximum", [](SAiSituationA& s) { s.distance = 200; }, true},
        {"distance past the maximum", [](SAiSituationA& s) { s.distance = 201; }, false},
        {"distance short of the minimum", [](SAiSituationA& s) { s.distance = 99; }, false},
        {"grade below", [](SAiSituationA& s) { s.grade = 1; }, false},
        {"situation bit missing", [](SAiSituationA& s) { s.situationMask = 1u << 11; }, false},
        {"required bit missing", [](SAiSituationA& s) { s.bits = 0x01; }, false},
        {"other stance", [](SAiSituationA& s) { s.stance = 1; }, false},
        {"other reaction kind", [](SAiSituationA& s) { s.reactionKind = 0; }, false},
        {"other own state", [](SAiSituationA& s) { s.ownState = 0; }, false},
        {"other target state", [](SAiSituationA& s) { s.targetState = 0; }, false},
        {"other variant", [](SAiSituationA& s) { s.variant = 0; }, false},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy of the matching situation, so a rejection can be put down
        // to that one change and not to an earlier case.
        SAiSituationA s = base;
        c.change(s);
        EXPECT_EQ(tables->FindA(1, s) != nullptr, c.found) << c.what;
    }
}

TEST_F(AiReactionTablesTest, OnlyInterruptingEntriesMatchWhileAReactionRuns) {
    // Entry 2 comes last in the file and is therefore tried first. That makes it the answer
    // whenever it is eligible, and finding entry 1 proves that entry 2 was skipped.
    ASSERT_EQ(LinkA(2, {}, content::WriteAiListA({EntryA(1, 0x01), EntryA(2, 0x00)})), 1);
    SAiSituationA s;
    s.bits = 0xFFFFFFFF;
    s.reactionDone = true;
    EXPECT_EQ(Name(tables->FindA(2, s)), 2);
    // With the reaction still running, an entry is considered only if its required bits include
    // 0x01. Entry 2 has none, so the search moves on to entry 1 although every situation bit is
    // set.
    s.reactionDone = false;
    EXPECT_EQ(Name(tables->FindA(2, s)), 1) << "the all-wildcard entry with bit 0x01 matches any situation";
    // Now both entries drop out for different reasons: entry 2 does not interrupt, and entry 1
    // does but lacks its required bit 0x01 in the situation.
    s.bits = 0;
    EXPECT_EQ(tables->FindA(2, s), nullptr) << "its required bit must still be present";
}

TEST_F(AiReactionTablesTest, FindBMatchesKeysBitsAndRanges) {
    content::SAiListBEntry keyed = EntryB(1);
    keyed.reactionKind = 3;
    keyed.ownState = 4;
    keyed.variant = 6;
    keyed.minDistance = 50;
    keyed.maxDistance = 300;
    keyed.minAngle = -30;
    keyed.maxAngle = 30;
    keyed.minHeight = -10;
    keyed.maxHeight = 40;
    keyed.minGrade = 1;
    // Bits 0x2 and 0x4 are both required. The base situation has 0x7, so extra bits do no harm,
    // while the failing case has 0x2 alone and misses 0x4.
    keyed.requiredBits = 0x6;
    ASSERT_EQ(LinkB(3, {}, content::WriteAiListB({keyed})), 1);

    SAiSituationB base;
    base.reactionKind = 3;
    base.ownState = 4;
    base.variant = 6;
    base.distance = 60;
    // The angle sits on its minimum and the height on its maximum, which shows that both ends
    // count as inside. One step further, angle 31 or height -11, is rejected at the opposite ends.
    base.angle = -30;
    base.height = 40;
    base.grade = 1;
    base.bits = 0x7;
    struct Case {
        const char* what;
        void (*change)(SAiSituationB&);
        bool found;
    };
    const Case cases[] = {
        {"all keys at the bounds", [](SAiSituationB&) {}, true},
        {"angle past", [](SAiSituationB& s) { s.angle = 31; }, false},
        {"height below", [](SAiSituationB& s) { s.height = -11; }, false},
        {"distance below", [](SAiSituationB& s) { s.distance = 49; }, false},
        {"grade below", [](SAiSituationB& s) { s.grade = 0; }, false},
        {"required bit missing", [](SAiSituationB& s) { s.bits = 0x2; }, false},
        {"other reaction kind", [](SAiSituationB& s) { s.reactionKind = 1; }, false},
        {"other own state", [](SAiSituationB& s) { s.ownState = 1; }, false},
        {"other variant", [](SAiSituationB& s) { s.variant = 1; }, false},
    };
    for (const Case& c : cases) {
        SAiSituationB s = base;
        c.change(s);
        EXPECT_EQ(tables->FindB(3, s) != nullptr, c.found) << c.what;
    }
    // Only the distance is set and the rest keeps its defaults. Row 5 is used because row 3 is
    // already loaded and would ignore a second list.
    SAiSituationB wide;
    wide.distance = 1000;
    ASSERT_EQ(LinkB(5, {}, content::WriteAiListB({EntryB(2)})), 1);
    EXPECT_EQ(Name(tables->FindB(5, wide)), 2) << "an all-default entry matches anything";
}

TEST_F(AiReactionTablesTest, ALoadedRowLoadsOnceAndARowWithoutItsBlockNeverMatches) {
    ASSERT_EQ(LinkA(6, {}, content::WriteAiListA({EntryA(1)})), 1);
    // The second call reports success but keeps the first list: still one entry, and still the one
    // named 1. Replacing a row's list takes a ReleaseAll first.
    EXPECT_EQ(LinkA(6, {}, content::WriteAiListA({EntryA(2), EntryA(3)})), 1);
    EXPECT_EQ(tables->GetListA(6)->entries.size(), 1u);
    EXPECT_EQ(Name(tables->FindA(6, Any())), 1);
    // Row 7 is a valid index that was never loaded, while kRowCount is one past the last row. Both
    // give null from the search, and linking to kRowCount returns 0.
    EXPECT_EQ(tables->FindA(7, Any()), nullptr);
    EXPECT_EQ(tables->FindA(SAiReactionFileLayout::kRowCount, Any()), nullptr);
    EXPECT_EQ(tables->LinkListA(SAiReactionFileLayout::kRowCount, {}, content::WriteAiListA({EntryA(1)})), 0);
    tables->ReleaseAll();
    EXPECT_EQ(tables->FindA(6, Any()), nullptr);
}

TEST_F(AiReactionTablesTest, ABadFileFailsTheSetAndFreesAllItHolds) {
    const Bytes good = content::WriteAiListA({EntryA(1)});
    Bytes truncated = content::WriteAiListA({EntryA(1), EntryA(2)});
    // One byte short is enough: the header still announces two entries, but only the first is
    // whole. The loader must reject the file instead of keeping that one entry.
    truncated.resize(truncated.size() - 1);
    struct Case {
        const char* what;
        std::vector<Bytes> shared;
        Bytes rowBlock;
    };
    // The second argument of WriteAiListA replaces the count in the header, so a file with one
    // entry can claim 2. The claim of 0x7FFFFFFF also catches a size check done in 32 bits, where
    // count times entry size would wrap round. Several cases pair the bad block with a good one,
    // so a half-finished load has entries to give up.
    const Case cases[] = {
        {"count past the row file", {good}, content::WriteAiListA({EntryA(1)}, 2)},
        {"count past a shared file", {content::WriteAiListA({EntryA(1)}, 0x7FFFFFFF)}, good},
        {"last entry cut short", {good}, truncated},
        {"no header", {good}, Bytes(10, 0)},
        {"missing row file", {good}, {}},
        {"more than four shared files", {good, good, good, good, good}, good},
    };
    for (const Case& c : cases) {
        // All cases share row 8. A failure that left the row marked as loaded would make the next
        // case return 1 and be noticed there.
        EXPECT_EQ(LinkA(8, c.shared, c.rowBlock), 0) << c.what;
        const SAiReactionSetA& set = *tables->GetListA(8);
        EXPECT_FALSE(set.hasRowBlock) << c.what;
        EXPECT_TRUE(set.entries.empty()) << c.what;
        EXPECT_EQ(set.head, SAiReactionSetA::kEndOfChain) << c.what;
        EXPECT_EQ(tables->FindA(8, Any()), nullptr) << c.what;
    }
    EXPECT_EQ(LinkA(8, {good}, good), 1) << "a failed set can be loaded again";
}

TEST_F(AiReactionTablesTest, EntriesLiveOnTheContainersAllocatorAndNoRoomFailsTheLoad) {
    // The baseline is taken before anything is linked, so the comparison after ReleaseAll covers
    // the lists, the patterns and the attack table together.
    const std::int32_t empty = heap.BytesInUse();
    ASSERT_EQ(LinkA(0, {content::WriteAiListA({EntryA(1)})}, content::WriteAiListA({EntryA(2), EntryA(3)})),
              1);
    ASSERT_EQ(tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({{}})), 1);
    ASSERT_EQ(tables->LinkAttackTable(content::WriteAiAttackTable({{}})), 1);
    EXPECT_GT(heap.BytesInUse(), empty);
    tables->ReleaseAll();
    EXPECT_EQ(heap.BytesInUse(), empty);

    heap.FailRequest(1);
    EXPECT_EQ(LinkA(0, {}, content::WriteAiListA({EntryA(1)})), 0);
    EXPECT_TRUE(tables->GetListA(0)->entries.empty());
    EXPECT_EQ(tables->FindA(0, Any()), nullptr);
    // The failure is armed again for the pattern table, since the one before was meant for the
    // list load. The argument 0 further down lets the last load through.
    heap.FailRequest(1);
    EXPECT_EQ(tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({{}})), 0);
    EXPECT_FALSE(tables->HasSurroundPatterns());
    heap.FailRequest(0);
    EXPECT_EQ(LinkA(0, {}, content::WriteAiListA({EntryA(1)})), 1) << "room again";
}

TEST_F(AiReactionTablesTest, NextFieldsInTheFileThatLoopOrNameNoEntryAreNotFollowed) {
    Bytes file = content::WriteAiListA({EntryA(1), EntryA(2), EntryA(3)});
    // Entry 0 names itself, entry 1 a number past the file, entry 2 entry 1; every next pointer is set.
    const std::uint16_t nexts[] = {4000, 4999, 4001};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = SAiReactionFileLayout::kEntriesOffset + i * SAiListAEntryLayout::kSize;
        file[at + SAiListAEntryLayout::kEntryNumber] = static_cast<std::uint8_t>(i);
        // The number is stored low byte first: 4000 is 0x0FA0, so 0xA0 is written and then 0x0F.
        file[at + SAiListAEntryLayout::kNextNumber] = static_cast<std::uint8_t>(nexts[i]);
        file[at + SAiListAEntryLayout::kNextNumber + 1] = static_cast<std::uint8_t>(nexts[i] >> 8);
        for (std::size_t b = 0; b < 4; ++b) file[at + SAiListAEntryLayout::kNextPointer + b] = 0xFF;
    }
    ASSERT_EQ(LinkA(9, {}, file), 1);
    const SAiReactionSetA& set = *tables->GetListA(9);
    // The loader builds its own chain, 4002 to 4001 to 4000 to the end. Entry 2 had 4001 in the
    // file already, so it is the changed values of entries 1 and 0 that prove the file's links
    // were replaced.
    EXPECT_EQ(set.head, 4002);
    EXPECT_EQ(set.entries[2].nextNumber, 4001) << "the loader writes the numbers";
    EXPECT_EQ(set.entries[1].nextNumber, 4000);
    EXPECT_EQ(set.entries[0].nextNumber, SAiReactionSetA::kEndOfChain);

    SAiSituationA any = Any();
    std::vector<std::uint16_t> order;
    while (const SAiReactionEntryA* found = tables->FindA(9, any)) {
        order.push_back(Name(found));
        const_cast<SAiReactionEntryA*>(found)->stance = 99;
    }
    EXPECT_EQ(order, (std::vector<std::uint16_t>{3, 2, 1})) << "each entry once, the last of the file first";
    // The loop left stance 99 on all three entries, so a situation with stance 99 matches them
    // again. The first hit is entry 3, which shows that the chain itself was not altered by the
    // searches.
    any.stance = 99;
    EXPECT_EQ(Name(tables->FindA(9, any)), 3);
}

TEST_F(AiReactionTablesTest, WrittenPatternsReadBackInListOrderWithDefaults) {
    content::SAiSurroundPattern first;
    first.period = 90;
    first.playerAction = 4;
    first.spreadCount = 3;
    first.minDistance = 250;
    first.maxAngle = 60;
    first.minHeight = -40;
    first.lists = 1;
    first.maxOrders = 2;
    first.minGrade = 1;
    first.rules[0] = {4, 70, -5};
    first.rules[7] = {9, 30, 1200};
    first.conditions = 0x9;
    first.countdowns[1] = 1.5f;
    // Left entirely at its defaults, to show what the writer and loader give for fields nobody
    // sets. As the last pattern of the file it is read back at index 0, and the filled one at
    // index 1.
    const content::SAiSurroundPattern second;
    ASSERT_EQ(tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({first, second})), 1);
    ASSERT_TRUE(tables->HasSurroundPatterns());

    const std::span<SAiSurroundPattern> patterns = tables->GetSurroundPatterns();
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].number, 1) << "the last pattern of the file comes first";
    const SAiSurroundPattern& p = patterns[1];
    EXPECT_EQ(p.number, 0);
    EXPECT_EQ(p.period, 90);
    EXPECT_EQ(p.playerAction, 4);
    EXPECT_EQ(p.attackerAction, -1);
    EXPECT_EQ(p.spreadCount, 3);
    EXPECT_EQ(p.minDistance, 250);
    EXPECT_EQ(p.chaseLimit, 250);
    EXPECT_EQ(p.maxDistance, SAiReactionBounds::kMaxDistance);
    EXPECT_EQ(p.minAngle, SAiReactionBounds::kMinAngle);
    EXPECT_EQ(p.maxAngle, 60);
    EXPECT_EQ(p.minHeight, -40);
    EXPECT_EQ(p.maxHeight, SAiReactionBounds::kMaxHeight);
    EXPECT_EQ(p.lists, 1);
    EXPECT_EQ(p.maxOrders, 2);
    EXPECT_EQ(p.minGrade, 1);
    EXPECT_EQ(p.rules[0].kind, 4);
    EXPECT_EQ(p.rules[0].weight, 70);
    EXPECT_EQ(p.rules[0].value, -5);
    EXPECT_EQ(p.rules[7].value, 1200);
    EXPECT_EQ(p.conditions, 0x9u);
    EXPECT_EQ(p.countdowns[0], 0.0f);
    EXPECT_EQ(p.countdowns[1], 1.5f);
    const SAiSurroundPattern& d = patterns[0];
    EXPECT_EQ(d.minDistance, SAiReactionBounds::kMinDistance);
    EXPECT_EQ(d.chaseLimit, SAiSurroundPatternLayout::kDefaultChaseLimit);
    EXPECT_EQ(d.minGrade, SAiSurroundPatternLayout::kAnyGrade);
}

TEST_F(AiReactionTablesTest, WrittenAttacksReadBackByIndex) {
    // The two halves of 0x00020001 differ, so reading them in the wrong order would give
    // 0x00010002 and fail the check.
    ASSERT_EQ(tables->LinkAttackTable(content::WriteAiAttackTable({{30, 0x00020001, 0x2}, {75, 0x8, 0x18}})),
              1);
    ASSERT_TRUE(tables->HasAttackTable());
    const SAiAttackEntry* a = tables->GetAttackEntry(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frames, 30);
    EXPECT_EQ(a->buttons, 0x00020001u) << "two halves, the low one first";
    EXPECT_EQ(a->flags, 0x2u);
    ASSERT_NE(tables->GetAttackEntry(1), nullptr);
    EXPECT_EQ(tables->GetAttackEntry(1)->flags, 0x18u);
    // Two entries make 0 and 1 the valid indices. Both the index just past the end and a negative
    // one give null, so callers can look up an index without a range check of their own.
    EXPECT_EQ(tables->GetAttackEntry(2), nullptr);
    EXPECT_EQ(tables->GetAttackEntry(-1), nullptr);
    tables->ReleaseAll();
    EXPECT_FALSE(tables->HasAttackTable());
    EXPECT_EQ(tables->GetAttackEntry(0), nullptr);
}

TEST_F(AiReactionTablesTest, ABadPatternOrAttackFileLeavesItsTableEmpty) {
    Bytes shortPatterns = content::WriteAiSurroundPatterns({{}, {}});
    shortPatterns.resize(shortPatterns.size() - 1);
    Bytes shortAttacks = content::WriteAiAttackTable({{}, {}});
    shortAttacks.resize(shortAttacks.size() - 1);
    struct Case {
        const char* what;
        Bytes patterns;
        Bytes attacks;
    };
    const Case cases[] = {
        {"count past the file", content::WriteAiSurroundPatterns({{}}, 2),
         content::WriteAiAttackTable({{}}, 2)},
        {"huge count", content::WriteAiSurroundPatterns({}, 0xFFFFFFFF),
         content::WriteAiAttackTable({}, 0xFFFFFFFF)},
        {"last entry cut short", shortPatterns, shortAttacks},
        {"no header", Bytes(15, 0), Bytes(15, 0)},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        // Good tables are linked before every bad file, so an empty result shows that the failed
        // link dropped the old contents. This differs from the reaction lists, where a second link
        // to a loaded row leaves it as it is.
        ASSERT_EQ(tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({{}})), 1);
        ASSERT_EQ(tables->LinkAttackTable(content::WriteAiAttackTable({{}})), 1);
        EXPECT_EQ(tables->LinkSurroundPatterns(c.patterns), 0) << c.what;
        EXPECT_EQ(tables->LinkAttackTable(c.attacks), 0) << c.what;
        EXPECT_FALSE(tables->HasSurroundPatterns()) << c.what;
        EXPECT_TRUE(tables->GetSurroundPatterns().empty()) << c.what;
        EXPECT_FALSE(tables->HasAttackTable()) << c.what;
        EXPECT_EQ(tables->GetAttackEntry(0), nullptr) << c.what;
    }
}

// The container over archive files written into the fixture's folder, beside the sample game database.
class AiReactionArchiveTest : public CArchiveFixture {
protected:
    AiReactionArchiveTest() : CArchiveFixture("ai_reaction_") {}

    // Takes things down in the reverse order of Start: the container, then the database, then the
    // file reader, and the base fixture last.
    void TearDown() override {
        CAiReactionTables::Release();
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    // Fill the files member before calling this, because the archives are written from it at once.
    // An ASSERT here only leaves this function and not the test, which is why each test checks
    // HasFatalFailure right after the call.
    void Start() {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        // File buffers are read into pool 6 while the container gets pool 5, so usage of the first
        // shows whether buffers were given back. The database also uses pool 6, so tests take
        // their baseline after Start.
        reads = GetPool(6);
        tables = CAiReactionTables::Create(GetPool(5));
        ASSERT_NE(tables, nullptr);
    }

    // The AI parameter row as loaded, for a test to name other list files.
    static std::uint8_t* AiRow(std::int32_t row) {
        return const_cast<std::uint8_t*>(GetGameDatabase()->GetAiParamRow(row));
    }
    // Overwrites the ids in the loaded database row, which affects only lists loaded afterwards.
    // Ids are stored low byte first, and unused slots are filled with kNoListFile so that no old
    // id remains behind the new ones.
    static void NameLists(std::int32_t row, std::uint32_t offset, std::vector<std::uint16_t> ids) {
        ids.resize(SGeneralRowLayout::kListFileCount, SGeneralRowLayout::kNoListFile);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            AiRow(row)[offset + 2 * i] = static_cast<std::uint8_t>(ids[i]);
            AiRow(row)[offset + 2 * i + 1] = static_cast<std::uint8_t>(ids[i] >> 8);
        }
    }

    content::ArchiveContent files;
    CAiReactionTables* tables = nullptr;
    zuno::IMemoryAllocator* reads = nullptr;
};

TEST_F(AiReactionArchiveTest, SampleRowsLoadTheirSharedAndOwnLists) {
    content::AddSampleGameDatabase(files);
    content::AddSampleAiReactions(files);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const std::int32_t inUse = reads->BytesInUse();
    for (std::uint32_t row = 0; row < content::SSampleAiReactions::kRowCount; ++row) {
        ASSERT_EQ(tables->LoadListA(row, reads), 1) << row;
        ASSERT_EQ(tables->LoadListB(row, reads), 1) << row;
        EXPECT_EQ(tables->GetListA(row)->blockCount[0], 1u) << "the shared block the row names";
        EXPECT_EQ(tables->GetListA(row)->blockCount[SAiReactionSetA::kRowBlock], 1u);
        EXPECT_EQ(tables->GetListB(row)->blockCount[0], 1u);
        EXPECT_EQ(tables->GetListB(row)->blockCount[SAiReactionSetB::kRowBlock], row == 0 ? 2u : 1u)
            << "row 0 has its run-in besides its strike";
    }
    ASSERT_EQ(tables->LoadSurroundPatterns(reads), 1);
    ASSERT_EQ(tables->LoadAttackTable(reads), 1);
    EXPECT_EQ(reads->BytesInUse(), inUse) << "the files' buffers go back";

    SAiSituationA near;
    near.bits = SAiListAEntryLayout::kInterruptBit;
    near.distance = 200;
    SAiSituationA far = near;
    far.distance = 2000;
    ASSERT_NE(tables->FindA(0, near), nullptr);
    EXPECT_EQ(tables->FindA(0, near)->number, 4000) << "row 0's own entry comes before the shared one";
    // Number 0 is the first entry of the first shared block: at distance 2000 row 0's own entry no
    // longer matches and the search falls back. Row 1's own entry still matches there, hence 4000.
    EXPECT_EQ(tables->FindA(0, far)->number, 0);
    EXPECT_EQ(tables->FindA(1, far)->number, 4000);
    SAiSituationB facing;
    facing.reactionKind = 2;
    facing.distance = 250;
    ASSERT_NE(tables->FindB(0, facing), nullptr);
    EXPECT_EQ(tables->FindB(0, facing)->choices[0].kind, 1);
    EXPECT_EQ(tables->FindB(1, facing)->number, 0) << "the shared idle";
    SAiSituationB away = facing;
    away.reactionKind = 1;
    away.distance = 1500;
    ASSERT_NE(tables->FindB(0, away), nullptr);
    EXPECT_EQ(tables->FindB(0, away)->choices[0].kind, 3) << "row 0 runs in from afar, whatever its reaction";
    ASSERT_EQ(tables->GetSurroundPatterns().size(), 1u);
    EXPECT_EQ(tables->GetSurroundPatterns()[0].maxOrders, content::SSampleAiReactions::kRingEntries);
    EXPECT_EQ(tables->GetSurroundPatterns()[0].rules[0].kind, 4) << "ring places";
    ASSERT_NE(tables->GetAttackEntry(1), nullptr);

    // The row now names other files, but it is already loaded, so the call returns 1 and the two
    // entries, one shared and one its own, remain.
    NameLists(0, SGeneralRowLayout::kListAFiles, {9});
    EXPECT_EQ(tables->LoadListA(0, reads), 1) << "a loaded row loads once";
    EXPECT_EQ(tables->GetListA(0)->entries.size(), 2u);
}

TEST_F(AiReactionArchiveTest, AMissingOrBadFileFailsTheSetAndFreesAllItHolds) {
    using Files = SAiReactionFileLayout;
    content::AddSampleGameDatabase(files);
    content::SAiListAEntry any;
    any.requiredBits = SAiListAEntryLayout::kInterruptBit;
    const Bytes good = content::WriteAiListA({any});
    // Files are laid out as a base number plus the shared id or the row. Shared file 1 and row 0
    // are good, shared file 2 claims 3 entries but holds one, row 1 claims 9 but holds two, and
    // row 2 gets no file at all.
    files[Files::kListASharedFile + 1] = {good};
    files[Files::kListASharedFile + 2] = {content::WriteAiListA({any}, 3)};
    files[Files::kListARowFile] = {good};
    files[Files::kListARowFile + 1] = {content::WriteAiListA({any, any}, 9)};
    Start();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* what;
        std::uint32_t row;
        std::vector<std::uint16_t> ids;
    };
    const Case cases[] = {
        {"a shared id past the archive", 0, {1, 0xFFFE}},
        {"a shared id naming no file", 0, {1, 7}},
        {"a bad shared block after a good one", 0, {1, 2}},
        {"a bad row block", 1, {1}},
        {"no row block", 2, {1}},
    };
    const std::int32_t inUse = reads->BytesInUse();
    for (const Case& c : cases) {
        // Every case fails on one file only: the row 0 cases have a good row block, and the row 1
        // and row 2 cases name only the good shared file.
        NameLists(static_cast<std::int32_t>(c.row), SGeneralRowLayout::kListAFiles, c.ids);
        EXPECT_EQ(tables->LoadListA(c.row, reads), 0) << c.what;
        const SAiReactionSetA& set = *tables->GetListA(c.row);
        EXPECT_FALSE(set.hasRowBlock) << c.what;
        EXPECT_TRUE(set.entries.empty()) << c.what;
        EXPECT_EQ(set.head, SAiReactionSetA::kEndOfChain) << c.what;
        // Checked after failures too, since the buffer of a rejected file has to go back just like
        // that of an accepted one.
        EXPECT_EQ(reads->BytesInUse(), inUse) << c.what;
    }
    // Naming file 1 twice links it twice, so with the row's own entry there are three.
    NameLists(0, SGeneralRowLayout::kListAFiles, {1, 1, SGeneralRowLayout::kNoListFile, 7});
    ASSERT_EQ(tables->LoadListA(0, reads), 1) << "0xFFFF ends the ids: the missing file 7 is never read";
    EXPECT_EQ(tables->GetListA(0)->entries.size(), 3u);
    EXPECT_EQ(tables->LoadListA(Files::kRowCount, reads), 0);
}

TEST_F(AiReactionArchiveTest, PatternsAndAttacksLoadOnceFromTheArchiveAndFreeTheFile) {
    content::AddSampleGameDatabase(files);
    content::SAiSurroundPattern pattern;
    pattern.maxOrders = 3;
    files[SAiReactionFileLayout::kSurroundPatternFile] = {content::WriteAiSurroundPatterns({pattern})};
    files[SAiReactionFileLayout::kAttackTableFile] = {content::WriteAiAttackTable({{40, 0x1, 0}})};
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const std::int32_t inUse = reads->BytesInUse();
    ASSERT_EQ(tables->LoadSurroundPatterns(reads), 1);
    ASSERT_EQ(tables->LoadAttackTable(reads), 1);
    EXPECT_EQ(reads->BytesInUse(), inUse) << "the files' buffers go back";
    ASSERT_EQ(tables->GetSurroundPatterns().size(), 1u);
    EXPECT_EQ(tables->GetSurroundPatterns()[0].maxOrders, 3);
    ASSERT_NE(tables->GetAttackEntry(0), nullptr);
    EXPECT_EQ(tables->GetAttackEntry(0)->frames, 40);

    // Countdowns change during play, so a marker value of 2.0 is written over the default 0. Had
    // the second load read the file again, the marker would be gone.
    tables->GetSurroundPatterns()[0].countdowns[0] = 2.0f;
    EXPECT_EQ(tables->LoadSurroundPatterns(reads), 1);
    EXPECT_EQ(tables->GetSurroundPatterns()[0].countdowns[0], 2.0f) << "a loaded list stays as it is";
}

TEST_F(AiReactionArchiveTest, MissingPatternAndAttackFilesFail) {
    // Only the database is added, without the sample reactions, so neither the pattern file nor
    // the attack file exists in the archives.
    content::AddSampleGameDatabase(files);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(tables->LoadSurroundPatterns(reads), 0);
    EXPECT_EQ(tables->LoadAttackTable(reads), 0);
    EXPECT_FALSE(tables->HasSurroundPatterns());
    EXPECT_FALSE(tables->HasAttackTable());
}

}  // namespace
