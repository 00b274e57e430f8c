#include "game/event/gimmick_zone.h"

#include "game/seams/seam_log.h"

void CGimmickZone::Terminate() {
    RecordSeamCall("CGimmickZone::Terminate");
}

int CGimmickZone::Update(float) {
    RecordSeamCall("CGimmickZone::Update");
    return 0;
}
