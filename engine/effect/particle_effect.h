// The particle emitter of an effect container: a placement and timing header, and behind it in the same
// allocation its particle manager table, an image read straight from the effect file that holds emission
// controllers, emitter instances, emitter records and force field trees, reached through self-relative
// offsets. The particle effect resets, steps, fades, commands, draws and clones that table; the image is
// copied byte for byte when the effect is cloned.
#pragma once

#include <cstdint>

#include "engine/effect/effect.h"

namespace zuno {

class CParticleEffect : public CEffect {
public:
    enum EGroup : int { kControllers, kInstances, kRecords, kModifiers };

    // Reads the rest of an emitter record of kind 1 (placement, timing, table image), checks the image and
    // binds it; null with nothing allocated on a short read, a bad image or a failed allocation. A null
    // allocator is not allowed here: the effect object hands its own.
    static CParticleEffect* Create(IInputStream* stream, IMemoryAllocator* allocator,
                                   CEffectContainer* container, S_PARTICLE_BLOCK* pool);

    ~CParticleEffect() override;
    void Reset() override;
    void Prewarm() override;
    void Broadcast(std::uintptr_t value) override;
    void Destroy() override;
    void Update(float dt) override;
    void Draw(IEffectEngine* engine, CCamera* camera) override;
    void GetStats(std::uint32_t* count, std::uint32_t* bytes) override;
    // Group 0x80 to the base operations, every other group into the table; a target index beyond its group
    // is ignored.
    void Command(std::uint32_t code, void* in, void* out) override;
    void EmitBurst(float amount) override;
    void EmitAt(const void* record) override;
    void StartFade() override;
    void SetFadeFactor(float factor) override;
    bool IsAlive() override;
    CEffect* Clone(CEffectContainer* container, IMemoryAllocator* allocator, S_PARTICLE_BLOCK* pool) override;

    std::uint8_t* GetTable() const { return table; }
    // The particle effect whose table starts at `table`: the table follows its object in one allocation, so
    // `table` must be a particle effect's table (the validator holds field trees' table words to the image's
    // start).
    static CParticleEffect* FromTable(std::uint8_t* table);
    // The particle effect that owns `table` by its owner word; null for an image no effect owns.
    static const CParticleEffect* OwnerOfTable(const std::uint8_t* table);
    std::uint32_t GetTableSize() const;
    std::uint32_t Count(EGroup group) const;
    std::uint8_t* Item(EGroup group, std::uint32_t i) const;
    float GetFadeFactor() const;
    bool IsFading() const;
    // The live particles of every record.
    std::uint32_t CountParticles() const;
    bool HasCollisionClient() const;

private:
    CParticleEffect() = default;
    static CParticleEffect* Allocate(IMemoryAllocator* allocator, std::uint32_t tableSize);
    void Step(float dt);
    void ResetTable();
    bool Acquire(IMemoryAllocator* from, S_PARTICLE_BLOCK* pool);
    void ReleaseTable();
    // Names this effect in the table's owner word, through which its emitters find the container.
    void OwnTable();

    std::uint8_t* table = nullptr;
    bool acquired = false;
};

}  // namespace zuno
