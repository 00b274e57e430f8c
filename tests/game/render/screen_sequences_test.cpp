// The screen layer's timed mechanisms: the fade overlay, the blink timer and the battle's opening sequence,
// the last two over a recording fade layer.
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/render/battle_intro_sequence.h"
#include "game/render/blink_timer.h"
#include "game/render/fade_overlay.h"
#include "game/render/screen_fade_service.h"
#include "tests/support/failing_allocator.h"

namespace {

// The fade layer's calls, in order; the fade entry counts as shown while `shown` is set.
class CRecordingFadeLayer final : public IScreenFadeService {
public:
    void SetFadeLayerCovered(int covered) override { calls.push_back(covered != 0 ? "covered" : "clear"); }
    // The tests build their expected text with std::to_string too, so the durations compare as
    // equal strings.
    void StartFadeLayer(float seconds, int toOpaque) override {
        calls.push_back((toOpaque != 0 ? "to opaque " : "to clear ") + std::to_string(seconds));
    }
    // Entry 0 reports active from here on, which lets a test see whether a second fade out is
    // requested while one is shown.
    void StartFadeOut() override {
        calls.push_back("fade out");
        shown = true;
    }
    bool IsSlotEffectActive(std::int32_t entry) const override { return entry == 0 && shown; }

    std::vector<std::string> calls;
    bool shown = false;
};

class ScreenSequenceTest : public testing::Test {
protected:
    void SetUp() override { SetScreenFadeService(&layer); }
    void TearDown() override {
        // The service pointer is global and the layer is a member of the fixture, so it is
        // withdrawn before the layer dies. The pad state is shared as well and must not carry a
        // press into the next test.
        SetScreenFadeService(nullptr);
        ReleaseBattleIntroSequence();
        GetPadState(0).pressed = 0;
    }

