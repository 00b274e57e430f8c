#include "game/render/shader_constant_setters.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader_parameter_table.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace zuno_test {
namespace {

using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;
using zuno::CShaderParameterTable;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;

constexpr S_SHADER_PARAMETER_DESC kParameters[] = {
    {"gain", 3, zuno::kShaderParamFloat, 0},
    {"offset", 3, zuno::kShaderParamFloat3, 0},
};
constexpr S_SHADER_PARAMETER_DESC_NODE kDescription = {nullptr, 0, 2, kParameters};

TEST(GameShaderSetters, SingleFloatsAndFloat3sAreStoredAndMarkedOnlyWhenTheyChange) {
    zuno::TShaderParameterTableStorage<2> storage{};
    CShaderParameterTable& table = storage.table;
    table.Initialize(&kDescription);

    SetShaderParamFloat(&table, 0, 0.0f);
    SetShaderParamFloat3(&table, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(table.dirty, 0u) << "the inline values start at zero";

    SetShaderParamFloat(&table, 0, 2.5f);
    SetShaderParamFloat3(&table, 1, 1, 2, 3);
    EXPECT_EQ(table.dirty, 3u);
    EXPECT_EQ(table.Entry(0).value.floats[0], 2.5f);
    EXPECT_EQ(table.Entry(1).value.floats[2], 3.0f);
    EXPECT_EQ(table.Entry(1).dirtyLength, 0) << "the span is left alone";

    table.dirty = 0;
    SetShaderParamFloat(&table, 0, 2.5f);
    SetShaderParamFloat3(&table, 1, 1, 2, 3);
    EXPECT_EQ(table.dirty, 0u);
    SetShaderParamFloat3(&table, 1, 1, 2, 4);
    EXPECT_EQ(table.dirty, 2u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    SetShaderParamFloat(&table, 0, nan);
    table.dirty = 0;
    SetShaderParamFloat(&table, 0, nan);
    EXPECT_EQ(table.dirty, 1u) << "a NaN never compares equal";
}

class GameShaderForwardTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    std::vector<std::uint32_t> Code(content::EShaderStage stage, const content::SShaderConstant& constant) {
        content::CShaderCodeWriter writer(stage, 3, 0);
        writer.AddConstant(constant);
        EXPECT_TRUE(writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u}));
        return writer.Write();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
};

TEST_F(GameShaderForwardTest, ForwardsReachTheBoundProgramsConstantTables) {
    const zuno::S_MATRIX44 matrix = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const float pair[2] = {0.5f, 0.25f};
    // Nothing is bound yet: the forwards do nothing.
    SetVertexShaderMatrix(device, 1, &matrix);
    SetPixelShaderFloat(device, 1, 1.0f);
    SetPixelShaderValue(device, 1, pair, sizeof(pair));

    const std::vector<std::uint32_t> vertexCode =
        Code(content::EShaderStage::Vertex,
             {"world", EShaderRegisterSet::Float4, 8, 4, EShaderConstantClass::MatrixRows,
              EShaderConstantType::Float, 4, 4, 1});
    zuno::CDX9HLVertexShader* vertex =
        device->CreateVertexShader(vertexCode.data(), static_cast<std::uint32_t>(vertexCode.size() * 4));
    const std::vector<std::uint32_t> pixelCode = Code(
        content::EShaderStage::Pixel, {"uv", EShaderRegisterSet::Float4, 3, 1, EShaderConstantClass::Vector,
                                       EShaderConstantType::Float, 1, 2, 1});
    zuno::CDX9HLPixelShader* pixel =
        device->CreatePixelShader(pixelCode.data(), static_cast<std::uint32_t>(pixelCode.size() * 4));
    ASSERT_TRUE(vertex != nullptr && pixel != nullptr);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    const std::uint32_t world = vertex->GetConstantTable()->GetConstantByName(0, "world");
    const std::uint32_t uv = pixel->GetConstantTable()->GetConstantByName(0, "uv");

    SetVertexShaderMatrix(device, world, &matrix);
    float rows[16] = {};
    device->GetD3DDevice()->GetVertexShaderConstantF(8, rows, 4);
    EXPECT_EQ(rows[4], 5.0f);
    EXPECT_EQ(rows[15], 16.0f);

    SetPixelShaderValue(device, uv, pair, sizeof(pair));
    float value[4] = {};
    device->GetD3DDevice()->GetPixelShaderConstantF(3, value, 1);
    EXPECT_EQ(value[0], 0.5f);
    EXPECT_EQ(value[1], 0.25f);
    SetPixelShaderFloat(device, uv, 2.0f);
    device->GetD3DDevice()->GetPixelShaderConstantF(3, value, 1);
    EXPECT_EQ(value[0], 2.0f);

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertex->Release();
    pixel->Release();
}

}  // namespace
}  // namespace zuno_test
