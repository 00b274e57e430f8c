/*
 * Tests the region step that flags, wraps, restarts or kills a particle according to whether it
 * lies inside a shape. The fixture builds a record with a region, validates it, gives it a pool
 * and takes one particle; tests then place that particle, apply the region and read its state,
 * position and counter. Pool, record and particle depend on each other, so they are set up in that
 * order and released in reverse. The last test leaves the fixture out and hands region records
 * straight to the validator.
 */
#include "engine/effect/particles/particle_region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/particle_region_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace sh = effect_format::shape;
using Bytes = std::vector<std::uint8_t>;
using content::ParticleRegionWriter;

// Where the test's particles keep what regions read and the restart handler copies.
constexpr std::int32_t kPosition = 32;
// The counter goes right behind the 16-byte position, and the vectors at 64 and 80 end at 96, so
// nothing overlaps within the 128-byte stride.
constexpr std::int32_t kCounter = 48;
constexpr std::int32_t kVelocity = 64;
constexpr std::int32_t kVelocityCopy = 80;
constexpr std::uint32_t kStride = 128;
constexpr std::uint16_t kTaken = em::kStateTaken;

// Zeroes a whole shape record, then writes the kind, an identity placement and the parameters as
// consecutive floats. The caller must keep the parameters within the record's size.
Bytes ShapeOfKind(std::uint32_t kind, std::initializer_list<float> params) {
    Bytes out(sh::kRecordSize, 0);
    std::memcpy(out.data() + sh::kKind, &kind, 4);
    for (int i = 0; i < 4; ++i) {
        const float one = 1.0f;
        // Diagonal element i of a 4 x 4 matrix is float 5i, so the ones land at bytes 0, 20, 40
        // and 60 of the placement.
        std::memcpy(out.data() + sh::kPlacement + 4 * (5 * i), &one, 4);
    }
    std::uint32_t at = sh::kParams;
    for (const float p : params) {
        std::memcpy(out.data() + at, &p, 4);
        at += 4;
    }
    return out;
}
// The size is the full edge length, so Box(2) reaches from -1 to 1 on each axis: 0.5 is inside and
// 1.5 outside.
Bytes Box(float size) {
    return ShapeOfKind(1, {size, size, size});
}

class ParticleRegionTest : public ::testing::Test {
protected:
    // Slots 10 and 21 are the two ends of the spawn program's copy, which the restart test
    // watches. The order is fixed: validate the image, find the record, store the pool in it, and
    // then take a slot.
    void Build(const Bytes& region) {
        Bytes tpl(kStride, 0);
        tpl[0] = kStride;
        image = content::EffectImageBuilder()
                    .Record(0, content::EmitterRecordWriter()
                                   .Slot(6, kPosition)
                                   .Slot(57, kCounter)
                                   .Slot(10, kVelocity)
                                   .Slot(21, kVelocityCopy)
                                   .Flags(em::kFlagGrowPool)
                                   .Word(em::kCountA, 4)
                                   .Word(em::kCountB, 1)
                                   .Template(tpl)
                                   .Spawn(content::SpawnProgramWriter().CopyVector(10))
                                   .Region(region)
                                   .Build())
                    .Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Offsets here are relative to the place that holds them: the table field leads to its
        // first entry, and that entry leads to the record.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        pool = EffectBuddyPool::Create(&heap, 1 << 14);
        std::memcpy(record + em::kPool, &pool, sizeof(pool));
        particle = EmitterTypeTable::TakeSlot(record);
        ASSERT_NE(particle, nullptr);
        EmitterTypeTable::Row(0).start(record);
    }
    void TearDown() override {
        // The pool is null when a build failed early or when a test has already torn down by
        // itself; there is nothing to release then.
        if (pool == nullptr) return;
        // The emitter gives back its blocks while the pool still exists; the pool itself goes
        // afterwards.
        EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
    }
    S_PARTICLE_REGION* Region() {
        return reinterpret_cast<S_PARTICLE_REGION*>(EmitterTypeTable::RowOf(record).regionOf(record));
    }
    template <class T>
    void Put(std::int32_t at, const T& v) {
        std::memcpy(particle + at, &v, sizeof(v));
    }
    template <class T>
    T Get(std::int32_t at) const {
        T v;
        std::memcpy(&v, particle + at, sizeof(v));
        return v;
    }
    // With y and z at the shape's centre, x alone decides between inside and outside.
    void At(float x) { Put(kPosition, S_VECTOR4{x, 0.0f, 0.0f, 1.0f}); }
    // Returns false when the region has killed the particle, which must not be read after that.
    bool Apply() {
        return ApplyParticleRegion(Region(), record, particle, EmitterTypeTable::FirstBlock(record));
    }
    std::uint16_t State() const { return Get<std::uint16_t>(em::kParticleState); }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
    std::uint8_t* particle = nullptr;
};

