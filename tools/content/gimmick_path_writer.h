// The gimmick path file (file 3213 + stage index, game/event/gimmick_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace content {

struct GimmickPathPoint {
    std::array<std::uint32_t, 3> position = {};
    // 0 straight, 1 curved (then its curve block follows with the control points).
    std::uint32_t kind = 0;
    std::vector<std::array<std::uint32_t, 3>> controls;
};

struct GimmickPath {
    std::vector<GimmickPathPoint> points;
};

std::vector<std::uint8_t> WriteGimmickPaths(std::span<const GimmickPath> paths);

}  // namespace content
