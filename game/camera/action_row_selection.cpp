/*
 * Picks the transition row that a unit's state, inputs and time allow. SelectActionRow walks the
 * owner's linked rows and stops at the first one that Passes accepts, so list order is priority.
 * Passes rejects a row on its first failed condition and leaves the gauge limits to
 * CheckGaugeConditions, whose true result means refusal. The state must have been filled
 * beforehand, starting from ResetActionState or InitActionState; selection itself changes nothing
 * in it but the confirmed flag.
 */
#include "game/camera/action_row_selection.h"

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"

namespace {

using Row = STransitionLayout;

// How far past `t` a row's window may start before strict selection turns the row down: at t =
// 1.0, a start of 1.25 passes and 1.5 does not.
constexpr float kFarStart = 0.33333334f;
constexpr std::uint32_t kGaugeBits =
    Row::kSelectGaugeFirst | Row::kSelectGaugeSecond | Row::kSelectGauge2 | Row::kSelectGauge3;
constexpr std::uint32_t kTimedInputBits = 0x3FFF;
constexpr std::uint16_t kAny = 0xFFFF;
constexpr std::int32_t kIdleCounter = 5;

// Rows that read one of these input words are exempt from the strict early-start test in Passes.
bool IsNotHeldWord(std::uint32_t word) {
    return word == 2 || word == 5 || word == 8 || word == 11;
}

// A condition is switched off by its own neutral value: 255 in a byte field, 0xFFFF in a 16-bit id
// or minimum, 0 in an input or required mask. `inputs` must hold 16 words.
bool Passes(bool strict, const std::uint8_t* r, const SUnitActionState& state, std::uint32_t stateMask,
            std::uint32_t environmentMask, std::uint32_t contextMask, float t, const std::uint32_t* inputs,
            std::uint8_t key1, std::uint8_t key2, std::uint32_t random, std::uint16_t count) {
    const std::uint32_t flags = zuno::LoadU32(r + Row::kSelectFlags);
    const std::uint32_t bits = zuno::LoadU32(r + Row::kInputBits);
    const std::uint32_t word = zuno::LoadU16(r + Row::kInputWord);
    // A word number of 16 or more reads as no input, so such a row can pass only if it asks for no
    // bits.
    std::uint32_t m = word < 16 ? inputs[word] : 0;
    // A row on word 0 that asks for any of bits 0 to 3 may also find bits 4 to 7 in word 1. For
    // bits 0x11, inputs[0] = 0x01 and inputs[1] = 0x10 combine to 0x11 and match.
    if (word == 0 && (bits & 0xF) != 0) m |= inputs[1] & 0xF0;
    if (bits != 0 && ((flags & Row::kSelectAnyInput) != 0 ? (m & bits) == 0 : (m & bits) != bits))
        return false;
    const std::uint32_t requiredA = zuno::LoadU32(r + Row::kRequiredA);
    if ((requiredA & stateMask) != requiredA) return false;
    const std::uint32_t requiredB = zuno::LoadU32(r + Row::kRequiredB);
    if ((requiredB & environmentMask) != requiredB) return false;
    const std::uint8_t rowKey1 = r[Row::kKeyId];
    const std::uint8_t rowKey2 = r[Row::kGroupRow];
    if ((rowKey1 != 255 && rowKey1 != key1) || (rowKey2 != 255 && rowKey2 != key2)) return false;
    // The range test comes before the shift, which is undefined for a count of 32 or more.
    const std::uint8_t maskBit = r[Row::kMaskBit];
    if (maskBit != 255 && (maskBit >= 32 || (contextMask & (1u << maskBit)) == 0)) return false;
    // The row's level is a minimum unless the exact flag is set: level 3 accepts a state at level
    // 5 without the flag and refuses it with the flag.
    const std::uint8_t level = r[Row::kLevel];
    if (level != 255 && ((flags & Row::kSelectExactLevel) != 0 ? level != state.level : level > state.level))
        return false;
    const std::uint16_t stance = zuno::LoadU16(r + Row::kIdentity);
    if (stance != kAny && stance != state.stance &&
        !((flags & Row::kSelectFirstAlternateStance) != 0 && stance == state.stanceAlternates[0]) &&
        !((flags & Row::kSelectSecondAlternateStance) != 0 && stance == state.stanceAlternates[1]))
        return false;
    // The field at kStance is matched against the target id here, and the one at kRank is the
    // lowest `count` the row accepts.
    const std::uint16_t target = zuno::LoadU16(r + Row::kStance);
    if (target != kAny && target != state.targetId) return false;
    const std::uint16_t minimum = zuno::LoadU16(r + Row::kRank);
    if (minimum != kAny && minimum > count) return false;
    const std::uint16_t weapon = zuno::LoadU16(r + Row::kStyle);
    if (weapon != kAny && weapon != state.weaponId &&
        !((flags & Row::kSelectAlternateWeapon) != 0 && weapon == state.weaponAlternate))
        return false;
    const float start = zuno::LoadF32(r + Row::kWindowStart);
    if (strict && start > t + kFarStart && !IsNotHeldWord(word) && (bits & kTimedInputBits) != 0)
        return false;
    // The end is inclusive. An unopened window does not by itself refuse a row; that takes the
    // strict-start flag below or the strict test above.
    if (t > zuno::LoadF32(r + Row::kWindowEnd)) return false;
    if ((flags & Row::kSelectStrictStart) != 0 && start > t) return false;
    // A remainder of 0 to 49 refuses the row, so 149 fails and 150 passes. One `random` serves the
    // whole walk, so every coin row in it gets the same outcome.
    if ((flags & Row::kSelectCoin) != 0 && random % 100 < 50) return false;
    return (flags & kGaugeBits) == 0 || !CheckGaugeConditions(bits & 0xFFFF, r, state);
}

}  // namespace

