/*
 * Checks a flat effect image in place before it is used. The head, the four tables and the starts
 * of their items come first; then one ParticleRecordCheck object walks records, controllers,
 * listed fields and instances in that order. While these walks bounds-check what the items name,
 * they also collect spans of image bytes that will be written or copied at run time. The passes
 * whose names end in Apart compare the collected spans, so each must follow the walks that fill
 * its lists. The first failure stores fault, table, entry and byte offset in S_EFFECT_IMAGE_CHECK
 * and ends the check with false.
 */
#include "engine/effect/effect_image_validator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "engine/effect/effect_format.h"
#include "engine/effect/particles/collision_volume.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/mesh_emitter.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/force_field.h"
#include "engine/effect/particles/influence_field.h"
#include "engine/effect/particles/particle_force.h"
#include "engine/effect/particles/particle_modifier.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_region.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/particle_spin.h"
#include "engine/effect/particles/particle_torque.h"
#include "engine/effect/particles/trail_format.h"
#include "engine/effect/programs/effect_program_verifier.h"

namespace zuno {

namespace {

namespace table = effect_format::table;

// The three arrays below run in parallel: index 0 is controllers, 1 instances, 2 records and 3
// modifiers. The same numbers are reported as the table of a fault, so a change of order must be
// made in all three and in the code that tests for t == 1 or t == 2.
constexpr std::uint32_t kCountFields[4] = {table::kControllerCount, table::kInstanceCount,
                                           table::kRecordCount, table::kModifierCount};
constexpr std::uint32_t kTableFields[4] = {table::kControllerTable, table::kInstanceTable,
                                           table::kRecordTable, table::kModifierTable};
// These sizes bound only the part that the table walk needs. Items whose kind needs more bytes are
// measured again by their own checks.
constexpr std::uint32_t kMinItemSizes[4] = {table::kMinControllerSize, table::kMinInstanceSize,
                                            table::kMinRecordSize, table::kMinModifierSize};

// Copies the bytes instead of casting the pointer, so the position need not be a multiple of 4. It
// does no bounds check: the caller must already have shown that at + 4 lies within the image.
std::uint32_t Word(const std::uint8_t* image, std::uint32_t at) {
    std::uint32_t w;
    std::memcpy(&w, image + at, sizeof(w));
    return w;
}

// The absolute position a self-relative offset stored at `at` names, in 64 bits so nothing wraps.
std::int64_t Target(const std::uint8_t* image, std::uint32_t at) {
    // The stored word is taken as signed, so offsets may point backwards: at 100, a stored
    // 0xFFFFFFF0 is -16 and gives 84. The result may be negative or past the end and still has to
    // be bounded by the caller. A stored 0 gives `at` itself, which Nested reads as absent.
    return std::int64_t{at} + static_cast<std::int32_t>(Word(image, at));
}

// Returns false in each case, so that a check can fill in the report and leave with a single
// return statement. The default -1 means that the fault belongs to no particular table or entry.
bool Fail(S_EFFECT_IMAGE_CHECK* check, EEffectImageFault fault, std::uint32_t offset,
          std::int32_t tableIndex = -1, std::int32_t entry = -1) {
    check->fault = fault;
    check->table = tableIndex;
    check->entry = entry;
    check->offset = offset;
    return false;
}

// A half-open range: end is the first byte that no longer belongs to it. Two spans that merely
// touch, such as 0 to 64 and 64 to 80, therefore do not overlap. Most lists hold image positions,
// but the pointers list holds offsets inside a particle.
struct Span {
    std::int64_t begin;
    std::int64_t end;
};

namespace emitter = effect_format::emitter;
namespace inst = effect_format::instance;
namespace mod = effect_format::module;
namespace ep = effect_program;

// The fields each particle layout of the draw set-up touches: how large its particle must be, the template
// bytes it reads and the animators it needs (0 main, 1 second, 2 trail).
struct LayoutNeeds {
    // The smallest particle for which the layout is accepted; Layout also treats the bytes from
    // the particle head up to this size as written.
    std::uint32_t stride;
    // A row whose byte count is 0 is a filler that Layout skips, so a layout with fewer than three
    // reads ends in {0, 0}.
    std::uint32_t templateReads[3][2];  // (offset, bytes)
    bool animators[3];
    bool extended;  // reads the record's words from 568 on
};
// The row is picked by the second half of a draw set-up command. SpawnProgram calls Layout for
// numbers up to 8, so its limit and the number of rows here must change together.
constexpr LayoutNeeds kLayouts[9] = {
    {112, {{32, 16}, {48, 4}, {60, 4}}, {true, false, false}, false},
    {160, {{32, 16}, {48, 4}, {0, 0}}, {true, false, false}, false},
    {344, {{328, 4}, {0, 0}, {0, 0}}, {false, false, false}, false},
    {164, {{32, 32}, {84, 4}, {0, 0}}, {true, true, false}, true},
    {164, {{32, 32}, {84, 4}, {0, 0}}, {false, false, false}, false},
    {276, {{32, 32}, {132, 4}, {0, 0}}, {true, true, false}, true},
    {176, {{32, 16}, {48, 4}, {152, 4}}, {true, false, false}, true},
    {380, {{32, 16}, {48, 4}, {368, 4}}, {false, false, true}, true},
    {224, {{32, 32}, {64, 4}, {192, 4}}, {false, false, false}, false},
};
// Indexed in step with LayoutNeeds::animators: if animators[1] is set, the word at kSecondAnimator
// must name a valid animator.
constexpr std::uint32_t kAnimatorFields[3] = {emitter::kAnimator, emitter::kSecondAnimator,
                                              emitter::kTrailAnimator};

// Checks of the particle records inside an image whose tables and items already passed.
class ParticleRecordCheck {
public:
    // Keeps the pointers without copying, so image and report must outlive the object. One object
    // serves the whole image, because its span lists gather entries from many items before they
    // are compared.
    ParticleRecordCheck(const std::uint8_t* image, std::uint32_t size, S_EFFECT_IMAGE_CHECK* check)
        : image(image), size(size), check(check) {}

    bool Record(std::uint32_t at, std::int32_t entry);
    // `records`: the record starts, sorted.
    bool Instance(std::uint32_t at, std::int32_t entry, const std::vector<std::int64_t>& records);
    // `instances`: the instance starts, sorted.
    bool Controller(std::uint32_t at, std::int32_t entry, const std::vector<std::int64_t>& instances);
    // What controllers write at run time (their fixed parts and shapes) overlaps nothing else: not each
    // other, the head and tables, nor the fixed parts of instances and records.
    bool ControllersApart(const Span* reserved, int reservedCount, const std::vector<Span>& items);

private:
    // Works in 64 bits, so adding a 32-bit count times an item size cannot wrap. An absent offset
    // (-1) fails here too, which lets callers test a required target without a separate check for
    // absence. Zero bytes exactly at the end pass.
    bool Inside(std::int64_t at, std::int64_t bytes) const {
        return at >= 0 && bytes >= 0 && at + bytes <= size;
    }
    // The target of a self-relative offset at `at`, or -1 for an absent (0) one; a target before the image
    // answers a place past every image, so that it fails the bounds checks rather than reading as absent.
    std::int64_t Nested(std::uint32_t at) const {
        // Three outcomes: a stored 0 gives -1, a target before the image gives 2^40, and any other
        // target is returned as it is, even past the end. At position 100 a stored -200 would be
        // -100 and becomes 2^40, which no 32-bit image size reaches. Callers can thus take a
        // negative answer to mean absent and nothing else.
        if (Word(image, at) == 0) return -1;
        const std::int64_t target = Target(image, at);
        return target >= 0 ? target : std::int64_t{1} << 40;
    }
    // Narrows the position to 32 bits before reading, so it must already be known to lie inside
    // the image.
    std::int32_t Signed(std::int64_t at) const {
        return static_cast<std::int32_t>(Word(image, static_cast<std::uint32_t>(at)));
    }
    // Reports under the table and entry that the current walk has set, so Record, Controller and
    // Instance set those two members before their first test. The offset is cut to 32 bits for the
    // report.
    bool Refuse(EEffectImageFault fault, std::int64_t offset) {
        return Fail(check, fault, static_cast<std::uint32_t>(offset), table, entry);
    }
    bool TemplateRead(std::int64_t offset, std::int64_t bytes) const;
    // Used for slots that hold a value of the particle: the value starts past the particle head,
    // ends within the particle and has its bytes in the template. Casting the head size to signed
    // keeps a negative offset negative, so that it fails instead of comparing as a huge number.
    bool Attribute(std::int32_t offset, std::uint32_t bytes) const {
        return offset >= static_cast<std::int32_t>(emitter::kParticleHeadSize) &&
               std::int64_t{offset} + bytes <= stride && TemplateRead(offset, bytes);
    }
    bool SpawnProgram(std::int64_t program);
    // Group records (types 3 and 8): their own words, parts and child records.
    bool GroupRecord(std::uint32_t at);
    bool GroupParticle(std::uint32_t at, std::uint32_t type);
    bool GroupLists(std::uint32_t at);
    bool RefuseGroup(std::int64_t offset) { return Refuse(EEffectImageFault::kBadGroup, offset); }
    bool Layout(int layout, std::int64_t command);
    bool Animator(std::int64_t at);
    bool Module(std::int64_t at, std::uint32_t depth);
    bool Modifier(std::int64_t at, std::uint32_t depth);
    bool Spin(std::int64_t at, std::uint32_t depth);
    bool Torque(std::int64_t at, std::uint32_t depth);
    bool ListedForce(std::uint32_t entry);
    bool Region(std::int64_t at);
    // Types 9 to 11: the template words their commands, start and band draw reach, each inside the image.
    bool ChainAndSettingsTemplate(std::uint32_t type) const;
    // Trail types: the ring size, the ring inside the particle and the trail's animator.
    bool Trail(std::uint32_t type);
    // Mesh records: the container word (run time) and the frame tables; then the template's frame index.
    bool MeshRecord(std::uint32_t at);
    bool MeshIndex(std::uint32_t at);
    // Binding writes the record's row word (its third word); nothing else may lie there.
    void BindsRow(std::int64_t at) { written.push_back({at + 8, at + 12}); }
    // A scalar the record reads at a particle offset lies inside the particle.
    bool ParticleScalar(std::int32_t offset) const {
        // Looser than Attribute: the offset may lie in the particle head, and the template bytes
        // behind it are not looked at.
        return offset >= 0 && std::int64_t{offset} + 4 <= stride;
    }

public:
    // An embedded field sampler and the fields it names.
    bool Sampler(std::int64_t at, std::uint32_t depth);
    // A force field tree from its root: kinds, sizes, modules, influence, frame and children.
    bool Field(std::int64_t at, std::uint32_t depth);
    // What field trees write at run time (records, influence fields, frames) lies over no other item, no
    // particle template and nothing a controller writes.
    bool FieldsApart(const Span* reserved, int reservedCount, const std::vector<Span>& items);
    // The records groups own and the instances they keep, as spans of what they hold.
    const std::vector<Span>& GroupItems() const { return groupItems; }
    // The instances' shapes, read by every spawn, lie under nothing written at run time: no run-time span,
    // field write or item (instances and records keep run-time words).
    bool InstanceShapesApart(const std::vector<Span>& items);

private:
    bool Influence(std::int64_t at, std::int64_t ownerSize, std::uint32_t depth);
    bool Falloff(std::int64_t at);
    bool FieldModules(std::int64_t field, std::int64_t size);
    bool RefuseField(std::int64_t offset) { return Refuse(EEffectImageFault::kBadField, offset); }
    // Pointers that the particle holds (the owner slot, the records kind 28 modules reach) are written only
    // by the code that sets them: nothing the file controls may write over them.
    void CollectPointers(std::int64_t module, std::uint32_t depth);
    // Compares offsets within the particle, not image positions. The entries are ranges that
    // file-controlled writes must keep off; FieldModules uses the same list to shield the fixed
    // words of a field.
    bool OverPointer(std::int64_t begin, std::int64_t bytes) const {
        for (const Span& p : pointers) {
            if (begin < p.end && p.begin < begin + bytes) return true;
        }
        return false;
    }
    bool Program(std::int64_t root, ep::EValueType type, std::uint32_t contextSize, std::int64_t where);
    // A slot value of -1 means that the particle lacks this attribute; other values are byte
    // offsets into the particle.
    std::int32_t SlotOf(int slot) const { return Signed(record + emitter::kSlotTable + 4 * slot); }

