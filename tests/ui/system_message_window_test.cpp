/*
 * Drives the online message window frame by frame against a network system, session and lobby
 * whose state the cases write by hand, then checks the mode, answer, flags, boxes and pending
 * error it leaves. The window, progress record, network system and text table are shared between
 * tests, so the fixture rebuilds or resets them and puts the replaced texts back. Many tests are
 * tables: a case is laid into the window, one opener or Update runs, and the fields are compared.
 * An error code that is pending when Update starts is taken by that call unless a screen
 * transition runs, while one raised by a mode's own step is still pending afterwards.
 */
#include "ui/system_message_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_lobby.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/ui_system.h"

namespace {

using Window = CSystemMessageWindow;

constexpr std::uint32_t kLost = Window::kErrorConnectionLost;
// Besides being an error under test, this is the marker Prepare leaves in pendingError: a call
// that clears the pending error shows up as 0, one that leaves it alone as this value.
constexpr std::uint32_t kStartFailed = 0x90000009u;
constexpr const char* kBusyText = "Connecting";
constexpr const char* kLeavingText = "Leaving";

// The online texts the tests give the window: the rows, the partner wait and the error messages.
struct SLinkedText {
    std::uint32_t entry;
    const char* text;
};
// Entries 6 and 13 hold conversions on purpose. The %s of entry 6 takes the peer's name and the %d
// of entry 13 takes the result number, while the %s%n%x after it must come out as plain
// characters.
constexpr SLinkedText kLinkedTexts[] = {
    {Window::kTextBusy, kBusyText},
    {Window::kTextLeaving, kLeavingText},
    {0, "Connection ended"},
    {5, "Row one"},
    {6, "%s left the game"},
    {7, "Cancelled"},
    {13, "Rank %d %s%n%x"},
    {14, "Network error"},
    {20, "Connection lost"},
    {25, "Session full"},
    {Window::kTextPartnerWait, "Waiting for the other player"},
};

// The window's state before a call, and what a test reads after it.
struct SState {
    // The tables fill this struct by position, so the field order is part of every case: {1, 33,
    // 0, 1, 0, 0} means active 1, mode 33, answer 0, ready 1 and both flag words clear.
    std::int32_t active = 0;
    std::int32_t mode = Window::kModeIdle;
    std::int32_t answer = 0;
    std::int32_t ready = 0;
    std::uint32_t flags = 0;
    std::uint32_t secondFlags = 0;
};

// Gives each test real UI resources, a progress record and a network system in its starting state.
// Since the window outlives a single test, it is rebuilt in place both before and after.
class SystemMessageWindowTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked
        // for here before anything is built on top of it.
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        ASSERT_EQ(InitUiSystem(), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        for (std::size_t i = 0; i < std::size(kLinkedTexts); ++i) {
            // The old pointer is read before the link replaces it. TearDown walks the same table
            // with the same index, so textsBefore and kLinkedTexts must stay parallel.
            textsBefore[i] = GetTableText(4, 5, kLinkedTexts[i].entry);
            LinkTableText(4, 5, kLinkedTexts[i].entry, kLinkedTexts[i].text);
        }
        // The darkening test writes its own scene state numbers, so the current one is kept here
        // and restored in TearDown.
        stateBefore = GetSceneStateManager().currentId;
        ResetOnline();
        Rebuild();
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kLinkedTexts); ++i) {
            LinkTableText(4, 5, kLinkedTexts[i].entry, textsBefore[i]);
        }
        GetSceneStateManager().currentId = stateBefore;
        ReleaseScreenFxManager();
        ReleaseStatusIndicator();
        ResetOnline();
        GetNetworkSystem().ReleaseMessagePool();
        Rebuild();
        // The record may already be gone, because the connection-lost test destroys it to check
        // the window without one.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ShutdownUiSystem();
        CUiFixture::TearDown();
    }

    // Ends the window's life and constructs it again at the same address, which resets its boxes,
    // timers and flags together. References taken earlier keep naming the same object, so a test
    // that holds two of them sees the newest state through both.
    static void Rebuild() {
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
    }
    // Lays a case into a freshly built window whose boxes are closed. It is meant for openers that
    // are checked without an Update, since an Update would act on the error planted below.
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
    // Overwrites both words instead of merging bits, so a case starts with exactly the flags it
    // names and anything an earlier case left is gone.
    static void SetOnline(std::uint32_t flags, std::uint32_t status) {
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, flags);
        GetProgressRecord()->SetRunWord(kRunSkipRequest, status);
    }

    // The network system as a fresh start leaves it: an empty message pool, no session, machine or lobby,
    // every word 0.
    static void ResetOnline() {
        // The order matters: the pool is released while the network system still holds it, then
        // the assignment puts the default words in place, and only then is a new pool made. Making
        // it before the assignment would let the defaults overwrite it.
        CNetworkSystem& network = GetNetworkSystem();
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        network.InitMessagePool();
    }
    // A running flow in the mode, ready, with its boxes closed and nothing pending.
    static Window& Running(std::int32_t mode) {
        // Unlike Prepare this plants no pending error, so the first Update runs the mode itself
        // and not the error handling.
        Rebuild();
        Window& window = GetSystemMessageWindow();
        window.active = 1;
        window.ready = 1;
        window.mode = mode;
        return window;
    }
    // Counts frames by calling Update once per frame with a step of 1.0f; a single call with a
    // larger step would not exercise the frame-by-frame limits.
    static void UpdateTimes(Window& window, int count) {
        for (int i = 0; i < count; ++i) window.Update(1.0f);
    }
    static std::uint32_t RunWord(std::uint32_t at) { return GetProgressRecord()->RunWord(at); }

    const char* textsBefore[std::size(kLinkedTexts)] = {};
    std::int32_t stateBefore = 0;
};

// SetUp has just rebuilt the window and no call has touched it, so these are the values its
// constructor gives. The error box is the one checked for two buttons, the other three for their
// layer.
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

// With kPlaying set, the connection counts as lost when the status is 3, when the pending error is
// kLost, or when the status is 1 and another error is pending. With kOffline the status is ignored
// and only kLost counts. With neither flag the answer is false even for status 3 and kLost
// together.
TEST_F(SystemMessageWindowTest, IsConnectionLostReadsThePendingErrorAndTheOnlineWords) {
    struct SCase {
        std::uint32_t onlineFlags;
        std::uint32_t status;
        std::uint32_t pending;
        bool lost;
    };
    // The rows differ by one input at a time: status 1 alone is not a loss and kStartFailed alone
    // is not either, but under kPlaying the two together are.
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
    // Without a record there are no online words to read, and the call has to answer false instead
    // of reaching through a null record. pendingError still holds the kLost of the last row here.
    GetProgressRecord()->Destroy();
    EXPECT_FALSE(window.IsConnectionLost()) << "no progress record";
}

