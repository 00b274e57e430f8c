#include "ui/battle/battle_hud.h"

#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "game/seams/seam_log.h"
#include "ui/battle/map_preview_format.h"
#include "ui/battle/unit_overlays.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/ui_resource_set.h"

namespace {
constexpr std::int32_t kHudResourceSets[] = {10, 11, 13};
zuno::CDX9TexContext* g_mapPreview = nullptr;
}  // namespace

void LoadMapPreviewTexture(std::int32_t map) {
    ReleaseMapPreviewTexture();
    g_mapPreview = LoadTextureFile(kMapPreviewFileBase + static_cast<std::uint32_t>(map));
}

void ReleaseMapPreviewTexture() {
    if (g_mapPreview != nullptr) g_mapPreview->Release();
    g_mapPreview = nullptr;
}

zuno::CDX9TexContext* GetMapPreviewTexture() {
    return g_mapPreview;
}

void DestroyBattleHud() {
    RecordSeamCall("DestroyBattleHud");
    DestroyUnitOverlays();
}

void CreateBattleHud(std::int32_t /*map*/) {
    RecordSeamCall("CreateBattleHud");
    CreateUnitOverlays();
}

void UpdateBattleHud(float /*seconds*/) {
    RecordSeamCall("UpdateBattleHud");
}

void DrawBattleHud() {
    RecordSeamCall("DrawBattleHud");
}

void DrawBattleHudOverlay() {
    RecordSeamCall("DrawBattleHudOverlay");
}

bool HasBattleHudPopupRequest() {
    return false;
}

void RestoreHudFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("RestoreHudFromSnapshot");
}

std::uint8_t* WriteHudSnapshot(std::uint8_t* start, std::uint8_t* limit) {
    RecordSeamCall("WriteHudSnapshot");
    return start != nullptr && start <= limit ? start : nullptr;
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
