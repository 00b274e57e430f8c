// What the list and grid tests share: the UI fixture with the sample sound banks loaded into the sound
// system (its device stepped by hand), and a step that presses pad buttons for one update and answers the
// sound codes that update asked for.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_sound_banks.h"
#include "ui/menu_window.h"

class CMenuCursorFixture : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent sounds;
        content::AddSampleSoundBanks(sounds);
        StartFiles(sounds);
        if (HasFatalFailure()) return;
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        soundStarted = true;
        ResetPadStates();
    }

    void TearDown() override {
        ResetPadStates();
        if (soundStarted) CSoundSystem::Shutdown();
        xaudio2::SetManualPasses(false);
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
        CSeRequestPool& requests = GetSeManager().GetRequestPool();
        requests.StopAll();
        CPadState& pad = GetPadState(0);
        pad.held = held;
        pad.pressed = pressed;
        pad.repeat = repeat;
        window.Update(1.0f);
        pad.held = pad.pressed = pad.repeat = 0;
        std::vector<std::int32_t> sounds;
        for (const CSeRequest* r = requests.GetActiveHead(); r != nullptr; r = r->next)
            sounds.push_back(r->play.bank * 128 + r->play.cue);
        return sounds;
    }

    bool soundStarted = false;
};
