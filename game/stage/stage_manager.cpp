/*
 * Builds one stage, runs it frame by frame, answers ground and area queries about it, and tears it
 * down. Create publishes the single manager and calls Setup, which reads the terrain and main
 * data; FinishLoad then reads the map objects and frees the loader, and Reset publishes the query
 * context and starts the objects before frames are run through Update. Pointers such as mapObjects
 * and paramTable are borrowed from the stage object and refreshed by BindStageObjectParts. Stage
 * commands, event scenes and the save functions act on that same shared state, above all gateLock,
 * regionVariants and the map-object table.
 */
#include "game/stage/stage_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "engine/render/light_map_parameter.h"
#include "engine/scene/height_field.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_manager.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_motion_table.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_format.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_loader.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/stage_point_list.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/stage_scene_builder.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/stage_sway.h"
#include "game/stage/stage_switch_table.h"
#include "game/stage/stage_terrain.h"
#include "game/unit/unit.h"

namespace {

CStageManager* g_stageManager = nullptr;
// Query contexts keep a pointer to this word, so it has static storage and stays valid after the
// stage that filled them is gone.
const std::uint32_t g_zeroWord = 0;

constexpr std::uint32_t kFiniteExponent = 0x7f800000;
constexpr std::uint32_t kNoAttribute = 15;
constexpr std::uint32_t kRowRegionBase = 12;
constexpr std::uint32_t kRowRegionStride = 6;
constexpr std::uint32_t kMaxRegionVariant = 5;
constexpr float kAreaBound = 70000.0f;
constexpr std::uint32_t kMainTargetClearStage16 = 0x60A0E;
constexpr std::uint32_t kNoHeightGridFlagWord = 4;
constexpr std::uint32_t kQueryConstants[7] = {0, 304, 0, 256, 0, 80, 0};

// Tests the exponent bits directly: all ones means infinity or NaN. For example 1.0f is
// 0x3f800000, whose masked value differs from 0x7f800000, so it passes. The sign and mantissa play
// no part.
bool IsFinite(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & kFiniteExponent) != kFiniteExponent;
}

// The box is ordered minimum x, minimum z, maximum x, maximum z, and its edges count as inside.
bool InBox(const float* box, float x, float z) {
    return box[0] <= x && x <= box[2] && box[1] <= z && z <= box[3];
}

// A ground correction for one stage. QueryGround adds offset everywhere and boxHeight once more
// for each box holding the point. On stage 1, raw ground of 100 at x 15000, z 45000 lies in the
// first box and becomes 100 + 1.5 + 2 = 103.5; outside both boxes it is 101.5. A boxCount of 0
// leaves just the offset.
struct SHeightFix {
    std::int32_t stage;
    std::uint32_t boxCount;
    float boxes[2][4];
    float offset;
    float boxHeight;
};
constexpr SHeightFix kHeightFixes[] = {
    {1, 2, {{13500, 43500, 16500, 46500}, {28500, 33500, 31500, 36500}}, 1.5f, 2.0f},
    {12, 2, {{25000, 32500, 30000, 37500}, {25000, 18000, 30000, 22500}}, 1.0f, 2.0f},
    {7, 0, {}, 1.0f, 0.0f},
};

}  // namespace

// ---- life cycle ----

CStageManager* GetStageManager() {
    return g_stageManager;
}

void SetStageManager(CStageManager* stage) {
    g_stageManager = stage;
}

// Only one manager may exist, so a second call returns null and leaves the first untouched. The
// new manager becomes the global before Setup runs, which lets code called from Setup find it
// through GetStageManager. If Setup fails, Release frees whatever was built so far and clears the
// global again.
CStageManager* CStageManager::Create(zuno::IMemoryAllocator* mainAllocator, zuno::IMemoryAllocator* fileAllocator,
                                     zuno::IMemoryAllocator* loaderAllocator, std::int32_t stageIndex,
                                     std::int32_t /*setupValue*/, std::int32_t viewFlag) {
    if (g_stageManager != nullptr) return nullptr;
    CStageManager* stage = NewGameObject<CStageManager>(mainAllocator);
    if (stage == nullptr) return nullptr;
    stage->allocator = mainAllocator;
    g_stageManager = stage;
    if (stage->Setup(fileAllocator, loaderAllocator, stageIndex, viewFlag) == 0) {
        stage->Release();
        return nullptr;
    }
    return stage;
}

