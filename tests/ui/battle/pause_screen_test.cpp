#include "ui/battle/pause_screen.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/objective_panel.h"
#include "ui/battle/pause_archive_menu_screen.h"
#include "ui/battle/pause_character_menu_screen.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr std::int32_t kCursor = 0;
constexpr std::int32_t kDecide = 2;
constexpr std::int32_t kCancelCue = 4;
constexpr std::int32_t kRefused = 5;

// A page that keeps what it was entered with.
class CRecordingScreen final : public CHubScreen {
public:
    explicit CRecordingScreen(std::int32_t screenId) : id(screenId) {}
    std::int32_t GetId() const override { return id; }
    void OnEnter(const std::int32_t* words) override {
        std::memcpy(entered, words, sizeof(entered));
        ++enters;
    }
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    std::int32_t id;
    std::int32_t entered[5] = {};
    std::int32_t enters = 0;
};

class PauseScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        record->battle.setup.stageId = 3;
        record->battle.setup.gameMode = 0;
        record->battle.setup.entryRows[0] = 1;
        record->battle.setup.entryRows[1] = 2;
    }
    void TearDown() override {
        GetBattleHud().slots[kHudObjectivePanel] = nullptr;
        GetSceneStateManager().requestedId = kSceneStateNone;
        GetSceneStateManager().currentId = kSceneStateNone;
        CMenuScreenFixture::TearDown();
    }

    // The menu's pages: the page under test and recording pages for every target.
    void Make(std::int32_t id, std::int32_t directEntry = 0) {
        CHubScreen* screen = CreatePauseScreen(id, directEntry);
        ASSERT_NE(screen, nullptr);
        screen->CreateParts();
        ASSERT_EQ(manager->Register(screen), 1);
        for (const std::int32_t target : {2, 7, 8, 9, 10, 11, 13, 16, 18, 19, 21, 24, 25, 26, 27, 42, 43, 49, 55}) {
            if (target == id) continue;
            auto* page = NewUiObject<CRecordingScreen>(target);
            ASSERT_NE(page, nullptr);
            page->CreateParts();
            ASSERT_EQ(manager->Register(page), 1);
        }
    }
    CPauseSubmenuScreen* Sub(std::int32_t id) { return dynamic_cast<CPauseSubmenuScreen*>(manager->GetScreen(id)); }
    CPauseTopMenuScreen* Top(std::int32_t id) { return dynamic_cast<CPauseTopMenuScreen*>(manager->GetScreen(id)); }
    CRecordingScreen* Page(std::int32_t id) { return dynamic_cast<CRecordingScreen*>(manager->GetScreen(id)); }
    void Select(std::int32_t id, std::int32_t list, std::int32_t entry) {
        ASSERT_EQ(Top(id)->lists[list].keyList->Select(entry), 1);
    }
    // One update with these buttons newly pressed by each player.
    void Press(std::uint32_t first, std::uint32_t second = 0) {
        GetPadState(0).pressed = first;
        GetPadState(1).pressed = second;
        manager->Update(1.0f);
        GetPadState(0).pressed = GetPadState(1).pressed = 0;
    }
    void Run() {
        for (int i = 0; i < 120 && manager->IsTransitionPending(); ++i) Press(0);
    }
    void Open(std::int32_t id, std::int32_t p0 = 0) {
        ASSERT_EQ(manager->GoTo(id, p0, 0, 0, 0), 1);
        Run();
        ASSERT_EQ(manager->CurrentId(), id);
        TakeSounds();
    }
    // Answers the manager's open question as the player would: 0 yes, 1 no.
    void AnswerManager(std::int32_t choice) {
        manager->dialog.chosen = choice;
        manager->dialog.state = CSystemDialog::kStateCloseRequested;
        for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateClosed; ++i) Press(0);
    }
    static std::vector<std::int32_t> Cue(std::int32_t cue) { return {cue}; }
    static std::string Expanded(std::uint32_t text) {
        CYesNoDialog dialog;
        dialog.SetText(GetDialogText(text), CSystemDialog::kWrapWidth);
        return dialog.GetText();
    }
    void TwoPlayers() { record->battle.progressFlags |= kProgressFlagSecondPlayer; }
};

