/*
 * Shows one banner at a time out of a table of waiting posts that has one entry per kind.
 * PostBanner fills the widget's pending table; Update takes the next entry into the ring slot it
 * is given, advances that record along the timeline of its kind's family, and writes the remaining
 * entries back; Draw paints a slot's record by family. pending, hold and currentPhase belong to
 * the widget rather than to a slot, so they reflect the latest Update. Init must run first to make
 * the ring and set the position for one or two players.
 */
#include "ui/battle/hud_banner_widget.h"

#include <algorithm>
#include <cmath>

#include "app/app_window.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "flow/scene_state_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "math/math_constants.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

using SRecord = CHudBannerWidget::SRecord;
using SPending = CHudBannerWidget::SPending;

constexpr std::int32_t kKindCount = CHudBannerWidget::kKindCount;
constexpr std::int32_t kNoKind = CHudBannerWidget::kNoKind;
constexpr std::int32_t kIdle = CHudBannerWidget::kPhaseIdle;
constexpr std::int32_t kPhaseEnter = 0;
constexpr std::int32_t kPhaseShow = 1;
constexpr std::int32_t kPhaseHold = 2;
constexpr std::int32_t kPhaseExit = 3;

constexpr std::int32_t kSoundBank = 0;
// Per kind: the banner set's picture and the cue played as it shows.
constexpr std::int32_t kPictures[kKindCount] = {36, 38, 30, 31, 32, 35, 29, 34, 34, 0, 0, 0};
// Cues of kinds up to kKindDefeat are played by PlayOutcomeCue; the others are played by Update as
// it takes the banner.
constexpr std::int32_t kCues[kKindCount] = {81, 82, 30, 31, 32, 30, 44, 24, 44, 24, 24, 24};

// The number banners: the HUD set's digit strip and suffixes, and their two-colour gradients (top, bottom).
constexpr std::int32_t kDigitStrip = 107;
// Indexed, like the two gradient tables, by the kind minus kFirstNumberKind.
constexpr std::int32_t kSuffixes[3] = {58, 58, 54};
constexpr std::uint32_t kNumberTop[3] = {0xfede1c, 0x6fffab, 0x327386};
constexpr std::uint32_t kNumberBottom[3] = {0xf8ffbc, 0xbeffeb, 0x93dbf0};
// More digits than 100000 has are not drawn.
constexpr std::int32_t kMostDigits = 6;

constexpr std::int32_t kLayer = 5;
constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kAdditiveBlend = 0x114400;
constexpr std::int32_t kPlainSampler = 0;
constexpr std::int32_t kGlowSampler = 1;

// The screen effect of kinds 3, 7 and 8 as they enter, unless the battle turns screen effects off.
constexpr std::uint32_t kEffectRow = 164;
constexpr std::int32_t kEffectPrimary = 1;
constexpr std::int32_t kEffectKind = 2;
constexpr std::uint32_t kBattleNoScreenEffects = 0x80000;
constexpr std::int32_t kBattlePlayState = 11;
constexpr float kSplitScale = 0.7f;

// Outcome timeline.
constexpr float kOutcomeShow = 1.0f;
// The outcome marks count from the start of the banner, not of a phase, because AdvanceOutcome
// does not reset the time between phases. kOutcomeFade runs from time 0 as well.
constexpr float kOutcomeHold = 2.0f;
constexpr float kOutcomeEnd = 2.5f;
constexpr float kOutcomeFade = 0.5f;
// Picture timeline.
constexpr float kEnterSeconds = 0.44f;
// Marks within the enter phase: the picture keeps its size until 0.16, grows until 0.30, then
// shrinks back until 0.44.
constexpr float kEnterGrow = 0.16f;
constexpr float kEnterShrink = 0.30f;
constexpr float kShowSeconds = 1.0f;
constexpr float kGlowFadeSeconds = 0.5f;
constexpr float kExitSeconds = 0.27f;
constexpr float kGlowLarge = 1.2f;
// Slide timeline.
constexpr float kSlideFadeIn = 0.67f;
// Counted from the start of the show phase, since SetPhase restarts the clock.
constexpr float kSlideHold = 1.0f;
constexpr float kSlideOut = 0.5f;
// Spin timeline.
constexpr float kSpinEnter = 0.27f;
constexpr float kSpinShow = 0.6f;
constexpr float kSpinGlowUp = 0.07f;
// The moment the glow reaches zero, not a length: it falls from 0.07 to 0.53.
constexpr float kSpinGlowDown = 0.53f;
// Number timeline.
constexpr float kNumberIn = 0.34f;
constexpr float kNumberOutStart = 2.34f;
constexpr float kNumberEnd = 2.67f;
// Must stay equal to kNumberEnd minus kNumberOutStart, or the leaving animation ends short of its
// final size or overshoots it.
constexpr float kNumberOutSeconds = 0.33f;
constexpr float kNumberStartScale = 1.67f;

