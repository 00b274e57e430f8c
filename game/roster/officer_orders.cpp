// The orders that mission events give an officer beside relocation and placement.
#include "game/roster/officer.h"

#include "game/roster/squad.h"

void COfficer::ClearOrders() {
    moveFlag = 0;
    state &= ~(kStateMoveA | kStateMoveB);
    DetachSquads();
}

void COfficer::RefreshSquads() {
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        if (CSquad* squad = GetSquad(i)) squad->Follow(squad->followedSquad);
    }
}
