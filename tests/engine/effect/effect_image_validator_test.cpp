/*
 * Checks ValidateEffectTableImage on effect images held as byte vectors. The content builders lay
 * out an image, a case changes a few bytes or one builder argument, and the validator must either
 * accept it with kNone or refuse it with the expected fault. Parts of an image name each other by
 * self-relative words, each holding the signed distance from itself to its target, so small
 * helpers turn such words into addresses and Put writes new distances. Many limits are pinned by a
 * pair of cases, the last accepted value and the first refused one, and both must move if a limit
 * does.
 */
#include "engine/effect/effect_image_validator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/effect_format.h"
#include "engine/effect/programs/effect_program_format.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/effect_program_writer.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace table = effect_format::table;
using Bytes = std::vector<std::uint8_t>;

// Holds a controller, an instance, two records and a field tree, so that each table a FaultCase
// can name has an entry to spoil. The second record is needed by RecordNamedTwice and
// RecordTypeTwelve, which work on entry 1 of the record table.
Bytes SampleImage() {
    return content::EffectImageBuilder()
        .Controller(Bytes(16, 1))
        .Instance(Bytes(12, 2))
        .Record(1, Bytes(24))
        .Record(11, Bytes(10))
        .FieldTree(content::ForceFieldWriter(1).Build())
        .Fade(1, 2.0f)
        .Build();
}

// Overwrites sizeof(value) bytes, so the type of the argument decides how much changes; pass a
// 32-bit type for an offset or a count. memcpy lets the position have any alignment. Nothing
// checks the range, so at plus the width must lie inside the image.
template <class T>
void Put(Bytes& image, std::uint32_t at, T value) {
    std::memcpy(image.data() + at, &value, sizeof(value));
}
// Reads the word as signed, because the distance to something earlier in the image is negative.
std::int32_t Get(const Bytes& image, std::uint32_t at) {
    std::int32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}
// Where entry i of table field `field` stands.
std::uint32_t EntryAt(const Bytes& image, std::uint32_t field, std::uint32_t i) {
    // The field holds the distance from itself to the table, not from the image's start. A field
    // at 16 that holds 84 names a table at 100, and entry 2 of it stands at 100 + 4 * 2 = 108.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(field) + Get(image, field)) + 4 * i;
}

TEST(EffectImageValidatorTest, BuiltImagesPass) {
    S_EFFECT_IMAGE_CHECK check;
    const Bytes image = SampleImage();
    EXPECT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
    const Bytes empty = content::EffectImageBuilder().Build();
    // With no items the image is nothing but its head, and four empty tables must still pass.
    EXPECT_EQ(empty.size(), table::kHeadSize);
    EXPECT_TRUE(ValidateEffectTableImage(empty.data(), static_cast<std::uint32_t>(empty.size()), &check));
}

struct FaultCase {
    const char* name;
    // Changes the sample in place. The test builds a new sample for each case, so one case's
    // damage never reaches the next.
    std::function<void(Bytes&)> corrupt;
    EEffectImageFault fault;
    // Index of the table the fault is expected in: 0 controllers, 1 instances, 2 records, 3
    // modifiers, and -1 when the image as a whole is at fault.
    std::int32_t table;
};

class EffectImageFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The table is compared as well as the fault, so the right fault reported for the wrong table
// fails too.
TEST_P(EffectImageFaultTest, RefusedWithTheFaultAndWhere) {
    const FaultCase& c = GetParam();
    Bytes image = SampleImage();
    c.corrupt(image);
    S_EFFECT_IMAGE_CHECK check;
    EXPECT_FALSE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.table, c.table);
}

// The names become GoogleTest parameter names, so they must be unique and hold no spaces. The two
// count cases mark the limit: 65536 is refused as a count, while 65535 gets past that check and is
// refused because a table of 65535 four-byte entries cannot fit in this small image. A table
// offset is tried both backwards into the head and near the top of the signed range, where adding
// the field's position would overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Faults, EffectImageFaultTest,
    ::testing::Values(
        FaultCase{"SizeWordLarger", [](Bytes& b) { Put(b, 0, static_cast<std::uint32_t>(b.size() + 4)); },
                  EEffectImageFault::kSizeMismatch, -1},
        FaultCase{"CountAboveLimit", [](Bytes& b) { Put(b, table::kModifierCount, 65536u); },
                  EEffectImageFault::kCountTooLarge, 3},
        FaultCase{"HugeCountOverflowsTheImage", [](Bytes& b) { Put(b, table::kRecordCount, 65535u); },
                  EEffectImageFault::kTableOutside, 2},
        FaultCase{"TableInTheHead", [](Bytes& b) { Put(b, table::kInstanceTable, -8); },
                  EEffectImageFault::kTableOutside, 1},
        FaultCase{"TableFarPastTheEnd", [](Bytes& b) { Put(b, table::kControllerTable, 0x7FFFFFF0); },
                  EEffectImageFault::kTableOutside, 0},
        FaultCase{"TablesOverlap",
                  [](Bytes& b) {
                      // The record table pointed at the instance table.
                      const std::int32_t instances =
                          static_cast<std::int32_t>(table::kInstanceTable) + Get(b, table::kInstanceTable);
                      // The offset is measured from the record field, so the field's position is
                      // subtracted to make both tables start at the same byte. The fault is
                      // reported for the record table, number 2, not for the instance table it
                      // lies on.
                      Put(b, table::kRecordTable, instances - static_cast<std::int32_t>(table::kRecordTable));
                  },
                  EEffectImageFault::kTablesOverlap, 2},
        FaultCase{"ItemPastTheEnd",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kModifierTable, 0);
                      // The entry at position at then names at + size - at - 2 = size - 2. The
                      // item starts inside the image but has only two bytes left, not even one
                      // whole word.
                      Put(b, at, static_cast<std::int32_t>(b.size() - at - 2));
                  },
                  EEffectImageFault::kItemOutside, 3},
        FaultCase{"ItemBeforeTheImage",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kControllerTable, 0);
                      // Names at - at - 4 = -4, four bytes before the image.
                      Put(b, at, -static_cast<std::int32_t>(at) - 4);
                  },
                  EEffectImageFault::kItemOutside, 0},
        FaultCase{"ItemInsideATable",
                  [](Bytes& b) {
                      // The entry names itself: an offset of 0 is a cycle onto the table.
                      Put(b, EntryAt(b, table::kInstanceTable, 0), 0);
                  },
                  EEffectImageFault::kItemOutside, 1},
        FaultCase{"RecordNamedTwice",
                  [](Bytes& b) {
                      const std::uint32_t first = EntryAt(b, table::kRecordTable, 0);
                      // Entry 1 stands four bytes after entry 0, so the same target is four bytes
                      // nearer. If entry 0 at 100 holds 60, entry 1 at 104 must hold 56 for both
                      // to name 160.
                      Put(b, first + 4, Get(b, first) - 4);
                  },
                  EEffectImageFault::kItemRepeated, 2},
        FaultCase{"RecordTypeTwelve",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kRecordTable, 1);
                      // A record's type is the word four bytes in. The sample already holds a
                      // record of type 11 that passes, so 12 is the first type refused.
                      Put(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(at) + Get(b, at)) + 4, 12u);
                  },
                  EEffectImageFault::kBadRecordType, 2}),
    [](const auto& info) { return info.param.name; });

// The size word still states the full length, except below four bytes, where even that word is
// cut. Each cut is a vector of its own, so a read past n leaves that vector's storage instead of
// landing on the rest of the sample.
TEST(EffectImageValidatorTest, EveryTruncationIsRefused) {
    const Bytes image = SampleImage();
    for (std::uint32_t n = 0; n < image.size(); ++n) {
        // The bytes a short file gives, in a buffer of exactly that size.
        const Bytes cut(image.begin(), image.begin() + n);
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_FALSE(ValidateEffectTableImage(cut.data(), n, &check)) << n;
        // The fault must be set on the earliest way out as well, when there is no whole head to
        // read.
        EXPECT_NE(check.fault, EEffectImageFault::kNone) << n;
    }
}

