/*
 * Builds a player's panel out of five part widgets and implements one of them, the vitals, with
 * portrait, health gauge and up to four stock bars. The panel sets its position, hands it to the
 * parts and then passes Update and Draw on to them with the same slot. The vitals carry the
 * previous slot's record forward, read the player's unit and feed the gauges by setting their
 * pending fields before calling Update. Draw works from the recorded slot. The portrait is loaded
 * once, in Init, and kept until the widget is released.
 */
#include "ui/battle/hud_player_panel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/unit/unit.h"
#include "ui/battle/hud_gauge.h"
#include "ui/battle/hud_panel_indicators.h"
#include "ui/battle/portrait_pack_format.h"

namespace {

constexpr std::int32_t kHudLayer = 5;
constexpr std::int32_t kFrameEntry = 116;
// The characters the panel has pictures for.
constexpr std::int32_t kLastCharacter = 73;
// In special-state mode 13 the first two stock bars show the minutes left over them.
constexpr float kOverlayThreshold = 10.0f;
constexpr float kOverlayMinute = 60.0f;

// Releases the widget's resources before deleting the object. The pointer is taken by reference,
// so DeleteUiObject is handed the owner's own variable and not a copy.
template <class T>
void DeleteWidget(T*& widget) {
    if (widget == nullptr) return;
    widget->Release();
    DeleteUiObject(widget);
}

S2DBox HudSource(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The player's entry in the battle's player records, or null (network entry 2 has none).
const SBattlePlayerBlock* PlayerBlock(std::uint32_t entry) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || entry >= std::size(record->battle.players)) return nullptr;
    return &record->battle.players[entry];
}

// The portrait image of the player's character and costume: the entry row's variant names a variant row
// whose first value picks the image.
std::int32_t PortraitIndex(std::uint32_t entry) {
    // Follows three links, from player block to entry row to variant row, and checks every index
    // against its table before using it. A failed check gives -1, which FindPortraitImage answers
    // with an empty image.
    const SBattlePlayerBlock* block = PlayerBlock(entry);
    const CParamDatabase* db = GetParamDatabase();
    if (block == nullptr || db == nullptr) return -1;
    const std::uint32_t character = block->character.entryRow;
    const std::uint32_t variant = block->character.costumeSlot;
    if (character >= std::size(db->entryRows) || variant >= EntryRow::kMaxVariants) return -1;
    const std::uint16_t row = db->entryRows[character].variantIds[variant];
    if (row >= std::size(db->variantRows)) return -1;
    return PortraitImageIndex(db->variantRows[row].value0);
}

}  // namespace

// The table is gone when this returns, yet the caller still reads the item. The item therefore has
// to refer to the pack's bytes, and the pack must outlive it.
CTexturePack::SItem FindPortraitImage(const void* pack, std::uint32_t size, std::int32_t k) {
    CTexturePack table;
    if (pack == nullptr || k < 0 || table.Read(pack, size) == 0) return {nullptr, 0};
    return table.GetItem(static_cast<std::uint32_t>(k));
}

// ---- vitals ----

CHudPlayerVitals::~CHudPlayerVitals() {
    FreeAll();
}

int CHudPlayerVitals::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeAll();
    slotCount = count;
    player = playerIndex;
    ring = AllocRing<SRecord>(count);
    if (ring != nullptr) {
        // Row 0 is a character that Draw accepts, so the slots need an explicit marker until an
        // update finds the real one.
        for (std::int32_t i = 0; i < count; ++i) ring[i].character = kNoCharacter;
    }
    const bool split = IsHudSplitScreen();
    health = NewUiObject<CHudGauge>(0);
    if (health != nullptr) {
        health->x = x + Scaled(split ? 122 : 131, scale);
        health->y = y - Scaled(2, scale);
        health->scale = scale;
        health->Init(count, playerIndex);
    }
    for (std::int32_t j = 0; j < kStockBars; ++j) {
        // A reference to the array element, so the assignment stores the new bar in the widget. A
        // failed allocation leaves a null there, and the loops over the bars test for it.
        CHudGauge*& bar = stock[j];
        bar = NewUiObject<CHudGauge>(2);
        if (bar == nullptr) continue;
        // Before scaling, the bars stand 54 apart and each one pixel higher than the last: in
        // split screen at x 122, 176, 230, 284 and y 22, 21, 20, 19.
        bar->x = x + Scaled((split ? 122 : 127) + 54 * j, scale);
        bar->y = y + Scaled(22 - j, scale);
        bar->scale = scale;
        bar->Init(count, playerIndex);
    }
    return LoadPortrait();
}

