// The battle map's draw lists and their renderer: each update the icon layers append small draw records to
// an icon list and an overlay list per player and frame slot; at draw time the renderer turns one player's
// records of one slot into 2D commands. Main thread only.
#pragma once

#include <cstdint>

class CMapIconLayers;

// One icon record (44 bytes in the game's layout): what to draw, the source in texels, the colour word as
// the 2D path takes it (alpha in the top byte), the destination in design units and the 2D layer.
struct MapIconCommand {
    std::int32_t kind;
    std::int32_t source[4];
    std::uint32_t color;
    float destination[4];
    std::int32_t layer;
};
static_assert(sizeof(MapIconCommand) == 44);

// One overlay record (80 bytes): type 0..21, its argument, source, colour, destination, angle in radians
// and a text.
struct MapOverlayCommand {
    std::int32_t type;
    std::int32_t argument;
    std::int32_t source[4];
    std::uint32_t color;
    std::int32_t destination[4];
    float angle;
    char text[32];
};
static_assert(sizeof(MapOverlayCommand) == 80);

// Records of one player's frame slot.
inline constexpr std::int32_t kMapIconsPerSlot = 512;
inline constexpr std::int32_t kMapOverlaysPerSlot = 96;

// Icon kinds the renderer knows apart.
inline constexpr std::int32_t kMapIconFill = -1;
inline constexpr std::int32_t kMapIconCornerFrame = 41;
inline constexpr std::int32_t kMapIconLastSheetKind = 62;
inline constexpr std::int32_t kMapIconFirstBackground = 63;
inline constexpr std::int32_t kMapIconLastBackground = 68;
// The overlay type whose record becomes the highlight.
inline constexpr std::int32_t kMapOverlayHighlight = 7;
// The depth of filled rectangles: one step below the 2D default.
inline constexpr float kMapFillDepth = 2.98e-7f;

// Appends the 2D commands of player p's icon list and then overlay list of frame slot d (0 or 1); the
// caller flushes. The highlight is cleared first: only a list that holds one shows it.
void RenderMapDrawList(CMapIconLayers* layers, std::int32_t d, std::int32_t p);
// The highlight record, when one is shown; drawn after the local view's flush, so the mask does not cut it.
void DrawMapHighlight(const CMapIconLayers* layers);
