/*
 * Ties a stage's resources together and draws them through callbacks registered with the scene
 * render settings. Create and Setup build the shared parts, Finish takes the scene builder and
 * makes the data of each view, and RegisterRenderPasses hands over the coordinators. During play,
 * PreUpdateAndKick starts the builder, SubmitViewCamera and SetViewLight give it the state of a
 * view, and RunPendingStagePass waits for its results and passes them on to the map objects. The
 * callbacks share one render context, whose view-dependent fields are swapped by
 * CStageViewData::Select.
 */
#include "game/stage/stage_object.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene_context.h"
#include "engine/scene/terrain.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/area_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_motion_set.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/stage_scene_builder.h"
#include "game/stage/stage_sky_view.h"
#include "game/stage/stage_terrain.h"
#include "game/stage/stage_terrain_state.h"
#include "game/stage/stage_thread_pool.h"
#include "game/unit/unit.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kObjectTag = {CStageObject::kAllocationTag, 0};
// Degrees to radians, pi / 180.
constexpr float kDegrees = 0.017453292f;
// In radians, about 89.9 degrees, so just short of a right angle.
constexpr float kFixedYawFlatPitch = 1.5690529f;
constexpr float kZoneBound = 100000.0f;
constexpr std::int32_t kTerrainListCapacity = 1024;
// The visible bit of view mode 0 in a map object's instance flags, and its light bit.
constexpr std::uint32_t kVisibleBit = 0x10;
constexpr std::uint32_t kLightFlag = 0x100;
// Engine render-state indices of the depth-only set-up.
constexpr std::uint32_t kCullClockwise = 2;
constexpr std::uint32_t kFillSolid = 3;
constexpr std::uint32_t kCompareLessEqual = 3;

// These values are compared with the type byte of a zone record, so they follow the data and
// cannot be renumbered freely.
enum EZoneType : std::int32_t { kZoneOrbit = 1, kZoneFixedYaw = 2, kZoneFocus = 3, kZonePoint = 4 };
// The first of the approach rates among a zone preset request's follow parameters.
constexpr int kPresetFirstRate = 5;

}  // namespace

// ---- the render context's parts ----

void StageViewParams::SetContext(int slot, zuno::CSceneContext* context) {
    if (slot < 0 || slot >= kContextCount) return;
    // The new context is referenced before the old one is released. Setting a slot to the context
    // it already holds therefore cannot drop the count to 0 in between.
    if (context != nullptr) context->AddRef();
    if (contexts[slot] != nullptr) contexts[slot]->Release();
    contexts[slot] = context;
}

// Storing null gives back the reference of each slot and clears it, so a second call finds nothing
// left to release.
void StageViewParams::Release() {
    for (int slot = 0; slot < kContextCount; ++slot) SetContext(slot, nullptr);
}

CStageViewData* CStageViewData::Create(zuno::IMemoryAllocator* allocator, StageRenderContext* context,
                                       CStageManager* manager, CStageTerrain* /*terrain*/, std::int32_t view,
                                       bool twoViews) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageViewData)), &kObjectTag);
    if (memory == nullptr) return nullptr;
    auto* data = ::new (memory) CStageViewData();
    data->allocator = allocator;
    data->context = context;
    data->params.allocator = allocator;
    data->viewIndex = view;
    // The budget fixes the capacities of the material queue for the life of the view data; it
    // depends on whether the stage runs two views, not on which view this is.
    const SQueueBudget& budget = twoViews ? kTwoViewBudget : kOneViewBudget;
    data->grid = StageViewGrid::Create(allocator, manager);
    data->materialQueue =
        CStageMaterialQueue::Create(budget.instances, budget.parts, budget.renderItems, allocator);
    data->terrainList = zuno::CTerrainDisplayList::Create(kTerrainListCapacity, allocator);
    // The three parts are tested together because Destroy skips the null ones, so one failure path
    // serves whichever of them is missing.
    if (data->grid == nullptr || data->materialQueue == nullptr || data->terrainList == nullptr) {
        data->Destroy();
        return nullptr;
    }
    return data;
}

