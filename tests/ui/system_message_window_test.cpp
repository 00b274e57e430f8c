#include "ui/system_message_window.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "online/online_flags.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

using Window = CSystemMessageWindow;

constexpr std::uint32_t kLost = Window::kErrorConnectionLost;
constexpr std::uint32_t kStartFailed = 0x90000009u;
constexpr const char* kBusyText = "Connecting";
constexpr const char* kLeavingText = "Leaving";

// The window's state before a call, and what a test reads after it.
struct SState {
    std::int32_t active = 0;
    std::int32_t mode = Window::kModeIdle;
    std::int32_t answer = 0;
    std::int32_t ready = 0;
    std::uint32_t flags = 0;
    std::uint32_t secondFlags = 0;
};

class SystemMessageWindowTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        ASSERT_EQ(InitUiSystem(), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        busyBefore = GetTableText(4, 5, Window::kTextBusy);
        leavingBefore = GetTableText(4, 5, Window::kTextLeaving);
        LinkTableText(4, 5, Window::kTextBusy, kBusyText);
        LinkTableText(4, 5, Window::kTextLeaving, kLeavingText);
        Rebuild();
    }
    void TearDown() override {
        LinkTableText(4, 5, Window::kTextBusy, busyBefore);
        LinkTableText(4, 5, Window::kTextLeaving, leavingBefore);
        Rebuild();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ShutdownUiSystem();
        CUiFixture::TearDown();
    }

    static void Rebuild() {
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
    }
    static Window& Prepare(const SState& state) {
        Rebuild();
        Window& window = GetSystemMessageWindow();
        window.active = state.active;
        window.mode = state.mode;
        window.answer = state.answer;
        window.ready = state.ready;
        window.flags = state.flags;
        window.secondFlags = state.secondFlags;
        window.pendingError = kStartFailed;
        return window;
    }
    static std::uint32_t OnlineFlags() { return GetProgressRecord()->OnlineFlags(); }
    static void SetOnline(std::uint32_t flags, std::uint32_t status) {
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, flags);
        GetProgressRecord()->SetRunWord(kRunSkipRequest, status);
    }

    const char* busyBefore = nullptr;
    const char* leavingBefore = nullptr;
};

TEST_F(SystemMessageWindowTest, StartsIdleWithItsBoxesClosed) {
    const Window& window = GetSystemMessageWindow();
    EXPECT_EQ(window.active, 0);
    EXPECT_EQ(window.mode, Window::kModeIdle);
    EXPECT_EQ(window.shownRow, Window::kNoRow);
    EXPECT_EQ(window.busyKind, Window::kBusyKindNone);
    EXPECT_EQ(window.stateIdSeen, 42);
    EXPECT_EQ(window.sessionRecord[0], -1);
    EXPECT_EQ(window.sessionRecord[7], 0);
    EXPECT_TRUE(window.AreAllBoxesClosed());
    EXPECT_EQ(window.errorBox.twoButton, 1);
    for (const CSystemDialog* box : {&window.busyBox, &window.partnerBox, &window.rowBox}) {
        EXPECT_EQ(box->layer, 9);
    }
}

TEST_F(SystemMessageWindowTest, IsConnectionLostReadsThePendingErrorAndTheOnlineWords) {
    struct SCase {
        std::uint32_t onlineFlags;
        std::uint32_t status;
        std::uint32_t pending;
        bool lost;
    };
    const SCase cases[] = {
        {SOnlineFlags::kPlaying, 0, 0, false},
        {SOnlineFlags::kPlaying, 3, 0, true},
        {SOnlineFlags::kPlaying, 1, 0, false},
        {SOnlineFlags::kPlaying, 0, kLost, true},
        {SOnlineFlags::kPlaying, 1, kStartFailed, true},
        {SOnlineFlags::kPlaying, 3, kStartFailed, true},
        {SOnlineFlags::kPlaying, 0, kStartFailed, false},
        {SOnlineFlags::kOffline, 3, 0, false},
        {SOnlineFlags::kOffline, 0, kLost, true},
        {SOnlineFlags::kOffline, 1, kStartFailed, false},
        {0, 3, kLost, false},
    };
    Window& window = GetSystemMessageWindow();
    for (const SCase& c : cases) {
        SetOnline(c.onlineFlags, c.status);
        window.pendingError = c.pending;
        EXPECT_EQ(window.IsConnectionLost(), c.lost)
            << std::hex << c.onlineFlags << " " << c.status << " " << c.pending;
    }
    GetProgressRecord()->Destroy();
    EXPECT_FALSE(window.IsConnectionLost()) << "no progress record";
}

