// Sprite drawing: the free functions through which menus, the HUD and screens put textured rectangles,
// quads, rotated sprites and sliced frames on screen, plus an untextured fill and two small utilities.
// Queued members build one 2D command per segment and link it into a layer (0 and 15 are not drawn);
// immediate members build the same command as scratch and draw it at once, inside direct 2D drawing. With a
// design flag, destination coordinates are scaled from the 1280 by 720 design space to the back buffer;
// texture coordinates never are. A null texture file, an empty one or an index past its textures draws and
// reserves nothing. Colours point at one RGBA word (null: white); colour arrays hold one per corner in the
// order top-left, top-right, bottom-left, bottom-right. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// x0, y0, x1, y1.
struct S2DRect {
    float x0;
    float y0;
    float x1;
    float y1;
};
// x, y, width, height in pixels.
struct S2DBox {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};
// x0, y0, x1, y1 in pixels.
struct S2DCornerBox {
    std::int32_t x0;
    std::int32_t y0;
    std::int32_t x1;
    std::int32_t y1;
};
// Four (x, y) pairs: top-left, top-right, bottom-left, bottom-right.
struct S2DCorners {
    float points[8];
};
// The (width, height) of each segment in reading order: top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right.
struct SNineSlice {
    std::int32_t sizes[9][2];
};
// The (width, height) of the left cap, the middle and the right cap.
struct SThreeSlice {
    std::int32_t sizes[3][2];
};
// Per segment (left cap, middle, right cap): source x offset, width, height.
struct SSliceSegments {
    std::int32_t segments[3][3];

    // Left (0, w0, h0), middle (w0, w1, h1), right (w0 + w1, w2, h2).
    static SSliceSegments FromThreeSlice(const SThreeSlice& slice);
};

// ---- queued ----
void DrawSpriteUV(const zuno::CDX9TexContext* file, const S2DRect& rect, const float* texRect,
                  const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design);
// The source box in pixels of the texture.
void DrawSprite(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DBox& source,
                const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design);
// Always design-scaled.
void DrawSpriteByCorners(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DCornerBox& source,
                         const std::uint32_t* color, std::int32_t layer, std::int32_t index);
void DrawSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                      const std::uint32_t* color, std::int32_t layer, std::int32_t index,
                      std::int32_t design);
// Texture `index` whole at design (0, 0) with its own pixel size.
void DrawTextureAtOrigin(const zuno::CDX9TexContext* file, std::int32_t unused, const std::uint32_t* color,
                         std::int32_t layer, std::int32_t index);
// Texture 0 with a colour per corner.
void DrawGradientSprite(const zuno::CDX9TexContext* file, const S2DRect& rect, const float* texRect,
                        const std::uint32_t* colors, std::int32_t layer, std::int32_t unused,
                        std::int32_t design);
void DrawGradientSpritePixels(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DBox& source,
                              const std::uint32_t* colors, std::int32_t layer, std::int32_t unused,
                              std::int32_t design);
void DrawGradientSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination,
                              const S2DBox& source, const std::uint32_t* colors, std::int32_t layer,
                              std::int32_t design);
// Explicit corners (each scaled with the design flag); the texture corners are the source inset by one pixel.
void DrawSpriteQuad(const zuno::CDX9TexContext* file, const S2DCorners& corners, const S2DCornerBox& source,
                    const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design);
void DrawSpriteQuadRotated(const zuno::CDX9TexContext* file, const S2DCornerBox& destination, float angle,
                           const S2DCornerBox& source, const std::uint32_t* color, std::int32_t layer,
                           std::int32_t index, std::int32_t design);
// Rotated about the box centre.
void DrawSpriteRotated(const zuno::CDX9TexContext* file, const S2DBox& destination, float angle,
                       const S2DBox& source, const std::uint32_t* color, std::int32_t layer,
                       std::int32_t index, std::int32_t design);
// Rotated about the pivot; always design-scaled.
void DrawSpriteRotatedAbout(const zuno::CDX9TexContext* file, const S2DRect& rect, float angle,
                            const S2DCornerBox& source, float pivotX, float pivotY,
                            const std::uint32_t* color, std::int32_t layer, std::int32_t index);
