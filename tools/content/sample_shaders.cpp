/*
 * Builds in memory the shader archives of the sample tree and hands them to the archive map. Small
 * helpers describe one constant or sampler each, Program packs such descriptions into a shader
 * whose code is a fixed placeholder instruction, and the builders gather programs, light and
 * texture records, blocks, bindings and passes into file descriptions. Passes refer to programs by
 * their index in the file's lists, so the order in which programs are listed is part of the data.
 * AddSampleShaders runs the builders, serialises their results and stores each one under its
 * archive id. No state is shared between calls; the terrain description is the one builder result
 * that AddSampleShaders does not store.
 */
#include "tools/content/sample_shaders.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/effect/render/effect_shader_format.h"
#include "game/render/character_shader_table_format.h"
#include "tools/content/shader_code_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

// One row of four floats in a single float register. VectorArray and the two-column case in
// SampleScreenPixelProgram start from this description and change only the fields that differ.
SShaderConstant Vector(const char* name, std::uint16_t reg) {
    return {name,
            EShaderRegisterSet::Float4,
            reg,
            1,
            EShaderConstantClass::Vector,
            EShaderConstantType::Float,
            1,
            4,
            1};
}

// Takes four consecutive float registers from reg, so the next float constant can start at reg + 4
// at the earliest: with "mL2P" at 0, the vertex programs here place their following constant at 4.
SShaderConstant Matrix(const char* name, std::uint16_t reg) {
    return {name,
            EShaderRegisterSet::Float4,
            reg,
            4,
            EShaderConstantClass::MatrixColumns,
            EShaderConstantType::Float,
            4,
            4,
            1};
}

// Samplers are numbered apart from the float registers, so "sStage0" at 0 and "cDiff" at 0 can
// stand in the same program without a clash.
SShaderConstant Sampler(const char* name, std::uint16_t reg) {
    return {name,
            EShaderRegisterSet::Sampler,
            reg,
            1,
            EShaderConstantClass::Object,
            EShaderConstantType::Sampler2D,
            1,
            1,
            1};
}

// A shader model 3.0 program of one move instruction whose constant table names the constants given.
std::vector<std::uint32_t> Program(EShaderStage stage, const std::vector<SShaderConstant>& constants) {
    CShaderCodeWriter writer(stage, 3, 0);
    for (const SShaderConstant& constant : constants) writer.AddConstant(constant);
    // The instruction is the same for both stages and for every list of constants. What sets one
    // sample program apart from another is therefore its stage and its constant table, which is
    // where a reader of the archive finds the names and registers.
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    return writer.Write();
}

// An array of count single floats that takes one whole register per element, not four floats to a
// register. Eight elements therefore cover eight registers, and the caller has to advance its
// register number by count.
SShaderConstant Scalars(const char* name, std::uint16_t reg, std::uint16_t count) {
    return {name,
            EShaderRegisterSet::Float4,
            reg,
            count,
            EShaderConstantClass::Scalar,
            EShaderConstantType::Float,
            1,
            1,
            count};
}

// Copies the words in the byte order of the machine that runs the tool. The size check keeps
// memcpy from being given the pointer of an empty vector, which may be null.
std::vector<std::uint8_t> CodeBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The record is zeroed first, so the other light counts and the flags stay 0 unless the caller
// sets them afterwards, as SampleMaterialShaderFile does with flags.
zuno::S_SHADER_LIGHT_RECORD LightRecord(std::uint32_t directional, std::uint32_t shadowWord) {
    zuno::S_SHADER_LIGHT_RECORD record{};
    record.lightCounts[0] = directional;
    record.shadowWord = shadowWord;
    return record;
}

// Every archive draws its objects with the local-to-projection matrix of the draw table (entry 0).
constexpr std::uint64_t kDrawL2PBit = 1;

SShaderFile ShadowMapShader() {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(0, 0)};
    file.vertexPrograms = {Program(EShaderStage::Vertex, {Matrix("mL2P", 0)})};
    file.pixelPrograms = {Program(EShaderStage::Pixel, {Vector("cDiff", 0)})};
    // A pass names its vertex program and its pixel program by index. The third value is -1 in the
    // files here that have no bindings and 0 in those that have their single binding.
    file.passes = {{0, 0, -1}};
    return file;
}

