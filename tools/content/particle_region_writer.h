// Particle regions and collision volumes (engine/effect/particles/particle_region.h, collision_volume.h):
// records an emitter reaches through its words at 540 and 544 (EmitterRecordWriter::Region and
// CollisionVolume).
#pragma once

#include <cstdint>
#include <vector>

namespace content {

class ParticleRegionWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A region with action 0 to 4 and skip mask around an emitter shape record (as the controllers' shapes
    // are written), placed by its own matrix (row-major, 16 floats; the identity when empty). Its transform
    // block follows a matrix, none yet: the identity.
    static Bytes Region(std::uint32_t action, std::uint32_t skipMask, const Bytes& shape,
                        const std::vector<float>& matrix = {});
};

class CollisionVolumeWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Kind 0: a box at the position with the identity rotation and the half extents.
    static Bytes Box(float x, float y, float z, float halfX, float halfY, float halfZ);
    // Kind 1: a sphere.
    static Bytes Sphere(float x, float y, float z, float radius);
    // Kinds 2 and 3: along the unit axis (ax, ay, az), with a radius and a length.
    static Bytes Axial(std::uint32_t kind, float x, float y, float z, float ax, float ay, float az,
                       float radius, float length);
    // Kind 4: no body, one size value.
    static Bytes None(float size);
    // Any kind with a bare block, for tests of refusal.
    static Bytes OfKind(std::uint32_t kind);
};

}  // namespace content
