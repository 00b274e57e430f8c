/*
 * Draws the pieces of the menus (panels, windows, bars, badges, cards, icons, text balloons) and
 * hands out the text parameters that go with them. Most functions look up an entry of a texture
 * set, skip the drawing when it is empty, cut it into slices and queue it on a layer. Highlight
 * passes and full-screen pictures go straight to the device instead, so they flush the queue first
 * where order matters and invalidate the 2D state cache afterwards. The backdrop texture and the
 * dimmed-this-frame flag are state shared between calls. The text parameter getters return
 * pointers to static objects, which later calls write again.
 */
#include "ui/widgets/menu_draw_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/text_format.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/screen_manager.h"
#include "ui/ui_overlay.h"
#include "ui/ui_system.h"
#include "ui/widgets/backdrop_format.h"
#include "ui/widgets/status_gauges.h"

namespace {

constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kHighlightBlend = 0x114400;
// Device compare indices of the depth test.
constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kShadingTextured = 3;
constexpr std::uint32_t kShadingVertexOnly = 0;
constexpr std::int32_t kBackdropLayer = 9;

// Clamping comes before the shift so that a computed alpha outside the byte range can't wrap: 300
// becomes 255 and -5 becomes 0. An alpha of 128 gives 0x80FFFFFF.
std::uint32_t WhiteAt(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Lets callers pass null for an untinted, opaque picture; the pointer is read here and not kept.
std::uint32_t ColourOrWhite(const std::uint32_t* colour) {
    return colour != nullptr ? *colour : 0xFFFFFFFFu;
}

// Shifting by 25 drops the lowest alpha bit, which halves the alpha and rounds down: 0xFF becomes
// 0x7F, and 1 becomes 0. The colour channels stay as they are.
std::uint32_t WithHalfAlpha(std::uint32_t colour) {
    return (colour & 0x00FFFFFFu) | ((colour >> 25) << 24);
}

// Scaled drawing would bleed into the neighbouring atlas entry: off the 1280-wide back buffer, sources move
// one pixel right and lose one pixel of their middle.
bool NeedsInset() {
    return Get2DBackBuffer().width != kDesignWidth;
}

// A width or height of zero or less stands for a missing entry; callers test this before slicing,
// as the slice sizes would otherwise address texels the entry doesn't have.
bool IsEmpty(const STextureSetEntry& entry) {
    return entry.width <= 0 || entry.height <= 0;
}

// Columns and rows of a nine-slice as its nine (width, height) pairs.
SNineSlice MakeNineSlice(const std::int32_t (&columns)[3], const std::int32_t (&rows)[3]) {
    SNineSlice slice{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cells are stored row by row, so the stretched middle cell (row 1, column 1) is index
            // 4.
            slice.sizes[r * 3 + c][0] = columns[c];
            slice.sizes[r * 3 + c][1] = rows[r];
        }
    }
    return slice;
}

// The origin and the slice sizes travel together because the inset changes both, and using one
// without the other would shift the right edge of the source.
struct SSlicedSource {
    std::int32_t x;
    std::int32_t y;
    SNineSlice slice;
};

// The columns parameter is really a pointer, so the inset is written into the caller's array; an
// array must be rebuilt before it is used for a second draw. Moving x right by one and shrinking
// the middle by one keeps the right edge: x 100 with 48, 16, 48 ends at 212, and so does x 101
// with 48, 15, 48.
SSlicedSource InsetSource(std::int32_t x, std::int32_t y, std::int32_t(columns)[3],
                          const std::int32_t (&rows)[3]) {
    if (NeedsInset()) {
        ++x;
        --columns[1];
    }
    const std::int32_t cols[3] = {columns[0], columns[1], columns[2]};
    return {x, y, MakeNineSlice(cols, rows)};
}

// A nine-slice of entry `n` of the set, the back-buffer inset applied; nothing for a missing entry.
void DrawSlicedEntry(const CTextureSet& set, std::int32_t n, const S2DBox& destination, std::int32_t yOffset,
                     std::int32_t(columns)[3], const std::int32_t (&rows)[3], std::uint32_t colour,
                     std::int32_t layer) {
    const STextureSetEntry entry = set.GetEntry(n);
    if (IsEmpty(entry)) return;
    const SSlicedSource source = InsetSource(entry.x, entry.y + yOffset, columns, rows);
    DrawNineSlice(set.texture, destination, source.x, source.y, source.slice, &colour, layer, 0);
}

// The same drawn at once, for the highlight passes.
void DrawSlicedEntryNow(const CTextureSet& set, std::int32_t n, const S2DBox& destination,
                        std::int32_t yOffset, std::int32_t(columns)[3], const std::int32_t (&rows)[3],
                        std::uint32_t colour, std::int32_t layer) {
    const STextureSetEntry entry = set.GetEntry(n);
    if (IsEmpty(entry)) return;
    const SSlicedSource source = InsetSource(entry.x, entry.y + yOffset, columns, rows);
    DrawSpriteBlended(destination, set.texture, source.x, source.y, source.slice, &colour,
                      LayerToDepth(layer), 0);
}

// Flushes, draws the normal pass queued and flushes it, then draws the highlight pass at once additively with
// the highlight texture mode, and puts the normal states back.
template <class Normal, class Highlight>
void DrawWithHighlightPass(Normal normal, Highlight highlight) {
    // The order matters. The first flush puts out what was queued earlier, and the second puts the
    // normal pass on the target before the highlight, which bypasses the queue, is added on top.
    // Without a device the normal pass is still queued but there is no highlight.
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    Flush2DCommands(device);
    normal();
    Flush2DCommands(device);
    if (device == nullptr) return;
    device->SetAlphaBlendEnable(0, 1);
    device->SetBlendState(kHighlightBlend);
    SetHudSamplerMode(1);
    highlight();
    SetHudSamplerMode(0);
    device->SetBlendState(kNormalBlend);
    // The blend states were set on the device directly, so the cached 2D state no longer describes
    // it and must be dropped before queued drawing resumes.
    Invalidate2DStateCache();
}

S2DBox Box(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

S2DRect Rect(float x, float y, float width, float height) {
    return {x, y, x + width, y + height};
}

// Entries of the type of a framed window (type 0 and 5 and above share the first).
std::int32_t FramedWindowEntry(std::int32_t type) {
    switch (type) {
        case 1:
            return 103;
        case 2:
            return 104;
        case 3:
            return 102;
        case 4:
            return 105;
        default:
            return 101;
    }
}

// Gives the static parameter objects below their starting values; it runs once per object, on the
// first call of its getter.
CTextDrawParams MakeParams() {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    return params;
}

// The mask bits are added to those already there, never cleared, so fields marked by an earlier
// call stay marked. GetRowTextParams has to reset the mask for this reason.
void SetColours(CTextDrawParams& params, std::int32_t effect, std::int32_t colour, std::int32_t colour2) {
    params.effect = effect;
    params.colorIndex = colour;
    params.color2Index = colour2;
    params.applyMask |=
        CTextStyle::kApplyEffect | CTextStyle::kApplyColorIndex | CTextStyle::kApplyColor2Index;
}

// Glyphs are square here: one size serves as both width and height, and both are marked in the
// mask.
void SetSize(CTextDrawParams& params, std::int32_t size) {
    params.glyphWidth = size;
    params.glyphHeight = size;
    params.applyMask |= CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
}

constexpr std::int32_t kListAlignment = 5;
constexpr std::int32_t kListWidthLimit = 240;

}  // namespace

// Queues the blend change as a command in the layer instead of setting it on the device. A caller
// that changes the mode must link kUiBlendNormal to the same layer after its sprites, as
// DrawCursorHighlight does.
void LinkUiBlendState(std::uint8_t mode, std::int32_t layer) {
    C2DStateCommand* command = Reserve2DCommand<C2DStateCommand>();
    command->blendMode = mode;
    LinkToUiDrawLayer(command, layer);
}

// The new picture is loaded before the old one is released, so a failed load answers 0 and leaves
// the current backdrop in place. On success the shared pointer takes over the loaded texture, to
// be given up in ReleaseUiBackdropTexture.
std::int32_t LoadUiBackdropTexture() {
    zuno::CDX9TexContext* made = LoadPictureFile(kUiBackdropFileId);
    if (made == nullptr) return 0;
    ReleaseUiBackdropTexture();
    UiBackdropTexture = made;
    return 1;
}

// Clearing the pointer makes a second call harmless and makes DrawBackdrop skip the picture.
void ReleaseUiBackdropTexture() {
    if (UiBackdropTexture != nullptr) UiBackdropTexture->Release();
    UiBackdropTexture = nullptr;
}

// Each flag bit switches one state: 1 textured shading, 2 alpha blending, 4 and 8 the two
// colour-write arguments, 16 depth writes, 32 a less-or-equal depth compare instead of one that
// always passes. For example, 15 is textured and blended with both colour-write arguments on, no
// depth writes and a compare that always passes. The states go straight to the device, so the
// caller has to invalidate the 2D state cache when it is done.
void Set2DRenderState(std::uint32_t flags) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    device->SetAlphaTestEnable(0);
    device->SetBlendState(kNormalBlend);
    device->Set2DShadingMode((flags & 0x1) != 0 ? kShadingTextured : kShadingVertexOnly);
    device->SetPixelShader(nullptr);
    device->SetAlphaBlendEnable(0, (flags & 0x2) != 0 ? 1 : 0);
    device->SetColorWriteEnable(0, (flags & 0x4) != 0 ? 1 : 0, (flags & 0x8) != 0 ? 1 : 0);
    device->SetDepthWriteEnable((flags & 0x10) != 0 ? 1 : 0);
    // The test stays on even when the compare always passes, because Direct3D 9 writes no depth
    // while the depth test is off.
    device->SetDepthTestEnable(1);
    device->SetDepthFunc((flags & 0x20) != 0 ? kCompareLessEqual : kCompareAlways);
}

