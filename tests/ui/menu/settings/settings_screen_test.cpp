/*
 * Drives the settings menu (37) and its pad options (42) and volume (43) screens with pad steps
 * over a progress record. Each option screen edits a working copy in current, which it fills on
 * entry. Pad options reach the record only on apply, while volumes are written as they move, so a
 * discard has to restore them. The menu itself either opens another screen or hands over to the
 * save-data scene state and later acts on the requests that state leaves behind.
 */
#include "ui/menu/settings/settings_menu_screen.h"
#include "ui/menu/settings/settings_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;

// The pad options and volume screens under the settings menu's screen 37, over a record whose options the
// tests set.
class SettingsScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        Register({37, 42, 43});
        // The four pad bytes are 0, 1, 1, 0, so the two players differ and swapped bytes would
        // show. They can be set after Register because the screens read the record on entry.
        record->options[33] = 0;
        record->options[34] = 1;
        record->options[65] = 1;
        record->options[66] = 0;
        // Level 10 of 15 leaves room to move in both directions.
        for (std::uint32_t i = 4; i < 8; ++i) record->options[i] = 10;
    }
    template <class T>
    T* Screen(std::int32_t id) {
        return dynamic_cast<T*>(manager->GetScreen(id));
    }
    void Down(std::int32_t rows) {
        for (std::int32_t i = 0; i < rows; ++i) Step(kPadLD);
        TakeSounds();
    }
    // Answers the screen manager's open question with its first button.
    void AnswerYes() {
        // The dialog needs some frames to open, and its choice is set only after that. Confirm is
        // then repeated until it closes, with 60 steps as the limit for each wait.
        for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateOpen; ++i) Step();
        manager->dialog.chosen = 0;
        for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateClosed; ++i) Step(kConfirm);
    }
};

TEST_F(SettingsScreenTest, PadOptionsApplyWritesTheirFourBytesButNeverThePadSwitches) {
    // The switches get different values, 0 and 1, so an apply that forced both to either value
    // would be noticed.
    record->options[32] = 0;
    record->options[64] = 1;
    Enter(37);
    Enter(42);
    auto* screen = Screen<CPadOptionsScreen>(42);
    ASSERT_NE(screen, nullptr);
    // The working copy holds options 33, 34, 65 and 66 in that order, so the right press below
    // changes option 33.
    EXPECT_EQ(std::vector<std::uint8_t>(screen->current, screen->current + 4),
              (std::vector<std::uint8_t>{0, 1, 1, 0}));
    Step(kPadLR);
    EXPECT_EQ(screen->current[0], 1);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundMove});
    // Four option rows come first, then defaults on row 4 and apply on row 5.
    Down(5);
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    Settle();
    EXPECT_EQ(manager->CurrentId(), 37);
    EXPECT_EQ(record->options[33], 1);
    EXPECT_EQ(record->options[34], 1);
    EXPECT_EQ(record->options[65], 1);
    EXPECT_EQ(record->options[66], 0);
    EXPECT_EQ(record->options[32], 0);
    EXPECT_EQ(record->options[64], 1);
    EXPECT_EQ(GetPadState(1).vibrationEnabled, 1) << "the options block is applied";
}

TEST_F(SettingsScreenTest, PadOptionDefaultsAreOneForBothPlayers) {
    Enter(37);
    Enter(42);
    auto* screen = Screen<CPadOptionsScreen>(42);
    ASSERT_NE(screen, nullptr);
    Down(4);
    Step(kConfirm);
    EXPECT_EQ(std::vector<std::uint8_t>(screen->current, screen->current + 4),
              (std::vector<std::uint8_t>{1, 1, 1, 1}));
    // The button fills only the working copy; option 33 was 0 and stays 0 until an apply.
    EXPECT_EQ(record->options[33], 0) << "defaults are shown until applied";
}

TEST_F(SettingsScreenTest, AVolumeChangeIsHeardAtOnceAndADiscardPutsTheOldLevelBack) {
    Enter(37);
    Enter(43);
    auto* screen = Screen<CVolumeScreen>(43);
    ASSERT_NE(screen, nullptr);
    Step(kPadLL);
    EXPECT_EQ(screen->current[0], 9);
    EXPECT_EQ(record->options[4], 9) << "committed as it moves";
    // Levels run from 0 to 15 and the player takes them as a fraction, so 9 becomes 0.6.
    EXPECT_FLOAT_EQ(CSoundSystem::GetBgmPlayer().volumeOption, 9.0f / 15.0f);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundMove});
    // The record already holds 9, so the change is found by comparing with the level on entry, and
    // that same level, 10, is what a discard writes back.
    Step(kCancel);
    EXPECT_NE(manager->dialog.GetState(), CSystemDialog::kStateClosed) << "a change asks first";
    AnswerYes();
    Settle();
    EXPECT_EQ(manager->CurrentId(), 37);
    EXPECT_EQ(record->options[4], 10);
    EXPECT_FLOAT_EQ(CSoundSystem::GetBgmPlayer().volumeOption, 10.0f / 15.0f);
}

