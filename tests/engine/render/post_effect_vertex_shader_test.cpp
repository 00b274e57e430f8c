// The post-effect vertex shaders on the headless device: the classes by index, the constants they upload
// to their program and the tap offsets of the sampling classes.
#include "engine/render/post_effect_vertex_shader.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CPostEffectVertexShader;

// Builds shaders by class index from one common program and reads back the registers they write.
// The tests therefore check uploaded constants and need no drawing.
class PostEffectVertexShaderTest : public ShaderConstantsTest {
protected:
    // A program declaring the position offset at c0, the texture parameter at c1 and 8 offset vectors from
    // c2 (a program of fewer taps simply has fewer registers behind them).
    static std::vector<std::uint32_t> Program() {
        return ProgramCode(content::EShaderStage::Vertex,
                           {VectorConstant("g_vPosOffset", 0), VectorConstant("g_vTexParam", 1),
                            VectorConstant("g_vUVOffsetSampling", 2, 8)});
    }

    CPostEffectVertexShader* Make(std::uint32_t classIndex, const std::vector<std::uint32_t>& code = Program()) {
        // The size is passed in bytes, four for each word of program code. An empty vector gives
        // size 0, which Create refuses.
        return CPostEffectVertexShader::Create(classIndex, zuno::CDX9System::GetSystem()->GetAllocator(), device,
                                               code.data(), static_cast<std::uint32_t>(code.size() * 4));
    }

    // Uploads the shader's constants with a target of the size pushed.
    void ApplyOn(CPostEffectVertexShader* shader, std::int32_t width, std::int32_t height) {
        // The position offset depends on the size of the current target, so a target of the wanted
        // size has to be pushed before Apply runs.
        zuno::CDX9Texture* target = device->CreateRenderTarget(width, height, 1, 1, 0, 0);
        ASSERT_NE(target, nullptr);
        zuno::CDX9Surface* surface = target->GetSurfaces();
        ASSERT_TRUE(device->PushRenderTargets(&surface, 1, true));
        // The program is made current first, then Apply uploads the constants that belong to it.
        shader->Bind(device);
        shader->Apply(device);
        // Popped before the release, so that the device does not still have the texture as its
        // target when the test lets go of it.
        device->PopRenderTargets();
        target->Release();
    }
};

TEST_F(PostEffectVertexShaderTest, ClassesByIndexHaveTheirTapsAndVectors) {
    struct SCase {
        std::uint32_t index;
        std::uint32_t taps;
        std::uint32_t vectors;
    };
    // A vector of four floats serves two taps, rounded up: 5 taps need 3 vectors and 13 need 7.
    // Class 0 has a single tap and stores no vector, and the user class 256 has neither.
    const SCase cases[] = {{0, 1, 0}, {1, 4, 2}, {2, 8, 4}, {3, 16, 8}, {4, 5, 3},
                           {5, 7, 4}, {6, 9, 5}, {7, 11, 6}, {8, 13, 7}, {256, 0, 0}};
    for (const SCase& c : cases) {
        EXPECT_EQ(CPostEffectVertexShader::TapCount(c.index), c.taps) << c.index;
        EXPECT_EQ(CPostEffectVertexShader::VectorCount(c.index), c.vectors) << c.index;
        CPostEffectVertexShader* shader = Make(c.index);
        ASSERT_NE(shader, nullptr) << c.index;
        EXPECT_EQ(shader->classIndex, c.index);
        EXPECT_EQ(shader->vertexCount, 4u);
        const float one[1][4] = {{1, 2, 3, 4}};
        EXPECT_EQ(shader->SetSamplingOffsets(one, 1), true) << c.index << ": one vector is always taken";
        // One vector more than the class holds. For classes 0 and 256 that is again a count of 1,
        // which is accepted, while the sampling classes 1 to 8 must refuse the excess.
        std::vector<float> many(4 * (c.vectors + 1), 0.5f);
        const bool takesMore = shader->SetSamplingOffsets(reinterpret_cast<const float(*)[4]>(many.data()),
                                                          c.vectors + 1);
        EXPECT_EQ(takesMore, c.index == 0 || c.index == 256) << c.index << ": past the class's vectors";
        shader->Release();
    }
    // The valid indices are 0 to 8 and then 256. Both 9 and 255 lie at the edges of the gap
    // between them.
    EXPECT_EQ(Make(9), nullptr);
    EXPECT_EQ(Make(255), nullptr);
    EXPECT_EQ(Make(1, {}), nullptr) << "no program";
}