void CStageViewData::Destroy() {
    params.Release();
    if (grid != nullptr) grid->Release();
    if (materialQueue != nullptr) materialQueue->Release();
    if (terrainList != nullptr) terrainList->Release();
    if (targetWords[1] != nullptr) targetWords[1]->Release();
    // The allocator is copied out first, since the members may not be read once the destructor has
    // run and the memory must still go back to where it came from.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageViewData();
    owner->Free(this);
}

// Publishes this view in the shared context, which is how the draw callbacks find their queue,
// terrain list and targets. No reference is taken, so the context must not be used for drawing
// after this view data is destroyed.
void CStageViewData::Select() {
    context->viewMode = viewMode;
    context->viewParamBlock = paramBlock;
    context->viewParams = &params;
    context->viewMatrix = viewMatrix;
    context->viewGrid = grid;
    context->materialQueue = materialQueue;
    context->terrainList = terrainList;
    context->targetWords[0] = targetWords[0];
    context->targetWords[1] = targetWords[1];
    context->viewIndex = viewIndex;
}

// Turns a scene callback into a member call on the stage object. A coordinator without an
// operation, such as 0 or 2, does nothing.
void CStageCoordinator::Execute(zuno::CScene* scene) {
    if (context != nullptr && context->stageObject != nullptr && operation != nullptr)
        (context->stageObject->*operation)(scene);
}

// ---- life cycle ----

CStageObject* CStageObject::Create(const SStageObjectParams& params) {
    if (params.allocator == nullptr) return nullptr;
    void* memory = params.allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageObject)), &kObjectTag);
    if (memory == nullptr) return nullptr;
    auto* object = ::new (memory) CStageObject();
    // Setup allocates with this member, and Release needs it to free the object when Setup fails,
    // so it is set before either can run.
    object->allocator = params.allocator;
    object->context.stageObject = object;
    // The position in this table is the coordinator number that RegisterRenderPasses uses: 5 is
    // the first material pass, 7 the depth-only states. Moving an entry means changing the numbers
    // there as well.
    constexpr CStageCoordinator::Operation kOperations[kCoordinatorCount] = {nullptr,
                                                          &CStageObject::DrawTerrainToTarget,
                                                          nullptr,
                                                          &CStageObject::DrawTerrainScene,
                                                          &CStageObject::DrawExtraModel,
                                                          &CStageObject::DrawFirstMaterialPass,
                                                          &CStageObject::DrawSecondMaterialPass,
                                                          &CStageObject::SetDepthOnlyStates};
    for (int i = 0; i < kCoordinatorCount; ++i) {
        object->coordinators[i].context = &object->context;
        object->coordinators[i].operation = kOperations[i];
    }
    if (object->Setup(params) == 0) {
        object->Release();
        return nullptr;
    }
    return object;
}

// Returns 0 at the first part that cannot be made. The parts made so far stay in their members,
// and Create then calls Release, which frees them.
int CStageObject::Setup(const SStageObjectParams& params) {
    manager = params.manager;
    // The builder's job steps need slots: a stage without its job system could never end a pass.
    context.jobSystem = CStageJobSystem::Create(allocator);
    if (context.jobSystem == nullptr) return 0;
    context.paramTable = CStageParamTable::Load(allocator);
    if (context.paramTable == nullptr) return 0;
    terrain = CStageTerrain::Create(allocator);
    if (terrain == nullptr) return 0;
    terrainState = CStageTerrainState::Create(allocator);
    if (terrainState == nullptr) return 0;
    // The loop variable is a reference to the array's pointer, so each sky is stored in
    // extraDisplays at once and Release can find it if a later one fails. The parameter table has
    // to be loaded by now because the skies are set up from it.
    for (CStageSkyView*& sky : extraDisplays) {
        sky = CStageSkyView::Create(allocator);
        if (sky == nullptr) return 0;
        sky->Setup(params.stageIndex, context.paramTable);
    }
    const CBattleManager* battle = GetBattleManager();
    for (std::int32_t view = 0; view < kViewCount; ++view) {
        StageZoneCamera& zone = zoneCameras[view];
        zone = {};
        // Takes the first player whose camera set is this view: with sets 0 and 1 for players 0
        // and 1, view 1 gets player 1. The zone camera is then enabled unless the player is still
        // kNoPlayer.
        for (std::int32_t player = 0; battle != nullptr && player < CBattleManager::kPlayers; ++player) {
            if (battle->cameraSet[player] == view) {
                zone.player = player;
                break;
            }
        }
        zone.enabled = zone.player != StageZoneCamera::kNoPlayer ? 1 : 0;
    }
    // Bit n stands for view n, so 3 runs views 0 and 1 and 1 runs view 0 alone.
    viewMask = params.twoViews != 0 ? 3u : 1u;
    return 1;
}

