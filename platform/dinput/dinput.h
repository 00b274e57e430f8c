// The input interface the game reads its pads and keyboard through: the interface object, device
// enumeration, and the devices with their data formats, cooperative levels, properties, state and
// buffered data. Headless: the devices are virtual and fed by tests or by a scripted input file
// (dinput_virtual.h, dinput_script.h).
#pragma once

#include <cstddef>

#include "platform/win32/win32_types.h"
#include "platform/win32/win32_unknown.h"

namespace dinput {

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::GUID;
using win32::HRESULT;
using win32::LONG;
using win32::REFGUID;
using win32::REFIID;
using win32::WORD;

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Result codes, with their documented values.
inline constexpr HRESULT DI_OK = win32::S_OK;
inline constexpr HRESULT DI_NOEFFECT = win32::S_FALSE;
inline constexpr HRESULT DI_BUFFEROVERFLOW = win32::S_FALSE;
inline constexpr HRESULT DIERR_INVALIDPARAM = win32::E_INVALIDARG;
inline constexpr HRESULT DIERR_NOINTERFACE = win32::E_NOINTERFACE;
inline constexpr HRESULT DIERR_UNSUPPORTED = win32::E_NOTIMPL;
inline constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
inline constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
inline constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
inline constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
inline constexpr HRESULT DIERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

// Enumeration callbacks answer one of these.
inline constexpr BOOL DIENUM_STOP = 0;
inline constexpr BOOL DIENUM_CONTINUE = 1;

// Device classes and types (the type's low byte; the subtype sits in the next byte).
inline constexpr DWORD DI8DEVCLASS_ALL = 0;
inline constexpr DWORD DI8DEVCLASS_DEVICE = 1;
inline constexpr DWORD DI8DEVCLASS_POINTER = 2;
inline constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
inline constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
inline constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
inline constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;

inline constexpr DWORD DIEDFL_ALLDEVICES = 0x0;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;

// Cooperative levels.
inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;

// Device object types: the kind bits, with the instance number in bits 8..23.
inline constexpr DWORD DIDFT_ALL = 0x0;
inline constexpr DWORD DIDFT_RELAXIS = 0x1;
inline constexpr DWORD DIDFT_ABSAXIS = 0x2;
inline constexpr DWORD DIDFT_AXIS = 0x3;
inline constexpr DWORD DIDFT_PSHBUTTON = 0x4;
inline constexpr DWORD DIDFT_BUTTON = 0xC;  // push and toggle buttons
inline constexpr DWORD DIDFT_POV = 0x10;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD instance) {
    return (instance & 0xFFFFu) << 8;
}

// Capability flags.
inline constexpr DWORD DIDC_ATTACHED = 0x1;

// Properties, and how a property header names its object.
enum DIPROPERTY : DWORD {
    DIPROP_BUFFERSIZE = 1,
    DIPROP_AXISMODE = 2,
    DIPROP_RANGE = 4,
};
inline constexpr DWORD DIPH_DEVICE = 0;
inline constexpr DWORD DIPH_BYID = 2;
inline constexpr DWORD DIPROPAXISMODE_ABS = 0;
inline constexpr DWORD DIPROPAXISMODE_REL = 1;

inline constexpr DWORD DIGDD_PEEK = 0x1;

// A centred hat reads 0xFFFF in its low word.
inline constexpr DWORD kPovCentred = 0xFFFFFFFFu;

inline constexpr std::size_t kMaxPathChars = 260;

struct DIDEVICEINSTANCE {
    DWORD dwSize;
    GUID guidInstance;
    // The first word is the vendor id | product id << 16.
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[kMaxPathChars];
    char tszProductName[kMaxPathChars];
};

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwSize;
    DWORD dwType;
    char tszName[kMaxPathChars];
};

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
static_assert(sizeof(DIPROPHEADER) == 16);

struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// The extended game controller state.
struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    // Hundredths of a degree clockwise from up; kPovCentred when centred.
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    // Velocities, accelerations and forces of the axes: never reported, always 0.
    LONG motion[24];
};
static_assert(sizeof(DIJOYSTATE2) == 272);
static_assert(offsetof(DIJOYSTATE2, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == 48);

// One buffered event: for the keyboard, dwOfs is the scan code and bit 0x80 of dwData is down.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    // Grows by one for every event of every device, so events of two devices can be ordered.
    DWORD dwSequence;
};

// A data format the device reports its state in; only the two below exist.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize;
};
extern const DIDATAFORMAT c_dfDIJoystick2;  // DIJOYSTATE2, for game controllers
extern const DIDATAFORMAT c_dfDIKeyboard;   // 256 bytes, one per scan code, for the keyboard

extern const GUID IID_IDirectInput8;
extern const GUID IID_IDirectInputDevice8;
extern const GUID GUID_SysKeyboard;

using LPDIENUMDEVICESCALLBACK = BOOL (*)(const DIDEVICEINSTANCE* instance, void* context);
using LPDIENUMDEVICEOBJECTSCALLBACK = BOOL (*)(const DIDEVICEOBJECTINSTANCE* object, void* context);

// A keyboard or game controller. Thread-safe. The state it reports is the virtual hardware's
// (dinput_virtual.h), after the input script's events due at the current frame.
class IDirectInputDevice8 : public win32::IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    // caps->dwSize must be sizeof(DIDEVCAPS).
    HRESULT GetCapabilities(DIDEVCAPS* caps);
    // Axes X, Y, Z, Rx, Ry, Rz and the sliders (those the device has), then buttons, then hats,
    // filtered by the DIDFT_ kinds in `flags` (DIDFT_ALL: every object). The keyboard lists none.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags);
    // DIPROP_RANGE (DIPH_BYID with an axis id, or DIPH_DEVICE for every axis), DIPROP_AXISMODE
    // (absolute only) and DIPROP_BUFFERSIZE (keyboard only; not while acquired).
    HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header);
    // DI_NOEFFECT when already acquired. A foreground device needs its window in front
    // (else DIERR_OTHERAPPHASPRIO), and loses its input when the window leaves the front.
    HRESULT Acquire();
    HRESULT Unacquire();
    // cbData must be the data format's size.
    HRESULT GetDeviceState(DWORD cbData, void* data);
    // Takes up to *count buffered events (oldest first) and answers how many in *count;
    // DI_BUFFEROVERFLOW when events were dropped since the last call. A null `data` discards them.
    HRESULT GetDeviceData(DWORD cbObjectData, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags);
    // c_dfDIJoystick2 for a game controller, c_dfDIKeyboard for the keyboard; not while acquired.
    HRESULT SetDataFormat(const DIDATAFORMAT* format);
    // Exactly one of exclusive and non-exclusive, and of foreground and background; exclusive or
    // foreground access needs a live window (else E_HANDLE). Not while acquired.
    HRESULT SetCooperativeLevel(win32::HWND window, DWORD flags);
    // DI_OK for a game controller, DI_NOEFFECT for the keyboard.
    HRESULT Poll();

protected:
    IDirectInputDevice8() = default;
    ~IDirectInputDevice8() override = default;
};

class IDirectInput8 : public win32::IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    // GUID_SysKeyboard, or the instance of an enumerated game controller (attached or not).
    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8** device, win32::IUnknown* outer);
    // The keyboard (class 3), the game controllers (class 4) or both (class 0); a callback answering
    // DIENUM_STOP ends the walk. Controllers attached while the walk runs appear in the next one.
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* context, DWORD flags);

protected:
    IDirectInput8() = default;
    ~IDirectInput8() override = default;
};

// version must be DIRECTINPUT_VERSION and iid IID_IDirectInput8.
HRESULT DirectInput8Create(win32::HINSTANCE instance, DWORD version, REFIID iid, void** out,
                           win32::IUnknown* outer);

}  // namespace dinput
