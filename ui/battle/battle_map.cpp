/*
 * Runs the battle's map windows for two players: where each window sits on screen, which part of
 * the world it covers and whether it is hidden, a whole map or a local view. Update takes pad
 * input and alerts into each player's view, lays out the windows, applies the requested modes and
 * runs the layer passes; Draw then shows what was prepared for the same slot. SetWindowMode links
 * the two halves, as it fills the window rectangles for the passes and the frame rectangles for
 * drawing. Positions pass from rect to the whole-number position records, so a layout change
 * reaches the screen only once those records are refreshed. SetupForStage has to run first,
 * because Draw does nothing until the map is ready and both texture sets are present.
 */
#include "ui/battle/battle_map.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_pack_format.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"
#include "draw2d/text/ui_color_table.h"

namespace {

// The battle flag word's bit that locks the pad switching.
constexpr std::uint32_t kBattleFlagMapKeysLocked = 0x80;
// Mission flag word: the extras of stages 13 and 17.
constexpr std::uint32_t kMissionFlagStage13Extras = 0x400;
constexpr std::uint32_t kMissionFlagStage17Extras = 0x800;
constexpr std::int32_t kClosedZoneStage = 13;
constexpr std::int32_t kStage17 = 17;

// The whole map shows 51000 world units from 9500 on, times the stage row's scale.
constexpr float kWholeMapOrigin = 9500.0f;
// At scale 1 the view ends at 9500 + 51000 = 60500, the far corner that GetStageMapBounds gives
// for stages below 30.
constexpr float kWholeMapSpan = 51000.0f;
// The local view: a square around the unit, its corner kept inside the stage.
constexpr float kLocalSpan = 15000.0f;
// These limits hold the view's corner, not its centre. With half a span of 7500, the view stops
// following a unit below 9500 or above 60500 on an axis.
constexpr float kLocalCornerMin = 2000.0f;
constexpr float kLocalCornerMax = 53000.0f;
constexpr float kLocalFrame = 220.0f;
// Below this distance from the last rounded position the local view does not move.
constexpr float kLocalFollowStep = 1.5f;
// An alert switches players farther away than 5500 units (squared).
constexpr float kAlertDistanceSquared = 30250000.0f;
constexpr float kAlertSeconds = 7.0f;
constexpr float kSlideSeconds = 0.3f;
constexpr float kSlideFromX = -400.0f;
constexpr float kSlideFromY = 350.0f;
constexpr float kMenuSize = 352.0f;
constexpr float kHudSize = 256.0f;
constexpr float kSmallSize = 160.0f;

// Depths of the local view's mask, tint and frame.
constexpr float kMaskDepth = 2.98e-7f;
// The tint passes the greater-or-equal test over the mask's tiny depth, since 0.003 is above
// 2.98e-7, and fails where the depth buffer still holds a larger value.
constexpr float kTintDepth = 0.003f;
constexpr float kFrameDepth = 1.0f;
// 0xAARRGGBB 0x4DC6D0D3 as the 2D path's word (bytes R, G, B, A).
constexpr std::uint32_t kLocalTint = 0x4DD3D0C6u;
// Engine depth-compare indices.
constexpr std::uint32_t kCompareGreaterEqual = 6;
constexpr std::uint32_t kCompareAlways = 7;
// The 2D state command that makes the mask clip every sprite of layer 2 and up.
constexpr std::int32_t kMaskStateLayer = 2;
constexpr std::uint8_t kMaskStateCompare = 6;
// The menu layouts' frame picture of the banner set, and its margin in design units.
constexpr std::int32_t kBackdropEntry = 59;
constexpr float kBackdropMargin = 24.0f;
constexpr std::int32_t kBackdropLayer = 1;
constexpr std::int32_t kExtrasTexture = 4;
constexpr std::int32_t kExtrasLayer = 8;

const CProgressRecord* Record() {
    return GetProgressRecord();
}

// Online play is read from bonusSwitch being exactly 1; without a progress record the battle
// counts as offline.
bool IsOnline() {
    const CProgressRecord* record = Record();
    return record != nullptr && record->setup.bonusSwitch == 1;
}

bool HasTwoPlayerBit() {
    const CProgressRecord* record = Record();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

// Online play wins over the second-player bit, so an online battle keeps the single-window layout
// even when that bit is set.
bool IsSplitScreen() {
    return !IsOnline() && HasTwoPlayerBit();
}

// A missing record or a run word other than 1 gives player 0, so the result can index the
// per-player arrays without a further check.
std::int32_t LocalPlayer() {
    const CProgressRecord* record = Record();
    return record != nullptr && record->RunWord(kRunLocalPlayer) == 1 ? 1 : 0;
}

// The battle manager's unit of the player (players above 1 read player 0).
const CUnit* PlayerUnit(std::int32_t player) {
    // The result is null without a manager or when the player has no unit, so callers have to test
    // it before reading a position.
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return nullptr;
    return manager->playerUnit[player >= 0 && player < CBattleManager::kPlayers ? player : 0];
}

// An event scene holds the battle.
bool EventSceneHoldsBattle() {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr && manager->eventScene.loadState == CEventScene::kStatePlaying;
}

float RoundHalfAway(float value) {
    return std::round(value);
}

// The stage-map row of the map number: signed 16-bit origin x and z, then the scale byte.
bool ReadStageMapRow(std::int32_t stage, float* originX, float* originZ, std::uint8_t* scaleByte) {
    const CParamDatabase* database = GetParamDatabase();
    // A failed lookup leaves all three outputs untouched, so SetupForStage, which passes its own
    // members, keeps the origin it had.
    if (database == nullptr || stage < 0 ||
        static_cast<std::size_t>(stage) >= database->file12853Table5.size()) {
        return false;
    }
    // The words are stored low byte first, and the 16-bit cast restores the sign: bytes 0x18 0xFC
    // form 0xFC18, which reads as -1000.
    const auto& row = database->file12853Table5[static_cast<std::size_t>(stage)];
    *originX = static_cast<float>(static_cast<std::int16_t>(row[0] | row[1] << 8));
    *originZ = static_cast<float>(static_cast<std::int16_t>(row[2] | row[3] << 8));
    *scaleByte = row[4];
    return true;
}

// Text palette entry 0 as the 2D path's word.
std::uint32_t PaletteEntry0() {
    const std::uint8_t* bytes = UiColorTable[0];
    // Byte 0 goes into the lowest byte of the word: bytes 0x10 0x20 0x30 0x40 give 0x40302010.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Cuts toward zero, so 70.4 gives 70 and -3.7 gives -3. The value has to fit in 32 bits.
std::int32_t Trunc(float value) {
    return static_cast<std::int32_t>(value);
}

// The whole of texture `index` of the set, in texels.
S2DBox WholeTexture(const zuno::CDX9TexContext* set, std::int32_t index) {
    const zuno::S_TEXTURE_RECORD* record =
        set != nullptr ? set->GetRecord(static_cast<std::uint32_t>(index)) : nullptr;
    // A missing set or record gives an empty box instead of a null access.
    if (record == nullptr) return {0, 0, 0, 0};
    return {0, 0, record->width, record->height};
}

}  // namespace

// Gives two corners, not a corner and a size: the spans are 51000 below stage 30, 64000 for stages
// 30 and 31, and 128000 from 32 on. A negative stage falls into the first group.
SMapBounds GetStageMapBounds(std::int32_t stage) {
    if (stage < 30) return {9500.0f, 9500.0f, 60500.0f, 60500.0f};
    if (stage < 32) return {7500.0f, 7500.0f, 71500.0f, 71500.0f};
    return {0.0f, 0.0f, 128000.0f, 128000.0f};
}

CBattleMap::CBattleMap() = default;

CBattleMap::~CBattleMap() = default;

// Gives both windows the square menu size first and lets the layout's case override it, so the
// size lines must stay ahead of the switch. Only rect changes here; PlaceRecords, SetupForStage or
// SetLayout carries the corners into the position records.
void CBattleMap::LayoutWindows() {
    const float size = kMenuSize * zoom;
    rect[0].width = rect[0].height = size;
    rect[1].width = rect[1].height = size;
    LayoutWindowX();
    switch (layout) {
        case 0:
            if (IsSplitScreen()) {
                // The split windows are fixed 160-unit squares one above the other. They take
                // neither the slide offset nor the zoom, so a slide does not move them.
                rect[0] = {1024.0f, 54.0f, kSmallSize, kSmallSize};
                rect[1] = {1024.0f, 375.0f, kSmallSize, kSmallSize};
            } else {
                rect[0].y = offsetY + 54.0f;
                rect[0].width = rect[0].height = kHudSize * zoom;
                rect[1].y = offsetY + 54.0f;
                rect[1].width = rect[1].height = kSmallSize * zoom;
            }
            break;
        case 1:
        case 4:
            rect[0].y = rect[1].y = offsetY + 114.0f;
            break;
        case 2:
            rect[0].y = rect[1].y = offsetY + 184.0f;
            break;
        case 3:
            rect[0].y = rect[1].y = offsetY + 213.0f;
            break;
        case 5:
            rect[0].y = offsetY + 120.0f;
            rect[1].y = offsetY + 213.0f;
            break;
        // An unknown layout number keeps the old corners, while the menu size set above still
        // applies.
        default:
            break;
    }
}

void CBattleMap::LayoutWindowX() {
    switch (layout) {
        case 0:
            if (IsSplitScreen()) {
                rect[0].x = rect[1].x = 1024.0f;
            } else {
                // At zoom 1 both HUD sizes end at the same right edge: 928 + 256 and 1024 + 160
                // are both 1184.
                rect[0].x = offsetX + 928.0f;
                rect[1].x = offsetX + 1024.0f;
            }
            break;
        case 1:
        case 2:
        case 4:
            rect[0].x = rect[1].x = offsetX + 768.0f;
            break;
        case 3:
            rect[0].x = rect[1].x = offsetX + 812.0f;
            break;
        case 5:
            rect[0].x = offsetX + 464.0f;
            rect[1].x = offsetX + 812.0f;
            break;
        default:
            break;
    }
}

// Changes only the top edges. Every layout other than 0 shares one top here, and the split tops
// ignore the slide offset.
void CBattleMap::LayoutWindowY() {
    if (layout != 0) {
        rect[0].y = rect[1].y = offsetY + 114.0f;
    } else if (IsSplitScreen()) {
        rect[0].y = 54.0f;
        rect[1].y = 375.0f;
    } else {
        rect[0].y = rect[1].y = offsetY + 54.0f;
    }
}

// Touches the widths alone; the heights have their own method, so keeping a window square takes
// both calls.
void CBattleMap::LayoutWindowWidth() {
    if (layout == 0) {
        rect[0].width = kHudSize;
        rect[1].width = kSmallSize;
    } else {
        rect[0].width = rect[1].width = kMenuSize * zoom;
    }
}

void CBattleMap::LayoutWindowHeight() {
    if (layout == 0) {
        rect[0].height = kHudSize;
        rect[1].height = kSmallSize;
    } else {
        rect[0].height = rect[1].height = kMenuSize * zoom;
    }
}

// Copies the laid-out corners into the whole-number records that SetWindowMode and
// DrawForEventScene read. Without a split only the player who owns the window is updated, and the
// other record stays as it was.
void CBattleMap::PlaceRecords() {
    if (IsSplitScreen()) {
        for (std::int32_t p = 0; p < kPlayers; ++p) {
            position[p].x = Trunc(rect[p].x);
            position[p].y = Trunc(rect[p].y);
        }
        return;
    }
    const std::int32_t k = IsOnline() ? LocalPlayer() : 0;
    position[k].x = Trunc(rect[k].x);
    position[k].y = Trunc(rect[k].y);
}

int CBattleMap::SetupForStage(std::int32_t stageNumber, const zuno::CDX9TexContext* background,
                              const zuno::CDX9TexContext* icons) {
    // The layout comes first because the position records below are copied from rect.
    LayoutWindows();
    stage = stageNumber;
    const SMapBounds bounds = GetStageMapBounds(stage);
    layers.Setup(icons, background);
    for (std::int32_t p = 0; p < kPlayers; ++p) window[p].Setup(background, bounds, stage, p);
    const CBattleMission* mission = GetBattleMission();
    RebuildGateMarkers(mission != nullptr ? mission->mapLayer : 0);
    // Fresh views drop any running alert and any saved mode of the previous stage.
    view[0] = view[1] = SView{};
    ready = 1;

    const bool split = IsSplitScreen();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        // Without a split both players start from the first window's corner.
        const SMapRect& from = rect[split ? p : 0];
        position[p].x = Trunc(from.x);
        position[p].y = Trunc(from.y);
        position[p].alpha = 1.0f;
    }

    std::uint8_t scaleByte = 0;
    // The byte divides 100, so 50 gives a scale of 2 and a whole map of 102000 units, while 200
    // gives 0.5. A zero byte is refused because it would divide by zero, and the scale then stays
    // as it was.
    if (ReadStageMapRow(stage, &originX, &originZ, &scaleByte) && scaleByte != 0) {
        scale = 100.0f / static_cast<float>(scaleByte);
    }

    // This has to follow the position, origin and scale steps, since the whole-map rectangles are
    // computed from all three.
    for (std::int32_t p = 0; p < kPlayers; ++p) SetWindowMode(kModeWholeMap, 0, p);

    // The sets are kept as plain pointers, so they must stay alive as long as the map draws. A
    // null one makes Draw return at once, even though ready is already 1.
    backgroundSet = background;
    iconSet = icons;
    if (background != nullptr && icons != nullptr) return 1;
    slideState = kAtRest;
    offsetX = offsetY = 0.0f;
    zoom = 1.0f;
    slideTime = 0.0f;
    modeKeysEnabled = 1;
    return 0;
}

// Stores the mode for the window and the slot, then computes the screen and world rectangles that
// go with it. The hidden mode computes nothing, so the window keeps its last rectangles. Indices
// out of range are ignored.
void CBattleMap::SetWindowMode(std::int32_t newMode, std::int32_t slot, std::int32_t player) {
    if (player < 0 || player >= kPlayers || slot < 0 || slot >= kSlots) return;
    CMapWindow& target = window[player];
    target.mode = newMode;
    mode[player][slot] = newMode;
    if (newMode == kModeWholeMap) {
        target.alpha = position[player].alpha;
        target.screenRect = {static_cast<float>(position[player].x), static_cast<float>(position[player].y),
                             rect[0].width, rect[0].height};
        target.worldRect = {originX + kWholeMapOrigin, originZ + kWholeMapOrigin, kWholeMapSpan * scale,
                            kWholeMapSpan * scale};
    } else if (newMode == kModeLocalView) {
        const CUnit* unit = PlayerUnit(player);
        // Without a unit there is nothing to centre on: the mode is already stored, but the
        // rectangles and the frame keep their earlier values.
        if (unit == nullptr) return;
        const float x = RoundHalfAway(unit->position.x);
        const float z = RoundHalfAway(unit->position.z);
        // The unit's position is rounded to whole units, so once the view has followed it a drift
        // of 1 is ignored and a move of 2 is taken. This keeps the view from trembling with tiny
        // movements.
        if (!(std::fabs(smoothedX - x) < kLocalFollowStep)) smoothedX = x;
        if (!(std::fabs(smoothedZ - z) < kLocalFollowStep)) smoothedZ = z;
        const float half = kLocalSpan * 0.5f;
        // Near the stage's edge the view stops and the unit leaves its centre: a unit at x 5000
        // would give the corner -2500, which is raised to 2000, so the view covers 2000 to 17000.
        target.worldRect = {std::clamp(smoothedX - half, kLocalCornerMin, kLocalCornerMax),
                            std::clamp(smoothedZ - half, kLocalCornerMin, kLocalCornerMax), kLocalSpan,
                            kLocalSpan};
        const float px = static_cast<float>(position[player].x);
        const float py = static_cast<float>(position[player].y);
        if (IsSplitScreen()) {
            target.screenRect = {px, py, rect[1].width, rect[1].height};
        } else {
            // Centres the 220-unit view in the first window and shifts it by 5. In a 256-unit
            // window that is 18 + 5 = 23 units in from the corner, so a window at 928 starts its
            // local view at 951.
            target.screenRect = {px + (rect[0].width - kLocalFrame) * 0.5f + 5.0f,
                                 py + (rect[0].height - kLocalFrame) * 0.5f + 5.0f, kLocalFrame, kLocalFrame};
        }
        target.alpha = position[player].alpha;
    }
    // The draw methods read this copy for their slot, not the window itself.
    frame[player][slot] = target.screenRect;
}

void CBattleMap::ApplyRequestedModes(std::int32_t slot) {
    if (slot < 0 || slot >= kSlots) return;
    const CBattleMission* mission = GetBattleMission();
    const bool split = IsSplitScreen();
    const bool online = IsOnline();
    const std::int32_t local = LocalPlayer();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        const bool hasWindow = split || (online ? p == local : p == 0);
        if (!hasWindow) continue;
        std::int32_t want = view[p].requested;
        // A mission value of 0 or more overrides the players' choice without changing it, so the
        // requested mode returns once the value is negative again.
        if (mission != nullptr && mission->byte940 >= 0) want = mission->byte940;
        // The local view is set again on every call because it follows the unit; the other modes
        // are set only when they change for this slot.
        if (mode[p][slot] != want || want == kModeLocalView) SetWindowMode(want, slot, p);
    }
}