int CStageObject::Finish(CStageSceneBuilder* builder) {
    // The stage owns the builder from here on, even if a later step returns 0, because Release
    // destroys whatever this member holds.
    sceneBuilder = builder;
    context.sceneBuilder = builder;
    const bool twoViews = (viewMask & 2u) != 0;
    // Every view slot gets its data, including one outside the mask; here the mask only picks the
    // queue budget.
    for (std::int32_t view = 0; view < kViewCount; ++view) {
        views[view] = CStageViewData::Create(allocator, &context, manager, terrain, view, twoViews);
        // The builder and the stage pass reach every view of the mask: one that is missing would be read.
        if (views[view] == nullptr) return 0;
    }
    // Gives the context valid view pointers before the first material pass has selected a view.
    views[0]->Select();
    // The map object table must be in the context before Finish runs. The seen bytes are sized
    // from its object count once, here, and RunStagePass keeps within seenCount afterwards.
    if (context.mapObjectTable != nullptr && context.mapObjectTable->objectCount != 0) {
        seenBytes = static_cast<std::uint8_t*>(
            allocator->AllocateZeroed(static_cast<std::int32_t>(context.mapObjectTable->objectCount), &kObjectTag));
        if (seenBytes == nullptr) return 0;
        seenCount = context.mapObjectTable->objectCount;
    }
    return 1;
}

// Loads the model and its texture as a pair. The file allocator only holds the raw model file
// while it is being read; the model itself comes from the stage's allocator.
int CStageObject::LoadExtraModel(zuno::IMemoryAllocator* fileAllocator, std::int32_t /*stage*/,
                                 std::int32_t number) {
    // A number of -1 asks for no extra model and counts as success.
    if (number == -1) return 1;
    // Both files lie at the same offset from their own base, twice the number: number 3 takes
    // offset 6 in each.
    const auto file = static_cast<std::uint32_t>(2 * number);
    std::uint32_t size = 0;
    void* image = LoadFileById(kExtraModelFileBase + file, fileAllocator, &size);
    if (image == nullptr) return 0;
    zuno::CModelData* model = ::LoadModelDataFromMemory(image, size, allocator);
    fileAllocator->Free(image);
    if (model == nullptr) return 0;
    zuno::CDX9TexContext* texture = LoadTextureFile(kExtraTextureFileBase + file);
    if (texture == nullptr) {
        model->Release();
        return 0;
    }
    // The old pair goes only after both new parts have loaded, so a failed load leaves the current
    // model and texture in use.
    if (extraModel != nullptr) extraModel->Release();
    if (extraTexture != nullptr) extraTexture->Release();
    extraModel = model;
    extraTexture = texture;
    return 1;
}

