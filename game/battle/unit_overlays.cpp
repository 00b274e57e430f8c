/*
 * Gathers the overlays of each player's view as linked lists of nodes for a later draw pass.
 * CreateUnitOverlays must run first, since nodes come from the blocks it allocates;
 * BeginUnitOverlays then empties a player's build buffer, and the Add functions fill it through
 * TakeNode. The state sits in g_overlays, where separate build and draw indices let one buffer be
 * read while another is filled. IsUnitShownInView and UnitHasOverlay judge whether a unit
 * qualifies; the Add functions do not ask them, so that is left to the caller.
 */
#include "game/battle/unit_overlays.h"

#include <algorithm>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/ui_memory.h"
#include "game/battle/battle_manager.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/unit/unit.h"
#include "spine/game_system_manager.h"

namespace {

SUnitOverlays g_overlays;

// stateFlags word 1: mounted or without an officer; such units show no overlay.
constexpr std::uint32_t kNoOverlayState1 = 0x200040;
// Game-system flag: no unit shows an overlay.
constexpr std::uint32_t kSystemNoOverlays = 0x2;
// Progress flag word: online play, where the other player's unit counts as foreign.
constexpr std::uint32_t kProgressOnlineViews = 0x20000;
// The HUD mode in which no unit is shown.
constexpr std::uint32_t kHudModeNoUnits = 5;
// Controllers of a class above this show only marked or weakened units.
constexpr std::uint8_t kBasicClasses = 4;
// Characters up to this id show their overlay once at half health.
constexpr std::uint16_t kWeakenedShownUpTo = 2000;
// Officer state bits the plate flags mirror.
constexpr std::uint64_t kOfficerDeployed = std::uint64_t{1} << 7;
// Copied into the plate as kOfficerState, which makes icon 1 a candidate for a named officer. Bit
// 7 above is read in UnitHasOverlay instead, where it suppresses the overlays.
constexpr std::uint64_t kOfficerPlateState = std::uint64_t{1} << 22;
// The names that officers carry; a name number past them shows none.
constexpr std::uint16_t kNameCount = 290;
// The highest rank that still shows a name: 0 to 3 pass, 4 does not.
constexpr std::uint8_t kNamedRanks = 3;
constexpr std::int32_t kNameSize = 24;
// The level plate.
constexpr std::uint8_t kCharacterValues = 47;
// Counter units per level: a counter of 150 gives level 2.
constexpr float kLevelStep = 60.0f;
// Below this there is no plate at all; from 10 to just under 60 the node carries level 0.
constexpr float kLowestLevelCounter = 10.0f;
// Lifts a counter that float error left a hair below a step: 119.999 becomes about 120.0002 and so
// level 2, not 1.
constexpr float kRounding = 0.0011920929f;
// The name plate's icon candidates change every 3 s.
constexpr std::int64_t kIconCycleMs = 3000;
// The ring gauge stands 55 design pixels above the plate at 720 lines.
constexpr float kRingRaise = 55.0f;
// Map objects of this type are targets.
constexpr std::int32_t kTargetObjectType = 11;

bool IsPlayer(std::int32_t player) {
    return player >= 0 && player < SUnitOverlays::kPlayers;
}

// Without a progress record the game counts as offline.
bool IsOnline() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->FlagWord() & kProgressOnlineViews) != 0;
}

// Points far off the view still fit the node's 16-bit words.
std::int16_t ToScreenWord(float value) {
    // The negated test also catches NaN, for which every ordered comparison is false. The limits
    // come before the cast because converting a float outside the 16-bit range is undefined.
    if (!(value > -32768.0f)) return -32768;
    if (value > 32767.0f) return 32767;
    return static_cast<std::int16_t>(value);
}

// Takes a node from the player's build buffer and links it into the given list. The first node
// stays head and later ones go in behind it, so adding A, B, C gives A, C, B; the list is in
// neither arrival nor depth order. Null, with the lists untouched, when no node is to be had.
SUnitOverlayNode* TakeNode(std::int32_t player, std::int32_t list, float x, float y, float depth) {
    SUnitOverlayNode* node = AllocOverlayNode(player);
    if (node == nullptr) return nullptr;
    node->list = list;
    node->x = ToScreenWord(x);
    node->y = ToScreenWord(y);
    node->depth = depth;
    // The newest node goes second, after the head.
    SUnitOverlayNode*& head = g_overlays.heads[list][player][g_overlays.buildIndex[player]];
    if (head == nullptr) {
        head = node;
    } else {
        node->prev = head;
        node->next = head->next;
        // The old second node must be linked back to the new one before head->next is overwritten.
        if (head->next != nullptr) head->next->prev = node;
        head->next = node;
    }
    return node;
}

