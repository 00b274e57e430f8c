// The battle map: the stage seen from above, as a minimap per player in the battle HUD (one window, or two
// in split-screen play) and as a larger map placed by the battle menu pages. It owns per player a layout
// rectangle in the 1280 by 720 design space and a map window, the icon-layer container that fills the
// per-player draw lists every update, and per player the window-mode state (hidden, whole map, local view)
// that the pad and map alerts drive. The HUD makes one per battle and updates and draws it with its frame
// slots. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"
#include "ui/battle/map_icon_layers.h"
#include "ui/battle/map_markers.h"
#include "ui/battle/map_window.h"
#include "draw2d/ui_memory.h"

namespace zuno {
class CDX9TexContext;
}
class COfficer;
class CSquad;

// The world rectangle of a stage's map picture: 9500..60500 below stage 30, 7500..71500 on 30 and 31,
// 0..128000 from 32.
SMapBounds GetStageMapBounds(std::int32_t stage);

// Its part files:
//   ui/battle/battle_map.cpp       set-up, layout, update and drawing
//   ui/battle/map_markers.cpp      the alert markers, blinking cells and the save block
//   ui/battle/map_icon_layers.cpp  the gate markers
//   ui/battle/map_window.cpp       the reveal of the map
class CBattleMap {
public:
    static constexpr std::int32_t kPlayers = 2;
    static constexpr std::int32_t kSlots = 2;
    // Window modes.
    static constexpr std::int32_t kModeHidden = 0;
    static constexpr std::int32_t kModeWholeMap = 1;
    static constexpr std::int32_t kModeLocalView = 2;
    // Slide states.
    static constexpr std::int32_t kSlidingIn = 5;
    static constexpr std::int32_t kAtRest = 6;
    // Layouts: 0 the battle HUD, 1 to 5 the menu pages.
    static constexpr std::int32_t kHudLayout = 0;

    // A player's view: 0 while the player has hidden the map; the mode the player wants (0, 1 or 2; any
    // other value reads as 1); the mode to return to when an alert's time runs out; the seconds left of it.
    struct SView {
        std::int32_t shown = 1;
        std::int32_t requested = 1;
        std::int32_t saved = 0;
        float alertTimer = 0.0f;
    };

    CBattleMap();
    CBattleMap(const CBattleMap&) = delete;
    CBattleMap& operator=(const CBattleMap&) = delete;
    virtual ~CBattleMap();

    // Made with NewUiObject on the UI allocator and released with DeleteUiObject, never new and delete.
    static void* operator new(std::size_t) = delete;

    // Both layout rectangles from the layout, the slide offset and the zoom.
    virtual void LayoutWindows();
    // Each sets one field of both rectangles by the same rules, except that in menu layouts the y is always
    // oy + 114, and in layout 0 the sizes are 256 and 160 whatever the zoom.
    virtual void LayoutWindowX();
    virtual void LayoutWindowY();
    virtual void LayoutWindowWidth();
    virtual void LayoutWindowHeight();
    // Pad switching of each player's requested mode (LL and LR), the stage-13 closed zone, and the alerts'
    // return; only in layout 0 while mode keys are enabled.
    virtual void UpdateViews(float dt);
    virtual void DrawWholeMap(std::int32_t player, std::int32_t slot);
    // The local view clipped to its frame; with masked set through the mask and frame pictures.
    virtual void DrawLocalView(std::int32_t player, std::int32_t masked, std::int32_t slot);

