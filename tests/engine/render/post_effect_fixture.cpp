/*
 * Builds post-effect files in memory and runs them on the headless device. The builders fill lists
 * whose entries refer to each other by position, so the order in which entries are pushed is part
 * of the data. Load serialises such a file and hands the bytes to the post-effect system, which
 * SetUp has given a texture creator sharing a 640 x 480 scene. The drawing fixture adds an open
 * frame and one owned effect; its tests then read the frame log for draws and the call log for
 * clears. Teardown runs in the reverse order and checks that nothing is still held.
 */
#include "tests/engine/render/post_effect_fixture.h"

#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "platform/d3d9/d3d9_headless.h"

namespace zuno_test {

std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
    // Four bytes per value in the host's byte order, so Floats({2.0f}) is four bytes long and a
    // float4 takes four values.
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

zuno::S_POST_EFFECT_PASS_DESC PostEffectPassDesc(std::uint16_t output, std::uint16_t input) {
    zuno::S_POST_EFFECT_PASS_DESC d{};
    d.outputTarget = output;
    d.inputTarget = input;
    // Zero is a valid parameter index, so a pass without sampling offsets has to say so
    // explicitly; the same goes for the sub-passes below, where each byte is set to the keep
    // value.
    d.samplingParam = zuno::kPostEffectNoSamplingParam;
    std::memset(d.subPasses, zuno::kPostEffectKeepSubPass, sizeof(d.subPasses));
    return d;
}

// Two passes over the scene: a float4 parameter used by both, a sampling-offset array used by pass 1,
// the scene texture and a half-size working texture.
content::SPostEffectFile SmallPostEffect(bool version3000) {
    content::SPostEffectFile f;
    f.version3000 = version3000;
    f.params.push_back({"g_vColor", "", 25, 1, true, 4, Floats({0.5f, 0.0f, 0.5f, 1.0f})});
    f.params.push_back(
        {"g_vOffsets", "SAMPLE_OFFSETS", 25, 4, false, 0xFFFF, std::vector<std::uint8_t>(64, 0)});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0xFFFF});
    f.textures.push_back({"sWork", "", 3, 0});
    // Width and height are zero and the two 0.5 factors give the size instead. The texture above
    // refers to this description by its index, 0.
    f.targetDescs.push_back({21, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0});
    f.samplers.push_back({"sSceneSampler", {0, 1, 1, 1, 1}});
    f.samplers.push_back({"sWorkSampler", {1, 0, 0, 1, 1}});
    f.techniques.push_back({{}, 0, 2});
    // One row per parameter with one bit per pass: 0x3 is passes 0 and 1, 0x2 is pass 1 only. The
    // sampler masks work the same way.
    f.paramMasks = {{0x3, 0, 0}, {0x2, 0, 0}};
    f.samplerMasks = {{0x1, 0, 0}, {0x2, 0, 0}};
    f.passes = {{0, 0, 0}, {0, 1, 1}};
    // The passes are chained through texture 1: this one writes it and the next one reads it.
    // 0xFFFF names no texture of the list.
    f.passDescs.push_back({"PostEffectFunctorDefault", PostEffectPassDesc(1, 0xFFFF)});
    f.passDescs.push_back({"BrightnessAndContrast", PostEffectPassDesc(0xFFFF, 1)});
    f.passDescs[0].desc.outputMarginX = -4;
    f.passDescs[0].desc.clear = 1;
    f.passDescs[0].desc.clearColor = 0xFF102030;
    f.passDescs[1].desc.arguments[0] = 0.5f;
    // Index 1 is g_vOffsets, so this number must follow if the parameters are reordered.
    f.passDescs[1].desc.samplingParam = 1;
    f.blends = {{0, 0, 0, 0, 0, 7}, {1, 1, 128, 0, 0x1234, 4}};
    // Filler bytes that differ in value and length, so that one program cannot be mistaken for
    // another after a round trip.
    f.pixelPrograms = {std::vector<std::uint8_t>(24, 0xAA), std::vector<std::uint8_t>(40, 0xBB)};
    f.vertexRecords = {{4, 0, std::vector<std::uint8_t>(32, 0xCC)}};
    return f;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

