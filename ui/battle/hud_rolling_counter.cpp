/*
 * Draws battle HUD numbers as sprite digits that climb toward a target. The shown value and its
 * roll timer live in per-slot ring records: an update carries the previous slot's record forward
 * and changes it, and a draw only reads the slot it is given. Two HUD widgets each own such a
 * counter and set its target before stepping it: one follows the KO count of the player's officer
 * and watches the hit streak to post banners, the other follows the capped sum of the item counts.
 * Init must run first, since Update and Draw return early without a ring.
 */
#include "ui/battle/hud_rolling_counter.h"

#include <algorithm>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/unit/unit.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// One digit style: the texture entry with the digits, the number of digit places, their spacing
// and height before scaling, and the cap applied before drawing. The cap has to fit the places, as
// 100000 fits six, because Draw stops after the last cell.
struct SStyle {
    std::int32_t strip;
    std::int32_t cells;
    std::int32_t cellWidth;
    std::int32_t cellHeight;
    std::int32_t largest;
};
constexpr SStyle kStyles[3] = {{104, 4, 24, 32, 9999}, {106, 6, 30, 40, 100000}, {105, 4, 30, 40, 9999}};
// Every style draws its digits 32 units wide whatever the cell spacing, so neighbours overlap: by
// 8 units at a spacing of 24 and by 2 at 30.
constexpr std::int32_t kDigitWidth = 32;
constexpr std::int32_t kBigStep = 12;
// A rolled digit grows to three times its size until the next step.
constexpr float kRollGrowth = 2.0f;

constexpr std::uint32_t kStepEffect = 167;
constexpr std::int32_t kStepEffectPrimary = 1;
constexpr std::int32_t kStepEffectKind = 3;
constexpr std::uint32_t kNoScreenEffects = 0x80000;
constexpr std::uint32_t kFullHudMode = 0;

constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kPlainSampler = 0;

// Milestone counter places: single play, then split screen for players 0 and 1.
constexpr std::int32_t kMilestoneX = 940;
constexpr std::int32_t kMilestoneY = 626;
// Indexed by player, so Init checks for 0 or 1 before reading. Player 1's place is 310 units below
// player 0's, the same drop as in kTallySplitY.
constexpr std::int32_t kSplitX[2] = {96, 66};
constexpr std::int32_t kSplitY[2] = {317, 627};
constexpr std::int32_t kTallyMarkEntry = 57;
constexpr std::int32_t kStreakBannerKind = 10;
constexpr std::int32_t kSecondPairedBannerKind = 11;
constexpr std::int32_t kTallyX = 1065;
constexpr std::int32_t kTallyY = 591;
constexpr std::int32_t kTallySplitX = 330;
constexpr std::int32_t kTallySplitY[2] = {328, 638};
constexpr std::int32_t kTallyIconEntry = 53;

// Takes alpha on a scale of 0 to 255, drops the fraction and puts it in the top byte over white:
// 127.5 gives 0x7FFFFFFF. The clamp keeps a value outside the range from wrapping round to another
// opacity.
std::uint32_t WhiteWithAlpha(float alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(alpha), 0, 255))
                             << 24;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// Spawns the effect of one roll step at a point 80 units right of and 20 below the counter's
// origin. Any missing object, another HUD mode or the flag against screen effects just skips it;
// the roll itself does not depend on the effect.
void SpawnStepEffect(std::int32_t x, std::int32_t y) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->hudMode != kFullHudMode ||
        (record->battle.progressFlags & kNoScreenEffects) != 0)
        return;
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    CEffectInstance* effect =
        effects->tables[0].SpawnEffect(kStepEffect, kStepEffectPrimary, kStepEffectKind);
    if (effect == nullptr) return;
    const S2DBackBuffer screen = Get2DBackBuffer();
    // An identity matrix with the translation in its fourth row. Design units are scaled to the
    // back buffer, so the effect stays with the counter at other resolutions: with a buffer twice
    // the design width, x = 1065 gives (1065 + 80) * 2 = 2290.
    zuno::S_MATRIX44 at = {};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = at.m[3][3] = 1.0f;
    at.m[3][0] = static_cast<float>(x + 80) * screen.width / kDesignWidth;
    at.m[3][1] = static_cast<float>(y + 20) * screen.height / kDesignHeight;
    effect->SetScreenPlacement(&at);
}

// The player's officer, whose tally the milestone counter shows.
COfficer* PlayerOfficer(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetPlayerOfficer(GetHudPlayerEntryIndex(player)) : nullptr;
}

