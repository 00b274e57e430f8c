/*
 * Draws and runs the companion list, the character card and the unlock rows, and looks up the data
 * behind them. The SCompanionRow functions turn a companion index into values from the parameter
 * tables and the progress record, with a fixed fallback for a bad index. The list sorts companions
 * into tier buckets and cuts these into rows, so that a row and a column name one member. The
 * unlock window builds a reward table in tier order, which its reveal relies on. Both must be
 * filled before their cursor and selection mean anything.
 */
#include "ui/menu/screens/companion_windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "app/application.h"
#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// Companion row (12849/5): u16 entry id, the three record-slot equipment entries, the milestone flag byte.
constexpr std::size_t kRowEntryAt = 0;
// Three one-byte ids fill offsets 2 to 4, directly before the milestone byte at 5.
constexpr std::size_t kRowSlotsAt = 2;
constexpr std::size_t kRowMilestonesAt = 5;
// An entry id of this or more ends a companion's slot list.
constexpr std::int32_t kSlotListEnd = 100;
// Entry rows searched for the companion's name, and the character names there are.
constexpr std::uint32_t kNamedEntryRows = 74;
constexpr std::uint32_t kCharacterNameCount = 290;
constexpr int kCharacterNameKind = 3;
constexpr int kCharacterNameSection = 0;
constexpr int kMaterialNameKind = 1;
constexpr int kMaterialNameSection = 4;
// Item table (12854/1): the 64-bit character mask, the condition type and its 16-bit value.
constexpr std::size_t kItemMaskAt = 4;
constexpr std::size_t kItemConditionAt = 13;
constexpr std::size_t kItemValueAt = 14;
constexpr std::uint32_t kBondCondition = 5;
constexpr std::uint32_t kBondConditionB = 21;
// Milestone bits of tiers 1..4.
constexpr std::uint8_t kMilestoneBits[4] = {0x10, 0x02, 0x04, 0x08};
constexpr std::uint32_t kMilestoneTexts = 370;
constexpr std::uint32_t kItemText = 376;
constexpr std::int32_t kCharacterRecordCount = 47;

// UI atlas entries.
constexpr std::int32_t kTierLabelEntry = 161;
constexpr std::int32_t kTierNameEntry = 166;
constexpr std::int32_t kCursorEntry = 12;
constexpr std::int32_t kBadgeArrowEntry = 60;
constexpr std::int32_t kBadgeHighlightEntry = 0;
constexpr std::int32_t kStampEntry = 84;
constexpr std::int32_t kItemIconEntry = 209;
constexpr std::int32_t kEntryIconEntry = 210;
constexpr std::int32_t kMilestoneIconEntry = 211;
constexpr int kSpanish = 4;
constexpr std::int32_t kTextColour = 15;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kMenuBank = 0;
constexpr std::int32_t kMoveSound = 0;
constexpr std::int32_t kStampSound = 10;

const char kNobodyMet[] = "まだあなたに仲間は誰もいません.\n（仮メッセージ）";

// The clamp matters because the value is shifted into the top byte: 256 would shift out entirely
// and turn an opaque sprite invisible.
std::uint32_t WithAlpha(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// The atlas entry stretched over (x, y, w, h); nothing for an entry the atlas lacks.
void DrawAtlas(std::int32_t entryIndex, float x, float y, float w, float h, std::uint32_t colour,
               std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(entryIndex);
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture, {x, y, x + w, y + h}, {entry.x, entry.y, entry.width, entry.height}, &colour,
               layer, 0, 1);
}

// A mirrored copy, for the arrow rectangle.
void DrawAtlasMirrored(std::int32_t entryIndex, float x, float y, float w, float h, std::uint32_t colour,
                       std::int32_t layer) {
    // Starting at the right edge with a negative width swaps the left and right sides of the
    // target, so the sprite flips while covering the same area.
    DrawAtlas(entryIndex, x + w, y, -w, h, colour, layer);
}

void DrawLine(std::int32_t x, std::int32_t y, const char* text, std::int32_t maxWidth, std::int32_t wrap,
              std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = kTextColour;
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.applyMask =
        CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.maxWidth = maxWidth;
    params.wrap = wrap;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

// Null stands for a missing database, an index out of range or a table shorter than the companion
// count. The SCompanionRow readers each turn it into their own fallback value.
const std::uint8_t* CompanionRowBytes(std::int32_t companion) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || companion < 0 || companion >= kCompanionCount ||
        static_cast<std::size_t>(companion) >= db->file12849Table5.size())
        return nullptr;
    return db->file12849Table5[static_cast<std::size_t>(companion)].data();
}

// Low byte first: the bytes 0x34, 0x12 give 0x1234. Reading bytewise also avoids any alignment
// demand on the table data.
std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Byte i supplies bits 8i to 8i + 7, so character 10 is bit 2 of the second mask byte. Callers
// shift the result by a character number, which must be below 64.
std::uint64_t ItemMask(const std::uint8_t* row) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 8; ++i) mask |= std::uint64_t{row[kItemMaskAt + i]} << (8 * i);
    return mask;
}

// A bond condition (types 5 and 21) asking for the tier: its value, as the bonus leaves it, is tier + 1.
bool IsBondCondition(const CParamDatabase& db, std::uint32_t type, std::uint32_t value, std::int32_t tier,
                     bool alsoB) {
    // Type 21 counts only if the caller asks for it: the entry rows do, the item rows do not. The
    // value is one above the tier, so tier 2 is matched by a value of 3 after the bonus.
    if (type != kBondCondition && !(alsoB && type == kBondConditionB)) return false;
    return db.ApplyBonusPercent(type, value) == static_cast<std::uint32_t>(tier + 1);
}

