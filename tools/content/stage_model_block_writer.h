// Writes the stage model block: section 0 of a stage's base file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct SStageTypeEntry {
    std::uint32_t typeId = 0;
    std::uint32_t parameter = 0;
};

struct SStageNodeClass {
    std::array<float, 3> values{};
    std::uint8_t byte = 0;
};

struct SStageMaterialClass {
    std::int8_t mask = 0;
    std::uint16_t bits = 0;
    std::uint8_t mask2 = 0;
    std::uint8_t bits2 = 0;
};

struct SStageModelBlockFile {
    std::vector<SStageTypeEntry> types;
    std::vector<SStageNodeClass> nodeClasses;
    std::vector<SStageMaterialClass> materialClasses;
};

std::vector<std::uint8_t> WriteStageModelBlock(const SStageModelBlockFile& file);

}  // namespace content