// Keeps shown and requested in step: hiding clears shown, and any number other than hidden or the
// local view becomes the whole map.
void CBattleMap::SetPlayerMode(std::int32_t player, std::int32_t newMode) {
    if (player < 0 || player >= kPlayers) return;
    SView& v = view[player];
    if (newMode == kModeHidden) {
        v.shown = 0;
        v.requested = kModeHidden;
    } else {
        v.shown = 1;
        v.requested = newMode == kModeLocalView ? kModeLocalView : kModeWholeMap;
    }
}

void CBattleMap::UpdateViews(float dt) {
    // Outside the HUD layout, or with the keys off, this return also stops the alert timers, so a
    // running alert waits and goes on later.
    if (modeKeysEnabled == 0 || layout != kHudLayout) return;
    const CProgressRecord* record = Record();
    const std::uint32_t battleFlags = record != nullptr ? record->battle.progressFlags : 0;
    const CBattleMission* mission = GetBattleMission();
    const bool online = IsOnline();
    const std::int32_t local = LocalPlayer();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        if (online && p != local) continue;
        SView& v = view[p];
        std::int32_t cur =
            v.requested == kModeHidden || v.requested == kModeLocalView ? v.requested : kModeWholeMap;
        // A view that is not shown counts as hidden whatever mode it requests, so the keys step on
        // from hidden.
        if (v.shown == 0) cur = kModeHidden;
        std::int32_t next = cur;
        // While the mission's event camera holds the battle the map stays whole, whatever the pad does.
        const bool locked =
            mission != nullptr && mission->handlersPaused != 0 && mission->eventCameraActive != 0;
        if (locked) {
            next = kModeWholeMap;
        } else if ((battleFlags & kBattleFlagMapKeysLocked) == 0 && !EventSceneHoldsBattle()) {
            // The online player is on this machine's first pad even when playing as player 1.
            const std::uint32_t pressed = GetPadState(online ? 0 : p).pressed;
            if ((pressed & kPadLL) != 0) {
                // The modes form a ring of 0, 1 and 2: one key steps down and wraps from 0 to 2,
                // the other steps up and wraps from 2 to 0. With both pressed, the step down wins.
                next = next == 0 ? 2 : next - 1;
            } else if ((pressed & kPadLR) != 0) {
                next = next == 2 ? 0 : next + 1;
            }
        }
        const CUnit* unit = PlayerUnit(p);
        if (stage == kClosedZoneStage && mission != nullptr &&
            (mission->switchBits & kMissionFlagStage13Extras) != 0 && unit != nullptr) {
            const std::int32_t cx = Trunc(unit->position.x / 2500.0f);
            const std::int32_t cz = Trunc(unit->position.z / 2500.0f);
            // In cells of 2500 units the zone is z from 47500 on, plus the strip of z from 45000
            // to 47500 where x runs from 10000 up to 20000.
            const bool inside = cz > 18 || (cz == 18 && cx >= 4 && cx <= 7);
            if (inside) {
                // The local view is barred inside the zone. A player already in it is moved to the
                // whole map, and a key step that would land on it skips over it: the whole map
                // goes to hidden, and hidden goes to the whole map.
                if (cur == kModeLocalView) {
                    next = kModeWholeMap;
                } else if (next == kModeLocalView) {
                    next = cur == kModeWholeMap ? kModeHidden : kModeWholeMap;
                }
            }
        }
        if (next != cur) {
            SetPlayerMode(p, next);
            // A change made here ends the alert, so its timer cannot later put the saved mode back
            // over the new choice.
            v.alertTimer = 0.0f;
        } else if (v.alertTimer > 0.0f) {
            v.alertTimer -= dt;
            // When the alert runs out, the mode from before it returns, but only if the map is
            // still shown.
            if (v.alertTimer <= 0.0f && v.shown == 1) {
                v.requested = v.saved;
                v.saved = 0;
            }
        }
    }
}

