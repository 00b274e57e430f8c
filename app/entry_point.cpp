#include "app/entry_point.h"

#include <string>

#include "app/app_window.h"
#include "app/application.h"
#include "platform/dinput/dinput_script.h"
#include "platform/win32/win32_message_box.h"

int GameMain() {
    CAppWindow& appWindow = GetAppWindow();
    if (appWindow.Create(nullptr) == 0) return 0;
    if (ReserveArenas() == 0) {
        ShutdownApp();
        return -1;
    }
    // A headless run plays its scripted input from the first frame on.
    std::string error;
    if (!dinput::LoadInputScriptFromSettings(&error)) {
        win32::MessageBoxA(appWindow.window, error.c_str(), kGameTitle, win32::MB_OK | win32::MB_ICONERROR);
        ShutdownApp();
        return 1;
    }
    CApplication& application = GetApplication();
    // Every way out of a run sets exit code 1, so it runs once.
    while (application.Run() == 0) {
    }
    const bool deviceFailed = appWindow.deviceFailed != 0;
    ShutdownApp();
    if (deviceFailed) return -1;
    return application.startupFailed ? 1 : 0;
}
