// The terrain: files written by the content writer read back, refused in every damaged form without a byte
// or a device object left, the per-view display list, the material keys, binding the terrain shader and
// the draw passes on the headless device. The sample terrain is one root over four leaves.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/blend_map_terrain_shader.h"
#include "engine/scene/height_field.h"
#include "engine/scene/terrain.h"
#include "engine/scene/terrain_format.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/terrain_writer.h"

namespace {

using zuno::CBlendMapTerrain;
using zuno::CTerrainDisplayList;
using zuno::S_TERRAIN_NODE;
using Counts = zuno::STerrainCountsLayout;
using TerrainShader = zuno::CShaderDecorator<zuno::CBlendMapTerrainShader>;
using PhysicallyBasedShader = zuno::CShaderDecorator<zuno::CPhysicallyBasedBlendMapTerrainShader>;

// The four ASCII digits as a little-endian word, so the last digit weighs most in a comparison:
// "0421" is 0x31323430 and comes out above "0620", 0x30323630.
constexpr std::uint32_t kVersion0420 = 0x30323430;
constexpr std::uint32_t kVersion0620 = 0x30323630;

// A camera at eye looking at target, 90 degrees wide and high, with its view matrix.
zuno::S_CAMERA Camera(const zuno::S_VECTOR4& eye, const zuno::S_VECTOR4& target,
                      float fieldOfView = 1.5707964f) {
    zuno::S_CAMERA camera{};
    camera.eye = eye;
    camera.target = target;
    camera.up = {0.0f, 1.0f, 0.0f, 0.0f};
    const d3d9::D3DXVECTOR3 from{eye.x, eye.y, eye.z};
    const d3d9::D3DXVECTOR3 to{target.x, target.y, target.z};
    const d3d9::D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    // The view is right-handed, so the camera looks down its own negative z axis. The cast relies
    // on both matrix types being sixteen floats in the same row order.
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&camera.view), &from, &to, &up);
    camera.lookAt = camera.view;
    camera.nearClip = 1.0f;
    camera.farClip = 10000.0f;
    camera.fieldOfView = fieldOfView;
    camera.aspect = 1.0f;
    return camera;
}

zuno::S_MATRIX44 Identity() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The sample camera: 1000 units in front of the terrain's near edge, looking along +z.
zuno::S_CAMERA FrontCamera() {
    return Camera({0.0f, 0.0f, -1000.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Copied byte by byte, since the offset into a file image need not be aligned for a 32-bit
    // write.
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// Gives each test a private heap for terrains and a headless device, and counts what is left on
// both. Shaders and their archives use the system allocator instead, so the heap's figure speaks
// for terrains and display lists alone.
class TerrainTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 22;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        // The objects the bare device already has. Later checks compare with this number and not
        // with zero.
        deviceObjects = d3d9::GetLiveObjects().size();
        // The hook is a global, set here and cleared in TearDown so that it does not reach into
        // tests that expect none.
        HeightFieldLoaderHook = zuno::LoadHeightField;
    }

    void TearDown() override {
        HeightFieldLoaderHook = nullptr;
        if (manager != nullptr) {
            // Release returns the references left. A shader that a test forgot to drop before this
            // point would keep the manager above 0.
            EXPECT_EQ(manager->Release(), 0);
        }
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // The caller owns the terrain and releases it. The stream and the bytes are needed for the
    // length of the call only, as the stream is a local.
    CBlendMapTerrain* Load(const std::vector<std::uint8_t>& bytes,
                           zuno::S_TERRAIN_LOAD_FAILURE* failure = nullptr) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return CBlendMapTerrain::CreateFromStream(&stream, device, &heap, failure);
    }

    // A file that must not load: null, nothing left on the heap or the device, and the reason given.
    void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& reason) {
        zuno::S_TERRAIN_LOAD_FAILURE failure{};
        CBlendMapTerrain* terrain = Load(bytes, &failure);
        EXPECT_EQ(terrain, nullptr) << reason;
        // A terrain that loaded by mistake is released, so that it counts as one failure and does
        // not also spoil the leak checks of the cases after it.
        if (terrain != nullptr) terrain->Release();
        EXPECT_EQ(heap.BytesInUse(), 0) << reason;
        EXPECT_EQ(d3d9::GetLiveObjects().size(), deviceObjects) << reason;
        // Stops before a std::string is built from a null pointer. The failure starts out zeroed,
        // so a loader that gives no reason is caught here.
        ASSERT_NE(failure.reason, nullptr) << reason;
        EXPECT_EQ(std::string(failure.reason), reason);
    }

    // A terrain shader over the sample terrain archive, or over that archive with one block of each key given
    // instead of its own, made on a state manager of the test's; released by the caller.
    template <class TShader = TerrainShader>
    TShader* MakeShader(const std::vector<std::uint32_t>& keys = {}) {
        // Made on first use and shared by the shaders of the test, so two shaders of one test run
        // on the same state manager. TearDown releases it.
        if (manager == nullptr) manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        content::SShaderFile file = content::SampleTerrainShaderFile();
        if (!keys.empty()) {
            file.blocks.clear();
            for (const std::uint32_t key : keys) {
                // A block begins with its key, lowest byte first: 0x30000000 becomes 0, 0, 0,
                // 0x30. The order of the keys decides the block indices that binding later writes
                // into the batches.
                file.blocks.push_back({static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                                       static_cast<std::uint8_t>(key >> 16),
                                       static_cast<std::uint8_t>(key >> 24)});
            }
            // There must be as many passes as blocks. Missing ones are filled with copies of the
            // first pass, and surplus ones are cut off.
            file.passes.resize(keys.size(), file.passes.front());
        }
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        zuno::IMemoryAllocator* allocator = system->GetAllocator();
        zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
        EXPECT_NE(archive, nullptr);
        if (archive == nullptr) return nullptr;
        TShader* shader = nullptr;
        // Decided while compiling, because the two creators return different types and the branch
        // not taken would not convert to TShader.
        if constexpr (std::is_same_v<TShader, TerrainShader>) {
            shader = zuno::CreateBlendMapTerrainShader(device, archive, allocator);
        } else {
            shader = zuno::CreatePhysicallyBasedBlendMapTerrainShader(device, archive, allocator);
        }
        // Drops the reference taken here. The shader goes on being used after this, so it may not
        // depend on it.
        archive->Release();
        EXPECT_NE(shader, nullptr);
        return shader;
    }

    static void Drop(zuno::CShader* shader) {
        // Release only counts down and reports what is left; destroying the shader at 0 is up to
        // the caller. Terrains holding the shader must be released or unbound first, or the count
        // stops above 0 and the shader stays.
        if (shader != nullptr && shader->Release() == 0) shader->Destroy();
    }

    // Declared before the heap that works inside it, so it is destroyed after the heap.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    std::size_t deviceObjects = 0;
};

