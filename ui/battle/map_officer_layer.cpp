/*
 * Turns squads and unit controllers into icon draw commands for the battle map. CollectIcons picks
 * one of two passes by the layer's local flag; each walks the roster, filters, asks a selector for
 * an icon kind and target data, then stores kind, emphasis and bounds in the layer before
 * EmitOfficerIcon reads them back. Both selectors gather their own inputs and share ChooseKind for
 * the ranking. In the whole-map pass, small kinds are merged by cell and side into a sorted buffer
 * that Init allocates, and DrawClusters draws them last.
 */
#include "ui/battle/map_officer_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/text/ui_color_table.h"
#include "game/battle/battle_mission.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "math/trigonometry.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// World units per area cell. Dividing by it and casting truncates, so x = 12600 gives cell 5.
constexpr float kCoarseCell = 2500.0f;
// The kind a layer holds while it has nothing to draw, and the first kind that draws nothing.
constexpr std::int32_t kNoKind = 66;
constexpr std::int32_t kFirstHiddenKind = 63;
// SquadIconKindTable: by side, columns 0 (leader) to 5 (target).
constexpr std::int32_t kSquadIconKinds[3][6] = {{8, 5, 23, 20, 2, 26}, {9, 6, 24, 21, 3, 27}, {10, 7, 25, 22, 4, 28}};
constexpr std::int32_t kTargetColumn = 5;
// First of three consecutive kinds, indexed by adding side 0 to 2: 42, 43 and 44. They serve both
// as main icons and as the underlay that EmitOfficerIcon puts beneath other kinds.
constexpr std::int32_t kReadyKinds = 42;
constexpr std::int32_t kGarrisonKinds = 45;
constexpr std::int32_t kSpecialKind = 53;
// Equal to the small kind of side 2, so IsSmallKind also accepts the icon of a side above 2.
constexpr std::int32_t kOtherSideKind = 4;
constexpr std::int32_t kLeaderKinds = 8;
constexpr std::int32_t kRingKind = 51;
constexpr std::int32_t kSmallKinds = 2;
constexpr std::uint8_t kSpecialUnitKind = 183;
// One past the last side, so a single range test covers both "no frame" and a valid side.
// EmitOfficerIcon also uses it as the side of an icon whose squad can't be found.
constexpr std::int32_t kNoFrame = 3;
constexpr std::int32_t kUnderlayLayer = 6;
constexpr std::int32_t kRingLayer = 13;
// Cluster cells lie 4 cells in from the stage's corner, 21 each way.
constexpr std::int32_t kClusterOffset = 4;
// The highest cell index, not a count: the range tests accept 20 itself.
constexpr std::int32_t kClusterCells = 20;
// Indexed by side. For sides 1 and 2 these differ from GetOfficerIconLayer, which gives both small
// kinds layer 3.
constexpr std::int32_t kClusterLayers[3] = {2, 4, 3};
// Squad flags.
constexpr std::uint32_t kSquadActive = 0x1;
constexpr std::uint32_t kSquadExcluded = 0x2 | 0x8 | 0x10 | 0x20000;
constexpr std::uint32_t kSquadFormed = 0x4;
constexpr std::uint32_t kSquadOut = 0x10;
constexpr std::uint32_t kSquadLeaderless = 0x20;
constexpr std::uint32_t kSquadTracksMembers = 0x40;
// Officer state bits.
constexpr std::uint64_t kOfficerExists = 0x1;
constexpr std::uint64_t kOfficerHidden = 0x8;
constexpr std::uint64_t kOfficerDown = 0x10;
constexpr std::uint64_t kOfficerWithdrawn = 0x20;
constexpr std::uint64_t kOfficerRetreating = 0x80;
// The special-state word's bit of a player's target officer.
constexpr std::uint32_t kPlayerTarget = 0x400;
// Unit controller flags.
constexpr std::uint32_t kMemberDown = 0x4;
constexpr std::uint32_t kMemberPlayer = 0x2;
constexpr std::uint32_t kMemberOwnSquad = 0x40;
constexpr std::uint32_t kMemberNamed = 0x800000;
// The HUD popup that hides the target kinds.
constexpr std::int32_t kTargetPopup = 1;
constexpr std::uint8_t kShownSlot = 1;
constexpr std::uint8_t kActiveList = 1;

std::uint32_t Palette0() {
    // The bytes are packed by shifts, first byte lowest, so the result does not depend on the
    // machine's byte order and the fourth byte ends up as the alpha that AlphaOf reads.
    const std::uint8_t* c = UiColorTable[0];
    return static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
           static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[3]) << 24;
}

