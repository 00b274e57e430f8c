/*
 * Tests the DirectInput pad class against virtual controllers. A test attaches a controller, asks
 * for the next pad, sets axes, hat or buttons on the virtual device, calls Update and then reads
 * the decoded report or the stick getters. Update moves the current report to the previous one,
 * reads a new one and runs a decoder chosen by vendor and product over it, so the tests see
 * buttons and axes after remapping. Pads sit in one global list and take their memory from the
 * engine system, which is why the fixture empties the list before it releases the system. Injected
 * call failures cover the error paths.
 */
#include "engine/core/dx9_standard_pad.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_window.h"
#include "tests/support/window_input_fixture.h"

namespace {

using dinput::EVirtualAxis;
using dinput::EVirtualCall;
using zuno::CDX9StandardPad;

constexpr std::int64_t kArena = 1 << 20;
constexpr zuno::S_SYSTEM_DESC kNoFiles = {0, 5, 0, 1, 0, 0, nullptr};
// DirectInput's DISCL_FOREGROUND (4) with DISCL_EXCLUSIVE (1). The foreground part ties the pad to
// an active window.
constexpr std::int32_t kForegroundExclusive = 5;

constexpr std::uint32_t ProductWord(std::uint16_t vendor, std::uint16_t product) {
    // Vendor in the low half, product in the high half: 0x1234 and 1 give 0x00011234. The product
    // is widened first because a 16-bit value promotes to signed int, and shifting one such as
    // 0xA021 by 16 would not fit there.
    return vendor | (std::uint32_t{product} << 16);
}

// The virtual stick position that a -128..127 axis reads as exactly `value`.
float PositionOf(dinput::LONG value) {
    // Spreads the 256 readings over the 16-bit range in steps of 257: -128 gives -32768, 0 gives
    // 128 and 127 gives 32767.
    const dinput::LONG physical = 257 * (value + 128) - 32768;
    // The negative side has one more step than the positive one, so each is divided by its own
    // limit and the ends come out as exactly -1 and 1.
    return physical < 0 ? static_cast<float>(physical) / 32768.0f : static_cast<float>(physical) / 32767.0f;
}

// A system over a small arena beside the input interface and its window, for the game's foreground,
// exclusive pads. Every pad is released before the system goes.
class PadTest : public CWindowInputFixture {
protected:
    void SetUp() override {
        CWindowInputFixture::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so without this
        // check the setup would go on without its window or input interface.
        if (HasFatalFailure()) return;
        system = zuno::CDX9System::Create(arena.get(), &kNoFiles, kArena);
        ASSERT_NE(system, nullptr);
        context = {window, input, kForegroundExclusive};
    }

    void TearDown() override {
        // Pads must go first, since their memory belongs to the system's allocator. The loop after
        // it then releases the system until no reference is left, so the next test can create its
        // own over a new arena.
        CDX9StandardPad::ReleaseAll();
        while (zuno::CDX9System* left = zuno::CDX9System::GetSystem()) left->Release();
        CWindowInputFixture::TearDown();
    }

    // The default axis mask covers the first six axes. Tests that also move the two sliders pass
    // 0xFF.
    int Attach(std::uint16_t vendor, std::uint16_t product, unsigned axisMask = 0x3F, int buttons = 16) {
        dinput::SVirtualPadDesc desc;
        desc.vendorId = vendor;
        desc.productId = product;
        desc.axisMask = axisMask;
        desc.buttonCount = buttons;
        const int port = dinput::AttachVirtualPad(desc);
        EXPECT_GE(port, 0);
        return port;
    }

    CDX9StandardPad* CreateNext() { return CDX9StandardPad::CreateNext(&context); }

    // A failed ASSERT here leaves only this helper. The test itself carries on with the axis
    // unmoved.
    static void SetAxis(int port, EVirtualAxis axis, dinput::LONG value) {
        ASSERT_TRUE(dinput::SetVirtualPadAxis(port, axis, PositionOf(value)));
    }

    // Pad objects are charged to allocator tag 3, so a value of 0 means that no pad memory is
    // left.
    std::int32_t PadBytes() { return system->GetAllocator()->BytesInUseByTag(3); }

    // Backs the whole system, and as a fixture member it outlives TearDown, where the system is
    // released.
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
    zuno::CDX9System* system = nullptr;
    zuno::S_DX9_PAD_CREATE_CONTEXT context{};
};

// ---- creation and the list --------------------------------------------------------------------------------

TEST_F(PadTest, OnePadPerControllerInTheLowestFreeSlots) {
    Attach(0x1234, 0);
    Attach(0x1234, 1);

    CDX9StandardPad* first = CreateNext();
    CDX9StandardPad* second = CreateNext();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CreateNext(), nullptr);  // both controllers already have pads