// NameOf indexes its array with these values, so a new opener must be added at the same position
// in both lists, and in the switch of Call.
enum EOpener { kShowWaiting, kShowConnecting, kReset, kOpen, kShowBusyNotice, kEnterMode5, kEnterMode6 };

const char* NameOf(EOpener opener) {
    static const char* const names[] = {"ShowWaiting",    "ShowConnecting", "Reset", "Open",
                                        "ShowBusyNotice", "EnterMode5",   "EnterMode6"};
    return names[opener];
}

// Gives the openers one signature so a table can drive them. Arguments an opener does not take are
// ignored, and the bool results become 1 or 0 to be compared with the others.
std::int32_t Call(Window& window, EOpener opener, std::int32_t a, std::int32_t b) {
    switch (opener) {
        case kShowWaiting:
            return window.ShowWaiting(a);
        case kShowConnecting:
            return window.ShowConnecting(a, b);
        case kReset:
            return window.Reset(a);
        case kOpen:
            return window.Open(a, b);
        case kShowBusyNotice:
            return window.ShowBusyNotice();
        case kEnterMode5:
            return window.EnterMode5() ? 1 : 0;
        case kEnterMode6:
            return window.EnterMode6(a, b) ? 1 : 0;
    }
    // Reached only with a value outside the enum; no case expects -1, so it would fail the
    // comparison.
    return -1;
}

// What a case expects besides the state: the busy box opening with text 33 and busy kind 0; bit 0x4 of the
// record's online flags set before the call, and after it; the pending error cleared.
constexpr std::uint32_t kBusy = 1;
// The marks are bits to be combined. A case with this bit but without kProgress expects the call
// to clear the record's option bit, and the reverse expects it to be set.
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
    // ShowWaiting and ShowConnecting drop this flag. Open and Reset keep it, and finding it
    // already set makes them skip the busy notice.
    constexpr std::uint32_t kLeave = Window::kFlagLeaveRequested;
    // Reset sets this flag and Open clears it, although both end in mode 34. That bit is the
    // lasting difference between the two in the rows below.
    constexpr std::uint32_t kAgain = Window::kFlagRestartAfterLeave;
    constexpr std::uint32_t kCarried = Window::kFlagCarried;
    // EnterMode5 leaves this bit as it finds it and uses it to choose the notice: with the bit set
    // the busy box is not opened, presumably no second time, and the mode changes to 5 all the
    // same.
    constexpr std::uint32_t k5 = Window::kFlagThenMode5;
    constexpr std::uint32_t k6 = Window::kFlagThenMode6;
    constexpr std::uint32_t kOption = Window::kFlagMode6Option;
    // Reading the first row: ShowWaiting(1) on an inactive window in mode 39 with answer 3 returns
    // 1 and leaves active 1, mode 0, answer 3 and the flags kAgain | kCarried. So it drops the
    // leave, mode 5 and mode 6 bits, keeps the restart bit and the old answer, and takes the
    // carried bit from its argument; the second row passes 0 and loses that bit.
    const SCase cases[] = {
        {kShowWaiting,
         1,
         0,
         {0, 39, 3, 0, kLeave | k5 | k6 | kAgain, 0},
         1,
         {1, 0, 3, 0, kAgain | kCarried, 0},
         kBusy},
        {kShowWaiting, 0, 0, {2, 33, 0, 1, kCarried, 0}, 1, {1, 0, 0, 1, 0, 0}, kBusy},
        {kShowConnecting,
         1,
         1,
         {0, 39, 0, 0, kLeave | k5, 0},
         1,
         {1, 0, 0, 0, kCarried | k6 | kOption, 0},
         kBusy | kProgress},
        {kShowConnecting,
         0,
         0,
         {1, 33, 0, 1, kOption, 0},
         1,
         {1, 0, 0, 1, kCarried | k6, 0},
         kBusy | kProgressBefore},
        {kReset, 0, 0, {0, 39, 15, 0, kCarried | k5 | k6, 0}, 1, {1, 34, 0, 0, kAgain, 0}, kBusy},
        // A leave already asked for: no notice, and an active flag of 2 stays.
        {kReset, 1, 0, {2, 33, 0, 0, kLeave, 0}, 1, {2, 34, 0, 0, kLeave | kAgain | kCarried, 0}, 0},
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
    // A refused opener leaves the mode and flags as they were and puts 15 in the answer, even over
    // a 16 that was there. EnterMode6 is accepted from mode 30 with the second flag word at 1, but
    // refused from mode 32 with the same word and from mode 29 with the word clear.
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << NameOf(c.opener) << "(" << c.a << ", " << c.b << ") from mode "
                                          << c.before.mode << " flags " << c.before.flags);
        // Sets or clears the option bit before the call, so a row can tell a bit the opener wrote
        // from one it merely left in place.
        SetOnline((c.marks & kProgressBefore) != 0 ? SOnlineFlags::kRequestOption : 0, 0);
        Window& window = Prepare(c.before);
        // A nonzero mark: entering the leave mode has to bring it to 0, which a window fresh from
        // its constructor might not reveal.
        window.auxValue = 7;
        EXPECT_EQ(Call(window, c.opener, c.a, c.b), c.result);
        EXPECT_EQ(window.active, c.after.active);
        EXPECT_EQ(window.mode, c.after.mode);
        EXPECT_EQ(window.answer, c.after.answer);
        EXPECT_EQ(window.ready, c.after.ready);
        EXPECT_EQ(window.flags, c.after.flags);
        EXPECT_EQ(window.secondFlags, c.after.secondFlags);
        EXPECT_EQ((OnlineFlags() & SOnlineFlags::kRequestOption) != 0, (c.marks & kProgress) != 0);
        // In this table only a successful ShowBusyNotice clears the pending error; the other
        // openers, refused ones included, must leave the planted code for a later Update.
        EXPECT_EQ(window.pendingError, (c.marks & kPendingCleared) != 0 ? 0u : kStartFailed);
        if (c.after.mode == Window::kModeLeave) {
            EXPECT_EQ(window.auxValue, 0);
        }
        // No Update has run yet, so an opener that shows the notice must have started the box
        // itself, and the box can have got no further than opening.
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
        // Passed to OpenForDialogKind as it stands. Kinds 0, 1, 8 and 11 also clear the pending
        // error when they are accepted, while 2, 6 and 9 leave it.
        std::int32_t kind;
        SState before;
        std::int32_t result;
        SState after;
        // Text entry the busy box shows with its busy kind; 0: the box stays closed.
        std::uint32_t text;
        // Compared only when a text is named; in the other rows the test checks that all boxes are
        // closed instead.
        std::int32_t busyKind;
        bool pendingCleared;
    };
    constexpr std::uint32_t kLeave = Window::kFlagLeaveRequested;
    constexpr std::uint32_t kRestart = Window::kFlagRestartAfterLeave;
    constexpr std::uint32_t kCarried = Window::kFlagCarried;
    constexpr std::uint32_t k5 = Window::kFlagThenMode5;
    constexpr std::uint32_t k6 = Window::kFlagThenMode6;
    // Kinds 0, 1 and 8 all restart at mode 0 and differ in their flags: kCarried alone, with
    // kLeave, or with k5. Kind 2 shows its own text with busy kind 1, unless a leave was already
    // asked for. Kind 6 clears bit 0x20 of the second word and keeps bit 0x1, so 0x21 becomes 0x1;
    // when refused from mode 31 it leaves 0x21 whole.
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
    // Four different numbers, so a value copied to the wrong slot shows. Kind 9 takes the first
    // three and must not store the 8.
    const std::int32_t args[4] = {5, 6, 7, 8};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " from mode " << c.before.mode);
        Window& window = Prepare(c.before);
        // Kind 9 has to reset this fourth word. The lobby modes read it when their lobby is done,
        // and a 1 left over from an earlier session would send the new one into the leave mode.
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
        // The accepted kind 9 call turns the arguments 5, 6, 7, 8 into the record 5, 6, 7, 0, 0.
        if (c.kind == 9 && c.result == 1) {
            const std::int32_t expected[5] = {5, 6, 7, 0, 0};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(window.sessionRecord[i], expected[i]) << i;
        }
    }
}

