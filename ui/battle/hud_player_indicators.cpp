/*
 * Fills and draws three HUD widgets from rings of per-slot records. Update writes what a widget
 * shows into the record of the slot it is given, and Draw reads that slot back, so drawing never
 * asks the unit or the progress record. The button prompt also keeps state outside its ring, which
 * Update advances and then copies into the record. The partner panel owns a health gauge that is
 * updated and drawn with the same slot numbers. Init allocates the rings and has to run first;
 * Release and the destructors give them back.
 */
#include "ui/battle/hud_player_indicators.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/player_name.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "game/unit/unit.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/hud_gauge.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kHudLayer = 5;
constexpr std::int32_t kGradeLayer = 6;

S2DBox EntryBox(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The colour is taken by value so that callers can pass constants, while the sprite call wants an
// address.
void DrawEntry(const CTextureSet& set, std::int32_t entry, const S2DBox& box, std::uint32_t colour,
               std::int32_t layer) {
    DrawSpriteInRect(set.texture, box, EntryBox(set, entry), &colour, layer, 0, 1);
}

std::uint32_t WhiteWithAlpha(float alpha) {
    // Alpha goes into the top byte. The clamp comes before the cast because converting a negative
    // float to an unsigned type is undefined, and a value above 255 would lose its high bits in
    // the shift. 127.5 becomes 127, giving 0x7FFFFFFF.
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24;
}

// The box grown by the factor about its centre.
S2DBox GrownAbout(const S2DBox& box, float factor) {
    // Sizes are truncated to whole pixels and half the growth is taken off the position. {588,
    // 221, 120, 60} grown by 1.25 becomes {573, 214, 150, 75}: 15 pixels to the left, and 7 up
    // because 15 / 2 drops the half.
    const auto w = static_cast<std::int32_t>(static_cast<float>(box.width) * factor);
    const auto h = static_cast<std::int32_t>(static_cast<float>(box.height) * factor);
    return {box.x - (w - box.width) / 2, box.y - (h - box.height) / 2, w, h};
}

}  // namespace

// ---- battle grade ----

CHudGradeWidget::~CHudGradeWidget() {
    FreeUiMemory(ring);
}

int CHudGradeWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    // Init may run again on a live widget, so the old ring is freed before its pointer is
    // overwritten.
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    x = 0;
    // The second player's view in split screen lies lower, so the whole widget moves down by 328;
    // its label then stands at 328 + 301 = 629.
    y = playerIndex == 1 && IsHudSplitScreen() ? 328 : 0;
    return 1;
}

void CHudGradeWidget::Release() {
    FreeUiMemory(ring);
    // Clearing the pointer keeps the destructor or a later Init from freeing the same block twice.
    ring = nullptr;
    slotCount = 0;
}

const CHudGradeWidget::SRecord* CHudGradeWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudGradeWidget::Update(float, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    CProgressRecord* progress = GetProgressRecord();
    if (record == nullptr || progress == nullptr) return;
    // The battle data is indexed by the player's entry, which is not necessarily the HUD's player
    // number.
    const std::uint32_t p = GetHudPlayerEntryIndex(player);
    progress->battle.RefreshGrade(0, p);
    record->grade = static_cast<std::uint8_t>(progress->battle.ComputeGrade(p));
    // The grade is computed even while grades are hidden; this field alone decides whether Draw
    // shows it.
    record->visible = progress->gradeDisplay == CProgressRecord::kGradesShown ? 1 : 0;
}

void CHudGradeWidget::Draw(std::int32_t slot) {
    constexpr std::int32_t kLabelEntry = 143;
    constexpr std::int32_t kFirstGradeEntry = 136;
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || record->visible == 0) return;
    const bool split = IsHudSplitScreen();
    constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
    // The label and the grade come from different texture sets, so their entry numbers do not
    // belong to one sequence. Grade 0 is entry 136 of the atlas, grade 2 is entry 138.
    DrawEntry(GetUiSetB(), kLabelEntry, {x + (split ? 1064 : 1052), y + (split ? 301 : 550), 80, 32}, kWhite,
              kGradeLayer);
    const std::int32_t size = split ? 40 : 54;
    DrawEntry(GetUiAtlas(), kFirstGradeEntry + record->grade,
              {x + (split ? 1144 : 1130), y + (split ? 303 : 537), size, size}, kWhite, kGradeLayer);
}

