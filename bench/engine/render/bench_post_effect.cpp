// The post-effect system's hot paths against baselines in the same run:
// - ApplyContainerValues with 400 dirty parameters against the same with 100 (linear in the parameters);
// - a 40-pass technique whose passes upload 200 parameters each, against issuing the same device calls
//   from a list recorded beforehand;
// - LoadPostEffect of a 1 MB file against copying its bytes out of a memory stream.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/post_effect_vertex_shader.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tools/content/post_effect_writer.h"
#include "tools/content/shader_code_writer.h"

namespace {

using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;

// The words are copied in the host's byte order, four bytes to a word, so a program of 10 words
// gives 40 bytes.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

// Program and Effect both take their names from here, so the constants a pixel program declares
// and the parameters a file exposes agree: index 7 is "p7" in both.
std::string ParamName(std::uint32_t i) { return "p" + std::to_string(i); }

// A program declaring float4 constants p0 .. p(count - 1) from register `first` on.
std::vector<std::uint8_t> Program(content::EShaderStage stage, std::uint32_t count, std::uint16_t first) {
    content::CShaderCodeWriter writer(stage, 3, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each constant takes one register, so with `first` 0 and 200 parameters p199 lands in
        // register 199. The cast is needed because the sum is an int.
        writer.AddConstant({ParamName(i), EShaderRegisterSet::Float4, static_cast<std::uint16_t>(first + i), 1,
                            EShaderConstantClass::Vector, EShaderConstantType::Float, 1, 4, 1});
    }
    // Added even when count is 0, so the vertex program that Effect makes without constants still
    // has an instruction.
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    return Bytes(writer.Write());
}

// Value-initialised first, so each field not set below is zero. The two targets and the sampling
// parameter need their own "none" values, since zero would be an index.
zuno::S_POST_EFFECT_PASS_DESC PassDesc() {
    zuno::S_POST_EFFECT_PASS_DESC d{};
    d.outputTarget = zuno::kPostEffectNoIndex;
    d.inputTarget = zuno::kPostEffectNoIndex;
    d.samplingParam = zuno::kPostEffectNoSamplingParam;
    // memset repeats a single byte value over the whole array.
    std::memset(d.subPasses, zuno::kPostEffectKeepSubPass, sizeof(d.subPasses));
    return d;
}

// `params` exposed float4 parameters and `passes` default passes over the scene that all use every one of
// them; a value area of `extra` further bytes behind them (an unexposed parameter).
content::SPostEffectFile Effect(std::uint32_t params, std::uint32_t passes, std::uint32_t extra = 0) {
    content::SPostEffectFile f;
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0});
    f.targetDescs.push_back({1, 0, 0, 1.0f, 1.0f, 1, 0, 0, 0});
    for (std::uint32_t i = 0; i < params; ++i) {
        // Sixteen bytes make one float4. Filled with 0x3F, each float has the bits 0x3F3F3F3F,
        // about 0.747.
        f.params.push_back({ParamName(i), "", 25, 1, true, 0xFFFF, std::vector<std::uint8_t>(16, 0x3F)});
    }
    // Pushed after the exposed parameters because its mask is reached through back() further down.
    if (extra != 0) f.params.push_back({"bulk", "", 84, 1, false, 0xFFFF, std::vector<std::uint8_t>(extra, 7)});
    f.techniques.push_back({{}, 0, static_cast<std::uint16_t>(passes)});
    // One bit per pass, split over two words. Shifting a 32-bit value by 32 is undefined, so 32
    // passes or more take the full word directly: 2 passes give 3 and 0, 40 passes give 0xFFFFFFFF
    // and 0xFF. The second shift has the same limit, so `passes` must stay below 64.
    const std::uint32_t all = passes >= 32 ? 0xFFFFFFFFu : (1u << passes) - 1;
    const std::uint32_t high = passes > 32 ? (1u << (passes - 32)) - 1 : 0;
    // Sized from f.params, so it has to follow the last push into that list. The bulk parameter
    // gets the full mask here too, and the next line clears it: no pass uses it, so it adds bytes
    // to the file but no uploads.
    f.paramMasks.assign(f.params.size(), {all, high, 0});
    if (extra != 0) f.paramMasks.back() = {0, 0, 0};
    // Each turn adds one entry to all three lists, which keeps them parallel at index p.
    for (std::uint32_t p = 0; p < passes; ++p) {
        f.passes.push_back({0, 0, static_cast<std::uint16_t>(p)});
        f.passDescs.push_back({"PostEffectFunctorDefault", PassDesc()});
        f.blends.push_back({0, 0, 0, 0, 0, 7});
    }
    // One pixel program and one vertex program serve the whole file, however many passes it has.
    // Only the pixel program declares the parameters.
    f.pixelPrograms = {Program(content::EShaderStage::Pixel, params, 0)};
    f.vertexRecords = {{4, 0, Program(content::EShaderStage::Vertex, 0, 0)}};
    return f;
}

