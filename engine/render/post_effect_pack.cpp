/*
 * Loads a post-effect pack from a stream: a fixed header, one data block of tables, then the
 * shader programs. Read checks the header, copies the tables out of the block, validates the
 * indexes between them and works out which parameters and samplers each pass uses. It leaves the
 * stream at the first byte behind the block, and the program readers go on from there, so they
 * have to be called after Read and in the order in which the programs are stored. They share
 * streamOffset, the count of bytes consumed so far, which places their errors in the file.
 */
#include "engine/render/post_effect_pack.h"

#include <algorithm>

#include "math/byte_reader.h"
#include "engine/core/input_stream.h"

namespace zuno {

namespace {

// Largest data block or program we size a buffer by when the stream cannot tell its length.
constexpr std::uint32_t kMaxBlockBytes = 0x7FFFFFFF;

// With a count of 0 only the "none" value can pass, and only where the caller allows it.
bool ValidIndex(std::uint32_t index, std::uint32_t count, bool noneAllowed) {
    return index < count || (noneAllowed && index == kPostEffectNoIndex);
}

// Takes 8 bytes in a "3000" file and 16 otherwise. The words a "3000" file lacks stay 0 from the
// initialiser, so later code can test masks without knowing the version.
S_POST_EFFECT_USE_MASK ReadUseMask(CByteReader& in, bool version3000) {
    S_POST_EFFECT_USE_MASK mask{};
    mask.reserved0 = in.ReadU32();
    mask.masks[0] = in.ReadU32();
    if (!version3000) {
        mask.masks[1] = in.ReadU32();
        mask.masks[2] = in.ReadU32();
    }
    return mask;
}

// The pass is counted within its technique: pass 37 is bit 5 of word 1. CheckIndexes caps a
// technique's pass count before BuildPassUses tests masks with it.
bool MaskHasPass(const S_POST_EFFECT_USE_MASK& mask, std::uint32_t pass) {
    return (mask.masks[pass / 32] >> (pass % 32) & 1u) != 0;
}

// Reads size bytes into out, never holding more than the stream has delivered: a size the stream cannot
// hold is refused before anything is allocated, and a source that cannot tell its length is read in
// steps, so a damaged size word costs at most one step past the real end.
bool ReadSized(IInputStream& stream, std::uint32_t size, std::vector<std::uint8_t>* out) {
    constexpr std::uint32_t kStep = 64 * 1024;
    const std::uint64_t remaining = stream.GetRemaining();
    if (remaining != IInputStream::kUnknownRemaining) {
        if (remaining < size) return false;
        out->resize(size);
        return stream.Read(out->data(), 0, size) == size;
    }
    out->clear();
    // 150000 bytes are read as 65536, 65536 and 18928. A short read returns false and leaves out
    // partly filled; a size of 0 gives an empty buffer and true.
    while (out->size() < size) {
        const std::uint32_t done = static_cast<std::uint32_t>(out->size());
        const std::uint32_t step = std::min(kStep, size - done);
        out->resize(done + step);
        if (stream.Read(out->data(), done, step) != step) return false;
    }
    return true;
}

}  // namespace

// Returns false in every case, so that a check can record its error and leave in one statement.
bool CPostEffectPack::Fail(const char* what, std::uint32_t record, std::uint32_t offset) {
    error.what = what;
    error.record = record;
    error.offset = offset;
    return false;
}

// With a name area of 100 bytes, offset 99 is the last one accepted. The pointer goes into the
// pack's own buffer and is valid only until the names are read again.
const char* CPostEffectPack::GetName(std::uint32_t offset) const {
    if (offset >= header.nameAreaSize) return nullptr;
    return names.data() + offset;
}

// On false the pack may be partly filled, since the header and tables are stored before the later
// checks run; error then tells which check failed.
bool CPostEffectPack::Read(IInputStream& stream) {
    std::uint8_t head[kPostEffectHeaderBytes];
    if (stream.Read(head, 0, kPostEffectHeaderBytes) != kPostEffectHeaderBytes) return Fail("header", 0, 0);
    CByteReader in(head, kPostEffectHeaderBytes);
    // The fields must be read in file order, as each read moves the reader on by its own size.
    header.magic = in.ReadU32();
    header.version = in.ReadU32();
    in.ReadBytes(header.reserved8, sizeof(header.reserved8));
    header.dataOffset = in.ReadU32();
    in.ReadBytes(header.reserved20, sizeof(header.reserved20));
    header.paramCount = in.ReadU16();
    header.textureCount = in.ReadU16();
    header.samplerCount = in.ReadU16();
    header.passCount = in.ReadU16();
    header.techniqueCount = in.ReadU16();
    header.unusedRecordCount = in.ReadU16();
    header.targetDescCount = in.ReadU16();
    header.passDescCount = in.ReadU16();
    header.reserved68 = in.ReadU16();
    header.blendCount = in.ReadU16();
    header.reserved72 = in.ReadU32();
    header.vertexProgramCount = in.ReadU32();
    header.pixelProgramCount = in.ReadU32();
    header.dataEnd = in.ReadU32();
    header.nameAreaSize = in.ReadU32();
    header.rawValueSize = in.ReadU32();
    header.largestProgramSize = in.ReadU32();
    streamOffset = kPostEffectHeaderBytes;
    // For a bad header value, the offset given to Fail is the position of the field: 4 for the
    // version, 16 for dataOffset, 84 for dataEnd, 96 for largestProgramSize.
    if (header.magic != kPostEffectMagic) return Fail("magic", 0, 0);
    if (header.version != kPostEffectVersion3000 && header.version != kPostEffectVersion4000) {
        return Fail("version", 0, 4);
    }
    // The block is read directly behind the header, so it must start there.
    if (header.dataOffset != kPostEffectHeaderBytes || header.dataEnd < header.dataOffset) {
        return Fail("data block", 0, 16);
    }
    // Cannot wrap, as dataEnd was just found to be no smaller than dataOffset.
    const std::uint32_t size = header.dataEnd - header.dataOffset;
    const std::uint64_t remaining = stream.GetRemaining();
    // A stream that knows its length must still hold the whole block; for one that does not, only
    // the fixed limit applies here and ReadSized finds a short file.
    if (size > kMaxBlockBytes || (remaining != IInputStream::kUnknownRemaining && remaining < size)) {
        return Fail("data block", 0, 84);
    }
    // A stream over memory lends its bytes; any other is copied out once.
    std::uint32_t delivered = 0;
    const std::uint8_t* block = stream.ReadInPlace(size, &delivered);
    // Declared outside the branch because block points into it until ReadTables is done. The
    // tables are copied out, so nothing refers to the block after Read returns.
    std::vector<std::uint8_t> copy;
    if (block == nullptr) {
        if (!ReadSized(stream, size, &copy)) return Fail("data block", 0, streamOffset);
        delivered = size;
        block = copy.data();
    }
    if (delivered != size) return Fail("data block", 0, streamOffset);
    streamOffset += size;
    // Every program lies behind the block, so none can be larger than what is left of the file.
    const std::uint64_t programBytes = stream.GetRemaining();
    // This bounds the buffers of the program readers, which refuse sizes above largestProgramSize
    // before they allocate.
    if (programBytes != IInputStream::kUnknownRemaining && header.largestProgramSize > programBytes) {
        return Fail("largest program size", 0, 96);
    }
    // The order matters: BuildPassUses indexes passUses and the mask words unchecked and relies on
    // the limits CheckIndexes has enforced.
    if (!ReadTables(block, size) || !CheckIndexes()) return false;
    BuildPassUses();
    return true;
}

bool CPostEffectPack::ReadTables(const std::uint8_t* block, std::uint32_t blockSize) {
    const bool v3000 = IsVersion3000();
    const std::uint32_t maskBytes = v3000 ? kPostEffectUseMaskBytes3000 : kPostEffectUseMaskBytes;
    const std::uint64_t tech = header.techniqueCount;
    // Summed in 64 bits because damaged counts can exceed 32: with 65535 techniques, parameters
    // and samplers, the masks alone take about 137 billion bytes at 16 bytes each. The check comes
    // before the first resize, so the counts cannot ask for more records than the block has room
    // for.
    const std::uint64_t need =
        std::uint64_t{header.nameAreaSize} + std::uint64_t{header.paramCount} * kPostEffectParamBytes +
        std::uint64_t{header.unusedRecordCount} * kPostEffectUnusedRecordBytes + header.rawValueSize +
        std::uint64_t{header.textureCount} * kPostEffectTextureBytes +
        std::uint64_t{header.targetDescCount} * kPostEffectTargetDescBytes +
        std::uint64_t{header.samplerCount} * (kPostEffectSamplerNameBytes + kPostEffectSamplerStateBytes) +
        tech * kPostEffectTechniqueBytes + tech * (header.paramCount + header.samplerCount) * maskBytes +
        std::uint64_t{header.passCount} * kPostEffectPassBytes +
        std::uint64_t{header.passDescCount} * kPostEffectPassDescBytes +
        std::uint64_t{header.blendCount} * kPostEffectBlendBytes;
    if (need > blockSize) return Fail("tables past the data block", 0, kPostEffectHeaderBytes);

    CByteReader in(block, blockSize);
    // The extra byte ends a name that runs up to the end of the area without a terminator of its
    // own. The sum cannot wrap, as the area was found to fit the block.
    names.assign(header.nameAreaSize + 1, '\0');
    in.ReadBytes(names.data(), header.nameAreaSize);

    params.resize(header.paramCount);
    // Here and in the loops below, the reads must add up to the record size used in the sum above,
    // 44 bytes for a parameter, or each later table would be read from the wrong place.
    for (S_POST_EFFECT_PARAM& p : params) {
        p.nameOffset = in.ReadU32();
        p.semanticOffset = in.ReadU32();
        p.nameHash = in.ReadU32();
        p.semanticHash = in.ReadU32();
        p.word16 = in.ReadU32();
        p.typeCode = in.ReadU32();
        p.byte24 = in.ReadU8();
        p.byte25 = in.ReadU8();
        p.elementCount = in.ReadU8();
        p.byte27 = in.ReadU8();
        p.exposed = in.ReadU8();
        p.exposed2 = in.ReadU8();
        p.reserved30 = in.ReadU16();
        p.registerWord = in.ReadU16();
        p.reserved34 = in.ReadU16();
        p.valueSize = in.ReadU32();
        p.valueOffset = in.ReadU32();
    }
    // These records are not kept, but they have to be stepped over to reach the raw values.
    in.Skip(header.unusedRecordCount * kPostEffectUnusedRecordBytes);
    // Inside the block (checked above): one copy, without clearing first.
    const std::uint8_t* raw = block + in.GetOffset();
    // A parameter's valueOffset counts from the start of this area.
    rawValues.assign(raw, raw + header.rawValueSize);
    in.Skip(header.rawValueSize);

    textures.resize(header.textureCount);
    for (S_POST_EFFECT_TEXTURE& t : textures) {
        t.nameOffset = in.ReadU32();
        t.semanticOffset = in.ReadU32();
        t.nameHash = in.ReadU32();
        t.semanticHash = in.ReadU32();
        t.kind = in.ReadU32();
        t.targetDesc = in.ReadU16();
        t.reserved22 = in.ReadU16();
    }
    targetDescs.resize(header.targetDescCount);
    for (S_POST_EFFECT_TARGET_DESC& d : targetDescs) {
        d.format = in.ReadU32();
        d.width = in.ReadU32();
        d.height = in.ReadU32();
        d.widthScale = in.ReadF32();
        d.heightScale = in.ReadF32();
        d.renderTarget = in.ReadU8();
        d.usage = in.ReadU8();
        d.targetMode = in.ReadU8();
        d.reserved23 = in.ReadU8();
    }
    samplerNames.resize(header.samplerCount);
    for (S_POST_EFFECT_SAMPLER_NAME& s : samplerNames) {
        s.nameOffset = in.ReadU32();
        in.ReadBytes(s.reserved4, sizeof(s.reserved4));
    }
    // Runs parallel to the names: entry i of both tables belongs to sampler i.
    samplerStates.resize(header.samplerCount);
    for (S_POST_EFFECT_SAMPLER_STATE& s : samplerStates) {
        s.texture = in.ReadU32();
        s.minFilter = in.ReadU32();
        s.magFilter = in.ReadU32();
        s.addressU = in.ReadU32();
        s.addressV = in.ReadU32();
    }
    techniques.resize(header.techniqueCount);
    for (S_POST_EFFECT_TECHNIQUE& t : techniques) {
        in.ReadBytes(t.reserved0, sizeof(t.reserved0));
        t.firstPass = in.ReadU16();
        t.passCount = in.ReadU16();
    }
    // A "3000" mask covers passes 0..31 only; the widened record keeps it in the first word.
    paramMasks.resize(tech * header.paramCount);
    // One mask for each parameter of technique 0, then of technique 1, and so on. With 40
    // parameters, parameter 5 of technique 2 is entry 2 * 40 + 5 = 85.
    for (S_POST_EFFECT_USE_MASK& m : paramMasks) m = ReadUseMask(in, v3000);
    // The sampler masks follow only after the parameter masks of the last technique and are laid
    // out the same way.
    samplerMasks.resize(tech * header.samplerCount);
    for (S_POST_EFFECT_USE_MASK& m : samplerMasks) m = ReadUseMask(in, v3000);

    passes.resize(header.passCount);
    for (S_POST_EFFECT_PASS& p : passes) {
        in.ReadBytes(p.reserved0, sizeof(p.reserved0));
        p.vertexProgram = in.ReadU32();
        p.pixelProgram = in.ReadU32();
        p.reserved20 = in.ReadU16();
        p.passDesc = in.ReadU16();
        in.ReadBytes(p.reserved24, sizeof(p.reserved24));
    }
    passDescs.resize(header.passDescCount);
    for (S_POST_EFFECT_PASS_DESC& d : passDescs) {
        d.functorNameOffset = in.ReadU32();
        for (float& argument : d.arguments) argument = in.ReadF32();
        d.outputTarget = in.ReadU16();
        d.inputTarget = in.ReadU16();
        d.clearColor = in.ReadU32();
        d.clear = in.ReadU8();
        d.clearOnce = in.ReadU8();
        d.reserved30 = in.ReadU16();
        // Margins are signed: 0xFFFF in the file becomes -1.
        d.outputMarginX = static_cast<std::int16_t>(in.ReadU16());
        d.outputMarginY = static_cast<std::int16_t>(in.ReadU16());
        d.inputMarginX = static_cast<std::int16_t>(in.ReadU16());
        d.inputMarginY = static_cast<std::int16_t>(in.ReadU16());
        d.samplingParam = in.ReadU32();
        in.ReadBytes(d.subPasses, sizeof(d.subPasses));
    }
    blends.resize(header.blendCount);
    for (S_POST_EFFECT_BLEND& b : blends) {
        b.alphaBlend = in.ReadU8();
        b.alphaTest = in.ReadU8();
        b.alphaRef = in.ReadU8();
        b.reserved3 = in.ReadU8();
        b.blendWord = in.ReadU32();
        b.alphaFunc = in.ReadU32();
    }
    // A second guard behind the size sum: it catches a loop that reads more than its record size
    // accounts for. The header's length is added to turn the block position into a file position.
    if (in.HasError())
        return Fail("tables past the data block", 0, kPostEffectHeaderBytes + in.GetErrorOffset());
    return true;
}

// Stops at the first bad record and reports its index. Once this has passed, the links between the
// tables can be followed without further range checks.
bool CPostEffectPack::CheckIndexes() {
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        const S_POST_EFFECT_PARAM& p = params[i];
        // Added in 64 bits: an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10 in 32
        // bits and pass.
        if (std::uint64_t{p.valueOffset} + p.valueSize > header.rawValueSize) return Fail("value", i, 0);
    }
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        // A texture may go without a target description, whereas a sampler must name an existing
        // texture.
        if (!ValidIndex(textures[i].targetDesc, header.targetDescCount, true)) return Fail("texture", i, 0);
    }
    for (std::uint32_t i = 0; i < samplerStates.size(); ++i) {
        if (samplerStates[i].texture >= header.textureCount) return Fail("sampler", i, 0);
    }
    // BuildPassUses hands out passes one technique after another, so the pass counts together must
    // fit as well. With 4 passes, two techniques that both claim passes 0 to 2 are each in range,
    // but their total of 6 is refused.
    std::uint32_t nextPass = 0;
    for (std::uint32_t i = 0; i < techniques.size(); ++i) {
        const S_POST_EFFECT_TECHNIQUE& t = techniques[i];
        nextPass += t.passCount;
        if (std::uint32_t{t.firstPass} + t.passCount > header.passCount || nextPass > header.passCount ||
            t.passCount > kPostEffectMaxPassesPerTechnique) {
            return Fail("technique", i, 0);
        }
    }
    for (std::uint32_t i = 0; i < passes.size(); ++i) {
        const S_POST_EFFECT_PASS& p = passes[i];
        // Both programs are required; only the pass description may be absent.
        if (p.vertexProgram >= header.vertexProgramCount || p.pixelProgram >= header.pixelProgramCount ||
            !ValidIndex(p.passDesc, header.passDescCount, true)) {
            return Fail("pass", i, 0);
        }
    }
    for (std::uint32_t i = 0; i < passDescs.size(); ++i) {
        const S_POST_EFFECT_PASS_DESC& d = passDescs[i];
        if (!ValidIndex(d.outputTarget, header.textureCount, true) ||
            !ValidIndex(d.inputTarget, header.textureCount, true)) {
            return Fail("pass target", i, 0);
        }
        // The sampling offsets are copied into a 256-byte block of 16 vectors.
        if (d.samplingParam != kPostEffectNoSamplingParam &&
            (d.samplingParam >= header.paramCount || params[d.samplingParam].valueSize > 256)) {
            // The "no parameter" value skips this check. For others the index is tested before
            // params is looked up with it.
            return Fail("sampling offsets", i, 0);
        }
    }
    return true;
}

