/*
 * Lays out force fields, influences, falloffs and samplers as byte vectors. ForceFieldWriter
 * gathers head bytes and finished nested parts through chained setters, and Build then lays them
 * out behind a copy of the head, so building leaves the writer unchanged. Modules, influence,
 * frame and children are reached through offsets counted from the word that holds them, which lets
 * a finished block move as a whole without patching; falloffs sit inline at a fixed place in their
 * influence record. The free functions return complete records to pass to the setters or to each
 * other.
 */
#include "tools/content/force_field_writer.h"

#include <cstring>

#include "engine/effect/effect_format.h"

namespace content {

namespace {

namespace ff = zuno::effect_format::field;
namespace inf = zuno::effect_format::influence;
namespace fo = zuno::effect_format::falloff;
namespace fs = zuno::effect_format::sampler;
using Bytes = std::vector<std::uint8_t>;

// Each matrix takes 64 bytes: the current one fills bytes 16 to 79 and the inverse 80 to 143.
// Bytes 144 to 223 stay zero.
constexpr std::uint32_t kFrameSize = 240;
constexpr std::uint32_t kFrameCurrent = 16;
constexpr std::uint32_t kFrameInverse = 80;
constexpr std::uint32_t kFrameSlotA = 224;

// Writes sizeof(T) bytes, so the argument's type decides the field width; callers cast for that
// reason. The vector must already reach past the field, because nothing grows here.
template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}
// Rounds up; `to` must be a power of two for the mask to work. With n = 37 and to = 16, 52 & ~15
// gives 48.
std::uint32_t Aligned(std::size_t n, std::size_t to) {
    return static_cast<std::uint32_t>((n + to - 1) & ~(to - 1));
}
// Appends `item` on a boundary and returns where it starts.
std::uint32_t Append(Bytes& out, const Bytes& item, std::size_t align) {
    // The boundary counts from the start of `out`, so it holds in the final image only if `out`
    // itself lands on one.
    const std::uint32_t at = Aligned(out.size(), align);
    out.resize(at);
    out.insert(out.end(), item.begin(), item.end());
    return at;
}
// A field at 40 with its target at 96 stores 56.
void Link(Bytes& out, std::uint32_t field, std::uint32_t target) {
    Put(out, field, static_cast<std::int32_t>(target - field));
}
// Sets the diagonal and the translation in row 3; the other elements must already be zero.
void PutMatrixAt(Bytes& out, std::uint32_t at, float x, float y, float z) {
    for (int i = 0; i < 4; ++i) Put(out, at + 4 * (5 * i), 1.0f);
    Put(out, at + 48, x);
    Put(out, at + 52, y);
    Put(out, at + 56, z);
}

}  // namespace

ForceFieldWriter::ForceFieldWriter(std::uint32_t kind) : kind(kind) {
    // A known kind starts with its layout's full size, zeroed. An unknown one gets only the bytes
    // before the parameters.
    head.assign(kind < ff::kKindCount ? ff::kLayouts[kind % ff::kMasked].size : ff::kParams, 0);
    Put(head, ff::kKind, kind);
}

ForceFieldWriter& ForceFieldWriter::Params(const std::vector<float>& values) {
    const std::uint32_t end = ff::kParams + 4 * static_cast<std::uint32_t>(values.size());
    if (head.size() < end) head.resize(end);
    for (std::size_t i = 0; i < values.size(); ++i) Put(head, ff::kParams + 4 * i, values[i]);
    if (kind >= ff::kKindCount) return *this;
    // Runs after the values are written, so the initial copies match them. A later Word changes
    // its own word alone and leaves the copy behind.
    for (const auto& c : ff::kLayouts[kind % ff::kMasked].copies) {
        if (c.bytes != 0 && c.initial + c.bytes <= head.size())
            std::memcpy(head.data() + c.initial, head.data() + c.current, c.bytes);
    }
    return *this;
}

// Grows the head with zeros when the word lies past its end, and never shrinks it.
ForceFieldWriter& ForceFieldWriter::Word(std::uint32_t at, std::uint32_t value) {
    if (head.size() < at + 4) head.resize(at + 4);
    Put(head, at, value);
    return *this;
}

