/*
 * Keeps the sky's camera and per-stage values and draws the sky model around the viewer. Setup
 * chooses the stage's yaw and sky values, FollowCamera takes over the view's camera, and
 * DrawStageSky hands a suitable model to DrawSkyModel. That draw uses its own copy of the camera
 * and lends the shader state manager a temporary view block. DrawStageSky then sends the scene
 * camera's depth, view-projection and view constants, whether or not a sky was drawn, so that
 * later draws work with the scene camera.
 */
#include "game/stage/stage_sky_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/camera/camera_director.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_mesh_coordinator.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_param_table.h"

namespace {

constexpr std::uint8_t kSkyMaterialKind = 'r';
constexpr std::uint32_t kCullClockwise = 2;

// The sky model's opaque states; the previous ones are put back after the draw.
struct SSkyDeviceStates {
    std::uint32_t cullMode;
    std::uint8_t depthTest;
    std::uint8_t depthWrite;
    std::uint8_t alphaTest;
    std::uint8_t alphaBlend;

    static SSkyDeviceStates Save(const zuno::CDX9GraphicsDevice& device) {
        return {device.GetCullMode(), device.GetDepthTestEnable(), device.GetDepthWriteEnable(),
                device.GetAlphaTestEnable(), device.GetAlphaBlendEnable(0)};
    }
    void Restore(zuno::CDX9GraphicsDevice* device) const {
        device->SetCullMode(cullMode);
        device->SetDepthTestEnable(depthTest);
        device->SetDepthWriteEnable(depthWrite);
        device->SetAlphaTestEnable(alphaTest);
        device->SetAlphaBlendEnable(0, alphaBlend);
    }
};

// Behind the stage drawn before it: tested against the depth, never written.
void SetSkyStates(zuno::CDX9GraphicsDevice* device) {
    device->SetStencilEnable(0);
    device->SetCullMode(kCullClockwise);
    device->SetDepthTestEnable(1);
    device->SetDepthWriteEnable(0);
    device->SetAlphaTestEnable(0);
    device->SetAlphaBlendEnable(0, 0);
}

// The light block of the sky draw: the first directional light of the view's light set with its ambient,
// the sky camera, and the sky values in the fog record, where the sky shader reads them.
zuno::S_SHADER_VIEW SkyLightBlock(const CSceneEnvironmentController* view, const zuno::S_CAMERA* camera,
                                  zuno::S_DIRECTIONAL_LIGHT* light) {
    zuno::S_SHADER_VIEW block{};
    block.camera = camera;
    const zuno::CSceneContext* lights = view != nullptr ? view->lightSets[0] : nullptr;
    if (lights != nullptr) {
        // The light is copied into the caller's storage because the block keeps a pointer to it,
        // so that storage must live as long as the block is in use. Without a directional light
        // the count stays 0 and the pointer null, but the ambient is still taken.
        if (lights->GetCount(zuno::kLightDirectional) != 0) {
            *light = *static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(lights->GetLights(zuno::kLightDirectional));
            block.lightCounts[zuno::kLightDirectional] = 1;
            block.directionalLights = light;
        }
        block.ambient = lights->GetAmbient();
    }
    // Without a view the fog fields stay zero from the block's initialisation.
    if (view != nullptr) {
        block.fog.start = view->skyPair[0];
        block.fog.end = view->skyPair[1];
        block.fog.ambientScale = view->skyValue;
        block.fog.color = view->skyColours[0];
        block.fog.secondColor = view->skyColours[1];
    }
    return block;
}

// The model's transform into the object constants: rows 0-2 of its transpose, then the matrices that
// follow from it.
void UploadModelTransform(zuno::CShaderStateManager* manager, const zuno::S_MATRIX44& world) {
    manager->SetShaderMatrix3x4(0, &world);
    zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 0, 3);
    // Comes last because the matrices it updates follow from the rows stored above.
    manager->UpdateObjectMatrices();
}

zuno::CShader* SkyShader(const CStageViewData* viewData) {
    const StageRenderContext* context = viewData != nullptr ? viewData->context : nullptr;
    CStageMaterialSet* materials = context != nullptr ? context->materialSet : nullptr;
    // A missing view data, context or material set gives null, and DrawSkyModel then draws nothing
    // but still puts the previous view block back.
    return materials != nullptr ? materials->GetTechnique(kSkyMaterialKind)->shader : nullptr;
}

