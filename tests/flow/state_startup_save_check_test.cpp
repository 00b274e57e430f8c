/*
 * Drives the startup save check, the achievement sync and the system message by hand, one update
 * per frame, over a sample database and generated texts. Single transitions are tested by writing
 * the step fields directly, while the first-run test plays the whole road through dialog presses.
 * The shared scene state manager is not updated; a state's committed transition is read from its
 * fields and cleared, as if the requested state had run and left. States made by the factory
 * belong to the test, which deletes them, including those it puts on the manager's stack.
 */
#include "flow/state_startup_save_check.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spine/achievement_manager.h"
#include "app/application.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "engine/core/dx9_simple_thread.h"
#include "app/platform_client.h"
#include "spine/save_manager.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "flow/state_achievement_sync.h"
#include "flow/state_system_message.h"
#include "game/sound/se_manager.h"
#include "platform/store/store_control.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/text_table_writer.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A request the state made of the scene state manager.
struct SRequest {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t argument;
    // Compares id, mode and argument together, which also lets a whole list of requests be
    // compared in one expectation.
    bool operator==(const SRequest&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints a failed comparison
// with it instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SRequest& request) {
    return out << "{" << request.id << ", mode " << request.mode << ", " << request.argument << "}";
}

// Equals what TakeRequest returns when a state committed nothing after ResetManager, including the
// 0 in the argument.
constexpr SRequest kNoRequest = {kSceneStateNone, CSceneStateManager::ModeDone, 0};

class StartupStatesTest : public CSampleDatabaseFixture {
protected:
    StartupStatesTest() : CSampleDatabaseFixture("sss_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        std::error_code ignored;
        // Save data left from an earlier run would change the road the save check takes. The
        // error_code form reports a failure without throwing.
        fs::remove_all(Documents(), ignored);
        // Texts that name themselves: dialog text n is "dialog n", menu text n "menu n".
        std::vector<content::TextSection> menu(1);
        for (int i = 0; i < 8; ++i) menu[0].push_back("menu " + std::to_string(i));
        // The dialog texts go into the last of four sections and the first three stay empty, so
        // dialog n is entry n of section 3.
        std::vector<content::TextSection> dialogs(4);
        for (int i = 0; i < 209; ++i) dialogs[3].push_back("dialog " + std::to_string(i));
        Fill(content::BuildTextTable(menu), 5);
        Fill(content::BuildTextTable(dialogs), 4);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateSaveManager(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ResetManager();
    }

    void TearDown() override {
        ResetManager();
        GetSeManager().GetRequestPool().StopAll();
        // The managers go in the reverse of the order in which SetUp created them, the progress
        // record last.
        ReleaseScreenFxManager();
        DestroySaveManager();
        // SetUp can return before the record is created, and TearDown still runs then.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        std::error_code ignored;
        fs::remove_all(Documents(), ignored);
        CSampleDatabaseFixture::TearDown();
    }

    void Fill(const Bytes& image, int kind) {
        texts.emplace_back(16384, '\0');
        std::uint32_t used = 0;
        ASSERT_EQ(FillTextTable(image.data(), static_cast<std::uint32_t>(image.size()), texts.back().data(),
                                16384, &used, kind),
                  1);
    }

    static fs::path Documents() { return fs::path(win32::GetPlatformHome()) / "Documents"; }

    // The scene state manager with nothing requested and one state below the one under test.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        // Zero rather than -1, to agree with kNoRequest.
        manager.enterArgs[0] = 0;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        manager.drawMode = CSceneStateManager::DrawTopOnly;
        manager.savedDrawMode = 0;
    }

    // The transition the last updates committed, which is then taken away (the state ran and left).
    static SRequest TakeRequest() {
        CSceneStateManager& manager = GetSceneStateManager();
        // Copied first, because the reset below overwrites all three fields.
        const SRequest request = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager();
        return request;
    }