// The error handling: a fake network system, the pending code, the row already shown and the flags give
// which box opens and the answer.
TEST_F(SystemMessageWindowTest, PendingErrorsOpenTheirBoxWithTheirAnswer) {
    // What the network system holds when the error arrives.
    enum ESession { kNoSession, kJoining, kEstablished };
    // Inputs come first, then what the single Update must leave. The row and the session matter
    // because the same code can answer differently, or open nothing, depending on them.
    struct SCase {
        std::uint32_t code;
        std::int32_t row;  // shown before: 2 the result row, 3 none
        ESession session;
        std::uint32_t flags;
        std::int32_t answerBefore;
        bool errorBox;
        std::int32_t answer;
        std::int32_t rowAfter;
    };
    constexpr std::int32_t kNone = Window::kNoRow;
    // Code 0x9000000E shows the cases at work: with the result row up it is swallowed, with no
    // session or an established one it answers 17, while joining it answers 15, and an answer
    // already at 15 stays. 0x90000020 answers 17 even while joining. Codes ending in 0B, 0C and 0D
    // answer 16, but 0D is dropped under kFlagMode6Option. Unknown codes with the top bit set
    // answer 15, and a code without that bit is discarded with no box.
    const SCase cases[] = {
        {0x90000005u, kNone, kNoSession, 0, 0, false, 0, 1},
        {0x9000000Eu, 2, kNoSession, 0, 0, false, 0, 2},
        {0x90000020u, 2, kEstablished, 0, 0, false, 0, 2},
        {0x9000000Eu, kNone, kNoSession, 0, 0, true, 17, kNone},
        {0x9000000Eu, kNone, kEstablished, 0, 0, true, 17, kNone},
        {0x9000000Eu, kNone, kJoining, 0, 0, true, 15, kNone},
        {0x9000000Eu, kNone, kNoSession, 0, 15, true, 15, kNone},
        {0x90000020u, kNone, kJoining, 0, 0, true, 17, kNone},
        // Another error closes the result row.
        {0x9000000Bu, 2, kNoSession, 0, 0, true, 16, kNone},
        {0x9000000Cu, kNone, kNoSession, 0, 0, true, 16, kNone},
        {0x9000000Du, kNone, kNoSession, 0, 0, true, 16, kNone},
        {0x9000000Du, kNone, kNoSession, Window::kFlagMode6Option, 0, false, 0, kNone},
        {kStartFailed, kNone, kNoSession, 0, 0, true, 15, kNone},
        {0x90000090u, kNone, kJoining, 0, 0, true, 15, kNone},
        // Codes this window does not know.
        {0x90001234u, kNone, kNoSession, 0, 0, true, 15, kNone},
        {0xFFFFFFFFu, kNone, kJoining, 0, 0, true, 15, kNone},
        // Not an online error.
        {0x00000005u, kNone, kNoSession, 0, 0, false, 0, kNone},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " row " << c.row << " session "
                                          << c.session << " answer " << c.answerBefore);
        SetOnline(0, 0);
        // Any status other than established will do for the joining case; the test uses 3.
        session.status = c.session == kEstablished ? COnlineSession::kStatusEstablished : 3;
        SetOnlineSession(c.session == kNoSession ? nullptr : &session);
        Window& window = Running(Window::kModeReady);
        window.flags = c.flags;
        if (c.row == 2) {
            // The row is brought up through the pending flag and a real Update, so its box and
            // timer are in the state the error handling would meet in a running flow.
            SetOnline(SOnlineFlags::kResultRowPending, 0);
            window.Update(1.0f);
            ASSERT_EQ(window.shownRow, 2);
            EXPECT_EQ(OnlineFlags() & SOnlineFlags::kResultRowPending, 0u) << "the deferred row is taken";
        }
        // Made after the Update that opens the row, so only the Update with the error can be what
        // ends its search.
        COnlineLobby* lobby = GetNetworkSystem().CreateLobby();
        lobby->state = COnlineLobby::kStateSearching;
        window.answer = c.answerBefore;
        window.pendingError = c.code;
        window.Update(1.0f);
        EXPECT_EQ(window.pendingError, 0u);
        EXPECT_EQ(window.errorBox.GetState() != CSystemDialog::kStateClosed, c.errorBox);
        // shownError remembers the code for as long as its box is up; a code that opens a row or
        // nothing at all leaves it at 0.
        EXPECT_EQ(window.shownError, c.errorBox ? c.code : 0u);
        EXPECT_EQ(window.answer, c.answer);
        EXPECT_EQ(window.shownRow, c.rowAfter);
        // The top bit marks an online error. 0x90000005 opens no error box yet ends the search,
        // while 0x00000005 and the dropped 0x9000000D leave the lobby searching.
        const bool handled = (c.code & 0x80000000u) != 0 && (c.flags & Window::kFlagMode6Option) == 0;
        EXPECT_EQ(lobby->state, handled ? COnlineLobby::kStateDone : COnlineLobby::kStateSearching)
            << "an online error ends the lobby's search, shown or not";
        GetNetworkSystem().DestroyLobby();
    }
    // The session is a local that dies before TearDown runs, so the global pointer has to be
    // cleared here.
    SetOnlineSession(nullptr);
}

