/*
 * Checks how written model files turn into CModelData objects, and how those objects own and share
 * their tables afterwards. The tests build content in memory, write it to bytes, sometimes patch
 * those bytes, and load the result through the fixture's device and private heap. They then
 * compare the loaded tables with what was written, or expect a null model and an exact reason. The
 * later tests follow reference counts through clones and replaced tables. The fixture compares
 * heap bytes and device objects at the end, so a model, clone or registry left unreleased fails
 * its test.
 */
#include "engine/scene/model_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_format.h"
#include "engine/scene/shader_name_registry.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

namespace mf = zuno::model_format;
using content::SModelChunk;
using content::SModelContent;
using content::SModelFile;

class ModelDataTest : public CModelTest {};

// Copies the bytes out of the headless device's buffer. If the contents can't be viewed the result
// is empty, so a comparison with real data fails instead of reading through a null pointer.
std::vector<std::uint8_t> BufferBytes(const zuno::CDX9VertexStream* stream) {
    d3d9::SContentView view{};
    if (!d3d9::ViewVertexBufferContents(stream->GetBuffer(), &view)) return {};
    return {view.data, view.data + view.width};
}

// The index buffer counterpart, with the same empty result on failure.
std::vector<std::uint8_t> BufferBytes(const zuno::CDX9IndexStream* stream) {
    d3d9::SContentView view{};
    if (!d3d9::ViewIndexBufferContents(stream->GetBuffer(), &view)) return {};
    return {view.data, view.data + view.width};
}

TEST_F(ModelDataTest, TheSampleModelReadsBackAsWritten) {
    // The registry takes its memory from the test's own heap, so it has to be released before
    // TearDown counts the bytes in use. It must exist before the load for FindShaderName to find
    // the entry's name below.
    ASSERT_NE(zuno::S_SHADER_NAME_REGISTRY::Create(10, &heap), nullptr);
    const SModelContent content = content::SampleModelContent();
    zuno::CModelData* model = Load(Write(content));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetRefCount(), 1);
    EXPECT_EQ(model->boundsMax.y, 100.0f);
    EXPECT_EQ(model->boundsMax.w, 1.0f);

    // Skeleton and bind matrices.
    const zuno::S_MESH_GROUP_TABLE& groups = *model->meshGroups;
    ASSERT_EQ(groups.listCounts[0], 1u);
    ASSERT_EQ(groups.listCounts[1], 1u);
    const zuno::S_MESH_GROUP& group = *groups.ListGroup(0, 0);
    EXPECT_EQ(group.skeleton->boneCount, 3);
    EXPECT_EQ(group.skeleton->poseBoneCount, 3);
    EXPECT_EQ(group.skeleton->MapBone(2), 2);
    // The sample has bones 0 to 2, so 3 is the first id without a bone and maps to -1.
    EXPECT_EQ(group.skeleton->MapBone(3), -1);
    EXPECT_EQ(group.bones[2].parent, 1);
    EXPECT_EQ(group.bones[2].translation.y, 40.0f);
    ASSERT_NE(model->matrices, nullptr);
    ASSERT_EQ(model->matrices->count, 3u);
    EXPECT_EQ(model->matrices->Matrices()[2].m[3][1], -90.0f);

    // The device buffers hold exactly the file's bytes.
    ASSERT_EQ(model->vertexBuffers->count, 1u);
    const zuno::S_VERTEX_BUFFER& vertices = (*model->vertexBuffers)[0];
    EXPECT_EQ(vertices.stride, 24u);
    EXPECT_EQ(BufferBytes(vertices.stream), content.geometry.vertexBuffers[0].data);
    ASSERT_EQ(model->indexBuffers->count, 1u);
    // Six 16-bit indices, low byte first: 0, 1, 2, 2, 1, 3.
    const std::vector<std::uint8_t> indices = {0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 3, 0};
    EXPECT_EQ(BufferBytes((*model->indexBuffers)[0].stream), indices);
    ASSERT_EQ(model->vertexLayouts->count, 1u);
    const zuno::S_VERTEX_LAYOUT& layout = *(*model->vertexLayouts)[0];
    ASSERT_NE(layout.declaration, nullptr);
    zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
    ASSERT_EQ(layout.declaration->GetElements(elements), 3);
    EXPECT_EQ(elements[1].offset, 12);
    EXPECT_EQ(elements[2].usage, 5);
    EXPECT_EQ(layout.bufferCount, 1u);

    // Materials, parameters, submeshes, entries.
    EXPECT_EQ((*model->materials)[0].entryCount, 1);
    const zuno::S_MATERIAL_PARAMETER& weight = (*(*model->parameterSets)[0])[0];
    EXPECT_STREQ(weight.name, "fBW");
    // Only the low half is compared, because the loader replaces it for this name while the upper
    // half keeps the file's bits.
    EXPECT_EQ(weight.wordA & 0xFFFF, 2u) << "fBW";
    EXPECT_EQ(*static_cast<const float*>(weight.value), 1.0f);
    const zuno::S_SUBMESH& submesh = *(*model->submeshes)[0];
    ASSERT_EQ(submesh.drawRangeCount, 1u);
    EXPECT_EQ(submesh.DrawRanges()[0].indexCount, 6u);
    const zuno::S_MESH_ENTRY& entry = *group.Entries()[0];
    EXPECT_EQ(entry.nameHash, zuno::HashName("ObjectSTD"));
    EXPECT_EQ(entry.shaderSlot, -1);
    EXPECT_EQ(group.paletteTotal, 3u);
    // The list-1 group has the same total as its list-0 partner, since it takes it over from
    // there.
    EXPECT_EQ(groups.ListGroup(1, 0)->paletteTotal, 3u);
    EXPECT_STREQ(zuno::FindShaderName(zuno::HashName("ObjectSTD")), "ObjectSTD");

    // Release returns the references that remain, so 0 shows that loading left no hidden holder.
    EXPECT_EQ(model->Release(), 0);
    zuno::S_SHADER_NAME_REGISTRY::Release();
}