enum EOpener { kRestart, kOpenNoticeEx, kOpenSaveNotice, kOpen, kShowBusyNotice, kEnterMode5, kEnterMode6 };

const char* NameOf(EOpener opener) {
    static const char* const names[] = {"Restart",        "OpenNoticeEx", "OpenSaveNotice", "Open",
                                        "ShowBusyNotice", "EnterMode5",   "EnterMode6"};
    return names[opener];
}

std::int32_t Call(Window& window, EOpener opener, std::int32_t a, std::int32_t b) {
    switch (opener) {
        case kRestart:
            return window.Restart(a);
        case kOpenNoticeEx:
            return window.OpenNoticeEx(a, b);
        case kOpenSaveNotice:
            return window.OpenSaveNotice(a);
        case kOpen:
            return window.Open(a, b);
        case kShowBusyNotice:
            return window.ShowBusyNotice();
        case kEnterMode5:
            return window.EnterMode5() ? 1 : 0;
        case kEnterMode6:
            return window.EnterMode6(a, b) ? 1 : 0;
    }
    return -1;
}

// What a case expects besides the state: the busy box opening with text 33 and busy kind 0; bit 0x4 of the
// record's online flags set before the call, and after it; the pending error cleared.
constexpr std::uint32_t kBusy = 1;
constexpr std::uint32_t kProgressBefore = 2;
constexpr std::uint32_t kProgress = 4;
constexpr std::uint32_t kPendingCleared = 8;

