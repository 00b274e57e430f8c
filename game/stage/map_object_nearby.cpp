// The map-object table's query for the objects near a player.
#include "game/stage/map_object_table.h"

#include "game/stage/map_object.h"
#include "game/stage/usable_map_object.h"

// Slots are scanned in index order and the first `room` matches go to `out`, but the nearest is
// taken over every match, so the returned object may be missing from `out`. `count` gets the
// number written.
CMapObject* CMapObjectTable::FindNearestNearby(const float point[3], float range, CMapObject** out,
                                               std::uint32_t room, std::uint32_t* count) const {
    std::uint32_t found = 0;
    CMapObject* nearest = nullptr;
    float best = 0.0f;
    for (std::uint32_t i = 0; objectsByIndex != nullptr && i < instanceCount; ++i) {
        CMapObject* object = objectsByIndex[i];
        if (object == nullptr) continue;
        if (!object->HasZoneData() && CUsableMapObject::FromObject(object) == nullptr) continue;
        const float* at = object->GetWorldPosition();
        const float dx = at[0] - point[0];
        const float dy = at[1] - point[1];
        const float dz = at[2] - point[2];
        const float d = dx * dx + dy * dy + dz * dz;
        // Squares are compared, so no root is needed; the negated test also drops an object whose
        // distance is NaN.
        if (!(d <= range * range)) continue;
        if (found < room) out[found++] = object;
        if (nearest == nullptr || d < best) {
            best = d;
            nearest = object;
        }
    }
    *count = found;
    return nearest;
}