void CStageObject::Release() {
    // The menus draw the scene lists after the battle (the character previews): the stage's passes go first.
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
        // Entries are found by the coordinator's address, the same one RegisterRenderPasses handed
        // over, so this has to happen while the object still exists.
        for (const auto& coordinator : coordinators) settings->RemoveEntries(&coordinator);
    }
    // The builder's thread reads the tables below during a pass: it stops before any of them goes.
    if (sceneBuilder != nullptr) CStageSceneBuilder::Destroy(sceneBuilder);
    sceneBuilder = nullptr;
    if (context.paramTable != nullptr) context.paramTable->Release();
    if (context.pool != nullptr) context.pool->Release();
    if (context.materialSet != nullptr) context.materialSet->Release();
    if (context.mapObjectTable != nullptr) context.mapObjectTable->Release();
    if (context.objectLists != nullptr) context.objectLists->Release();
    if (modelBlock != nullptr) modelBlock->Release();
    modelBlock = nullptr;
    if (context.fragments != nullptr) context.fragments->Release();
    if (extraModel != nullptr) extraModel->Release();
    if (extraTexture != nullptr) extraTexture->Release();
    if (stageTexture != nullptr) stageTexture->Release();
    if (textureSet != nullptr) textureSet->Release();
    if (terrain != nullptr) terrain->Release();
    if (terrainState != nullptr) terrainState->Release();
    if (motionSet != nullptr) motionSet->Release();
    for (CStageSkyView* sky : extraDisplays) {
        if (sky != nullptr) sky->Release();
    }
    for (CStageViewData* view : views) {
        if (view != nullptr) view->Destroy();
    }
    // The job system goes only after the builder, whose steps use its slots, has been destroyed
    // above.
    if (context.jobSystem != nullptr) context.jobSystem->Release();
    if (seenBytes != nullptr) allocator->Free(seenBytes);
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageObject();
    owner->Free(this);
}

// Registers six coordinators for each view, leaving out 0 and 2, which have no operation. The
// settings receive pointers into this object, so it must stay at its address until Release removes
// the entries. The views share the same coordinators, and the callbacks tell them apart through
// currentView and the selected context.
void CStageObject::RegisterRenderPasses() {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    for (std::int32_t view = 0; view < kViewCount; ++view) {
        settings->AddOverlayEntry(&coordinators[1], view);
        settings->AddPassEntry(&coordinators[5], kFirstPassPriority, view, 1, 0, CSceneRenderSettings::kStagePassFlag);
        settings->AddPassEntry(&coordinators[3], kTerrainPriority, view, 1, 0, 0);
        settings->AddPassEntry(&coordinators[4], kExtraModelPriority, view, 0, 0, 0);
        settings->AddPassEntry(&coordinators[6], kSecondPassPriority, view, 0, 0, 0);
        settings->AddShadowCaster(&coordinators[7], kShadowPriority, view);
    }
}

// ---- per frame ----

int CStageObject::PreUpdateAndKick(float dt) {
    // A dt of 1 becomes about 0.0167, which is the step the terrain update receives.
    frameTime = dt / 60.0f;
    if (terrain != nullptr) terrain->Update(frameTime, nullptr);
    // Each sky follows its player view's camera (both view 0's in the single-view battle mode).
    if (CGameSystemManager* system = GetGameSystemManager()) {
        for (std::int32_t view = 0; view < kViewCount; ++view) {
            const CSceneEnvironmentController* player = system->GetPlayerState(view);
            if (extraDisplays[view] != nullptr && player != nullptr)
                extraDisplays[view]->FollowCamera(player->currentCamera);
        }
    }
    // The builder is started last, once the terrain and the skies have been updated for this
    // frame. Without a builder the result is 0, otherwise it is what Kick returns.
    if (sceneBuilder == nullptr) return 0;
    return sceneBuilder->Kick(&context, viewMask);
}

void CStageObject::SubmitViewCamera(std::int32_t view, const zuno::S_CAMERA& camera) {
    if (view < 0 || view >= kViewCount) return;
    if (sceneBuilder != nullptr) sceneBuilder->SetViewCamera(view, camera);
    // The list is built into the view's own terrainList, and the terrain callbacks read it through
    // the context once that view has been selected.
    if (terrain != nullptr && views[view] != nullptr) terrain->BuildViewList(camera, views[view]->terrainList);
    // The zone camera runs even when there is no builder or terrain, since it depends only on the
    // battle and the zone data.
    RunZoneCamera(view);
}

