/*
 * Checks how the button configuration screen rebinds the two players' pads and keys. The fixture
 * hands the screen its own key configuration and keyboard, so a test can read the key sets, the
 * button maps in the record's options and the screen's state side by side. Most tests follow one
 * path: enter the screen, pick a player, pick an action, then press a pad button or key while the
 * screen waits. Edits show at once in the maps and key sets, Commit writes the key bytes, and
 * Revert puts the earlier bindings back.
 */
#include "ui/menu/settings/button_config_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/input_config.h"
#include "app/keyboard.h"
#include "game/data/progress_record.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"

namespace {

// The key slot of each configurable button, as the key configuration lays its sets out.
constexpr int kSlotOf[22] = {4, 6, 7, 5, 8, 10, 9, 11, 17, 16, 2, 1, 3, 0, 14, 13, 15, 12, 20, 19, 21, 18};

// Key codes, all with names and none in two sets: the shared set 2.., the first player's 41.., the second's 65...
std::uint8_t KeyOf(int set, int slot) {
    // Slot 6 gives 8 in the shared set, 47 in the first player's and 71 in the second's, so a key
    // code alone tells which set it came from.
    return static_cast<std::uint8_t>(set == 0 ? 2 + slot : 41 + 24 * (set - 1) + slot);
}

class ButtonConfigTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that call, so it has to be checked
        // here before the manager and record are used.
        if (HasFatalFailure()) return;
        Register({37, 41});
        for (int set = 0; set < kKeySetCount; ++set) {
            for (int slot = 0; slot < kKeySlotCount; ++slot) keys.defaultKeySets[set][slot] = KeyOf(set, slot);
        }
        // The sets must be filled from the defaults before the loop below reads them through
        // GetButtonKey. Set 0 is the shared one, hence who + 1 for a player's own set.
        keys.ResetKeySets();
        keys.keyboard = &keyboard;
        for (int who = 0; who < 2; ++who) {
            for (int i = 0; i < 22; ++i) {
                Map(who)[i] = static_cast<std::uint8_t>(i);
                KeyBytes(who)[i] = keys.GetButtonKey(who + 1, i);
            }
        }
        screen = dynamic_cast<CButtonConfigScreen*>(manager->GetScreen(41));
        ASSERT_NE(screen, nullptr);
        screen->keyConfig = &keys;
    }
    // Each player has a 32-byte stride in the options, of which the tests use the first 22 bytes:
    // maps at 36 and 68, key bytes at 96 and 128.
    std::uint8_t* Map(int who) { return record->options + 36 + 32 * who; }
    std::uint8_t* KeyBytes(int who) { return record->options + 96 + 32 * who; }
    // From the main list's row to the action list's action.
    void OpenActions(int mainRow, int action) {
        // A test that loops may already stand on screen 37 after cancelling out of 41, and then
        // only 41 is entered.
        if (manager->CurrentId() != 37) Enter(37);
        Enter(41);
        for (int i = 0; i < mainRow; ++i) Step(kPadLD);
        Step(kConfirm);
        ASSERT_EQ(screen->state, CButtonConfigScreen::kStateActions);
        for (int i = 0; i < action; ++i) Step(kPadLD);
        ASSERT_EQ(screen->action, action);
        Step(kConfirm);
        ASSERT_EQ(screen->state, CButtonConfigScreen::kStateWaiting);
        TakeSounds();
    }
    void PressKey(int code) {
        // The key is down for a single frame. It is released afterwards so that a later Step does
        // not bind it a second time.
        keyboard.state[code] = 0x80;
        Step();
        keyboard.state[code] = 0;
    }
    void PressPad(int who, std::uint32_t bits) {
        CPadState& pad = GetPadState(who);
        pad.pressed = pad.held = bits;
        // Step takes bits for the first player only; the second player's press reaches the screen
        // through the pad state alone.
        Step(who == 0 ? bits : 0);
        pad.pressed = pad.held = 0;
    }

    CKeyboard keyboard;
    CInputConfig keys;
    CButtonConfigScreen* screen = nullptr;
};

TEST(ButtonConfigTables, PadPriorityAndKeyNames) {
    struct SPad {
        std::uint32_t bits;
        std::uint8_t button;
    };
    // Each pair joins two neighbours in the priority order, so the rows together chain it from RR
    // down to START. L3 and R3 are not bindable and give 22, one past the last button, the same as
    // no press.
    const SPad pads[] = {
        {kPadRR | kPadRD, 3}, {kPadRD | kPadRL, 2}, {kPadRL | kPadRU, 0}, {kPadRU | kPadR1, 1},
        {kPadR1 | kPadR2, 5}, {kPadR2 | kPadL1, 7}, {kPadL1 | kPadL2, 4}, {kPadL2 | kPadSelect, 6},
        {kPadSelect | kPadStart, 8}, {kPadStart, 9}, {kPadL3 | kPadR3, 22}, {0, 22},
    };
    for (const SPad& pad : pads) EXPECT_EQ(CButtonConfigScreen::GetPressedPadButton(pad.bits), pad.button) << pad.bits;
    struct SKey {
        std::int32_t code;
        std::int32_t text;
    };
    // Text 0 means the code has no name, which makes the screen refuse it as a binding. Code 0
    // does have a text of its own, 84.
    const SKey names[] = {{0, 84},    {39, 123},  {40, 0},    {41, 124},  {85, 168},  {86, 167},
                          {89, 0},    {100, 170}, {157, 182}, {199, 187}, {221, 199}, {222, 0}, {255, 0}};
    for (const SKey& key : names) EXPECT_EQ(CButtonConfigScreen::KeyNameText(key.code), key.text) << key.code;
}

