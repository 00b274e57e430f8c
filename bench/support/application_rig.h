// The whole game started as its entry point starts it, for the application benchmarks: the sample content
// written into a fresh temporary folder that is the working directory and the home while they run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app_window.h"
#include "app/application.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"
#include "tools/content/sample_content.h"

// Runs `body(application)` once the application has started and entered its first state (or, without
// `enterFirstState`, before it enters any, the game's own start left to the body), then shuts it down and
// removes the folder; 1 (and a line on standard error) when the application did not start.
template <class TBody>
int RunWithStartedApplication(const char* folderName, TBody body, bool enterFirstState = true) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / folderName;
    fs::remove_all(folder);
    if (!content::WriteSampleContent(folder.string())) return 1;
    ::setenv("VARNHOLT_HOME", (folder / "home").c_str(), 1);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    CApplication& application = GetApplication();
    int status = 1;
    if (GetAppWindow().Create(nullptr) == 1 && ReserveArenas() == 1) {
        application.frameLock = zuno::CDX9System::GetSystem()->CreateCriticalSection();
        if (application.frameLock != nullptr && application.InitializeApp() == 1) {
            if (enterFirstState) application.ApplyStateTransition();
            body(application);
            status = 0;
            application.Shutdown();
        }
        if (application.frameLock != nullptr) application.frameLock->Release();
        application.frameLock = nullptr;
    }
    ShutdownApp();
    fs::current_path(previous);
    fs::remove_all(folder);
    if (status != 0) std::fprintf(stderr, "the application did not start\n");
    return status;
}

// The started game's stand-in device; null without one.
inline d3d9::IDirect3DDevice9* StandInDevice() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

// A bare frame of the stand-in device: BeginScene, with `clear` a Clear of the bound targets' colour, depth
// and stencil as the game clears them, EndScene, Present.
inline void RunBareFrame(d3d9::IDirect3DDevice9* device, bool clear) {
    device->BeginScene();
    if (clear) {
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL,
                      0xFF000000u, 1.0f, 0);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
