// The shader pack of a post-effect file, read field by field from its stream: the header, every table of
// the data block, the raw value area (the live store of the parameters' current values) and the per-pass
// lists of the parameters and samplers each pass uses. Version "3000" use masks are widened to the
// "4000" form on load, so everything after the reader sees one form. Every index the tables carry is
// checked against its table here; the users index without checking again.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/post_effect_format.h"

namespace zuno {

class IInputStream;

// Where a load stopped: a short read, a bad header or an index out of range.
struct SPostEffectLoadError {
    const char* what = nullptr;  // null while nothing failed
    std::uint32_t record = 0;    // index of the record within its table
    std::uint32_t offset = 0;    // byte offset in the stream where the failed part began
};

struct SPostEffectPassUse {
    std::vector<std::uint16_t> params;    // parameter indexes, ascending
    std::vector<std::uint16_t> samplers;  // sampler indexes, ascending
};

class CPostEffectPack {
public:
    // Reads the header and the data block; false (with the error kept) on any fault.
    bool Read(IInputStream& stream);
    // Reads one pixel program (a u32 count and the code) into code; false past the stream or when the
    // program is larger than the header's largest. Nothing larger than the stream holds is allocated.
    bool ReadPixelProgram(IInputStream& stream, std::uint32_t index, std::vector<std::uint8_t>* code);
    // Reads one vertex record head; false on a short read, a kind of 5 or more, a class outside 0-8 and
    // 256 or a code size larger than the header's largest or than the stream holds.
    bool ReadVertexRecordHead(IInputStream& stream, std::uint32_t index, S_POST_EFFECT_VS_RECORD* head);
    // Reads the code of vertex record index (size from its head); false past the stream.
    bool ReadVertexCode(IInputStream& stream, std::uint32_t index, std::uint32_t size,
                        std::vector<std::uint8_t>* code);

    const SPostEffectLoadError& GetError() const { return error; }
    const S_POST_EFFECT_HEADER& GetHeader() const { return header; }
    bool IsVersion3000() const { return header.version == kPostEffectVersion3000; }

    // The string at a name-area offset; null for an offset at or past the name area.
    const char* GetName(std::uint32_t offset) const;

    const std::vector<S_POST_EFFECT_PARAM>& GetParams() const { return params; }
    const std::vector<S_POST_EFFECT_TEXTURE>& GetTextures() const { return textures; }
    const std::vector<S_POST_EFFECT_TARGET_DESC>& GetTargetDescs() const { return targetDescs; }
    const std::vector<S_POST_EFFECT_SAMPLER_NAME>& GetSamplerNames() const { return samplerNames; }
    const std::vector<S_POST_EFFECT_SAMPLER_STATE>& GetSamplerStates() const { return samplerStates; }
    const std::vector<S_POST_EFFECT_TECHNIQUE>& GetTechniques() const { return techniques; }
    // Technique-major: record t * count + i; always in the widened form.
    const std::vector<S_POST_EFFECT_USE_MASK>& GetParamMasks() const { return paramMasks; }
    const std::vector<S_POST_EFFECT_USE_MASK>& GetSamplerMasks() const { return samplerMasks; }
    const std::vector<S_POST_EFFECT_PASS>& GetPasses() const { return passes; }
    const std::vector<S_POST_EFFECT_PASS_DESC>& GetPassDescs() const { return passDescs; }
    // A clear-once pass resets its loaded clear byte after its first clear.
    void ClearPassDescClear(std::uint32_t desc) { passDescs[desc].clear = 0; }
    const std::vector<S_POST_EFFECT_BLEND>& GetBlends() const { return blends; }
    const std::vector<SPostEffectPassUse>& GetPassUses() const { return passUses; }

    // The live value of a parameter: its place in the raw value area (checked on load).
    std::uint8_t* GetValue(std::uint32_t param) { return rawValues.data() + params[param].valueOffset; }
    const std::uint8_t* GetValue(std::uint32_t param) const {
        return rawValues.data() + params[param].valueOffset;
    }

private:
    bool Fail(const char* what, std::uint32_t record, std::uint32_t offset);
    bool ReadTables(const std::uint8_t* block, std::uint32_t blockSize);
    bool CheckIndexes();
    void BuildPassUses();

    S_POST_EFFECT_HEADER header{};
    SPostEffectLoadError error;
    std::uint32_t streamOffset = 0;  // bytes consumed so far, for the error's offset

    std::vector<char> names;  // the name area with a terminator behind it
    std::vector<S_POST_EFFECT_PARAM> params;
    std::vector<std::uint8_t> rawValues;
    std::vector<S_POST_EFFECT_TEXTURE> textures;
    std::vector<S_POST_EFFECT_TARGET_DESC> targetDescs;
    std::vector<S_POST_EFFECT_SAMPLER_NAME> samplerNames;
    std::vector<S_POST_EFFECT_SAMPLER_STATE> samplerStates;
    std::vector<S_POST_EFFECT_TECHNIQUE> techniques;
    std::vector<S_POST_EFFECT_USE_MASK> paramMasks;
    std::vector<S_POST_EFFECT_USE_MASK> samplerMasks;
    std::vector<S_POST_EFFECT_PASS> passes;
    std::vector<S_POST_EFFECT_PASS_DESC> passDescs;
    std::vector<S_POST_EFFECT_BLEND> blends;
    std::vector<SPostEffectPassUse> passUses;
};

}  // namespace zuno
