/*
 * Builds the binary records of particle effects in memory: spawn programs, animators, curves,
 * modules, emitter records, modifiers, instances and emission controllers. The small builders
 * return finished byte blocks, which the caller hands to the larger writers; those hold them until
 * Build joins everything. A block is either embedded right behind a head or appended at the end
 * and reached through an offset word that counts from its own position. Because such offsets are
 * relative, a finished block can go into a larger one without patching. Build changes nothing in
 * its writer, so it can be called again after further settings.
 */
#include "tools/content/particle_record_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/programs/effect_program_format.h"
#include "tools/content/effect_program_writer.h"

namespace content {

namespace {

namespace fmt = zuno::effect_format;
using Bytes = std::vector<std::uint8_t>;

// The type of value decides how many bytes are written, so callers cast to the exact field width:
// a plain -1 fills four bytes, a std::uint16_t two. The buffer is not grown; at + sizeof(value)
// must already lie inside it.
template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

// Copies without padding, so data starts exactly at the old end. The empty case skips memcpy
// because an empty vector may hand out a null pointer.
void Append(Bytes& out, const Bytes& data) {
    const std::size_t at = out.size();
    out.resize(at + data.size());
    if (!data.empty()) std::memcpy(out.data() + at, data.data(), data.size());
}

// Rounds the size up to the next multiple of 4 with zero bytes: 13 becomes 16, while 16 stays 16.
void PadTo4(Bytes& out) {
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
}

// Appends data (4-byte aligned) and points the word at `field` at it.
void Attach(Bytes& out, std::uint32_t field, const Bytes& data) {
    // Padding comes first, so that the position taken next is the one where Append really puts the
    // data.
    PadTo4(out);
    const auto at = static_cast<std::int32_t>(out.size());
    Append(out, data);
    // The offset counts from the field itself, not from the start of the record: data at 92 for a
    // field at 24 stores 68.
    Put(out, field, at - static_cast<std::int32_t>(field));
}

// size is where the caller's variable part begins, or the full size if there is none; it must
// cover the kind and destination words. Bytes not set later stay zero.
Bytes ModuleHead(std::uint32_t kind, std::uint32_t a, std::size_t size) {
    Bytes out(size, 0);
    Put(out, fmt::module::kKind, kind);
    Put(out, fmt::module::kDestination, a);
    return out;
}

// Expects a head of exactly kEvents bytes and grows it by 8 bytes per event, time first and amount
// 4 bytes later. With no events the count is 0 and the record ends at kEvents.
void PutEvents(Bytes& out, const std::vector<ParticleModuleWriter::Event>& events) {
    Put(out, fmt::module::kEventCount, static_cast<std::uint32_t>(events.size()));
    out.resize(fmt::module::kEvents + 8 * events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        Put(out, fmt::module::kEvents + 8 * i, events[i].time);
        Put(out, fmt::module::kEvents + 8 * i + 4, events[i].amount);
    }
}

}  // namespace

// Both numbers are stored as 16-bit values, so they must fit that range.
SpawnProgramWriter& SpawnProgramWriter::Command(int kind, int sub) {
    commands.emplace_back(static_cast<std::int16_t>(kind), static_cast<std::int16_t>(sub));
    return *this;
}

Bytes SpawnProgramWriter::Build() const {
    Bytes out(fmt::spawn::kCommands + fmt::spawn::kCommandSize * commands.size(), 0);
    Put(out, fmt::spawn::kCount, static_cast<std::uint32_t>(commands.size()));
    // Commands keep the order of the calls; each holds its kind at byte 0 and its sub number at
    // byte 2 of its slot.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Put(out, fmt::spawn::kCommands + fmt::spawn::kCommandSize * i, commands[i].first);
        Put(out, fmt::spawn::kCommands + fmt::spawn::kCommandSize * i + 2, commands[i].second);
    }
    return out;
}