TEST_F(ModelDataTest, OnlyVersions3300To6300WithG1MFFirstAreModels) {
    const struct {
        std::uint32_t version;
        // The accepted range is closed at both ends; the table has each end and the value just
        // outside it.
        bool loads;
    } versions[] = {{0x30303332, false}, {0x30303333, true}, {0x30303336, true}, {0x30303337, false}};
    for (const auto& c : versions) {
        SModelFile file;
        file.version = c.version;
        zuno::CModelData* model = Load(content::WriteModel(file));
        EXPECT_EQ(model != nullptr, c.loads) << std::hex << c.version;
        if (model != nullptr) model->Release();
    }
    std::vector<std::uint8_t> bytes = content::WriteModel();
    // Spoils the file's own magic, which is tested before anything about the chunks.
    bytes[0] = 'X';
    ExpectRefused(bytes, "not a model file");
    bytes = content::WriteModel();
    // Byte 24 is where the first chunk's magic lies. The new bytes spell G1MM with the low byte
    // first, a chunk type the loader knows but does not accept in first place.
    std::memcpy(bytes.data() + 24, "MM1G", 4);
    ExpectRefused(bytes, "the first chunk is not G1MF");
}

TEST_F(ModelDataTest, G1MFPayloadSizeFollowsItsVersion) {
    // The last row has the lowest version yet the largest payload, so the size can't be chosen by
    // a plain "older is smaller" comparison.
    const struct {
        std::uint32_t version;
        std::uint32_t payload;
    } cases[] = {
        {0x30303230, 128}, {0x30303231, 132}, {0x30303232, 148}, {0x30303233, 192}, {0x30303130, 192}};
    for (const auto& c : cases) {
        SModelFile file;
        file.sizingVersion = c.version;
        std::vector<std::uint8_t> bytes = content::WriteModel(file);
        // The word at byte 32 is the chunk's size and includes its 12-byte head: a payload of 128
        // is stored as 140.
        EXPECT_EQ(ReadU32At(bytes, 32), 12 + c.payload) << std::hex << c.version;
        zuno::CModelData* model = Load(bytes);
        ASSERT_NE(model, nullptr) << std::hex << c.version;
        model->Release();
        // A chunk four bytes short of the payload is cut off inside it.
        bytes.resize(bytes.size() - 4);
        // 12 bytes of head plus the payload less 4, so 128 gives 136. The size word then agrees
        // with the shortened bytes, and it is the read of the payload itself that has to fail.
        const std::uint32_t shorter = c.payload + 8;
        std::memcpy(bytes.data() + 32, &shorter, 4);
        ExpectRefused(bytes, "a read past the end of its part");
    }
}

