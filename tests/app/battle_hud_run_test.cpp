// The battle HUD in a battle played on the sample content: the load steps make it for the sample stage's map,
// the battle state updates it once and draws it twice every frame, and the session's release takes it down.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/dx9_tex_context.h"
#include "tools/content/sample_hud.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"

namespace {

constexpr int kHudFrames = 120;

class BattleHudRunTest : public CBattlePlayFixture {};

TEST_F(BattleHudRunTest, TheHudStandsForTheStageRunsEveryFrameAndGoesWithTheSession) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    SBattleHud& hud = GetBattleHud();
    // The four packs of the sample stage's map, held here too so that their release can be seen.
    zuno::CDX9TexContext* packs[kHudPackCount] = {};
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) {
        packs[pack] = GetHudTexturePack(pack);
        ASSERT_NE(packs[pack], nullptr) << pack;
        packs[pack]->AddRef();
    }
    CBattleMap* map = GetBattleMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->ready, 1);
    EXPECT_EQ(map->stage, content::kSampleMapNumber);
    EXPECT_EQ(hud.messageFlag, 1);
    for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
        EXPECT_EQ(hud.slots[slot] != nullptr, slot == kHudUnitIcons) << slot;
    }
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    ASSERT_NE(BattleState(), nullptr);

    CWatchdog watchdog("the HUD run");
    // Each frame one update turns the update slot and the two draws turn the draw slot once. Through the
    // opening the mission holds the battle and the frame driver chooses HUD mode 3, whose word gates nothing;
    // in play it is mode 0, and the single player's map shows the whole map.
    CStateBattle* state = BattleState();
    int updates = 0;
    int draws = 0;
    int heldFrames = 0;
    int playFrames = 0;
    int frame = 0;
    for (; playFrames < kHudFrames && frame < 10 * kHudFrames; ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        const std::int32_t updateSlot = hud.updateSlot;
        const std::int32_t drawSlot = hud.drawSlot;
        Frame();
        GetPadState(0).pressed = 0;
        ASSERT_EQ(VisibleStateId(), CStateBattle::kId) << "frame " << frame;
        if (hud.updateSlot != updateSlot) ++updates;
        if (hud.drawSlot != drawSlot) ++draws;
        EXPECT_EQ(map->mode[0][drawSlot], CBattleMap::kModeWholeMap) << "frame " << frame;
        const std::uint32_t mode = GetProgressRecord()->hudMode;
        if (mode == 3) {
            ++heldFrames;
            EXPECT_EQ(hud.flagWord, 0x80000u) << "frame " << frame;
        } else if (state->phase == CStateBattle::kPhasePlay) {
            ++playFrames;
            EXPECT_EQ(mode, 0u) << "frame " << frame;
            EXPECT_EQ(hud.flagWord, 0xFFFFFFFFu) << "frame " << frame;
        }
    }
    EXPECT_EQ(playFrames, kHudFrames);
    EXPECT_GT(heldFrames, 0);
    EXPECT_EQ(updates, frame);
    EXPECT_EQ(draws, frame);

    GetGameSystemManager()->ReleaseSession();
    EXPECT_EQ(GetBattleMap(), nullptr);
    EXPECT_EQ(hud.messageFlag, 0);
    for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) EXPECT_EQ(hud.slots[slot], nullptr) << slot;
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) {
        EXPECT_EQ(GetHudTexturePack(pack), nullptr) << pack;
        EXPECT_EQ(packs[pack]->GetRefCount(), 1) << pack;
        packs[pack]->Release();
    }
}

}  // namespace