content::SShaderConstant SamplerConstant(const char* name, std::uint16_t reg) {
    // Takes a single sampler register, reg. The name has to equal that of a sampler entry in the
    // effect file for the two to belong together.
    return {name, content::EShaderRegisterSet::Sampler, reg, 1, content::EShaderConstantClass::Object,
            content::EShaderConstantType::Sampler2D, 1, 1, 1};
}

std::vector<std::uint32_t> VertexCode() {
    // g_vUVOffsetSampling takes registers 2 and 3, which is why g_vColor starts at 4.
    return ProgramCode(content::EShaderStage::Vertex,
                       {VectorConstant("g_vPosOffset", 0), VectorConstant("g_vTexParam", 1),
                        VectorConstant("g_vUVOffsetSampling", 2, 2), VectorConstant("g_vColor", 4)});
}

content::SPostEffectFile TwoPassEffect() {
    content::SPostEffectFile f;
    f.params.push_back({"g_vColor", "", 25, 1, true, 0xFFFF, Floats({0.5f, 0.0f, 0.5f, 1.0f})});
    // Declared only by the second pixel program and by no vertex program, which covers a parameter
    // that one stage alone uses.
    f.params.push_back({"g_fOnlyPixel", "", 21, 1, true, 0xFFFF, Floats({2.0f})});
    f.params.push_back({"g_vOffsets", "", 25, 2, false, 0xFFFF, Floats({2, 4, 6, 8, 64, 32, 0, 0})});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 1});
    f.textures.push_back({"sWork", "", 3, 0});
    // Description 0 is a fixed 64 x 32 and description 1 a scale of one. The textures refer to
    // them crosswise: sScene uses 1 and sWork uses 0.
    f.targetDescs.push_back({1, 64, 32, 0, 0, 1, 0, 0, 0});
    f.targetDescs.push_back({1, 0, 0, 1, 1, 1, 0, 0, 0});
    f.samplers.push_back({"sScene", {0, 1, 1, 1, 1}});
    f.samplers.push_back({"sWork", {1, 0, 1, 2, 3}});
    f.techniques.push_back({{}, 0, 2});
    f.paramMasks = {{0x3, 0, 0}, {0x2, 0, 0}, {0x2, 0, 0}};
    f.samplerMasks = {{0x1, 0, 0}, {0x2, 0, 0}};
    f.passes = {{0, 0, 0}, {0, 1, 1}};
    f.passDescs.push_back({"PostEffectFunctorDefault", PostEffectPassDesc(1, 0xFFFF)});
    f.passDescs.push_back({"PostEffectFunctorDefault", PostEffectPassDesc(0xFFFF, 1)});
    f.passDescs[0].desc.clear = 1;
    f.passDescs[0].desc.clearOnce = 1;
    f.passDescs[0].desc.clearColor = 0xFF102030;
    f.passDescs[0].desc.outputMarginX = 4;
    f.passDescs[0].desc.outputMarginY = 4;
    // Index 2 is g_vOffsets. None of the programs declares that name, so the pass has to point at
    // the parameter here.
    f.passDescs[1].desc.samplingParam = 2;
    f.blends = {{0, 0, 0, 0, 0, 7}, {1, 1, 128, 0, 0x1234, 4}};
    f.pixelPrograms = {
        Bytes(ProgramCode(content::EShaderStage::Pixel, {VectorConstant("g_vColor", 0), SamplerConstant("sScene", 0)})),
        Bytes(ProgramCode(content::EShaderStage::Pixel, {VectorConstant("g_vColor", 0),
                                                         VectorConstant("g_fOnlyPixel", 1, 1, 1),
                                                         SamplerConstant("sWork", 1)}))};
    f.vertexRecords = {{4, 1, Bytes(VertexCode())}};
    return f;
}

