/*
 * Draws the status widgets of the menu screens by picking images from shared texture sets and
 * handing them to the 2D drawing calls. Most sprites are queued on the caller's layer; the gauge
 * fill and numbers on the direct layer are drawn at once, so the gauge flushes the queue between
 * its background and its fill. The two panels combine sprites with message-table texts, and the
 * stage panel reads the progress record against the parameter database. Colours are built from
 * integer channels and packed just before drawing. No function here keeps state between calls; the
 * pulse of the plus segment comes from UiClock.
 */
#include "ui/widgets/status_gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/dx9_graphics_device.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// Channels are wider than a byte so that Mix and Shift can work with differences and overshoot
// before Rgba packs them.
struct SRgb {
    std::int32_t r, g, b;
};

// Look of one gauge kind: the UI atlas entry of its label image and the fill's colours at the left
// and right end.
struct SGaugeKind {
    std::int32_t label;
    SRgb start;
    SRgb end;
};

// Indexed by the gauge's kind, so the order is part of the interface. Kinds 3 and 4 share label
// image 146 and differ only in their colours.
constexpr SGaugeKind kGaugeKinds[kStatusGaugeKinds] = {
    {143, {0x00, 0x8A, 0x9C}, {0x40, 0xE4, 0xCC}}, {144, {0xFA, 0x5C, 0x00}, {0xFC, 0xB4, 0x18}},
    {145, {0xE4, 0x28, 0x24}, {0xF8, 0x94, 0x84}}, {146, {0x40, 0xA0, 0x0C}, {0xC8, 0xE4, 0x30}},
    {146, {0xFF, 0xA5, 0x00}, {0xFF, 0x36, 0x00}},
};

constexpr std::int32_t kFillEntry = 142;
constexpr std::int32_t kBackgroundEntry = 147;
constexpr std::int32_t kBarHeight = 32;
// The fill's rounded ends: a fill is this much longer than its share of the bar.
constexpr std::int32_t kFillEnds = 12;
constexpr std::int32_t kPlusBadgeEntry = 183;

// Red goes in the lowest byte and alpha in the highest, so (255, 236, 130, 0) becomes 0x0082ECFF.
// Each channel is masked, not clamped: 256 would wrap to 0, so sums have to be clamped by the
// caller, as Shift does.
std::uint32_t Rgba(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    return static_cast<std::uint32_t>(r & 0xFF) | static_cast<std::uint32_t>(g & 0xFF) << 8 |
           static_cast<std::uint32_t>(b & 0xFF) << 16 | static_cast<std::uint32_t>(a & 0xFF) << 24;
}

// Colour of the fill at t, from 0 at its left end to 1 at its right end. The channel step is cut
// toward zero: green of kind 4 at 0.5 goes from 165 by -55.5, cut to -55, and gives 110.
SRgb Mix(const SGaugeKind& kind, float t) {
    const auto channel = [t](std::int32_t from, std::int32_t to) {
        return from + static_cast<std::int32_t>(static_cast<float>(to - from) * t);
    };
    return {channel(kind.start.r, kind.end.r), channel(kind.start.g, kind.end.g),
            channel(kind.start.b, kind.end.b)};
}

// Lightens or darkens the three channels equally. The clamp keeps a dark channel at 0 instead of
// letting Rgba wrap it to a bright value.
SRgb Shift(SRgb colour, std::int32_t by) {
    const auto channel = [by](std::int32_t c) { return std::clamp(c + by, 0, 255); };
    return {channel(colour.r), channel(colour.g), channel(colour.b)};
}

S2DBox EntryBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

// Queues a blend change among the sprites of the layer, so the order of calls matters: link the
// mode, draw, then link mode 0 again, or later sprites of that layer would inherit it.
void LinkBlendState(std::uint8_t blendMode, std::int32_t layer) {
    auto* state = Reserve2DCommand<C2DStateCommand>();
    state->blendMode = blendMode;
    LinkToUiDrawLayer(state, layer);
}

