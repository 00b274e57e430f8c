/*
 * Applies one force at a time to a hand-filled particle and compares the resulting vector with
 * worked values. The fixture validates a one-record effect image, gives the record a pool and
 * takes a slot; Set then writes velocity, mass, drag and response at the offsets the record's
 * slots name. ForceBytes assembles a force by byte offset, and Apply binds and runs a copy of it.
 * Beyond the table of pushes and drags, the tests cover drag at a huge mass and the repeatability
 * of turbulence.
 */
#include "engine/effect/particles/particle_force.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/programs/effect_noise.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
using Bytes = std::vector<std::uint8_t>;

// Where the test's particles keep what forces read.
constexpr std::int32_t kVelocity = 32;
constexpr std::int32_t kMass = 48;
constexpr std::int32_t kDrag = 52;
constexpr std::int32_t kResponse = 56;
constexpr std::int32_t kNoise = 60;
constexpr std::int32_t kFrame = 128;
constexpr std::int32_t kInverse = 192;
// The two 64-byte matrices at 128 and 192 fill the end of the particle: 192 + 64 = 256.
constexpr std::uint32_t kStride = 256;

// The kind sits at byte 4 and the parameters start at 16; those not set stay zero. F and U return
// the object so that calls can be chained, and at + 4 must not pass 64.
struct ForceBytes {
    Bytes bytes = Bytes(64, 0);
    ForceBytes(std::uint32_t kind) { std::memcpy(bytes.data() + 4, &kind, 4); }
    ForceBytes& F(std::uint32_t at, float v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    ForceBytes& U(std::uint32_t at, std::uint32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    // Bind has to run before Apply. The pointer leads into bytes, so it lasts no longer than this
    // object.
    S_PARTICLE_FORCE* Force() {
        auto* f = reinterpret_cast<S_PARTICLE_FORCE*>(bytes.data());
        f->Bind();
        return f;
    }
};

class ParticleForceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes tpl(kStride, 0);
        tpl[0] = 0;
        tpl[1] = 1;  // 256
        image = content::EffectImageBuilder()
                    .Record(0, content::EmitterRecordWriter()
                                   .Slot(10, kVelocity)
                                   .Slot(28, kMass)
                                   .Slot(29, kDrag)
                                   .Slot(30, kResponse)
                                   .Slot(3, kNoise)
                                   .Slot(7, kFrame)
                                   .Slot(8, kInverse)
                                   .Flags(em::kFlagGrowPool)
                                   .Word(em::kCountA, 4)
                                   .Word(em::kCountB, 1)
                                   .Template(tpl)
                                   .Build())
                    .Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault);
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        pool = EffectBuddyPool::Create(&heap, 1 << 14);
        // TakeSlot is passed nothing but the record, so the pool has to be written there first.
        std::memcpy(record + em::kPool, &pool, sizeof(pool));
        particle = EmitterTypeTable::TakeSlot(record);
        ASSERT_NE(particle, nullptr);
        // With identity for both matrices, a force that passes through them keeps its components.
        S_MATRIX44 identity{};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        Put(kFrame, identity);
        Put(kInverse, identity);
    }
    void TearDown() override {
        EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
    }
    template <class T>
    void Put(std::int32_t at, const T& v, std::uint8_t* p = nullptr) {
        std::memcpy((p != nullptr ? p : particle) + at, &v, sizeof(v));
    }
    void Set(S_VECTOR4 v, float m, float k, float q) {
        Put(kVelocity, v);
        Put(kMass, m);
        Put(kDrag, k);
        Put(kResponse, q);
    }
    // Takes the force by value, so binding works on a copy and the constant cases stay untouched.
    // The sum starts at zero, which makes the result this force's contribution alone.
    S_VECTOR4 Apply(ForceBytes force, float dt, std::uint8_t* p = nullptr) {
        S_VECTOR4 f{};
        force.Force()->Apply(record, p != nullptr ? p : particle, &f, dt);
        return f;
    }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
    std::uint8_t* particle = nullptr;
};

// The tolerance is absolute. Near 1960 neighbouring floats lie about 1.2e-4 apart, so the gravity
// case has to match exactly.
void ExpectVector(const S_VECTOR4& got, const S_VECTOR4& want, const char* name) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << name;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << name;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << name;
    EXPECT_NEAR(got.w, want.w, 1e-4f) << name;
}

