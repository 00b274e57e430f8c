/*
 * Turns requests for sprites, gradients, rotated quads, sliced frames and fills into 2D commands.
 * The queued half reserves a command in the shared arena, fills it and links it to a layer, so it
 * appears at the next flush. The immediate half takes its command from the same arena but calls
 * DrawNow instead of linking it. Textured drawing looks up the texture record before it reserves
 * anything, so a missing texture draws nothing and costs no arena space. Geometry is worked out in
 * the caller's units and scaled from design coordinates to the back buffer as the last step. A
 * reserved command may be used only until the next reservation, which can flush and reuse the
 * arena. The helpers at the end rotate, scale and animate rectangles and move a menu value by pad
 * input.
 */
#include "draw2d/sprite_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/trigonometry.h"
#include "app/pad_state.h"
#include "engine/core/dx9_tex_context.h"
#include "draw2d/command_buffer_2d.h"

namespace {

// A null file gives a null record, which the callers take as nothing to draw. They must test the
// result before ScaleOf, which reads the record without a check.
const zuno::S_TEXTURE_RECORD* TextureOf(const zuno::CDX9TexContext* file, std::int32_t index) {
    return file != nullptr ? file->GetRecord(static_cast<std::uint32_t>(index)) : nullptr;
}

// A null colour pointer means opaque white, so callers can leave out the tint.
std::uint32_t ColorOf(const std::uint32_t* color) {
    return color != nullptr ? *color : k2DWhite;
}

// Writes the edges in the order x0, y0, x1, y1 that the commands' rect arrays use, so the result
// does not depend on the field order of S2DRect.
void CopyRect(float* to, const S2DRect& rect) {
    const float values[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    std::memcpy(to, values, sizeof(values));
}

// Far edges are summed in 64 bits: a box near the end of the int range must not wrap to the other end.
S2DRect RectOfBox(const S2DBox& box) {
    // The sum stays in 64 bits until it becomes a float, so nothing needs clamping here, unlike in
    // FarEdge, which has to return an int.
    return {static_cast<float>(box.x), static_cast<float>(box.y),
            static_cast<float>(std::int64_t{box.x} + box.width),
            static_cast<float>(std::int64_t{box.y} + box.height)};
}

// The far edge has to fit an int again, so it saturates: start 2147483600 with extent 100 gives
// 2147483647 instead of wrapping to a negative edge.
std::int32_t FarEdge(std::int32_t start, std::int32_t extent) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{start} + extent, INT32_MIN, INT32_MAX));
}

// The far corner is exclusive: x 10 with width 20 gives x1 = 30, not 29.
S2DCornerBox CornersOfBox(const S2DBox& box) {
    return {box.x, box.y, FarEdge(box.x, box.width), FarEdge(box.y, box.height)};
}

// Pixels of the texture as texture units: x across its width, y down its height.
struct STexelScale {
    float width;
    float height;

    // On a 256 x 128 texture the pixels 64, 32 to 128, 64 become 0.25, 0.25, 0.5, 0.5. Both sizes
    // must be non-zero because they are divisors. A scale of 1 x 1 passes texture units through
    // unchanged, which DrawTexturedQuad relies on.
    void Fill(float* texRect, float x0, float y0, float x1, float y1) const {
        texRect[0] = x0 / width;
        texRect[1] = y0 / height;
        texRect[2] = x1 / width;
        texRect[3] = y1 / height;
    }
};

// The record must not be null; the drawing functions return before this when the lookup fails.
STexelScale ScaleOf(const zuno::S_TEXTURE_RECORD* record) {
    return {static_cast<float>(record->width), static_cast<float>(record->height)};
}

// One piece of a sliced sprite: the source and destination spans in pixels.
struct SPiece {
    // The source edges are absolute texture pixels, with the sheet offset already added. They are
    // edges, not a position and a size.
    float sourceX0;
    float sourceY0;
    float sourceX1;
    float sourceY1;
    S2DRect destination;
};

// Queues one piece as a sprite command of its own, so a nine-slice frame takes nine commands of
// arena space. The destination is always taken as design coordinates.
void DrawPiece(const zuno::CDX9TexContext* file, const STexelScale& scale, const SPiece& piece,
               const std::uint32_t* color, std::int32_t layer, std::int32_t index) {
    float texRect[4];
    scale.Fill(texRect, piece.sourceX0, piece.sourceY0, piece.sourceX1, piece.sourceY1);
    // DrawSpriteUV looks the texture up again and copies texRect into the command, so the local
    // array may go out of scope before the flush.
    DrawSpriteUV(file, piece.destination, texRect, color, layer, index, 1);
}

