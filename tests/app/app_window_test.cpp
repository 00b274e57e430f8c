/*
 * Checks how the application window is created, placed, closed and switched between display modes,
 * and how the Direct3D device follows it. The desktop size, display modes, video memory and
 * message box answers are set through test hooks, so each case picks its own surroundings. Window
 * and device tests run on CSpineFixture and either call Create directly or bring everything up
 * with StartShell. They then change the global settings or the window's fields, call one placement
 * or device function, and compare the settings, the window and the device with each other.
 */
#include "app/app_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "spine/entry_point.h"
#include "app/game_object.h"
#include "app/keyboard.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_texture_creator.h"
#include "game/battle/stage_frame_driver.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/render/screen_target_pool.h"
#include "draw2d/tagged_pool.h"
#include "game/stage/scene_render_settings.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_instance.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_window.h"
#include "tests/support/spine_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Looked up on each call and not kept, because a failed reset can leave no device at all.
zuno::CDX9GraphicsDevice* Device() {
    return zuno::CDX9GraphicsDevice::GetDevice();
}

// The reference points into the global settings, so a write takes effect at once and does not
// touch the registry.
std::uint32_t& Setting(ESetting setting) {
    return SystemSettings.values[setting];
}

// ---- aspect classes and the mode table -------------------------------------------------------------------

struct SAspectCase {
    int width;
    int height;
    int aspect;
};

class ClassifyAspectTest : public ::testing::TestWithParam<SAspectCase> {};

TEST_P(ClassifyAspectTest, ClassifiesByExactRatio) {
    EXPECT_EQ(ClassifyAspect(GetParam().width, GetParam().height), GetParam().aspect);
}

// 1280 by 768 reduces to 5:3, which is 15:9. 1366 by 768 is not exactly 16:9 (1366 * 9 = 12294,
// 768 * 16 = 12288) and 0 by 0 has no ratio, so these two show that 16:9 is also the answer when
// no ratio matches.
INSTANTIATE_TEST_SUITE_P(
    Ratios, ClassifyAspectTest,
    ::testing::Values(SAspectCase{1920, 1080, kAspect16x9}, SAspectCase{1280, 720, kAspect16x9},
                      SAspectCase{1600, 1200, kAspect4x3}, SAspectCase{640, 480, kAspect4x3},
                      SAspectCase{1280, 1024, kAspect5x4}, SAspectCase{1280, 768, kAspect15x9},
                      SAspectCase{1920, 1200, kAspect16x10}, SAspectCase{1366, 768, kAspect16x9},
                      SAspectCase{0, 0, kAspect16x9}));

// The valid rows are 0 to 10. 0xFFFFFFFF is among the values because it would turn into -1 in a
// signed comparison and slip below an upper limit.
TEST(DisplayModeTest, ResolutionOfElevenOrMoreReadsRowZero) {
    // This test has no fixture, so it has to put the global setting back itself.
    const std::uint32_t saved = Setting(kSettingResolution);
    for (const std::uint32_t value : {11u, 12u, 0xFFFFFFFFu}) {
        Setting(kSettingResolution) = value;
        EXPECT_EQ(CurrentDisplayModeRow(), 0) << value;
        EXPECT_EQ(GetScreenWidth(), 640) << value;
    }
    // Row 10 is the last valid one, so the limit is tested from both sides.
    Setting(kSettingResolution) = 10;
    EXPECT_EQ(GetScreenWidth(), 1920);
    Setting(kSettingResolution) = saved;
}

// ---- the window ------------------------------------------------------------------------------------------

using AppWindowTest = CSpineFixture;

TEST_F(AppWindowTest, CreateShowsAClientAreaOf1280By720CentredOnTheDesktopAndWritesTheSettings) {
    // Set before Create, which centres the window on this desktop and classifies its shape: 1600
    // by 1200 is 4:3.
    win32::SetDesktopSizeForTest({1600, 1200});
    CAppWindow& appWindow = GetAppWindow();
    ASSERT_EQ(appWindow.Create(nullptr), 1);
    // The tests that call Create directly set this flag themselves; those that go through
    // StartShell do not.
    shellStarted = true;

    EXPECT_EQ(win32::FindWindowA(kWindowClassName, nullptr), appWindow.window);
    win32::RECT client = {};
    win32::RECT outer = {};
    ASSERT_TRUE(win32::GetClientRect(appWindow.window, &client));
    ASSERT_TRUE(win32::GetWindowRect(appWindow.window, &outer));
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 720);
    // Centred to the pixel: an odd frame leaves the extra pixel on the right or at the bottom.
    EXPECT_NEAR(outer.left, 1600 - outer.right, 1);
    // For example, an outer height of 767 leaves 433 rows: 216 above and 217 below, a difference
    // of 1.
    EXPECT_NEAR(outer.top, 1200 - outer.bottom, 1);
    EXPECT_EQ(appWindow.desktopAspect, kAspect4x3);
    EXPECT_EQ(appWindow.hardwareVertexProcessing, 1);
    EXPECT_GT(appWindow.deviceCaps.MaxAnisotropy, 0u);
    // A first start on a 4:3 desktop, and every value is in the registry afterwards.
    EXPECT_EQ(Setting(kSettingResolution), 5u);
    // The index is shared: entry i of kSettingInfo names the registry value that holds
    // SystemSettings.values[i].
    for (int i = 0; i < kSettingCount; ++i) {
        std::uint32_t stored = 0;
        EXPECT_EQ(ReadRegistryDword(kSettingInfo[i].name, kSettingsSubKey, &stored), 1)
            << kSettingInfo[i].name;
        EXPECT_EQ(stored, SystemSettings.values[i]) << kSettingInfo[i].name;
    }
}

