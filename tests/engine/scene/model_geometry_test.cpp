// The geometry chunk: section layouts by chunk version, parameter values, the shader name registry, the
// bone-palette pass and every index the file carries.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/shader_name_registry.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

namespace mf = zuno::model_format;
using content::SModelContent;
using content::SModelMeshEntry;

class ModelGeometryTest : public CModelTest {};

// An empty result means the contents could not be viewed, so the size and content checks that use
// it fail.
std::vector<std::uint8_t> IndexBytes(const zuno::CDX9IndexStream* stream) {
    d3d9::SContentView view{};
    if (!d3d9::ViewIndexBufferContents(stream->GetBuffer(), &view)) return {};
    return {view.data, view.data + view.width};
}

// Where a parameter's name lies in a written file.
std::size_t FindName(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    // When the name is absent, search returns the end and the result equals bytes.size(). Callers
    // must test for that before using it as an offset.
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    return static_cast<std::size_t>(at - bytes.begin());
}

TEST_F(ModelGeometryTest, BufferHeadsFollowTheChunkVersion) {
    const struct {
        std::uint32_t version;
        bool usageStored;  // 16-byte vertex heads and 12-byte index heads
    } cases[] = {{0x30303430, false}, {0x30303431, true}, {0x30303434, true}};
    for (const auto& c : cases) {
        // Both buffers ask for dynamic use in every case, but the oldest version has no place in
        // its heads to store that. Its streams must come out as not dynamic, instead of taking a
        // neighbouring word for the usage.
        SModelContent model = content::SampleModelContent();
        model.geometry.version = c.version;
        model.geometry.vertexBuffers[0].usage = 1;  // dynamic
        model.geometry.indexBuffers[0].flags = 1;   // dynamic
        zuno::CModelData* loaded = Load(Write(model));
        ASSERT_NE(loaded, nullptr) << std::hex << c.version;
        EXPECT_EQ(zuno::IsDynamicStreamUsage((*loaded->vertexBuffers)[0].stream->GetUsage()), c.usageStored);
        EXPECT_EQ(zuno::IsDynamicStreamUsage((*loaded->indexBuffers)[0].stream->GetUsage()), c.usageStored);
        // Six 16-bit indices, whichever head size applies, so the count and data were found at the
        // right place.
        EXPECT_EQ(IndexBytes((*loaded->indexBuffers)[0].stream).size(), 12u);
        loaded->Release();
    }
}