void SetHudSamplerMode(std::int32_t mode) {
    Set2DDrawMode(zuno::CDX9GraphicsDevice::GetDevice(), mode, 0);
}

// Draws immediately over the whole back buffer, in its real pixel size and not in design
// coordinates. The colour tints only the overlay; the backdrop picture is drawn in white.
void DrawBackdrop(const std::uint32_t* colour, float depth) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    const S2DBackBuffer size = Get2DBackBuffer();
    const std::int32_t rect[4] = {0, 0, static_cast<std::int32_t>(size.width),
                                  static_cast<std::int32_t>(size.height)};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Set2DRenderState(16);
    if (UiBackdropTexture != nullptr && UiBackdropTexture->GetRecord(0) != nullptr) {
        device->SetTexture(0, UiBackdropTexture->GetRecord(0));
        device->DrawRect(rect, whole, 0xFFFFFFFFu, depth);
    }
    Set2DRenderState(15);
    const CUiOverlayTextureList* overlays = GetUiOverlayTextureList();
    // The bound of 1 means that only the first overlay is considered: if the list is empty or its
    // first texture is null, no overlay is drawn and no later one is tried.
    for (std::int32_t i = 0; i < overlays->count && i < 1; ++i) {
        if (overlays->textures[i] == nullptr) continue;
        device->SetTexture(0, overlays->textures[i]->GetRecord());
        device->DrawRect(rect, whole, ColourOrWhite(colour), depth);
        break;
    }
    Invalidate2DStateCache();
}

