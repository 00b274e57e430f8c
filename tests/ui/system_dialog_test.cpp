/*
 * Drives the yes/no and OK dialogs frame by frame through a fake pad and checks their layout,
 * timing, answers, text handling and drawn quads. A dialog is given its text, laid out and then
 * opened, and one Update call stands for one frame. From there it goes from opening to open,
 * through a flash and a closing phase once a button answers it, to one answered update and back to
 * closed. The pad states, the button key lists and the dimmed-this-frame flag are globals shared
 * between dialogs, so the fixture resets the pads around a test and the drawing tests clear the
 * flag themselves.
 */
#include "ui/system_dialog.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/image_window.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"
#include "ui/widgets/node_key_list.h"

namespace {

using SQuad = CUiFixture::SQuad;

// n three-byte letters that the font does not hold: 24 pixels each whatever its own widths.
std::string Letters(int n) {
    std::string text;
    // One letter is three bytes but a single 24-pixel character, so Letters(20) is 60 bytes and
    // 480 pixels. The width tests count on the pixels, the text limit test on the bytes.
    for (int i = 0; i < n; ++i) text += "\xE3\x81\x82";
    return text;
}

// The UI started on the sample files: font, atlas and the shared dialog buttons.
class SystemDialogTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        ASSERT_EQ(InitUiSystem(), 1);
        ResetPadStates();
    }
    void TearDown() override {
        ResetPadStates();
        // The UI goes down before the base fixture, in the reverse of the order in SetUp.
        ShutdownUiSystem();
        CUiFixture::TearDown();
    }

    // One update with these buttons pressed this frame by the player.
    static std::int32_t Step(CSystemDialog& dialog, std::uint32_t pressed = 0, int player = 0) {
        GetPadState(player).pressed = pressed;
        const std::int32_t result = dialog.Update(1.0f);
        // Clearing the mask keeps the press to a single update; otherwise the next Step would
        // deliver it again.
        GetPadState(player).pressed = 0;
        return result;
    }
    // Updates without input until the dialog takes input (state 1, delay run out).
    static void StepUntilOpen(CSystemDialog& dialog) {
        // The bound turns a dialog that never opens into a failed assertion instead of an endless
        // loop. Waiting for the input delay as well matters because presses made during it are
        // lost.
        for (int i = 0; i < 30 && (dialog.GetState() != CSystemDialog::kStateOpen || dialog.inputDelay != 0);
             ++i)
            Step(dialog);
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test too.
        ASSERT_EQ(dialog.GetState(), CSystemDialog::kStateOpen);
    }
    // Updates without input until the answer is readable.
    static void StepUntilAnswered(CSystemDialog& dialog) {
        // The loop must stop on the answered state itself, as one more update closes the dialog.
        // An answer takes 30 updates after the press, well inside the bound of 60.
        for (int i = 0; i < 60 && dialog.GetState() != CSystemDialog::kStateAnswered; ++i) Step(dialog);
        ASSERT_EQ(dialog.GetState(), CSystemDialog::kStateAnswered);
    }
    static void OpenYesNo(CYesNoDialog& dialog, std::int32_t defaultChoice, std::int32_t allowStart) {
        dialog.SetText("Quit?", CSystemDialog::kWrapWidth);
        dialog.LayoutYesNo(defaultChoice, allowStart);
        dialog.Open();
    }
};

