// Least form: no cache is kept, sent or applied; the calls are only recorded.
// The caches that carry the local player unit's motion to the other player of an online battle, and apply
// what the other player sent to the unit that stands for it.
#pragma once

#include <cstdint>

class CUnitController;

// The local unit's motion into the motion cache; 0 for a controller that is not a player's.
std::int32_t UpdateMotionCache(CUnitController* controller);
// The other player's last motion and move onto the unit of its controller.
std::int32_t ApplyReceivedMotion(CUnitController* controller);
std::int32_t ApplyReceivedMove(CUnitController* controller);