// Fills the whole screen with one colour, opaque white when none is given. With oncePerFrame set,
// the call does nothing if the screen has already been dimmed, so that several windows asking for
// it in one frame don't darken the picture repeatedly.
void DrawFullScreenBackdrop(const std::uint32_t* colour, std::int32_t oncePerFrame, std::int32_t direct) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || (oncePerFrame != 0 && UiDimmedThisFrame != 0)) return;
    const std::uint32_t fill = ColourOrWhite(colour);
    if (direct != 0) {
        // The direct fill bypasses the queue, so earlier queued drawing is put out first;
        // otherwise it would land on top of the fill.
        Flush2DCommands(device);
        Begin2DRendering();
        const S2DBackBuffer size = Get2DBackBuffer();
        // The direct path covers the back buffer in its own pixels, while the queued path below
        // uses the design size.
        const float rect[4] = {0.0f, 0.0f, size.width, size.height};
        const float none[4] = {};
        device->SetTexture(0, nullptr);
        device->Set2DShadingMode(kShadingVertexOnly);
        device->DrawRectF(rect, none, fill, LayerToDepth(kBackdropLayer));
        Invalidate2DStateCache();
    } else {
        FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &fill, LayerToDepth(kBackdropLayer),
                   kBackdropLayer, 1);
    }
    // Set for both paths and also when oncePerFrame is 0, so an unconditional fill also suppresses
    // a later once-per-frame one.
    UiDimmedThisFrame = 1;
}

// Style 5 uses its own entry with 16-pixel corners; other styles share an entry with 48-pixel
// corners. The middle is 16 pixels in both, so the source measures 48 or 112 pixels a side.
void DrawPanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const std::uint32_t* colour,
               std::int32_t layer, std::int32_t style) {
    const std::int32_t corner = style == 5 ? 16 : 48;
    std::int32_t columns[3] = {corner, 16, corner};
    DrawSlicedEntry(GetUiAtlas(), style == 5 ? 100 : 99, {x, y, w, h}, 0, columns, {corner, 16, corner},
                    ColourOrWhite(colour), layer);
}

// The same frame as DrawPanel, but drawn at once at a given depth instead of being queued on a
// layer. Only x can be chosen: the strip sits at y 50 and measures 308 by 48.
void DrawPanelStrip(std::int32_t x, std::int32_t style, float depth) {
    const std::int32_t corner = style == 5 ? 16 : 48;
    const STextureSetEntry entry = GetUiAtlas().GetEntry(style == 5 ? 100 : 99);
    if (IsEmpty(entry)) return;
    std::int32_t columns[3] = {corner, 16, corner};
    const SSlicedSource source = InsetSource(entry.x, entry.y, columns, {corner, 16, corner});
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawSpriteBlended({x, 50, 308, 48}, GetUiAtlas().texture, source.x, source.y, source.slice, &white, depth,
                      0);
}

// Types other than 4 are drawn 8 pixels inside the given box on each side. Type 4 fills the whole
// box, and its outer slices are 8 pixels larger (56, 152 and 40 against 48, 144 and 32), so the
// frame proper lies in the same place and the extra margin surrounds it.
void DrawFramedWindow(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      const std::uint32_t* colour, std::int32_t layer, std::int32_t type) {
    const CTextureSet& atlas = GetUiAtlas();
    const std::int32_t entry = FramedWindowEntry(type);
    const std::uint32_t fill = ColourOrWhite(colour);
    if (type != 4) {
        std::int32_t columns[3] = {48, 16, 144};
        DrawSlicedEntry(atlas, entry, {x + 8, y + 8, w - 16, h - 16}, 0, columns, {48, 16, 32}, fill, layer);
        return;
    }
    const S2DBox box = {x, y, w, h};
    const float rate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
    // The clock is turned into nominal frames and the pulse repeats every 60 of them: one second
    // at 60 frames per second, two at 30. The absolute cosine gives alpha 102 at frame 0, about 0
    // at frame 30 and 102 again towards frame 60, so the wrap shows no jump.
    const auto frames = static_cast<std::int64_t>(UiClock * rate);
    const auto alpha = static_cast<std::int32_t>(
        std::fabs(std::cos(static_cast<float>(frames % 60) / 60.0f * std::numbers::pi_v<float>)) * 0.4f *
        255.0f);
    DrawWithHighlightPass(
        [&] {
            std::int32_t columns[3] = {56, 16, 152};
            DrawSlicedEntry(atlas, entry, box, 0, columns, {56, 16, 40}, fill, layer);
        },
        [&] {
            // Each pass builds its own columns, because drawing the first pass may already have
            // taken the inset pixel off its array.
            std::int32_t columns[3] = {56, 16, 152};
            DrawSlicedEntryNow(atlas, entry, box, 0, columns, {56, 16, 40}, WhiteAt(alpha), layer);
        });
}