// ---- button prompt ----

CHudButtonPromptWidget::~CHudButtonPromptWidget() {
    FreeUiMemory(ring);
}

int CHudButtonPromptWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    lastButton = 0;
    shown[0] = shown[1] = 0;
    leaving = 0;
    leaveTimer = kLeaveSeconds;
    return 1;
}

void CHudButtonPromptWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

const CHudButtonPromptWidget::SRecord* CHudButtonPromptWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// Works as a small state machine. While an action is offered, shown marks its button. Once no
// offer stands and the unit has the attribute of the marked action, the glyph is pressed and
// leaves for kLeaveSeconds. The mark outlasts the offer, so the action may begin some updates
// after the offer ended.
void CHudButtonPromptWidget::Update(float dt, std::int32_t slot) {
    constexpr std::uint32_t kDecideCue = 2;
    SRecord* record = CarryOver(ring, slotCount, slot);
    if (record == nullptr) return;
    const CProgressRecord* progress = GetProgressRecord();
    const CUnit* unit = GetHudPlayerUnit(player);
    std::uint8_t visible = 0;
    if (unit == nullptr ||
        (progress != nullptr && (progress->promptFlags & CProgressRecord::kPromptHidden) != 0)) {
        // Cuts short a glyph that is leaving. The marks in shown are kept, so an action found
        // taken after the prompt returns can still start the animation.
        leaving = 0;
    } else if (leaving != 0) {
        // Offers are not looked at while the glyph leaves; a new one appears at the earliest in
        // the update after the timer has run out. The comparison is strict: with steps of 0.25 the
        // glyph is still leaving at 0.75 and ends in the next update.
        leaveTimer += dt;
        if (leaveTimer > kLeaveSeconds) {
            leaving = 0;
            leaveTimer = kLeaveSeconds;
        }
        record->button = lastButton;
        record->pressed = 1;
    } else {
        // Button 0 is the default, which is why the branch for action A below sets no button.
        record->button = 0;
        record->pressed = 0;
        // Action B wins when both are offered.
        if (unit->actionOffers[1] != 0) {
            record->button = 1;
            // At most one mark is set at a time, so the loop below can match only one button.
            shown[0] = 0;
            shown[1] = 1;
            visible = 1;
        } else if (unit->actionOffers[0] != 0) {
            shown[0] = 1;
            shown[1] = 0;
            visible = 1;
        } else {
            const std::uint32_t taken[2] = {CUnit::kActionATaken, CUnit::kActionBTaken};
            for (std::uint8_t button = 0; button < 2; ++button) {
                if (shown[button] == 0 || !unit->TestActionAttributes(taken[button], 0)) continue;
                leaving = 1;
                // The timer starts at zero without adding this update's dt, so the first frame
                // shows the glyph at the start of its exit.
                leaveTimer = 0.0f;
                lastButton = button;
                // Clearing the mark makes the cue and the animation happen once per offer, even if
                // the attribute stays set for many updates.
                shown[button] = 0;
                record->button = button;
                record->pressed = 1;
                GetSeManager().PlaySeByCode(kDecideCue);
                break;
            }
        }
    }
    // A record never has visible and leaving both set, since visible is raised only in branches
    // where no exit is running.
    record->visible = visible;
    record->leaving = leaving;
    record->leaveTimer = leaveTimer;
}

