#include "game/stage/stage_materials.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/hash_name.h"
#include "game/stage/scene_render_settings.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using StageMaterialsTest = zuno_test::GraphicsDeviceTest;

TEST_F(StageMaterialsTest, TheMaterialClockKeepsItsPeriodAndCountsTheTurns) {
    zuno::CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(manager, nullptr);
    const struct {
        float period;
        float t;
        zuno::S_VECTOR4 clock;
    } cases[] = {{10.0f, 25.0f, {5, 2, 10, 0}},
                 {3600.0f, 100.0f, {100, 0, 3600, 0}},
                 {10.0f, 30.0f, {0, 3, 10, 0}},
                 // No period: the clock stands as it was.
                 {0.0f, 25.0f, {7, 1, 0, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const zuno::S_VECTOR4 start = {7, 1, c.period, 4};
        zuno::SetShaderParamFloat4(manager->drawTable, zuno::kDrawTimer, &start);
        SetMaterialTime(c.t);
        const float* clock = manager->drawTable->Entry(zuno::kDrawTimer).value.floats;
        EXPECT_FLOAT_EQ(clock[0], c.clock.x);
        EXPECT_FLOAT_EQ(clock[1], c.clock.y);
        EXPECT_FLOAT_EQ(clock[2], c.clock.z);
        EXPECT_FLOAT_EQ(clock[3], c.clock.w);
    }
    SetMaterialTime(5.0f);
    manager->Release();
    SetMaterialTime(5.0f);
}

TEST(StageTechniqueKeysTest, TheRecordHoldsTheSeventeenHashesInFieldOrderAndLeavesTheGaps) {
    STechniqueKeyRecord record;
    std::uint32_t* words = reinterpret_cast<std::uint32_t*>(&record);
    constexpr std::size_t kWords = sizeof(record) / sizeof(std::uint32_t);
    static_assert(kWords == 22);
    for (std::size_t i = 0; i < kWords; ++i) words[i] = 0xDEADBEEFu;
    WriteStageTechniqueKeys(&record);
    const char* names[] = {"ObjectSTD", "STD-Lm",  nullptr,     "ObjectSTD-N", "STD-Ef",    "STD-EfN",
                           nullptr,     nullptr,   "STD-T0",    "OBJ-Tc",      "STD-NT0Tn", "STD-C",
                           nullptr,     nullptr,   "STD-NT0",   "STD-NTn",     "STD-EfLm",  "STD-LmT0T1",
                           "STD-LmT0",  "STD-LmN", "STD-EfLmN", "STD-LmNT0Tn"};
    static_assert(std::size(names) == kWords);
    for (std::size_t i = 0; i < kWords; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i], names[i] != nullptr ? zuno::HashName(names[i]) : 0xDEADBEEFu);
    }
}

}  // namespace
