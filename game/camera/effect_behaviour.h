// Least form: installs no placement behaviour; an instance of any behaviour kind runs without one.
// The per-particle and per-frame placement behaviours an effect's info record gives its instances
// (kinds 0 to 4; 255 none), installed by CEffectInstance::SetBehaviour.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kEffectBehaviourCount = 5;