SShaderFile SkyShader() {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(0, 0)};
    zuno::S_SHADER_TEXTURE_RECORD texture{};
    texture.textureCount = 1;
    file.textureRecords = {texture};
    file.vertexPrograms = {Program(EShaderStage::Vertex, {Matrix("mL2P", 0), Vector("vEye", 4)})};
    file.pixelPrograms = {Program(EShaderStage::Pixel, {Vector("cDiff", 0), Sampler("sStage0", 0)})};
    file.passes = {{0, 0, -1}};
    return file;
}

// The stage receives the shadows of the units: its light records ask for one shadow sampler, which takes the
// stage after its textures; the plain materials of map objects receive none.
SShaderFile StageShader(bool receivesShadow) {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.passCount = 2;
    file.constantMask = kDrawL2PBit;
    // The same word goes into both light records, and the flag also decides the sampler stages
    // below, so the records and the pixel program agree on whether there is a shadow sampler.
    const std::uint32_t shadowWord = receivesShadow ? 1 : 0;
    file.lightRecords = {LightRecord(1, shadowWord), LightRecord(2, shadowWord)};
    zuno::S_SHADER_TEXTURE_RECORD one{};
    one.textureCount = 1;
    zuno::S_SHADER_TEXTURE_RECORD two{};
    two.textureCount = 2;
    file.textureRecords = {one, two};
    // The light map (binding code 17) and the pattern map (code 7) are bound by name, after the stage
    // textures and the shadow sampler; the first pass reads a scaler of the shared light-map table.
    const std::int8_t lightMapStage = receivesShadow ? 3 : 2;
    // Worked through: two textures take stages 0 and 1. With shadows the shadow sampler has stage
    // 2, the light map 3 and the pattern map 4; without shadows the light map moves down to 2 and
    // the pattern map to 3.
    const std::int8_t patternStage = receivesShadow ? 4 : 3;
    file.bindings = {{0, {{17, 0, lightMapStage, 1, "sLightMap"}, {7, 0, patternStage, -1, "sPattern"}}}};
    // The stage is seen through its view's camera (eye and world-to-projection) and lit by the view's first
    // directional light (direction and colour).
    file.vertexPrograms = {Program(
        EShaderStage::Vertex,
        {Matrix("mL2P", 0), Matrix("mW2Pt", 4), Vector("litDir", 8), Vector("vEye", 9), Matrix("mW2P", 10)})};
    // The two map samplers use the same stage variables as the binding above, so a change of
    // layout reaches both. A sampler stage given here as a plain number has to be kept in step by
    // hand.
    std::vector<SShaderConstant> lit = {Vector("cDiff", 0),
                                        Vector("fPtn", 1),
                                        Vector("lmDiffuseScaler2", 4),
                                        Vector("litCol", 5),
                                        Sampler("sStage0", 0),
                                        Sampler("sLightMap", static_cast<std::uint16_t>(lightMapStage)),
                                        Sampler("sPattern", static_cast<std::uint16_t>(patternStage))};
    // Stage 2 is free only in the shadow form; without shadows "sLightMap" already has it, so this
    // sampler must stay conditional.
    if (receivesShadow) lit.push_back(Sampler("sShadow", 2));
    file.pixelPrograms = {Program(EShaderStage::Pixel, lit), Program(EShaderStage::Pixel, {Vector("cAmb", 0)})};
    // Two passes for each of the four combinations of light and texture records.
    for (int combination = 0; combination < 4; ++combination) {
        // The first pass of each pair draws with pixel program 0, the lit one, and the second with
        // pixel program 1, which reads just "cAmb". Both use vertex program 0. Two light records
        // times two texture records give four pairs, eight passes in all.
        file.passes.push_back({0, 0, 0});
        file.passes.push_back({0, 1, 0});
    }
    file.accessories = {{"LightMap", 0, {}}, {"PatternMap", zuno::kAccessoryRequired, {{"MapType", 1}}}};
    return file;
}

}  // namespace

