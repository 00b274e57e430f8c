// State 31, the top menu: runs the hub pages on the screen manager and follows the online session through the
// system message window. When the start page signals a start it counts down into the session start (38);
// when its pages end it goes back through the menu loader to the main menu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/menu_state_common.h"
#include "flow/scene_state.h"

class CStateTopMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 31;
    static constexpr std::int32_t kSessionStartId = 38;
    static constexpr std::int32_t kTopScreen = 1;
    static constexpr std::int32_t kOnlineReturnScreen = 65;
    static constexpr std::int32_t kMenuTrack = 78;
    // Frames of the start countdown: the start sound after the first, the session start after the second.
    static constexpr float kStartSoundFrames = 12.0f;
    static constexpr float kStartFrames = 60.0f;
    static constexpr std::int32_t kStartSound = 34;
    static constexpr float kIdle = -1.0f;
    static constexpr std::uint32_t kMusicFadeMs = 2000;
    // Online modes: what the window's event 2 does.
    enum EOnlineMode : std::int32_t {
        kOffline = 0,
        kLeaveOnEvent = 1,
        kStartOnEvent = 2,
        kBackOnEvent = 3,
        kWaitingForPlayer = 4,
    };

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override { PreDrawCurrentScreen(); }
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    void HandleOnlineEvents();
    void StartSession();
    void LeaveToMainMenu();

    // 1 after a connection retry was asked for.
    std::int32_t retryFlag = 0;
    std::int32_t onlineMode = kOffline;
    // Frames since the start was confirmed; kIdle while none was.
    float countdown = kIdle;
    std::int32_t startSoundPlayed = 0;

private:
    void StartCountdown();
};

// What the top and online menus share.
// The manager reset, the family's pages registered, the history rule and the request of the first page.
void RegisterOnlineMenuScreens(const std::int32_t* ids, std::size_t count, std::int32_t topScreen,
                               std::int32_t firstScreen);
// A connection that comes back while the session waits in its state 9 is retried once; the flag clears
// when the session leaves that state.
void ApplyConnectionRetry(std::int32_t& retryFlag);
// An online failure: the window's leave flow with the connection message.
void ShowOnlineFailure();
// Leaving for the session start lets go of every UI resource set, the session and the device's shader state.
void ReleaseMenusBeforeSession();
// The current page, its question and the system message window.
void DrawOnlineMenuScreens();
