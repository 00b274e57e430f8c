// The sample tree's shader archives, read as the game reads content (LoadFileById), each set up as a plain
// shader and as a shader with its accessories on the headless device and drawn: one quad per pass, each
// draw seeing the constants committed.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/light_map_accessory.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "game/render/post_effect_param_set.h"
#include "engine/render/shadow_map_shader.h"
#include "engine/scene/model_data.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_set.h"
#include "engine/scene/scene.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/decorated_shader.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_content.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/texture_writer.h"

namespace {

// Gives each test the sample content in the archive folder, a file read manager and a headless
// device that has been reset. The helpers build on one another: ReadSampleArchive loads a shader
// archive, DrawPasses draws with a shader that is already set up, and DrawWithMaterial sets
// colours, calls DrawPasses and checks the constants each draw saw.
class SampleShadersTest : public CArchiveFixture {
protected:
    SampleShadersTest() : CArchiveFixture("shd_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        ASSERT_TRUE(content::WriteSampleContent(folder.string()));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        // One four-float position at offset 0 of stream 0, which matches a 16-byte row of the quad
        // in DrawPasses.
        const d3d9::D3DVERTEXELEMENT9 elements[] = {
            {0, 0, d3d9::D3DDECLTYPE_FLOAT4, 0, d3d9::D3DDECLUSAGE_POSITION, 0}, d3d9::D3DDECL_END};
        ASSERT_EQ(device->GetD3DDevice()->CreateVertexDeclaration(elements, &declaration), d3d9::D3D_OK);
    }

    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp half way, so either pointer may still
        // be null. The declaration was made by the device and goes first.
        if (declaration != nullptr) declaration->Release();
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        // Last, once the device has been released.
        d3d9::ResetAdapterForTest();
    }

    // The archive of a sample id, read through LoadFileById; null, with a failure, when it cannot be.
    zuno::CShaderFile* ReadSampleArchive(std::uint32_t id) const {
        std::uint32_t size = 0;
        void* image = LoadFileById(id, GetPool(6), &size);
        if (image == nullptr) {
            // ASSERT macros return without a value and cannot be used in a function that returns a
            // pointer, so the failure is recorded by hand and null is answered.
            ADD_FAILURE() << "no file " << id;
            return nullptr;
        }
        zuno::CByteArrayInputStream stream;
        stream.SetData(image, size);
        zuno::IMemoryAllocator* allocator = system->GetAllocator();
        zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
        // The stream was given this memory to read from, so it is freed only after the archive has
        // been created, whether that succeeded or not. The caller releases the archive.
        GetPool(6)->Free(image);
        EXPECT_NE(archive, nullptr) << id;
        return archive;
    }

