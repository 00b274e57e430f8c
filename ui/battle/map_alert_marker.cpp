/*
 * Turns one battle event into a label box beside the map and a line that points at it. Init leaves
 * the marker empty with shown at 0, and Update does nothing until that flag is set from outside.
 * From then on Update looks the target up in the roster and writes its world position into bounds,
 * which CollectOverlays reads to test visibility and to aim the line. The row of the box comes
 * from slotIndex, so that has to hold a real row before CollectOverlays runs. Kind, side and
 * target id together choose the lookup, the sound, the text and the pieces drawn.
 */
#include "ui/battle/map_alert_marker.h"

#include <algorithm>
#include <cmath>

#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/unit/unit.h"
#include "ui/ui_system.h"

namespace {

constexpr float kCoarseCell = 2500.0f;
constexpr float kCell = 500.0f;
constexpr std::int32_t kLastOfficerKind = 8;
constexpr std::int32_t kDefeatedKind = 2;
constexpr std::int32_t kFlashingKind = 5;
constexpr std::int32_t kAreaNameKind = 11;
constexpr std::int32_t kZoneKind = 16;
constexpr std::int32_t kLastLowClass = 3;
constexpr std::int32_t kNoArea = 255;
// System texts of the labels, by kind (0 none); kind 2 of side 0 has its own.
constexpr std::int32_t kLabelTexts[17] = {117, 116, 115, 120, 118, 119, 344, 345, 122, 114, 0, 0, 0, 121, 0, 0, 215};
constexpr std::int32_t kDefeatedOwnText = 337;
// Design-space layout of the box stack.
constexpr float kBoxLeft = 160.0f;
constexpr float kSplitBoxLeft = 164.0f;
constexpr float kBoxTop = 46.0f;
constexpr float kRowHeight = 52.0f;
constexpr std::int32_t kUnderlineWidth = 136;
constexpr std::int32_t kBoxWidth = 164;
constexpr std::int32_t kBoxHeight = 36;
constexpr std::int32_t kMaxWidening = 24;
constexpr std::int32_t kUnderlineOverlay = 9;
constexpr std::int32_t kBoxOverlay = 8;
constexpr std::int32_t kFaceOverlay = 2;
constexpr std::int32_t kFirstFrameOverlay = 3;
constexpr std::int32_t kIconOverlay = 13;
constexpr std::int32_t kTextOverlay = 12;
constexpr std::int32_t kLineOverlay = 11;
constexpr std::int32_t kLineKind = 33;
// The HUD set's layout entry of the squad icon.
constexpr std::int32_t kSquadIconEntry = 56;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGrey = MapArgb(0xFF646464u);
// Compared with a squared distance, so it stands for a gap of about 0.0035 units.
constexpr float kSamePoint = 1.1920929e-05f;

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// A squad's place on the map: its first member's while it tracks its members, else its stored one.
bool SquadPosition(const CSquad& squad, float* x, float* z) {
    if (squad.TracksMembers() == 0) {
        *x = squad.position[0];
        *z = squad.position[1];
        return true;
    }
    // One slot more than memberCount is scanned, capped at the array size: a count of 4 looks at
    // slots 0 to 4.
    const std::uint32_t slots = std::min<std::uint32_t>(squad.memberCount + 1u, CSquad::kSlots);
    for (std::uint32_t i = 0; i < slots; ++i) {
        const CUnitController* member = squad.members[i];
        // Empty slots and members without a unit are passed over; the first member with a unit
        // gives the position.
        if (member == nullptr || member->unit == nullptr) continue;
        *x = member->unit->position.x;
        *z = member->unit->position.z;
        return true;
    }
    // x and z stay unwritten here, and Update then keeps the position it already had.
    return false;
}

}  // namespace

int CMapAlertMarker::Init() {
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    alertKind = kNoKind;
    targetId = -1;
    side = kNoSide;
    shown = 0;
    soundPlayed = 0;
    slotIndex = -1;
    timer = 0.0f;
    faceId = 0;
    return 1;
}

std::int32_t CMapAlertMarker::SoundCue(std::int32_t kind, std::int32_t side, std::int32_t officerClass,
                                       std::int32_t officerSide) {
    switch (kind) {
        case kDefeatedKind:
            // For this kind the officer's own side decides and the alert's side plays no part.
            // Class 2 of side 1 gives 25, while class 4 gives -1 for either side.
            if (officerClass > kLastLowClass) return -1;
            if (officerSide == 0) return 26;
            return officerSide == 1 || officerSide == 2 ? 25 : -1;
        case 4: return 27;
        case 5: return 26;
        case 8: return 28;
        case kZoneKind: return side == 0 ? 25 : 27;
        default: return -1;
    }
}