// The nine pieces of a nine-slice frame in reading order.
void NineSlicePieces(const S2DBox& box, std::int32_t sourceX, std::int32_t sourceY, const SNineSlice& slice,
                     SPiece* pieces) {
    // sizes[i] holds the source width and height of piece i in reading order: 0 to 2 the top row,
    // 3 to 5 the middle row, 6 to 8 the bottom row.
    const auto w = [&](int i) { return slice.sizes[i][0]; };
    const auto h = [&](int i) { return slice.sizes[i][1]; };
    const std::int32_t x = box.x;
    const std::int32_t y = box.y;
    // Corners keep their source size and the pieces between them stretch. With every piece 16 x
    // 16, a box 0, 0, 200, 100 gives the centre piece 16, 16, 184, 84. The box should be at least
    // as wide and as high as the opposing corners together, since they are not shrunk to fit.
    const std::int32_t right = box.x + box.width;
    const std::int32_t bottom = box.y + box.height;
    // Destination rectangles in reading order.
    const std::int32_t destinations[9][4] = {
        {x, y, x + w(0), y + h(0)},
        {x + w(0), y, right - w(2), y + h(1)},
        {right - w(2), y, right, y + h(2)},
        {x, y + h(0), x + w(3), bottom - h(6)},
        {x + w(3), y + h(1), right - w(5), bottom - h(7)},
        {right - w(5), y + h(2), right, bottom - h(8)},
        {x, bottom - h(6), x + w(6), bottom},
        {x + w(6), bottom - h(7), right - w(8), bottom},
        {right - w(8), bottom - h(8), right, bottom},
    };
    // Source positions are not stored in the slice but added up from the sizes, so the nine
    // segments must lie edge to edge in the texture.
    for (int i = 0; i < 9; ++i) {
        const int row = i / 3;
        const int column = i % 3;
        // Side by side within a row; each below the segment above it within its column.
        std::int32_t left = sourceX;
        // For piece 5 this adds the widths of pieces 3 and 4, the ones to its left in the same
        // row.
        for (int k = row * 3; k < i; ++k) left += w(k);
        std::int32_t top = sourceY;
        // For piece 7 this adds the heights of pieces 1 and 4, the ones above it in the same
        // column. Columns may therefore have different row heights.
        for (int k = column; k < i; k += 3) top += h(k);
        pieces[i] = {static_cast<float>(left),
                     static_cast<float>(top),
                     static_cast<float>(left + w(i)),
                     static_cast<float>(top + h(i)),
                     {static_cast<float>(destinations[i][0]), static_cast<float>(destinations[i][1]),
                      static_cast<float>(destinations[i][2]), static_cast<float>(destinations[i][3])}};
    }
}

// Takes a command that is not linked to any layer, so no flush draws it. The reservation itself
// may flush a full arena, in which case the queued drawing reaches the device before the immediate
// sprite. The pointer must not be kept past the next reservation.
C2DSpriteCommand* ScratchSprite(const zuno::CDX9TexContext* file, std::int32_t index,
                                const std::uint32_t* color, float depth) {
    auto* command = Reserve2DCommand<C2DSpriteCommand>();
    command->texture = file;
    command->textureIndex = index;
    command->color = ColorOf(color);
    // Immediate sprites take the caller's depth, whereas the queued sprites and quads here keep
    // the command's default.
    command->depth = depth;
    return command;
}

// Fills the scratch sprite with one piece and draws it at once.
void DrawPieceNow(C2DSpriteCommand* command, const STexelScale& scale, const SPiece& piece, bool design) {
    scale.Fill(command->texRect, piece.sourceX0, piece.sourceY0, piece.sourceX1, piece.sourceY1);
    CopyRect(command->rect, piece.destination);
    // The count is in x, y pairs, so the four floats of a rectangle are two points. On a 1920 x
    // 1080 back buffer the design point 640, 360 becomes 960, 540.
    if (design) ScaleDesignPoints(command->rect, 2);
    command->DrawNow();
}

// The texture corners of a source corner box inset by one pixel on every side.
void InsetTexCorners(C2DQuadCommand* command, const STexelScale& scale, const S2DCornerBox& source) {
    float texRect[4];
    scale.Fill(texRect, static_cast<float>(source.x0 + 1), static_cast<float>(source.y0 + 1),
               static_cast<float>(source.x1 - 1), static_cast<float>(source.y1 - 1));
    command->SetTexCorners(texRect);
}

// Corners are in the order top-left, top-right, bottom-left, bottom-right, the order RotateAbout
// writes them in. All four points are scaled, since a rotated quad cannot be described by two.
void SetCorners(C2DQuadCommand* command, const S2DCorners& corners, bool design) {
    std::memcpy(command->corners, corners.points, sizeof(corners.points));
    if (design) ScaleDesignPoints(command->corners, 4);
}

