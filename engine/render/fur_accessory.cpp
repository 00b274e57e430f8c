/*
 * Creates the fur accessories in buffers supplied by the caller. GetSize reports the size of the
 * very type that Create constructs, so the two must be changed together.
 */
#include "engine/render/fur_accessory.h"

#include <new>

namespace zuno {

std::int32_t CFurDirectionMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CFurDirectionMapAccessory);
}

CShaderAccessory* CFurDirectionMapAccessoryCreator::Create(void* buffer,
                                                           const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t type = 0;
    std::int32_t drawBase = 0;
    // Both options must be present, though either may be zero; a missing one yields null before
    // anything is constructed in the buffer.
    if (!FindAccessoryOption(entry, "Type", &type) || !FindAccessoryOption(entry, "DrawBase", &drawBase)) {
        return nullptr;
    }
    return new (buffer) CFurDirectionMapAccessory(type, drawBase);
}

std::int32_t CFurEnableBlendColorAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CFurEnableBlendColorAccessory);
}

CShaderAccessory* CFurEnableBlendColorAccessoryCreator::Create(void* buffer,
                                                               const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CFurEnableBlendColorAccessory();
}

}  // namespace zuno
