/*
 * Draws the records that the map layers collected for one player and slot. RenderMapDrawList sends
 * the slot's icons and then its overlays, in list order, to RenderIcon and RenderOverlay, which
 * choose the sprite call, texture and draw layer from the record's kind or type. The highlight
 * overlay is the exception: it is copied into the layers object and drawn by DrawMapHighlight,
 * which therefore has to run after RenderMapDrawList. Fixed-size parts such as bar caps are scaled
 * from the design size to the back buffer, while record positions are used as they stand.
 */
#include "ui/battle/map_draw_list.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/ui_color_table.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_tex_context.h"
#include "ui/battle/map_icon_layers.h"
#include "ui/resources/ui_resource_set.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kPi = 3.14159265358979f;
// Kinds whose alpha below 255 is a rotation in steps of 1/25 radian, drawn opaque in palette entry 0.
constexpr std::int32_t kFirstRotatingKind = 26;
constexpr std::int32_t kLastRotatingKind = 28;
constexpr float kAlphaRadians = 25.0f;
// The resource set whose items are the officers' faces.
constexpr std::int32_t kFaceSet = 14;
// HUD set layout entries: the portrait frames of sides 0, 1 and other, the gauge and the plate bars.
constexpr std::int32_t kPortraitFrameEntry = 109;
constexpr std::int32_t kGaugeBarEntry = 123;
constexpr std::int32_t kPlateBarEntry = 71;
// Icon-set textures of the fixed overlay types.
constexpr std::int32_t kMarkerTexture = 13;
constexpr std::int32_t kPointerTexture = 33;
constexpr std::int32_t kPulseTexture = 55;
constexpr std::int32_t kBarTexture = 56;
constexpr std::int32_t kCappedBarTexture = 57;
constexpr std::int32_t kLineTexture = 61;
constexpr std::int32_t kColumnTexture = 62;
// Text of type 12.
constexpr std::int32_t kTextAlignment = 14;
constexpr std::int32_t kTextAlpha = 255;
// The column's state commands: additive while it draws, alpha blending after it.
constexpr std::uint8_t kColumnBlend = 1;
constexpr std::uint8_t kDefaultBlend = 0;
constexpr std::uint8_t kColumnDepthCompare = 3;

// Copies the four bytes as one word, because the table is made of bytes and the sprite calls take
// a packed colour.
std::uint32_t PaletteEntry0() {
    std::uint32_t colour;
    std::memcpy(&colour, UiColorTable[0], sizeof(colour));
    return colour;
}

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// A set that is not there counts as empty, which makes the background test in RenderIcon fail
// without a null check of its own.
std::int32_t TextureCount(const zuno::CDX9TexContext* set) {
    return set != nullptr ? static_cast<std::int32_t>(set->GetRecordCount()) : 0;
}