// The colours follow the corner order: top-left, top-right, bottom-left, bottom-right. A null
// array makes all four white.
void SetCornerColors(C2DQuadCommand* command, const std::uint32_t* colors) {
    for (int i = 0; i < 4; ++i) command->colors[i] = colors != nullptr ? colors[i] : k2DWhite;
}

// Moves the pivot to the origin, turns the point and moves it back. With sine 1 and cosine 0, a
// corner 10 to the right of the pivot ends up 10 below it, so with y pointing down a positive
// angle turns clockwise on screen.
void RotateAbout(const S2DRect& rect, float angle, float pivotX, float pivotY, S2DCorners* out) {
    float sine = 0.0f;
    float cosine = 1.0f;
    SinCos(angle, &sine, &cosine);
    // The points are listed top-left, top-right, bottom-left, bottom-right, as the quad command
    // expects. Listing them around the outline instead would cross the quad over itself.
    const float points[8] = {rect.x0, rect.y0, rect.x1, rect.y0, rect.x0, rect.y1, rect.x1, rect.y1};
    for (int i = 0; i < 4; ++i) {
        const float dx = points[2 * i] - pivotX;
        const float dy = points[2 * i + 1] - pivotY;
        out->points[2 * i] = cosine * dx - sine * dy + pivotX;
        out->points[2 * i + 1] = sine * dx + cosine * dy + pivotY;
    }
}

// One channel of two colours interpolated at t, truncated.
std::uint32_t Interpolate(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xFF);
        const float to = static_cast<float>((b >> shift) & 0xFF);
        result |= static_cast<std::uint32_t>(from + (to - from) * t) << shift;
    }
    return result;
}

}  // namespace

// Each segment becomes offset, width, height, with the offsets summed from the widths. Widths 10,
// 30 and 10 give the offsets 0, 10 and 40, so the three segments lie side by side from the
// source's left edge.
SSliceSegments SSliceSegments::FromThreeSlice(const SThreeSlice& slice) {
    const std::int32_t w0 = slice.sizes[0][0];
    const std::int32_t w1 = slice.sizes[1][0];
    return {{{0, w0, slice.sizes[0][1]},
             {w0, w1, slice.sizes[1][1]},
             {w0 + w1, slice.sizes[2][0], slice.sizes[2][1]}}};
}

// ---- queued ----------------------------------------------------------------------------------------------

void DrawSpriteUV(const zuno::CDX9TexContext* file, const S2DRect& rect, const float* texRect,
                  const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design) {
    // Tested before the reservation, because a reserved command keeps its arena space until the
    // next reset even if it is not drawn.
    if (TextureOf(file, index) == nullptr) return;
    auto* command = Reserve2DCommand<C2DSpriteCommand>();
    command->texture = file;
    command->textureIndex = index;
    // texRect is already in texture units and is copied as it is; DrawSprite and
    // DrawSpriteByCorners convert from pixels first.
    std::memcpy(command->texRect, texRect, sizeof(command->texRect));
    CopyRect(command->rect, rect);
    if (design != 0) ScaleDesignPoints(command->rect, 2);
    command->color = ColorOf(color);
    // Linked once every field is filled in. Depth, blend mode and depth compare keep the command's
    // defaults, so the layer, and within it the call order, decides what is drawn first. Layers 0
    // and 15 leave the command unlinked and thus undrawn.
    LinkToUiDrawLayer(command, layer);
}

void DrawSprite(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DBox& source,
                const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design) {
    // The record is needed here for its size, to turn source pixels into texture units, and not
    // only as a check that the image exists.
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    float texRect[4];
    const S2DRect box = RectOfBox(source);
    ScaleOf(record).Fill(texRect, box.x0, box.y0, box.x1, box.y1);
    DrawSpriteUV(file, rect, texRect, color, layer, index, design);
}

// Takes the source as two corners instead of a position and a size, without an inset, and always
// scales the destination from design coordinates.
void DrawSpriteByCorners(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DCornerBox& source,
                         const std::uint32_t* color, std::int32_t layer, std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    float texRect[4];
    ScaleOf(record).Fill(texRect, static_cast<float>(source.x0), static_cast<float>(source.y0),
                         static_cast<float>(source.x1), static_cast<float>(source.y1));
    DrawSpriteUV(file, rect, texRect, color, layer, index, 1);
}

void DrawSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                      const std::uint32_t* color, std::int32_t layer, std::int32_t index,
                      std::int32_t design) {
    DrawSprite(file, RectOfBox(destination), source, color, layer, index, design);
}

void DrawTextureAtOrigin(const zuno::CDX9TexContext* file, std::int32_t /*unused*/,
                         const std::uint32_t* color, std::int32_t layer, std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    // The texture units 0 to 1 cover the whole image whatever its size. Its pixel size is then
    // taken as design units, so a 1280 x 720 image fills the back buffer at any resolution.
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const S2DRect rect = {0.0f, 0.0f, static_cast<float>(record->width), static_cast<float>(record->height)};
    DrawSpriteUV(file, rect, whole, color, layer, index, 1);
}

