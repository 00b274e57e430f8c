/*
 * Draws single sprites and a stretchable frame from one shared texture set, tinted white at a
 * given opacity. Both draw functions return without drawing while the set has no texture, so
 * callers may run them before it is loaded. GetResultSpriteSet hands out the same set that they
 * read.
 */
#include "ui/result_frame.h"

#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"

namespace {

// Three columns of 80, 16 and 80 and three rows of 48, 16 and 48 make a source frame of 176 x 112.
constexpr std::int32_t kCornerWidth = 80;
constexpr std::int32_t kCornerHeight = 48;
constexpr std::int32_t kEdge = 16;

CTextureSet g_resultSet(kResultSetTextureBase);

// Clamping comes before the shift, so an alpha outside 0 to 255 cannot wrap: 300 gives 0xFFFFFFFF,
// -5 gives 0x00FFFFFF and 128 gives 0x80FFFFFF.
std::uint32_t White(std::int32_t alpha) {
    const std::uint32_t a = alpha < 0 ? 0u : alpha > 255 ? 255u : static_cast<std::uint32_t>(alpha);
    return (a << 24) | 0x00FFFFFFu;
}

}  // namespace

CTextureSet& GetResultSpriteSet() {
    return g_resultSet;
}

void DrawResultSprite(std::int32_t sprite, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::int32_t alpha, std::int32_t layer) {
    if (g_resultSet.texture == nullptr) return;
    const STextureSetEntry e = g_resultSet.GetEntry(sprite);
    const std::uint32_t colour = White(alpha);
    DrawSpriteInRect(g_resultSet.texture, {x, y, width, height}, {e.x, e.y, e.width, e.height}, &colour, layer, 0, 1);
}

void DrawResultFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t alpha,
                     std::int32_t layer) {
    if (g_resultSet.texture == nullptr) return;
    const STextureSetEntry e = g_resultSet.GetEntry(kResultFrameSprite);
    // An entry of zero width has no frame to cut. The slice sizes below are fixed and do not come
    // from the entry, which supplies only the top left corner.
    if (e.width == 0) return;
    const SNineSlice slice = {{{kCornerWidth, kCornerHeight},
                               {kEdge, kCornerHeight},
                               {kCornerWidth, kCornerHeight},
                               {kCornerWidth, kEdge},
                               {kEdge, kEdge},
                               {kCornerWidth, kEdge},
                               {kCornerWidth, kCornerHeight},
                               {kEdge, kCornerHeight},
                               {kCornerWidth, kCornerHeight}}};
    const std::uint32_t colour = White(alpha);
    DrawNineSlice(g_resultSet.texture, {x, y, width, height}, e.x, e.y, slice, &colour, layer, 0);
}
