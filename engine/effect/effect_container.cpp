/*
 * Owns an array of emitters, places them under an optional parent and passes commands on to them.
 * Read and CopyFrom fill the container the same way: release the old emitters, adopt the new
 * allocator, take over placement and timing, then add emitters one by one while emitterCount
 * follows. The command methods build a small record on the stack and send it through
 * SendToEmitters to each emitter in array order. IsFinished combines the play flag, the clock and
 * the emitters' own state.
 */
#include "engine/effect/effect_container.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect.h"
#include "engine/effect/particle_effect.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kEffectTag = {9, 0};

// The controller parameter each emitter parameter index sets.
constexpr std::uint32_t kEmitterParameterIds[CEffectContainer::kEmitterParameterCount] = {
    4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Builds the product in a local matrix, so out may be the same object as a or b.
void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    *out = r;
}

}  // namespace

CEffectContainer::CEffectContainer() {
    attachments[0] = this;
}

CEffectContainer::~CEffectContainer() {
    ReleaseEmitters();
}

void CEffectContainer::GetMatrix(std::uint32_t index, S_MATRIX44* out) {
    if (parent != nullptr) {
        // The offset wraps in unsigned arithmetic, so a negative one works: index 5 with offset -2
        // asks the parent for 3. Where the parent is itself a container, its own offset is added
        // in turn.
        parent->MultiplyMatrix(index + static_cast<std::uint32_t>(attachPointOffset), out, &localMatrix);
    } else {
        *out = localMatrix;
    }
}

void CEffectContainer::GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) {
    S_MATRIX44 m;
    GetMatrix(index, &m);
    // The affine inverse requires that neither the local matrix nor a parent brings in a
    // projective part.
    InvertAffineMatrix(out, &m);
}

void CEffectContainer::MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) {
    S_MATRIX44 m;
    GetMatrix(index, &m);
    Multiply(out, *in, m);
}

S_MATRIX44* CEffectContainer::GetBindMatrix(std::uint32_t index, S_MATRIX44* out) {
    GetMatrix(index, out);
    return out;
}

S_MATRIX44* CEffectContainer::GetMatrixPointer(std::uint32_t /*index*/) {
    return parent != nullptr ? nullptr : &localMatrix;
}

// Uses the allocator member, so callers set that first. A count of 0 succeeds with a null array;
// otherwise emitterCount stays 0 until the caller fills the slots.
bool CEffectContainer::AllocateEmitters(std::uint32_t count) {
    ReleaseEmitters();
    if (count == 0) return true;
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(CEffect*);
    if (bytes > 0x7FFFFFFF) return false;
    emitters =
        static_cast<CEffect**>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kEffectTag));
    return emitters != nullptr;
}

