// The stage layout resource (game/battle/stage_layout_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/battle/stage_layout_format.h"

namespace content {

struct SStageLayoutOfficerContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t value8 = 0;
    std::uint16_t value10 = 0;
    std::uint8_t byte12 = 0;
};
struct SStageLayoutGateContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint8_t kind = 0;
    std::uint8_t cellX = 0;
    std::uint8_t cellZ = 0;
    std::uint8_t direction = 0;
};
struct SStageLayoutObjectContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint8_t type = 0;
};
struct SStageLayoutAreaContent {
    struct SCell {
        std::uint8_t x = 0;
        std::uint8_t z = 0;
    };
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t centreX = 0;
    std::uint16_t centreZ = 0;
    std::uint8_t byte12 = 0;
    std::array<SCell, SStageLayoutAreaRecord::kCellCount> cells = {};
};
struct SStageLayoutTeamObjectContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint8_t byte8 = 0;
};
struct SStageLayoutLinkContent {
    std::uint16_t key = 0;
    std::uint16_t subKey = 0;
};

// Every record is written with its section's count, also past the section's capacity.
struct SStageLayoutContent {
    std::vector<SStageLayoutOfficerContent> officers;
    std::vector<SStageLayoutGateContent> gates;
    std::vector<SStageLayoutObjectContent> objects;
    std::vector<SStageLayoutAreaContent> areas;
    std::vector<SStageLayoutTeamObjectContent> teamObjects;
    std::vector<SStageLayoutLinkContent> links;
    // {x, z} in hundreds of world units; the point section is written only when there are points.
    std::vector<std::array<std::int32_t, 2>> points;
};

std::vector<std::uint8_t> WriteStageLayout(const SStageLayoutContent& layout);

// The layout of the sample stage: four officer places, one gate, two objects, three areas (of one, two and two
// cells; the byte at 12 is the area's cell count), one team object beside the owned base, one link and two
// stage points.
SStageLayoutContent SampleStageLayout();

}  // namespace content
