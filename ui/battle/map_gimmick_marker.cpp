#include "ui/battle/map_gimmick_marker.h"

#include "game/seams/seam_log.h"

int CMapGimmickMarker::Init() {
    RecordSeamCall("CMapGimmickMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}