TEST_F(SystemDialogTest, HeightFollowsTheLinesAndButtonsAndWidthTheText) {
    const std::string widest = Letters(22);  // 528 pixels: exactly the wrap width
    struct SCase {
        const char* name;
        std::string text;
        bool yesNo;
        int height;
        // -1: not checked.
        int width;
    };
    // The widths are the text plus 96, but at least 408: 12 letters give 288 + 96 = 384, raised to
    // 408, while 14 give 336 + 96 = 432. The yes/no heights are 144 plus 32 a line. With one
    // button they fit 80 plus 32 a line, but at least 144, so one and two lines come out alike and
    // three give 176.
    const SCase cases[] = {
        {"one line, one button", "Saved.", false, 144, 408},
        {"two lines, one button", "Saved.\nDone.", false, 144, 408},
        {"three lines, one button", "a\nb\nc", false, 176, 408},
        {"one line, yes/no", "Quit?", true, 176, 408},
        {"two lines, yes/no", "Quit\nnow?", true, 208, 408},
        {"just under the minimum", Letters(12), false, 144, 408},
        {"above the minimum", Letters(14), false, 144, 14 * 24 + 96},
        {"the widest line", widest, false, 144, 624},
        {"wrapped to two lines", Letters(21) + " " + Letters(21), true, 208, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        COkDialog ok;
        CYesNoDialog yesNo;
        // The cast gives both branches a common type; without it the two unrelated dialog classes
        // could not meet in one conditional expression.
        CSystemDialog& dialog = c.yesNo ? static_cast<CSystemDialog&>(yesNo) : ok;
        dialog.SetText(c.text.c_str(), CSystemDialog::kWrapWidth);
        dialog.LayoutText();
        EXPECT_EQ(dialog.targetHeight, c.height);
        // The box is centred on a 1280 x 720 design screen: a height of 144 gives y = 288, and a
        // width of 408 gives x = 436.
        EXPECT_EQ(dialog.targetY, (720 - c.height) / 2);
        if (c.width < 0) continue;
        EXPECT_EQ(dialog.boxWidth, c.width);
        EXPECT_EQ(dialog.targetX, (1280 - c.width) / 2);
    }
}

TEST_F(SystemDialogTest, OpensFromTheLeftInElevenUpdatesAndLosesEarlyPresses) {
    CYesNoDialog dialog;
    // 480 pixels of text: a 576-wide box, placed at 352.
    dialog.SetText(Letters(20).c_str(), CSystemDialog::kWrapWidth);
    dialog.LayoutYesNo(0, 0);
    EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateClosed) << "layout does not open";
    EXPECT_EQ(dialog.Update(1.0f), 0);
    dialog.Open();
    EXPECT_EQ(dialog.boxWidth, 576);
    // The box starts 50 pixels left of its target and slides right.
    EXPECT_EQ(dialog.boxX, 302);
    EXPECT_EQ(dialog.targetX, 352);
    // The confirm button pressed in every frame of the opening and the input delay.
    for (int update = 1; update <= 10; ++update) {
        Step(dialog, static_cast<std::uint32_t>(ConfirmButtonSetting));
        EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateOpening) << update;
    }
    // The eleventh update completes the slide, the fade and the delay; the open state is checked
    // after one more.
    Step(dialog);
    EXPECT_EQ(dialog.alpha, 255);
    EXPECT_EQ(dialog.boxX, 352);
    EXPECT_EQ(dialog.inputDelay, 0);
    Step(dialog);
    EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateOpen) << "the early presses were lost";
    Step(dialog, static_cast<std::uint32_t>(ConfirmButtonSetting));
    EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateFlash);
}

TEST_F(SystemDialogTest, YesNoAnswersFollowThePad) {
    // The masks are fixed here instead of being read from ConfirmButtonSetting, so the cases count
    // on that setting being kPadRD.
    const std::uint32_t confirm = kPadRD;
    const std::uint32_t cancel = kPadRR;
    struct SCase {
        const char* name;
        std::int32_t defaultChoice;
        std::int32_t allowStart;
        std::vector<std::uint32_t> presses;
        // -1: still open after the presses.
        int answer;
    };
    // Choice 0 is yes and choice 1 is no. START answers yes even with no as the default, while
    // cancel only moves the choice and still needs a confirm.
    const SCase cases[] = {
        {"confirm the default yes", 0, 0, {confirm}, 0},
        {"confirm the default no", 1, 0, {confirm}, 1},
        {"cancel only moves to no", 0, 0, {cancel}, -1},
        {"cancel, then confirm", 0, 0, {cancel, confirm}, 1},
        {"right, then confirm", 0, 0, {kPadLR, confirm}, 1},
        {"right, left, confirm", 0, 0, {kPadLR, kPadLL, confirm}, 0},
        {"START answers yes when allowed", 1, 1, {kPadStart}, 0},
        {"START is ignored otherwise", 1, 0, {kPadStart}, -1},
        {"a held confirm counts only once it goes down again", 0, 0, {0, 0, confirm}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CYesNoDialog dialog;
        OpenYesNo(dialog, c.defaultChoice, c.allowStart);
        ASSERT_NO_FATAL_FAILURE(StepUntilOpen(dialog));
        for (std::uint32_t press : c.presses) Step(dialog, press);
        EXPECT_EQ(GetYesNoKeyList()->GetSelectedKey(), dialog.chosen) << "the key list follows the choice";
        // A dialog that is still open would never reach the answered state, so the remaining
        // checks are skipped.
        if (c.answer < 0) {
            EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateOpen);
            continue;
        }
        EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateFlash);
        ASSERT_NO_FATAL_FAILURE(StepUntilAnswered(dialog));
        EXPECT_EQ(dialog.IsAnsweredWithChoice0(), c.answer == 0);
        EXPECT_EQ(dialog.IsAnsweredWithChoice1(), c.answer == 1);
        // Readable for exactly one update.
        EXPECT_EQ(Step(dialog), 1);
        EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateClosed);
        EXPECT_FALSE(dialog.IsAnsweredWithChoice0() || dialog.IsAnsweredWithChoice1());
        // Update returns 1 only on the step that leaves the answered state; once closed it returns
        // 0 again.
        EXPECT_EQ(Step(dialog), 0);
    }
}