void CStageObject::SetViewLight(std::int32_t view, const zuno::S_VECTOR4& direction) {
    if (view < 0 || view >= kViewCount || sceneBuilder == nullptr) return;
    // The light starts zeroed and always carries the direction. Its range is filled in only if the
    // view has its light flag set and the render settings exist: a fade end of 50 gives a range of
    // 50 and a double range of 100.
    StageViewLight light = {};
    light.direction[0] = direction.x;
    light.direction[1] = direction.y;
    light.direction[2] = direction.z;
    light.direction[3] = direction.w;
    const CStageViewData* data = views[view];
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (data != nullptr && (data->flags & CStageViewData::kLightFlag) != 0 && settings != nullptr) {
        light.present = 1;
        light.range = settings->shadowFadeEnd;
        light.doubleRange = 2.0f * settings->shadowFadeEnd;
    }
    sceneBuilder->SetViewLight(view, light);
}

void CStageObject::SetZoneCameraEnabled(std::int32_t enabled, std::int32_t view) {
    if (view >= 0 && view < kViewCount) zoneCameras[view].enabled = enabled;
}

// Finds the zone under the player's unit and asks the camera director for the shot that the zone's
// record describes. The request is sent again on each call, not only when the zone changes.
// Callers must pass a valid view, as SubmitViewCamera does, because the index is not checked here.
void CStageObject::RunZoneCamera(std::int32_t view) {
    StageZoneCamera& zone = zoneCameras[view];
    // The player number indexes the battle's units below, so anything but 0 or 1 stops here,
    // including a view that has no player.
    if (zone.enabled == 0 || zone.player < 0 || zone.player > 1) return;
    CBattleManager* battle = GetBattleManager();
    const CUnit* unit = battle != nullptr ? battle->playerUnit[zone.player] : nullptr;
    if (unit == nullptr) return;
    zone.position = unit->position;
    const CStageParamTable* table = context.paramTable;
    if (manager == nullptr || manager->areaGrid == nullptr || table == nullptr) return;
    std::uint32_t index = manager->areaGrid->GetZone(zone.position);
    // An index past the table falls back to zone 0: with 12 zones, an index of 12 reads record 0.
    // The null test on the record follows the fallback.
    if (index >= table->GetZoneCount()) index = 0;
    const std::uint8_t* record = table->GetZoneRecord(index);
    if (record == nullptr) return;
    using L = SStageZoneLayout;
    // Type and key are signed bytes. A stored 0xFF reads as -1, matches none of the cases and
    // sends no request.
    const auto type = static_cast<std::int8_t>(record[L::kType]);
    const auto key = static_cast<std::int8_t>(record[L::kKey]);
    CCameraDirector* director = battle->cameraDirector;
    if (director != nullptr) {
        const float d = zuno::LoadF32(record + L::kDistance);
        const float h = zuno::LoadF32(record + L::kHeight);
        const float px = zuno::LoadF32(record + L::kPoint);
        const float py = zuno::LoadF32(record + L::kPoint + 4);
        const float pz = zuno::LoadF32(record + L::kPoint + 8);
        switch (type) {
            case kZoneOrbit:
                director->StartStageCamera(zone.player, MakeZoneFollowRequest(record), kZoneRequestPriority);
                break;
            case kZoneFixedYaw: {
                SStagePresetShot request = MakeZonePresetRequest();
                // The record stores the yaw in degrees and the request takes radians, so 90
                // becomes about 1.571.
                request.values[CFollowCamera::kYaw] = zuno::LoadF32(record + L::kYaw) * kDegrees;
                // The distance goes through a local so that the preset's own value stays in the
                // request unless OrbitFromZone reports success.
                float distance = 0.0f;
                if (OrbitFromZone(d, h, kFixedYawFlatPitch, &request.values[CFollowCamera::kPitch], &distance))
                    request.values[CFollowCamera::kDistance] = distance;
                for (int i = 0; i < 3; ++i)
                    request.values[CFollowCamera::kRight + i] = zuno::LoadF32(record + L::kYawValues + 4 * i);
                constexpr float kYawConstants[5] = {8.0f, 4.0f, 8.0f, 32.0f, 16.0f};
                // Fills params[5] to params[9] with rates that are the same for every fixed-yaw
                // zone; only the yaw, the orbit and the three values starting at kRight come from
                // the record.
                for (int i = 0; i < 5; ++i) request.params[kPresetFirstRate + i] = kYawConstants[i];
                // The fixed yaw and its pitch hold against the stick.
                request.words[0] = 1;
                request.words[1] = 1;
                director->StartStageCamera(zone.player, request, kZoneRequestPriority);
                break;
            }
            case kZoneFocus: {
                SFocusCameraRequest request;
                request.target = {px, py, pz, 1.0f};
                // The eye's x and y lie next to each other in the record, while its z is read from
                // a separate field.
                request.eye = {zuno::LoadF32(record + L::kFocusValues), zuno::LoadF32(record + L::kFocusValues + 4),
                               zuno::LoadF32(record + L::kFocusValue), 1.0f};
                request.limits[0] = request.limits[1] = request.limits[2] = kZoneBound;
                request.values[0] = request.values[1] = -1.0f;
                director->StartFocusCamera(zone.player, request, 0, kZoneRequestPriority);
                break;
            }
            case kZonePoint: {
                SLineCameraRequest request;
                request.point = {px, py, pz, 1.0f};
                request.bounds[0] = request.bounds[1] = request.bounds[2] = kZoneBound;
                request.limits[0] = request.limits[1] = -1.0f;
                request.scale = 1.0f;
                director->StartLineCamera(zone.player, request, kZoneRequestPriority);
                break;
            }
            default:
                break;
        }
    }
    // Type and key are noted even when there is no director or the type is unknown, so they
    // describe the zone last looked up and not the shot last started.
    zone.zoneType = type;
    zone.zoneKey = key;
}

