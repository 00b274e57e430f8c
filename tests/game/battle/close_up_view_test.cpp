/*
 * Drives a close-up view by hand, without a battle: Start requests it, Activate or a camera update
 * shows it, UpdateFade slides its panel, and End takes it down. The tests follow this through the
 * view's flags and progress, the driver's closeUpFullScreen and the mark bits in the unit's model,
 * so driver and unit have to exist before a view starts. The corner tests need no view, as
 * PanelCorners is called on the class with the kind, the screen size and the progress.
 */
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

// The two players' marks are separate bits of a model half's flags, so one half can carry both and
// lose either one alone.
constexpr std::uint32_t kPlayer0Bit = 0x4000;
constexpr std::uint32_t kPlayer1Bit = 0x40000;

class CloseUpViewTest : public testing::Test {
protected:
    void SetUp() override {
        driver = CreateStageFrameDriver(&heap);
        ASSERT_NE(driver, nullptr);
        unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        // The unit gets a plain pointer to the fixture's model, so a mark set through the unit can
        // be read from model.halves and the other way round.
        unit->model.instance = &model;
    }

    void TearDown() override { ReleaseStageFrameDriver(); }

    // A view of the unit in the kind, shown from its first frame.
    void Show(CCloseUpView& view, std::int32_t kind, std::int32_t player = 0) {
        // A failed ASSERT leaves just this helper, and the calling test runs on. On success the
        // view is shown without a camera update having run.
        ASSERT_EQ(view.Start(unit.get(), player, kind, CCloseUpView::kNoPicture), 1);
        ASSERT_EQ(view.Activate(), 1);
    }

    // The driver is created from this heap, so TearDown releases it before the members are
    // destroyed.
    CFailingAllocator heap{1 << 20};
    CStageFrameDriver* driver = nullptr;
    // The unit's model, whose halves carry the close-up marks.
    CModelInstance model;
    // Declared after the model it points to, so that it is destroyed first.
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
        // Kinds 0 and 3 end with 1 here, so the shared driver is cleared first; otherwise the 0
        // expected for kinds 4 and 5 could depend on the case before.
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
    // The camera update is what tries to activate a requested view. While the unit has the fresh
    // bit, the request stays pending and is tried again on the next update.
    view.UpdateCamera(0.02f);
    EXPECT_EQ(view.flags, CCloseUpView::kRequested);

    unit->stateFlags.words[1] &= ~CUnit::kState1Fresh;
    view.UpdateCamera(0.02f);
    EXPECT_EQ(view.flags, CCloseUpView::kActive | CCloseUpView::kShown);
    // The refused Start must change nothing: it asks for player 1 and the large kind 0, yet the
    // player stays 0 and the scene is not replaced.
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
    // The slide takes 0.17 s, twice the step above. The steps now add up to 0.185 s, so progress
    // has to stop at 1 and not follow the sine back down.
    view.UpdateFade(0.1f);
    EXPECT_FLOAT_EQ(view.progress, 1.0f);
    view.UpdateFade(4.9f);
    EXPECT_FALSE(view.Has(CCloseUpView::kFadingOut));

    // After 5.085 s in all the panel still rests; this step brings 5.135 s and starts the slide
    // out. The step counts in full towards it, hence a fadeTime of 0.05.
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
    // 400 steps of 0.02 s make 8 s, well past the point where the small panel left.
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
        // Both halves carry both marks and an unrelated bit, 0x44001 together. Ending player 0's
        // view must leave 0x40001, and ending player 1's must leave 0x4001.
        for (SModelFrameHalf& half : model.halves) half.flags = kPlayer0Bit | kPlayer1Bit | 0x1;
        unit->stateFlags.words[1] |= CUnit::kState1CloseUp;
        view.flags |= CCloseUpView::kDone | CCloseUpView::kSubmitted;
        view.End();
        EXPECT_EQ(view.flags, 0);
        EXPECT_EQ(driver->closeUpFullScreen, 0);
        for (const SModelFrameHalf& half : model.halves) EXPECT_EQ(half.flags, c.otherBit | 0x1);
        EXPECT_FALSE(unit->stateFlags.HasAny(0, CUnit::kState1CloseUp));
    }
}

