// The stage ground mesh (engine/scene/terrain_format.h): a quadtree of patches over one vertex and one
// index buffer, textured by up to three blended layers per draw batch, with distance-based level of detail
// and geomorphing between levels. Per view a display list picks the patches to draw; the draw passes feed
// them to the blend-map terrain shader. Read-only after loading; render thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "engine/core/resource.h"

namespace zuno {

class CBlendMapTerrainShader;
class CDX9GraphicsDevice;
class CDX9IndexStream;
class CDX9TexContext;
class CDX9Texture;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class CHeightField;
class IInputStream;
class IMemoryAllocator;

// The layer descriptors, layer sets and draw batches keep the file's record layout in memory, so that the
// terrain shader reads them as the file holds them.

// The material record as the file holds it; the bytes the terrain does not read are carried.
struct S_TERRAIN_MATERIAL {
    std::uint8_t data[28];  // handed with the feature word to the shader's material binding
    std::uint32_t featureWord;
    S_VECTOR4 colour;  // copied out by the stage terrain
    std::uint8_t carried1[12];
    float textureScale;
    float finestPatchSize;  // of the finest patch, for the level-of-detail threshold
    std::uint8_t carried2[8];
    std::uint8_t levels;  // of the quadtree
    std::uint8_t carried3;
    std::uint8_t indexSize;        // 2: 16-bit indices, anything else 32-bit
    std::uint8_t physicallyBased;  // 1: the terrain needs the physically based shader
};
static_assert(sizeof(S_TERRAIN_MATERIAL) == 80);

struct S_TERRAIN_LAYER {
    std::int16_t texture;        // in texture pack 1; negative or outside it: none
    std::int16_t secondTexture;  // in texture pack 1
    std::uint8_t flags;          // kFlagSecondTexture, kFlagSpecular
    std::uint8_t reserved[3];
    float tilingU;
    float tilingV;
    S_VECTOR4 specular;

    static constexpr std::uint8_t kFlagSecondTexture = 0x01;
    static constexpr std::uint8_t kFlagSpecular = 0x04;
};
static_assert(sizeof(S_TERRAIN_LAYER) == 32 && offsetof(S_TERRAIN_LAYER, tilingU) == 8 &&
              offsetof(S_TERRAIN_LAYER, specular) == 16);

struct S_TERRAIN_LAYER_SET {
    float heightScale;
    float heightOffset;
    std::int16_t packIndex;  // into texture packs 3 and 4
    std::int16_t pack2Base;  // base index into texture pack 2
    std::uint32_t reserved;
    S_VECTOR4 texSizeFar;
    S_VECTOR4 blendMapSize;
};
static_assert(sizeof(S_TERRAIN_LAYER_SET) == 48 && offsetof(S_TERRAIN_LAYER_SET, packIndex) == 8 &&
              offsetof(S_TERRAIN_LAYER_SET, texSizeFar) == 16 &&
              offsetof(S_TERRAIN_LAYER_SET, blendMapSize) == 32);

struct S_TERRAIN_PATCH {
    std::uint32_t firstBatch;
    std::uint16_t end;  // of the patch's batches, from firstBatch
    std::uint16_t split1;
    std::uint16_t split2;
    std::uint16_t split3;
    std::int16_t layerSet;
    std::uint8_t level;          // of detail
    std::uint8_t flags;          // kFlagBlendBatches, kFlagColourRange1, kFlagColourRange2
    std::uint32_t vertexOffset;  // bytes into the vertex stream
    std::uint32_t firstIndex;    // into the index stream

    static constexpr std::uint8_t kFlagBlendBatches = 0x01;
    static constexpr std::uint8_t kFlagColourRange1 = 0x02;
    static constexpr std::uint8_t kFlagColourRange2 = 0x04;
};

struct S_TERRAIN_BATCH {
    // The material key of the file; while a shader is bound, the index of its parameter block of that key.
    std::uint16_t key;
    std::uint8_t flags;  // kFlagRenderTarget, kFlagPack2, kFlagPack3
    std::uint8_t pack2Offset;
    std::uint8_t layerCount;  // at most 3
    std::uint8_t layers[3];   // layer descriptor indices
    std::uint32_t minVertex;
    std::uint32_t vertexCount;
    std::uint32_t firstIndex;  // from the patch's first index
    std::uint32_t indexCount;  // one strip of indexCount - 2 triangles

    static constexpr std::uint8_t kFlagRenderTarget = 0x02;
    static constexpr std::uint8_t kFlagPack2 = 0x04;
    static constexpr std::uint8_t kFlagPack3 = 0x08;
};
static_assert(sizeof(S_TERRAIN_BATCH) == 24 && offsetof(S_TERRAIN_BATCH, layerCount) == 4 &&
              offsetof(S_TERRAIN_BATCH, minVertex) == 8 && offsetof(S_TERRAIN_BATCH, indexCount) == 20);

// A leaf; inner nodes (kFlagInner) are S_TERRAIN_INNER_NODEs.
struct S_TERRAIN_NODE {
    S_VECTOR4 centre;  // w multiplies the plane distance in every plane test
    float halfExtents[3];
    std::uint8_t flags;            // kFlagInner, kFlagNoGeometry
    std::uint8_t depth;            // below the root
    const S_TERRAIN_PATCH* patch;  // null without geometry

