/*
 * Checks which transition row SelectActionRow takes for a given unit state and set of inputs, and
 * what the two reset functions leave in a state. Rows are written as raw bytes at their layout
 * offsets behind an action record, each starting out open. A table of cases then narrows a single
 * row, adjusts the state or the call's arguments to match, and expects it taken or refused. Lists
 * of several rows check the search order, the two-slot cursor and the index that flips between its
 * slots.
 */
#include "game/camera/action_row_selection.h"

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"

namespace {

using Row = STransitionLayout;

// An action record followed by its transition rows, each row open to any state until a case narrows it.
class CRowList {
public:
    // The vector starts zeroed, so what the loop leaves alone, such as the select flags, input
    // bits, required masks and window start, stays zero and asks for nothing.
    explicit CRowList(int rows) : bytes(SActionRecordLayout::kBytes + Row::kBytes * rows) {
        // The record holds the place of its rows as a byte offset from its own start, and they
        // follow it directly.
        Put32(bytes.data() + SActionRecordLayout::kTransitions, SActionRecordLayout::kBytes);
        for (int i = 0; i < rows; ++i) {
            std::uint8_t* r = RowAt(i);
            // The link is the distance from this row to the next, with 0 ending the list: three
            // rows store kBytes, kBytes and 0.
            Put32(r + Row::kNext, i + 1 < rows ? Row::kBytes : 0);
            // 255 in these byte fields, like 0xFFFF in the 16-bit ones below, leaves the condition
            // open. A key argument of 0 therefore passes until a case writes a real key.
            r[Row::kKeyId] = r[Row::kGroupRow] = r[Row::kMaskBit] = r[Row::kLevel] = 255;
            for (std::uint32_t at : {Row::kIdentity, Row::kStance, Row::kRank, Row::kStyle})
                Put16(r + at, 0xFFFF);
            // With the start left at 0 the window runs from 0 to 100, and the default time of 0
            // falls inside it.
            PutF(r + Row::kWindowEnd, 100.0f);
            // A row's target is its own position, so the value Select returns tells which row was
            // taken.
            Put16(r + Row::kTarget, static_cast<std::uint16_t>(i));
        }
    }
    // The pointer goes into the vector, which keeps its size after construction, so it holds as
    // long as the list lives. The index must be below the row count given to the constructor.
    std::uint8_t* RowAt(int i) { return bytes.data() + SActionRecordLayout::kBytes + Row::kBytes * i; }
    const std::uint8_t* Owner() const { return bytes.data(); }

    // These setters copy bytes instead of storing through a cast pointer, so an offset needs no
    // particular alignment.
    static void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
    static void Put16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, 2); }
    static void PutF(std::uint8_t* at, float v) { std::memcpy(at, &v, 4); }

private:
    std::vector<std::uint8_t> bytes;
};

// The arguments of SelectActionRow apart from the list and the state. The defaults let an open row
// through, so a case sets just the ones its condition reads.
struct SSelection {
    bool strict = false;
    std::uint32_t stateMask = 0;
    std::uint32_t environmentMask = 0;
    std::uint32_t contextMask = 0;
    float t = 0.0f;
    // A row names one of these words in kInputWord and tests its kInputBits there: bits 0x30 with
    // word 3 look at inputs[3].
    std::uint32_t inputs[16] = {};
    std::uint8_t key1 = 0;
    std::uint8_t key2 = 0;
    std::uint32_t random = 0;
    std::uint16_t count = 0;
};

// The target id of the row taken, -1 for none.
int Select(CRowList& list, SUnitActionState& state, const SSelection& s) {
    // The search keeps two row pointers and flips the index between them, so the caller supplies
    // both slots and a starting index.
    const std::uint8_t* cursor[2] = {};
    std::int32_t index = 0;
    if (!SelectActionRow(s.strict, list.Owner(), state, s.stateMask, s.environmentMask, s.contextMask, s.t,
                         s.inputs, cursor, s.key1, s.key2, &index, s.random, s.count))
        return -1;
    // The low bit of the index picks the slot holding the row taken. Its target is put together
    // low byte first, which matches what Put16 writes on a little-endian machine.
    return static_cast<int>(
        std::uint16_t(cursor[index & 1][Row::kTarget] | (cursor[index & 1][Row::kTarget + 1] << 8)));
}

