/*
 * Adds each step to the surface's clock and changes nothing else.
 */
#include "engine/scene/ocean_surface.h"

namespace zuno {

void COceanSurface::Update(float step) {
    time += step;
}

}  // namespace zuno
