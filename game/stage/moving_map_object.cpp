/*
 * Records the call by name and leaves both arguments unused.
 */
#include "game/stage/moving_map_object.h"

#include "game/seams/seam_log.h"

void CMovingMapObject::UpdateMotion(const CStageModelBlock* /*model*/, float /*seconds*/) {
    RecordSeamCall("CMovingMapObject::UpdateMotion");
}
