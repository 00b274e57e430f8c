/*
 * Works out where the quads of a presentation panel sit on the back buffer and which part of each
 * texture they show. A layout function turns design coordinates into pixels, builds a table of
 * placements and hands each row to SetPanelQuad, which fills one quad and derives its texture
 * coordinates by slot number. The panel's sizes, textures and frame layout must be set before a
 * layout runs, because the tables and the coordinates are computed from them on the spot.
 * ScaleRectAboutPoint stands apart and touches no panel.
 */
#include "game/scene/presentation_panel_layout.h"

#include <algorithm>

#include "app/app_window.h"
#include "draw2d/canvas_2d.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"

namespace {

constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

// The cast drops the fraction toward zero, so a result rounds toward the anchor from either side:
// with anchor 100 and factor 0.5, edge 107 gives 103 and edge 93 gives 97.
std::int32_t Toward(std::int32_t edge, std::int32_t anchor, float factor) {
    return anchor + static_cast<std::int32_t>(static_cast<float>(edge - anchor) * factor);
}

// The back buffer over the design space.
struct SDesignScale {
    float x;
    float y;
};

// Read afresh for each use, so a layout made before a resolution change has to be made again. A
// 1920 by 1080 back buffer gives 1.5 on both axes.
SDesignScale BackBufferScale() {
    return {static_cast<float>(GetScreenWidth()) / kDesignWidth,
            static_cast<float>(GetScreenHeight()) / kDesignHeight};
}

// A frame part's coordinates along one axis, in units of its layout element (extent = the element's
// size): a part that starts off the screen shows the element's far side.
void FrameAxis(float start, float end, float partSize, float extent, float* from, float* to) {
    // With part size 200 and extent 400, a span from -50 to 100 covers 0.75 and takes 100 to 400,
    // while one from 10 to 110 covers 0.5 and takes 0 to 200. A span longer than the part covers
    // more than 1, which the clamps cut back to the whole element.
    const float covered = (end - start) / partSize;
    if (start < 0.0f) {
        *to = extent;
        *from = (1.0f - covered) * extent;
    } else {
        *from = 0.0f;
        *to = covered * extent;
    }
    *from = std::clamp(*from, 0.0f, extent);
    *to = std::clamp(*to, 0.0f, extent);
}

struct SQuadPlacement {
    std::int32_t slot;
    std::int32_t drawKind;
    std::int32_t rect[4];
    zuno::CDX9TexContext* texture;
    std::int32_t part;
};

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

void SetPanelQuad(SPresentationPanel* panel, std::int32_t slot, std::int32_t drawKind,
                  const std::int32_t* rect, zuno::CDX9TexContext* texture, std::int32_t part) {
    // This also keeps a negative slot from indexing before the table.
    if (slot < 0 || slot >= kPanelQuadCount) return;
    SPanelQuad& quad = panel->quads[slot];
    quad.texture = texture;
    std::copy_n(rect, 4, quad.rect);
    quad.part = part;
    quad.drawKind = drawKind;
    quad.active = 1;
    float* uv = quad.texCoords;
    // Slot 0 returns before the part lookup, so it stays active even with no texture or an
    // unusable part.
    if (slot == 0) {
        uv[0] = 0.0f;
        uv[1] = 0.0f;
        uv[2] = 1.0f;
        uv[3] = 1.0f;
        return;
    }
    // Every other slot divides by the part's size: without one the quad is left out.
    const zuno::S_TEXTURE_RECORD* image =
        texture != nullptr && part >= 0 ? texture->GetRecord(static_cast<std::uint32_t>(part)) : nullptr;
    // A zero size would be a divisor below. The texture, rectangle, part and draw kind written
    // above stay in the quad; only the coordinates and the active mark are reset.
    if (image == nullptr || image->width == 0 || image->height == 0) {
        std::fill_n(uv, 4, 0.0f);
        quad.active = 0;
        return;
    }
    const float w = image->width;
    const float h = image->height;
    const float x0 = static_cast<float>(rect[0]);
    const float y0 = static_cast<float>(rect[1]);
    const float x1 = static_cast<float>(rect[2]);
    const float y1 = static_cast<float>(rect[3]);
    // The part number serves twice here: it picks the image in the texture and the entry in the
    // frame's size table. These coordinates are in element units, so they skip the back-buffer
    // correction at the end.
    if (slot >= 3) {
        SSizeEntry element;
        ReadSizeEntry(panel->frameLayout, panel->frameLayoutBytes, part, &element);
        FrameAxis(x0, x1, w, static_cast<float>(element.width), &uv[0], &uv[2]);
        FrameAxis(y0, y1, h, static_cast<float>(element.height), &uv[1], &uv[3]);
        return;
    }
    // Slot 1 uses the rectangle's absolute position, which pins the picture to the screen origin;
    // slot 2 uses only its extent, so its picture starts at the quad's own corner.
    if (slot == 1) {
        uv[0] = x0 / w;
        uv[1] = y0 / h;
        uv[2] = x1 / w;
        uv[3] = y1 / h;
    } else {
        uv[0] = 0.0f;
        uv[1] = 0.0f;
        uv[2] = (x1 - x0) / w;
        uv[3] = (y1 - y0) / h;
    }
    // The rectangle is already in scaled pixels, so dividing by the scale makes one texel span one
    // design unit. At scale 1.5, x 960 on a picture 1280 wide gives 0.75, then 0.5, the same as
    // design x 640.
    const SDesignScale scale = BackBufferScale();
    uv[0] /= scale.x;
    uv[2] /= scale.x;
    uv[1] /= scale.y;
    uv[3] /= scale.y;
}

void LayoutPicturePanel(SPresentationPanel* panel) {
    const SDesignScale scale = BackBufferScale();
    const auto x = [&](float design) { return static_cast<std::int32_t>(design * scale.x); };
    const auto y = [&](float design) { return static_cast<std::int32_t>(design * scale.y); };
    // Right and bottom edges are built from the panel's own sizes, while x and y scale by the back
    // buffer.
    const std::int32_t w = panel->displayWidth;
    const std::int32_t h = panel->screenHeight;
    zuno::CDX9TexContext* frame = panel->frameTexture;
    // Bands that start at a negative coordinate, such as slot 3 at x(-280), show the far side of
    // their element, and those that start on the screen, such as slot 4 at x(724), show it from 0.
    // Slots 0, 2 and 9 are not written and keep what they held.
    const SQuadPlacement placements[] = {
        {1, 1, {-4, y(136), w + 4, y(616)}, panel->picture, 0},
        {3, 1, {x(-280), y(-164), x(696), y(68)}, frame, 2},
        {4, 1, {x(724), y(-164), w + x(280), y(68)}, frame, 3},
        {5, 1, {x(-280), y(136), x(-48), y(616)}, frame, 0},
        {6, 1, {w + x(48), y(136), w + x(280), y(616)}, frame, 1},
        {7, 1, {x(-280), y(684), x(552), h + y(136)}, frame, 4},
        {8, 1, {x(580), y(684), w + x(280), h + y(136)}, frame, 5},
    };
    for (const SQuadPlacement& p : placements) {
        SetPanelQuad(panel, p.slot, p.drawKind, p.rect, p.texture, p.part);
    }
}

void LayoutDoublePicturePanel(SPresentationPanel* panel) {
    const SDesignScale scale = BackBufferScale();
    const auto x = [&](float design) { return static_cast<std::int32_t>(design * scale.x); };
    const auto y = [&](float design) { return static_cast<std::int32_t>(design * scale.y); };
    const std::int32_t w = panel->displayWidth;
    const std::int32_t h = panel->screenHeight;
    zuno::CDX9TexContext* frame = panel->frameTexture;
    // Row order is free, since each call writes only its own slot. Slots 3 and 6 share frame part
    // 0: the first starts off the left edge and shows the far side across, the second shows the
    // near side. Slots 0 and 5 keep what they held.
    const SQuadPlacement placements[] = {
        {1, 24, {-4, 0, x(772), y(536)}, panel->picture, 0},
        {6, 1, {x(1164), y(168), w + x(280), y(536)}, frame, 0},
        {7, 1, {x(-280), y(612), x(560), h + y(136)}, frame, 6},
        {8, 1, {x(580), y(612), w + x(280), h + y(136)}, frame, 7},
        {9, 32, {x(780), y(-164), w + x(280), y(144)}, frame, 2},
        {2, 32, {x(736), y(168), x(1140), y(536)}, panel->secondPicture, 0},
        {3, 1, {x(-280), y(-164), x(-48), y(536)}, frame, 0},
        {4, 72, {-4, y(-164), x(788), 0}, frame, 3},
    };
    for (const SQuadPlacement& p : placements) {
        SetPanelQuad(panel, p.slot, p.drawKind, p.rect, p.texture, p.part);
    }
}
