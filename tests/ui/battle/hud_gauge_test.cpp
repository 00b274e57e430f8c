#include "ui/battle/hud_gauge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "app/app_window.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"

namespace {

constexpr std::uint32_t kFrameDepth = 0x34A00001u;
constexpr std::uint32_t kMaskDepth = 0x33800001u;
// Direct3D compare values.
constexpr std::uint32_t kNotEqual = 6;
constexpr std::uint32_t kAlways = 8;

class HudGaugeTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        uiBytesBefore = GetPool(13)->BytesInUse();
    }
    void TearDown() override {
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the rings went back to the UI allocator";
        TakeSounds();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // A gauge at (100, 50) with two frame slots.
    static CHudGauge* MakeGauge(std::int32_t kind) {
        CHudGauge* gauge = NewUiObject<CHudGauge>(kind);
        gauge->x = 100;
        gauge->y = 50;
        EXPECT_EQ(gauge->Init(2, 0), 1);
        return gauge;
    }

    static void Record(CHudGauge* gauge, float value, float max, std::int32_t slot, float dt = 0.016f) {
        gauge->pending.value = value;
        gauge->pending.max = max;
        gauge->Update(dt, slot);
    }

    // A draw's quad as the log keeps it: design x extent, depth bits, depth compare and colour writes.
    struct SDrawn {
        float left;
        float right;
        std::uint32_t depth;
        std::uint32_t compare;
        bool colourWrites;
        std::uint32_t leftColour;
    };
    std::vector<SDrawn> DrawAndRead(CHudGauge* gauge, std::int32_t slot) {
        gauge->Draw(slot);
        const d3d9::CFrameLog& frame = Finish();
        std::vector<SDrawn> drawn;
        for (const SQuad& quad : Quads(frame)) {
            const d3d9::SDrawRecord& draw = frame.Draws()[quad.draw];
            drawn.push_back(
                {quad.corners[0].x * 1280.0f / kWidth, quad.corners[1].x * 1280.0f / kWidth,
                 std::bit_cast<std::uint32_t>(quad.corners[0].z), frame.RenderState(draw, d3d9::D3DRS_ZFUNC),
                 frame.RenderState(draw, d3d9::D3DRS_COLORWRITEENABLE) != 0, quad.corners[0].color});
        }
        return drawn;
    }

    std::int64_t uiBytesBefore = 0;
};

// The 2D path's gamma on red, green and blue of an ARGB colour.
std::uint32_t Gamma(std::uint32_t argb) {
    std::uint32_t out = argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const double level = 255.0 * std::pow(((argb >> shift) & 0xFFu) / 255.0, 2.2);
        out |= static_cast<std::uint32_t>(std::min(255, static_cast<int>(level))) << shift;
    }
    return out;
}

