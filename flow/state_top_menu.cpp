/*
 * Sets up the hub pages, steps and draws them, and leaves either for a session start or for the
 * main menu. Enter picks the first page and the online mode; Update then steps the pages, turns a
 * start signal or the end of the pages into a leave, and lets HandleOnlineEvents act on the
 * message window's answer. onlineMode carries a start or leave that waits for that answer over to
 * a later frame. Once countdown is 0 or more it takes over Update and Draw alike until
 * StartSession replaces the state.
 */
#include "flow/state_top_menu.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/top_menu_screen.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kScreenIds[] = {1, 2, 6, 8, 10, 12, 13, 21, 40, 47, 49, 65};
// Pages over which the title bar is drawn first.
constexpr std::int32_t kTitleUnderScreens[] = {47, 10};
constexpr std::int32_t kLayer = 5;
// Bit of the record's online flags word: back from an online battle.
constexpr std::uint32_t kOnlineReturn = 0x2;
// The options byte (byte 20 of the record) that says the menus are played online.
constexpr std::uint32_t kOptionsOnlinePlay = 12;
constexpr std::uint32_t kRunChosenMember = 336;
constexpr float kWhiteFadeSeconds = 0.75f;
constexpr std::int32_t kMenuBackgroundMode = 3;
constexpr std::int32_t kLeaveBackgroundMode = 2;
constexpr std::int32_t kStartBackgroundMode = 4;

CScreenManager* Screens() {
    return GetScreenManager();
}

CMenuScreen* FamilyScreen(std::int32_t id) {
    CScreenManager* screens = Screens();
    if (screens == nullptr || id < 0 || id >= CScreenManager::kScreenCount) return nullptr;
    return dynamic_cast<CMenuScreen*>(screens->screens[id]);
}

bool IsTitleUnderScreen(std::int32_t id) {
    return std::find(std::begin(kTitleUnderScreens), std::end(kTitleUnderScreens), id) !=
           std::end(kTitleUnderScreens);
}

}  // namespace

void RegisterOnlineMenuScreens(const std::int32_t* ids, std::size_t count, std::int32_t topScreen,
                               std::int32_t firstScreen) {
    CScreenManager* screens = Screens();
    if (screens == nullptr) return;
    screens->Reset();
    for (std::size_t i = 0; i < count; ++i) RegisterMenuScreen(*screens, CreateMenuScreen(ids[i]));
    PutTopScreenFirst(topScreen, firstScreen);
    screens->Request({firstScreen, {0, 0, 0, 0}, CScreenRequest::kNoDialog, {}});
}

void ApplyConnectionRetry(std::int32_t& retryFlag) {
    const COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->status != COnlineSession::kStatusEstablished) {
        retryFlag = 0;
        return;
    }
    // The poll stands first in the condition, so it runs on each call with an established session,
    // even after the retry was spent; swapping the two tests would stop it once retryFlag is 1.
    if (PollOnlineConnection() != 0 && retryFlag == 0) {
        GetSystemMessageWindow().Retry();
        retryFlag = 1;
    }
}

void ShowOnlineFailure() {
    GetSystemMessageWindow().OpenConnectionMessage();
}

void ReleaseMenusBeforeSession() {
    // Called from Leave, this relies on the manager having already moved currentId to the next
    // state: with this state's own 31 still there, nothing would be released.
    if (GetSceneStateManager().currentId != CStateTopMenu::kSessionStartId) return;
    ReleaseUiResourceSets(kAllUiResourceSets);
    ReleaseMenuSession();
}

void DrawOnlineMenuScreens() {
    if (CScreenManager* screens = Screens()) screens->Draw(0, 1);
}

