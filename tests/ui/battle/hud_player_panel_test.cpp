#include "ui/battle/hud_player_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/roster/unit_controller.h"
#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/hud_gauge.h"
#include "ui/battle/hud_panel_indicators.h"

namespace {

class HudPlayerPanelTest : public CHudPlayerFixture {
protected:
    CHudPlayerPanel* MakePanel(std::int32_t player = 0) {
        panel = Make<CHudPlayerPanel>(player);
        return panel;
    }

    // Updates into slot `slot` and answers the frame's quads of its draw.
    std::vector<SQuad> Frame(std::int32_t slot, float dt = 0.016f) {
        panel->Update(dt, slot);
        panel->Draw(slot);
        return Quads(Finish());
    }

    CHudPlayerPanel* panel = nullptr;
};

TEST(PortraitPackTest, VariantValuesPastThirtySixSkipTwentySevenImages) {
    struct SCase {
        std::uint32_t d;
        std::int32_t k;
    };
    for (const SCase c :
         {SCase{0, 0}, SCase{1, 1}, SCase{28, 28}, SCase{36, 36}, SCase{37, 10}, SCase{63, 36}}) {
        EXPECT_EQ(PortraitImageIndex(c.d), c.k) << c.d;
    }
}

TEST(PortraitPackTest, ImagesAreFoundOnlyInsideAWholePack) {
    const std::vector<std::uint8_t> pack = TwoPortraitPack();
    const auto size = static_cast<std::uint32_t>(pack.size());
    const std::vector<std::uint8_t> second = PortraitImage(1);
    const CTexturePack::SItem found = FindPortraitImage(pack.data(), size, 1);
    ASSERT_NE(found.data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(found.data, found.data + found.size), second);

    const auto put = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    struct SCase {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t k;
    };
    const SCase cases[] = {
        {"no image 2", pack, 2},
        {"a negative index", pack, -1},
        {"a count whose table passes the end", put(pack, 0, 0x40000000u), 0},
        {"an offset past the end", put(pack, 8, size), 0},
        {"an offset inside the table", put(pack, 4, 8), 0},
        {"an empty image", put(pack, 8, 12), 0},
        {"a cut header", std::vector<std::uint8_t>(pack.begin(), pack.begin() + 6), 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(FindPortraitImage(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.k).data,
                  nullptr)
            << c.what;
    }
}

// The variant row's value picks the image; a value past the pack's images leaves the panel without a picture.
TEST_F(HudPlayerPanelTest, ThePortraitIsTheImageOfTheCostumesVariantRow) {
    struct SCase {
        std::uint16_t d;
        std::int32_t height;
    };
    for (const SCase c : {SCase{0, 8}, SCase{1, 16}, SCase{28, 0}, SCase{37, 0}}) {
        ChoosePortrait(c.d);
        MakePanel();
        const zuno::CDX9TexContext* portrait = panel->vitals->Portrait();
        if (c.height == 0) {
            EXPECT_EQ(portrait, nullptr) << c.d;
        } else {
            ASSERT_NE(portrait, nullptr) << c.d;
            EXPECT_EQ(portrait->GetRecord(0)->height, c.height) << c.d;
        }
        Drop();
    }
}

// Bars of 1000 points: as many as the maximum holds, at most four.
TEST_F(HudPlayerPanelTest, StockBarsSplitTheStockIntoThousands) {
    struct SCase {
        std::int16_t max;
        std::int16_t value;
        std::vector<float> bars;
    };
    const SCase cases[] = {
        {999, 900, {}},
        {3500, 3200, {1000, 1000, 1000}},
        {3500, 2500, {1000, 1000, 500}},
        {4000, 2500, {1000, 1000, 500, -500}},
        // Past four bars the panel shows the first four stocks.
        {6000, 5000, {1000, 1000, 1000, 1000}},
    };
    for (const SCase& c : cases) {
        MakePanel();
        unit->status.specialGaugeMax = c.max;
        unit->status.specialGauge = c.value;
        Frame(0);
        const CHudPlayerVitals::SRecord* record = panel->vitals->RecordAt(0);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->stockBars, static_cast<std::int32_t>(c.bars.size())) << c.max;
        for (std::size_t i = 0; i < c.bars.size(); ++i) {
            const CHudGauge::SFrame* bar = panel->vitals->StockBar(static_cast<std::int32_t>(i))->FrameAt(0);
            EXPECT_EQ(bar->value, c.bars[i]) << c.max << " bar " << i;
            EXPECT_EQ(bar->max, 1000.0f);
        }
        Drop();
        TakeSounds();
    }
}

// Until the panel knows the player's character (999 at the start) it draws nothing; then the frame, the
// portrait at its place and the health gauge.
TEST_F(HudPlayerPanelTest, NothingIsDrawnBeforeTheCharacterIsKnown) {
    MakePanel();
    panel->Draw(0);
    EXPECT_TRUE(Quads(Finish()).empty());

    const std::vector<SQuad> quads = Frame(0);
    const d3d9::IDirect3DBaseTexture9* portrait = D3DTextureOf(panel->vitals->Portrait());
    std::size_t portraits = 0;
    for (const SQuad& quad : quads) {
        if (quad.texture != portrait) continue;
        ++portraits;
        EXPECT_NEAR(quad.corners[0].x * 1280.0f / kWidth, 91.0f + 25.0f, 0.5f);
        EXPECT_NEAR(quad.corners[0].y * 720.0f / kHeight, 54.0f + 7.0f, 0.5f);
        EXPECT_NEAR((quad.corners[1].x - quad.corners[0].x) * 1280.0f / kWidth, 112.0f, 0.5f);
    }
    EXPECT_EQ(portraits, 1u);
    const CHudGauge::SFrame* health = panel->vitals->HealthGauge()->FrameAt(0);
    EXPECT_EQ(health->value, 600.0f);
    EXPECT_EQ(health->max, 1000.0f);
    EXPECT_GT(quads.size(), 3u) << "the frame and the health gauge";
}

// The health gauge is dimmed while the player's unit is in its special state (status bit 0x10000 with control
// flag 0x4000): the draw asks, the next update records it.
TEST_F(HudPlayerPanelTest, TheHealthGaugeDimsInTheSpecialState) {
    struct SCase {
        std::uint32_t status;
        std::uint32_t control;
        std::int32_t dim;
    };
    for (const SCase c : {SCase{0, 0, 0}, SCase{0x10000, 0, 0}, SCase{0, 0x4000, 0}, SCase{0x10000, 0x4000, 1}}) {
        MakePanel();
        unit->status.statusFlags.words[0] |= c.status;
        unit->kindFlags |= c.control;
        Frame(0);
        Frame(1);
        const CHudGauge::STrail* trail = panel->vitals->HealthGauge()->TrailAt(1);
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(trail->flag, c.dim) << std::hex << c.status << " " << c.control;
        unit->status.statusFlags.words[0] &= ~c.status;
        unit->kindFlags &= ~c.control;
        Drop();
    }
}

// The panel sits at the view's upper left: (91, 54) alone, (96, 54) and (96, 362) on a shared screen.
TEST_F(HudPlayerPanelTest, ThePanelAndItsPartsShareTheAnchor) {
    struct SCase {
        bool split;
        std::int32_t player;
        std::int32_t x;
        std::int32_t y;
    };
    for (const SCase c : {SCase{false, 0, 91, 54}, SCase{true, 0, 96, 54}, SCase{true, 1, 96, 362}}) {
        GetProgressRecord()->battle.progressFlags = c.split ? kProgressFlagTwoViews : 0;
        MakePanel(c.player);
        for (const CHudWidget* part : std::initializer_list<const CHudWidget*>{
                 panel->vitals, panel->specialGauges, panel->effectIcons, panel->moveLabel}) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->x, c.x);
            EXPECT_EQ(part->y, c.y);
            EXPECT_EQ(part->player, c.player);
        }
        EXPECT_EQ(panel->vitals->HealthGauge()->x, c.x + (c.split ? 122 : 131));
        EXPECT_EQ(panel->vitals->StockBar(3)->y, c.y + 19);
        Drop();
    }
}

