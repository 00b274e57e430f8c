/*
 * Checks the game pad device: how virtual axes, hats and buttons arrive in DIJOYSTATE2, how ranges
 * scale an axis, and how the device answers when lost, unplugged or called in the wrong order. A
 * test attaches a pad, opens it either through AttachAndOpenPad or step by step with CreateDevice,
 * changes the virtual pad by port number, then polls and reads. The port number and the device are
 * separate handles on the same pad: one plays the hardware, the other is what a program holds.
 */
#include "platform/dinput/dinput.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput_virtual.h"
#include "tests/platform/dinput/dinput_fixture.h"

namespace dinput_test {
namespace {

class Pad : public InputTest {
protected:
    // Polls before reading so the state reflects the latest virtual input. A failed call is
    // recorded, and the zeroed or partly filled state is still returned, so later comparisons may
    // fail as well.
    DIJOYSTATE2 ReadState(IDirectInputDevice8* device) {
        DIJOYSTATE2 state{};
        EXPECT_EQ(device->Poll(), DI_OK);
        EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
        return state;
    }
};

TEST_F(Pad, AxesHatsAndButtonsLandInTheExtendedState) {
    SVirtualPadDesc desc;
    // One bit per axis, so 0xFF gives all eight.
    desc.axisMask = 0xFF;
    desc.buttonCount = 16;
    desc.povCount = 2;
    DevicePtr pad = AttachAndOpenPad(desc);
    ASSERT_TRUE(pad);
    // AttachAndOpenPad hands back the device and not the port; the first pad attached gets port 0.
    const int port = 0;

    // In axis order X, Y, Z, Rx, Ry, Rz and the two sliders. Low, high and middle are mixed so
    // that two swapped neighbours would show.
    const float positions[kVirtualAxisCount] = {-1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f};
    for (int axis = 0; axis < kVirtualAxisCount; ++axis) {
        ASSERT_TRUE(SetVirtualPadAxis(port, static_cast<EVirtualAxis>(axis), positions[axis]));
    }
    // Hat directions are in hundredths of a degree clockwise from up, so 4500 is up and right.
    ASSERT_TRUE(SetVirtualPadPov(port, 0, 4500));
    ASSERT_TRUE(SetVirtualPadButton(port, 0, true));
    ASSERT_TRUE(SetVirtualPadButton(port, 15, true));
    // The call itself succeeds, but the press must not show up in the state, as rgbButtons[40]
    // confirms below.
    ASSERT_TRUE(SetVirtualPadButton(port, 40, true));  // beyond the pad's 16 buttons

    const DIJOYSTATE2 state = ReadState(pad.get());
    // The pad was opened with the range -128 to 127, so -1 arrives as -128 and 1 as 127.
    EXPECT_EQ(state.lX, -128);
    EXPECT_EQ(state.lY, 127);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.lRx, -128);
    EXPECT_EQ(state.lRy, 127);
    EXPECT_EQ(state.lRz, 0);
    EXPECT_EQ(state.rglSlider[0], 127);
    EXPECT_EQ(state.rglSlider[1], -128);
    EXPECT_EQ(state.rgdwPOV[0], 4500u);
    // Only the low word is compared, because that word marks a centred hat.
    EXPECT_EQ(state.rgdwPOV[1] & 0xFFFF, 0xFFFFu);  // centred
    EXPECT_EQ(state.rgdwPOV[2], kPovCentred);       // the pad has no third hat
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0x00);
    EXPECT_EQ(state.rgbButtons[15], 0x80);
    EXPECT_EQ(state.rgbButtons[40], 0x00);
}

// An axis range, a virtual position where -1 to 1 is the full travel, and the value that should be
// read.
struct SRangeCase {
    LONG min;
    LONG max;
    float position;
    LONG expected;
};

class PadRanges : public Pad, public ::testing::WithParamInterface<SRangeCase> {};

TEST_P(PadRanges, PositionMapsToTheNearestStepOfTheRange) {
    const SRangeCase& c = GetParam();
    const int port = AttachVirtualPad({});
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    // Set here by hand, since the pad is created without AttachAndOpenPad and would otherwise keep
    // its default range.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, c.min, c.max};
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    ASSERT_TRUE(SetVirtualPadAxis(port, EVirtualAxis::X, c.position));
    EXPECT_EQ(ReadState(pad.get()).lX, c.expected);
}

