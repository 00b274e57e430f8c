#include "ui/battle/hud_boost_list_widget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/battle_hud.h"

namespace {

class HudBoostListTest : public CHudPlayerFixture {
protected:
    void SetUp() override {
        CHudPlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        GetBattleHud().packs[3] = MakeTexture(9, 5, 5);
        list = Make<CHudBoostListWidget>();
    }
    void TearDown() override {
        GetBattleHud().packs[3] = nullptr;
        CHudPlayerFixture::TearDown();
    }

    // Rebuilds the list for the unit's boost bits, as the unit code asks when a boost starts.
    void Rebuild(std::uint8_t boosts) {
        unit->boostFlags = boosts;
        list->rebuildRequest = 1;
        Step(0.016f);
    }
    void Step(float dt) {
        list->Update(dt, slot);
        last = slot;
        slot ^= 1;
    }
    // The design tops of the 512 x 32 title pictures the last record draws.
    std::vector<float> TitleTops() {
        list->Draw(last);
        std::vector<float> tops;
        for (const SQuad& quad : Quads(Finish())) {
            const float width = (quad.corners[1].x - quad.corners[0].x) * 1280.0f / kWidth;
            const float height = (quad.corners[2].y - quad.corners[0].y) * 720.0f / kHeight;
            if (std::fabs(width - 512.0f) < 1.0f && std::fabs(height - 32.0f) < 1.0f)
                tops.push_back(std::round(quad.corners[0].y * 720.0f / kHeight));
        }
        return tops;
    }

    CHudBoostListWidget* list = nullptr;
    std::int32_t slot = 0;
    std::int32_t last = 0;
};

// Against a known list holding the first boost, a rebuild with two boosts shows the second in the centre
// (its title at 314) and the first in the list's first row (48 + 11); with both known, only the list.
TEST_F(HudBoostListTest, OnlyABoostNewAgainstTheKnownListIsShownInTheCentre) {
    Rebuild(0x1);
    EXPECT_EQ(list->RecordAt(last)->newest, 0) << "nothing is known at first";
    list->clearRequest = 1;
    Step(0.016f);
    EXPECT_EQ(list->RecordAt(last)->active, 0);

    Rebuild(0x3);
    const CHudBoostListWidget::SRecord* record = list->RecordAt(last);
    EXPECT_EQ(record->count, 2);
    EXPECT_EQ(record->ids[0], 150);
    EXPECT_EQ(record->ids[1], 151);
    EXPECT_EQ(record->newest, 1);
    EXPECT_EQ(TitleTops(), (std::vector<float>{59.0f, 314.0f}));

    list->clearRequest = 1;
    Step(0.016f);
    Rebuild(0x3);
    EXPECT_EQ(list->RecordAt(last)->newest, CHudBoostListWidget::kNoNewest);
    EXPECT_EQ(TitleTops(), (std::vector<float>{59.0f, 111.0f}));
}

// The timer is 2 at the rebuild and 0 at the next update; the centre display lasts one second from there,
// then the plate slides into the bottom row in 0.3 s.
TEST_F(HudBoostListTest, TheCentreDisplayLastsOneSecondFromTheSecondUpdate) {
    Rebuild(0x4);
    EXPECT_EQ(list->RecordAt(last)->timer, 2.0f);
    EXPECT_EQ(TitleTops(), std::vector<float>{314.0f});
    struct SStep {
        float dt;
        float top;
    };
    // 0.0 at the second update, then 0.25 s a step: the centre up to 0.75 s, sliding from 1.0 s, in its row
    // (48 + 11) from 1.3 s.
    const SStep steps[] = {{0.25f, 314.0f}, {0.25f, 314.0f}, {0.25f, 314.0f}, {0.25f, 314.0f},
                           {0.25f, 314.0f}, {0.15f, 186.0f}, {0.15f, 59.0f},  {0.5f, 59.0f}};
    for (const SStep& s : steps) {
        Step(s.dt);
        const std::vector<float> tops = TitleTops();
        ASSERT_EQ(tops.size(), 1u);
        EXPECT_NEAR(tops[0], s.top, 1.0f) << list->RecordAt(last)->timer;
    }
}

// Without the player's unit a rebuild is dropped.
TEST_F(HudBoostListTest, ARebuildWithoutAUnitIsDropped) {
    battle->playerUnit[0] = nullptr;
    list->rebuildRequest = 1;
    Step(0.016f);
    EXPECT_EQ(list->RecordAt(last)->active, 0);
    EXPECT_EQ(list->rebuildRequest, 0);
    EXPECT_TRUE(TitleTops().empty());
}

}  // namespace
