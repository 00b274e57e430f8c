/*
 * Draws a list of meshes in stretches that share a shader slot: each mesh is resolved to a slot,
 * the slot's shader is begun unless it is already current, and its passes draw the sub-meshes once
 * light, colour and cull mode are set. The scene's current shader is shared state and stays begun
 * when a list ends, so a later list can go on with it; the shader-end coordinator closes it
 * through the scene. The remaining methods number the coordinators and give up what they hold.
 */
#include "game/stage/stage_mesh_coordinator.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"

namespace {

constexpr std::uint32_t kCullNone = 1;
constexpr std::uint32_t kLastCullMode = 3;

// The scene's slot for a mesh; -1 outside the table, or for a mesh no scene bound unless an override shader
// draws every mesh.
std::int32_t ShaderIndex(const zuno::CScene& scene, const zuno::S_MESH_ENTRY& mesh, std::int32_t base) {
    // A pass of 0 cancels the mesh term below, so every mesh lands on the slot offset, even one
    // with a negative slot.
    if (mesh.shaderSlot < 0 && scene.pass != 0) return -1;
    // The 64-bit sum keeps extreme slots from wrapping into the valid range. Slot 5 with base 2,
    // pass 3 and offset 1 gives 1 + 3 x 7 = 22.
    const std::int64_t index =
        std::int64_t{scene.slotOffset} + std::int64_t{scene.pass} * (std::int64_t{mesh.shaderSlot} + base);
    return index >= 0 && index <= zuno::CScene::kOverrideSlot ? static_cast<std::int32_t>(index) : -1;
}

// Light set, colour and cull mode of one mesh.
void SetMeshState(zuno::CScene* scene, const zuno::S_MESH_ENTRY& mesh, const SStageMeshDrawParams& params,
                  std::uint32_t defaultCullMode) {
    if (scene->currentContext != nullptr) {
        scene->SwitchLightContext(params.lightSet != nullptr ? params.lightSet : scene->baseContext);
    }
    if (scene->stateManager != nullptr) {
        const float* c = params.colour;
        scene->stateManager->baseColor = c != nullptr ? zuno::S_VECTOR4{c[0], c[1], c[2], c[3]}
                                                      : zuno::S_VECTOR4{1.0f, 1.0f, 1.0f, 1.0f};
    }
    const std::uint32_t twoSided = params.drawMode == 0 ? SStageMeshDrawParams::kTwoSidedFirst
                                                        : SStageMeshDrawParams::kTwoSidedSecond;
    std::uint32_t cullMode = defaultCullMode;
    // The two-sided flag of the draw mode wins, then a mesh value of 1 to 3, then the default.
    // Flags of 0x20 turn culling off in mode 0; in mode 1 only 0x40 is tested, so the mesh value
    // decides.
    if ((params.drawFlags & twoSided) != 0) {
        cullMode = kCullNone;
    } else if (mesh.a >= kCullNone && mesh.a <= kLastCullMode) {
        cullMode = mesh.a;
    }
    zuno::CDX9GraphicsDevice* device = scene->device;
    if (device->GetCullMode() != cullMode) device->SetCullMode(cullMode);
    scene->cullMode = cullMode;
}

// The mesh's sub-meshes with the current shader: each one's material block with the draw's textures, the
// commit, then its primitives. Sub-meshes naming entries beyond the model's tables are skipped.
void DrawMesh(zuno::CScene* scene, const zuno::S_MESH_ENTRY& mesh, zuno::CShader* shader,
              const zuno::CModelData& model, zuno::CDX9TexContext* textures, zuno::CMeshDrawContext* draws) {
    const std::uint32_t submeshes = model.submeshes != nullptr ? model.submeshes->count : 0;
    const std::uint32_t materials = model.materials != nullptr ? model.materials->count : 0;
    zuno::S_MESH_SET set;
    set.model = &model;
    for (std::uint32_t i = 0; i < mesh.submeshCount; ++i) {
        const std::uint32_t at = mesh.Submeshes()[i];
        const zuno::S_SUBMESH* submesh = at < submeshes ? (*model.submeshes)[at] : nullptr;
        if (submesh == nullptr || submesh->materialIndex >= materials) continue;
        shader->SetMaterialBlock(
            &(*model.materials)[submesh->materialIndex], textures,
            0);
        // Both callers have a pass open here, so the parameters just set must be committed before
        // the primitives are drawn.
        shader->CommitChanges();
        draws->DrawSubmeshPrimitives(submesh, scene->device, &set);
    }
}

}  // namespace