    // Draws a quad for each pass, committing before each draw, and answers the draws the frame log
    // recorded for them.
    std::vector<d3d9::SDrawRecord> DrawPasses(zuno::CShader& shader) const {
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        // Covers the whole of clip space, from -1 to 1 on both axes, in triangle strip order.
        const float quad[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}};
        EXPECT_EQ(d3d->SetVertexDeclaration(declaration), d3d9::D3D_OK);
        EXPECT_EQ(d3d->BeginScene(), d3d9::D3D_OK);
        // The log may already hold draws from earlier in the frame. Remembering the count here
        // lets the return value leave them out.
        const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
        EXPECT_TRUE(shader.Begin());
        for (std::int32_t pass = 0; pass < shader.GetPassCount(); ++pass) {
            EXPECT_TRUE(shader.BeginPass(pass));
            // The commit has to fall between BeginPass and the draw, because the log records the
            // constants as they stand when the draw is made.
            EXPECT_TRUE(shader.CommitChanges());
            EXPECT_EQ(d3d->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])),
                      d3d9::D3D_OK);
            shader.EndPass();
        }
        shader.End();
        EXPECT_EQ(d3d->EndScene(), d3d9::D3D_OK);
        const std::vector<d3d9::SDrawRecord>& draws = d3d9::GetCurrentFrameLog(d3d).Draws();
        // The records are copied, so later draws cannot invalidate them. Looking up their
        // constants or textures still takes the frame log.
        return {draws.begin() + static_cast<std::ptrdiff_t>(before), draws.end()};
    }

    // Sets the material colours the sample programs read, then draws: one draw per pass, each seeing the
    // colour its pass reads (pass 1 of the stage shader the ambient colour, every other pass the diffuse
    // one). Answers the draws.
    std::vector<d3d9::SDrawRecord> DrawWithMaterial(zuno::CShader& shader, std::uint32_t id,
                                                    std::int32_t passes) const {
        EXPECT_EQ(shader.GetPassCount(), passes);
        zuno::CShaderStateManager* manager = shader.stateManager;
        // The z component carries the archive id, so a colour left over from a previously drawn
        // archive does not match.
        const zuno::S_VECTOR4 diffuse = {0.25f, 0.5f, static_cast<float>(id), 1};
        zuno::SetShaderParamFloat4(manager->materialTable, 0, &diffuse);
        const zuno::S_VECTOR4 ambient = {0.75f, 0, 0, 1};
        zuno::SetShaderParamFloat4(manager->materialTable, 1, &ambient);
        std::vector<d3d9::SDrawRecord> draws = DrawPasses(shader);
        EXPECT_EQ(draws.size(), static_cast<std::size_t>(passes));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        for (std::size_t pass = 0; pass < draws.size(); ++pass) {
            d3d9::SShaderConstants constants{};
            log.GetConstants(draws[pass], &constants);
            // Only the stage shader has a second pass, so the ambient colour is expected there and
            // nowhere else. Its x and z are 0.75 and 0, against 0.25 and the id for the diffuse
            // colour.
            const zuno::S_VECTOR4& expected = pass == 1 ? ambient : diffuse;
            EXPECT_EQ(constants.pixelFloat[0][0], expected.x) << "pass " << pass;
            EXPECT_EQ(constants.pixelFloat[0][2], expected.z) << "pass " << pass;
        }
        return draws;
    }

    // Called before a shader is destroyed, so that the state manager is not left with that
    // shader's programs bound.
    void UnbindPrograms(zuno::CShader& shader) const {
        shader.stateManager->BindVertexProgram(nullptr);
        shader.stateManager->BindPixelProgram(nullptr);
    }

    // A sample archive and the number of passes its shader must report, which is also the number
    // of draws expected from it.
    struct SCase {
        std::uint32_t id;
        std::int32_t passes;
    };
    static constexpr SCase kCases[] = {{content::kSampleShadowMapShaderId, 1},
                                       {content::kSampleSkyShaderId, 1},
                                       {content::kSampleStageShaderId, 2}};

    zuno::CDX9GraphicsDevice* device = nullptr;
    d3d9::IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(SampleShadersTest, EachArchiveDrawsOneQuadPerPassWithItsCommittedValues) {
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.id);
        zuno::CShaderFile* archive = ReadSampleArchive(c.id);
        ASSERT_NE(archive, nullptr);
        const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
        // Storage for the program entries, sized from the archive's header and handed to Setup. It
        // is declared outside the inner block so that it outlives the shader that uses it.
        std::vector<zuno::CShaderProgramEntry*> vertex(h.vertexProgramCount);
        std::vector<zuno::CShaderProgramEntry*> pixel(h.pixelProgramCount);
        {
            // The block ends the shader's life before the archive is released. The null arguments
            // leave out accessories and extra tables, which makes this the plain set-up.
            zuno::CShader shader;
            ASSERT_TRUE(shader.Setup(device, allocator, archive, nullptr, nullptr, 0, nullptr, vertex.data(),
                                     pixel.data(), nullptr));
            ASSERT_TRUE(shader.CreateAllPrograms());
            DrawWithMaterial(shader, c.id, c.passes);
            // Must come while the shader still exists, as it reaches the state manager through it.
            UnbindPrograms(shader);
        }
        archive->Release();
    }
}

TEST_F(SampleShadersTest, TheCharacterShadersAreMadeFromTheSampleTree) {
    CCharacterShaderSet set;
    set.allocator = GetPool(1);
    // The sample archives bring accessories, made by the creators start-up registers.
    CCharacterMaterialSetup::RegisterAccessoryCreators();
    ASSERT_EQ(set.LoadSharedTextures(), 1);
    for (zuno::CDX9TexContext* texture : set.sharedTextures) EXPECT_NE(texture, nullptr);
    // On failure the set keeps the id of the file it stopped at, which the message prints.
    ASSERT_EQ(set.CreateAll(), 1) << "file " << set.failedFileId;
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
        const zuno::CShader* shader = set.GetShader(i);
        ASSERT_NE(shader, nullptr) << i;
        EXPECT_FALSE(shader->archive->HasProgramPart()) << i << ": its programs are made";
    }
    // Finding these accessories by name shows that the registered creators were used when the
    // shaders were made.
    EXPECT_NE(set.GetShader(11)->FindAccessory("EnvMap"), nullptr);
    EXPECT_NE(set.GetShader(56)->FindAccessory("VHRamp"), nullptr);
    // Released in the reverse of the order they were made: shaders, then shared textures, then the
    // accessory creators.
    set.ReleaseShaders();
    set.ReleaseSharedTextures();
    ReleaseCharacterAccessoryCreators();
}

