/*
 * Checks the window layer on a pretend desktop: queue, window procedures, message boxes, closing
 * by frame limit or signal, frames, activation, classes and cursor. The fixture registers a class
 * whose procedure logs what it receives and asks before it closes. Tests create windows, post or
 * call, run the message loop, and compare the taken messages with the log. The queue, desktop
 * size, message box records, frame count and interrupt outlive a single test, so the fixtures
 * reset them before and after.
 */
#include "platform/win32/win32_window.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_message_box.h"

namespace {

using namespace win32;

constexpr char kClassName[] = "WindowTestClass";
// A caption without a sizing border, so the fixed 3-pixel frame applies.
constexpr DWORD kWindowedStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
// A private message without a meaning of its own. Its answer is not 0, so a result that came from
// the procedure differs from the 0 that an undelivered message gives.
constexpr UINT kProbe = WM_USER + 7;
constexpr LRESULT kProbeAnswer = 42;

// One call of the window procedure, in the order of arrival.
struct SReceived {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The running test's record of what the procedure received.
std::vector<SReceived>* received = nullptr;

// Closes the way the game does: ask, destroy on Yes; the destroyed window ends the message loop.
LRESULT GameLikeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null outside a running test, since the log belongs to the fixture and dies with it.
    if (received != nullptr) received->push_back({window, message, wParam, lParam});
    switch (message) {
        case WM_CLOSE:
            if (MessageBoxA(window, "Quit game and return to Windows?", "VARNHOLT",
                            MB_YESNO | MB_ICONQUESTION) != IDYES) {
                // Returning here keeps the window: the default processing of WM_CLOSE would
                // destroy it whatever the answer was.
                return 0;
            }
            // WM_DESTROY reaches this same procedure before the call returns, so the quit message
            // is already requested when the close has been handled.
            DestroyWindow(window);
            break;
        case WM_DESTROY:
            PostQuitMessage(1);
            break;
        case kProbe:
            return kProbeAnswer;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// WM_ACTIVATE taken apart: the low word of wParam is the state, the high word tells whether the
// window is minimised, and lParam is the window on the other side of the change. The defaulted
// comparison lets whole vectors be compared.
struct SActivation {
    HWND window;
    WORD state;
    WORD minimised;
    HWND other;
    bool operator==(const SActivation&) const = default;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the class exists, so the log misses nothing that is sent during creation.
        received = &log;
        ResetMessageBoxesForTest();
        SetDesktopSizeForTest({1920, 1080});
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = GameLikeProcedure;
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetStockObject(GRAY_BRUSH);
        windowClass.lpszClassName = kClassName;
        atom = RegisterClassExA(&windowClass);
        ASSERT_NE(atom, 0);
        // The queue belongs to the thread, not to the fixture. It is emptied here so that a test
        // does not meet messages of an earlier one.
        Pump();
    }

    void TearDown() override {
        // Windows go first because a class that still has windows cannot be unregistered. Those a
        // test has already destroyed are skipped.
        for (HWND window : windows) {
            if (IsWindow(window)) DestroyWindow(window);
        }
        // Destroying a window makes the procedure ask for a quit message, which would otherwise be
        // the first thing the next test takes.
        Pump();
        received = nullptr;
        EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
        ResetMessageBoxesForTest();
        SetDesktopSizeForTest({0, 0});
    }

    HWND Create(DWORD style = kWindowedStyle, HWND owner = nullptr) {
        HWND window =
            CreateWindowExA(WS_EX_CLIENTEDGE, kClassName, "VARNHOLT", style, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        // Remembered for TearDown. A test that calls CreateWindowExA itself has to add its window
        // here as well.
        windows.push_back(window);
        return window;
    }

    // The game's loop until the queue is empty; answers every message taken.
    std::vector<MSG> Pump() {
        std::vector<MSG> taken;
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(message);
            // The quit message is recorded but does not end the loop, so anything behind it is
            // taken too. It is not dispatched because it belongs to no window.
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return taken;
    }

    std::vector<UINT> Messages(HWND window) const {
        std::vector<UINT> messages;
        for (const SReceived& r : log) {
            // Only the message numbers are kept, in order, so that a test can look at the last
            // one.
            if (r.window == window) messages.push_back(r.message);
        }
        return messages;
    }

    // The WM_ACTIVATE messages received since the last call.
    std::vector<SActivation> Activations() {
        std::vector<SActivation> activations;
        for (const SReceived& r : log) {
            if (r.message == WM_ACTIVATE) {
                activations.push_back(
                    {r.window, LOWORD(r.wParam), HIWORD(r.wParam), reinterpret_cast<HWND>(r.lParam)});
            }
        }
        // Clears the whole log, not just the activations: a test that also needs other messages
        // has to read them first.
        log.clear();
        return activations;
    }

    ATOM atom = 0;
    std::vector<SReceived> log;
    std::vector<HWND> windows;
};

TEST_F(WindowTest, PostedMessagesKeepTheirOrderAndTheQuitMessageComesLast) {
    HWND window = Create();
    // Drops what creation sent, so the final check sees nothing but dispatches made by the test.
    log.clear();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 10, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 20, 0));
    // Requested before the last post, yet delivered after it: the quit message waits until the
    // queue holds nothing else.
    PostQuitMessage(5);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 3, 30, 0));

    MSG message{};
    // A peek without removal must find the same message both times.
    for (int peek = 0; peek < 2; ++peek) {
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(message.message, WM_USER + 1u);
    }

    std::vector<std::pair<HWND, UINT>> order;
    WPARAM quitCode = 0;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        order.emplace_back(message.hwnd, message.message);
        // The code given to PostQuitMessage travels in wParam.
        if (message.message == WM_QUIT) quitCode = message.wParam;
    }
    const std::vector<std::pair<HWND, UINT>> expected = {
        {window, WM_USER + 1}, {nullptr, WM_USER + 2}, {window, WM_USER + 3}, {nullptr, WM_QUIT}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(quitCode, 5u);
    EXPECT_TRUE(log.empty()) << "taking a message does not dispatch it";
}

