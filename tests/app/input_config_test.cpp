/*
 * Tests how key sets are loaded, edited, stored in the players' options and turned into pad input.
 * Start puts a key-set file into the archives and creates the configuration; Frame then queues key
 * changes and calls Update, which merges the held keys into the pad states. Pads are polled
 * separately, and before Frame, because Update builds on the state that polling leaves. Options
 * written to the progress record before Start are the ones the configuration sees when it is
 * created.
 */
#include "app/input_config.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/player_options_service.h"
#include "game/data/progress_record.h"
#include "tests/app/input_fixture.h"
#include "tools/content/key_set_writer.h"
#include "tools/content/sample_content.h"

namespace {

// Scan codes of the sample layout.
constexpr std::uint8_t kKeyA = 0x1E;       // set 1 slot 0: left stick left
constexpr std::uint8_t kKeyW = 0x11;       // set 1 slot 2: left stick up
constexpr std::uint8_t kKeyJ = 0x24;       // set 1 slot 4: RL
constexpr std::uint8_t kKeyL = 0x26;       // set 1 slot 5: RR
constexpr std::uint8_t kKeyI = 0x17;       // set 1 slot 6: RU
constexpr std::uint8_t kKeyK = 0x25;       // set 1 slot 7: RD
constexpr std::uint8_t kKeyC = 0x2E;       // set 1 slot 22: L3, fixed
constexpr std::uint8_t kKeyT = 0x14;       // set 1 slot 14: right stick up
constexpr std::uint8_t kKeypad4 = 0x4B;    // set 2 slot 0
constexpr std::uint8_t kKeypad7 = 0x47;    // set 2 slot 4: RL
constexpr std::uint8_t kKeyUnused = 0x30;  // B: in no set

class InputConfigTest : public CInputFixture {
protected:
    void SetUp() override {
        CInputFixture::SetUp();
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        // The configuration reads and writes the players' tables through the service the composition
        // root registers; here the progress record's own.
        SetPlayerOptionsService(&options);
    }
    void TearDown() override {
        // The configuration goes first, while the options service and the progress record behind
        // it still exist.
        ReleaseInputConfig();
        SetPlayerOptionsService(nullptr);
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CInputFixture::TearDown();
    }

    // The key-set file with these bytes in the archives, then the configuration.
    CInputConfig* Start(const std::vector<std::uint8_t>& keySetFile) {
        content::ArchiveContent entries;
        entries[kKeySetFileId] = {keySetFile};
        StartFiles(entries);
        return CreateInputConfig(&heap);
    }
    CInputConfig* StartWithSample() { return Start(content::WriteKeySets(content::DefaultKeySets())); }

    // One frame: keys go down (or up) and the configuration applies them.
    static void Frame(CInputConfig* config, std::initializer_list<std::uint8_t> down = {},
                      std::initializer_list<std::uint8_t> up = {}) {
        // A key listed here stays down in later frames until a call lists it among the keys going
        // up.
        for (std::uint8_t key : down) Key(key, true);
        for (std::uint8_t key : up) Key(key, false);
        config->Update(1.0f);
    }

    // Each player's part is 32 bytes further on in both tables. The function table holds a button
    // number for each function, and the key table holds a scan code at each button number.
    static std::uint8_t* Options() { return GetProgressRecord()->options; }