// The portrait is optional: without an allocator or a pack this still reports success, and Draw
// leaves the picture out. The image is chosen from the character and costume at Init and does not
// follow a later change of the recorded character.
int CHudPlayerVitals::LoadPortrait() {
    const std::int32_t k = PortraitIndex(GetHudPlayerEntryIndex(player));
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    if (files == nullptr) return 1;
    std::uint32_t size = 0;
    void* pack = LoadFileById(kPortraitPackFileId, files, &size);
    if (pack == nullptr) return 1;
    const CTexturePack::SItem image = FindPortraitImage(pack, size, k);
    if (image.data != nullptr) portrait = CreateTextureFromFileImage(image.data, image.size, 0);
    // Freed only after the texture has been created, because the image data is read out of the
    // pack.
    files->Free(pack);
    // Failure means just one thing: an image was found but no texture could be made from it.
    return image.data == nullptr || portrait != nullptr ? 1 : 0;
}

void CHudPlayerVitals::FreeAll() {
    FreeUiMemory(ring);
    ring = nullptr;
    // Drops the widget's reference to the texture before the pointer is forgotten.
    if (portrait != nullptr) portrait->Release();
    portrait = nullptr;
    for (CHudGauge*& bar : stock) DeleteWidget(bar);
    DeleteWidget(health);
    slotCount = 0;
}

void CHudPlayerVitals::Release() {
    FreeAll();
}

const CHudPlayerVitals::SRecord* CHudPlayerVitals::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

void CHudPlayerVitals::Update(float dt, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    SRecord& record = ring[slot];
    // Starts from the previous slot, so whatever this update leaves unset keeps its last value.
    // Adding slotCount keeps the dividend from going negative: with 3 slots, slot 0 copies from (0
    // + 3 - 1) % 3 = 2.
    record = ring[(slot + slotCount - 1) % slotCount];
    const CBattlePlayer* entry = GetHudPlayerEntry(player);
    const CUnit* unit = GetHudPlayerUnit(player);
    // Without an entry, officer or unit the slot remains a plain copy and the gauges are not
    // updated.
    if (entry == nullptr || entry->officer == nullptr || unit == nullptr) return;

    const COfficer* officer = entry->officer;
    // An officer with the player-side bit but without the player-officer bit is shown by its own
    // row. Otherwise the row comes from the battle's player record, and if there is none the
    // carried character stays.
    if ((officer->state & COfficer::kStatePlayerSide) != 0 &&
        (officer->state & COfficer::kStatePlayerOfficer) == 0) {
        record.character = officer->entryRow;
    } else if (const SBattlePlayerBlock* block = PlayerBlock(GetHudPlayerEntryIndex(player))) {
        record.character = block->character.entryRow;
    }

    if (health != nullptr) {
        health->pending.value = static_cast<float>(unit->status.health);
        health->pending.max = static_cast<float>(unit->status.maxHealth);
        health->pending.flag = 1;
        health->Update(dt, slot);
    }

    const std::int32_t most = unit->status.specialGaugeMax;
    const std::int32_t stocks = unit->status.specialGauge;
    if (most > 0) {
        // The panel has four bars: a larger maximum shows its first four stocks.
        record.stockBars = std::min(most / kStockPoints, kStockBars);
        for (std::int32_t i = 0; i < record.stockBars; ++i) {
            CHudGauge* bar = stock[i];
            if (bar == nullptr) continue;
            // Each bar takes its share of the total, capped at one full stock. With two and a half
            // stocks, bars 0 and 1 are full, bar 2 is half full and bar 3 receives a negative
            // value, as there is no lower limit here.
            bar->pending.value = static_cast<float>(std::min(stocks - kStockPoints * i, kStockPoints));
            bar->pending.max = static_cast<float>(kStockPoints);
            bar->pending.flag = i;
            // The overlay is cleared in every update and set again below only while its condition
            // holds, so it vanishes by itself when the mode ends.
            bar->pendingExtra = {};
            bar->Update(dt, slot);
        }
    }
    if (unit->specialStateTimer > kOverlayThreshold &&
        unit->specialStateMode == CUnit::kSpecialStateStockOverlay) {
        // The extra minute makes bar 0 count the minute in progress. With 90 seconds left this is
        // 2.5, so bar 0 gets 2.5 and bar 1 gets 1.5.
        const float minutes = (unit->specialStateTimer + kOverlayMinute) / kOverlayMinute;
        for (std::int32_t i = 0; i < 2; ++i) {
            if (stock[i] == nullptr) continue;
            const float shown = minutes - static_cast<float>(i);
            stock[i]->pendingExtra =
                shown > 0.0f ? CHudGauge::SExtra{1, shown, 1.0f} : CHudGauge::SExtra{0, 0.0f, 1.0f};
        }
    }
    const std::int32_t dim = unit->stockLock != 0 ? 1 : 0;
    for (std::int32_t i = 0; i < record.stockBars; ++i) {
        if (stock[i] != nullptr) stock[i]->pendingDim = dim;
    }
    // Again, so that the overlay and the dimming are recorded in this frame.
    if (most > 0) {
        for (std::int32_t i = 0; i < record.stockBars; ++i) {
            if (stock[i] != nullptr) stock[i]->Update(dt, slot);
        }
    }
}

