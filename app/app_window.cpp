/*
 * Brings up and tears down the game's window, graphics device, DirectInput and two memory arenas,
 * and moves the picture between display modes. Create makes the window, probes the adapter and
 * loads the settings; ReserveArenas then builds the engine on top of that window, and ShutdownApp
 * undoes both. A mode change takes its row from the resolution setting, places the window, tells
 * the resolvers the device is lost, resets it and tells them it is back. These steps share the
 * single g_window object, whose deviceParam is handed to the device before each reset and whose
 * band flags decide the picture height.
 */
#include "app/app_window.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/keyboard.h"
#include "app/memory_pools.h"
#include "app/pace_timer.h"
#include "app/pad_state.h"
#include "app/screen_target_service.h"
#include "app/system_settings.h"
#include "engine/core/dx9_standard_pad.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_instance.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_window.h"

namespace {

constexpr std::int64_t kArena1Size = zuno::CDX9System::kArenaSize;
// Local disk only, 64 open files, one mount entry.
constexpr zuno::S_SYSTEM_DESC kEngineDescription = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};

constexpr win32::DWORD kWindowedStyle =
    win32::WS_VISIBLE | win32::WS_CAPTION | win32::WS_SYSMENU | win32::WS_MINIMIZEBOX;
constexpr win32::DWORD kFullScreenStyle = win32::WS_POPUP | win32::WS_VISIBLE | win32::WS_SYSMENU;
constexpr std::int32_t kInitialClientWidth = 1280;
constexpr std::int32_t kInitialClientHeight = 720;
constexpr win32::WORD kIconResource = 101;
// A window whose frame cannot be measured (its window and client widths are equal) is given this much.
constexpr std::int32_t kFallbackFrame = 8;

// The device's reserved display word, one creation attempt each.
constexpr std::int32_t kCreationAttempts[] = {9, 8, 7, 6, 5, 4, 3, 2, 0, 1};
// The same word that creation tries first.
constexpr std::int32_t kResetWord = 9;
constexpr std::int32_t kBackBufferCount = 3;
constexpr std::uint32_t kBackBufferFormat = 1;  // A8R8G8B8
constexpr std::uint32_t kDepthFormat = 5;       // D24S8
constexpr std::uint32_t kQuadCapacity = 256;
constexpr std::int32_t kFallbackWidth = 640;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
// Floor for the anisotropy taken from deviceCaps, which stay zero when the probe finds no device.
constexpr std::uint32_t kMinAnisotropy = 4;

// DirectInput cooperative levels: the engine pads take the device exclusively, the keyboard shares it.
constexpr std::int32_t kPadCooperation = 5;
constexpr std::int32_t kKeyboardCooperation = 6;

constexpr win32::DWORD kDestroySleepMilliseconds = 100;

CAppWindow g_window;
IScreenTargetService* g_screenTargets = nullptr;
CGameDeviceLostResolver g_resolver;

void* g_arena1 = nullptr;
void* g_arena2 = nullptr;
// Tells whether the second arena has become the master heap. The arena can exist without it when
// CreateEngine fails in between, and ReleaseArenas must not query the heap then.
bool g_masterHeapSet = false;

struct SScreen {
    std::int32_t width;
    std::int32_t height;
};

SScreen Screen() {
    return {win32::GetSystemMetrics(win32::SM_CXSCREEN), win32::GetSystemMetrics(win32::SM_CYSCREEN)};
}

zuno::CDX9GraphicsDevice* Device() {
    return zuno::CDX9GraphicsDevice::GetDevice();
}

// Width and height serve as both back-buffer and render size. Vsync settings 1 and 2 both give a
// present interval of 1, any other value gives 0.
zuno::S_DX9_GD_DISPLAY_PARAM BuildDisplayParam(std::int32_t width, std::int32_t height,
                                               std::int32_t reservedWord) {
    const std::uint32_t vsync = SystemSettings.values[kSettingVsync];
    zuno::S_DX9_GD_DISPLAY_PARAM display = {};
    display.width = width;
    display.height = height;
    display.backBufferCount = kBackBufferCount;
    display.backBufferFormat = kBackBufferFormat;
    display.depthFormat = kDepthFormat;
    display.presentInterval = (vsync == 1 || vsync == 2) ? 1 : 0;
    display.reserved6 = reservedWord;
    display.renderWidth = width;
    display.renderHeight = std::max(height, 0);
    display.backBufferSrgb = 1;
    return display;
}

// Needs a window that already exists, because its handle becomes both focus and device window. The
// windowed flag is copied as it stands at this moment; later changes have to go through
// deviceParam.
zuno::S_DX9_GD_CREATE_PARAM InitDeviceCreationRecord(const CAppWindow& appWindow) {
    zuno::S_DX9_GD_CREATE_PARAM param = {};
    param.adapter = 0;
    param.focusWindow = appWindow.window;
    param.deviceType = d3d9::D3DDEVTYPE_HAL;
    param.behaviorFlags = d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING | d3d9::D3DCREATE_MULTITHREADED;
    param.refreshRate = static_cast<std::uint32_t>(appWindow.refreshRate);
    param.deviceWindow = appWindow.window;
    param.windowed = appWindow.windowed;
    param.swapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    param.quadCapacity = kQuadCapacity;
    param.deviceLostResolver = &g_resolver;
    return param;
}

