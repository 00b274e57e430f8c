// The geometry chunk G1MG: its nine sections, and the pass after the last chunk that checks every index
// between the tables and gives each mesh entry its offset into its group's skinning matrices.
#include "engine/scene/model_data_local.h"

#include <algorithm>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/shader_name_registry.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace mf = model_format;

namespace {

// The built-in buffer maker: each buffer is created without data, locked whole and filled straight from
// the stream.
class CCreateModelDataCallBack : public ICreateModelDataCallBack {
public:
    // Writes *entry only once the buffer is full. A failed lock or a short read releases the new
    // buffer here, so the caller has nothing to free when this answers false.
    bool CreateVertexBuffer(S_VERTEX_BUFFER* entry, std::uint32_t* bytesRead,
                            const S_VERTEX_BUFFER_HEAD& head, IInputStream* stream,
                            CDX9GraphicsDevice* device) override {
        *bytesRead = 0;
        // The 32-bit product cannot wrap: ReadVertexBuffers has already compared the 64-bit
        // product with the bytes left in the section, and a section's size is itself a 32-bit
        // word.
        const std::uint32_t size = head.stride * head.vertexCount;
        CDX9VertexStream* buffer = device->CreateVertexStream(nullptr, size, head.usage);
        if (buffer == nullptr) return false;
        void* data = nullptr;
        buffer->Lock(&data, 1);
        // The lock is judged by the pointer alone, which is why it is set to null before the call.
        if (data == nullptr) {
            buffer->Release();
            return false;
        }
        *bytesRead = stream->Read(data, 0, size);
        // Unlocked before the byte count is judged, so that a short read does not release a buffer
        // that is still locked.
        buffer->GetBuffer()->Unlock();
        if (*bytesRead != size) {
            buffer->Release();
            return false;
        }
        *entry = {head.stride, 0, buffer};
        return true;
    }

    // Follows the same contract as CreateVertexBuffer: *entry is written on success only, and a
    // buffer that could not be filled is released here.
    bool CreateIndexBuffer(S_INDEX_BUFFER* entry, std::uint32_t* bytesRead, const S_INDEX_BUFFER_HEAD& head,
                           IInputStream* stream, CDX9GraphicsDevice* device) override {
        *bytesRead = 0;
        // Bits 8 to 15 of the flags word: flags 0x0300 give 3. Chunk versions without a flags word
        // arrive with flags 0 and so give 0.
        const std::uint32_t blendMatrices = (head.flags >> 8) & 0xFF;
        // A count of exactly 1 is refused before anything is created, which fails the whole model
        // load; 0 and the values from 2 up go on to the device.
        if (blendMatrices == 1) return false;
        // ReadIndexBuffers lets only 16 and 32 bits through, so an index takes 2 or 4 bytes here,
        // and the third argument of the creation call below is 1 or 2.
        const std::uint32_t size = head.indexCount * (head.bitsPerIndex / 8);
        CDX9IndexStream* buffer =
            device->CreateIndexStream(nullptr, size, head.bitsPerIndex / 16, head.flags, blendMatrices);
        if (buffer == nullptr) return false;
        void* data = nullptr;
        buffer->Lock(&data, 0);
        if (data == nullptr) {
            buffer->Release();
            return false;
        }
        *bytesRead = stream->Read(data, 0, size);
        buffer->GetBuffer()->Unlock();
        if (*bytesRead != size) {
            buffer->Release();
            return false;
        }
        *entry = {0, buffer};
        return true;
    }
};

// A table that was not read counts as empty, so a test of the form "index >= CountOf(table)" also
// rejects every index into an absent table, without a null test of its own.
template <class T>
std::uint32_t CountOf(const TModelTable<T>* table) {
    return table != nullptr ? table->count : 0;
}

// Carves a table of count pointers (or records) after a count word, failing when the file cannot hold
// count items of at least minimumBytes each.
template <class T>
TModelTable<T>* CarveTable(CModelReader& reader, std::uint32_t count, std::uint32_t minimumBytes) {
    // Callers pass ReadU32() directly as the count, so a failed read of the count word shows up
    // here, before the count is used.
    if (!reader.Ok()) return nullptr;
    // minimumBytes is the least an item takes in the file, not its size in memory: a material
    // needs 16 file bytes but 200 in the block. The test keeps a wild count from reaching the
    // carve, and the 64-bit product cannot wrap.
    if (std::uint64_t{count} * minimumBytes > reader.stream.Remaining()) {
        reader.Fail("a table longer than its section");
        return nullptr;
    }
    auto* table = static_cast<TModelTable<T>*>(
        reader.CarveLow(sizeof(TModelTable<T>) + std::uint64_t{count} * sizeof(T)));
    // Only the count is set here; filling the items is left to the caller.
    if (table != nullptr) table->count = count;
    return table;
}

}  // namespace

