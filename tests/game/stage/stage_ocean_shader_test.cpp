// The stage's water shader: made plain or with accessories from a water archive, its view parameter from
// the stage's water surface, the extra sequence it never keeps, and the EnvMap accessory that sends the
// reflection terms without a reflection texture.
#include "game/stage/stage_ocean_shader.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/scene/camera.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/stage_shaders.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tools/content/sample_shaders.h"

namespace {

using zuno::COceanShader;

// Adds a water surface and a camera to the shader fixture. Each test makes its own shader, which
// is dropped before the surface in TearDown.
class StageOceanShaderTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        // The 36000 passed here comes back in the water view parameter as its reciprocal.
        surface = COceanSurface::CreateOceanSurface(device, &heap, 4, 4, 10000.0f, 10000.0f, 100.0f, 1,
                                                    36000.0f, 0, S_WATER_WORKERS{3, 1});
        ASSERT_NE(surface, nullptr);
        surface->waterHeight = 10.0f;
        // From eye to target the horizontal offset is (300, 400), with length 500, so the
        // flattened view direction is (0.6, 0.8). The 500 of height does not enter into it.
        const zuno::S_VECTOR4 eye = {0.0f, 500.0f, 0.0f, 1.0f};
        const zuno::S_VECTOR4 target = {300.0f, 0.0f, 400.0f, 1.0f};
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 40000.0f, 16.0f / 9.0f, 0.0f);
    }
    void TearDown() override {
        Drop(shader);
        if (surface != nullptr) surface->Release();
        ReleaseStageAccessoryCreators();
        StageShaderTest::TearDown();
    }

    static content::SShaderFile WaterArchive() {
        return content::SampleShaderFile(content::kSampleOceanShaderId);
    }

    // Runs the setup calls that precede a draw, in order; parameter values are read only after it.
    void DrawSetUp() {
        ASSERT_TRUE(shader->SetTextures(surface));
        ASSERT_TRUE(shader->SetupReflectionCameras(surface, &view));
        ASSERT_TRUE(shader->SetViewParameters(surface, &view));
        ASSERT_TRUE(shader->BindWaterMaterial(surface));
    }

    // Points into the shader's first parameter table, so it holds only as long as the shader does.
    const float* Parameter(std::int32_t index) const {
        return shader->parameterTables[0]->Entry(index).value.floats;
    }
    // Looks at the dirty bit of one parameter, which tells whether the setup wrote it at all,
    // whatever the value.
    bool Sent(std::int32_t index) const {
        return (shader->parameterTables[0]->dirty & zuno::ShaderParamBit(index)) != 0;
    }

    COceanSurface* surface = nullptr;
    zuno::CCamera view;
    CStageOceanShader* shader = nullptr;
};

TEST_F(StageOceanShaderTest, TheWaterViewParameterComesFromTheSurface) {
    shader = CreateStageOceanShader(device, Archive(WaterArchive()), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->parameterTables[0]->entryCount,
              static_cast<std::uint32_t>(CStageOceanShader::kParameterCount));
    DrawSetUp();
    // Flattened view direction, then 1 / 36000, then the water height of 10 given in SetUp.
    EXPECT_EQ(std::vector<float>(Parameter(CStageOceanShader::kWaterView),
                                 Parameter(CStageOceanShader::kWaterView) + 4),
              (std::vector<float>{0.6f, 0.8f, 1.0f / 36000.0f, 10.0f}));
    // The ocean shader's own parameters follow.
    EXPECT_EQ(Parameter(COceanShader::kEye)[1], 500.0f);
    EXPECT_EQ(shader->time, 0.0f);
}

// With neither the accessory nor a reflection texture, setup succeeds but leaves both the
// reflection and refraction terms unwritten.
TEST_F(StageOceanShaderTest, WithoutAccessoriesNoEnvMapAndNoReflectionTermsWithoutTheTexture) {
    shader = CreateStageOceanShader(device, Archive(WaterArchive()), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->FindAccessory("EnvMap"), nullptr);
    EXPECT_EQ(shader->envMap, 0);
    DrawSetUp();
    EXPECT_FALSE(Sent(COceanShader::kReflection));
    EXPECT_FALSE(Sent(COceanShader::kRefraction));
}

TEST_F(StageOceanShaderTest, AnEnvMapAccessorySendsTheReflectionTerms) {
    // Has to come before the shader is made: the archive marks EnvMap as required, so its creator
    // must be known by then.
    RegisterStageAccessoryCreators();
    content::SShaderFile file = WaterArchive();
    file.accessories = {{"EnvMap",
                         zuno::kAccessoryRequired,
                         {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}}}};
    shader = CreateStageOceanShader(device, Archive(file), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->FindAccessory("EnvMap"), nullptr);
    // This switch, 0 in the plain shader, is what lets the reflection terms through without a
    // texture.
    EXPECT_EQ(shader->envMap, 1);
    DrawSetUp();
    EXPECT_TRUE(Sent(COceanShader::kReflection));
    EXPECT_FLOAT_EQ(Parameter(COceanShader::kReflection)[2], 0.1f);
    // The decorated shader draws like the plain one.
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    ASSERT_TRUE(shader->Begin());
    ASSERT_TRUE(shader->BeginPass(0));
    // Committed between BeginPass and EndPass, while the pass is open.
    EXPECT_TRUE(shader->CommitChanges());
    EXPECT_EQ(shader->flags & zuno::kShaderFlagAccessoriesApplied, 0u);
    shader->EndPass();
    shader->End();
    device->EndFrame();
}

TEST_F(StageOceanShaderTest, TheExtraSequenceIsDroppedWhenTexturesAreTaken) {
    shader = CreateStageOceanShader(device, Archive(WaterArchive()), &heap);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->extraSequence, nullptr);
    // Frame -1 goes with having no sequence.
    EXPECT_EQ(shader->extraFrame, -1);
    DrawSetUp();
    EXPECT_EQ(shader->extraSequence, nullptr);
    EXPECT_EQ(shader->texturesSet, 1);
}

// Both failures, a required accessory that no creator knows and a missing archive, return null
// instead of a partly built shader. The shader member stays null, so TearDown has only the surface
// to release.
TEST_F(StageOceanShaderTest, AnArchiveThatCannotBeSetUpMakesNoShader) {
    content::SShaderFile file = WaterArchive();
    file.accessories = {{"NoSuchAccessory", zuno::kAccessoryRequired, {}}};
    EXPECT_EQ(CreateStageOceanShader(device, Archive(file), &heap), nullptr);
    EXPECT_EQ(CreateStageOceanShader(device, nullptr, &heap), nullptr);
}

}  // namespace