void CPostEffectPack::BuildPassUses() {
    // Starts from empty lists, so building again does not append to old ones.
    passUses.assign(header.passCount, {});
    // Use lists go to the passes in technique order: technique t's passes follow those before it.
    std::uint32_t pass = 0;
    for (std::uint32_t t = 0; t < techniques.size(); ++t) {
        for (std::uint32_t j = 0; j < techniques[t].passCount; ++j, ++pass) {
            SPostEffectPassUse& use = passUses[pass];
            for (std::uint32_t p = 0; p < header.paramCount; ++p) {
                // The mask bit is the pass's number within its technique, while passUses is
                // indexed across the whole pack. If technique 0 has 2 passes, pass 1 of technique
                // 1 is bit 1 and goes to passUses[3].
                if (MaskHasPass(paramMasks[t * header.paramCount + p], j)) {
                    // Parameters are visited in rising order, so each list is sorted and free of
                    // duplicates; the sampler lists are built the same way.
                    use.params.push_back(static_cast<std::uint16_t>(p));
                }
            }
            for (std::uint32_t s = 0; s < header.samplerCount; ++s) {
                if (MaskHasPass(samplerMasks[t * header.samplerCount + s], j)) {
                    use.samplers.push_back(static_cast<std::uint16_t>(s));
                }
            }
        }
    }
}

