// State 35, the online menu: waits for the online session through the system message window, then runs the
// online and hub pages on the screen manager; the session's start leads into the session start (38), the
// pages' end back through the menu loader to the main menu; it counts the online pages' time limit down.
#pragma once

#include <cstdint>

#include "flow/menu_state_common.h"
#include "flow/scene_state.h"
#include "ui/menu/online_time_limit.h"

class CStateOnlineMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 35;
    static constexpr std::int32_t kTopScreen = 63;
    static constexpr std::int32_t kOnlineReturnScreen = 65;
    static constexpr std::int32_t kStartScreen = 6;
    static constexpr std::int32_t kMenuTrack = 61;
    // Remaining frames from which the limit shows in its warning colour.
    static constexpr std::int32_t kWarningFrames = 600;
    enum EStep : std::int32_t { kWaiting = 0, kScreens = 1, kMessage = 3 };

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override { PreDrawCurrentScreen(); }
    void Draw() override;
    void Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) override {}

    void UpdateScreensStep(float step);
    void UpdateMessageStep(float step);
    void HandleOnlineEvents();

    std::int32_t step = kWaiting;
    std::int32_t retryFlag = 0;
};
