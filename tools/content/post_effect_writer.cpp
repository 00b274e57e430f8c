/*
 * Turns an SPostEffectFile into the bytes of a "_SPK" file, low byte first. WritePostEffectFile
 * fills the tables into one buffer while CNameArea gathers the names they refer to, because the
 * header needs the final sizes of both. Header, names, tables and programs are then joined in that
 * order. The header carries counts and a few sizes but no offset per table, so the order of the
 * loops and the width of each record are the format: a field added or dropped in one table shifts
 * all that follow.
 */
#include "tools/content/post_effect_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/render/post_effect_format.h"

namespace content {

namespace {

using zuno::HashPostEffectParamName;

// Appends values byte by byte, so the output doesn't depend on the host's byte order or struct
// padding. Nothing is aligned here; each gap in a record has to be written as explicit zeros.
class CBytes {
public:
    void U8(std::uint8_t value) { bytes.push_back(value); }
    void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Copies the bit pattern rather than converting the number, then reuses U32 for the byte
    // order: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    void F32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        U32(bits);
    }
    void Zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
    void Append(const std::vector<std::uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes.size()); }

    std::vector<std::uint8_t> bytes;
};

// The name area: each distinct string once, NUL-terminated.
class CNameArea {
public:
    // Returns the offset of the name from the start of the area. The key includes the closing NUL,
    // so "col" can't match the front of "color", and the check of the byte before a match rejects
    // the tail of a longer name. With "color" stored at 0, "color" gives 0 again, while "lor" is
    // found at 2 behind an 'o' and is appended at 6.
    std::uint32_t Add(const std::string& name) {
        const std::string key(name.c_str(), name.size() + 1);
        const auto found = std::search(area.begin(), area.end(), key.begin(), key.end());
        if (found != area.end() && (found == area.begin() || *(found - 1) == '\0')) {
            return static_cast<std::uint32_t>(found - area.begin());
        }
        const auto at = static_cast<std::uint32_t>(area.size());
        area.insert(area.end(), key.begin(), key.end());
        return at;
    }
    std::vector<char> area;
};

// A record takes 8 bytes in the 3000 form and 16 otherwise. The short form drops mask[1] and
// mask[2], so passes 32 and up can't be expressed in it.
void WriteMask(CBytes& out, const PostEffectMask& mask, bool version3000) {
    out.U32(0);
    out.U32(mask[0]);
    if (!version3000) {
        out.U32(mask[1]);
        out.U32(mask[2]);
    }
}

}  // namespace

