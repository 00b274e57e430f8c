/*
 * Checks how light-map parameter sets write their values into one parameter table that the live
 * sets share. The tests make sets, apply them, and read back the table's entries or its dirty
 * bits. Apply creates the table when there is none, and it goes when the last set is released, so
 * its pointer must be fetched again after that. The default and the current set are global and
 * hold references of their own, which is why the fixture releases them after each test and then
 * checks that the table is gone.
 */
#include "engine/render/light_map_parameter.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/render/shader_parameter_table.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CLightMapParameter;
using zuno::CShaderParameterTable;

class LightMapParameterTest : public GraphicsDeviceTest {
protected:
    void TearDown() override {
        // This drops the global sets only. A set that a test made with Create and did not release
        // keeps the table alive and fails the check that follows.
        zuno::ReleaseLightMapParameters();
        EXPECT_EQ(zuno::GetLightMapParameterTable(), nullptr) << "a light-map set was left alive";
        GraphicsDeviceTest::TearDown();
    }

    // Asks for the table on each call and needs it to exist, so an Apply must have run first.
    static const zuno::S_SHADER_PARAMETER_ENTRY& Entry(std::int32_t index) {
        return zuno::GetLightMapParameterTable()->Entry(index);
    }
    static void ExpectFloats(std::int32_t index, float x, float y, float z) {
        const zuno::S_SHADER_PARAMETER_ENTRY& entry = Entry(index);
        // The source is checked too, because an entry bound to a buffer keeps its data outside
        // value.floats.
        EXPECT_EQ(entry.source, zuno::kShaderSourceInline) << index;
        EXPECT_EQ(entry.value.floats[0], x) << index;
        EXPECT_EQ(entry.value.floats[1], y) << index;
        EXPECT_EQ(entry.value.floats[2], z) << index;
    }
};

TEST_F(LightMapParameterTest, TheStageDefaultBecomesCurrentWithItsRangeAndNeutralScalers) {
    zuno::CreateDefaultLightMapParameter();
    CLightMapParameter* set = zuno::GetDefaultLightMapParameter();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(zuno::GetCurrentLightMapParameter(), set);
    // One reference belongs to the default and one to the current set, which are the same object
    // here.
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(set->stageSize[0], 70000.0f);
    EXPECT_EQ(set->stageSize[1], 70000.0f);
    EXPECT_EQ(set->applyAlbedo, 1);
    EXPECT_EQ(set->needsTexture, 1);

    // Applied once without a texture: only the third diffuse and specular scalers stay, no shadow.
    ASSERT_NE(zuno::GetLightMapParameterTable(), nullptr);
    EXPECT_EQ(Entry(zuno::kLightMapStageSize).value.floats[0], 70000.0f);
    EXPECT_EQ(Entry(zuno::kLightMapStageSize).value.floats[1], 70000.0f);
    // The table stores the opposite sense of the field: applyAlbedo 1 is written as 0, and
    // applyAlbedo 0 as 1.
    EXPECT_EQ(Entry(zuno::kLightMapIgnoreAlbedo).value.ints[0], 0);
    for (std::int32_t group = 0; group < CLightMapParameter::kGroupCount; ++group) {
        // Groups 2 and 9 are the third diffuse and the third specular scaler.
        const float one = group == 2 || group == 9 ? 1.0f : 0.0f;
        ExpectFloats(zuno::kLightMapDiffuseScaler0 + group, one, one, one);
    }

    // The next stage's default takes the place of the current one, which goes.
    zuno::CreateDefaultLightMapParameter();
    CLightMapParameter* next = zuno::GetDefaultLightMapParameter();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(zuno::GetCurrentLightMapParameter(), next);
    EXPECT_EQ(next->GetRefCount(), 2);
}

