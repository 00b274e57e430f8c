/*
 * Answers both lookups with constants: the row count as an out-of-range row, and side 0.
 */
#include "game/data/character_side.h"

#include "game/seams/seam_log.h"

std::uint32_t GetCharacterIndex(std::uint32_t /*characterId*/) {
    RecordSeamCall("GetCharacterIndex");
    return kCharacterTableRows;
}

std::uint8_t GetCharacterSide(std::uint32_t /*characterIndex*/) {
    RecordSeamCall("GetCharacterSide");
    return 0;
}
