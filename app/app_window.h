// The process shell: the one main window with its procedure and quit confirmation, the refusal of a second
// instance, the adapter probe, the table of display modes with the switch between windowed and full-screen
// presentation, the engine system object, the graphics device, DirectInput and the two memory arenas.
#pragma once

#include <cstdint>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/win32/win32_types.h"

namespace dinput {
class IDirectInput8;
}

inline constexpr const char* kWindowClassName = "PROJECT_VH9_WIN_OS";
inline constexpr const char* kGameTitle = "VARNHOLT";

// Aspect classes of a width and a height.
inline constexpr int kAspect16x9 = 0;
inline constexpr int kAspect4x3 = 1;
inline constexpr int kAspect5x4 = 2;
inline constexpr int kAspect15x9 = 3;
inline constexpr int kAspect16x10 = 4;

// 0 for 16:9 and anything unlisted, else 1 (4:3), 2 (5:4), 3 (15:9) or 4 (16:10), tested in that order.
int ClassifyAspect(int width, int height);

struct SDisplayModeRow {
    std::uint16_t width;
    std::uint16_t renderHeight;
    std::uint16_t displayHeight;
};

inline constexpr int kDisplayModeCount = 11;
// The rows the "Resolution" setting indexes.
inline constexpr SDisplayModeRow kDisplayModes[kDisplayModeCount] = {
    {640, 360, 480},   {800, 450, 600},    {1024, 576, 768},   {1280, 720, 720},
    {1280, 720, 768},  {1280, 720, 960},   {1280, 720, 1024},  {1600, 900, 900},
    {1600, 900, 1200}, {1920, 1080, 1080}, {1920, 1080, 1200},
};

// The row of the "Resolution" setting; 11 or more reads row 0.
int CurrentDisplayModeRow();
// Render size of the current mode: the row's width, and its display height, three quarters of it (a band
// inside a 4:3 screen) or its render height as the placement decided.
int GetScreenWidth();
int GetScreenHeight();

struct SModeListEntry {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t supported;
};

// A DirectInput creation context: the engine pads take the first, the keyboard the others.
struct SInputRecord {
    win32::HWND window;
    dinput::IDirectInput8* directInput;
    std::int32_t cooperativeFlags;
};

// Told around every reset of the device: a lost device ends its frame and unbinds the textures of the
// sixteen sampler stages.
class CGameDeviceLostResolver final : public zuno::IDX9DeviceLostResolver {
public:
    void OnDeviceLost(zuno::CDX9GraphicsDevice* device) override;
    void OnDeviceReset(zuno::CDX9GraphicsDevice* device) override;
};

class CAppWindow {
public:
    // 1 with the window shown and the settings read and written back; 0 when COM or the window cannot be
    // had, or when another instance runs (it is brought forward instead).
    int Create(win32::HINSTANCE instance);
    // Reads the adapter's capabilities through a probe device and classifies the desktop; 0 when no probe
    // device can be made (the capabilities stay zero, the aspect class 0).
    int ProbeAdapter();
    // Marks each table row supported when the adapter lists its width and display height; while windowed,
    // rows larger than the screen are not.
    void ScanDisplayModes();
    int IsModeSupported(int modeWidth, int modeHeight) const;
    // Sizes the window and the back buffer for the current row and presentation.
    void PlaceWindow();
    // Resizes the windowed window to this client size, centred and clamped to the screen.
    void ResizeWindow(int clientWidth, int clientHeight, win32::UINT placementFlags);
    // Places the window for the current row and resets the device for it; 1 on success.
    int ApplyDisplayMode();
    // Flips between windowed and full screen; 1 on success.
    int ToggleWindowMode();
    // Resets the device for the current row; on failure falls back to row 0, 640 wide and windowed, and when
    // that fails too gives the device up and ends the run. 1 when the row was applied.
    int ResetDeviceForMode();
    // Applies the first display mode (full screen unless "WindowMode" is 1) and creates DirectInput.
    int InitInput();

    win32::HINSTANCE instance = nullptr;
    win32::HWND window = nullptr;
    win32::HMENU savedMenu = nullptr;
    std::int32_t ready = 0;
    // When set, the full-screen cursor message shows the device's own cursor.
    std::int32_t showDeviceCursor = 0;
    win32::RECT windowRect = {};
    win32::RECT clientRect = {};
    win32::DWORD windowStyle = 0;
    std::int32_t windowed = 1;
    std::int32_t destroyed = 0;
    // The interrupt (its signal number) whose close destroyed the window; 0 for any other end.
    std::int32_t closedBySignal = 0;
    std::int32_t refreshRate = 60;
    // Back-buffer size of the current mode.
    std::int32_t width = 1280;
    std::int32_t height = 720;
    // Offset of the picture inside the back buffer (the letterbox band).
    std::int32_t viewportX = 0;
    std::int32_t viewportY = 0;
    d3d9::D3DCAPS9 deviceCaps = {};
    // Every row counts as supported until the first scan.
    SModeListEntry modeList[kDisplayModeCount] = {
        {640, 480, 1},   {800, 600, 1},  {1024, 768, 1},  {1280, 720, 1},  {1280, 768, 1},  {1280, 960, 1},
        {1280, 1024, 1}, {1600, 900, 1}, {1600, 1200, 1}, {1920, 1080, 1}, {1920, 1200, 1},
    };
    std::int32_t hardwareVertexProcessing = 0;
    std::int32_t desktopAspect = kAspect16x9;
    std::int32_t processorCount = 0;
    std::int32_t useDisplayHeight = 0;
    std::int32_t quarterBand = 0;
    SInputRecord inputRecords[3] = {{nullptr, nullptr, 6}, {nullptr, nullptr, 6}, {nullptr, nullptr, 6}};
    dinput::IDirectInput8* directInput = nullptr;

    // The device's copy of its creation record; words refreshRate to presentFlags go back into the device
    // before every reset.
    zuno::S_DX9_GD_CREATE_PARAM deviceParam = {};
    // Set when the device could be neither reset nor recovered and was given up.
    std::int32_t deviceFailed = 0;

private:
    // The picture after a reset: the device lets go of its bound textures and targets, then a black frame
    // with the viewport and scissor rectangle on the picture.
    void ClearToPicture();
    // Both resolvers, the game's first.
    void NotifyDeviceLost();
    void NotifyDeviceReset();
};

// The one window object of the process.
CAppWindow& GetAppWindow();
// Back to the start values, for a new run in the same process.
void ResetAppWindow();
CGameDeviceLostResolver* GetGameDeviceLostResolver();

win32::LRESULT WindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                          win32::LPARAM lParam);

// 1 when no other instance runs; 0 after restoring and raising its window, then its last active popup.
int FindRunningInstance();
// Reserves both arenas, creates the engine, the device and DirectInput, and turns the second arena into
// the master heap; 0 when any of it fails.
int ReserveArenas();
// The engine system object over the first arena, the graphics device in a mode the adapter takes, and
// DirectInput; 0 on failure.
int CreateEngine();
// Creates (or re-creates) the device's Direct3D device for the current row in at most ten attempts; an
// unsupported row falls back to the first supported one, or to row 0 windowed. 0 when every attempt fails.
int CreateDeviceForMode();
// The entry point's last step: the device, the engine, the window class, COM and the arenas, whatever of
// them exists. An arena is freed only once nothing lives in it any more.
void ShutdownApp();
