/*
 * Exercises group emitters, whose particles emit particles of child emitters. The fixture builds
 * an image with one group record of type 3 or 8, its children, and one controller feeding them.
 * Tests then spawn group particles, prime their emission accumulators, and drive emission either
 * directly through SubEmit or through EmitterTick. Two rules run through the checks: a group
 * particle's reference word is one plus the number of children it holds, and children go when
 * their group particle goes. Every test ends by checking that the pool has its blocks back.
 */
#include "engine/effect/particles/sub_emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/force_field.h"
#include "engine/effect/particles/trail_format.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace grp = effect_format::group;
namespace sub = effect_format::group::sub;
namespace inst = effect_format::instance;
using Bytes = std::vector<std::uint8_t>;

using record_bytes::Get;
using record_bytes::Set;

// A child particle ends with an 8-byte owner pointer at 112, inside its 128 bytes, and the clock
// is the float just before it at 108.
constexpr std::uint32_t kGroupStride = 384;
constexpr std::uint32_t kChildStride = 128;
constexpr std::int32_t kChildOwner = 112;
constexpr std::uint32_t kChildClock = 96 + 12;
// Long enough that no group particle dies of age: the longest run, the soak, covers 10000 x 0.02 =
// 200.
constexpr float kLongLife = 1.0e6f;

// Tests fill this by position as well as by field name, so the order of the fields is part of its
// use; new fields belong at the end.
struct GroupSetUp {
    std::uint32_t type = 3;
    std::uint32_t controllerFlags = sub::kModePerSecond;
    float rate = 0.0f;
    std::uint32_t flags2 = 0;
    std::uint32_t groupCount = 16;
    // The group's children, each fed by an instance of its own; none: one sprite child (ChildRecord).
    std::vector<content::GroupChild> children = {};
    std::vector<content::FieldItem> fields = {};
};

// A group particle: identity matrix, long life, one emission state.
Bytes GroupTemplate(const GroupSetUp& s) {
    // Types 3 and 8 lay out the same data at different offsets, hence the choice at each write.
    Bytes tpl(kGroupStride, 0);
    Set(tpl.data(), 0, kGroupStride);
    const bool type8 = s.type == 8;
    const std::uint32_t matrix = type8 ? grp::kMatrix8 : grp::kMatrix;
    // A step of 20 bytes is one row plus one column, so this writes the diagonal of the matrix.
    for (int i = 0; i < 4; ++i) Set(tpl.data(), matrix + 20 * i, 1.0f);
    Set(tpl.data(), type8 ? grp::kFrameState8 + 8 : grp::kLife, kLongLife);
    // Type 3 has a counted array of emission states and needs the count; type 8 has a single state
    // and no count to set.
    if (!type8) Set<std::uint32_t>(tpl.data(), grp::kStateCount, 1);
    Set(tpl.data(), (type8 ? grp::kState8 : grp::kStates) + grp::kStateRate, s.rate);
    return tpl;
}

// A sprite child whose particles refer to the group particle that spawned them (its owner slot).
Bytes ChildRecord() {
    // The parent reference in the spawn program and the owner slot work together: the first makes
    // a child hold its group particle, the second says where in the child the pointer is kept.
    Bytes tpl(kChildStride, 0);
    Set(tpl.data(), 0, kChildStride);
    return content::EmitterRecordWriter()
        .Flags(em::kFlagGrowPool | em::kFlagRunning)
        .Word(em::kCountA, 32)
        .Word(em::kCountB, 1)
        .Slot(effect_format::slot::kOwner, kChildOwner)
        .Template(tpl)
        .Spawn(content::SpawnProgramWriter().ParentReference())
        .Build();
}