void CStateTopMenu::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeIn();
    ResetPlateRequests();
    countdown = kIdle;
    onlineMode = kOffline;
    std::int32_t firstScreen = kTopScreen;
    CProgressRecord* record = GetProgressRecord();
    CSystemMessageWindow& window = GetSystemMessageWindow();
    // Coming back from an online battle wins over the online option: it opens page 65 with the
    // mode left offline. The bit is cleared here so that the next entry does not count as a return
    // as well.
    if (record != nullptr && (record->OnlineFlags() & kOnlineReturn) != 0) {
        firstScreen = kOnlineReturnScreen;
        if (COnlineSession* session = GetOnlineSession()) session->sessionFlags &= ~COnlineSession::kFlagStarted;
        record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() & ~kOnlineReturn);
    } else if (record != nullptr && record->options[kOptionsOnlinePlay] != 0) {
        record->ResetOnlineBlock();
        record->SetRunWord(kRunOnlineGameMode, record->setup.gameMode);
        window.pendingError = 0;
        window.answer = 0;
        window.ShowConnecting(1, 0);
        // In this mode a later start or leave goes through the message window instead of happening
        // directly.
        onlineMode = kWaitingForPlayer;
    }
    retryFlag = 0;
    if (!IsFirstPlatePictureSeen()) {
        ResetPlateRequests();
        LoadPlatePictures();
    }
    RegisterOnlineMenuScreens(kScreenIds, std::size(kScreenIds), kTopScreen, firstScreen);
    if (firstScreen == kOnlineReturnScreen) {
        // The flag goes on the page object that the registration just created, so this must stay
        // after it.
        if (CMenuScreen* top = FamilyScreen(kTopScreen)) top->enteredFromOnlineReturn = 1;
    }
    GetMenuBackground().SetMode(kMenuBackgroundMode);
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    // The title screen plays the same track 78; skipping the call lets that music run on instead
    // of starting over.
    if (music.GetCurrentTrack() != kMenuTrack) music.PlayImmediate(kMenuTrack, 0);
    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    OpenHelpBarUnlessOpen();
    window.errorDecoration = 0;
}

void CStateTopMenu::StartSession() {
    CSoundSystem::GetBgmPlayer().Stop(kMusicFadeMs);
    ReplaceMenuState(kSessionStartId, 0, 1, 0, 0);
    GetMenuBackground().SetMode(0);
}

void CStateTopMenu::LeaveToMainMenu() {
    ReplaceWithMainMenu();
    GetMenuBackground().SetMode(kLeaveBackgroundMode);
}

void CStateTopMenu::StartCountdown() {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->FadeOutToColor(kWhiteFadeSeconds, 255, 255, 255);
    GetMenuBackground().SetMode(kStartBackgroundMode);
    // Rearmed so that the start sound plays once in each countdown.
    startSoundPlayed = 0;
    countdown = 0.0f;
}

std::int32_t CStateTopMenu::Update(float step) {
    // Tested before the step is added. With a step of 1 the sound plays in the 13th update after
    // StartCountdown, when countdown reaches 13, and the session starts in the 62nd, which finds
    // 61.
    if (countdown > kStartFrames) {
        StartSession();
        return 0;
    }
    if (countdown >= 0.0f) {
        countdown += step;
        if (countdown > kStartSoundFrames && startSoundPlayed == 0) {
            GetSeManager().PlaySe(0, kStartSound, 1);
            startSoundPlayed = 1;
        }
        return 0;
    }
    if (IsMenuResetRequested()) {
        LeaveToMainMenu();
        return 0;
    }
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->Kick();
    CScreenManager* screens = Screens();
    // A plate that takes the frame holds the pages still: no page update, start signal or end of
    // the pages is looked at until ServePlate answers false. Online events and the bars go on
    // below.
    if (!ServePlate(step) && screens != nullptr) {
        screens->Update(step);
        PassGrowthAchievements(*screens);
        CSystemMessageWindow& window = GetSystemMessageWindow();
        if (HasScreenOrRequest(*screens)) {
            const CMenuScreen* start = FamilyScreen(CMenuScreen::kStartPage);
            const bool busy = screens->IsTransitionPending() || screens->dialogMode != 0;
            if (!busy && screens->CurrentId() == CMenuScreen::kStartPage && start != nullptr &&
                start->SignalsStart()) {
                // Moving on to kStartOnEvent also keeps the window from being opened again next
                // frame, since the page may still signal and neither branch here matches that
                // mode.
                if (onlineMode == kWaitingForPlayer) {
                    onlineMode = kStartOnEvent;
                    window.Open(0, 0);
                } else if (onlineMode == kOffline) {
                    StartCountdown();
                }
            }
        } else if (onlineMode == kWaitingForPlayer) {
            // The pages have ended, but the leave waits until the window answers 2; offline it
            // happens at once.
            onlineMode = kLeaveOnEvent;
            window.Open(0, 0);
        } else if (onlineMode == kOffline) {
            LeaveToMainMenu();
        }
    }
    HandleOnlineEvents();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Update(step);
    if (CHelpBar* help = GetHelpBar()) help->Update(step);
    return 0;
}