    CPlayerOptionsService options;
};

TEST_F(InputConfigTest, InitializeLoadsTheSetsAndStoresThePlayersSets) {
    Options()[kOptionsPlayerEntry + kOptionsFunctionTable] = 0;        // player 0, function 0 -> b0 (slot 4)
    Options()[kOptionsPlayerEntry + 32 + kOptionsFunctionTable] = 13;  // player 1, function 0 -> b13 (slot 0)
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    ASSERT_NE(config->keyboard, nullptr);
    EXPECT_EQ(GetKeyboard(), config->keyboard);
    const content::KeySets expected = content::DefaultKeySets();
    for (int set = 0; set < kKeySetCount; ++set) {
        for (int slot = 0; slot < kKeySlotCount; ++slot)
            EXPECT_EQ(config->keySets[set][slot], expected[set][slot]);
    }
    EXPECT_EQ(config->keyboardMode[0], 0);
    EXPECT_EQ(config->keyboardMode[1], 0);
    // Player 0's function 0 names button 0, which is slot 4 of set 1, so J (0x24) lands at key
    // table offset 0. Player 1's names button 13, slot 0 of set 2, so 0x4B lands at offset 32 + 13
    // = 45.
    EXPECT_EQ(Options()[kOptionsKeyTable + 0], kKeyJ);
    EXPECT_EQ(Options()[kOptionsKeyTable + 32 + 13], kKeypad4);
}

TEST_F(InputConfigTest, SampleContentHasAUsableLayout) {
    // The sample writer produces the archives itself, so this test skips Start and opens them
    // directly.
    ASSERT_TRUE(content::WriteSampleContent(folder.string()));
    ASSERT_NE(CreateFileReadManager(&heap), nullptr);
    CInputConfig* config = CreateInputConfig(&heap);
    ASSERT_NE(config, nullptr);
    ASSERT_NE(config->keyboard, nullptr);
    // Every key is one the keyboard reports, none is used twice in a set or by both players.
    const std::vector<std::uint8_t> ignored = {0x3A, 0x45, 0x46, 0x70, 0x73, 0x79, 0x7B, 0x94, 0xB7, 0xC5};
    for (int set = 0; set < kKeySetCount; ++set) {
        for (int slot = 0; slot < kKeySlotCount; ++slot) {
            const std::uint32_t key = config->keySets[set][slot];
            EXPECT_GT(key, 0u);
            EXPECT_LT(key, 0xDBu);
            EXPECT_EQ(std::count(ignored.begin(), ignored.end(), key), 0) << key;
            EXPECT_EQ(std::count(config->keySets[set], config->keySets[set] + kKeySlotCount, key), 1) << key;
            // Comparing set 1 with set 2 covers both directions. Set 0 is left out because the
            // players share it.
            if (set == 1) {
                EXPECT_EQ(std::count(config->keySets[2], config->keySets[2] + kKeySlotCount, key), 0) << key;
            }
        }
    }
}

TEST_F(InputConfigTest, ShortOrMissingKeySetsLeaveTheGameOnPads) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{287}}) {
        std::vector<std::uint8_t> file = content::WriteKeySets(content::DefaultKeySets());
        file.resize(size);
        // A key-set file that is empty or cut to 287 bytes must not make creation fail; it only
        // leaves the configuration without a keyboard.
        CInputConfig* config = Start(file);
        ASSERT_NE(config, nullptr) << size;
        EXPECT_EQ(config->keyboard, nullptr);
        EXPECT_EQ(GetKeyboard(), nullptr);

        const int port = AttachPad();
        ASSERT_TRUE(dinput::SetVirtualPadButton(port, 2, true));
        PollPads(1);
        // J is down as well, yet only the pad's button 2 may show up in held, as there is no
        // keyboard to read it.
        Frame(config, {kKeyJ});
        EXPECT_EQ(GetPadState(0).held, kPadRD) << size;

        // The next round builds everything again within the same test, so the clean-up that
        // normally happens between tests is done by hand.
        ReleaseInputConfig();
        ReleaseFileReadManager();
        zuno::CDX9StandardPad::ReleaseAll();
        dinput::ResetVirtualInput();
        ResetPadStates();
    }
}

TEST_F(InputConfigTest, PlayerWithoutAPadGetsKeyboardBitsOnly) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    // Mode 1 reads the player's own set, here set 1, while mode 0 reads the shared set 0.
    config->keyboardMode[0] = 1;
    // Polling with no pad attached gives the state kNoPadStatus, on which the keyboard-only path
    // depends.
    PollPads(1);
    CPadState& state = GetPadState(0);
    ASSERT_EQ(state.status, kNoPadStatus);
    state.held = kPadStart;  // left over from before: the keyboard alone decides

    // J sits on a button slot and gives a bit; W and T sit on stick slots and move only the axes,
    // so held is exactly kPadRL with both vertical axes at 1.
    Frame(config, {kKeyJ, kKeyW, kKeyT});
    EXPECT_EQ(state.held, kPadRL);
    EXPECT_EQ(state.pressed, kPadRL);
    EXPECT_EQ(state.repeat, kPadRL);
    EXPECT_FLOAT_EQ(state.leftY, 1.0f);
    EXPECT_FLOAT_EQ(state.leftX, 0.0f);
    EXPECT_FLOAT_EQ(state.rightY, 1.0f);

    // Nothing changes in this frame: J is still held, but its pressed and repeat bits last one
    // frame.
    Frame(config);
    EXPECT_EQ(state.held, kPadRL);
    EXPECT_EQ(state.pressed, 0u);
    EXPECT_EQ(state.repeat, 0u);

    // A is a stick key, so with J released held drops to 0 while the left stick goes fully left.
    // The axes of the released keys return to 0.
    Frame(config, {kKeyA}, {kKeyJ, kKeyW, kKeyT});
    EXPECT_EQ(state.held, 0u);
    EXPECT_FLOAT_EQ(state.leftX, -1.0f);
    EXPECT_FLOAT_EQ(state.leftY, 0.0f);
    EXPECT_FLOAT_EQ(state.rightY, 0.0f);
}

