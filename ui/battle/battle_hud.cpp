/*
 * Runs the battle's screen-space layer from one module state, g_hud: it loads the texture packs
 * and resource sets, makes widgets into a slot table, updates and draws them, and saves and
 * restores part of their state. Creation goes map, packs, widgets, unit overlays; teardown starts
 * with the map, which borrows the packs. Each update turns the HUD mode into a flag word and has
 * the widgets write one of two frame slots, while the draws read the other and test the flag word.
 * Update, draw and late draw belong in that order, since the first and the last flip the slots.
 * Other entry points forward battle events to the map or the objective panel.
 */
#include "ui/battle/battle_hud.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/application.h"
#include "math/byte_reader.h"
#include "app/pad_state.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_character_table.h"
#include "game/roster/officer.h"
#include "game/sound/se_manager.h"
#include "online/online_session.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_area_gauge_widget.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/battle/hud_boost_list_widget.h"
#include "ui/battle/hud_cut_in_widget.h"
#include "ui/battle/hud_party_panel.h"
#include "ui/battle/hud_unit_overlays.h"
#include "ui/battle/hud_battle_log_window.h"
#include "ui/battle/hud_message_pair.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/hud_speech_window.h"
#include "ui/battle/hud_player_indicators.h"
#include "ui/battle/hud_player_panel.h"
#include "ui/battle/hud_rolling_counter.h"
#include "ui/battle/hud_target_panel_widget.h"
#include "ui/battle/hud_timer_widget.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "ui/battle/hud_widget.h"
#include "ui/battle/map_preview_format.h"
#include "ui/battle/objective_panel.h"
#include "game/battle/unit_overlays.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/ui_system.h"

namespace {

// Lives as long as the program. DestroyBattleHud leaves the mode table and the map preview picture
// alone, so both carry over to the next battle.
SBattleHud g_hud;

// LoadHudIconTextures builds these; 10 and 13 are also among the sets built with the packs.
constexpr std::int32_t kHudResourceSets[] = {10, 11, 13};
// The UI resource sets the HUD releases when it is made, builds with its packs, releases with them, and
// releases when it is destroyed.
constexpr std::int32_t kSetsReleasedAtCreate[] = {7, 0, 1, 3};
constexpr std::int32_t kSetsBuiltWithPacks[] = {7, 8, 10, 12, 13};
// The sets built with the packs in reverse order, then 6 and 5, which nothing in this file builds.
constexpr std::int32_t kSetsReleasedWithPacks[] = {13, 12, 10, 8, 7, 6, 5};
// The list used at creation without set 7, which ReleaseHudTextures has already released by the
// time DestroyBattleHud gets here.
constexpr std::int32_t kSetsReleasedAtDestroy[] = {0, 1, 3};

// What the map and the widgets index in each pack; a pack with fewer textures fails its load.
constexpr std::int32_t kPackTextures[kHudPackCount] = {kHudBackgroundPackTextures, kHudIconPackTextures,
                                                       kHudBackdropPackTextures, kHudTitlePackTextures};
// The alert markers of an officer's route and of a group.
constexpr std::int32_t kOfficerAlertMarker = 0;
constexpr std::int32_t kGroupAlertMarker = 16;
constexpr std::int32_t kGateSignKind = 16;
// Turns a map cell into the position AlertAt takes: cell 12 gives 6000. No half cell is added, so
// the point is the cell's low corner, not its middle.
constexpr float kMapCellSize = 500.0f;

// The battle flag word's bits: SELECT plays the refusal instead of opening the popup; the popup waits.
constexpr std::uint32_t kBattleNoPopup = 0x80;
constexpr std::uint32_t kBattlePopupVeto = 0x4000;
// The mission's flag bits: no map draw; the timer at all times.
constexpr std::uint32_t kMissionNoMap = 0x4;
constexpr std::uint32_t kMissionTimerAlways = 0x20;
// The battle table's word the map update starts from.
constexpr int kMapUpdateWordSlot = 12;
constexpr std::int32_t kRefusedSoundBank = 0;
constexpr std::int32_t kRefusedSound = 5;
// An objective text without a speaker.
constexpr std::int32_t kNoCharacterRow = 206;
// Either value is enough by itself: PostObjectiveText returns before any cut-in when the row is
// 206 or the portrait is 999.
constexpr std::int32_t kNoPortrait = 999;
// Alignment of the save section's parts, counted from the start of the section and not from the
// memory address.
constexpr std::uint32_t kSavePad = 16;

// Without a progress record no bit is set, so the popup is neither refused nor held back.
std::uint32_t BattleFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

// Asked afresh on each call. The second slot of a per-player pair is made, updated and drawn only
// while this gives 2.
std::int32_t PlayerCount() {
    return IsHudSplitScreen() ? 2 : 1;
}

// Single play: one view, online or not; the other is split screen.
bool IsSinglePlay() {
    return !IsHudSplitScreen();
}

// Without a progress record the mode is 0, whose word in the mode table has all bits set, so
// everything the flag word gates is shown.
std::uint32_t HudMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->hudMode : 0;
}

