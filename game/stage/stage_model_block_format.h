// The stage model block (base-file section 0): the type table that placement nodes name their type by.
#pragma once

#include <cstdint>

// Type table entry, 16 bytes: {u32 type id, u32 parameter, ...}.
struct SStageTypeEntryLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kTypeId = 0;
    static constexpr std::uint32_t kParameter = 4;
};
