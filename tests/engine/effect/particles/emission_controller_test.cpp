/*
 * Runs an emission controller together with what it feeds, an emitter instance and a particle
 * record, and counts the particles born. The fixture builds a small effect image, validates it and
 * keeps raw pointers into its bytes, so Build has to run before controller, instance or record is
 * used, and a second Build replaces all three. Tests act through Tick, Command or direct calls;
 * Emitted then counts the live particles and empties the record, so each count covers just the
 * calls since the last one. Others read fields back at byte offsets, or check orientation,
 * bindings and reference counts. The random generator is shared, and the fixture resets it around
 * each test so that draws repeat.
 */
#include "engine/effect/particles/emission_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/effect/effect.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/scene/model_attachment.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace ctl = effect_format::controller;
namespace inst = effect_format::instance;
namespace shape_fmt = effect_format::shape;
using Bytes = std::vector<std::uint8_t>;

// Reads a value at a byte offset through memcpy, which needs no alignment and breaks no aliasing
// rule; T must be trivially copyable.
template <class T>
T Field(const std::uint8_t* at, std::uint32_t offset) {
    T v;
    std::memcpy(&v, at + offset, sizeof(v));
    return v;
}
template <class T>
void SetField(std::uint8_t* at, std::uint32_t offset, const T& v) {
    std::memcpy(at + offset, &v, sizeof(v));
}

// Builds the bytes of a box shape with an identity placement and full edge lengths, so Box(2, 1,
// 3) has a volume of 6.
Bytes Box(float x, float y, float z) {
    Bytes out(shape_fmt::kRecordSize, 0);
    const std::uint32_t kind = 1;
    std::memcpy(out.data() + shape_fmt::kKind, &kind, 4);
    for (int i = 0; i < 4; ++i) {
        const float one = 1.0f;
        // A row of four floats takes 16 bytes and the next diagonal element sits one float
        // further, hence the stride of 20.
        std::memcpy(out.data() + shape_fmt::kPlacement + 20 * i, &one, 4);
    }
    const float edges[3] = {x, y, z};
    std::memcpy(out.data() + shape_fmt::kParams, edges, sizeof(edges));
    return out;
}

S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Reuses the box for its identity placement and its zeroed parameters, then overwrites the kind.
// The parameters must be zero because this kind keeps texture references in them.
Bytes TexturePoint() {
    Bytes out = Box(0, 0, 0);
    const std::uint32_t kind = static_cast<std::uint32_t>(EEmitterShapeKind::kTexturePoint);
    std::memcpy(out.data() + shape_fmt::kKind, &kind, 4);
    return out;
}

// Destroy just records the call, so textures can live on the stack and a test can tell whether a
// count ran out.
class CountedTexture : public CCountedResource {
public:
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

// Stands at one fixed matrix for every attach point.
class FixedAttachment : public IModelAttachment {
public:
    // The translation along x tells the attachments apart once a transform has taken over their
    // matrix.
    explicit FixedAttachment(float x) {
        matrix = Identity();
        matrix.m[3][0] = x;
    }
    void GetMatrix(std::uint32_t, S_MATRIX44* out) override { *out = matrix; }
    void GetInverseMatrix(std::uint32_t, S_MATRIX44* out) override { *out = Identity(); }
    void MultiplyMatrix(std::uint32_t, S_MATRIX44* out, const S_MATRIX44* in) override { *out = *in; }
    S_MATRIX44* GetBindMatrix(std::uint32_t, S_MATRIX44* out) override {
        *out = Identity();
        return nullptr;
    }
    S_MATRIX44* GetMatrixPointer(std::uint32_t) override { return nullptr; }

