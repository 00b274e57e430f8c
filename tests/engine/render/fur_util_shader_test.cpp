// The shell-fur shader without an archive: its parameters, which passes it accepts and the shell constants
// of a pass.
#include "engine/render/fur_util_shader.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/fur_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CFurUtilShader;

// A fur shader whose "Dir" accessory draws one base pass and no direction pass.
class COneBasePassFur : public CFurUtilShader {
public:
    // Building a std::string compares the text and not the pointers; the name must not be null.
    zuno::CShaderAccessory* FindAccessory(const char* name) override {
        return std::string(name) == "Dir" ? &direction : nullptr;
    }
    zuno::CFurDirectionMapAccessory direction{1, 1};
};

class FurUtilShaderTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        // The shader is set up on the test's own storage.table, so the tests change its parameters
        // and read its results there.
        ASSERT_TRUE(fur.Setup(device, zuno::CDX9System::GetSystem()->GetAllocator(), nullptr, &storage.table,
                              CFurUtilShader::GetParameterDescription(false), 0, nullptr, nullptr, nullptr,
                              nullptr));
    }

    void TearDown() override {
        // The shader is unbound before it is destroyed, so the manager is not left pointing at it,
        // and both steps come while the base fixture's device still exists.
        manager->BindShader(nullptr);
        furShader.reset();
        ShaderConstantsTest::TearDown();
    }

    // Points into the live table, so a read after Draw sees what that pass wrote.
    const float* Value(std::int32_t index) const { return storage.table.Entry(index).value.floats; }

    // One shell pass drawn: begin, commit, end.
    void Draw(std::int32_t pass) {
        // A failed ASSERT leaves only this helper: EndPass is skipped and the calling test carries
        // on.
        ASSERT_TRUE(fur.BeginPass(pass)) << pass;
        ASSERT_TRUE(fur.CommitChanges());
        fur.EndPass();
    }

    // Declared before the shader, so the table is destroyed after it. The reference below in turn
    // needs furShader to be declared first, and it dangles once TearDown has reset the pointer.
    zuno::TShaderParameterTableStorage<CFurUtilShader::kFurParameterCount> storage{};
    std::unique_ptr<COneBasePassFur> furShader = std::make_unique<COneBasePassFur>();
    COneBasePassFur& fur = *furShader;
};

TEST_F(FurUtilShaderTest, InitialisationSetsTheFurDefaults) {
    EXPECT_EQ(storage.table.Entry(CFurUtilShader::kFurLayers).value.ints[0], 12);
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurTF)[1], -0.4f);
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurRoC)[0], 0.44f);
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurOffset)[1], 0.868689f);
    EXPECT_EQ(fur.basePassCount, 1);
    EXPECT_EQ(fur.basePass, 0);
    EXPECT_EQ(fur.directionPass, -1);
    EXPECT_EQ(fur.flags & 1u, 1u);
}

TEST_F(FurUtilShaderTest, TwelveLayersOverOneBasePassAcceptPassesUpToTwelve) {
    // Every bit is set first, so a clear layer bit afterwards is the work of GetPassCount.
    storage.table.dirty = ~0ull;
    // The count is no real total. BeginPass ends the sequence by refusing: one base pass and 12
    // layers make 13 passes, numbered 0 to 12, and 13 is turned down.
    EXPECT_EQ(fur.GetPassCount(), 0xFFFF);
    EXPECT_EQ(storage.table.dirty & zuno::ShaderParamBit(CFurUtilShader::kFurLayers), 0u);
    for (std::int32_t pass = 0; pass <= 12; ++pass) Draw(pass);
    EXPECT_FALSE(fur.BeginPass(13));
    EXPECT_FALSE(fur.BeginPass(-1));
    fur.EndPasses();
}

TEST_F(FurUtilShaderTest, ShellConstantsFollowTheLayerTakenAtPassZero) {
    zuno::SetShaderParamFloat2(&storage.table, CFurUtilShader::kFurRoC, 0.0f, 0.0f);
    const zuno::S_VECTOR4 diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    zuno::SetShaderParamFloat4(manager->materialTable, 0, &diffuse);
    // Blending starts off, so the 1 seen after the shell passes is their doing and the 0 after
    // EndPasses is the restored state.
    device->SetAlphaBlendEnable(0, 0);
    Draw(0);
    // Pass 0 has already taken the layer count of 12, so this change must not count before the
    // next pass 0: t stays 4/12 = 1/3, where 6 layers would give 4/6 = 2/3.
    zuno::SetShaderParamInt(&storage.table, CFurUtilShader::kFurLayers, 6);
    for (std::int32_t pass = 1; pass <= 3; ++pass) Draw(pass);
    const float t = 4.0f / 12.0f;
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurCurrentAmbient)[3], t) << "RoC 0: e2 = t, with n from pass 0";
    // e1 = t: alpha = (1 - t) x 1 + t x 0.
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurCurrentDiffuse)[3], 1.0f - t);
    // The material's 0.5 is blended towards 1 by t: 2/3 x 0.5 + 1/3 = 2/3.
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurCurrentDiffuse)[0], (1.0f - t) * 0.5f + t);
    EXPECT_FLOAT_EQ(Value(CFurUtilShader::kFurOffsetScale)[2], t) << "lLen x t";
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 1) << "shells are blended";
    fur.EndPasses();
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0) << "and the state is restored";
}

// A direction ring on the stack: the shader's release never reaches 0.
struct SStackRing : zuno::CFurDirectionRing {
    SStackRing() { AddRef(); }
    void Destroy() override {}
};

// A shell pass binds the direction ring's next target at the sampler stage of the direction binding's slot.
TEST_F(FurUtilShaderTest, AShellPassBindsTheDirectionRingsNextTarget) {
    zuno::CDX9Texture* targets[2] = {device->CreateRenderTarget(16, 16, 1, 1, 0, 0),
                                     device->CreateRenderTarget(16, 16, 1, 1, 0, 0)};
    ASSERT_NE(targets[0], nullptr);
    ASSERT_NE(targets[1], nullptr);
    SStackRing ring;
    ring.targets = targets;
    ring.count = 2;
    fur.SetDirectionRing(&ring);
    constexpr std::uint8_t kStage = 3;
    // The stage is filled in by hand, because the shader was set up without an archive that could
    // map the direction binding to one.
    fur.slotTable.slots[0][zuno::ShaderBindingSlot(CFurUtilShader::kDirectionBindingCode)].samplerStage = kStage;
    Draw(0);
    Draw(1);
    // Pass 0 is the base pass and pass 1 the first shell, which gets the second of the two
    // targets.
    EXPECT_EQ(fur.stageTextures[kStage], targets[1]->GetRecord());
    fur.EndPasses();
    // The shader lives until TearDown but the ring only until the end of this test, so the shader
    // has to let go of it here.
    fur.SetDirectionRing(nullptr);
    for (zuno::CDX9Texture* target : targets) target->Release();
}

}  // namespace
}  // namespace zuno_test