    const std::uint8_t* image;
    std::uint32_t size;
    S_EFFECT_IMAGE_CHECK* check;
    // The table number reported with a fault, 2 standing for records. The walks and the Apart
    // passes change it as they start.
    std::int32_t table = 2;
    std::int32_t entry = -1;
    // Image position of the record whose particles are being checked. It is -1 while modules of a
    // controller or a field are checked, since those have no record; the module groups that would
    // read it are refused beforehand.
    std::int64_t record = 0;
    // Image position of the particle template, or -1 when the record has none.
    std::int64_t templateAt = 0;
    // Size in bytes of whatever module offsets are measured against: normally one particle, for a
    // while the size of a field or the reach allowed in a controller.
    std::int64_t stride = 0;
    // Below this a module reads nothing: a particle's head, which the pool owns.
    std::int64_t head = emitter::kParticleHeadSize;
    // Offsets inside the particle that hold pointers. The list is rebuilt for each record with a
    // template, before slots and modules are tested against it.
    std::vector<Span> pointers;
    // Image spans written at run time by regions, controllers, shapes and row bindings. The list
    // grows over the whole image and is compared by ControllersApart, so nothing may be added
    // after that call.
    std::vector<Span> written;
    // Kept apart from the written list because field trees may share subtrees: the same span can
    // be added twice here, while a repeat in the written list is refused.
    std::vector<Span> fieldWrites;
    // Image spans that new particles are copied from. They are read-only at run time, so spans to
    // be written are tested against them.
    std::vector<Span> templates;
    // Counts visits to fields and influence fields together over the whole image and is not reset
    // between trees. This bounds the total work where nodes with shared children would otherwise
    // multiply the visits.
    std::uint32_t fieldVisits = 0;
    bool movesRecords = false;  // a kind 24 or 25 module writes where the particle's own words say
    std::vector<Span> groupItems;
    // Filled by Instance, both for the instances in the table and for those held by groups.
    std::vector<Span> instanceShapes;
    // How many groups are currently walking their children; it stops groups that contain one
    // another from recursing without end.
    std::uint32_t groupDepth = 0;
};

// Follows a chain of wrapper modules, each of which embeds its child kChild bytes further on, and
// notes the pointers they rely on. It reports nothing: a malformed or absent module just ends the
// walk, and Module refuses it later. It runs ahead of Module so that the pointer ranges of the
// whole list are known before the first written offset is tested.
void ParticleRecordCheck::CollectPointers(std::int64_t module, std::uint32_t depth) {
    if (!Inside(module, mod::kChild + mod::kHeadSize) || depth > mod::kMaxNesting) return;
    const auto base = static_cast<std::uint32_t>(module);
    const std::uint32_t kind = Word(image, base + mod::kKind);
    if (kind >= mod::kKindCount || GetParticleModuleLayout(kind).group != EParticleModuleGroup::kWrapper)
        return;
    // The destination word of kind 28 gives the particle offset of an 8-byte pointer, so an offset
    // of 96 protects bytes 96 to 103.
    if (kind == 28) {
        const std::int64_t a = Word(image, base + mod::kDestination);
        pointers.push_back({a, a + 8});
    }
    if (kind == 24 || kind == 25) movesRecords = true;
    CollectPointers(module + mod::kChild, depth + 1);
}

// Translates a particle offset to the place where the template keeps it. Offsets up to the limit
// are stored straight; later ones are moved by the shift. With limit 199 and shift -64, offset 100
// stays at 100, while offset 200 is found at 264, behind a gap of 64 bytes. The result is relative
// to templateAt, which must already name a template.
bool ParticleRecordCheck::TemplateRead(std::int64_t offset, std::int64_t bytes) const {
    const std::int32_t limit = Signed(record + emitter::kTemplateLimit);
    const std::int32_t shift = Signed(record + emitter::kTemplateShift);
    const std::int64_t mapped = offset <= limit ? offset : offset - shift;
    return mapped >= 0 && Inside(templateAt + mapped, bytes);
}

// Hands the expression to the program verifier, which counts in 32-bit words: a root at byte 128
// becomes word 32, hence the demand for a multiple of 4. contextSize is the number of bytes of
// input the program may read, for instance the particle size. A failure is reported at `where`,
// the thing that owns the program, and not at the program itself.
bool ParticleRecordCheck::Program(std::int64_t root, ep::EValueType type, std::uint32_t contextSize,
                                  std::int64_t where) {
    if (root % 4 != 0 || !Inside(root, 4) || contextSize > ep::kMaxContextSize) {
        return Refuse(EEffectImageFault::kBadProgram, where);
    }
    // The image is passed as an array of words, which relies on its first byte being aligned for
    // 32-bit access. Dividing the size by 4 leaves out a last incomplete word.
    const S_EFFECT_PROGRAM_CHECK program = {reinterpret_cast<const std::uint32_t*>(image), size / 4,
                                            static_cast<std::uint32_t>(root / 4), type, contextSize};
    S_EFFECT_PROGRAM_FAULT fault{};
    // The verifier's own fault detail is dropped; the report says kBadProgram and where the owner
    // lies.
    if (!VerifyEffectProgram(program, &fault)) return Refuse(EEffectImageFault::kBadProgram, where);
    return true;
}

// Other types pass at once. The answer is a bare true or false, and Record turns false into
// kBadTemplate.
bool ParticleRecordCheck::ChainAndSettingsTemplate(std::uint32_t type) const {
    if (type == 9) {
        // The band's state (40 to 47), the draw callback and emitter that start writes (48 to 63), the
        // colour and width (64 to 75).
        return TemplateRead(40, 8) && TemplateRead(48, 8) && TemplateRead(56, 8) && TemplateRead(64, 4) &&
               TemplateRead(72, 4);
    }
    if (type != 10 && type != 11) return true;
    namespace settings = effect_format::settings;
    // The two arrays are wrapped in spans so that both branches of the choice have one type even
    // if the arrays differ in length.
    for (const settings::Field& f : type == 10 ? std::span<const settings::Field>(settings::kType10)
                                               : std::span<const settings::Field>(settings::kType11)) {
        // Entries with width 0 read nothing from the template and are passed over.
        if (f.width != 0 && !TemplateRead(f.templateOffset, f.width)) return false;
    }
    return true;
}

// Checks one record and all that hangs from it. The order matters: the record position and
// template come first, then the particle size, then the pointer ranges, and only then slots,
// modifier, animator, spawn program and modules, which are tested against those. GroupLists also
// calls this for the children of a group.
bool ParticleRecordCheck::Record(std::uint32_t at, std::int32_t index) {
    // These three members are read by Refuse, SlotOf and TemplateRead, so they are set before
    // anything else is tested.
    table = 2;
    entry = index;
    record = at;
    // Types 3 and 8 keep regions, modules and modifiers in fields of their own, so the rest of
    // this method would read the wrong words for them.
    if (const std::uint32_t type = Word(image, at + table::kRecordTypeWord); type == 3 || type == 8)
        return GroupRecord(at);
    // The product in 64 bits, so that stated counts cannot size a huge block.
    if (std::uint64_t{Word(image, at + emitter::kCountA)} * Word(image, at + emitter::kCountB) >
        emitter::kMaxBlockParticles) {
        return Refuse(EEffectImageFault::kBadRecord, at + emitter::kCountA);
    }
    // The words between kPool and kRuntimeEnd are filled while the effect runs, so the file must
    // leave them zero. The first one that is not zero is reported.
    for (std::uint32_t o = emitter::kPool; o < emitter::kRuntimeEnd; o += 4) {
        if (Word(image, at + o) != 0) return Refuse(EEffectImageFault::kBadRecord, at + o);
    }
    // The fade factor and the owning effect's container are read through the owning table: the image
    // itself, or none.
    if (Word(image, at + emitter::kOwnerTable) != 0 && Target(image, at + emitter::kOwnerTable) != 0)
        return Refuse(EEffectImageFault::kBadRecord, at + emitter::kOwnerTable);
    // Mesh records are checked in two steps: their frame tables here, and their template's frame
    // index once the template and particle size have been accepted.
    const bool mesh = Word(image, at + table::kRecordTypeWord) == effect_format::mesh::kRecordType;
    if (mesh && !MeshRecord(at)) return false;
    // Records without particles may still carry a region and a collision volume that Start binds.
    const std::int64_t region = Nested(at + emitter::kRegion);
    if (region >= 0 && !Region(region)) return false;
    const std::int64_t volume = Nested(at + emitter::kCollisionVolume);
    if (volume >= 0) {
        // The tests are ordered: the kind at offset 4 is read only after the bounds test has
        // passed.
        if (volume % 4 != 0 || !Inside(volume, sizeof(S_COLLISION_VOLUME)) ||
            Word(image, static_cast<std::uint32_t>(volume) + 4) >= S_COLLISION_VOLUME::kKindCount)
            return Refuse(EEffectImageFault::kBadRecord, at + emitter::kCollisionVolume);
        // Binding writes its row word.
        written.push_back({volume + 8, volume + 12});
    }
    // Set before the branch, because TemplateRead and the checks that follow read the member and
    // not a local copy.
    templateAt = Nested(at + emitter::kTemplate);
    const bool hasSpawn = Word(image, at + emitter::kSpawnProgram) != 0;
    const bool hasModules = Word(image, at + emitter::kModuleCount) != 0;
    // This path returns before anything uses the particle size, which may still hold the value of
    // an earlier record. That is why spawn program, modules and modifier have to be absent here.
    if (templateAt < 0) {
        // Without particles nothing may ask for their attributes.
        if (hasSpawn || hasModules || Word(image, at + emitter::kModifier) != 0)
            return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
        // The sprite and mesh steps look their animator up before they find no particle to step.
        const std::int64_t animator = Nested(at + emitter::kAnimator);
        return animator < 0 || Animator(animator);
    }
    if (!Inside(templateAt, emitter::kParticleHeadSize))
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    // The first word of the template states the size of the particle. Only the head has been
    // bounded so far, which is enough to read this word; the rest is measured once the size is
    // known to be in range.
    stride = Word(image, static_cast<std::uint32_t>(templateAt));
    if (stride < emitter::kParticleHeadSize || stride > emitter::kMaxParticleSize ||
        !TemplateRead(0, emitter::kParticleHeadSize)) {
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    }
    // A new particle is the whole template: both sides of its gap lie inside the image.
    {
        // Splits the particle at the limit into the part stored straight and the part stored
        // behind the gap. For size 400, limit 199 and shift -64, low is 200 and high is 200: the
        // template occupies 0 to 199 and 264 to 463. A limit of 399 or more gives low 400 and high
        // 0, so there is no gap.
        const std::int64_t limit = Signed(at + emitter::kTemplateLimit);
        const std::int64_t shift = Signed(at + emitter::kTemplateShift);
        // A negative limit makes low zero or less, so the particle comes entirely from the shifted
        // side; the clamp with 0 on the next line keeps high from growing beyond the particle
        // size.
        const std::int64_t low = std::min<std::int64_t>(stride, limit + 1);
        const std::int64_t high = stride - std::max<std::int64_t>(low, 0);
        if (low > 0 && !Inside(templateAt, low))
            return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
        if (high > 0 &&
            (low - shift < 0 || !Inside(templateAt + std::max<std::int64_t>(low, 0) - shift, high)))
            return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
        // Both stretches are remembered so that ControllersApart and FieldsApart can refuse
        // run-time writes over bytes that new particles are copied from.
        if (low > 0) templates.push_back({templateAt, templateAt + low});
        if (high > 0) {
            const std::int64_t from = templateAt + std::max<std::int64_t>(low, 0) - shift;
            templates.push_back({from, from + high});
        }
    }
    // What the type's common operations touch: its draw command, colour and frame state.
    const std::uint32_t type = Word(image, at + table::kRecordTypeWord);
    // A colour offset of 0 stands for a type that has no colour to read.
    const std::uint32_t colour = EmitterTypeTable::ColourOffset(type);
    if (stride < EmitterTypeTable::MinParticleSize(type) ||
        (stride >= 48 && !TemplateRead(emitter::kParticleHeadSize, 16)) ||
        (colour != 0 && !TemplateRead(colour, 4))) {
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    }
    if (!ChainAndSettingsTemplate(type))
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    if (type >= 4 && type <= 6 && !Trail(type)) return false;
    if (mesh && !MeshIndex(at)) return false;
    // The list is rebuilt from the owner slot and the kind 28 modules before slots are tested.
    // Entries left over from the previous record would protect the wrong offsets.
    pointers.clear();
    movesRecords = false;
    // The owner slot is added here without a range test; the slot loop below refuses it if it does
    // not fit the particle.
    if (SlotOf(effect_format::slot::kOwner) != -1) {
        const std::int64_t owner = SlotOf(effect_format::slot::kOwner);
        pointers.push_back({owner, owner + 8});
    }
    const std::uint32_t moduleCount = Word(image, at + emitter::kModuleCount);
    const std::int64_t moduleList = Nested(at + emitter::kModuleList);
    // An oversized or misplaced module list is merely skipped here, since this pass only collects.
    // The same list is refused near the end of the method.
    if (moduleCount <= effect_format::kMaxCount && Inside(moduleList, std::int64_t{moduleCount} * 4)) {
        for (std::uint32_t i = 0; i < moduleCount; ++i) {
            CollectPointers(Nested(static_cast<std::uint32_t>(moduleList + 4 * i)), 0);
        }
    }
    // A module that moves records takes its target from the particle while the effect runs, so the
    // file alone cannot show that it misses the pointers. The two are therefore not accepted
    // together.
    if (movesRecords && !pointers.empty())
        return Refuse(EEffectImageFault::kBadModule, at + emitter::kModuleList);
    // Each present slot must fit its attribute and stay off the protected pointers. The owner slot
    // is exempt from the second test, since it is itself one of the entries in the list.
    for (int s = 0; s < static_cast<int>(emitter::kSlotCount); ++s) {
        const std::int32_t offset = SlotOf(s);
        if (offset == -1) continue;
        if (!Attribute(offset, AttributeWidth(s)) ||
            (s != effect_format::slot::kOwner && OverPointer(offset, AttributeWidth(s)))) {
            return Refuse(EEffectImageFault::kBadSlot, at + emitter::kSlotTable + 4 * s);
        }
    }
    // The owner slot holds a pointer that only the spawn sets: the template leaves it empty.
    const std::int32_t owner = SlotOf(effect_format::slot::kOwner);
    // The pointer is 8 bytes wide, so both words must be zero. Its place in the template is found
    // with the same rule about limit and shift as in TemplateRead.
    if (owner != -1) {
        const std::int32_t limit = Signed(record + emitter::kTemplateLimit);
        const std::int64_t mapped =
            templateAt + (owner <= limit ? owner : owner - Signed(record + emitter::kTemplateShift));
        if (Word(image, static_cast<std::uint32_t>(mapped)) != 0 ||
            Word(image, static_cast<std::uint32_t>(mapped) + 4) != 0) {
            return Refuse(EEffectImageFault::kBadSlot,
                          at + emitter::kSlotTable + 4 * effect_format::slot::kOwner);
        }
    }
    // Checked after the particle size is known, because programs inside modifiers take that size
    // as the amount of input they may read.
    const std::int64_t modifier = Nested(at + emitter::kModifier);
    if (modifier >= 0 && !Modifier(modifier, 0)) return false;
    const std::int64_t animator = Nested(at + emitter::kAnimator);
    if (animator >= 0 && !Animator(animator)) return false;
    if (hasSpawn && !SpawnProgram(Nested(at + emitter::kSpawnProgram))) return false;
    if (hasModules) {
        const std::uint32_t count = Word(image, at + emitter::kModuleCount);
        const std::int64_t list = Nested(at + emitter::kModuleList);
        // The same condition as in the collecting pass, this time with a fault when it does not
        // hold.
        if (count > effect_format::kMaxCount || !Inside(list, std::int64_t{count} * 4)) {
            return Refuse(EEffectImageFault::kBadModule, at + emitter::kModuleList);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto field = static_cast<std::uint32_t>(list + 4 * i);
            // A zero entry gives -1, which Module refuses as outside the image, so a list may not
            // have holes.
            if (!Module(Nested(field), 0)) return false;
        }
    }
    return true;
}

// Runs before the template is looked at. Mesh records are longer than the common record part, so
// their own size is bounded before the fields at their end are read.
bool ParticleRecordCheck::MeshRecord(std::uint32_t at) {
    namespace mesh = effect_format::mesh;
    if (!Inside(at, mesh::kRecordSize)) return Refuse(EEffectImageFault::kBadRecord, at);
    // The broadcast writes the container there: the file leaves it empty, and nothing else lies there.
    if (Word(image, at + mesh::kContainer) != 0 || Word(image, at + mesh::kContainer + 4) != 0)
        return Refuse(EEffectImageFault::kBadRecord, at + mesh::kContainer);
    written.push_back({std::int64_t{at} + mesh::kContainer, std::int64_t{at} + mesh::kContainer + 8});
    std::uint16_t n;
    std::memcpy(&n, image + at + mesh::kFrameCount, 2);
    // Without frames neither table is read, so their offsets are not examined. With a count above
    // 0 an absent table gives -1 and fails the bounds test, so both are then required.
    if (n == 0) return true;
    // Registering reads n thresholds and n mesh numbers.
    if (!Inside(Nested(at + mesh::kThresholds), 4 * std::int64_t{n}))
        return Refuse(EEffectImageFault::kBadRecord, at + mesh::kThresholds);
    if (!Inside(Nested(at + mesh::kNumbers), 4 * std::int64_t{n}))
        return Refuse(EEffectImageFault::kBadRecord, at + mesh::kNumbers);
    return true;
}

// Called after the template has been accepted. It matters to mode 1 with at least one frame; other
// mesh records pass at once.
bool ParticleRecordCheck::MeshIndex(std::uint32_t at) {
    namespace mesh = effect_format::mesh;
    std::uint16_t mode;
    std::uint16_t n;
    std::memcpy(&mode, image + at + mesh::kMode, 2);
    std::memcpy(&n, image + at + mesh::kFrameCount, 2);
    if (mode != 1 || n == 0) return true;
    // Mode 1 shows the frame of the particle's own index, which starts as the template's.
    const std::int32_t limit = Signed(at + emitter::kTemplateLimit);
    const std::int64_t pick = mesh_particle::kPick;
    const std::int64_t indexAt =
        templateAt + (pick <= limit ? pick : pick - Signed(at + emitter::kTemplateShift));
    // The bounds test comes first so that the index can be read. With 4 frames an index of 3
    // passes and 4 is refused.
    if (!TemplateRead(pick, 4) || Word(image, static_cast<std::uint32_t>(indexAt)) >= n)
        return Refuse(EEffectImageFault::kBadTemplate, at + mesh::kMode);
    return true;
}

// The counterpart of Record for types 3 and 8, using the group's own field positions for region,
// volume, modules and modifier. The particle part is optional, while the lists of children,
// instances, controllers and fields are checked either way. The lists come last because checking a
// child record overwrites the members that describe this one.
bool ParticleRecordCheck::GroupRecord(std::uint32_t at) {
    namespace grp = effect_format::group;
    const std::uint32_t type = Word(image, at + table::kRecordTypeWord);
    // Groups that contain each other come back here with groupDepth one higher each time, so a
    // cycle ends in this refusal.
    if (groupDepth > grp::kMaxNesting || !Inside(at, grp::kSize)) return RefuseGroup(at);
    if (std::uint64_t{Word(image, at + emitter::kCountA)} * Word(image, at + emitter::kCountB) >
        emitter::kMaxBlockParticles) {
        return Refuse(EEffectImageFault::kBadRecord, at + emitter::kCountA);
    }
    // As in Record, words that are filled at run time must be zero in the file.
    for (std::uint32_t o = emitter::kPool; o < emitter::kRuntimeEnd; o += 4) {
        if (Word(image, at + o) != 0) return Refuse(EEffectImageFault::kBadRecord, at + o);
    }
    // Liveness reads the fade factor of the owning table: the image itself, or none.
    if (Word(image, at + emitter::kOwnerTable) != 0 && Target(image, at + emitter::kOwnerTable) != 0)
        return RefuseGroup(at + emitter::kOwnerTable);
    const std::int64_t region = Nested(at + grp::kRegion);
    if (region >= 0 && !Region(region)) return false;
    const std::int64_t volume = Nested(at + grp::kCollisionVolume);
    if (volume >= 0) {
        if (volume % 4 != 0 || !Inside(volume, sizeof(S_COLLISION_VOLUME)) ||
            Word(image, static_cast<std::uint32_t>(volume) + 4) >= S_COLLISION_VOLUME::kKindCount)
            return RefuseGroup(at + grp::kCollisionVolume);
        written.push_back({volume + 8, volume + 12});
    }
    templateAt = Nested(at + emitter::kTemplate);
    // Without a template there are no particles, so a spawn program, modules or a modifier would
    // have nothing to work on and are refused below.
    if (templateAt >= 0) {
        if (!GroupParticle(at, type)) return false;
    } else if (Word(image, at + emitter::kSpawnProgram) != 0 || Word(image, at + grp::kModuleCount) != 0 ||
               Word(image, at + grp::kModifier) != 0) {
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    }
    return GroupLists(at);
}

// Checks template, slots, modifier, animator, spawn program and modules of a group's own
// particles. It demands a template without a gap, so a particle offset can simply be added to
// templateAt, and the later reads do so without the limit and shift.
bool ParticleRecordCheck::GroupParticle(std::uint32_t at, std::uint32_t type) {
    namespace grp = effect_format::group;
    // Group particles are whole templates (no gap) whose transform blocks, which hold pointers, lie on
    // 8-byte boundaries in the template and in every slot.
    if (!Inside(templateAt, emitter::kParticleHeadSize)) return Refuse(EEffectImageFault::kBadTemplate, at);
    // Type 8 keeps its transform block at another place than type 3, so the offset chosen here is
    // used for the alignment test and for the spans below.
    stride = Word(image, static_cast<std::uint32_t>(templateAt));
    const std::uint32_t transform = type == 8 ? grp::kTransform8 : grp::kTransform;
    // A template limit at or beyond the particle size means that the whole template is stored
    // straight. The size must be a multiple of 8 because particles lie one after another in the
    // block: with size 100 the second one would start at 100 and its pointers would be misaligned.
    if (stride < EmitterTypeTable::MinParticleSize(type) || stride > emitter::kMaxParticleSize ||
        stride % 8 != 0 || Signed(at + emitter::kTemplateLimit) < stride || !Inside(templateAt, stride) ||
        (templateAt + transform) % 8 != 0) {
        return Refuse(EEffectImageFault::kBadTemplate, at + emitter::kTemplate);
    }
    // Start writes the template's transform block.
    written.push_back({templateAt + transform, templateAt + transform + S_EFFECT_TRANSFORM::kSize});
    // The transform block is left out of the template spans. It has just been listed as written,
    // and a template span across it would make ControllersApart refuse each such group.
    templates.push_back({templateAt, templateAt + transform});
    if (transform + S_EFFECT_TRANSFORM::kSize < stride)
        templates.push_back({templateAt + transform + S_EFFECT_TRANSFORM::kSize, templateAt + stride});
    // What the group writes in its particles (matrix, transform block, age, life, emission states) holds no
    // pointer: the owner slot lies clear of it, and modules and slots clear of the owner slot.
    std::int64_t fixedEnd = grp::kMinParticle8;
    // For type 3 the part written by the group ends after a number of emission states given in the
    // template, so its end has to be computed. It must still lie within the particle, or the group
    // would write into the next one.
    if (type == 3) {
        const std::uint32_t states = Word(image, static_cast<std::uint32_t>(templateAt) + grp::kStateCount);
        fixedEnd = grp::kStates + std::int64_t{grp::kStateSize} * states;
        if (fixedEnd > stride) return RefuseGroup(templateAt + grp::kStateCount);
    }
    pointers.clear();
    movesRecords = false;
    const std::int32_t owner = SlotOf(effect_format::slot::kOwner);
    if (owner != -1) {
        if (!Attribute(owner, 8))
            return Refuse(EEffectImageFault::kBadSlot,
                          at + emitter::kSlotTable + 4 * effect_format::slot::kOwner);
        // The owner pointer may lie before the matrix or from fixedEnd on. Anything that reaches
        // into the range between them would be overwritten by the group's own updates.
        if (owner < fixedEnd && std::int64_t{owner} + 8 > grp::kMatrix) return RefuseGroup(at);
        if (Word(image, static_cast<std::uint32_t>(templateAt + owner)) != 0 ||
            Word(image, static_cast<std::uint32_t>(templateAt + owner) + 4) != 0)
            return Refuse(EEffectImageFault::kBadSlot,
                          at + emitter::kSlotTable + 4 * effect_format::slot::kOwner);
        pointers.push_back({owner, owner + 8});
    }
    // Unlike in Record, a bad list is refused before the pointers are collected, so the loops
    // further down can use count and list without testing them again.
    const std::uint32_t moduleCount = Word(image, at + grp::kModuleCount);
    const std::int64_t moduleList = Nested(at + grp::kModuleList);
    if (moduleCount > effect_format::kMaxCount ||
        (moduleCount != 0 && !Inside(moduleList, std::int64_t{moduleCount} * 4)))
        return Refuse(EEffectImageFault::kBadModule, at + grp::kModuleList);
    for (std::uint32_t i = 0; i < moduleCount; ++i)
        CollectPointers(Nested(static_cast<std::uint32_t>(moduleList + 4 * i)), 0);
    if (movesRecords && !pointers.empty())
        return Refuse(EEffectImageFault::kBadModule, at + grp::kModuleList);
    // The same rule as for ordinary records: each attribute fits the particle and stays off the
    // protected pointers.
    for (int s = 0; s < static_cast<int>(emitter::kSlotCount); ++s) {
        const std::int32_t offset = SlotOf(s);
        if (offset == -1) continue;
        if (!Attribute(offset, AttributeWidth(s)) ||
            (s != effect_format::slot::kOwner && OverPointer(offset, AttributeWidth(s)))) {
            return Refuse(EEffectImageFault::kBadSlot, at + emitter::kSlotTable + 4 * s);
        }
    }
    const std::int64_t modifier = Nested(at + grp::kModifier);
    if (modifier >= 0 && !Modifier(modifier, 0)) return false;
    if (type == 8) {
        const std::int64_t animator = Nested(at + grp::kAnimator);
        if (animator >= 0 && !Animator(animator)) return false;
    }
    // SpawnProgram has bounded the command list by the time the loop below goes through it a
    // second time.
    if (Word(image, at + emitter::kSpawnProgram) != 0) {
        const std::int64_t program = Nested(at + emitter::kSpawnProgram);
        if (!SpawnProgram(program)) return false;
        // Group particles are not drawn: the draw set-ups would write over the group's own fields.
        const std::uint32_t count = Word(image, static_cast<std::uint32_t>(program));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int64_t command = program + effect_format::spawn::kCommands + 4 * std::int64_t{i};
            std::int16_t kind;
            std::memcpy(&kind, image + command, 2);
            if (kind == effect_format::spawn::kDrawSetUp || kind == effect_format::spawn::kDrawStateDefaults)
                return Refuse(EEffectImageFault::kBadSpawnCommand, command);
        }
    }
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        if (!Module(Nested(static_cast<std::uint32_t>(moduleList + 4 * i)), 0)) return false;
    }
    return true;
}