S2DBox EntryBox(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The order of the tests matters: a rotating kind with alpha 255 falls through to the plain sheet
// case and is drawn upright in its own colour. A kind that fits no case draws nothing.
void RenderIcon(const CMapIconLayers& layers, const MapIconCommand& c, std::uint32_t palette0) {
    const float x = c.destination[0];
    const float y = c.destination[1];
    const float w = c.destination[2];
    const float h = c.destination[3];
    const S2DBox source = {c.source[0], c.source[1], c.source[2], c.source[3]};
    const S2DBox box = {Trunc(x), Trunc(y), Trunc(w), Trunc(h)};
    const std::int32_t kind = c.kind;
    if (kind == kMapIconFill) {
        FillRect2D({x, y, x + w, y + h}, &c.color, kMapFillDepth, c.layer, 1);
    } else if (kind == kMapIconCornerFrame) {
        // One corner picture is drawn four times at half its source size, turned to suit each
        // corner.
        const std::int32_t hw = c.source[2] / 2;
        const std::int32_t hh = c.source[3] / 2;
        // Places the right pieces so that they end one pixel inside the box: x 100, width 200 and
        // a 32-wide source give 283, covering 283 to 299.
        const std::int32_t right = Trunc(x + w - static_cast<float>(hw) - 1.0f);
        const std::int32_t bottom = Trunc(y + h - static_cast<float>(hh) - 1.0f);
        // Starts from the cut position, so that the unrotated corner lines up with the three that
        // take whole pixels.
        const float left = static_cast<float>(box.x);
        const float top = static_cast<float>(box.y);
        DrawSprite(layers.iconSet, {left, top, left + static_cast<float>(hw), top + static_cast<float>(hh)},
                   source, &c.color, c.layer, kind, 1);
        DrawSpriteRotated(layers.iconSet, {right, box.y, hw, hh}, kPi / 2.0f, source, &c.color, c.layer, kind,
                          1);
        DrawSpriteRotated(layers.iconSet, {box.x, bottom, hw, hh}, -kPi / 2.0f, source, &c.color, c.layer,
                          kind, 1);
        DrawSpriteRotated(layers.iconSet, {right, bottom, hw, hh}, kPi, source, &c.color, c.layer, kind, 1);
    } else if (kind >= kFirstRotatingKind && kind <= kLastRotatingKind && (c.color >> 24) < 255u) {
        // Alpha 50 becomes 2 radians. As the alpha is used up by the angle, the colour comes from
        // the palette instead of the record.
        const float angle = static_cast<float>(c.color >> 24) / kAlphaRadians;
        DrawSpriteRotated(layers.iconSet, box, angle, source, &palette0, c.layer, kind, 1);
    } else if (kind >= kMapIconFirstBackground && kind <= kMapIconLastBackground) {
        const std::int32_t index = kind - kMapIconFirstBackground;
        // The page is checked against the loaded textures; a page beyond them leaves the
        // background undrawn.
        if (index < TextureCount(layers.backgroundSet))
            DrawSprite(layers.backgroundSet, {x, y, x + w, y + h}, source, &c.color, c.layer, index, 1);
    } else if (kind >= 0 && kind <= kMapIconLastSheetKind) {
        DrawSpriteInRect(layers.iconSet, box, source, &c.color, c.layer, kind, 1);
    }
}

// A horizontal bar of one stretched section, or of two caps of 8 texels around a middle of 16, each
// rotated about the bar's bottom centre.
void RenderHorizontalBar(const CMapIconLayers& layers, const MapOverlayCommand& c, float sx,
                         std::int32_t cappedTexture) {
    constexpr std::int32_t kLayer = 12;
    const float x = static_cast<float>(c.destination[0]);
    const float y = static_cast<float>(c.destination[1]);
    const float w = static_cast<float>(c.destination[2]);
    const float h = static_cast<float>(c.destination[3]);
    const std::int32_t u = c.source[0];
    const std::int32_t v = c.source[1];
    // The bottom centre is the start point of a map arrow. The three sections share this pivot, so
    // they turn as one piece; a pivot for each would tear them apart.
    const float pivotX = x + w / 2.0f;
    const float pivotY = y + h;
    // Too narrow for two caps of 8 design pixels, so the plain bar is stretched over the whole
    // width. At scale 1, width 15 takes this path and 16 does not.
    if (w < 16.0f * sx) {
        DrawSpriteRotatedAbout(layers.iconSet, {x, y, x + w, y + h}, c.angle,
                               {u, v, u + c.source[2], v + c.source[3]}, pivotX, pivotY, &c.color, kLayer,
                               kBarTexture);
        return;
    }
    // The seams are cut to whole pixels once and used by both neighbours, so no gap or overlap
    // opens between sections. At scale 1 a bar of 100 splits into 8, 84 and 8.
    const float capEnd = static_cast<float>(Trunc(x + 8.0f * sx));
    const float middleEnd = static_cast<float>(Trunc(x + w - 8.0f * sx));
    const std::int32_t vh = c.source[3];
    DrawSpriteRotatedAbout(layers.iconSet, {x, y, capEnd, y + h}, c.angle, {u, v, u + 8, vh}, pivotX, pivotY,
                           &c.color, kLayer, cappedTexture);
    // The middle alone stretches; its 16 texels cover whatever the caps leave over.
    DrawSpriteRotatedAbout(layers.iconSet, {capEnd, y, middleEnd, y + h}, c.angle, {u + 8, v, u + 24, vh},
                           pivotX, pivotY, &c.color, kLayer, cappedTexture);
    DrawSpriteRotatedAbout(layers.iconSet, {middleEnd, y, x + w, y + h}, c.angle, {u + 24, v, u + 32, vh},
                           pivotX, pivotY, &c.color, kLayer, cappedTexture);
}

// Queues the blend change as a command among the 2D draws instead of setting it on the device at
// once.
void LinkBlendState(std::uint8_t blend) {
    constexpr std::int32_t kStateLayer = 13;
    C2DStateCommand* state = Reserve2DCommand<C2DStateCommand>();
    state->blendMode = blend;
    // The index as the command takes it: the device adds its own offset.
    state->depthCompare = kColumnDepthCompare;
    LinkToUiDrawLayer(state, kStateLayer);
}

// A column of a top of 32 rows, a middle of 8 and a bottom of 24 (at the back buffer's height), drawn
// additively.
void RenderColumn(const CMapIconLayers& layers, const MapOverlayCommand& c, float sy) {
    constexpr std::int32_t kLayer = 12;
    // These heights measure both the screen sections and the source rows. At scale 1 they add up
    // to 64, at 1.5 they are 48, 12 and 36.
    const std::int32_t c1 = Trunc(sy * 32.0f);
    const std::int32_t c2 = Trunc(sy * 8.0f);
    const std::int32_t c3 = Trunc(sy * 24.0f);
    const std::int32_t x = c.destination[0];
    const std::int32_t y = c.destination[1];
    const std::int32_t w = c.destination[2];
    const std::int32_t h = c.destination[3];
    const std::int32_t u = c.source[0];
    const std::int32_t v = c.source[1];
    const std::int32_t uw = c.source[2];
    const std::int32_t vh = c.source[3];
    // As with the horizontal bar, the column turns about its bottom centre, the point where a link
    // line starts.
    const float pivotX = static_cast<float>(x) + static_cast<float>(w) / 2.0f;
    const float pivotY = static_cast<float>(y + h);
    const auto section = [&](std::int32_t top, std::int32_t bottom, std::int32_t row0, std::int32_t row1) {
        DrawSpriteRotatedAbout(layers.iconSet,
                               {static_cast<float>(x), static_cast<float>(top), static_cast<float>(x + w),
                                static_cast<float>(bottom)},
                               c.angle, {u, row0, uw, row1}, pivotX, pivotY, &c.color, kLayer,
                               kColumnTexture);
    };
    LinkBlendState(kColumnBlend);
    // Drawn at its full height even for a shorter column. A link line's minimum of 32 pixels just
    // fills it at scale 1.
    section(y, y + c1, v, v + c1);
    if (h > c1) {
        // A column shorter than its source keeps the middle at its own height or less; a taller
        // one stretches it down to the bottom section. At scale 1 with 64 source rows, height 50
        // gives a middle of 32 to 40 and height 100 one of 32 to 76.
        const std::int32_t end = h < vh ? std::min(y + h, y + c1 + c2) : y + h - c3;
        section(y + c1, end, v + c1, v + c1 + c2);
    }
    // In a short column the bottom section is squeezed into what is left, 40 to 50 for height 50;
    // in a tall one it keeps its 24 rows. A height that ends within the middle has no bottom
    // section.
    if (h > c1 + c2) section(h < vh ? y + c1 + c2 : y + h - c3, y + h, v + c1 + c2, v + c1 + c2 + c3);
    // Runs whichever sections were skipped, so the additive mode does not stay set for later
    // draws.
    LinkBlendState(kDefaultBlend);
}

void RenderText(const MapOverlayCommand& c) {
    constexpr std::int32_t kLayer = 14;
    // The record's text is ended by the appender; a record without an end is cut at its size.
    char text[sizeof(c.text) + 1] = {};
    // The buffer is one byte longer than the record's text and starts zeroed, so the copy ends in
    // a zero even when the record is full.
    std::memcpy(text, c.text, sizeof(c.text));
    CTextDrawParams params;
    InitTextDrawParams(&params);
    // A text record reuses its fields: the argument is the palette index, the source size is the
    // glyph size and the destination width limits the line.
    params.colorIndex = c.argument;
    params.glyphWidth = c.source[2];
    params.glyphHeight = c.source[3];
    params.alpha = kTextAlpha;
    // Adds to the bits from the initialisation instead of replacing them; they mark which of the
    // style values above apply.
    params.applyMask |= CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth |
                        CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
    params.align = kTextAlignment;
    params.maxWidth = c.destination[2];
    params.layer = kLayer;
    DrawText(c.destination[0], c.destination[1], text, &params);
}

void RenderOverlay(CMapIconLayers& layers, const MapOverlayCommand& c, std::uint32_t palette0, float sx,
                   float sy) {
    const std::int32_t x = c.destination[0];
    const std::int32_t y = c.destination[1];
    const std::int32_t w = c.destination[2];
    const std::int32_t h = c.destination[3];
    const S2DBox box = {x, y, w, h};
    // The same destination as float edges, since some sprite calls take edges and others a
    // position with a size. The source is prepared in both forms too.
    const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                          static_cast<float>(y + h)};
    const S2DBox source = {c.source[0], c.source[1], c.source[2], c.source[3]};
    const S2DCornerBox corners = {c.source[0], c.source[1], c.source[0] + c.source[2],
                                  c.source[1] + c.source[3]};
    const float centreX = static_cast<float>(x) + static_cast<float>(w) / 2.0f;
    const float centreY = static_cast<float>(y) + static_cast<float>(h) / 2.0f;
    const zuno::CDX9TexContext* icons = layers.iconSet;
    const CTextureSet& hud = GetUiSetB();
    switch (c.type) {
        case 0:
            // This type ignores the record's colour and argument: white, texture 0.
            DrawSpriteRotated(icons, box, c.angle, source, &kWhite, 13, 0, 1);
            break;
        case 1:
            DrawSpriteRotated(icons, box, c.angle, source, &c.color, 13, c.argument, 1);
            break;
        case 2:
            // A negative argument means no face, and it must be caught before the cast turns it
            // into a huge index. A face that is not loaded is skipped as well.
            if (c.argument >= 0) {
                const zuno::CDX9TexContext* face =
                    GetUiResourceSet(kFaceSet).GetItem(static_cast<std::uint32_t>(c.argument));
                if (face != nullptr) DrawSprite(face, rect, source, &c.color, 13, 0, 1);
            }
            break;
        case 3:
        case 4:
        case 5:
            // Types 3, 4 and 5 select entries 109, 110 and 111; the record's own source is not
            // used.
            DrawSprite(hud.texture, rect, EntryBox(hud, kPortraitFrameEntry + c.type - 3), &c.color, 13, 0,
                       1);
            break;
        case 6:
            DrawSprite(icons, rect, source, &c.color, 13, kMarkerTexture, 1);
            break;
        case kMapOverlayHighlight:
            // If the list holds several highlights, the last one remains.
            layers.highlight = c;
            break;
        case 8:
            DrawThreeSlice(hud.texture, box, EntryBox(hud, kGaugeBarEntry), {{{32, 32}, {16, 32}, {32, 32}}},
                           &c.color, 13, 0);
            break;
        case 9: {
            // End pieces of 4 design pixels, scaled so that the plate's edges keep their
            // proportion on larger back buffers.
            const std::int32_t a = Trunc(sx * 4.0f);
            const std::int32_t b = Trunc(sy * 4.0f);
            DrawThreeSlice(hud.texture, box, EntryBox(hud, kPlateBarEntry), {{{a, b}, {a, b}, {a, b}}},
                           &c.color, 12, 0);
            break;
        }
        case 10:
            DrawSprite(icons, rect, source, &c.color, 13, c.argument, 1);
            break;
        case 11:
            // Turns about the top left corner, so the record's position is the fixed end of the
            // pointer.
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, rect.x0, rect.y0, &c.color, 14,
                                   kPointerTexture);
            break;
        case 12:
            RenderText(c);
            break;
        case 13:
            DrawSprite(hud.texture, rect, source, &c.color, 14, 0, 1);
            break;
        case 14: {
            const float half = static_cast<float>(h) / 2.0f;
            // Turns about a point half the height in from the left and top edges, which is the
            // centre when the box is square. The colour is palette entry 0, not the record's.
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, rect.x0 + half, rect.y0 + half, &palette0,
                                   3, kPulseTexture);
            break;
        }
        case 15:
            // Types 15 and 16 differ in the texture of wide bars: 16 uses the plain bar's texture
            // for its caps too.
            RenderHorizontalBar(layers, c, sx, kCappedBarTexture);
            break;
        case 16:
            RenderHorizontalBar(layers, c, sx, kBarTexture);
            break;
        case 17:
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, rect.x0, rect.y0, &c.color, 2,
                                   kLineTexture);
            break;
        case 18:
            // This type and the next two turn about the centre and differ in the draw layer: 3, 8
            // and 2.
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, centreX, centreY, &c.color, 3, c.argument);
            break;
        case 19:
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, centreX, centreY, &c.color, 8, c.argument);
            break;
        case 20:
            DrawSpriteRotatedAbout(icons, rect, c.angle, corners, centreX, centreY, &c.color, 2, c.argument);
            break;
        case 21:
            RenderColumn(layers, c, sy);
            break;
        default:
            break;
    }
}

}  // namespace