std::int32_t StreakThreshold(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    const std::uint32_t entry = GetHudPlayerEntryIndex(player);
    if (roster == nullptr || entry >= CBattleRoster::kPlayerCapacity) return 0;
    return roster->streakThresholds[entry];
}

// The player entry's battle results in the progress record, or null.
const CProgressRecord::SBattleResults* BattleResults(std::int32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t entry = GetHudPlayerEntryIndex(player);
    if (record == nullptr || entry >= CProgressRecord::kResultEntries) return nullptr;
    return &record->battleResults[entry];
}

// The sum of the player's two counts of every item kind, at most kTallyCap.
std::int32_t ItemTally(std::int32_t player) {
    const CProgressRecord::SBattleResults* results = BattleResults(player);
    if (results == nullptr) return 0;
    std::int32_t sum = 0;
    for (const auto& counts : results->itemCounts) sum += counts[0] + counts[1];
    return std::min(sum, CHudTallyCounter::kTallyCap);
}

// The KO count is unsigned; capping it before the cast keeps a huge count from turning negative,
// which would make the counter jump down.
std::int32_t Tally(const COfficer& officer) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(officer.koCount, 0x7FFFFFFF));
}

}  // namespace

// ---- the rolling counter ----

CHudRollingCounter::~CHudRollingCounter() {
    FreeUiMemory(ring);
}

std::int32_t CHudRollingCounter::LargestValue(std::int32_t which) {
    return which >= 0 && which < kStyleNone ? kStyles[which].largest : 0;
}

// A repeated Init keeps the existing ring and its slotCount even if another size is asked for, and
// only refills the records; Reset has to come first to change the size. If the allocation fails,
// slotCount is still 0 and the fill loop touches nothing.
void CHudRollingCounter::Init(std::int32_t which, std::int32_t slots, std::int32_t atX, std::int32_t atY,
                              float size, std::int32_t value) {
    style = which;
    x = atX;
    y = atY;
    scale = size;
    target = value;
    effectFlag = 0;
    if (ring == nullptr && slots > 0) {
        ring = AllocRing<SRecord>(slots);
        if (ring != nullptr) slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) ring[i] = {value, 0.0f};
}

void CHudRollingCounter::Reset() {
    style = kStyleNone;
    slotCount = 0;
    FreeUiMemory(ring);
    ring = nullptr;
    x = y = 0;
    scale = 1.0f;
    target = 0;
    effectFlag = 0;
}

const CHudRollingCounter::SRecord* CHudRollingCounter::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudRollingCounter::Hold(std::int32_t slot) {
    CarryOver(ring, slotCount, slot);
}

// A call either runs the timer down or rolls, so there is at most one roll per call however large
// dt is. With the timer already spent, the first roll toward a new target comes at once.
void CHudRollingCounter::Step(float dt, std::int32_t slot) {
    SRecord* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    if (r->stepTimer > 0.0f) {
        r->stepTimer -= dt;
        return;
    }
    if (r->shown < target) {
        // Steps of 12 far from the target and of 1 near it never pass it: with target 130, 100
        // goes to 112 and 124, then 125, 126 and on to 130. From 118 the sum is exactly 130, not
        // below it, so that gap is also walked by ones.
        r->shown += r->shown + kBigStep < target ? kBigStep : 1;
        r->stepTimer = kStepSeconds;
        if (effectFlag != 0) SpawnStepEffect(x, y);
    } else if (r->shown > target) {
        // A lower target is taken over in one go, without restarting the timer, so no digit grows
        // and no effect appears.
        r->shown = target;
    }
}