void PlayMenuSound(std::int32_t id) {
    GetSeManager().PlaySe(kMenuBank, id, 1);
}

}  // namespace

void DrawCompanionPointer(const SWindowRect& rect, bool turned, std::uint32_t colour, std::int32_t layer,
                          std::int32_t additive) {
    const auto x = static_cast<float>(rect.x);
    const auto y = static_cast<float>(rect.y);
    // The blend state is set on the layer and not on the sprite, so it must be put back after the
    // draw or later sprites on that layer would be drawn additively too.
    if (additive != 0) LinkUiBlendState(kUiBlendAdditive, layer);
    // Half a turn: both axes mirrored.
    if (turned)
        DrawAtlas(kCursorEntry, x + 32.0f, y + 32.0f, -32.0f, -32.0f, colour, layer);
    else
        DrawAtlas(kCursorEntry, x, y, 32.0f, 32.0f, colour, layer);
    if (additive != 0) LinkUiBlendState(kUiBlendNormal, layer);
}

std::int32_t GetBondTier(std::uint32_t value) {
    return static_cast<std::int32_t>(GetPointsTier(value));
}

// ---- companion rows ----

std::uint32_t SCompanionRow::EntryId(std::int32_t companion) {
    // The fallback 0xFFFF is not a usable row number in itself; a caller has to check the id
    // against the size of entryRows before indexing, as CCompanionList::DrawRow does.
    const std::uint8_t* row = CompanionRowBytes(companion);
    return row != nullptr ? LoadU16(row + kRowEntryAt) : 0xFFFFu;
}

std::int32_t SCompanionRow::SlotEntry(std::int32_t companion, std::int32_t slot) {
    const std::uint8_t* row = CompanionRowBytes(companion);
    if (row == nullptr || slot < 0 || slot >= kSlotCount) return kEmptySlot;
    // The walk covers the slots before the wanted one as well, because an end mark hides
    // everything after it. With the bytes 5, 120, 7, slots 1 and 2 are both empty; with 5, 255, 7,
    // only slot 1 is, and slot 2 still gives 7.
    for (std::int32_t s = 0; s <= slot; ++s) {
        const std::int32_t entry = row[kRowSlotsAt + static_cast<std::size_t>(s)];
        // 255 is an empty slot; any other id of 100 or more ends the list.
        if (entry != kEmptySlot && entry >= kSlotListEnd) return kEmptySlot;
    }
    return row[kRowSlotsAt + static_cast<std::size_t>(slot)];
}

std::uint8_t SCompanionRow::MilestoneFlags(std::int32_t companion) {
    const std::uint8_t* row = CompanionRowBytes(companion);
    return row != nullptr ? row[kRowMilestonesAt] : 0;
}

// These are the raw points, not a tier; GetBondTier converts them. A missing record or a bad index
// reads as 0 points.
std::uint32_t SCompanionRow::BondValue(std::int32_t companion) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || companion < 0 || companion >= kCompanionCount) return 0;
    return record->collections.keys[companion].points;
}

// Being met depends on the availability flags in the owned table, not on points. FillFromProgress
// goes by points instead, so the two tests can differ for the same companion.
bool SCompanionRow::IsMet(std::int32_t companion) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && companion >= 0 && companion < kCompanionCount &&
           IsContentAvailable(record->collections.owned[companion].flags);
}

const char* SCompanionRow::Name(std::int32_t companion) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || companion < 0 || companion >= kCompanionCount) return "";
    const char* name = "";
    const std::uint32_t rows = std::min<std::uint32_t>(kNamedEntryRows, std::size(db->entryRows));
    for (std::uint32_t e = 0; e < rows; ++e) {
        const EntryRow& row = db->entryRows[e];
        // There is no break after a match, so the last matching row among those searched decides
        // the name. If that row has a text id out of range, the name falls back to an empty string
        // even when an earlier row had one.
        if (row.key != static_cast<std::uint32_t>(companion)) continue;
        name = row.nameTextId < kCharacterNameCount
                   ? GetTableText(kCharacterNameKind, kCharacterNameSection, row.nameTextId)
                   : "";
    }
    return name;
}

// Unlike Name, this searches the whole entry table and returns the first row with the companion's
// key, or -1 when there is none.
std::int32_t SCompanionRow::KeyedEntryRow(std::int32_t companion) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || companion < 0 || companion >= kCompanionCount) return -1;
    for (std::uint32_t e = 0; e < std::size(db->entryRows); ++e)
        if (db->entryRows[e].key == static_cast<std::uint32_t>(companion)) return static_cast<std::int32_t>(e);
    return -1;
}

// ---- CCharacterInfoWindow ----