// Styles outside 0 to 5 draw nothing. Styles 3 and 4 share an entry, with style 4 at half the
// alpha. Style 1 is composed of two entries and a pulsing highlight, so unlike the others it
// flushes the 2D queue.
void DrawStyledPanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     const std::uint32_t* colour, std::int32_t layer, std::int32_t style,
                     std::int32_t corners) {
    static constexpr std::int32_t kEntries[6] = {109, 110, 111, 112, 112, 113};
    if (style < 0 || style > 5) return;
    const CTextureSet& atlas = GetUiAtlas();
    const S2DBox box = {x, y, w, h};
    std::int32_t rows[3] = {16, 16, 16};
    // Corner types 2 and 3 start a third of the entry's height down.
    const auto offsetFor = [&](std::int32_t n) {
        return corners == 2 || corners == 3 ? atlas.GetEntry(n).height / 3 : 0;
    };
    // The corner type sets the row heights in the source: 16, 8, 8 for type 1, then 4, 8, 4 for
    // type 2 and 8, 8, 16 for type 3. Other values keep three rows of 16. Together with the offset
    // above, this picks a different part of the same entry.
    switch (corners) {
        case 1:
            rows[1] = 8, rows[2] = 8;
            break;
        case 2:
            rows[0] = 4, rows[1] = 8, rows[2] = 4;
            break;
        case 3:
            rows[0] = 8, rows[1] = 8, rows[2] = 16;
            break;
        default:
            break;
    }
    const std::int32_t(&rowRef)[3] = rows;
    std::uint32_t fill = ColourOrWhite(colour);
    if (style == 4) fill = WithHalfAlpha(fill);
    if (style != 1) {
        std::int32_t columns[3] = {16, 16, 16};
        DrawSlicedEntry(atlas, kEntries[style], box, offsetFor(kEntries[style]), columns, rowRef, fill,
                        layer);
        return;
    }
    // Inverts the pulse: the highlight is invisible while GetPulseAlpha rests at 255 and reaches
    // 128 when it dips to 127.
    const std::int32_t alpha = 255 - GetPulseAlpha();
    DrawWithHighlightPass(
        [&] {
            std::int32_t columns[3] = {16, 16, 16};
            DrawSlicedEntry(atlas, 111, box, offsetFor(111), columns, rowRef, fill, layer);
            // A fresh array, since the draw above may have narrowed the middle column; using that
            // array again would take off a second pixel.
            std::int32_t again[3] = {16, 16, 16};
            DrawSlicedEntry(atlas, 110, box, offsetFor(110), again, rowRef, fill, layer);
        },
        [&] {
            std::int32_t columns[3] = {16, 16, 16};
            DrawSlicedEntryNow(atlas, 110, box, offsetFor(110), columns, rowRef, WhiteAt(alpha), layer);
        });
}

// The bar has a fixed place and size. The middle slice is whatever the entry has left between its
// two 16-pixel ends, so the entry must be wider than 32 pixels.
void DrawSeparatorBar(const std::uint32_t* colour, std::int32_t layer) {
    const STextureSetEntry entry = GetUiAtlas().GetEntry(83);
    if (IsEmpty(entry)) return;
    const SThreeSlice slice = {{{16, entry.height}, {entry.width - 32, entry.height}, {16, entry.height}}};
    const std::uint32_t fill = ColourOrWhite(colour);
    DrawThreeSlice(GetUiAtlas().texture, {695, 197, 482, 4}, Box(entry), slice, &fill, layer, 0);
}

// Lays 16-pixel tiles side by side until the width is covered. The last tile isn't cropped, so the
// strip ends on a multiple of 16: a width of 40 draws three tiles, 48 pixels. At least one tile is
// drawn even for a width of 0, and the limit of 50 tiles ends the strip at 800 pixels.
void DrawTiledStrip(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                    std::int32_t layer, std::int32_t useFrameSet) {
    const CTextureSet* set = useFrameSet != 0 ? UiFrameSet : &GetUiSetC();
    if (set == nullptr) return;
    const STextureSetEntry entry = set->GetEntry(useFrameSet != 0 ? 12 : 56);
    if (IsEmpty(entry)) return;
    const std::uint32_t fill = ColourOrWhite(colour);
    const S2DBox source = {entry.x, entry.y, entry.width - 3, entry.height};
    for (std::int32_t i = 0; i < 50; ++i) {
        const std::int32_t tileX = x + 16 * i;
        DrawSprite(
            set->texture,
            Rect(static_cast<float>(tileX), static_cast<float>(y), 16.0f, static_cast<float>(entry.height)),
            source, &fill, layer, 0, 1);
        if (tileX + 16 >= x + w) break;
    }
}

// The plate is 40 pixels high whatever the entry's height; only the 16-pixel middle of the source
// is there to be stretched to the width.
void DrawLabelPlate(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                    std::int32_t layer) {
    const STextureSetEntry entry = GetUiAtlas().GetEntry(119);
    if (IsEmpty(entry)) return;
    const SThreeSlice slice = {{{48, entry.height}, {16, entry.height}, {48, entry.height}}};
    const std::uint32_t fill = ColourOrWhite(colour);
    DrawThreeSlice(GetUiAtlas().texture, {x, y, w, 40}, Box(entry), slice, &fill, layer, 0);
}

// The thumb's length and position are shares of the track: visible rows over total rows, and first
// row over total rows. With h 200, 10 of 40 rows visible and first 20, the thumb is 51 long and
// starts 100 below y.
void DrawScrollBar(std::int32_t x, std::int32_t y, std::int32_t h, std::int32_t first, std::int32_t visible,
                   std::int32_t total, const std::uint32_t* colour, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const std::uint32_t fill = ColourOrWhite(colour);
    std::int32_t track[3] = {6, 4, 6};
    DrawSlicedEntry(atlas, 92, {x, y, 16, h}, 0, track, {8, 16, 8}, fill, layer);
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice())
        device->SetPixelShader(nullptr);
    // A list without rows has no thumb to place.
    if (total <= 0) return;
    // Multiplying before dividing keeps the integer share from being cut to 0; the added 1 keeps
    // the length above 0 even when the share rounds down to nothing.
    std::int32_t length = h * visible / total + 1;
    std::int32_t thumbY = 0;
    if (length < 32) {
        // A thumb shorter than 32 is drawn 32 long, and the travel is reduced by what was added.
        // With h 200 and 5 of 100 rows the length is 11, so the travel is 200 - 32 + 11 = 179, and
        // first 95 puts the thumb 170 below y instead of 190. The position has to be computed
        // before length is overwritten.
        thumbY = y + (h - 32 + length) * first / total;
        length = 32;
    } else {
        thumbY = y + h * first / total;
    }
    std::int32_t thumb[3] = {6, 4, 6};
    DrawSlicedEntry(atlas, 91, {x, thumbY, 16, length}, 0, thumb, {8, 16, 8}, fill, layer);
}