struct SFilterCase {
    const char* name;
    // The three filters of PeekMessageA: null takes messages of the thread and its windows, a
    // window takes its own, and the thread filter takes those posted without a window.
    enum { kAny, kTheWindow, kThreadOnly } window;
    // First and last both 0 mean that there is no limit on the message number.
    UINT first;
    UINT last;
    UINT expected;  // 0: nothing matches
};

class MessageFilter : public WindowTest, public ::testing::WithParamInterface<SFilterCase> {};

TEST_P(MessageFilter, TakesTheOldestMatchAndLeavesTheRestInOrder) {
    const SFilterCase& c = GetParam();
    HWND window = Create();
    // Creation may leave messages in the queue, and the expected rest counts on the three posted
    // below being alone in it.
    Pump();
    const std::vector<std::pair<HWND, UINT>> posted = {
        {window, WM_USER + 1}, {nullptr, WM_USER + 2}, {window, WM_USER + 3}};
    for (const auto& [target, number] : posted) ASSERT_TRUE(PostMessageA(target, number, 0, 0));

    const HWND filter = c.window == SFilterCase::kAny         ? nullptr
                        : c.window == SFilterCase::kTheWindow ? window
                                                              : HWND_THREAD_MESSAGES;
    MSG message{};
    const BOOL found = PeekMessageA(&message, filter, c.first, c.last, PM_REMOVE);
    EXPECT_EQ(found != FALSE, c.expected != 0);
    if (found) {
        EXPECT_EQ(message.message, c.expected);
    }

    std::vector<std::pair<HWND, UINT>> rest;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) rest.emplace_back(message.hwnd, message.message);
    std::vector<std::pair<HWND, UINT>> expectedRest;
    for (const auto& entry : posted) {
        // The posted numbers are distinct, so the number alone identifies the message that was
        // taken. When nothing matches, expected is 0 and the whole list must remain.
        if (entry.second != c.expected) expectedRest.push_back(entry);
    }
    EXPECT_EQ(rest, expectedRest);
}

// In TheWindowInRange, WM_USER + 2 lies within the range but was posted without a window, so the
// filter passes over it and takes WM_USER + 3. The other two must then remain in their old order.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFilter,
    ::testing::Values(SFilterCase{"Any", SFilterCase::kAny, 0, 0, WM_USER + 1},
                      SFilterCase{"TheWindow", SFilterCase::kTheWindow, 0, 0, WM_USER + 1},
                      SFilterCase{"ThreadOnly", SFilterCase::kThreadOnly, 0, 0, WM_USER + 2},
                      SFilterCase{"Range", SFilterCase::kAny, WM_USER + 2, WM_USER + 3, WM_USER + 2},
                      SFilterCase{"TheWindowInRange", SFilterCase::kTheWindow, WM_USER + 2, WM_USER + 3,
                                  WM_USER + 3},
                      SFilterCase{"NothingInRange", SFilterCase::kAny, WM_USER + 5, WM_USER + 9, 0}),
    [](const ::testing::TestParamInfo<SFilterCase>& info) { return info.param.name; });

