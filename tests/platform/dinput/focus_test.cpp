/*
 * Checks how window activation decides whether a device may deliver input. Tests open a device
 * against the fixture's window, switch that window inactive and active again, and watch Acquire,
 * Poll and GetDeviceData change their answers. A lost device stays lost until Acquire succeeds,
 * and for a foreground device that needs an active window. The last group tries the flag and
 * window combinations that SetCooperativeLevel accepts or refuses.
 */
#include "platform/dinput/dinput.h"

#include <gtest/gtest.h>

#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_window.h"
#include "tests/platform/dinput/dinput_fixture.h"

namespace dinput_test {
namespace {

constexpr BYTE kKeyA = 0x1E;
constexpr BYTE kKeyS = 0x1F;

// A foreground device against the fixture's window, which the user switches away from.
class Focus : public InputTest {
protected:
    // Returns the keyboard set up but not yet acquired, so a test can choose the window's state
    // first. It uses EXPECT_ because gtest's ASSERT_ macros cannot be used in a function that
    // returns a value.
    DevicePtr OpenForegroundKeyboard() {
        DevicePtr keyboard = CreateDevice(GUID_SysKeyboard);
        EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE), DI_OK);
        // The header gives the whole size, the header size, object 0 and DIPH_DEVICE for the
        // entire device. The trailing 10 is the number of events to buffer.
        DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 10};
        EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        return keyboard;
    }

    DWORD ReadCount(IDirectInputDevice8* keyboard, HRESULT expected) {
        DIDEVICEOBJECTDATA events[10];
        // Goes in as the room in the array and comes back as the number of events delivered, so it
        // must match the array's size.
        DWORD count = 10;
        EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), expected);
        return count;
    }
};

TEST_F(Focus, ForegroundKeyboardLosesItsInputWithTheFocus) {
    DevicePtr keyboard = OpenForegroundKeyboard();
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    PushVirtualKey(kKeyA, true);

    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_INACTIVE));
    PushVirtualKey(kKeyS, true);  // typed into another program
    // Key A was buffered while the window was active, yet it is not delivered either. The second
    // read shows that reporting the loss does not clear it.
    EXPECT_EQ(ReadCount(keyboard.get(), DIERR_INPUTLOST), 0u);
    EXPECT_EQ(ReadCount(keyboard.get(), DIERR_INPUTLOST), 0u);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_CLICKACTIVE));
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    // Acquiring again starts with an empty buffer: neither A from before the switch nor S from
    // during it turns up late.
    EXPECT_EQ(ReadCount(keyboard.get(), DI_OK), 0u);
    // Even a release whose press was missed is reported once the device is acquired.
    PushVirtualKey(kKeyS, false);
    EXPECT_EQ(ReadCount(keyboard.get(), DI_OK), 1u);
}

TEST_F(Focus, ForegroundPadLosesItsInputBackgroundPadKeepsIt) {
    ASSERT_GE(AttachVirtualPad({}), 0);
    const GUID instance = AttachedPads().at(0).guidInstance;
    DevicePtr background = OpenPad(instance);
    // A second device on the same physical pad, so the only difference under test is the
    // cooperative level.
    DevicePtr foreground = CreateDevice(instance);
    ASSERT_EQ(foreground->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(foreground->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE), DI_OK);
    ASSERT_EQ(foreground->Acquire(), DI_OK);
    EXPECT_EQ(foreground->Poll(), DI_OK);

    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_INACTIVE));
    EXPECT_EQ(foreground->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(background->Poll(), DI_OK);
    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_ACTIVE));
    // Activation alone does not restore the device.
    EXPECT_EQ(foreground->Poll(), DIERR_INPUTLOST);  // until acquired again
    EXPECT_EQ(foreground->Acquire(), DI_OK);
    EXPECT_EQ(foreground->Poll(), DI_OK);
}

TEST_F(Focus, ForegroundDeviceOfABackgroundWindowCannotBeAcquired) {
    DevicePtr keyboard = OpenForegroundKeyboard();
    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_INACTIVE));
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    // This keyboard was never acquired, so the answer is DIERR_NOTACQUIRED and not
    // DIERR_INPUTLOST, which is for a device that had its input and lost it.
    EXPECT_EQ(ReadCount(keyboard.get(), DIERR_NOTACQUIRED), 0u);
}

// None passes a null handle, while Destroyed passes a handle that was once valid. The two differ
// for background non-exclusive access.
enum class EWindow { None, Live, Destroyed };

struct SLevelCase {
    DWORD flags;
    EWindow window;
    HRESULT expected;
};

class CooperativeLevels : public Focus, public ::testing::WithParamInterface<SLevelCase> {};

TEST_P(CooperativeLevels, NeedOneAccessAndOneFocusFlagAndALiveWindow) {
    const SLevelCase& c = GetParam();
    win32::HWND given = nullptr;
    if (c.window == EWindow::Live) given = window;
    if (c.window == EWindow::Destroyed) {
        // A real window is created and destroyed to get a handle that is non-null but no longer
        // names a window.
        given = win32::CreateWindowExA(0, kWindowClassName, "", win32::WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                       nullptr, nullptr);
        ASSERT_TRUE(win32::DestroyWindow(given));
    }
    DevicePtr keyboard = CreateDevice(GUID_SysKeyboard);
    EXPECT_EQ(keyboard->SetCooperativeLevel(given, c.flags), c.expected);
}

// A valid request has exactly one of exclusive and non-exclusive, exactly one of foreground and
// background, and no other bit such as 0x20. Only background with non-exclusive may go without a
// window, and even then a destroyed one is refused with E_HANDLE.
INSTANTIATE_TEST_SUITE_P(
    Cases, CooperativeLevels,
    ::testing::Values(
        SLevelCase{DISCL_FOREGROUND | DISCL_EXCLUSIVE, EWindow::Live, DI_OK},
        SLevelCase{DISCL_FOREGROUND | DISCL_NONEXCLUSIVE, EWindow::Live, DI_OK},
        SLevelCase{DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, EWindow::None, DI_OK},
        SLevelCase{DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, EWindow::Destroyed, E_HANDLE},
        SLevelCase{DISCL_FOREGROUND | DISCL_EXCLUSIVE, EWindow::None, E_HANDLE},
        SLevelCase{DISCL_FOREGROUND | DISCL_EXCLUSIVE, EWindow::Destroyed, E_HANDLE},
        SLevelCase{DISCL_BACKGROUND | DISCL_EXCLUSIVE, EWindow::None, E_HANDLE},
        SLevelCase{0, EWindow::Live, DIERR_INVALIDPARAM},
        SLevelCase{DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, EWindow::Live,
                   DIERR_INVALIDPARAM},
        SLevelCase{DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_EXCLUSIVE, EWindow::Live, DIERR_INVALIDPARAM},
        SLevelCase{DISCL_FOREGROUND | DISCL_EXCLUSIVE | 0x20, EWindow::Live, DIERR_INVALIDPARAM}));

}  // namespace
}  // namespace dinput_test