// Draws nothing while there is no frame set, which, unlike the atlas, is held by a pointer that
// may be null.
void DrawWidePanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   const std::uint32_t* colour, std::int32_t layer) {
    if (UiFrameSet == nullptr) return;
    std::int32_t columns[3] = {80, 16, 80};
    DrawSlicedEntry(*UiFrameSet, 1, {x, y, w, h}, 0, columns, {48, 16, 48}, ColourOrWhite(colour), layer);
}

// Each segment gives an offset, a width and a height in the entry: the ends cover 0 to 128 and 144
// to 272, with a 16-pixel middle between them. The entry therefore has to be 272 pixels wide for
// the right end to lie within it.
void DrawStretchedPlate(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                        std::int32_t layer) {
    const STextureSetEntry entry = GetUiAtlas().GetEntry(108);
    if (IsEmpty(entry)) return;
    const SSliceSegments segments = {{{0, 128, 48}, {128, 16, 48}, {144, 128, 48}}};
    const std::uint32_t fill = ColourOrWhite(colour);
    DrawStretchedSprite({x, y, w, 48}, GetUiAtlas().texture, Box(entry), segments, &fill, layer, 0);
}

// Draws the entry once as it is, then a narrow additive band of the same picture that runs from
// left to right. Source 0 means the atlas and any other value the frame set, which may be null.
// Scaling keeps the top-left corner at x, y.
void DrawCursorHighlight(std::int32_t layer, std::int32_t alpha, std::int32_t source, std::int32_t rect,
                         std::int32_t x, std::int32_t y, float scale) {
    const CTextureSet* set = source == 0 ? &GetUiAtlas() : UiFrameSet;
    if (set == nullptr) return;
    const STextureSetEntry entry = set->GetEntry(rect);
    if (IsEmpty(entry)) return;
    const auto width = static_cast<std::int32_t>(static_cast<float>(entry.width) * scale);
    const auto height = static_cast<std::int32_t>(static_cast<float>(entry.height) * scale);
    const std::uint32_t colour = WhiteAt(alpha);
    DrawSprite(set->texture,
               Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                    static_cast<float>(height)),
               Box(entry), &colour, layer, 0, 1);
    // The band sweeps across in 0.4 s and rests for the rest of the 1.5-s period.
    const float phase = std::min(GetUiClockPhase(1.5f, 0.0f) / 1.5f / 0.26666668f, 1.0f);
    const auto bandWidth = static_cast<std::int32_t>(14.0f * scale);
    // The band shows the part of the picture it passes over, so source and destination move at
    // different rates when scaled. For a width of 100 and scale 2 the band is 28 wide; the source
    // runs from 0 to 72 and the destination from 0 to 172, so both finish exactly at their right
    // edges, 100 and 200.
    const auto sourceX =
        entry.x + static_cast<std::int32_t>((static_cast<float>(entry.width) - 14.0f * scale) * phase);
    const float bandX = static_cast<float>(x) + (static_cast<float>(entry.width) - 14.0f) * scale * phase;
    // The band fades in and out along its way: alpha is 0 at phase 0, full at 0.5 and 0 again at
    // 1.
    const std::uint32_t bandColour = WhiteAt(
        static_cast<std::int32_t>(static_cast<float>(alpha) * (1.0f - std::fabs((0.5f - phase) * 2.0f))));
    LinkUiBlendState(kUiBlendAdditive, layer);
    DrawSprite(set->texture,
               Rect(bandX, static_cast<float>(y), static_cast<float>(bandWidth), static_cast<float>(height)),
               {sourceX, entry.y, bandWidth, entry.height}, &bandColour, layer, 0, 1);
    // Puts the layer back to normal blending; otherwise sprites linked to it later would be added
    // as well.
    LinkUiBlendState(kUiBlendNormal, layer);
}

// The label grows from its top-left corner, so the languages with a larger scale also move that
// corner left and up. In Spanish, a label at 100, 50 with scale 1 is drawn at 90, 46 with scale
// 1.3.
void DrawLocalizedLabel(std::int32_t x, std::int32_t y, float scale, std::int32_t layer) {
    switch (GetApplication().language) {
        case 4:  // German
            x -= 5, y -= 2, scale *= 1.15f;
            break;
        case 5:  // Spanish
            x -= 10, y -= 4, scale *= 1.3f;
            break;
        default:
            break;
    }
    DrawCursorHighlight(layer, 255, 0, 82, x, y, scale);
}

// The entry holds both tabs side by side: half 1 takes the right half and any other value the
// left. The result is 64 by 32 whatever the entry's size.
void DrawPageTab(std::int32_t half, std::int32_t x, std::int32_t y, const std::uint32_t* colour,
                 std::int32_t layer) {
    const STextureSetEntry entry = GetUiAtlas().GetEntry(55);
    if (IsEmpty(entry)) return;
    const std::int32_t halfWidth = entry.width / 2;
    const S2DBox source = {entry.x + (half == 1 ? halfWidth : 0), entry.y, halfWidth, entry.height};
    const std::uint32_t fill = ColourOrWhite(colour);
    DrawSprite(GetUiAtlas().texture, Rect(static_cast<float>(x), static_cast<float>(y), 64.0f, 32.0f), source,
               &fill, layer, 0, 1);
}

