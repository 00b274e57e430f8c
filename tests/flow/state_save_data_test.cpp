/*
 * Drives the save and load state through a working save manager and checks the code it pops with,
 * how the screen darkens, and the automatic save beside it. The fixture gives each test an empty
 * Documents folder, menu texts, a progress record, a save manager and the screen effects. RunState
 * then lays the state over a reset state in the global scene manager, answers the dialogs and
 * collects what happened into an SSaveRun. The automatic save goes without the state through
 * StartAutoSave and PollAutoSave, and needs one earlier save made through the state. The scene
 * manager and the application are global, so they are put back after use.
 */
#include "flow/state_save_data.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "spine/save_manager.h"
#include "engine/core/dx9_simple_thread.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/sound/se_manager.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/text_table_writer.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Milliseconds to wait for the worker thread: after ten seconds a stuck save fails the test
// instead of hanging the run.
constexpr win32::DWORD kBound = 10000;

// How a run of the state went: the darkness after each update and the arguments it popped with.
struct SSaveRun {
    // One entry for each update, so an empty list means that the state popped inside Enter.
    std::vector<int> dims;
    bool popped = false;
    // RunState copies the manager's words here even when no pop came, so check popped before
    // trusting them.
    std::int32_t args[4] = {-1, -1, -1, -1};
    // Texts of the state's own message box only; the save manager's dialogs are answered but not
    // recorded.
    std::vector<std::string> texts;
};

class SaveDataTest : public CSampleDatabaseFixture {
protected:
    SaveDataTest() : CSampleDatabaseFixture("sds_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be tested again here.
        if (HasFatalFailure()) return;
        std::error_code ignored;
        // The overload with an error code does not throw when the folder is missing. Data left by
        // an earlier run would spoil the cases that expect no save.
        fs::remove_all(Documents(), ignored);
        std::vector<content::TextSection> menu(1);
        // Each text carries its own index, so an expected "menu 45" proves which entry was looked
        // up.
        for (int i = 0; i < 90; ++i) menu[0].push_back("menu " + std::to_string(i));
        Fill(content::BuildTextTable(menu), 5);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateSaveManager(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        saves = GetSaveManager();
        ResetManager();
    }

    // A save still running is polled to its end first, since its worker uses the save manager
    // destroyed further down. With nothing started the poll returns at once.
    void TearDown() override {
        std::int32_t ignoredResult = 0;
        PollUntilDone(&ignoredResult);
        ResetManager();
        // RunState may have set this on the global application, and a later test would then start
        // out quitting.
        GetApplication().quit = 0;
        GetSeManager().GetRequestPool().StopAll();
        ReleaseScreenFxManager();
        DestroySaveManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        std::error_code ignored;
        fs::remove_all(Documents(), ignored);
        CSampleDatabaseFixture::TearDown();
    }

    // Loads one table into a buffer that the fixture keeps until the test ends. Growth of the
    // outer vector moves the inner vectors but leaves their heap blocks where they are, so earlier
    // tables keep their addresses.
    void Fill(const Bytes& image, int kind) {
        texts.emplace_back(16384, '\0');
        std::uint32_t used = 0;
        ASSERT_EQ(FillTextTable(image.data(), static_cast<std::uint32_t>(image.size()), texts.back().data(),
                                16384, &used, kind),
                  1);
    }

    static fs::path Documents() { return fs::path(win32::GetPlatformHome()) / "Documents"; }

    // Puts the global manager back to an empty stack with nothing requested. A ModePop left over
    // from one run would end the loop in RunState before its first update.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        manager.drawMode = CSceneStateManager::DrawTopOnly;
        manager.savedDrawMode = 0;
    }

    // A thread handle is signalled when its thread ends, so this waits until the current disk work
    // is over. It makes the next update find the work finished, and the number of frames no longer
    // depends on the speed of the disk. Without a worker it returns at once.
    void WaitForWorker() const {
        if (CNamedThread* worker = saves->GetWorker()) {
            ASSERT_EQ(win32::WaitForSingleObject(worker->GetThread()->GetHandle(), kBound), win32::WAIT_OBJECT_0);
        }
    }

