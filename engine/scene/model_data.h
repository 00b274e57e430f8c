// Model data: everything one "_M1G" model file holds, in one allocation. The head is followed by the
// tables the chunk readers carve from the block (tables from its bottom upward, 16-byte-aligned data from
// its top downward); the device's vertex and index buffers and vertex declarations are made while reading.
// Shared and reference counted (plain count): model objects and cloth sets point into it, scenes bind its
// shaders, and a clone shares its tables and keeps it alive.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "engine/scene/model_format.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9IndexStream;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class IInputStream;
class IMemoryAllocator;

// A count followed by its items; items holding pointers stay 8-byte aligned.
template <class T>
struct TModelTable {
    std::uint32_t count;
    std::uint32_t reserved;

    T* Items() { return reinterpret_cast<T*>(this + 1); }
    const T* Items() const { return reinterpret_cast<const T*>(this + 1); }
    T& operator[](std::uint32_t i) { return Items()[i]; }
    const T& operator[](std::uint32_t i) const { return Items()[i]; }
};

// ---- skeletons (G1MS) ----

// Followed by the id map (global bone id to local index, negative when the model lacks the bone) and the
// layer table: the first LayerCount() entries are the bones of each layer after its root.
struct S_MODEL_SKELETON {
    std::uint32_t flags;  // bit 0: the bones carry scale; bits 1-15: layer count - 1
    std::uint16_t boneCount;
    std::uint16_t idMapLength;
    std::uint16_t layerTableLength;
    std::uint16_t poseBoneCount;  // bone matrices of a model object

    const std::uint16_t* Table() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
    bool HasScale() const { return (flags & 1) != 0; }
    std::uint32_t LayerCount() const { return ((flags >> 1) & 0x7FFF) + 1; }
    std::uint16_t LayerSize(std::uint32_t layer) const { return Table()[idMapLength + layer]; }
    // The local index of a global bone id; -1 when the model lacks it.
    std::int32_t MapBone(std::uint32_t id) const {
        if (id >= idMapLength) return -1;
        const auto local = static_cast<std::int16_t>(Table()[id]);
        return local < 0 ? -1 : local;
    }
};
static_assert(sizeof(S_MODEL_SKELETON) == 12);

struct S_SKELETON_BONE {
    float scale[3];
    std::int32_t parent;  // local index; negative for a root (bit 31 with a linked bone)
    S_VECTOR4 rotation;   // quaternion
    S_VECTOR4 translation;
};
static_assert(sizeof(S_SKELETON_BONE) == 48);

// G1MM and section 1: a count, 12 bytes, then 16-byte-aligned matrices.
struct S_MODEL_MATRIX_TABLE {
    std::uint32_t count;
    std::uint32_t reserved[3];

    const S_MATRIX44* Matrices() const { return reinterpret_cast<const S_MATRIX44*>(this + 1); }
    S_MATRIX44* Matrices() { return reinterpret_cast<S_MATRIX44*>(this + 1); }
};
static_assert(sizeof(S_MODEL_MATRIX_TABLE) == 16);

// ---- geometry (G1MG) ----

// A shader parameter of a material: BindSamplerNames writes the parameter's code into the high half of
// word A (byte 10).
struct S_MATERIAL_PARAMETER {
    std::uint32_t valueSize;
    std::uint32_t nameLength;  // NUL included
    std::uint32_t wordA;
    std::uint32_t wordB;  // low 16 bits: the value type
    const char* name;     // null when the length is 0
    const void* value;    // null when the size is 0

    std::uint16_t Code() const { return static_cast<std::uint16_t>(wordA >> 16); }
    void SetCode(std::uint16_t code) { wordA = (wordA & 0xFFFF) | (std::uint32_t{code} << 16); }
};
static_assert(sizeof(S_MATERIAL_PARAMETER) == 32);

// Followed by its parameters' names.
struct S_MATERIAL_PARAMETER_SET : TModelTable<S_MATERIAL_PARAMETER> {};

// The offset and the base index are 0 for the buffers a model file makes; other owners may share a buffer.
struct S_VERTEX_BUFFER {
    std::uint32_t stride;
    std::uint32_t offset;  // bytes into the stream
    CDX9VertexStream* stream;
};

