// The hand-over of a stage view's effect settings into the render settings' effect slot of that view.
#pragma once

#include <cstdint>

// A stage view's three view parameters.
struct SViewEffectSource {
    std::int32_t value;
    float amount;
    float steps;
};

// Into the effect slot of view 0 or 1 of the render settings: the value, the amount within 0 and
// SViewEffectSlot::kMaxAmount and the whole steps within 0 and SViewEffectSlot::kMaxSteps, and the settings'
// common value in the four common words. Nothing without render settings or for another view.
void CopyViewEffectParams(const SViewEffectSource& source, std::int32_t view);
