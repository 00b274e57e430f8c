#include "flow/state_battle_result.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "app/named_thread.h"
#include "spine/save_manager.h"
#include "engine/core/dx9_simple_thread.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "flow/state_save_data.h"
#include "game/sound/se_manager.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/text_table_writer.h"
#include "ui/system_message_window.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/portrait_plate.h"

namespace {

// What a state asked of the scene state manager.
struct SRequest {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t a;
    bool operator==(const SRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SRequest& request) {
    return out << "{" << request.id << ", mode " << request.mode << ", " << request.a << "}";
}

constexpr SRequest kNoRequest = {kSceneStateNone, CSceneStateManager::ModeDone, 0};
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
constexpr std::int32_t kPush = CSceneStateManager::ModePush;

// A story battle's record in the sample database, without a screen effect manager (fades are done at once)
// and with a save manager that has no save bound.
class BattleResultTest : public CSampleDatabaseFixture {
protected:
    BattleResultTest() : CSampleDatabaseFixture("result_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        record->setup.stageEntry = 3;
        record->setup.gameMode = 0;
        record->setup.playMode = 3;
        ASSERT_EQ(CreateSaveManager(GetPool(1)), 1);
        ResetManager();
    }

    void TearDown() override {
        ResetManager();
        GetSeManager().GetRequestPool().StopAll();
        DestroySaveManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.previousId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        manager.flags = 0;
        manager.loadingCallback = nullptr;
        manager.enterArgs[0] = 0;
    }

    static SRequest TakeRequest() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SRequest request = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager();
        return request;
    }

    CStateBattleResult* Make(std::int32_t outcome) {
        record->battle.outcome = outcome;
        auto* state = static_cast<CStateBattleResult*>(CreateSceneState(CStateBattleResult::kId));
        state->Start();
        return state;
    }

    // One update with the first player pressing confirm every other frame, as a player going through the
    // pages does.
    void Step(CStateBattleResult& state) {
        CPadState& pad = GetPadState(0);
        pad.pressed = (tick++ % 2) == 0 ? static_cast<std::uint32_t>(ConfirmButtonSetting) : 0u;
        state.Update(1.0f);
        pad.pressed = 0;
    }

    // Updates until the state asks for a transition (at most 600 updates), keeping the phases and pages it
    // went through.
    SRequest RunUntilRequest(CStateBattleResult& state) {
        for (int frame = 0; frame < 600; ++frame) {
            Step(state);
            phases.insert(state.phase);
            // Each page once, however many frames it shows (help popups hold it).
            if (state.currentPage < CStateBattleResult::kPageCount &&
                (pages.empty() || pages.back() != state.currentPage)) {
                pages.push_back(state.currentPage);
            }
            if (GetSceneStateManager().mode.load() != CSceneStateManager::ModeDone) return TakeRequest();
        }
        return kNoRequest;
    }

