// Least form: places no guide effect; the update and the release only record their calls.
// Each player's guide: an effect in front of the player's unit pointing at the unit the player should go
// to, run by the effect manager every stepped frame.
#pragma once

class CEffectManager;

// Every local player's guide follows its target, or ends when the conditions lapse.
void UpdateGuideEffects(CEffectManager* manager);
// The four guide references end and are forgotten.
void ReleaseGuideEffects(CEffectManager* manager);
