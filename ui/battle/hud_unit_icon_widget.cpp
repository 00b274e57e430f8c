/*
 * Floats short-lived labels, made of pictures and digits, above units. AttachIcon puts a label
 * into a group that belongs to one unit; Update follows the unit's screen point through
 * GetUnitLabelPoint and moves the label through rising, holding and fading until it is free again.
 * The live labels are then copied whole into the frame slot's table, and Draw reads that copy, so
 * a label attached after an Update shows up with the next one.
 */
#include "ui/battle/hud_unit_icon_widget.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "engine/scene/cloth_math.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "math/math_constants.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"

namespace {

using SLabel = CHudUnitIconWidget::SLabel;
using SLabelTable = CHudUnitIconWidget::SLabelTable;

// The label pictures: HUD set entries by list index; entry 95 is the digit strip.
constexpr std::int32_t kPictures[] = {87, 91, 94, 100, 92, 103, 102, 93, 85,
                                      86, 90, 97, 98,  96, 101, 88,  89, 99};
constexpr std::int32_t kDigitStrip = 95;
constexpr std::int32_t kNone = -1;
constexpr std::int32_t kNumber = -2;
constexpr std::int32_t kParts = 6;
// One row per kind, its parts from left to right: numbers from 0 up index kPictures, kNumber marks
// the place of the digits, kNone draws nothing. Kind 0 with the value 25 draws picture 2 and then
// the digits; without a number it draws pictures 2, 13 and 6.
constexpr std::int32_t kKindParts[CHudUnitIconWidget::kKindCount][kParts] = {
    {kNone, 2, kNone, 13, kNumber, kNone},  {kNone, 3, kNone, 13, kNumber, kNone},
    {kNone, 0, kNone, 13, kNumber, 12},     {kNone, 1, kNone, 13, kNumber, 12},
    {kNone, 14, kNone, 5, kNone, kNone},    {7, 10, kNone, kNone, kNone, kNone},
    {7, 8, kNone, kNone, kNone, kNone},     {kNone, 15, kNone, 13, kNumber, kNone},
    {kNone, 16, kNone, 13, kNumber, kNone}, {7, 17, kNone, kNone, kNone, kNone},
};
// Colours without alpha; WithAlpha puts the label's current alpha into the top byte.
constexpr std::uint32_t kKindColours[CHudUnitIconWidget::kKindCount] = {
    0xd4ff84, 0xffb480, 0xff9890, 0xd4ff84, 0xffec82, 0xffec82, 0xff9890, 0xffec82, 0xffec82, 0xffec82};
// The picture shown only without a number, the pictures in place of the number, and the white raised ones.
constexpr std::int32_t kNoNumberPicture = 13;
constexpr std::int32_t kAlternatePicture = 4;
constexpr std::int32_t kNoValuePicture = 6;
constexpr std::int32_t kRaise = 10;
// Keeps the highest place at 10,000,000. A longer value shows its lowest eight digits.
constexpr std::int32_t kMostDigits = 8;
// Taken off after scaling, so it is in screen pixels: a 20 unit digit at scale 1.5 advances 30 - 5
// = 25.
constexpr std::int32_t kDigitOverlap = 5;
constexpr std::int32_t kRowHeight = 30;
constexpr std::int32_t kRiseDistance = 20;
constexpr std::int32_t kLayer = 5;
// Kind 5's badge and its burst over the first 0.75 s of holding.
constexpr std::int32_t kBadgeEntry = 154;
constexpr std::int32_t kSparkEntry = 1;
constexpr float kBurstSeconds = 0.75f;
// State flags (word 1) that keep labels off a unit.
constexpr std::uint32_t kNoLabelState1 = 0x200040;

float WidthScale() {
    return Get2DBackBuffer().width / kDesignWidth;
}

float HeightScale() {
    return Get2DBackBuffer().height / kDesignHeight;
}

std::uint32_t WithAlpha(std::uint32_t rgb, std::int32_t alpha) {
    // The clamp keeps an out-of-range alpha from wrapping in the top byte. 0xd4ff84 with alpha 128
    // gives 0x80d4ff84.
    return (rgb & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

S2DBox Source(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

std::int32_t DigitCount(std::int32_t value) {
    return std::min(CountDecimalDigits(static_cast<std::uint64_t>(std::max(value, 0))), kMostDigits);
}

// The label's parts after the language's order: kinds 5, 6 and 9 put their name first outside English.
void PartsOf(const SLabel& label, std::int32_t (&parts)[kParts]) {
    // Works on a copy, as the swap must not alter the shared table. The kind is used as an index
    // unchecked here; Draw tests it beforehand.
    std::copy(std::begin(kKindParts[label.kind]), std::end(kKindParts[label.kind]), parts);
    const bool swaps = label.kind == 5 || label.kind == 6 || label.kind == 9;
    if (swaps && GetLanguageIndex() != 0) std::swap(parts[0], parts[1]);
}

// What a part draws: a picture of the list, the digits (kNumber) or nothing.
std::int32_t Resolve(std::int32_t part, const SLabel& label) {
    // The alternate flag goes before the value: it puts picture 4 in the number's place even when
    // the label has a number, and suppresses picture 13.
    const bool alternate = (label.flags & CHudUnitIconWidget::kFlagAlternate) != 0;
    const bool noValue = label.value == CHudUnitIconWidget::kNoNumber;
    if (part == kNoNumberPicture) return !alternate && noValue ? part : kNone;
    if (part != kNumber) return part;
    if (alternate) return kAlternatePicture;
    return noValue ? kNoValuePicture : kNumber;
}

void FreeLabel(SLabel& label) {
    // Overwrites the whole label, so the unit pointer, value and flags of the last use go together
    // with the phase.
    label = SLabel{};
}

}  // namespace

// Answers 1 when the point above the unit lies inside its view. Both outputs may be null. They are
// also written for a point outside the view, but stay untouched when an earlier test fails, so
// callers keep their last position in that case.
int GetUnitLabelPoint(const CUnit* unit, std::int32_t* x, std::int32_t* y) {
    if (unit == nullptr) return 0;
    // The views the battle manager keeps for the players.
    const CBattleManager* manager = GetBattleManager();
    // In local split screen a unit of player 1 is projected through the second view, and every
    // other unit through the first.
    const bool second = IsLocalSplitScreen() && unit->GetPlayerIndex() == 1;
    const CSceneEnvironmentController* view =
        manager != nullptr ? manager->viewController[second ? 1 : 0] : nullptr;
    if (view == nullptr || !unit->IsActive() || unit->stateFlags.HasAny(0, kNoLabelState1)) return 0;
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->labelsHidden != 0)
        return 0;
    // A height of 2 at scale 1.5 with an offset of 0.25 puts the point 3.25 above the unit's
    // position.
    const float above = unit->identity.height * unit->identity.scale + unit->labelOffset;
    const zuno::S_VECTOR4 point = {unit->position.x, unit->position.y + above, unit->position.z, 1.0f};
    const zuno::S_VECTOR4 clip = zuno::TransformVector4(point, view->currentCamera.camera.viewProjection);
    // Avoids dividing by a w near zero; written as a negation, the test turns away a NaN as well.
    if (!(std::fabs(clip.w) > kMathSmallLength)) return 0;
    const float px = clip.x / clip.w;
    const float py = clip.y / clip.w;
    const GameViewport& port = view->viewport;
    const float halfWidth = static_cast<float>(port.width) / 2.0f;
    const float halfHeight = static_cast<float>(port.height) / 2.0f;
    // Maps -1..1 onto the viewport: a port at 640 and 640 wide puts 0.5 at 640 + 320 + 320 * 0.5 =
    // 1120. The y line subtracts instead, since clip space points up and the screen down.
    if (x != nullptr) *x = static_cast<std::int32_t>(static_cast<float>(port.x) + halfWidth + halfWidth * px);
    if (y != nullptr)
        *y = static_cast<std::int32_t>(static_cast<float>(port.y) + halfHeight - halfHeight * py);
    return px >= -1.0f && px <= 1.0f && py >= -1.0f && py <= 1.0f ? 1 : 0;
}

CHudUnitIconWidget::~CHudUnitIconWidget() {
    FreeUiMemory(ring);
}

// Clears the labels on each call but keeps a ring that is already there, with its slot count.
// Answers 1 even when no ring could be had: labels then still run, and Draw shows nothing.
int CHudUnitIconWidget::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    for (auto& group : labels) {
        for (SLabel& label : group) FreeLabel(label);
    }
    if (ring == nullptr && slots > 0) {
        ring =
            static_cast<SLabelTable*>(AllocUiMemory(static_cast<std::int32_t>(sizeof(SLabelTable)) * slots));
        if (ring != nullptr) slotCount = slots;
    }
    // Each group row follows the last in memory, so the table is copied as one flat run of labels.
    for (std::int32_t i = 0; i < slotCount; ++i)
        std::copy(&labels[0][0], &labels[0][0] + kGroupCount * kLabelsPerGroup, &ring[i][0][0]);
    return 1;
}

void CHudUnitIconWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    for (auto& group : labels) {
        for (SLabel& label : group) FreeLabel(label);
    }
}

