// The battle HUD: everything a battle draws in screen space above the 3D scene. One module state per battle
// holds a fixed table of HUD widgets, the battle map, four HUD texture packs and a few module words. The
// battle load steps create it, the teardown steps destroy it, the battle play state updates it once and draws
// it twice per frame, and mission events, the roster and the AI reach the map and the objective panel through
// the entry points below, each of which answers 0 when its target does not exist. Main thread only.
#pragma once

#include <cstdint>

#include "game/battle/battle_hud_words.h"
#include "ui/battle/hud_pack_format.h"

class CAreaGate;
class CBattleMap;
class CHudWidget;
class COfficer;
struct SObjectiveStateBlock;

namespace zuno {
class CDX9TexContext;
}

// The slots of the HUD table. Per-player widgets hold player 0 at k and player 1 at k + 1 (null in single
// play); slots 18, 19 and 29 hold no widget (the message flag, the objective state block and the flag word).
enum EHudSlot : std::int32_t {
    kHudAreaGauge = 0,
    kHudGrade = 2,
    kHudButtonPrompt = 4,
    kHudMilestoneCounter = 6,
    kHudTallyCounter = 8,
    kHudPlayerPanel = 10,
    kHudPartyPanel = 12,
    kHudTimer = 14,
    kHudPartnerPanel = 15,
    kHudTargetPanel = 16,
    kHudUnitIcons = 17,
    kHudMessageFlag = 18,
    kHudObjectiveState = 19,
    kHudObjectivePanel = 20,
    kHudSpeechWindow = 21,
    kHudMessagePair = 22,
    kHudBanner = 23,
    kHudBoostList = 25,
    kHudBattleLog = 27,
    kHudSpare = 28,
    kHudFlagWordSlot = 29,
    kHudNotice = 30,
    kHudSlotCount = 31,
};

// Bits of the HUD flag word; each gates the widgets named (no other bit is tested).
inline constexpr std::uint32_t kHudShowPlayerPanel = 0x2;
inline constexpr std::uint32_t kHudShowMilestone = 0x20;
inline constexpr std::uint32_t kHudShowTally = 0x40;
inline constexpr std::uint32_t kHudShowTargetPanel = 0x80;
inline constexpr std::uint32_t kHudShowSpeech = 0x100;
inline constexpr std::uint32_t kHudShowBattleLog = 0x200;
inline constexpr std::uint32_t kHudShowMessagePair = 0x400;
inline constexpr std::uint32_t kHudShowMap = 0x1000;
inline constexpr std::uint32_t kHudShowNotice = 0x2000;
inline constexpr std::uint32_t kHudShowObjective = 0x4000;
inline constexpr std::uint32_t kHudShowAreaGauge = 0x8000;
inline constexpr std::uint32_t kHudShowBanners = 0x20000;
inline constexpr std::uint32_t kHudShowUnitIcons = 0x100000;
inline constexpr std::uint32_t kHudShowTimer = 0x200000;
inline constexpr std::uint32_t kHudShowPartyPanel = 0x1000000;
inline constexpr std::uint32_t kHudShowBoostLists = 0x2000000;
inline constexpr std::uint32_t kHudShowGrade = 0x4000000;
inline constexpr std::uint32_t kHudShowButtonPrompt = 0x8000000;
inline constexpr std::uint32_t kHudShowPartnerPanel = 0x10000000;

inline constexpr std::int32_t kHudModeCount = 12;
// The popup request that opens the character portrait popup for the popup id.
inline constexpr std::int32_t kHudPopupNone = -1;
inline constexpr std::int32_t kHudPopupPortrait = 3;
// The first word of the HUD's section of the mid-battle save.
inline constexpr std::uint32_t kHudSaveMagic = 0x89abcdef;

// The module state; before the first battle every word is 0 or null but where a start value is given.
struct SBattleHud {
    // Widget slots; the module-word slots 18, 19 and 29 stay null here and live in their own fields.
    CHudWidget* slots[kHudSlotCount] = {};
    // Slot 18: 1 while the HUD exists.
    std::int32_t messageFlag = 0;
    // Slot 19.
    SObjectiveStateBlock* objectiveState = nullptr;
    // Slot 29: the mode table's word for this update's HUD mode.
    std::uint32_t flagWord = 0;
    // The frame slot that widget updates write, and the one that draws read.
    std::int32_t updateSlot = 0;
    std::int32_t drawSlot = 1;
    std::int32_t popupRequest = kHudPopupNone;
    std::int32_t popupId = 67;
    // Counts down by one per update while positive; the popup waits for 0.
    std::int32_t popupDelay = 0;
    // The HUD flag word of each HUD mode.
    std::uint32_t modeTable[kHudModeCount] = {0xFFFFFFFF, 0x120700,  0x120700, 0x80000, 0x1000, 0x68,
                                              0,          0x2000000, 0x20068,  0x80700, 0x6A,   0};
    // The character cut-in queue, outside the table.
    CHudWidget* cutInQueue = nullptr;
    // The stage's preview picture (texture file 4724 + map), kept across battles by the stage loading state.
    zuno::CDX9TexContext* mapPreview = nullptr;
    // Pack 0 the map's backgrounds, 1 its icons, 2 the stage's backdrop picture, 3 the language's titles.
    zuno::CDX9TexContext* packs[kHudPackCount] = {};
    CBattleMap* map = nullptr;
    // Written by mission events: the collection entry the unlock notice tells of, and the objective
    // (group, objective) posted last, which the map's objective focus starts from.
    struct SUnlockNotice {
        std::int32_t entry = 0;
        std::int32_t on = 0;
        std::int32_t kind = 0;
    } unlockNotice;
    std::int32_t latestObjectiveGroup = -1;
    std::int32_t latestObjective = -1;
};