TEST_F(SampleShadersTest, EachArchiveDecoratedDrawsWithItsAccessoriesValues) {
    // The creators the stage registers for its materials, and the stage's light-map set.
    zuno::CLightMapAccessoryCreator lightMap;
    zuno::CPatternMapAccessoryCreator patternMap;
    zuno::CreateDefaultLightMapParameter();
    content::STextureImage image;
    // The sizes are powers of two, so this is a 4 x 4 texture. Its level data is filled with one
    // byte value, since the test checks which texture is bound and not its texels.
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    const std::vector<std::uint8_t> textureFile = content::WriteTextureFile("0200", {image});
    zuno::CByteArrayInputStream textureStream;
    textureStream.SetData(textureFile.data(), static_cast<std::uint32_t>(textureFile.size()));
    zuno::S_TEXTURE_LOAD_FAILURE failure{};
    zuno::CDX9TexContext* patterns =
        device->CreateTextureFromStream(&textureStream, 0, 0xFFFFFFFFu, &failure);
    ASSERT_NE(patterns, nullptr);
    // The record belongs to the texture context, so patterns must stay alive for as long as a
    // shader or the device uses it.
    const zuno::S_TEXTURE_RECORD* pattern = patterns->GetRecord(0);

    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.id);
        zuno::CShaderFile* archive = ReadSampleArchive(c.id);
        ASSERT_NE(archive, nullptr);
        zuno_test::CDecoratedShader* shader =
            zuno_test::CreateDecoratedShader(device, system->GetAllocator(), archive);
        // The test's own reference is dropped before the null check, so the archive is given up
        // even when no shader could be made.
        archive->Release();
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->CreateAllPrograms());
        const bool stage = c.id == content::kSampleStageShaderId;
        // Of the three samples only the stage shader brings accessories; the other two must have
        // none.
        EXPECT_EQ(shader->accessories != nullptr, stage);
        // Set on each of the three shaders, so it also shows that a shader without accessories
        // accepts the call.
        shader->SetEffectParameter(zuno::CPatternMapAccessory::kTextureCode, pattern, patterns);
        const std::vector<d3d9::SDrawRecord> draws = DrawWithMaterial(*shader, c.id, c.passes);
        // An empty list has already been reported by DrawWithMaterial; the check here keeps
        // draws[0] from reading past its end.
        if (stage && !draws.empty()) {
            const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
            d3d9::SShaderConstants constants{};
            log.GetConstants(draws[0], &constants);
            EXPECT_EQ(constants.pixelFloat[1][0], 1.0f) << "the pattern's default strength";
            // The pattern matrix starts at vertex register 4. An identity puts 1 in column 0 of
            // register 4 and in column 1 of register 5, with 0 in column 1 of register 4.
            EXPECT_EQ(constants.vertexFloat[4][0], 1.0f) << "the pattern's identity matrix";
            EXPECT_EQ(constants.vertexFloat[5][1], 1.0f);
            EXPECT_EQ(constants.vertexFloat[4][1], 0.0f);
            // No light map reaches the material: the stage's set writes its neutral scalers.
            EXPECT_EQ(constants.pixelFloat[4][0], 1.0f) << "the third diffuse scaler of the shared table";
            EXPECT_EQ(log.Textures(draws[0]).textures[4], pattern->texture) << "the pattern's stage, after the shadow's";
        }
        UnbindPrograms(*shader);
        shader->Destroy();
    }
    // The device outlives the pattern texture, so the sampler stages are cleared before the
    // texture is released.
    for (std::int32_t stage = 0; stage < zuno::CShader::kSamplerStages; ++stage)
        device->SetTexture(stage, nullptr);
    patterns->Release();
    zuno::ReleaseLightMapParameters();
}