enum class EFamily { kOutcome, kPicture, kSlide, kSpin, kNumber };

// Expects a kind that passed IsKind: a negative number would be taken for an outcome. The order of
// the tests matters only for the ranges at both ends; what matches none of them is a picture.
EFamily FamilyOf(std::int32_t kind) {
    if (kind <= CHudBannerWidget::kKindDefeat) return EFamily::kOutcome;
    if (kind == 4) return EFamily::kSlide;
    if (kind == 6) return EFamily::kSpin;
    if (kind >= CHudBannerWidget::kFirstNumberKind) return EFamily::kNumber;
    return EFamily::kPicture;
}

bool IsKind(std::int32_t kind) {
    return kind >= 0 && kind < kKindCount;
}

SPending EmptyEntry() {
    return {kNoKind, CHudBannerWidget::kNoValue, 0, 0, 0, 0};
}

// The state of a slot without a banner: fully transparent, at normal scale, with every pending
// entry empty.
SRecord IdleRecord() {
    SRecord r = {};
    r.kind = kNoKind;
    r.value = CHudBannerWidget::kNoValue;
    std::fill(std::begin(r.pending), std::end(r.pending), EmptyEntry());
    r.phase = kIdle;
    r.transparency = 255;
    r.scale = r.xScale = r.yScale = 1.0f;
    return r;
}

// Restarts the phase clock, so time beyond the end of the old phase is dropped. glowAlpha, scale,
// rotation and yOffset are left alone, which is why callers set those they need, and glowAlpha has
// to be chosen by them for the new phase.
void SetPhase(SRecord& r, std::int32_t phase) {
    r.phase = phase;
    r.time = 0.0f;
    r.glowScale = 1.0f;
    r.transparency = 0;
}

// Going idle with no kind lets the next Update take another waiting entry.
void EndBanner(SRecord& r) {
    SetPhase(r, kIdle);
    r.kind = kNoKind;
}

// Drops the fraction before clamping, so 127.5 becomes 127.
std::int32_t ToByte(float value) {
    return std::clamp(static_cast<std::int32_t>(value), 0, 255);
}

float Lerp(float from, float to, float c) {
    return from + (to - from) * c;
}

float ScreenWidth() {
    return static_cast<float>(GetScreenWidth());
}

float ScreenHeight() {
    return static_cast<float>(GetScreenHeight());
}

// Without a progress record no flag counts as set, so screen effects stay on.
std::uint32_t BattleFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

