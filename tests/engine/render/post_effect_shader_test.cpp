// Post-effect shaders made on the headless device from written files: the lookups, values pushed in
// directly or from a parameter container, the texture-coordinate mapping of a pass and the scaling of
// its sampling offsets.
#include "engine/render/post_effect_shader.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_system.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zuno::CPostEffectShader;

// Checks post-effect shaders loaded from files written in memory: what their lookups report, how
// values reach the pack's buffer and what a refused file leaves behind. The value test runs on the
// fixture for whole effects, because it needs a parameter container made from a loaded effect.
// Direct writes and dirty container nodes end in the same buffer, so the later one wins. The
// texture-coordinate mapping and the offset scaling are free functions, tested on plain numbers
// without a device.
class PostEffectShaderTest : public GraphicsDeviceTest {
protected:
    CPostEffectShader* Make(const content::SPostEffectFile& file) {
        // The bytes and the stream are members reused by each call, so one Make replaces the data
        // of the one before.
        image = content::WritePostEffectFile(file);
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return CPostEffectShader::CreatePostEffectShader(system->GetAllocator(), device, &stream);
    }

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    Bytes image;
    zuno::CByteArrayInputStream stream;
};

TEST_F(PostEffectShaderTest, LooksUpDescriptionsAndPassTargets) {
    content::SPostEffectFile file = SmallPostEffect(false);
    // Hidden before the file is written, so the refusal of index 1 below shows the flag passing
    // through the file into the shader.
    file.params[1].exposed = false;
    CPostEffectShader* shader = Make(file);
    ASSERT_NE(shader, nullptr);
    zuno::SPostEffectParamDescription param{};
    ASSERT_TRUE(shader->GetParameterDescription(0, &param));
    EXPECT_STREQ(param.name, "g_vColor");
    EXPECT_EQ(param.semantic, nullptr);
    EXPECT_EQ(param.typeCode, 25u);
    EXPECT_TRUE(param.hasRegister);
    EXPECT_EQ(param.valueSize, 16u);
    EXPECT_FALSE(shader->GetParameterDescription(1, &param));  // not exposed
    EXPECT_FALSE(shader->GetParameterDescription(2, &param));

    zuno::SPostEffectTextureDescription texture{};
    ASSERT_TRUE(shader->GetTextureDescription(0, &texture));
    EXPECT_STREQ(texture.semantic, "INPUT_SCENE");
    EXPECT_FALSE(texture.hasTargetDescription);
    EXPECT_FALSE(shader->GetTextureDescription(2, &texture));
    zuno::S_POST_EFFECT_TARGET_DESC target{};
    // Texture 0 exists but carries no target description, so this lookup fails where
    // GetTextureDescription succeeded.
    EXPECT_FALSE(shader->GetTargetDescription(0, &target));
    ASSERT_TRUE(shader->FindTargetDescriptionByName("sWork", &target));
    EXPECT_EQ(target.widthScale, 0.5f);

    EXPECT_EQ(shader->GetPassOutputTargetId(0, 0), 1);
    // 0xFFFF for pass 1 and -1 for pass 2 are different answers; the result has to stay signed and
    // wider than 16 bits to keep them apart.
    EXPECT_EQ(shader->GetPassOutputTargetId(0, 1), 0xFFFF);
    EXPECT_EQ(shader->GetPassOutputTargetId(0, 2), -1);
    EXPECT_EQ(shader->GetPassInputTexture(0, 0), 0);
    EXPECT_EQ(shader->GetPassInputTexture(0, 1), 1);
    shader->Destroy();
}

using PostEffectShaderValueTest = PostEffectSystemTest;

TEST_F(PostEffectShaderValueTest, TakesValuesByNameAndFromTheDirtyNodesOfAContainer) {
    zuno::CPostEffect* effect = Load(TwoPassEffect());
    ASSERT_NE(effect, nullptr);
    CPostEffectShader* shader = effect->GetShader();
    // Made first, it holds the defaults.
    zuno::CPostEffectParamContainer* container = MakeContainer(effect);
    ASSERT_NE(container, nullptr);
    const Bytes two = Floats({2.0f, 3.0f});
    // 8 bytes go into a 16-byte value: the first two floats change, the last two keep 0.5 and 1.
    // The 20 bytes tried next are refused whole, as the comparison below shows.
    EXPECT_TRUE(shader->SetParameterByName("g_vColor", two.data(), 8));
    EXPECT_FALSE(shader->SetParameterByName("g_vColor", Bytes(20).data(), 20));
    EXPECT_FALSE(shader->SetParameterByName("g_vMissing", two.data(), 8));
    EXPECT_EQ(Bytes(shader->GetPack().GetValue(0), shader->GetPack().GetValue(0) + 16),
              Floats({2.0f, 3.0f, 0.5f, 1.0f}));

    // Its nodes are dirty from the build: applying them undoes the direct change.
    shader->ApplyContainerValues(container);
    EXPECT_EQ(Bytes(shader->GetPack().GetValue(0), shader->GetPack().GetValue(0) + 16),
              Floats({0.5f, 0.0f, 0.5f, 1.0f}));
    // Applying a node clears its mark, so the container stops overriding direct writes until the
    // node is dirty again.
    EXPECT_FALSE(container->FindByName("g_vColor")->dirty);
    // A clean node is not copied again.
    shader->SetParameterValue(0, two.data(), 8);
    shader->ApplyContainerValues(container);
    EXPECT_EQ(Bytes(shader->GetPack().GetValue(0), shader->GetPack().GetValue(0) + 8), two);
    container->Release();
    effect->Release();
}

