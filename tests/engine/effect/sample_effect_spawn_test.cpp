/*
 * Spawns a hundred particles from the first sample effect by hand, without running the emitter's
 * own update. Each starts as a copy of the record's template, goes through the spawn program with
 * a point drawn from the emitter's box, then through the particle modules. The finished bytes are
 * compared with the values a new particle must have. The loaded object lives in a heap laid over a
 * local buffer, which must be empty again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "tools/content/sample_effects.h"

namespace zuno {
namespace {

namespace fountain = content::sample_fountain;

// Copies the bytes out, since a byte buffer promises neither the alignment nor the type that a
// direct cast would need.
template <class T>
T At(const std::vector<std::uint8_t>& particle, std::int32_t offset) {
    T v;
    std::memcpy(&v, particle.data() + offset, sizeof(v));
    return v;
}

TEST(SampleEffectSpawnTest, FountainParticlesSpawnInsideTheBoxColouredAndFresh) {
    std::vector<std::uint8_t> buffer(4 << 20);
    CMemoryAllocator heap;
    // The heap works inside the buffer, so the buffer is declared first and outlives it.
    heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
    const content::SampleEffect sample = content::BuildSampleEffects().front();
    CByteArrayInputStream stream;
    stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
    CEffectObject* object = CEffectObject::Load(&stream, &heap, nullptr);
    ASSERT_NE(object, nullptr);
    auto* effect = static_cast<CParticleEffect*>(object->GetContainer(0)->emitters[0]);
    // Confirms the downcast above before the particle tables are read through it.
    ASSERT_EQ(effect->kind, CEffect::kKindParticle);
    std::uint8_t* record = effect->Item(CParticleEffect::kRecords, 0);
    std::uint8_t* instance = effect->Item(CParticleEffect::kInstances, 0);
    const auto* box = reinterpret_cast<const S_EMITTER_SHAPE*>(particle_data::Follow(
        effect->Item(CParticleEffect::kControllers, 0) + effect_format::controller::kShape));
    // Found once and reused for each particle; a record without a spawn program stops the test
    // here.
    const std::uint8_t* program = FindSpawnProgram(record);
    ASSERT_NE(program, nullptr);
    particle_modules::Start(record);

    EffectRandom::SetSeed(1234);
    const std::uint8_t* tpl = particle_data::TemplateAt(record, 0);
    const S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (int i = 0; i < 100; ++i) {
        // The controller draws the emission point from its box, as its emission will.
        S_VECTOR4 p;
        GetEmitterShapeRow(box->kind).sample(*box, &p);
        // A fresh copy each time, so nothing written to one particle carries over to the next.
        std::vector<std::uint8_t> particle(tpl, tpl + particle_data::ParticleSize(record));
        RunSpawnProgram(program, record, particle.data(), {instance, &identity, &p, nullptr});
        particle_modules::ApplyAll(record, particle.data(), 0.0f);

        const auto position = At<S_VECTOR4>(particle, fountain::kPosition);
        // The identity matrix leaves the drawn point where it was, so the position can be tested
        // against the same box it came from.
        EXPECT_TRUE(GetEmitterShapeRow(box->kind).contains(*box, position)) << i;
        EXPECT_EQ(0, std::memcmp(particle.data() + 48, fountain::kColour, 4)) << i;
        EXPECT_EQ(At<std::uint16_t>(particle, 44), 0) << "frame 0";
        EXPECT_EQ(At<std::uint32_t>(particle, 96), 0u);
        EXPECT_EQ(At<float>(particle, fountain::kAlpha), 1.0f);
        EXPECT_EQ(At<float>(particle, fountain::kSize), 1.0f);
        const auto velocity = At<S_VECTOR4>(particle, fountain::kVelocity);
        // The upward speed varies by at most 0.1 around 2.
        EXPECT_GE(velocity.y, 1.9f) << i;
        EXPECT_LE(velocity.y, 2.1f) << i;
    }
    // Must come before the heap check, which expects no bytes in use at all.
    object->Destroy();
    EXPECT_EQ(heap.BytesInUse(), 0);
    EffectRandom::Reset();
}

}  // namespace
}  // namespace zuno