// Brings up the whole map for a few seconds for players who are far from the point and not already
// viewing it. Only points in the first window's revealed region count, and UpdateViews restores
// the earlier mode.
void CBattleMap::AlertAt(float x, float z) {
    const bool alert[kPlayers] = {view[0].requested != kModeWholeMap,
                                  HasTwoPlayerBit() && view[1].requested != kModeWholeMap};
    if (!alert[0] && !alert[1]) return;
    if (!IsInRevealedRegion(window[0], x, z)) return;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        const CUnit* unit = alert[p] ? PlayerUnit(p) : nullptr;
        if (unit == nullptr) continue;
        const float dx = x - unit->position.x;
        const float dz = z - unit->position.z;
        // Distances are compared squared, which saves a root: offsets of 3000 and 4000 give
        // 25000000 and no alert, while 4000 and 4000 give 32000000 and raise one. Exactly 5500
        // units does not count.
        if (!(dx * dx + dz * dz > kAlertDistanceSquared)) continue;
        SView& v = view[p];
        v.alertTimer = kAlertSeconds;
        // A hidden map stays hidden and only its timer is set. The saved mode cannot be
        // overwritten by a second alert, because a view already on the whole map is filtered out
        // at the top.
        if (v.shown == 1) {
            v.saved = v.requested;
            v.requested = kModeWholeMap;
        }
    }
}

