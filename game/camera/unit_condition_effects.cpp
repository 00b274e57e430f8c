#include "game/camera/unit_condition_effects.h"

#include "game/seams/seam_log.h"

void UpdateAttachedEffects(CUnit*) {
    RecordSeamCall("UpdateAttachedEffects");
}
