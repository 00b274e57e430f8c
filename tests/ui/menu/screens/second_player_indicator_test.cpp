#include "ui/menu/screens/second_player_indicator.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

class SecondPlayerIndicatorTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesAndSound();
        LoadFontAndAtlas();
        ResetPadStates();
        UiClock = 0.0f;
        indicator = GetSecondPlayerIndicator();
        ASSERT_NE(indicator, nullptr);
        TakeSounds();
    }
    void TearDown() override {
        ReleaseSecondPlayerIndicator();
        ResetPadStates();
        TakeSounds();
        CUiFixture::TearDown();
    }

    // One frame with these bits in the first player's pressed and held words and the second's pressed word.
    void Step(std::uint32_t firstPressed, std::uint32_t firstHeld, std::uint32_t secondPressed) {
        GetPadState(0).pressed = firstPressed;
        GetPadState(0).held = firstHeld;
        GetPadState(1).pressed = secondPressed;
        indicator->Update(1.0f);
    }

    CSecondPlayerIndicator* indicator = nullptr;
};

// START on the second pad toggles joined and may-join, with the join and leave sounds, only while the first
// player presses and holds nothing; the fixed state ignores it.
TEST_F(SecondPlayerIndicatorTest, StartOnTheSecondPadTogglesOnlyWhileTheFirstPlayerIsIdle) {
    struct SCase {
        const char* name;
        std::int32_t from;
        std::uint32_t firstPressed, firstHeld, second;
        std::int32_t to;
        std::vector<std::int32_t> sounds;
    };
    const SCase cases[] = {
        {"join", 0, 0, 0, kPadStart, 1, {3}},
        {"leave", 1, 0, 0, kPadStart, 0, {4}},
        {"first player holds a direction", 0, 0, kPadLU, kPadStart, 0, {}},
        {"first player presses confirm", 1, kPadRD, 0, kPadStart, 1, {}},
        {"no request", 0, 0, 0, kPadRD, 0, {}},
        {"fixed", 2, 0, 0, kPadStart, 2, {}},
        {"off", 4, 0, 0, kPadStart, 4, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        indicator->state = c.from;
        Step(c.firstPressed, c.firstHeld, c.second);
        EXPECT_EQ(indicator->state, c.to);
        EXPECT_EQ(TakeSounds(), c.sounds);
    }
}

TEST_F(SecondPlayerIndicatorTest, TwoTogglesInConsecutiveFramesPlayJoinThenLeave) {
    Step(0, 0, kPadStart);
    Step(0, 0, kPadStart);
    EXPECT_EQ(indicator->state, CSecondPlayerIndicator::kStateMayJoin);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{3, 4}));
}

// Each shown state is its own atlas sprite in the top right corner; the may-join sprite is wider and pulses,
// and the off state draws nothing.
TEST_F(SecondPlayerIndicatorTest, EachStateDrawsItsSpriteInTheCorner) {
    struct SCase {
        std::int32_t state;
        std::size_t quads;
        float left;
    };
    for (const SCase& c :
         {SCase{0, 1, 903.0f}, SCase{1, 1, 979.0f}, SCase{2, 1, 979.0f}, SCase{4, 0, 0.0f}}) {
        SCOPED_TRACE(c.state);
        indicator->state = c.state;
        indicator->Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.quads);
        if (c.quads == 0) continue;
        EXPECT_FLOAT_EQ((quads[0].corners[0].x + 0.5f) / 1.5f, c.left);
        EXPECT_FLOAT_EQ((quads[0].corners[3].x + 0.5f) / 1.5f, 1159.0f);
        EXPECT_FLOAT_EQ((quads[0].corners[0].y + 0.5f) / 1.5f, 54.0f);
        EXPECT_FLOAT_EQ((quads[0].corners[3].y + 0.5f) / 1.5f, 86.0f);
    }
    // Half a pulse in (half a second at 60 frames), the may-join sprite is at its faintest.
    indicator->state = CSecondPlayerIndicator::kStateMayJoin;
    UiClock = 0.5f;
    indicator->Draw(5);
    const std::vector<SQuad> faint = Quads(Finish());
    ASSERT_EQ(faint.size(), 1u);
    EXPECT_EQ(faint[0].corners[0].color >> 24, 128u);
}

}  // namespace