// Any step may fail and return 0 without cleaning up; Create then calls Release, which checks each
// member for null. A new step that allocates therefore needs its pointer stored in a member before
// the next return, and a matching line in Release.
int CStageManager::Setup(zuno::IMemoryAllocator* fileAllocator, zuno::IMemoryAllocator* loaderAllocator,
                         std::int32_t index, std::int32_t viewFlag) {
    RegisterStageAccessoryCreators();
    stageIndex = index;
    if (zuno::GetCurrentLightMapParameter() == nullptr) zuno::CreateDefaultLightMapParameter();
    stageObject = CStageObject::Create({allocator, this, stageIndex, viewFlag == 1 ? 1 : 0});
    if (stageObject == nullptr) return 0;
    fieldGrid = GetFieldGrid();
    areaData = CStageAreaData::Create(allocator, stageIndex);
    // The area data's tables load with the stage until the camera zones' first request completes the set-up.
    if (areaData == nullptr || areaData->Load() == 0) return 0;
    if (CEffectManager* effects = GetEffectManager()) {
        effects->SetStageIndex(stageIndex);
        // The stage's own effects; a stage without an effect list of its own shows none.
        effects->stageLoader.Load(stageIndex);
    }
    if (CGimmickEventManager::Create(allocator, fileAllocator) == nullptr) return 0;
    pointList = StagePointList::Create(allocator);
    if (pointList == nullptr) return 0;
    loader = CStageLoader::Create(this, allocator, loaderAllocator, stageIndex);
    if (loader == nullptr) return 0;
    // Has to finish before ReadMainData, whose reader uses the same second buffer: reading in the
    // other order would put main data bytes and terrain bytes over each other.
    if (loader->ReadTerrainFile(&loader->GetFileSet()->terrainReader) == 0) return 0;
    if (loader->ReadMainData() == 0) return 0;
    BindStageObjectParts();
    defaultHeight = 0.0f;
    ApplyStageHeightFixes();
    ResetSway(stageIndex);
    if (CSceneRenderSettings* settings = GetSceneRenderSettings())
        settings->mainTargetClearColour = stageIndex == 16 ? kMainTargetClearStage16 : 0;
    passPending = 0;
    return 1;
}

// Copies pointers out of the stage object without taking ownership, so Release frees none of them
// itself. Setup calls this after the main data, and FinishLoad calls it again because the
// finishing step can add or change parts; code that replaces a part later must rebind too.
void CStageManager::BindStageObjectParts() {
    if (stageObject == nullptr) return;
    heightField = stageObject->terrain != nullptr ? stageObject->terrain->GetHeightField() : nullptr;
    mapObjects = stageObject->context.mapObjectTable;
    objectLists = stageObject->context.objectLists;
    paramTable = stageObject->context.paramTable;
    // The stage rows are the parameter tables' per-stage settings rows.
    static_assert(kStageRowBytes == kStageParamRecordBytes[kStageSettingsSection]);
    const CStageParamTable::SSection* rows =
        paramTable != nullptr ? &paramTable->GetSection(kStageSettingsSection) : nullptr;
    stageRows = rows != nullptr ? rows->records : nullptr;
    stageRowCount = rows != nullptr ? rows->count : 0;
}

// Runs once: success frees the loader and nulls it, so a second call returns 0. On failure the
// loader stays in place with its files and buffers, and Release is what frees it.
int CStageManager::FinishLoad() {
    if (loader == nullptr || stageObject == nullptr) return 0;
    // Section 0 is cut as the file set has it, but nothing of it is read: a short or empty one fails nothing.
    CStageSectionTable section0;
    CStageSectionTable section1;
    loader->CutBaseSection(0, &section0);
    if (!loader->CutBaseSection(1, &section1) || loader->ReadMapObjectBlock(section1) == 0) return 0;
    if (stageObject->Finish(stageObject->sceneBuilder) == 0) return 0;
    loader->Release();
    loader = nullptr;
    BindStageObjectParts();
    // Comes after the rebinding, so that it acts on the table the stage object holds now and not
    // on the pointer taken during Setup.
    if (mapObjects != nullptr) mapObjects->FinishLoad();
    return 1;
}