// Walks the sections in file order, each with the stream bounded to its own bytes. The section
// readers' answers are not looked at: a failure is kept in the reader, and the loop stops on Ok().
// Order matters between some sections, since layouts are checked against vertex buffers that must
// already be there; most other cross-references wait for FinishMeshGroups.
bool CModelReader::ReadGeometry(std::uint32_t version) {
    ReadU32();
    ReadU32();
    float box[6];
    Read(box, sizeof(box));
    const std::uint32_t sections = ReadU32();
    model->boundsMin = {box[0], box[1], box[2], 1.0f};
    model->boundsMax = {box[3], box[4], box[5], 1.0f};
    for (std::uint32_t s = 0; s < sections && Ok(); ++s) {
        const std::uint32_t id = ReadU32();
        const std::uint32_t size = ReadU32();
        // The size counts its own 8-byte head. Without this test a size of 4 would wrap to
        // 4294967292 in the subtraction below.
        if (Ok() && size < mf::kSectionHeadBytes) return Fail("a section shorter than its head");
        std::uint64_t outer;
        if (!Enter(size - mf::kSectionHeadBytes, &outer)) return false;
        // Only the low half of the id selects the reader: 0x00010004 is still a vertex buffer
        // section.
        switch (id & 0xFFFF) {
            case mf::kSectionMatrices:
                ReadSectionMatrices();
                break;
            case mf::kSectionMaterials:
                ReadMaterials();
                break;
            case mf::kSectionParameterSets:
                ReadParameterSets();
                break;
            case mf::kSectionVertexBuffers:
                ReadVertexBuffers(version);
                break;
            case mf::kSectionVertexLayouts:
                ReadVertexLayouts();
                break;
            case mf::kSectionBonePalettes:
                ReadBonePalettes();
                break;
            case mf::kSectionIndexBuffers:
                ReadIndexBuffers(version);
                break;
            case mf::kSectionSubmeshes:
                ReadSubmeshes();
                break;
            case mf::kSectionMeshGroups:
                ReadMeshGroups(version);
                break;
            default:
                break;  // skipped by its size
        }
        // Also passes over whatever a section reader left unread, so the next section head is read
        // from the right place.
        Leave(outer);
    }
    return Ok();
}

bool CModelReader::ReadSectionMatrices() {
    // Held in 64 bits so that the multiplications by 64 below cannot wrap.
    const std::uint64_t count = ReadU32();
    ReadU32();
    if (Ok() && count * mf::kMatrixBytes > stream.Remaining()) return Fail("matrices past their section");
    // The 16 bytes in front hold the count and keep the carve a multiple of 16, as CarveHigh
    // requires: 3 matrices take 16 + 192 = 208 bytes.
    auto* table = static_cast<S_MODEL_MATRIX_TABLE*>(CarveHigh(16 + count * mf::kMatrixBytes));
    if (table == nullptr) return false;
    table->count = static_cast<std::uint32_t>(count);
    model->sectionMatrices = table;
    return Read(table->Matrices(), count * mf::kMatrixBytes);
}

bool CModelReader::ReadMaterials() {
    auto* table = CarveTable<S_MATERIAL_BLOCK>(*this, ReadU32(), mf::kMaterialHeadBytes);
    if (table == nullptr) return false;
    for (std::uint32_t i = 0; i < table->count && Ok(); ++i) {
        S_MATERIAL_BLOCK& material = (*table)[i];
        // The two lowest bytes become the flag bytes: a lead of 0x00000201 gives technique flags
        // 0x01 and second flags 0x02.
        const std::uint32_t lead = ReadU32();
        material.techniqueFlags = static_cast<std::uint8_t>(lead);
        material.secondFlags = static_cast<std::uint8_t>(lead >> 8);
        const std::uint32_t textures = ReadU32();
        // The low halves of the next two words: the stage-entry count and the default entry.
        material.stageCount = static_cast<std::uint16_t>(ReadU32());
        // Reinterpreted as signed, so a file word of 0xFFFFFFFF becomes -1, which means no default
        // entry.
        material.defaultEntry = static_cast<std::int16_t>(ReadU32());
        // The record has room for exactly 16 entries, so this must come before the read below,
        // which fills them in place.
        if (textures > mf::kMaxTextures) return Fail("more than 16 textures in a material");
        material.entryCount = static_cast<std::uint16_t>(textures);
        Read(material.entries, std::uint64_t{textures} * mf::kTextureEntryBytes);
    }
    model->materials = table;
    return Ok();
}

