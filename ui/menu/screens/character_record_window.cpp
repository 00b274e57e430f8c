/*
 * Presents the slots of one companion, with their entries, levels and what is still needed to gain
 * them. SetCompanion works out slotState from a record, and the drawing and the description read
 * that result, so it has to run again once the record changes. OnUpdate only moves the cursor;
 * OnDraw builds its texts afresh on each call. Entries come from the companion table, levels and
 * flags from the given record or, when it is null, the live one.
 */
#include "ui/menu/screens/character_record_window.h"

#include <algorithm>
#include <cstring>

#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// An entry number of 100 or more marks a slot without an entry.
constexpr std::int32_t kSlotListEnd = 100;
constexpr std::uint32_t kNoTarget = 206;
constexpr std::int32_t kStampEntry = 84;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr char kEmptySlotText[] = "---";

// Either of the two low bits is enough: 0x01 and 0x02 both pass, 0x04 alone does not.
bool IsSet(std::uint8_t flag) {
    return (flag & 0x03) != 0;
}

// Condition types whose message names the companion.
bool NamesCompanion(std::uint32_t type) {
    return type == 5 || (type >= 17 && type <= 24) || type == 32 || type == 33;
}

// Null gives an empty string. strncpy writes no terminator when the text fills the space, so the
// last byte is set by hand.
void Copy(char* out, const char* text) {
    std::strncpy(out, text != nullptr ? text : "", kMessageLimit - 1);
    out[kMessageLimit - 1] = '\0';
}

void DrawStamp(std::int32_t x, std::int32_t y, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kStampEntry);
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture,
               {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 48), static_cast<float>(y + 48)},
               {entry.x, entry.y, entry.width, entry.height}, &kWhite, layer, 0, 1);
}

}  // namespace

CCharacterRecordWindow::CCharacterRecordWindow() = default;

std::int32_t CCharacterRecordWindow::OnCreate() {
    companionIndex = kNoCompanion;
    slotState[0] = slotState[1] = slotState[2] = 0;
    slotState[3] = kNoSlot;
    cursorMode = 0;
    return 1;
}

// Stops at the first gap: entries 12, 100, 7 give 1, and the third slot then counts as empty too.
std::int32_t CCharacterRecordWindow::FilledSlots() const {
    std::int32_t filled = 0;
    while (filled < kSlotCount && SCompanionRow::SlotEntry(companionIndex, filled) < kSlotListEnd) ++filled;
    return filled;
}

// Level 0 also stands for no record, no companion or a slot outside 0 to 2.
std::int32_t CCharacterRecordWindow::SlotLevel(std::int32_t slot) const {
    const CProgressRecord* record = shownRecord != nullptr ? shownRecord : GetProgressRecord();
    if (record == nullptr || companionIndex >= kNoCompanion || slot < 0 || slot >= kSlotCount) return 0;
    return record->collections.owned[companionIndex].matchCounts[slot];
}

// Slot 0 has its byte in flags; slots 1 and 2 use bytes5[0] and bytes5[1], hence slot - 1.
std::uint8_t CCharacterRecordWindow::SlotFlagByte(std::int32_t slot) const {
    const CProgressRecord* record = shownRecord != nullptr ? shownRecord : GetProgressRecord();
    if (record == nullptr || companionIndex >= kNoCompanion || slot < 0 || slot >= kSlotCount) return 0;
    const SCollectionOwned& owned = record->collections.owned[companionIndex];
    return slot == 0 ? owned.flags : owned.bytes5[slot - 1];
}