TEST_F(PostEffectShaderTest, ARefusedFileReleasesEverything) {
    const std::int32_t before = system->GetAllocator()->BytesInUse();
    content::SPostEffectFile file = SmallPostEffect(false);
    // Program index 9 makes the load fail. The count it is measured against was taken after SetUp,
    // so the device's own memory is in both readings.
    file.passes[0].pixelProgram = 9;
    EXPECT_EQ(Make(file), nullptr);
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), before);
}

TEST(PostEffectTexCoords, MapInputAndOutputRectangles) {
    struct SCase {
        const char* name;
        bool hasInput;
        zuno::SPostEffectRect input;
        bool hasOutput;
        zuno::SPostEffectRect output;
        zuno::SPostEffectTexCoordMapping expected;
    };
    // Textures and targets of 100 x 50.
    const SCase cases[] = {
        {"nothing", false, {}, false, {}, {1.0f, 1.0f, 0.0f, 0.0f}},
        {"margins 0", true, {0, 0, 100, 50}, true, {0, 0, 100, 50}, {1.0f, 1.0f, 0.0f, 0.0f}},
        {"input margin 10, 5", true, {-10, -5, 110, 55}, false, {}, {1.2f, 1.2f, -0.1f, -0.1f}},
        {"output margin 4", false, {}, true, {-4, -4, 104, 54}, {0.92f, 0.84f, 0.04f, 0.08f}},
    };
    for (const SCase& c : cases) {
        // A null rectangle stands for no margins and gives the same mapping as one that covers the
        // whole surface. An input rectangle scales by its size: (110 + 10) / 100 = 1.2, with
        // offset -10 / 100 = -0.1. An output rectangle works the other way: 1 - 8 / 100 = 0.92,
        // with offset 4 / 100 = 0.04.
        const zuno::SPostEffectTexCoordMapping m = zuno::MapPostEffectTexCoords(
            c.hasInput ? &c.input : nullptr, 100, 50, c.hasOutput ? &c.output : nullptr, 100, 50);
        EXPECT_NEAR(m.scaleU, c.expected.scaleU, 1e-6f) << c.name;
        EXPECT_NEAR(m.scaleV, c.expected.scaleV, 1e-6f) << c.name;
        EXPECT_NEAR(m.offsetU, c.expected.offsetU, 1e-6f) << c.name;
        EXPECT_NEAR(m.offsetV, c.expected.offsetV, 1e-6f) << c.name;
    }
}

TEST(PostEffectSamplingOffsets, ScaleToTexelsAndStopAtSixteenVectors) {
    std::vector<float> pixels;
    for (int i = 0; i < 20; ++i) pixels.insert(pixels.end(), {2.0f * i, 1.0f, -4.0f, 3.0f});
    Bytes value(pixels.size() * 4);
    std::memcpy(value.data(), pixels.data(), value.size());
    float out[16][4] = {};
    // The first and third components are divided by 200, the second and fourth by 100: vector 3 is
    // (6, 1, -4, 3) and becomes (0.03, 0.01, -0.02, 0.03). The result is the number of vectors
    // written, the least of the count, the bytes / 16 and 16.
    EXPECT_EQ(zuno::ScalePostEffectSamplingOffsets(value.data(), 64, 4, 200.0f, 100.0f, out), 4u);
    EXPECT_FLOAT_EQ(out[3][0], 0.03f);
    EXPECT_FLOAT_EQ(out[3][1], 0.01f);
    EXPECT_FLOAT_EQ(out[3][2], -0.02f);
    EXPECT_FLOAT_EQ(out[3][3], 0.03f);
    // The count byte says 20, the copy holds 16.
    EXPECT_EQ(zuno::ScalePostEffectSamplingOffsets(value.data(), 320, 20, 200.0f, 100.0f, out), 16u);
    // The count byte says 4, the value holds 2.
    EXPECT_EQ(zuno::ScalePostEffectSamplingOffsets(value.data(), 32, 4, 200.0f, 100.0f, out), 2u);
    EXPECT_EQ(zuno::ScalePostEffectSamplingOffsets(value.data(), 64, 0, 200.0f, 100.0f, out), 0u);
}

}  // namespace
}  // namespace zuno_test
