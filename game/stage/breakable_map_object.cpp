#include "game/stage/breakable_map_object.h"

#include "game/seams/seam_log.h"

void CBreakableMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CBreakableMapObject::Update");
}