// The engine device can exist before its Direct3D device does, so both are tested.
void ShowDeviceCursor() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device != nullptr && device->GetD3DDevice() != nullptr) {
        device->GetD3DDevice()->ShowCursor(win32::TRUE);
    }
}

// Compares the render height, not the display height, since a window shows just the picture. Row 6
// (1280 wide, 720 rendered, 1024 displayed) therefore fits a 1280 by 800 screen.
bool RowFits(const SDisplayModeRow& row, const SScreen& screen) {
    return row.width <= screen.width && row.renderHeight <= screen.height;
}

// Takes at most one message from the queue and returns at once when it is empty.
void DispatchOneMessage() {
    win32::MSG message = {};
    if (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE) != 0) {
        win32::TranslateMessage(&message);
        win32::DispatchMessageA(&message);
    }
}

// Frees each arena on its own condition: the second when its heap was never set up or has no used
// block, the first when the engine system is gone. A pointer is cleared only when its memory was
// freed, so an arena that is kept can be released by a later call.
void ReleaseArenas() {
    // Whatever still lives in an arena keeps it: memory the run time took through the program-wide new
    // goes back to the master heap when it is freed at exit.
    if (g_arena2 != nullptr && (!g_masterHeapSet || GetMasterHeap()->CountUsedBlocks() == 0)) {
        if (g_masterHeapSet) ReleaseMasterHeap();
        g_masterHeapSet = false;
        win32::HeapFree(win32::GetProcessHeap(), 0, g_arena2);
        g_arena2 = nullptr;
    }
    if (g_arena1 != nullptr && zuno::CDX9System::GetSystem() == nullptr) {
        win32::HeapFree(win32::GetProcessHeap(), 0, g_arena1);
        g_arena1 = nullptr;
    }
}

}  // namespace

// ---- display modes ---------------------------------------------------------------------------------------

int ClassifyAspect(int width, int height) {
    // Cross-multiplying keeps the test in whole numbers, so only exact ratios match. For 1280 by
    // 1024 the first two tests fail and 4 * 1280 = 5 * 1024 = 5120 gives 5:4. A width of 1366 with
    // a height of 768 matches none and ends as 16:9.
    if (9 * width == 16 * height) return kAspect16x9;
    if (3 * width == 4 * height) return kAspect4x3;
    if (4 * width == 5 * height) return kAspect5x4;
    if (9 * width == 15 * height) return kAspect15x9;
    if (10 * width == 16 * height) return kAspect16x10;
    return kAspect16x9;
}

// The stored setting is left as it is; an out-of-range value is only read as row 0. The value is
// unsigned, so a single comparison covers the whole range.
int CurrentDisplayModeRow() {
    const std::uint32_t row = SystemSettings.values[kSettingResolution];
    return row < kDisplayModeCount ? static_cast<int>(row) : 0;
}

int GetScreenWidth() {
    return kDisplayModes[CurrentDisplayModeRow()].width;
}

// useDisplayHeight wins over quarterBand, and with both clear the render height is used. For row 6
// the three answers are 1024, 768 (1024 * 3 / 4) and 720.
int GetScreenHeight() {
    const SDisplayModeRow& row = kDisplayModes[CurrentDisplayModeRow()];
    if (g_window.useDisplayHeight != 0) return row.displayHeight;
    if (g_window.quarterBand != 0) return row.displayHeight * 3 / 4;
    return row.renderHeight;
}

// ---- the window object -----------------------------------------------------------------------------------

CAppWindow& GetAppWindow() {
    return g_window;
}

// Rebuilds the object in place, so references from GetAppWindow stay usable. The handles and
// interface pointers are merely forgotten, not released; ShutdownApp has to run first.
void ResetAppWindow() {
    std::destroy_at(&g_window);
    std::construct_at(&g_window);
}

CGameDeviceLostResolver* GetGameDeviceLostResolver() {
    return &g_resolver;
}

// Direct3D 9 keeps a bound texture alive, and one from the default pool would make the reset fail,
// so every sampler stage is emptied after the open frame has been ended.
void CGameDeviceLostResolver::OnDeviceLost(zuno::CDX9GraphicsDevice* device) {
    device->EndFrame();
    for (std::int32_t sampler = 0; sampler < zuno::CDX9GraphicsDevice::kSamplerCount; ++sampler) {
        device->SetTexture(sampler, nullptr);
    }
}

void CGameDeviceLostResolver::OnDeviceReset(zuno::CDX9GraphicsDevice* /*device*/) {}

