/*
 * Builds a cube and a quad as raw vertex and index bytes and packs them into one effect mesh file.
 * BuildSampleEffectMesh lists the corners as five floats each, TexturedGeometry copies them into
 * byte buffers and describes their layout, and EffectMeshWriter joins the geometries and parts.
 */
#include "tools/content/sample_effect_mesh.h"

#include <cstring>

#include "tools/content/effect_mesh_writer.h"

namespace content {

namespace {

// Vertices of x, y, z, u, v and 16-bit indices, drawn as a triangle list.
EffectMeshGeometry TexturedGeometry(const std::vector<float>& vertices,
                                    const std::vector<std::uint16_t>& indices) {
    EffectMeshGeometry geometry;
    geometry.elements = {{0, 2, 0, 0, 0}, {12, 1, 0, 5, 0}};  // FLOAT3 position, FLOAT2 texture coordinate 0
    geometry.vertexSize = sample_effect_mesh::kVertexSize;
    // Five floats make one vertex, so the cube's 40 floats give 8 vertices and the quad's 20 give
    // 4.
    geometry.vertexCount = static_cast<std::uint32_t>(vertices.size() / 5);
    geometry.vertices.resize(vertices.size() * sizeof(float));
    std::memcpy(geometry.vertices.data(), vertices.data(), geometry.vertices.size());
    geometry.indexFormat = 1;
    geometry.indexCount = static_cast<std::uint32_t>(indices.size());
    geometry.indices.resize(indices.size() * sizeof(std::uint16_t));
    std::memcpy(geometry.indices.data(), indices.data(), geometry.indices.size());
    return geometry;
}

}  // namespace

std::vector<std::uint8_t> BuildSampleEffectMesh() {
    std::vector<float> cube;
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 is (0.5, -0.5, 0.5) with u 1 and
    // v 0.
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) != 0 ? 0.5f : -0.5f;
        const float y = (i & 2) != 0 ? 0.5f : -0.5f;
        const float z = (i & 4) != 0 ? 0.5f : -0.5f;
        cube.insert(cube.end(), {x, y, z, x + 0.5f, y + 0.5f});
    }
    // Two triangles per face, wound the same way seen from outside.
    const std::vector<std::uint16_t> cubeIndices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    const std::vector<float> quad = {-0.5f, -0.5f, 0, 0, 1, 0.5f, -0.5f, 0, 1, 1,
                                     -0.5f, 0.5f,  0, 0, 0, 0.5f, 0.5f,  0, 1, 0};
    const EffectMeshGeometry cubeGeometry = TexturedGeometry(cube, cubeIndices);
    const EffectMeshGeometry quadGeometry = TexturedGeometry(quad, {0, 2, 1, 1, 2, 3});
    // Parts name geometries by the order added here; the sparks' kMeshPart 0 needs the cube's part
    // first.
    return EffectMeshWriter()
        .Geometry(cubeGeometry)
        .Geometry(quadGeometry)
        .Part(WholeMeshPart(0, cubeGeometry))
        .Part(WholeMeshPart(1, quadGeometry))
        .Build();
}

}  // namespace content
