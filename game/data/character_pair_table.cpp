/*
 * Looks up u16 pairs in a character's raw game-database row; both lookups go through ReadPair,
 * which answers the default pair when the database or the row is absent.
 */
#include "game/data/character_pair_table.h"

#include "math/byte_reader.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"

namespace {

SCharacterPair ReadPair(std::int32_t typeId, std::uint32_t at) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetCharacterRow(typeId) : nullptr;
    if (row == nullptr) return {};
    return {zuno::LoadU16(row + at), zuno::LoadU16(row + at + 2)};
}

}  // namespace

SCharacterPair GetCharacterPair(std::int32_t typeId, std::uint16_t entry) {
    using Character = SCharacterRowLayout;
    if (entry >= Character::kPairCount) return {};
    // A pair is two u16 values, 4 bytes, so entry 3 starts 12 bytes past kPairs.
    return ReadPair(typeId, Character::kPairs + 4u * entry);
}

SCharacterPair GetCharacterTransformTarget(std::int32_t typeId) {
    return ReadPair(typeId, SCharacterRowLayout::kTransformTarget);
}