    EXPECT_EQ(CDX9StandardPad::GetCount(), 2);
    EXPECT_EQ(first->GetSlot(), 0);
    EXPECT_EQ(second->GetSlot(), 1);
    EXPECT_EQ(first->GetProductWord(), ProductWord(0x1234, 0));
    EXPECT_EQ(second->GetProductWord(), ProductWord(0x1234, 1));
    // New pads go in at the head, so the list runs from the newest to the oldest while slots count
    // upwards.
    EXPECT_EQ(CDX9StandardPad::GetHead(), second);
    EXPECT_EQ(second->GetNext(), first);
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_GE(PadBytes(), 2 * static_cast<std::int32_t>(sizeof(CDX9StandardPad)));

    // The first pad is the tail of the list, so its release must clear the second pad's next
    // pointer and leave the head alone.
    first->Release();
    EXPECT_EQ(CDX9StandardPad::GetCount(), 1);
    EXPECT_EQ(CDX9StandardPad::GetHead(), second);
    EXPECT_EQ(second->GetNext(), nullptr);
    CDX9StandardPad::ReleaseAll();
    EXPECT_EQ(CDX9StandardPad::GetCount(), 0);
    EXPECT_EQ(CDX9StandardPad::GetHead(), nullptr);
    EXPECT_EQ(PadBytes(), 0);
}

// The limit is on pads, not on controllers: the seventeenth stays attached and unserved until a
// slot is free.
TEST_F(PadTest, SeventeenthControllerGetsNoPadAndAFreedSlotIsHandedOutNext) {
    for (std::uint16_t port = 0; port < 17; ++port) Attach(0x1234, port);
    std::vector<CDX9StandardPad*> pads;
    for (int index = 0; index < 16; ++index) {
        pads.push_back(CreateNext());
        ASSERT_NE(pads.back(), nullptr);
        EXPECT_EQ(pads.back()->GetSlot(), index);
    }
    EXPECT_EQ(CreateNext(), nullptr);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 16);

    // The controller is detached as well as its pad released. Otherwise controller 5 would be free
    // again and could take the new pad in place of controller 16.
    ASSERT_TRUE(dinput::DetachVirtualPad(5));
    pads[5]->Release();
    EXPECT_EQ(CDX9StandardPad::GetCount(), 15);

    CDX9StandardPad* late = CreateNext();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetProductWord(), ProductWord(0x1234, 16));
    EXPECT_EQ(late->GetSlot(), 5);
    // Sixteen controllers are still attached and each now has a pad, so there is nothing left to
    // open and no slot to put it in.
    EXPECT_EQ(CreateNext(), nullptr);
}

// 0.3 x 128 is 38.4, cut to 38 on either side. The y bounds are one higher because the getter
// flips y as 1 - raw: raw -37 to 39 becomes 38 to -38, the same width as x.
TEST_F(PadTest, StartsWithTheDefaultDeadZoneAndTheEngineBounds) {
    Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetDeadZone(), 0.3f);
    EXPECT_EQ(pad->GetXLow(), -38);
    EXPECT_EQ(pad->GetXHigh(), 38);
    EXPECT_EQ(pad->GetYLow(), -37);
    EXPECT_EQ(pad->GetYHigh(), 39);
    EXPECT_EQ(pad->GetCurrent().hasData, 0);
}

TEST_F(PadTest, AControllerThatCannotBeOpenedIsPassedOver) {
    Attach(0x1234, 0);
    Attach(0x1234, 1);
    // The injected failure hits one call and is then used up. The first controller fails, and the
    // same CreateNext goes on to the second, which takes slot 0 because the failed attempt used no
    // slot.
    dinput::FailVirtualCalls(EVirtualCall::CreateDevice, dinput::DIERR_DEVICENOTREG);
    CDX9StandardPad* second = CreateNext();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetProductWord(), ProductWord(0x1234, 1));
    EXPECT_EQ(second->GetSlot(), 0);

    // Only the first controller is still without a pad, so its failure ends the search with null.
    // The following call finds it healthy and gives it slot 1, which shows that a failed
    // controller is not marked as taken.
    dinput::FailVirtualCalls(EVirtualCall::GetCapabilities, dinput::DIERR_INPUTLOST);
    EXPECT_EQ(CreateNext(), nullptr);
    CDX9StandardPad* first = CreateNext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetProductWord(), ProductWord(0x1234, 0));
    EXPECT_EQ(first->GetSlot(), 1);
}

// One setup step that is made to fail. The name becomes part of the test name, so two rows using
// the same call need different ones.
struct SSetupFailure {
    EVirtualCall call;
    unsigned axisMask;  // 0 makes the first property set the axis mode rather than a range
    const char* name;
};

// GoogleTest prints the parameter of a failing case through this operator. Without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const SSetupFailure& failure) {
    return out << failure.name;
}

class PadSetupFailure : public PadTest, public ::testing::WithParamInterface<SSetupFailure> {};