// ---- the stage pass ----

void CStageObject::RunStagePass() {
    if (sceneBuilder != nullptr) sceneBuilder->WaitForDrawLists();
    CMapObjectTable* table = context.mapObjectTable;
    if (table != nullptr) {
        // The table's count may differ from the one Finish saw. Taking the smaller keeps both
        // arrays in range: 120 objects with 100 seen bytes handle the first 100.
        const std::uint32_t objects = table->objectCount < seenCount ? table->objectCount : seenCount;
        for (std::uint32_t i = 0; i < seenCount; ++i) seenBytes[i] = 0;
        table->loaderCounter = 0;
        for (std::int32_t view = 0; view < kViewCount; ++view) {
            if ((viewMask & (1u << view)) == 0 || views[view] == nullptr) continue;
            const CStageMaterialQueue* queue = views[view]->materialQueue;
            // The list's count is held to its capacity so that the loop stays inside the storage
            // even if the count has run past it: a count of 300 with room for 256 reads 256.
            const std::int32_t entries =
                queue->instanceList.count < queue->instanceList.capacity ? queue->instanceList.count
                                                                         : queue->instanceList.capacity;
            for (std::int32_t e = 0; e < entries; ++e) {
                const StageInstanceEntry& entry = queue->Instances()[e];
                // The negated comparison also skips a weight that is not a number, which a plain
                // test for zero or less would let through.
                if (!(entry.weight > 0.0f) || entry.instanceIndex >= objects) continue;
                CMapObject* object = table->objects[entry.instanceIndex];
                if (object == nullptr || (object->objectByte & CMapObject::kViewUpdateFlag) == 0) continue;
                // One byte serves all views, so an object seen in either view counts as seen. An
                // object without kViewUpdateFlag never gets here and stays unmarked, so OnNotSeen
                // can still be called for it below.
                seenBytes[entry.instanceIndex] = 1;
                object->TakeViewEntry(&context, &entry);
            }
        }
        // Modes past the word's bits have no visible bit.
        const std::uint32_t visible = context.viewMode < 28 ? kVisibleBit << context.viewMode : 0;
        // Mode 0 tests bit 0x10, mode 2 tests 0x40 and mode 27 the top bit, 0x80000000. The mode
        // is that of the view last selected into the context, not of the views walked above.
        for (std::uint32_t i = 0; i < objects; ++i) {
            CMapObject* object = table->objects[i];
            if (object != nullptr && (object->StateFlags() & visible) != 0 && seenBytes[i] == 0)
                object->OnNotSeen();
        }
    }
    UpdatePointLight();
    // Map objects and the light are updated while the visibility work may still be running; the
    // pass returns only when that has ended too.
    if (sceneBuilder != nullptr) sceneBuilder->WaitForVisibility();
}