// Answers 0, with no label changed, when the kind is out of range, no group fits the unit, or its
// group is full. A null unit is accepted: its label takes up a place for its normal time but is
// not drawn.
int CHudUnitIconWidget::AttachIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                                   std::int32_t alternate) {
    if (kind < 0 || kind >= kKindCount) return 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    const bool onScreen = unit != nullptr && GetUnitLabelPoint(unit, &x, &y) != 0;
    SLabel* group = nullptr;
    for (auto& candidate : labels) {
        // A group takes labels of one unit only, so its first label in use tells whose it is. An
        // empty group can go to any unit.
        const auto used = std::find_if(std::begin(candidate), std::end(candidate),
                                       [](const SLabel& l) { return l.phase != kFree; });
        if (used == std::end(candidate) || used->unit == unit) {
            group = candidate;
            break;
        }
    }
    if (group == nullptr) return 0;
    SLabel* label = nullptr;
    bool refreshed = false;
    // Pick-ups add up in one label instead of stacking: a label at 50 that gets 30 more shows 80.
    if (kind == kKindPickUp) {
        const auto same = std::find_if(group, group + kLabelsPerGroup, [](const SLabel& l) {
            return l.phase != kFree && l.kind == kKindPickUp;
        });
        if (same != group + kLabelsPerGroup) {
            label = same;
            refreshed = true;
        }
    }
    // A badge takes the first place even if that is in use, replacing the label there. The first
    // place is the top row, so the badge picture above it stays clear of the other rows.
    if (label == nullptr && kind == kKindBadge) label = &group[0];
    if (label == nullptr) {
        const auto free =
            std::find_if(group, group + kLabelsPerGroup, [](const SLabel& l) { return l.phase == kFree; });
        if (free == group + kLabelsPerGroup) return 0;
        label = free;
    }
    if (refreshed) {
        label->value += value;
        // Still rising it keeps rising; else its three seconds start again.
        if (label->phase != kRising) {
            // A label already fading returns to full strength at once.
            label->phase = kHolding;
            label->timer = 0.0f;
            label->alpha = 255;
        }
    } else {
        label->phase = kRising;
        label->timer = 0.0f;
        label->alpha = 0;
        // Starts below its final place and fully transparent; the next Update begins the rise.
        label->drawnY = y + kRiseDistance;
        label->value = value;
    }
    label->kind = static_cast<std::uint8_t>(kind);
    label->unit = unit;
    label->x = x;
    label->y = y;
    // Rebuilt on a refresh too, so the latest call decides whether the number or its alternate
    // picture is shown.
    label->flags =
        static_cast<std::uint8_t>((onScreen ? 0 : kFlagOffScreen) | (alternate != 0 ? kFlagAlternate : 0));
    return 1;
}