// Particle records: a record with a 256-byte particle (colour at 48, slot 7 at 112, slots 28, 43 and 36 from
// 200), fed by one instance.
namespace particle_case {

using content::EmitterInstanceWriter;
using content::EmitterRecordWriter;
using content::SpawnProgramWriter;
using Module = content::ParticleModuleWriter;

// Word 0 of the template states the stride, 256, which matches the template's length. Only these
// five slots are given; any other, such as 30, is absent, and cases that need one add it. Offsets
// 200 to 208 are the ones most module cases write to.
EmitterRecordWriter Record() {
    Bytes tpl(256, 0);
    Put(tpl, 0, 256u);
    EmitterRecordWriter record;
    record.Slot(1, 48).Slot(28, 200).Slot(43, 204).Slot(7, 112).Slot(36, 208).Template(tpl);
    return record;
}

// Builds a type-0 record with one instance feeding record 0. The default instance serves the
// record cases, and the instance cases pass their own.
Bytes Image(const EmitterRecordWriter& record,
            const EmitterInstanceWriter& instance = EmitterInstanceWriter()) {
    return content::EffectImageBuilder().Record(0, record.Build()).InstanceOf(0, instance.Build()).Build();
}

// The smallest program used here: the constant operation followed by its operand, 1.0.
content::EffectProgramWriter One() {
    return content::EffectProgramWriter().Scalar(effect_program::scalar::kConstant).Float(1.0f);
}

// Leaves every word but the kind at zero, so a case that expects a refusal can put it down to the
// kind.
Bytes ShapeOfKind(std::uint32_t kind) {
    Bytes shape(effect_format::shape::kRecordSize, 0);
    Put(shape, effect_format::shape::kKind, kind);
    return shape;
}

}  // namespace particle_case

struct ParticleFaultCase {
    const char* name;
    // A function rather than bytes, so the image is put together when its test runs and not while
    // the suite is being registered.
    std::function<Bytes()> image;
    EEffectImageFault fault;  // kNone: accepted
};

class ParticleRecordFaultTest : public ::testing::TestWithParam<ParticleFaultCase> {};

TEST_P(ParticleRecordFaultTest, RefusedWithTheFault) {
    const ParticleFaultCase& c = GetParam();
    const Bytes image = c.image();
    S_EFFECT_IMAGE_CHECK check;
    const bool accepted =
        ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check);
    // Acceptance and fault must agree: true goes with kNone, and false with any other fault.
    EXPECT_EQ(accepted, c.fault == EEffectImageFault::kNone);
    EXPECT_EQ(check.fault, c.fault);
}

using namespace particle_case;
// Makes a case whose record spawns with a single command. The numbers are signed so that a kind of
// -1 can be stated. The lambda captures by value because it runs long after this call has
// returned.
ParticleFaultCase Spawn(const char* name, int kind, int sub, EEffectImageFault fault) {
    return {name, [=] { return Image(Record().Spawn(SpawnProgramWriter().Command(kind, sub))); }, fault};
}
// Makes a case whose record carries one module and no spawn program, so the module is the only
// thing that differs from Record().
ParticleFaultCase WithModule(const char* name, Bytes module, EEffectImageFault fault) {
    return {name, [=] { return Image(Record().Module(module)); }, fault};
}
const EEffectImageFault kSpawnFault = EEffectImageFault::kBadSpawnCommand;
// One frame is enough to keep an animator from being refused as empty, so a case that uses it must
// fail for another reason.
const content::FrameRect kFrame = {0, 0, 1, 1};

