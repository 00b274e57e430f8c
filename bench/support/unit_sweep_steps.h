// 400 units' steps of a frame over the first 3 x 3 cells of 500 units: starts anywhere on them, a step of
// 5 to 25 units in any direction; and the unit sweeps of those steps, for the benchmarks of swept collision.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

struct SUnitSweepSteps {
    static constexpr std::uint32_t kUnits = 400;
    static constexpr float kRadius = 30.0f;

    explicit SUnitSweepSteps(std::uint32_t seed) : units(new CUnit[kUnits]) {
        constexpr float kCell = 500.0f;
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(40.0f, 3.0f * kCell - 40.0f);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> length(5.0f, 25.0f);
        for (std::uint32_t i = 0; i < kUnits; ++i) {
            const float a = angle(random);
            const float l = length(random);
            from[i] = {place(random), 0.0f, place(random), 1.0f};
            to[i] = {from[i].x + l * std::cos(a), 0.0f, from[i].z + l * std::sin(a), 1.0f};
        }
    }

    // Sweeps every step; the number blocked.
    std::uint32_t Sweep() const {
        std::uint32_t blocked = 0;
        for (std::uint32_t i = 0; i < kUnits; ++i) {
            SweepQuery query;
            query.InitUnit(kRadius, &from[i], &to[i], 100.0f, &units[i], 0);
            query.Run();
            blocked += query.IsBlocked() ? 1 : 0;
        }
        return blocked;
    }

    std::unique_ptr<CUnit[]> units;
    zuno::S_VECTOR4 from[kUnits];
    zuno::S_VECTOR4 to[kUnits];
};