std::uint32_t WithAlpha(std::uint32_t rgb, std::int32_t alpha) {
    // Alpha goes into the top byte and replaces whatever was there: 0xFFFFFF with 127 gives
    // 0x7FFFFFFF.
    return (rgb & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// A box of the given size in screen pixels centred on (cx, cy).
S2DBox Centred(float cx, float cy, float width, float height) {
    return {static_cast<std::int32_t>(cx - width / 2.0f), static_cast<std::int32_t>(cy - height / 2.0f),
            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

void SpawnEnterEffect(std::int32_t kind, std::int32_t x, std::int32_t y) {
    if ((BattleFlags() & kBattleNoScreenEffects) != 0) return;
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    CEffectInstance* effect = effects->tables[0].SpawnEffect(kEffectRow, kEffectPrimary, kEffectKind);
    if (effect == nullptr) return;
    zuno::S_MATRIX44 at = {};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = at.m[3][3] = 1.0f;
    // The fourth row holds the translation: the screen centre moved by the widget's offset, where
    // the picture itself is centred.
    at.m[3][0] = ScreenWidth() / 2.0f + static_cast<float>(x);
    at.m[3][1] = ScreenHeight() / 2.0f + static_cast<float>(y);
    // The lowered kind sits behind the picture.
    if (kind == 8) at.m[3][2] = -(100.0f * Get2DBackBuffer().height / kDesignHeight);
    effect->SetScreenPlacement(&at);
}

}  // namespace

CHudBannerWidget::~CHudBannerWidget() {
    FreeUiMemory(ring);
}

void CHudBannerWidget::EmptyPending() {
    std::fill(std::begin(pending), std::end(pending), EmptyEntry());
}

int CHudBannerWidget::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    hold = 0;
    latched = 0;
    currentPhase = kIdle;
    EmptyPending();
    x = 0;
    y = 0;
    if (IsHudSplitScreen()) {
        // x and y are offsets from the screen centre, so a quarter of the height puts each banner
        // in the middle of its player's half: with 720 lines, 360 - 180 = 180 and 360 + 180 = 540.
        const std::int32_t quarter = GetScreenHeight() / 4;
        y = owner == 0 ? -quarter : quarter;
        scale = kSplitScale;
    }
    // 100 design units converted to back buffer pixels; AdvanceSlide uses it as the full distance
    // of the drop.
    slideDrop = 100.0f * Get2DBackBuffer().height / kDesignHeight;
    // A ring that already exists is kept whatever slots asks for, and slotCount changes only when
    // the allocation succeeds. All its records are then reset.
    if (ring == nullptr && slots > 0) {
        ring = AllocRing<SRecord>(slots);
        if (ring != nullptr) slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) ring[i] = IdleRecord();
    return 1;
}

void CHudBannerWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    hold = 0;
    latched = 0;
    currentPhase = kIdle;
    EmptyPending();
}

const SRecord* CHudBannerWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// currentPhase is the phase left by the latest Update, so the pending table has to be checked too:
// a banner posted since then has not changed the phase yet.
bool CHudBannerWidget::IsIdle() const {
    if (currentPhase != kIdle) return false;
    return std::all_of(std::begin(pending), std::end(pending),
                       [](const SPending& p) { return p.kind == kNoKind; });
}

void CHudBannerWidget::PostBanner(std::int32_t kind, std::int32_t value) {
    if (!IsKind(kind)) return;
    // The entry's index is its kind, so posting a kind again while it waits replaces its value
    // rather than queueing a second banner.
    if (latched == 0) pending[kind] = {kind, value, 0, 0, 0, 0};
    // Set after the entry is stored, so the outcome itself gets in and every later post is
    // dropped. Init and Release clear it.
    if (kind <= kKindDefeat) latched = 1;
    // In split screen, a post made outside the battle play state switches the banners to full
    // size.
    if (IsHudSplitScreen() && GetSceneStateManager().currentId != kBattlePlayState) scale = 1.0f;
}

void CHudBannerWidget::Update(float dt, std::int32_t slot) {
    SRecord* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    // The record works on a copy of the waiting entries, which is written back at the end.
    // Anything an Advance method stores in pending alone is therefore overwritten there.
    std::copy(std::begin(pending), std::end(pending), r->pending);
    if (r->phase == kIdle) {
        // Entries are searched in order of kind, not of posting: if kind 5 is posted before kind
        // 2, kind 2 still shows first. Only one is taken; the others wait until the record is idle
        // again. The new banner also advances by dt in this same update.
        for (SPending& entry : r->pending) {
            if (entry.kind == kNoKind) continue;
            r->kind = entry.kind;
            r->value = entry.value;
            hold = entry.hold;
            entry.kind = kNoKind;
            entry.value = kNoValue;
            SetPhase(*r, kPhaseEnter);
            if (r->kind > kKindDefeat) GetSeManager().PlaySe(kSoundBank, kCues[r->kind], 1);
            break;
        }
    }
    // An outcome discards everything still waiting, so no other banner follows it. Only kind and
    // value are emptied: cuePlayed has to survive, or the cue would sound again.
    if (r->kind == kKindVictory || r->kind == kKindDefeat) {
        for (SPending& entry : r->pending) {
            entry.kind = kNoKind;
            entry.value = kNoValue;
        }
    }
    if (IsKind(r->kind)) {
        switch (FamilyOf(r->kind)) {
            case EFamily::kOutcome:
                AdvanceOutcome(*r, dt);
                break;
            case EFamily::kPicture:
                AdvancePicture(*r, dt);
                break;
            case EFamily::kSlide:
                AdvanceSlide(*r, dt);
                break;
            case EFamily::kSpin:
                AdvanceSpin(*r, dt);
                break;
            case EFamily::kNumber:
                AdvanceNumber(*r, dt);
                break;
        }
    }
    currentPhase = r->phase;
    std::copy(std::begin(r->pending), std::end(r->pending), pending);
}

// Plays the outcome's cue once per post, the first time the banner can be seen.
void CHudBannerWidget::PlayOutcomeCue(SRecord& r) {
    // Above zero only once some time has passed, which is also when DrawOutcome's alpha starts to
    // rise.
    const float fade = std::min(r.time / kOutcomeFade, 1.0f);
    if (!(fade > 0.0f) || !IsKind(r.kind)) return;
    SPending& live = pending[r.kind];
    if (live.cuePlayed != 0 || r.pending[r.kind].cuePlayed != 0) return;
    GetSeManager().PlaySe(kSoundBank, kCues[r.kind], 1);
    // Both copies are marked. Update overwrites pending with the record's entries when it
    // finishes, while DrawOutcome passes a temporary record, from which only the mark in pending
    // remains.
    live.cuePlayed = 1;
    r.pending[r.kind].cuePlayed = 1;
}

// Moves through the phases by total time without restarting the clock, so one long step can pass
// several marks at once. The banner disappears at 2.5 seconds without a fade.
void CHudBannerWidget::AdvanceOutcome(SRecord& r, float dt) {
    r.time += dt;
    if (r.phase == kPhaseEnter && r.time > kOutcomeShow) r.phase = kPhaseShow;
    if (r.phase == kPhaseShow && r.time > kOutcomeHold) r.phase = kPhaseExit;
    PlayOutcomeCue(r);
    if (r.phase == kPhaseExit && r.time > kOutcomeEnd) {
        r.phase = kIdle;
        r.kind = kNoKind;
    }
}

// Timeline of enter, show, optional hold and exit. Enter and show compute the look from the time
// before this step, then add dt, so the first step of a phase shows its starting values.
// AdvanceSpin uses this method for its hold and exit phases as well.
void CHudBannerWidget::AdvancePicture(SRecord& r, float dt) {
    const float t = r.time;
    switch (r.phase) {
        case kPhaseEnter:
            // SetPhase stores exactly 0, so the comparison picks out the start of the phase.
            if (t == 0.0f && (r.kind == 3 || r.kind == 7 || r.kind == 8)) SpawnEnterEffect(r.kind, x, y);
            // Transparency runs opposite to alpha: at 0.22 of 0.44 seconds it is 127, and at the
            // end it nears 0, fully visible.
            if (t < kEnterSeconds) r.transparency = ToByte((1.0f - t / kEnterSeconds) * 255.0f);
            if (t < kEnterGrow) {
                r.scale = 1.0f;
                r.glowScale = kGlowLarge;
                r.glowAlpha = 0;
            } else if (t < kEnterShrink) {
                // Grows from 1 to 1.2: at 0.23 seconds the fraction is 0.07 / 0.14, one half, and
                // the scale 1.1.
                r.scale = Lerp(1.0f, kGlowLarge, (t - kEnterGrow) / (kEnterShrink - kEnterGrow));
                r.glowAlpha = 0;
            } else {
                const float c = std::min((t - kEnterShrink) / (kEnterSeconds - kEnterShrink), 1.0f);
                r.scale = r.glowScale = Lerp(kGlowLarge, 1.0f, c);
                r.glowAlpha = ToByte(255.0f * c);
            }
            r.rotation = 0.0f;
            r.yOffset = 0;
            r.time += dt;
            if (r.time >= kEnterSeconds) {
                SetPhase(r, kPhaseShow);
                // Must follow SetPhase, which does not touch the glow's alpha; the show phase
                // starts at full glow and fades it over half a second while the glow grows to 1.2.
                r.glowAlpha = 255;
                r.scale = 1.0f;
            }
            break;
        case kPhaseShow:
            if (t < kGlowFadeSeconds) {
                const float c = t / kGlowFadeSeconds;
                r.glowScale = Lerp(1.0f, kGlowLarge, c);
                r.glowAlpha = ToByte(255.0f * (1.0f - c));
            } else {
                r.glowAlpha = 0;
                r.glowScale = kGlowLarge;
            }
            r.time += dt;
            if (r.time >= kShowSeconds) {
                r.scale = 1.0f;
                r.yOffset = 0;
                // hold was taken from the entry when the banner started; reading it here lets it
                // be changed up to the end of the show phase.
                SetPhase(r, hold != 0 ? kPhaseHold : kPhaseExit);
                r.glowAlpha = hold != 0 ? 255 : 0;
            }
            break;
        case kPhaseHold:
            // The clock stands still here, so the banner stays until hold is 0.
            if (hold == 0) {
                SetPhase(r, kPhaseExit);
                r.glowAlpha = 0;
            }
            break;
        case kPhaseExit: {
            const float c = std::min(t / kExitSeconds, 1.0f);
            // Grows to three times its size while fading out. DrawPicture applies this scale to
            // the width only during this phase.
            r.scale = 1.0f + 2.0f * c;
            r.transparency = ToByte(255.0f * c);
            r.glowAlpha = 255;
            r.glowScale = 1.0f;
            r.time += dt;
            if (r.time >= kExitSeconds) EndBanner(r);
            break;
        }
        default:
            break;
    }
}

// Fades in, stands, then drops while fading out. The clock advances before the switch, so a
// SetPhase inside it leaves the new phase at exactly 0.
void CHudBannerWidget::AdvanceSlide(SRecord& r, float dt) {
    const float t = r.time;
    r.time += dt;
    switch (r.phase) {
        case kPhaseEnter:
            r.transparency = ToByte((1.0f - std::min(t / kSlideFadeIn, 1.0f)) * 255.0f);
            if (r.time >= kSlideFadeIn) SetPhase(r, kPhaseShow);
            break;
        case kPhaseShow:
            if (r.time >= kSlideHold) SetPhase(r, kPhaseExit);
            break;
        case kPhaseExit: {
            // The factor 2 is 1 / kSlideOut, so the two have to change together. At 0.25 seconds
            // the picture is half transparent and has dropped by half of slideDrop.
            const float c = std::min(2.0f * t, 1.0f);
            r.transparency = ToByte(255.0f * c);
            r.yOffset = static_cast<std::int32_t>(c * slideDrop);
            if (r.time >= kSlideOut) {
                EndBanner(r);
                r.yOffset = 0;
            }
            break;
        }
        default:
            break;
    }
}

// Turns in from a quarter turn and one and a half times its size, then flashes its glow once.
// Rotation is put back to 0 before the show phase, so the exit that AdvancePicture plays is
// upright.
void CHudBannerWidget::AdvanceSpin(SRecord& r, float dt) {
    const float t = r.time;
    switch (r.phase) {
        case kPhaseEnter: {
            const float c = std::min(t / kSpinEnter, 1.0f);
            r.scale = Lerp(1.5f, 1.0f, c);
            r.rotation = Lerp(kMathPi / 2.0f, 0.0f, c);
            r.transparency = ToByte(255.0f * (1.0f - c));
            r.glowAlpha = 255;
            r.time += dt;
            if (r.time >= kSpinEnter) {
                SetPhase(r, kPhaseShow);
                r.scale = 1.0f;
                r.rotation = 0.0f;
            }
            break;
        }
        case kPhaseShow:
            if (t < kSpinGlowUp) {
                r.glowAlpha = ToByte(255.0f * t / kSpinGlowUp);
            } else {
                // Falls linearly after the peak: at 0.30 seconds the fraction is 0.23 / 0.46,
                // leaving about half the glow.
                r.glowAlpha = ToByte(
                    255.0f * (1.0f - std::min((t - kSpinGlowUp) / (kSpinGlowDown - kSpinGlowUp), 1.0f)));
            }
            r.time += dt;
            if (r.time >= kSpinShow) {
                SetPhase(r, kPhaseExit);
                r.glowAlpha = 0;
            }
            break;
        default:
            AdvancePicture(r, dt);
            break;
    }
}

void CHudBannerWidget::AdvanceNumber(SRecord& r, float dt) {
    const float t = r.time;
    // Fully transparent unless one of the time ranges below sets another value.
    r.transparency = 255;
    if (t < kNumberIn) {
        const float c = t / kNumberIn;
        r.xScale = r.yScale = Lerp(kNumberStartScale, 1.0f, c);
        r.transparency = ToByte(255.0f * (1.0f - c));
    } else if (t < kNumberOutStart) {
        r.xScale = r.yScale = 1.0f;
        r.transparency = 0;
    } else if (t < kNumberEnd) {
        const float c = (t - kNumberOutStart) / kNumberOutSeconds;
        r.xScale = Lerp(1.0f, 4.0f, c);
        r.yScale = Lerp(1.0f, 0.0f, c);
        r.transparency = ToByte(255.0f * c);
    }
    r.time += dt;
    if (r.time >= kNumberEnd) {
        EndBanner(r);
        r.value = kNoValue;
        r.xScale = r.yScale = 1.0f;
        hold = 0;
    }
}

void CHudBannerWidget::Draw(std::int32_t slot) {
    const SRecord* r = RecordAt(slot);
    if (r == nullptr || !IsKind(r->kind)) return;
    switch (FamilyOf(r->kind)) {
        case EFamily::kOutcome:
            DrawOutcome(*r);
            break;
        case EFamily::kNumber:
            DrawNumber(*r);
            break;
        default:
            DrawPicture(*r);
            break;
    }
}

void CHudBannerWidget::DrawOutcome(const SRecord& r) {
    // PlayOutcomeCue writes to the record it gets, so it is given a copy; the mark that prevents a
    // repeat is the one in the widget's pending table.
    SRecord seen = r;
    PlayOutcomeCue(seen);
    const float f = std::min(r.time / kOutcomeFade, 1.0f);
    const CTextureSet& set = GetUiSetC();
    const S2DBox source = Source(set, kPictures[r.kind]);
    // Starts at twice the size and settles to normal in half a second as the alpha rises to full:
    // at 0.25 seconds it is 1.5 times as large with an alpha of 127.
    const float grow = 2.0f - f;
    const float width = static_cast<float>(source.width) * ScreenWidth() / kDesignWidth * grow;
    const float height = static_cast<float>(source.height) * ScreenHeight() / kDesignHeight * grow;
    const std::uint32_t colour = WithAlpha(0xFFFFFF, ToByte(f * 255.0f));
    DrawSpriteInRect(set.texture,
                     Centred(ScreenWidth() / 2.0f + static_cast<float>(x),
                             ScreenHeight() / 2.0f + static_cast<float>(y), width, height),
                     source, &colour, kLayer, 0, 0);
}

void CHudBannerWidget::DrawPicture(const SRecord& r) const {
    const CTextureSet& set = GetUiSetC();
    const S2DBox source = Source(set, kPictures[r.kind]);
    const float pictureWidth = static_cast<float>(source.width) * ScreenWidth() / kDesignWidth;
    const float pictureHeight = static_cast<float>(source.height) * ScreenHeight() / kDesignHeight;
    // The leaving picture only widens.
    const float heightScale = r.phase == kPhaseExit ? scale : r.scale * scale;
    const float cx = ScreenWidth() / 2.0f + static_cast<float>(x);
    const float cy = ScreenHeight() / 2.0f + static_cast<float>(y) + static_cast<float>(r.yOffset);
    SetHudSamplerMode(kPlainSampler);
    // The widget's own alpha scales the record's opacity: a transparency of 55 leaves 200, and an
    // alpha of 0.5 makes that 100.
    const std::uint32_t colour =
        WithAlpha(0xFFFFFF, ToByte(static_cast<float>(255 - r.transparency) * alpha));
    DrawSpriteRotated(set.texture,
                      Centred(cx, cy, r.scale * scale * pictureWidth, heightScale * pictureHeight),
                      r.rotation, source, &colour, kLayer, 0, 0);

    // Kinds 2, 3 and 5 glow from the moment they enter, while kind 6 glows only once its turn has
    // ended. Other kinds stop after the plain picture.
    const bool glowKind = r.kind == 2 || r.kind == 3 || r.kind == 5;
    const bool glows = (glowKind && (r.phase == kPhaseEnter || r.phase == kPhaseShow)) ||
                       (r.kind == 6 && r.phase == kPhaseShow);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (!glows || device == nullptr) return;
    // The glow adds onto the picture, so the picture goes to the screen first.
    Flush2DCommands(device);
    SetHudSamplerMode(kGlowSampler);
    device->SetBlendState(kAdditiveBlend);
    const std::uint32_t glow = WithAlpha(0xFFFFFF, r.glowAlpha);
    const float glowHeight = r.phase == kPhaseExit ? scale : scale * r.glowScale;
    DrawSpriteAt(set.texture, Centred(cx, cy, scale * r.glowScale * pictureWidth, glowHeight * pictureHeight),
                 source, &glow, LayerToDepth(kLayer), 0, 0);
    // Puts blending and sampling back, so that what is drawn next does not inherit the glow's
    // settings.
    device->SetBlendState(kNormalBlend);
    SetHudSamplerMode(kPlainSampler);
}

// Lays out the digits and a suffix as one centred row. At scale 1 on a buffer of design size,
// three digits and a 192 suffix make 288 + 192 = 480, so the row starts 240 left of the centre.
void CHudBannerWidget::DrawNumber(const SRecord& r) const {
    if (r.value < 0) return;
    const std::int32_t digits = CountDecimalDigits(static_cast<std::uint64_t>(r.value));
    if (digits > kMostDigits) return;
    const std::int32_t style = r.kind - kFirstNumberKind;
    const S2DBackBuffer buffer = Get2DBackBuffer();
    const float sx = buffer.width / kDesignWidth;
    const float sy = buffer.height / kDesignHeight;
    const float cell = 96.0f * scale * sx;
    const float cellHeight = 120.0f * scale * sy;
    const float suffixWidth = (r.kind == 11 ? 48.0f : 192.0f) * scale * sx;
    const float suffixHeight = 96.0f * scale * sy;
    const float total = static_cast<float>(digits) * cell + suffixWidth;
    float rowY = ScreenHeight() * 0.5f;
    // Set from the screen height directly, without y; a quarter and three quarters are the middles
    // of the two halves.
    if (IsHudSplitScreen()) rowY = ScreenHeight() * (player == 0 ? 0.25f : 0.75f);
    const float left = ScreenWidth() / 2.0f - total / 2.0f;
    const std::int32_t opacity = 255 - r.transparency;
    const std::uint32_t top = WithAlpha(kNumberTop[style], opacity);
    const std::uint32_t bottom = WithAlpha(kNumberBottom[style], opacity);
    // Two corners take the top colour and two the bottom one, which gives a vertical gradient with
    // the same opacity throughout.
    const std::uint32_t colours[4] = {top, top, bottom, bottom};
    const CTextureSet& hud = GetUiSetB();
    const S2DBox strip = Source(hud, kDigitStrip);
    const std::int32_t digitWidth = strip.width / 10;
    // Becomes the power of ten of the leading digit. For 350 it is 100, and the loop below takes
    // 350 / 100 % 10 = 3, then 5, then 0, dividing place by ten each time.
    std::int32_t place = 1;
    for (std::int32_t i = 1; i < digits; ++i) place *= 10;
    for (std::int32_t i = 0; i < digits; ++i, place /= 10) {
        const std::int32_t digit = r.value / place % 10;
        // Each digit scales about the centre of its own cell, and the cells do not move, so
        // neighbours overlap as the row stretches on leaving.
        const float cx = left + (static_cast<float>(i) + 0.5f) * cell;
        const float w = cell * r.xScale;
        const float h = cellHeight * r.yScale;
        const S2DRect rect = {cx - w / 2.0f, rowY - h / 2.0f, cx + w / 2.0f, rowY + h / 2.0f};
        DrawGradientSpritePixels(hud.texture, rect,
                                 {strip.x + digit * digitWidth, strip.y, digitWidth, strip.height}, colours,
                                 kLayer, 0, 0);
    }
    const float cx = left + static_cast<float>(digits) * cell + suffixWidth / 2.0f;
    // The suffix stands on the bottom edge of the full-height digits and scales upwards from
    // there, so on leaving it sinks to that edge while the digits close on their middle.
    const float base = rowY + cellHeight / 2.0f;
    const float w = suffixWidth * r.xScale;
    const float h = suffixHeight * r.yScale;
    DrawGradientSpritePixels(hud.texture, {cx - w / 2.0f, base - h, cx + w / 2.0f, base},
                             Source(hud, kSuffixes[style]), colours, kLayer, 0, 0);
}

CHudBannerWidget* GetHudBannerWidget(std::int32_t slot) {
    // Only the two player slots exist. The cast below is unchecked and relies on these HUD slots
    // holding banner widgets.
    if (slot != 0 && slot != 1) return nullptr;
    return static_cast<CHudBannerWidget*>(GetBattleHud().slots[kHudBanner + slot]);
}
