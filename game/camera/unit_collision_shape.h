// One collision shape of a unit model, as the stage contact reads and writes it.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CMapObject;

struct UnitCollisionShape {
    // type: a box (0), a sphere (2), a flat box of three sizes (3); other types are a capsule from farEnd to
    // the centre.
    static constexpr std::uint32_t kBox = 0;
    static constexpr std::uint32_t kSphere = 2;
    static constexpr std::uint32_t kFlatBox = 3;
    // flags: in contact with the stage; the sweep pushed the shape out of a cell's blocked part.
    static constexpr std::uint32_t kFlagContact = 0x20;
    static constexpr std::uint32_t kFlagPushedOut = 0x400000;

    // Rows 0 to 2 the axes, row 3 the centre.
    zuno::S_MATRIX44 matrix;
    // A box's three extents; a sphere's radius and second size; other types' far end point.
    zuno::S_VECTOR4 second;
    float radius;
    float sizes[3];
    std::uint32_t type;
    zuno::S_VECTOR4 contactPoint;
    zuno::S_VECTOR4 contactNormal;
    std::uint32_t flags;
    std::int32_t groundTest;
    std::int32_t enabled;
    // The map object and part of the last contact that asked for them.
    const CMapObject* hitObject;
    std::uint32_t hitPart;
};
