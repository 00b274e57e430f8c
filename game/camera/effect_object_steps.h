// The game's steps on a running effect object, container by container: advancing its time, starting its
// emission, its fade value and the emitter parameters the effect tables and action slots set.
#pragma once

#include <cstdint>

namespace zuno {
class CEffectObject;
}

// Every playing container's time grows by the step and takes its started bit once it reaches the start
// time; every started, playing container advances its emitters by the step.
void AdvanceEffectObject(zuno::CEffectObject* effect, float step);
// Every emitter emits once.
void StartEffectObject(zuno::CEffectObject* effect);
// The fade value of every emitter.
void SetEffectObjectFade(zuno::CEffectObject* effect, float value);
// Emitter parameter `index` (0 to 11) of every emitter of every container: the engine's set-parameter
// command with the index's engine id.
void SetEmitterParameter(zuno::CEffectObject* effect, std::uint32_t index, float value);
// Emitter parameters 8, 9, 10 and 6 of every emitter.
void SetEffectEmitterParamX(zuno::CEffectObject* effect, float value);
void SetEffectEmitterParamY(zuno::CEffectObject* effect, float value);
void SetEffectEmitterParamZ(zuno::CEffectObject* effect, float value);
void SetEffectEmitterParam6(zuno::CEffectObject* effect, float value);