// Starts from the stage shader and replaces what differs: light records, blocks, passes,
// accessories and technique name. The programs, texture records and bindings are kept, so a change
// in StageShader also changes all of these material shaders.
SShaderFile SampleMaterialShaderFile(bool lightMap) {
    // The light-mapped materials are the stage's ground and receive the shadows with it.
    SShaderFile file = StageShader(lightMap);
    const std::uint32_t shadowWord = lightMap ? 1 : 0;
    zuno::S_SHADER_LIGHT_RECORD alternative = LightRecord(1, shadowWord);
    // Both records ask for one directional light and the same shadow word; the flag word is the
    // only thing that tells the alternative from the ordinary one.
    alternative.flags = 1;
    file.lightRecords = {LightRecord(1, shadowWord), alternative};
    file.blockSize = 8;
    file.blocks.clear();
    for (std::uint32_t key = 0; key < 4; ++key) {
        std::vector<std::uint8_t> block(8, 0);
        // The block is two 32-bit words with the low byte first, and each word holds one option.
        // Key 2 gives bytes 0 and 4 the values 0 and 1, so the first option is off and the second
        // on; the four keys cover each combination once.
        block[0] = static_cast<std::uint8_t>(key & 1);
        block[4] = static_cast<std::uint8_t>(key >> 1);
        file.blocks.push_back(block);
    }
    // The eight passes from StageShader fit its own records, without blocks, so they are dropped
    // and built again. The count is asked of the file, which is why the light records and blocks
    // are filled in before this point. Dividing by passCount, 2 here, gives the number of
    // combinations, and each adds its pair of passes.
    file.passes.clear();
    for (std::uint64_t combination = 0; combination < ShaderPassRecordCount(file) / file.passCount;
         ++combination) {
        file.passes.push_back({0, 0, 0});
        file.passes.push_back({0, 1, 0});
    }
    if (lightMap) {
        // Joins the "LightMap" and "PatternMap" entries that StageShader already put in the list,
        // whereas the other branch empties the list.
        file.accessories.push_back({"Strain", 0, {{"Option1", 1}}});
        file.techniqueName = "STD-Lm";
    } else {
        file.accessories.clear();
        file.techniqueName = "ObjectSTD";
    }
    return file;
}

namespace {

// Registers and elements are set to the same count, one four-float register per element.
// "mOceanReflection" at 8 with 3 elements covers 8 to 10, which is why "mOceanRefraction" starts
// at 11.
SShaderConstant VectorArray(const char* name, std::uint16_t reg, std::uint16_t count) {
    SShaderConstant constant = Vector(name, reg);
    constant.registerCount = count;
    constant.elements = count;
    return constant;
}

// Integer registers are counted apart from the float ones, so "nAmbSpcNum" can use register 0
// while "clipToRTT" uses float register 0.
SShaderConstant Int(const char* name, std::uint16_t reg) {
    return {
        name, EShaderRegisterSet::Int4, reg, 1, EShaderConstantClass::Scalar, EShaderConstantType::Int, 1, 1,
        1};
}

// Writes the key low byte first, whatever the machine's own byte order: 0x2110 becomes 10 21 00
// 00. The result is four bytes long and has to match the blockSize of the file it is put in.
std::vector<std::uint8_t> BlockOfKey(std::uint32_t key) {
    return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
            static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
}

// The water: every ocean parameter (the texture matrices as three rows) and the stage's view parameter, and
// the eight water samplers.
SShaderFile OceanShader() {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(1, 0)};
    file.vertexPrograms = {Program(
        EShaderStage::Vertex,
        {Matrix("mL2P", 0), Vector("vOceanEye", 4), Vector("vOceanScroll", 5),
         Vector("vOceanTexTransform", 6), Vector("vStageWaterView", 7), VectorArray("mOceanReflection", 8, 3),
         VectorArray("mOceanRefraction", 11, 3), VectorArray("mOceanView", 14, 3),
         Vector("vOceanRefractionEye", 17), Vector("vOceanRefractionDir", 18)})};
    // Ten vectors fill float registers 0 to 9. The loop below appends the samplers, whose position
    // in the name table is also their stage, so reordering the names moves them to other stages.
    std::vector<SShaderConstant> pixel = {Vector("cOceanColor0", 0),     Vector("cOceanColor1", 1),
                                          Vector("cOceanColor2", 2),     Vector("vOceanReflection", 3),
                                          Vector("vOceanRefraction", 4), Vector("vOceanRefractionDepth", 5),
                                          Vector("cOceanExtra0", 6),     Vector("cOceanExtra1", 7),
                                          Vector("fOceanIndex", 8),      Vector("fOceanDistance", 9)};
    for (std::uint16_t stage = 0; stage < 8; ++stage) {
        static const char* const kNames[8] = {"sOceanNormal", "sOceanReflection", "sOceanRefraction",
                                              "sOcean3",      "sOcean4",          "sOceanView",
                                              "sOceanDetail", "sOceanExtra"};
        pixel.push_back(Sampler(kNames[stage], stage));
    }
    file.pixelPrograms = {Program(EShaderStage::Pixel, pixel)};
    file.passes = {{0, 0, -1}};
    return file;
}

}  // namespace

