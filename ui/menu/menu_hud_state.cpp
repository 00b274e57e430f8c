/*
 * Keeps one state object on pool 3, made by the first create call and reused by later ones until
 * it is released.
 */
#include "ui/menu/menu_hud_state.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {
CMenuHudState* g_state = nullptr;
constexpr int kStatePool = 3;
}  // namespace

int CreateMenuHudState() {
    RecordSeamCall("CreateMenuHudState");
    if (g_state != nullptr) return 1;
    g_state = NewGameObject<CMenuHudState>(GetPool(kStatePool));
    return g_state != nullptr ? 1 : 0;
}

void ReleaseMenuHudState() {
    if (g_state == nullptr) return;
    RecordSeamCall("ReleaseMenuHudState");
    for (std::int32_t& mode : g_state->modeWords) mode = CMenuHudState::kIdleMode;
    // No calls are counted: one release frees the state however often creation was asked for, and
    // GetMenuHudState then answers null.
    DeleteGameObject(g_state, GetPool(kStatePool));
    g_state = nullptr;
}

CMenuHudState* GetMenuHudState() {
    return g_state;
}
