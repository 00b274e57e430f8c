// The items a unit carries fall when it is hit or defeated: the first one it may drop lies between the hit and
// the unit. The hit reactions call this on the worker channels, the controllers and the roster on the main
// thread; it writes only the unit's own drop record, item masks and drop flags.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;

// Drops the unit's first carried item that is neither dropped nor let go, that `allowedItems` (the type
// record's item mask) allows and that has an id: with a hit point it falls at 0.35 x the unit's velocity
// + 0.65 x the point and counts as dropped and let go; without one it is only let go. Nothing for a player's
// unit, a flagged or retreated one, a unit of drop kind 3 unless forced, one whose drop is done or whose
// drop record is in use; the drop is done once the search ran. 1 when an item fell.
int TryDropItem(CUnit& unit, std::uint32_t allowedItems, const zuno::S_VECTOR4* hitPoint, bool force);
// The unit's drop record takes the item at `position`: full colour, scale 1, for 5 seconds.
void AddItemDrop(CUnit& unit, const zuno::S_VECTOR4& position, std::uint16_t itemId, std::int32_t item);
