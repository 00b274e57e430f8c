/*
 * Keeps the battle map's markers and turns them into draw records, one ordered pass per window and
 * frame. Setup makes the draw buffers and block pools and fills the gate, wall and gimmick lists
 * from the stage's grids and object table; the Add and Remove methods edit the lists as the battle
 * goes on. RunPasses walks the layers in a fixed order, steps them, deletes finished ones and lets
 * the others append records through two shared cursors, whose advance becomes the frame slot's
 * counts. The lists own their layers, and blinks, alerts and routes return to their block pools,
 * so Release deletes layers before it frees blocks and buffers.
 */
#include "ui/battle/map_icon_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_party_panel.h"
#include "ui/battle/map_alert_marker.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_gimmick_marker.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kIconBufferBytes = CMapIconLayers::kSlots * CMapIconLayers::kIconsPerSlot *
                                          static_cast<std::int32_t>(sizeof(MapIconCommand));
constexpr std::int32_t kOverlayBufferBytes = CMapIconLayers::kSlots * CMapIconLayers::kOverlaysPerSlot *
                                             static_cast<std::int32_t>(sizeof(MapOverlayCommand));
// Pins the record sizes: 45056 bytes are 2 slots of 512 icon records at 44 bytes, 15360 are 2
// slots of 96 overlay records at 80. A changed record or slot size stops the build here.
static_assert(kIconBufferBytes == 45056 && kOverlayBufferBytes == 15360);

// Blink kinds and types.
constexpr std::int32_t kOfficerKind = 14;
constexpr std::int32_t kOfficerAltKind = 38;
constexpr std::int32_t kAreaKind = 15;
constexpr std::int32_t kAreaAltKind = 37;
constexpr std::int32_t kSquadFlagKind = 40;
// The first kind past the 63 kinds of the icon sheet. A blink of this kind or above passes the
// kind test of the removal methods whatever kind they ask for.
constexpr std::int32_t kAlwaysMatchingKind = 63;
constexpr std::int32_t kOfficerType = 2;
constexpr std::int32_t kAreaType = 3;
constexpr std::int32_t kSquadTargetType = 5;
constexpr std::int32_t kSquadType = 7;
constexpr std::int32_t kMenuOfficerType = 9;
constexpr std::int32_t kMenuAreaType = 10;
// Types 9 to 12 must stay one unbroken range, because IsMenuBlinkType tests just the two ends.
constexpr std::int32_t kLastMenuType = 12;
constexpr std::int32_t kRectType = 13;
constexpr std::int32_t kArrowType = 14;
constexpr std::int32_t kPortraitType = 15;
// Alert kinds the container posts: a squad under the player's eye, a squad target's blink ending.
constexpr std::int32_t kSquadAlert = 6;
constexpr std::int32_t kSquadTargetAlert = 7;
// Splits the alert kinds into two groups with places of their own: 0 to 8 and 9 to 16.
constexpr std::int32_t kLastUnitAlert = 8;
constexpr std::int32_t kLastAreaAlert = 16;
// Points closer than this are the same point.
constexpr float kSamePoint = 25.0f / 2097152.0f;
// Coarse cells of the map and the navigation grid's link bits, area bytes and link slots of the sides.
constexpr std::int32_t kFirstCoarseCell = 4;
constexpr std::int32_t kLastCoarseCell = 24;
// A coarse cell is five area cells of 500 units wide, which is why the builders turn a coarse
// index into an area index with 5 * cx.
constexpr float kCoarseCell = 2500.0f;
constexpr float kCell = 500.0f;
constexpr std::uint8_t kLinkOpen = 0x1;
constexpr std::uint8_t kLinkOneWay = 0x2;
constexpr std::uint8_t kLinkGate = 0x4;
constexpr std::uint8_t kLinkWall = 0x8;
constexpr std::uint8_t kValueBlocked = 0x0F;
// With the low four bits already required to be zero, a value below 16 can only be 0, so this
// limit asks for something in the high four bits.
constexpr std::uint8_t kOneWayValueLimit = 16;
constexpr std::int8_t kCrossingBlockedByte = 8;
constexpr std::int8_t kGateByte = 12;
constexpr std::int8_t kWallByte = 13;
// The four sides sit in the even link slots, in the order +x, -z, -x, +z that the side tables
// below share.
constexpr std::int32_t kSideSlots[4] = {0, 2, 4, 6};
constexpr std::int32_t kLastLinkSlot = 6;
// The index of side 0 of coarse cell (4, 4), that is 1000 * 4 + 10 * 4 + 0.
constexpr std::int32_t kFirstCrossingIndex = 4040;
// Gate record states: open, and sealed for good.
constexpr std::uint32_t kGateOpen = 1;
constexpr std::uint32_t kGateSealed = 3;
// The battle mode that shows fewer stage markers, and the battle timer from which its walls show.
constexpr std::uint8_t kGuardsBattleMode = 2;
// Compared with the record's battle clock as it stands: 259 still holds the walls back, 260 lets
// them through.
constexpr std::uint32_t kGuardsWallTime = 260;
// Map-object types that show a gimmick marker, and the stages that treat some of them otherwise.
constexpr std::int32_t kSwitchType = 2;
constexpr std::int32_t kLeverType = 16;
constexpr std::int32_t kPlateType = 46;
constexpr std::int32_t kTurnType = 12;
constexpr std::int32_t kTrapType = 18;
constexpr std::int32_t kBridgeType = 34;
constexpr std::int32_t kDisplayType = 35;
constexpr std::int32_t kFloorType = 43;
constexpr std::int32_t kTriggerSwitchStage = 21;
constexpr std::int32_t kTrapStages[] = {4, 19};
// A trap shows only while smaller than this many cells each way.
constexpr std::int32_t kTrapCellLimit = 5;

// Can be null, so the helpers below answer false or 0 without a record. That reads as an offline
// battle with one player.
const CProgressRecord* Record() {
    return GetProgressRecord();
}

bool IsOnline() {
    const CProgressRecord* record = Record();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagNetwork) != 0;
}