// Copes with a half-built stage, as Create calls it when Setup fails. It ends by deleting the
// manager itself, so the caller's pointer is dead afterwards. The allocator member is needed up to
// that last call, which is why nothing may clear it earlier.
void CStageManager::Release() {
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) settings->mainTargetClearColour = 0;
    if (loader != nullptr) loader->Release();
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
    if (CEffectManager* effects = GetEffectManager()) {
        effects->SetStageIndex(CEffectManager::kNoStage);
        effects->stageLoader.Unload();
    }
    if (stageObject != nullptr) stageObject->Release();
    if (areaData != nullptr) areaData->Release();
    FreeFieldGrid();
    fieldGrid = nullptr;
    if (shapeLibrary != nullptr) shapeLibrary->Release();
    if (areaGrid != nullptr) {
        // The global area grid is cleared only when it is this stage's grid, and before the
        // delete, so nobody can fetch a freed grid and a grid set by someone else survives.
        if (GetStageAreaGrid() == areaGrid) SetStageAreaGrid(nullptr);
        DeleteGameObject(areaGrid, allocator);
    }
    if (heightGrid != nullptr) heightGrid->Release();
    if (navigationGrid != nullptr) navigationGrid->Destroy();
    if (linkTable != nullptr) linkTable->Release();
    if (switchTable != nullptr) switchTable->Release();
    if (pointList != nullptr) pointList->Release();
    if (mainDataImage != nullptr) allocator->Free(mainDataImage);
    // The light-map block lives on the engine's allocator: it goes with the stage that made it current.
    zuno::ReleaseLightMapParameters();
    // The published context holds raw pointers into this stage. An empty one replaces it here,
    // unless another stage has published its own since.
    if (GetStagePointQueryContext().stage == this) PublishStageQueryContext({});
    if (g_stageManager == this) g_stageManager = nullptr;
    DeleteGameObject(this, allocator);
}

// Refreshes the height field's derived values first, since Reset ends in an Update whose steps
// should already see them.
void CStageManager::ResetForBattle() {
    if (heightField != nullptr) heightField->UpdateDerivedValues();
    Reset();
}

// Brings the stage back to its starting state. The query context and the collision table are
// published first, so that objects starting below already have them available. Needs FinishLoad to
// have bound the final map-object table; run earlier, it would publish the pointer held at that
// time.
void CStageManager::Reset() {
    PublishStageQueryContext({this, mapObjects, paramTable});
    SetCollisionTable(mapObjects);
    if (stageObject != nullptr && stageObject->context.fragments != nullptr) stageObject->context.fragments->Reset();
    // Before the objects start: their battle start hands the area data the still water.
    if (areaData != nullptr) areaData->Reset();
    if (mapObjects != nullptr) {
        mapObjects->BeginBattle(stageObject != nullptr ? stageObject->modelBlock : nullptr);
        mapObjects->StartObjects(0, 0);
    }
    if (linkTable != nullptr) linkTable->Reset();
    if (switchTable != nullptr) switchTable->Rebuild();
    if (areaGrid != nullptr) areaGrid->ResetOverrides();
    if (stageObject != nullptr && stageObject->context.pool != nullptr)
        stageObject->context.pool->Reset();
    // A step of zero seconds runs the whole per-frame path once, rebuilding the dynamic grid and
    // the height range, while the map-object clock gains nothing.
    Update(0.0f);
}

// Clears the region variants as well as the heights, so calling it after RestoreState or
// ApplyEventGateOption would throw their values away. A stage with no entry in kHeightFixes keeps
// zeros, which leave the ground as the height field gives it. Both box slots are copied whatever
// boxCount says, as unused ones are zero.
void CStageManager::ApplyStageHeightFixes() {
    std::memset(regionVariants, 0, sizeof(regionVariants));
    heightBoxCount = 0;
    std::memset(heightBoxes, 0, sizeof(heightBoxes));
    heightOffset = 0.0f;
    boxHeight = 0.0f;
    for (const SHeightFix& fix : kHeightFixes) {
        if (fix.stage != stageIndex) continue;
        heightBoxCount = fix.boxCount;
        std::memcpy(heightBoxes, fix.boxes, sizeof(heightBoxes));
        heightOffset = fix.offset;
        boxHeight = fix.boxHeight;
    }
}

// ---- per frame ----

