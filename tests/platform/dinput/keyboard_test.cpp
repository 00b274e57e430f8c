/*
 * Checks the keyboard device's two ways of reading: buffered events through GetDeviceData and the
 * current key table through GetDeviceState. Virtual keys are pushed in, and the tests look at what
 * comes out, in which order, and what is dropped on overflow or loss. Setup has an order: data
 * format first, buffer size while unacquired, then Acquire. Each device keeps its own buffer, so
 * reading from one takes nothing from another.
 */
#include "platform/dinput/dinput.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput_virtual.h"
#include "tests/platform/dinput/dinput_fixture.h"

namespace dinput_test {
namespace {

constexpr BYTE kKeyA = 0x1E;
constexpr BYTE kKeyS = 0x1F;
constexpr BYTE kReturn = 0x1C;

class Keyboard : public InputTest {
protected:
    struct SRead {
        HRESULT result;
        std::vector<DIDEVICEOBJECTDATA> events;
    };

    // Asks for up to wanted events and trims the vector to the count the device wrote back. The
    // call's result is returned unchecked, so tests can expect failures as well.
    SRead Read(IDirectInputDevice8* keyboard, DWORD wanted, DWORD flags = 0) {
        std::vector<DIDEVICEOBJECTDATA> events(wanted);
        DWORD count = wanted;
        const HRESULT result =
            keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, flags);
        events.resize(count);
        return {result, events};
    }
};

TEST_F(Keyboard, BufferedEventsComeOutInOrder) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    PushVirtualKey(kKeyA, true);
    PushVirtualKey(kKeyS, true);
    PushVirtualKey(kKeyA, false);

    const SRead read = Read(keyboard.get(), 10);
    EXPECT_EQ(read.result, DI_OK);
    ASSERT_EQ(read.events.size(), 3u);
    // A key's offset in the keyboard format is its scan code, so dwOfs can be compared with the
    // pushed keys directly.
    const std::array<DWORD, 3> offsets = {kKeyA, kKeyS, kKeyA};
    const std::array<DWORD, 3> data = {0x80, 0x80, 0x00};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.events[i].dwOfs, offsets[i]);
        // Bit 0x80 tells press from release; the other bits are not part of the check.
        EXPECT_EQ(read.events[i].dwData & 0x80, data[i]);
        if (i > 0) {
            EXPECT_GT(read.events[i].dwSequence, read.events[i - 1].dwSequence);
        }
    }
    // The read above removed what it returned.
    EXPECT_TRUE(Read(keyboard.get(), 10).events.empty());
}

TEST_F(Keyboard, OverflowKeepsTheFirstEventsAndIsReportedOnce) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    // Twelve presses into room for ten: keys 1 to 10 are kept, 11 and 12 are dropped.
    for (BYTE key = 1; key <= 12; ++key) PushVirtualKey(key, true);

    const SRead full = Read(keyboard.get(), 10);
    EXPECT_EQ(full.result, DI_BUFFEROVERFLOW);
    ASSERT_EQ(full.events.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(full.events[i].dwOfs, i + 1);

    PushVirtualKey(kReturn, true);
    const SRead next = Read(keyboard.get(), 10);
    // The overflow was reported with the full read, so the next read is back to DI_OK and new
    // events are stored again.
    EXPECT_EQ(next.result, DI_OK);
    ASSERT_EQ(next.events.size(), 1u);
    EXPECT_EQ(next.events[0].dwOfs, kReturn);
}

TEST_F(Keyboard, ShortReadsAndPeeksLeaveTheRest) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    for (const BYTE key : {kKeyA, kKeyS, kReturn}) PushVirtualKey(key, true);

    // A peek copies the events without removing them, so the short read after it still starts at
    // key A.
    const SRead peek = Read(keyboard.get(), 10, DIGDD_PEEK);
    EXPECT_EQ(peek.events.size(), 3u);
    const SRead first = Read(keyboard.get(), 2);
    ASSERT_EQ(first.events.size(), 2u);
    EXPECT_EQ(first.events[1].dwOfs, kKeyS);
    const SRead rest = Read(keyboard.get(), 10);
    ASSERT_EQ(rest.events.size(), 1u);
    EXPECT_EQ(rest.events[0].dwOfs, kReturn);

    PushVirtualKey(kKeyA, false);
    DWORD count = 10;
    // A null array with a count removes that many events without copying them, and count comes
    // back as the number removed.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DI_OK);
    EXPECT_EQ(count, 1u);  // discarded
    EXPECT_TRUE(Read(keyboard.get(), 10).events.empty());
}