bool IsTwoPlayer() {
    const CProgressRecord* record = Record();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

// The HUD's split screen, which has a party panel per player.
bool HudHasTwoViews() {
    const CProgressRecord* record = Record();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

bool IsGuardsBattle() {
    const CProgressRecord* record = Record();
    return record != nullptr && record->setup.gameMode == kGuardsBattleMode;
}

std::uint32_t BattleTimer() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->battle.clock : 0;
}

// In split screen every object steps once per frame: in the pass of player 0's window.
bool Steps(const CMapWindow& window) {
    return IsOnline() || !IsTwoPlayer() || window.player == 0;
}

template <class T>
T* Item(const CPtrArray& list, std::int32_t i) {
    return At<T>(list, i);
}

// Takes item i out of the list, keeping the order, and deletes it (into its blocks when it has them).
void DropAt(CPtrArray& list, std::int32_t i, CMapLayerBlocks* blocks = nullptr) {
    auto* layer = static_cast<CMapIconLayer*>(list.items[i]);
    list.Remove(layer);
    if (blocks != nullptr) {
        blocks->Destroy(layer);
    } else {
        DestroyMapIconLayer(layer);
    }
}

void DropAll(CPtrArray& list, CMapLayerBlocks* blocks = nullptr) {
    while (list.count > 0) DropAt(list, list.count - 1, blocks);
}

template <class TPredicate>
void DropWhere(CPtrArray& list, CMapLayerBlocks* blocks, TPredicate matches) {
    for (std::int32_t i = 0; i < list.count;) {
        if (matches(*static_cast<CMapIconLayer*>(list.items[i]))) {
            // The next item slides into place i, so the index stays where it is; advancing it
            // would skip that item.
            DropAt(list, i, blocks);
        } else {
            ++i;
        }
    }
}

// The two kinds a caller can ask for in their plain form also cover the alternative one: 15
// matches 15 and 37, and 14 matches 14 and 38. Asking for 38 does not match 14.
bool BlinkKindMatches(std::int32_t iconKind, std::int32_t kind) {
    if (iconKind >= kAlwaysMatchingKind) return true;
    if (kind == kAreaKind) return iconKind == kAreaKind || iconKind == kAreaAltKind;
    if (kind == kOfficerKind) return iconKind == kOfficerKind || iconKind == kOfficerAltKind;
    return iconKind == kind;
}

bool IsMenuBlinkType(std::int32_t type) {
    return type >= kMenuOfficerType && type <= kLastMenuType;
}

// The area byte of a cell in either layer.
bool CellHasByte(const CAreaGrid& grid, std::int32_t x, std::int32_t z, std::int8_t value) {
    return grid.GetCellByte(x, z, 0) == value || grid.GetCellByte(x, z, 1) == value;
}

// The squad's leader index and side, for an alert, and the leader's character when asked; false without
// the squad or its leader.
bool SquadLeader(std::int32_t index, std::int32_t* officer, std::int32_t* side, std::int32_t* character = nullptr) {
    const CBattleRoster* roster = GetBattleRoster();
    // The outputs are written after the last test, so a false answer leaves the caller's values as
    // they were.
    if (roster == nullptr || roster->squadTable.count <= 0) return false;
    const auto* squad = EntryOrFirst<CSquad>(roster->squadTable, static_cast<std::uint32_t>(index));
    if (squad == nullptr || squad->leader == nullptr) return false;
    *officer = static_cast<std::int32_t>(squad->leader->ownIndex);
    *side = squad->team;
    if (character != nullptr) *character = squad->leader->characterId;
    return true;
}

// In split screen the party panel whose partner leads a squad the player watches raises its popup.
void RequestPartnerIcons(std::int32_t character) {
    if (!HudHasTwoViews()) return;
    const SBattleHud& hud = GetBattleHud();
    for (std::int32_t p = 0; p < 2; ++p) {
        auto* panel = static_cast<CHudPartyPanel*>(hud.slots[kHudPartyPanel + p]);
        if (panel == nullptr || panel->partnerCharacter != character) continue;
        panel->pendingIconKind = 0;
        panel->pendingIconValue = 1;
    }
}

}  // namespace

CMapIconLayers::CMapIconLayers() = default;

CMapIconLayers::~CMapIconLayers() {
    Release();
}

// A grid set on the object itself goes before the stage manager's; the area grid, object table and
// gate records are looked up the same way. The answer is null when neither source has one, and the
// builders then stop without making markers.
const CNavigationGrid* CMapIconLayers::Navigation() const {
    if (navigationGrid != nullptr) return navigationGrid;
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->navigationGrid : nullptr;
}

const CAreaGrid* CMapIconLayers::Areas() const {
    if (areaGrid != nullptr) return areaGrid;
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->areaGrid : nullptr;
}

const CMapObjectTable* CMapIconLayers::MapObjects() const {
    return mapObjects != nullptr ? mapObjects : GetMapObjectTable();
}

const CPtrArray* CMapIconLayers::GateRecords() const {
    if (gateRecords != nullptr) return gateRecords;
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? &roster->siteTable : nullptr;
}

// Empties the lists but keeps their storage, which Release frees afterwards. Blinks, alerts and
// routes are dropped with their pools so that their blocks become free again; the other five lists
// hold layers made one by one by the UI allocator.
void CMapIconLayers::DeleteMarkers() {
    for (CPtrArray* list : {&gateMarkers, &searchMarkers, &portraits, &gimmickMarkers, &wallMarkers})
        DropAll(*list);
    DropAll(blinkIcons, &blinkBlocks);
    DropAll(alertMarkers, &alertBlocks);
    DropAll(routes, &routeBlocks);
}

// May run again for a new stage without a Release between: the old markers are dropped, the draw
// buffers are reused and the counts go back to zero. The lists are reserved before the builders at
// the end push into them.
void CMapIconLayers::Setup(const zuno::CDX9TexContext* icons, const zuno::CDX9TexContext* background) {
    iconSet = icons;
    backgroundSet = background;
    // Markers of an earlier stage go before the lists start again.
    DeleteMarkers();
    wholeMapOfficers.Init();
    areaLayer.Init();
    gateMarkers.Reserve(kMaxGateMarkers);
    blinkIcons.Reserve(kMaxBlinkIcons);
    // As many blocks are asked for as the list may hold icons. Where fewer can be made, Create
    // falls back on the UI allocator.
    blinkBlocks.Reserve(kMaxBlinkIcons, static_cast<std::int32_t>(sizeof(CMapBlinkIcon)));
    viewLayer.Init();
    backgroundLayer.Init();
    localOfficers.Init();
    routes.Reserve(kMaxRoutes);
    routeBlocks.Reserve(kMaxRoutes, static_cast<std::int32_t>(sizeof(CMapRouteLine)));
    pulseLayer.Init();
    alertMarkers.Reserve(kMaxAlertMarkers);
    alertBlocks.Reserve(kMaxAlertMarkers, static_cast<std::int32_t>(sizeof(CMapAlertMarker)));
    searchMarkers.Reserve(kMaxSearchMarkers);
    portraits.Reserve(kMaxPortraits);
    gimmickMarkers.Reserve(kMaxGimmickMarkers);
    wallMarkers.Reserve(kMaxWallMarkers);
    objectiveLayer.Init();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        // A buffer that could not be had stays null. RunPasses then leaves that player's windows
        // out, and the next Setup tries again.
        if (iconBuffer[p] == nullptr)
            iconBuffer[p] = static_cast<MapIconCommand*>(AllocUiMemory(kIconBufferBytes));
        if (overlayBuffer[p] == nullptr)
            overlayBuffer[p] = static_cast<MapOverlayCommand*>(AllocUiMemory(kOverlayBufferBytes));
        if (iconBuffer[p] != nullptr) std::memset(iconBuffer[p], 0, kIconBufferBytes);
        if (overlayBuffer[p] != nullptr) std::memset(overlayBuffer[p], 0, kOverlayBufferBytes);
        // Zero counts keep the renderer from drawing records of the earlier stage in a slot that
        // has not been filled yet.
        for (std::int32_t d = 0; d < kSlots; ++d) iconCount[p][d] = overlayCount[p][d] = 0;
    }
    highlight = {};
    // The gimmick list comes after the gate and wall lists and adds the open crossings last, so
    // object markers get the places of the limited list first.
    BuildGateMarkers();
    BuildWallMarkers();
    BuildGimmickMarkers();
    // With the count at 0, the first pass in which a gimmick draws sees a change and rebuilds the
    // crossings.
    drawnGimmickCount = 0;
    // Makes the first pass look for walls once more. The battle timer is then read anew, and cells
    // that got a marker above are left alone.
    wallMarkersBuilt = 0;
}

