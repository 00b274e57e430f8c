#include "game/camera/effect_behaviour.h"

#include "game/camera/effect_instance_pool.h"
#include "game/seams/seam_log.h"

void CEffectInstance::SetBehaviour(std::uint8_t kind) {
    behaviour = nullptr;
    if (kind < kEffectBehaviourCount) RecordSeamCall("CEffectInstance::SetBehaviour");
}