const COfficer* OfficerOf(const CUnit& unit) {
    const CUnitController* controller = unit.status.controller;
    return controller != nullptr ? controller->officer : nullptr;
}

// An empty gauge with maximum 0 gives 0 instead of a division by zero. The result is not clamped:
// a value above its maximum gives more than 1.
float Ratio(float value, float maximum) {
    return maximum > 0.0f ? value / maximum : 0.0f;
}

// A named officer of the low ranks shows its name; an online player's unit would show the player's name,
// which the progress record does not keep.
const char* OfficerName(const SUnitOverlayNode& node) {
    // Null means that the plate carries no name; the empty string means a named officer whose
    // number lies past the table. AddNamePlateOverlay measures neither.
    if ((node.flags & SUnitOverlayNode::kNamedOfficer) == 0 || node.rank > kNamedRanks) return nullptr;
    return node.nameNumber < kNameCount ? GetNameText(node.nameNumber) : "";
}

std::int32_t MeasureName(const char* text) {
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = kNameSize;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &style);
    return width;
}

}  // namespace

// Collects the icons that apply, in rising order, and picks one by time. Type 4 stands for no
// icon: a player's unit, a controller class above 3 or no candidate. AddNamePlateOverlay passes
// time 0 and so stores the first candidate.
std::uint8_t GetNamePlateIconType(const SUnitOverlayNode& node, std::int64_t ms) {
    constexpr std::uint8_t kNoIcon = 4;
    if ((node.flags & SUnitOverlayNode::kPlayersUnit) != 0 || node.controllerClass > 3) return kNoIcon;
    const std::uint16_t f = node.flags;
    const bool named = (f & SUnitOverlayNode::kNamedOfficer) != 0;
    std::uint8_t candidates[4];
    std::int64_t n = 0;
    // The second flag is enough without a named officer; the third, like the candidates below,
    // needs one.
    if ((f & SUnitOverlayNode::kSecondExtFlag) != 0 || (named && (f & SUnitOverlayNode::kThirdExtFlag) != 0))
        candidates[n++] = 0;
    if (named && (f & SUnitOverlayNode::kOfficerState) != 0) candidates[n++] = 1;
    // AddNamePlateOverlay sets neither this bit nor kObjectiveTarget, so the icon it stores is 0,
    // 1 or none.
    if (named && (f & SUnitOverlayNode::kSpecialState) != 0) candidates[n++] = 2;
    if (named && (f & SUnitOverlayNode::kObjectiveTarget) != 0) candidates[n++] = 3;
    if (n == 0) return kNoIcon;
    // A negative time would leave a negative remainder and could index before the array.
    const std::int64_t at = ms < 0 ? 0 : ms;
    // With two candidates the cycle is 6000 ms: 7500 leaves 1500 and picks the first, 10000 leaves
    // 4000 and picks the second. The divisors 1000 and 3 repeat kIconCycleMs, so they must change
    // together with it.
    const std::int64_t index = std::min<std::int64_t>((at % (n * kIconCycleMs)) / 1000 / 3, n - 1);
    return candidates[index];
}

SUnitOverlays& GetUnitOverlays() {
    return g_overlays;
}

