// The unit budget's measures: the distance to the nearest player, the priority of a unit request, and the
// two walks over a sorted request queue that spawn within a share and withdraw past it.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct UnitRequestQueue;

// The priority of a request that may always be withdrawn first.
inline constexpr float kWithdrawablePriority = 100000.0f;

// Where the players' controllers stand on the ground (online: the local player's only), taken once for a
// pass over many points.
struct PlayerPoints {
    static PlayerPoints Gather();
    // The smallest ground distance (x, z) from the point to a player; the largest float without one.
    float Nearest(const zuno::S_VECTOR4& point) const;

    // The roster's player entries.
    static constexpr std::uint32_t kCapacity = 2;
    std::uint32_t count = 0;
    float x[kCapacity] = {};
    float z[kCapacity] = {};
};

// The smallest ground distance (x, z) from the point to a player's controller (online: the local player's
// only); the largest float without one.
float NearestPlayerDistance(const zuno::S_VECTOR4& point);
// Smaller is more urgent: the distance less a bonus by kind and team (commanders' the largest), not below 0;
// a kind other than 0..2 keeps the distance.
float RequestPriority(float distance, bool leader, std::uint32_t kind, std::uint32_t team);

struct UnitDemand {
    // Units the queue's spawn requests could not have.
    std::int32_t missing;
    // The index of the last request within the limit (-1: none), or the number of requests when all are.
    std::int32_t kept;
};
// Over the sorted queue from `start` units on: spawns what fits within `limit`.
UnitDemand SumQueueDemand(const UnitRequestQueue& queue, std::int32_t start, std::int32_t limit);
// From the least urgent request back: withdraws `excess` units, and every unit at the withdrawable priority,
// past the kept requests.
void ReleaseQueueTail(const UnitRequestQueue& queue, std::int32_t excess, std::int32_t kept);
