#include "ui/battle/map_alert_marker.h"

#include "game/seams/seam_log.h"

int CMapAlertMarker::Init() {
    RecordSeamCall("CMapAlertMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}
