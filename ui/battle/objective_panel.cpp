/*
 * Shows the battle's objectives one at a time in a sliding strip, with counters and the target
 * officer's portrait, and saves and restores that state. Update copies live into the ring slot it
 * is given, advances the record there and copies it back; Draw takes its record from such a slot.
 * Both do nothing until Init has made the ring. AddObjectiveText and RemoveObjectiveText carry
 * changes to the panel and to a separate state block under the same slot number. Each of the two
 * has its own save image, written and read field by field in one fixed order.
 */
#include "ui/battle/objective_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "math/byte_reader.h"
#include "math/math_constants.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/ui_system.h"

namespace {

// Lines of the wrapped objective texts the drawing context holds room for from the panel's set-up.
constexpr std::int32_t kReservedTextLines = 8;

constexpr std::int32_t kSingleX = 876;
constexpr std::int32_t kSingleY = 433;
constexpr std::int32_t kSplitX = 357;
constexpr std::int32_t kSplitY = 332;
// How far to the right of its resting place the strip stands when fully out; slide runs between
// this and 0.
constexpr std::int32_t kSlideOut = 100;
// Transparency runs against alpha: Draw uses 255 minus it, so 255 is invisible and 0 is solid.
constexpr std::int32_t kTransparent = 255;
// Stands for both a missing group and a missing entry. It has to be negative, since 0 is a valid
// index for either.
constexpr std::int32_t kNoGroup = -1;
constexpr float kSlideSeconds = 0.5f;
constexpr float kShownSeconds = 6.0f;
constexpr float kArrowCycle = 0.6f;
constexpr float kArrowTurn = 0.3f;
// The portrait: zoomed in over 0.3 s, a ripple until 0.5 s, restarted at 0.3 s while its officer's
// effects run.
constexpr float kIconZoomSeconds = 0.3f;
constexpr float kIconRippleEnd = 0.5f;
// Both the cap of iconTime and the usual restart point of the pulse. The two must agree: a cap
// below the restart point would keep the pulse from ever starting again.
constexpr float kIconFull = 1.0f;
// In the last 30 s of the officer's special state (battle parameter 64 its length) the portrait pulses every
// 0.65 s.
constexpr std::int32_t kSpecialSecondsParameter = 64;
constexpr float kLateSpecialSeconds = 30.0f;
constexpr float kIconLatePulse = 0.65f;
constexpr std::uint32_t kIconOfficerShown = COfficer::kGaugeTargetTag;
constexpr std::uint32_t kIconOfficerPulses = COfficer::kGaugeEffectsOn;
constexpr std::uint16_t kNoOfficer = CMissionObjective::kNoLeader;
// The officer tables of the state block cover officer indices below 200.
constexpr std::int32_t kTableOfficers = SObjectiveStateBlock::kOfficers;

// Drawing: HUD set entries, sizes and places in design units.
constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kStripEntry = 120;
// The strip's source is cut across into 48, 16 and 48, which makes 112 in all.
constexpr std::int32_t kStripCaps = 48;
constexpr std::int32_t kStripMiddle = 16;
constexpr std::int32_t kArrowEntry = 83;
constexpr std::int32_t kArrowSize = 32;
constexpr std::int32_t kAreaIconEntry = 44;
constexpr std::int32_t kOfficerIconEntry = 74;
constexpr std::int32_t kPortraitBadgeEntry = 56;
constexpr std::int32_t kCountText = 106;
constexpr std::int32_t kCountColour = 22;
constexpr std::int32_t kCountSideColour = 23;
constexpr std::int32_t kCountEffect = 3;
constexpr std::int32_t kTextColour = 1;
constexpr std::int32_t kCounterCells = 3;
// The three sides' colours (blue, red, yellow) as R, G, B, A bytes.
constexpr std::uint32_t kSideColours[SObjectiveRecord::kSides] = {0xFFFF6030u, 0xFF3030FFu, 0xFF20D0FFu};

// The layout of one play mode.
struct SLayout {
    std::int32_t stripWidth;
    std::int32_t stripHeight;
    std::int32_t textX;
    std::int32_t textWidth;
    std::int32_t textLines;
    // Counter cells: the first cell's icon x and its step, the icon's bottom, the text's offset from it and
    // its place, the icon sizes of areas and officers, and the text size.
    std::int32_t cellX;
    std::int32_t cellStep;
    std::int32_t iconBottom;
    std::int32_t countTextX;
    std::int32_t countTextY;
    std::int32_t areaIcon;
    std::int32_t officerIcon;
    std::int32_t countSize;
    std::int32_t portraitY;
    std::int32_t badgeY;
};
// The values follow the field order of SLayout. In single play the counter cells step left from
// 252 (252, 157, 62); in split screen they step right from 605 (605, 689, 773).
constexpr SLayout kSingleLayout = {356, 56, 48, 260, 2, 252, -95, 2, 28, -20, 32, 28, 20, 55, 80};
constexpr SLayout kSplitLayout = {620, 33, 40, 520, 1, 605, 84, 32, 24, 12, 24, 21, 18, 35, 60};

bool IsSlot(std::int32_t slot) {
    return slot >= 0 && slot < SObjectiveRecord::kSlots;
}

// The icon time at which the pulsing portrait of the officer starts again.
float PulseRestart(const COfficer& officer) {
    // Without the table or the parameter the normal restart at 1.0 applies. With a length of 120
    // the earlier restart at 0.65 holds once specialTimer is above 90. Update sets iconTime back
    // to 0.3, not to 0, so the ripple repeats without the zoom.
    const CBattleParamTable* table = GetBattleParamTable();
    const float* length = table != nullptr ? table->GetFloat(kSpecialSecondsParameter) : nullptr;
    return length != nullptr && officer.specialTimer > *length - kLateSpecialSeconds ? kIconLatePulse
                                                                                     : kIconFull;
}

// The sign is tested before the cast, because kNoGroup would otherwise turn into 0xFFFFFFFF and be
// looked up as a group number. Null comes back when there is no mission as well.
const CMissionEventGroup* FindGroup(std::int32_t group) {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && group >= 0 ? mission->FindEventGroup(static_cast<std::uint32_t>(group))
                                            : nullptr;
}

// The mission event entry an objective slot belongs to; null when the mission no longer has it.
const CMissionObjective* FindTarget(std::int32_t group, std::int32_t entry) {
    const CMissionEventGroup* events = FindGroup(group);
    return events != nullptr && entry >= 0 ? events->GetObjective(static_cast<std::uint32_t>(entry))
                                           : nullptr;
}

// The stored count is cut to the size of the officers array, so loops over it stay inside the
// array whatever the mission data says. AreaCount does the same for areas.
std::uint32_t OfficerCount(const CMissionObjective& target) {
    return std::min<std::uint32_t>(target.officerCount, CMissionObjective::kOfficers);
}

std::uint32_t AreaCount(const CMissionObjective& target) {
    return std::min<std::uint32_t>(target.areaCount, CMissionObjective::kAreas);
}

// An empty text is what marks a slot as free; there is no separate flag for it in the record.
bool HasText(const char* text) {
    return text[0] != '\0';
}

// Counts the filled slots, which may have gaps between them. Update lets the texts take turns when
// there are two or more, and looks for a next one only when there is at least one.
std::int32_t TextCount(const SObjectiveRecord& r) {
    return static_cast<std::int32_t>(std::count_if(std::begin(r.texts), std::end(r.texts),
                                                   [](const char* text) { return HasText(text); }));
}

// Needed ahead of a clamp or max: comparisons with NaN are false, so both would hand the NaN on
// unchanged.
float FiniteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A record read from a save: every value back in the range the panel works in.
void BringIntoRange(SObjectiveRecord& record) {
    record.state = std::clamp(record.state, SObjectiveRecord::kStateOpening, SObjectiveRecord::kStateInitial);
    // Saved text may lack its terminating zero, and the string functions used later would then
    // read past the buffer.
    TerminateHudText(record.currentText, SObjectiveRecord::kTextBytes);
    for (char* text : record.texts) TerminateHudText(text, SObjectiveRecord::kTextBytes);
    record.currentIndex =
        std::clamp(record.currentIndex, SObjectiveRecord::kNoIndex, SObjectiveRecord::kSlots - 1);
    // No upper limit is needed: a time that is too long just ends a timed state at the next
    // Update.
    record.stateTime = std::max(FiniteOr(record.stateTime, 0.0f), 0.0f);
    record.slide = std::clamp(record.slide, 0, kSlideOut);
    record.transparency = std::clamp(record.transparency, 0, kTransparent);
    record.iconTime = std::clamp(FiniteOr(record.iconTime, 0.0f), 0.0f, kIconFull);
    for (auto& flags : record.counterFlags) {
        for (std::int32_t& flag : flags) flag = flag != 0 ? 1 : 0;
    }
    record.arrowTime = std::clamp(FiniteOr(record.arrowTime, 0.0f), 0.0f, kArrowCycle);
}

// Builds a record that shows nothing: fully slid out, fully transparent and with no current slot.
// Group and entry are set by hand because the zeros left by the initialiser would name group 0,
// entry 0.
SObjectiveRecord EmptyRecord(std::int32_t state) {
    SObjectiveRecord record = {};
    record.state = state;
    for (std::int32_t i = 0; i < SObjectiveRecord::kSlots; ++i) {
        record.group[i] = kNoGroup;
        record.entry[i] = kNoGroup;
    }
    record.currentIndex = SObjectiveRecord::kNoIndex;
    record.slide = kSlideOut;
    record.transparency = kTransparent;
    record.officerIcon = SObjectiveRecord::kNoIcon;
    return record;
}

// The order of the pointers is checked before the subtraction, since a negative distance cast to
// size_t would pass as a huge amount of room.
bool Fits(const std::uint8_t* position, const std::uint8_t* end, std::size_t bytes) {
    return position != nullptr && end != nullptr && position <= end &&
           static_cast<std::size_t>(end - position) >= bytes;
}

// Writes the lowest byte first whatever the byte order of the machine, so 0x01020304 becomes 04 03
// 02 01. The pointer is taken by reference and moves on by four; there is no check for room, which
// is up to the caller.
void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}