// Both variants share the centre line x + 32: the 48-pixel picture is moved right by 8 to match
// the 64-pixel one. The animated tag is placed lower for the large variant, with its centre at y +
// 59 instead of y + 39.
void DrawNewBadge(std::int32_t x, std::int32_t y, std::int32_t layer, std::int32_t large) {
    const CTextureSet& atlas = GetUiAtlas();
    const std::uint32_t white = 0xFFFFFFFFu;
    if (large != 0) {
        DrawSprite(atlas.texture, Rect(static_cast<float>(x + 8), static_cast<float>(y), 48.0f, 48.0f),
                   Box(atlas.GetEntry(65)), &white, layer, 0, 1);
    } else {
        DrawSprite(atlas.texture, Rect(static_cast<float>(x), static_cast<float>(y), 64.0f, 64.0f),
                   Box(atlas.GetEntry(188)), &white, layer, 0, 1);
    }
    // The tag shrinks from 1.5 times its size and fades in once per 0.666 s.
    const float t = GetUiClockPhase(0.666f, 0.0f) / 0.6667f;
    const float factor = 1.0f + (1.0f - t) * 0.5f;
    const float centreX = static_cast<float>(x) + 32.0f;
    const float centreY = static_cast<float>(y + (large != 0 ? 43 : 23)) + 16.0f;
    const std::uint32_t colour = WhiteAt(static_cast<std::int32_t>(t * 255.0f));
    DrawSprite(atlas.texture,
               {centreX - 32.0f * factor, centreY - 16.0f * factor, centreX + 32.0f * factor,
                centreY + 16.0f * factor},
               Box(atlas.GetEntry(189)), &colour, layer, 0, 1);
}

// The banner enters from the left during the first tenth of t, rests at x 496 (the middle of 1280
// for a width of 288), and leaves to the right in the last tenth. At t 0 it is at -384, outside
// the screen; at 0.05 it is at 56 with alpha 127; at 1 it is at 1376. The caller supplies t from 0
// to 1.
void DrawSlideBanner(std::int32_t y, float t, std::int32_t layer) {
    float x = 496.0f;
    float alpha = 255.0f;
    if (t < 0.1f) {
        x = 496.0f - (1.0f - t / 0.1f) * 880.0f;
        alpha = t / 0.1f * 255.0f;
    } else if (t >= 0.9f) {
        const float f = (t - 0.9f) / 0.1f;
        x = 496.0f + f * 880.0f;
        alpha = (1.0f - f) * 255.0f;
    }
    const std::uint32_t colour = WhiteAt(static_cast<std::int32_t>(alpha));
    DrawSprite(GetUiAtlas().texture, Rect(x, static_cast<float>(y), 288.0f, 64.0f),
               Box(GetUiAtlas().GetEntry(190)), &colour, layer, 0, 1);
}

// One screen has its tabs at another place and on another layer; without a screen manager the
// usual place is used.
void DrawScreenPageTab(std::int32_t half) {
    constexpr std::int32_t kTabScreen = 55;
    const CScreenManager* screens = GetScreenManager();
    if (screens != nullptr && screens->CurrentId() == kTabScreen) {
        DrawPageTab(half, 566, 156, nullptr, 9);
    } else {
        DrawPageTab(half, 602, 104, nullptr, 5);
    }
}

namespace {

// Card pictures past the first 37 share the pictures 27 below them.
constexpr std::uint32_t kCardPictureLastKey = 36;
constexpr std::uint32_t kCardPictureKeyShift = 27;
constexpr std::int32_t kCardBackSet = 4;
constexpr std::uint16_t kNoVariant = 0xFFFF;

// The card picture of the costume the record wears; -1 when its entry row or variant has none.
std::int32_t CardPictureOf(const CCharacterProgress& character) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || character.entryRow >= std::size(database->entryRows) ||
        character.costumeSlot >= EntryRow::kMaxVariants)
        return -1;
    const std::uint16_t variant = database->entryRows[character.entryRow].variantIds[character.costumeSlot];
    if (variant == kNoVariant || variant >= std::size(database->variantRows)) return -1;
    std::uint32_t key = database->variantRows[variant].value2;
    // Keys up to 36 are used unchanged; a key of 40 becomes 13.
    if (key > kCardPictureLastKey) key -= kCardPictureKeyShift;
    return static_cast<std::int32_t>(key);
}

}  // namespace

// The back is queued first so that the card picture comes over it. The two are independent: a
// missing back doesn't stop the card, and a costume without a picture still shows the back.
void DrawCharacterCard(std::int32_t character, std::int32_t layer) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || character < 0 || character >= static_cast<std::int32_t>(CCharacterProgress::kCount))
        return;
    const std::uint32_t white = 0xFFFFFFFFu;
    if (const zuno::CDX9TexContext* back = GetUiResourceSet(kCardBackSet).GetItem(0)) {
        DrawSprite(back, {650.0f, 20.0f, 1226.0f, 708.0f}, {0, 0, 512, 608}, &white, layer, 0, 1);
    }
    const std::int32_t picture = CardPictureOf(record->characters[character]);
    if (picture < 0) return;
    if (const zuno::CDX9TexContext* card = GetCardPictureSet().GetItem(static_cast<std::uint32_t>(picture))) {
        DrawSprite(card, {608.0f, 0.0f, 1280.0f, 704.0f}, {0, 0, 672, 704}, &white, layer, 0, 1);
    }
}

