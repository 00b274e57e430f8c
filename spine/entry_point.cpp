#include "spine/entry_point.h"

#include <cstdint>
#include <string>

#include "app/app_window.h"
#include "app/application.h"
#include "spine/game_services.h"
#include "flow/scene_state_manager.h"
#include "platform/dinput/dinput_script.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_message_box.h"
#include "platform/xaudio2/xaudio2_backend.h"

namespace {

// The platform's own settings, before anything is built on them.
bool CheckPlatformSettings(std::string* error) {
    return win32::CheckFrameLimitSetting(error) && win32::CheckDesktopSetting(error) &&
           xaudio2::CheckAudioSetting(error);
}

// A setting or the scripted input that cannot be used: the player is told, and the run ends before it
// starts.
int RefuseToStart(const std::string& error) {
    GetApplication().NoteEndReason("start-up failed: " + error);
    win32::MessageBoxA(GetAppWindow().window, error.c_str(), kGameTitle, win32::MB_OK | win32::MB_ICONERROR);
    ShutdownApp();
    return 1;
}

int RunGame() {
    RegisterGameServices();
    CAppWindow& appWindow = GetAppWindow();
    if (appWindow.Create(nullptr) == 0) return 0;
    std::string error;
    if (!CheckPlatformSettings(&error)) return RefuseToStart(error);
    if (ReserveArenas() == 0) {
        ShutdownApp();
        return -1;
    }
    // A headless run plays its scripted input from the first frame on.
    if (!dinput::LoadInputScriptFromSettings(&error)) return RefuseToStart(error);
    CApplication& application = GetApplication();
    // Every way out of a run sets exit code 1, so it runs once.
    while (application.Run() == 0) {
    }
    const bool deviceFailed = appWindow.deviceFailed != 0;
    const int signal = appWindow.closedBySignal;
    ShutdownApp();
    if (deviceFailed) return -1;
    if (application.startupFailed) return 1;
    // A run a signal ended tells its caller so the way a shell does: 128 + the signal's number.
    return signal != 0 ? 128 + signal : 0;
}

}  // namespace

int GameMain() {
    const int code = RunGame();
    CApplication& application = GetApplication();
    std::string reason = application.GetEndReason();
    if (reason.empty()) reason = "the game quit";
    const std::int32_t state = GetSceneStateManager().currentId;
    const std::string line = std::string(kGameTitle) + ": " +
                             std::to_string(win32::GetPresentedFrameCount()) +
                             " frames presented, last state " +
                             (state >= 0 && state < kSceneStateCount ? std::to_string(state) : "none") +
                             ", ended: " + reason + " (exit code " + std::to_string(code) + ")";
    win32::OutputDebugStringA(line.c_str());
    return code;
}
