/*
 * Exercises the create and release templates for objects kept in a caller's slot. Creation fills
 * an empty slot from the given allocator and hands back the object already in a filled one;
 * release runs the teardown, frees the block and empties the slot. The fixture's heap serves as
 * the ledger: its byte count shows whether a call allocated, reused or gave back memory.
 */
#include "app/game_singleton.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SPlain {
    zuno::IMemoryAllocator* owner;
    std::int32_t value;
};

struct SSized {
    static constexpr std::int32_t kBytes = 600;
    zuno::IMemoryAllocator* allocator;
};

// The buffer is declared before the heap that is set up over it, so it outlives the heap at
// destruction.
class GameSingletonTest : public ::testing::Test {
protected:
    void SetUp() override { heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 4); }

    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 << 10);
    zuno::CMemoryAllocator heap;
};

TEST_F(GameSingletonTest, TheFirstRequestMakesTheObjectAndLaterOnesGetItBack) {
    SPlain* slot = nullptr;
    SPlain* made = CreateGameSingleton<SPlain>(slot, &heap);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(made->owner, &heap);
    EXPECT_EQ(made->value, 0);
    // Equal counts mean that whatever the heap handed out carries the game tag.
    EXPECT_EQ(heap.BytesInUseByTag(kGameAllocInfo.tag), heap.BytesInUse());
    const std::int32_t used = heap.BytesInUse();

    // This second allocator is never given a buffer; a filled slot must be returned without
    // touching it or running the set-up.
    zuno::CMemoryAllocator other;
    int setUps = 0;
    EXPECT_EQ(CreateGameSingleton<SPlain>(slot, &other, [&](SPlain*) { ++setUps; }), made);
    EXPECT_EQ(setUps, 0);
    EXPECT_EQ(heap.BytesInUse(), used);
    EXPECT_EQ(made->owner, &heap);
}

TEST_F(GameSingletonTest, ReleaseTearsDownWhileTheSlotHoldsTheObjectAndOnlyWhenPresent) {
    SPlain* slot = nullptr;
    ASSERT_NE(CreateGameSingleton<SPlain>(slot, &heap), nullptr);
    int tearDowns = 0;
    const auto tearDown = [&](SPlain* object) {
        EXPECT_EQ(slot, object);
        ++tearDowns;
    };
    ReleaseGameSingleton<SPlain>(slot, tearDown);
    EXPECT_EQ(tearDowns, 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);

    // The slot is already null here, so the count stays at 1.
    ReleaseGameSingleton<SPlain>(slot, tearDown);
    EXPECT_EQ(tearDowns, 1);
}

// A table slot holds the object as void*; the class names its size and the member that keeps its allocator.
TEST_F(GameSingletonTest, ATableSlotTakesAnObjectOfTheSizeItsClassNames) {
    void* slot = nullptr;
    SSized* made = CreateGameSingleton<SSized, &SSized::allocator>(slot, &heap);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(made->allocator, &heap);
    // The struct itself holds one pointer, so a block of 600 bytes or more shows that kBytes
    // decided the size.
    EXPECT_GE(heap.BlockSize(made), SSized::kBytes);
    ReleaseGameSingleton<SSized, &SSized::allocator>(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(GameSingletonTest, AFailedSetUpOrNoAllocatorLeavesTheSlotEmptyAndNothingAllocated) {
    SPlain* slot = nullptr;
    SPlain* seen = nullptr;
    // Recording the pointer proves that the set-up ran on a real object before its refusal undid
    // the allocation.
    const auto refuse = [&](SPlain* object) {
        seen = object;
        return false;
    };
    EXPECT_EQ(CreateGameSingleton<SPlain>(slot, &heap, refuse), nullptr);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);

    EXPECT_EQ(CreateGameSingleton<SPlain>(slot, nullptr), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_NE(CreateGameSingleton<SPlain>(slot, &heap, [](SPlain*) { return true; }), nullptr);
    ReleaseGameSingleton<SPlain>(slot);
}

}  // namespace