// Builds three things at once: the table of set pointers, the sets and their names go to low
// memory, while the values of all sets share one high area sized by the G1MF total. valueBytes
// must therefore be known before this section is reached.
bool CModelReader::ReadParameterSets() {
    // A set takes at least the 4 bytes of its own parameter count.
    auto* table = CarveTable<S_MATERIAL_PARAMETER_SET*>(*this, ReadU32(), 4);
    // The values of every set live in one area at the top of the block: float4 and matrix values are
    // taken from its top down, all others from its bottom up.
    auto* bottom =
        static_cast<std::uint8_t*>(CarveHigh((std::uint64_t{valueBytes} + 15) & ~std::uint64_t{15}));
    if (table == nullptr || bottom == nullptr) return false;
    // One past the end of the area, with the total rounded up to 16: 100 value bytes give an area
    // of 112. The free part is always the gap between bottom and top, and both cursors carry on
    // from one set to the next.
    std::uint8_t* top = bottom + ((std::uint64_t{valueBytes} + 15) & ~std::uint64_t{15});
    for (std::uint32_t s = 0; s < table->count && Ok(); ++s) {
        auto* set = CarveTable<S_MATERIAL_PARAMETER>(*this, ReadU32(), mf::kParameterHeadBytes);
        if (set == nullptr) return false;
        (*table)[s] = static_cast<S_MATERIAL_PARAMETER_SET*>(set);
        for (std::uint32_t p = 0; p < set->count && Ok(); ++p) {
            S_MATERIAL_PARAMETER& parameter = (*set)[p];
            const std::uint32_t total = ReadU32();
            parameter.nameLength = ReadU32();
            parameter.wordA = ReadU32();
            parameter.wordB = ReadU32();
            if (!Ok()) return false;
            // The total counts the 16-byte head, the name and the value. Summing in 64 bits keeps
            // a huge name length from wrapping past this test, and the test keeps the subtraction
            // below from going under zero. A total of 36 with a 4-byte name leaves a 16-byte
            // value.
            if (total < std::uint64_t{mf::kParameterHeadBytes} + parameter.nameLength) {
                return Fail("a parameter shorter than its name");
            }
            parameter.valueSize = total - mf::kParameterHeadBytes - parameter.nameLength;
            if (parameter.nameLength > 0) {
                // The names of a set lie back to back.
                auto* name = static_cast<char*>(CarveLow(parameter.nameLength, 1));
                if (name == nullptr || !Read(name, parameter.nameLength)) return false;
                // The length includes the terminating NUL. Requiring it here is what lets the name
                // be used as a C string, as the strcmp below does.
                if (name[parameter.nameLength - 1] != '\0') return Fail("a parameter name without its end");
                parameter.name = name;
            }
            // A parameter without a value takes nothing from the area and also skips the "fBW"
            // adjustment below.
            if (parameter.valueSize == 0) continue;
            // Measured against the gap that is left, so the two cursors may meet but not cross.
            if (parameter.valueSize > static_cast<std::uint64_t>(top - bottom)) {
                return Fail("parameter values beyond their area");
            }
            const std::uint32_t type = parameter.wordB & 0xFFFF;
            std::uint8_t* value;
            if (type == mf::kValueTypeFloat4 || type == mf::kValueTypeMatrix) {
                // Taking these from the top keeps them apart from the odd-sized values: steps of
                // 16 or 64 bytes preserve the alignment top started with. In an area of 112 bytes
                // the first float4 lies at 96 to 111, while a 4-byte value lies at 0 to 3.
                top -= parameter.valueSize;
                value = top;
            } else {
                value = bottom;
                bottom += parameter.valueSize;
            }
            if (!Read(value, parameter.valueSize)) return false;
            parameter.value = value;
            // For this name the low half of word A is forced to 2 whatever the file says, and the
            // high half is kept: 0x00010001 becomes 0x00010002.
            if (parameter.name != nullptr && std::strcmp(parameter.name, "fBW") == 0) {
                parameter.wordA = (parameter.wordA & 0xFFFF0000) | 2;
            }
        }
    }
    model->parameterSets = table;
    return Ok();
}