    // Enters the state with the arguments and updates it until it pops (at most 200 updates); the save
    // manager's confirmation gets `choice`, a message box is confirmed. quitAt: the update before which the
    // application starts quitting (-1: never).
    SSaveRun RunState(std::int32_t kind, std::int32_t showError, std::int32_t choice = 0, int quitAt = -1) {
        SSaveRun run;
        CSceneState* state = CreateSceneState(CStateSaveData::kId);
        auto* save = static_cast<CStateSaveData*>(state);
        CSceneStateManager& manager = GetSceneStateManager();
        // Pushed over the reset state, so that it can pop.
        CSceneState* below = CreateSceneState(kSceneStateReset);
        manager.stack[0] = below;
        manager.stack[1] = state;
        manager.top = 1;
        // Enter may already pop, as it does when the save manager is busy. The loop tests the mode
        // before its first update, so dims then stays empty.
        state->Enter(kind, showError, 0, 0);
        for (int frame = 0; frame < 200 && manager.mode.load() != CSceneStateManager::ModePop; ++frame) {
            // Lets go of the press made in the frame before, so that it does not run on into the
            // next dialog.
            ReleaseDialogPads();
            if (saves->GetState() == 2) PressForDialog(saves->GetConfirmDialog(), choice);
            if (saves->GetState() == 7) PressForDialog(saves->GetMessageDialog(), 0);
            if (save->dialog.GetState() != CSystemDialog::kStateClosed) PressForDialog(save->dialog, 0);
            // Set before Update, so the update with this number already sees it: with quitAt 20,
            // updates 0 to 19 run normally.
            if (frame == quitAt) GetApplication().quit = 1;
            // The box is opening with a step counter of 0 only before its first step, which
            // records each box once. The test stands before Update because that call would move
            // the counter on.
            if (save->dialog.GetState() == CSystemDialog::kStateOpening && save->dialog.stepCounter == 0)
                run.texts.push_back(save->dialog.GetText());
            state->Update(1.0f);
            WaitForWorker();
            run.dims.push_back(save->dim);
        }
        ReleaseDialogPads();
        // Mode and arguments have to be read before ResetManager sets the mode back to ModeDone.
        run.popped = manager.mode.load() == CSceneStateManager::ModePop;
        for (int i = 0; i < 4; ++i) run.args[i] = manager.enterArgs[i];
        // Leave runs even if the 200 updates ran out: it ends the save request and restores the
        // draw mode, which the next run relies on.
        state->Leave();
        delete state;
        delete below;
        manager.stack[0] = nullptr;
        manager.stack[1] = nullptr;
        ResetManager();
        return run;
    }

    // A non-zero return from the poll means finished, and only then is the result meaningful. FAIL
    // returns from this helper alone, so callers that must stop wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void PollUntilDone(std::int32_t* result) {
        for (int frame = 0; frame < 200; ++frame) {
            if (PollAutoSave(result) != 0) return;
            WaitForWorker();
        }
        FAIL() << "the automatic save did not end";
    }

    // A save through the state, answered yes: the save manager is bound afterwards.
    void SaveOnce() {
        const SSaveRun run = RunState(kSaveKindSave, 0, 0);
        ASSERT_TRUE(run.popped);
        ASSERT_EQ(run.args[0], CStateSaveData::kResultSaved);
    }

    std::vector<std::vector<char>> texts;
    CSaveManager* saves = nullptr;
};

// The darkness rises by 19 a frame to at most 192 and falls by 19 to 0, the pop coming on the frame it is 0.
void ExpectRiseAndFall(const std::vector<int>& dims) {
    ASSERT_FALSE(dims.empty());
    EXPECT_EQ(dims.front(), 19);
    EXPECT_EQ(dims.back(), 0);
    // Once set it stays set, so a second rise after the fall has begun is reported.
    bool falling = false;
    for (std::size_t i = 1; i < dims.size(); ++i) {
        const int change = dims[i] - dims[i - 1];
        if (change < 0) falling = true;
        if (falling) {
            // The last step down may be shorter than 19: from 192 ten steps lead to 2, and the
            // next change is only -2.
            EXPECT_TRUE(change == -19 || (dims[i] == 0 && change > -19)) << "frame " << i;
        } else {
            // The top is reached by a short step as well: ten frames give 190 and the eleventh is
            // held at 192. A change of 0 is the wait in the dark while the request runs.
            EXPECT_TRUE(change == 19 || change == 0 || dims[i] == 192) << "frame " << i;
        }
        EXPECT_LE(dims[i], 192);
    }
}