void DrawGradientSprite(const zuno::CDX9TexContext* file, const S2DRect& rect, const float* texRect,
                        const std::uint32_t* colors, std::int32_t layer, std::int32_t /*unused*/,
                        std::int32_t design) {
    // Gradient sprites use image 0 of the file; the command's textureIndex keeps its default of 0
    // to match.
    if (TextureOf(file, 0) == nullptr) return;
    auto* command = Reserve2DCommand<C2DQuadCommand>();
    float corners[4];
    CopyRect(corners, rect);
    // Expands the two-corner rectangle into four points, so the design scaling below has to cover
    // four pairs.
    command->SetCorners(corners);
    if (design != 0) ScaleDesignPoints(command->corners, 4);
    command->SetTexCorners(texRect);
    SetCornerColors(command, colors);
    command->texture = file;
    LinkToUiDrawLayer(command, layer);
}

void DrawGradientSpritePixels(const zuno::CDX9TexContext* file, const S2DRect& rect, const S2DBox& source,
                              const std::uint32_t* colors, std::int32_t layer, std::int32_t unused,
                              std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, 0);
    if (record == nullptr) return;
    float texRect[4];
    const S2DRect box = RectOfBox(source);
    // Image 0 supplies the size because DrawGradientSprite draws image 0; the two must stay the
    // same image, or the source pixels would be scaled by the wrong size.
    ScaleOf(record).Fill(texRect, box.x0, box.y0, box.x1, box.y1);
    DrawGradientSprite(file, rect, texRect, colors, layer, unused, design);
}

void DrawGradientSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination,
                              const S2DBox& source, const std::uint32_t* colors, std::int32_t layer,
                              std::int32_t design) {
    DrawGradientSpritePixels(file, RectOfBox(destination), source, colors, layer, 0, design);
}

void DrawSpriteQuad(const zuno::CDX9TexContext* file, const S2DCorners& corners, const S2DCornerBox& source,
                    const std::uint32_t* color, std::int32_t layer, std::int32_t index, std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    auto* command = Reserve2DCommand<C2DQuadCommand>();
    // The corners are copied as given, so the caller is free to rotate or skew them. Only the
    // texture corners are inset.
    SetCorners(command, corners, design != 0);
    InsetTexCorners(command, ScaleOf(record), source);
    for (std::uint32_t& corner : command->colors) corner = ColorOf(color);
    command->texture = file;
    command->textureIndex = index;
    LinkToUiDrawLayer(command, layer);
}

void DrawSpriteQuadRotated(const zuno::CDX9TexContext* file, const S2DCornerBox& destination, float angle,
                           const S2DCornerBox& source, const std::uint32_t* color, std::int32_t layer,
                           std::int32_t index, std::int32_t design) {
    S2DCorners corners;
    // RotateRectCorners takes a position and a size, so the corner box is converted back by
    // subtraction. The box turns about its own centre.
    RotateRectCorners(
        {destination.x0, destination.y0, destination.x1 - destination.x0, destination.y1 - destination.y0},
        &corners, angle);
    DrawSpriteQuad(file, corners, source, color, layer, index, design);
}

// Rotation works in the caller's units, and DrawSpriteQuad applies the design scale to the turned
// corners afterwards.
void DrawSpriteRotated(const zuno::CDX9TexContext* file, const S2DBox& destination, float angle,
                       const S2DBox& source, const std::uint32_t* color, std::int32_t layer,
                       std::int32_t index, std::int32_t design) {
    S2DCorners corners;
    RotateRectCorners(destination, &corners, angle);
    DrawSpriteQuad(file, corners, CornersOfBox(source), color, layer, index, design);
}

// The pivot is in the same design coordinates as rect and may lie outside it, in which case the
// sprite swings around that point instead of spinning in place.
void DrawSpriteRotatedAbout(const zuno::CDX9TexContext* file, const S2DRect& rect, float angle,
                            const S2DCornerBox& source, float pivotX, float pivotY,
                            const std::uint32_t* color, std::int32_t layer, std::int32_t index) {
    S2DCorners corners;
    RotateAbout(rect, angle, pivotX, pivotY, &corners);
    DrawSpriteQuad(file, corners, source, color, layer, index, 1);
}

void DrawNineSlice(const zuno::CDX9TexContext* file, const S2DBox& destination, std::int32_t sourceX,
                   std::int32_t sourceY, const SNineSlice& slice, const std::uint32_t* color,
                   std::int32_t layer, std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    SPiece pieces[9];
    NineSlicePieces(destination, sourceX, sourceY, slice, pieces);
    // The pieces are queued in reading order on one layer, each as a command of its own, since a
    // queued command must keep its values until the flush.
    for (const SPiece& piece : pieces) DrawPiece(file, ScaleOf(record), piece, color, layer, index);
}

