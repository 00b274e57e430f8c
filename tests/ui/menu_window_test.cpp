/*
 * Exercises the base window: its element timers and fades, its sliding move, the links between
 * owners and children, and the flags, positions and scales gathered along those links. A small
 * subclass notes its hooks in a log that windows of one test can share, and frees its allocations
 * when it goes out of scope. The fixture compares the bytes in use of pool 13 before and after a
 * test, so memory not given back fails it. Several tree tests use windows that were not created,
 * since linking and flags work without that.
 */
#include "ui/menu_window.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"

namespace {

using W = CMenuWindow;

// A window with the element count given that notes which of its hooks ran.
class CTestWindow final : public CMenuWindow {
public:
    explicit CTestWindow(std::string name, std::int32_t elements = 0, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), elements(elements), log(log) {}
    // Windows made by a test give their allocations back as they go.
    ~CTestWindow() override {
        // A window without elements has no timers even once created, so move is looked at too. An
        // uncreated window has neither and needs no Destroy.
        if (move != nullptr || timers != nullptr) Destroy();
    }

    std::int32_t OnCreate() override { return createResult; }
    void OnDestroy() override { Note("destroy"); }
    std::int32_t OnUpdate(float /*step*/) override {
        Note("update");
        // Returning this result lets the opening and closing flags end with the element fades,
        // which is why the move test gives its fades a longer time than the move.
        return FinishTransitions();
    }
    void OnDraw(std::int32_t /*layer*/) override { Note("draw"); }
    std::int32_t ElementCount() const override { return elements; }

    std::int32_t createResult = 1;

private:
    void Note(const char* what) {
        if (log != nullptr) log->push_back(name + " " + what);
    }

    std::string name;
    std::int32_t elements;
    // Not owned and may be null. Declare the log before the windows that write to it, because
    // their destructors can still note a destroy.
    std::vector<std::string>* log;
};

class MenuWindowTest : public CArchiveFixture {
protected:
    MenuWindowTest() : CArchiveFixture("menu_window_") {}

    void TearDown() override {
        // The backdrop window lives on pool 13, so it has to go before the pool is compared. The
        // application is reset because one test changes its frame rate mode.
        ReleaseBackdropWindow();
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolAtStart);
        ResetApplication();
        CArchiveFixture::TearDown();
    }
    void SetUp() override {
        CArchiveFixture::SetUp();
        // Read after the base SetUp, so memory taken there does not count against the test.
        poolAtStart = GetPool(13)->BytesInUse();
    }

    static void Make(CTestWindow& window) { EXPECT_EQ(window.Create(), 1); }

    std::int32_t poolAtStart = 0;
};

TEST_F(MenuWindowTest, ANewWindowAndItsTimersRunOutInTheThirteenthUpdate) {
    CTestWindow window("w", 2);
    EXPECT_EQ(window.flags, 0xC7u);
    EXPECT_EQ(window.layer, 5);
    EXPECT_EQ(window.scale, 1.0f);
    Make(window);
    ASSERT_NE(window.timers, nullptr);
    ASSERT_NE(window.move, nullptr);
    window.StartElement(1, 0.2f);
    // A step of 1 is 1/60 s, so 0.2 s takes twelve updates and the timer is found run out in the
    // thirteenth. Finished holds for that single update: in the fourteenth the element is neither
    // running nor finished. Element 0 was not started and must not report an end.
    for (int update = 1; update <= 14; ++update) {
        window.Update(1.0f);
        SCOPED_TRACE(update);
        EXPECT_EQ(window.IsElementFinished(1), update == 13);
        EXPECT_EQ(window.IsElementRunning(1), update < 13);
        EXPECT_FALSE(window.IsElementFinished(0));
    }
}

