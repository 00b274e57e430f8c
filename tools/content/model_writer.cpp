/*
 * Writes model files: a header, a sizing chunk, then the content chunks in list order. Each chunk
 * writer builds its payload in a CBytes buffer and adds up blockBytes, the space its tables take
 * in the reader's memory block; WriteModel turns those sums into sizing counts unless the caller
 * gives its own. The record makers produce cloth, Verlet, skinned and ponytail headers with their
 * arrays, which the matching chunk writers pack by position. The sample functions at the end
 * combine these parts, and there the bone order, id map, bind matrices and record indices have to
 * agree.
 */
#include "tools/content/model_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/model_format.h"

namespace content {

namespace mf = zuno::model_format;

namespace {

// The model data head of a 32-bit reader: every table pointer 4 bytes, rounded to 16.
constexpr std::uint64_t kHeadBytes32 = 144;

// A growing byte buffer that splits integers by shifting, so the low byte comes first whatever the
// host's byte order. Sizes and counts known late are written as zero and patched with SetU32.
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
    // Stores the float's bit pattern, copied with memcpy to avoid reading it through another type:
    // 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    void F32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        U32(bits);
    }
    void Floats(const float* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) F32(values[i]);
    }
    void Append(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    // Alignment is measured from this buffer's own start, so it carries over to the file when the
    // buffer is appended at a multiple of four.
    void PadTo4() {
        while (bytes.size() % 4 != 0) U8(0);
    }
    // Overwrites bytes that must already be there; it doesn't grow the buffer.
    void SetU32(std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::size_t Size() const { return bytes.size(); }

    std::vector<std::uint8_t> bytes;
};

// Adding 15 and clearing the low four bits rounds up to a multiple of 16: 0 stays 0, 16 stays 16
// and 17 becomes 32.
std::uint64_t Round16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// The same method for multiples of four: 5 becomes 8.
std::uint64_t Round4(std::uint64_t bytes) {
    return (bytes + 3) & ~std::uint64_t{3};
}

// A G1MG section: its id and size, then the body.
void Section(CBytes& out, std::uint32_t type, const CBytes& body) {
    out.U32(type);
    // The size includes the section's own head, so adding it to the section's start gives the
    // start of the next one.
    out.U32(static_cast<std::uint32_t>(mf::kSectionHeadBytes + body.Size()));
    out.Append(body.bytes);
}

// Sub-sections of one type, one record table each: u16 type, u16 0, u32 size, u32 count, the records.
struct SRecordLayout {
    // Words written per record header; SubSection fills a shorter header with zeros and cuts a
    // longer one to this length.
    std::uint32_t headerWords;
    std::uint32_t recordBytes32;   // header and array pointers in a 32-bit block
    // Matched to a record's arrays by index; an array past the end of this list counts as not
    // high.
    std::vector<bool> highArrays;  // which arrays go to the 16-byte-aligned top
};

// Adds the records' memory cost to *blockBytes without resetting it, so several sub-sections can
// add to one total.
void SubSection(CBytes& out, std::uint16_t type, const std::vector<SModelClothRecord>& records,
                const SRecordLayout& layout, std::uint64_t* blockBytes) {
    CBytes body;
    // The record count is charged to the block as well, which is the 4 bytes added next.
    body.U32(static_cast<std::uint32_t>(records.size()));
    *blockBytes += 4;
    for (const SModelClothRecord& record : records) {
        for (std::uint32_t w = 0; w < layout.headerWords; ++w)
            body.U32(w < record.header.size() ? record.header[w] : 0);
        *blockBytes += layout.recordBytes32;
        for (std::size_t a = 0; a < record.arrays.size(); ++a) {
            // Arrays are written back to back without lengths or padding, so the counts in the
            // header must describe them exactly.
            body.Append(record.arrays[a]);
            // Alignment costs space in the block, not in the file: a 20-byte array is charged 32
            // bytes when high and 20 when low.
            const bool high = a < layout.highArrays.size() && layout.highArrays[a];
            *blockBytes += high ? Round16(record.arrays[a].size()) : Round4(record.arrays[a].size());
        }
    }
    out.U16(type);
    out.U16(0);
    // The 8 is the sub-section's own head: two 16-bit values and this size.
    out.U32(static_cast<std::uint32_t>(8 + body.Size()));
    out.Append(body.bytes);
}

// Takes the payload's bytes by moving them, so a caller has to finish its patches first and must
// not use the buffer afterwards.
SModelChunk Chunk(std::uint32_t magic, std::uint32_t version, CBytes& payload, std::uint64_t blockBytes) {
    SModelChunk chunk;
    chunk.magic = magic;
    chunk.version = version;
    chunk.payload = std::move(payload.bytes);
    chunk.blockBytes = blockBytes;
    return chunk;
}

// Kind k is written with layout k, so the two lists must run in the same order, with a layout for
// each kind. When every kind is empty, the payload is a single zero count and the block cost is
// zero.
SModelChunk RecordChunk(
    std::uint32_t magic, std::uint32_t version,
    const std::vector<std::pair<std::uint16_t, const std::vector<SModelClothRecord>*>>& kinds,
    const std::vector<SRecordLayout>& layouts) {
    CBytes payload;
    std::uint32_t count = 0;
    payload.U32(0);
    std::uint64_t blockBytes = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        // An empty kind is neither written nor counted: cloth without ponytails gives one
        // sub-section and a count of 1. That is why the count is patched in after the loop.
        if (kinds[k].second->empty()) continue;
        SubSection(payload, kinds[k].first, *kinds[k].second, layouts[k], &blockBytes);
        ++count;
    }
    payload.SetU32(0, count);
    return Chunk(magic, version, payload, blockBytes);
}

}  // namespace

// Elements 12 to 14 hold the translation, as the sample bind matrices and collision shapes use
// them.
SModelMatrix IdentityMatrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Chooses sizing counts whose computed block size covers what the chunks need. Instead of working
// out the tables one by one, it takes a small base set of counts and puts the remainder into the
// spare-bytes count.
std::array<std::uint32_t, 48> DeriveSizingCounts(const std::vector<SModelChunk>& chunks) {
    std::uint32_t c[mf::kSizingCounts] = {};
    // The least counts that keep every subtracting term of the formula from wrapping.
    for (const std::uint32_t k : {5, 14, 15, 21, 23, 26, 33, 37}) c[k] = 1;
    c[25] = 4;
    std::uint64_t need = kHeadBytes32;
    for (const SModelChunk& chunk : chunks) {
        need += chunk.blockBytes;
        // Value bytes have a count of their own and must be added before BlockSize runs, so that
        // the described size takes the final value.
        c[mf::kParameterValueCount] += chunk.valueBytes;
    }
    const std::uint32_t described = mf::BlockSize(c);
    // If the chunks need 1,000 bytes and the counts describe 900, the spare count is 100. When the
    // counts already describe enough it stays zero, and the test also keeps the unsigned
    // subtraction from wrapping.
    if (need > described) c[mf::kSpareBytesCount] = static_cast<std::uint32_t>(need - described);
    std::array<std::uint32_t, 48> counts;
    std::copy(std::begin(c), std::end(c), counts.begin());
    return counts;
}

