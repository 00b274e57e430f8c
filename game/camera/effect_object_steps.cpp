/*
 * Applies one operation to a running effect by walking its containers and, for stepping and
 * fading, each container's emitters. Progress is kept in the containers' own time and play flags,
 * so nothing is remembered here between calls. A null effect is ignored throughout, and the four
 * fixed-index setters rely on SetEmitterParameter for that check.
 */
#include "game/camera/effect_object_steps.h"

#include <cstdint>

#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"

void SetEmitterParameter(zuno::CEffectObject* effect, std::uint32_t index, float value) {
    if (effect == nullptr) return;
    for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i)
        effect->GetContainer(i)->SetEmitterParameter(index, value);
}

void AdvanceEffectObject(zuno::CEffectObject* effect, float step) {
    if (effect == nullptr) return;
    using zuno::CEffectContainer;
    for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) {
        CEffectContainer* container = effect->GetContainer(i);
        if ((container->playFlags & CEffectContainer::kPlaying) == 0) continue;
        container->time += step;
        // With startTime 0.5 and steps of 0.2 from time 0, the bit is set on the third call, at
        // about 0.6; the emitters then get the whole 0.2, not just the 0.1 past the start.
        if (container->time >= container->startTime) container->playFlags |= CEffectContainer::kStarted;
        if ((container->playFlags & CEffectContainer::kStarted) == 0) continue;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->Update(step);
    }
}

void StartEffectObject(zuno::CEffectObject* effect) {
    if (effect == nullptr) return;
    // Play flags are not tested here, so containers that are stopped or still before their start
    // time get the call too.
    for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) effect->GetContainer(i)->EmitOnce();
}

void SetEffectObjectFade(zuno::CEffectObject* effect, float value) {
    if (effect == nullptr) return;
    for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) {
        const zuno::CEffectContainer* container = effect->GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->SetFadeFactor(value);
    }
}

void SetEffectEmitterParamX(zuno::CEffectObject* effect, float value) {
    SetEmitterParameter(effect, 8, value);
}

void SetEffectEmitterParamY(zuno::CEffectObject* effect, float value) {
    SetEmitterParameter(effect, 9, value);
}

void SetEffectEmitterParamZ(zuno::CEffectObject* effect, float value) {
    SetEmitterParameter(effect, 10, value);
}

void SetEffectEmitterParam6(zuno::CEffectObject* effect, float value) {
    SetEmitterParameter(effect, 6, value);
}
