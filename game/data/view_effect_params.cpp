/*
 * Limits a stage view's effect parameters to the ranges of its render settings slot and writes
 * them there, along with a value common to the views.
 */
#include "game/data/view_effect_params.h"

#include <algorithm>
#include <iterator>

#include "game/stage/scene_render_settings.h"

void CopyViewEffectParams(const SViewEffectSource& source, std::int32_t view) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || view < 0 || view >= CSceneRenderSettings::kViewCount) return;
    SViewEffectSlot& slot = settings->effectSlots[view];
    slot.value = source.value;
    slot.amount = std::clamp(source.amount, 0.0f, SViewEffectSlot::kMaxAmount);
    // Compared before the truncation, so that no stored value is too large for an integer.
    const float steps = source.steps > 0.0f ? source.steps : 0.0f;
    // The cast drops the fraction, so 2.9 steps become 2 when the limit is higher; NaN failed the
    // comparison above and arrives as 0.
    slot.steps = steps < static_cast<float>(SViewEffectSlot::kMaxSteps) ? static_cast<std::int32_t>(steps)
                                                                        : SViewEffectSlot::kMaxSteps;
    std::fill(std::begin(slot.common), std::end(slot.common), settings->commonValue);
}
