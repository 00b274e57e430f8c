#include "game/battle/close_up_view.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/stage_frame_driver.h"
#include "game/camera/unit_model.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

constexpr std::uint32_t kPlayer0Bit = 0x4000;
constexpr std::uint32_t kPlayer1Bit = 0x40000;

class CloseUpViewTest : public testing::Test {
protected:
    void SetUp() override {
        driver = CreateStageFrameDriver(&heap);
        ASSERT_NE(driver, nullptr);
        unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
    }

    void TearDown() override { ReleaseStageFrameDriver(); }

    // A view of the unit in the kind, shown from its first frame.
    void Show(CCloseUpView& view, std::int32_t kind, std::int32_t player = 0) {
        ASSERT_EQ(view.Start(unit.get(), player, kind, CCloseUpView::kNoPicture), 1);
        ASSERT_EQ(view.Activate(), 1);
    }

    CFailingAllocator heap{1 << 20};
    CStageFrameDriver* driver = nullptr;
    std::unique_ptr<CUnit> unit;
};

TEST_F(CloseUpViewTest, StartTakesTheKindAndPlayerAndOnlyLargePanelsReplaceTheScene) {
    struct {
        std::int32_t kind;
        std::int32_t player;
        std::int32_t keptKind;
        std::int32_t keptPlayer;
        std::int32_t fullScreen;
    } cases[] = {
        {0, 1, 0, 1, 1}, {3, 0, 3, 0, 1}, {4, 1, 4, 1, 0}, {5, 0, 5, 0, 0},
        // Out of range: kind 0, player 0.
        {9, 2, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        driver->closeUpFullScreen = 0;
        CCloseUpView view;
        ASSERT_EQ(view.Start(unit.get(), c.player, c.kind, 7), 1);
        EXPECT_EQ(view.kind, c.keptKind);
        EXPECT_EQ(view.player, c.keptPlayer);
        EXPECT_EQ(view.picture, 7);
        EXPECT_EQ(view.flags, CCloseUpView::kRequested);
        EXPECT_FLOAT_EQ(view.progress, 1.5f);
        EXPECT_EQ(driver->closeUpFullScreen, c.fullScreen);
    }
}

TEST_F(CloseUpViewTest, AViewActivatesOnceItsUnitIsNoLongerFreshAndRefusesASecondStart) {
    CCloseUpView view;
    unit->stateFlags.words[1] |= CUnit::kState1Fresh;
    ASSERT_EQ(view.Start(unit.get(), 0, 4, CCloseUpView::kNoPicture), 1);
    view.UpdateCamera(0.02f);
    EXPECT_EQ(view.flags, CCloseUpView::kRequested);

    unit->stateFlags.words[1] &= ~CUnit::kState1Fresh;
    view.UpdateCamera(0.02f);
    EXPECT_EQ(view.flags, CCloseUpView::kActive | CCloseUpView::kShown);
    EXPECT_EQ(view.Start(unit.get(), 1, 0, CCloseUpView::kNoPicture), 0);
    EXPECT_EQ(view.player, 0);
    EXPECT_EQ(driver->closeUpFullScreen, 0);
}

TEST_F(CloseUpViewTest, ThePanelSlidesInAndASmallOneSlidesOutByItselfAfterFiveSeconds) {
    CCloseUpView view;
    Show(view, 4);
    view.UpdateFade(0.085f);
    // Half the slide time is a quarter turn's half: sin(pi / 4).
    EXPECT_NEAR(view.progress, std::sqrt(0.5f), 0.01f);
    view.UpdateFade(0.1f);
    EXPECT_FLOAT_EQ(view.progress, 1.0f);
    view.UpdateFade(4.9f);
    EXPECT_FALSE(view.Has(CCloseUpView::kFadingOut));

    view.UpdateFade(0.05f);
    ASSERT_TRUE(view.Has(CCloseUpView::kFadingOut));
    EXPECT_FLOAT_EQ(view.fadeTime, 0.05f);
    EXPECT_TRUE(view.Has(CCloseUpView::kShown));
    view.UpdateFade(0.2f);
    EXPECT_FLOAT_EQ(view.progress, 0.0f);
    EXPECT_EQ(view.flags, 0);

    // A large panel stays until its action ends it.
    CCloseUpView large;
    Show(large, 0);
    for (int frame = 0; frame < 400; ++frame) large.UpdateFade(0.02f);
    EXPECT_TRUE(large.Has(CCloseUpView::kShown));
    EXPECT_FLOAT_EQ(large.progress, 1.0f);
}

TEST_F(CloseUpViewTest, EndTakesThePlayersCloseUpMarksOffTheUnitAndGivesTheSceneBack) {
    struct {
        std::int32_t player;
        std::uint32_t bit;
        std::uint32_t otherBit;
    } cases[] = {{0, kPlayer0Bit, kPlayer1Bit}, {1, kPlayer1Bit, kPlayer0Bit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        CCloseUpView view;
        Show(view, 0, c.player);
        for (SUnitModelFrameFlags& half : unit->model.frameFlags) half.flags = kPlayer0Bit | kPlayer1Bit | 0x1;
        unit->stateFlags.words[1] |= CUnit::kState1CloseUp;
        view.flags |= CCloseUpView::kDone | CCloseUpView::kSubmitted;
        view.End();
        EXPECT_EQ(view.flags, 0);
        EXPECT_EQ(driver->closeUpFullScreen, 0);
        for (const SUnitModelFrameFlags& half : unit->model.frameFlags) EXPECT_EQ(half.flags, c.otherBit | 0x1);
        EXPECT_FALSE(unit->stateFlags.HasAny(0, CUnit::kState1CloseUp));
    }
}

}  // namespace