TEST_F(ModelDataTest, AModelOfOnlyG1MFHasNoTables) {
    zuno::CModelData* model = Load(content::WriteModel());
    ASSERT_NE(model, nullptr);
    // A table whose chunk is absent stays a null pointer and is not an empty table, so code using
    // a model must test the pointer before it reads a count.
    EXPECT_EQ(model->meshGroups, nullptr);
    EXPECT_EQ(model->vertexBuffers, nullptr);
    EXPECT_EQ(model->matrices, nullptr);
    EXPECT_EQ(model->collisionGroups, nullptr);
    EXPECT_EQ(model->clothObjects, nullptr);
    EXPECT_EQ(model->userWord, -1);
    EXPECT_EQ(model->userShort, 1);
    model->Release();
}

TEST_F(ModelDataTest, UnknownChunksAreSkippedBySize) {
    SModelFile file = content::ModelFileOf(content::SampleModelContent());
    SModelChunk unknown;
    unknown.magic = 0x47314D4E;  // G1MN
    unknown.payload = std::vector<std::uint8_t>(40, 0xEE);
    // Placed before the sample's chunks, so the skeleton and everything else after it loads only
    // if the reader moves on by exactly the unknown chunk's size.
    file.chunks.insert(file.chunks.begin(), unknown);
    zuno::CModelData* model = Load(content::WriteModel(file));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshGroups->ListGroup(0, 0)->skeleton->boneCount, 3);
    model->Release();
}

TEST_F(ModelDataTest, CollisionShapesAreNormalisedAndScaledByTheirExtents) {
    content::SModelCollisionShape shape;
    shape.extents = {3.0f, 2.0f, 0.5f};
    // The first three rows are brought to length 1 and multiplied by their extent. Row 0 has
    // length 2 and extent 3, giving 3; row 1 has length 4 and extent 2, giving 2; row 2 is (3, 4,
    // 0) of length 5, which becomes (0.6, 0.8, 0) and, with extent 0.5, (0.3, 0.4, 0).
    shape.local = {2, 0, 0, 0, 0, 0, 4, 0, 3, 4, 0, 0, 7, 8, 9, 1};
    SModelFile file;
    file.chunks = {content::WriteCollisionChunk({{5, {shape}}})};
    zuno::CModelData* model = Load(content::WriteModel(file));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->collisionGroups, nullptr);
    const zuno::S_COLLISION_GROUP& group = (*model->collisionGroups)[0];
    EXPECT_EQ(group.firstWord, 5u);
    ASSERT_EQ(group.shapeCount, 1u);
    const zuno::S_MATRIX44& m = group.shapes[0].local;
    EXPECT_EQ(m.m[0][0], 3.0f) << "(2, 0, 0, 0) with extent 3";
    EXPECT_EQ(m.m[1][2], 2.0f);
    // Compared with a tolerance, as 0.3 and 0.4 have no exact float value; the results of the rows
    // above do.
    EXPECT_FLOAT_EQ(m.m[2][0], 0.3f);
    EXPECT_FLOAT_EQ(m.m[2][1], 0.4f);
    EXPECT_EQ(m.m[3][2], 9.0f) << "the fourth row keeps its values";
    model->Release();

    // X = 0: no collision data, and the next chunk reads normally.
    file.chunks = {content::WriteCollisionChunk({}), content::WriteMatrixChunk({content::IdentityMatrix()})};
    model = Load(content::WriteModel(file));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->collisionGroups, nullptr);
    ASSERT_NE(model->matrices, nullptr);
    EXPECT_EQ(model->matrices->count, 1u);
    model->Release();
}