// Tests no flag bit: a hidden widget still advances, and its state is current when its bit comes
// back.
void UpdateSlot(std::int32_t slot, float dt) {
    if (CHudWidget* widget = g_hud.slots[slot]) widget->Update(dt, g_hud.updateSlot);
}

void DrawSlot(std::int32_t slot, std::uint32_t bit) {
    if ((g_hud.flagWord & bit) == 0) return;
    if (CHudWidget* widget = g_hud.slots[slot]) widget->Draw(g_hud.drawSlot);
}

// Per-player widgets in the order of the build and the update.
constexpr std::int32_t kPlayerSlotsBuilt[] = {
    kHudPlayerPanel,  kHudPartyPanel, kHudAreaGauge, kHudMilestoneCounter,
    kHudTallyCounter, kHudBoostList,  kHudGrade,     kHudButtonPrompt};
// And with their gates in the order of the draw.
struct SGatedSlot {
    std::int32_t slot;
    std::uint32_t bit;
};
// Same eight slots as kPlayerSlotsBuilt, but the order here decides what lies over what. A new
// per-player widget has to go into this table, the build list and the release list.
constexpr SGatedSlot kPlayerSlotsDrawn[] = {{kHudGrade, kHudShowGrade},
                                            {kHudPlayerPanel, kHudShowPlayerPanel},
                                            {kHudPartyPanel, kHudShowPartyPanel},
                                            {kHudAreaGauge, kHudShowAreaGauge},
                                            {kHudMilestoneCounter, kHudShowMilestone},
                                            {kHudTallyCounter, kHudShowTally},
                                            {kHudBoostList, kHudShowBoostLists},
                                            {kHudButtonPrompt, kHudShowButtonPrompt}};

// Single widgets made right after the per-player ones. The banners, unit icons, timer and partner
// panel are made later by BuildHudWidgets itself.
constexpr std::int32_t kSinglesBuilt[] = {kHudSpeechWindow, kHudBattleLog, kHudMessagePair,
                                          kHudTargetPanel,  kHudNotice,    kHudObjectivePanel};
constexpr std::int32_t kMessageSlots[] = {kHudSpeechWindow, kHudMessagePair, kHudBattleLog};
// The release goes through the singles around the objective state block, then player 1's and player 0's.
constexpr std::int32_t kSinglesReleasedFirst[] = {kHudTimer, kHudUnitIcons, kHudBanner + 1, kHudBanner,
                                                  kHudObjectivePanel};
constexpr std::int32_t kSinglesReleasedLast[] = {kHudNotice, kHudTargetPanel, kHudMessagePair, kHudBattleLog,
                                                 kHudSpeechWindow};
// Holds player 0's slot of each pair; the release adds 1 for player 1.
constexpr std::int32_t kPlayerSlotsReleased[] = {
    kHudAreaGauge,    kHudPlayerPanel, kHudPartyPanel, kHudMilestoneCounter,
    kHudTallyCounter, kHudBoostList,   kHudGrade,      kHudButtonPrompt};

// Overwrites whatever the slot held without releasing it, so the slot has to be empty beforehand.
// A slot MakeHudWidget does not know simply becomes null.
void MakeSlot(std::int32_t slot, std::int32_t player) {
    CHudWidget* widget = MakeHudWidget(slot);
    g_hud.slots[slot] = widget;
    if (widget != nullptr) widget->Init(2, player);
}

// Release comes before the deletion, while the widget can still give back what it holds. Empty
// slots are skipped, so the release lists may name widgets that were never made.
void DeleteSlot(CHudWidget*& widget) {
    if (widget == nullptr) return;
    widget->Release();
    DeleteUiObject(widget);
}

// The map's links to the HUD's packs go first: the packs stay the HUD's.
void DeleteBattleMap() {
    CBattleMap* map = g_hud.map;
    if (map == nullptr) return;
    map->backgroundSet = nullptr;
    map->iconSet = nullptr;
    map->ready = 0;
    map->layers.Release();
    DeleteUiObject(g_hud.map);
}

void ReleaseResourceSets(const std::int32_t* sets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) GetUiResourceSet(sets[i]).Release();
}

// The battle's character pictures: flags, icons and sets go when a HUD is made and when it goes.
void ReleaseCharacterPictures(const std::int32_t* sets, std::size_t count) {
    // Wipes all the battle's character flags, so anything flagged before CreateBattleHud runs is
    // lost; the roster has to flag its characters afterwards.
    std::memset(BattleCharacterTable, 0, sizeof(BattleCharacterTable));
    ReleaseCharacterIconTable();
    ReleaseResourceSets(sets, count);
}

// A pack that loads but holds too few textures is released and counts as a failed load. Whoever
// indexes a pack up to its kPackTextures count therefore needs no check of its own.
zuno::CDX9TexContext* LoadPack(std::uint32_t fileId, std::int32_t textures) {
    zuno::CDX9TexContext* pack = LoadTextureFile(fileId);
    if (pack == nullptr || pack->GetRecordCount() >= static_cast<std::uint32_t>(textures)) return pack;
    pack->Release();
    return nullptr;
}