// Kind 15 appears twice: with slot 30, which Record() leaves out, the command is accepted, while
// slot 0 is refused. CopyPastTheStride needs its numbers: 16 words are 64 bytes, and from 220 they
// end at 284, beyond the 256-byte particle. ModuleDestinationOutside starts inside the particle at
// 254, but a four-byte write from there ends at 258. The pointer cases rest on a pointer taking
// eight bytes: an owner at 216 covers 216 to 223, so a slot at 220 lies on its upper half.
INSTANTIATE_TEST_SUITE_P(
    Faults, ParticleRecordFaultTest,
    ::testing::Values(
        ParticleFaultCase{"Accepted", [] { return Image(Record().Spawn(SpawnProgramWriter().CopyWord(43).ColourToValue(0))); },
                          EEffectImageFault::kNone},
        // A command whose slot is absent is skipped when it runs.
        Spawn("AbsentSlotAccepted", 15, 30, EEffectImageFault::kNone),
        // The fade factor and the owning effect are read through the owning table: the image, or none.
        ParticleFaultCase{"OwningTableOtherThanTheImage",
                          [] {
                              // Follows the words by hand: the record table field leads to the
                              // table, and its first entry leads to the record. memcpy is used
                              // because the bytes carry no promise of alignment.
                              Bytes b = Image(Record());
                              std::int32_t o;
                              std::memcpy(&o, b.data() + table::kRecordTable, 4);
                              const std::uint32_t entry = table::kRecordTable + static_cast<std::uint32_t>(o);
                              std::memcpy(&o, b.data() + entry, 4);
                              // Position of the record's owning-table word inside the image, from
                              // which its stored distance is measured.
                              const std::uint32_t field =
                                  entry + static_cast<std::uint32_t>(o) + effect_format::emitter::kOwnerTable;
                              // The word now names field + 4 - field = 4. The address is inside
                              // the image but is not its start, so it is neither the image itself
                              // nor none.
                              Put(b, field, 4 - static_cast<std::int32_t>(field));
                              return b;
                          },
                          EEffectImageFault::kBadRecord},
        Spawn("KindTwenty", 20, 0, kSpawnFault), Spawn("KindNegative", -1, 0, kSpawnFault),
        Spawn("DrawLayout11", 0, 11, kSpawnFault), Spawn("Placement16", 1, 16, kSpawnFault),
        Spawn("Velocity3", 2, 3, kSpawnFault), Spawn("Angular3", 3, 3, kSpawnFault),
        Spawn("Parameter8", 5, 8, kSpawnFault), Spawn("Scaled5", 7, 5, kSpawnFault),
        Spawn("Colour4", 10, 4, kSpawnFault), Spawn("Factor4", 11, 4, kSpawnFault),
        Spawn("PartnerlessSlot", 15, 0, kSpawnFault), Spawn("SlotAbove75", 14, 76, kSpawnFault),
        Spawn("Defaults3", 16, 3, kSpawnFault), Spawn("ParentSizes4", 18, 4, kSpawnFault),
        Spawn("Rotation2", 19, 2, kSpawnFault),
        // A 16-word copy between slots 63 and 68 reaches past the 256-byte particle.
        ParticleFaultCase{"CopyPastTheStride",
                          [] { return Image(Record().Slot(63, 220).Slot(68, 224).Spawn(SpawnProgramWriter().CopyMatrix(63))); },
                          kSpawnFault},
        Spawn("LayoutNeedsAStride", 0, 2, kSpawnFault),
        ParticleFaultCase{"LayoutWithoutAnimator", [] { return Image(Record().Spawn(SpawnProgramWriter().DrawSetUp(0))); },
                          EEffectImageFault::kBadAnimator},
        ParticleFaultCase{"AnimatorKind5",
                          [] { return Image(Record().Animator(content::FrameAnimator(5, 1, {kFrame}))); },
                          EEffectImageFault::kBadAnimator},
        ParticleFaultCase{"AnimatorWithoutFrames",
                          [] { return Image(Record().Animator(content::FrameAnimatorWithCount(0, 0))); },
                          EEffectImageFault::kBadAnimator},
        ParticleFaultCase{"AnimatorFramesOutside",
                          [] { return Image(Record().Animator(content::FrameAnimatorWithCount(1, 1000))); },
                          EEffectImageFault::kBadAnimator},
        ParticleFaultCase{"SlotPastTheStride", [] { return Image(Record().Slot(5, 200)); }, EEffectImageFault::kBadSlot},
        ParticleFaultCase{"SlotInTheHead", [] { return Image(Record().Slot(4, 8)); }, EEffectImageFault::kBadSlot},
        ParticleFaultCase{"OwnerSlotNotEmpty",
                          [] {
                              Bytes tpl(256, 0);
                              Put(tpl, 0, 256u);
                              // Word 216 is where slot 27 puts the owner. Particles start as
                              // copies of the template, so a value here would be taken for a
                              // pointer the file had supplied.
                              Put(tpl, 216, 1u);
                              return Image(Record().Template(tpl).Slot(27, 216));
                          },
                          EEffectImageFault::kBadSlot},
        ParticleFaultCase{"TemplateShiftOutside", [] {
                              Bytes tpl(256, 0);
                              Put(tpl, 0, 256u);
                              // The template and its stride are as in Record(), so only the two
                              // extra arguments, which shift the template, can be at fault.
                              return Image(Record().Template(tpl, 100, -4000));
                          },
                          EEffectImageFault::kBadTemplate},
        ParticleFaultCase{"TemplateStrideTooSmall", [] {
                              Bytes tpl(256, 0);
                              Put(tpl, 0, 16u);
                              // Starts from an empty record, because the slots Record() sets, from
                              // 48 up, would lie outside a 16-byte particle and could be refused
                              // in the stride's place.
                              EmitterRecordWriter record;
                              return Image(record.Template(tpl));
                          },
                          EEffectImageFault::kBadTemplate},
        ParticleFaultCase{"ProgramWithoutTemplate",
                          [] { return Image(EmitterRecordWriter().Spawn(SpawnProgramWriter())); },
                          EEffectImageFault::kBadTemplate},
        // The sprite step looks its animator up even when there is no particle to step.
        ParticleFaultCase{"AnimatorFramesOutsideWithoutTemplate",
                          [] { return Image(EmitterRecordWriter().Animator(content::FrameAnimatorWithCount(1, 1000))); },
                          EEffectImageFault::kBadAnimator},
        WithModule("ModuleKind29", Module::Head(29, 200), EEffectImageFault::kBadModule),
        WithModule("ModuleDestinationOutside", Module::Curve(0, 254, 200, 0, 0, content::LifeCurve(0, {})),
                   EEffectImageFault::kBadModule),
        WithModule("ModuleTimeOutside", Module::Curve(0, 200, 300, 0, 0, content::LifeCurve(0, {})),
                   EEffectImageFault::kBadModule),
        WithModule("ModuleBaseInTheHead", Module::Curve(2, 200, 204, 0, 4, content::LifeCurve(0, {})),
                   EEffectImageFault::kBadModule),
        WithModule("ModuleMatrixOutside", Module::Program(19, 200, content::EffectProgramWriter().Matrix(3)),
                   EEffectImageFault::kBadModule),
        WithModule("CurveKind12", Module::Curve(0, 200, 204, 0, 0, content::LifeCurve(12, {})), EEffectImageFault::kBadCurve),
        WithModule("ModuleProgramRefused", Module::Program(4, 200, content::EffectProgramWriter().Scalar(99)),
                   EEffectImageFault::kBadProgram),
        WithModule("ModuleEventsOutside", [] {
            Bytes m = Module::Events(5, 200, 204, 0, {{0.5f, 1}});
            // The writer produces a whole events module, so the bad word is written in afterwards.
            // The surrounding lambda is called on the spot, since WithModule takes bytes and not a
            // function.
            Put(m, 28, 100000u);
            return m;
        }(), EEffectImageFault::kBadModule),
        WithModule("ChildKindRefused", Module::Wrapper(7, 60, Module::Head(40, 200)), EEffectImageFault::kBadModule),
        // Pointers in the particle: nothing the file controls writes over them.
        ParticleFaultCase{"SlotOverTheOwner", [] { return Image(Record().Slot(27, 216).Slot(29, 220)); },
                          EEffectImageFault::kBadSlot},
        ParticleFaultCase{"ModuleOverThePointer",
                          [] {
                              // The wrapper keeps a pointer at 216, which reaches to 223, and the
                              // second module would write its value at 220. Each module is given a
                              // valid constant program, so the overlap is the only fault.
                              return Image(Record()
                                               .Module(Module::Wrapper(28, 216, Module::Program(4, 200, One())))
                                               .Module(Module::Program(4, 220, One())));
                          },
                          EEffectImageFault::kBadModule},
        ParticleFaultCase{"PointedRecordIsTheOwner",
                          [] { return Image(Record().Slot(27, 216).Module(Module::Wrapper(28, 216, Module::Head(4, 200)))); },
                          EEffectImageFault::kBadModule},
        ParticleFaultCase{"MovedRecordsBesidePointers",
                          [] { return Image(Record().Slot(27, 216).Module(Module::Wrapper(24, 200, Module::Head(4, 204)))); },
                          EEffectImageFault::kBadModule},
        ParticleFaultCase{"LayoutOverTheOwner",
                          [] {
                              // The animator is there so that the draw set-up does not fail for
                              // want of one, as LayoutWithoutAnimator does. What remains is the
                              // owner at 96, on words that layout 0 writes.
                              return Image(Record().Slot(27, 96).Animator(content::FrameAnimator(0, 0, {kFrame})).Spawn(
                                  SpawnProgramWriter().DrawSetUp(0)));
                          },
                          kSpawnFault},
        ParticleFaultCase{"InstanceProgramRefused",
                          [] {
                              // The program reads a field at 5000, far past the 256-byte particle
                              // it would run on.
                              return Image(Record(), EmitterInstanceWriter().Program(
                                                         effect_format::instance::kSpawnScale,
                                                         content::EffectProgramWriter().Scalar(1).Field(5000)));
                          },
                          EEffectImageFault::kBadProgram},
        ParticleFaultCase{"InstanceShapeKind12",
                          [] { return Image(Record(), EmitterInstanceWriter().Shape(effect_format::instance::kShape, ShapeOfKind(12))); },
                          EEffectImageFault::kBadShape},
        ParticleFaultCase{"InstanceSourceSet",
                          [] { return Image(Record(), EmitterInstanceWriter().Word(effect_format::instance::kSource, 1)); },
                          EEffectImageFault::kBadInstance}),
    [](const auto& info) { return std::string(info.param.name); });

// Differs from EveryTruncationIsRefused in that the size word is corrected for each cut. The first
// check then passes, and the validator has to find the missing bytes while walking the record, its
// program, its module and the instance.
TEST(EffectImageValidatorTest, ParticleImagesRefusedAtEveryTruncation) {
    using namespace particle_case;
    const Bytes image = Image(Record()
                                  .Spawn(SpawnProgramWriter().CopyWord(43))
                                  .Module(Module::Curve(0, 200, 204, 0, 0, content::LifeCurve(0, {}))),
                              EmitterInstanceWriter().Constant(effect_format::instance::kSpawnScale, 1));
    for (std::uint32_t n = 0; n < image.size(); ++n) {
        Bytes cut(image.begin(), image.begin() + n);
        // Below four bytes there is no room for a size word, and Put would write past the end of
        // the vector.
        if (n >= 4) Put(cut, 0, n);  // a size word that agrees, so that the nested records are what fail
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_FALSE(ValidateEffectTableImage(cut.data(), n, &check)) << n;
    }
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

namespace ctl = effect_format::controller;

// A controller with a restorable box, a program on its rate, feeding the one instance.
Bytes ControllerImage(std::uint32_t moduleKind = 4, std::uint32_t destination = ctl::kRate) {
    // The shape is built by single bytes: all words start at zero, so setting the lowest byte of
    // the kind gives the word the value 1.
    Bytes box(effect_format::shape::kRecordSize, 0);
    box[effect_format::shape::kKind] = 1;
    content::EffectProgramWriter constant;
    constant.Scalar(0).Float(3.0f);
    // Kind 7 is a wrapper and needs a module inside, so it holds a kind-4 program with the same
    // destination. Any other kind is built as a plain program of that kind.
    Bytes module = moduleKind == 7
                       ? content::ParticleModuleWriter::Wrapper(
                             7, destination, content::ParticleModuleWriter::Program(4, destination, constant))
                       : content::ParticleModuleWriter::Program(moduleKind, destination, constant);
    // Passing true with the shape also stores the pristine copy that the pristine cases edit. The
    // list {0} makes the controller feed instance 0, the only one in the image.
    return content::EffectImageBuilder()
        .Controller(content::EmissionControllerWriter().Shape(box, true).Module(module).Build(), {0})
        .Instance(Bytes(12, 2))
        .Record(1, Bytes(24))
        .Build();
}

// Gives the position of the first controller, found from its table entry plus the distance that
// entry holds. It reads the image as it is, so it must be called before a case moves the entry.
std::uint32_t ControllerAt(const Bytes& image) {
    const std::uint32_t entry = EntryAt(image, table::kControllerTable, 0);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(entry) + Get(image, entry));
}