    // Holds the buffers the text tables are filled into for as long as the fixture lives. When the
    // vector grows it moves the strings, and a moved string of 16384 characters keeps its heap
    // block, so an address handed out for the first table stays valid after the second is added.
    std::vector<std::string> texts;
};

// One update of the save check from a step, with the question answered (0 or 1) or not (-1) and the result
// of a popped state.
struct SStepCase {
    std::int32_t step;
    // Matters most in steps 11 and 12. In 11 it picks the question: 9 gives dialog 22 and 5 gives
    // dialog 23. In 12 it is where answer 1 leads back to, except that 20 goes on to 13.
    std::int32_t nextStep;
    std::int32_t answer;
    std::int32_t resumeValue;
    std::int32_t expectedStep;
    std::int32_t expectedNextStep;
    SRequest request;
    const char* question;  // the question opened by the update, or null
};

TEST_F(StartupStatesTest, EachStepLeadsWhereItsAnswerOrResultSays) {
    // Creating and retrying push the same state and differ only in the argument, 0 or 2. They also
    // wait in different places: creation in step 9, the retry in step 5.
    const SRequest pushCreate = {CStateStartupSaveCheck::kSaveDataId, CSceneStateManager::ModePush, 0};
    const SRequest pushRetry = {CStateStartupSaveCheck::kSaveDataId, CSceneStateManager::ModePush, 2};
    // The rows chain into roads. Answer 1 in step 7 moves to 11 and stores 9 as the next step; 11
    // then opens dialog 22 and moves to 12. There answer 0 goes on to 13, while answer 1 returns
    // to 9 and pushes the creation after all.
    const SStepCase cases[] = {
        // The save-data state loaded the data; found none; failed to read it.
        {6, 20, -1, 0, 13, 20, kNoRequest, nullptr},
        {6, 20, -1, 3, 7, 20, kNoRequest, "dialog 18"},
        {6, 20, -1, 7, 8, 20, kNoRequest, "dialog 25"},
        // Create save data, or go on without it; check an unreadable one again.
        {7, 20, 0, 0, 9, 20, pushCreate, nullptr},
        {7, 20, 1, 0, 11, 9, kNoRequest, nullptr},
        {8, 20, 1, 0, 5, 20, kNoRequest, nullptr},
        {7, 20, -1, 0, 7, 20, kNoRequest, nullptr},
        // The creation saved; asks to be tried again; failed.
        {9, 20, -1, 1, 11, 9, kNoRequest, nullptr},
        {9, 20, -1, 2, 5, 20, pushRetry, nullptr},
        {9, 20, -1, 4, 10, 20, kNoRequest, "dialog 8"},
        {10, 20, 0, 0, 11, 9, kNoRequest, nullptr},
        {10, 20, 1, 0, 9, 20, pushCreate, nullptr},
        // Going on without saving, or without checking; the question is asked with "no" preselected.
        {11, 9, -1, 0, 12, 9, kNoRequest, "dialog 22"},
        {11, 5, -1, 0, 12, 5, kNoRequest, "dialog 23"},
        {12, 9, 0, 0, 13, 9, kNoRequest, nullptr},
        {12, 9, 1, 0, 9, 9, pushCreate, nullptr},
        {12, 5, 1, 0, 5, 5, kNoRequest, nullptr},
        {12, 20, 1, 0, 13, 20, kNoRequest, nullptr},
        {14, 20, -1, 0, 15, 20, kNoRequest, "dialog 101"},
        {15, 20, 1, 0, 16, 20, kNoRequest, nullptr},
    };
    for (const SStepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " next " << c.nextStep << " answer " << c.answer
                                        << " result " << c.resumeValue);
        auto* state = static_cast<CStateStartupSaveCheck*>(CreateSceneState(CStateStartupSaveCheck::kId));
        ASSERT_NE(state, nullptr);
        state->Enter(0, 0, 0, 0);
        // Written after Enter, so that the update starts from the case's own values.
        state->step = c.step;
        state->nextStep = c.nextStep;
        // The same call serves rows without a popped state, which pass 0. The meaning of a result
        // depends on the step: in step 6 a 3 leads to 7, in step 9 a 2 leads to 5.
        state->Resume(c.resumeValue, 0, 0, 0);
        if (c.answer >= 0) {
            // Confirmed: the box closes over the next frames, then answers.
            state->question.Open();
            state->question.state = CSystemDialog::kStateCloseRequested;
            state->question.chosen = c.answer;
            // Stops on the very update that closes the box, which is also the one that acts on the
            // answer. A further update would run the next step: after answer 1 in step 7 the state
            // stands at 11, and one more would open dialog 22.
            for (int frame = 0; frame < 60 && state->question.GetState() != CSystemDialog::kStateClosed; ++frame)
                state->Update(1.0f);
        } else {
            state->Update(1.0f);
        }
        EXPECT_EQ(state->step, c.expectedStep);
        EXPECT_EQ(state->nextStep, c.expectedNextStep);
        EXPECT_EQ(TakeRequest(), c.request);
        if (c.question != nullptr) {
            EXPECT_EQ(state->question.GetState(), CSystemDialog::kStateOpening);
            EXPECT_STREQ(state->question.GetText(), c.question);
            // Of the steps that open a question here, 11 and 14 start on answer 1, while 6 and 9
            // start on answer 0.
            const std::int32_t preselected = c.step == 11 || c.step == 14 ? 1 : 0;
            EXPECT_EQ(state->question.chosen, preselected);
        } else if (c.answer >= 0) {
            // An answer that opens no further question has to leave the box closed.
            EXPECT_EQ(state->question.GetState(), CSystemDialog::kStateClosed);
        }
        delete state;
    }
}

