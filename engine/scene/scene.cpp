/*
 * Carries one view's drawing state from bind to unbind. BeginView fills the view block with
 * camera, lights and fog and points the shader state manager at it; EndView takes this back and
 * drops the references. In between, SwitchLightContext keeps currentContext in step with the
 * lights that are applied, and pass and slotOffset tell mesh drawing whether to use the normal
 * shader slots or the override slot behind them. Shadow passes and shader overrides both work
 * through that one extra slot.
 */
#include "engine/scene/scene.h"

#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene_context.h"

namespace zuno {

namespace {

void ReleaseShader(CShader*& shader) {
    if (shader != nullptr) shader->Release();
    shader = nullptr;
}

}  // namespace

CScene* CScene::Create(CDX9GraphicsDevice* device, IMemoryAllocator* allocator) {
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        allocator = system != nullptr ? system->GetAllocator() : nullptr;
    }
    if (allocator == nullptr) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CScene)), &info);
    if (memory == nullptr) return nullptr;
    CScene* scene = ::new (memory) CScene();
    scene->allocator = allocator;
    scene->device = device;
    if (device != nullptr) device->AddRef();
    // The view block points at the scene's own camera copy for good, so BeginView and
    // BeginShadowPass only have to overwrite the copy.
    scene->view.camera = &scene->camera;
    scene->refCount = 1;
    return scene;
}

// The allocator pointer is read before the destructor ends the members' lifetime; the scene sits
// at the start of its allocation, so its own address is what Free needs.
void CScene::Destroy() {
    if (receiverMapper != nullptr) receiverMapper->Release();
    for (CShader*& shader : shaderSlots) ReleaseShader(shader);
    for (CShader*& shader : heldShaders) ReleaseShader(shader);
    // GetInstance hands out a reference, which ReleaseViewBlock drops again after turning the
    // manager away from this scene's view.
    ReleaseViewBlock(CShaderStateManager::GetInstance());
    if (device != nullptr) device->Release();
    IMemoryAllocator* owner = allocator;
    this->~CScene();
    owner->Free(this);
}

// Drops one manager reference in any case, but resets the manager's pointers only if they still
// belong to this scene; a view that another scene has bound since stays in place.
void CScene::ReleaseViewBlock(CShaderStateManager* manager) {
    if (manager == nullptr) return;
    if (manager->viewBlock == &view) {
        manager->viewBlock = &manager->defaultView;
        manager->receiverMapper = nullptr;
    }
    manager->Release();
}

bool CScene::BeginView(const S_CAMERA* viewCamera, const S_FOG* fog, CSceneContext* context) {
    // These checks come before GetInstance and AddRef, so a refused call has no reference to give
    // back.
    if (baseContext != nullptr || context == nullptr || viewCamera == nullptr ||
        context->GetKind() != CSceneContext::kKindBase) {
        return false;
    }
    CShaderStateManager* manager = CShaderStateManager::GetInstance();
    if (manager == nullptr) return false;
    stateManager = manager;
    manager->forceVertexRebind = 1;
    manager->forcePixelRebind = 1;
    context->AddRef();
    camera = *viewCamera;
    // The view receives pointers into the context's light block, not copies, which is why the
    // context's reference must last until EndView.
    context->GetLightBlock(&view);
    if (fog != nullptr) {
        view.fog = *fog;
    } else {
        view.fog.type = 0;
    }
    baseContext = context;
    currentContext = context;
    // The manager is pointed at the view only once camera, lights and fog are filled in, because
    // ApplyViewConstants works from that block.
    manager->viewBlock = &view;
    manager->receiverMapper = receiverMapper;
    manager->ApplyViewConstants();
    pass = 1;
    slotOffset = 0;
    if (receiverMapper != nullptr) receiverMapper->OnReceiverViewBegin();
    return true;
}