void CStateTopMenu::HandleOnlineEvents() {
    ApplyConnectionRetry(retryFlag);
    CSystemMessageWindow& window = GetSystemMessageWindow();
    switch (window.answer) {
        // Answer 2 lets the waiting action go ahead. The mode then drops to kOffline, so the same
        // answer read again does nothing, and later starts and leaves no longer ask the window.
        case 2: {
            CScreenManager* screens = Screens();
            if (onlineMode == kLeaveOnEvent) {
                LeaveToMainMenu();
            } else if (onlineMode == kStartOnEvent) {
                StartCountdown();
            } else if (onlineMode == kBackOnEvent && screens != nullptr && HasScreenOrRequest(*screens) &&
                       screens->CurrentId() != kTopScreen) {
                screens->Back(kTopScreen, 0, 0, 0, 0);
            }
            onlineMode = kOffline;
            break;
        }
        case 3:
            if (const COnlineSession* session = GetOnlineSession()) {
                const std::int32_t members = session->memberCount;
                // One member needs no draw; 4 members give an index from 0 to 3. The clamp's upper
                // bound is kept at 0 or more, so a count of 0 stores index 0.
                const std::int32_t pick = members == 1 ? 0 : RandomBelow(members);
                if (CProgressRecord* record = GetProgressRecord())
                    record->SetRunWord(kRunChosenMember,
                                       static_cast<std::uint32_t>(std::clamp(pick, 0, std::max(members - 1, 0))));
                CScreenManager* screens = Screens();
                if (screens != nullptr && screens->CurrentId() == kTopScreen) {
                    if (auto* top = dynamic_cast<CTopMenuScreen*>(FamilyScreen(kTopScreen)))
                        top->ShowSessionNotice();
                }
            }
            break;
        case 6:
            StartSession();
            break;
        case 15:
        case 16:
            ShowOnlineFailure();
            onlineMode = kBackOnEvent;
            break;
        case 17:
            // Cleared so that this answer is handled once, not again in the next frame.
            window.answer = 0;
            if (GetOnlineSession() == nullptr) {
                ShowOnlineFailure();
                onlineMode = kBackOnEvent;
            }
            break;
        default:
            break;
    }
}

void CStateTopMenu::Draw() {
    if (countdown >= 0.0f) return;
    CScreenManager* screens = Screens();
    const bool titleFirst = screens != nullptr && IsTitleUnderScreen(screens->CurrentId());
    CScreenTitleBar* title = GetScreenTitleBar();
    if (titleFirst && title != nullptr) title->Draw(kLayer);
    DrawOnlineMenuScreens();
    if (IsPlateShowing()) {
        if (CPortraitPlate* plate = GetPortraitPlate()) plate->Draw(kLayer);
    }
    if (!titleFirst && title != nullptr) title->Draw(kLayer);
    if (CHelpBar* help = GetHelpBar()) help->Draw(kLayer);
}

void CStateTopMenu::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Only the help bar is reopened; pages, online mode and countdown carry on from where they
    // stood.
    OpenHelpBarUnlessOpen();
}

void CStateTopMenu::Leave() {
    if (CScreenManager* screens = Screens()) screens->ReleaseAll();
    GetTexturePreloadTable().Release();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Close();
    ReleaseMenusBeforeSession();
}
