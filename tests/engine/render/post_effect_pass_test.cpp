// Post-effect passes drawn on the headless device from a written pack with compiled programs: targets,
// clears, blending, the viewport of the output margins, the texture-coordinate mapping, sampling offsets,
// the constants each program receives and the samplers bound for the pass.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_texture_list.h"
#include "engine/render/post_effect_vertex_shader.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CPostEffectShader;
using zuno::CPostEffectVertexShader;

// Drives a two-pass post-effect shader on a headless device and checks its work from three sides:
// the device's own state, the log of device calls and the frame's record of draws. The fixture
// leaves each test with a shader whose passes have programs, a screen quad, a 64 x 32 work texture
// in slot 1 of a texture list and an open frame. A pass then runs from BeginPass through viewport,
// constants and quad to EndPass, which hands back what the pass took. The last two tests let
// functors run that sequence themselves.
class PostEffectPassTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        zuno::IMemoryAllocator* allocator = zuno::CDX9System::GetSystem()->GetAllocator();
        image = content::WritePostEffectFile(TwoPassEffect());
        // The stream gets a bare pointer and size, so the bytes stay in a member of the fixture
        // and not in a local of SetUp.
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        shader = CPostEffectShader::CreatePostEffectShader(allocator, device, &stream);
        ASSERT_NE(shader, nullptr);
        const std::vector<std::uint32_t> vertexCode = VertexCode();
        vertex = CPostEffectVertexShader::Create(1, allocator, device, vertexCode.data(),
                                                 static_cast<std::uint32_t>(vertexCode.size() * 4));
        ASSERT_NE(vertex, nullptr);
        ASSERT_TRUE(zuno::CreatePostEffectScreenQuad(device, &quadStream, &quadDeclaration));
        vertex->SetQuad(quadStream, quadDeclaration);
        const content::SPostEffectFile file = TwoPassEffect();
        // Each pass has its own pixel program; the vertex program and its quad are shared by both.
        for (std::uint32_t pass = 0; pass < 2; ++pass) {
            const std::vector<std::uint8_t>& code = file.pixelPrograms[pass];
            zuno::CDX9HLPixelShader* pixel =
                device->CreatePixelShader(code.data(), static_cast<std::uint32_t>(code.size()));
            ASSERT_NE(pixel, nullptr);
            ASSERT_TRUE(shader->AttachPassPrograms(pass, pixel, vertex));
            pixel->Release();
        }
        // Runs after the loop, when both passes have the programs whose parameters are to be
        // matched.
        shader->BindPassConstants();
        work = device->CreateRenderTarget(64, 32, 1, 1, 0, 0);
        ASSERT_NE(work, nullptr);
        // The list is built in place in a block of the fixture, over the fixture's own array of 2
        // entries, so it is given up with Release in TearDown and not with delete.
        textures = ::new (textureListBlock) zuno::CPostEffectTextureList(entries, 2);
        textures->SetEntry(1, work, "sWork", nullptr);
        functor.textureList = textures;
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    }

    void TearDown() override {
        // One test ends the frame itself, so the frame is ended here only if it is still open.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        // The device is made to let go of the programs, declaration and stream before the fixture
        // releases them.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        if (shader != nullptr) shader->Destroy();
        if (vertex != nullptr) vertex->Release();
        if (quadStream != nullptr) quadStream->Release();
        if (quadDeclaration != nullptr) quadDeclaration->Release();
        if (textures != nullptr) textures->Release();
        if (work != nullptr) work->Release();
        ShaderConstantsTest::TearDown();
    }

    // Taking the log also empties it, so each call returns only what was logged since the one
    // before. Tests use this to tell the calls of one pass from those of the next, or from those
    // of its end.
    std::vector<std::string> Calls() { return d3d9::TakeCallLog(device->GetD3DDevice()); }

    // rfind from position 0 can match only at the start of a call, so a prefix may stop before
    // arguments the test leaves open, as in "SetViewport(-4, -4, 72, 40, ".
    static bool Has(const std::vector<std::string>& calls, const std::string& prefix) {
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    std::vector<std::uint8_t> image;
    zuno::CByteArrayInputStream stream;
    CPostEffectShader* shader = nullptr;
    CPostEffectVertexShader* vertex = nullptr;
    zuno::CDX9VertexStream* quadStream = nullptr;
    zuno::CDX9VertexDeclaration* quadDeclaration = nullptr;
    zuno::CDX9Texture* work = nullptr;
    alignas(zuno::CPostEffectTextureList) unsigned char textureListBlock[sizeof(zuno::CPostEffectTextureList)];
    zuno::SPostEffectTextureEntry entries[2];
    zuno::CPostEffectTextureList* textures = nullptr;
    zuno::CPostEffectFunctorDefault functor;
};