std::uint32_t WithAlpha(std::uint32_t colour, std::int32_t alpha) {
    // The clamp keeps a computed alpha from wrapping: without it 256 would shift out to 0, and -1
    // would become fully opaque.
    return (colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

std::int32_t AlphaOf(std::uint32_t colour) {
    return static_cast<std::int32_t>(colour >> 24);
}

// The pulse of emphasis 0x2: side 0 half a second ahead of the others.
float PulseFactor(std::int32_t side) {
    const float p = GetUiClockPhase(1.0f, side != 0 ? 0.5f : 0.0f);
    // The factor runs from 384 / 512 = 0.75 when the cosine is 0 to 512 / 512 = 1 when it is 1 or
    // -1, so a pulsing icon shrinks from its normal size and never grows past it.
    return (std::fabs(FastCos(kPi * p)) * 128.0f + 384.0f) / 512.0f;
}

bool IsSmallKind(std::int32_t kind) {
    return kind >= kSmallKinds && kind <= kSmallKinds + 2;
}

bool IsTargetKind(std::int32_t kind) {
    // These are the values of the target column in kSquadIconKinds; the two must change together.
    return kind >= 26 && kind <= 28;
}

// The common squad filter, but for the position.
bool PassesSquadFilter(const CSquad& squad) {
    if ((squad.flags & kSquadActive) == 0 || (squad.flags & kSquadExcluded) != 0) return false;
    if (squad.HasStateBit16() != 0 || squad.HasStateBit24() != 0) return false;
    const COfficer* leader = squad.leader;
    // A squad that passes has a leader, and both collecting passes rely on this when they use
    // squad->leader without a null test.
    return leader != nullptr && leader->HasExtFlagBit9() == 0 && leader->HasState(kOfficerWithdrawn) == 0;
}

bool IsInMissionOfficerList(const COfficer& officer) {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return false;
    const CMissionPlayerRecord& list = mission->players[1];
    // The stored count is capped at the array size, so a larger count can't run the loop past the
    // list.
    const std::uint32_t n = std::min<std::uint32_t>(list.officerCount, CMissionPlayerRecord::kListSize);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (list.officers[i] == officer.ownIndex) return true;
    }
    return false;
}

// Kinds 8 to 10 for the formed squad of a listed leader, unless it shows a target kind.
std::int32_t LeaderOverride(const CSquad& squad, std::int32_t kind) {
    const COfficer* leader = squad.leader;
    if (IsTargetKind(kind) || leader == nullptr || (squad.flags & kSquadFormed) == 0) return kind;
    // The leader's own squad is tested as well as the one being drawn, since the two need not be
    // the same. It must be formed and must not be leaderless.
    const CSquad* own = leader->ownSquad;
    if (own == nullptr || (own->flags & kSquadFormed) == 0 || (own->flags & kSquadLeaderless) != 0) return kind;
    if (!IsInMissionOfficerList(*leader)) return kind;
    // Team 1 gives kind 9, for example. The kind range covers teams 0 to 2 only, and a higher team
    // gets kind 0.
    return squad.team <= 2 ? kLeaderKinds + squad.team : 0;
}

// The area of the side at the point (not released); false without a roster.
bool IsInOwnSideArea(float x, float z, std::int32_t side) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return false;
    const CBattleArea* area = roster->FindAreaByCell(static_cast<std::int32_t>(x / kCoarseCell),
                                                     static_cast<std::int32_t>(z / kCoarseCell));
    return area != nullptr && (area->flags & CBattleArea::kReleased) == 0 && area->owner == side;
}

bool Hidden(const CMapWindow& window, float x, float z) {
    // While no regions are loaded nothing counts as hidden; the region lookup is made only once
    // they are.
    return window.regionsLoaded != 0 && !IsInRevealedRegion(window, x, z);
}

std::int32_t SquadIndexOf(const CSquad* squad) {
    // The -1 for no squad is a value that EmitOfficerIcon accepts and treats as "no owner".
    return squad != nullptr ? static_cast<std::int32_t>(squad->ownIndex) : -1;
}

// What the two selections share, after their own inputs are gathered.
struct SIconInputs {
    bool formed;
    bool isLeader;
    bool bit15;
    bool bit22;
    bool ready;
    bool special;
    std::int32_t unitClass;
    std::int32_t side;
    // Set for unit classes above 3, and by the squad selector also for leaderless squads. It
    // outranks the other column choices in ChooseKind.
    bool classColumn4;
};

std::int32_t ChooseKind(const SIconInputs& in, bool target, std::int32_t* frameSide) {
    std::int32_t kind = 0;
    // The order of the tests is the ranking: foreign side, target, bit 22, then the column.
    // Testing the side first also keeps the table lookups below within their three rows, given a
    // side that is not negative.
    if (in.side > 2) {
        kind = kOtherSideKind;
    } else if (target) {
        kind = kSquadIconKinds[in.side][kTargetColumn];
    } else if (in.bit22) {
        kind = kGarrisonKinds + in.side;
    } else {
        std::int32_t column = 1;
        bool special = false;
        // The first match wins: class column, leader, special, bit 15, then classes 2 and 3. A
        // leader of the special unit kind therefore shows the leader icon.
        if (in.classColumn4) {
            column = 4;
        } else if (in.isLeader) {
            column = 0;
        } else if (in.special) {
            special = true;
        } else if (in.bit15) {
            column = 3;
        } else if (in.unitClass == 2 || in.unitClass == 3) {
            column = 2;
        }
        if (special) {
            kind = kSpecialKind;
        } else if (in.ready && (column == 2 || column == 4)) {
            // Readiness replaces the icon only in columns 2 and 4. On side 1 a ready unit of class
            // 2 gets kind 43, while a ready leader keeps kind 9 and is marked through frameSide
            // instead.
            kind = kReadyKinds + in.side;
        } else {
            kind = kSquadIconKinds[in.side][column];
        }
    }
    // A ready kind gets no frame, because the frame is drawn with the same kind and would put the
    // icon beneath itself.
    const bool readyKind = kind >= kReadyKinds && kind <= kReadyKinds + 2;
    *frameSide = in.ready && !readyKind && in.side <= 2 ? in.side : kNoFrame;
    return kind;
}