void CMapIconLayers::Release() {
    // The list type is spelled out because the members are of different classes, and a plain
    // braced list of their addresses would have no common type to deduce.
    for (CMapIconLayer* layer :
         std::initializer_list<CMapIconLayer*>{&wholeMapOfficers, &areaLayer, &viewLayer, &backgroundLayer,
                                               &localOfficers, &pulseLayer, &objectiveLayer})
        layer->Release();
    // The order matters from here on: layers first, then the list storage that points to them,
    // then the blocks they were made in. FreeAll demands that no layer is left in a block.
    DeleteMarkers();
    for (CPtrArray* list : {&gateMarkers, &blinkIcons, &routes, &alertMarkers, &searchMarkers, &portraits,
                            &gimmickMarkers, &wallMarkers})
        ReleaseArrayStorage(list);
    blinkBlocks.FreeAll();
    alertBlocks.FreeAll();
    routeBlocks.FreeAll();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        FreeUiMemory(iconBuffer[p]);
        FreeUiMemory(overlayBuffer[p]);
        // Cleared because the destructor calls Release again, which would otherwise hand the same
        // memory back twice. A null pointer also tells Setup to allocate anew.
        iconBuffer[p] = nullptr;
        overlayBuffer[p] = nullptr;
        for (std::int32_t d = 0; d < kSlots; ++d) iconCount[p][d] = overlayCount[p][d] = 0;
    }
}

// Fills slot d of the window's player from its first record to the cursors' last position. The
// order of the steps is the order of the records, so moving a step changes what is appended before
// what. Steps that find a finished layer delete it before it can draw.
void CMapIconLayers::RunPasses(std::int32_t d, CMapWindow* window, std::int32_t layout, float dt) {
    if (window == nullptr) return;
    if (wallMarkersBuilt == 0) {
        // Runs once after Setup, whichever window comes first. The flag is set even when no wall
        // was found, so the grid is not scanned again in later passes.
        BuildWallMarkers();
        wallMarkersBuilt = 1;
    }
    // Two frame slots: a larger one would write past the buffers.
    if (d < 0 || d >= kSlots) return;
    window->frameSlot = d;
    const std::int32_t p = window->player;
    // An early return leaves the slot's counts from the last full pass untouched.
    if (p < 0 || p >= kPlayers || iconBuffer[p] == nullptr || overlayBuffer[p] == nullptr) return;
    MapIconCommand* icons = iconBuffer[p];
    MapOverlayCommand* overlays = overlayBuffer[p];
    // Cursors index the player's whole buffer, not the slot: slot 1 starts at icon 512 and overlay
    // 96.
    std::int32_t iconCursor = d * kIconsPerSlot;
    std::int32_t overlayCursor = d * kOverlaysPerSlot;
    const CMapWindow& w = *window;
    // Layers take seconds. The other layouts hand in a value sixty times larger, so 1.0 becomes
    // about 0.0167 here.
    if (layout != CBattleMap::kHudLayout) dt /= 60.0f;
    const bool step = Steps(w);
    // Wraps Update for the layers both windows share, so that a layer moves on once per frame
    // while it is still drawn in both windows.
    const auto stepIf = [step, dt](CMapIconLayer& layer) {
        if (step) layer.Update(dt);
    };

    // 1. The picture, first of every window.
    backgroundLayer.Update(dt);
    backgroundLayer.CollectIcons(icons, &iconCursor, w);
    // 2. Areas.
    stepIf(areaLayer);
    areaLayer.CollectIcons(icons, &iconCursor, w);
    // 3. Gates.
    for (std::int32_t i = 0; i < gateMarkers.count; ++i) {
        // Gate markers are not tested for finished; they last until DeleteMarkers, and an inactive
        // one is stepped but not drawn.
        CMapIconLayer& gate = *Item<CMapIconLayer>(gateMarkers, i);
        stepIf(gate);
        if (gate.active != 0) gate.CollectIcons(icons, &iconCursor, w);
    }
    // 4. Gimmicks; a change in how many drew moves the gate crossings.
    std::int32_t drawn = 0;
    for (std::int32_t i = 0; i < gimmickMarkers.count;) {
        CMapIconLayer& gimmick = *Item<CMapIconLayer>(gimmickMarkers, i);
        stepIf(gimmick);
        if (gimmick.finished != 0) {
            DropAt(gimmickMarkers, i);
            continue;
        }
        if (gimmick.active != 0) {
            // CollectOverlays runs only when CollectIcons answered 0. The base class answers 1 for
            // icons, so a marker that draws through overlays must override CollectIcons to answer
            // 0.
            const bool drew = gimmick.CollectIcons(icons, &iconCursor, w) != 0 ||
                              gimmick.CollectOverlays(overlays, &overlayCursor, w) != 0;
            if (drew) ++drawn;
        }
        ++i;
    }
    // Done after the loop because the rebuild removes and appends items of the very list it walks.
    // The new crossings are therefore drawn from the next pass on.
    if (drawn != drawnGimmickCount) RebuildGateCrossings();
    drawnGimmickCount = drawn;
    // 5. Walls.
    for (std::int32_t i = 0; i < wallMarkers.count;) {
        CMapIconLayer& wall = *Item<CMapIconLayer>(wallMarkers, i);
        stepIf(wall);
        if (wall.finished != 0) {
            DropAt(wallMarkers, i);
            continue;
        }
        if (wall.active != 0) wall.CollectOverlays(overlays, &overlayCursor, w);
        ++i;
    }
    // 6. Officers, then the view and partner; the squads under the player's eye blink and alert.
    CMapOfficerLayer& officers = w.mode == CBattleMap::kModeLocalView ? localOfficers : wholeMapOfficers;
    officers.CollectIcons(icons, &iconCursor, w);
    // Called directly and not through stepIf, so the view layer is updated in both windows'
    // passes.
    viewLayer.Update(dt);
    viewLayer.CollectOverlays(overlays, &overlayCursor, w);
    if (IsTwoPlayer()) viewLayer.CollectIcons(icons, &iconCursor, w);
    // The same condition as in Steps, with the HUD layout added: in split screen the recorded
    // squads are handled once per frame, in player 0's pass.
    if (layout == CBattleMap::kHudLayout && (IsOnline() || !IsTwoPlayer() || w.player == 0)) {
        if (w.mode == CBattleMap::kModeLocalView) {
            // The whole-map layer's record is the one the loop below reads; the copy gives the
            // local layer the same list.
            localOfficers.recordedCount = wholeMapOfficers.recordedCount;
            std::memcpy(localOfficers.recordedSquads, wholeMapOfficers.recordedSquads,
                        sizeof(localOfficers.recordedSquads));
        }
        // Cut to the array's size, so that a larger count cannot read past recordedSquads.
        const std::int32_t recorded =
            std::min(wholeMapOfficers.recordedCount, CMapOfficerLayer::kMaxRecordedSquads);
        for (std::int32_t i = 0; i < recorded; ++i) {
            const std::int32_t squad = wholeMapOfficers.recordedSquads[i];
            std::int32_t leader = 0;
            std::int32_t side = 0;
            std::int32_t character = 0;
            if (!SquadLeader(squad, &leader, &side, &character)) continue;
            // The answer is non-zero only when a new blink was made. A squad that stays under the
            // player's eye thus asks for its alert once, not in every frame, while the partner's
            // popup is requested each time.
            if (AddSquadTargetBlink(squad) != 0) AddAlertMarker(kSquadAlert, leader, side);
            RequestPartnerIcons(character);
        }
    }
    // 7. Mission target points.
    stepIf(objectiveLayer);
    objectiveLayer.CollectIcons(icons, &iconCursor, w);
    // 8. Blink icons; menu layouts touch only their own kinds and the squad blinks.
    const bool hud = layout == CBattleMap::kHudLayout;
    for (std::int32_t i = 0; i < blinkIcons.count;) {
        CMapBlinkIcon& blink = *Item<CMapBlinkIcon>(blinkIcons, i);
        // In a menu layout just types 7 and 9 to 12 go on. The others are neither stepped nor
        // deleted, so they resume where they stood when the HUD layout returns.
        if (!hud && blink.type != kSquadType && !IsMenuBlinkType(blink.type)) {
            ++i;
            continue;
        }
        stepIf(blink);
        if (blink.finished != 0) {
            // The alert is posted before DropAt, since the squad is read from the blink that is
            // about to be destroyed. Without a squad or leader the blink ends silently.
            if (hud && blink.type == kSquadTargetType) {
                std::int32_t leader = 0;
                std::int32_t side = 0;
                if (SquadLeader(blink.target, &leader, &side))
                    AddAlertMarker(kSquadTargetAlert, leader, side);
            }
            DropAt(blinkIcons, i, &blinkBlocks);
            continue;
        }
        // Chooses the one list a blink draws into. In the HUD layout types 12, 14 and 15 are
        // overlays and the others icons; in a menu layout 14 and 15 have been skipped above, which
        // leaves 12.
        const bool overlay =
            hud ? blink.type == kLastMenuType || blink.type == kArrowType || blink.type == kPortraitType
                : blink.type == kLastMenuType;
        if (overlay) {
            blink.CollectOverlays(overlays, &overlayCursor, w);
        } else {
            blink.CollectIcons(icons, &iconCursor, w);
        }
        ++i;
    }
    // 9. The pulse.
    stepIf(pulseLayer);
    if (pulseLayer.active != 0) pulseLayer.CollectOverlays(overlays, &overlayCursor, w);
    // 10. Routes.
    for (std::int32_t i = 0; i < routes.count;) {
        CMapIconLayer& route = *Item<CMapIconLayer>(routes, i);
        stepIf(route);
        if (route.finished != 0) {
            DropAt(routes, i, &routeBlocks);
            continue;
        }
        route.CollectOverlays(overlays, &overlayCursor, w);
        ++i;
    }
    // 11. Alerts at the map's edge.
    if (hud) SelectAlertMarkers(overlays, &overlayCursor, w, dt, step);
    // 12. Search cells.
    for (std::int32_t i = 0; i < searchMarkers.count; ++i)
        Item<CMapIconLayer>(searchMarkers, i)->CollectIcons(icons, &iconCursor, w);
    // 13. Portraits.
    for (std::int32_t i = 0; i < portraits.count;) {
        CMapIconLayer& portrait = *Item<CMapIconLayer>(portraits, i);
        stepIf(portrait);
        if (portrait.finished != 0) {
            DropAt(portraits, i);
            continue;
        }
        portrait.CollectOverlays(overlays, &overlayCursor, w);
        ++i;
    }

    // In hidden mode the records are still written and the layers still stepped, so timers and
    // deletions carry on; the zero counts alone keep the window empty.
    const bool shown = w.mode != CBattleMap::kModeHidden;
    // Stored relative to the slot: an icon cursor at 517 in slot 1 gives a count of 5.
    iconCount[p][d] = shown ? static_cast<std::uint32_t>(iconCursor - d * kIconsPerSlot) : 0u;
    overlayCount[p][d] = shown ? static_cast<std::uint32_t>(overlayCursor - d * kOverlaysPerSlot) : 0u;
}

