/*
 * Assembles an effect table image from four groups of items: controllers, instances, records, and
 * modifiers with field trees. The adding methods store each item as bytes and note its links by
 * index, because positions are unknown until Build has placed everything. Build then works in
 * passes: it fixes positions, copies the items and patches the links. Most links are
 * self-relative, holding the target's position minus the word's own, so an item's inner links
 * survive being moved. Words that name the table depend on the final place, so their positions are
 * collected and patched in Build.
 */
#include "tools/content/effect_image_builder.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "engine/effect/effect_format.h"
#include "tools/content/particle_record_writer.h"
#include "engine/effect/particles/trail_format.h"

namespace content {

namespace {

namespace table = zuno::effect_format::table;

// The type of value decides how many bytes are written, which is why callers cast. The buffer must
// already reach past them; memcpy allows any alignment.
template <class T>
void Put(std::vector<std::uint8_t>& out, std::uint32_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::uint32_t Aligned(std::size_t n) {
    return static_cast<std::uint32_t>((n + 3) & ~std::size_t{3});
}

// Reads the type from the stored bytes, which works because Record and GroupRecord both write that
// word before they store an item.
bool IsGroupRecord(const std::vector<std::uint8_t>& item) {
    std::uint32_t type = 0;
    std::memcpy(&type, item.data() + table::kRecordTypeWord, 4);
    return type == 3 || type == 8;
}

}  // namespace

// Makes room for the feed list but leaves its entries zero, since feeds are instance indexes and
// may name instances added later. An item that has reached 301 bytes is padded to 304; two feeds
// then take bytes 304 to 311.
EffectImageBuilder& EffectImageBuilder::Controller(Bytes item, std::vector<std::uint32_t> feeds) {
    namespace ctl = zuno::effect_format::controller;
    if (item.size() < ctl::kSize) item.resize(ctl::kSize);
    item.resize(Aligned(item.size()));
    const auto list = static_cast<std::uint32_t>(item.size());
    if (!feeds.empty()) {
        item.resize(item.size() + 4 * feeds.size());
        Put(item, ctl::kInstanceCount, static_cast<std::uint32_t>(feeds.size()));
        Put(item, ctl::kInstanceList, static_cast<std::int32_t>(list - ctl::kInstanceList));
    }
    // Pushed even when there are no feeds, because Build matches entry c of this list with
    // controller c.
    controllerFeeds.emplace_back(list, std::move(feeds));
    groups[0].push_back(std::move(item));
    return *this;
}

// A short item is padded with zeros. Its record link stays as given unless InstanceOf has noted
// one for it.
EffectImageBuilder& EffectImageBuilder::Instance(Bytes item) {
    if (item.size() < zuno::effect_format::instance::kSize) item.resize(zuno::effect_format::instance::kSize);
    groups[1].push_back(std::move(item));
    return *this;
}

EffectImageBuilder& EffectImageBuilder::InstanceOf(std::uint32_t recordIndex, Bytes item) {
    // The current count is the index the item is about to get, so it must be read before Instance
    // adds the item. The record may be added later; Build resolves the index.
    instanceRecords.emplace_back(groups[1].size(), recordIndex);
    return Instance(std::move(item));
}

// The type is written after the item has been padded and replaces any type the item already held.
EffectImageBuilder& EffectImageBuilder::Record(std::uint32_t type, Bytes item) {
    if (item.size() < table::kMinRecordSize) item.resize(table::kMinRecordSize);
    // A mesh record keeps its container word past the common part.
    if (type == zuno::effect_format::mesh::kRecordType &&
        item.size() < zuno::effect_format::mesh::kRecordSize)
        item.resize(zuno::effect_format::mesh::kRecordSize);
    Put(item, table::kRecordTypeWord, type);
    groups[2].push_back(std::move(item));
    return *this;
}

// Fields go to fixed offsets in place, so the rest of a longer template is kept. A template of 48
// bytes or more never changes size here, which WriteRecordCommand relies on.
void WriteSpriteCommand(std::vector<std::uint8_t>& particleTemplate, const SpriteCommand& command) {
    if (particleTemplate.size() < 48) particleTemplate.resize(48);
    Put(particleTemplate, 32, command.opcode);
    particleTemplate[34] = command.flags;
    Put(particleTemplate, 40, command.blendMode);
    Put(particleTemplate, 42, command.row);
    Put(particleTemplate, 44, command.textureIndex);
    particleTemplate[46] = command.auxiliary;
}

void WriteChainBand(std::vector<std::uint8_t>& particleTemplate, const ChainBand& band) {
    constexpr std::uint32_t kChainParticleSize = 224;
    if (particleTemplate.size() < kChainParticleSize) particleTemplate.resize(kChainParticleSize);
    // The first word of a template is its own size, so it is rewritten after growing: 100 bytes
    // become 224 and say 224, while a template of 256 bytes says 256.
    Put(particleTemplate, 0, static_cast<std::uint32_t>(particleTemplate.size()));
    Put<std::uint16_t>(particleTemplate, 32, 5);  // the callback opcode
    particleTemplate[34] = band.flags;
    Put(particleTemplate, 40, band.blendMode);
    Put(particleTemplate, 42, band.row);
    Put(particleTemplate, 44, band.textureIndex);
    particleTemplate[46] = band.alongParts;
    particleTemplate[47] = band.twistParts;
    Put(particleTemplate, 64, band.colour);
    Put(particleTemplate, 72, band.width);
    Put(particleTemplate, 192, band.orientation);
    Put(particleTemplate, 216, band.life);
}

EffectImageBuilder& EffectImageBuilder::ChainRecord(Bytes item, const ChainBand& band) {
    namespace em = zuno::effect_format::emitter;
    // The template lies where the record's self-relative template word points, whole up to its size.
    std::int32_t offset = 0;
    // An item too short to hold the template word leaves the offset at 0, which counts as having
    // no template.
    if (item.size() >= em::kTemplate + 4) std::memcpy(&offset, item.data() + em::kTemplate, 4);
    // Worked out in 64 bits so that a negative offset gives a negative position, which the next
    // test can reject, instead of wrapping to a large one.
    const std::int64_t at = std::int64_t{em::kTemplate} + offset;
    std::uint32_t size = 0;
    if (offset != 0 && at >= 0 && static_cast<std::size_t>(at) + 4 <= item.size())
        std::memcpy(&size, item.data() + at, 4);
    // The size stays 0 unless it could be read, so passing this test also means the position is
    // valid. At 224 bytes or more WriteChainBand does not grow the copy, so it goes back over the
    // same bytes and nothing behind it moves. Otherwise the template is left alone and the record
    // is still added.
    if (offset != 0 && size >= 224 && static_cast<std::size_t>(at) + size <= item.size()) {
        Bytes tpl(item.begin() + at, item.begin() + at + size);
        WriteChainBand(tpl, band);
        std::memcpy(item.data() + at, tpl.data(), size);
    }
    return Record(9, std::move(item));
}

// Word k goes to field k of the type's field list. Surplus words are ignored, and fields without a
// word stay 0. Any type but 10 uses the list of type 11.
EffectImageBuilder& EffectImageBuilder::SettingsRecord(std::uint32_t type,
                                                       const std::vector<std::uint32_t>& words) {
    namespace settings = zuno::effect_format::settings;
    Bytes tpl(settings::kTemplateEnd, 0);
    Put(tpl, 0, settings::kTemplateEnd);
    const auto* fields = type == 10 ? settings::kType10 : settings::kType11;
    const std::size_t count = type == 10 ? std::size(settings::kType10) : std::size(settings::kType11);
    for (std::size_t k = 0; k < count && k < words.size(); ++k) {
        // A field of width 0 uses up its word without writing it, so later words keep their
        // places. Narrower fields take the first bytes of the word in memory: on a little-endian
        // host a width of 1 stores 0x02 from 0x0102.
        if (fields[k].width != 0)
            std::memcpy(tpl.data() + fields[k].templateOffset, &words[k], fields[k].width);
    }
    return Record(type, EmitterRecordWriter().Template(std::move(tpl)).Build());
}

namespace {

// Writes the command head into the template the record's self-relative template word points at, when the
// record holds it whole up to byte 48.
void WriteRecordCommand(std::vector<std::uint8_t>& item, const SpriteCommand& command) {
    using Bytes = std::vector<std::uint8_t>;
    namespace em = zuno::effect_format::emitter;
    // The template is where the record's self-relative template word points, whole up to byte 48.
    std::int32_t offset = 0;
    if (item.size() >= em::kTemplate + 4) std::memcpy(&offset, item.data() + em::kTemplate, 4);
    const std::int64_t at = std::int64_t{em::kTemplate} + offset;
    // A template at position 200 needs an item of at least 248 bytes; with less, the item stays
    // unchanged.
    if (offset != 0 && at >= 0 && static_cast<std::size_t>(at) + 48 <= item.size()) {
        Bytes head(item.begin() + at, item.begin() + at + 48);
        WriteSpriteCommand(head, command);
        std::memcpy(item.data() + at, head.data(), 48);
    }
}

}  // namespace

EffectImageBuilder& EffectImageBuilder::SpriteRecord(std::uint32_t type, Bytes item,
                                                     const SpriteCommand& command) {
    // Runs before Record pads the item, so the template is checked against the length the caller
    // gave.
    WriteRecordCommand(item, command);
    return Record(type, std::move(item));
}

// Type 6 selects the swept layout, and any other type the trail layout. The template is grown as
// far as the time of its first sample, the last field written here. Its leading size word is not
// updated, so a caller that cares about the size must compare it, as TrailRecordBytes does.
void WriteTrailTemplate(std::vector<std::uint8_t>& particleTemplate, std::uint32_t type,
                        const SpriteCommand& command) {
    const bool swept = type == 6;
    const std::uint32_t samples = swept ? zuno::swept_particle::kSamples : zuno::trail_particle::kSamples;
    const std::uint32_t time = swept ? zuno::swept_particle::kSampleTime : zuno::trail_particle::kSampleTime;
    if (particleTemplate.size() < samples + time + 4) particleTemplate.resize(samples + time + 4);
    SpriteCommand head = command;
    // The opcode is forced to 5 whatever the caller's command says; the change is made on a copy
    // because command is const.
    head.opcode = 5;
    WriteSpriteCommand(particleTemplate, head);
    const std::uint32_t newest = swept ? zuno::swept_particle::kNewest : zuno::trail_particle::kNewest;
    particleTemplate[newest] = 0;
    particleTemplate[newest + 1] = 0;
    // Samples start at the samples offset, so this is the time of sample 0, the one the two zeroed
    // index bytes above refer to.
    Put(particleTemplate, samples + time, -1.0f);
}

// Returns the finished record as bytes, so it can serve as a child of a group as well as go
// through TrailRecord.
std::vector<std::uint8_t> TrailRecordBytes(std::uint32_t type, std::vector<std::uint8_t> item,
                                           const TrailSettings& trail, const SpriteCommand& command) {
    using Bytes = std::vector<std::uint8_t>;
    namespace em = zuno::effect_format::emitter;
    namespace tr = zuno::trail_record;
    // Done first because the settings and the template word below are accessed without further
    // length checks.
    if (item.size() < tr::kSize) item.resize(tr::kSize);
    Put(item, tr::kFlags, trail.flags);
    Put(item, tr::kSampleCount, trail.sampleCount);
    Put(item, tr::kInterval, trail.interval);
    Put(item, tr::kDecay, trail.decay);
    Put(item, tr::kCurvatureWeight, trail.curvatureWeight);
    std::int32_t offset = 0;
    std::memcpy(&offset, item.data() + em::kTemplate, 4);
    const std::int64_t at = std::int64_t{em::kTemplate} + offset;
    std::uint32_t stride = 0;
    if (offset != 0 && at >= 0 && static_cast<std::size_t>(at) + 4 <= item.size())
        std::memcpy(&stride, item.data() + at, 4);
    // A stride of 0 means that no template was found. The template must also lie wholly inside the
    // item.
    if (stride != 0 && static_cast<std::size_t>(at) + stride <= item.size()) {
        Bytes image(item.begin() + at, item.begin() + at + stride);
        WriteTrailTemplate(image, type, command);
        // Written back only if the template kept its size. A grown copy would overwrite whatever
        // follows the template in the record, so a template that is too short stays as it was.
        if (image.size() == stride) std::memcpy(item.data() + at, image.data(), stride);
    }
    Put(item, table::kRecordTypeWord, type);
    return item;
}

EffectImageBuilder& EffectImageBuilder::TrailRecord(std::uint32_t type, Bytes item,
                                                    const TrailSettings& trail,
                                                    const SpriteCommand& command) {
    return Record(type, TrailRecordBytes(type, std::move(item), trail, command));
}

std::vector<std::uint8_t> MeshRecordBytes(EmitterRecordWriter record, const MeshFrames& frames,
                                          const SpriteCommand& command) {
    using Bytes = std::vector<std::uint8_t>;
    namespace mesh = zuno::effect_format::mesh;
    record.Word(mesh::kRecordSize - 4, 0).PickTable(frames.mode, frames.thresholds);
    for (int k = 0; k < 3; ++k) {
        std::uint32_t bits;
        // The float's bits are passed unchanged as a word: 1.0f becomes 0x3F800000.
        std::memcpy(&bits, &frames.halfExtents[k], 4);
        record.Word(mesh::kHalfExtents + 4 * static_cast<std::uint32_t>(k), bits);
    }
    Bytes item = record.Build();
    // The numbers go behind the built record, whose length is known only after Build. The link is
    // relative to its own word, so it still holds when the record is copied into an image.
    if (!frames.numbers.empty()) {
        const auto at = static_cast<std::uint32_t>(item.size());
        item.resize(item.size() + 4 * frames.numbers.size());
        std::memcpy(item.data() + at, frames.numbers.data(), 4 * frames.numbers.size());
        Put(item, mesh::kNumbers, static_cast<std::int32_t>(at - mesh::kNumbers));
    }
    if (item.size() < mesh::kRecordSize) item.resize(mesh::kRecordSize);
    // Has to follow record.Build(), since it finds the template through the word in the built
    // bytes.
    WriteRecordCommand(item, command);
    Put(item, table::kRecordTypeWord, mesh::kRecordType);
    return item;
}

EffectImageBuilder& EffectImageBuilder::MeshRecord(EmitterRecordWriter record, const MeshFrames& frames,
                                                   const SpriteCommand& command) {
    return Record(zuno::effect_format::mesh::kRecordType,
                  MeshRecordBytes(std::move(record), frames, command));
}

namespace {

// Lays out a group record with its parts after it; `tableWords` gains the words inside it that name the
// table.
std::vector<std::uint8_t> LayOutGroup(std::uint32_t type, std::vector<std::uint8_t> item,
                                      const GroupParts& parts, std::vector<std::uint32_t>* tableWords) {
    using Bytes = std::vector<std::uint8_t>;
    namespace grp = zuno::effect_format::group;
    namespace sub = grp::sub;
    namespace em = zuno::effect_format::emitter;
    // Child records and controllers hold pointers at run time: keep them on 16-byte boundaries.
    const auto align16 = [&] { item.resize((item.size() + 15) & ~std::size_t{15}); };
    // Returns where the bytes start, counted from the start of this record, and pads the end to
    // four bytes. Positions aligned to 16 here remain so in the image because Build places group
    // records, and this function places children, on such boundaries.
    const auto append = [&](const Bytes& bytes) {
        const auto at = static_cast<std::uint32_t>(item.size());
        item.insert(item.end(), bytes.begin(), bytes.end());
        item.resize(Aligned(item.size()));
        return at;
    };
    // Stores the distance from the field to the target. A field at 300 gets 40 for a target at 340
    // and -100 for one at 200, as the unsigned difference wraps and the cast restores the sign.
    const auto link = [&](std::uint32_t field, std::uint32_t target) {
        Put(item, field, static_cast<std::int32_t>(target - field));
    };
    if (item.size() < grp::kSize) item.resize(grp::kSize);
    // Drops what the caller's item held from the modifier word on. This must come before the
    // writes below, some of which may fall in the same range, and it matters for empty lists,
    // which write nothing.
    std::memset(item.data() + grp::kModifier, 0, grp::kSize - grp::kModifier);
    // The particles' transform blocks hold pointers: the template moves to a 16-byte boundary.
    std::int32_t templateOffset = 0;
    std::memcpy(&templateOffset, item.data() + em::kTemplate, 4);
    // Only a template lying after its link word is moved; with a zero or negative offset the link
    // stays as given.
    if (templateOffset > 0 && em::kTemplate + static_cast<std::size_t>(templateOffset) + 4 <= item.size()) {
        const std::size_t from = em::kTemplate + static_cast<std::size_t>(templateOffset);
        std::uint32_t stride = 0;
        std::memcpy(&stride, item.data() + from, 4);
        if (from + stride <= item.size()) {
            // Copied out first because append grows the item and may move its storage. The old
            // bytes stay where they are, and only the link changes to the copy.
            const Bytes particle(item.begin() + static_cast<std::ptrdiff_t>(from),
                                 item.begin() + static_cast<std::ptrdiff_t>(from + stride));
            align16();
            link(em::kTemplate, append(particle));
        }
    }
    Put(item, table::kRecordTypeWord, type);
    Put(item, grp::kFlags2, parts.flags2);

    std::vector<std::uint32_t> children;
    for (const GroupChild& c : parts.children) {
        align16();
        Bytes child = c.record;
        std::vector<std::uint32_t> inner;
        // A child with parts of its own is laid out by the same function. The word positions it
        // returns count from the child's start and are shifted below: word 88 of a child placed at
        // 512 becomes 600.
        if (c.parts != nullptr) child = LayOutGroup(c.type, std::move(child), *c.parts, &inner);
        if (child.size() < grp::kSize) child.resize(grp::kSize);
        Put(child, table::kRecordTypeWord, c.type);
        const std::uint32_t at = append(child);
        // Each child names the table in its own word. The outermost record is not listed here, as
        // Build patches that word for all records itself.
        tableWords->push_back(at + em::kOwnerTable);
        for (const std::uint32_t word : inner) tableWords->push_back(at + word);
        children.push_back(at);
    }
    std::vector<std::uint32_t> instances;
    for (const auto& [bytes, feeds] : parts.instances) {
        Bytes instance = bytes;
        if (instance.size() < zuno::effect_format::instance::kSize)
            instance.resize(zuno::effect_format::instance::kSize);
        const std::uint32_t at = append(instance);
        // Children are laid out before instances so that this position is known. A negative or too
        // large index leaves the link word as the instance's bytes had it.
        if (feeds >= 0 && static_cast<std::size_t>(feeds) < children.size())
            link(at + zuno::effect_format::instance::kRecord, children[static_cast<std::size_t>(feeds)]);
        instances.push_back(at);
    }
    // A controller reaches the table through a record of its own whose word 52 names it.
    constexpr std::uint32_t kHolder = sub::kSize;
    // The holder directly follows the controller, and its last word is the one that names the
    // table, hence the 4 bytes added.
    constexpr std::uint32_t kControllerBytes = kHolder + sub::kTableRecordWord + 4;
    std::vector<std::uint32_t> controllers;
    for (const SubEmission& c : parts.controllers) {
        align16();
        const std::uint32_t at = append(Bytes(kControllerBytes, 0));
        Put(item, at + sub::kFlags, c.flags);
        Put(item, at + sub::kStateIndex, c.stateIndex);
        // Unlike the words written by link, this one is a distance from the controller's start,
        // not from the field.
        Put(item, at + sub::kTableRecord, kHolder);
        tableWords->push_back(at + kHolder + sub::kTableRecordWord);
        if (!c.shape.empty()) link(at + sub::kShape, append(c.shape));
        if (!c.targets.empty()) {
            Put(item, at + sub::kTargetCount, static_cast<std::uint32_t>(c.targets.size()));
            // The list starts zeroed, so a target index without an instance leaves a 0 entry while
            // still being counted. Instances must be laid out before controllers for the positions
            // to exist.
            const std::uint32_t list = append(Bytes(4 * c.targets.size(), 0));
            link(at + sub::kTargetList, list);
            for (std::size_t i = 0; i < c.targets.size(); ++i) {
                if (c.targets[i] < instances.size())
                    link(list + 4 * static_cast<std::uint32_t>(i), instances[c.targets[i]]);
            }
        }
        controllers.push_back(at);
    }
    const auto list = [&](std::uint32_t countField, std::uint32_t listField,
                          const std::vector<std::uint32_t>& at) {
        // An empty list leaves both the count and the link as they are and appends nothing.
        if (at.empty()) return;
        Put(item, countField, static_cast<std::uint32_t>(at.size()));
        const std::uint32_t entries = append(Bytes(4 * at.size(), 0));
        link(listField, entries);
        for (std::size_t i = 0; i < at.size(); ++i) link(entries + 4 * static_cast<std::uint32_t>(i), at[i]);
    };
    std::vector<std::uint32_t> fields;
    for (const FieldItem& f : parts.fields) {
        align16();
        const std::uint32_t at = append(f.bytes);
        // The field's word positions count from its own bytes, so its place in the record is
        // added.
        for (const std::uint32_t word : f.tableWords) tableWords->push_back(at + word);
        fields.push_back(at);
    }
    // The lists come after all the items they name, so their positions are settled and the entries
    // hold negative distances.
    list(grp::kChildCount, grp::kChildList, children);
    list(grp::kFieldCount, grp::kFieldList, fields);
    list(grp::kInstanceCount, grp::kInstanceList, instances);
    list(grp::kControllerCount, grp::kControllerList, controllers);
    if (!parts.animator.empty()) link(grp::kAnimator, append(parts.animator));
    return item;
}

}  // namespace

EffectImageBuilder& EffectImageBuilder::GroupRecord(std::uint32_t type, Bytes item, const GroupParts& parts) {
    std::vector<std::uint32_t> tableWords;
    item = LayOutGroup(type, std::move(item), parts, &tableWords);
    // Gives an empty entry to each record added since the last group, so that the index here
    // equals the record's index. After two plain records the group's words land at index 2. This
    // must run before the item is pushed.
    recordTableWords.resize(groups[2].size());
    recordTableWords.push_back(std::move(tableWords));
    groups[2].push_back(std::move(item));
    return *this;
}

EffectImageBuilder& EffectImageBuilder::Modifier(Bytes item) {
    groups[3].push_back(std::move(item));
    // Modifiers and field trees share one group, so a modifier needs an empty entry too. Tree
    // indexes therefore count modifiers as well.
    treeTableWords.emplace_back();
    return *this;
}

EffectImageBuilder& EffectImageBuilder::FieldTree(const FieldItem& tree) {
    groups[3].push_back(tree.bytes);
    treeTableWords.push_back(tree.tableWords);
    return *this;
}

// Only noted here, so the record and the tree may both be added later. The place is an offset
// inside the record.
EffectImageBuilder& EffectImageBuilder::FieldReference(std::uint32_t recordIndex, std::uint32_t at,
                                                       std::uint32_t treeIndex) {
    fieldReferences.push_back({recordIndex, at, treeIndex});
    return *this;
}

EffectImageBuilder& EffectImageBuilder::Fade(std::uint16_t mode, float duration) {
    fadeMode = mode;
    fadeDuration = duration;
    return *this;
}

EffectImageBuilder& EffectImageBuilder::FixedSteps(std::uint32_t count, float length) {
    stepCount = count;
    stepLength = length;
    return *this;
}

EffectImageBuilder::Bytes EffectImageBuilder::Build() const {
    // Both arrays follow the order of the groups: controllers, instances, records, modifiers.
    constexpr std::uint32_t kCountFields[4] = {table::kControllerCount, table::kInstanceCount,
                                               table::kRecordCount, table::kModifierCount};
    constexpr std::uint32_t kTableFields[4] = {table::kControllerTable, table::kInstanceTable,
                                               table::kRecordTable, table::kModifierTable};
    std::uint32_t tableAt[4];
    std::uint32_t size = table::kHeadSize;
    // The four offset tables follow the head without gaps. With two controllers and three
    // instances, the instance table starts 8 bytes after the controller table and the record table
    // 20 bytes after it.
    for (int g = 0; g < 4; ++g) {
        tableAt[g] = size;
        size += 4 * static_cast<std::uint32_t>(groups[g].size());
    }
    std::vector<std::uint32_t> itemAt[4];
    // All positions are fixed before any byte is written, because links point forwards as well as
    // backwards.
    for (int g = 0; g < 4; ++g) {
        for (const Bytes& item : groups[g]) {
            // Controllers, field trees and group records hold transform blocks, which start on 16-byte
            // boundaries.
            if (g == 0 || g == 3 || (g == 2 && IsGroupRecord(item)))
                size = (size + zuno::effect_format::controller::kAlign - 1) &
                       ~(zuno::effect_format::controller::kAlign - 1);
            // Taken after the alignment above. With 16-byte alignment and size at 100, a 30-byte
            // controller starts at 112 and takes 32 bytes, so the next one starts at 144.
            itemAt[g].push_back(size);
            size += Aligned(item.size());
        }
    }

    // Zeroed, so the gaps left by alignment and padding read as 0.
    Bytes out(size, 0);
    Put(out, table::kSize, size);
    for (int g = 0; g < 4; ++g) {
        Put(out, kCountFields[g], static_cast<std::uint32_t>(groups[g].size()));
        // Written for empty groups too, where it points to the place the table would have.
        Put(out, kTableFields[g], static_cast<std::int32_t>(tableAt[g] - kTableFields[g]));
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            const std::uint32_t entry = tableAt[g] + 4 * static_cast<std::uint32_t>(i);
            Put(out, entry, static_cast<std::int32_t>(itemAt[g][i] - entry));
            std::memcpy(out.data() + itemAt[g][i], groups[g][i].data(), groups[g][i].size());
        }
    }
    for (const auto& [instance, record] : instanceRecords) {
        // An index that names no record is skipped, and the instance keeps the word its bytes came
        // with.
        if (record >= itemAt[2].size()) continue;
        const std::uint32_t field = itemAt[1][instance] + zuno::effect_format::instance::kRecord;
        Put(out, field, static_cast<std::int32_t>(itemAt[2][record] - field));
    }
    for (std::size_t c = 0; c < controllerFeeds.size(); ++c) {
        const std::uint32_t at = itemAt[0][c];
        const std::uint32_t tableField = at + zuno::effect_format::controller::kTable;
        // The table starts at position 0 of the image, so the distance to it is the field's own
        // position negated: a field at 560 holds -560.
        Put(out, tableField, -static_cast<std::int32_t>(tableField));
        const auto& [list, feeds] = controllerFeeds[c];
        for (std::size_t i = 0; i < feeds.size(); ++i) {
            // The skipped entry stays 0 but is still included in the controller's count.
            if (feeds[i] >= itemAt[1].size()) continue;
            const std::uint32_t entry = at + list + 4 * static_cast<std::uint32_t>(i);
            Put(out, entry, static_cast<std::int32_t>(itemAt[1][feeds[i]] - entry));
        }
    }
    // Every record finds its owning table (the image's start) through its word at 24.
    for (std::uint32_t at : itemAt[2]) {
        const std::uint32_t field = at + zuno::effect_format::emitter::kOwnerTable;
        Put(out, field, -static_cast<std::int32_t>(field));
    }
    // The word lists can be fewer than the records, because plain records added after the last
    // group record get no entry.
    for (std::size_t r = 0; r < recordTableWords.size() && r < itemAt[2].size(); ++r) {
        for (const std::uint32_t word : recordTableWords[r]) {
            const std::uint32_t field = itemAt[2][r] + word;
            Put(out, field, -static_cast<std::int32_t>(field));
        }
    }
    // Composite fields find their owning table (the image's start).
    for (std::size_t t = 0; t < treeTableWords.size(); ++t) {
        for (const std::uint32_t word : treeTableWords[t]) {
            const std::uint32_t field = itemAt[3][t] + word;
            Put(out, field, -static_cast<std::int32_t>(field));
        }
    }
    // Patched after all other links, so a reference replaces anything already in that word. Its
    // offset must leave room for four bytes inside the record.
    for (const Reference& r : fieldReferences) {
        if (r.record >= itemAt[2].size() || r.tree >= itemAt[3].size()) continue;
        const std::uint32_t field = itemAt[2][r.record] + r.at;
        Put(out, field, static_cast<std::int32_t>(itemAt[3][r.tree] - field));
    }
    Put(out, table::kFadeMode, fadeMode);
    Put(out, table::kFadeDuration, fadeDuration);
    // The factor is not taken from Fade: each image starts with 1.
    Put(out, table::kFadeFactor, 1.0f);
    Put(out, table::kFixedStepCount, stepCount);
    Put(out, table::kFixedStepLength, stepLength);
    return out;
}

}  // namespace content