// The first shown target point among the officer's objectives; -1 none. Units skip the focused one.
std::int32_t FindTargetPoint(const COfficer& officer, const CMapWindow& window, bool unit) {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || mission->eventGroups == nullptr) return -1;
    const std::uint32_t objectives = officer.CountObjectives();
    // Groups form the outer loop, so the order of the mission's groups decides which id is
    // returned, ahead of the order of the officer's own objectives.
    for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
        const CMissionEventGroup* group = mission->eventGroups[g];
        if (group == nullptr) continue;
        for (std::uint32_t n = 0; n < objectives; ++n) {
            const std::int32_t id = officer.GetObjectiveId(n);
            for (std::uint32_t s = 0; s < CMissionEventGroup::kSlots; ++s) {
                const CGroupSlot* slot = group->GetSlot(s);
                if (slot == nullptr || slot->key != id) continue;
                const bool shown = slot->state == kShownSlot;
                // The two callers treat the focused id in opposite ways. For a unit a shown slot
                // counts only if it is not the focus; for a squad the focus counts even when its
                // slot is not shown.
                if (unit ? shown && id != window.focusId : shown || id == window.focusId) return id;
            }
        }
    }
    return -1;
}

// Whether a mission target list names the officer; *onPanel when the list's objective is the one the
// window's panel shows (any list for units).
bool IsListedTarget(const COfficer* officer, const CMapWindow& window, bool kindOneTest, bool unit, bool* onPanel) {
    *onPanel = false;
    // *onPanel is cleared before this first exit, so callers can read it whatever the result.
    if (officer == nullptr) return false;
    if (officer->HasState(kOfficerExists) == 0 || officer->HasState(kOfficerHidden | kOfficerWithdrawn) != 0 ||
        officer->HasActiveSquad() == 0 || officer->HasExtFlagBit9() != 0)
        return false;
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || mission->eventGroups == nullptr) return false;
    bool listed = false;
    for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
        const CMissionEventGroup* group = mission->eventGroups[g];
        if (group == nullptr) continue;
        for (std::uint32_t o = 0; o < CMissionEventGroup::kObjectives; ++o) {
            const CMissionObjective* list = group->GetObjective(o);
            if (list == nullptr || list->state != kActiveList) continue;
            const std::uint32_t n = std::min<std::uint32_t>(list->officerCount, SMissionObjectiveImage::kOfficers);
            for (std::uint32_t e = 0; e < n; ++e) {
                const SRecordOfficer& entry = list->officers[e];
                if (entry.officer != officer->ownIndex) continue;
                // The entry's flag selects which test applies. Flag 0 needs only the officer's own
                // bit; flag 1 also needs the officer not to be down and the caller's condition,
                // which is the formed flag for squads and the named flag for units.
                const bool match = (entry.flag == 0 && officer->HasExtFlag2Bit7() != 0) ||
                                   (entry.flag == 1 && officer->HasState(kOfficerDown) == 0 &&
                                    officer->HasExtFlag3Bit7() != 0 && kindOneTest);
                if (!match) continue;
                listed = true;
                // The search goes on after a match, because a later list naming the same officer
                // may be the one on the panel.
                if (unit || list->panelEntry == window.objectiveValue) *onPanel = true;
            }
        }
    }
    return listed;
}

void Record(CMapOfficerLayer* layer, const CSquad* squad) {
    // A full list drops further squads silently. Duplicates are not filtered, so a reader of
    // recordedSquads may meet the same index more than once.
    if (layer == nullptr || squad == nullptr || layer->recordedCount >= CMapOfficerLayer::kMaxRecordedSquads) return;
    layer->recordedSquads[layer->recordedCount++] = SquadIndexOf(squad);
}

void SetDefaults(std::int32_t* targetFlag, std::int32_t* targetId, std::int32_t* frameSide) {
    *targetFlag = 0;
    *targetId = -1;
    *frameSide = kNoFrame;
}

bool PopupHidesTargets() {
    // Both selectors ask this after the target search, so the popup removes the target kind and
    // flag but leaves targetId and the recorded squads as they are.
    return GetBattleHud().popupRequest == kTargetPopup;
}

}  // namespace

bool GetSquadMapPosition(const CSquad* squad, float* x, float* z) {
    // On this failure x and z are left untouched; callers must have set them beforehand or check
    // the result.
    if (squad == nullptr) return false;
    if ((squad->flags & kSquadTracksMembers) != 0) {
        // One slot more than memberCount is examined, so a count of 0 still looks at slot 0. The
        // cap keeps the index within the member array.
        const std::uint32_t n = std::min<std::uint32_t>(squad->memberCount + 1u, CSquad::kSlots);
        for (std::uint32_t i = 0; i < n; ++i) {
            const CUnitController* member = squad->members[i];
            // Empty slots are passed over and the first occupied one gives the position. If all
            // are empty, the squad's stored position below is used.
            if (member == nullptr) continue;
            zuno::S_VECTOR4 p{};
            member->GetWorldPosition(&p);
            *x = p.x;
            *z = p.z;
            return true;
        }
    }
    *x = squad->position[0];
    *z = squad->position[1];
    return true;
}