void CBattleMap::Update(float dt, std::int32_t visible, std::int32_t slot) {
    // An open popup stops both the view keys and the alert countdown.
    if (GetBattleHud().popupRequest == kHudPopupNone) UpdateViews(dt);
    // Focus timers run on the application's frame time: menu layouts pass dt in frames.
    const float frameSeconds = GetApplication().stepSeconds;
    for (CMapWindow& w : window) {
        // An id of -1 means the window has no focus; a focus whose timer has reached zero is
        // cleared in the same call.
        if (w.focusId == -1) continue;
        if (w.focusTimer > 0.0f) w.focusTimer -= frameSeconds;
        if (w.focusTimer <= 0.0f) {
            w.focusTimer = 0.0f;
            w.focusId = -1;
        }
    }
    if (slideState == kAtRest) {
        LayoutWindows();
    } else {
        slideTime += dt;
        if (slideState == kSlidingIn) {
            // The offsets shrink linearly: at 0.15 of the 0.3 seconds u is 0.5, which leaves -200
            // across and 175 down. The clamp stops a long step from overshooting the resting
            // place.
            const float u = slideTime > 0.0f ? std::clamp(slideTime / kSlideSeconds, 0.0f, 1.0f) : 0.0f;
            offsetX = (1.0f - u) * kSlideFromX;
            offsetY = (1.0f - u) * kSlideFromY;
            zoom = 1.0f;
        }
        LayoutWindows();
        // The corners have to be copied after the layout and before the modes are applied, or the
        // local view would use the previous step's place.
        PlaceRecords();
        // Tested after placing the windows, so the last sliding step has already used u = 1 and
        // the map comes to rest with both offsets at 0.
        if (slideTime > kSlideSeconds) slideState = kAtRest;
    }
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        position[p].alpha = view[p].shown != 0 && visible != 0 ? 1.0f : 0.0f;
    }
    UpdateReveal();
    // The modes are applied before the passes, which receive the windows with the rectangles set
    // here.
    ApplyRequestedModes(slot);

    const bool split = IsSplitScreen();
    if (split) {
        for (std::int32_t i = 0; i < kPlayers; ++i) {
            layers.RunPasses(slot, &window[i], layout, dt);
            if (slot >= 0 && slot < kSlots && mode[i][slot] == kModeHidden) {
                // Both split windows run their passes, so the counts of a hidden one are cleared
                // afterwards, not before. The single-window branch skips the passes instead.
                layers.iconCount[i][slot] = 0;
                layers.overlayCount[i][slot] = 0;
            }
        }
    } else if (slot >= 0 && slot < kSlots) {
        const std::int32_t k = IsOnline() ? LocalPlayer() : 0;
        if (mode[k][slot] != kModeHidden) layers.RunPasses(slot, &window[k], layout, dt);
    }

    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        for (const CMapWindow& w : window) {
            // One window on another layer than the mission's is enough, and the rebuild runs at
            // most once per update.
            if (w.backgroundPage != mission->mapLayer) {
                RebuildGateMarkers(mission->mapLayer);
                break;
            }
        }
    }
}

