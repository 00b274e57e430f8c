// Least form: the director keeps the last focus request it accepted; no camera mode runs or blends.
// The camera director: which camera mode each player's view runs, by request priority.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

// Where a focus camera looks from and at.
struct SFocusCameraRequest {
    zuno::S_VECTOR4 target = {};
    zuno::S_VECTOR4 eye = {};
    float limits[3] = {};
    float values[2] = {};
    float spare[2] = {};
};

class CCameraDirector {
public:
    // Enters the focus camera mode of the view unless a request of higher priority holds it; blend non-zero
    // blends from the current camera.
    void StartFocusCamera(std::int32_t view, const SFocusCameraRequest& request, std::int32_t blend,
                          std::int32_t priority);

    SFocusCameraRequest focus;
    std::int32_t focusPriority = -1;
    std::int32_t focusStarts = 0;
};