std::vector<std::uint8_t> WritePostEffectFile(const SPostEffectFile& file) {
    CNameArea names;
    CBytes tables;  // everything of the data block behind the name area
    std::vector<std::uint8_t> rawValues;
    // One record is 44 bytes. An empty semantic adds no name and takes offset 0, though its hash
    // is still written.
    for (const SPostEffectParamEntry& p : file.params) {
        tables.U32(names.Add(p.name));
        tables.U32(p.semantic.empty() ? 0 : names.Add(p.semantic));
        tables.U32(HashPostEffectParamName(p.name.c_str()));
        tables.U32(HashPostEffectParamName(p.semantic.c_str()));
        tables.U32(0);
        tables.U32(p.typeCode);
        tables.U8(0);
        tables.U8(0);
        tables.U8(p.elementCount);
        tables.U8(0);
        tables.U8(p.exposed ? 1 : 0);
        tables.U8(0);
        tables.U16(0);
        tables.U16(p.registerWord);
        tables.U16(0);
        tables.U32(static_cast<std::uint32_t>(p.value.size()));
        // The offset is the size of the value area before this value joins it, so the append must
        // come after. Values of 16 and 4 bytes get offsets 0 and 16.
        tables.U32(static_cast<std::uint32_t>(rawValues.size()));
        rawValues.insert(rawValues.end(), p.value.begin(), p.value.end());
    }
    tables.Append(rawValues);
    for (const SPostEffectTextureEntry& t : file.textures) {
        tables.U32(names.Add(t.name));
        tables.U32(t.semantic.empty() ? 0 : names.Add(t.semantic));
        tables.U32(HashPostEffectParamName(t.name.c_str()));
        tables.U32(HashPostEffectParamName(t.semantic.c_str()));
        tables.U32(t.kind);
        tables.U16(t.targetDesc);
        tables.U16(0);
    }
    for (const zuno::S_POST_EFFECT_TARGET_DESC& d : file.targetDescs) {
        tables.U32(d.format);
        tables.U32(d.width);
        tables.U32(d.height);
        tables.F32(d.widthScale);
        tables.F32(d.heightScale);
        tables.U8(d.renderTarget);
        tables.U8(d.usage);
        tables.U8(d.targetMode);
        tables.U8(0);
    }
    // Samplers fill two tables of 20-byte records, first the names and then the states. Both loops
    // run in the same order, so one index selects a sampler's entry in each.
    for (const SPostEffectSamplerEntry& s : file.samplers) {
        tables.U32(names.Add(s.name));
        tables.Zeros(16);
    }
    for (const SPostEffectSamplerEntry& s : file.samplers) {
        tables.U32(s.state.texture);
        tables.U32(s.state.minFilter);
        tables.U32(s.state.magFilter);
        tables.U32(s.state.addressU);
        tables.U32(s.state.addressV);
    }
    for (const zuno::S_POST_EFFECT_TECHNIQUE& t : file.techniques) {
        tables.Zeros(8);
        tables.U16(t.firstPass);
        tables.U16(t.passCount);
    }
    // The header has no mask count, so the lists must hold exactly techniques x parameters and
    // techniques x samplers entries; 2 techniques with 3 parameters need 6 parameter masks. The
    // lengths aren't checked here.
    for (const PostEffectMask& m : file.paramMasks) WriteMask(tables, m, file.version3000);
    for (const PostEffectMask& m : file.samplerMasks) WriteMask(tables, m, file.version3000);
    for (const SPostEffectPassEntry& p : file.passes) {
        tables.Zeros(12);
        tables.U32(p.vertexProgram);
        tables.U32(p.pixelProgram);
        tables.U16(0);
        tables.U16(p.passDesc);
        tables.Zeros(4);
    }
    for (const SPostEffectPassDescEntry& e : file.passDescs) {
        const zuno::S_POST_EFFECT_PASS_DESC& d = e.desc;
        tables.U32(names.Add(e.functor));
        for (float argument : d.arguments) tables.F32(argument);
        tables.U16(d.outputTarget);
        tables.U16(d.inputTarget);
        tables.U32(d.clearColor);
        tables.U8(d.clear);
        tables.U8(d.clearOnce);
        tables.U16(0);
        tables.U16(static_cast<std::uint16_t>(d.outputMarginX));
        tables.U16(static_cast<std::uint16_t>(d.outputMarginY));
        tables.U16(static_cast<std::uint16_t>(d.inputMarginX));
        tables.U16(static_cast<std::uint16_t>(d.inputMarginY));
        tables.U32(d.samplingParam);
        for (std::uint8_t sub : d.subPasses) tables.U8(sub);
    }
    for (const zuno::S_POST_EFFECT_BLEND& b : file.blends) {
        tables.U8(b.alphaBlend);
        tables.U8(b.alphaTest);
        tables.U8(b.alphaRef);
        tables.U8(0);
        tables.U32(b.blendWord);
        tables.U32(b.alphaFunc);
    }

    // Counts only the code bytes, without the size words or the vertex records' kind and class
    // index. Pixel code of 100 bytes and vertex code of 240 give 240; without programs it stays 0.
    std::uint32_t largest = 0;
    for (const auto& code : file.pixelPrograms)
        largest = std::max(largest, static_cast<std::uint32_t>(code.size()));
    for (const auto& record : file.vertexRecords) {
        largest = std::max(largest, static_cast<std::uint32_t>(record.code.size()));
    }
    // Read only after the last names.Add, in the pass descriptions, since each new name makes the
    // area grow.
    const auto nameSize = static_cast<std::uint32_t>(names.area.size());
    const std::uint32_t blockSize = nameSize + tables.Size();

    // The header fields up to `largest` add up to 100 bytes. kPostEffectHeaderBytes must equal
    // that, as the program offset below is computed from the constant and not from what was
    // written.
    CBytes out;
    out.U32(zuno::kPostEffectMagic);
    out.U32(file.version3000 ? zuno::kPostEffectVersion3000 : zuno::kPostEffectVersion4000);
    out.Zeros(8);
    out.U32(zuno::kPostEffectHeaderBytes);
    out.Zeros(32);
    // The table counts are cut to 16 bits, so a table can have at most 65535 entries; the two
    // program counts further down have 32.
    out.U16(static_cast<std::uint16_t>(file.params.size()));
    out.U16(static_cast<std::uint16_t>(file.textures.size()));
    out.U16(static_cast<std::uint16_t>(file.samplers.size()));
    out.U16(static_cast<std::uint16_t>(file.passes.size()));
    out.U16(static_cast<std::uint16_t>(file.techniques.size()));
    out.U16(0);
    out.U16(static_cast<std::uint16_t>(file.targetDescs.size()));
    out.U16(static_cast<std::uint16_t>(file.passDescs.size()));
    out.U16(0);
    out.U16(static_cast<std::uint16_t>(file.blends.size()));
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(file.vertexRecords.size()));
    out.U32(static_cast<std::uint32_t>(file.pixelPrograms.size()));
    // File offset of the first pixel program, just behind the data block: 40 bytes of names and
    // 200 of tables put it at the header size + 240.
    out.U32(zuno::kPostEffectHeaderBytes + blockSize);
    out.U32(nameSize);
    out.U32(static_cast<std::uint32_t>(rawValues.size()));
    out.U32(largest);
    out.bytes.insert(out.bytes.end(), names.area.begin(), names.area.end());
    out.Append(tables.bytes);
    // Programs follow each other without padding, each found by stepping over the one before with
    // its size word. Vertex records have kind and class index ahead of that word, 12 bytes before
    // the code.
    for (const auto& code : file.pixelPrograms) {
        out.U32(static_cast<std::uint32_t>(code.size()));
        out.Append(code);
    }
    for (const SPostEffectVertexRecord& record : file.vertexRecords) {
        out.U32(record.kind);
        out.U32(record.classIndex);
        out.U32(static_cast<std::uint32_t>(record.code.size()));
        out.Append(record.code);
    }
    return out.bytes;
}

}  // namespace content
