// "_M1G" model files as the engine's model reader takes them (engine/scene/model_format.h): the 24-byte
// header, the G1MF sizing chunk derived from the other chunks, then the chunks in the order given. Each
// chunk builder also says how many bytes its tables take in the model block of a 32-bit reader, from
// which G1MF's counts are derived: every "count - 1" term of the sizing formula stays non-negative and
// the bytes still missing go into the spare count c42.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct SModelChunk {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::vector<std::uint8_t> payload;  // after the 12-byte head
    std::uint64_t blockBytes = 0;       // what its tables take in a 32-bit model block
    std::uint32_t valueBytes = 0;       // material parameter values (G1MG)
};

struct SModelFile {
    std::uint32_t version = 0x30303333;        // "3300"
    std::uint32_t sizingVersion = 0x30303233;  // G1MF "3200": all 48 counts
    std::vector<SModelChunk> chunks;
    // The 48 G1MF counts as written; empty derives them from the chunks.
    std::vector<std::uint32_t> sizingCounts;
};

// The whole file; by default a model of only its G1MF chunk.
std::vector<std::uint8_t> WriteModel(const SModelFile& file = {});
// The counts WriteModel derives for the chunks.
std::array<std::uint32_t, 48> DeriveSizingCounts(const std::vector<SModelChunk>& chunks);

using SModelMatrix = std::array<float, 16>;
SModelMatrix IdentityMatrix();