// The engine, the system with its built-in creators and a texture creator.
class CPostEffectRig {
public:
    // Each early return leaves the remaining pointers null. The destructor tests each pointer
    // before releasing it, and Load returns null when there is no system.
    CPostEffectRig() {
        if (engine.Device() == nullptr) return;
        // The passes Effect writes name a functor by string, so the creators are constructed
        // before any file can be loaded.
        for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
        system = zuno::CreatePostEffectSystem(nullptr, engine.Device());
        creator = zuno::CreatePostEffectTextureCreator(zuno::CDX9System::GetSystem()->GetAllocator(), engine.Device());
        scene = engine.Device()->CreateRenderTarget(640, 480, 1, 1, 0, 0);
        if (system == nullptr || creator == nullptr || scene == nullptr) return;
        // The scene is shared and the creator handed over here, so that both are in place before
        // the first Load.
        creator->SetSharedTexture(0, scene);
        system->SetTextureCreator(creator);
    }
    // Runs before the engine member is destroyed, so the device still exists for these releases.
    // Effects are the caller's to release, before the rig goes out of scope.
    ~CPostEffectRig() {
        if (creator != nullptr) creator->Release();
        if (scene != nullptr) scene->Release();
        if (system != nullptr) system->Release();
        for (int i = 0; i < zuno::kPostEffectFunctorCreatorCount; ++i) zuno::DestroyPostEffectFunctorCreator(i);
    }

    // The caller owns the returned effect. The stream ends with this call, and in ApplyContainer
    // the image is a temporary that is gone after the same statement, so the effect must not need
    // either later.
    zuno::CPostEffect* Load(const std::vector<std::uint8_t>& image) const {
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return system != nullptr ? system->LoadPostEffect(&stream) : nullptr;
    }

    CEngineRig engine{640, 480, 1};
    zuno::CPostEffectSystem* system = nullptr;
    zuno::CPostEffectTextureCreator* creator = nullptr;
    zuno::CDX9Texture* scene = nullptr;
};

// Times the draw of each frame; the frame around it (begin, end, present) is not timed.
template <class TDraw>
void RunFrames(benchmark::State& state, zuno::CDX9GraphicsDevice* device, TDraw draw) {
    // The times set here count only for benchmarks registered with UseManualTime. The clock is
    // read again before EndFrame, so presenting stays out of the result.
    for (auto _ : state) {
        device->BeginFrame(0, 0, 1.0f);
        const auto start = std::chrono::steady_clock::now();
        draw();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        device->EndFrame();
        device->Present();
    }
}

