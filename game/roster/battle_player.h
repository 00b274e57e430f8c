// A human player's entry of the battle roster: the player's officer, squad and unit controller, the
// player's timed attack and defence bonuses, and the area effects that mission events queue for the area the
// player stands in. The roster keeps one per player.
#pragma once

#include <cstddef>
#include <cstdint>

class CBattleRoster;
class COfficer;
class CSquad;
class CUnitController;

namespace zuno {
class CByteReader;
}

// An area-effect request; effect 0xFFFF marks a free entry.
struct SPendingAreaEffect {
    static constexpr std::uint16_t kFree = 0xFFFF;
    std::uint16_t effect;
    std::int8_t first;
    std::int8_t second;
    std::uint16_t third;
    std::uint16_t spare;
};
static_assert(sizeof(SPendingAreaEffect) == 8);

class CBattlePlayer {
public:
    static constexpr std::uint32_t kPendingEntries = 2;
    // The leading bytes, up to the officer, that the roster's snapshot stores raw.
    static constexpr std::size_t kLeadingBytes = 32;

    // Every field cleared, both pending entries free.
    void Init();
    // Stores the request in the first free entry and marks it pending; dropped while both are in use.
    void QueueAreaEffect(std::uint16_t effect, std::int8_t first, std::int8_t second, std::uint16_t third);
    // Once the player's unit stands in an area that team 1 holds and that is not released, each queued
    // request makes that area spawn its effects (the request's effect row, first: at the anchor only,
    // second: aimed at the players) and the queue empties; elsewhere the requests wait.
    void FlushAreaEffects(const CBattleRoster& roster);
    // Stores the officer; a player's officer (player index 0 or 1) is marked so and takes its squad (the
    // roster's first squad for an index past the table), which becomes the player's squad with its two
    // strength bytes cleared. 1 for a player's officer, else 0.
    int Bind(COfficer* playerOfficer, const CBattleRoster& roster);
    // The entry's snapshot record at out, whose place in the snapshot stream is `position`: the leading
    // bytes, then five 16-bit table indices (officer, squad, controller's pool index, second and third
    // officer; -1 for none), each at an even place (a padding byte first when needed). Returns the end.
    std::uint8_t* WriteSnapshot(std::uint8_t* out, std::uint32_t position) const;
    // Reads the same field by field; references past their table take its first entry, the controller the
    // first active one; the two officer references -1 and 999 mean none. 0, with the entry unchanged, when
    // the reader runs out.
    int ReadSnapshot(zuno::CByteReader& in, const CBattleRoster& roster);

    float attackTime = 0.0f;
    float defenceTime = 0.0f;
    std::uint8_t attackBonus = 0;
    std::uint8_t defenceBonus = 0;
    std::uint8_t countdown = 0;
    std::uint8_t pad11 = 0;
    SPendingAreaEffect pendingEffects[kPendingEntries] = {};
    std::uint8_t pending = 0;
    std::uint8_t pad29[3] = {};
    COfficer* officer = nullptr;
    CSquad* squad = nullptr;
    CUnitController* controller = nullptr;
    COfficer* secondOfficer = nullptr;
    COfficer* thirdOfficer = nullptr;
    void* spare = nullptr;
    // Option bits of the player's battle; kOptionCharacter: the player's character plays with its option.
    static constexpr std::uint32_t kOptionCharacter = 0x100;
    std::uint32_t optionWord = 0;
};
static_assert(offsetof(CBattlePlayer, pendingEffects) == 12);
static_assert(offsetof(CBattlePlayer, pending) == 28);
static_assert(offsetof(CBattlePlayer, officer) == CBattlePlayer::kLeadingBytes);
