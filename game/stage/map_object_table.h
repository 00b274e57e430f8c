#pragma once

#include <cstdint>

class CAttackInstance;
class CFragmentManager;
class CMapObject;
class CStageManager;
class CStageModelBlock;
class CStageObjectLists;
class CStageShapeLibrary;
class CUnit;
struct StageShape;
struct MapObjectInstance;
struct MapObjectPart;
struct StageRenderContext;
namespace zuno {
class IMemoryAllocator;
struct S_MATRIX44;
}  // namespace zuno

class CMapObjectTable;

// What the stage loader hands the table: section 5's map-object block and what the objects are built from.
struct MapObjectLoadContext {
    // The value of the scene render settings that a stage needs for its objects (non-zero when present).
    std::uint32_t renderSettingsValue = 0;
    // Section 5 of the stage's main data (the lists' sub-file); entry 0 is the map-object block.
    std::uint8_t* section = nullptr;
    std::uint32_t sectionSize = 0;
    const CStageModelBlock* model = nullptr;
    CStageObjectLists* lists = nullptr;
    CStageManager* manager = nullptr;
    // The stage's fragment pool and collision shape library.
    CFragmentManager* fragments = nullptr;
    const CStageShapeLibrary* shapes = nullptr;
    // The area grid's width and height in 500-unit cells; the stage's number.
    std::uint32_t gridWidth = 0;
    std::uint32_t gridHeight = 0;
    std::int32_t stageNumber = 0;
    // Two players share the screen: the node classes' ranges are halved.
    bool sharedScreen = false;
    // Placements that mission events queued for run time, written over the block's first records.
    std::uint32_t runtimeCount = 0;
};

// Passed to every creator; the creator keeps what it needs.
struct MapObjectCreateContext {
    zuno::IMemoryAllocator* allocator = nullptr;
    const CStageModelBlock* model = nullptr;
    const CStageObjectLists* lists = nullptr;
    CStageManager* manager = nullptr;
    std::uint32_t zero = 0;
    const std::uint8_t* placement = nullptr;
    CMapObjectTable* table = nullptr;
    CFragmentManager* fragments = nullptr;
    const std::uint8_t* node = nullptr;
    std::uint32_t instanceIndex = 0;
    std::uint32_t typeParameter = 0;
};

// What the scene builder takes of the grids on its own thread; the arrays are shared, not copied.
struct MapObjectGridExport {
    const std::uint16_t* const* fineCellStart = nullptr;
    const std::uint16_t* fineEntries = nullptr;
    std::uint32_t fineEntryCount = 0;
    const std::uint16_t* const* coarseCellStart = nullptr;
    const std::uint16_t* coarseEntries = nullptr;
    std::uint32_t coarseEntryCount = 0;
    struct MapObjectDynamicNode* const* fineDynamicHeads = nullptr;
    struct MapObjectDynamicNode* const* coarseDynamicHeads = nullptr;
    const struct MapObjectDynamicNode* overflowHead = nullptr;
    const struct MapObjectDynamicNode* nodePool = nullptr;
    std::uint32_t nodeCapacity = 0;
    std::uint8_t coarseWidth = 0;
    std::uint8_t coarseHeight = 0;
    std::uint8_t coarseShift = 0;
    std::uint8_t fineShift = 0;
    float viewRange = 0.0f;
    // The slot counts of the two grids and the instance records the grid entries index, for the scene
    // builder's instance list.
    std::uint32_t fineCellCount = 0;
    std::uint32_t coarseCellCount = 0;
    const MapObjectInstance* instances = nullptr;
    std::uint32_t instanceCount = 0;
};

struct MapObjectDynamicNode {
    MapObjectDynamicNode* next;
    std::uint32_t objectIndex;
};

// The stage's placed map objects: built once per stage load from the map-object block, each object made by
// its type's creator, with instance and part records in two flat arrays and the objects with a footprint
// registered in static fine and coarse cell grids; objects without one go into grids rebuilt every frame.
class CMapObjectTable {
public:
    static constexpr std::uint32_t kMaxGroupObjects = 386;
    static constexpr std::uint32_t kNoGroup = 65535;
    // In the node's flag byte: the object is hidden and shown by the flagged-object commands.
    static constexpr std::uint8_t kFlaggedNodeFlag = 0x40;
    static constexpr std::int32_t kHiddenType = 5;
    static constexpr std::uint32_t kTypeCount = 82;
    static constexpr std::uint32_t kMaxDynamicCells = 128;
    static constexpr std::uint32_t kCategoryCount = 4;