TEST(EffectImageValidatorTest, ControllersKeepTheirShapesListsAndModulesInPlace) {
    struct Case {
        const char* name;
        std::function<void(Bytes&, std::uint32_t)> corrupt;
        EEffectImageFault fault;
    };
    const Case cases[] = {
        {"as built", [](Bytes&, std::uint32_t) {}, EEffectImageFault::kNone},
        {"off its boundary",
         [](Bytes& b, std::uint32_t) {
             const std::uint32_t entry = EntryAt(b, table::kControllerTable, 0);
             // Four bytes is a whole word, yet the controller is refused there, so it needs a
             // wider alignment than its words do.
             Put(b, entry, Get(b, entry) + 4);
         },
         EEffectImageFault::kBadController},
        {"table word elsewhere", [](Bytes& b, std::uint32_t at) { Put(b, at + ctl::kTable, 0); },
         EEffectImageFault::kBadController},
        {"shape before the image", [](Bytes& b, std::uint32_t at) { Put(b, at + ctl::kShape, -100000); },
         EEffectImageFault::kBadShape},
        {"shape over the head",
         [](Bytes& b, std::uint32_t at) {
             // Names the first byte of the image. That is inside the bounds, so the refusal is for
             // the controller, whose shape would lie over the head, while an offset outside the
             // image gives kBadShape.
             Put(b, at + ctl::kShape, -static_cast<std::int32_t>(at + ctl::kShape));
         },
         EEffectImageFault::kBadController},
        {"pristine size beyond a shape",
         [](Bytes& b, std::uint32_t at) {
             // The pristine copy is named by its own self-relative word in the controller,
             // separate from the live shape. Its first word is its size.
             const std::uint32_t pristine = at + ctl::kPristineShape + Get(b, at + ctl::kPristineShape);
             Put(b, pristine, 4096u);
         },
         EEffectImageFault::kBadShape},
        {"pristine without a live shape", [](Bytes& b, std::uint32_t at) { Put(b, at + ctl::kShape, 0); },
         EEffectImageFault::kBadShape},
        {"texture references stated by the file",
         [](Bytes& b, std::uint32_t at) {
             const std::uint32_t live = at + ctl::kShape + Get(b, at + ctl::kShape);
             Put(b, live + effect_format::shape::kKind, effect_format::shape::kTexturePointKind);
             // Sets the second word of a reference to 1 and leaves the rest alone. A reference is
             // filled in at run time, so any part of it that the file states must be refused.
             Put(b, live + effect_format::shape::kTextureRef1 + 4, 1u);
         },
         EEffectImageFault::kBadShape},
        {"texture pristine short of its references",
         [](Bytes& b, std::uint32_t at) {
             const std::uint32_t pristine = at + ctl::kPristineShape + Get(b, at + ctl::kPristineShape);
             Put(b, pristine + effect_format::shape::kKind, effect_format::shape::kTexturePointKind);
             // Clears the sixteen bytes of references first, so that a non-zero reference cannot
             // be what fails this case.
             for (std::uint32_t i = 0; i < 16; i += 4)
                 Put(b, pristine + effect_format::shape::kTextureRef0 + i, 0u);
             // The copy now ends exactly where the references begin. Restoring from it would leave
             // them out, which a shape of this kind does not allow.
             Put(b, pristine, effect_format::shape::kTextureRef0);
         },
         EEffectImageFault::kBadShape},
        {"texture pristine without references",
         [](Bytes& b, std::uint32_t at) {
             // The same edit as the case before but with the size left as built, so the copy
             // covers its cleared references and passes. Together the two show that the size alone
             // made the difference.
             const std::uint32_t pristine = at + ctl::kPristineShape + Get(b, at + ctl::kPristineShape);
             Put(b, pristine + effect_format::shape::kKind, effect_format::shape::kTexturePointKind);
             for (std::uint32_t i = 0; i < 16; i += 4)
                 Put(b, pristine + effect_format::shape::kTextureRef0 + i, 0u);
         },
         EEffectImageFault::kNone},
        {"instance list names the record",
         [](Bytes& b, std::uint32_t at) {
             const std::uint32_t list = at + ctl::kInstanceList + Get(b, at + ctl::kInstanceList);
             const std::uint32_t record = EntryAt(b, table::kRecordTable, 0);
             const std::uint32_t recordAt =
                 static_cast<std::uint32_t>(static_cast<std::int32_t>(record) + Get(b, record));
             // The first entry of the controller's instance list now names a record. The target is
             // a real item in the image, so only a check of what kind of item it is can refuse it.
             Put(b, list, static_cast<std::int32_t>(recordAt) - static_cast<std::int32_t>(list));
         },
         EEffectImageFault::kBadController},
        {"instance count past the list",
         [](Bytes& b, std::uint32_t at) { Put(b, at + ctl::kInstanceCount, 70000u); },
         EEffectImageFault::kBadController},
    };
    for (const Case& c : cases) {
        Bytes image = ControllerImage();
        // Every case gets a new image, and the controller's position is worked out before the case
        // runs, so a case that moves the table entry still receives the original place.
        c.corrupt(image, ControllerAt(image));
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_EQ(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check),
                  c.fault == EEffectImageFault::kNone)
            << c.name;
        EXPECT_EQ(check.fault, c.fault) << c.name;
    }
    // Modules reach only the words before the transform block, and wrap nothing.
    for (const auto& [kind, destination] : {std::pair{7u, ctl::kRate}, std::pair{4u, ctl::kTransform + 40}}) {
        // The pair with kind 7 writes to the rate, which the plain program may do, so it fails
        // only for wrapping. The pair with kind 4 is a permitted kind, so it fails only for its
        // destination, 40 bytes into the transform block.
        const Bytes image = ControllerImage(kind, destination);
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_FALSE(
            ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
        EXPECT_EQ(check.fault, EEffectImageFault::kBadModule) << kind;
    }
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// A sprite record of 112-byte particles with the given modifier and block counts.
Bytes ModifierImage(const Bytes& modifier, std::uint32_t countA = 4, std::uint32_t countB = 1) {
    Bytes tpl(112, 0);
    // The stride 112 fits in one byte, so setting the lowest byte of word 0 is enough.
    tpl[0] = 112;
    content::EmitterRecordWriter record;
    record.Slot(9, 64)
        .Slot(10, 80)
        .Template(tpl)
        .Word(effect_format::emitter::kCountA, countA)
        .Word(effect_format::emitter::kCountB, countB);
    // An empty argument means no modifier at all, which lets the count cases depend on the two
    // counts alone.
    if (!modifier.empty()) record.Modifier(modifier);
    return content::EffectImageBuilder().Record(0, record.Build()).Build();
}

TEST(EffectImageValidatorTest, ModifierKindsForceKindsAndBlockCounts) {
    using content::ParticleModifierWriter;
    struct Case {
        const char* name;
        Bytes image;
        EEffectImageFault fault;
    };
    // Force kind 16 passes and 17 does not. For the counts, 1024 * 1024 is exactly 2^20 and
    // passes. The last pair multiplies to 65536 * 65537 = 2^32 + 65536, which cut to 32 bits would
    // be 65536 and look small, so the product has to be taken in 64 bits to be refused.
    const Case cases[] = {
        {"forces", ModifierImage(ParticleModifierWriter::Forces({ParticleModifierWriter::Force(16)})),
         EEffectImageFault::kNone},
        {"modifier kind 11", ModifierImage(ParticleModifierWriter::Bare(11)),
         EEffectImageFault::kBadModifier},
        {"force kind 17", ModifierImage(ParticleModifierWriter::Forces({ParticleModifierWriter::Force(17)})),
         EEffectImageFault::kBadModifier},
        {"nested too deep",
         [] {
             Bytes m = ParticleModifierWriter::Bare(3);
             // Wraps the plain modifier ten times, each pass putting the previous result inside a
             // new kind-8 wrapper, so the nesting grows from the inside out.
             for (int i = 0; i < 10; ++i) m = ParticleModifierWriter::Wrapper(8, m);
             return ModifierImage(m);
         }(),
         EEffectImageFault::kBadModifier},
        {"2^20 particles a block", ModifierImage({}, 1024, 1024), EEffectImageFault::kNone},
        {"a count product past 2^20 in 64 bits", ModifierImage({}, 0x10000, 0x10001),
         EEffectImageFault::kBadRecord},
    };
    for (const Case& c : cases) {
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_EQ(
            ValidateEffectTableImage(c.image.data(), static_cast<std::uint32_t>(c.image.size()), &check),
            c.fault == EEffectImageFault::kNone)
            << c.name;
        EXPECT_EQ(check.fault, c.fault) << c.name;
    }
}

// An image whose one field tree is `tree`, beside a record whose force samples with `sampler`.
Bytes FieldImage(const content::FieldItem& tree, const Bytes& sampler = content::ExternalSampler(13, 0)) {
    Bytes tpl(112, 0);
    tpl[0] = 112;
    content::EmitterRecordWriter record;
    record.Slot(9, 64)
        .Slot(10, 80)
        .Template(tpl)
        .Word(effect_format::emitter::kCountA, 4)
        .Word(effect_format::emitter::kCountB, 1);
    // The force samples through whichever sampler is passed. The default, an external sampler with
    // index 0, is accepted, so the tree cases fail on the tree and the sampler cases, which pass a
    // good tree, fail on the sampler.
    record.Modifier(
        content::ParticleModifierWriter::Forces({content::ParticleModifierWriter::SampledForce(8, sampler)}));
    return content::EffectImageBuilder().Record(0, record.Build()).FieldTree(tree).Build();
}

// Takes the item by value and returns the changed copy, so a shared item such as uniform stays as
// it was. As with Put, the type of value sets the width and at must lie inside the item's bytes.
template <class T>
content::FieldItem Patched(content::FieldItem item, std::uint32_t at, T value) {
    std::memcpy(item.bytes.data() + at, &value, sizeof(value));
    return item;
}

TEST(EffectImageValidatorTest, FieldTreesAndSamplers) {
    using content::ForceFieldWriter;
    namespace ff = effect_format::field;
    namespace inf = effect_format::influence;
    const float origin[4] = {0, 0, 0, 1};
    const Bytes linear = content::Falloff(1, 1.0f, 2.0f);
    // The plain leaf that many cases share. It passes by itself, so a case that patches or wraps
    // it fails only for its own change.
    const ForceFieldWriter uniform = ForceFieldWriter(1).Params({1, 0, 0, 0});
    // Wraps the leaf in depth parents of kind 0, each with one child. The limit lies between
    // chain(64), which passes, and chain(65).
    const auto chain = [&](int depth) {
        ForceFieldWriter w = uniform;
        for (int i = 0; i < depth; ++i) w = ForceFieldWriter(0).Child(w);
        return w.Build();
    };
    // Copies the good falloff and spoils one byte of it, the kind, so that its other values stay
    // valid.
    Bytes badFalloff = linear;
    badFalloff[effect_format::falloff::kKind] = 6;
    Bytes badInfluence = content::InfluencePoint(origin, 0, linear);
    // The falloff inside this influence is the good one, which leaves the influence's own kind as
    // the fault.
    badInfluence[inf::kKind] = 8;
    struct Case {
        const char* name;
        Bytes image;
        EEffectImageFault fault;
    };
    // Limits are pinned from both sides: sampler kind 20 passes and 21 fails, external index 3
    // passes and 4 fails, and a centre offset of 32 passes where 60 fails. A child list set to
    // minus kChildren names the start of its own item, which would make the tree endless. In the
    // list samplers, bounds 1 and 1 leave an empty range, an index of 2 is too large for a list of
    // one, and a list of three with 1 and 2 passes.
    const Case cases[] = {
        {"a framed tree with influence and a module",
         FieldImage(ForceFieldWriter(10)
                        .FrameAt(1, 2, 3)
                        .Influence(content::InfluenceCombination(
                            0, {content::InfluencePoint(origin, 32, linear),
                                content::InfluenceLine(inf::kAxis, origin, origin, linear),
                                content::InfluenceScalar(1.0f, linear)}))
                        .Child(ForceFieldWriter(uniform).Module(content::ParticleModuleWriter::Curve(
                            0, 32, ff::kTime, 0, 0, content::LifeCurve(0, {0, 1, 1, 1}))))
                        .Build()),
         EEffectImageFault::kNone},
        {"field kind 20", FieldImage(Patched(uniform.Build(), ff::kKind, 20u)), EEffectImageFault::kBadField},
        {"falloff kind 6", FieldImage(ForceFieldWriter(11).Influence(content::InfluencePoint(origin, 0, badFalloff)).Build()),
         EEffectImageFault::kBadField},
        {"influence kind 8", FieldImage(ForceFieldWriter(11).Influence(badInfluence).Build()),
         EEffectImageFault::kBadField},
        {"a centre offset past the field",
         FieldImage(ForceFieldWriter(11).Influence(content::InfluencePoint(origin, 60, linear)).Build()),
         EEffectImageFault::kBadField},
        {"64 deep", FieldImage(chain(64)), EEffectImageFault::kNone},
        {"65 deep", FieldImage(chain(65)), EEffectImageFault::kBadField},
        {"a child list that names its parent",
         FieldImage(Patched(ForceFieldWriter(0).Child(uniform).Build(), ff::kChildren, -static_cast<std::int32_t>(ff::kChildren))),
         EEffectImageFault::kBadField},
        {"a child list past the image", FieldImage(Patched(ForceFieldWriter(0).Build(), ff::kChildCount, 1000u)),
         EEffectImageFault::kBadField},
        {"a frame off its boundary",
         FieldImage(Patched(ForceFieldWriter(0).FrameAt(0, 0, 0).Build(), ff::kFrame,
                            [] {
                                // Builds the same tree again only to read the frame offset the
                                // writer chose, since Patched can write a word but not read one.
                                // Four more than that offset takes the frame off its boundary.
                                const content::FieldItem f = content::ForceFieldWriter(0).FrameAt(0, 0, 0).Build();
                                std::int32_t o;
                                std::memcpy(&o, f.bytes.data() + ff::kFrame, 4);
                                return o + 4;
                            }())),
         EEffectImageFault::kBadField},
        {"a table word that misses the image's start",
         [] {
             Bytes image = FieldImage(content::ForceFieldWriter(0).Build());
             const std::uint32_t entry = EntryAt(image, table::kModifierTable, 0);
             // The tree is the only item in the modifier table. A negative distance turned
             // unsigned still adds up correctly, because 32-bit unsigned arithmetic wraps. The new
             // 4 names a place just after the word instead of the image's start.
             Put(image, entry + static_cast<std::uint32_t>(Get(image, entry)) + effect_format::field::kTable,
                 std::int32_t{4});
             return image;
         }(),
         EEffectImageFault::kBadField},
        {"a module that writes the field's head",
         FieldImage(ForceFieldWriter(uniform)
                        .Module(content::ParticleModuleWriter::Curve(0, 4, ff::kTime, 0, 0,
                                                                     content::LifeCurve(0, {0, 1, 1, 1})))
                        .Build()),
         EEffectImageFault::kBadModule},
        {"65 octaves", FieldImage(ForceFieldWriter(7).Word(104, 65).Build()), EEffectImageFault::kBadField},
        {"sampler kind 21", FieldImage(uniform.Build(), content::ExternalSampler(21, 0)),
         EEffectImageFault::kBadSampler},
        {"external index 4", FieldImage(uniform.Build(), content::ExternalSampler(13, 4)),
         EEffectImageFault::kBadSampler},
        {"external index 3 of a sum", FieldImage(uniform.Build(), content::SumSampler(20, 3, content::ExternalSampler(16, 3))),
         EEffectImageFault::kNone},
        {"a sum nested past 8",
         FieldImage(uniform.Build(),
                    [] {
                        Bytes s = content::ExternalSampler(13, 0);
                        // Nine sums around one external sampler, one more than the eight levels
                        // allowed.
                        for (int i = 0; i < 9; ++i) s = content::SumSampler(17, 0, s);
                        return s;
                    }()),
         EEffectImageFault::kBadSampler},
        {"a bound range that is empty", FieldImage(uniform.Build(), content::ListSampler(10, 1, 1, {uniform.Build()})),
         EEffectImageFault::kBadSampler},
        {"j past n", FieldImage(uniform.Build(), content::ListSampler(4, 2, 0, {uniform.Build()})),
         EEffectImageFault::kBadSampler},
        {"every list kind",
         FieldImage(uniform.Build(),
                    content::ListSampler(12, 1, 2, {uniform.Build(), chain(2), uniform.Build()})),
         EEffectImageFault::kNone},
        {"a sampled field of a bad kind",
         FieldImage(uniform.Build(), content::FieldSampler(7, Patched(uniform.Build(), ff::kKind, 99u))),
         EEffectImageFault::kBadField},
    };
    for (const Case& c : cases) {
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_EQ(
            ValidateEffectTableImage(c.image.data(), static_cast<std::uint32_t>(c.image.size()), &check),
            c.fault == EEffectImageFault::kNone)
            << c.name;
        EXPECT_EQ(check.fault, c.fault) << c.name;
    }
}

TEST(EffectImageValidatorTest, FieldTreesWriteOverNoOtherItem) {
    // A tree whose child lies on the record: its start would write the record's words.
    Bytes image = FieldImage(content::ForceFieldWriter(0).Child(content::ForceFieldWriter(1)).Build());
    std::int32_t treeOffset;
    std::memcpy(&treeOffset, image.data() + EntryAt(image, table::kModifierTable, 0), 4);
    // The tree's position is its entry's position plus the distance read from that entry, as for
    // any other item.
    const std::uint32_t tree = EntryAt(image, table::kModifierTable, 0) + treeOffset;
    // The record's position, needed as the target of the patched child word. It has to be read
    // from the image because the builder chooses where items go.
    const std::uint32_t record =
        EntryAt(image, table::kRecordTable, 0) +
        static_cast<std::uint32_t>(Get(image, EntryAt(image, table::kRecordTable, 0)));
    // The distance runs from the child word to the record, hence the word's own position is
    // subtracted. The child count stays 1 as built, so the validator does visit the record as a
    // field.
    Put(image, tree + effect_format::field::kChildren,
        static_cast<std::int32_t>(record) -
            static_cast<std::int32_t>(tree + effect_format::field::kChildren));
    // The record's word 4 is its type, 0: a field of kind 0 with no children.
    S_EFFECT_IMAGE_CHECK check;
    EXPECT_FALSE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
    EXPECT_EQ(check.fault, EEffectImageFault::kBadField);
    // Table 3 is the one holding the tree, so the blame falls on the tree that reaches out and not
    // on the record it reaches.
    EXPECT_EQ(check.table, 3);
}

// Chain records reach their band's words and write their draw callback into the template; settings records
// reach every word of their block.
TEST(EffectImageValidatorTest, ChainAndSettingsTemplatesHoldTheWordsTheirCommandsReach) {
    // The result of the call is dropped because the fault says the same: kNone stands for
    // accepted.
    const auto check = [](const Bytes& image) {
        S_EFFECT_IMAGE_CHECK result;
        ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &result);
        return result.fault;
    };
    // Makes a record whose template is exactly size bytes long and states that size as its stride,
    // so a change of size moves both together.
    const auto chain = [](std::uint32_t size) {
        Bytes tpl(size, 0);
        Put(tpl, 0, size);
        return content::EmitterRecordWriter().Template(tpl).Build();
    };
    EXPECT_EQ(check(content::EffectImageBuilder().ChainRecord(chain(224), {}).Build()),
              EEffectImageFault::kNone);
    // As a chain file carries it: the draw set-up of the chain's layout and a frame animator.
    {
        Bytes tpl(224, 0);
        Put(tpl, 0, std::uint32_t{224});
        content::SpawnProgramWriter program;
        // A draw set-up needs an animator, as LayoutWithoutAnimator shows for sprite records,
        // which is why this record has one too.
        program.DrawSetUp(8);
        const Bytes record = content::EmitterRecordWriter()
                                 .Template(tpl)
                                 .Spawn(program)
                                 .Animator(content::FrameAnimator(1, 10.0f, {{0, 0, 1, 1}}))
                                 .Word(effect_format::emitter::kCountA, 16)
                                 .Word(effect_format::emitter::kCountB, 1)
                                 .Build();
        EXPECT_EQ(check(content::EffectImageBuilder().ChainRecord(record, {}).Build()),
                  EEffectImageFault::kNone);
    }
    // Short of the life and age the step reads.
    EXPECT_EQ(check(content::EffectImageBuilder().Record(9, chain(220)).Build()),
              EEffectImageFault::kBadTemplate);

    // Fourteen words make a block of 56 bytes. Both settings types are given the same words, and
    // the builder makes the template that holds them.
    const std::vector<std::uint32_t> words(14, 7);
    for (const std::uint32_t type : {10u, 11u}) {
        EXPECT_EQ(check(content::EffectImageBuilder().SettingsRecord(type, words).Build()),
                  EEffectImageFault::kNone)
            << type;
    }
    // A template that ends before the block: type 10 reaches 76 bytes, type 11 100.
    const auto settings = [](std::uint32_t size) {
        // Builds the template by hand in place of SettingsRecord, so that its size can be set to a
        // word less than the type reaches.
        Bytes tpl(size, 0);
        Put(tpl, 0, size);
        return content::EmitterRecordWriter().Template(tpl).Build();
    };
    // 76 bytes is exactly enough for type 10 and must pass, while 72, one word less, must not. For
    // type 11 the size tried is 96, one word short of 100.
    EXPECT_EQ(check(content::EffectImageBuilder().Record(10, settings(76)).Build()),
              EEffectImageFault::kNone);
    EXPECT_EQ(check(content::EffectImageBuilder().Record(10, settings(72)).Build()),
              EEffectImageFault::kBadTemplate);
    EXPECT_EQ(check(content::EffectImageBuilder().Record(11, settings(96)).Build()),
              EEffectImageFault::kBadTemplate);
}

