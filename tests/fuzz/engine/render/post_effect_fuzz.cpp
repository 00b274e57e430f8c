// Post-effect files ("_SPK"): the input read as a shader pack, then, when it is accepted, its pixel
// programs and vertex record heads read as the system reads them.
#include <cstring>

#include "engine/core/input_stream.h"
#include "engine/render/post_effect_pack.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/post_effect_writer.h"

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

std::vector<fuzz::Bytes> Seeds() {
    return {content::WritePostEffectFile(TwoPassEffect(false)),
            content::WritePostEffectFile(TwoPassEffect(true))};
}

void Run(fuzz::Input input) {
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CPostEffectPack pack;
    if (!pack.Read(stream)) return;
    const zuno::S_POST_EFFECT_HEADER& h = pack.GetHeader();
    std::vector<std::uint8_t> code;
    for (std::uint32_t i = 0; i < h.pixelProgramCount; ++i) {
        if (!pack.ReadPixelProgram(stream, i, &code)) return;
    }
    for (std::uint32_t i = 0; i < h.vertexProgramCount; ++i) {
        zuno::S_POST_EFFECT_VS_RECORD head{};
        if (!pack.ReadVertexRecordHead(stream, i, &head)) return;
        if (stream.Skip(head.codeSize) != head.codeSize) return;
    }
    // Every use list names parameters and samplers of the tables, and every value lies in the raw area.
    for (const zuno::SPostEffectPassUse& use : pack.GetPassUses()) {
        for (std::uint16_t p : use.params)
            code.assign(pack.GetValue(p), pack.GetValue(p) + pack.GetParams()[p].valueSize);
        for (std::uint16_t s : use.samplers) (void)pack.GetName(pack.GetSamplerNames()[s].nameOffset);
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(post_effect, Seeds, Run)
