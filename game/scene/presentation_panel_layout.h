// The 2D layout arithmetic that presentation panels and the screen effect layers share, and the quad table
// of a presentation panel with its two fixed layouts: a picture between frame bands, and a picture beside a
// second, tiled one.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// Each edge of the rectangle (x0, y0, x1, y1) moved toward the anchor by the factor, truncated:
// edge' = anchor + trunc((edge - anchor) x factor). `out` may be `rect`.
void ScaleRectAboutPoint(const std::int32_t* rect, std::int32_t anchorX, std::int32_t anchorY,
                         std::int32_t* out, float factor);

// One textured quad of a panel, drawn by the presentation.
struct SPanelQuad {
    zuno::CDX9TexContext* texture;  // null = none
    std::int32_t rect[4];           // x0, y0, x1, y1 in back-buffer pixels
    float texCoords[4];             // tu0, tv0, tu1, tv1
    std::int32_t part;              // the texture's image whose size the coordinates use
    std::int32_t drawKind;          // kept for the drawer, not read here
    std::int32_t active;            // 1 once filled with a usable part
};

inline constexpr std::int32_t kPanelQuadCount = 10;

// The textures and the frame's layout package (a size table image: element sizes) are the presentation's;
// the panel only points at them.
struct SPresentationPanel {
    SPanelQuad quads[kPanelQuadCount];
    // The display width of the current resolution setting, and the screen height.
    std::int32_t displayWidth;
    std::int32_t screenHeight;
    zuno::CDX9TexContext* picture;
    zuno::CDX9TexContext* secondPicture;
    zuno::CDX9TexContext* frameTexture;
    const std::uint8_t* frameLayout;
    std::uint32_t frameLayoutBytes;
};

// Fills quad `slot` (texture, rectangle, part, draw kind, active 1) and its texture coordinates, which
// depend on the slot: 1 maps the rectangle over the part's size, 2 repeats the picture across the
// rectangle, 3 to 9 take a frame part's layout element and 0 spans the whole texture. A slot from 1 on
// whose part is missing or has no size gets coordinates 0 and stays inactive. A slot outside the table is
// not written.
void SetPanelQuad(SPresentationPanel* panel, std::int32_t slot, std::int32_t drawKind,
                  const std::int32_t* rect, zuno::CDX9TexContext* texture, std::int32_t part);
// The picture between frame bands: slots 1 and 3 to 8.
void LayoutPicturePanel(SPresentationPanel* panel);
// The picture beside the second picture: slots 1 to 4 and 6 to 9.
void LayoutDoublePicturePanel(SPresentationPanel* panel);