// Trail records: the ring of N samples (1 to 255, its indices are bytes) must fit the particle, and the
// trail's own animator must be whole.
struct TrailFaultCase {
    const char* name;
    std::uint32_t type;
    // Wider than a byte, so that a case can state 256, the first count a byte index cannot cover.
    std::uint16_t n;
    std::uint32_t stride;
    // Adds a second animator without frames. It is separate from the record's first animator, so
    // the case shows that the trail's own is checked.
    bool emptyAnimator;
    EEffectImageFault fault;  // kNone: accepted
};

class TrailRecordFaultTest : public ::testing::TestWithParam<TrailFaultCase> {};

TEST_P(TrailRecordFaultTest, RefusedWithTheFault) {
    const TrailFaultCase& c = GetParam();
    // The template is as long as the stride it states, so a short stride is seen as too little
    // room for the ring and not as a template cut off in the file.
    Bytes tpl(c.stride, 0);
    Put(tpl, 0, c.stride);
    content::EmitterRecordWriter record;
    record.Template(tpl);
    if (c.emptyAnimator) record.SecondAnimator(content::FrameAnimatorWithCount(0, 0));
    content::TrailSettings trail;
    trail.sampleCount = c.n;
    const Bytes image = content::EffectImageBuilder()
                            .TrailRecord(c.type, record.Build(), trail, content::SpriteCommand{})
                            .Build();
    S_EFFECT_IMAGE_CHECK check;
    const bool accepted =
        ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check);
    EXPECT_EQ(accepted, c.fault == EEffectImageFault::kNone);
    EXPECT_EQ(check.fault, c.fault);
}