std::int32_t GetSquadEmphasis(const CSquad* squad) {
    if (squad == nullptr) return 0;
    std::int32_t flags = 0;
    if (squad->orderKind == 2 || squad->followedSquad != CSquad::kNone) flags |= CMapOfficerLayer::kPulse;
    const COfficer* leader = squad->leader;
    // The two warning blinks are limited to formed squads of team 0, while the pulse above applies
    // to any team.
    if ((squad->flags & kSquadFormed) != 0 && squad->team == 0 && leader != nullptr) {
        if ((leader->warningBits & 0x1) != 0) flags |= CMapOfficerLayer::kBlink;
        if ((leader->warningBits & 0x2) != 0) flags |= CMapOfficerLayer::kFastBlink;
    }
    return flags;
}

std::int32_t GetMemberEmphasis(const CUnitController* controller) {
    if (controller == nullptr) return 0;
    std::int32_t flags = 0;
    if (controller->target != nullptr) flags |= CMapOfficerLayer::kPulse;
    const COfficer* officer = controller->officer;
    const bool ownSide = officer != nullptr && officer->team == 0;
    // The blink comes from the officer's warning bit, but only a controller with the named flag
    // shows it, so other controllers that refer to the same officer do not blink with it.
    if ((controller->state & kMemberNamed) != 0 && ownSide && (officer->warningBits & 0x1) != 0)
        flags |= CMapOfficerLayer::kBlink;
    if (ownSide && controller->ShowsSpecialMarker() != 0) flags |= CMapOfficerLayer::kFastBlink;
    return flags;
}

std::int32_t SelectSquadIconKind(CMapOfficerLayer* layer, const CSquad* squad, const COfficer* leader,
                                 std::int32_t* targetFlag, std::int32_t* targetId, std::int32_t* frameSide,
                                 const CMapWindow& window) {
    // Set before the null test so that the outputs hold usable values on the early return too.
    SetDefaults(targetFlag, targetId, frameSide);
    if (squad == nullptr) return kSmallKinds;
    // Formed here also excludes leaderless squads. With it false, the leader-based inputs below
    // stay false and the icon comes from the unit class and side, unless the squad is a target.
    const bool formed = (squad->flags & kSquadFormed) != 0 && (squad->flags & kSquadLeaderless) == 0;
    const CUnitController* first = squad->members[0];
    SIconInputs in{};
    in.formed = formed;
    in.isLeader = formed && leader != nullptr && leader->IsLeader() != 0;
    in.bit15 = formed && leader != nullptr && leader->HasStateBit15() != 0;
    in.bit22 = formed && leader != nullptr && leader->HasStateBit22() != 0;
    in.ready = formed && leader != nullptr && leader->IsUndeployedReady() != 0;
    in.special = formed && first != nullptr && first->kind == kSpecialUnitKind;
    // A squad with no controller in slot 0 falls back on its own kind value as the class.
    in.unitClass = first != nullptr ? first->unitClass : squad->kind;
    in.side = squad->team;
    in.classColumn4 = (squad->flags & kSquadLeaderless) != 0 || in.unitClass > 3;
    if (formed && leader != nullptr) *targetId = FindTargetPoint(*leader, window, false);
    bool onPanel = false;
    // This passes the raw formed flag rather than the stricter local above, so the leaderless flag
    // does not affect the match.
    bool target = IsListedTarget(leader, window, (squad->flags & kSquadFormed) != 0, false, &onPanel);
    // A squad is flagged only if its list is the one on the panel; any other listed target keeps
    // the target kind with the flag at 0, which EmitOfficerIcon draws in grey.
    if (target && onPanel) *targetFlag = 1;
    if (formed && leader != nullptr && (leader->gaugeFlags & kPlayerTarget) != 0) Record(layer, squad);
    if (PopupHidesTargets()) {
        *targetFlag = 0;
        // With the target dropped, ChooseKind falls through to the squad's ordinary icon instead
        // of hiding it.
        target = false;
    }
    return ChooseKind(in, target, frameSide);
}

std::int32_t SelectUnitIconKind(CMapOfficerLayer* layer, const CUnitController* controller,
                                const COfficer* officer, std::int32_t* targetFlag, std::int32_t* targetId,
                                std::int32_t* frameSide, const CMapWindow& window) {
    SetDefaults(targetFlag, targetId, frameSide);
    if (controller == nullptr || officer == nullptr) return kSmallKinds;
    const CSquad* squad = controller->squad;
    // Stricter than the squad version: the controller must also carry the own-squad flag. Without
    // it, no leader, ready or target point data is gathered for the unit.
    const bool formed = squad != nullptr && (squad->flags & kSquadFormed) != 0 &&
                        (squad->flags & kSquadLeaderless) == 0 && (controller->state & kMemberOwnSquad) != 0;
    SIconInputs in{};
    in.formed = formed;
    in.isLeader = formed && officer->IsLeader() != 0;
    in.bit15 = formed && officer->HasStateBit15() != 0;
    in.bit22 = formed && officer->HasStateBit22() != 0;
    in.special = formed && controller->kind == kSpecialUnitKind;
    in.unitClass = controller->unitClass;
    in.side = officer->team;
    in.classColumn4 = in.unitClass > 3;
    if (formed) {
        // Ready: the officer has a hand-over link.
        const CBattleRoster* roster = GetBattleRoster();
        // The null test sits in the loop condition, so without a roster the unit simply isn't
        // ready. Either party of an active link counts, the officer handed over as well as the
        // successor.
        for (std::int32_t i = 0; roster != nullptr && i < roster->handoverTable.count; ++i) {
            const auto* link = At<COfficerHandover>(roster->handoverTable, i);
            if (link != nullptr && link->IsActive() != 0 &&
                (link->GetHandedOver() == officer || link->GetSuccessor() == officer))
                in.ready = true;
        }
        *targetId = FindTargetPoint(*officer, window, true);
    }
    bool onPanel = false;
    bool target = IsListedTarget(officer, window, (controller->state & kMemberNamed) != 0, true, &onPanel);
    // No panel test is needed here, because IsListedTarget sets onPanel for units on every match.
    if (target) *targetFlag = 1;
    if (formed && (officer->gaugeFlags & kPlayerTarget) != 0) Record(layer, squad);
    if (PopupHidesTargets()) {
        *targetFlag = 0;
        target = false;
    }
    return ChooseKind(in, target, frameSide);
}