bool CModelReader::ReadVertexBuffers(std::uint32_t version) {
    // A second table would orphan the first one's buffers and the layouts checked against it.
    if (model->vertexBuffers != nullptr) return Fail("a second vertex buffer table");
    const std::uint32_t headBytes =
        version > mf::kLongHeads ? mf::kVertexBufferHeadBytes : mf::kShortVertexBufferHeadBytes;
    auto* table = CarveTable<S_VERTEX_BUFFER>(*this, ReadU32(), headBytes);
    if (table == nullptr) return false;
    // Destruction releases exactly the buffers made so far.
    const std::uint32_t count = table->count;
    // Counts up again as buffers are made, so the table can be attached to the model before it is
    // complete.
    table->count = 0;
    model->vertexBuffers = table;
    CCreateModelDataCallBack maker;
    for (std::uint32_t i = 0; i < count && Ok(); ++i) {
        // Elements of a braced list are evaluated from left to right, so the three words are read
        // in file order: the unused one, the stride and the vertex count. Usage stays 0 for
        // versions that do not store it.
        S_VERTEX_BUFFER_HEAD head = {ReadU32(), ReadU32(), ReadU32(), 0};
        if (version > mf::kLongHeads) head.usage = ReadU32();
        if (!Ok()) return false;
        // Tested before the device is asked for anything, so a false vertex count cannot cause a
        // huge buffer to be created.
        if (std::uint64_t{head.stride} * head.vertexCount > stream.Remaining()) {
            return Fail("vertex data past its section");
        }
        // Asked per buffer rather than up front: a table with no buffers loads without a device.
        if (device == nullptr) return Fail("no device for the model's buffers");
        std::uint32_t read = 0;
        if (!maker.CreateVertexBuffer(&(*table)[i], &read, head, &stream, device)) {
            return Fail("a vertex buffer could not be made");
        }
        table->count = i + 1;
    }
    return Ok();
}

bool CModelReader::ReadVertexLayouts() {
    if (model->vertexLayouts != nullptr) return Fail("a second vertex layout table");
    // The least a layout takes is its two count words, 8 bytes.
    auto* table = CarveTable<S_VERTEX_LAYOUT*>(*this, ReadU32(), 8);
    if (table == nullptr) return false;
    const std::uint32_t count = table->count;
    table->count = 0;
    model->vertexLayouts = table;
    for (std::uint32_t i = 0; i < count && Ok(); ++i) {
        const std::uint32_t buffers = ReadU32();
        if (buffers > mf::kMaxLayoutBuffers) return Fail("more than 16 buffers in a layout");
        auto* layout =
            static_cast<S_VERTEX_LAYOUT*>(CarveLow(sizeof(S_VERTEX_LAYOUT) + 4 * std::uint64_t{buffers}));
        if (layout == nullptr) return false;
        layout->bufferCount = buffers;
        Read(layout->Buffers(), 4 * std::uint64_t{buffers});
        for (std::uint32_t b = 0; b < buffers; ++b) {
            // Needs the vertex buffer section to have come first; without one the count is 0 and
            // any named buffer fails. CheckSubmeshes relies on this test when it follows a layout
            // to its buffers.
            if (layout->Buffers()[b] >= CountOf(model->vertexBuffers)) {
                return Fail("a layout names a missing vertex buffer");
            }
        }
        const std::uint32_t elementCount = ReadU32();
        // Guards the fixed local array that the elements are read into next.
        if (elementCount > mf::kMaxLayoutElements) return Fail("more than 16 elements in a layout");
        S_DX9_VERTEX_ELEMENT elements[mf::kMaxLayoutElements];
        if (!Read(elements, std::uint64_t{elementCount} * mf::kVertexElementBytes)) return false;
        if (device == nullptr) return Fail("no device for the model's declarations");
        layout->declaration =
            device->CreateVertexDeclaration(elements, static_cast<std::int32_t>(elementCount));
        if (layout->declaration == nullptr) return Fail("a vertex declaration could not be made");
        (*table)[i] = layout;
        // Raised only once the layout is stored with its declaration, so a failure part way leaves
        // the table covering finished layouts only.
        table->count = i + 1;
    }
    return Ok();
}

