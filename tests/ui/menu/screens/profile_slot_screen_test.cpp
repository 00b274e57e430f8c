#include "ui/menu/screens/profile_slot_screen.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr std::uint32_t kConfirm = kPadRD;
constexpr std::uint32_t kCancel = kPadRR;
// Sound codes: bank 0 cue 2 confirm, cue 4 cancel.
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;

// The screen over a fresh progress record, with the sample tables and texts and the sound system listening.
class ProfileSlotScreenTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        profile = &GetProgressRecord()->profile;
        ConfirmButtonSetting = static_cast<std::int32_t>(kConfirm);
        ResetPadStates();
        uiBytesBefore = GetPool(13)->BytesInUse();
    }
    void TearDown() override {
        screen.Destroy();
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the menus went back to the UI allocator";
        ResetPadStates();
        ReleaseTables();
        TakeSounds();
        CUiFixture::TearDown();
    }

    // Profile stage and which slots hold data, then Create; the slides of a fresh screen are over.
    void Open(std::uint8_t stage, bool slot0Data, bool slot1Data) {
        profile->playKind = stage;
        profile->currentProfile = 1;
        profile->blocks[0].selectedItem = slot0Data ? 1 : 0;
        profile->blocks[1].selectedItem = slot1Data ? 1 : 0;
        ASSERT_EQ(screen.Create(), 1);
    }

    // One update with the buttons pressed in this frame.
    std::int32_t Step(std::uint32_t pressed = 0) {
        CPadState& pad = GetPadState(0);
        pad.pressed = pad.held = pad.repeat = pressed;
        const std::int32_t answer = screen.Update(kFrameSeconds);
        pad.pressed = pad.held = pad.repeat = 0;
        return answer;
    }

    // Up to a second without input, so that slides and dialog transitions end; stops at an answer other
    // than running.
    std::int32_t Settle() {
        for (int frame = 0; frame < 60; ++frame) {
            if (const std::int32_t answer = Step(); answer != CProfileSlotScreen::kAnswerRunning) return answer;
        }
        return CProfileSlotScreen::kAnswerRunning;
    }

    // Presses each button in turn after the screen settled; the first answer other than running, else
    // running.
    std::int32_t Press(const std::vector<std::uint32_t>& buttons) {
        for (std::uint32_t button : buttons) {
            if (const std::int32_t answer = Settle(); answer != CProfileSlotScreen::kAnswerRunning) return answer;
            if (const std::int32_t answer = Step(button); answer != CProfileSlotScreen::kAnswerRunning) return answer;
        }
        return Settle();
    }

    static bool Shown(const CMenuList& menu) { return (menu.flags & CMenuWindow::kFlagVisible) != 0; }

    CProfileRecord* profile = nullptr;
    std::int32_t uiBytesBefore = 0;
    CProfileSlotScreen screen;
};

TEST_F(ProfileSlotScreenTest, CreateOpensOnTheSlotChoiceFromStageThreeElseOnTheModeChoice) {
    struct SCase {
        std::uint8_t stage;
        bool slot0Data;
        std::int32_t step;
        bool modeShown;
        bool slotShown;
        std::int32_t modeItems;
        std::int32_t selectedMode;
        std::uint8_t currentProfile;
    };
    const SCase cases[] = {
        // Slot 0 is taken below stage 3; an empty slot offers "new" alone, preselected.
        {1, true, CProfileSlotScreen::kStepModeChoice, true, false, 2, CProfileSlotScreen::kKeyContinue, 0},
        {2, false, CProfileSlotScreen::kStepModeChoice, true, false, 1, CProfileSlotScreen::kKeyNew, 0},
        {3, true, CProfileSlotScreen::kStepSlotChoice, false, true, 0, -1, 1},
        {4, false, CProfileSlotScreen::kStepSlotChoice, false, true, 0, -1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << int{c.stage} << " slot 0 data " << c.slot0Data);
        screen.modeItemCount = 0;
        Open(c.stage, c.slot0Data, true);
        EXPECT_EQ(screen.step, c.step);
        EXPECT_EQ(Shown(screen.modeMenu), c.modeShown);
        EXPECT_EQ(Shown(screen.slotMenu), c.slotShown);
        EXPECT_EQ(screen.modeItemCount, c.modeItems);
        EXPECT_EQ(screen.GetLastActiveEntryId(), c.selectedMode);
        EXPECT_EQ(profile->currentProfile, c.currentProfile);
        EXPECT_EQ(screen.overwriteDialog.GetState(), CSystemDialog::kStateClosed);
    }
}

