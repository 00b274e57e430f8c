#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "tests/game/battle/battle_frame_fixture.h"
#include "tests/support/effect_spawn_fixture.h"

namespace {

using Layout = STable30Layout;

// A battle manager with the effect manager and its instance pool, and attacks over rows of the test's own
// that carry a burst code, size, limits and cooldown.
class BattleBurstsTest : public CBattleFrameFixture {
protected:
    void SetUp() override {
        CBattleFrameFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CreateEffectManager(GetPool(1)), nullptr);
        ASSERT_NE(CreateEffectInstancePool(GetPool(1)), nullptr);
        ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), GetPool(1),
                                 std::vector<std::uint16_t>(256, 0), 1));
        game->burstTuning = {100.0f, 0.25f, 40.0f, 12.0f, 60.0f};
        RandomState = 777;
    }
    void TearDown() override {
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
        RandomState = kRandomStart;
        CBattleFrameFixture::TearDown();
    }

    // An attack of its own row with the burst code and cooldown; identifiers count up.
    CAttackInstance& Attack(std::uint8_t code, float cooldown = 0.0f) {
        rows.emplace_back();
        std::array<std::uint8_t, Layout::kBytes>& row = rows.back();
        row.fill(0);
        row[Layout::kBurstCode] = code;
        row[Layout::kBurstLimitA] = 20;
        std::memcpy(row.data() + Layout::kBurstCooldown, &cooldown, sizeof cooldown);
        attacks.emplace_back();
        CAttackInstance& attack = attacks.back();
        attack.row = attack.hitRow = row.data();
        attack.attackId = static_cast<std::int32_t>(attacks.size());
        return attack;
    }

    const SBurstBlock& Block(std::int32_t player) const { return battle->burstBlocks[player]; }
    // The effect instances in use: a stopped burst's instance is asked to stop.
    static std::int32_t LiveInstances() {
        std::int32_t live = 0;
        for (const CEffectInstanceList& list : GetEffectInstancePool()->lists) {
            for (const CEffectInstance* i = list.activeHead; i != nullptr && i != list.freeHead; i = i->next)
                live += (i->flags & CEffectInstance::kFlagStopRequested) == 0 ? 1 : 0;
        }
        return live;
    }
    static std::int32_t Shown(const SBurstBlock& block) {
        return static_cast<std::int32_t>(std::count_if(std::begin(block.entries), std::end(block.entries),
                                                       [](const SBurstEntry& e) { return e.effect != nullptr; }));
    }

    // Reserved up front: the attacks handed out stay where they are.
    void SetUpStorage() {
        rows.reserve(16);
        attacks.reserve(16);
    }

    std::vector<std::array<std::uint8_t, Layout::kBytes>> rows;
    std::vector<CAttackInstance> attacks;
    CEffectSpawnFixture spawns;
};

