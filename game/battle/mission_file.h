// The battle's mission data files: one per scenario and interface language, from the archive or, for the
// scenarios of downloadable scenario packages, from the package that holds them.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// The scenario's whole mission data file from the allocator (the caller frees it there); sizeOut (may be
// null) receives its exact size. Scenarios 60 to 109 are read from their installed scenario package (the
// resource of the interface language named by the package directory), else, or when that read fails, from
// archive file language base + scenario. Null when it is missing.
std::uint8_t* LoadScenarioMissionData(zuno::IMemoryAllocator* allocator, std::uint32_t scenario,
                                      std::uint32_t* sizeOut = nullptr);
// The mission file of a stage-file number, read as LoadScenarioMissionData reads a scenario's.
std::uint8_t* LoadMissionFile(zuno::IMemoryAllocator* allocator, std::uint32_t number,
                              std::uint32_t* sizeOut = nullptr);