// Profile stage, the slots' data and the buttons pressed, against the answer, the slot chosen, the sounds and
// whether the overwrite question came up.
struct SAnswerCase {
    const char* name;
    std::uint8_t stage;
    bool slot0Data;
    bool slot1Data;
    std::vector<std::uint32_t> buttons;
    std::int32_t answer;
    std::uint8_t slot;
    std::vector<std::int32_t> sounds;
};

std::ostream& operator<<(std::ostream& out, const SAnswerCase& c) {
    return out << c.name;
}

TEST_F(ProfileSlotScreenTest, AnswersRunningBackContinueOrNew) {
    const std::int32_t kRunning = CProfileSlotScreen::kAnswerRunning;
    const std::int32_t kBack = CProfileSlotScreen::kAnswerBack;
    const std::int32_t kContinue = CProfileSlotScreen::kAnswerContinue;
    const std::int32_t kNew = CProfileSlotScreen::kAnswerStartAnew;
    const SAnswerCase cases[] = {
        {"no input", 2, true, false, {}, kRunning, 0, {}},
        {"continue slot 0", 2, true, false, {kConfirm}, kContinue, 0, {kSoundConfirm}},
        {"an empty slot starts anew without a question", 2, false, false, {kConfirm}, kNew, 0, {kSoundConfirm}},
        {"back from the mode choice below stage 3", 2, true, false, {kCancel}, kBack, 0, {kSoundCancel}},
        {"back from the slot choice", 3, true, true, {kCancel}, kBack, 1, {kSoundCancel}},
        {"slot 1, then continue", 3, false, true, {kPadLD, kConfirm, kConfirm}, kContinue, 1,
         {0, kSoundConfirm, kSoundConfirm}},
        {"slot 0 empty: new", 3, false, true, {kConfirm, kConfirm}, kNew, 0, {kSoundConfirm, kSoundConfirm}},
        {"the mode choice backs out to the slot choice from stage 3", 3, true, true,
         {kConfirm, kCancel, kCancel}, kBack, 0, {kSoundConfirm, kSoundCancel, kSoundCancel}},
    };
    for (const SAnswerCase& c : cases) {
        SCOPED_TRACE(c);
        Open(c.stage, c.slot0Data, c.slot1Data);
        TakeSounds();
        EXPECT_EQ(Press(c.buttons), c.answer);
        EXPECT_EQ(profile->currentProfile, c.slot);
        EXPECT_EQ(TakeSounds(), c.sounds);
        EXPECT_EQ(screen.overwriteDialog.GetState(), CSystemDialog::kStateClosed);
    }
}