std::int32_t GetOfficerIconLayer(std::int32_t kind) {
    // The number is passed to AddMapIcon with the icon. The highest one returned here is 12, one
    // below kRingLayer, so focus rings have a layer of their own. Kinds without a case, including
    // 8 and 0, get layer 8.
    switch (kind) {
        case 2: return 2;
        case 3: case 4: return 3;
        case 5: case 20: case 23: case 42: return 6;
        case 6: case 7: case 53: return 9;
        case 9: case 26: return 11;
        case 10: return 10;
        case 21: case 22: case 24: case 25: case 43: case 44: case 45: case 46: case 47: return 7;
        case 27: case 28: return 12;
        default: return 8;
    }
}

CMapOfficerLayer::~CMapOfficerLayer() {
    Release();
}

int CMapOfficerLayer::Init() {
    kind = 3;
    colour = Palette0();
    for (float& b : bounds) b = 0.0f;
    active = 1;
    finished = 0;
    emphasis = 1;
    // An existing buffer is kept, so calling Init again neither leaks it nor allocates a second
    // one.
    if (clusters == nullptr) {
        clusters = static_cast<SMapOfficerCluster*>(AllocUiMemory(kMaxClusters * sizeof(SMapOfficerCluster)));
        // If the allocation fails the capacity is 0 and Init still returns 1; AddCluster then
        // drops every entry and the whole map shows no merged small icons.
        clusterCapacity = clusters != nullptr ? kMaxClusters : 0;
    }
    clusterCount = 0;
    recordedCount = 0;
    return 1;
}

int CMapOfficerLayer::Release() {
    FreeUiMemory(clusters);
    // Pointer and capacity are cleared together, so AddCluster refuses entries after a release and
    // a later Init allocates afresh.
    clusters = nullptr;
    clusterCount = 0;
    clusterCapacity = 0;
    return 1;
}

void CMapOfficerLayer::GetIconScale(float* scale) const {
    // The result depends on the member kind, which must be set first. Small kinds have one size in
    // both views; the others are larger in the local view, for instance 1.25 against 1 for the
    // ready kinds.
    if (IsSmallKind(kind)) {
        *scale = 0.5f;
    } else if (IsTargetKind(kind)) {
        *scale = local != 0 ? 0.85f : 0.6f;
    } else if (kind >= kReadyKinds && kind <= kReadyKinds + 2) {
        *scale = local != 0 ? 1.25f : 1.0f;
    } else {
        *scale = local != 0 ? 1.0f : 0.75f;
    }
}

int CMapOfficerLayer::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (local != 0) {
        CollectLocal(list, count, window);
    } else {
        CollectWholeMap(list, count, window);
    }
    return 1;
}

