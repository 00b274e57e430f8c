/*
 * Checks how CopyViewEffectParams stores three values in the render settings slot of a view,
 * together with the settings' common value. The first value passes unchanged, the amount is held
 * between 0 and 0.2, and the steps lose their fraction and are held between 0 and 12. The fixture
 * creates the settings that the function looks up for itself, so a test can also take them away.
 */
#include "game/data/view_effect_params.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "game/stage/scene_render_settings.h"
#include "tests/support/engine_fixture.h"

namespace {

class ViewEffectParamsTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        settings = CreateSceneRenderSettings(Heap(), 400, Heap());
        ASSERT_NE(settings, nullptr);
        settings->commonValue = 0xA1B2C3D4u;
    }
    void TearDown() override {
        ReleaseSceneRenderSettings();
        CEngineFixture::TearDown();
    }

    CSceneRenderSettings* settings = nullptr;
};

TEST_F(ViewEffectParamsTest, ClampsTheAmountAndTheWholeStepsIntoTheViewsSlot) {
    struct SCase {
        float amount;
        float steps;
        float expectedAmount;
        std::int32_t expectedSteps;
    };
    // 11.99 steps become 11, so the fraction is cut and not rounded. 3.0e9 is more than an int32
    // can hold, so the limit of 12 has to apply before the conversion.
    const SCase cases[] = {
        {0.1f, 20.7f, 0.1f, 12}, {0.5f, -3.0f, 0.2f, 0},   {-1.0f, 5.9f, 0.0f, 5},
        {0.2f, 12.0f, 0.2f, 12}, {0.0f, 11.99f, 0.0f, 11}, {0.05f, 3.0e9f, 0.05f, 12},
    };
    for (std::int32_t view = 0; view < CSceneRenderSettings::kViewCount; ++view) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "view " << view << ": " << c.amount << ", " << c.steps);
            for (SViewEffectSlot& cleared : settings->effectSlots) cleared = {};
            CopyViewEffectParams({-7, c.amount, c.steps}, view);
            const SViewEffectSlot& slot = settings->effectSlots[view];
            EXPECT_EQ(slot.value, -7);
            EXPECT_FLOAT_EQ(slot.amount, c.expectedAmount);
            EXPECT_EQ(slot.steps, c.expectedSteps);
            for (std::uint32_t word : slot.common) EXPECT_EQ(word, 0xA1B2C3D4u);
            // With two views, 1 - view is the other one; its slot was cleared above and has to
            // stay so.
            const SViewEffectSlot& other = settings->effectSlots[1 - view];
            EXPECT_EQ(other.value, 0);
        }
    }
}

TEST_F(ViewEffectParamsTest, AnotherViewOrNoSettingsWritesNothing) {
    for (std::int32_t view : {-1, 2}) CopyViewEffectParams({5, 0.1f, 3.0f}, view);
    const SViewEffectSlot untouched[CSceneRenderSettings::kViewCount] = {};
    EXPECT_EQ(std::memcmp(settings->effectSlots, untouched, sizeof(untouched)), 0);

    ReleaseSceneRenderSettings();
    CopyViewEffectParams({5, 0.1f, 3.0f}, 0);
    EXPECT_EQ(GetSceneRenderSettings(), nullptr);
}

}  // namespace
