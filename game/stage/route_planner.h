// Route planning over the navigation grid: a plan fills a RouteState with its first waypoint, and each
// advance gives the next one (CNavigationGrid::PlanRoute and AdvanceRoute, route_planner.cpp).
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/stage/navigation_grid.h"

struct RouteRequest {
    zuno::S_VECTOR4 from;
    zuno::S_VECTOR4 to;
    std::int8_t layer;
};

struct RouteState {
    enum : std::int8_t {
        kNone = 0,          // no route, or finished
        kCrossingCells = 1,
        kInTargetRegion = 2,
        kFinalLeg = 3,
    };

    float nextX;
    float nextZ;
    float targetX;
    float targetZ;
    NavLinkKey currentLink;
    // The exit link of the current region (crossing cells) or the link nearest the target.
    NavLinkKey goalLink;
    std::int8_t layer;
    std::int8_t state;
    std::int16_t targetCell;  // x | z << 8
};

// Links gathered for a plan: the nearest ones to a point (all within a hair of the best distance) or those
// of some directions, up to the capacity.
struct LinkCandidates {
    static constexpr std::uint32_t kMaxCapacity = 8;

    explicit LinkCandidates(std::uint32_t room) : capacity(room < kMaxCapacity ? room : kMaxCapacity) {}

    NavLinkKey keys[kMaxCapacity] = {};
    std::uint32_t capacity;
    std::uint32_t count = 0;
    float best = 0.0f;
};
