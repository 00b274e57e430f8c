// An officer's spawn record in the stage set-up data, little-endian: the fields an officer is filled from.
#pragma once

#include <cstdint>

struct SOfficerSpawnRecord {
    static constexpr std::uint32_t kBytes = 36;

    static constexpr std::uint32_t kCharacter = 0;  // u16; 1605, 1610 and 1620 stand for the player's picks
    static constexpr std::uint32_t kX = 2;          // u16, hundreds of world units
    static constexpr std::uint32_t kZ = 4;          // u16
    // 0 first player's officer, 1 second player's officer (both team 0), 2 team 0, 3 team 1, 4 team 2,
    // above 4 team 3.
    static constexpr std::uint32_t kSide = 6;
    static constexpr std::uint32_t kKind = 7;  // 12 commander; 12 and 13 take the entry row's kind
    static constexpr std::uint32_t kFacing = 8;  // eighths of a turn
    static constexpr std::uint32_t kSquads = 9;
    static constexpr std::uint32_t kDropKind = 10;  // 0 reads 1, 4 reads 5; 99 no drop
    static constexpr std::uint32_t kBehaviour = 11;
    static constexpr std::uint32_t kWithdrawn = 12;
    static constexpr std::uint32_t kExtFlags = 16;  // u64
    static constexpr std::uint32_t kTrooper = 24;   // u16, taken only in 800..1604
    static constexpr std::uint32_t kHomeArea = 26;  // u16, 255 none
    static constexpr std::uint32_t kAltLeader = 28;
    static constexpr std::uint32_t kSpawnWords = 32;  // two u16

    // Placeholders of the character id: the generic officer, the picked officer and the commander.
    static constexpr std::uint16_t kGenericPick = 1605;
    static constexpr std::uint16_t kOfficerPick = 1610;
    static constexpr std::uint16_t kCommanderPick = 1620;
    static constexpr std::uint16_t kFirstTrooper = 800;
    static constexpr std::uint16_t kLastTrooper = 1604;
    static constexpr std::uint8_t kCommanderKind = 12;
    static constexpr std::uint8_t kLeaderKind = 13;
};