TEST_F(SystemDialogTest, TheAnswerTakesTheFlashAndTheClosing) {
    CYesNoDialog dialog;
    OpenYesNo(dialog, 0, 0);
    ASSERT_NO_FATAL_FAILURE(StepUntilOpen(dialog));
    // This press starts the flash, so states[i] below is the state after i + 1 further updates.
    Step(dialog, kPadRD);
    std::vector<std::int32_t> states;
    for (int i = 0; i < 40; ++i) {
        Step(dialog);
        states.push_back(dialog.GetState());
    }
    // 20 frames of flash, the close request, 10 frames of closing.
    const std::vector<std::int32_t> flash(19, CSystemDialog::kStateFlash);
    EXPECT_EQ(std::vector<std::int32_t>(states.begin(), states.begin() + 19), flash);
    // Closing spans indices 19 to 28, which is ten updates, and only its two ends are checked.
    EXPECT_EQ(states[19], CSystemDialog::kStateClosing);
    EXPECT_EQ(states[28], CSystemDialog::kStateClosing);
    EXPECT_EQ(states[29], CSystemDialog::kStateAnswered);
    EXPECT_EQ(states[30], CSystemDialog::kStateClosed);
}

TEST_F(SystemDialogTest, OkTakesTheConfirmOfThePlayersAllowed) {
    struct SCase {
        std::int32_t answeringPlayer;
        int pressingPlayer;
        bool taken;
    };
    // Values 0 and 1 accept only that player's pad, while 2 accepts either one.
    const SCase cases[] = {{0, 0, true},  {0, 1, false}, {1, 1, true},
                           {1, 0, false}, {2, 0, true},  {2, 1, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answeringPlayer << " " << c.pressingPlayer);
        COkDialog dialog;
        dialog.SetText("Saved.", CSystemDialog::kWrapWidth);
        dialog.LayoutOk();
        dialog.answeringPlayer = c.answeringPlayer;
        dialog.Open();
        ASSERT_NO_FATAL_FAILURE(StepUntilOpen(dialog));
        Step(dialog, kPadRD, c.pressingPlayer);
        EXPECT_EQ(dialog.GetState(), c.taken ? CSystemDialog::kStateFlash : CSystemDialog::kStateOpen);
        if (c.taken) {
            ASSERT_NO_FATAL_FAILURE(StepUntilAnswered(dialog));
            // The OK button has key 2, apart from the 0 and 1 of yes and no.
            EXPECT_EQ(GetOkKeyList()->GetSelectedKey(), 2);
        }
    }
}

TEST_F(SystemDialogTest, TextsOfTheLimitOrMoreAreIgnoredAndLongExpansionsCut) {
    CYesNoDialog dialog;
    dialog.SetText("Save your progress?", CSystemDialog::kWrapWidth);
    EXPECT_STREQ(dialog.GetText(), "Save your progress?");

    // Both rejected calls must leave the earlier text in place, so one comparison after them
    // covers the two.
    dialog.SetText(std::string(CSystemDialog::kTextLimit, 'b').c_str(), CSystemDialog::kWrapWidth);
    dialog.SetText(nullptr, CSystemDialog::kWrapWidth);
    EXPECT_STREQ(dialog.GetText(), "Save your progress?");

    // 1,022 bytes: 16 words of 20 three-byte letters, then 15 letters and an "a". Each word takes a line of
    // its own, so wrapping adds 16 newlines and passes the 1,024-byte field.
    std::string words;
    for (int i = 0; i < 16; ++i) words += Letters(20) + " ";
    words += Letters(15) + "a";
    // The expected cut depends on this exact size. It is also short enough to be accepted, so the
    // loss comes from the added newlines and not from the length check.
    ASSERT_EQ(words.size(), 1022u);
    dialog.SetText(words.c_str(), CSystemDialog::kWrapWidth);
    // The field's last byte would hold the first byte of a letter: the cut comes before that letter.
    std::string expected;
    // Each line now takes 60 + 1 + 1 = 62 bytes, and 16 of them take 992. That leaves 31 of the
    // 1,023 bytes before the terminator: ten letters use 30, and the one byte left cannot hold
    // another.
    for (int i = 0; i < 16; ++i) expected += Letters(20) + " \n";
    expected += Letters(10);
    EXPECT_EQ(std::string(dialog.GetText()), expected);
}