// The position maps linearly: min + (position + 1) / 2 * (max - min). For 0.5 in -1000 to 1000
// that is -1000 + 0.75 * 2000 = 500. A centred axis can fall between two steps: -0.5 in -128 to
// 127 is read as 0, and 32767.5 in 0 to 65535 as 32768. A position beyond the travel, such as -2,
// is held at the end of the range.
INSTANTIATE_TEST_SUITE_P(Cases, PadRanges,
                         ::testing::Values(SRangeCase{-128, 127, -1.0f, -128}, SRangeCase{-128, 127, 0.0f, 0},
                                           SRangeCase{-128, 127, 1.0f, 127},
                                           SRangeCase{-128, 127, -2.0f, -128}, SRangeCase{0, 65535, -1.0f, 0},
                                           SRangeCase{0, 65535, 0.0f, 32768},
                                           SRangeCase{0, 65535, 1.0f, 65535},
                                           SRangeCase{-1000, 1000, 0.5f, 500}));

TEST_F(Pad, DefaultRangeAppliesUntilSet) {
    const int port = AttachVirtualPad({});
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    ASSERT_TRUE(SetVirtualPadAxis(port, EVirtualAxis::Y, 1.0f));
    // No range was set, so full travel gives the top of the default range.
    EXPECT_EQ(ReadState(pad.get()).lY, 65535);
}

TEST_F(Pad, AxisObjectsCarryTheIdsTheirRangeIsSetBy) {
    SVirtualPadDesc desc;
    desc.axisMask = 0x5;  // X and Z
    const int port = AttachVirtualPad(desc);
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    std::vector<DWORD> ids;
    // Collects each axis's dwType, which holds the kind of object and its instance number
    // together. That value is the id that DIPH_BYID expects.
    ASSERT_EQ(pad->EnumObjects(
                  [](const DIDEVICEOBJECTINSTANCE* object, void* context) -> BOOL {
                      static_cast<std::vector<DWORD>*>(context)->push_back(object->dwType);
                      return DIENUM_CONTINUE;
                  },
                  &ids, DIDFT_AXIS),
              DI_OK);
    ASSERT_EQ(ids.size(), 2u);
    // DIDFT_AXIS covers both relative and absolute axes, so the masked value tells which kind this
    // is.
    EXPECT_EQ(ids[0] & DIDFT_AXIS, DIDFT_ABSAXIS);

    // Only the Z axis gets the narrow range.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), ids[1], DIPH_BYID}, -10, 10};
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    ASSERT_TRUE(SetVirtualPadAxis(port, EVirtualAxis::X, 1.0f));
    ASSERT_TRUE(SetVirtualPadAxis(port, EVirtualAxis::Z, 1.0f));
    const DIJOYSTATE2 state = ReadState(pad.get());
    // X keeps the default range, which shows that setting a range by id does not spill over to
    // other axes.
    EXPECT_EQ(state.lX, 65535);
    EXPECT_EQ(state.lZ, 10);

    // Instance 1 would be Y, but the mask 0x5 has bits 0 and 2 only, so the id is well formed and
    // matches no object.
    range.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1);  // the Y axis it does not have
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
}

TEST_F(Pad, ObjectsListedByKindAndTheWalkStops) {
    SVirtualPadDesc desc;
    // Two axes, four buttons and one hat make the 7 objects expected for DIDFT_ALL.
    desc.axisMask = 0x3;
    desc.buttonCount = 4;
    desc.povCount = 1;
    AttachVirtualPad(desc);
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    struct SCase {
        DWORD flags;
        int expected;
    };
    for (const SCase c :
         {SCase{DIDFT_ALL, 7}, SCase{DIDFT_AXIS, 2}, SCase{DIDFT_BUTTON, 4}, SCase{DIDFT_POV, 1}}) {
        int count = 0;
        EXPECT_EQ(pad->EnumObjects(
                      [](const DIDEVICEOBJECTINSTANCE*, void* context) -> BOOL {
                          ++*static_cast<int*>(context);
                          return DIENUM_CONTINUE;
                      },
                      &count, c.flags),
                  DI_OK);
        EXPECT_EQ(count, c.expected) << c.flags;
    }
    // Seven objects are available, so a count of 1 can only come from the callback's stop.
    int count = 0;
    EXPECT_EQ(pad->EnumObjects(
                  [](const DIDEVICEOBJECTINSTANCE*, void* context) -> BOOL {
                      ++*static_cast<int*>(context);
                      return DIENUM_STOP;
                  },
                  &count, DIDFT_ALL),
              DI_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pad->EnumObjects(nullptr, nullptr, DIDFT_ALL), DIERR_INVALIDPARAM);
}