    S_MATRIX44 matrix;
};

// A sprite record of 112-byte particles that grows from the pool: nothing ages them, so its live count is
// what was born.
Bytes CountingRecord() {
    Bytes tpl(112, 0);
    // The template starts with its size in bytes; 112 fits in the first byte.
    tpl[0] = 112;
    return content::EmitterRecordWriter()
        .Flags(effect_format::emitter::kFlagGrowPool)
        .Word(effect_format::emitter::kCountA, 16)
        .Word(effect_format::emitter::kCountB, 1)
        .Template(tpl)
        .Build();
}

// One controller feeding one instance that feeds one record.
class EmissionControllerTest : public ::testing::Test {
protected:
    // Lays out one controller, instance and record in a fresh image, brings each to its reset
    // state and gives the record its particle pool. Tests call it again to start over with other
    // settings, and fields they have set by hand are lost then.
    void Build(const content::EmissionControllerWriter& controllerWriter,
               const content::EmitterInstanceWriter& instanceWriter) {
        // The record still points into the old image, so its pool must go back before the
        // assignment below replaces those bytes.
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        image = content::EffectImageBuilder()
                    .Controller(controllerWriter.Build(), {0})
                    .InstanceOf(0, instanceWriter.Build())
                    .Record(0, CountingRecord())
                    .Build();
        S_EFFECT_IMAGE_CHECK check;
        // Validation comes before Item follows any offset stored in the image.
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        controller = Item(effect_format::table::kControllerTable);
        instance = Item(effect_format::table::kInstanceTable);
        record = Item(effect_format::table::kRecordTable);
        EmissionController::Reset(controller, nullptr, 0);
        EmitterInstance::Reset(instance);
        EmitterTypeTable::ResetEmitter(record);
        // The pool pointer is stored after the emitter's reset and before AcquirePool, because the
        // record takes its particles from this pool.
        std::memcpy(record + effect_format::table::kRecordPoolField, &pool, sizeof(pool));
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }
    // The pool takes 256 KiB out of the 1 MiB heap.
    void SetUp() override {
        pool = EffectBuddyPool::Create(&heap, 1 << 18);
        EffectRandom::Reset();
    }
    // Runs in reverse order of creation: the record's particles first, then the pool they came
    // from, and only then the check that nothing is left allocated under tag 9. The record is null
    // when a test did not call Build.
    void TearDown() override {
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
        EffectRandom::Reset();
    }
    // The particles born since the last call; they go back to the pool.
    int Emitted() {
        // The count must be taken before the reset, which empties the live list.
        const int n = static_cast<int>(EmitterTypeTable::CountParticles(record));
        EmitterTypeTable::ResetEmitter(record);
        return n;
    }
    // Follows two offsets, each relative to the place where it is stored: from the header field to
    // the first table entry, then from that entry to the item. With 48 stored at byte 16 the entry
    // is at 64, and 32 stored there puts the item at 96.
    std::uint8_t* Item(std::uint32_t field) {
        std::int32_t offset;
        std::memcpy(&offset, image.data() + field, 4);
        std::uint8_t* entry = image.data() + field + offset;
        std::memcpy(&offset, entry, 4);
        return entry + offset;
    }
    // With a count of exactly 1 per emission, the number of particles equals the number of
    // emissions the controller made.
    static content::EmitterInstanceWriter OnePerEmission() {
        return content::EmitterInstanceWriter().Constant(inst::kCountProgram, 1.0f);
    }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    // These three point into the image's bytes and are valid until the next Build.
    std::uint8_t* controller = nullptr;
    std::uint8_t* instance = nullptr;
    std::uint8_t* record = nullptr;
};

TEST_F(EmissionControllerTest, EmittedCountsPerStepFollowTheRateMode) {
    struct Case {
        const char* name;
        // Goes into the low bits of the controller's flags, next to the enable bit.
        std::uint32_t mode;
        float rate;
        float dt;
        std::vector<int> perStep;
    };
    // The fraction of a particle is carried from step to step: 30 per second over 1/60 s adds 0.5,
    // so the first step emits 0, the second reaches 1 and emits it, and so on. Mode 0 takes the
    // rate per step, mode 1 per second, mode 2 per second and unit of measure. Mode 3 emits its 2
    // even with a step of 0.
    const Case cases[] = {
        {"30 per second at 60 steps per second", 1, 30.0f, 1.0f / 60.0f, {0, 1, 0, 1, 0, 1}},
        {"120 per second at 60 steps per second", 1, 120.0f, 1.0f / 60.0f, {2, 2, 2}},
        {"half a particle per step", 0, 0.5f, 1.0f / 60.0f, {0, 1, 0, 1}},
        {"two per step whatever the step", 3, 2.0f, 0.0f, {2, 2}},
        // Per unit of the box's volume (2 x 1 x 3 = 6): 1 per second over 0.5 s gives 3.
        {"per second and unit of measure", 2, 1.0f, 0.5f, {3, 3}},
        {"rate 0", 1, 0.0f, 1.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh image, so no fraction is carried over from the case before.
        Build(content::EmissionControllerWriter()
                  .Flags(c.mode | ctl::kFlagEnabled)
                  .Rate(c.rate)
                  .Shape(Box(2, 1, 3)),
              OnePerEmission());
        for (std::size_t i = 0; i < c.perStep.size(); ++i) {
            EmissionController::Tick(controller, c.dt);
            EXPECT_EQ(Emitted(), c.perStep[i]) << c.name << ", step " << i;
        }
    }
}

// Without the spread bit, particles born in one step would share one age; with it they look as if
// they had been born evenly through the step.
TEST_F(EmissionControllerTest, SpreadGivesTimeOffsetsAStepOverTheAmountApartTheNewestSmallest) {
    // 240 per second over a 1/60 s step: four particles, born 1/240 s apart; the sprite age is at 108.
    Build(content::EmissionControllerWriter().Flags(1 | ctl::kFlagEnabled | ctl::kFlagSpread).Rate(240.0f),
          OnePerEmission());
    EmissionController::Tick(controller, 1.0f / 60.0f);
    std::vector<float> ages;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
        ages.push_back(Field<float>(particle, 108));
    });
    // This has to be an ASSERT, because the lines below index the vector and would run past a
    // shorter one.
    ASSERT_EQ(ages.size(), 4u);
    // The live list starts with the last born.
    for (std::size_t k = 0; k < ages.size(); ++k) EXPECT_NEAR(ages[k], k / 240.0f, 1e-6f) << k;
    // Bit 8 advances every particle by the whole step as well.
    Build(content::EmissionControllerWriter()
              .Flags(1 | ctl::kFlagEnabled | ctl::kFlagSpread | ctl::kFlagAdvanceWhole)
              .Rate(240.0f),
          OnePerEmission());
    EmissionController::Tick(controller, 1.0f / 60.0f);
    // The vector still holds the ages of the first build.
    ages.clear();
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
        ages.push_back(Field<float>(particle, 108));
    });
    ASSERT_EQ(ages.size(), 4u);
    EXPECT_NEAR(ages[0], 1.0f / 60.0f, 1e-6f);
    // The whole step is added to the oldest particle's own offset: 1/60 + 3/240 s, about 0.0292 s.
    EXPECT_NEAR(ages[3], 1.0f / 60.0f + 3.0f / 240.0f, 1e-6f);
}