TEST_P(PadSetupFailure, GivesNoPadAndKeepsTheControllerFree) {
    Attach(0x1234, 0, GetParam().axisMask);
    // The failure is set after the controller is attached and before any pad exists, so it meets
    // the first matching call made by CreateNext.
    dinput::FailVirtualCalls(GetParam().call, win32::E_FAIL);

    EXPECT_EQ(CreateNext(), nullptr);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 0);
    EXPECT_EQ(PadBytes(), 0);
    // The failure is spent, so the second try must succeed, and in slot 0: neither the slot nor
    // the controller may stay claimed by the half-made pad.
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetSlot(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PadSetupFailure,
    ::testing::Values(SSetupFailure{EVirtualCall::EnumDevices, 0x3F, "EnumDevices"},
                      SSetupFailure{EVirtualCall::CreateDevice, 0x3F, "CreateDevice"},
                      SSetupFailure{EVirtualCall::GetCapabilities, 0x3F, "GetCapabilities"},
                      SSetupFailure{EVirtualCall::SetDataFormat, 0x3F, "SetDataFormat"},
                      SSetupFailure{EVirtualCall::SetCooperativeLevel, 0x3F, "SetCooperativeLevel"},
                      SSetupFailure{EVirtualCall::EnumObjects, 0x3F, "EnumObjects"},
                      SSetupFailure{EVirtualCall::SetProperty, 0x3F, "AxisRange"},
                      SSetupFailure{EVirtualCall::SetProperty, 0x0, "AxisMode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PadTest, NoWindowForTheForegroundLevelGivesNoPad) {
    Attach(0x1234, 0);
    // A foreground cooperative level needs a window to follow, so creation has to fail cleanly
    // here rather than fall back to another level.
    context.window = nullptr;
    EXPECT_EQ(CreateNext(), nullptr);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 0);
}

TEST_F(PadTest, OutOfMemoryGivesNoPadUntilMemoryIsBack) {
    Attach(0x1234, 0);
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    constexpr zuno::S_ALLOCATION_INFO kFiller = {99, 0};
    std::vector<void*> filler;
    // Takes the largest free block again and again until none could hold a pad. Filling by total
    // free bytes would not do, since a fragmented heap can have enough bytes but no block that is
    // large enough.
    while (allocator->LargestFreeBlock() >= static_cast<std::int32_t>(sizeof(CDX9StandardPad))) {
        void* block = allocator->Allocate(allocator->LargestFreeBlock(), &kFiller);
        // Stops the test if the allocator cannot hand out the block it reports, since the loop
        // would otherwise never end.
        ASSERT_NE(block, nullptr);
        filler.push_back(block);
    }

    EXPECT_EQ(CreateNext(), nullptr);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 0);

    // The blocks go back before the last check, which shows that the failed attempt left the
    // controller free for a new pad.
    for (void* block : filler) allocator->Free(block);
    EXPECT_NE(CreateNext(), nullptr);
}

TEST_F(PadTest, NoContextOrNoInterfaceGivesNoPad) {
    Attach(0x1234, 0);
    context.directInput = nullptr;
    EXPECT_EQ(CreateNext(), nullptr);
    EXPECT_EQ(CDX9StandardPad::CreateNext(nullptr), nullptr);
}

// ---- reading ----------------------------------------------------------------------------------------------

TEST_F(PadTest, UpdateKeepsTheOldReportAsThePrevious) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    SetAxis(port, EVirtualAxis::X, -90);
    ASSERT_TRUE(pad->Update());
    SetAxis(port, EVirtualAxis::X, 77);
    ASSERT_TRUE(pad->Update());

    EXPECT_EQ(pad->GetPrevious().hasData, 1);
    EXPECT_EQ(pad->GetPrevious().state.lX, -90);
    EXPECT_EQ(pad->GetCurrent().hasData, 1);
    EXPECT_EQ(pad->GetCurrent().state.lX, 77);
}

// One answer to one call made by Update, and whether a report should still come out of it.
struct SReadCase {
    EVirtualCall call;
    win32::HRESULT result;
    bool hasData;
};

std::ostream& operator<<(std::ostream& out, const SReadCase& c) {
    // The stream is set back to decimal because the caller goes on using it after this value.
    return out << "call " << static_cast<int>(c.call) << " answering 0x" << std::hex << c.result << std::dec;
}

class PadReadResult : public PadTest, public ::testing::WithParamInterface<SReadCase> {};

TEST_P(PadReadResult, DataArrivesOnlyFromAGoodPollAndRead) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    SetAxis(port, EVirtualAxis::X, 100);
    // One good read first, so the previous report has data in every case and any loss must come
    // from the call failed below.
    ASSERT_TRUE(pad->Update());

    dinput::FailVirtualCalls(GetParam().call, GetParam().result);
    EXPECT_EQ(pad->Update(), GetParam().hasData);
    EXPECT_EQ(pad->GetCurrent().hasData, GetParam().hasData ? 1 : 0);
    EXPECT_EQ(pad->GetPrevious().hasData, 1);
    float x = -1.0f;
    float y = -1.0f;
    pad->GetLeftStick(&x, &y);
    // A report without data reads as a centred stick, not as the last known position. With data,
    // 100 gives 100 / 128 = 0.78125. Both outputs start at -1, so a getter that leaves them
    // unwritten is caught.
    EXPECT_EQ(x, GetParam().hasData ? 100.0f / 128.0f : 0.0f);
    EXPECT_EQ(y, 0.0f);
    // One failed read must not stick: the next Update works again without the pad being made anew.
    EXPECT_TRUE(pad->Update());
}

