// The input interface over clean virtual hardware and a window of the window module in front, as the
// game's foreground, exclusive devices need. The frame count starts at 0. Tear-down releases the
// interface, destroys the window and empties the message queue.
#pragma once

#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/win32/win32_window.h"

class CWindowInputFixture : public ::testing::Test {
protected:
    static constexpr const char* kWindowClassName = "InputTestWindow";

    void SetUp() override;
    void TearDown() override;

    dinput::IDirectInput8* input = nullptr;
    win32::HWND window = nullptr;
};