    CProgressRecord* record = nullptr;
    int tick = 0;
    std::set<std::int32_t> phases;
    std::vector<std::int32_t> pages;
};

// The page order by the battle's outcome, its flags and what it changed: a won battle shows the grade, then
// (unless flag 0x10 ends it there) the experience, the boards when a cell became obtained, the growth items
// when it obtained some, and the pages after; any other outcome the experience only.
TEST_F(BattleResultTest, ThePageOrderFollowsOutcomeFlagsAndContent) {
    struct SCase {
        std::int32_t outcome;
        std::uint32_t flags;
        bool newBoardCell;
        bool items;
        std::vector<std::int32_t> pages;
        bool midPhases;
    };
    using P = CStateBattleResult;
    const SCase cases[] = {
        // No battle entry earns a bond reward and no companion learns a record slot here: the bond and
        // record slot pages are passed over.
        {CBattleProgress::kWon, 0, false, false, {P::kPageGrade, P::kPageExperience, P::kPageMoneyTally}, true},
        {CBattleProgress::kWon, 0, true, true,
         {P::kPageGrade, P::kPageExperience, P::kPageBoards, P::kPageGrowthItems, P::kPageMoneyTally},
         true},
        {CBattleProgress::kWon, 0x10, true, true, {P::kPageGrade}, false},
        {CBattleProgress::kLost, 0, true, true, {P::kPageExperience}, false},
        {CBattleProgress::kLeft, 0, false, false, {P::kPageExperience}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outcome << " flags " << c.flags << " board " << c.newBoardCell);
        phases.clear();
        pages.clear();
        record->battle.progressFlags = c.flags;
        CStateBattleResult* state = Make(c.outcome);
        if (c.newBoardCell) state->after.conditionGroups[7][4] = 0x01;
        std::fill(std::begin(record->battle.itemsObtained), std::end(record->battle.itemsObtained), std::uint8_t{0});
        if (c.items) record->battle.itemsObtained[10] = 1;
        // The first stop: the save through the save-data state, as no save is bound.
        EXPECT_EQ(RunUntilRequest(*state), (SRequest{CStateBattleResult::kSaveDataId, kPush, 0}));
        EXPECT_EQ(pages, c.pages);
        bool mid = false;
        for (std::int32_t phase = 7; phase <= 14; ++phase) mid = mid || phases.count(phase) != 0;
        EXPECT_EQ(mid, c.midPhases);
        state->Leave();
        delete state;
    }
}

// The item counts are prepared before the growth item page and the overflow computed before the money tally:
// a growth material held 95 times and obtained 10 times overflows by 6. The player declines to use the items
// (the page's question defaults to no), so the growth slot that would take them leaves the counts whole.
TEST_F(BattleResultTest, ItemCountsArePreparedBeforeTheirPages) {
    std::uint32_t material = 0;
    while (material < kBattleItemCount && database->file12854Table1[material][2] != 0) ++material;
    ASSERT_LT(material, kBattleItemCount);
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    record->collections.items[material].held = 95;
    record->battle.itemsObtained[material] = 10;
    std::fill(std::begin(record->battle.itemsUntyped), std::end(record->battle.itemsUntyped), std::uint8_t{0});
    for (int frame = 0; frame < 600 && state->currentPage != CStateBattleResult::kPageGrowthItems; ++frame)
        Step(*state);
    ASSERT_EQ(state->currentPage, CStateBattleResult::kPageGrowthItems);
    EXPECT_EQ(record->battle.itemsUntyped[material], 10);
    EXPECT_EQ(record->battle.itemExcess[material], 0);
    for (int frame = 0; frame < 600 && state->currentPage != CStateBattleResult::kPageMoneyTally; ++frame)
        Step(*state);
    EXPECT_EQ(record->battle.itemExcess[material], 6);
    state->Leave();
    delete state;
}

TEST_F(BattleResultTest, AnUnseenHelpEntryOpensItsPopupOnceAndThePagesWaitForIt) {
    CPortraitPlate* plate = CreatePortraitPlate();
    ASSERT_NE(plate, nullptr);
    // Help rows with their names, which the entry table can record as seen.
    for (const std::uint32_t entry : {CStateBattleResult::kHelpObtained, CStateBattleResult::kHelpEntries,
                                      CStateBattleResult::kHelpCompletion}) {
        database->file12853Table1[entry][0] = 1;
        database->file12853Table1[entry][1] = 1;
    }
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    // A newly obtained group flag brings the obtained-items page, whose help entry is 28.
    state->after.conditionGroups[7][4] = 0x01;
    // The sample level table's unlock dialog holds the experience page until it is confirmed.
    for (int frame = 0; frame < 300 && state->phase != 7; ++frame) Step(*state);
    ASSERT_EQ(state->phase, 7);
    Step(*state);
    EXPECT_EQ(state->popupActive, 1);
    EXPECT_EQ(plate->row, static_cast<std::int32_t>(CStateBattleResult::kHelpObtained));
    for (int frame = 0; frame < 20; ++frame) Step(*state);
    EXPECT_EQ(state->phase, 7);
    EXPECT_EQ(state->currentPage, CStateBattleResult::kPageBoards);

    // Closed: the latches are cleared and the page runs; the entry's popup does not come again.
    plate->row = CPortraitPlate::kNoCharacter;
    Step(*state);
    EXPECT_EQ(state->popupActive, 0);
    EXPECT_EQ(PortraitPopupState[0], 0);
    // The board page ends on the player's confirm.
    for (int frame = 0; frame < 4 && state->phase == 7; ++frame) Step(*state);
    EXPECT_EQ(state->phase, 8);
    // No bond reward: the bond page, and with it its help entry, is passed over.
    Step(*state);
    EXPECT_NE(plate->row, static_cast<std::int32_t>(CStateBattleResult::kHelpEntries));
    for (int frame = 0; frame < 4; ++frame) Step(*state);
    EXPECT_GT(state->phase, 8);
    delete state;

    // Entries already seen open nothing.
    for (const std::uint32_t entry : {CStateBattleResult::kHelpObtained, CStateBattleResult::kHelpEntries,
                                      CStateBattleResult::kHelpCompletion})
        record->contentFlags.entryTable[entry] = 0x01;
    state = Make(CBattleProgress::kWon);
    state->after.conditionGroups[7][4] = 0x01;
    for (int frame = 0; frame < 600 && state->phase < 10; ++frame) {
        Step(*state);
        EXPECT_EQ(state->popupActive, 0) << state->phase;
    }
    EXPECT_GE(state->phase, 10);
    delete state;
    DestroyPortraitPlate();
}

TEST_F(BattleResultTest, TheExitFollowsTheSessionOrigin) {
    struct SCase {
        std::uint8_t origin;
        std::int32_t onlineGuest;
        SRequest exit;
    };
    const SCase cases[] = {
        {0, 0, {29, kReplace, 31}}, {1, 0, {29, kReplace, 31}}, {2, 0, {34, kReplace, 1}},
        {2, 1, {34, kReplace, 0}},  {6, 0, {29, kReplace, 35}}, {3, 0, {29, kReplace, 23}},
        {5, 0, {29, kReplace, 23}}, {255, 0, {29, kReplace, 23}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.origin));
        record->setup.playMode = c.origin;
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->onlineGuest = c.onlineGuest;
        state->phase = 24;
        EXPECT_EQ(RunUntilRequest(*state), c.exit);
        delete state;
    }
}