// Covers the life of an error box: it opens with its text, holds off later errors, and forgets its
// code once the player confirms.
TEST_F(SystemMessageWindowTest, AnErrorBoxShowsItsTextUntilConfirmedAndIsNotReplacedMeanwhile) {
    Window& window = Running(Window::kModeReady);
    window.pendingError = kStartFailed;
    window.Update(1.0f);
    EXPECT_EQ(std::string(window.errorBox.GetText()), "Network error");
    EXPECT_EQ(window.errorBox.dim, 0);
    // The same error again, and any error behind the boxes that wait for the player, are not shown.
    struct SCase {
        std::uint32_t shown;
        std::uint32_t next;
    };
    // The first pair repeats the same code. In the others the box on screen keeps its place
    // against a different code, including one the window does not know.
    const SCase kept[] = {{kStartFailed, kStartFailed},
                          {kLost, kStartFailed},
                          {0x90000090u, 0x9000000Bu},
                          {0x90000060u, 0x90001234u}};
    for (const SCase& c : kept) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.shown << " then " << c.next);
        Window& again = Running(Window::kModeReady);
        again.pendingError = c.shown;
        again.Update(1.0f);
        const std::string text = again.errorBox.GetText();
        // Cleared so that a second error that was wrongly handled would show: 0x90000009 would put
        // 15 here again. The text alone could not prove it, since in the first pair both codes
        // share one text.
        again.answer = 0;
        again.pendingError = c.next;
        again.Update(1.0f);
        EXPECT_EQ(again.shownError, c.shown);
        EXPECT_EQ(std::string(again.errorBox.GetText()), text);
        EXPECT_EQ(again.answer, 0);
    }
    // A confirmed box closes and forgets its error.
    Window& confirmed = Running(Window::kModeReady);
    confirmed.pendingError = kLost;
    confirmed.Update(1.0f);
    // Stands in for the player's confirmation by writing the box state directly. The next Update
    // must both close the box and reset shownError, or the same error could not be shown again.
    confirmed.errorBox.state = CSystemDialog::kStateCloseRequested;
    confirmed.Update(1.0f);
    EXPECT_EQ(confirmed.errorBox.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(confirmed.shownError, 0u);
}

// The name comes from the other player, so it must go into the message as data. For example
// "50%s[r]Bob%n" has to give "50%s[r]Bob%n left the game", with neither the conversions nor the
// tag acted on.
TEST_F(SystemMessageWindowTest, APeerNameIsShownAsItCameAndNeverReadAsAFormatOrATag) {
    COnlineSession session;
    SetOnlineSession(&session);
    // The names mix conversions, complete tags and tags that are never closed. The last one ends
    // right after an opening, where a scan for the closing bracket would run into the message text
    // that follows.
    const char* const names[] = {"50%s[r]Bob%n", "[a]%d", "[[x", "[$DECIDE]", "a [$"};
    for (const char* name : names) {
        // The length passed includes the terminating zero.
        session.SetPeerName(name, std::strlen(name) + 1);
        Window& window = Running(Window::kModeReady);
        window.pendingError = 0x90000020u;
        window.Update(1.0f);
        EXPECT_EQ(std::string(window.errorBox.GetText()), std::string(name) + " left the game");
        EXPECT_EQ(window.answer, 17);
    }
    SetOnlineSession(nullptr);
}

// The text "Rank %d %s%n%x" has one conversion the window fills, from the record's online value.
// The others have no argument behind them, so they must be copied and not formatted.
TEST_F(SystemMessageWindowTest, TheResultRowFormatsItsOneNumberAndPrintsAnyOtherConversionAsWritten) {
    // The record keeps unsigned words, so -42 is stored as 0xFFFFFFD6 and has to be read back as
    // signed to print as -42.
    GetProgressRecord()->SetRunWord(kRunOnlineValue, static_cast<std::uint32_t>(-42));
    SetOnline(SOnlineFlags::kResultRowPending, 0);
    Window& window = Running(Window::kModeReady);
    window.Update(1.0f);
    ASSERT_EQ(window.shownRow, 2);
    EXPECT_EQ(std::string(window.rowBox.GetText()), "Rank -42 %s%n%x");
    EXPECT_EQ(window.rowBox.dim, 0);
    // Shown for 300 frames, then the row box slides out.
    UpdateTimes(window, 298);
    EXPECT_EQ(window.shownRow, 2);
    // The Update that opened the row counts as its first frame: 1 + 298 leaves it up at frame 299,
    // and this call is the 300th.
    window.Update(1.0f);
    EXPECT_EQ(window.shownRow, Window::kNoRow);
    EXPECT_EQ(window.rowBox.GetState(), CSystemDialog::kStateClosing);
}

// Code 0x90000005 is shown as a timed row that needs no confirmation, which is why the error box
// stays closed and the answer is not part of this test.
TEST_F(SystemMessageWindowTest, RowOneShowsFor480FramesWithoutABox) {
    Window& window = Running(Window::kModeReady);
    window.pendingError = 0x90000005u;
    window.Update(1.0f);
    EXPECT_EQ(std::string(window.rowBox.GetText()), "Row one");
    EXPECT_EQ(window.errorBox.GetState(), CSystemDialog::kStateClosed);
    // One opening frame plus 478 makes 479, so the row is still up here and the 480th Update below
    // takes it down.
    UpdateTimes(window, 478);
    EXPECT_EQ(window.shownRow, 1);
    // A row on its own is enough to make the window busy, even with no error box or busy box open.
    EXPECT_TRUE(window.IsBusy());
    window.Update(1.0f);
    EXPECT_EQ(window.shownRow, Window::kNoRow);
}

