/*
 * Checks the battle timer widget by giving it a stage time limit and two mission timers, then
 * looking at what it records and what it draws. The tests write the limit into the parameter
 * database and the clocks into the fixture's own CGroupTimer objects, call Init, and step the
 * widget with Update into a numbered slot. That slot is then drawn with Draw or read back with
 * RecordAt. Mission, progress record and parameter database are reached through global getters, so
 * state has to be set before the Update that should see it.
 */
#include "ui/battle/hud_timer_widget.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "online/online_flags.h"
#include "draw2d/text/ui_color_table.h"
#include "tests/support/ui_fixture.h"

namespace {

// The timer over a stage whose time limit the test sets and a mission whose clock (group 0's timer 0) and
// shown event timer (group 0's timer 1) it sets.
class HudTimerTest : public CUiFixture {
protected:
    // An ASSERT that fails inside a helper returns from that helper alone, so HasFatalFailure is
    // asked after each one to keep SetUp from going on without its tables or font.
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        ASSERT_EQ(LoadUiColorTable(), 1);
        ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
        // The mission is lent pointers to fixture members: timerGroup 0 picks group, timerIndex 1
        // picks event as the event timer, and clock in place 0 is the battle time.
        group.timers[0] = &clock;
        group.timers[1] = &event;
        group.timerCount = 2;
        groupPointer = &group;
        CBattleMission* mission = GetBattleMission();
        mission->eventGroups = &groupPointer;
        mission->eventGroupCount = 1;
        mission->timerGroup = 0;
        mission->timerIndex = 1;
        // Taken before the widget exists, so that the balance in TearDown covers the object as
        // well as what its Init allocates.
        uiBytesBefore = GetPool(13)->BytesInUse();
        timer = NewUiObject<CHudTimerWidget>();
        ASSERT_NE(timer, nullptr);
    }
    void TearDown() override {
        if (timer != nullptr) {
            timer->Release();
            DeleteUiObject(timer);
        }
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the ring went back to the UI allocator";
        if (CBattleMission* mission = GetBattleMission()) {
            // The group belongs to the fixture, so the mission is made to forget it before it is
            // destroyed.
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Writes the limit into the row of the stage entry now set in the progress record. The value
    // stays in the table until the next call, so each test sets its own before Init.
    static void SetTimeLimit(std::uint8_t minutes) {
        const std::uint32_t entry = GetProgressRecord()->battle.setup.stageEntry;
        GetParamDatabase()->battleRows[entry].bytes0[SBattleRowLayout::kTimeLimitMinutes] = minutes;
    }

    // What a draw of the last update's slot puts on screen: the glyphs and the colour of the first.
    struct SDrawn {
        std::size_t glyphs = 0;
        std::uint32_t colour = 0;
    };
    // Draws the slot it has just updated. The 0.016 s step does not move the mission's clock,
    // which stays where the test put it, so limits can be tested to the hundredth. With no quads
    // the colour stays 0.
    SDrawn UpdateAndDraw() {
        timer->Update(0.016f, 0);
        timer->Draw(0);
        const std::vector<SQuad> quads = Quads(Finish());
        SDrawn drawn;
        drawn.glyphs = quads.size();
        if (!quads.empty()) drawn.colour = quads.front().corners[0].color;
        return drawn;
    }

    CGroupTimer clock;
    CGroupTimer event;
    CMissionEventGroup group;
    CMissionEventGroup* groupPointer = nullptr;
    CHudTimerWidget* timer = nullptr;
    std::int64_t uiBytesBefore = 0;
};

TEST_F(HudTimerTest, ShowsTheLastTenMinutesWarnsInTheLastFiveAndGivesWayToAShorterEventTimer) {
    enum EShown { kNothing, kNormal, kWarning };
    struct SCase {
        const char* name;
        std::uint8_t limitMinutes;
        float clockSeconds;
        bool forced;
        std::optional<float> eventSeconds;
        bool paused;
        EShown shown;
    };
    // Time left is the limit less the clock: 11 x 60 - 60 = 600 s is drawn and 600.01 s is not; 10
    // x 60 - 300 = 300 s warns and 300.01 s does not. A limit of 0 leaves 0 s and warns. The event
    // timer has a tighter warning limit than the battle time, as 45 s warns but 120 s does not.
    // With 540 s left, an event timer of 700 s gives way. A pause wins over both the forced switch
    // and the event timer.
    const SCase cases[] = {
        {"10:00.01 left", 11, 59.99f, false, {}, false, kNothing},
        {"10:00.00 left", 11, 60.0f, false, {}, false, kNormal},
        {"5:00.01 left", 10, 299.99f, false, {}, false, kNormal},
        {"5:00.00 left", 10, 300.0f, false, {}, false, kWarning},
        {"forced from the start", 60, 0.0f, true, {}, false, kNormal},
        {"no time limit", 0, 0.0f, false, {}, false, kWarning},
        {"an event timer of 45 s with 8 min left", 10, 120.0f, false, 45.0f, false, kWarning},
        {"an event timer of 2 min with an hour left", 61, 0.0f, false, 120.0f, false, kNormal},
        {"an event timer longer than the 9 min left", 10, 60.0f, false, 700.0f, false, kNormal},
        {"paused", 10, 300.0f, true, 45.0f, true, kNothing},
    };
    // Learned from the first draw of each kind, so the test holds no fixed colour values; the
    // entry for kNothing stays empty.
    std::optional<std::uint32_t> colours[3];
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTimeLimit(c.limitMinutes);
        clock.value = c.clockSeconds;
        CBattleMission* mission = GetBattleMission();
        // With the switch set, even an hour left, 3600 s, is drawn.
        mission->switchBits = c.forced ? 0x20 : 0;
        mission->timerShown = c.eventSeconds.has_value() ? 1 : 0;
        event.value = c.eventSeconds.value_or(0.0f);
        mission->pauseBytes[0] = c.paused ? 1 : 0;
        // Init runs again for each case without a Release between, so the byte balance in TearDown
        // also covers a repeated Init.
        ASSERT_EQ(timer->Init(2, 0), 1);
        const SDrawn drawn = UpdateAndDraw();
        EXPECT_EQ(drawn.glyphs > 0, c.shown != kNothing);
        if (c.shown == kNothing || drawn.glyphs == 0) continue;
        // Every normal draw shares one colour and every warning draw the other.
        std::optional<std::uint32_t>& colour = colours[c.shown];
        if (!colour.has_value()) colour = drawn.colour;
        EXPECT_EQ(drawn.colour, *colour);
    }
    ASSERT_TRUE(colours[kNormal].has_value() && colours[kWarning].has_value());
    EXPECT_NE(*colours[kNormal], *colours[kWarning]);
}

TEST_F(HudTimerTest, RecordsTheTimeLeftAndTheEventTimer) {
    SetTimeLimit(10);
    // 600 - 120.5 leaves 479.5 s, which splits into 7 min, 59 s and 50 hundredths.
    clock.value = 120.5f;
    ASSERT_EQ(timer->Init(2, 0), 1);
    EXPECT_EQ(timer->x, 544);
    EXPECT_EQ(timer->y, 108);
    timer->Update(0.5f, 1);
    const STimerRecord* record = timer->RecordAt(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->minutes, 7);
    EXPECT_EQ(record->seconds, 59);
    EXPECT_EQ(record->hundredths, 50);
    EXPECT_EQ(record->eventMinutes, STimerRecord::kNoTime);
    EXPECT_EQ(record->eventShown, 0);

    // 900 s is past the limit of 600 s, and the time left stops at 0 instead of going negative.
    // The event timer's 75.25 s split into 1 min and 15 s.
    clock.value = 900.0f;
    GetBattleMission()->timerFlag = 1;
    event.value = 75.25f;
    timer->Update(0.5f, 0);
    record = timer->RecordAt(0);
    EXPECT_EQ(record->minutes, 0);
    EXPECT_EQ(record->seconds, 0);
    EXPECT_EQ(record->eventMinutes, 1);
    EXPECT_EQ(record->eventSeconds, 15);
    EXPECT_EQ(record->eventShown, 1);
    // Both steps of 0.5 s are added up, although offline the time shown comes from the mission's
    // clock.
    EXPECT_FLOAT_EQ(timer->elapsed, 1.0f);
    EXPECT_EQ(timer->RecordAt(2), nullptr);
}

// Online, the machine without its own view counts the battle time itself, follows the shown event timer by
// its own steps, and holds 0:01.00 where the time would run out; the machine with its own view, like an
// offline one, reads the mission's clock alone.
TEST_F(HudTimerTest, OnlineTheMachineWithoutItsOwnViewCountsItsOwnTime) {
    struct SCase {
        const char* what;
        bool online;
        std::uint32_t seat;
        std::uint32_t direction;
        float eventValue;
        std::int32_t seconds[3];       // the battle time's seconds after each update
        std::int32_t eventSeconds[3];  // the event timer's
    };
    // The limit of 60 s less the clock's 10 s gives 50 s on the first update. The test moves
    // neither the clock nor the event timer between updates, so a figure that changes afterwards
    // comes from the widget's own count. An event timer of 0.5 s shows 1 s from the first update
    // on.
    const SCase cases[] = {
        {"offline", false, 0, CGroupTimer::kCountingDown, 45.0f, {50, 50, 50}, {45, 45, 45}},
        {"online, own view", true, CProgressRecord::kSeatOwnView, CGroupTimer::kCountingDown, 45.0f,
         {50, 50, 50}, {45, 45, 45}},
        {"online, other view, down", true, 0, CGroupTimer::kCountingDown, 45.0f, {50, 49, 48}, {45, 44, 43}},
        {"online, other view, up", true, 0, CGroupTimer::kCountingUp, 10.0f, {50, 49, 48}, {10, 11, 12}},
        {"online, other view, ending", true, 0, CGroupTimer::kCountingDown, 0.5f, {50, 49, 48}, {1, 1, 1}},
    };
    SetTimeLimit(1);
    clock.value = 10.0f;
    CProgressRecord* record = GetProgressRecord();
    GetBattleMission()->timerFlag = 1;
    for (const SCase& c : cases) {
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        record->onlineSeatView = c.seat;
        event.state = c.direction;
        event.value = c.eventValue;
        // Three slots, because step is both the number of the update and the slot it writes.
        ASSERT_EQ(timer->Init(3, 0), 1) << c.what;
        for (std::int32_t step = 0; step < 3; ++step) {
            timer->Update(1.0f, step);
            const STimerRecord* r = timer->RecordAt(step);
            EXPECT_EQ(r->minutes, 0) << c.what << " " << step;
            EXPECT_EQ(r->seconds, c.seconds[step]) << c.what << " " << step;
            EXPECT_EQ(r->eventMinutes, 0) << c.what << " " << step;
            EXPECT_EQ(r->eventSeconds, c.eventSeconds[step]) << c.what << " " << step;
        }
        // The last pass is followed by Init(1, 0) below, so TearDown's Release again meets an
        // initialised widget.
        timer->Release();
    }
    // Past the limit the counting machine shows its last second instead of 0:00.00.
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    record->onlineSeatView = 0;
    ASSERT_EQ(timer->Init(1, 0), 1);
    // On top of the clock's 10 s this makes 65 s, past the 60 s limit.
    timer->elapsed = 55.0f;
    timer->Update(1.0f, 0);
    EXPECT_EQ(timer->RecordAt(0)->seconds, 1);
    EXPECT_EQ(timer->RecordAt(0)->hundredths, 0);
    record->SetRunWord(kRunOnlineFlags, 0);
}

}  // namespace