TEST_F(Keyboard, StateHoldsTheKeysDown) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    PushVirtualKey(kKeyA, true);
    PushVirtualKey(kReturn, true);
    PushVirtualKey(kReturn, false);
    std::array<BYTE, 256> keys{};
    // A keyboard does not need polling. DI_NOEFFECT is a success code, and the state can be read
    // straight after it.
    EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT);
    ASSERT_EQ(keyboard->GetDeviceState(static_cast<DWORD>(keys.size()), keys.data()), DI_OK);
    EXPECT_EQ(keys[kKeyA], 0x80);
    EXPECT_EQ(keys[kReturn], 0x00);
    // The size has to be that of the data format in use. This one belongs to the pad format, so it
    // is refused.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(DIJOYSTATE2), keys.data()), DIERR_INVALIDPARAM);
}

TEST_F(Keyboard, LostKeyboardFailsUntilReacquiredAndMissesWhatCameMeanwhile) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    PushVirtualKey(kKeyA, true);
    LoseVirtualKeyboard();
    // Pushed while the device is lost, so it must not appear after the reacquire. Key A, still
    // unread at the moment of loss, is gone too.
    PushVirtualKey(kKeyS, true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SRead lost = Read(keyboard.get(), 10);
        EXPECT_EQ(lost.result, DIERR_INPUTLOST);
        EXPECT_TRUE(lost.events.empty());
    }
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    PushVirtualKey(kReturn, true);
    const SRead after = Read(keyboard.get(), 10);
    EXPECT_EQ(after.result, DI_OK);
    ASSERT_EQ(after.events.size(), 1u);
    EXPECT_EQ(after.events[0].dwOfs, kReturn);
}

TEST_F(Keyboard, BufferMustBeSetBeforeAcquiring) {
    DevicePtr keyboard = CreateDevice(GUID_SysKeyboard);
    // The pad's format is refused and leaves the device without one, so the keyboard format can
    // still be set next.
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIJoystick2), DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // Without a buffer size the keyboard can be acquired and have its state read, but there are no
    // events to fetch.
    EXPECT_EQ(Read(keyboard.get(), 10).result, DIERR_NOTBUFFERED);
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 10};
    // The buffer size is fixed while the device is acquired; the same call works after Unacquire.
    EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
    ASSERT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    // Buffer size belongs to the whole device, so addressing a single object by id is refused.
    size.diph.dwHow = DIPH_BYID;
    EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_INVALIDPARAM);
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -128, 127};
    EXPECT_EQ(keyboard->SetProperty(DIPROP_RANGE, &range.diph), DIERR_UNSUPPORTED);
}

TEST_F(Keyboard, BadReadArguments) {
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    std::array<DIDEVICEOBJECTDATA, 10> events{};
    DWORD count = 10;
    // The entry size must equal that of DIDEVICEOBJECTDATA; even a larger one is refused.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA) + 4, events.data(), &count, 0),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, 0x10),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), nullptr, 0),
              win32::E_POINTER);
}

TEST_F(Keyboard, EveryKeyboardDeviceGetsEveryEvent) {
    DevicePtr first = OpenKeyboard(10);
    DevicePtr second = OpenKeyboard(10);
    ASSERT_TRUE(first && second);
    PushVirtualKey(kKeyA, true);
    EXPECT_EQ(Read(first.get(), 10).events.size(), 1u);
    EXPECT_EQ(Read(second.get(), 10).events.size(), 1u);
}

}  // namespace
}  // namespace dinput_test