TEST_F(AppWindowTest, SecondStartRestoresAndRaisesTheFirstWindowThenItsPopupAndEndsWithZero) {
    win32::WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &win32::DefWindowProcA;
    windowClass.lpszClassName = kWindowClassName;
    ASSERT_NE(win32::RegisterClassExA(&windowClass), 0);
    windowClass.lpszClassName = "TestPopup";
    ASSERT_NE(win32::RegisterClassExA(&windowClass), 0);
    const win32::HWND first = win32::CreateWindowExA(0, kWindowClassName, "first", win32::WS_VISIBLE, 0, 0,
                                                     100, 100, nullptr, nullptr, nullptr, nullptr);
    // Passing the first window as parent of a WS_POPUP window makes it the owner, which is how the
    // popup can be found from the first window.
    const win32::HWND popup =
        win32::CreateWindowExA(0, "TestPopup", "popup", win32::WS_POPUP | win32::WS_VISIBLE, 0, 0, 50, 50,
                               first, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(popup, nullptr);
    // Minimised beforehand, so that the later check proves GameMain restored it.
    win32::ShowWindow(first, win32::SW_MINIMIZE);
    ASSERT_TRUE(win32::IsIconic(first));

    EXPECT_EQ(GameMain(), 0);
    EXPECT_FALSE(win32::IsIconic(first));
    // The popup, not its owner, must end up in front, as a dialog left open in the first instance
    // would.
    EXPECT_EQ(win32::GetForegroundWindow(), popup);
    // It says why it ended at once.
    const std::vector<std::string> said = win32::GetDebugOutputForTest();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("ended: another instance is running"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("(exit code 0)"), std::string::npos) << said[0];
    // The second start has to end before it builds anything: no window, no engine, and COM not
    // initialised on this thread.
    EXPECT_EQ(GetAppWindow().window, nullptr);
    EXPECT_EQ(zuno::CDX9System::GetSystem(), nullptr);
    EXPECT_FALSE(win32::IsComInitializedOnThread());

    // Windows refuses to unregister a class that still has windows. Destroying the owner also
    // destroys its popup, so both classes are free afterwards.
    win32::DestroyWindow(first);
    win32::UnregisterClassA(kWindowClassName, nullptr);
    win32::UnregisterClassA("TestPopup", nullptr);
}

struct SCloseCase {
    // The button that the scripted message box reports as pressed.
    win32::INT answer;
    bool quits;
};

// WithParamInterface is used because the fixture already brings in testing::Test; TestWithParam
// would add that base a second time.
class WindowCloseTest : public CSpineFixture, public ::testing::WithParamInterface<SCloseCase> {};

TEST_P(WindowCloseTest, CloseAsksBeforeQuitting) {
    ASSERT_EQ(GetAppWindow().Create(nullptr), 1);
    shellStarted = true;
    const win32::HWND window = GetAppWindow().window;
    // Scripted before the message is sent, since the box opens and is answered inside the
    // WindowProc call.
    win32::ScriptMessageBoxAnswerForTest(GetParam().answer);

    const win32::LRESULT result = WindowProc(window, win32::WM_CLOSE, 0, 0);

    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Quit game and return to Windows?");
    EXPECT_EQ(boxes[0].caption, "VARNHOLT");
    // The low four bits of the type hold the button set; the mask leaves icon and other style bits
    // out of the comparison.
    EXPECT_EQ(boxes[0].type & 0xF, win32::MB_YESNO);
    CApplication& application = GetApplication();
    // One value serves five checks, because quitting sets all these fields to 1 together, the exit
    // code included, and refusing leaves all of them at 0.
    const int expected = GetParam().quits ? 1 : 0;
    EXPECT_EQ(application.quit.load(), expected);
    EXPECT_EQ(application.exitCode.load(), expected);
    EXPECT_EQ(application.resetRequest.load(), expected);
    EXPECT_EQ(GlobalResetRequest.load(), expected);
    EXPECT_EQ(GetAppWindow().destroyed, expected);
    // The window is gone exactly when the answer was yes.
    EXPECT_EQ(win32::IsWindow(window) != 0, !GetParam().quits);
    if (!GetParam().quits) {
        EXPECT_EQ(result, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WindowCloseTest,
                         ::testing::Values(SCloseCase{win32::IDYES, true}, SCloseCase{win32::IDNO, false}));

TEST_F(AppWindowTest, DeactivationClearsTheKeyboardAndBothPadRecords) {
    ASSERT_EQ(GetAppWindow().Create(nullptr), 1);
    shellStarted = true;
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[1 << 20]);
    zuno::CMemoryAllocator heap;
    heap.Setup(arena.get(), 1 << 20, 16);
    void* input = nullptr;
    ASSERT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8,
                                         &input, nullptr),
              dinput::DI_OK);
    // Create is called here without the rest of the start-up, so the test supplies the DirectInput
    // object itself.
    GetAppWindow().directInput = static_cast<dinput::IDirectInput8*>(input);
    CKeyboard* keyboard = CreateKeyboard(&heap);
    ASSERT_NE(keyboard, nullptr);
    keyboard->state[0x1E] = 0x80;
    keyboard->timer[0x1E] = 3.0;
    for (int player = 0; player < kPlayerCount; ++player) {
        // Nonzero values in both records, so that the zeros found later can only come from the
        // deactivation.
        GetPadState(player).held = 0x10;
        GetPadState(player).rightX = -0.7f;
    }

    // Activation comes first and must leave the held keys and buttons alone; only losing the focus
    // clears them.
    WindowProc(GetAppWindow().window, win32::WM_ACTIVATE, win32::WA_ACTIVE, 0);
    EXPECT_EQ(GetPadState(1).held, 0x10u);
    EXPECT_EQ(keyboard->state[0x1E], 0x80);

    WindowProc(GetAppWindow().window, win32::WM_ACTIVATE, win32::WA_INACTIVE, 0);
    EXPECT_EQ(keyboard->state[0x1E], 0);
    EXPECT_EQ(keyboard->timer[0x1E], 0.0);
    for (int player = 0; player < kPlayerCount; ++player) {
        EXPECT_EQ(GetPadState(player).held, 0u);
        EXPECT_EQ(GetPadState(player).rightX, 0.0f);
    }
    // The keyboard goes first, then the window's pointer is cleared, and only then is DirectInput
    // released, so the window does not hold a pointer to a released object.
    ReleaseKeyboard();
    GetAppWindow().directInput = nullptr;
    static_cast<dinput::IDirectInput8*>(input)->Release();
}

