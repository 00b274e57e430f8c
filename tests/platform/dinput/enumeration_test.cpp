/*
 * Drives the entry points that find and create input devices: creating the IDirectInput8 object,
 * walking devices with EnumDevices, and opening one by its instance GUID. Tests attach virtual
 * pads first, then look at what a walk reports, either through the AttachedPads helper or through
 * their own callback. Callbacks are captureless lambdas, so counters and inputs travel through the
 * void context pointer. Planned failures and attached pads are shared virtual state, which is why
 * the order of attach, detach, fail and enumerate calls matters in each test.
 */
#include "platform/dinput/dinput.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput_virtual.h"
#include "tests/platform/dinput/dinput_fixture.h"

namespace dinput_test {
namespace {

// One call to DirectInput8Create and its expected answer. ownInterface false asks for the device
// interface's id instead, and aggregated true passes a real object as the outer one.
struct SCreateCase {
    const char* what;
    DWORD version;
    bool ownInterface;
    bool aggregated;
    HRESULT expected;
};

// This fixture does not derive from InputTest, because it creates the interface itself. It
// therefore clears the shared virtual state on its own after each case.
class InterfaceCreation : public ::testing::TestWithParam<SCreateCase> {
protected:
    void TearDown() override { ResetVirtualInput(); }
};

TEST_P(InterfaceCreation, ChecksVersionInterfaceAndAggregation) {
    const SCreateCase& c = GetParam();
    void* object = reinterpret_cast<void*>(1);
    IDirectInput8* outer = nullptr;
    // An outer object must really exist to be passed, so the aggregated case first creates one the
    // ordinary way.
    if (c.aggregated) {
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr),
                  DI_OK);
        outer = static_cast<IDirectInput8*>(object);
    }
    // Starting from a non-null value shows that a refused call writes null to the output. With a
    // null start, the check below would pass even if the call left the pointer alone.
    void* created = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        DirectInput8Create(nullptr, c.version, c.ownInterface ? IID_IDirectInput8 : IID_IDirectInputDevice8,
                           &created, outer),
        c.expected)
        << c.what;
    if (c.expected == DI_OK) {
        ASSERT_NE(created, nullptr);
        // Release returns the remaining count, so 0 means the new object was handed over with
        // exactly one reference.
        EXPECT_EQ(static_cast<IDirectInput8*>(created)->Release(), 0u);
    } else {
        EXPECT_EQ(created, nullptr);
    }
    if (outer != nullptr) outer->Release();
}

// Each refused row differs from the first in one respect, so the code it gets can be tied to that
// one cause. Versions on either side of 0x0800 have separate codes: 0x0700 is too old and 0x0801
// too new.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceCreation,
    ::testing::Values(SCreateCase{"version 8", 0x0800, true, false, DI_OK},
                      SCreateCase{"older version", 0x0700, true, false, DIERR_OLDDIRECTINPUTVERSION},
                      SCreateCase{"newer version", 0x0801, true, false, DIERR_BETADIRECTINPUTVERSION},
                      SCreateCase{"other interface", 0x0800, false, false, DIERR_NOINTERFACE},
                      SCreateCase{"aggregated", 0x0800, true, true, DIERR_NOAGGREGATION}));

TEST(InterfaceCreationFailure, PlannedFailureAnswersItsCode) {
    // No count is given, and the plan is used up by one call: the first create below fails and the
    // second, with the same arguments, succeeds.
    FailVirtualCalls(EVirtualCall::Create, win32::E_OUTOFMEMORY);
    void* object = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr),
              win32::E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr), DI_OK);
    static_cast<IDirectInput8*>(object)->Release();
    // A plain TEST has no fixture to tidy up, so the virtual state is reset by hand before the
    // next test runs.
    ResetVirtualInput();
}

class Enumeration : public InputTest {};

TEST_F(Enumeration, ControllerAttachedBetweenEnumerationsAppearsInTheSecond) {
    EXPECT_TRUE(AttachedPads().empty());
    // The two values are vendor and product, in that order, as the guidProduct checks further down
    // show.
    ASSERT_GE(AttachVirtualPad({0x045E, 0x028E}), 0);
    const std::vector<DIDEVICEINSTANCE> first = AttachedPads();
    ASSERT_EQ(first.size(), 1u);

    ASSERT_GE(AttachVirtualPad({0x054C, 0x0268}), 0);
    const std::vector<DIDEVICEINSTANCE> second = AttachedPads();
    ASSERT_EQ(second.size(), 2u);
    // The earlier pad keeps both its place and its instance GUID when another arrives, so a GUID
    // remembered from one walk still names the same pad in the next.
    EXPECT_TRUE(win32::IsEqualGUID(second[0].guidInstance, first[0].guidInstance));
    EXPECT_FALSE(win32::IsEqualGUID(second[1].guidInstance, first[0].guidInstance));
    // The product identifier's first word: vendor | product << 16.
    EXPECT_EQ(second[0].guidProduct.Data1, 0x028E045Eu);
    EXPECT_EQ(second[1].guidProduct.Data1, 0x0268054Cu);
    // The low byte of dwDevType is the device type. The bits above it carry the subtype and flags,
    // so they are masked off.
    EXPECT_EQ(second[1].dwDevType & 0xFF, DI8DEVTYPE_GAMEPAD);
    EXPECT_EQ(second[1].dwSize, sizeof(DIDEVICEINSTANCE));
}