// A box of 8 corners and 12 triangles, centred on the origin with half-size 10, drawn as one submesh.
std::vector<std::uint8_t> BoxModel() {
    // Starts from the sample model and replaces the first vertex buffer's data, the first index
    // list and the first submesh's draw ranges; the rest is kept as the sample has it.
    content::SModelContent model = content::SampleModelContent();
    content::SModelGeometry& g = model.geometry;
    content::SModelVertexBuffer& box = g.vertexBuffers[0];
    box.data.clear();
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z. Corner 5 is binary
        // 101, which gives (10, -10, 10).
        const float xyz[3] = {corner & 1 ? 10.0f : -10.0f, corner & 2 ? 10.0f : -10.0f,
                              corner & 4 ? 10.0f : -10.0f};
        const float rest[3] = {0, 0, 0};  // colour bits and texture coordinates
        // Appends each float as its four bytes in memory. Three position floats and three zero
        // floats make 24 bytes for each vertex.
        for (const float f : xyz) box.data.insert(box.data.end(), reinterpret_cast<const std::uint8_t*>(&f),
                                                  reinterpret_cast<const std::uint8_t*>(&f) + 4);
        for (const float f : rest) box.data.insert(box.data.end(), reinterpret_cast<const std::uint8_t*>(&f),
                                                   reinterpret_cast<const std::uint8_t*>(&f) + 4);
    }
    g.indexBuffers[0].indices = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                 2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
    // The 8 vertices and 36 indices return in the draw call the shadow test looks for, as 8
    // vertices and 36 / 3 = 12 triangles.
    g.submeshes[0].drawRanges = {{3, 0, 8, 0, 36}};
    return content::WriteModel(content::ModelFileOf(model));
}

