// The game's steps on a running effect object, container by container: advancing its time, starting its
// emission, its fade value and the emitter parameters the effect tables and action slots set.
#pragma once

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
// Emitter parameters 8, 9 and 10 of every emitter.
void SetEffectEmitterParamX(zuno::CEffectObject* effect, float value);
void SetEffectEmitterParamY(zuno::CEffectObject* effect, float value);
void SetEffectEmitterParamZ(zuno::CEffectObject* effect, float value);
