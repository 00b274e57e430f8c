#include "ui/battle/map_area_layer.h"

#include "game/seams/seam_log.h"

int CMapAreaLayer::Init() {
    RecordSeamCall("CMapAreaLayer::Init");
    active = 1;
    finished = 0;
    return 1;
}
