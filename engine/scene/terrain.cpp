// Loading a terrain file, its material keys, the per-view display list, the shader binding and the draw
// passes.
#include "engine/scene/terrain.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/blend_map_terrain_shader.h"
#include "engine/scene/height_field.h"
#include "engine/scene/terrain_format.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Used for both the terrain block and the node table that lives only while nodes are read.
constexpr S_ALLOCATION_INFO kTerrainAllocInfo = {kTerrainAllocationTag, 0};

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
constexpr std::uint64_t AlignUp(std::uint64_t value) {
    return (value + 15) & ~std::uint64_t{15};
}

// Returns null when no allocator is given and no system exists; Load and
// CTerrainDisplayList::Create both test for that.
IMemoryAllocator* AllocatorOrDefault(IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

S_VECTOR4 LoadVector(const std::uint8_t* at) {
    return {LoadF32(at), LoadF32(at + 4), LoadF32(at + 8), LoadF32(at + 12)};
}

// Batches from the patch's first that any pass mode can draw.
std::uint32_t TerrainPatchBatchSpan(const S_TERRAIN_PATCH& patch) {
    // The splits are not required to be in order or below end, so the largest of the four bounds
    // the ranges BatchRange can return. With end 5 and splits 2, 3 and 4 the span is 5.
    return std::max({std::uint32_t{patch.end}, std::uint32_t{patch.split1}, std::uint32_t{patch.split2},
                     std::uint32_t{patch.split3}});
}

// What the node pass keeps of each node until the children become pointers.
struct SNodeSlot {
    // Leaves and inner nodes differ in size, so a node's address can't be worked out from its file
    // index; this table keeps it.
    S_TERRAIN_NODE* node;
    // Node indices as the file gives them, with -1 for no child.
    std::int32_t children[4];
    // Set once a parent has taken the node, which is how a second parent is noticed.
    bool claimed;
};

}  // namespace

// ---- loading -------------------------------------------------------------------------------------------

// Reads one file in order; every count, index, offset and span the file gives is checked before use.
class CTerrainReader {
public:
    CTerrainReader(IInputStream* stream, S_TERRAIN_LOAD_FAILURE* failure)
        : stream(stream), failure(failure) {}

    CBlendMapTerrain* Load(CDX9GraphicsDevice* device, IMemoryAllocator* allocator);

private:
    using Counts = STerrainCountsLayout;

    // Returns false so that a check can end with return Fail(...). The position reported is the
    // number of bytes consumed so far, not the offset of the bad field.
    bool Fail(const char* reason) {
        if (failure != nullptr) *failure = {reason, position};
        return false;
    }
    bool Read(void* out, std::uint32_t bytes) {
        // A short read is a failure, and position moves on only after a full one.
        if (stream->Read(out, 0, bytes) != bytes) return Fail("the stream ended");
        position += bytes;
        return true;
    }
    std::uint32_t Count(std::uint32_t word) const { return counts[word]; }
    // Sizes other than 2 count as 4. The material must have been read first, since the size byte
    // comes from there.
    std::uint32_t IndexBytes() const { return terrain->material.indexSize == 2 ? 2 : 4; }

    bool ReadHead();
    bool CheckCounts(std::uint64_t* blockBytes);
    // Sets terrain, which the readers below write into.
    void Place(void* block);
    bool ReadMaterial();
    bool ReadVertexFormat();
    bool ReadLayers();
    bool ReadNodes();
    bool LinkNodes(SNodeSlot* slots);
    bool ReadPatches();
    bool ReadBatches();
    bool ReadStreamOffsets();
    bool CheckBatchSpans();
    bool CreateDeclaration(CDX9GraphicsDevice* device);
    bool CreateStreams(CDX9GraphicsDevice* device);
    bool ReadOptionalSections(CDX9GraphicsDevice* device);
    bool ReadTexturePack(CDX9GraphicsDevice* device, CDX9TexContext** pack);
    void Advanced(std::uint64_t remainingBefore);

    IInputStream* stream;
    S_TERRAIN_LOAD_FAILURE* failure;
    // Bytes consumed from the stream, reported with a failure and with a success.
    std::uint64_t position = 0;
    std::uint32_t version = 0;
    std::uint32_t flagWords[STerrainFlagsLayout::kWords] = {};
    std::uint32_t counts[Counts::kWords] = {};
    // Null until Place has run.
    CBlendMapTerrain* terrain = nullptr;
    IMemoryAllocator* allocator = nullptr;
    std::uint8_t elementCount = 0;
    // Held here from ReadVertexFormat until CreateDeclaration turns them into a device object.
    S_DX9_VERTEX_ELEMENT elements[STerrainVertexFormatLayout::kMaxElements] = {};
};

bool CTerrainReader::ReadHead() {
    std::uint8_t head[8];
    if (!Read(head, sizeof(head))) return false;
    if (LoadU32(head) != kTerrainMagic) return Fail("not a terrain file");
    version = LoadU32(head + 4);
    if (version < kTerrainVersionFirst || version > kTerrainVersionLast) return Fail("an unknown version");
    // Zeroed first because the size of the flag block depends on the version: words that a shorter
    // block lacks read as 0, which means the section is absent.
    std::uint8_t words[STerrainFlagsLayout::kWords * 4] = {};
    if (!Read(words, TerrainFlagsBytes(version))) return false;
    for (std::uint32_t i = 0; i < STerrainFlagsLayout::kWords; ++i) flagWords[i] = LoadU32(words + 4 * i);
    std::uint8_t countBytes[Counts::kWords * 4];
    if (!Read(countBytes, sizeof(countBytes))) return false;
    for (std::uint32_t i = 0; i < Counts::kWords; ++i) counts[i] = LoadU32(countBytes + 4 * i);
    return true;
}

// The block holds the object, then the layers, layer sets, nodes (C3 leaves, the rest inner), patches and
// batches. Its size is checked against what the stream can still deliver before anything is allocated.
bool CTerrainReader::CheckCounts(std::uint64_t* blockBytes) {
    using N = STerrainNodeLayout;
    // The inner node count is found by subtraction below and would wrap around without this test.
    if (Count(Counts::kLeaves) > Count(Counts::kNodes)) return Fail("more leaves than nodes");
    const std::uint64_t leaves = Count(Counts::kLeaves);
    const std::uint64_t inner = Count(Counts::kNodes) - leaves;
    // The least the file must still hold; the optional sections are not counted. The sum is
    // 64-bit, so large 32-bit counts can't wrap it into a small number.
    const std::uint64_t fileBytes =
        STerrainMaterialLayout::kBytes + STerrainVertexFormatLayout::kBytes +
        std::uint64_t{Count(Counts::kLayerDescriptors)} * STerrainLayerLayout::kBytes +
        std::uint64_t{Count(Counts::kLayerSets)} * STerrainLayerSetLayout::kBytes +
        leaves * (N::kHeadBytes + N::kLeafTailBytes) + inner * (N::kHeadBytes + N::kInnerTailBytes) +
        std::uint64_t{Count(Counts::kPatches)} *
            (STerrainPatchLayout::kBytes + STerrainPatchLayout::kStreamOffsetBytes) +
        std::uint64_t{Count(Counts::kBatches)} * STerrainBatchLayout::kBytes + Count(Counts::kVertexBytes) +
        Count(Counts::kIndexBytes);
    const std::uint64_t remaining = stream->GetRemaining();
    // A stream that can't tell its remaining length skips this test, and a short file then fails
    // in Read.
    if (remaining != IInputStream::kUnknownRemaining && fileBytes > remaining) {
        return Fail("the counts promise more than the file holds");
    }
    *blockBytes = AlignUp(sizeof(CBlendMapTerrain)) +
                  AlignUp(std::uint64_t{Count(Counts::kLayerDescriptors)} * sizeof(S_TERRAIN_LAYER)) +
                  AlignUp(std::uint64_t{Count(Counts::kLayerSets)} * sizeof(S_TERRAIN_LAYER_SET)) +
                  AlignUp(leaves * sizeof(S_TERRAIN_NODE) + inner * sizeof(S_TERRAIN_INNER_NODE)) +
                  AlignUp(std::uint64_t{Count(Counts::kPatches)} * sizeof(S_TERRAIN_PATCH)) +
                  AlignUp(std::uint64_t{Count(Counts::kBatches)} * sizeof(S_TERRAIN_BATCH));
    // The size is later cast to the allocator's signed 32-bit argument.
    if (*blockBytes > INT_MAX) return Fail("the terrain does not fit one block");
    return true;
}