// The game's shadow set-up on the sample content: the shadow-map shader of archive 2197 over two LSP
// mappers with 1024 x 1024 depth maps; each mapper's scene shadow pass draws 20 boxes through the mesh
// draw helpers.
TEST_F(SampleShadersTest, EachMappersShadowPassDrawsEveryCasterOnceBetweenItsStates) {
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, allocator);
    ASSERT_NE(manager, nullptr);
    zuno::CScene* scene = zuno::CScene::Create(device, allocator);
    ASSERT_NE(scene, nullptr);
    zuno::CDX9Texture* maps[2] = {device->CreateRenderTarget(1024, 1024, 1, 5, 0, 0),
                                  device->CreateRenderTarget(1024, 1024, 1, 5, 0, 0)};
    ASSERT_NE(maps[0], nullptr);
    ASSERT_NE(maps[1], nullptr);
    // Held through a pointer so that the mappers can be destroyed at a chosen point of the
    // teardown below.
    auto mappers = std::make_unique<zuno::CLSPShadowMapper[]>(2);
    for (int m = 0; m < 2; ++m) ASSERT_TRUE(mappers[m].SetRenderTargets(maps[m], nullptr));

    zuno::CShaderFile* archive = ReadSampleArchive(content::kSampleShadowMapShaderId);
    ASSERT_NE(archive, nullptr);
    const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
    // The one extra element keeps data() pointing at real storage even when the archive has no
    // programs of a kind. The block buffer below does the same for a block size of 0.
    std::vector<zuno::CShaderProgramEntry*> vertex(h.vertexProgramCount + 1);
    std::vector<zuno::CShaderProgramEntry*> pixel(h.pixelProgramCount + 1);
    std::vector<std::uint8_t> blocks(2 * std::size_t{h.blockSize} + 1);
    auto shader = std::make_unique<zuno::CShadowMapShader>();
    // Setup gets the first mapper's block only. In the second round the state manager must
    // nevertheless show the second mapper's block in slot 1, so beginning the shadow pass has to
    // switch it.
    zuno::CShaderParameterTable* extra[] = {mappers[0].parameterBlock};
    ASSERT_TRUE(shader->Setup(device, allocator, archive, nullptr, nullptr, 1, extra, vertex.data(),
                              pixel.data(), blocks.data()));
    archive->Release();
    shader->SetOwnerMapper(&mappers[0]);
    ASSERT_TRUE(shader->CreateAllPrograms());

    const std::vector<std::uint8_t> image = BoxModel();
    zuno::CModelData* box =
        zuno::LoadModelDataFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), nullptr);
    ASSERT_NE(box, nullptr);
    // The material, the set and the submesh index are locals that the context or the set points
    // to, so they must stay in place until the context is gone.
    const zuno::S_MESH_MATERIAL material{};
    zuno::S_MESH_SET set;
    set.model = box;
    set.materials = &material;
    set.materialCount = 1;
    auto context = std::make_unique<zuno::CMeshDrawContext>();
    const std::uint32_t submesh = 0;
    context->submeshes = &submesh;
    context->submeshCount = 1;
    context->primarySet = &set;
    context->secondarySet = &set;

    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        mappers[m].drawnMask = 1;
        // Logging is on for the shadow pass alone. Calls made by BeginFrame or between the rounds
        // therefore do not disturb the positions compared below.
        d3d9::EnableCallLog(d3d, true);
        // The scene's pass encloses the shader's: it is begun before the shader and ended after
        // it, so the states are set before the first caster and given back after the last.
        ASSERT_TRUE(scene->BeginShadowPass(&mappers[m], shader.get()));
        ASSERT_TRUE(shader->Begin());
        ASSERT_TRUE(shader->BeginPass(0));
        EXPECT_EQ(manager->shaderTables[1], mappers[m].parameterBlock) << "the active mapper's bias block";
        for (int caster = 0; caster < 20; ++caster) context->DrawWithShader(scene, shader.get());
        shader->EndPass();
        shader->End();
        scene->EndShadowPass();
        d3d9::EnableCallLog(d3d, false);
        const std::vector<std::string> calls = d3d9::TakeCallLog(d3d);
        // The map's clear, then the bias, the inset viewport and the scissor before the first draw; one
        // draw per caster; the states given back after the last.
        const auto at = [&](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) - calls.begin();
        };
        // Matches on the name alone, so a draw with unexpected arguments still counts as the
        // first. The count below compares the full text instead.
        const auto firstDraw = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
                                   return c.rfind("DrawIndexedPrimitive", 0) == 0;
                               }) - calls.begin();
        const auto draws = std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
            return c == "DrawIndexedPrimitive(4, 0, 0, 8, 0, 12)";
        });
        EXPECT_EQ(draws, 20);
        EXPECT_LT(at("Clear(6, 0x0, 1, 0)"), firstDraw);
        // The viewport leaves a border of one texel on each side: 1024 - 2 = 1022 wide from offset
        // 1. The scissor rectangle holds edges and not sizes, so its far edge is 1 + 1022 = 1023.
        EXPECT_LT(at("SetViewport(1, 1, 1022, 1022, 0, 1)"), firstDraw);
        EXPECT_LT(at("SetScissorRect(1, 1, 1023, 1023)"), firstDraw);
        EXPECT_LT(at("SetRenderState(174, 1)"), firstDraw) << "scissor on";
        EXPECT_LT(at("SetRenderState(195, 0)"), firstDraw) << "the depth bias";
        EXPECT_LT(firstDraw, at("SetRenderState(174, 0)")) << "scissor off after the pass";
        EXPECT_EQ(device->GetScissorTestEnable(), 0);
        EXPECT_EQ(device->GetDepthBiasEnable(), 0);
        // Starts from a value that cannot pass for 0, so the check holds only if the device really
        // wrote the state back.
        d3d9::DWORD slope = 0xDEADBEEF;
        d3d->GetRenderState(d3d9::D3DRS_SLOPESCALEDEPTHBIAS, &slope);
        EXPECT_EQ(slope, 0u) << "the slope bias given back";
    }
    device->EndFrame();

    // From here the order matters: the context points to the set, and the set to the model, so the
    // context goes before the box is released.
    context.reset();
    box->Release();
    // The manager must let go of the shader, and the shader of its mapper, before either of them
    // is destroyed.
    manager->BindShader(nullptr);
    shader->SetOwnerMapper(nullptr);
    shader.reset();
    for (int m = 0; m < 2; ++m) {
        // Each mapper is detached from its depth map before the test releases that map.
        mappers[m].SetRenderTargets(nullptr, nullptr);
        maps[m]->Release();
    }
    mappers.reset();
    // A count of 0 shows that nothing destroyed above left a reference to the scene or to the
    // state manager.
    EXPECT_EQ(scene->Release(), 0);
    EXPECT_EQ(manager->Release(), 0);
}