void CCharacterInfoWindow::OnDraw(std::int32_t drawLayer) {
    if (companionIndex < 0 || companionIndex >= kNoCompanion) return;
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    DrawPanel(left, top, 456, 112, &kWhite, drawLayer, 0);
    const auto portrait = static_cast<std::int32_t>(GetCharacterDisplayId(static_cast<std::uint32_t>(companionIndex)));
    DrawCharacterPortrait(GetPortraitSheet(), portrait, left + 26, top + 7, 80, 96, nullptr, drawLayer);
    DrawStyledPanel(left + 105, top + 5, 332, 52, &kWhite, drawLayer, 0, 0);
    DrawLine(left + 123, top + 19, SCompanionRow::Name(companionIndex), -1, 0, drawLayer);
    DrawStyledPanel(left + 105, top + 55, 332, 52, &kWhite, drawLayer, 0, 0);
    DrawLine(left + 123, top + 69, GetSystemText(kTierCaptionText), 216, 0, drawLayer);
    // A tier set from outside within the valid range overrides the one worked out from the
    // record's points; any other value means the present tier is shown.
    const std::int32_t shown = tier >= 0 && tier < kCompanionTierCount
                                   ? tier
                                   : GetBondTier(SCompanionRow::BondValue(companionIndex));
    // The Spanish sprite for tier 4 is squeezed from 96 to 84 pixels and moved 4 to the right. The
    // reward rows make the same exception at their smaller size.
    const bool narrow = GetLanguageIndex() == kSpanish && shown == 4;
    DrawAtlas(kTierNameEntry + shown, static_cast<float>(left + (narrow ? 341 : 337)), static_cast<float>(top + 65),
              narrow ? 84.0f : 96.0f, 32.0f, kWhite, drawLayer);
}

// ---- CCompanionList ----

CCompanionList::CCompanionList() {
    std::fill(std::begin(badges), std::end(badges), kNoBadge);
    for (SRow& row : rowTable) row = {kUnusedTier, 0, 0};
    for (auto& tier : members) std::fill(std::begin(tier), std::end(tier), -1);
    statusWindow.x = 800;
    statusWindow.y = 300;
}

std::int32_t CCompanionList::OnCreate() {
    CListView::OnCreate();
    // The bank and the sound id are packed into one number, 128 ids to a bank; bank 0 with sound 0
    // gives 0.
    cursorSound = kMenuBank * 128 + kMoveSound;
    pageUpButton = -1;
    pageDownButton = -1;
    statusWindow.x = 800;
    statusWindow.y = 300;
    return statusWindow.Create() != 0 ? 1 : 0;
}

void CCompanionList::OnDestroy() {
    // The pointer leads into the progress record, which this window does not own, so it is dropped
    // before the status window goes.
    statusWindow.progress = nullptr;
    statusWindow.Destroy();
    CListView::OnDestroy();
}

void CCompanionList::ClearMembers() {
    memberCount = 0;
    std::fill(std::begin(tierCount), std::end(tierCount), 0);
    for (auto& tier : members) std::fill(std::begin(tier), std::end(tier), -1);
}

// Neither index is checked here. The tier must be below kCompanionTierCount, and a companion may
// be added only once after ClearMembers; both fill methods keep to that by visiting each index
// once.
void CCompanionList::Append(std::int32_t companion, std::uint32_t value) {
    const std::int32_t tier = GetBondTier(value);
    members[tier][tierCount[tier]++] = companion;
    ++memberCount;
}

void CCompanionList::BuildRows() {
    for (SRow& row : rowTable) row = {kUnusedTier, 0, 0};
    builtRows = 0;
    // Going down from the highest tier puts the closest companions at the top. Each tier starts a
    // new row: kColumns + 1 members give one full row with sub 0 and a row of one with sub 1.
    // Members beyond kMaxRowsPerTier or kMaxRows stay in the buckets but get no row, so they
    // cannot be selected.
    for (std::int32_t tier = kCompanionTierCount - 1; tier >= 0; --tier) {
        std::int32_t remaining = tierCount[tier];
        for (std::int32_t sub = 0; remaining > 0 && sub < kMaxRowsPerTier && builtRows < kMaxRows; ++sub) {
            const std::int32_t inRow = std::min(kColumns, remaining);
            rowTable[builtRows++] = {tier, sub, inRow};
            remaining -= inRow;
        }
    }
    // The base list scrolls by its own rows and visibleRows, which must follow the table. The
    // cursor goes back to the start since its old position may no longer exist.
    rows = builtRows;
    visibleRows = GetVisibleRows();
    cursor = 0;
    topRow = 0;
    memberCursor = 0;
}

// Lists each companion with any points at all. Null records are allowed and give an empty list,
// for which OnDraw shows a message.
void CCompanionList::FillFromProgress(const SCollectionKey* records) {
    ClearMembers();
    if (records != nullptr) {
        for (std::int32_t c = 0; c < kCompanionCount; ++c)
            if (records[c].points != 0) Append(c, records[c].points);
    }
    BuildRows();
}

void CCompanionList::FillGained(const SCollectionKey* current, const SCollectionKey* previous,
                                std::int32_t /*ignored*/, const std::int32_t* badgeValues) {
    ClearMembers();
    if (current != nullptr && previous != nullptr) {
        for (std::int32_t c = 0; c < kCompanionCount; ++c) {
            // Both values are capped before they are compared, so points gained beyond
            // kBondValueCap do not count: a companion going from the cap to the cap + 5 is not
            // listed. The tier is still taken from the uncapped points.
            const std::uint32_t now = std::min<std::uint32_t>(current[c].points, kBondValueCap);
            const std::uint32_t before = std::min<std::uint32_t>(previous[c].points, kBondValueCap);
            if (now > before) Append(c, current[c].points);
        }
    }
    // The values are indexed by companion, not by list position, and must cover all
    // kCompanionCount of them. Each is cut to a byte, so -1 is stored as 255. Passing null leaves
    // the badge state as it was.
    if (badgeValues != nullptr) {
        badgeMode = 1;
        for (std::int32_t c = 0; c < kCompanionCount; ++c) badges[c] = static_cast<std::uint8_t>(badgeValues[c]);
    }
    BuildRows();
}