// Blocks already held are kept, so a repeated call only resets the indices, counts, lists and
// switches. The result is 1 in every case; for a block that is null, AllocOverlayNode hands out no
// nodes.
int CreateUnitOverlays() {
    constexpr auto kBlockBytes =
        static_cast<std::int32_t>(sizeof(SUnitOverlayNode) * SUnitOverlays::kNodesPerBuffer);
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        for (SUnitOverlayNode*& block : g_overlays.nodes[p]) {
            if (block == nullptr) block = static_cast<SUnitOverlayNode*>(AllocUiMemory(kBlockBytes));
        }
        g_overlays.buildIndex[p] = 0;
        // Drawing starts one buffer away from building, so the first lists read are not those
        // being filled.
        g_overlays.drawIndex[p] = 1;
        g_overlays.nodeCount[p] = 0;
    }
    std::fill_n(&g_overlays.heads[0][0][0], std::size(g_overlays.heads) * SUnitOverlays::kPlayers *
                                               SUnitOverlays::kBuffers, nullptr);
    g_overlays.enabled = 1;
    g_overlays.hidden = 0;
    g_overlays.gaugesOn = 1;
    return 1;
}

// Besides freeing the blocks it clears the list heads, which would otherwise point into freed
// memory, and the enabled switch, so that no node is handed out until CreateUnitOverlays runs
// again.
void DestroyUnitOverlays() {
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        for (SUnitOverlayNode*& block : g_overlays.nodes[p]) {
            FreeUiMemory(block);
            // CreateUnitOverlays allocates only where the pointer is null, so a stale one would be
            // taken for a live block.
            block = nullptr;
        }
        g_overlays.buildIndex[p] = 0;
        g_overlays.drawIndex[p] = 0;
        g_overlays.nodeCount[p] = 0;
    }
    std::fill_n(&g_overlays.heads[0][0][0], std::size(g_overlays.heads) * SUnitOverlays::kPlayers *
                                               SUnitOverlays::kBuffers, nullptr);
    g_overlays.enabled = 0;
    g_overlays.hidden = 0;
}

// Call it before a player's new overlays are added. Nothing is freed: the heads are dropped and
// the count returns to 0, so the next nodes overwrite the old ones, and pointers kept from the
// last filling of this buffer go stale.
void BeginUnitOverlays(std::int32_t player) {
    if (!IsPlayer(player)) return;
    for (auto& list : g_overlays.heads) list[player][g_overlays.buildIndex[player]] = nullptr;
    g_overlays.nodeCount[player] = 0;
}

SUnitOverlayNode* AllocOverlayNode(std::int32_t player) {
    if (!IsPlayer(player) || g_overlays.enabled == 0) return nullptr;
    std::int32_t& count = g_overlays.nodeCount[player];
    SUnitOverlayNode* block = g_overlays.nodes[player][g_overlays.buildIndex[player]];
    if (block == nullptr || count >= SUnitOverlays::kNodesPerBuffer) return nullptr;
    // Nodes are used again after each restart of the count, so the node is wiped to keep old links
    // and flags from carrying over.
    SUnitOverlayNode* node = &block[count++];
    *node = {};
    return node;
}

// The node keeps the unit's bare pointer, so the unit must outlive any use of node->unit.
SUnitOverlayNode* AddGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    if (unit == nullptr) return nullptr;
    SUnitOverlayNode* node = TakeNode(player, kOverlayGauge, x, y, depth);
    if (node == nullptr) return nullptr;
    node->unit = unit;
    node->ratio = Ratio(static_cast<float>(unit->status.health), static_cast<float>(unit->status.maxHealth));
    node->colourClass = unit->colourClass;
    node->sizeClass = unit->sizeClass;
    return node;
}

