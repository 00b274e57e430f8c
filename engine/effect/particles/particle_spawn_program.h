// Spawn programs: the short command list an emitter record carries that gives a new particle record its first
// attribute values (colour and frame, placement, velocities, scaled templates, parameters from the emitter
// instance's programs, partner copies). Run backwards with each kind's reset, the same list rebuilds a
// particle's derived values from its simulated ones. Commands name particle attributes by slot; the emitter
// record's slot table gives each slot's byte offset in the particle, or -1 when its particles lack it. The
// image validator holds every bound the commands rely on, so nothing here checks the data again.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "math/math_types.h"

namespace zuno {

struct S_EFFECT_TRANSFORM;

// Where and how one emission happens; fixed for every particle of it.
struct SpawnContext {
    std::uint8_t* instance;      // the emitter instance whose programs the commands evaluate
    const S_MATRIX44* matrix;    // the emission matrix M
    const S_VECTOR4* position;   // the emission position p (its w used as stored)
    S_EFFECT_TRANSFORM* parent;  // the emission source's transform block, or null
};

// Each slot's partner slot, or -1; kinds 12 to 15 copy between the two.
extern const std::int8_t AttributePartnerTable[effect_format::emitter::kSlotCount];

// The bytes a slot's value takes, as the commands, modules and the validator read it.
std::uint32_t AttributeWidth(int slot);

// Emitter record and particle access shared by the spawn commands, the draw set-up and the modules.
namespace particle_data {

template <class T>
inline T Load(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}
template <class T>
inline void Store(std::uint8_t* at, const T& v) {
    std::memcpy(at, &v, sizeof(v));
}
// The address a self-relative offset stored at `at` names, or null for 0.
inline std::uint8_t* Follow(std::uint8_t* at) {
    const auto offset = Load<std::int32_t>(at);
    return offset == 0 ? nullptr : at + offset;
}
inline const std::uint8_t* Follow(const std::uint8_t* at) {
    const auto offset = Load<std::int32_t>(at);
    return offset == 0 ? nullptr : at + offset;
}

inline std::int32_t SlotOffset(const std::uint8_t* record, int slot) {
    return Load<std::int32_t>(record + effect_format::emitter::kSlotTable + 4 * slot);
}
inline std::uint32_t EmitterFlags(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::emitter::kFlags);
}
// The particle template's byte for particle offset o: the template drops the gap above its limit.
inline const std::uint8_t* TemplateAt(const std::uint8_t* record, std::int32_t o) {
    const std::uint8_t* base = Follow(record + effect_format::emitter::kTemplate);
    const auto limit = Load<std::int32_t>(record + effect_format::emitter::kTemplateLimit);
    const auto shift = Load<std::int32_t>(record + effect_format::emitter::kTemplateShift);
    return base + (o <= limit ? o : o - shift);
}
inline std::uint32_t ParticleSize(const std::uint8_t* record) {
    return Load<std::uint32_t>(TemplateAt(record, 0));
}

}  // namespace particle_data

// The spawn program of an emitter record, or null when it has none.
const std::uint8_t* FindSpawnProgram(const std::uint8_t* record);

// Runs every command in order on a particle that the template has already been copied into.
void RunSpawnProgram(const std::uint8_t* program, std::uint8_t* record, std::uint8_t* particle,
                     const SpawnContext& context);
// Runs the commands from the last to the first with each kind's reset; kinds without one are passed over.
void RunSpawnProgramReverse(const std::uint8_t* program, std::uint8_t* record, std::uint8_t* particle);

// Whether a command's kind and sub-value lie in the kind's range (the validator's rule).
bool IsSpawnCommandInRange(std::int16_t kind, std::int16_t sub);

}  // namespace zuno