// One group record whose single sub-emission controller feeds one instance of one child.
class SubEmitterTest : public ::testing::Test {
protected:
    // Turns a GroupSetUp into a validated image and a running record. Each child gets one
    // instance, and the one controller targets them all. A test that calls this again must release
    // the old record first, because the image holding it is replaced.
    void Build(const GroupSetUp& s) {
        content::GroupParts parts;
        parts.flags2 = s.flags2;
        parts.children = s.children;
        parts.fields = s.fields;
        if (parts.children.empty()) parts.children.push_back({0, ChildRecord(), nullptr});
        content::SubEmission emission;
        // The controller has to be told that its parent particles use the type-8 layout, as their
        // emission state sits at another offset.
        emission.flags = s.controllerFlags | (s.type == 8 ? sub::kFlagParentType8 : 0);
        for (std::uint32_t i = 0; i < parts.children.size(); ++i) {
            // The constant count of 1 makes each emission one particle, so the whole part of the
            // accumulator equals the number of children a test should see.
            parts.instances.push_back(
                {content::EmitterInstanceWriter().Constant(inst::kCountProgram, 1.0f).Build(),
                 static_cast<std::int32_t>(i)});
            emission.targets.push_back(i);
        }
        parts.controllers.push_back(emission);
        Bytes tpl = GroupTemplate(s);
        image = content::EffectImageBuilder()
                    .GroupRecord(s.type,
                                 content::EmitterRecordWriter()
                                     .Flags(em::kFlagGrowPool | em::kFlagRunning)
                                     .Word(em::kCountA, s.groupCount)
                                     .Word(em::kCountB, 1)
                                     .Template(tpl)
                                     .Build(),
                                 parts)
                    .Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Two self-relative offsets lead to the record: from the table to its entry, then from the
        // entry to the record.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        child = SubEmitter::Child(record, 0);
        controller = Item(grp::kControllerList);
        // Reset comes before the pool is set, and the pool before blocks are acquired; the restart
        // at the end of the type-8 links test follows the same order.
        EmitterTypeTable::ResetEmitter(record);
        Set(record, effect_format::table::kRecordPoolField, pool);
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }
    // Returns the first item of a list. The field holds an offset relative to itself, while the
    // first word of the list is relative to the list's start.
    std::uint8_t* Item(std::uint32_t listField) {
        std::uint8_t* list = record + listField + Get<std::int32_t>(record, listField);
        return list + Get<std::int32_t>(list, 0);
    }
    // The free byte count is taken before any record uses the pool, so TearDown can detect a block
    // that was not returned. The random state is shared by the whole process and is reset on both
    // sides of a test.
    void SetUp() override {
        pool = EffectBuddyPool::Create(&heap, 1 << 22);
        poolBytes = pool->freeBytes;
        EffectRandom::Reset();
    }
    // The order carries the check: the record releases its blocks, the pool must then be as full
    // as at the start, and after the pool is destroyed the heap must have nothing left under tag
    // 9.
    void TearDown() override {
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        EXPECT_EQ(pool->freeBytes, poolBytes);
        EffectBuddyPool::Destroy(pool);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
        EffectRandom::Reset();
    }