TEST_F(AppWindowTest, ScreenSaverAndMonitorPowerAreRefused) {
    ASSERT_EQ(GetAppWindow().Create(nullptr), 1);
    shellStarted = true;
    const win32::HWND window = GetAppWindow().window;
    EXPECT_EQ(WindowProc(window, win32::WM_SYSCOMMAND, win32::SC_SCREENSAVE, 0), 1);
    // Windows uses the low four bits of a WM_SYSCOMMAND parameter for itself. The extra 0x2 checks
    // that WindowProc still recognises the command with such bits set.
    EXPECT_EQ(WindowProc(window, win32::WM_SYSCOMMAND, win32::SC_MONITORPOWER | 0x2, 0), 1);
    // Other system commands must still reach their normal handling, so minimising works and
    // returns 0.
    EXPECT_EQ(WindowProc(window, win32::WM_SYSCOMMAND, win32::SC_MINIMIZE, 0), 0);
    EXPECT_TRUE(win32::IsIconic(window));
}

// ---- placement -------------------------------------------------------------------------------------------

struct SPlacementCase {
    const char* name;
    win32::SDesktopSize desktop;
    // The resolution row asked for; rowAfter differs from it when the window would not fit on the
    // desktop.
    std::uint32_t row;
    bool windowed;
    std::uint32_t rowAfter;
    int width;
    int height;  // back buffer
    // Height of the picture itself, which is smaller than the back buffer's when the picture is
    // shown as a band.
    int screenHeight;
    // Half of what the picture leaves free: (720 - 540) / 2 = 90.
    int viewportY;
    // Is 1 in the full-screen cases without a band, and 0 in a window or with a band.
    int useDisplayHeight;
    // Is 1 for a 16:9 mode on a 4:3 desktop. The mode fills the whole 4:3 screen, so the picture
    // takes three quarters of the lines to keep its shape: 4 to 3 * 0.75 is 16 to 9, and 720 lines
    // become 540.
    int quarterBand;
};

