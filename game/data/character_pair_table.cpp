#include "game/data/character_pair_table.h"

#include "game/seams/seam_log.h"

SCharacterPair GetCharacterPair(std::int32_t, std::uint16_t) {
    RecordSeamCall("GetCharacterPair");
    return {};
}