void CCharacterRecordWindow::SetCompanion(std::int32_t index, const CProgressRecord* record,
                                          std::int32_t isEnabled, std::int32_t withCursor) {
    // A negative index clears the window too. The record, enabled and cursorMode keep their
    // earlier values here, so GetSlotCount, OnUpdate, FormatDescription and OnDraw test
    // companionIndex themselves.
    if (index < 0 || index >= kCompanionCount) {
        companionIndex = kNoCompanion;
        slotState[0] = slotState[1] = slotState[2] = 0;
        slotState[3] = kNoSlot;
        return;
    }
    // Only the pointer is kept, so the record has to stay alive while the window shows it.
    shownRecord = record;
    companionIndex = index;
    const CProgressRecord* source = record != nullptr ? record : GetProgressRecord();
    slotState[0] = slotState[1] = slotState[2] = 0;
    slotState[3] = kNoSlot;
    // Only the first unlearned slot can be the next learnable one. With slot 0 learned and slots 1
    // and 2 not, it is slot 1, even if slot 2 would meet its own level.
    std::int32_t candidate = -1;
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        const std::int32_t entry = SCompanionRow::SlotEntry(index, slot);
        if (entry >= kSlotListEnd) break;
        const bool learned = source != nullptr && IsSet(source->collections.owned[index].rewardFlags[slot]);
        slotState[slot] = learned ? 1 : 0;
        if (!learned && candidate < 0) candidate = slot;
    }
    // Level 0 needs nothing, and level 3 needs a count of exactly 2; with a count of 1 or 3, byte
    // 3 stays kNoSlot.
    if (candidate >= 0 && source != nullptr) {
        const std::int32_t entry = SCompanionRow::SlotEntry(index, candidate);
        const std::int32_t level = source->collections.owned[index].matchCounts[candidate];
        const SCollectionListEntry& record16 = source->collections.list[entry];
        // A level-1 slot waits for the entry itself; a higher one for the level below it.
        if (level == 0 || (level == 1 && IsSet(record16.flags)) || (level >= 2 && level == record16.count + 1))
            slotState[3] = static_cast<std::uint8_t>(candidate);
    }
    enabled = isEnabled;
    cursorMode = withCursor;
    if (withCursor != 0) cursor = 0;
}

std::int32_t CCharacterRecordWindow::GetSlotCount() const {
    if (enabled == 0 || cursorMode == 0 || companionIndex >= kNoCompanion) return 0;
    return FilledSlots();
}

std::int32_t CCharacterRecordWindow::OnUpdate(float /*step*/) {
    const std::int32_t count = GetSlotCount();
    if (companionIndex >= kNoCompanion || cursorMode == 0 || count < 1 ||
        SCompanionRow::SlotEntry(companionIndex, cursor) >= kSlotListEnd)
        return 0;
    std::int32_t at = cursor;
    if (ClampCursorByPad(&at, 0, count - 1, player, kPadLU, kPadLD, 1, 1, 1) != 0) {
        cursor = static_cast<std::uint8_t>(at);
        // With a single slot the cursor has nowhere to go, so no sound is played.
        if (count > 1) GetSeManager().PlaySe(0, 0, 1);
    }
    return 0;
}

void CCharacterRecordWindow::FormatSlotText(std::int32_t slot, char* out) const {
    const std::int32_t entry = SCompanionRow::SlotEntry(companionIndex, slot);
    if (entry >= kSlotListEnd || slot >= FilledSlots()) {
        Copy(out, kEmptySlotText);
        return;
    }
    char marked[kMessageLimit];
    FormatTextWithMarks(static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(SlotLevel(slot)), player,
                        marked);
    Copy(out, ConvertColorTags(marked, 0, 0, 0, 0));
}

// The text is emptied first, so without a database or a level condition the caller gets "", which
// OnDraw takes as no panel.
void CCharacterRecordWindow::FormatCondition(std::int32_t slot, char* out) const {
    out[0] = '\0';
    const CParamDatabase* db = GetParamDatabase();
    const std::int32_t entry = SCompanionRow::SlotEntry(companionIndex, slot);
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    if (db == nullptr || !SEquipmentEntries::LevelCondition(entry, SlotLevel(slot), &type, &value)) return;
    const std::uint32_t target = NamesCompanion(type) ? SCompanionRow::EntryId(companionIndex) : kNoTarget;
    FormatTableMessage(type, db->ApplyBonusPercent(type, value), target, 0, out);
}

