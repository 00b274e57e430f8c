// The menu drawing helpers: free functions that every menu screen, dialog and overlay uses to draw framed
// panels, plates, bars, highlights, banners and backdrops in the 1280 by 720 design space from fixed entries
// of the UI texture sets, through the 2D command buffer; the menu backdrop texture; the preset text draw
// parameters of menu labels; and the 2D render state for direct drawing. Colours point at one R, G, B, A word
// (null: white where noted). An entry a set lacks draws from the zero rectangle, which shows nothing. Main
// thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}
class CTextDrawParams;
class CTextureSet;

// The menu backdrop, made at UI start-up from archive file 3563; one reference held.
inline zuno::CDX9TexContext* UiBackdropTexture = nullptr;
// The menu frame set; its owner fills the pointer, null while it is absent.
inline CTextureSet* UiFrameSet = nullptr;

// The 2D blend modes a menu pass switches between: normal alpha blending and the additive glow.
inline constexpr std::uint8_t kUiBlendNormal = 0;
inline constexpr std::uint8_t kUiBlendAdditive = 1;
// Queues a blend mode change on the UI draw layer: drawing queued after it on the layer blends so.
void LinkUiBlendState(std::uint8_t mode, std::int32_t layer);

// Loads archive file 3563 into UiBackdropTexture; 0 when it cannot be read or makes no texture.
std::int32_t LoadUiBackdropTexture();
void ReleaseUiBackdropTexture();

// Direct drawing's device state: alpha test off, the normal blend, texture-stage mode 3 with bit 0 (else 0),
// no pixel shader, alpha blending with bit 1, colour and alpha writes with bits 2 and 3, depth writes with
// bit 4, the depth test on comparing less-or-equal with bit 5 (else always).
void Set2DRenderState(std::uint32_t flags);
// The 2D texture mode of the HUD and the menus (0 normal, 1 the highlight and glow passes, 2 and 3): entry m
// of the device's table {3, 4, 1, 0}; a change drops the pixel shader.
void SetHudSamplerMode(std::int32_t mode);

// Directly on the device: the backdrop texture over the whole back buffer, then the first overlay texture in
// the colour given (white for none).
void DrawBackdrop(const std::uint32_t* colour, float depth);
// A 1280 by 720 rectangle in the colour: queued in layer 9, or with `direct` flushed and drawn at once.
// Nothing without a device, or with oncePerFrame when the screen was already dimmed this frame.
void DrawFullScreenBackdrop(const std::uint32_t* colour, std::int32_t oncePerFrame, std::int32_t direct);

// ---- panels and plates ----
// Atlas entry 99 as a nine-slice with 48-pixel corners (style 5: entry 100, 16-pixel corners).
void DrawPanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const std::uint32_t* colour,
               std::int32_t layer, std::int32_t style);
// A 308 by 48 strip of the panel at (x, 50), opaque, drawn at once at the depth.
void DrawPanelStrip(std::int32_t x, std::int32_t style, float depth);
// Window backgrounds by type (entries 101 to 105); type 4 fills the whole rectangle and pulses.
void DrawFramedWindow(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      const std::uint32_t* colour, std::int32_t layer, std::int32_t type);
// Plates of style 0..5 (entries 109 to 113) with the row heights of the corner type 0..3.
void DrawStyledPanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     const std::uint32_t* colour, std::int32_t layer, std::int32_t style,
                     std::int32_t corners);
void DrawSeparatorBar(const std::uint32_t* colour, std::int32_t layer);
// 16-pixel tiles from x until one reaches x + w, at most 50: the frame set's entry 12, else set C's entry 56.
void DrawTiledStrip(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                    std::int32_t layer, std::int32_t useFrameSet);
void DrawLabelPlate(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                    std::int32_t layer);
// Track and thumb for `visible` of `total` rows from `first`; the thumb is at least 32 long.
void DrawScrollBar(std::int32_t x, std::int32_t y, std::int32_t h, std::int32_t first, std::int32_t visible,
                   std::int32_t total, const std::uint32_t* colour, std::int32_t layer);
void DrawWidePanel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   const std::uint32_t* colour, std::int32_t layer);
void DrawStretchedPlate(std::int32_t x, std::int32_t y, std::int32_t w, const std::uint32_t* colour,
                        std::int32_t layer);

