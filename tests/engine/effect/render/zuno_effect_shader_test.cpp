// The engine effect shader over the sample effect shader archive on the headless device: the constants a
// draw begins with, the lights padded to the variant's capacities, the procedure of each kind and the
// frame it draws.
#include "engine/effect/render/zuno_effect_shader.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace {

using Lines = std::vector<std::string>;
using zuno::S_VECTOR4;

// The camera matrices start from this, so an expected constant can be traced to the few elements
// SetUp changes.
constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Registers of the sample archive's vertex program.
constexpr std::uint32_t kDepthFadeRegister = 4;
// The tests find a constant by its register alone. If the sample archive lays its constants out
// differently, these numbers have to follow.
constexpr std::uint32_t kDepthScaleRegister = 5;
constexpr std::uint32_t kDepthTransformRegister = 6;
constexpr std::uint32_t kScreenTransformRegister = 7;
constexpr std::uint32_t kColourScaleRegister = 8;
// The first of a run of directions: the light test reads 11, 12 and 13.
constexpr std::uint32_t kLightDirectionRegister = 11;

// SetUp leaves an open frame, a ready draw context and a camera with easily traced numbers. A test
// begins a draw, usually through BeginKindZero, which keeps the constants written meanwhile;
// Register looks one of them up and ExpectVector compares it. Each successful BeginDraw needs its
// EndDraw before the next one.
class ZUNOEffectShaderTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        const std::vector<std::uint8_t> image = content::WriteShaderFile(content::SampleEffectShaderFile());
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        shader = zuno::CZUNOEffectShader::Create(device, zuno::ReadShaderArchive(&stream, nullptr), nullptr);
        ASSERT_NE(shader, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
        camera.view = kIdentity;
        camera.view.m[3][0] = 1.0f;
        camera.view.m[3][1] = 2.0f;
        camera.view.m[3][2] = 3.0f;
        camera.projection = kIdentity;
        // The depth scale constant is this element negated, so a draw is expected to write 0.25.
        camera.projection.m[2][2] = -0.25f;
        // Near minus far is 0.5 - 2 = -1.5, the factor found in the depth fading constants;
        // exchanging the two turns it into 1.5.
        camera.nearClip = 0.5f;
        camera.farClip = 2.0f;
        // Effects are drawn inside a frame, into its render targets.
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    }
    void TearDown() override {
        // A test may have closed the frame itself or failed before SetUp opened it, so the device
        // is asked first.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        for (zuno::CDX9Texture*& texture : textures) texture->Release();
        if (shader != nullptr) {
            // Unbound first, so that the manager is not left with a shader that has been released.
            manager->BindShader(nullptr);
            shader->Release();
        }
        context.ReleaseResources();
        if (manager != nullptr) manager->Release();
        GraphicsDeviceTest::TearDown();
    }

    // Begins a draw and kind 0, keeping the constants the commit wrote.
    bool BeginKindZero(std::uint32_t stencilMask = 0, zuno::CSceneContext* scene = nullptr) {
        // The log spans both calls because constants may be written by either. BeginPrimitive is
        // skipped when BeginDraw fails, but the log is still switched off and taken, so nothing
        // leaks into the next capture.
        d3d9::EnableConstantCallLog(device->GetD3DDevice(), true);
        const bool began = shader->BeginDraw(&context, &camera, &fog, scene, 0, stencilMask) &&
                           shader->BeginPrimitive(&context, 0);
        d3d9::EnableConstantCallLog(device->GetD3DDevice(), false);
        // Replaces the previous capture, so Register sees only the latest begin and a constant not
        // written this time reads as nothing.
        constants = d3d9::TakeConstantCallLog(device->GetD3DDevice());
        return began;
    }
    // Closes in the reverse order of the begins. The table of kinds also calls it after a
    // BeginPrimitive that returned false.
    void EndKind() {
        shader->EndPrimitive(&context);
        shader->EndDraw(&context);
    }

    // The vertex float register as the last write left it; nothing when it was not written.
    std::optional<S_VECTOR4> Register(std::uint32_t reg) const {
        std::optional<S_VECTOR4> value;
        for (const d3d9::SConstantCall& call : constants) {
            // One call can write several registers, from start up to but not including start +
            // count. Calls on other banks are passed over, since integer and pixel registers reuse
            // the same numbers.
            if (call.bank != d3d9::EConstantBank::VertexFloat || reg < call.start ||
                reg >= call.start + call.count)
                continue;
            S_VECTOR4 v;
            // Four floats make a register. In a call that starts at register 4, register 7 begins
            // at element 4 * (7 - 4) = 12.
            std::memcpy(&v, call.values.data() + 4 * (reg - call.start), sizeof(v));
            // The search goes on after a match, so a later write of the same register replaces an
            // earlier one.
            value = v;
        }
        return value;
    }
    static void ExpectVector(const std::optional<S_VECTOR4>& value, const S_VECTOR4& expected,
                             const char* what) {
        // Guards the dereferences below. The failure ends only this helper; the calling test
        // carries on with its next check.
        ASSERT_TRUE(value.has_value()) << what;
        EXPECT_FLOAT_EQ(value->x, expected.x) << what;
        EXPECT_FLOAT_EQ(value->y, expected.y) << what;
        EXPECT_FLOAT_EQ(value->z, expected.z) << what;
        EXPECT_FLOAT_EQ(value->w, expected.w) << what;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CZUNOEffectShader* shader = nullptr;
    zuno::S_EFFECT_DRAW_CONTEXT context;
    zuno::S_CAMERA camera{};
    zuno::S_FOG fog{};
    std::vector<d3d9::SConstantCall> constants;
    std::vector<zuno::CDX9Texture*> textures;  // released after the shader
};

