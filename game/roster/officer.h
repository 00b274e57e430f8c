// An officer of the battle roster: the state words and the few bytes that the battle section reads when it
// counts defeats, downs and the entries at the end of a battle. The whole record comes with the roster.
#pragma once

#include <cstdint>

class CUnitController;

class COfficer {
public:
    static constexpr std::uint32_t kStateAlive = 0x1;
    static constexpr std::uint32_t kStateLeader = 0x4;
    static constexpr std::uint32_t kStateBit3 = 0x8;
    static constexpr std::uint32_t kStateBit4 = 0x10;
    static constexpr std::uint32_t kStateBit5 = 0x20;
    // Roster flag bit 1: the officer belongs to the stage's own cast.
    static constexpr std::uint8_t kRosterFlagCast = 0x2;

    int IsLeader() const { return (stateWord & kStateLeader) != 0 ? 1 : 0; }
    int HasStateBit0() const { return (stateWord & kStateAlive) != 0 ? 1 : 0; }
    int HasStateBit3() const { return (stateWord & kStateBit3) != 0 ? 1 : 0; }
    int HasStateBit4() const { return (stateWord & kStateBit4) != 0 ? 1 : 0; }
    int HasStateBit5() const { return (stateWord & kStateBit5) != 0 ? 1 : 0; }
    // Alive, neither state bit 3 nor 5, and its squad is in the field.
    int IsActiveWithSquad() const;

    std::uint32_t stateWord = 0;
    std::uint32_t secondStateWord = 0;
    std::uint16_t entryRow = 0;  // an EntryRow
    std::uint8_t hidden = 0;
    std::uint8_t rosterFlags = 0;
    std::uint8_t flags27 = 0;  // the record's byte 27
    std::uint8_t squadActive = 0;
    CUnitController* controller = nullptr;

    // The text the HUD's officer banner shows when the officer's unit first moves.
    std::int32_t textId = 0;

    // ---- read and called by the squads ----
    static constexpr std::uint64_t kStatePlayerOfficer = 1ull << 1;
    int IsPlayerOfficer() const { return (state & kStatePlayerOfficer) != 0 ? 1 : 0; }
    // Ends a retreat once none of the officer's squads is on the field; its result goes back to the squad.
    int CompleteRetreatIfUnspawned();
    std::uint64_t state{};
    std::uint64_t extA{};
    std::uint64_t extB{};
    float pos[2]{};
    std::uint8_t facing8{};
    std::uint8_t behaviour{};
    std::uint8_t playerIndex{};
    std::uint8_t team{};
    std::uint8_t kind{};
    std::uint8_t squadCount{};
    std::uint32_t ownIndex = 999;

    // ---- read by the unit controllers ----
    // 0..5: the officer's mood, which moves its unit's attack and defence.
    std::uint8_t moodClass = 2;
    std::uint8_t levelByte = 0;
};

// Alive and neither state bit 3 nor 5.
int IsOfficerAliveAndVisible(const COfficer* officer);