void CStageManager::Update(float dt) {
    // The order matters from here on. Map objects update first, the dynamic grid is rebuilt from
    // them, and its vertical range is copied only after that, or it would lag a frame behind.
    // Units on platforms are carried last, once the objects have had their update for this frame.
    StageRenderContext* context = stageObject != nullptr ? &stageObject->context : nullptr;
    if (context != nullptr) context->motionSet = stageObject->motionSet;
    if (mapObjects != nullptr) {
        UpdatePerFrameObjects(stageObject != nullptr ? stageObject->modelBlock : nullptr, dt, mapObjects);
        mapObjects->RebuildDynamicGrid();
        mapObjects->ApplyPartLevel(mapObjects->partLevel);
        mapObjects->clock += dt;
        mapObjectHeightRange[0] = mapObjects->dynamicMinY;
        mapObjectHeightRange[1] = mapObjects->dynamicMaxY;
    }
    StepMotionClocks(dt);
    UpdateSway(dt);
    if (navigationGrid != nullptr) navigationGrid->UpdateRebuild();
    if (context != nullptr && context->fragments != nullptr) context->fragments->Update(dt);
    if (mapObjects != nullptr) mapObjects->OfferUsableObjects();
    if (areaData != nullptr) {
        areaData->UpdatePlayerAreaEffects();
        areaData->UpdateGimmickEffects();
        areaData->UpdatePositionedEffects();
        areaData->UpdateWaterLevel(dt);
        areaData->ApplyWind();
    }
    CarryUnitsOnPlatforms();
}

// Works one frame behind: the pass for a frame runs at the start of the next call. The first call
// only kicks and updates; the second runs the pending pass, finishes that frame in the scene
// builder, then kicks and updates again. passPending records that a kicked frame still waits for
// its pass.
int CStageManager::RunEventSceneFrame(float dt) {
    if (stageObject == nullptr) return 1;
    if (passPending != 0) {
        stageObject->RunStagePass();
        if (stageObject->sceneBuilder != nullptr) stageObject->sceneBuilder->FinishFrame();
        passPending = 0;
    }
    stageObject->PreUpdateAndKick(dt);
    Update(dt);
    passPending = 1;
    return 1;
}

void CStageManager::SetFrameInputsComplete() {
    if (stageObject != nullptr && stageObject->sceneBuilder != nullptr)
        stageObject->sceneBuilder->SetFrameInputsComplete();
}

void CStageManager::SetZoneCameraEnabled(std::int32_t enabled, std::int32_t view) {
    if (stageObject != nullptr) stageObject->SetZoneCameraEnabled(enabled, view);
}

// Moves a unit along with its platform, which must not be null. r is the unit's offset from the
// platform's origin less this step's motion; it is turned by yawStep, and the unit ends at origin
// plus the turned offset in x and z. With origin x 10, motion x 1 and a unit at x 12, z 0, r.x is
// 3. Without yaw the delta is 1, giving x 13; with a quarter turn the delta is -2 in x and -3 in
// z, giving x 10, z -3.
void CStageManager::CarryUnit(CUnit& unit) {
    constexpr float kStill = 1.1920929e-5f;
    constexpr std::int32_t kCarryingType = 24;
    constexpr std::uint32_t kCarriedBit = 0x800000;
    const CMapObject& platform = *unit.platform;
    const float* motion = platform.movement;
    // Written as a negated comparison so that a NaN length also returns here and never reaches the
    // unit's position.
    if (!(std::sqrt(motion[0] * motion[0] + motion[1] * motion[1] + motion[2] * motion[2]) > kStill)) return;
    const float* origin = platform.GetWorldPosition();
    const float r[3] = {unit.basePosition.x - origin[0] + motion[0], unit.basePosition.y - origin[1] + motion[1],
                        unit.basePosition.z - origin[2] + motion[2]};
    const float s = std::sin(platform.yawStep);
    const float c = std::cos(platform.yawStep);
    const float turnedX = r[0] * c + r[2] * s;
    const float turnedZ = r[2] * c - r[0] * s;
    const float delta[3] = {turnedX - r[0] + motion[0], motion[1], turnedZ - r[2] + motion[2]};
    // All three vectors take the same delta, so the differences between them stay as they were
    // before the carry.
    for (zuno::S_VECTOR4* vector : {&unit.position, &unit.basePosition, &unit.externalMotion}) {
        vector->x += delta[0];
        vector->y += delta[1];
        vector->z += delta[2];
    }
    if (platform.type == kCarryingType) unit.status.statusFlags.words[1] |= kCarriedBit;
}

