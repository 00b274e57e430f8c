/*
 * Builds a shader archive as one growing byte vector whose size doubles as the current file
 * offset. WriteShaderFile leaves room for the header, appends each part and notes its offset in a
 * local header, which it copies over the reserved bytes once the sizes are known. Binding
 * descriptions come before the pass table because pass records store their offsets. The program
 * words go last, behind the resident part, in the order in which the directories listed them.
 * Words written through the helpers are little-endian, while the header and variant records are
 * copied as they lie in memory.
 */
#include "tools/content/shader_file_writer.h"

#include <cstddef>
#include <cstring>

#include "engine/effect/render/effect_shader_format.h"

namespace content {

namespace {

using zuno::S_SHADER_FILE_HEADER;

// An empty axis still stands for one variant; a factor of 0 would wipe out the whole product.
std::uint32_t AtLeastOne(std::size_t count) {
    return count == 0 ? 1 : static_cast<std::uint32_t>(count);
}

// Pads relative to the start of the vector, which is the start of the file, so a size of 10
// becomes 12.
void Align4(std::vector<std::uint8_t>* out) {
    while (out->size() % 4 != 0) out->push_back(0);
}

void PutU16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    out->push_back(static_cast<std::uint8_t>(value));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes that are already there, for offsets known only after later data is
// appended; at + 4 must not exceed the size.
void SetU32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the records byte for byte, so TRecord's memory layout is the file layout, padding
// included. An empty table gives offset 0, which no real table can have because the header lies
// there.
template <class TRecord>
std::uint32_t PutTable(std::vector<std::uint8_t>* out, const std::vector<TRecord>& records) {
    if (records.empty()) return 0;
    Align4(out);
    const auto offset = static_cast<std::uint32_t>(out->size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(records.data());
    out->insert(out->end(), bytes, bytes + records.size() * sizeof(TRecord));
    return offset;
}

// Adds no padding before or after the name, so whatever needs alignment next must call Align4
// first.
std::uint32_t PutName(std::vector<std::uint8_t>* out, const std::string& name) {
    const auto offset = static_cast<std::uint32_t>(out->size());
    out->insert(out->end(), name.begin(), name.end());
    out->push_back(0);
    return offset;
}

}  // namespace

// Two light records, three feature records, nothing else and one pass give 2 * 3 * 1 = 6 records.
// The product is kept in 64 bits because every factor may be a 32-bit number.
std::uint64_t ShaderPassRecordCount(const SShaderFile& file) {
    std::uint64_t records = AtLeastOne(file.lightRecords.size());
    records *= AtLeastOne(file.featureRecords.size());
    records *= AtLeastOne(file.skinRecords.size());
    records *= AtLeastOne(file.materialRecords.size());
    records *= AtLeastOne(file.textureRecords.size());
    records *= AtLeastOne(file.levelRecords.size());
    records *= AtLeastOne(file.blocks.size());
    return records * AtLeastOne(file.passCount);
}

std::vector<std::uint8_t> WriteShaderFile(const SShaderFile& file) {
    // The zeros hold the header's place, so out.size() is a true file offset from here on.
    std::vector<std::uint8_t> out(sizeof(S_SHADER_FILE_HEADER), 0);
    S_SHADER_FILE_HEADER h{};
    h.magic = zuno::kShaderFileMagic;
    h.version = zuno::kShaderFileVersion;
    h.targetWord = file.targetWord;
    h.vertexModel = file.vertexModel;
    h.pixelModel = file.pixelModel;
    h.passCount = file.passCount;
    h.builtInConstantMask = file.constantMask;
    // The counts keep 0 for an empty axis, unlike the record count, which takes it as 1. Counts
    // and offsets must use the same axis order.
    h.axisCounts[0] = static_cast<std::uint32_t>(file.lightRecords.size());
    h.axisCounts[1] = static_cast<std::uint32_t>(file.featureRecords.size());
    h.axisCounts[2] = static_cast<std::uint32_t>(file.skinRecords.size());
    h.axisCounts[3] = static_cast<std::uint32_t>(file.materialRecords.size());
    h.axisCounts[4] = static_cast<std::uint32_t>(file.textureRecords.size());
    h.axisCounts[5] = static_cast<std::uint32_t>(file.levelRecords.size());
    h.axisOffsets[0] = PutTable(&out, file.lightRecords);
    h.axisOffsets[1] = PutTable(&out, file.featureRecords);
    h.axisOffsets[2] = PutTable(&out, file.skinRecords);
    h.axisOffsets[3] = PutTable(&out, file.materialRecords);
    h.axisOffsets[4] = PutTable(&out, file.textureRecords);
    h.axisOffsets[5] = PutTable(&out, file.levelRecords);

    h.blockCount = static_cast<std::uint32_t>(file.blocks.size());
    h.blockSize = file.blockSize;
    Align4(&out);
    h.blockOffset = static_cast<std::uint32_t>(out.size());
    for (const std::vector<std::uint8_t>& block : file.blocks) {
        // Works on a copy, as the caller's block is const. With blockSize 16, a 10-byte block
        // gains six zeros and a 20-byte one loses its last four bytes.
        std::vector<std::uint8_t> sized = block;
        sized.resize(file.blockSize, 0);
        out.insert(out.end(), sized.begin(), sized.end());
    }

    // Binding descriptions, each followed by its names.
    std::vector<std::uint32_t> bindingOffsets;
    for (const SShaderBinding& binding : file.bindings) {
        Align4(&out);
        // The names of this binding are appended behind its entries, so its start is kept for
        // patching their offsets in.
        const std::size_t at = out.size();
        bindingOffsets.push_back(static_cast<std::uint32_t>(at));
        PutU16(&out, static_cast<std::uint16_t>(binding.entries.size()));
        PutU16(&out, binding.extraSamplers);
        for (const SShaderBindingEntry& entry : binding.entries) {
            PutU16(&out, entry.primaryCode);
            PutU16(&out, entry.secondaryCode);
            PutU16(&out, static_cast<std::uint16_t>(entry.samplerWord));
            PutU16(&out, static_cast<std::uint16_t>(entry.registerWord));
            // Holds the place of the name offset, filled in by the loop below.
            PutU32(&out, 0);
        }
        for (std::size_t i = 0; i < binding.entries.size(); ++i) {
            // An entry takes 12 bytes behind the 4-byte head, with its name offset at byte 8:
            // entry 1 is patched at at + 24. SetU32 takes the vector and an index, so growth
            // inside PutName does no harm.
            SetU32(&out, at + 4 + 12 * i + 8, PutName(&out, binding.entries[i].name));
        }
    }

    Align4(&out);
    h.passTableOffset = static_cast<std::uint32_t>(out.size());
    const std::uint64_t records = ShaderPassRecordCount(file);
    for (std::uint64_t i = 0; i < records; ++i) {
        // Past the end of the list a default pass is written: both programs are -1, stored as
        // 0xFFFF, and the binding offset is 0.
        const SShaderPass pass = i < file.passes.size() ? file.passes[i] : SShaderPass{};
        PutU16(&out, static_cast<std::uint16_t>(pass.vertexProgram));
        PutU16(&out, static_cast<std::uint16_t>(pass.pixelProgram));
        const bool named =
            pass.binding >= 0 && static_cast<std::size_t>(pass.binding) < bindingOffsets.size();
        // Turns the binding index into a file offset; a negative or too large index becomes 0,
        // meaning none.
        PutU32(&out, named ? bindingOffsets[static_cast<std::size_t>(pass.binding)] : 0);
    }

    // Program directories; the programs follow the resident part in this order.
    std::uint32_t programBytes = 0;
    // This order fixes both the directory entries and the program words written at the end; the
    // two loops must share it.
    const std::vector<std::vector<std::uint32_t>>* kinds[2] = {&file.vertexPrograms, &file.pixelPrograms};
    std::uint32_t directoryOffsets[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        directoryOffsets[kind] = static_cast<std::uint32_t>(out.size());
        for (const std::vector<std::uint32_t>& code : *kinds[kind]) {
            // Offsets count from the start of the program area and run on across both kinds.
            // Vertex programs of 3 and 5 words and a pixel program of 2 get offsets 0, 12 and 32.
            PutU32(&out, programBytes);
            PutU32(&out, static_cast<std::uint32_t>(code.size() * 4));
            programBytes += static_cast<std::uint32_t>(code.size() * 4);
        }
    }
    h.vertexProgramCount = static_cast<std::uint32_t>(file.vertexPrograms.size());
    h.pixelProgramCount = static_cast<std::uint32_t>(file.pixelPrograms.size());
    // Without programs the noted position is merely where the next part begins, so 0 is stored
    // instead.
    h.vertexDirectoryOffset = h.vertexProgramCount != 0 ? directoryOffsets[0] : 0;
    h.pixelDirectoryOffset = h.pixelProgramCount != 0 ? directoryOffsets[1] : 0;

    h.accessoryCount = static_cast<std::uint32_t>(file.accessories.size());
    if (!file.accessories.empty()) {
        const std::size_t table = out.size();
        h.accessoryTableOffset = static_cast<std::uint32_t>(table);
        // Reserves one offset word per accessory before any entry is appended; with two
        // accessories the first entry starts at 8.
        out.resize(table + 4 * file.accessories.size(), 0);
        for (std::size_t i = 0; i < file.accessories.size(); ++i) {
            const SShaderAccessoryEntry& entry = file.accessories[i];
            Align4(&out);
            // Counted from the table's start, not from the file's as the header offsets are.
            SetU32(&out, table + 4 * i, static_cast<std::uint32_t>(out.size() - table));
            PutU32(&out, zuno::HashAccessoryName(entry.name.c_str()));
            PutU32(&out, entry.flags);
            PutU32(&out, static_cast<std::uint32_t>(entry.options.size()));
            for (const auto& [name, value] : entry.options) {
                PutU32(&out, zuno::HashAccessoryName(name.c_str()));
                PutU32(&out, value);
            }
            // No offset is stored for the name; it starts right behind the last option, whose
            // number the entry gives.
            PutName(&out, entry.name);
        }
    }

    h.contentVersion = file.contentVersion;
    // The revision's offset counts from the header's start, so the array's own position is taken
    // off to get an index into it.
    constexpr std::size_t kRevisionAt =
        zuno::kEffectShaderRevisionOffset - offsetof(zuno::S_SHADER_FILE_HEADER, inlineDefaultData);
    std::memcpy(h.inlineDefaultData + kRevisionAt, &file.effectRevision, sizeof(file.effectRevision));
    if (!file.techniqueName.empty()) h.techniqueNameOffset = PutName(&out, file.techniqueName);

    if (!file.defaultData.empty()) {
        Align4(&out);
        h.defaultDataOffset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), file.defaultData.begin(), file.defaultData.end());
    }
    Align4(&out);
    // Must be taken after the padding and before the programs are appended, as it is also where
    // they start.
    h.residentSize = static_cast<std::uint32_t>(out.size());
    h.programSize = programBytes;
    h.fileSize = h.residentSize + h.programSize;
    std::memcpy(out.data(), &h, sizeof(h));
    for (const auto* programs : kinds) {
        for (const std::vector<std::uint32_t>& code : *programs) {
            for (const std::uint32_t word : code) PutU32(&out, word);
        }
    }
    return out;
}

}  // namespace content
