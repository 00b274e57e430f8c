/*
 * Builds effect files in memory, loads them through CEffectObject::Load and checks the result:
 * containers, emitters, flags, reference counts, clones, child particles and list links. The
 * fixture keeps the file bytes, the stream over them and a counting heap as members, so that they
 * outlive the load. Several tests damage the bytes or make an allocation fail and then expect a
 * null object. Tag 9 on the heap is the shared measure: it has to be back at zero after a refused
 * load, and at the end of a test once its objects are destroyed.
 */
#include "engine/effect/effect_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/sub_emitter.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/sample_effects.h"

namespace zuno {
namespace {

using Bytes = std::vector<std::uint8_t>;
using content::EffectFileWriter;

// Adds no GroupRecord, so GetFirstParentEmitter has nothing to find when this image is the first
// emitter of an effect.
Bytes FountainImage() {
    return content::EffectImageBuilder()
        .Controller(content::EmissionControllerWriter().Build())
        .Record(0, {})
        .Fade(1, 1.0f)
        .Build();
}

// The translation goes into elements 12 to 14, the fourth row of the matrix. At(1, 0, 0) therefore
// reads back as localMatrix.m[3][0] == 1 after a load.
content::Matrix At(float x, float y, float z) {
    content::Matrix m = content::EffectIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Two containers, the second with two emitters.
EffectFileWriter TwoContainers() {
    // In the braces the second value is the start time and the third the end. The first container
    // ends at 2.0, while the negative end of the second means that it has no fixed one. The writer
    // is returned instead of bytes so that a test can still add flags, a version or more
    // containers before Build.
    EffectFileWriter writer;
    writer.Container(At(1, 0, 0), {0.0f, 0.0f, 2.0f, 1})
        .Emitter(FountainImage())
        .Container(At(0, 2, 0), {0.0f, 0.5f, -1.0f, 1})
        .Emitter(FountainImage())
        .Emitter(content::EffectImageBuilder().GroupRecord(3, {}, {}).Build());
    return writer;
}

class CountedList : public CCountedResource {
public:
    // The list lives on a test's stack, so Destroy may only set a flag; a delete here would free
    // memory that new never gave out.
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

class EffectObjectTest : public ::testing::Test {
protected:
    // Copies the file into the member first, because the stream is given a bare pointer and
    // callers pass temporaries. Each call replaces the bytes of the one before.
    CEffectObject* Load(const Bytes& file) {
        bytes = file;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return CEffectObject::Load(&stream, &heap, nullptr);
    }
    // Also runs when an ASSERT leaves a test early, so objects still alive at that point are
    // reported here as well.
    void TearDown() override { EXPECT_EQ(heap.BytesInUseByTag(9), 0); }

    CFailingAllocator heap{1 << 21};
    Bytes bytes;
    CByteArrayInputStream stream;
};

TEST_F(EffectObjectTest, LoadsContainersAndEmitters) {
    CEffectObject* object = Load(TwoContainers().ObjectFlags(0x5).Build());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(object->GetContainerCount(), 2u);
    EXPECT_EQ(object->flags, 0x5u);
    CEffectContainer* second = object->GetContainer(1);
    EXPECT_EQ(second->emitterCount, 2u);
    EXPECT_EQ(second->startTime, 0.5f);
    // A container is its own first attachment, so slot 0 has to point back to it and not be null.
    EXPECT_EQ(second->attachments[0], second);
    EXPECT_EQ(second->emitters[0]->owner, second);
    EXPECT_EQ(object->GetContainer(0)->localMatrix.m[3][0], 1.0f);
    EXPECT_EQ(object->GetFirstParentEmitter(), nullptr);
    // Loading emits nothing; particles appear only once an emitter is updated.
    EXPECT_EQ(object->CountParticles(), 0u);
    object->Destroy();
}

// Each case is one file with the expected outcome. The container count is compared only for files
// that load, so refused cases just carry 0. The last case puts its bad emitter behind two whole
// containers and a good emitter, so the heap check also covers the undoing of a partly built
// object.
TEST_F(EffectObjectTest, HeadCases) {
    struct Case {
        const char* name;
        Bytes file;
        bool loads;
        std::uint32_t containers;
    };
    Bytes shortHead = TwoContainers().Build();
    // 19 bytes end the file inside the head, since even an entry offset of 20, used in the next
    // case, still lies below the head's end.
    shortHead.resize(19);
    Bytes entryBelowHead = TwoContainers().Build();
    const std::uint32_t twenty = 20;
    // The built bytes are patched in place; memcpy writes the field without relying on its
    // alignment inside the vector.
    std::memcpy(entryBelowHead.data() + effect_format::kHeadEntryOffset, &twenty, 4);
    Bytes hugeCount = TwoContainers().Build();
    // Declares 65536 containers while the file still holds two.
    const std::uint32_t huge = 0x10000;
    std::memcpy(hugeCount.data() + effect_format::kHeadContainerCount, &huge, 4);
    const Case cases[] = {
        {"5200 loads", TwoContainers().Build(), true, 2},
        {"5000 refused", TwoContainers().Version(0x30303035).Build(), false, 0},
        {"no containers", EffectFileWriter().Build(), true, 0},
        {"extra head skipped", TwoContainers().ExtraHead(12).Build(), true, 2},
        {"entry below the head refused", entryBelowHead, false, 0},
        {"short head", shortHead, false, 0},
        {"count above the limit", hugeCount, false, 0},
        {"emitter kind 0",
         EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(FountainImage(), {}, 0).Build(), false, 0},
        {"emitter kind 2 after a good one",
         TwoContainers()
             .Container(At(0, 0, 0), {})
             .Emitter(FountainImage())
             .Emitter(FountainImage(), {}, 2)
             .Build(),
         false, 0},
    };
    for (const Case& c : cases) {
        CEffectObject* object = Load(c.file);
        EXPECT_EQ(object != nullptr, c.loads) << c.name;
        if (object != nullptr) {
            EXPECT_EQ(object->GetContainerCount(), c.containers) << c.name;
            object->Destroy();
        }
        // Checked once per case, and not only in TearDown, so that a leak is reported with the
        // name of the file that caused it.
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << c.name;
    }
}

TEST_F(EffectObjectTest, EveryTruncationFailsWithNothingLeft) {
    const Bytes file = TwoContainers().Build();
    // Cuts the file to 0, 7, 14 and so on bytes, so lengths in between are not tried. At 0 the
    // vector is empty, and the stream may be given a null pointer with size 0.
    for (std::size_t n = 0; n < file.size(); n += 7) {
        EXPECT_EQ(Load(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << n;
    }
}

// Replaces one byte at a time by 0x00, 0x80 and 0xFF, so a file of 1000 bytes is loaded 3000
// times. Either outcome of the load is accepted. What counts is that an accepted file can be
// cloned, updated and destroyed, and that the heap is empty again afterwards.
TEST_F(EffectObjectTest, EveryCorruptedByteLoadsOrFailsCleanly) {
    for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
        for (std::size_t at = 0; at < sample.file.size(); ++at) {
            for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
                Bytes file = sample.file;
                file[at] = value;
                if (CEffectObject* object = Load(file)) {
                    CEffectObject* clone = object->Clone(&heap, nullptr);
                    ASSERT_NE(clone, nullptr) << sample.name << " " << at;
                    // The changed byte may be one of the counts, so both are checked before the
                    // first container and emitter are indexed.
                    if (clone->GetContainerCount() > 0 && clone->GetContainer(0)->emitterCount > 0) {
                        // One step makes the emitter work on the accepted data, which loading and
                        // cloning alone might not do.
                        clone->GetContainer(0)->emitters[0]->Update(0.1f);
                    }
                    clone->Destroy();
                    object->Destroy();
                }
                // An ASSERT, because bytes left over from one variant would make the check fail
                // for all later ones too.
                ASSERT_EQ(heap.BytesInUseByTag(9), 0) << sample.name << " " << at << " " << int{value};
            }
        }
    }
}

TEST_F(EffectObjectTest, HeaderFlagsOutsideTheirBitsHaveNoEffect) {
    Bytes file = TwoContainers().Build();
    // The value is 0xFFF3FFFF: 3 in bits 16 to 19 and ones everywhere else. Only those four bits
    // may reach the object, which gives 0x3.
    const std::uint32_t flags = 0xFFF0FFFF | (0x3u << 16);
    std::memcpy(file.data() + effect_format::kHeadFlags, &flags, 4);
    CEffectObject* object = Load(file);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->flags, 0x3u);
    object->Destroy();
}

TEST_F(EffectObjectTest, FailedAllocationsLeaveNothing) {
    const Bytes file = TwoContainers().Build();
    for (std::int32_t k = 1; k <= 6; ++k) {
        // One request fails per load, so the load has to give back whatever it had obtained before
        // that point. The 0 after the load switches the failure off again.
        heap.FailRequest(k);
        CEffectObject* object = Load(file);
        heap.FailRequest(0);
        EXPECT_EQ(object, nullptr) << k;
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << k;
    }
}

TEST_F(EffectObjectTest, CloneSharesTheTextureListAndCopiesTheImages) {
    // The list starts with the test's own reference, count 1. The object raises it to 2 and the
    // clone to 3, and destroying them brings it back to 1. Since the test's reference is never
    // dropped, the list's Destroy must not run.
    CountedList list;
    CEffectObject* object = Load(TwoContainers().ObjectFlags(0x2).Build());
    ASSERT_NE(object, nullptr);
    object->SetTextureList(&list);
    EXPECT_EQ(list.GetRefCount(), 2);
    CEffectObject* clone = object->Clone(&heap, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->refCount, 1);
    EXPECT_EQ(clone->flags, 0x2u);
    EXPECT_EQ(clone->textureList, &list);
    EXPECT_EQ(list.GetRefCount(), 3);
    // Emitters are stored as CEffect pointers, and the table accessors need CParticleEffect. The
    // cast is unchecked and relies on the file holding a particle image at this index.
    auto* source = static_cast<CParticleEffect*>(object->GetContainer(1)->emitters[1]);
    auto* copy = static_cast<CParticleEffect*>(clone->GetContainer(1)->emitters[1]);
    EXPECT_EQ(copy->owner, clone->GetContainer(1));
    // Compares raw bytes over the source's size, so a table value that differed from copy to copy
    // would fail here.
    EXPECT_EQ(std::memcmp(copy->GetTable(), source->GetTable(), source->GetTableSize()), 0);
    // The copy's first emitter record is a sub-emitter only in the second container; the first is a fountain.
    EXPECT_EQ(clone->GetFirstParentEmitter(), nullptr);
    clone->Destroy();
    EXPECT_EQ(list.GetRefCount(), 2);
    object->Destroy();
    EXPECT_EQ(list.GetRefCount(), 1);
    EXPECT_FALSE(list.destroyed);
}

TEST_F(EffectObjectTest, FirstParentEmitterIsASubEmitterRecord) {
    EffectFileWriter writer;
    writer.Container(At(0, 0, 0), {}).Emitter(content::EffectImageBuilder().GroupRecord(8, {}, {}).Build());
    CEffectObject* object = Load(writer.Build());
    ASSERT_NE(object, nullptr);
    std::uint8_t* record = object->GetFirstParentEmitter();
    ASSERT_NE(record, nullptr);
    std::uint32_t type;
    // The type is the second 32-bit word of the record. It is copied out because the record is
    // only a byte pointer, and it is read before Destroy.
    std::memcpy(&type, record + 4, 4);
    EXPECT_EQ(type, 8u);
    object->Destroy();
}

// A controller feeds a type-3 group whose particles emit into a sprite child: the child's particles count as
// the effect's, and the first parent emitter reaches them.
TEST_F(EffectObjectTest, ChildEmittersCountAndAreReachedThroughTheFirstParentEmitter) {
    namespace grp = effect_format::group;
    namespace em = effect_format::emitter;
    // Everything not set below stays zero. The first word repeats the template's own size, 352,
    // and the single state gets a rate of 30.
    Bytes groupTemplate(352, 0);
    const std::uint32_t stride = 352;
    const std::uint32_t states = 1;
    const float rate = 30.0f;
    std::memcpy(groupTemplate.data(), &stride, 4);
    std::memcpy(groupTemplate.data() + grp::kStateCount, &states, 4);
    std::memcpy(groupTemplate.data() + grp::kStates + grp::kStateRate, &rate, 4);
    Bytes childTemplate(112, 0);
    // 112 fits into one byte, so on a little-endian machine setting the lowest byte is enough to
    // store the 32-bit size.
    childTemplate[0] = 112;
    // The group and its child use the same flags and counts, so they differ only in the template
    // passed in.
    const auto record = [](const Bytes& tpl) {
        return content::EmitterRecordWriter()
            .Flags(em::kFlagGrowPool | em::kFlagRunning)
            .Word(em::kCountA, 16)
            .Word(em::kCountB, 1)
            .Template(tpl)
            .Build();
    };
    content::GroupParts parts;
    parts.children.push_back({0, record(childTemplate), nullptr});
    parts.instances.push_back({content::EmitterInstanceWriter().Constant(36, 1.0f).Build(), 0});
    parts.controllers.push_back({grp::sub::kModePerSecond, 0, {}, {0}});
    const Bytes image = content::EffectImageBuilder()
                            .Controller(content::EmissionControllerWriter().Rate(10.0f).Build(), {0})
                            .InstanceOf(0, content::EmitterInstanceWriter().Constant(36, 1.0f).Build())
                            .GroupRecord(3, record(groupTemplate), parts)
                            .Build();
    EffectFileWriter writer;
    writer.Container(At(0, 0, 0), {}).Emitter(image);
    CEffectObject* object = Load(writer.Build());
    ASSERT_NE(object, nullptr);
    CEffect* emitter = object->GetContainer(0)->emitters[0];
    emitter->Reset();
    // Thirty steps of 1/30 add up to 1.0 of effect time. The run has to be long enough for group
    // particles to appear first and then to feed the child.
    for (int i = 0; i < 30; ++i) emitter->Update(1.0f / 30.0f);
    std::uint8_t* group = object->GetFirstParentEmitter();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(SubEmitter::ChildCount(group), 1u);
    const std::uint32_t children = EmitterTypeTable::CountParticles(SubEmitter::Child(group, 0));
    EXPECT_GT(children, 0u);
    // Strictly greater, because the total has to include the group's own particles on top of the
    // child's.
    EXPECT_GT(object->CountParticles(), children);
    object->Destroy();
}

TEST_F(EffectObjectTest, DestroyUnlinksFromTheOwnersList) {
    // A file without containers is enough here, as only the links between the objects matter.
    const Bytes file = EffectFileWriter().Build();
    CEffectObject* a = Load(file);
    CEffectObject* b = Load(file);
    CEffectObject* c = Load(file);
    // Links the three by hand as a, b, c. Destroying b has to join its neighbours in both
    // directions.
    a->next = b;
    b->previous = a;
    b->next = c;
    c->previous = b;
    b->Destroy();
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    // Destroying a first needs the same unlinking, so that c no longer refers to it when its own
    // turn comes.
    a->Destroy();
    c->Destroy();
}

TEST_F(EffectObjectTest, ContainersOfALoadedEffectRunUntilTheirEnd) {
    CEffectObject* object = Load(TwoContainers().Build());
    ASSERT_NE(object, nullptr);
    CEffectContainer* first = object->GetContainer(0);
    // Sets the time directly instead of updating, which tests the end check alone. The end is
    // inclusive: with an end of 2.0 the container still runs at 1.0 and is finished at exactly
    // 2.0.
    first->time = 1.0f;
    EXPECT_FALSE(first->IsFinished());
    first->time = 2.0f;
    EXPECT_TRUE(first->IsFinished());
    // No fixed end: the emitters decide; fading them to nothing ends the container.
    CEffectContainer* second = object->GetContainer(1);
    EXPECT_FALSE(second->IsFinished());
    for (std::uint32_t i = 0; i < second->emitterCount; ++i) second->emitters[i]->SetEnabled(false);
    EXPECT_TRUE(second->IsFinished());
    object->Destroy();
}

}  // namespace
}  // namespace zuno