TEST_F(InputConfigTest, KeyboardAddsToThePad) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    const int port = AttachPad();
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 11, true));
    PollPads(1);
    // The poll has already put Start into held, and Update adds RL to it. Without a pad the old
    // bits would be replaced instead.
    Frame(config, {kKeyJ});
    EXPECT_EQ(GetPadState(0).held, kPadStart | kPadRL);
    // Player 1 has no pad and the shared set: the same key drives it too.
    EXPECT_EQ(GetPadState(1).held, kPadRL);
}

// One combination of keyboard mode and confirm setting, with the held bits expected from L (slot
// 5) and from K (slot 7).
struct SConfirmCase {
    std::int32_t mode;
    std::int32_t confirm;
    std::uint32_t fromSlot5Key;
    std::uint32_t fromSlot7Key;
};

class ConfirmSwapTest : public InputConfigTest, public ::testing::WithParamInterface<SConfirmCase> {};

TEST_P(ConfirmSwapTest, SharedSetSwapsTheConfirmKeys) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    config->keyboardMode[0] = GetParam().mode;
    ConfirmButtonSetting = GetParam().confirm;
    Frame(config, {kKeyL});
    EXPECT_EQ(GetPadState(0).held, GetParam().fromSlot5Key);
    // L goes up in the same frame as K goes down, so held shows the bit of K alone.
    Frame(config, {kKeyK}, {kKeyL});
    EXPECT_EQ(GetPadState(0).held, GetParam().fromSlot7Key);
}

// Unswapped, slot 5 gives RR and slot 7 gives RD. Setting 4 exchanges them in mode 0, so L gives
// RD and K gives RR; mode 1 with the same setting, and mode 0 with setting 8, leave them as they
// are.
INSTANTIATE_TEST_SUITE_P(Modes, ConfirmSwapTest,
                         ::testing::Values(SConfirmCase{0, 4, kPadRD, kPadRR},
                                           SConfirmCase{1, 4, kPadRR, kPadRD},
                                           SConfirmCase{0, 8, kPadRR, kPadRD}));

TEST_F(InputConfigTest, OtherModesApplyNoKeys) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    config->keyboardMode[0] = 2;
    Frame(config, {kKeyJ});
    EXPECT_EQ(GetPadState(0).held, 0u);
}

TEST_F(InputConfigTest, AssignKeyConflictRules) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    // The first three fields are the AssignKey arguments and assigned is the expected result. The
    // rest name two slots and the keys they must hold afterwards, whether or not the call was
    // accepted.
    struct SCase {
        int set;
        int button;
        std::uint32_t key;
        bool assigned;
        int slot;
        std::uint32_t slotKey;
        int swapSlot;
        std::uint32_t swapKey;
    };
    const SCase cases[] = {
        // b1 (slot 6) takes b0's key (slot 4): the two swap.
        {1, 1, kKeyJ, true, 6, kKeyJ, 4, kKeyI},
        {1, 0, kKeyUnused, true, 4, kKeyUnused, 6, kKeyJ},
        // Player 1's key, the fixed slot 22's key, buttons past 21 and sets other than 1 and 2 are refused.
        {1, 0, kKeypad7, false, 4, kKeyUnused, 6, kKeyJ},
        {1, 0, kKeyC, false, 4, kKeyUnused, 22, kKeyC},
        {2, 4, kKeyJ, false, 8, 0x4A, 4, kKeypad7},
        {1, 22, kKeyUnused + 1, false, 22, kKeyC, 23, 0x2F},
        {0, 0, kKeyUnused + 1, false, 4, kKeyJ, 5, kKeyL},
        {3, 0, kKeyUnused + 1, false, 4, kKeyJ, 5, kKeyL},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(config->AssignKey(c.set, c.button, c.key), c.assigned) << c.set << "/" << c.button;
        // Set 0 is inspected for the refused sets 0 and 3, which shows that those calls left the
        // shared keys alone.
        const int shown = c.set == 1 || c.set == 2 ? c.set : 0;
        EXPECT_EQ(config->keySets[shown][c.slot], c.slotKey) << c.set << "/" << c.button;
        EXPECT_EQ(config->keySets[shown][c.swapSlot], c.swapKey) << c.set << "/" << c.button;
    }
}