// Alpha runs from 0 to 1 and is clamped. A black square of the same alpha goes underneath, and it
// remains as the placeholder when the icon texture isn't there.
void DrawCharacterIcon(std::int32_t entry, std::int32_t x, std::int32_t y, float alpha, std::int32_t layer) {
    constexpr float kSize = 64.0f;
    constexpr std::uint16_t kNoCharacter = 47;
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= std::size(database->entryRows))
        return;
    // The icon is the base character's: its own entry row's key.
    std::uint32_t iconRow = static_cast<std::uint32_t>(entry);
    const std::uint16_t character = database->entryRows[entry].character;
    // Only a character with a valid row, whose base entry row is also within the table, redirects
    // the icon; otherwise the entry's own row is kept, so iconRow is a valid index in either case.
    if (character < kNoCharacter && character < std::size(database->characterRows)) {
        const std::uint16_t base = database->characterRows[character].entryRow;
        if (base < std::size(database->entryRows)) iconRow = base;
    }
    const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x) + kSize,
                          static_cast<float>(y) + kSize};
    const auto alphaByte = static_cast<std::int32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    const std::uint32_t black = static_cast<std::uint32_t>(alphaByte) << 24;
    FillRect2D(rect, &black, LayerToDepth(layer), layer, 1);
    const zuno::CDX9TexContext* icon = GetCharacterIconTexture(database->entryRows[iconRow].key);
    if (icon == nullptr) return;
    const std::uint32_t white = WhiteAt(alphaByte);
    DrawSprite(icon, rect, {0, 0, 64, 64}, &white, layer, 0, 1);
}

// Copies the stage's render target over the whole back buffer at once. Nothing is drawn until the
// frame driver, its target set and the payload all exist.
void DrawScreenTexture(float depth) {
    constexpr std::uint32_t kShadingScreenTexture = 1;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const CStageFrameDriver* driver = GetStageFrameDriver();
    if (device == nullptr || driver == nullptr || driver->targetSet == nullptr ||
        driver->targetSet->payload == nullptr)
        return;
    // Queued drawing has to reach the target before this picture, which doesn't go through the
    // queue.
    Flush2DCommands(device);
    Begin2DRendering();
    const S2DBackBuffer size = Get2DBackBuffer();
    const std::int32_t rect[4] = {0, 0, static_cast<std::int32_t>(size.width),
                                  static_cast<std::int32_t>(size.height)};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->SetDepthTestEnable(1);
    device->SetDepthFunc(kCompareAlways);
    device->SetTexture(0, driver->targetSet->payload->GetRecord());
    device->Set2DShadingMode(kShadingScreenTexture);
    device->DrawRect(rect, whole, 0xFFFFFFFFu, depth);
    // Leaves textured shading and a disabled depth test behind, not the states found on entry; the
    // cache is then invalidated because these were set on the device directly.
    device->Set2DShadingMode(kShadingTextured);
    device->SetDepthTestEnable(0);
    Invalidate2DStateCache();
}

// Wraps the text at glyph size 20, then shrinks the glyphs until the widest line fits maxWidth.
// The wrapping isn't repeated, so the line breaks stay those of size 20.
void DrawTextBalloon(std::int32_t x, std::int32_t y, const char* text, const std::uint32_t* colour,
                     std::int32_t layer, std::int32_t withPlate, std::int32_t maxWidth) {
    if (text == nullptr) return;
    CTextContext* context = GetThreadTextContext();
    char wrapped[kWrapTextLimit];
    CTextStyle style;
    style.glyphWidth = 20;
    style.glyphHeight = 20;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    CTextContext::WrapText(context, wrapped, text, 1200, &style);
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(context, wrapped, &width, &height, &style);
    // Chosen from the size-20 measurement before the shrinking loop changes height, so a shrunken
    // text keeps the 32-pixel plate.
    const std::int32_t plateHeight = height >= 20 ? 32 : 4;
    std::int32_t size = 20;
    // The size goes down by one per round and each size is measured again; stopping at 1 ends the
    // loop even when the text can never fit, in which case it is drawn too wide.
    while (width > maxWidth && size > 1) {
        --size;
        style.glyphWidth = size;
        style.glyphHeight = size;
        CTextContext::MeasureText(context, wrapped, &width, &height, &style);
    }
    if (withPlate != 0) {
        const STextureSetEntry entry = GetUiAtlas().GetEntry(106);
        if (!IsEmpty(entry)) {
            const SSliceSegments segments = {
                {{0, 32, plateHeight}, {32, 16, plateHeight}, {48, 32, plateHeight}}};
            const std::uint32_t fill = ColourOrWhite(colour);
            // The plate is 52 wider than the text: 20 pixels before it, where the text starts, and
            // 32 after it.
            DrawStretchedSprite({x, y, width + 52, plateHeight}, GetUiAtlas().texture, Box(entry), segments,
                                &fill, layer, 0);
        }
    }
    // A copy, so that the size, colours, spacing and layer set here don't leak into the shared
    // value parameters.
    CTextDrawParams params = *GetValueTextParams();
    SetSize(params, size);
    params.maxWidth = 1200;
    SetColours(params, CTextStyle::kEffectNone, 138, 138);
    params.letterSpacing = 8;
    params.applyMask |= CTextStyle::kApplyLetterSpacing;
    params.layer = layer;
    DrawText(x + 20, y + 3, wrapped, &params);
}

// Format 1 writes the numbers plainly and format 2 pads them to two places, so 5 becomes a space
// and 5 and the pairs line up in a column. Other formats draw nothing. The balloon shrinks the
// pair to fit 120 pixels.
void DrawNumberPair(std::int32_t x, std::int32_t y, std::int32_t a, std::int32_t b, std::int32_t format,
                    const std::uint32_t* colour, std::int32_t layer, std::int32_t withPlate) {
    const char* numberFormat = format == 1 ? "%d" : format == 2 ? "%2d" : nullptr;
    if (numberFormat == nullptr) return;
    char first[16];
    char second[16];
    const STextArg firstArg = STextArg::Number(a);
    const STextArg secondArg = STextArg::Number(b);
    FormatText(first, numberFormat, &firstArg, 1);
    FormatText(second, numberFormat, &secondArg, 1);
    // The pair's format comes from the message table: only its two string conversions take arguments.
    const STextArg strings[2] = {STextArg::String(first), STextArg::String(second)};
    char text[128];
    FormatText(text, GetMessageText(384), strings, 2);
    DrawTextBalloon(x, y, text, colour, layer, withPlate, 120);
}