void PutS32(std::uint8_t*& at, std::int32_t value) {
    PutU32(at, static_cast<std::uint32_t>(value));
}

void PutF32(std::uint8_t*& at, float value) {
    std::uint32_t bits = 0;
    // Copying the bytes takes the float's bit pattern as it is; a cast would convert the value and
    // lose the fraction.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(at, bits);
}

void PutBytes(std::uint8_t*& at, const void* bytes, std::size_t count) {
    std::memcpy(at, bytes, count);
    at += count;
}

std::int32_t ReadS32(zuno::CByteReader& in) {
    return static_cast<std::int32_t>(in.ReadU32());
}

// ---- counters ----

// The counts of the shown objective, by side: officers still fighting and areas still held.
struct SCounts {
    std::int32_t officers[SObjectiveRecord::kSides] = {};
    std::int32_t areas[SObjectiveRecord::kSides] = {};
};

// Adds up the officer's squads that pass the flag tests. Each gives its memberCount and one more
// unless bit 0x20 is set: 5 members count as 6 without the bit and as 5 with it. Null places in
// the list are passed over.
std::int32_t SquadMembersLeft(const COfficer& officer) {
    std::int32_t members = 0;
    for (std::int32_t i = 0; i < officer.squads.count; ++i) {
        const auto* squad = static_cast<const CSquad*>(officer.squads.items[i]);
        if (squad == nullptr || (squad->flags & CSquad::kActive) == 0 || (squad->flags & 0x10u) != 0 ||
            (squad->flags & 0x20018u) != 0)
            continue;
        members += squad->memberCount + ((squad->flags & 0x20u) == 0 ? 1 : 0);
    }
    return members;
}