Bytes FrameAnimator(std::uint32_t kind, float rate, const std::vector<FrameRect>& frames) {
    Bytes out(fmt::animator::kFrames + fmt::animator::kFrameSize * frames.size(), 0);
    Put(out, fmt::animator::kKind, kind);
    Put(out, fmt::animator::kRate, rate);
    Put(out, fmt::animator::kFrameCount, static_cast<std::uint32_t>(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The rectangle is copied as it lies in memory, so the layout of FrameRect is the layout
        // of the record.
        Put(out, fmt::animator::kFrames + fmt::animator::kFrameSize * i, frames[i]);
    }
    return out;
}

// A frame animator of kind 4 with rate 0. The speeds go in after the common part is complete, so
// nothing there overwrites them.
Bytes ScrollingFrameAnimator(std::int16_t speedU, std::int16_t speedV, const std::vector<FrameRect>& frames) {
    Bytes out = FrameAnimator(4, 0.0f, frames);
    Put(out, fmt::animator::kScrollU, speedU);
    Put(out, fmt::animator::kScrollV, speedV);
    return out;
}

// Stores a count with no rectangles behind it: the record stops where FrameAnimator would start
// its frames, so here the count does not follow from the data.
Bytes FrameAnimatorWithCount(std::uint32_t kind, std::uint32_t count) {
    Bytes out(fmt::animator::kFrames, 0);
    Put(out, fmt::animator::kKind, kind);
    Put(out, fmt::animator::kFrameCount, count);
    return out;
}

// The record has a fixed size whatever the number of parameters: they fill consecutive floats from
// kParams and the rest stay zero. The list must fit between kParams and kSize, as Put does not
// grow the record.
Bytes LifeCurve(std::uint32_t kind, std::initializer_list<float> params) {
    Bytes out(fmt::curve::kSize, 0);
    Put(out, fmt::curve::kKind, kind);
    std::uint32_t at = fmt::curve::kParams;
    for (float p : params) {
        Put(out, at, p);
        at += 4;
    }
    return out;
}

Bytes ParticleModuleWriter::Curve(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t l,
                                  std::uint32_t b, const Bytes& curve) {
    // The head is made exactly kCurve bytes long so that the appended curve lands at that offset;
    // no offset word points to it.
    Bytes out = ModuleHead(kind, a, fmt::module::kCurve);
    Put(out, fmt::module::kTime, t);
    Put(out, fmt::module::kLife, l);
    Put(out, fmt::module::kBase, b);
    Append(out, curve);
    return out;
}

Bytes ParticleModuleWriter::PeriodicCurve(std::uint32_t kind, std::uint32_t a, std::uint32_t t,
                                          std::uint32_t l, std::uint32_t b, float period,
                                          const Bytes& curve) {
    Bytes out = Curve(kind, a, t, l, b, curve);
    // The period is a field of the head, so it can be set after the curve has been appended.
    Put(out, fmt::module::kPeriod, period);
    return out;
}

// The program's bytes are embedded at kProgram, in the same way as a curve.
Bytes ParticleModuleWriter::Program(std::uint32_t kind, std::uint32_t a, const EffectProgramWriter& program) {
    Bytes out = ModuleHead(kind, a, fmt::module::kProgram);
    const Bytes words = program.Bytes();
    Append(out, words);
    return out;
}

Bytes ParticleModuleWriter::Events(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t b,
                                   const std::vector<Event>& events) {
    Bytes out = ModuleHead(kind, a, fmt::module::kEvents);
    Put(out, fmt::module::kTime, t);
    Put(out, fmt::module::kEventBase, b);
    PutEvents(out, events);
    return out;
}

// Shares the time word and event list with Events, but stores its base at kPeriodicBase and adds a
// period.
Bytes ParticleModuleWriter::PeriodicEvents(std::uint32_t kind, std::uint32_t a, std::uint32_t t,
                                           std::uint32_t b, float period, const std::vector<Event>& events) {
    Bytes out = ModuleHead(kind, a, fmt::module::kEvents);
    Put(out, fmt::module::kTime, t);
    Put(out, fmt::module::kPeriodicBase, b);
    Put(out, fmt::module::kPeriodicPeriod, period);
    PutEvents(out, events);
    return out;
}

// The child is a complete module embedded at kChild. Offsets inside it stay valid there, since
// they count from their own words.
Bytes ParticleModuleWriter::Wrapper(std::uint32_t kind, std::uint32_t a, const Bytes& child) {
    Bytes out = ModuleHead(kind, a, fmt::module::kChild);
    Append(out, child);
    return out;
}

// Kind 27 has no parameters beyond the destination; the record reaches 8 bytes past
// kStoredEmitter, and those bytes are left zero.
Bytes ParticleModuleWriter::AlphaFade(std::uint32_t a) {
    return ModuleHead(27, a, fmt::module::kStoredEmitter + 8);
}

Bytes ParticleModuleWriter::Head(std::uint32_t kind, std::uint32_t a) {
    return ModuleHead(kind, a, fmt::module::kHeadSize);
}

// Slots start at -1 instead of the zero fill, so that one never set can be told from one set to
// offset 0.
EmitterRecordWriter::EmitterRecordWriter() : head(fmt::emitter::kExtendedSize, 0) {
    for (std::uint32_t s = 0; s < fmt::emitter::kSlotCount; ++s)
        Put(head, fmt::emitter::kSlotTable + 4 * s, -1);
}

EmitterRecordWriter& EmitterRecordWriter::Flags(std::uint32_t flags) {
    return Word(fmt::emitter::kFlags, flags);
}

// slot must lie from 0 to kSlotCount - 1, since it is turned directly into a position in the head.
EmitterRecordWriter& EmitterRecordWriter::Slot(int slot, std::int32_t offset) {
    Put(head, fmt::emitter::kSlotTable + 4 * static_cast<std::uint32_t>(slot), offset);
    return *this;
}

// The limit and shift go into the head at once, while the image waits for Build, which alone knows
// where it will lie.
EmitterRecordWriter& EmitterRecordWriter::Template(Bytes image, std::int32_t limit, std::int32_t shift) {
    templateImage = std::move(image);
    Put(head, fmt::emitter::kTemplateLimit, limit);
    Put(head, fmt::emitter::kTemplateShift, shift);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::Spawn(const SpawnProgramWriter& program) {
    spawn = program.Build();
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::Animator(Bytes animator) {
    animators[0] = std::move(animator);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::SecondAnimator(Bytes animator) {
    animators[1] = std::move(animator);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::TrailAnimator(Bytes animator) {
    animators[2] = std::move(animator);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::PickTable(std::uint16_t mode, const std::vector<float>& entries) {
    pickMode = mode;
    pickEntries = entries;
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::Module(Bytes module) {
    modules.push_back(std::move(module));
    return *this;
}

// Grows the head when the word lies beyond it, so offset 400 needs at least 404 bytes. Build
// starts from the whole head, so attached blocks always follow such words. A word set on an offset
// field is replaced if Build attaches a block there.
EmitterRecordWriter& EmitterRecordWriter::Word(std::uint32_t offset, std::uint32_t value) {
    if (head.size() < std::size_t{offset} + 4) head.resize(std::size_t{offset} + 4, 0);
    Put(head, offset, value);
    return *this;
}

Bytes EmitterRecordWriter::Build() const {
    Bytes out = head;
    // Empty blocks are skipped, which leaves their offset word as the head has it, zero unless
    // Word set it. The order of these calls fixes the order of the blocks in the record.
    if (!templateImage.empty()) Attach(out, fmt::emitter::kTemplate, templateImage);
    if (!spawn.empty()) Attach(out, fmt::emitter::kSpawnProgram, spawn);
    if (!animators[0].empty()) Attach(out, fmt::emitter::kAnimator, animators[0]);
    if (!animators[1].empty()) Attach(out, fmt::emitter::kSecondAnimator, animators[1]);
    if (!animators[2].empty()) Attach(out, fmt::emitter::kTrailAnimator, animators[2]);
    // A mode without entries is still written, with count 0 and no table attached. The count is 16
    // bits wide, so the table can hold at most 65535 entries.
    if (pickMode != 0 || !pickEntries.empty()) {
        Put(out, fmt::emitter::kPickMode, pickMode);
        Put(out, fmt::emitter::kPickCount, static_cast<std::uint16_t>(pickEntries.size()));
        Bytes entries(4 * pickEntries.size());
        if (!entries.empty()) std::memcpy(entries.data(), pickEntries.data(), entries.size());
        if (!entries.empty()) Attach(out, fmt::emitter::kPickTable, entries);
    }
    if (!modules.empty()) {
        Put(out, fmt::emitter::kModuleCount, static_cast<std::uint32_t>(modules.size()));
        // Attach would pad by itself, but list must be the position after padding, or the entries
        // below would be written beside the real list. At size 205 the padding gives list = 208.
        PadTo4(out);
        const auto list = static_cast<std::uint32_t>(out.size());
        // The whole list is reserved before the first module, so its words stay together. With
        // list = 208 and three modules, the first module starts at 220 and its word holds 12; if
        // it is 30 bytes long, the second starts at 252 and the word at 212 holds 40.
        Attach(out, fmt::emitter::kModuleList, Bytes(4 * modules.size(), 0));
        for (std::size_t i = 0; i < modules.size(); ++i) {
            Attach(out, list + 4 * static_cast<std::uint32_t>(i), modules[i]);
        }
    }
    if (!modifier.empty()) Attach(out, fmt::emitter::kModifier, modifier);
    if (!region.empty()) Attach(out, fmt::emitter::kRegion, region);
    if (!volume.empty()) Attach(out, fmt::emitter::kCollisionVolume, volume);
    PadTo4(out);
    return out;
}

EmitterRecordWriter& EmitterRecordWriter::Modifier(Bytes record) {
    modifier = std::move(record);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::Region(Bytes record) {
    region = std::move(record);
    return *this;
}

EmitterRecordWriter& EmitterRecordWriter::CollisionVolume(Bytes record) {
    volume = std::move(record);
    return *this;
}

// The head is 20 bytes with kind 0 at 4 and the number of forces at 16, then one offset word per
// force. Two forces make 28 bytes, so the first force lies at 28 and the word at 20 holds 8.
Bytes ParticleModifierWriter::Forces(const std::vector<Bytes>& forces) {
    Bytes out(20 + 4 * forces.size(), 0);
    Put(out, 4, std::uint32_t{0});
    Put(out, 16, static_cast<std::uint32_t>(forces.size()));
    for (std::size_t i = 0; i < forces.size(); ++i)
        Attach(out, 20 + 4 * static_cast<std::uint32_t>(i), forces[i]);
    return out;
}

Bytes ParticleModifierWriter::Wrapper(std::uint32_t kind, const Bytes& embedded) {
    // Kind 9 embeds its record at 32 instead of 16, which keeps the word at 16 free for the offset
    // that Spinning writes.
    const std::uint32_t at = kind == 9 ? 32 : 16;
    Bytes out(at, 0);
    Put(out, 4, kind);
    Append(out, embedded);
    PadTo4(out);
    return out;
}

// The spin block goes behind the embedded record. With 48 embedded bytes the wrapper is 80 long,
// so spin starts at 80 and the word at 16 holds 64.
Bytes ParticleModifierWriter::Spinning(const Bytes& embedded, const Bytes& spin) {
    Bytes out = Wrapper(9, embedded);
    Attach(out, 16, spin);
    return out;
}

Bytes ParticleModifierWriter::Bare(std::uint32_t kind) {
    // Room for kind 1's sampler of a field (kind 0, no field).
    Bytes out(48, 0);
    Put(out, 4, kind);
    return out;
}

Bytes ParticleModifierWriter::Force(std::uint32_t kind, std::initializer_list<float> body) {
    // Room for a sampler of a field at 16 or 32 whatever the body says.
    Bytes out(std::max<std::size_t>(64, 16 + 4 * body.size()), 0);
    Put(out, 4, kind);
    std::uint32_t at = 16;
    for (const float v : body) {
        Put(out, at, v);
        at += 4;
    }
    return out;
}

// Only kinds 13 and 16 store r, at 16, with the sampler moved to 32. For other kinds the sampler
// starts at 16 and r is ignored.
Bytes ParticleModifierWriter::SampledForce(std::uint32_t kind, const Bytes& sampler, float r) {
    const std::uint32_t at = kind == 13 || kind == 16 ? 32 : 16;
    Bytes out(at, 0);
    Put(out, 4, kind);
    if (at == 32) Put(out, 16, r);
    out.insert(out.end(), sampler.begin(), sampler.end());
    out.resize(std::max<std::size_t>(out.size(), 64), 0);
    return out;
}

Bytes ParticleModifierWriter::SampledMotion(const Bytes& sampler) {
    Bytes out(16, 0);
    Put(out, 4, std::uint32_t{1});
    out.insert(out.end(), sampler.begin(), sampler.end());
    // Shorter samplers are filled up with zeros to 48 bytes in total, the size Bare gives its
    // records; longer ones are kept whole.
    out.resize(std::max<std::size_t>(out.size(), 48), 0);
    return out;
}

// The program does not stand alone: it follows a zeroed holder of kHolderRoot bytes, and the
// offset at blockOffset will point to the holder, not to the program.
EmitterInstanceWriter& EmitterInstanceWriter::Program(std::uint32_t blockOffset,
                                                      const EffectProgramWriter& program) {
    Bytes holder(fmt::instance::kHolderRoot, 0);
    const Bytes words = program.Bytes();
    Append(holder, words);
    nested.emplace_back(blockOffset, std::move(holder));
    return *this;
}

// A constant is written as a program too, made of one scalar constant and its value, so it takes
// the same path as Program.
EmitterInstanceWriter& EmitterInstanceWriter::Constant(std::uint32_t blockOffset, float value) {
    return Program(blockOffset,
                   EffectProgramWriter().Scalar(zuno::effect_program::scalar::kConstant).Float(value));
}

EmitterInstanceWriter& EmitterInstanceWriter::Shape(std::uint32_t blockOffset, Bytes shape) {
    nested.emplace_back(blockOffset, std::move(shape));
    return *this;
}

EmitterInstanceWriter& EmitterInstanceWriter::SpinAxis(Bytes object) {
    nested.emplace_back(fmt::instance::kSpinAxis, std::move(object));
    return *this;
}

// Only queued here and written by Build; offset + 4 must not exceed kSize, since the instance
// block is not grown for it.
EmitterInstanceWriter& EmitterInstanceWriter::Word(std::uint32_t offset, std::uint32_t value) {
    words.emplace_back(offset, value);
    return *this;
}

Bytes EmitterInstanceWriter::Build() const {
    Bytes out(fmt::instance::kSize, 0);
    // The default scale comes first so that a queued word can replace it. Offsets of nested blocks
    // are written last and win over words at the same place; if two blocks name one field, the
    // later one is the one it points to.
    Put(out, fmt::instance::kVelocityScale, 1.0f);
    for (const auto& [offset, value] : words) Put(out, offset, value);
    for (const auto& [field, data] : nested) Attach(out, field, data);
    return out;
}

EmissionControllerWriter::EmissionControllerWriter() : head(fmt::controller::kSize, 0) {
    Put(head, fmt::controller::kFlags, fmt::controller::kModePerSecond | fmt::controller::kFlagEnabled);
    // Going through Param gives both the current and the initial copy the neutral value 1.
    for (std::uint32_t k = 0; k < fmt::controller::kParamCount; ++k) Param(k, 1.0f);
    // The transform block: its size, following a matrix (none yet), identity, no slots.
    constexpr std::uint32_t t = fmt::controller::kTransform;
    Put(head, t, std::uint32_t{224});
    Put(head, t + 4, std::int16_t{1});
    for (std::uint32_t m = 0; m < 3; ++m) {
        // Element 5 * i is the diagonal of a 4x4 matrix, at bytes 0, 20, 40 and 60. The first two
        // matrices become identity; the third stays all zero.
        for (int i = 0; i < 4; ++i) Put(head, t + 16 + 64 * m + 4 * (5 * i), m == 2 ? 0.0f : 1.0f);
    }
    for (std::uint32_t i = 0; i < 4; ++i) Put(head, t + 224 + 4 * i, std::int32_t{-1});
}

// Replaces the constructor's flags entirely, so a caller that still wants the per-second mode or
// the enabled flag must pass them again.
EmissionControllerWriter& EmissionControllerWriter::Flags(std::uint32_t flags) {
    Put(head, fmt::controller::kFlags, flags);
    return *this;
}

// Sets the current and the initial rate together; using Word on one of them leaves the other as it
// was. Param works the same way for its pairs, with index below kParamCount.
EmissionControllerWriter& EmissionControllerWriter::Rate(float rate) {
    Put(head, fmt::controller::kRate, rate);
    Put(head, fmt::controller::kInitialRate, rate);
    return *this;
}

EmissionControllerWriter& EmissionControllerWriter::Param(std::uint32_t index, float value) {
    Put(head, fmt::controller::kParams + 4 * index, value);
    Put(head, fmt::controller::kInitialParams + 4 * index, value);
    return *this;
}

EmissionControllerWriter& EmissionControllerWriter::Shape(Bytes record, bool keepPristine) {
    shape = std::move(record);
    pristine = keepPristine;
    return *this;
}

EmissionControllerWriter& EmissionControllerWriter::Module(Bytes module) {
    modules.push_back(std::move(module));
    return *this;
}

// Unlike the emitter record's Word, this does not grow the head, so the word must lie within
// kSize.
EmissionControllerWriter& EmissionControllerWriter::Word(std::uint32_t offset, std::uint32_t value) {
    Put(head, offset, value);
    return *this;
}

Bytes EmissionControllerWriter::Build() const {
    Bytes out = head;
    if (!shape.empty()) {
        Attach(out, fmt::controller::kShape, shape);
        if (pristine) {
            // The second copy differs from the first in its first word, which is replaced by the
            // record's size in bytes; the shape must therefore be at least 4 bytes long.
            Bytes copy = shape;
            Put(copy, 0, static_cast<std::uint32_t>(copy.size()));
            Attach(out, fmt::controller::kPristineShape, copy);
        }
    }
    if (!modules.empty()) {
        Put(out, fmt::controller::kModuleCount, static_cast<std::uint32_t>(modules.size()));
        const auto list = static_cast<std::uint32_t>(out.size());
        // The list words are reserved before any module is appended, so they stay contiguous; the
        // loop then fills each with the distance from that word to its module.
        out.resize(out.size() + 4 * modules.size(), 0);
        Put(out, fmt::controller::kModuleList,
            static_cast<std::int32_t>(list - fmt::controller::kModuleList));
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const auto entry = list + 4 * static_cast<std::uint32_t>(i);
            const auto at = static_cast<std::uint32_t>(out.size());
            out.insert(out.end(), modules[i].begin(), modules[i].end());
            out.resize((out.size() + 3) & ~std::size_t{3}, 0);
            Put(out, entry, static_cast<std::int32_t>(at - entry));
        }
    }
    return out;
}

}  // namespace content