// Each failure after COM has started undoes what was done so far and notes a reason for the end of
// the run. The result of ProbeAdapter is not checked: without a probe device the start goes on
// with zero capabilities.
int CAppWindow::Create(win32::HINSTANCE moduleInstance) {
    CApplication& application = GetApplication();
    if (win32::FAILED(win32::CoInitialize(nullptr))) {
        application.NoteEndReason("start-up failed: COM could not be initialised");
        return 0;
    }
    // Must come before this process makes its own window, since the search goes by window class
    // name and would find that one.
    if (FindRunningInstance() == 0) {
        application.NoteEndReason("another instance is running; it was brought to the front");
        win32::CoUninitialize();
        return 0;
    }
    instance = moduleInstance;
    savedMenu = nullptr;
    windowStyle = kWindowedStyle;
    width = kInitialClientWidth;
    height = kInitialClientHeight;
    windowed = 1;

    win32::WNDCLASSEXA windowClass = {};
    // A class already registered for this instance is used as it stands; registering the same name
    // a second time would fail.
    if (win32::GetClassInfoExA(instance, kWindowClassName, &windowClass) == 0) {
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = 0;
        windowClass.lpfnWndProc = &WindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = win32::LoadIconA(instance, win32::MAKEINTRESOURCEA(kIconResource));
        windowClass.hCursor = win32::LoadCursorA(nullptr, win32::IDC_ARROW);
        windowClass.hbrBackground = win32::GetStockObject(win32::GRAY_BRUSH);
        windowClass.lpszClassName = kWindowClassName;
        if (win32::RegisterClassExA(&windowClass) == 0) {
            application.NoteEndReason("start-up failed: the window class could not be registered");
            win32::CoUninitialize();
            return 0;
        }
    }
    window = win32::CreateWindowExA(win32::WS_EX_CLIENTEDGE, kWindowClassName, kGameTitle, windowStyle,
                                    win32::CW_USEDEFAULT, win32::CW_USEDEFAULT, win32::CW_USEDEFAULT,
                                    win32::CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        application.NoteEndReason("start-up failed: the main window could not be made");
        win32::UnregisterClassA(kWindowClassName, instance);
        win32::CoUninitialize();
        return 0;
    }

    // Grows the wanted client area to the outer size, with the same styles the window was made
    // with. If the frame adds 16 by 39 pixels, the window becomes 1296 by 759 and on a 1920 by
    // 1080 screen its corner goes to (312, 160).
    win32::RECT frame = {0, 0, kInitialClientWidth, kInitialClientHeight};
    win32::AdjustWindowRectEx(&frame, windowStyle, win32::FALSE, win32::WS_EX_CLIENTEDGE);
    const std::int32_t frameWidth = frame.right - frame.left;
    const std::int32_t frameHeight = frame.bottom - frame.top;
    const SScreen screen = Screen();
    win32::SetWindowPos(window, nullptr, (screen.width - frameWidth) / 2, (screen.height - frameHeight) / 2,
                        frameWidth, frameHeight, win32::SWP_NOZORDER);
    win32::ShowWindow(window, win32::SW_SHOW);
    win32::GetWindowRect(window, &windowRect);
    win32::GetClientRect(window, &clientRect);

    // The probe device is made on the window, so this has to follow its creation.
    ProbeAdapter();
    // Written back at once, so that every value exists in the registry after the first start.
    LoadSettings();
    SaveSettings();
    return 1;
}

// Makes a short-lived windowed device in the desktop's current format, first with hardware and
// then with software vertex processing, and reads the capabilities from it. Both interfaces are
// released again before returning. The processor count and the desktop aspect are filled in only
// when one of the two attempts succeeds.
int CAppWindow::ProbeAdapter() {
    deviceCaps = {};
    d3d9::IDirect3D9* direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    if (direct3D == nullptr) return 0;
    d3d9::D3DDISPLAYMODE mode = {};
    direct3D->GetAdapterDisplayMode(d3d9::D3DADAPTER_DEFAULT, &mode);
    d3d9::D3DPRESENT_PARAMETERS presentation = {};
    presentation.BackBufferWidth = mode.Width;
    presentation.BackBufferHeight = mode.Height;
    presentation.BackBufferFormat = mode.Format;
    presentation.BackBufferCount = 1;
    presentation.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = window;
    presentation.Windowed = win32::TRUE;

    d3d9::IDirect3DDevice9* probe = nullptr;
    // CreateDevice may write into the parameters it is given, so each attempt starts from a fresh
    // copy of the untouched set.
    d3d9::D3DPRESENT_PARAMETERS tried = presentation;
    if (direct3D->CreateDevice(d3d9::D3DADAPTER_DEFAULT, d3d9::D3DDEVTYPE_HAL, window,
                               d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING, &tried, &probe) == d3d9::D3D_OK) {
        hardwareVertexProcessing = 1;
    } else {
        tried = presentation;
        if (direct3D->CreateDevice(d3d9::D3DADAPTER_DEFAULT, d3d9::D3DDEVTYPE_HAL, window,
                                   d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &tried,
                                   &probe) != d3d9::D3D_OK) {
            direct3D->Release();
            return 0;
        }
        hardwareVertexProcessing = 0;
    }
    win32::SYSTEM_INFO system = {};
    win32::GetSystemInfo(&system);
    processorCount = static_cast<std::int32_t>(system.dwNumberOfProcessors);
    probe->GetDeviceCaps(&deviceCaps);
    probe->Release();
    direct3D->Release();
    const SScreen screen = Screen();
    desktopAspect = ClassifyAspect(screen.width, screen.height);
    return 1;
}