// The stage's time limit in minutes; 0 without one.
std::uint32_t StageTimeLimit() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return 0;
    // The entry comes from the battle's setup and may lie outside the table; such an entry counts
    // as a stage without a limit.
    const std::uint32_t entry = record->battle.setup.stageEntry;
    return entry < std::size(database->battleRows) ? database->battleRows[entry].TimeLimitMinutes() : 0;
}

// Until the battle is decided, while the stage has a time limit or the mission asks for the timer.
bool IsTimerShown() {
    const CBattleMission* mission = GetBattleMission();
    // With no mission the timer shows whatever the stage says. With one, states 0 and 1 count as
    // undecided, and from state 2 on the timer is hidden even if the mission asks for it at all
    // times.
    if (mission == nullptr) return true;
    return mission->state <= 1 && (StageTimeLimit() != 0 || (mission->switchBits & kMissionTimerAlways) != 0);
}

// Writes zeros up to the next multiple of 16 from start: at offset 20 it writes 12 bytes and
// returns offset 32. At offset 32 it writes nothing.
std::uint8_t* PadTo16(std::uint8_t* at, const std::uint8_t* start) {
    while (static_cast<std::size_t>(at - start) % kSavePad != 0) *at++ = 0;
    return at;
}

// Moves the reader to the next 16-byte boundary of the section.
void SkipTo16(zuno::CByteReader& in) {
    // The reading side of PadTo16: at offset 20 the remainder is 4, so 12 bytes are skipped. Both
    // count from the section's start, which keeps save and restore in step.
    const std::uint32_t used = in.GetOffset() % kSavePad;
    if (used != 0) in.Skip(kSavePad - used);
}

// The next `bytes` of the section when it holds them all; otherwise null, and the reader's error is set.
const std::uint8_t* TakePart(zuno::CByteReader& in, const std::uint8_t* start, std::uint32_t bytes) {
    // The address is taken before the skip, because afterwards the reader already stands behind
    // the part.
    const std::uint8_t* at = start + in.GetOffset();
    return in.Skip(bytes) ? at : nullptr;
}

// A little-endian word, as every part of the section is stored.
std::uint8_t* WriteWord(std::uint8_t* at, std::uint32_t value) {
    // Byte by byte, so neither the alignment of the target nor the machine's byte order matters:
    // 0x89abcdef is stored as ef, cd, ab, 89.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return at + 4;
}

// The most a section takes: the magic, the map block, both objective images and the notice image with their
// padding, and a zero word per player.
constexpr std::size_t kSaveBound = 4 + SMapSaveBlockLayout::kBytes + 3 * kSavePad +
                                   SObjectiveStateBlock::kImageBytes + CHudObjectivePanelWidget::kImageBytes +
                                   2 * kSavePad + CHudNoticeWidget::kImageBytes + 2 * 4;

// The cast is unchecked and holds because MakeHudWidget puts no other type in this slot. Null
// while the panel does not exist.
CHudObjectivePanelWidget* ObjectivePanel() {
    return static_cast<CHudObjectivePanelWidget*>(g_hud.slots[kHudObjectivePanel]);
}

}  // namespace

SBattleHud& GetBattleHud() {
    return g_hud;
}

// Fixes which type each slot holds. The static casts on the objective, notice and party panel
// slots rely on this mapping, so a slot's type cannot change here alone. Both slots of a
// per-player pair get the same type; the player number reaches the widget later, through Init.
CHudWidget* MakeHudWidget(std::int32_t slot) {
    switch (slot) {
        case kHudAreaGauge:
        case kHudAreaGauge + 1:
            return NewUiObject<CHudAreaGaugeWidget>();
        case kHudGrade:
        case kHudGrade + 1:
            return NewUiObject<CHudGradeWidget>();
        case kHudButtonPrompt:
        case kHudButtonPrompt + 1:
            return NewUiObject<CHudButtonPromptWidget>();
        case kHudPlayerPanel:
        case kHudPlayerPanel + 1:
            return NewUiObject<CHudPlayerPanel>();
        case kHudPartnerPanel:
            return NewUiObject<CHudPartnerPanelWidget>();
        case kHudBoostList:
        case kHudBoostList + 1:
            return NewUiObject<CHudBoostListWidget>();
        case kHudTargetPanel:
            return NewUiObject<CHudTargetPanelWidget>();
        case kHudUnitIcons:
            return NewUiObject<CHudUnitIconWidget>();
        case kHudBanner:
        case kHudBanner + 1:
            return NewUiObject<CHudBannerWidget>();
        case kHudPartyPanel:
        case kHudPartyPanel + 1:
            return NewUiObject<CHudPartyPanel>();
        case kHudMilestoneCounter:
        case kHudMilestoneCounter + 1:
            return NewUiObject<CHudMilestoneCounter>();
        case kHudTallyCounter:
        case kHudTallyCounter + 1:
            return NewUiObject<CHudTallyCounter>();
        case kHudTimer:
            return NewUiObject<CHudTimerWidget>();
        case kHudObjectivePanel:
            return NewUiObject<CHudObjectivePanelWidget>();
        case kHudNotice:
            return NewUiObject<CHudNoticeWidget>();
        case kHudSpeechWindow:
            return NewUiObject<CHudSpeechWindow>();
        case kHudMessagePair:
            return NewUiObject<CHudMessagePair>();
        case kHudBattleLog:
            return NewUiObject<CHudBattleLogWindow>();
        default:
            // The other widgets are not built yet: their slots stay null.
            return nullptr;
    }
}

