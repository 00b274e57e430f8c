// The choice of a unit's next action row: the first row of a list whose conditions the unit's state meets,
// and the action state those conditions read. The rows are the transitions of an action record
// (game/data/character_action_format.h); the choice runs in the unit's think pass on its worker channel and
// reads only the rows, the unit's own action state and its arguments.
#pragma once

#include <cstdint>

// The part of a unit's action state that its action rows are chosen by, and its idle form.
struct SUnitActionState {
    static constexpr std::uint16_t kNoId = 0xFFFF;
    static constexpr std::uint8_t kNoKey = 255;
    // flags: a row with the confirm flag was taken.
    static constexpr std::uint32_t kFlagConfirmed = 0x8000;
    static constexpr int kGauges = 4;

    std::uint32_t flags;
    std::uint16_t level;
    // The stance rows compare, and its two alternatives; the target id; the weapon id and its alternative.
    std::uint16_t stance;
    std::uint16_t stanceAlternates[2];
    std::uint16_t targetId;
    std::uint16_t weaponId;
    std::uint16_t weaponAlternate;
    // Four gauges: 0 and 1 with a first and a second threshold, 2 and 3 with one; the input bits each gauge
    // answers to.
    float gauges[kGauges];
    float thresholds[2][2];
    float singleThresholds[2];
    std::uint16_t gaugeMasks[kGauges];
    // What a spawn binds: the unit's action table, its current row and its owner, and the table twice more
    // for the two lookups that start from it.
    const void* table;
    const void* row;
    const void* owner;
    const void* lookupTables[2];
    float timeScale;
    float factors[4];
    std::int32_t counters[2];
    std::uint16_t index;
    std::uint16_t id;
    std::uint8_t keys[2];
    std::uint8_t slot;
};

// The idle form at a unit's construction: every field zero but the time scale and factors (1.0), the two
// counters (5), the index and ids (kNoId) and the key and slot bytes (kNoKey).
void ResetActionState(SUnitActionState& state);
// The same idle form at a spawn, bound to the unit's action table, row and owner.
void InitActionState(SUnitActionState& state, const void* table, const void* row, const void* owner);

// Walks the transition list of `owner` (an action record) and leaves the first row that passes in
// cursor[*cursorIndex]: its input bits in inputs[its input word], its state and environment masks, its keys
// (255: any), its context-mask bit (255: none), its level, stance, target, minimum count and weapon against
// `state` and `count`, the time t inside its window (strict: a far start refuses a row that needs input),
// the random half and the gauge test. The other cursor slot holds the next row while the walk runs; the
// cursor index flips after each refused row. A taken row with the confirm flag marks `state`. False when
// no row passes.
bool SelectActionRow(bool strict, const std::uint8_t* owner, SUnitActionState& state, std::uint32_t stateMask,
                     std::uint32_t environmentMask, std::uint32_t contextMask, float t,
                     const std::uint32_t* inputs, const std::uint8_t* cursor[2], std::uint8_t key1,
                     std::uint8_t key2, std::int32_t* cursorIndex, std::uint32_t random, std::uint16_t count);
// True when a gauge condition of the row fails for the gauges whose masks share a bit with `mask`.
bool CheckGaugeConditions(std::uint32_t mask, const std::uint8_t* row, const SUnitActionState& state);