struct SEdge {
    std::int32_t entry;
    std::int32_t target;
    std::int32_t p0;
    std::int32_t p1;
};

// Each entry of the top menu in single play goes to its page with the graph's parameters and player 0.
TEST_F(PauseScreenTest, TopMenuEntriesFollowTheGraph) {
    record->archiveFlag = 1;
    const CParamDatabase* database = GetParamDatabase();
    const auto stageIndex = static_cast<std::int32_t>(database->FindListIndex(3));
    const SEdge edges[] = {{0, 16, 0, 0}, {2, 25, 0, 0}, {4, 49, stageIndex, 0}, {5, 21, 3, 0}, {7, 18, 0, 0}};
    Make(15, 0);
    for (const SEdge& e : edges) {
        SCOPED_TRACE(testing::Message() << "entry " << e.entry);
        Open(15);
        Select(15, 0, e.entry);
        Press(ConfirmButtonBit());
        Run();
        ASSERT_EQ(manager->CurrentId(), e.target);
        EXPECT_EQ(TakeSounds(), Cue(kDecide));
        const std::int32_t* words = Page(e.target)->entered;
        EXPECT_EQ(words[0], e.p0);
        EXPECT_EQ(words[1], e.p1);
        EXPECT_EQ(words[3], 0);
        EXPECT_EQ(Top(15)->committed[0], 1);
    }
}

// In battle (direct entry) the archive is gone and the cursor starts on the objectives, greyed without text;
// in free play the evaluation page replaces the stage list and opens with the player's entry and character.
TEST_F(PauseScreenTest, DirectEntryInFreePlay) {
    record->battle.setup.gameMode = 2;
    Make(15, 1);
    auto* top = static_cast<CPauseTopScreen*>(Top(15));
    EXPECT_TRUE(top->IsDisabled(0));
    EXPECT_TRUE(top->IsDisabled(4));
    EXPECT_FALSE(top->IsDisabled(6));
    EXPECT_TRUE(top->IsGreyed(1));
    Open(15);
    EXPECT_EQ(top->Selected(0), 1);
    Press(ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    EXPECT_EQ(manager->CurrentId(), 15);

    Select(15, 0, 6);
    Press(ConfirmButtonBit());
    Run();
    ASSERT_EQ(manager->CurrentId(), 27);
    EXPECT_EQ(Page(27)->entered[0], 1);
    EXPECT_EQ(Page(27)->entered[1], static_cast<std::int32_t>(GetParamDatabase()->entryRows[1].character));
}

// Which entries each way in disables: briefing entry in free play loses 1, 3, 4 and 6; stages above 21 lose
// the treasures.
TEST_F(PauseScreenTest, DisabledEntries) {
    struct SCase {
        std::int32_t direct;
        std::uint8_t mode;
        std::uint16_t stage;
        std::uint32_t disabled;
    };
    const SCase cases[] = {
        {0, 2, 3, (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6)},
        {0, 0, 3, (1u << 1) | (1u << 3) | (1u << 6)},
        {1, 0, 22, (1u << 0) | (1u << 5) | (1u << 6)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "direct " << c.direct << " mode " << int{c.mode});
        record->battle.setup.gameMode = c.mode;
        record->battle.setup.stageId = c.stage;
        CPauseScreen* screen = CreatePauseScreen(15, c.direct);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->Create(), 1);
        EXPECT_EQ(static_cast<CPauseTopScreen*>(screen)->disabled, c.disabled);
        screen->Destroy();
        DeleteUiObject(screen);
    }
}

