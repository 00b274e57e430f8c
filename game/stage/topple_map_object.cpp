#include "game/stage/topple_map_object.h"

#include "game/seams/seam_log.h"

void CToppleMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CToppleMapObject::Update");
}
