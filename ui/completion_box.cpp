/*
 * Draws the completion box in three layers of work: the plate, then the caption, then the
 * formatted percentage. One clamped alpha feeds both the panel colour and the text parameters, so
 * all of it fades together.
 */
#include "ui/completion_box.h"

#include <algorithm>

#include "app/text_format.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "game/data/text_tables.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint32_t kPercentSignText = 310;
constexpr std::int32_t kLayer = 5;

}  // namespace

void DrawCompletionBox(std::int32_t percent, std::int32_t alpha, std::uint32_t label) {
    // The clamp keeps the value inside one byte: 300 becomes 255, whereas an unclamped 256 would
    // be shifted out of the colour and leave alpha 0.
    const std::int32_t a = std::clamp(alpha, 0, 255);
    const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(a) << 24;
    DrawPanel(707, 50, 489, 53, &colour, kLayer, 5);
    // Working on a copy leaves the shared caption style unchanged for its other users.
    CTextDrawParams params = *GetCaptionTextParams();
    params.alpha = a;
    params.applyMask |= CTextStyle::kApplyAlpha;
    params.layer = kLayer;
    DrawText(723, 64, GetSystemText(label), &params);
    char text[64];
    const STextArg args[2] = {STextArg::Number(percent), STextArg::String(GetSystemText(kPercentSignText))};
    FormatText(text, "%4d%s", args, 2);
    DrawText(1099, 64, text, &params);
}