void ApplyContainer(benchmark::State& state, std::uint32_t params) {
    CPostEffectRig rig;
    zuno::CPostEffect* effect = rig.Load(content::WritePostEffectFile(Effect(params, 1)));
    if (effect == nullptr) {
        state.SkipWithError("no effect");
        return;
    }
    zuno::CPostEffectParamContainer* container = zuno::CPostEffectParamContainer::CreateParamContainer(
        nullptr, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
    for (auto _ : state) {
        // Every node is marked again in each iteration, so each application finds all its
        // parameters dirty whatever the previous one left. This walk is timed as well, and it too
        // grows linearly with the parameter count.
        for (zuno::SPostEffectParamNode* node = container->GetFirstNode(); node != nullptr; node = node->next) {
            node->dirty = 1;
        }
        effect->GetShader()->ApplyContainerValues(container);
        benchmark::ClobberMemory();
    }
    // The container was made for this effect, so it is released first.
    container->Release();
    effect->Release();
}

void BM_ApplyContainer100(benchmark::State& state) { ApplyContainer(state, 100); }
BENCHMARK(BM_ApplyContainer100)->Apply(FastestOfFive);
void BM_ApplyContainer400(benchmark::State& state) { ApplyContainer(state, 400); }
BENCHMARK(BM_ApplyContainer400)->Apply(FastestOfFive);

// More than 32 passes, so the parameter masks spill 8 bits into their second word. With 200
// parameters each, one frame makes 40 * 200 = 8,000 uploads.
constexpr std::uint32_t kPasses = 40;
constexpr std::uint32_t kPassParams = 200;

void BM_RenderTechnique(benchmark::State& state) {
    CPostEffectRig rig;
    zuno::CPostEffect* effect = rig.Load(content::WritePostEffectFile(Effect(kPassParams, kPasses)));
    if (effect == nullptr) {
        state.SkipWithError("no effect");
        return;
    }
    RunFrames(state, rig.engine.Device(), [&] { effect->Render(rig.scene, 0, nullptr); });
    effect->Release();
}
BENCHMARK(BM_RenderTechnique)->UseManualTime()->Apply(FastestOfFiveFrames);

// The device calls one render of the technique makes, recorded once as a list and issued in a loop: per
// pass the blend and alpha states, the programs, the quad, 200 vector uploads and the draw.
void BM_RecordedCalls(benchmark::State& state) {
    CPostEffectRig rig;
    zuno::CDX9GraphicsDevice* device = rig.engine.Device();
    // A null device leaves the effect null as well, so the one test below covers both and the
    // device can be used freely after it.
    zuno::CPostEffect* effect = device != nullptr ? rig.Load(content::WritePostEffectFile(Effect(kPassParams, kPasses))) : nullptr;
    if (effect == nullptr) {
        state.SkipWithError("no effect");
        return;
    }
    const zuno::CPostEffectShader* shader = effect->GetShader();
    struct SUpload {
        d3d9::D3DXHANDLE handle;
        const d3d9::D3DXVECTOR4* value;
    };
    // Handles and value pointers are gathered before timing, so the loop does no lookups. The
    // pointers lead into the shader's own pack, so the effect is released only after the frames
    // have run.
    std::vector<SUpload> uploads;
    // Pass 0 can stand for all 40, since Effect gives every pass the same programs, parameters and
    // description.
    const zuno::SPostEffectRunPass& run = shader->GetRunPass(0);
    for (const zuno::SPostEffectUsedParam& used : run.params) {
        uploads.push_back({used.pixelHandle,
                           reinterpret_cast<const d3d9::D3DXVECTOR4*>(shader->GetPack().GetValue(used.index))});
    }
    d3d9::ID3DXConstantTable* table = run.pixelShader->GetConstantTable();
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    RunFrames(state, device, [&] {
        for (std::uint32_t p = 0; p < kPasses; ++p) {
            for (std::int32_t t = 0; t < 4; ++t) device->SetAlphaBlendEnable(t, 0);
            device->SetBlendState(0);
            device->SetAlphaTestEnable(0);
            device->SetAlphaTest(7, 0);
            device->SetPixelShader(run.pixelShader);
            run.vertexShader->Bind(device);
            run.vertexShader->Apply(device);
            for (const SUpload& upload : uploads) table->SetVectorArray(d3d, upload.handle, upload.value, 1);
            device->DrawPrimitives(4, 0, 4);
        }
    });
    effect->Release();
}
BENCHMARK(BM_RecordedCalls)->UseManualTime()->Apply(FastestOfFiveFrames);

constexpr std::uint32_t kFileBytes = 1 << 20;

std::vector<std::uint8_t> LargeFile() {
    // Four parameters of 16 bytes are negligible beside the bulk value of 1,048,576 bytes, so the
    // size of the file is what gets measured.
    return content::WritePostEffectFile(Effect(4, 2, kFileBytes));
}

void BM_CopyBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> image = LargeFile();
    std::vector<std::uint8_t> copy(image.size());
    for (auto _ : state) {
        // A new stream in each iteration starts reading at the first byte again. The destination
        // is allocated once, outside the timing.
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        benchmark::DoNotOptimize(stream.Read(copy.data(), 0, static_cast<std::uint32_t>(copy.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyBytes)->Apply(FastestOfFive);

void BM_LoadPostEffect(benchmark::State& state) {
    CPostEffectRig rig;
    const std::vector<std::uint8_t> image = LargeFile();
    for (auto _ : state) {
        zuno::CPostEffect* effect = rig.Load(image);
        if (effect == nullptr) {
            // SkipWithError only marks the run as failed; the function has to be left by hand.
            state.SkipWithError("refused");
            return;
        }
        // Released inside the loop, so the time includes tearing the effect down and effects of 1
        // MB do not pile up.
        effect->Release();
    }
}
BENCHMARK(BM_LoadPostEffect)->Apply(FastestOfFive);

}  // namespace

// Each entry is a label, the measured benchmark and its baseline, so lower is better: 400
// parameters against 100 would give 4 if exactly linear. The names must match the registered ones
// with their suffixes, including /manual_time where UseManualTime is set.
int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"ApplyContainerValues, 400 parameters / 100 parameters (want <= 4.5)", "BM_ApplyContainer400/repeats:5",
          "BM_ApplyContainer100/repeats:5"},
         {"a 40-pass technique of 200 parameters / the same device calls from a recorded list (want <= 3)",
          "BM_RenderTechnique/repeats:5/manual_time", "BM_RecordedCalls/repeats:5/manual_time"},
         {"LoadPostEffect of a 1 MB file / copying its bytes from a memory stream (want <= 1.5)",
          "BM_LoadPostEffect/repeats:5", "BM_CopyBytes/repeats:5"}});
}