void CScene::EndView() {
    EndCurrentShader();
    // Must run while stateManager and baseContext are still held: removing the additive set clears
    // the manager's extra lights and puts the base ambient back.
    if (currentContext != nullptr && currentContext->GetKind() == CSceneContext::kKindAdditive) {
        currentContext->RemoveAdditive(&view, stateManager, baseContext);
    }
    if (baseContext != nullptr) baseContext->Release();
    baseContext = nullptr;
    currentContext = nullptr;
    ReleaseViewBlock(stateManager);
    stateManager = nullptr;
    if (receiverMapper != nullptr) receiverMapper->OnReceiverViewEnd();
}

bool CScene::BeginShadowPass(CShadowMapper* mapper, CShader* shader) {
    if (casterMapper != nullptr || mapper == nullptr) return false;
    CShaderStateManager* manager = CShaderStateManager::GetInstance();
    if (manager != nullptr) {
        // Without a bound view of its own the scene takes the light's camera; if its view is
        // already bound, the camera stays as it is.
        if (manager->viewBlock != &view) {
            camera = mapper->lightCamera;
            manager->viewBlock = &view;
            manager->ApplyViewConstants();
        }
        // Only BeginView keeps a manager reference, so the one taken here goes back at once.
        manager->Release();
    }
    // Only the outermost bracket begins the mapper's pass. Two scenes sharing a mapper take
    // passNesting from 0 to 1 to 2, and the pass ends when the second EndShadowPass brings it back
    // to 0.
    if (mapper->passNesting == 0 && !mapper->BeginShadowPass(device, 0)) return false;
    ++mapper->passNesting;
    *mapper->currentSlot = mapper;
    mapper->AddRef();
    casterMapper = mapper;
    if (shader != nullptr) {
        shader->AddRef();
        // Here the slot itself owns the reference, unlike in BeginShaderOverride, where
        // overrideShader owns it.
        shaderSlots[kOverrideSlot] = shader;
        pass = 0;
        slotOffset = kOverrideSlot;
    } else {
        pass = 1;
        slotOffset = 0;
    }
    // A marker address, not an object: it may be compared but not dereferenced. SetLightContext
    // refuses to change lights while it is set.
    forcedContext = ShadowPassContext();
    skipMaterialColor = 1;
    skipFogAndBlend = 1;
    return true;
}

void CScene::EndShadowPass() {
    CShadowMapper* mapper = casterMapper;
    if (mapper == nullptr) return;
    // The shader has to be ended before its reference is dropped below.
    EndCurrentShader();
    if (--mapper->passNesting == 0) {
        mapper->EndShadowPass(device);
        *mapper->currentSlot = nullptr;
    }
    mapper->Release();
    casterMapper = nullptr;
    if (shaderSlots[kOverrideSlot] != nullptr) {
        ReleaseShader(shaderSlots[kOverrideSlot]);
        pass = 1;
    }
    slotOffset = 0;
    forcedContext = nullptr;
    skipMaterialColor = 0;
    skipFogAndBlend = 0;
}

bool CScene::BeginShaderOverride(CShader* shader) {
    // The slot is tested as well as overrideShader, since a shadow pass with its own shader also
    // occupies it.
    if (baseContext == nullptr || shader == nullptr || overrideShader != nullptr ||
        shaderSlots[kOverrideSlot] != nullptr) {
        return false;
    }
    shader->AddRef();
    overrideShader = shader;
    shaderSlots[kOverrideSlot] = shader;
    pass = 0;
    slotOffset = kOverrideSlot;
    return true;
}

void CScene::EndShaderOverride() {
    EndCurrentShader();
    if (overrideShader == nullptr) return;
    pass = 1;
    slotOffset = 0;
    // The slot shares overrideShader's single reference, so it is cleared without a Release; left
    // set, it would be released a second time by Destroy.
    shaderSlots[kOverrideSlot] = nullptr;
    ReleaseShader(overrideShader);
}

