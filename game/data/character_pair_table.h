// Least form: no character carries a pair table yet, so every entry answers none.
// The per-character table of unit pairs (a unit type, then its group row) that a character's attacks summon
// and transform into, by entry number.
#pragma once

#include <cstdint>

struct SCharacterPair {
    static constexpr std::uint16_t kNoType = 0xFFFF;
    std::uint16_t type = kNoType;
    std::uint16_t groupRow = 0;
};

// Entry `entry` of the pair table of the character of unit type `typeId`; a pair of type kNoType when the
// character has no such entry.
SCharacterPair GetCharacterPair(std::int32_t typeId, std::uint16_t entry);
