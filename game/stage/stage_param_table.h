// The stage parameter tables, one file shared by every stage, held by the stage object for its life. The
// table cuts and counts all ten sections; each section's records are read by their users (the part list's
// LOD records, the stage object's zone cameras, the camera zones, and the per-stage settings rows).
#pragma once

#include <cstdint>

#include "game/stage/stage_param_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CStageParamTable {
public:
    static constexpr std::uint32_t kAllocationTag = 43;

    struct SSection {
        const std::uint8_t* records;
        std::uint32_t count;
    };

    // Loads the file; null when it is missing or damaged (a section past the file's end, offsets not
    // ascending, more than ten sections).
    static CStageParamTable* Load(zuno::IMemoryAllocator* allocator);
    // Reads an image the caller keeps alive; null when it is damaged.
    static CStageParamTable* Create(zuno::IMemoryAllocator* allocator, const std::uint8_t* image,
                                    std::uint32_t size, bool ownsImage);
    void Release();

    // Null and 0 for a missing section.
    const SSection& GetSection(std::uint32_t index) const;
    // Record i of section s, or null.
    const std::uint8_t* GetRecord(std::uint32_t section, std::uint32_t index) const;
    // The zone record i (section 4), or null.
    const std::uint8_t* GetZoneRecord(std::uint32_t index) const { return GetRecord(kStageZoneSection, index); }
    std::uint32_t GetZoneCount() const { return GetSection(kStageZoneSection).count; }
    // The stage's settings row (row 0 for an index outside 0..31), or null when the section lacks it.
    const std::uint8_t* GetStageRow(std::int32_t stageIndex) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    const std::uint8_t* image = nullptr;
    std::uint32_t imageSize = 0;
    bool ownsImage = false;
    SSection sections[kStageParamSectionCount] = {};

private:
    CStageParamTable() = default;
    ~CStageParamTable() = default;
};