void DrawThreeSlice(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                    const SThreeSlice& slice, const std::uint32_t* color, std::int32_t layer,
                    std::int32_t index) {
    // The slice sizes become offsets and widths first, so both forms share the cropping rules of
    // DrawStretchedSprite.
    DrawStretchedSprite(destination, file, source, SSliceSegments::FromThreeSlice(slice), color, layer,
                        index);
}

// Fits a three-part horizontal strip into any width, cropping instead of squashing when space runs
// short. Take widths 10, 30, 10 from a source 50 wide. At 100 the middle stretches over 80. At 30
// it is cropped to 10 pixels. At 15 the left part is whole and the right part shows 5 pixels. At 5
// only 5 pixels of the left part remain.
void DrawStretchedSprite(const S2DBox& destination, const zuno::CDX9TexContext* file, const S2DBox& source,
                         const SSliceSegments& segments, const std::uint32_t* color, std::int32_t layer,
                         std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    const STexelScale scale = ScaleOf(record);
    const std::int32_t x = destination.x;
    const std::int32_t width = destination.width;
    const std::int32_t sx = source.x;
    const auto [o0, w0, h0] = segments.segments[0];
    const auto [o1, w1, h1] = segments.segments[1];
    const auto [o2, w2, h2] = segments.segments[2];
    // s0 and s1 are source edges, d0 and d1 destination edges. Vertically each piece spans the
    // full source and destination height, so the heights held in the segments play no part here.
    const auto piece = [&](std::int32_t s0, std::int32_t s1, std::int32_t d0, std::int32_t d1) {
        const SPiece part = {
            static_cast<float>(s0),
            static_cast<float>(source.y),
            static_cast<float>(s1),
            static_cast<float>(source.y + source.height),
            {static_cast<float>(d0), static_cast<float>(destination.y), static_cast<float>(d1),
             static_cast<float>(destination.y + destination.height)}};
        DrawPiece(file, scale, part, color, layer, index);
    };
    // Narrower than the left part: its first width pixels are drawn unscaled, and the tests below
    // then add no right part.
    if (width < w0) {
        piece(sx, sx + width, x, x + width);
    } else {
        piece(sx + o0, sx + o0 + w0, x, x + w0);
    }
    if (width >= w0 + w2) {
        // There is room for both ends but not for the whole middle, so the middle is drawn at its
        // own scale and loses its right side. The source span is counted from w0, which expects
        // the segments to lie next to each other as FromThreeSlice lays them out.
        if (w0 + w2 < width && width < w0 + w1 + w2) {
            piece(sx + w0, sx + width - w2, x + w0, x + width - w2);
        } else {
            // From the full natural width upwards the whole middle segment is stretched over the
            // gap. At exactly w0 + w2 the gap is empty and the piece has zero width.
            piece(sx + o1, sx + o1 + w1, x + w0, x + width - w2);
        }
    }
    if (w0 < width) {
        if (width < w0 + w2) {
            // The right part is found from the end of the source, so source.width has to reach
            // exactly to that part's right edge. It is cropped on its right side: with 5 pixels
            // left, its first 5 columns are shown.
            const std::int32_t start = sx + source.width - w2;
            piece(start, start + (width - w0), x + w0, x + width);
        } else {
            piece(sx + o2, sx + o2 + w2, x + width - w2, x + width);
        }
    }
}

// Needs no texture, so a command is always reserved. Unlike the queued sprites it takes a depth
// from the caller, who has to choose it to suit the layer, for instance through LayerToDepth.
void FillRect2D(const S2DRect& rect, const std::uint32_t* color, float depth, std::int32_t layer,
                std::int32_t design) {
    auto* command = Reserve2DCommand<C2DFillCommand>();
    CopyRect(command->rect, rect);
    if (design != 0) ScaleDesignPoints(command->rect, 2);
    command->color = ColorOf(color);
    command->depth = depth;
    LinkToUiDrawLayer(command, layer);
}

// ---- immediate -------------------------------------------------------------------------------------------

void DrawTexturedQuad(const zuno::CDX9TexContext* file, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height, const std::uint32_t* color, float depth, std::int32_t /*unused*/,
                      std::int32_t design) {
    if (TextureOf(file, 0) == nullptr) return;
    C2DSpriteCommand* command = ScratchSprite(file, 0, color, depth);
    // The source is given directly in texture units, and the 1 x 1 scale passed below leaves them
    // unchanged, so the record's size is not needed.
    const SPiece whole = {0.0f, 0.0f, 1.0f, 1.0f, RectOfBox({x, y, width, height})};
    DrawPieceNow(command, {1.0f, 1.0f}, whole, design != 0);
}

