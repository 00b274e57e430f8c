/*
 * Works out the time left in the battle and an optional event time for each frame slot, and draws
 * one of the two. Update writes the times as minutes, seconds and hundredths along with the flags;
 * Draw turns them back into seconds to choose what to show. The counters elapsed and eventOffset
 * live outside the ring and matter where IsHudTimerCountingLocally is true, standing in for a
 * clock that does not advance there. Init must succeed before Update or Draw has any effect.
 */
#include "ui/battle/hud_timer_widget.h"

#include <algorithm>
#include <iterator>

#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"

namespace {

constexpr std::int32_t kX = 544;
constexpr std::int32_t kY = 108;
constexpr std::int32_t kSplitY = 54;
constexpr float kSplitScale = 0.75f;
constexpr float kGlyphSize = 24.0f;
constexpr float kSecondsPerMinute = 60.0f;
// The mission's flag word: the timer at all times.
constexpr std::uint32_t kMissionTimerAlways = 0x20;

STimerRecord EmptyRecord() {
    // With 99 in each field a time reads as 6039.99 s, far above kShownFrom, so an unfilled record
    // does not bring up the timer.
    constexpr std::int32_t n = STimerRecord::kNoTime;
    return {n, n, n, n, n, n, 0, 0, 0};
}

// A time in seconds as minutes, seconds and hundredths; 0:00.00 below 0.
void Split(float seconds, std::int32_t& minutes, std::int32_t& wholeSeconds, std::int32_t& hundredths) {
    if (seconds < 0.0f) seconds = 0.0f;
    const STimerDigits digits = SplitTimerTime(seconds);
    minutes = digits.minutes;
    wholeSeconds = digits.seconds;
    hundredths = digits.hundredths;
}

// A machine counting on its own shows 0:01.00 rather than running out: the end comes from the other side.
void HoldLastSecond(std::int32_t& minutes, std::int32_t& seconds, std::int32_t& hundredths) {
    if (minutes > 0 || seconds > 0) return;
    minutes = 0;
    seconds = 1;
    hundredths = 0;
}

// The reverse of Split: 4 minutes, 30 seconds and 50 hundredths give 270.5.
float Seconds(std::int32_t minutes, std::int32_t seconds, std::int32_t hundredths) {
    return static_cast<float>(minutes) * kSecondsPerMinute + static_cast<float>(seconds) +
           static_cast<float>(hundredths) / 100.0f;
}

// Any missing record, database or row gives 0, which the caller shows as 0:00.00 left.
float TimeLimitSeconds() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return 0.0f;
    const std::uint32_t entry = record->battle.setup.stageEntry;
    if (entry >= std::size(database->battleRows)) return 0.0f;
    return static_cast<float>(database->battleRows[entry].TimeLimitMinutes()) * kSecondsPerMinute;
}

}  // namespace

// Writes the three battle time fields and leaves the event fields and flags as they were. A limit
// of 60 minutes with the clock at 3000 s leaves 600 s, 10:00.00. Without a mission the clock
// counts as 0 and the full limit remains.
void ComputeBattleTimeLeft(STimerRecord& record, float ownSeconds) {
    const CBattleMission* mission = GetBattleMission();
    const float clock = mission != nullptr ? mission->GetBattleClock() : 0.0f;
    Split(TimeLimitSeconds() - (clock + ownSeconds), record.minutes, record.seconds, record.hundredths);
}

bool IsHudTimerCountingLocally() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && IsOnlinePlay() && (record->onlineSeatView & CProgressRecord::kSeatOwnView) == 0;
}

CHudTimerWidget::~CHudTimerWidget() {
    FreeUiMemory(ring);
}