std::int32_t CCompanionList::MemberAt(std::int32_t row, std::int32_t column) const {
    if (row < 0 || row >= builtRows || column < 0 || column >= rowTable[row].memberCount) return kNoCompanion;
    const SRow& r = rowTable[row];
    // A row stores only its tier and its place within that tier, so the bucket index is rebuilt
    // here: column 1 of sub-row 2 is member 2 * kColumns + 1. Any position outside the table
    // yields kNoCompanion, which callers must test for.
    const std::int32_t index = r.subRow * kColumns + column;
    if (r.tier < 0 || r.tier >= kCompanionTierCount || index >= kCompanionCount) return kNoCompanion;
    const std::int32_t companion = members[r.tier][index];
    return companion >= 0 ? companion : kNoCompanion;
}

// Scans in display order, and either output may be null. When the companion has no row, the
// outputs are left untouched.
bool CCompanionList::FindCompanion(std::int32_t index, std::int32_t* row, std::int32_t* column) const {
    for (std::int32_t r = 0; r < builtRows; ++r) {
        for (std::int32_t k = 0; k < rowTable[r].memberCount; ++k) {
            if (MemberAt(r, k) != index) continue;
            if (row != nullptr) *row = r;
            if (column != nullptr) *column = k;
            return true;
        }
    }
    return false;
}

// The return value is the top row in either case and does not tell whether the companion was
// found; if it was not, the cursor stays where it is.
std::int32_t CCompanionList::SelectCompanion(std::int32_t index) {
    std::int32_t row = 0;
    std::int32_t column = 0;
    if (index < 0 || index >= kCompanionCount || !FindCompanion(index, &row, &column)) return topRow;
    memberCursor = column;
    SetCursor(row);
    return topRow;
}

// On an empty list the cursor is 0 but no row exists, so MemberAt answers kNoCompanion.
std::int32_t CCompanionList::GetSelected() const {
    return MemberAt(cursor, memberCursor);
}

bool CCompanionList::GetCursorRect(SWindowRect* out) const {
    if (out == nullptr || cursor < topRow) return false;
    // The 60-pixel step matches the portraits in DrawRow, which start at 222, so the sprite sits
    // just inside the portrait's upper left corner. For column 2 on the first visible row it is at
    // 346, 165 from the window's origin.
    const std::int32_t shown = cursor - topRow;
    *out = {GetScreenX() + 226 + 60 * memberCursor, GetScreenY() + 165 + kRowHeight * shown, 32, 32};
    return true;
}

bool CCompanionList::GetArrowRect(SWindowRect* out) const {
    if (out == nullptr || cursor < topRow) return false;
    // This is 20 pixels right of and 34 below the cursor rectangle, which puts the second sprite
    // in the portrait's lower right corner.
    const std::int32_t shown = cursor - topRow;
    *out = {GetScreenX() + 246 + 60 * memberCursor, GetScreenY() + 199 + kRowHeight * shown, 32, 32};
    return true;
}

std::int32_t CCompanionList::OnUpdate(float step) {
    if (!IsFullyActive()) return 0;
    // Rows differ in length, so after a vertical move the column is pulled back onto the new row:
    // from column 5 to a row of three members it becomes 2. This has to come before the horizontal
    // step, which takes its limit from the new row.
    if (rows > 0 && MoveCursor() != 0) {
        const std::int32_t last = std::max(rowTable[cursor].memberCount - 1, 0);
        memberCursor = std::min(memberCursor, last);
    }
    const std::int32_t inRow = rows > 0 ? rowTable[cursor].memberCount : 0;
    if (inRow <= 0) {
        memberCursor = 0;
    } else if (ClampCursorByPad(&memberCursor, 0, inRow - 1, player, kPadLL, kPadLR, 1, 1, 1) != 0) {
        PlayMenuSound(kMoveSound);
    }
    statusWindow.Update(step);
    // With step counted in sixtieths of a second the clock runs in seconds and stays below 1; 45
    // steps move it by 0.75. It stands still while the list is not fully active, because of the
    // return above.
    blinkClock += step / 60.0f;
    while (blinkClock >= 1.0f) blinkClock -= 1.0f;
    return 0;
}

void CCompanionList::OnDraw(std::int32_t drawLayer) {
    // DrawRow marks each tier whose label it has drawn, so the marks must be cleared for every
    // draw. The label then appears on the tier's first visible row, even if its real first row has
    // scrolled off.
    std::fill(std::begin(tierHeaderDrawn), std::end(tierHeaderDrawn), 0);
    if (memberCount == 0) {
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.layer = drawLayer;
        DrawText(GetScreenX() + 100, GetScreenY() + 200, kNobodyMet, &params);
        return;
    }
    CListView::OnDraw(drawLayer);
}

void CCompanionList::DrawBackground(std::int32_t drawLayer) {
    DrawPanel(GetScreenX() + 90, GetScreenY() + 150, 634, 468, &kWhite, drawLayer, 0);
}

