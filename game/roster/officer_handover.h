// A hand-over record of the battle roster: while it is active, officer A has left the field and reserve
// officer B stands in its place. The roster keeps 18 (three teams of six slots) and saves each as 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {
class CByteReader;
}

class COfficerHandover {
public:
    static constexpr std::uint32_t kSize = 16;
    static constexpr std::uint32_t kActive = 0x1;
    static constexpr std::uint16_t kNoOfficer = 999;
    static constexpr std::int8_t kNoTeam = 3;

    // An idle record of the slot and team.
    COfficerHandover(std::uint8_t slot = 0, std::int8_t team = kNoTeam) : slot(slot), team(team) {}

    int IsActive() const { return (flags & kActive) != 0 ? 1 : 0; }
    // Both officers none, slot 0, team 3.
    void Release();

    // The record's 16 bytes, little-endian.
    void Write(std::uint8_t* out) const;
    // Reads 16 bytes through the reader; false, with the record unchanged and the reader's error set, when
    // fewer remain.
    bool Read(zuno::CByteReader& in);

    std::uint32_t flags = 0;
    std::uint8_t slot = 0;
    std::int8_t team = kNoTeam;
    std::uint8_t reserved6[2] = {};
    // The officer handing over and the reserve officer replacing it (own indices, 999 = none).
    std::uint16_t officerA = kNoOfficer;
    std::uint16_t officerB = kNoOfficer;
    std::uint8_t reserved12[4] = {};
};

static_assert(sizeof(COfficerHandover) == COfficerHandover::kSize);
static_assert(offsetof(COfficerHandover, slot) == 4);
static_assert(offsetof(COfficerHandover, team) == 5);
static_assert(offsetof(COfficerHandover, officerA) == 8);
static_assert(offsetof(COfficerHandover, officerB) == 10);