// Writes the file front to back in one buffer and patches the total size last. The header is six
// words, with the size at byte 8 and the chunk count at byte 20.
std::vector<std::uint8_t> WriteModel(const SModelFile& file) {
    std::array<std::uint32_t, 48> counts = {};
    if (file.sizingCounts.empty()) {
        counts = DeriveSizingCounts(file.chunks);
    } else {
        // Given counts are used as they are, without a check against the chunks; missing ones stay
        // zero and those past 48 are ignored.
        std::copy_n(file.sizingCounts.begin(), std::min<std::size_t>(48, file.sizingCounts.size()),
                    counts.begin());
    }
    CBytes out;
    out.U32(mf::kMagic);
    out.U32(file.version);
    out.U32(0);
    out.U32(mf::kHeaderBytes);
    out.U32(0);
    // The 1 is for the sizing chunk, which isn't in file.chunks.
    out.U32(static_cast<std::uint32_t>(1 + file.chunks.size()));
    // The sizing version decides how many counts are written. The payload may be at most 192
    // bytes, as the loop below reads from 48 counts.
    const std::uint32_t sizingBytes = mf::SizingPayloadBytes(file.sizingVersion);
    out.U32(mf::kSizing);
    out.U32(file.sizingVersion);
    out.U32(mf::kChunkHeadBytes + sizingBytes);
    for (std::uint32_t k = 0; k < sizingBytes / 4; ++k) out.U32(counts[k]);
    for (const SModelChunk& chunk : file.chunks) {
        out.U32(chunk.magic);
        out.U32(chunk.version);
        // A chunk's size covers its head as well as its payload.
        out.U32(static_cast<std::uint32_t>(mf::kChunkHeadBytes + chunk.payload.size()));
        out.Append(chunk.payload);
    }
    out.SetU32(8, static_cast<std::uint32_t>(out.Size()));
    return out.bytes;
}

// The payload is four words of head, the id map and the layer table as 16-bit values, padding,
// then 48 bytes per bone.
SModelChunk WriteSkeletonChunk(const SModelSkeleton& skeleton) {
    CBytes payload;
    const std::size_t tableWords = skeleton.idMap.size() + skeleton.layerTable.size();
    // Must equal what PadTo4 leaves below, since the bone offset is built from it. Three ids and
    // one layer entry take 8 bytes; one more id makes 10, rounded to 12.
    const std::uint32_t tableBytes = static_cast<std::uint32_t>(Round4(2 * tableWords));
    payload.U32(mf::kSkeletonTableOffset + tableBytes);
    payload.U32(skeleton.flags);
    payload.U16(static_cast<std::uint16_t>(skeleton.bones.size()));
    payload.U16(static_cast<std::uint16_t>(skeleton.idMap.size()));
    payload.U16(static_cast<std::uint16_t>(skeleton.layerTable.size()));
    payload.U16(0);
    for (const std::uint16_t id : skeleton.idMap) payload.U16(id);
    for (const std::uint16_t entry : skeleton.layerTable) payload.U16(entry);
    // The head before the tables is 16 bytes, so padding the whole payload gives the same result
    // as rounding the tables alone.
    payload.PadTo4();
    for (const SModelBone& bone : skeleton.bones) {
        payload.Floats(bone.scale.data(), 3);
        payload.U32(static_cast<std::uint32_t>(bone.parent));
        payload.Floats(bone.rotation.data(), 4);
        payload.Floats(bone.translation.data(), 4);
    }
    // The tables and the bones are rounded separately: the sample's 12 + 8 = 20 table bytes are
    // charged as 32.
    return Chunk(
        mf::kSkeleton, 0x30303230, payload,
        Round16(12 + 2 * tableWords) + Round16(std::uint64_t{mf::kBoneRecordBytes} * skeleton.bones.size()));
}

// Matrices are stored in list order with no ids, so a matrix is identified by its position alone
// and reordering the list changes what an index means.
SModelChunk WriteMatrixChunk(const std::vector<SModelMatrix>& matrices) {
    CBytes payload;
    payload.U32(static_cast<std::uint32_t>(matrices.size()));
    for (const SModelMatrix& m : matrices) payload.Floats(m.data(), 16);
    return Chunk(mf::kMatrices, 0x30303130, payload,
                 Round16(16 + std::uint64_t{mf::kMatrixBytes} * matrices.size()));
}

