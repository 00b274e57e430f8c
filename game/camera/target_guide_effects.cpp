#include "game/camera/target_guide_effects.h"

#include "game/seams/seam_log.h"

void UpdateGuideEffects(CEffectManager*) {
    RecordSeamCall("UpdateGuideEffects");
}

void ReleaseGuideEffects(CEffectManager*) {
    RecordSeamCall("ReleaseGuideEffects");
}
