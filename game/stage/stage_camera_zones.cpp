#include "game/stage/stage_camera_zones.h"

#include "game/seams/seam_log.h"

void UpdateNearestMapObjects(float /*frames*/) {
    RecordSeamCall("UpdateNearestMapObjects");
}