TEST_F(WindowTest, DispatchCallsTheProcedureOfTheMessagesWindow) {
    HWND window = Create();
    log.clear();
    // The negative lParam checks that the sign survives the way through the queue.
    ASSERT_TRUE(PostMessageA(window, kProbe, 7, -3));
    ASSERT_TRUE(PostMessageA(nullptr, kProbe, 8, 0));

    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    // The dispatch returns what the procedure returned, here the probe's 42.
    EXPECT_EQ(DispatchMessageA(&message), kProbeAnswer);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].window, window);
    EXPECT_EQ(log[0].wParam, 7u);
    EXPECT_EQ(log[0].lParam, -3);

    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&message), 0) << "a thread message has no procedure";
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowTest, DestroyingAWindowDropsItsPostedMessages) {
    HWND doomed = Create();
    HWND other = Create();
    ASSERT_TRUE(PostMessageA(doomed, kProbe, 1, 0));
    ASSERT_TRUE(PostMessageA(other, kProbe, 2, 0));
    MSG stale{};
    // A copy of the message is kept from before the destruction, to be dispatched once its window
    // is gone.
    ASSERT_TRUE(PeekMessageA(&stale, doomed, 0, 0, PM_NOREMOVE));

    ASSERT_TRUE(DestroyWindow(doomed));
    log.clear();
    std::vector<MSG> taken = Pump();
    // More than one message may follow, because destroying the window also made its procedure
    // request a quit.
    ASSERT_GE(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, other);
    for (const MSG& message : taken) EXPECT_NE(message.hwnd, doomed);

    EXPECT_EQ(DispatchMessageA(&stale), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The log was cleared after the destruction, so an entry here would mean that the stale
    // message reached the procedure.
    EXPECT_TRUE(Messages(doomed).empty());
}

// Separates what the test scripts from what the box must answer: without a script, a close asked
// for by the user is answered No.
struct SQuitCase {
    const char* name;
    INT scripted;  // 0: nothing scripted
    INT answer;
    bool windowSurvives;
};

class QuitQuestion : public WindowTest, public ::testing::WithParamInterface<SQuitCase> {};

TEST_P(QuitQuestion, YesDestroysTheWindowAndNoKeepsIt) {
    const SQuitCase& c = GetParam();
    HWND window = Create();
    Pump();
    if (c.scripted != 0) ScriptMessageBoxAnswerForTest(c.scripted);

    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    // One run of the loop carries the whole chain: WM_CLOSE is dispatched, the box answers, Yes
    // destroys the window, and the resulting quit message is taken by the same loop.
    const std::vector<MSG> taken = Pump();

    const std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].caption, "VARNHOLT");
    EXPECT_EQ(boxes[0].text, "Quit game and return to Windows?");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].answer, c.answer);

    EXPECT_EQ(IsWindow(window) != FALSE, c.windowSurvives);
    const bool quit = !taken.empty() && taken.back().message == WM_QUIT;
    EXPECT_EQ(quit, !c.windowSurvives);
    if (!c.windowSurvives) {
        // Nothing may reach the procedure of a destroyed window after WM_DESTROY.
        EXPECT_EQ(Messages(window).back(), WM_DESTROY);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitQuestion,
                         ::testing::Values(SQuitCase{"ScriptedYes", IDYES, IDYES, false},
                                           SQuitCase{"ScriptedNo", IDNO, IDNO, true},
                                           SQuitCase{"UnscriptedUserCloseIsNo", 0, IDNO, true}),
                         [](const ::testing::TestParamInfo<SQuitCase>& info) { return info.param.name; });

struct SFrameLimitCase {
    const char* setting;
    // 0 stands both for no limit and for a setting that was refused; the usable flag tells the two
    // apart.
    std::uint64_t limit;
    bool usable;  // the start-up check lets the run go on
};

class FrameLimitSetting : public ::testing::TestWithParam<SFrameLimitCase> {
protected:
    // The environment belongs to the process, so a setting left behind would reach later tests.
    void TearDown() override { ::unsetenv("VARNHOLT_FRAMES"); }
};