// M = 300 and V = 250: thirds of 100 fill as far as V goes, quarters of 75 are either full or empty; a
// maximum below 4 gives four empty quarters.
TEST_F(HudPlayerPanelTest, SpecialGaugesSplitTheResourceIntoParts) {
    struct SCase {
        std::int16_t max;
        std::int16_t value;
        std::vector<float> thirds;
        std::vector<float> quarters;
    };
    const SCase cases[] = {
        {300, 250, {100, 100, 50}, {75, 75, 75, 0}},
        {300, 300, {100, 100, 100}, {75, 75, 75, 75}},
        {3, 3, {1, 1, 1}, {0, 0, 0, 0}},
    };
    unit->hudDisplayFlags[0] = CUnit::kHudThreePartGauge | CUnit::kHudFourPartGauge;
    unit->hudDisplayFlags[1] = CUnit::kHudLongGauge;
    for (const SCase& c : cases) {
        MakePanel();
        unit->specialResourceMax = c.max;
        unit->specialResource = c.value;
        EXPECT_FALSE(Frame(0).empty());
        const CHudSpecialGauges& gauges = *panel->specialGauges;
        const CHudSpecialGauges::SRecord* record = gauges.RecordAt(0);
        EXPECT_EQ(record->threePart, 1);
        EXPECT_EQ(record->fourPart, 1);
        EXPECT_EQ(record->longGauge, 1);
        for (std::int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(gauges.ThreePart(i)->FrameAt(0)->value, c.thirds[i]) << c.max;
        for (std::int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(gauges.FourPart(i)->FrameAt(0)->value, c.quarters[i]) << c.max << " " << i;
        EXPECT_EQ(gauges.LongGauge()->FrameAt(0)->value, c.value);
        EXPECT_EQ(gauges.ThreePart(2)->x, 91 + 121 + 88);
        Drop();
    }
}

// The label is shown for 0.8 s at least: a short move keeps it that long, a longer one loses it at the first
// update that reports no move. A partner of the move shows its row, which closes 0.1 s per partner plus 1.6 s
// after it opened.
TEST_F(HudPlayerPanelTest, TheMoveNameSlidesInAndDropsAfterTheMove) {
    MakePanel();
    struct SStep {
        float dt;
        std::uint16_t move;
        std::int32_t state;
        std::int32_t shown;
    };
    const SStep steps[] = {
        {0.1f, 500, CHudMoveNameLabel::kName, 500}, {0.2f, 0, CHudMoveNameLabel::kName, 500},
        {0.4f, 0, CHudMoveNameLabel::kName, 500},   {0.2f, 0, CHudMoveNameLabel::kHidden, 0},
        {0.1f, 600, CHudMoveNameLabel::kName, 600}, {1.0f, 600, CHudMoveNameLabel::kName, 600},
        {1.0f, 600, CHudMoveNameLabel::kName, 600}, {0.016f, 0, CHudMoveNameLabel::kHidden, 0},
    };
    // Halfway through its 0.2 s slide the plate stands 10 units short of its place at half opacity.
    unit->moveNameId = 500;
    panel->Update(0.1f, 1);
    panel->moveLabel->Draw(1);
    const std::vector<SQuad> plate = Quads(Finish());
    ASSERT_FALSE(plate.empty());
    EXPECT_NEAR(plate[0].corners[0].x * 1280.0f / kWidth, 91.0f + 78.0f - 10.0f, 0.5f);
    EXPECT_NEAR(static_cast<float>(plate[0].corners[0].color >> 24), 127.0f, 1.0f);
    Drop();
    MakePanel();

    const CHudMoveNameLabel& label = *panel->moveLabel;
    std::int32_t slot = 0;
    for (const SStep& s : steps) {
        unit->moveNameId = s.move;
        panel->Update(s.dt, slot);
        const CHudMoveNameLabel::SRecord* record = label.RecordAt(slot);
        EXPECT_EQ(record->state, s.state) << s.move << " " << s.dt;
        EXPECT_EQ(record->shownName, s.shown) << s.move << " " << s.dt;
        slot ^= 1;
    }

    // The linked partner of the move takes part only with its controller's flag 0x400.
    CUnit partner;
    CUnitController controller;
    COfficer partnerOfficer;
    partnerOfficer.entryRow = 3;
    controller.officer = &partnerOfficer;
    partner.status.controller = &controller;
    unit->partnerUnit = &partner;
    panel->Update(0.0f, slot);
    EXPECT_EQ(label.RecordAt(slot)->partnerCount, 0);
    controller.state |= 0x400;
    const float times[] = {0.5f, 1.0f, 1.6f, 1.75f};
    const std::int32_t states[] = {CHudMoveNameLabel::kPartners, CHudMoveNameLabel::kPartners,
                                   CHudMoveNameLabel::kPartners, CHudMoveNameLabel::kHidden};
    float clock = 0.0f;
    slot ^= 1;
    panel->Update(0.0f, slot);
    EXPECT_EQ(label.RecordAt(slot)->partnerCount, 1);
    EXPECT_EQ(label.RecordAt(slot)->partners[0], 3);
    for (std::size_t i = 0; i < std::size(times); ++i) {
        slot ^= 1;
        panel->Update(times[i] - clock, slot);
        clock = times[i];
        EXPECT_EQ(label.RecordAt(slot)->state, states[i]) << clock;
    }
    unit->partnerUnit = nullptr;
}

// The officer slots of the player whose controllers take part in the move (flag 0x800) come first, in slot
// order, before any linked partner: four of them show 0.1 s apart and the row closes after 2.0 s.
TEST_F(HudPlayerPanelTest, FourPartnersOfTheMoveSlideInOneAfterAnother) {
    MakePanel();
    CUnit members[5];
    CUnitController controllers[5];
    COfficer officers[5];
    SOfficerBlock& block = battle->officerBlocks[0];
    for (std::int32_t i = 0; i < 5; ++i) {
        officers[i].entryRow = 10 + i;
        controllers[i].officer = &officers[i];
        // The third slot's controller does not take part.
        controllers[i].state = i == 2 ? 0x400u : 0x800u;
        members[i].status.controller = &controllers[i];
        block.officers[i] = &members[i];
    }
    const CHudMoveNameLabel& label = *panel->moveLabel;
    panel->Update(0.0f, 0);
    const CHudMoveNameLabel::SRecord* record = label.RecordAt(0);
    ASSERT_EQ(record->state, CHudMoveNameLabel::kPartners);
    ASSERT_EQ(record->partnerCount, 4);
    EXPECT_EQ(record->partners[0], 10);
    EXPECT_EQ(record->partners[1], 11);
    EXPECT_EQ(record->partners[2], 13);
    EXPECT_EQ(record->partners[3], 14);
    // Partner n is drawn once the row has been open 0.1 n s: one framed icon at 0.05 s, three at 0.25 s.
    std::int32_t slot = 0;
    float clock = 0.0f;
    const auto runTo = [&](float time) {
        slot ^= 1;
        panel->Update(time - clock, slot);
        clock = time;
        return label.RecordAt(slot);
    };
    runTo(0.05f);
    panel->moveLabel->Draw(slot);
    const std::size_t one = Quads(Finish()).size();
    ASSERT_GT(one, 0u);
    runTo(0.25f);
    panel->moveLabel->Draw(slot);
    EXPECT_EQ(Quads(Finish()).size(), 3 * one);
    EXPECT_EQ(runTo(1.95f)->state, CHudMoveNameLabel::kPartners);
    EXPECT_EQ(runTo(2.05f)->state, CHudMoveNameLabel::kHidden);
    for (CUnit*& member : block.officers) member = nullptr;
}

// An effect with more than 15 s left is steady; from there to 5 s it blinks on the 0.34 s cycle, below on
// the 0.17 s one; an ended effect is not drawn.
TEST_F(HudPlayerPanelTest, EffectIconsBlinkFasterAsTheirTimeRunsOut) {
    MakePanel();
    entries[0].attackTime = 20.0f;
    entries[0].defenceTime = 10.0f;
    unit->effectTimer = 3.0f;
    const CHudEffectTimerIcons& icons = *panel->effectIcons;
    std::int32_t slot = 0;
    // Ten steps of 0.01 s: each cycle stands at 0.1 s.
    for (int i = 0; i < 10; ++i) {
        panel->Update(0.01f, slot);
        slot ^= 1;
    }
    const CHudEffectTimerIcons::SRecord* record = icons.RecordAt(slot ^ 1);
    EXPECT_EQ(record->icons[0].alpha, 255.0f);
    EXPECT_NEAR(record->icons[1].alpha, 255.0f * 0.1f / 0.34f, 1.0f);
    EXPECT_NEAR(record->icons[2].alpha, 255.0f * 0.1f / 0.17f, 1.0f);

    // Each blinking icon restarts once per its cycle over 1.02 s: three and six times.
    std::int32_t restarts[2] = {};
    float last[2] = {record->icons[1].alpha, record->icons[2].alpha};
    for (int i = 0; i < 102; ++i) {
        panel->Update(0.01f, slot);
        const CHudEffectTimerIcons::SRecord* now = icons.RecordAt(slot);
        for (int k = 0; k < 2; ++k) {
            if (now->icons[k + 1].alpha < last[k]) ++restarts[k];
            last[k] = now->icons[k + 1].alpha;
        }
        slot ^= 1;
    }
    EXPECT_EQ(restarts[0], 3);
    EXPECT_EQ(restarts[1], 6);

    unit->effectTimer = 0.0f;
    entries[0].attackTime = 0.0f;
    entries[0].defenceTime = 0.0f;
    panel->Update(0.01f, slot);
    const std::size_t before = Quads(Finish()).size();
    panel->effectIcons->Draw(slot);
    EXPECT_EQ(Quads(Finish()).size(), before) << "no icon for ended effects";
}

TEST_F(HudPlayerPanelTest, TheLockIconShowsWhileTheLockOnViewHoldsAMissionTarget) {
    CCameraDirector director;
    director.setCount = 1;
    battle->cameraDirector = &director;
    battle->cameraSet[0] = 0;
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    CBattleMission* mission = GetBattleMission();
    MakePanel();
    const CHudLockIconWidget& icon = *panel->lockIcon;
    struct SCase {
        std::uint32_t priority;
        std::uint16_t target;
        bool director;
        bool shown;
    };
    const SCase cases[] = {
        {133, 4, true, true},
        {133, CBattleMission::kNoOfficer, true, false},
        {132, 4, true, false},
        {128, 4, true, false},
        {133, 4, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.priority << " " << c.target << " " << c.director);
        director.sets[0].priority = c.priority;
        mission->focus[0].officer = c.target;
        battle->cameraDirector = c.director ? &director : nullptr;
        EXPECT_EQ(director.IsPlayerCameraMode133(0), c.priority == 133);
        // Six steps: the timer stops at 0.1 s while shown.
        for (std::int32_t slot = 0; slot < 6; ++slot) panel->Update(0.03f, slot & 1);
        const CHudLockIconWidget::SRecord* record = icon.RecordAt(1);
        EXPECT_EQ(record->shown != 0, c.shown);
        EXPECT_FLOAT_EQ(record->timer, c.shown ? CHudLockIconWidget::kTimerLimit : 0.0f);
        const std::size_t before = Quads(Finish()).size();
        panel->lockIcon->Draw(1);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), before + (c.shown ? 1u : 0u));
        if (c.shown) {
            const SQuad& quad = quads.back();
            EXPECT_NEAR(quad.corners[0].x * 1280.0f / kWidth, 91.0f + 692.0f, 0.5f);
            EXPECT_NEAR(quad.corners[0].y * 720.0f / kHeight, 54.0f - 5.0f, 0.5f);
            EXPECT_NEAR((quad.corners[1].x - quad.corners[0].x) * 1280.0f / kWidth, 48.0f, 0.5f);
        }
    }
    battle->cameraDirector = nullptr;
    DestroyBattleMission();
}

}  // namespace
