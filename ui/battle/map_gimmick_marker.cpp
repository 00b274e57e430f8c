#include "ui/battle/map_gimmick_marker.h"

#include "game/seams/seam_log.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"

int CMapGimmickMarker::Init() {
    RecordSeamCall("CMapGimmickMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}

namespace {

bool SameBox(const CMapObject& a, const CMapObject& b) {
    float centreA[3], halfA[3], centreB[3], halfB[3];
    a.GetWorldBox(centreA, halfA);
    b.GetWorldBox(centreB, halfB);
    for (int k = 0; k < 3; ++k) {
        if (centreA[k] != centreB[k] || halfA[k] != halfB[k]) return false;
    }
    return true;
}

}  // namespace

void SetupGimmickArea(CMapGimmickMarker* marker, float x, float z, float width, float depth,
                      std::int32_t objectIndex, const CMapObjectTable* table) {
    if (marker == nullptr) return;
    marker->markerType = CMapGimmickMarker::kArea;
    marker->objectIndex = objectIndex;
    marker->bounds[0] = x;
    marker->bounds[1] = z;
    marker->bounds[2] = x + width;
    marker->bounds[3] = z + depth;
    marker->pairIndex = -1;
    if (table == nullptr || table->objects == nullptr) return;
    const CMapObject* self = nullptr;
    for (std::uint32_t k = 0; k < table->objectCount && self == nullptr; ++k) {
        if (table->objects[k] != nullptr && table->objects[k]->index == objectIndex) self = table->objects[k];
    }
    if (self == nullptr) return;
    for (std::uint32_t k = 0; k < table->objectCount; ++k) {
        const CMapObject* other = table->objects[k];
        if (other == nullptr || other == self || !SameBox(*self, *other)) continue;
        marker->pairIndex = other->index;
        return;
    }
}