// Reads the palettes without judging the bones and matrices they name. Those belong to other
// chunks and to the skeleton of whichever group uses the palette, so CheckSubmeshes and CheckGroup
// test them later.
bool CModelReader::ReadBonePalettes() {
    auto* table = CarveTable<TModelTable<S_BONE_PALETTE_ENTRY>*>(*this, ReadU32(), 4);
    if (table == nullptr) return false;
    for (std::uint32_t i = 0; i < table->count && Ok(); ++i) {
        auto* palette = CarveTable<S_BONE_PALETTE_ENTRY>(*this, ReadU32(), mf::kPaletteEntryBytes);
        if (palette == nullptr) return false;
        Read(palette->Items(), std::uint64_t{palette->count} * mf::kPaletteEntryBytes);
        (*table)[i] = palette;
    }
    model->palettes = table;
    return Ok();
}

bool CModelReader::ReadIndexBuffers(std::uint32_t version) {
    if (model->indexBuffers != nullptr) return Fail("a second index buffer table");
    const bool longHeads = version > mf::kLongHeads;
    auto* table = CarveTable<S_INDEX_BUFFER>(
        *this, ReadU32(), longHeads ? mf::kIndexBufferHeadBytes : mf::kShortIndexBufferHeadBytes);
    if (table == nullptr) return false;
    const std::uint32_t count = table->count;
    table->count = 0;
    model->indexBuffers = table;
    CCreateModelDataCallBack maker;
    for (std::uint32_t i = 0; i < count && Ok(); ++i) {
        S_INDEX_BUFFER_HEAD head = {ReadU32(), ReadU32(), 0};
        if (longHeads) head.flags = ReadU32();
        if (!Ok()) return false;
        // Must precede the divisions by 8 and 16 here and in CreateIndexBuffer, which are exact
        // only for these two widths.
        if (head.bitsPerIndex != 16 && head.bitsPerIndex != 32)
            return Fail("indices of other than 16 or 32 bits");
        const std::uint64_t bytes = std::uint64_t{head.indexCount} * (head.bitsPerIndex / 8);
        if (bytes > stream.Remaining()) return Fail("index data past its section");
        if (device == nullptr) return Fail("no device for the model's buffers");
        std::uint32_t read = 0;
        if (!maker.CreateIndexBuffer(&(*table)[i], &read, head, &stream, device)) {
            return Fail("an index buffer could not be made");
        }
        table->count = i + 1;
        // Steps over the padding to the next multiple of 4: three 16-bit indices are 6 bytes and
        // skip 2, while 8 bytes skip none because the outer remainder turns 4 into 0.
        Skip((4 - bytes % 4) % 4);
    }
    return Ok();
}

bool CModelReader::ReadSubmeshes() {
    auto* table = CarveTable<S_SUBMESH*>(*this, ReadU32(), mf::kSubmeshHeadBytes);
    if (table == nullptr) return false;
    for (std::uint32_t i = 0; i < table->count && Ok(); ++i) {
        // Read into a local first, because the size to carve depends on the draw-range count
        // inside the head. The ranges then go directly behind the copied head in the block.
        S_SUBMESH head;
        Read(&head, sizeof(head));
        const std::uint64_t rangeBytes = std::uint64_t{head.drawRangeCount} * mf::kDrawRangeBytes;
        if (Ok() && rangeBytes > stream.Remaining()) return Fail("draw ranges past their section");
        auto* submesh = static_cast<S_SUBMESH*>(CarveLow(sizeof(S_SUBMESH) + rangeBytes));
        if (submesh == nullptr) return false;
        *submesh = head;
        Read(submesh + 1, rangeBytes);
        (*table)[i] = submesh;
    }
    model->submeshes = table;
    return Ok();
}