TEST_F(ModelDataTest, ExtraBoneRecordsNoteALinkedBone) {
    content::SModelExtraBone record;
    record.outer = 3.0f;
    record.inner = 1.0f;
    content::SModelExtraBone linked = record;
    // The two records differ in this one field, so its top bit alone must turn the flag on. The
    // linked record is second in its case, which means the loader has to look beyond the first.
    linked.boneB = 0x80000002;
    const struct {
        std::vector<content::SModelExtraBone> records;
        std::uint32_t linkedFlag;
    } cases[] = {{{record, record}, 0}, {{record, linked}, 1}};
    for (const auto& c : cases) {
        SModelFile file;
        file.chunks = {content::WriteExtraChunk(c.records)};
        zuno::CModelData* model = Load(content::WriteModel(file));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->extraBones, nullptr);
        EXPECT_EQ(model->extraBones->count, 2u);
        EXPECT_EQ(model->extraBones->linked, c.linkedFlag);
        EXPECT_EQ(model->extraBones->records[1].outer, 3.0f);
        model->Release();
    }
    SModelFile empty;
    empty.chunks = {content::WriteExtraChunk({})};
    zuno::CModelData* model = Load(content::WriteModel(empty));
    ASSERT_NE(model, nullptr);
    // A chunk without records leaves the pointer null, the same as having no chunk at all.
    EXPECT_EQ(model->extraBones, nullptr);
    model->Release();
}

TEST_F(ModelDataTest, AnEmptyModelHasAnEmptyPaletteTable) {
    zuno::CModelData* model = zuno::CModelData::CreateEmpty(&heap);
    ASSERT_NE(model, nullptr);
    // Unlike a file without geometry, CreateEmpty makes a real palette table with a count of 0, so
    // it can be read without a null test. The user fields start with the same values as in a
    // loaded model.
    ASSERT_NE(model->palettes, nullptr);
    EXPECT_EQ(model->palettes->count, 0u);
    EXPECT_EQ(model->userWord, -1);
    EXPECT_EQ(model->userShort, 1);
    EXPECT_EQ(model->Release(), 0);
}