    static constexpr std::uint8_t kFlagInner = 0x01;
    static constexpr std::uint8_t kFlagNoGeometry = 0x04;
};

struct S_TERRAIN_INNER_NODE : S_TERRAIN_NODE {
    const S_TERRAIN_NODE* children[4];  // null for none
};

struct S_TERRAIN_DISPLAY_ENTRY {
    const S_TERRAIN_NODE* node;
    const S_TERRAIN_PATCH* patch;
    float nearDistance;
    float farDistance;
};

// Where the last refused terrain file failed, for tests and the debugger.
struct S_TERRAIN_LOAD_FAILURE {
    const char* reason;
    std::uint64_t offset;  // stream position of the read or check that failed
};

// The patches one view draws, front to back; filled by CBlendMapTerrain::BuildDisplayList. Its capacity
// is fixed at creation, so a frame allocates nothing.
class CTerrainDisplayList : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 21;
    static constexpr float kMorphRatio = 0.6666667f;

    // Room for capacity entries in one block; a null allocator is the engine system's. Null on failure.
    static CTerrainDisplayList* Create(std::int32_t capacity, IMemoryAllocator* allocator);
    void Destroy() override;

    std::int32_t GetCapacity() const { return capacity; }
    std::int32_t GetCount() const { return count; }
    const S_TERRAIN_DISPLAY_ENTRY& GetEntry(std::int32_t i) const { return entries[i]; }
    const S_CAMERA& GetCamera() const { return camera; }
    const S_MATRIX44& GetWorldMatrix() const { return worldMatrix; }
    // (x, 0, z, d): the view's horizontal forward direction in terrain space, through the eye.
    const S_VECTOR4& GetViewPlane() const { return viewPlane; }
    float GetThreshold() const { return threshold; }
    std::int32_t GetQuadrant() const { return quadrant; }
    float GetMorphRatio() const { return morphRatio; }

    // Appends a node with geometry; dropped when the list is full.
    void Add(const S_TERRAIN_NODE* node, float nearDistance, float farDistance);

private:
    friend class CBlendMapTerrain;

    CTerrainDisplayList(IMemoryAllocator* owner, std::int32_t room, S_TERRAIN_DISPLAY_ENTRY* storage);
    ~CTerrainDisplayList() override = default;

    IMemoryAllocator* allocator;
    S_CAMERA camera{};
    S_MATRIX44 worldMatrix{};
    S_VECTOR4 viewPlane{};
    float threshold = 0.0f;
    std::int32_t quadrant = 0;
    float morphRatio = kMorphRatio;
    std::int32_t capacity;
    std::int32_t count = 0;
    S_TERRAIN_DISPLAY_ENTRY* entries;
};

class CTerrain : public CCountedResource {
public:
    static constexpr std::int32_t kTypeCode = 549;
    static constexpr std::uint32_t kDepthBiasSet = 0x1;

    // Chooses the depth bias of the blended pass for the device's depth format; true.
    virtual bool Initialize(CDX9GraphicsDevice* device);
    virtual std::int32_t GetTypeCode() const = 0;
    // Writes the material keys the terrain needs into keys (capacityBytes / 4 entries) and answers how
    // many it wrote.
    virtual std::int32_t CollectMaterialKeys(std::uint32_t* keys, std::int32_t capacityBytes) const = 0;
    // Whether the draw passes hand the shader morph constants and draw by morph class.
    virtual bool UsesMorphing() const = 0;
    // The opaque colour pass with the render-target textures the batches may ask for (either may be null).
    virtual void DrawColourPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                                CDX9Texture* renderTarget1, CDX9Texture* renderTarget2) = 0;
    virtual void DrawSecondaryPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list) = 0;
    virtual void DrawBlendPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list) = 0;

    float GetDepthBias() const { return depthBias; }
    std::uint32_t GetDepthBiasFlags() const { return depthBiasFlags; }

protected:
    CTerrain() = default;
    ~CTerrain() override = default;

    float depthBias = 0.0f;
    std::uint32_t depthBiasFlags = 0;
};

class CBlendMapTerrain : public CTerrain {
public:
    static constexpr std::uint32_t kAllocationTag = 21;
    // The keys every terrain needs before its batches' keys; a batch key 0 stands for the first.
    static constexpr std::uint32_t kOpaqueKey = 0x10000000;
    static constexpr std::uint32_t kBlendKey = 0x30000000;
    // Deeper trees than this are refused: the threshold halves per level, so no real terrain comes near.
    static constexpr std::uint32_t kMaxNodeDepth = 32;