// Gathers the four lists of a group and checks them in the order of their dependencies: child
// positions first, then instances that may name those children, then controllers that may name
// those instances, then fields. The child records themselves are checked at the end.
bool ParticleRecordCheck::GroupLists(std::uint32_t at) {
    namespace grp = effect_format::group;
    namespace sub = grp::sub;
    namespace sh = effect_format::shape;
    // Each list: its count, then every item's place.
    const auto items = [&](std::uint32_t countField, std::uint32_t listField,
                           std::vector<std::int64_t>* out) {
        // A count of 0 succeeds without a look at the list offset. The helper bounds the list
        // alone; the targets it collects may lie anywhere and are bounded by the loops that use
        // them.
        const std::uint32_t count = Word(image, at + countField);
        if (count == 0) return true;
        const std::int64_t list = Nested(at + listField);
        if (count > effect_format::kMaxCount || list < 0 || list % 4 != 0 ||
            !Inside(list, std::int64_t{count} * 4))
            return RefuseGroup(at + listField);
        for (std::uint32_t i = 0; i < count; ++i)
            out->push_back(Target(image, static_cast<std::uint32_t>(list) + 4 * i));
        return true;
    };
    // A failure in any of the four lists is already reported by the helper, so the method just
    // returns false.
    std::vector<std::int64_t> children;
    std::vector<std::int64_t> instances;
    std::vector<std::int64_t> controllers;
    std::vector<std::int64_t> fields;
    if (!items(grp::kChildCount, grp::kChildList, &children) ||
        !items(grp::kInstanceCount, grp::kInstanceList, &instances) ||
        !items(grp::kControllerCount, grp::kControllerList, &controllers) ||
        !items(grp::kFieldCount, grp::kFieldList, &fields))
        return false;
    // A group that lists itself is refused here directly; longer cycles are caught by the nesting
    // limit in GroupRecord.
    for (const std::int64_t c : children) {
        if (!Inside(c, grp::kSize) || c == at) return RefuseGroup(at + grp::kChildList);
        // Record expects a known type, which the table walk has established for table items but
        // not for children, so it is tested here.
        const std::uint32_t childType = Word(image, static_cast<std::uint32_t>(c) + table::kRecordTypeWord);
        if (childType >= table::kRecordTypeCount) return RefuseGroup(c);
        // The spans go to ValidateEffectTableImage, which refuses overlaps. A child listed twice,
        // or owned by two groups, yields the same span twice and is caught there.
        groupItems.push_back({c, c + grp::kSize});
    }
    // Instance looks up the record it feeds with a binary search and therefore needs a sorted
    // list. Because the list holds this group's children, an instance in a group can feed only
    // those.
    std::vector<std::int64_t> sortedChildren = children;
    std::sort(sortedChildren.begin(), sortedChildren.end());
    for (const std::int64_t i : instances) {
        if (i < 0 || !Inside(i, inst::kSize)) return RefuseGroup(at + grp::kInstanceList);
        if (!Instance(static_cast<std::uint32_t>(i), -1, sortedChildren)) return false;
        groupItems.push_back({i, i + inst::kSize});
    }
    // Sorted for the binary search over controller targets further down.
    std::vector<std::int64_t> sortedInstances = instances;
    std::sort(sortedInstances.begin(), sortedInstances.end());
    // Instance has switched the reported table to 1; what follows belongs to the record again.
    table = 2;
    for (const std::int64_t c : controllers) {
        if (!Inside(c, sub::kSize) || c % 4 != 0) return RefuseGroup(at + grp::kControllerList);
        const auto base = static_cast<std::uint32_t>(c);
        const std::int64_t shape = Nested(base + sub::kShape);
        // A texture-sampling shape holds counted references that only a controller command sets.
        if (shape >= 0) {
            // A shape that does not fit in the image gets kKindCount, one past the last kind, so
            // the test below refuses it without reading its kind.
            const std::uint32_t kind = Inside(shape, sh::kRecordSize)
                                           ? Word(image, static_cast<std::uint32_t>(shape) + sh::kKind)
                                           : sh::kKindCount;
            // Its row word names a row already: an effect stepped before its reset samples through it.
            if (shape % 4 != 0 || kind >= sh::kKindCount || kind == sh::kTexturePointKind ||
                Word(image, static_cast<std::uint32_t>(shape) + 8) >= sh::kKindCount)
                return RefuseGroup(base + sub::kShape);
            BindsRow(shape);
        }
        // Each target must be the exact start of an instance that this group keeps; a position
        // inside one does not count. With no targets the list offset is not examined.
        const std::uint32_t targets = Word(image, base + sub::kTargetCount);
        if (targets != 0) {
            const std::int64_t list = Nested(base + sub::kTargetList);
            if (targets > effect_format::kMaxCount || list < 0 || list % 4 != 0 ||
                !Inside(list, 4 * std::int64_t{targets}))
                return RefuseGroup(base + sub::kTargetList);
            for (std::uint32_t i = 0; i < targets; ++i) {
                if (!std::binary_search(sortedInstances.begin(), sortedInstances.end(),
                                        Target(image, static_cast<std::uint32_t>(list) + 4 * i)))
                    return RefuseGroup(static_cast<std::uint32_t>(list) + 4 * i);
            }
        }
        // The fade factor's table: the image that holds the controller.
        if (Word(image, base + sub::kTableRecord) != 0) {
            // This offset is counted from the start of the controller and not from the word that
            // holds it, so Target cannot be used. The record found there must in turn lead back to
            // position 0, the start of the image.
            const std::int64_t holder = c + Signed(base + sub::kTableRecord);
            if (!Inside(holder + sub::kTableRecordWord, 4) ||
                Target(image, static_cast<std::uint32_t>(holder + sub::kTableRecordWord)) != 0)
                return RefuseGroup(base + sub::kTableRecord);
        }
        // Only the flags word and the stretch from kParent to the end are listed as written; the
        // words in between are not claimed.
        written.push_back({c + sub::kFlags, c + sub::kFlags + 4});
        written.push_back({c + sub::kParent, c + sub::kSize});
    }
    for (const std::int64_t f : fields) {
        if (!Field(f, 0)) return false;
    }
    // The children last: their checks take over the record state.
    ++groupDepth;
    // The counter is raised around this loop and lowered on both ways out. Each call replaces the
    // record position, template, particle size and pointer list, and nothing of this group is read
    // from those afterwards.
    for (const std::int64_t c : children) {
        if (!Record(static_cast<std::uint32_t>(c), entry)) {
            --groupDepth;
            return false;
        }
    }
    --groupDepth;
    return true;
}