// The room needed is a fixed part plus the ring: 144 + 32 * N bytes for types 4 and 5, and 240 +
// 48 * N for type 6. Type 4 with 16 samples needs 656, so 655 is refused, and type 6 with 16 needs
// 1008, so 1007 is refused. The cases with 0 and 256 samples have strides large enough for their
// rings, which leaves the count as their only fault.
INSTANTIATE_TEST_SUITE_P(
    Trails, TrailRecordFaultTest,
    ::testing::Values(
        TrailFaultCase{"OneSample", 4, 1, 144 + 32, false, EEffectImageFault::kNone},
        TrailFaultCase{"MostSamples", 5, 255, 144 + 32 * 255, false, EEffectImageFault::kNone},
        TrailFaultCase{"SweptExactly", 6, 16, 240 + 48 * 16, false, EEffectImageFault::kNone},
        TrailFaultCase{"NoSamples", 4, 0, 176, false, EEffectImageFault::kBadRecord},
        TrailFaultCase{"MoreThanAByteIndexes", 5, 256, 144 + 32 * 256, false, EEffectImageFault::kBadRecord},
        TrailFaultCase{"RingOneByteShort", 4, 16, 144 + 32 * 16 - 1, false, EEffectImageFault::kBadTemplate},
        TrailFaultCase{"SweptRingOneByteShort", 6, 16, 240 + 48 * 16 - 1, false,
                       EEffectImageFault::kBadTemplate},
        TrailFaultCase{"TrailAnimatorWithoutFrames", 4, 4, 144 + 32 * 4, true,
                       EEffectImageFault::kBadAnimator}),
    [](const ::testing::TestParamInfo<TrailFaultCase>& info) { return std::string(info.param.name); });