    // Right after construction: the windows and layers for the stage (the map number) with HUD packs 0 and 1.
    // 1 when both sets are given; else 0, the slide at rest and mode keys enabled.
    int SetupForStage(std::int32_t stage, const zuno::CDX9TexContext* backgroundSet,
                      const zuno::CDX9TexContext* iconSet);
    // Once per frame into frame slot `slot`; visible is 1 when the caller wants the map shown.
    void Update(float dt, std::int32_t visible, std::int32_t slot);
    // The windows of frame slot 0 or 1; nothing before a successful set-up or for another slot.
    void Draw(std::int32_t slot);
    // Menu layouts keep the player's view aside (the requested mode becomes the whole map) and layout 0
    // brings it back.
    void SetLayout(std::int32_t layout, std::int32_t player);
    // Applies a window mode to the player's window for the frame slot and keeps its screen rectangle.
    void SetWindowMode(std::int32_t mode, std::int32_t slot, std::int32_t player);
    // Each player with a window takes the mission's forced mode or its requested one.
    void ApplyRequestedModes(std::int32_t slot);
    // 0 hides the map, 2 asks for the local view, anything else for the whole map; players 0 and 1 only.
    void SetPlayerMode(std::int32_t player, std::int32_t mode);
    // A map event at a world point: a player who looks at the local view of a point more than 5500 units
    // away is switched to the whole map for 7 seconds (only for points in a revealed region).
    void AlertAt(float x, float z);
    // Menu layouts only: the banner set's frame picture (entry 59) 24 units around player 0's rectangle.
    // The menu states call it before Draw.
    void DrawMenuBackdrop();
    // The event-scene state's draw: the whole map of player 0's lists in window 0.
    void DrawForEventScene();
    // Slides the map in from the lower left over 0.3 s.
    void StartSlideIn();
    // Once per update: the regions player 0 has reached, in window 0 (whose regions are loaded).
    void UpdateReveal();
    // The screen point of a world point in window 0 or 1; nothing for another index.
    void WorldToScreen(float x, float z, float* screenX, float* screenY, std::int32_t index) const;
    // Each map window takes the mission's map page (pages below 5), then the gate crossings are rebuilt.
    void RebuildGateMarkers(std::int32_t page);

