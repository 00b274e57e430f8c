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

// A gate's behaviour: per slot the part role (-1 empty) and motion kind, the flags and the duration.
struct SStageGateDefinition {
    std::array<std::int32_t, 5> roles{-1, -1, -1, -1, -1};
    std::array<std::uint8_t, 5> kinds{};
    std::uint8_t noLink = 0;
    std::uint8_t emitterMode = 0;
    float duration = 1.0f;
};

// An effect-set or sound-set row: its 16 i16 words (-1 none), as the layouts name them.
struct SStageSetRow {
    std::array<std::int16_t, 16> words{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

struct SStageModelBlockFile {
    std::vector<SStageTypeEntry> types;
    std::vector<SStageNodeClass> nodeClasses;
    std::vector<SStageMaterialClass> materialClasses;
    std::vector<SStageGateDefinition> gateDefinitions;
    std::vector<SStageSetRow> effectSets;
    std::vector<SStageSetRow> soundSets;
};

std::vector<std::uint8_t> WriteStageModelBlock(const SStageModelBlockFile& file);

}  // namespace content