TEST_F(EmissionControllerTest, DisabledControllersAndFadedRatesEmitLess) {
    // The flags hold the mode without the enable bit. A disabled controller does not count time
    // either, so its elapsed time is still 0 after a full second.
    Build(content::EmissionControllerWriter().Flags(1).Rate(60.0f), OnePerEmission());
    EmissionController::Tick(controller, 1.0f);
    EXPECT_EQ(Emitted(), 0);
    EXPECT_EQ(Field<float>(controller, ctl::kElapsed), 0.0f);
    std::uint32_t on = 1;
    // Command 0 switches the controller on or off by the word its argument points to. The
    // following second emits exactly 60, so nothing was saved up while it was off.
    EmissionController::Command(controller, 0, &on, nullptr, nullptr, 0);
    EmissionController::Tick(controller, 1.0f);
    EXPECT_EQ(Emitted(), 60);

    // Bit 5 scales by the table's fade factor.
    Build(content::EmissionControllerWriter().Flags(1 | ctl::kFlagEnabled | ctl::kFlagFaded).Rate(60.0f),
          OnePerEmission());
    // The factor lives in the image header, not in the controller, and Build makes a new image, so
    // it is set after Build. 60 per second times 0.25 gives 15.
    SetField(image.data(), effect_format::table::kFadeFactor, 0.25f);
    EmissionController::Tick(controller, 1.0f);
    EXPECT_EQ(Emitted(), 15);
}

