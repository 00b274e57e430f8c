// One timed, placed group of emitters of an effect object. It hangs under an optional parent attachment at
// an attach-point offset and answers as an attachment itself with its local matrix placed under the parent;
// the game's commands to a running effect (emit once, set a parameter, stop emission) go through it to
// every emitter, and its finished test tells the game when an instance may go back to its pool.
#pragma once

#include <cstdint>

#include "engine/scene/model_attachment.h"
#include "math/math_types.h"

namespace zuno {

class CEffect;
struct S_PARTICLE_BLOCK;
class IInputStream;
class IMemoryAllocator;

class CEffectContainer : public IModelAttachment {
public:
    static constexpr std::uint32_t kPlaying = 0x1;
    static constexpr std::uint32_t kStarted = 0x2;
    static constexpr std::uint32_t kDrawn = 0x1;
    static constexpr std::uint32_t kAttachmentSlotCount = 12;
    // Slot 1 is the effect system's camera; the game puts the bone an effect follows in slot 2.
    static constexpr std::uint32_t kCameraSlot = 1;
    static constexpr std::uint32_t kEmitterParameterCount = 12;

    static constexpr std::uint32_t kCommandEmitOnce = 0xFFFF9105;
    static constexpr std::uint32_t kCommandSetParameter = 0xFFFF9106;
    static constexpr std::uint32_t kCommandClearCollision = 0xFFFF950A;
    static constexpr std::uint32_t kEmissionScaleParameter = 2;
    static constexpr std::uint32_t kEmissionScaleParameter2 = 21;

    CEffectContainer();
    // Releases the emitters.
    ~CEffectContainer() override;
    CEffectContainer(const CEffectContainer&) = delete;
    CEffectContainer& operator=(const CEffectContainer&) = delete;

    // With a parent: local x the parent's matrix for index + offset; without: the local matrix.
    void GetMatrix(std::uint32_t index, S_MATRIX44* out) override;
    void GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) override;
    // out = in x GetMatrix(index).
    void MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) override;
    S_MATRIX44* GetBindMatrix(std::uint32_t index, S_MATRIX44* out) override;
    // The local matrix, or null under a parent (its placed matrix is kept nowhere).
    S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;

    // The container record of an effect file and its emitters (only kind 1, particle effects); the count
    // always equals the emitters made, so a failed read leaves only whole emitters to release.
    bool Read(IInputStream* stream, IMemoryAllocator* allocator, S_PARTICLE_BLOCK* pool);
    // Placement, timing and a clone of every emitter; the parent, offset, draw mask and slots 1 to 11 stay.
    bool CopyFrom(const CEffectContainer& source, IMemoryAllocator* allocator, S_PARTICLE_BLOCK* pool);
    void ReleaseEmitters();

    // Every instance controller emits once.
    void EmitOnce();
    // Index 0 to 11 picks the controller parameter; any other index is ignored.
    void SetEmitterParameter(std::uint32_t index, float value);
    // Both emission scales to 0: the controllers stop emitting while live particles run out.
    void StopEmission();
    void ClearCollisionClients();
    // Not playing; or past a fixed end; or, without one, no enabled emitter is alive.
    bool IsFinished() const;
    // Some emitter record of a particle emitter has a collision client.
    bool HasCollisionClient() const;

    IModelAttachment* parent = nullptr;
    IMemoryAllocator* allocator = nullptr;
    std::int32_t attachPointOffset = 0;
    float time = 0.0f;
    float startTime = 0.0f;
    // Below 0: no fixed end; the container then runs while an enabled emitter is alive.
    float endTime = -1.0f;
    std::uint32_t playFlags = kPlaying;
    S_MATRIX44 localMatrix;
    std::uint32_t spare = 0;
    std::uint32_t drawMask = 3;
    // Allocated from the allocator (tag 9); the count always equals the emitters in it.
    CEffect** emitters = nullptr;
    std::uint32_t emitterCount = 0;
    IModelAttachment* attachments[kAttachmentSlotCount] = {};

private:
    void SendToEmitters(std::uint32_t code, void* in);
    bool AllocateEmitters(std::uint32_t count);
};

}  // namespace zuno