void CCompanionList::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t row = topRow + visibleIndex;
    if (row < 0 || row >= builtRows) return;
    const SRow& r = rowTable[row];
    const std::int32_t left = GetScreenX();
    const std::int32_t rowTop = GetScreenY() + kRowHeight * visibleIndex;
    // One connected plate per tier: alone, first, middle or last of its group.
    const bool firstOfTier = row == 0 || rowTable[row - 1].tier != r.tier;
    const bool lastOfTier = row + 1 >= builtRows || rowTable[row + 1].tier != r.tier;
    // Styles 0 to 3 mean alone, first, middle and last. First plates start at 155 and are 88 high,
    // later ones start at 169 and are 74 high, so both end at 243 below the row's origin and
    // neighbours join up.
    std::int32_t style = firstOfTier ? (lastOfTier ? 0 : 1) : (lastOfTier ? 3 : 2);
    std::int32_t plateTop = rowTop + 155;
    std::int32_t plateHeight = style <= 1 ? 88 : 74;
    if (style >= 2) plateTop += 14;
    // The plate in the last visible place is cut by 14 pixels, ending at 229 below the row's
    // origin instead of 243.
    if (visibleIndex == kMaxVisible - 1) plateHeight -= 14;
    DrawStyledPanel(left + 116, plateTop, 602, plateHeight, &kWhite, drawLayer, style, 0);
    if (r.tier >= 0 && r.tier < kCompanionTierCount && tierHeaderDrawn[r.tier] == 0) {
        tierHeaderDrawn[r.tier] = 1;
        DrawAtlas(kTierLabelEntry + r.tier, static_cast<float>(left + 120), static_cast<float>(rowTop + 159), 96.0f,
                  24.0f, kWhite, drawLayer);
        DrawAtlas(kTierNameEntry + r.tier, static_cast<float>(left + 132), static_cast<float>(rowTop + 183), 96.0f,
                  32.0f, kWhite, drawLayer);
    }
    const float pulse = std::fabs(std::sin(std::numbers::pi_v<float> * blinkClock));
    for (std::int32_t k = 0; k < r.memberCount; ++k) {
        const std::int32_t companion = MemberAt(row, k);
        if (companion >= kNoCompanion) continue;
        const std::int32_t px = left + 222 + 60 * k;
        const std::int32_t py = rowTop + 163;
        const auto portrait = static_cast<std::int32_t>(GetCharacterDisplayId(static_cast<std::uint32_t>(companion)));
        DrawCharacterPortrait(GetPortraitSheet(), portrait, px, py, 60, 72, nullptr, drawLayer);
        // Badges 0 and 2 bring the bouncing arrow, 1 and 2 the highlight, so 2 shows both. Any
        // badge other than kNoBadge also makes the portrait pulse, by drawing it a second time
        // over itself with a changing alpha.
        const std::uint8_t badge = badges[companion];
        if (badgeMode == 0 || badge == kNoBadge) continue;
        const std::uint32_t glow = WithAlpha(static_cast<std::int32_t>(pulse * 255.0f));
        DrawCharacterPortrait(GetPortraitSheet(), portrait, px, py, 60, 72, &glow, drawLayer);
        if (badge == 0 || badge == 2) {
            // A 0.5-s bounce of 8 pixels.
            const float phase = std::fmod(blinkClock, 0.5f) / 0.5f;
            const float lift = 8.0f * std::fabs(std::sin(std::numbers::pi_v<float> * phase));
            DrawAtlas(kBadgeArrowEntry, static_cast<float>(px + 18), static_cast<float>(py) - 24.0f - lift, 24.0f,
                      24.0f, kWhite, drawLayer);
        }
        if (badge == 1 || badge == 2)
            DrawCursorHighlight(drawLayer, 255, 0, kBadgeHighlightEntry, left + 225 + 60 * k, rowTop + 159, 0.75f);
    }
    // What follows belongs to the selection, so it is drawn once, along with the cursor's own row.
    if (row != cursor) return;
    SWindowRect rect;
    if (showCursor != 0 && GetCursorRect(&rect)) {
        const std::uint32_t alpha = WithAlpha(GetPulseAlpha());
        DrawAtlas(kCursorEntry, static_cast<float>(rect.x), static_cast<float>(rect.y), 32.0f, 32.0f, alpha,
                  drawLayer);
        if (GetArrowRect(&rect))
            DrawAtlasMirrored(kCursorEntry, static_cast<float>(rect.x), static_cast<float>(rect.y), 32.0f, 32.0f,
                              alpha, drawLayer);
    }
    const std::int32_t selected = GetSelected();
    // The limit is the number of character records, so a higher companion index gets neither a
    // card nor a status window. The card goes one layer below the list.
    if (showStatus != 0 && selected < kCharacterRecordCount) {
        DrawCharacterCard(selected, drawLayer - 1);
        const CParamDatabase* db = GetParamDatabase();
        CProgressRecord* record = GetProgressRecord();
        const std::uint32_t entry = SCompanionRow::EntryId(selected);
        // The path runs from companion to entry id, from there to a character number and then to
        // the progress slot, with a bounds check at each table. Clearing the pointer first means
        // that a failed lookup hides the status window instead of showing the previous companion's
        // figures.
        statusWindow.progress = nullptr;
        if (db != nullptr && record != nullptr && entry < std::size(db->entryRows)) {
            const std::uint32_t slot = db->entryRows[entry].character;
            if (slot < std::size(record->characters)) statusWindow.progress = &record->characters[slot];
        }
        if (statusWindow.progress != nullptr) statusWindow.Draw(drawLayer);
    }
}

void CCompanionList::DrawForeground(std::int32_t drawLayer) {
    // The bar is needed only when there are rows out of view.
    if (rows > visibleRows)
        DrawScrollBar(GetScreenX() + 102, GetScreenY() + 162, 444, topRow, visibleRows, rows, nullptr, drawLayer);
}