TEST_F(ProfileSlotScreenTest, StartingASlotWithDataAsksFirstWithNoPreselected) {
    Open(2, true, false);
    ASSERT_EQ(Press({kPadLD, kConfirm}), CProfileSlotScreen::kAnswerRunning);
    EXPECT_EQ(screen.step, CProfileSlotScreen::kStepOverwrite);
    EXPECT_NE(screen.overwriteDialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(screen.overwriteDialog.chosen, 1);
    EXPECT_NE(std::strstr(screen.overwriteDialog.GetText(), "Start this slot anew?"), nullptr)
        << screen.overwriteDialog.GetText();

    // "No" (the preselected button) goes back to the mode choice with "new" still selected.
    EXPECT_EQ(Press({kConfirm}), CProfileSlotScreen::kAnswerRunning);
    EXPECT_EQ(screen.step, CProfileSlotScreen::kStepModeChoice);
    EXPECT_EQ(screen.overwriteDialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(screen.GetLastActiveEntryId(), CProfileSlotScreen::kKeyNew);

    // "Yes" starts the slot anew.
    EXPECT_EQ(Press({kConfirm, kPadLL, kConfirm}), CProfileSlotScreen::kAnswerStartAnew);
    EXPECT_EQ(screen.GetLastActiveEntryId(), CProfileSlotScreen::kKeyNew);
    EXPECT_EQ(screen.overwriteDialog.GetState(), CSystemDialog::kStateClosed);
}

// A slot item outside 0 and 1 stores slot 0, whose data then decides the mode menu.
TEST_F(ProfileSlotScreenTest, ASlotItemOfTwoOrMoreStoresSlotZero) {
    for (const std::int32_t key : {2, 7}) {
        SCOPED_TRACE(key);
        Open(3, false, true);
        CNodeKeyList* keys = screen.slotMenu.keyList;
        ASSERT_NE(keys, nullptr);
        keys->entries[1].key = key;
        ASSERT_EQ(keys->Select(key), 1);
        EXPECT_EQ(Press({kConfirm}), CProfileSlotScreen::kAnswerRunning);
        EXPECT_EQ(profile->currentProfile, 0);
        EXPECT_EQ(screen.step, CProfileSlotScreen::kStepModeChoice);
        EXPECT_EQ(screen.modeItemCount, 1) << "slot 0 is empty";
    }
}

// The slides: a menu moves in from the right edge over 0.2 s while the dim rises; sliding out runs the timer
// back down.
TEST_F(ProfileSlotScreenTest, SlidesMoveTheMenusFromAndToTheRightEdge) {
    Open(2, true, false);
    screen.SlideModeMenuIn();
    EXPECT_EQ(screen.modeMenu.x, 1280);
    EXPECT_EQ(screen.transitionTimer, 0.0f);
    for (int frame = 0; frame < 6; ++frame) EXPECT_EQ(Step(kConfirm), CProfileSlotScreen::kAnswerRunning);
    EXPECT_GT(screen.modeMenu.x, 436);
    EXPECT_LT(screen.modeMenu.x, 1280);
    Settle();
    EXPECT_EQ(screen.modeMenu.x, 436);

    screen.SlideModeMenuOut();
    EXPECT_EQ(screen.transitionBack, 1);
    Settle();
    EXPECT_EQ(screen.modeMenu.x, 1280);
    EXPECT_LE(screen.transitionTimer, 0.0f);
}

// The dim over the main menu follows the slide timer up to 0.8 x 204, and stays there while the screen passes
// between its two choices; the mode menu's panel shares the menus' alpha.
TEST_F(ProfileSlotScreenTest, TheDimFollowsTheSlideTimer) {
    struct SCase {
        float timer;
        std::int32_t step;
        std::uint32_t dim;
        std::uint32_t panelAlpha;
    };
    const SCase cases[] = {
        {0.0f, CProfileSlotScreen::kStepModeChoice, 0x00, 0x00},
        {0.1f, CProfileSlotScreen::kStepModeChoice, 102, 127},
        {0.2f, CProfileSlotScreen::kStepModeChoice, 163, 255},
        {0.0f, CProfileSlotScreen::kStepEnterModeChoice, 163, 0x00},
    };
    Open(2, true, false);
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.timer << " step " << c.step);
        screen.transitionTimer = c.timer;
        screen.step = c.step;
        screen.Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_FALSE(quads.empty());
        const SQuad& dim = quads.front();
        EXPECT_EQ(dim.texture, nullptr);
        EXPECT_EQ(dim.corners[3].x - dim.corners[0].x, static_cast<float>(kWidth));
        EXPECT_EQ(dim.corners[0].color, c.dim << 24);
        // The panel's nine slices come next, white at the menus' alpha.
        ASSERT_GT(quads.size(), 1u);
        EXPECT_EQ(quads[1].corners[0].color, c.panelAlpha << 24 | 0x00FFFFFFu);
    }
}

}  // namespace