    // ---- marker entry points (cells are 500-unit cells; an officer's or area's event alerts first) ----
    // A blink of four repeats at the cell centre.
    void BlinkCellBriefly(std::int32_t cellX, std::int32_t cellZ);
    // A blink at the cell centre, endless when endless is non-zero.
    void BlinkCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless);
    // A pinned cell: an endless kind-38 blink at the cell centre, which the save block keeps.
    void PinCell(std::int32_t cellX, std::int32_t cellZ);
    // A blink at the cell centre, and the pulse moves there.
    void SetTargetCell(std::int32_t cellX, std::int32_t cellZ);
    // An alert at the area (when it exists) and a blink of kind 15 on it, endless when endless is non-zero.
    void AddAreaBlink(std::int32_t area, std::int32_t endless);
    // The officer's squad blinks; an endless blink is added once and replaces the finite ones.
    void BlinkOfficer(const COfficer* officer, std::int32_t endless);
    // The kind-14 blinks at the cell of the roster's officer (index 0 when out of range) go.
    void UnblinkOfficer(std::int32_t officer);
    void BlinkSquad(const CSquad* squad);
    // The flag blink on the roster's squad (index 0 when out of range).
    void FlagSquad(std::int32_t squad);
    // An officer event (kind) as an alert marker; an alert only for a new marker.
    void OnOfficerEvent(COfficer* officer, std::int32_t kind);
    // An area event as an alert marker; an alert only for a new marker.
    void OnAreaEvent(std::int32_t area, std::int32_t kind, std::int32_t side);
    // The officer's one route, to a world point or to another officer.
    void AddOfficerRoute(const COfficer* officer, float x, float z);
    void AddOfficerLink(const COfficer* officer, const COfficer* other);
    // Without an alert: an arrow between two cells that starts again, and a line linking two officers (or
    // cells where i or j names none) in the colour of link type 0 to 2.
    void AddLoopingCellArrow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    void AddLinkLine(std::int32_t i, std::int32_t a, std::int32_t b, std::int32_t j, std::int32_t c, std::int32_t d,
                     std::int32_t linkType);
    // Search cells 0..27 each way, or (-1, -1); nothing otherwise.
    void AddSearchMarker(std::int32_t kind, std::int32_t cellX, std::int32_t cellZ);
    // The officer's portrait for one pass, while fewer than 8 are asked for.
    void ShowOfficerPortrait(const COfficer* officer);
    // Both windows focus the target for half a second, shrinking onto it.
    void SetFocus(std::int32_t id);
    // Both windows focus the target for 1.5 s without shrinking: name plates slide onto the map meanwhile.
    void HoldFocus(std::int32_t id);
    // A name plate's pull onto window 0's centre while the focus runs down: the screen point moves, alpha
    // fades; done 1 while the focus shrinks instead.
    void FocusPull(std::int32_t* screenX, std::int32_t* screenY, std::uint8_t* alpha, std::int32_t* done) const;
    // Writes the map's SMapSaveBlockLayout::kBytes block at out; the position after it.
    std::uint8_t* SaveMarkers(std::uint8_t* out);
    // Reads the block back from in (which holds SMapSaveBlockLayout::kBytes): pinned cells at positive points,
    // routes of officers that exist (an index past the count reads officer 0). The position after it.
    const std::uint8_t* RestoreMarkers(const std::uint8_t* in);

    // ---- the menu pages' entry points (no alert) ----
    // The officer's squad blinks endlessly, kind 38 with alternative.
    void FlagOfficerInMenu(const COfficer* officer, std::int32_t alternative);
    void FlagAreaInMenu(std::int32_t area);
    void FlagAreaOnPage(std::int32_t area, std::int32_t alternative);
    // The officer's portrait in the box corner at the scale.
    void FlagTargetInMenu(const COfficer* officer, std::int32_t corner, float portraitScale);
    // Page event 1 to 5 at the cell: a cell blink (1 kind 14, 3 kind 38, 5 kind 40) or a blink of the area
    // holding it (2 kind 15, 4 kind 37).
    void FlagPageEvent(std::int32_t kind, std::int32_t cellX, std::int32_t cellZ);

    // One per player; their x, y are the top-left of the player's layout rectangle and their alpha 1.0
    // while the player's map is shown and the owner asks for it. Their operations are never called.
    CHudWidget position[kPlayers];
    const zuno::CDX9TexContext* backgroundSet = nullptr;
    const zuno::CDX9TexContext* iconSet = nullptr;
    // 1 after a successful set-up; drawing needs it.
    std::int32_t ready = 0;
    // The map number of the set-up.
    std::int32_t stage = 0;
    // Players 0 and 1, in design units.
    SMapRect rect[kPlayers] = {};
    // The rounded player position the local view last followed.
    float smoothedX = 0.0f;
    float smoothedZ = 0.0f;
    // The shown flag kept while a menu layout is up.
    std::int32_t savedShown = 1;
    std::int32_t layout = kHudLayout;
    CMapWindow window[kPlayers];
    CMapIconLayers layers;
    // The mode applied to player p's window for frame slot d, and its screen rectangle then.
    std::int32_t mode[kPlayers][kSlots] = {{1, 1}, {1, 1}};
    SMapRect frame[kPlayers][kSlots] = {};
    SView view[kPlayers];
    // The stage row's map origin and scale (100 / its scale byte).
    float originX = 0.0f;
    float originZ = 0.0f;
    float scale = 1.0f;
    std::int32_t slideState = kAtRest;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float zoom = 1.0f;
    float slideTime = 0.0f;
    // 1: the pad may change the requested mode.
    std::int32_t modeKeysEnabled = 1;
    std::uint8_t saveArea[SMapSaveBlockLayout::kBytes] = {};

private:
    // The position records of the players with a window (both in split screen, the local player online,
    // else player 0) take their rectangle's position.
    void PlaceRecords();

protected:
    // Named for the deleting destructors only: a delete expression does not compile outside the classes.
    static void operator delete(void* block) { FreeUiMemory(block); }
};