    // Emits one group particle at the origin with an identity matrix and no parent, bypassing the
    // record's own emission.
    std::uint8_t* NewGroupParticle() {
        S_MATRIX44 m{};
        for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
        const S_VECTOR4 p = {0.0f, 0.0f, 0.0f, 1.0f};
        return EmitterTypeTable::EmitOne(record, nullptr, m, p, nullptr, 0.0f);
    }
    // Offset of the emission state within a group particle, chosen by the type word of the record
    // currently built.
    std::uint32_t StateAt() const {
        return Get<std::uint32_t>(record, effect_format::table::kRecordTypeWord) == 8 ? grp::kState8
                                                                                        : grp::kStates;
    }
    // This address, not the start of the particle, is what a child's owner slot holds, so
    // ownership checks compare against it.
    S_EFFECT_TRANSFORM* TransformOf(std::uint8_t* particle) const {
        const bool type8 = Get<std::uint32_t>(record, effect_format::table::kRecordTypeWord) == 8;
        return reinterpret_cast<S_EFFECT_TRANSFORM*>(particle + (type8 ? grp::kTransform8 : grp::kTransform));
    }
    // Collects the pointers first, so the caller can kill or emit afterwards without being inside
    // the walk.
    std::vector<std::uint8_t*> Live(std::uint8_t* of) {
        std::vector<std::uint8_t*> out;
        EmitterTypeTable::ForEachLive(of, [&](std::uint8_t* p, S_PARTICLE_BLOCK*) { out.push_back(p); });
        return out;
    }
    // KillParticle also needs the block a particle lies in, which the walk supplies; that is why
    // the particle is searched for instead of killed directly.
    void Kill(std::uint8_t* of, std::uint8_t* particle) {
        EmitterTypeTable::ForEachLive(of, [&](std::uint8_t* p, S_PARTICLE_BLOCK* block) {
            if (p == particle) EmitterTypeTable::KillParticle(of, p, block);
        });
    }
    // The operands of & widen to int, so the result is cast back to keep the write at two bytes.
    // Here bit 0 is cleared to make a particle inactive and bit 2 to have the next tick remove it.
    static void ClearStateBits(std::uint8_t* particle, std::uint16_t bits) {
        Set(particle, em::kParticleState,
                 static_cast<std::uint16_t>(Get<std::uint16_t>(particle, em::kParticleState) & ~bits));
    }

    CFailingAllocator heap{1 << 24};
    S_PARTICLE_BLOCK* pool = nullptr;
    std::uint32_t poolBytes = 0;
    Bytes image;
    // These three point into the image and are valid only until the next Build. Record is null
    // before the first Build and after a test has released it itself.
    std::uint8_t* record = nullptr;
    std::uint8_t* child = nullptr;
    std::uint8_t* controller = nullptr;
};

TEST_F(SubEmitterTest, AccumulatorEmitsItsWholePartAndKeepsTheFraction) {
    for (const std::uint32_t type : {3u, 8u}) {
        SCOPED_TRACE(type);
        // The old record must give its blocks back while its image still exists; Build overwrites
        // that memory, and TearDown would then find the pool short.
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        Build({type, sub::kModePerSecond, 10.0f});
        std::uint8_t* group = NewGroupParticle();
        ASSERT_NE(group, nullptr);
        // 0.6 + 10 x 0.25 = 3.1, so three children are emitted and 0.1 carries over to the next
        // step.
        Set(group, StateAt() + grp::kStateAccumulator, 0.6f);
        SubEmitter::SubEmit(record, controller, group, 0.25f);
        EXPECT_EQ(EmitterTypeTable::CountParticles(child), 3u);
        EXPECT_NEAR(Get<float>(group, StateAt() + grp::kStateAccumulator), 0.1f, 1e-5f);
        // The children count as the group's, and hold the group particle.
        EXPECT_EQ(EmitterTypeTable::CountParticles(record), 4u);
        // One for the particle itself and one for each of its three children.
        EXPECT_EQ(TransformOf(group)->referenceWord, 4u);
    }
}