ForceFieldWriter& ForceFieldWriter::Influence(Bytes record) {
    influence = std::move(record);
    return *this;
}

ForceFieldWriter& ForceFieldWriter::Module(Bytes module) {
    modules.push_back(std::move(module));
    return *this;
}

ForceFieldWriter& ForceFieldWriter::FrameAt(float x, float y, float z) {
    hasFrame = true;
    frameAt[0] = x;
    frameAt[1] = y;
    frameAt[2] = z;
    return *this;
}

ForceFieldWriter& ForceFieldWriter::FrameOnSlot(std::int32_t slot, std::int32_t point) {
    hasFrame = true;
    frameSlot = slot;
    framePoint = point;
    return *this;
}

ForceFieldWriter& ForceFieldWriter::AttachLock(std::uint32_t value) {
    return Word(ff::kAttachLock, value);
}

// The child is built at this call, so changes made to it afterwards don't reach this parent.
ForceFieldWriter& ForceFieldWriter::Child(const ForceFieldWriter& child) {
    children.push_back(child.Build());
    return *this;
}

FieldItem ForceFieldWriter::Build() const {
    FieldItem item;
    Bytes& out = item.bytes;
    out = head;
    const bool composite = kind == 0 || kind == 10;
    if (composite) {
        out.resize(ff::kChildren + 4 * children.size(), 0);
        Put(out, ff::kChildCount, static_cast<std::uint32_t>(children.size()));
        item.tableWords.push_back(ff::kTable);
    }
    if (!modules.empty()) {
        const std::uint32_t list = Aligned(out.size(), 4);
        // Room for the whole offset list is reserved before the first module is appended;
        // otherwise the modules would land where the later offsets belong.
        out.resize(list + 4 * modules.size(), 0);
        Put(out, ff::kModuleCount, static_cast<std::uint32_t>(modules.size()));
        Link(out, ff::kModuleList, list);
        for (std::size_t i = 0; i < modules.size(); ++i)
            Link(out, list + 4 * static_cast<std::uint32_t>(i), Append(out, modules[i], 4));
    }
    if (!influence.empty()) Link(out, ff::kInfluence, Append(out, influence, 4));
    if (composite && hasFrame) {
        Bytes frame(kFrameSize, 0);
        Put(frame, 0, std::uint32_t{224});
        // Follows attachments, translated as A; without an attachment the block stands at its matrix.
        Put(frame, 4, static_cast<std::int16_t>(frameSlot >= 0 ? 0 : 1));
        Put(frame, 6, static_cast<std::uint16_t>(frameSlot >= 0 ? 0x100 : 0));
        Put(frame, 8, std::uint32_t{1});
        PutMatrixAt(frame, kFrameCurrent, frameAt[0], frameAt[1], frameAt[2]);
        // The inverse of a pure translation is the negated translation, so no general matrix
        // inversion is needed.
        PutMatrixAt(frame, kFrameInverse, -frameAt[0], -frameAt[1], -frameAt[2]);
        Put(frame, kFrameSlotA, frameSlot);
        Put(frame, kFrameSlotA + 4, framePoint);
        Put(frame, kFrameSlotA + 8, std::int32_t{-1});
        Link(out, ff::kFrame, Append(out, frame, 16));
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::uint32_t at = Append(out, children[i].bytes, 16);
        Link(out, ff::kChildren + 4 * static_cast<std::uint32_t>(i), at);
        // A child's table words count from its own start and must move with it: word 44 of a child
        // placed at 256 becomes 300. Grandchildren were already shifted when the child was built.
        for (const std::uint32_t word : children[i].tableWords) item.tableWords.push_back(at + word);
    }
    // Padding the tail keeps the item's size a multiple of 16, so items laid end to end stay
    // aligned.
    out.resize(Aligned(out.size(), 16), 0);
    return item;
}

Bytes Falloff(std::uint32_t kind, float radius, float width) {
    Bytes out(fo::kSize, 0);
    Put(out, fo::kKind, kind);
    Put(out, fo::kRadius, radius);
    Put(out, fo::kWidth, width);
    return out;
}