SShaderFile SampleTerrainShaderFile() {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(1, 0)};
    file.blockSize = 4;
    // The blocks keep this order in the file, and one pass is added for each of them at the end,
    // so a new key also brings its pass.
    for (const std::uint32_t key : {0x10000000u, 0x0u, 0x1000u, 0x2110u})
        file.blocks.push_back(BlockOfKey(key));
    // The sampler roles 0 to 7 at stages 0 to 7.
    const char* const roles[] = {"sLayerDetail0", "sLayer0",       "sLayer1",        "sLayerExtra",
                                 "sBlendMap",     "sLayerDetail1", "sRenderTarget2", "sSetMap"};
    // One loop fills both the binding and the sampler constants from the same role name and stage.
    // That keeps the stage a role is bound to equal to the register the pixel program's table
    // gives it.
    SShaderBinding binding;
    std::vector<SShaderConstant> samplers;
    for (std::uint16_t stage = 0; stage < 8; ++stage) {
        binding.entries.push_back({0, 0, static_cast<std::int16_t>(stage), -1, roles[stage]});
        samplers.push_back(Sampler(roles[stage], stage));
    }
    file.bindings = {binding};
    file.vertexPrograms = {
        Program(EShaderStage::Vertex,
                {Matrix("mL2P", 0), Matrix("mW2P", 4), Vector("scale", 8), Vector("gMrpRng", 9),
                 Vector("texsize0", 10), Vector("texsize1", 11), Vector("bmsize", 12),
                 Vector("texsizeFar", 13), VectorArray("mNormalL2V", 14, 3), Vector("vEye", 17)})};
    // "vAmbSpcWgt" covers float registers 5 and 6. The samplers are appended afterwards and have
    // their own numbering, so they do not collide with the vectors at 0 to 6.
    std::vector<SShaderConstant> pixel = {Vector("clipToRTT", 0),  Vector("spec0", 1),
                                          Vector("spec1", 2),      Vector("vAmbParam", 3),
                                          Vector("vAmbOccRat", 4), VectorArray("vAmbSpcWgt", 5, 2),
                                          Int("nAmbSpcNum", 0)};
    pixel.insert(pixel.end(), samplers.begin(), samplers.end());
    file.pixelPrograms = {Program(EShaderStage::Pixel, pixel)};
    // With one light record and one pass per block this gives four passes, all drawing with the
    // same two programs; the block key does not change what is drawn.
    for (std::size_t block = 0; block < file.blocks.size(); ++block) file.passes.push_back({0, 0, 0});
    return file;
}

