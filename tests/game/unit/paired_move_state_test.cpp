#include "game/unit/paired_move_state.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

TEST(PairedMoveStateTest, ResetGoesIdleAndDropsEffectsImagesAndOfficerButKeepsTheCanvas) {
    auto* canvas = reinterpret_cast<C2DCanvas*>(std::uintptr_t{0x1000});
    auto* effect = reinterpret_cast<CEffectInstance*>(std::uintptr_t{0x2000});
    CUnit officer;
    int image = 0;
    CPairedMoveState state;
    state.canvas = canvas;
    state.partnerStep = 3;
    state.extraCount = 2;
    state.phase = 4;
    state.frame = 9;
    state.effectA = effect;
    state.effectB = effect;
    state.leaderImage = &image;
    state.currentOfficer = &officer;
    state.Reset();
    EXPECT_EQ(state.canvas, canvas);
    EXPECT_EQ(state.partnerStep, 0);
    EXPECT_EQ(state.extraCount, 0);
    EXPECT_EQ(state.stepPending, 1);
    EXPECT_EQ(state.phase, CPairedMoveState::kPhaseIdle);
    EXPECT_EQ(state.frame, -1);
    EXPECT_EQ(state.effectA, nullptr);
    EXPECT_EQ(state.effectB, nullptr);
    EXPECT_EQ(state.leaderImage, nullptr);
    EXPECT_EQ(state.currentOfficer, nullptr);
}

}  // namespace
