/*
 * Checks that a window can be found by class and title and brought forward from another process,
 * and that a process killed outright is not mistaken for a running one. The tests start this same
 * program again through CChildProcess, which selects the disabled InstanceChild test and passes it
 * a role and the parent's platform home in the environment. Lines on one pipe tell the parent how
 * far the child has come, and closing the other pipe lets the child finish. Parent and child use
 * the same window helpers, each process recording activations in its own memory.
 */
#include "platform/win32/win32_instance.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_window.h"

extern char** environ;

namespace {

using namespace win32;
using CClock = std::chrono::steady_clock;

constexpr char kClassName[] = "PROJECT_VH9_WIN_OS";
constexpr char kRoleVariable[] = "VARNHOLT_TEST_INSTANCE_ROLE";
constexpr char kHomeVariable[] = "VARNHOLT_TEST_INSTANCE_HOME";
// The child reports its progress, one line at a time, on this descriptor; the parent closes the other
// one when the child may end.
constexpr int kReportFd = 200;
constexpr int kControlFd = 201;
constexpr int kWaitMilliseconds = 20000;

std::vector<WORD> activations;

// Only the low word is kept because the high word of WM_ACTIVATE's wParam carries the minimised
// state, which would spoil a comparison with WA_ACTIVE.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE) activations.push_back(LOWORD(wParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterInstanceClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
}

HWND CreateInstanceWindow() {
    return CreateWindowExA(WS_EX_CLIENTEDGE, kClassName, "VARNHOLT", WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                           nullptr, nullptr);
}

// The window goes first because a class cannot be unregistered while a window of it exists; the
// drain keeps leftover messages out of the next test.
void CloseInstanceWindow(HWND window) {
    EXPECT_TRUE(DestroyWindow(window));
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

// Dispatches this thread's messages until the window is in front and was told so, or time runs out.
bool PumpUntilActive(HWND window) {
    const CClock::time_point deadline = CClock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    for (;;) {
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        // The newest record must be WA_ACTIVE, so callers clear activations beforehand, or an
        // entry from creating the window could count.
        if (GetForegroundWindow() == window && !IsIconic(window) && !activations.empty() &&
            activations.back() == WA_ACTIVE) {
            return true;
        }
        // Whole milliseconds are cut off, so less than one left counts as timed out, and the cast
        // to DWORD below never sees a negative value.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CClock::now()).count();
        if (left <= 0) return false;
        WaitForMessagesForTest(static_cast<DWORD>(left));
    }
}

// One line from a pipe; empty when it ends or nothing comes in time.
std::string ReadLineFrom(int fd) {
    std::string line;
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        char c = 0;
        // Reading one byte at a time leaves later lines in the pipe for the next call. The time
        // limit restarts with each byte, and a partial line is dropped on failure.
        if (::poll(&watched, 1, kWaitMilliseconds) <= 0 || ::read(fd, &c, 1) != 1) return "";
        if (c == '\n') return line;
        line += c;
    }
}

// True once the pipe's other end has been closed (within the time limit).
bool WaitForEnd(int fd) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        char buffer[64];
        if (::poll(&watched, 1, kWaitMilliseconds) <= 0) return false;
        // Zero means every copy of the write end is closed, in whichever process it was held.
        // Bytes that arrive earlier are thrown away, and each read restarts the time limit.
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got == 0) return true;
        if (got < 0) return false;
    }
}