void CStageManager::CarryUnitsOnPlatforms() {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return;
    for (std::int32_t i = 0; i < battle->unitCount; ++i) {
        CUnit* unit = battle->units[i];
        if (unit != nullptr && unit->platform != nullptr) CarryUnit(*unit);
    }
}

// ---- queries ----

int CStageManager::QueryGround(const float* point, float* height, float* normal, std::uint32_t* attribute) const {
    const float x = point[0];
    const float z = point[2];
    // Non-finite coordinates must stop here. A NaN would fail every range comparison below, slip
    // through, and be cast to an integer cell, which is undefined. The normal and attribute
    // outputs stay untouched on this path.
    if (!IsFinite(x) || !IsFinite(z)) {
        if (height != nullptr) *height = defaultHeight;
        return 0;
    }
    if (heightField == nullptr || height == nullptr) return 0;
    float ground = normal != nullptr ? heightField->GetHeightAndNormal(x, z, normal) : heightField->GetHeight(x, z);
    ground += heightOffset;
    for (std::uint32_t i = 0; i < heightBoxCount && i < 2; ++i)
        if (InBox(heightBoxes[i], x, z)) ground += boxHeight;
    *height = ground;
    if (attribute == nullptr) return 1;
    if (heightGrid == nullptr) return 0;
    // Floor, not truncation, gives the cell: a scaled x of -0.2 becomes -1 and is rejected below,
    // where a plain cast would put it in cell 0. A scaled x of 2.5 gives cell 2 and the fraction
    // 0.5, which picks the place within the cell.
    const float cellX = std::floor(x * CAreaGrid::kCellScale);
    const float cellZ = std::floor(z * CAreaGrid::kCellScale);
    if (cellX < 0.0f || cellZ < 0.0f || cellX >= heightGrid->width || cellZ >= heightGrid->height) return 0;
    *attribute = areaGrid != nullptr ? areaGrid->GetSurfaceNibble(static_cast<std::int32_t>(cellX),
                                                                   static_cast<std::int32_t>(cellZ),
                                                                   x * CAreaGrid::kCellScale - cellX,
                                                                   z * CAreaGrid::kCellScale - cellZ)
                                     : kNoAttribute;
    // Surface zones run on the main thread in the frame; the query reads them between frames.
    if (const CGimmickEventManager* gimmicks = GetGimmickEventManager()) gimmicks->ApplySurfaceZones(point, attribute);
    return 1;
}

// A result of 1 only says that x and z were finite. When Begin returns 0 the resolving step is
// skipped and the outputs get whatever the query then holds. For a non-finite point only the
// height is written, so the other outputs keep the caller's values.
int CStageManager::QueryPoint(const float* point, float* height, float* normal, std::uint32_t* attribute,
                              CMapObject** object) const {
    if (!IsFinite(point[0]) || !IsFinite(point[2])) {
        if (height != nullptr) *height = defaultHeight;
        return 0;
    }
    CStagePointQuery query;
    query.position = point;
    if (query.Begin(nullptr) != 0) query.Resolve();
    if (height != nullptr) *height = query.height;
    if (normal != nullptr) std::memcpy(normal, query.normal, sizeof(query.normal));
    if (attribute != nullptr) *attribute = static_cast<std::uint32_t>(query.attribute);
    if (object != nullptr) *object = const_cast<CMapObject*>(query.hitObject);
    return 1;
}

// The cheaper relation of QueryPoint: it runs the ground step alone, without the full Resolve, and
// reports just a height.
int CStageManager::QueryHeight(const float* point, float* height) const {
    if (!IsFinite(point[0]) || !IsFinite(point[2])) {
        if (height != nullptr) *height = defaultHeight;
        return 0;
    }
    CStagePointQuery query;
    query.position = point;
    query.Begin(nullptr);
    query.ResolveGround();
    if (height != nullptr) *height = query.height;
    return 1;
}

