// The scene builder's jobs: their input records, the kind table the job system makes its slots from, and
// the step starts that fill a slot's input and submit it.
#pragma once

#include <cstdint>

#include "game/stage/map_object_table.h"
#include "game/stage/stage_scene_builder.h"
#include "game/stage/stage_thread_pool.h"

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CStageManager;

// A list a job fills: its room, what the job stored, where the count is published, the entries.
struct StageJobList {
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t* publishedCount;
    void* entries;
};

// One visible map-object instance of a view (the instance list job's output).
struct StageInstanceEntry {
    float colour[3];
    float alpha;
    float distance;
    float weight;
    std::uint16_t instanceIndex;
    std::uint8_t shadowCaster;
    std::uint8_t reserved[5];
};
static_assert(sizeof(StageInstanceEntry) == 32);

struct RenderKey;
struct ModelBounds;
struct FixtureList;
struct MapObjectInstance;
struct MapObjectPart;
struct Fragment;

// One part of a visible instance, or one fading object, with its LOD level and fade (the part list job's
// output). Flags: bit 0 the part blocks the view of the focus, bit 1 the LOD record's flag.
struct StagePartEntry {
    static constexpr std::uint8_t kBlocksFocus = 0x1;
    static constexpr std::uint8_t kLodFlag = 0x2;
    // The mesh selector and link of a map-object part.
    static constexpr std::uint8_t kMapObjectPart = 255;
    static constexpr std::uint16_t kNoLink = 65535;

    float colour[3];
    float alpha;
    std::uint16_t partIndex;
    std::uint8_t shadowCaster;
    std::uint8_t level;
    std::uint8_t flags;
    std::uint8_t meshSelector;
    std::uint16_t link;
    float distance;
    float weight;
};
static_assert(sizeof(StagePartEntry) == 32);

// What the render item job makes of one part: its world rows (row k: column k of the world matrix), colour,
// weight and mesh key, the part and link it came from, and whether it blocks the view of the focus.
struct StageDrawRecord {
    float rows[3][4];
    float colour[3];
    float weight;
    std::uint32_t meshKey;
    std::uint16_t partIndex;
    std::uint16_t link;
    float secondWeight;
    std::uint16_t stateWord;
    std::uint8_t blocksFocus;
    std::uint8_t reserved;
};
static_assert(sizeof(StageDrawRecord) == 80);

// One sub-mesh of a drawn part: its draw record, its sub-mesh entry, its codes and its distance. Key byte:
// bit 0 two-sided, bit 1 strained, bits 2 and up the layer.
struct StageRenderItem {
    static constexpr std::uint8_t kTwoSided = 0x1;
    static constexpr std::uint8_t kStrained = 0x2;
    static constexpr std::int32_t kLayerShift = 2;

    const StageDrawRecord* drawRecord;
    const RenderKey* subMesh;
    std::uint8_t materialKind;
    std::uint8_t materialVariant;
    std::uint8_t geometryVariant;
    std::uint8_t key;
    float distance;
};

// One row of visible map cells: the count (0: none) and the first column.
struct StageGridSpan {
    std::uint16_t count;
    std::uint16_t first;
};

// A job kind: its function, its slot count and the sizes of a slot's input and work blocks.
struct StageJobKind {
    CStageSceneJob::JobFunction function;
    std::int32_t slotCount;
    std::int32_t inputSize;
    std::int32_t workSize;
};

struct StageGridSpanJobInput {
    StageCullingVolume volume;
    std::uint16_t gridWidth;
    std::uint16_t gridRows;
    float cellSize;
    float lowestY;
    float highestY;
    StageGridSpan* spans;
};

struct StageInstanceListJobInput {
    zuno::S_MATRIX44 viewProjection;
    zuno::S_VECTOR4 eye;
    // The map object table's buckets and instance records; viewRange is the fade-distance offset.
    MapObjectGridExport buckets;
    std::uint16_t gridRows;
    std::uint8_t viewMode;
    // The navigation grid's area masks (row z at z x width): low byte the cell's own areas, high byte the
    // further areas that count only for the cell that holds the camera.
    const std::uint16_t* areaMasks;
    std::uint8_t areaMaskWidth;
    std::uint8_t areaMaskHeight;
    StageJobList* instanceList;
    const StageGridSpan* spans;
    StageCullingVolume volume;
    float distanceScale;
    float distanceBias;
};