TEST_F(ModelGeometryTest, IndexDataIsFollowedByPaddingToFourBytes) {
    SModelContent model = content::SampleModelContent();
    // The first buffer holds three 16-bit indices, 6 bytes, so 2 bytes of padding follow. Without
    // skipping them the loader would read the second buffer's head 2 bytes too early. The second
    // has 32-bit indices, 12 bytes, and needs none.
    model.geometry.indexBuffers = {{16, 0, {0, 1, 2}}, {32, 0, {3, 2, 1}}};
    model.geometry.submeshes[0].indexBuffer = 1;
    // The new buffers have three indices each, so the sample's draw range of six would be refused
    // as outside its index buffer.
    model.geometry.submeshes[0].drawRanges[0].indexCount = 3;
    zuno::CModelData* loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    const std::vector<std::uint8_t> first = {0, 0, 1, 0, 2, 0};
    const std::vector<std::uint8_t> second = {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(IndexBytes((*loaded->indexBuffers)[0].stream), first);
    EXPECT_EQ(IndexBytes((*loaded->indexBuffers)[1].stream), second);
    loaded->Release();
}

TEST_F(ModelGeometryTest, Float4AndMatrixValuesTakeTheTopOfTheValueAreaAndOthersItsBottom) {
    SModelContent model = content::SampleModelContent();
    content::SModelParameter low = {"fLow", 0x00070000, 1, FloatBytes(2.0f)};
    content::SModelParameter top = {"vTop", 0, 4, std::vector<std::uint8_t>(16, 0x44)};
    content::SModelParameter matrix = {"mTop", 0, 7, std::vector<std::uint8_t>(64, 0x77)};
    content::SModelParameter weight = {"fBW", 0x00050009, 1, FloatBytes(1.0f)};
    // The order mixes both kinds of value: fBW and fLow go to the bottom, with vTop and mTop,
    // which go to the top, between them in the file.
    model.geometry.parameterSets = {{weight, top, matrix, low}};
    zuno::CModelData* loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    const zuno::S_MATERIAL_PARAMETER_SET& set = *(*loaded->parameterSets)[0];
    ASSERT_EQ(set.count, 4u);
    // The first parameter's value lies at the very start of the area, so the other positions can
    // be measured from it.
    const auto* bottom = static_cast<const std::uint8_t*>(set[0].value);
    EXPECT_EQ(set[0].wordA, 0x00050002u) << "fBW: the low half of word A becomes 2";
    EXPECT_EQ(set[3].wordA, 0x00070000u);
    // Although fLow comes last in the file, it follows fBW's 4 bytes directly: values placed at
    // the top don't move the bottom position.
    EXPECT_EQ(static_cast<const std::uint8_t*>(set[3].value), bottom + 4);
    // 88 value bytes make an area of 96: the float4 ends at its top, the matrix lies below it.
    EXPECT_EQ(static_cast<const std::uint8_t*>(set[1].value) + 16, bottom + 96);
    // The matrix takes bytes 16 to 79 and the float4 bytes 80 to 95. The two small values fill
    // bytes 0 to 7, which leaves 8 unused bytes in the middle.
    EXPECT_EQ(static_cast<const std::uint8_t*>(set[2].value) + 64, set[1].value);
    EXPECT_EQ(set[1].valueSize, 16u);
    EXPECT_STREQ(set[2].name, "mTop");
    // The names follow the records, back to back.
    EXPECT_EQ(set[1].name, set[0].name + 4);
    loaded->Release();
}

TEST_F(ModelGeometryTest, TheRegistryTakesEachNameOnceWhileItHasRoom) {
    ASSERT_NE(zuno::S_SHADER_NAME_REGISTRY::Create(10, &heap), nullptr);
    SModelContent model = content::SampleModelContent();
    std::vector<SModelMeshEntry> entries;
    // Two names more than the registry has room for.
    for (int i = 0; i < 12; ++i) entries.push_back({"Shader" + std::to_string(i), 0, 0, 0, 0, {0}});
    // A repeat of the first name, at index 12, which must load even though the registry can take
    // no more.
    entries.push_back(entries[0]);
    // A name filling the whole 16-byte field hashes those 16 bytes only.
    entries.push_back({"ObjectSTDPattern", 0, 0, 0, 0, {0}});
    // Replaces all the sample's groups with a single list-0 group, so no list-1 entry refers to
    // the entries that were removed.
    model.geometry.groups = {{0, 0, {}, entries, {}}};
    zuno::CModelData* loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Shader" + std::to_string(i);
        EXPECT_EQ(zuno::FindShaderName(zuno::HashName(name.c_str())), name);
    }
    // Being full is no reason to fail: the model loaded, and the name just can't be looked up.
    EXPECT_EQ(zuno::FindShaderName(zuno::HashName("Shader10")), nullptr) << "the registry is full";
    const zuno::S_MESH_GROUP& group = *loaded->meshGroups->ListGroup(0, 0);
    // Entry 13 is the 16-character name, after twelve numbered ones and the repeat. The field then
    // has no closing zero, so a hash that ran on to find one would take in the bytes behind it and
    // differ from this value.
    EXPECT_EQ(group.Entries()[13]->nameHash, zuno::HashName("ObjectSTDPattern"));
    loaded->Release();
    // Releasing the registry gives its heap memory back, and leaves the next load with none to
    // fill.
    zuno::S_SHADER_NAME_REGISTRY::Release();

    // Without a registry models load all the same.
    loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    loaded->Release();
}

