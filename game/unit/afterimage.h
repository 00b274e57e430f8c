// The afterimage record of a unit whose type leaves afterimages: a ring of recorded poses and the two clone
// units that trail it. A node of the battle's trail pool; the sampling and the clones come with the linked
// units.
#pragma once

#include <cstdint>

class CUnit;

class CAfterimage {
public:
    // Below 0 while no clone is shown.
    float timer = -1.0f;
    CUnit* followers[2] = {};
    std::uint8_t ring[1440];
    CAfterimage* next = nullptr;
    CAfterimage* previous = nullptr;
};