// A program is a count followed by that many 4-byte commands, each made of two 16-bit numbers: the
// kind and its argument. A count of 3 takes 16 bytes in total. Here the absent value -1 is a
// fault, since callers come only when the record states a program.
bool ParticleRecordCheck::SpawnProgram(std::int64_t program) {
    if (!Inside(program, 4))
        return Refuse(EEffectImageFault::kBadSpawnCommand, record + emitter::kSpawnProgram);
    const std::uint32_t count = Word(image, static_cast<std::uint32_t>(program));
    if (count > effect_format::kMaxCount || !Inside(program + 4, std::int64_t{count} * 4)) {
        return Refuse(EEffectImageFault::kBadSpawnCommand, program);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t command = program + effect_format::spawn::kCommands + 4 * std::int64_t{i};
        std::int16_t kind;
        std::int16_t sub;
        std::memcpy(&kind, image + command, 2);
        std::memcpy(&sub, image + command + 2, 2);
        // Comes before the switch because the argument is used as an index below, for the layouts,
        // the slot table and the partner table.
        if (!IsSpawnCommandInRange(kind, sub)) return Refuse(EEffectImageFault::kBadSpawnCommand, command);
        bool fits = true;
        switch (kind) {
            case effect_format::spawn::kDrawSetUp:
                // Layout numbers 0 to 8 have a row in kLayouts. Layout files its own report, so a
                // failure returns directly instead of going through `fits`.
                if (sub <= 8 && !Layout(sub, command)) return false;
                break;
            case effect_format::spawn::kRigidInverse:
            case effect_format::spawn::kCopyMatrix:
            case effect_format::spawn::kCopyVector:
            case effect_format::spawn::kCopyWord: {
                // Both ends of a copy hold the copied width (a slot absent at either end skips the command).
                const std::uint32_t width = kind == effect_format::spawn::kCopyVector ? 16
                                            : kind == effect_format::spawn::kCopyWord ? 4
                                                                                      : 64;
                // A copy runs between the slot in the command and its partner from the table, and
                // which end is read does not matter here: both must hold the full width, 64 bytes
                // for matrices, 16 for vectors and 4 for words.
                for (const int s : {static_cast<int>(sub), static_cast<int>(AttributePartnerTable[sub])}) {
                    if (SlotOf(s) != -1 && !Attribute(SlotOf(s), width)) fits = false;
                }
                break;
            }
            case effect_format::spawn::kDrawStateDefaults:
                // Each variant sets fixed places in the particle. For 0 these are 2 bytes at 80
                // and 4 bytes at 160, so the particle needs 164 bytes; for 1 they are at 128 and
                // 272, which needs 276. The remaining variant uses 4 bytes at 200 and also a word
                // of the record, which must lie in the image. None of these places may cover a
                // protected pointer.
                fits = sub == 0   ? stride >= 164 && !OverPointer(80, 2) && !OverPointer(160, 4)
                       : sub == 1 ? stride >= 276 && !OverPointer(128, 2) && !OverPointer(272, 4)
                                  : stride >= 204 && Inside(record, emitter::kDrawStateWord + 4) &&
                                        !OverPointer(200, 4);
                break;
            case effect_format::spawn::kCollisionBody:
                // A run-time pointer: the file leaves it empty.
                fits = Inside(record, emitter::kCollisionWorld + 8) &&
                       Word(image, static_cast<std::uint32_t>(record) + emitter::kCollisionWorld) == 0 &&
                       Word(image, static_cast<std::uint32_t>(record) + emitter::kCollisionWorld + 4) == 0;
                break;
            default:
                break;
        }
        // The shared exit for the cases that merely set `fits`; it reports the position of the
        // offending command.
        if (!fits) return Refuse(EEffectImageFault::kBadSpawnCommand, command);
    }
    return true;
}

// Tests one draw set-up against its row of kLayouts: particle size, record size, template bytes
// and animators, then the extra data of layouts 2 and 6. `command` serves as the position for
// faults that belong to the command.
bool ParticleRecordCheck::Layout(int layout, std::int64_t command) {
    const LayoutNeeds& needs = kLayouts[layout];
    // A layout writes its fixed fields anywhere between the head and the end of its block.
    if (stride < needs.stride || (needs.extended && !Inside(record, emitter::kExtendedSize)) ||
        OverPointer(emitter::kParticleHeadSize, needs.stride - emitter::kParticleHeadSize)) {
        return Refuse(EEffectImageFault::kBadSpawnCommand, command);
    }
    for (const auto& read : needs.templateReads) {
        if (read[1] != 0 && !TemplateRead(read[0], read[1]))
            return Refuse(EEffectImageFault::kBadTemplate, command);
    }
    // Elsewhere an absent animator is accepted, but a layout that marks one as needed makes it
    // mandatory.
    for (int a = 0; a < 3; ++a) {
        if (!needs.animators[a]) continue;
        const std::int64_t animator = Nested(static_cast<std::uint32_t>(record) + kAnimatorFields[a]);
        if (animator < 0) return Refuse(EEffectImageFault::kBadAnimator, record + kAnimatorFields[a]);
        if (!Animator(animator)) return false;
    }
    if (layout == 2) {
        // The trail's segment count comes from the template; its segments must fit the particle.
        const std::int32_t limit = Signed(record + emitter::kTemplateLimit);
        // The fixed reads of this layout include 4 bytes at 328, so the count is known to lie in
        // the image before it is read here.
        const std::int64_t countAt =
            templateAt + (328 <= limit ? 328 : 328 - Signed(record + emitter::kTemplateShift));
        const std::uint32_t n = Word(image, static_cast<std::uint32_t>(countAt));
        // Segments take 12 bytes each and start at 332. A particle of 344 bytes holds (344 - 332)
        // / 12 = 1 segment, so a count of 2 is refused. Dividing the room, rather than multiplying
        // the count first, keeps a huge count from wrapping.
        if (n > (stride - 332) / 12 || !TemplateRead(332, 12 * std::int64_t{n})) {
            return Refuse(EEffectImageFault::kBadTemplate, command);
        }
    }
    if (layout == 6) {
        std::uint16_t mode;
        std::uint16_t count;
        std::memcpy(&mode, image + record + emitter::kPickMode, 2);
        std::memcpy(&count, image + record + emitter::kPickCount, 2);
        // Modes 1, 3 and 5 take their picks from a table of 4-byte entries, which must then be
        // present and inside the image. In other modes, or with a count of 0, its offset is not
        // examined.
        if ((mode == 1 || mode == 3 || mode == 5) && count != 0 &&
            !Inside(Nested(static_cast<std::uint32_t>(record) + emitter::kPickTable),
                    4 * std::int64_t{count})) {
            return Refuse(EEffectImageFault::kBadSpawnCommand, record + emitter::kPickTable);
        }
    }
    return true;
}