// Nine segments from the source origin, corners at their size; always design-scaled.
void DrawNineSlice(const zuno::CDX9TexContext* file, const S2DBox& destination, std::int32_t sourceX,
                   std::int32_t sourceY, const SNineSlice& slice, const std::uint32_t* color,
                   std::int32_t layer, std::int32_t index);
void DrawThreeSlice(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                    const SThreeSlice& slice, const std::uint32_t* color, std::int32_t layer,
                    std::int32_t index);
// Left cap, stretched middle, right cap; a target narrower than the caps shows only what fits. Always
// design-scaled.
void DrawStretchedSprite(const S2DBox& destination, const zuno::CDX9TexContext* file, const S2DBox& source,
                         const SSliceSegments& segments, const std::uint32_t* color, std::int32_t layer,
                         std::int32_t index);
// Untextured, at the depth given.
void FillRect2D(const S2DRect& rect, const std::uint32_t* color, float depth, std::int32_t layer,
                std::int32_t design);

// ---- immediate ----
// Texture 0 whole into the box.
void DrawTexturedQuad(const zuno::CDX9TexContext* file, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height, const std::uint32_t* color, float depth, std::int32_t unused,
                      std::int32_t design);
void DrawSpriteAt(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                  const std::uint32_t* color, float depth, std::int32_t index, std::int32_t design);
// Boxes as floats (x, y, width, height); texture 0.
void DrawSpriteNowF(const zuno::CDX9TexContext* file, const float* destination, const float* source,
                    const std::uint32_t* color, float depth, std::int32_t unused, std::int32_t design);
void DrawGradientNow(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                     const std::uint32_t* colors, float depth, std::int32_t unused, std::int32_t design);
// Rotated about the box centre, texture corners inset by one pixel, always design-scaled; texture 0.
void DrawFramedSprite(const zuno::CDX9TexContext* file, const S2DCornerBox& destination, float angle,
                      const S2DCornerBox& source, const std::uint32_t* color, float depth);
void DrawFramedSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination, float angle,
                            const S2DBox& source, const std::uint32_t* color, float depth);
// The nine segments of DrawNineSlice, each drawn at once through one scratch command.
void DrawSpriteBlended(const S2DBox& destination, const zuno::CDX9TexContext* file, std::int32_t sourceX,
                       std::int32_t sourceY, const SNineSlice& slice, const std::uint32_t* color, float depth,
                       std::int32_t index);
void DrawThreeSliceEx(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                      const SThreeSlice& slice, const std::uint32_t* color, float depth, std::int32_t index,
                      std::int32_t design);
// Both caps at their widths and the middle stretched between them, however narrow the target.
void DrawThreeSliceNow(const S2DBox& destination, const zuno::CDX9TexContext* file, const S2DBox& source,
                       const SSliceSegments& segments, const std::uint32_t* color, float depth,
                       std::int32_t index, std::int32_t design);
void DrawThreeSliceGradient(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                            const SThreeSlice& slice, const std::uint32_t* colors, float depth);
// Three quads of texture 0 (rows y to y + the left cap's height) whose edge colours run linearly across the
// strip; always design-scaled.
void DrawThreeSliceGradientNow(const S2DBox& destination, const zuno::CDX9TexContext* file,
                               std::int32_t sourceX, std::int32_t sourceY, const SSliceSegments& segments,
                               const std::uint32_t* colors, float depth);

// ---- utilities ----
// The box's corners rotated by the angle about its centre.
void RotateRectCorners(const S2DBox& box, S2DCorners* corners, float angle);
// The four corners scaled from design space.
void ScaleCornersToBackBuffer(S2DCorners* out, const S2DCorners& corners);
// Pop-in: at progress t the box grows about its centre to s times its size at t = 0, and the colour is white
// with alpha t x 255.
void ComputeLayoutRect(S2DBox* out, std::uint32_t* color, float scale, const S2DBox& source, float progress);
// Moves a menu cursor with player 0's or 1's pad: pressed decrease or increase buttons step it (wrapping at
// the ends when asked), auto-repeat steps it without wrapping. 1 when the stored value changed, a mere clamp
// included.
std::int32_t ClampCursorByPad(std::int32_t* value, std::int32_t minimum, std::int32_t maximum,
                              std::int32_t player, std::uint32_t decreaseButtons,
                              std::uint32_t increaseButtons, std::int32_t repeat, std::int32_t wrap,
                              std::int32_t step);