// The two calls are judged differently. DI_NOEFFECT is a success code and is accepted from Poll,
// but from GetDeviceState it counts as no data.
INSTANTIATE_TEST_SUITE_P(
    Results, PadReadResult,
    ::testing::Values(SReadCase{EVirtualCall::Poll, dinput::DI_NOEFFECT, true},
                      SReadCase{EVirtualCall::Poll, dinput::DIERR_INPUTLOST, false},
                      SReadCase{EVirtualCall::Poll, dinput::DIERR_NOTACQUIRED, false},
                      SReadCase{EVirtualCall::GetDeviceState, dinput::DIERR_INPUTLOST, false},
                      SReadCase{EVirtualCall::GetDeviceState, dinput::DI_NOEFFECT, false}));

TEST_F(PadTest, AnUnpluggedControllerKeepsItsPadAndIsReacquiredWhenBack) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->Update());

    ASSERT_TRUE(dinput::DetachVirtualPad(port));
    EXPECT_FALSE(pad->Update());
    // Repeated failures must neither free the pad nor take it off the list, since the controller
    // may come back.
    EXPECT_FALSE(pad->Update());
    EXPECT_EQ(CDX9StandardPad::GetCount(), 1);

    ASSERT_TRUE(dinput::ReattachVirtualPad(port));
    // Getting a lost device back costs one Update: this call acquires it and still reports no
    // data, and the next one reads. Callers must treat one false after a reconnect as normal.
    EXPECT_FALSE(pad->Update());  // this one acquires it again
    EXPECT_TRUE(pad->Update());
}

TEST_F(PadTest, FollowsTheWindowInAndOutOfTheForeground) {
    Attach(0x1234, 0);
    // Creation works without the foreground, but reading does not. The device can only be acquired
    // once the window is active, and that again takes one failing Update.
    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_INACTIVE));
    CDX9StandardPad* pad = CreateNext();  // made while another program is in front
    ASSERT_NE(pad, nullptr);
    EXPECT_FALSE(pad->Update());

    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_ACTIVE));
    EXPECT_FALSE(pad->Update());
    EXPECT_TRUE(pad->Update());

    ASSERT_TRUE(win32::SetWindowActivationForTest(window, win32::WA_INACTIVE));
    EXPECT_FALSE(pad->Update());
}

// ---- sticks -----------------------------------------------------------------------------------------------

struct SStickCase {
    dinput::LONG x;  // lX and lZ
    dinput::LONG y;  // lY and lRz
    std::int32_t expectedX;
    std::int32_t expectedY;
};

std::ostream& operator<<(std::ostream& out, const SStickCase& c) {
    return out << c.x << ", " << c.y;
}

class PadStick : public PadTest, public ::testing::WithParamInterface<SStickCase> {};

TEST_P(PadStick, DefaultDeadZoneAndUpwardsY) {
    const SStickCase& c = GetParam();
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    SetAxis(port, EVirtualAxis::X, c.x);
    SetAxis(port, EVirtualAxis::Z, c.x);
    SetAxis(port, EVirtualAxis::Y, c.y);
    SetAxis(port, EVirtualAxis::Rz, c.y);
    ASSERT_TRUE(pad->Update());
    // Checks the raw values first, so that a wrong virtual position is not mistaken for a wrong
    // stick calculation.
    ASSERT_EQ(pad->GetCurrent().state.lX, c.x);
    ASSERT_EQ(pad->GetCurrent().state.lRz, c.y);

    std::int32_t x = -1;
    std::int32_t y = -1;
    // Both outputs are passed straight to the right stick call afterwards. X and Z get the same
    // input, as do Y and Rz, so both sticks must give the same answers.
    pad->GetLeftStickInt(&x, &y);
    EXPECT_EQ(x, c.expectedX);
    EXPECT_EQ(y, c.expectedY);
    pad->GetRightStickInt(&x, &y);
    EXPECT_EQ(x, c.expectedX);
    EXPECT_EQ(y, c.expectedY);

    float fx = -1.0f;
    float fy = -1.0f;
    pad->GetLeftStick(&fx, &fy);
    EXPECT_EQ(fx, static_cast<float>(c.expectedX) / 128.0f);
    EXPECT_EQ(fy, static_cast<float>(c.expectedY) / 128.0f);
    pad->GetRightStick(&fx, &fy);
    EXPECT_EQ(fx, static_cast<float>(c.expectedX) / 128.0f);
    EXPECT_EQ(fy, static_cast<float>(c.expectedY) / 128.0f);
}

