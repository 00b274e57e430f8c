/*
 * Records the call by name for a non-null unit.
 */
#include "game/battle/unit_cue.h"

#include "game/seams/seam_log.h"

void CUnitCue::Start(CUnit* unit) {
    if (unit != nullptr) RecordSeamCall("CUnitCue::Start");
}
