// Post-effect files ("_SPK"): the input loaded by the post-effect system on the engine's device and, when it
// is accepted, a parameter container made for it and its technique 0 rendered twice over a scene texture
// with the container (or none when the container is refused), then both released.
#include <cstdlib>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_pack.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/post_effect_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

content::SPostEffectFile TwoPassEffect(bool version3000) {
    content::SPostEffectFile f;
    f.version3000 = version3000;
    f.params.push_back({"g_vColor", "", 3, 1, true, 0, fuzz::Bytes(16, 0)});
    f.params.push_back({"g_vOffsets", "SAMPLE_OFFSETS", 3, 4, false, 0xFFFF, fuzz::Bytes(64, 0)});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0xFFFF});
    f.textures.push_back({"sWork", "", 3, 0});
    f.targetDescs.push_back({21, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0});
    f.samplers.push_back({"sSceneSampler", {0, 1, 1, 1, 1}});
    f.techniques.push_back({{}, 0, 2});
    f.paramMasks = {{0x3, 0, 0}, {0x2, 0, 0}};
    f.samplerMasks = {{0x3, 0, 0}};
    f.passes = {{0, 0, 0}, {0, 0, 1}};
    for (const char* functor : {"PostEffectFunctorDefault", "BrightnessAndContrast"}) {
        zuno::S_POST_EFFECT_PASS_DESC d{};
        d.outputTarget = 1;
        d.inputTarget = 0;
        d.samplingParam = 1;
        std::memset(d.subPasses, zuno::kPostEffectKeepSubPass, sizeof(d.subPasses));
        f.passDescs.push_back({functor, d});
    }
    f.blends = {{0, 0, 0, 0, 0, 7}, {1, 1, 128, 0, 0, 4}};
    f.pixelPrograms = {fuzz::Bytes(24, 0xAA)};
    f.vertexRecords = {{4, 0, fuzz::Bytes(16, 0xCC)}, {0, 256, fuzz::Bytes(8, 0xDD)}};
    return f;
}

// The sample effect with its passes drawn by the engine's standard functor, which this harness's system
// knows (the game registers its own for the sample's name).
content::SPostEffectFile EngineSample() {
    content::SPostEffectFile file = content::SamplePostEffectFile();
    for (content::SPostEffectPassDescEntry& pass : file.passDescs) pass.functor = "PostEffectFunctorDefault";
    return file;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SPostEffectFile sample3000 = EngineSample();
    sample3000.version3000 = true;
    content::SPostEffectFile user = EngineSample();
    user.vertexRecords.push_back(user.vertexRecords[0]);
    user.vertexRecords[1].classIndex = 256;
    user.passes[1].vertexProgram = 1;
    // Two private textures that the first pass swaps every frame, drawing into one while sampling the other.
    content::SPostEffectFile pingPong = EngineSample();
    pingPong.textures.push_back({"sLumLast", "", 4, 0});
    pingPong.textures.push_back({"sLumCurrent", "", 4, 0});
    pingPong.samplers[0].state.texture = 2;
    pingPong.passDescs[0].functor = "PostEffectFunctorSwitchTex";
    pingPong.passDescs[0].desc.arguments[0] = 1.0f;
    pingPong.passDescs[0].desc.arguments[1] = 2.0f;
    pingPong.passDescs[0].desc.outputTarget = 1;
    std::vector<fuzz::Bytes> seeds = {
        content::WritePostEffectFile(TwoPassEffect(false)), content::WritePostEffectFile(TwoPassEffect(true)),
        content::WritePostEffectFile(EngineSample()), content::WritePostEffectFile(sample3000),
        content::WritePostEffectFile(user), content::WritePostEffectFile(pingPong)};
    // The kinds with working textures of their own, each drawing its first pass into the scene.
    const char* const drawingKinds[] = {"PostEffectFunctorRenderStar", "PostEffectFunctorRenderAnamorphicStar",
                                        "PostEffectFunctorMGF", "PostEffectFunctorRenderLensFlare",
                                        "PostEffectFunctorDOFMerge", "PostEffectFunctorRenderHexDOF"};
    for (const char* kind : drawingKinds) {
        content::SPostEffectFile file = EngineSample();
        file.passDescs[0].functor = kind;
        file.passDescs[0].desc.outputTarget = 0;
        const float arguments[4] = {kind == drawingKinds[0] ? 2.0f : 0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(file.passDescs[0].desc.arguments, arguments, sizeof(arguments));
        seeds.push_back(content::WritePostEffectFile(file));
    }
    return seeds;
}

// The system, its texture creator and the scene, made once over the engine's device.
zuno::CPostEffectSystem* System(zuno::CDX9Texture** scene) {
    static zuno::CDX9Texture* texture = nullptr;
    static zuno::CPostEffectSystem* system = [] {
        zuno::CDX9GraphicsDevice* device = fuzz::EngineDevice();
        for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
        zuno::CPostEffectSystem* made = zuno::CreatePostEffectSystem(nullptr, device);
        zuno::CPostEffectTextureCreator* creator =
            zuno::CreatePostEffectTextureCreator(zuno::CDX9System::GetSystem()->GetAllocator(), device);
        texture = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
        if (made == nullptr || creator == nullptr || texture == nullptr) std::abort();
        creator->SetSharedTexture(0, texture);
        made->SetTextureCreator(creator);
        creator->Release();
        // Its cached shaders hold programs made outside the engine's arena: they go before the process ends.
        std::atexit([] {
            if (zuno::CPostEffectSystem* system = zuno::GetPostEffectSystem()) system->Release();
        });
        return made;
    }();
    *scene = texture;
    return system;
}

void Run(fuzz::Input input) {
    zuno::CDX9Texture* scene = nullptr;
    zuno::CPostEffectSystem* system = System(&scene);
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CPostEffect* effect = system->LoadPostEffect(&stream);
    if (effect == nullptr) return;
    zuno::CPostEffectParamContainer* container = zuno::CPostEffectParamContainer::CreateParamContainer(
        nullptr, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
    zuno::CDX9GraphicsDevice* device = system->GetDevice();
    for (int frame = 0; frame < 2; ++frame) {
        if (device->BeginFrame(0, 0, 1.0f)) {
            effect->Render(frame == 0 ? scene : nullptr, 0, container);
            device->EndFrame();
        }
    }
    if (container != nullptr) container->Release();
    effect->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(post_effect, Seeds, Run)