// ---- highlights, tabs, badges, banners ----
// Rectangle `rect` of the atlas (source 0) or of the frame set (1) at (x, y) scaled, with a band sweeping
// across it once per 1.5 s.
void DrawCursorHighlight(std::int32_t layer, std::int32_t alpha, std::int32_t source, std::int32_t rect,
                         std::int32_t x, std::int32_t y, float scale);
void DrawLocalizedLabel(std::int32_t x, std::int32_t y, float scale, std::int32_t layer);
// Half 0 or 1 of entry 55, 64 by 32.
void DrawPageTab(std::int32_t half, std::int32_t x, std::int32_t y, const std::uint32_t* colour,
                 std::int32_t layer);
void DrawNewBadge(std::int32_t x, std::int32_t y, std::int32_t layer, std::int32_t large);
// The tag of player 0 or 1 (atlas entries 270 and 271), 64 by 32 with its top left at (x, y), in layer 9;
// nothing for another player.
inline constexpr std::int32_t kPlayerTagFirstEntry = 270;
inline constexpr std::int32_t kPlayerTagLayer = 9;
void DrawPlayerTag(std::int32_t player, std::int32_t x, std::int32_t y, const std::uint32_t* colour);
// t in 0..1: in from the left, standing, out to the right.
void DrawSlideBanner(std::int32_t y, float t, std::int32_t layer);
// The page tab at the current screen's place: (566, 156) in layer 9 on screen 55, else (602, 104) in layer 5.
void DrawScreenPageTab(std::int32_t half);

// ---- characters ----
// The card back (item 0 of the card-back set) and the picture of the costume that character record
// `character` wears (the card-picture set's item of its variant's picture number, 37 and above less 27);
// nothing of what is not loaded, nothing for a record outside the progress record.
void DrawCharacterCard(std::int32_t character, std::int32_t layer);
// The 64 by 64 icon of the entry row's base character over a black square, both at the alpha (0..1); only the
// square while the icon is not loaded, nothing for an entry row outside the table.
void DrawCharacterIcon(std::int32_t entry, std::int32_t x, std::int32_t y, float alpha, std::int32_t layer);
// Directly on the device: the stage frame driver's scene texture over the whole back buffer at the depth,
// opaque; nothing without the driver or its texture.
void DrawScreenTexture(float depth);

// ---- text ----
// One line in an optional plate, shrunk until it fits maxWidth.
void DrawTextBalloon(std::int32_t x, std::int32_t y, const char* text, const std::uint32_t* colour,
                     std::int32_t layer, std::int32_t withPlate, std::int32_t maxWidth);
// Two numbers ("%d" with format 1, "%2d" with 2; nothing otherwise) in message text 384.
void DrawNumberPair(std::int32_t x, std::int32_t y, std::int32_t a, std::int32_t b, std::int32_t format,
                    const std::uint32_t* colour, std::int32_t layer, std::int32_t withPlate);
// The digit families are DrawDigitNumber's digit sheets (ui/widgets/status_gauges.h): family 4 the number
// sprite set's digits (the menu frame set), 6 the fallback digits of set C, 7 the menus' digits of the atlas.
inline constexpr std::int32_t kNumberSpriteDigitFamily = 4;
inline constexpr std::int32_t kFallbackDigitFamily = 6;
inline constexpr std::int32_t kMenuDigitFamily = 7;
// The value right-aligned in `digits` cells of the family's sheet at its own spacing, times scale; a value
// that does not fit becomes the field's largest and leading zeros stay blank but for the last cell. The
// colour's red, green and blue (null: the family's) at the alpha given (0..255).
void DrawFamilyIcon(std::int32_t value, std::int32_t digits, std::int32_t x, std::int32_t y,
                    std::int32_t alpha, std::int32_t family, const std::uint32_t* colour, float scale,
                    std::int32_t layer);
// 255 for the first 0.6 s of each second, then a dip and back.
std::int32_t GetPulseAlpha();
std::int32_t GetCharacterVariantId(std::int32_t character, std::int32_t variant);

// Text draw parameter presets: each a process-wide record, built once and set again on every call.
CTextDrawParams* GetLabelTextParams();
CTextDrawParams* GetCaptionTextParams();
CTextDrawParams* GetCaptionTextParams2();
CTextDrawParams* GetValueTextParams();
CTextDrawParams* GetSmallTextParams();
CTextDrawParams* GetListTextParams(std::int32_t selected);
CTextDrawParams* GetRowTextParams(std::int32_t selected);
CTextDrawParams* GetRowTextParams2(std::int32_t selected);