// ---- CCompanionListWindow ----

std::int32_t CCompanionListWindow::OnCreate() {
    if (list.Create() == 0) return 0;
    listCreated = 1;
    AttachChild(&list);
    return 1;
}

void CCompanionListWindow::OnDestroy() {
    // The flag keeps the list from being destroyed twice, since Fill may have destroyed it already
    // and then failed to create it again.
    if (listCreated != 0) list.Destroy();
    listCreated = 0;
}

void CCompanionListWindow::Fill(const SCollectionKey* current, const SCollectionKey* previous,
                                std::int32_t ignored, const std::int32_t* badgeValues) {
    // The list is rebuilt from scratch rather than emptied, so it has to be attached again as a
    // child. If creation fails, listCreated stays 0 and GetSelected reports kNoCompanion.
    if (listCreated != 0) list.Destroy();
    listCreated = list.Create() != 0 ? 1 : 0;
    if (listCreated == 0) return;
    AttachChild(&list);
    list.player = 0;
    list.FillGained(current, previous, ignored, badgeValues);
}

std::int32_t CCompanionListWindow::GetSelected() const {
    return listCreated != 0 ? list.GetSelected() : kNoCompanion;
}

// ---- CUnlockRowsWindow ----

CUnlockRowsWindow::CUnlockRowsWindow() {
    ClearRows();
}

// Resets only this window's own table. The base list's rows is left alone, so whoever clears the
// table must also bring that count into line, as SetCompanion does.
void CUnlockRowsWindow::ClearRows() {
    rowCount = 0;
    for (SRow& row : rowTable) row = {kNoTier, kKindNone, -1, -1, 0};
}

std::int32_t CUnlockRowsWindow::OnCreate() {
    CListView::OnCreate();
    pageUpButton = -1;
    pageDownButton = -1;
    return 1;
}

void CUnlockRowsWindow::AddRow(std::int32_t tier, std::int32_t kind, std::int32_t id, std::int32_t level,
                               std::int32_t unlocked) {
    // Rows beyond the table's size are dropped silently; the loops in SetCompanion also stop at
    // this limit.
    if (rowCount >= kMaxRows) return;
    rowTable[rowCount++] = {tier, kind, id, level, unlocked};
}

// Builds the rewards tier by tier, and within a tier in the order milestone, items, equipment
// entries. An index out of range leaves the present rows untouched. StartReveal works on this
// table, so it has to be called afterwards.
void CUnlockRowsWindow::SetCompanion(std::int32_t index) {
    if (index < 0 || index >= kCompanionCount) return;
    const CParamDatabase* db = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    companionIndex = index;
    ClearRows();
    const std::int32_t currentTier = GetBondTier(SCompanionRow::BondValue(index));
    const std::uint8_t milestones = SCompanionRow::MilestoneFlags(index);
    const std::int32_t entryRow = SCompanionRow::KeyedEntryRow(index);
    // The initial value fails the range test below, so a companion without an entry row gets no
    // item rows and the mask is never shifted by an invalid amount.
    std::uint32_t character = 0xFFFFFFFFu;
    if (db != nullptr && entryRow >= 0) character = db->entryRows[entryRow].character;
    const bool met = SCompanionRow::IsMet(index);
    std::int32_t target = 0;
    for (std::int32_t c = 0; c < kCompanionTierCount && rowCount < kMaxRows; ++c) {
        // Remembers where the current tier begins. If that tier adds no rows, the position belongs
        // to the next tier that does: with two rows in tier 0, none in tier 1 and the current tier
        // 1, the target is row 2.
        if (c == currentTier) target = rowCount;
        // Tier 0 has no milestone, hence the c - 1, which also serves as the row's kind and later
        // picks its text. Flags of 0x12 give a row at tier 1 with kind 0 and one at tier 2 with
        // kind 1.
        if (c >= 1 && (milestones & kMilestoneBits[c - 1]) != 0) AddRow(c, c - 1, -1, -1, 1);
        if (db != nullptr && character < static_cast<std::uint32_t>(kCharacterRecordCount)) {
            for (std::uint32_t item = 0; item < db->file12854Table1.size() && rowCount < kMaxRows; ++item) {
                const std::uint8_t* row = db->file12854Table1[item].data();
                if (((ItemMask(row) >> character) & 1u) == 0) continue;
                // Item rows are stored as unlocked whatever the tier; DrawRow greys them by
                // comparing tiers.
                if (!IsBondCondition(*db, row[kItemConditionAt], LoadU16(row + kItemValueAt), c, false)) continue;
                AddRow(c, kKindItem, static_cast<std::int32_t>(item), -1, 1);
            }
        }
        if (db == nullptr || record == nullptr || !met) continue;
        for (std::int32_t slot = 0; slot < SCompanionRow::kSlotCount && rowCount < kMaxRows; ++slot) {
            const std::int32_t entry = SCompanionRow::SlotEntry(index, slot);
            if (entry >= SEquipmentEntries::kCount) continue;
            // The slot's matchCounts value is used as the equipment level, and the row appears
            // under the tier which that level's condition asks for. It counts as unlocked only if
            // the entry is obtained and its present level is at least that high.
            const std::int32_t level = record->collections.owned[index].matchCounts[slot];
            std::uint32_t type = 0;
            std::uint32_t value = 0;
            if (!SEquipmentEntries::LevelCondition(entry, level, &type, &value)) continue;
            if (!IsBondCondition(*db, type, value, c, true)) continue;
            const bool unlocked = SEquipmentEntries::IsObtained(entry) && SEquipmentEntries::Level(entry) >= level;
            AddRow(c, kKindEntry, entry, level, unlocked ? 1 : 0);
        }
    }
    rows = rowCount;
    visibleRows = GetVisibleRows();
    cursor = 0;
    topRow = 0;
    if (rowCount == 0) return;
    // The target can equal rowCount when the current tier and those above it add nothing, so it is
    // held to the last row. The return above keeps an empty table from producing -1.
    SetCursor(std::min(target, rowCount - 1));
}

