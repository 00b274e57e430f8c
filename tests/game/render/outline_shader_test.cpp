/*
 * Checks how the outline shader turns a scene view's camera into its view info parameter, and
 * which parameters its initialisation resets. The fixture builds the shader from a default shader
 * file that is written and read back in memory. Each test then changes the state manager's view
 * block or the parameter table directly and reads the resulting values out of the table. The view
 * block may point at objects on a test's stack, so the teardown clears it before the shader is
 * destroyed.
 */
#include "game/render/outline_shader.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

class OutlineShaderTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        shader = zuno::CreateShader<COutlineShader>(device, ReadArchive(content::SShaderFile{}), nullptr);
        ASSERT_NE(shader, nullptr);
        table = shader->parameterTables[0];
        ASSERT_NE(table, nullptr);
    }

    void TearDown() override {
        // GoogleTest runs the teardown even when an assertion in SetUp stopped it half-way, so
        // either pointer can still be null here.
        if (shader != nullptr) {
            shader->stateManager->viewBlock = nullptr;
            shader->Destroy();
        }
        if (device != nullptr) device->Release();
        GraphicsDeviceTest::TearDown();
    }

    static zuno::CShaderFile* ReadArchive(const content::SShaderFile& file) {
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return zuno::ReadShaderArchive(&stream, nullptr);
    }

    std::vector<float> Floats(std::int32_t index, std::int32_t count) const {
        const float* f = table->Entry(index).value.floats;
        return std::vector<float>(f, f + count);
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    COutlineShader* shader = nullptr;
    zuno::CShaderParameterTable* table = nullptr;
};

TEST_F(OutlineShaderTest, TheCamerasProjectionShapeBecomesTheViewInfo) {
    zuno::S_CAMERA camera{};
    camera.fieldOfView = 1.0f;
    camera.aspect = 16.0f / 9.0f;
    camera.nearClip = 10.0f;
    camera.farClip = 1000.0f;
    zuno::S_SHADER_VIEW view{};
    view.camera = &camera;
    shader->stateManager->viewBlock = &view;
    ASSERT_TRUE(shader->CommitChanges());
    const float t = std::tan(0.5f);
    // With t = tan(0.5), about 0.5463, this gives roughly 1.9424, -1.0926, 1.0101 and 10.101. The
    // height term is negative and the last two depend on the clip distances alone.
    const std::vector<float> expected = {2.0f * t * camera.aspect, -2.0f * t, 1000.0f / 990.0f,
                                         10.0f * 1000.0f / 990.0f};
    const std::vector<float> actual = Floats(COutlineShader::kViewInfo, 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;

    // Without a camera the last value stays.
    view.camera = nullptr;
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_EQ(Floats(COutlineShader::kViewInfo, 4), actual);
    // Having no view block at all is the second way to be without a camera. The commit still
    // succeeds and leaves the four floats as they were.
    shader->stateManager->viewBlock = nullptr;
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_EQ(Floats(COutlineShader::kViewInfo, 4), actual);
}

TEST_F(OutlineShaderTest, InitialisingZeroesAllButTheLightAccent) {
    EXPECT_EQ(table->entryCount, 6u);
    const float one = 1.0f;
    // Puts a one into the first float of each parameter, so that a zero found later was written by
    // the initialisation and a one that is still there was left alone.
    for (std::int32_t i = 0; i < COutlineShader::kParameterCount; ++i)
        zuno::SetShaderParamFloats(table, i, &one, 1);
    shader->viewInfo = {1, 1, 1, 1};
    ASSERT_TRUE(shader->InitializeParameters());
    EXPECT_EQ(Floats(COutlineShader::kViewInfo, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(shader->viewInfo.x, 0.0f);
    EXPECT_EQ(Floats(COutlineShader::kIntensity, 1)[0], 0.0f);
    EXPECT_EQ(Floats(COutlineShader::kThicknessLimit, 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(Floats(COutlineShader::kZSensitivity, 1)[0], 0.0f);
    EXPECT_EQ(table->Entry(COutlineShader::kInvisible).value.ints[0], 0);
    EXPECT_EQ(Floats(COutlineShader::kLightAccentMin, 1)[0], 1.0f) << "left as it was";
}

}  // namespace
}  // namespace zuno_test