// During a transition the error is held back and not dropped: it stays in pendingError and is
// shown, with its answer, by the first Update after the transition has ended.
TEST_F(SystemMessageWindowTest, APendingErrorWaitsWhileAScreenTransitionRuns) {
    Window& window = Running(Window::kModeReady);
    GetScreenFxManager()->FadeOutTimed(1.0f);
    // Asked for together with the error so that one Update shows the difference: the row passes
    // the transition check, the error does not.
    SetOnline(SOnlineFlags::kResultRowPending, 0);
    window.pendingError = kStartFailed;
    window.Update(1.0f);
    EXPECT_EQ(window.pendingError, kStartFailed);
    EXPECT_EQ(window.errorBox.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(window.shownRow, 2) << "the deferred row shows even then";
    // The fade reaches full cover in its second, then ends in the update after.
    GetScreenFxManager()->Update(1.0f);
    GetScreenFxManager()->Update(1.0f);
    window.Update(1.0f);
    EXPECT_EQ(window.pendingError, 0u);
    EXPECT_NE(window.errorBox.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(window.answer, Window::kAnswerFailed);
}

// With no flow running there is nobody to tell, so the pending code and the old answer are cleared
// without a box. The second half differs: an inactive window in another mode means the flow was
// cut off.
TEST_F(SystemMessageWindowTest, AnIdleWindowDropsPendingErrorsAndAnswers) {
    Window& window = Running(Window::kModeIdle);
    window.active = 0;
    window.answer = Window::kAnswerFailed;
    window.pendingError = kStartFailed;
    window.Update(1.0f);
    EXPECT_EQ(window.pendingError, 0u);
    EXPECT_EQ(window.answer, 0);
    EXPECT_EQ(window.errorBox.GetState(), CSystemDialog::kStateClosed);
    // A flow that was stopped outside the idle mode fails.
    window.mode = 5;
    window.Update(1.0f);
    EXPECT_EQ(window.mode, Window::kModeIdle);
    EXPECT_EQ(window.answer, Window::kAnswerFailed);
}

// Draw passes on whether the screen should be dark and Update moves the alpha. It rises by 20 a
// frame to a cap of 204 and falls by 5 a frame to 0.
TEST_F(SystemMessageWindowTest, TheDarkeningRisesAndFallsAndIsDroppedWhenTheStateChanges) {
    GetSceneStateManager().currentId = 16;
    Window& window = Running(Window::kModeReady);
    window.Draw(1);
    UpdateTimes(window, 10);
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 200.0f);
    // From 200 a full step would give 220, so this frame shows the cap at 204.
    window.Update(1.0f);
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 204.0f);
    // Empties what the first Draw recorded, so the quads counted below come from the next Draw
    // alone.
    Finish();
    // Draw answers the scene state number it ran under. Asking for no darkening starts the fall,
    // but the quad is still drawn at the current alpha.
    EXPECT_EQ(window.Draw(0), 16);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    // The alpha sits in the top byte: 204 is 0xCC, over black.
    EXPECT_EQ(quads[0].corners[0].color, 0xCC000000u);
    EXPECT_FLOAT_EQ(quads[0].corners[3].x - quads[0].corners[0].x, static_cast<float>(kWidth));
    // Forty frames at 5 take 200 off 204 and leave 4; the next full step would reach -1, so it
    // must stop at 0.
    UpdateTimes(window, 40);
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 4.0f);
    window.Update(1.0f);
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 0.0f);

    window.Draw(1);
    // Brings the alpha back to its cap, so the drop to 0 below cannot be mistaken for a value that
    // was still low.
    UpdateTimes(window, 11);
    Finish();
    GetSceneStateManager().currentId = 17;
    // The state number differs from the one the window last saw, so the alpha is dropped at once
    // and nothing is drawn, even though this call asks for darkening.
    EXPECT_EQ(window.Draw(1), 17);
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 0.0f);
    EXPECT_TRUE(Quads(Finish()).empty());
}

// An answer of this kind is a one-frame signal: the caller has to read it after the Update that
// sets it, because the next Update puts it back to 0.
TEST_F(SystemMessageWindowTest, AnAnswerBelow15LastsOneFrame) {
    Window& window = Running(6);
    // Mode 6 needs this word before it moves on to mode 7 and starts the session machine.
    GetNetworkSystem().readyWord = 1;
    window.Update(1.0f);
    ASSERT_EQ(window.mode, 7);
    ASSERT_NE(GetOnlineSession(), nullptr) << "the machine's start makes the session";
    // A search found sessions and none is picked yet.
    GetNetworkSystem().sessionMachine->state = COnlineSessionMachine::kStateReady;
    // Having no peer picked is what turns a finished search into answer 3 and a return to the
    // ready mode.
    GetNetworkSystem().sessionMachine->selectedPeer = -1;
    window.Update(1.0f);
    EXPECT_EQ(window.answer, 3);
    EXPECT_EQ(window.mode, Window::kModeReady);
    window.Update(1.0f);
    EXPECT_EQ(window.answer, 0);
}

// The waits that end in the flow's failure, and the leave's retry.
TEST_F(SystemMessageWindowTest, WaitsAreBounded) {
    struct SCase {
        std::int32_t mode;
        int frames;
        std::int32_t modeAfter;
        std::int32_t answer;
    };
    // Each wait reports kStartFailed but ends differently: mode 3 moves to 38, mode 11 stays, mode
    // 13 goes back to ready one frame later than the others' limit, and mode 37 returns to the
    // leave mode to try again. Only the first two also set the failure answer.
    const SCase cases[] = {
        {3, Window::kLongWait, 38, Window::kAnswerFailed},
        {11, Window::kLongWait, 11, Window::kAnswerFailed},
        {13, Window::kLongWait + 1, Window::kModeReady, 0},
        {37, Window::kLeaveRetry, Window::kModeLeave, 0},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        // Comes before the session and status are set, since it puts the network system's words
        // back to their defaults.
        ResetOnline();
        SetOnlineSession(&session);
        GetNetworkSystem().firstStatus = CNetworkSystem::kStatusOk;
        Window& window = Running(c.mode);
        // Stops one frame short and checks that nothing has happened, so the limit is fixed from
        // both sides.
        UpdateTimes(window, c.frames - 1);
        EXPECT_EQ(window.mode, c.mode);
        EXPECT_EQ(window.pendingError, 0u);
        window.Update(1.0f);
        EXPECT_EQ(window.mode, c.modeAfter);
        // Still pending because the mode's step raised it after this Update had passed its check
        // for errors; the next Update would open the box.
        EXPECT_EQ(window.pendingError, kStartFailed);
        EXPECT_EQ(window.answer, c.answer);
        EXPECT_EQ(window.stepTimer, 0);
    }
}