TEST_F(MenuWindowTest, HalfTheRateStepsTwiceAsFar) {
    GetApplication().frameRateMode = CApplication::kFrameRate30;
    CTestWindow window("w", 1);
    Make(window);
    window.StartElement(0, 0.2f);
    int updates = 0;
    // At 30 frames a step of 1 is 1/30 s, so 0.2 s takes six updates and ends in the seventh. The
    // bound of 20 keeps a timer that does not run out from hanging the test.
    while (window.IsElementRunning(0) && updates < 20) {
        window.Update(1.0f);
        ++updates;
    }
    EXPECT_EQ(updates, 7);
}

TEST_F(MenuWindowTest, WithoutElementsTheArraysAreNullAndEveryFadeIsZero) {
    CTestWindow window("w", 0);
    Make(window);
    EXPECT_EQ(window.timers, nullptr);
    EXPECT_EQ(window.finished, nullptr);
    // With no elements even index 0 is out of range, so the update and both queries have to cope
    // with the null arrays.
    window.Update(1.0f);
    EXPECT_EQ(window.GetElementFadeProgress(0, 0.2f, 0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(window.IsElementFinished(0));
}

TEST_F(MenuWindowTest, AFailedCreateHookFailsTheWindow) {
    CTestWindow window("w", 1);
    window.createResult = 0;
    EXPECT_EQ(window.Create(), 0);
    // Destroy has to work after a failed Create too; the pool check at tear-down shows whether
    // anything stayed allocated.
    window.Destroy();
}

TEST_F(MenuWindowTest, FadeProgressRunsThroughTheDelayedPartOfTheElement) {
    CTestWindow window("w", 3);
    Make(window);
    window.StartElement(2, 2.0f);
    window.timers[2].remaining = 1.5f;  // 0.5 s elapsed
    struct SCase {
        float delay, duration, progress;
    };
    // Progress is (elapsed - delay) / duration, kept between 0 and 1: (0.5 - 0.25) / 1 = 0.25,
    // while (0.5 - 0.1) / 0.2 = 2 becomes 1. A duration of 0 with no delay means the whole
    // element, 0.5 / 2 = 0.25. A delay of 1e-6 has to count as none, since subtracting it would
    // miss 0.25 by more than EXPECT_FLOAT_EQ allows.
    const SCase cases[] = {
        {0.0f, 1.0f, 0.5f},  {0.25f, 1.0f, 0.25f}, {0.5f, 1.0f, 0.0f},
        {0.1f, 0.2f, 1.0f},  {0.0f, 0.0f, 0.25f},  {1e-6f, 2.0f, 0.25f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_FLOAT_EQ(window.GetElementFadeProgress(2, 2.0f, c.delay, c.duration), c.progress);
    }
    // Index 3 is the first past the three elements and gives 0.
    EXPECT_EQ(window.GetElementFadeProgress(3, 2.0f, 0.0f, 1.0f), 0.0f);

    // A 0.35-s element faded from 0.1 s for 0.1 s; a timer that has run out counts as the whole duration.
    for (const auto& [remaining, progress] : {std::pair{0.30f, 0.0f}, std::pair{0.20f, 0.5f},
                                              std::pair{0.10f, 1.0f}, std::pair{0.0f, 1.0f}}) {
        // With 0.20 s left, 0.15 s have passed, 0.05 s of them after the delay: half of the 0.1 s
        // fade.
        window.timers[0].remaining = remaining;
        window.timers[0].running = remaining > 0.0f ? 1 : 0;
        EXPECT_NEAR(window.GetElementFadeProgress(0, 0.35f, 0.1f, 0.1f), progress, 1e-5f) << remaining;
    }
}

TEST_F(MenuWindowTest, AMoveSlidesXAndSetsYAtItsEnd) {
    CTestWindow window("w", 2);
    Make(window);
    // Fades that outlast the move, so only the move's end clears the flags.
    window.ForceOpen();
    window.StartElement(0, 1.0f);
    window.StartElement(1, 1.0f);
    // ForceOpen has set the opening flag; closing is added by hand so that one move shows both
    // being cleared.
    window.flags |= W::kFlagClosing;
    CWindowMove& move = *window.move;
    move.startX = 100;
    move.startY = 10;
    move.targetX = 200;
    move.targetY = 50;
    move.duration = 0.1f;
    move.timeLeft = 0.1f;
    move.running = 1;
    window.x = 100;
    window.y = 10;
    EXPECT_FALSE(window.IsFullyActive());
    // Half the time puts x halfway, at 150, while y keeps its start value until the move ends.
    window.Update(3.0f);  // 0.05 s of 0.1
    EXPECT_EQ(window.x, 150);
    EXPECT_EQ(window.y, 10);
    EXPECT_EQ(window.flags & (W::kFlagOpening | W::kFlagClosing), W::kFlagOpening | W::kFlagClosing);
    window.Update(3.0f);
    EXPECT_EQ(window.x, 200);
    EXPECT_EQ(window.y, 50);
    EXPECT_EQ(move.running, 0);
    EXPECT_EQ(window.flags & (W::kFlagOpening | W::kFlagClosing), 0u);
}

TEST_F(MenuWindowTest, AttachAppendsAndRefusesOwnedOrSameTreeWindows) {
    CTestWindow root("root"), a("a"), b("b"), c("c"), other("other"), grandChild("g");
    root.AttachChild(&a);
    root.AttachChild(&b);
    root.AttachChild(&c);
    a.AttachChild(&grandChild);
    EXPECT_EQ(root.firstChild, &a);
    EXPECT_EQ(a.nextSibling, &b);
    EXPECT_EQ(b.nextSibling, &c);
    EXPECT_EQ(c.owner, &root);

    // Owned elsewhere, or already in the tree: nothing changes.
    other.AttachChild(&b);
    EXPECT_EQ(other.firstChild, nullptr);
    EXPECT_EQ(b.owner, &root);
    // With its owner cleared by hand grandChild passes the check for owned windows, yet it still
    // hangs below a in the same tree as c, so the tree check has to refuse it. The owner is put
    // back for the detach checks.
    grandChild.owner = nullptr;
    c.AttachChild(&grandChild);
    EXPECT_EQ(c.firstChild, nullptr);
    grandChild.owner = &a;
    root.AttachChild(&root);
    EXPECT_EQ(root.owner, nullptr);

    // Out of the middle: the windows before and after stay linked.
    b.Detach();
    EXPECT_EQ(a.nextSibling, &c);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.nextSibling, nullptr);
    // The first child: the chain starts at the next one; its children are cut loose.
    a.Detach();
    EXPECT_EQ(root.firstChild, &c);
    EXPECT_EQ(a.firstChild, nullptr);
    EXPECT_EQ(grandChild.owner, nullptr);
}

TEST_F(MenuWindowTest, OnlyVisibleWindowsUnderShownOwnersDraw) {
    std::vector<std::string> log;
    CTestWindow root("root", 0, &log), panel("panel", 0, &log), button("button", 0, &log),
        label("label", 0, &log);
    root.AttachChild(&panel);
    root.AttachChild(&label);
    panel.AttachChild(&button);
    label.flags &= ~W::kFlagVisible;
    root.Draw(5);
    // The button is visible under a visible panel and still missing: a draw of root goes no
    // further down than its direct children.
    EXPECT_EQ(log, (std::vector<std::string>{"root draw", "panel draw"}));

    // A visible button under a hidden panel is not drawn, even when asked directly.
    log.clear();
    panel.flags &= ~W::kFlagVisible;
    button.Draw(5);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(button.IsShownInTree());

    // Update steps the hooks of direct children only.
    log.clear();
    root.Update(1.0f);
    // The hidden label is updated all the same, as visibility does not matter to Update.
    EXPECT_EQ(log, (std::vector<std::string>{"root update", "panel update", "label update"}));
}

TEST_F(MenuWindowTest, FullyActiveNeedsEveryAncestorIdleVisibleEnabledUnlockedAndStill) {
    struct SCase {
        const char* name;
        std::uint32_t clear;
        std::uint32_t set;
        bool moving;
        bool active;
    };
    const SCase cases[] = {
        {"plain", 0, 0, false, true},
        {"locked", 0, W::kFlagLocked, false, false},
        {"hidden", W::kFlagVisible, 0, false, false},
        {"disabled", W::kFlagEnabled, 0, false, false},
        {"opening", W::kFlagIdle, W::kFlagOpening, false, false},
        {"moving", 0, 0, true, false},
        {"without state bit 0x40", 0x40, 0, false, false},
        {"without state bit 0x80", 0x80, 0, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The created window goes first, while the others still exist.
        CTestWindow leaf("leaf"), root("root"), middle("middle", 1);
        Make(middle);
        root.AttachChild(&middle);
        middle.AttachChild(&leaf);
        // The state goes on the middle window while the leaf is asked, so a false answer comes
        // from an ancestor.
        middle.flags = (middle.flags & ~c.clear) | c.set;
        middle.move->running = c.moving ? 1 : 0;
        EXPECT_EQ(leaf.IsFullyActive(), c.active);
    }
}

TEST_F(MenuWindowTest, ScreenPositionAndScaleAccumulateUpTheOwners) {
    CTestWindow root("root"), child("child"), leaf("leaf");
    root.AttachChild(&child);
    child.AttachChild(&leaf);
    root.x = 100;
    root.y = 20;
    child.x = 10;
    child.y = 5;
    leaf.x = 1;
    leaf.y = 2;
    leaf.width = 64;
    leaf.height = 32;
    root.scale = 0.5f;
    leaf.scale = 0.5f;
    // Places add up, 1 + 10 + 100 = 111 and 2 + 5 + 20 = 27, and scales multiply, 0.5 x 1 x 0.5 =
    // 0.25. The scale changes neither the place nor the size of the rectangle.
    const SWindowRect rect = leaf.GetScreenRect();
    EXPECT_EQ(rect.x, 111);
    EXPECT_EQ(rect.y, 27);
    EXPECT_EQ(rect.width, 64);
    EXPECT_EQ(rect.height, 32);
    EXPECT_FLOAT_EQ(leaf.GetAccumulatedScale(), 0.25f);
    std::int32_t px = 3, py = 4;
    leaf.OffsetToScreen(&px, &py);
    EXPECT_EQ(px, 114);
    EXPECT_EQ(py, 31);
    // Without a move record the shared default stands in.
    EXPECT_EQ(leaf.GetDrawRecord().scale, 1.0f);
    EXPECT_EQ(leaf.GetDrawRecord().colour, 0xFFFFFFFFu);
}

TEST_F(MenuWindowTest, ChainEnabledStopsAtTheFirstDisabledWindow) {
    CTestWindow root("root"), child("child");
    root.AttachChild(&child);
    EXPECT_EQ(IsUiNodeChainEnabled(&child), 1);
    root.flags &= ~W::kFlagEnabled;
    EXPECT_EQ(IsUiNodeChainEnabled(&child), 0);
    EXPECT_EQ(IsUiNodeChainEnabled(&root), 0);
}

TEST_F(MenuWindowTest, TheBackdropWindowLivesOnTheUiPoolUntilReleased) {
    CMenuWindow* backdrop = GetBackdropWindow();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(GetBackdropWindow(), backdrop);
    EXPECT_GT(GetPool(13)->BytesInUse(), poolAtStart);
    backdrop->Close();
    backdrop->ForceOpen();
    // Opening straight after closing has to start timer 0 with its full 0.2 s.
    EXPECT_FLOAT_EQ(backdrop->timers[0].remaining, 0.2f);
    ReleaseBackdropWindow();
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolAtStart);
}

}  // namespace