// Needs a unit with an officer. The width is zeroed before the first check, so a caller reads 0
// after a failed call as well as for a plate without a name.
SUnitOverlayNode* AddNamePlateOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth,
                                      float* width) {
    if (width != nullptr) *width = 0.0f;
    const COfficer* officer = unit != nullptr ? OfficerOf(*unit) : nullptr;
    if (officer == nullptr) return nullptr;
    SUnitOverlayNode* node = TakeNode(player, kOverlayNamePlate, x, y, depth);
    if (node == nullptr) return nullptr;
    // OfficerOf found an officer, so the controller cannot be null here.
    const CUnitController& controller = *unit->status.controller;
    node->unit = unit;
    node->nameNumber = officer->nameIndex;
    node->rank = officer->rankPosition;
    node->controllerClass = controller.unitClass;
    node->playerSlot = static_cast<std::uint8_t>(unit->GetPlayerIndex());
    node->colourClass = unit->colourClass;
    std::uint16_t flags = SUnitOverlayNode::kNameShown;
    if (unit->IsPlayerControlled()) flags |= SUnitOverlayNode::kPlayersUnit;
    if ((controller.state & CUnitController::kStateNamedOfficer) != 0) flags |= SUnitOverlayNode::kNamedOfficer;
    if (officer->HasState(kOfficerPlateState) != 0) flags |= SUnitOverlayNode::kOfficerState;
    if (officer->HasExtFlag2Bit7() != 0) flags |= SUnitOverlayNode::kSecondExtFlag;
    if (officer->HasExtFlag3Bit7() != 0) flags |= SUnitOverlayNode::kThirdExtFlag;
    if (unit->status.specialGaugeMax > 0) flags |= SUnitOverlayNode::kHasRingGauge;
    // Stored before the icon and text are worked out, since both read node.flags along with the
    // rank, name number and class set above.
    node->flags = flags;
    node->iconType = GetNamePlateIconType(*node, 0);
    if (const char* text = GetNamePlateText(*node); text != nullptr && text[0] != '\0') {
        node->flags |= SUnitOverlayNode::kNameMeasured;
        if (width != nullptr) *width = static_cast<float>(MeasureName(text));
    }
    return node;
}

// Online, only units of the local player's side get a plate; offline that test is skipped. The
// checks come before TakeNode, so a refused unit uses up no node.
SUnitOverlayNode* AddLevelOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    if (unit == nullptr) return nullptr;
    if (IsOnline()) {
        const COfficer* officer = OfficerOf(*unit);
        const CUnitController* controller = unit->status.controller;
        const bool named =
            controller != nullptr && (controller->state & CUnitController::kStateNamedOfficer) != 0;
        // A unit without a named officer gets kNoPlayer and has to match the local player like any
        // other side.
        const std::int32_t side = named && officer != nullptr ? officer->team : CUnitIdentity::kNoPlayer;
        const CProgressRecord* record = GetProgressRecord();
        if (record == nullptr || side != static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer)))
            return nullptr;
    }
    const std::int16_t character = unit->identity.characterValue;
    if (character < 0 || character >= kCharacterValues || unit->levelCounter < kLowestLevelCounter)
        return nullptr;
    SUnitOverlayNode* node = TakeNode(player, kOverlayLevel, x, y, depth);
    if (node == nullptr) return nullptr;
    node->unit = unit;
    node->level = static_cast<std::int32_t>((unit->levelCounter + kRounding) / kLevelStep);
    node->characterValue = static_cast<std::uint8_t>(character);
    node->variant = static_cast<std::uint8_t>(unit->identity.variant);
    return node;
}

// A unit whose gauge has maximum 0 still gets a node, with ratio 0; kHasRingGauge on the name
// plate tells the two cases apart.
SUnitOverlayNode* AddRingGaugeOverlay(std::int32_t player, const CUnit* unit, float x, float y, float depth) {
    if (unit == nullptr) return nullptr;
    // Scales with the back buffer's height: at 1080 lines the raise is 82.5 pixels. It is
    // subtracted because screen y grows downwards.
    const float raise = kRingRaise * Get2DBackBuffer().height / 720.0f;
    SUnitOverlayNode* node = TakeNode(player, kOverlayRingGauge, x, y - raise, depth);
    if (node == nullptr) return nullptr;
    node->unit = unit;
    node->ratio = Ratio(unit->status.specialGauge, unit->status.specialGaugeMax);
    return node;
}

// Apart from adding the node, this changes the player's unit, which is made to remember the
// object.
SUnitOverlayNode* AddObjectIconOverlay(std::int32_t player, const CMapObject* object, float x, float y,
                                       float depth) {
    if (object == nullptr) return nullptr;
    SUnitOverlayNode* node = TakeNode(player, kOverlayObjectIcon, x, y, depth);
    if (node == nullptr) return nullptr;
    node->object = object;
    node->targetFlag = object->type == kTargetObjectType ? 1 : 0;
    // The range is checked before narrowing, so a negative or large id becomes kNoCharacter and is
    // not cut down to some other valid id.
    node->objectCharacter =
        object->usableCharacter >= 0 && object->usableCharacter < SUnitOverlayNode::kNoCharacter
            ? static_cast<std::uint16_t>(object->usableCharacter)
            : SUnitOverlayNode::kNoCharacter;
    node->playerCharacter = SUnitOverlayNode::kNoCharacter;
    const CBattleManager* battle = GetBattleManager();
    // TakeNode has already refused a bad player number, so the index is in range.
    CUnit* viewer = battle != nullptr ? battle->playerUnit[player] : nullptr;
    if (viewer != nullptr) {
        if (const CUnitController* controller = viewer->status.controller;
            controller != nullptr && controller->characterId < SUnitOverlayNode::kNoCharacter) {
            node->playerCharacter = controller->characterId;
        }
        // Set even when the viewer has no controller. With several objects in a frame the last one
        // added wins.
        viewer->rememberedObject = object;
    }
    return node;
}