void CHudRollingCounter::Draw(std::int32_t value, std::int32_t atX, std::int32_t atY, float alpha,
                              float t) const {
    if (style < 0 || style >= kStyleNone) return;
    const SStyle& s = kStyles[style];
    value = std::clamp(value, 0, s.largest);
    const CTextureSet& hud = GetUiSetB();
    const S2DBox strip = Source(hud, s.strip);
    // The strip holds the digits 0 to 9 side by side at equal widths, so digit n starts n tenths
    // into it.
    const std::int32_t tenth = strip.width / 10;
    const std::uint32_t colour = WhiteWithAlpha(255.0f * alpha);
    SetHudSamplerMode(kPlainSampler);
    std::int32_t rest = value;
    std::int32_t power = 1;
    // Goes from the units leftward, so the number is aligned to the right. In the small style at
    // scale 1, 57 puts its 7 at atX + 72 and its 5 at atX + 48, then stops because nothing is
    // left.
    for (std::int32_t i = 0; i < s.cells; ++i, power *= 10) {
        // No leading zeros; the units always show.
        if (i > 0 && rest == 0) break;
        const std::int32_t digit = rest % 10;
        rest /= 10;
        float grow = 1.0f;
        // A digit grows only when all digits below it are zero, as after a carry: 120 grows its 0
        // and its 2, while 121 grows only the last 1. Since t counts down from 0.15, the size runs
        // from 1 right after the roll to nearly 3, then falls back to 1.
        if (t > 0.0f && (value < 10 || value % power == 0)) grow += kRollGrowth * (1.0f - t / kStepSeconds);
        const float left =
            static_cast<float>(atX) + static_cast<float>((s.cells - 1 - i) * s.cellWidth) * scale;
        const float width = static_cast<float>(kDigitWidth) * scale;
        const float height = static_cast<float>(s.cellHeight) * scale;
        const float cx = left + width / 2.0f;
        const float cy = static_cast<float>(atY) + height / 2.0f;
        // The box is built around the cell's centre, so a growing digit swells evenly to all sides
        // instead of drifting right and down.
        const S2DBox box = {static_cast<std::int32_t>(cx - width * grow / 2.0f),
                            static_cast<std::int32_t>(cy - height * grow / 2.0f),
                            static_cast<std::int32_t>(width * grow),
                            static_cast<std::int32_t>(height * grow)};
        DrawSpriteInRect(hud.texture, box, {strip.x + digit * tenth, strip.y, tenth, strip.height}, &colour,
                         kLayer, 0, 1);
    }
}

// ---- the milestone counter ----

CHudMilestoneCounter::~CHudMilestoneCounter() {
    FreeUiMemory(ring);
}

int CHudMilestoneCounter::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    scale = 1.0f;
    x = kMilestoneX;
    y = kMilestoneY;
    if (IsHudSplitScreen() && owner >= 0 && owner < 2) {
        x = kSplitX[owner];
        y = kSplitY[owner];
    }
    if (ring == nullptr && slots > 0) {
        ring = AllocRing<SRecord>(slots);
        if (ring != nullptr) slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) {
        ring[i] = {};
        ring[i].scale = ring[i].alpha = 1.0f;
    }
    const CProgressRecord::SBattleResults* results = BattleResults(owner);
    // The digits start from the tally stored in the progress record rather than climbing from
    // zero; a negative stored value counts as 0.
    lastTally = results != nullptr ? std::max(results->tally, 0) : 0;
    counter.Init(CHudRollingCounter::kStyleLarge, slots, x, y, scale, lastTally);
    streakTimer = 0.0f;
    return 1;
}

// Clearing the pointer matters beyond the free: Init allocates only when ring is null, and the
// destructor frees whatever is still there.
void CHudMilestoneCounter::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    counter.Reset();
}

const CHudMilestoneCounter::SRecord* CHudMilestoneCounter::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

// Runs the streak phases first, then the tally. The streak is running while the unit's two hit
// counters add up to more than zero; the first update at zero ends it, with or without a banner,
// and after the 0.3 s fade it is idle again. New hits during the fade set it running at once.
// Without an officer the slot's record is left as it was.
void CHudMilestoneCounter::Update(float dt, std::int32_t slot) {
    const COfficer* officer = PlayerOfficer(player);
    if (officer == nullptr) return;
    SRecord* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    r->visible = 1;
    const CUnit* unit = GetHudPlayerUnit(player);
    const std::int32_t streak = unit != nullptr ? unit->ownHitCounter + unit->secondHitCounter : 0;
    const std::int32_t paired = unit != nullptr && unit->pairedMove != 0 ? 1 : 0;
    // This sticks: one update with a paired move marks the whole streak, so the choice of banner
    // still knows about it when the move is already over.
    if (paired != 0) r->paired = 1;
    if (streak > 0) {
        r->streakValue = streak;
        r->phase = kStreakRunning;
        // A player without a threshold has no streak announced.
        const std::int32_t threshold = StreakThreshold(player);
        // Worked out anew on each update with hits, so what counts at the end is the last streak
        // value before the counters fell to zero.
        r->reached = threshold > 0 && streak >= threshold ? 1 : 0;
        streakTimer = 0.0f;
    } else if (r->phase == kStreakRunning) {
        r->phase = kStreakIdle;
        if (r->streakValue > 0 && (r->reached != 0 || r->paired != 0)) {
            r->phase = kStreakBanner;
            CHudBannerWidget* banner = GetHudBannerWidget(player);
            // The number is posted only when the banner widget is idle and is not kept for later;
            // the phase changes to the banner phase either way. The one check covers both paired
            // posts, so they go out together.
            if (banner != nullptr && banner->IsIdle()) {
                const CProgressRecord::SBattleResults* results = BattleResults(player);
                if (r->paired != 0 && results != nullptr) {
                    banner->PostBanner(kStreakBannerKind, results->pairedResults[0]);
                    banner->PostBanner(kSecondPairedBannerKind, results->pairedResults[1]);
                } else {
                    banner->PostBanner(kStreakBannerKind, r->streakValue);
                }
            }
        } else {
            r->phase = kStreakEnded;
        }
        r->reached = 0;
        // Takes the present state instead of clearing, so a paired move still under way counts
        // toward the next streak.
        r->paired = paired;
    } else if (r->phase == kStreakEnded || r->phase == kStreakBanner) {
        streakTimer += dt;
        const float c = std::min(streakTimer / kFadeSeconds, 1.0f);
        r->scale = 1.0f + c;
        r->alpha = 1.0f - c;
        if (streakTimer > kFadeSeconds) {
            r->phase = kStreakIdle;
            r->scale = r->alpha = 1.0f;
            streakTimer = 0.0f;
        }
    } else {
        r->streakValue = 0;
        r->reached = 0;
        r->phase = kStreakIdle;
        streakTimer = 0.0f;
    }
    // The tally stands still during a streak, and KOs made meanwhile roll in once it has ended.
    // Hold is still needed here: it carries the digits into this slot, which would otherwise show
    // old ones.
    if (streak > 0) {
        counter.Hold(slot);
        return;
    }
    counter.effectFlag = 0;
    counter.target = Tally(*officer);
    lastTally = counter.target;
    counter.Step(dt, slot);
}

