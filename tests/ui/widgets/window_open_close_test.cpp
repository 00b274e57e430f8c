/*
 * Checks how CMenuWindow opens and closes: its state flags, its element timers and the effect of
 * its owners. Small windows defined here supply the virtual methods, and their OnUpdate calls one
 * of the FinishTransitions methods, which turn a finished fade into the resting state. Element 0
 * times the opening, element 1 the closing and element 2 the idle cycle. A test calls Create, then
 * an open or close method, then Update for each frame. The fixture compares pool 13 before and
 * after each test, so created windows must be destroyed within it.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "ui/menu_window.h"

namespace {

using W = CMenuWindow;

// A window with the element count given whose update finishes its fades.
class CTestWindow final : public CMenuWindow {
public:
    explicit CTestWindow(std::int32_t elements = 0) : elements(elements) {}
    ~CTestWindow() override {
        // A window that was never created has neither array and is left alone. Calling Destroy
        // here, and not from the base destructor, lets it still reach this class's overrides.
        if (move != nullptr || timers != nullptr) Destroy();
    }
    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return FinishTransitions(); }
    void OnDraw(std::int32_t /*layer*/) override {}
    std::int32_t ElementCount() const override { return elements; }

private:
    std::int32_t elements;
};

class WindowOpenCloseTest : public CArchiveFixture {
protected:
    WindowOpenCloseTest() : CArchiveFixture("window_open_close_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        poolAtStart = GetPool(13)->BytesInUse();
    }
    void TearDown() override {
        // The windows are locals of the test body and are gone by now, so a difference means that
        // one of them kept pool memory.
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolAtStart);
        ResetApplication();
        CArchiveFixture::TearDown();
    }

    static void Make(CTestWindow& window) { ASSERT_EQ(window.Create(), 1); }

    std::int32_t poolAtStart = 0;
};

TEST_F(WindowOpenCloseTest, OpenAndCloseFadeThroughTheirStates) {
    CTestWindow window(2);
    Make(window);
    window.HideOnCreate();
    EXPECT_EQ(window.flags & (W::kFlagEnabled | W::kFlagVisible), 0u);
    EXPECT_EQ(window.Open(), 1);
    EXPECT_EQ(window.flags & 0x1F, W::kFlagEnabled | W::kFlagVisible | W::kFlagOpening);
    EXPECT_FLOAT_EQ(window.timers[0].remaining, 0.2f);
    // Twelve frames make up the 0.2 s, yet the window still counts as opening after them. The
    // thirteenth update finishes it, and the close below is given 13 frames for the same reason.
    for (int i = 0; i < 12; ++i) window.Update(1.0f);
    EXPECT_EQ(window.flags & W::kFlagOpening, W::kFlagOpening);
    window.Update(1.0f);
    EXPECT_EQ(window.flags & 0x1F, W::kFlagEnabled | W::kFlagVisible | W::kFlagIdle);

    window.Close();
    // Closing drops the enabled flag at once but stays visible while it fades. When the fade ends,
    // only the idle flag is left of the five.
    EXPECT_EQ(window.flags & 0x1F, W::kFlagVisible | W::kFlagClosing);
    for (int i = 0; i < 13; ++i) window.Update(1.0f);
    EXPECT_EQ(window.flags & 0x1F, W::kFlagIdle);
    window.DisableOnDestroy();
    EXPECT_EQ(window.flags & W::kFlagEnabled, 0u);
}

TEST_F(WindowOpenCloseTest, OpenKeepsAFadeUnderEnabledOwnersAndCloseWaitsForThem) {
    // The owner is never created, since only its flags and its link to the child matter. It is
    // declared first and so is destroyed after the window attached to it.
    CTestWindow owner, window(2);
    Make(window);
    owner.AttachChild(&window);
    window.ForceOpen();
    // A value that no open method sets, so a restart to 0.2 can be told from a fade left alone.
    window.timers[0].remaining = 0.05f;
    // Already open under enabled owners: the fade goes on where it was.
    EXPECT_EQ(window.Open(), 1);
    EXPECT_FLOAT_EQ(window.timers[0].remaining, 0.05f);
    // An enabled root answers 0 and is left alone too.
    EXPECT_EQ(owner.Open(), 0);
    // Under a disabled owner Close does nothing, and Open starts again.
    owner.flags &= ~W::kFlagEnabled;
    window.Close();
    EXPECT_EQ(window.flags & W::kFlagEnabled, W::kFlagEnabled);
    EXPECT_EQ(window.timers[1].running, 0);
    EXPECT_EQ(window.Open(), 1);
    EXPECT_FLOAT_EQ(window.timers[0].remaining, 0.2f);
}

