#include "ui/battle/hud_player_indicators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/hud_gauge.h"

namespace {

using HudPlayerIndicatorsTest = CHudPlayerFixture;

// The grade shows only while the battle shows grades; player 1's sits 328 units lower on a shared screen.
TEST_F(HudPlayerIndicatorsTest, TheGradeIsDrawnOnlyWhileGradesAreShown) {
    for (const std::uint8_t display : {0, 1, 2, 3}) {
        GetProgressRecord()->gradeDisplay = display;
        auto* grade = Make<CHudGradeWidget>();
        grade->Update(0.016f, 0);
        grade->Draw(0);
        EXPECT_EQ(grade->RecordAt(0)->visible, display == 2 ? 1 : 0);
        EXPECT_EQ(Quads(Finish()).size(), display == 2 ? 2u : 0u) << int{display};
        EXPECT_LE(grade->RecordAt(0)->grade, 4);
        Drop();
    }

    GetProgressRecord()->gradeDisplay = CProgressRecord::kGradesShown;
    GetProgressRecord()->battle.progressFlags = kProgressFlagTwoViews;
    float labelTop[2] = {};
    for (std::int32_t player = 0; player < 2; ++player) {
        auto* grade = Make<CHudGradeWidget>(player);
        grade->Update(0.016f, 0);
        grade->Draw(0);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 2u);
        labelTop[player] = quads[0].corners[0].y * 720.0f / kHeight;
        Drop();
    }
    EXPECT_NEAR(labelTop[0], 301.0f, 0.5f);
    EXPECT_NEAR(labelTop[1] - labelTop[0], 328.0f, 0.5f);
}

// The prompt shows the offered action's button (B when both are offered); an offer that ends unanswered hides
// it quietly, a taken one plays the decide cue and grows the glyph out over 0.75 s.
TEST_F(HudPlayerIndicatorsTest, ThePromptFollowsTheOfferedActions) {
    struct SStep {
        const char* what;
        std::int32_t offerA;
        std::int32_t offerB;
        std::uint32_t taken;
        float dt;
        std::uint8_t visible;
        std::uint8_t leaving;
        std::uint8_t button;
        std::vector<std::int32_t> sounds;
    };
    const SStep steps[] = {
        {"A offered", 1, 0, 0, 0.016f, 1, 0, 0, {}},
        {"both offered", 1, 1, 0, 0.016f, 1, 0, 1, {}},
        {"B ends untaken", 0, 0, 0, 0.016f, 0, 0, 0, {}},
        {"A offered again", 1, 0, 0, 0.016f, 1, 0, 0, {}},
        {"A taken", 0, 0, CUnit::kActionATaken, 0.016f, 0, 1, 0, {2}},
        {"growing out", 0, 0, CUnit::kActionATaken, 0.5f, 0, 1, 0, {}},
        {"grown out", 0, 0, CUnit::kActionATaken, 0.5f, 0, 0, 0, {}},
    };
    auto* prompt = Make<CHudButtonPromptWidget>();
    EXPECT_EQ(prompt->leaveTimer, CHudButtonPromptWidget::kLeaveSeconds);
    TakeSounds();
    std::int32_t slot = 0;
    for (const SStep& s : steps) {
        unit->actionOffers[0] = s.offerA;
        unit->actionOffers[1] = s.offerB;
        unit->actionAttributes = {};
        unit->actionAttributes.words[0] = s.taken;
        prompt->Update(s.dt, slot);
        const CHudButtonPromptWidget::SRecord* record = prompt->RecordAt(slot);
        EXPECT_EQ(record->visible, s.visible) << s.what;
        EXPECT_EQ(record->leaving, s.leaving) << s.what;
        EXPECT_EQ(record->button, s.button) << s.what;
        EXPECT_EQ(TakeSounds(), s.sounds) << s.what;
        prompt->Draw(slot);
        const std::size_t drawn = Quads(Finish()).size();
        // The halo and the glyph while offered; the glyph alone while it grows out.
        EXPECT_EQ(drawn, s.visible != 0 ? 2u : s.leaving != 0 ? 1u : 0u) << s.what;
        slot ^= 1;
    }

    // The prompt flag hides it whatever the unit offers.
    GetProgressRecord()->promptFlags = CProgressRecord::kPromptHidden;
    unit->actionOffers[0] = 1;
    prompt->Update(0.016f, slot);
    EXPECT_EQ(prompt->RecordAt(slot)->visible, 0);
}

// The partner panel's gauge follows the other seat's unit.
TEST_F(HudPlayerIndicatorsTest, ThePartnerPanelShowsTheOtherPlayersHealth) {
    CUnit partner;
    partner.status.maxHealth = 2000;
    partner.status.health = 500;
    battle->playerUnit[1] = &partner;
    auto* panel = Make<CHudPartnerPanelWidget>();
    panel->Update(0.016f, 0);
    const CHudGauge::SFrame* frame = panel->Gauge()->FrameAt(0);
    EXPECT_EQ(frame->value, 500.0f);
    EXPECT_EQ(frame->max, 2000.0f);
    EXPECT_EQ(panel->Gauge()->x, 143);
    EXPECT_EQ(panel->Gauge()->y, 410);
    panel->Draw(0);
    EXPECT_FALSE(Quads(Finish()).empty());
    battle->playerUnit[1] = nullptr;
}

}  // namespace
