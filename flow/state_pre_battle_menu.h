// State 36, the pre-battle menu: the last menu before a battle. While the player looks at the mission, the
// battle map and the character pages, the battle's load-step lists run on the background reader; once the
// player starts, the state waits for those loads (and, online, for the partner) and hands over to the battle
// start (18). Back leads to where the player came from. It uses the pause-menu pages, so that the same pages
// serve before and during a battle. Its Enter runs on the initialisation thread and never draws.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/battle/mission_text_overlay.h"
#include "ui/system_dialog.h"
#include "ui/widgets/character_status_window.h"

class CBattleMap;
class CPauseTopScreen;

class CStatePreBattleMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 36;
    // Exit kinds.
    static constexpr std::int32_t kExitNone = 0;
    static constexpr std::int32_t kExitBack = 1;
    static constexpr std::int32_t kExitBattle = 2;
    static constexpr std::int32_t kExitFailed = 3;
    // The first page: the map page, or the top page when a suspended battle goes on.
    static constexpr std::int32_t kMapScreen = 14;
    static constexpr std::int32_t kTopScreen = 15;
    // Frames the online start waits for the partner at a time before it reports the failure again.
    static constexpr std::int32_t kSyncFrameLimit = 2400;
    static constexpr std::int32_t kSyncTimeout = 5400;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    // Online session flags of the start handshake.
    static constexpr std::uint32_t kSessionOwnReady = 0x100;
    static constexpr std::uint32_t kSessionPartnerReady = 0x200;
    static constexpr std::uint32_t kSessionStart = 0x800;

    // The help bar's mode on each page.
    static std::int32_t HelpModeOfScreen(std::int32_t screen);
    // The battle map's menu page beside each page: 5 beside the map page, 2 beside 25, else 4.
    static std::int32_t MapPageOfScreen(std::int32_t screen);
    // Where the character panel stands: further right beside page 8.
    static constexpr std::int32_t kPanelX = 532;
    static constexpr std::int32_t kPanelWideX = 772;
    static constexpr std::int32_t kPanelY = 280;

    CStatePreBattleMenu();
    ~CStatePreBattleMenu() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    // The closing sequence of the exits back and into the battle.
    void LeaveStep();
    // The top page's start, and online the start once the partner wait has run out.
    void ConfirmStart();
    // The time limit shown: the battle's limit, less the time the suspended battle has run when resumed.
    float GetShownTimeLimit() const;

    // The first enter argument: a suspended battle goes on.
    std::int32_t resumed = 0;
    std::int32_t exitKind = kExitNone;
    CBattleMap* battleMap = nullptr;
    // 1 once the closing fade has finished and the loading view is up.
    std::int32_t leaving = 0;
    // From Enter until the entry reveal has started.
    std::int32_t introPending = 0;
    // Set by ConfirmStart; the battle exit starts once the fade has finished.
    std::int32_t fadePending = 0;
    std::int32_t startConfirmed = 0;
    std::int32_t reserved = 0;
    std::int32_t mapActive = 0;
    std::int32_t overlayShown = 0;
    std::int32_t overlayActive = 0;
    std::int32_t portraitShown = 0;
    std::int32_t panelShown = 0;
    std::int32_t titleShown = 1;
    std::int32_t mapPageFlag = 0;
    std::int32_t helpMode = 0;
    // The UI set-up queued the portrait plate of character 34.
    std::int32_t platePending = 0;
    CMissionTextOverlay overlayWindow;
    CCharacterStatusWindow characterPanel;
    COkDialog messageBox;
    // The online start handshake: 0 not started, 1 waiting.
    std::int32_t syncStep = 0;
    std::int32_t syncTimeout = 0;
    std::int32_t syncFrames = 0;
    std::int32_t onlineLeaving = 0;
    std::int32_t partnerLost = 0;
    CSystemDialog onlineMessageBox;
    std::int32_t onlineMessageTimer = 300;

private:
    void PrepareMusic() const;
    void SetUpUi();
    void CreateScreens() const;
    void UpdateIntro();
    // True while the update must wait for the reader after a reset.
    bool UpdateReset();
    void CollectBackgroundReads() const;
    void UpdateRunning();
    void CoordinateScreens(float step);
    void UpdateOnline();
    // The start signal of the top page, when it is registered.
    CPauseTopScreen* TopScreen() const;
    void DrawLoadingView();
    void DrawWindows();
    // The panel follows the page and shows the current entry's character.
    void PlaceCharacterPanel(std::int32_t screen);
};

// Set while the music of a suspended battle plays on from the pre-battle menu into the battle.
inline std::int32_t PreBattleMusicRestored = 0;