// Selects the rows above previousTier up to and including newTier. They form one unbroken run
// because the table is in tier order, so a first index and a count describe them: row tiers 0, 1,
// 2, 2, 3, 4 with previousTier 1 and newTier 3 give first 2 and count 3. revealMode and
// previousTier must be set beforehand; false means that there is nothing to reveal.
bool CUnlockRowsWindow::StartReveal(std::int32_t newTier) {
    revealFirst = 0;
    revealIndex = 0;
    revealCount = 0;
    revealTimer = 0.0f;
    if (revealMode == 0) return false;
    for (std::int32_t r = 0; r < rowCount; ++r) {
        const std::int32_t tier = rowTable[r].tier;
        if (tier <= previousTier || tier > newTier) continue;
        if (revealCount == 0) revealFirst = r;
        ++revealCount;
    }
    revealIndex = revealFirst;
    return revealCount > 0;
}

bool CUnlockRowsWindow::IsRevealing() const {
    // OnUpdate ends the reveal by setting the timer to kRevealDone, so that constant must not be
    // less than the 90 tested here.
    return revealMode != 0 && revealCount > 0 && revealTimer < 90.0f;
}

std::int32_t CUnlockRowsWindow::OnUpdate(float step) {
    if (IsRevealing()) {
        revealTimer += step;
        // Each row takes kStampFrames, and the sound is kept for rows that really are unlocked.
        // After the last row the timer is parked at kRevealDone; otherwise it restarts at 0 for
        // the next one.
        if (revealTimer >= kStampFrames) {
            if (revealIndex >= 0 && revealIndex < rowCount && rowTable[revealIndex].unlocked != 0)
                PlayMenuSound(kStampSound);
            ++revealIndex;
            revealTimer = revealIndex >= revealFirst + revealCount ? kRevealDone : 0.0f;
        }
        // Returning here holds back the normal list update, so the cursor cannot be moved until
        // the reveal is over.
        return 0;
    }
    return UpdateIfActive(step);
}

// Answers only for the first revealed row, and only if it is an equipment entry not yet unlocked.
// The row keeps no slot number, so the slot is found again by matching both entry id and level;
// the first match wins. The output may be null and is written only on success.
std::int32_t CUnlockRowsWindow::GetRevealedEntrySlot(std::int32_t* slot) const {
    if (revealCount <= 0 || revealFirst < 0 || revealFirst >= rowCount) return 0;
    const SRow& row = rowTable[revealFirst];
    if (row.kind != kKindEntry || row.unlocked != 0) return 0;
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || companionIndex >= kCompanionCount) return 0;
    for (std::int32_t s = 0; s < SCompanionRow::kSlotCount; ++s) {
        if (SCompanionRow::SlotEntry(companionIndex, s) != row.id) continue;
        if (record->collections.owned[companionIndex].matchCounts[s] != row.level) continue;
        if (slot != nullptr) *slot = s;
        return 1;
    }
    return 0;
}

// This rectangle and the arrow's mark opposite corners of the row's plate, which spans 25 to 437
// across and 5 to 85 down: 29, 7 at the upper left and 401, 51 at the lower right.
bool CUnlockRowsWindow::GetCursorRect(SWindowRect* out) const {
    if (out == nullptr || cursor < topRow) return false;
    *out = {GetScreenX() + 29, GetScreenY() + 7 + kRowHeight * (cursor - topRow), 32, 32};
    return true;
}

bool CUnlockRowsWindow::GetArrowRect(SWindowRect* out) const {
    if (out == nullptr || cursor < topRow) return false;
    *out = {GetScreenX() + 401, GetScreenY() + 51 + kRowHeight * (cursor - topRow), 32, 32};
    return true;
}

// The buffer must hold kMessageLimit bytes. It is emptied first, so a bad row or an unknown kind
// leaves an empty string.
void CUnlockRowsWindow::FormatRowText(std::int32_t row, char* out) const {
    if (out == nullptr) return;
    out[0] = '\0';
    if (row < 0 || row >= rowCount) return;
    const SRow& r = rowTable[row];
    if (r.kind >= 0 && r.kind <= 3) {
        const STextArg name = STextArg::String(SCompanionRow::Name(companionIndex));
        // Kinds 0 to 3 map to four consecutive system texts, 370 to 373, each taking the
        // companion's name.
        FormatText(out, kMessageLimit, GetSystemText(kMilestoneTexts + static_cast<std::uint32_t>(r.kind)), &name, 1);
    } else if (r.kind == kKindItem) {
        const STextArg name =
            STextArg::String(GetTableText(kMaterialNameKind, kMaterialNameSection, static_cast<std::uint32_t>(r.id)));
        FormatText(out, kMessageLimit, GetSystemText(kItemText), &name, 1);
    } else if (r.kind == kKindEntry) {
        char marked[kMessageLimit];
        FormatTextWithMarks(static_cast<std::uint32_t>(r.id), static_cast<std::uint32_t>(std::max(r.level, 0)),
                            player, marked);
        // strncpy adds no terminator when the source fills the space, so the last byte is set by
        // hand.
        std::strncpy(out, ConvertColorTags(marked, 0, 0, 0, 0), kMessageLimit - 1);
        out[kMessageLimit - 1] = '\0';
    }
}

