/*
 * Draws the indicators of one player's HUD panel: special resource gauges, the name or partner
 * icons of a move, effect-timer icons and a lock icon. In each widget Init allocates a ring of
 * records, Update reads the game state into the record of one frame slot, and Draw works from that
 * record without touching units or missions. Position, scale and split screen are still read live
 * when drawing. The special gauges also own child gauges, which are updated and drawn with the
 * same slot number as their parent.
 */
#include "ui/battle/hud_panel_indicators.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/hud_gauge.h"

namespace {

constexpr std::int32_t kHudLayer = 5;

// Clamping here lets callers pass an alpha a little out of range, which the blinking timer icons
// do.
std::uint32_t WhiteWithAlpha(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

S2DBox HudSource(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

void DrawHudEntry(std::int32_t entry, const S2DBox& box, std::int32_t alpha) {
    const std::uint32_t colour = WhiteWithAlpha(alpha);
    DrawSpriteAt(GetUiSetB().texture, box, HudSource(entry), &colour, LayerToDepth(kHudLayer), 0, 1);
}

void DeleteGauge(CHudGauge*& gauge) {
    if (gauge == nullptr) return;
    gauge->Release();
    DeleteUiObject(gauge);
}

CHudGauge* MakeGauge(std::int32_t kind, std::int32_t count, std::int32_t player, float scale, std::int32_t x,
                     std::int32_t y) {
    CHudGauge* gauge = NewUiObject<CHudGauge>(kind);
    if (gauge == nullptr) return nullptr;
    gauge->scale = scale;
    // The scale is in place before Init runs, and the position is written after it so that nothing
    // Init does to x and y can last.
    gauge->Init(count, player);
    gauge->x = x;
    gauge->y = y;
    return gauge;
}

void RecordPart(CHudGauge* gauge, float dt, std::int32_t slot, std::int32_t value, std::int32_t max,
                std::int32_t index) {
    if (gauge == nullptr) return;
    // Written in full before each Update, since the gauge reloads its pending fields from the
    // recorded slot afterwards. The index goes both into the flag and into pendingSegment.
    gauge->pending = {static_cast<float>(value), static_cast<float>(max), index};
    gauge->pendingSegment = index;
    gauge->Update(dt, slot);
}

}  // namespace

// ---- special gauges ----

CHudSpecialGauges::~CHudSpecialGauges() {
    FreeAll();
}

int CHudSpecialGauges::Init(std::int32_t count, std::int32_t playerIndex) {
    // Drops the ring and gauges of an earlier Init, which would leak when the pointers are
    // overwritten below.
    FreeAll();
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    // The children get fixed positions here, so x, y and scale must be set before Init. Moving the
    // widget later moves only the icons that Draw places itself.
    const std::int32_t row = y + static_cast<std::int32_t>(109.0f * scale);
    const auto partX = [this](std::int32_t j) {
        // Parts stand 44 units apart before scaling, and the product is truncated once: part 1 is
        // at x + 165 at scale 1 and at x + 82 at scale 0.5. All three gauge sets start at the same
        // place.
        return x + static_cast<std::int32_t>((121.0f + 44.0f * j) * scale);
    };
    for (std::int32_t j = 0; j < kThreeParts; ++j)
        three[j] = MakeGauge(5, count, playerIndex, scale, partX(j), row);
    for (std::int32_t j = 0; j < kFourParts; ++j)
        four[j] = MakeGauge(6, count, playerIndex, scale, partX(j), row);
    longGauge = MakeGauge(7, count, playerIndex, scale, partX(0), row);
    return 1;
}

// Shared by Init, Release and the destructor.
void CHudSpecialGauges::FreeAll() {
    FreeUiMemory(ring);
    ring = nullptr;
    for (CHudGauge*& gauge : three) DeleteGauge(gauge);
    for (CHudGauge*& gauge : four) DeleteGauge(gauge);
    DeleteGauge(longGauge);
    slotCount = 0;
}

void CHudSpecialGauges::Release() {
    FreeAll();
}

const CHudSpecialGauges::SRecord* CHudSpecialGauges::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudSpecialGauges::Update(float dt, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    const CUnit* unit = GetHudPlayerUnit(player);
    // Without a unit the record stays as CarryOver gave it and no gauge is updated.
    if (record == nullptr || unit == nullptr) return;
    const std::int32_t most = unit->specialResourceMax;
    // The choice of gauge is recorded with the slot. A gauge whose flag is off is not updated, so
    // Draw needs this field to keep from showing what that gauge recorded earlier.
    record->threePart = (unit->hudDisplayFlags[0] & CUnit::kHudThreePartGauge) != 0 ? 1 : 0;
    if (record->threePart != 0) {
        // The resource fills the parts from left to right, each taking up to a third: with 250 of
        // 300 they get 100, 100 and 50. The division drops its remainder, so a maximum of 100
        // makes three parts of 33.
        const std::int32_t q = most / kThreeParts;
        std::int32_t left = unit->specialResource;
        for (std::int32_t i = 0; i < kThreeParts; ++i, left -= q)
            RecordPart(three[i], dt, slot, std::min(left, q), q, i);
    }
    record->fourPart = (unit->hudDisplayFlags[0] & CUnit::kHudFourPartGauge) != 0 ? 1 : 0;
    if (record->fourPart != 0) {
        const std::int32_t q = most / kFourParts;
        std::int32_t left = unit->specialResource;
        // A part is full or empty; below 4 the parts have no size and all four stay empty.
        for (std::int32_t i = 0; i < kFourParts; ++i, left -= q) {
            // With 60 of 100 each part is worth 25 and left runs 60, 35, 10, -15, which records
            // 25, 25, 0, 0. Testing q first also keeps the division from a zero divisor.
            RecordPart(four[i], dt, slot, q > 0 && left / q >= 1 ? q : 0, q, i);
        }
    }
    record->longGauge = (unit->hudDisplayFlags[1] & CUnit::kHudLongGauge) != 0 ? 1 : 0;
    // This gauge takes the whole resource undivided, as segment 0.
    if (record->longGauge != 0) RecordPart(longGauge, dt, slot, unit->specialResource, most, 0);
}

void CHudSpecialGauges::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    if (record == nullptr) return;
    const S2DBox icon = {x + Scaled(104, scale), y + Scaled(103, scale), Scaled(32, scale),
                         Scaled(32, scale)};
    if (record->threePart != 0) {
        for (CHudGauge* gauge : three) {
            if (gauge != nullptr) gauge->Draw(slot);
        }
        DrawHudEntry(47, icon, 255);
    }
    if (record->fourPart != 0) {
        for (CHudGauge* gauge : four) {
            if (gauge != nullptr) gauge->Draw(slot);
        }
        DrawHudEntry(70, icon, 255);
    }
    if (record->longGauge != 0) {
        if (longGauge != nullptr) longGauge->Draw(slot);
        DrawHudEntry(63, {x + Scaled(116, scale), icon.y, icon.width, icon.height}, 255);
    }
}

// ---- move-name label ----

namespace {

// Times in seconds: the slide-in of the name, the least time a name stays, the restart of the
// timer while there is no name, the delay from one partner icon to the next, and the rest of the
// row's time.
constexpr float kNameSlideIn = 0.2f;
constexpr float kNameHold = 0.8f;
constexpr float kNoNameHold = 3.0f;
constexpr float kPartnerStep = 0.1f;
constexpr float kRowHold = 1.6f;

// Controller flags of the partners taking part in the unit's move: those of the player's officer slots, and
// the unit's own linked partner when no slot takes part.
constexpr std::uint32_t kSlotPartner = 0x800;
constexpr std::uint32_t kLinkedPartner = 0x400;
// CollectPartners writes one entry for each officer slot that takes part, without a bound check,
// so the caller's array must hold a full officer block.
static_assert(SOfficerBlock::kCapacity <= CHudMoveNameLabel::kMaxPartners);

// The characters of the partners taking part in the unit's move, in slot order.
std::int32_t CollectPartners(const CUnit& unit, std::int32_t player, std::int32_t* partners) {
    std::int32_t found = 0;
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && player >= 0 && player < CBattleManager::kPlayers) {
        for (const CUnit* member : battle->officerBlocks[player].officers) {
            const CUnitController* controller = member != nullptr ? member->status.controller : nullptr;
            // Officer slots can be empty, and a unit can lack a controller or an officer; such
            // members are skipped without leaving a gap in the list.
            if (controller == nullptr || controller->officer == nullptr || (controller->state & kSlotPartner) == 0)
                continue;
            partners[found++] = controller->officer->entryRow;
        }
    }
    // The linked partner is considered only when no slot took part, so it can use entry 0 and is
    // not listed twice.
    if (found > 0) return found;
    const CUnit* partner = unit.partnerUnit;
    const CUnitController* controller = partner != nullptr ? partner->status.controller : nullptr;
    if (controller == nullptr || controller->officer == nullptr || (controller->state & kLinkedPartner) == 0)
        return 0;
    partners[0] = controller->officer->entryRow;
    return 1;
}

}  // namespace