    // Reads a terrain file into one block of the allocator (null: the engine system's) and initialises it
    // for the device; null, with everything built released, on any failure (where in *failure).
    static CBlendMapTerrain* CreateFromStream(IInputStream* stream, CDX9GraphicsDevice* device,
                                              IMemoryAllocator* allocator,
                                              S_TERRAIN_LOAD_FAILURE* failure = nullptr);

    void Destroy() override;

    std::int32_t GetTypeCode() const override { return kTypeCode; }
    std::int32_t CollectMaterialKeys(std::uint32_t* keys, std::int32_t capacityBytes) const override;
    bool UsesMorphing() const override { return true; }
    void DrawColourPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                        CDX9Texture* renderTarget1, CDX9Texture* renderTarget2) override;
    // No secondary shader is ever attached, so this pass draws nothing.
    void DrawSecondaryPass(CDX9GraphicsDevice*, const CTerrainDisplayList*) override {}
    void DrawBlendPass(CDX9GraphicsDevice* device, const CTerrainDisplayList* list) override;

    // Attaches the terrain shader (null detaches it): each batch's key becomes the index of the shader's
    // parameter block of that key (key 0 the block of kOpaqueKey). False, with nothing changed, when the
    // shader's kind does not match the material's physically based flag or a key has no block.
    bool BindShader(CBlendMapTerrainShader* newShader);
    // Makes the shader the bound one as it is (one reference taken, the old one's released), leaving the
    // batches' keys as they are: a shader that BindShader refused then reads the file keys as block indices.
    void SetShaderDirect(CBlendMapTerrainShader* newShader);
    // Texture pack 4 becomes this one (one reference taken, the old one's released; null: none).
    void ReplaceTexturePack4(CDX9TexContext* pack);

    // Fills the list for one view: the patches the camera sees, refined by distance. detail FLT_MAX
    // refines nothing, detail <= 0 everything; false only for a null list.
    bool BuildDisplayList(CTerrainDisplayList* list, const S_CAMERA* camera, const S_MATRIX44* world,
                          float detail) const;

    const S_TERRAIN_MATERIAL& GetMaterial() const { return material; }
    std::uint32_t GetCount(std::uint32_t word) const { return counts[word]; }
    const S_TERRAIN_LAYER* GetLayers() const { return layers; }
    const S_TERRAIN_LAYER_SET* GetLayerSets() const { return layerSets; }
    const S_TERRAIN_NODE* GetRoot() const { return root; }
    const S_TERRAIN_PATCH* GetPatches() const { return patches; }
    const S_TERRAIN_BATCH* GetBatches() const { return batches; }
    CDX9TexContext* GetTexturePack(std::int32_t pack) const;
    CHeightField* GetHeightField() const { return heightField; }
    CDX9VertexDeclaration* GetDeclaration() const { return declaration; }
    CDX9VertexStream* GetVertexStream() const { return vertexStream; }
    CDX9IndexStream* GetIndexStream() const { return indexStream; }
    std::int32_t GetVertexStride() const { return vertexStride; }
    CBlendMapTerrainShader* GetShader() const { return shader; }

private:
    friend class CTerrainReader;

    explicit CBlendMapTerrain(IMemoryAllocator* owner);
    ~CBlendMapTerrain() override;

    // The batch's material key: its own while no shader is bound, else read back from the bound shader's
    // block (its low 16 bits; 0xFFFF for an index outside the blocks).
    std::uint32_t BatchKey(const S_TERRAIN_BATCH& batch) const;
    void ReleaseShader();
    // Pass mode 0 (colour) or 1 (blended) over the listed patches with the bound shader.
    void DrawPasses(CDX9GraphicsDevice* device, const CTerrainDisplayList* list, std::int32_t mode);
    void DrawPatch(CDX9GraphicsDevice* device, const CTerrainDisplayList* list,
                   const S_TERRAIN_DISPLAY_ENTRY& entry, std::int32_t mode);

    IMemoryAllocator* allocator;
    std::uint32_t counts[8] = {};
    S_TERRAIN_MATERIAL material{};
    S_TERRAIN_LAYER* layers = nullptr;
    S_TERRAIN_LAYER_SET* layerSets = nullptr;
    S_TERRAIN_NODE* root = nullptr;
    S_TERRAIN_PATCH* patches = nullptr;
    S_TERRAIN_BATCH* batches = nullptr;
    CDX9TexContext* texturePack1 = nullptr;
    CDX9TexContext* texturePack4 = nullptr;
    CHeightField* heightField = nullptr;
    CDX9VertexDeclaration* declaration = nullptr;
    CDX9VertexStream* vertexStream = nullptr;
    CDX9IndexStream* indexStream = nullptr;
    std::int32_t vertexStride = 0;
    CBlendMapTerrainShader* shader = nullptr;
    CDX9TexContext* texturePack2 = nullptr;
    CDX9TexContext* texturePack3 = nullptr;
};

}  // namespace zuno
