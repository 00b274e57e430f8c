/*
 * Picks at most one carried item per unit to fall and fills the unit's single drop record with it.
 * Bit i of the item masks stands for slot i of itemIds, and lower slots win.
 */
#include "game/unit/unit_item_drops.h"

#include "game/unit/unit.h"

namespace {

constexpr float kVelocityShare = 0.35f;
constexpr float kHitShare = 0.65f;
constexpr float kDropLife = 5.0f;

}  // namespace

int TryDropItem(CUnit& unit, std::uint32_t allowedItems, const zuno::S_VECTOR4* hitPoint, bool force) {
    if (unit.IsPlayerControlled() || unit.stateFlags.HasAny(CUnit::kStateFlagged, 0) || unit.IsRetreated()) return 0;
    if (unit.dropKind == CUnit::kDropKindForcedOnly && !force) return 0;
    if ((unit.dropFlags & CUnit::kDropDone) != 0 || unit.itemDrop.inUse != 0) return 0;
    // Set before the search, so a search that finds nothing still uses up the drop; while the flag
    // stays set, even a forced call returns above.
    unit.dropFlags |= CUnit::kDropDone;
    const std::int32_t count = unit.itemCount < CUnit::kItemSlots ? unit.itemCount : CUnit::kItemSlots;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t bit = 1u << i;
        if ((unit.carriedItems & bit) == 0 || ((unit.droppedItems | unit.releasedItems) & bit) != 0) continue;
        if ((allowedItems & bit) == 0 || unit.itemIds[i] == CUnit::kNoItem) continue;
        unit.releasedItems |= bit;
        // The item is already marked as let go here, so no later search can pick it.
        if (hitPoint == nullptr) return 0;
        const zuno::S_VECTOR4& v = unit.velocity;
        // With velocity x 2 and hit x 10, the item lands at 0.7 + 6.5 = 7.2.
        AddItemDrop(unit,
                    {kVelocityShare * v.x + kHitShare * hitPoint->x, kVelocityShare * v.y + kHitShare * hitPoint->y,
                     kVelocityShare * v.z + kHitShare * hitPoint->z, kVelocityShare * v.w + kHitShare * hitPoint->w},
                    unit.itemIds[i], i);
        unit.droppedItems |= bit;
        return 1;
    }
    return 0;
}

void AddItemDrop(CUnit& unit, const zuno::S_VECTOR4& position, std::uint16_t itemId, std::int32_t item) {
    unit.itemDrop = {position, itemId, item, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, kDropLife, 1};
}
