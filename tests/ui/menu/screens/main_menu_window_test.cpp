/*
 * Drives the main menu window one frame at a time with simulated pad presses and compares what it
 * asks, plays and hands out with tables of expected values. The fixture starts sound and tables
 * and unlocks the modes; a test then sets the progress record, opens the window through Open and
 * presses buttons through Press. The record must be set before Open, because the window takes its
 * starting cursor from it. One window object serves all rows of a table, so each row ends by
 * destroying it.
 */
#include "ui/menu/screens/main_menu_window.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/ui_fixture.h"

namespace {

// Bit 0 of a mode's byte in the record; the tests write 0 there for a locked mode.
constexpr std::uint8_t kAvailable = 0x1;
constexpr std::int32_t kNoSuspended = -1;
// Frames of the list's 0.35-s slide at 60 frames a second.
constexpr std::int32_t kSlideFrames = 21;

class MainMenuTest : public CUiFixture {
protected:
    // The record is fetched only after the tables have started, and each mode is unlocked so that
    // a test locks just the ones it names. The pads are reset last, so no press left from an
    // earlier test reaches the first update.
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        record = GetProgressRecord();
        for (std::int32_t mode = 0; mode < CMainMenuList::kPositionCount; ++mode)
            record->contentFlags.playModes[mode] = kAvailable;
        ResetPadStates();
    }