// Names the level before the slot's and the slot's own, so level 3 gives levels 2 and 3. At level
// 0 the lower one is held at 0 and both names are the same.
void CCharacterRecordWindow::FormatLevelNames(std::int32_t slot, char* out) const {
    const std::int32_t entry = SCompanionRow::SlotEntry(companionIndex, slot);
    const std::int32_t level = SlotLevel(slot);
    char previous[kMessageLimit];
    char current[kMessageLimit];
    FormatTextWithMarks(static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(std::max(level - 1, 0)),
                        player, previous);
    FormatTextWithMarks(static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(level), player, current);
    const STextArg args[2] = {STextArg::String(previous), STextArg::String(current)};
    FormatText(out, kMessageLimit, GetSystemText(kNamesText), args, 2);
}

void CCharacterRecordWindow::FormatDescription(char* out) const {
    if (out == nullptr) return;
    out[0] = '\0';
    if (companionIndex >= kNoCompanion) return;
    const std::int32_t filled = FilledSlots();
    // The slot under the cursor decides: its condition when it is learned or next, the two level
    // names when it is slot 0 or its flag byte is set, and the locked text otherwise.
    if (cursorMode != 0) {
        if (cursor >= filled) return;
        if (slotState[cursor] != 0 || slotState[3] == cursor) {
            FormatCondition(cursor, out);
        } else if (cursor == 0 || SlotFlagByte(cursor) != 0) {
            FormatLevelNames(cursor, out);
        } else {
            Copy(out, GetSystemText(kLockedText));
        }
        return;
    }
    // Without a cursor the first unlearned slot decides; with all of them learned the text stays
    // empty.
    for (std::int32_t slot = 0; slot < filled; ++slot) {
        if (slotState[slot] != 0) continue;
        // kNoSlot has to be ruled out first, since 255 would index far past the four bytes of
        // slotState.
        if (slotState[3] == kNoSlot)
            FormatLevelNames(slot, out);
        else if (slotState[slotState[3]] == 0)
            FormatCondition(slotState[3], out);
        return;
    }
}

void CCharacterRecordWindow::OnDraw(std::int32_t layer) {
    if (companionIndex >= kNoCompanion) return;
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.maxWidth = 336;
    params.layer = layer;
    const std::int32_t filled = FilledSlots();
    char text[kMessageLimit];
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        // Rows are 34 apart but panels 48 high, so each overlaps the one above by 14; their tops
        // lie 301, 335 and 369 below the window's.
        const std::int32_t rowY = top + 34 * slot;
        const bool shown = slotState[slot] != 0 || slotState[3] == slot;
        DrawStyledPanel(left + 46, rowY + 301, 416, 48, &kWhite, layer, shown ? 0 : 3, 0);
        // The cursor frame lies exactly over the row's panel, so it has to be drawn after it.
        if (cursorMode != 0 && cursor == slot) DrawStyledPanel(left + 46, rowY + 301, 416, 48, &kWhite, layer, 1, 0);
        FormatSlotText(slot, text);
        DrawText(left + 102, rowY + 313, text, &params);
        if (slot >= filled) continue;
        const std::int32_t entry = SCompanionRow::SlotEntry(companionIndex, slot);
        SEquipmentEntries::DrawIcon(entry, left + 62, rowY + 309, layer);
        // A slot of level 2 is stamped when the entry is obtained at level 2 or 3, but not at
        // level 1.
        if (SEquipmentEntries::IsObtained(entry) && SEquipmentEntries::Level(entry) >= SlotLevel(slot))
            DrawStamp(left + 441, rowY + 301, layer);
    }
    FormatDescription(text);
    if (text[0] == '\0') return;
    DrawPanel(left + 9, top + 418, 488, 84, &kWhite, layer, 0);
    CTextDrawParams description;
    InitTextDrawParams(&description);
    description.colorIndex = 1;
    description.glyphWidth = 24;
    description.glyphHeight = 24;
    description.lineSpacing = 8;
    description.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth |
                            CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyLineSpacing;
    description.maxWidth = 458;
    description.wrap = 1;
    description.maxLines = 2;
    description.layer = layer;
    DrawText(left + 25, top + 430, text, &description);
}