// Works in three steps: step the showing alerts and give them places in list order, let waiting
// ones take free places, then number and draw the chosen ones. A showing alert that finds its
// group full is still stepped, so it can run out without being drawn.
void CMapIconLayers::SelectAlertMarkers(MapOverlayCommand* overlays, std::int32_t* cursor,
                                        const CMapWindow& window, float dt, bool step) {
    const bool split = !IsOnline() && IsTwoPlayer();
    const std::int32_t capacityA = split ? 2 : 3;
    const std::int32_t capacityB = split ? 1 : 2;
    // Hold pointers to the alerts, not list positions, so dropping a finished alert from the list
    // does not disturb places already given.
    CMapAlertMarker* slotsA[3] = {};
    CMapAlertMarker* slotsB[2] = {};
    std::int32_t inA = 0;
    std::int32_t inB = 0;
    for (std::int32_t i = 0; i < alertMarkers.count;) {
        CMapAlertMarker& alert = *Item<CMapAlertMarker>(alertMarkers, i);
        // Waiting alerts are left for takePending, which updates them itself; stepping them here
        // as well would count the frame twice.
        if (alert.shown == 0) {
            ++i;
            continue;
        }
        if (step) alert.Update(dt);
        if (alert.finished != 0) {
            // Dropped before it is given a place, so no slot can point to a deleted alert.
            DropAt(alertMarkers, i, &alertBlocks);
            continue;
        }
        if (alert.active != 0 && alert.alertKind >= 0 && alert.alertKind <= kLastUnitAlert) {
            if (inA < capacityA) slotsA[inA++] = &alert;
        } else if (alert.active != 0 && alert.alertKind > kLastUnitAlert &&
                   alert.alertKind <= kLastAreaAlert) {
            if (inB < capacityB) slotsB[inB++] = &alert;
        }
        ++i;
    }
    // Pending alerts fill a slot group only while it has at least two places free.
    const auto takePending = [&](CMapAlertMarker** slots, std::int32_t* taken, std::int32_t capacity,
                                 std::int32_t first, std::int32_t last) {
        // With three places, a group with one taken may fill the other two, while a group with two
        // taken leaves the third empty. The test is made once on entry, so the loop may then fill
        // the group completely.
        if (*taken >= capacity - 1) return;
        for (std::int32_t i = 0; i < alertMarkers.count && *taken < capacity; ++i) {
            CMapAlertMarker& alert = *Item<CMapAlertMarker>(alertMarkers, i);
            if (alert.shown != 0 || alert.alertKind < first || alert.alertKind > last) continue;
            alert.Update(dt);
            // One without a target is drawn this pass but stays pending.
            if (alert.targetId != -1) {
                alert.shown = 1;
                alert.slotIndex = 0;
                // The time on show counts from here, whatever the timer held while the alert was
                // waiting.
                alert.timer = 0.0f;
            }
            slots[(*taken)++] = &alert;
        }
    };
    takePending(slotsA, &inA, capacityA, 0, kLastUnitAlert);
    takePending(slotsB, &inB, capacityB, kLastUnitAlert + 1, kLastAreaAlert);
    // Both groups share one row of numbers: with two alerts in the first group and one in the
    // second they get 0, 1 and 2. The numbers are dealt out anew in every pass, so an alert moves
    // up when one before it ends.
    std::int32_t slot = 0;
    for (std::int32_t i = 0; i < inA; ++i) {
        slotsA[i]->slotIndex = slot++;
        slotsA[i]->CollectOverlays(overlays, cursor, window);
    }
    for (std::int32_t i = 0; i < inB; ++i) {
        slotsB[i]->slotIndex = slot++;
        slotsB[i]->CollectOverlays(overlays, cursor, window);
    }
}

