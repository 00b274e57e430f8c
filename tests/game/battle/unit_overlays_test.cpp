#include "game/battle/unit_overlays.h"

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "draw2d/ui_memory.h"

namespace {

class UnitOverlaysTest : public CArchiveFixture {
protected:
    UnitOverlaysTest() : CArchiveFixture("overlays_") {}
    void TearDown() override {
        DestroyUnitOverlays();
        CArchiveFixture::TearDown();
    }
};

// The HUD's creation gives each player a build and a draw block; its destruction hands every byte back and
// leaves nothing to build into.
TEST_F(UnitOverlaysTest, StorageLivesFromCreationToDestruction) {
    zuno::IMemoryAllocator* pool = GetPool(kUiPool);
    ASSERT_NE(pool, nullptr);
    const std::int32_t before = pool->BytesInUse();

    ASSERT_EQ(CreateUnitOverlays(), 1);
    SUnitOverlays& overlays = GetUnitOverlays();
    EXPECT_GE(pool->BytesInUse() - before,
              static_cast<std::int32_t>(4 * SUnitOverlays::kNodesPerBuffer * sizeof(SUnitOverlayNode)));
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        EXPECT_EQ(overlays.buildIndex[p], 0);
        EXPECT_EQ(overlays.drawIndex[p], 1);
    }
    EXPECT_EQ(overlays.enabled, 1);
    SUnitOverlayNode* node = AddLevelOverlay(1, nullptr, 12.0f, 34.0f, 0.5f);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, overlays.nodes[1][0]);
    EXPECT_EQ(node->list, kOverlayLevel);

    // A second creation keeps the blocks it has.
    SUnitOverlayNode* const block = overlays.nodes[0][1];
    ASSERT_EQ(CreateUnitOverlays(), 1);
    EXPECT_EQ(overlays.nodes[0][1], block);
    EXPECT_EQ(overlays.nodeCount[1], 0);

    overlays.hidden = 1;
    DestroyUnitOverlays();
    EXPECT_EQ(pool->BytesInUse(), before);
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        EXPECT_EQ(overlays.nodes[p][0], nullptr);
        EXPECT_EQ(overlays.nodes[p][1], nullptr);
        EXPECT_EQ(overlays.drawIndex[p], 0);
        EXPECT_EQ(overlays.nodeCount[p], 0);
    }
    EXPECT_EQ(overlays.enabled, 0);
    EXPECT_EQ(overlays.hidden, 0);
    EXPECT_EQ(AddGaugeOverlay(0, nullptr, 0.0f, 0.0f, 0.0f), nullptr);
}

}  // namespace
