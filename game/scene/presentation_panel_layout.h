// The 2D layout arithmetic that presentation panels and the screen effect layers share.
#pragma once

#include <cstdint>

// Each edge of the rectangle (x0, y0, x1, y1) moved toward the anchor by the factor, truncated:
// edge' = anchor + trunc((edge - anchor) x factor). `out` may be `rect`.
void ScaleRectAboutPoint(const std::int32_t* rect, std::int32_t anchorX, std::int32_t anchorY,
                         std::int32_t* out, float factor);
