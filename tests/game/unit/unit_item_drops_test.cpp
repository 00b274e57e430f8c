/*
 * Tests TryDropItem, which looks through a unit's carried items for the first one it may let go,
 * and fills the unit's single drop record when a hit point is given. One table follows the item
 * masks and the record through a search; the other lists the unit states that stop the search
 * before it changes anything.
 */
#include "game/unit/unit_item_drops.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

// A computer unit carrying items 0 to 3; item 1 has no id, item 2 was let go already.
std::unique_ptr<CUnit> Carrier() {
    // In these masks bit n stands for item n: 0xF carries items 0 to 3, and 0x4 marks item 2 as
    // released.
    auto unit = std::make_unique<CUnit>();
    unit->itemCount = 4;
    unit->carriedItems = 0xF;
    unit->releasedItems = 0x4;
    unit->itemIds[0] = 70;
    unit->itemIds[1] = CUnit::kNoItem;
    unit->itemIds[2] = 72;
    unit->itemIds[3] = 73;
    unit->velocity = {100.0f, 0.0f, 0.0f, 0.0f};
    return unit;
}

// The first item the type allows falls between the unit's velocity and the hit point; without a hit point it
// is only let go.
TEST(UnitItemDropsTest, TheFirstAllowedItemFallsAtTheHit) {
    const zuno::S_VECTOR4 hit = {0.0f, 100.0f, 200.0f, 1.0f};
    const struct {
        const char* name;
        std::uint32_t allowed;
        bool withHit;
        int dropped;
        std::int32_t item;
        // A drop sets the item's bit in both masks. With 0xE allowed, items 1 and 2 are passed
        // over and item 3 gives dropped 0x8 and released 0x4 | 0x8 = 0xC. Without a hit point only
        // the released mask changes.
        std::uint32_t droppedMask;
        std::uint32_t releasedMask;
    } cases[] = {
        {"item 0", 0xF, true, 1, 0, 0x1, 0x5},
        {"past the id-less and the released to item 3", 0xE, true, 1, 3, 0x8, 0xC},
        {"no hit point", 0xF, false, 0, -1, 0x0, 0x5},
        {"nothing allowed", 0x0, true, 0, -1, 0x0, 0x4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Carrier();
        EXPECT_EQ(TryDropItem(*unit, c.allowed, c.withHit ? &hit : nullptr, false), c.dropped);
        EXPECT_EQ(unit->droppedItems, c.droppedMask);
        EXPECT_EQ(unit->releasedItems, c.releasedMask);
        // The flag is set even when no item was found, so a unit gets one search, not one per hit.
        EXPECT_NE(unit->dropFlags & CUnit::kDropDone, 0u) << "the search ran";
        EXPECT_EQ(unit->itemDrop.inUse, c.dropped);
        if (c.dropped == 0) continue;
        const CUnit::SItemDrop& drop = unit->itemDrop;
        EXPECT_EQ(drop.item, c.item);
        EXPECT_EQ(drop.itemId, unit->itemIds[c.item]);
        // The position is 35% velocity plus 65% hit point: 0.35*100 = 35, 0.65*100 = 65, 0.65*200
        // = 130.
        EXPECT_FLOAT_EQ(drop.position.x, 35.0f);
        EXPECT_FLOAT_EQ(drop.position.y, 65.0f);
        EXPECT_FLOAT_EQ(drop.position.z, 130.0f);
        EXPECT_FLOAT_EQ(drop.colour[3], 1.0f);
        EXPECT_FLOAT_EQ(drop.scale, 1.0f);
        EXPECT_FLOAT_EQ(drop.life, 5.0f);
    }
}

// Units that keep their items: nothing changes, not even the drop-done flag. Drop kind 3 drops when forced.
TEST(UnitItemDropsTest, SomeUnitsKeepTheirItems) {
    const zuno::S_VECTOR4 hit = {};
    const struct {
        const char* name;
        std::function<void(CUnit&)> set;
        // Set in all the refusing rows but one, which shows that force overrides the drop kind and
        // none of the other states.
        bool force;
        int dropped;
    } cases[] = {
        {"player", [](CUnit& u) { u.kindFlags |= CUnit::kKindPlayer; }, true, 0},
        {"flagged", [](CUnit& u) { u.stateFlags.words[0] |= CUnit::kStateFlagged; }, true, 0},
        {"retreated", [](CUnit& u) { u.status.statusFlags.words[0] |= CUnitStatus::kRetreated; }, true, 0},
        {"kind 3", [](CUnit& u) { u.dropKind = CUnit::kDropKindForcedOnly; }, false, 0},
        {"kind 3 forced", [](CUnit& u) { u.dropKind = CUnit::kDropKindForcedOnly; }, true, 1},
        {"done", [](CUnit& u) { u.dropFlags |= CUnit::kDropDone; }, true, 0},
        {"record in use", [](CUnit& u) { u.itemDrop.inUse = 1; }, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Carrier();
        c.set(*unit);
        // Read after the case has changed the unit, since the "done" case sets a bit in these
        // flags itself.
        const std::uint32_t flags = unit->dropFlags;
        EXPECT_EQ(TryDropItem(*unit, 0xF, &hit, c.force), c.dropped);
        if (c.dropped == 0) {
            EXPECT_EQ(unit->dropFlags, flags);
            EXPECT_EQ(unit->releasedItems, 0x4u);
        }
    }
}

}  // namespace