// Which hits pop a plain burst: not a code past 27, not the same attack while its burst shows, not while
// the attack cools down; another attack replaces the burst. A burst sets its attack's cooldown.
TEST_F(BattleBurstsTest, PlainBurstsOnePerAttack) {
    SetUpStorage();
    battle->ShowBurst(0, &Attack(28));
    EXPECT_EQ(Block(0).kind, SBurstBlock::kNoKind) << "code 28 shows nothing";
    EXPECT_EQ(Shown(Block(0)), 0);

    CAttackInstance& first = Attack(2 * 3, -1.0f);
    battle->ShowBurst(0, &first);
    ASSERT_NE(Block(0).entries[0].effect, nullptr);
    EXPECT_EQ(Block(0).entries[0].effect->userId, 181) << "plain kind 3";
    EXPECT_EQ(Block(0).kind, 6);
    EXPECT_EQ(Block(0).lastAttackId, first.attackId);
    EXPECT_FLOAT_EQ(first.spare, 9999.0f) << "a negative cooldown runs for good";
    EXPECT_EQ(Block(1).kind, SBurstBlock::kNoKind) << "the other player's block stays";

    CEffectInstance* shown = Block(0).entries[0].effect;
    first.spare = 0.0f;
    battle->ShowBurst(0, &first);
    EXPECT_EQ(Block(0).entries[0].effect, shown) << "the same attack while its burst shows";
    EXPECT_EQ(LiveInstances(), 1);

    CAttackInstance& cooling = Attack(2 * 13);
    cooling.spare = 0.5f;
    battle->ShowBurst(0, &cooling);
    EXPECT_EQ(Block(0).kind, 6) << "a cooling attack shows nothing";

    CAttackInstance& second = Attack(2 * 13, 1.5f);
    battle->ShowBurst(0, &second);
    EXPECT_EQ(LiveInstances(), 1) << "the earlier burst was stopped";
    ASSERT_NE(Block(0).entries[0].effect, nullptr);
    EXPECT_EQ(Block(0).entries[0].effect->userId, 199);
    EXPECT_EQ(Shown(Block(0)), 1);
    EXPECT_FLOAT_EQ(second.spare, 1.5f);
    const SBurstEntry& entry = Block(0).entries[0];
    EXPECT_GE(entry.x, 640 - 220);
    EXPECT_LE(entry.x, 640 + 220);
    EXPECT_GE(entry.scale, 1.0f) << "the size limit does not apply: limit A is 20";
    EXPECT_EQ(entry.effect->flags & 0x4001u, 0x4001u);
    EXPECT_EQ(entry.effect->hideBits & 0x42u, 0x42u);
}

// A fan of variant bursts: the first takes the set's first effect, the repeats fill the next entries with
// the repeat effect at five distinct fan positions; the sixth reuses entry 0 and, the bag emptied after
// five, starts the next fan on the other side. The whole fan lives together.
TEST_F(BattleBurstsTest, VariantFanReusesEntryZeroAndTurnsSides) {
    SetUpStorage();
    CAttackInstance& attack = Attack(2 * 2 + 1);
    battle->ShowBurst(0, &attack);
    const std::uint8_t firstSide = Block(0).side;
    ASSERT_NE(Block(0).entries[0].effect, nullptr);
    EXPECT_EQ(Block(0).entries[0].effect->userId, 179);
    std::vector<std::int16_t> heights = {Block(0).entries[0].y};
    for (int burst = 1; burst < 5; ++burst) {
        battle->UpdateScreenBursts(0.1f);
        battle->ShowBurst(0, &attack);
        EXPECT_EQ(Block(0).slot, burst);
        ASSERT_NE(Block(0).entries[burst].effect, nullptr);
        EXPECT_EQ(Block(0).entries[burst].effect->userId, 180);
        heights.push_back(Block(0).entries[burst].y);
    }
    for (const SBurstEntry& entry : Block(0).entries) EXPECT_FLOAT_EQ(entry.time, 0.0f);
    // The five positions' heights on the ellipse: |t| of 198, 154, 110, 66 and 22 on either side.
    std::vector<std::int16_t> expected;
    for (float t : {198.0f, 154.0f, 110.0f, 66.0f, 22.0f})
        expected.push_back(static_cast<std::int16_t>(std::sqrt(40000.0f - t * t * 40000.0f / 48400.0f) + 276.0f));
    std::sort(heights.begin(), heights.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heights, expected);
    EXPECT_EQ(Block(0).side, firstSide ^ 1) << "the emptied bag turned the fan";
    EXPECT_EQ(Block(0).bag.count, 5);

    battle->ShowBurst(0, &attack);
    EXPECT_EQ(Block(0).slot, 0);
    EXPECT_EQ(LiveInstances(), 5) << "entry 0's effect was released for the new one";
    ASSERT_NE(Block(0).entries[0].effect, nullptr);
    EXPECT_EQ(Block(0).entries[0].effect->userId, 180);
    EXPECT_EQ(Block(0).bag.count, 4);
    EXPECT_EQ(Shown(Block(0)), 5);

    CAttackInstance& other = Attack(2 * 9 + 1);
    battle->ShowBurst(0, &other);
    EXPECT_EQ(Shown(Block(0)), 1) << "another variant code starts a new set";
    EXPECT_EQ(LiveInstances(), 1);
    EXPECT_EQ(Block(0).entries[0].effect->userId, 173) << "kinds 7 to 13 share the first effect";
}