TEST_F(SettingsScreenTest, VolumeLevelsStopAtTheirEndsWithoutWrapping) {
    // Must be set before Enter, which copies the record into the screen.
    record->options[5] = 15;
    Enter(37);
    Enter(43);
    auto* screen = Screen<CVolumeScreen>(43);
    ASSERT_NE(screen, nullptr);
    Down(1);
    Step(kPadLR);
    EXPECT_EQ(screen->current[1], 15);
    // A press against the end changes nothing and makes no move sound, unlike the choice rows of
    // the display page, which wrap.
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(SettingsScreenTest, RestoreDefaultsSetsFullVolumeAtOnceAndApplyKeepsIt) {
    Enter(37);
    Enter(43);
    auto* screen = Screen<CVolumeScreen>(43);
    ASSERT_NE(screen, nullptr);
    Down(4);
    Step(kConfirm);
    // Unlike the pad defaults, these reach the record and the sound system without an apply: 15 /
    // 15 gives full volume.
    for (std::uint32_t i = 4; i < 8; ++i) EXPECT_EQ(record->options[i], 15) << i;
    EXPECT_FLOAT_EQ(GetSeManager().effectVolumeOption, 1.0f);
    // One step down from defaults lands on apply, which must leave the levels just written as they
    // are.
    Step(kPadLD);
    Step(kConfirm);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 37);
    for (std::uint32_t i = 4; i < 8; ++i) EXPECT_EQ(record->options[i], 15) << i;
}

TEST_F(SettingsScreenTest, CancelWithoutAChangeLeavesAtOnce) {
    Enter(37);
    Enter(43);
    Step(kCancel);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundBack});
    Settle();
    EXPECT_EQ(manager->CurrentId(), 37);
    EXPECT_EQ(manager->dialog.GetState(), CSystemDialog::kStateClosed);
}

TEST_F(SettingsScreenTest, AnsweringNoStaysWithTheNewLevels) {
    Enter(37);
    Enter(43);
    auto* screen = Screen<CVolumeScreen>(43);
    ASSERT_NE(screen, nullptr);
    Step(kPadLL);
    Step(kCancel);
    for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateOpen; ++i) Step();
    // The choice is left alone, so confirm takes the default answer, no. The dialog closes, the
    // screen stays and option 4 keeps the 9.
    for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateClosed; ++i) Step(kConfirm);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 43);
    EXPECT_EQ(record->options[4], 9);
    EXPECT_EQ(screen->discardFlag, 0);
}

}  // namespace

namespace {

class SettingsMenuScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // Screens 40 to 44 are registered along with the menu so that each item that opens a
        // screen has its target.
        Register({37, 40, 41, 42, 43, 44});
        GetSceneStateManager().requestedId = kSceneStateNone;
    }
    void TearDown() override {
        // The save item changes the global scene state, so both ids are cleared for the tests that
        // follow.
        GetSceneStateManager().requestedId = kSceneStateNone;
        GetSceneStateManager().currentId = kSceneStateNone;
        CMenuScreenFixture::TearDown();
    }
    void SelectItem(std::int32_t item) {
        // Counts from the first item, so it is right only just after entering the menu.
        for (std::int32_t i = 0; i < item; ++i) Step(kPadLD);
        TakeSounds();
    }
};

class SettingsMenuItemTest : public SettingsMenuScreenTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SettingsMenuItemTest, ItemsTwoToSixOpenTheOptionScreens) {
    Enter(37);
    SelectItem(GetParam());
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    // Waits only until another screen becomes current and gives up after 120 steps, so an item
    // that opens nothing fails on the check below.
    for (int i = 0; i < 120 && manager->CurrentId() == 37; ++i) Step();
    // Item 2 opens screen 40 and item 6 opens screen 44.
    EXPECT_EQ(manager->CurrentId(), GetParam() + 38);
}

// The end of the range is excluded, so the items are 2 to 6.
INSTANTIATE_TEST_SUITE_P(Items, SettingsMenuItemTest, ::testing::Range(2, 7));

TEST_F(SettingsMenuScreenTest, SaveAndLoadEnterTheSaveDataStateAndItsAnswersComeBack) {
    Enter(37);
    auto* screen = dynamic_cast<CSettingsMenuScreen*>(manager->GetScreen(37));
    ASSERT_NE(screen, nullptr);
    SelectItem(1);
    Step(kConfirm);
    EXPECT_EQ(GetSceneStateManager().currentId, 3);
    EXPECT_EQ(GetSceneStateManager().enterArgs[0], 1);
    EXPECT_EQ(manager->CurrentId(), 37) << "the screens stay in place";
    // Both ids are cleared so that the next 3 can come only from a new entry and not from the
    // first one.
    GetSceneStateManager().currentId = kSceneStateNone;
    GetSceneStateManager().requestedId = kSceneStateNone;
    // A failed save: the save-data state is entered again with 2.
    screen->resumeRequest = CSettingsMenuScreen::kResumeSaveAgain;
    // A single update must act on the request and reset it to 0, or the state would be entered
    // again on each following frame.
    Step();
    EXPECT_EQ(GetSceneStateManager().currentId, 3);
    EXPECT_EQ(GetSceneStateManager().enterArgs[0], 2);
    EXPECT_EQ(screen->resumeRequest, 0);
    // Saved: the menu goes back at once.
    screen->leaveRequest = 1;
    Step();
    EXPECT_EQ(screen->leaveRequest, 0);
    Settle();
    EXPECT_NE(manager->CurrentId(), 37);
}

}  // namespace