// A pixel program is a 4-byte length followed by that many bytes of code. The length is tested
// against the header's largest size before the buffer is made.
bool CPostEffectPack::ReadPixelProgram(IInputStream& stream, std::uint32_t index,
                                       std::vector<std::uint8_t>* code) {
    std::uint8_t count[4];
    if (stream.Read(count, 0, 4) != 4) return Fail("pixel program", index, streamOffset);
    const std::uint32_t size = LoadU32(count);
    if (size > header.largestProgramSize) return Fail("pixel program size", index, streamOffset);
    // Moved on only once the length is accepted, so an error about the size points at the length
    // word and one about the code at its first byte.
    streamOffset += 4;
    if (!ReadSized(stream, size, code)) return Fail("pixel program", index, streamOffset);
    streamOffset += size;
    return true;
}

// Vertex code has no length word of its own, so the caller passes the size. The codeSize from
// ReadVertexRecordHead has already been held against largestProgramSize; this method does not test
// it again.
bool CPostEffectPack::ReadVertexCode(IInputStream& stream, std::uint32_t index, std::uint32_t size,
                                     std::vector<std::uint8_t>* code) {
    if (!ReadSized(stream, size, code)) return Fail("vertex program", index, streamOffset);
    streamOffset += size;
    return true;
}

bool CPostEffectPack::ReadVertexRecordHead(IInputStream& stream, std::uint32_t index,
                                           S_POST_EFFECT_VS_RECORD* head) {
    std::uint8_t bytes[kPostEffectVsRecordBytes];
    if (stream.Read(bytes, 0, kPostEffectVsRecordBytes) != kPostEffectVsRecordBytes) {
        return Fail("vertex record", index, streamOffset);
    }
    head->kind = LoadU32(bytes);
    head->classIndex = LoadU32(bytes + 4);
    head->codeSize = LoadU32(bytes + 8);
    // The class must be one of the sampling classes or the separate user class value. On failure
    // head is already filled in and must not be used.
    if (head->kind >= kPostEffectVertexKinds ||
        (head->classIndex >= kPostEffectSamplingClasses && head->classIndex != kPostEffectUserVertexClass) ||
        head->codeSize > header.largestProgramSize || head->codeSize > stream.GetRemaining()) {
        return Fail("vertex record", index, streamOffset);
    }
    // Counted only for an accepted record, so the errors above point at the record's start.
    streamOffset += kPostEffectVsRecordBytes;
    return true;
}

}  // namespace zuno