// Walks the block in the order and with the sizes that CheckCounts added up. A change to one must
// be made in the other, or the arrays overlap or run past the end.
void CTerrainReader::Place(void* block) {
    terrain = new (block) CBlendMapTerrain(allocator);
    std::memcpy(terrain->counts, counts, sizeof(counts));
    auto* at = static_cast<std::uint8_t*>(block) + AlignUp(sizeof(CBlendMapTerrain));
    terrain->layers = reinterpret_cast<S_TERRAIN_LAYER*>(at);
    at += AlignUp(std::uint64_t{Count(Counts::kLayerDescriptors)} * sizeof(S_TERRAIN_LAYER));
    terrain->layerSets = reinterpret_cast<S_TERRAIN_LAYER_SET*>(at);
    at += AlignUp(std::uint64_t{Count(Counts::kLayerSets)} * sizeof(S_TERRAIN_LAYER_SET));
    // The node area begins with node 0, which is therefore the root. A terrain without nodes gets
    // a null root, and BuildDisplayList then visits nothing.
    terrain->root = Count(Counts::kNodes) > 0 ? reinterpret_cast<S_TERRAIN_NODE*>(at) : nullptr;
    const std::uint64_t leaves = Count(Counts::kLeaves);
    // Room for five nodes of which four are leaves is four small structures and one large one, in
    // whatever order the file mixes them.
    at += AlignUp(leaves * sizeof(S_TERRAIN_NODE) +
                  (Count(Counts::kNodes) - leaves) * sizeof(S_TERRAIN_INNER_NODE));
    terrain->patches = reinterpret_cast<S_TERRAIN_PATCH*>(at);
    at += AlignUp(std::uint64_t{Count(Counts::kPatches)} * sizeof(S_TERRAIN_PATCH));
    terrain->batches = reinterpret_cast<S_TERRAIN_BATCH*>(at);
}

// Must run before anything that calls IndexBytes. BuildDisplayList later uses the finest patch
// size and the level count to choose the detail, and BindShader compares the physicallyBased byte
// with the shader's kind.
bool CTerrainReader::ReadMaterial() {
    using M = STerrainMaterialLayout;
    std::uint8_t bytes[M::kBytes];
    if (!Read(bytes, sizeof(bytes))) return false;
    S_TERRAIN_MATERIAL& material = terrain->material;
    // Copied as raw bytes: the start of the record is handed to the shader as it stands in
    // DrawPasses.
    std::memcpy(material.data, bytes + M::kMaterialData, M::kMaterialDataBytes);
    material.featureWord = LoadU32(bytes + M::kFeatureWord);
    material.colour = LoadVector(bytes + M::kColour);
    std::memcpy(material.carried1, bytes + M::kColour + 16, sizeof(material.carried1));
    material.textureScale = LoadF32(bytes + M::kTextureScale);
    material.finestPatchSize = LoadF32(bytes + M::kFinestPatchSize);
    std::memcpy(material.carried2, bytes + M::kFinestPatchSize + 4, sizeof(material.carried2));
    material.levels = bytes[M::kLevels];
    material.carried3 = bytes[M::kLevels + 1];
    material.indexSize = bytes[M::kIndexSize];
    material.physicallyBased = bytes[M::kPhysicallyBased];
    return true;
}

bool CTerrainReader::ReadVertexFormat() {
    using V = STerrainVertexFormatLayout;
    std::uint8_t bytes[V::kBytes];
    if (!Read(bytes, sizeof(bytes))) return false;
    terrain->vertexStride = bytes[V::kStride];
    elementCount = bytes[V::kElementCount];
    // The block has room for three elements; a larger count would name elements it does not hold.
    if (elementCount > V::kMaxElements) return Fail("more vertex elements than the format block holds");
    for (std::uint32_t i = 0; i < elementCount; ++i) {
        const std::uint8_t* at = bytes + V::kElements + i * V::kElementBytes;
        elements[i] = {LoadU16(at + V::kElementStream),
                       LoadU16(at + V::kElementOffset),
                       static_cast<std::int8_t>(at[V::kElementType]),
                       at[V::kElementMethod],
                       static_cast<std::int8_t>(at[V::kElementUsage]),
                       at[V::kElementUsageIndex]};
    }
    return true;
}

bool CTerrainReader::ReadLayers() {
    using L = STerrainLayerLayout;
    for (std::uint32_t i = 0; i < Count(Counts::kLayerDescriptors); ++i) {
        std::uint8_t bytes[L::kBytes];
        if (!Read(bytes, sizeof(bytes))) return false;
        S_TERRAIN_LAYER& layer = terrain->layers[i];
        // Cleared first so that fields the file doesn't give are 0.
        layer = {};
        // The 16 bits are taken as signed, so 0xFFFF becomes -1.
        layer.texture = static_cast<std::int16_t>(LoadU16(bytes + L::kTexture));
        layer.secondTexture = static_cast<std::int16_t>(LoadU16(bytes + L::kSecondTexture));
        layer.flags = bytes[L::kFlags];
        layer.tilingU = LoadF32(bytes + L::kTilingU);
        layer.tilingV = LoadF32(bytes + L::kTilingV);
        layer.specular = LoadVector(bytes + L::kSpecular);
    }
    using S = STerrainLayerSetLayout;
    for (std::uint32_t i = 0; i < Count(Counts::kLayerSets); ++i) {
        std::uint8_t bytes[S::kBytes];
        if (!Read(bytes, sizeof(bytes))) return false;
        S_TERRAIN_LAYER_SET& set = terrain->layerSets[i];
        set = {};
        set.heightScale = LoadF32(bytes + S::kHeightScale);
        set.heightOffset = LoadF32(bytes + S::kHeightOffset);
        set.packIndex = static_cast<std::int16_t>(LoadU16(bytes + S::kPackIndex));
        set.pack2Base = static_cast<std::int16_t>(LoadU16(bytes + S::kPack2Base));
        set.texSizeFar = LoadVector(bytes + S::kTexSizeFar);
        set.blendMapSize = LoadVector(bytes + S::kBlendMapSize);
    }
    return true;
}

