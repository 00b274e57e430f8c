// The battle map's icon layers: the base class of everything drawn over the map's picture, and the draw
// operations every layer shares. Once per frame and map window the layer container asks each layer to
// append records to the window's player's draw lists (the icon list, then the overlay list); the renderer
// turns them into 2D commands. A pass owns the records of the window's frame slot: the cursor it is handed
// starts at the slot's first record and the appenders keep it inside the slot. Main thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "draw2d/sprite_drawing.h"
#include "draw2d/ui_memory.h"
#include "ui/battle/map_draw_list.h"
#include "ui/battle/map_window.h"

class CMapIconLayer {
public:
    CMapIconLayer() = default;
    CMapIconLayer(const CMapIconLayer&) = delete;
    CMapIconLayer& operator=(const CMapIconLayer&) = delete;
    virtual ~CMapIconLayer() = default;

    // 1; a layer that cannot start answers 0 and is not created.
    virtual int Init() { return 1; }
    virtual int Release() { return 1; }
    // dt in seconds.
    virtual void Update(float /*dt*/) {}
    // Append records at *count (an index into the player's list) through AddMapIcon and AddMapOverlay; the
    // container treats non-zero as "drew" where it counts drawing markers.
    virtual int CollectIcons(MapIconCommand* /*list*/, std::int32_t* /*count*/,
                             const CMapWindow& /*window*/) {
        return 1;
    }
    virtual int CollectOverlays(MapOverlayCommand* /*list*/, std::int32_t* /*count*/,
                                const CMapWindow& /*window*/) {
        return 1;
    }

    // 0..62 icon sheet, 63 and up background sheets, -1 a filled rectangle.
    std::int32_t kind = 0;
    // The 2D path's colour word.
    std::uint32_t colour = 0;
    // World x, z and a second point.
    float bounds[4] = {};
    // The container collects a dynamic layer only while it is set.
    std::int32_t active = 0;
    // Set by a dynamic layer to be deleted after the pass.
    std::int32_t finished = 0;
};

// A dynamic layer from the UI allocator, constructed and started; null when the memory or Init fails.
template <class TLayer, class... Args>
TLayer* CreateMapIconLayer(Args&&... args);
// Release, destruction and the memory back; nothing for null.
void DestroyMapIconLayer(CMapIconLayer* layer);

// Blocks for the layers of one class that battle events make and drop during play (blink icons, alerts):
// taken from the UI allocator once at set-up and reused, so that making such a layer in a frame takes no
// memory. A layer made when every block is in use, or before Reserve, comes from the UI allocator as
// CreateMapIconLayer's do, and Destroy gives it back there.
class CMapLayerBlocks {
public:
    static constexpr std::int32_t kMaxBlocks = 32;

    CMapLayerBlocks() = default;
    CMapLayerBlocks(const CMapLayerBlocks&) = delete;
    CMapLayerBlocks& operator=(const CMapLayerBlocks&) = delete;
    ~CMapLayerBlocks() { FreeAll(); }

    // Makes up to `count` blocks (at most kMaxBlocks) of `bytes` each, the first time only.
    void Reserve(std::int32_t count, std::int32_t bytes);
    // The blocks back to the UI allocator; every layer made in them must have been destroyed.
    void FreeAll();
    // A layer constructed and started in a free block; null when Init fails or memory runs out.
    template <class TLayer>
    TLayer* Create();
    // Release, destruction and the block back to the free ones; nothing for null.
    void Destroy(CMapIconLayer* layer);

    // Blocks made, and those free.
    std::int32_t made = 0;
    std::int32_t freeCount = 0;

private:
    void* Take(std::int32_t bytes);
    bool Owns(const void* block) const;

    std::int32_t blockBytes = 0;
    void* blocks[kMaxBlocks] = {};
    void* freeBlocks[kMaxBlocks] = {};
};

// Icon kinds of the sheet and the size table of them, in pixels.
inline constexpr std::int32_t kMapIconSheetKinds = 63;
struct SMapIconSize {
    std::int32_t width;
    std::int32_t height;
};
extern const SMapIconSize MapIconSizeTable[kMapIconSheetKinds];

// The source rectangle (0, 0, table size; kind 61 from (4, 6)) and on-screen size of a sheet kind, shrunk
// for split-screen play outside the in-battle menus and the local view. 0 for a kind above 62 (outputs
// untouched).
int GetMapIconFrame(std::int32_t kind, S2DBox* source, std::int32_t* width, std::int32_t* height,
                    const CMapWindow& window);

// One record at *count, which then moves on; nothing once the window's frame slot holds 512 icons or 96
// overlays. A text is cut to 31 bytes.
void AddMapIcon(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t kind,
                const S2DBox& source, std::uint32_t colour, const SMapRect& destination, std::int32_t layer);
void AddMapOverlay(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t type,
                   std::int32_t argument, const S2DBox& source, std::uint32_t colour,
                   const S2DBox& destination, float angle, const char* text);
// An officer's face in its side's frame, scale x 64 pixels square, with the world point at its corner 0
// bottom-right, 1 top-right, 2 bottom-left, 3 top-left; nothing off the window's world rectangle.
void AddPortraitMarker(MapOverlayCommand* list, std::int32_t* count, float x, float z, std::int32_t faceId,
                       std::int32_t side, const CMapWindow& window, float scale, std::int32_t corner);

// The alpha byte of the one-second blink on the UI clock: transparent on each whole second.
std::int32_t MapBlinkAlpha();

// A colour written 0xAARRGGBB as the 2D path's word (bytes R, G, B, A).
constexpr std::uint32_t MapArgb(std::uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}
// The colour word with its alpha byte replaced (alpha cut to a byte).
constexpr std::uint32_t WithMapAlpha(std::uint32_t colour, std::int32_t alpha) {
    return (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) & 0xFFu) << 24;
}
// UI palette entry as the 2D path's word; transparent black for an entry outside the table.
std::uint32_t MapPaletteColour(std::int32_t entry);
// The UI clock in whole milliseconds.
std::int64_t MapClockMs();
// Whether two local players share the screen (a second player and no network session).
bool IsMapSplitScreen();

// How a layer draws a target under the window's focus: its alpha and scale, and for the shrinking focus at
// most 1.1 times its size a second ring of kind 51 with its own scale and alpha.
struct SMapFocusEmphasis {
    std::int32_t alpha;
    float scale;
    bool ring;
    float ringScale;
    std::int32_t ringAlpha;
};
SMapFocusEmphasis GetMapFocusEmphasis(const CMapWindow& window, std::int32_t id, float scale);
// The kind of the focus ring.
inline constexpr std::int32_t kMapFocusRingKind = 51;

template <class TLayer, class... Args>
TLayer* CreateMapIconLayer(Args&&... args) {
    TLayer* layer = NewUiObject<TLayer>(std::forward<Args>(args)...);
    if (layer == nullptr) return nullptr;
    if (layer->Init() == 0) {
        DeleteUiObject(layer);
        return nullptr;
    }
    return layer;
}

template <class TLayer>
TLayer* CMapLayerBlocks::Create() {
    void* block = Take(static_cast<std::int32_t>(sizeof(TLayer)));
    if (block == nullptr) return CreateMapIconLayer<TLayer>();
    TLayer* layer = ::new (block) TLayer();
    if (layer->Init() == 0) {
        Destroy(layer);
        return nullptr;
    }
    return layer;
}