TEST_F(ParticleForceTest, PushesAndDrags) {
    struct Case {
        const char* name;
        ForceBytes force;
        S_VECTOR4 v;
        float m, k, dt;
        S_VECTOR4 want;
    };
    // Gravity is 2 x -980 = -1960. Speed drag first raises k to c = k (1 + R |v|) = 1 + 5 = 6,
    // then uses c m / (c dt + m) = 6 / 1.6. For a huge c that factor tends to m / dt = 2 / 0.1 =
    // 20, which just cancels the velocity over one step. With mass and k both 0 the quotient would
    // be 0 / 0, and the force must still come out as 0.
    const Case cases[] = {
        {"gravity by mass", ForceBytes(0).F(16, 0).F(20, -980).F(24, 0), {}, 2, 0, 0.1f, {0, -1960, 0, 0}},
        {"constant push", ForceBytes(1).F(16, 1).F(20, 2).F(24, 3), {}, 2, 0, 0.1f, {1, 2, 3, 0}},
        {"linear drag", ForceBytes(2), {1, -2, 4, 0}, 1, 0.5f, 0.1f, {-0.5f, 1, -2, 0}},
        {"implicit drag, k 0", ForceBytes(10), {1, 2, 3, 0}, 1, 0, 0.1f, {0, 0, 0, 0}},
        // k m / (k dt + m) = 2 x 1 / 1.2.
        {"implicit drag", ForceBytes(10), {6, 0, 0, 0}, 1, 2, 0.1f, {-10, 0, 0, 0}},
        // R 1, |v| 0: c = k, the same as kind 10.
        {"speed drag at rest", ForceBytes(12).F(16, 1), {0, 0, 0, 0}, 1, 2, 0.1f, {0, 0, 0, 0}},
        {"speed drag",
         ForceBytes(12).F(16, 1),
         {3, 4, 0, 0},
         1,
         1,
         0.1f,
         {-3 * 6.0f / 1.6f, -4 * 6.0f / 1.6f, 0, 0}},
        {"per axis, huge c",
         ForceBytes(14).F(16, 1e9f).F(20, 1e9f).F(24, 1e9f),
         {1, 2, 3, 0},
         2,
         1,
         0.1f,
         {-20, -40, -60, 0}},
        {"per axis, c 0", ForceBytes(14), {1, 2, 3, 0}, 2, 1, 0.1f, {0, 0, 0, 0}},
        {"gyration at rest", ForceBytes(6), {0, 0, 0, 0}, 1, 0, 0.1f, {0, 0, 0, 0}},
        // The least-form sampler gives S = 0: gyration about nothing adds nothing.
        {"gyration about nothing", ForceBytes(7), {1, 0, 0, 0}, 1, 0, 0.1f, {0, 0, 0, 0}},
        {"mass 0 implicit", ForceBytes(10), {1, 0, 0, 0}, 0, 0, 0.1f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Set(c.v, c.m, c.k, 1.0f);
        ExpectVector(Apply(c.force, c.dt), c.want, c.name);
    }
}

TEST_F(ParticleForceTest, ImplicitDragWithAHugeMassTendsToPlainDrag) {
    Set({2, 0, 0, 0}, 1e7f, 0.5f, 0);
    // The factor 0.5 x 1e7 / (0.05 + 1e7) is 0.5 to within float precision, so both drags give
    // about -0.5 x 2 = -1.
    const S_VECTOR4 implicitDrag = Apply(ForceBytes(10), 0.1f);
    const S_VECTOR4 plain = Apply(ForceBytes(2), 0.1f);
    EXPECT_NEAR(implicitDrag.x, plain.x, 1e-5f);
}

TEST_F(ParticleForceTest, TurbulenceDiffersBetweenNeighbouringSlotsAndRepeatsForOneSlot) {
    std::uint8_t* second = EmitterTypeTable::TakeSlot(record);
    ASSERT_NE(second, nullptr);
    ForceBytes turbulence = ForceBytes(9).U(16, 3).F(20, 1.0f).F(24, 2.0f);
    // Both particles get the same noise input, so this value cannot be what sets their results
    // apart.
    for (std::uint8_t* p : {particle, second}) Put(kNoise, 0.37f, p);
    const S_VECTOR4 a = Apply(turbulence, 0.1f);
    const S_VECTOR4 b = Apply(turbulence, 0.1f, second);
    EXPECT_TRUE(a.x != b.x || a.y != b.y || a.z != b.z);
    // Runs after the second particle and is compared bit for bit, so a generator that moved on
    // with each call would fail here.
    const S_VECTOR4 again = Apply(turbulence, 0.1f);
    EXPECT_EQ(std::memcmp(&a, &again, sizeof(a)), 0);
    EXPECT_TRUE(EffectRandomVectorTable::IsBuilt());
}

}  // namespace
}  // namespace zuno
