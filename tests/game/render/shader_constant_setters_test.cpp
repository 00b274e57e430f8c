/*
 * Tests the setters that put values into a shader parameter table and the forwards that hand
 * constants and textures to a device or shader. The table tests need no device: they clear the
 * dirty mask by hand, call a setter and read which bit came back. The forward tests build small
 * programs with one named constant each, bind them and read the constant registers from the
 * device. Texture forwards go to a shader that records its calls.
 */
#include "game/render/shader_constant_setters.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"
#include "tools/content/texture_writer.h"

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
// The count in the description has to agree with the array and with the size of the storage it is
// used for: 2 here, 48 in the wide table below.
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
    // Bit n stands for parameter n, so a change to parameters 0 and 1 gives 1 + 2 = 3.
    EXPECT_EQ(table.dirty, 3u);
    EXPECT_EQ(table.Entry(0).value.floats[0], 2.5f);
    EXPECT_EQ(table.Entry(1).value.floats[2], 3.0f);
    EXPECT_EQ(table.Entry(1).dirtyLength, 0) << "the span is left alone";

    // The setters only add bits. Without this reset the next check would still see the bits of the
    // earlier calls.
    table.dirty = 0;
    SetShaderParamFloat(&table, 0, 2.5f);
    SetShaderParamFloat3(&table, 1, 1, 2, 3);
    EXPECT_EQ(table.dirty, 0u);
    SetShaderParamFloat3(&table, 1, 1, 2, 4);
    EXPECT_EQ(table.dirty, 2u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    SetShaderParamFloat(&table, 0, nan);
    // The first store would mark the entry in either case, as the value before it was 2.5.
    // Clearing the mask here leaves the second store, NaN over NaN, as the only source of the bit.
    table.dirty = 0;
    SetShaderParamFloat(&table, 0, nan);
    EXPECT_EQ(table.dirty, 1u) << "a NaN never compares equal";
}

TEST(GameShaderSetters, EverySetterStoresInlineUnlessTheInlineValueIsUnchanged) {
    // Entries 0 and 40: the low and the high word of the dirty mask.
    const std::vector<S_SHADER_PARAMETER_DESC> wide(48, {"w", 3, zuno::kShaderParamFloat4, 2});
    const S_SHADER_PARAMETER_DESC_NODE kWideDescription = {nullptr, 0, 48, wide.data()};
    zuno::TShaderParameterTableStorage<48> storage{};
    CShaderParameterTable& table = storage.table;
    table.Initialize(&kWideDescription);
    float bound[8] = {};
    // One shape for setters with different argument lists: each case spreads a single value over
    // its components, so the checks on floats[0] hold for all four. The lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
    struct SCase {
        const char* name;
        void (*set)(CShaderParameterTable*, std::int32_t, float);
    };
    const SCase cases[] = {
        {"float", [](CShaderParameterTable* t, std::int32_t i, float v) { SetShaderParamFloat(t, i, v); }},
        {"float2",
         [](CShaderParameterTable* t, std::int32_t i, float v) { zuno::SetShaderParamFloat2(t, i, v, v); }},
        {"float3",
         [](CShaderParameterTable* t, std::int32_t i, float v) { SetShaderParamFloat3(t, i, v, v, v); }},
        {"float4",
         [](CShaderParameterTable* t, std::int32_t i, float v) {
             const zuno::S_VECTOR4 value = {v, v, v, v};
             zuno::SetShaderParamFloat4(t, i, &value);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int32_t index : {0, 40}) {
            // The one is 64 bits wide because index 40 is past the width of an int, where the
            // shift would be undefined.
            const std::uint64_t bit = std::uint64_t{1} << index;
            // Binding takes the entry off its inline value. The store of 0.0 that follows must
            // therefore mark it even if the inline value it had before was also zero; comparing
            // the values alone would miss the change of source.
            ASSERT_TRUE(table.BindArrayKind4(index, bound, sizeof(bound)));
            table.dirty = 0;
            c.set(&table, index, 0.0f);
            EXPECT_EQ(table.dirty, bit) << "a bound parameter becomes inline and dirty";
            EXPECT_EQ(table.Entry(index).source, zuno::kShaderSourceInline);
            table.dirty = 0;
            c.set(&table, index, 0.0f);
            EXPECT_EQ(table.dirty, 0u) << "the same inline value";
            c.set(&table, index, 1.5f);
            EXPECT_EQ(table.dirty, bit);
            EXPECT_EQ(table.Entry(index).value.floats[0], 1.5f);
            table.dirty = 0;
            c.set(&table, index, std::numeric_limits<float>::quiet_NaN());
            c.set(&table, index, std::numeric_limits<float>::quiet_NaN());
            EXPECT_EQ(table.dirty, bit) << "a NaN always dirties";
        }
        // Bit 40 is bit 40 - 32 = 8 of the upper half. It is still set here from the last pass of
        // the inner loop, which ran with index 40.
        EXPECT_EQ(static_cast<std::uint32_t>(table.dirty >> 32), 1u << 8) << "bit 40 in the high word";
    }
}

// Records the effect parameters it is given.
class CEffectLogShader : public zuno::CShader {
public:
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                            zuno::CDX9TexContext* owner) override {
        // Only notes the arguments, so the test can compare the whole sequence of calls at once
        // through the defaulted equality of SCall.
        calls.push_back({kind, texture, owner});
    }
    struct SCall {
        std::int32_t kind;
        const zuno::S_TEXTURE_RECORD* texture;
        zuno::CDX9TexContext* owner;
        bool operator==(const SCall&) const = default;
    };
    std::vector<SCall> calls;
};

class GameShaderForwardTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    // Returns the words of a version 3.0 program that declares the one constant. The caller picks
    // the register in the constant, which is where the device tests later look for the value.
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
    // The size is passed in bytes, hence the factor of 4 on the word count.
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
    // Handles come from the table of the program that is bound, since a forward resolves the
    // handle against that program.
    const std::uint32_t world = vertex->GetConstantTable()->GetConstantByName(0, "world");
    const std::uint32_t uv = pixel->GetConstantTable()->GetConstantByName(0, "uv");

    SetVertexShaderMatrix(device, world, &matrix);
    float rows[16] = {};
    device->GetD3DDevice()->GetVertexShaderConstantF(8, rows, 4);
    // Element 4 is the first of register 9 and holds 5, the start of the matrix's second row. A
    // transposed upload would put 2 there.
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

    // Both are unbound before the test gives up its references, so the device is not left with a
    // program that is being released.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertex->Release();
    pixel->Release();
}

TEST_F(GameShaderForwardTest, ATextureSetGivesItsFirstTextureAndItself) {
    // Goes through the real stream loader. The file bytes are a local of the lambda and stay alive
    // until the texture has been created from them.
    const auto load = [this](const std::vector<content::STextureImage>& images) {
        const std::vector<std::uint8_t> file = content::WriteTextureFile("0600", images);
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
    };
    zuno::CDX9TexContext* full = load({content::SolidBlockImage(2, 2, 0x1234)});
    // A texture file without images still gives a set, but one that has no first record to hand
    // over.
    zuno::CDX9TexContext* empty = load({});
    ASSERT_NE(full, nullptr);
    ASSERT_NE(empty, nullptr);
    CEffectLogShader shader;
    SetShaderTextureFromSet(&shader, 130, full);
    SetShaderTextureFromSet(&shader, 6, empty);
    SetShaderTextureFromSet(&shader, 135, nullptr);
    // An empty set passes a null record together with itself as the owner, while a null set passes
    // null for both. In each case the call still reaches the shader, so an earlier texture can be
    // replaced by none.
    const std::vector<CEffectLogShader::SCall> expected = {
        {130, full->GetRecord(0), full}, {6, nullptr, empty}, {135, nullptr, nullptr}};
    EXPECT_EQ(shader.calls, expected);
    full->Release();
    empty->Release();
}

}  // namespace
}  // namespace zuno_test