// Places leaves and inner nodes one after another in the block and records where each went.
// Children are linked in a second pass, because a child's address is not known until it has been
// placed.
bool CTerrainReader::ReadNodes() {
    using N = STerrainNodeLayout;
    const std::uint32_t nodeCount = Count(Counts::kNodes);
    // Nothing to place, and the root is already null.
    if (nodeCount == 0) return true;
    auto* slots = static_cast<SNodeSlot*>(
        allocator->Allocate(static_cast<std::int32_t>(nodeCount * sizeof(SNodeSlot)), &kTerrainAllocInfo));
    if (slots == nullptr) return Fail("no memory for the node table");
    const std::uint32_t leafRoom = Count(Counts::kLeaves);
    const std::uint32_t innerRoom = nodeCount - leafRoom;
    std::uint32_t leaves = 0;
    std::uint32_t inner = 0;
    auto* at = reinterpret_cast<std::uint8_t*>(terrain->root);
    bool ok = true;
    for (std::uint32_t i = 0; i < nodeCount && ok; ++i) {
        // Large enough for the longer of the two tails; the flags in the head tell which one
        // follows.
        std::uint8_t bytes[N::kHeadBytes + N::kInnerTailBytes];
        if (!Read(bytes, N::kHeadBytes)) {
            ok = false;
            break;
        }
        const std::uint8_t flags = bytes[N::kFlags];
        // This bit decides the tail's length, the room that is used up and the step to the next
        // node, so all three stay in agreement.
        const bool isInner = (flags & N::kFlagInner) != 0;
        // The block was sized by the counts block: a node past its kind's room fails before it is placed.
        if (isInner ? inner == innerRoom : leaves == leafRoom) {
            // The loop breaks instead of returning, here and at the other failures, so that the
            // node table is freed below.
            ok = Fail("a leaf count other than the counts block's");
            break;
        }
        if (!Read(bytes + N::kHeadBytes, isInner ? N::kInnerTailBytes : N::kLeafTailBytes)) {
            ok = false;
            break;
        }
        auto* node = reinterpret_cast<S_TERRAIN_NODE*>(at);
        node->centre = LoadVector(bytes + N::kCentre);
        node->halfExtents[0] = LoadF32(bytes + N::kHalfExtents);
        node->halfExtents[1] = LoadF32(bytes + N::kHalfExtents + 4);
        node->halfExtents[2] = LoadF32(bytes + N::kHalfExtents + 8);
        node->flags = flags;
        node->depth = 0;
        node->patch = nullptr;
        // The patch index is looked at only when the node has geometry; otherwise patch stays
        // null, which Visit takes as nothing to draw.
        if ((flags & N::kFlagNoGeometry) == 0) {
            const std::uint32_t patch = LoadU32(bytes + N::kPatch);
            if (patch >= Count(Counts::kPatches)) {
                ok = Fail("a node's patch past the patches");
                break;
            }
            node->patch = terrain->patches + patch;
        }
        slots[i] = {node, {-1, -1, -1, -1}, false};
        if (isInner) {
            auto* innerNode = static_cast<S_TERRAIN_INNER_NODE*>(node);
            for (std::uint32_t c = 0; c < N::kChildCount; ++c) {
                const std::int32_t child = LoadS32(bytes + N::kHeadBytes + N::kChildren + 4 * c);
                // All negative indices mean no child and are stored as -1.
                slots[i].children[c] = child < 0 ? -1 : child;
                // Null until LinkNodes fills it in, so an absent child stays null and is skipped
                // by Visit.
                innerNode->children[c] = nullptr;
            }
            ++inner;
            at += sizeof(S_TERRAIN_INNER_NODE);
        } else {
            ++leaves;
            at += sizeof(S_TERRAIN_NODE);
        }
    }
    if (ok) ok = LinkNodes(slots);
    allocator->Free(slots);
    return ok;
}

// Children always follow their parent and have one parent each, so the tree has no cycle and no shared
// subtree, and its depth is bounded: the traversal can neither loop nor explode.
bool CTerrainReader::LinkNodes(SNodeSlot* slots) {
    const std::uint32_t nodeCount = Count(Counts::kNodes);
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        if ((slots[i].node->flags & S_TERRAIN_NODE::kFlagInner) == 0) continue;
        auto* node = static_cast<S_TERRAIN_INNER_NODE*>(slots[i].node);
        for (std::uint32_t c = 0; c < 4; ++c) {
            const std::int32_t child = slots[i].children[c];
            if (child < 0) continue;
            if (static_cast<std::uint32_t>(child) >= nodeCount) return Fail("a child index past the nodes");
            // A node naming itself is refused here as well.
            if (static_cast<std::uint32_t>(child) <= i)
                return Fail("a child that does not follow its parent");
            if (slots[child].claimed) return Fail("a node with two parents");
            // Visit calls itself once per level, so this limit also bounds its recursion.
            if (node->depth >= CBlendMapTerrain::kMaxNodeDepth) return Fail("a quadtree too deep");
            slots[child].claimed = true;
            // Parents come before their children, so a node's own depth is final by the time its
            // children are reached. A node that no parent claims stays out of the tree.
            slots[child].node->depth = static_cast<std::uint8_t>(node->depth + 1);
            node->children[c] = slots[child].node;
        }
    }
    return true;
}

// Reads the patch records; their vertex and index offsets come from a separate table behind the
// batches and are 0 until ReadStreamOffsets.
bool CTerrainReader::ReadPatches() {
    using P = STerrainPatchLayout;
    for (std::uint32_t i = 0; i < Count(Counts::kPatches); ++i) {
        std::uint8_t bytes[P::kBytes];
        if (!Read(bytes, sizeof(bytes))) return false;
        S_TERRAIN_PATCH& patch = terrain->patches[i];
        patch = {LoadU32(bytes + P::kFirstBatch),
                 LoadU16(bytes + P::kEnd),
                 LoadU16(bytes + P::kSplit1),
                 LoadU16(bytes + P::kSplit2),
                 LoadU16(bytes + P::kSplit3),
                 static_cast<std::int16_t>(LoadU16(bytes + P::kLayerSet)),
                 bytes[P::kLevel],
                 bytes[P::kFlags],
                 0,
                 0};
        // DrawPatch indexes layerSets with this value without a test, so a patch must name a real
        // set.
        if (patch.layerSet < 0 || static_cast<std::uint32_t>(patch.layerSet) >= Count(Counts::kLayerSets)) {
            return Fail("a patch's layer set past the layer sets");
        }
        // A patch with firstBatch 10 and a span of 6 needs at least 16 batches. The 64-bit sum
        // can't wrap.
        if (std::uint64_t{patch.firstBatch} + TerrainPatchBatchSpan(patch) > Count(Counts::kBatches)) {
            return Fail("a patch's batch range past the batches");
        }
    }
    return true;
}