// ---- loading ----

TEST_F(TerrainTest, TheSampleTerrainReadsBackWithItsTreeStreamsPacksAndHeightField) {
    const content::STerrainImage image = content::SampleTerrainImage();
    const std::vector<std::uint8_t> bytes = content::WriteTerrain(image);
    // Filled with a marker beforehand, so the null reason checked below proves that a successful
    // load clears it.
    zuno::S_TERRAIN_LOAD_FAILURE failure{"not set", 0};
    CBlendMapTerrain* terrain = Load(bytes, &failure);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(failure.reason, nullptr);
    EXPECT_EQ(failure.offset, bytes.size()) << "every section read, the packs and the height field included";
    EXPECT_EQ(terrain->GetTypeCode(), 549);
    // One root and four leaves, with one patch per node and five batches per patch, which makes 25
    // batches.
    EXPECT_EQ(terrain->GetCount(Counts::kNodes), 5u);
    EXPECT_EQ(terrain->GetCount(Counts::kLeaves), 4u);
    EXPECT_EQ(terrain->GetCount(Counts::kBatches), 25u);
    EXPECT_EQ(terrain->GetMaterial().textureScale, 0.5f);
    EXPECT_EQ(terrain->GetMaterial().levels, 2);
    EXPECT_EQ(terrain->GetMaterial().colour.w, 1.0f);
    EXPECT_EQ(terrain->GetLayers()[1].tilingV, 8.0f);
    EXPECT_EQ(terrain->GetLayers()[2].specular.w, 8.0f);
    EXPECT_EQ(terrain->GetLayerSets()[0].blendMapSize.x, 0.5f);
    EXPECT_EQ(terrain->GetVertexStride(), 12);

    const S_TERRAIN_NODE* root = terrain->GetRoot();
    // The flag is checked first because the cast to an inner node below is valid for such a node
    // alone; a leaf has no children array to read.
    ASSERT_NE(root->flags & S_TERRAIN_NODE::kFlagInner, 0);
    EXPECT_EQ(root->patch, terrain->GetPatches());
    const auto* inner = static_cast<const zuno::S_TERRAIN_INNER_NODE*>(root);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(inner->children[i], nullptr);
        // Child i of the root is node i + 1 and uses patch i + 1. The display list tests name
        // patches by these numbers.
        EXPECT_EQ(inner->children[i]->patch, terrain->GetPatches() + i + 1);
        EXPECT_EQ(inner->children[i]->depth, 1);
        EXPECT_EQ(inner->children[i]->centre.x, image.nodes[i + 1].centre[0]);
    }
    // The index byte offset becomes an index.
    EXPECT_EQ(terrain->GetPatches()[2].firstIndex, 2 * content::kSampleTerrainBatchesPerPatch * 4);
    // Two patches of four 12-byte vertices come before it, so 96. This offset stays in bytes,
    // while the index offset was divided by the index size: 80 bytes became index 40.
    EXPECT_EQ(terrain->GetPatches()[2].vertexOffset, 2 * 4 * 12u);

    d3d9::SContentView view{};
    ASSERT_TRUE(d3d9::ViewVertexBufferContents(terrain->GetVertexStream()->GetBuffer(), &view));
    EXPECT_EQ(std::memcmp(view.data, image.vertexData.data(), image.vertexData.size()), 0);
    ASSERT_TRUE(d3d9::ViewIndexBufferContents(terrain->GetIndexStream()->GetBuffer(), &view));
    EXPECT_EQ(std::memcmp(view.data, image.indexData.data(), image.indexData.size()), 0);
    EXPECT_EQ(terrain->GetIndexStream()->GetIndexSize(), 2);
    EXPECT_NE(terrain->GetDeclaration(), nullptr);
    ASSERT_NE(terrain->GetTexturePack(1), nullptr);
    EXPECT_EQ(terrain->GetTexturePack(1)->GetRecordCount(), 2u);
    // The sample image carries no fourth pack, and asking for it gives null, not an error.
    EXPECT_EQ(terrain->GetTexturePack(4), nullptr);
    ASSERT_NE(terrain->GetHeightField(), nullptr);
    EXPECT_EQ(terrain->GetHeightField()->GetExtentX(), 400.0f);

    // A device whose depth has 24 bits: 3500 steps of 2^-24.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(terrain->GetDepthBias()), 0x395AC000u);
    EXPECT_EQ(terrain->GetDepthBias(), 3500.0f * std::ldexp(1.0f, -24));
    EXPECT_EQ(terrain->GetDepthBiasFlags(), CBlendMapTerrain::kDepthBiasSet);
    terrain->Release();
    EXPECT_EQ(d3d9::GetLiveObjects().size(), deviceObjects);
}