// The test for targets listed with a non-zero flag, where the officer counts as one and his
// squads' members do not matter. All the conditions must hold together.
bool CountsHimself(const COfficer& officer) {
    constexpr std::int32_t kHighestCountedKind = 3;
    return officer.IsActiveWithSquad() != 0 && officer.HasStateBit4() == 0 && officer.HasStateBit5() == 0 &&
           officer.HasExtFlagBit9() == 0 && officer.kind <= kHighestCountedKind;
}

// Works the numbers out afresh at each call from the mission and the roster, so nothing has to be
// kept up to date between frames. Officers come either from the event group's counters or from the
// listed officers, while areas are counted from the roster in both modes.
SCounts CountTargets(const CMissionObjective& target) {
    SCounts counts;
    if (target.variableMode != 0) {
        // A group the mission lacks counts nothing.
        if (const CMissionEventGroup* group = FindGroup(target.variableGroup)) {
            for (std::uint32_t side = 0; side < CMissionObjective::kVariables; ++side) {
                // In this mode the position in variables is the side, and a counter that is not
                // found counts as 0.
                const CGroupCounter* counter = group->GetCounter(target.variables[side]);
                counts.officers[side] = counter != nullptr ? counter->value : 0;
            }
        }
    }
    const CBattleRoster* roster = GetBattleRoster();
    // Counter values read above are still returned when there is no roster; only the roster's own
    // counts are left at 0.
    if (roster == nullptr) return counts;
    // The mode test in the loop condition skips the whole list when the numbers came from the
    // counters, so the two sources never add up.
    for (std::uint32_t i = 0; target.variableMode == 0 && i < OfficerCount(target); ++i) {
        const SRecordOfficer& listed = target.officers[i];
        // The same limit as in AddObjectiveText, so an officer left out of the block's tables is
        // not counted here either.
        if (listed.officer >= kTableOfficers) continue;
        const COfficer* officer = roster->GetOfficer(listed.officer);
        // The team is used as an index into counts.officers below, so one outside the three sides
        // has to be dropped here.
        if (officer == nullptr || officer->team >= SObjectiveRecord::kSides || officer->HasStateBit0() == 0 ||
            officer->HasState(COfficer::kStateAllSquadsOut | COfficer::kStateWithdrawn) != 0 ||
            officer->HasActiveSquad() == 0)
            continue;
        // Flag 0 counts the people in his squads, any other value counts the man himself. An
        // officer with two squads of 5 members adds 12 in the first case (bit 0x20 clear) and 1 in
        // the second.
        if (listed.flag == 0)
            counts.officers[officer->team] += SquadMembersLeft(*officer);
        else if (CountsHimself(*officer))
            counts.officers[officer->team] += 1;
    }
    for (std::uint32_t i = 0; i < AreaCount(target); ++i) {
        const SRecordArea& listed = target.areas[i];
        if (listed.area == kRecordNoArea) continue;
        const CBattleArea* area = roster->GetArea(listed.area);
        if (area == nullptr || (area->flags & CBattleArea::kReleased) != 0) continue;
        // The listed value says which owners count: 0 for side 0 alone, 1 and 2 for sides 1 and 2,
        // 3 for all three. An area listed with value 1 but held by side 2 adds to areas[2].
        // AddText derives counterFlags from the same values, so the two must change together.
        if (area->owner == 0 && (listed.value == 0 || listed.value == 3)) counts.areas[0] += 1;
        if ((area->owner == 1 || area->owner == 2) && listed.value >= 1 && listed.value <= 3)
            counts.areas[area->owner] += 1;
    }
    return counts;
}

// One counter cell: its number, the side that picks icon and colour, and whether it counts areas
// or officers.
struct SCounter {
    std::int32_t count;
    std::int32_t side;
    bool area;
};

// The counters shown, in the order side 0 officers, side 0 areas, side 1 officers, and so on.
std::int32_t CollectCounters(const SObjectiveRecord& r, SCounter (&out)[2 * SObjectiveRecord::kSides]) {
    // The index is -1 style "none" until an objective has been chosen, and must not reach the
    // arrays below.
    if (!IsSlot(r.currentIndex)) return 0;
    const CMissionObjective* target = FindTarget(r.group[r.currentIndex], r.entry[r.currentIndex]);
    if (target == nullptr) return 0;
    const SCounts counts = CountTargets(*target);
    std::int32_t n = 0;
    for (std::int32_t side = 0; side < SObjectiveRecord::kSides; ++side) {
        // Counts of 0 get no cell, so the later ones move up. With officers {12, 0, 30}, areas {2,
        // 1, 0} and all flags set, the result is 12 officers, 2 areas, 1 area, 30 officers. At
        // most two per side are written, which is the size of out.
        if (OfficerCount(*target) > 0 && counts.officers[side] > 0)
            out[n++] = {counts.officers[side], side, false};
        if (AreaCount(*target) > 0 && r.counterFlags[r.currentIndex][side] != 0 && counts.areas[side] > 0)
            out[n++] = {counts.areas[side], side, true};
    }
    return n;
}

// ---- drawing ----