bool CTerrainReader::ReadBatches() {
    using B = STerrainBatchLayout;
    for (std::uint32_t i = 0; i < Count(Counts::kBatches); ++i) {
        std::uint8_t bytes[B::kBytes];
        if (!Read(bytes, sizeof(bytes))) return false;
        S_TERRAIN_BATCH& batch = terrain->batches[i];
        batch = {LoadU16(bytes + B::kKey),
                 bytes[B::kFlags],
                 bytes[B::kPack2Offset],
                 bytes[B::kLayerCount],
                 {bytes[B::kLayers], bytes[B::kLayers + 1], bytes[B::kLayers + 2]},
                 LoadU32(bytes + B::kMinVertex),
                 LoadU32(bytes + B::kVertexCount),
                 LoadU32(bytes + B::kFirstIndex),
                 LoadU32(bytes + B::kIndexCount)};
        // The record has three layer slots, and layerCount says how many of them are checked
        // below.
        if (batch.layerCount > B::kMaxLayers) return Fail("a batch of more than three layers");
        for (std::uint32_t l = 0; l < batch.layerCount; ++l) {
            // Slots past layerCount are not examined, so they may hold any value.
            if (batch.layers[l] >= Count(Counts::kLayerDescriptors))
                return Fail("a batch layer past the layers");
        }
    }
    return true;
}

bool CTerrainReader::ReadStreamOffsets() {
    for (std::uint32_t i = 0; i < Count(Counts::kPatches); ++i) {
        std::uint8_t bytes[STerrainPatchLayout::kStreamOffsetBytes];
        if (!Read(bytes, sizeof(bytes))) return false;
        S_TERRAIN_PATCH& patch = terrain->patches[i];
        patch.vertexOffset = LoadU32(bytes);
        // Given in bytes but kept as an index number: 600 with 2-byte indices becomes firstIndex
        // 300.
        const std::uint32_t indexOffset = LoadU32(bytes + 4);
        // An offset equal to the data size passes, which suits a patch without vertices;
        // CheckBatchSpans then tests what its batches reach.
        if (patch.vertexOffset > Count(Counts::kVertexBytes))
            return Fail("a patch's vertices past the vertex data");
        if (indexOffset > Count(Counts::kIndexBytes)) return Fail("a patch's indices past the index data");
        // Divided by the index width the stream is made with, which the size byte selects.
        patch.firstIndex = indexOffset / IndexBytes();
    }
    // Only now are the patches, the batches and the offsets all known.
    return CheckBatchSpans();
}

// Every batch a patch can draw stays inside the vertex and index data.
bool CTerrainReader::CheckBatchSpans() {
    // Counts whole indices only; odd bytes at the end belong to none.
    const std::uint64_t indexTotal = Count(Counts::kIndexBytes) / IndexBytes();
    const std::uint64_t stride = static_cast<std::uint32_t>(terrain->vertexStride);
    for (std::uint32_t i = 0; i < Count(Counts::kPatches); ++i) {
        const S_TERRAIN_PATCH& patch = terrain->patches[i];
        // Can't overflow, because ReadPatches has already held this sum to the batch count.
        const std::uint32_t last = patch.firstBatch + TerrainPatchBatchSpan(patch);
        for (std::uint32_t b = patch.firstBatch; b < last; ++b) {
            const S_TERRAIN_BATCH& batch = terrain->batches[b];
            // Vertex numbers are relative to the patch: offset 1000, minVertex 10, 20 vertices and
            // a stride of 24 end at 1000 + 30 * 24 = 1720 bytes.
            const std::uint64_t vertexEnd =
                patch.vertexOffset + (std::uint64_t{batch.minVertex} + batch.vertexCount) * stride;
            if (vertexEnd > Count(Counts::kVertexBytes))
                return Fail("a batch's vertices past the vertex data");
            // The same two first indices are added when DrawPatch draws, so this is the range the
            // draw call names.
            const std::uint64_t indexEnd =
                std::uint64_t{patch.firstIndex} + batch.firstIndex + batch.indexCount;
            if (indexEnd > indexTotal) return Fail("a batch's indices past the index data");
        }
    }
    return true;
}

bool CTerrainReader::CreateDeclaration(CDX9GraphicsDevice* device) {
    terrain->declaration = device->CreateVertexDeclaration(elements, elementCount);
    if (terrain->declaration == nullptr) return Fail("the vertex declaration could not be made");
    return true;
}

// Reads the vertex and index data straight into the locked device buffers, without a copy in
// between. An empty block makes no stream and leaves its pointer as it was.
bool CTerrainReader::CreateStreams(CDX9GraphicsDevice* device) {
    if (const std::uint32_t bytes = Count(Counts::kVertexBytes); bytes > 0) {
        CDX9VertexStream* vertices = device->CreateVertexStream(nullptr, bytes, 0);
        if (vertices == nullptr) return Fail("the vertex stream could not be made");
        // Stored before the lock so that a failure from here on is cleaned up by the terrain's own
        // release.
        terrain->vertexStream = vertices;
        void* data = nullptr;
        vertices->Lock(&data, 1);
        // The lock is judged by the pointer it delivers, which starts as null.
        if (data == nullptr) return Fail("the vertex stream could not be locked");
        const bool read = Read(data, bytes);
        // Unlocked before the result is looked at, so a short read doesn't leave the buffer
        // locked.
        vertices->GetBuffer()->Unlock();
        if (!read) return false;
    }
    if (const std::uint32_t bytes = Count(Counts::kIndexBytes); bytes > 0) {
        // The width code is 1 for 2-byte indices and 2 for 4-byte ones.
        CDX9IndexStream* indices = device->CreateIndexStream(nullptr, bytes, IndexBytes() == 2 ? 1 : 2, 0, 0);
        if (indices == nullptr) return Fail("the index stream could not be made");
        terrain->indexStream = indices;
        void* data = nullptr;
        indices->Lock(&data, 0);
        if (data == nullptr) return Fail("the index stream could not be locked");
        const bool read = Read(data, bytes);
        indices->GetBuffer()->Unlock();
        if (!read) return false;
    }
    return true;
}

// Writes the pack straight into the terrain's own pointer, so a later failure releases it together
// with the terrain.
bool CTerrainReader::ReadTexturePack(CDX9GraphicsDevice* device, CDX9TexContext** pack) {
    const std::uint64_t before = stream->GetRemaining();
    *pack = device->CreateTextureFromStream(stream, 0, 0xFFFFFFFF);
    if (*pack == nullptr) return Fail("a texture pack could not be read");
    Advanced(before);
    return true;
}

// The pack and height-field readers know their own lengths: the position follows them where the stream
// tells what is left.
void CTerrainReader::Advanced(std::uint64_t remainingBefore) {
    const std::uint64_t remaining = stream->GetRemaining();
    // Without a known length, position stays behind, and later failures report too small an
    // offset. With 5000 bytes left before and 3800 after, it moves on by 1200.
    if (remainingBefore != IInputStream::kUnknownRemaining && remaining <= remainingBefore) {
        position += remainingBefore - remaining;
    }
}

bool CTerrainReader::ReadOptionalSections(CDX9GraphicsDevice* device) {
    using F = STerrainFlagsLayout;
    // The sections have no directory: each nonzero flag means that one more section follows, so
    // they must be read in file order.
    if (flagWords[F::kTexturePack1] != 0 && !ReadTexturePack(device, &terrain->texturePack1)) return false;
    if (flagWords[F::kTexturePack2] != 0 && !ReadTexturePack(device, &terrain->texturePack2)) return false;
    if (flagWords[F::kTexturePack3] != 0 && !ReadTexturePack(device, &terrain->texturePack3)) return false;
    if (flagWords[F::kHeightField] != 0 && HeightFieldLoaderHook != nullptr) {
        const std::uint64_t before = stream->GetRemaining();
        terrain->heightField = HeightFieldLoaderHook(stream, allocator);
        if (terrain->heightField == nullptr) return Fail("the height field could not be read");
        Advanced(before);
    }
    if (flagWords[F::kTexturePack4] != 0 && !ReadTexturePack(device, &terrain->texturePack4)) return false;
    return true;
}