TEST_F(PostEffectPassTest, APassDrawsIntoItsTargetInsideItsMarginsAndClearsOnlyOnce) {
    const std::int32_t stackTop = device->GetTargetStackTop();
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 0, &work, 1, true));
    EXPECT_EQ(functor.refCount, 2) << "the pass holds its functor";
    EXPECT_GT(device->GetTargetStackTop(), stackTop);
    shader->SetupPassViewport();
    const zuno::S_VIEWPORT viewport = device->GetViewport();
    // Margins of 4 pixels on all sides of 64 x 32 give 64 + 8 by 32 + 8, starting at -4.
    EXPECT_EQ(viewport.x, -4);
    EXPECT_EQ(viewport.y, -4);
    EXPECT_EQ(viewport.width, 72);
    EXPECT_EQ(viewport.height, 40);
    // The viewport is larger than the target, so the pass also turns on the scissor test; the
    // recorded draw area further down stays within 64 x 32.
    EXPECT_EQ(device->GetScissorTestEnable(), 1);
    // The output rectangle (-4, -4, 68, 36) moves each edge of the mapping in by 4 / 64 and 4 / 32.
    EXPECT_FLOAT_EQ(vertex->texParam[0], 1.0f - 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(vertex->texParam[1], 1.0f - 8.0f / 32.0f);
    // Scale and offset work together: across U a corner at 0 maps to 0.0625 and one at 1 to 0.875
    // + 0.0625 = 0.9375.
    EXPECT_FLOAT_EQ(vertex->texParam[2], 4.0f / 64.0f);
    shader->UploadPassConstants();
    const std::uint32_t draws = device->GetFrameStats().drawCalls;
    shader->DrawQuad();
    EXPECT_EQ(device->GetFrameStats().drawCalls, draws + 1);
    shader->EndPass();
    std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "Clear(")) << "the first pass clears";
    EXPECT_TRUE(Has(calls, "SetViewport(-4, -4, 72, 40, ")) << "the margin viewport reaches the device";
    EXPECT_TRUE(Has(calls, "DrawPrimitive(5, 0, 2)")) << "the quad as a strip of two triangles";
    // The device drew the quad into the work texture, over its margins but within the target.
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    const d3d9::SDrawRecord& draw = log.Draws().back();
    const d3d9::SBindingBlock& bindings = log.Bindings(draw);
    EXPECT_EQ(bindings.renderTargets[0], work->GetSurfaces()[0].GetD3DSurface());
    // Viewport X is an unsigned DWORD in Direct3D 9, so -4 is stored as 4294967292 and needs the
    // cast back to compare.
    EXPECT_EQ(static_cast<std::int32_t>(bindings.viewport.X), -4);
    EXPECT_EQ(bindings.viewport.Width, 72u);
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_SCISSORTESTENABLE), 1u);
    EXPECT_EQ(draw.area.left, 0);
    EXPECT_EQ(draw.area.right, 64);
    EXPECT_EQ(draw.area.bottom, 32);
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), 0u) << "pass 0's blend record";
    EXPECT_EQ(draw.colorWriteMasks[0], 0xFu);
    // EndPass has to undo what the pass set up: scissor test, target stack and functor reference
    // all return to their values from before BeginPass.
    EXPECT_EQ(device->GetScissorTestEnable(), 0);
    EXPECT_EQ(device->GetTargetStackTop(), stackTop);
    EXPECT_EQ(functor.refCount, 1);
    EXPECT_EQ(work->GetRefCount(), 2) << "the pass let its target go";

    ASSERT_TRUE(shader->BeginPass(&functor, 0, 0, &work, 1, true));
    shader->EndPass();
    EXPECT_FALSE(Has(Calls(), "Clear(")) << "clear once: never again";
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
}

