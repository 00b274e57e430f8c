// One of the battle's four shared model slots, each with its hit volume set. A node of the model-slot pool;
// its contents come with the unit models.
#pragma once

#include <cstdint>

struct CModelSlot {
    std::uint8_t contents[4864];
    CModelSlot* next = nullptr;
    CModelSlot* previous = nullptr;
};
