// A pickup prop: a small model that spins, bobs and glows on the battlefield until a unit collects it. A
// node of the battle's prop pool; spawning, the per-frame update and despawning come with the props.
#pragma once

#include <cstdint>

class COrbitingModel {
public:
    std::uint8_t model[344];
    // 0 while the prop is not spawned.
    std::int32_t state = 0;
    COrbitingModel* next = nullptr;
    COrbitingModel* previous = nullptr;
};
