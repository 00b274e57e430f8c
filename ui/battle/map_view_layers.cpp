#include "ui/battle/map_view_layers.h"

#include "game/seams/seam_log.h"

int CMapViewLayer::Init() {
    RecordSeamCall("CMapViewLayer::Init");
    kind = 3;
    active = 1;
    finished = 0;
    return 1;
}

int CMapPulseLayer::Init() {
    RecordSeamCall("CMapPulseLayer::Init");
    return 1;
}

int CMapObjectiveLayer::Init() {
    RecordSeamCall("CMapObjectiveLayer::Init");
    kind = 51;
    active = 1;
    finished = 0;
    return 1;
}