// The road of a first run without save data, answered as a player does: confirm the message, "no" to
// creating save data, "yes" to going on without it, the first-run question's preselected answer. The
// achievement sync is pushed on the way, the content loader runs, and the pictures (state 8) follow.
TEST_F(StartupStatesTest, AFirstRunWithoutSaveDataGoesOnWithoutSavingToThePictures) {
    auto* state = static_cast<CStateStartupSaveCheck*>(CreateSceneState(CStateStartupSaveCheck::kId));
    ASSERT_NE(state, nullptr);
    state->Enter(0, 0, 0, 0);
    std::vector<SRequest> requests;
    std::vector<std::string> asked;
    const std::int32_t answers[] = {1, 0, 1};  // 18: no; 22: yes; 101: no (preselected)
    std::size_t answered = 0;
    // Ends at step 19 without running it, so the final replacement is checked on an update of its
    // own. The frame limit turns a stuck road into a failed assertion below.
    for (int frame = 0; frame < 2000 && state->step != 19; ++frame) {
        // Clears the previous frame's press before a new one is set for whichever box is open.
        ReleaseDialogPads();
        if (state->message.GetState() != CSystemDialog::kStateClosed) PressForDialog(state->message, 0);
        // The bound keeps an unexpected fourth question from reading past the three answers; it
        // would stay unanswered until the frame limit.
        if (state->question.GetState() != CSystemDialog::kStateClosed && answered < std::size(answers))
            PressForDialog(state->question, answers[answered]);
        // Taken before the update, so that a box closing during it can be told from one that was
        // closed already. Only such a change moves on to the next answer.
        const std::int32_t before = state->question.GetState();
        state->Update(1.0f);
        // The content loader sleeps between its steps: a frame waits a little for it.
        if (state->step == 18) win32::Sleep(2);
        // The save check's worker ends before the next frame looks at it.
        if (CNamedThread* worker = GetSaveManager()->GetWorker(); worker != nullptr) {
            ASSERT_EQ(win32::WaitForSingleObject(worker->GetThread()->GetHandle(), 10000), win32::WAIT_OBJECT_0);
        }
        if (before != CSystemDialog::kStateClosed && state->question.GetState() == CSystemDialog::kStateClosed)
            ++answered;
        // A box that stays in this state for several frames is listed once, because its text then
        // equals the last entry.
        if (state->question.GetState() == CSystemDialog::kStateOpening && state->question.stepCounter == 0 &&
            (asked.empty() || asked.back() != state->question.GetText()))
            asked.emplace_back(state->question.GetText());
        // Taking the push away is enough for the state to go on; no achievement sync is created
        // and Resume is not called.
        if (GetSceneStateManager().mode.load() != CSceneStateManager::ModeDone) requests.push_back(TakeRequest());
    }
    ReleaseDialogPads();
    ASSERT_EQ(state->step, 19);
    EXPECT_EQ(asked, (std::vector<std::string>{"dialog 18", "dialog 22", "dialog 101"}));
    EXPECT_EQ(state->loader.done.load(), 1);
    // By step 19 the loader has finished and the state has already let go of its thread.
    EXPECT_EQ(state->loaderThread, nullptr);
    EXPECT_NE(GetProgressRecord()->FlagWord() & CStateStartupSaveCheck::kFlagFirstRunAsked, 0u);
    state->Update(1.0f);
    requests.push_back(TakeRequest());
    const std::vector<SRequest> expected = {{CStateStartupSaveCheck::kAchievementSyncId, CSceneStateManager::ModePush, 0},
                                            {CStateStartupSaveCheck::kNextId, CSceneStateManager::ModeReplace, 0}};
    EXPECT_EQ(requests, expected);
    // Declining save data writes nothing.
    EXPECT_FALSE(fs::exists(Documents() / "ZRF"));
    delete state;
}