class PlacementTest : public CSpineFixture, public ::testing::WithParamInterface<SPlacementCase> {};

TEST_P(PlacementTest, SizesTheBackBufferAndPicture) {
    const SPlacementCase& c = GetParam();
    win32::SetDesktopSizeForTest(c.desktop);
    CAppWindow& appWindow = GetAppWindow();
    ASSERT_EQ(appWindow.Create(nullptr), 1);
    shellStarted = true;
    // Written after Create, which picks a resolution row of its own on a first start and would
    // replace the case's value.
    Setting(kSettingResolution) = c.row;
    appWindow.windowed = c.windowed ? 1 : 0;

    appWindow.PlaceWindow();

    EXPECT_EQ(Setting(kSettingResolution), c.rowAfter);
    EXPECT_EQ(appWindow.width, c.width);
    EXPECT_EQ(appWindow.height, c.height);
    EXPECT_EQ(GetScreenHeight(), c.screenHeight);
    EXPECT_EQ(appWindow.viewportX, 0);
    EXPECT_EQ(appWindow.viewportY, c.viewportY);
    EXPECT_EQ(appWindow.useDisplayHeight, c.useDisplayHeight);
    EXPECT_EQ(appWindow.quarterBand, c.quarterBand);
    const win32::LONG style = win32::GetWindowLongA(appWindow.window, win32::GWL_STYLE);
    // WS_POPUP is the top bit, so the cast is needed to combine it with the signed style. Full
    // screen has the popup style, a window does not.
    EXPECT_EQ((style & static_cast<win32::LONG>(win32::WS_POPUP)) != 0, !c.windowed);
    // A window that fits with its frame gets exactly the picture's size as its client area.
    if (c.windowed && c.width < c.desktop.width && c.screenHeight + 100 < c.desktop.height) {
        // The 100 rows are room for the frame and caption. Windowed_fits and Windowed_row0 get
        // here; Windowed_render_fits does not, since a 1920 wide picture with a frame is wider
        // than its desktop.
        win32::RECT client = {};
        win32::GetClientRect(appWindow.window, &client);
        EXPECT_EQ(client.right - client.left, c.width);
        EXPECT_EQ(client.bottom - client.top, c.screenHeight);
    }
}

// A row can have one height for full screen and another for a window: row 5 is 960 high here in
// full screen, and row 0 is 360 high in a window but 480 in the NoRow case further down. In
// Windowed_too_wide, row 10 is 1920 wide on a 1600 wide desktop, so the search goes down to row 8,
// whose 1600 by 900 picture fits.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlacementTest,
    ::testing::Values(
        // A 16:9 mode on a 4:3 desktop: a band three quarters high, an eighth down.
        SPlacementCase{"Wide_on_4x3", {1600, 1200}, 3, false, 3, 1280, 720, 540, 90, 0, 1},
        SPlacementCase{"Row9_on_4x3", {1600, 1200}, 9, false, 9, 1920, 1080, 810, 135, 0, 1},
        SPlacementCase{"Square_on_4x3", {1600, 1200}, 5, false, 5, 1280, 960, 960, 0, 1, 0},
        SPlacementCase{"FiveFour_on_5x4", {1280, 1024}, 6, false, 6, 1280, 1024, 1024, 0, 1, 0},
        SPlacementCase{"Wide_on_16x9", {1920, 1080}, 3, false, 3, 1280, 720, 720, 0, 1, 0},
        SPlacementCase{"Square_on_16x9", {1920, 1080}, 5, false, 5, 1280, 960, 960, 0, 1, 0},
        SPlacementCase{"Windowed_fits", {1920, 1080}, 3, true, 3, 1280, 720, 720, 0, 0, 0},
        SPlacementCase{"Windowed_row0", {1920, 1080}, 0, true, 0, 640, 360, 360, 0, 0, 0},
        // Too large for the window: the largest supported row that fits.
        SPlacementCase{"Windowed_too_wide", {1600, 1200}, 10, true, 8, 1600, 900, 900, 0, 0, 0},
        SPlacementCase{"Windowed_too_wide_16x9", {1600, 900}, 9, true, 7, 1600, 900, 900, 0, 0, 0},
        // Only the render height must fit.
        SPlacementCase{"Windowed_render_fits", {1920, 1080}, 10, true, 10, 1920, 1080, 1080, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SPlacementCase>& info) { return std::string(info.param.name); });

// ---- the device ------------------------------------------------------------------------------------------

using DeviceModeTest = CSpineFixture;