struct S_INDEX_BUFFER {
    std::uint32_t baseIndex;  // added to every draw range's first index
    CDX9IndexStream* stream;
};

// Followed by the vertex-buffer indices bound to stream slots 0 .. bufferCount - 1.
struct S_VERTEX_LAYOUT {
    CDX9VertexDeclaration* declaration;
    std::uint32_t bufferCount;
    std::uint32_t reserved;

    const std::uint32_t* Buffers() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
    std::uint32_t* Buffers() { return reinterpret_cast<std::uint32_t*>(this + 1); }
};
static_assert(sizeof(S_VERTEX_LAYOUT) == 16);

// One skinning matrix: the bone's bind matrix (G1MM) times the bone matrix; bit 31 of either index names
// the linked bone set's.
struct S_BONE_PALETTE_ENTRY {
    std::uint32_t boneReference;  // G1MM matrix
    std::uint32_t firstMatrix;
    std::uint32_t secondMatrix;  // bone matrix; equal to firstMatrix: the bone matrix alone
};

struct S_DRAW_RANGE {
    std::uint32_t primitiveType;  // 0 points .. 5 fan
    std::uint32_t firstVertex;
    std::uint32_t vertexCount;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
};

// Stored as read; followed by its draw ranges.
struct S_SUBMESH {
    static constexpr std::uint32_t kPrimaryMaterial = 0x1;     // the material record is the primary set's
    static constexpr std::uint32_t kNoMatrixCount = 0x2;       // skinning takes no explicit matrix count
    std::uint32_t flags;
    std::uint32_t layoutIndex;
    std::uint32_t paletteIndex;
    std::uint32_t materialRecordIndex;  // in the primary or the secondary set (kPrimaryMaterial)
    std::uint32_t skinCode;
    std::uint32_t parameterSetIndex;
    std::uint32_t materialIndex;
    std::uint32_t indexBufferIndex;
    std::uint32_t drawRangeCount;

    const S_DRAW_RANGE* DrawRanges() const { return reinterpret_cast<const S_DRAW_RANGE*>(this + 1); }
};
static_assert(sizeof(S_SUBMESH) == 36);

// Followed by its submesh indices.
struct S_MESH_ENTRY {
    std::uint32_t nameHash;   // HashName of the shader name
    std::int16_t shaderSlot;  // -1 until a scene binds it
    std::uint16_t kind;       // 1 cloth mesh (c its cloth id); 3 no bone palette (newer chunks)
    std::uint8_t a;
    std::uint8_t b;  // list 1: position of the list-0 entry whose palette base it takes
    std::uint16_t c;
    std::uint16_t reserved;
    std::uint32_t paletteBase;
    std::uint32_t submeshCount;

    const std::uint32_t* Submeshes() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
};
static_assert(sizeof(S_MESH_ENTRY) == 24);

// Followed by firstKindCount + secondKindCount entry pointers.
struct S_MESH_GROUP {
    const S_MODEL_SKELETON* skeleton;
    const S_SKELETON_BONE* bones;
    std::uint32_t flag;
    std::uint32_t firstKindCount;
    std::uint32_t secondKindCount;
    std::uint32_t paletteTotal;  // skinning matrices of the group
    std::uint32_t localBoneStart;
    std::uint32_t localBoneCount;
    std::uint32_t externalBoneStart;
    std::uint32_t externalBoneCount;

    std::uint32_t EntryCount() const { return firstKindCount + secondKindCount; }
    S_MESH_ENTRY* const* Entries() const { return reinterpret_cast<S_MESH_ENTRY* const*>(this + 1); }
};
static_assert(sizeof(S_MESH_GROUP) == 48);

// Followed by the group pointers; each list is a run of consecutive groups.
struct S_MESH_GROUP_TABLE {
    std::uint32_t groupCount;
    std::uint32_t listCounts[2];
    std::uint32_t reserved;
    S_MESH_GROUP** lists[2];  // the first group of each list, null when it has none

    S_MESH_GROUP** Groups() { return reinterpret_cast<S_MESH_GROUP**>(this + 1); }
    // Group i of a list, or null.
    const S_MESH_GROUP* ListGroup(std::uint32_t list, std::uint32_t i) const {
        return list < 2 && i < listCounts[list] ? lists[list][i] : nullptr;
    }
};
static_assert(sizeof(S_MESH_GROUP_TABLE) == 32);

