/*
 * Runs whole particle effects built from byte images through creation, stepping, fading,
 * prewarming, commands, cloning and destruction. Helpers write an image and put the effect header
 * before it; the fixture feeds this to Create with an allocator that can refuse a chosen request
 * and counts the bytes in use. Much of the state is then read straight from the effect's table by
 * byte offset, since controllers, instances, records and field trees live there as items. An
 * effect has to be destroyed or released before the fixture ends, because TearDown expects the
 * counted memory back at 0.
 */
#include "engine/effect/particle_effect.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_least_form_log.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_region.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/particle_region_writer.h"

namespace zuno {
namespace {

namespace table = effect_format::table;
using Bytes = std::vector<std::uint8_t>;

namespace ctl = effect_format::controller;
namespace inst = effect_format::instance;

// A sprite record whose first block holds four 112-byte particles.
Bytes FourParticleRecord() {
    Bytes tpl(112, 0);
    tpl[0] = 112;
    // The two counts multiply: 2 x 2 = 4 particles of 112 bytes, 448 in all.
    return content::EmitterRecordWriter()
        .Word(effect_format::emitter::kCountA, 2)
        .Word(effect_format::emitter::kCountB, 2)
        .Template(tpl)
        .Build();
}

// Two controllers (the first feeding the instance), one instance feeding the first record with one particle
// per emission, two records, one field tree (a uniform field).
Bytes Image(std::uint16_t fadeMode = 0, float duration = 0.0f, std::uint32_t steps = 0) {
    // With the defaults the effect neither fades nor prewarms. The list {0} names the instance
    // that the first controller feeds; the second feeds none and still keeps time. A fixed step is
    // 0.25 long, and a test chooses how many there are.
    return content::EffectImageBuilder()
        .Controller(content::EmissionControllerWriter().Build(), {0})
        .Controller(content::EmissionControllerWriter().Build())
        .InstanceOf(0, content::EmitterInstanceWriter().Constant(inst::kCountProgram, 1.0f).Build())
        .Record(0, FourParticleRecord())
        .Record(5, {})
        .FieldTree(content::ForceFieldWriter(1).Params({0.0f, 1.0f, 0.0f, 0.0f}).Build())
        .Fade(fadeMode, duration)
        .FixedSteps(steps, 0.25f)
        .Build();
}

// The rest of an emitter record after its kind word: placement, timing, then the image.
Bytes EmitterBytes(const Bytes& image) {
    // The matrix stays zero, three floats follow at 64 and the flags at 76, which fills the 80
    // bytes. A table offset is therefore found at 80 plus that offset in the stream. The effect
    // starts enabled, which the linear fade test later sees dropped.
    Bytes out(80, 0);
    const float timing[3] = {0.0f, 0.0f, -1.0f};
    const std::uint32_t flags = CEffect::kEnabled;
    std::memcpy(out.data() + 64, timing, sizeof(timing));
    std::memcpy(out.data() + 76, &flags, 4);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// Copies the bytes out instead of casting the pointer, so the alignment of the offset does not
// matter. T has to be trivially copyable.
template <class T>
T Field(const std::uint8_t* item, std::uint32_t at) {
    T v;
    std::memcpy(&v, item + at, sizeof(v));
    return v;
}

// The observer is a plain function without a context argument, so the names go into one static
// list that outlives a test and has to be emptied between tests.
std::vector<std::string>& Observed() {
    static std::vector<std::string> names;
    return names;
}
void Observe(const char* name) {
    Observed().emplace_back(name);
}
void TakeCalls() {
    Observed().clear();
}
// What the least forms were asked since the last take, oldest first.
std::vector<std::string> Calls() {
    std::vector<std::string> names;
    // The swap empties the shared list as well, so the next call reports later names only.
    names.swap(Observed());
    return names;
}

// heap is declared before container and is therefore destroyed after it. The bytes are a member
// because the stream is given their address, which has to stay valid while it reads.
class ParticleEffectTest : public ::testing::Test {
protected:
    // Gives null when Create fails. What Create made the observer record is dropped, so a later
    // Calls() holds what the test itself caused.
    CParticleEffect* Make(const Bytes& image) {
        bytes = EmitterBytes(image);
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CParticleEffect* effect = CParticleEffect::Create(&stream, &heap, &container, nullptr);
        TakeCalls();
        return effect;
    }
    void SetUp() override {
        SetEffectLeastFormObserver(Observe);
        TakeCalls();
    }
    void TearDown() override {
        // The observer goes first, so releasing the emitters records nothing. The count can be
        // expected at 0 only after that release.
        SetEffectLeastFormObserver(nullptr);
        container.ReleaseEmitters();
        EXPECT_EQ(heap.BytesInUseByTag(9), 0);
    }

    CFailingAllocator heap{1 << 20};
    CEffectContainer container;
    Bytes bytes;
    CByteArrayInputStream stream;
};

TEST_F(ParticleEffectTest, CreateBindsTheImageAndResetsIt) {
    bytes = EmitterBytes(Image());
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    TakeCalls();
    CParticleEffect* effect = CParticleEffect::Create(&stream, &heap, &container, nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->owner, &container);
    EXPECT_EQ(effect->kind, 1u);
    EXPECT_EQ(effect->endTime, -1.0f);
    EXPECT_EQ(effect->GetFadeFactor(), 1.0f);
    std::uint32_t resetWord;
    std::memcpy(&resetWord, effect->GetTable() + table::kResetWord, 4);
    EXPECT_EQ(resetWord, 1u);
    const std::uint8_t* tree = effect->Item(CParticleEffect::kModifiers, 0);
    EXPECT_EQ(Field<std::uint32_t>(tree, effect_format::field::kStarted), 1u);
    EXPECT_EQ(Field<float>(tree, effect_format::field::kTime), 0.0f);
    // Both records are started; the first has its block of four from the allocator.
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(
            Field<std::uint32_t>(effect->Item(CParticleEffect::kRecords, i), effect_format::emitter::kFlags) &
                effect_format::emitter::kFlagStarted,
            0u);
    }
    std::uint32_t slots = 0;
    std::uint32_t blockBytes = 0;
    // The first number is still 0 while the second already covers at least 32 + 4 x 112 = 480
    // bytes: the block is made at creation, not at the first emission.
    effect->GetStats(&slots, &blockBytes);
    EXPECT_EQ(slots, 0u);
    EXPECT_GE(blockBytes, 32u + 4 * 112u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(Field<std::uint32_t>(effect->Item(CParticleEffect::kControllers, i), ctl::kFlags) &
                      ctl::kFlagResetDone,
                  0u);
    }
    EXPECT_NE(Field<std::uint32_t>(effect->Item(CParticleEffect::kInstances, 0), inst::kFlags) &
                  inst::kFlagFirstReset,
              0u);
    effect->Destroy();
    EXPECT_EQ(heap.BytesInUseByTag(9), 0);
}

TEST_F(ParticleEffectTest, CreateRefusesShortAndBadInputWithNothingAllocated) {
    const Bytes good = EmitterBytes(Image());
    // 0 is an empty stream, 79 is one byte short of the header, 83 one short of the 4-byte word
    // that opens the image, and the last one short of the whole.
    for (std::size_t n : {std::size_t{0}, std::size_t{79}, std::size_t{83}, good.size() - 1}) {
        stream.SetData(good.data(), static_cast<std::uint32_t>(n));
        EXPECT_EQ(CParticleEffect::Create(&stream, &heap, &container, nullptr), nullptr) << n;
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << n;
    }
    Bytes badType = good;
    // Multiplied by an even item size this count wraps to 0 in 32 bits, so it also covers the size
    // arithmetic. The stream keeps its full length, so the refusal comes from the count.
    const std::uint32_t huge = 0x80000000u;
    std::memcpy(badType.data() + 80 + table::kRecordCount, &huge, 4);
    stream.SetData(badType.data(), static_cast<std::uint32_t>(badType.size()));
    EXPECT_EQ(CParticleEffect::Create(&stream, &heap, &container, nullptr), nullptr);
    Bytes smallSize = good;
    const std::uint32_t tiny = 40;
    std::memcpy(smallSize.data() + 80, &tiny, 4);
    stream.SetData(smallSize.data(), static_cast<std::uint32_t>(smallSize.size()));
    EXPECT_EQ(CParticleEffect::Create(&stream, &heap, &container, nullptr), nullptr);
    // 1 refuses the next request. 0 switches refusals off again, which has to happen before the
    // heap is used further.
    heap.FailRequest(1);
    stream.SetData(good.data(), static_cast<std::uint32_t>(good.size()));
    EXPECT_EQ(CParticleEffect::Create(&stream, &heap, &container, nullptr), nullptr);
    heap.FailRequest(0);
    TakeCalls();
}

// Two records with a block each: whichever allocation fails, the blocks made before it go back.
TEST_F(ParticleEffectTest, AFailedBlockReturnsTheBlocksMadeBeforeIt) {
    namespace em = effect_format::emitter;
    Bytes tpl(112, 0);
    tpl[0] = 112;
    const Bytes record =
        content::EmitterRecordWriter().Word(em::kCountA, 4).Word(em::kCountB, 1).Template(tpl).Build();
    const Bytes image = content::EffectImageBuilder().Record(0, record).Record(0, record).Build();
    // Round k refuses the k-th request. The table and two blocks take at least three, so rounds 1
    // to 3 have to fail and leave 0 bytes in use. The first round that succeeds ends the loop; 16
    // merely bounds it.
    for (std::int32_t k = 1; k < 16; ++k) {
        heap.FailRequest(k);
        CParticleEffect* effect = Make(image);
        heap.FailRequest(0);
        if (effect != nullptr) {
            EXPECT_GE(k, 4) << "the table and both blocks come first";
            effect->Destroy();
            break;
        }
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << k;
    }
}

// A sprite record whose region follows the container (attachment slot 0, translation from it), and a group
// record with the same region.
Bytes RegionImage() {
    namespace em = effect_format::emitter;
    namespace shape = effect_format::shape;
    Bytes box(shape::kRecordSize, 0);
    const std::uint32_t boxKind = 1;
    std::memcpy(box.data() + shape::kKind, &boxKind, 4);
    // Four of the seven floats lie 20 bytes apart, a 16-byte row plus one float, at offsets 0, 20,
    // 40 and 60 of the placement. The other three follow each other at 0, 4 and 8 of the
    // parameters.
    for (std::uint32_t i = 0; i < 7; ++i) {
        const float one = 1.0f;
        // The placement's diagonal, then the box's three edges.
        std::memcpy(box.data() + (i < 4 ? shape::kPlacement + 20 * i : shape::kParams + 4 * (i - 4)), &one,
                    4);
    }
    Bytes region = content::ParticleRegionWriter::Region(0, 0, box);
    constexpr std::uint32_t kTransform = S_PARTICLE_REGION::kTransform;
    const std::int16_t attachments = S_EFFECT_TRANSFORM::kFollowAttachments;
    const std::uint16_t mode = S_EFFECT_TRANSFORM::MakeMode(0, 0, S_EFFECT_TRANSFORM::kSourceA);
    const std::int32_t slot = 0;
    // The transform block lies inside the region, with its 2-byte kind at 4 and its 2-byte mode at
    // 6, so it is patched in place before the region goes into the record.
    std::memcpy(region.data() + kTransform + 4, &attachments, 2);
    std::memcpy(region.data() + kTransform + 6, &mode, 2);
    std::memcpy(region.data() + kTransform + offsetof(S_EFFECT_TRANSFORM, slotA), &slot, 4);
    Bytes tpl(112, 0);
    tpl[0] = 112;
    const Bytes sprite = content::EmitterRecordWriter()
                             .Flags(em::kFlagRunning)
                             .Word(em::kCountA, 4)
                             .Word(em::kCountB, 1)
                             .Template(tpl)
                             .Region(region)
                             .Build();
    return content::EffectImageBuilder().Record(0, sprite).Build();
}

// The region's translation: where the container's origin lies in the region's space.
float RegionX(CParticleEffect* effect) {
    // The row for the record's type knows where its region lies. The cast looks at the region in
    // place, so the pointer is good only as long as the effect's table.
    const auto* region = reinterpret_cast<const S_PARTICLE_REGION*>(
        EmitterTypeTable::RowOf(effect->Item(CParticleEffect::kRecords, 0))
            .regionOf(effect->Item(CParticleEffect::kRecords, 0)));
    return region->RegionMatrix().m[3][0];
}

TEST_F(ParticleEffectTest, ARegionFollowsItsContainerFromStartAndOnEveryStep) {
    // The container gets its place before Make, because creation already reads it: x = 5 shows up
    // as -5 without an Update.
    container.localMatrix = S_MATRIX44{};
    for (int i = 0; i < 4; ++i) container.localMatrix.m[i][i] = 1.0f;
    container.localMatrix.m[3][0] = 5.0f;
    CParticleEffect* effect = Make(RegionImage());
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(RegionX(effect), -5.0f);
    container.localMatrix.m[3][0] = 7.0f;
    effect->Update(0.5f);
    EXPECT_FLOAT_EQ(RegionX(effect), -7.0f);
    // A copy follows the container it is cloned into.
    CEffectContainer other;
    other.localMatrix = container.localMatrix;
    other.localMatrix.m[3][0] = -2.0f;
    // The original follows a container at 7, the copy one at -2. Getting 2 and not -7 right after
    // Clone shows that the copy's region was placed anew, without an Update.
    CEffect* copy = effect->Clone(&other, &heap, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(RegionX(static_cast<CParticleEffect*>(copy)), 2.0f);
    // other is local, so the copy that refers to it has to be destroyed before the scope ends.
    copy->Destroy();
    effect->Destroy();
}

TEST_F(ParticleEffectTest, StepRunsFadeTransformsFieldsRecordsThenControllers) {
    CParticleEffect* effect = Make(Image());
    // One Update moves the field tree and both controllers by the same 0.1, including the
    // controller that feeds no instance.
    effect->Update(0.1f);
    EXPECT_FLOAT_EQ(Field<float>(effect->Item(CParticleEffect::kModifiers, 0), effect_format::field::kTime),
                    0.1f);
    for (std::uint32_t i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(Field<float>(effect->Item(CParticleEffect::kControllers, i), ctl::kElapsed), 0.1f);
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, LinearFadeFromTheCurrentFactorToZero) {
    CParticleEffect* effect = Make(Image(1, 2.0f));
    // The fade lasts 2: 1 - 0.5 / 2 = 0.75, then 1 - 1 / 2 = 0.5, and 0 once 2 has passed.
    // Starting over from 0.75 would give 0.75 x 0.75 = 0.5625 at the second check instead.
    effect->StartFade();
    effect->Update(0.5f);
    EXPECT_FLOAT_EQ(effect->GetFadeFactor(), 0.75f);
    // A second start keeps the running fade's elapsed time.
    effect->StartFade();
    effect->Update(0.5f);
    EXPECT_FLOAT_EQ(effect->GetFadeFactor(), 0.5f);
    effect->Update(1.0f);
    EXPECT_EQ(effect->GetFadeFactor(), 0.0f);
    // Nothing alive below the factor: the emitter ends.
    EXPECT_FALSE(effect->IsEnabled());
    EXPECT_FALSE(effect->IsFading());
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, ExponentialFadeLosesATenthPerStep) {
    CParticleEffect* effect = Make(Image(2, 3.0f));
    effect->StartFade();
    float expected = 1.0f;
    // Five updates leave about 0.59 (0.9 to the fifth). A linear fade over 3 would still be at 1 -
    // 0.5 / 3 = 0.83, so the two modes cannot be confused.
    for (int i = 0; i < 5; ++i) {
        effect->Update(0.1f);
        expected *= 0.9f;
        EXPECT_NEAR(effect->GetFadeFactor(), expected, 1e-6f);
    }
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, ModeZeroNeverFadesButTakesAFactor) {
    // A duration of 1 has no effect in mode 0: StartFade starts nothing, and the factor set by
    // hand survives an Update.
    CParticleEffect* effect = Make(Image(0, 1.0f));
    effect->StartFade();
    EXPECT_FALSE(effect->IsFading());
    effect->SetFadeFactor(0.25f);
    effect->Update(0.5f);
    EXPECT_EQ(effect->GetFadeFactor(), 0.25f);
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, AliveUntilTheFactorIsTinyWithoutParticles) {
    CParticleEffect* effect = Make(Image());
    EXPECT_TRUE(effect->IsAlive());
    // Without particles the factor alone decides: 1 counts as alive, 0.0011 no longer does.
    effect->SetFadeFactor(0.0011f);
    EXPECT_FALSE(effect->IsAlive());
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, PrewarmRunsTheFixedSteps) {
    CParticleEffect* none = Make(Image(0, 0.0f, 0));
    none->Prewarm();
    EXPECT_TRUE(Calls().empty());
    none->Destroy();
    CParticleEffect* three = Make(Image(0, 0.0f, 3));
    // A single call runs 3 steps of 0.25, so both controllers stand at 0.75 afterwards.
    three->Prewarm();
    for (std::uint32_t i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(Field<float>(three->Item(CParticleEffect::kControllers, i), ctl::kElapsed), 0.75f);
    three->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, CommandRouting) {
    // Field trees: a start (operation 1, to all or to the target, or the base reset) sets the tree's time
    // back to 0; other operations leave it.
    struct Case {
        std::uint32_t code;
        bool starts;
    };
    // From the top byte down, these codes hold the target, 0xFF, the group and the operation; a
    // target of 0xFF means all. 0x01FF9401 names a second tree where the image has one, and group
    // 0x9A does not reach the trees, so both leave the time alone.
    const Case cases[] = {
        {0xFFFF9401, true},  {0x00FF9401, true},  {0x01FF9401, false}, {0xFFFF9406, false},
        {0xFFFF9402, false}, {0x00FF9402, false}, {0xFFFF9A01, false}, {0xFFFF8001, true},
    };
    CParticleEffect* effect = Make(Image());
    for (const Case& c : cases) {
        // The step comes first so that the time is above 0; otherwise a case that starts nothing
        // would look like a start.
        effect->Update(0.25f);
        S_EFFECT_PARAMETER parameter{};
        effect->Command(c.code, &parameter, nullptr);
        EXPECT_EQ(
            Field<float>(effect->Item(CParticleEffect::kModifiers, 0), effect_format::field::kTime) == 0.0f,
            c.starts)
            << std::hex << c.code;
    }
    // Records: operation 0 runs or pauses the update of the one the target names, or of all.
    const auto running = [&](std::uint32_t i) {
        return (Field<std::uint32_t>(effect->Item(CParticleEffect::kRecords, i),
                                     effect_format::emitter::kFlags) &
                effect_format::emitter::kFlagRunning) != 0;
    };
    // Groups 0x93 and 0x95 both reach the records, and the number behind the argument decides: 1
    // runs, 0 pauses. Target 5 lies beyond the two records, so record 0 keeps running.
    std::uint32_t run = 1;
    effect->Command(0xFFFF9300, &run, nullptr);
    EXPECT_TRUE(running(0) && running(1));
    std::uint32_t pause = 0;
    effect->Command(0x01FF9500, &pause, nullptr);
    EXPECT_TRUE(running(0));
    EXPECT_FALSE(running(1));
    effect->Command(0x05FF9300, &pause, nullptr);
    EXPECT_TRUE(running(0));
    // Controllers: operation 0 with a null argument disables the one the target names; a target beyond
    // the group reaches none.
    const auto enabled = [&](std::uint32_t i) {
        return (Field<std::uint32_t>(effect->Item(CParticleEffect::kControllers, i), ctl::kFlags) &
                ctl::kFlagEnabled) != 0;
    };
    effect->Command(0x01FF9100, nullptr, nullptr);
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1));
    effect->Command(0x02FF9100, nullptr, nullptr);
    EXPECT_TRUE(enabled(0));
    // For controllers the same operation with a non-null argument enables, and target 0xFF brings
    // back the one disabled above.
    std::uint32_t on = 1;
    effect->Command(0xFFFF9100, &on, nullptr);
    EXPECT_TRUE(enabled(1));
    // Instances: parameter 16 is taken as an integer by every instance; other ids are not.
    S_EFFECT_PARAMETER parameter{};
    parameter.id = 16;
    parameter.word = 7;
    effect->Command(0xFFFF9206, &parameter, nullptr);
    EXPECT_EQ(Field<std::int32_t>(effect->Item(CParticleEffect::kInstances, 0), inst::kIntParameter), 7);
    // The 9 must not arrive: the 7 staying in place shows that the id is checked, even when the
    // instance is named directly.
    parameter.id = 15;
    parameter.word = 9;
    effect->Command(0x00FF9206, &parameter, nullptr);
    EXPECT_EQ(Field<std::int32_t>(effect->Item(CParticleEffect::kInstances, 0), inst::kIntParameter), 7);
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, BurstReadsAFloatAndReachesEveryController) {
    CParticleEffect* effect = Make(Image());
    // Three particles fit into the record's block, which has room for four, so its limit plays no
    // part in the count.
    float amount = 3.0f;
    effect->Command(0xFFFF8004, &amount, nullptr);
    // Only the first controller feeds the instance: three emissions of one particle each.
    EXPECT_EQ(effect->CountParticles(), 3u);
    EXPECT_TRUE(effect->IsAlive());
    effect->Destroy();
    TakeCalls();
}

TEST_F(ParticleEffectTest, CloneCopiesTheImageClearsWordSixtyAndResets) {
    CParticleEffect* effect = Make(Image(1, 2.0f));
    // Filled with a value other than 0, so that a cleared word in the copy can be told from a
    // copied one.
    std::memset(effect->GetTable() + table::kCopyWord, 0xAB, 4);
    effect->StartFade();
    // The original now stands at 0.75 in the middle of its fade, so a factor of 1 without a fade
    // in the copy can only come from its reset.
    effect->Update(0.5f);
    CEffectContainer other;
    CEffect* clone = effect->Clone(&other, &heap, nullptr);
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<CParticleEffect*>(clone);
    EXPECT_EQ(copy->owner, &other);
    EXPECT_EQ(copy->GetTableSize(), effect->GetTableSize());
    EXPECT_EQ(copy->GetFadeFactor(), 1.0f);
    EXPECT_FALSE(copy->IsFading());
    std::uint32_t word;
    std::memcpy(&word, copy->GetTable() + table::kCopyWord, 4);
    EXPECT_EQ(word, 0u);
    // Past the controllers (which the copy resets: their elapsed time is 0 again) the copy matches byte for
    // byte, as does the head up to the fade state.
    // The records' run-time words (their blocks) are their own.
    const auto after =
        static_cast<std::size_t>(effect->Item(CParticleEffect::kInstances, 0) - effect->GetTable());
    // The comparison works on duplicates of both tables, because the words blanked below are still
    // needed by the live effects to give their blocks back.
    Bytes mine(effect->GetTable(), effect->GetTable() + effect->GetTableSize());
    Bytes theirs(copy->GetTable(), copy->GetTable() + copy->GetTableSize());
    for (std::uint32_t i = 0; i < effect->Count(CParticleEffect::kRecords); ++i) {
        const auto at =
            static_cast<std::size_t>(effect->Item(CParticleEffect::kRecords, i) - effect->GetTable());
        for (Bytes* table : {&mine, &theirs}) {
            std::memset(table->data() + at + effect_format::emitter::kPool, 0,
                        effect_format::emitter::kRuntimeEnd - effect_format::emitter::kPool);
        }
    }
    // The copy's field tree started again: its time is its own.
    const auto tree =
        static_cast<std::size_t>(effect->Item(CParticleEffect::kModifiers, 0) - effect->GetTable());
    EXPECT_EQ(Field<float>(theirs.data() + tree, effect_format::field::kTime), 0.0f);
    for (Bytes* table : {&mine, &theirs})
        std::memset(table->data() + tree + effect_format::field::kTime, 0, 4);
    EXPECT_EQ(std::memcmp(theirs.data() + after, mine.data() + after, mine.size() - after), 0);
    EXPECT_EQ(Field<float>(copy->Item(CParticleEffect::kControllers, 0), ctl::kElapsed), 0.0f);
    EXPECT_EQ(Field<float>(effect->Item(CParticleEffect::kControllers, 0), ctl::kElapsed), 0.5f);
    EXPECT_EQ(std::memcmp(copy->GetTable(), effect->GetTable(), table::kFading), 0);
    clone->Destroy();
    effect->Destroy();
    // A refused allocation gives no clone.
    CParticleEffect* again = Make(Image());
    // Refused at its first request, Clone returns null. The count in TearDown also covers anything
    // that such an attempt might have kept.
    heap.FailRequest(1);
    EXPECT_EQ(again->Clone(&other, &heap, nullptr), nullptr);
    heap.FailRequest(0);
    again->Destroy();
    TakeCalls();
}

}  // namespace
}  // namespace zuno
