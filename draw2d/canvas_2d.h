// The 2D canvas: framed picture windows and speech balloons drawn straight onto the device in screen space.
// A picture is clipped to its window through the stencil buffer (begin, clipped rectangles, clear, then the
// outline), and the window gets four border strips or a balloon outline with up to eight tails. One canvas
// lives for the whole run. Main thread, inside the 2D drawing phase.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
class CDX9Texture;
class IMemoryAllocator;
struct S_TEXTURE_RECORD;
}  // namespace zuno

// Frame and side flags of a window.
inline constexpr std::uint32_t kCanvasPlain = 0x001;
inline constexpr std::uint32_t kCanvasSideTails = 0x0AA;
inline constexpr std::uint32_t kCanvasTopTails = 0x154;
inline constexpr std::uint32_t kCanvasNoOutline = 0x200;

// A rectangle drawn around windows with the canvas texture in one of four texture-coordinate variants: 0 as
// is, 1 mirrored vertically, 2 mirrored horizontally, 3 both.
struct SCanvasBackdrop {
    float rect[4];
    std::int32_t variant;
};

// A window with its frame and side flags.
struct SCanvasWindow {
    float rect[4];
    std::uint32_t flags;
};

class C2DCanvas {
public:
    // The screen rectangle of the current resolution, the texture-coordinate range reset and the inverse
    // scales of the canvas texture.
    void Init(std::int32_t id);

    // Rectangles are left, top, right, bottom in screen pixels; texture coordinates left, top, right, bottom.
    void BeginClipWindow(const float* rect, std::uint32_t flags, bool clear);
    // The tails of the flags written into the stencil with `value`.
    void WriteTailMasks(const float* rect, std::uint32_t flags, std::uint32_t value);
    // Drawn where the stored stencil value is below 128; a flat colour without a texture.
    void DrawStencilClippedRect(const float* rect, const float* texCoords,
                                const zuno::CDX9TexContext* texture, std::uint32_t color, float depth);
    void DrawStencilClippedImage(const float* rect, const float* texCoords, const zuno::S_TEXTURE_RECORD* image,
                                 std::uint32_t color, float depth);
    void ClearClipWindow();
    // Four 8-px strips inside the rectangle, none on an edge that carries a tail.
    void DrawWindowFrame(const float* rect, std::uint32_t flags);
    void DrawBalloonOutline(const float* rect, std::uint32_t flags);
    // The picture (and the overlay over the whole screen) clipped to the window, then its outline.
    void DrawPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                   const zuno::CDX9TexContext* picture, const zuno::CDX9TexContext* overlay,
                   std::uint32_t color);
    // A clipped panel whose picture goes through the colour filter with `strength`, then `color` flat over
    // it, then its outline.
    void DrawTintedPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                         const zuno::CDX9TexContext* picture, float strength, std::uint32_t color);
    // The canvas texture clipped to the rectangle grown by the margins (left, top, right, bottom), then the
    // panel in white.
    void DrawPanelWithMargin(const float* rect, const float* texCoords, std::uint32_t flags,
                             const zuno::CDX9TexContext* picture, const float* margins,
                             const zuno::CDX9TexContext* overlay);
    void DrawCanvas(const float* rect, const float* texCoords);
    void DrawCanvasPanel(const float* rect, std::uint32_t flags);
    void DrawZoomedCanvas(float zoom, const float* rect);
    // The picture (untextured when null) cut into `count` bands with `gap` between them, following the slant of the side or top
    // tails; nothing without tails.
    void DrawSplitPanels(const float* rect, const float* texRange, std::uint32_t flags,
                         const zuno::S_TEXTURE_RECORD* picture, std::uint32_t color, std::int32_t count,
                         float gap);
    // The panel rendered into a target of the UI's plain target pool over the canvas texture, then that
    // target drawn over the screen shrunk about its centre to `zoom`. A balloon's window is narrowed by 5 %
    // (25 % with `narrowMargin`) on two opposite sides. Nothing without a free target.
    void DrawRenderedPanel(const float* rect, const float* texCoords, std::uint32_t flags,
                           const zuno::S_TEXTURE_RECORD* picture, const zuno::S_TEXTURE_RECORD* overlay,
                           float zoom, std::uint8_t alpha, bool narrowMargin,
                           const zuno::CDX9Texture* targetPicture);
    // The backdrops show only outside the windows; then each window gets its outline.
    void DrawBackdropAroundWindows(const SCanvasBackdrop* backdrops, std::int32_t backdropCount,
                                   const SCanvasWindow* windows, std::int32_t windowCount);
    // Masks a window that reaches above the screen's top, keeping only the side and bottom tails that face
    // the screen centre. Clipped drawing and ClearClipWindow follow.
    void MaskTopAnchoredWindow(const float* rect, std::uint32_t flags);
    // Image `image` of the balloon texture as a plain panel; nothing when it is missing.
    void DrawBalloonPicture(const float* rect, const float* texCoords, std::int32_t image);
    // Entry `image` of the balloon size table over the size of that balloon image, as u and v scales; zeros
    // for an entry beyond the table's count, and false, with zeros, without the table or the image.
    bool GetTailTexCoords(std::int32_t image, float* scale) const;
    // The file loaded with the canvas allocator, freed through it; null when it cannot be loaded.
    std::uint8_t* LoadFile(std::uint32_t fileId, std::uint32_t* size);

    std::int32_t id = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9TexContext* frameTexture = nullptr;
    // The size table file as loaded, and its size.
    std::uint8_t* sizeTable = nullptr;
    std::uint32_t sizeTableBytes = 0;
    zuno::CDX9TexContext* canvasTexture = nullptr;
    // Loaded and released by the comic page; released with the canvas too.
    zuno::CDX9TexContext* balloonTexture = nullptr;
    std::uint8_t* balloonSizeTable = nullptr;
    std::uint32_t balloonSizeTableBytes = 0;
    float screen[4] = {};
    float texRange[4] = {0, 0, 1, 1};
    float inverseScaleX = 0;
    float inverseScaleY = 0;
    // Texture-coordinate boxes of the side and top tails.
    float sideTailTex[4] = {};
    float topTailTex[4] = {};
    // Design pixels.
    float sideTailWidth = 0;
    float sideTailHeight = 0;
    float topTailWidth = 0;
    float topTailHeight = 0;
    // The backdrop texture-coordinate variants, built on first use.
    float backdropTexCoords[4][4] = {};
    bool backdropTexCoordsBuilt = false;

