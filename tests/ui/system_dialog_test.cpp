#include "ui/system_dialog.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SystemDialog, StartsClosedAndLaysOutBothForms) {
    CSystemDialog dialog;
    EXPECT_EQ(dialog.GetKind(), 9);
    EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(dialog.GetWidth(), 576);
    EXPECT_EQ(dialog.Update(1.0f), 0);

    struct SLayoutCase {
        int defaultChoice;  // -1: the one-button form
        int buttons;
        int choice;
    };
    const SLayoutCase cases[] = {{0, 2, 0}, {1, 2, 1}, {7, 2, 0}, {-1, 1, 0}};
    for (const SLayoutCase& c : cases) {
        if (c.defaultChoice < 0) {
            dialog.LayoutOk();
        } else {
            dialog.LayoutYesNo(c.defaultChoice);
        }
        EXPECT_EQ(dialog.GetButtonCount(), c.buttons) << c.defaultChoice;
        EXPECT_EQ(dialog.GetChoice(), c.choice) << c.defaultChoice;
        EXPECT_EQ(dialog.GetWidth(), 352);
        EXPECT_EQ(dialog.GetHeight(), 302);
        EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateClosed) << "layout does not open";
    }
}

TEST(SystemDialog, AnswersOnlyWhileOpenWithAButtonItHas) {
    struct SAnswerCase {
        bool yesNo;
        int button;
        bool taken;
        bool choice0;
        bool choice1;
    };
    const SAnswerCase cases[] = {
        {true, 0, true, true, false},    {true, 1, true, false, true},  {true, 2, false, false, false},
        {true, -1, false, false, false}, {false, 0, true, true, false}, {false, 1, false, false, false},
    };
    for (const SAnswerCase& c : cases) {
        CSystemDialog dialog;
        c.yesNo ? dialog.LayoutYesNo(0) : dialog.LayoutOk();
        EXPECT_FALSE(dialog.Answer(c.button)) << "a closed dialog takes no answer";
        dialog.Open();
        EXPECT_EQ(dialog.Update(1.0f), 1);
        EXPECT_EQ(dialog.Answer(c.button), c.taken) << c.button;
        EXPECT_EQ(dialog.GetState(), c.taken ? CSystemDialog::kStateAnswered : CSystemDialog::kStateOpen);
        EXPECT_EQ(dialog.IsAnsweredWithChoice0(), c.choice0) << c.button;
        EXPECT_EQ(dialog.IsAnsweredWithChoice1(), c.choice1) << c.button;
        EXPECT_EQ(dialog.Update(1.0f), 1) << "answered is still open";
        if (c.taken) {
            EXPECT_FALSE(dialog.Answer(0)) << "the first answer stands";
        }
        dialog.Close();
        EXPECT_EQ(dialog.Update(1.0f), 0);
        EXPECT_FALSE(dialog.IsAnsweredWithChoice0() || dialog.IsAnsweredWithChoice1());
    }
}

TEST(SystemDialog, TextsLongerThanTheLimitAreIgnored) {
    CSystemDialog dialog;
    dialog.SetText("Save your progress?", 528);
    EXPECT_STREQ(dialog.GetText(), "Save your progress?");
    EXPECT_EQ(dialog.GetWrapWidth(), 528);

    const std::string longest(CSystemDialog::kTextLimit, 'a');
    dialog.SetText(longest.c_str(), 400);
    EXPECT_EQ(dialog.GetText(), longest);
    EXPECT_EQ(dialog.GetWrapWidth(), 400);

    const std::string tooLong(CSystemDialog::kTextLimit + 1, 'b');
    dialog.SetText(tooLong.c_str(), 300);
    dialog.SetText(nullptr, 200);
    EXPECT_EQ(dialog.GetText(), longest);
    EXPECT_EQ(dialog.GetWrapWidth(), 400);
}

}  // namespace