// Writes the sections in a fixed order and leaves out those whose list is empty. Beside each
// section's bytes it adds the section's cost in the reader's block, so a change to a section's
// layout may need a matching change to the block sum.
SModelChunk WriteGeometryChunk(const SModelGeometry& geometry) {
    const std::uint32_t version = geometry.version;
    CBytes payload;
    payload.U32(0);
    payload.U32(0);
    payload.Floats(geometry.boundsMin.data(), 3);
    payload.Floats(geometry.boundsMax.data(), 3);
    // Remembers where the section count goes, byte 32 after two words and six floats, as the
    // number isn't known until the lists have been tested.
    const std::size_t countAt = payload.Size();
    payload.U32(0);
    std::uint32_t sections = 0;
    std::uint64_t block = 0;
    std::uint32_t valueBytes = 0;

    if (!geometry.matrices.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.matrices.size()));
        body.U32(0);
        for (const SModelMatrix& m : geometry.matrices) body.Floats(m.data(), 16);
        Section(payload, mf::kSectionMatrices, body);
        block += Round16(16 + 64 * std::uint64_t{geometry.matrices.size()});
        ++sections;
    }
    if (!geometry.materials.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.materials.size()));
        for (const SModelMaterial& material : geometry.materials) {
            // The shift binds tighter than the or, so the second flags land from bit 8 up: 1 and 2
            // pack to 0x0201.
            body.U32(material.techniqueFlags | std::uint32_t{material.secondFlags} << 8);
            body.U32(static_cast<std::uint32_t>(material.textures.size()));
            body.U32(material.stageCount);
            body.U32(material.defaultEntry);
            for (const auto& texture : material.textures) {
                for (const std::uint32_t word : texture) body.U32(word);
            }
        }
        Section(payload, mf::kSectionMaterials, body);
        // The charge per material is flat, whatever the number of its textures.
        block += 4 + 200 * std::uint64_t{geometry.materials.size()};
        ++sections;
    }
    if (!geometry.parameterSets.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.parameterSets.size()));
        block += 4 + 4 * std::uint64_t{geometry.parameterSets.size()};
        for (const std::vector<SModelParameter>& set : geometry.parameterSets) {
            body.U32(static_cast<std::uint32_t>(set.size()));
            std::uint64_t names = 0;
            for (const SModelParameter& parameter : set) {
                // The stored length includes the closing zero, so "fBW" counts 4, but an empty
                // name has length 0 and no zero byte.
                const std::uint32_t nameLength =
                    parameter.name.empty() ? 0 : static_cast<std::uint32_t>(parameter.name.size() + 1);
                // The entry's size covers its head, its name and its value, which lets entries of
                // different lengths follow each other directly.
                body.U32(mf::kParameterHeadBytes + nameLength +
                         static_cast<std::uint32_t>(parameter.value.size()));
                body.U32(nameLength);
                body.U32(parameter.wordA);
                body.U32(parameter.type);
                // For a name that isn't empty the loop runs one step past its last character, and
                // that step writes the closing zero. No padding follows, so the value may start at
                // an unaligned offset.
                for (std::uint32_t i = 0; i < nameLength; ++i)
                    body.U8(i < parameter.name.size() ? parameter.name[i] : 0);
                // Value bytes are copied as they are, so the caller supplies them low byte first.
                body.Append(parameter.value);
                names += nameLength;
                // Summed over all the sets, since it is charged once below and also handed on in
                // the chunk for the sizing counts.
                valueBytes += static_cast<std::uint32_t>(parameter.value.size());
            }
            // Each set is rounded by itself: the sample's one parameter named "fBW" gives 4 + 24 +
            // 4 = 32 bytes.
            block += Round4(4 + 24 * std::uint64_t{set.size()} + names);
        }
        // Stands after the loop because the values of all sets share one rounding: the sample's 4
        // value bytes are charged as 16.
        block += Round16(valueBytes);
        Section(payload, mf::kSectionParameterSets, body);
        ++sections;
    }
    if (!geometry.vertexBuffers.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.vertexBuffers.size()));
        for (const SModelVertexBuffer& buffer : geometry.vertexBuffers) {
            body.U32(0);
            body.U32(buffer.stride);
            // A stride of zero gives a count of zero instead of a division by zero. The data
            // should hold whole vertices, because the division drops a remainder that is still
            // written; the sample's 96 bytes at stride 24 give 4.
            body.U32(buffer.stride != 0 ? static_cast<std::uint32_t>(buffer.data.size() / buffer.stride) : 0);
            // The extra word exists in versions above kLongHeads, not in kLongHeads itself; the
            // index buffers below follow the same rule.
            if (version > mf::kLongHeads) body.U32(buffer.usage);
            body.Append(buffer.data);
        }
        Section(payload, mf::kSectionVertexBuffers, body);
        // Charges a fixed amount per buffer; the vertex data itself is not part of this sum.
        block += 4 + 12 * std::uint64_t{geometry.vertexBuffers.size()};
        ++sections;
    }
    if (!geometry.layouts.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.layouts.size()));
        block += 4 + 4 * std::uint64_t{geometry.layouts.size()};
        for (const SModelLayout& layout : geometry.layouts) {
            body.U32(static_cast<std::uint32_t>(layout.buffers.size()));
            for (const std::uint32_t index : layout.buffers) body.U32(index);
            body.U32(static_cast<std::uint32_t>(layout.elements.size()));
            for (const SModelVertexElement& element : layout.elements) {
                // An element takes 8 bytes: two 16-bit values, then four single bytes, the second
                // of them zero.
                body.U16(element.stream);
                body.U16(element.offset);
                body.U8(element.type);
                body.U8(0);
                body.U8(element.usage);
                body.U8(element.usageIndex);
            }
            // The charge depends on the number of buffers and leaves the elements out.
            block += 8 + 4 * std::uint64_t{layout.buffers.size()};
        }
        Section(payload, mf::kSectionVertexLayouts, body);
        ++sections;
    }
    if (!geometry.palettes.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.palettes.size()));
        block += 4 + 4 * std::uint64_t{geometry.palettes.size()};
        for (const std::vector<SModelPaletteEntry>& palette : geometry.palettes) {
            body.U32(static_cast<std::uint32_t>(palette.size()));
            for (const SModelPaletteEntry& entry : palette) {
                body.U32(entry.boneReference);
                body.U32(entry.firstMatrix);
                body.U32(entry.secondMatrix);
            }
            block += 4 + 12 * std::uint64_t{palette.size()};
        }
        Section(payload, mf::kSectionBonePalettes, body);
        ++sections;
    }
    if (!geometry.indexBuffers.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.indexBuffers.size()));
        for (const SModelIndexBuffer& buffer : geometry.indexBuffers) {
            // Counts the indices, not the bytes, and doesn't include the padding added after them.
            body.U32(static_cast<std::uint32_t>(buffer.indices.size()));
            body.U32(buffer.bitsPerIndex);
            if (version > mf::kLongHeads) body.U32(buffer.flags);
            for (const std::uint32_t index : buffer.indices) {
                // 32 selects wide indices and any other value writes 16 bits, although the head
                // states bitsPerIndex as given.
                if (buffer.bitsPerIndex == 32) {
                    body.U32(index);
                } else {
                    // Keeps the low 16 bits, so an index in such a buffer has to be below 65,536.
                    body.U16(static_cast<std::uint16_t>(index));
                }
            }
            // An odd number of 16-bit indices ends between words: three take 6 bytes and are
            // padded to 8 so that the next buffer's head is aligned.
            body.PadTo4();
        }
        Section(payload, mf::kSectionIndexBuffers, body);
        block += 4 + 8 * std::uint64_t{geometry.indexBuffers.size()};
        ++sections;
    }
    if (!geometry.submeshes.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.submeshes.size()));
        block += 4 + 4 * std::uint64_t{geometry.submeshes.size()};
        for (const SModelSubmesh& submesh : geometry.submeshes) {
            // The order in this list is the order in the file. The ninth word is the number of
            // draw ranges, which tells where the submesh ends; the 36 bytes charged below match
            // these nine words.
            for (const std::uint32_t word :
                 {submesh.flags, submesh.layout, submesh.palette, submesh.materialRecord, submesh.skinCode,
                  submesh.parameterSet, submesh.material,
                  submesh.indexBuffer, static_cast<std::uint32_t>(submesh.drawRanges.size())}) {
                body.U32(word);
            }
            for (const SModelDrawRange& range : submesh.drawRanges) {
                for (const std::uint32_t word : {range.primitiveType, range.firstVertex, range.vertexCount,
                                                 range.firstIndex, range.indexCount}) {
                    body.U32(word);
                }
            }
            block += 36 + 20 * std::uint64_t{submesh.drawRanges.size()};
        }
        Section(payload, mf::kSectionSubmeshes, body);
        ++sections;
    }
    if (!geometry.groups.empty()) {
        CBytes body;
        body.U32(static_cast<std::uint32_t>(geometry.groups.size()));
        block += 20 + 4 * std::uint64_t{geometry.groups.size()};
        for (const SModelMeshGroup& group : geometry.groups) {
            body.U32(group.skeleton);
            body.U32(group.listWord);
            body.U32(0);
            // The two counts are the only thing that separates the kinds, whose entries are
            // written below as one run, the first kind first.
            body.U32(static_cast<std::uint32_t>(group.firstKind.size()));
            body.U32(static_cast<std::uint32_t>(group.secondKind.size()));
            // Bone ranges belong to the head from kBoneRangeHeads on, that version included,
            // unlike the tests against kLongHeads above.
            if (version >= mf::kBoneRangeHeads) {
                for (const std::uint32_t word : group.boneRanges) body.U32(word);
            }
            block += 40 + 4 * std::uint64_t{group.firstKind.size() + group.secondKind.size()};
            for (const auto* entries : {&group.firstKind, &group.secondKind}) {
                for (const SModelMeshEntry& entry : *entries) {
                    // The name fills a fixed field: a short one is padded with zeros, a longer one
                    // is cut, and one that fills the field has no closing zero.
                    for (std::uint32_t i = 0; i < mf::kEntryNameBytes; ++i) {
                        body.U8(i < entry.name.size() ? static_cast<std::uint8_t>(entry.name[i]) : 0);
                    }
                    body.U16(entry.kind);
                    body.U8(entry.a);
                    body.U8(entry.b);
                    body.U16(entry.c);
                    body.U16(0);
                    body.U32(static_cast<std::uint32_t>(entry.submeshes.size()));
                    for (const std::uint32_t index : entry.submeshes) body.U32(index);
                    // Charged per entry, so this stays inside the inner loop, while the group's
                    // own 40 bytes and entry pointers are charged once above.
                    block += 24 + 4 * std::uint64_t{entry.submeshes.size()};
                }
            }
        }
        Section(payload, mf::kSectionMeshGroups, body);
        ++sections;
    }
    // Must come before Chunk, which moves the payload's bytes away.
    payload.SetU32(countAt, sections);
    SModelChunk chunk = Chunk(mf::kGeometry, version, payload, block);
    chunk.valueBytes = valueBytes;
    return chunk;
}

