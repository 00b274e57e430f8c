// A human player's entry of the battle roster: the player's officer, squad and unit controller, the
// player's timed attack and defence bonuses, and the area effects that mission events queue for the area the
// player stands in. The roster keeps one per player.
#pragma once

#include <cstddef>
#include <cstdint>

class COfficer;
class CSquad;
class CUnitController;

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
    // Stores the request in the first free entry and marks it pending = 0; dropped while both are in use.
    void QueueAreaEffect(std::uint16_t effect, std::int8_t first, std::int8_t second, std::uint16_t third);

    float attackTime = 0.0f;
    float defenceTime = 0.0f;
    std::uint8_t attackBonus = 0;
    std::uint8_t defenceBonus = 0;
    std::uint8_t countdown = 0;
    std::uint8_t pad11 = 0;
    SPendingAreaEffect pendingEffects[kPendingEntries] = {};
    std::uint8_t pending;
    std::uint8_t pad29[3] = {};
    COfficer* officer = nullptr;
    CSquad* squad = nullptr;
    CUnitController* controller = nullptr;
    COfficer* secondOfficer = nullptr;
    COfficer* thirdOfficer = nullptr;
    void* spare = nullptr;
};
static_assert(offsetof(CBattlePlayer, pendingEffects) == 12);
static_assert(offsetof(CBattlePlayer, pending) == 28);
static_assert(offsetof(CBattlePlayer, officer) == CBattlePlayer::kLeadingBytes);