    // A built table on the allocator (tag 43), published in the global pointer; null, with the pointer null and
    // nothing kept, when the build fails.
    static CMapObjectTable* Create(const MapObjectLoadContext& context, zuno::IMemoryAllocator* allocator);
    // 1, or 0 at the first failure (what was allocated stays for Release).
    int Build(const MapObjectLoadContext& context);
    // Frees everything and the table itself.
    void Release();

    // After the stage has loaded: gates get a square footprint and objects whose intact model asks for it
    // take their box from the model's bounds.
    void FinishLoad();
    // Hands the first `count` map objects an attack struck this frame to them: each takes the hit on its
    // first part at the contact point, along the contact normal.
    static void TakeAttackContacts(std::int32_t count, CAttackInstance* attack, const float* point,
                                   const float* normal);
    // Start-of-battle reset: part level, part records, every object's reset and shapes, run-time placements on
    // the ground, then the per-frame grids.
    void BeginBattle(const CStageModelBlock* model);
    // Rebuilds the per-frame grids of the loose objects; their count.
    std::uint32_t RebuildDynamicGrid();
    void ApplyPartLevel(float level);
    void ExportGrids(MapObjectGridExport* out) const;
    std::uint32_t CountShapeSlots() const;
    // Each object's record in placement order, then the part level; the end of the written data.
    std::uint8_t* SaveStates(std::uint8_t* out) const;
    // The bytes SaveStates writes now.
    std::uint64_t GetSaveSize() const;
    // Reads what SaveStates wrote; null, with nothing changed, when the data is short or does not fit the
    // objects. Sets the part level pending.
    const std::uint8_t* LoadStates(const std::uint8_t* in, const std::uint8_t* end);

    void SetupInstance(const CStageModelBlock* model, std::uint32_t index, const std::uint8_t* nodeRecord,
                       const std::uint8_t* groupRecord, const std::uint8_t* firstMesh, CMapObject* object,
                       std::uint32_t* partCursor);
    // The node motion entry of the object's group when it is enabled, else null.
    const std::uint8_t* GetNodeMotionEntry(const CMapObject* object) const;
    static bool HasHiddenPart(const CMapObject* object);
    static void SetLocalBox(CMapObject* object, const float box[8]);
    static void RotationFromAngles(float out[16], float x, float y, float z);
    bool IsSpareSlot(std::uint32_t index) const { return index >= reservedStart && index < reservedRuntimeCount; }

