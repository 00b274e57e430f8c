// The fur shaders' accessories: the direction map ("Dir") with its options, and "BlendColor", whose presence
// alone turns on the fur's blend colour. Neither adds a parameter; the fur shaders look them up by name.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

class CFurDirectionMapAccessory : public CShaderAccessory {
public:
    CFurDirectionMapAccessory(std::int32_t type, std::int32_t drawBase) : type(type), drawBase(drawBase) {}

    std::int32_t type;
    std::int32_t drawBase;
};

class CFurEnableBlendColorAccessory : public CShaderAccessory {};

class CFurDirectionMapAccessoryCreator : public CShaderAccessoryCreator {
public:
    CFurDirectionMapAccessoryCreator() : CShaderAccessoryCreator("Dir") {}

    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "Type" and "DrawBase" are both given.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CFurEnableBlendColorAccessoryCreator : public CShaderAccessoryCreator {
public:
    CFurEnableBlendColorAccessoryCreator() : CShaderAccessoryCreator("BlendColor") {}

    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