TEST_F(SystemMessageWindowTest, TheSpinnerShowsTheBusyKindWhileTheBusyBoxIsOpen) {
    StatusIndicator* spinner = GetStatusIndicator();
    ASSERT_NE(spinner, nullptr);
    struct SCase {
        std::int32_t dialogKind;
        std::int32_t shown;
    };
    const std::int32_t args[4] = {0, 0, 0, 0};
    // The spinner's text number is the busy kind plus one, leaving 0 for no text: dialog kind 0
    // has busy kind 0 and shows 1, kind 2 has busy kind 1 and shows 2.
    for (const SCase c : {SCase{0, 1}, SCase{2, 2}}) {
        SCOPED_TRACE(::testing::Message() << "dialog kind " << c.dialogKind);
        ResetOnline();
        // Signed in, the start gets ready; signed out, the leave ends.
        GetNetworkSystem().readyWord = c.dialogKind == 0 ? 1 : 0;
        Window& window = Running(Window::kModeReady);
        ASSERT_EQ(window.OpenForDialogKind(c.dialogKind, args), 1);
        // Stale values, so the first Update has to prove that it restarts the spinner and does not
        // just change its text number.
        spinner->frameCounter = 9;
        spinner->busy = 1;
        window.Update(1.0f);
        EXPECT_EQ(spinner->textNumber, c.shown);
        EXPECT_EQ(spinner->frameCounter, 0);
        EXPECT_EQ(spinner->busy, 0);
        int frames = 0;
        // The frame limit only keeps a box that never closes from hanging the run; the check after
        // the loop then reports it.
        while (window.busyBox.GetState() != CSystemDialog::kStateClosed && frames < 100) {
            EXPECT_EQ(spinner->textNumber, c.shown);
            window.Update(1.0f);
            ++frames;
        }
        EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateClosed);
        EXPECT_EQ(spinner->textNumber, 0);
        EXPECT_EQ(window.busyKind, Window::kBusyKindNone);
    }
}

// A whole connection: ready, hosting, the session, the players, then leaving.
TEST_F(SystemMessageWindowTest, TheFlowConnectsCommitsAndLeaves) {
    CNetworkSystem& network = GetNetworkSystem();
    // The test plays the network's part throughout: it writes the words and states a live
    // connection would change, and the window has to notice them in its Updates.
    network.readyWord = 1;
    Window& window = Running(Window::kModeIdle);
    // Undoes what Running sets, so that ShowWaiting has to start the flow from a window that is
    // neither active nor ready.
    window.active = 0;
    window.ready = 0;
    window.ShowWaiting(0);
    int frames = 0;
    while (window.answer != 1 && frames++ < 100) window.Update(1.0f);
    ASSERT_EQ(window.answer, 1) << "ready";
    EXPECT_EQ(window.mode, Window::kModeReady);
    EXPECT_NE(network.sessionMachine, nullptr);

    // Accepted only because the flow above ended in the ready mode with the ready word set, so the
    // earlier step must not be skipped.
    ASSERT_TRUE(window.EnterMode5());
    while (window.busyBox.GetState() == CSystemDialog::kStateOpening) window.Update(1.0f);
    // The mode does not start its work while the busy box is still opening. This Update, the first
    // with the box open or the one after it, sets the role and makes the session.
    window.Update(1.0f);
    EXPECT_EQ(network.roleWord, 1);
    COnlineSession* session = GetOnlineSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(window.mode, 9);
    window.Update(1.0f);
    EXPECT_EQ(window.mode, 9) << "not established yet";
    // Before this the flow stays in mode 9 however often it is updated. The machine's state, a
    // connected endpoint and the session's status are all put in place ahead of the next Update.
    network.sessionMachine->state = COnlineSessionMachine::kStateEstablished;
    // The endpoint a transport would have made, connected.
    ASSERT_NE(network.channel, nullptr);
    // Taken from the online allocator because it is given back with FreeOnlineBlock further down;
    // an ordinary local or new object would not match that call.
    auto* endpoint = static_cast<COnlineEndpoint*>(AllocOnlineBlock(sizeof(COnlineEndpoint)));
    ASSERT_NE(endpoint, nullptr);
    *endpoint = COnlineEndpoint{};
    endpoint->connected = 1;
    network.channel->endpointA = endpoint;
    session->status = COnlineSession::kStatusEstablished;
    GetProgressRecord()->SetRunWord(kRunOnlineResult, 3);
    window.Update(1.0f);
    EXPECT_EQ(window.mode, 11);
    EXPECT_EQ(session->CountReadyPlayers(), 1);
    window.Update(1.0f);
    EXPECT_EQ(window.answer, 5) << "joined";

    session->members[0] = {0xDEADBEEFu, 1};
    session->members[1] = {7, 1};
    // Jumps straight to the commit step once the two members are filled in, so the ids can be
    // checked in the progress record.
    window.mode = 12;
    window.Update(1.0f);
    EXPECT_EQ(RunWord(kRunPlayerIds), 0xDEADBEEFu);
    EXPECT_EQ(RunWord(kRunPlayerIds + 4), 7u);
    // A local session needs no partner: the commit settles after 60 frames.
    SetOnline(SOnlineFlags::kOffline, 0);
    UpdateTimes(window, 62);
    EXPECT_EQ(window.answer, 6) << "committed";

    // The transport has taken its endpoint down: nothing holds the close.
    FreeOnlineBlock(network.channel->endpointA);
    // Cleared as soon as the block is freed, so the shutdown steps that follow do not find a
    // pointer to released memory.
    network.channel->endpointA = nullptr;
    window.Open(0, 0);
    UpdateTimes(window, 3);
    EXPECT_EQ(window.mode, 36) << "the session machine shuts down in two steps";
    EXPECT_EQ(network.sessionMachine, nullptr);
    // The session object is reset and not freed by this point, so the pointer taken earlier can
    // still be read.
    EXPECT_EQ(session->status, COnlineSession::kStatusNotSetUp) << "the session is emptied";
    // The leave waits for this word to drop; after that it finishes, answers 2 and sets active,
    // mode and ready back.
    network.readyWord = 0;
    window.Update(1.0f);
    window.Update(1.0f);
    EXPECT_EQ(window.answer, 2) << "left";
    EXPECT_EQ(window.active, 0);
    EXPECT_EQ(window.mode, Window::kModeIdle);
    EXPECT_EQ(window.ready, 0);
    EXPECT_EQ(RunWord(kRunPlayerIds), 0u) << "the online block is reset";
}

