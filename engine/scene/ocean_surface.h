// Least form: no waves are simulated and nothing is drawn; the surface keeps the environment's values and its
// clock.
// The stage's ocean surface: the stage environment hands it its wind and colour vectors every frame.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {

class COceanSurface {
public:
    // Advances the surface by the step in seconds.
    void Update(float step);

    S_VECTOR4 vectors[2] = {};
    std::uint32_t word = 0;
    float time = 0.0f;
};

}  // namespace zuno
