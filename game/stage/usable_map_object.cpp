#include "game/stage/usable_map_object.h"

#include "game/seams/seam_log.h"

void CUsableMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CUsableMapObject::Update");
}

void CUsableMapObjectB::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CUsableMapObjectB::Update");
}

void CUsableMapObjectC::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CUsableMapObjectC::Update");
}
