#include "ui/fx/screen_fx_manager.h"

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"
#include "ui/fx/screen_fade.h"

namespace {

// The frame's screen-effect update is what carries the slot-0 fade to its end.
TEST(ScreenFxManager, UpdateAdvancesTheSlotZeroFade) {
    CScreenFade* fade = GetScreenFade();
    fade->ResetLayout();
    fade->FadeOutTimed(0.2f);
    CScreenFxManager* manager = GetScreenFxManager();
    manager->Update(0.15f);
    EXPECT_TRUE(fade->IsSlotBusy(0));
    EXPECT_FLOAT_EQ(fade->remaining, 0.05f);
    manager->Update(0.1f);
    EXPECT_FALSE(fade->IsSlotBusy(0));
    EXPECT_EQ(fade->state, CScreenFade::kIdle);
    TakeSeamCalls();
}

}  // namespace
