// The battle's pool of swing chains (hair, cloth and weapon tails that swing behind a model): one block of
// chains taken when the battle's singletons are made and freed with them.
#pragma once

#include <cstdint>

#include "game/unit/node_pool.h"

// The points and the swing state of one chain; the simulation comes with the unit models.
struct CSwingChain {
    std::int32_t pointCount = 0;
    std::uint8_t points[1012];
    CSwingChain* next = nullptr;
    CSwingChain* previous = nullptr;
};

using SwingChainPool = CNodePool<CSwingChain>;