TEST_F(TerrainTest, VersionsFrom0420To0620LoadAnd0421IsRefused) {
    for (const std::uint32_t version : {kVersion0420, 0x30323530u, kVersion0620}) {
        content::STerrainImage image = content::SampleTerrainImage();
        image.version = version;
        // Given to each version, so that the missing pack in "0420" comes from the version and not
        // from an image without one.
        image.texturePack4 = image.texturePack1;
        const std::vector<std::uint8_t> bytes = content::WriteTerrain(image);
        // "0420" has the short flags block, so the counts follow four bytes earlier.
        EXPECT_EQ(zuno::TerrainCountsOffset(version), version == kVersion0420 ? 32u : 36u);
        CBlendMapTerrain* terrain = Load(bytes);
        ASSERT_NE(terrain, nullptr) << std::hex << version;
        EXPECT_EQ(terrain->GetCount(Counts::kNodes), 5u);
        EXPECT_EQ(terrain->GetTexturePack(4) != nullptr, version != kVersion0420) << "no pack 4 in 0420";
        terrain->Release();
    }
    content::STerrainImage image = content::SampleTerrainImage();
    image.version = 0x31323430;  // "0421": above "0620" as an unsigned number
    ExpectRefused(content::WriteTerrain(image), "an unknown version");
    // The damaged first byte belongs to the file's mark, which is judged apart from the version
    // and has its own reason.
    std::vector<std::uint8_t> bytes = content::WriteTerrain(content::SampleTerrainImage());
    bytes[0] = 'X';
    ExpectRefused(bytes, "not a terrain file");
}

TEST_F(TerrainTest, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> bytes = content::WriteTerrain(content::SampleTerrainImage());
    // Runs over each length from an empty file to one byte short of the whole, so a cut falls
    // inside every section and at each border between sections.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        CBlendMapTerrain* terrain = Load(cut);
        EXPECT_EQ(terrain, nullptr) << size;
        if (terrain != nullptr) terrain->Release();
        // These stop the test at the first leak. What one cut leaves behind would otherwise be
        // reported again for each longer one.
        ASSERT_EQ(heap.BytesInUse(), 0) << size;
        ASSERT_EQ(d3d9::GetLiveObjects().size(), deviceObjects) << size;
    }
}

TEST_F(TerrainTest, DamagedRecordsAreRefused) {
    using Image = content::STerrainImage;
    struct SCase {
        const char* reason;
        void (*damage)(Image&);
    };
    // The limits follow from the sample: nodes 0 to 4, one layer set, three layers, 25 batches,
    // 240 bytes of vertices and 200 of indices. So vertex offset 241 and index offset 202 are just
    // past the end, and an end of 6 takes patch 4 to batch 26. A first index of 0xFFFFFFFF would
    // wrap round to a small number if four were added in 32 bits, so the range check must not be
    // fooled by that.
    const SCase cases[] = {
        {"a child index past the nodes", [](Image& i) { i.nodes[0].children[2] = 5; }},
        {"a child that does not follow its parent", [](Image& i) { i.nodes[0].children[0] = 0; }},
        {"a node with two parents", [](Image& i) { i.nodes[0].children[1] = 1; }},
        {"a node's patch past the patches", [](Image& i) { i.nodes[3].patch = 5; }},
        {"a patch's layer set past the layer sets", [](Image& i) { i.patches[1].layerSet = 1; }},
        {"a patch's layer set past the layer sets", [](Image& i) { i.patches[1].layerSet = -1; }},
        {"a patch's batch range past the batches", [](Image& i) { i.patches[4].end = 6; }},
        {"a patch's batch range past the batches", [](Image& i) { i.patches[4].split2 = 6; }},
        {"a batch of more than three layers", [](Image& i) { i.batches[7].layerCount = 4; }},
        {"a batch layer past the layers", [](Image& i) { i.batches[7].layers[1] = 3; }},
        {"a patch's vertices past the vertex data", [](Image& i) { i.patches[3].vertexOffset = 241; }},
        {"a patch's indices past the index data", [](Image& i) { i.patches[3].indexOffset = 202; }},
        {"a batch's vertices past the vertex data", [](Image& i) { i.batches[24].vertexCount = 5; }},
        {"a batch's indices past the index data", [](Image& i) { i.batches[24].indexCount = 5; }},
        {"a batch's indices past the index data", [](Image& i) { i.batches[20].firstIndex = 0xFFFFFFFF; }},
        {"a texture pack could not be read", [](Image& i) { i.texturePack1.assign(64, 7); }},
        {"the height field could not be read",
         [](Image& i) { i.heightField.resize(i.heightField.size() - 4); }},
    };
    for (const SCase& test : cases) {
        Image image = content::SampleTerrainImage();
        test.damage(image);
        ExpectRefused(content::WriteTerrain(image), test.reason);
    }
}

TEST_F(TerrainTest, AFailureNamesWhereItStopped) {
    content::STerrainImage image = content::SampleTerrainImage();
    image.heightField.resize(image.heightField.size() - 4);
    const std::vector<std::uint8_t> bytes = content::WriteTerrain(image);
    zuno::S_TERRAIN_LOAD_FAILURE failure{};
    EXPECT_EQ(Load(bytes, &failure), nullptr);
    // The height field is the last section. The offset names its start, not the byte at which its
    // data ran out.
    EXPECT_EQ(failure.offset, bytes.size() - image.heightField.size()) << "the height field's start";

    image = content::SampleTerrainImage();
    image.nodes[3].patch = 7;
    EXPECT_EQ(Load(content::WriteTerrain(image), &failure), nullptr);
    // The start of the node records, found by adding up the sections between the vertex format and
    // the nodes. It changes with the number of layers in the sample.
    const std::size_t nodes = zuno::TerrainVertexFormatOffset(image.version) + 28 + 3 * 32 + 48;
    // The root is an inner node of 76 bytes and a leaf has 60; the 16 between them are the four
    // child indices. Nodes 1, 2 and 3 come after the root, hence three times 60.
    EXPECT_EQ(failure.offset, nodes + 76 + 3 * 60) << "the end of node 3";
}

