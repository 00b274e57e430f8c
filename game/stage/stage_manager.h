// The loaded battle stage: owner of the stage's data, its ground, height and area queries, the carrying of
// units on moving map objects, stage commands and its share of the mid-battle save. At most one exists; the
// global pointer is set while it does. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "game/stage/stage_gauge_objects.h"
#include "game/stage/stage_terrain.h"

class CAreaGrid;
class CMapObject;
class CMapObjectTable;
class CStageObjectLists;
class CUnit;
class CStageParamTable;
class CNavigationGrid;
class CStageAreaData;
class CStageHeightGrid;
class CStageLinkTable;
class CStageSwitchTable;
class CStageLoader;
class CStageObject;
struct FieldGrid;
class CStageShapeLibrary;
struct StagePointList;
namespace zuno {
class CHeightField;
class IMemoryAllocator;
}  // namespace zuno

// What other subsystems need to run stage queries without the manager.
struct StageQueryContext {
    float cellScale = 1.0f;
    float defaultHeight = 0.0f;
    const CAreaGrid* areaGrid = nullptr;
    const std::uint8_t* heightGridBlock = nullptr;
    const std::uint8_t* heightGridHeights = nullptr;
    std::uint16_t cellGridWidth = 0;
    std::uint16_t cellGridHeight = 0;
    std::uint16_t heightGridWidth = 1;
    std::uint16_t heightGridHeight = 1;
    FieldGrid* fieldGrid = nullptr;
    CMapObjectTable* mapObjectTable = nullptr;
    const void* parameterTable = nullptr;
    const std::uint32_t* zeroWord = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t constants[7] = {};
};

// Scene counters of a stage view, cleared when the stage sets its scene up.
class CStageView {
public:
    std::int32_t drawCounter = 0;
    std::int32_t stateWords[4] = {};
};

class CStageManager {
public:
    // Stage rows: byte 1 the sky, word 1 the water value (0: no water), and from byte 8 one
    // signed byte per stage variant naming an extra model (-1: none).
    static constexpr std::uint32_t kStageRowBytes = 64;
    static constexpr std::uint32_t kExtraSetBytes = 8;
    static constexpr std::uint32_t kVariantCount = kStageRowBytes - kExtraSetBytes;
    static constexpr std::uint32_t kRegionVariantCount = 7;
    // The height of the still water every stage starts from.
    static constexpr float kBaseLevel = 10.0f;
    static constexpr std::uint32_t kMaxObjectsPerKey = 386;
    static constexpr std::int32_t kObjectTag = 43;
    static constexpr std::int32_t kImageTag = 44;

    // The manager with its stage set up, the global pointer set; null (with nothing left) on failure.
    // `setupValue` is unused by the stage; `viewFlag` 1 asks for two views.
    static CStageManager* Create(zuno::IMemoryAllocator* mainAllocator, zuno::IMemoryAllocator* fileAllocator,
                                 zuno::IMemoryAllocator* loaderAllocator, std::int32_t stageIndex,
                                 std::int32_t setupValue, std::int32_t viewFlag);
    // The finishing load step: map-object block, stage object, loader freed, map object table finished.
    int FinishLoad();
    // Frees everything and clears the global pointer.
    void Release();
    void ResetForBattle();
    void Reset();

    void Update(float dt);
    int RunEventSceneFrame(float dt);
    void SetFrameInputsComplete();
    void SetZoneCameraEnabled(std::int32_t enabled, std::int32_t view);

    int QueryGround(const float* point, float* height, float* normal, std::uint32_t* attribute) const;
    // The point query's answer: height, normal, the merged surface attribute and the object that gave the
    // surface (null for the terrain).
    int QueryPoint(const float* point, float* height, float* normal, std::uint32_t* attribute,
                   CMapObject** object) const;
    int QueryHeight(const float* point, float* height) const;
    // The area value at the point; `regionOut`, when given, gets the region index minus one.
    std::int32_t GetAreaAt(const float* point, std::int32_t* regionOut = nullptr) const;
    bool HasTerrainVariantTexture() const;
    // The current stage's row (row 0 for stages above 31), or null while no rows are loaded.
    const std::uint8_t* GetCurrentStageRow() const;
    std::int32_t FindObjectsByKey(std::uint32_t key, CMapObject** out) const;
    // The first map object the keyed object list names by key; null without one.
    CMapObject* FindObjectByKey(std::uint32_t key) const;
    // The stage object's map-object table; null while no stage object is loaded.
    CMapObjectTable* GetMapObjectContainer() const;
    static int FillStageQueryContext(const CStageManager* stage, StageQueryContext* out);

