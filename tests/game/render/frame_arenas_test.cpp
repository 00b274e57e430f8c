/*
 * Tests two kinds of frame memory: a stack of 32-bit words with nested save points, and a pair of
 * bump arenas that take turns. The word stack works in blocks filled with ones, so that what it
 * clears or writes shows. Its count and cursor move together: the cursor stands on the word whose
 * number is the count, and that word has to fit in the capacity as well.
 */
#include "game/render/frame_arenas.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(WordStackArenaTest, StartsWithTheNullLinkAndOneWordInUse) {
    std::vector<std::uint32_t> block(16, 0xFFFFFFFF);
    CWordStackArena arena;
    arena.Init(block.data(), block.size() * 4 + 3);
    EXPECT_EQ(block[0], 0u);
    EXPECT_EQ(block[1], 0u);
    EXPECT_EQ(arena.cursor, &block[1]);
    EXPECT_EQ(arena.count, 1u);
    EXPECT_EQ(arena.capacity, 16u) << "partial words do not count";
}

TEST(WordStackArenaTest, SavePointsNestAndPopBackToWhereTheyWere) {
    std::vector<std::uint32_t> block(64, 0xFFFFFFFF);
    CWordStackArena arena;
    arena.Init(block.data(), block.size() * 4);
    std::uint32_t* outer = arena.PushSavePoint();
    ASSERT_EQ(outer, &block[1]);
    EXPECT_EQ(block[2], 3u) << "the word after the old cursor records the save point's size";
    EXPECT_EQ(*arena.cursor, 0u);
    EXPECT_EQ(arena.count, 4u);
    ASSERT_NE(arena.Carve(40), nullptr);
    std::uint32_t* inner = arena.PushSavePoint();
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(arena.Carve(8), nullptr);
    // After the outer save point the count is 4 and the cursor is on word 4, so the count at the
    // inner one is 4 plus its distance from there. The 40 bytes carved are ten words, and the sum
    // stays right if padding was added.
    const std::uint32_t afterInner = 4 + static_cast<std::uint32_t>(inner - &block[4]);
    arena.PopSavePoint(inner);
    EXPECT_EQ(arena.cursor, inner);
    EXPECT_EQ(arena.count, afterInner);
    arena.PopSavePoint(outer);
    EXPECT_EQ(arena.cursor, &block[1]);
    EXPECT_EQ(arena.count, 1u);
    arena.PopSavePoint(nullptr);
    EXPECT_EQ(arena.count, 1u) << "no save point, nothing popped";
}

TEST(WordStackArenaTest, ASavePointOrACarveThatDoesNotFitChangesNothing) {
    std::vector<std::uint32_t> block(6, 0xFFFFFFFF);
    CWordStackArena arena;
    arena.Init(block.data(), block.size() * 4);
    ASSERT_NE(arena.PushSavePoint(), nullptr);  // count 4 of 6, cursor on word 4
    const std::vector<std::uint32_t> before = block;
    EXPECT_EQ(arena.PushSavePoint(), nullptr) << "three more words and the cursor's own do not fit";
    // Sixteen bytes are four words, and 4 in use plus 4 more pass the 6 there are.
    EXPECT_EQ(arena.Carve(16), nullptr);
    EXPECT_EQ(arena.count, 4u);
    EXPECT_EQ(arena.cursor, &block[4]);
    EXPECT_EQ(block, before);
}

TEST(WordStackArenaTest, CarvedBlocksAreClearedAndAlignedForPointers) {
    // Storage in 64-bit units starts the block on an 8-byte boundary, which makes the padding
    // predictable: word 1 is at byte 4, so the first carve skips it and takes words 2 to 4.
    std::vector<std::uint64_t> storage(32, ~std::uint64_t{0});
    CWordStackArena arena;
    arena.Init(storage.data(), storage.size() * 8);
    void* first = arena.Carve(12);  // the cursor starts on word 1: one word of padding
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(arena.count, 1u + 1u + 3u);
    const auto* words = static_cast<const std::uint32_t*>(first);
    EXPECT_EQ(words[0] | words[1] | words[2], 0u);
    void* second = arena.Carve(8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u);
}

TEST(DoubleFrameArenaTest, TheParitySelectsTheArenaAndAFlipEmptiesTheNewOne) {
    alignas(16) std::uint8_t blocks[2][256];
    CDoubleFrameArena frames;
    EXPECT_EQ(frames.parityWord, &frames.parity);
    EXPECT_EQ(frames.GetCurrent(), &frames.arenas[0]);
    frames.arenas[0] = {blocks[0], 0, sizeof(blocks[0])};
    // Arena 1 starts with 100 bytes in use so that the flip has something to empty.
    frames.arenas[1] = {blocks[1], 100, sizeof(blocks[1])};
    ASSERT_EQ(frames.GetCurrent()->Take(64), blocks[0]);
    frames.Flip();
    EXPECT_EQ(frames.parity, 1u);
    EXPECT_EQ(frames.GetCurrent(), &frames.arenas[1]);
    EXPECT_EQ(frames.arenas[1].used, 0u);
    EXPECT_EQ(frames.arenas[0].used, 64u) << "last frame's blocks stay";
    std::uint32_t shared = 0;
    frames.parityWord = &shared;
    // The arenas' own parity is still 1 here, so only the shared word can lead to arena 0.
    EXPECT_EQ(frames.GetCurrent(), &frames.arenas[0]) << "the pointed-to word decides";
}

TEST(DoubleFrameArenaTest, ABumpArenaRefusesWhatPassesItsCapacity) {
    alignas(16) std::uint8_t block[256];
    SBumpArena arena = {block, 0, sizeof(block)};
    EXPECT_EQ(arena.Take(200), block);
    EXPECT_EQ(arena.Take(40), block + 208) << "16-aligned";
    // The second block moved from 200 up to 208 and ended at 248. A third would start at 256,
    // which is already the capacity, and the refusal must not leave the rounding behind in "used".
    EXPECT_EQ(arena.Take(16), nullptr);
    EXPECT_EQ(arena.used, 248u);
    SBumpArena empty = {nullptr, 0, 0};
    EXPECT_EQ(empty.Take(0), nullptr);
}

}  // namespace