// ---- collision shapes (COLL) and extra bones (EXTR) ----

struct S_COLLISION_SHAPE {
    std::uint32_t type;
    std::uint32_t bone;
    std::uint32_t words[2];
    float extents[3];
    std::uint32_t word7;
    S_MATRIX44 local;  // rows 0-2 normalised and scaled by the extents when loaded
};
static_assert(sizeof(S_COLLISION_SHAPE) == 96);

struct S_COLLISION_GROUP {
    std::uint32_t firstWord;
    std::uint32_t shapeCount;
    S_COLLISION_SHAPE* shapes;
};

// Two points on two bones and the distances between which the bones' weight falls from 1 to 0.
struct S_EXTRA_BONE_RECORD {
    std::uint32_t boneA;  // global bone ids; bit 31 names the linked bone set
    std::uint32_t boneB;
    float pointA[3];
    float pointB[3];
    float outer;
    float inner;
    std::uint32_t words[2];
};
static_assert(sizeof(S_EXTRA_BONE_RECORD) == 48);

struct S_EXTRA_BONE_TABLE {
    std::uint32_t count;
    std::uint32_t linked;  // 1 when a record names a bone of the linked set
    S_EXTRA_BONE_RECORD* records;
};

// ---- cloth and hair records (NUNO, NUNV, NUNS, HAIR) ----
// Each holds its header words as read (absent words 0) and pointers to the arrays read after it; the
// header words that size the arrays are named in the comments as Wn.

struct S_CLOTH_OBJECT_RECORD {
    std::uint32_t header[25];
    std::uint32_t reserved;
    // W1 x 16 bytes (16-aligned), W1 x 24, W2 x 48 (16-aligned), W3 + W4 u32, W5 u32.
    void* arrays[5];
};

struct S_PONYTAIL_RECORD {
    std::uint32_t header[20];
    void* arrays[2];  // W2 x 32 bytes (16-aligned), W3 u32
};

struct S_VERLET_CLOTH_RECORD {
    std::uint32_t header[25];
    std::uint32_t reserved;
    void* arrays[4];  // W1 x 16 bytes (16-aligned), W1 x 24, W2 x 48 (16-aligned), W3 u32
};

struct S_SKINNED_CLOTH_RECORD {
    std::uint32_t header[48];
    // W1 x 16 bytes (16-aligned), W1 x 32, W1 u32, W3 u32, W4 x 48, W5 x 16, W6 bytes (16-aligned), W7
    // pairs of u32 (one pair {0, W2 - 1} when W7 is 0); arrays of a count 0 are null.
    void* arrays[8];
};

struct S_HAIR_RECORD {
    std::uint32_t header[13];
    std::uint32_t reserved;
    void* records;  // W1 x 28 bytes
    void* values;   // W2 u32, null when W2 is 0
    void* links;    // W3 x 12 bytes
};

// The file heads of a vertex buffer (usage 0 in the short form) and an index buffer (flags 0 likewise).
struct S_VERTEX_BUFFER_HEAD {
    std::uint32_t word0;
    std::uint32_t stride;
    std::uint32_t vertexCount;
    std::uint32_t usage;
};

struct S_INDEX_BUFFER_HEAD {
    std::uint32_t indexCount;
    std::uint32_t bitsPerIndex;  // 16 or 32
    std::uint32_t flags;         // bits 8-15: blend matrices
};

// How the reader makes the device's buffers from the stream: each creates the buffer, reads its bytes
// straight into it and answers true when all of them arrived; bytesRead says how many were consumed.
class ICreateModelDataCallBack {
public:
    virtual ~ICreateModelDataCallBack() = default;
    virtual bool CreateVertexBuffer(S_VERTEX_BUFFER* entry, std::uint32_t* bytesRead,
                                    const S_VERTEX_BUFFER_HEAD& head, IInputStream* stream,
                                    CDX9GraphicsDevice* device) = 0;
    virtual bool CreateIndexBuffer(S_INDEX_BUFFER* entry, std::uint32_t* bytesRead,
                                   const S_INDEX_BUFFER_HEAD& head, IInputStream* stream,
                                   CDX9GraphicsDevice* device) = 0;
};

