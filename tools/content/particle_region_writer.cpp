/*
 * Builds the byte images of particle regions and collision volumes, with fields at fixed offsets
 * and untouched bytes left zero. Each builder sizes its zeroed buffer first, because the local Put
 * writes only into bytes that exist. A region is a 384-byte head with the shape appended; a volume
 * is one 96-byte block whose layout after the position depends on its kind.
 */
#include "tools/content/particle_region_writer.h"

#include <cstring>

namespace content {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRegionTransform = 16;
constexpr std::size_t kRegionLocalMatrix = 256;
constexpr std::size_t kRegionMatrix = 320;
constexpr std::size_t kRegionShape = 384;
constexpr std::size_t kVolumeSize = 96;

// The width written is that of T, hence the braced types where a bare literal would be an int.
template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

// Writes just the diagonal, at bytes 0, 20, 40 and 60; the other twelve floats must already be
// zero.
void PutIdentity(Bytes& out, std::size_t at) {
    for (int i = 0; i < 4; ++i) Put(out, at + 4 * (5 * i), 1.0f);
}

Bytes Volume(std::uint32_t kind, float x, float y, float z) {
    Bytes out(kVolumeSize, 0);
    Put(out, 4, kind);
    Put(out, 16, x);
    Put(out, 20, y);
    Put(out, 24, z);
    return out;
}

}  // namespace

Bytes ParticleRegionWriter::Region(std::uint32_t action, std::uint32_t skipMask, const Bytes& shape,
                                   const std::vector<float>& matrix) {
    Bytes out(kRegionShape, 0);
    Put(out, 4, action);
    Put(out, 8, skipMask);
    // The transform block: its size, following a matrix (none yet), identity and its inverse, no slots.
    Put(out, kRegionTransform, std::uint32_t{224});
    Put(out, kRegionTransform + 4, std::int16_t{1});
    PutIdentity(out, kRegionTransform + 16);
    PutIdentity(out, kRegionTransform + 80);
    for (std::size_t i = 0; i < 4; ++i) Put(out, kRegionTransform + 224 + 4 * i, std::int32_t{-1});
    // Any length other than 16 falls back to the identity, not just an empty matrix.
    if (matrix.size() == 16) {
        std::memcpy(out.data() + kRegionLocalMatrix, matrix.data(), 64);
        std::memcpy(out.data() + kRegionMatrix, matrix.data(), 64);
    } else {
        PutIdentity(out, kRegionLocalMatrix);
        PutIdentity(out, kRegionMatrix);
    }
    out.insert(out.end(), shape.begin(), shape.end());
    // A 10-byte shape gives 394 bytes, padded here to 396.
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    return out;
}

Bytes CollisionVolumeWriter::Box(float x, float y, float z, float halfX, float halfY, float halfZ) {
    Bytes out = Volume(0, x, y, z);
    // Three rows of 16 bytes, so the ones land at 32, 52 and 72.
    for (int r = 0; r < 3; ++r) Put(out, 32 + 16 * r + 4 * r, 1.0f);
    Put(out, 80, halfX);
    Put(out, 84, halfY);
    Put(out, 88, halfZ);
    return out;
}

Bytes CollisionVolumeWriter::Sphere(float x, float y, float z, float radius) {
    Bytes out = Volume(1, x, y, z);
    Put(out, 32, radius);
    return out;
}

Bytes CollisionVolumeWriter::Axial(std::uint32_t kind, float x, float y, float z, float ax, float ay,
                                   float az, float radius, float length) {
    Bytes out = Volume(kind, x, y, z);
    Put(out, 32, ax);
    Put(out, 36, ay);
    Put(out, 40, az);
    Put(out, 48, radius);
    Put(out, 52, length);
    return out;
}

Bytes CollisionVolumeWriter::None(float size) {
    Bytes out = Volume(4, 0, 0, 0);
    // Replaces the zero that Volume stored as x.
    Put(out, 16, size);
    return out;
}

Bytes CollisionVolumeWriter::OfKind(std::uint32_t kind) {
    return Volume(kind, 0, 0, 0);
}

}  // namespace content