TEST_F(ZUNOEffectShaderTest, WithoutTexturesTheTransformsAreZeroAndDepthFadingIsLeftAlone) {
    shader->mode = 3;
    shader->colourScale = {0.5f, 0.25f, 1.0f, 1.0f};
    ASSERT_TRUE(BeginKindZero());
    // Entry 2 is computed only with a depth texture: it keeps its first value.
    ExpectVector(Register(kDepthFadeRegister).value_or(S_VECTOR4{}), {}, "depth fading");
    ExpectVector(Register(kDepthScaleRegister), {0.25f, 0, 0, 0}, "the projection's negated z scale");
    ExpectVector(Register(kDepthTransformRegister), {}, "no depth texture");
    ExpectVector(Register(kScreenTransformRegister), {}, "no screen texture");
    ExpectVector(Register(kColourScaleRegister), {0.5f, 0.25f, 1.0f, 1.0f}, "colour scale");
    // The mode is an integer constant, which Register does not look at, so the log is searched
    // directly for a write of 3 to integer register 0.
    bool mode = false;
    for (const d3d9::SConstantCall& call : constants)
        if (call.bank == d3d9::EConstantBank::VertexInt && call.start == 0 && call.values[0] == 3)
            mode = true;
    EXPECT_TRUE(mode);
    // The camera constant is the view's inverse: the translation taken back.
    EXPECT_EQ(shader->cameraMatrix.m[3][0], -1.0f);
    // SetUp moved the view by (1, 2, 3) with no rotation, so its inverse moves by (-1, -2, -3).
    EXPECT_EQ(shader->cameraMatrix.m[3][2], -3.0f);
    EXPECT_EQ(shader->screenArea.width, 1);
    EXPECT_EQ(shader->screenArea.height, 1);
    EndKind();
}