namespace {

// The pixel program of a kind: one per draw procedure, the stencil procedure sharing the plain one's.
std::int16_t EffectPixelProgram(std::uint32_t kind) {
    // The tests run from low to high and depend on their order, because each upper bound covers
    // only kinds not returned earlier. Kinds 17 to 21 leave here with 0, so the later test up to
    // 23 means just 22 and 23; kinds 25 to 37 leave here too, so the test up to 43 means 38 to 43.
    // Moving a line changes the result for such kinds.
    if (kind <= 8 || (kind >= 17 && kind <= 21) || (kind >= 25 && kind <= 37)) return 0;
    if (kind <= 10) return 1;
    if (kind <= 16) return 2;
    if (kind <= 23) return 3;
    if (kind == 24) return 4;
    if (kind <= 43) return 5;
    if (kind <= 50 || (kind >= 66 && kind <= 69)) return 6;
    if (kind <= 57) return 7;
    if (kind <= 61) return 8;
    if (kind <= 65) return 9;
    return 10;
}

}  // namespace

SShaderFile SampleEffectShaderFile() {
    constexpr std::uint32_t kKinds = zuno::kEffectPrimitiveKinds;
    constexpr auto kSecondKind = static_cast<std::uint16_t>(zuno::kEffectSecondTextureKind);
    constexpr auto kParameterKind = static_cast<std::uint16_t>(zuno::kEffectParameterTextureKind);
    SShaderFile file;
    // Each primitive kind is a pass of its own, so the pass index is the kind and the loop at the
    // end has to add exactly one pass per kind, in rising order.
    file.passCount = kKinds;
    file.effectRevision = zuno::ShaderFourCC("2300");
    zuno::S_SHADER_LIGHT_RECORD lights{};
    lights.lightCounts[0] = 2;
    lights.lightCounts[1] = 1;
    lights.lightCounts[2] = 1;
    file.lightRecords = {lights};
    // The float registers run without a gap from 0 to 18: the matrix takes 0 to 3, "litDir" 11 to
    // 13 and "litCol" 14 to 17. The four colours equal the 2 + 1 + 1 lights of the record above.
    file.vertexPrograms = {Program(EShaderStage::Vertex,
                                   {Matrix("mEffectV2W", 0), Vector("vDepthFade", 4), Vector("fDepthScale", 5),
                                    Vector("vDepthTexTransform", 6), Vector("vScreenTexTransform", 7),
                                    Vector("vColorScale", 8), Vector("vEffectParam", 9),
                                    Vector("vEffectOption", 10), Int("nEffectMode", 0),
                                    VectorArray("litDir", 11, 3), VectorArray("litCol", 14, 4),
                                    Vector("ambLit", 18)})};
    // Builds eleven programs, 0 to 10, the full range of indices that EffectPixelProgram returns;
    // a new return value there needs a program here. Programs 1, 2, 5, 8 and 10 also read a second
    // texture, and of these 5 and 10 a third.
    for (std::int16_t i = 0; i <= 10; ++i) {
        std::vector<SShaderConstant> constants = {Vector("vColorScale", 0), Sampler("sTexture", 0)};
        if (i == 1 || i == 2 || i == 5 || i == 8 || i == 10) constants.push_back(Sampler("sSecond", 1));
        if (i == 5 || i == 10) constants.push_back(Sampler("sThird", 4));
        constants.push_back(Sampler("sEffectParam", 2));
        constants.push_back(Sampler("sDepth", 3));
        file.pixelPrograms.push_back(Program(EShaderStage::Pixel, constants));
    }
    file.bindings = {{3,
                      {{0, 0, 0, -1, "sTexture"},
                       {kSecondKind, kSecondKind, 1, -1, "sSecond"},
                       {kParameterKind, kParameterKind, 2, -1, "sEffectParam"}}}};
    for (std::uint32_t kind = 0; kind < kKinds; ++kind) {
        // Kind 48 has no programs but still gets a pass, with -1 for both, because leaving it out
        // would shift every later kind down by one. EffectPixelProgram would give 6 for it, so the
        // test must come before that call.
        if (kind == 48) {
            file.passes.push_back({-1, -1, 0});
        } else {
            file.passes.push_back({0, EffectPixelProgram(kind), 0});
        }
    }
    return file;
}