// The one place where blinks enter the list, so its limit holds for every Add method here, and the
// casts to CMapBlinkIcon in the removal predicates rest on it. The caller fills in duration,
// repeats and the rest; null means that nothing was added.
CMapBlinkIcon* CMapIconLayers::NewBlinkIcon(std::int32_t kind, std::int32_t type, std::int32_t target) {
    if (blinkIcons.count >= kMaxBlinkIcons) return nullptr;
    CMapBlinkIcon* blink = blinkBlocks.Create<CMapBlinkIcon>();
    if (blink == nullptr) return nullptr;
    if (!blinkIcons.PushBack(blink)) {
        // The blink is not in the list yet, so it has to be given back here or its block would
        // stay taken.
        blinkBlocks.Destroy(blink);
        return nullptr;
    }
    blink->kind = kind;
    blink->type = type;
    blink->target = target;
    return blink;
}

// A negative repeats stands for an endless blink, of which one per squad, kind and type is kept. A
// finite request adds another blink without looking for an equal one. For example, alternative 1
// with typeFlag 0 gives kind 38 and type 2.
void CMapIconLayers::SetOfficerBlink(std::int32_t squad, std::int32_t alternative, std::int32_t repeats,
                                     std::int32_t typeFlag, std::int32_t keep) {
    const std::int32_t type = typeFlag != 0 ? kMenuOfficerType : kOfficerType;
    const std::int32_t kind = alternative != 0 ? kOfficerAltKind : kOfficerKind;
    if (repeats < 0) {
        const auto same = [&](const CMapIconLayer& layer) {
            const auto& b = static_cast<const CMapBlinkIcon&>(layer);
            return b.target == squad && b.kind == kind && b.type == type;
        };
        for (std::int32_t i = 0; i < blinkIcons.count; ++i) {
            const CMapBlinkIcon& b = *Item<CMapBlinkIcon>(blinkIcons, i);
            // The endless blink already there carries on undisturbed, with the keep value it was
            // given first; making it anew would restart its rhythm.
            if (same(b) && b.repeats < 0) return;
        }
        // Finite blinks of the same squad give way to the endless one. Dropping them first also
        // frees places before NewBlinkIcon checks the limit.
        DropWhere(blinkIcons, &blinkBlocks, same);
    }
    if (CMapBlinkIcon* b = NewBlinkIcon(kind, type, squad)) {
        b->altColour = alternative;
        b->duration = 1.0f;
        b->repeats = repeats;
        b->keep = keep;
    }
}

std::int32_t CMapIconLayers::AddAreaBlinkOfType(std::int32_t area, std::int32_t family, std::int32_t repeats,
                                                std::int32_t typeFlag) {
    if (CMapBlinkIcon* b = NewBlinkIcon(family != 0 ? kAreaAltKind : kAreaKind,
                                        typeFlag != 0 ? kMenuAreaType : kAreaType, area)) {
        b->duration = 0.7f;
        b->repeats = repeats;
        b->altColour = 0;
    }
    // The same answer whether or not a blink could be made, so it cannot be used to tell success.
    return kAreaBlinkAnswer;
}

void CMapIconLayers::AddSquadFlagBlink(std::int32_t index) {
    for (std::int32_t i = 0; i < blinkIcons.count; ++i) {
        const CMapBlinkIcon& b = *Item<CMapBlinkIcon>(blinkIcons, i);
        // The kind and index alone decide here; the type is left out, although the blink is given
        // the officers' type.
        if (b.kind == kSquadFlagKind && b.target == index) return;
    }
    if (CMapBlinkIcon* b = NewBlinkIcon(kSquadFlagKind, kOfficerType, index)) {
        b->duration = 1.0f;
        b->repeats = -1;
    }
}

// Answers 1 for a newly made blink and 0 when the squad already has one or no place is left.
// RunPasses relies on this to post its alert once per blink.
std::int32_t CMapIconLayers::AddSquadTargetBlink(std::int32_t squad) {
    for (std::int32_t i = 0; i < blinkIcons.count; ++i) {
        const CMapBlinkIcon& b = *Item<CMapBlinkIcon>(blinkIcons, i);
        if (b.type == kSquadTargetType && b.target == squad) return 0;
    }
    CMapBlinkIcon* b = NewBlinkIcon(kOfficerAltKind, kSquadTargetType, squad);
    if (b == nullptr) return 0;
    b->duration = 1.0f;
    b->repeats = -1;
    b->altColour = 1;
    return 1;
}

// Takes coarse cells with both corners included, hence the + 1 on the far side: cells (4, 4) to
// (5, 4) give 10000 to 15000 in x and 10000 to 12500 in z.
void CMapIconLayers::AddRectBlink(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
    if (CMapBlinkIcon* b = NewBlinkIcon(0, kRectType, 0)) {
        b->bounds[0] = static_cast<float>(x0) * kCoarseCell;
        b->bounds[1] = static_cast<float>(z0) * kCoarseCell;
        b->bounds[2] = static_cast<float>(x1 + 1) * kCoarseCell;
        b->bounds[3] = static_cast<float>(z1 + 1) * kCoarseCell;
    }
}

void CMapIconLayers::AddCellArrow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    SetupCellArrow(NewBlinkIcon(0, kArrowType, 0), 0, a, b, c, d);
}

void CMapIconLayers::AddSquadBlink(std::int32_t squad) {
    // Type 7 is the one type outside the menu range that also runs in menu layouts. Equal blinks
    // are not looked for, so a second call for the same squad adds a second one.
    if (CMapBlinkIcon* b = NewBlinkIcon(kOfficerKind, kSquadType, squad)) {
        b->duration = 1.0f;
        b->repeats = -1;
    }
}