struct StagePartListJobInput {
    float viewProjection[4][4];
    float eye[4];
    float focus[4];
    const StageJobList* instanceList;
    StageJobList* partList;
    // The stage object lists' words (CopyObjectDrawWords) and the number of records in each box table.
    const void* objectWords[5];
    std::uint32_t boxCount;
    std::uint32_t minimumLevel;
    std::int32_t view;
    std::uint32_t occlusionFlag;
    const MapObjectInstance* instances;
    std::uint32_t instanceCount;
    const MapObjectPart* parts;
    std::uint32_t partCount;
    // The stage's fading objects: the live fragments' list.
    const Fragment* fadingObjects;
    // The stage parameter tables' LOD records (MapObjectLodRecord).
    const std::uint8_t* lodRecords;
    std::uint32_t lodCount;
    StageCullingVolume volume;
    float distanceScale;
    float distanceBias;
    std::uint32_t focusFlags;
};

struct StageRenderItemJobInput {
    const void* objectWords[5];
    std::uint32_t boxCount;
    std::uint32_t stateWord;
    const StageJobList* partList;
    const MapObjectPart* parts;
    std::uint32_t partCount;
    StageJobList* drawRecords;
    StageJobList* renderItems;
    std::int32_t* layerBoundaries;
};

// Job kinds 0 to 3, in the order of the scene builder's steps 3 to 6.
inline constexpr std::int32_t kStageJobGridSpans = 0;
inline constexpr std::int32_t kStageJobInstanceList = 1;
inline constexpr std::int32_t kStageJobPartList = 2;
inline constexpr std::int32_t kStageJobRenderItems = 3;
extern const StageJobKind kStageJobKinds[CStageJobSystem::kKindCount];

void BuildGridSpans(void* input, void* work);
void BuildInstanceList(void* input, void* work);
void BuildPartList(void* input, void* work);
void BuildRenderItems(void* input, void* work);

// One per view: the rows of visible map cells between the grid span and instance list jobs.
class StageViewGrid {
public:
    // The grid span job's work block has room for this many rows; a taller map cell grid is clipped.
    static constexpr std::uint16_t kMaxRows = 256;
    static constexpr float kCellSize = 500.0f;

    // Null when the record or its span buffer cannot be allocated. The span buffer has room for the rows
    // of the stage manager's map cell grid (none without one), rounded up to a multiple of four.
    static StageViewGrid* Create(zuno::IMemoryAllocator* allocator, CStageManager* stageManager);
    void Release();
    // Writes the map cell grid's width and rows, the cell size, the stage manager's map object height
    // range and the span buffer after the volume.
    void FillGridSpanInput(StageGridSpanJobInput* input) const;
    const StageGridSpan* GetSpans() const { return spans; }
    std::uint16_t GetRows() const { return rows; }

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    CStageManager* stageManager = nullptr;
    StageGridSpan* spans = nullptr;
    std::uint16_t rows = 0;
};

// The step starts: each takes its kind's slot into the step record, points the record and the input at
// its list in the selected view's material queue, fills the rest of the input and submits it with the
// builder to notify. A step that got no slot leaves the record's slot null.
void FillInstanceListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                           const StageCullingVolume& volume, IStageJobNotify* notify);
void FillPartListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                       std::uint32_t occlusionFlag, std::uint32_t focusFlags, std::int32_t view,
                       const StageCullingVolume& volume, IStageJobNotify* notify);
void FillRenderItemInput(StageJobStep* step, StageRenderContext* context, IStageJobNotify* notify);

// The step-5 completion's map-object work: the parts' fades for the view from its part list, then each map
// object's visibility for the view. Runs on the builder thread.
void UpdateStageViewVisibility(StageRenderContext* context, std::int32_t view);

// Where the step-5 focus of a view comes from: the view's camera set through the battle's camera director
// (its mode, whether its line of sight is clamped, the unit it follows) and whether the eye stands in a
// blocked cell or in area 2 of the stage's area grid. Read on the main thread as the view's camera is handed
// over, since the camera set and its unit change with the frame's update.
SStageFocusSource GetStageFocusSource(StageRenderContext* context, std::int32_t view, const zuno::S_CAMERA& camera);
