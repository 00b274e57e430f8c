/*
 * Tests the keyboard object that turns queued key events into per-key arrays: current and previous
 * state, pressed, released, repeat and a hold timer. Key changes a virtual device, and Update,
 * given the frame's time step, reads it and derives the arrays. The shared fixture supplies the
 * heap, the window and the DirectInput interface that CreateKeyboard needs.
 */
#include "app/keyboard.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/input_fixture.h"

namespace {

constexpr std::uint8_t kKeyA = 0x1E;

class KeyboardTest : public CInputFixture {
protected:
    // A function that returns a value cannot use ASSERT, so callers check the pointer again before
    // using it.
    CKeyboard* Make() {
        CKeyboard* keyboard = CreateKeyboard(&heap);
        EXPECT_NE(keyboard, nullptr);
        return keyboard;
    }
};

// The pulses are frame numbers counted from 1 in which repeat was set.
struct SRepeatCase {
    float step;
    std::vector<int> pulses;
};

class KeyboardRepeatTest : public KeyboardTest, public ::testing::WithParamInterface<SRepeatCase> {};

TEST_P(KeyboardRepeatTest, HeldKeyPulsesByStep) {
    CKeyboard* keyboard = Make();
    ASSERT_NE(keyboard, nullptr);
    Key(kKeyA, true);
    std::vector<int> pulses;
    for (int frame = 1; frame <= 30; ++frame) {
        keyboard->Update(GetParam().step);
        EXPECT_EQ(keyboard->pressed[kKeyA], frame == 1 ? 1 : 0) << frame;
        // The wait is measured in steps, not frames: the second pulse comes at 16 units, which is
        // frame 16 with step 1 and frame 8 with step 2. From there those two steps pulse every 4
        // units, so every 4 or every 2 frames.
        if (keyboard->repeat[kKeyA] != 0) pulses.push_back(frame);
    }
    EXPECT_EQ(pulses, GetParam().pulses);
}

// The key timer counts in doubles: with a step of 3 it crosses 16 at 18 and pulses there, unlike the pads.
INSTANTIATE_TEST_SUITE_P(
    Steps, KeyboardRepeatTest,
    ::testing::Values(SRepeatCase{1.0f, {1, 16, 20, 24, 28}},
                      SRepeatCase{2.0f, {1, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
                      SRepeatCase{3.0f, {1, 6, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}}));

TEST_F(KeyboardTest, ReleaseAndIgnoredKeys) {
    CKeyboard* keyboard = Make();
    ASSERT_NE(keyboard, nullptr);
    Key(kKeyA, true);
    Key(0x3A, true);  // caps lock
    Key(0xDB, true);  // past the keys the game reads
    keyboard->Update(1.0f);
    EXPECT_EQ(keyboard->valid, 1);
    EXPECT_EQ(keyboard->state[kKeyA], 0x80);
    EXPECT_EQ(keyboard->state[0x3A], 0);
    EXPECT_EQ(keyboard->state[0xDB], 0);
    EXPECT_EQ(keyboard->pressed[0x3A], 0);

    Key(kKeyA, false);
    keyboard->Update(1.0f);
    EXPECT_EQ(keyboard->state[kKeyA], 0);
    // The previous array keeps the last frame's 0x80 while state is already 0; that pair marks the
    // release.
    EXPECT_EQ(keyboard->previous[kKeyA], 0x80);
    EXPECT_EQ(keyboard->released[kKeyA], 1);
    EXPECT_EQ(keyboard->repeat[kKeyA], 0);
    EXPECT_EQ(keyboard->timer[kKeyA], 0.0);
}

TEST_F(KeyboardTest, FailedReadClearsTheKeysAndReacquires) {
    CKeyboard* keyboard = Make();
    ASSERT_NE(keyboard, nullptr);
    Key(kKeyA, true);
    keyboard->Update(1.0f);
    ASSERT_EQ(keyboard->state[kKeyA], 0x80);

    // The next read fails: the keys count as up, but previous still receives the last good state.
    dinput::LoseVirtualKeyboard();
    keyboard->Update(1.0f);
    EXPECT_EQ(keyboard->valid, 0);
    EXPECT_EQ(keyboard->state[kKeyA], 0);
    EXPECT_EQ(keyboard->previous[kKeyA], 0x80);
    EXPECT_EQ(keyboard->timer[kKeyA], 0.0);

    Key(kKeyA, false);
    Key(kKeyA, true);
    keyboard->Update(1.0f);
    EXPECT_EQ(keyboard->valid, 1);
    // The failed read left the key up, so holding it now counts as a new press.
    EXPECT_EQ(keyboard->pressed[kKeyA], 1);
}

TEST_F(KeyboardTest, ClearEmptiesEveryArray) {
    CKeyboard* keyboard = Make();
    ASSERT_NE(keyboard, nullptr);
    Key(kKeyA, true);
    keyboard->Update(1.0f);
    // The second update carries the held key into previous, which gives Clear something to empty
    // there.
    keyboard->Update(1.0f);
    keyboard->Clear();
    EXPECT_EQ(keyboard->state[kKeyA], 0);
    EXPECT_EQ(keyboard->previous[kKeyA], 0);
    EXPECT_EQ(keyboard->pressed[kKeyA], 0);
    EXPECT_EQ(keyboard->repeat[kKeyA], 0);
    EXPECT_EQ(keyboard->timer[kKeyA], 0.0);
}

TEST_F(KeyboardTest, FailedSetUpGivesNoKeyboard) {
    const std::int32_t before = heap.BytesInUse();
    dinput::FailVirtualCalls(dinput::EVirtualCall::Acquire, dinput::DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(CreateKeyboard(&heap), nullptr);
    EXPECT_EQ(GetKeyboard(), nullptr);
    // A keyboard that cannot be acquired must return its memory and leave no global instance.
    EXPECT_EQ(heap.BytesInUse(), before);

    GetAppWindow().directInput = nullptr;
    EXPECT_EQ(CreateKeyboard(&heap), nullptr);
}

}  // namespace
