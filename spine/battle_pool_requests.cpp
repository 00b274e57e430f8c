/*
 * Passes each battle preload request straight on to the icon table, a pool or the manager, keeping
 * no queue or result of its own.
 */
#include "spine/battle_pool_requests.h"

#include "spine/game_system_manager.h"
#include "game/data/resource_pools.h"
#include "ui/resources/character_icon_table.h"

void CBattlePoolRequests::RequestCharacterIcon(std::int32_t entry) {
    GetCharacterIconTable().Request(entry);
}

// Without a motion pool the request is dropped, and the caller gets no sign of it.
void CBattlePoolRequests::RequestMotionSet(std::int32_t set, std::uint32_t motionMask) {
    if (manager->motionPool != nullptr) manager->motionPool->Request(set, motionMask);
}

// The manager's third and last arguments are always 0 from here, so characterMask moves to fourth
// place.
void CBattlePoolRequests::RequestResourceRow(std::int32_t row, std::uint32_t motionMask,
                                             std::uint32_t characterMask, int shared, std::int32_t colour) {
    manager->RequestResourceRow(row, motionMask, 0, characterMask, shared, colour, 0);
}

void CBattlePoolRequests::RequestBody(std::int32_t body, std::uint32_t flags) {
    if (manager->characterPool != nullptr) manager->characterPool->Request(body, flags);
}