// Draws the windows by the modes stored for this slot; a hidden one matches neither test and draws
// nothing. A split battle in a menu layout falls through to the single-window path and shows
// player 0's map.
void CBattleMap::Draw(std::int32_t slot) {
    if (backgroundSet == nullptr || iconSet == nullptr || ready == 0 || slot < 0 || slot >= kSlots) return;
    if (IsSplitScreen() && layout == kHudLayout) {
        for (std::int32_t p = 0; p < kPlayers; ++p) {
            if (mode[p][slot] == kModeWholeMap) DrawWholeMap(p, slot);
            if (mode[p][slot] == kModeLocalView) DrawLocalView(p, 1, slot);
        }
        return;
    }
    const std::int32_t k = IsOnline() ? LocalPlayer() : 0;
    if (mode[k][slot] == kModeWholeMap) DrawWholeMap(k, slot);
    if (mode[k][slot] == kModeLocalView) DrawLocalView(k, 1, slot);
}

void CBattleMap::DrawWholeMap(std::int32_t player, std::int32_t slot) {
    RenderMapDrawList(&layers, slot, player);
    // The flush puts the map's queued sprites on screen before the stage extras are issued.
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    const SMapRect& f = frame[player][slot];
    const std::uint32_t colour = PaletteEntry0();
    if (stage == kClosedZoneStage && (mission->switchBits & kMissionFlagStage13Extras) != 0) {
        // The picture is wider than the window and hangs below it. For a 352-unit window b is 70,
        // c is 140 and e is 70: the picture starts 35 left of the window and 177 below its top,
        // and measures 422 by 210, ending 35 below the bottom edge.
        const std::int32_t b = Trunc(f.width * 80.0f / 400.0f);
        const std::int32_t c = Trunc(f.height * 160.0f / 400.0f);
        const std::int32_t e = Trunc(f.height * 80.0f / 400.0f);
        const S2DBox destination = {
            Trunc(f.x - static_cast<float>(b) / 2.0f),
            Trunc(f.y + f.height - static_cast<float>(c) - static_cast<float>(e) / 2.0f), Trunc(f.width) + b,
            c + e};
        DrawSpriteInRect(backgroundSet, destination, {0, 0, 400, 160}, &colour, kExtrasLayer, kExtrasTexture,
                         1);
    } else if (stage == kStage17 && (mission->switchBits & kMissionFlagStage17Extras) != 0) {
        const S2DBox destination = {Trunc(f.x), Trunc(f.y), Trunc(f.width), Trunc(f.height)};
        DrawSpriteInRect(backgroundSet, destination, {0, 0, 352, 352}, &colour, kExtrasLayer, kExtrasTexture,
                         1);
    }
}

