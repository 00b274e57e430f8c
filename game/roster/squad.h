// Least form: a squad is only its flags and leader officer; it has no members, orders or AI yet, and Replan
// only records its call.
// A squad of the battle roster: a body of soldiers under an officer. The roster owns every squad.
#pragma once

#include <cstdint>

class COfficer;

namespace zuno {
class IMemoryAllocator;
}

class CSquad {
public:
    static constexpr std::uint32_t kSpawned = 0x40;

    // Destroys the squad and returns it to the allocator; nothing for null.
    static void Destroy(CSquad* squad, zuno::IMemoryAllocator* allocator);
    // Plans the squad's route again.
    std::uint32_t Replan();

    std::uint32_t flags = 0;
    COfficer* leader = nullptr;
};