// ---- G1MS ----
struct SModelBone {
    std::array<float, 3> scale = {1.0f, 1.0f, 1.0f};
    std::int32_t parent = -1;
    std::array<float, 4> rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> translation = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct SModelSkeleton {
    std::uint32_t flags = 0;  // bit 0 scaled bones; bits 1-15 the layer count - 1
    std::vector<std::uint16_t> idMap;
    std::vector<std::uint16_t> layerTable;
    std::vector<SModelBone> bones;
};
SModelChunk WriteSkeletonChunk(const SModelSkeleton& skeleton);

// ---- G1MM ----
SModelChunk WriteMatrixChunk(const std::vector<SModelMatrix>& matrices);

// ---- G1MG ----
struct SModelMaterial {
    // Written as full words; the reader keeps their low halves.
    std::uint32_t stageCount = 0;
    std::uint32_t defaultEntry = 0;
    std::vector<std::array<std::uint32_t, 3>> textures;
    std::uint8_t techniqueFlags = 0;
    std::uint8_t secondFlags = 0;
};

struct SModelParameter {
    std::string name;  // written with its NUL; empty writes no name
    std::uint32_t wordA = 0;
    std::uint32_t type = 1;  // word B
    std::vector<std::uint8_t> value;
};

struct SModelVertexBuffer {
    std::uint32_t stride = 0;
    std::uint32_t usage = 0;
    std::vector<std::uint8_t> data;  // stride x vertex count bytes
};

struct SModelVertexElement {
    std::uint16_t stream = 0;
    std::uint16_t offset = 0;
    std::uint8_t type = 0;
    std::uint8_t usage = 0;
    std::uint8_t usageIndex = 0;
};

struct SModelLayout {
    std::vector<std::uint32_t> buffers;
    std::vector<SModelVertexElement> elements;
};

struct SModelPaletteEntry {
    std::uint32_t boneReference = 0;
    std::uint32_t firstMatrix = 0;
    std::uint32_t secondMatrix = 0;
};

struct SModelIndexBuffer {
    std::uint32_t bitsPerIndex = 16;
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> indices;
};

struct SModelDrawRange {
    std::uint32_t primitiveType = 3;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

struct SModelSubmesh {
    std::uint32_t flags = 0;
    std::uint32_t layout = 0;
    std::uint32_t palette = 0;
    std::uint32_t materialRecord = 0;
    std::uint32_t skinCode = 0;
    std::uint32_t parameterSet = 0;
    std::uint32_t material = 0;  // the material block
    std::uint32_t indexBuffer = 0;
    std::vector<SModelDrawRange> drawRanges;
};

struct SModelMeshEntry {
    std::string name;  // at most 16 bytes; exactly 16 leave the field without its NUL
    std::uint16_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint16_t c = 0;
    std::vector<std::uint32_t> submeshes;
};

struct SModelMeshGroup {
    std::uint32_t skeleton = 0;
    std::uint32_t listWord = 0;  // list id, bit 31 a flag
    std::array<std::uint32_t, 4> boneRanges = {};
    std::vector<SModelMeshEntry> firstKind;
    std::vector<SModelMeshEntry> secondKind;
};

struct SModelGeometry {
    std::uint32_t version = 0x30303434;  // "4400"
    std::array<float, 3> boundsMin = {};
    std::array<float, 3> boundsMax = {};
    // Each section is written (in the order 1 to 9) when its list is not empty.
    std::vector<SModelMatrix> matrices;
    std::vector<SModelMaterial> materials;
    std::vector<std::vector<SModelParameter>> parameterSets;
    std::vector<SModelVertexBuffer> vertexBuffers;
    std::vector<SModelLayout> layouts;
    std::vector<std::vector<SModelPaletteEntry>> palettes;
    std::vector<SModelIndexBuffer> indexBuffers;
    std::vector<SModelSubmesh> submeshes;
    std::vector<SModelMeshGroup> groups;
};
SModelChunk WriteGeometryChunk(const SModelGeometry& geometry);

// ---- COLL ----
struct SModelCollisionShape {
    std::uint32_t type = 0;
    std::uint32_t bone = 0;
    std::array<float, 3> extents = {1.0f, 1.0f, 1.0f};
    SModelMatrix local = IdentityMatrix();
};
struct SModelCollisionGroup {
    std::uint32_t firstWord = 0;
    std::vector<SModelCollisionShape> shapes;
};
// No groups writes X = 0: no collision data.
SModelChunk WriteCollisionChunk(const std::vector<SModelCollisionGroup>& groups);

// ---- EXTR ----
struct SModelExtraBone {
    std::uint32_t boneA = 0;
    std::uint32_t boneB = 0;
    std::array<float, 3> pointA = {};
    std::array<float, 3> pointB = {};
    float outer = 0.0f;
    float inner = 0.0f;
};
SModelChunk WriteExtraChunk(const std::vector<SModelExtraBone>& records);

// ---- NUNO, NUNV, NUNS, HAIR ----
// A record's header words (as many as the chunk version stores; missing ones are written 0) and the bytes
// of its arrays in the reader's order, written after it as given. The header words that size the arrays
// are the caller's to fill.
struct SModelClothRecord {
    std::vector<std::uint32_t> header;
    std::vector<std::vector<std::uint8_t>> arrays;
};
// Cloth objects (type 1) and ponytails (type 2); an empty list writes no sub-section.
SModelChunk WriteClothChunk(std::uint32_t version, const std::vector<SModelClothRecord>& cloth,
                            const std::vector<SModelClothRecord>& ponytails);
SModelChunk WriteVerletChunk(const std::vector<SModelClothRecord>& records);
SModelChunk WriteSkinnedChunk(const std::vector<SModelClothRecord>& records);
SModelChunk WriteHairChunk(std::uint32_t version, const std::vector<SModelClothRecord>& records);

// A grid cloth of columns x rows nodes, spacing apart (x along a row, -y down a column), whose first row is
// pinned and skinned by one palette item; its chains are every column and every free row. The header words
// hold a working set of simulation parameters that tests change word by word.
struct SClothGrid {
    std::uint32_t columns = 3;
    std::uint32_t rows = 3;
    float spacing = 10.0f;
    std::uint32_t baseBone = 0;
    std::uint32_t palette = 0;  // 0xFFFFFFFF: none
    std::uint8_t paletteItem = 0;
    std::vector<std::uint32_t> collisionGroups;
};
// NUNO type 1.
SModelClothRecord GridClothRecord(const SClothGrid& grid);
// NUNV.
SModelClothRecord GridVerletRecord(const SClothGrid& grid);
// A ponytail hanging from baseBone with one node per bone (each length long, section half-axes halfAxis) and
// its end free (tipBone -1) or pinned; sphereFlags are the limit sphere bits (0 to 0x0F). The header words
// hold a working set of simulation parameters that tests change word by word.
struct SPonytail {
    std::uint32_t baseBone = 0;
    std::int32_t tipBone = -1;
    std::vector<std::int32_t> bones;
    float length = 8.0f;
    float halfAxis = 1.0f;
    std::uint32_t sphereFlags = 0;
    std::vector<std::uint32_t> collisionGroups;
};
// NUNO type 2.
SModelClothRecord PonytailRecord(const SPonytail& ponytail);
// Appends count bones (with their ids) that hang as a chain from bone parent: the first turned so that its
// x axis runs down (-y) and set offset along z, each next one length further along its parent's x axis.
// Answers the first new bone's id.
std::int32_t AddChainBones(SModelSkeleton* skeleton, std::uint16_t parent, std::uint32_t count, float length,
                           float offset);
// The bits of a float header word.
std::uint32_t FloatWord(float value);

// A skinned sheet of columns x rows points, spacing apart from origin (x along a row, -y down a column). Its
// first row is driven, point c skinned to bone skinBone + c alone (with skinEveryPoint every point i has a
// skin record, to bone skinBone + i); point i drives bone drivenBone + i. The header words hold a working set
// of simulation parameters that tests change word by word.
struct SSkinnedClothGrid {
    std::uint32_t columns = 2;
    std::uint32_t rows = 3;
    float spacing = 10.0f;
    std::array<float, 3> origin = {-5.0f, 0.0f, 0.0f};
    std::uint32_t baseBone = 0;
    std::uint32_t skinBone = 16;
    std::uint32_t drivenBone = 16;
    bool skinEveryPoint = false;
    std::vector<float> blendWeights;  // empty: no blend tag
    // (first, last) pairs; empty: one range over the free rows. Written as given.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::vector<std::uint32_t> collisionGroups;
};
// NUNS.
SModelClothRecord SkinnedClothRecord(const SSkinnedClothGrid& grid);

// A skinned mesh model before it is written: its skeletons (G1MS chunks), bind matrices (G1MM) and geometry.
struct SModelContent {
    std::vector<SModelSkeleton> skeletons;
    std::vector<SModelMatrix> bindMatrices;
    SModelGeometry geometry;
};
// The skeleton chunks, the G1MM chunk and the G1MG chunk, in that order.
SModelFile ModelFileOf(const SModelContent& content);

// The sample content's model: a three-bone skeleton with its G1MM table, a quad of two triangles with one
// material, one parameter set with "fBW", and list-0 and list-1 groups naming "ObjectSTD".
SModelContent SampleModelContent();
std::vector<std::uint8_t> WriteSampleModel();
// The sample character model: the sample model whose mesh entries name the character technique "STD" and
// whose primitive has its 64-byte parameter record (section 1): feature word 0x1000, values 3 =
// kSampleCharacterValues.
inline constexpr std::array<float, 4> kSampleCharacterValues = {0.25f, 0.5f, 0.75f, 1.0f};
SModelContent SampleCharacterModelContent();
std::vector<std::uint8_t> WriteSampleCharacterModel();
// The sample pickup prop: the character model's quad drawn through "STD" from bone 0 alone, since a prop's
// part is posed by the prop's one world matrix.
std::vector<std::uint8_t> WriteSamplePropModel();
// The sample model with its cloth: a collision group of a sphere and a cylinder on bone 0, a 3 x 3 grid
// cloth and a 3 x 3 Verlet cloth, both pinned by their first row to bone 0 and colliding with the group, a
// ponytail of four 8-long segments on bones 3 to 6, which hang from bone 2 behind it, with a free end and one
// limit sphere, a 2 x 3 skinned sheet (SSkinnedClothGrid's defaults) whose six point bones, ids 16 to 21,
// hang from bone 0 at the sheet's rest points, and the swing run (SSampleSwingRun).
struct SSampleSwingRun {
    // Bones 41 to 50: a chain of 6-long links hanging from bone 2 behind it, where a unit's swing chain
    // lies; the bones between the sheet's and the run's are idle children of bone 0. None of them skins.
    static constexpr std::uint16_t kFirstBone = 41;
    static constexpr std::uint32_t kBones = 10;
    static constexpr std::uint16_t kParent = 2;
    static constexpr float kLink = 6.0f;
    static constexpr float kOffset = -10.0f;
};
SModelFile SampleClothModelFile();
std::vector<std::uint8_t> WriteSampleClothModel();
// The sample character model with the same cloth, skeleton and bones, every mesh entry naming "STD": the part
// a sample unit draws over the cloth model's body. A second bone set draws the mesh without the cloth, so
// that the part's shadow model casts.
SModelFile SampleCharacterClothModelFile();
std::vector<std::uint8_t> WriteSampleCharacterClothModel();

}  // namespace content