// Packs 0 and 1 have fixed bases, and the icon pack adds the map number to its base as given.
// Every pack number other than 0, 1 and 2 ends in the title pack of the current language.
std::uint32_t HudPackFileId(std::int32_t pack, std::int32_t mapNumber) {
    switch (pack) {
        case 0:
            return kHudBackgroundPackFileId;
        case 1:
            return kHudIconPackFileBase + static_cast<std::uint32_t>(mapNumber);
        case 2:
            return HudBackdropPackFileId(mapNumber);
        default:
            return SelectByLanguage(kHudTitlePackFileIds[0], kHudTitlePackFileIds[1], kHudTitlePackFileIds[2],
                                    kHudTitlePackFileIds[3], kHudTitlePackFileIds[4]);
    }
}

int LoadHudTextures(std::int32_t mapNumber) {
    // Marks the packs this call loaded, so that a failure gives back only those and leaves packs
    // that were there before.
    bool loadedHere[kHudPackCount] = {};
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) {
        // A pack already present is kept even if it was loaded for another map number;
        // ReleaseHudTextures has to run first to change the stage's packs.
        if (g_hud.packs[pack] != nullptr) continue;
        g_hud.packs[pack] = LoadPack(HudPackFileId(pack, mapNumber), kPackTextures[pack]);
        if (g_hud.packs[pack] == nullptr) {
            // The packs go together: a HUD with pack 0 but without a later one would pass for loaded.
            for (std::int32_t loaded = pack - 1; loaded >= 0; --loaded) {
                // If pack 2 fails after 0 and 1 were loaded here, 1 and then 0 are released and
                // set to null. Pack 0 is then missing again, which is what the callers test before
                // they load.
                if (!loadedHere[loaded]) continue;
                g_hud.packs[loaded]->Release();
                g_hud.packs[loaded] = nullptr;
            }
            return 0;
        }
        loadedHere[pack] = true;
    }
    // Reached only with all four packs in place. The results of the builds do not affect the
    // answer.
    for (const std::int32_t set : kSetsBuiltWithPacks) GetUiResourceSet(set).Build(1, 0);
    return 1;
}

// Undoes LoadHudTextures backwards: first the sets, then packs 3 down to 0. Clearing each pointer
// makes a second call harmless for the packs and lets the next load see them as missing.
void ReleaseHudTextures() {
    DeleteSlot(g_hud.slots[kHudSpare]);
    ReleaseResourceSets(kSetsReleasedWithPacks, std::size(kSetsReleasedWithPacks));
    for (std::int32_t pack = kHudPackCount - 1; pack >= 0; --pack) {
        if (g_hud.packs[pack] != nullptr) g_hud.packs[pack]->Release();
        g_hud.packs[pack] = nullptr;
    }
}

zuno::CDX9TexContext* GetHudTexturePack(std::int32_t pack) {
    return pack >= 0 && pack < kHudPackCount ? g_hud.packs[pack] : nullptr;
}

CBattleMap* GetBattleMap() {
    return g_hud.map;
}

void LoadMapPreviewTexture(std::int32_t mapNumber) {
    ReleaseMapPreviewTexture();
    g_hud.mapPreview = LoadTextureFile(kMapPreviewFileBase + static_cast<std::uint32_t>(mapNumber));
}

void ReleaseMapPreviewTexture() {
    if (g_hud.mapPreview != nullptr) g_hud.mapPreview->Release();
    g_hud.mapPreview = nullptr;
}

zuno::CDX9TexContext* GetMapPreviewTexture() {
    return g_hud.mapPreview;
}

int RecreateBattleMap(std::int32_t mapNumber) {
    // Pack 0 stands for all four, since LoadHudTextures keeps them together. The packs are secured
    // before the old map is deleted, so a failed load leaves the old map in use.
    if (g_hud.packs[0] == nullptr && LoadHudTextures(mapNumber) == 0) return 0;
    DeleteBattleMap();
    g_hud.map = NewUiObject<CBattleMap>();
    if (g_hud.map == nullptr) return 1;
    return g_hud.map->SetupForStage(mapNumber, g_hud.packs[0], g_hud.packs[1]) != 0 ? 1 : 0;
}

// The character pictures go first, so the new battle starts without the flags and icons of the
// last one.
int CreateBattleHud(std::int32_t mapNumber) {
    ReleaseCharacterPictures(kSetsReleasedAtCreate, std::size(kSetsReleasedAtCreate));
    // The result is not used: a map whose set-up failed does not stop the HUD. Only missing packs
    // do, and the next line tries those once more.
    RecreateBattleMap(mapNumber);
    if (g_hud.packs[0] == nullptr && LoadHudTextures(mapNumber) == 0) return 0;
    BuildHudWidgets();
    CreateUnitOverlays();
    return 1;
}