// A health bar of 10,000 at 60 %: a 300-unit frame, the bar's shape moved left so that it ends 168 units into
// the 280-unit inner bar, and the fill over the whole inner bar showing only where the mask went.
TEST_F(HudGaugeTest, AHealthBarIsItsFrameAMaskAndAFillCutByTheMask) {
    CHudGauge* gauge = MakeGauge(0);
    Record(gauge, 6000.0f, 10000.0f, 0);
    const std::vector<SDrawn> drawn = DrawAndRead(gauge, 0);
    struct SGolden {
        float left;
        float right;
        std::uint32_t depth;
        std::uint32_t compare;
        bool colourWrites;
    };
    const SGolden golden[] = {
        // The frame: left cap, right cap, middle.
        {100.0f, 132.0f, kFrameDepth, kAlways, true},
        {368.0f, 400.0f, kFrameDepth, kAlways, true},
        {132.0f, 368.0f, kFrameDepth, kAlways, true},
        // The mask: 110 - 144 to 110 + 168 in slices of 64, 16 and 63.
        {-34.0f, 30.0f, kMaskDepth, kAlways, false},
        {215.0f, 278.0f, kMaskDepth, kAlways, false},
        {30.0f, 215.0f, kMaskDepth, kAlways, false},
        // The fill over the inner bar.
        {110.0f, 390.0f, kFrameDepth, kNotEqual, true},
    };
    ASSERT_EQ(drawn.size(), std::size(golden));
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].left, golden[i].left, 0.5f) << i;
        EXPECT_NEAR(drawn[i].right, golden[i].right, 0.5f) << i;
        EXPECT_EQ(drawn[i].depth, golden[i].depth) << i;
        EXPECT_EQ(drawn[i].compare, golden[i].compare) << i;
        EXPECT_EQ(drawn[i].colourWrites, golden[i].colourWrites) << i;
    }
    // The compare is back to always for whatever draws next.
    gauge->Draw(0);
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawSpriteAt(GetUiSetB().texture, {0, 0, 8, 8}, {0, 0, 8, 8}, &white, 0.5f, 0, 1);
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_FALSE(frame.Draws().empty());
    EXPECT_EQ(frame.RenderState(frame.Draws().back(), d3d9::D3DRS_ZFUNC), kAlways);
    EXPECT_NE(frame.RenderState(frame.Draws().back(), d3d9::D3DRS_COLORWRITEENABLE), 0u);
    DeleteUiObject(gauge);
}

// The frame widens by a unit per 50 points of maximum; a positive value fills at least 15 units; the colour
// turns at 20 % and 50 %, halved when dimmed.
TEST_F(HudGaugeTest, HealthFrameFillAndPaletteFollowTheValue) {
    struct SCase {
        float value;
        float max;
        std::int32_t dim;
        float frameRight;
        // The mask's right end; none when there is no fill.
        std::optional<float> fillEnd;
        std::uint32_t colour;
    };
    const SCase cases[] = {
        {6000.0f, 10000.0f, 0, 400.0f, 278.0f, 0xFF9C8A00u},
        {2500.0f, 5000.0f, 0, 300.0f, 200.0f, 0xFF9C8A00u},
        {1.0f, 10000.0f, 0, 400.0f, 125.0f, 0xFF1020F0u},
        {0.0f, 10000.0f, 0, 400.0f, std::nullopt, 0},
        {3000.0f, 10000.0f, 0, 400.0f, 194.0f, 0xFF28B8F8u},
        {1999.0f, 10000.0f, 0, 400.0f, 165.0f, 0xFF1020F0u},
        {3000.0f, 10000.0f, 1, 400.0f, 194.0f, 0xFF145C7Cu},
    };
    for (const SCase& c : cases) {
        CHudGauge* gauge = MakeGauge(0);
        gauge->pendingDim = c.dim;
        Record(gauge, c.value, c.max, 1);
        const std::vector<SDrawn> drawn = DrawAndRead(gauge, 1);
        ASSERT_GE(drawn.size(), 3u) << c.value;
        EXPECT_NEAR(drawn[1].right, c.frameRight, 0.5f) << c.value;
        std::optional<float> fillEnd;
        for (const SDrawn& d : drawn)
            if (!d.colourWrites) fillEnd = std::max(fillEnd.value_or(-1000.0f), d.right);
        EXPECT_EQ(fillEnd.has_value(), c.fillEnd.has_value()) << c.value;
        if (fillEnd && c.fillEnd) {
            EXPECT_NEAR(*fillEnd, *c.fillEnd, 0.5f) << c.value;
            EXPECT_EQ(drawn.back().leftColour, Gamma(c.colour)) << c.value;
        }
        gauge->Release();
        DeleteUiObject(gauge);
    }
}

