// The engine's fixed shader kinds: the eye shaders' range parameter, the motion-blur blend bracket and
// which parameter blocks the physically based kinds take for one another.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "engine/render/motion_blur_shader.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/standard_shader.h"
#include "engine/render/twinkle_eye_shader.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

// The order matters, since the shader and the tests address parameters by position: entry 1 is the
// range that is set, entry 2 the range derived from it, and entries 3 and 4 are given defaults
// during setup.
constexpr zuno::S_SHADER_PARAMETER_DESC kEyeParameters[] = {
    {"mView", 3, zuno::kShaderParamMatrix, 0},     {"fRange", 3, zuno::kShaderParamFloat, 0},
    {"fRangeUsed", 3, zuno::kShaderParamFloat, 0}, {"fTrans0", 3, zuno::kShaderParamFloat, 0},
    {"fTrans1", 3, zuno::kShaderParamFloat, 0},
};
// The count has to agree with the array above and with the table storage the test declares.
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kEyeDescription = {nullptr, 0, 5, kEyeParameters};

// Entry 0 has room for 384 float4, which is 128 bones at three float4 each.
constexpr zuno::S_SHADER_PARAMETER_DESC kBlurParameters[] = {
    {"mBones", 1, zuno::kShaderParamFloat4, 384},
    {"mPrev0", 1, zuno::kShaderParamMatrix, 1},
    {"mPrev1", 1, zuno::kShaderParamMatrix, 1},
    {"mPrev2", 1, zuno::kShaderParamMatrix, 1},
};
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kBlurDescription = {nullptr, 0, 4, kBlurParameters};

class ShaderKindsTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
    }

    // The manager lets go of its bound shader before the shaders are destroyed, and the shaders go
    // before the base fixture takes down what they were set up with.
    void TearDown() override {
        manager->BindShader(nullptr);
        shaders.clear();
        ShaderConstantsTest::TearDown();
    }

    // The fixture owns the shader, and the returned pointer stays valid until teardown because
    // growing the vector moves only the owning pointers. A failed setup is reported without ending
    // the test.
    template <class T>
    T* Make(zuno::CShaderParameterTable* table, const zuno::S_SHADER_PARAMETER_DESC_NODE* description) {
        auto shader = std::make_unique<T>();
        EXPECT_TRUE(shader->Setup(device, zuno::CDX9System::GetSystem()->GetAllocator(), nullptr, table,
                                  description, 0, nullptr, nullptr, nullptr, nullptr));
        T* raw = shader.get();
        shaders.push_back(std::move(shader));
        return raw;
    }

    std::vector<std::unique_ptr<zuno::CShader>> shaders;
};

TEST_F(ShaderKindsTest, AnEyeRangeOfZeroMeansUnlimited) {
    zuno::TShaderParameterTableStorage<5> storage{};
    Make<zuno::CTwinkleEyeTranslucenceShader>(&storage.table, &kEyeDescription);
    zuno::CShader& eye = *shaders.back();
    // The zeroed storage leaves the range at 0, and setup already turns that into the largest
    // float.
    EXPECT_EQ(storage.table.Entry(2).value.floats[0], 3.4028235e38f);
    EXPECT_EQ(storage.table.Entry(3).value.floats[0], 1.0f);
    EXPECT_EQ(storage.table.Entry(4).value.floats[0], 1.0f);
    const float range = 5.0f;
    // Setting the range touches entry 1 alone. The derived value in entry 2 follows when the
    // changes are committed.
    zuno::SetShaderParamFloats(&storage.table, 1, &range, 1);
    ASSERT_TRUE(eye.CommitChanges());
    EXPECT_EQ(storage.table.Entry(2).value.floats[0], 5.0f);
    // Going back to 0 after a finite range shows that the limit is worked out again on commit and
    // that the old 5 does not stick.
    const float zero = 0.0f;
    zuno::SetShaderParamFloats(&storage.table, 1, &zero, 1);
    ASSERT_TRUE(eye.CommitChanges());
    EXPECT_EQ(storage.table.Entry(2).value.floats[0], 3.4028235e38f);
}

