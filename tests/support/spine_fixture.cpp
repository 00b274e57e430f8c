#include "tests/support/spine_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/app_window.h"
#include "app/application.h"
#include "app/pad_state.h"
#include "spine/game_services.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "flow/scene_state_manager.h"
#include "online/network_system.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/store/store_control.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"
#include "tools/content/sample_content.h"

namespace fs = std::filesystem;

// Records the call and keeps the step it was given, so a test can check both that the state was
// updated and with what time step.
std::int32_t CRecordingState::Update(float step) {
    RecordSeamCall("State::Update");
    lastStep = step;
    return 0;
}

void CSpineFixture::SetUp() {
    const char* home = std::getenv("VARNHOLT_HOME");
    ASSERT_NE(home, nullptr);
    // This file lies beside the test folders, not inside one, so removing the test's folder below
    // would leave an earlier test's values in it.
    fs::remove(fs::path(home) / "registry.txt");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("spine_") + info->test_suite_name() + "_" + info->name();
    // Parameterized tests have slashes in their names: suite "Modes/Spine" with test "Runs/0"
    // becomes "spine_Modes_Spine_Runs_0". Left in, the slashes would nest folders, and TearDown
    // would delete only the innermost.
    std::replace(name.begin(), name.end(), '/', '_');
    folder = fs::path(home) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(content::WriteSampleContent(folder.string()));
    previousFolder = fs::current_path();
    fs::current_path(folder);
    RegisterGameServices();

    // The store client runs, as in a player's run.
    ::setenv("VARNHOLT_STORE", "1", 1);
    win32::SetDesktopSizeForTest({0, 0});
    d3d9::ResetAdapterForTest();
    win32::ResetMessageBoxesForTest();
    win32::ResetDebugOutputForTest();
    win32::SetHeapLimitForTest(0);
    win32::ResetPresentedFramesForTest();
    store::ResetStoreForTest();
    ResetAppWindow();
    ResetApplication();
    CSceneStateManager& manager = GetSceneStateManager();
    // Rebuilding the manager in place gives every member its initial value while its address stays
    // the same, so references to it remain usable.
    std::destroy_at(&manager);
    std::construct_at(&manager);
    OnlineModeFlag = 0;
    OnlineRequestWord = 0;
    RandomState = kRandomStart;
    // Drops what the set-up itself recorded, so the test's first take starts with its own calls.
    TakeSeamCalls();
}

void CSpineFixture::TearDown() {
    if (applicationStarted) StopApplication();
    if (shellStarted) ShutdownApp();
    win32::RemoveFakeClock();
    win32::SetHeapLimitForTest(0);
    // The environment belongs to the whole process, so a setting left here would reach the next
    // test.
    for (const char* setting : {"VARNHOLT_FRAMES", "VARNHOLT_INPUT", "VARNHOLT_STORE",
                                "VARNHOLT_STORE_LANGUAGE", "VARNHOLT_DESKTOP", "VARNHOLT_AUDIO"}) {
        ::unsetenv(setting);
    }
    // Checked only after both stages are down, since they hold devices until then. EXPECT lets the
    // folder clean-up below run even when it fails.
    EXPECT_TRUE(d3d9::GetLiveObjects().empty()) << "a Direct3D object was not released";
    fs::current_path(previousFolder);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void CSpineFixture::StartShell() {
    ASSERT_EQ(GetAppWindow().Create(nullptr), 1);
    // Set before the arenas are reserved, so that TearDown still shuts the window down when the
    // reservation fails.
    shellStarted = true;
    ASSERT_EQ(ReserveArenas(), 1);
}

void CSpineFixture::StartApplication() {
    CApplication& application = GetApplication();
    application.frameLock = zuno::CDX9System::GetSystem()->CreateCriticalSection();
    ASSERT_NE(application.frameLock, nullptr);
    // Set ahead of InitializeApp for the same reason: a start that fails halfway is still shut
    // down.
    applicationStarted = true;
    ASSERT_EQ(application.InitializeApp(), 1);
}

// Clears the flag at the end, so a test may stop the application itself and TearDown will not do
// it twice.
void CSpineFixture::StopApplication() {
    CApplication& application = GetApplication();
    application.Shutdown();
    if (application.frameLock != nullptr) application.frameLock->Release();
    application.frameLock = nullptr;
    applicationStarted = false;
}

void CSpineFixture::RunFrame() {
    CApplication& application = GetApplication();
    // The first frame has nothing updated to draw yet and skips this. Two calls therefore run
    // Update, Present, Render, Update, Present.
    if (framesRun > 0) application.Render(nullptr, true);
    application.Update();
    application.Present();
    ++framesRun;
}

CRecordingState* CSpineFixture::PutRecordingState(std::int32_t id) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.Teardown();
    void* memory = AllocSceneState(sizeof(CRecordingState));
    EXPECT_NE(memory, nullptr);
    auto* state = ::new (memory) CRecordingState(id);
    // The state goes straight into the bottom slot; the transition to the same id is then
    // committed and marked done, so the next frame finds no change pending.
    manager.stack[0] = state;
    manager.top = 0;
    manager.RequestReplace(id);
    manager.CommitTransition(0, 0, 0, 0);
    manager.mode = CSceneStateManager::ModeDone;
    TakeSeamCalls();
    return state;
}

std::vector<std::string> CSpineFixture::TakeNames() {
    std::vector<std::string> names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}

void CSpineFixture::TakeNamesByThread(std::vector<std::string>* mainThread,
                                      std::vector<std::string>* otherThreads) {
    // The thread that calls this counts as the main one. Order is kept within each list, but not
    // between the two.
    const std::uint32_t self = win32::GetCurrentThreadId();
    for (const SSeamCall& call : TakeSeamCalls()) {
        (call.threadId == self ? mainThread : otherThreads)->emplace_back(call.name);
    }
}

std::vector<std::string> CSpineFixture::TakeLifecycleSteps() {
    std::vector<std::string> steps;
    // Passing one list for both threads keeps all steps in the order they were traced.
    TakeLifecycleStepsByThread(&steps, &steps);
    return steps;
}

void CSpineFixture::TakeLifecycleStepsByThread(std::vector<std::string>* mainThread,
                                               std::vector<std::string>* otherThreads) {
    const std::uint32_t self = win32::GetCurrentThreadId();
    CLifecycleTrace& trace = GetApplication().lifecycle;
    for (std::uint32_t i = 0; i < trace.GetCount(); ++i) {
        const CLifecycleTrace::SStep& step = trace.GetStep(i);
        std::string text = step.name;
        // A step "Load" with value 3 reads "Load 3"; without a value it reads "Load".
        if (step.value != CLifecycleTrace::kNoValue) text += " " + std::to_string(step.value);
        (step.threadId == self ? mainThread : otherThreads)->push_back(text);
    }
    trace.Clear();
}

// Order and repeats come from names, not from wanted: A, B, A, C filtered by C, A gives A, A, C.
std::vector<std::string> Filter(const std::vector<std::string>& names,
                                const std::vector<std::string>& wanted) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) kept.push_back(name);
    }
    return kept;
}