// No setting is written beforehand, so this shows what a start with default settings leads to.
TEST_F(DeviceModeTest, StartUpCreatesTheDeviceAndGoesFullScreen) {
    StartShell();
    zuno::CDX9GraphicsDevice* device = Device();
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_CREATE_PARAM& param = device->GetCreateParam();
    EXPECT_EQ(param.deviceType, 1u);
    EXPECT_EQ(param.behaviorFlags, 0x44u);
    EXPECT_EQ(param.swapEffect, 1u);
    EXPECT_EQ(param.quadCapacity, 256u);
    // The game's resolver is handed over at creation, so it is in place before the first reset can
    // happen.
    EXPECT_EQ(param.deviceLostResolver, GetGameDeviceLostResolver());
    EXPECT_EQ(param.focusWindow, GetAppWindow().window);

    // Row 3 full screen on the 1920 by 1080 desktop.
    CAppWindow& appWindow = GetAppWindow();
    EXPECT_EQ(appWindow.windowed, 0);
    // The window and the device each keep a windowed flag, and the two have to agree.
    EXPECT_EQ(device->GetPresentationSettings().windowed, 0);
    EXPECT_EQ(device->GetDisplayParam().width, 1280);
    EXPECT_EQ(device->GetDisplayParam().height, 720);
    EXPECT_EQ(device->GetDisplayParam().reserved6, 9);
    EXPECT_EQ(device->GetDisplayParam().backBufferCount, 3);
    EXPECT_NE(
        win32::GetWindowLongA(appWindow.window, win32::GWL_STYLE) & static_cast<win32::LONG>(win32::WS_POPUP),
        0);
    EXPECT_EQ(appWindow.ready, 1);
    EXPECT_NE(appWindow.directInput, nullptr);
    EXPECT_EQ(appWindow.inputRecords[0].cooperativeFlags, 5);
    EXPECT_EQ(appWindow.inputRecords[1].cooperativeFlags, 6);
    EXPECT_EQ(appWindow.inputRecords[2].cooperativeFlags, 6);
    EXPECT_EQ(appWindow.inputRecords[0].window, appWindow.window);
}

TEST_F(DeviceModeTest, WindowModeOneStaysWindowed) {
    // Written to the registry before StartShell, because start-up reads its settings from there.
    ASSERT_EQ(WriteRegistryDword(1, "WindowMode", kSettingsSubKey), 1);
    StartShell();
    EXPECT_EQ(GetAppWindow().windowed, 1);
    EXPECT_EQ(Device()->GetPresentationSettings().windowed, 1);
    win32::RECT client = {};
    win32::GetClientRect(GetAppWindow().window, &client);
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 720);
}

TEST_F(DeviceModeTest, WideModeOnA4x3DesktopRenders540HighAtOffset90) {
    win32::SetDesktopSizeForTest({1600, 1200});
    ASSERT_EQ(WriteRegistryDword(3, "Resolution", kSettingsSubKey), 1);
    StartShell();
    CAppWindow& appWindow = GetAppWindow();
    ASSERT_EQ(appWindow.windowed, 0);
    // The back buffer keeps the full size of the mode; only the picture inside it shrinks to 540
    // lines.
    EXPECT_EQ(Device()->GetDisplayParam().width, 1280);
    EXPECT_EQ(Device()->GetDisplayParam().height, 720);
    EXPECT_EQ(GetScreenHeight(), 540);
    EXPECT_EQ(appWindow.viewportY, 90);

    // Applying the mode a second time must start again from the full 720 lines. Starting from the
    // band would give 540 * 3 / 4 = 405.
    ASSERT_EQ(appWindow.ApplyDisplayMode(), 1);
    EXPECT_EQ(GetScreenHeight(), 540);
    EXPECT_EQ(appWindow.viewportY, 90);
    d3d9::D3DVIEWPORT9 viewport = {};
    // Asks Direct3D itself, which shows that the band reached the device and not just the window's
    // fields.
    ASSERT_EQ(Device()->GetD3DDevice()->GetViewport(&viewport), d3d9::D3D_OK);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Y, 90u);
    EXPECT_EQ(viewport.Width, 1280u);
    EXPECT_EQ(viewport.Height, 540u);
}

TEST_F(DeviceModeTest, ToggleSwitchesBetweenFullScreenAndWindow) {
    StartShell();
    CAppWindow& appWindow = GetAppWindow();
    ASSERT_EQ(appWindow.windowed, 0);

    ASSERT_EQ(appWindow.ToggleWindowMode(), 1);
    EXPECT_EQ(appWindow.windowed, 1);
    EXPECT_EQ(Device()->GetPresentationSettings().windowed, 1);
    // Without the popup style the window has a frame, so the client size checked next shows that
    // the frame was added around the picture and not taken out of it.
    EXPECT_EQ(
        win32::GetWindowLongA(appWindow.window, win32::GWL_STYLE) & static_cast<win32::LONG>(win32::WS_POPUP),
        0);
    win32::RECT client = {};
    win32::GetClientRect(appWindow.window, &client);
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 720);

    // The second toggle has to lead back to the starting state, in the window and in the device.
    ASSERT_EQ(appWindow.ToggleWindowMode(), 1);
    EXPECT_EQ(appWindow.windowed, 0);
    EXPECT_EQ(Device()->GetPresentationSettings().windowed, 0);
}