bool CEffectContainer::Read(IInputStream* stream, IMemoryAllocator* from, S_PARTICLE_BLOCK* pool) {
    // Must come before allocator changes, because the old array goes back to the allocator it was
    // taken from.
    ReleaseEmitters();
    allocator = from;
    attachments[0] = this;
    std::uint8_t timing[effect_format::kContainerTimingSize];
    std::uint32_t count = 0;
    if (stream->Read(&localMatrix, 0, sizeof(localMatrix)) != sizeof(localMatrix)) return false;
    if (stream->Read(timing, 0, sizeof(timing)) != sizeof(timing)) return false;
    if (stream->Read(&count, 0, sizeof(count)) != sizeof(count)) return false;
    std::memcpy(&time, timing, 4);
    std::memcpy(&startTime, timing + 4, 4);
    std::memcpy(&endTime, timing + 8, 4);
    std::memcpy(&playFlags, timing + 12, 4);
    // A stated count cannot size a huge array.
    if (count > effect_format::kMaxCount || !AllocateEmitters(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t kind = 0;
        if (stream->Read(&kind, 0, sizeof(kind)) != sizeof(kind) ||
            kind != effect_format::kEmitterKindParticle) {
            return false;
        }
        CParticleEffect* emitter = CParticleEffect::Create(stream, from, this, pool);
        if (emitter == nullptr) return false;
        emitters[i] = emitter;
        // Raised only after the emitter is stored. When a later one fails, those already made stay
        // in the container until the next ReleaseEmitters.
        emitterCount = i + 1;
    }
    return true;
}

bool CEffectContainer::CopyFrom(const CEffectContainer& source, IMemoryAllocator* from,
                                S_PARTICLE_BLOCK* pool) {
    // source must be another container: this call would empty it before its emitters could be
    // cloned.
    ReleaseEmitters();
    allocator = from;
    attachments[0] = this;
    localMatrix = source.localMatrix;
    time = source.time;
    startTime = source.startTime;
    endTime = source.endTime;
    playFlags = source.playFlags;
    if (!AllocateEmitters(source.emitterCount)) return false;
    // The count follows the clones made, so that a failure leaves only whole emitters to release.
    for (std::uint32_t i = 0; i < source.emitterCount; ++i) {
        CEffect* clone = source.emitters[i]->Clone(this, from, pool);
        if (clone == nullptr) return false;
        emitters[i] = clone;
        emitterCount = i + 1;
    }
    return true;
}

void CEffectContainer::ReleaseEmitters() {
    for (std::uint32_t i = 0; i < emitterCount; ++i) emitters[i]->Destroy();
    // The guard also covers a container that was never filled, whose allocator is still null. The
    // resets below make a repeated call harmless.
    if (emitters != nullptr) allocator->Free(emitters);
    emitters = nullptr;
    emitterCount = 0;
}

void CEffectContainer::SendToEmitters(std::uint32_t code, void* in) {
    // Callers pass records that live on their stack, so an emitter must not keep the pointer after
    // Command returns. All emitters get the same record, and a change one makes to it would reach
    // the next.
    for (std::uint32_t i = 0; i < emitterCount; ++i) emitters[i]->Command(code, in, nullptr);
}

void CEffectContainer::EmitOnce() {
    // The emit command's placement record: count, flags and two addresses, which are 8 bytes each here.
    struct {
        std::uint32_t count;
        std::uint32_t flags;
        const void* first;
        const void* second;
    } record = {1, 0, nullptr, nullptr};
    // The code 0xFFFF9105 splits into target 0xFF (every item), group 0x91 (the controllers) and
    // operation 5.
    SendToEmitters(kCommandEmitOnce, &record);
}

void CEffectContainer::SetEmitterParameter(std::uint32_t index, float value) {
    if (index >= kEmitterParameterCount) return;
    // The first two entries of the table are swapped: index 0 sets parameter 4 and index 1 sets
    // parameter 3. From index 2 on it is index + 3, so 11 sets 14.
    S_EFFECT_PARAMETER parameter = S_EFFECT_PARAMETER::Float(kEmitterParameterIds[index], value);
    SendToEmitters(kCommandSetParameter, &parameter);
}

void CEffectContainer::StopEmission() {
    // A record carries a single id, so each scale needs its own command. Neither id is in the
    // SetEmitterParameter table, so that method cannot raise the scales again.
    for (std::uint32_t id : {kEmissionScaleParameter, kEmissionScaleParameter2}) {
        S_EFFECT_PARAMETER parameter = S_EFFECT_PARAMETER::Float(id, 0.0f);
        SendToEmitters(kCommandSetParameter, &parameter);
    }
}

void CEffectContainer::ClearCollisionClients() {
    std::uint32_t record[2] = {0, 0};
    SendToEmitters(kCommandClearCollision, record);
}

bool CEffectContainer::HasCollisionClient() const {
    for (std::uint32_t i = 0; i < emitterCount; ++i) {
        // The kind test has to come before the cast, which checks nothing itself.
        if (emitters[i]->kind == CEffect::kKindParticle &&
            static_cast<const CParticleEffect*>(emitters[i])->HasCollisionClient()) {
            return true;
        }
    }
    return false;
}

bool CEffectContainer::IsFinished() const {
    if ((playFlags & kPlaying) == 0) return true;
    // A fixed end decides alone, even while particles live: with endTime 2.0 the container runs at
    // time 1.5 and is finished at 2.0.
    if (endTime >= 0.0f) return time >= endTime;
    for (std::uint32_t i = 0; i < emitterCount; ++i) {
        // A disabled emitter does not hold the container open even if it is alive, and a container
        // without emitters counts as finished.
        if (emitters[i]->IsEnabled() && emitters[i]->IsAlive()) return false;
    }
    return true;
}

}  // namespace zuno