SModelChunk WriteCollisionChunk(const std::vector<SModelCollisionGroup>& groups) {
    CBytes payload;
    // No groups means a single zero word without the rest of the head, and no block cost.
    if (groups.empty()) {
        payload.U32(0);
        return Chunk(mf::kCollision, 0x30303130, payload, 0);
    }
    payload.U32(1);
    payload.U32(0);
    payload.U32(0);
    payload.U32(static_cast<std::uint32_t>(groups.size()));
    std::uint64_t block = 4 + 12 * std::uint64_t{groups.size()};
    for (const SModelCollisionGroup& group : groups) {
        payload.U32(group.firstWord);
        payload.U32(static_cast<std::uint32_t>(group.shapes.size()));
        for (const SModelCollisionShape& shape : group.shapes) {
            // A shape takes 96 bytes: four words, three extents with a zero word after them, and a
            // 16-float matrix.
            payload.U32(shape.type);
            payload.U32(shape.bone);
            payload.U32(0);
            payload.U32(0);
            payload.Floats(shape.extents.data(), 3);
            payload.U32(0);
            payload.Floats(shape.local.data(), 16);
        }
        // Rounded per group, so the shapes of each group start on their own 16-byte boundary in
        // the sum.
        block += Round16(std::uint64_t{mf::kCollisionShapeBytes} * group.shapes.size());
    }
    return Chunk(mf::kCollision, 0x30303130, payload, block);
}

// Holds one sub-section even when there are no records; it then carries a count of zero and the
// block cost is zero. A record is twelve words, 48 bytes.
SModelChunk WriteExtraChunk(const std::vector<SModelExtraBone>& records) {
    CBytes payload;
    payload.U32(1);
    CBytes body;
    body.U32(static_cast<std::uint32_t>(records.size()));
    for (const SModelExtraBone& record : records) {
        body.U32(record.boneA);
        body.U32(record.boneB);
        body.Floats(record.pointA.data(), 3);
        body.Floats(record.pointB.data(), 3);
        body.F32(record.outer);
        body.F32(record.inner);
        body.U32(0);
        body.U32(0);
    }
    payload.U16(mf::kSubSectionFirst);
    payload.U16(0);
    payload.U32(static_cast<std::uint32_t>(8 + body.Size()));
    payload.Append(body.bytes);
    const std::uint64_t block =
        records.empty() ? 0 : 12 + Round16(std::uint64_t{mf::kExtraRecordBytes} * records.size());
    return Chunk(mf::kExtra, 0x30303130, payload, block);
}

SModelChunk WriteClothChunk(std::uint32_t version, const std::vector<SModelClothRecord>& cloth,
                            const std::vector<SModelClothRecord>& ponytails) {
    // Decides the header length of both kinds. The record makers here build full-length headers,
    // and SubSection drops the trailing words when the short form applies.
    const bool shortHeads = version <= mf::kShortClothHeads;
    // The flags follow the array order of GridClothRecord: rest positions, nodes, skins, starts,
    // collision groups. Rest positions and skins are the aligned ones; for a ponytail it is the
    // node array.
    const SRecordLayout clothLayout = {
        shortHeads ? mf::kShortClothHeadWords : mf::kClothHeadWords, 120, {true, false, true, false, false}};
    const SRecordLayout ponytailLayout = {
        shortHeads ? mf::kShortPonytailHeadWords : mf::kPonytailHeadWords, 88, {true, false}};
    // Kinds and layouts are paired by index, so cloth stays first in both lists.
    return RecordChunk(mf::kCloth, version,
                       {{mf::kSubSectionFirst, &cloth}, {mf::kSubSectionSecond, &ponytails}},
                       {clothLayout, ponytailLayout});
}

