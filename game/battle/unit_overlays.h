// Least form: nodes keep their list, screen point, depth and unit or object but no payload (health, name,
// icon, level) and are linked into no list tables; texts are not measured (width 0); the shown and overlay
// tests are only the model and its view bit, the flags and the controller's officer; nothing is drawn.
//
// The overlays over each player's view: gauges, name plates, level plates, ring gauges and object icons.
// The battle manager builds them once per frame and view into the view's build buffer while the UI pass
// draws the other buffer, filled the frame before. Main thread only.
#pragma once

#include <cstdint>

class CMapObject;
class CUnit;

enum EUnitOverlayList : std::int32_t {
    kOverlayGauge = 0,
    kOverlayNamePlate = 1,
    kOverlayLevel = 2,
    kOverlayRingGauge = 3,
    kOverlayObjectIcon = 4,
};

// One overlay: its list, its point in the design pixels of the player's view and the projected depth.
struct SUnitOverlayNode {
    std::int32_t list;
    std::int16_t x;
    std::int16_t y;
    float depth;
    const CUnit* unit;
    const CMapObject* object;
};

struct SUnitOverlays {
    static constexpr std::int32_t kPlayers = 2;
    // The plate cycle: a build and a draw buffer per player.
    static constexpr std::int32_t kBuffers = 2;
    static constexpr std::int32_t kNodesPerBuffer = 600;

    std::int32_t enabled = 0;
    std::int32_t hidden = 0;
    // The gauge setting: gauges and ring gauges are built only while it is on.
    std::int32_t gaugesOn = 1;
    // The buffer each player's build pass fills and the one its draw pass reads.
    std::int32_t buildIndex[kPlayers] = {0, 0};
    std::int32_t drawIndex[kPlayers] = {1, 1};
    std::int32_t nodeCount[kPlayers] = {};
    // The node blocks of kNodesPerBuffer nodes, on the UI allocator while the HUD stands; a block that could
    // not be had stays null and takes no node.
    SUnitOverlayNode* nodes[kPlayers][kBuffers] = {};
};

// The overlays of the running battle; disabled while no HUD exists.
SUnitOverlays& GetUnitOverlays();
// With the HUD: allocates the node blocks still missing, sets the buffers' indices to their start and the
// overlays enabled and shown; 1.
int CreateUnitOverlays();
// With the HUD's destruction: frees the node blocks and sets the counts, the buffers' indices and the
// enabled and hidden flags to 0; nothing is taken until the next creation.
void DestroyUnitOverlays();
// Empties player p's build buffer.
void BeginUnitOverlays(std::int32_t player);
// Each takes a node of p's build buffer and answers it; null when 600 were taken this frame, the overlays
// are disabled or p is not a player. The name plate gives its text's measured width.
SUnitOverlayNode* AddGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth);
SUnitOverlayNode* AddNamePlateOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth,
                                      float* width);
SUnitOverlayNode* AddLevelOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth);
SUnitOverlayNode* AddRingGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth);
SUnitOverlayNode* AddObjectIconOverlay(std::int32_t player, const CMapObject* object, float x, float y,
                                       float depth);
// Whether player p's view shows the unit, and whether the unit gets overlays at all.
bool IsUnitShownInView(const CUnit& unit, std::int32_t player);
bool UnitHasOverlay(const CUnit& unit);
