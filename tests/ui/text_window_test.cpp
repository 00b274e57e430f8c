/*
 * Runs a text window on a started UI system: a text is broken into lines by pixel width, scrolled
 * by pad input, drawn and finally answered. Step feeds the first player's pad state to one Update
 * and clears it again, so a button lasts a single update. Each window is reset before a text is
 * set.
 */
#include "ui/text_window.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

// n three-byte letters that the font does not hold: 24 pixels each whatever its own widths.
std::string Letters(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xE3\x81\x82";
    return text;
}

class TextWindowTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it is checked before the
        // UI starts on a half-made fixture.
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        ASSERT_EQ(InitUiSystem(), 1);
        ResetPadStates();
    }
    void TearDown() override {
        ResetPadStates();
        ShutdownUiSystem();
        CUiFixture::TearDown();
    }

    static std::int32_t Step(CTextWindow& window, std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
        GetPadState(0).pressed = pressed;
        GetPadState(0).repeat = repeat;
        const std::int32_t result = window.Update(1.0f);
        GetPadState(0).pressed = 0;
        GetPadState(0).repeat = 0;
        return result;
    }
};

TEST_F(TextWindowTest, ATextIsLaidOutIntoLinesAtBlanksNewlinesAndTheWidth) {
    CTextWindow window;
    window.Reset(3, 0);
    EXPECT_FALSE(window.HasText());
    // Ten letters are 240 pixels: a 250-pixel line holds ten, the eleventh goes on.
    const std::string word = Letters(6);
    const std::string text = word + " " + word + "\n\n" + Letters(25);
    ASSERT_EQ(window.SetText(text.c_str(), 250), 6);
    EXPECT_TRUE(window.HasText());
    EXPECT_EQ(window.GetLine(0), word);
    EXPECT_EQ(window.GetLine(1), word);
    EXPECT_STREQ(window.GetLine(2), "");
    // An unbroken run is cut at the width.
    EXPECT_EQ(window.GetLine(3), Letters(10));
    EXPECT_EQ(window.GetLine(4), Letters(10));
    EXPECT_EQ(window.GetLine(5), Letters(5));
    EXPECT_STREQ(window.GetLine(6), "");
    EXPECT_STREQ(window.GetLine(-1), "");

    // Nothing to lay out: empty.
    EXPECT_EQ(window.SetText(nullptr), 0);
    EXPECT_EQ(window.SetText(""), 0);
    EXPECT_FALSE(window.HasText());
}

TEST_F(TextWindowTest, TheTwoHundredAndFiftySixthLineIsRefused) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    CTextWindow window;
    window.Reset(0, 0);
    // Lines past the capacity are dropped, and the 255 before them are kept.
    ASSERT_EQ(window.SetText(text.c_str()), CTextWindow::kLineCapacity);
    EXPECT_STREQ(window.GetLine(254), "line 254");
    EXPECT_STREQ(window.GetLine(255), "");
}

TEST_F(TextWindowTest, ThePlayerScrollsThePageAndTheAnswerEmptiesTheWindow) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "row " + std::to_string(i) + "\n";
    CTextWindow window;
    window.Reset(3, 0);
    ASSERT_EQ(window.SetText(text.c_str()), 12);
    // Past the opening slide and the input delay.
    for (int i = 0; i < 30; ++i) Step(window);
    Step(window, 0, kPadLD);
    EXPECT_EQ(window.topLine, 1);
    for (int i = 0; i < 10; ++i) Step(window, 0, kPadLD);
    // Twelve rows less a page of eight leave 4 as the last top line; the ten steps down stop
    // there, and one step up gives 3.
    EXPECT_EQ(window.topLine, 12 - CTextWindow::kPageLines);
    Step(window, 0, kPadLU);
    EXPECT_EQ(window.topLine, 3);
    window.DrawText();
    EXPECT_FALSE(Finish().Draws().empty());

    // The other player's confirm does not answer it.
    GetPadState(1).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
    Step(window);
    GetPadState(1).pressed = 0;
    Step(window, static_cast<std::uint32_t>(ConfirmButtonSetting));
    std::int32_t answered = 0;
    // The confirming update's own result is not used; the answer comes from a later one, and the
    // bound of 60 ends the loop if it never does.
    for (int i = 0; i < 60 && answered == 0; ++i) answered = Step(window);
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(window.HasText());
    // The answer is reported once: the emptied window returns 0.
    EXPECT_EQ(Step(window), 0);
}

}  // namespace