TEST_F(InputConfigTest, AKeyBothPlayersHoldStaysRefusedWhereverItSits) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    // The key sits on an early slot of player 0's set and on a late one of player 1's.
    config->keySets[1][0] = kKeyUnused;
    config->keySets[2][20] = kKeyUnused;
    const std::uint32_t before = config->keySets[1][4];
    // Set 1 holds the key at slot 0, which alone would allow a swap with button 0's slot 4. Set 2
    // holds it too, at slot 20, and that must win: neither slot of set 1 may change.
    EXPECT_FALSE(config->AssignKey(1, 0, kKeyUnused));
    EXPECT_EQ(config->keySets[1][4], before);
    EXPECT_EQ(config->keySets[1][0], kKeyUnused);
}

TEST_F(InputConfigTest, ResetKeySetsBringsBackTheFilesSets) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    const std::uint32_t first = config->keySets[1][4];
    ASSERT_TRUE(config->AssignKey(1, 0, kKeyUnused));
    // Written directly because AssignKey refuses set 0; the reset has to restore the shared set as
    // well.
    config->keySets[0][3] = kKeyUnused;
    config->ResetKeySets();
    EXPECT_EQ(config->keySets[1][4], first);
    EXPECT_EQ(config->keySets[0][3], config->defaultKeySets[0][3]);
    EXPECT_EQ(config->GetButtonKey(1, 0), static_cast<std::uint8_t>(first & 0xFF));
    // Set 3 and button 22 are outside what can be assigned, and both read as key 0.
    EXPECT_EQ(config->GetButtonKey(3, 0), 0);
    EXPECT_EQ(config->GetButtonKey(1, 22), 0);
}

TEST_F(InputConfigTest, SetsRoundTripThroughTheOptionsBlock) {
    // Player 0's functions use buttons 0..21; player 1's function 0 names button 200, past the key table.
    for (int function = 0; function < kGameFunctionCount; ++function) {
        Options()[kOptionsPlayerEntry + kOptionsFunctionTable + function] =
            static_cast<std::uint8_t>(function);
        Options()[kOptionsPlayerEntry + 32 + kOptionsFunctionTable + function] =
            static_cast<std::uint8_t>(function);
    }
    // No function of player 1 names button 0 any more, and the test leaves that button's key alone
    // between store and load, so set 2 must still match in full.
    Options()[kOptionsPlayerEntry + 32 + kOptionsFunctionTable] = 200;
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->AssignKey(1, 0, kKeyUnused));
    config->StoreToProgress();
    std::uint32_t stored[kKeySetCount][kKeySlotCount];
    // A copy taken at the moment of storing, against which the loaded sets are compared.
    std::copy(&config->keySets[0][0], &config->keySets[0][0] + kKeySetCount * kKeySlotCount, &stored[0][0]);

    ASSERT_TRUE(config->AssignKey(1, 1, kKeyUnused));  // b0 and b1 swap back
    ASSERT_TRUE(config->AssignKey(2, 3, kKeyUnused + 2));
    config->LoadFromProgress();
    // AssignKey cannot alter set 0, so the comparison starts at set 1.
    for (int set = 1; set < kKeySetCount; ++set) {
        for (int slot = 0; slot < kKeySlotCount; ++slot) {
            EXPECT_EQ(config->keySets[set][slot], stored[set][slot]) << set << "/" << slot;
        }
    }
}

TEST_F(InputConfigTest, DeactivationClearsEverything) {
    CInputConfig* config = StartWithSample();
    ASSERT_NE(config, nullptr);
    AttachPad();
    PollPads(1);
    Frame(config, {kKeyJ, kKeyA});
    ASSERT_NE(GetPadState(0).held, 0u);

    // The message goes straight to the window procedure and no Update follows, so the clearing has
    // to happen while the message is handled.
    WindowProc(window, win32::WM_ACTIVATE, win32::WA_INACTIVE, 0);
    for (int player = 0; player < kPlayerCount; ++player) {
        EXPECT_EQ(GetPadState(player).held, 0u);
        EXPECT_EQ(GetPadState(player).pressed, 0u);
        EXPECT_EQ(GetPadState(player).leftX, 0.0f);
    }
    EXPECT_EQ(config->keyboard->state[kKeyJ], 0);
    EXPECT_EQ(config->keyboard->pressed[kKeyJ], 0);
}

}  // namespace
