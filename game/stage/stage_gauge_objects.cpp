/*
 * Fills a fixed list of gauge objects in the order they are added and searches it in that same
 * order, so the earliest matching entry wins.
 */
#include "game/stage/stage_gauge_objects.h"

CStageGaugeObjects::SEntry* CStageGaugeObjects::Add(std::int32_t objectIndex, std::int32_t health,
                                                    std::int32_t maxHealth) {
    if (count >= kMaxObjects) return nullptr;
    SEntry& entry = entries[count++];
    entry = {objectIndex, {}, health, maxHealth};
    return &entry;
}

const CStageGaugeObjects::SEntry* CStageGaugeObjects::FindNear(std::uint32_t playerEntry) const {
    // A negative index turned unsigned is huge and fails here too.
    if (playerEntry >= static_cast<std::uint32_t>(kPlayerEntries)) return nullptr;
    for (std::int32_t i = 0; i < count && i < kMaxObjects; ++i) {
        if (entries[i].nearPlayer[playerEntry] != 0) return &entries[i];
    }
    return nullptr;
}
