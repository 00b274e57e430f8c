/*
 * Checks that exit routines run in the reverse of their registration, and that the start-up table
 * sets the program's global objects to their starting values and takes them down again at exit.
 * Small tests drive a local exit list and read the order back from a shared log. The largest check
 * needs a process in which nothing has been built yet, so it runs in a child process: it dirties
 * the globals, runs the initialisers, compares the results, then runs the exit routines. Two probe
 * routines, registered before and after the table's rows, note what still exists at their turn.
 * The child answers through its exit code and its stderr text.
 */
#include "spine/static_order.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "spine/load_progress.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/effect/effect_collision_call.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_param_hash.h"
#include "game/battle/battle_setup_override.h"
#include "game/data/gi_table.h"
#include "flow/scene_state_manager.h"
#include "game/sound/se_manager.h"
#include "ui/system_message_window.h"

// The address sanitizer's count of the bytes in use; absent from a build without it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

// Shared by the exit list tests, so each of them clears it before its first registration.
std::vector<std::string> g_log;

// Logs only the argument, never the registered name, so the tests give each routine its own number
// to make the order readable.
void Record(std::int32_t argument) {
    g_log.push_back("exit " + std::to_string(argument));
}

// An exit routine receives only an integer, so RegisterWhileRunning finds its list here. It must
// be set before RunAll is called on that list.
CExitRoutineList* g_running = nullptr;

// An exit routine that registers another, as a function-local object first built during exit would.
void RegisterWhileRunning(std::int32_t argument) {
    Record(argument);
    // The new entry is the newest in the list at this moment, so it is due before those registered
    // earlier.
    g_running->Register("late", Record, 99);
}

TEST(ExitRoutineList, RunsTheMostRecentlyRegisteredFirstAndEmpties) {
    g_log.clear();
    CExitRoutineList list;
    for (std::int32_t i = 1; i <= 3; ++i) ASSERT_TRUE(list.Register("probe", Record, i));
    list.RunAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"exit 3", "exit 2", "exit 1"}));
    EXPECT_EQ(list.count, 0);
    // The first run emptied the list, so a second one adds nothing and the log stays at three
    // lines.
    list.RunAll();
    EXPECT_EQ(g_log.size(), 3u);
}

TEST(ExitRoutineList, AFullListRefusesAndKeepsWhatItHas) {
    g_log.clear();
    CExitRoutineList list;
    for (int i = 0; i < CExitRoutineList::kCapacity; ++i) ASSERT_TRUE(list.Register("probe", Record, i));
    // Had the refused entry been stored, it would run first and put "exit -1" at the front of the
    // log.
    EXPECT_FALSE(list.Register("one too many", Record, -1));
    list.RunAll();
    ASSERT_EQ(g_log.size(), static_cast<std::size_t>(CExitRoutineList::kCapacity));
    // The arguments count from 0, so the last accepted entry carries kCapacity - 1 and is the
    // first to run.
    EXPECT_EQ(g_log.front(), "exit " + std::to_string(CExitRoutineList::kCapacity - 1));
    EXPECT_EQ(g_log.back(), "exit 0");
}

TEST(ExitRoutineList, ARoutineRegisteredDuringTheRunStillRunsAndNothingRunsTwice) {
    g_log.clear();
    CExitRoutineList list;
    g_running = &list;
    list.Register("first", Record, 1);
    list.Register("registers", RegisterWhileRunning, 2);
    // "registers" is newest and logs 2, then adds 99. That is now the newest, so it runs before
    // "first" logs 1. This order needs RunAll to look at the list again after each call instead of
    // walking a count taken at the start.
    list.RunAll();
    // The list is local to this test, so the pointer must not outlive it.
    g_running = nullptr;
    EXPECT_EQ(g_log, (std::vector<std::string>{"exit 2", "exit 99", "exit 1"}));
}

TEST(StaticInitialisers, StandInTheStartUpOrder) {
    const auto rows = GetStaticInitialisers();
    // An empty table would pass the order and range checks below without testing anything.
    ASSERT_FALSE(rows.empty());
    // Rows may share an order number; only a step down from one row to the next fails.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.order < b.order; }));
    for (const SStaticInitialiser& row : rows) {
        EXPECT_GE(row.order, 1);
        EXPECT_LE(row.order, 87);
    }
}