TEST_F(StartupStatesTest, TheFirstRunQuestionComesOncePerRecord) {
    auto* state = static_cast<CStateStartupSaveCheck*>(CreateSceneState(CStateStartupSaveCheck::kId));
    state->step = 13;
    state->Update(1.0f);
    EXPECT_EQ(state->step, 14);
    // The first pass marked the question as asked in the progress record, so the same step now
    // jumps to 16, past the question steps 14 and 15. SetUp creates the record for each test,
    // which is why the first pass still asks.
    state->step = 13;
    state->Update(1.0f);
    EXPECT_EQ(state->step, 16);
    delete state;
}

TEST_F(StartupStatesTest, WithTheAbortFlagTheSaveCheckNeitherUpdatesNorDraws) {
    auto* state = static_cast<CStateStartupSaveCheck*>(CreateSceneState(CStateStartupSaveCheck::kId));
    state->step = 3;
    // While this is set, Update returns with the step unchanged.
    GetApplication().resetRequest = 1;
    state->Update(1.0f);
    EXPECT_EQ(state->step, 3);
    // The application object outlives the test, so the flag has to go back to 0. The next update
    // then moves from 3 to 5 and sets the message text.
    GetApplication().resetRequest = 0;
    state->Update(1.0f);
    EXPECT_EQ(state->step, 5);
    EXPECT_STREQ(state->message.GetText(), "menu 1");
    delete state;
}