// The bounds themselves are still inside the dead zone: x of 38 gives 0 and 39 gives 39, with no
// rescaling from the edge. For y the raw value is tested and then flipped as 1 - raw, so -38 gives
// 39, 40 gives -39, -128 gives 129 and 127 gives -126.
INSTANTIATE_TEST_SUITE_P(Bounds, PadStick,
                         ::testing::Values(SStickCase{0, 0, 0, 0}, SStickCase{-38, -37, 0, 0},
                                           SStickCase{38, 39, 0, 0}, SStickCase{-39, -38, -39, 39},
                                           SStickCase{39, 40, 39, -39}, SStickCase{-128, -128, -128, 129},
                                           SStickCase{127, 127, 127, -126}));

// Flipping raw -128 gives 129, and 129 / 128 is 1.0078125. Callers must not assume that a stick
// value stays within -1 to 1.
TEST_F(PadTest, FullUpReadsJustOverOne) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    SetAxis(port, EVirtualAxis::Y, -128);
    ASSERT_TRUE(pad->Update());
    float x = -1.0f;
    float y = 0.0f;
    pad->GetLeftStick(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0078125f);
}

struct SDeadZoneCase {
    float fraction;
    std::int32_t xLow;
    std::int32_t xHigh;
    std::int32_t yLow;
    std::int32_t yHigh;
};

std::ostream& operator<<(std::ostream& out, const SDeadZoneCase& c) {
    return out << c.fraction;
}

class PadDeadZone : public PadTest, public ::testing::WithParamInterface<SDeadZoneCase> {};

TEST_P(PadDeadZone, BoundsTruncateTowardZero) {
    Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    pad->SetDeadZone(GetParam().fraction);
    EXPECT_EQ(pad->GetDeadZone(), GetParam().fraction);
    EXPECT_EQ(pad->GetXLow(), GetParam().xLow);
    EXPECT_EQ(pad->GetXHigh(), GetParam().xHigh);
    EXPECT_EQ(pad->GetYLow(), GetParam().yLow);
    EXPECT_EQ(pad->GetYHigh(), GetParam().yHigh);
}

INSTANTIATE_TEST_SUITE_P(Fractions, PadDeadZone,
                         ::testing::Values(SDeadZoneCase{0.3f, -38, 38, -37, 39},
                                           SDeadZoneCase{0.0f, 0, 0, 1, 1},
                                           SDeadZoneCase{0.25f, -32, 32, -31, 33},
                                           SDeadZoneCase{0.5f, -64, 64, -63, 65},
                                           SDeadZoneCase{1.0f, -128, 128, -127, 129}));

// At a fraction of 0 the x bounds are 0 and 0 and the y bounds 1 and 1. Raw y of 1 is therefore
// the centre and reads 0, while raw 0 lies below the bound and reads 1 - 0 = 1.
TEST_F(PadTest, ZeroDeadZoneZeroesOnlyTheCentre) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    pad->SetDeadZone(0.0f);
    const std::pair<dinput::LONG, std::pair<std::int32_t, std::int32_t>> cases[] = {
        {0, {0, 1}}, {1, {1, 0}}, {-1, {-1, 2}}, {2, {2, -1}}};
    for (const auto& [raw, expected] : cases) {
        SetAxis(port, EVirtualAxis::X, raw);
        SetAxis(port, EVirtualAxis::Y, raw);
        ASSERT_TRUE(pad->Update());
        std::int32_t x = -9;
        std::int32_t y = -9;
        pad->GetLeftStickInt(&x, &y);
        EXPECT_EQ(x, expected.first) << raw;
        EXPECT_EQ(y, expected.second) << raw;
    }
}

// ---- report decoders --------------------------------------------------------------------------------------

struct SDirectionCase {
    dinput::DWORD pov;
    bool up;
    bool right;
    bool down;
    bool left;
};

std::ostream& operator<<(std::ostream& out, const SDirectionCase& c) {
    return out << "hat " << c.pov;
}

class PadHat : public PadTest, public ::testing::WithParamInterface<SDirectionCase> {};

TEST_P(PadHat, SetsTheDirectionButtons) {
    const SDirectionCase& c = GetParam();
    // This product is used because its decoder takes the directions from the hat. The decoder for
    // unknown products takes them from the left stick and would ignore the angle.
    const int port = Attach(0x8888, 0x0308);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(dinput::SetVirtualPadPov(port, 0, c.pov));
    ASSERT_TRUE(pad->Update());
    const dinput::BYTE* buttons = pad->GetCurrent().state.rgbButtons;
    // Hat directions are written as 1, not as the 0x80 of a pressed button, so readers should test
    // for nonzero.
    EXPECT_EQ(buttons[zuno::kPadButtonUp], c.up ? 1 : 0);
    EXPECT_EQ(buttons[zuno::kPadButtonRight], c.right ? 1 : 0);
    EXPECT_EQ(buttons[zuno::kPadButtonDown], c.down ? 1 : 0);
    EXPECT_EQ(buttons[zuno::kPadButtonLeft], c.left ? 1 : 0);
}