// Single play: one confirm on close closes; START moves the cursor to close with cue 0 and a second START
// closes at once; without archive data entry 0 is refused.
TEST_F(PauseScreenTest, SinglePlayClosing) {
    Make(15, 0);
    auto* top = static_cast<CPauseTopScreen*>(Top(15));
    Open(15);
    EXPECT_TRUE(top->IsGreyed(0));
    Press(ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    Press(kPadStart);
    EXPECT_EQ(TakeSounds(), Cue(kCursor));
    EXPECT_EQ(top->Selected(0), CPauseTopScreen::kCloseEntry);
    EXPECT_EQ(top->closing, 0);
    Press(kPadStart);
    EXPECT_EQ(TakeSounds(), Cue(kDecide));
    EXPECT_EQ(top->closing, 1);
    // Closed, the menu takes no more input.
    Press(ConfirmButtonBit());
    EXPECT_TRUE(TakeSounds().empty());

    top->closing = 0;
    Open(15);
    Select(15, 0, CPauseTopScreen::kCloseEntry);
    Press(ConfirmButtonBit());
    EXPECT_EQ(top->closing, 1);
}

// The co-op question goes to the player whose play entry is 4 or 41; its yes closes the menu.
TEST_F(PauseScreenTest, CoopQuestion) {
    record->battle.setup.gameMode = 2;
    record->coopQuestion = 1;
    record->battle.setup.entryRows[0] = 41;
    Make(15, 1);
    auto* top = static_cast<CPauseTopScreen*>(Top(15));
    Open(15);
    Select(15, 0, CPauseTopScreen::kCloseEntry);
    Press(ConfirmButtonBit());
    EXPECT_EQ(top->closing, 0);
    EXPECT_NE(top->dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(top->dialog.answeringPlayer, 0);
    EXPECT_EQ(std::string(top->dialog.GetText()), Expanded(145));
    top->dialog.chosen = 0;
    top->dialog.state = CSystemDialog::kStateAnswered;
    Press(0);
    EXPECT_EQ(top->closing, 1);
}

// Cancel asks the close question (text 6 in battle, 2 from the briefing), refused while the online byte is 1;
// yes leaves the menu.
TEST_F(PauseScreenTest, CancelAsksToClose) {
    Make(15, 0);
    Open(15);
    record->battle.setup.bonusSwitch = 1;
    Press(CancelButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    EXPECT_EQ(manager->dialog.GetState(), CSystemDialog::kStateClosed);
    record->battle.setup.bonusSwitch = 0;
    Press(CancelButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kCancelCue));
    EXPECT_NE(manager->dialog.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(std::string(manager->dialog.GetText()), Expanded(2));
    AnswerManager(1);
    EXPECT_EQ(manager->CurrentId(), 15);
    Press(CancelButtonBit());
    AnswerManager(0);
    Run();
    EXPECT_EQ(manager->CurrentId(), CScreenManager::kNoScreen);
}

// Two players: the same entry commits both lists, different entries close player 2's; after player 1
// chooses close only player 2 acts, and player 2's confirm passes player 1 on.
TEST_F(PauseScreenTest, TwoPlayerTurns) {
    TwoPlayers();
    Make(15, 1);
    auto* top = static_cast<CPauseTopScreen*>(Top(15));
    struct SCase {
        std::int32_t second;
        std::int32_t committedSecond;
    };
    for (const SCase c : {SCase{2, 1}, SCase{3, 0}}) {
        Open(15);
        Select(15, 0, 2);
        Select(15, 1, c.second);
        Press(ConfirmButtonBit());
        Run();
        ASSERT_EQ(manager->CurrentId(), 25);
        EXPECT_EQ(Page(25)->entered[3], 0);
        EXPECT_EQ(top->committed[1], c.committedSecond);
        EXPECT_EQ(top->listOpen[1], 0);
    }

    Open(15);
    Select(15, 0, CPauseTopScreen::kCloseEntry);
    Press(ConfirmButtonBit());
    EXPECT_EQ(top->done[0], 1);
    EXPECT_EQ(top->active, 1);
    EXPECT_EQ(top->closing, 0);
    TakeSounds();
    Press(CancelButtonBit());
    EXPECT_TRUE(TakeSounds().empty()) << "player 1 waits for player 2";
    EXPECT_EQ(manager->dialog.GetState(), CSystemDialog::kStateClosed);
    // Player 2's cancel gives the turn back.
    Press(0, CancelButtonBit());
    EXPECT_EQ(top->active, 0);
    EXPECT_EQ(top->done[0], 0);
    Press(ConfirmButtonBit());
    Select(15, 1, 7);
    Press(0, ConfirmButtonBit());
    Run();
    ASSERT_EQ(manager->CurrentId(), 18);
    EXPECT_EQ(Page(18)->entered[3], 1);
    EXPECT_EQ(Page(18)->entered[0], 1);
}

// Screen 23: the opening player acts first; START and cancel leave without a question; player 2 may not leave.
TEST_F(PauseScreenTest, FieldMenuTurnsAndClosing) {
    TwoPlayers();
    Make(23);
    Open(23, 1);
    auto* top = static_cast<CFieldMenuTopScreen*>(Top(23));
    EXPECT_EQ(top->active, 1);
    EXPECT_TRUE(top->IsDisabled(5));
    EXPECT_TRUE(top->IsGreyed(0));
    Select(23, 1, CFieldMenuTopScreen::kLeaveEntry);
    Press(ConfirmButtonBit(), 0);
    EXPECT_TRUE(TakeSounds().empty()) << "player 1's buttons are not read";
    Press(0, ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    Select(23, 1, 1);
    Press(0, ConfirmButtonBit());
    Run();
    ASSERT_EQ(manager->CurrentId(), 25);
    EXPECT_EQ(Page(25)->entered[3], 1);
    EXPECT_EQ(top->listOpen[0], 0);

    ASSERT_EQ(manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0), 1);
    Run();
    ASSERT_EQ(manager->CurrentId(), 23);
    for (const std::uint32_t button : {kPadStart, CancelButtonBit()}) {
        if (manager->CurrentId() != 23) Open(23, 0);
        TakeSounds();
        if (top->active == 0) {
            Press(button);
        } else {
            Press(0, button);
        }
        EXPECT_EQ(TakeSounds(), Cue(kCancelCue));
        Run();
        EXPECT_EQ(manager->CurrentId(), CScreenManager::kNoScreen);
        EXPECT_EQ(manager->dialog.GetState(), CSystemDialog::kStateClosed);
    }
}

// Entry 7 asks to leave (text 3); yes starts the save with the save-and-leave word; the save's results ask
// texts 4 and 5, or run the save again, whose next result asks to leave again.
TEST_F(PauseScreenTest, FieldMenuLeaveFlow) {
    CHudObjectivePanelWidget panel;
    std::strcpy(panel.live.texts[2], "Hold the gate");
    GetBattleHud().slots[kHudObjectivePanel] = &panel;
    Make(23);
    Open(23, 0);
    auto* top = static_cast<CFieldMenuTopScreen*>(Top(23));
    EXPECT_FALSE(top->IsGreyed(0));
    Select(23, 0, CFieldMenuTopScreen::kLeaveEntry);
    Press(ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kDecide));
    EXPECT_EQ(std::string(manager->dialog.GetText()), Expanded(3));
    manager->dialog.Close();
    top->AnswerLeaveQuestion(0);
    EXPECT_EQ(record->saveAndLeave, 1u);
    EXPECT_EQ(GetSceneStateManager().currentId, 3);
    EXPECT_EQ(GetSceneStateManager().enterArgs[0], 0);

    struct SCase {
        std::int32_t code;
        std::uint32_t text;
    };
    for (const SCase c : {SCase{1, 4}, SCase{2, 5}}) {
        top->pendingResult = c.code;
        Press(0);
        EXPECT_EQ(top->pendingResult, 0);
        EXPECT_EQ(std::string(manager->dialog.GetText()), Expanded(c.text));
        manager->dialog.Close();
    }
    GetSceneStateManager().requestedId = kSceneStateNone;
    GetSceneStateManager().currentId = kSceneStateNone;
    top->pendingResult = 3;
    Press(0);
    EXPECT_EQ(GetSceneStateManager().currentId, 3);
    EXPECT_EQ(GetSceneStateManager().enterArgs[0], 2);
    EXPECT_EQ(top->repeat, 1);
    top->pendingResult = 1;
    Press(0);
    EXPECT_EQ(top->repeat, 0);
    EXPECT_EQ(std::string(manager->dialog.GetText()), Expanded(3));
    manager->dialog.Close();

    top->AnswerResultQuestion(0);
    EXPECT_NE(record->battle.progressFlags & CFieldMenuTopScreen::kLeaveBattle, 0u);
    EXPECT_EQ(record->saveAndLeave, 0u);
    GetBattleHud().slots[kHudObjectivePanel] = nullptr;
}

// Screen 18 from the briefing skips entries 1 and 3; 4 and 5 are disabled outside the field menu; each entry
// opens its screen with the acting player's entry and character.
TEST_F(PauseScreenTest, CharacterMenu) {
    struct SCase {
        std::int32_t state;
        std::int32_t direct;
        std::uint32_t disabled;
    };
    for (const SCase c : {SCase{36, 0, 0x3Au}, SCase{36, 1, 0x30u}, SCase{21, 0, 0u}}) {
        GetSceneStateManager().currentId = c.state;
        CPauseScreen* screen = CreatePauseScreen(18, c.direct);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->Create(), 1);
        EXPECT_EQ(static_cast<CPauseSubmenuScreen*>(screen)->disabled, c.disabled) << c.state << " " << c.direct;
        EXPECT_TRUE(static_cast<CPauseSubmenuScreen*>(screen)->IsGreyed(2));
        screen->Destroy();
        DeleteUiObject(screen);
    }
    GetSceneStateManager().currentId = 21;
    Make(18);
    const std::int32_t character = static_cast<std::int32_t>(GetParamDatabase()->entryRows[2].character);
    const SEdge edges[] = {{0, 19, 2, character}, {3, 11, character, 0}, {4, 42, 0, 0}, {6, 2, 2, character}};
    for (const SEdge& e : edges) {
        SCOPED_TRACE(e.entry);
        ASSERT_EQ(manager->GoTo(18, 0, 0, 0, 1), 1);
        Run();
        ASSERT_EQ(manager->CurrentId(), 18);
        ASSERT_EQ(Sub(18)->list.keyList->Select(e.entry), 1);
        TakeSounds();
        Press(0, ConfirmButtonBit());
        Run();
        ASSERT_EQ(manager->CurrentId(), e.target);
        EXPECT_EQ(TakeSounds(), Cue(kDecide));
        EXPECT_EQ(Page(e.target)->entered[0], e.p0);
        EXPECT_EQ(Page(e.target)->entered[1], e.p1);
        EXPECT_EQ(Page(e.target)->entered[3], 1);
    }
    // Entry 2 without records is refused; cancel goes back with zeros.
    Open(18);
    ASSERT_EQ(Sub(18)->list.keyList->Select(2), 1);
    Press(ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    Press(CancelButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kCancelCue));
}

// Screen 16 greys entry 1 without collection list entries (cue 5); with them it opens the entry list with the
// acting player's character and p1 = 1.
TEST_F(PauseScreenTest, ArchiveMenu) {
    GetSceneStateManager().currentId = 36;
    record->collections.items[5].held = 1;
    Make(16);
    auto* archive = static_cast<CPauseArchiveMenuScreen*>(Sub(16));
    EXPECT_TRUE(archive->IsGreyed(1));
    EXPECT_FALSE(archive->IsGreyed(0));
    EXPECT_TRUE(archive->IsDisabled(2));
    Open(16);
    ASSERT_EQ(archive->list.keyList->Select(1), 1);
    Press(ConfirmButtonBit());
    EXPECT_EQ(TakeSounds(), Cue(kRefused));
    ASSERT_EQ(archive->list.keyList->Select(0), 1);
    Press(ConfirmButtonBit());
    Run();
    ASSERT_EQ(manager->CurrentId(), 10);
    EXPECT_EQ(Page(10)->entered[0], static_cast<std::int32_t>(GetParamDatabase()->entryRows[1].character));
    EXPECT_EQ(Page(10)->entered[1], 0);
}

// A page entered with a fourth parameter of 2 or more keeps its acting player.
TEST_F(PauseScreenTest, ActingPlayerFromTheFourthParameter) {
    CPauseScreen page(24);
    for (const std::int32_t p3 : {1, 2, 7, 0, -1}) {
        const std::int32_t words[5] = {0, 0, 0, p3, 1};
        const std::int32_t before = page.actingPlayer;
        page.OnEnter(words);
        EXPECT_EQ(page.actingPlayer, p3 == 0 || p3 == 1 ? p3 : before) << p3;
    }
}

}  // namespace
