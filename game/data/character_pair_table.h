// The per-character table of unit pairs (a unit type, then its group row) that a character's attacks summon
// and transform into, by entry number, and the character's default transformation target. Both live in the
// character row: the pairs are the row's eight linked-unit entries, the target the four bytes after them.
#pragma once

#include <cstdint>

struct SCharacterPair {
    static constexpr std::uint16_t kNoType = 0xFFFF;
    std::uint16_t type = kNoType;
    std::uint16_t groupRow = kNoType;
};

// Entry `entry` of the pair table of the character of unit type `typeId`; a pair of type kNoType for an
// entry past the table, a type outside the loaded tables or while no game database is loaded.
SCharacterPair GetCharacterPair(std::int32_t typeId, std::uint16_t entry);
// The type and group a unit of `typeId` transforms into when its transformation slot is empty; type kNoType
// for none.
SCharacterPair GetCharacterTransformTarget(std::int32_t typeId);