    // The placed objects with the id (0xFFFF: none); run-time placements are never found by id.
    CMapObject* FindById(std::uint32_t id) const;
    // Up to kMaxGroupObjects of them into out; their number.
    std::uint32_t CollectById(std::uint32_t id, CMapObject** out) const;
    void SetFlaggedObjectsShown(std::int32_t shown);
    void SetRuntimeObjectsShown(std::int32_t shown);
    // Every object whose node kind is not `kind` leaves (cleared 1) or joins the kind filter.
    void SetKindHidden(std::int32_t kind, std::int32_t cleared);
    // Gives every gate on the link of side 0..3 of the navigation cell (cx, cz) the gate state (0 opening,
    // 1 closing, 2 open, 3 closed), each object once, and opens or closes the link in the navigation grid for
    // the flagged gates that are not locked; out (when given) takes the world position of the last such gate.
    // 0 when the rectangle is invalid, else the row after the last row walked.
    std::int32_t SetGateState(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t state, float* out);
    // The first gate (object flag 0x20) on the link, or null.
    CMapObject* FindGateOnLink(std::int32_t cx, std::int32_t cz, std::int32_t side) const;
    // 1 with the first gate's world position placed on the ground (w 1) in out, or 0.
    std::int32_t GetLinkGatePosition(std::int32_t cx, std::int32_t cz, std::int32_t side, float out[4]) const;
    // Locks (open 0) or unlocks the gates of kind 4 on the link; a flagged one that stands open or opening sets
    // the link's passage to open. Answers as SetGateState.
    std::int32_t SetLinkLock(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t open);
    // The first object of node kind 5 in the 500-unit cell, or null.
    CMapObject* FindKind5InCell(std::uint32_t x, std::uint32_t z) const;
    // The same for the cell under the position.
    CMapObject* FindKind5At(const float* position) const;
    // The object named in slot 0..2 of the link-key entry for the key, or null.
    CMapObject* FindByLinkKey(std::uint32_t key, std::uint32_t slot) const;
    // The first other object in the cell under the object whose world position is the object's (within a
    // unit across the ground), or null.
    CMapObject* FindObjectAt(const CMapObject* object) const;
    // Every type-4 object to the gate state.
    void SetAllGates(std::int32_t state);
    // The owned base (type 40) standing in the 500-unit cell (x, z), else the one nearest the cell's centre
    // (the earlier in category list 0 of equals); null for cell (0, 0), off the grid or without a stage.
    CMapObject* FindNearestOwnedBase(std::uint32_t x, std::uint32_t z) const;
    // The same for the cell under the position.
    CMapObject* FindNearestOwnedBaseAt(const float* position) const;
    // The owned base with the link key whose route on the layer to the position's navigation cell is the
    // shortest; a blocked route (cost 4096 or more) is never chosen. Null when none is reachable.
    CMapObject* FindReachableOwnedBase(const float* position, std::uint32_t key, std::int32_t layer) const;
    // Prepares the placed objects when a battle starts; a first start (restart 0) also resolves the link
    // records (LinkMapObjects) and registers the gimmicks; refresh also lets each object check its gimmick
    // trigger. 1.
    std::int32_t StartObjects(std::int32_t restart, std::int32_t refresh);
    // Registers the objects with gimmick ids with the gimmick event manager: 1, or 0 while the manager cannot
    // take registrations.
    std::int32_t RegisterGimmicks();
    // The usable object to offer the unit's player: of the objects whose interaction point the unit matches
    // (up to capacity of them listed in list, their number in count), the nearest whose anchor is on the
    // player's screen, or the last of type 20 or 43; null without a unit, a camera or a match. distance takes
    // the offered object's (10000 with none).
    CMapObject* FindUsableObject(const CUnit* unit, float* distance, std::uint32_t* count, CMapObject** list,
                                 std::uint32_t capacity);
    // The same with the player's view-projection matrix given.
    CMapObject* FindUsableObjectInView(const CUnit* unit, const zuno::S_MATRIX44& viewProjection, std::int32_t player,
                                       float* distance, std::uint32_t* count, CMapObject** list,
                                       std::uint32_t capacity);
    // The stage frame's pass: for each local player's character, the object FindUsableObject offers it; an
    // offered object of usable kind 34 or 35 has the player's offered word set, and the one offered before
    // has it cleared.
    void OfferUsableObjects();

    // The map objects a player can stand near (camera-zone objects with zone data and usable objects) within
    // `range` of the point: up to `room` of them in table order into out with their number in count, and
    // the nearest (null when none is in range).
    CMapObject* FindNearestNearby(const float point[3], float range, CMapObject** out, std::uint32_t room,
                                  std::uint32_t* count) const;