// The two textures differ in size, so a transform computed from the wrong one would give other
// half-texel offsets. Constants are captured by a fresh begin after each change of texture or
// camera.
TEST_F(ZUNOEffectShaderTest, DepthAndScreenTexturesMapTheViewportToTheirTexels) {
    zuno::CDX9Texture* depth = device->CreateRenderTarget(128, 64, 1, zuno::kFormatA8R8G8B8, 0, 0);
    zuno::CDX9Texture* screen = device->CreateRenderTarget(64, 32, 1, zuno::kFormatA8R8G8B8, 0, 0);
    ASSERT_NE(depth, nullptr);
    // Stored only after the null check, because TearDown releases every entry without testing it.
    textures.push_back(depth);
    ASSERT_NE(screen, nullptr);
    textures.push_back(screen);
    shader->SetDepthTexture(depth);
    shader->SetScreenTexture(screen);
    EXPECT_EQ(shader->screenArea.width, 64);
    EXPECT_EQ(shader->depthEncoding, 1u);
    // A 640 x 480 target with its whole viewport: half sizes 0.5 and -0.5, centre 0.5 and 0.5.
    ASSERT_TRUE(BeginKindZero());
    // x, y and z are near minus far, -1.5, times three scale factors; x for instance is -1.5 * 255
    // / 256 = -1.494140625. w is the far distance.
    ExpectVector(Register(kDepthFadeRegister),
                 {-1.5f * 255.0f / 256.0f, -1.5f * 255.0f / 65536.0f, -1.5f * 256.0f / 16777216.0f, 2.0f},
                 "near 0.5, far 2");
    // x and z scale clip space to half the texture, with z negative because clip y points up and
    // texture rows run down. y and w are the centre plus half a texel, the Direct3D 9 offset: 0.5
    // + 0.5 / 128 = 64.5 / 128 across and 0.5 + 0.5 / 64 = 32.5 / 64 down.
    ExpectVector(Register(kDepthTransformRegister), {0.5f, 64.5f / 128.0f, -0.5f, 32.5f / 64.0f}, "depth");
    // The same sum for 64 x 32 texels: 0.5 + 0.5 / 64 = 32.5 / 64 and 0.5 + 0.5 / 32 = 16.5 / 32.
    ExpectVector(Register(kScreenTransformRegister), {0.5f, 32.5f / 64.0f, -0.5f, 16.5f / 32.0f}, "screen");
    EndKind();

    // Reversed depth exchanges near and far.
    camera.flags = zuno::kCameraReversedDepth;
    ASSERT_TRUE(BeginKindZero());
    // The camera's own distances are unchanged and the flag alone swaps them: 2 - 0.5 = 1.5, with
    // 0.5 as the far distance in w.
    ExpectVector(Register(kDepthFadeRegister),
                 {1.5f * 255.0f / 256.0f, 1.5f * 255.0f / 65536.0f, 1.5f * 256.0f / 16777216.0f, 0.5f},
                 "near 2, far 0.5");
    EndKind();

    // Taking the screen texture away keeps a 1 x 1 area and a zero transform.
    shader->SetScreenTexture(nullptr);
    EXPECT_EQ(shader->screenArea.width, 1);
    EXPECT_EQ(shader->screenArea.height, 1);
    ASSERT_TRUE(BeginKindZero());
    ExpectVector(Register(kScreenTransformRegister), {}, "screen texture taken away");
    EndKind();
    // The shader holds a reference on a texture while it is set. Back at 1, only the test's own
    // reference is left for TearDown to release.
    EXPECT_EQ(screen->GetRefCount(), 1);
    shader->SetDepthTexture(nullptr);
    EXPECT_EQ(depth->GetRefCount(), 1);
}

// The scene supplies fewer lights than the shader variant has room for, so the registers behind
// the real light must receive pads instead of keeping old values.
TEST_F(ZUNOEffectShaderTest, LightsArePaddedToTheVariantsCapacities) {
    zuno::CSceneContext* scene = zuno::CSceneContext::CreateSceneContext(0x8000 | 0x0001, nullptr);
    ASSERT_NE(scene, nullptr);
    const zuno::S_DIRECTIONAL_LIGHT light = {{0.0f, 0.0f, -1.0f, 0.0f}, {1.0f, 0.5f, 0.25f, 1.0f}};
    scene->SetLights(1, &light);
    // Each component has its own value, so an exchange of components would show.
    const S_VECTOR4 ambient = {0.125f, 0.25f, 0.375f, 1.0f};
    scene->SetAmbient(&ambient);
    ASSERT_TRUE(BeginKindZero(0, scene));
    // Two directional lights of room, then one spot light of room: one light and two pads.
    ExpectVector(Register(kLightDirectionRegister), light.direction, "the scene's light");
    ExpectVector(Register(kLightDirectionRegister + 1), {0, 1, 0, 0}, "directional pad");
    ExpectVector(Register(kLightDirectionRegister + 2), {0, 1, 0, 0}, "spot pad");
    ExpectVector(Register(18), ambient, "the scene's packed ambient");
    // While the draw is open, the manager's view block is the shader's own light block; ending the
    // draw has to undo this, which the check after EndKind confirms.
    EXPECT_EQ(manager->viewBlock, &shader->lights);
    EndKind();
    EXPECT_NE(manager->viewBlock, &shader->lights) << "the manager's own view is back";
    // Released only after the draw that was given the scene has ended.
    scene->Release();
}