void DrawSkyModel(CStageSkyView* sky, const CSceneEnvironmentController* view, const CStageViewData* viewData,
                  zuno::CScene* scene, const zuno::CModelData& model) {
    // Without a view the model keeps its own size and sits level with the eye.
    const float k = view != nullptr ? view->skyScale : 1.0f;
    const float lift = view != nullptr ? view->skyHeightOffset : 0.0f;
    CGameCamera& camera = sky->drawCamera;
    // The clip planes are changed on this copy only. Changing sky->camera instead would carry a
    // far plane pushed out for one model into the next draw.
    camera = sky->camera;
    const zuno::S_VECTOR4 scale = {k, k, k, 1.0f};
    const zuno::S_VECTOR4 turn = MakeEulerQuaternion(0.0f, sky->yaw, 0.0f);
    const zuno::S_VECTOR4& eye = camera.camera.eye;
    // Centred on the eye, the model moves with the viewer, so its surface never comes nearer as
    // the camera travels.
    const zuno::S_VECTOR4 position = {eye.x, eye.y + lift, eye.z, 1.0f};

    // A model reaching past the far plane pushes it out to the model's scaled diagonal.
    const float dx = k * (model.boundsMax.x - model.boundsMin.x);
    const float dy = k * (model.boundsMax.y - model.boundsMin.y);
    const float dz = k * (model.boundsMax.z - model.boundsMin.z);
    // A box of 300 x 400 x 1200 at scale 2 has the diagonal sqrt(600^2 + 800^2 + 2400^2) = 2600: a
    // far plane of 1000 moves out to 2600, one of 5000 stays.
    camera.camera.farClip = std::max(camera.camera.farClip, std::sqrt(dx * dx + dy * dy + dz * dz));
    camera.camera.nearClip = CStageSkyView::kDrawNear;
    // Has to follow the clip plane changes, since the projection depends on them, and precede the
    // view block that hands this camera to the shaders.
    UpdateCameraMatrices(camera, false, true);
    MakeMatrixFromScaleQuatTranslation(&sky->world, &scale, &turn, &position);

    zuno::CShaderStateManager* manager = scene->stateManager;
    // The draw camera and the world matrix are already up to date at this point, even when nothing
    // can be drawn.
    if (manager == nullptr) return;
    zuno::S_DIRECTIONAL_LIGHT light{};
    const zuno::S_SHADER_VIEW block = SkyLightBlock(view, &camera.camera, &light);
    zuno::S_SHADER_VIEW* previous = manager->viewBlock;
    // The manager now points at locals of this function. Any path added below must still reach the
    // line that restores the previous block, or the manager keeps a dangling pointer.
    manager->viewBlock = const_cast<zuno::S_SHADER_VIEW*>(&block);
    manager->ApplyViewConstants();
    UploadModelTransform(manager, sky->world);

    zuno::CShader* shader = SkyShader(viewData);
    if (shader != nullptr && scene->BeginShaderOverride(shader)) {
        zuno::CDX9GraphicsDevice* device = scene->device;
        const SSkyDeviceStates saved = SSkyDeviceStates::Save(*device);
        SetSkyStates(device);
        const zuno::S_MESH_GROUP_TABLE* groups = model.meshGroups;
        SStageMeshDrawParams params;
        params.textureSet = sky->textureSet;
        // The caller has checked that the model has a group table with at least one group, so the
        // table is used here without a test.
        for (std::uint32_t g = 0; g < groups->groupCount; ++g) {
            const zuno::S_MESH_GROUP* run = const_cast<zuno::S_MESH_GROUP_TABLE*>(groups)->Groups()[g];
            DrawMeshList(scene, run, params, &model);
        }
        // Undone in reverse order: the device states go back while the override is still active,
        // then the override ends.
        saved.Restore(device);
        scene->EndShaderOverride();
    }

    manager->viewBlock = previous;
    // The constants are applied again only for a previous block with a camera. Otherwise the sky's
    // values remain until DrawStageSky sends those of the scene camera.
    if (previous != nullptr && previous->camera != nullptr) manager->ApplyViewConstants();
}

}  // namespace

CStageSkyView* CStageSkyView::Create(zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    static constexpr zuno::S_ALLOCATION_INFO kTag = {kAllocationTag, 0};
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageSkyView)), &kTag);
    if (memory == nullptr) return nullptr;
    // Built in place in the allocator's memory, so the object must end through Release and not
    // through delete.
    auto* sky = ::new (memory) CStageSkyView();
    sky->allocator = allocator;
    return sky;
}

void CStageSkyView::Release() {
    // Read out first, because the member must not be used once the destructor has run.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageSkyView();
    owner->Free(this);
}