TEST_F(BattleResultTest, FreeStoryModeSavesOnlyForAnOnlineGuest) {
    record->setup.gameMode = 2;
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    ASSERT_EQ(state->onlineGuest, 0);
    state->phase = 23;
    state->saveStep = 0;
    EXPECT_EQ(RunUntilRequest(*state), (SRequest{29, kReplace, 23}));
    state->phase = 23;
    state->saveStep = 0;
    state->onlineGuest = 1;
    EXPECT_EQ(RunUntilRequest(*state), (SRequest{CStateBattleResult::kSaveDataId, kPush, 0}));
    delete state;
}

TEST_F(BattleResultTest, TheSaveRoutineFollowsTheSaveDataResult) {
    struct SCase {
        std::int32_t saveResult;
        std::int32_t step;
        SRequest request;
    };
    const SCase cases[] = {
        {CStateSaveData::kResultSaved, CStateBattleResult::kSaveDone, kNoRequest},
        // A failed save is shown by the save-data state and tried again.
        {CStateSaveData::kResultNoSpace, 1, {CStateBattleResult::kSaveDataId, kPush, 2}},
        {CStateSaveData::kResultNone, 4, kNoRequest},
        {CStateSaveData::kResultNoData, 4, kNoRequest},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.saveResult);
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->phase = 23;
        state->saveStep = 5;
        state->Resume(c.saveResult, 0, 0, 0);
        state->Update(1.0f);
        if (state->saveStep == 3) state->Update(1.0f);
        EXPECT_EQ(state->saveStep, c.step);
        EXPECT_EQ(TakeRequest(), c.request);
        delete state;
    }
}

TEST_F(BattleResultTest, TheRetryQuestionGoesOnWithoutSavingOrSavesAgain) {
    for (const std::int32_t choice : {0, 1}) {
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->phase = 23;
        state->saveStep = 3;
        for (int frame = 0; frame < 300 && state->saveStep != 1 && state->phase == 23; ++frame) {
            PressForDialog(state->question, choice);
            state->Update(1.0f);
        }
        ReleaseDialogPads();
        if (choice == 0) {
            EXPECT_EQ(state->phase, 24);
        } else {
            EXPECT_EQ(state->saveStep, 1);
        }
        delete state;
        ResetManager();
    }
}