void CHudButtonPromptWidget::Draw(std::int32_t slot) {
    constexpr std::int32_t kHaloEntry = 204;
    constexpr std::int32_t kGlyphEntries[2] = {227, 228};
    constexpr float kPulsePeriod = 0.666f;
    constexpr float kLeaveGrowth = 2.0f;
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || (record->visible == 0 && record->leaving == 0)) return;
    const CTextureSet& common = GetUiAtlas();
    const float pulse = UiPulse(kPulsePeriod);
    // One pulse drives both size and halo alpha: at 0.5 the growth is 1.15 and the alpha 127.
    const float grow = 1.0f + 0.3f * pulse;
    if (record->pressed == 0) {
        DrawEntry(common, kHaloEntry, GrownAbout({588, 221, 120, 60}, grow), WhiteWithAlpha(pulse * 255.0f),
                  kHudLayer);
    }
    // The pressed glyph sits 7 pixels lower.
    const S2DBox glyph = {600, record->pressed != 0 ? 234 : 227, 96, 48};
    const std::int32_t entry = kGlyphEntries[record->button != 0 ? 1 : 0];
    if (record->leaving != 0) {
        S2DBox box = {};
        std::uint32_t colour = 0;
        // The last argument runs from 1 at the start of the exit to 0 at its end; after 0.375
        // seconds it is 0.5.
        ComputeLayoutRect(&box, &colour, kLeaveGrowth, glyph, 1.0f - record->leaveTimer / kLeaveSeconds);
        DrawEntry(common, entry, box, colour, kHudLayer);
    } else {
        DrawEntry(common, entry, GrownAbout(glyph, grow), 0xFFFFFFFFu, kHudLayer);
    }
}

// ---- online partner panel ----

CHudPartnerPanelWidget::~CHudPartnerPanelWidget() {
    FreeAll();
}

int CHudPartnerPanelWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeAll();
    slotCount = count;
    player = playerIndex;
    x = 0;
    y = 0;
    ring = AllocRing<SRecord>(count);
    gauge = NewUiObject<CHudGauge>(1);
    if (gauge != nullptr) {
        // The gauge is placed once, here. Draw adds x and y anew for the portrait and the name, so
        // moving the panel after Init would leave the gauge behind.
        gauge->x = x + 143;
        gauge->y = y + 410;
        gauge->scale = scale;
        gauge->Init(count, playerIndex);
    }
    return 1;
}

void CHudPartnerPanelWidget::FreeAll() {
    FreeUiMemory(ring);
    ring = nullptr;
    if (gauge != nullptr) {
        // The gauge gives up its own resources before the object itself is deleted.
        gauge->Release();
        DeleteUiObject(gauge);
    }
    slotCount = 0;
}

void CHudPartnerPanelWidget::Release() {
    FreeAll();
}

const CHudPartnerPanelWidget::SRecord* CHudPartnerPanelWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudPartnerPanelWidget::Update(float dt, std::int32_t slot) {
    SRecord* record = CarryOver(ring, slotCount, slot);
    const CProgressRecord* progress = GetProgressRecord();
    if (record == nullptr || progress == nullptr) return;
    // The partner is the player of the other seat.
    const std::uint32_t q = progress->RunWord(kRunLocalPlayer) == 0 ? 1 : 0;
    record->portraitIcon = progress->battle.players[q].character.entryRow;
    // Names are cleaned when they are received; the panel shows them as literal text.
    record->name = GetProgressPlayerName();
    record->spare = 0;
    const CBattleManager* manager = GetBattleManager();
    const CUnit* unit = manager != nullptr ? manager->playerUnit[q] : nullptr;
    if (unit != nullptr && gauge != nullptr) {
        // The gauge takes its input from pending, which therefore has to be set before its Update.
        gauge->pending = {static_cast<float>(unit->status.health), static_cast<float>(unit->status.maxHealth),
                          1};
        gauge->Update(dt, slot);
    }
}

void CHudPartnerPanelWidget::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    if (record == nullptr) return;
    if (gauge != nullptr) gauge->Draw(slot);
    DrawIconFramed(record->portraitIcon, x + 96, y + 409, 48, 48, 0, kHudLayer, -1.0f, 255, 1);
    CTextDrawParams params;
    params.effect = 3;
    params.colorIndex = 22;
    params.color2Index = 23;
    params.glyphWidth = 18;
    params.glyphHeight = 24;
    params.maxWidth = 252;
    params.applyMask = CTextStyle::kApplyEffect | CTextStyle::kApplyColorIndex |
                       CTextStyle::kApplyColor2Index | CTextStyle::kApplyGlyphWidth |
                       CTextStyle::kApplyGlyphHeight;
    DrawText(x + 163, y + 415, record->name, &params);
}