// Runs each kind through a complete draw and checks the procedure BeginPrimitive picks. Kinds 0
// and 37 take the stencil procedure with mask 0xF8, whereas kind 9 keeps its two-texture procedure
// with the same mask. Where BeginPrimitive returns false, the procedure must be DrawNothing and
// not the one left by the previous kind.
TEST_F(ZUNOEffectShaderTest, EachKindTakesItsProcedureAndTheStencilMaskItsReferences) {
    // The last two rows lie past the highest pass, 73: 74 is the first number outside and 200 is
    // far outside, there with a stencil mask as well.
    const struct {
        std::uint32_t kind;
        std::uint32_t mask;
        zuno::EffectDrawProcedure procedure;
        bool begins;
    } cases[] = {
        {0, 0, &zuno::DrawEffectPrimitive, true},
        {0, 0xF8, &zuno::DrawEffectPrimitiveStencil, true},
        {37, 0xF8, &zuno::DrawEffectPrimitiveStencil, true},
        {9, 0xF8, &zuno::DrawEffectPrimitive2Tex, true},
        {16, 0, &zuno::DrawEffectPrimitive2TexPremultiplied, true},
        {22, 0, &zuno::DrawEffectPrimitiveSingleTex, true},
        {24, 0, &zuno::DrawEffectPrimitiveTwoPass, true},
        {38, 0, &zuno::DrawEffectPrimitive3Tex, true},
        {44, 0, &zuno::DrawEffectMesh, true},
        {49, 0, &zuno::DrawEffectMesh, true},
        {48, 0, &zuno::DrawNothing, false},  // its pass names no programs
        {51, 0, &zuno::DrawEffectMeshPremultiplied, true},
        {61, 0, &zuno::DrawEffectMesh2TexPremultiplied, true},
        {62, 0, &zuno::DrawEffectMeshScreen, true},
        {69, 0, &zuno::DrawEffectMesh, true},
        {73, 0, &zuno::DrawEffectMesh3Tex, true},
        {74, 0, &zuno::DrawNothing, false},
        {200, 0xF8, &zuno::DrawNothing, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, c.mask)) << c.kind;
        // 0xF8 is binary 11111000, whose lowest set bit is 8; a mask of 0 leaves the reference at
        // 0.
        EXPECT_EQ(shader->stencilReference, c.mask == 0xF8 ? 8u : 0u);
        EXPECT_EQ(shader->BeginPrimitive(&context, c.kind), c.begins) << c.kind;
        EXPECT_EQ(shader->drawProcedure, c.procedure) << c.kind << " mask " << c.mask;
        EndKind();
    }
    // The screen kinds blend by alpha with the alpha test off.
    device->SetBlendState(0x1100);
    // Blend state and alpha test both start at values the checks below do not expect, so a kind
    // that left them alone would fail.
    device->SetAlphaTestEnable(1);
    ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    ASSERT_TRUE(shader->BeginPrimitive(&context, 23));
    EXPECT_EQ(device->GetBlendState(), 0x554400u);
    EXPECT_EQ(device->GetAlphaTestEnable(), 0);
    EndKind();
}

TEST_F(ZUNOEffectShaderTest, TheStagesComeFromTheArchivesSamplers) {
    ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    // The sample's three samplers take stages 0 to 2, so the first free stage is the one after
    // them, 3. The stages are read after BeginDraw and no primitive has to begin for them.
    EXPECT_EQ(shader->textureStage, 0);
    EXPECT_EQ(shader->secondTextureStage, 1);
    EXPECT_EQ(shader->parameterTextureStage, 2);
    EXPECT_EQ(shader->firstFreeStage, 3);
    // The default texture comes from the context handed to BeginDraw, so it is the context that
    // must have its resources created first.
    EXPECT_EQ(shader->defaultTexture, context.whiteTexture);
    shader->EndDraw(&context);
}

TEST_F(ZUNOEffectShaderTest, WithoutARenderTargetTheDrawFailsAndTheShaderIsEndedAgain) {
    // Closes the frame SetUp opened, which leaves the device without a render target to draw into.
    device->EndFrame();
    EXPECT_FALSE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    // A failed BeginDraw cleans up after itself, so it is not paired with an EndDraw.
    EXPECT_EQ(manager->viewBlock, &manager->defaultView);
    // The next shader begins on a clean state manager.
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Succeeds only if the failed attempt left no shader begun. The reopened frame is closed by
    // TearDown.
    EXPECT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    shader->EndDraw(&context);
}

