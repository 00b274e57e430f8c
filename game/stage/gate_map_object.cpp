#include "game/stage/gate_map_object.h"

#include "game/seams/seam_log.h"

void CGateMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CGateMapObject::Update");
}

void CLockGateMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CLockGateMapObject::Update");
}