// Two sources: an area map, when loaded, answers directly and leaves regionOut unwritten, so
// callers should preset it. Otherwise the area grid gives a region number, with 0 for none, and
// regionOut gets that number less one, so -1 means no region. The point needs four floats here, as
// point[3] is read too.
std::int32_t CStageManager::GetAreaAt(const float* point, std::int32_t* regionOut) const {
    if (areaData != nullptr && areaData->areaMap != nullptr) return areaData->GetAreaByte(point);
    std::int32_t region = 0;
    if (areaGrid != nullptr && point[0] >= 0.0f && point[0] < kAreaBound && point[2] >= 0.0f &&
        point[2] < kAreaBound) {
        region = std::max(areaGrid->GetAreaNumberAt({point[0], point[1], point[2], point[3]}), 0);
    }
    if (regionOut != nullptr) *regionOut = region - 1;
    if (region < 1 || region > 6 || paramTable == nullptr) return 0;
    const std::uint8_t* row = paramTable->GetStageRow(stageIndex);
    if (row == nullptr) return 0;
    // Variants can come from a saved game. Anything above 5 falls back to 0, which keeps the read
    // inside the region's own six bytes.
    std::uint32_t variant = regionVariants[region - 1];
    if (variant > kMaxRegionVariant) variant = 0;
    // Each region owns six bytes of the row, one per variant: region 3 with variant 2 reads byte
    // 12 + 6 * 2 + 2 = 26. The byte is signed, so 0xFF comes back as -1.
    return static_cast<std::int8_t>(row[kRowRegionBase + kRowRegionStride * (region - 1) + variant]);
}

bool CStageManager::HasTerrainVariantTexture() const {
    return stageObject != nullptr && stageObject->terrain != nullptr && stageObject->terrain->HasVariantTexture();
}

// The index is first mapped by StageTableEntry and then checked against the bound row count, so a
// short table yields null and not a pointer past its end.
const std::uint8_t* CStageManager::GetCurrentStageRow() const {
    const std::uint32_t row = StageTableEntry(stageIndex);
    if (stageRows == nullptr || row >= stageRowCount) return nullptr;
    return stageRows + row * kStageRowBytes;
}

namespace {

// The map-object id the stage's keyed object list gives the key; kNoGroup without the lists, the table or
// an entry.
std::uint32_t KeyedObjectId(const CStageManager& stage, std::uint32_t key) {
    // Keys wider than 16 bits are refused before the cast, which would otherwise wrap them:
    // 0x10005 would find the entry for key 5.
    if (stage.objectLists == nullptr || stage.mapObjects == nullptr || key > 0xFFFF) return CMapObjectTable::kNoGroup;
    const std::uint8_t* entry = stage.objectLists->FindByKey(static_cast<std::uint16_t>(key), nullptr);
    // The entry is {u16 key, u16 group}.
    return entry != nullptr ? zuno::LoadU16(entry + 2) : CMapObjectTable::kNoGroup;
}

}  // namespace

// No capacity is passed on, so out needs room for every object sharing the id; ExecuteStageCommand
// gives it kMaxObjectsPerKey slots. The table is not checked again because KeyedObjectId yields
// kNoGroup when it is null.
std::int32_t CStageManager::FindObjectsByKey(std::uint32_t key, CMapObject** out) const {
    const std::uint32_t id = KeyedObjectId(*this, key);
    return id != CMapObjectTable::kNoGroup ? static_cast<std::int32_t>(mapObjects->CollectById(id, out)) : 0;
}

CMapObject* CStageManager::FindObjectByKey(std::uint32_t key) const {
    const std::uint32_t id = KeyedObjectId(*this, key);
    return id != CMapObjectTable::kNoGroup ? mapObjects->FindById(id) : nullptr;
}

CMapObjectTable* CStageManager::GetMapObjectContainer() const {
    return stageObject != nullptr ? stageObject->context.mapObjectTable : nullptr;
}

