/*
 * Runs the smoke sample under gravity and a vortex whose frame follows an attach point. The
 * fixture sets the external gravity vector, loads and clones the effect, and gives the container
 * one attach point at the origin and one a million units away. A test may change the field tree,
 * then sends the attach command and runs five seconds. Run sorts the particles older than one
 * second by their motion. The two tests differ only in the lock word, which decides whether the
 * command moves the vortex to the emitter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/scene/model_attachment.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/sample_effects.h"

namespace zuno {
namespace {

namespace smoke = content::sample_smoke;

// An attach point at a fixed place.
class PlacedAttachment : public IModelAttachment {
public:
    // Row 3 holds the translation, as vectors are rows here; the rotation part stays identity.
    explicit PlacedAttachment(float x) { at.m[3][0] = x; }
    void GetMatrix(std::uint32_t, S_MATRIX44* out) override { *out = at; }
    // For a pure translation the inverse is the same matrix with the offset negated: 5 becomes -5.
    void GetInverseMatrix(std::uint32_t, S_MATRIX44* out) override {
        *out = at;
        out->m[3][0] = -at.m[3][0];
    }
    // Passes the input through without applying the offset, so the place shows only through the
    // matrix getters.
    void MultiplyMatrix(std::uint32_t, S_MATRIX44* out, const S_MATRIX44* in) override { *out = *in; }
    S_MATRIX44* GetBindMatrix(std::uint32_t, S_MATRIX44* out) override {
        *out = S_MATRIX44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        return nullptr;
    }
    S_MATRIX44* GetMatrixPointer(std::uint32_t) override { return nullptr; }

private:
    S_MATRIX44 at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// The sample smoke cloned with the game's gravity set, its container holding an attach point at the
// emitter and one far away, where the vortex starts.
class SampleEffectWindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The external vectors outlive the fixture, which is why TearDown resets them.
        ASSERT_TRUE(SetEffectExternalVectorValue(0, {0.0f, -980.0f, 0.0f, 0.0f}));
        for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
            // Copied into a member because the sample list is a temporary that ends with the loop,
            // while the stream is given a pointer to the bytes.
            if (sample.name == "smoke") file = sample.file;
        }
        ASSERT_FALSE(file.empty());
        CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        templateObject = CEffectObject::Load(&stream, &heap, nullptr);
        ASSERT_NE(templateObject, nullptr);
        pool = EffectBuddyPool::Create(&heap, 1 << 18);
        clone = templateObject->Clone(&heap, pool);
        ASSERT_NE(clone, nullptr);
        CEffectContainer* container = clone->GetContainer(0);
        // The container gets plain pointers to fixture members, so the clone has to be destroyed
        // before they are; TearDown does this.
        container->attachments[0] = &near;
        container->attachments[smoke::kFarSlot] = &far;
        effect = static_cast<CParticleEffect*>(container->emitters[0]);
        record = effect->Item(CParticleEffect::kRecords, 0);
        EffectRandom::SetSeed(5);
    }
    void TearDown() override {
        // The clone goes before the pool it was cloned onto. The null checks matter because
        // TearDown also runs after a failed assertion in SetUp.
        if (clone != nullptr) clone->Destroy();
        if (templateObject != nullptr) templateObject->Destroy();
        if (pool != nullptr) EffectBuddyPool::Destroy(pool);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
        ResetEffectExternalVectors();
        EffectRandom::Reset();
    }
    // The attach-point command to every field tree: the vortex's frame to slot 0, at the emitter.
    void AttachVortexToTheEmitter() {
        S_EFFECT_PARAMETER parameter{};
        parameter.id = effect_format::controller::kIdSlotA;
        parameter.word = 0;
        effect->Command(0xFFFF9406, &parameter, nullptr);
    }
    // The last three counts cover only particles that are also in older, so a test can ask for all
    // of them by comparing with older.
    struct Motion {
        int older = 0;       // particles past 1 s
        int falling = 0;     // of them, falling faster than 500 per second
        int turning = 0;     // of them, with angular momentum about y above 1000
        int horizontal = 0;  // of them, with any horizontal speed above 1
    };
    Motion Run() {
        // Five seconds is more than the 3 s life, so the particle count has settled by the end.
        for (int i = 0; i < 300; ++i) effect->Update(1.0f / 60.0f);
        Motion m;
        EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
            float age;
            S_VECTOR4 p;
            S_VECTOR4 v;
            std::memcpy(&age, particle + smoke::kAge, 4);
            std::memcpy(&p, particle + smoke::kPosition, 16);
            std::memcpy(&v, particle + smoke::kVelocity, 16);
            if (age < 1.0f) return;
            ++m.older;
            // Gravity adds 980 of downward speed per second, so from rest and without drag 500 is
            // passed after about 0.51 s, well before the one second limit.
            m.falling += v.y < -500.0f;
            // This is the y term of position cross velocity. At p = (0, 0, 100) with v = (20, 0,
            // 0) it is 100 * 20 - 0 = 2000, which counts as turning; circling the other way gives
            // a negative value and does not count.
            m.turning += p.z * v.x - p.x * v.z > 1000.0f;
            m.horizontal += std::fabs(v.x) > 1.0f || std::fabs(v.z) > 1.0f;
        });
        return m;
    }

    CFailingAllocator heap{4 << 20};
    std::vector<std::uint8_t> file;
    S_PARTICLE_BLOCK* pool = nullptr;
    CEffectObject* templateObject = nullptr;
    CEffectObject* clone = nullptr;
    CParticleEffect* effect = nullptr;
    std::uint8_t* record = nullptr;
    PlacedAttachment near{0.0f};
    PlacedAttachment far{1.0e6f};
};

TEST_F(SampleEffectWindTest, ItsParticlesCircleTheAxisAndFall) {
    AttachVortexToTheEmitter();
    const Motion m = Run();
    // 20 per second living 3 s: 40 past their first second.
    EXPECT_NEAR(m.older, 40, 2);
    // Each older particle must fall and turn, not merely some of them.
    EXPECT_EQ(m.falling, m.older);
    EXPECT_EQ(m.turning, m.older);
}

TEST_F(SampleEffectWindTest, WithTheLockWordSetTheyOnlyFall) {
    std::uint8_t* tree = effect->Item(CParticleEffect::kModifiers, 0);
    const std::uint32_t lock = 1;
    // Written into the clone's own tree before the command is sent, since the command is what the
    // lock has to stop.
    std::memcpy(tree + effect_format::field::kAttachLock, &lock, 4);
    AttachVortexToTheEmitter();
    const Motion m = Run();
    EXPECT_NEAR(m.older, 40, 2);
    EXPECT_EQ(m.falling, m.older);
    EXPECT_EQ(m.turning, 0);
    // With the vortex left at the far point nothing pushes sideways, so even slow drift would show
    // here.
    EXPECT_EQ(m.horizontal, 0);
}

}  // namespace
}  // namespace zuno