CHudMoveNameLabel::~CHudMoveNameLabel() {
    FreeUiMemory(ring);
}

int CHudMoveNameLabel::Init(std::int32_t count, std::int32_t playerIndex) {
    // A second Init would otherwise lose the old ring.
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    return 1;
}

void CHudMoveNameLabel::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

const CHudMoveNameLabel::SRecord* CHudMoveNameLabel::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// Two things run side by side: the name with its timer, and the state that says whether the name,
// the partner row or nothing is drawn. The timers build on what CarryOver puts in the record, so
// they depend on one Update per frame.
void CHudMoveNameLabel::Update(float dt, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    const CUnit* unit = GetHudPlayerUnit(player);
    if (record == nullptr || unit == nullptr) return;
    const std::int32_t name = unit->moveNameId;
    // Only a change to another nonzero name counts. The same move repeated without a gap does not
    // slide in again.
    const bool newName = name != 0 && name != record->shownName;
    if (newName) {
        record->nameTimer = 0.0f;
        record->shownName = name;
    }
    record->nameTimer += dt;
    if (record->shownName == 0) {
        // A nonzero name was already taken above, so here there is none, and this only keeps the
        // timer from growing without end.
        if (record->nameTimer > kNoNameHold) {
            record->nameTimer = 0.0f;
            record->shownName = name;
        }
    } else if (record->nameTimer > kNameHold) {
        // Held while the move runs; a finished move's name goes once the unit reports none.
        record->nameTimer = kNameHold;
        // Until 0.8 s have passed the shown name is kept even if the unit has stopped reporting
        // it, so a move of 0.1 s stays readable. After that the name follows the unit each frame,
        // and the capped timer keeps it fully slid in.
        record->shownName = name;
    }
    std::int32_t partners[kMaxPartners] = {};
    const std::int32_t found = CollectPartners(*unit, player, partners);
    // The row begins when partners appear after there were none, and it wins over a name that is
    // new in the same frame. The stored count blocks a restart while the same partners go on
    // taking part.
    if (record->partnerCount == 0 && found > 0) {
        record->rowTimer = 0.0f;
        record->state = kPartners;
        record->partnerCount = found;
        std::copy(partners, partners + found, record->partners);
    } else if (newName) {
        // A new name also cuts a running partner row short.
        record->state = kName;
    } else if (record->state == kName) {
        if (record->shownName == 0) record->state = kHidden;
    } else if (record->state == kPartners) {
        record->rowTimer += dt;
        // The row lasts one step per icon plus the hold: two partners give 0.1 * 2 + 1.6 = 1.8 s.
        // It then goes to hidden, and a name it had replaced does not return.
        if (record->rowTimer > kPartnerStep * static_cast<float>(record->partnerCount) + kRowHold) {
            record->rowTimer = 0.0f;
            record->state = kHidden;
        }
    }
    // Clearing the count is what allows another row. It waits until the partners are gone and the
    // row has finished, because DrawPartners still needs the count.
    if (found == 0 && record->state != kPartners) record->partnerCount = 0;
}