TEST_F(ButtonConfigTest, APadButtonSwapsWithItsHolderAndTheKeysStayWithTheActions) {
    OpenActions(0, 2);
    // Both keys are read before the press because the swap moves them. Button 2 starts with key 48
    // (slot 7) and button 3 with key 46 (slot 5).
    const std::uint8_t keyOfAction2 = keys.GetButtonKey(1, 2);
    const std::uint8_t keyOfAction3 = keys.GetButtonKey(1, 3);
    PressPad(0, kPadRR | kPadRD);
    EXPECT_EQ(Map(0)[2], 3) << "RR outranks RD";
    EXPECT_EQ(Map(0)[3], 2);
    // The key is looked up through the new map: action 2 now has button 3, so button 3 must have
    // taken over key 48, and button 2 key 46.
    EXPECT_EQ(keys.GetButtonKey(1, Map(0)[2]), keyOfAction2);
    EXPECT_EQ(keys.GetButtonKey(1, Map(0)[3]), keyOfAction3);
    EXPECT_EQ(screen->state, CButtonConfigScreen::kStateActions);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{2});
    EXPECT_FALSE(screen->IsUnchanged());
}

TEST_F(ButtonConfigTest, RefusalsLeaveEveryBindingAsItWas) {
    struct SCase {
        int mainRow;
        int action;
        int key;            // -1: a pad press instead
        int sharedHolder;   // >= 0: this key is put on slot 22 of the edited set first
        std::int32_t text;
    };
    const SCase cases[] = {
        {0, 10, -1, -1, 53},                  // pad buttons bind actions 0..9 only
        {0, 1, 40, -1, 53},                   // key 40 has no name
        {0, 1, 89, -1, 53},                   // neither has an unlisted code
        {0, 1, KeyOf(2, 6), -1, 55},          // the second player's key, for the first
        {1, 1, KeyOf(1, 6), -1, 54},          // the first player's key, for the second
        {0, 1, 156, 156, 55},                 // a fixed slot's key
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.key);
        const int set = c.mainRow + 1;
        // Slot 22 belongs to none of the 22 buttons, so a key placed there cannot be swapped away.
        // It is set before the snapshot so that the comparison below includes it.
        if (c.sharedHolder >= 0) keys.keySets[set][22] = static_cast<std::uint32_t>(c.sharedHolder);
        OpenActions(c.mainRow, c.action);
        std::uint32_t before[kKeySetCount][kKeySlotCount];
        std::copy(&keys.keySets[0][0], &keys.keySets[0][0] + kKeySetCount * kKeySlotCount, &before[0][0]);
        const std::vector<std::uint8_t> mapBefore(Map(c.mainRow), Map(c.mainRow) + 22);
        if (c.key < 0)
            PressPad(c.mainRow, kPadRU);
        else
            PressKey(c.key);
        EXPECT_EQ(screen->messageText, c.text);
        EXPECT_NE(screen->message.GetState(), CSystemDialog::kStateClosed);
        EXPECT_EQ(screen->state, CButtonConfigScreen::kStateActions);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{5});
        EXPECT_TRUE(std::equal(&before[0][0], &before[0][0] + kKeySetCount * kKeySlotCount, &keys.keySets[0][0]));
        EXPECT_EQ(std::vector<std::uint8_t>(Map(c.mainRow), Map(c.mainRow) + 22), mapBefore);
        // The list waits for the message to close.
        const std::int32_t action = screen->action;
        // With the message open, Down must not move the selection; otherwise the player would be
        // changing a list behind the dialog.
        Step(kPadLD);
        EXPECT_EQ(screen->action, action);
        screen->message.Close();
        // Removes the key put on slot 22 before the next case. The first Cancel then leaves the
        // action list and the second the screen, so OpenActions can start over.
        keys.ResetKeySets();
        Step(kCancel);
        Step(kCancel);
        Settle();
    }
}