TEST_P(FrameLimitSetting, IsAWholeNumberOfOneOrMore) {
    const SFrameLimitCase& c = GetParam();
    // Null leaves the variable unset, which is allowed. An empty string sets it without a number,
    // which is refused.
    if (c.setting != nullptr) ::setenv("VARNHOLT_FRAMES", c.setting, 1);
    EXPECT_EQ(GetHeadlessFrameLimit(), c.limit);
    std::string error;
    EXPECT_EQ(CheckFrameLimitSetting(&error), c.usable);
    // The unset case is usable, so the setting is never null where the message is put together.
    if (!c.usable) {
        EXPECT_EQ(error,
                  std::string("VARNHOLT_FRAMES: '") + c.setting + "' is not a whole number of 1 or more");
    }
}

// The entire text must be digits. " 60" and "-5" are forms that the C library's number parsing
// would accept, "60abc" one it would read up to the letters, and the twenty nines exceed the
// largest 64-bit number.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLimitSetting,
                         ::testing::Values(SFrameLimitCase{nullptr, 0, true}, SFrameLimitCase{"", 0, false},
                                           SFrameLimitCase{"600", 600, true}, SFrameLimitCase{"1", 1, true},
                                           SFrameLimitCase{"0", 0, false}, SFrameLimitCase{"-5", 0, false},
                                           SFrameLimitCase{"abc", 0, false},
                                           SFrameLimitCase{"60abc", 0, false},
                                           SFrameLimitCase{" 60", 0, false},
                                           SFrameLimitCase{"99999999999999999999", 0, false}));

// Sets a limit of three frames and starts the count at zero, so a test reaches the limit with its
// third present.
class FrameLimit : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ::setenv("VARNHOLT_FRAMES", "3", 1);
        ResetPresentedFramesForTest();
    }
    void TearDown() override {
        ::unsetenv("VARNHOLT_FRAMES");
        // The condition and the count are global; left in place, they would hold back or bring on
        // a close in a later test.
        SetFrameLimitConditionForTest(nullptr);
        ResetPresentedFramesForTest();
        WindowTest::TearDown();
    }

    static int CountCloses(const std::vector<MSG>& messages) {
        int closes = 0;
        for (const MSG& message : messages) closes += message.message == WM_CLOSE ? 1 : 0;
        return closes;
    }

    // Static so that the condition, a lambda without captures, can read it. A test sets it before
    // use because its value outlives the fixture.
    static inline bool ready = false;
};

TEST_F(FrameLimit, ClosesTheFirstLiveWindowAndAnswersYes) {
    HWND first = Create();
    HWND main = Create();
    HWND other = Create();
    // With the oldest window gone, the close must go to the oldest one still alive, not to the
    // first ever created.
    ASSERT_TRUE(DestroyWindow(first));
    // Also takes the quit message caused by that destruction; the empty-queue check after two
    // frames would find it otherwise.
    Pump();

    NotifyFramePresented();
    NotifyFramePresented();
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    // The third present reaches the limit, and the close arrives as a posted message, handled when
    // the loop takes it.
    NotifyFramePresented();
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.hwnd, main);
    EXPECT_EQ(message.message, WM_CLOSE);

    const std::vector<MSG> taken = Pump();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(IsWindow(other));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().message, WM_QUIT);
    std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    // No answer was scripted: the box says Yes because it was opened by the close that the limit
    // posted.
    EXPECT_EQ(boxes[0].answer, IDYES);

    // Only the platform's own close is answered Yes: the user closing another window is not.
    ASSERT_TRUE(PostMessageA(other, WM_CLOSE, 0, 0));
    Pump();
    EXPECT_TRUE(IsWindow(other));
    boxes = GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].answer, IDNO);
}

TEST_F(FrameLimit, AConditionHoldsTheCloseUntilItAgreesThenClosesOnce) {
    Create();
    Pump();
    ready = false;
    SetFrameLimitConditionForTest([] { return ready; });

    // Five frames are well past the limit of three, yet the close is held back while the condition
    // says no.
    for (int frame = 0; frame < 5; ++frame) NotifyFramePresented();
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    ready = true;
    NotifyFramePresented();
    // The second present after the condition agrees must not post another close, hence the count
    // of exactly one.
    NotifyFramePresented();
    // Scripting No overrides the automatic Yes and keeps the window alive, so the second half has
    // something to close.
    ScriptMessageBoxAnswerForTest(IDNO);
    EXPECT_EQ(CountCloses(Pump()), 1);

    // A reset of the count lets the limit close again once it is reached.
    ResetPresentedFramesForTest();
    // Counting starts again from zero: two frames stay below the limit and the third reaches it.
    for (int frame = 0; frame < 2; ++frame) NotifyFramePresented();
    EXPECT_EQ(CountCloses(Pump()), 0);
    NotifyFramePresented();
    ScriptMessageBoxAnswerForTest(IDNO);
    EXPECT_EQ(CountCloses(Pump()), 1);
}