    void ExecuteStageCommand(std::int32_t code);
    void LockGates();
    void ApplyEventGateOption(std::int32_t option);
    void SetLockedGates(std::int32_t closed);
    void EnterEventScene();
    void LeaveEventScene();

    std::uint8_t* SaveState(std::uint8_t* buffer) const;
    // The most bytes SaveState writes for what the stage holds now, so that a caller can see it fits.
    std::uint64_t SaveStateBound() const;
    // `end` bounds the read: a part that would run past it fails the restore (null).
    const std::uint8_t* RestoreState(const std::uint8_t* buffer, const std::uint8_t* end);

    int Setup(zuno::IMemoryAllocator* fileAllocator, zuno::IMemoryAllocator* loaderAllocator,
              std::int32_t stageIndex, std::int32_t viewFlag);
    void ApplyStageHeightFixes();
    void CarryUnitsOnPlatforms();
    // Moves one unit with the map object it stands on.
    static void CarryUnit(CUnit& unit);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* mainDataImage = nullptr;
    CStageObject* stageObject = nullptr;
    // The map cell grid of main data section 1, published with SetStageAreaGrid while the stage lives.
    CAreaGrid* areaGrid = nullptr;
    CStageHeightGrid* heightGrid = nullptr;
    CNavigationGrid* navigationGrid = nullptr;
    CStageLinkTable* linkTable = nullptr;
    // The stage's switches, filled from main data section 3 at each restart.
    CStageSwitchTable* switchTable = nullptr;
    // Switch bytes mission events set for the stage to read (none reads them yet); run-only.
    static constexpr std::uint32_t kEventSwitchBytes = 16;
    std::uint8_t eventSwitchBytes[kEventSwitchBytes] = {};
    // The collision shapes of section 5; null when the stage has none or they are damaged.
    CStageShapeLibrary* shapeLibrary = nullptr;
    CStageAreaData* areaData = nullptr;
    CStageLoader* loader = nullptr;
    StagePointList* pointList = nullptr;
    // The point-effect slot a special attack arms around a point under the ground while it lasts: three
    // flag words, a radius and the point (x, y, z).
    struct SPointEffectSlot {
        std::uint32_t flags[3] = {0, 1, 0};
        float radius = 1.0f;
        float point[3] = {0.0f, -5000.0f, 0.0f};
    };
    SPointEffectSlot pointEffect;
    std::uint32_t heightBoxCount = 0;
    float heightBoxes[2][4] = {};
    float heightOffset = 0.0f;
    float boxHeight = 0.0f;
    float defaultHeight = 0.0f;
    // The still water's height: the water stands at this plus the map objects' part level.
    float baseLevel = kBaseLevel;
    float mapObjectHeightRange[2] = {};
    std::int32_t stageIndex = 0;
    std::int32_t savedEnvironmentFlag = 0;
    // The view mode word: an event scene sets 2 while it plays and gives back what it found.
    std::int32_t viewMode = 0;
    std::uint8_t regionVariants[kRegionVariantCount] = {};
    std::int32_t gateLock = 0;
    std::int32_t passPending = 0;
    // The ground strain the stage materials bend their meshes by; off until something strains the ground.
    SStageStrain strain = {};
    // Where the field grid pointer points after set-up; null before and after the stage.
    FieldGrid* fieldGrid = nullptr;
    std::uint32_t mainDataSize = 0;
    // The stage rows the stage code loads, with their count.
    const std::uint8_t* stageRows = nullptr;
    std::uint32_t stageRowCount = 0;
    // The objects whose health the area gauge shows to a player near one.
    CStageGaugeObjects gaugeObjects;

    // The stage object's parts the queries and commands use, taken from it when the terrain file and the
    // main data have been read and again when the load finishes (BindStageObjectParts).
    void BindStageObjectParts();
    zuno::CHeightField* heightField = nullptr;
    CMapObjectTable* mapObjects = nullptr;
    CStageObjectLists* objectLists = nullptr;
    const CStageParamTable* paramTable = nullptr;
};

// The stage, or null while none exists.
CStageManager* GetStageManager();
// Publishes a stage assembled from its parts without files (tests build one so); null withdraws it. Create
// and Release publish and withdraw their own.
void SetStageManager(CStageManager* stage);

