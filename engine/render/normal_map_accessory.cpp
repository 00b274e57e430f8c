/*
 * Builds a normal-map accessory inside memory the caller supplies: GetSize tells how many bytes
 * that buffer needs, and Create constructs the object there once all four options are found in the
 * entry.
 */
#include "engine/render/normal_map_accessory.h"

#include <new>

namespace zuno {

std::int32_t CNormalMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CNormalMapAccessory);
}

CShaderAccessory* CNormalMapAccessoryCreator::Create(void* buffer,
                                                     const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t mirror = 0;
    std::int32_t texCoord = 0;
    std::int32_t specularMap = 0;
    std::int32_t compress = 0;
    // The first option not found ends the search, and the buffer is left untouched.
    if (!FindAccessoryOption(entry, "Mirror", &mirror) ||
        !FindAccessoryOption(entry, "TexCoord", &texCoord) ||
        !FindAccessoryOption(entry, "SpecularMap", &specularMap) ||
        !FindAccessoryOption(entry, "Compress", &compress)) {
        return nullptr;
    }
    return new (buffer) CNormalMapAccessory(mirror, texCoord, specularMap, compress);
}

}  // namespace zuno