// The offset list is sized first and each child is linked as it is appended. Without children the
// record is just its header.
Bytes InfluenceCombination(std::uint32_t kind, const std::vector<Bytes>& children) {
    Bytes out(inf::kChildren + 4 * children.size(), 0);
    Put(out, inf::kKind, kind);
    Put(out, inf::kChildCount, static_cast<std::uint32_t>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i)
        Link(out, inf::kChildren + 4 * static_cast<std::uint32_t>(i), Append(out, children[i], 4));
    return out;
}

// The buffer ends exactly at kPointFalloff, so inserting at the end puts the falloff at its fixed
// place. The centre is stored twice, as the current value and as the base value.
Bytes InfluencePoint(const float centre[4], std::int32_t centreOffset, const Bytes& falloff) {
    Bytes out(inf::kPointFalloff, 0);
    Put(out, inf::kKind, inf::kPoint);
    for (int i = 0; i < 4; ++i) {
        Put(out, inf::kCentre + 4 * i, centre[i]);
        Put(out, inf::kBaseCentre + 4 * i, centre[i]);
    }
    Put(out, inf::kCentreOffset, centreOffset);
    out.insert(out.end(), falloff.begin(), falloff.end());
    return out;
}

Bytes InfluenceLine(std::uint32_t kind, const float origin[4], const float direction[4],
                    const Bytes& falloff) {
    Bytes out(inf::kLineFalloff, 0);
    Put(out, inf::kKind, kind);
    for (int i = 0; i < 4; ++i) {
        Put(out, inf::kOrigin + 4 * i, origin[i]);
        Put(out, inf::kDirection + 4 * i, direction[i]);
        Put(out, inf::kFrame + 16 + 4 * i, direction[i]);  // row 1: the base direction
        Put(out, inf::kFrame + 48 + 4 * i, origin[i]);     // row 3: the base origin
    }
    // Rows 0 and 2 of the base frame are the fixed x and z axes, whatever the direction.
    Put(out, inf::kFrame, 1.0f);
    Put(out, inf::kFrame + 40, 1.0f);
    out.insert(out.end(), falloff.begin(), falloff.end());
    return out;
}

Bytes InfluenceScalar(float reference, const Bytes& falloff) {
    Bytes out(inf::kScalarFalloff, 0);
    Put(out, inf::kKind, inf::kScalar);
    Put(out, inf::kReference, reference);
    out.insert(out.end(), falloff.begin(), falloff.end());
    return out;
}

Bytes ExternalSampler(std::uint32_t kind, std::uint32_t index) {
    Bytes out(fs::kExternal + 4, 0);
    Put(out, fs::kKind, kind);
    Put(out, fs::kExternal, index);
    return out;
}

Bytes FieldSampler(std::uint32_t kind, const FieldItem& field) {
    Bytes out(fs::kField + 4, 0);
    Put(out, fs::kKind, kind);
    Link(out, fs::kField, Append(out, field.bytes, 16));
    return out;
}

Bytes TreeSampler(std::uint32_t kind) {
    Bytes out(fs::kField + 4, 0);
    Put(out, fs::kKind, kind);
    return out;
}

// The counts j and m are stored as given, without a check against the number of fields.
Bytes ListSampler(std::uint32_t kind, std::uint32_t j, std::uint32_t m,
                  const std::vector<FieldItem>& fields) {
    const auto n = static_cast<std::uint32_t>(fields.size());
    Bytes out(fs::kFields + 4 * n, 0);
    Put(out, fs::kKind, kind);
    Put(out, fs::kFirstCount, j);
    Put(out, fs::kBoundCount, m);
    Put(out, fs::kFieldCount, n);
    for (std::uint32_t i = 0; i < n; ++i) Link(out, fs::kFields + 4 * i, Append(out, fields[i].bytes, 16));
    return out;
}

Bytes SumSampler(std::uint32_t kind, std::uint32_t index, const Bytes& embedded) {
    Bytes out = ExternalSampler(kind, index);
    // Pads up to the fixed start of the embedded sampler, which follows inline without an offset.
    out.resize(fs::kEmbedded, 0);
    out.insert(out.end(), embedded.begin(), embedded.end());
    return out;
}

}  // namespace content