// Entry i of modeList always describes row i of kDisplayModes. When Direct3D cannot be opened or
// lists no mode, the collected list is empty and every row ends up unsupported.
void CAppWindow::ScanDisplayModes() {
    std::vector<d3d9::D3DDISPLAYMODE> modes;
    if (d3d9::IDirect3D9* direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION)) {
        const d3d9::UINT count =
            direct3D->GetAdapterModeCount(d3d9::D3DADAPTER_DEFAULT, d3d9::D3DFMT_X8R8G8B8);
        for (d3d9::UINT i = 0; i < count; ++i) {
            d3d9::D3DDISPLAYMODE mode = {};
            if (direct3D->EnumAdapterModes(d3d9::D3DADAPTER_DEFAULT, d3d9::D3DFMT_X8R8G8B8, i, &mode) ==
                d3d9::D3D_OK) {
                modes.push_back(mode);
            }
        }
        direct3D->Release();
    }
    const SScreen screen = Screen();
    for (int i = 0; i < kDisplayModeCount; ++i) {
        const SDisplayModeRow& row = kDisplayModes[i];
        bool supported = std::any_of(modes.begin(), modes.end(), [&](const d3d9::D3DDISPLAYMODE& mode) {
            return mode.Width == row.width && mode.Height == row.displayHeight;
        });
        // A window cannot usefully exceed the desktop even if the adapter could switch to that
        // mode. On a 1920 by 1080 desktop, row 10 (1920 by 1200) is refused while windowed and can
        // be accepted in full screen. The result thus depends on the presentation at the time of
        // the scan.
        if (windowed != 0 && (row.width > screen.width || row.displayHeight > screen.height))
            supported = false;
        modeList[i] = {row.width, row.displayHeight, static_cast<std::uint8_t>(supported ? 1 : 0)};
    }
}

// Expects the display height, not the render height: 640 by 480 can match row 0, 640 by 360
// matches nothing.
int CAppWindow::IsModeSupported(int modeWidth, int modeHeight) const {
    for (const SModeListEntry& entry : modeList) {
        if (entry.width == modeWidth && entry.height == modeHeight && entry.supported != 0) return 1;
    }
    return 0;
}

// Changes the window and the stored sizes but not the device, so a reset has to follow for the
// back buffer to agree. The windowed branch may lower the resolution setting and leaves the two
// band flags as it finds them; whoever leaves full screen clears them first, as ToggleWindowMode
// does. The full-screen branch sets them from the desktop's and the mode's aspect.
void CAppWindow::PlaceWindow() {
    if (windowed != 0) {
        ScanDisplayModes();
        const SScreen screen = Screen();
        if (!RowFits(kDisplayModes[CurrentDisplayModeRow()], screen)) {
            // Searches from the largest row down, so the first hit is the biggest that fits. With
            // row 9 set on a 1366 by 768 desktop, rows 10 to 5 are too wide or too high and row 4
            // (1280 by 768) is taken if the adapter lists it. When no row from 10 to 1 qualifies,
            // the setting stays unchanged.
            for (int row = kDisplayModeCount - 1; row >= 1; --row) {
                const SDisplayModeRow& candidate = kDisplayModes[row];
                if (IsModeSupported(candidate.width, candidate.displayHeight) != 0 &&
                    RowFits(candidate, screen)) {
                    SystemSettings.values[kSettingResolution] = static_cast<std::uint32_t>(row);
                    break;
                }
            }
        }
        width = GetScreenWidth();
        height = GetScreenHeight();
        ResizeWindow(width, height, win32::SWP_NOMOVE);
        win32::SetWindowLongA(window, win32::GWL_STYLE, static_cast<win32::LONG>(windowStyle));
        win32::SetMenu(window, savedMenu);
        viewportX = 0;
        viewportY = 0;
        return;
    }

    // In full screen the window and back buffer take the row's whole display height, so that they
    // match a real display mode. A lower picture is placed inside them through viewportY.
    const SDisplayModeRow& row = kDisplayModes[CurrentDisplayModeRow()];
    width = row.width;
    height = row.displayHeight;
    win32::SetWindowPos(window, nullptr, 0, 0, width, height,
                        win32::SWP_NOREDRAW | win32::SWP_NOMOVE | win32::SWP_NOZORDER);
    win32::SetWindowLongA(window, win32::GWL_STYLE, static_cast<win32::LONG>(kFullScreenStyle));
    // Saved only when there is a menu: placing an already full-screen window again must not
    // replace the remembered menu with null.
    if (win32::HMENU menu = win32::GetMenu(window)) savedMenu = menu;
    win32::SetMenu(window, nullptr);

    const int mode = ClassifyAspect(row.width, row.displayHeight);
    const bool boxedDesktop = desktopAspect == kAspect4x3 || desktopAspect == kAspect5x4;
    viewportX = 0;
    if (desktopAspect == kAspect4x3 && mode == kAspect16x9) {
        // A 16:9 picture on a 4:3 screen: a centred band three quarters high.
        useDisplayHeight = 0;
        quarterBand = 1;
        // One eighth above and one eighth below leave three quarters for the picture. With a
        // display height of 720 the band starts at 90 and is 540 high, which is what
        // GetScreenHeight returns once quarterBand is set.
        viewportY = row.displayHeight / 8;
    } else if (boxedDesktop && (mode == kAspect4x3 || mode == kAspect5x4)) {
        useDisplayHeight = 1;
        quarterBand = 0;
        // GetScreenHeight reads the flags set just above, so they have to come first. With
        // useDisplayHeight at 1 it returns the display height and the offset is 0.
        viewportY = (row.displayHeight - GetScreenHeight()) / 2;
    } else {
        useDisplayHeight = 1;
        quarterBand = 0;
        viewportY = 0;
    }
}