void DrawSpriteAt(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                  const std::uint32_t* color, float depth, std::int32_t index, std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    C2DSpriteCommand* command = ScratchSprite(file, index, color, depth);
    const S2DRect box = RectOfBox(source);
    // Both boxes are turned into edges before use; the source is converted by the texture's size,
    // the destination optionally by the design scale.
    DrawPieceNow(command, ScaleOf(record), {box.x0, box.y0, box.x1, box.y1, RectOfBox(destination)},
                 design != 0);
}

// Both float arrays hold x, y, width, height, unlike the texRect of DrawSpriteUV, which holds four
// edges. Fractional positions are kept, which the integer boxes cannot do.
void DrawSpriteNowF(const zuno::CDX9TexContext* file, const float* destination, const float* source,
                    const std::uint32_t* color, float depth, std::int32_t /*unused*/, std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, 0);
    if (record == nullptr) return;
    C2DSpriteCommand* command = ScratchSprite(file, 0, color, depth);
    const SPiece piece = {
        source[0],
        source[1],
        source[0] + source[2],
        source[1] + source[3],
        {destination[0], destination[1], destination[0] + destination[2], destination[1] + destination[3]}};
    DrawPieceNow(command, ScaleOf(record), piece, design != 0);
}

// The immediate counterpart of DrawGradientSpritePixels: the same corner and colour order, but
// with a depth from the caller and no layer.
void DrawGradientNow(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                     const std::uint32_t* colors, float depth, std::int32_t /*unused*/, std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, 0);
    if (record == nullptr) return;
    auto* command = Reserve2DCommand<C2DQuadCommand>();
    float corners[4];
    CopyRect(corners, RectOfBox(destination));
    command->SetCorners(corners);
    if (design != 0) ScaleDesignPoints(command->corners, 4);
    float texRect[4];
    const S2DRect box = RectOfBox(source);
    ScaleOf(record).Fill(texRect, box.x0, box.y0, box.x1, box.y1);
    command->SetTexCorners(texRect);
    SetCornerColors(command, colors);
    command->texture = file;
    command->depth = depth;
    command->DrawNow();
}

// Like DrawSpriteQuadRotated with its one-pixel inset, but drawn at once from image 0, with the
// destination always in design coordinates.
void DrawFramedSprite(const zuno::CDX9TexContext* file, const S2DCornerBox& destination, float angle,
                      const S2DCornerBox& source, const std::uint32_t* color, float depth) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, 0);
    if (record == nullptr) return;
    S2DCorners corners;
    RotateRectCorners(
        {destination.x0, destination.y0, destination.x1 - destination.x0, destination.y1 - destination.y0},
        &corners, angle);
    auto* command = Reserve2DCommand<C2DQuadCommand>();
    SetCorners(command, corners, true);
    InsetTexCorners(command, ScaleOf(record), source);
    for (std::uint32_t& corner : command->colors) corner = ColorOf(color);
    command->texture = file;
    command->depth = depth;
    command->DrawNow();
}

void DrawFramedSpriteInRect(const zuno::CDX9TexContext* file, const S2DBox& destination, float angle,
                            const S2DBox& source, const std::uint32_t* color, float depth) {
    // Both boxes go through CornersOfBox, so far edges beyond the int range are clamped before the
    // rotation and the inset use them.
    DrawFramedSprite(file, CornersOfBox(destination), angle, CornersOfBox(source), color, depth);
}

// Draws a nine-slice frame at once, with the same pieces as DrawNineSlice. A single scratch
// command serves all nine, because each piece is drawn before the next one overwrites it.
void DrawSpriteBlended(const S2DBox& destination, const zuno::CDX9TexContext* file, std::int32_t sourceX,
                       std::int32_t sourceY, const SNineSlice& slice, const std::uint32_t* color, float depth,
                       std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    SPiece pieces[9];
    NineSlicePieces(destination, sourceX, sourceY, slice, pieces);
    C2DSpriteCommand* command = ScratchSprite(file, index, color, depth);
    for (const SPiece& piece : pieces) DrawPieceNow(command, ScaleOf(record), piece, true);
}

void DrawThreeSliceEx(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                      const SThreeSlice& slice, const std::uint32_t* color, float depth, std::int32_t index,
                      std::int32_t design) {
    DrawThreeSliceNow(destination, file, source, SSliceSegments::FromThreeSlice(slice), color, depth, index,
                      design);
}

