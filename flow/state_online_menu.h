// State 35, the online menu: waits for the online session through the system message window, then runs the
// online and hub pages on the screen manager; the session's start leads into the session start (38), the
// pages' end back through the menu loader to the main menu. Beside it the online time limit the online
// pages show.
#pragma once

#include <cstdint>

#include "flow/menu_state_common.h"
#include "flow/scene_state.h"

// The online pages' time limit, process-wide: the pages set the remaining frames and ask IsOnlineTimeUp each
// frame they show it, which keeps it running for that frame.
struct SOnlineTimeLimit {
    std::int32_t running = 0;
    std::int32_t remaining = 0;
};
SOnlineTimeLimit& GetOnlineTimeLimit();
// While the limit runs: it stops (until asked again) and drops by the step in whole frames, at least 1, not
// below 0.
void CountDownOnlineTimeLimit(float step);
// Only in state 35 while the record's online menu word is 0: keeps the limit running and answers 1 once no
// frames remain; 0 otherwise.
std::int32_t IsOnlineTimeUp();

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