// The counter is tested before it goes up, and the region acts when counter & 3 is 0. From 2,
// updates 1 and 2 see 2 and 3 and are skipped, and update 3 sees 4 and acts. From 0 the first
// update already acts.
TEST_F(ParticleRegionTest, SkipMaskLetsEveryFourthUpdateThroughFromTheCounter) {
    Build(ParticleRegionWriter::Region(1, 3, Box(2.0f)));
    At(0.0f);
    for (const std::uint32_t start : {2u, 0u}) {
        Put(kCounter, start);
        std::vector<int> acted;
        for (int update = 1; update <= 11; ++update) {
            // Clears the flag before each update, so finding it set means that this very update
            // acted on the particle, which sits inside the box.
            Put<std::uint16_t>(em::kParticleState, kTaken & ~1u);
            Apply();
            if ((State() & 1u) != 0) acted.push_back(update);
        }
        EXPECT_EQ(acted, (start == 2 ? std::vector<int>{3, 7, 11} : std::vector<int>{1, 5, 9})) << start;
        // Skipped updates count as well; otherwise the mask would never let another one through.
        EXPECT_EQ(Get<std::uint32_t>(kCounter), start + 11);
    }
}

TEST_F(ParticleRegionTest, FlagsAndWrapping) {
    struct Case {
        const char* name;
        std::uint32_t action;
        float x;
        std::uint16_t state;
        float after;
    };
    // Action 1 drives the lowest state bit and action 2 the next one. Action 4 moves an escaped
    // particle by a full box length, 1.25 - 2 = -0.75, so it comes back in on the opposite side.
    const Case cases[] = {
        {"flag inside", 1, 0.5f, kTaken | 1u, 0.5f},
        {"flag outside", 1, 1.5f, kTaken & ~1u, 1.5f},
        {"second flag inside", 2, 0.5f, kTaken | 2u, 0.5f},
        {"second flag outside", 2, 1.5f, kTaken & ~2u, 1.5f},
        {"wrap an escaped particle", 4, 1.25f, kTaken, -0.75f},
        {"leave an inside one", 4, 0.25f, kTaken, 0.25f},
    };
    for (const Case& c : cases) {
        Build(ParticleRegionWriter::Region(c.action, 0, Box(2.0f)));
        At(c.x);
        EXPECT_TRUE(Apply()) << c.name;
        EXPECT_EQ(State(), c.state) << c.name;
        EXPECT_FLOAT_EQ(Get<S_VECTOR4>(kPosition).x, c.after) << c.name;
        // Each case builds its own pool, so the current one is released here. Clearing the pointer
        // keeps the fixture's own TearDown from releasing it a second time.
        TearDown();
        pool = nullptr;
    }
}

TEST_F(ParticleRegionTest, RegionMatrixPlacesTheShape) {
    // The region's own matrix maps world positions into shape space: a shift of -10 in x puts the box at 10.
    std::vector<float> m(16, 0.0f);
    for (int i = 0; i < 4; ++i) m[5 * i] = 1.0f;
    m[12] = -10.0f;
    Build(ParticleRegionWriter::Region(4, 0, Box(2.0f), m));
    At(11.25f);
    Apply();
    // In shape space 11.25 is 1.25, which wraps to -0.75; mapped back to the world that is 9.25.
    EXPECT_FLOAT_EQ(Get<S_VECTOR4>(kPosition).x, 9.25f);
}