    CRecordingFadeLayer layer;
};

TEST_F(ScreenSequenceTest, AnOverlayFadeRunsItsAlphaOverTheFramesAndStops) {
    struct SCase {
        const char* name;
        int fadeIn;
        std::uint8_t start;
        std::uint8_t alphas[5];  // after 0.25, 0.5, 0.75, 1.0 and 1.25 s
    } cases[] = {
        {"fade out", 0, 0, {64, 128, 192, 255, 255}},
        {"fade in", 1, 255, {191, 127, 63, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFadeOverlay overlay;
        overlay.Initialize();
        overlay.StartFade(60, 1, c.fadeIn, 10, 20, 30);
        EXPECT_EQ(overlay.alpha, c.start);
        EXPECT_EQ(overlay.colour[0], 10);
        EXPECT_EQ(overlay.colour[2], 30);
        EXPECT_EQ(overlay.colour[3], c.start);
        for (int i = 0; i < 5; ++i) {
            overlay.Update(0.25f);
            EXPECT_EQ(overlay.alpha, c.alphas[i]) << i;
            EXPECT_EQ(overlay.colour[3], c.alphas[i]) << i;
        }
        EXPECT_EQ(overlay.timer, 0.0f);
    }
    // 60 frames of a sixtieth: the fade out is opaque after 1.0 s.
    CFadeOverlay stepped;
    stepped.Initialize();
    stepped.StartFade(60, 1, 0, 0, 0, 0);
    // One step more than the 60 frames, because sixty rounded float sixtieths need not add up to
    // exactly 1.0.
    for (int i = 0; i < 61; ++i) stepped.Update(CFadeOverlay::kFrameSeconds);
    EXPECT_EQ(stepped.alpha, 255);
    EXPECT_TRUE(layer.calls.empty()) << "an overlay of its own leaves the fade layer alone";
}

TEST_F(ScreenSequenceTest, AZeroFrameFadeStaysIdleAtItsStartAlpha) {
    for (const int fadeIn : {0, 1}) {
        CFadeOverlay overlay;
        overlay.Initialize();
        overlay.StartFade(0, 1, fadeIn, 1, 2, 3);
        // With no duration there is nothing to run down, so even half a second leaves a fade in at
        // 255 and a fade out at 0.
        overlay.Update(0.5f);
        EXPECT_EQ(overlay.timer, 0.0f);
        EXPECT_EQ(overlay.duration, 0.0f);
        EXPECT_EQ(overlay.alpha, fadeIn != 0 ? 255 : 0);
    }
}

TEST_F(ScreenSequenceTest, WithoutItsOwnOverlayTheCommandDrivesTheFadeLayer) {
    CFadeOverlay overlay;
    overlay.Initialize();
    // A second argument of 0 sends the fade to the layer, which is first put in the opposite
    // state: 30 frames give clear, then 0.5 s to opaque; 120 frames give covered, then 2.0 s to
    // clear. The overlay's own timer never starts.
    overlay.StartFade(30, 0, 0, 0, 0, 0);
    overlay.StartFade(120, 0, 1, 0, 0, 0);
    const std::vector<std::string> expected = {"clear", "to opaque " + std::to_string(0.5f), "covered",
                                               "to clear " + std::to_string(2.0f)};
    EXPECT_EQ(layer.calls, expected);
    EXPECT_EQ(overlay.timer, 0.0f);
}

TEST(BlinkTimerTest, TheCountdownThenTheBlinkFlipsEveryFifthOfASecond) {
    // A new timer's countdown is FLT_MAX, the finished mark, and an update then leaves the blink
    // value alone.
    CBlinkTimer finished;
    finished.blink = 0.2f;
    UpdateBlinkTimer(finished, 0.1f);
    EXPECT_EQ(finished.countdown, FLT_MAX);
    EXPECT_EQ(finished.blink, 0.2f);

    CBlinkTimer down;
    down.countdown = 0.2f;
    UpdateBlinkTimer(down, 0.125f);
    EXPECT_FLOAT_EQ(down.countdown, 0.075f);
    // 0.075 - 0.125 would be negative, and a negative countdown means counting up to the blink, so
    // the end has to be marked with FLT_MAX instead.
    UpdateBlinkTimer(down, 0.125f);
    EXPECT_EQ(down.countdown, FLT_MAX) << "a positive countdown ends finished";

    // Counting up from -0.125 reaches 0 after 0.125 s; from then on the value runs to 0 and flips to -0.2 or
    // 0.2, and the cycle restarts above 0.3 s.
    CBlinkTimer up;
    up.countdown = -0.125f;
    up.blink = 0.25f;
    // Row 0 is the state after the first update, checked separately below, so the loop starts at
    // 1. Row 1: 0.125 reaches 0 and flips to -0.2. Row 2: -0.2 rises to -0.075 while the cycle
    // passes 0.3 at 0.375 and restarts. Row 3: -0.075 crosses 0 and flips to 0.2.
    const struct {
        float blink;
        float cycle;
    } steps[] = {{0.125f, 0.125f}, {-0.2f, 0.25f}, {-0.075f, 0.0f}, {0.2f, 0.125f}, {0.075f, 0.25f}};
    UpdateBlinkTimer(up, 0.125f);
    EXPECT_EQ(up.countdown, 0.0f);
    EXPECT_FLOAT_EQ(up.blink, 0.125f);
    for (std::size_t i = 1; i < std::size(steps); ++i) {
        UpdateBlinkTimer(up, 0.125f);
        EXPECT_NEAR(up.blink, steps[i].blink, 1e-6f) << i;
        EXPECT_NEAR(up.cycle, steps[i].cycle, 1e-6f) << i;
    }

    CBlinkTimer still;
    still.countdown = 0.0f;
    for (int i = 0; i < 3; ++i) UpdateBlinkTimer(still, 0.125f);
    EXPECT_EQ(still.blink, 0.0f) << "a zero value never blinks";
    EXPECT_FLOAT_EQ(still.cycle, 0.0f) << "while its cycle runs (0.375 s restarts it)";
}

class BattleIntroTest : public ScreenSequenceTest {
protected:
    void SetUp() override {
        ScreenSequenceTest::SetUp();
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        sequence = CreateBattleIntroSequence(&heap);
        ASSERT_NE(sequence, nullptr);
    }
    void TearDown() override {
        // The base releases the sequence first, then the record goes; both came from this
        // fixture's heap and must be gone before it is.
        ScreenSequenceTest::TearDown();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }

    // Steps of a quarter second up to `seconds`, START pressed in the step that reaches `pressAt`.
    void Run(float seconds, float pressAt = -1.0f) {
        // The clock carries over between calls, so the limit is a time since the start of the
        // test, not a length. A press is seen by the single step that begins at pressAt: Run(2.5f,
        // 2.25f) presses in the step from 2.25 to 2.5. Quarter seconds are exact in a float, so
        // the equality holds, and the default -1 never matches.
        for (; clock < seconds; clock += 0.25f) {
            GetPadState(0).pressed = clock == pressAt ? kPadStart : 0;
            UpdateBattleIntroSequence(sequence, 0.25f);
        }
        GetPadState(0).pressed = 0;
    }

    CFailingAllocator heap{1 << 20};
    CBattleIntroSequence* sequence = nullptr;
    float clock = 0.0f;
};

TEST_F(BattleIntroTest, ThePhasesRunTwoTwoAndFourSecondsAndEndFadingToOpaque) {
    EXPECT_EQ(sequence->flags, 0u);
    EXPECT_EQ(StartBattleIntroSequence(), 1);
    EXPECT_EQ(layer.calls, std::vector<std::string>{"to clear " + std::to_string(1.0f)});
    layer.calls.clear();
    EXPECT_EQ(sequence->flags, CBattleIntroSequence::kRunning);
    // Each phase takes one step beyond its time, as 2.0 does not exceed 2.0: phase 1 begins at
    // 2.25 and phase 2 at 4.5. The last phase is then 3.75 s old at 8.25, where the fade starts,
    // 4.0 at 8.5, and over at 8.75 with its timer held at 4.0.
    Run(2.0f);
    EXPECT_EQ(sequence->phase, 0) << "a phase ends once its time is exceeded";
    Run(2.25f);
    EXPECT_EQ(sequence->phase, 1);
    Run(4.5f);
    EXPECT_EQ(sequence->phase, 2);
    Run(8.0f);
    EXPECT_TRUE(layer.calls.empty());
    Run(8.25f);
    EXPECT_EQ(layer.calls, std::vector<std::string>{"fade out"}) << "the last half second fades out";
    EXPECT_NE(sequence->flags & CBattleIntroSequence::kEnded, 0u);
    Run(8.5f);
    EXPECT_NE(sequence->flags & CBattleIntroSequence::kRunning, 0u) << "4.0 s is not past the last phase";
    Run(8.75f);
    EXPECT_EQ(sequence->flags & CBattleIntroSequence::kRunning, 0u);
    EXPECT_EQ(sequence->timer, 4.0f);
    EXPECT_EQ(layer.calls.size(), 1u);
    // A press after the end skips nothing.
    Run(9.25f, 9.0f);
    EXPECT_EQ(sequence->flags & CBattleIntroSequence::kSkipped, 0u);
}

TEST_F(BattleIntroTest, StartSkipsToAFadeThatEndsTheSequenceHalfASecondLater) {
    StartBattleIntroSequence();
    layer.calls.clear();
    // Phase 1 has just begun at 2.25 when the press arrives. The two steps after it make up the
    // half second, so the sequence still runs at 2.75 and stops at 3.0.
    Run(2.5f, 2.25f);
    EXPECT_EQ(sequence->phase, 1);
    EXPECT_EQ(sequence->flags, CBattleIntroSequence::kRunning | CBattleIntroSequence::kSkipped);
    EXPECT_EQ(layer.calls, std::vector<std::string>{"fade out"});
    Run(2.75f);
    EXPECT_NE(sequence->flags & CBattleIntroSequence::kRunning, 0u);
    Run(3.0f);
    EXPECT_EQ(sequence->flags & CBattleIntroSequence::kRunning, 0u) << "0.5 s after the press";
    EXPECT_EQ(sequence->phase, 1) << "no later phase runs";
    EXPECT_EQ(layer.calls.size(), 1u) << "the fade already shown is not started again";
}

TEST_F(BattleIntroTest, TheSkipIsRefusedWhileTheProgressRecordLocksTheBattle) {
    GetProgressRecord()->battle.progressFlags = kProgressFlagLocked;
    StartBattleIntroSequence();
    Run(1.0f, 0.5f);
    EXPECT_EQ(sequence->flags, CBattleIntroSequence::kRunning);
    EXPECT_EQ(CreateBattleIntroSequence(&heap), GetBattleIntroSequence());
    EXPECT_EQ(GetBattleIntroSequence()->flags, 0u) << "a new sequence replaces the old one";
    // The fixture's pointer still named the sequence that was just replaced.
    sequence = GetBattleIntroSequence();
}

}  // namespace