void DrawFamilyIcon(std::int32_t value, std::int32_t digits, std::int32_t x, std::int32_t y,
                    std::int32_t alpha, std::int32_t family, const std::uint32_t* colour, float scale,
                    std::int32_t layer) {
    constexpr std::int32_t kFamilySpacing = -1;
    DrawDigitNumber(value, digits, x, y, alpha, family, kFamilySpacing, scale, 0, layer, 0, colour);
}

// The two players' tags are neighbouring entries, so the player number is added to the first one;
// other numbers are refused because they would pick an unrelated entry.
void DrawPlayerTag(std::int32_t player, std::int32_t x, std::int32_t y, const std::uint32_t* colour) {
    constexpr std::int32_t kWidth = 64;
    constexpr std::int32_t kHeight = 32;
    if (player < 0 || player > 1) return;
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kPlayerTagFirstEntry + player);
    if (IsEmpty(entry)) return;
    const std::uint32_t fill = ColourOrWhite(colour);
    DrawSpriteInRect(atlas.texture, {x, y, kWidth, kHeight}, Box(entry), &fill, kPlayerTagLayer, 0, 1);
}

// Rests at 255 for the first 0.6 s of each second, then dips and recovers along a half sine. At
// 0.6 s dip is -255, giving 127 + 127 = 254; at 0.8 s it is 0, giving the low point of 127; near 1
// s it is back at 254. The result stays within 127 to 255.
std::int32_t GetPulseAlpha() {
    const float t = GetUiClockPhase(1.0f, 0.0f);
    if (t < 0.6f) return 255;
    const auto dip = static_cast<std::int32_t>(
        (1.0f - std::fabs(std::sin((t - 0.6f) / 0.4f * std::numbers::pi_v<float>))) * -255.0f);
    return 127 - dip / 2;
}

// Ids come in blocks of 7 per character, so variant must be 0 to 6 or it runs into the next block;
// it isn't checked here. Characters 37 to 45 share the blocks of 0 to 8: character 2 with variant
// 3 gives 3220, and so does 39. Character 46 shares the block of 16, as 3203 + 7 * 16 is 3315.
// Other characters get one fixed id, whatever the variant.
std::int32_t GetCharacterVariantId(std::int32_t character, std::int32_t variant) {
    if (character >= 0 && character <= 36) return variant + 3203 + 7 * character;
    if (character >= 37 && character <= 45) return variant + 3203 + 7 * (character - 37);
    if (character == 46) return variant + 3315;
    return 22333;
}

// Every call returns the same object and sets only the effect and colours again. Other fields a
// caller changes stay changed for the next user, so make a copy before altering them, as
// DrawTextBalloon does with the value parameters.
CTextDrawParams* GetLabelTextParams() {
    static CTextDrawParams params = MakeParams();
    SetColours(params, 3, 53, 54);
    return &params;
}

CTextDrawParams* GetCaptionTextParams() {
    static CTextDrawParams params = MakeParams();
    SetColours(params, 3, 26, 27);
    return &params;
}

// Has the same colours as GetCaptionTextParams but an object of its own, so changes made through
// one pointer don't reach the other.
CTextDrawParams* GetCaptionTextParams2() {
    static CTextDrawParams params = MakeParams();
    SetColours(params, 3, 26, 27);
    return &params;
}

CTextDrawParams* GetValueTextParams() {
    static CTextDrawParams params = MakeParams();
    SetColours(params, 2, 102, 103);
    return &params;
}

// Marks only the first colour and the size, leaving the effect and second colour out of the mask.
CTextDrawParams* GetSmallTextParams() {
    static CTextDrawParams params = MakeParams();
    params.colorIndex = 1;
    params.applyMask |= CTextStyle::kApplyColorIndex;
    SetSize(params, 24);
    return &params;
}

// The selected and plain states have separate objects, so both pointers can be held at once,
// unlike those of the row getters below.
CTextDrawParams* GetListTextParams(std::int32_t selected) {
    static CTextDrawParams selectedParams = MakeParams();
    static CTextDrawParams plainParams = MakeParams();
    CTextDrawParams& params = selected != 0 ? selectedParams : plainParams;
    if (selected != 0) {
        SetColours(params, 2, 100, 101);
    } else {
        SetColours(params, 2, 102, 103);
    }
    params.align = kListAlignment;
    params.maxWidth = kListWidthLimit;
    return &params;
}

// One object serves both states, so the next call rewrites what an earlier pointer refers to; use
// the result before asking for the other state.
CTextDrawParams* GetRowTextParams(std::int32_t selected) {
    static CTextDrawParams params = MakeParams();
    // Without this reset, a plain row after a selected one would keep the effect and second-colour
    // bits and be drawn with the selected row's values for them.
    params.applyMask = 0;
    if (selected != 0) {
        SetColours(params, 2, 104, 105);
    } else {
        params.colorIndex = 16;
        params.applyMask |= CTextStyle::kApplyColorIndex;
    }
    SetSize(params, 22);
    params.align = kListAlignment;
    return &params;
}

// Also one object for both states, but the mask needs no reset: both branches set the same three
// fields, so nothing of the other state is left over.
CTextDrawParams* GetRowTextParams2(std::int32_t selected) {
    static CTextDrawParams params = MakeParams();
    if (selected != 0) {
        SetColours(params, 2, 106, 107);
    } else {
        SetColours(params, 2, 108, 109);
    }
    SetSize(params, 22);
    return &params;
}
