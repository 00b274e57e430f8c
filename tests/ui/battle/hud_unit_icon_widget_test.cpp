/*
 * Checks the labels that rise over a unit when it picks something up: how they are grouped and
 * added up, how they move through their phases, and where they stand on screen. AttachIcon puts a
 * label into one of four groups of five, Update moves its timer and phase on and records the state
 * into a ring slot, and Draw shows that slot. GetUnitLabelPoint is tested apart from the widget,
 * with a battle manager, a view and a mission of its own.
 */
#include "ui/battle/hud_unit_icon_widget.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"

namespace {

using SLabel = CHudUnitIconWidget::SLabel;

// Without a view every unit is off screen: placement and timing still run.
class HudUnitIconTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        // Two ring slots, so the tests pass 0 and 1 in turn to Update.
        ASSERT_EQ(widget.Init(2, 0), 1);
    }
    void TearDown() override {
        widget.Release();
        CUiFixture::TearDown();
    }

    // Counts the labels in use in one group; a label is free by its phase alone, whatever its
    // other fields hold.
    std::int32_t Used(std::int32_t group) const {
        std::int32_t n = 0;
        for (const SLabel& l : widget.labels[group]) n += l.phase != CHudUnitIconWidget::kFree;
        return n;
    }

    CHudUnitIconWidget widget;
    // One more than there are groups, so that the last unit can be refused.
    CUnit units[5];
};

// The third argument is added to a label of the same kind and unit: 5 x 3 = 15 in a single label,
// then 16 with one more. The two updates bring the label past its rise but not to the end of its
// hold, where adding sets the timer back to 0.
TEST_F(HudUnitIconTest, PickUpsOfOneKindAddUpInOneLabel) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(widget.AttachIcon(7, &units[0], 3, 0), 1);
    EXPECT_EQ(Used(0), 1);
    EXPECT_EQ(widget.labels[0][0].value, 15);
    // Holding, a new pick-up starts its three seconds again.
    widget.Update(1.0f, 0);
    widget.Update(2.0f, 1);
    ASSERT_EQ(widget.labels[0][0].phase, CHudUnitIconWidget::kHolding);
    widget.AttachIcon(7, &units[0], 1, 0);
    EXPECT_FLOAT_EQ(widget.labels[0][0].timer, 0.0f);
    EXPECT_EQ(widget.labels[0][0].value, 16);
}

// Kinds 0 to 4 fill the five places. The badge is still accepted: it overwrites label 0 and leaves
// its neighbour, kind 1, alone.
TEST_F(HudUnitIconTest, ASixthLabelIsRefusedButTheBadgeReplacesLabelZero) {
    for (int k = 0; k < 5; ++k) EXPECT_EQ(widget.AttachIcon(k, &units[0], k, 0), 1);
    EXPECT_EQ(widget.AttachIcon(6, &units[0], 0, 0), 0);
    EXPECT_EQ(widget.AttachIcon(CHudUnitIconWidget::kKindBadge, &units[0], 9, 0), 1);
    EXPECT_EQ(widget.labels[0][0].kind, CHudUnitIconWidget::kKindBadge);
    EXPECT_EQ(widget.labels[0][1].kind, 1);
    EXPECT_EQ(widget.AttachIcon(10, &units[0], 0, 0), 0) << "no such kind";
}

// Groups are searched from 0 upwards, and a group fits if it is free or already the unit's. After
// the first two steps unit 2 holds groups 0 and 2 and unit 1 holds group 1, so unit 3 gets group 3
// and unit 4 finds none.
TEST_F(HudUnitIconTest, TheFirstFreeOrOwnGroupWins) {
    for (int u = 0; u < 3; ++u) widget.AttachIcon(0, &units[u], 1, 0);
    // Group 0 comes free while unit 2 still owns group 2: the unit's next label goes to group 0.
    widget.labels[0][0] = SLabel{};
    EXPECT_EQ(widget.AttachIcon(1, &units[2], 1, 0), 1);
    EXPECT_EQ(widget.labels[0][0].unit, &units[2]);
    widget.AttachIcon(0, &units[3], 1, 0);
    EXPECT_EQ(widget.AttachIcon(0, &units[4], 1, 0), 0) << "four groups";
}