// Draws slot d of player p. A missing icon buffer does not keep the overlays from being drawn, nor
// the other way round.
void RenderMapDrawList(CMapIconLayers* layers, std::int32_t d, std::int32_t p) {
    if (layers == nullptr) return;
    // Only this frame's overlay list can show the highlight.
    layers->highlight.destination[2] = 0;
    // Tested after the highlight is cleared, so a call with a bad slot or player still leaves none
    // from an earlier frame.
    if (d < 0 || d >= CMapIconLayers::kSlots || p < 0 || p >= CMapIconLayers::kPlayers) return;
    const std::uint32_t palette0 = PaletteEntry0();
    const S2DBackBuffer back = Get2DBackBuffer();
    const float sx = back.width / kDesignWidth;
    const float sy = back.height / kDesignHeight;
    if (const MapIconCommand* icons = layers->iconBuffer[p]; icons != nullptr) {
        // The count is capped at the slot's size; reading on would run into the records of the
        // next slot.
        const std::uint32_t count =
            std::min<std::uint32_t>(layers->iconCount[p][d], CMapIconLayers::kIconsPerSlot);
        // The slots lie one behind the other in the player's buffer, so slot 2 starts after two
        // full slots, however few records those hold.
        const MapIconCommand* first = icons + d * CMapIconLayers::kIconsPerSlot;
        for (std::uint32_t i = 0; i < count; ++i) RenderIcon(*layers, first[i], palette0);
    }
    if (const MapOverlayCommand* overlays = layers->overlayBuffer[p]; overlays != nullptr) {
        const std::uint32_t count =
            std::min<std::uint32_t>(layers->overlayCount[p][d], CMapIconLayers::kOverlaysPerSlot);
        const MapOverlayCommand* first = overlays + d * CMapIconLayers::kOverlaysPerSlot;
        for (std::uint32_t i = 0; i < count; ++i) RenderOverlay(*layers, first[i], palette0, sx, sy);
    }
}

// Draws the overlay that was set aside, if there is one, and leaves it in place, so a second call
// draws it again.
void DrawMapHighlight(const CMapIconLayers* layers) {
    if (layers == nullptr) return;
    const MapOverlayCommand& h = layers->highlight;
    // A width of 0 is the mark for no highlight that RenderMapDrawList sets at its start.
    if (h.destination[2] <= 0) return;
    S2DCorners corners;
    // The rotation is worked into the four corners first, as the quad call takes no angle.
    RotateRectCorners({h.destination[0], h.destination[1], h.destination[2], h.destination[3]}, &corners,
                      h.angle);
    DrawSpriteQuad(layers->iconSet, corners,
                   {h.source[0], h.source[1], h.source[0] + h.source[2], h.source[1] + h.source[3]}, &h.color,
                   13, h.argument, 1);
}