// Picks one light-bearing map object and writes its light into each active view's context. The
// search does not stop at a match, so of several that qualify the one with the highest table index
// wins.
void CStageObject::UpdatePointLight() {
    const CMapObject* chosen = nullptr;
    const float* chosenLight = nullptr;
    const CMapObjectTable* table = context.mapObjectTable;
    for (std::uint32_t i = 0; table != nullptr && i < table->objectCount; ++i) {
        const CMapObject* object = table->objects[i];
        if (object == nullptr || (object->StateFlags() & kLightFlag) == 0) continue;
        const float* light = object->GetLightRecord();
        // The fourth value has to be positive because it is squared into the attenuation below; a
        // value that is not a number is refused as well.
        if (light == nullptr || !(light[3] > 0.0f)) continue;
        const float* position = object->GetWorldPosition();
        float ground = manager != nullptr ? manager->defaultHeight : 0.0f;
        // After a failed query the default height is set again, so the test below does not depend
        // on what the query left in ground.
        if (manager == nullptr || manager->QueryGround(position, &ground, nullptr, nullptr) == 0)
            ground = manager != nullptr ? manager->defaultHeight : 0.0f;
        // Only an object strictly above the ground can give the light; one level with it or below
        // is passed over.
        if (position[1] > ground) {
            chosen = object;
            chosenLight = light;
        }
    }
    for (std::int32_t view = 0; view < kViewCount; ++view) {
        if ((viewMask & (1u << view)) == 0 || views[view] == nullptr) continue;
        zuno::CSceneContext* lights = views[view]->params.contexts[3];
        // The second kind-1 entry is the stage's; a context without room for it is left alone.
        if (lights == nullptr || lights->GetCapacity(1) < 2) continue;
        auto* entry = const_cast<zuno::S_POINT_LIGHT*>(static_cast<const zuno::S_POINT_LIGHT*>(lights->GetLights(1))) + 1;
        // With no light chosen the entry is set to black, so the light of an earlier frame does
        // not linger. Its position and attenuation keep their old values.
        if (chosen == nullptr) {
            entry->color = {0.0f, 0.0f, 0.0f, 1.0f};
            continue;
        }
        const float* position = chosen->GetWorldPosition();
        entry->position = {position[0], position[1], position[2], position[3]};
        entry->color = {chosenLight[0], chosenLight[1], chosenLight[2], 1.0f};
        // The w component takes the square of the record's fourth value, so 5 is stored as 25. The
        // other attenuation components are left as they were.
        entry->attenuation.w = chosenLight[3] * chosenLight[3];
    }
}

// ---- coordinators ----

zuno::CDX9Texture* CStageObject::GetViewTarget() const {
    // The target in the shared context comes first. The view named by currentView is asked only
    // when that one is null, and the result can still be null, so callers test it.
    if (context.targetWords[0] != nullptr) return context.targetWords[0];
    const CStageViewData* view = currentView >= 0 && currentView < kViewCount ? views[currentView] : nullptr;
    return view != nullptr ? view->targetWords[0] : nullptr;
}

