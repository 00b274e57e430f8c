/*
 * Shows one opposing officer's face and health bar, worked out in Update and painted in Draw.
 * SetTarget starts the show time and marks the target as new; Update carries the previous frame
 * slot's record into its own, asks ChooseUnit whose health to show, and advances bar, trail, flash
 * and breakpoints. Draw reads just the finished record. The timers, last health and last unit live
 * outside the ring, so one Update counts as one frame, and slots must come in rising order with
 * wrap-around for the carried record to be the newest.
 */
#include "ui/battle/hud_target_panel_widget.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/ui_color_table.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "ui/resources/ui_resource_set.h"

namespace {

constexpr std::int32_t kHudLayer = 5;
constexpr std::int32_t kPanelX = 515;
constexpr std::int32_t kPanelY = 53;
// Two players on this machine in a battle that is not online: the panel sits lower.
constexpr std::uint32_t kTwoLocalPlayers = 0x8000;
constexpr std::int32_t kLowerBy = 243;
// Target indices must stay below this, so kNoTarget (999) fails the range test and needs no case
// of its own.
constexpr std::uint32_t kRosterOfficers = 300;
// The fallback target: an officer in its timed role.
constexpr std::uint32_t kExtTimedRole = 10;
// One bar unit per step. After a single hit the trail falls about six units (0.5 / 0.08 = 6.25)
// before the flash time ends and it jumps to the bar.
constexpr float kTrailStep = 0.08f;
constexpr float kFlashSeconds = 0.5f;
// The cast in Update drops fractions below 1/248 to 0 by itself; this bound also turns negative
// health into 0 instead of a negative width.
constexpr float kLeastFraction = 0.0000119f;
constexpr std::int32_t kFaceSet = 14;
constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kAdditiveBlend = 0x114400;
// The UI colours of the bar: side 1's, and the other sides'.
constexpr std::int32_t kSideColours[2] = {58, 57};
// The flash at a passed breakpoint: a screen effect of the menu and overlay pool, kept off with the battle's
// gauge-effects flag.
constexpr std::uint32_t kBreakpointEffect = 166;
constexpr std::int32_t kScreenEffectPrimary = 1;
constexpr std::int32_t kScreenEffectKind = 3;
constexpr std::uint32_t kNoGaugeEffects = 0x80000;

S2DBox HudSource(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// A UI colour as the 2D path keeps colours: R, G, B, A bytes.
std::uint32_t UiColour(std::int32_t index) {
    const std::uint8_t* rgba = UiColorTable[index];
    // R ends up in the lowest byte: the bytes 10, 20, 30, FF (hex) become 0xFF302010.
    return static_cast<std::uint32_t>(rgba[0]) | static_cast<std::uint32_t>(rgba[1]) << 8 |
           static_cast<std::uint32_t>(rgba[2]) << 16 | static_cast<std::uint32_t>(rgba[3]) << 24;
}

// Takes null as not fighting, so roster lookups can be passed in unchecked.
bool IsFighting(const COfficer* officer) {
    return officer != nullptr && (officer->state & COfficer::kStateExists) != 0 &&
           (officer->state & COfficer::kStateAllSquadsOut) == 0 && officer->IsActiveWithSquad() != 0;
}

}  // namespace

CHudTargetPanelWidget::~CHudTargetPanelWidget() {
    FreeUiMemory(ring);
}

// May run again on a live widget: the old ring goes first, as the slot count may differ. Answers 1
// even without memory for the ring; Update and RecordAt test for that, and the panel then does not
// appear.
int CHudTargetPanelWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    const CProgressRecord* progress = GetProgressRecord();
    const std::uint32_t flags = progress != nullptr ? progress->battle.progressFlags : 0;
    x = 0;
    y = (flags & kTwoLocalPlayers) != 0 && (flags & kProgressFlagNetwork) == 0 ? kLowerBy : 0;
    const auto bytes = static_cast<std::int32_t>(sizeof(SRecord)) * count;
    ring = static_cast<SRecord*>(AllocUiMemory(bytes));
    if (ring != nullptr) std::memset(ring, 0, static_cast<std::size_t>(bytes));
    showTimer = kIdle;
    lastHealth = 0;
    trailStepTimer = 0.0f;
    targetOfficer = kNoTarget;
    newTarget = 0;
    shownUnit = nullptr;
    return 1;
}

void CHudTargetPanelWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    showTimer = kIdle;
    lastHealth = 0;
    trailStepTimer = 0.0f;
    targetOfficer = kNoTarget;
    newTarget = 0;
    shownUnit = nullptr;
}

const CHudTargetPanelWidget::SRecord* CHudTargetPanelWidget::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

// Does not make the panel visible itself: newTarget stays pending until ChooseUnit finds the
// officer fighting. Setting the same officer again also counts as new, so the next Update snaps
// the trail to the bar.
void CHudTargetPanelWidget::SetTarget(std::int32_t officerIndex) {
    targetOfficer = officerIndex;
    showTimer = 0.0f;
    newTarget = 1;
}