// Ids are bit patterns and may have the top bit set or be all ones, so the commit must not treat
// them as negative or as meaning no player. Whether a player exists is told by the present byte
// alone.
TEST_F(SystemMessageWindowTest, CommitCopiesPlayerIdsAsOpaqueValues) {
    struct SCase {
        std::uint32_t onlineFlags;
        std::uint8_t present[2];
        std::uint32_t ids[2];
    };
    // An absent player's id is stored as 0. In the offline row the rule changes: the first id is
    // copied though its present byte is 0, and the second is 0 though that player is present.
    const SCase cases[] = {
        {0, {1, 1}, {0xFFFFFFFFu, 0x80000000u}},
        {0, {0, 1}, {0, 0x80000000u}},
        {0, {1, 0}, {0xFFFFFFFFu, 0}},
        // A local session: only the first player counts, present or not.
        {SOnlineFlags::kOffline, {0, 1}, {0xFFFFFFFFu, 0}},
    };
    COnlineSession session;
    session.members[0].id = 0xFFFFFFFFu;
    session.members[1].id = 0x80000000u;
    SetOnlineSession(&session);
    Window& window = Running(Window::kModeReady);
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "flags " << c.onlineFlags << " present " << int{c.present[0]} << int{c.present[1]});
        SetOnline(c.onlineFlags, 0);
        // Both words start nonzero so the check for 0 after the commit proves that it clears them.
        GetProgressRecord()->SetRunWord(kRunOnlineValue, 12);
        GetProgressRecord()->SetRunWord(kRunOnlineSecondWord, 1);
        session.members[0].present = c.present[0];
        session.members[1].present = c.present[1];
        // The commit hands the current random state to the session as its shared seed. The global
        // is put back to kRandomStart at the end so later tests do not start from this value.
        RandomState = 0x12345678u;
        window.CommitSessionPlayers();
        EXPECT_EQ(RunWord(kRunPlayerIds), c.ids[0]);
        EXPECT_EQ(RunWord(kRunPlayerIds + 4), c.ids[1]);
        EXPECT_NE(OnlineFlags() & SOnlineFlags::kPlayersCommitted, 0u);
        EXPECT_EQ(RunWord(kRunOnlineValue), 0u);
        EXPECT_EQ(RunWord(kRunOnlineSecondWord), 0u);
        EXPECT_EQ(session.sharedSeed, 0x12345678u);
    }
    SetOnlineSession(nullptr);
    // A value no case above uses; it must survive, since a commit without a session has nothing to
    // copy and leaves the record alone.
    GetProgressRecord()->SetRunWord(kRunPlayerIds, 5);
    window.CommitSessionPlayers();
    EXPECT_EQ(RunWord(kRunPlayerIds), 5u) << "nothing without a session";
    RandomState = kRandomStart;
}

// The lobby modes make the lobby and wait for its state; the results of modes 30 and 32.
TEST_F(SystemMessageWindowTest, LobbyAndResultModesAnswerTheirSteps) {
    struct SCase {
        std::int32_t mode;
        std::int32_t lobbyState;  // -1: no lobby is made first
        std::int32_t leaveAsked;  // the pending session record's fourth word
        std::uint32_t modeWord;
        std::uint32_t secondFlags;
        std::int32_t modeAfter;
        std::int32_t answer;
        std::uint32_t pending;
    };
    // Mode 18 makes the lobby and moves to 19. Modes 19, 21 and 23 answer 8, 9 and 10 once the
    // lobby is done, or go to the leave mode if one was asked for, and raise an error on a state
    // they do not expect. Mode 30 answers 12 for second flags 0x2 and 13 for 0x3, but with the
    // mode word at 1 it passes 0x3 on to mode 32, which then answers 14.
    const SCase cases[] = {
        {18, -1, 0, 0, 0, 19, 0, 0},
        {19, COnlineLobby::kStateDone, 0, 0, 0, Window::kModeReady, 8, 0},
        {19, COnlineLobby::kStateDone, 1, 0, 0, Window::kModeLeave, 0, 0},
        {21, COnlineLobby::kStateDone, 0, 0, 0, Window::kModeReady, 9, 0},
        {23, COnlineLobby::kStateDone, 0, 0, 0, Window::kModeReady, 10, 0},
        {19, COnlineLobby::kStateSearching, 0, 0, 0, 19, 0, 0},
        {21, COnlineLobby::kStateJoining, 0, 0, 0, 21, 0, 0},
        {19, 7, 0, 0, 0, 19, 0, kStartFailed},
        {23, 0, 0, 0, 0, 23, 0, 0x90000070u},
        {30, -1, 0, 0, 0x3, Window::kModeReady, 13, 0},
        {30, -1, 0, 0, 0x2, Window::kModeReady, 12, 0},
        {30, -1, 0, 1, 0x3, 32, 0, 0},
        {32, -1, 0, 1, 0, Window::kModeReady, 14, 0},
        {32, -1, 0, 0, 0, Window::kModeReady, 13, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " lobby " << c.lobbyState);
        ResetOnline();
        GetNetworkSystem().modeWord = c.modeWord;
        // Skipped for -1, so that mode 18 has to make the lobby itself.
        if (c.lobbyState >= 0) GetNetworkSystem().CreateLobby()->state = c.lobbyState;
        Window& window = Running(c.mode);
        window.sessionRecord[3] = c.leaveAsked;
        window.secondFlags = c.secondFlags;
        window.Update(1.0f);
        EXPECT_EQ(window.mode, c.modeAfter);
        EXPECT_EQ(window.answer, c.answer);
        EXPECT_EQ(window.pendingError, c.pending);
        // Mode 30 uses up both low bits whichever way it ends; the other modes leave them as they
        // were.
        EXPECT_EQ(window.secondFlags & 0x3u, c.mode == 30 ? 0u : c.secondFlags);
        if (c.mode == 18) {
            EXPECT_NE(GetNetworkSystem().lobby, nullptr);
        }
    }
}

// The results as the steps show them: 3 for no session or a failed flow, 1 when the wait box is
// opened, 0 while it is up or when a player is ready, and 2 when it has run out and closed.
TEST_F(SystemMessageWindowTest, WaitForPartnerOpensTheWaitBoxWhileNoPlayerIsReady) {
    Window& window = Running(Window::kModeReady);
    EXPECT_EQ(window.WaitForPartner(1.0f), 3) << "no session";
    EXPECT_EQ(window.pendingError, kStartFailed);

    COnlineSession session;
    SetOnlineSession(&session);
    Window& waiting = Running(Window::kModeReady);
    SetOnline(SOnlineFlags::kOffline, 0);
    EXPECT_EQ(waiting.WaitForPartner(1.0f), 1);
    EXPECT_EQ(std::string(waiting.partnerBox.GetText()), "Waiting for the other player");
    EXPECT_EQ(waiting.partnerBox.dim, 0);
    EXPECT_EQ(waiting.partnerCountdown, Window::kPartnerWaitFrames);
    int frames = 0;
    std::int32_t result = 0;
    // Stops at the first result other than 0; the limit of 400 keeps a box that never leaves from
    // looping forever.
    while ((result = waiting.WaitForPartner(1.0f)) == 0 && frames++ < 400) {
    }
    EXPECT_EQ(result, 2) << "the box comes and goes while nobody is ready";
    EXPECT_GE(frames, Window::kPartnerWaitFrames - 1);
    EXPECT_EQ(waiting.WaitForPartner(1.0f), 1) << "and comes again";

    session.SetUp();
    // One ready player is enough: the call answers 0 without ever opening the box.
    session.SetPlayer(1, 0, 3, 0, 0, 0, 0);
    Window& ready = Running(Window::kModeReady);
    EXPECT_EQ(ready.WaitForPartner(1.0f), 0);
    EXPECT_EQ(ready.partnerBox.GetState(), CSystemDialog::kStateClosed);
    // The failure is checked ahead of the players, so the answer is 3 even though one is still
    // ready.
    ready.answer = Window::kAnswerFailed;
    EXPECT_EQ(ready.WaitForPartner(1.0f), 3);
    SetOnlineSession(nullptr);
}

