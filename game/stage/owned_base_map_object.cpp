#include "game/stage/owned_base_map_object.h"

#include "game/seams/seam_log.h"

void COwnedBaseMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("COwnedBaseMapObject::Update");
}

void CBaseFlagMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CBaseFlagMapObject::Update");
}