TEST_F(TerrainTest, CountsThatDisagreeWithTheFileAreRefused) {
    const std::vector<std::uint8_t> sample = content::WriteTerrain(content::SampleTerrainImage());
    // Both offsets are for version "0520", so the sample has to be written in a version with that
    // layout for the patched words to hit the counts.
    const std::size_t counts = zuno::TerrainCountsOffset(0x30323530);
    const std::size_t format = zuno::TerrainVertexFormatOffset(0x30323530);
    struct SCase {
        std::size_t at;
        std::uint32_t value;
        bool byte;
        const char* reason;
    };
    // Five leaves are possible with five nodes and fail only against the tree itself, whereas six
    // are refused at once. The count of 0x10000000 overflows 32 bits when multiplied by a record
    // size of 16 or more, so a size computed in 32 bits could come out small and pass.
    const SCase cases[] = {
        // Fewer leaves than the file holds, more, and more than nodes.
        {counts + 4 * Counts::kLeaves, 3, false, "a leaf count other than the counts block's"},
        {counts + 4 * Counts::kLeaves, 5, false, "a leaf count other than the counts block's"},
        {counts + 4 * Counts::kLeaves, 6, false, "more leaves than nodes"},
        {counts + 4 * Counts::kLayerDescriptors, 0x10000000, false,
         "the counts promise more than the file holds"},
        {counts + 4 * Counts::kBatches, 0xFFFFFFFF, false, "the counts promise more than the file holds"},
        // The block holds three elements: any count from 4 up names elements it does not hold.
        {format + 1, 4, true, "more vertex elements than the format block holds"},
        {format + 1, 16, true, "more vertex elements than the format block holds"},
        {format + 1, 17, true, "more vertex elements than the format block holds"},
    };
    for (const SCase& test : cases) {
        std::vector<std::uint8_t> bytes = sample;
        // The number of vertex elements is a single byte. Writing a whole word there would also
        // damage the three bytes after it.
        if (test.byte) {
            bytes[test.at] = static_cast<std::uint8_t>(test.value);
        } else {
            PutU32(bytes, test.at, test.value);
        }
        ExpectRefused(bytes, test.reason);
    }
}

TEST_F(TerrainTest, AChainDeeperThanTheLimitIsRefused) {
    content::STerrainImage image = content::SampleTerrainImage();
    image.nodes.clear();
    image.patches.resize(1);
    image.patches[0].vertexOffset = 0;
    image.patches[0].indexOffset = 0;
    // The bound is included and one is added to it, so the chain has kMaxNodeDepth + 2 nodes. With
    // the root at depth 0, its last node is one level too deep.
    for (std::uint32_t i = 0; i <= CBlendMapTerrain::kMaxNodeDepth + 1; ++i) {
        content::STerrainNode node;
        node.flags = zuno::STerrainNodeLayout::kFlagInner;
        node.children = {static_cast<std::int32_t>(i + 1), -1, -1, -1};
        image.nodes.push_back(node);
    }
    // The last node has no successor to point to. As a leaf it has no children to follow, so its
    // leftover child index does no harm.
    image.nodes.back().flags = 0;
    ExpectRefused(content::WriteTerrain(image), "a quadtree too deep");
    // Without its first node the chain ends exactly at the limit.
    image.nodes.erase(image.nodes.begin());
    image.nodes.back().flags = 0;
    for (content::STerrainNode& node : image.nodes) {
        // The nodes have moved down by one place, so their links must too: the node that was 1 and
        // pointed to 2 is now 0 and points to 1. Otherwise children would be skipped or lie past
        // the end.
        if (node.children[0] > 0) --node.children[0];
    }
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(image));
    ASSERT_NE(terrain, nullptr) << "a chain at the limit";
    terrain->Release();
}

TEST_F(TerrainTest, WithoutAHookTheHeightFieldIsNotRead) {
    // The file still contains its height field. The load has to succeed and leave the pointer
    // null.
    HeightFieldLoaderHook = nullptr;
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(content::SampleTerrainImage()));
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetHeightField(), nullptr);
    terrain->Release();
}

TEST_F(TerrainTest, ATerrainWithoutVertexAndIndexDataLoadsListsNothingAndDrawsNothing) {
    content::STerrainImage image = content::SampleTerrainImage();
    image.vertexData.clear();
    image.indexData.clear();
    for (content::STerrainPatch& patch : image.patches) patch = {patch.firstBatch, 5, 2, 3, 4, 0, 1, 7, 0, 0};
    // Vertex and index counts must be zero as well, because the loader checks each batch against
    // the data, and there is none.
    for (content::STerrainBatch& batch : image.batches)
        batch.vertexCount = batch.firstIndex = batch.indexCount = 0;
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(image));
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetVertexStream(), nullptr);
    EXPECT_EQ(terrain->GetIndexStream(), nullptr);
    CTerrainDisplayList* list = CTerrainDisplayList::Create(16, &heap);
    const zuno::S_CAMERA camera = FrontCamera();
    const zuno::S_MATRIX44 world = Identity();
    // True with an empty list: having nothing to show is not a failure, unlike a missing list.
    EXPECT_TRUE(terrain->BuildDisplayList(list, &camera, &world, 0.0f));
    EXPECT_EQ(list->GetCount(), 0);
    TerrainShader* shader = MakeShader();
    ASSERT_TRUE(terrain->BindShader(shader));
    // Draws are logged by frame, so a frame is opened to have a log that can be seen to stay
    // empty.
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    terrain->DrawColourPass(device, list, nullptr, nullptr);
    terrain->DrawBlendPass(device, list);
    EXPECT_TRUE(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().empty());
    device->EndFrame();
    list->Release();
    // The terrain still holds a reference to the shader. It goes first, so that Drop brings the
    // count to 0.
    terrain->Release();
    Drop(shader);
}

// ---- the display list ----

class TerrainListTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        terrain = Load(content::WriteTerrain(content::SampleTerrainImage()));
        ASSERT_NE(terrain, nullptr);
        list = CTerrainDisplayList::Create(16, &heap);
        ASSERT_NE(list, nullptr);
    }

    void TearDown() override {
        // The entries point at nodes and patches of the terrain, so the list is released before
        // them.
        if (list != nullptr) list->Release();
        if (terrain != nullptr) terrain->Release();
        TerrainTest::TearDown();
    }

    // The listed patches by index, in list order.
    std::vector<std::int64_t> Listed() const {
        std::vector<std::int64_t> patches;
        for (std::int32_t i = 0; i < list->GetCount(); ++i)
            patches.push_back(list->GetEntry(i).patch - terrain->GetPatches());
        return patches;
    }

    std::vector<std::int64_t> Build(const zuno::S_CAMERA& camera, float detail,
                                    const zuno::S_MATRIX44& world = Identity()) {
        // The list is reused by each call. Building starts it afresh, so entries of an earlier
        // camera do not remain.
        EXPECT_TRUE(terrain->BuildDisplayList(list, &camera, &world, detail));
        return Listed();
    }

    CBlendMapTerrain* terrain = nullptr;
    CTerrainDisplayList* list = nullptr;
};

TEST_F(TerrainListTest, DetailChoosesBetweenTheRootAndTheLeaves) {
    // A node is refined when it is nearer than T. Detail 0.2 gives 500, which is below 800, and
    // the root is listed; detail 0.1 gives 1000, and the leaves take its place.
    const zuno::S_CAMERA camera = FrontCamera();
    // The root's near distance is 800; T = 2^(2 - 1) x 100 / (tan 45 x 2 x detail) = 100 / detail.
    struct SCase {
        float detail;
        std::vector<std::int64_t> patches;
    };
    const SCase cases[] = {
        {FLT_MAX, {0}}, {0.2f, {0}}, {0.1f, {1, 2, 3, 4}}, {0.0f, {1, 2, 3, 4}}, {-1.0f, {1, 2, 3, 4}}};
    for (const SCase& test : cases) EXPECT_EQ(Build(camera, test.detail), test.patches) << test.detail;
    // This reads the threshold left by the last case, detail -1. The largest float puts each node
    // inside the limit, and its negative, for the largest detail, puts none there.
    EXPECT_EQ(list->GetThreshold(), FLT_MAX) << "detail <= 0 refines everything";
    Build(camera, FLT_MAX);
    EXPECT_EQ(list->GetThreshold(), -FLT_MAX);
}