// Going through ResetActionState gives every case the same starting values, so a case sets just
// the fields its condition compares.
SUnitActionState IdleState() {
    SUnitActionState state;
    ResetActionState(state);
    return state;
}

// Each case edits one open row, then the state and arguments, and states whether the row is taken.
// Pairs of cases that differ in one value show which side of a limit passes: with the coin flag, a
// random value of 149 refuses the row and 150 takes it.
TEST(ActionRowSelectionTest, EachConditionRefusesAndAdmitsItsRow) {
    using RowEdit = std::function<void(std::uint8_t*)>;
    using StateEdit = std::function<void(SUnitActionState&, SSelection&)>;
    // The edit replaces the whole flag word, so joining two of these with both would keep only the
    // second one's bits.
    const auto flags = [](std::uint32_t f) {
        return [f](std::uint8_t* r) { CRowList::Put32(r + Row::kSelectFlags, f); };
    };
    const auto u16 = [](std::uint32_t at, std::uint16_t v) {
        return [at, v](std::uint8_t* r) { CRowList::Put16(r + at, v); };
    };
    // The edits are captured by value because the returned function runs later, in the loop over
    // the cases. The second edit runs last and wins where both write the same field.
    const auto both = [](RowEdit a, RowEdit b) {
        return [a, b](std::uint8_t* r) {
            a(r);
            b(r);
        };
    };
    // By default every bit given here must be held in the chosen word; kSelectAnyInput relaxes
    // that to one of them. Bits 0x30 with 0x10 held fail without the flag and pass with it.
    const auto input = [](std::uint32_t bits, std::uint16_t word) {
        return [bits, word](std::uint8_t* r) {
            CRowList::Put32(r + Row::kInputBits, bits);
            CRowList::Put16(r + Row::kInputWord, word);
        };
    };
    const StateEdit none = [](SUnitActionState&, SSelection&) {};
    struct {
        const char* name;
        RowEdit row;
        StateEdit given;
        bool taken;
    } const cases[] = {
        {"open row", [](std::uint8_t*) {}, none, true},
        {"two input bits, one held", input(0x30, 3),
         [](SUnitActionState&, SSelection& s) { s.inputs[3] = 0x10; }, false},
        {"two input bits, both held", input(0x30, 3),
         [](SUnitActionState&, SSelection& s) { s.inputs[3] = 0x30; }, true},
        {"two input bits, one held, any-bit flag", both(input(0x30, 3), flags(Row::kSelectAnyInput)),
         [](SUnitActionState&, SSelection& s) { s.inputs[3] = 0x10; }, true},
        {"slot 0 borrows slot 1's high nibble", input(0x21, 0),
         [](SUnitActionState&, SSelection& s) {
             // Slot 0 alone lacks bit 0x20 of the 0x21 asked for. Slot 1 supplies it from its high
             // nibble, so the two together satisfy the row.
             s.inputs[0] = 0x1;
             s.inputs[1] = 0x20;
         },
         true},
        {"state mask missing a bit", [](std::uint8_t* r) { CRowList::Put32(r + Row::kRequiredA, 0x6); },
         [](SUnitActionState&, SSelection& s) { s.stateMask = 0x4; }, false},
        {"environment mask present", [](std::uint8_t* r) { CRowList::Put32(r + Row::kRequiredB, 0x6); },
         [](SUnitActionState&, SSelection& s) { s.environmentMask = 0x7; }, true},
        {"key 1 differs", [](std::uint8_t* r) { r[Row::kKeyId] = 3; },
         [](SUnitActionState&, SSelection& s) { s.key1 = 4; }, false},
        {"key 2 matches", [](std::uint8_t* r) { r[Row::kGroupRow] = 3; },
         [](SUnitActionState&, SSelection& s) { s.key2 = 3; }, true},
        {"context bit clear", [](std::uint8_t* r) { r[Row::kMaskBit] = 5; }, none, false},
        {"context bit set", [](std::uint8_t* r) { r[Row::kMaskBit] = 5; },
         [](SUnitActionState&, SSelection& s) { s.contextMask = 0x20; }, true},
        {"level below the state's", [](std::uint8_t* r) { r[Row::kLevel] = 2; },
         [](SUnitActionState& st, SSelection&) { st.level = 3; }, true},
        {"level above the state's", [](std::uint8_t* r) { r[Row::kLevel] = 4; },
         [](SUnitActionState& st, SSelection&) { st.level = 3; }, false},
        {"exact level, below",
         both([](std::uint8_t* r) { r[Row::kLevel] = 2; }, flags(Row::kSelectExactLevel)),
         [](SUnitActionState& st, SSelection&) { st.level = 3; }, false},
        {"stance differs", u16(Row::kIdentity, 7), [](SUnitActionState& st, SSelection&) { st.stance = 6; },
         false},
        {"stance is the first alternative, flag set",
         both(u16(Row::kIdentity, 7), flags(Row::kSelectFirstAlternateStance)),
         [](SUnitActionState& st, SSelection&) {
             // The unit's own stance, 6, does not match the 7 asked for, so the row can pass only
             // through the first alternative and its flag.
             st.stance = 6;
             st.stanceAlternates[0] = 7;
         },
         true},
        {"stance is the second alternative, first flag only",
         both(u16(Row::kIdentity, 7), flags(Row::kSelectFirstAlternateStance)),
         [](SUnitActionState& st, SSelection&) {
             // The 7 sits in the second alternative while the row carries the first one's flag, so
             // each flag must open its own entry and no other.
             st.stance = 6;
             st.stanceAlternates[1] = 7;
         },
         false},
        {"stance is the second alternative, flag set",
         both(u16(Row::kIdentity, 7), flags(Row::kSelectSecondAlternateStance)),
         [](SUnitActionState& st, SSelection&) { st.stanceAlternates[1] = 7; }, true},
        {"target id differs", u16(Row::kStance, 9),
         [](SUnitActionState& st, SSelection&) { st.targetId = 8; }, false},
        {"minimum count reached", u16(Row::kRank, 4), [](SUnitActionState&, SSelection& s) { s.count = 4; },
         true},
        {"minimum count not reached", u16(Row::kRank, 4),
         [](SUnitActionState&, SSelection& s) { s.count = 3; }, false},
        {"weapon id differs", u16(Row::kStyle, 2), [](SUnitActionState& st, SSelection&) { st.weaponId = 1; },
         false},
        {"alternative weapon with its flag", both(u16(Row::kStyle, 2), flags(Row::kSelectAlternateWeapon)),
         [](SUnitActionState& st, SSelection&) {
             st.weaponId = 1;
             st.weaponAlternate = 2;
         },
         true},
        {"past the maximum time", [](std::uint8_t* r) { CRowList::PutF(r + Row::kWindowEnd, 1.0f); },
         [](SUnitActionState&, SSelection& s) { s.t = 1.5f; }, false},
        {"before the minimum time, strict start",
         both([](std::uint8_t* r) { CRowList::PutF(r + Row::kWindowStart, 1.0f); },
              flags(Row::kSelectStrictStart)),
         [](SUnitActionState&, SSelection& s) { s.t = 0.9f; }, false},
        {"far start with timed input, strict",
         both([](std::uint8_t* r) { CRowList::PutF(r + Row::kWindowStart, 1.0f); }, input(0x1, 3)),
         [](SUnitActionState&, SSelection& s) {
             // The time of 0.5 lies before the window start of 1.0. In strict mode that refuses a
             // row whose input is in word 3.
             s.strict = true;
             s.t = 0.5f;
             s.inputs[3] = 1;
         },
         false},
        {"far start with timed input, not strict",
         both([](std::uint8_t* r) { CRowList::PutF(r + Row::kWindowStart, 1.0f); }, input(0x1, 3)),
         [](SUnitActionState&, SSelection& s) {
             // The same early time passes once strict is off: here a start that lies ahead does
             // not refuse the row by itself.
             s.t = 0.5f;
             s.inputs[3] = 1;
         },
         true},
        {"far start in input slot 5, strict",
         both([](std::uint8_t* r) { CRowList::PutF(r + Row::kWindowStart, 1.0f); }, input(0x1, 5)),
         [](SUnitActionState&, SSelection& s) {
             // Strict again and just as early, but the input is in word 5, and the row is taken.
             // The strict refusal thus depends on which word the row reads.
             s.strict = true;
             s.t = 0.5f;
             s.inputs[5] = 1;
         },
         true},
        {"random half, r = 149", flags(Row::kSelectCoin),
         [](SUnitActionState&, SSelection& s) { s.random = 149; }, false},
        {"random half, r = 150", flags(Row::kSelectCoin),
         [](SUnitActionState&, SSelection& s) { s.random = 150; }, true},
        {"gauge 0 below its first threshold", both(flags(Row::kSelectGaugeFirst), input(0x1, 3)),
         [](SUnitActionState& st, SSelection& s) {
             // The gauge's mask shares bit 1 with the input, so its threshold applies, and 4 is
             // below 5.
             s.inputs[3] = 1;
             st.gaugeMasks[0] = 1;
             st.gauges[0] = 4.0f;
             st.thresholds[0][0] = 5.0f;
         },
         false},
        {"gauge 0 at its first threshold", both(flags(Row::kSelectGaugeFirst), input(0x1, 3)),
         [](SUnitActionState& st, SSelection& s) {
             // Reaching the threshold exactly is enough: 5 against 5 passes.
             s.inputs[3] = 1;
             st.gaugeMasks[0] = 1;
             st.gauges[0] = 5.0f;
             st.thresholds[0][0] = 5.0f;
         },
         true},
        {"gauge 1 below its second threshold", both(flags(Row::kSelectGaugeSecond), input(0x2, 3)),
         [](SUnitActionState& st, SSelection& s) {
             // The second flag compares with thresholds[1][1]. A gauge of 7 clears the first
             // threshold of 1 but not the second of 8, so reading the wrong one would take the
             // row.
             s.inputs[3] = 2;
             st.gaugeMasks[1] = 2;
             st.gauges[1] = 7.0f;
             st.thresholds[1][0] = 1.0f;
             st.thresholds[1][1] = 8.0f;
         },
         false},
        {"gauge 3 below, its mask not in the input", both(flags(Row::kSelectGauge3), input(0x1, 3)),
         [](SUnitActionState& st, SSelection& s) {
             // Mask 2 shares no bit with the input 0x1, so the threshold of 8 is not applied.
             s.inputs[3] = 1;
             st.gaugeMasks[3] = 2;
             st.singleThresholds[1] = 8.0f;
         },
         true},
        {"gauge 2 below its threshold", both(flags(Row::kSelectGauge2), input(0x1, 3)),
         [](SUnitActionState& st, SSelection& s) {
             // Gauges 2 and 3 have one threshold each, kept at the gauge's number less two: entry
             // 0 here, entry 1 in the case above.
             s.inputs[3] = 1;
             st.gaugeMasks[2] = 1;
             st.singleThresholds[0] = 8.0f;
         },
         false},
    };
    for (const auto& c : cases) {
        // A new list, state and set of arguments for each case keep one case's edits out of the
        // next.
        CRowList list(1);
        c.row(list.RowAt(0));
        SUnitActionState state = IdleState();
        SSelection s;
        c.given(state, s);
        // The single row has target 0 and a refusal gives -1, so comparing with 0 yields taken or
        // not.
        EXPECT_EQ(Select(list, state, s) == 0, c.taken) << c.name;
    }
}