// The openers, each from a state before it: what they answer and leave in the window.
TEST_F(SystemMessageWindowTest, OpenersSetModeFlagsAndTheBusyNotice) {
    struct SCase {
        EOpener opener;
        std::int32_t a, b;
        SState before;
        std::int32_t result;
        SState after;
        std::uint32_t marks;
    };
    constexpr std::uint32_t kLeave = Window::kFlagLeaveRequested;
    constexpr std::uint32_t kAgain = Window::kFlagRestartAfterLeave;
    constexpr std::uint32_t kCarried = Window::kFlagCarried;
    constexpr std::uint32_t k5 = Window::kFlagThenMode5;
    constexpr std::uint32_t k6 = Window::kFlagThenMode6;
    constexpr std::uint32_t kOption = Window::kFlagMode6Option;
    const SCase cases[] = {
        {kRestart,
         1,
         0,
         {0, 39, 3, 0, kLeave | k5 | k6 | kAgain, 0},
         1,
         {1, 0, 3, 0, kAgain | kCarried, 0},
         kBusy},
        {kRestart, 0, 0, {2, 33, 0, 1, kCarried, 0}, 1, {1, 0, 0, 1, 0, 0}, kBusy},
        {kOpenNoticeEx,
         1,
         1,
         {0, 39, 0, 0, kLeave | k5, 0},
         1,
         {1, 0, 0, 0, kCarried | k6 | kOption, 0},
         kBusy | kProgress},
        {kOpenNoticeEx,
         0,
         0,
         {1, 33, 0, 1, kOption, 0},
         1,
         {1, 0, 0, 1, kCarried | k6, 0},
         kBusy | kProgressBefore},
        {kOpenSaveNotice, 0, 0, {0, 39, 15, 0, kCarried | k5 | k6, 0}, 1, {1, 34, 0, 0, kAgain, 0}, kBusy},
        // A leave already asked for: no notice, and an active flag of 2 stays.
        {kOpenSaveNotice, 1, 0, {2, 33, 0, 0, kLeave, 0}, 1, {2, 34, 0, 0, kLeave | kAgain | kCarried, 0}, 0},
        {kOpen, 1, 0, {0, 39, 15, 0, kAgain | kCarried, 0}, 1, {1, 34, 0, 0, kCarried, 0}, kBusy},
        {kOpen, 0, 1, {1, 33, 0, 1, 0, 0}, 1, {1, 34, 0, 1, 0, 0}, 0},
        {kOpen, 1, 0, {1, 33, 0, 1, kLeave, 0}, 1, {1, 34, 0, 1, kLeave, 0}, 0},
        {kShowBusyNotice, 0, 0, {0, 39, 0, 0, 0, 0}, 1, {1, 24, 0, 0, 0, 0}, kPendingCleared},
        {kShowBusyNotice, 0, 0, {1, 5, 0, 0, 0, 0}, 0, {1, 5, 15, 0, 0, 0}, 0},
        {kEnterMode5, 0, 0, {1, 33, 0, 1, 0, 0}, 1, {1, 5, 0, 1, 0, 0}, kBusy},
        {kEnterMode5, 0, 0, {1, 33, 0, 1, k5, 0}, 1, {1, 5, 0, 1, k5, 0}, 0},
        // Refused: no ready word, a failure already, a mode that is not ready.
        {kEnterMode5, 0, 0, {1, 33, 0, 0, 0, 0}, 0, {1, 33, 15, 0, 0, 0}, 0},
        {kEnterMode5, 0, 0, {1, 33, 16, 1, 0, 0}, 0, {1, 33, 15, 1, 0, 0}, 0},
        {kEnterMode6, 1, 1, {1, 33, 0, 1, 0, 0}, 1, {1, 6, 0, 1, kOption, 0}, kBusy | kProgress},
        {kEnterMode6, 0, 0, {1, 30, 0, 1, k6 | kOption, 1}, 1, {1, 6, 0, 1, k6, 1}, kProgressBefore},
        {kEnterMode6, 1, 1, {1, 32, 0, 1, 0, 1}, 0, {1, 32, 15, 1, 0, 1}, 0},
        {kEnterMode6, 1, 1, {1, 29, 0, 1, 0, 0}, 0, {1, 29, 15, 1, 0, 0}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << NameOf(c.opener) << "(" << c.a << ", " << c.b << ") from mode "
                                          << c.before.mode << " flags " << c.before.flags);
        SetOnline((c.marks & kProgressBefore) != 0 ? SOnlineFlags::kRequestOption : 0, 0);
        Window& window = Prepare(c.before);
        window.auxValue = 7;
        EXPECT_EQ(Call(window, c.opener, c.a, c.b), c.result);
        EXPECT_EQ(window.active, c.after.active);
        EXPECT_EQ(window.mode, c.after.mode);
        EXPECT_EQ(window.answer, c.after.answer);
        EXPECT_EQ(window.ready, c.after.ready);
        EXPECT_EQ(window.flags, c.after.flags);
        EXPECT_EQ(window.secondFlags, c.after.secondFlags);
        EXPECT_EQ((OnlineFlags() & SOnlineFlags::kRequestOption) != 0, (c.marks & kProgress) != 0);
        EXPECT_EQ(window.pendingError, (c.marks & kPendingCleared) != 0 ? 0u : kStartFailed);
        if (c.after.mode == Window::kModeLeave) {
            EXPECT_EQ(window.auxValue, 0);
        }
        if ((c.marks & kBusy) != 0) {
            EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateOpening);
            EXPECT_EQ(std::string(window.busyBox.GetText()), kBusyText);
            EXPECT_EQ(window.busyBox.dim, 0) << "the window darkens the screen itself";
            EXPECT_EQ(window.busyKind, 0);
        } else {
            EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateClosed);
            EXPECT_EQ(window.busyKind, Window::kBusyKindNone);
        }
    }
}