// Starts from an empty context, so nothing of an earlier stage remains. Without a height grid it
// returns 0 with only the cell scale, default height and area grid filled in. The pointers are
// borrowed and hold only as long as the stage does.
int CStageManager::FillStageQueryContext(const CStageManager* stage, StageQueryContext* out) {
    *out = StageQueryContext{};
    if (stage == nullptr) return 0;
    out->cellScale = CAreaGrid::kCellScale;
    out->defaultHeight = stage->defaultHeight;
    out->areaGrid = stage->areaGrid;
    if (stage->heightGrid == nullptr) return 0;
    out->heightGridBlock = stage->heightGrid->block;
    out->heightGridHeights = stage->heightGrid->heights;
    if (stage->areaGrid != nullptr) {
        out->cellGridWidth = stage->areaGrid->width;
        out->cellGridHeight = stage->areaGrid->height;
    }
    out->heightGridWidth = stage->heightGrid->width;
    out->heightGridHeight = stage->heightGrid->height;
    out->fieldGrid = stage->fieldGrid;
    out->mapObjectTable = stage->mapObjects;
    out->parameterTable = stage->paramTable;
    out->zeroWord = &g_zeroWord;
    out->flags = stage->heightGrid->HeaderFlag() ? 0 : kNoHeightGridFlagWord;
    std::memcpy(out->constants, kQueryConstants, sizeof(kQueryConstants));
    return 1;
}

// ---- commands ----

void CStageManager::ExecuteStageCommand(std::int32_t code) {
    constexpr std::int32_t kLockedKeyBase = 200;
    constexpr float kFadeNear = 10000.0f;
    constexpr float kFadeFar = 70000.0f;
    constexpr std::int32_t kFilterKind = 3;
    CStageEnvironment* environment = GetStageEnvironment();
    std::int32_t key = code;
    switch (code) {
        case 100:
            if (mapObjects != nullptr) mapObjects->SetFlaggedObjectsShown(0);
            return;
        case 101:
            if (mapObjects != nullptr) {
                mapObjects->SetFlaggedObjectsShown(1);
                mapObjects->SetRuntimeObjectsShown(1);
            }
            return;
        case 102:
        case 103:
        case 104:
        case 105:
            // 102 sets the range to 0, 104 to 70000, and both 103 and 105 to 10000.
            if (mapObjects != nullptr)
                mapObjects->viewRange = code == 102 ? 0.0f : code == 104 ? kFadeFar : kFadeNear;
            return;
        case 107:
        case 108:
            if (environment != nullptr) environment->waterDrawable = code == 108 ? 1 : 0;
            return;
        case 109:
        case 110:
            if (mapObjects != nullptr) {
                mapObjects->SetKindHidden(kFilterKind, code == 110 ? 1 : 0);
                mapObjects->kindFilter = code == 109 ? 1 : 0;
            }
            return;
        case 111:
        case 112:
            if (gateLock != 0 && mapObjects != nullptr)
                mapObjects->SetAllGates(code == 111 ? CMapObject::kGateOpen : CMapObject::kGateClosed);
            return;
        default:
            break;
    }
    if (code >= kLockedKeyBase) {
        if (gateLock == 0) return;
        key = code - kLockedKeyBase;
    }
    if (GetGimmickEventManager() == nullptr || key < 0) return;
    CMapObject* objects[kMaxObjectsPerKey];
    const std::int32_t count = FindObjectsByKey(static_cast<std::uint32_t>(key), objects);
    // The display state goes round 0, 1, 2, 3 and back to 0, so four identical commands leave an
    // object where it began.
    for (std::int32_t i = 0; i < count; ++i) objects[i]->SetDisplayState((objects[i]->GetDisplayState() + 1) % 4);
}

// Besides opening the gates, this sets the flag that commands 111, 112 and 200 upwards, and
// ApplyEventGateOption, depend on; before it they have no effect.
void CStageManager::LockGates() {
    gateLock = 1;
    if (mapObjects != nullptr) mapObjects->SetAllGates(CMapObject::kGateOpen);
}

// Option 0 closes the gates and option 1 puts each region on variant 1, so GetAreaAt then reads
// the second byte of a region's six, for region 3 byte 25. Other options change nothing.
void CStageManager::ApplyEventGateOption(std::int32_t option) {
    if (gateLock == 0) return;
    if (option == 0 && mapObjects != nullptr) mapObjects->SetAllGates(CMapObject::kGateClosed);
    if (option == 1) std::memset(regionVariants, 1, sizeof(regionVariants));
}

// Acts whether or not gateLock is set, unlike commands 111 and 112.
void CStageManager::SetLockedGates(std::int32_t closed) {
    if (mapObjects != nullptr) mapObjects->SetAllGates(closed != 0 ? CMapObject::kGateOpen : CMapObject::kGateClosed);
}