class Interrupt : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ResetInterruptForTest();
    }
    // Signal handlers belong to the process. Restoring the defaults lets an ordinary interrupt end
    // the test program again.
    void TearDown() override {
        ResetInterruptForTest();
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        WindowTest::TearDown();
    }
};

TEST_F(Interrupt, ClosesTheMainWindowAtTheNextPresentAndAnswersYes) {
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves an interrupt and a message box record behind; both must be gone
        // before the next signal is raised.
        ResetInterruptForTest();
        ResetMessageBoxesForTest();
        HWND main = Create();
        HWND other = Create();
        Pump();
        InstallInterruptHandlers();
        // raise returns after the handler has run on this thread, so the signal can be read
        // straight away.
        ASSERT_EQ(::raise(c.signal), 0);
        EXPECT_EQ(GetInterruptSignal(), c.signal);
        EXPECT_STREQ(GetInterruptSignalName(), c.name);
        MSG message{};
        // The signal itself is just noted. The close is posted by the next present, outside the
        // signal handler.
        EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));

        NotifyFramePresented();
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(message.hwnd, main);
        EXPECT_EQ(message.message, WM_CLOSE);
        Pump();
        EXPECT_FALSE(IsWindow(main));
        const std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].answer, IDYES);
        // One interrupt closes one window.
        NotifyFramePresented();
        // The other window is still open, so a second close would have had a target.
        EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_TRUE(IsWindow(other));
        // Otherwise this window would be the oldest live one in the next case and would be closed
        // in place of its main window.
        DestroyWindow(other);
        Pump();
    }
}

TEST(InterruptDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    // Starts the child by running the test program afresh instead of only forking, which matters
    // once other tests have used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first signal is caught and the second, though a different one, must kill. The exit with
    // 0 is reached only if the process survives both, and then the check fails.
    EXPECT_EXIT(
        {
            InstallInterruptHandlers();
            ::raise(SIGINT);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(WindowTest, DefaultProcessing) {
    HWND window = Create();
    log.clear();

    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    // The low four bits of this wParam are used by the system and have to be masked off before the
    // command is compared.
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_MONITORPOWER | 0x2, 2), 0);
    EXPECT_TRUE(IsWindow(window));

    // Starts from no cursor, so the cursor found below can only have been set by the client-area
    // message.
    SetCursor(nullptr);
    EXPECT_EQ(DefWindowProcA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 2), FALSE)
        << "the caption keeps its own cursor";
    EXPECT_EQ(DefWindowProcA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT), TRUE);
    // SetCursor returns the cursor that was set before, which is how the test reads it.
    EXPECT_EQ(SetCursor(nullptr), LoadCursorA(nullptr, IDC_ARROW)) << "the class cursor was set";

    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0), 0);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
    EXPECT_FALSE(IsIconic(window));

    // No keeps the window: the system menu's close is passed to the window procedure as WM_CLOSE,
    // and the test still needs the window afterwards.
    ScriptMessageBoxAnswerForTest(IDNO);
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(GetMessageBoxRecordsForTest().size(), 1u) << "the system menu's close asks the procedure";
    EXPECT_TRUE(IsWindow(window));

    // Called directly, the default processing skips the procedure's question and destroys the
    // window.
    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Messages(window).back(), WM_DESTROY);
}

// The expected rectangle lies around the client area, so its left and top are negative by the
// thickness of the frame there.
struct SFrameCase {
    const char* name;
    DWORD style;
    DWORD exStyle;
    BOOL menu;
    RECT expected;  // around a client area of (0, 0, 1280, 720)
};

class WindowFrame : public ::testing::TestWithParam<SFrameCase> {};

TEST_P(WindowFrame, AdjustGrowsTheClientAreaByTheFrame) {
    const SFrameCase& c = GetParam();
    RECT rect{0, 0, 1280, 720};
    ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, c.menu, c.exStyle));
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
}

