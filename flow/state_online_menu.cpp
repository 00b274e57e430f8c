/*
 * Runs the online menu as three steps: waiting for the session, running the pages, and showing a
 * message. The system message window is the channel between them, since its answer number decides
 * each change of step and the move on to the session start. Enter chooses the first step and page
 * from flags left by an earlier visit. Update runs the current step first and then looks at the
 * online events, so a failure reported during the step is handled in the same call.
 */
#include "flow/state_online_menu.h"

#include <algorithm>
#include <iterator>

#include "app/back_read_mgr.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "flow/state_top_menu.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/title_bar.h"

namespace {

// The pages Enter can open first, 63, 65 and 6, are all in this list and must stay in it.
constexpr std::int32_t kScreenIds[] = {63, 64, 65, 66, 67, 68, 1, 2, 6, 8, 10, 12, 13, 21, 47, 49};
constexpr std::int32_t kLayer = 5;
// Bit of the record's online flags word: back from an online battle.
constexpr std::uint32_t kOnlineReturn = 0x2;
// The record's online menu word: non-zero while the pages run without the time limit.
constexpr std::uint32_t kRunOnlineMenuWord = 340;
constexpr std::uint32_t kMusicFadeMs = 2000;
constexpr std::int32_t kTimeX = 967;
constexpr std::int32_t kTimeColour = 53;
constexpr std::int32_t kTimeWarningColour = 3;
constexpr float kFramesPerSecond = 60.0f;

void LeaveToMainMenu() {
    ReplaceWithMainMenu();
}

// Leaving because the pages or the session ended shows the menu background again.
void LeaveToMainMenuWithBackground() {
    LeaveToMainMenu();
    GetMenuBackground().SetMode(2);
}

void ShowSessionEnded(CSystemMessageWindow& window) {
    window.Reset(0);
    // Clearing the answer keeps HandleOnlineEvents from taking the same event again in the next
    // Update.
    window.answer = 0;
}

}  // namespace

void CStateOnlineMenu::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeIn();
    CProgressRecord* record = GetProgressRecord();
    COnlineSession* session = GetOnlineSession();
    CSystemMessageWindow& window = GetSystemMessageWindow();
    std::int32_t firstScreen = kTopScreen;
    // A return from battle is tested before a started session and clears that flag too, so one
    // entry uses up both marks.
    if (record != nullptr && (record->OnlineFlags() & kOnlineReturn) != 0) {
        step = kScreens;
        firstScreen = kOnlineReturnScreen;
        if (session != nullptr) session->sessionFlags &= ~COnlineSession::kFlagStarted;
        // Takes out just the return bit: flags of 0x3 become 0x1. Left set, it would send the next
        // entry to the return page again.
        record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() & ~kOnlineReturn);
    } else if (session != nullptr && (session->sessionFlags & COnlineSession::kFlagStarted) != 0) {
        session->sessionFlags &= ~COnlineSession::kFlagStarted;
        step = kScreens;
        firstScreen = kStartScreen;
        if (record != nullptr) record->SetRunWord(kRunOnlineMenuWord, 0);
    } else {
        step = kWaiting;
        window.pendingError = 0;
        // A leftover answer of 1 would end the waiting step before the session was ready.
        window.answer = 0;
        window.ShowWaiting(1);
    }
    RegisterOnlineMenuScreens(kScreenIds, std::size(kScreenIds), kTopScreen, firstScreen);
    GetOnlineTimeLimit() = {};
    retryFlag = 0;
    GetMenuBackground().SetMode(3);
    CSoundSystem::GetBgmPlayer().PlayImmediate(kMenuTrack, 0);
    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CHelpBar* help = GetHelpBar()) help->Open();
    window.errorDecoration = 3;
}

std::int32_t CStateOnlineMenu::Update(float frames) {
    CountDownOnlineTimeLimit(frames);
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->Kick();
    switch (step) {
        case kWaiting: {
            CSystemMessageWindow& window = GetSystemMessageWindow();
            window.Update(frames);
            // Other answers are left in place for HandleOnlineEvents below.
            if (window.answer == 1) step = kScreens;
            break;
        }
        case kScreens:
            UpdateScreensStep(frames);
            break;
        case kMessage:
            UpdateMessageStep(frames);
            break;
        default:
            break;
    }
    HandleOnlineEvents();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Update(frames);
    if (CHelpBar* help = GetHelpBar()) help->Update(frames);
    return 0;
}

void CStateOnlineMenu::UpdateScreensStep(float frames) {
    // The reset path returns before the screens are updated and leaves the menu background as it
    // is.
    if (IsMenuResetRequested()) {
        LeaveToMainMenu();
        return;
    }
    if (CScreenManager* screens = GetScreenManager()) {
        screens->Update(frames);
        PassGrowthAchievements(*screens);
        // A page that has been requested but is not yet current still counts, so the menu does not
        // leave between two pages.
        if (!HasScreenOrRequest(*screens)) LeaveToMainMenuWithBackground();
    }
    ApplyConnectionRetry(retryFlag);
    // Answer 6 goes on to the session start: the music fades over two seconds while the state is
    // replaced.
    if (GetSystemMessageWindow().answer == 6) {
        CSoundSystem::GetBgmPlayer().Stop(kMusicFadeMs);
        ReplaceMenuState(CStateTopMenu::kSessionStartId, 0, 1, 0, 0);
        GetMenuBackground().SetMode(0);
    }
}

void CStateOnlineMenu::UpdateMessageStep(float frames) {
    if (IsMenuResetRequested()) {
        LeaveToMainMenu();
        return;
    }
    CSystemMessageWindow& window = GetSystemMessageWindow();
    window.Update(frames);
    if (window.answer == 1) {
        step = kScreens;
        // The pages stay registered during a message, so going on means stepping back to the top
        // page.
        if (CScreenManager* screens = GetScreenManager()) screens->Back(kTopScreen, 0, 0, 0, 0);
    } else if (window.answer == 2) {
        LeaveToMainMenuWithBackground();
    }
}

void CStateOnlineMenu::HandleOnlineEvents() {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    switch (window.answer) {
        case 15:
            ShowOnlineFailure();
            step = kMessage;
            break;
        case 16:
            ShowSessionEnded(window);
            step = kMessage;
            break;
        case 17:
            // The answer is used up in either case; a message follows only when the session object
            // is gone.
            window.answer = 0;
            if (GetOnlineSession() == nullptr) {
                ShowSessionEnded(window);
                step = kMessage;
            }
            break;
        default:
            break;
    }
}

void CStateOnlineMenu::Draw() {
    DrawOnlineMenuScreens();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Draw(kLayer);
    if (CHelpBar* help = GetHelpBar()) help->Draw(kLayer);
    if (const SOnlineTimeLimit& limit = GetOnlineTimeLimit(); limit.running != 0) {
        // The limit is kept in frames: 660 left shows 11.0 seconds in the normal colour, and 600
        // left shows 10.0 in the warning colour.
        DrawSecondsTimer(kTimeX, static_cast<float>(limit.remaining) / kFramesPerSecond,
                         limit.remaining <= kWarningFrames ? kTimeWarningColour : kTimeColour);
    }
}

void CStateOnlineMenu::Leave() {
    // Closing the state drops the registered pages, so the next Enter has to register them anew.
    if (CScreenManager* screens = GetScreenManager()) screens->ReleaseAll();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Close();
    if (CHelpBar* help = GetHelpBar()) help->Close();
    ReleaseMenusBeforeSession();
}
