#include "ui/battle/map_officer_layer.h"

#include "game/seams/seam_log.h"

int CMapOfficerLayer::Init() {
    RecordSeamCall("CMapOfficerLayer::Init");
    kind = 66;
    recordedSquadCount = 0;
    active = 1;
    finished = 0;
    return 1;
}