// Runs the whole load: head and counts first, then the one block, then each section in file order.
// On failure it returns null, with the reason in failure when the caller gave one.
CBlendMapTerrain* CTerrainReader::Load(CDX9GraphicsDevice* device, IMemoryAllocator* owner) {
    allocator = owner;
    if (stream == nullptr || device == nullptr || allocator == nullptr) {
        Fail("no stream, device or allocator");
        return nullptr;
    }
    std::uint64_t blockBytes = 0;
    // Nothing has been allocated yet, so these failures have nothing to release.
    if (!ReadHead() || !CheckCounts(&blockBytes)) return nullptr;
    void* block = allocator->AllocateAligned(static_cast<std::int32_t>(blockBytes), 16, &kTerrainAllocInfo);
    if (block == nullptr) {
        Fail("no memory for the terrain");
        return nullptr;
    }
    Place(block);
    // The order is that of the file, and the first failure stops the chain. Initialize reads
    // nothing from the stream, so its failure needs a reason of its own.
    const bool ok = ReadMaterial() && ReadVertexFormat() && ReadLayers() && ReadNodes() && ReadPatches() &&
                    ReadBatches() && ReadStreamOffsets() && CreateDeclaration(device) &&
                    CreateStreams(device) && ReadOptionalSections(device) &&
                    (terrain->Initialize(device) || Fail("the terrain could not be initialised"));
    if (!ok) {
        // Released rather than just freed, so that the streams, packs and declaration made so far
        // go too.
        terrain->Release();
        return nullptr;
    }
    // A null reason marks success; position then tells how much of the stream was used.
    if (failure != nullptr) *failure = {nullptr, position};
    return terrain;
}

CBlendMapTerrain* CBlendMapTerrain::CreateFromStream(IInputStream* stream, CDX9GraphicsDevice* device,
                                                     IMemoryAllocator* allocator,
                                                     S_TERRAIN_LOAD_FAILURE* failure) {
    // The reader lives only for this call; the finished terrain keeps no link to it or to the
    // stream.
    CTerrainReader reader(stream, failure);
    return reader.Load(device, AllocatorOrDefault(allocator));
}

// ---- the terrain object ----------------------------------------------------------------------------------

bool CTerrain::Initialize(CDX9GraphicsDevice* device) {
    // Formats whose depth has 24 bits take a bias of 3500 steps of 2^-24; the others one step of 16 bits.
    switch (device->GetDisplayParam().depthFormat) {
        case 5:
        case 19:
        case 31:
        case 32:
            // About 0.000209, written as bits so that the value is exact.
            depthBias = std::bit_cast<float>(0x395AC000u);
            break;
        default:
            // These bits are 1/65535, about 0.0000153.
            depthBias = std::bit_cast<float>(0x37800080u);
            break;
    }
    // DrawBlendPass uses the bias only with this flag set, and 0 without it.
    depthBiasFlags |= kDepthBiasSet;
    return true;
}

CBlendMapTerrain::CBlendMapTerrain(IMemoryAllocator* owner) : allocator(owner) {}

CBlendMapTerrain::~CBlendMapTerrain() {
    if (texturePack1 != nullptr) texturePack1->Release();
    if (texturePack4 != nullptr) texturePack4->Release();
    if (heightField != nullptr) heightField->Release();
    // The declaration's count changes under the device's lock inside its own release.
    if (declaration != nullptr) declaration->Release();
    if (vertexStream != nullptr) vertexStream->Release();
    if (indexStream != nullptr) indexStream->Release();
    // Needs the batch array, which lies in the terrain's own block, so it must run before Destroy
    // frees that block.
    ReleaseShader();
    if (texturePack2 != nullptr) texturePack2->Release();
    if (texturePack3 != nullptr) texturePack3->Release();
}

void CBlendMapTerrain::Destroy() {
    // Copied first, because the member is gone once the destructor has run. The layers, nodes,
    // patches and batches share the block, so one Free returns them all.
    IMemoryAllocator* owner = allocator;
    this->~CBlendMapTerrain();
    owner->Free(this);
}

// Returns null both for a number outside 1 to 4 and for a pack the terrain doesn't have. No
// reference is added here.
CDX9TexContext* CBlendMapTerrain::GetTexturePack(std::int32_t pack) const {
    switch (pack) {
        case 1:
            return texturePack1;
        case 2:
            return texturePack2;
        case 3:
            return texturePack3;
        case 4:
            return texturePack4;
        default:
            return nullptr;
    }
}

// Lists the distinct material keys of the batches behind the two fixed ones and returns how many
// were written. When the array fills up the rest are left out, so a full array may be incomplete.
std::int32_t CBlendMapTerrain::CollectMaterialKeys(std::uint32_t* keys, std::int32_t capacityBytes) const {
    // The capacity is in bytes: 10 bytes hold 2 keys, and a negative capacity holds none.
    const std::int32_t capacity = capacityBytes > 0 ? capacityBytes / 4 : 0;
    std::int32_t written = 0;
    if (written < capacity) keys[written++] = kOpaqueKey;
    if (written < capacity) keys[written++] = kBlendKey;
    for (std::uint32_t i = 0; i < counts[STerrainCountsLayout::kBatches] && written < capacity; ++i) {
        // Goes through BatchKey because, with a shader bound, the batch field holds a block index
        // and not the key.
        const std::uint32_t key = BatchKey(batches[i]);
        // A batch without a key is drawn with the opaque key, which is already first in the list.
        if (key == 0) continue;
        // The batch keys after the two reserved ones stay sorted, so each is found by bisection.
        std::uint32_t* first = keys + 2;
        std::uint32_t* last = keys + written;
        std::uint32_t* at = std::lower_bound(first, last, key);
        if (at != last && *at == key) continue;
        // The loop condition leaves room for one more, so the tail can move up: 7 put into 5, 9
        // gives 5, 7, 9.
        std::copy_backward(at, last, last + 1);
        *at = key;
        ++written;
    }
    return written;
}

// ---- the display list ------------------------------------------------------------------------------------

CTerrainDisplayList::CTerrainDisplayList(IMemoryAllocator* owner, std::int32_t room,
                                         S_TERRAIN_DISPLAY_ENTRY* storage)
    : allocator(owner), capacity(room), entries(storage) {}

// Puts the list and its entries in one block. A capacity of 0 is allowed and gives a list that
// stays empty; a negative one or a block over INT_MAX bytes gives null.
CTerrainDisplayList* CTerrainDisplayList::Create(std::int32_t capacity, IMemoryAllocator* allocator) {
    allocator = AllocatorOrDefault(allocator);
    if (allocator == nullptr || capacity < 0) return nullptr;
    const std::uint64_t bytes =
        AlignUp(sizeof(CTerrainDisplayList)) +
        std::uint64_t{static_cast<std::uint32_t>(capacity)} * sizeof(S_TERRAIN_DISPLAY_ENTRY);
    if (bytes > INT_MAX) return nullptr;
    static constexpr S_ALLOCATION_INFO kInfo = {kAllocationTag, 0};
    void* block = allocator->AllocateAligned(static_cast<std::int32_t>(bytes), 16, &kInfo);
    if (block == nullptr) return nullptr;
    // The same rounding as in the size above, so the entries start right behind the aligned
    // object.
    auto* storage = reinterpret_cast<S_TERRAIN_DISPLAY_ENTRY*>(static_cast<std::uint8_t*>(block) +
                                                               AlignUp(sizeof(CTerrainDisplayList)));
    return new (block) CTerrainDisplayList(allocator, capacity, storage);
}