// Muting comes before the update so that the update already runs muted. The water flag is kept for
// LeaveEventScene, and a second entry without leaving would overwrite it with the scene's own
// value.
void CStageManager::EnterEventScene() {
    if (CGimmickEventManager* gimmicks = GetGimmickEventManager()) {
        gimmicks->muted = 1;
        gimmicks->Update(0);
    }
    if (const CStageEnvironment* environment = GetStageEnvironment()) savedEnvironmentFlag = environment->waterDrawable;
    if (mapObjects != nullptr) mapObjects->SetRuntimeObjectsShown(0);
}

// Expects an earlier EnterEventScene, since it writes back the water flag saved there. The view
// range is not restored but set to 0, the value command 102 gives, so a range chosen before the
// scene is lost.
void CStageManager::LeaveEventScene() {
    if (CGimmickEventManager* gimmicks = GetGimmickEventManager()) {
        gimmicks->muted = 0;
        gimmicks->Update(0);
    }
    if (CStageEnvironment* environment = GetStageEnvironment()) environment->waterDrawable = savedEnvironmentFlag;
    if (mapObjects == nullptr) return;
    mapObjects->SetKindHidden(-1, 1);
    mapObjects->SetFlaggedObjectsShown(1);
    mapObjects->SetRuntimeObjectsShown(1);
    mapObjects->viewRange = 0.0f;
}

// ---- the mid-battle save ----

std::uint8_t* CStageManager::SaveState(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    if (navigationGrid != nullptr) buffer = navigationGrid->SaveCellState(buffer);
    if (switchTable != nullptr) buffer = switchTable->Save(buffer);
    if (mapObjects != nullptr) buffer = mapObjects->SaveStates(buffer);
    if (const CGimmickEventManager* gimmicks = GetGimmickEventManager()) buffer = gimmicks->SaveState(buffer);
    if (areaData != nullptr) buffer = areaData->WriteSaveState(buffer);
    if (pointList != nullptr) buffer = pointList->Save(buffer);
    std::memcpy(buffer, regionVariants, kRegionVariantCount);
    buffer[kRegionVariantCount] = 0;
    return buffer + kRegionVariantCount + 1;
}

// Must count every part SaveState writes, under the same conditions; a part added there and not
// here could overrun the buffer. The point list takes 4 bytes plus two for each word of its
// entries, multiplied in 64 bits so a large count cannot wrap.
std::uint64_t CStageManager::SaveStateBound() const {
    std::uint64_t bytes = kRegionVariantCount + 1;
    if (navigationGrid != nullptr) bytes += navigationGrid->GetCellStateBytes();
    if (switchTable != nullptr) bytes += switchTable->GetSaveBound();
    if (mapObjects != nullptr) bytes += mapObjects->GetSaveSize();
    if (const CGimmickEventManager* gimmicks = GetGimmickEventManager())
        bytes += gimmicks->SaveStateBound();
    if (areaData != nullptr) bytes += SStageAreaSaveLayout::kBound;
    if (pointList != nullptr) bytes += 4 + std::uint64_t{pointList->count} * StagePointList::kEntryWords * 2;
    return bytes;
}

// Returns the position after the state, or null once any part fails, after which the remaining
// parts are skipped. Parts already loaded are not rolled back, so a null result leaves the stage
// partly restored. The variants are copied only if they and the closing byte fit before end.
const std::uint8_t* CStageManager::RestoreState(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr) return nullptr;
    if (navigationGrid != nullptr) buffer = navigationGrid->LoadCellState(buffer, end);
    if (buffer != nullptr && switchTable != nullptr) buffer = switchTable->Load(buffer, end);
    if (buffer != nullptr && mapObjects != nullptr) buffer = mapObjects->LoadStates(buffer, end);
    if (CGimmickEventManager* gimmicks = GetGimmickEventManager(); buffer != nullptr && gimmicks != nullptr)
        buffer = gimmicks->RestoreState(buffer, end);
    if (buffer != nullptr && areaData != nullptr) buffer = areaData->ReadSaveState(buffer, end);
    if (buffer != nullptr && pointList != nullptr) buffer = pointList->Restore(buffer, end);
    if (buffer == nullptr || end < buffer || end - buffer < static_cast<std::ptrdiff_t>(kRegionVariantCount + 1))
        return nullptr;
    std::memcpy(regionVariants, buffer, kRegionVariantCount);
    return buffer + kRegionVariantCount + 1;
}