void Report(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(kReportFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// This test program run again as another process of the same user, playing one role.
class CChildProcess {
public:
    // On a failed pipe or spawn, pid stays or becomes -1, so tests must check Started() before
    // they read.
    explicit CChildProcess(const char* role) {
        int report[2];
        int control[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        // Close-on-exec keeps the parent's end of the control pipe out of the child; with a copy
        // of its own, the child would never see that pipe end.
        if (::pipe2(control, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates made by dup2 do not inherit close-on-exec, so these two descriptors
        // survive into the new program.
        posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
        posix_spawn_file_actions_adddup2(&actions, control[0], kControlFd);

        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            // Inherited test settings such as sharding could make the child skip its one test, and
            // an older role or home would clash with the entries added below.
            if (variable.rfind("GTEST_", 0) == 0 || variable.rfind("VARNHOLT_TEST_INSTANCE_", 0) == 0)
                continue;
            variables.push_back(variable);
        }
        variables.push_back(std::string(kRoleVariable) + "=" + role);
        variables.push_back(std::string(kHomeVariable) + "=" + GetPlatformHome());
        std::vector<char*> environment;
        // These pointers lead into the strings themselves, so variables must not grow or change
        // from here until the spawn.
        for (std::string& variable : variables) environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=InstanceChild.*";
        // Needed because the child's test name begins with DISABLED_; the filter alone would not
        // run it.
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* arguments[] = {program.data(), filter.data(), disabled.data(), nullptr};

        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
            pid = -1;
        // The parent then gives up its copies of the child's ends. Were report[1] kept open here,
        // the report pipe would never end and Finish would wait out its limit.
        posix_spawn_file_actions_destroy(&actions);
        ::close(report[1]);
        ::close(control[0]);
        reportFd = report[0];
        controlFd = control[1];
    }

    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess() { Finish(); }

    bool Started() const { return pid > 0; }
    std::string ReadLine() const { return ReadLineFrom(reportFd); }

    // Lets the child end and answers its wait status; a child that does not end in time is killed.
    int Finish() {
        // A second call, such as the destructor's after an explicit Finish, returns the saved
        // status without waiting again.
        if (pid <= 0) return status;
        if (controlFd >= 0) ::close(controlFd);
        controlFd = -1;
        // The report pipe ends when the child exits, so this is a wait with a time limit; waitpid
        // below has none and relies on the kill.
        if (!WaitForEnd(reportFd)) ::kill(pid, SIGKILL);
        ::close(reportFd);
        reportFd = -1;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }

private:
    pid_t pid = -1;
    int reportFd = -1;
    int controlFd = -1;
    // The low seven bits of -1 are all set, so WIFEXITED is false and EndedWell rejects a child
    // that never started.
    int status = -1;
};

bool EndedWell(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int CountFilesEndingWith(const std::string& ending) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GetPlatformHome())) {
        const std::string name = entry.path().filename().string();
        // The size test keeps the unsigned subtraction from wrapping: "a.sock" compares from
        // offset 1, while "a" is skipped.
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            ++count;
        }
    }
    return count;
}

class Instance : public ::testing::Test {
protected:
    void SetUp() override { activations.clear(); }
};

TEST_F(Instance, OwnWindowsAreFoundFirst) {
    EXPECT_EQ(FindWindowA(kClassName, nullptr), nullptr) << "nobody runs";
    RegisterInstanceClass();
    HWND window = CreateInstanceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA(kClassName, nullptr), window);
    // Class names match without regard to case, hence the lower-case spelling.
    EXPECT_EQ(FindWindowA("project_vh9_win_os", "VARNHOLT"), window);
    EXPECT_EQ(FindWindowA(nullptr, "VARNHOLT"), window);
    EXPECT_EQ(FindWindowA(kClassName, "Another title"), nullptr);
    CloseInstanceWindow(window);
    EXPECT_EQ(FindWindowA(kClassName, nullptr), nullptr);
}