const CUnit* CHudTargetPanelWidget::ChooseUnit(SRecord& record, bool& isNew) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    // A negative count must become 0 before the cast, or it would wrap to a huge number and let
    // every index through.
    const auto officers = static_cast<std::uint32_t>(std::max(roster->officerTable.count, 0));
    if (targetOfficer >= 0 && static_cast<std::uint32_t>(targetOfficer) < kRosterOfficers &&
        static_cast<std::uint32_t>(targetOfficer) < officers) {
        const COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(targetOfficer));
        if (IsFighting(officer) && officer->team != 0) {
            if (CUnit* unit = officer->GetUnit()) {
                // Cleared once the unit is really found, so a target that is not yet fighting
                // keeps its mark for a later Update.
                if (newTarget != 0) {
                    newTarget = 0;
                    isNew = true;
                    record.visible = 1;
                }
                return unit;
            }
        }
    }
    // The target is lost: the first officer in its timed role stands in.
    for (std::uint32_t i = 0; i < officers; ++i) {
        const COfficer* officer = roster->GetOfficer(i);
        if (!IsFighting(officer) || (officer->state & COfficer::kStateWithdrawn) != 0 ||
            officer->HasExtFlagBit(kExtTimedRole) == 0) {
            continue;
        }
        if (CUnit* unit = officer->GetUnit()) return unit;
    }
    return nullptr;
}

void CHudTargetPanelWidget::Update(float dt, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    SRecord& record = ring[slot];
    // With four slots, slot 0 continues from slot 3. Visibility, trail and flash time reach the
    // new frame only through this copy.
    record = ring[(slot + slotCount - 1) % slotCount];
    bool isNew = false;
    const CUnit* unit = ChooseUnit(record, isNew);
    if (unit == nullptr) {
        // The zero is carried on by the next slots, so the panel stays hidden until ChooseUnit
        // takes up a new target.
        record.visible = 0;
        return;
    }
    // The time is tested before it is advanced: at 9.99 s a step of 0.02 s still shows the panel,
    // and the next Update hides it.
    if (record.visible != 0 && showTimer < kShowSeconds) {
        showTimer += dt;
    } else {
        showTimer = kIdle;
        record.visible = 0;
    }
    record.face = unit->status.portraitId;
    const COfficer* officer = unit->status.controller != nullptr ? unit->status.controller->officer : nullptr;
    record.side = officer != nullptr ? officer->team : unit->status.side;
    const std::int32_t health = unit->status.health;
    const auto most = static_cast<float>(unit->status.maxHealth);
    // A maximum of 0 or less counts as empty. 600 of 1000 health gives 0.6 * 248 = 148.8, cut to
    // 148; health above the maximum fills the bar.
    const float f = most > 0.0f ? static_cast<float>(health) / most : 0.0f;
    record.bar = f < kLeastFraction ? 0 : static_cast<std::int32_t>(std::min(f, 1.0f) * kBarWidth);
    if (isNew) {
        // Without this the trail would fall from the previous officer's width and the difference
        // in health would pass for damage.
        record.trail = record.bar;
        lastHealth = health;
    }

    if (record.bar < record.trail) {
        trailStepTimer += dt;
        // A long frame takes several steps: 0.2 s from a cleared timer lowers the trail by two and
        // keeps 0.04 s for later.
        while (trailStepTimer > kTrailStep && record.trail > record.bar) {
            --record.trail;
            trailStepTimer -= kTrailStep;
        }
    } else {
        if (record.bar > record.trail) {
            // Healing lifts the trail at once, so it does not lag below the bar.
            record.trail = record.bar;
            record.flashTimer = 0.0f;
        }
        trailStepTimer = 0.0f;
    }
    // Compares health, not bar units, so a hit too small to move the bar still restarts the flash
    // time.
    if (health < lastHealth) {
        record.flashTimer = 0.0f;
    } else {
        // Half a second without further damage and the trail catches up at once.
        if (record.flashTimer >= kFlashSeconds) record.trail = record.bar;
        record.flashTimer = std::min(record.flashTimer + dt, kFlashSeconds);
    }
    lastHealth = health;

    record.breakpointCount = std::min<std::int32_t>(unit->status.healthPhaseCount, kMaxBreakpoints);
    for (std::int32_t i = 0; i < record.breakpointCount; ++i) {
        record.breakpoints[i] = most > 0.0f ? static_cast<std::int32_t>(
                                                  static_cast<float>(unit->status.healthPhaseThresholds[i]) / most *
                                                  kBarWidth)
                                            : 0;
    }
    // Must be read before the next line overwrites it; the copied record still holds the last
    // frame's index.
    const std::int32_t passedBefore = record.breakpointIndex;
    record.breakpointIndex = unit->status.healthPhase;
    // The same unit's index rising is a breakpoint passed this frame.
    if (!isNew && unit == shownUnit && record.breakpointIndex > passedBefore) FlashPassedBreakpoint(record);
    // Kept for comparison only; this pointer is not followed.
    shownUnit = unit;
}