SBattleHud& GetBattleHud();

// Lifecycle (battle load and teardown steps).
// Releases the battle's character pictures, makes the map, loads the HUD packs when pack 0 is missing and
// builds the widgets and the unit overlays: 1, or 0 (nothing built) when a pack cannot be loaded.
int CreateBattleHud(std::int32_t mapNumber);
// Replaces the battle map with one set up for the map number: 1, or 0 when the packs cannot be loaded or the
// map's set-up failed (the map then stays). A failed allocation answers 1 with no map.
int RecreateBattleMap(std::int32_t mapNumber);
// Makes every slot's widget through MakeHudWidget and sets the module words to their battle start.
void BuildHudWidgets();
// The widget of a slot, or null for a slot whose widget is not built (every caller tests its slot).
CHudWidget* MakeHudWidget(std::int32_t slot);
// Releases and deletes every widget, in the HUD's order; the flag word becomes 0.
void ReleaseHudWidgets();
// Tears the HUD down; safe on a HUD that was never made. Slot 18 becomes 0.
void DestroyBattleHud();
// Loads the packs that are missing, in order 0..3; 0 at the first that fails, with the packs this call loaded
// released again. Then builds UI resource sets 7, 8, 10, 12 and 13.
int LoadHudTextures(std::int32_t mapNumber);
void ReleaseHudTextures();
// The file of each pack for a map number: 4356; 4357 + m; 4724 + m (4724 for m of 32 or more); the
// language's.
std::uint32_t HudPackFileId(std::int32_t pack, std::int32_t mapNumber);
// Drops the map preview picture and loads texture file 4724 + map in its place; on a failed load the slot
// stays empty.
void LoadMapPreviewTexture(std::int32_t mapNumber);
// Drops the map preview picture; nothing when there is none.
void ReleaseMapPreviewTexture();
// The map preview picture, or null.
zuno::CDX9TexContext* GetMapPreviewTexture();
// HUD pack 0..3, or null.
zuno::CDX9TexContext* GetHudTexturePack(std::int32_t pack);
// The battle map, or null.
CBattleMap* GetBattleMap();

// The HUD's section of the mid-battle save at a 16-aligned start: its end, or null when it does not fit
// before limit.
std::uint8_t* SaveHudState(std::uint8_t* start, std::uint8_t* limit);
// Reads a section SaveHudState wrote, up to end at most: the position after it. Null, data that does not
// begin with the magic word or a section that ends early leave what is missing as built; without the magic
// word the start comes back unchanged.
const std::uint8_t* RestoreHudState(const std::uint8_t* start, const std::uint8_t* end);

// Per frame (battle play state).
// dt is the frame step in seconds, 0 while the battle is frozen.
void UpdateBattleHud(float dt);
// The first pass (under the stage overlay) and the second (over it).
void DrawBattleHud();
void DrawBattleHudLate();
// A portrait popup is asked for and may open now.
bool IsHudPopupRequestReady();

// A battle's load step: builds the HUD's three resource sets (the battle portraits, names and icons, members
// 10, 11 and 13) with only what the battle character table flags, then creates the character icons the
// roster requested. 0 when a set's pack cannot be read; the rest still loads.
int LoadHudIconTextures();

// Entry points: 1 when forwarded to the battle map, 0 without a map (or the object passed).
int BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless);
int BlinkMapCellBriefly(std::int32_t cellX, std::int32_t cellZ);
int NotifyBattleMapOfOfficer(COfficer* officer, std::int32_t eventKind);
int NotifyBattleMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side);
// The map's alert sign of kind 16 (the gate's index, the team that beat its keeper) and, when the sign is
// new, an alert at the gate's first cell.
int NotifyBattleMapOfGate(const CAreaGate* gate, std::int32_t team);
// A group's map record: its id and its cell.
struct SMapMarkerRecord {
    std::uint32_t id;
    std::uint16_t cellX;
    std::uint16_t cellZ;
};
// A null record answers 1 with a map and does nothing.
int AlertBattleMapAtMarker(const SMapMarkerRecord* record, std::int32_t side);
// The officer's route to the world point on the map and, unless the officer keeps off the map's alerts
// (extended bit 9 in either set), an officer alert when the map takes it as new.
int ShowOfficerRouteOnBattleMap(const COfficer* officer, float x, float z);
// Adds an objective text to the objective panel: its slot 0..3, or -1. Unless the character row is 206, the
// portrait 999 or quiet is set, the character's party panels (split screen) or the cut-in queue (single play)
// are told.
std::int32_t PostObjectiveText(std::int32_t group, std::int32_t entry, const char* text, std::int32_t showNow,
                               std::int32_t characterRow, std::int32_t portrait, std::int32_t quiet);