// Draws the local view in steps whose order matters: the mask into the depth buffer, the tint, the
// map sprites tested against that depth, then the frame. With masked 0 only the sprites are drawn,
// still cut to the box by the scissor.
void CBattleMap::DrawLocalView(std::int32_t player, std::int32_t masked, std::int32_t slot) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    const S2DBackBuffer back = Get2DBackBuffer();
    const SMapRect& f = frame[player][slot];
    // Frames are in design units, while the viewport and scissor need back-buffer pixels; a buffer
    // twice the design size doubles each value.
    const S2DBox box = {Trunc(f.x * back.width / kDesignWidth), Trunc(f.y * back.height / kDesignHeight),
                        Trunc(f.width * back.width / kDesignWidth),
                        Trunc(f.height * back.height / kDesignHeight)};

    // The viewport is the whole back buffer again afterwards, for the 2D drawing that follows.
    const zuno::S_VIEWPORT previous = device->GetViewport();
    device->SetDepthTestEnable(1);
    device->SetDepthFunc(kCompareAlways);
    device->SetColorWriteEnable(0, 1, 1);
    device->SetDepthWriteEnable(0);
    device->SetPixelShader(nullptr);
    device->SetAlphaBlendEnable(0, 1);
    device->SetViewport(box.width, box.height, box.x, box.y, 0.0f, 1.0f);
    device->SetScissorRect(box.x, box.y, box.width, box.height);
    device->SetScissorTestEnable(1);
    // The device was set directly above, so the 2D path must forget the state it remembers, or it
    // could skip a change that is needed.
    Invalidate2DStateCache();

    if (masked != 0) {
        device->SetDepthWriteEnable(1);
        // The mask writes depth only: colour is off and the compare always passes, so it leaves a
        // shape to test against and no visible picture.
        device->SetColorWriteEnable(0, 0, 0);
        DrawSpriteAt(iconSet, box, WholeTexture(iconSet, kHudMapMaskTexture), nullptr, kMaskDepth,
                     kHudMapMaskTexture, 0);
        // The mask has to reach the device before the compare and write states change, or it would
        // be drawn with the tint's settings.
        device->FlushImmediate();
        device->SetDepthFunc(kCompareGreaterEqual);
        device->SetDepthWriteEnable(0);
        device->SetColorWriteEnable(0, 1, 1);
        device->Set2DShadingMode(0);
        device->SetTexture(0, nullptr);
        const float edges[4] = {static_cast<float>(box.x), static_cast<float>(box.y),
                                static_cast<float>(box.x + box.width),
                                static_cast<float>(box.y + box.height)};
        const float none[4] = {};
        device->DrawRectF(edges, none, kLocalTint, kTintDepth);
        device->FlushImmediate();
        Invalidate2DStateCache();
    }

    RenderMapDrawList(&layers, slot, player);

    if (masked != 0) {
        // Queued before the flush so that it takes effect among the sprites of that same flush.
        C2DStateCommand* state = Reserve2DCommand<C2DStateCommand>();
        state->depthCompare = kMaskStateCompare;
        state->blendMode = 0;
        LinkToUiDrawLayer(state, kMaskStateLayer);
    }
    Flush2DCommands(device);
    device->SetScissorTestEnable(0);

    if (masked != 0) {
        // The frame must not be cut by the mask's depth, so the compare goes back to always
        // passing.
        device->SetDepthFunc(kCompareAlways);
        device->SetDepthTestEnable(1);
        DrawSpriteAt(iconSet, box, WholeTexture(iconSet, kHudMapFrameTexture), nullptr, kFrameDepth,
                     kHudMapFrameTexture, 0);
        device->FlushImmediate();
        Invalidate2DStateCache();
    }
    device->SetViewport(previous.width, previous.height, previous.x, previous.y, previous.minDepth,
                        previous.maxDepth);
    // Comes after the viewport is restored and the scissor is off, so the highlight is not
    // confined to the local view's box.
    DrawMapHighlight(&layers);
}

