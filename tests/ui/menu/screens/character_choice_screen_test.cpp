/*
 * Drives the character choice screen through a real screen manager, frame by frame, and checks
 * what it writes to the progress record. The usual path is a confirm on the key row strip, which
 * opens a command column, and a second confirm on the column's first item, which records the
 * character. A joined second player then goes through the same steps. The column needs frames to
 * open and close, so the tests let 20 pass between presses. Scene state, pads and the message
 * window are shared globals, which TearDown puts back for the next test.
 */
#include "ui/menu/screens/character_choice_screen.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_ui_resources.h"
#include "ui/menu/online_time_limit.h"
#include "ui/menu/screens/second_player_indicator.h"
#include "ui/system_message_window.h"
#include "ui/ui_system.h"

namespace {

// Put into the character bytes of a key row to name nobody.
constexpr std::uint8_t kNone = 255;

// A page that only records how often it was entered.
class CPlainScreen final : public CHubScreen {
public:
    explicit CPlainScreen(std::int32_t id) : id(id) {}
    std::int32_t GetId() const override { return id; }
    void OnEnter(const std::int32_t* words) override {
        ++entered;
        // Copies all five words, so the caller's array must hold at least that many.
        std::memcpy(lastWords, words, sizeof(lastWords));
    }
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    std::int32_t id;
    std::int32_t entered = 0;
    std::int32_t lastWords[5] = {};
};

// The UI started over the sample tables with a progress record, a screen manager holding screen 6 behind a
// plain screen 1 and plain screens 8 and 10. Key rows 0 and 1 (group 0) name characters 0 and 1 (entry rows
// 10 and 11, one variant each, available in game mode 1); row 4 (group 0) names character 2.
class CharacterChoiceScreenTest : public CUiFixture {
protected:
    // Brings up files, database, texts, record and UI, then rewrites the rows the tests depend on
    // and finally walks the manager to screen 6. The rows have to be ready before that walk,
    // because the screen lists its group and fills its variants when it is entered.
    void SetUp() override {
        CUiFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        content::ArchiveContent ui;
        content::AddSampleUiBootSet(ui);
        content::AddSampleCharacterIcons(ui);
        StartFilesAndSound(WithSampleTables(ui));
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(LoadAllTextTables(), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(InitUiSystem(), 1);
        ResetPadStates();
        db = GetParamDatabase();
        record = GetProgressRecord();
        // Moves every row to group 9 with no characters, so that group 0 holds nothing but the
        // three rows set next. Byte 4 is the group, bytes 5 and 6 the characters and byte 7 the
        // order.
        for (auto& row : db->growthKeyRows) {
            row.fill(0);
            row[4] = 9;
            row[5] = row[6] = kNone;
        }
        SetRow(0, 0, 1);
        SetRow(1, 1, 2);
        SetRow(4, 2, 3);
        for (std::uint32_t c = 0; c < 3; ++c) {
            db->characterRows[c].entryRow = static_cast<std::uint16_t>(10 + c);
            EntryRow& entry = db->entryRows[10 + c];
            entry.character = static_cast<std::uint16_t>(c);
            // 0xFFFF marks an unused variant place. Only place 0 is filled afterwards, which
            // leaves each character with a single variant.
            for (auto& id : entry.variantIds) id = 0xFFFF;
            entry.variantIds[0] = 20;
            CCharacterProgress& progress = record->characters[c];
            progress.entryRow = static_cast<std::uint8_t>(10 + c);
            progress.costumeSlot = 0;
            for (auto& flag : progress.costumeFlags) flag = 0;
            progress.costumeFlags[0] = kContentObtained;
            // Index 1 matches the game mode set below; without this flag the characters would not
            // be available in that mode.
            progress.modeFlags[1] = kContentObtained;
        }
        db->variantRows[20].value0 = 1;
        db->variantRows[20].byte7 = 0;
        record->setup.gameMode = 1;
        record->setup.playMode = 0;
        record->setup.stageEntry = 0;
        for (auto& flag : record->contentFlags.entryTable) flag = kContentObtained;

        manager = GetScreenManager();
        ASSERT_NE(manager, nullptr);
        top = Add(NewUiObject<CPlainScreen>(1));
        levelCap = Add(NewUiObject<CPlainScreen>(8));
        Add(NewUiObject<CPlainScreen>(10));
        screen = NewUiObject<CCharacterChoiceScreen>();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(manager->Register(screen), 1);
        screen->CreateParts();
        // Screen 1 is entered first so that it lies behind screen 6 and a cancel has somewhere to
        // return to.
        manager->GoTo(1, 0, 0, 0, 0);
        Settle();
        manager->GoTo(6, 0, 0, 0, 0);
        Settle();
        ASSERT_EQ(manager->CurrentId(), 6);
        // Some tests overwrite the scene state ids directly, so the values are kept here for
        // TearDown.
        savedStates[0] = GetSceneStateManager().currentId;
        savedStates[1] = GetSceneStateManager().requestedId;
    }
    // Undoes SetUp in reverse: the UI system is shut down while the tables are still there, and
    // the tables go before the base fixture.
    void TearDown() override {
        GetSceneStateManager().currentId = savedStates[0];
        GetSceneStateManager().requestedId = savedStates[1];
        GetOnlineTimeLimit() = {};
        // Rebuilds the global message window in place. Its address stays the same while the state
        // left by a test is gone.
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
        ResetPadStates();
        ShutdownUiSystem();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    CPlainScreen* Add(CPlainScreen* page) {
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(manager->Register(page), 1);
        page->CreateParts();
        return page;
    }
    void SetRow(std::size_t row, std::uint8_t character, std::uint8_t order) {
        auto& bytes = db->growthKeyRows[row];
        bytes[4] = 0;
        bytes[5] = character;
        bytes[7] = order;
    }
    // Gives a screen change up to 60 frames and stops early once it is done. It reports nothing if
    // the change is still pending, so callers check the current screen id themselves.
    void Settle() {
        for (int i = 0; i < 60 && manager->IsTransitionPending(); ++i) manager->Update(1.0f);
    }
    // One frame of the manager with these buttons pressed this frame by the player.
    void Frame(std::uint32_t pressed = 0, int player = 0) {
        // The button is set for a single update and cleared again, so one call is one press and a
        // later frame does not see it.
        GetPadState(player).pressed = pressed;
        manager->Update(1.0f);
        GetPadState(player).pressed = 0;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static std::uint32_t Confirm() { return static_cast<std::uint32_t>(ConfirmButtonSetting); }
    // Cancel is whichever of the two buttons confirm does not use, so the tests work under either
    // button setting.
    static std::uint32_t Cancel() { return Confirm() == kPadRR ? kPadRD : kPadRR; }
    // Confirms the row under the strip cursor, lets the column open and confirms its first item.
    void DecideOnCursorRow() {
        Frame(Confirm());
        // If this fails, it leaves only this helper and the calling test carries on, so the tests
        // check the outcome again.
        ASSERT_EQ(screen->subState, CCharacterChoiceScreen::kColumn);
        Frames(20);
        Frame(Confirm());
        Frames(20);
    }

    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
    CScreenManager* manager = nullptr;
    CCharacterChoiceScreen* screen = nullptr;
    CPlainScreen* top = nullptr;
    CPlainScreen* levelCap = nullptr;
    std::int32_t savedStates[2] = {};
};

TEST_F(CharacterChoiceScreenTest, AFreshEntryListsTheGroupAndShowsTheCharacterUnderTheCursor) {
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kFirstChoosing);
    // Rows 0, 1 and 4 are the ones in group 0, listed by their order bytes 1, 2 and 3.
    EXPECT_EQ(screen->strip.rowCount, 3);
    EXPECT_EQ(screen->strip.RowUnderCursor(), 0);
    EXPECT_EQ(screen->variants.itemCount, 1);
    EXPECT_EQ(screen->status.progress, &record->characters[0]);
    // No row is marked as taken until a first player has decided.
    EXPECT_EQ(screen->strip.currentRow, SKeyRows::kNone);
    EXPECT_EQ(GetOnlineTimeLimit().remaining, CCharacterChoiceScreen::kOnlineFrames);
    EXPECT_FALSE(screen->SignalsStart());
    // Moving along the strip shows the next row's character.
    GetPadState(0).pressed = kPadLR;
    manager->Update(1.0f);
    GetPadState(0).pressed = 0;
    EXPECT_EQ(screen->strip.RowUnderCursor(), 1);
    EXPECT_EQ(screen->status.progress, &record->characters[1]);
}

TEST_F(CharacterChoiceScreenTest, DecidingRecordsTheCharacterAndSignalsTheStart) {
    DecideOnCursorRow();
    EXPECT_TRUE(screen->choiceDone);
    EXPECT_TRUE(screen->SignalsStart());
    // Entry row 10 belongs to character 0, who is named by the row the cursor starts on.
    EXPECT_EQ(record->setup.entryRows[0], 10);
    EXPECT_EQ(record->setup.byte38, 0);
}

TEST_F(CharacterChoiceScreenTest, TheColumnLeavesOutTheVariantItemWithOneVariant) {
    Frame(Confirm());
    ASSERT_EQ(screen->subState, CCharacterChoiceScreen::kColumn);
    EXPECT_NE(screen->commands.GetItem(CCharacterChoiceScreen::kCommandDecide), nullptr);
    // Each character has a single variant here, so there is nothing to switch between and the
    // command is left out of the column instead of being shown disabled.
    EXPECT_EQ(screen->commands.GetItem(CCharacterChoiceScreen::kCommandVariant), nullptr);
    // Cancel closes the column and goes back to choosing.
    Frames(20);
    Frame(Cancel());
    Frames(20);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kFirstChoosing);
}

TEST_F(CharacterChoiceScreenTest, AJoinedSecondPlayerChoosesNextAndMayHandTheChoiceBack) {
    // Has to be set before the first player decides, because that decision either finishes the
    // choice or passes it to player two.
    GetSecondPlayerIndicator()->state = CSecondPlayerIndicator::kStateJoined;
    DecideOnCursorRow();
    EXPECT_FALSE(screen->choiceDone);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kSecondChoosing);
    EXPECT_EQ(screen->player, 1);
    // Row 0 is now held as the first player's, which is what blocks it for the second.
    EXPECT_EQ(screen->strip.currentRow, 0);
    // The indicator leaves the joined state once the second player's turn has begun.
    EXPECT_EQ(GetSecondPlayerIndicator()->state, CSecondPlayerIndicator::kStateFixed);
    // The first player's row is taken: confirming it buzzes and nothing opens.
    Frame(Confirm(), 1);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kSecondChoosing);
    // Cancel gives the choice back to the first player without leaving.
    Frame(Cancel(), 1);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kFirstChoosing);
    EXPECT_EQ(screen->player, 0);
    EXPECT_EQ(screen->strip.currentRow, SKeyRows::kNone);
    EXPECT_EQ(manager->CurrentId(), 6);
}

