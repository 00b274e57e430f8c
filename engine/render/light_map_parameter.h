// The parameters of a light-map set, applied to every shader with a light map through one parameter
// table that the whole engine shares. The stage keeps a default set and makes one set current; material
// accessories read the current one.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"

namespace zuno {

class CShaderParameterTable;

// Entries of the shared light-map table.
enum ELightMapParameter : std::int32_t {
    kLightMapIgnoreAlbedo = 0,
    kLightMapDiffuseScaler0 = 1,  // then 1 to 6, the three specular scalers and the shadow scaler
    kLightMapShadowScaler = 11,
    kLightMapStageSize = 12,
    kLightMapOwnAmbient = 13,
    kLightMapSwapR2A = 14,
    kLightMapMaxOcclusion = 15,
    kLightMapParameterCount = 16,
};

// Plain reference count, changed on the rendering thread. The count of live sets, and the shared table
// with it, change under the engine's global lock.
class CLightMapParameter : public CResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};
    // Seven diffuse scalers, three specular scalers and the shadow scaler.
    static constexpr std::int32_t kGroupCount = 11;

    // A set with the default values and one reference, from the engine system's default allocator; null
    // without a system or when the allocation fails.
    static CLightMapParameter* Create();
    std::int32_t AddRef() { return ++refCount; }
    // Destroys the set at zero; the last live set gives up the shared table, which shaders that took it as
    // an extra table keep until they release it.
    std::int32_t Release();
    void Destroy() override;
    std::int32_t GetRefCount() const { return refCount; }

    // Writes the set into the shared table (made first when there is none); a value is marked dirty only
    // when it changes. Without a texture a set that needs one writes the neutral scalers; without the
    // scene switch the shadow scaler is zero.
    void Apply(bool texturePresent, bool sceneSwitch);
    // The stage's neutral light: the second and fourth diffuse and the second specular scalers at one, every
    // other scaler but the shadow scaler at zero with an alpha of one; the other fields are kept.
    void SetNeutral();
    // The scaler groups back to the values a new set starts with; the other fields are kept.
    void ResetToDefaults();

    S_VECTOR4 groups[kGroupCount] = {};
    float ownAmbient[3] = {};
    float scale = 1.0f;  // not applied to the table
    float stageSize[2] = {1.0f, 1.0f};
    std::uint8_t applyAlbedo = 1;
    std::uint8_t needsTexture = 1;
    std::uint8_t swapR2A = 0;
    float maxOcclusion = 0.0f;

private:
    CLightMapParameter();
    ~CLightMapParameter() override = default;

    IMemoryAllocator* allocator = nullptr;
    std::int32_t refCount = 0;
};

// The table every shader with a light map gets as an extra parameter table; null while no set has been
// applied since the last live set went.
CShaderParameterTable* GetLightMapParameterTable();
// The same table, made first when there is none (under the engine's global lock); null without a system or
// when the allocation fails.
CShaderParameterTable* AcquireLightMapParameterTable();

// The stage's sets: the default one and the current one that material accessories read (each holding one
// reference); null when there is none.
CLightMapParameter* GetDefaultLightMapParameter();
CLightMapParameter* GetCurrentLightMapParameter();
// At the stage's load: a new default set with the stage's range (70000 both ways) and both flag bytes 1,
// applied once without texture and scene switch, becomes current in place of the previous current one.
// Without a new set the default becomes null and the current one stays.
void CreateDefaultLightMapParameter();
// At the stage's unload: releases the current and the default set and clears both.
void ReleaseLightMapParameters();

}  // namespace zuno
