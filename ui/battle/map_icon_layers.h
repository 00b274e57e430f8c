// The battle map's icon-layer container: the embedded icon layers, the lists of dynamic markers and the
// per-player draw lists. Once per update and map window it runs every layer and marker through its update
// and collect passes in a fixed order, which decides what draws and in which order inside each 2D layer; it
// builds the stage-derived markers at set-up and offers the list operations through which the map's entry
// points add and remove blinking icons, alerts, routes and search markers. A member of the battle map. Main
// thread only.
#pragma once

#include <cstdint>

#include "app/ptr_array.h"
#include "ui/battle/map_area_layer.h"
#include "ui/battle/map_background_layer.h"
#include "ui/battle/map_draw_list.h"
#include "ui/battle/map_icon_layer.h"
#include "ui/battle/map_officer_layer.h"
#include "ui/battle/map_view_layers.h"

namespace zuno {
class CDX9TexContext;
}
class CMapWindow;
class CMapBlinkIcon;
class CMapGateMarker;
class CMapGimmickMarker;
class CNavigationGrid;
class CAreaGrid;
class CMapObjectTable;

class CMapIconLayers {
public:
    static constexpr std::int32_t kPlayers = 2;
    static constexpr std::int32_t kSlots = 2;
    static constexpr std::int32_t kIconsPerSlot = kMapIconsPerSlot;
    static constexpr std::int32_t kOverlaysPerSlot = kMapOverlaysPerSlot;
    // List limits.
    static constexpr std::int32_t kMaxGateMarkers = 96;
    static constexpr std::int32_t kMaxBlinkIcons = 32;
    static constexpr std::int32_t kMaxRoutes = 8;
    static constexpr std::int32_t kMaxAlertMarkers = 16;
    static constexpr std::int32_t kMaxSearchMarkers = 32;
    static constexpr std::int32_t kMaxPortraits = 8;
    static constexpr std::int32_t kMaxGimmickMarkers = 64;
    static constexpr std::int32_t kMaxWallMarkers = 64;
    // What AddAreaBlinkOfType answers.
    static constexpr std::int32_t kAreaBlinkAnswer = 10;

    CMapIconLayers();
    CMapIconLayers(const CMapIconLayers&) = delete;
    CMapIconLayers& operator=(const CMapIconLayers&) = delete;
    // Frees what Release has not.
    ~CMapIconLayers();

    // At each stage set-up: keeps the two sets, starts the embedded layers, empties the lists, makes the
    // draw-list buffers once (from the UI allocator) and clears them, and builds the stage's markers.
    void Setup(const zuno::CDX9TexContext* iconSet, const zuno::CDX9TexContext* backgroundSet);
    // Before the map is deleted: every layer released, every marker deleted, the buffers freed.
    void Release();
    // One update of the window's player into frame slot d (0 or 1); menu layouts (not 0) step by dt / 60 and
    // touch only the menu pages' blink icons.
    void RunPasses(std::int32_t d, CMapWindow* window, std::int32_t layout, float dt);

    // ---- blink icons (at most 32; a full list adds nothing) ----
    // The officer's squad blinks: kind 38 (alternative) or 14, type 9 (type flag) or 2; an endless one
    // (negative repeats) is added only where none is, and replaces the finite ones of its target.
    void SetOfficerBlink(std::int32_t squad, std::int32_t alternative, std::int32_t repeats,
                         std::int32_t typeFlag, std::int32_t keep);
    // An area blinks: kind 37 (family) or 15, type 10 (type flag) or 3. 10.
    std::int32_t AddAreaBlinkOfType(std::int32_t area, std::int32_t family, std::int32_t repeats,
                                    std::int32_t typeFlag);
    void AddSquadFlagBlink(std::int32_t index);
    // 1 when a squad-target blink was added (none for the squad yet).
    std::int32_t AddSquadTargetBlink(std::int32_t squad);
    // An inclusive rectangle of 2,500-unit cells.
    void AddRectBlink(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1);
    // An arrow from 500-unit cell (a, b) towards cell (c, d).
    void AddCellArrow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    void AddSquadBlink(std::int32_t squad);
    // By target and kind family: 15 takes 37 too, 14 takes 38; kinds 63 and above always match.
    void RemoveBlinkIcons(std::int32_t kind, std::int32_t id);
    // Of the kind (or 63 and above) whose first point lies within 25 / 2^21 of (x, z).
    void RemoveBlinkIconsAt(float x, float z, std::int32_t kind);
    void RemoveBlinkIconsOfType(std::int32_t type);
    // Types 9 to 12.
    void RemoveMenuBlinks();
    // Every icon that is not endless.
    void RemoveFiniteBlinks();