// Trail records are longer than the common record part, so their size is bounded before the sample
// count is read.
bool ParticleRecordCheck::Trail(std::uint32_t type) {
    if (!Inside(record, trail_record::kSize)) return Refuse(EEffectImageFault::kBadRecord, record);
    std::uint16_t n;
    std::memcpy(&n, image + record + trail_record::kSampleCount, 2);
    // The ring indices are bytes.
    if (n == 0 || n > trail_record::kMaxSamples)
        return Refuse(EEffectImageFault::kBadRecord, record + trail_record::kSampleCount);
    // The samples live in the particle itself, so the size it needs grows with the sample count
    // and also depends on the trail type.
    if (stride < TrailParticleBytes(type, n))
        return Refuse(EEffectImageFault::kBadTemplate, record + emitter::kTemplate);
    const std::int64_t animator = Nested(static_cast<std::uint32_t>(record) + trail_record::kAnimator);
    // The trail's own animator is optional; when present it must pass the usual check.
    return animator < 0 || Animator(animator);
}

// An animator is a short header with kind and frame count, followed by the frames. The header is
// bounded first, then the frames with the count that was read from it.
bool ParticleRecordCheck::Animator(std::int64_t at) {
    if (!Inside(at, effect_format::animator::kFrames)) return Refuse(EEffectImageFault::kBadAnimator, at);
    const std::uint32_t kind = Word(image, static_cast<std::uint32_t>(at));
    const std::uint32_t count =
        Word(image, static_cast<std::uint32_t>(at) + effect_format::animator::kFrameCount);
    // A frame count of 0 would divide by zero in every frame remainder.
    if (kind >= effect_format::animator::kKindCount || count == 0 || count > effect_format::kMaxCount ||
        !Inside(at + effect_format::animator::kFrames,
                std::int64_t{count} * effect_format::animator::kFrameSize)) {
        return Refuse(EEffectImageFault::kBadAnimator, at);
    }
    return true;
}

// Checks a modifier and what it contains. The kind at offset 4 decides where nested data starts:
// some kinds hold a list of forces, a program or a sampler, others embed a further modifier and
// recurse. The depth limit bounds that recursion.
bool ParticleRecordCheck::Modifier(std::int64_t at, std::uint32_t depth) {
    if (!Inside(at, 16) || at % 4 != 0 || depth > S_PARTICLE_MODIFIER::kMaxNesting)
        return Refuse(EEffectImageFault::kBadModifier, at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + 4);
    // The kind is tested before its size is asked for, and the size is bounded before any field of
    // that kind is read.
    if (kind >= S_PARTICLE_MODIFIER::kKindCount || !Inside(at, ParticleModifierFixedSize(kind)))
        return Refuse(EEffectImageFault::kBadModifier, at);
    switch (kind) {
        case 0: {
            // Kind 0 stores a count at 16 and self-relative offsets from 20 on. ListedForce
            // receives the position of the entry, not its target, because the offset is relative
            // to the entry.
            const std::uint32_t count = Word(image, base + 16);
            if (count > effect_format::kMaxCount || !Inside(at + 20, 4 * std::int64_t{count}))
                return Refuse(EEffectImageFault::kBadModifier, at + 16);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!ListedForce(base + 20 + 4 * i)) return false;
            }
            return true;
        }
        case 2:
        case 4:
            // The program starts 28 bytes in, must yield a vector and may read the particle up to
            // its full size.
            return Program(at + 28, ep::EValueType::kVector, static_cast<std::uint32_t>(stride), at);
        case 9: {
            // Kind 9 pairs an optional spin, named by an offset at 16, with a modifier embedded at
            // 32. An absent spin is accepted, but the embedded modifier must be valid.
            const std::int64_t spin = Nested(base + 16);
            if (spin >= 0 && !Spin(spin, 0)) return false;
            return Modifier(at + 32, depth + 1);
        }
        case 1:
            return Sampler(at + 16, 0);
        case 3:
            return true;
        default:
            // The remaining kinds wrap a modifier that starts right after their 16-byte head.
            return Modifier(at + 16, depth + 1);
    }
}

// The same scheme as Modifier, applied to spins: bounded head, known kind, full size, then
// whatever the kind nests.
bool ParticleRecordCheck::Spin(std::int64_t at, std::uint32_t depth) {
    if (!Inside(at, 16) || at % 4 != 0 || depth > S_PARTICLE_SPIN::kMaxNesting)
        return Refuse(EEffectImageFault::kBadModifier, at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + 4);
    if (kind >= S_PARTICLE_SPIN::kKindCount || !Inside(at, ParticleSpinFixedSize(kind)))
        return Refuse(EEffectImageFault::kBadModifier, at);
    // The row word is listed once per visit. A spin reached by two modifiers is therefore listed
    // twice, and ControllersApart refuses it as an overlap; the same holds for torques, listed
    // forces and samplers.
    BindsRow(at);
    switch (kind) {
        case 1:
        case 13: {
            // Kinds 1 and 13 have a count at 16 and offsets to torques from 20 on.
            const std::uint32_t count = Word(image, base + 16);
            if (count > effect_format::kMaxCount || !Inside(at + 20, 4 * std::int64_t{count}))
                return Refuse(EEffectImageFault::kBadModifier, at + 16);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!Torque(Target(image, base + 20 + 4 * i), 0)) return false;
            }
            return true;
        }
        case 2:
        case 14: {
            // A negative offset means that no scalar is read, so it is accepted; zero or more must
            // leave room for 4 bytes in the particle.
            const std::int32_t scalar = Signed(at + 16);
            if (scalar >= 0 && !ParticleScalar(scalar))
                return Refuse(EEffectImageFault::kBadModifier, at + 16);
            return Sampler(at + 32, 0);
        }
        case 4:
            return Program(at + 28, ep::EValueType::kVector, static_cast<std::uint32_t>(stride), at);
        case 5:
            // This kind expects a matrix from its program, while kind 4 expects a vector.
            return Program(at + 28, ep::EValueType::kMatrix, static_cast<std::uint32_t>(stride), at);
        case 3:
        case 15:
            return Sampler(at + 32, 0);
        case 6:
        case 7:
            // Row numbers name rows 0 to 2 of the orientation.
            for (std::uint32_t b = 16; b < 19; ++b) {
                // Three single bytes are tested, at offsets 16, 17 and 18. They serve as row
                // numbers, so a 3 would already be out of range.
                if (image[base + b] > 2) return Refuse(EEffectImageFault::kBadModifier, at + b);
            }
            return true;
        default:
            // Kinds that wrap another spin embed it right after the 16-byte head; the remaining
            // ones hold nothing further to check.
            return ParticleSpinWraps(kind) ? Spin(at + 16, depth + 1) : true;
    }
}

// Checks a torque in the same manner as a spin; it is reached from the torque lists of spin kinds
// 1 and 13.
bool ParticleRecordCheck::Torque(std::int64_t at, std::uint32_t depth) {
    if (!Inside(at, 16) || at % 4 != 0 || depth > S_PARTICLE_TORQUE::kMaxNesting)
        return Refuse(EEffectImageFault::kBadModifier, at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + 4);
    if (kind >= S_PARTICLE_TORQUE::kKindCount || !Inside(at, ParticleTorqueFixedSize(kind)))
        return Refuse(EEffectImageFault::kBadModifier, at);
    BindsRow(at);
    switch (kind) {
        case 8:
            return Program(at + 28, ep::EValueType::kVector, static_cast<std::uint32_t>(stride), at);
        case 9: {
            // Kind 9 applies a list of forces: the count is at 32 and the offsets start at 36.
            const std::uint32_t count = Word(image, base + 32);
            if (count > effect_format::kMaxCount || !Inside(at + 36, 4 * std::int64_t{count}))
                return Refuse(EEffectImageFault::kBadModifier, at + 32);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!ListedForce(base + 36 + 4 * i)) return false;
            }
            return true;
        }
        case 10:
            // Here the scalar is mandatory, so a negative offset is refused, unlike in spin kinds
            // 2 and 14. The wrapped torque is embedded at 32.
            if (!ParticleScalar(Signed(at + 16))) return Refuse(EEffectImageFault::kBadModifier, at + 16);
            return Torque(at + 32, depth + 1);
        case 0:
        case 1:
        case 2:
        case 7:
            return true;
        default:
            // The kinds not named above embed a field sampler behind their first 32 bytes.
            return Sampler(at + 32, 0);
    }
}

// Serves both ordinary and group records. A region contains its shape and transform block directly
// instead of naming them by offset, so bounding its full size once covers them.
bool ParticleRecordCheck::Region(std::int64_t at) {
    using R = S_PARTICLE_REGION;
    namespace sh = effect_format::shape;
    if (at % 4 != 0 || !Inside(at, R::kSize))
        return Refuse(EEffectImageFault::kBadRecord, record + emitter::kRegion);
    const auto base = static_cast<std::uint32_t>(at);
    if (Word(image, base + 4) >= R::kActionCount) return Refuse(EEffectImageFault::kBadRecord, at + 4);
    // The transform block's attachment pointers are run-time words: the file leaves them empty.
    for (std::uint32_t o = R::kTransform + 208; o < R::kTransform + 224; o += 4) {
        if (Word(image, base + o) != 0) return Refuse(EEffectImageFault::kBadRecord, at + o);
    }
    const std::uint32_t shapeKind = Word(image, base + R::kShape + sh::kKind);
    if (shapeKind >= sh::kKindCount) return Refuse(EEffectImageFault::kBadShape, at + R::kShape);
    // A texture-sampling shape keeps references that are set at run time, so the file must leave
    // their words zero. Other kinds may use the same bytes as ordinary parameters and are not
    // tested.
    if (shapeKind == sh::kTexturePointKind) {
        for (std::uint32_t o = sh::kTextureRef0; o < sh::kTextureRefEnd; o += 4) {
            if (Word(image, base + R::kShape + o) != 0)
                return Refuse(EEffectImageFault::kBadShape, at + R::kShape);
        }
    }
    // What the region writes while it runs (its transform block, matrices and shape row) overlaps nothing
    // else the effect keeps, checked with the controllers' run-time spans.
    written.push_back({at + 8, at + R::kSize});
    return true;
}

// Takes the position of a list entry and resolves the force from it. The parameter hides the
// member of the same name, but Refuse still reports the member. Faults found before the force is
// reached are reported at the entry, later ones at the force.
bool ParticleRecordCheck::ListedForce(std::uint32_t entry) {
    const std::int64_t force = Target(image, entry);
    if (!Inside(force, 16) || force % 4 != 0) return Refuse(EEffectImageFault::kBadModifier, entry);
    const std::uint32_t kind = Word(image, static_cast<std::uint32_t>(force) + 4);
    if (kind >= S_PARTICLE_FORCE::kKindCount || !Inside(force, ParticleForceSize(kind)))
        return Refuse(EEffectImageFault::kBadModifier, force);
    BindsRow(force);
    if (kind == 15)
        return Program(force + 28, ep::EValueType::kVector, static_cast<std::uint32_t>(stride), force);
    // Where the nested sampler starts depends on the kind: at 16 for kinds 3 to 8 and 11, at 32
    // for 13 and 16. Kinds that match none of these tests end with their fixed size.
    if ((kind >= 3 && kind <= 8) || kind == 11) return Sampler(force + 16, 0);
    if (kind == 13 || kind == 16) return Sampler(force + 32, 0);
    return true;
}

// Kinds fall into three groups: below 13 they name one field or a list of fields, 13 to 16 use an
// index into an external table, and from 17 on they have such an index and also embed another
// sampler, which is checked with the depth raised by one.
bool ParticleRecordCheck::Sampler(std::int64_t at, std::uint32_t depth) {
    namespace fs = effect_format::sampler;
    if (at % 4 != 0 || !Inside(at, 16) || depth > fs::kMaxNesting)
        return Refuse(EEffectImageFault::kBadSampler, at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + fs::kKind);
    if (kind >= fs::kKindCount || !Inside(at, FieldSamplerFixedSize(kind)))
        return Refuse(EEffectImageFault::kBadSampler, at);
    BindsRow(at);
    if (kind >= 13) {
        // The index reads a table of four entries.
        if (Word(image, base + fs::kExternal) >= fs::kExternalCount)
            return Refuse(EEffectImageFault::kBadSampler, at + fs::kExternal);
        return kind < 17 || Sampler(at + fs::kEmbedded, depth + 1);
    }
    // The default is a single field named at kField; the list kinds replace both values below.
    std::uint32_t count = 1;
    std::int64_t list = at + fs::kField;
    if ((kind >= 4 && kind <= 6) || (kind >= 10 && kind <= 12)) {
        const std::uint32_t j = Word(image, base + fs::kFirstCount);
        const std::uint32_t m = Word(image, base + fs::kBoundCount);
        const std::uint32_t n = Word(image, base + fs::kFieldCount);
        // Kinds 10 to 12 evaluate the first bound field whatever the counts say: the range must hold one.
        count = kind == 10 ? m : n;
        // Kinds 4 to 6 accept a first index up to and including the field count. Kind 10 needs j <
        // m and has m entries. Kinds 11 and 12 need j < m and m <= n. With j = 2, m = 2 and n = 5,
        // kind 4 passes, while kind 11 is refused because its bound range is empty.
        const bool ordered = kind <= 6 ? j <= n : kind == 10 ? j < m : j < m && m <= n;
        if (!ordered || count > effect_format::kMaxCount)
            return Refuse(EEffectImageFault::kBadSampler, at + 16);
        list = at + fs::kFields;
    }
    // Covers both the single field and the list, so the loop can read its entries without further
    // tests.
    if (!Inside(list, 4 * std::int64_t{count})) return Refuse(EEffectImageFault::kBadSampler, list);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An absent field is accepted here. The depth starts at 0 again because samplers and
        // fields have separate nesting limits.
        const std::int64_t field = Nested(static_cast<std::uint32_t>(list) + 4 * i);
        if (field >= 0 && !Field(field, 0)) return false;
    }
    return true;
}