struct SModeFallbackCase {
    const char* name;
    // The modes the simulated adapter reports, in place of its usual list.
    std::vector<d3d9::D3DDISPLAYMODE> modes;
    std::uint32_t row;
    std::uint32_t rowAfter;
    // Also the expected value of the window's own windowed flag, which must match the setting.
    std::uint32_t windowModeAfter;
    int width;
    int height;
};

class ModeFallbackTest : public CSpineFixture, public ::testing::WithParamInterface<SModeFallbackCase> {};

TEST_P(ModeFallbackTest, UnsupportedRowFallsBackRowByRowThenToRowZeroWindowed) {
    StartShell();
    // The full-screen placement of start-up decides the heights: the display height of each row.
    const SModeFallbackCase& c = GetParam();
    d3d9::SetDisplayModesForTest(c.modes.data(), static_cast<d3d9::UINT>(c.modes.size()));
    CAppWindow& appWindow = GetAppWindow();
    appWindow.windowed = 0;
    // Start-up has already scanned the old list, so the supported rows have to be worked out again
    // from the new one.
    appWindow.ScanDisplayModes();
    Setting(kSettingResolution) = c.row;
    // Full screen is requested in the setting as well as in the flag, so a 1 found afterwards
    // comes from the fallback.
    Setting(kSettingWindowMode) = 0;

    ASSERT_EQ(CreateDeviceForMode(), 1);
    EXPECT_EQ(Setting(kSettingResolution), c.rowAfter);
    EXPECT_EQ(Setting(kSettingWindowMode), c.windowModeAfter);
    EXPECT_EQ(appWindow.windowed, static_cast<std::int32_t>(c.windowModeAfter));
    EXPECT_EQ(Device()->GetDisplayParam().width, c.width);
    EXPECT_EQ(Device()->GetDisplayParam().height, c.height);
}