TEST(ActionRowSelectionTest, TheFirstPassingRowIsTakenAndAConfirmedOneMarksTheState) {
    CRowList list(3);
    // The row now asks for bit 4 of the context mask. The calls below pass a mask of 0, so it is
    // refused and the search moves on.
    list.RowAt(0)[Row::kMaskBit] = 4;
    CRowList::Put32(list.RowAt(1) + Row::kSelectFlags, Row::kSelectConfirm);
    SUnitActionState state = IdleState();
    const std::uint8_t* cursor[2] = {};
    std::int32_t index = 0;
    const std::uint32_t inputs[16] = {};
    ASSERT_TRUE(
        SelectActionRow(false, list.Owner(), state, 0, 0, 0, 0.0f, inputs, cursor, 0, 0, &index, 0, 0));
    EXPECT_EQ(index, 1) << "the index flipped once, for the refused first row";
    EXPECT_EQ(cursor[1], list.RowAt(1));
    EXPECT_EQ(cursor[0], list.RowAt(2)) << "the other slot holds the next row";
    // Comparing the whole flag word shows that taking the confirming row sets this flag and leaves
    // no other.
    EXPECT_EQ(state.flags, SUnitActionState::kFlagConfirmed);
    // With both rows refused the search reaches the zero link and returns false, even though
    // cursor and index still hold what the first call left in them.
    CRowList none(2);
    none.RowAt(0)[Row::kMaskBit] = 4;
    none.RowAt(1)[Row::kMaskBit] = 4;
    EXPECT_FALSE(
        SelectActionRow(false, none.Owner(), state, 0, 0, 0, 0.0f, inputs, cursor, 0, 0, &index, 0, 0));
}