void CMapOfficerLayer::EmitOfficerIcon(std::int32_t squad, MapIconCommand* list, std::int32_t* count,
                                       const CMapWindow& window, std::int32_t frameSide, std::int32_t targetFlag,
                                       std::int32_t targetId) {
    S2DBox source{};
    std::int32_t w = 0;
    std::int32_t h = 0;
    // Expects kind, emphasis and bounds to have been set by the caller. A kind without a frame
    // adds nothing, not even the underlay or the ring.
    if (GetMapIconFrame(kind, &source, &w, &h, window) == 0) return;
    const CBattleRoster* roster = GetBattleRoster();
    const CSquad* owner = roster != nullptr && squad >= 0 && squad < roster->squadTable.count
                              ? At<CSquad>(roster->squadTable, squad)
                              : nullptr;
    // A missing owner gives side 3, which pulses in step with sides 1 and 2.
    const std::int32_t side = owner != nullptr ? owner->team : kNoFrame;
    float scale = 1.0f;
    GetIconScale(&scale);
    colour = Palette0();
    std::int32_t alpha = AlphaOf(colour);
    if ((emphasis & kPulse) != 0) scale *= PulseFactor(side);
    // Small kinds can pulse but not blink. For the others a blink replaces the palette's alpha,
    // and the fast blink, tested second, wins when both flags are set.
    if (!IsSmallKind(kind)) {
        if ((emphasis & kBlink) != 0)
            alpha = static_cast<std::int32_t>(std::fabs(FastCos(kPi * GetUiClockPhase(1.0f, 0.0f))) * 255.0f);
        if ((emphasis & kFastBlink) != 0)
            alpha = static_cast<std::int32_t>(std::fabs(FastCos(2.0f * kPi * GetUiClockPhase(0.5f, 0.0f))) *
                                              255.0f);
    }
    // The window's fade is applied after the blink, so a blinking icon fades along with the map.
    alpha = static_cast<std::int32_t>(static_cast<float>(alpha) * window.alpha);
    colour = WithAlpha(colour, alpha);
    const float px = MapToScreenX(window, bounds[0]);
    const float py = MapToScreenY(window, bounds[1]);
    const auto centred = [px, py](float width, float height) {
        return SMapRect{px - 0.5f * width, py - 0.5f * height, width, height};
    };
    // Sizes are cut to whole numbers before centring: a width of 33 at scale 0.75 gives 24.75 and
    // is drawn as 24.
    const float iw = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(w) * scale));
    const float ih = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(h) * scale));
    if (frameSide >= 0 && frameSide < kNoFrame) {
        const std::int32_t underKind = kReadyKinds + frameSide;
        const SMapIconSize size = MapIconSizeTable[underKind];
        float enlarge = 1.0f;
        if ((kind >= 8 && kind <= 10) || IsTargetKind(kind)) enlarge = 1.5f;
        if (kind >= 5 && kind <= 7) enlarge = 1.25f;
        // The size is truncated twice, after the scale and again after the enlargement. A width of
        // 25 at 0.75 gives 18, then 27 at 1.5, where a single truncation would give 28.
        const auto uw = static_cast<float>(static_cast<std::int32_t>(
            static_cast<float>(static_cast<std::int32_t>(static_cast<float>(size.width) * scale)) * enlarge));
        const auto uh = static_cast<float>(static_cast<std::int32_t>(
            static_cast<float>(static_cast<std::int32_t>(static_cast<float>(size.height) * scale)) * enlarge));
        // Built from the palette and the window's fade alone, so the underlay stays steady while
        // the icon above it blinks. It does follow the pulse, which is already part of scale.
        const std::uint32_t underColour =
            WithAlpha(Palette0(), static_cast<std::int32_t>(static_cast<float>(AlphaOf(Palette0())) * window.alpha));
        const S2DBox underSource = {0, 0, size.width, size.height};
        AddMapIcon(list, count, window, underKind, underSource, underColour, centred(uw, uh), kUnderlayLayer);
    }
    std::uint32_t mainColour = colour;
    if (IsTargetKind(kind)) {
        if (targetFlag != 0) {
            // The flagged target's colour has zero colour channels and carries this value in its
            // alpha byte; when the phase is half of 4.5 it is 78, giving 0x4E000000. Neither the
            // blink nor the window's fade reaches a target icon's colour.
            const auto turn = static_cast<std::int32_t>(kPi * 50.0f * GetUiClockPhase(4.5f, 0.0f) / 4.5f);
            mainColour = WithAlpha(0u, turn);
        } else {
            mainColour = 0xFF808080u;
        }
    }
    AddMapIcon(list, count, window, kind, source, mainColour, centred(iw, ih), GetOfficerIconLayer(kind));
    if (targetId < 0) return;
    colour = 0xFFFFFFFFu;
    // The scale passed on includes any pulse, so the ring's emphasis is worked out from the icon's
    // current scale.
    const SMapFocusEmphasis focus = GetMapFocusEmphasis(window, targetId, scale);
    const SMapIconSize ring = MapIconSizeTable[kRingKind];
    const S2DBox ringSource = {0, 0, ring.width, ring.height};
    const auto ringBox = [&](float s) {
        return centred(static_cast<float>(ring.width) * s, static_cast<float>(ring.height) * s);
    };
    AddMapIcon(list, count, window, kRingKind, ringSource, WithAlpha(0xFFFFFFFFu, focus.alpha), ringBox(focus.scale),
               kRingLayer);
    // The optional second ring uses the same frame, centre and layer as the first, with its own
    // alpha and scale.
    if (focus.ring)
        AddMapIcon(list, count, window, kRingKind, ringSource, WithAlpha(0xFFFFFFFFu, focus.ringAlpha),
                   ringBox(focus.ringScale), kRingLayer);
}

void CMapOfficerLayer::AddCluster(std::uint16_t key, float x, float z, std::int32_t clusterEmphasis) {
    if (clusters == nullptr || clusterCount >= clusterCapacity) return;
    SMapOfficerCluster* end = clusters + clusterCount;
    // Entries stay sorted by key with no key twice, which is what this binary search depends on.
    // Adding 60 between 50 and 70 finds 70 and moves it up one place.
    SMapOfficerCluster* at =
        std::lower_bound(clusters, end, key, [](const SMapOfficerCluster& c, std::uint16_t k) { return c.key < k; });
    // The first squad of a side in a cell supplies the position and emphasis; later ones are
    // ignored.
    if (at != end && at->key == key) return;
    // Source and target overlap, so memmove is required. The capacity test above guarantees room
    // for the extra entry.
    std::memmove(at + 1, at, static_cast<std::size_t>(end - at) * sizeof(SMapOfficerCluster));
    *at = {key, 1, x, z, clusterEmphasis};
    ++clusterCount;
}

