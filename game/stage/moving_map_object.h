#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

// A prop whose motion carries it away from its start: no footprint, and its cell rectangle and height range
// come from its current world box on every call. It moves by the prop kind's motion step.
class CMovingMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 144;
    static constexpr std::uint16_t kFlags = 0x2;
    explicit CMovingMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void GetCellBounds(std::int32_t out[4]) const override { CMapObject::GetCellBounds(out); }
    void GetHeightRange(float* min, float* max) const override { CMapObject::GetHeightRange(min, max); }
};