TEST_F(Enumeration, ControllerAttachedDuringAWalkAppearsInTheNext) {
    ASSERT_GE(AttachVirtualPad({}), 0);
    int calls = 0;
    EXPECT_EQ(input->EnumDevices(
                  DI8DEVCLASS_GAMECTRL,
                  [](const DIDEVICEINSTANCE*, void* context) -> BOOL {
                      ++*static_cast<int*>(context);
                      // Attaching from inside the callback changes the device list in mid-walk.
                      // The running walk must not pick up the new pad: otherwise every call would
                      // add another one and the walk would not end.
                      AttachVirtualPad({});
                      return DIENUM_CONTINUE;
                  },
                  &calls, DIEDFL_ATTACHEDONLY),
              DI_OK);
    EXPECT_EQ(calls, 1);
    // One pad from before the walk plus the one attached by its single callback.
    EXPECT_EQ(AttachedPads().size(), 2u);
}

TEST_F(Enumeration, CallbackStopEndsTheWalk) {
    for (int i = 0; i < 3; ++i) ASSERT_GE(AttachVirtualPad({}), 0);
    // The three pads stay attached for both rounds, so the answer returned by the callback is all
    // that differs between them.
    for (const BOOL answer : {DIENUM_STOP, DIENUM_CONTINUE}) {
        // Holds both what the callback should answer and how often it was asked, since one context
        // pointer is all the lambda receives.
        struct SWalk {
            BOOL answer;
            int calls;
        } walk{answer, 0};
        EXPECT_EQ(input->EnumDevices(
                      DI8DEVCLASS_GAMECTRL,
                      [](const DIDEVICEINSTANCE*, void* context) -> BOOL {
                          auto* w = static_cast<SWalk*>(context);
                          ++w->calls;
                          return w->answer;
                      },
                      &walk, DIEDFL_ATTACHEDONLY),
                  DI_OK);
        // Stopping still counts the device that was being shown, hence 1 and not 0. Continuing
        // reaches all 3.
        EXPECT_EQ(walk.calls, answer == DIENUM_STOP ? 1 : 3);
    }
}

TEST_F(Enumeration, DetachedControllerIsListedOnlyForAllDevices) {
    const int port = AttachVirtualPad({});
    // Detaching leaves the port known to the virtual layer, so the pad can still be listed and the
    // same port number works for the reattachment below.
    ASSERT_TRUE(DetachVirtualPad(port));
    EXPECT_TRUE(AttachedPads().empty());
    int listed = 0;
    EXPECT_EQ(input->EnumDevices(
                  DI8DEVCLASS_GAMECTRL,
                  [](const DIDEVICEINSTANCE*, void* context) -> BOOL {
                      ++*static_cast<int*>(context);
                      return DIENUM_CONTINUE;
                  },
                  &listed, DIEDFL_ALLDEVICES),
              DI_OK);
    EXPECT_EQ(listed, 1);
    ASSERT_TRUE(ReattachVirtualPad(port));
    EXPECT_EQ(AttachedPads().size(), 1u);
}

// One EnumDevices request with one pad attached: the class and flags asked for, the result, and
// how many keyboards and pads the callback should see.
struct SClassCase {
    DWORD devType;
    DWORD flags;
    HRESULT expected;
    int keyboards;
    int pads;
};

class EnumerationClasses : public InputTest, public ::testing::WithParamInterface<SClassCase> {};

TEST_P(EnumerationClasses, ListsTheClassAsked) {
    const SClassCase& c = GetParam();
    ASSERT_GE(AttachVirtualPad({}), 0);
    struct SCount {
        int keyboards = 0;
        int pads = 0;
    } count;
    EXPECT_EQ(input->EnumDevices(
                  c.devType,
                  [](const DIDEVICEINSTANCE* instance, void* context) -> BOOL {
                      auto* n = static_cast<SCount*>(context);
                      // The system keyboard has a fixed, well-known instance GUID. Whatever else
                      // is listed counts as a pad, so an unexpected device would upset the pad
                      // count.
                      if (win32::IsEqualGUID(instance->guidInstance, GUID_SysKeyboard)) {
                          ++n->keyboards;
                      } else {
                          ++n->pads;
                      }
                      return DIENUM_CONTINUE;
                  },
                  &count, c.flags),
              c.expected);
    EXPECT_EQ(count.keyboards, c.keyboards);
    EXPECT_EQ(count.pads, c.pads);
}