int CHudTimerWidget::Init(std::int32_t slots, std::int32_t owner) {
    if (slots <= 0) return 0;
    const bool split = IsHudSplitScreen();
    x = kX;
    y = split ? kSplitY : kY;
    scale = split ? kSplitScale : 1.0f;
    player = owner;
    elapsed = 0.0f;
    eventOffset = 0.0f;
    // A repeated Init keeps the existing ring and its slot count whatever is passed; Release must
    // come first to change the size.
    if (ring == nullptr) {
        ring = static_cast<STimerRecord*>(
            AllocUiMemory(static_cast<std::int32_t>(sizeof(STimerRecord)) * slots));
        if (ring == nullptr) return 0;
        slotCount = slots;
    }
    for (std::int32_t i = 0; i < slotCount; ++i) {
        ring[i] = EmptyRecord();
        ComputeBattleTimeLeft(ring[i]);
    }
    return 1;
}

void CHudTimerWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    elapsed = 0.0f;
    eventOffset = 0.0f;
}

const STimerRecord* CHudTimerWidget::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

void CHudTimerWidget::Update(float dt, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    STimerRecord& r = ring[slot];
    r = ring[(slot + slotCount - 1) % slotCount];
    const bool local = IsHudTimerCountingLocally();
    // The widget's own seconds are added only when the mission clock stands still here; adding
    // them elsewhere would count the time twice.
    ComputeBattleTimeLeft(r, local ? elapsed : 0.0f);
    if (local) HoldLastSecond(r.minutes, r.seconds, r.hundredths);
    const CBattleMission* mission = GetBattleMission();
    r.forced = mission != nullptr && (mission->switchBits & kMissionTimerAlways) != 0 ? 1 : 0;
    const CGroupTimer* timer = mission != nullptr ? mission->GetDisplayedTimer() : nullptr;
    if (timer != nullptr) {
        float value = timer->value;
        if (local) {
            // The offset is subtracted, so counting down raises it and counting up lowers it: a
            // value of 30 s with offset 2 shows 28, with offset -2 it shows 32. This frame's dt
            // takes effect in the next Update.
            value = std::max(timer->value - eventOffset, 0.0f);
            if (timer->state == CGroupTimer::kCountingUp) eventOffset -= dt;
            if (timer->state == CGroupTimer::kCountingDown) eventOffset += dt;
        }
        Split(value, r.eventMinutes, r.eventSeconds, r.eventHundredths);
        if (local) HoldLastSecond(r.eventMinutes, r.eventSeconds, r.eventHundredths);
        r.eventShown = 1;
    } else {
        r.eventMinutes = r.eventSeconds = r.eventHundredths = STimerRecord::kNoTime;
        r.eventShown = 0;
        // Cleared so that the next event timer starts from its own value.
        eventOffset = 0.0f;
    }
    const CBattleManager* manager = GetBattleManager();
    const bool occupied = manager != nullptr && manager->IsAnyPlayerOccupied() != 0;
    const bool paused = mission != nullptr && mission->pauseBytes[0] != 0;
    r.hidden = occupied || paused ? 1 : 0;
    // Advanced after use, so the first Update shows zero own seconds. It runs on while the timer
    // is hidden.
    elapsed += dt;
}

void CHudTimerWidget::Draw(std::int32_t slot) {
    const STimerRecord* r = RecordAt(slot);
    if (r == nullptr || r->hidden != 0) return;
    float shown = Seconds(r->minutes, r->seconds, r->hundredths);
    bool show = shown <= kShownFrom || r->forced != 0;
    bool warning = shown <= kWarningFrom;
    if (r->eventShown != 0) {
        show = true;
        const float event = Seconds(r->eventMinutes, r->eventSeconds, r->eventHundredths);
        if (event < 0.0f) {
            warning = false;
        } else if (shown > kShownFrom || shown >= event) {
            // The shorter of the two is what the player races against.
            shown = event;
            warning = event <= kEventWarningFrom;
        }
    }
    if (!show) return;
    // Split screen gives 24 * 0.75 = 18.
    const float size = kGlyphSize * scale;
    DrawTimerText(x, y, shown, size, static_cast<std::int32_t>(size),
                  warning ? kTimerWarningColour : kTimerColour);
}