// Unlike DrawStretchedSprite this does not crop: both ends keep their full width and the middle
// takes what is left. The destination should therefore be at least as wide as the two ends
// together.
void DrawThreeSliceNow(const S2DBox& destination, const zuno::CDX9TexContext* file, const S2DBox& source,
                       const SSliceSegments& segments, const std::uint32_t* color, float depth,
                       std::int32_t index, std::int32_t design) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, index);
    if (record == nullptr) return;
    C2DSpriteCommand* command = ScratchSprite(file, index, color, depth);
    const std::int32_t x = destination.x;
    const std::int32_t right = destination.x + destination.width;
    const auto piece = [&](int segment, std::int32_t d0, std::int32_t d1) {
        // The source offset and width come from the segment itself, so here the segments need not
        // be adjacent in the texture.
        const std::int32_t s0 = source.x + segments.segments[segment][0];
        const SPiece part = {
            static_cast<float>(s0),
            static_cast<float>(source.y),
            static_cast<float>(s0 + segments.segments[segment][1]),
            static_cast<float>(source.y + source.height),
            {static_cast<float>(d0), static_cast<float>(destination.y), static_cast<float>(d1),
             static_cast<float>(destination.y + destination.height)}};
        DrawPieceNow(command, ScaleOf(record), part, design != 0);
    };
    const std::int32_t leftWidth = segments.segments[0][1];
    const std::int32_t rightWidth = segments.segments[2][1];
    // With x 0, width 100 and ends of 10 and 12, the left end covers 0 to 10, the right end 88 to
    // 100 and the middle 10 to 88. The middle is drawn last.
    piece(0, x, x + leftWidth);
    piece(2, right - rightWidth, right);
    piece(1, x + leftWidth, right - rightWidth);
}

void DrawThreeSliceGradient(const zuno::CDX9TexContext* file, const S2DBox& destination, const S2DBox& source,
                            const SThreeSlice& slice, const std::uint32_t* colors, float depth) {
    DrawThreeSliceGradientNow(destination, file, source.x, source.y, SSliceSegments::FromThreeSlice(slice),
                              colors, depth);
}

void DrawThreeSliceGradientNow(const S2DBox& destination, const zuno::CDX9TexContext* file,
                               std::int32_t sourceX, std::int32_t sourceY, const SSliceSegments& segments,
                               const std::uint32_t* colors, float depth) {
    const zuno::S_TEXTURE_RECORD* record = TextureOf(file, 0);
    if (record == nullptr) return;
    const STexelScale scale = ScaleOf(record);
    std::uint32_t corners[4];
    // Resolved once up front, so that the interpolation below can read four colours even when the
    // caller passed none.
    for (int i = 0; i < 4; ++i) corners[i] = colors != nullptr ? colors[i] : k2DWhite;
    const std::int32_t x = destination.x;
    const std::int32_t right = destination.x + destination.width;
    const std::int32_t w0 = segments.segments[0][1];
    const std::int32_t w2 = segments.segments[2][1];
    // Neighbouring segments share an edge value: segment i runs from edges[i] to edges[i + 1], so
    // no gap can open between them.
    const std::int32_t edges[4] = {x, x + w0, right - w2, right};
    // The first segment's height is used for all three, so the strip's segments are expected to be
    // equally high.
    const std::int32_t sourceBottom = sourceY + segments.segments[0][2];
    // One quad is reused for the three segments; its position, texture corners and colours are
    // rewritten before each DrawNow.
    auto* command = Reserve2DCommand<C2DQuadCommand>();
    command->texture = file;
    command->depth = depth;
    for (int segment = 0; segment < 3; ++segment) {
        const std::int32_t s0 = sourceX + segments.segments[segment][0];
        float texRect[4];
        scale.Fill(texRect, static_cast<float>(s0), static_cast<float>(sourceY),
                   static_cast<float>(s0 + segments.segments[segment][1]), static_cast<float>(sourceBottom));
        command->SetTexCorners(texRect);
        const float rect[4] = {static_cast<float>(edges[segment]), static_cast<float>(destination.y),
                               static_cast<float>(edges[segment + 1]),
                               static_cast<float>(destination.y + destination.height)};
        command->SetCorners(rect);
        // Scaled after SetCorners, which rewrites all four points on every pass, so the scale is
        // not applied twice.
        ScaleDesignPoints(command->corners, 4);
        // The strip's corner colours at this segment's left and right edges.
        const float left = destination.width != 0 ? static_cast<float>(edges[segment] - x) /
                                                        static_cast<float>(destination.width)
                                                  : 0.0f;
        // With width 100 and ends of 10, the middle segment runs from t = 0.1 to 0.9. The next
        // segment starts at the same t, so the colours meet without a step. Zero width uses t = 0
        // instead of dividing by zero.
        const float rightT = destination.width != 0 ? static_cast<float>(edges[segment + 1] - x) /
                                                          static_cast<float>(destination.width)
                                                    : 0.0f;
        // The top corners blend the first two colours and the bottom corners the last two, so the
        // gradient runs across the whole strip and does not restart in each segment.
        command->colors[0] = Interpolate(corners[0], corners[1], left);
        command->colors[1] = Interpolate(corners[0], corners[1], rightT);
        command->colors[2] = Interpolate(corners[2], corners[3], left);
        command->colors[3] = Interpolate(corners[2], corners[3], rightT);
        command->DrawNow();
    }
}