void CHudUnitIconWidget::Update(float dt, std::int32_t slot) {
    for (auto& group : labels) {
        for (SLabel& label : group) {
            if (label.phase == kFree) continue;
            if (label.unit != nullptr) {
                // If the point cannot be worked out, x and y keep their last values and the label
                // goes on ageing off screen.
                const bool onScreen = GetUnitLabelPoint(label.unit, &label.x, &label.y) != 0;
                label.flags = static_cast<std::uint8_t>((label.flags & ~kFlagOffScreen) |
                                                        (onScreen ? 0 : kFlagOffScreen));
            }
            label.timer += dt;
            switch (label.phase) {
                case kRising: {
                    // The rising share of the way, capped at 1 for a long frame. Halfway the label
                    // is 10 below its place with alpha 127.
                    const float c = std::min(label.timer / kRiseSeconds, 1.0f);
                    label.drawnY =
                        label.y + static_cast<std::int32_t>(static_cast<float>(kRiseDistance) * (1.0f - c));
                    label.alpha = static_cast<std::uint8_t>(255.0f * c);
                    if (label.timer >= kRiseSeconds) {
                        label.phase = kHolding;
                        // The time beyond the end is dropped, not carried over, so a label changes
                        // phase at most once per Update.
                        label.timer = 0.0f;
                    }
                    break;
                }
                case kHolding:
                    label.drawnY = label.y;
                    label.alpha = 255;
                    if (label.timer >= kHoldSeconds) {
                        label.phase = kFading;
                        label.timer = 0.0f;
                    }
                    break;
                case kFading:
                    // Keeps climbing at the speed of the rise, 20 per kRiseSeconds, with no upper
                    // bound except the end of the fade.
                    label.drawnY = label.y - static_cast<std::int32_t>(static_cast<float>(kRiseDistance) *
                                                                       label.timer / kRiseSeconds);
                    label.alpha =
                        static_cast<std::uint8_t>(255.0f * std::max(1.0f - label.timer / kFadeSeconds, 0.0f));
                    if (label.timer >= kFadeSeconds) label.phase = kFree;
                    break;
                default:
                    break;
            }
            // Done before the copy below, so a finished label does not reach the slot's table.
            if (label.phase == kFree) FreeLabel(label);
        }
    }
    // The labels have aged by now even if the slot is out of range or there is no ring; only the
    // copy is skipped.
    if (ring != nullptr && slot >= 0 && slot < slotCount)
        std::copy(&labels[0][0], &labels[0][0] + kGroupCount * kLabelsPerGroup, &ring[slot][0][0]);
}