// The save routine against a real save manager with a save bound, over the test's documents folder, and the
// save manager's messages as menu texts.
class BattleResultSaveTest : public BattleResultTest {
protected:
    void SetUp() override {
        BattleResultTest::SetUp();
        if (HasFatalFailure()) return;
        std::error_code ignored;
        std::filesystem::remove_all(Documents(), ignored);
        std::vector<content::TextSection> menu(1);
        for (int i = 0; i < 90; ++i) menu[0].push_back("menu " + std::to_string(i));
        menu[0][8] = "Not saved";
        menu[0][83] = "Needs %d KB";
        const std::vector<std::uint8_t> image = content::BuildTextTable(menu);
        std::uint32_t used = 0;
        ASSERT_EQ(FillTextTable(image.data(), static_cast<std::uint32_t>(image.size()), menuTexts.data(),
                                static_cast<std::uint32_t>(menuTexts.size()), &used, 5),
                  1);
        saves = GetSaveManager();
        // A save answered yes binds the save manager, as the start-up's save check does.
        saves->BeginRequest(kSaveKindSave, GetPool(11));
        for (int frame = 0; frame < 400 && saves->Step() != 0; ++frame) {
            WaitForWorker();
            ReleaseDialogPads();
            if (saves->GetState() == 2) PressForDialog(saves->GetConfirmDialog(), 0);
            if (saves->GetState() == 7) PressForDialog(saves->GetMessageDialog(), 0);
        }
        ReleaseDialogPads();
        saves->EndRequest();
        ASSERT_EQ(saves->IsBound(), 1);
    }

    void TearDown() override {
        win32::ResetFileHooksForTest();
        win32::ClearDiskFreeSpaceForTest();
        CSystemMessageWindow& window = GetSystemMessageWindow();
        window.active = 0;
        window.mode = CSystemMessageWindow::kModeIdle;
        window.answer = 0;
        BattleResultTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(Documents(), ignored);
    }

    static std::filesystem::path Documents() {
        return std::filesystem::path(win32::GetPlatformHome()) / "Documents";
    }
    static std::string MainFile() {
        std::string game = win32::ToDriveForm((Documents() / "ZRF" / "Varnholt" / "SAVEDATA" / "VH9WIN0000.dat").string());
        for (char& c : game) c = c == '/' ? '\\' : c;
        return game;
    }

    void WaitForWorker() const {
        if (CNamedThread* worker = saves->GetWorker()) {
            ASSERT_EQ(win32::WaitForSingleObject(worker->GetThread()->GetHandle(), 10000), win32::WAIT_OBJECT_0);
        }
    }

    // The state in its save phase, updated (each worker waited for) while the routine stays in step.
    void RunWhile(CStateBattleResult& state, std::int32_t step) {
        for (int frame = 0; frame < 400 && state.saveStep == step && state.phase == 23; ++frame) {
            state.Update(1.0f);
            WaitForWorker();
        }
    }

    std::vector<char> menuTexts = std::vector<char>(16384, '\0');
    CSaveManager* saves = nullptr;
};