void DrawMeshList(zuno::CScene* scene, const zuno::S_MESH_GROUP* run, const SStageMeshDrawParams& params,
                  const zuno::CModelData* model) {
    if (scene == nullptr || scene->device == nullptr || run == nullptr || model == nullptr) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    // Read once, before any mesh changes it: it is both the fallback for each mesh and the value
    // put back at the end.
    const std::uint32_t defaultCullMode = device->GetCullMode();
    zuno::CMeshDrawContext draws;
    const std::uint32_t count = run->EntryCount();
    zuno::S_MESH_ENTRY* const* meshes = run->Entries();
    // Meshes of a shader whose Begin failed are passed over without asking it again.
    zuno::CShader* refused = nullptr;
    std::uint32_t i = 0;
    while (i < count) {
        const zuno::S_MESH_ENTRY* mesh = meshes[i];
        const std::int32_t index = mesh != nullptr ? ShaderIndex(*scene, *mesh, params.meshBase) : -1;
        zuno::CShader* shader = index >= 0 ? scene->shaderSlots[index] : nullptr;
        if (shader == nullptr || shader == refused) {
            ++i;
            continue;
        }
        if (shader != scene->currentShader) {
            if (scene->currentShader != nullptr) scene->currentShader->End();
            // Cleared before Begin, so that a failed Begin leaves the scene with no current shader
            // instead of one already ended.
            scene->currentShader = nullptr;
            if (!shader->Begin()) {
                refused = shader;
                ++i;
                continue;
            }
            scene->currentShader = shader;
        }
        // The run: this mesh and the following ones of the same shader.
        std::uint32_t end = i + 1;
        // Slots are compared, not shaders, and a null mesh stops the run: slots 4, 4, 7, 4 make
        // three runs, the first of two meshes.
        while (end < count && meshes[end] != nullptr && ShaderIndex(*scene, *meshes[end], params.meshBase) == index)
            ++end;
        const std::int32_t passes = shader->GetPassCount();
        if (shader->perObjectPasses) {
            for (std::uint32_t k = i; k < end; ++k) {
                SetMeshState(scene, *meshes[k], params, defaultCullMode);
                // The state set above holds for all passes of this mesh. A pass that fails to
                // begin is not ended and drops only this mesh's later passes.
                for (std::int32_t p = 0; p < passes && shader->BeginPass(p); ++p) {
                    DrawMesh(scene, *meshes[k], shader, *model, params.textureSet, &draws);
                    shader->EndPass();
                }
            }
        } else {
            for (std::int32_t p = 0; p < passes && shader->BeginPass(p); ++p) {
                for (std::uint32_t k = i; k < end; ++k) {
                    // Set again in every pass, because the last mesh drawn in the pass before left
                    // its own state behind.
                    SetMeshState(scene, *meshes[k], params, defaultCullMode);
                    DrawMesh(scene, *meshes[k], shader, *model, params.textureSet, &draws);
                }
                shader->EndPass();
            }
        }
        i = end;
        shader->EndPasses();
    }
    if (device->GetCullMode() != defaultCullMode) device->SetCullMode(defaultCullMode);
    scene->cullMode = defaultCullMode;
}

CStageMeshCoordinator::~CStageMeshCoordinator() {
    ReleaseMeshBlock();
}

void CStageMeshCoordinator::ReleaseMeshBlock() {
    if (block != nullptr && allocator != nullptr) allocator->Free(block);
    // Cleared so that the destructor frees nothing more after an explicit release.
    block = nullptr;
    entries = nullptr;
    count = 0;
    index = -1;
    opaqueRange = {};
    alphaTestRange = {};
}

void CShaderEndCoordinator::Execute(zuno::CScene* scene) {
    if (scene != nullptr) scene->EndCurrentShader();
}

void CShaderEndCoordinatorSet::Initialize() {
    for (int i = 0; i < kCoordinatorCount; ++i) coordinators[i].index = i;
}

void CShaderEndCoordinatorSet::Release() {
    if (resource != nullptr) resource->Release();
    // Cleared so that a second call drops no further reference.
    resource = nullptr;
}