// Group records (types 3 and 8): a group whose controller feeds a sprite child through an instance; each case
// changes one thing.
namespace group_case {

namespace grp = effect_format::group;
namespace em = effect_format::emitter;

// The defaults describe a group that passes, so a case names only the members it changes, and
// Image({}) is the accepted type-3 case.
struct GroupImage {
    std::uint32_t type = 3;
    std::uint32_t stride = 352;
    // Offset of the owner pointer in the particle. A negative value means the group has no owner
    // slot and no command that fills one.
    std::int32_t owner = -1;
    std::uint32_t childType = 0;
    bool drawSetUp = false;
    // Kind 10 is accepted in a group, and 11, which TextureSamplingShape uses, is not.
    std::uint32_t shapeKind = 10;
    std::uint32_t nesting = 0;  // groups nested inside the child
    // Entries in the group's child list. The single instance feeds child 0 whatever this number
    // is; ChildListedTwice asks for 2 to have a second entry to repoint.
    std::uint32_t children = 1;
};

Bytes Template(std::uint32_t stride, std::uint32_t states) {
    Bytes tpl(stride, 0);
    Put(tpl, 0, stride);
    // The count is written only when the template reaches the states, so a small stride can be
    // asked for without Put writing past the vector.
    if (stride >= grp::kStates) Put(tpl, grp::kStateCount, states);
    return tpl;
}

// An owner slot comes with the spawn command that fills it. The draw set-up also goes in as a
// spawn program, and no case asks for both.
Bytes GroupItem(const GroupImage& g) {
    content::EmitterRecordWriter writer;
    writer.Word(em::kCountA, 4).Word(em::kCountB, 1).Template(Template(g.stride, 1));
    if (g.owner >= 0)
        writer.Slot(effect_format::slot::kOwner, g.owner)
            .Spawn(content::SpawnProgramWriter().ParentReference());
    if (g.drawSetUp) writer.Spawn(content::SpawnProgramWriter().DrawStateDefaults(0));
    return writer.Build();
}

// A child record, or a group holding the next level down.
content::GroupChild Child(std::uint32_t type, std::uint32_t nesting) {
    // Recursion ends at nesting 0 with a plain record and no parts. Any higher value gives a
    // type-3 group whose only child is the next level, so nesting 2 is a group, a group inside it,
    // and then the plain record.
    if (nesting == 0)
        return {type, content::EmitterRecordWriter().Template(Template(112, 0)).Build(), nullptr};
    // The parts are held by a shared pointer so that the child can be copied into its parent's
    // list while both copies name the same nested parts.
    auto parts = std::make_shared<content::GroupParts>();
    parts->children.push_back(Child(type, nesting - 1));
    return {3, GroupItem({}), parts};
}

content::GroupParts Parts(const GroupImage& g) {
    content::GroupParts parts;
    for (std::uint32_t i = 0; i < g.children; ++i) parts.children.push_back(Child(g.childType, g.nesting));
    // The 0 is the child this instance feeds.
    parts.instances.push_back({content::EmitterInstanceWriter().Build(), 0});
    content::SubEmission emission;
    emission.shape = ShapeOfKind(g.shapeKind);
    // The controller sends to instance 0, the one added above, which completes the chain from
    // controller through instance to child.
    emission.targets = {0};
    parts.controllers.push_back(emission);
    return parts;
}

Bytes Image(const GroupImage& g) {
    return content::EffectImageBuilder().GroupRecord(g.type, GroupItem(g), Parts(g)).Build();
}

// Where the group record lies, and the address a self-relative word of it names.
std::uint32_t RecordAt(const Bytes& image) {
    const std::uint32_t at = EntryAt(image, table::kRecordTable, 0);
    // The conversion to unsigned is harmless for a negative distance: 32-bit addition wraps and
    // gives the same position.
    return at + static_cast<std::uint32_t>(Get(image, at));
}
// Expects the position of the word, not its value. A word at 200 that holds -40 gives 160.
std::uint32_t Named(const Bytes& image, std::uint32_t field) {
    return field + static_cast<std::uint32_t>(Get(image, field));
}
// Gives the position of the entry itself, so that a case can rewrite it. Passing the result to
// Named gives the item that the entry names.
std::uint32_t ListEntry(const Bytes& image, std::uint32_t listField, std::uint32_t i) {
    return Named(image, RecordAt(image) + listField) + 4 * i;
}
// An image whose corrupt function changes the built bytes.
ParticleFaultCase Changed(const char* name, GroupImage g, std::function<void(Bytes&)> corrupt,
                          EEffectImageFault fault) {
    // The lambda keeps its own copies of the settings and the change, and builds the image afresh
    // on each call, so the shared cases table is not altered by a run.
    return {name,
            [=] {
                Bytes image = Image(g);
                corrupt(image);
                return image;
            },
            fault};
}

}  // namespace group_case