void CHudMilestoneCounter::Draw(std::int32_t slot) {
    const SRecord* r = RecordAt(slot);
    const CHudRollingCounter::SRecord* shown = counter.RecordAt(slot);
    if (r == nullptr || shown == nullptr || r->visible == 0 || PlayerOfficer(player) == nullptr) return;
    counter.Draw(shown->shown, x, y, 1.0f, shown->stepTimer);
    const CTextureSet& hud = GetUiSetB();
    const std::uint32_t colour = WhiteWithAlpha(alpha * 255.0f);
    // The mark stands just right of the digits, whose six cells span 6 * 30 = 180 units.
    DrawSpriteInRect(hud.texture,
                     {x + Scaled(181, scale), y + Scaled(11, scale), Scaled(64, scale), Scaled(32, scale)},
                     Source(hud, kTallyMarkEntry), &colour, kLayer, 0, 1);
}

// ---- the tally counter ----

CHudTallyCounter::~CHudTallyCounter() {
    FreeUiMemory(ring);
}

int CHudTallyCounter::Init(std::int32_t slots, std::int32_t owner) {
    player = owner;
    scale = 1.0f;
    x = kTallyX;
    y = kTallyY;
    if (IsHudSplitScreen() && owner >= 0 && owner < 2) {
        x = kTallySplitX;
        y = kTallySplitY[owner];
    }
    if (ring == nullptr && slots > 0) {
        ring = AllocRing<SRecord>(slots);
        if (ring != nullptr) slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) ring[i] = {};
    // The counter starts at the present sum, so only later changes roll and spawn step effects.
    lastTally = ItemTally(owner);
    counter.Init(CHudRollingCounter::kStyleSmall, slots, x, y, scale, lastTally);
    return 1;
}

void CHudTallyCounter::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    counter.Reset();
}

const CHudTallyCounter::SRecord* CHudTallyCounter::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudTallyCounter::Update(float dt, std::int32_t slot) {
    SRecord* r = CarryOver(ring, slotCount, slot);
    if (r == nullptr) return;
    lastTally = ItemTally(player);
    counter.effectFlag = 1;
    counter.target = lastTally;
    counter.Step(dt, slot);
    // Visibility follows the real sum and not the rolling digits, so the counter appears on the
    // update that first finds an item and hides as soon as the sum is 0.
    r->visible = lastTally != 0 ? 1 : 0;
}

void CHudTallyCounter::Draw(std::int32_t slot) {
    const SRecord* r = RecordAt(slot);
    const CHudRollingCounter::SRecord* shown = counter.RecordAt(slot);
    if (r == nullptr || shown == nullptr || r->visible == 0) return;
    counter.Draw(shown->shown, x, y, 1.0f, shown->stepTimer);
    const CTextureSet& hud = GetUiSetB();
    const std::uint32_t white = 0xFFFFFFFFu;
    // The icon is 48 units high and the digits 32, so starting 8 units higher centres it on them.
    DrawSpriteInRect(hud.texture,
                     {x + Scaled(94, scale), y - Scaled(8, scale), Scaled(32, scale), Scaled(48, scale)},
                     Source(hud, kTallyIconEntry), &white, kLayer, 0, 1);
}