TEST_F(ModelGeometryTest, TwoLoaderThreadsFillTheRegistryWithEachNameOnce) {
    ASSERT_NE(zuno::S_SHADER_NAME_REGISTRY::Create(10, &heap), nullptr);
    auto withNames = [](int first) {
        SModelContent model = content::SampleModelContent();
        std::vector<SModelMeshEntry> entries;
        for (int i = first; i < first + 6; ++i)
            entries.push_back({"Name" + std::to_string(i), 0, 0, 0, 0, {0}});
        model.geometry.groups = {{0, 0, {}, entries, {}}};
        return content::WriteModel(content::ModelFileOf(model));
    };
    // The files hold Name0 to Name5 and Name3 to Name8, so three names are in both. Together that
    // is 9 different names for 10 places. If both threads could store a shared name, the 12
    // entries would not fit and one of the lookups below would fail.
    const std::vector<std::uint8_t> files[2] = {withNames(0), withNames(3)};
    zuno::CModelData* models[2] = {};
    std::thread loaders[2];
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value, since the loop changes t while the thread runs. Each
        // thread has its own stream and writes its own element of models, so these need no lock;
        // the registry and the device are what the two threads share.
        loaders[t] = std::thread([&, t] {
            zuno::CByteArrayInputStream stream;
            stream.SetData(files[t].data(), static_cast<std::uint32_t>(files[t].size()));
            // The models take their memory from the system's allocator and not from the fixture's
            // heap, which the registry uses.
            models[t] = zuno::CModelData::CreateModelData(&stream, device, system->GetAllocator(), nullptr);
        });
    }
    // Both threads have to finish before the models and the registry are read. Joining also comes
    // before any ASSERT that could leave the test, because destroying a running std::thread ends
    // the program.
    for (std::thread& loader : loaders) loader.join();
    for (int i = 0; i < 9; ++i) {
        const std::string name = "Name" + std::to_string(i);
        EXPECT_EQ(zuno::FindShaderName(zuno::HashName(name.c_str())), name);
    }
    for (zuno::CModelData* model : models) {
        ASSERT_NE(model, nullptr);
        model->Release();
    }
    zuno::S_SHADER_NAME_REGISTRY::Release();
}

TEST_F(ModelGeometryTest, PaletteBasesCountEachRunOfAPaletteOnce) {
    const struct {
        std::uint32_t version;
        // The palettes hold 2, 1 and 3 references. A starts at 0 and counts 2; B begins with the
        // same palette, so it shares base 0 and adds 1 for its second. C starts at 3 and adds 3 in
        // the older version, which puts D at 6. D's palette was used before, but not directly
        // before, so its 2 count again and the total is 8. In the newer version C adds nothing: D
        // starts at 3 and the total is 5.
        std::vector<std::uint32_t> bases;  // of the entries below
        std::uint32_t total;
    } cases[] = {
        // Entry 1 reuses entry 0's palette; entry 2 is of kind 3, which newer chunks leave without one.
        {0x30303431, {0, 0, 3, 6}, 8},
        {0x30303432, {0, 0, 3, 3}, 5},
    };
    for (const auto& c : cases) {
        SModelContent model = content::SampleModelContent();
        model.geometry.version = c.version;
        model.geometry.palettes = {
            {{0, 0, 0}, {1, 1, 1}}, {{2, 2, 2}}, {{0, 0, 0}, {0x80000004, 1, 1}, {1, 1, 1}}};
        // Three copies of the sample's submesh that differ only in the palette they name, so
        // submesh n uses palette n.
        model.geometry.submeshes = {model.geometry.submeshes[0], model.geometry.submeshes[0],
                                    model.geometry.submeshes[0]};
        model.geometry.submeshes[1].palette = 1;
        model.geometry.submeshes[2].palette = 2;
        model.geometry.groups = {{0,
                                  0,
                                  {},
                                  {{"A", 0, 0, 0, 0, {0}},
                                   {"B", 0, 0, 0, 0, {0, 1}},
                                   {"C", 3, 0, 0, 0, {2}},
                                   {"D", 0, 0, 0, 0, {0}}},
                                  {}},
                                 {0, 1, {}, {{"E", 0, 0, 3, 0, {0}}}, {}}};
        zuno::CModelData* loaded = Load(Write(model));
        ASSERT_NE(loaded, nullptr) << std::hex << c.version;
        const zuno::S_MESH_GROUP& group = *loaded->meshGroups->ListGroup(0, 0);
        for (std::uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(group.Entries()[e]->paletteBase, c.bases[e]) << std::hex << c.version << " entry " << e;
        }
        EXPECT_EQ(group.paletteTotal, c.total);
        // The list-1 group takes its partner's total and, for its entry, the base of the entry named by b.
        const zuno::S_MESH_GROUP& partner = *loaded->meshGroups->ListGroup(1, 0);
        // E alone uses a palette of 2 references, so a total counted from the list-1 group's own
        // entry would be 2 and fail here.
        EXPECT_EQ(partner.paletteTotal, c.total);
        loaded->Release();
    }
}