// The panel's corners for a 1600 x 900 back buffer at progress 0, 0.5 and 1, entering and leaving, against
// the kinds' enter, rest and leave quadrilaterals (top-left, bottom-left, top-right, bottom-right).
TEST_F(CloseUpViewTest, PanelCornersFollowTheKindsPaths) {
    constexpr float W = 1600.0f;
    constexpr float H = 900.0f;
    struct SQuad {
        float p[8];
    };
    // Kinds 0 to 2 cross the screen, entering at one side and leaving at the other. For kinds 3 to
    // 5 the leave quadrilateral equals the enter one, so they go back the way they came.
    const struct {
        std::int32_t kind;
        SQuad enter;
        SQuad rest;
        SQuad leave;
    } kinds[] = {
        {0, {{-W, 0, -W, H / 2, 0, 0, 0, H / 2}}, {{0, 0, 0, H / 2, W, 0, W, H / 2}},
         {{W, 0, W, H / 2, 2 * W, 0, 2 * W, H / 2}}},
        {1, {{W, H / 2, W, H, 2 * W, H / 2, 2 * W, H}}, {{0, H / 2, 0, H, W, H / 2, W, H}},
         {{-W, H / 2, -W, H, 0, H / 2, 0, H}}},
        {2, {{-W, H / 4, -W, 3 * H / 4, 0, H / 4, 0, 3 * H / 4}}, {{0, H / 4, 0, 3 * H / 4, W, H / 4, W, 3 * H / 4}},
         {{W, H / 4, W, 3 * H / 4, 2 * W, H / 4, 2 * W, 3 * H / 4}}},
        {3, {{0, H, 0, H, 0, H, 0, H}}, {{0, 0.6402778f * H, 0, H, 0.45703125f * W, H / 2, 0.31953126f * W, H}},
         {{0, H, 0, H, 0, H, 0, H}}},
        {4, {{-0.2f * W, 0.325f * H, -0.2f * W, 0.675f * H, 0, 0.325f * H, 0, 0.675f * H}},
         {{0, 0.325f * H, 0, 0.675f * H, 0.2f * W, 0.325f * H, 0.2f * W, 0.675f * H}},
         {{-0.2f * W, 0.325f * H, -0.2f * W, 0.675f * H, 0, 0.325f * H, 0, 0.675f * H}}},
        {5, {{W, 0.45f * H, W, 0.8f * H, 1.2f * W, 0.45f * H, 1.2f * W, 0.8f * H}},
         {{0.8f * W, 0.45f * H, 0.8f * W, 0.8f * H, W, 0.45f * H, W, 0.8f * H}},
         {{W, 0.45f * H, W, 0.8f * H, 1.2f * W, 0.45f * H, 1.2f * W, 0.8f * H}}},
    };
    for (const auto& k : kinds) {
        for (const float at : {0.0f, 0.5f, 1.0f}) {
            for (const bool leaving : {false, true}) {
                SCOPED_TRACE(testing::Message() << "kind " << k.kind << " at " << at << " leaving " << leaving);
                float corners[8];
                CCloseUpView::PanelCorners(k.kind, W, H, at, leaving, corners);
                // Progress runs from 0 to 1 in both directions, and the corners move in a straight
                // line. Kind 0 at 0.5 has its top-left x at -800 while entering and at 800 while
                // leaving.
                const SQuad& from = leaving ? k.rest : k.enter;
                const SQuad& to = leaving ? k.leave : k.rest;
                for (int i = 0; i < 8; ++i)
                    EXPECT_NEAR(corners[i], from.p[i] + (to.p[i] - from.p[i]) * at, 0.01f) << i;
            }
        }
    }
}

// A kind-3 panel grows out of the bottom-left corner and shrinks back into it.
TEST_F(CloseUpViewTest, AKindThreePanelGrowsFromTheBottomLeftCorner) {
    float corners[8];
    for (const bool leaving : {false, true}) {
        // The collapsed shape is found at progress 0 on the way in and at progress 1 on the way
        // out.
        CCloseUpView::PanelCorners(3, 1280.0f, 720.0f, leaving ? 1.0f : 0.0f, leaving, corners);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(corners[2 * i], 0.0f);
            EXPECT_FLOAT_EQ(corners[2 * i + 1], 720.0f);
        }
    }
    CCloseUpView::PanelCorners(3, 1280.0f, 720.0f, 0.5f, false, corners);
    // Index 5 is the y of the third corner. It rises from 720 to its rest at 360, so it passes 540
    // at half progress.
    EXPECT_FLOAT_EQ(corners[5], 540.0f) << "the top-right corner is halfway up";
}

// A switch of 0.5 s reaches the new unit's framing after 0.5 s of real steps (the camera takes the frame's
// real step, whatever the battle's time scale) and hands the close-up mark over.
TEST_F(CloseUpViewTest, ASwitchReachesTheNewUnitAfterItsDuration) {
    CCloseUpView view;
    Show(view, 0);
    // A step of zero length runs the camera once without using up time, so the target copied next
    // comes from an updated camera.
    view.UpdateCamera(0.0f);
    const zuno::S_VECTOR4 before = view.camera.target;
    CUnit next;
    CModelInstance nextModel;
    next.model.instance = &nextModel;
    next.status.statusFlags.words[0] |= CUnitStatus::kActive;
    next.position = {1000.0f, 0.0f, 0.0f, 1.0f};
    for (SModelFrameHalf& half : model.halves) half.flags = kPlayer0Bit;
    view.SwitchTarget(&next, 0.5f);
    // The new unit is marked as soon as the switch begins, while the old one is checked for losing
    // its mark after the switch has ended.
    EXPECT_EQ(next.model.CurrentHalf().flags & kPlayer0Bit, kPlayer0Bit);
    for (int frame = 0; frame < 15; ++frame) view.UpdateCamera(1.0f / 60.0f);
    EXPECT_GT(view.camera.target.x, before.x);
    EXPECT_LT(view.camera.target.x, 1000.0f) << "a quarter second in: between the two";
    // Until the time is up the view still belongs to the old unit; the new one becomes view.unit
    // on arrival, when pendingUnit is emptied.
    EXPECT_EQ(view.unit, unit.get());
    for (int frame = 0; frame < 15; ++frame) view.UpdateCamera(1.0f / 60.0f);
    EXPECT_NEAR(view.camera.target.x, 1000.0f, 0.01f);
    EXPECT_EQ(view.unit, &next);
    EXPECT_EQ(view.pendingUnit, nullptr);
    EXPECT_EQ(unit->model.CurrentHalf().flags & kPlayer0Bit, 0u) << "the old unit lost its mark";
}

}  // namespace
