/*
 * Tests shader creation, binding and constant upload on the engine's Direct3D 9 device, then a few
 * matrix and vector helpers. The fixture builds vertex and pixel shader code in memory and makes a
 * device before each test. Reference counts carry much of the evidence: a test takes a baseline,
 * acts and compares, while a call recorder shows which bind calls really reached Direct3D. The
 * helper tests need no device and compare floats for exact equality.
 */
#include "engine/core/dx9_shader.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace zuno_test {
namespace {

using content::CShaderCodeWriter;
using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;
using content::EShaderStage;
using zuno::CDX9GraphicsDevice;
using zuno::CDX9HLPixelShader;
using zuno::CDX9HLVertexShader;
using zuno::S_DX9_GD_DISPLAY_PARAM;

// Shader model 3.0 code with one float4[2] constant "tint" at register 0.
std::vector<std::uint32_t> ShaderCode(EShaderStage stage) {
    CShaderCodeWriter writer(stage, 3, 0);
    writer.AddConstant({"tint", EShaderRegisterSet::Float4, 0, 2, EShaderConstantClass::Vector,
                        EShaderConstantType::Float, 1, 4, 2});
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only return from a
    // function whose return type is void.
    EXPECT_TRUE(writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u}));
    EXPECT_TRUE(writer.AddInstruction(0x0000, {}));
    return writer.Write();
}

// Shader creation takes its length in bytes, not words, so taking 4 off this result cuts exactly
// one token.
std::uint32_t Bytes(const std::vector<std::uint32_t>& code) {
    return static_cast<std::uint32_t>(code.size() * sizeof(std::uint32_t));
}

class ShaderTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        vertexCode = ShaderCode(EShaderStage::Vertex);
        pixelCode = ShaderCode(EShaderStage::Pixel);
    }

    // The Direct3D device's count without the probe's own reference.
    d3d9::ULONG DeviceReferences() const {
        // Release returns the count left after it, so raising the count first gives back the
        // standing value without changing it.
        device->GetD3DDevice()->AddRef();
        return device->GetD3DDevice()->Release();
    }

    CDX9GraphicsDevice* device = nullptr;
    std::vector<std::uint32_t> vertexCode;
    std::vector<std::uint32_t> pixelCode;
};

// With both shaders alive the device count is up by 2 x 2 = 4. Releasing the vertex shader must
// give back both of its references, leaving 2, and the pixel shader the rest, so a reference kept
// by either one shows up at its own step.
TEST_F(ShaderTest, ShadersCarryTheirConstantTableAndOneDeviceReference) {
    const d3d9::ULONG before = DeviceReferences();
    CDX9HLVertexShader* vertex = device->CreateVertexShader(vertexCode.data(), Bytes(vertexCode));
    CDX9HLPixelShader* pixel = device->CreatePixelShader(pixelCode.data(), Bytes(pixelCode));
    ASSERT_TRUE(vertex != nullptr && pixel != nullptr);
    EXPECT_EQ(vertex->GetRefCount(), 1);
    EXPECT_NE(vertex->GetD3DShader(), nullptr);
    EXPECT_EQ(vertex->GetD3DDevice(), device->GetD3DDevice());
    ASSERT_NE(pixel->GetConstantTable(), nullptr);
    EXPECT_NE(pixel->GetConstantTable()->GetConstantByName(0, "tint"), 0u);
    // Each shader holds one reference, and its Direct3D shader one more, as every Direct3D child does.
    EXPECT_EQ(DeviceReferences(), before + 4);
    EXPECT_EQ(vertex->Release(), 0);
    EXPECT_EQ(DeviceReferences(), before + 2);
    EXPECT_EQ(pixel->Release(), 0);
    EXPECT_EQ(DeviceReferences(), before);
}

// The baselines cover three separate leaks: a device reference, a Direct3D object left alive, and
// engine memory. They are compared only after all four failed creations, so an early exit that
// skips its cleanup on any of these paths is caught.
TEST_F(ShaderTest, BadCodeMakesNoShaderAndHoldsNothing) {
    const d3d9::ULONG before = DeviceReferences();
    const std::size_t liveBefore = d3d9::GetLiveObjects().size();
    const std::int32_t bytesBefore = system->GetAllocator()->BytesInUse();
    // Cut before the end token; the stage's own code; code without a constant table.
    EXPECT_EQ(device->CreateVertexShader(vertexCode.data(), Bytes(vertexCode) - 4), nullptr);
    EXPECT_EQ(device->CreateVertexShader(pixelCode.data(), Bytes(pixelCode)), nullptr);
    EXPECT_EQ(device->CreatePixelShader(nullptr, 0), nullptr);
    const std::uint32_t bare[] = {0xFFFF0300u, 0x0000FFFFu};
    EXPECT_EQ(device->CreatePixelShader(bare, sizeof(bare)), nullptr);
    EXPECT_EQ(DeviceReferences(), before);
    EXPECT_EQ(d3d9::GetLiveObjects().size(), liveBefore);
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), bytesBefore);
}