// Each direction covers 90 degrees with both ends included, so the exact diagonals set two
// buttons: 4500 is up and right, 4501 only right, 31499 only left and 31500 left and up. A low
// word of 0xFFFF means centred whatever the high word holds, as the last row shows.
INSTANTIATE_TEST_SUITE_P(
    Angles, PadHat,
    ::testing::Values(
        SDirectionCase{0, true, false, false, false}, SDirectionCase{4500, true, true, false, false},
        SDirectionCase{4501, false, true, false, false}, SDirectionCase{9000, false, true, false, false},
        SDirectionCase{13500, false, true, true, false}, SDirectionCase{18000, false, false, true, false},
        SDirectionCase{22500, false, false, true, true}, SDirectionCase{27000, false, false, false, true},
        SDirectionCase{31499, false, false, false, true}, SDirectionCase{31500, true, false, false, true},
        SDirectionCase{35999, true, false, false, false}, SDirectionCase{36000, true, false, false, false},
        SDirectionCase{0xFFFF, false, false, false, false},
        SDirectionCase{dinput::kPovCentred, false, false, false, false},
        SDirectionCase{0x0001FFFF, false, false, false, false}));

// The expected button values are bytes, not flags, because the stick rule stores part of the axis
// value itself.
struct SStickDirectionCase {
    dinput::LONG x;
    dinput::LONG y;
    dinput::BYTE up;
    dinput::BYTE right;
    dinput::BYTE down;
    dinput::BYTE left;
};

std::ostream& operator<<(std::ostream& out, const SStickDirectionCase& c) {
    return out << c.x << ", " << c.y;
}

class PadStickDirections : public PadTest, public ::testing::WithParamInterface<SStickDirectionCase> {};

TEST_P(PadStickDirections, CarryTheLowByteOutsideTheBounds) {
    const SStickDirectionCase& c = GetParam();
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(dinput::SetVirtualPadPov(port, 0, 9000));  // ignored by the stick rule
    // The same bounds as for the stick getters decide whether a direction is set, but they are
    // compared with raw y, so a negative y is up.
    SetAxis(port, EVirtualAxis::X, c.x);
    SetAxis(port, EVirtualAxis::Y, c.y);
    ASSERT_TRUE(pad->Update());
    const dinput::BYTE* buttons = pad->GetCurrent().state.rgbButtons;
    EXPECT_EQ(buttons[zuno::kPadButtonUp], c.up);
    EXPECT_EQ(buttons[zuno::kPadButtonRight], c.right);
    EXPECT_EQ(buttons[zuno::kPadButtonDown], c.down);
    EXPECT_EQ(buttons[zuno::kPadButtonLeft], c.left);
}

// Outside the bounds the button takes the low byte of the axis: 40 stays 40, -38 becomes 256 - 38
// = 218 = 0xDA and -39 becomes 0xD9. At the bounds themselves all four stay 0.
INSTANTIATE_TEST_SUITE_P(Positions, PadStickDirections,
                         ::testing::Values(SStickDirectionCase{0, 0, 0, 0, 0, 0},
                                           SStickDirectionCase{38, 39, 0, 0, 0, 0},
                                           SStickDirectionCase{-38, -37, 0, 0, 0, 0},
                                           SStickDirectionCase{39, 40, 0, 39, 40, 0},
                                           SStickDirectionCase{-39, -38, 0xDA, 0, 0, 0xD9},
                                           SStickDirectionCase{127, -128, 0x80, 127, 0, 0}));

// One row of the engine's decoder table. A button listed as moved takes the value its source had; a
// computed button takes neither its own value nor another's; every other button keeps its value.
struct SDecoderRow {
    std::uint16_t vendor;
    std::uint16_t product;
    std::vector<std::pair<int, int>> moves;  // {to, from}
    // Buttons set by the decoder from an axis or the hat. They must stay 0 in the button test,
    // where neither is moved.
    std::vector<int> computed;
    // The axes after lX=-100, lY=-60, lZ=-20, lRx=20, lRy=60, lRz=100, sliders 120 and -120, with the hat
    // at 9000: lX, lY, lZ, lRx, lRy, lRz, then buttons 21..24.
    dinput::LONG axes[6];
    // Expected bytes for up, right, down and left, in that order.
    dinput::BYTE directions[4];
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const SDecoderRow& row) {
    return out << row.name;
}

// Indexed by the value of EVirtualAxis, so the order must match that enumeration. The values all
// differ, which makes it visible which input an output axis was taken from.
constexpr dinput::LONG kAxisInput[8] = {-100, -60, -20, 20, 60, 100, 120, -120};