// Goes over the parts twice: first to resolve them and add up the width, then to draw them from
// the left edge, since centring needs the total beforehand.
void CHudUnitIconWidget::DrawLabel(const SLabel& label, std::int32_t rowOffset) const {
    const float sx = WidthScale();
    const float sy = HeightScale();
    const CTextureSet& hud = GetUiSetB();
    std::int32_t parts[kParts];
    PartsOf(label, parts);
    const S2DBox strip = Source(kDigitStrip);
    const std::int32_t digitWidth = strip.width / 10;
    const float digitAdvance = static_cast<float>(digitWidth) * sx - kDigitOverlap;
    const std::int32_t digits = DigitCount(label.value);
    float total = 0.0f;
    for (std::int32_t& part : parts) {
        part = Resolve(part, label);
        if (part == kNumber) total += static_cast<float>(digits) * digitAdvance;
        if (part >= 0) total += static_cast<float>(Source(kPictures[part]).width) * sx;
    }
    // The label's position is already in screen pixels, while the row offset is in design units
    // and still needs scaling.
    const float top = static_cast<float>(label.drawnY) + static_cast<float>(rowOffset) * sy;
    const std::uint32_t colour = WithAlpha(kKindColours[label.kind], label.alpha);
    const std::uint32_t white = WithAlpha(0xFFFFFF, label.alpha);
    // A total width of 120 around x = 640 starts at 580.
    float left = static_cast<float>(label.x) - total / 2.0f;
    for (const std::int32_t part : parts) {
        if (part == kNumber) {
            const S2DBox cell = {0, static_cast<std::int32_t>(top),
                                 static_cast<std::int32_t>(digitWidth * sx),
                                 static_cast<std::int32_t>(static_cast<float>(strip.height) * sy)};
            // Starts at the highest place and divides down: 305 has three digits, so place goes
            // 100, 10, 1 and draws 3, 0, 5.
            std::int32_t place = 1;
            for (std::int32_t i = 1; i < digits; ++i) place *= 10;
            for (; place > 0; place /= 10) {
                const std::int32_t digit = label.value / place % 10;
                S2DBox at = cell;
                at.x = static_cast<std::int32_t>(left);
                DrawSpriteInRect(hud.texture, at,
                                 {strip.x + digit * digitWidth, strip.y, digitWidth, strip.height}, &colour,
                                 kLayer, 0, 0);
                // Kept as a float, so cutting to whole pixels does not add up from digit to digit.
                left += digitAdvance;
            }
            continue;
        }
        if (part < 0) continue;
        const S2DBox source = Source(kPictures[part]);
        const bool raised = part == 0 || part == 1;
        const float partTop = raised ? top - static_cast<float>(kRaise) * sy : top;
        const S2DBox at = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(partTop),
                           static_cast<std::int32_t>(static_cast<float>(source.width) * sx),
                           static_cast<std::int32_t>(static_cast<float>(source.height) * sy)};
        DrawSpriteInRect(hud.texture, at, source, raised ? &white : &colour, kLayer, 0, 0);
        left += static_cast<float>(source.width) * sx;
    }
    if (label.kind != kKindBadge) return;
    const S2DBox badgeSource = Source(kBadgeEntry);
    const auto badgeWidth = static_cast<std::int32_t>(static_cast<float>(badgeSource.width) * sx);
    const auto badgeHeight = static_cast<std::int32_t>(static_cast<float>(badgeSource.height) * sy);
    // Centred on the unit's point, with the bottom edge at the top of the label's row.
    const S2DBox badge = {label.x - badgeWidth / 2, static_cast<std::int32_t>(top) - badgeHeight, badgeWidth,
                          badgeHeight};
    DrawSpriteInRect(hud.texture, badge, badgeSource, &white, kLayer, 0, 0);
    // Only the holding phase runs the burst; rising and fading get 1 and stop at the next line
    // with the plain badge drawn.
    const float t = label.phase == kHolding ? std::min(label.timer / kBurstSeconds, 1.0f) : 1.0f;
    if (t >= 1.0f) return;
    S2DBox burst = {};
    std::uint32_t burstColour = 0;
    ComputeLayoutRect(&burst, &burstColour, 2.0f, badge, 1.0f - t);
    DrawSpriteInRect(hud.texture, burst, badgeSource, &burstColour, kLayer, 0, 0);
    const S2DBox sparkSource = Source(kSparkEntry);
    // The spark grows from half to one and a half times its size, around a centre that stays fixed
    // to the badge's corner.
    const float grow = t + 0.5f;
    const float sparkWidth = static_cast<float>(sparkSource.width) * sx * grow;
    const float sparkHeight = static_cast<float>(sparkSource.height) * sy * grow;
    const float cx =
        static_cast<float>(badge.x) + (25.0f + static_cast<float>(sparkSource.width) / 2.0f) * sx;
    const float cy =
        static_cast<float>(badge.y) + (-18.0f + static_cast<float>(sparkSource.height) / 2.0f) * sy;
    // Alpha climbs and falls evenly: 127 at t = 0.25, 255 at 0.5, 127 again at 0.75. Over the same
    // time the spark makes one full turn.
    const std::uint32_t spark =
        WithAlpha(0xFFFFFF, static_cast<std::int32_t>(t < 0.5f ? 510.0f * t : 510.0f * (1.0f - t)));
    DrawSpriteRotated(hud.texture,
                      {static_cast<std::int32_t>(cx - sparkWidth / 2.0f),
                       static_cast<std::int32_t>(cy - sparkHeight / 2.0f),
                       static_cast<std::int32_t>(sparkWidth), static_cast<std::int32_t>(sparkHeight)},
                      2.0f * kMathPi * t, sparkSource, &spark, kLayer, 0, 0);
}