bool CScene::SetLightContext(CSceneContext* context) {
    if (forcedContext == ShadowPassContext() || baseContext == nullptr) return false;
    // Null switches back to the base lights now, while forcedContext becomes null so that meshes
    // choose their own context again.
    SwitchLightContext(context != nullptr ? context : baseContext);
    forcedContext = context;
    return true;
}

// Moves the applied lights from currentContext to the given one, undoing an additive set first so
// that at most one is in effect. Example: from additive A to base B, A is removed, currentContext
// becomes the view's base, then B is applied over it.
void CScene::SwitchLightContext(CSceneContext* context) {
    if (context == nullptr || currentContext == nullptr || context == currentContext) return;
    if (context->GetKind() == CSceneContext::kKindAdditive) {
        // An additive set belongs on top of the view's own base, so another base context that is
        // applied now is replaced by it first.
        if (currentContext->GetKind() == CSceneContext::kKindBase && currentContext != baseContext) {
            baseContext->ApplyAsBase(&view, stateManager, currentContext);
        } else if (currentContext->GetKind() == CSceneContext::kKindAdditive) {
            currentContext->RemoveAdditive(&view, stateManager, baseContext);
        }
        context->ApplyAdditive(&view, stateManager);
        currentContext = context;
    } else if (context->GetKind() == CSceneContext::kKindBase) {
        if (currentContext->GetKind() == CSceneContext::kKindAdditive) {
            currentContext->RemoveAdditive(&view, stateManager, baseContext);
            currentContext = baseContext;
            // Removing the additive set has already restored the view's base, so nothing is left
            // to apply.
            if (context == baseContext) return;
        }
        context->ApplyAsBase(&view, stateManager, currentContext);
        currentContext = context;
    }
}

void CScene::EndCurrentShader() {
    if (currentShader == nullptr) return;
    currentShader->End();
    currentShader = nullptr;
}

std::int32_t CScene::FindSlot(std::uint32_t key) const {
    for (std::int32_t slot = 0; slot < kShaderSlots; ++slot) {
        if (shaderKeys[slot] == key) return slot;
    }
    return -1;
}

// Goes on after a miss, so one missing shader makes the result false but the other entries still
// get their slots. A model without mesh groups counts as bound.
bool CScene::BindModelShaders(CModelData* model) {
    if (model == nullptr || model->meshGroups == nullptr) return true;
    bool bound = true;
    const S_MESH_GROUP_TABLE& table = *model->meshGroups;
    for (std::uint32_t list = 0; list < 2; ++list) {
        for (std::uint32_t g = 0; g < table.listCounts[list]; ++g) {
            const S_MESH_GROUP& group = *table.lists[list][g];
            for (std::uint32_t e = 0; e < group.EntryCount(); ++e) {
                S_MESH_ENTRY& entry = *group.Entries()[e];
                std::int32_t slot = FindSlot(entry.nameHash);
                if (slot < 0 && shaderResolver != nullptr) {
                    // The resolver answers through shaderKeys rather than a return value, hence
                    // the second search.
                    shaderResolver(entry.nameHash, list, resolverUser);
                    slot = FindSlot(entry.nameHash);
                }
                // Stored even on a miss: -1 to 255 fits the 16-bit field, and -1 marks an entry
                // without a slot.
                entry.shaderSlot = static_cast<std::int16_t>(slot);
                if (slot < 0 || shaderSlots[slot] == nullptr) {
                    bound = false;
                    continue;
                }
                // Entries of list 1 get a slot but no sampler binding; only list 0 goes on to its
                // submeshes' parameter sets.
                if (list != 0) continue;
                for (std::uint32_t j = 0; j < entry.submeshCount; ++j) {
                    const S_SUBMESH& submesh = *(*model->submeshes)[entry.Submeshes()[j]];
                    shaderSlots[slot]->BindSamplerNames((*model->parameterSets)[submesh.parameterSetIndex]);
                }
            }
        }
    }
    return bound;
}

}  // namespace zuno