// Gives the float's bits as a word, so one header vector can hold counts and floats together;
// writing the word yields the same bytes as CBytes::F32. 1.0f gives 0x3F800000.
std::uint32_t FloatWord(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

namespace {

// The arrays both grid kinds share: rest positions, node records, skin records of the pinned row.
std::vector<std::vector<std::uint8_t>> GridArrays(const SClothGrid& grid) {
    CBytes rest;
    CBytes nodes;
    CBytes skins;
    // Signed copies let the neighbour arithmetic below use -1 for a missing neighbour.
    const auto columns = static_cast<std::int32_t>(grid.columns);
    const auto rows = static_cast<std::int32_t>(grid.rows);
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            const std::int32_t i = r * columns + c;
            rest.F32(static_cast<float>(c) * grid.spacing);
            // Rows go down from row 0, which lies at y = 0.
            rest.F32(-static_cast<float>(r) * grid.spacing);
            rest.F32(0.0f);
            rest.F32(1.0f);
            // The neighbours are left, right, up and down, with -1 stored as 0xFFFFFFFF at an
            // edge. In a grid of three columns and three rows, node 4 gets 3, 5, 1 and 7.
            nodes.U32(static_cast<std::uint32_t>(c > 0 ? i - 1 : -1));
            nodes.U32(static_cast<std::uint32_t>(c + 1 < columns ? i + 1 : -1));
            nodes.U32(static_cast<std::uint32_t>(r > 0 ? i - columns : -1));
            nodes.U32(static_cast<std::uint32_t>(r + 1 < rows ? i + columns : -1));
            nodes.F32(grid.spacing);
            nodes.F32(grid.spacing);
            // Rows below the pinned one have no skin record, so the skip must come after their
            // rest and node data.
            if (r != 0) continue;
            const float skin[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
            skins.Floats(skin, 8);
            skins.U32(1);
            skins.U8(grid.paletteItem);
            skins.U8(0);
            skins.U8(0);
            skins.U8(0);
            skins.U32(0);
            skins.U32(0);
        }
    }
    return {rest.bytes, nodes.bytes, skins.bytes};
}

std::vector<std::uint8_t> WordBytes(const std::vector<std::uint32_t>& words) {
    CBytes out;
    for (const std::uint32_t word : words) out.U32(word);
    return out.bytes;
}

}  // namespace

// Fills the header by word index and appends the arrays in the order that WriteClothChunk's layout
// expects. The grid needs at least one row, as the header stores rows - 1.
SModelClothRecord GridClothRecord(const SClothGrid& grid) {
    const std::uint32_t n = grid.columns * grid.rows;
    std::vector<std::uint32_t> header(mf::kClothHeadWords, 0);
    header[0] = grid.baseBone;
    header[1] = n;
    header[2] = grid.columns;
    header[3] = grid.columns;
    // One less than the rows, because the pinned row has no entry in the starts list; words 3 and
    // 4 together give that list's length.
    header[4] = grid.rows - 1;
    header[5] = static_cast<std::uint32_t>(grid.collisionGroups.size());
    header[8] = grid.palette;
    header[9] = FloatWord(1.0f);     // gravity scale
    header[10] = FloatWord(0.1f);    // drag
    header[11] = FloatWord(0.05f);
    header[12] = FloatWord(0.01f);   // row, column bending and shear
    header[13] = FloatWord(0.01f);
    header[14] = FloatWord(0.01f);
    header[15] = FloatWord(1.1f);    // stretch limit
    header[16] = FloatWord(0.3f);    // friction
    header[17] = FloatWord(60.0f);   // sub-step rate 60 x 2
    header[18] = 2;
    header[19] = FloatWord(0.25f);   // settling
    header[20] = FloatWord(1.0f / 60.0f);
    header[22] = FloatWord(1.0f);
    header[23] = FloatWord(1.0f);    // chain relaxation
    std::vector<std::uint32_t> starts;
    // Column starts come first, then the first node of each row below the pinned one: 3 columns
    // and 4 rows give 0, 1, 2, 3, 6, 9, which is 3 + 3 entries.
    for (std::uint32_t c = 0; c < grid.columns; ++c) starts.push_back(c);
    for (std::uint32_t r = 1; r < grid.rows; ++r) starts.push_back(r * grid.columns);
    std::vector<std::vector<std::uint8_t>> arrays = GridArrays(grid);
    arrays.push_back(WordBytes(starts));
    arrays.push_back(WordBytes(grid.collisionGroups));
    return {header, arrays};
}

// Uses the same grid arrays as GridClothRecord but a different header order, and it has no starts
// list, so the collision groups are the fourth array.
SModelClothRecord GridVerletRecord(const SClothGrid& grid) {
    std::vector<std::uint32_t> header(mf::kVerletHeadWords, 0);
    header[0] = grid.baseBone;
    header[1] = grid.columns * grid.rows;
    header[2] = grid.columns;
    header[3] = static_cast<std::uint32_t>(grid.collisionGroups.size());
    header[4] = grid.palette;
    header[5] = FloatWord(1.0f);     // gravity scale
    header[6] = FloatWord(0.1f);     // drag
    header[7] = FloatWord(0.05f);
    header[8] = FloatWord(0.02f);    // damping
    header[9] = FloatWord(1.0f);     // row, column and shear stiffness
    header[10] = FloatWord(1.0f);
    header[11] = FloatWord(0.5f);
    header[12] = FloatWord(-0.5f);   // azimuth range and pull
    header[13] = FloatWord(0.5f);
    header[14] = FloatWord(0.5f);
    header[15] = FloatWord(-0.5f);   // polar range and pull
    header[16] = FloatWord(0.5f);
    header[17] = FloatWord(0.5f);
    header[18] = FloatWord(0.3f);    // friction
    header[19] = FloatWord(60.0f);   // step rate
    header[20] = FloatWord(0.25f);   // settling
    header[21] = FloatWord(1.0f / 60.0f);
    header[23] = FloatWord(1.0f);
    // The flag is in the low half and the pass count in the high half, giving 0x00040001.
    header[24] = 1 | (4u << 16);     // pinned nodes steer; four constraint passes
    std::vector<std::vector<std::uint8_t>> arrays = GridArrays(grid);
    arrays.push_back(WordBytes(grid.collisionGroups));
    return {header, arrays};
}