// Its own fixture class gives the group cases a suite of their own. It reuses the parameter type
// of ParticleRecordFaultTest without running that suite's cases a second time.
class GroupRecordFaultTest : public ParticleRecordFaultTest {};

TEST_P(GroupRecordFaultTest, RefusedWithTheFault) {
    const ParticleFaultCase& c = GetParam();
    const Bytes image = c.image();
    S_EFFECT_IMAGE_CHECK check;
    const bool accepted =
        ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check);
    EXPECT_EQ(accepted, c.fault == EEffectImageFault::kNone);
    EXPECT_EQ(check.fault, c.fault);
}

// The owner pointer takes eight bytes, so at 344 it ends exactly at the 352-byte stride and
// passes, while at 348 it would end at 356 and is refused. A stride of 356 is larger than the
// accepted 352, but it is not a multiple of 8. Eight nested groups pass and nine do not. Type 8
// needs a larger particle than type 3: it passes with 384 bytes and is refused with 376.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupRecordFaultTest,
    ::testing::Values(
        ParticleFaultCase{"Type3", [] { return group_case::Image({}); }, EEffectImageFault::kNone},
        ParticleFaultCase{"Type8", [] { return group_case::Image({.type = 8, .stride = 384}); },
                          EEffectImageFault::kNone},
        ParticleFaultCase{"OwnerPastTheStates",
                          [] { return group_case::Image({.stride = 352, .owner = 344}); },
                          EEffectImageFault::kNone},
        ParticleFaultCase{"NestedEightDeep", [] { return group_case::Image({.nesting = 8}); },
                          EEffectImageFault::kNone},
        ParticleFaultCase{"NestedNineDeep", [] { return group_case::Image({.nesting = 9}); },
                          EEffectImageFault::kBadGroup},
        ParticleFaultCase{"Type3ParticleWithoutItsStates", [] { return group_case::Image({.stride = 328}); },
                          EEffectImageFault::kBadTemplate},
        ParticleFaultCase{"Type8ParticleWithoutItsState",
                          [] { return group_case::Image({.type = 8, .stride = 376}); },
                          EEffectImageFault::kBadTemplate},
        ParticleFaultCase{"StrideOffEightBytes", [] { return group_case::Image({.stride = 356}); },
                          EEffectImageFault::kBadTemplate},
        ParticleFaultCase{"OwnerPastTheParticle",
                          [] { return group_case::Image({.stride = 352, .owner = 348}); },
                          EEffectImageFault::kBadSlot},
        ParticleFaultCase{"OwnerOverTheTransformBlock",
                          [] { return group_case::Image({.stride = 352, .owner = 104}); },
                          EEffectImageFault::kBadGroup},
        ParticleFaultCase{"OwnerOverTheStates",
                          [] { return group_case::Image({.stride = 352, .owner = 336}); },
                          EEffectImageFault::kBadGroup},
        // A type-8 group's links to its children lie in their run-time words, clear of a group child's lists.
        ParticleFaultCase{"GroupChildOfType8",
                          [] { return group_case::Image({.type = 8, .stride = 384, .nesting = 1}); },
                          EEffectImageFault::kNone},
        ParticleFaultCase{"DrawSetUpInAGroupSpawn", [] { return group_case::Image({.drawSetUp = true}); },
                          EEffectImageFault::kBadSpawnCommand},
        ParticleFaultCase{"TextureSamplingShape", [] { return group_case::Image({.shapeKind = 11}); },
                          EEffectImageFault::kBadGroup},
        group_case::Changed(
            "ControllerOverAChildTemplate", {},
            [](Bytes& b) {
                // The controller's run-time words would land in the template every child particle copies.
                const std::uint32_t child =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kChildList, 0));
                // The child's template is named by a self-relative word in the child, so Named is
                // applied once to the list entry and once more to that word.
                const std::uint32_t tpl = group_case::Named(b, child + effect_format::emitter::kTemplate);
                const std::uint32_t entry = group_case::ListEntry(b, group_case::grp::kControllerList, 0);
                // Moves the controller to 32 bytes inside the template. The unsigned difference
                // wraps when the target lies before the entry, and the cast turns it back into a
                // negative distance.
                Put(b, entry, static_cast<std::int32_t>(tpl + 32 - entry));
            },
            EEffectImageFault::kBadController),
        group_case::Changed(
            "InstanceBeforeTheImage", {},
            [](Bytes& b) {
                const std::uint32_t entry = group_case::ListEntry(b, group_case::grp::kInstanceList, 0);
                // Names entry - entry - 64 = -64, a place before the image.
                Put(b, entry, -static_cast<std::int32_t>(entry) - 64);
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "ShapeRowOutOfRange", {},
            [](Bytes& b) {
                const std::uint32_t controller =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kControllerList, 0));
                // Takes two steps, from the list entry to the controller and from its shape word
                // to the shape, and changes the word 8 bytes into the shape.
                Put(b, group_case::Named(b, controller + group_case::grp::sub::kShape) + 8, 12u);
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "ChildIsTheGroupItself", {},
            [](Bytes& b) {
                const std::uint32_t entry = group_case::ListEntry(b, group_case::grp::kChildList, 0);
                // The group becomes its own child. A walk that followed this entry without a check
                // would never end.
                Put(b, entry, static_cast<std::int32_t>(group_case::RecordAt(b) - entry));
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "ChildListedTwice", {.children = 2},
            [](Bytes& b) {
                const std::uint32_t child =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kChildList, 0));
                const std::uint32_t entry = group_case::ListEntry(b, group_case::grp::kChildList, 1);
                // Both entries now name the first child. The distances differ because each is
                // measured from its own entry.
                Put(b, entry, static_cast<std::int32_t>(child - entry));
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "ChildTypeOutOfRange", {},
            [](Bytes& b) {
                // A child's type is four bytes in, as for a record in the main table, and 12 is
                // likewise one more than the highest type.
                Put(b, group_case::Named(b, group_case::ListEntry(b, group_case::grp::kChildList, 0)) + 4,
                    12u);
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "ChildListPastTheImage", {},
            [](Bytes& b) { Put(b, group_case::RecordAt(b) + group_case::grp::kChildCount, 65535u); },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "TargetNotAGroupInstance", {},
            [](Bytes& b) {
                const std::uint32_t controller =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kControllerList, 0));
                const std::uint32_t entry =
                    group_case::Named(b, controller + group_case::grp::sub::kTargetList);
                // The first target entry now names the controller it belongs to. That is an item
                // of the group, but not one of its instances.
                Put(b, entry, static_cast<std::int32_t>(controller - entry));
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "FadeTableElsewhere", {},
            [](Bytes& b) {
                const std::uint32_t controller =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kControllerList, 0));
                // The word lies in a record that follows directly after the controller's own kSize
                // bytes.
                const std::uint32_t word =
                    controller + group_case::grp::sub::kSize + group_case::grp::sub::kTableRecordWord;
                // Adds to the distance already there, so the word still points inside the image
                // but four bytes away from the place it must name.
                Put(b, word, Get(b, word) + 4);
            },
            EEffectImageFault::kBadGroup),
        group_case::Changed(
            "InstanceFeedsARecordThatIsNoChild", {},
            [](Bytes& b) {
                const std::uint32_t instance =
                    group_case::Named(b, group_case::ListEntry(b, group_case::grp::kInstanceList, 0));
                const std::uint32_t field = instance + effect_format::instance::kRecord;
                // The instance now feeds the group that contains it. The group is a valid record,
                // but an instance of a group may feed only one of that group's children.
                Put(b, field, static_cast<std::int32_t>(group_case::RecordAt(b) - field));
            },
            EEffectImageFault::kBadInstance)),
    [](const ::testing::TestParamInfo<ParticleFaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zuno