// An allowed class with no devices, such as the pointer class, succeeds with zero callbacks. An
// unknown class (5) or flag (0x100) is refused before the callback runs, so its counts are zero as
// well.
INSTANTIATE_TEST_SUITE_P(Cases, EnumerationClasses,
                         ::testing::Values(SClassCase{DI8DEVCLASS_ALL, DIEDFL_ATTACHEDONLY, DI_OK, 1, 1},
                                           SClassCase{DI8DEVCLASS_KEYBOARD, DIEDFL_ATTACHEDONLY, DI_OK, 1, 0},
                                           SClassCase{DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY, DI_OK, 0, 1},
                                           SClassCase{DI8DEVCLASS_POINTER, DIEDFL_ATTACHEDONLY, DI_OK, 0, 0},
                                           SClassCase{5, DIEDFL_ATTACHEDONLY, DIERR_INVALIDPARAM, 0, 0},
                                           SClassCase{DI8DEVCLASS_GAMECTRL, 0x100, DIERR_INVALIDPARAM, 0,
                                                      0}));

TEST_F(Enumeration, NullCallbackIsRefused) {
    EXPECT_EQ(input->EnumDevices(DI8DEVCLASS_ALL, nullptr, nullptr, 0), DIERR_INVALIDPARAM);
}

TEST_F(Enumeration, CreateDeviceByInstance) {
    ASSERT_GE(AttachVirtualPad({}), 0);
    const std::vector<DIDEVICEINSTANCE> pads = AttachedPads();
    ASSERT_EQ(pads.size(), 1u);

    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(input->CreateDevice(pads[0].guidInstance, &device, nullptr), DI_OK);
    ASSERT_NE(device, nullptr);
    // A count of 0 shows that the device came with a single reference and that nothing else still
    // holds it.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Release(), 0u);

    const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A non-null start makes the null check below meaningful: a failed creation has to clear the
    // output.
    device = reinterpret_cast<IDirectInputDevice8*>(1);
    EXPECT_EQ(input->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(device, nullptr);
    // The fixture's own interface serves as a non-null outer object, which is enough to have the
    // aggregation refused.
    EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, input), DIERR_NOAGGREGATION);
    EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, nullptr, nullptr), win32::E_POINTER);
}

// The game's pad creation: a controller whose capabilities cannot be read is skipped and the walk
// goes on to the next one.
TEST_F(Enumeration, FailedCapabilitiesSkipToTheNextController) {
    ASSERT_GE(AttachVirtualPad({0x1111, 0x0001}), 0);
    ASSERT_GE(AttachVirtualPad({0x2222, 0x0002}), 0);
    // Plans one failure. The first pad's GetCapabilities uses it up and the second pad's call goes
    // through, which makes the walk end on the second pad.
    FailVirtualCalls(EVirtualCall::GetCapabilities, DIERR_INPUTLOST);
    // The callback needs the interface to create devices with, and a place to leave the product it
    // settled on. A product still 0 after the walk would mean no pad was accepted.
    struct SCreateNext {
        IDirectInput8* input;
        DWORD product = 0;
    } next{input};
    EXPECT_EQ(input->EnumDevices(
                  DI8DEVCLASS_GAMECTRL,
                  [](const DIDEVICEINSTANCE* instance, void* context) -> BOOL {
                      auto* n = static_cast<SCreateNext*>(context);
                      IDirectInputDevice8* device = nullptr;
                      if (n->input->CreateDevice(instance->guidInstance, &device, nullptr) != DI_OK) {
                          return DIENUM_CONTINUE;
                      }
                      DIDEVCAPS caps{};
                      caps.dwSize = sizeof(caps);
                      const HRESULT result = device->GetCapabilities(&caps);
                      // Released before the result is looked at, so the device is let go on the
                      // failing path too.
                      device->Release();
                      if (result != DI_OK) return DIENUM_CONTINUE;
                      n->product = instance->guidProduct.Data1;
                      return DIENUM_STOP;
                  },
                  &next, DIEDFL_ATTACHEDONLY),
              DI_OK);
    // The second pad, 0x2222 | 0x0002 << 16, gives 0x00022222. The first would have given
    // 0x00011111.
    EXPECT_EQ(next.product, 0x00022222u);
}

TEST_F(Enumeration, QueryInterfaceAnswersOnlyItsOwnInterface) {
    void* object = nullptr;
    EXPECT_EQ(input->QueryInterface(IID_IDirectInput8, &object), win32::S_OK);
    EXPECT_EQ(object, input);
    // A successful QueryInterface adds a reference to the same object. This gives it back and
    // leaves the fixture's own reference in place.
    input->Release();
    EXPECT_EQ(input->QueryInterface(IID_IDirectInputDevice8, &object), win32::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace dinput_test