TEST_F(ShaderKindsTest, MotionBlurAppliesItsBlendWordAndRestoresThePreviousOne) {
    zuno::TShaderParameterTableStorage<4> storage{};
    auto* blur = Make<zuno::CMotionBlurShader>(&storage.table, &kBlurDescription);
    // Until bones are supplied the parameter points at the shader's own array, so a commit has
    // something valid to read.
    EXPECT_EQ(storage.table.Entry(0).value.buffer.data, blur->boneMatrices);
    // Recognisable values that differ from what the shader applies, so that restoring them can be
    // told from leaving them alone.
    device->SetBlendState(0x1234);
    device->SetAlphaBlendEnable(0, 0);
    // Asking for the pass count also opens the bracket: it saves the device's blend state and
    // applies the shader's own. It must be paired with EndPasses, which puts the saved state back.
    EXPECT_EQ(blur->GetPassCount(), 1);
    EXPECT_EQ(device->GetBlendState(), 0x551100u);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 1);
    // Two bones of three float4 each, which gives the dirty length of 6. The entry refers to this
    // memory directly, so the vector has to live until the commit.
    const std::vector<zuno::S_VECTOR4> bones(6, zuno::S_VECTOR4{1, 2, 3, 4});
    blur->SetBoneMatrices(bones.data(), 2);
    EXPECT_EQ(storage.table.Entry(0).value.buffer.data, bones.data());
    EXPECT_EQ(storage.table.Entry(0).dirtyLength, 6);
    ASSERT_TRUE(blur->CommitChanges());
    blur->EndPasses();
    EXPECT_EQ(device->GetBlendState(), 0x1234u);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0);
}

TEST_F(ShaderKindsTest, PhysicallyBasedKindsCompareTheirBlockWords) {
    content::SShaderFile file;
    // Twenty bytes are the five 32-bit words compared below.
    file.blockSize = 20;
    file.blocks = {std::vector<std::uint8_t>(20, 0)};
    auto standard = BuildShader(device, content::WriteShaderFile(file),
                                std::make_unique<zuno::CPhysicallyBasedStandardShader>());
    auto fur = BuildShader(device, content::WriteShaderFile(file),
                           std::make_unique<zuno::CPhysicallyBasedFurShader>());
    ASSERT_TRUE(standard->setUp);
    ASSERT_TRUE(fur->setUp);
    const std::uint32_t a[5] = {1, 2, 3, 4, 5};
    // Two expectations for the same pair of blocks. The standard kind tells blocks apart by words
    // 2, 3 and 4, while the fur kind overlooks a difference in words 3 and 4 but not in word 2.
    struct Case {
        std::uint32_t b[5];
        bool standard;
        bool fur;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, true, true},
        {{1, 2, 3, 9, 5}, false, true},
        {{1, 2, 3, 4, 9}, false, true},
        {{1, 2, 9, 4, 5}, false, false},
    };
    for (const Case& c : cases) {
        const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
        const auto* pb = reinterpret_cast<const std::uint8_t*>(c.b);
        EXPECT_EQ(standard->shader->IsParameterBlockCompatible(pa, pb), c.standard);
        EXPECT_EQ(fur->shader->IsParameterBlockCompatible(pa, pb), c.fur);
    }
    // The downcast is valid because this shader was built above as exactly that class.
    auto* base = static_cast<zuno::CPhysicallyBasedStandardShader*>(standard->shader.get());
    EXPECT_EQ(base->scale, 1.0f);
    EXPECT_EQ(base->enableWords[1], 1u);
    EXPECT_TRUE(fur->shader->TestOptionC(0, 0, 0)) << "the fur base";
    zuno::CStandardShader plain;
    EXPECT_FALSE(plain.TestOptionC(0, 0, 0));
}

}  // namespace
}  // namespace zuno_test