// Lays its points out as GridArrays does, but from grid.origin, with a driven bone for each point
// and skin records for either row 0 or every point. Tags and blend data are optional, and the
// header counts are taken from the same buffers and lists that are returned.
SModelClothRecord SkinnedClothRecord(const SSkinnedClothGrid& grid) {
    const std::uint32_t n = grid.columns * grid.rows;
    const auto columns = static_cast<std::int32_t>(grid.columns);
    const auto rows = static_cast<std::int32_t>(grid.rows);
    CBytes rest;
    CBytes neighbours;
    CBytes driven;
    CBytes skins;
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            const std::int32_t i = r * columns + c;
            rest.F32(grid.origin[0] + static_cast<float>(c) * grid.spacing);
            rest.F32(grid.origin[1] - static_cast<float>(r) * grid.spacing);
            rest.F32(grid.origin[2]);
            rest.F32(1.0f);
            neighbours.U32(static_cast<std::uint32_t>(c > 0 ? i - 1 : -1));
            neighbours.U32(static_cast<std::uint32_t>(c + 1 < columns ? i + 1 : -1));
            neighbours.U32(static_cast<std::uint32_t>(r > 0 ? i - columns : -1));
            neighbours.U32(static_cast<std::uint32_t>(r + 1 < rows ? i + columns : -1));
            neighbours.F32(grid.spacing);
            neighbours.F32(grid.spacing);
            // Row 0 alone carries the driven flag; the other points get zero.
            neighbours.U32(r == 0 ? mf::kSkinnedDrivenFlag : 0);
            neighbours.U32(0);
            // Point i drives bone id drivenBone + i, so the skeleton's id map needs a run of
            // columns * rows ids from there; ClothModelFileOf sets it up.
            driven.U32(grid.drivenBone + static_cast<std::uint32_t>(i));
            // Comes after the rest, neighbour and driven data, which are written for every point.
            // This test and header word 4 must agree on the number of skin records.
            if (r != 0 && !grid.skinEveryPoint) continue;
            skins.U32(static_cast<std::uint32_t>(i));
            skins.U32(1);
            // Just the first influence is named here and the rest become zero; the weights below
            // match, with 1 on the first and 0 on the others.
            const std::uint32_t influences[mf::kClothSkinInfluences] = {grid.skinBone + static_cast<std::uint32_t>(i)};
            for (const std::uint32_t influence : influences) skins.U32(influence);
            const float weights[mf::kClothSkinInfluences] = {1.0f};
            skins.Floats(weights, mf::kClothSkinInfluences);
            skins.U32(0);
            skins.U32(0);
        }
    }
    CBytes tags;
    CBytes data;
    // Without blend weights both buffers stay empty, and header words 5 and 6 become zero through
    // their sizes.
    if (!grid.blendWeights.empty()) {
        tags.U32(mf::kBlendWeightTag);
        tags.U32(0);
        tags.U32(0);
        tags.U32(0);
        data.Floats(grid.blendWeights.data(), grid.blendWeights.size());
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = grid.ranges;
    // The default is one pair with an inclusive end that covers the points below row 0: 3 columns
    // and 2 rows give 3 to 5. At least two rows are needed for the first not to pass the last.
    if (ranges.empty()) ranges.push_back({grid.columns, n - 1});
    CBytes pairs;
    for (const auto& [first, last] : ranges) {
        pairs.U32(first);
        pairs.U32(last);
    }
    std::vector<std::uint32_t> header(mf::kSkinnedHeadWords, 0);
    header[0] = grid.baseBone;
    header[1] = n;
    header[2] = n;
    header[3] = static_cast<std::uint32_t>(grid.collisionGroups.size());
    header[4] = grid.skinEveryPoint ? n : grid.columns;
    header[5] = static_cast<std::uint32_t>(tags.Size() / mf::kSkinnedTagBytes);
    // A size in bytes, unlike the tag count in word 5 and the pair count in word 7.
    header[6] = static_cast<std::uint32_t>(data.Size());
    header[7] = static_cast<std::uint32_t>(ranges.size());
    header[12] = FloatWord(1.0f);    // gravity scale
    header[13] = FloatWord(0.1f);    // drag
    header[14] = FloatWord(0.05f);
    header[15] = FloatWord(0.02f);   // damping
    header[16] = FloatWord(1.0f);    // horizontal, vertical and shear stiffness
    header[17] = FloatWord(1.0f);
    header[18] = FloatWord(0.5f);
    header[19] = FloatWord(-0.5f);   // yaw range and pull
    header[20] = FloatWord(0.5f);
    header[21] = FloatWord(0.5f);
    header[22] = FloatWord(-0.5f);   // pitch range and pull
    header[23] = FloatWord(0.5f);
    header[24] = FloatWord(0.5f);
    header[25] = FloatWord(0.3f);    // friction
    header[26] = FloatWord(60.0f);   // substep rate
    header[27] = FloatWord(0.25f);   // settling
    header[28] = FloatWord(1.0f / 60.0f);
    header[30] = FloatWord(1.0f);
    header[31] = 1 | (4u << 16);     // driven points bend their columns to rest; four iterations
    // Eight arrays in the order of the flags in WriteSkinnedChunk, where rest positions and blend
    // data are the aligned ones. Empty arrays keep their place so that the later indices don't
    // shift.
    return {header,
            {rest.bytes, neighbours.bytes, driven.bytes, WordBytes(grid.collisionGroups), skins.bytes, tags.bytes,
             data.bytes, pairs.bytes}};
}

// Describes a chain by a list of bones, all with the same length and half axes. It returns two
// arrays, the node descriptors and then the collision groups, matching the ponytail layout in
// WriteClothChunk.
SModelClothRecord PonytailRecord(const SPonytail& ponytail) {
    const auto n = static_cast<std::uint32_t>(ponytail.bones.size());
    std::vector<std::uint32_t> header(mf::kPonytailHeadWords, 0);
    header[0] = ponytail.baseBone;
    header[1] = static_cast<std::uint32_t>(ponytail.tipBone);
    header[2] = n;
    header[3] = static_cast<std::uint32_t>(ponytail.collisionGroups.size());
    header[4] = FloatWord(1.0f);     // gravity scale
    header[5] = FloatWord(0.25f);    // drag
    header[6] = FloatWord(ponytail.sphereFlags != 0 ? 1.0f : 0.0f);
    header[7] = FloatWord(2.0f);     // twist and bend moduli
    header[8] = FloatWord(4.0f);
    header[9] = FloatWord(4.0f);
    header[10] = FloatWord(1.2f);    // stretch limit
    header[11] = FloatWord(0.3f);    // friction
    header[12] = FloatWord(60.0f);   // sub-step rate 60 x 2, segment rest matrices stored
    // Packs three fields into one word: the 2 in the low byte, a flag at bit 8 and the sphere
    // flags from bit 24. Sphere flags of 4 give 0x04000102.
    header[13] = 2 | (1u << 8) | (ponytail.sphereFlags << 24);
    header[14] = FloatWord(0.25f);   // settling
    header[15] = FloatWord(1.0f / 30.0f);
    header[16] = FloatWord(0.5f);    // turbulence
    header[17] = FloatWord(1.0f);
    CBytes nodes;
    for (const std::int32_t bone : ponytail.bones) {
        // Zeroed first, so the parts of the descriptor that the four copies don't reach are
        // written as zero.
        std::uint8_t descriptor[mf::kPonytailNodeBytes] = {};
        std::memcpy(descriptor + mf::kPonytailNodeBone, &bone, 4);
        std::memcpy(descriptor + mf::kPonytailNodeRestLength, &ponytail.length, 4);
        std::memcpy(descriptor + mf::kPonytailNodeHalfAxisA, &ponytail.halfAxis, 4);
        std::memcpy(descriptor + mf::kPonytailNodeHalfAxisB, &ponytail.halfAxis, 4);
        nodes.bytes.insert(nodes.bytes.end(), descriptor, descriptor + mf::kPonytailNodeBytes);
    }
    return {header, {nodes.bytes, WordBytes(ponytail.collisionGroups)}};
}

