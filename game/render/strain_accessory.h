// The vertex strain accessory ("Strain"): three vertex-program parameters through which the stage bends
// its ground around a point. Its creator makes one only for an archive entry that declares "Option1".
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

class CStrainAccessory : public zuno::CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kStrainRate = 0, kRadial, kStrainPoint, kParameterCount };

    CStrainAccessory();
};

class CStrainAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    // The size the creator has always reported; the object grew past it with 64-bit pointers, and the
    // shader's block is sized by the larger of the two.
    static constexpr std::int32_t kReportedBytes = 52;

    CStrainAccessoryCreator() : CShaderAccessoryCreator("Strain") {}

    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless the entry has the option "Option1" (its value is not read).
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};