// A count of 2.3 means 2 particles and a third one in 30 percent of the spawns, so the average
// over many spawns comes out right without a stored remainder.
TEST_F(EmissionControllerTest, CountProgramFractionDecidesByARandomDraw) {
    struct Case {
        float count;
        double threeOrOneShare;  // the share of spawns that give the larger count
        int low;
    };
    for (const Case& c : {Case{2.3f, 0.3, 2}, Case{0.999f, 0.999, 0}, Case{0.0f, 0.0, 0}}) {
        Build(content::EmissionControllerWriter(),
              content::EmitterInstanceWriter().Constant(inst::kCountProgram, c.count));
        // With 10000 draws the standard error of a share of 0.3 is about 0.0046, so the tolerance
        // of 0.02 leaves more than four of them. The generator starts from the same state on each
        // run, which makes the result repeatable.
        constexpr int kDraws = 10000;
        int larger = 0;
        for (int i = 0; i < kDraws; ++i) {
            // Spawns directly on the instance, past the controller's rate, so one call is exactly
            // one emission.
            EmitterInstance::Spawn(instance, Identity(), {0, 0, 0, 1}, {}, controller,
                                   EmissionController::Transform(controller), 0.0f);
            const int n = Emitted();
            ASSERT_TRUE(n == c.low || n == c.low + 1) << c.count << ": " << n;
            // The comparison binds tighter than +=, so this adds 1 for the larger count and 0
            // otherwise.
            larger += n == c.low + 1;
        }
        EXPECT_NEAR(static_cast<double>(larger) / kDraws, c.threeOrOneShare, 0.02) << c.count;
        // A spawn leaves no source behind and the velocity scale at 1.
        EXPECT_EQ(EmitterInstance::GetSource(instance), nullptr);
        EXPECT_EQ(Field<float>(instance, inst::kVelocityScale), 1.0f);
    }
}

// Compares the three spatial columns of each row and leaves the fourth column out.
void ExpectRows(const S_MATRIX44& m, const std::vector<std::vector<float>>& rows, const char* name) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-6f) << name << " row " << r << " col " << c;
    }
}

// Orient takes everything as arguments, so no image is built here.
TEST_F(EmissionControllerTest, OrientationModes) {
    S_MATRIX44 q = Identity();
    q.m[3][0] = 10.0f;  // the placement's translation stays
    const S_VECTOR4 origin = {0, 0, 0, 1};
    struct Case {
        const char* name;
        std::uint32_t mode;
        S_VECTOR4 p;
        std::vector<std::vector<float>> rows;
    };
    // Row 2 becomes the unit direction from the origin to p, row 0 is the up row crossed with it,
    // and row 1 completes the frame. Mode 2 drops the part along the up row first: (3, 5, 4)
    // becomes (3, 0, 4), of length 5, so row 2 is (0.6, 0, 0.8) and row 0 is (0.8, 0, -0.6). When
    // no direction is left, as on the origin or straight up in mode 2, the placement is returned
    // as it is.
    const Case cases[] = {
        {"as placed", 0, {3, 5, 4, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}},
        {"on the origin, radial", 1, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}},
        {"on the origin, planar", 2, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}},
        {"radial along z", 1, {0, 0, 2, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}},
        {"radial along x", 1, {3, 0, 0, 1}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}},
        // Straight up, the radial direction nearly matches the placement's up row: rows 0 and 1 come from
        // row 0 of the placement instead.
        {"radial along the up row", 1, {0, 2, 0, 1}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {10, 0, 0}}},
        {"radial in the plane", 2, {3, 5, 4, 1}, {{0.8f, 0, -0.6f}, {0, 1, 0}, {0.6f, 0, 0.8f}, {10, 0, 0}}},
        {"in the plane, straight up", 2, {0, 5, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}},
        {"modes above 2 act as 2",
         7,
         {3, 5, 4, 1},
         {{0.8f, 0, -0.6f}, {0, 1, 0}, {0.6f, 0, 0.8f}, {10, 0, 0}}},
    };
    for (const Case& c : cases) ExpectRows(EmitterInstance::Orient(c.mode, q, c.p, origin), c.rows, c.name);
}