TEST_F(LightMapParameterTest, ApplyWritesTheSetAndMarksOnlyWhatChanged) {
    CLightMapParameter* set = CLightMapParameter::Create();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->groups[0].x, 1.0f);
    EXPECT_EQ(set->groups[1].x, 0.0f);
    // Distinct powers of two compare exactly as floats and would show swapped components. Group 10
    // is the one that lands in the shadow scaler.
    set->groups[10] = {0.5f, 0.25f, 0.125f, 1.0f};
    set->applyAlbedo = 0;
    set->swapR2A = 1;
    set->maxOcclusion = 0.75f;

    set->Apply(true, true);
    CShaderParameterTable* table = zuno::GetLightMapParameterTable();
    ASSERT_NE(table, nullptr);
    ExpectFloats(zuno::kLightMapDiffuseScaler0, 1.0f, 1.0f, 1.0f);
    ExpectFloats(zuno::kLightMapShadowScaler, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(Entry(zuno::kLightMapIgnoreAlbedo).value.ints[0], 1);
    EXPECT_EQ(Entry(zuno::kLightMapSwapR2A).value.ints[0], 1);
    EXPECT_EQ(Entry(zuno::kLightMapMaxOcclusion).value.floats[0], 0.75f);

    // With the bits cleared first, an Apply of unchanged values must leave them all clear.
    table->dirty = 0;
    set->Apply(true, true);
    EXPECT_EQ(table->dirty, 0u);
    // The scene switch off zeroes the shadow scaler alone.
    set->Apply(true, false);
    EXPECT_EQ(table->dirty, zuno::ShaderParamBit(zuno::kLightMapShadowScaler));
    ExpectFloats(zuno::kLightMapShadowScaler, 0.0f, 0.0f, 0.0f);

    // The last live set takes the shared table with it; the next Apply makes it again.
    EXPECT_EQ(set->Release(), 0);
    EXPECT_EQ(zuno::GetLightMapParameterTable(), nullptr);
    CLightMapParameter* again = CLightMapParameter::Create();
    ASSERT_NE(again, nullptr);
    again->Apply(true, true);
    EXPECT_NE(zuno::GetLightMapParameterTable(), nullptr);
    EXPECT_EQ(again->Release(), 0);
}

TEST_F(LightMapParameterTest, TheNeutralResetKeepsTheShadowScalerAndTheOtherFields) {
    CLightMapParameter* set = CLightMapParameter::Create();
    ASSERT_NE(set, nullptr);
    // 0.5 is neither of the values a reset writes, so a group that still holds it was left alone.
    for (zuno::S_VECTOR4& group : set->groups) group = {0.5f, 0.5f, 0.5f, 0.5f};
    set->ownAmbient[0] = 0.25f;
    set->stageSize[0] = 9.0f;
    set->SetNeutral();
    for (std::int32_t group = 0; group < CLightMapParameter::kGroupCount; ++group) {
        // These are not the groups that a draw without a texture sets to one, which are 2 and 9.
        // After the reset, group 0 has x and z at 0, group 3 has them at 1, both have w at 1, and
        // group 10 keeps 0.5 throughout.
        const bool one = group == 1 || group == 3 || group == 8;
        const bool kept = group == 10;
        const float value = one ? 1.0f : kept ? 0.5f : 0.0f;
        EXPECT_EQ(set->groups[group].x, value) << group;
        EXPECT_EQ(set->groups[group].z, value) << group;
        EXPECT_EQ(set->groups[group].w, kept ? 0.5f : 1.0f) << group;
    }
    EXPECT_EQ(set->ownAmbient[0], 0.25f);
    EXPECT_EQ(set->stageSize[0], 9.0f);
    EXPECT_EQ(set->Release(), 0);
}

TEST_F(LightMapParameterTest, WithoutAnEngineSystemNoSetIsMade) {
    while (zuno::CDX9System* left = zuno::CDX9System::GetSystem()) left->Release();
    // The loop above releases until no system is left, since one Release need not be the last.
    // Create then answers with null, and the default's creation leaves both global pointers null.
    EXPECT_EQ(CLightMapParameter::Create(), nullptr);
    zuno::CreateDefaultLightMapParameter();
    EXPECT_EQ(zuno::GetDefaultLightMapParameter(), nullptr);
    EXPECT_EQ(zuno::GetCurrentLightMapParameter(), nullptr);
}

}  // namespace
}  // namespace zuno_test