// A save that wrote nothing, for want of space or because the documents folder refuses the file, is a failed
// automatic save: the result says why and then tries again through the save-data state.
TEST_F(BattleResultSaveTest, AnAutomaticSaveThatWroteNothingShowsWhyAndIsTriedAgain) {
    struct SCase {
        const char* name;
        std::function<void()> arrange;
        const char* text;
    };
    const SCase cases[] = {
        {"the rename is refused",
         [] {
             win32::SFileHooksForTest hooks;
             hooks.moveError = win32::ERROR_ACCESS_DENIED;
             ASSERT_TRUE(win32::SetFileHooksForTest(MainFile().c_str(), hooks));
         },
         "Not saved"},
        {"the volume is full", [] { win32::SetDiskFreeSpaceForTest(1024); }, "Needs 2600 KB"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->phase = 23;
        state->saveStep = 0;
        state->Update(1.0f);
        ASSERT_EQ(state->saveStep, 6) << "an automatic save started";
        RunWhile(*state, 6);
        ASSERT_EQ(state->saveStep, CStateBattleResult::kSaveFailureNotice);
        EXPECT_STREQ(state->saveNotice.GetText(), c.text);
        EXPECT_EQ(TakeRequest(), kNoRequest) << "the notice comes first";
        for (int frame = 0; frame < 300 && state->saveStep == CStateBattleResult::kSaveFailureNotice; ++frame) {
            PressForDialog(state->saveNotice, 0);
            state->Update(1.0f);
        }
        ReleaseDialogPads();
        EXPECT_EQ(state->saveStep, 1);
        EXPECT_EQ(TakeRequest(), (SRequest{CStateBattleResult::kSaveDataId, kPush, 2}));
        delete state;
        win32::ResetFileHooksForTest();
        win32::ClearDiskFreeSpaceForTest();
    }
}

// The automatic saving switch decides between an automatic save and the save question; the notice option
// adds the system message window's busy notice after an automatic save, which ends on the window's answer.
TEST_F(BattleResultSaveTest, TheAutoSaveSwitchAndTheNoticeOptionChooseTheSaveRoute) {
    struct SCase {
        std::uint8_t autoSave;
        std::uint8_t notice;
        std::int32_t stepAfterStart;
        SRequest request;
        bool busyNotice;
    };
    const SCase cases[] = {
        {0, 0, 5, {CStateBattleResult::kSaveDataId, kPush, 0}, false},
        {0, 1, 5, {CStateBattleResult::kSaveDataId, kPush, 0}, false},
        {1, 0, 6, kNoRequest, false},
        {1, 1, 6, kNoRequest, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.autoSave) << int(c.notice));
        record->options[kOptionsAutoSave] = c.autoSave;
        record->options[kOptionsSaveNotice] = c.notice;
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->phase = 23;
        state->saveStep = 0;
        state->Update(1.0f);
        if (state->saveStep == 1) state->Update(1.0f);
        EXPECT_EQ(state->saveStep, c.stepAfterStart);
        EXPECT_EQ(TakeRequest(), c.request);
        if (c.autoSave != 0) {
            RunWhile(*state, 6);
            CSystemMessageWindow& window = GetSystemMessageWindow();
            EXPECT_EQ(window.active == 1 && window.mode == 24, c.busyNotice);
            if (c.busyNotice) {
                EXPECT_EQ(state->saveStep, CStateBattleResult::kSaveBusyNotice);
                state->Update(1.0f);
                EXPECT_EQ(state->saveStep, CStateBattleResult::kSaveBusyNotice) << "waits for the window";
                window.answer = CStateBattleResult::kAnswerNoticeDone;
                state->Update(1.0f);
            }
            EXPECT_EQ(state->phase, 24);
            window.active = 0;
            window.mode = CSystemMessageWindow::kModeIdle;
            window.answer = 0;
        }
        delete state;
        ResetManager();
    }
}

// The online closing page, its question and the exchange of entry counts with the partner.
class BattleResultOnlineTest : public BattleResultTest {
protected:
    void SetUp() override {
        BattleResultTest::SetUp();
        if (HasFatalFailure()) return;
        session.playerEntries = entries;
        session.playerCount = 2;
        SetOnlineSession(&session);
        ReadyWindow();
    }
    void TearDown() override {
        SetOnlineSession(nullptr);
        session.playerEntries = nullptr;
        ReadyWindow();
        CSystemMessageWindow& window = GetSystemMessageWindow();
        window.active = 0;
        window.mode = CSystemMessageWindow::kModeIdle;
        window.answer = 0;
        window.pendingError = 0;
        BattleResultTest::TearDown();
    }

    // The window as the online flow leaves it: active and ready for a notice.
    static void ReadyWindow() {
        CSystemMessageWindow& window = GetSystemMessageWindow();
        window.active = 1;
        window.ready = 1;
        window.mode = CSystemMessageWindow::kModeReady;
        window.answer = 0;
        window.secondFlags = 0;
        window.errorBox.Close();
        window.rowBox.Close();
        window.busyBox.Close();
    }