TEST_F(Pad, CapabilitiesCountObjectsAndTellAttachment) {
    SVirtualPadDesc desc;
    // Six bits set, which is the 6 that dwAxes should report.
    desc.axisMask = 0x3F;
    desc.buttonCount = 10;
    desc.povCount = 1;
    const int port = AttachVirtualPad(desc);
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    DIDEVCAPS caps{};
    // The caller must fill in dwSize first; a zeroed structure is refused.
    EXPECT_EQ(pad->GetCapabilities(&caps), DIERR_INVALIDPARAM);  // dwSize not set
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwFlags & DIDC_ATTACHED, DIDC_ATTACHED);
    EXPECT_EQ(caps.dwDevType & 0xFF, DI8DEVTYPE_GAMEPAD);
    EXPECT_EQ(caps.dwAxes, 6u);
    EXPECT_EQ(caps.dwButtons, 10u);
    EXPECT_EQ(caps.dwPOVs, 1u);
    ASSERT_TRUE(DetachVirtualPad(port));
    // Capabilities can still be read from a detached pad. The call succeeds and the cleared
    // DIDC_ATTACHED flag carries the news.
    ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwFlags & DIDC_ATTACHED, 0u);
}

TEST_F(Pad, LostDeviceFailsUntilReacquired) {
    DevicePtr pad = AttachAndOpenPad();
    ASSERT_TRUE(pad);
    ASSERT_TRUE(LoseVirtualPad(0));
    DIJOYSTATE2 state{};
    // Repeating shows that the loss persists: neither Poll nor GetDeviceState clears it, only the
    // Acquire after the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
        EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
    }
    EXPECT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(pad->Poll(), DI_OK);
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
}

TEST_F(Pad, UnpluggedControllerCannotBeAcquiredUntilPluggedBack) {
    DevicePtr pad = AttachAndOpenPad();
    ASSERT_TRUE(pad);
    ASSERT_TRUE(DetachVirtualPad(0));
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    // Unlike a lost pad, a detached one cannot be taken back yet. The failed Acquire leaves the
    // device lost, as the next Poll shows.
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);

    ASSERT_TRUE(ReattachVirtualPad(0));
    // Pressed before the device is acquired again, yet it is seen afterwards, because the state
    // shows the pad as it is now and not a list of changes.
    ASSERT_TRUE(SetVirtualPadButton(0, 3, true));
    EXPECT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(ReadState(pad.get()).rgbButtons[3], 0x80);
}

TEST_F(Pad, VanishedControllerStaysUnplugged) {
    DevicePtr pad = AttachAndOpenPad();
    ASSERT_TRUE(pad);
    // This removes the pad altogether while the device is still held, so there is no port left to
    // reattach.
    ResetVirtualInput();
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    ASSERT_GE(AttachVirtualPad({}), 0);
    // A newly attached pad does not take the place of the old one; the held device stays tied to
    // the pad it was created for.
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
}

TEST_F(Pad, AcquireAndUnacquireReportWhetherTheyChangedAnything) {
    AttachVirtualPad({});
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    DIJOYSTATE2 state{};
    // The data format has to come before Acquire.
    EXPECT_EQ(pad->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(pad->Acquire(), DI_OK);
    // A repeated Acquire changes nothing and says so with DI_NOEFFECT, which is a success code but
    // not equal to DI_OK.
    EXPECT_EQ(pad->Acquire(), DI_NOEFFECT);
    // One byte short of the format's size is already refused.
    EXPECT_EQ(pad->GetDeviceState(sizeof(state) - 1, &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), nullptr), win32::E_POINTER);
    // Format and cooperative level are both fixed while the device is acquired.
    EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DIERR_ACQUIRED);
    EXPECT_EQ(pad->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DIERR_ACQUIRED);
    EXPECT_EQ(pad->Unacquire(), DI_OK);
    EXPECT_EQ(pad->Unacquire(), DI_NOEFFECT);
    EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
}