TEST_F(ModelGeometryTest, OlderChunksDeriveBoneRangesAndListPositions) {
    SModelContent model = content::SampleModelContent();
    model.geometry.version = 0x30303431;
    // Bone references 2 and 1 are local. Those with the top bit set are external and count without
    // that bit, as 5 and 3.
    model.geometry.palettes = {{{2, 2, 2}, {0x80000005, 1, 1}, {1, 1, 1}, {0x80000003, 0, 0}}};
    // The list-1 entries both carry 9 in b, which names no list-0 entry. The load succeeds only
    // because this version doesn't use the stored value.
    model.geometry.groups = {{0, 0, {}, {{"A", 0, 0, 0, 0, {0}}, {"B", 0, 0, 0, 0, {0}}}, {}},
                             {0, 1, {}, {{"A", 0, 0, 9, 0, {0}}, {"B", 0, 0, 9, 0, {0}}}, {}}};
    zuno::CModelData* loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    const zuno::S_MESH_GROUP& group = *loaded->meshGroups->ListGroup(0, 0);
    // The range runs from the lowest to the highest reference, whatever their order: 1 and 2 give
    // start 1 and count 2.
    EXPECT_EQ(group.localBoneStart, 1u);
    EXPECT_EQ(group.localBoneCount, 2u);
    EXPECT_EQ(group.externalBoneStart, 3u);
    // References 3 and 5 give a count of 3, because the range also covers 4, which no palette
    // names.
    EXPECT_EQ(group.externalBoneCount, 3u);
    // List-1 entries of chunks before "4400" are numbered by their place.
    const zuno::S_MESH_GROUP& partner = *loaded->meshGroups->ListGroup(1, 0);
    // The place in the list replaces the stored 9, so the second entry is paired with list-0 entry
    // 1 and takes its palette base.
    EXPECT_EQ(partner.Entries()[1]->b, 1);
    EXPECT_EQ(partner.Entries()[1]->paletteBase, group.Entries()[1]->paletteBase);
    loaded->Release();

    // Without local references the range is empty and starts at all ones.
    model.geometry.palettes = {{{0x80000001, 0, 0}}};
    loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    // The start means nothing while the count is 0, so code using the range has to look at the
    // count first.
    EXPECT_EQ(loaded->meshGroups->ListGroup(0, 0)->localBoneStart, 0xFFFFFFFFu);
    EXPECT_EQ(loaded->meshGroups->ListGroup(0, 0)->localBoneCount, 0u);
    loaded->Release();
}

TEST_F(ModelGeometryTest, ASectionOfAnUnknownTypeIsSkippedBySize) {
    content::SModelFile file = content::ModelFileOf(content::SampleModelContent());
    // Relies on ModelFileOf putting the geometry chunk last.
    content::SModelChunk& geometry = file.chunks.back();
    // Type 12 with a size of 16, which includes the 8 bytes of type and size; eight filler bytes
    // follow.
    const std::uint8_t unknown[16] = {12, 0, 0, 0, 16, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    // Goes in right after the chunk's head as the first section, so all the real sections lie
    // behind it and are found only if the skip is exact.
    geometry.payload.insert(geometry.payload.begin() + mf::kGeometryHeadBytes, std::begin(unknown),
                            std::end(unknown));
    // Without this the reader would stop one section early. Adding to the low byte is enough for
    // so small a count.
    geometry.payload[32] += 1;  // the section count
    zuno::CModelData* loaded = Load(content::WriteModel(file));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->materials->count, 1u);
    loaded->Release();
}