void CHudUnitIconWidget::Draw(std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    for (const auto& group : ring[slot]) {
        std::int32_t shown = 0;
        for (const SLabel& label : group) shown += label.phase != kFree ? 1 : 0;
        // Stacks upward so that the last label sits at the unit's point: three labels get the
        // offsets -60, -30 and 0.
        std::int32_t rowOffset = kRowHeight - kRowHeight * shown;
        for (const SLabel& label : group) {
            if (label.phase == kFree) continue;
            // A label off screen is skipped but still takes its row below, so the others keep
            // their places. The kind is tested because it indexes the part and colour tables.
            if (label.unit != nullptr && (label.flags & kFlagOffScreen) == 0 && label.kind < kKindCount)
                DrawLabel(label, rowOffset);
            rowOffset += kRowHeight;
        }
    }
}

CHudUnitIconWidget* GetHudUnitIconWidget() {
    // The cast is unchecked: this slot must hold a widget of this class or null, and null comes
    // back as null.
    return static_cast<CHudUnitIconWidget*>(GetBattleHud().slots[kHudUnitIcons]);
}

void SetHudUnitIconWidget(CHudUnitIconWidget* widget) {
    // Just stores the pointer; a widget already in the slot is not released here.
    GetBattleHud().slots[kHudUnitIcons] = widget;
}
