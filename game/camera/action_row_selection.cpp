#include "game/camera/action_row_selection.h"

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/seams/seam_log.h"

namespace {

using Row = STransitionLayout;

constexpr float kFarStart = 0.33333334f;
constexpr std::uint32_t kGaugeBits = 0x1 | 0x2 | 0x20000 | 0x40000;
constexpr std::uint32_t kTimedInputBits = 0x3FFF;

bool IsNotHeldWord(std::uint32_t word) {
    return word == 2 || word == 5 || word == 8 || word == 11;
}

bool Passes(bool strict, const std::uint8_t* r, std::uint32_t stateMask, std::uint32_t environmentMask,
            std::uint32_t contextMask, float t, const std::uint32_t* inputs, std::uint8_t key1, std::uint8_t key2,
            std::uint32_t random) {
    const std::uint32_t flags = zuno::LoadU32(r + Row::kSelectFlags);
    const std::uint32_t bits = zuno::LoadU32(r + Row::kInputBits);
    const std::uint32_t word = zuno::LoadU16(r + Row::kInputWord);
    std::uint32_t m = word < 16 ? inputs[word] : 0;
    if (word == 0 && (bits & 0xF) != 0) m |= inputs[1] & 0xF0;
    if (bits != 0 && ((flags & Row::kSelectAnyInput) != 0 ? (m & bits) == 0 : (m & bits) != bits)) return false;
    const std::uint32_t requiredA = zuno::LoadU32(r + Row::kRequiredA);
    if ((requiredA & stateMask) != requiredA) return false;
    const std::uint32_t requiredB = zuno::LoadU32(r + Row::kRequiredB);
    if ((requiredB & environmentMask) != requiredB) return false;
    const std::uint8_t rowKey1 = r[Row::kKeyId];
    const std::uint8_t rowKey2 = r[Row::kGroupRow];
    if ((rowKey1 != 255 && rowKey1 != key1) || (rowKey2 != 255 && rowKey2 != key2)) return false;
    const std::uint8_t maskBit = r[Row::kMaskBit];
    if (maskBit != 255 && (maskBit >= 32 || (contextMask & (1u << maskBit)) == 0)) return false;
    const float start = zuno::LoadF32(r + Row::kWindowStart);
    if (strict && start > t + kFarStart && !IsNotHeldWord(word) && (bits & kTimedInputBits) != 0) return false;
    if (t > zuno::LoadF32(r + Row::kWindowEnd)) return false;
    if ((flags & Row::kSelectStrictStart) != 0 && start > t) return false;
    if ((flags & Row::kSelectCoin) != 0 && random % 100 < 50) return false;
    return (requiredA & kGaugeBits) == 0 || !CheckGaugeConditions(requiredA & 0xFFFF, r);
}

}  // namespace

bool SelectActionRow(bool strict, const std::uint8_t* owner, std::uint32_t stateMask,
                     std::uint32_t environmentMask, std::uint32_t contextMask, float t,
                     const std::uint32_t* inputs, const std::uint8_t* cursor[2], std::uint8_t key1,
                     std::uint8_t key2, std::int32_t* cursorIndex, std::uint32_t random, std::uint16_t) {
    RecordSeamCall("SelectActionRow");
    const std::uint32_t first = owner != nullptr ? zuno::LoadU32(owner + SActionRecordLayout::kTransitions) : 0;
    const std::uint8_t* row = first != 0 ? owner + first : nullptr;
    cursor[*cursorIndex & 1] = row;
    while (row != nullptr) {
        const std::uint32_t next = zuno::LoadU32(row + Row::kNext);
        cursor[(*cursorIndex & 1) ^ 1] = next != 0 ? row + next : nullptr;
        if (Passes(strict, row, stateMask, environmentMask, contextMask, t, inputs, key1, key2, random))
            return true;
        *cursorIndex = (*cursorIndex & 1) ^ 1;
        row = cursor[*cursorIndex & 1];
    }
    return false;
}

bool CheckGaugeConditions(std::uint32_t, const std::uint8_t*) {
    RecordSeamCall("CheckGaugeConditions");
    return false;
}