// Covers just the four ids whose builders need no further choice; the stage id gets the
// shadow-receiving form. An unknown id yields a default description and is not reported as an
// error.
SShaderFile SampleShaderFile(std::uint32_t fileId) {
    switch (fileId) {
        case kSampleShadowMapShaderId:
            return ShadowMapShader();
        case kSampleSkyShaderId:
            return SkyShader();
        case kSampleStageShaderId:
            return StageShader(true);
        case kSampleOceanShaderId:
            return OceanShader();
        default:
            return {};
    }
}

SPostEffectFile SamplePostEffectFile() {
    const auto bytes = [](const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    };
    // Only the first three arguments can be given and the rest stay 0. The targets and the
    // sampling parameter need their own "none" values since 0 is a valid index, and memset puts
    // the keep value into every byte of the sub-pass array.
    const auto desc = [](float a0, float a1, float a2) {
        zuno::S_POST_EFFECT_PASS_DESC d{};
        d.arguments[0] = a0;
        d.arguments[1] = a1;
        d.arguments[2] = a2;
        d.outputTarget = zuno::kPostEffectNoIndex;
        d.inputTarget = zuno::kPostEffectNoIndex;
        d.samplingParam = zuno::kPostEffectNoSamplingParam;
        std::memset(d.subPasses, zuno::kPostEffectKeepSubPass, sizeof(d.subPasses));
        return d;
    };
    const auto floats = [](std::initializer_list<float> values) {
        std::vector<std::uint8_t> out(values.size() * sizeof(float));
        std::memcpy(out.data(), values.begin(), out.size());
        return out;
    };
    SPostEffectFile f;
    // This must stay the first parameter: the mask loop below picks it out by index 0. It is also
    // the only one given index 0 here and not the "no index" value.
    f.params.push_back({"g_vColor", "", 25, 1, true, 0, floats({1.0f, 0.5f, 0.25f, 1.0f})});
    // What the game's parameter set pushes every frame, with its start values.
    f.params.push_back({"SCENE_ID", "", 42, 1, true, zuno::kPostEffectNoIndex, std::vector<std::uint8_t>(4)});
    for (const SSamplePostEffectParam& p : kSamplePostEffectParams) {
        // One float gives type 21, two give 23 and everything else 25, counted in groups of four.
        // The entry with 16 floats becomes type 25 with count 4 and 64 zero bytes. The division
        // drops a remainder, so a size above 4 has to be a multiple of 4.
        const std::uint32_t type = p.floats == 1 ? 21 : p.floats == 2 ? 23 : 25;
        const std::uint8_t count = static_cast<std::uint8_t>(p.floats > 4 ? p.floats / 4 : 1);
        f.params.push_back({p.name, "", type, count, true, zuno::kPostEffectNoIndex,
                            std::vector<std::uint8_t>(p.floats * sizeof(float))});
    }
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0});
    for (const char* external : {"texDepth", "texNormal", "texLightScene"})
        f.textures.push_back({external, "", zuno::kPostEffectTextureExternal, zuno::kPostEffectNoIndex});
    // The 1 refers to the second target description pushed below, the one for the adapted
    // luminance, so the order of the two descriptions matters.
    for (const char* luminance : {"texAdaptedLumCur", "texAdaptedLumLast"})
        f.textures.push_back({luminance, "", zuno::kPostEffectTexturePrivate, 1});
    f.targetDescs.push_back({1, 0, 0, 1.0f, 1.0f, 1, 0, 0, 0});
    // The adapted luminance: one R32F element per view, written by the game.
    f.targetDescs.push_back({2, kSampleAdaptedLuminanceElements, 1, 0.0f, 0.0f, 0, 0, 0, 0});
    f.samplers.push_back({"sScene", {0, 1, 1, 1, 1}});
    // Each technique has one pass, so technique t, its pass and its pass description all sit at
    // index t.
    for (std::uint16_t t = 0; t < kSamplePostEffectTechniques; ++t) {
        f.techniques.push_back({{}, t, 1});
        f.passes.push_back({0, 0, t});
        f.passDescs.push_back({"PostEffectFunctorAppDefault", desc(0, 0, 0)});
        // Adds one mask per parameter for each technique, which is why all parameters have to be
        // in the list before this loop. Only "g_vColor", at index 0, gets a set bit; the other
        // parameters are declared but marked as unused by the pass.
        for (std::size_t p = 0; p < f.params.size(); ++p) f.paramMasks.push_back({p == 0 ? 1u : 0u, 0, 0});
        f.samplerMasks.push_back({0x1, 0, 0});
    }
    f.blends = {{0, 0, 0, 0, 0, 7}};
    f.pixelPrograms = {bytes(Program(EShaderStage::Pixel, {Vector("g_vColor", 0), Sampler("sScene", 0)}))};
    f.vertexRecords = {
        {4, 0, bytes(Program(EShaderStage::Vertex, {Vector("g_vPosOffset", 0), Vector("g_vTexParam", 1)}))}};
    return f;
}