// In FirstSupported, row 9 is not listed and the result is row 2, 1024 by 768, although the larger
// 1600 by 900 is listed too: the first supported row wins, not the nearest in size. A window needs
// no matching display mode, which is why row 0 can still be used in NoRow.
INSTANTIATE_TEST_SUITE_P(
    Adapters, ModeFallbackTest,
    ::testing::Values(
        SModeFallbackCase{"Supported", {{1920, 1080, 60, d3d9::D3DFMT_X8R8G8B8}}, 9, 9, 0, 1920, 1080},
        SModeFallbackCase{"FirstSupported",
                          {{1024, 768, 60, d3d9::D3DFMT_X8R8G8B8}, {1600, 900, 60, d3d9::D3DFMT_X8R8G8B8}},
                          9,
                          2,
                          0,
                          1024,
                          768},
        // No row of the table: row 0 in a window.
        SModeFallbackCase{"NoRow", {{1366, 768, 60, d3d9::D3DFMT_X8R8G8B8}}, 9, 0, 1, 640, 480}),
    [](const ::testing::TestParamInfo<SModeFallbackCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceModeTest, FailedResetFallsBackToRowZero640WideWindowed) {
    StartShell();
    // The adapter lists the row at another refresh rate: the full-screen reset is refused.
    const d3d9::D3DDISPLAYMODE mode = {1920, 1080, 75, d3d9::D3DFMT_X8R8G8B8};
    d3d9::SetDisplayModesForTest(&mode, 1);
    CAppWindow& appWindow = GetAppWindow();
    appWindow.ScanDisplayModes();
    // The size of row 9 is in the list, so the scan accepts the row and the refusal comes only at
    // the reset.
    Setting(kSettingResolution) = 9;

    // 0 reports that the requested mode failed, even though the fallback left a working device.
    EXPECT_EQ(appWindow.ResetDeviceForMode(), 0);
    EXPECT_EQ(Setting(kSettingResolution), 0u);
    EXPECT_EQ(Setting(kSettingWindowMode), 1u);
    EXPECT_EQ(appWindow.windowed, 1);
    EXPECT_EQ(appWindow.deviceParam.windowed, 1);
    // The fallback has to leave the device present and not lost, and the program running; the next
    // test shows the opposite end.
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(Device()->GetDisplayParam().width, 640);
    EXPECT_EQ(Device()->GetPresentationSettings().windowed, 1);
    EXPECT_FALSE(Device()->IsDeviceLost());
    EXPECT_EQ(GetApplication().quit.load(), 0);
}

TEST_F(DeviceModeTest, ResetFailingTwiceGivesTheDeviceUpAndEndsTheRun) {
    StartShell();
    // Without video memory the reset for the current mode fails, and so does the fallback to row 0
    // in a window.
    d3d9::SetVideoMemoryForTest(0);
    CAppWindow& appWindow = GetAppWindow();

    EXPECT_EQ(appWindow.ApplyDisplayMode(), 0);
    EXPECT_EQ(Device(), nullptr);
    EXPECT_EQ(appWindow.deviceFailed, 1);
    CApplication& application = GetApplication();
    EXPECT_EQ(application.quit.load(), 1);
    EXPECT_EQ(application.exitCode.load(), 1);
    // The engine stays until the shell's shutdown: the game's heaps still take its locks.
    EXPECT_NE(zuno::CDX9System::GetSystem(), nullptr);
    // Nothing draws without a device.
    EXPECT_EQ(appWindow.ApplyDisplayMode(), 0);
    // Both ways into a mode change must cope with a missing device and return 0.
    EXPECT_EQ(CreateDeviceForMode(), 0);
}

// Binds a texture of its own whenever the device comes back, as a rendering object might.
class CBindingResolver final : public zuno::IDX9DeviceLostResolver {
public:
    void OnDeviceLost(zuno::CDX9GraphicsDevice* /*device*/) override {}
    void OnDeviceReset(zuno::CDX9GraphicsDevice* device) override {
        // Stage 2 gets a texture during the reset, so the mode change has something to unbind
        // afterwards.
        device->SetTexture(2, texture->GetRecord());
    }

    // Borrowed: the test creates and releases it. It must be set before a reset, because
    // OnDeviceReset uses it without a null test.
    zuno::CDX9Texture* texture = nullptr;
};

TEST_F(DeviceModeTest, ANewModeStartsWithNoTextureOrExtraTargetBound) {
    StartShell();
    zuno::CDX9GraphicsDevice* device = Device();
    CBindingResolver resolver;
    resolver.texture = device->CreateTexture(8, 8, 0, 1, 0);
    ASSERT_NE(resolver.texture, nullptr);
    // Put in the second slot, so the game's own resolver stays in place and does its part of the
    // reset.
    device->SetSecondDeviceLostResolver(&resolver);
    // Logging starts only now, which keeps the start-up calls out of the search below.
    d3d9::EnableCallLog(device->GetD3DDevice(), true);

    ASSERT_EQ(GetAppWindow().ApplyDisplayMode(), 1);

    const Strings calls = d3d9::TakeCallLog(device->GetD3DDevice());
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    // The log shows a bound texture as "?" and an empty stage as "null", so this finds the
    // resolver's own call.
    const auto bound = std::find(calls.begin(), calls.end(), "SetTexture(2, ?)");
    ASSERT_NE(bound, calls.end());
    const auto cleared = std::find_if(bound, calls.end(),
                                      [](const std::string& line) { return line.rfind("Clear(", 0) == 0; });
    ASSERT_NE(cleared, calls.end());
    // The range runs from the resolver's bind to the first Clear after it. Unbinding before that
    // range would leave the resolver's texture bound, and unbinding after it would be too late for
    // the first drawing.
    const Strings between(bound, cleared);
    // Target 0 is not in the list because Direct3D 9 does not allow it to be null.
    for (const char* line : {"SetTexture(2, null)", "SetRenderTarget(1, null)", "SetRenderTarget(3, null)",
                             "SetDepthStencilSurface(null)"}) {
        EXPECT_NE(std::find(between.begin(), between.end(), line), between.end()) << line;
    }
    // The resolver is a local object, so the device must let go of it before the test ends.
    device->SetSecondDeviceLostResolver(nullptr);
    resolver.texture->Release();
}

TEST_F(DeviceModeTest, FullScreenShowsTheDeviceCursorOnlyWhenAskedTo) {
    StartShell();
    CAppWindow& appWindow = GetAppWindow();
    ASSERT_EQ(appWindow.windowed, 0);
    d3d9::IDirect3DDevice9* direct3D = Device()->GetD3DDevice();
    // ShowCursor returns the previous state, so a call with FALSE both reads the cursor's
    // visibility and hides it again. The checks below use it that way.
    direct3D->ShowCursor(win32::FALSE);

    EXPECT_EQ(WindowProc(appWindow.window, win32::WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(direct3D->ShowCursor(win32::FALSE), win32::FALSE);

    // WindowProc returns 1 in both cases; the flag changes only whether the device cursor becomes
    // visible.
    appWindow.showDeviceCursor = 1;
    EXPECT_EQ(WindowProc(appWindow.window, win32::WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(direct3D->ShowCursor(win32::FALSE), win32::TRUE);
}

// Direct3D 9 refuses a reset while render targets in video memory are still held, so every holder
// has to give its targets up first and find the new ones afterwards. The test sets up the pools,
// the scene settings, the post effects and the stage driver, applies the mode once and checks each
// of them.
TEST_F(DeviceModeTest, ScreenTargetsAreReleasedBeforeTheResetAndRebuiltAfterIt) {
    StartShell();
    ASSERT_EQ(CarveMemoryPools(), 1);
    TagTargetPool = NewGameObject<CTaggedPool>(GetPool(1), kTagTargetFill, GetPool(1));
    ASSERT_NE(TagTargetPool, nullptr);
    ASSERT_TRUE(TagTargetPool->Create(GetPool(1)));
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, zuno::CDX9System::GetSystem()->GetAllocator()),
              nullptr);
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // The post effects read the scene through the settings' main target.
    ASSERT_EQ(GetSceneRenderSettings()->RebuildSurfaces(), 1);
    ASSERT_NE(CPostEffectController::Create(GetPool(1)), nullptr);
    CStageFrameDriver* driver = CreateStageFrameDriver(GetPool(1));
    ASSERT_NE(driver, nullptr);
    // The driver takes the tag pool's node 3 when it is created; the same node must be its target
    // again after the reset.
    ASSERT_EQ(driver->targetSet, &TagTargetPool->GetNodes()[3]);
    // A borrower that never gives its target back: the reset takes it all the same.
    ASSERT_NE(PlainTargetPool->Acquire(0), nullptr);
    TakeSeamCalls();

    ASSERT_EQ(GetAppWindow().ApplyDisplayMode(), 1);

    // The post effects' system was given back before the reset and made again over the new main target.
    const CPostEffectParamSet* params = GetPostEffectParamSet();
    ASSERT_NE(params, nullptr);
    // Needed before the call below, which goes through this pointer.
    ASSERT_NE(params->textureCreator, nullptr);
    EXPECT_NE(params->container, nullptr);
    zuno::CDX9Texture* shared = params->textureCreator->CreateTexture(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(shared, GetSceneRenderSettings()->sceneSurfaces[0]);
    // The creator hands out the scene's main surface with a reference of its own, which has to be
    // given back here.
    if (shared != nullptr) shared->Release();
    // The scene surfaces were given back and taken again from the refilled registry.
    for (std::int32_t key = 0; key < 3; ++key)
        EXPECT_EQ(GetSceneRenderSettings()->sceneSurfaces[key], TagTargetPool->GetNodes()[key].payload) << key;
    const SViewRect& rect = GetSceneRenderSettings()->viewRect;
    // The desktop is 16:9 like the mode, so the view covers the whole 1280 by 720 without a band.
    EXPECT_EQ(rect.width, 1280);
    EXPECT_EQ(rect.height, 720);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.minDepth, 0.0f);
    EXPECT_EQ(rect.maxDepth, 1.0f);
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    EXPECT_EQ(settings->viewTexOffset[0], 0.0f);
    EXPECT_EQ(settings->viewTexScale[0], 1.0f);
    EXPECT_EQ(settings->viewTexScale[1], 1.0f);
    // Both pools refilled with screen-sized targets; the first one's tag-3 node went back to the driver.
    for (CTaggedPool* pool : {TagTargetPool, PlainTargetPool}) {
        ASSERT_EQ(pool->GetNodeCount(), CTaggedPool::kCapacity);
        for (int i = 0; i < CTaggedPool::kCapacity; ++i) {
            const zuno::CDX9Texture* target = pool->GetNodes()[i].payload;
            ASSERT_NE(target, nullptr);
            // Compared with the current screen size, so a target kept from an earlier mode of
            // another size would show up.
            EXPECT_EQ(target->GetRecord()->width, GetScreenWidth());
            EXPECT_EQ(target->GetRecord()->height, GetScreenHeight());
        }
    }
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);
    // The one active node is the driver's. The plain pool has none, because the borrower's hold
    // ended with the reset.
    EXPECT_EQ(TagTargetPool->GetActiveCount(), 1);
    EXPECT_EQ(driver->targetSet, &TagTargetPool->GetNodes()[3]);

    // Users are released before what they use: the driver and the post effects first, then the
    // scene settings and the target pools. The memory pools come last, because these objects were
    // allocated from pool 1.
    ReleaseStageFrameDriver();
    GetPostEffectController()->Destroy();
    ReleaseFileReadManager();
    ReleaseSceneRenderSettings();
    ReleaseTaggedPools();
    FreeMemoryPools();
}

}  // namespace