void CHudMoveNameLabel::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    if (record == nullptr) return;
    if (record->state == kName) DrawName(*record);
    if (record->state == kPartners) DrawPartners(*record);
}

void CHudMoveNameLabel::DrawName(const SRecord& record) const {
    if (record.shownName == 0) return;
    const float t = record.nameTimer;
    // The name slides in from 20 units to the left while it fades in. At 0.1 s k is 0.5, which
    // gives a slide of -10 and an alpha of 127.
    const float k = t < 0.0f ? 0.0f : std::min(t / kNameSlideIn, 1.0f);
    const auto slide = static_cast<std::int32_t>(-20.0f * (1.0f - k));
    const auto alpha = static_cast<std::int32_t>(255.0f * k);
    const bool split = IsHudSplitScreen();
    const std::uint32_t colour = WhiteWithAlpha(alpha);
    const S2DBox plate =
        split ? S2DBox{x + 60 + slide, y + 38, 256, 48} : S2DBox{x + 78 + slide, y + 40, 320, 48};
    const S2DBox source = HudSource(124);
    // The three slices begin at texels 0, 1 and 8 and are 1, 7 and 64 wide, 72 in all.
    const SSliceSegments slices = {{{0, 1, source.height}, {1, 7, source.height}, {8, 64, source.height}}};
    DrawThreeSliceNow(plate, GetUiSetB().texture, source, slices, &colour, LayerToDepth(kHudLayer), 0, 1);
    CTextDrawParams params;
    params.alpha = alpha;
    params.glyphWidth = params.glyphHeight = split ? 20 : 24;
    params.maxWidth = split ? 173 : 216;
    params.applyMask = CTextStyle::kApplyAlpha | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawText(x + (split ? 124 : 142) + slide, y + (split ? 50 : 52),
             GetNameText(static_cast<std::uint32_t>(record.shownName)), &params);
}

