/*
 * Collects containers and their emitters through chained setters and writes them out as one
 * sequential effect file. The setters only store values; Build lays out the head, the extra bytes,
 * then each container followed directly by its own emitters. An emitter joins the container added
 * last, so the order of calls is the order in the file.
 */
#include "tools/content/effect_file_writer.h"

#include <cstring>

#include "engine/effect/effect_format.h"

namespace content {

namespace {

namespace fmt = zuno::effect_format;

// Copies the value's bytes as they lie in memory, in the host's byte order, so T must be a plain
// type without pointers.
template <class T>
void Append(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(value));
}

void AppendTiming(std::vector<std::uint8_t>& out, const EffectFileWriter::Timing& t) {
    Append(out, t.time);
    Append(out, t.start);
    Append(out, t.end);
    Append(out, t.flags);
}

}  // namespace

Matrix EffectIdentity() {
    Matrix m{};
    // The indexes 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
    for (int i = 0; i < 4; ++i) m[5 * i] = 1.0f;
    return m;
}

EffectFileWriter::EffectFileWriter() : version(fmt::kVersion) {}

EffectFileWriter& EffectFileWriter::ObjectFlags(std::uint32_t flags) {
    objectFlags = flags;
    return *this;
}

EffectFileWriter& EffectFileWriter::ExtraHead(std::uint32_t count) {
    extraHead = count;
    return *this;
}

EffectFileWriter& EffectFileWriter::Version(std::uint32_t value) {
    version = value;
    return *this;
}

EffectFileWriter& EffectFileWriter::Container(const Matrix& matrix, Timing timing) {
    containers.push_back({matrix, timing, {}});
    return *this;
}

EffectFileWriter& EffectFileWriter::Emitter(const Bytes& image, Timing timing, std::uint32_t kind) {
    // Needs an earlier Container call, since back() on an empty list is undefined.
    containers.back().emitters.push_back({kind, timing, image});
    return *this;
}

EffectFileWriter::Bytes EffectFileWriter::Build() const {
    Bytes out;
    Append(out, fmt::kMagic);
    Append(out, version);
    Append(out, std::uint32_t{0});
    // Masking comes before the shift, so flag bits outside the mask cannot spill into the rest of
    // the word. Flags 5 are stored as 0x50000.
    Append(out, (objectFlags & fmt::kHeadFlagMask) << fmt::kHeadFlagShift);
    Append(out, static_cast<std::uint32_t>(containers.size()));
    // With the 24-byte head and 8 extra bytes this offset is 32, where the first container starts.
    Append(out, fmt::kHeadSize + extraHead);
    out.resize(out.size() + extraHead, 0);
    for (const ContainerEntry& c : containers) {
        Append(out, c.matrix);
        AppendTiming(out, c.timing);
        Append(out, static_cast<std::uint32_t>(c.emitters.size()));
        for (const EmitterEntry& e : c.emitters) {
            Append(out, e.kind);
            Append(out, EffectIdentity());
            AppendTiming(out, e.timing);
            out.insert(out.end(), e.image.begin(), e.image.end());
        }
    }
    return out;
}

}  // namespace content