TEST_F(CharacterChoiceScreenTest, TheSecondPlayersDecisionMakesATwoPlayerBattle) {
    GetSecondPlayerIndicator()->state = CSecondPlayerIndicator::kStateJoined;
    DecideOnCursorRow();
    ASSERT_EQ(screen->subState, CCharacterChoiceScreen::kSecondChoosing);
    // The second player has to leave row 0, which is taken. One step right reaches row 1, so
    // character 1 with entry row 11 is recorded next to entry row 10.
    GetPadState(1).pressed = kPadLR;
    manager->Update(1.0f);
    GetPadState(1).pressed = 0;
    Frame(Confirm(), 1);
    ASSERT_EQ(screen->subState, CCharacterChoiceScreen::kColumn);
    Frames(20);
    Frame(Confirm(), 1);
    Frames(20);
    EXPECT_TRUE(screen->SignalsStart());
    EXPECT_EQ(record->setup.entryRows[0], 10);
    EXPECT_EQ(record->setup.entryRows[1], 11);
    // The same byte stays 0 when one player chooses offline.
    EXPECT_EQ(record->setup.byte38, 1);
}

TEST_F(CharacterChoiceScreenTest, RowFourAsksFirstOnAWarnedStage) {
    // The battle row index equals the stage entry 0 set in SetUp.
    db->battleRows[0].bytes88[5] = 1;
    // The press is left on for two updates, and each one moves the cursor: from row 0 to row 1,
    // then to row 4.
    GetPadState(0).pressed = kPadLR;
    manager->Update(1.0f);
    manager->Update(1.0f);
    GetPadState(0).pressed = 0;
    ASSERT_EQ(screen->strip.RowUnderCursor(), 4);
    Frame(Confirm());
    // The screen stays in its choosing state while the question is open, so the column must not
    // have opened yet.
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kFirstChoosing);
    EXPECT_NE(screen->confirm.GetState(), CSystemDialog::kStateClosed);
}