void CHudMoveNameLabel::DrawPartners(const SRecord& record) const {
    const float t = record.rowTimer;
    // Going from the last icon to the first issues a sliding icon before the left neighbour it
    // overlaps. The limit keeps the read inside the partners array.
    for (std::int32_t n = std::min(record.partnerCount, kMaxPartners) - 1; n >= 0; --n) {
        const float start = kPartnerStep * static_cast<float>(n);
        // Icon n does not exist on screen until its own start, 0.1 s after the icon before it.
        if (t <= start) continue;
        const std::int32_t slide =
            t < start + kPartnerStep ? static_cast<std::int32_t>((1.0f - (t - start) / kPartnerStep) * -50.0f)
                                     : 0;
        DrawIconFramed(record.partners[n], x + 230 + 50 * n + slide, y + 44, 48, 48, 0, kHudLayer,
                       LayerToDepth(kHudLayer), 255, 1);
    }
}

// ---- effect-timer icons ----

namespace {

constexpr float kSteadyAbove = 15.0f;
constexpr float kFastBelow = 5.0f;
// Seconds for one rise of the blink; the first is used at 5 s and below, the second from there up
// to 15 s.
constexpr float kCyclePeriods[3] = {0.17f, 0.34f, 0.5f};

}  // namespace

CHudEffectTimerIcons::~CHudEffectTimerIcons() {
    FreeUiMemory(ring);
}

int CHudEffectTimerIcons::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    std::fill(std::begin(cycles), std::end(cycles), 0.0f);
    return 1;
}

void CHudEffectTimerIcons::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