TEST(ActionRowSelectionTest, TheResetAndSpawnFormsAreIdle) {
    SUnitActionState state;
    // Filling the state with a pattern makes a field that InitActionState skips fail its check,
    // where leftover zeros could pass by chance.
    std::memset(&state, 0x5A, sizeof state);
    // These three serve as distinct addresses to compare with; their values do not matter to the
    // checks.
    const int table = 0;
    const int row = 0;
    const int owner = 0;
    InitActionState(state, &table, &row, &owner);
    EXPECT_EQ(state.flags, 0u);
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(state.gauges[2], 0.0f);
    EXPECT_EQ(state.timeScale, 1.0f);
    for (float factor : state.factors) EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(state.counters[0], 5);
    EXPECT_EQ(state.counters[1], 5);
    for (std::uint16_t id : {state.stance, state.stanceAlternates[0], state.stanceAlternates[1],
                             state.targetId, state.weaponId, state.weaponAlternate, state.index, state.id})
        EXPECT_EQ(id, SUnitActionState::kNoId);
    for (std::uint8_t key : {state.keys[0], state.keys[1], state.slot})
        EXPECT_EQ(key, SUnitActionState::kNoKey);
    EXPECT_EQ(state.table, &table);
    EXPECT_EQ(state.row, &row);
    EXPECT_EQ(state.owner, &owner);
    // The table pointer is stored three times: in its own field and in both lookup entries.
    EXPECT_EQ(state.lookupTables[0], &table);
    EXPECT_EQ(state.lookupTables[1], &table);
    // A plain reset drops the table pointer but keeps the time scale at 1, so pointers have to be
    // set after a reset, not before.
    ResetActionState(state);
    EXPECT_EQ(state.table, nullptr);
    EXPECT_EQ(state.timeScale, 1.0f);
}

}  // namespace
