// The sample effect mesh: part 0 a unit cube, part 1 a unit quad in the xy plane, each its own geometry of
// positions and texture coordinates. Mesh particles of the sample effects draw them; the effect manager's
// mesh files will carry it once that manager reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

namespace sample_effect_mesh {
inline constexpr std::uint32_t kCubePart = 0;
inline constexpr std::uint32_t kQuadPart = 1;
inline constexpr std::uint32_t kCubeIndices = 36;
inline constexpr std::uint32_t kQuadIndices = 6;
inline constexpr std::uint32_t kVertexSize = 20;  // x, y, z, u, v
}  // namespace sample_effect_mesh

std::vector<std::uint8_t> BuildSampleEffectMesh();

}  // namespace content
