// Scenario and unlock package files (flow/scenario_package_format.h), for tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flow/scenario_package_format.h"

namespace content {

struct SScenarioPackage {
    std::array<std::vector<std::uint8_t>, 3> sections;
    // By language: English, French, Italian, German, Spanish.
    std::array<std::string, SScenarioPackageLayout::kLanguageCount> names;
    std::array<std::string, SScenarioPackageLayout::kLanguageCount> descriptions;
    // The stage layout resource the package's stage reads (game/battle/stage_layout_format.h), when not empty.
    std::vector<std::uint8_t> stageLayout;
    // The GI table resource of the package's stage (game/battle/gi_table_format.h), when not empty.
    std::vector<std::uint8_t> giTables;
    // The scenario's mission file (game/event/mission_file_format.h) by language, each when not empty.
    std::array<std::vector<std::uint8_t>, SScenarioPackageLayout::kLanguageCount> missionFiles;
};

// The header, the sections back to back, then the text block: the five language entries and the texts. With a
// stage layout the header spans the stage directory record, whose words 7 and 39 name the layout placed after
// the texts; with GI tables the header spans it as well, and its words 6 and 38 name the tables placed after
// that; with mission files the header spans words 9 to 13 and 41 to 45, which name them by language, placed
// last.
std::vector<std::uint8_t> BuildScenarioPackage(const SScenarioPackage& package);

// The 47 flags as words.
std::vector<std::uint8_t> BuildUnlockPackage(const std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount>& flags);

}  // namespace content