// The numbers add up from parts. A fixed frame is 3 on each side and a caption adds 23 at the top,
// giving -26; a client edge adds 2 all round, giving -5 and -28. A sizing frame is 4, a thin
// border 1, and a menu bar adds 20 at the top, giving -46.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFrame,
    ::testing::Values(
        SFrameCase{"GameWindowed", kWindowedStyle, WS_EX_CLIENTEDGE, FALSE, {-5, -28, 1285, 725}},
        SFrameCase{"CaptionWithoutEdge", kWindowedStyle, 0, FALSE, {-3, -26, 1283, 723}},
        SFrameCase{"FullScreenPopup", kFullScreenStyle, 0, FALSE, {0, 0, 1280, 720}},
        SFrameCase{"PopupWithClientEdge", WS_POPUP, WS_EX_CLIENTEDGE, FALSE, {-2, -2, 1282, 722}},
        SFrameCase{"SizingFrame", WS_OVERLAPPEDWINDOW, 0, FALSE, {-4, -27, 1284, 724}},
        SFrameCase{"ThinBorder", WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 1281, 721}},
        SFrameCase{"ModalFrame", WS_POPUP, WS_EX_DLGMODALFRAME, FALSE, {-3, -3, 1283, 723}},
        SFrameCase{"MenuBar", kWindowedStyle, 0, TRUE, {-3, -46, 1283, 723}}),
    [](const ::testing::TestParamInfo<SFrameCase>& info) { return info.param.name; });

TEST_F(WindowTest, WindowAndClientRectanglesFollowPlacementAndStyle) {
    HWND window = Create();
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= 1920 && rect.bottom <= 1080 &&
                rect.right > rect.left && rect.bottom > rect.top)
        << "the default placement lies on the desktop";

    // The game's start: a client area of exactly 1280 x 720, centred on the screen.
    RECT frame{0, 0, 1280, 720};
    ASSERT_TRUE(AdjustWindowRectEx(&frame, kWindowedStyle, FALSE, WS_EX_CLIENTEDGE));
    // The frame makes the window 1290 by 753. Centred on 1920 by 1080, this gives left 315 and top
    // 163, the latter rounded down from 163.5, and so right 1605 and bottom 916.
    const INT width = frame.right - frame.left;
    const INT height = frame.bottom - frame.top;
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                             (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, 0));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 315);
    EXPECT_EQ(rect.top, 163);
    EXPECT_EQ(rect.right, 1605);
    EXPECT_EQ(rect.bottom, 916);
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 1280);
    EXPECT_EQ(rect.bottom, 720);

    // Full screen: the frame goes with the style, the window keeps its rectangle until it is placed.
    SetLastError(ERROR_INVALID_FUNCTION);
    // The call returns the previous style, and the cast back to unsigned makes it comparable with
    // the constants.
    EXPECT_EQ(static_cast<DWORD>(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kFullScreenStyle))),
              kWindowedStyle);
    // A previous value of 0 is possible in general, so callers rely on the last error to tell
    // success. The call must clear the code that was planted above.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), kFullScreenStyle);
    // The position given as 0, 0 is ignored because of SWP_NOMOVE; only the size is taken.
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOREDRAW | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 315) << "not moved";
    EXPECT_EQ(rect.right, 315 + 1280);
    ASSERT_TRUE(GetClientRect(window, &rect));
    // The popup style has no frame, but the client edge belongs to the extended style, which was
    // not changed: 2 pixels on each side leave 1276 by 716.
    EXPECT_EQ(rect.right, 1276) << "the client edge stays";
    EXPECT_EQ(rect.bottom, 716);

    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 10, 20, 0, 0, SWP_NOSIZE));
    // Topmost placement shows as a bit of the extended style, and the call with HWND_NOTOPMOST
    // clears it again.
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 10 + 1280) << "not resized";
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
}

