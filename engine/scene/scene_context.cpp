/*
 * Packs a light set into one block and applies it to a view. The configuration word fixes the
 * layout, since VectorOffset adds up the capacities to find each array and the ambient after them,
 * while the state word says how much of it is valid. A base set replaces the view's light
 * pointers; an additive one goes to the manager's extra lights and leaves the view's arrays alone,
 * changing only its ambient. RemoveAdditive must follow ApplyAdditive before another set is
 * applied.
 */
#include "engine/scene/scene_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

namespace {

// Sizes in four-float vectors; they have to match the light structs, because the arrays are read
// through casts to those types.
constexpr std::uint32_t kVectorsPerLight[kLightKindCount] = {2, 4, 6, 3};
// The last kind has three bits only, which keeps the ambient flag in bit 15 out of its count.
constexpr std::uint32_t kCountMasks[kLightKindCount] = {0xF, 0xF, 0xF, 0x7};

// Example: for 0x8012 kind 0 gives 2, kind 1 gives 1, kind 2 gives 0, and kind 3 gives 8 & 7 = 0.
std::uint32_t Field(std::uint32_t word, std::uint32_t kind) {
    return (word >> (4 * kind)) & kCountMasks[kind];
}

void SetViewLights(S_SHADER_VIEW* view, std::uint32_t kind, std::uint32_t count, const void* lights) {
    view->lightCounts[kind] = count;
    switch (kind) {
        case kLightDirectional:
            view->directionalLights = static_cast<const S_DIRECTIONAL_LIGHT*>(lights);
            break;
        case kLightPoint:
            view->pointLights = static_cast<const S_POINT_LIGHT*>(lights);
            break;
        case kLightSpot:
            view->spotLights = static_cast<const S_SPOT_LIGHT*>(lights);
            break;
        default:
            view->hemisphereLights = static_cast<const S_HEMISPHERE_LIGHT*>(lights);
            break;
    }
}

// The manager re-reads the view's array of the kind.
void BindViewLights(CShaderStateManager* manager, std::uint32_t kind, std::uint32_t count) {
    switch (kind) {
        case kLightDirectional:
            manager->BindDirectionalLights(count);
            break;
        case kLightPoint:
            manager->BindPointLights(count);
            break;
        case kLightSpot:
            manager->BindSpotLights(count);
            break;
        default:
            manager->BindHemisphereLights(count);
            break;
    }
}

void SetExtraLights(CShaderStateManager* manager, std::uint32_t kind, std::uint32_t count,
                    const void* lights) {
    switch (kind) {
        case kLightDirectional:
            manager->SetExtraDirectionalLights(count, static_cast<const S_DIRECTIONAL_LIGHT*>(lights));
            break;
        case kLightPoint:
            manager->SetExtraPointLights(count, static_cast<const S_POINT_LIGHT*>(lights));
            break;
        case kLightSpot:
            manager->SetExtraSpotLights(count, static_cast<const S_SPOT_LIGHT*>(lights));
            break;
        default:
            manager->SetExtraHemisphereLights(count, static_cast<const S_HEMISPHERE_LIGHT*>(lights));
            break;
    }
}

// The colour is stored in the view first and the parameter is set from that copy. Without a
// manager only the view changes.
void SetViewAmbient(S_SHADER_VIEW* view, CShaderStateManager* manager, const S_VECTOR4& ambient) {
    view->ambient = ambient;
    if (manager == nullptr) return;
    SetShaderParamFloat4(manager->lightTable, kLightAmbient, &view->ambient);
    manager->scatteringStale = 1;
}

}  // namespace

CSceneContext* CSceneContext::CreateSceneContext(std::uint32_t configuration, IMemoryAllocator* allocator) {
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        allocator = system != nullptr ? system->GetAllocator() : nullptr;
    }
    if (allocator == nullptr) return nullptr;
    // For 0x8012 that is 2 * 2 + 1 * 4 = 8 light vectors plus one for the ambient, 9 in all.
    const std::uint32_t vectors =
        VectorOffset(configuration, kLightKindCount) + ((configuration & kAmbientBit) != 0 ? 1 : 0);
    const std::uint32_t blockBytes = vectors * sizeof(S_VECTOR4);
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    auto* memory = static_cast<std::uint8_t*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(blockBytes + sizeof(CSceneContext)), &info));
    if (memory == nullptr) return nullptr;
    // The object lies behind its light block, so the allocation starts at lightBlock and not at
    // the object.
    return ::new (memory + blockBytes)
        CSceneContext(allocator, reinterpret_cast<S_VECTOR4*>(memory), configuration);
}

std::int32_t CSceneContext::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    // Answers from the local copy, as the object may be gone by now.
    return left;
}

void CSceneContext::Destroy() {
    IMemoryAllocator* owner = allocator;
    // Both pointers are read before the destructor runs; Free needs the start of the block, which
    // is the light array.
    void* memory = lightBlock;
    this->~CSceneContext();
    owner->Free(memory);
}

std::uint32_t CSceneContext::GetCapacity(std::uint32_t kind) const {
    return Field(configuration, kind);
}