TEST_F(EmissionControllerTest, InheritedVelocityIsThePointTimesTheVelocityMatrixTimesTheFactor) {
    // Word stores raw bits, so the inheritance factor is given as the bit pattern of a float.
    Build(
        content::EmissionControllerWriter(),
        OnePerEmission().Word(inst::kFlags, inst::kFlagInherit).Word(inst::kInheritance, 0x3F000000));  // 0.5
    S_MATRIX44 w{};
    w.m[0][0] = w.m[1][1] = w.m[2][2] = 2.0f;
    w.m[3][0] = 1.0f;  // the block moves along x
    // The point has w = 1, so row 3 counts too: x is (1 * 2 + 1) * 0.5 = 1.5, y is 2 * 2 * 0.5 = 2
    // and z is 3 * 2 * 0.5 = 3. The matrix has a zero fourth column, which leaves w at 0.
    const S_VECTOR4 v = EmitterInstance::InheritedVelocity(instance, {1, 2, 3, 1}, w);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
    // Without the instance's bit, or for a record whose particles keep their point, nothing is inherited.
    SetField(instance, inst::kFlags, 0u);
    EXPECT_EQ(EmitterInstance::InheritedVelocity(instance, {1, 2, 3, 1}, w).x, 0.0f);
    // The instance's bit is set again so that the record's flag alone accounts for the zero below.
    SetField(instance, inst::kFlags, inst::kFlagInherit);
    SetField(record, effect_format::emitter::kFlags, effect_format::emitter::kFlagUnmoved);
    EXPECT_EQ(EmitterInstance::InheritedVelocity(instance, {1, 2, 3, 1}, w).x, 0.0f);
}

TEST_F(EmissionControllerTest, PlacedEmissionsByTheirFlags) {
    // A rate of 0 leaves the commands below as the one source of particles.
    Build(content::EmissionControllerWriter().Rate(0.0f).Shape(Box(1, 1, 1)), OnePerEmission());
    S_MATRIX44 matrix = Identity();
    S_VECTOR4 point = {1, 2, 3, 1};
    // Passed as an untyped pointer, so the order and widths of the fields are the contract: two
    // 32-bit words, then two pointers. Bit 2 makes the first pointer a matrix and bit 8 the
    // second; otherwise they are points.
    struct Record {
        std::uint32_t count;
        std::uint32_t flags;
        const void* first;
        const void* second;
    };
    struct Case {
        std::uint32_t flags;
        int emitted;
    };
    // Three emissions each: without a flag as an amount, else once per count and instance.
    for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{1 | 4, 3}, Case{2 | 8, 3}}) {
        const Record r = {3, c.flags, (c.flags & 2) != 0 ? static_cast<const void*>(&matrix) : &point,
                          (c.flags & 8) != 0 ? static_cast<const void*>(&matrix) : &point};
        // Command takes a non-const pointer for all of its operations, hence the cast.
        EmissionController::Command(controller, 5, const_cast<Record*>(&r), nullptr, nullptr, 0);
        EXPECT_EQ(Emitted(), c.emitted) << c.flags;
        // The instance's own emission shape is back after an emission at a point.
        EXPECT_EQ(EmitterInstance::GetShape(instance, inst::kShape), nullptr) << c.flags;
    }
    // An instance emits only with a position or a matrix.
    for (const Case& c : {Case{0, 0}, Case{4, 0}, Case{1, 3}, Case{2, 3}, Case{1 | 4, 3}}) {
        const Record r = {3, c.flags, (c.flags & 2) != 0 ? static_cast<const void*>(&matrix) : &point,
                          &point};
        EmitterInstance::Emit(instance, &r);
        EXPECT_EQ(Emitted(), c.emitted) << "instance " << c.flags;
    }
}