const CHudEffectTimerIcons::SRecord* CHudEffectTimerIcons::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudEffectTimerIcons::Update(float dt, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    const CBattlePlayer* entry = GetHudPlayerEntry(player);
    const CUnit* unit = GetHudPlayerUnit(player);
    if (record == nullptr || entry == nullptr || unit == nullptr) return;
    // The order must match the sprite entries listed in Draw, which uses the same index.
    const float remaining[kIcons] = {entry->attackTime, entry->defenceTime, unit->effectTimer};
    for (std::int32_t i = 0; i < 3; ++i) {
        // Each cycle climbs from 0 and falls back only on the Update after it has reached its
        // period. The cycles belong to the widget, not to an icon, so icons in the same time range
        // blink in step.
        cycles[i] = cycles[i] >= kCyclePeriods[i] ? 0.0f : cycles[i] + dt;
    }
    for (std::int32_t i = 0; i < kIcons; ++i) {
        SIcon& icon = record->icons[i];
        icon.remaining = remaining[i];
        if (icon.remaining > kSteadyAbove) {
            icon.alpha = 255.0f;
        } else {
            // The alpha rises with the cycle and then drops: with 10 s left, a cycle of 0.17 of
            // 0.34 and a widget alpha of 1 it is about 127. The last step can pass the period,
            // 0.176 of 0.17 giving about 264, which the clamp in WhiteWithAlpha cuts to 255.
            const float phase =
                icon.remaining > kFastBelow ? cycles[1] / kCyclePeriods[1] : cycles[0] / kCyclePeriods[0];
            icon.alpha = alpha * 255.0f * phase;
        }
    }
}

void CHudEffectTimerIcons::Draw(std::int32_t slot) {
    constexpr std::int32_t kEntries[kIcons] = {66, 67, 65};
    constexpr std::int32_t kSeparatorEntry = 64;
    const SRecord* record = RecordAt(slot);
    if (record == nullptr) return;
    const bool single = !IsHudSplitScreen();
    for (std::int32_t i = 0; i < kIcons; ++i) {
        const SIcon& icon = record->icons[i];
        // An effect that has run out leaves its place empty, since the others are placed by index:
        // icon 2 stays at x + 197 on a single screen at scale 1.
        if (icon.remaining <= 0.0f) continue;
        const auto alphaByte = static_cast<std::int32_t>(icon.alpha);
        DrawHudEntry(kEntries[i],
                     {x + Scaled((single ? 129 : 124) + 34 * i, scale), y + Scaled(single ? 78 : 77, scale),
                      Scaled(32, scale), Scaled(32, scale)},
                     alphaByte);
        // The separator belongs to the icon on its left and blinks with it, whether or not the
        // next icon is showing. The last icon has none.
        if (i < kIcons - 1) {
            DrawHudEntry(kSeparatorEntry,
                         {x + Scaled((single ? 142 : 132) + 34 * i, scale),
                          y + Scaled(single ? 71 : 74, scale), Scaled(24, scale), Scaled(24, scale)},
                         alphaByte);
        }
    }
}

CHudLockIconWidget::~CHudLockIconWidget() {
    FreeUiMemory(ring);
}

int CHudLockIconWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    return 1;
}

void CHudLockIconWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

const CHudLockIconWidget::SRecord* CHudLockIconWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudLockIconWidget::Update(float dt, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    if (record == nullptr) return;
    const CBattleManager* manager = GetBattleManager();
    const CBattleMission* mission = GetBattleMission();
    // The lock shows only when the camera is in the mode asked for here and the mission also has a
    // focus officer for this player; either one missing hides it.
    const bool locked = manager != nullptr && manager->cameraDirector != nullptr &&
                        manager->cameraDirector->IsPlayerCameraMode133(player);
    // The player number is tested before it indexes the focus array.
    const bool hasTarget = mission != nullptr && player >= 0 &&
                           static_cast<std::uint32_t>(player) < CBattleMission::kPlayers &&
                           mission->focus[player].officer != CBattleMission::kNoOfficer;
    record->shown = locked && hasTarget ? 1 : 0;
    // The timer measures the current lock only: it drops to 0 in the first frame without one and
    // stops at kTimerLimit during a long one.
    record->timer = record->shown != 0 ? std::min(record->timer + dt, kTimerLimit) : 0.0f;
}

void CHudLockIconWidget::Draw(std::int32_t slot) {
    constexpr std::int32_t kLockEntry = 46;
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || record->shown == 0) return;
    const std::int32_t left = IsHudSplitScreen() ? 677 : 692;
    // The vertical offset is subtracted, so the icon begins a little above the widget's own y.
    DrawHudEntry(kLockEntry, {x + Scaled(left, scale), y - Scaled(5, scale), Scaled(48, scale), Scaled(48, scale)},
                 255);
}