// A falling value leaves the trail behind, dropping 10 per update of at least 0.01 s; a rising one takes it
// along at once.
TEST_F(HudGaugeTest, TheTrailFallsStepByStepAndRisesAtOnce) {
    CHudGauge* gauge = MakeGauge(0);
    struct SStep {
        float value;
        float dt;
        float trail;
        bool running;
    };
    const SStep steps[] = {{100.0f, 0.016f, 100.0f, false}, {50.0f, 0.02f, 90.0f, true},
                           {50.0f, 0.005f, 80.0f, true},    {50.0f, 0.001f, 80.0f, true},
                           {50.0f, 0.02f, 70.0f, true},     {200.0f, 0.016f, 200.0f, false}};
    std::int32_t slot = 0;
    for (const SStep& s : steps) {
        Record(gauge, s.value, 1000.0f, slot, s.dt);
        const CHudGauge::STrail* trail = gauge->TrailAt(slot);
        ASSERT_NE(trail, nullptr);
        EXPECT_FLOAT_EQ(trail->value, s.trail) << s.value;
        EXPECT_EQ(trail->timer > 0.0f, s.running) << s.value;
        slot ^= 1;
    }
    // While the trail runs it is drawn as a second masked fill.
    Record(gauge, 300.0f, 1000.0f, slot, 0.02f);
    EXPECT_EQ(DrawAndRead(gauge, slot).size(), 3u + 4u);
    Record(gauge, 50.0f, 1000.0f, slot ^ 1, 0.02f);
    EXPECT_EQ(DrawAndRead(gauge, slot ^ 1).size(), 3u + 4u + 4u);
    DeleteUiObject(gauge);
}

// Reaching exactly 1000 plays the full-bar cue once and flashes, only with the full HUD; the flag that turns
// off gauge effects keeps the flash away but not the sound. The flash is row 168 of the effect table, a
// screen effect of the menu and overlay pool placed at the bar.
TEST_F(HudGaugeTest, AStockBarReachingFullPlaysItsCueOnce) {
    constexpr std::uint32_t kOverlayPool = 6;
    CEffectManager* effects = CreateEffectManager(GetPool(1));
    ASSERT_NE(effects, nullptr);
    CEffectInstancePool* pools = CreateEffectInstancePool(GetPool(1));
    ASSERT_NE(pools, nullptr);
    std::vector<std::uint16_t> rows(169, CEffectTable::kNone);
    rows[168] = 0;
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(effects, pools, GetPool(1), rows, 1));
    struct SCase {
        std::uint32_t hudMode;
        std::uint32_t flags;
        std::vector<std::int32_t> sounds;
        std::uint32_t flashes;
    };
    const SCase cases[] = {{0, 0, {10, 10}, 2}, {1, 0, {}, 0}, {0, 0x80000, {10, 10}, 0}};
    for (const SCase& c : cases) {
        GetProgressRecord()->hudMode = c.hudMode;
        GetProgressRecord()->battle.progressFlags = c.flags;
        pools->StopAll();
        CHudGauge* gauge = MakeGauge(2);
        std::int32_t slot = 0;
        std::vector<std::int32_t> sounds;
        for (const float value : {999.0f, 1000.0f, 1000.0f, 999.5f, 1000.0f}) {
            Record(gauge, value, 1000.0f, slot);
            for (std::int32_t s : TakeSounds()) sounds.push_back(s);
            slot ^= 1;
        }
        EXPECT_EQ(sounds, c.sounds) << c.hudMode;
        EXPECT_EQ(pools->CountLive(kOverlayPool), c.flashes) << c.hudMode;
        for (CEffectInstance* flash = pools->lists[kOverlayPool].activeHead;
             flash != nullptr && flash->inLivePart; flash = flash->next) {
            EXPECT_EQ(flash->userId, 168);
            EXPECT_NE(flash->flags & CEffectInstance::kFlagScreenSpace, 0u);
            // At the bar's (x + 32, y + 18) on the back buffer, y measured up from the screen's middle.
            EXPECT_FLOAT_EQ(flash->localMatrix.m[3][1],
                            static_cast<float>(GetScreenHeight()) / 2.0f - 68.0f * kHeight / 720.0f);
        }
        DeleteUiObject(gauge);
    }
    pools->StopAll();
    spawns.Release();
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
}