TEST_F(PostEffectVertexShaderTest, ThePositionOffsetIsHalfAPixelOfTheCurrentTarget) {
    CPostEffectVertexShader* shader = Make(0);
    ASSERT_NE(shader, nullptr);
    shader->SetTexParam(0.5f, 0.25f, 0.125f, 0.0625f);
    ApplyOn(shader, 1280, 720);
    const zuno::S_VECTOR4 offset = VertexFloat(0);
    // This is -0.5 / 1280. With no pixel offset set, the quad moves by half a pixel towards
    // negative x and y.
    EXPECT_FLOAT_EQ(offset.x, -0.000390625f);
    EXPECT_FLOAT_EQ(offset.y, -0.5f / 720.0f);
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_EQ(offset.w, 0.0f);
    const zuno::S_VECTOR4 texParam = VertexFloat(1);
    EXPECT_EQ(texParam.x, 0.5f);
    EXPECT_EQ(texParam.w, 0.0625f);

    // The upload is (offset - 0.5) / size. On a 100 by 50 target, x becomes (1.5 - 0.5) / 100 =
    // 0.01 and y becomes (0.5 - 0.5) / 50 = 0.
    shader->SetPixelOffset(1.5f, 0.5f);
    ApplyOn(shader, 100, 50);
    EXPECT_FLOAT_EQ(VertexFloat(0).x, 0.01f);
    EXPECT_FLOAT_EQ(VertexFloat(0).y, 0.0f);
    shader->Release();
}

TEST_F(PostEffectVertexShaderTest, SamplingClassesUploadTheirOffsetsAndTheUserClassNone) {
    CPostEffectVertexShader* sampling = Make(2);
    CPostEffectVertexShader* user = Make(256);
    ASSERT_NE(sampling, nullptr);
    ASSERT_NE(user, nullptr);
    // Four vectors are exactly what class 2 holds for its 8 taps. The values differ, so a register
    // shows which vector reached it.
    const float offsets[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    ASSERT_TRUE(sampling->SetSamplingOffsets(offsets, 4));
    // Fills the registers with a marker value, so that one the shader does not write can be
    // recognised afterwards.
    PoisonFloatRegisters();
    ApplyOn(sampling, 64, 64);
    EXPECT_EQ(VertexFloat(2).x, 1.0f);
    // The vectors start at c2, so the fourth is in c5. The program declares registers up to c9,
    // but the upload stops at the class's own count.
    EXPECT_EQ(VertexFloat(5).w, 16.0f);
    EXPECT_EQ(VertexFloat(6).x, kPoison) << "four vectors only";

    // Needed again because the sampling shader left 1 in c2, which would look like an upload by
    // the user class.
    PoisonFloatRegisters();
    EXPECT_TRUE(user->SetSamplingOffsets(offsets, 4));
    ApplyOn(user, 64, 64);
    EXPECT_EQ(VertexFloat(2).x, kPoison) << "the user class ignores tap offsets";
    EXPECT_EQ(VertexFloat(1).x, 1.0f) << "its texture parameter starts at (1, 1, 0, 0)";
    // The user shader is still bound from the last Apply, so it is taken off the device before
    // both shaders are released.
    device->SetVertexShader(nullptr);
    sampling->Release();
    user->Release();
}

}  // namespace
}  // namespace zuno_test