// A burst goes past the rate and drops the fraction: 2.7 gives 2 particles.
TEST_F(EmissionControllerTest, BurstEmitsTheWholeAmountOnly) {
    Build(content::EmissionControllerWriter().Rate(0.0f), OnePerEmission());
    EmissionController::EmitBurst(controller, 2.7f);
    EXPECT_EQ(Emitted(), 2);
    // Zero, negative and NaN amounts are sent one after another and share one count, so a particle
    // from any of them would show.
    EmissionController::EmitBurst(controller, 0.0f);
    EmissionController::EmitBurst(controller, -3.0f);
    EmissionController::EmitBurst(controller, std::nanf(""));
    EXPECT_EQ(Emitted(), 0);
    const float amount = 4.0f;
    // Command 4 is the same burst, with the amount passed by pointer.
    EmissionController::Command(controller, 4, const_cast<float*>(&amount), nullptr, nullptr, 0);
    EXPECT_EQ(Emitted(), 4);
}

TEST_F(EmissionControllerTest, IsEmittingUntilTheFirstStepWithRateZero) {
    Build(content::EmissionControllerWriter().Rate(0.0f), OnePerEmission());
    // Before its first step the controller reports that it is emitting even with a rate of 0; the
    // step below ends that.
    EXPECT_TRUE(EmissionController::IsEmitting(controller));
    EmissionController::Tick(controller, 1.0f / 60.0f);
    EXPECT_FALSE(EmissionController::IsEmitting(controller));
    // Setting a rate above zero is enough to report emitting again, with no step in between.
    S_EFFECT_PARAMETER rate = S_EFFECT_PARAMETER::Float(ctl::kIdRate, 0.002f);
    EmissionController::Command(controller, 6, &rate, nullptr, nullptr, 0);
    EXPECT_TRUE(EmissionController::IsEmitting(controller));
    // Per step, a smaller rate still counts.
    Build(content::EmissionControllerWriter().Flags(ctl::kFlagEnabled).Rate(0.0001f), OnePerEmission());
    EmissionController::Tick(controller, 1.0f);
    EXPECT_TRUE(EmissionController::IsEmitting(controller));
}