TEST_F(TerrainListTest, EntriesCarryTheirDistancesAlongTheViewPlane) {
    Build(FrontCamera(), 0.0f);
    ASSERT_EQ(list->GetCount(), 4);
    const zuno::S_VECTOR4 plane = list->GetViewPlane();
    EXPECT_NEAR(plane.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(plane.z, 1.0f);
    EXPECT_FLOAT_EQ(plane.w, 1000.0f);
    // With the plane (0, 0, 1, 1000) a distance is z + 1000. The two front leaves span z from -200
    // to 0 and the two behind from 0 to 200, which gives these pairs. Leaves side by side share
    // theirs, because x does not count.
    const float expected[4][2] = {{800, 1000}, {800, 1000}, {1000, 1200}, {1000, 1200}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(list->GetEntry(i).nearDistance, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(list->GetEntry(i).farDistance, expected[i][1]) << i;
        EXPECT_EQ(list->GetEntry(i).node->patch, list->GetEntry(i).patch);
    }
    // The terrain moved 500 further away: its space sees the eye 500 further back.
    zuno::S_MATRIX44 world = Identity();
    // Distances are measured in the terrain's own space, so moving the world matrix by 500 raises
    // the plane's constant from 1000 to 1500 and the first near distance from 800 to 1300.
    world.m[3][2] = 500.0f;
    Build(FrontCamera(), 0.0f, world);
    EXPECT_FLOAT_EQ(list->GetViewPlane().w, 1500.0f);
    EXPECT_FLOAT_EQ(list->GetEntry(0).nearDistance, 1300.0f);
}

TEST_F(TerrainListTest, ChildrenAreVisitedFrontToBackByQuadrant) {
    // The quadrant takes 1 for a view towards negative x and 2 for one towards negative z; a
    // component of 0 counts as positive. Patch numbers are child numbers plus one, so the view
    // along -x lists children 1 and 3, the ones at x = 100, as patches 2 and 4 first.
    struct SCase {
        zuno::S_VECTOR4 eye;
        std::int32_t quadrant;
        std::vector<std::int64_t> patches;
    };
    // Leaves: child 0 at (-100, -100), 1 at (100, -100), 2 at (-100, 100), 3 at (100, 100).
    const SCase cases[] = {
        {{0, 0, -1000, 1}, 0, {1, 2, 3, 4}},    // looking along +z
        {{1000, 0, 0, 1}, 1, {2, 4, 1, 3}},     // along -x
        {{0, 0, 1000, 1}, 2, {3, 1, 4, 2}},     // along -z (x is +0)
        {{1000, 0, 1000, 1}, 3, {4, 3, 2, 1}},  // along -x and -z
    };
    for (const SCase& test : cases) {
        EXPECT_EQ(Build(Camera(test.eye, {0, 0, 0, 1}), 0.0f), test.patches) << test.quadrant;
        EXPECT_EQ(list->GetQuadrant(), test.quadrant);
    }
}

// The narrow view of 0.05 radians is about 50 units wide at a distance of 1000. Around x = 100 it
// reaches from 75 to 125 and misses the leaves on the left, which end at x = 0.
TEST_F(TerrainListTest, CulledNodesAFullListAndANullListDropEntries) {
    // Looking away from the terrain sees nothing.
    EXPECT_TRUE(Build(Camera({0, 0, -1000, 1}, {0, 0, -2000, 1}), 0.0f).empty());
    // A narrow view along x = 100 sees only the right-hand leaves.
    EXPECT_EQ(Build(Camera({100, 0, -1000, 1}, {100, 0, 0, 1}, 0.05f), 0.0f),
              (std::vector<std::int64_t>{2, 4}));

    CTerrainDisplayList* small = CTerrainDisplayList::Create(2, &heap);
    const zuno::S_CAMERA camera = FrontCamera();
    const zuno::S_MATRIX44 world = Identity();
    // A full list is no failure: the call still returns true, and the two nearest leaves in
    // visiting order are kept. What does not fit is dropped at the far end.
    ASSERT_TRUE(terrain->BuildDisplayList(small, &camera, &world, 0.0f));
    EXPECT_EQ(small->GetCount(), 2);
    EXPECT_EQ(small->GetEntry(1).patch, terrain->GetPatches() + 2);
    small->Release();
    EXPECT_FALSE(terrain->BuildDisplayList(nullptr, &camera, &world, 0.0f));
}

TEST_F(TerrainTest, NodesWithoutGeometryAreRefinedOrSkipped) {
    content::STerrainImage image = content::SampleTerrainImage();
    image.nodes[0].flags |= zuno::STerrainNodeLayout::kFlagNoGeometry;
    image.nodes[2].flags |= zuno::STerrainNodeLayout::kFlagNoGeometry;
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(image));
    ASSERT_NE(terrain, nullptr);
    CTerrainDisplayList* list = CTerrainDisplayList::Create(8, &heap);
    const zuno::S_CAMERA camera = FrontCamera();
    const zuno::S_MATRIX44 world = Identity();
    // This detail would normally stop at the root. Having nothing to draw itself, the root is
    // opened, and its leaves are listed except for leaf 2, which has neither geometry nor children
    // to fall back on.
    ASSERT_TRUE(terrain->BuildDisplayList(list, &camera, &world, FLT_MAX));
    std::vector<std::int64_t> patches;
    for (std::int32_t i = 0; i < list->GetCount(); ++i)
        patches.push_back(list->GetEntry(i).patch - terrain->GetPatches());
    EXPECT_EQ(patches, (std::vector<std::int64_t>{1, 3, 4})) << "the root is refined, leaf 2 skipped";
    list->Release();
    terrain->Release();
}

// ---- material keys and the shader binding ----

TEST_F(TerrainTest, MaterialKeysAreTheReservedPairThenTheSortedBatchKeysAsRoomAllows) {
    content::STerrainImage image = content::SampleTerrainImage();
    // Two keys occur twice. A key of 0 stands for the reserved block and is not listed by itself.
    // Batches past these six keep the sample's keys, which is how the layer key comes in.
    const std::uint16_t keys[] = {0, 9, 5, 9, 0, 7};
    for (std::size_t i = 0; i < std::size(keys); ++i) image.batches[i].key = keys[i];
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(image));
    ASSERT_NE(terrain, nullptr);
    struct SCase {
        // The room is given in bytes and counts in whole keys, so 7 bytes hold one. With 16 bytes
        // two places remain after the reserved pair; the batches fill them in their order with 9
        // and 5, and sorting follows. The 7 came too late, so the result is 5, 9 and not 5, 7.
        std::int32_t bytes;
        std::vector<std::uint32_t> keys;
    };
    const SCase cases[] = {
        {0, {}},
        {7, {0x10000000}},
        {8, {0x10000000, 0x30000000}},
        {16, {0x10000000, 0x30000000, 5, 9}},
        {64, {0x10000000, 0x30000000, 5, 7, 9, content::kSampleTerrainLayerKey}},
    };
    for (const SCase& test : cases) {
        // The filler would appear in the comparison if the call reported more keys than it wrote.
        std::vector<std::uint32_t> out(16, 0xDEAD);
        const std::int32_t written = terrain->CollectMaterialKeys(out.data(), test.bytes);
        out.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(out, test.keys) << test.bytes;
    }
    terrain->Release();
}

