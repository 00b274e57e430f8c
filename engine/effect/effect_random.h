// The effect system's own random generator and its table of 256 precomputed values, which the noise
// functions use as their value lattice. Every draw and every write of the seed happens under the effect
// lock, so any thread that steps, emits or evaluates effects may draw.
#pragma once

#include <cstdint>

namespace zuno {

class EffectRandom {
public:
    static constexpr std::uint32_t kStartSeed = 1;

    // One step (seed = seed * 69069 + 1), then (seed >> 16) / 65535: both 0 and 1 are reachable.
    static float Unsigned();
    // (Unsigned() - 0.5) * 2, in [-1, 1].
    static float Signed();
    // One step, then (seed >> 16) mod n; n must be above 0.
    static std::uint32_t Below(std::uint32_t n);

    static std::uint32_t Seed();
    static void SetSeed(std::uint32_t seed);
    // Back to the start seed; the process starts there, tests call it between cases.
    static void Reset();
};

class EffectRandomTable {
public:
    static constexpr int kSize = 256;

    // Fills the table from the seed-0 sequence unless it is filled; the seed then continues from there.
    // The first user of the table calls it (an emitter instance's reset, a program holder's bind).
    static void FillOnce();
    // The 256 values, in order, with one float draw each; each draw takes the lock itself.
    static void Fill();
    static bool IsFilled();
    // Valid once filled; zeros before.
    static const float* Values();
    // Unfilled and zeroed again, for tests.
    static void Reset();
};

}  // namespace zuno