    // Undoes the setup in reverse order: the window goes before the tables and the base fixture.
    // The timers check covers both endings, since some tests destroy the window themselves and
    // others, or one stopped by a failed assertion, leave it open.
    void TearDown() override {
        if (window.list.timers != nullptr) window.Destroy();
        ResetPadStates();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // The window made with the cursor on a position, its entries slid in and the sounds so far dropped.
    void Open(std::int32_t cursor) {
        record->setup.playMode = static_cast<std::uint8_t>(cursor);
        ASSERT_EQ(window.Create(), 1);
        // The bound of 60 frames keeps a list that never settles from hanging the test; the
        // assertion below then reports it.
        for (int frame = 0; frame < 60 && window.list.IsSliding(); ++frame) window.Update(1.0f);
        ASSERT_FALSE(window.list.IsSliding());
        // Dropping the opening sounds lets the next TakeSounds return only what a press caused.
        TakeSounds();
    }

    // One frame with the buttons pressed by player 0; answers the window's update.
    std::int32_t Press(std::uint32_t buttons) {
        // The press lasts for exactly one update; left set, it would count again on the following
        // frame.
        GetPadState(0).pressed = buttons;
        const std::int32_t handed = window.Update(1.0f);
        GetPadState(0).pressed = 0;
        return handed;
    }

    CProgressRecord* record = nullptr;
    CMainMenuWindow window;
};

std::uint32_t Confirm() {
    return static_cast<std::uint32_t>(ConfirmButtonSetting);
}
// Cancel is whichever of kPadRR and kPadRD is not the confirm button, so the tests hold under both
// button settings.
std::uint32_t Cancel() {
    return ConfirmButtonSetting == static_cast<std::int32_t>(kPadRR) ? kPadRD : kPadRR;
}

// The order must match the dialogs array in the step test, which casts an array index to this
// type.
enum EDialog { kResume, kDiscard, kNotice, kQuit };

// A confirm or cancel on a position with the modes' availability, a suspended game and the notice bit; the
// dialogs answered in order; what the window asked, handed out and played on the press.
struct SStepCase {
    const char* name;
    std::int32_t cursor;
    std::uint32_t button;  // 0 confirm, 1 cancel
    // Bit n locks mode n: 0x2 locks mode 1 only.
    std::uint8_t lockedModes;
    // The mode of the suspended game; kNoSuspended also clears the record's snapshot mark.
    std::int32_t suspendedMode;
    bool noticeShown;
    std::uint8_t profileStage;
    // One entry per dialog in the order they open: 0 is yes, 1 is no. {1, 0} declines the resume
    // dialog and accepts the discard one.
    std::vector<std::int32_t> answers;
    std::vector<EDialog> asked;
    std::int32_t result;
    // Sounds of the press frame alone; those made while answering dialogs are not compared.
    std::vector<std::int32_t> sounds;
};

TEST_F(MainMenuTest, EachStepButtonAndFlagLeadsToItsDialogsResultAndSound) {
    const SStepCase cases[] = {
        {"plain entry", 0, 0, 0, kNoSuspended, true, 0, {}, {}, CMainMenuWindow::kResultChosen, {2}},
        {"locked entry buzzes", 1, 0, 0x2, kNoSuspended, true, 0, {}, {}, CMainMenuWindow::kResultNone, {5}},
        {"same mode resumes", 1, 0, 0, 1, true, 0, {0}, {kResume}, CMainMenuWindow::kResultResume, {2}},
        {"same mode, no then no",
         1,
         0,
         0,
         1,
         true,
         0,
         {1, 1},
         {kResume, kDiscard},
         CMainMenuWindow::kResultNone,
         {2}},
        {"same mode, no then yes starts anew",
         1,
         0,
         0,
         1,
         true,
         0,
         {1, 0},
         {kResume, kDiscard},
         CMainMenuWindow::kResultChosen,
         {2}},
        {"other mode asks to discard",
         0,
         0,
         0,
         1,
         true,
         0,
         {0},
         {kDiscard},
         CMainMenuWindow::kResultChosen,
         {2}},
        {"entries from 3 never ask", 3, 0, 0, 3, true, 0, {}, {}, CMainMenuWindow::kResultChosen, {2}},
        {"first notice",
         2,
         0,
         0,
         kNoSuspended,
         false,
         0,
         {0},
         {kNotice},
         CMainMenuWindow::kResultChosen,
         {2}},
        {"notice then resume",
         1,
         0,
         0,
         1,
         false,
         0,
         {0, 0},
         {kNotice, kResume},
         CMainMenuWindow::kResultResume,
         {2}},
        {"quit yes", 5, 0, 0, kNoSuspended, true, 0, {0}, {kQuit}, CMainMenuWindow::kResultChosen, {2}},
        {"quit no", 5, 0, 0, kNoSuspended, true, 0, {1}, {kQuit}, CMainMenuWindow::kResultNone, {2}},
        {"profile entry over a played profile",
         2,
         0,
         0,
         kNoSuspended,
         true,
         1,
         {},
         {},
         CMainMenuWindow::kResultChosen,
         {2}},
        {"cancel", 3, 1, 0, kNoSuspended, true, 0, {}, {}, CMainMenuWindow::kResultBack, {4}},
    };
    for (const SStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t mode = 0; mode < CMainMenuList::kPositionCount; ++mode)
            record->contentFlags.playModes[mode] = (c.lockedModes >> mode) & 1 ? 0 : kAvailable;
        record->snapshot.holdsSnapshot = c.suspendedMode != kNoSuspended ? 1 : 0;
        record->snapshot.head.playMode = static_cast<std::uint32_t>(c.suspendedMode);
        // Overwrites the whole flag word, so no bit from the previous case survives.
        record->FlagWord() = c.noticeShown ? CMainMenuWindow::kFlagNoticeShown : 0;
        record->profile.playKind = c.profileStage;
        Open(c.cursor);
        if (HasFatalFailure()) return;

        CSystemDialog* dialogs[4] = {&window.resumeDialog, &window.discardDialog, &window.noticeDialog,
                                     &window.quitDialog};
        std::int32_t lastState[4] = {};
        // The states are taken before the press, so a dialog that starts opening on that very
        // frame still shows as a change from closed.
        for (int d = 0; d < 4; ++d) lastState[d] = dialogs[d]->GetState();
        std::int32_t handed = Press(c.button == 0 ? Confirm() : Cancel());
        EXPECT_EQ(TakeSounds(), c.sounds);
        std::vector<EDialog> asked;
        std::size_t answer = 0;
        // Starts at 1 because the press was already one update. Cases expecting no result run to
        // the limit of 400, which also shows that none arrives late.
        std::int32_t frames = 1;
        for (; frames < 400 && handed == CMainMenuWindow::kResultNone; ++frames) {
            ReleaseDialogPads();
            for (int d = 0; d < 4; ++d) {
                const std::int32_t state = dialogs[d]->GetState();
                // Only the change from closed to opening is recorded, so a dialog is listed once
                // however many frames it takes to open.
                if (state == CSystemDialog::kStateOpening && lastState[d] == CSystemDialog::kStateClosed)
                    asked.push_back(static_cast<EDialog>(d));
                if (state == CSystemDialog::kStateOpen && answer < c.answers.size()) {
                    PressForDialog(*dialogs[d], c.answers[answer]);
                    // An answer is used up only when the helper pressed confirm. After any other
                    // press the same answer is tried again on the next frame.
                    if (static_cast<std::int32_t>(GetPadState(0).pressed) == ConfirmButtonSetting) ++answer;
                }
                lastState[d] = state;
            }
            handed = window.Update(1.0f);
        }
        ReleaseDialogPads();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(handed, c.result);
        if (c.result == CMainMenuWindow::kResultChosen && c.cursor == 5) {
            EXPECT_EQ(window.GetSelectedItem(), 5);
        }
        if (c.result == CMainMenuWindow::kResultBack) {
            EXPECT_GE(frames, kSlideFrames) << "cancel hands its result out after the fade";
        }
        if (c.profileStage != 0) {
            // Fewer than 21 frames means the result came without waiting for a full slide of the
            // list.
            EXPECT_LT(frames, kSlideFrames) << "the menu stays for the profile slot screen";
            EXPECT_EQ(window.list.closing, 0);
        }
        if (!c.noticeShown) {
            EXPECT_NE(record->FlagWord() & CMainMenuWindow::kFlagNoticeShown, 0u);
        }
        // A result is handed out once.
        EXPECT_EQ(window.Update(1.0f), CMainMenuWindow::kResultNone);
        window.Destroy();
        TakeSounds();
    }
}