// The type is not compared, so removing kind 14 for an id takes the HUD's and the menu's officer
// blinks with that target alike, the alternative kind 38 included.
void CMapIconLayers::RemoveBlinkIcons(std::int32_t kind, std::int32_t id) {
    DropWhere(blinkIcons, &blinkBlocks, [&](const CMapIconLayer& layer) {
        const auto& b = static_cast<const CMapBlinkIcon&>(layer);
        return b.target == id && BlinkKindMatches(b.kind, kind);
    });
}

void CMapIconLayers::RemoveBlinkIconsAt(float x, float z, std::int32_t kind) {
    // Kinds are compared exactly here, without the alternative ones. The tolerance is about
    // 0.000012, finer than the step between floats from 128 units up, so at such coordinates the
    // point must be the very same value.
    DropWhere(blinkIcons, &blinkBlocks, [&](const CMapIconLayer& b) {
        return (b.kind == kind || b.kind >= kAlwaysMatchingKind) &&
               std::fabs(b.bounds[0] - x) <= kSamePoint && std::fabs(b.bounds[1] - z) <= kSamePoint;
    });
}

void CMapIconLayers::RemoveBlinkIconsOfType(std::int32_t type) {
    DropWhere(blinkIcons, &blinkBlocks, [type](const CMapIconLayer& layer) {
        return static_cast<const CMapBlinkIcon&>(layer).type == type;
    });
}

void CMapIconLayers::RemoveMenuBlinks() {
    DropWhere(blinkIcons, &blinkBlocks, [](const CMapIconLayer& layer) {
        return IsMenuBlinkType(static_cast<const CMapBlinkIcon&>(layer).type);
    });
}

// Keeps the blinks with negative repeats, which last until they are removed by name.
void CMapIconLayers::RemoveFiniteBlinks() {
    DropWhere(blinkIcons, &blinkBlocks, [](const CMapIconLayer& layer) {
        return static_cast<const CMapBlinkIcon&>(layer).repeats >= 0;
    });
}

// One alert per kind and target; a repeated request answers 0 and changes nothing, not even the
// side. A new alert waits in the list until SelectAlertMarkers finds a place for it.
std::int32_t CMapIconLayers::AddAlertMarker(std::int32_t kind, std::int32_t id, std::int32_t side) {
    if (alertMarkers.count >= kMaxAlertMarkers) return 0;
    for (std::int32_t i = 0; i < alertMarkers.count; ++i) {
        const CMapAlertMarker& a = *Item<CMapAlertMarker>(alertMarkers, i);
        if (a.alertKind == kind && a.targetId == id) return 0;
    }
    CMapAlertMarker* alert = alertBlocks.Create<CMapAlertMarker>();
    if (alert == nullptr) return 0;
    if (!alertMarkers.PushBack(alert)) {
        alertBlocks.Destroy(alert);
        return 0;
    }
    alert->alertKind = kind;
    alert->targetId = id;
    alert->side = side;
    return 1;
}

void CMapIconLayers::AddRoute(float fromX, float fromZ, float toX, float toZ, std::int32_t officer,
                              std::int32_t other) {
    // When the list is full the new route is dropped and the older ones stay. Equal routes are not
    // looked for.
    if (routes.count >= kMaxRoutes) return;
    CMapRouteLine* route = routeBlocks.Create<CMapRouteLine>();
    if (route == nullptr) return;
    if (!routes.PushBack(route)) {
        routeBlocks.Destroy(route);
        return;
    }
    route->bounds[0] = fromX;
    route->bounds[1] = fromZ;
    route->bounds[2] = toX;
    route->bounds[3] = toZ;
    route->officer = officer;
    route->other = other;
}

void CMapIconLayers::RemoveRoutes(std::int32_t officer) {
    // A negative number names no officer, so routes stored with one are not matched here;
    // ClearRoutes removes them.
    if (officer < 0) return;
    DropWhere(routes, &routeBlocks, [officer](const CMapIconLayer& layer) {
        return static_cast<const CMapRouteLine&>(layer).officer == officer;
    });
}

void CMapIconLayers::ClearRoutes() {
    DropAll(routes, &routeBlocks);
}

void CMapIconLayers::AddSearchMarker(std::int32_t kind, std::int32_t cx, std::int32_t cz) {
    for (std::int32_t i = 0; i < searchMarkers.count; ++i) {
        const CMapSearchMarker& s = *Item<CMapSearchMarker>(searchMarkers, i);
        // A cell holds one marker whatever its kind: the first stays, and another kind can take
        // the cell after the first has been removed.
        if (s.cellX == cx && s.cellZ == cz) return;
    }
    if (searchMarkers.count >= kMaxSearchMarkers) return;
    CMapSearchMarker* marker = CreateMapIconLayer<CMapSearchMarker>();
    if (marker == nullptr) return;
    if (!searchMarkers.PushBack(marker)) {
        DestroyMapIconLayer(marker);
        return;
    }
    marker->searchKind = kind;
    marker->cellX = cx;
    marker->cellZ = cz;
}

void CMapIconLayers::RemoveSearchMarkers(std::int32_t kind) {
    DropWhere(searchMarkers, nullptr, [kind](const CMapIconLayer& layer) {
        return static_cast<const CMapSearchMarker&>(layer).searchKind == kind;
    });
}

void CMapIconLayers::ClearSearchMarkers() {
    DropAll(searchMarkers);
}

// Adds without looking for an equal marker; callers that need one per object ask HasGimmickMarker
// first. Both points of the bounds start at the same place, so the marker has no extent until a
// caller sets the second one.
CMapGimmickMarker* CMapIconLayers::NewGimmickMarker(std::int32_t markerType, std::int32_t objectIndex,
                                                    float x, float z) {
    if (gimmickMarkers.count >= kMaxGimmickMarkers) return nullptr;
    CMapGimmickMarker* marker = CreateMapIconLayer<CMapGimmickMarker>();
    if (marker == nullptr) return nullptr;
    if (!gimmickMarkers.PushBack(marker)) {
        DestroyMapIconLayer(marker);
        return nullptr;
    }
    marker->markerType = markerType;
    marker->objectIndex = objectIndex;
    marker->bounds[0] = marker->bounds[2] = x;
    marker->bounds[1] = marker->bounds[3] = z;
    return marker;
}

void CMapIconLayers::AddCellGimmickMarker(std::int32_t cx, std::int32_t cz) {
    // The index packs the cell as 100 * cx + cz, so cell (7, 12) becomes 712, and
    // RemoveCellGimmickMarker must pack it the same way. The bounds carry cell numbers here, not
    // world units.
    NewGimmickMarker(CMapGimmickMarker::kCell, cz + cx * 100, static_cast<float>(cx), static_cast<float>(cz));
}

void CMapIconLayers::RemoveCellGimmickMarker(std::int32_t cx, std::int32_t cz) {
    const std::int32_t index = cz + cx * 100;
    DropWhere(gimmickMarkers, nullptr, [index](const CMapIconLayer& layer) {
        const auto& m = static_cast<const CMapGimmickMarker&>(layer);
        return m.markerType == CMapGimmickMarker::kCell && m.objectIndex == index;
    });
}

