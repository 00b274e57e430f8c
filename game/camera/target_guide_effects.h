// Each player's guide: an effect in front of the player's unit pointing at the unit the player should go
// to (the locked target, else the objective), shown while that unit is farther than its radius + 300; run
// by the effect manager every stepped frame.
#pragma once

#include <cstdint>

class CEffectManager;

// Guide rows of effect table 0, also the guides' user ids.
inline constexpr std::uint32_t kGuideRowObjective = 20;
inline constexpr std::uint32_t kGuideRowLockedTarget = 21;

// Every local player's guide follows its target, or ends when the conditions lapse; without a battle every
// guide ends.
void UpdateGuideEffects(CEffectManager* manager);
// Player 0's or 1's guide.
void UpdateGuideEffect(CEffectManager* manager, std::int32_t player);
// The four guide references end and are forgotten.
void ReleaseGuideEffects(CEffectManager* manager);
