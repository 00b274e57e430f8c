#include "ui/battle/hud_target_panel_widget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/app_window.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "tests/support/effect_spawn_fixture.h"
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

// Passing a breakpoint flashes effect 166 over the tick just passed, as a screen effect of the menu and
// overlay pool; not for a new target, not past the list, not with the battle's gauge effects off.
TEST_F(HudTargetPanelTest, PassingABreakpointFlashesItsTick) {
    constexpr std::uint32_t kOverlayPool = 6;
    CEffectManager* effects = CreateEffectManager(GetPool(1));
    ASSERT_NE(effects, nullptr);
    CEffectInstancePool* pools = CreateEffectInstancePool(GetPool(1));
    ASSERT_NE(pools, nullptr);
    std::vector<std::uint16_t> rows(167, CEffectTable::kNone);
    rows[166] = 0;
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(effects, pools, GetPool(1), rows, 1));
    enemyUnit.status.healthPhaseCount = 2;
    enemyUnit.status.healthPhaseThresholds[0] = 700;
    enemyUnit.status.healthPhaseThresholds[1] = 400;
    struct SCase {
        std::uint8_t from;
        std::uint8_t to;
        std::uint32_t battleFlags;
        std::uint32_t flashes;
        std::int32_t tick;  // the tick's design x, 515 + trunc(threshold / 1000 x 248)
    };
    const SCase cases[] = {
        {0, 1, 0, 1, 515 + 173}, {1, 2, 0, 1, 515 + 99}, {0, 2, 0, 1, 515 + 99}, {1, 1, 0, 0, 0},
        {2, 3, 0, 0, 0},         {0, 1, 0x80000, 0, 0},
    };
    std::vector<float> placedX;
    for (const SCase& c : cases) {
        GetProgressRecord()->battle.progressFlags = c.battleFlags;
        enemyUnit.status.healthPhase = c.from;
        panel->SetTarget(0);
        Step(0.016f);
        EXPECT_EQ(pools->CountLive(kOverlayPool), 0u) << "a new target passed nothing";
        enemyUnit.status.healthPhase = c.to;
        Step(0.016f);
        EXPECT_EQ(pools->CountLive(kOverlayPool), c.flashes) << int{c.from} << " " << int{c.to} << " " << c.battleFlags;
        for (CEffectInstance* flash = pools->lists[kOverlayPool].activeHead; flash != nullptr && flash->inLivePart;
             flash = flash->next) {
            EXPECT_EQ(flash->userId, 166);
            EXPECT_NE(flash->flags & CEffectInstance::kFlagScreenSpace, 0u);
            // At the tick's top on the back buffer, measured from the screen's middle.
            placedX.push_back(flash->localMatrix.m[3][0] - static_cast<float>(c.tick) * kWidth / 1280.0f);
            EXPECT_FLOAT_EQ(flash->localMatrix.m[3][1],
                            static_cast<float>(GetScreenHeight()) / 2.0f - 53.0f * kHeight / 720.0f);
        }
        pools->StopAll();
    }
    // Every flash sits at its tick, less the same half screen.
    ASSERT_EQ(placedX.size(), 3u);
    EXPECT_FLOAT_EQ(placedX[1], placedX[0]);
    EXPECT_FLOAT_EQ(placedX[2], placedX[0]);
    spawns.Release();
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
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
