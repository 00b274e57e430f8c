// Particle spin and torque records (engine/effect/particles/particle_spin.h, particle_torque.h): inline
// handler records whose nested records (torques, forces, embedded spins and torques) follow inside the same
// bytes, reached through self-relative offsets. Samplers are embedded whole, as their own writer made them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace content {

class EffectProgramWriter;

class ParticleSpinWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Kind 0 (or any kind with a bare body, for tests of refusal).
    static Bytes Bare(std::uint32_t kind);
    // Kinds 1 and 13: rigid rotation driven by the listed torques.
    static Bytes Rigid(std::uint32_t kind, const std::vector<Bytes>& torques);
    // Kinds 2 and 14: the sampled rate, times the particle's float at scalarAt (negative: none).
    static Bytes SampledRate(std::uint32_t kind, std::int32_t scalarAt, const Bytes& sampler);
    // Kinds 3 and 15: aligns the local axis with the sampled direction.
    static Bytes SampledAxis(std::uint32_t kind, float x, float y, float z, const Bytes& sampler);
    // Kinds 4 (a vector program) and 5 (a matrix program), evaluated against the particle.
    static Bytes Program(std::uint32_t kind, const EffectProgramWriter& program);
    // Kinds 6 and 7: the orientation rows f, t and s.
    static Bytes VelocityRows(std::uint32_t kind, std::uint8_t f, std::uint8_t t, std::uint8_t s);
    // Kinds 8 to 12 and 16 to 18: compose the world matrix around the embedded spin record.
    static Bytes Wrapper(std::uint32_t kind, const Bytes& embedded);
};

class ParticleTorqueWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Kinds 0 to 2: a vector or four coefficients from byte 16.
    static Bytes Vector(std::uint32_t kind, std::initializer_list<float> body);
    // Kinds 3 to 6 and 11: the body floats from byte 16 (coefficients or lever arm), then the sampler at 32.
    static Bytes Sampled(std::uint32_t kind, std::initializer_list<float> body, const Bytes& sampler);
    // Kind 7: turbulence with an octave count, a frequency and an amplitude.
    static Bytes Turbulence(std::uint32_t octaves, float frequency, float amplitude);
    // Kind 8: a vector program evaluated against the particle.
    static Bytes Program(const EffectProgramWriter& program);
    // Kind 9: the listed forces (ParticleModifierWriter::Force) acting at the lever arm in particle axes.
    static Bytes Forces(float x, float y, float z, const std::vector<Bytes>& forces);
    // Kind 10: the embedded torque times the particle's float at scalarAt.
    static Bytes Scaled(std::int32_t scalarAt, const Bytes& torque);
};

}  // namespace content
