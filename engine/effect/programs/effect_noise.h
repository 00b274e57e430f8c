// Smooth noise for particle operators, forces, torques and noise fields: fractal value noise over the effect
// random table, vector noise over a table of random vectors, a noise gradient, and a fast cube root for
// sampling the unit ball. Inputs are scaled by 16 before the lattice is taken, and every lattice index wraps
// at 256, so all noise repeats every 16 units.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

// A fixed permutation of 0 .. 255 that hashes lattice coordinates.
extern const std::uint8_t EffectPermutationTable[256];

class EffectRandomVectorTable {
public:
    static constexpr int kSize = 256;

    // Once per process: 256 vectors drawn uniformly in the unit ball, then shifted to a zero mean.
    static void Build();
    static bool IsBuilt();
    static const S_VECTOR4* Values();
    // Unbuilt and zeroed again, for tests.
    static void Reset();
};

float EffectCubeRoot(float x);

// Fractal value noise over the effect random table, which must be filled: octave k samples at 2^k x with
// amplitude 2^-k; the signed form maps each sample v to 2 v - 1. No octaves give 0.
float EffectValueNoise(std::uint32_t octaves, float x);
float EffectSignedValueNoise(std::uint32_t octaves, float x);

// Multilinear vector noise of the first n (1 to 4) coordinates of the point, added into out.
void EffectVectorNoise(S_VECTOR4* out, const S_VECTOR4* point, int dimensions);
// The difference of the random table across one lattice cell in x, y and z, blended along w.
void EffectNoiseGradient(S_VECTOR4* out, const S_VECTOR4* point);
void EffectNoiseGradientFractal(S_VECTOR4* out, const S_VECTOR4* point, float amplitude,
                                std::uint32_t octaves);
// Fractal one-dimensional vector noise, added into out; the seed byte shifts the lattice.
void EffectVectorNoise1D(S_VECTOR4* out, std::uint32_t octaves, float x, std::uint8_t seed);

}  // namespace zuno
