// Least form: kinds 0 and 1 (particles riding a chain of bones) install nothing: the spline reads a
// particle value that no particle attribute is known to hold; only their call is recorded.
// The per-particle and per-frame placement behaviours an effect's info record gives its instances
// (kinds 0 to 4; 255 none), installed by CEffectInstance::SetBehaviour. The per-frame ones adjust the
// instance's placement matrix after it was re-read from the bone or the followed matrix.
#pragma once

#include <cstdint>

class CEffectInstance;

inline constexpr std::uint8_t kEffectBehaviourCount = 5;

// Kind 2: stretched from the bone (through the local matrix) to the second bone, 1000 units a unit of z.
void StretchBetweenBones(CEffectInstance* instance, float step);
// Kind 3: stood on the ground below it, tilted at most 30 degrees.
void AlignToGround(CEffectInstance* instance, float step);
// Kind 4: turned as the second bone, at the bone's position.
void PlaceAtSecondBone(CEffectInstance* instance, float step);