// What an exit routine of an object saw when it ran: registered before the table (as the pools' and the
// application's are) or after it (as objects first built while the program runs are).
struct SSeen {
    // Tells a routine that ran and found nothing from one that was never called.
    bool ran = false;
    std::int32_t sceneMode = -1;
    bool creatorBuilt = false;
    bool collisionCallBuilt = false;
};

SSeen g_seenEarly;
SSeen g_seenLate;

// Reads the manager's mode, one creator and one collision call, which are enough to tell whether
// the table's exit work has already happened.
void Look(SSeen& seen) {
    seen.ran = true;
    seen.sceneMode = GetSceneStateManager().mode.load();
    seen.creatorBuilt = zuno::FindPostEffectFunctorCreator(
                            zuno::HashPostEffectParamName("PostEffectFunctorRenderHexDOF")) != nullptr;
    seen.collisionCallBuilt = zuno::GetEffectCollisionCall(zuno::kEffectCollisionPairCall) != nullptr;
}

void LookEarly(std::int32_t) {
    Look(g_seenEarly);
}

void LookLate(std::int32_t) {
    Look(g_seenLate);
}

// Linux keeps one directory entry per thread of the process here, so the number of entries is the
// number of live threads.
int ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// The index is the registration order, so a higher index runs earlier at exit. An absent name
// gives -1, which sorts below every registered one.
int IndexOf(const CExitRoutineList& list, const std::string& name) {
    for (int i = 0; i < list.count; ++i) {
        if (name == list.entries[i].name) return i;
    }
    return -1;
}