// Measures the frame from the live window as outer size minus client size and adds it to the
// wanted client size. The clamp applies to the outer size: with a 16 pixel frame on a 1280 wide
// screen, a request for 1280 is cut from 1296 back to 1280, and the client area gets less than
// asked. The centred position is ignored when the flags contain SWP_NOMOVE, as in the call from
// PlaceWindow.
void CAppWindow::ResizeWindow(int clientWidth, int clientHeight, win32::UINT placementFlags) {
    win32::RECT outer = {};
    win32::RECT inner = {};
    win32::GetWindowRect(window, &outer);
    win32::GetClientRect(window, &inner);
    std::int32_t frameWidth = (outer.right - outer.left) - (inner.right - inner.left);
    std::int32_t frameHeight = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    // Only the widths are compared, but both directions get the fallback.
    if (outer.right - outer.left == inner.right - inner.left) {
        frameWidth += kFallbackFrame;
        frameHeight += kFallbackFrame;
    }
    const SScreen screen = Screen();
    const std::int32_t windowWidth = std::min(clientWidth + frameWidth, screen.width);
    const std::int32_t windowHeight = std::min(clientHeight + frameHeight, screen.height);
    win32::SetWindowLongA(window, win32::GWL_STYLE, static_cast<win32::LONG>(windowStyle));
    win32::SetWindowPos(window, win32::HWND_NOTOPMOST, (screen.width - windowWidth) / 2,
                        (screen.height - windowHeight) / 2, windowWidth, windowHeight, placementFlags);
    // Kept current because ToggleWindowMode confines the mouse cursor to windowRect.
    win32::GetWindowRect(window, &windowRect);
    win32::GetClientRect(window, &clientRect);
}

// Has to run before ResetDeviceForMode, while the device still works. Either resolver may be
// absent.
void CAppWindow::NotifyDeviceLost() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    if (zuno::IDX9DeviceLostResolver* first = device->GetPresentationSettings().deviceLostResolver) {
        first->OnDeviceLost(device);
    }
    if (zuno::IDX9DeviceLostResolver* second = device->GetSecondDeviceLostResolver())
        second->OnDeviceLost(device);
}

// Reached only after ResetDeviceForMode has returned 1; its fallback to row 0 returns 0 and ends
// the mode change before this.
void CAppWindow::NotifyDeviceReset() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    if (zuno::IDX9DeviceLostResolver* first = device->GetPresentationSettings().deviceLostResolver) {
        first->OnDeviceReset(device);
    }
    if (zuno::IDX9DeviceLostResolver* second = device->GetSecondDeviceLostResolver())
        second->OnDeviceReset(device);
}

// Leaves the device with a viewport on the picture alone. In the three-quarter band of a 1280 by
// 720 mode that is 1280 by 540 at height 90. If the frame cannot be begun, the viewport is not
// touched.
void CAppWindow::ClearToPicture() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return;
    device->ReleaseBoundTexturesAndTargets();
    if (!device->BeginFrame(zuno::kClearAll, kOpaqueBlack, 1.0f)) return;
    // The viewport call sets the scissor rectangle to the same picture.
    device->SetViewport(width, GetScreenHeight(), viewportX, viewportY, 0.0f, 1.0f);
    device->EndFrame();
}

// The window is placed first because that can change the resolution row, which the reset then
// reads. In windowed mode the second resize passes no flags and so centres the window, whereas
// PlaceWindow kept its position.
int CAppWindow::ApplyDisplayMode() {
    PlaceWindow();
    NotifyDeviceLost();
    if (ResetDeviceForMode() == 0) return 0;
    NotifyDeviceReset();
    ClearToPicture();
    if (windowed != 0) {
        ResizeWindow(width, GetScreenHeight(), 0);
        win32::ShowWindow(window, win32::SW_SHOW);
    }
    return 1;
}