TEST_F(Pad, OnlyItsOwnDataFormat) {
    AttachVirtualPad({});
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    // Same contents at another address. It is refused below, so a format is recognised by being
    // the c_dfDIJoystick2 object itself and not by its fields.
    const DIDATAFORMAT copy = c_dfDIJoystick2;
    EXPECT_EQ(pad->SetDataFormat(&c_dfDIKeyboard), DIERR_INVALIDPARAM);
    EXPECT_EQ(pad->SetDataFormat(&copy), DIERR_INVALIDPARAM);
    EXPECT_EQ(pad->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
}

// One SetProperty call: the property, the size and addressing mode put in its header, up to two
// values, and the expected answer.
struct SPropertyCase {
    const char* what;
    DIPROPERTY property;
    DWORD size;
    DWORD how;
    DWORD data[2];
    HRESULT expected;
};

class PadProperties : public Pad, public ::testing::WithParamInterface<SPropertyCase> {};

TEST_P(PadProperties, AreChecked) {
    const SPropertyCase& c = GetParam();
    AttachVirtualPad({});
    DevicePtr pad = CreateDevice(AttachedPads().at(0).guidInstance);
    // Has the layout of a property header followed by two 32-bit values, so it can stand for a
    // DIPROPDWORD, which uses the first value, or a DIPROPRANGE, which uses both as minimum and
    // maximum.
    struct {
        DIPROPHEADER diph;
        DWORD data[2];
    } property{{c.size, sizeof(DIPROPHEADER), 0, c.how}, {c.data[0], c.data[1]}};
    EXPECT_EQ(pad->SetProperty(c.property, &property.diph), c.expected) << c.what;
}

// DIERR_INVALIDPARAM marks a badly formed request, such as a size that leaves no room for the
// value or a range from 5 to 5. DIERR_UNSUPPORTED marks a well-formed one the pad does not offer,
// such as relative axes or an event buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, PadProperties,
    ::testing::Values(
        SPropertyCase{
            "absolute axes", DIPROP_AXISMODE, sizeof(DIPROPDWORD), DIPH_DEVICE, {DIPROPAXISMODE_ABS}, DI_OK},
        SPropertyCase{"relative axes",
                      DIPROP_AXISMODE,
                      sizeof(DIPROPDWORD),
                      DIPH_DEVICE,
                      {DIPROPAXISMODE_REL},
                      DIERR_UNSUPPORTED},
        SPropertyCase{
            "unknown mode", DIPROP_AXISMODE, sizeof(DIPROPDWORD), DIPH_DEVICE, {7}, DIERR_INVALIDPARAM},
        SPropertyCase{
            "short header", DIPROP_AXISMODE, sizeof(DIPROPHEADER), DIPH_DEVICE, {0}, DIERR_INVALIDPARAM},
        SPropertyCase{
            "empty range", DIPROP_RANGE, sizeof(DIPROPRANGE), DIPH_DEVICE, {5, 5}, DIERR_INVALIDPARAM},
        SPropertyCase{"range by offset", DIPROP_RANGE, sizeof(DIPROPRANGE), 1, {0, 10}, DIERR_INVALIDPARAM},
        SPropertyCase{
            "pad buffer", DIPROP_BUFFERSIZE, sizeof(DIPROPDWORD), DIPH_DEVICE, {10}, DIERR_UNSUPPORTED},
        SPropertyCase{"unknown property",
                      static_cast<DIPROPERTY>(99),
                      sizeof(DIPROPDWORD),
                      DIPH_DEVICE,
                      {0},
                      DIERR_UNSUPPORTED}));

TEST_F(Pad, PlannedFailuresAnswerTheirCodeThenStop) {
    DevicePtr pad = AttachAndOpenPad();
    ASSERT_TRUE(pad);
    // The count of 2 covers two polls. The third succeeds without a new Acquire, so a planned
    // failure only changes the answer and does not really lose the device.
    FailVirtualCalls(EVirtualCall::Poll, DIERR_INPUTLOST, 2);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Poll(), DI_OK);
}

TEST_F(Pad, DescriptionBeyondTheStateIsRefused) {
    SVirtualPadDesc desc;
    // One more than the limit, to test the boundary itself.
    desc.buttonCount = kVirtualMaxButtons + 1;
    EXPECT_EQ(AttachVirtualPad(desc), -1);
    // Back to an allowed number, so the hat count alone causes the second refusal.
    desc.buttonCount = 4;
    desc.povCount = kVirtualMaxPovs + 1;
    EXPECT_EQ(AttachVirtualPad(desc), -1);
    // Neither refused description left a pad behind, so port 0 does not exist and calls on it
    // return false.
    EXPECT_FALSE(SetVirtualPadAxis(0, EVirtualAxis::X, 0.0f));
    EXPECT_FALSE(DetachVirtualPad(0));
}

}  // namespace
}  // namespace dinput_test
