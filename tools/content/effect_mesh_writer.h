// Effect mesh files as the engine's mesh container reads them (engine/effect/effect_mesh_format.h): the
// 16-byte head, the geometry records with their vertex and index data, then the draw parts.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// One vertex element of a geometry, in the engine's codes (type 2 FLOAT3, usage 0 position, ...).
struct EffectMeshElement {
    std::uint16_t offset = 0;
    std::int8_t type = 2;
    std::uint8_t method = 0;
    std::uint8_t usage = 0;
    std::uint8_t usageIndex = 0;
};

// A geometry record as written: the counts are stated apart from the data, so that a test can write data
// shorter (or longer) than they say.
struct EffectMeshGeometry {
    std::vector<EffectMeshElement> elements;
    std::uint32_t vertexCount = 0;
    std::uint32_t vertexSize = 0;
    std::vector<std::uint8_t> vertices;
    std::uint32_t indexCount = 0;
    std::uint32_t indexFormat = 1;  // 1 16-bit, 2 32-bit
    std::vector<std::uint8_t> indices;
};

struct EffectMeshPart {
    std::uint32_t geometry = 0;
    std::uint32_t primitiveType = 3;  // 0 to 5; 3 a triangle list
    std::uint16_t lowestVertex = 0;
    std::uint16_t vertexCount = 0;
    std::uint16_t firstIndex = 0;
    std::uint16_t indexCount = 0;
};

// A geometry of FLOAT3 positions and 16-bit indices, its counts taken from the data.
EffectMeshGeometry PositionMeshGeometry(const std::vector<float>& xyz,
                                        const std::vector<std::uint16_t>& indices);
// The part that draws every index of the geometry as a triangle list.
EffectMeshPart WholeMeshPart(std::uint32_t geometryIndex, const EffectMeshGeometry& geometry);

class EffectMeshWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A version other than 0, for tests of refusal.
    EffectMeshWriter& Version(std::uint32_t value);
    EffectMeshWriter& Geometry(EffectMeshGeometry geometry);
    EffectMeshWriter& Part(const EffectMeshPart& part);

    Bytes Build() const;

private:
    std::uint32_t version = 0;
    std::vector<EffectMeshGeometry> geometries;
    std::vector<EffectMeshPart> parts;
};

}  // namespace content
