// Scenario and unlock package files (game/flow/scenario_package_format.h), for tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/flow/scenario_package_format.h"

namespace content {

struct SScenarioPackage {
    std::array<std::vector<std::uint8_t>, 3> sections;
    // By language: English, French, Italian, German, Spanish.
    std::array<std::string, SScenarioPackageLayout::kLanguageCount> names;
    std::array<std::string, SScenarioPackageLayout::kLanguageCount> descriptions;
};

// The header, the sections back to back, then the text block: the five language entries and the texts.
std::vector<std::uint8_t> BuildScenarioPackage(const SScenarioPackage& package);

// The 47 flags as words.
std::vector<std::uint8_t> BuildUnlockPackage(const std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount>& flags);

}  // namespace content