TEST_F(ModelGeometryTest, ASecondBufferOrLayoutTableFailsTheLoad) {
    using Pick = void (*)(const content::SModelGeometry& from, content::SModelGeometry& to);
    const struct {
        const char* reason;
        Pick pick;
    } kinds[] = {
        {"a second vertex buffer table",
         [](const content::SModelGeometry& from, content::SModelGeometry& to) {
             to.vertexBuffers = from.vertexBuffers;
         }},
        {"a second vertex layout table",
         [](const content::SModelGeometry& from, content::SModelGeometry& to) { to.layouts = from.layouts; }},
        {"a second index buffer table",
         [](const content::SModelGeometry& from, content::SModelGeometry& to) {
             to.indexBuffers = from.indexBuffers;
         }},
    };
    for (const auto& kind : kinds) {
        const SModelContent model = content::SampleModelContent();
        content::SModelGeometry table;
        // Leaves a geometry that holds one table and nothing else, so the repeated table is the
        // only thing the second chunk can be refused for.
        kind.pick(model.geometry, table);
        const content::SModelChunk again = content::WriteGeometryChunk(table);

        // In a later geometry chunk.
        content::SModelFile file = content::ModelFileOf(model);
        // The first geometry chunk is read in full before this one, so the loader has to remember
        // across chunks which tables it has made.
        file.chunks.push_back(again);
        ExpectRefused(content::WriteModel(file), kind.reason);

        // Repeated after the other sections of the same chunk.
        file = content::ModelFileOf(model);
        content::SModelChunk& geometry = file.chunks.back();
        // Only the sections are appended. The head stays behind, because the chunk being extended
        // already has its own.
        geometry.payload.insert(geometry.payload.end(), again.payload.begin() + mf::kGeometryHeadBytes,
                                again.payload.end());
        geometry.payload[32] += 1;  // the section count
        // The writer works out the model block from these byte counts. Adding the repeated table's
        // share keeps the block large enough, so the refusal comes from the repeat and not from a
        // lack of room.
        geometry.blockBytes += again.blockBytes;
        ExpectRefused(content::WriteModel(file), kind.reason);
    }
}

