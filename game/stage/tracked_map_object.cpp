#include "game/stage/tracked_map_object.h"

#include "game/seams/seam_log.h"

void CTrackedMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CTrackedMapObject::Update");
}

void CAnimatedMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CAnimatedMapObject::Update");
}

void CTrapMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CTrapMapObject::Update");
}
