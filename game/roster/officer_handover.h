// A hand-over record of the battle roster: while it is active, officer A has left the field and reserve
// officer B stands in its place. The roster keeps 18 (three teams of six slots).
#pragma once

#include <cstdint>

class COfficerHandover {
public:
    static constexpr std::uint16_t kNoOfficer = 999;
    static constexpr std::int8_t kNoTeam = 3;

    // Both officers none, slot 0, team 3.
    void Release();

    std::uint32_t flags = 0;
    std::uint8_t slot = 0;
    std::int8_t team = kNoTeam;
    std::uint8_t reserved6[2] = {};
    std::uint16_t officerA = kNoOfficer;
    std::uint16_t officerB = kNoOfficer;
    std::uint8_t reserved12[4] = {};
};