TEST_F(PostEffectPassTest, BlendingComesFromThePassRecordOrTheOverrideOfOnePass) {
    // Pass 1 is begun without a target array; blending and alpha test are already set when
    // BeginPass returns, so nothing needs to be drawn to read them.
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true));
    for (std::int32_t t = 0; t < 4; ++t) EXPECT_EQ(device->GetAlphaBlendEnable(t), 1) << t;
    EXPECT_EQ(device->GetBlendState(), 0x1234u);
    EXPECT_EQ(device->GetAlphaTestEnable(), 1);
    EXPECT_EQ(device->GetAlphaFunc(), 4u);
    EXPECT_EQ(device->GetAlphaReference(), 128u);
    shader->EndPass();

    // The override replaces both the enable flag (1 becomes 0) and the blend word (0x1234 becomes
    // 0x55) of the next pass.
    shader->SetBlendOverride(true, 0, 0x55);
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true));
    EXPECT_EQ(device->GetAlphaBlendEnable(2), 0);
    EXPECT_EQ(device->GetBlendState(), 0x55u);
    shader->EndPass();
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true));
    EXPECT_EQ(device->GetBlendState(), 0x1234u) << "the override lasts one pass";
    shader->EndPass();
}

TEST_F(PostEffectPassTest, EachProgramGetsTheParametersItNamesAndThePassItsSamplers) {
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true));
    shader->SetupPassViewport();
    EXPECT_EQ(vertex->texParam[0], 1.0f) << "input 1 without margins: the whole texture";
    EXPECT_EQ(vertex->texParam[2], 0.0f);
    shader->ScaleSamplingOffsets(64.0f, 32.0f);
    EXPECT_FLOAT_EQ(vertex->texParam[3], 0.0f);
    shader->BindContainerTargets(textures);
    // Poisoned just before the upload, so that a value left from earlier can't pass for one
    // UploadPassConstants wrote.
    PoisonFloatRegisters();
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Logging starts after BindContainerTargets, so the SetTexture found below is made by the
    // upload and not by the binding.
    d3d9::EnableCallLog(d3d, true);
    d3d9::NameForCallLog(d3d, work->GetRecord()->texture, "work");
    shader->UploadPassConstants();
    EXPECT_EQ(PixelFloat(1).x, 2.0f) << "the pixel program's own parameter";
    EXPECT_EQ(PixelFloat(0).z, 0.5f);
    EXPECT_EQ(VertexFloat(4).x, 0.5f) << "both programs name the colour";
    // Offsets in pixels over 64 x 32: (2, 4, 6, 8) and (64, 32, 0, 0).
    EXPECT_FLOAT_EQ(VertexFloat(2).x, 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(VertexFloat(2).y, 4.0f / 32.0f);
    EXPECT_FLOAT_EQ(VertexFloat(3).x, 1.0f);
    EXPECT_FLOAT_EQ(VertexFloat(3).y, 1.0f);
    EXPECT_TRUE(Has(Calls(), "SetTexture(1, work)")) << "sWork on the pixel program's sampler 1";
    const zuno::S_SAMPLER_RECORD& sampling = work->GetRecord()->sampler;
    EXPECT_EQ(sampling.filterWord & 0xFF, 0x01u) << "magnification linear, minification point";
    EXPECT_EQ(sampling.addressWord & 0xFF, 0x32u) << "U mirror, V border";
    shader->EndPass();
    EXPECT_TRUE(Has(Calls(), "SetTexture(1, null)")) << "the pass's samplers are unbound at its end";
    d3d9::EnableCallLog(d3d, false);
}

