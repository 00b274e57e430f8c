/*
 * Binds the light-map texture for a draw and writes the stage's current light-map set into the
 * table that light-mapped shaders share; a creator builds the accessory in a buffer its caller
 * supplies.
 */
#include "engine/render/light_map_accessory.h"

#include <new>

#include "engine/render/light_map_parameter.h"

namespace zuno {

CShaderParameterTable* CLightMapAccessory::GetExtraParameterTable(IMemoryAllocator*) {
    return AcquireLightMapParameterTable();
}

void CLightMapAccessory::Apply(CShader* shader) {
    bool texturePresent = true;
    if (texture.Get() != nullptr) {
        SetAccessoryStageTexture(shader, kTextureCode, texture.Get());
    } else if (!HasAccessoryMaterialTexture(shader, kTextureCode)) {
        // The material binding places a material's own light map; without one the stage stays empty.
        SetAccessoryStageTexture(shader, kTextureCode, nullptr);
        texturePresent = false;
    }
    // texturePresent is still true when the material has its own light map, so the set writes its
    // real scalers; with neither texture, a set that needs one writes its neutral values.
    CLightMapParameter* set = GetCurrentLightMapParameter();
    if (set != nullptr) set->Apply(texturePresent, IsAccessoryLightMapSwitchOn(shader));
}

void CLightMapAccessory::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* given,
                                            CDX9TexContext* owner, CShader*) {
    if (kind == kTextureCode) texture.Keep(given, owner);
}

std::int32_t CLightMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CLightMapAccessory);
}

CShaderAccessory* CLightMapAccessoryCreator::Create(void* buffer, const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CLightMapAccessory();
}

}  // namespace zuno
