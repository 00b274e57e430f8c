// The battle map's marker entry points are members of CBattleMap (ui/battle/battle_map.h); this is the
// layout of the map's part of the mid-battle save.
#pragma once

#include <cstdint>

// Eight pinned cells {f32 x, f32 z}, then eight routes {f32 target x, f32 target z, i32 officer,
// i32 other officer, u32 0}; little-endian. Unused points are (0, 0), unused routes {0, 0, -1, -1, 0}.
struct SMapSaveBlockLayout {
    static constexpr std::uint32_t kBytes = 224;
    static constexpr std::uint32_t kPoints = 0;
    static constexpr std::uint32_t kPointCount = 8;
    static constexpr std::uint32_t kPointBytes = 8;
    static constexpr std::uint32_t kRoutes = 64;
    static constexpr std::uint32_t kRouteCount = 8;
    static constexpr std::uint32_t kRouteBytes = 20;
    static constexpr std::uint32_t kRouteTargetX = 0;
    static constexpr std::uint32_t kRouteTargetZ = 4;
    static constexpr std::uint32_t kRouteOfficer = 8;
    static constexpr std::uint32_t kRouteOtherOfficer = 12;
    static constexpr std::uint32_t kRouteReserved = 16;
};
static_assert(SMapSaveBlockLayout::kRoutes ==
              SMapSaveBlockLayout::kPointCount * SMapSaveBlockLayout::kPointBytes);
static_assert(SMapSaveBlockLayout::kBytes ==
              SMapSaveBlockLayout::kRoutes +
                  SMapSaveBlockLayout::kRouteCount * SMapSaveBlockLayout::kRouteBytes);