TEST_F(SystemDialogTest, AWordWiderThanTheLineLosesNoWord) {
    COkDialog dialog;
    // 23 letters are 552 pixels, past the 528 of a line; the words after them still wrap.
    const std::string text = "Name: " + Letters(23) + " " + Letters(15) + " saved.";
    dialog.SetText(text.c_str(), CSystemDialog::kWrapWidth);
    // Breaks fall only after spaces, which stay at the end of their line. The overlong word gets a
    // line to itself and is not split.
    EXPECT_EQ(std::string(dialog.GetText()), "Name: \n" + Letters(23) + " \n" + Letters(15) + " saved.");
}

TEST_F(SystemDialogTest, DrawsTheDimTheFrameTheButtonsAndTheText) {
    CYesNoDialog dialog;
    OpenYesNo(dialog, 0, 0);
    ASSERT_NO_FATAL_FAILURE(StepUntilOpen(dialog));
    // A flag left set by an earlier draw would suppress the dim, which is expected as the first
    // quad.
    UiDimmedThisFrame = 0;
    dialog.DrawYesNo();
    const std::vector<SQuad> quads = Quads(Finish());

    // The dim: the whole back buffer, untextured black at alpha 204.
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads[0].texture, nullptr);
    EXPECT_EQ(quads[0].corners[0].color, 204u << 24);
    // The corners lie half a pixel before the pixel edge, so adding 0.5 gives the back buffer
    // size.
    EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 1920.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].y + 0.5f, 1080.0f);

    // The frame: nine quads of the atlas from entry 118 (cell 6 of row 7).
    const auto* atlas = D3DTextureOf(GetUiAtlas().texture);
    const auto* font = D3DTextureOf(GetFont().texture);
    int atlasQuads = 0;
    int glyphs = 0;
    bool frameFromEntry118 = false;
    for (const SQuad& quad : quads) {
        if (quad.texture == atlas) {
            ++atlasQuads;
            // Cells are 32 x 28, so cell 6 of row 7 starts at 192, 196. Dividing by 512 is exact
            // in float, which lets the comparison use ==.
            if (quad.corners[0].u == 192.0f / 512.0f && quad.corners[0].v == 196.0f / 512.0f)
                frameFromEntry118 = true;
        }
        if (quad.texture == font) ++glyphs;
    }
    EXPECT_TRUE(frameFromEntry118);
    // Nine slices, two buttons and the selected one's highlight.
    EXPECT_EQ(atlasQuads, 12);
    // There is one quad per character of the message; the buttons add none from the font texture.
    EXPECT_EQ(glyphs, 5) << "Quit?";
}

TEST_F(SystemDialogTest, TwoDialogsDimOnceUnlessTheSecondAlwaysDims) {
    for (const std::int32_t dimAlways : {0, 1}) {
        SCOPED_TRACE(dimAlways);
        CYesNoDialog first;
        COkDialog second;
        OpenYesNo(first, 0, 0);
        second.SetText("Saved.", CSystemDialog::kWrapWidth);
        second.LayoutOk();
        second.Open();
        second.dimAlways = dimAlways;
        // Cleared once for the pair, because both draws belong to the same frame: the first dims
        // and sets the flag, and the second then dims only if dimAlways is set.
        UiDimmedThisFrame = 0;
        first.DrawYesNo();
        second.DrawOk();
        int dims = 0;
        for (const SQuad& quad : Quads(Finish())) {
            // An untextured quad reaching the right edge of the back buffer is counted as a dim.
            if (quad.texture == nullptr && quad.corners[3].x + 0.5f == 1920.0f) ++dims;
        }
        EXPECT_EQ(dims, 1 + dimAlways);
    }
}

TEST_F(SystemDialogTest, AClosedDialogDrawsNothing) {
    CYesNoDialog dialog;
    OpenYesNo(dialog, 0, 0);
    // Close follows Open with no update between, and the draw must then give no quad, not even the
    // dim.
    dialog.Close();
    dialog.DrawYesNo();
    EXPECT_TRUE(Quads(Finish()).empty());
}

}  // namespace
