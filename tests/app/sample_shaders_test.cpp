// The sample tree's shader archives, read as the game reads content (LoadFileById), each set up as a plain
// shader on the headless device and drawn: one quad per pass, each draw seeing the constants committed.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_content.h"
#include "tools/content/sample_shaders.h"

namespace {

class SampleShadersTest : public CArchiveFixture {
protected:
    SampleShadersTest() : CArchiveFixture("shd_") {}

    void TearDown() override {
        if (declaration != nullptr) declaration->Release();
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        d3d9::ResetAdapterForTest();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    d3d9::IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(SampleShadersTest, EachArchiveDrawsOneQuadPerPassWithItsCommittedValues) {
    ASSERT_TRUE(content::WriteSampleContent(folder.string()));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    const d3d9::D3DVERTEXELEMENT9 elements[] = {
        {0, 0, d3d9::D3DDECLTYPE_FLOAT4, 0, d3d9::D3DDECLUSAGE_POSITION, 0}, d3d9::D3DDECL_END};
    ASSERT_EQ(d3d->CreateVertexDeclaration(elements, &declaration), d3d9::D3D_OK);
    const float quad[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}};
    zuno::IMemoryAllocator* allocator = system->GetAllocator();

    struct SCase {
        std::uint32_t id;
        std::int32_t passes;
    };
    for (const SCase c : {SCase{content::kSampleShadowMapShaderId, 1}, SCase{content::kSampleSkyShaderId, 1},
                          SCase{content::kSampleStageShaderId, 2}}) {
        SCOPED_TRACE(c.id);
        std::uint32_t size = 0;
        void* image = LoadFileById(c.id, GetPool(6), &size);
        ASSERT_NE(image, nullptr);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image, size);
        zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
        GetPool(6)->Free(image);
        ASSERT_NE(archive, nullptr);
        const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
        std::vector<zuno::CShaderProgramEntry*> vertex(h.vertexProgramCount);
        std::vector<zuno::CShaderProgramEntry*> pixel(h.pixelProgramCount);
        {
            zuno::CShader shader;
            ASSERT_TRUE(shader.Setup(device, allocator, archive, nullptr, nullptr, 0, nullptr, vertex.data(),
                                     pixel.data(), nullptr));
            ASSERT_TRUE(shader.CreateAllPrograms());
            ASSERT_EQ(shader.GetPassCount(), c.passes);
            zuno::CShaderStateManager* manager = shader.stateManager;
            const zuno::S_VECTOR4 diffuse = {0.25f, 0.5f, static_cast<float>(c.id), 1};
            zuno::SetShaderParamFloat4(manager->materialTable, 0, &diffuse);
            const zuno::S_VECTOR4 ambient = {0.75f, 0, 0, 1};
            zuno::SetShaderParamFloat4(manager->materialTable, 1, &ambient);

            ASSERT_EQ(d3d->SetVertexDeclaration(declaration), d3d9::D3D_OK);
            ASSERT_EQ(d3d->BeginScene(), d3d9::D3D_OK);
            const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
            ASSERT_TRUE(shader.Begin());
            for (std::int32_t pass = 0; pass < shader.GetPassCount(); ++pass) {
                ASSERT_TRUE(shader.BeginPass(pass));
                shader.CommitChanges();
                ASSERT_EQ(d3d->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])),
                          d3d9::D3D_OK);
                shader.EndPass();
            }
            shader.End();
            ASSERT_EQ(d3d->EndScene(), d3d9::D3D_OK);

            const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
            ASSERT_EQ(log.Draws().size() - before, static_cast<std::size_t>(c.passes));
            for (std::int32_t pass = 0; pass < c.passes; ++pass) {
                d3d9::SShaderConstants constants{};
                log.GetConstants(log.Draws()[before + static_cast<std::size_t>(pass)], &constants);
                // Pass 1 of the stage shader reads the ambient colour; every other pass the diffuse one.
                const zuno::S_VECTOR4& expected = pass == 1 ? ambient : diffuse;
                EXPECT_EQ(constants.pixelFloat[0][0], expected.x) << "pass " << pass;
                EXPECT_EQ(constants.pixelFloat[0][2], expected.z) << "pass " << pass;
            }
            manager->BindVertexProgram(nullptr);
            manager->BindPixelProgram(nullptr);
        }
        archive->Release();
    }
}

}  // namespace