// Draws three quads through the context's DrawFrame instead of beginning kinds by hand. They cover
// a kind of one pass, one of two passes and one that draws nothing, and the device state has to
// come out as it went in.
TEST_F(ZUNOEffectShaderTest, AFrameDrawsEachKindThroughItsPassesAndTheTwoPassKindTwice) {
    zuno::S_EFFECT_VERTEX vertices[12] = {};
    zuno::S_EFFECT_PRIMITIVE primitives[3] = {};
    zuno::S_EFFECT_DISPLAY_FRAME frame{};
    frame.vertices = vertices;
    frame.primitives = primitives;
    frame.primitiveCapacity = 3;
    frame.camera = camera;
    const std::uint16_t kinds[3] = {0, 24, 48};
    for (std::uint32_t i = 0; i < 3; ++i) {
        primitives[i].word0 = 4u | (4u << 20);
        // The first vertex of each quad: 0, 4 and 8 of the twelve. The expected draws start at 0
        // and 4 accordingly, and no draw starts at 8 because kind 48 is skipped.
        primitives[i].word1 = 4 * i;
        primitives[i].kind = kinds[i];
    }
    frame.primitiveCount = 3;
    frame.stream = device->CreateVertexStream(vertices, sizeof(vertices), 0);
    ASSERT_NE(frame.stream, nullptr);
    device->SetBlendState(0x1100);
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    // Draws are counted from here, so whatever the frame already holds does not matter.
    const std::size_t before = log.Draws().size();
    const bool drew = context.DrawFrame(&frame, shader, nullptr, &zuno::kEffectBlendTables);
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    const Lines calls = d3d9::TakeCallLog(device->GetD3DDevice());
    EXPECT_TRUE(drew);
    // In an expected line, 5 is the Direct3D triangle strip type, followed by the first vertex and
    // the number of triangles: a quad of four vertices makes 4 - 2 = 2.
    Lines draws;
    for (const std::string& line : calls)
        if (line.rfind("DrawPrimitive(", 0) == 0) draws.push_back(line);
    // Kind 48 draws nothing; kind 24 draws blended, then added, both by source alpha.
    EXPECT_EQ(draws, (Lines{"DrawPrimitive(5, 0, 2)", "DrawPrimitive(5, 4, 2)", "DrawPrimitive(5, 4, 2)"}));
    ASSERT_EQ(log.Draws().size(), before + 3);
    // The record at `before` is kind 0; the next two are the passes of kind 24. They share their
    // vertices and are told apart by the destination blend.
    const d3d9::SDrawRecord& blended = log.Draws()[before + 1];
    const d3d9::SDrawRecord& added = log.Draws()[before + 2];
    EXPECT_EQ(log.RenderState(blended, d3d9::D3DRS_SRCBLEND), d3d9::D3DBLEND_SRCALPHA);
    EXPECT_EQ(log.RenderState(blended, d3d9::D3DRS_DESTBLEND), d3d9::D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(log.RenderState(added, d3d9::D3DRS_SRCBLEND), d3d9::D3DBLEND_SRCALPHA);
    EXPECT_EQ(log.RenderState(added, d3d9::D3DRS_DESTBLEND), d3d9::D3DBLEND_ONE);
    EXPECT_EQ(device->GetBlendState(), 0x1100u);
    EXPECT_EQ(device->GetStreamSource(1), nullptr);
    EXPECT_EQ(manager->viewBlock, &manager->defaultView);
    // The stream is taken off the device before the test gives up its own reference.
    device->SetStreamSource(0, nullptr, 0, 0);
    frame.stream->Release();
}

// ---- passes, commits and the layout check ----

TEST_F(ZUNOEffectShaderTest, AnArchiveBelowTheEffectRevisionFailsSetUp) {
    // Read as a little-endian word: "2200" is below, whereas "2299" would not be.
    for (const std::uint32_t revision : {zuno::ShaderFourCC("2200"), std::uint32_t{0}}) {
        // Built anew for each revision with nothing else altered, so the revision is the only
        // difference from the archive SetUp loads successfully.
        content::SShaderFile file = content::SampleEffectShaderFile();
        // As words, "2200" is 0x30303232 and the sample's "2300" is 0x30303332, so the first is
        // lower. "2299" would be 0x39393232, which is higher, because the last character weighs
        // most. Zero is below them all.
        file.effectRevision = revision;
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        EXPECT_EQ(zuno::CZUNOEffectShader::Create(device, zuno::ReadShaderArchive(&stream, nullptr), nullptr),
                  nullptr)
            << revision;
    }
    // The sample's own revision, "2300", passed: the option constant starts as (1, 0).
    const zuno::S_SHADER_PARAMETER_ENTRY& options = shader->parameterTables[0]->Entry(zuno::kEffectOptions);
    EXPECT_EQ(options.value.floats[0], 1.0f);
    EXPECT_EQ(options.value.floats[1], 0.0f);
}

// An effect parameter list: elements of (type, value or none), the last one marked.
std::vector<std::uint8_t> ParameterList(
    const std::vector<std::pair<std::uint16_t, std::optional<float>>>& elements) {
    // An element takes 12 bytes: the type in two, low byte first, a fixed byte, the end mark, then
    // a four-byte flag and a four-byte float. Without elements there would be no end mark, so
    // callers pass at least one.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [type, value] = elements[i];
        const std::uint32_t flag = value.has_value() ? 1u : 0u;
        // An element without a value still carries a zero float; the flag is what tells it from a
        // real 0.
        const float v = value.value_or(0.0f);
        bytes.push_back(static_cast<std::uint8_t>(type));
        bytes.push_back(static_cast<std::uint8_t>(type >> 8));
        bytes.push_back(2);
        bytes.push_back(i + 1 == elements.size() ? 1 : 0);
        const auto* f = reinterpret_cast<const std::uint8_t*>(&flag);
        bytes.insert(bytes.end(), f, f + 4);
        const auto* w = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), w, w + 4);
    }
    return bytes;
}