    void Partner(bool confirmed, std::uint32_t count) {
        entries[1].flags = confirmed ? COnlinePlayerEntry::kConfirmed : 0u;
        entries[1].confirmedValue = count;
    }

    COnlineSession session;
    COnlinePlayerEntry entries[2] = {};
};

TEST_F(BattleResultOnlineTest, TheOnlineQuestionStartsTheExchangeOrSkipsIt) {
    for (const std::int32_t choice : {0, 1}) {
        SCOPED_TRACE(choice);
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->onlineEntry = CStateBattleResult::kOnlineEntry;
        state->phase = 11;
        state->OpenResultPage(CStateBattleResult::kPageMoneyTally, 55);
        GetSystemMessageWindow().pendingError = 0x90000002u;
        // The money tally and the points page end on the player's confirms before the question opens.
        for (int frame = 0; frame < 300 && state->currentPage < CStateBattleResult::kPageCount; ++frame) {
            GetPadState(0).pressed = frame % 2 == 0 ? static_cast<std::uint32_t>(ConfirmButtonSetting) : 0u;
            state->Update(1.0f);
            GetPadState(0).pressed = 0;
        }
        for (int frame = 0; frame < 300 && state->phase <= 12; ++frame) {
            PressForDialog(state->question, choice);
            state->Update(1.0f);
        }
        ReleaseDialogPads();
        EXPECT_EQ(state->phase, choice == 0 ? 13 : 15);
        if (choice == 0) {
            // The exchange starts with no error and no session state.
            EXPECT_EQ(GetSystemMessageWindow().pendingError, 0u);
            EXPECT_EQ(GetSystemMessageWindow().answer, 0);
        }
        delete state;
        ReadyWindow();
    }
}