TEST_F(PostEffectPassTest, APassIsRefusedWithoutFunctorOutOfRangeOutsideAFrameOrTwice) {
    EXPECT_FALSE(shader->BeginPass(nullptr, 0, 0, nullptr, 0, true));
    // Passes run from 0 to 1 and the sole technique is 0, so pass 2 here and technique 1 below are
    // each one past the end.
    EXPECT_FALSE(shader->BeginPass(&functor, 0, 2, nullptr, 0, true));
    EXPECT_FALSE(shader->BeginPass(&functor, 1, 0, nullptr, 0, true));
    ASSERT_TRUE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true));
    EXPECT_FALSE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true)) << "one pass at a time";
    shader->EndPass();
    device->EndFrame();
    EXPECT_FALSE(shader->BeginPass(&functor, 0, 1, nullptr, 0, true)) << "outside a frame";
    EXPECT_EQ(shader->GetCurrentPass(), -1);
    // The count is back at 1, so none of the refused calls kept a reference to the functor and the
    // accepted one gave its own back.
    EXPECT_EQ(functor.refCount, 1);
}

// The standard pass of a functor in the pass's own order: into its output texture, offsets over that
// texture's size, the container's values in, the quad drawn, the pass ended.
TEST_F(PostEffectPassTest, TheStandardPassDrawsIntoItsOutputTexture) {
    // Execute takes no indices: technique and pass come from the functor's fields, and the output
    // texture from the list SetUp gave it.
    functor.techniqueIndex = 0;
    functor.passIndex = 0;
    const std::uint32_t draws = device->GetFrameStats().drawCalls;
    ASSERT_TRUE(functor.Execute(nullptr, device, shader));
    EXPECT_EQ(device->GetFrameStats().drawCalls, draws + 1);
    EXPECT_EQ(shader->GetCurrentPass(), -1);
    EXPECT_EQ(functor.refCount, 1);
    functor.passIndex = 5;
    EXPECT_FALSE(functor.Execute(nullptr, device, shader)) << "a pass the technique lacks";
}

TEST_F(PostEffectPassTest, MrtGivesTheFurtherTargetsTheFirstTargetsWritesAndRestoresThem) {
    // Pass 0 draws into texture 1 (the work texture) and, as its second target, texture 0.
    const float args[4] = {2.0f, 0.0f, 0.0f, 0.0f};
    zuno::CPostEffectFunctorMRT mrt;
    mrt.SetArguments(args);
    mrt.textureList = textures;
    mrt.techniqueIndex = 0;
    mrt.passIndex = 0;
    // Made with the same size and arguments as the work texture, since Direct3D 9 wants render
    // targets bound together to match in size.
    zuno::CDX9Texture* second = device->CreateRenderTarget(64, 32, 1, 1, 0, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(textures->SetEntry(0, second, "sSecond", nullptr));
    zuno::CDX9Surface* surfaces[2] = {work->GetSurfaces(), second->GetSurfaces()};
    ASSERT_TRUE(device->PushRenderTargets(surfaces, 2, true));
    // The two targets start with different writes, alpha alone on the first and everything on the
    // second, so that PreRender's copying shows.
    device->SetColorWriteEnable(0, 0, 1);
    device->SetColorWriteEnable(1, 1, 1);
    ASSERT_TRUE(mrt.PreRender(nullptr, device, shader));
    EXPECT_EQ(device->GetColorWriteRgb(1), 0) << "target 2 writes as target 1";
    EXPECT_EQ(device->GetColorWriteAlpha(1), 1);
    EXPECT_TRUE(mrt.Render(nullptr, device, shader));
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    ASSERT_FALSE(log.Draws().empty());
    const d3d9::SDrawRecord& draw = log.Draws().back();
    EXPECT_EQ(log.Bindings(draw).renderTargets[0], work->GetSurfaces()[0].GetD3DSurface());
    EXPECT_EQ(log.Bindings(draw).renderTargets[1], second->GetSurfaces()[0].GetD3DSurface());
    // Bit 8 is alpha in a Direct3D 9 colour write mask, beside red 1, green 2 and blue 4.
    EXPECT_EQ(draw.colorWriteMasks[0], 8u) << "alpha only";
    EXPECT_EQ(draw.colorWriteMasks[1], 8u) << "as target 1";
    ASSERT_TRUE(mrt.PostRender(nullptr, device, shader));
    // PostRender is what gives the second target its colour writes back; a PreRender without it
    // would leave that target writing alpha alone.
    EXPECT_EQ(device->GetColorWriteRgb(1), 1) << "restored";
    device->PopRenderTargets();
    second->Release();
}

}  // namespace
}  // namespace zuno_test