void CTerrainDisplayList::Destroy() {
    // Saved before the destructor ends the member's life; the entries go with the same block.
    IMemoryAllocator* owner = allocator;
    this->~CTerrainDisplayList();
    owner->Free(this);
}

void CTerrainDisplayList::Add(const S_TERRAIN_NODE* node, float nearDistance, float farDistance) {
    // A full list drops further nodes without notice. Those visited first are kept.
    if (count >= capacity) return;
    // MorphOf and DrawPatch follow the patch pointer without a test, so node must have a patch, as
    // Visit makes sure.
    entries[count++] = {node, node->patch, nearDistance, farDistance};
}

namespace {

// Row-major product a x b.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    // With row vectors a acts first, so world times view takes terrain space to view space.
    S_MATRIX44 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

// The comparison is exact. A matrix that is only nearly the identity takes the general path, which
// costs an inversion but gives the right eye.
bool IsIdentity(const S_MATRIX44& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
        }
    }
    return true;
}

// A view-space plane p taken into the space that m (terrain to view) starts from: m x p as a column.
S_VECTOR4 TransformPlane(const S_MATRIX44& m, const S_VECTOR4& p) {
    // For a row vector v, the plane applied to v x m equals (m x p) applied to v, so the plane
    // moves into terrain space without an inverse.
    const float in[4] = {p.x, p.y, p.z, p.w};
    float out[4];
    for (int r = 0; r < 4; ++r) {
        out[r] = m.m[r][0] * in[0] + m.m[r][1] * in[1] + m.m[r][2] * in[2] + m.m[r][3] * in[3];
    }
    return {out[0], out[1], out[2], out[3]};
}

// The traversal's state for one view; it allocates nothing.
struct STraversal {
    // In terrain space with the inside positive, so node boxes can be tested without being
    // transformed.
    S_VECTOR4 planes[6];
    // Gives the horizontal distance ahead of the eye; its y is 0, so height doesn't affect the
    // choice of detail.
    S_VECTOR4 viewPlane;
    // One row of kChildOrder, fixed for the whole traversal.
    const std::int32_t* order;
    CTerrainDisplayList* list;
};

// One row per quadrant of the horizontal view direction. Opposite directions have reversed rows: 0
// with 3, and 1 with 2.
constexpr std::int32_t kChildOrder[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};

// Takes the box corner that lies furthest along each plane's normal; if even that is not inside,
// the whole box is out. With the centre at -5 and a reach of 3 the result is -2 and the node is
// culled; a reach of 6 gives 1 and it stays. A box near a corner of the view may pass although it
// is invisible.
bool IsCulled(const STraversal& view, const S_TERRAIN_NODE& node) {
    const S_VECTOR4& c = node.centre;
    const float* e = node.halfExtents;
    for (const S_VECTOR4& p : view.planes) {
        const float distance = p.x * c.x + p.y * c.y + p.z * c.z + p.w * c.w + std::fabs(p.x) * e[0] +
                               std::fabs(p.y) * e[1] + std::fabs(p.z) * e[2];
        if (distance <= 0.0f) return true;
    }
    return false;
}

// Adds either this node or nodes further down, not both, so that coarse and fine patches don't
// cover the same ground twice.
void Visit(const STraversal& view, const S_TERRAIN_NODE* node, float threshold) {
    const bool inner = (node->flags & S_TERRAIN_NODE::kFlagInner) != 0;
    const bool geometry = node->patch != nullptr;
    // A leaf without a patch has nothing to draw and nothing below it.
    if (!inner && !geometry) return;
    // A culled node takes its whole subtree with it, so a parent's box has to enclose its
    // children.
    if (IsCulled(view, *node)) return;
    const S_VECTOR4& p = view.viewPlane;
    const float centre = p.x * node->centre.x + p.z * node->centre.z + p.w * node->centre.w;
    // Half the box's depth along the view direction; the centre less this and plus this are the
    // near and far distances that MorphOf uses later.
    const float reach = std::fabs(p.x) * node->halfExtents[0] + std::fabs(p.z) * node->halfExtents[2];
    const float nearDistance = centre - reach;
    // A leaf with geometry is taken at any distance, an inner node only when its nearest part is
    // at or past the threshold. At threshold 100, an inner node starting at 150 is drawn itself,
    // while one starting at 60 is split.
    if (geometry && !(inner && threshold > nearDistance)) {
        view.list->Add(node, nearDistance, centre + reach);
        return;
    }
    if (!inner) return;
    const auto* parent = static_cast<const S_TERRAIN_INNER_NODE*>(node);
    for (int i = 0; i < 4; ++i) {
        const S_TERRAIN_NODE* child = parent->children[view.order[i]];
        // Halved for each level down: 400 at the root, then 200, then 100, in step with patches
        // that halve in size.
        if (child != nullptr) Visit(view, child, threshold * 0.5f);
    }
}

}  // namespace

