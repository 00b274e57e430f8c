/*
 * Builds spin and torque records from a zeroed head of fixed size, with the kind at byte 4, and
 * attaches nested data at its end. A single nested record goes to a fixed byte through Embed and
 * needs no stored offset; a variable number goes through List, which stores a count and offsets.
 * Each head ends exactly where its attachment begins.
 */
#include "tools/content/particle_spin_writer.h"

#include <cstring>

#include "tools/content/effect_program_writer.h"

namespace content {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Grows the record with zeros when the value would end beyond it.
template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    if (out.size() < at + sizeof(value)) out.resize(at + sizeof(value), 0);
    std::memcpy(out.data() + at, &value, sizeof(value));
}

void PadTo4(Bytes& out) {
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
}

Bytes Head(std::uint32_t kind, std::size_t size) {
    Bytes out(size, 0);
    Put(out, 4, kind);
    return out;
}

// Places data at `at` (growing the record) when it fits there, whole.
void Embed(Bytes& out, std::size_t at, const Bytes& data) {
    if (out.size() < at + data.size()) out.resize(at + data.size(), 0);
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!data.empty()) std::memcpy(out.data() + at, data.data(), data.size());
    PadTo4(out);
}

// A count at `countAt`, its list of self-relative offsets after it, each record appended.
void List(Bytes& out, std::size_t countAt, const std::vector<Bytes>& records) {
    Put(out, countAt, static_cast<std::uint32_t>(records.size()));
    const std::size_t list = countAt + 4;
    // Reserves the slots before the first record. With countAt 16 and two 32-byte records, the
    // slots lie at 20 and 24, the records at 28 and 60, and the stored offsets are 8 and 36.
    out.resize(list + 4 * records.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        PadTo4(out);
        const std::size_t at = out.size();
        Embed(out, at, records[i]);
        // Measured from the slot itself, so it still holds when the whole record is copied
        // elsewhere.
        Put(out, list + 4 * i, static_cast<std::int32_t>(at - (list + 4 * i)));
    }
}

// The program starts at byte 28, not at 32 as samplers do.
Bytes ProgramAt(std::uint32_t kind, const EffectProgramWriter& program) {
    Bytes out = Head(kind, 28);
    Embed(out, 28, program.Bytes());
    return out;
}

}  // namespace

Bytes ParticleSpinWriter::Bare(std::uint32_t kind) {
    return Head(kind, 32);
}

Bytes ParticleSpinWriter::Rigid(std::uint32_t kind, const std::vector<Bytes>& torques) {
    Bytes out = Head(kind, 16);
    List(out, 16, torques);
    return out;
}

Bytes ParticleSpinWriter::SampledRate(std::uint32_t kind, std::int32_t scalarAt, const Bytes& sampler) {
    Bytes out = Head(kind, 32);
    Put(out, 16, scalarAt);
    Embed(out, 32, sampler);
    return out;
}

Bytes ParticleSpinWriter::SampledAxis(std::uint32_t kind, float x, float y, float z, const Bytes& sampler) {
    Bytes out = Head(kind, 32);
    Put(out, 16, x);
    Put(out, 20, y);
    Put(out, 24, z);
    Embed(out, 32, sampler);
    return out;
}

Bytes ParticleSpinWriter::Program(std::uint32_t kind, const EffectProgramWriter& program) {
    return ProgramAt(kind, program);
}

Bytes ParticleSpinWriter::VelocityRows(std::uint32_t kind, std::uint8_t f, std::uint8_t t, std::uint8_t s) {
    Bytes out = Head(kind, 20);
    out[16] = f;
    out[17] = t;
    out[18] = s;
    return out;
}

Bytes ParticleSpinWriter::Wrapper(std::uint32_t kind, const Bytes& embedded) {
    Bytes out = Head(kind, 16);
    Embed(out, 16, embedded);
    return out;
}

// Bytes 16 to 31 hold up to four floats, absent ones staying zero; a fifth would run into what
// Sampled and Forces place at byte 32.
Bytes ParticleTorqueWriter::Vector(std::uint32_t kind, std::initializer_list<float> body) {
    Bytes out = Head(kind, 32);
    std::size_t at = 16;
    for (const float v : body) {
        Put(out, at, v);
        at += 4;
    }
    return out;
}

Bytes ParticleTorqueWriter::Sampled(std::uint32_t kind, std::initializer_list<float> body,
                                    const Bytes& sampler) {
    Bytes out = Vector(kind, body);
    Embed(out, 32, sampler);
    return out;
}

Bytes ParticleTorqueWriter::Turbulence(std::uint32_t octaves, float frequency, float amplitude) {
    Bytes out = Head(7, 32);
    Put(out, 16, octaves);
    Put(out, 20, frequency);
    Put(out, 24, amplitude);
    return out;
}

Bytes ParticleTorqueWriter::Program(const EffectProgramWriter& program) {
    return ProgramAt(8, program);
}

Bytes ParticleTorqueWriter::Forces(float x, float y, float z, const std::vector<Bytes>& forces) {
    Bytes out = Vector(9, {x, y, z});
    List(out, 32, forces);
    return out;
}

Bytes ParticleTorqueWriter::Scaled(std::int32_t scalarAt, const Bytes& torque) {
    Bytes out = Head(10, 32);
    Put(out, 16, scalarAt);
    Embed(out, 32, torque);
    return out;
}

}  // namespace content