// A one-pixel column from the middle of the fill image stretched over [left, left + length).
void DrawSegment(std::int32_t left, std::int32_t top, std::int32_t length, SRgb colour, std::int32_t alpha,
                 std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry fill = atlas.GetEntry(kFillEntry);
    const std::uint32_t corner = Rgba(colour.r, colour.g, colour.b, alpha);
    // Four equal corners turn the gradient call into a flat tint.
    const std::uint32_t colours[4] = {corner, corner, corner, corner};
    DrawGradientSpriteInRect(atlas.texture, {left, top, length, kBarHeight},
                             {fill.x + fill.width / 2, fill.y, 1, kBarHeight}, colours, layer, 1);
}

}  // namespace

void DrawStatusGauge(std::int32_t kind, std::int32_t withLabel, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t value, std::int32_t max, std::int32_t alpha,
                     std::int32_t layer, std::int32_t plus, std::int32_t showPlus, std::int32_t /*reserved*/,
                     std::int32_t extra, std::int32_t showExtra) {
    if (kind < 0 || kind >= kStatusGaugeKinds) return;
    const SGaugeKind& style = kGaugeKinds[kind];
    const CTextureSet& atlas = GetUiAtlas();
    const std::uint32_t white = Rgba(255, 255, 255, alpha);
    // The fill covers the value and the extra amount together; the extra segment is later laid
    // over the end of that same fill and does not lengthen it.
    const std::int32_t v = value + extra;

    std::int32_t barX = x;
    std::int32_t barY = y;
    if (withLabel != 0) {
        DrawSpriteInRect(atlas.texture, {x, y, 144, kBarHeight}, EntryBox(atlas.GetEntry(style.label)),
                         &white, layer, 0, 1);
        // With a label the bar starts 12 pixels before the label's right edge (132 of 144) and 7
        // pixels lower, so x and y then name the label's corner and not the bar's.
        barX = x + 132;
        barY = y + 7;
    }

    const SSliceSegments thirds = {{{0, 16, kBarHeight}, {16, 16, kBarHeight}, {32, 16, kBarHeight}}};
    DrawStretchedSprite({barX, barY, width, kBarHeight}, atlas.texture,
                        EntryBox(atlas.GetEntry(kBackgroundEntry)), thirds, &white, layer, 0);
    // The fill calls below take a depth and no layer and draw at once. The background is still
    // queued at this point, so it has to be flushed first to end up beneath the fill.
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());

    const float share = std::min(1.0f, static_cast<float>(v) / static_cast<float>(max));
    // Only the part without the rounded ends is scaled. At width 212 with 50 of 100, f is 200 *
    // 0.5 = 100 and the fill is 112 long. At a sum of 0, f is 0 and the two ends alone, 12 pixels,
    // are still drawn.
    std::int32_t f = static_cast<std::int32_t>(static_cast<float>(width - kFillEnds) * share);
    if (f == 0 && v > 1) f = 1;
    const std::int32_t e = f + kFillEnds;

    const STextureSetEntry fill = atlas.GetEntry(kFillEntry);
    const std::uint32_t start = Rgba(style.start.r, style.start.g, style.start.b, alpha);
    const std::uint32_t end = Rgba(style.end.r, style.end.g, style.end.b, alpha);
    // From 32 pixels on there is room for both 16-pixel ends, and the middle slice takes up the
    // rest.
    if (e >= 32) {
        // The 1280-wide design bar has 16-pixel ends; scaled to another back buffer they shrink by one so
        // that no filtered edge pixel of the neighbouring segment shows.
        const std::int32_t outer = Get2DBackBuffer().width != kDesignWidth ? 15 : 16;
        const SThreeSlice slice = {{{outer, kBarHeight}, {16, kBarHeight}, {outer, kBarHeight}}};
        const std::uint32_t colours[4] = {start, end, start, end};
        DrawThreeSliceGradient(atlas.texture, {barX, barY, e, kBarHeight}, EntryBox(fill), slice, colours,
                               k2DDefaultDepth);
    } else {
        // Too short for three slices: the left half takes the first columns of the fill image and
        // the right half its last ones. An odd length gives the left half the extra pixel, so 13
        // splits into 7 and 6. Both halves use the colour at the cut, here at 7/13, where they
        // meet, so the gradient runs on without a step.
        const std::int32_t left = (e + 1) / 2;
        const std::int32_t right = e / 2;
        const SRgb cut = Mix(style, static_cast<float>(left) / static_cast<float>(e));
        const std::uint32_t middle = Rgba(cut.r, cut.g, cut.b, alpha);
        const std::uint32_t leftColours[4] = {start, middle, start, middle};
        const std::uint32_t rightColours[4] = {middle, end, middle, end};
        DrawGradientNow(atlas.texture, {barX, barY, left, kBarHeight}, {fill.x, fill.y, left, kBarHeight},
                        leftColours, k2DDefaultDepth, 0, 1);
        DrawGradientNow(atlas.texture, {barX + left, barY, right, kBarHeight},
                        {fill.x + fill.width - right, fill.y, right, kBarHeight}, rightColours,
                        k2DDefaultDepth, 0, 1);
    }

    // Besides skipping the segments of an empty bar, this keeps v from being a zero divisor in the
    // lengths below.
    if (v <= 0) return;
    const std::int32_t filled = std::max(f, 0);
    const auto segmentColour = [&](std::int32_t length) {
        // Picks a gradient colour near the fill's right end, where the segments lie. With the
        // shortest segment, 3, and the shortest fill, 12, t is 1 - 6/15 = 0.6, and it nears 1 as
        // either grows.
        return Mix(style, 1.0f - 6.0f / static_cast<float>(length + e));
    };
    std::int32_t extraLength = 0;
    const bool extraShown = extra > 0 && showExtra != 0;
    if (extraShown) {
        // The segment takes the same share of the fill as the extra has of the sum: 100 filled
        // pixels with 10 of 50 give 20. At least 3 pixels keep a tiny amount visible, and the
        // 64-bit product cannot overflow.
        extraLength = std::max(3, static_cast<std::int32_t>(static_cast<std::int64_t>(filled) * extra / v));
        // The segment ends 6 pixels before the fill's end, which leaves the rounded end uncovered.
        // Its alpha is 255 whatever alpha the gauge was given.
        DrawSegment(barX + e - 6 - extraLength, barY, extraLength, Shift(segmentColour(extraLength), -100),
                    255, layer);
    }
    if (plus > 0 && showPlus != 0) {
        const std::int32_t length =
            std::max(3, static_cast<std::int32_t>(static_cast<std::int64_t>(filled) * plus / v));
        // Alone, the plus segment ends 6 pixels before the fill's end. With the extra segment
        // shown it starts at that segment's left edge instead and is drawn over it.
        const std::int32_t left = barX + e - 6 - (extraShown ? extraLength : length);
        const float t = std::fmod(UiClock, 1.0f);
        // A triangle wave over each unit of UiClock: alpha 0 at t = 0, 100 at 0.25, 200 at 0.5 and
        // back toward 0 at 1.
        const auto pulse = static_cast<std::int32_t>((1.0f - std::fabs((0.5f - t) * 2.0f)) * 200.0f);
        LinkBlendState(1, layer);
        DrawSegment(left, barY, length, Shift(segmentColour(length), kind == 0 ? 180 : 100), pulse, layer);
        LinkBlendState(0, layer);
    }
}