void CMapOfficerLayer::CollectWholeMap(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    recordedCount = 0;
    clusterCount = 0;
    active = 1;
    finished = 0;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    std::int32_t drawn = 0;
    // The limit counts squads and clusters rather than commands: one squad may add an underlay and
    // rings as well as its icon.
    for (std::int32_t i = 0; i < roster->squadTable.count && drawn <= kIconLimit; ++i) {
        const CSquad* squad = At<CSquad>(roster->squadTable, i);
        // Reset for each squad, so one that is skipped leaves the layer with nothing to draw
        // rather than the previous squad's kind.
        kind = kNoKind;
        if (squad == nullptr || !PassesSquadFilter(*squad)) continue;
        float x = 0.0f;
        float z = 0.0f;
        GetSquadMapPosition(squad, &x, &z);
        if (!IsOnMap(window, x, z)) continue;
        const COfficer* leader = squad->leader;
        std::int32_t targetFlag = 0;
        std::int32_t targetId = -1;
        std::int32_t frameSide = kNoFrame;
        const std::int32_t k = SelectSquadIconKind(this, squad, leader, &targetFlag, &targetId, &frameSide, window);
        if (k >= kFirstHiddenKind) continue;
        const std::uint32_t flags = squad->flags;
        // Small kinds are not drawn here but collected, so that many squads in one cell give a
        // single icon for each side.
        if (IsSmallKind(k)) {
            if (((flags & kSquadFormed) == 0 && leader->HasExtFlagBit39() != 0) || leader->HasExtFlagBit38() != 0 ||
                squad->team >= 3)
                continue;
            // The offset is taken off after truncation. x = 17600 is cell 7 and becomes column 3.
            const std::int32_t cx = static_cast<std::int32_t>(x / kCoarseCell) - kClusterOffset;
            const std::int32_t cz = static_cast<std::int32_t>(z / kCoarseCell) - kClusterOffset;
            if (cx < 0 || cx > kClusterCells || cz < 0 || cz > kClusterCells) continue;
            // Column 3, row 12, team 1 gives (300 + 12) * 10 + 1 = 3121. The largest key is 20202,
            // which fits 16 bits, and rows stay below 100 so that DrawClusters can split the key
            // again. Teams of 3 and above must be rejected before this, as the team later indexes
            // kClusterLayers.
            AddCluster(static_cast<std::uint16_t>((cx * 100 + cz) * 10 + squad->team), x, z, GetSquadEmphasis(squad));
            continue;
        }
        if (Hidden(window, x, z)) continue;
        std::int32_t finalKind = kNoKind;
        emphasis = GetSquadEmphasis(squad);
        if ((flags & kSquadTracksMembers) != 0 && (flags & kSquadLeaderless) != 0) {
            if ((flags & kSquadOut) == 0) {
                const std::uint32_t n = std::min<std::uint32_t>(squad->memberCount + 1u, CSquad::kSlots);
                for (std::uint32_t m = 0; m < n; ++m) {
                    const CUnitController* member = squad->members[m];
                    // Each member that isn't down overwrites the emphasis, so the last one decides
                    // it. If all are down, finalKind stays kNoKind and the squad is not drawn.
                    if (member == nullptr || (member->state & kMemberDown) != 0) continue;
                    finalKind = k;
                    emphasis = GetMemberEmphasis(member);
                }
            }
        } else if ((flags & kSquadTracksMembers) != 0) {
            finalKind = LeaderOverride(*squad, k);
        } else if ((flags & kSquadLeaderless) != 0) {
            if ((flags & kSquadOut) == 0) finalKind = k;
        } else {
            const std::int32_t overridden = LeaderOverride(*squad, k);
            // A listed leader's icon is used at once; the flag tests in the next branch apply only
            // to squads whose kind was not changed.
            if (overridden != k) {
                finalKind = overridden;
            } else if (!(((flags & kSquadFormed) == 0 && leader->HasExtFlagBit39() != 0) ||
                         (leader->HasStateWord2Bit7() != 0 && leader->HasExtFlagBit38() != 0))) {
                finalKind = k;
            }
        }
        kind = finalKind;
        bounds[0] = x;
        bounds[1] = z;
        bounds[2] = x + 20.0f;
        bounds[3] = z + 20.0f;
        if (kind == kNoKind) continue;
        EmitOfficerIcon(i, list, count, window, frameSide, targetFlag, targetId);
        ++drawn;
    }
    // The running count is handed over, so clusters get only what the squads have left of the icon
    // limit.
    DrawClusters(list, count, window, drawn);
}

void CMapOfficerLayer::DrawClusters(MapIconCommand* list, std::int32_t* count, const CMapWindow& window,
                                    std::int32_t drawn) {
    // The roster is used below without a null test; the caller has already returned if there is
    // none.
    const CBattleRoster* roster = GetBattleRoster();
    for (std::int32_t i = 0; i < clusterCount && drawn <= kIconLimit; ++i) {
        const SMapOfficerCluster& c = clusters[i];
        if (c.used == 0) continue;
        // Undoes the packing of AddCluster's key: 3121 gives side 1 and cell 312, which is column
        // 3 and row 12, or area cell (7, 16) once the offset is added back.
        const std::int32_t side = c.key % 10;
        const std::int32_t cell = c.key / 10;
        const CBattleArea* area =
            roster->FindAreaByCell(cell / 100 + kClusterOffset, cell % 100 + kClusterOffset);
        // A side's small icon is left out where that side holds the area; it appears only in areas
        // that are released, held by another side or not found.
        if (area != nullptr && (area->flags & CBattleArea::kReleased) == 0 && area->owner == side) continue;
        kind = kSmallKinds + side;
        S2DBox source{};
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (GetMapIconFrame(kind, &source, &w, &h, window) == 0) continue;
        float scale = 1.0f;
        GetIconScale(&scale);
        if ((c.emphasis & kPulse) != 0) scale *= PulseFactor(side);
        const std::uint32_t tint =
            WithAlpha(Palette0(), static_cast<std::int32_t>(static_cast<float>(AlphaOf(Palette0())) * window.alpha));
        const auto iw = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(w) * scale));
        const auto ih = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(h) * scale));
        const float px = MapToScreenX(window, c.x);
        const float py = MapToScreenY(window, c.z);
        AddMapIcon(list, count, window, kind, source, tint, {px - 0.5f * iw, py - 0.5f * ih, iw, ih},
                   kClusterLayers[side]);
        ++drawn;
    }
}