TEST_F(Instance, SecondProcessFindsTheFirstAndBringsItForward) {
    CChildProcess first("first");
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "ready");

    HWND found = FindWindowA(kClassName, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindWindowA("project_vh9_win_os", "VARNHOLT"), found);
    EXPECT_EQ(FindWindowA(kClassName, "Another title"), nullptr);
    EXPECT_TRUE(IsWindow(found));
    EXPECT_TRUE(IsIconic(found));

    // What the game does when it finds itself running already.
    HWND popup = GetLastActivePopup(found);
    EXPECT_EQ(popup, found);
    EXPECT_TRUE(ShowWindow(found, SW_RESTORE)) << "a minimised window is visible";
    EXPECT_TRUE(SetForegroundWindow(found));
    EXPECT_TRUE(SetForegroundWindow(popup));
    // The child writes this only after its own message loop has seen the activation, so the check
    // for a restored window below cannot run too early.
    EXPECT_EQ(first.ReadLine(), "activated");
    EXPECT_FALSE(IsIconic(found));
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "this process's own front is untouched";

    // A handle from another process can be found, shown and brought forward, but reading its
    // rectangle, posting to it and destroying it are refused.
    RECT rect{};
    EXPECT_FALSE(GetWindowRect(found, &rect));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(PostMessageA(found, WM_CLOSE, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DestroyWindow(found));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(EndedWell(first.Finish()));
    EXPECT_EQ(FindWindowA(kClassName, nullptr), nullptr) << "gone with its process";
    EXPECT_FALSE(IsWindow(found));
    EXPECT_FALSE(SetForegroundWindow(found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Instance, StaleLockOfADeadProcessIsNotFoundAndIsTakenOver) {
    // Counted as a difference, since the shared home may already hold other sockets.
    const int socketsBefore = CountFilesEndingWith(".sock");
    {
        CChildProcess crashed("crash");
        ASSERT_TRUE(crashed.Started());
        ASSERT_EQ(crashed.ReadLine(), "ready");
        const int status = crashed.Finish();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EXPECT_EQ(CountFilesEndingWith(".sock"), socketsBefore + 1) << "the dead process left its socket behind";
    EXPECT_EQ(FindWindowA(kClassName, nullptr), nullptr);

    RegisterInstanceClass();
    HWND window = CreateInstanceWindow();
    ASSERT_NE(window, nullptr);
    // With the window inactive and the records cleared, only the second process can supply the
    // WA_ACTIVE awaited below.
    ASSERT_TRUE(SetWindowActivationForTest(window, WA_INACTIVE));
    activations.clear();

    CChildProcess second("second");
    ASSERT_TRUE(second.Started());
    // This thread dispatches nothing while it reads, so the child's SetForegroundWindow has to
    // succeed without waiting for the window's owner to pump.
    EXPECT_EQ(second.ReadLine(), "found");
    EXPECT_TRUE(PumpUntilActive(window));
    EXPECT_TRUE(EndedWell(second.Finish()));
    CloseInstanceWindow(window);
}

// The other process of the tests above; run only by them.
TEST(InstanceChild, DISABLED_PlaysTheOtherProcess) {
    const char* role = std::getenv(kRoleVariable);
    const char* home = std::getenv(kHomeVariable);
    ASSERT_TRUE(role != nullptr && home != nullptr);
    // Taken before VARNHOLT_HOME changes, because the crash role must delete this process's own
    // folder and not the parent's.
    const std::filesystem::path ownHome = GetPlatformHome();
    ::setenv("VARNHOLT_HOME", home, 1);
    const std::string part = role;

    if (part == "first") {
        RegisterInstanceClass();
        HWND window = CreateInstanceWindow();
        ASSERT_NE(window, nullptr);
        // Minimising leaves no window in front, so the activation reported later must come from
        // the parent's calls.
        ASSERT_TRUE(ShowWindow(window, SW_MINIMIZE));
        ASSERT_EQ(GetForegroundWindow(), nullptr);
        activations.clear();
        Report("ready");
        const bool active = PumpUntilActive(window);
        Report(active ? "activated" : "timeout");
        EXPECT_TRUE(active);
        // The window must outlive the parent's checks on it, so it is closed only once the parent
        // lets go of the control pipe.
        EXPECT_TRUE(WaitForEnd(kControlFd));
        CloseInstanceWindow(window);
    } else if (part == "crash") {
        RegisterInstanceClass();
        ASSERT_NE(CreateInstanceWindow(), nullptr);
        // Dying at once skips the test main's clean-up of this process's own temporary folder.
        const std::filesystem::path ownRoot = ownHome.parent_path();
        // The prefix check limits the recursive delete to a temporary test folder.
        if (ownRoot.filename().string().rfind("varnholt-test-", 0) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(ownRoot, ignored);
        }
        Report("ready");
        ::raise(SIGKILL);
    } else if (part == "second") {
        // This role registers no class, so a window found here belongs to another process.
        HWND found = FindWindowA(kClassName, nullptr);
        EXPECT_NE(found, nullptr);
        const bool broughtForward = found != nullptr && SetForegroundWindow(found);
        Report(broughtForward ? "found" : "missing");
        EXPECT_TRUE(WaitForEnd(kControlFd));
    } else {
        FAIL() << "unknown role " << part;
    }
}

}  // namespace