// Walks a field tree from the given node: the node's own size first, then its modules and
// influence, and for composites also frame, table and children. It is called for fields in table
// 3, for those of groups and for those named by samplers, and it adds what it finds to
// fieldWrites.
bool ParticleRecordCheck::Field(std::int64_t at, std::uint32_t depth) {
    namespace ff = effect_format::field;
    // Depth past 64 is a cycle or a tree too deep to walk; the visit count bounds shared subtrees.
    if (at % 4 != 0 || !Inside(at, ff::kParams) || depth > ff::kMaxDepth ||
        ++fieldVisits > effect_format::kMaxCount)
        return RefuseField(at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + ff::kKind);
    if (kind >= ff::kKindCount || !Inside(at, S_FORCE_FIELD::FixedSize(kind))) return RefuseField(at);
    // The fixed size is extended by 4 bytes per child for composites, so the value covers the
    // child list as well. It is later the size against which modules and influence offsets are
    // measured.
    std::int64_t size = S_FORCE_FIELD::FixedSize(kind);
    const bool composite = S_FORCE_FIELD::IsComposite(kind);
    if (composite) {
        const std::uint32_t children = Word(image, base + ff::kChildCount);
        if (children > effect_format::kMaxCount || !Inside(at + ff::kChildren, 4 * std::int64_t{children}))
            return RefuseField(at + ff::kChildCount);
        size += 4 * std::int64_t{children};
    } else if (kind % ff::kMasked == 7 || kind % ff::kMasked == 8) {
        // Each octave doubles the inputs: past 64 they are infinite.
        if (Word(image, base + 104) > 64) return RefuseField(at + 104);
    }
    // The entire field is claimed as written. When a field is reached by two paths its span is
    // added twice, which does no harm because field spans are not compared with one another.
    fieldWrites.push_back({at, at + size});
    if (!FieldModules(at, size)) return false;
    const std::int64_t influence = Nested(base + ff::kInfluence);
    if (influence >= 0 && !Influence(influence, size, 0)) return false;
    // Frame, table and children exist only in composites, so simple fields are finished here.
    if (!composite) return true;
    const std::int64_t frame = Nested(base + ff::kFrame);
    // The frame is optional. If present it must start on a 16-byte boundary, and the 16 bytes from
    // attachmentA on must be zero, since they are pointers set at run time.
    if (frame >= 0) {
        const auto pointers = static_cast<std::uint32_t>(offsetof(S_EFFECT_TRANSFORM, attachmentA));
        if (frame % 16 != 0 || !Inside(frame, sizeof(S_EFFECT_TRANSFORM)) ||
            Word(image, static_cast<std::uint32_t>(frame) + pointers) != 0 ||
            Word(image, static_cast<std::uint32_t>(frame) + pointers + 4) != 0 ||
            Word(image, static_cast<std::uint32_t>(frame) + pointers + 8) != 0 ||
            Word(image, static_cast<std::uint32_t>(frame) + pointers + 12) != 0)
            return RefuseField(at + ff::kFrame);
        fieldWrites.push_back({frame, frame + std::int64_t{sizeof(S_EFFECT_TRANSFORM)}});
    }
    // The owning table is the image itself: its start.
    if (Word(image, base + ff::kTable) != 0 && Target(image, base + ff::kTable) != 0)
        return RefuseField(at + ff::kTable);
    // Unlike the fields of a sampler, each child must be present. The depth grows with each level,
    // so a tree that contains itself runs into the limit.
    for (std::uint32_t i = 0; i < Word(image, base + ff::kChildCount); ++i) {
        const std::uint32_t entryAt = base + ff::kChildren + 4 * i;
        const std::int64_t child = Nested(entryAt);
        if (child < 0) return RefuseField(entryAt);
        if (!Field(child, depth + 1)) return false;
    }
    return true;
}

// Reuses Module by presenting the field as if it were a particle: size, record, head and protected
// ranges are replaced for the loop and put back afterwards. Restoring matters because a field may
// be reached from the middle of a record's check, which goes on with the particle's values.
bool ParticleRecordCheck::FieldModules(std::int64_t field, std::int64_t size) {
    namespace ff = effect_format::field;
    const auto base = static_cast<std::uint32_t>(field);
    const std::uint32_t modules = Word(image, base + ff::kModuleCount);
    if (modules == 0) return true;
    const std::int64_t list = Nested(base + ff::kModuleList);
    if (modules > effect_format::kMaxCount || list < 0 || list % 4 != 0 ||
        !Inside(list, 4 * std::int64_t{modules}))
        return RefuseField(field + ff::kModuleList);
    // Modules animate the field's own words, as they would a particle's: curves, programs and events only.
    const std::int64_t savedStride = stride;
    // From here on failures are carried in `fits` instead of returning, so that the single restore
    // at the end runs in both outcomes.
    const std::int64_t savedRecord = record;
    std::vector<Span> savedPointers;
    savedPointers.swap(pointers);
    stride = size;
    record = -1;
    // A module may read any word of its field (its time at 16) but write only the kind's parameters: not the
    // head, nor a composite's frame, table and child list.
    head = 0;
    const bool composite = S_FORCE_FIELD::IsComposite(Word(image, base + ff::kKind));
    // The protected range does the work of a write mask. For a simple field it ends at kParams, so
    // modules may write the parameters after it. For a composite it spans the whole field, so a
    // module that writes to a destination is refused there.
    pointers.push_back({0, composite ? size : std::int64_t{ff::kParams}});
    bool fits = true;
    for (std::uint32_t i = 0; i < modules && fits; ++i) {
        const auto entryAt = static_cast<std::uint32_t>(list) + 4 * i;
        const std::int64_t module = Target(image, entryAt);
        if (!Inside(module, mod::kHeadSize)) {
            fits = Refuse(EEffectImageFault::kBadModule, entryAt);
            break;
        }
        const std::uint32_t kind = Word(image, static_cast<std::uint32_t>(module) + mod::kKind);
        // An unknown kind is treated as a wrapper, so that the test below refuses it and the
        // layout table is not asked about a kind it does not have.
        const EParticleModuleGroup group =
            kind < mod::kKindCount ? GetParticleModuleLayout(kind).group : EParticleModuleGroup::kWrapper;
        // Wrappers and alpha fades are excluded because they look at a record's slots, template or
        // owner table, and there is no record while a field is checked.
        fits = group != EParticleModuleGroup::kWrapper && group != EParticleModuleGroup::kAlphaFade
                   ? Module(module, 0)
                   : Refuse(EEffectImageFault::kBadModule, module);
        // The module's own words (bound flag, time) are written too.
        if (fits) fieldWrites.push_back({module, module + GetParticleModuleLayout(kind).fixedSize});
    }
    stride = savedStride;
    record = savedRecord;
    head = emitter::kParticleHeadSize;
    pointers.swap(savedPointers);
    return fits;
}

// Influence fields form trees of their own. Kinds below kPoint combine children; the others are
// leaves with a falloff. ownerSize is passed down unchanged, since the leaves read vectors from
// the field that owns the whole tree. The visit counter is shared with Field.
bool ParticleRecordCheck::Influence(std::int64_t at, std::int64_t ownerSize, std::uint32_t depth) {
    namespace inf = effect_format::influence;
    if (at % 4 != 0 || !Inside(at, inf::kChildren) || depth > effect_format::field::kMaxDepth ||
        ++fieldVisits > effect_format::kMaxCount)
        return RefuseField(at);
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + inf::kKind);
    if (kind >= inf::kKindCount) return RefuseField(at);
    // The node is claimed with its child list included, and each child must be present.
    if (kind < inf::kPoint) {
        const std::uint32_t n = Word(image, base + inf::kChildCount);
        if (n > effect_format::kMaxCount || !Inside(at + inf::kChildren, 4 * std::int64_t{n}))
            return RefuseField(at + inf::kChildCount);
        fieldWrites.push_back({at, at + inf::kChildren + 4 * std::int64_t{n}});
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t child = Nested(base + inf::kChildren + 4 * i);
            if (child < 0) return RefuseField(base + inf::kChildren + 4 * i);
            if (!Influence(child, ownerSize, depth + 1)) return false;
        }
        return true;
    }
    const std::uint32_t falloff = kind == inf::kPoint    ? inf::kPointFalloff
                                  : kind == inf::kScalar ? inf::kScalarFalloff
                                                         : inf::kLineFalloff;
    // The falloff lies at a place that depends on the kind, so its end is bounded before Falloff
    // reads its kind.
    if (!Inside(at, falloff + effect_format::falloff::kSize) || !Falloff(at + falloff))
        return RefuseField(at);
    // InfluenceFieldSize gets a bare pointer and no image size, so it is called only after the
    // falloff has passed.
    fieldWrites.push_back({at, at + InfluenceFieldSize(image + at)});
    // The owner's vectors the centre, origin and direction follow lie inside the owner.
    const std::uint32_t offsets[2] = {kind == inf::kPoint ? inf::kCentreOffset : inf::kOriginOffset,
                                      kind == inf::kPoint ? 0u : inf::kDirectionOffset};
    for (const std::uint32_t field : offsets) {
        if (field == 0 || kind == inf::kScalar) continue;
        const auto o = static_cast<std::int32_t>(Word(image, base + field));
        // Positive offsets must leave 16 bytes within the owner. For an owner of 96 bytes, 80
        // passes and 84 is refused. Zero and negative values are not measured here.
        if (o > 0 && std::int64_t{o} + 16 > ownerSize) return RefuseField(at + field);
    }
    return true;
}

// Returns a plain false without a report of its own for an unknown kind. If the program check
// fails, its kBadProgram report is replaced too, because Influence answers any failure with
// kBadField at the influence field.
bool ParticleRecordCheck::Falloff(std::int64_t at) {
    namespace fo = effect_format::falloff;
    const std::uint32_t kind = Word(image, static_cast<std::uint32_t>(at) + fo::kKind);
    if (kind >= fo::kKindCount) return false;
    if (kind != fo::kProgramKind) return true;
    // The program sees x as its only float.
    return Program(at + fo::kProgram, ep::EValueType::kScalar, 4, at);
}