TEST_F(SubEmitterTest, SpreadEmissionsAreTimedAcrossTheStep) {
    struct Case {
        std::uint32_t flags;
        std::multiset<float> offsets;
    };
    // Starting from 0.6 at a rate of 10, the sum reaches 1, 2 and 3 at 0.04, 0.14 and 0.24 into
    // the step, leaving 0.21, 0.11 and 0.01 until its end. Advancing by the whole step adds 0.25
    // to each. Without the spread flag each clock starts at 0.
    const Case cases[] = {
        {sub::kModePerSecond | sub::kFlagSpread, {0.01f, 0.11f, 0.21f}},
        {sub::kModePerSecond | sub::kFlagSpread | sub::kFlagAdvanceWhole, {0.26f, 0.36f, 0.46f}},
        {sub::kModePerSecond, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        Build({3, c.flags, 10.0f});
        std::uint8_t* group = NewGroupParticle();
        Set(group, grp::kStates + grp::kStateAccumulator, 0.6f);
        SubEmitter::SubEmit(record, controller, group, 0.25f);
        std::vector<float> clocks;
        for (std::uint8_t* p : Live(child)) clocks.push_back(Get<float>(p, kChildClock));
        ASSERT_EQ(clocks.size(), 3u);
        auto expected = c.offsets.begin();
        // Sorting both sides makes the check independent of the order in which children are
        // emitted or walked.
        std::multiset<float> got(clocks.begin(), clocks.end());
        for (const float clock : got) EXPECT_NEAR(clock, *expected++, 1e-5f);
    }
}

TEST_F(SubEmitterTest, FinishedSweepKeepsAGroupParticleWhileAChildLives) {
    // With rate 0 and an accumulator of exactly 1, the particle emits one child and then has
    // nothing left to emit, so it counts as finished.
    Build({3, sub::kModePerSecond, 0.0f, grp::kFlag2KillFinished});
    std::uint8_t* group = NewGroupParticle();
    Set(group, grp::kStates + grp::kStateAccumulator, 1.0f);
    SubEmitter::SubEmit(record, controller, group, 0.1f);
    ASSERT_EQ(EmitterTypeTable::CountParticles(child), 1u);
    ASSERT_EQ(TransformOf(group)->referenceWord, 2u);

    // The living child holds a reference to the group particle, so the sweep must pass over it
    // even though its own emission is done.
    EmitterTypeTable::EmitterTick(record, 0.1f, 1);
    EXPECT_EQ(Live(record).size(), 1u);
    EXPECT_EQ(EmitterTypeTable::CountParticles(child), 1u);

    Kill(child, Live(child)[0]);
    // The child's death drops its reference at once, but the group particle itself is only swept
    // by the following tick.
    EXPECT_EQ(TransformOf(group)->referenceWord, 1u);
    EmitterTypeTable::EmitterTick(record, 0.1f, 1);
    EXPECT_TRUE(Live(record).empty());
    EXPECT_FALSE(EmitterTypeTable::IsAlive(record));
}

TEST_F(SubEmitterTest, KillingAGroupParticlePurgesExactlyItsChildren) {
    for (const std::uint32_t type : {3u, 8u}) {
        SCOPED_TRACE(type);
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        Build({type, sub::kModePerSecond, 0.0f});
        std::uint8_t* doomed = NewGroupParticle();
        std::uint8_t* kept = NewGroupParticle();
        for (std::uint8_t* g : {doomed, kept}) {
            // At rate 0 the accumulator alone decides: each group particle emits exactly three
            // children.
            Set(g, StateAt() + grp::kStateAccumulator, 3.0f);
            SubEmitter::SubEmit(record, controller, g, 0.1f);
        }
        ASSERT_EQ(EmitterTypeTable::CountParticles(child), 6u);
        // Clearing the bit only marks the particle; the tick below removes it and purges its
        // children.
        ClearStateBits(doomed, 1u << 2);
        EmitterTypeTable::EmitterTick(record, 0.1f, 1);
        EXPECT_EQ(Live(record), std::vector<std::uint8_t*>{kept});
        const std::vector<std::uint8_t*> children = Live(child);
        EXPECT_EQ(children.size(), 3u);
        for (std::uint8_t* p : children) {
            // Counting three survivors is not enough, since they could be the wrong three; each
            // must name the kept particle as its owner.
            EXPECT_EQ(Get<std::uint8_t*>(p, kChildOwner),
                      reinterpret_cast<std::uint8_t*>(TransformOf(kept)));
        }
        EXPECT_EQ(TransformOf(kept)->referenceWord, 4u);
    }
}

TEST_F(SubEmitterTest, AnInactiveGroupParticleNeitherAgesNorMoves) {
    struct Case {
        bool active;
        float age;
        float velocityX;
        std::uint32_t children;
    };
    // Active over a step of 0.5: the age is 0.5, moving 1 unit gives a velocity of 1 / 0.5 = 2,
    // and 10 x 0.5 emits 5 children. The inactive particle does none of this.
    const Case cases[] = {{true, 0.5f, 2.0f, 5}, {false, 0.0f, 0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        Build({3, sub::kModePerSecond, 10.0f});
        std::uint8_t* group = NewGroupParticle();
        if (!c.active) ClearStateBits(group, 1u << 0);
        // The particle's matrix moves one unit along x over the step.
        Set(group, grp::kMatrix + 48, 1.0f);
        // The tick derives the velocity from the change between the transform's earlier matrix, at
        // the origin, and the particle's matrix just moved to x = 1.
        EmitterTypeTable::EmitterTick(record, 0.5f, 1);
        EXPECT_FLOAT_EQ(Get<float>(group, grp::kAge), c.age);
        EXPECT_FLOAT_EQ(TransformOf(group)->velocity.m[3][0], c.velocityX);
        EXPECT_EQ(EmitterTypeTable::CountParticles(child), c.children);
    }
}

TEST_F(SubEmitterTest, Type8ChildrenHoldTheGroupAndSeeTheParticleOnlyWhileItEmits) {
    Build({8, sub::kModePerSecond, 10.0f});
    // The link to the group record is in place as soon as the record is started, before any group
    // particle exists.
    EXPECT_EQ(Get<std::uint8_t*>(child, grp::kChildParentEmitter), record);
    NewGroupParticle();
    EmitterTypeTable::EmitterTick(record, 0.5f, 1);
    EXPECT_EQ(EmitterTypeTable::CountParticles(child), 5u);
    // The link to the emitting particle is set only for the length of the emission, so after the
    // tick it must be null again and cannot point at a particle that has since died.
    EXPECT_EQ(Get<std::uint8_t*>(child, grp::kChildParticle), nullptr);
}

// A trail and a mesh child of a type-8 group, their particles holding the group particle that spawned them.
content::GroupChild TrailChild(const content::TrailSettings& trail) {
    // Places the owner pointer after the trail particle's own bytes, rounded up to a multiple of
    // 8: a size of 100 would give 107 & ~7 = 104. The template then ends 8 bytes later.
    const std::uint32_t owner = (TrailParticleBytes(4, trail.sampleCount) + 7) & ~7u;
    Bytes tpl(owner + 8, 0);
    Set(tpl.data(), 0, static_cast<std::uint32_t>(tpl.size()));
    const Bytes record = content::EmitterRecordWriter()
                             .Flags(em::kFlagGrowPool | em::kFlagRunning)
                             .Word(em::kCountA, 32)
                             .Word(em::kCountB, 1)
                             .Slot(effect_format::slot::kOwner, static_cast<std::int32_t>(owner))
                             .Template(tpl)
                             .Spawn(content::SpawnProgramWriter().ParentReference())
                             .Build();
    return {4, content::TrailRecordBytes(4, record, trail, {}), nullptr};
}

// The owner pointer takes the last 8 bytes of the particle: 184 + 8 = 192.
content::GroupChild MeshChild(const content::MeshFrames& frames) {
    constexpr std::uint32_t kMeshStride = 192;
    constexpr std::int32_t kMeshOwner = 184;
    Bytes tpl(kMeshStride, 0);
    Set(tpl.data(), 0, kMeshStride);
    content::EmitterRecordWriter writer;
    writer.Flags(em::kFlagGrowPool | em::kFlagRunning)
        .Word(em::kCountA, 32)
        .Word(em::kCountB, 1)
        .Slot(effect_format::slot::kOwner, kMeshOwner)
        .Template(tpl)
        .Spawn(content::SpawnProgramWriter().ParentReference());
    return {7, content::MeshRecordBytes(writer, frames, {6, 0, 1, 128, 0, 0}), nullptr};
}

// The group writes its links into child records of other emitter types, whose own fields start at
// byte 512. The links must stay clear of those fields while children are emitted.
TEST_F(SubEmitterTest, Type8LinksLeaveATrailAndAMeshChildsOwnFieldsAsTheFileGaveThem) {
    content::TrailSettings trail;
    trail.flags = zuno::trail_record::kFlagHeadCap;
    trail.sampleCount = 4;
    trail.interval = 0.125f;
    trail.decay = 2.0f;
    trail.curvatureWeight = 0.5f;
    content::MeshFrames frames;
    frames.halfExtents[0] = 0.25f;
    frames.halfExtents[1] = 0.5f;
    frames.halfExtents[2] = 0.75f;
    frames.thresholds = {10.0f};
    frames.numbers = {0};
    Build({.type = 8, .rate = 10.0f, .children = {TrailChild(trail), MeshChild(frames)}});
    std::uint8_t* trailChild = SubEmitter::Child(record, 0);
    std::uint8_t* meshChild = SubEmitter::Child(record, 1);
    // Both snapshots are taken after Build, so they catch whatever emitting changes; the half
    // extent compared below ties the mesh back to the value written.
    const Bytes trailWords(trailChild + 512, trailChild + zuno::trail_record::kSize);
    const Bytes meshWords(meshChild + 512, meshChild + effect_format::mesh::kContainer);
    NewGroupParticle();
    // 200 steps of 0.05 at a rate of 10 offer about 100 emissions to each child, ample for the
    // count checks that follow.
    for (int step = 0; step < 200; ++step) EmitterTypeTable::EmitterTick(record, 0.05f, 1);
    EXPECT_GT(EmitterTypeTable::CountParticles(trailChild), 4u);
    EXPECT_GT(EmitterTypeTable::CountParticles(meshChild), 4u);
    for (std::uint8_t* c : {trailChild, meshChild}) {
        EXPECT_EQ(Get<std::uint8_t*>(c, grp::kChildParentEmitter), record);
        EXPECT_EQ(Get<std::uint8_t*>(c, grp::kChildParticle), nullptr);
    }
    EXPECT_EQ(Bytes(trailChild + 512, trailChild + zuno::trail_record::kSize), trailWords);
    EXPECT_EQ(Bytes(meshChild + 512, meshChild + effect_format::mesh::kContainer), meshWords);
    EXPECT_FLOAT_EQ(Get<float>(meshChild, effect_format::mesh::kHalfExtents + 8), 0.75f);
    // A copied table's children name no group until the copy starts.
    EmitterTypeTable::ReleasePool(record, &heap);
    EmitterTypeTable::ClearRuntime(record);
    for (std::uint8_t* c : {trailChild, meshChild})
        EXPECT_EQ(Get<std::uint8_t*>(c, grp::kChildParentEmitter), nullptr);
    EmitterTypeTable::ResetEmitter(record);
    Set(record, effect_format::table::kRecordPoolField, pool);
    ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    // Starting the record again must restore the link, not only the first start from a fresh
    // image.
    EXPECT_EQ(Get<std::uint8_t*>(meshChild, grp::kChildParentEmitter), record);
}

// The group's own field trees start with the group and advance on its flagged updates and its region updates.
TEST_F(SubEmitterTest, TheGroupsForceFieldsStartWithItAndAdvanceOnFlaggedUpdatesAndRegionUpdates) {
    namespace ff = effect_format::field;
    // The y of 2 read back through Evaluate is the second parameter, which shows the field is
    // started and usable straight after Build.
    Build({.fields = {content::ForceFieldWriter(1).Params({1, 2, 3, 0}).Build()}});
    std::uint8_t* field = Item(grp::kFieldList);
    EXPECT_EQ(Get<std::uint32_t>(field, ff::kStarted), 1u);
    EXPECT_FLOAT_EQ(S_FORCE_FIELD::Evaluate(field, {0.0f, 0.0f, 0.0f, 1.0f}).y, 2.0f);
    EmitterTypeTable::EmitterTick(record, 0.25f, 1);
    // The last argument is 0 here, so this tick must leave the field's time alone: it stays 0.25,
    // and the region update then adds 0.5 to make 0.75.
    EmitterTypeTable::EmitterTick(record, 0.25f, 0);
    EXPECT_FLOAT_EQ(Get<float>(field, ff::kTime), 0.25f);
    EmitterTypeTable::UpdateRegion(record, nullptr, 0, 0.5f);
    EXPECT_FLOAT_EQ(Get<float>(field, ff::kTime), 0.75f);
}

TEST_F(SubEmitterTest, RestartPurgesTheParticlesChildrenAndKeepsIt) {
    Build({3, sub::kModePerSecond, 0.0f});
    std::uint8_t* restarted = NewGroupParticle();
    std::uint8_t* other = NewGroupParticle();
    for (std::uint8_t* g : {restarted, other}) {
        Set(g, grp::kStates + grp::kStateAccumulator, 2.0f);
        SubEmitter::SubEmit(record, controller, g, 0.1f);
    }
    // The restart acts at once, without a tick: the two children of this particle go, and its
    // reference word falls from 3 to 1. The particle keeps its slot and stays live.
    EmitterTypeTable::RowOf(record).restartParticle(record, restarted);
    EXPECT_EQ(Live(record).size(), 2u);
    EXPECT_EQ(TransformOf(restarted)->kind, grp::kOwnerLive);
    EXPECT_EQ(TransformOf(restarted)->referenceWord, 1u);
    // The two children left belong to the other group particle.
    EXPECT_EQ(EmitterTypeTable::CountParticles(child), 2u);
}

TEST_F(SubEmitterTest, LivenessFollowsTheFadeFactorAndTheChildren) {
    Build({3, sub::kModePerSecond, 0.0f});
    std::uint8_t* group = NewGroupParticle();
    EXPECT_TRUE(EmitterTypeTable::IsAlive(record));
    // A faded table keeps only living children alive.
    Set(image.data(), effect_format::table::kFadeFactor, 0.001f);
    // The group particle still exists but has no children, and with the table faded it no longer
    // keeps the record alive by itself.
    EXPECT_FALSE(EmitterTypeTable::IsAlive(record));
    Set(group, grp::kStates + grp::kStateAccumulator, 1.0f);
    SubEmitter::SubEmit(record, controller, group, 0.1f);
    // One living child is enough to count as alive again, although the fade factor has not
    // changed.
    EXPECT_TRUE(EmitterTypeTable::IsAlive(record));
}

TEST_F(SubEmitterTest, CommandsReachTheMembersAndType8RenderSettings) {
    Build({8, sub::kModePerSecond, 0.0f});
    std::uint8_t* group = NewGroupParticle();
    Set(group, grp::kState8 + grp::kStateAccumulator, 3.0f);
    SubEmitter::SubEmit(record, controller, group, 0.1f);
    ASSERT_EQ(EmitterTypeTable::CountParticles(child), 3u);
    // Command 7 resets every child: its particles go.
    S_GROUP_COMMAND reset = {
        effect_command::Make(effect_command::kEveryTarget, effect_command::kGroupRecords, 1), 0, nullptr,
        nullptr};
    // Resetting children through the group must also drop their references; otherwise TearDown
    // could not get every block back.
    EmitterTypeTable::Command(record, 7, &reset, nullptr);
    EXPECT_EQ(EmitterTypeTable::CountParticles(child), 0u);
    // Commands 12 and 13 carry the colour and width in words 16 and 20.
    std::uint32_t in[6] = {0, 0, 0, 0, 0x80402010u, 0x40000000u};
    // The values sit at indices 4 and 5, which are bytes 16 and 20. 0x40000000 is the bit pattern
    // of the float 2.0, so comparing words avoids any rounding.
    EmitterTypeTable::Command(record, 12, in, nullptr);
    std::uint32_t out[6] = {};
    EmitterTypeTable::Command(record, 13, nullptr, out);
    EXPECT_EQ(out[4], in[4]);
    EXPECT_EQ(out[5], in[5]);
    // Only a newly emitted particle is checked, which shows that the colour is carried over to
    // particles spawned after the command.
    EXPECT_EQ(Get<std::uint32_t>(NewGroupParticle(), grp::kColour8), in[4]);
}

// Group particles come and go at random, and their children die at random: no child outlives its owner, and
// every block goes back to the pool.
TEST_F(SubEmitterTest, PurgeSoak) {
    constexpr int kGroups = 1000;
    constexpr int kSteps = 10000;
    // The count word is only 64 while the loop keeps about 1000 group particles going, so the
    // record has to grow well beyond its first block.
    Build({3, sub::kModePerSecond, 0.5f, 0, 64});
    // A plain congruential draw: the soak makes millions of them.
    std::uint32_t seed = 141;
    // Returns a value from 0 up to but not including 1: the upper 24 bits of the seed, divided by
    // 2 to the 24th, fit a float exactly. The multiplication wraps by design in unsigned
    // arithmetic. The int argument is ignored.
    const auto unit = [&seed](int) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const int random = 0;
    std::uint32_t purged = 0;
    for (int step = 0; step < kSteps; ++step) {
        std::uint32_t groups = 0;
        EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* g, S_PARTICLE_BLOCK*) {
            ++groups;
            // About 5 in 1000 are marked each step. They still count as live until the tick, so
            // their replacements arrive in the next step.
            if (unit(random) < 0.005f) ClearStateBits(g, 1u << 2);
        });
        for (; groups < kGroups; ++groups) {
            std::uint8_t* g = NewGroupParticle();
            ASSERT_NE(g, nullptr);
            // A random start staggers the emissions. At rate 0.5 a step of 0.02 adds 0.01, so a
            // group particle emits about once in 100 steps.
            Set(g, grp::kStates + grp::kStateAccumulator, unit(random));
        }
        EmitterTypeTable::ForEachLive(child, [&](std::uint8_t* p, S_PARTICLE_BLOCK* block) {
            // Children are killed inside the walk, which must therefore continue correctly past a
            // slot that has just been freed.
            if (unit(random) < 0.02f) EmitterTypeTable::KillParticle(child, p, block);
        });
        const std::uint32_t before = EmitterTypeTable::CountParticles(child);
        EmitterTypeTable::EmitterTick(record, 0.02f, 1);
        // Counts the ticks after which fewer children remain. Emission in the same tick can hide a
        // purge, so this is a lower bound, used only to show that purges did happen.
        if (EmitterTypeTable::CountParticles(child) < before) ++purged;
        // The full check below visits every particle, so it runs only on every 500th step, 20
        // times in all.
        if (step % 500 != 0) continue;
        std::set<const std::uint8_t*> owners;
        for (std::uint8_t* g : Live(record)) owners.insert(reinterpret_cast<std::uint8_t*>(TransformOf(g)));
        std::map<const std::uint8_t*, std::uint32_t> held;
        for (std::uint8_t* p : Live(child)) {
            const auto* owner = Get<const std::uint8_t*>(p, kChildOwner);
            // An owner address that matches no live group particle would mean a child outlived the
            // particle it refers to.
            ASSERT_TRUE(owners.count(owner) == 1) << "step " << step;
            ++held[owner];
        }
        for (std::uint8_t* g : Live(record))
            ASSERT_EQ(TransformOf(g)->referenceWord,
                      1 + held[reinterpret_cast<std::uint8_t*>(TransformOf(g))]);
    }
    EXPECT_GT(purged, 0u);
    EmitterTypeTable::ReleasePool(record, &heap);
    // Tells TearDown the record is already released, so it goes straight to comparing the pool's
    // free bytes.
    record = nullptr;
}

}  // namespace
}  // namespace zuno