SShaderFile SampleCharacterShaderFile(std::uint32_t classCode) {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(1, 0)};
    // Every class shares these two constants. The matrix fills vertex registers 0 to 3 and "cDiff"
    // pixel register 0, so the additions of each class start at vertex register 4 or later and at
    // pixel register 1.
    std::vector<SShaderConstant> vertex = {Matrix("mL2P", 0)};
    std::vector<SShaderConstant> pixel = {Vector("cDiff", 0)};
    switch (classCode) {
        case kCharacterFur:
            vertex.insert(vertex.end(), {Vector("vTF", 4), Vector("vOmega", 5), Vector("vASp", 6),
                                         Vector("lLen", 7), Vector("Offset", 8)});
            pixel.insert(pixel.end(), {Vector("EndDif", 1), Vector("EndAmb", 2), Vector("curDif", 3)});
            break;
        case kCharacterEye:
        case kCharacterTranslucentEye:
            vertex.insert(vertex.end(),
                          {Matrix("mTwinkleW2V", 4), Vector("spMax", 8), Vector("prvSpMax", 9)});
            // The two eye classes have the same vertex constants; the translucent one differs by
            // its two additional pixel scales.
            if (classCode == kCharacterTranslucentEye)
                pixel.insert(pixel.end(), {Vector("mTwinkleRGBScale", 1), Vector("mTwinkleAlphaScale", 2)});
            break;
        case kCharacterOutline:
            vertex.insert(vertex.end(),
                          {Vector("vViewInfo", 4), Vector("fIntensity", 5), Vector("vThicknessLimit", 6),
                           Vector("fZSensitivity", 7), Vector("fLightAccentMin", 8)});
            break;
        default:
            // The skinning matrices of 16 bones and the material's fourth group of values.
            vertex.push_back(VectorArray("mL2W", 12, 48));
            pixel.insert(pixel.end(), {Vector("cEmis", 1), Sampler("sStage0", 0)});
            break;
    }
    // One material record, so that the material binding reaches the state manager.
    file.materialRecords = {{0, 0}};
    file.vertexPrograms = {Program(EShaderStage::Vertex, vertex)};
    file.pixelPrograms = {Program(EShaderStage::Pixel, pixel)};
    file.passes = {{0, 0, -1}};
    return file;
}