TEST_F(ModelDataTest, AClonesSharesTablesAndKeepsItsParentAlive) {
    SModelFile file = content::ModelFileOf(content::SampleModelContent());
    // The sample is given a hair chunk only so that the clone has something to leave out. Its word
    // 1 is 1, which sizes one 28-byte record.
    file.chunks.push_back(
        content::WriteHairChunk(0x30303131, {{{0, 1, 0, 0}, {std::vector<std::uint8_t>(28, 1)}}}));
    zuno::CModelData* model = Load(content::WriteModel(file));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->hairs, nullptr);
    zuno::CDX9VertexStream* vertices = (*model->vertexBuffers)[0].stream;
    zuno::CDX9IndexStream* indices = (*model->indexBuffers)[0].stream;
    zuno::CDX9VertexDeclaration* declaration = (*model->vertexLayouts)[0]->declaration;
    // Taken as a starting value and not assumed to be 1, because equal element lists share one
    // declaration.
    const std::int32_t declarationCount = declaration->GetRefCount();

    zuno::CModelData* clone = model->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent, model);
    // The clone holds a reference to its parent, as the shared tables live in the parent's memory.
    EXPECT_EQ(model->GetRefCount(), 2);
    EXPECT_EQ(clone->meshGroups, model->meshGroups);
    EXPECT_EQ(clone->submeshes, model->submeshes);
    EXPECT_EQ(clone->matrices, model->matrices);
    EXPECT_EQ(clone->boundsMax.y, model->boundsMax.y);
    EXPECT_EQ(clone->hairs, nullptr) << "hair records stay with the parent";
    // Besides the parent, a clone also takes its own reference to each buffer and declaration it
    // can reach.
    EXPECT_EQ(vertices->GetRefCount(), 2);
    EXPECT_EQ(indices->GetRefCount(), 2);
    EXPECT_EQ(declaration->GetRefCount(), declarationCount + 1);

    zuno::CModelData* grandchild = clone->Clone();
    ASSERT_NE(grandchild, nullptr);
    // A clone of a clone points at the clone and not at the first model, so the three form a
    // chain.
    EXPECT_EQ(grandchild->parent, clone);
    // The parent's own last reference goes first; the clones keep every table alive.
    EXPECT_EQ(model->Release(), 1);
    // Still held by the grandchild, so this call drops a count and destroys nothing.
    EXPECT_EQ(clone->Release(), 1);
    // One reference each for the model, the clone and the grandchild: giving up the outside
    // references has freed none of the three.
    EXPECT_EQ(vertices->GetRefCount(), 3);
    EXPECT_EQ(grandchild->submeshes->count, 1u);
    // The last outside reference goes here and the chain unwinds: the grandchild lets go of the
    // clone, and the clone of the first model. TearDown then checks that nothing of the three is
    // left.
    EXPECT_EQ(grandchild->Release(), 0);
}

TEST_F(ModelDataTest, ClonedLayoutsGetTheirOwnDeclarationsAndGoWithTheModel) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    zuno::CDX9VertexDeclaration* declaration = (*model->vertexLayouts)[0]->declaration;
    const std::int32_t before = declaration->GetRefCount();
    // The copy is memory of its own from the heap and holds its own reference to each declaration,
    // so someone has to take charge of it.
    zuno::TModelTable<zuno::S_VERTEX_LAYOUT*>* copy =
        zuno::CloneVertexLayoutTable(model->vertexLayouts, &heap);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 1u);
    const zuno::S_VERTEX_LAYOUT& layout = *(*copy)[0];
    EXPECT_NE(&layout, (*model->vertexLayouts)[0]);
    EXPECT_EQ(layout.bufferCount, 1u);
    EXPECT_EQ(layout.Buffers()[0], 0u);
    // Identical element lists share one declaration.
    EXPECT_EQ(layout.declaration, declaration);
    EXPECT_EQ(declaration->GetRefCount(), before + 1);
    // From here the model owns the copy. Releasing the model must free the table and its
    // declaration reference, or TearDown reports leftovers.
    model->clonedLayouts = copy;
    EXPECT_EQ(model->Release(), 0);
}

TEST_F(ModelDataTest, SettingABufferTableMovesTheReferences) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    zuno::CModelData* other = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(other, nullptr);
    zuno::CDX9IndexStream* ownIndices = (*model->indexBuffers)[0].stream;
    zuno::CDX9VertexStream* otherVertices = (*other->vertexBuffers)[0].stream;
    // An extra reference keeps the stream alive after the model drops it, so that its count can
    // still be read.
    ownIndices->AddRef();
    model->SetIndexBufferTable(other->indexBuffers);
    model->SetVertexBufferTable(other->vertexBuffers);
    // The count was 2, the model's and the test's; replacing the table gives back the model's.
    EXPECT_EQ(ownIndices->GetRefCount(), 1) << "the old table's buffers are released";
    // The table now serves two models, and the setter took a second reference for the new user.
    EXPECT_EQ(otherVertices->GetRefCount(), 2);
    ownIndices->Release();
    model->Release();
    // Destroying the model returns the references it took through the setter and leaves the other
    // model's in place.
    EXPECT_EQ(otherVertices->GetRefCount(), 1);
    other->Release();
}