// Carves each group with its entry pointers behind it, and each entry with its submesh indices
// behind it. Submesh indices and palette offsets are left to FinishMeshGroups, but the skeletons
// must already have been read, since a group takes its skeleton pointers here.
bool CModelReader::ReadMeshGroups(std::uint32_t version) {
    const bool rangeWords = version >= mf::kBoneRangeHeads;
    const std::uint32_t headBytes = rangeWords ? mf::kGroupHeadBytes : mf::kShortGroupHeadBytes;
    const std::uint32_t groupCount = ReadU32();
    if (Ok() && std::uint64_t{groupCount} * headBytes > stream.Remaining()) {
        return Fail("mesh groups past their section");
    }
    auto* table = static_cast<S_MESH_GROUP_TABLE*>(
        CarveLow(sizeof(S_MESH_GROUP_TABLE) + std::uint64_t{groupCount} * sizeof(S_MESH_GROUP*)));
    if (table == nullptr) return false;
    table->groupCount = groupCount;
    // Neither list is numbered 2, so the first group always opens its list.
    std::uint32_t previousList = 2;
    for (std::uint32_t g = 0; g < groupCount && Ok(); ++g) {
        const std::uint32_t skeleton = ReadU32();
        const std::uint32_t listWord = ReadU32();
        ReadU32();
        const std::uint32_t firstKind = ReadU32();
        const std::uint32_t secondKind = ReadU32();
        std::uint32_t ranges[4] = {};
        if (rangeWords) Read(ranges, sizeof(ranges));
        if (!Ok()) return false;
        if (skeleton >= skeletonCount) return Fail("a mesh group names a missing skeleton");
        // Bit 31 is a flag kept in the group, the rest is the list: 0x80000001 is list 1 with the
        // flag set.
        const std::uint32_t list = listWord & ~mf::kGroupFlag;
        if (list > 1) return Fail("a mesh group of a list other than 0 or 1");
        // Summed in 64 bits, as two large 32-bit counts could wrap to a small total and pass the
        // test below.
        const std::uint64_t entries = std::uint64_t{firstKind} + secondKind;
        if (entries * mf::kEntryHeadBytes > stream.Remaining())
            return Fail("mesh entries past their section");
        auto* group =
            static_cast<S_MESH_GROUP*>(CarveLow(sizeof(S_MESH_GROUP) + entries * sizeof(S_MESH_ENTRY*)));
        if (group == nullptr) return false;
        *group = {skeletons[skeleton].record,
                  skeletons[skeleton].bones,
                  listWord >> 31,
                  firstKind,
                  secondKind,
                  0,
                  ranges[0],
                  ranges[1],
                  ranges[2],
                  ranges[3]};
        table->Groups()[g] = group;
        if (list != previousList) {
            // A list is kept as a pointer to its first slot plus a count, which works only if its
            // groups are neighbours. Groups of lists 0, 0, 1 are accepted; 0, 1, 0 fails at the
            // third.
            if (table->lists[list] != nullptr) return Fail("a list's groups are not consecutive");
            table->lists[list] = &table->Groups()[g];
            previousList = list;
        }
        ++table->listCounts[list];
        auto** slots = const_cast<S_MESH_ENTRY**>(group->Entries());
        for (std::uint64_t e = 0; e < entries && Ok(); ++e) {
            char name[mf::kEntryNameBytes];
            Read(name, sizeof(name));
            const std::uint16_t kind = ReadU16();
            std::uint8_t bytes[2];
            Read(bytes, sizeof(bytes));
            const std::uint16_t c = ReadU16();
            ReadU16();
            const std::uint32_t submeshCount = ReadU32();
            if (Ok() && 4 * std::uint64_t{submeshCount} > stream.Remaining()) {
                return Fail("submesh indices past their section");
            }
            auto* entry =
                static_cast<S_MESH_ENTRY*>(CarveLow(sizeof(S_MESH_ENTRY) + 4 * std::uint64_t{submeshCount}));
            if (entry == nullptr) return false;
            // The name field need not end inside its 16 bytes; the hash stops there.
            const std::uint32_t hash = HashNamePositions(name, mf::kEntryNameBytes);
            *entry = {hash, -1, kind, bytes[0], bytes[1], c, 0, 0, submeshCount};
            Read(entry + 1, 4 * std::uint64_t{submeshCount});
            slots[e] = entry;
            // The entry keeps only the hash, so this is where the name's text is handed on, before
            // the local buffer is reused for the next entry.
            RegisterShaderName(hash, name, mf::kEntryNameBytes);
        }
    }
    // In these versions a list-1 entry pairs with the list-0 entry at its own position, so entry 5
    // gets b = 5. Later versions store b, and FinishMeshGroups uses it the same way for both.
    if (version < mf::kStoredListPositions) {
        for (std::uint32_t i = 0; i < table->listCounts[1]; ++i) {
            const S_MESH_GROUP* group = table->lists[1][i];
            for (std::uint32_t e = 0; e < group->EntryCount(); ++e) {
                group->Entries()[e]->b = static_cast<std::uint8_t>(e);
            }
        }
    }
    model->meshGroups = table;
    return Ok();
}

// ---- after the last chunk --------------------------------------------------------------------------------

