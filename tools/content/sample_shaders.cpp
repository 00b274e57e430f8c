#include "tools/content/sample_shaders.h"

#include <vector>

#include "tools/content/shader_code_writer.h"

namespace content {

namespace {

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
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    return writer.Write();
}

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

SShaderFile StageShader() {
    SShaderFile file;
    file.vertexModel = zuno::kVertexModel30;
    file.pixelModel = zuno::kPixelModel30;
    file.passCount = 2;
    file.constantMask = kDrawL2PBit;
    file.lightRecords = {LightRecord(1, 0), LightRecord(2, 0)};
    zuno::S_SHADER_TEXTURE_RECORD one{};
    one.textureCount = 1;
    zuno::S_SHADER_TEXTURE_RECORD two{};
    two.textureCount = 2;
    file.textureRecords = {one, two};
    // The light map (binding code 17) and the pattern map (code 7) are bound by name, after the stage
    // textures; the first pass reads a scaler of the shared light-map table.
    file.bindings = {{0, {{17, 0, 2, 1, "sLightMap"}, {7, 0, 3, -1, "sPattern"}}}};
    file.vertexPrograms = {Program(EShaderStage::Vertex, {Matrix("mL2P", 0), Matrix("mW2Pt", 4)})};
    file.pixelPrograms = {
        Program(EShaderStage::Pixel,
                {Vector("cDiff", 0), Vector("fPtn", 1), Vector("lmDiffuseScaler2", 4), Sampler("sStage0", 0),
                 Sampler("sLightMap", 2), Sampler("sPattern", 3)}),
        Program(EShaderStage::Pixel, {Vector("cAmb", 0)}),
    };
    // Two passes for each of the four combinations of light and texture records.
    for (int combination = 0; combination < 4; ++combination) {
        file.passes.push_back({0, 0, 0});
        file.passes.push_back({0, 1, 0});
    }
    file.accessories = {{"LightMap", 0, {}}, {"PatternMap", zuno::kAccessoryRequired, {{"MapType", 1}}}};
    return file;
}

}  // namespace

SShaderFile SampleShaderFile(std::uint32_t fileId) {
    switch (fileId) {
        case kSampleShadowMapShaderId:
            return ShadowMapShader();
        case kSampleSkyShaderId:
            return SkyShader();
        case kSampleStageShaderId:
            return StageShader();
        default:
            return {};
    }
}

void AddSampleShaders(ArchiveContent& archives) {
    for (const std::uint32_t id : {kSampleShadowMapShaderId, kSampleSkyShaderId, kSampleStageShaderId}) {
        archives[id] = {WriteShaderFile(SampleShaderFile(id))};
    }
}

}  // namespace content