TEST_F(HudUnitIconTest, ALabelRisesHoldsFadesAndIsFreed) {
    struct SStep {
        float seconds;
        std::uint8_t phase;
        std::int32_t alpha;
    };
    widget.AttachIcon(0, &units[0], 5, 1);
    EXPECT_EQ(widget.labels[0][0].flags,
              CHudUnitIconWidget::kFlagAlternate | CHudUnitIconWidget::kFlagOffScreen);
    EXPECT_EQ(widget.labels[0][0].drawnY, 20);
    // Alpha is at half of 255 after 0.18 s and full when the hold begins. The step that ends the
    // three-second hold leaves it at 255; the fade counts from the next step, where 0.12 s brings
    // it to half and a further 0.2 s frees the label.
    const SStep steps[] = {{0.18f, CHudUnitIconWidget::kRising, 127},
                           {0.2f, CHudUnitIconWidget::kHolding, 255},
                           {3.0f, CHudUnitIconWidget::kFading, 255},
                           {0.12f, CHudUnitIconWidget::kFading, 127},
                           {0.2f, CHudUnitIconWidget::kFree, 0}};
    std::int32_t slot = 0;
    for (const SStep& s : steps) {
        widget.Update(s.seconds, slot);
        slot ^= 1;
        EXPECT_EQ(widget.labels[0][0].phase, s.phase) << s.seconds;
        EXPECT_NEAR(widget.labels[0][0].alpha, s.alpha, 2) << s.seconds;
    }
    EXPECT_EQ(widget.labels[0][0].unit, nullptr);
    EXPECT_FLOAT_EQ(widget.labels[0][0].timer, 255.0f);
}

TEST_F(HudUnitIconTest, OffScreenLabelsAreNotDrawnAndWithoutAViewNoPointIsGiven) {
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_EQ(GetUnitLabelPoint(&units[0], &x, &y), 0);
    EXPECT_EQ(GetUnitLabelPoint(nullptr, &x, &y), 0);
    StartFiles();
    ASSERT_TRUE(GetUiSetB().Load());
    widget.AttachIcon(0, &units[0], 5, 0);
    // Half a second is past the rise, so the label is opaque and the flag is what keeps it from
    // being drawn.
    widget.Update(0.5f, 0);
    widget.Draw(0);
    EXPECT_TRUE(Quads(Finish()).empty());
    // Once on screen it is drawn.
    widget.ring[0][0][0].flags = 0;
    widget.Draw(0);
    EXPECT_FALSE(Quads(Finish()).empty());
}

// A label stands at the unit's height plus its label offset, through the first player's view; the mission's
// label switch takes every label point away.
TEST_F(HudUnitIconTest, TheLabelPointTakesTheOffsetAndTheMissionMayHideIt) {
    CBattleManager* manager = CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)});
    CBattleMission* mission = CreateBattleMission(GetPool(1), GetPool(1));
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(mission, nullptr);
    CPlayerViewController view;
    // Looking down +z: clip x and y are the world's, w the distance.
    zuno::S_MATRIX44& m = view.currentCamera.camera.viewProjection;
    m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[2][3] = 1.0f;
    view.viewport = {1280, 720, 0, 0, 0.0f, 1.0f};
    manager->viewController[0] = &view;
    CUnit& unit = units[0];
    unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    unit.position = {0.0f, 0.0f, 10.0f, 1.0f};
    unit.identity.height = 100.0f;
    unit.identity.scale = 0.025f;
    struct SCase {
        float offset;
        std::uint8_t hidden;
        int shown;
        std::int32_t y;
    } cases[] = {{0.0f, 0, 1, 270}, {2.5f, 0, 1, 180}, {2.5f, 1, 0, -1}};
    // The height is 100 x 0.025 = 2.5 at a distance of 10, a quarter of the half screen: 360 -
    // 0.25 x 360 = 270. An offset of 2.5 doubles the height to 5 and gives 360 - 180 = 180. World
    // x 0 lands on the middle, 640.
    for (const SCase& c : cases) {
        unit.labelOffset = c.offset;
        mission->labelsHidden = c.hidden;
        std::int32_t x = -1;
        std::int32_t y = -1;
        EXPECT_EQ(GetUnitLabelPoint(&unit, &x, &y), c.shown) << c.offset;
        if (c.shown != 0) {
            EXPECT_EQ(x, 640);
            EXPECT_EQ(y, c.y) << c.offset;
        }
    }
    // The view is a local of this test, so the manager lets go of it before being freed.
    manager->viewController[0] = nullptr;
    DestroyBattleMission();
    FreeBattleManager();
}

}  // namespace