void CHudTargetPanelWidget::FlashPassedBreakpoint(const SRecord& record) const {
    const std::int32_t b = record.breakpointIndex;
    const CProgressRecord* progress = GetProgressRecord();
    CEffectManager* effects = GetEffectManager();
    if (b < 1 || b > record.breakpointCount || effects == nullptr ||
        (progress != nullptr && (progress->battle.progressFlags & kNoGaugeEffects) != 0)) {
        return;
    }
    CEffectInstance* flash =
        effects->tables[0].SpawnEffect(kBreakpointEffect, kScreenEffectPrimary, kScreenEffectKind);
    if (flash == nullptr) return;
    // The index counts the breakpoints passed, so the one just passed is the index's previous one (the
    // index itself may already be past the list).
    const S2DBackBuffer screen = Get2DBackBuffer();
    zuno::S_MATRIX44 at = {};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = at.m[3][3] = 1.0f;
    // Row 3 holds the translation, in back buffer pixels. With x at 0 a breakpoint at 124 lies at
    // 639 in design units, or 1278 on a buffer twice the design width.
    at.m[3][0] = static_cast<float>(x + record.breakpoints[b - 1] + kPanelX) * screen.width / kDesignWidth;
    at.m[3][1] = static_cast<float>(y + kPanelY) * screen.height / kDesignHeight;
    flash->SetScreenPlacement(&at);
}

void CHudTargetPanelWidget::Draw(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 10;
    constexpr std::int32_t kBarEntry = 8;
    constexpr std::int32_t kTickEntry = 43;
    constexpr std::int32_t kBarInset = 16;
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || record->visible == 0) return;
    const float depth = LayerToDepth(kHudLayer);
    const zuno::CDX9TexContext* hud = GetUiSetB().texture;
    const S2DBox frameSource = HudSource(kFrameEntry);
    const SSliceSegments frameSlices = {
        {{0, 112, frameSource.height}, {112, 16, frameSource.height}, {128, 16, frameSource.height}}};
    DrawThreeSliceNow({x + kPanelX, y + kPanelY, 262, 48}, hud, frameSource, frameSlices, nullptr, depth, 0, 1);
    if (const zuno::CDX9TexContext* face = GetUiResourceSet(kFaceSet).GetItem(static_cast<std::uint32_t>(record->face))) {
        if (const zuno::S_TEXTURE_RECORD* picture = face->GetRecord(0)) {
            DrawSpriteAt(face, {x + 522, y + 66, picture->width, picture->height},
                         {0, 0, picture->width, picture->height}, nullptr, depth, 0, 1);
        }
    }
    S2DBox barSource = HudSource(kBarEntry);
    barSource.x += kBarInset;
    barSource.width = std::max(barSource.width - kBarInset, 0);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // The trail strip covers just the lost part: bar 148 and trail 160 give 12 units starting at
    // 519 + 148. An empty bar gets no strip.
    if (record->bar > 0 && record->bar < record->trail && device != nullptr) {
        // Fades out over the flash time: alpha 255 at 0 s, 127 at 0.25 s, 0 at 0.5 s.
        const auto alpha = static_cast<std::uint32_t>(std::clamp((1.0f - 2.0f * record->flashTimer) * 255.0f, 0.0f, 255.0f));
        const std::uint32_t colour = 0x00FFFFFFu | alpha << 24;
        device->SetBlendState(kAdditiveBlend);
        DrawSpriteAt(hud, {x + 519 + record->bar, y + kPanelY, record->trail - record->bar, 16}, barSource, &colour,
                     depth, 0, 1);
        // Put back before the bar and ticks, which would otherwise be added onto the picture too.
        device->SetBlendState(kNormalBlend);
    }
    if (record->bar > 0) {
        const std::uint32_t side = UiColour(kSideColours[record->side == 1 ? 0 : 1]);
        const std::uint32_t colours[4] = {side, side, side, side};
        DrawGradientNow(hud, {x + 519, y + kPanelY, record->bar, 16}, barSource, colours, depth, 0, 1);
    }
    for (std::int32_t i = 0; i < record->breakpointCount; ++i) {
        // An index of 2 means entries 0 and 1 are behind, so ticks start at entry 2.
        if (record->breakpoints[i] <= 0 || i < record->breakpointIndex) continue;
        DrawSpriteAt(hud, {x + kPanelX + record->breakpoints[i], y + kPanelY, 8, 16}, HudSource(kTickEntry), nullptr,
                     depth, 0, 1);
    }
}
