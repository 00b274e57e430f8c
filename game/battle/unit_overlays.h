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

// One overlay: its list links, its point in the design pixels of the player's view, the projected depth and
// what its list draws.
struct SUnitOverlayNode {
    // Name plate flags.
    static constexpr std::uint16_t kNameShown = 0x1;
    static constexpr std::uint16_t kNameMeasured = 0x2;
    static constexpr std::uint16_t kPlayersUnit = 0x4;
    static constexpr std::uint16_t kNamedOfficer = 0x8;
    static constexpr std::uint16_t kOfficerState = 0x10;
    static constexpr std::uint16_t kSecondExtFlag = 0x20;
    static constexpr std::uint16_t kThirdExtFlag = 0x40;
    static constexpr std::uint16_t kSpecialState = 0x80;
    static constexpr std::uint16_t kObjectiveTarget = 0x100;
    static constexpr std::uint16_t kHasRingGauge = 0x200;
    static constexpr std::uint16_t kNoCharacter = 206;

    SUnitOverlayNode* prev;
    SUnitOverlayNode* next;
    std::int32_t list;
    std::int16_t x;
    std::int16_t y;
    float depth;
    const CUnit* unit;
    const CMapObject* object;
    // Gauge and ring gauge: the fill ratio.
    float ratio;
    // Gauge and name plate.
    std::uint8_t colourClass;
    std::uint8_t sizeClass;
    // Name plate.
    std::uint16_t nameNumber;
    std::uint8_t rank;
    std::uint8_t controllerClass;
    std::uint8_t playerSlot;
    std::uint8_t iconType;
    std::uint16_t flags;
    // Level plate: the level picks the character's text form.
    std::int32_t level;
    std::uint8_t characterValue;
    std::uint8_t variant;
    // Object icon.
    std::uint8_t targetFlag;
    std::uint16_t objectCharacter;
    std::uint16_t playerCharacter;
};

struct SUnitOverlays {
    static constexpr std::int32_t kPlayers = 2;
    // The plate cycle: a build and a draw buffer per player.
    static constexpr std::int32_t kBuffers = 2;
    static constexpr std::int32_t kLists = 5;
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
    // The first node of each list per player and buffer; the newest node is second, after the head.
    SUnitOverlayNode* heads[kLists][kPlayers][kBuffers] = {};
};

// The overlays of the running battle; disabled while no HUD exists.
SUnitOverlays& GetUnitOverlays();
// With the HUD: allocates the node blocks still missing, sets the buffers' indices to their start and the
// overlays enabled and shown; 1.
int CreateUnitOverlays();
// With the HUD's destruction: frees the node blocks and sets the counts, the buffers' indices and the
// enabled and hidden flags to 0; nothing is taken until the next creation.
void DestroyUnitOverlays();
// Empties player p's build buffer: its five lists and its node count.
void BeginUnitOverlays(std::int32_t player);
// The next zeroed node of p's build buffer; null when 600 were taken this frame, the overlays are disabled or
// p is not a player.
SUnitOverlayNode* AllocOverlayNode(std::int32_t player);
// Each takes a node of p's build buffer, fills it from the unit or object and links it into its list; null
// when no node could be had (or, for the name plate, without a controller and officer; for the level plate,
// without a level to show). The name plate gives its text's measured width (0 without text).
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
// Whether the draw pass shows player p's overlays: not hidden, no pause or menu over the battle, the HUD on.
bool AreUnitOverlaysDrawn(std::int32_t player);
// The first node of player p's draw buffer list; null when empty or out of range.
const SUnitOverlayNode* GetOverlayDrawList(std::int32_t list, std::int32_t player);
// The draw pass is done with p's draw buffer: the next frame's draw reads the other one.
void AdvanceOverlayDrawBuffer(std::int32_t player);
// The name plate's icon at the UI's running time in ms: 4 (none) but for a foreign officer of the basic
// classes, whose candidates (0 the second or third set's flag, 1 the officer state, 2 the special state,
// 3 an objective's target) take turns every 3 s.
std::uint8_t GetNamePlateIconType(const SUnitOverlayNode& node, std::int64_t ms);
// The name plate's text: an online player's name, else a named officer's name of rank 3 or below; null when
// the plate shows no name. Its character size is 12 for a player's name at build, 24 otherwise.
const char* GetNamePlateText(const SUnitOverlayNode& node);
