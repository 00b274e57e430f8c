#include "ui/battle/map_blink_icon.h"

#include "game/seams/seam_log.h"

int CMapBlinkIcon::Init() {
    RecordSeamCall("CMapBlinkIcon::Init");
    active = 1;
    finished = 0;
    return 1;
}
