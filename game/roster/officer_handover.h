// A hand-over record of the battle roster: while it is active, officer A has left the field and reserve
// officer B stands in its place with A's character, position and team, following A, its squads brought to
// A's place. The roster keeps 18 (three teams of six slots) and saves each as 16 bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class COfficer;
class CSquad;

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

    // Hands the place of officer `index` (A) to officer B: A is hidden, B takes A's character and position,
    // follows A and its squads come over. 1; 0, with only officer A stored, when the index is 999 or no
    // officer (A or B) exists.
    int Begin(std::uint16_t index);
    // Shows A again (A := 999), deploys B in its own right and takes B's squads out of every group. 1.
    int End();
    // The per-frame upkeep of an active record whose officers both exist: B takes A's attribute 0x40, its
    // squads are kept at A's place and it follows A's team.
    void Refresh();
    // Officer A or B through the roster's table; null for 999 or an empty table.
    COfficer* GetHandedOver() const;
    COfficer* GetSuccessor() const;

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

private:
    // Brings B's squads to A's own squad: restored in place at the start, re-placed near A while it runs.
    void BringSquadsOver(COfficer& a, COfficer& b, bool restore);
    void PlaceSquadNear(const COfficer& a, CSquad& squad);
};

static_assert(sizeof(COfficerHandover) == COfficerHandover::kSize);
static_assert(offsetof(COfficerHandover, slot) == 4);
static_assert(offsetof(COfficerHandover, team) == 5);
static_assert(offsetof(COfficerHandover, officerA) == 8);
static_assert(offsetof(COfficerHandover, officerB) == 10);
