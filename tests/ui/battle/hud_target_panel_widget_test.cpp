#include "ui/battle/hud_target_panel_widget.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "tests/ui/battle/hud_player_fixture.h"

namespace {

// Officer 0 of the roster, an enemy at the head of an active squad whose first member is its unit.
class HudTargetPanelTest : public CHudPlayerFixture {
protected:
    void SetUp() override {
        CHudPlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        enemy.state = COfficer::kStateExists;
        enemy.team = 1;
        squad.flags = CSquad::kActive;
        squad.members[0] = &controller;
        controller.unit = &enemyUnit;
        controller.officer = &enemy;
        enemyUnit.status.controller = &controller;
        enemyUnit.status.maxHealth = 1000;
        enemyUnit.status.health = 1000;
        squadSlot[0] = &squad;
        enemy.squads.items = squadSlot;
        enemy.squads.count = enemy.squads.capacity = 1;
        enemy.ownSquad = &squad;
        LendOfficers(*roster, officers);
        panel = Make<CHudTargetPanelWidget>();
    }
    void TearDown() override {
        enemy.squads = {};
        CHudPlayerFixture::TearDown();
    }

    const CHudTargetPanelWidget::SRecord& Step(float dt) {
        panel->Update(dt, slot);
        const CHudTargetPanelWidget::SRecord& record = *panel->RecordAt(slot);
        slot ^= 1;
        return record;
    }

    COfficer officers[1];
    COfficer& enemy = officers[0];
    CSquad squad;
    CUnitController controller;
    CUnit enemyUnit;
    void* squadSlot[1] = {};
    CHudTargetPanelWidget* panel = nullptr;
    std::int32_t slot = 0;
};

// 10 % of the health leaves 25 units of trail that shrink one unit per 0.08 s; half a second without further
// damage snaps the trail to the bar.
TEST_F(HudTargetPanelTest, DamageLeavesATrailThatShrinksThenSnaps) {
    panel->SetTarget(0);
    const CHudTargetPanelWidget::SRecord& first = Step(0.04f);
    EXPECT_EQ(first.visible, 1);
    EXPECT_EQ(first.bar, 248);
    EXPECT_EQ(first.trail, 248);

    enemyUnit.status.health = 900;
    const CHudTargetPanelWidget::SRecord& hit = Step(0.04f);
    EXPECT_EQ(hit.bar, 223);
    EXPECT_EQ(hit.trail, 248);
    float since = 0.04f;
    std::int32_t trail = 248;
    while (trail != 223) {
        trail = Step(0.04f).trail;
        since += 0.04f;
        ASSERT_LT(since, 0.7f);
        if (since < 0.45f) {
            EXPECT_NEAR(trail, 248.0f - since / 0.08f, 1.0f) << since;
        }
    }
    EXPECT_GT(since, 0.5f);
    EXPECT_LT(since, 0.6f);
}

// A health above the maximum still draws the full 248 units.
TEST_F(HudTargetPanelTest, HealthAboveTheMaximumIsAFullBar) {
    enemyUnit.status.health = 1500;
    panel->SetTarget(0);
    EXPECT_EQ(Step(0.016f).bar, 248);
    enemyUnit.status.health = 1;
    EXPECT_EQ(Step(0.016f).bar, 0) << "a sliver below one unit draws nothing";
}

// The panel hides exactly ten seconds after the engagement while the target lives; a new one shows it again.
TEST_F(HudTargetPanelTest, ThePanelHidesTenSecondsAfterTheLastEngagement) {
    panel->SetTarget(0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Step(0.5f).visible, 1) << i;
    EXPECT_EQ(Step(0.5f).visible, 0);
    EXPECT_EQ(panel->showTimer, CHudTargetPanelWidget::kIdle);
    panel->SetTarget(0);
    EXPECT_EQ(Step(0.5f).visible, 1);
    panel->Draw(slot ^ 1);
    EXPECT_FALSE(Quads(Finish()).empty());

    // A target on side 0, or gone, leaves the panel without a unit.
    enemy.team = 0;
    EXPECT_EQ(Step(0.5f).visible, 0);
}

// Two players on this machine offline put the panel 243 units lower; online it stays at the top.
TEST_F(HudTargetPanelTest, TwoLocalPlayersMoveThePanelDown) {
    struct SCase {
        std::uint32_t flags;
        std::int32_t y;
    };
    Drop();
    for (const SCase c : {SCase{0, 0}, SCase{0x8000, 243}, SCase{0x8000 | kProgressFlagNetwork, 0}}) {
        GetProgressRecord()->battle.progressFlags = c.flags;
        auto* made = Make<CHudTargetPanelWidget>();
        EXPECT_EQ(made->y, c.y) << c.flags;
        Drop();
    }
}

}  // namespace