    // The object ids of one fine-grid cell, from first up to end (both null for none), and their table.
    struct SCellObjects {
        const CMapObjectTable* table;
        const std::uint16_t* first;
        const std::uint16_t* end;
    };
    // The objects of the 500-unit cell (a, b): cell a + (b << fineShift), when that is below fineCellCount.
    SCellObjects GetCellObjects(std::uint16_t a, std::uint16_t b) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    CMapObject** objects = nullptr;
    CMapObject** objectsByIndex = nullptr;
    std::uint16_t* looseObjects = nullptr;
    MapObjectDynamicNode* dynamicNodePool = nullptr;
    MapObjectDynamicNode* dynamicOverflowHead = nullptr;
    MapObjectDynamicNode** coarseDynamicHeads = nullptr;
    MapObjectDynamicNode** fineDynamicHeads = nullptr;
    std::uint16_t* fineEntries = nullptr;
    std::uint16_t** fineCellStart = nullptr;
    std::uint32_t fineCellCount = 0;
    std::uint8_t* gateVisited = nullptr;
    std::uint8_t coarseWidth = 0;
    std::uint8_t coarseHeight = 0;
    std::uint16_t instanceCount = 0;
    std::uint16_t objectCount = 0;
    std::uint16_t looseCount = 0;
    std::uint16_t* coarseEntries = nullptr;
    std::uint16_t** coarseCellStart = nullptr;
    std::uint16_t* categoryLists[kCategoryCount][2] = {};
    float dynamicMinY = 0.0f;
    float dynamicMaxY = 0.0f;
    float staticMinY = 65535.0f;
    float staticMaxY = -65535.0f;
    std::uint32_t objectCountCopy = 0;
    MapObjectInstance* instances = nullptr;
    std::uint32_t partCount = 0;
    MapObjectPart* parts = nullptr;
    std::uint32_t dynamicNodeCapacity = 0;
    std::uint32_t fineEntryCount = 0;
    std::uint32_t coarseEntryCount = 0;
    std::uint32_t loaderCounter = 0;
    CStageManager* stageManager = nullptr;
    const std::uint8_t* mapObjectBlock = nullptr;
    float partLevel = 0.0f;
    std::uint8_t partLevelPending = 0;
    // The battle opening's value: the last phase it finished (plus 5000 for the long opening), 0 at start.
    float introValue = 0.0f;
    std::uint8_t coarseShift = 0;
    std::uint8_t fineShift = 0;
    std::uint32_t coarseCellCount = 0;
    float viewRange = 0.0f;
    std::uint32_t reservedPartCount = 0;
    std::uint32_t linkLockMode = 0;
    // Set by the kind-filter stage commands: the terrain is not drawn while it is non-zero.
    std::int32_t kindFilter = 0;
    float clock = 0.0f;
    std::uint8_t* sweepVisited = nullptr;

    // The build's grid size, placements and run-time slots, kept for the battle start and the queries.
    const CStageObjectLists* lists = nullptr;
    const CStageModelBlock* model = nullptr;
    const CStageShapeLibrary* shapes = nullptr;
    bool sharedScreen = false;
    std::int32_t stageNumber = 0;
    std::uint32_t gridWidth = 0;
    std::uint32_t gridHeight = 0;
    const std::uint8_t* placements = nullptr;
    std::uint32_t runtimeCount = 0;
    std::uint32_t reservedStart = 0;
    std::uint32_t reservedRuntimeCount = 0;
    // The stage-wide pool of world shapes (32 bytes each) that the objects' shape buffers slice.
    StageShape* worldShapePool = nullptr;
    std::uint32_t worldShapeCount = 0;
    std::uint32_t worldShapesTaken = 0;
    // The usable object each local player was offered last frame (null: none).
    CMapObject* offeredUsable[2] = {};

private:
    void AddFootprint(CMapObject* object, std::uint32_t* fineTotal, std::uint32_t* coarseTotal);
    bool ClampedBounds(const CMapObject* object, std::int32_t rect[4]) const;
    bool BuildCategoryLists();
    // Calls visit(object) once for each object on the link's rectangle until it answers true; 0 when the
    // rectangle is invalid, else the row after the last row walked.
    template <typename Visit>
    std::int32_t WalkLink(std::int32_t cx, std::int32_t cz, std::int32_t side, Visit&& visit) const;
    std::uint32_t CollectIds(std::uint32_t id, CMapObject** out, std::uint32_t room) const;
};

// The table the stage built, or null.
CMapObjectTable* GetMapObjectTable();
// The table the sweeps and point tests read; the stage sets it at battle start.
CMapObjectTable* GetCollisionTable();
void SetCollisionTable(CMapObjectTable* table);

// The border rectangle [x0, x1) x [z0, z1) in 500-unit cells of the link on side 0..3 of the navigation cell
// (cx, cz): two cells deep across the border and three along it, clamped to the area grid; 1 when valid.
std::int32_t GetLinkCellRect(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t rect[4]);