// Setting the texture makes the shader walk the texture's attribute list for type 0 and store the
// value it finds, or 1 when there is none. The cases cover where the walk stops.
TEST_F(ZUNOEffectShaderTest, TheEffectParameterTextureGivesTheParameterConstantItsValue) {
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    const auto value = [&] { return table->Entry(zuno::kEffectParameterValue).value.floats[0]; };
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::optional<float>>> list;
        float expected;
    };
    // In the first case type 3 is passed over and type 0 gives 0.25. In the third, the first type
    // 0 has no value and ends the search, so the result is 1 and not the 0.5 behind it.
    const Case cases[] = {
        {"type 0 with a value", {{3, 9.0f}, {0, 0.25f}, {4, 7.0f}}, 0.25f},
        {"the first is the last, of another type", {{5, 2.0f}}, 1.0f},
        {"type 0 without a value", {{0, std::nullopt}, {0, 0.5f}}, 1.0f},
        {"type 0 only after the last", {{2, 0.5f}}, 1.0f},
    };
    for (const Case& c : cases) {
        // -3 is none of the expected results, so a call that wrote nothing would fail.
        table->Entry(zuno::kEffectParameterValue).value.floats[0] = -3.0f;
        std::vector<std::uint8_t> list = ParameterList(c.list);
        zuno::S_TEXTURE_RECORD texture{};
        texture.attributeBlocks = list.data();
        shader->SetEffectParameter(zuno::kEffectParameterTextureKind, &texture, nullptr);
        EXPECT_EQ(value(), c.expected) << c.name;
        EXPECT_EQ(shader->parameterTexture, &texture);
    }
    zuno::S_TEXTURE_RECORD bare{};
    shader->SetEffectParameter(zuno::kEffectParameterTextureKind, &bare, nullptr);
    EXPECT_EQ(value(), 1.0f) << "no list";
    // Clearing keeps the value; other kinds are not the effect shader's.
    table->dirty = 0;
    shader->SetEffectParameter(zuno::kEffectParameterTextureKind, nullptr, nullptr);
    EXPECT_EQ(shader->parameterTexture, nullptr);
    EXPECT_EQ(value(), 1.0f);
    shader->SetEffectParameter(zuno::kEffectParameterTextureKind, &bare, nullptr);
    // The bare texture gives 1 and the constant already was 1, so it must not be marked for
    // another upload.
    EXPECT_EQ(table->dirty & zuno::ShaderParamBit(zuno::kEffectParameterValue), 0u) << "unchanged: not dirty";
    // Kind 3 must leave the texture alone: the null passed here would otherwise clear it.
    shader->SetEffectParameter(3, nullptr, nullptr);
    EXPECT_EQ(shader->parameterTexture, &bare);
    // The texture record is a local, so the shader's pointer to it is cleared before it goes out
    // of scope.
    shader->SetEffectParameter(zuno::kEffectParameterTextureKind, nullptr, nullptr);
}