TEST_F(WindowOpenCloseTest, TheOpenAndCloseFamilyStartsItsElements) {
    using Op = void (*)(CMenuWindow&);
    // The lambdas capture nothing and so convert to the plain function pointer. In the seconds, 0
    // belongs to an element that is not running and is not compared. With -1 the element still
    // counts as running but its time is already up, so the next update stops it: OpenSlow,
    // OpenHubFrame and CloseSlowNow end the idle cycle this way, while ForceOpen, Close and
    // CloseSlow leave its 30 s alone.
    struct SCase {
        const char* name;
        Op op;
        bool running[3];
        float seconds[3];
    };
    // Element 2 runs a 30-s cycle before each operation.
    const SCase cases[] = {
        {"ForceOpen", [](W& w) { w.ForceOpen(); }, {true, false, true}, {0.2f, 0, 30}},
        {"OpenSlow", [](W& w) { w.OpenSlow(); }, {true, false, true}, {1.0f, 0, -1}},
        {"OpenHubFrame", [](W& w) { w.OpenHubFrame(); }, {true, false, true}, {5.0f / 6.0f, 0, -1}},
        {"Close", [](W& w) { w.Close(); }, {false, true, true}, {0, 0.2f, 30}},
        {"CloseSlow", [](W& w) { w.CloseSlow(); }, {false, true, true}, {0, 1.0f, 30}},
        {"CloseSlowNow", [](W& w) { w.CloseSlowNow(); }, {false, true, true}, {0, 1.0f, -1}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps timers from carrying over. No Update runs before the
        // checks, so the times are exactly those the operation set.
        CTestWindow window(3);
        Make(window);
        window.StartElement(2, 30.0f);
        c.op(window);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(window.IsElementRunning(i), c.running[i]) << i;
            if (c.running[i]) {
                EXPECT_FLOAT_EQ(window.timers[i].remaining, c.seconds[i]) << i;
            }
        }
    }
}

TEST_F(WindowOpenCloseTest, AWindowWithOneElementClosesAtTheNextUpdate) {
    CTestWindow window(1);
    Make(window);
    // With one element there is no element 1 to time a closing fade, so nothing holds the window
    // in its closing state.
    window.Close();
    window.Update(1.0f);
    EXPECT_EQ(window.flags & (W::kFlagVisible | W::kFlagClosing | W::kFlagIdle), W::kFlagIdle);
}

// An idle cycle stopped by OpenSlow comes back once the opening has finished.
TEST_F(WindowOpenCloseTest, IdleCyclesRestartAfterTheOpening) {
    // The flag picks which idle cycle follows a finished transition. There is no destructor to
    // clean up, so the loop calls Destroy itself before the window goes out of scope.
    class CCycling final : public CMenuWindow {
    public:
        explicit CCycling(bool shortCycle) : shortCycle(shortCycle) {}
        std::int32_t OnCreate() override { return 1; }
        void OnDestroy() override {}
        std::int32_t OnUpdate(float) override {
            return shortCycle ? FinishTransitionsShortIdle() : FinishTransitionsLongIdle();
        }
        void OnDraw(std::int32_t) override {}
        std::int32_t ElementCount() const override { return 3; }
        bool shortCycle;
    };
    for (const bool shortCycle : {false, true}) {
        SCOPED_TRACE(shortCycle);
        CCycling window(shortCycle);
        ASSERT_EQ(window.Create(), 1);
        // The first update already starts the idle cycle, which gives OpenSlow something to stop.
        window.Update(1.0f);
        EXPECT_TRUE(window.IsElementRunning(2));
        window.OpenSlow();
        window.Update(1.0f);
        EXPECT_FALSE(window.IsElementRunning(2));
        // Together with the update above this makes 61 frames, one more than the 1-s opening
        // needs.
        for (int i = 0; i < 60; ++i) window.Update(1.0f);
        EXPECT_EQ(window.flags & W::kFlagOpening, 0u);
        EXPECT_TRUE(window.IsElementRunning(2));
        // The tolerance of 0.02 s is just over one frame of 1/60 s, so the cycle must have been
        // restarted within about the last frame.
        EXPECT_NEAR(window.timers[2].remaining, shortCycle ? 2.0f : 85.333f, 0.02f);
        window.Destroy();
    }
}

}  // namespace