// Compares the field spans with the head and tables, the items, the written spans and the
// templates. It must run after the last Field call, and it leaves overlaps among the field spans
// themselves alone, since subtrees may be shared.
bool ParticleRecordCheck::FieldsApart(const Span* reserved, int reservedCount,
                                      const std::vector<Span>& items) {
    table = 3;
    entry = -1;
    if (fieldWrites.empty()) return true;
    // The lists are merged into one sorted copy, so that a single search per field span answers
    // for all of them.
    std::vector<Span> others(reserved, reserved + reservedCount);
    for (const std::vector<Span>* spans : {&items, &std::as_const(written), &std::as_const(templates)})
        others.insert(others.end(), spans->begin(), spans->end());
    std::sort(others.begin(), others.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // The running largest end finds an overlap with one search per written span.
    std::vector<std::int64_t> reach(others.size());
    // Suppose the others are 0 to 100, 40 to 50 and 200 to 220; reach is then 100, 100, 220. For a
    // written span 60 to 80, two others start before 80, and reach[1] = 100 is beyond 60, so there
    // is an overlap. Looking only at the nearest one, 40 to 50, would have missed it.
    std::int64_t furthest = 0;
    for (std::size_t i = 0; i < others.size(); ++i) reach[i] = furthest = std::max(furthest, others[i].end);
    for (const Span& w : fieldWrites) {
        // Finds the first span that starts at or after the end of w. That one and those behind it
        // cannot overlap w, so only the ones before it matter.
        const auto before = std::lower_bound(others.begin(), others.end(), w.end,
                                             [](const Span& s, std::int64_t end) { return s.begin < end; });
        const auto n = static_cast<std::size_t>(before - others.begin());
        if (n > 0 && reach[n - 1] > w.begin) return RefuseField(w.begin);
    }
    return true;
}

// Checks one module against the current size, head and protected ranges, which describe a
// particle, a field or a controller depending on the caller. The layout for the kind tells which
// offset fields exist and how wide the destination is. Programs, events and wrapped modules are
// then checked by group.
bool ParticleRecordCheck::Module(std::int64_t at, std::uint32_t depth) {
    if (!Inside(at, mod::kHeadSize) || at % 4 != 0 || depth > mod::kMaxNesting) {
        return Refuse(EEffectImageFault::kBadModule, at);
    }
    const auto base = static_cast<std::uint32_t>(at);
    const std::uint32_t kind = Word(image, base + mod::kKind);
    if (kind >= mod::kKindCount) return Refuse(EEffectImageFault::kBadModule, at);
    const S_PARTICLE_MODULE_LAYOUT layout = GetParticleModuleLayout(kind);
    if (!Inside(at, layout.fixedSize)) return Refuse(EEffectImageFault::kBadModule, at);
    // Every particle offset the module reads or writes leaves room for its value past the particle head.
    const std::uint32_t offsets[4] = {mod::kDestination, layout.timeField, layout.lifeField,
                                      layout.baseField};
    const std::uint32_t widths[4] = {layout.destinationWidth, 4, 4, 4};
    for (int i = 0; i < 4; ++i) {
        // A field position of 0 means that the layout has no such field, and a width of 0 that the
        // module has no destination.
        if (offsets[i] == 0 || widths[i] == 0) continue;
        const auto o = static_cast<std::int32_t>(Word(image, base + offsets[i]));
        // Kind 28 reads its pointer; every other destination is written.
        const bool written = i == 0 && kind != 28;
        // With a size of 160 and a 16-byte destination, offset 144 ends at exactly 160 and passes,
        // while 148 would end at 164. Time, life and base offsets are merely read, so only the
        // destination is held against the protected ranges.
        if (o < head || std::int64_t{o} + widths[i] > stride || (written && OverPointer(o, widths[i]))) {
            return Refuse(EEffectImageFault::kBadModule, at + offsets[i]);
        }
    }
    // The curve is embedded, and the fixed size of the module has already been bounded, so its
    // kind can be read directly.
    if (layout.group == EParticleModuleGroup::kCurve) {
        const std::int64_t curve = at + mod::kCurve;
        if (Word(image, static_cast<std::uint32_t>(curve) + effect_format::curve::kKind) >=
            effect_format::curve::kKindCount) {
            return Refuse(EEffectImageFault::kBadCurve, curve);
        }
    } else if (layout.group == EParticleModuleGroup::kProgram) {
        // The program may read as many bytes as the object being animated has, which is the
        // particle size, the field size or the controller's reach.
        return Program(at + mod::kProgram, layout.programType, static_cast<std::uint32_t>(stride), at);
    } else if (layout.group == EParticleModuleGroup::kEvents) {
        // Events follow the count as entries of 8 bytes each and are not part of the fixed size,
        // so they are bounded separately.
        const std::uint32_t count = Word(image, base + mod::kEventCount);
        if (count > effect_format::kMaxCount || !Inside(at + mod::kEvents, 8 * std::int64_t{count})) {
            return Refuse(EEffectImageFault::kBadModule, at + mod::kEventCount);
        }
    } else if (layout.group == EParticleModuleGroup::kWrapper) {
        // The wrapped module starts kChild bytes further on and is checked first, with the depth
        // raised.
        if (!Module(at + mod::kChild, depth + 1)) return false;
        // The record a pointer attribute names is set at run time: the template leaves it empty.
        if (kind == 28) {
            const auto o = static_cast<std::int32_t>(Word(image, base + mod::kDestination));
            // The owner slot names a transform block, not a record a module may write.
            const std::int32_t owner = SlotOf(effect_format::slot::kOwner);
            // Two 8-byte ranges overlap when each starts before the other ends: an owner at 96
            // rules out offsets 89 to 103 for this pointer.
            if (owner != -1 && o < owner + 8 && owner < o + 8)
                return Refuse(EEffectImageFault::kBadModule, at + mod::kDestination);
            const std::int32_t limit = Signed(record + emitter::kTemplateLimit);
            const std::int64_t mapped =
                templateAt + (o <= limit ? o : o - Signed(record + emitter::kTemplateShift));
            // The mapped position follows the rule of TemplateRead, but here as an absolute image
            // position. It is bounded first, and then both halves of the pointer must be zero.
            if (!Inside(mapped, 8) || Word(image, static_cast<std::uint32_t>(mapped)) != 0 ||
                Word(image, static_cast<std::uint32_t>(mapped) + 4) != 0) {
                return Refuse(EEffectImageFault::kBadModule, at + mod::kDestination);
            }
        }
    } else if (layout.group == EParticleModuleGroup::kAlphaFade) {
        // The stored emitter is a run-time pointer; the fade factor comes from the table the record names.
        if (Word(image, base + mod::kStoredEmitter) != 0 ||
            Word(image, base + mod::kStoredEmitter + 4) != 0 ||
            Target(image, static_cast<std::uint32_t>(record) + emitter::kOwnerTable) != 0) {
            // A zero owner table offset, which Record accepts as none, is refused here: Target
            // then yields the position of the word itself instead of 0, and the fade needs a table
            // to read from.
            return Refuse(EEffectImageFault::kBadModule, at + mod::kStoredEmitter);
        }
    }
    return true;
}

// Checks one controller from the table. Its shape, its pristine shape and the list of instances it
// feeds are optional, but what is present must be complete. The sorted instance starts come from
// the table walk, so a controller can feed table instances only.
bool ParticleRecordCheck::Controller(std::uint32_t at, std::int32_t index,
                                     const std::vector<std::int64_t>& instances) {
    namespace ctl = effect_format::controller;
    namespace sh = effect_format::shape;
    table = 0;
    entry = index;
    // Offsets left by the last record would otherwise count as protected when the controller's
    // modules are checked.
    pointers.clear();
    // The transform block holds pointers; the table image starts on a 16-byte boundary.
    if (at % ctl::kAlign != 0 || Target(image, at + ctl::kTable) != 0)
        return Refuse(EEffectImageFault::kBadController, at);
    const std::int64_t shape = Nested(at + ctl::kShape);
    // The word at offset 8 is the row that selects the shape's functions; like the kind it must be
    // below kKindCount.
    if (shape >= 0 && (shape % 4 != 0 || !Inside(shape, sh::kRecordSize) ||
                       Word(image, static_cast<std::uint32_t>(shape) + sh::kKind) >= sh::kKindCount ||
                       Word(image, static_cast<std::uint32_t>(shape) + 8) >= sh::kKindCount)) {
        return Refuse(EEffectImageFault::kBadShape, at + ctl::kShape);
    }
    // The pristine copy is copied over the live shape whole: its size word must fit a shape record.
    const std::int64_t pristine = Nested(at + ctl::kPristineShape);
    if (pristine >= 0) {
        // If even the size word lies outside the image, 0 is used, which is below kParams and so
        // fails the test that follows.
        const std::uint32_t bytes =
            Inside(pristine, 4) ? Word(image, static_cast<std::uint32_t>(pristine)) : 0;
        // A pristine copy without a live shape is refused, as there would be nothing to copy it
        // onto. The full record is bounded even if the stated size is smaller, because the whole
        // record is later listed as written.
        if (shape < 0 || pristine % 4 != 0 || bytes < sh::kParams || bytes > sh::kRecordSize ||
            !Inside(pristine, sh::kRecordSize) ||
            Word(image, static_cast<std::uint32_t>(pristine) + sh::kKind) >= sh::kKindCount) {
            return Refuse(EEffectImageFault::kBadShape, at + ctl::kPristineShape);
        }
    }
    // A texture-sampling shape's references are counted pointers that only command 11 writes: a file that
    // states them would have reset release or acquire whatever it names. A pristine copy of that kind must
    // cover them, or the live shape's parameters would be taken for references.
    for (const std::int64_t s : {shape, pristine}) {
        // Both shapes go through the same test; absent ones and those of another kind are skipped.
        // The two offsets may name the same record, which is then simply tested twice.
        if (s < 0 || Word(image, static_cast<std::uint32_t>(s) + sh::kKind) != sh::kTexturePointKind)
            continue;
        const auto refs = static_cast<std::uint32_t>(s) + sh::kTextureRef0;
        const bool stated = Word(image, refs) != 0 || Word(image, refs + 4) != 0 ||
                            Word(image, refs + 8) != 0 || Word(image, refs + 12) != 0;
        if (stated || (s == pristine && pristine != shape &&
                       Word(image, static_cast<std::uint32_t>(s)) < sh::kTextureRefEnd))
            return Refuse(EEffectImageFault::kBadShape,
                          at + (s == shape ? ctl::kShape : ctl::kPristineShape));
    }
    // Controller and shapes are listed as written in full, so two controllers that share a shape
    // are refused by ControllersApart.
    written.push_back({at, at + std::int64_t{ctl::kSize}});
    if (shape >= 0) written.push_back({shape, shape + sh::kRecordSize});
    // When the pristine copy and the live shape are the same record it is listed once; a second
    // entry would overlap the first and refuse a valid controller.
    if (pristine >= 0 && pristine != shape) written.push_back({pristine, pristine + sh::kRecordSize});
    const std::uint32_t fed = Word(image, at + ctl::kInstanceCount);
    if (fed > 0) {
        const std::int64_t list = Nested(at + ctl::kInstanceList);
        if (fed > effect_format::kMaxCount || list < 0 || list % 4 != 0 ||
            !Inside(list, 4 * std::int64_t{fed}))
            return Refuse(EEffectImageFault::kBadController, at + ctl::kInstanceList);
        for (std::uint32_t i = 0; i < fed; ++i) {
            const auto entryAt = static_cast<std::uint32_t>(list) + 4 * i;
            // The target has to equal the start of an instance exactly. The list was sorted during
            // the table walk, as the binary search requires.
            if (!std::binary_search(instances.begin(), instances.end(), Target(image, entryAt)))
                return Refuse(EEffectImageFault::kBadController, entryAt);
        }
    }
    // Modules animate the controller's words before its transform block: curves, programs and events only.
    const std::uint32_t modules = Word(image, at + ctl::kModuleCount);
    if (modules > 0) {
        const std::int64_t list = Nested(at + ctl::kModuleList);
        if (modules > effect_format::kMaxCount || list < 0 || list % 4 != 0 ||
            !Inside(list, 4 * std::int64_t{modules})) {
            return Refuse(EEffectImageFault::kBadController, at + ctl::kModuleList);
        }
        // Module now measures offsets against the part of the controller that modules may touch.
        // The head limit keeps its particle value, so the first bytes of the controller stay out
        // of reach as well.
        stride = ctl::kModuleReach;
        record = -1;
        for (std::uint32_t i = 0; i < modules; ++i) {
            const auto entryAt = static_cast<std::uint32_t>(list) + 4 * i;
            const std::int64_t module = Target(image, entryAt);
            if (!Inside(module, mod::kHeadSize)) return Refuse(EEffectImageFault::kBadModule, entryAt);
            const std::uint32_t kind = Word(image, static_cast<std::uint32_t>(module) + mod::kKind);
            // As with field modules, an unknown kind is mapped to the refused wrapper group, and
            // the groups that need a record are kept out.
            const EParticleModuleGroup group =
                kind < mod::kKindCount ? GetParticleModuleLayout(kind).group : EParticleModuleGroup::kWrapper;
            if (group == EParticleModuleGroup::kWrapper || group == EParticleModuleGroup::kAlphaFade)
                return Refuse(EEffectImageFault::kBadModule, module);
            if (!Module(module, 0)) return false;
        }
    }
    return true;
}

// Compares the written spans with one another, with the head and tables, with the items and with
// the templates. It expects `items` sorted by start and has to run after the record and controller
// walks. It also leaves the written list sorted.
bool ParticleRecordCheck::ControllersApart(const Span* reserved, int reservedCount,
                                           const std::vector<Span>& items) {
    table = 0;
    entry = -1;
    std::sort(written.begin(), written.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // After sorting, comparing neighbours is enough: if each span starts at or after the end of
    // the one before it, no two can overlap. This also exposes anything that was listed twice.
    for (std::size_t i = 1; i < written.size(); ++i) {
        if (written[i].begin < written[i - 1].end)
            return Refuse(EEffectImageFault::kBadController, written[i].begin);
    }
    // items: sorted by start; the running largest end finds an overlap with one search per span.
    std::vector<std::int64_t> reach(items.size());
    std::int64_t furthest = 0;
    for (std::size_t i = 0; i < items.size(); ++i) reach[i] = furthest = std::max(furthest, items[i].end);
    for (const Span& w : written) {
        // The reserved list has at most five spans, the head and four tables, so it is scanned
        // directly.
        for (int r = 0; r < reservedCount; ++r) {
            if (w.begin < reserved[r].end && reserved[r].begin < w.end)
                return Refuse(EEffectImageFault::kBadController, w.begin);
        }
        const auto before = std::lower_bound(items.begin(), items.end(), w.end,
                                             [](const Span& s, std::int64_t end) { return s.begin < end; });
        const auto n = static_cast<std::size_t>(before - items.begin());
        if (n > 0 && reach[n - 1] > w.begin) return Refuse(EEffectImageFault::kBadController, w.begin);
    }
    // Nor over a particle template: a group's sub-emission controller keeps a particle's address in its
    // words, and a template's owner slot must stay empty for every particle made from it.
    std::vector<Span> copies = templates;
    std::sort(copies.begin(), copies.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // Both lists are sorted and the written spans are already known to be disjoint, so their ends
    // rise too. One forward sweep is therefore enough: `next` does not step back, and copyReach
    // keeps the largest end of the templates that start before the end of w.
    std::int64_t copyReach = 0;
    std::size_t next = 0;
    for (const Span& w : written) {
        while (next < copies.size() && copies[next].begin < w.end)
            copyReach = std::max(copyReach, copies[next++].end);
        if (copyReach > w.begin) return Refuse(EEffectImageFault::kBadController, w.begin);
    }
    return true;
}

// Runs last, because Instance fills the shape list and the field walks fill the other side. Shapes
// are not compared with each other, as several instances may read the same one.
bool ParticleRecordCheck::InstanceShapesApart(const std::vector<Span>& items) {
    table = 1;
    entry = -1;
    std::vector<Span> writes = written;
    writes.insert(writes.end(), fieldWrites.begin(), fieldWrites.end());
    writes.insert(writes.end(), items.begin(), items.end());
    std::sort(writes.begin(), writes.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::sort(instanceShapes.begin(), instanceShapes.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // The sweep advances through the writes as the shapes advance. It relies on the shape ends
    // rising with their starts, which holds because each shape span has the same length.
    std::int64_t reach = 0;
    std::size_t next = 0;
    for (const Span& shape : instanceShapes) {
        while (next < writes.size() && writes[next].begin < shape.end)
            reach = std::max(reach, writes[next++].end);
        if (reach > shape.begin) return Refuse(EEffectImageFault::kBadShape, shape.begin);
    }
    return true;
}

// Checks an instance from the table or from a group. `records` holds the records it may feed: the
// table records in the first case, the group's children in the second. In both cases the list must
// be sorted.
bool ParticleRecordCheck::Instance(std::uint32_t at, std::int32_t index,
                                   const std::vector<std::int64_t>& records) {
    table = 1;
    entry = index;
    if (!Inside(at, inst::kSize)) return Refuse(EEffectImageFault::kItemOutside, at);
    // The source is a run-time pointer, set only while the instance spawns.
    if (Word(image, at + inst::kSource) != 0 || Word(image, at + inst::kSource + 4) != 0) {
        return Refuse(EEffectImageFault::kBadInstance, at + inst::kSource);
    }
    // Feeding no record is accepted. If one is named, it must be exactly one of the known record
    // starts, since only those have been or will be checked as records.
    const std::int64_t fed = Nested(at + inst::kRecord);
    if (fed >= 0 && !std::binary_search(records.begin(), records.end(), fed)) {
        return Refuse(EEffectImageFault::kBadInstance, at + inst::kRecord);
    }
    // Each field names an optional holder, and the program root lies kHolderRoot bytes into it.
    // The programs take the instance's source as input, so kSourceSize bounds what they may read.
    for (const std::uint32_t field : inst::kScalarPrograms) {
        const std::int64_t holder = Nested(at + field);
        if (holder >= 0 &&
            !Program(holder + inst::kHolderRoot, ep::EValueType::kScalar, inst::kSourceSize, at + field)) {
            return false;
        }
    }
    // Placement works like the scalar programs, except that the result must be a matrix.
    const std::int64_t placement = Nested(at + inst::kPlacementProgram);
    if (placement >= 0 && !Program(placement + inst::kHolderRoot, ep::EValueType::kMatrix, inst::kSourceSize,
                                   at + inst::kPlacementProgram)) {
        return false;
    }
    // Both shapes are optional and held to the same rules. They are noted as read-only spans for
    // InstanceShapesApart.
    for (const std::uint32_t field : {inst::kShape, inst::kSecondShape}) {
        const std::int64_t shape = Nested(at + field);
        if (shape < 0) continue;
        // The row word too: an instance that spawns before its reset binds the shape calls through it.
        if (shape % 4 != 0 || !Inside(shape, effect_format::shape::kRecordSize) ||
            Word(image, static_cast<std::uint32_t>(shape) + effect_format::shape::kKind) >=
                effect_format::shape::kKindCount ||
            Word(image, static_cast<std::uint32_t>(shape) + 8) >= effect_format::shape::kKindCount) {
            return Refuse(EEffectImageFault::kBadShape, at + field);
        }
        instanceShapes.push_back({shape, shape + effect_format::shape::kRecordSize});
    }
    const std::int64_t axis = Nested(at + inst::kSpinAxis);
    // The spin axis is a handler record of which the minimum size is required here.
    if (axis >= 0 && (axis % 4 != 0 || !Inside(axis, ep::kHandlerRecordMinSize))) {
        return Refuse(EEffectImageFault::kBadInstance, at + inst::kSpinAxis);
    }
    return true;
}

}  // namespace

// Returns true only if each stage passes; the report then keeps its cleared state. Table and item
// positions are settled first, because the later stages turn table entries into positions without
// testing them again.
bool ValidateEffectTableImage(const std::uint8_t* image, std::uint32_t size, S_EFFECT_IMAGE_CHECK* check) {
    *check = {};
    // Must precede the next test, which reads the stated size from the head.
    if (size < table::kHeadSize) return Fail(check, EEffectImageFault::kTooSmall, 0);
    // The stated size must match exactly, so a truncated image and one with extra bytes are both
    // refused.
    if (Word(image, table::kSize) != size) return Fail(check, EEffectImageFault::kSizeMismatch, table::kSize);

    // The head and the four tables: nothing may start inside them.
    // The head and up to four tables.
    Span reserved[5] = {{0, table::kHeadSize}};
    // Counts the head plus each table that has entries, so the unused rest of the array is not
    // compared with anything.
    int reservedCount = 1;
    Span tables[4] = {};
    for (int t = 0; t < 4; ++t) {
        const std::uint32_t count = Word(image, kCountFields[t]);
        if (count > effect_format::kMaxCount) {
            return Fail(check, EEffectImageFault::kCountTooLarge, kCountFields[t], t);
        }
        // An empty table keeps the span {0, 0}, which overlaps nothing, and its offset is not
        // examined.
        if (count == 0) continue;
        const std::int64_t begin = Target(image, kTableFields[t]);
        const std::int64_t end = begin + std::int64_t{count} * 4;
        if (begin < table::kHeadSize || end > size) {
            return Fail(check, EEffectImageFault::kTableOutside, kTableFields[t], t);
        }
        // Tables may touch but not overlap: one from 128 to 144 allows another to start at 144 but
        // not at 140.
        for (int u = 0; u < t; ++u) {
            if (begin < tables[u].end && tables[u].begin < end) {
                return Fail(check, EEffectImageFault::kTablesOverlap, kTableFields[t], t);
            }
        }
        tables[t] = {begin, end};
        reserved[reservedCount++] = tables[t];
    }

    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> recordStarts;
    std::vector<std::int64_t> instanceStarts;
    starts.reserve(std::max({Word(image, table::kControllerCount), Word(image, table::kInstanceCount),
                             Word(image, table::kRecordCount), Word(image, table::kModifierCount)}));
    for (int t = 0; t < 4; ++t) {
        const std::uint32_t count = Word(image, kCountFields[t]);
        starts.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            // For an empty table begin is 0, but the loop does not run, so the head is not
            // mistaken for entries.
            const std::uint32_t at = static_cast<std::uint32_t>(tables[t].begin) + 4 * i;
            const std::int64_t item = Target(image, at);
            const auto entry = static_cast<std::int32_t>(i);
            // Item sizes here are the minimum for the table, enough for the type word below and
            // for the common fields.
            if (item < 0 || item + kMinItemSizes[t] > size) {
                return Fail(check, EEffectImageFault::kItemOutside, at, t, entry);
            }
            // Only the start of the item is compared here. Its extent is checked later, when
            // run-time writes and group items are held against the reserved spans.
            for (int r = 0; r < reservedCount; ++r) {
                const Span& span = reserved[r];
                if (item >= span.begin && item < span.end) {
                    return Fail(check, EEffectImageFault::kItemOutside, at, t, entry);
                }
            }
            // Settled here so that Record can use the type without a range test of its own.
            if (t == 2 && Word(image, static_cast<std::uint32_t>(item) + table::kRecordTypeWord) >=
                              table::kRecordTypeCount) {
                return Fail(check, EEffectImageFault::kBadRecordType, static_cast<std::uint32_t>(item), t,
                            entry);
            }
            starts.push_back(item);
        }
        // Sorting puts equal positions next to each other, so one pass finds an item listed twice.
        // It also loses the entry numbers, which is why the report gives the position and no
        // entry.
        std::sort(starts.begin(), starts.end());
        const auto repeated = std::adjacent_find(starts.begin(), starts.end());
        if (repeated != starts.end()) {
            return Fail(check, EEffectImageFault::kItemRepeated, static_cast<std::uint32_t>(*repeated), t);
        }
        // Kept in sorted order for the binary search that matches controllers to instances. The
        // records below are kept for the same use by Instance.
        if (t == 1) instanceStarts = starts;
        if (t == 2) {
            // Records keep run-time words in their common part: no two may share it.
            for (std::size_t i = 1; i < starts.size(); ++i) {
                // Two records may not start closer together than the common part is long, because
                // both would keep their run-time words in the shared bytes.
                if (starts[i] - starts[i - 1] < table::kMinRecordSize)
                    return Fail(check, EEffectImageFault::kBadRecord, static_cast<std::uint32_t>(starts[i]),
                                t);
            }
            recordStarts.swap(starts);
        }
    }

    // The particle records and the instances that feed them; the items themselves are known to lie inside.
    ParticleRecordCheck particles(image, size, check);
    // Records go first: their walk collects the group items, templates and written spans on which
    // the later stages depend.
    for (std::uint32_t i = 0; i < Word(image, table::kRecordCount); ++i) {
        const auto at = static_cast<std::uint32_t>(tables[2].begin) + 4 * i;
        if (!particles.Record(static_cast<std::uint32_t>(Target(image, at)), static_cast<std::int32_t>(i)))
            return false;
    }
    for (std::uint32_t i = 0; i < Word(image, table::kControllerCount); ++i) {
        const auto at = static_cast<std::uint32_t>(tables[0].begin) + 4 * i;
        if (!particles.Controller(static_cast<std::uint32_t>(Target(image, at)), static_cast<std::int32_t>(i),
                                  instanceStarts)) {
            return false;
        }
    }
    // The spans describe what each item holds, with the longer group size for types 3 and 8.
    std::vector<Span> items;
    items.reserve(instanceStarts.size() + recordStarts.size());
    for (const std::int64_t at : instanceStarts) items.push_back({at, at + table::kMinInstanceSize});
    for (const std::int64_t at : recordStarts) {
        const std::uint32_t type = Word(image, static_cast<std::uint32_t>(at) + table::kRecordTypeWord);
        items.push_back(
            {at, at + (type == 3 || type == 8 ? effect_format::group::kSize : table::kMinRecordSize)});
    }
    // What groups own is each group's alone and lies over no other record or instance, nor over the head and
    // the tables.
    {
        // The flag is true for items owned by a group and false for items from the tables. Sorting
        // both kinds together lets one pass find the overlaps.
        std::vector<std::pair<Span, bool>> held;
        for (const Span& g : particles.GroupItems()) held.push_back({g, true});
        for (const Span& i : items) held.push_back({i, false});
        std::sort(held.begin(), held.end(),
                  [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
        std::int64_t groupEnd = 0;
        std::int64_t anyEnd = 0;
        // An owned span must start at or after the end of everything before it, a table item only
        // after the owned spans before it. With a table record from 400 to 500, an owned child at
        // 480 is refused because anyEnd is 500.
        for (const auto& [span, owned] : held) {
            bool overReserved = false;
            for (int r = 0; owned && r < reservedCount; ++r)
                overReserved = overReserved || (span.begin < reserved[r].end && reserved[r].begin < span.end);
            if (overReserved || span.begin < (owned ? anyEnd : groupEnd))
                return Fail(check, EEffectImageFault::kBadGroup, static_cast<std::uint32_t>(span.begin), 2);
            anyEnd = std::max(anyEnd, span.end);
            if (owned) groupEnd = std::max(groupEnd, span.end);
        }
        // Added to the items so that the following passes also keep run-time writes off what
        // groups own.
        items.insert(items.end(), particles.GroupItems().begin(), particles.GroupItems().end());
    }
    // ControllersApart searches this list by start, so it must be sorted after the group items
    // have been appended.
    std::sort(items.begin(), items.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // Possible at this point because the field and instance walks below add nothing to the written
    // list; they have lists of their own.
    if (!particles.ControllersApart(reserved, reservedCount, items)) return false;
    for (std::uint32_t i = 0; i < Word(image, table::kModifierCount); ++i) {
        const auto at = static_cast<std::uint32_t>(tables[3].begin) + 4 * i;
        if (!particles.Field(Target(image, at), 0)) {
            // Field reports under whatever table and entry were set last, so both are replaced
            // here with the modifier table and its index. Fault and offset stay as Field left
            // them.
            check->table = 3;
            check->entry = static_cast<std::int32_t>(i);
            return false;
        }
    }
    // Also covers the fields that were reached earlier through records, samplers and groups, since
    // they were added to the same list.
    if (!particles.FieldsApart(reserved, reservedCount, items)) return false;
    // Instances come after the records because they are matched against the record starts, and
    // their shapes are compared in the last step.
    for (std::uint32_t i = 0; i < Word(image, table::kInstanceCount); ++i) {
        const auto at = static_cast<std::uint32_t>(tables[1].begin) + 4 * i;
        if (!particles.Instance(static_cast<std::uint32_t>(Target(image, at)), static_cast<std::int32_t>(i),
                                recordStarts)) {
            return false;
        }
    }
    return particles.InstanceShapesApart(items);
}

}  // namespace zuno