// The notice shows once: with its bit stored the second confirm goes straight on.
TEST_F(MainMenuTest, TheNoticeIsShownOnlyOnce) {
    record->FlagWord() = CMainMenuWindow::kFlagNoticeShown;
    Open(1);
    Press(Confirm());
    for (int frame = 0; frame < 4; ++frame) window.Update(1.0f);
    EXPECT_EQ(window.noticeDialog.GetState(), CSystemDialog::kStateClosed);
    // Reads the result the window holds, so the test does not depend on the frame in which Update
    // hands it out.
    EXPECT_EQ(window.result, CMainMenuWindow::kResultChosen);
}

// The last chosen mode byte places the cursor, clamped to the list.
TEST_F(MainMenuTest, TheCursorStartsOnTheLastChosenModeClamped) {
    const struct {
        std::uint8_t last;
        std::int32_t cursor;
    } cases[] = {{0, 0}, {4, 4}, {6, 6}, {9, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.last});
        Open(c.last);
        EXPECT_EQ(window.list.cursor, c.cursor);
        // Position 6 reports item 0. A stored 9 is therefore clamped to cursor 6 and selects item
        // 0.
        EXPECT_EQ(window.GetSelectedItem(), c.cursor == 6 ? 0 : c.cursor);
        window.Destroy();
    }
}

// The cursor wraps between the first and last entries and steps over locked modes the way it moved; with
// no mode available it stays, silent, and a confirm buzzes.
TEST_F(MainMenuTest, TheCursorWrapsAndSkipsLockedModes) {
    struct SCase {
        std::int32_t from;
        std::uint32_t button;
        std::uint8_t lockedModes;
        std::int32_t to;
        std::vector<std::int32_t> sounds;
    };
    // With 0x30, up from 0 wraps to 5, finds 5 and 4 locked and stops on 3. With 0x21, down from 4
    // passes locked 5, wraps past locked 0 and stops on 1. The wrap joins 0 and 5, so position 6
    // is not reached.
    const SCase cases[] = {
        {0, kPadLU, 0, 5, {0}},    {5, kPadLD, 0, 0, {0}},    {0, kPadLU, 0x30, 3, {0}},
        {1, kPadLD, 0x0C, 4, {0}}, {4, kPadLD, 0x21, 1, {0}}, {2, kPadLU, 0x3F, 2, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " locked " << int{c.lockedModes});
        for (std::int32_t mode = 0; mode < CMainMenuList::kPositionCount; ++mode)
            record->contentFlags.playModes[mode] = (c.lockedModes >> mode) & 1 ? 0 : kAvailable;
        Open(c.from);
        Press(c.button);
        EXPECT_EQ(window.list.cursor, c.to);
        EXPECT_EQ(TakeSounds(), c.sounds);
        // 0x3F locks modes 0 to 5, so the cursor has nowhere to go. The confirm must also leave
        // the step idle, not just buzz.
        if (c.lockedModes == 0x3F) {
            Press(Confirm());
            EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
            EXPECT_EQ(window.step, CMainMenuWindow::kStepIdle);
        }
        window.Destroy();
    }
}

// Slide k runs from k x 0.05 s for 0.1 s; once an entry is chosen it leaves last and the others close up.
TEST_F(MainMenuTest, EntriesSlideInTurnAndTheChosenOneLeavesLast) {
    Open(3);
    // The 1 is not a position: the chosen entry is 3, where Open put the cursor. Entries before it
    // keep their slide number and those after it move down by one, so position 4 takes slide 3.
    window.list.SetSelected(1);
    EXPECT_EQ(window.list.SlideOfPosition(3), CMainMenuList::kChosenSlide);
    EXPECT_EQ(window.list.SlideOfPosition(2), 2);
    EXPECT_EQ(window.list.SlideOfPosition(4), 3);
    // 0.1 s into the closing slide.
    for (int frame = 0; frame < 6; ++frame) window.list.Update(1.0f);
    // At 0.1 s slide 0 has run its full 0.1 s, slide 1 started at 0.05 s and is halfway, and slide
    // 2 is just starting.
    const struct {
        std::int32_t slide;
        float progress;
    } cases[] = {{0, 1.0f}, {1, 0.5f}, {2, 0.0f}, {6, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(window.list.GetSlideProgress(c.slide), c.progress, 1e-3f) << c.slide;
    // Brings the total to 27 frames, 0.45 s, past the end of slide 6 at 6 x 0.05 + 0.1 = 0.4 s.
    for (int frame = 0; frame < kSlideFrames; ++frame) window.list.Update(1.0f);
    EXPECT_FALSE(window.list.IsSliding());
    EXPECT_EQ(window.list.GetSlideProgress(6), 1.0f);
}

}  // namespace