void CUnlockRowsWindow::DrawBackground(std::int32_t drawLayer) {
    DrawPanel(GetScreenX(), GetScreenY(), 456, 354, &kWhite, drawLayer, 0);
}

void CUnlockRowsWindow::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t row = topRow + visibleIndex;
    if (row < 0 || row >= rowCount) return;
    const SRow& r = rowTable[row];
    const std::int32_t left = GetScreenX();
    const std::int32_t rowY = GetScreenY() + kRowHeight * visibleIndex;
    const std::int32_t currentTier = GetBondTier(SCompanionRow::BondValue(companionIndex));
    // A row is grey while its tier lies ahead or its reward is still locked; the reveal below can
    // override this.
    bool grey = currentTier < r.tier || r.unlocked == 0;
    // The stamp of the row being revealed grows in over its 30 frames; rows after it wait.
    bool reached = currentTier >= r.tier;
    float stampProgress = 1.0f;
    if (revealMode != 0) {
        // During a reveal, rows up to previousTier get the normal plate. Rows of the run still
        // waiting are grey and unstamped, and the current one is grey while its stamp grows. Once
        // revealIndex has passed a row, it falls back to the settled look.
        if (r.tier <= previousTier) {
            grey = false;
        } else if (revealCount > 0 && row >= revealFirst && row < revealFirst + revealCount) {
            if (row > revealIndex || (row == revealIndex && revealTimer < kRevealDone)) {
                grey = true;
                stampProgress = row == revealIndex ? std::min(revealTimer / kStampFrames, 1.0f) : 0.0f;
                if (row > revealIndex) reached = false;
            }
        }
    }
    DrawStyledPanel(left + 25, rowY + 5, 412, 80, &kWhite, drawLayer, grey ? 4 : 0, 0);
    if (r.tier < kNoTier) {
        DrawAtlas(kTierLabelEntry + r.tier, static_cast<float>(left + 10), static_cast<float>(rowY + 11), 112.0f,
                  58.0f, kWhite, drawLayer);
        const bool narrow = GetLanguageIndex() == kSpanish && r.tier == 4;
        DrawAtlas(kTierNameEntry + r.tier, static_cast<float>(left + (narrow ? 24 : 20)), static_cast<float>(rowY + 26),
                  narrow ? 72.0f : 84.0f, 28.0f, kWhite, drawLayer);
    }
    // A locked equipment entry gets no stamp even when its tier has been reached.
    if (reached && (r.kind != kKindEntry || r.unlocked != 0) && stampProgress > 0.0f) {
        // The stamp shrinks onto a fixed centre while it fades in: 192 pixels at progress 0, 120
        // at 0.5 and 48 at 1.
        const float size = 48.0f * (4.0f - 3.0f * stampProgress);
        const float cx = static_cast<float>(left + 20) + 24.0f;
        const float cy = static_cast<float>(rowY - 1) + 24.0f;
        DrawAtlas(kStampEntry, cx - size / 2.0f, cy - size / 2.0f, size, size,
                  WithAlpha(static_cast<std::int32_t>(stampProgress * 255.0f)), drawLayer);
    }
    const std::int32_t icon = r.kind == kKindItem ? kItemIconEntry : r.kind == kKindEntry ? kEntryIconEntry
                                                                                         : kMilestoneIconEntry;
    DrawAtlas(icon, static_cast<float>(left + 98), static_cast<float>(rowY + 24), 32.0f, 32.0f, kWhite, drawLayer);
    char text[kMessageLimit];
    FormatRowText(row, text);
    CTextStyle style;
    style.glyphWidth = 24;
    style.glyphHeight = 24;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    char wrapped[kWrapTextLimit];
    // The wrapped text is not used, only its line count, which decides whether a single line moves
    // down 14 pixels to sit centred. The width of 264 and the glyph size of 24 must match what
    // DrawLine uses, or the count would not fit the text drawn.
    const std::int32_t lines = CTextContext::WrapText(GetDrawingTextContext(), wrapped, text, 264, &style);
    DrawLine(left + 130, rowY + 14 + (lines <= 1 ? 14 : 0), text, 264, 1, drawLayer);
    SWindowRect rect;
    if (row == cursor && showCursor != 0 && GetCursorRect(&rect)) {
        const std::uint32_t alpha = WithAlpha(GetPulseAlpha());
        DrawAtlas(kCursorEntry, static_cast<float>(rect.x), static_cast<float>(rect.y), 32.0f, 32.0f, alpha,
                  drawLayer);
        if (GetArrowRect(&rect))
            DrawAtlasMirrored(kCursorEntry, static_cast<float>(rect.x), static_cast<float>(rect.y), 32.0f, 32.0f,
                              alpha, drawLayer);
    }
}

void CUnlockRowsWindow::DrawForeground(std::int32_t drawLayer) {
    // As in the companion list, the bar appears only when the rows do not all fit.
    if (rows > visibleRows)
        DrawScrollBar(GetScreenX() + 11, GetScreenY() + 12, 330, topRow, visibleRows, rows, nullptr, drawLayer);
}