std::uint32_t CSceneContext::GetCount(std::uint32_t kind) const {
    // Owners may write the state word directly, so a count above the capacity is cut down here
    // rather than letting readers run into the next array.
    return std::min(Field(state, kind), GetCapacity(kind));
}

// Depends on capacities, not valid counts, so arrays stay put when counts change. With 0x8012,
// kind 1 starts at vector 4, and kinds 2 and 3 and the ambient all at 8.
std::uint32_t CSceneContext::VectorOffset(std::uint32_t configuration, std::uint32_t kind) {
    std::uint32_t offset = 0;
    for (std::uint32_t k = 0; k < kind; ++k) offset += Field(configuration, k) * kVectorsPerLight[k];
    return offset;
}

const void* CSceneContext::GetLights(std::uint32_t kind) const {
    return lightBlock + VectorOffset(configuration, kind);
}

S_VECTOR4 CSceneContext::GetAmbient() const {
    const S_VECTOR4* entry = GetPackedKeyEntry(this);
    return entry != nullptr ? *entry : S_VECTOR4{};
}

const S_VECTOR4* GetPackedKeyEntry(const CSceneContext* context) {
    // Tests the state's flag, so an ambient that has room but was not set yet reads as none.
    if (context == nullptr || !context->HasAmbient()) return nullptr;
    return context->lightBlock + CSceneContext::VectorOffset(context->configuration, kLightKindCount);
}

void CSceneContext::SetLights(std::uint32_t count, const S_DIRECTIONAL_LIGHT* lights) {
    const std::uint32_t n = std::min(count, GetCapacity(kLightDirectional));
    // Replaces the lowest four bits only; other counts, the ambient flag and the kind survive.
    // With capacity 2, a count of 5 is stored as 2.
    state = (state & ~kCountMasks[kLightDirectional]) | n;
    // Kind 0 is first in the block, so no offset is needed.
    std::memcpy(lightBlock, lights, n * sizeof(S_DIRECTIONAL_LIGHT));
}

void CSceneContext::SetAmbient(const S_VECTOR4* color) {
    // Without room for an ambient the offset below would be the end of the block, where this
    // object itself begins.
    if ((configuration & kAmbientBit) == 0) return;
    state |= kAmbientBit;
    lightBlock[VectorOffset(configuration, kLightKindCount)] = *color;
}

// Hands out pointers into this context's block, so the view may be used only while the context
// lives and sees later SetLights calls.
void CSceneContext::GetLightBlock(S_SHADER_VIEW* out) const {
    for (std::uint32_t kind = 0; kind < kLightKindCount; ++kind) {
        SetViewLights(out, kind, GetCount(kind), GetLights(kind));
    }
    out->ambient = GetAmbient();
}

void CSceneContext::ApplyAsBase(S_SHADER_VIEW* view, CShaderStateManager* manager,
                                const CSceneContext* previous) const {
    for (std::uint32_t kind = 0; kind < kLightKindCount; ++kind) {
        const std::uint32_t count = GetCount(kind);
        // A kind that only the previous context had is still bound, with count 0. If it had two
        // point lights and this one has none, skipping the kind would leave those two lit.
        if (count == 0 && (previous == nullptr || previous->GetCount(kind) == 0)) continue;
        SetViewLights(view, kind, count, GetLights(kind));
        if (manager != nullptr) BindViewLights(manager, kind, count);
    }
    // If only the previous context had an ambient, GetAmbient answers zero here, which clears the
    // old colour.
    if (HasAmbient() || (previous != nullptr && previous->HasAmbient()))
        SetViewAmbient(view, manager, GetAmbient());
}

void CSceneContext::ApplyAdditive(S_SHADER_VIEW* view, CShaderStateManager* manager) const {
    for (std::uint32_t kind = 0; kind < kLightKindCount; ++kind) {
        const std::uint32_t count = GetCount(kind);
        if (count != 0 && manager != nullptr) SetExtraLights(manager, kind, count, GetLights(kind));
    }
    if (!HasAmbient()) return;
    const S_VECTOR4 own = GetAmbient();
    // Adds to whatever the view holds now, so applying twice without a removal would count the
    // colour twice: 0.2 with 0.3 added is 0.5, then 0.8.
    const S_VECTOR4 sum = {view->ambient.x + own.x, view->ambient.y + own.y, view->ambient.z + own.z,
                           view->ambient.w + own.w};
    SetViewAmbient(view, manager, sum);
}

void CSceneContext::RemoveAdditive(S_SHADER_VIEW* view, CShaderStateManager* manager,
                                   const CSceneContext* base) const {
    for (std::uint32_t kind = 0; kind < kLightKindCount; ++kind) {
        // A count of 0 empties the manager's extra lights of each kind this context had supplied.
        if (GetCount(kind) != 0 && manager != nullptr) SetExtraLights(manager, kind, 0, nullptr);
    }
    // Sets the base colour outright instead of subtracting, so no rounding error builds up over
    // many switches.
    if (HasAmbient()) SetViewAmbient(view, manager, base != nullptr ? base->GetAmbient() : S_VECTOR4{});
}

}  // namespace zuno