bool CModelReader::CheckSubmeshes() {
    // Runs before the group checks: once every submesh's indices are known to be in range,
    // CheckGroup and FinishMeshGroups can follow a submesh to its palette without testing again.
    const TModelTable<S_SUBMESH*>* submeshes = model->submeshes;
    for (std::uint32_t i = 0; i < CountOf(submeshes); ++i) {
        const S_SUBMESH& submesh = *(*submeshes)[i];
        if (submesh.layoutIndex >= CountOf(model->vertexLayouts))
            return Fail("a submesh names a missing layout");
        if (submesh.paletteIndex >= CountOf(model->palettes))
            return Fail("a submesh names a missing palette");
        if (submesh.parameterSetIndex >= CountOf(model->parameterSets)) {
            return Fail("a submesh names a missing parameter set");
        }
        if (submesh.materialIndex >= CountOf(model->materials))
            return Fail("a submesh names a missing material");
        if (submesh.indexBufferIndex >= CountOf(model->indexBuffers)) {
            return Fail("a submesh names a missing index buffer");
        }
        const S_VERTEX_LAYOUT& layout = *(*model->vertexLayouts)[submesh.layoutIndex];
        const CDX9IndexStream* indices = (*model->indexBuffers)[submesh.indexBufferIndex].stream;
        for (std::uint32_t r = 0; r < submesh.drawRangeCount; ++r) {
            const S_DRAW_RANGE& range = submesh.DrawRanges()[r];
            if (range.primitiveType > mf::kLastPrimitiveType)
                return Fail("a draw range of an unknown primitive");
            // The 64-bit sum matters: a first index of 4294967290 with a count of 12 would wrap to
            // 6 in 32 bits and pass.
            if (std::uint64_t{range.firstIndex} + range.indexCount > indices->GetIndexCount()) {
                return Fail("a draw range outside its index buffer");
            }
            // The range must fit every buffer of the layout, as one vertex number addresses them
            // all; the shortest buffer decides.
            for (std::uint32_t b = 0; b < layout.bufferCount; ++b) {
                const S_VERTEX_BUFFER& buffer = (*model->vertexBuffers)[layout.Buffers()[b]];
                // Whole vertices only: 1000 bytes at a stride of 32 hold 31. A stride of 0 counts
                // as no vertices, so only an empty range starting at 0 passes.
                const std::uint32_t vertices =
                    buffer.stride != 0 ? buffer.stream->GetSize() / buffer.stride : 0;
                if (std::uint64_t{range.firstVertex} + range.vertexCount > vertices) {
                    return Fail("a draw range outside its vertex buffer");
                }
            }
        }
    }
    // Covers all palettes, including those no submesh uses. References with the linked bit set do
    // not index the G1MM table and are passed over; a model without that table may hold only
    // linked ones.
    for (std::uint32_t p = 0; p < CountOf(model->palettes); ++p) {
        const TModelTable<S_BONE_PALETTE_ENTRY>& palette = *(*model->palettes)[p];
        for (std::uint32_t i = 0; i < palette.count; ++i) {
            const std::uint32_t bind = palette[i].boneReference;
            if ((bind & mf::kLinkedBone) == 0 &&
                (model->matrices == nullptr || bind >= model->matrices->count)) {
                return Fail("a palette names a missing G1MM matrix");
            }
        }
    }
    return true;
}

bool CModelReader::CheckGroup(const S_MESH_GROUP& group) {
    // Tested per group and not per palette, because the limit is the bone count of the group's own
    // skeleton, and groups with different skeletons may use the same palette.
    for (std::uint32_t e = 0; e < group.EntryCount(); ++e) {
        const S_MESH_ENTRY& entry = *group.Entries()[e];
        for (std::uint32_t j = 0; j < entry.submeshCount; ++j) {
            if (entry.Submeshes()[j] >= CountOf(model->submeshes))
                return Fail("a mesh entry names a missing submesh");
            const S_SUBMESH& submesh = *(*model->submeshes)[entry.Submeshes()[j]];
            const TModelTable<S_BONE_PALETTE_ENTRY>& palette = *(*model->palettes)[submesh.paletteIndex];
            for (std::uint32_t i = 0; i < palette.count; ++i) {
                const std::uint32_t bone = palette[i].secondMatrix;
                if ((bone & mf::kLinkedBone) == 0 && bone >= group.skeleton->poseBoneCount) {
                    return Fail("a palette names a bone beyond the skeleton");
                }
            }
        }
    }
    return true;
}