// The check tries the passes' programs against the parameter table and keeps one bit per pass and
// stage for those that fit. It disturbs the table's bound program, which is why the test first
// shows that nothing is touched while the option bit is off.
TEST_F(ZUNOEffectShaderTest, TheLayoutCheckRunsOnlyWithTheOptionBit) {
    ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    ASSERT_TRUE(shader->BeginPrimitive(&context, 0));
    // Remembered so that the run without the option can be shown to leave the very same program in
    // the table.
    const zuno::CDX9ShaderConstTable* bound = shader->parameterTables[0]->vertexProgram;
    ASSERT_NE(bound, nullptr);
    shader->optionWord = 0;
    shader->RebindParameterBlocks();
    EXPECT_TRUE(shader->vertexLayoutMask.Empty());
    EXPECT_TRUE(shader->pixelLayoutMask.Empty());
    EXPECT_EQ(shader->parameterTables[0]->vertexProgram, bound) << "no block touched";
    EndKind();

    shader->optionWord = zuno::CZUNOEffectShaderBase::kOptionLayoutCheck;
    shader->RebindParameterBlocks();
    // Every pass shares the sample's one vertex program and pixel programs of one layout; pass 48 has no
    // programs, so it fits both stages.
    for (std::int32_t p = 0; p < 74; ++p) {
        EXPECT_TRUE(shader->vertexLayoutMask.Has(p)) << p;
        EXPECT_TRUE(shader->pixelLayoutMask.Has(p)) << p;
    }
    EXPECT_FALSE(shader->vertexLayoutMask.Has(74));
    EXPECT_EQ(shader->parameterTables[0]->vertexProgram, nullptr) << "left reset";
    // With the table's program gone, the manager must bind on its next use even if the program is
    // the one it bound last.
    EXPECT_EQ(manager->forceVertexRebind, 1);

    // A vertex program that names an own parameter but gives it no register fits no pass.
    const std::int16_t slot = shader->parameterTables[0]->Entry(zuno::kEffectMode).vertexSlot;
    // The slot is cast to unsigned below, where -1 would become a huge index.
    ASSERT_GE(slot, 0);
    zuno::CShaderProgramEntry* program = shader->vertexPrograms[0];
    ASSERT_NE(program, nullptr);
    // The shader's own parameters start at ownVertexBase in the program's records, so the slot
    // counts from there. This is a reference into the live program, and the change takes effect at
    // once.
    zuno::S_SHADER_CONSTANT_RECORD& record =
        program->records[shader->ownVertexBase + static_cast<std::uint32_t>(slot)];
    const zuno::S_SHADER_CONSTANT_RECORD kept = record;
    record.registerWord = zuno::kNoShaderRegister;
    shader->RebindParameterBlocks();
    // Put back before the checks, since the program belongs to the shader and is still needed
    // until it is released.
    record = kept;
    for (std::int32_t p = 0; p < 74; ++p) {
        // All the other passes share the altered vertex program, so one missing register drops
        // them all. Pass 48 has no program to fail, and the pixel stage is judged separately.
        EXPECT_EQ(shader->vertexLayoutMask.Has(p), p == 48) << p;
        EXPECT_TRUE(shader->pixelLayoutMask.Has(p)) << p;
    }
}

// Each call has to run the layout check by itself, without an explicit RebindParameterBlocks.
TEST_F(ZUNOEffectShaderTest, ChangingTheLightOrLevelVariantChecksTheLayoutAgain) {
    shader->optionWord = zuno::CZUNOEffectShaderBase::kOptionLayoutCheck;
    EXPECT_TRUE(shader->SetLevelVariant(0));
    EXPECT_TRUE(shader->vertexLayoutMask.Has(0));
    // Emptied so that the bits seen below can only come from SetLightVariant and not from the
    // level change.
    shader->vertexLayoutMask.Clear();
    shader->pixelLayoutMask.Clear();
    EXPECT_TRUE(shader->SetLightVariant(0));
    EXPECT_TRUE(shader->vertexLayoutMask.Has(0));
    EXPECT_TRUE(shader->pixelLayoutMask.Has(73));
}

