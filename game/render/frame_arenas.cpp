/*
 * Hands out per-frame memory from blocks owned by the caller. The double arena switches between
 * two bump arenas, emptying the one it switches to, while the word stack carves cleared items and
 * is rewound to save points.
 */
#include "game/render/frame_arenas.h"

#include <cstring>

namespace {

constexpr std::size_t kBlockAlignment = 16;
// Items hold pointers: they start on 8-byte boundaries, two words.
constexpr std::uint32_t kCarveAlignmentWords = 2;

}  // namespace

void* SBumpArena::Take(std::size_t bytes) {
    // Aligns the offset, not the address: with 20 bytes used the next piece starts at 32.
    const std::size_t start = (used + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
    // Start is checked first so that the subtraction cannot wrap.
    if (block == nullptr || start > capacity || bytes > capacity - start) return nullptr;
    used = start + bytes;
    return static_cast<std::uint8_t*>(block) + start;
}

void CDoubleFrameArena::Construct() {
    arenas[0] = {nullptr, 0, 0};
    arenas[1] = {nullptr, 0, 0};
    parity = 0;
    parityWord = &parity;
}

void CDoubleFrameArena::Flip() {
    *parityWord ^= 1;
    GetCurrent()->used = 0;
}

void CWordStackArena::Init(void* block, std::size_t size) {
    const std::size_t words = size / sizeof(std::uint32_t);
    if (block == nullptr || words < 2) {
        cursor = nullptr;
        count = 0;
        capacity = 0;
        return;
    }
    auto* base = static_cast<std::uint32_t*>(block);
    base[0] = 0;
    base[1] = 0;
    cursor = base + 1;
    // Count is the cursor's index in the block, and stays in step with it through push, carve and
    // pop.
    count = 1;
    capacity = words > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(words);
}

std::uint32_t* CWordStackArena::PushSavePoint() {
    // The cursor's word is cleared too, so it must lie inside the block as well.
    if (cursor == nullptr || count + kSavePointWords >= capacity) return nullptr;
    std::uint32_t* savePoint = cursor;
    count += kSavePointWords;
    cursor += kSavePointWords;
    savePoint[1] = kSavePointWords;
    *cursor = 0;
    return savePoint;
}

void CWordStackArena::PopSavePoint(std::uint32_t* savePoint) {
    if (savePoint == nullptr || cursor == nullptr || savePoint > cursor) return;
    // Gives back the save point and all that was carved after it.
    count -= static_cast<std::uint32_t>(cursor - savePoint);
    cursor = savePoint;
}

void* CWordStackArena::Carve(std::size_t bytes) {
    if (cursor == nullptr) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(cursor);
    // One word of padding when the cursor is 4 bytes past an 8-byte boundary, otherwise none.
    const std::uint32_t pad =
        static_cast<std::uint32_t>((-address / sizeof(std::uint32_t)) & (kCarveAlignmentWords - 1));
    const std::size_t words = (bytes + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
    // Testing words alone first keeps the sum with the padding from wrapping.
    if (words > capacity || pad + words > capacity - count) return nullptr;
    std::uint32_t* start = cursor + pad;
    std::memset(start, 0, words * sizeof(std::uint32_t));
    cursor = start + words;
    count += pad + static_cast<std::uint32_t>(words);
    return start;
}