std::uint32_t Grey(std::int32_t level, std::int32_t alpha) {
    const auto g = static_cast<std::uint32_t>(std::clamp(level, 0, 255));
    return g | g << 8 | g << 16 | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Replaces the alpha and keeps the colour: 0xFFFF6030 with alpha 128 becomes 0x80FF6030.
std::uint32_t WithAlpha(std::uint32_t rgba, std::int32_t alpha) {
    return (rgba & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// A box of size (width, height) x scale about the centre of the box at (x, y).
S2DBox ScaledAbout(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, float scale) {
    const auto w = static_cast<std::int32_t>(static_cast<float>(width) * scale);
    const auto h = static_cast<std::int32_t>(static_cast<float>(height) * scale);
    // Half the old size less half the new one keeps the centre in place: 48 wide at scale 2 gives
    // 96, starting at x + 24 - 48 = x - 24.
    return {x + width / 2 - w / 2, y + height / 2 - h / 2, w, h};
}

// Portrait and badge are each scaled about their own centre, so the distance between the two
// centres stays the same while they grow. Draw calls this a second time for the ripple.
void DrawPortrait(std::int32_t icon, std::int32_t x, std::int32_t y, std::int32_t badgeX, std::int32_t badgeY,
                  float scale, std::int32_t alpha) {
    constexpr std::int32_t kPortrait = 48;
    constexpr std::int32_t kBadge = 32;
    const S2DBox portrait = ScaledAbout(x, y, kPortrait, kPortrait, scale);
    DrawIconFramed(icon, portrait.x, portrait.y, portrait.width, portrait.height, 0, kLayer, -1.0f, alpha, 1);
    const CTextureSet& hud = GetUiSetB();
    const std::uint32_t colour = WithAlpha(k2DWhite, alpha);
    DrawSpriteInRect(hud.texture, ScaledAbout(badgeX, badgeY, kBadge, kBadge, scale),
                     Source(hud, kPortraitBadgeEntry), &colour, kLayer, 0, 1);
}

}  // namespace

// The live record starts with no text, so the first Update after Init goes straight to choosing an
// objective.
CHudObjectivePanelWidget::CHudObjectivePanelWidget() : live(EmptyRecord(SObjectiveRecord::kStateInitial)) {}

CHudObjectivePanelWidget::~CHudObjectivePanelWidget() {
    FreeUiMemory(ring);
}

int CHudObjectivePanelWidget::Init(std::int32_t slots, std::int32_t owner) {
    if (slots <= 0) return 0;
    const bool split = IsHudSplitScreen();
    x = split ? kSplitX : kSingleX;
    y = split ? kSplitY : kSingleY;
    alpha = 1.0f;
    player = owner;
    // A second call without Release keeps the ring and its old size, whatever slots says; only
    // place, alpha and owner are set again.
    if (ring == nullptr) {
        ring = static_cast<SObjectiveRecord*>(
            AllocUiMemory(static_cast<std::int32_t>(sizeof(SObjectiveRecord)) * slots));
        if (ring == nullptr) return 0;
        // Each slot starts as a copy of live, so that a Draw ahead of the first Update of its slot
        // finds a complete record and not raw memory.
        std::fill_n(ring, slots, live);
        slotCount = slots;
    }
    // Objectives are laid out while the battle plays: the wrapped lines' room is taken with the panel.
    ReserveTextLineSlots(GetDrawingTextContext(), kReservedTextLines);
    return 1;
}

void CHudObjectivePanelWidget::Release() {
    FreeUiMemory(ring);
    // With the pointer cleared, Update and RecordAt turn back at once, and the destructor does not
    // free the same memory again.
    ring = nullptr;
    slotCount = 0;
    for (char* text : live.texts) text[0] = '\0';
    live.currentText[0] = '\0';
    // With the current text emptied, this state makes the next Update after a new Init choose an
    // objective without playing a close.
    live.state = SObjectiveRecord::kStateClosing;
    live.currentIndex = SObjectiveRecord::kNoIndex;
}

// Gives null for any slot outside the ring and for a ring not yet made; Draw relies on this as its
// only range check.
const SObjectiveRecord* CHudObjectivePanelWidget::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

std::int32_t CHudObjectivePanelWidget::AddText(std::int32_t group, std::int32_t entry, const char* text,
                                               std::int32_t showNow) {
    std::int32_t slot = 0;
    while (slot < SObjectiveRecord::kSlots && HasText(live.texts[slot])) ++slot;
    // All slots are taken: nothing has been changed at this point, and the text is dropped.
    if (slot == SObjectiveRecord::kSlots) return -1;
    CopyHudText(live.texts[slot], SObjectiveRecord::kTextBytes, text);
    live.group[slot] = group;
    live.entry[slot] = entry;
    // Marks which sides' area counters this objective may show. Without a target the old flags
    // stay, but CollectCounters finds no target either and never reads them.
    if (const CMissionObjective* target = FindTarget(group, entry)) {
        std::int32_t(&flags)[SObjectiveRecord::kSides] = live.counterFlags[slot];
        std::fill(std::begin(flags), std::end(flags), 0);
        for (std::uint32_t i = 0; i < AreaCount(*target); ++i) {
            switch (target->areas[i].value) {
                case 0:
                    flags[0] = 1;
                    break;
                case 1:
                case 2:
                    // Both sides are marked for either value, because CountTargets goes by the
                    // owner of the moment and such an area can count for side 1 or side 2.
                    flags[1] = flags[2] = 1;
                    break;
                case 3:
                    flags[0] = flags[1] = flags[2] = 1;
                    break;
                default:
                    break;
            }
        }
    }
    // A negative showNow stops here: the text is stored and gets its turn in Update, but the strip
    // is not opened for it. The return value is then the same as for a full panel.
    if (showNow < 0) return -1;
    // Whatever was on show gives way at once, without its close; its text stays in its own slot
    // and comes round again.
    live.stateTime = 0.0f;
    live.slide = kSlideOut;
    live.transparency = kTransparent;
    live.state = SObjectiveRecord::kStateOpening;
    std::memcpy(live.currentText, live.texts[slot], SObjectiveRecord::kTextBytes);
    live.currentIndex = slot;
    return slot;
}

// Other slots just become free. For the one on show, currentText is a separate copy and is left
// alone, so the strip can slide out with its words still on it. Its counters and portrait go at
// once, since they are found through group and entry.
void CHudObjectivePanelWidget::RemoveText(std::int32_t slot) {
    if (!IsSlot(slot)) return;
    live.texts[slot][0] = '\0';
    live.group[slot] = kNoGroup;
    live.entry[slot] = kNoGroup;
    // The index itself is kept for the current slot, so the search in Update goes on from the slot
    // after it.
    if (slot != live.currentIndex) return;
    // The close takes its half second from here: the time of the state it leaves would end it at once.
    if (live.state != SObjectiveRecord::kStateClosing) live.stateTime = 0.0f;
    live.state = SObjectiveRecord::kStateClosing;
}

// The states are tested one after another, not as alternatives, so one call can pass through
// several: a close that ends here also picks the next objective and sets it up to open.
void CHudObjectivePanelWidget::Update(float dt, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    SObjectiveRecord& r = ring[slot];
    r = live;
    // With no text there is nothing to open or close. A shown state passes through closing, the
    // others go straight to the choice of the next text.
    if (!HasText(r.currentText))
        r.state = r.state == SObjectiveRecord::kStateShown ? SObjectiveRecord::kStateClosing
                                                           : SObjectiveRecord::kStateChooseNext;
    // The time may run a little over 0.6 for one frame before it returns to 0; Draw allows for
    // that by holding the swing at 0 or above.
    r.arrowTime = r.arrowTime < kArrowCycle ? r.arrowTime + dt : 0.0f;

    if (r.state == SObjectiveRecord::kStateOpening) {
        // The factor 2 is one over the half second of the slide. At 0.25 s c is 0.5, which gives
        // slide 50 and transparency 127. The position is taken before dt is added, so the first
        // frame stands fully out.
        const float c = std::min(2.0f * r.stateTime, 1.0f);
        r.stateTime += dt;
        r.slide = static_cast<std::int32_t>((1.0f - c) * static_cast<float>(kSlideOut));
        r.transparency = static_cast<std::int32_t>((1.0f - c) * static_cast<float>(kTransparent));
        if (r.stateTime >= kSlideSeconds) {
            r.state = SObjectiveRecord::kStateShown;
            r.stateTime = 0.0f;
            r.slide = 0;
            r.transparency = 0;
        }
    }
    if (r.state == SObjectiveRecord::kStateShown) {
        r.slide = 0;
        r.transparency = 0;
        // A single objective stays; two or more take turns.
        if (TextCount(r) > 1) {
            // The clock runs only while there is something to change to. When a second text
            // arrives it goes on from where it stood, so six seconds are counted from there.
            r.stateTime += dt;
            if (r.stateTime >= kShownSeconds) {
                r.state = SObjectiveRecord::kStateClosing;
                r.stateTime = 0.0f;
            }
        }
    }
    if (r.state == SObjectiveRecord::kStateClosing) {
        const float c = std::min(2.0f * r.stateTime, 1.0f);
        r.stateTime += dt;
        r.slide = static_cast<std::int32_t>(c * static_cast<float>(kSlideOut));
        r.transparency = static_cast<std::int32_t>(c * static_cast<float>(kTransparent));
        if (r.stateTime >= kSlideSeconds) {
            // Draw shows nothing without a current text, so the strip stays away if no other
            // objective is found below.
            r.currentText[0] = '\0';
            r.state = SObjectiveRecord::kStateChooseNext;
            r.stateTime = 0.0f;
        }
    }
    if (r.state == SObjectiveRecord::kStateChooseNext || r.state == SObjectiveRecord::kStateInitial) {
        r.state = SObjectiveRecord::kStateChooseNext;
        if (TextCount(r) > 0) {
            // Starting from the last slot makes the first step wrap round to slot 0 when nothing
            // was chosen before. The step comes before the test, so the current slot is reached
            // last and is taken again only if no other has text.
            std::int32_t next = IsSlot(r.currentIndex) ? r.currentIndex : SObjectiveRecord::kSlots - 1;
            do {
                // Ends because TextCount has just found at least one filled slot.
                next = (next + 1) % SObjectiveRecord::kSlots;
            } while (!HasText(r.texts[next]));
            r.state = SObjectiveRecord::kStateOpening;
            r.stateTime = 0.0f;
            r.slide = kSlideOut;
            r.transparency = kTransparent;
            r.officerIcon = SObjectiveRecord::kNoIcon;
            r.iconTime = 0.0f;
            // The whole buffer is copied, so a later removal of the slot's text does not touch the
            // words on show.
            std::memcpy(r.currentText, r.texts[next], SObjectiveRecord::kTextBytes);
            r.currentIndex = next;
        }
    }
    if (r.state != SObjectiveRecord::kStateChooseNext) {
        const std::int32_t oldIcon = r.officerIcon;
        // The icon is looked up anew each frame, so it disappears as soon as the officer loses the
        // flag or the target is gone.
        r.officerIcon = SObjectiveRecord::kNoIcon;
        const CMissionObjective* target =
            IsSlot(r.currentIndex) ? FindTarget(r.group[r.currentIndex], r.entry[r.currentIndex]) : nullptr;
        const CBattleRoster* roster = GetBattleRoster();
        const std::uint16_t officerIndex = target != nullptr ? target->GetTarget(0) : kNoOfficer;
        const COfficer* officer =
            roster != nullptr && officerIndex != kNoOfficer ? roster->GetOfficer(officerIndex) : nullptr;
        if (officer != nullptr && (officer->gaugeFlags & kIconOfficerShown) != 0) {
            r.officerIcon = officer->portrait;
            // iconTime stops at 1.0, which still meets the normal restart. The jump goes to 0.3,
            // where the zoom is over and the ripple begins.
            if ((officer->gaugeFlags & kIconOfficerPulses) != 0 && r.iconTime >= PulseRestart(*officer))
                r.iconTime = kIconZoomSeconds;
        }
        // A new icon, or a strip that is still moving, holds the time at 0, so the zoom begins
        // only once the strip has come to rest.
        if (r.officerIcon != oldIcon || r.slide != 0)
            r.iconTime = 0.0f;
        else
            r.iconTime = std::min(r.iconTime + dt, kIconFull);
    }
    // The next call may name another slot and starts from live, so the finished record must be put
    // back here.
    live = r;
}

void CHudObjectivePanelWidget::Draw(std::int32_t slot) {
    const SObjectiveRecord* found = RecordAt(slot);
    // Leaves out the states in which no objective is on show, and a slot that has no text.
    if (found == nullptr || found->state > SObjectiveRecord::kStateClosing || !HasText(found->currentText))
        return;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    const SObjectiveRecord& r = *found;
    const bool split = IsHudSplitScreen();
    const SLayout& layout = split ? kSplitLayout : kSingleLayout;
    // Strip, arrows, text and counters all hang on this edge and so slide together.
    const std::int32_t left = x + r.slide;
    const std::int32_t shown = kTransparent - r.transparency;
    const CTextureSet& hud = GetUiSetB();
    Flush2DCommands(device);

    // 1. The strip.
    const S2DBox strip = Source(hud, kStripEntry);
    // Each part is given as offset, width and height within the source: the caps at 0 and 64, the
    // middle at 48.
    const SSliceSegments slices = {{{0, kStripCaps, strip.height},
                                    {kStripCaps, kStripMiddle, strip.height},
                                    {kStripCaps + kStripMiddle, kStripCaps, strip.height}}};
    const std::uint32_t white = WithAlpha(k2DWhite, shown);
    DrawStretchedSprite({left, y, layout.stripWidth, layout.stripHeight}, hud.texture, strip, slices, &white,
                        kLayer, 0);

    // 2. The arrows, swinging out and brightening over the first 0.3 s of each 0.6 s.
    if (!split) {
        // Rises from 0 to 1 over the first 0.3 s and falls back over the second. At 0 the grey is
        // 128 and the shift 0, at 0.3 s they are 255 and 10.
        const float swing = r.arrowTime < kArrowTurn
                                ? r.arrowTime / kArrowTurn
                                : std::max(1.0f - (r.arrowTime - kArrowTurn) / kArrowTurn, 0.0f);
        const auto grey = static_cast<std::int32_t>(128.0f + 127.0f * swing);
        const auto m = static_cast<std::int32_t>(10.0f * swing);
        const std::uint32_t colour = Grey(grey, shown);
        const S2DBox arrow = Source(hud, kArrowEntry);
        DrawSpriteInRect(hud.texture, {left + 12 + m, y + 12, kArrowSize, kArrowSize}, arrow, &colour, kLayer,
                         0, 1);
        // The same sprite turned by half a circle serves as the right arrow, and its shift is
        // subtracted so that the two mirror each other.
        DrawSpriteRotated(hud.texture, {left + 312 - m, y + 12, kArrowSize, kArrowSize}, kMathPi, arrow,
                          &colour, kLayer, 0, 1);
    }

    // 3. The text: two wrapped lines, or in split screen one line with its breaks turned into blanks.
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = kTextColour;
    params.alpha = shown;
    params.glyphWidth = 20;
    params.glyphHeight = 20;
    params.letterSpacing = 4;
    params.applyMask |= CTextStyle::kApplyColorIndex | CTextStyle::kApplyAlpha |
                        CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight |
                        CTextStyle::kApplyLetterSpacing;
    params.maxWidth = layout.textWidth;
    params.maxLines = layout.textLines;
    if (split) {
        char joined[SObjectiveRecord::kTextBytes];
        JoinTextLines(joined, r.currentText);
        DrawText(left + layout.textX, y + 6, joined, &params);
    } else {
        // A text with line breaks of its own keeps them; automatic wrapping is used only for one
        // without any.
        params.wrap = std::strchr(r.currentText, '\n') == nullptr ? 1 : 0;
        DrawText(left + layout.textX, y + 6, r.currentText, &params);
    }

    // 4. The counters: single play the last three right-aligned, split screen the first three.
    SCounter counters[2 * SObjectiveRecord::kSides];
    const std::int32_t count = CollectCounters(r, counters);
    const std::int32_t first = split ? 0 : std::max(count - kCounterCells, 0);
    const std::int32_t cells = std::min(count, kCounterCells);
    for (std::int32_t k = 0; k < cells; ++k) {
        // Single play fills its cells from the right, starting with the last counter. With five
        // counters, cells 0, 1 and 2 take counters 4, 3 and 2, so the order still reads from left
        // to right.
        const SCounter& counter = split ? counters[first + k] : counters[count - 1 - k];
        const std::int32_t size = counter.area ? layout.areaIcon : layout.officerIcon;
        const std::int32_t cellX = left + layout.cellX + layout.cellStep * k;
        const std::uint32_t tint = counter.area ? WithAlpha(kSideColours[counter.side], shown) : white;
        const std::int32_t entry = counter.area ? kAreaIconEntry : kOfficerIconEntry + counter.side;
        // Subtracting the size lines the icons up at the bottom: in single play a 32 high area
        // icon starts at y - 30 and a 28 high officer icon at y - 26, and both end at y + 2.
        DrawSpriteInRect(hud.texture, {cellX, y + layout.iconBottom - size, size, size}, Source(hud, entry),
                         &tint, kLayer, 0, 1);
        char number[64];
        std::snprintf(number, sizeof number, "%s%d", GetSystemText(kCountText), counter.count);
        CTextDrawParams countParams;
        InitTextDrawParams(&countParams);
        countParams.effect = kCountEffect;
        countParams.colorIndex = kCountColour;
        countParams.color2Index = kCountSideColour + counter.side;
        countParams.alpha = shown;
        countParams.glyphWidth = layout.countSize;
        countParams.glyphHeight = layout.countSize;
        countParams.applyMask |= CTextStyle::kApplyEffect | CTextStyle::kApplyColorIndex |
                                 CTextStyle::kApplyColor2Index | CTextStyle::kApplyAlpha |
                                 CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
        DrawText(cellX + layout.countTextX, y + layout.countTextY, number, &countParams);
    }

    // 5. The target's portrait once the strip stands: zooming in, then a ripple.
    if (r.officerIcon != SObjectiveRecord::kNoIcon && r.slide == 0) {
        const float t = r.iconTime;
        float scale = 1.0f;
        std::int32_t iconAlpha = 255;
        if (t < kIconZoomSeconds) {
            // d falls from 1 to 0, so the portrait shrinks from double size to normal while its
            // alpha rises from 0 to 255.
            const float d = (kIconZoomSeconds - t) / kIconZoomSeconds;
            scale = 1.0f + d;
            iconAlpha = static_cast<std::int32_t>((1.0f - d) * 255.0f);
        }
        const std::int32_t px = x + 255;
        const std::int32_t py = y + layout.portraitY;
        DrawPortrait(r.officerIcon, px, py, x + 285, y + layout.badgeY, scale, iconAlpha);
        // A second copy over the portrait grows to one and a half times its size and fades out. At
        // 0.4 s k is about 0.5, giving scale 1.25 at half alpha.
        if (t >= kIconZoomSeconds && t <= kIconRippleEnd) {
            const float k = (t - kIconZoomSeconds) / (kIconRippleEnd - kIconZoomSeconds);
            DrawPortrait(r.officerIcon, px, py, x + 285, y + layout.badgeY, 1.0f + 0.5f * k,
                         static_cast<std::int32_t>(255.0f * (1.0f - k)));
        }
    }
    Flush2DCommands(device);
}

// Group and entry need setting after the clear, because zero would name a real group and entry.
void InitObjectiveStateBlock(SObjectiveStateBlock* block) {
    if (block == nullptr) return;
    *block = {};
    for (SObjectiveStateBlock::SEntry& entry : block->entries) entry = {0, kNoGroup, kNoGroup};
    block->currentIndex = SObjectiveRecord::kNoIndex;
}

std::int32_t AddObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block,
                              std::int32_t group, std::int32_t entry, const char* text,
                              std::int32_t showNow) {
    // A mission action naming a group the mission does not have adds nothing.
    if (panel == nullptr || block == nullptr || FindGroup(group) == nullptr) return -1;
    const std::int32_t slot = panel->AddText(group, entry, text, showNow);
    // Only a slot number goes on to the block; a negative result is passed back and leaves the
    // block as it was.
    if (!IsSlot(slot)) return slot;
    block->entries[slot] = {1, group, entry};
    if (const CMissionObjective* target = FindTarget(group, entry)) {
        // Each slot owns one bit in the officer tables, slot 2 the value 4. The tables hold bytes,
        // so there is room for eight slots at most.
        const auto bit = static_cast<std::uint8_t>(1u << slot);
        for (std::uint32_t i = 0; i < OfficerCount(*target); ++i) {
            const SRecordOfficer& listed = target->officers[i];
            // The tables end at officer 199: later officers are left out.
            if (listed.officer >= kTableOfficers) continue;
            block->officerSlots[listed.officer] |= bit;
            // The bit is cleared as well as set, so a value left from before cannot survive. It
            // splits officers the way CountTargets does: set for the man himself, clear for his
            // squads' members.
            if (listed.flag != 0)
                block->officerSelfSlots[listed.officer] |= bit;
            else
                block->officerSelfSlots[listed.officer] &= static_cast<std::uint8_t>(~bit);
        }
    }
    return slot;
}

void RemoveObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block, std::int32_t slot) {
    if (!IsSlot(slot)) return;
    if (block != nullptr && block->entries[slot].used != 0) {
        // Clears this slot's bit for all officers without looking up the target, which the mission
        // may no longer have. For slot 2 the mask is 0xFB, and the bits of the other slots stay.
        const auto keep = static_cast<std::uint8_t>(~(1u << slot));
        for (std::uint8_t& bits : block->officerSlots) bits &= keep;
        for (std::uint8_t& bits : block->officerSelfSlots) bits &= keep;
        block->entries[slot] = {0, kNoGroup, kNoGroup};
    }
    // Done even if the block had no entry for the slot, as the panel can hold a text the block
    // does not know.
    if (panel != nullptr) panel->RemoveText(slot);
}