TEST_F(CharacterChoiceScreenTest, TheLevelCapCommandOpensScreenEightForTheCharacter) {
    Frame(Confirm());
    Frames(20);
    // One step down from the first item reaches the level cap command, since the variant command
    // is missing with one variant. The 20 frames before it let the column finish opening.
    Frame(kPadLD);
    Frame(Confirm());
    Frames(20);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 8);
    EXPECT_EQ(levelCap->lastWords[0], 0);
    // Back from it: the column opens again.
    manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 6);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kColumn);
    EXPECT_TRUE(screen->columnOpen);
}

TEST_F(CharacterChoiceScreenTest, TheTopicListOpensOnItsButtonAndReturnsOnCancel) {
    Frame(kPadRU);
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kTopics);
    // Here cancel closes the list alone; the screen itself stays current.
    Frame(Cancel());
    EXPECT_EQ(screen->subState, CCharacterChoiceScreen::kFirstChoosing);
    EXPECT_EQ(manager->CurrentId(), 6);
}

TEST_F(CharacterChoiceScreenTest, TheOnlineTimeOutStillProducesAChoice) {
    // Scene state 35 makes the screen treat the choice as online, so the time limit applies.
    // TearDown restores the id.
    GetSceneStateManager().currentId = 35;
    Frame(Confirm());
    ASSERT_EQ(screen->subState, CCharacterChoiceScreen::kColumn);
    // The time runs out while the column is open and nothing is decided. The next update must take
    // the character under the cursor, entry row 10, without another press.
    GetOnlineTimeLimit().remaining = 0;
    Frame();
    EXPECT_TRUE(screen->choiceDone);
    EXPECT_EQ(record->setup.entryRows[0], 10);
    EXPECT_EQ(record->setup.byte38, 1);
}

