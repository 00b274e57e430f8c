// What the list and grid tests share: the UI fixture with the sound system running, and a step that presses
// pad buttons for one update and answers the sound codes that update asked for.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu_window.h"

class CMenuCursorFixture : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesAndSound();
        if (HasFatalFailure()) return;
        ResetPadStates();
    }

    void TearDown() override {
        ResetPadStates();
        CUiFixture::TearDown();
    }

    // One update of the window with the buttons pressed this frame by player 0 (held too, and a repeat
    // pulse); the codes (bank x 128 + id) of the sounds it asked for.
    static std::vector<std::int32_t> Press(CMenuWindow& window, std::uint32_t buttons) {
        return Step(window, buttons, buttons, buttons);
    }
    // The same with only an auto-repeat pulse of held buttons.
    static std::vector<std::int32_t> Repeat(CMenuWindow& window, std::uint32_t buttons) {
        return Step(window, buttons, 0, buttons);
    }

private:
    static std::vector<std::int32_t> Step(CMenuWindow& window, std::uint32_t held, std::uint32_t pressed,
                                          std::uint32_t repeat) {
        TakeSounds();
        CPadState& pad = GetPadState(0);
        pad.held = held;
        pad.pressed = pressed;
        pad.repeat = repeat;
        window.Update(1.0f);
        pad.held = pad.pressed = pad.repeat = 0;
        return TakeSounds();
    }
};