std::int32_t DrawDigitNumber(std::int32_t value, std::int32_t digits, std::int32_t x, std::int32_t y,
                             std::int32_t alpha, std::int32_t type, std::int32_t spacing, float scale,
                             std::int32_t leadingZeros, std::int32_t layer, std::int32_t withPlusBadge,
                             const std::uint32_t* colour) {
    struct SSheet {
        CTextureSet* set;
        std::int32_t entry;
        std::int32_t spacing;
    };
    if (digits < 1 || type < 0 || type >= kDigitTypes) return 0;
    // Built on every call because UiFrameSet and UiRecordSet are pointers that may be null now and
    // set later; a static table would keep their first values. The columns are the set, the entry
    // holding the digit strip and the default spacing.
    const SSheet sheets[kDigitTypes] = {
        {&GetUiSetB(), 104, 24}, {&GetUiSetB(), 105, 30},  {&GetUiSetB(), 106, 30},
        {&GetUiSetB(), 95, 28},  {UiFrameSet, 2, 24},      {UiFrameSet, 15, 24},
        {&GetUiSetC(), 58, 24},  {&GetUiAtlas(), 123, 20}, {UiRecordSet, 6, 72},
    };
    const SSheet& sheet = sheets[type];
    // An absent set draws nothing but still answers 1; 0 is kept for bad arguments.
    if (sheet.set == nullptr) return 1;

    // Fields of ten or more digits count as a power of 1, as the game's 32-bit arithmetic made them.
    std::int64_t power = 1;
    if (digits < 10)
        for (std::int32_t i = 0; i < digits; ++i) power *= 10;
    std::int64_t shown = value;
    // A value of 12345 in a field of 4 becomes 9999. Negative values pass through and never reach
    // a cell's power, so they come out as a single 0, or as zeros throughout with leadingZeros.
    if (shown >= power) shown = power - 1;

    const STextureSetEntry entry = sheet.set->GetEntry(sheet.entry);
    // The entry holds the digits 0 to 9 side by side in ten equal cells, so a digit's source
    // starts at digit * cell.
    const std::int32_t cell = entry.width / 10;
    const auto cellWidth = static_cast<std::int32_t>(static_cast<float>(cell) * scale);
    const auto cellHeight = static_cast<std::int32_t>(static_cast<float>(entry.height) * scale);
    // The step stays a float and only each cell's left edge is cut to a pixel, so rounding does
    // not add up: spacing 24 at scale 0.9 puts the fourth cell at 64 and not at 63.
    const float step = static_cast<float>(spacing < 0 ? sheet.spacing : spacing) * scale;
    std::uint32_t tint = colour != nullptr ? *colour
                         : type == 3       ? Rgba(255, 236, 130, 0)
                                           : Rgba(255, 255, 255, 0);
    tint = (tint & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
    const std::uint32_t white = Rgba(255, 255, 255, alpha);

    const bool direct = layer == kDigitDirectLayer;
    const float depth = LayerToDepth(5);
    if (direct) Begin2DRendering();
    const auto draw = [&](const CTextureSet& set, const S2DBox& box, const S2DBox& source,
                          const std::uint32_t* drawColour) {
        if (direct)
            DrawSpriteAt(set.texture, box, source, drawColour, depth, 0, 1);
        else
            DrawSpriteInRect(set.texture, box, source, drawColour, layer, 0, 1);
    };

    std::int64_t cellPower = 1;
    // Power of ten of the leftmost cell. The limit of 19 stops at 10^18, the largest that fits in
    // 64 bits.
    for (std::int32_t i = 1; i < digits && i < 19; ++i) cellPower *= 10;
    bool drewDigit = false;
    float cellX = static_cast<float>(x);
    for (std::int32_t i = 0; i < digits; ++i) {
        const bool last = i == digits - 1;
        std::int32_t digit = -1;
        // For 42 in 4 cells the powers run 1000, 100, 10, 1: the first two cells stay empty, then
        // 4 and 42 % 10 = 2 are drawn. The last cell is drawn even for 0.
        if (shown >= cellPower)
            digit = static_cast<std::int32_t>((shown / cellPower) % 10);
        else if (last || leadingZeros != 0)
            digit = 0;
        if (digit >= 0) {
            const auto left = static_cast<std::int32_t>(cellX);
            // The badge goes once, just left of the first digit drawn, so it follows the number's
            // length. It keeps its size of 30 at any scale and uses white instead of the digits'
            // tint.
            if (!drewDigit && withPlusBadge != 0)
                draw(GetUiAtlas(), {left - 24, y - 2, 30, 30},
                     EntryBox(GetUiAtlas().GetEntry(kPlusBadgeEntry)), &white);
            drewDigit = true;
            draw(*sheet.set, {left, y, cellWidth, cellHeight},
                 {entry.x + digit * cell, entry.y, cell, entry.height}, &tint);
        }
        // The lower bound of 1 keeps the divisor from becoming 0 in very long fields.
        cellPower = std::max<std::int64_t>(cellPower / 10, 1);
        cellX += step;
    }
    if (direct) Invalidate2DStateCache();
    return 1;
}

void DrawRecordPanel(std::int32_t entry, std::int32_t x, std::int32_t layer) {
    constexpr std::uint8_t kCleared = 0x20;
    constexpr std::uint8_t kSecondMark = 0x40;
    constexpr std::uint8_t kItemDone = 0x20;
    constexpr std::uint8_t kNoItem = 255;
    constexpr std::int32_t kRankRows = 5;
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr || entry < 0 ||
        static_cast<std::uint32_t>(entry) >= kStageEntryCount)
        return;
    // Byte 0 holds the stage's flags, byte 1 its rank.
    const std::uint8_t* stage = record->contentFlags.stageEntries[entry];
    const bool cleared = (stage[0] & kCleared) != 0;
    const std::uint32_t white = k2DWhite;
    DrawPanel(x, 177, 408, cleared ? 168 : 104, &white, layer, 0);

    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.layer = layer;
    DrawText(x + 24, 201, GetMessageTableText(455), &params);
    DrawText(x + 24, 233, GetMessageTableText(456), &params);
    if (cleared) DrawText(x + 24, 265, GetMessageTableText(457), &params);

    // The stage's gallery items (column 3 of the gallery rows) that the database enables.
    std::int32_t count = 0;
    std::int32_t done = 0;
    for (const auto& row : database->galleryRows) {
        // The stage number is stored low byte first: bytes 0x2C, 0x01 mean 300.
        const std::uint32_t rowStage = row[6] | static_cast<std::uint32_t>(row[7]) << 8;
        const std::uint8_t item = row[4];
        if (rowStage != static_cast<std::uint32_t>(entry) || item == kNoItem) continue;
        // The size is tested before the item indexes the table. An item named by two rows of this
        // stage counts twice, in both numbers.
        if (item >= database->file12856Table8.size() || database->file12856Table8[item][0] == 0) continue;
        ++count;
        if ((record->contentFlags.galleryColumn3[item] & kItemDone) != 0) ++done;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%d/%d", done, count);
    DrawText(x + 312, 233, text, &params);
    DrawText(x + 288, 201, GetMessageTableText(96), &params);
    std::snprintf(text, sizeof(text), "%2d", entry);
    DrawText(x + 336, 201, text, &params);

    // Without the record set the panel keeps its texts and only the images are left out.
    if (UiRecordSet == nullptr) return;
    if (cleared) {
        const STextureSetEntry ranks = UiRecordSet->GetEntry(3);
        const std::int32_t rowHeight = ranks.height / kRankRows;
        // Ranks above 4 use the last of the five image rows, so the source never leaves the entry.
        const std::int32_t rank = std::min<std::int32_t>(stage[1], kRankRows - 1);
        DrawSpriteInRect(UiRecordSet->texture, {x + 156, 265, 80, 64},
                         {ranks.x, ranks.y + rank * rowHeight, ranks.width, rowHeight}, &white, layer, 0, 1);
    }
    // This mark depends on its own bit alone and is drawn even when the stage is not cleared.
    if ((stage[0] & kSecondMark) != 0)
        DrawSpriteInRect(UiRecordSet->texture, {x + 236, 265, 32, 48}, EntryBox(UiRecordSet->GetEntry(1)),
                         &white, layer, 0, 1);
}

void DrawCountHeader(std::int32_t count, std::int32_t layer, std::int32_t title) {
    constexpr std::int32_t kTitleText = 91;
    constexpr std::int32_t kLastTitle = 396;
    constexpr std::int32_t kCountText = 401;
    const std::uint32_t white = k2DWhite;
    DrawPanel(707, 50, 489, 53, &white, layer, 5);

    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.alpha = 255;
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
    params.layer = layer;
    char text[512];
    // Titles 0 to 396 map to texts 91 to 487; the range is tested before the addition, so an
    // invalid title never reaches the table.
    const char* titleText = title >= 0 && title <= kLastTitle
                                ? GetMessageTableText(static_cast<std::uint32_t>(kTitleText + title))
                                : "";
    std::snprintf(text, sizeof(text), "%s", titleText);
    // The header's own alignment value is none of the four, so the title starts at its x.
    params.align = 22;
    DrawText(723, 64, text, &params);

    std::snprintf(text, sizeof(text), "%4d%s", count, GetMessageTableText(kCountText));
    params.align = 0;
    // Set after the title has been drawn, so the width limit applies to the count only.
    params.maxWidth = 96;
    DrawText(1099, 64, text, &params);
}