// The type is part of the key, so one object may have markers of several types, and crossing
// indices cannot clash with those of map objects.
bool CMapIconLayers::HasGimmickMarker(std::int32_t markerType, std::int32_t objectIndex) const {
    for (std::int32_t i = 0; i < gimmickMarkers.count; ++i) {
        const CMapGimmickMarker& m = *Item<CMapGimmickMarker>(gimmickMarkers, i);
        if (m.markerType == markerType && m.objectIndex == objectIndex) return true;
    }
    return false;
}

void CMapIconLayers::AddGimmickMarker(std::int32_t markerType, std::int32_t objectIndex, float x, float z) {
    if (HasGimmickMarker(markerType, objectIndex)) return;
    NewGimmickMarker(markerType, objectIndex, x, z);
}

void CMapIconLayers::AddGimmickArea(float x, float z, float width, float depth, std::int32_t objectIndex) {
    if (CMapGimmickMarker* marker = NewGimmickMarker(CMapGimmickMarker::kArea, objectIndex, x, z))
        SetupGimmickArea(marker, x, z, width, depth, objectIndex, MapObjects());
}

void CMapIconLayers::AddGimmickBox(std::int32_t objectIndex, float x, float z, float width, float depth) {
    if (HasGimmickMarker(CMapGimmickMarker::kTriggerBox, objectIndex)) return;
    if (CMapGimmickMarker* marker = NewGimmickMarker(CMapGimmickMarker::kTriggerBox, objectIndex, x, z)) {
        // NewGimmickMarker set both points to the near corner; the far corner makes it a box.
        marker->bounds[2] = x + width;
        marker->bounds[3] = z + depth;
    }
}

// A gate lies between two cells but may be stored from either one, so both descriptions are tried.
// Side 0 of cell (7, 12) is also side 2 of cell (8, 12). Each row of the table holds the step to
// the neighbour and the side as seen from there.
CMapGateMarker* CMapIconLayers::FindGateMarker(std::int32_t cx, std::int32_t cz, std::int32_t side) const {
    static constexpr std::int32_t kAcross[4][3] = {{1, 0, 2}, {0, -1, 3}, {-1, 0, 0}, {0, 1, 1}};
    if (side < 0 || side > 3) return nullptr;
    const auto& across = kAcross[side];
    for (std::int32_t i = 0; i < gateMarkers.count; ++i) {
        CMapGateMarker* g = Item<CMapGateMarker>(gateMarkers, i);
        if (g->cellX == cx && g->cellZ == cz && g->edge == side) return g;
        if (g->cellX == cx + across[0] && g->cellZ == cz + across[1] && g->edge == across[2]) return g;
    }
    return nullptr;
}

void CMapIconLayers::BuildGateMarkers() {
    const CNavigationGrid* nav = Navigation();
    const CAreaGrid* areas = Areas();
    const CPtrArray* records = GateRecords();
    if (nav == nullptr || areas == nullptr || records == nullptr) return;
    // The five area cells along each side, from the cell's corner: the first one and the step along.
    static constexpr std::int32_t kAlongSide[4][4] = {{4, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 4, 1, 0}};
    std::int32_t gateSides = 0;
    for (std::int32_t cx = kFirstCoarseCell; cx <= kLastCoarseCell; ++cx) {
        for (std::int32_t cz = kFirstCoarseCell; cz <= kLastCoarseCell; ++cz) {
            const NavCell* cell =
                nav->GetCellAt(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz));
            if (cell == nullptr) continue;
            for (std::int32_t s = 0; s < 4; ++s) {
                // The link bit alone is not enough: one of the five area cells along the side must
                // also carry the gate byte. For side 0 of cell (7, 12) these are x 39, z 60 to 64.
                if ((cell->linkFlags[kSideSlots[s]] & kLinkGate) == 0) continue;
                const auto& along = kAlongSide[s];
                bool gate = false;
                for (std::int32_t i = 0; i < 5 && !gate; ++i)
                    gate = CellHasByte(*areas, 5 * cx + along[0] + i * along[2], 5 * cz + along[1] + i * along[3],
                                       kGateByte);
                if (!gate) continue;
                // Counted for each gate side found, with or without a matching record, so the
                // numbers follow the scan order of cx, cz and side. Changing the loops' nesting
                // would renumber the gates.
                const std::int32_t gateId = gateSides++;
                for (std::int32_t r = 0; r < records->count; ++r) {
                    const CAreaSite* site = At<CAreaSite>(*records, r);
                    if (site == nullptr || site->linkCell[0] != cx || site->linkCell[1] != cz ||
                        site->direction != static_cast<std::uint32_t>(s))
                        continue;
                    if (gateMarkers.count >= kMaxGateMarkers) return;
                    CMapGateMarker* marker = CreateMapIconLayer<CMapGateMarker>();
                    if (marker == nullptr) return;
                    if (!gateMarkers.PushBack(marker)) {
                        DestroyMapIconLayer(marker);
                        return;
                    }
                    marker->gateId = gateId;
                    marker->cellX = cx;
                    marker->cellZ = cz;
                    marker->edge = s;
                    // A state other than open counts as shut, so a sealed gate has both flags set.
                    marker->shut = site->gateStateKind == kGateOpen ? 0 : 1;
                    marker->sealed = site->gateStateKind == kGateSealed ? 1 : 0;
                    for (std::int32_t v = 0; v < CMapGateMarker::kEdgeVariants; ++v) {
                        // Variants are tried in order until one is found; the cell and edge set
                        // above have to be in place before.
                        if (marker->FindEdge(v) != 0) break;
                    }
                }
                // Ends the scan after the last number allowed, which keeps gate numbers below
                // kMaxGateMarkers even where sides without a record used some up.
                if (gateId == kMaxGateMarkers - 1) return;
            }
        }
    }
}

// Can be called again on a filled list: a cell with a marker on itself or on one of its four
// neighbours is passed over, so a repeated scan does not double the walls.
void CMapIconLayers::BuildWallMarkers() {
    if (IsGuardsBattle() && BattleTimer() < kGuardsWallTime) return;
    const CNavigationGrid* nav = Navigation();
    const CAreaGrid* areas = Areas();
    if (nav == nullptr || areas == nullptr) return;
    const auto hasWallMarker = [this](std::int32_t cx, std::int32_t cz) {
        for (std::int32_t i = 0; i < wallMarkers.count; ++i) {
            const CMapWallMarker& m = *Item<CMapWallMarker>(wallMarkers, i);
            const std::int32_t dx = m.cellX - cx;
            const std::int32_t dz = m.cellZ - cz;
            // Thins out runs of wall: with walls at cx 5, 6 and 7 in one row, 5 gets a marker, 6
            // is suppressed by it and 7 gets the next. Diagonal neighbours do not count.
            if ((dx == 0 && dz >= -1 && dz <= 1) || (dz == 0 && (dx == -1 || dx == 1))) return true;
        }
        return false;
    };
    for (std::int32_t cz = kFirstCoarseCell; cz <= kLastCoarseCell; ++cz) {
        for (std::int32_t cx = kFirstCoarseCell; cx <= kLastCoarseCell; ++cx) {
            const NavCell* cell =
                nav->GetCellAt(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz));
            if (cell == nullptr) continue;
            bool wall = false;
            for (std::int32_t k = 0; k <= kLastLinkSlot && !wall; ++k)
                wall = (cell->linkFlags[k] & kLinkWall) != 0;
            // A wall link in one of the slots 0 to 6 makes the cell a candidate; the wall byte in
            // the middle one of its 5 by 5 area cells confirms it.
            if (!wall || !CellHasByte(*areas, 5 * cx + 2, 5 * cz + 2, kWallByte) || hasWallMarker(cx, cz))
                continue;
            if (wallMarkers.count >= kMaxWallMarkers) return;
            CMapWallMarker* marker = CreateMapIconLayer<CMapWallMarker>();
            if (marker == nullptr) return;
            if (!wallMarkers.PushBack(marker)) {
                DestroyMapIconLayer(marker);
                return;
            }
            marker->cellX = cx;
            marker->cellZ = cz;
        }
    }
}