TEST_F(StartupStatesTest, TheAchievementSyncPopsOnceTheWorkerIsDoneOrAfterAMinute) {
    // No manager: nothing to wait for.
    {
        auto* sync = static_cast<CStateAchievementSync*>(CreateSceneState(CStateAchievementSync::kId));
        GetSceneStateManager().top = 1;
        // A pop commits the id of the state underneath, so one has to be on the stack; its id is
        // what the request is compared with.
        GetSceneStateManager().stack[0] = CreateSceneState(CStateStartupSaveCheck::kId);
        for (int i = 0; i < 3; ++i) sync->Update(1.0f);
        EXPECT_EQ(TakeRequest(), (SRequest{CStateStartupSaveCheck::kId, CSceneStateManager::ModePop, 0}));
        // ResetManager lowers top but leaves the stack entries alone, so the test frees this one
        // and clears the slot.
        delete GetSceneStateManager().stack[0];
        GetSceneStateManager().stack[0] = nullptr;
        delete sync;
    }
    // A worker whose statistics request is never answered keeps it busy for 3,600 frames.
    ::setenv("VARNHOLT_STORE", "1", 1);
    store::ResetStoreForTest();
    ASSERT_TRUE(StartPlatformConnection(GetPool(1)));
    ASSERT_EQ(CreateAchievementManager(GetPool(1)), 1);
    auto* sync = static_cast<CStateAchievementSync*>(CreateSceneState(CStateAchievementSync::kId));
    // The wait counter is a global, so it is zeroed to make the count below exact.
    AchievementSyncWaitFrames = 0;
    sync->Update(1.0f);
    EXPECT_EQ(GetAchievementManager()->started.load(), 1);
    // With the update above this makes 1 + (kWaitLimit - 1) = kWaitLimit updates, after which the
    // state still waits in step 4. One more gives up, moves to 5 and clears the counter.
    for (int frame = 1; frame < CStateAchievementSync::kWaitLimit; ++frame) sync->Update(1.0f);
    EXPECT_EQ(sync->step, 4);
    sync->Update(1.0f);
    EXPECT_EQ(sync->step, 5);
    EXPECT_EQ(AchievementSyncWaitFrames, 0);
    delete sync;
    // Taken down in reverse order: the manager was created after the connection was started.
    DestroyAchievementManager();
    ReleasePlatformConnection();
    store::ResetStoreForTest();
    ::unsetenv("VARNHOLT_STORE");
}

TEST_F(StartupStatesTest, ClosingTheSystemMessageEndsTheProgram) {
    // The pending message is kept as a pointer, so the text needs storage that outlasts its use by
    // the state.
    static const char kMessage[] = "Damaged.";
    PendingSystemMessage = kMessage;
    CSceneStateManager& manager = GetSceneStateManager();
    // Differs from the mode ResetManager sets, so that Enter's saving of it and its switch to
    // DrawTopOnly can both be seen.
    manager.drawMode = CSceneStateManager::DrawWholeStack;
    manager.stack[0] = CreateSceneState(CStateStartupSaveCheck::kId);
    manager.top = 1;
    auto* state = static_cast<CStateSystemMessage*>(CreateSceneState(CStateSystemMessage::kId));
    state->Enter(0, 0, 0, 0);
    EXPECT_STREQ(state->box.GetText(), kMessage);
    EXPECT_EQ(state->box.targetY, 302);
    EXPECT_EQ(manager.drawMode, CSceneStateManager::DrawTopOnly);
    EXPECT_EQ(manager.savedDrawMode, CSceneStateManager::DrawWholeStack);
    // Presses until the box has closed and the state commits its pop, or until the frame limit.
    for (int frame = 0; frame < 200 && manager.mode.load() == CSceneStateManager::ModeDone; ++frame) {
        ReleaseDialogPads();
        PressForDialog(state->box, 0);
        state->Update(1.0f);
    }
    ReleaseDialogPads();
    EXPECT_EQ(GetApplication().quit.load(), 1);
    EXPECT_EQ(PendingSystemMessage.load(), nullptr);
    state->Leave();
    EXPECT_EQ(manager.drawMode, CSceneStateManager::DrawWholeStack);
    EXPECT_EQ(manager.savedDrawMode, 0);
    // Taken only after the draw mode checks, because its reset writes the draw mode and the saved
    // mode too and would hide what Leave restored.
    EXPECT_EQ(TakeRequest(), (SRequest{CStateStartupSaveCheck::kId, CSceneStateManager::ModePop, 0}));
    delete manager.stack[0];
    manager.stack[0] = nullptr;
    delete state;
}

}  // namespace