// One pass that runs the named functor from the scene into texture 1. Textures 2 and 3 are extra,
// for functors whose arguments name further textures by id.
content::SPostEffectFile FunctorEffect(const char* functor, std::array<float, 4> args) {
    content::SPostEffectFile f;
    f.params.push_back({"g_vStarWeight", "", 25, 8, false, 0xFFFF, std::vector<std::uint8_t>(128, 0)});
    f.params.push_back({"g_fStarMergeWeight", "", 21, 1, false, 0xFFFF, Floats({0.0f})});
    f.params.push_back({"g_fWeight", "HEX_DOF_PARAM_RENDER_WEIGHT", 21, 1, false, 0xFFFF, Floats({0.0f})});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 1});
    f.textures.push_back({"sOut", "", 3, 0});
    f.textures.push_back({"sOut2", "", 3, 0});
    f.textures.push_back({"sSourceB", "", 3, 0});
    f.targetDescs.push_back({1, 64, 32, 0, 0, 1, 0, 0, 0});
    f.targetDescs.push_back({1, 0, 0, 1, 1, 1, 0, 0, 0});
    f.samplers.push_back({"sSource", {0, 1, 1, 1, 1}});
    f.techniques.push_back({{}, 0, 1});
    f.paramMasks = {{0x1, 0, 0}, {0x1, 0, 0}, {0x1, 0, 0}};
    f.samplerMasks = {{0x1, 0, 0}};
    f.passes = {{0, 0, 0}};
    f.passDescs.push_back({functor, PostEffectPassDesc(1, 0xFFFF)});
    f.passDescs[0].desc.clear = 1;
    f.passDescs[0].desc.clearColor = kFunctorClearColor;
    // Copies exactly four floats to the start of the arguments, whose meaning depends on the
    // functor.
    std::memcpy(f.passDescs[0].desc.arguments, args.data(), sizeof(float) * 4);
    f.blends = {{0, 0, 0, 0, 0, 7}};
    // g_vStarWeight fills registers 0 to 7, so the two single weights follow at 8 and 9. sSecond
    // is declared at register 1 without a matching sampler entry; a test that reads a second
    // texture adds that entry itself.
    f.pixelPrograms = {Bytes(ProgramCode(content::EShaderStage::Pixel,
                                         {VectorConstant("g_vStarWeight", 0, 8), VectorConstant("g_fStarMergeWeight", 8, 1, 1),
                                          VectorConstant("g_fWeight", 9, 1, 1), SamplerConstant("sSource", 0),
                                          SamplerConstant("sSecond", 1)}))};
    f.vertexRecords = {{4, 2,
                        Bytes(ProgramCode(content::EShaderStage::Vertex,
                                          {VectorConstant("g_vPosOffset", 0), VectorConstant("g_vTexParam", 1),
                                           VectorConstant("g_vUVOffsetSampling", 2, 4)}))}};
    return f;
}

void PostEffectSystemTest::SetUp() {
    ShaderConstantsTest::SetUp();
    // Effect files name their functors by string, so the creators are put in place before anything
    // can be loaded.
    for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
    system = zuno::CreatePostEffectSystem(&allocator, device);
    // A fatal failure here ends SetUp, yet TearDown still runs, which is why it checks the
    // pointers for null.
    ASSERT_NE(system, nullptr);
    // The creator uses the system-wide allocator, so its memory does not enter the count of bytes
    // that TearDown checks.
    creator = zuno::CreatePostEffectTextureCreator(zuno::CDX9System::GetSystem()->GetAllocator(), device);
    ASSERT_NE(creator, nullptr);
    scene = device->CreateRenderTarget(640, 480, 1, 1, 0, 0);
    ASSERT_NE(scene, nullptr);
    creator->SetSharedTexture(0, scene);
    system->SetTextureCreator(creator);
}

void PostEffectSystemTest::TearDown() {
    if (system != nullptr) {
        // The fixture must hold the last reference. Containers made with MakeContainer use the
        // same allocator, so a test has to release them before this point or the byte count is not
        // zero.
        EXPECT_EQ(system->Release(), 0);
        EXPECT_EQ(allocator.BytesInUse(), 0) << "the system and its cache are gone";
    }
    EXPECT_EQ(zuno::GetPostEffectSystem(), nullptr);
    if (creator != nullptr) creator->Release();
    if (scene != nullptr) scene->Release();
    // The functor creators go only after the system that may use them has been released.
    for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::DestroyPostEffectFunctorCreator(i);
    // Unbinds what the draws left on the device, including samplers 0 to 3, before the base
    // fixture tears down.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    for (std::int32_t sampler = 0; sampler < 4; ++sampler) device->SetTexture(sampler, nullptr);
    ShaderConstantsTest::TearDown();
}

