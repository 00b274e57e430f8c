/*
 * Describes the strain parameters and builds the accessory: the creator reports count and size,
 * and constructs the object in a buffer the caller supplies.
 */
#include "game/render/strain_accessory.h"

#include <algorithm>
#include <new>

namespace {

// Vertex program only: type in bits 8-15, stage bits 0-7.
constexpr zuno::S_SHADER_PARAMETER_DESC kParameters[] = {
    zuno::DescribeAccessoryParameter("fStrainRate", 0x101),
    zuno::DescribeAccessoryParameter("fRadial", 0x101),
    zuno::DescribeAccessoryParameter("vStrainPoint", 0x301),
};

}  // namespace

// The enum values follow the order of kParameters, so both must change together: kStrainPoint is
// 2, the third entry.
CStrainAccessory::CStrainAccessory() : CParameterShaderAccessory(kParameters, kParameterCount) {}

std::int32_t CStrainAccessoryCreator::CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD&) const {
    return CStrainAccessory::kParameterCount;
}

std::int32_t CStrainAccessoryCreator::GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const {
    // Create builds in place, so the larger value keeps the object inside a block of this size.
    return std::max(kReportedBytes, static_cast<std::int32_t>(sizeof(CStrainAccessory)));
}

zuno::CShaderAccessory* CStrainAccessoryCreator::Create(void* buffer,
                                                        const zuno::S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t unused = 0;
    // Refused before construction, so the buffer stays untouched.
    if (!zuno::FindAccessoryOption(entry, "Option1", &unused)) return nullptr;
    return new (buffer) CStrainAccessory();
}