// The rows mix lower bits of precedence in with the winning one, so a different order of tests in
// SaveDataResultOf would show: 0x05 is 0x01 with 0x04 and must give 1, not 2.
TEST(SaveDataResult, FlagsGiveTheirCodeInOrderOfPrecedence) {
    struct SCase {
        std::uint8_t flags;
        std::int32_t result;
    };
    const SCase cases[] = {
        {0x02, 0}, {0x03, 0}, {0x1F, 0},  // loaded wins over everything
        {0x01, 1}, {0x05, 1}, {0x19, 1},  // written, with no space or the others beside it
        {0x04, 2}, {0x1C, 2},             // no space
        {0x08, 3}, {0x18, 3},             // no save data
        {0x10, 4},                        // unreadable
        {0x00, 5}, {0x20, 5}, {0x40, 5}, {0xE0, 5},  // no known bit
    };
    // The cast makes a failure print the flags as a number; a std::uint8_t would be printed as a
    // character.
    for (const SCase& c : cases) EXPECT_EQ(SaveDataResultOf(c.flags), c.result) << int(c.flags);
}

TEST_F(SaveDataTest, RequestsPopWithTheirResultAfterTheDarknessRoseAndFell) {
    struct SCase {
        const char* name;
        std::int32_t kind;
        std::int32_t showError;
        std::int32_t choice;
        std::int32_t result;
        const char* message;  // the state's own message box, or null
    };
    // The order matters, because the rows share one save folder. The checks need it empty, the
    // declined save must leave it so, and the load reads what the save just before it wrote. A
    // choice of 0 accepts the confirmation and 1 declines it.
    const SCase cases[] = {
        {"check without data", kSaveKindCheck, 0, 0, CStateSaveData::kResultNoData, nullptr},
        {"check without data, shown", kSaveKindCheck, 1, 0, CStateSaveData::kResultNoData, "menu 45"},
        {"save declined", kSaveKindSave, 0, 1, CStateSaveData::kResultNone, nullptr},
        {"save", kSaveKindSave, 1, 0, CStateSaveData::kResultSaved, nullptr},
        {"load after the save", kSaveKindLoad, 1, 0, CStateSaveData::kResultLoaded, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SSaveRun run = RunState(c.kind, c.showError, c.choice);
        ASSERT_TRUE(run.popped);
        EXPECT_EQ(run.args[0], c.result);
        EXPECT_EQ(run.args[1], 0);
        EXPECT_EQ(run.args[2], 0);
        EXPECT_EQ(run.args[3], 0);
        ExpectRiseAndFall(run.dims);
        if (c.message != nullptr) {
            ASSERT_EQ(run.texts.size(), 1u);
            EXPECT_EQ(run.texts[0], c.message);
        } else {
            EXPECT_TRUE(run.texts.empty());
        }
    }
    // SetUp removed this folder, so its presence shows that it was created during the runs.
    EXPECT_TRUE(fs::exists(Documents()));
}

// The request is begun directly on the manager and not stepped, so it is still open when the state
// enters. The state has to give up there, before it darkens the screen.
TEST_F(SaveDataTest, ABusySaveManagerPopsAtOnceWithFive) {
    saves->BeginRequest(kSaveKindCheck, GetPool(11));
    const SSaveRun run = RunState(kSaveKindSave, 1);
    ASSERT_TRUE(run.popped);
    EXPECT_TRUE(run.dims.empty());
    EXPECT_EQ(run.args[0], CStateSaveData::kResultNone);
    EXPECT_EQ(run.args[1], 0);
}

TEST_F(SaveDataTest, QuittingClearsTheScreenAndPopsWithTheResultSoFar) {
    // The save's question is never answered: the request is still running when the quit comes.
    const SSaveRun run = RunState(kSaveKindSave, 0, 1, 20);
    ASSERT_TRUE(run.popped);
    EXPECT_EQ(run.args[0], CStateSaveData::kResultRunning);
    ExpectRiseAndFall(run.dims);
    // ExpectRiseAndFall would also accept a rise that turned back early, so full darkness is
    // checked on its own. The quit at frame 20 leaves time for it, as eleven updates are enough.
    EXPECT_EQ(*std::max_element(run.dims.begin(), run.dims.end()), 192);
}

TEST_F(SaveDataTest, TheStateDrawsTheTwoBelowAndRestoresTheDrawModeOnLeave) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.drawMode = CSceneStateManager::DrawWholeStack;
    CSceneState* state = CreateSceneState(CStateSaveData::kId);
    // Enter saves the current draw mode before it sets its own. DrawWholeStack is used as the old
    // value so that the restored mode differs from DrawTopTwo.
    state->Enter(kSaveKindCheck, 0, 0, 0);
    EXPECT_EQ(manager.drawMode, CSceneStateManager::DrawTopTwo);
    EXPECT_EQ(manager.savedDrawMode, CSceneStateManager::DrawWholeStack);
    state->Leave();
    EXPECT_EQ(manager.drawMode, CSceneStateManager::DrawWholeStack);
    EXPECT_EQ(manager.savedDrawMode, 0);
    // No update has run since Enter, so the request was still open and it is Leave that ended it.
    EXPECT_EQ(saves->GetRequest(), kSaveRequestEnded);
    delete state;
}