TEST_F(WindowTest, ActivationFollowsCreationShowingAndTheUser) {
    HWND first = Create();
    EXPECT_EQ(GetForegroundWindow(), first);
    // The activation is sent during creation, not posted, so it is logged without running the
    // loop. With no window active before, the other side is null.
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{first, WA_ACTIVE, 0, nullptr}}));

    ASSERT_TRUE(SetWindowActivationForTest(first, WA_INACTIVE));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{first, WA_INACTIVE, 0, nullptr}}));
    ASSERT_TRUE(SetWindowActivationForTest(first, WA_INACTIVE));
    EXPECT_TRUE(Activations().empty()) << "a window in the background is not deactivated again";

    ASSERT_TRUE(SetWindowActivationForTest(first, WA_CLICKACTIVE));
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{first, WA_CLICKACTIVE, 0, nullptr}}));

    HWND second = Create();
    EXPECT_EQ(GetForegroundWindow(), second);
    // The window that loses the activation is told first, and each of the two messages names the
    // other window.
    EXPECT_EQ(Activations(),
              (std::vector<SActivation>{{first, WA_INACTIVE, 0, second}, {second, WA_ACTIVE, 0, first}}));

    // ShowWindow returns whether the window was visible before, not whether the call succeeded.
    EXPECT_TRUE(ShowWindow(second, SW_MINIMIZE)) << "it was visible";
    EXPECT_TRUE(IsIconic(second));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // The high word is 1 because the window goes inactive by being minimised. The first window
    // does not take over, so there is no foreground window.
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{second, WA_INACTIVE, 1, nullptr}}));
    // Filled with ones so that the zeros of a minimised window must have been written by the call.
    RECT client{1, 1, 1, 1};
    ASSERT_TRUE(GetClientRect(second, &client));
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);

    ShowWindow(second, SW_RESTORE);
    EXPECT_FALSE(IsIconic(second));
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{second, WA_ACTIVE, 0, nullptr}}));

    EXPECT_TRUE(ShowWindow(second, SW_HIDE));
    // Hiding clears the visible bit in the style, which a caller can read back.
    EXPECT_EQ(GetWindowLongA(second, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_FALSE(ShowWindow(second, SW_HIDE)) << "it was hidden";

    ASSERT_TRUE(SetForegroundWindow(first));
    EXPECT_EQ(GetForegroundWindow(), first);
}

TEST_F(WindowTest, ActivationFromAnotherThreadArrivesAtTheWindowsNextPeek) {
    HWND window = Create();
    // Throws away the activation that creation caused.
    Activations();

    // The second thread plays the user. It is joined before the checks, so the change is complete
    // and just its delivery is still open.
    std::thread user([&] { EXPECT_TRUE(SetWindowActivationForTest(window, WA_INACTIVE)); });
    user.join();
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "the front changes at once";
    EXPECT_TRUE(Activations().empty()) << "the procedure runs on its own thread";

    EXPECT_TRUE(WaitForMessagesForTest(0));
    MSG message{};
    // The peek delivers the waiting activation to the procedure and still reports that no message
    // was found.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "a sent message is not a posted one";
    EXPECT_EQ(Activations(), (std::vector<SActivation>{{window, WA_INACTIVE, 0, nullptr}}));
    EXPECT_FALSE(WaitForMessagesForTest(0));
}

TEST_F(WindowTest, OwnedPopupsAreTheLastActivePopupAndGoFirst) {
    HWND owner = Create();
    HWND popup = Create(WS_POPUP | WS_VISIBLE, owner);
    EXPECT_EQ(GetForegroundWindow(), popup);
    // Activating the owner does not make it its own last active popup; the popup that was active
    // before is still the answer.
    ASSERT_TRUE(SetForegroundWindow(owner));
    EXPECT_EQ(GetLastActivePopup(owner), popup);

    ASSERT_TRUE(SetForegroundWindow(popup));
    ASSERT_TRUE(DestroyWindow(popup));
    EXPECT_EQ(GetForegroundWindow(), owner) << "the owner takes the activation back";
    // With no popup left, the owner is its own last active popup.
    EXPECT_EQ(GetLastActivePopup(owner), owner);

    HWND second = Create(WS_POPUP | WS_VISIBLE, owner);
    // Cleared so that the order of destruction below starts from an empty list.
    log.clear();
    ASSERT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(second));
    std::vector<HWND> destroyed;
    for (const SReceived& r : log) {
        if (r.message == WM_DESTROY) destroyed.push_back(r.window);
    }
    // The owned popup is destroyed before its owner, without a call for it from the test.
    EXPECT_EQ(destroyed, (std::vector<HWND>{second, owner}));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTest, ClassesAreOnePerNameWhateverTheCase) {
    WNDCLASSEXA found{};
    // Registered in mixed case and looked up in lower case.
    ASSERT_TRUE(GetClassInfoExA(nullptr, "windowtestclass", &found));
    EXPECT_EQ(found.lpfnWndProc, &GameLikeProcedure);
    EXPECT_EQ(found.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(found.hbrBackground, GetStockObject(GRAY_BRUSH));

    // A copy of a valid class, so the refusals below come from the one field that is changed
    // before each call.
    WNDCLASSEXA again = found;
    again.lpszClassName = "WINDOWTESTCLASS";
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    again.lpszClassName = "AnotherClass";
    again.cbSize = 0;
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A class can be named by its atom as well as by its text.
    HWND byAtom =
        CreateWindowExA(0, MAKEINTRESOURCEA(atom), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    windows.push_back(byAtom);
    // The window just created keeps the class in use. It is destroyed in TearDown, before the
    // fixture unregisters the class itself.
    EXPECT_FALSE(UnregisterClassA(kClassName, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_FALSE(UnregisterClassA("NoSuchClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_FALSE(GetClassInfoExA(nullptr, "NoSuchClass", &found));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 1, 1, byAtom, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Gives calls of different shapes one signature, which works because each of those listed reports
// failure as 0.
struct SBadCall {
    const char* name;
    std::function<BOOL(HWND)> call;
};

TEST_F(WindowTest, CallsOnADestroyedWindowFail) {
    HWND window = Create();
    ASSERT_TRUE(DestroyWindow(window));
    RECT rect{};
    const std::vector<SBadCall> calls = {
        {"GetWindowRect", [&](HWND w) { return GetWindowRect(w, &rect); }},
        {"GetClientRect", [&](HWND w) { return GetClientRect(w, &rect); }},
        {"ShowWindow", [](HWND w) { return ShowWindow(w, SW_SHOW); }},
        {"SetWindowPos", [](HWND w) { return SetWindowPos(w, HWND_TOP, 0, 0, 1, 1, 0); }},
        {"PostMessageA", [](HWND w) { return PostMessageA(w, kProbe, 0, 0); }},
        {"SetForegroundWindow", [](HWND w) { return SetForegroundWindow(w); }},
        {"DestroyWindow", [](HWND w) { return DestroyWindow(w); }},
        {"GetWindowLongA", [](HWND w) { return GetWindowLongA(w, GWL_STYLE); }},
        {"SetMenu", [](HWND w) { return SetMenu(w, nullptr); }},
        {"Activation", [](HWND w) { return SetWindowActivationForTest(w, WA_ACTIVE); }},
    };
    for (const SBadCall& bad : calls) {
        // Cleared before each call, so the code of the previous failure cannot pass for this one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(bad.call(window), 0) << bad.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << bad.name;
    }
    EXPECT_EQ(GetLastActivePopup(window), nullptr);
    MSG message{};
    // Filtering by a destroyed window finds nothing.
    EXPECT_FALSE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, RefusedCallsAnswerTheirErrors) {
    HWND window = Create();
    EXPECT_EQ(GetWindowLongA(window, -4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // The window is visible, so FALSE here is a refusal and not the report of a hidden window. A
    // known but unsupported command and an unknown one get different codes.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWMAXIMIZED));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(ShowWindow(window, 99));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(GetMenu(window), nullptr);
    // Setting no menu on a window without one is accepted, while a handle that is not a menu is
    // refused.
    EXPECT_TRUE(SetMenu(window, nullptr));
    EXPECT_FALSE(SetMenu(window, reinterpret_cast<HMENU>(std::uintptr_t{0x1234})));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);

    // A window can be destroyed only by the thread that created it. The last error is kept per
    // thread, so it is checked inside the lambda.
    std::thread other([&] {
        EXPECT_FALSE(DestroyWindow(window));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowTest, CursorClipCountAndResources) {
    // The clip is cut to the desktop: left -50 becomes 0 and right 5000 becomes 1920, while 100
    // and 600 stay.
    const RECT wide{-50, 100, 5000, 600};
    ASSERT_TRUE(ClipCursor(&wide));
    RECT clip{};
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 100);
    EXPECT_EQ(clip.right, 1920);
    EXPECT_EQ(clip.bottom, 600);
    // Null lifts the clip, which then reads back as the whole desktop.
    ASSERT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(clip.right, 1920);
    EXPECT_EQ(clip.bottom, 1080);
    EXPECT_EQ(clip.top, 0);

    // Each call returns the new display count. The calls are balanced, so the count is back at 0
    // for later tests.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    // The stock arrow is found with a null instance only; with a module handle the call looks for
    // a resource, which is not there.
    EXPECT_EQ(LoadCursorA(instance, IDC_ARROW), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(101)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_NE(GetStockObject(GRAY_BRUSH), GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(GetStockObject(42), nullptr);
}

}  // namespace