int CAppWindow::ToggleWindowMode() {
    // Both flags belong to the old full-screen placement. Cleared here, they make GetScreenHeight
    // give the render height again; going to full screen, PlaceWindow sets them anew.
    useDisplayHeight = 0;
    quarterBand = 0;
    const std::int32_t widthBefore = width;
    windowed = windowed != 0 ? 0 : 1;
    // Full screen is placed before the reset, a window only after it, when the device has left
    // full screen.
    if (windowed == 0) PlaceWindow();
    // ResetDeviceForMode passes deviceParam to the device, so the new presentation must be written
    // here first.
    deviceParam.windowed = windowed;
    deviceParam.swapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    deviceParam.presentWindow = nullptr;
    NotifyDeviceLost();
    if (ResetDeviceForMode() == 0) return 0;
    NotifyDeviceReset();
    win32::ClipCursor(&windowRect);
    ClearToPicture();
    if (windowed != 0) {
        PlaceWindow();
        ResizeWindow(width, GetScreenHeight(), 0);
        win32::ShowWindow(window, win32::SW_SHOW);
    }
    // Placing the window can pick a smaller row after the device was already reset for the old
    // one. Going from 1920 wide full screen to a window on a 1366 by 768 desktop can end at 1280,
    // so the device is reset once more for the new width and the cursor is confined to the new
    // rectangle.
    if (width != widthBefore) {
        NotifyDeviceLost();
        if (ResetDeviceForMode() == 0) return 0;
        NotifyDeviceReset();
        ShowDeviceCursor();
        win32::GetWindowRect(window, &windowRect);
        win32::ClipCursor(&windowRect);
    }
    return 1;
}

// An unsupported row is turned down before anything is released or changed. Otherwise the screen
// targets are given up, the device is reset, and the targets are restored after a success. A
// return of 0 does not mean the device is unusable: the fallback mode may be running, and
// deviceFailed tells the two apart when the device has been given up.
int CAppWindow::ResetDeviceForMode() {
    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return 0;
    const SDisplayModeRow& row = kDisplayModes[CurrentDisplayModeRow()];
    if (IsModeSupported(row.width, row.displayHeight) == 0) return 0;

    // A windowed back buffer holds just the picture, a full-screen one the whole display mode. Row
    // 5 gives 1280 by 720 in a window and 1280 by 960 in full screen.
    zuno::S_DX9_GD_DISPLAY_PARAM display =
        BuildDisplayParam(row.width, windowed != 0 ? GetScreenHeight() : row.displayHeight, kResetWord);
    // The targets go first: the reset is refused while default-pool resources are still held.
    if (IScreenTargetService* targets = GetScreenTargetService()) targets->ReleaseTargets();
    device->SetPresentationSettings(deviceParam);
    if (device->ResetDevice(&display, true)) {
        device->ResetRenderStates();
        const std::uint32_t filter = SystemSettings.values[kSettingTexFilter];
        // A Direct3D reset returns sampler states to their defaults, so the limit is set again
        // each time. Filter settings 1 and 2 give 1; any other takes the adapter's maximum but at
        // least 4, so 16 stays 16 and an unknown 0 becomes 4.
        const d3d9::DWORD anisotropy = (filter == 1 || filter == 2)
                                           ? 1
                                           : std::max<d3d9::DWORD>(deviceCaps.MaxAnisotropy, kMinAnisotropy);
        for (d3d9::DWORD stage = 0; stage < zuno::CDX9GraphicsDevice::kSamplerCount; ++stage) {
            device->GetD3DDevice()->SetSamplerState(stage, d3d9::D3DSAMP_MAXANISOTROPY, anisotropy);
        }
        if (IScreenTargetService* targets = GetScreenTargetService()) targets->RestoreTargets();
        return 1;
    }

    // The mode cannot be had: row 0, 640 wide and windowed, which the next save of the settings keeps.
    SystemSettings.values[kSettingResolution] = 0;
    SystemSettings.values[kSettingWindowMode] = 1;
    windowed = 1;
    deviceParam.windowed = 1;
    display.width = kFallbackWidth;
    // Read after the resolution setting has become 0, so it belongs to row 0: 360 with both band
    // flags clear.
    display.height = GetScreenHeight();
    device->SetPresentationSettings(deviceParam);
    if (device->ResetDevice(&display, true)) {
        if (IScreenTargetService* targets = GetScreenTargetService()) targets->RestoreTargets();
        return 0;
    }
    // Nothing can be drawn any more: the device goes now and the run ends; the engine system object goes
    // in ShutdownApp, once nothing that uses its locks is left.
    device->Release();
    deviceFailed = 1;
    GetApplication().NoteEndReason("the graphics device could not be reset for any display mode");
    GetApplication().RequestQuit();
    return 0;
}

// Begins in a window whatever the setting says and then switches if needed. The results of both
// mode changes are ignored here; the return value speaks for DirectInput alone.
int CAppWindow::InitInput() {
    windowed = 1;
    ApplyDisplayMode();
    // Full screen unless the player chose a window.
    if (SystemSettings.values[kSettingWindowMode] != 1) {
        // ToggleWindowMode flips the flag, so it has to be 1 here to arrive at full screen.
        windowed = 1;
        ToggleWindowMode();
    }
    DispatchOneMessage();
    void* created = nullptr;
    if (win32::FAILED(dinput::DirectInput8Create(instance, dinput::DIRECTINPUT_VERSION,
                                                 dinput::IID_IDirectInput8, &created, nullptr))) {
        return 0;
    }
    directInput = static_cast<dinput::IDirectInput8*>(created);
    // The three records share one interface pointer without adding references; directInput is the
    // one that ShutdownApp releases.
    inputRecords[0] = {window, directInput, kPadCooperation};
    inputRecords[1] = {window, directInput, kKeyboardCooperation};
    inputRecords[2] = {window, directInput, kKeyboardCooperation};
    ready = 1;
    return 1;
}