// Returns the position after the image, or the same position when there is nothing to write. The
// caller must provide the room. The order of the fields is the format: RestoreObjectiveStateBlock
// reads the same order, so a change here needs one there and in kImageBytes.
std::uint8_t* SaveObjectiveStateBlock(SObjectiveStateBlock* block, std::uint8_t* position) {
    if (block == nullptr || position == nullptr) return position;
    block->saveMarker = SObjectiveStateBlock::kSaveMarker;
    std::uint8_t* at = position;
    PutU32(at, block->saveMarker);
    for (const SObjectiveStateBlock::SEntry& entry : block->entries) {
        PutS32(at, entry.used);
        PutS32(at, entry.group);
        PutS32(at, entry.entry);
    }
    PutS32(at, block->currentIndex);
    // Four zero bytes that the restore skips over.
    PutU32(at, 0);
    PutBytes(at, block->officerSlots, sizeof block->officerSlots);
    PutBytes(at, block->officerSelfSlots, sizeof block->officerSelfSlots);
    // The four bytes after the tables belong to no field: written as zero.
    PutU32(at, 0);
    return at;
}

std::uint8_t* SaveObjectivePanelState(CHudObjectivePanelWidget* panel, std::uint8_t* position) {
    if (panel == nullptr || position == nullptr) return position;
    // The marker is also kept in the panel itself, which is why the panel is not const here.
    panel->saveMarker = CHudObjectivePanelWidget::kSaveMarker;
    // Only live is saved. The ring holds copies of it, which Update makes again.
    const SObjectiveRecord& r = panel->live;
    std::uint8_t* at = position;
    PutU32(at, panel->saveMarker);
    PutS32(at, r.state);
    PutBytes(at, r.currentText, SObjectiveRecord::kTextBytes);
    for (const char* text : r.texts) PutBytes(at, text, SObjectiveRecord::kTextBytes);
    for (const std::int32_t group : r.group) PutS32(at, group);
    for (const std::int32_t entry : r.entry) PutS32(at, entry);
    PutS32(at, r.currentIndex);
    PutF32(at, r.stateTime);
    PutS32(at, r.slide);
    PutS32(at, r.transparency);
    PutS32(at, r.officerIcon);
    PutF32(at, r.iconTime);
    for (const auto& flags : r.counterFlags) {
        for (const std::int32_t flag : flags) PutS32(at, flag);
    }
    PutF32(at, r.arrowTime);
    // Eight bytes that belong to no field, then the trailing int.
    PutU32(at, 0);
    PutU32(at, 0);
    PutS32(at, panel->trailing);
    return at;
}

