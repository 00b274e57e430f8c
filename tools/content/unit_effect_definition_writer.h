// Unit effect definition files as the effect manager reads them (game/camera/
// unit_effect_definition_format.h); a character's content package carries the same image.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// One 96-byte entry; 0xFFFF and -1 are none.
struct UnitEffectDefinitionEntry {
    std::uint32_t conditionMask = 0;
    std::uint32_t flags = 0;
    std::uint32_t actionMask = 0;
    std::uint8_t meterTest = 0;
    std::uint8_t sideMask = 0;
    std::uint8_t officerType = 0xFF;
    std::uint16_t motionMask = 0xFFFF;
    std::uint16_t minGaugeA = 0xFFFF;
    std::uint16_t effectRow = 0xFFFF;
    std::uint16_t endEffectRow = 0xFFFF;
    std::int16_t bone = -1;
    std::int16_t attachMode = -1;
    float translation[3] = {};
    float chainFollow = 0.0f;
    float rotationDegrees[3] = {};  // about X, Y, Z
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float fadeFrames = 0.0f;
    std::uint16_t partValue1 = 0xFFFF;
    std::int16_t partValue2 = -1;
    std::int16_t characterId = -1;
    std::uint16_t partGroup = 0;
    std::int16_t partValueC = -1;
    std::int16_t partValueB = -1;
    std::int16_t partValueA = -1;
};

std::vector<std::uint8_t> WriteUnitEffectDefinitionFile(const std::vector<UnitEffectDefinitionEntry>& entries);

}  // namespace content