// The steps build on one another: the submeshes are checked first, then the groups, then list 0
// gets its offsets, and list 1 copies them from its list-0 partners.
bool CModelReader::FinishMeshGroups(std::uint32_t version) {
    if (!CheckSubmeshes()) return false;
    S_MESH_GROUP_TABLE* table = model->meshGroups;
    // A model without mesh groups is valid, but its submeshes and palettes have been checked by
    // now.
    if (table == nullptr) return true;
    for (std::uint32_t g = 0; g < table->groupCount; ++g) {
        if (!CheckGroup(*table->Groups()[g])) return false;
    }
    // Exactly the versions whose group heads carry no bone-range words; for them the ranges are
    // computed from the palettes, for later ones the file's words stand.
    const bool widenRanges = version <= mf::kPaletteLessEntries;
    for (std::uint32_t g = 0; g < table->listCounts[0]; ++g) {
        S_MESH_GROUP& group = *table->lists[0][g];
        std::uint32_t sum = 0;
        // No palette can have this index, as it is below a 32-bit count, so the first palette met
        // is always counted.
        std::uint32_t previous = UINT32_MAX;
        std::uint32_t local[2] = {UINT32_MAX, 0};
        std::uint32_t external[2] = {UINT32_MAX, 0};
        bool anyLocal = false;
        bool anyExternal = false;
        for (std::uint32_t e = 0; e < group.EntryCount(); ++e) {
            S_MESH_ENTRY& entry = *group.Entries()[e];
            entry.paletteBase = sum;
            // Such an entry keeps the running offset but adds no matrices. It leaves previous
            // alone, so the entries on either side of it can still share a palette.
            if (version > mf::kPaletteLessEntries && entry.kind == mf::kEntryKindNoPalette) continue;
            for (std::uint32_t j = 0; j < entry.submeshCount; ++j) {
                const std::uint32_t p = (*model->submeshes)[entry.Submeshes()[j]]->paletteIndex;
                const TModelTable<S_BONE_PALETTE_ENTRY>& palette = *(*model->palettes)[p];
                // Only a change from the palette used just before adds matrices. With palette A of
                // 10 and B of 5, an entry using A, A starts at 0 and brings the sum to 10; a next
                // entry using A, B also starts at 0 and brings it to 15; a third one using A
                // starts at 15, because A was not the last used.
                if (p != previous) {
                    sum += palette.count;
                    previous = p;
                } else if (j == 0) {
                    // The entry's first submesh carries on with the previous entry's palette, so
                    // its base steps back to where that palette begins. Later submeshes of an
                    // entry must not move the base.
                    entry.paletteBase = sum - palette.count;
                }
                if (!widenRanges) continue;
                for (std::uint32_t i = 0; i < palette.count; ++i) {
                    const std::uint32_t bone = palette[i].boneReference;
                    // The linked bit decides which of the two ranges a bone widens; it is stripped
                    // before the index is compared.
                    std::uint32_t* range = (bone & mf::kLinkedBone) != 0 ? external : local;
                    const std::uint32_t index = bone & ~mf::kLinkedBone;
                    range[0] = std::min(range[0], index);
                    range[1] = std::max(range[1], index);
                    ((bone & mf::kLinkedBone) != 0 ? anyExternal : anyLocal) = true;
                }
            }
        }
        group.paletteTotal = sum;
        if (widenRanges) {
            group.localBoneStart = local[0];
            // Both ends are included: bones 5 to 9 give 5. The flag is needed because the
            // untouched start values UINT32_MAX and 0 would wrap to a count of 2 instead of 0.
            group.localBoneCount = anyLocal ? local[1] - local[0] + 1 : 0;
            group.externalBoneStart = external[0];
            group.externalBoneCount = anyExternal ? external[1] - external[0] + 1 : 0;
        }
    }
    for (std::uint32_t i = 0; i < table->listCounts[1]; ++i) {
        // Groups are paired by position in their lists: list-1 group i draws on the matrices of
        // list-0 group i. List 0 may be longer, but not shorter.
        if (i >= table->listCounts[0]) return Fail("a list-1 group without its list-0 group");
        S_MESH_GROUP& group = *table->lists[1][i];
        const S_MESH_GROUP& partner = *table->lists[0][i];
        group.paletteTotal = partner.paletteTotal;
        for (std::uint32_t e = 0; e < group.EntryCount(); ++e) {
            S_MESH_ENTRY& entry = *group.Entries()[e];
            // b selects the partner's entry whose offset is shared, so a list-1 entry adds no
            // matrices of its own. If the partner's entry 2 starts at 15, every list-1 entry with
            // b = 2 starts at 15 too.
            if (entry.b >= partner.EntryCount()) return Fail("a list-1 entry names a missing list-0 entry");
            entry.paletteBase = partner.Entries()[entry.b]->paletteBase;
        }
    }
    return true;
}

}  // namespace zuno