    // ---- other lists ----
    // 1 when a marker of the kind for this id is new and was added; 0 when one exists or 16 do.
    std::int32_t AddAlertMarker(std::int32_t kind, std::int32_t id, std::int32_t side);
    void AddRoute(float fromX, float fromZ, float toX, float toZ, std::int32_t officer, std::int32_t other);
    // Every route of the officer; nothing for a negative index.
    void RemoveRoutes(std::int32_t officer);
    void ClearRoutes();
    void AddSearchMarker(std::int32_t kind, std::int32_t cx, std::int32_t cz);
    void RemoveSearchMarkers(std::int32_t kind);
    void ClearSearchMarkers();
    // A marked 2,500-unit cell (gimmick marker type 2, object index cz + 100 cx).
    void AddCellGimmickMarker(std::int32_t cx, std::int32_t cz);
    void RemoveCellGimmickMarker(std::int32_t cx, std::int32_t cz);
    // A gimmick marker of type 0, 1, 4, 5 or 7 at a world point; none when one of the type exists for the
    // object.
    void AddGimmickMarker(std::int32_t markerType, std::int32_t objectIndex, float x, float z);
    // An area marker (type 3) from its corner, one for every call.
    void AddGimmickArea(float x, float z, float width, float depth, std::int32_t objectIndex);
    // A box marker (type 6) from its corner; none when one exists for the object.
    void AddGimmickBox(std::int32_t objectIndex, float x, float z, float width, float depth);
    // The first gate marker on the cell's side, or on the neighbour across it facing back; null when none.
    CMapGateMarker* FindGateMarker(std::int32_t cx, std::int32_t cz, std::int32_t side) const;

    // ---- stage-derived markers ----
    // Gate markers on the sides of coarse cells whose link is a gate (link bit 0x4, an area byte 12 along
    // the side): one per gate record of the roster on that side, at most 96.
    void BuildGateMarkers();
    // Wall markers on coarse cells whose walls are open (link bit 0x8, centre cell byte 13), one per cell
    // and its side neighbours; none in battle mode 2 until the battle timer reaches 260.
    void BuildWallMarkers();
    // Gimmick markers by the type of each map object of the stage, then the gate crossings.
    void BuildGimmickMarkers();
    // The gate crossings anew: one per open side link of a coarse cell, except cells whose centre is byte 8.
    void RebuildGateCrossings();

    // What the builders read: the loaded stage's grids and map objects and the roster's gate records (its
    // sites) when not set (tests set them).
    const CNavigationGrid* navigationGrid = nullptr;
    const CAreaGrid* areaGrid = nullptr;
    const CMapObjectTable* mapObjects = nullptr;
    const CPtrArray* gateRecords = nullptr;

    CMapOfficerLayer wholeMapOfficers{0};
    CMapAreaLayer areaLayer;
    CPtrArray gateMarkers;
    CPtrArray blinkIcons;
    CMapViewLayer viewLayer;
    CMapBackgroundLayer backgroundLayer;
    CMapOfficerLayer localOfficers{1};
    CPtrArray routes;
    CMapPulseLayer pulseLayer;
    CPtrArray alertMarkers;
    // Blink icons, alerts and routes come and go with battle events: their objects live in blocks kept from
    // set-up.
    CMapLayerBlocks blinkBlocks;
    CMapLayerBlocks alertBlocks;
    CMapLayerBlocks routeBlocks;
    CPtrArray searchMarkers;
    CPtrArray portraits;
    CPtrArray gimmickMarkers;
    CPtrArray wallMarkers;
    CMapObjectiveLayer objectiveLayer;
    // 1 once the first pass has built the wall markers again.
    std::int32_t wallMarkersBuilt = 0;
    // Shown while its destination width is above 0.
    MapOverlayCommand highlight = {};
    // How many gimmick markers drew in the last pass.
    std::int32_t drawnGimmickCount = 0;
    const zuno::CDX9TexContext* iconSet = nullptr;
    const zuno::CDX9TexContext* backgroundSet = nullptr;
    // kSlots x kIconsPerSlot and kSlots x kOverlaysPerSlot records per player; null until the first set-up.
    MapIconCommand* iconBuffer[kPlayers] = {};
    MapOverlayCommand* overlayBuffer[kPlayers] = {};
    std::uint32_t iconCount[kPlayers][kSlots] = {};
    std::uint32_t overlayCount[kPlayers][kSlots] = {};

    // One blink icon, configured by the caller; null when the list is full or memory runs out.
    CMapBlinkIcon* NewBlinkIcon(std::int32_t kind, std::int32_t type, std::int32_t target);

private:
    CMapGimmickMarker* NewGimmickMarker(std::int32_t markerType, std::int32_t objectIndex, float x, float z);
    void SelectAlertMarkers(MapOverlayCommand* overlays, std::int32_t* cursor, const CMapWindow& window,
                            float dt, bool step);
    const CNavigationGrid* Navigation() const;
    const CAreaGrid* Areas() const;
    const CMapObjectTable* MapObjects() const;
    const CPtrArray* GateRecords() const;
    // Whether a gimmick marker of the type exists for the object.
    bool HasGimmickMarker(std::int32_t markerType, std::int32_t objectIndex) const;
    // Every dynamic marker deleted, the lists empty.
    void DeleteMarkers();
};
