#include "ui/battle/hud_area_gauge_widget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/battle/battle_mission.h"
#include "game/data/text_tables.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/stage/stage_manager.h"
#include "tests/ui/battle/hud_player_fixture.h"

namespace {

// Player 0's unit stands in cell (0, 0) of the roster's one area.
class HudAreaGaugeTest : public CHudPlayerFixture {
protected:
    void SetUp() override {
        CHudPlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        area.cellCount = 1;
        area.owner = 1;
        area.maxHealth = 1000;
        area.health = 500;
        areaSlot[0] = &area;
        roster->areaTable.items = areaSlot;
        roster->areaTable.count = roster->areaTable.capacity = 1;
        unit->position = {100.0f, 0.0f, 100.0f, 1.0f};
        gauge = Make<CHudAreaGaugeWidget>();
    }
    void TearDown() override {
        SetStageManager(nullptr);
        if (roster != nullptr) roster->areaTable = {};
        CHudPlayerFixture::TearDown();
    }

    const CHudAreaGaugeWidget::SRecord& Step() {
        gauge->Update(0.016f, slot);
        const CHudAreaGaugeWidget::SRecord& record = *gauge->RecordAt(slot);
        slot ^= 1;
        return record;
    }

    CBattleArea area;
    void* areaSlot[1] = {};
    CHudAreaGaugeWidget* gauge = nullptr;
    std::int32_t slot = 0;
};

// A name 300 units wide widens the panel by its most, 72, and moves it as far left; 250 by 26.
TEST(HudAreaGaugeWidthTest, LongNamesWidenThePanelByAtMost72) {
    struct SCase {
        std::int32_t width;
        std::int32_t extra;
    };
    for (const SCase c : {SCase{100, 0}, SCase{224, 0}, SCase{250, 26}, SCase{296, 72}, SCase{300, 72}}) {
        EXPECT_EQ(CHudAreaGaugeWidget::ExtraWidthForName(c.width), c.extra) << c.width;
    }
}

// What the area shows below its name: its strength (12 units at least while it has any), a pip per captain
// and commander, or the sides' shares when nobody holds it.
TEST_F(HudAreaGaugeTest, TheAreaShowsStrengthCaptainsOrShares) {
    const CHudAreaGaugeWidget::SRecord& held = Step();
    EXPECT_EQ(held.visible, 1);
    EXPECT_EQ(held.display, CHudAreaGaugeWidget::kStrengthBar);
    EXPECT_EQ(held.side, 1);
    EXPECT_FLOAT_EQ(held.bar, 90.0f);
    area.health = 10;
    EXPECT_FLOAT_EQ(Step().bar, 12.0f) << "1 % draws 12 units, not 1.8";
    area.health = 0;
    EXPECT_FLOAT_EQ(Step().bar, 0.0f);

    area.defenderIds[0] = 5;
    area.defenderIds[3] = 6;
    const CHudAreaGaugeWidget::SRecord& captains = Step();
    EXPECT_EQ(captains.display, CHudAreaGaugeWidget::kPips);
    EXPECT_EQ(captains.pips, 2);

    area.defenderIds[0] = area.defenderIds[3] = CBattleArea::kNoCharacter;
    area.owner = 3;
    area.pairsA[0] = 50;
    area.pairsA[1] = 100;
    area.pairsA[2] = 0;
    area.pairsB[0] = area.pairsB[1] = area.pairsB[2] = 200;
    const CHudAreaGaugeWidget::SRecord& shares = Step();
    EXPECT_EQ(shares.display, CHudAreaGaugeWidget::kShareBars);
    EXPECT_EQ(shares.percentages[0], 25);
    EXPECT_EQ(shares.percentages[1], 50);
    EXPECT_EQ(shares.percentages[2], 0);
    gauge->Draw(slot ^ 1);
    EXPECT_FALSE(Quads(Finish()).empty());

    // A released area, or none where the player stands, hides the panel.
    area.flags = CBattleArea::kReleased;
    EXPECT_EQ(Step().visible, 0);
    area.flags = 0;
    unit->position = {9000.0f, 0.0f, 9000.0f, 1.0f};
    EXPECT_EQ(Step().visible, 0);
    gauge->Draw(slot ^ 1);
    EXPECT_TRUE(Quads(Finish()).empty());
}

// The badge shows while a running condition slot of the mission names one of the area's objectives: a slot
// listing the area but not running, or running for another area, leaves it off.
TEST_F(HudAreaGaugeTest, AnAreaARunningObjectiveNamesWearsTheBadge) {
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    CMissionEventGroup group;
    CGroupSlot slots[2];
    CMissionEventGroup* groups[1] = {&group};
    for (std::uint32_t s = 0; s < 2; ++s) {
        slots[s].Init(0, s);
        slots[s].key = static_cast<std::int32_t>(20 + s);
        group.slots[s] = &slots[s];
    }
    group.slotCount = 2;
    slots[1].AddArea(static_cast<std::uint8_t>(area.id + 1), 0);
    GetBattleMission()->eventGroups = groups;
    GetBattleMission()->eventGroupCount = 1;
    struct SCase {
        std::uint8_t areaSlotState;
        std::uint8_t otherSlotState;
        std::int32_t objective;
    };
    slots[0].AddArea(area.id, 0);
    for (const SCase c : {SCase{0, 1, 0}, SCase{2, 1, 0}, SCase{1, 0, 1}, SCase{1, 1, 1}}) {
        slots[0].state = c.areaSlotState;
        slots[1].state = c.otherSlotState;
        EXPECT_EQ(Step().objective, c.objective) << int{c.areaSlotState};
    }
    // The badge is one more picture over the panel.
    gauge->Draw(slot ^ 1);
    const std::size_t withBadge = Quads(Finish()).size();
    slots[0].state = 0;
    Step();
    gauge->Draw(slot ^ 1);
    EXPECT_EQ(Quads(Finish()).size() + 1, withBadge);
    GetBattleMission()->eventGroups = nullptr;
    GetBattleMission()->eventGroupCount = 0;
    DestroyBattleMission();
}

// Near a listed stage object the panel shows system text 347 and the object's health instead of the area.
TEST_F(HudAreaGaugeTest, ANearStageObjectShowsItsHealth) {
    auto stage = std::make_unique<CStageManager>();
    SetStageManager(stage.get());
    CStageGaugeObjects::SEntry* object = stage->gaugeObjects.Add(4, 300, 600);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Step().side, 1) << "no player near it yet";
    object->nearPlayer[0] = 1;
    const CHudAreaGaugeWidget::SRecord& record = Step();
    EXPECT_EQ(record.visible, 1);
    EXPECT_EQ(record.side, 0);
    EXPECT_STREQ(record.name, GetSystemText(347));
    EXPECT_FLOAT_EQ(record.bar, 90.0f);
    SetStageManager(nullptr);
}

}  // namespace