// With the layout check on, passes of one layout share their uploaded constants. A pass already
// committed in this draw then needs only its program set, even if a constant has changed since.
// Without the check, each begin goes through a full commit.
TEST_F(ZUNOEffectShaderTest, APassCommittedSinceBeginDrawSetsItsProgramDirectlyAndUploadsNothingAgain) {
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    // Begins kind p with mode m set just before (a dirty own constant); the vertex constants it uploads.
    const auto begin = [&](std::uint32_t p, std::int32_t m) {
        // The begins whose uploads are checked each bring a new mode, so the constant is dirty and
        // a count of 0 means that the commit was skipped, not that there was nothing to send.
        zuno::SetShaderParamInt(table, zuno::kEffectMode, m);
        d3d9::EnableConstantCallLog(d3d, true);
        EXPECT_TRUE(shader->BeginPrimitive(&context, p)) << p;
        d3d9::EnableConstantCallLog(d3d, false);
        std::size_t uploads = 0;
        for (const d3d9::SConstantCall& call : d3d9::TakeConstantCallLog(d3d))
            uploads +=
                call.bank == d3d9::EConstantBank::VertexInt || call.bank == d3d9::EConstantBank::VertexFloat;
        shader->EndPrimitive(&context);
        return uploads;
    };
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check);
        shader->optionWord = check ? zuno::CZUNOEffectShaderBase::kOptionLayoutCheck : 0u;
        shader->RebindParameterBlocks();
        ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
        EXPECT_GT(begin(0, 1), 0u) << "the first begin commits";
        // Committed passes are recorded only while the layout check is on; that record is what
        // permits the short path.
        EXPECT_EQ(shader->vertexCommitted.Has(0), check);
        // Cleared so that the 1 expected below must come from the short path.
        manager->forceVertexRebind = 0;
        if (check) {
            EXPECT_EQ(begin(0, 2), 0u) << "committed: the program alone";
            EXPECT_EQ(manager->forceVertexRebind, 1) << "the manager binds the program again next time";
            EXPECT_GT(begin(1, 3), 0u) << "a pass of the layout not committed yet commits";
            EXPECT_EQ(begin(1, 4), 0u);
        } else {
            EXPECT_GT(begin(0, 2), 0u) << "without the check every commit uploads";
        }
        // A pass outside the vertex layout empties the committed set: the next begin uploads again.
        shader->vertexLayoutMask.words[0] &= ~(1u << 5);
        // Its uploads are not compared, because mode 4 may already be set. What matters is that
        // this pass overwrites registers outside the shared layout, so earlier commits no longer
        // count.
        begin(5, 4);
        EXPECT_TRUE(shader->vertexCommitted.Empty());
        // Pass 0 was committed earlier in this draw and would have uploaded nothing had the set
        // survived.
        EXPECT_GT(begin(0, 5), 0u);
        shader->EndDraw(&context);
    }
}

TEST_F(ZUNOEffectShaderTest, TheFirstFreeStageTakesTheDepthOrTheScreenTextureByThePassSet) {
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    ASSERT_TRUE(shader->BeginDraw(&context, &camera, &fog, nullptr, 0, 0));
    // Read after BeginDraw, which the stages test also does before it looks at them.
    const std::int32_t stage = shader->firstFreeStage;
    ASSERT_LT(stage, 16);
    // The comma keeps the number whole: without it, stage 1 would also match stages 10 to 15.
    const std::string prefix = "SetTexture(" + std::to_string(stage) + ",";
    const auto bindsAtStage = [&](std::uint32_t kind) {
        // Something else on the stage first, so that a bind shows in the log.
        zuno::CDX9Texture* other = device->CreateTexture(1, 1, 0, zuno::kFormatA8R8G8B8, 0);
        textures.push_back(other);
        device->SetTexture(stage, other->GetRecord());
        // Switched on only after the other texture is bound, so that bind is not counted.
        d3d9::EnableCallLog(d3d, true);
        EXPECT_TRUE(shader->BeginPrimitive(&context, kind));
        d3d9::EnableCallLog(d3d, false);
        shader->EndPrimitive(&context);
        std::size_t n = 0;
        for (const std::string& line : d3d9::TakeCallLog(d3d)) n += line.rfind(prefix, 0) == 0;
        return n;
    };
    // The two sets differ when their texture is missing: a screen pass leaves the stage as it was,
    // whereas a depth pass puts the white texture there.
    EXPECT_EQ(bindsAtStage(22), 0u) << "a screen pass without a screen texture binds nothing";
    EXPECT_EQ(bindsAtStage(17), 1u) << "a depth pass without a depth texture takes the white one";
    EXPECT_EQ(bindsAtStage(0), 0u) << "kind 0 is in neither set";
    zuno::CDX9Texture* screen = device->CreateTexture(4, 4, 0, zuno::kFormatA8R8G8B8, 0);
    textures.push_back(screen);
    // Set while the draw is open. The next BeginPrimitive picks it up without a new BeginDraw.
    shader->SetScreenTexture(screen);
    EXPECT_EQ(bindsAtStage(62), 1u);
    // The shader gives the texture up here, before the fixture releases its own reference in
    // TearDown.
    shader->SetScreenTexture(nullptr);
    shader->EndDraw(&context);
}

}  // namespace