const std::vector<int> kHatOrStick = {21, 22, 23, 24};

class PadDecoder : public PadTest, public ::testing::WithParamInterface<SDecoderRow> {};

TEST_P(PadDecoder, RewritesTheAxesAndDirections) {
    const SDecoderRow& row = GetParam();
    const int port = Attach(row.vendor, row.product, 0xFF);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    for (int axis = 0; axis < 8; ++axis) SetAxis(port, static_cast<EVirtualAxis>(axis), kAxisInput[axis]);
    // Hat and stick are made to disagree, so the result tells which rule ran: the hat gives 1 on
    // right, the stick gives 0xC4 (-60) on up and 0x9C (-100) on left.
    ASSERT_TRUE(dinput::SetVirtualPadPov(port, 0, 9000));
    ASSERT_TRUE(pad->Update());

    const dinput::DIJOYSTATE2& state = pad->GetCurrent().state;
    const dinput::LONG axes[6] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
    for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(axes[axis], row.axes[axis]) << "axis " << axis;
    // Slider 0 keeps its value even for the product whose lRz is copied from it.
    EXPECT_EQ(state.rglSlider[0], 120);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(state.rgbButtons[21 + index], row.directions[index]) << "button " << 21 + index;
    }
}

TEST_P(PadDecoder, MovesEachButtonAsTabled) {
    const SDecoderRow& row = GetParam();
    const int port = Attach(row.vendor, row.product, 0xFF);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    // Builds the expected source of each button: itself by default, -1 for computed ones, then the
    // listed moves. As -1 never equals a pressed button, computed buttons are always expected to
    // be 0.
    std::vector<int> source(32);
    for (int button = 0; button < 32; ++button) source[button] = button;
    for (int button : row.computed) source[button] = -1;
    for (const auto& [to, from] : row.moves) source[to] = from;

    // Presses one button at a time and checks all 32 outputs, so an extra copy is caught as well
    // as a missing move. On the product where 1 takes the value of 12 and 12 keeps its own,
    // pressing 12 must light both.
    for (int pressed = 0; pressed < 16; ++pressed) {
        ASSERT_TRUE(dinput::SetVirtualPadButton(port, pressed, true));
        ASSERT_TRUE(pad->Update());
        const dinput::BYTE* buttons = pad->GetCurrent().state.rgbButtons;
        for (int button = 0; button < 32; ++button) {
            EXPECT_EQ(buttons[button], source[button] == pressed ? 0x80 : 0)
                << "button " << button << " with button " << pressed << " pressed";
        }
        // Released again before the next round, or its output would still be set there and fail
        // the check.
        ASSERT_TRUE(dinput::SetVirtualPadButton(port, pressed, false));
    }
}

// These are swaps, so a decoder must read both values before it writes either: copying 2 into 0
// and then 0 into 2 would lose what button 0 held.
const std::vector<std::pair<int, int>> kFaceSwapAndClicks = {{0, 2},  {1, 3},  {2, 0},  {3, 1},
                                                             {8, 10}, {9, 11}, {10, 8}, {11, 9}};
// Buttons 6 and 7 are free to be computed because their values move on to 10 and 11. What 10 and
// 11 held before is dropped, while 8 and 9 keep their own values.
const std::vector<std::pair<int, int>> kSharedTriggerMoves = {{0, 2}, {1, 3},  {2, 0},
                                                              {3, 1}, {10, 6}, {11, 7}};

// Products without an entry of their own keep their axes and buttons and take directions from the
// stick. In the rows with computed buttons 6 and 7, lZ takes lRx (20), lRz takes lRy (60), and
// both sources are cleared to 0. In the last row the directions are moved from buttons 4 to 7, so
// neither hat nor stick sets them and they stay 0.
INSTANTIATE_TEST_SUITE_P(
    Products, PadDecoder,
    ::testing::Values(
        SDecoderRow{
            0x1234, 0x5678, {}, kHatOrStick, {-100, -60, -20, 20, 60, 100}, {0xC4, 0, 0, 0x9C}, "Other"},
        // Known to the game's own table only.
        SDecoderRow{0x045E,
                    0x02D1,
                    {},
                    kHatOrStick,
                    {-100, -60, -20, 20, 60, 100},
                    {0xC4, 0, 0, 0x9C},
                    "Other045E02D1"},
        SDecoderRow{0x0583,
                    0xA021,
                    kFaceSwapAndClicks,
                    kHatOrStick,
                    {-100, -60, 100, 20, 60, 120},
                    {0xC4, 0, 0, 0x9C},
                    "V0583A021"},
        SDecoderRow{
            0x8888,
            0x0308,
            {{0, 3}, {1, 0}, {3, 1}, {4, 6}, {5, 7}, {6, 4}, {7, 5}, {8, 10}, {9, 11}, {10, 8}, {11, 9}},
            kHatOrStick,
            {-100, -60, 100, 20, 60, -20},
            {0, 1, 0, 0},
            "V88880308"},
        SDecoderRow{0x045E,
                    0x028E,
                    kSharedTriggerMoves,
                    {6, 7, 21, 22, 23, 24},
                    {-100, -60, 20, 0, 0, 60},
                    {0, 1, 0, 0},
                    "V045E028E"},
        SDecoderRow{0x045E,
                    0x02A1,
                    kSharedTriggerMoves,
                    {6, 7, 21, 22, 23, 24},
                    {-100, -60, 20, 0, 0, 60},
                    {0, 1, 0, 0},
                    "V045E02A1"},
        SDecoderRow{0x054C,
                    0x0268,
                    {{0, 15},
                     {1, 12},
                     {2, 14},
                     {3, 13},
                     {4, 10},
                     {5, 11},
                     {6, 8},
                     {7, 9},
                     {8, 1},
                     {9, 2},
                     {10, 0},
                     {11, 3},
                     {21, 4},
                     {22, 5},
                     {23, 6},
                     {24, 7}},
                    {},
                    {-100, -60, -20, 20, 60, 100},
                    {0, 0, 0, 0},
                    "V054C0268"}),
    [](const auto& info) { return std::string(info.param.name); });