// Expects an empty HUD: slots, state block and cut-in queue are overwritten, not released, so
// ReleaseHudWidgets has to come between two builds.
void BuildHudWidgets() {
    const std::int32_t players = PlayerCount();
    for (std::int32_t i = 0; i < players; ++i) {
        for (const std::int32_t slot : kPlayerSlotsBuilt) MakeSlot(slot + i, i);
    }
    for (const std::int32_t slot : kSinglesBuilt) MakeSlot(slot, 0);
    // The state block serves the panel alone.
    if (g_hud.slots[kHudObjectivePanel] != nullptr) {
        // The memory comes uninitialised from the UI allocator, hence the separate init. Because
        // the block is made only with a panel, a block that exists also means a panel exists,
        // which PostObjectiveText counts on.
        g_hud.objectiveState =
            static_cast<SObjectiveStateBlock*>(AllocUiMemory(sizeof(SObjectiveStateBlock)));
        if (g_hud.objectiveState != nullptr) InitObjectiveStateBlock(g_hud.objectiveState);
    }
    for (std::int32_t i = 0; i < players; ++i) MakeSlot(kHudBanner + i, i);
    MakeSlot(kHudUnitIcons, 0);
    MakeSlot(kHudTimer, 0);
    // The cut-in queue has no slot of its own.
    g_hud.cutInQueue = NewUiObject<CHudCutInWidget>();
    if (g_hud.cutInQueue != nullptr) g_hud.cutInQueue->Init(2, 0);
    MakeSlot(kHudPartnerPanel, 0);
    // The two slots start opposite each other and each flips once per frame, so a draw reads what
    // the update before the current one wrote.
    g_hud.updateSlot = 0;
    g_hud.drawSlot = 1;
    // Starts as if an update had already happened, so DrawBattleHud does not take the HUD for a
    // halted one and leaves the draw slot as set above.
    BattleHudWords.previousUpdate = 1;
    BattleHudWords.updated = 1;
    g_hud.messageFlag = 1;
    g_hud.popupRequest = kHudPopupNone;
    g_hud.popupDelay = 0;
    g_hud.popupId = 67;
    // With no bit set DrawSlot draws nothing until the first UpdateBattleHud looks up the mode's
    // word.
    g_hud.flagWord = 0;
}

void ReleaseHudWidgets() {
    g_hud.flagWord = 0;
    DeleteSlot(g_hud.slots[kHudPartnerPanel]);
    DeleteSlot(g_hud.cutInQueue);
    for (const std::int32_t slot : kSinglesReleasedFirst) DeleteSlot(g_hud.slots[slot]);
    // The panel that uses the block went with the first list, so nothing is left that reads it.
    FreeUiMemory(g_hud.objectiveState);
    g_hud.objectiveState = nullptr;
    for (const std::int32_t slot : kSinglesReleasedLast) DeleteSlot(g_hud.slots[slot]);
    // Visits both players whatever PlayerCount says now, so player 1's widgets go even if split
    // screen has ended since the build. In single play those slots are null and are skipped.
    for (std::int32_t i = 1; i >= 0; --i) {
        for (const std::int32_t slot : kPlayerSlotsReleased) DeleteSlot(g_hud.slots[slot + i]);
    }
}

// The order follows who uses what: the map and the widgets go before the packs and sets they draw
// from, the character pictures and unit overlays after them.
void DestroyBattleHud() {
    DeleteBattleMap();
    ReleaseHudWidgets();
    ReleaseHudTextures();
    g_hud.messageFlag = 0;
    ReleaseCharacterPictures(kSetsReleasedAtDestroy, std::size(kSetsReleasedAtDestroy));
    DestroyUnitOverlays();
}

