// The shadow-map shader over a written archive with an opaque and an alpha-tested block: it follows the
// active mapper's pass, its format class and the device's alpha state.
#include "engine/render/shadow_map_shader.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/shader_state_manager.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/shader_code_writer.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

using zuno::CLSPShadowMapper;
using zuno::CShadowMapShader;

// Position of the parameter block in the shader's selected array.
constexpr std::int32_t kBlockIndex = 6;

// Two blocks of (format key, alpha key): (0, 0) opaque, (0, 1) alpha-tested, with their own pixel programs.
content::SShaderFile CasterArchive() {
    content::SShaderFile file;
    file.lightRecords = {{}};
    file.blockSize = 8;
    // Each block is two little-endian 32-bit words, so the 1 in byte 4 of the second block is the
    // alpha key.
    file.blocks = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}};
    file.vertexPrograms = {ProgramCode(content::EShaderStage::Vertex, {MatrixConstant("mL2P", 0)})};
    file.pixelPrograms = {ProgramCode(content::EShaderStage::Pixel, {VectorConstant("vSMParam", 0)}),
                          ProgramCode(content::EShaderStage::Pixel, {VectorConstant("vSMParam", 1)})};
    // Both passes share the vertex program and have no binding; they differ only in the pixel
    // program.
    file.passes = {{0, 0, -1}, {0, 1, -1}};
    return file;
}

class ShadowMapShaderTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        map = device->CreateRenderTarget(256, 256, 1, 5, 0, 0);
        ASSERT_NE(map, nullptr);
        first.SetRenderTargets(map, nullptr);
        second.SetRenderTargets(map, nullptr);
        // The owner's parameter block goes in as an extra table and ends up as parameterTables[1],
        // the entry that Begin replaces for another mapper.
        zuno::CShaderParameterTable* extra[] = {first.parameterBlock};
        built = BuildShader(device, content::WriteShaderFile(CasterArchive()),
                            std::make_unique<CShadowMapShader>(), 1, extra);
        ASSERT_TRUE(built->setUp);
        shader = static_cast<CShadowMapShader*>(built->shader.get());
        shader->SetOwnerMapper(&first);
        ASSERT_TRUE(shader->CreateAllPrograms());
    }

    // Runs even when SetUp stopped early, hence the null checks. The shader is unbound and gives
    // up its mapper before it is destroyed. The current slot is reached through the first mapper
    // and may point at either one, so it is cleared before they are freed. The device fixture goes
    // last.
    void TearDown() override {
        if (shader != nullptr) {
            manager->BindShader(nullptr);
            shader->SetOwnerMapper(nullptr);
        }
        built.reset();
        *first.currentSlot = nullptr;
        firstMapper.reset();
        secondMapper.reset();
        if (map != nullptr) map->Release();
        ShaderConstantsTest::TearDown();
    }

    zuno::CDX9Texture* map = nullptr;
    std::unique_ptr<CLSPShadowMapper> firstMapper = std::make_unique<CLSPShadowMapper>();
    std::unique_ptr<CLSPShadowMapper> secondMapper = std::make_unique<CLSPShadowMapper>();
    // Must stay below the two pointers: members are initialised in declaration order, and these
    // references bind to the objects already made.
    CLSPShadowMapper& first = *firstMapper;
    CLSPShadowMapper& second = *secondMapper;
    std::unique_ptr<SBuiltShader> built;
    CShadowMapShader* shader = nullptr;
};

TEST_F(ShadowMapShaderTest, WithoutAnActivePassItBindsNothing) {
    EXPECT_EQ(shader->flags & CShadowMapShader::kFlagOwnMaterialForm, CShadowMapShader::kFlagOwnMaterialForm);
    EXPECT_EQ(first.refCount, 2) << "the shader holds its mapper";
    EXPECT_FALSE(shader->Begin());
    EXPECT_EQ(manager->currentShader, nullptr);
}

// The first Begin takes key 1 from the colour format class. The depth class has no key of its own
// here, so the second Begin succeeds with the key still at 1.
TEST_F(ShadowMapShaderTest, ADepthMapKeepsTheLastColourFormatKey) {
    *first.currentSlot = &first;
    first.formatClass = 1;
    ASSERT_TRUE(shader->Begin());
    EXPECT_EQ(shader->GetFormatKey(), 1u);
    first.formatClass = zuno::CShadowMapper::kFormatClassDepth;
    ASSERT_TRUE(shader->Begin());
    EXPECT_EQ(shader->GetFormatKey(), 1u);
    EXPECT_EQ(manager->currentShader, shader);
}

TEST_F(ShadowMapShaderTest, BlendingIsSwitchedOffAndTheAlphaVariantChosen) {
    *first.currentSlot = &first;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    ASSERT_TRUE(shader->Begin());
    EXPECT_EQ(shader->GetPassCount(), 1);
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_EQ(shader->selected[kBlockIndex], 0) << "opaque";
    device->SetAlphaBlendEnable(0, 1);
    // GetPassCount does more than count: it reads the device's alpha state, switches blending off
    // and records the alpha key. CommitChanges then picks the block from that key, so the count
    // has to be asked first.
    EXPECT_EQ(shader->GetPassCount(), 1);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0) << "casters are never blended";
    EXPECT_EQ(shader->GetAlphaKey(), 1u);
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_EQ(shader->selected[kBlockIndex], 1) << "the alpha-tested block";
    device->EndFrame();
}

// Two mappers share one shader: while the second's pass is active, its block is the one bound.
TEST_F(ShadowMapShaderTest, TheActiveMappersBlockIsBoundInPlaceOfTheOwners) {
    *first.currentSlot = &second;
    // The shader finds the active mapper through the slot, not through its owner. Begin binds that
    // mapper's block and then restores its own table entry, so the manager holds the second's
    // block while the shader lists the first's.
    ASSERT_TRUE(shader->Begin());
    EXPECT_EQ(manager->shaderTables[1], second.parameterBlock);
    EXPECT_EQ(shader->parameterTables[1], first.parameterBlock) << "the owner's block goes back";
    *first.currentSlot = &first;
    ASSERT_TRUE(shader->Begin());
    EXPECT_EQ(manager->shaderTables[1], first.parameterBlock)
        << "the next pass binds the owner's block again";
}

}  // namespace
}  // namespace zuno_test
