#include "game/battle/unit_overlays.h"

#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "draw2d/ui_memory.h"

namespace {

SUnitOverlays g_overlays;

// stateFlags word 1: mounted or without an officer; such units show no overlay.
constexpr std::uint32_t kNoOverlayState1 = 0x200040;

bool IsPlayer(std::int32_t player) {
    return player >= 0 && player < SUnitOverlays::kPlayers;
}

// Points far off the view still fit the node's 16-bit words.
std::int16_t ToScreenWord(float value) {
    if (!(value > -32768.0f)) return -32768;
    if (value > 32767.0f) return 32767;
    return static_cast<std::int16_t>(value);
}

SUnitOverlayNode* TakeNode(std::int32_t player, std::int32_t list, float x, float y, float depth) {
    if (!IsPlayer(player) || g_overlays.enabled == 0) return nullptr;
    std::int32_t& count = g_overlays.nodeCount[player];
    SUnitOverlayNode* block = g_overlays.nodes[player][g_overlays.buildIndex[player]];
    if (block == nullptr || count >= SUnitOverlays::kNodesPerBuffer) return nullptr;
    SUnitOverlayNode* node = &block[count++];
    *node = {};
    node->list = list;
    node->x = ToScreenWord(x);
    node->y = ToScreenWord(y);
    node->depth = depth;
    return node;
}

SUnitOverlayNode* TakeUnitNode(std::int32_t player, std::int32_t list, const CUnit* unit, float x, float y,
                               float depth) {
    SUnitOverlayNode* node = TakeNode(player, list, x, y, depth);
    if (node != nullptr) node->unit = unit;
    return node;
}

}  // namespace

SUnitOverlays& GetUnitOverlays() {
    return g_overlays;
}

int CreateUnitOverlays() {
    constexpr auto kBlockBytes =
        static_cast<std::int32_t>(sizeof(SUnitOverlayNode) * SUnitOverlays::kNodesPerBuffer);
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        for (SUnitOverlayNode*& block : g_overlays.nodes[p]) {
            if (block == nullptr) block = static_cast<SUnitOverlayNode*>(AllocUiMemory(kBlockBytes));
        }
        g_overlays.buildIndex[p] = 0;
        g_overlays.drawIndex[p] = 1;
        g_overlays.nodeCount[p] = 0;
    }
    g_overlays.enabled = 1;
    g_overlays.hidden = 0;
    g_overlays.gaugesOn = 1;
    return 1;
}

void DestroyUnitOverlays() {
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        for (SUnitOverlayNode*& block : g_overlays.nodes[p]) {
            FreeUiMemory(block);
            block = nullptr;
        }
        g_overlays.buildIndex[p] = 0;
        g_overlays.drawIndex[p] = 0;
        g_overlays.nodeCount[p] = 0;
    }
    g_overlays.enabled = 0;
    g_overlays.hidden = 0;
}

void BeginUnitOverlays(std::int32_t player) {
    RecordSeamCall("BeginUnitOverlays");
    if (IsPlayer(player)) g_overlays.nodeCount[player] = 0;
}

SUnitOverlayNode* AddGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    RecordSeamCall("AddGaugeOverlay");
    return TakeUnitNode(player, kOverlayGauge, unit, x, y, depth);
}

SUnitOverlayNode* AddNamePlateOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth,
                                      float* width) {
    RecordSeamCall("AddNamePlateOverlay");
    if (width != nullptr) *width = 0.0f;
    return TakeUnitNode(player, kOverlayNamePlate, unit, x, y, depth);
}

SUnitOverlayNode* AddLevelOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    RecordSeamCall("AddLevelOverlay");
    return TakeUnitNode(player, kOverlayLevel, unit, x, y, depth);
}

SUnitOverlayNode* AddRingGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    RecordSeamCall("AddRingGaugeOverlay");
    return TakeUnitNode(player, kOverlayRingGauge, unit, x, y, depth);
}

SUnitOverlayNode* AddObjectIconOverlay(std::int32_t player, const CMapObject* object, float x, float y,
                                       float depth) {
    RecordSeamCall("AddObjectIconOverlay");
    SUnitOverlayNode* node = TakeNode(player, kOverlayObjectIcon, x, y, depth);
    if (node != nullptr) node->object = object;
    return node;
}

bool IsUnitShownInView(const CUnit& unit, std::int32_t player) {
    return unit.model.instance != nullptr && unit.IsVisibleForPlayer(player) &&
           !unit.stateFlags.HasAny(0, kNoOverlayState1);
}

bool UnitHasOverlay(const CUnit& unit) {
    const CUnitController* controller = unit.status.controller;
    return controller != nullptr && controller->officer != nullptr && !unit.IsPlayerControlled() &&
           !unit.IsDefeated();
}