TEST_F(HudGaugeTest, InitTwiceOrWithoutSlotsIsRefusedAndSlotsPastTheRingAreIgnored) {
    CHudGauge* gauge = NewUiObject<CHudGauge>(3);
    EXPECT_EQ(gauge->Init(0, 0), 0);
    EXPECT_EQ(gauge->Init(2, 1), 1);
    EXPECT_EQ(gauge->player, 1);
    EXPECT_EQ(gauge->Init(2, 0), 0);
    Record(gauge, 5.0f, 10.0f, 2);
    EXPECT_EQ(gauge->FrameAt(2), nullptr);
    EXPECT_FLOAT_EQ(gauge->FrameAt(0)->value, 0.0f);
    EXPECT_TRUE(DrawAndRead(gauge, 2).empty());
    // An owner that leaves a field alone keeps the recorded value.
    Record(gauge, 5.0f, 10.0f, 0);
    gauge->Update(0.016f, 1);
    EXPECT_FLOAT_EQ(gauge->FrameAt(1)->value, 5.0f);
    gauge->Release();
    EXPECT_EQ(gauge->slotCount, 0);
    EXPECT_EQ(gauge->Init(2, 0), 1);
    DeleteUiObject(gauge);
}

// Each kind draws its frame and, for a value, its fill; a negative value leaves kinds 5 to 7 their frame
// only.
TEST_F(HudGaugeTest, EveryKindDrawsAndANegativeValueDrawsAtMostTheFrame) {
    struct SCase {
        std::int32_t kind;
        std::size_t full;
        std::size_t negative;
    };
    const SCase cases[] = {{1, 8, 0}, {2, 3, 0}, {3, 2, 0}, {4, 9, 0}, {5, 6, 3}, {6, 6, 3}, {7, 8, 3}};
    for (const SCase& c : cases) {
        CHudGauge* gauge = MakeGauge(c.kind);
        Record(gauge, 100.0f, 100.0f, 0);
        EXPECT_EQ(DrawAndRead(gauge, 0).size(), c.full) << c.kind;
        Record(gauge, -1.0f, 100.0f, 1);
        EXPECT_EQ(DrawAndRead(gauge, 1).size(), c.negative) << c.kind;
        DeleteUiObject(gauge);
    }
}

// In network play player 0 shows the local entry and player 1 entry 2, whose unit is player 0's.
TEST_F(HudGaugeTest, PlayerUnitsFollowTheNetworkRemap) {
    CBattleManager battle;
    alignas(8) std::uint8_t unitBytes[2][8] = {};
    battle.playerUnit[0] = reinterpret_cast<CUnit*>(unitBytes[0]);
    battle.playerUnit[1] = reinterpret_cast<CUnit*>(unitBytes[1]);
    BattleManagerTable[kBattleManagerSlot] = &battle;
    struct SCase {
        std::uint32_t flags;
        std::uint32_t local;
        std::int32_t player;
        CUnit* unit;
    };
    const SCase cases[] = {{0, 1, 0, battle.playerUnit[0]},
                           {0, 1, 1, battle.playerUnit[1]},
                           {kProgressFlagNetwork, 1, 0, battle.playerUnit[1]},
                           {kProgressFlagNetwork, 0, 1, battle.playerUnit[0]}};
    for (const SCase& c : cases) {
        GetProgressRecord()->battle.progressFlags = c.flags;
        GetProgressRecord()->SetRunWord(kRunLocalPlayer, c.local);
        EXPECT_EQ(GetHudPlayerUnit(c.player), c.unit) << c.flags << " " << c.player;
    }
    EXPECT_EQ(GetHudPlayerEntry(0), nullptr) << "no roster";
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    EXPECT_EQ(GetHudPlayerUnit(0), nullptr);
}

}  // namespace