const std::uint8_t* RestoreObjectiveStateBlock(SObjectiveStateBlock* block, const std::uint8_t* position,
                                               const std::uint8_t* end) {
    // Null means that the data ends too early for the image; nothing has been read or changed
    // then.
    if (!Fits(position, end, SObjectiveStateBlock::kImageBytes)) return nullptr;
    zuno::CByteReader in(position, SObjectiveStateBlock::kImageBytes);
    // With another marker the block keeps its contents, yet the position still moves past the
    // image, so whatever follows is read from the right place.
    if (block != nullptr && in.ReadU32() == SObjectiveStateBlock::kSaveMarker) {
        // Everything is read into a local copy first, and the block is replaced in one go at the
        // end.
        SObjectiveStateBlock image = {};
        image.saveMarker = SObjectiveStateBlock::kSaveMarker;
        for (SObjectiveStateBlock::SEntry& entry : image.entries) {
            entry.used = ReadS32(in) != 0 ? 1 : 0;
            entry.group = ReadS32(in);
            entry.entry = ReadS32(in);
            // An unused entry drops the group and entry it was saved with, so it looks just as
            // InitObjectiveStateBlock leaves it.
            if (entry.used == 0) entry = {0, kNoGroup, kNoGroup};
        }
        image.currentIndex =
            std::clamp(ReadS32(in), SObjectiveRecord::kNoIndex, SObjectiveRecord::kSlots - 1);
        in.Skip(4);
        in.ReadBytes(image.officerSlots, sizeof image.officerSlots);
        in.ReadBytes(image.officerSelfSlots, sizeof image.officerSelfSlots);
        *block = image;
    }
    return position + SObjectiveStateBlock::kImageBytes;
}