private:
    void TailRects(const float* rect, std::uint32_t flags, float (*rects)[4], std::uint32_t* bits,
                   std::int32_t* count) const;
    void DrawTails(const float* rect, std::uint32_t flags, std::uint32_t sideImage, std::uint32_t topImage,
                   float depth);
    void DrawOutline(const float* rect, std::uint32_t flags);
    // The screen (with clear) and the window written into the stencil, then the tails of `rect`.
    void MaskWindow(const float* rect, const float* window, std::uint32_t flags, bool clear);
    void DrawClippedImage(const float* rect, const float* texCoords, const zuno::S_TEXTURE_RECORD* image,
                          std::uint32_t color, float depth);
    void DrawPanelImage(const float* rect, const float* texCoords, std::uint32_t flags,
                        const zuno::S_TEXTURE_RECORD* picture, const zuno::CDX9TexContext* overlay,
                        std::uint32_t color);
};

// Makes the canvas and loads its frame texture, size table and canvas texture; 1 when it exists already.
// 0, with nothing kept, when a file is missing or damaged.
int CreateCanvas(zuno::IMemoryAllocator* allocator);
void ReleaseCanvas();
// Null while there is no canvas: its users then draw nothing.
C2DCanvas* GetCanvas();

struct SSizeEntry {
    std::uint32_t width;
    std::uint32_t height;
};
// Entry `index` of a size-table image: zero sizes beyond its count. False for an image too short for its
// head or for the entries its count names.
bool ReadSizeEntry(const std::uint8_t* image, std::uint32_t size, std::int32_t index, SSizeEntry* entry);