void UpdateBattleHud(float dt) {
    const std::uint32_t mode = HudMode();
    // Looked up anew each update; a mode of 12 or more shows nothing. Mode 8 gives 0x20068, which
    // is 0x20000, 0x40, 0x20 and 0x8: banners, tallies and milestones are drawn, and 0x8 gates
    // nothing here.
    g_hud.flagWord = mode < static_cast<std::uint32_t>(kHudModeCount) ? g_hud.modeTable[mode] : 0;
    const std::int32_t enabled = g_hud.messageFlag != 0 ? 1 : 0;
    const std::int32_t players = PlayerCount();
    const bool single = IsSinglePlay();
    for (std::int32_t i = 0; i < players; ++i) {
        for (const std::int32_t slot : kPlayerSlotsBuilt) UpdateSlot(slot + i, dt);
    }
    // The message windows take the message flag as their enabled word once they are built.
    if (auto* speech = dynamic_cast<CHudSpeechWindow*>(g_hud.slots[kHudSpeechWindow])) speech->enabled = enabled;
    // The casts give null for an empty slot, so a window that was not made is passed over.
    if (auto* pair = dynamic_cast<CHudMessagePair*>(g_hud.slots[kHudMessagePair])) pair->enabled = enabled;
    if (auto* log = dynamic_cast<CHudBattleLogWindow*>(g_hud.slots[kHudBattleLog])) log->enabled = enabled;
    for (const std::int32_t slot : kMessageSlots) UpdateSlot(slot, dt);
    if (single) UpdateSlot(kHudTargetPanel, dt);

    const CHudObjectivePanelWidget* panel = ObjectivePanel();
    if (CBattleMap* map = g_hud.map) {
        // Cleared right before the map's update, and left alone when there is no map.
        BattleManagerTable[kMapUpdateWordSlot] = nullptr;
        map->Update(dt, enabled, g_hud.updateSlot);
        // The panel updates only further down, so the windows receive its index from the previous
        // update, and the map makes use of it in its next one.
        if (panel != nullptr) {
            for (CMapWindow& window : map->window) window.objectiveValue = panel->GetCurrentIndex();
        }
    }
    if (single) UpdateSlot(kHudNotice, dt);
    UpdateSlot(kHudObjectivePanel, dt);
    // Copied after the panel's own update, so the block, which SaveHudState writes out, holds this
    // update's index.
    if (panel != nullptr && g_hud.objectiveState != nullptr)
        g_hud.objectiveState->currentIndex = panel->GetCurrentIndex();
    // The only update that depends on the flag word: banners stand still while their bit is clear
    // instead of running on unseen.
    if ((g_hud.flagWord & kHudShowBanners) != 0) {
        for (std::int32_t i = 0; i < players; ++i) UpdateSlot(kHudBanner + i, dt);
    }
    UpdateSlot(kHudUnitIcons, dt);
    UpdateSlot(kHudTimer, dt);
    if (g_hud.cutInQueue != nullptr) g_hud.cutInQueue->Update(dt, g_hud.updateSlot);
    if (IsOnlinePlay()) UpdateSlot(kHudPartnerPanel, dt);

    bool popupAsked = false;
    const auto* notice = static_cast<const CHudNoticeWidget*>(g_hud.slots[kHudNotice]);
    // The notice was updated above, so its state is this update's. SELECT on pad 0 counts only for
    // a fully shown notice with a valid id, in offline single play; otherwise the press does
    // nothing here.
    if ((GetPadState(0).pressed & kPadSelect) != 0 && notice != nullptr && notice->id >= 0 &&
        notice->state == CHudNoticeWidget::kStateShown && single && !IsOnlinePlay()) {
        if ((BattleFlags() & kBattleNoPopup) != 0) {
            GetSeManager().PlaySe(kRefusedSoundBank, kRefusedSound, 1);
        } else {
            // The request only stands here until IsHudPopupRequestReady lets it through. A delay
            // of 0 means it can be ready in this same frame.
            g_hud.popupRequest = kHudPopupPortrait;
            g_hud.popupId = notice->id;
            g_hud.popupDelay = 0;
            popupAsked = true;
        }
    }
    if (!popupAsked && g_hud.popupDelay > 0) --g_hud.popupDelay;
    g_hud.updateSlot ^= 1;
    BattleHudWords.updated = 1;
}

void DrawBattleHud() {
    // The late pass flips the draw slot every frame, but without an update there is no new data in
    // the other slot. Flipping it back keeps a halted battle on the last slot written instead of
    // alternating between two.
    if (BattleHudWords.previousUpdate == 0) g_hud.drawSlot ^= 1;
    Begin2DRendering();
    if ((g_hud.flagWord & kHudShowMap) != 0 && g_hud.map != nullptr) {
        const CBattleMission* mission = GetBattleMission();
        // Without a mission the map is drawn; only a mission can switch it off.
        if (mission == nullptr || (mission->switchBits & kMissionNoMap) == 0) g_hud.map->Draw(g_hud.drawSlot);
    }
    const std::int32_t players = PlayerCount();
    const bool single = IsSinglePlay();
    const bool online = IsOnlinePlay();
    // The units' overlays lie under every widget; each view reads what the walk built the frame before.
    for (std::int32_t i = 0; i < SUnitOverlays::kPlayers; ++i) DrawUnitOverlays(i);
    // From here the order of the calls is the order of the layers. All of player 0's widgets are
    // drawn before player 1's.
    for (std::int32_t i = 0; i < players; ++i) {
        for (const SGatedSlot& gated : kPlayerSlotsDrawn) DrawSlot(gated.slot + i, gated.bit);
    }
    if (single) DrawSlot(kHudTargetPanel, kHudShowTargetPanel);
    DrawSlot(kHudObjectivePanel, kHudShowObjective);
    DrawSlot(kHudSpeechWindow, kHudShowSpeech);
    DrawSlot(kHudMessagePair, kHudShowMessagePair);
    DrawSlot(kHudBattleLog, kHudShowBattleLog);
    if (!online && single) DrawSlot(kHudNotice, kHudShowNotice);
    for (std::int32_t i = 0; i < players; ++i) DrawSlot(kHudBanner + i, kHudShowBanners);
    DrawSlot(kHudUnitIcons, kHudShowUnitIcons);
    if (IsTimerShown()) DrawSlot(kHudTimer, kHudShowTimer);
    // Shares the timer's flag bit but not IsTimerShown, so cut-ins still appear on a stage without
    // a time limit and after the battle is decided.
    if (g_hud.cutInQueue != nullptr && (g_hud.flagWord & kHudShowTimer) != 0)
        g_hud.cutInQueue->Draw(g_hud.drawSlot);
    if (online) DrawSlot(kHudPartnerPanel, kHudShowPartnerPanel);
    Reset2DDrawDefaults();
}

