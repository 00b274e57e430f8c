// Least form: no downloadable-content package is asked for a mission file; every number reads the archive.
// The battle's mission file: one per stage-file number and interface language.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// The whole mission file of a stage-file number from the allocator (the caller frees it there); sizeOut
// (may be null) receives its exact size. Null when it is missing.
std::uint8_t* LoadMissionFile(zuno::IMemoryAllocator* allocator, std::uint32_t number,
                              std::uint32_t* sizeOut = nullptr);
