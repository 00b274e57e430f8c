/*
 * Steps a clone of the first sample effect at 60 steps per second and checks how many particles
 * live, how old they get and how they move. The fixture loads a template from the heap, clones it
 * onto a buddy pool and keeps pointers to the clone's first emitter and that emitter's record. The
 * tests advance the emitter through Update and read the particles straight from the record's
 * blocks. Resetting the emitter must give the pool back all its free bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/sample_effects.h"

namespace zuno {
namespace {

namespace fountain = content::sample_fountain;

// Walks the record's chain of particle blocks up to the null that ends it; a record without blocks
// gives 0.
std::uint32_t BlockCount(const std::uint8_t* record) {
    std::uint32_t n = 0;
    for (S_PARTICLE_BLOCK* b = EmitterTypeTable::FirstBlock(record); b != nullptr;
         b = EmitterTypeTable::NextBlock(b))
        ++n;
    return n;
}

// The sample fountain cloned onto an effect pool and stepped at 60 steps per second.
class SampleEffectRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = EffectBuddyPool::Create(&heap, 1 << 18);
        // Taken before the clone exists, so later comparisons cover everything the clone draws
        // from the pool.
        startFree = pool->freeBytes;
        const content::SampleEffect sample = content::BuildSampleEffects().front();
        CByteArrayInputStream stream;
        stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
        templateObject = CEffectObject::Load(&stream, &heap, nullptr);
        ASSERT_NE(templateObject, nullptr);
        clone = templateObject->Clone(&heap, pool);
        ASSERT_NE(clone, nullptr);
        effect = static_cast<CParticleEffect*>(clone->GetContainer(0)->emitters[0]);
        record = effect->Item(CParticleEffect::kRecords, 0);
        // A fixed seed makes the random draws repeat from run to run.
        EffectRandom::SetSeed(77);
    }
    void TearDown() override {
        // The order matters: the clone goes first, the pool is compared while it still exists, and
        // the heap is checked last, once the pool's own memory is back.
        if (clone != nullptr) clone->Destroy();
        if (templateObject != nullptr) templateObject->Destroy();
        EXPECT_EQ(pool->freeBytes, startFree);
        EffectBuddyPool::Destroy(pool);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
        EffectRandom::Reset();
    }

    CFailingAllocator heap{4 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    std::uint32_t startFree = 0;
    CEffectObject* templateObject = nullptr;
    CEffectObject* clone = nullptr;
    CParticleEffect* effect = nullptr;
    std::uint8_t* record = nullptr;
};

TEST_F(SampleEffectRunTest, TheFountainRisesToItsSteadyCountAndItsParticlesDieAtTheirLife) {
    constexpr float kStep = 1.0f / 60.0f;
    // 30 per second living 2 s: 60 alive once the first ones die.
    for (int i = 0; i < 600; ++i) {
        effect->Update(kStep);
        float oldest = 0.0f;
        EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
            float age;
            std::memcpy(&age, particle + fountain::kAge, 4);
            oldest = std::max(oldest, age);
        });
        // A particle may pass its life by less than one step before it is removed, so the bound is
        // 2 s plus 1/60 s.
        ASSERT_LT(oldest, fountain::kLifeSeconds + kStep) << i;
        // Step 59 is the sixtieth, one second in: 30 per second have spawned and none is old
        // enough to die.
        if (i == 59) {
            EXPECT_EQ(effect->CountParticles(), 30u);
        }
    }
    EXPECT_NEAR(static_cast<int>(effect->CountParticles()), 60, 1);
    EXPECT_TRUE(effect->IsAlive());
    // Thrown up at about 2 per second, gravity turns them: the old ones fall, and faster than they rose.
    int falling = 0;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
        float age;
        float vy;
        std::memcpy(&age, particle + fountain::kAge, 4);
        std::memcpy(&vy, particle + fountain::kVelocity + 4, 4);
        if (age > 1.0f) {
            EXPECT_LT(vy, -5.0f) << age;
            ++falling;
        }
    });
    // Particles between 1 s and 2 s old number about 30 at this rate, so 20 leaves room and also
    // proves the velocity check above really ran.
    EXPECT_GT(falling, 20);
    EmitterTypeTable::ResetEmitter(record);
    EXPECT_EQ(effect->CountParticles(), 0u);
    EXPECT_EQ(pool->freeBytes, startFree);
}

TEST_F(SampleEffectRunTest, ASteadyEmitterKeepsItsBlocksOverTenThousandSteps) {
    // Ten seconds is five particle lifetimes, enough for the count to settle before the blocks are
    // counted.
    for (int i = 0; i < 600; ++i) effect->Update(1.0f / 60.0f);
    const std::uint32_t warm = BlockCount(record);
    std::uint32_t changes = 0;
    std::uint32_t last = warm;
    for (int i = 0; i < 10000; ++i) {
        effect->Update(1.0f / 60.0f);
        const std::uint32_t now = BlockCount(record);
        // The comparison adds 1 for each step whose block count differs from the step before, so a
        // block released and taken again counts twice even though the total ends where it began.
        changes += now != last;
        last = now;
    }
    EXPECT_EQ(changes, 0u);
    EXPECT_NEAR(static_cast<int>(effect->CountParticles()), 60, 1);
    EmitterTypeTable::ResetEmitter(record);
    EXPECT_EQ(pool->freeBytes, startFree);
}

}  // namespace
}  // namespace zuno