// Appends a chain in which each bone hangs from the one before, and returns the index of its first
// bone. Ids are appended to the id map in step, so a bone's id equals its index only if the map
// and the bone list had the same length beforehand.
std::int32_t AddChainBones(SModelSkeleton* skeleton, std::uint16_t parent, std::uint32_t count, float length,
                           float offset) {
    // Read before the loop adds bones, since the parents and ids below count from it.
    const auto first = static_cast<std::uint16_t>(skeleton->bones.size());
    for (std::uint32_t k = 0; k < count; ++k) {
        SModelBone bone;
        // With a first index of 3, a parent of 2 and four bones, the parents are 2, 3, 4 and 5.
        bone.parent = k == 0 ? parent : first + k - 1;
        if (k == 0) {
            // The turn is set on the first bone alone; the later ones inherit it and just step by
            // length along their local x axis.
            bone.rotation = {0.0f, 0.0f, -0.70710677f, 0.70710677f};  // a quarter turn about -z
            bone.translation = {0.0f, 0.0f, offset, 1.0f};
        } else {
            bone.translation = {length, 0.0f, 0.0f, 1.0f};
        }
        skeleton->bones.push_back(bone);
        skeleton->idMap.push_back(static_cast<std::uint16_t>(first + k));
    }
    return first;
}

SModelChunk WriteVerletChunk(const std::vector<SModelClothRecord>& records) {
    // The aligned arrays are the first and third of GridVerletRecord, its rest positions and
    // skins.
    return RecordChunk(mf::kVerlet, 0x30303130, {{mf::kSubSectionFirst, &records}},
                       {{mf::kVerletHeadWords, 116, {true, false, true, false}}});
}

SModelChunk WriteSkinnedChunk(const std::vector<SModelClothRecord>& records) {
    SModelChunk chunk =
        RecordChunk(mf::kSkinned, 0x30303130, {{mf::kSubSectionFirst, &records}},
                    {{mf::kSkinnedHeadWords, 224, {true, false, false, false, false, false, true, false}}});
    // A record without pairs gets one pair from the reader.
    for (const SModelClothRecord& record : records) {
        // Header word 7 is the pair count, and a header too short to have it is written with a
        // zero there, so both cases add 8 bytes for one pair of words. Without this the block sum
        // would miss that pair.
        if (record.header.size() <= 7 || record.header[7] == 0) chunk.blockBytes += 8;
    }
    return chunk;
}

// The short header belongs to exactly one version, while the cloth chunk uses it up to and
// including a version. With no flags given, the arrays are charged at 4-byte rounding.
SModelChunk WriteHairChunk(std::uint32_t version, const std::vector<SModelClothRecord>& records) {
    const std::uint32_t words =
        version == mf::kHairShortVersion ? mf::kHairShortHeadWords : mf::kHairHeadWords;
    return RecordChunk(mf::kHair, version, {{mf::kSubSectionFirst, &records}}, {{words, 64, {}}});
}

// ---- the sample model
// --------------------------------------------------------------------------------------

SModelFile ModelFileOf(const SModelContent& content) {
    SModelFile file;
    for (const SModelSkeleton& skeleton : content.skeletons)
        file.chunks.push_back(WriteSkeletonChunk(skeleton));
    file.chunks.push_back(WriteMatrixChunk(content.bindMatrices));
    file.chunks.push_back(WriteGeometryChunk(content.geometry));
    return file;
}

// Describes a quad on a three-bone chain, filling the sections that draw it. Its parts refer to
// each other by index, from submesh to layout, palette, material and buffers, so adding or
// removing an item means checking those numbers.
SModelContent SampleModelContent() {
    SModelSkeleton skeleton;
    skeleton.idMap = {0, 1, 2};
    skeleton.layerTable = {2};
    skeleton.bones.resize(3);
    skeleton.bones[1].parent = 0;
    skeleton.bones[1].translation = {0.0f, 50.0f, 0.0f, 1.0f};
    skeleton.bones[2].parent = 1;
    skeleton.bones[2].translation = {0.0f, 40.0f, 0.0f, 1.0f};

    // The inverse bind matrices: each bone's bind position moved back to the origin.
    std::vector<SModelMatrix> inverseBind(3, IdentityMatrix());
    // Bone translations are relative to the parent, but these need absolute positions: bone 2
    // stands at 50 + 40 = 90.
    inverseBind[1][13] = -50.0f;
    inverseBind[2][13] = -90.0f;

    SModelGeometry geometry;
    // Encloses the quad's corners below, with one unit to spare on either side in z.
    geometry.boundsMin = {-50.0f, 0.0f, -1.0f};
    geometry.boundsMax = {50.0f, 100.0f, 1.0f};
    geometry.materials = {{0, 0, {{0, 0, 0}}}};
    SModelParameter weight;
    weight.name = "fBW";
    weight.type = 1;
    weight.value = {0, 0, 0x80, 0x3F};  // 1.0f
    geometry.parameterSets = {{weight}};
    // Four corners of a quad: position, colour, texture coordinates.
    SModelVertexBuffer quad;
    // 12 bytes of position, 4 of colour and 8 of texture coordinates; the offsets 0, 12 and 16 in
    // the layout below rely on this order.
    quad.stride = 24;
    CBytes vertices;
    const float corners[4][2] = {{-50.0f, 0.0f}, {50.0f, 0.0f}, {-50.0f, 100.0f}, {50.0f, 100.0f}};
    for (int v = 0; v < 4; ++v) {
        vertices.F32(corners[v][0]);
        vertices.F32(corners[v][1]);
        vertices.F32(0.0f);
        vertices.U32(0xFFFFFFFF);
        // The remainder and the quotient by two give (0,0), (1,0), (0,1), (1,1), which follows the
        // order of the corners above.
        vertices.F32(static_cast<float>(v % 2));
        vertices.F32(static_cast<float>(v / 2));
    }
    quad.data = vertices.bytes;
    geometry.vertexBuffers = {quad};
    geometry.layouts = {{{0}, {{0, 0, 2, 0, 0}, {0, 12, 14, 10, 0}, {0, 16, 1, 5, 0}}}};
    geometry.palettes = {{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}};
    // Two triangles, 0 1 2 and 2 1 3, sharing the edge between corners 1 and 2.
    geometry.indexBuffers = {{16, 0, {0, 1, 2, 2, 1, 3}}};
    SModelSubmesh submesh;
    // Covers 4 vertices and 6 indices from the start of both buffers, so it has to follow their
    // sizes.
    submesh.drawRanges = {{3, 0, 4, 0, 6}};
    geometry.submeshes = {submesh};
    const SModelMeshEntry entry = {"ObjectSTD", 0, 0, 0, 0, {0}};
    // Both groups list the same entry and differ in their second word.
    geometry.groups = {{0, 0, {}, {entry}, {}}, {0, 1, {}, {entry}, {}}};

    return {{skeleton}, inverseBind, geometry};
}

std::vector<std::uint8_t> WriteSampleModel() {
    return WriteModel(ModelFileOf(SampleModelContent()));
}