std::int32_t CMapAlertMarker::BoxWidening(std::int32_t kind, std::int32_t labelWidth) {
    // The reserve is the room the pictures take: a portrait for kinds 0 to 7, and the squad icon
    // as well for 6 and 7. Kind 3 with a label of 110 uses 146 and widens by 10; kind 6 with a
    // label of 100 uses 168, which is 32 too many, and is held to 24.
    const std::int32_t reserve = kind == 6 || kind == 7 ? 68 : kind >= 0 && kind <= 7 ? 36 : 0;
    const std::int32_t used = reserve + labelWidth;
    return used > kUnderlineWidth ? std::min(used - kUnderlineWidth, kMaxWidening) : 0;
}

const char* CMapAlertMarker::LabelText() const {
    if (alertKind == kDefeatedKind && side == 0) return GetSystemText(kDefeatedOwnText);
    if (alertKind == kAreaNameKind) {
        const CBattleRoster* roster = GetBattleRoster();
        // Negative ids are refused before the cast, which would turn -1 into a huge unsigned
        // index.
        const CBattleArea* area = roster != nullptr && targetId != kNoArea && targetId >= 0
                                      ? roster->GetArea(static_cast<std::uint32_t>(targetId))
                                      : nullptr;
        return area != nullptr ? area->GetNameText() : "";
    }
    // The range test has to come before the table read: the table ends at kind 16, and an idle
    // marker holds 17. Kinds with a 0 entry, such as 12, give an empty text.
    if (alertKind < 0 || alertKind > kZoneKind || kLabelTexts[alertKind] == 0) return "";
    const char* text = GetSystemText(static_cast<std::uint32_t>(kLabelTexts[alertKind]));
    return text != nullptr ? text : "";
}

void CMapAlertMarker::Update(float dt) {
    // The timer also stands still while the marker is pending, so its 5 s and 90 s count from the
    // first showing.
    if (shown == 0) return;
    const CBattleRoster* roster = GetBattleRoster();
    // 1. The target, and the sound of its kind once.
    std::int32_t cue = -1;
    if (roster != nullptr && alertKind >= 0 && alertKind <= kLastOfficerKind) {
        if (const COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(targetId))) {
            faceId = officer->portrait;
            float x = 0.0f;
            float z = 0.0f;
            // The officer's unit comes first and his own squad second. With neither, bounds keep
            // the last known place and the marker goes on pointing there.
            if (const CUnit* unit = officer->GetUnit()) {
                bounds[0] = unit->position.x;
                bounds[1] = unit->position.z;
            } else if (officer->ownSquad != nullptr && SquadPosition(*officer->ownSquad, &x, &z)) {
                bounds[0] = x;
                bounds[1] = z;
            }
            cue = SoundCue(alertKind, side, officer->kind, officer->team);
        }
    } else if (roster != nullptr && (alertKind == 9 || alertKind == kAreaNameKind || alertKind == 13)) {
        if (targetId >= 0) {
            if (const CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(targetId))) {
                // Adding 1 gives the far edge of the coarse cell, not its middle: cell 3 becomes
                // 10000.
                bounds[0] = (static_cast<float>(area->centreCell[0]) + 1.0f) * kCoarseCell;
                bounds[1] = (static_cast<float>(area->centreCell[1]) + 1.0f) * kCoarseCell;
            }
        }
    } else if (roster != nullptr && alertKind == kZoneKind && targetId >= 0 && targetId < roster->gateTable.count) {
        if (const CAreaGate* zone = roster->GetGate(static_cast<std::uint32_t>(targetId))) {
            // The two corner cells may come in either order, so the smaller of each pair gives the
            // low corner. Cells 12 and 9 give 4500.
            bounds[0] = static_cast<float>(std::min(zone->cellX[0], zone->cellX[1])) * kCell;
            bounds[1] = static_cast<float>(std::min(zone->cellZ[0], zone->cellZ[1])) * kCell;
            cue = SoundCue(alertKind, side, 0, side);
        }
    }
    // 2.
    if (soundPlayed == 0 && cue >= 0) {
        GetSeManager().PlaySeByCodeEx(static_cast<std::uint32_t>(cue), 0);
        soundPlayed = 1;
    }
    // 3. Shown for 5 s, then kept out of the stack until 90 s have passed.
    if (timer >= kLifetimeSeconds) {
        slotIndex = -1;
        finished = 1;
        return;
    }
    // Only active drops here. The marker lives on with finished at 0, and its target is still
    // followed.
    if (timer >= kShownSeconds) active = 0;
    timer += dt;
}