// The sample post effect read as the game reads content: the system on the stand-in, technique 0 rendered
// three frames over a scene texture in shared slot 0, then everything released.
TEST_F(SampleShadersTest, ThePostEffectRendersItsTechniqueOverTheSceneForThreeFrames) {
    for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    // The effect system gets an allocator of its own, apart from the one used for the texture
    // creator and the container, so the byte count at the end covers the effect system's memory
    // alone.
    CFailingAllocator effects{1 << 20};
    zuno::CPostEffectSystem* effectSystem = zuno::CreatePostEffectSystem(&effects, device);
    ASSERT_NE(effectSystem, nullptr);
    // Its passes are drawn by the game's own functor.
    CPostEffectFunctorCreatorAppDefault gameCreator;
    effectSystem->RegisterFunctorCreator(&gameCreator);
    zuno::CPostEffectTextureCreator* creator = zuno::CreatePostEffectTextureCreator(allocator, device);
    ASSERT_NE(creator, nullptr);
    zuno::CDX9Texture* scene = device->CreateRenderTarget(640, 480, 1, 1, 0, 0);
    ASSERT_NE(scene, nullptr);
    creator->SetSharedTexture(0, scene);
    effectSystem->SetTextureCreator(creator);

    std::uint32_t size = 0;
    void* image = LoadFileById(content::kSamplePostEffectId, GetPool(6), &size);
    ASSERT_NE(image, nullptr);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, size);
    zuno::CPostEffect* effect = effectSystem->LoadPostEffect(&stream);
    // Freed before the check, so the file's memory goes back to the pool even when the effect
    // could not be loaded. Rendering below does not depend on it.
    GetPool(6)->Free(image);
    ASSERT_NE(effect, nullptr);
    zuno::CPostEffectParamContainer* container = zuno::CPostEffectParamContainer::CreateParamContainer(
        allocator, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
    ASSERT_NE(container, nullptr);

    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The z component is the frame number, so a colour kept from the frame before fails the
        // constant check below.
        const float color[4] = {0.25f, 0.5f, static_cast<float>(frame), 1.0f};
        ASSERT_TRUE(container->SetValue(container->FindByName("g_vColor"), color, sizeof(color)));
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
        // The scene is passed in the first frame and null in the next two. The checks below are
        // the same for the three frames, so the scene texture must be sampled either way.
        ASSERT_TRUE(effect->Render(frame == 0 ? scene : nullptr, 0, container));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
        ASSERT_EQ(log.Draws().size(), before + 1) << "one quad for the technique's one pass";
        for (std::size_t d = before; d < log.Draws().size(); ++d) {
            const d3d9::SDrawRecord& draw = log.Draws()[d];
            EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
            EXPECT_EQ(draw.primitiveCount, 2u);
            const d3d9::SBindingBlock& bindings = log.Bindings(draw);
            EXPECT_EQ(bindings.viewport.Width, 640u) << "the current target, whole";
            EXPECT_NE(bindings.renderTargets[0], nullptr);
            d3d9::SShaderConstants constants{};
            log.GetConstants(draw, &constants);
            EXPECT_EQ(constants.pixelFloat[0][2], color[2]) << "the container's colour";
            // Half of one pixel's share of the width: -0.5 / 640 = -0.00078125.
            EXPECT_FLOAT_EQ(constants.vertexFloat[0][0], -0.5f / 640.0f) << "half a pixel";
            EXPECT_EQ(constants.vertexFloat[1][0], 1.0f) << "the whole texture";
            EXPECT_EQ(log.Textures(draw).textures[0], scene->GetRecord()->texture) << "the scene sampled";
        }
        device->EndFrame();
    }

    // The test's reference goes first and the container's remains, hence 1. Releasing the
    // container drops that last one, and only then can the effect system reach 0 and its allocator
    // be empty.
    EXPECT_EQ(effect->Release(), 1) << "the container keeps it";
    EXPECT_EQ(container->Release(), 0);
    EXPECT_EQ(effectSystem->Release(), 0);
    EXPECT_EQ(effects.BytesInUse(), 0) << "the effect allocator is back at its start";
    creator->Release();
    scene->Release();
    for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::DestroyPostEffectFunctorCreator(i);
    // The device lives on until TearDown, so the bindings left by the effect's draws are cleared
    // here.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
}

}  // namespace