// Where a load stopped, for tests and the debugger.
struct S_MODEL_LOAD_FAILURE {
    const char* reason;
    std::uint64_t offset;  // stream position of the read or check that failed
};

// ---- the model data ----

class CModelData : public CResource {
public:
    static constexpr std::uint32_t kAllocationTag = 7;

    // Reads a model file into one block; the device makes the buffers (the current device when null).
    // Allocator null is the engine's default allocator. The callback is not consulted: the built-in one
    // always serves. Null after releasing what was built when anything fails. Loading threads call it.
    static CModelData* CreateModelData(IInputStream* stream, CDX9GraphicsDevice* device,
                                       IMemoryAllocator* allocator, ICreateModelDataCallBack* callback,
                                       S_MODEL_LOAD_FAILURE* failure = nullptr);
    // A head with no tables but an empty bone-palette table.
    static CModelData* CreateEmpty(IMemoryAllocator* allocator);
    // A model data sharing this one's tables but the hair records and cloned layouts, with one more
    // reference on every buffer and declaration and on this model; null when the allocation fails.
    CModelData* Clone();

    // Drop the references on the current table's buffers, keep the new table and take one on each of its.
    void SetIndexBufferTable(TModelTable<S_INDEX_BUFFER>* table);
    void SetVertexBufferTable(TModelTable<S_VERTEX_BUFFER>* table);

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the model at 0; answers the count left.
    std::int32_t Release();
    void Destroy() override;
    std::int32_t GetRefCount() const { return refCount; }

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator;
    CModelData* parent = nullptr;  // on clones
    S_VECTOR4 boundsMin{};
    S_VECTOR4 boundsMax{};
    S_MESH_GROUP_TABLE* meshGroups = nullptr;
    TModelTable<S_INDEX_BUFFER>* indexBuffers = nullptr;
    TModelTable<S_VERTEX_BUFFER>* vertexBuffers = nullptr;
    TModelTable<S_VERTEX_LAYOUT*>* vertexLayouts = nullptr;
    S_MODEL_MATRIX_TABLE* matrices = nullptr;  // G1MM: the bind matrices skinning multiplies by
    TModelTable<TModelTable<S_BONE_PALETTE_ENTRY>*>* palettes = nullptr;
    S_MODEL_MATRIX_TABLE* sectionMatrices = nullptr;
    TModelTable<S_MATERIAL_PARAMETER_SET*>* parameterSets = nullptr;
    TModelTable<S_MATERIAL_BLOCK>* materials = nullptr;
    TModelTable<S_SUBMESH*>* submeshes = nullptr;
    TModelTable<S_COLLISION_GROUP>* collisionGroups = nullptr;
    TModelTable<S_PONYTAIL_RECORD>* ponytails = nullptr;
    TModelTable<S_CLOTH_OBJECT_RECORD>* clothObjects = nullptr;
    S_EXTRA_BONE_TABLE* extraBones = nullptr;
    TModelTable<S_VERLET_CLOTH_RECORD>* verletCloths = nullptr;
    // A copy that the owner makes with CloneVertexLayoutTable; released with the model.
    TModelTable<S_VERTEX_LAYOUT*>* clonedLayouts = nullptr;
    std::int32_t userWord = -1;  // kept for the model's users
    std::int16_t userShort = 1;
    TModelTable<S_SKINNED_CLOTH_RECORD>* skinnedCloths = nullptr;
    TModelTable<S_HAIR_RECORD>* hairs = nullptr;
    std::uint32_t geometryVersion = 0;  // of the last G1MG chunk; which entries have bone palettes
    std::uint32_t firstMaterialFlags = 0;

private:
    explicit CModelData(IMemoryAllocator* owner) : allocator(owner) {}
    ~CModelData() override;
};

// A copy of a vertex-layout table in one allocation (allocator null: the default allocator), with every
// declaration made again on the current device from the one it copies; null, with nothing left behind,
// when anything fails.
TModelTable<S_VERTEX_LAYOUT*>* CloneVertexLayoutTable(const TModelTable<S_VERTEX_LAYOUT*>* table,
                                                      IMemoryAllocator* allocator);

// The model of a file image in memory (size bytes readable), read through a byte-array stream.
CModelData* LoadModelDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);

}  // namespace zuno