// The screen manager's dialog kinds that the window starts without an opener of its own, and the two that
// extend one.
TEST_F(SystemMessageWindowTest, DialogKindsStartTheirModes) {
    struct SCase {
        std::int32_t kind;
        SState before;
        std::int32_t result;
        SState after;
        // Text entry the busy box shows with its busy kind; 0: the box stays closed.
        std::uint32_t text;
        std::int32_t busyKind;
        bool pendingCleared;
    };
    constexpr std::uint32_t kLeave = Window::kFlagLeaveRequested;
    constexpr std::uint32_t kRestart = Window::kFlagRestartAfterLeave;
    constexpr std::uint32_t kCarried = Window::kFlagCarried;
    constexpr std::uint32_t k5 = Window::kFlagThenMode5;
    constexpr std::uint32_t k6 = Window::kFlagThenMode6;
    const SCase cases[] = {
        {0, {0, 39, 15, 0, k6, 0}, 1, {1, 0, 0, 0, kCarried, 0}, Window::kTextBusy, 0, true},
        {1, {0, 39, 15, 0, k5 | k6, 0}, 1, {1, 0, 0, 0, kCarried | kLeave, 0}, Window::kTextBusy, 0, true},
        {2, {0, 33, 15, 1, kRestart, 0}, 1, {1, 34, 0, 1, 0, 0}, Window::kTextLeaving, 1, false},
        {2, {2, 33, 0, 1, kLeave | kRestart, 0}, 1, {2, 34, 0, 1, kLeave, 0}, 0, 0, false},
        {6, {1, 33, 0, 1, 0, 0x21}, 1, {1, 9, 0, 1, 0, 0x1}, Window::kTextBusy, 0, false},
        {6, {1, 31, 0, 1, 0, 0x21}, 0, {1, 31, 15, 1, 0, 0x21}, 0, 0, false},
        {8, {0, 39, 15, 0, kLeave | k6, 0}, 1, {1, 0, 0, 0, kCarried | k5, 0}, Window::kTextBusy, 0, true},
        {9, {1, 33, 0, 1, 0, 0}, 1, {1, 20, 0, 1, 0, 0}, Window::kTextBusy, 0, false},
        {9, {1, 33, 15, 1, 0, 0}, 0, {1, 33, 15, 1, 0, 0}, 0, 0, false},
        {11, {0, 39, 0, 0, 0, 0}, 1, {1, 25, 0, 0, 0, 0}, 0, 0, true},
        {11, {1, 33, 0, 1, 0, 0}, 0, {1, 33, 15, 1, 0, 0}, 0, 0, false},
    };
    const std::int32_t args[4] = {5, 6, 7, 8};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " from mode " << c.before.mode);
        Window& window = Prepare(c.before);
        window.sessionRecord[3] = 1;
        window.auxValue = 7;
        EXPECT_EQ(window.OpenForDialogKind(c.kind, args), c.result);
        EXPECT_EQ(window.active, c.after.active);
        EXPECT_EQ(window.mode, c.after.mode);
        EXPECT_EQ(window.answer, c.after.answer);
        EXPECT_EQ(window.flags, c.after.flags);
        EXPECT_EQ(window.secondFlags, c.after.secondFlags);
        EXPECT_EQ(window.pendingError, c.pendingCleared ? 0u : kStartFailed);
        if (c.kind == 2) {
            EXPECT_EQ(window.auxValue, 0);
        }
        if (c.text != 0) {
            EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateOpening);
            EXPECT_EQ(std::string(window.busyBox.GetText()),
                      c.text == Window::kTextBusy ? kBusyText : kLeavingText);
            EXPECT_EQ(window.busyBox.dim, 0);
            EXPECT_EQ(window.busyKind, c.busyKind);
        } else {
            EXPECT_TRUE(window.AreAllBoxesClosed());
        }
        if (c.kind == 9 && c.result == 1) {
            const std::int32_t expected[5] = {5, 6, 7, 0, 0};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(window.sessionRecord[i], expected[i]) << i;
        }
    }
}

}  // namespace