// Changes the plain sample in two places: the mesh entries get another technique name, and a
// matrix record is added that serves as a container for values and not as a transform.
SModelContent SampleCharacterModelContent() {
    SModelContent content = SampleModelContent();
    for (SModelMeshGroup& group : content.geometry.groups) {
        for (SModelMeshEntry& entry : group.firstKind) entry.name = "STD";
    }
    SModelMatrix record{};
    const std::uint32_t featureWord = 0x1000;  // the fourth group of values comes from the record
    // Copies the integer's bits into a float slot. CBytes::F32 writes bits unchanged, so the file
    // holds the word 0x1000 and not the number 4096 as a float.
    std::memcpy(&record[7], &featureWord, sizeof featureWord);
    // The values start at element 12 of 16, so there is room for four of them.
    for (std::size_t i = 0; i < kSampleCharacterValues.size(); ++i) record[12 + i] = kSampleCharacterValues[i];
    content.geometry.matrices = {record};
    return content;
}

std::vector<std::uint8_t> WriteSampleCharacterModel() {
    return WriteModel(ModelFileOf(SampleCharacterModelContent()));
}

namespace {

// Adds bones, meshes and physics chunks to a copy of the content, which is why it takes its
// argument by value. The bones go in a fixed order: the ponytail chain, the sheet's points, idle
// bones, then the swing run. Later records name bones by number, so another order would break
// those references.
SModelFile ClothModelFileOf(SModelContent content) {
    // The sample skeleton has three bones, so this chain becomes bones 3 to 6, the numbers given
    // to the ponytail below.
    AddChainBones(&content.skeletons[0], 2, 4, 8.0f, -5.0f);
    // The chain bones take no part in skinning: their bind matrices keep the table in bone order.
    content.bindMatrices.resize(content.skeletons[0].bones.size(), IdentityMatrix());
    // The skinned sheet's point bones: ids 16 to 21, children of bone 0 at the sheet's rest points.
    const SSkinnedClothGrid sheet;
    SModelSkeleton& skeleton = content.skeletons[0];
    // Fills the unused ids up to the sheet's first driven bone with 0xFFFF, so that the next push
    // gets exactly that id. The map must not be longer than drivenBone before this, or resize
    // would cut ids off.
    skeleton.idMap.resize(sheet.drivenBone, 0xFFFF);
    for (std::uint32_t i = 0; i < sheet.columns * sheet.rows; ++i) {
        SModelBone bone;
        bone.parent = 0;
        // Repeats the rest positions of SkinnedClothRecord: point i is in column i % columns and
        // row i / columns, with rows going down.
        bone.translation = {sheet.origin[0] + static_cast<float>(i % sheet.columns) * sheet.spacing,
                            sheet.origin[1] - static_cast<float>(i / sheet.columns) * sheet.spacing, sheet.origin[2],
                            1.0f};
        // Must precede the push of the bone, because the list's size is then the new bone's index.
        skeleton.idMap.push_back(static_cast<std::uint16_t>(skeleton.bones.size()));
        skeleton.bones.push_back(bone);
        SModelMatrix inverseBind = IdentityMatrix();
        // Negating the translation is enough, as these bones have no turn of their own and their
        // parent, bone 0, has an identity bind matrix.
        for (int k = 0; k < 3; ++k) inverseBind[12 + k] = -bone.translation[k];
        content.bindMatrices.push_back(inverseBind);
    }
    using Run = SSampleSwingRun;
    // Pads the skeleton so that the next chain starts at kFirstBone, since AddChainBones takes its
    // first index from the list's size. The idle bones get no id.
    while (skeleton.bones.size() < Run::kFirstBone) {
        SModelBone idle;
        idle.parent = 0;
        skeleton.bones.push_back(idle);
    }
    AddChainBones(&skeleton, Run::kParent, Run::kBones, Run::kLink, Run::kOffset);
    // Done after the last bone is added, giving one matrix per bone.
    content.bindMatrices.resize(skeleton.bones.size(), IdentityMatrix());
    // The grid cloth's and the Verlet cloth's meshes (kind 1; the Verlet cloth's ids start at 10,000), so that
    // bone set 0 draws them and both cloths step.
    const std::string technique = content.geometry.groups[0].firstKind[0].name;
    content.geometry.groups[0].firstKind.push_back({technique, 1, 0, 0, 0, {0}});
    content.geometry.groups[0].firstKind.push_back({technique, 1, 0, 0, 10000, {0}});
    SModelFile file = ModelFileOf(content);
    SModelCollisionShape sphere;
    sphere.extents = {8.0f, 8.0f, 8.0f};
    sphere.local[13] = -30.0f;
    SModelCollisionShape cylinder;
    cylinder.type = 1;
    cylinder.extents = {20.0f, 4.0f, 4.0f};
    cylinder.local[12] = 10.0f;
    cylinder.local[13] = -45.0f;
    // One group holding both shapes. It is group 0, the number in the grid's collision list below.
    file.chunks.push_back(WriteCollisionChunk({{1, {sphere, cylinder}}}));
    SClothGrid grid;
    grid.collisionGroups = {0};
    SPonytail ponytail;
    // The parent and the four bones of the chain added first above.
    ponytail.baseBone = 2;
    ponytail.bones = {3, 4, 5, 6};
    ponytail.sphereFlags = 0x04;
    // The same grid feeds this cloth and the Verlet cloth in the next chunk, so a change to it
    // affects both.
    file.chunks.push_back(WriteClothChunk(0x30303234, {GridClothRecord(grid)}, {PonytailRecord(ponytail)}));
    file.chunks.push_back(WriteVerletChunk({GridVerletRecord(grid)}));
    file.chunks.push_back(WriteSkinnedChunk({SkinnedClothRecord(sheet)}));
    return file;
}

}  // namespace

std::vector<std::uint8_t> WriteSamplePropModel() {
    SModelContent content = SampleCharacterModelContent();
    // Replaces the three-entry palette with a single entry for bone 0, leaving the other bones in
    // the skeleton but out of the palette.
    content.geometry.palettes = {{{0, 0, 0}}};
    return WriteModel(ModelFileOf(content));
}

SModelFile SampleClothModelFile() {
    return ClothModelFileOf(SampleModelContent());
}

std::vector<std::uint8_t> WriteSampleClothModel() {
    return WriteModel(SampleClothModelFile());
}

SModelFile SampleCharacterClothModelFile() {
    SModelContent content = SampleCharacterModelContent();
    // A second bone set of the same mesh, without the cloth: the one the part's shadow model draws with.
    SModelMeshGroup shadowSet = content.geometry.groups[0];
    // Inserted at index 1 before the cloth is added: ClothModelFileOf extends group 0 alone, so
    // this copy stays without the cloth meshes, and the former second group moves to index 2.
    content.geometry.groups.insert(content.geometry.groups.begin() + 1, shadowSet);
    return ClothModelFileOf(content);
}

std::vector<std::uint8_t> WriteSampleCharacterClothModel() {
    return WriteModel(SampleCharacterClothModelFile());
}

}  // namespace content