// Draws the boost lists a second time, since the first pass put them under the stage overlay. It
// has to run exactly once per frame after DrawBattleHud, because it ends with the flip that moves
// the draw slot on.
void DrawBattleHudLate() {
    Begin2DRendering();
    for (std::int32_t i = 0; i < PlayerCount(); ++i) DrawSlot(kHudBoostList + i, kHudShowBoostLists);
    Reset2DDrawDefaults();
    g_hud.drawSlot ^= 1;
}

// Changes nothing: the request stays set, so this keeps answering true until the request, the
// delay or the veto bit changes.
bool IsHudPopupRequestReady() {
    if (g_hud.popupRequest != kHudPopupPortrait) return false;
    if ((BattleFlags() & kBattlePopupVeto) != 0) return false;
    return g_hud.popupDelay == 0;
}

std::uint8_t* SaveHudState(std::uint8_t* start, std::uint8_t* limit) {
    // The only bounds check of the save. It asks for room for the largest section, even if this
    // one would be smaller, so the writes below need no checks.
    if (start == nullptr || limit < start || static_cast<std::size_t>(limit - start) < kSaveBound)
        return nullptr;
    std::uint8_t* at = WriteWord(start, kHudSaveMagic);
    // A missing part leaves one zero word. With no map, panel, notice or milestone counter in
    // single play the section is magic plus four zero words, 20 bytes.
    at = g_hud.map != nullptr ? g_hud.map->SaveMarkers(at) : WriteWord(at, 0);
    if (CHudObjectivePanelWidget* panel = ObjectivePanel();
        panel != nullptr && g_hud.objectiveState != nullptr) {
        // The padding is written before the image, so each image begins on a 16-byte boundary.
        // RestoreHudState repeats the same steps, and a change to one needs the same change in the
        // other.
        at = SaveObjectiveStateBlock(g_hud.objectiveState, PadTo16(at, start));
        at = SaveObjectivePanelState(panel, PadTo16(at, start));
        at = PadTo16(at, start);
    } else {
        at = WriteWord(at, 0);
    }
    if (auto* notice = static_cast<CHudNoticeWidget*>(g_hud.slots[kHudNotice])) {
        at = PadTo16(SaveNoticeState(notice, PadTo16(at, start)), start);
    } else {
        at = WriteWord(at, 0);
    }
    for (std::int32_t i = 0; i < PlayerCount(); ++i) {
        // A counter that exists writes nothing; only a missing one leaves a word.
        if (g_hud.slots[kHudMilestoneCounter + i] == nullptr) at = WriteWord(at, 0);
    }
    return at;
}

// Follows SaveHudState step by step. The section does not record which parts it holds, so the HUD
// has to have the same map, panel, notice, counters and player count as when it was saved;
// otherwise the offsets no longer match.
const std::uint8_t* RestoreHudState(const std::uint8_t* start, const std::uint8_t* end) {
    if (start == nullptr || end < start) return start;
    // A section is a few kilobytes; a longer span is read as its first 4 GB.
    const std::size_t span = static_cast<std::size_t>(end - start);
    const auto size =
        static_cast<std::uint32_t>(std::min<std::size_t>(span, std::numeric_limits<std::uint32_t>::max()));
    zuno::CByteReader in(start, size);
    if (in.ReadU32() != kHudSaveMagic) return start;
    // Each part is read only when the section holds it whole; the first part that runs past the end sets the
    // reader's error, which leaves every later part as built too.
    if (g_hud.map != nullptr) {
        if (const std::uint8_t* at = TakePart(in, start, SMapSaveBlockLayout::kBytes))
            g_hud.map->RestoreMarkers(at);
    } else {
        in.Skip(4);
    }
    if (CHudObjectivePanelWidget* panel = ObjectivePanel();
        panel != nullptr && g_hud.objectiveState != nullptr) {
        SkipTo16(in);
        constexpr std::uint32_t kBlockBytes = SObjectiveStateBlock::kImageBytes;
        if (const std::uint8_t* at = TakePart(in, start, kBlockBytes))
            RestoreObjectiveStateBlock(g_hud.objectiveState, at, at + kBlockBytes);
        SkipTo16(in);
        constexpr std::uint32_t kPanelBytes = CHudObjectivePanelWidget::kImageBytes;
        if (const std::uint8_t* at = TakePart(in, start, kPanelBytes))
            RestoreObjectivePanelState(panel, at, at + kPanelBytes);
        SkipTo16(in);
    } else {
        in.Skip(4);
    }
    if (auto* notice = static_cast<CHudNoticeWidget*>(g_hud.slots[kHudNotice])) {
        SkipTo16(in);
        constexpr std::uint32_t kNoticeBytes = CHudNoticeWidget::kImageBytes;
        if (const std::uint8_t* at = TakePart(in, start, kNoticeBytes))
            RestoreNoticeState(notice, at, at + kNoticeBytes);
        SkipTo16(in);
    } else {
        in.Skip(4);
    }
    // Mirrors the save: only a missing counter has a word to step over.
    for (std::int32_t i = 0; i < PlayerCount(); ++i) {
        if (g_hud.slots[kHudMilestoneCounter + i] == nullptr) in.Skip(4);
    }
    // After an overrun the reader stands at the end of the section.
    return start + in.GetOffset();
}

int BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) {
    if (g_hud.map == nullptr) return 0;
    g_hud.map->BlinkCell(cellX, cellZ, endless);
    return 1;
}

int BlinkMapCellBriefly(std::int32_t cellX, std::int32_t cellZ) {
    if (g_hud.map == nullptr) return 0;
    g_hud.map->BlinkCellBriefly(cellX, cellZ);
    return 1;
}

int NotifyBattleMapOfOfficer(COfficer* officer, std::int32_t eventKind) {
    if (g_hud.map == nullptr || officer == nullptr) return 0;
    g_hud.map->OnOfficerEvent(officer, eventKind);
    return 1;
}

int NotifyBattleMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side) {
    if (g_hud.map == nullptr) return 0;
    g_hud.map->OnAreaEvent(area, eventKind, side);
    return 1;
}

int NotifyBattleMapOfGate(const CAreaGate* gate, std::int32_t team) {
    if (g_hud.map == nullptr || gate == nullptr) return 0;
    // The alert is raised only if the marker is new, so repeated reports of the same gate do not
    // set it off again.
    if (g_hud.map->layers.AddAlertMarker(kGateSignKind, static_cast<std::int32_t>(gate->index), team) != 0)
        g_hud.map->AlertAt(static_cast<float>(gate->cellX[0]) * kMapCellSize,
                           static_cast<float>(gate->cellZ[0]) * kMapCellSize);
    return 1;
}

int AlertBattleMapAtMarker(const SMapMarkerRecord* record, std::int32_t side) {
    if (g_hud.map == nullptr) return 0;
    if (record == nullptr) return 1;
    if (g_hud.map->layers.AddAlertMarker(kGroupAlertMarker, static_cast<std::int32_t>(record->id), side) !=
        0) {
        g_hud.map->AlertAt(static_cast<float>(record->cellX) * kMapCellSize,
                           static_cast<float>(record->cellZ) * kMapCellSize);
    }
    return 1;
}

// The route is added in any case. With the flag bit set the second test is never reached, so no
// marker is added either. The alert goes to where the officer stands now, not to the route's end
// at x and z.
int ShowOfficerRouteOnBattleMap(const COfficer* officer, float x, float z) {
    if (g_hud.map == nullptr || officer == nullptr) return 0;
    g_hud.map->AddOfficerRoute(officer, x, z);
    if (officer->HasExtFlagBit9() == 0 &&
        g_hud.map->layers.AddAlertMarker(kOfficerAlertMarker, static_cast<std::int32_t>(officer->ownIndex),
                                         officer->team) != 0) {
        g_hud.map->AlertAt(officer->pos[0], officer->pos[1]);
    }
    return 1;
}

std::int32_t PostObjectiveText(std::int32_t group, std::int32_t entry, const char* text, std::int32_t showNow,
                               std::int32_t characterRow, std::int32_t portrait, std::int32_t quiet) {
    // No state block means no HUD or no panel to post to.
    if (g_hud.objectiveState == nullptr) return -1;
    const std::int32_t posted = AddObjectiveText(ObjectivePanel(), g_hud.objectiveState, group, entry, text, showNow);
    if (characterRow == kNoCharacterRow || portrait == kNoPortrait || quiet != 0) return posted;
    if (IsSinglePlay()) {
        // Single play queues one cut-in for the speaker, and the slot number of the text is
        // returned unchanged.
        EnqueueCutIn(CHudCutInWidget::kKindObjective, characterRow, portrait);
        return posted;
    }
    for (std::int32_t p = 0; p < PlayerCount(); ++p) {
        auto* panel = static_cast<CHudPartyPanel*>(g_hud.slots[kHudPartyPanel + p]);
        // In split screen only the party panels whose partner is the speaker react; a player with
        // a different partner sees no icon.
        if (panel == nullptr || panel->partnerCharacter != characterRow) continue;
        panel->pendingIconKind = 0;
        panel->pendingIconValue = 0;
    }
    return posted;
}

int LoadHudIconTextures() {
    int built = 1;
    for (const std::int32_t member : kHudResourceSets) {
        // A set that fails only lowers the result; the remaining sets and the pending icons are
        // still loaded.
        if (GetUiResourceSet(member).Build(1, 0) == 0) built = 0;
    }
    GetCharacterIconTable().LoadPending();
    return built;
}