bool CBlendMapTerrain::BuildDisplayList(CTerrainDisplayList* list, const S_CAMERA* camera,
                                        const S_MATRIX44* world, float detail) const {
    if (list == nullptr) return false;
    // Emptied before any other work, so entries of an earlier view can't remain.
    list->count = 0;
    // No vertex and no index data means there is nothing to draw. This counts as success, but the
    // camera and threshold stored in the list are not updated.
    if (counts[STerrainCountsLayout::kVertexBytes] == 0 && counts[STerrainCountsLayout::kIndexBytes] == 0) {
        return true;
    }
    STraversal view{};
    view.list = list;
    // The tangents of half the vertical and half the horizontal angle; the view looks along
    // negative z.
    const float t = std::tan(camera->fieldOfView * 0.5f);
    const float s = std::fabs(camera->aspect) * t;
    const float sideLength = std::sqrt(s * s + 1.0f);
    const float topLength = std::sqrt(t * t + 1.0f);
    // Two sides, then the two planes that bound the view vertically, then far and near. Points
    // inside are positive for each of them, and the near plane must stay last because the code
    // below takes the forward direction from index 5.
    const S_VECTOR4 viewPlanes[6] = {{1.0f / sideLength, 0.0f, -s / sideLength, 0.0f},
                                     {-1.0f / sideLength, 0.0f, -s / sideLength, 0.0f},
                                     {0.0f, 1.0f / topLength, -t / topLength, 0.0f},
                                     {0.0f, -1.0f / topLength, -t / topLength, 0.0f},
                                     {0.0f, 0.0f, 1.0f, camera->farClip},
                                     {0.0f, 0.0f, -1.0f, -camera->nearClip}};
    const S_MATRIX44 worldView = Multiply(*world, camera->view);
    // Moving six planes once is cheaper than moving the box of each visited node.
    for (int i = 0; i < 6; ++i) view.planes[i] = TransformPlane(worldView, viewPlanes[i]);

    float threshold;
    if (detail == FLT_MAX) {
        // No distance lies below this, so each branch stops at its first node with geometry, the
        // coarsest one.
        threshold = -FLT_MAX;
    } else if (detail > 0.0f) {
        // The coarsest patch size is the finest doubled levels - 1 times, and the result is the
        // distance at which such a patch spans the fraction detail of the view's height. Finest
        // 16, 5 levels, t 1 and detail 0.25 give 256 / 0.5 = 512. A larger detail value therefore
        // means coarser terrain.
        threshold = std::ldexp(material.finestPatchSize, material.levels - 1) / (t * 2.0f * detail);
    } else {
        // A detail of 0 or less splits down to the leaves.
        threshold = FLT_MAX;
    }

    // The near plane's normal in terrain space is the view's forward direction.
    const S_VECTOR4& forward = view.planes[5];
    // Only x and z count, since distances are measured over the ground.
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    S_VECTOR4 eye = camera->eye;
    eye.w = 1.0f;
    // The eye is needed in terrain space; an unmoved terrain can use it as it is.
    if (!IsIdentity(*world)) {
        S_MATRIX44 inverse = *world;
        InvertAffineMatrix(&inverse, world);
        // A row vector times the inverse, with the translation from the fourth row added.
        eye = {eye.x * inverse.m[0][0] + eye.y * inverse.m[1][0] + eye.z * inverse.m[2][0] + inverse.m[3][0],
               eye.x * inverse.m[0][1] + eye.y * inverse.m[1][1] + eye.z * inverse.m[2][1] + inverse.m[3][1],
               eye.x * inverse.m[0][2] + eye.y * inverse.m[1][2] + eye.z * inverse.m[2][2] + inverse.m[3][2],
               1.0f};
    }
    // A view straight down has no horizontal direction: every node is then at distance 0.
    S_VECTOR4 plane{0.0f, 0.0f, 0.0f, 0.0f};
    if (length > 0.0f) {
        plane = {forward.x / length, 0.0f, forward.z / length, 0.0f};
        // Chosen so that the eye itself is at distance 0: an eye at z 20 looking along positive z
        // gives w -20, and a node centred at z 50 is then 30 ahead.
        plane.w = -(eye.x * plane.x + eye.z * plane.z);
    }
    view.viewPlane = plane;
    // Zero counts as positive, so a view straight down uses row 0. A direction of (-0.6, 0.8)
    // gives 1.
    const std::int32_t quadrant = plane.x >= 0.0f ? (plane.z >= 0.0f ? 0 : 2) : (plane.z >= 0.0f ? 1 : 3);
    view.order = kChildOrder[quadrant];

    // The list keeps what drawing needs of the view: MorphOf reads the threshold and plane, and
    // DrawPatch the world matrix. They have to belong to the same view as the entries.
    list->camera = *camera;
    list->worldMatrix = *world;
    list->viewPlane = plane;
    list->threshold = threshold;
    list->quadrant = quadrant;
    if (root != nullptr) Visit(view, root, threshold);
    return true;
}

// ---- the shader and the draw passes --------------------------------------------------------------------

std::uint32_t CBlendMapTerrain::BatchKey(const S_TERRAIN_BATCH& batch) const {
    // Without a shader the field is the key itself; with one it is a block index, which only that
    // shader can turn back into a key.
    if (shader == nullptr) return batch.key;
    return shader->GetBlockKey(batch.key) & 0xFFFF;
}

// Undoes BindShader: each batch gets its key back, then the reference is dropped.
void CBlendMapTerrain::ReleaseShader() {
    if (shader == nullptr) return;
    for (std::uint32_t i = 0; i < counts[STerrainCountsLayout::kBatches]; ++i) {
        // Must happen while the shader is still held, because BatchKey asks it for the key.
        batches[i].key = static_cast<std::uint16_t>(BatchKey(batches[i]));
    }
    // Release returns the remaining count; whoever takes it to 0 has to destroy the shader.
    if (shader->Release() == 0) shader->Destroy();
    shader = nullptr;
}

// Swaps each batch's material key for the index of the shader's matching block, so drawing needs
// no lookup by key. Passing null only unbinds and returns true.
bool CBlendMapTerrain::BindShader(CBlendMapTerrainShader* newShader) {
    const std::uint32_t batchCount = counts[STerrainCountsLayout::kBatches];
    if (newShader != nullptr) {
        // A shader of the other lighting kind than the material's is refused, with nothing
        // changed.
        if (newShader->IsPhysicallyBasedKind() != (material.physicallyBased == 1)) return false;
        // Every key must have a block before anything changes, so a refused shader leaves the old binding.
        for (std::uint32_t i = 0; i < batchCount; ++i) {
            const std::uint32_t key = BatchKey(batches[i]);
            // A batch with key 0 uses the opaque block, so the shader must have that one too.
            if (newShader->FindBlockByKey(key != 0 ? key : kOpaqueKey) < 0) return false;
        }
        // Taken before the old shader is released, so binding the same shader again can't destroy
        // it in between.
        newShader->AddRef();
    }
    ReleaseShader();
    if (newShader == nullptr) return true;
    for (std::uint32_t i = 0; i < batchCount; ++i) {
        // ReleaseShader has put the plain keys back, so the field can be read directly here.
        const std::uint32_t key = batches[i].key != 0 ? batches[i].key : kOpaqueKey;
        batches[i].key = static_cast<std::uint16_t>(newShader->FindBlockByKey(key));
    }
    shader = newShader;
    return true;
}

// Exchanges the shader without touching the batches. Their key fields must already hold block
// indices that fit the new shader, since BatchKey and drawing will read them that way.
void CBlendMapTerrain::SetShaderDirect(CBlendMapTerrainShader* newShader) {
    if (newShader != nullptr) newShader->AddRef();
    if (shader != nullptr && shader->Release() == 0) shader->Destroy();
    shader = newShader;
}

void CBlendMapTerrain::ReplaceTexturePack4(CDX9TexContext* pack) {
    // The new reference comes first, so replacing the pack with itself doesn't drop its last one.
    if (pack != nullptr) pack->AddRef();
    if (texturePack4 != nullptr) texturePack4->Release();
    texturePack4 = pack;
}

