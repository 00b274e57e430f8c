/*
 * Drives the battle log window, the speech window and the message pair in small fixed steps and
 * checks how long a line shows, which sounds it plays and how its text is cut. The fixture makes
 * the widgets and puts them in the global HUD's slots, which is how the HUD service, handed none
 * of them, gets to them. A test posts a line, updates the two record slots in turn, and reads or
 * draws the slot updated last. Sounds collect until TakeSounds empties them, so a check covers
 * what was played since the previous call.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "draw2d/texture_set.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_hud_service.h"
#include "ui/battle/hud_battle_log_window.h"
#include "ui/battle/hud_message_pair.h"
#include "ui/battle/hud_speech_window.h"
#include "ui/resources/character_icon_table.h"

namespace {

// Twenty updates make one second. Durations are found by counting these steps, so the tolerances
// are written as two or three of them: 2 * kStep allows 0.1 s either way.
constexpr float kStep = 0.05f;

class HudMessageWindowsTest : public CUiFixture {
protected:
    // An ASSERT inside a helper only leaves that helper, so HasFatalFailure is asked before going
    // on. The TakeSounds at the end drops whatever starting up played; otherwise the first exact
    // comparison in a test could meet foreign sounds.
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        log = NewUiObject<CHudBattleLogWindow>();
        speech = NewUiObject<CHudSpeechWindow>();
        pair = NewUiObject<CHudMessagePair>();
        ASSERT_TRUE(log != nullptr && speech != nullptr && pair != nullptr);
        log->Init(2, 0);
        speech->Init(2, 0);
        pair->Init(2, 0);
        speech->enabled = 1;
        GetBattleHud().slots[kHudBattleLog] = log;
        GetBattleHud().slots[kHudSpeechWindow] = speech;
        GetBattleHud().slots[kHudMessagePair] = pair;
        TakeSounds();
    }
    // GoogleTest runs this even when SetUp stopped at a fatal failure, so a widget may still be
    // null here. The global HUD's slots are emptied before the widgets are deleted, or they would
    // keep dangling pointers. The popup request and the voice channel's state are global too and
    // are put back because tests change them.
    void TearDown() override {
        GetBattleHud().slots[kHudBattleLog] = nullptr;
        GetBattleHud().slots[kHudSpeechWindow] = nullptr;
        GetBattleHud().slots[kHudMessagePair] = nullptr;
        GetBattleHud().popupRequest = kHudPopupNone;
        // The casts give the list one element type; pointers to three different classes could not
        // form an initializer list.
        for (CHudWidget* widget : {static_cast<CHudWidget*>(log), static_cast<CHudWidget*>(speech),
                                   static_cast<CHudWidget*>(pair)}) {
            if (widget != nullptr) widget->Release();
        }
        DeleteUiObject(log);
        DeleteUiObject(speech);
        DeleteUiObject(pair);
        CSoundSystem::GetVoiceStreamPlayer().GetChannel(0).playState = CVoiceStreamPlayer::kPlayIdle;
        TakeSounds();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Steps the widget until it is idle (at most `limit` seconds): the seconds it was visible, and the
    // seconds before it first was.
    struct STimes {
        float visible = 0.0f;
        float before = 0.0f;
    };
    // The record is read from the slot just updated, before the slot flips for the next frame.
    // Hidden updates count as waiting until the first visible one; after that, the first hidden
    // update ends the run. A widget that never shows comes back with visible at 0 and before at
    // about the limit. The slot keeps its value between runs, so the alternation carries on.
    template <class TWidget, class TRecord>
    STimes RunUntilIdle(TWidget* widget, float limit) {
        STimes times;
        bool seen = false;
        for (float t = 0.0f; t < limit; t += kStep) {
            widget->Update(kStep, slot);
            const TRecord* r = widget->RecordAt(slot);
            slot ^= 1;
            if (r->visible != 0) {
                times.visible += kStep;
                seen = true;
            } else if (!seen) {
                times.before += kStep;
            } else {
                break;
            }
        }
        return times;
    }
    // The limits only have to exceed the longest lines expected here, 7.5 s for the log and about
    // 24.3 s for speech. They stop a widget that stays visible from looping for good.
    STimes RunLog(float limit = 40.0f) { return RunUntilIdle<CHudBattleLogWindow, SBattleLogRecord>(log, limit); }
    STimes RunSpeech(float limit = 60.0f) { return RunUntilIdle<CHudSpeechWindow, SSpeechRecord>(speech, limit); }

    CHudBattleLogWindow* log = nullptr;
    CHudSpeechWindow* speech = nullptr;
    CHudMessagePair* pair = nullptr;
    std::int32_t slot = 0;
};

// In this table a line without a given time shows 2 s when its text is short and its code is 25.
// Codes 26 and 27, or the longer text, make it 4 s. A given time above zero wins over both: 6.5 s
// with code 25 and with code 28 alike.
TEST_F(HudMessageWindowsTest, LogLinesStayForTheirSoundCodeOrLengthOrGivenTime) {
    const struct {
        const char* text;
        std::int32_t code;
        float given;
        float shown;
    } cases[] = {
        {"Taken", 25, 0.0f, 2.0f},
        {"Taken", 27, 0.0f, 4.0f},
        {"Taken", 26, 0.0f, 4.0f},
        {"An area has fallen to the enemy", 25, 0.0f, 4.0f},
        {"An area has fallen to the enemy", 25, 6.5f, 6.5f},
        {"Taken", 28, 6.5f, 6.5f},
    };
    for (const auto& c : cases) {
        // The first row works out as 0.5 s opening, 2 s shown and 0.5 s closing, 3 s visible in
        // all. The sound has to come from Post itself, since it is taken before any update runs.
        log->Post(c.text, 1, c.code, 0.0f, c.given, 1);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{c.code}) << c.text;
        // Half a second opening and closing around the display time.
        EXPECT_NEAR(RunLog().visible, c.shown + 1.0f, 2 * kStep) << c.text << " " << c.code;
        EXPECT_FALSE(log->IsBusy());
    }
}

// The 1.0f is the delay. Right after the post the window is silent and not busy, so a caller
// asking IsBusy cannot tell that a line is pending. The delay is not taken out of the display
// time: 1 s hidden is followed by the full 0.5 + 2 + 0.5 s.
TEST_F(HudMessageWindowsTest, ADelayedLineWaitsUnseenAndNotBusy) {
    log->Post("Taken", 0, 25, 1.0f, 0.0f, 0);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_FALSE(log->IsBusy());
    const STimes times = RunLog();
    EXPECT_NEAR(times.before, 1.0f, 2 * kStep);
    EXPECT_NEAR(times.visible, 3.0f, 2 * kStep);
}

// The kinds run from 0 to 6, so 7 is the first one past the end and falls back to 0. Sound code -1
// plays nothing.
TEST_F(HudMessageWindowsTest, KindsOutsideTheSevenShowAsZeroAndKindFourClearsThePopup) {
    log->Post("x", 7, -1, 0.0f, 0.0f, 1);
    EXPECT_EQ(log->kind, 0);
    EXPECT_TRUE(TakeSounds().empty());
    GetBattleHud().popupRequest = kHudPopupPortrait;
    GetBattleHud().popupDelay = 5;
    // This post takes over from the line before it. One update later the popup request is still
    // there, so neither Post nor the first step clears it; it is gone, and its delay zeroed, by
    // the time the line has run out.
    log->Post("x", 4, 25, 0.0f, 0.0f, 0);
    log->Update(kStep, 0);
    EXPECT_EQ(GetBattleHud().popupRequest, kHudPopupPortrait);
    RunLog();
    EXPECT_EQ(GetBattleHud().popupRequest, kHudPopupNone);
    EXPECT_EQ(GetBattleHud().popupDelay, 0);
}

// The three-byte character starts at byte 510 and does not fit whole. The cut therefore comes
// before it, leaving 510 bytes, and the tail behind it is lost as well. Keeping part of the
// character would leave invalid UTF-8.
TEST_F(HudMessageWindowsTest, ALongLogTextIsCutOnACharacterAndDrawnWithItsPlate) {
    std::string text(510, 'a');
    text += "\xE3\x81\x82tail";
    log->Post(text.c_str(), 2, -1, 0.0f, 0.0f, 0);
    EXPECT_EQ(std::strlen(log->text), 510u);
    // Both slots are updated, so slot 1, the one drawn, holds the record of the second step, which
    // is already visible while the window opens.
    log->Update(kStep, 0);
    log->Update(kStep, 1);
    const SBattleLogRecord* r = log->RecordAt(1);
    ASSERT_EQ(r->visible, 1);
    log->Draw(1);
    bool plate = false;
    // The plate is recognised by its texture alone: one quad from the UI set is enough, wherever
    // it lies.
    for (const SQuad& quad : Quads(Finish())) plate = plate || quad.texture == D3DTextureOf(GetUiSetB().texture);
    EXPECT_TRUE(plate);
}

// The portrait is the icon of the line's variant when that one is made, else the character's first icon.
TEST_F(HudMessageWindowsTest, TheSpeechPortraitIsTheVariantsIconWhenItIsMade) {
    zuno::CDX9TexContext* first = MakeTexture(2, 2);
    zuno::CDX9TexContext* variant = MakeTexture(2, 2);
    ASSERT_TRUE(first != nullptr && variant != nullptr);
    CCharacterIconTable& icons = GetCharacterIconTable();
    icons.icons[5][0] = first;
    icons.icons[5][3] = variant;
    const struct {
        std::int32_t variant;
        const zuno::CDX9TexContext* drawn;
        const zuno::CDX9TexContext* notDrawn;
    } cases[] = {{3, variant, first}, {4, first, variant}, {7, first, variant}};
    for (const auto& c : cases) {
        speech->Post({"Forward!", 3, 5, c.variant, 0, -1, 0, nullptr, 0});
        // Twenty steps make 1 s, past the opening and well inside the display time. After the loop
        // the slot already names the next frame, which is why slot ^ 1 is drawn.
        for (int frame = 0; frame < 20; ++frame) {
            speech->Update(kStep, slot);
            slot ^= 1;
        }
        speech->Draw(slot ^ 1);
        bool drawn = false;
        // Looking for the other texture as well catches a window that draws both icons on top of
        // each other.
        bool notDrawn = false;
        for (const SQuad& quad : Quads(Finish())) {
            drawn = drawn || quad.texture == D3DTextureOf(c.drawn);
            notDrawn = notDrawn || quad.texture == D3DTextureOf(c.notDrawn);
        }
        EXPECT_TRUE(drawn) << c.variant;
        EXPECT_FALSE(notDrawn) << c.variant;
    }
    // The icon table is global, so the test's textures are taken out again before another test
    // reads it.
    icons.icons[5][0] = nullptr;
    icons.icons[5][3] = nullptr;
}

// Voice -1 is none, so the line starts opening at once although channel 0 is playing, and that
// voice does not hold it on screen. The 4.3 s are the 4 s display time plus opening and closing.
TEST_F(HudMessageWindowsTest, ASpeechLineWithoutVoiceStaysItsTimeWhileVoicesPlay) {
    CSoundSystem::GetVoiceStreamPlayer().GetChannel(0).playState = CVoiceStreamPlayer::kPlaying;
    speech->Post({"Forward!", 3, 10, 0, 0, -1, 0, nullptr, 0});
    EXPECT_EQ(speech->state, CHudSpeechWindow::kStateOpening);
    EXPECT_NEAR(RunSpeech().visible, 4.3f, 2 * kStep);
}

TEST_F(HudMessageWindowsTest, AVoiceIsAwaitedAtMost30SecondsAndHeldAtMost20More) {
    speech->Post({"Forward!", 3, 10, 0, 0, 5, 0, nullptr, 0});
    // A channel whose voice never becomes ready, and a voice that plays on.
    speech->voiceChannel = 1;
    // The waiting state is set by hand after the post, so the wait starts here whatever the post
    // itself led to.
    speech->state = CHudSpeechWindow::kStateWaiting;
    CSoundSystem::GetVoiceStreamPlayer().GetChannel(0).playState = CVoiceStreamPlayer::kPlaying;
    float waited = 0.0f;
    // The 40 s cap ends the loop if the window never gives up waiting, so the failure shows in the
    // check below and not as a hang.
    while (speech->state == CHudSpeechWindow::kStateWaiting && waited < 40.0f) {
        speech->Update(kStep, 0);
        waited += kStep;
    }
    EXPECT_NEAR(waited, 30.0f, 2 * kStep);
    // Shown 4 s and held 20 s more while the voice plays, with the 0.15 s closing.
    EXPECT_NEAR(RunSpeech().visible, 24.3f, 3 * kStep);
}

// Twenty steps take the first line past its opening. The second post returns the window to opening
// with the new text already in place, and no update runs in between in which the old line could
// close.
TEST_F(HudMessageWindowsTest, ANewSpeechPostReplacesTheLineWithoutClosing) {
    speech->Post({"First", 3, 10, 0, 0, -1, 0, nullptr, 0});
    for (int i = 0; i < 20; ++i) speech->Update(kStep, i & 1);
    ASSERT_EQ(speech->state, CHudSpeechWindow::kStateShown);
    speech->Post({"Second", 3, 10, 0, 0, -1, 0, nullptr, 0});
    EXPECT_EQ(speech->state, CHudSpeechWindow::kStateOpening);
    EXPECT_STREQ(speech->message.text, "Second");
}

// The plate is chosen in Post from the text, so the flag can be read before any update.
TEST_F(HudMessageWindowsTest, ShortTextsTakeTheShortPlate) {
    speech->Post({"Go", 3, 10, 0, 0, -1, 0, nullptr, 0});
    EXPECT_EQ(speech->message.shortText, 1);
    speech->Post({"A much longer line that runs past the short plate", 3, 10, 0, 0, -1, 0, nullptr, 0});
    EXPECT_EQ(speech->message.shortText, 0);
}

TEST_F(HudMessageWindowsTest, TheServiceTellsBusyWindowsAndClearsSpeechAtTheEnd) {
    CBattleHudService service;
    EXPECT_EQ(service.AreMessageWindowsBusy(), 0);
    // The fourth argument, the delay, is 0, so the window is busy straight away; a delayed line
    // would not count yet, as the delay test shows.
    service.PostBattleLogLine("Taken", 0, 25, 0.0f, 1);
    EXPECT_EQ(service.AreMessageWindowsBusy(), 1);
    RunLog();
    EXPECT_EQ(service.AreMessageWindowsBusy(), 0);
    service.PostSpeechLine("Forward!", 3, 10, 1, 2, 0, 0, 1, nullptr, 0);
    EXPECT_EQ(service.AreMessageWindowsBusy(), 1);
    // The line keeps its portrait's variant and name plate style; voice 0 is none.
    EXPECT_EQ(speech->message.portraitCharacter, 10);
    EXPECT_EQ(speech->message.portraitVariant, 1);
    EXPECT_EQ(speech->message.namePlateStyle, 2);
    EXPECT_EQ(speech->voiceId, -1);
    // Clearing takes the window to idle at once, with no closing time: no update runs between this
    // call and the checks.
    service.ClearSpeechWindows();
    EXPECT_EQ(speech->state, CHudSpeechWindow::kStateIdle);
    EXPECT_EQ(service.AreMessageWindowsBusy(), 0);
    // The pair's windows count too.
    pair->log->Post("x", 0, -1, 0.0f, 0.0f, 0);
    EXPECT_EQ(service.AreMessageWindowsBusy(), 1);
}

}  // namespace