// ---- the window procedure --------------------------------------------------------------------------------

win32::LRESULT WindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                          win32::LPARAM lParam) {
    // Cases that break still pass the message on to Windows' default handling; those that return
    // have settled it themselves.
    switch (message) {
        case win32::WM_DESTROY: {
            // Reached by a confirmed close and also by the DestroyWindow in ShutdownApp. An
            // interrupt is named as the reason before the frame limit is considered. A limit of 0
            // means none; with a limit of 300, the 300th presented frame is enough for it to
            // count.
            g_window.destroyed = 1;
            const std::uint64_t limit = win32::GetHeadlessFrameLimit();
            if (const char* signal = win32::GetInterruptSignalName()) {
                g_window.closedBySignal = win32::GetInterruptSignal();
                GetApplication().NoteEndReason(std::string("interrupted by ") + signal);
            } else {
                GetApplication().NoteEndReason(limit != 0 && win32::GetPresentedFrameCount() >= limit
                                                   ? "the frame limit closed the window"
                                                   : "the window was closed");
            }
            GetApplication().RequestQuit();
            win32::PostQuitMessage(0);
            win32::Sleep(kDestroySleepMilliseconds);
            break;
        }
        case win32::WM_ACTIVATE: {
            // The low word carries the activation state, while the high word tells whether the
            // window is minimised and must not enter the comparison.
            const win32::WORD state = static_cast<win32::WORD>(wParam & 0xFFFF);
            if (state != win32::WA_ACTIVE && state != win32::WA_CLICKACTIVE) {
                // Keys and buttons held while switching away would stay held.
                if (CKeyboard* keyboard = GetKeyboard()) keyboard->Clear();
                for (int player = 0; player < kPlayerCount; ++player) GetPadState(player).Clear();
            }
            break;
        }
        case win32::WM_CLOSE:
            if (win32::MessageBoxA(window, "Quit game and return to Windows?", kGameTitle, win32::MB_YESNO) !=
                win32::IDYES) {
                // Returning here keeps the window: the default handling of this message would
                // destroy it despite the answer.
                return 0;
            }
            win32::DestroyWindow(window);
            break;
        case win32::WM_SETCURSOR:
            if (g_window.windowed != 0) break;
            win32::SetCursor(nullptr);
            if (g_window.showDeviceCursor != 0) ShowDeviceCursor();
            // A nonzero result ends the cursor handling, so Windows does not put the arrow of the
            // window class back over the full-screen picture.
            return 1;
        case win32::WM_SYSCOMMAND: {
            // Windows uses the low four bits of the command itself, so they are masked off: 0xF142
            // becomes 0xF140, which is SC_SCREENSAVE. Returning without the default handling keeps
            // the screen saver and the monitor's power saving from starting.
            const win32::WPARAM command = wParam & 0xFFF0;
            if (command == win32::SC_SCREENSAVE || command == win32::SC_MONITORPOWER) return 1;
            break;
        }
        default:
            break;
    }
    return win32::DefWindowProcA(window, message, wParam, lParam);
}

// ---- start-up and shutdown -------------------------------------------------------------------------------

int FindRunningInstance() {
    const win32::HWND other = win32::FindWindowA(kWindowClassName, nullptr);
    if (other == nullptr) return 1;
    const win32::HWND popup = win32::GetLastActivePopup(other);
    if (win32::IsIconic(other) != 0) win32::ShowWindow(other, win32::SW_RESTORE);
    win32::SetForegroundWindow(other);
    win32::SetForegroundWindow(popup);
    return 0;
}

// Needs the window from CAppWindow::Create. On failure nothing is freed here: the pointers stay
// set, and ReleaseArenas deals with them at the end of ShutdownApp.
int ReserveArenas() {
    CApplication& application = GetApplication();
    const win32::HANDLE heap = win32::GetProcessHeap();
    g_arena1 = win32::HeapAlloc(heap, 0, static_cast<std::size_t>(kArena1Size));
    // The second request is made only when the first succeeded, so a null g_arena2 stands for
    // either failure, and g_arena1 tells which size to report.
    g_arena2 =
        g_arena1 != nullptr ? win32::HeapAlloc(heap, 0, static_cast<std::size_t>(kMasterArenaSize)) : nullptr;
    if (g_arena2 == nullptr) {
        const std::int64_t size = g_arena1 == nullptr ? kArena1Size : kMasterArenaSize;
        application.NoteEndReason("start-up failed: out of memory: an arena of " + std::to_string(size) +
                                  " bytes could not be reserved");
        return 0;
    }
    // CreateEngine has already noted its own reason when it fails.
    if (CreateEngine() == 0) return 0;
    InitMasterHeap(g_arena2, kMasterArenaSize);
    g_masterHeapSet = true;
    CPaceTimer::ResetCount();
    return 1;
}

