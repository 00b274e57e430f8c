/*
 * Keeps reference-counted sets of light-map values and copies a chosen one into a single shader
 * parameter table. The table is made on first use and given up when the last live set is
 * destroyed; the table pointer and the live count change under the engine's global lock. At stage
 * load a default set is created, written once and made current; the accessory then applies
 * whichever set is current, and at unload both references are dropped.
 */
#include "engine/render/light_map_parameter.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "platform/win32/win32_sync.h"

namespace zuno {
namespace {

constexpr float kStageRange = 70000.0f;

// Groups 0, 3 and 7 (the first and fourth diffuse and the first specular scaler) start at one.
constexpr std::int32_t kUnitGroups[] = {0, 3, 7};
// What a set that needs a texture writes without one: only the third diffuse and specular scalers.
constexpr std::int32_t kNeutralUnitGroups[] = {2, 9};
constexpr std::int32_t kShadowGroup = 10;
// SetNeutral: these groups become one, the listed zero groups (0, 0, 0, 1).
constexpr std::int32_t kNeutralResetUnitGroups[] = {1, 3, 8};
// Together with the list above this covers groups 0 to 9; group 10 is in neither and keeps its
// value.
constexpr std::int32_t kNeutralResetZeroGroups[] = {0, 2, 4, 5, 6, 7, 9};

// The order must follow ELightMapParameter, because values are written by index: group 7 goes to
// entry 1 + 7 = 8, which is lmSpecularScaler0.
constexpr S_SHADER_PARAMETER_DESC kDescription[kLightMapParameterCount] = {
    {"bIgnoreAlbedo", kShaderStagePixel, kShaderParamBool, 0},
    {"lmDiffuseScaler0", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler1", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler2", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler3", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler4", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler5", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmDiffuseScaler6", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmSpecularScaler0", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmSpecularScaler1", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmSpecularScaler2", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmShadowScaler", kShaderStagePixel, kShaderParamFloat3, 0},
    {"lmStageSize", kShaderStageVertex, kShaderParamFloat2, 0},
    {"lmOwnAmbient", kShaderStagePixel, kShaderParamFloat3, 0},
    {"bSwapLMR2A", kShaderStagePixel, kShaderParamBool, 0},
    {"fMaxOcclusion", kShaderStageVertex | kShaderStagePixel, kShaderParamFloat, 0},
};
constexpr S_SHADER_PARAMETER_DESC_NODE kDescriptionNode = {nullptr, 0, kLightMapParameterCount, kDescription};

// Both under the engine's global lock.
CShaderParameterTable* g_sharedTable = nullptr;
std::int32_t g_liveSets = 0;

// Each of these two pointers owns one reference, so a set that is both default and current has a
// count of at least 2.
CLightMapParameter* g_defaultSet = nullptr;
CLightMapParameter* g_currentSet = nullptr;

CShaderParameterTable* SharedTable() {
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    // The lock spans the check and the creation, so two threads can't each make a table. A failed
    // creation leaves the pointer null, and the next call tries again.
    win32::CCriticalSectionLock lock(system->GetGlobalLock());
    if (g_sharedTable == nullptr) {
        g_sharedTable = CShaderParameterTable::Create(nullptr, &kDescriptionNode, 0);
    }
    // Returned without adding a reference; the one given up in Destroy belongs to the global
    // pointer.
    return g_sharedTable;
}

void SetBool(CShaderParameterTable* table, std::int32_t index, std::uint8_t value) {
    const std::int32_t word = value != 0 ? 1 : 0;
    table->SetBoolValues(index, 1, &word);
}

}  // namespace

CLightMapParameter::CLightMapParameter() {
    ResetToDefaults();
}

void CLightMapParameter::ResetToDefaults() {
    std::fill(std::begin(groups), std::end(groups), S_VECTOR4{});
    for (const std::int32_t group : kUnitGroups) groups[group] = {1.0f, 1.0f, 1.0f, 1.0f};
}

CLightMapParameter* CLightMapParameter::Create() {
    CDX9System* system = CDX9System::GetSystem();
    IMemoryAllocator* allocator = system != nullptr ? system->GetAllocator() : nullptr;
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(CLightMapParameter)), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* set = new (memory) CLightMapParameter();
    set->allocator = allocator;
    set->refCount = 1;
    win32::CCriticalSectionLock lock(system->GetGlobalLock());
    ++g_liveSets;
    return set;
}