// An lZ reading and the values expected on buttons 6 (left) and 7 (right).
struct STriggerCase {
    dinput::LONG z;
    dinput::BYTE left;
    dinput::BYTE right;
};

std::ostream& operator<<(std::ostream& out, const STriggerCase& c) {
    return out << "z " << c.z;
}

class PadSharedTrigger : public PadTest, public ::testing::WithParamInterface<STriggerCase> {};

TEST_P(PadSharedTrigger, SplitsZIntoTheTwoTriggerButtons) {
    const int port = Attach(0x045E, 0x028E);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 6, true));  // moves to 10, never stays on 6
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 7, true));
    // Set together with both real buttons, so the test shows that 6 and 7 follow the axis alone
    // while the pressed state turns up on 10 and 11.
    SetAxis(port, EVirtualAxis::Z, GetParam().z);
    ASSERT_TRUE(pad->Update());
    const dinput::BYTE* buttons = pad->GetCurrent().state.rgbButtons;
    EXPECT_EQ(buttons[6], GetParam().left);
    EXPECT_EQ(buttons[7], GetParam().right);
    EXPECT_EQ(buttons[10], 0x80);
    EXPECT_EQ(buttons[11], 0x80);
}

// A trigger counts from 31 steps off centre: 30 and -30 set nothing, 31 sets button 6 and -31 sets
// button 7. One axis can lie on only one side, so both are never set together, and the value is 1
// rather than 0x80.
INSTANTIATE_TEST_SUITE_P(Positions, PadSharedTrigger,
                         ::testing::Values(STriggerCase{0, 0, 0}, STriggerCase{30, 0, 0},
                                           STriggerCase{31, 1, 0}, STriggerCase{127, 1, 0},
                                           STriggerCase{-30, 0, 0}, STriggerCase{-31, 0, 1},
                                           STriggerCase{-128, 0, 1}));

TEST_F(PadTest, AReplacedDecoderRunsWithTheCurrentBounds) {
    const int port = Attach(0x1234, 0);
    CDX9StandardPad* pad = CreateNext();
    ASSERT_NE(pad, nullptr);
    // Static, so the lambda can write to it without a capture. A lambda with captures would not
    // convert to a plain function pointer.
    static std::int32_t bounds[4];
    // The parameters come as both lows and then both highs, not as x and y pairs. All four are
    // std::int32_t, so a swapped pair would compile without complaint.
    pad->SetDecoder([](dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow, std::int32_t xHigh,
                       std::int32_t yHigh) {
        bounds[0] = xLow;
        bounds[1] = yLow;
        bounds[2] = xHigh;
        bounds[3] = yHigh;
        zuno::SetPadDirectionsFromHat(report);
    });
    // Changed after the decoder was set, so the bounds seen by it must be those in force at
    // Update, not a copy taken by SetDecoder. A fraction of 0 gives 0, 1, 0, 1.
    pad->SetDeadZone(0.0f);
    ASSERT_TRUE(dinput::SetVirtualPadPov(port, 0, 18000));
    SetAxis(port, EVirtualAxis::X, 100);
    ASSERT_TRUE(pad->Update());
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[1], 1);
    EXPECT_EQ(bounds[2], 0);
    EXPECT_EQ(bounds[3], 1);
    // Down comes from the hat at 18000. With x at 100 the usual stick rule for this product would
    // have set right, so right being 0 shows that the new decoder ran in its place and not after
    // it.
    EXPECT_EQ(pad->GetCurrent().state.rgbButtons[zuno::kPadButtonDown], 1);
    EXPECT_EQ(pad->GetCurrent().state.rgbButtons[zuno::kPadButtonRight], 0);
}

}  // namespace