bool IsUnitShownInView(const CUnit& unit, std::int32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && record->hudMode == kHudModeNoUnits) return false;
    return unit.model.instance != nullptr && unit.IsVisibleForPlayer(player) &&
           !unit.stateFlags.HasAny(0, kNoOverlayState1);
}

bool UnitHasOverlay(const CUnit& unit) {
    const CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr && (system->sessionFlags & kSystemNoOverlays) != 0) return false;
    const CUnitController* controller = unit.status.controller;
    const COfficer* officer = controller != nullptr ? controller->officer : nullptr;
    if (officer == nullptr || officer->HasExtFlagBit9() != 0) return false;
    // Online, the other player's unit counts as foreign.
    const CProgressRecord* record = GetProgressRecord();
    // A unit is foreign only online, when its player index differs from the local player's.
    const bool foreign = IsOnline() && record != nullptr &&
                         static_cast<std::uint32_t>(unit.GetPlayerIndex()) != record->RunWord(kRunLocalPlayer);
    // Offline every player-controlled unit counts as own and shows nothing; online that holds for
    // the local player's alone.
    const bool own = unit.IsPlayerControlled() && !foreign;
    if (own || unit.IsDefeated() || officer->HasState(kOfficerDeployed) != 0) return false;
    if (controller->unitClass < kBasicClasses) return true;
    // Higher classes need a character id up to 2000 and at most half health: 50 of 100 passes, 51
    // does not. Doubling the health avoids the rounding of a halved maximum.
    return controller->characterId <= kWeakenedShownUpTo && unit.status.health * 2 <= unit.status.maxHealth;
}

// Governs drawing only: the Add functions do not look at the hidden switch, so nodes can still be
// gathered while this is false. A missing system manager or progress record hides nothing.
bool AreUnitOverlaysDrawn(std::int32_t player) {
    // Game-system flags of a pause (0x4) or a menu (0x20) over the battle; progress flag 0x80000: no HUD.
    constexpr std::uint32_t kSystemPausedOrMenu = 0x24;
    constexpr std::uint32_t kProgressHudOff = 0x80000;
    if (g_overlays.hidden != 0 || !IsPlayer(player)) return false;
    const CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr && (system->sessionFlags & kSystemPausedOrMenu) != 0) return false;
    const CProgressRecord* record = GetProgressRecord();
    return record == nullptr || (record->FlagWord() & kProgressHudOff) == 0;
}

// Null also stands for an empty list. Follow next from the returned head, and do not expect the
// nodes sorted by depth.
const SUnitOverlayNode* GetOverlayDrawList(std::int32_t list, std::int32_t player) {
    if (!IsPlayer(player) || list < 0 || list >= SUnitOverlays::kLists) return nullptr;
    return g_overlays.heads[list][player][g_overlays.drawIndex[player]];
}

// Moves only the draw index, wrapping at the buffer count. A null first block means that no
// overlays exist for this player, and the index then stays put.
void AdvanceOverlayDrawBuffer(std::int32_t player) {
    if (!IsPlayer(player) || g_overlays.nodes[player][0] == nullptr) return;
    g_overlays.drawIndex[player] = (g_overlays.drawIndex[player] + 1) % SUnitOverlays::kBuffers;
}

// Works from the node's own fields, so the unit need not be looked at again.
const char* GetNamePlateText(const SUnitOverlayNode& node) {
    if ((node.flags & SUnitOverlayNode::kNameShown) == 0) return nullptr;
    return OfficerName(node);
}
