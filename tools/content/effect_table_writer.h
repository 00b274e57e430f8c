// The effect tables (game/camera/effect_table_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/camera/effect_table_format.h"

namespace content {

// A row as written: rotation in degrees. By default it names no effect, has no local transform and does not
// apply its emitter parameters.
struct EffectTableRow {
    std::uint16_t column = SEffectTableLayout::kNoColumn;
    std::uint16_t alternateColumn = SEffectTableLayout::kNoColumn;
    std::uint8_t flags = 0;
    std::uint8_t loadFlags = 0;
    float paramGate = -1.0f;
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float emitterParams[3] = {0.0f, 0.0f, 0.0f};
};

std::vector<std::uint8_t> WriteEffectTable(const std::vector<EffectTableRow>& rows);

}  // namespace content
