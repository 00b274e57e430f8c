#include "ui/battle/character_message_blocks.h"

#include "game/seams/seam_log.h"

void LoadCharacterMessageBlocks(std::int32_t /*unused*/, std::int32_t /*unused2*/) {
    RecordSeamCall("LoadCharacterMessageBlocks");
}