void CStageObject::DrawTerrainToTarget(zuno::CScene* scene) {
    if ((disableFlags & kDisableTerrain) != 0 || terrain == nullptr) return;
    zuno::CDX9Texture* target = GetViewTarget();
    if (target == nullptr) return;
    // The scene's shader is ended first because the terrain then draws straight on the device.
    scene->EndCurrentShader();
    terrain->DrawBlendPassToTarget(zuno::CDX9GraphicsDevice::GetDevice(), context.terrainList, target);
}

void CStageObject::DrawTerrainScene(zuno::CScene* scene) {
    if ((disableFlags & kDisableTerrain) != 0 || terrain == nullptr) return;
    // A non-zero kind filter drops the terrain from this pass only; DrawTerrainToTarget does not
    // look at it.
    if (context.mapObjectTable != nullptr && context.mapObjectTable->kindFilter != 0) return;
    zuno::CDX9Texture* target = GetViewTarget();
    if (target == nullptr || context.viewParams == nullptr) return;
    scene->EndCurrentShader();
    terrain->DrawColourPass(zuno::CDX9GraphicsDevice::GetDevice(), scene, context.terrainList, target,
                            context.viewParams->contexts[2]);
}

void CStageObject::DrawExtraModel(zuno::CScene* scene) {
    if ((disableFlags & kDisableExtraModel) != 0 || currentView < 0 || currentView >= kViewCount) return;
    CStageSkyView* sky = extraDisplays[currentView];
    // The texture is handed over on each draw, so a pair replaced by LoadExtraModel shows up the
    // next time without any other update.
    if (sky != nullptr) sky->textureSet = extraTexture;
    DrawStageSky(sky, views[currentView], scene, extraModel, currentView);
}

void CStageObject::DrawFirstMaterialPass(zuno::CScene* /*scene*/) {
    // The view is selected before the disable test, so callbacks that read the context still get
    // this view's pointers when material drawing is switched off. DrawSecondMaterialPass does not
    // select and works on whichever view was selected last.
    if (currentView >= 0 && currentView < kViewCount && views[currentView] != nullptr) views[currentView]->Select();
    if ((disableFlags & kDisableMaterials) != 0 || context.materialSet == nullptr) return;
    context.materialSet->DrawFirstPass(&context);
}

void CStageObject::DrawSecondMaterialPass(zuno::CScene* /*scene*/) {
    if ((disableFlags & kDisableSecondPass) != 0 || context.materialSet == nullptr) return;
    context.materialSet->DrawSecondPass(&context);
}

// Prepares the device for shadow casters and draws nothing itself; the states stay set until other
// code changes them. It obeys the same disable flag as the first material pass.
void CStageObject::SetDepthOnlyStates(zuno::CScene* /*scene*/) {
    if ((disableFlags & kDisableMaterials) != 0) return;
    // The flags are cleared before the device is looked up, so this happens even when there is no
    // device.
    if (context.materialSet != nullptr) context.materialSet->ClearDepthPassFlags();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    device->SetCullMode(kCullClockwise);
    device->SetFillMode(kFillSolid);
    device->SetDepthTestEnable(1);
    device->SetDepthFunc(kCompareLessEqual);
    // With colour writes off, the geometry that follows leaves the colour target untouched, and
    // alpha test and blending are not needed.
    device->SetColorWriteEnable(0, 0, 0);
    device->SetAlphaTestEnable(0);
    device->SetAlphaBlendEnable(0, 0);
}

// Does the stage pass once for each time passPending is set. FinishFrame must come after
// RunStagePass, whose two waits make sure the builder's results are complete. The flag is cleared
// even when there is no stage object, so a request does not carry over to a stage made later.
void RunPendingStagePass() {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->passPending == 0) return;
    if (stage->stageObject != nullptr) {
        stage->stageObject->RunStagePass();
        if (stage->stageObject->sceneBuilder != nullptr) stage->stageObject->sceneBuilder->FinishFrame();
    }
    stage->passPending = 0;
}
