#include "ui/battle/battle_hud.h"

#include "game/seams/seam_log.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/ui_resource_set.h"

namespace {
constexpr std::int32_t kHudResourceSets[] = {10, 11, 13};
}  // namespace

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
    int built = 1;
    for (const std::int32_t member : kHudResourceSets) {
        if (GetUiResourceSet(member).Build(1, 0) == 0) built = 0;
    }
    GetCharacterIconTable().LoadPending();
    return built;
}

void LoadCharacterMessageBlocks(std::int32_t /*unused*/, std::int32_t /*unused2*/) {
    RecordSeamCall("LoadCharacterMessageBlocks");
}