void CHudPlayerVitals::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    // Without a character in 0..73 nothing is drawn, the gauges included.
    if (record == nullptr || record->character < 0 || record->character > kLastCharacter) return;
    const bool split = IsHudSplitScreen();
    const float depth = LayerToDepth(kHudLayer);
    DrawSpriteAt(GetUiSetB().texture,
                 {x + Scaled(split ? 15 : 21, scale), y, Scaled(128, scale), Scaled(96, scale)},
                 HudSource(kFrameEntry), nullptr, depth, 0, 1);
    if (portrait != nullptr) {
        DrawSpriteAt(portrait,
                     {x + Scaled(split ? 20 : 25, scale), y + Scaled(7, scale), Scaled(kPortraitWidth, scale),
                      Scaled(kPortraitHeight, scale)},
                     {0, 0, kPortraitWidth, kPortraitHeight}, nullptr, depth, 0, 1);
    }
    if (health != nullptr) {
        // Recorded by the next update.
        health->pendingDim = IsPlayerUnitInSpecialState(player) ? 1 : 0;
        health->Draw(slot);
    }
    for (std::int32_t i = 0; i < record->stockBars; ++i) {
        if (stock[i] == nullptr) continue;
        // Only a reset for the next frame: Update sets the dimming again from stockLock before its
        // second pass over the bars.
        stock[i]->pendingDim = 0;
        stock[i]->Draw(slot);
    }
}

// ---- panel ----

CHudPlayerPanel::~CHudPlayerPanel() {
    FreeAll();
}

namespace {

template <class T>
T* MakePart(const CHudWidget& panel, std::int32_t count, std::int32_t playerIndex) {
    T* part = NewUiObject<T>();
    if (part == nullptr) return nullptr;
    // Position and scale must be set before Init, because the vitals work out the places of their
    // gauges from them there and do not move them afterwards.
    part->x = panel.x;
    part->y = panel.y;
    part->scale = 1.0f;
    // The result is not looked at, so a part stays in the panel even when its Init reports
    // failure, as the vitals do when the portrait texture cannot be made.
    part->Init(count, playerIndex);
    return part;
}

}  // namespace

int CHudPlayerPanel::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeAll();
    slotCount = count;
    player = playerIndex;
    scale = 1.0f;
    if (!IsHudSplitScreen()) {
        x = 91;
        y = 54;
    } else {
        x = 96;
        // In split screen the second player's panel lies 308 lower.
        y = playerIndex == 0 ? 54 : 362;
    }
    vitals = MakePart<CHudPlayerVitals>(*this, count, playerIndex);
    specialGauges = MakePart<CHudSpecialGauges>(*this, count, playerIndex);
    effectIcons = MakePart<CHudEffectTimerIcons>(*this, count, playerIndex);
    moveLabel = MakePart<CHudMoveNameLabel>(*this, count, playerIndex);
    lockIcon = MakePart<CHudLockIconWidget>(*this, count, playerIndex);
    // Reports success even if a part could not be allocated; Update and Draw test each part for
    // null.
    return 1;
}

void CHudPlayerPanel::FreeAll() {
    // The parts go in the reverse of the order in which Init made them.
    DeleteWidget(lockIcon);
    DeleteWidget(moveLabel);
    DeleteWidget(effectIcons);
    DeleteWidget(specialGauges);
    DeleteWidget(vitals);
}

void CHudPlayerPanel::Release() {
    FreeAll();
    slotCount = 0;
}

void CHudPlayerPanel::Update(float dt, std::int32_t slot) {
    if (GetHudPlayerEntry(player) == nullptr) return;
    if (vitals != nullptr) vitals->Update(dt, slot);
    if (effectIcons != nullptr) effectIcons->Update(dt, slot);
    if (moveLabel != nullptr) moveLabel->Update(dt, slot);
    if (specialGauges != nullptr) specialGauges->Update(dt, slot);
    if (lockIcon != nullptr) lockIcon->Update(dt, slot);
}

void CHudPlayerPanel::Draw(std::int32_t slot) {
    // The order differs from that in Update: the label is drawn first and the lock icon last. The
    // player entry is not tested here, so a part has to judge from its own record whether to show
    // anything, as the vitals do by the character.
    if (moveLabel != nullptr) moveLabel->Draw(slot);
    if (effectIcons != nullptr) effectIcons->Draw(slot);
    if (vitals != nullptr) vitals->Draw(slot);
    if (specialGauges != nullptr) specialGauges->Draw(slot);
    if (lockIcon != nullptr) lockIcon->Draw(slot);
}