void CStageSkyView::Setup(std::int32_t stageIndex, const CStageParamTable* table) {
    unit = 1.0f;
    // Two stages have a yaw of their own; any other index gives 0.
    yaw = stageIndex == kTurnedStage ? kTurnedStageYaw : stageIndex == kQuarterTurnStage ? kQuarterTurnYaw : 0.0f;
    skyValues[0] = kDefaultSkyValues[0];
    skyValues[1] = kDefaultSkyValues[1];
    nearClip = kNear;
    farClip = kFar;
    words[0] = words[1] = 0;
    // Without a table or a row for the stage, the default sky values set above stay in force.
    const std::uint8_t* row = table != nullptr ? table->GetStageRow(stageIndex) : nullptr;
    if (row != nullptr) {
        skyValues[0] = zuno::LoadF32(row + SStageSettingsLayout::kSkyValue1);
        skyValues[1] = zuno::LoadF32(row + SStageSettingsLayout::kSkyValue2);
    }
    // A starting view from the origin along +z, in place until FollowCamera supplies the real one.
    SetupLookAtCamera(camera, CCameraDirector::AspectForViewLayout(GetGameSystemManager()), {0.0f, 0.0f, 0.0f, 1.0f},
                      {0.0f, 0.0f, 100.0f, 1.0f});
    UpdateCameraMatrices(camera, false, false);
}

void CStageSkyView::FollowCamera(const CGameCamera& viewCamera) {
    const zuno::S_CAMERA& from = viewCamera.camera;
    // The view's clip planes are copied too, so a draw after this call starts from the view's far
    // plane.
    camera.SetLookAt(&from.eye, &from.target, &from.up, from.roll, from.fieldOfView, from.nearClip, from.farClip,
                     from.aspect);
    camera.requestedAspect = from.aspect;
    UpdateCameraMatrices(camera, true, true);
}

// Builds the quaternion from half angles as the product qz * qy * qx, which turns about x by a
// first, then about y by b, then about z by c. With only b set it reduces to (0, sin(b/2), 0,
// cos(b/2)), the form the sky's yaw uses; a half turn gives (0, 1, 0, 0).
zuno::S_VECTOR4 MakeEulerQuaternion(float a, float b, float c) {
    float s1 = 0.0f, c1 = 0.0f, s2 = 0.0f, c2 = 0.0f, s3 = 0.0f, c3 = 0.0f;
    SinCos(a * 0.5f, &s1, &c1);
    SinCos(b * 0.5f, &s2, &c2);
    SinCos(c * 0.5f, &s3, &c3);
    return {c2 * s1 * c3 - s2 * c1 * s3, s2 * c1 * c3 + c2 * s1 * s3, c2 * c1 * s3 - s2 * s1 * c3,
            c2 * c1 * c3 + s2 * s1 * s3};
}

void UploadViewMatrix(zuno::CShaderStateManager* manager, const zuno::S_MATRIX44& matrix) {
    if (manager != nullptr) manager->SetViewMatrixConstant(&matrix);
}

void DrawStageSky(CStageSkyView* sky, const CStageViewData* viewData, zuno::CScene* scene,
                  const zuno::CModelData* model, std::int32_t view) {
    if (scene == nullptr) return;
    CGameSystemManager* system = GetGameSystemManager();
    const CSceneEnvironmentController* controller = system != nullptr ? system->GetPlayerState(view) : nullptr;
    const zuno::S_MESH_GROUP_TABLE* groups = model != nullptr ? model->meshGroups : nullptr;
    const zuno::S_MESH_GROUP* first =
        groups != nullptr && groups->groupCount != 0 ? const_cast<zuno::S_MESH_GROUP_TABLE*>(groups)->Groups()[0]
                                                     : nullptr;
    // The sky is drawn only when the model's first group has at most one entry. The constants
    // below are sent either way.
    if (sky != nullptr && first != nullptr && first->EntryCount() <= 1)
        DrawSkyModel(sky, controller, viewData, scene, *model);

    zuno::CShaderStateManager* manager = scene->stateManager;
    if (manager == nullptr) return;
    const zuno::S_CAMERA& camera = scene->camera;
    const float range = camera.farClip - camera.nearClip;
    // The first pair maps a view depth to 0..1 between the planes, the second maps it back. With
    // near 1 and far 101 the vector is (0.01, -0.01, 100, 1): depth 51 gives 0.51 - 0.01 = 0.5,
    // and 0.5 * 100 + 1 = 51.
    const zuno::S_VECTOR4 depth = {1.0f / range, -camera.nearClip / range, range, camera.nearClip};
    zuno::SetShaderParamFloat4(manager->cameraTable, zuno::kCameraDepth, &depth);
    // The matrix is written straight into the constant buffer, past the setters, so its dirty bit
    // has to be set by hand. Comparing first leaves the bit alone when nothing changed.
    if (!CompareMatrix44(&manager->constantBuffers->mW2P, &camera.viewProjection)) {
        manager->constantBuffers->mW2P = camera.viewProjection;
        manager->objectTable->dirty |= zuno::ShaderParamBit(zuno::kObjectW2P);
    }
    UploadViewMatrix(manager, camera.view);
}