// The program's start and end as main runs them, in a process where nothing else has run: every
// difference from what the start-up order promises is listed.
std::string StartAndEndInAFreshProcess() {
    std::string problems;
    // Collects failures instead of stopping, so one run of the child lists them all.
    const auto check = [&problems](bool holds, const char* what) {
        if (!holds) problems += std::string(what) + "\n";
    };
    const std::uint32_t defaultHash = zuno::HashPostEffectParamName("PostEffectFunctorDefault");
    check(zuno::FindPostEffectFunctorCreator(defaultHash) == nullptr, "a creator exists before start-up");
    check(zuno::GetEffectCollisionCall(zuno::kEffectCollisionParticleCall) == nullptr,
          "a collision call exists before start-up");

    // What a run before this one in the same process could have left behind.
    GetLoadProgress().SetFlags(CLoadProgress::kFlagActive | CLoadProgress::kFlagFailed);
    // The values set here differ from the starting ones, so an initialiser that did nothing would
    // be noticed: this step must read 0 again afterwards, and the window width 640 must become
    // 1280.
    GetLoadProgress().step = 7;
    GetLoadProgress().screen.active = 1;
    GetLoadProgress().screen.countdown = 2;
    CSystemMessageWindow& messages = GetSystemMessageWindow();
    messages.pendingError = CSystemMessageWindow::kErrorConnectionLost;
    messages.active = 1;
    messages.mode = 6;
    messages.busyBox.Open();
    GetSeManager().stageBankIndex = 3;
    GetSeManager().restrictedMode = 1;
    GetAppWindow().width = 640;
    GetAppWindow().inputRecords[2].cooperativeFlags = 0;
    GetStaticGiTable().state[0] = 5;
    GetStaticGiTable().dataSize = 12;

    CExitRoutineList exits;
    // Takes index 0, so it runs last, once the table's own exit routines are done.
    exits.Register("pools and application", LookEarly, 0);
    // The C++ run time may take memory of its own to note the manager's destructor; that is not the
    // initialiser's work.
    GetSceneStateManager();
    const int threadsBefore = ThreadCount();
    // The function is a weak symbol, so its address is null without the sanitizer. Both readings
    // are then 0 and the allocation check holds trivially.
    const auto allocated = [] {
        return __sanitizer_get_current_allocated_bytes != nullptr ? __sanitizer_get_current_allocated_bytes()
                                                                  : 0;
    };
    // Read directly before the run, so that only the initialisers' own allocations can change the
    // count.
    const std::size_t allocatedBefore = allocated();
    RunStaticInitialisers(exits);
    check(allocated() == allocatedBefore, "an initialiser allocated");
    check(ThreadCount() == threadsBefore, "an initialiser started a thread");
    check(zuno::CDX9System::GetSystem() == nullptr, "an initialiser made the engine system");
    check(zuno::CDX9GraphicsDevice::GetDevice() == nullptr, "an initialiser made a device");

    CSceneStateManager& manager = GetSceneStateManager();
    check(manager.currentId == kSceneStateNone && manager.previousId == kSceneStateNone &&
              manager.requestedId == kSceneStateNone,
          "the scene state manager does not report 42");
    check(manager.mode.load() == CSceneStateManager::ModeDone && manager.top == 0 && manager.lock == nullptr,
          "the scene state manager is not done, empty and without a lock");

    const CLoadProgress& progress = GetLoadProgress();
    check(progress.flags.load() == 0 && progress.step.load() == 0 && progress.screen.active == 0 &&
              progress.screen.countdown == 0,
          "the load progress does not start at 0");
    // The mode was 6 and the busy box open before the run, so this also shows that both were
    // reset.
    check(messages.pendingError == 0 && messages.active == 0 &&
              messages.mode == CSystemMessageWindow::kModeIdle &&
              messages.shownRow == CSystemMessageWindow::kNoRow && messages.sessionRecord[0] == -1 &&
              messages.AreAllBoxesClosed() && messages.errorBox.twoButton == 1,
          "the system message window does not start idle, without an error and with its boxes closed");
    const CSeManager& effects = GetSeManager();
    check(effects.stageBankIndex == CSeManager::kNoStage && effects.restrictedMode == 0 &&
              effects.bank7Kind == CSeManager::kNoBank7Kind && effects.ambientEnabled == 1 &&
              effects.GetBankSlot(CSeManager::kStageBank).tag == -1 && effects.GetVoiceLineTable() == nullptr,
          "the sound globals do not start empty");
    const CGiTable& giTable = GetStaticGiTable();
    check(giTable.state[0] == 0 && giTable.dataSize == 0 && giTable.data == nullptr &&
              giTable.attached == nullptr,
          "the static table resource does not start cleared");
    const CAppWindow& window = GetAppWindow();
    check(window.width == 1280 && window.height == 720 && window.windowed == 1 &&
              std::all_of(std::begin(window.inputRecords), std::end(window.inputRecords),
                          [](const SInputRecord& input) {
                              return input.window == nullptr && input.directInput == nullptr &&
                                     input.cooperativeFlags == 6;
                          }),
          "the window does not start with its static values and input contexts with flags 6");

    // Memory that was merely zeroed would fail here, since these fields start at 9999 and only the
    // flag starts at 0.
    const SGiOverrideRecord& record = GiOverrideRecord;
    check(record.forcedField == 9999 && record.forcedScenario == 9999 &&
              std::all_of(std::begin(record.forcedEntries), std::end(record.forcedEntries),
                          [](std::uint16_t entry) { return entry == 9999; }) &&
              record.forcedVariant == 9999 && record.scenarioFilter == 9999 && record.spareValue == 9999 &&
              record.skipRandomEntries == 0,
          "an override record value is not 9999 or its flag is set");
    const SGiOverrideLists& lists = GiOverrideLists;
    // Gathers the loops below into one result: once a value differs it stays false, and a single
    // message covers all the lists.
    bool listsUnset = lists.forcedCount == 0 && lists.excludedCount == 0;
    for (const SGiForcedCharacter& forced : lists.forcedCharacters) {
        listsUnset = listsUnset && forced.character == 9999 && forced.side == 9999 && forced.leader == 9999;
    }
    for (const SGiExcludedCharacter& excluded : lists.excludedCharacters) {
        listsUnset = listsUnset && excluded.character == 9999 && excluded.value == 9999;
    }
    for (std::uint16_t flag : lists.sideFlags) listsUnset = listsUnset && flag == 0;
    for (const auto& row : lists.exclusionRows) {
        listsUnset = listsUnset && std::all_of(std::begin(row), std::end(row), [](std::uint16_t b) { return b == 0; });
    }
    check(listsUnset, "the override lists do not read 9999 with their counts and flags 0");

    const zuno::IPostEffectFunctorCreator* first = zuno::FindPostEffectFunctorCreator(defaultHash);
    check(
        first != nullptr && std::string(first->name) == "PostEffectFunctorDefault" && first->GetNext() == nullptr,
        "the hash of PostEffectFunctorDefault does not find the first creator");
    const zuno::CEffectCollisionCall* particle =
        zuno::GetEffectCollisionCall(zuno::kEffectCollisionParticleCall);
    const zuno::CEffectCollisionCall* pair = zuno::GetEffectCollisionCall(zuno::kEffectCollisionPairCall);
    // The cell counts differ, 3 and 2, so two calls built in each other's place would be caught.
    check(particle != nullptr && particle->target == nullptr && particle->cellCount == 3 && pair != nullptr &&
              pair->target == nullptr && pair->cellCount == 2,
          "the collision calls are not built without a target");

    // Exactly the rows with exit work registered, in the order of the table, after what came before it.
    std::vector<std::string> expected = {"pools and application"};
    // Built from the table itself, so a new row with exit work needs no change here. An extra,
    // missing or swapped registration makes the two vectors differ.
    for (const SStaticInitialiser& row : GetStaticInitialisers()) {
        if (row.exit != nullptr) expected.emplace_back(row.name);
    }
    std::vector<std::string> registered;
    for (int i = 0; i < exits.count; ++i) registered.emplace_back(exits.entries[i].name);
    check(registered == expected, "the exit routines registered are not those of the table in its order");
    // The comparison above follows the table, so it would accept one of these rows gaining an exit
    // routine. Naming them here catches that.
    for (const char* plain :
         {"CLoadProgress", "CSystemMessageWindow", "game sound globals", "CAppWindow", "CGiTable"}) {
        check(IndexOf(exits, plain) == -1, "a row without exit work registered an exit routine");
    }

    const int scene = IndexOf(exits, "CSceneStateManager");
    check(scene > IndexOf(exits, "pools and application"), "the manager registered before the earlier rows");
    // A lower index exits later, so the manager is shut down after the collision calls and
    // creators are gone. A missing name gives -1 and is reported as well.
    check(scene < IndexOf(exits, "pair collision call") &&
              scene < IndexOf(exits, "PostEffectFunctorDefault creator"),
          "the manager registered after the collision calls or the creators");
    check(IndexOf(exits, "PostEffectFunctorDefault creator") <
              IndexOf(exits, "PostEffectFunctorRenderHexDOF creator"),
          "the creators registered out of order");

    // The program runs: a push is pending when it ends, and an object first built meanwhile registers.
    manager.mode = CSceneStateManager::ModePush;
    // Registered after the table, so it runs first and should still see the pending push and the
    // built objects.
    exits.Register("built on first use", LookLate, 0);
    exits.RunAll();

    check(g_seenLate.ran && g_seenLate.sceneMode == CSceneStateManager::ModePush && g_seenLate.creatorBuilt &&
              g_seenLate.collisionCallBuilt,
          "a later exit routine did not run first");
    check(g_seenEarly.ran && g_seenEarly.sceneMode == CSceneStateManager::ModeDone &&
              !g_seenEarly.creatorBuilt && !g_seenEarly.collisionCallBuilt,
          "the pools' and the application's exit routines did not run last");
    // The mode was ModePush when the exit began, so ModeDone shows that exit work changed it.
    check(manager.mode.load() == CSceneStateManager::ModeDone, "the manager's shutdown did not run");
    check(zuno::FindPostEffectFunctorCreator(defaultHash) == nullptr, "a creator outlived the exit");
    return problems;
}

[[noreturn]] void RunInTheChild() {
    const std::string problems = StartAndEndInAFreshProcess();
    // The success text must match the pattern in the test below, which is searched for in the
    // child's stderr.
    std::fputs(problems.empty() ? "start-up order holds\n" : problems.c_str(), stderr);
    // The test main of this process would remove its temporary folder after the tests; this one ends first.
    std::error_code ignored;
    // Deletes the whole folder that contains VARNHOLT_HOME, so the variable must be set and point
    // inside the temporary folder. With the error code overload, a failed removal does not throw
    // and leaves the result as it is.
    std::filesystem::remove_all(std::filesystem::path(std::getenv("VARNHOLT_HOME")).parent_path(), ignored);
    // Ends the process without running destructors of static objects or atexit handlers, so
    // nothing runs after the exit sequence just checked.
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(StaticOrder, BuildsBeforeTheEntryPointAndExitsInReverse) {
    // A fresh process of this program, so that nothing another test did is seen.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program anew and runs only this test up to this statement,
    // whereas a plain fork would inherit the globals other tests had touched. Both the exit code
    // and the text must match.
    EXPECT_EXIT(RunInTheChild(), testing::ExitedWithCode(0), "start-up order holds");
}

}  // namespace
