// The cloth work arena: its reservations and its nested frames.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene/cloth_set.h"
#include "tests/engine/scene/loader_heap_fixture.h"

namespace {

class ClothArenaTest : public CLoaderHeapFixture {
protected:
    void TearDown() override {
        if (arena.buffer != nullptr) heap.Free(arena.buffer);
        CLoaderHeapFixture::TearDown();
    }
    zuno::S_CLOTH_ARENA arena{};
};

TEST_F(ClothArenaTest, ReserveAllocatesAtLeastTheMinimumAndGrowsOnlyWhenAsked) {
    EXPECT_FALSE(arena.Reserve(1000)) << "no allocator yet";
    arena.allocator = &heap;
    const struct {
        std::uint32_t wanted;
        std::uint32_t size;
    } steps[] = {{1000, 65536}, {70000, 70000}, {30000, 70000}};
    for (const auto& step : steps) {
        ASSERT_TRUE(arena.Reserve(step.wanted)) << step.wanted;
        EXPECT_EQ(arena.size, step.size) << step.wanted;
        EXPECT_EQ(arena.cursor, arena.buffer);
        EXPECT_EQ(heap.BytesInUseByTag(8) >= static_cast<std::int32_t>(step.size), true);
    }
}

TEST_F(ClothArenaTest, FramesRoundUpWithTheirBackLinkAndNest) {
    arena.allocator = &heap;
    ASSERT_TRUE(arena.Reserve(1000));
    const std::uint8_t* start = arena.cursor;
    void* a = arena.PushFrame(12);
    EXPECT_EQ(a, start);
    EXPECT_EQ(arena.cursor - start, 16) << "12 bytes and the link fit in 16";
    void* b = arena.PushFrame(13);
    EXPECT_EQ(b, start + 16);
    EXPECT_EQ(arena.cursor - start, 48);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    arena.PopFrame();
    EXPECT_EQ(arena.cursor, start + 16);
    arena.PopFrame();
    EXPECT_EQ(arena.cursor, start);
    EXPECT_EQ(arena.Free(), 65536u);
}

}  // namespace