TEST_F(BattleResultOnlineTest, TheExchangeComparesThePartnersCountAndEndsBehindTheMessageBox) {
    constexpr std::int32_t kLeave = CSystemMessageWindow::kModeLeave;
    struct SCase {
        const char* label;
        std::int32_t state;
        bool confirmed;
        std::uint32_t partner;
        std::int32_t sentBefore;
        std::int32_t mode;
        std::int32_t phase;
        std::int32_t sent;
    };
    const SCase cases[] = {
        {"the partner counted otherwise", 8, true, 5, 0, 22, 13, 0},
        {"the partner counted the same", 8, true, 3, 0, kLeave, 13, 1},
        {"no count from the partner yet", 8, false, 5, 0, kLeave, 13, 1},
        {"a count beyond the table", 8, true, 500, 0, kLeave, 13, 1},
        {"the count notice answered", 10, true, 5, 0, kLeave, 13, 1},
        {"a failure", 16, true, 5, 0, kLeave, 13, 0},
        {"left before sending", 2, true, 5, 0, CSystemMessageWindow::kModeReady, 14, 0},
        {"left after sending", 2, true, 5, 1, CSystemMessageWindow::kModeReady, 15, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CStateBattleResult* state = Make(CBattleProgress::kWon);
        state->onlineEntry = CStateBattleResult::kOnlineEntry;
        state->phase = 13;
        state->entryCount = 3;
        state->exchangeStarted = 1;
        state->exchangeSent = c.sentBefore;
        Partner(c.confirmed, c.partner);
        ReadyWindow();
        state->AnswerOnlineExchange(c.state);
        const CSystemMessageWindow& window = GetSystemMessageWindow();
        EXPECT_EQ(window.mode, c.mode);
        EXPECT_EQ(state->phase, c.phase);
        EXPECT_EQ(state->exchangeSent, c.sent);
        if (c.mode == 22) {
            EXPECT_EQ(window.noticeEntry, CStateBattleResult::kOnlineEntry);
            EXPECT_EQ(window.noticeCount, 5);
            EXPECT_EQ(window.noticeData[0], 3);
            EXPECT_EQ(window.noticeData[4], 5);
        }
        delete state;
    }
}

TEST_F(BattleResultOnlineTest, TheExchangeBeginsWithTheEntryNoticeAndARefusalLeaves) {
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    state->onlineEntry = CStateBattleResult::kOnlineEntry;
    state->phase = 13;
    state->AnswerOnlineExchange(0);
    EXPECT_EQ(GetSystemMessageWindow().mode, 18);
    EXPECT_EQ(GetSystemMessageWindow().noticeEntry, CStateBattleResult::kOnlineEntry);
    delete state;

    // A window that is not ready refuses the notice: the exchange leaves the session instead.
    ReadyWindow();
    GetSystemMessageWindow().mode = CSystemMessageWindow::kModeIdle;
    state = Make(CBattleProgress::kWon);
    state->phase = 13;
    state->AnswerOnlineExchange(0);
    EXPECT_EQ(GetSystemMessageWindow().mode, CSystemMessageWindow::kModeLeave);
    EXPECT_EQ(state->exchangeSent, 0);
    delete state;
}

TEST_F(BattleResultOnlineTest, AnOnlineBattlesResultNoticeLeavesTheSessionBeforeThePages) {
    record->battle.progressFlags |= kProgressFlagNetwork;
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    state->Update(1.0f);
    EXPECT_NE(state->resultNotice.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(state->phase, 0);
    for (int frame = 0; frame < 300 && state->phase == 0; ++frame) {
        PressForDialog(state->resultNotice, 0);
        state->Update(1.0f);
    }
    ReleaseDialogPads();
    // The notice's close opened the message box, which ran until the session was left.
    EXPECT_EQ(state->noticeOpen, 0);
    EXPECT_GE(state->phase, 1);
    EXPECT_EQ(state->resultNoticeShown, 1);
    delete state;

    // Offline battles bring no notice.
    record->battle.progressFlags &= ~kProgressFlagNetwork;
    state = Make(CBattleProgress::kWon);
    state->Update(1.0f);
    EXPECT_EQ(state->resultNotice.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(state->phase, 1);
    delete state;
}

TEST_F(BattleResultOnlineTest, ALostConnectionShowsTheNoticeOnceBeforeAnythingElse) {
    CStateBattleResult* state = Make(CBattleProgress::kWon);
    OnlineModeFlag = 1;
    OnlineRequestWord = kOnlineRequestReset;
    state->Update(1.0f);
    EXPECT_NE(state->notice.GetState(), CSystemDialog::kStateClosed);
    for (int frame = 0; frame < 300 && state->notice.GetState() != CSystemDialog::kStateClosed; ++frame) {
        EXPECT_EQ(state->phase, 0);
        PressForDialog(state->notice, 0);
        state->Update(1.0f);
    }
    ReleaseDialogPads();
    EXPECT_EQ(state->notice.GetState(), CSystemDialog::kStateClosed);
    state->Update(1.0f);
    EXPECT_EQ(state->notice.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(state->noticeShown, 1);
    OnlineModeFlag = 0;
    OnlineRequestWord = 0;
    delete state;
}

TEST(BattleResultPictures, PortraitNumbersAboveTheRangeHaveNoPicture) {
    struct SCase {
        std::int32_t portrait;
        std::int32_t file;
    };
    const SCase cases[] = {{0, 4756}, {36, 4792}, {37, 4766}, {51, 4780}, {78, 4807}, {79, -1}, {200, -1}, {-1, -1}};
    for (const SCase& c : cases) EXPECT_EQ(CStateBattleResult::PortraitFileOf(c.portrait), c.file) << c.portrait;
}

TEST_F(BattleResultTest, PlayerIndexesResolveToTheLocalPlayerOnlyOnline) {
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(0), 0);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(1), 1);
    record->battle.progressFlags |= kProgressFlagNetwork;
    record->SetRunWord(kRunLocalPlayer, 1);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(0), 1);
    EXPECT_EQ(CStateBattleResult::ResolvePlayerIndex(1), 2);
}

TEST_F(BattleResultTest, TheStartAsksForTheInitialisationThreadBehindBlack) {
    CSceneStateManager& manager = GetSceneStateManager();
    CSceneState* state = CreateSceneState(CStateBattleResult::kId);
    EXPECT_NE(manager.flags & CSceneStateManager::kFlagThreadedEntry, 0);
    EXPECT_EQ(manager.loadingCallback, &FillScreenBlack);
    delete state;
}

}  // namespace