zuno::CPostEffect* PostEffectSystemTest::Load(const content::SPostEffectFile& file) {
    // The bytes go into a member, so they outlive the local stream and stay valid until the next
    // Load replaces them.
    image = content::WritePostEffectFile(file);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    return system->LoadPostEffect(&stream);
}

zuno::CPostEffectParamContainer* PostEffectSystemTest::MakeContainer(zuno::CPostEffect* effect) {
    // The container's size depends on the effect, so it is computed first and passed along. The
    // caller owns the result.
    return zuno::CPostEffectParamContainer::CreateParamContainer(
        &allocator, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
}

void PostEffectDrawTest::SetUp() {
    PostEffectSystemTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked here before the device is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
}

void PostEffectDrawTest::TearDown() {
    // The frame is ended first, then the effect released, then the system. The device may be null
    // if SetUp failed, and a test may have closed the frame itself.
    if (device != nullptr && device->IsInScene()) device->EndFrame();
    if (effect != nullptr) {
        EXPECT_EQ(effect->Release(), 0);
    }
    PostEffectSystemTest::TearDown();
}

zuno::CPostEffect* PostEffectDrawTest::Load(const content::SPostEffectFile& file) {
    // The fixture owns one effect at a time. Loading another releases the old one, so functors and
    // textures fetched from it must not be used afterwards.
    if (effect != nullptr) effect->Release();
    effect = PostEffectSystemTest::Load(file);
    return effect;
}

const d3d9::CFrameLog& PostEffectDrawTest::Log() const {
    // Draws gather over the whole open frame: after two renders of one draw each, the second is
    // draw 1.
    return d3d9::GetCurrentFrameLog(device->GetD3DDevice());
}

d3d9::IDirect3DSurface9* PostEffectDrawTest::Surface(const zuno::CDX9Texture* texture) {
    // A null texture, or one without surfaces, gives null, so tests can compare the result
    // directly with a logged target.
    return texture != nullptr && texture->GetSurfaces() != nullptr ? texture->GetSurfaces()->GetD3DSurface() : nullptr;
}

void PostEffectDrawTest::LogCalls(std::initializer_list<std::pair<const zuno::CDX9Texture*, const char*>> names) {
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    d3d9::EnableCallLog(d3d, true);
    // The names belong to surfaces, so a logged SetRenderTarget shows the word given here, such as
    // scene.
    for (const auto& [texture, name] : names) d3d9::NameForCallLog(d3d, Surface(texture), name);
}

std::map<std::string, int> PostEffectDrawTest::TakeClears() {
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Logging stops before the log is taken, so a later LogCalls has to switch it on again.
    d3d9::EnableCallLog(d3d, false);
    std::map<std::string, int> clears;
    // Stands for the target of a clear that comes before the first logged SetRenderTarget.
    std::string target = "?";
    // Only index 0 matches, so binding a second target does not change the name under which clears
    // are counted.
    const std::string setTarget = "SetRenderTarget(0, ";
    for (const std::string& call : d3d9::TakeCallLog(d3d)) {
        if (call.rfind(setTarget, 0) == 0) {
            // Cuts the prefix and the closing bracket: SetRenderTarget(0, work0) leaves work0.
            target = call.substr(setTarget.size(), call.size() - setTarget.size() - 1);
        } else if (call.rfind("Clear(", 0) == 0) {
            // "Clear(flags, colour, z, stencil)": keyed "target colour".
            const std::size_t colour = call.find(", ") + 2;
            // Takes the text between the first and second comma. Clear(1, 0xff204060, 1, 0) on
            // work0 counts under "work0 0xff204060", and a repeated clear raises the same count.
            ++clears[target + " " + call.substr(colour, call.find(',', colour) - colour)];
        }
    }
    return clears;
}

}  // namespace zuno_test