// The index is the position in the character shader table, not an archive id or a class code. Two
// shaders of the same class can thus carry different accessories.
std::vector<SShaderAccessoryEntry> SampleCharacterAccessories(std::int32_t index) {
    switch (index) {
        case 1:  // the stone look
            return {{"Rep", zuno::kAccessoryRequired, {}}};
        case 11:  // STD-ENTr
            return {{"EnvMap",
                     zuno::kAccessoryRequired,
                     {{"MapType", 1}, {"Reflection", 1}, {"Transform", 1}, {"RGBS", 0}}}};
        case 24:  // STD-Vh
            return {{"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 0}}}};
        case 56:  // its stage variant, with the mask
            return {{"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 1}}}};
        default:
            return {};
    }
}

std::vector<std::uint32_t> SampleScreenPixelProgram(std::int32_t slot) {
    // The row number is the slot, so slot must be 0 to 9; it indexes the table without a check.
    // The last two rows are empty, and their programs name nothing but the sampler.
    static const std::vector<std::vector<const char*>> kNames = {
        {"fLerpWeightColor", "fLerpWeightLuminance", "fLuminanceIntensity", "fCb", "fCr", "fContrastIntensity"},
        {"fLerpWeight"},
        {"fOffset", "fScale"},
        {"fIntensity", "fSharpness"},
        {"fLerpWeight", "vTexOffset", "arfGaussWeight"},
        {"fOverwriteAlpha", "bIgnoreAlpha", "fIgnoreAlpha"},
        {"fLerpWeight", "fAlphaThreshold", "fShadowIntensity"},
        {"fAlpha"},
        {},
        {},
    };
    std::vector<SShaderConstant> constants;
    std::uint16_t reg = 0;
    for (const char* name : kNames[static_cast<std::size_t>(slot)]) {
        const bool pair = std::strcmp(name, "fOffset") == 0 || std::strcmp(name, "fScale") == 0 ||
                          std::strcmp(name, "vTexOffset") == 0;
        const std::uint16_t count = std::strcmp(name, "arfGaussWeight") == 0 ? 8 : 1;
        if (pair) {
            // A pair still takes a whole register and only its column count drops to 2, so count
            // stays 1 for it.
            SShaderConstant vector = Vector(name, reg);
            vector.columns = 2;
            constants.push_back(vector);
        } else {
            constants.push_back(Scalars(name, reg, count));
        }
        // Registers are handed out in the order of the names. In slot 4 "fLerpWeight" gets 0,
        // "vTexOffset" 1 and "arfGaussWeight" 2 to 9; changing the order of a row changes its
        // registers.
        reg = static_cast<std::uint16_t>(reg + count);
    }
    constants.push_back(Sampler("sTex", 0));
    return Program(EShaderStage::Pixel, constants);
}

std::vector<std::uint32_t> SampleScreenVertexProgram() {
    return Program(EShaderStage::Vertex, {Matrix("matProj", 0)});
}

void AddSampleShaders(ArchiveContent& archives) {
    for (std::int32_t slot = 0; slot < 10; ++slot) {
        const auto pixelId = static_cast<std::uint32_t>(2289 + 2 * slot);
        archives[pixelId] = {CodeBytes(SampleScreenPixelProgram(slot))};
        // Pixel ids are odd and each vertex id is the next even one: slot 4 gives 2297 and 2298.
        // Slots 1 and 9 have no vertex program, so ids 2292 and 2308 are not written by this loop.
        if (slot != 1 && slot != 9) archives[pixelId + 1] = {CodeBytes(SampleScreenVertexProgram())};
    }
    for (const std::uint32_t id :
         {kSampleShadowMapShaderId, kSampleSkyShaderId, kSampleStageShaderId, kSampleOceanShaderId}) {
        archives[id] = {WriteShaderFile(SampleShaderFile(id))};
    }
    archives[kSamplePostEffectId] = {WritePostEffectFile(SamplePostEffectFile())};
    archives[kSampleEffectShaderId] = {WriteShaderFile(SampleEffectShaderFile())};
    for (const std::uint32_t id : kSampleLightMapShaderIds)
        archives[id] = {WriteShaderFile(SampleMaterialShaderFile(true))};
    for (const std::uint32_t id : kSampleStandardShaderIds)
        archives[id] = {WriteShaderFile(SampleMaterialShaderFile(false))};
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
        SShaderFile file = SampleCharacterShaderFile(CharacterShaderTable[i].classCode);
        // The class code alone decides the programs, while the accessories depend on the table
        // position, so they are filled in here, before the file is serialised.
        file.accessories = SampleCharacterAccessories(i);
        archives[CharacterShaderTable[i].fileId] = {WriteShaderFile(file)};
    }
    // Each texture gets one solid colour, a fixed step above the last, so the six can be told
    // apart. The sixth uses 0xBDF7, still within 16 bits; a much longer id list would wrap around.
    std::uint16_t colour = 0x18E3;
    for (const std::uint32_t id : kSampleCharacterTextureIds) {
        archives[id] = {WriteTextureFile("0600", {SolidBlockImage(2, 2, colour)})};
        colour = static_cast<std::uint16_t>(colour + 0x2104);
    }
}

}  // namespace content