// Builds the engine system, the device and then the input, each relying on the one before. A
// device that finds no mode is released here; the engine system, and the device when only
// DirectInput failed, are left for ShutdownApp.
int CreateEngine() {
    CAppWindow& appWindow = g_window;
    CApplication& application = GetApplication();
    const zuno::S_DX9_GD_CREATE_PARAM record = InitDeviceCreationRecord(appWindow);
    if (zuno::CDX9System::Create(g_arena1, &kEngineDescription, kArena1Size) == nullptr) {
        application.NoteEndReason("start-up failed: the engine system could not start");
        return 0;
    }
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&record);
    // Copied before CreateDeviceForMode, which hands this record back to the device with each
    // attempt.
    if (device != nullptr) appWindow.deviceParam = device->GetCreateParam();
    if (device == nullptr || CreateDeviceForMode() == 0) {
        application.NoteEndReason("start-up failed: the graphics device could not be made in any mode");
        if (device != nullptr) device->Release();
        return 0;
    }
    if (appWindow.InitInput() == 0) {
        application.NoteEndReason("start-up failed: DirectInput could not be made");
        return 0;
    }
    return 1;
}

int CreateDeviceForMode() {
    CAppWindow& appWindow = g_window;
    std::uint32_t* settings = SystemSettings.values;
    // Only a setting of exactly 1 means windowed; 0 and anything from 2 up mean full screen.
    appWindow.windowed = settings[kSettingWindowMode] < 2 && settings[kSettingWindowMode] == 1 ? 1 : 0;
    const SDisplayModeRow& wanted = kDisplayModes[CurrentDisplayModeRow()];
    if (appWindow.IsModeSupported(wanted.width, wanted.displayHeight) == 0) {
        int found = -1;
        // Goes upward from row 0 and stops at the first supported row, so the fallback is the
        // earliest in the table, unlike the search in PlaceWindow, which prefers the largest.
        for (int row = 0; row < kDisplayModeCount && found < 0; ++row) {
            if (appWindow.IsModeSupported(kDisplayModes[row].width, kDisplayModes[row].displayHeight) != 0)
                found = row;
        }
        if (found >= 0) {
            settings[kSettingResolution] = static_cast<std::uint32_t>(found);
        } else {
            settings[kSettingResolution] = 0;
            settings[kSettingWindowMode] = 1;
            appWindow.windowed = 1;
            appWindow.deviceParam.windowed = 1;
        }
    }
    // With windowed at 0 the scan follows the adapter's list alone, without the limit of the
    // desktop size.
    if (appWindow.windowed == 0) appWindow.ScanDisplayModes();

    zuno::CDX9GraphicsDevice* device = Device();
    if (device == nullptr) return 0;
    zuno::S_DX9_GD_DISPLAY_PARAM display = BuildDisplayParam(GetScreenWidth(), GetScreenHeight(), 0);
    for (const std::int32_t word : kCreationAttempts) {
        // Only this word differs between attempts; it replaces the 0 given to BuildDisplayParam.
        // The first reset that succeeds ends the loop.
        display.reserved6 = word;
        device->SetPresentationSettings(appWindow.deviceParam);
        if (device->ResetDevice(&display, true)) return 1;
    }
    return 0;
}

// Copes with a start-up that stopped part of the way by testing the device, system, window and
// DirectInput before releasing them. The order matters: the device goes before its window, the
// window before its class, and the arenas last.
void ShutdownApp() {
    CAppWindow& appWindow = g_window;
    if (zuno::CDX9GraphicsDevice* device = Device()) {
        device->EndFrame();
        device->Release();
    }
    // The engine pads live in the engine system's memory and hold their input devices: they go first, so that
    // no pad of an ended run stays in the engine's list.
    zuno::CDX9StandardPad::ReleaseAll();
    if (zuno::CDX9System* system = zuno::CDX9System::GetSystem()) system->Release();
    appWindow.ready = 0;
    // A start-up that failed half-way still has its window.
    if (appWindow.window != nullptr && win32::IsWindow(appWindow.window) != 0)
        win32::DestroyWindow(appWindow.window);
    appWindow.window = nullptr;
    // Windows refuses to unregister a class while a window of it still exists.
    win32::UnregisterClassA(kWindowClassName, appWindow.instance);
    if (appWindow.directInput != nullptr) appWindow.directInput->Release();
    appWindow.directInput = nullptr;
    win32::CoUninitialize();
    // Must follow the release of the engine system, because the first arena is kept for as long as
    // that system exists.
    ReleaseArenas();
}

// Stores the bare pointer without taking ownership, so the service has to outlive its
// registration. Null is allowed and makes device resets skip the release and restoring of targets.
void SetScreenTargetService(IScreenTargetService* service) {
    g_screenTargets = service;
}

IScreenTargetService* GetScreenTargetService() {
    return g_screenTargets;
}