TEST_F(ButtonConfigTest, AKeyForAHighActionIsTakenAndSwapsInsideTheSet) {
    // Action 12 is past the ten that accept pad buttons, but keys are open to it. Button 5 holds
    // key 51 (slot 10) and button 12 key 44 (slot 3); after the press they have changed places.
    OpenActions(0, 12);
    const std::uint8_t wanted = keys.GetButtonKey(1, 5);
    const std::uint8_t had = keys.GetButtonKey(1, 12);
    PressKey(wanted);
    EXPECT_EQ(keys.GetButtonKey(1, 12), wanted);
    EXPECT_EQ(keys.GetButtonKey(1, 5), had);
    EXPECT_EQ(screen->state, CButtonConfigScreen::kStateActions);
    EXPECT_EQ(screen->message.GetState(), CSystemDialog::kStateClosed);
}

TEST_F(ButtonConfigTest, ApplyKeepsBothPlayersKeysAndLeavingWithoutItPutsBothBack) {
    // The first player's edit, then the second player's.
    OpenActions(0, 12);
    PressKey(keys.GetButtonKey(1, 5));
    Step(kCancel);
    ASSERT_EQ(screen->state, CButtonConfigScreen::kStateMain);
    Step(kPadLD);
    Step(kConfirm);
    for (int i = 0; i < 4; ++i) Step(kPadLD);
    Step(kConfirm);
    // The action already holds this button, so there is nothing to swap, yet the wait still ends.
    // That is why another Confirm is needed before R1 is pressed.
    PressPad(1, kPadL1);
    EXPECT_EQ(Map(1)[4], 4) << "L1 is its own button";
    PressKey(0);  // nothing waits: the list only moves
    ASSERT_EQ(screen->action, 4);
    Step(kConfirm);
    PressPad(1, kPadR1);
    EXPECT_EQ(Map(1)[4], 5);
    EXPECT_EQ(Map(1)[5], 4);
    EXPECT_FALSE(screen->IsUnchanged());

    // A discard puts both players' maps and keys back.
    screen->Revert();
    for (int who = 0; who < 2; ++who) {
        for (int b = 0; b < 22; ++b) {
            EXPECT_EQ(Map(who)[b], b) << who;
            // The expected key is computed from the slot table instead of being read from the key
            // sets, so a wrong restore cannot agree with itself.
            EXPECT_EQ(keys.GetButtonKey(who + 1, b), KeyOf(who + 1, kSlotOf[b])) << who << " " << b;
        }
    }
    EXPECT_TRUE(screen->IsUnchanged());

    // Edits by both, applied: both players' key bytes are written.
    keys.AssignKey(1, 12, keys.GetButtonKey(1, 5));
    // Buttons 3 and 7 of the second player trade keys 70 and 76, so Commit must write 76 at byte 3
    // and 70 at byte 7.
    keys.AssignKey(2, 3, keys.GetButtonKey(2, 7));
    screen->Commit();
    EXPECT_EQ(KeyBytes(0)[12], KeyOf(1, kSlotOf[5]));
    EXPECT_EQ(KeyBytes(1)[3], KeyOf(2, kSlotOf[7]));
    EXPECT_EQ(KeyBytes(1)[7], KeyOf(2, kSlotOf[3]));
}

TEST_F(ButtonConfigTest, RestoreDefaultsResetsBothMapsAndAllThreeKeySets) {
    Map(0)[0] = 1;
    Map(0)[1] = 0;
    Map(1)[8] = 9;
    Map(1)[9] = 8;
    keys.AssignKey(1, 0, keys.GetButtonKey(1, 1));
    // The shared set is altered too, with a code no default uses, since the restore has to cover
    // it as well as the players' sets.
    keys.keySets[0][3] = 200;
    Enter(37);
    Enter(41);
    Step(kPadLD);
    Step(kPadLD);
    // Two steps down is the restore row. One Confirm applies it, without a wait or a second list.
    Step(kConfirm);
    for (int who = 0; who < 2; ++who) {
        for (int i = 0; i < 22; ++i) EXPECT_EQ(Map(who)[i], i);
    }
    for (int set = 0; set < kKeySetCount; ++set) {
        for (int slot = 0; slot < kKeySlotCount; ++slot) EXPECT_EQ(keys.keySets[set][slot], KeyOf(set, slot));
    }
}

TEST_F(ButtonConfigTest, MapBytesPastTheButtonsAreNeverUsedAsIndices) {
    // 200 is far out of range and 22 is the first value past the last button, so both the edited
    // map and the other player's contain a byte that must not index anything.
    Map(0)[2] = 200;
    Map(1)[0] = 22;
    OpenActions(0, 2);
    PressPad(0, kPadRL);
    EXPECT_EQ(Map(0)[2], 0);
    EXPECT_EQ(Map(0)[0], CButtonConfigScreen::kNone) << "the holder takes what the action had: no button";
    // Commit runs with an action that has no button. Action 0 had button 0 before the press, and
    // Revert is expected to bring it back even after the Commit.
    screen->Commit();
    screen->Revert();
    EXPECT_EQ(Map(0)[0], 0);
    EXPECT_TRUE(screen->IsUnchanged());
}

}  // namespace