// The follow-up message goes out only from the ready state (bit 0x1 of the second flag word must be clear in
// modes 29 and 30); otherwise the window answers a failure and shows nothing.
TEST_F(SystemMessageWindowTest, TheFollowUpMessageComesOnlyFromTheReadyState) {
    struct SCase {
        std::int32_t active;
        std::int32_t mode;
        std::uint32_t secondFlags;
        std::int32_t answer;
        bool shown;
    };
    // The second row shows that the ready mode ignores the bit that blocks mode 30, and that an
    // answer of 14 is kept. Only a 15 already in place counts as a failure and refuses the
    // message.
    const SCase cases[] = {
        {1, Window::kModeReady, 0, 0, true},
        {1, Window::kModeReady, Window::kSecondFlagReady, 14, true},
        {1, 29, 0, 0, true},
        {1, 30, 0, 0, true},
        {1, 30, Window::kSecondFlagReady, 0, false},
        {1, 31, 0, 0, false},
        {0, Window::kModeReady, 0, 0, false},
        {1, Window::kModeReady, 0, 15, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "active " << c.active << " mode " << c.mode << " second "
                                          << c.secondFlags << " answer " << c.answer);
        // The ready word is 0 in these cases, yet the message is still accepted, unlike
        // EnterMode5, which refuses without it.
        Window& window = Prepare({c.active, c.mode, c.answer, 0, 0, c.secondFlags});
        EXPECT_EQ(window.ShowFollowUp(), c.shown ? 1 : 0);
        EXPECT_EQ(window.mode, c.shown ? 8 : c.mode);
        EXPECT_EQ(window.answer, c.shown ? c.answer : Window::kAnswerFailed);
        EXPECT_EQ((window.secondFlags & Window::kSecondFlagSession) != 0, c.shown);
        EXPECT_EQ(window.busyBox.GetState() != CSystemDialog::kStateClosed, c.shown);
        if (c.shown) {
            EXPECT_STREQ(window.busyBox.GetText(), kBusyText);
        }
    }
}

// The result's entry notices come from the ready state too; a refused count notice forgets what it held.
TEST_F(SystemMessageWindowTest, TheEntryNoticesComeOnlyFromTheReadyState) {
    struct SCase {
        std::int32_t active;
        std::int32_t mode;
        std::uint32_t secondFlags;
        std::int32_t answer;
        bool shown;
    };
    const SCase cases[] = {
        {1, Window::kModeReady, 0, 0, true},
        {1, 29, 0, 0, true},
        {1, 30, Window::kSecondFlagReady, 0, false},
        {0, Window::kModeReady, 0, 0, false},
        {1, Window::kModeReady, 0, 15, false},
    };
    // Twelve different bytes, so checking the last one shows that the copy reached the end of the
    // block.
    const std::uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "active " << c.active << " mode " << c.mode << " answer " << c.answer);
        Window& single = Prepare({c.active, c.mode, c.answer, 0, 0, c.secondFlags});
        EXPECT_EQ(single.ShowEntryNotice(4), c.shown ? 1 : 0);
        EXPECT_EQ(single.mode, c.shown ? 18 : c.mode);
        EXPECT_EQ(single.answer, c.shown ? c.answer : Window::kAnswerFailed);
        EXPECT_EQ(single.errorBox.GetState() != CSystemDialog::kStateClosed, c.shown);

        // This names the same window object as single and rebuilds it, so the checks on the first
        // notice have to be finished before this line.
        Window& counted = Prepare({c.active, c.mode, c.answer, 0, 0, c.secondFlags});
        // Leftovers from an earlier notice: a refusal must turn them into -1 and 0, so that stale
        // values are not shown later.
        counted.noticeEntry = 9;
        counted.noticeCount = 3;
        EXPECT_EQ(counted.ShowEntryCountNotice(5, 17, data), c.shown ? 1 : 0);
        EXPECT_EQ(counted.mode, c.shown ? 22 : c.mode);
        EXPECT_EQ(counted.noticeEntry, c.shown ? 5 : -1);
        EXPECT_EQ(counted.noticeCount, c.shown ? 17 : 0);
        EXPECT_EQ(counted.noticeData[11], c.shown ? 12 : 0);
    }
}

// The title's connection message: the leave flow with the connection text, or no text once a leave was asked.
TEST_F(SystemMessageWindowTest, TheConnectionMessageStartsTheLeaveFlowWithItsText) {
    // An answer of 16 is what makes HasConnectionMessage true. Opening the message sets the answer
    // to 0, so the same message is not reported twice.
    Window& window = Prepare({0, Window::kModeIdle, 16, 0, Window::kFlagRestartAfterLeave, 0});
    EXPECT_TRUE(window.HasConnectionMessage());
    EXPECT_EQ(window.OpenConnectionMessage(), 1);
    EXPECT_EQ(window.active, 1);
    EXPECT_EQ(window.mode, Window::kModeLeave);
    EXPECT_EQ(window.answer, 0);
    EXPECT_EQ(window.flags & Window::kFlagRestartAfterLeave, 0u);
    EXPECT_STREQ(window.busyBox.GetText(), kLeavingText);
    EXPECT_FALSE(window.HasConnectionMessage());

    // Closes the boxes at once, without the Updates a closing box would otherwise need, and also
    // clears the busy kind that picks the spinner's text.
    window.ResetBoxes();
    EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateClosed);
    EXPECT_EQ(window.busyKind, Window::kBusyKindNone);

    Window& asked = Prepare({1, Window::kModeReady, 0, 0, Window::kFlagLeaveRequested, 0});
    asked.OpenConnectionMessage();
    EXPECT_EQ(asked.mode, Window::kModeLeave);
    EXPECT_EQ(asked.busyBox.GetState(), CSystemDialog::kStateClosed);
}

}  // namespace