void CMapOfficerLayer::CollectLocal(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    // Only the recorded squads are reset. The local view draws small kinds one by one and leaves
    // the cluster buffer alone.
    recordedCount = 0;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    // First pass: one icon for each active controller, at its own world position. These icons do
    // not count towards the limit used by the squad pass below.
    for (std::int32_t i = 0; i < roster->activeControllers.count; ++i) {
        const CUnitController* controller = At<CUnitController>(roster->activeControllers, i);
        if (controller == nullptr || controller->unit == nullptr ||
            (controller->state & (kMemberDown | kMemberPlayer)) != 0)
            continue;
        const CSquad* squad = controller->squad;
        const COfficer* officer = controller->officer;
        if (squad == nullptr || squad->HasStateBit24() != 0 || officer == nullptr || officer->HasExtFlagBit9() != 0 ||
            officer->HasState(kOfficerWithdrawn | kOfficerRetreating) != 0)
            continue;
        zuno::S_VECTOR4 p{};
        controller->GetWorldPosition(&p);
        if (!IsOnMap(window, p.x, p.z)) continue;
        const bool ownSquad = (controller->state & kMemberOwnSquad) != 0;
        if ((!ownSquad && officer->HasExtFlagBit39() != 0) ||
            (officer->HasStateWord2Bit7() != 0 && officer->HasExtFlagBit38() != 0))
            continue;
        std::int32_t targetFlag = 0;
        std::int32_t targetId = -1;
        std::int32_t frameSide = kNoFrame;
        const std::int32_t k =
            SelectUnitIconKind(this, controller, officer, &targetFlag, &targetId, &frameSide, window);
        // Subtracting kSmallKinds turns the small kind back into a side, so kind 3 is tested
        // against areas owned by side 1.
        if (k >= kFirstHiddenKind || (IsSmallKind(k) && IsInOwnSideArea(p.x, p.z, k - kSmallKinds))) continue;
        if (Hidden(window, p.x, p.z)) continue;
        // The leader icon is offered only to a controller with the own-squad flag whose officer
        // isn't down; any other keeps its selected kind.
        kind = ownSquad && officer->HasState(kOfficerDown) == 0 ? LeaderOverride(*squad, k) : k;
        emphasis = GetMemberEmphasis(controller);
        bounds[0] = p.x;
        bounds[1] = p.z;
        bounds[2] = p.x + 20.0f;
        bounds[3] = p.z + 20.0f;
        // The squad's index is passed, not the controller's, because EmitOfficerIcon looks up the
        // side for the pulse in the squad table.
        EmitOfficerIcon(SquadIndexOf(squad), list, count, window, frameSide, targetFlag, targetId);
    }
    std::int32_t drawn = 0;
    for (std::int32_t i = 0; i < roster->squadTable.count && drawn <= kIconLimit; ++i) {
        const CSquad* squad = At<CSquad>(roster->squadTable, i);
        // Squads that track their members are left to the controller pass above. For the rest,
        // GetSquadMapPosition returns the stored squad position.
        if (squad == nullptr || (squad->flags & kSquadTracksMembers) != 0 || !PassesSquadFilter(*squad)) continue;
        float x = 0.0f;
        float z = 0.0f;
        GetSquadMapPosition(squad, &x, &z);
        if (!IsOnMap(window, x, z)) continue;
        const COfficer* leader = squad->leader;
        const std::uint32_t flags = squad->flags;
        // The leader can be used without a null test because PassesSquadFilter has already
        // rejected squads that have none.
        if ((flags & kSquadFormed) == 0 && leader->HasExtFlagBit39() != 0) continue;
        if (leader->HasStateWord2Bit7() != 0 && leader->HasExtFlagBit38() != 0) continue;
        std::int32_t targetFlag = 0;
        std::int32_t targetId = -1;
        std::int32_t frameSide = kNoFrame;
        const std::int32_t k = SelectSquadIconKind(this, squad, leader, &targetFlag, &targetId, &frameSide, window);
        if (k >= kFirstHiddenKind || (IsSmallKind(k) && IsInOwnSideArea(x, z, k - kSmallKinds))) continue;
        if (Hidden(window, x, z)) continue;
        // A leaderless squad keeps its selected kind and never takes the leader icon, which is
        // considered only for squads that have one.
        kind = (flags & kSquadLeaderless) != 0 ? ((flags & kSquadOut) != 0 ? kNoKind : k) : LeaderOverride(*squad, k);
        if (kind == kNoKind) continue;
        emphasis = GetSquadEmphasis(squad);
        bounds[0] = x;
        bounds[1] = z;
        bounds[2] = x + 20.0f;
        bounds[3] = z + 20.0f;
        EmitOfficerIcon(i, list, count, window, frameSide, targetFlag, targetId);
        ++drawn;
    }
}