// The bag hands out each of its five positions once; with one left it needs no draw, with none it gives 0.
TEST_F(BattleBurstsTest, BagGivesEachPositionOnce) {
    BurstBag bag{};
    bag.Refill();
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 4; ++i) drawn.push_back(bag.Draw());
    const std::uint32_t state = RandomState;
    drawn.push_back(bag.Draw());
    EXPECT_EQ(RandomState, state) << "the last position takes no draw";
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bag.count, 0);
    EXPECT_EQ(bag.Draw(), 0);
}

// A plain burst grows to its size and springs out by 1.2 of the push-out distance in the first 0.6 of
// its grow time, then settles back to 1; a variant burst stands at its size from the start. The screen
// position is the design point pushed away from (640, 276), scaled to the back buffer around its centre.
TEST_F(BattleBurstsTest, PlaceBurstSpringsOutAndSettles) {
    struct SCase {
        float time;
        std::uint32_t variant;
        float scale;
        float push;
    };
    // Grow time 12 frames: 0.2 s, its first 0.6 at 0.12 s; base scale 0.25.
    const SCase cases[] = {
        {0.0f, 0, 0.25f, 0.0f},  {0.06f, 0, 0.625f, 0.6f}, {0.12f, 0, 1.0f, 1.2f},
        {0.16f, 0, 1.0f, 1.1f},  {0.2f, 0, 1.0f, 1.0f},    {0.3f, 0, 1.0f, 1.0f},
        {0.0f, 1, 1.0f, 1.0f},
    };
    CEffectInstance effect;
    for (const SCase& c : cases) {
        SBurstEntry entry = {c.time, 940, 276, 2.0f, &effect};
        CBattleManager::PlaceBurst(entry, c.variant);
        EXPECT_NEAR(effect.localMatrix.m[0][0], c.scale * 2.0f, 1e-4f) << c.time << " " << c.variant;
        EXPECT_NEAR(effect.localMatrix.m[2][2], c.scale * 2.0f, 1e-4f);
        EXPECT_NEAR(effect.localMatrix.m[3][0], 300.0f + 40.0f * c.push, 1e-3f) << c.time;
        EXPECT_NEAR(effect.localMatrix.m[3][1], 84.0f, 1e-3f);
        EXPECT_FLOAT_EQ(effect.localMatrix.m[3][2], -64.0f);
    }
}

// Bursts age by the real step and go at the end of their life (60 frames here); once none is left the
// block's set is none. Clearing stops and forgets every burst, a kept effect forgotten without a stop.
TEST_F(BattleBurstsTest, BurstsExpireAndClear) {
    SetUpStorage();
    battle->ShowBurst(1, &Attack(0));
    CEffectInstance* effect = Block(1).entries[0].effect;
    ASSERT_NE(effect, nullptr);
    battle->UpdateScreenBursts(0.5f);
    EXPECT_FLOAT_EQ(Block(1).entries[0].time, 0.5f);
    EXPECT_EQ(Block(1).kind, 0);
    battle->UpdateScreenBursts(0.5f);
    EXPECT_EQ(Block(1).entries[0].effect, nullptr);
    EXPECT_NE(effect->flags & CEffectInstance::kFlagStopRequested, 0u);
    EXPECT_EQ(Block(1).kind, SBurstBlock::kNoKind);

    battle->ShowBurst(1, &Attack(1));
    battle->ShowBurst(1, &Attack(1));
    ASSERT_EQ(Shown(Block(1)), 2);
    Block(1).entries[1].effect->flags |= CEffectInstance::kFlagKeep;
    CEffectInstance* kept = Block(1).entries[1].effect;
    battle->ClearBursts(1);
    EXPECT_EQ(Shown(Block(1)), 0);
    EXPECT_EQ(Block(1).kind, SBurstBlock::kNoKind);
    EXPECT_EQ(kept->flags & CEffectInstance::kFlagStopRequested, 0u) << "a kept effect is not stopped";
}

}  // namespace
