// A commander of the battle roster: the command post of a side, at a 2,500-unit block, linked to the area
// there, with a state that mission events set and a flag word that they mark. The roster owns its
// commanders in its commander list.
#pragma once

#include <cstdint>

class COfficer;

class CCommander {
public:
    // A state that SetState leaves alone.
    static constexpr std::uint32_t kKeptState = 4;
    // Marked by an event's rectangle.
    static constexpr std::uint32_t kFlagMarked = 0x1;
    static constexpr std::uint8_t kNoTeam = 3;
    static constexpr std::uint8_t kNoArea = 255;

    // Takes the state (4 is ignored), links the area at its block and puts its officer onto the field when
    // that is neither withdrawn nor has every squad out.
    void SetState(std::uint32_t newState);

    std::uint8_t team = kNoTeam;
    // The 2,500-unit block (x, z) of the post.
    std::int32_t block[2] = {};
    // The roster index of the area at the block, 255 for none.
    std::uint8_t area = kNoArea;
    std::uint32_t flags = 0;
    std::uint32_t state = 0;
    COfficer* officer = nullptr;
};
