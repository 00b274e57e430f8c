#include "ui/battle/battle_hud.h"

#include "game/seams/seam_log.h"

void DestroyBattleHud() {
    RecordSeamCall("DestroyBattleHud");
}

void CreateBattleHud(std::int32_t /*map*/) {
    RecordSeamCall("CreateBattleHud");
}

void RestoreHudFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("RestoreHudFromSnapshot");
}

int LoadHudIconTextures() {
    RecordSeamCall("LoadHudIconTextures");
    return 1;
}

void LoadCharacterMessageBlocks(std::int32_t /*unused*/, std::int32_t /*unused2*/) {
    RecordSeamCall("LoadCharacterMessageBlocks");
}