TEST_F(TerrainTest, BindingTurnsKeysIntoBlockIndicesAndBackAndAFailedBindChangesNothing) {
    content::STerrainImage image = content::SampleTerrainImage();
    image.batches[1].key = 7;
    CBlendMapTerrain* terrain = Load(content::WriteTerrain(image));
    ASSERT_NE(terrain, nullptr);
    // Reads the field from the terrain on each call, because binding rewrites it: a key while no
    // shader is bound, the index of a block afterwards.
    const auto keyOf = [terrain](int batch) { return terrain->GetBatches()[batch].key; };

    // This order puts 0x30000000 at block 0, 7 at 1, the layer key at 2 and 0x10000000 at 3. None
    // of the indices equals its key, so a batch left unconverted would be noticed.
    TerrainShader* first = MakeShader({0x30000000, 7, content::kSampleTerrainLayerKey, 0x10000000});
    ASSERT_TRUE(terrain->BindShader(first));
    EXPECT_EQ(terrain->GetShader(), first);
    // One reference belongs to this test and one to the bound terrain.
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(keyOf(0), 3) << "key 0 binds the block of 0x10000000";
    EXPECT_EQ(keyOf(1), 1);
    EXPECT_EQ(keyOf(4), 2);
    std::uint32_t keys[8];
    // The batches hold block indices now, so the keys have to be looked up through the shader.
    // There are four: the reserved pair, 7 and the layer key.
    ASSERT_EQ(terrain->CollectMaterialKeys(keys, sizeof(keys)), 4) << "keys are read back from the blocks";
    EXPECT_EQ(keys[2], 7u);
    EXPECT_EQ(keys[3], content::kSampleTerrainLayerKey);

    // A shader without block 7, and one of the other kind: refused, the first binding stays.
    TerrainShader* lacking = MakeShader({0x10000000, content::kSampleTerrainLayerKey});
    zuno::CBlendMapTerrainShader* other =
        MakeShader<PhysicallyBasedShader>({0x10000000, 0x30000000, 7, content::kSampleTerrainLayerKey});
    for (zuno::CBlendMapTerrainShader* refused :
         {static_cast<zuno::CBlendMapTerrainShader*>(lacking), other}) {
        // The first shader lacks a block that batch 1 needs; the second has every block but is of
        // the wrong kind. The batches must still show the indices of the first binding, so a bind
        // has to find all its blocks before it writes to a batch.
        EXPECT_FALSE(terrain->BindShader(refused));
        EXPECT_EQ(terrain->GetShader(), first);
        EXPECT_EQ(refused->refCount, 1);
        EXPECT_EQ(keyOf(0), 3);
        EXPECT_EQ(keyOf(1), 1);
    }

    // Rebinding to another block order follows the keys; detaching gives the keys back.
    TerrainShader* second = MakeShader({0x10000000, 7, 0x30000000, content::kSampleTerrainLayerKey});
    // Each old index has to go back to its key before it is looked up in the new shader. Batch 4
    // goes from index 2 by way of the layer key to index 3, while batch 1 has index 1 under both.
    ASSERT_TRUE(terrain->BindShader(second));
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(keyOf(0), 0);
    EXPECT_EQ(keyOf(1), 1);
    EXPECT_EQ(keyOf(4), 3);
    ASSERT_TRUE(terrain->BindShader(nullptr));
    EXPECT_EQ(terrain->GetShader(), nullptr);
    // Detaching gives back 0, the key as the file had it, and not the 0x10000000 that 0 was bound
    // to.
    EXPECT_EQ(keyOf(0), 0);
    EXPECT_EQ(keyOf(1), 7);
    EXPECT_EQ(keyOf(4), content::kSampleTerrainLayerKey);
    EXPECT_EQ(second->refCount, 1);

    // A physically based terrain takes only the physically based kind.
    image.physicallyBased = 1;
    CBlendMapTerrain* based = Load(content::WriteTerrain(image));
    ASSERT_NE(based, nullptr);
    // The shader's blocks would fit; it is refused because the terrain is physically based and the
    // shader is not.
    EXPECT_FALSE(based->BindShader(second));
    EXPECT_TRUE(based->BindShader(other));
    based->Release();
    EXPECT_EQ(other->refCount, 1);
    // Unbound by now, so it has no claim on the shaders, and each of them is down to the reference
    // dropped below.
    terrain->Release();
    for (zuno::CShader* shader : std::initializer_list<zuno::CShader*>{first, lacking, other, second})
        Drop(shader);
}

// ---- drawing ----

TEST_F(TerrainTest, TheSampleTreesStageTerrainFileHoldsATerrainAndTheShaderThatDrawsIt) {
    content::ArchiveContent archives;
    content::AddSampleTerrain(archives);
    const std::vector<std::uint8_t>& file = archives.at(content::kSampleStageTerrainFileId).bytes;
    std::uint32_t table[3];
    ASSERT_GE(file.size(), sizeof(table));
    std::memcpy(table, file.data(), sizeof(table));
    ASSERT_EQ(table[0], 2u) << "two sections";
    // The file starts with the number of sections and their offsets. The order of the offsets is
    // checked before they are used to cut the file, since a reversed pair would make an invalid
    // range.
    ASSERT_TRUE(table[1] <= table[2] && table[2] <= file.size());

    const std::vector<std::uint8_t> terrainBytes(file.begin() + table[1], file.begin() + table[2]);
    CBlendMapTerrain* terrain = Load(terrainBytes);
    ASSERT_NE(terrain, nullptr);
    if (manager == nullptr) manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    zuno::CByteArrayInputStream stream;
    // The second section has no end of its own in the table, so the shader archive runs to the end
    // of the file.
    stream.SetData(file.data() + table[2], static_cast<std::uint32_t>(file.size() - table[2]));
    zuno::IMemoryAllocator* allocator = system->GetAllocator();
    zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
    ASSERT_NE(archive, nullptr);
    TerrainShader* shader = zuno::CreateBlendMapTerrainShader(device, archive, allocator);
    archive->Release();
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(terrain->BindShader(shader));

    CTerrainDisplayList* list = CTerrainDisplayList::Create(8, &heap);
    const zuno::S_CAMERA camera = FrontCamera();
    const zuno::S_MATRIX44 world = Identity();
    ASSERT_TRUE(terrain->BuildDisplayList(list, &camera, &world, 0.0f));
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    terrain->DrawColourPass(device, list, nullptr, nullptr);
    terrain->DrawBlendPass(device, list);
    // Each leaf draws one colour batch of its morph class and its blend batch.
    EXPECT_EQ(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(), 8u);
    device->EndFrame();
    list->Release();
    terrain->Release();
    Drop(shader);
}

// A frame is left open by SetUp with a shader bound and four patches listed, so a test can draw at
// once and read the frame's log. Draws are compared as index start, primitive count and vertex
// stream offset, which together name the patch and the batch.
class TerrainDrawTest : public TerrainTest {
protected:
    // Leaf levels and flags chosen so that the colour pass meets each range rule: patch 1 (level 0, near)
    // morph class 1, patch 2 (near) class 2, patch 3 (far) class 3, patch 4 only the first colour range;
    // patch 3 has two blend batches.
    void SetUp() override {
        TerrainTest::SetUp();
        content::STerrainImage image = content::SampleTerrainImage();
        image.patches[1].level = 0;
        // The blend batches run from 1 up to this value, not including it, so 3 gives patch 3 the
        // batches 1 and 2 in place of batch 1 alone.
        image.patches[3].split1 = 3;
        image.patches[4].flags =
            zuno::STerrainPatchLayout::kFlagBlendBatches | zuno::STerrainPatchLayout::kFlagColourRange1;
        terrain = Load(content::WriteTerrain(image));
        ASSERT_NE(terrain, nullptr);
        shader = MakeShader();
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(terrain->BindShader(shader));
        list = CTerrainDisplayList::Create(16, &heap);
        const zuno::S_CAMERA camera = FrontCamera();
        const zuno::S_MATRIX44 world = Identity();
        // T = 900: the root (near 800) is refined; leaves at level 1 morph between 750 and 900.
        ASSERT_TRUE(
            terrain->BuildDisplayList(list, &camera, &world, 100.0f / (900.0f * std::tan(0.7853982f))));
        ASSERT_EQ(list->GetCount(), 4);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    }