// A shader's count is 1 for its creator plus 1 while bound, so two binds must still give 2.
// Binding null drops the device's share again, and a repeated null is filtered just like a
// repeated shader.
TEST_F(ShaderTest, BindingTheSameShaderTwiceMakesOneCallAndTakesOneReference) {
    CDX9HLVertexShader* vertex = device->CreateVertexShader(vertexCode.data(), Bytes(vertexCode));
    CDX9HLPixelShader* pixel = device->CreatePixelShader(pixelCode.data(), Bytes(pixelCode));
    ASSERT_TRUE(vertex != nullptr && pixel != nullptr);
    CD3D9CallRecorder recorder;
    recorder.Name(vertex->GetD3DShader(), "vs");
    recorder.Name(pixel->GetD3DShader(), "ps");
    for (int i = 0; i < 2; ++i) {
        device->SetVertexShader(vertex);
        device->SetPixelShader(pixel);
    }
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"SetVertexShader(vs)", "SetPixelShader(ps)"}));
    EXPECT_EQ(vertex->GetRefCount(), 2);
    EXPECT_EQ(pixel->GetRefCount(), 2);

    recorder.Clear();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"SetVertexShader(null)", "SetPixelShader(null)"}));
    EXPECT_EQ(vertex->GetRefCount(), 1);
    EXPECT_EQ(pixel->GetRefCount(), 1);
    EXPECT_EQ(device->GetVertexShader(), nullptr);
    EXPECT_EQ(device->GetPixelShader(), nullptr);

    // A bound shader may hold the last reference; a full reset lets it go.
    device->SetVertexShader(vertex);
    // Release returns 1 because the binding still holds the shader. After the reset below that
    // reference is gone too, so vertex must not be used again.
    EXPECT_EQ(vertex->Release(), 1);
    const S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    EXPECT_EQ(device->GetVertexShader(), nullptr);
    pixel->Release();
}

TEST_F(ShaderTest, FloatArraysGoToTheBoundPixelShadersTable) {
    CDX9HLPixelShader* pixel = device->CreatePixelShader(pixelCode.data(), Bytes(pixelCode));
    ASSERT_NE(pixel, nullptr);
    const d3d9::D3DXHANDLE tint = pixel->GetConstantTable()->GetConstantByName(0, "tint");
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // No pixel shader is bound yet, so the values have nowhere to go and the registers stay zero.
    // Lengths differ in unit here: this call counts 8 floats, while GetPixelShaderConstantF counts
    // 2 registers of four floats.
    device->SetShaderFloatArray(tint, 8, values);
    float registers[8] = {};
    device->GetD3DDevice()->GetPixelShaderConstantF(0, registers, 2);
    EXPECT_EQ(registers[7], 0.0f);

    device->SetPixelShader(pixel);
    device->SetShaderFloatArray(tint, 8, values);
    device->GetD3DDevice()->GetPixelShaderConstantF(0, registers, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(registers[i], values[i]);
    device->SetPixelShader(nullptr);
    pixel->Release();
}

// ---- constant operations ----------------------------------------------------------------------------

TEST(ShaderConstantOperationsTest, TransposeSwapsRowsAndColumnsAlsoInPlace) {
    zuno::S_MATRIX44 m{};
    // Element [r][c] holds 4r + c, so all sixteen differ: [0][1] is 1 and [1][0] is 4, and the
    // transposed matrix must have 4 at [0][1].
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i);
    zuno::S_MATRIX44 t{};
    EXPECT_EQ(zuno::TransposeMatrix44(&t, &m), &t);
    zuno::S_MATRIX44 inPlace = m;
    // With source and target the same, a plain element by element copy would overwrite [0][1]
    // before it is read for [1][0].
    zuno::TransposeMatrix44(&inPlace, &inPlace);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t.m[r][c], m.m[c][r]);
            EXPECT_EQ(inPlace.m[r][c], m.m[c][r]);
        }
    }
}

TEST(ShaderConstantOperationsTest, VectorAndScalarHelpers) {
    const zuno::S_VECTOR4 v = {1.5f, -2.0f, 3.25f, 9.0f};
    zuno::S_VECTOR4 out = {7.0f, 7.0f, 7.0f, 7.0f};
    // The output starts at 7 and the source w is 9, so a w of 0 can only come from being written
    // as zero.
    EXPECT_EQ(zuno::CopyVector3W0(&out, &v), &out);
    EXPECT_EQ(out.x, 1.5f);
    EXPECT_EQ(out.y, -2.0f);
    EXPECT_EQ(out.z, 3.25f);
    EXPECT_EQ(out.w, 0.0f);

    const struct {
        float value;
        float floor;
    } floors[] = {{2.75f, 2.0f}, {-2.25f, -3.0f}, {-0.0f, -0.0f}, {5.0f, 5.0f}, {-1e-7f, -1.0f}};
    // Negative fractions tell a floor from a cast: -2.25 must give -3 where truncation gives -2.
    // The -0.0 row cannot check the sign, since -0.0f == 0.0f.
    for (const auto& c : floors) EXPECT_EQ(zuno::FloorToFloat(c.value), c.floor) << c.value;

    const zuno::S_VECTOR4 w = {2.0f, 0.5f, -4.0f, 1.0f};
    EXPECT_EQ(zuno::Dot4(&v, &w), 3.0f - 1.0f - 13.0f + 9.0f);
    // Summed in order: the large terms cancel before the small one is added.
    const zuno::S_VECTOR4 a = {1e8f, 1.0f, -1e8f, 0.0f};
    const zuno::S_VECTOR4 ones = {1.0f, 1.0f, 1.0f, 1.0f};
    // Adding x, y, z, w in order gives 0: floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to
    // 1e8 and then cancels with -1e8. Any order that cancels the large terms first would give 1.
    EXPECT_EQ(zuno::Dot4(&a, &ones), 0.0f);
}

}  // namespace
}  // namespace zuno_test