// Removes the old crossings and scans the grid for open sides again, leaving the other gimmick
// markers in place. The new ones go to the end of the list, and those beyond its limit are left
// out.
void CMapIconLayers::RebuildGateCrossings() {
    DropWhere(gimmickMarkers, nullptr, [](const CMapIconLayer& layer) {
        return static_cast<const CMapGimmickMarker&>(layer).markerType == CMapGimmickMarker::kGateCrossing;
    });
    const CNavigationGrid* nav = Navigation();
    const CAreaGrid* areas = Areas();
    if (nav == nullptr || areas == nullptr) return;
    // The middle of each side, from the cell's corner.
    static constexpr float kSideMiddle[4][2] = {{1.0f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}};
    for (std::int32_t cx = kFirstCoarseCell; cx <= kLastCoarseCell; ++cx) {
        for (std::int32_t cz = kFirstCoarseCell; cz <= kLastCoarseCell; ++cz) {
            const NavCell* cell =
                nav->GetCellAt(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz));
            if (cell == nullptr || CellHasByte(*areas, 5 * cx + 2, 5 * cz + 2, kCrossingBlockedByte))
                continue;
            for (std::int32_t s = 0; s < 4; ++s) {
                const std::int32_t k = kSideSlots[s];
                const std::uint8_t link = cell->linkFlags[k];
                const std::uint8_t value = cell->blockCounts[k];
                // A crossing needs the open bit and zero in the low four bits of its count; a
                // one-way link also needs a count of 16 or more. So a count of 16 passes both
                // ways, 0 passes just without the one-way bit, and 17 fails.
                if ((link & kLinkOpen) == 0 || (value & kValueBlocked) != 0) continue;
                if ((link & kLinkOneWay) != 0 && value < kOneWayValueLimit) continue;
                // Gives each cell side a number of its own: cell (7, 12), side 3 in slot 6,
                // becomes 4040 + 80 + 3000 + 3 = 7123. The cz part reaches 200 at most, so it
                // cannot run into the thousands of cx. That crossing lies at x 18750, z 32500.
                const std::int32_t index = kFirstCrossingIndex + 10 * (cz - 4) + 1000 * (cx - 4) + k / 2;
                AddGimmickMarker(CMapGimmickMarker::kGateCrossing, index, (static_cast<float>(cx) + kSideMiddle[s][0]) * kCoarseCell,
                                (static_cast<float>(cz) + kSideMiddle[s][1]) * kCoarseCell);
            }
        }
    }
}

// Gives the stage's objects their markers by type, then adds the open crossings. In the guards'
// mode the usable bars and floor areas remain, while trigger icons, headings, bridges and displays
// are left out.
void CMapIconLayers::BuildGimmickMarkers() {
    if (const CMapObjectTable* table = MapObjects(); table != nullptr && table->objects != nullptr) {
        const bool guards = IsGuardsBattle();
        const std::int32_t stage = table->stageNumber;
        const bool trapStage = std::find(std::begin(kTrapStages), std::end(kTrapStages), stage) != std::end(kTrapStages);
        for (std::uint32_t k = 0; k < table->objectCount; ++k) {
            const CMapObject* object = table->objects[k];
            if (object == nullptr) continue;
            std::int32_t r[4];
            object->GetCellBounds(r);
            // A rectangle turned inside out says nothing about where the object is.
            if (r[2] < r[0] || r[3] < r[1]) continue;
            const std::int32_t index = object->index;
            const float x0 = static_cast<float>(r[0]) * kCell;
            const float z0 = static_cast<float>(r[1]) * kCell;
            // The difference of the two cell numbers in world units: a rectangle from cell 35 to
            // 38 starts at 17500 and is 1500 wide.
            const float width = static_cast<float>(r[2] - r[0]) * kCell;
            const float depth = static_cast<float>(r[3] - r[1]) * kCell;
            // The middle of the rectangle's first cell, not of the whole rectangle: with the first
            // cell at 35 it is 17750 however wide the object is.
            const float centreX = x0 + 0.5f * kCell;
            const float centreZ = z0 + 0.5f * kCell;
            switch (object->type) {
                case kSwitchType:
                case kLeverType:
                case kPlateType:
                    // On stage 21 these three types get a trigger icon in place of the usable bar,
                    // and nothing in the guards' mode.
                    if (stage != kTriggerSwitchStage) {
                        AddGimmickMarker(CMapGimmickMarker::kUsableBar, index, centreX, centreZ);
                    } else if (!guards) {
                        AddGimmickMarker(CMapGimmickMarker::kTriggerIcon, index, centreX, centreZ);
                    }
                    break;
                case kTurnType:
                    // No position is given; the object's index is what ties the marker to it.
                    if (!guards) AddGimmickMarker(CMapGimmickMarker::kHeading, index, 0.0f, 0.0f);
                    break;
                case kTrapType:
                    // Both stage and size must fit: 4 cells of difference pass, 5 do not.
                    if (trapStage && !guards && r[2] - r[0] < kTrapCellLimit && r[3] - r[1] < kTrapCellLimit)
                        AddGimmickMarker(CMapGimmickMarker::kTriggerIcon, index, centreX, centreZ);
                    break;
                case kBridgeType:
                    if (!guards) AddGimmickBox(index, x0, z0, width, depth);
                    break;
                case kDisplayType:
                    if (!guards) AddGimmickMarker(CMapGimmickMarker::kDisplayIcon, index, x0, z0);
                    break;
                case kFloorType:
                    // Drawn one cell in from the rectangle's edge on all four sides, hence the two
                    // cells taken off width and depth.
                    AddGimmickArea(x0 + kCell, z0 + kCell, width - 2.0f * kCell, depth - 2.0f * kCell, index);
                    break;
                default:
                    break;
            }
        }
    }
    RebuildGateCrossings();
}

// Rebuilds the open crossings in the gimmick list; the gate markers themselves are left as they
// are. A page below 5 is also set as the background of the map's windows, while 5 or more leaves
// their pages alone.
void CBattleMap::RebuildGateMarkers(std::int32_t page) {
    for (CMapWindow& w : window) {
        if (page < 5) w.backgroundPage = page;
    }
    layers.RebuildGateCrossings();
}