    void TearDown() override {
        // SetUp can stop before the frame is begun, so the device is asked first. The null checks
        // below serve the same purpose.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        if (list != nullptr) list->Release();
        if (terrain != nullptr) terrain->Release();
        // Comes after the terrain's release, which gives up the reference taken by BindShader.
        Drop(shader);
        TerrainTest::TearDown();
    }

    struct SDraw {
        std::uint32_t startIndex;
        std::uint32_t primitives;
        std::uint32_t streamOffset;

        bool operator==(const SDraw&) const = default;
    };

    std::vector<SDraw> Draws() const {
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        std::vector<SDraw> draws;
        // What is the same for every terrain draw is checked here, so the list returned holds just
        // what tells one from another. A strip over four indices is two triangles.
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            EXPECT_EQ(draw.kind, d3d9::EDrawKind::IndexedPrimitive);
            EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
            EXPECT_EQ(draw.firstVertex, 0u);
            EXPECT_EQ(draw.vertexCount, 4u);
            EXPECT_EQ(draw.baseVertexIndex, 0);
            EXPECT_EQ(log.StreamStride(draw, 0), 12u);
            // The base vertex stays 0 and the stream offset moves instead, by 48 bytes per patch.
            // That offset is therefore what identifies the patch's vertices.
            draws.push_back({draw.startIndex, draw.primitiveCount, log.Bindings(draw).streams[0].offset});
        }
        return draws;
    }

    // Alpha blending, alpha test and depth writing as each draw of the frame saw them.
    struct SStates {
        d3d9::DWORD alphaBlend;
        d3d9::DWORD alphaTest;
        d3d9::DWORD depthWrite;

        bool operator==(const SStates&) const = default;
    };

    std::vector<SStates> States() const {
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        std::vector<SStates> states;
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            states.push_back({log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE),
                              log.RenderState(draw, d3d9::D3DRS_ALPHATESTENABLE),
                              log.RenderState(draw, d3d9::D3DRS_ZWRITEENABLE)});
        }
        return states;
    }

    // Batch j of patch p: 5 batches of 4 indices per patch, 4 vertices of 12 bytes per patch.
    static SDraw Batch(std::uint32_t p, std::uint32_t j) { return {20 * p + 4 * j, 2, 48 * p}; }

    CBlendMapTerrain* terrain = nullptr;
    TerrainShader* shader = nullptr;
    CTerrainDisplayList* list = nullptr;
};

TEST_F(TerrainDrawTest, TheColourPassDrawsOneRangePerMorphClass) {
    terrain->DrawColourPass(device, list, nullptr, nullptr);
    // Patches 1, 2 and 3 take their batch from morph class 1, 2 and 3, which is batch 2, 3 and 4.
    // Patch 4 is as far away as patch 3 but draws batches 2 and 3 because of its flags. Batch(2,
    // 3), for example, starts at index 52 with a stream offset of 96.
    EXPECT_EQ(Draws(), (std::vector<SDraw>{Batch(1, 2), Batch(2, 3), Batch(3, 4), Batch(4, 2), Batch(4, 3)}));
    for (const SStates& states : States())
        EXPECT_EQ(states.alphaTest, 0u) << "the opaque pass tests no alpha";
    EXPECT_EQ(shader->pack1, nullptr) << "pack 1 is taken back after the pass";
    EXPECT_EQ(shader->pack2, nullptr);
    // Lending the pack to the shader must not leave a reference behind: the one counted here is
    // the terrain's own.
    EXPECT_EQ(terrain->GetTexturePack(1)->GetRefCount(), 1);
}

TEST_F(TerrainDrawTest, TheBlendPassDrawsTheBlendBatchesOpaqueFirstThenBlended) {
    terrain->DrawBlendPass(device, list);
    EXPECT_EQ(Draws(), (std::vector<SDraw>{Batch(1, 1), Batch(2, 1), Batch(3, 1), Batch(3, 2), Batch(4, 1)}));
    // A patch's first blend batch lays down depth unblended; the ones after it blend over it.
    const SStates first = {0, 0, 1};
    // Blended and alpha-tested, without writing depth, so these pixels leave the depth of the
    // first batch as it is.
    const SStates blended = {1, 1, 0};
    // The fifth draw is the first blend batch of patch 4 and is opaque again, so the states
    // changed for patch 3's second batch have to be put back.
    EXPECT_EQ(States(), (std::vector<SStates>{first, first, first, blended, first}));
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    ASSERT_EQ(log.Draws().size(), 5u);
    // Compare function 5 is D3DCMP_GREATER. With a reference of 0 it drops the pixels whose alpha
    // is exactly 0 and keeps the rest.
    EXPECT_EQ(log.RenderState(log.Draws()[3], d3d9::D3DRS_ALPHAFUNC), 5u) << "greater";
    EXPECT_EQ(log.RenderState(log.Draws()[3], d3d9::D3DRS_ALPHAREF), 0u);
}

TEST_F(TerrainDrawTest, NothingIsDrawnWithoutAShaderOrForAnEmptyList) {
    CTerrainDisplayList* empty = CTerrainDisplayList::Create(4, &heap);
    terrain->DrawColourPass(device, empty, nullptr, nullptr);
    terrain->DrawBlendPass(device, empty);
    empty->Release();
    // From here on the list has four entries again but no shader is bound, so each of the two
    // conditions is tried without the other.
    ASSERT_TRUE(terrain->BindShader(nullptr));
    terrain->DrawColourPass(device, list, nullptr, nullptr);
    terrain->DrawBlendPass(device, list);
    terrain->DrawSecondaryPass(device, list);
    EXPECT_TRUE(Draws().empty());
}

}  // namespace
