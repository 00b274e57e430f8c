// Post-effect files ("_SPK", engine/render/post_effect_format.h) for test fixtures and the sample content:
// the header, every table of the data block with the names gathered into the name area, the use masks
// in either version's form, then the pixel programs and the vertex program records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/post_effect_format.h"

namespace content {

struct SPostEffectParamEntry {
    std::string name;
    std::string semantic;  // empty: no semantic
    std::uint32_t typeCode = 0;
    std::uint8_t elementCount = 1;
    bool exposed = true;
    std::uint16_t registerWord = zuno::kPostEffectNoIndex;
    std::vector<std::uint8_t> value;  // the default value; its size is the value size
};

struct SPostEffectTextureEntry {
    std::string name;
    std::string semantic;
    std::uint32_t kind = 0;
    std::uint16_t targetDesc = zuno::kPostEffectNoIndex;
};

struct SPostEffectSamplerEntry {
    std::string name;
    zuno::S_POST_EFFECT_SAMPLER_STATE state{};
};

struct SPostEffectPassEntry {
    std::uint32_t vertexProgram = 0;
    std::uint32_t pixelProgram = 0;
    std::uint16_t passDesc = zuno::kPostEffectNoIndex;
};

struct SPostEffectPassDescEntry {
    std::string functor;                   // written into the name area; functorNameOffset is set here
    zuno::S_POST_EFFECT_PASS_DESC desc{};  // every other field as given
};

struct SPostEffectVertexRecord {
    std::uint32_t kind = 4;
    std::uint32_t classIndex = 0;
    std::vector<std::uint8_t> code;
};

using PostEffectMask = std::array<std::uint32_t, 3>;  // pass bits 0..95 of one technique

struct SPostEffectFile {
    bool version3000 = false;  // one mask word per record
    std::vector<SPostEffectParamEntry> params;
    std::vector<SPostEffectTextureEntry> textures;
    std::vector<zuno::S_POST_EFFECT_TARGET_DESC> targetDescs;
    std::vector<SPostEffectSamplerEntry> samplers;
    std::vector<zuno::S_POST_EFFECT_TECHNIQUE> techniques;
    std::vector<PostEffectMask> paramMasks;    // technique-major, technique count x parameter count
    std::vector<PostEffectMask> samplerMasks;  // technique-major, technique count x sampler count
    std::vector<SPostEffectPassEntry> passes;
    std::vector<SPostEffectPassDescEntry> passDescs;
    std::vector<zuno::S_POST_EFFECT_BLEND> blends;
    std::vector<std::vector<std::uint8_t>> pixelPrograms;
    std::vector<SPostEffectVertexRecord> vertexRecords;
};

std::vector<std::uint8_t> WritePostEffectFile(const SPostEffectFile& file);

}  // namespace content