TEST_F(ParticleRegionTest, RestartRunsOnceOnLeaving) {
    Build(ParticleRegionWriter::Region(3, 0, Box(2.0f)));
    Put(kVelocity, S_VECTOR4{1, 2, 3, 4});
    At(0.0f);
    // This first update, inside the box, sets the flag that arms the restart. Leaving the box runs
    // the restart and clears the flag.
    Apply();
    EXPECT_EQ(State() & 1u, 1u);
    Put(kVelocityCopy, S_VECTOR4{});
    At(5.0f);
    Apply();
    // The spawn program's copy ran backwards: the velocity flowed to its partner.
    EXPECT_EQ(Get<S_VECTOR4>(kVelocityCopy).z, 3.0f);
    EXPECT_EQ(State() & 1u, 0u);
    // Emptying the copy again makes a second restart visible. The particle is still outside but
    // its flag is clear, so nothing may be copied.
    Put(kVelocityCopy, S_VECTOR4{});
    Apply();
    EXPECT_EQ(Get<S_VECTOR4>(kVelocityCopy).z, 0.0f);
}

TEST_F(ParticleRegionTest, ShapesThatContainNothingKillAtTheFirstLetThroughUpdate) {
    Build(ParticleRegionWriter::Region(0, 1, ShapeOfKind(10, {})));
    At(0.0f);
    // With mask 1 the counter value 1 is skipped and becomes 2. The second update sees 2 & 1 = 0,
    // acts, and removes the particle.
    Put(kCounter, 1u);
    EXPECT_TRUE(Apply());
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 1u);
    EXPECT_FALSE(Apply());
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 0u);
}

TEST_F(ParticleRegionTest, AgeingAppliesTheRegionLast) {
    Build(ParticleRegionWriter::Region(0, 0, Box(2.0f)));
    At(3.0f);
    // Ageing runs the region as part of its own step and passes its result on: x = 3 lies outside
    // the box, so the particle is gone.
    EXPECT_FALSE(EmitterTypeTable::AgeParticle(record, particle, EmitterTypeTable::FirstBlock(record), 0.1f));
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 0u);
}

TEST_F(ParticleRegionTest, UpdateRegionFollowsTheTransform) {
    Build(ParticleRegionWriter::Region(4, 0, Box(2.0f)));
    // A block that follows a matrix: the region moves with it.
    auto* bytes = reinterpret_cast<std::uint8_t*>(Region());
    S_MATRIX44 followed{};
    for (int i = 0; i < 4; ++i) followed.m[i][i] = 1.0f;
    followed.m[3][0] = 10.0f;
    // The region keeps this raw address, so the matrix must stay alive until the update below has
    // read it.
    const S_MATRIX44* pointer = &followed;
    std::memcpy(bytes + S_PARTICLE_REGION::kTransform + 192, &pointer, sizeof(pointer));
    // The followed matrix says where the region stands, +10 in x, while the region needs the
    // mapping from world to shape. Once updated it behaves like the earlier matrix with -10, and
    // 11.25 wraps to 9.25.
    EmitterTypeTable::UpdateRegion(record, nullptr, 0, 0.1f);
    At(11.25f);
    Apply();
    EXPECT_FLOAT_EQ(Get<S_VECTOR4>(kPosition).x, 9.25f);
}

TEST(ParticleRegionImageTest, ValidatorRefusesBadActionsShapesAndPointers) {
    struct Case {
        const char* name;
        Bytes region;
        bool accepted;
    };
    Bytes pointer = ParticleRegionWriter::Region(0, 0, Box(1.0f));
    // Copied before the pointer byte is set on the next line, so the short record is wrong in its
    // length alone.
    const Bytes cut(pointer.begin(), pointer.begin() + 400);
    // One nonzero byte is enough to make the stored pointer non-null.
    pointer[S_PARTICLE_REGION::kTransform + 208] = 1;
    const Case cases[] = {
        {"action 4", ParticleRegionWriter::Region(4, 0, Box(1.0f)), true},
        {"action 5", ParticleRegionWriter::Region(5, 0, Box(1.0f)), false},
        {"shape kind 12", ParticleRegionWriter::Region(0, 0, ShapeOfKind(12, {})), false},
        {"a stated attachment pointer", pointer, false},
        {"cut short", cut, false},
    };
    for (const Case& c : cases) {
        Bytes tpl(kStride, 0);
        tpl[0] = kStride;
        Bytes item = content::EmitterRecordWriter().Template(tpl).Region(c.region).Build();
        const Bytes image = content::EffectImageBuilder().Record(0, item).Build();
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_EQ(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check),
                  c.accepted)
            << c.name;
    }
}

}  // namespace
}  // namespace zuno