TEST_F(ModelDataTest, EveryTruncationFailsCleanly) {
    const std::vector<std::uint8_t> bytes = content::WriteSampleModel();
    // Goes through each length from 0 bytes to one byte short of the whole file, so a cut lands
    // inside each head, size word and array in turn.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> part(bytes.begin(),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(size));
        zuno::CModelData* model = Load(part);
        EXPECT_EQ(model, nullptr) << size;
        if (model != nullptr) model->Release();
        // Checked after each length and not just at the end, so the first length that leaks is
        // named and the test stops there.
        ASSERT_EQ(heap.BytesInUse(), 0) << size;
        ASSERT_EQ(d3d9::GetLiveObjects().size(), deviceObjects) << size;
    }
}

TEST_F(ModelDataTest, AnUnderCountingSizingChunkFailsBeforeWritingPastTheBlock) {
    SModelFile file = content::ModelFileOf(content::SampleModelContent());
    std::uint32_t counts[mf::kSizingCounts];
    // These are the counts the chunks really need; the test starts from them and changes just the
    // spare one.
    const std::array<std::uint32_t, 48> derived = content::DeriveSizingCounts(file.chunks);
    std::copy(derived.begin(), derived.end(), counts);
    // The spare count wraps the formula's total down to a block that holds the head and little else.
    counts[mf::kSpareBytesCount] = 0;
    // Unsigned arithmetic wraps on purpose. If the other counts came to 5000, the spare count
    // would be 4294962496, and adding it to 5000 gives 200 again. The loader therefore sees a
    // small block with large table counts, and must notice before it writes beyond the end.
    counts[mf::kSpareBytesCount] = 200 - mf::BlockSize(counts);
    file.sizingCounts.assign(std::begin(counts), std::end(counts));
    ExpectRefused(content::WriteModel(file), "the model block is smaller than its tables");
}

TEST_F(ModelDataTest, MoreThanEightSkeletonsAreRefused) {
    SModelContent model = content::SampleModelContent();
    // Nine equal copies, each valid alone, so the number of skeletons is the one thing wrong.
    // Eight of them must still load.
    model.skeletons.assign(9, model.skeletons[0]);
    ExpectRefused(Write(model), "more than 8 skeletons");
    model.skeletons.resize(8);
    zuno::CModelData* loaded = Load(Write(model));
    ASSERT_NE(loaded, nullptr);
    loaded->Release();
}

TEST_F(ModelDataTest, SkeletonsThatBreakTheirOwnOrderAreRefused) {
    const struct {
        const char* reason;
        // The edits capture nothing, so a plain function pointer can hold them.
        void (*edit)(content::SModelSkeleton&);
    } cases[] = {
        {"a parent after its child", [](content::SModelSkeleton& s) { s.bones[1].parent = 2; }},
        {"a parent after its child", [](content::SModelSkeleton& s) { s.bones[0].parent = 0; }},
        {"a layer bone without a parent", [](content::SModelSkeleton& s) { s.bones[2].parent = -1; }},
        {"layers beyond the pose bones", [](content::SModelSkeleton& s) { s.layerTable = {3}; }},
        {"more layers than layer entries", [](content::SModelSkeleton& s) { s.flags = 2; }},
        {"an id map entry beyond the pose bones", [](content::SModelSkeleton& s) { s.idMap[1] = 3; }},
        {"more pose bones than bone records",
         [](content::SModelSkeleton& s) {
             s.layerTable = {2, 0xFFFE};
         }},
    };
    for (const auto& c : cases) {
        // A fresh sample for each case, so that a single rule is broken at a time and the reason
        // can't come from an earlier edit.
        SModelContent model = content::SampleModelContent();
        c.edit(model.skeletons[0]);
        ExpectRefused(Write(model), c.reason);
    }
}

}  // namespace