TEST_F(ModelGeometryTest, IndicesFromTheFileMustNameWhatExists) {
    using Edit = void (*)(SModelContent&);
    // The edits go just one step over a limit: 17 where 16 are allowed, index 1 where the sample
    // has one item, 3 where it has three bones or matrices, and 7 indices where the buffer holds
    // six. A check that is off by one therefore shows up here.
    const struct {
        const char* reason;
        Edit edit;
    } cases[] = {
        {"more than 16 textures in a material",
         [](SModelContent& m) { m.geometry.materials[0].textures.resize(17); }},
        {"more than 16 elements in a layout",
         [](SModelContent& m) { m.geometry.layouts[0].elements.resize(17); }},
        {"more than 16 buffers in a layout",
         [](SModelContent& m) { m.geometry.layouts[0].buffers.resize(17); }},
        {"a layout names a missing vertex buffer",
         [](SModelContent& m) { m.geometry.layouts[0].buffers = {1}; }},
        {"a submesh names a missing layout", [](SModelContent& m) { m.geometry.submeshes[0].layout = 1; }},
        {"a submesh names a missing palette", [](SModelContent& m) { m.geometry.submeshes[0].palette = 1; }},
        {"a submesh names a missing parameter set",
         [](SModelContent& m) { m.geometry.submeshes[0].parameterSet = 1; }},
        {"a submesh names a missing material",
         [](SModelContent& m) { m.geometry.submeshes[0].material = 1; }},
        {"a submesh names a missing index buffer",
         [](SModelContent& m) { m.geometry.submeshes[0].indexBuffer = 1; }},
        {"a mesh entry names a missing submesh",
         [](SModelContent& m) { m.geometry.groups[0].firstKind[0].submeshes = {1}; }},
        {"a mesh group names a missing skeleton",
         [](SModelContent& m) { m.geometry.groups[0].skeleton = 1; }},
        {"a mesh group of a list other than 0 or 1",
         [](SModelContent& m) { m.geometry.groups[1].listWord = 2; }},
        {"a list's groups are not consecutive",
         [](SModelContent& m) { m.geometry.groups.push_back(m.geometry.groups[0]); }},
        {"a list-1 group without its list-0 group",
         [](SModelContent& m) { m.geometry.groups.push_back(m.geometry.groups[1]); }},
        {"a list-1 entry names a missing list-0 entry",
         [](SModelContent& m) { m.geometry.groups[1].firstKind[0].b = 1; }},
        {"a palette names a missing G1MM matrix",
         [](SModelContent& m) { m.geometry.palettes[0][1].boneReference = 3; }},
        {"a palette names a bone beyond the skeleton",
         [](SModelContent& m) { m.geometry.palettes[0][1].secondMatrix = 3; }},
        {"a draw range outside its index buffer",
         [](SModelContent& m) { m.geometry.submeshes[0].drawRanges[0].indexCount = 7; }},
        {"a draw range outside its vertex buffer",
         [](SModelContent& m) { m.geometry.submeshes[0].drawRanges[0].firstVertex = 1; }},
        {"a draw range of an unknown primitive",
         [](SModelContent& m) { m.geometry.submeshes[0].drawRanges[0].primitiveType = 6; }},
        {"indices of other than 16 or 32 bits",
         [](SModelContent& m) { m.geometry.indexBuffers[0].bitsPerIndex = 24; }},
        {"an index buffer could not be made",
         [](SModelContent& m) { m.geometry.indexBuffers[0].flags = 0x100; }},
    };
    for (const auto& c : cases) {
        // Each edit starts from an untouched sample, so the reason reported belongs to that edit
        // alone.
        SModelContent model = content::SampleModelContent();
        c.edit(model);
        ExpectRefused(Write(model), c.reason);
    }
}

TEST_F(ModelGeometryTest, ParametersMustHoldTheirNamesAndFitTheirArea) {
    // The unpatched file is kept aside, as each patch below is made on a new copy of it.
    const std::vector<std::uint8_t> good = content::WriteSampleModel();
    const std::size_t name = FindName(good, "fBW");
    // FindName returns the file's size for a missing name, and the patches below would then write
    // outside the vector.
    ASSERT_LT(name, good.size());

    std::vector<std::uint8_t> bytes = good;
    // 16 bytes of record head and 4 for "fBW" with its closing zero make 20 the smallest size that
    // holds the name; 19 is one byte too few.
    const std::uint32_t tooShort = 16 + 4 - 1;
    // The name follows the record's 16-byte head, so going back 16 bytes from it reaches the
    // record's first word, which is its size.
    std::memcpy(bytes.data() + name - 16, &tooShort, 4);
    ExpectRefused(bytes, "a parameter shorter than its name");

    bytes = good;
    // Overwrites the closing zero, the fourth byte of the name, so the name no longer ends within
    // its own bytes.
    bytes[name + 3] = 'X';
    ExpectRefused(bytes, "a parameter name without its end");

    // G1MF's value total below the values: the block stays large enough, the value area does not.
    content::SModelFile file = content::ModelFileOf(content::SampleModelContent());
    std::array<std::uint32_t, 48> counts = content::DeriveSizingCounts(file.chunks);
    // Leaves no room for values in the counts, while the sample's parameter still brings its 4
    // bytes.
    counts[mf::kParameterValueCount] = 0;
    // Makes up for the bytes just taken away, so the total is not what gets the file refused and
    // the check on the value area is reached.
    counts[mf::kSpareBytesCount] += 64;
    file.sizingCounts.assign(counts.begin(), counts.end());
    ExpectRefused(content::WriteModel(file), "parameter values beyond their area");
}

}  // namespace