TEST_F(CharacterChoiceScreenTest, AProfileRunWithSeveralRecordedChoicesKeepsOnlyThisOne) {
    record->setup.playMode = 2;
    record->profile.byte10 = 5;
    CProfileRecord& profile = record->profile;
    profile.ClearMembers();
    // Two earlier members are recorded. After the decision the block must hold one, the character
    // just chosen, and not three.
    profile.AddMember(30, 1);
    profile.AddMember(31, 2);
    GetSceneStateManager().requestedId = kSceneStateNone;
    DecideOnCursorRow();
    const SProfileBlock& block = profile.Current();
    EXPECT_EQ(block.memberCount, 1);
    EXPECT_EQ(block.members[0].entryRow, 10);
    EXPECT_EQ(block.entryRow, 10);
    // Once the white fade is over the hub (33) follows.
    for (int i = 0; i < 90 && screen->subState == CCharacterChoiceScreen::kFadeWait && !screen->choiceDone;
         ++i)
        Frame();
    // The loop gives up after 90 frames, so this tells a finished fade from one that never ended.
    EXPECT_TRUE(screen->choiceDone);
    EXPECT_EQ(GetSceneStateManager().currentId, 33);
}

TEST_F(CharacterChoiceScreenTest, CancelInAnEarlyProfileRunSetsTheCounterToEight) {
    record->setup.playMode = 2;
    // The counter starts at 3 here, and cancelling must both overwrite it with 8 and leave for
    // screen 1.
    record->profile.byte10 = 3;
    Frame(Cancel());
    EXPECT_EQ(record->profile.byte10, 8);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 1);
}

TEST_F(CharacterChoiceScreenTest, ThePortraitIsQueuedOnTheReaderOnlyWhileItIsIdle) {
    // Without a reader nothing is queued.
    Frame();
    // SetUp creates no reader, and -1 means that no portrait has been asked for.
    EXPECT_EQ(screen->portraitId, -1);
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    CBackReadMgr* reader = GetBackReadMgr();
    // A reader holding another group's job: the portrait waits.
    reader->SetGroupFilter(7);
    ASSERT_EQ(reader->AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, 20, 3), 1);
    ASSERT_TRUE(reader->HasJobs());
    Frame();
    EXPECT_EQ(screen->portraitId, -1);
    // Lifting the group filter lets the held job run. Once the reader has no jobs left, the next
    // frame may queue the portrait.
    reader->SelectAnyGroup();
    reader->Kick();
    reader->WaitIdle(true);
    // Idle: the picture of character 0 (id 0) is asked for in group 5.
    Frame();
    EXPECT_EQ(screen->portraitId, 0);
    // The portrait job has to finish before the reader is released.
    reader->WaitIdle(true);
    ReleaseBackReadMgr();
}

}  // namespace
