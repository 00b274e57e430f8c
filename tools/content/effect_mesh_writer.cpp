/*
 * Turns geometries and draw parts into one mesh file image. The chained calls only collect them,
 * in any order, and Build then writes the head with both counts, the geometries with their data,
 * and the parts. Each list keeps the order of its calls, and a part's geometry number is written
 * as the caller gave it.
 */
#include "tools/content/effect_mesh_writer.h"

#include <cstring>
#include <utility>

#include "engine/effect/effect_mesh_format.h"

namespace content {

namespace {

namespace mf = zuno::effect_mesh_format;

// Copies the value's bytes as they lie in memory, so the argument's type sets the width of the
// field and the host's byte order becomes the file's. Changing a member's type or a cast at a call
// shifts everything written after it.
template <class T>
void Append(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(value));
}

}  // namespace

EffectMeshGeometry PositionMeshGeometry(const std::vector<float>& xyz,
                                        const std::vector<std::uint16_t>& indices) {
    EffectMeshGeometry geometry;
    geometry.elements = {EffectMeshElement{}};
    geometry.vertexSize = 12;
    // Three floats make a vertex: 12 floats give 4 vertices and 48 bytes of data.
    geometry.vertexCount = static_cast<std::uint32_t>(xyz.size() / 3);
    geometry.vertices.resize(xyz.size() * sizeof(float));
    std::memcpy(geometry.vertices.data(), xyz.data(), geometry.vertices.size());
    geometry.indexFormat = mf::kIndexFormat16;
    geometry.indexCount = static_cast<std::uint32_t>(indices.size());
    geometry.indices.resize(indices.size() * sizeof(std::uint16_t));
    std::memcpy(geometry.indices.data(), indices.data(), geometry.indices.size());
    return geometry;
}

EffectMeshPart WholeMeshPart(std::uint32_t geometryIndex, const EffectMeshGeometry& geometry) {
    EffectMeshPart part;
    part.geometry = geometryIndex;
    part.primitiveType = 3;
    // The part's counts are 16-bit, so a geometry must have at most 65535 vertices and 65535
    // indices to be drawn whole. The first index and lowest vertex stay 0.
    part.vertexCount = static_cast<std::uint16_t>(geometry.vertexCount);
    part.indexCount = static_cast<std::uint16_t>(geometry.indexCount);
    return part;
}

EffectMeshWriter& EffectMeshWriter::Version(std::uint32_t value) {
    version = value;
    return *this;
}

EffectMeshWriter& EffectMeshWriter::Geometry(EffectMeshGeometry geometry) {
    geometries.push_back(std::move(geometry));
    return *this;
}

EffectMeshWriter& EffectMeshWriter::Part(const EffectMeshPart& part) {
    parts.push_back(part);
    return *this;
}

EffectMeshWriter::Bytes EffectMeshWriter::Build() const {
    Bytes out;
    Append(out, mf::kMagic);
    Append(out, version);
    Append(out, std::uint32_t{0});
    Append(out, static_cast<std::uint16_t>(geometries.size()));
    Append(out, static_cast<std::uint16_t>(parts.size()));
    for (const EffectMeshGeometry& g : geometries) {
        Append(out, static_cast<std::uint32_t>(g.elements.size()));
        for (const EffectMeshElement& e : g.elements) {
            // An element takes 8 bytes: this zero, the 16-bit offset and four single bytes.
            Append(out, std::uint16_t{0});
            Append(out, e.offset);
            Append(out, e.type);
            Append(out, e.method);
            Append(out, e.usage);
            Append(out, e.usageIndex);
        }
        Append(out, g.vertexCount);
        Append(out, g.vertexSize);
        Append(out, g.indexCount);
        Append(out, g.indexFormat);
        // The data follows its counts without padding: three 12-byte vertices and three 16-bit
        // indices take 36 and 6 bytes, so the next record need not start on a 4-byte boundary.
        out.insert(out.end(), g.vertices.begin(), g.vertices.end());
        out.insert(out.end(), g.indices.begin(), g.indices.end());
    }
    for (const EffectMeshPart& p : parts) {
        Append(out, p.geometry);
        Append(out, p.primitiveType);
        Append(out, p.lowestVertex);
        Append(out, p.vertexCount);
        Append(out, p.firstIndex);
        Append(out, p.indexCount);
    }
    return out;
}

}  // namespace content