// Switches between the HUD and the menu pages, keeping the HUD's view aside while a menu is open.
// The new layout is computed before the position is copied from it.
void CBattleMap::SetLayout(std::int32_t newLayout, std::int32_t player) {
    if (player < 0 || player >= kPlayers) return;
    const std::int32_t oldLayout = layout;
    layout = newLayout;
    LayoutWindows();
    SView& v = view[player];
    if (newLayout == kHudLayout) {
        // Coming back to the HUD restores the mode and visibility stored on leaving it. The saved
        // visibility is one value for the whole map, not one per player.
        v.requested = v.saved;
        v.shown = savedShown;
    } else {
        // A move between menu pages keeps the view that the HUD had.
        if (oldLayout == kHudLayout) {
            v.saved = v.requested;
            savedShown = v.shown;
        }
        v.requested = v.shown = 1;
    }
    position[player].x = Trunc(rect[0].x);
    position[player].y = Trunc(rect[0].y);
    // Recomputes the rectangles at the new place with the mode that slot 0 already has; a newly
    // requested mode is taken up by the next ApplyRequestedModes.
    SetWindowMode(mode[player][0], 0, player);
}

void CBattleMap::DrawMenuBackdrop() {
    if (layout == kHudLayout) return;
    const S2DBackBuffer back = Get2DBackBuffer();
    const float sx = back.width / kDesignWidth;
    const float sy = back.height / kDesignHeight;
    const SMapRect& r = rect[0];
    // The margin is added on both sides: a 352-unit window gets a 400-unit picture that starts 24
    // units up and to the left, all scaled to the back buffer.
    const S2DBox destination = {Trunc(r.x * sx - kBackdropMargin * sx),
                                Trunc(r.y * sy - kBackdropMargin * sy),
                                Trunc(r.width * sx + 2.0f * kBackdropMargin * sx),
                                Trunc(r.height * sy + 2.0f * kBackdropMargin * sy)};
    const CTextureSet& banners = GetUiSetC();
    const STextureSetEntry entry = banners.GetEntry(kBackdropEntry);
    DrawSpriteInRect(banners.texture, destination, {entry.x, entry.y, entry.width, entry.height}, nullptr,
                     kBackdropLayer, 0, 0);
}

// Shows the whole map during an event scene by filling window 0 directly, so the stored modes and
// frames stay as they are for normal drawing. It always uses window 0 and draw list 0; only the
// position and alpha come from the local player's record.
void CBattleMap::DrawForEventScene() {
    const std::int32_t k = IsOnline() ? LocalPlayer() : 0;
    LayoutWindows();
    CMapWindow& w = window[0];
    w.alpha = position[k].alpha;
    const SMapRect& size = rect[IsSplitScreen() ? 1 : 0];
    w.screenRect = {static_cast<float>(position[k].x), static_cast<float>(position[k].y), size.width,
                    size.height};
    w.worldRect = {originX + kWholeMapOrigin, originZ + kWholeMapOrigin, kWholeMapSpan * scale,
                   kWholeMapSpan * scale};
    RenderMapDrawList(&layers, 0, 0);
}

// Sets the starting offsets at once, so a layout made before the next Update already begins there:
// a HUD window at 928, 54 starts from 528, 404. Update then brings the offsets down to 0.
void CBattleMap::StartSlideIn() {
    slideState = kSlidingIn;
    offsetX = kSlideFromX;
    offsetY = kSlideFromY;
    zoom = 1.0f;
    slideTime = 0.0f;
}