void ResetActionState(SUnitActionState& state) {
    // Must come first, as it would wipe the values set below.
    state = {};
    state.timeScale = 1.0f;
    for (float& factor : state.factors) factor = 1.0f;
    state.counters[0] = state.counters[1] = kIdleCounter;
    state.stance = state.stanceAlternates[0] = state.stanceAlternates[1] = SUnitActionState::kNoId;
    state.targetId = state.weaponId = state.weaponAlternate = SUnitActionState::kNoId;
    state.index = state.id = SUnitActionState::kNoId;
    state.keys[0] = state.keys[1] = state.slot = SUnitActionState::kNoKey;
}

// Drops whatever the state held before. Both lookup tables start out as the main table.
void InitActionState(SUnitActionState& state, const void* table, const void* row, const void* owner) {
    ResetActionState(state);
    state.table = table;
    state.row = row;
    state.owner = owner;
    state.lookupTables[0] = state.lookupTables[1] = table;
}

// The low bit of *cursorIndex names the slot of the current row, and the other slot holds its
// successor or null. Starting at 0 with the third row passing, the index goes 0, 1, 0, leaving
// that row in cursor[0] and the fourth in cursor[1]. Without a match, the indexed slot ends up
// null.
bool SelectActionRow(bool strict, const std::uint8_t* owner, SUnitActionState& state, std::uint32_t stateMask,
                     std::uint32_t environmentMask, std::uint32_t contextMask, float t,
                     const std::uint32_t* inputs, const std::uint8_t* cursor[2], std::uint8_t key1,
                     std::uint8_t key2, std::int32_t* cursorIndex, std::uint32_t random,
                     std::uint16_t count) {
    const std::uint32_t first =
        owner != nullptr ? zuno::LoadU32(owner + SActionRecordLayout::kTransitions) : 0;
    // The loader keeps every list inside its file with forward links, so the walk ends.
    const std::uint8_t* row = first != 0 ? owner + first : nullptr;
    cursor[*cursorIndex & 1] = row;
    while (row != nullptr) {
        // The link is relative to this row, unlike the first offset, which is relative to the
        // owner; 0 ends the list.
        const std::uint32_t next = zuno::LoadU32(row + Row::kNext);
        cursor[(*cursorIndex & 1) ^ 1] = next != 0 ? row + next : nullptr;
        if (Passes(strict, row, state, stateMask, environmentMask, contextMask, t, inputs, key1, key2, random,
                   count)) {
            // A row without the confirm bit leaves an earlier confirmed flag standing.
            if ((zuno::LoadU32(row + Row::kSelectFlags) & Row::kSelectConfirm) != 0)
                state.flags |= SUnitActionState::kFlagConfirmed;
            return true;
        }
        *cursorIndex = (*cursorIndex & 1) ^ 1;
        row = cursor[*cursorIndex & 1];
    }
    return false;
}

// True when a gauge tied to one of the `mask` bits is below its limit; a value equal to the limit
// is enough. A zero mask ties to no gauge and gives false.
bool CheckGaugeConditions(std::uint32_t mask, const std::uint8_t* row, const SUnitActionState& state) {
    const std::uint32_t flags = zuno::LoadU32(row + Row::kSelectFlags);
    for (int i = 0; i < SUnitActionState::kGauges; ++i) {
        if ((state.gaugeMasks[i] & mask) == 0) continue;
        const float value = state.gauges[i];
        if (i < 2) {
            // The second limit takes precedence when both flags are set. A gauge at 30 with limits
            // 20 and 50 is enough for the first flag but falls short under the second.
            if ((flags & Row::kSelectGaugeSecond) != 0) {
                if (value < state.thresholds[i][1]) return true;
            } else if ((flags & Row::kSelectGaugeFirst) != 0 && value < state.thresholds[i][0]) {
                return true;
            }
        } else if ((flags & (i == 2 ? Row::kSelectGauge2 : Row::kSelectGauge3)) != 0 &&
                   value < state.singleThresholds[i - 2]) {
            return true;
        }
    }
    return false;
}
