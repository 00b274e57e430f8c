#include "tools/content/force_field_writer.h"

#include <cstring>

#include "engine/effect/effect_format.h"

namespace content {

namespace {

namespace inf = zuno::effect_format::influence;
namespace fo = zuno::effect_format::falloff;
using Bytes = std::vector<std::uint8_t>;

template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}
std::uint32_t Aligned(std::size_t n, std::size_t to) {
    return static_cast<std::uint32_t>((n + to - 1) & ~(to - 1));
}
// Appends `item` on a boundary and returns where it starts.
std::uint32_t Append(Bytes& out, const Bytes& item, std::size_t align) {
    const std::uint32_t at = Aligned(out.size(), align);
    out.resize(at);
    out.insert(out.end(), item.begin(), item.end());
    return at;
}
void Link(Bytes& out, std::uint32_t field, std::uint32_t target) {
    Put(out, field, static_cast<std::int32_t>(target - field));
}

}  // namespace

Bytes Falloff(std::uint32_t kind, float radius, float width) {
    Bytes out(fo::kSize, 0);
    Put(out, fo::kKind, kind);
    Put(out, fo::kRadius, radius);
    Put(out, fo::kWidth, width);
    return out;
}

Bytes InfluenceCombination(std::uint32_t kind, const std::vector<Bytes>& children) {
    Bytes out(inf::kChildren + 4 * children.size(), 0);
    Put(out, inf::kKind, kind);
    Put(out, inf::kChildCount, static_cast<std::uint32_t>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i)
        Link(out, inf::kChildren + 4 * static_cast<std::uint32_t>(i), Append(out, children[i], 4));
    return out;
}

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

}  // namespace content