namespace {

struct SBatchRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The batches a patch draws in pass mode 0 (colour; its flags pick the range, by morph class when both
// colour bits are set) or 1 (blended); half-open, empty when last <= first.
SBatchRange BatchRange(const S_TERRAIN_PATCH& patch, std::int32_t mode, std::int32_t morphClass) {
    const std::uint32_t b = patch.firstBatch;
    if (mode == 1) {
        if ((patch.flags & S_TERRAIN_PATCH::kFlagBlendBatches) == 0) return {0, 0};
        // The patch's first batch is left out: firstBatch 20 and split1 4 give batches 21 to 23. A
        // split1 of 0 or 1 gives an empty range.
        return {b + 1, b + patch.split1};
    }
    const bool range1 = (patch.flags & S_TERRAIN_PATCH::kFlagColourRange1) != 0;
    const bool range2 = (patch.flags & S_TERRAIN_PATCH::kFlagColourRange2) != 0;
    // With a single colour bit the range doesn't depend on the morph class.
    if (range1 && !range2) return {b + patch.split1, b + patch.split3};
    if (range2 && !range1) return {b + patch.split3, b + patch.end};
    // Neither colour bit is set, so the patch has nothing for the colour pass.
    if (!range1) return {0, 0};
    // With firstBatch 20, splits 4, 6 and 9 and end 12, class 1 draws 24 and 25, class 2 draws 26
    // to 28, and class 3 draws 29 to 31.
    switch (morphClass) {
        case 1:
            return {b + patch.split1, b + patch.split2};
        case 2:
            return {b + patch.split2, b + patch.split3};
        case 3:
            return {b + patch.split3, b + patch.end};
        default:
            // Class 0 means that morphing is off; a patch with both bits then draws nothing.
            return {0, 0};
    }
}

struct SMorph {
    // A plane scaled so that applying it to a position gives the morph factor directly.
    S_VECTOR4 constant;
    // 1 when the whole patch lies before the morph zone, 3 when all of it is at or past the zone's
    // end, 2 otherwise.
    std::int32_t morphClass;
};

// The morph factor is 0 at distance g and 1 at distance e along the view plane, e the distance at which
// the patch's level gives way to the coarser one.
SMorph MorphOf(const CTerrainDisplayList& list, const S_TERRAIN_DISPLAY_ENTRY& entry) {
    // Level 1 gives the threshold itself, level 2 half of it and level 3 a quarter, matching the
    // halving in Visit.
    const float e = 2.0f / std::ldexp(1.0f, entry.patch->level) * list.GetThreshold();
    const float c = 0.5f * e;
    // The ratio places the start between half of e and e: with e 100 and ratio 0.5, c is 50 and g
    // is 75.
    const float g = c + (e - c) * list.GetMorphRatio();
    float k = 0.0f;
    float m = 0.0f;
    // A ratio of 1 puts g on e; k and m then stay 0 and the division is avoided. For g 75 and e
    // 100, k is 0.04 and m is -3, which gives 0 at 75 and 1 at 100.
    if (e > g) {
        k = 1.0f / (e - g);
        m = -k * g;
    }
    const S_VECTOR4& plane = list.GetViewPlane();
    const std::int32_t morphClass = entry.nearDistance >= e ? 3 : (g > entry.farDistance ? 1 : 2);
    // The factor is k times the distance plus m, so the whole plane is scaled by k and m goes into
    // w.
    return {{plane.x * k, 0.0f, plane.z * k, plane.w * k + m}, morphClass};
}

const S_MATERIAL_BLOCK kDefaultMaterialBlock = {0, 0, -1, 0, 0, {}};

}  // namespace

void CBlendMapTerrain::DrawPatch(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                                 const S_TERRAIN_DISPLAY_ENTRY& entry, std::int32_t mode) {
    const S_TERRAIN_PATCH& patch = *entry.patch;
    // Stays 0 without morphing, so BatchRange can answer only for patches with a single colour
    // bit.
    std::int32_t morphClass = 0;
    if (UsesMorphing()) {
        const SMorph morph = MorphOf(*list, entry);
        shader->SetMorphConstant(morph.constant);
        shader->SetPatchLevel(patch.level);
        morphClass = morph.morphClass;
    }
    const SBatchRange range = BatchRange(patch, mode, morphClass);
    // Checked before the streams are set, so a patch with nothing in this mode costs no device
    // calls.
    if (range.last <= range.first) return;
    const auto* layerSet = reinterpret_cast<const std::uint8_t*>(&layerSets[patch.layerSet]);
    shader->SetPatchConstants(material.textureScale, layerSet, list->GetWorldMatrix());
    device->SetVertexDeclaration(declaration);
    // The stream starts at the patch's own vertices, which is why batch vertex numbers are
    // relative to the patch.
    device->SetStreamSource(0, vertexStream, static_cast<std::uint32_t>(vertexStride), patch.vertexOffset);
    device->SetIndices(indexStream);
    constexpr std::uint32_t kTriangleStrip = 4;  // the device's primitive type code
    for (std::uint32_t b = range.first; b < range.last; ++b) {
        const S_TERRAIN_BATCH& batch = batches[b];
        // The number passed counts from 0 within the blended range, not within the patch.
        if (mode == 1) shader->PrepareBlendBatch(device, static_cast<std::int32_t>(b - range.first));
        shader->SetBatchMaterial(reinterpret_cast<const std::uint8_t*>(&batch), layerSet);
        // The pass is already open, so the values set above must be committed before the draw call
        // to take effect.
        shader->CommitChanges();
        device->DrawIndexed(kTriangleStrip, batch.minVertex, batch.vertexCount,
                            batch.firstIndex + patch.firstIndex, batch.indexCount);
    }
}

// Expects the shader's Begin to have succeeded in the caller, and calls the matching End itself.
void CBlendMapTerrain::DrawPasses(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                                  std::int32_t mode) {
    const std::int32_t passes = shader->GetPassCount();
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        // The material and texture settings are made again inside each pass, after SetPassMode,
        // and the whole list is then drawn once per pass.
        shader->BeginPass(pass);
        shader->SetPassMode(device, mode);
        // The shader reads four 16-byte groups from the record's start, all inside the record.
        shader->BindMaterial(material.featureWord, &material);
        shader->SetMaterialBlock(&kDefaultMaterialBlock, nullptr, 0);
        shader->SetSkinning(0, 0, 0, 0);
        shader->SetPhysicallyBasedTerrain(material.physicallyBased == 1);
        shader->SetTerrainTextures(texturePack1, reinterpret_cast<const std::uint8_t*>(layers),
                                   counts[STerrainCountsLayout::kLayerDescriptors]);
        // Entries are drawn in the order the traversal added them, which follows the view's
        // quadrant.
        for (std::int32_t i = 0; i < list->GetCount(); ++i) DrawPatch(device, list, list->GetEntry(i), mode);
        shader->EndPass();
    }
    shader->End();
    // Takes the terrain's textures and layer table out of the shader, so it keeps no pointer into
    // a terrain that may be released.
    shader->SetTerrainTextures(nullptr, nullptr, 0);
}

void CBlendMapTerrain::DrawColourPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                                      CDX9Texture* renderTarget1, CDX9Texture* renderTarget2) {
    // Begin is tested last: a pass that stops for an empty list or a missing shader has not opened
    // anything that would need an End.
    if (list == nullptr || list->GetCount() == 0 || shader == nullptr || !shader->Begin()) return;
    // These stay set for all passes of this draw and are cleared after DrawPasses returns.
    shader->SetPassTextures(texturePack2, texturePack3, renderTarget1, renderTarget2, texturePack4);
    DrawPasses(device, list, 0);
    shader->SetPassTextures(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void CBlendMapTerrain::DrawBlendPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list) {
    if (list == nullptr || list->GetCount() == 0 || shader == nullptr || !shader->Begin()) return;
    shader->SetPassTextures(texturePack2, nullptr, nullptr, nullptr, nullptr);
    // Blended batches lie on ground that the colour pass may already have drawn, so they get the
    // depth bias; without the flag it is set to 0 rather than left over from an earlier draw.
    shader->SetDepthBias((depthBiasFlags & kDepthBiasSet) != 0 ? depthBias : 0.0f);
    // Mode 1 makes BatchRange choose the blended batches and DrawPatch prepare each of them.
    DrawPasses(device, list, 1);
    shader->SetPassTextures(nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zuno
