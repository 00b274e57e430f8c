#include "engine/effect/particles/emitter_type_table.h"

#include <atomic>

namespace zuno {

namespace {
std::atomic<EffectLeastFormObserver> gObserver{nullptr};
}

void SetEffectLeastFormObserver(EffectLeastFormObserver observer) {
    gObserver.store(observer);
}

void NoteEffectLeastFormCall(const char* name) {
    if (EffectLeastFormObserver observer = gObserver.load()) observer(name);
}

void EmitterTypeTable::Broadcast(std::uint8_t*, std::uint32_t) {
    NoteEffectLeastFormCall("EmitterTypeTable::Broadcast");
}
void EmitterTypeTable::Register(std::uint8_t*, IEffectEngine*, CCamera*) {
    NoteEffectLeastFormCall("EmitterTypeTable::Register");
}
void EmitterTypeTable::Command(std::uint8_t*, std::uint32_t, void*, void*) {
    NoteEffectLeastFormCall("EmitterTypeTable::Command");
}
bool EmitterTypeTable::IsAlive(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::IsAlive");
    return false;
}
bool EmitterTypeTable::AcquirePool(std::uint8_t*, IMemoryAllocator*) {
    NoteEffectLeastFormCall("EmitterTypeTable::AcquirePool");
    return true;
}
void EmitterTypeTable::ReleasePool(std::uint8_t*, IMemoryAllocator*) {
    NoteEffectLeastFormCall("EmitterTypeTable::ReleasePool");
}
void EmitterTypeTable::ClearRuntime(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::ClearRuntime");
}
bool EmitterTypeTable::HasCollision(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::HasCollision");
    return false;
}
void EmitterTypeTable::ResetEmitter(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::ResetEmitter");
}
void EmitterTypeTable::EmitterTick(std::uint8_t*, float, std::uint32_t) {
    NoteEffectLeastFormCall("EmitterTypeTable::EmitterTick");
}
void EmitterTypeTable::ReleaseOneBlock(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::ReleaseOneBlock");
}
void EmitterTypeTable::DropParticleBodies(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::DropParticleBodies");
}
void EmitterTypeTable::CountCapacity(std::uint8_t*, std::uint32_t*, std::uint32_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::CountCapacity");
}
std::uint32_t EmitterTypeTable::CountParticles(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::CountParticles");
    return 0;
}
std::uint8_t* EmitterTypeTable::EmitOne(std::uint8_t*, std::uint8_t*, const S_MATRIX44&, const S_VECTOR4&,
                                        S_EFFECT_TRANSFORM*, float) {
    NoteEffectLeastFormCall("EmitterTypeTable::EmitOne");
    return nullptr;
}
void EmitterTypeTable::CreateParticleBody(std::uint8_t*, std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterTypeTable::CreateParticleBody");
}

}  // namespace zuno