// ---- utilities -------------------------------------------------------------------------------------------

void RotateRectCorners(const S2DBox& box, S2DCorners* corners, float angle) {
    // The centre is a float so that odd sizes keep their half pixel: x 10 with width 5 turns about
    // 12.5.
    const float centreX = static_cast<float>(box.x) + static_cast<float>(box.width) * 0.5f;
    const float centreY = static_cast<float>(box.y) + static_cast<float>(box.height) * 0.5f;
    RotateAbout(RectOfBox(box), angle, centreX, centreY, corners);
}

void ScaleCornersToBackBuffer(S2DCorners* out, const S2DCorners& corners) {
    *out = corners;
    // Works on the copy, so corners stays unchanged unless the caller passes the same object for
    // both.
    ScaleDesignPoints(out->points, 4);
}

// Computes one frame of an appearing animation: at progress 0 the box is scale times its size and
// fully transparent, at 1 it equals source and is opaque white. For 100, 50, 80, 40 with scale
// 1.5, progress 0 gives 80, 40, 120, 60 and progress 0.5 gives 90, 45, 100, 50 with alpha 127.
// Progress has to stay in 0..1, because alpha is a single byte.
void ComputeLayoutRect(S2DBox* out, std::uint32_t* color, float scale, const S2DBox& source, float progress) {
    // The extra size as a fraction of the source: scale 1.5 at progress 0.5 gives 0.25. A scale
    // below 1 makes it negative, and the box then grows towards its final size.
    const float grow = (1.0f - progress) * (scale - 1.0f);
    // The integer halves drop the odd pixel; the far edges below use the remainder, so the two
    // sides together still cover the full size.
    const std::int32_t halfWidth = source.width / 2;
    const std::int32_t halfHeight = source.height / 2;
    // The offset is truncated before it is applied, so the edges move in whole pixels.
    const std::int32_t x0 = source.x - static_cast<std::int32_t>(static_cast<float>(halfWidth) * grow);
    const std::int32_t y0 = source.y - static_cast<std::int32_t>(static_cast<float>(halfHeight) * grow);
    const std::int32_t x1 = source.x + source.width +
                            static_cast<std::int32_t>(static_cast<float>(source.width - halfWidth) * grow);
    const std::int32_t y1 = source.y + source.height +
                            static_cast<std::int32_t>(static_cast<float>(source.height - halfHeight) * grow);
    *out = {x0, y0, x1 - x0, y1 - y0};
    *color = 0x00FFFFFFu | static_cast<std::uint32_t>(static_cast<std::int32_t>(progress * 255.0f)) << 24;
}

// Moves a value by the pad buttons and returns 1 if it changed. The value is clamped first, so an
// out-of-range start of 12 with maximum 9 becomes 9 and counts as a change even without input. The
// minimum must not exceed the maximum, as std::clamp requires.
std::int32_t ClampCursorByPad(std::int32_t* value, std::int32_t minimum, std::int32_t maximum,
                              std::int32_t player, std::uint32_t decreaseButtons,
                              std::uint32_t increaseButtons, std::int32_t repeat, std::int32_t wrap,
                              std::int32_t step) {
    const CPadState& pad = GetPadState(player);
    const std::int32_t before = *value;
    std::int32_t v = std::clamp(before, minimum, maximum);
    const bool decreaseHeld = (pad.held & decreaseButtons) != 0;
    // A fresh press of decrease takes precedence over increase when both arrive together.
    if ((pad.pressed & decreaseButtons) != 0) {
        // Wrapping happens only from the limit itself. With range 0 to 9 and step 4, increasing
        // from 8 stops at 9, and only the next press wraps to 0.
        if (v == minimum) {
            if (wrap != 0) v = maximum;
        } else {
            v = std::max(minimum, v - step);
        }
    } else if ((pad.pressed & increaseButtons) != 0 && !decreaseHeld) {
        if (v == maximum) {
            if (wrap != 0) v = minimum;
        } else {
            v = std::min(maximum, v + step);
        }
    } else if (repeat != 0) {
        if ((pad.repeat & decreaseButtons) != 0 && v > minimum) {
            v = std::max(minimum, v - step);
        } else if ((pad.repeat & increaseButtons) != 0 && !decreaseHeld && v < maximum) {
            v = std::min(maximum, v + step);
        }
    }
    *value = v;
    // Compared with the value before clamping, so steps that end where they began report no
    // change.
    return v != before ? 1 : 0;
}
