#include "ui/battle/map_search_marker.h"

#include "game/seams/seam_log.h"

int CMapSearchMarker::Init() {
    RecordSeamCall("CMapSearchMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}

int CMapPortraitMarker::Init() {
    RecordSeamCall("CMapPortraitMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}

int CMapWallMarker::Init() {
    RecordSeamCall("CMapWallMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}