const std::uint8_t* RestoreObjectivePanelState(CHudObjectivePanelWidget* panel, const std::uint8_t* position,
                                               const std::uint8_t* end) {
    if (!Fits(position, end, CHudObjectivePanelWidget::kImageBytes)) return nullptr;
    zuno::CByteReader in(position, CHudObjectivePanelWidget::kImageBytes);
    if (panel != nullptr && in.ReadU32() == CHudObjectivePanelWidget::kSaveMarker) {
        // The reads below must keep the order of SaveObjectivePanelState, since the image holds no
        // field names or lengths to go by.
        SObjectiveRecord r = {};
        r.state = ReadS32(in);
        in.ReadBytes(r.currentText, SObjectiveRecord::kTextBytes);
        for (char* text : r.texts) in.ReadBytes(text, SObjectiveRecord::kTextBytes);
        for (std::int32_t& group : r.group) group = ReadS32(in);
        for (std::int32_t& entry : r.entry) entry = ReadS32(in);
        r.currentIndex = ReadS32(in);
        r.stateTime = in.ReadF32();
        r.slide = ReadS32(in);
        r.transparency = ReadS32(in);
        r.officerIcon = ReadS32(in);
        r.iconTime = in.ReadF32();
        for (auto& flags : r.counterFlags) {
            for (std::int32_t& flag : flags) flag = ReadS32(in);
        }
        r.arrowTime = in.ReadF32();
        in.Skip(8);
        const std::int32_t trailing = ReadS32(in);
        // Must come before the record is handed to live, where Update and Draw use its values
        // without checking them again.
        BringIntoRange(r);
        panel->saveMarker = CHudObjectivePanelWidget::kSaveMarker;
        // The ring is left as it is; a slot takes on the restored state at its next Update.
        panel->live = r;
        panel->trailing = trailing;
    }
    return position + CHudObjectivePanelWidget::kImageBytes;
}