int CMapAlertMarker::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    const float x = bounds[0];
    const float z = bounds[1];
    if (window.mode == 2 || !IsInRevealedRegion(window, x, z)) return 1;
    const char* label = LabelText();
    std::int32_t width = 0;
    CTextContext* text = GetDrawingTextContext();
    // Without a text context the width stays 0, and the box keeps its normal size.
    if (label[0] != '\0' && text != nullptr) CTextContext::MeasureText(text, label, &width, nullptr, nullptr);
    const std::int32_t e = BoxWidening(alertKind, width);
    const float fe = static_cast<float>(e);
    const bool split = IsMapSplitScreen();
    // The left edge moves out by the widening and the box grows by the same amount, so its right
    // edge stays put: 4 units inside the window normally, exactly on its edge in split screen.
    const float bx = window.screenRect.x - (split ? kSplitBoxLeft : kBoxLeft) - fe;
    // Rows are 52 units apart: row 2 starts 150 below the window's top, or 104 in split screen.
    const float by = window.screenRect.y + (split ? 0.0f : kBoxTop) + kRowHeight * static_cast<float>(slotIndex);
    const std::int32_t X = Trunc(bx);
    const std::int32_t Y = Trunc(by);
    const S2DBox underline = {X + 20 + e, Y + 43, kUnderlineWidth, 4};
    AddMapOverlay(list, count, window, kUnderlineOverlay, 0, underline, kWhite, underline, 0.0f, nullptr);
    std::uint32_t boxColour = kWhite;
    if (alertKind == kFlashingKind) {
        // The green and blue parts rise together while red stays full, so the box goes from red
        // towards white. A phase of 0.25 gives 190. The value has to stay below 256, or the shift
        // would spill into the red byte.
        const std::uint32_t v =
            static_cast<std::uint32_t>(Trunc(127.0f + 255.0f * GetUiClockPhase(0.5f, 0.0f)));
        boxColour = 0xFFFF0000u | v << 8 | v;
    }
    const S2DBox box = {X, Y + 12, kBoxWidth + e, kBoxHeight};
    AddMapOverlay(list, count, window, kBoxOverlay, 0, box, boxColour, box, 0.0f, nullptr);
    if (alertKind >= 0 && alertKind <= 7) {
        const S2DBox face = {0, 0, 64, 64};
        const S2DBox at = {Trunc(bx + 16.0f), Trunc(by + 2.0f), 40, 40};
        AddMapOverlay(list, count, window, kFaceOverlay, faceId, face, alertKind == kDefeatedKind ? kGrey : kWhite, at,
                      0.0f, nullptr);
        // Sides 0 and 1 take frames 3 and 4; any other side, including none, shares frame 5.
        const std::int32_t frame = kFirstFrameOverlay + (side == 0 || side == 1 ? side : 2);
        AddMapOverlay(list, count, window, frame, 0, face, kWhite, at, 0.0f, nullptr);
    }
    if (alertKind == 6 || alertKind == 7) {
        const CTextureSet& hud = GetUiSetB();
        S2DBox icon = {};
        // With a set too short for the entry the source stays empty, but the command is still
        // added.
        if (hud.entryCount > kSquadIconEntry) {
            const STextureSetEntry entry = hud.GetEntry(kSquadIconEntry);
            icon = {entry.x, entry.y, entry.width, entry.height};
        }
        AddMapOverlay(list, count, window, kIconOverlay, 0, icon, kWhite, {Trunc(bx + 60.0f), Trunc(by + 13.0f), 32, 32},
                      0.0f, nullptr);
    }
    const std::int32_t textColour = side == 0 ? 17 : side == 1 ? 18 : 19;
    const bool portrait = alertKind >= 0 && alertKind <= 5;
    const bool squad = alertKind == 6 || alertKind == 7;
    // t moves the text right past the pictures and m is the width left for it. A portrait gives 40
    // and 80, portrait and icon give 72 and 40, and a plain label gives 0 and 120.
    const std::int32_t t = portrait ? 40 : squad ? 72 : 0;
    const std::int32_t m = portrait ? 80 : squad ? 40 : 120;
    AddMapOverlay(list, count, window, kTextOverlay, textColour, {0, 0, 20, 20}, kWhite, {X + 20 + t, Y + 20, m + e, 0},
                  0.0f, label);
    // 10. The line from the box to the event.
    if (zuno::CDX9GraphicsDevice::GetDevice() == nullptr) return 1;
    // The widening in bx cancels out here, so the line starts at the same point whatever the
    // length of the label.
    const float startX = bx + 156.0f + fe;
    const float startY = by + 45.0f;
    const float dx = MapToScreenX(window, x) - startX;
    const float dy = MapToScreenY(window, z) - startY;
    // The division by the length further down needs this test: an event right at the start point
    // would divide by zero.
    if (dx * dx + dy * dy <= kSamePoint) return 1;
    const float length = std::sqrt(dx * dx + dy * dy);
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kLineKind, &source, &w, &h, window);
    // The line is a flat strip, as long as the distance and 4 units high, turned to the event's
    // direction. Lifting it by 2 centres its thickness on the start point.
    AddMapOverlay(list, count, window, kLineOverlay, 0, source, kWhite,
                  {Trunc(startX), Trunc(startY - 2.0f), Trunc(length), 4}, std::atan2(dy / length, dx / length),
                  nullptr);
    return 1;
}
