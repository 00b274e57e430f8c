#include "game/scene/presentation_panel_layout.h"

namespace {
std::int32_t Toward(std::int32_t edge, std::int32_t anchor, float factor) {
    return anchor + static_cast<std::int32_t>(static_cast<float>(edge - anchor) * factor);
}
}  // namespace

void ScaleRectAboutPoint(const std::int32_t* rect, std::int32_t anchorX, std::int32_t anchorY,
                         std::int32_t* out, float factor) {
    const std::int32_t x0 = rect[0];
    const std::int32_t y0 = rect[1];
    const std::int32_t x1 = rect[2];
    const std::int32_t y1 = rect[3];
    out[0] = Toward(x0, anchorX, factor);
    out[1] = Toward(y0, anchorY, factor);
    out[2] = Toward(x1, anchorX, factor);
    out[3] = Toward(y1, anchorY, factor);
}
