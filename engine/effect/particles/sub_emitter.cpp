#include "engine/effect/particles/sub_emitter.h"

#include "engine/effect/effect_least_form_log.h"
#include "engine/effect/particles/emitter_type_table.h"

namespace zuno {

void SubEmitter::Update(std::uint8_t* record, float dt, std::uint32_t) {
    NoteEffectLeastFormCall("SubEmitter::Update");
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        EmitterTypeTable::AgeParticle(record, particle, block, dt);
    });
}

void SubEmitter::Register(std::uint8_t*, IEffectEngine*, CCamera*) {
    NoteEffectLeastFormCall("SubEmitter::Register");
}

}  // namespace zuno
