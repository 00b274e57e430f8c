/*
 * Keeps units in order in an array owned elsewhere; front, end and keyed insertion share one
 * routine that checks for room.
 */
#include "game/battle/unit_list.h"

#include <algorithm>

#include "game/unit/unit.h"

int CUnitList::InsertAt(std::int32_t index, CUnit* unit) {
    if (items == nullptr || *count >= capacity) return 0;
    // The ranges overlap, so the tail is copied from its end; index must lie in 0..*count.
    std::copy_backward(items + index, items + *count, items + *count + 1);
    items[index] = unit;
    ++*count;
    return 1;
}

int CUnitList::PushFront(CUnit* unit) {
    return InsertAt(0, unit);
}

int CUnitList::Append(CUnit* unit) {
    return InsertAt(*count, unit);
}

int CUnitList::InsertByDrawKey(CUnit* unit) {
    if (unit->IsPlayerControlled()) return PushFront(unit);
    const auto key = static_cast<std::uint32_t>(unit->randomA);
    std::int32_t index = 0;
    while (index < *count && static_cast<std::uint32_t>(items[index]->randomA) <= key) ++index;
    return InsertAt(index, unit);
}