TEST_F(EmissionControllerTest, ResetRestoresThePristineShapeParametersAndRate) {
    // The second argument of Shape adds the pristine copy, from which a reset restores the live
    // shape.
    Build(content::EmissionControllerWriter().Rate(5.0f).Param(5, 2.0f).Shape(Box(1, 1, 1), true),
          OnePerEmission());
    S_MATRIX44 moved = Identity();
    moved.m[3][1] = 7.0f;
    // Command 3 sets the whole placement and command 2 then just its position, so the x of 4
    // checked below comes from the second call.
    EmissionController::Command(controller, 3, &moved, nullptr, nullptr, 0);
    const S_VECTOR4 origin = {4, 5, 6, 1};
    EmissionController::Command(controller, 2, const_cast<S_VECTOR4*>(&origin), nullptr, nullptr, 0);
    S_EFFECT_PARAMETER scale = S_EFFECT_PARAMETER::Float(ctl::kIdVelocityScale, 9.0f);
    EmissionController::Command(controller, 6, &scale, nullptr, nullptr, 0);
    S_EFFECT_PARAMETER rate = S_EFFECT_PARAMETER::Float(ctl::kIdRate, 50.0f);
    EmissionController::Command(controller, 6, &rate, nullptr, nullptr, 0);
    // The step comes before the reset because the elapsed time and the accumulator are checked for
    // 0 afterwards too.
    EmissionController::Tick(controller, 0.01f);

    // The controller stores the shape as an offset relative to the field itself. A reset restores
    // the shape in place, so this pointer is still good after it.
    const auto* shape = reinterpret_cast<const S_EMITTER_SHAPE*>(
        controller + ctl::kShape + Field<std::int32_t>(controller, ctl::kShape));
    EXPECT_EQ(shape->placement.m[3][0], 4.0f);
    EXPECT_EQ(Field<float>(controller, ctl::kParams + 4 * 5), 9.0f);
    // Command 1 resets. The placement, parameter 5 and the rate go back to their authored values
    // 0, 2 and 5, not to general defaults.
    EmissionController::Command(controller, 1, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(shape->placement.m[3][0], 0.0f);
    EXPECT_EQ(shape->placement.m[3][1], 0.0f);
    EXPECT_EQ(shape->row, shape->kind);
    EXPECT_EQ(Field<float>(controller, ctl::kParams + 4 * 5), 2.0f);
    EXPECT_EQ(Field<float>(controller, ctl::kRate), 5.0f);
    EXPECT_EQ(Field<float>(controller, ctl::kElapsed), 0.0f);
    EXPECT_EQ(Field<float>(controller, ctl::kAccumulator), 0.0f);
    // The initial parameter (id + 19) survives the next reset.
    S_EFFECT_PARAMETER initial = S_EFFECT_PARAMETER::Float(ctl::kIdVelocityScale + 19, 3.0f);
    EmissionController::Command(controller, 6, &initial, nullptr, nullptr, 0);
    EmissionController::Reset(controller, nullptr, 0);
    // The reset would have brought back the authored 2; reading 3 shows that the initial parameter
    // replaced the value a reset restores.
    EXPECT_EQ(Field<float>(controller, ctl::kParams + 4 * 5), 3.0f);
}

TEST_F(EmissionControllerTest, TextureBindingCountsItsReferencesInTheShapeAndItsPristineCopy) {
    Build(content::EmissionControllerWriter().Shape(TexturePoint(), true), OnePerEmission());
    auto* shape = reinterpret_cast<S_EMITTER_SHAPE*>(controller + ctl::kShape +
                                                     Field<std::int32_t>(controller, ctl::kShape));
    // The pristine shape is found in the same way, through its own self-relative offset.
    auto* pristine = reinterpret_cast<S_EMITTER_SHAPE*>(controller + ctl::kPristineShape +
                                                        Field<std::int32_t>(controller, ctl::kPristineShape));
    CountedTexture a, b, c;
    S_SHAPE_TEXTURE_BINDING binding{};
    binding.textures[0] = &a;
    binding.textures[1] = &b;
    EmissionController::Command(controller, 11, &binding, nullptr, nullptr, 0);
    for (const S_EMITTER_SHAPE* s : {shape, pristine}) {
        EXPECT_EQ(s->GetTextureRef(0), &a);
        EXPECT_EQ(s->GetTextureRef(1), &b);
    }
    // Three references: the test's own, the live shape's and the pristine copy's.
    EXPECT_EQ(a.GetRefCount(), 3);

    // Rebinding drops the old references; a reset copies the pristine's over the live shape's, counted.
    binding.textures[1] = &c;
    EmissionController::Command(controller, 11, &binding, nullptr, nullptr, 0);
    EmissionController::Command(controller, 1, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(shape->GetTextureRef(1), &c);
    // Texture a was bound twice and copied by a reset, yet stays at 3, because each new reference
    // replaced an old one. Texture b is back to the test's own.
    EXPECT_EQ(a.GetRefCount(), 3);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(c.GetRefCount(), 3);

    // The shapes lie in the image, which the next Build overwrites, so their references are given
    // back by hand first.
    shape->ReleaseRefs();
    pristine->ReleaseRefs();
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_FALSE(a.destroyed || b.destroyed || c.destroyed);

    // Another kind's parameters are never taken for references.
    Build(content::EmissionControllerWriter().Shape(Box(2, 2, 2), true), OnePerEmission());
    EmissionController::Command(controller, 11, &binding, nullptr, nullptr, 0);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(Field<float>(controller + ctl::kShape + Field<std::int32_t>(controller, ctl::kShape),
                           shape_fmt::kParams),
              2.0f);
}

TEST_F(EmissionControllerTest, TransformBindingsTakeTheContainerSlotsAtOnce) {
    // Following attachments, translated by attachment A.
    const std::uint32_t kindAndMode =
        std::uint32_t{S_EFFECT_TRANSFORM::MakeMode(0, 0, S_EFFECT_TRANSFORM::kSourceA)} << 16;
    Build(content::EmissionControllerWriter().Word(ctl::kTransform + 4, kindAndMode), OnePerEmission());
    FixedAttachment first(3.0f), second(5.0f);
    IModelAttachment* slots[2] = {&first, &second};
    S_EFFECT_TRANSFORM* transform = EmissionController::Transform(controller);
    // Sends an attachment index as a parameter, with the container's slots passed along in the
    // same command, since the controller needs them to turn the index into a pointer.
    const auto bind = [&](std::uint32_t id, std::int32_t value) {
        S_EFFECT_PARAMETER parameter{};
        parameter.id = id;
        parameter.word = static_cast<std::uint32_t>(value);
        EmissionController::Command(controller, 6, &parameter, nullptr, slots, 2);
    };
    bind(ctl::kIdSlotA, 1);
    EXPECT_EQ(transform->attachmentA, &second);
    // The matrix follows at once, without a Tick.
    EXPECT_EQ(transform->current.m[3][0], 5.0f);
    // A changed binding updates with step 0: no velocity from the jump.
    bind(ctl::kIdSlotA, 0);
    EXPECT_EQ(transform->attachmentA, &first);
    EXPECT_EQ(transform->current.m[3][0], 3.0f);
    // Moving from x = 5 to x = 3 would otherwise count as motion, and particles that inherit
    // velocity would get a kick from it.
    EXPECT_EQ(transform->velocity.m[3][0], 0.0f);
    // An index outside the slots selects nothing; a reset binds to the slots again.
    bind(ctl::kIdSlotA + 2, 7);
    EXPECT_EQ(transform->attachmentB, nullptr);
    bind(ctl::kIdSlotA + 2, 1);
    EXPECT_EQ(transform->attachmentB, &second);
    // Without slots the pointers are cleared but the indexes stay, so the next reset with slots
    // finds index 0 for A and 1 for B again.
    EmissionController::Reset(controller, nullptr, 0);
    EXPECT_EQ(transform->attachmentA, nullptr);
    EmissionController::Reset(controller, slots, 2);
    EXPECT_EQ(transform->attachmentA, &first);
    EXPECT_EQ(transform->attachmentB, &second);
}

TEST_F(EmissionControllerTest, DefaultSourceIsAnEnabledPerSecondBlockOfOnes) {
    const std::uint8_t* source = EmissionController::DefaultSource();
    EXPECT_EQ(Field<std::uint32_t>(source, 0), 416u);
    // 25 is 16 + 8 + 1, and the 1 is the per-second mode.
    EXPECT_EQ(Field<std::uint32_t>(source, ctl::kFlags), 25u);
    for (std::uint32_t k = 0; k < 24; ++k) EXPECT_EQ(Field<float>(source, ctl::kParams + 4 * k), 1.0f) << k;
    // With a rate of 0 and no instances the block emits nothing until it is given both.
    EXPECT_EQ(Field<float>(source, ctl::kRate), 0.0f);
    EXPECT_EQ(Field<std::uint32_t>(source, ctl::kInstanceCount), 0u);
}

}  // namespace
}  // namespace zuno