std::int32_t CLightMapParameter::Release() {
    // Kept in a local because Destroy frees this object, and refCount can't be read afterwards.
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CLightMapParameter::Destroy() {
    // Saved first: the member is gone once the destructor has run, and nothing after Free may
    // touch the object.
    IMemoryAllocator* owner = allocator;
    this->~CLightMapParameter();
    owner->Free(this);
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr) return;
    win32::CCriticalSectionLock lock(system->GetGlobalLock());
    // Shaders with a light map hold the table as an extra table: the last set gives up only its own
    // reference, and the last shader to let go frees it.
    if (--g_liveSets == 0 && g_sharedTable != nullptr) {
        g_sharedTable->Release();
        g_sharedTable = nullptr;
    }
}

void CLightMapParameter::Apply(bool texturePresent, bool sceneSwitch) {
    CShaderParameterTable* table = SharedTable();
    if (table == nullptr) return;
    SetBool(table, kLightMapIgnoreAlbedo, applyAlbedo == 0 ? 1 : 0);
    SetBool(table, kLightMapSwapR2A, swapR2A);
    SetShaderParamFloat2(table, kLightMapStageSize, stageSize[0], stageSize[1]);

    // A scratch copy, so the fallback and the scene switch change what is written but not the set
    // itself.
    S_VECTOR4 written[kGroupCount];
    if (needsTexture != 0 && !texturePresent) {
        for (S_VECTOR4& group : written) group = {};
        for (const std::int32_t group : kNeutralUnitGroups) written[group] = {1.0f, 1.0f, 1.0f, 0.0f};
    } else {
        std::copy(std::begin(groups), std::end(groups), std::begin(written));
    }
    if (!sceneSwitch) written[kShadowGroup] = {};
    for (std::int32_t group = 0; group < kGroupCount; ++group) {
        SetShaderParamFloats(table, kLightMapDiffuseScaler0 + group, &written[group].x, 3);
    }
    SetShaderParamFloats(table, kLightMapOwnAmbient, ownAmbient, 3);
    SetShaderParamFloats(table, kLightMapMaxOcclusion, &maxOcclusion, 1);
}

void CLightMapParameter::SetNeutral() {
    for (const std::int32_t group : kNeutralResetUnitGroups) groups[group] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const std::int32_t group : kNeutralResetZeroGroups) groups[group] = {0.0f, 0.0f, 0.0f, 1.0f};
}

CShaderParameterTable* GetLightMapParameterTable() {
    return g_sharedTable;
}

CShaderParameterTable* AcquireLightMapParameterTable() {
    return SharedTable();
}

CLightMapParameter* GetDefaultLightMapParameter() {
    return g_defaultSet;
}

CLightMapParameter* GetCurrentLightMapParameter() {
    return g_currentSet;
}

void CreateDefaultLightMapParameter() {
    // The stage releases both sets when it unloads; a default left over is let go rather than leaked.
    if (g_defaultSet != nullptr) g_defaultSet->Release();
    g_defaultSet = CLightMapParameter::Create();
    CLightMapParameter* set = g_defaultSet;
    if (set == nullptr) return;
    set->stageSize[0] = kStageRange;
    set->stageSize[1] = kStageRange;
    set->applyAlbedo = 1;
    set->needsTexture = 1;
    // With needsTexture set and no texture, this writes ones to groups 2 and 9 and zeros to the
    // others, making the table if there is none.
    set->Apply(false, false);
    set->AddRef();
    // If the old current set was also the old default and has no other holder, its count is 1 by
    // now and this destroys it. The new set already counts as live, so the shared table survives.
    if (g_currentSet != nullptr) g_currentSet->Release();
    g_currentSet = set;
}

void ReleaseLightMapParameters() {
    // When both pointers share one set with no other holder, its count goes 2, 1, 0 here, and the
    // table goes too if no other set is live.
    if (g_currentSet != nullptr) g_currentSet->Release();
    g_currentSet = nullptr;
    if (g_defaultSet != nullptr) g_defaultSet->Release();
    g_defaultSet = nullptr;
}

}  // namespace zuno