// SaveOnce is left out on purpose: a save manager that has not been bound by a save refuses the
// start, and the poll reports the end at once with 3.
TEST_F(SaveDataTest, AutoSaveWithSavingDisabledStartsNothingAndPollsThree) {
    EXPECT_EQ(StartAutoSave(), 0);
    std::int32_t result = -1;
    EXPECT_EQ(PollAutoSave(&result), 1);
    EXPECT_EQ(result, 3);
}

// The automatic save writes the record as it stood at the start through the save manager's own image: the
// save pool lends nothing while it runs.
TEST_F(SaveDataTest, AutoSaveWritesTheRecordOfItsStartAndHoldsNoBufferOfItsOwn) {
    // Binds the save manager; without it StartAutoSave would return 0 as in the test above.
    ASSERT_NO_FATAL_FAILURE(SaveOnce());
    const fs::path file = Documents() / "ZRF" / "Varnholt" / "SAVEDATA" / "VH9WIN0000.dat";
    ASSERT_TRUE(fs::exists(file));
    // With the first file gone, finding it again later proves that the automatic save wrote it.
    fs::remove(file);
    CProgressRecord* record = GetProgressRecord();
    record->playTime = 777;
    const std::int32_t before = GetPool(11)->BytesInUse();

    ASSERT_EQ(StartAutoSave(), 1);
    EXPECT_EQ(GetPool(11)->BytesInUse(), before);
    // Changed while the save is running. The load below must bring back 777, which shows that the
    // record was copied at the start and not when the worker wrote it.
    record->playTime = 888;
    // Busy: a second start is refused.
    EXPECT_EQ(StartAutoSave(), 0);
    std::int32_t result = -1;
    ASSERT_NO_FATAL_FAILURE(PollUntilDone(&result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetPool(11)->BytesInUse(), before);
    ASSERT_TRUE(fs::exists(file));

    const SSaveRun load = RunState(kSaveKindLoad, 0, 0);
    EXPECT_EQ(load.args[0], CStateSaveData::kResultLoaded);
    EXPECT_EQ(record->playTime, 777u);
}

TEST_F(SaveDataTest, ASecondStartEndsAnUnpolledSaveAndStartsAnother) {
    ASSERT_NO_FATAL_FAILURE(SaveOnce());
    const std::int32_t before = GetPool(11)->BytesInUse();
    ASSERT_EQ(StartAutoSave(), 1);
    // The first request is run to its end without being polled; the next start ends it.
    for (int frame = 0; frame < 200 && saves->Step() != 0; ++frame) WaitForWorker();
    // The start is accepted because the first request has finished, unlike the refusal while one
    // is still running. The pool check below shows that the replaced save left nothing borrowed.
    ASSERT_EQ(StartAutoSave(), 1);
    std::int32_t result = -1;
    ASSERT_NO_FATAL_FAILURE(PollUntilDone(&result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetPool(11)->BytesInUse(), before);
}

}  // namespace
