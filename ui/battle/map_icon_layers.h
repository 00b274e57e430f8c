// Least form: no icon layer, marker object or stage-derived marker exists: every pass leaves the draw lists
// empty, no alert marker is ever added, an officer's icon refresh, blinking cell icons and officer icons
// place nothing, and there is no icon to remove.
// The battle map's icon-layer container: the icon layers and marker lists that fill the map's per-player
// draw lists every update, and the list operations through which the map's entry points add and remove
// markers. A member of the battle map. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_draw_list.h"

namespace zuno {
class CDX9TexContext;
}
class CMapWindow;
class COfficer;

class CMapIconLayers {
public:
    static constexpr std::int32_t kPlayers = 2;
    static constexpr std::int32_t kSlots = 2;
    static constexpr std::int32_t kIconsPerSlot = kMapIconsPerSlot;
    static constexpr std::int32_t kOverlaysPerSlot = kMapOverlaysPerSlot;

    CMapIconLayers() = default;
    CMapIconLayers(const CMapIconLayers&) = delete;
    CMapIconLayers& operator=(const CMapIconLayers&) = delete;
    // Frees what Release has not.
    ~CMapIconLayers();

    // At each stage set-up: keeps the two sets; the draw-list buffers are made once (from the UI allocator)
    // and cleared, every count 0, the highlight cleared.
    void Setup(const zuno::CDX9TexContext* iconSet, const zuno::CDX9TexContext* backgroundSet);
    // Before the map is deleted: frees the draw-list buffers.
    void Release();
    // One update of the window's player into frame slot d (0 or 1; above 2 nothing); menu layouts (not 0)
    // step by dt / 60.
    void RunPasses(std::int32_t d, CMapWindow* window, std::int32_t layout, float dt);
    // 1 when a marker of the kind for this id is new and was added; 0 when one exists or 16 do.
    int AddAlertMarker(std::int32_t kind, std::int32_t id, std::int32_t side);
    // The officer's icons rebuilt from its state.
    void RefreshOfficerIcons(const COfficer* officer);
    // A blinking icon on the 2,500-unit map cell for this frame.
    void PlaceBlinkingCellIcon(std::int32_t cellX, std::int32_t cellZ);
    // The officer's own icon for this frame.
    void PlaceOfficerIcon(const COfficer* officer);
    // Removes the icons of the kind with the key (a squad index, an area id).
    void RemoveIcon(std::int32_t kind, std::int32_t key);
    // Removes the icons of the kind at the world point (x, z).
    void RemoveIconAt(std::int32_t kind, float x, float z);

    const zuno::CDX9TexContext* iconSet = nullptr;
    const zuno::CDX9TexContext* backgroundSet = nullptr;
    // kSlots x kIconsPerSlot and kSlots x kOverlaysPerSlot records per player; null until the first set-up.
    MapIconCommand* iconBuffer[kPlayers] = {};
    MapOverlayCommand* overlayBuffer[kPlayers] = {};
    std::uint32_t iconCount[kPlayers][kSlots] = {};
    std::uint32_t overlayCount[kPlayers][kSlots] = {};
    // Shown while its destination width is above 0.
    MapOverlayCommand highlight = {};
};
