/*
 * Looks up the rows of the key table, decides which of them can be chosen, and shows those of one
 * group as a horizontal strip of portraits. The static lookups answer neutral values when the
 * database, the progress record or the row is missing, so callers need few checks of their own.
 * SetGroup filters and sorts table rows into rowList, and the cursor is an index into that list,
 * not a table row; RowUnderCursor and IndexOfRow convert between the two. The list stays as built
 * until SetGroup runs again, whereas DrawRow tests selectability afresh.
 */
#include "ui/menu/screens/key_row_strip.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "ui/menu/screens/group_carousel.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/ui_system.h"

namespace {

// Key row layout.
constexpr std::size_t kStoryMaskAt = 0;
constexpr std::size_t kGroupAt = 4;
// One byte for each of two columns, so byte 6 belongs to column 1.
constexpr std::size_t kCharacterAt = 5;
constexpr std::size_t kOrderAt = 7;

constexpr std::int32_t kStripSprite = 47;
constexpr std::int32_t kLockedPortrait = 81;
constexpr std::int32_t kCurrentMarkSprite = 84;
constexpr std::int32_t kCursorSprite = 13;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::int32_t kRowStep = 84;
constexpr std::int32_t kPortraitWidth = 80;
constexpr std::int32_t kPortraitHeight = 96;

const CParamDatabase* Database() {
    return GetParamDatabase();
}

// The table may be shorter than kCount, so both limits are tested. A true answer also proves that
// the database exists, which lets the lookups below dereference it unchecked.
bool IsRow(std::int32_t row) {
    const CParamDatabase* db = Database();
    return db != nullptr && row >= 0 && static_cast<std::size_t>(row) < db->growthKeyRows.size() &&
           row < SKeyRows::kCount;
}

// Alpha runs from 0 to 1 here: 0.5 gives 127.
std::uint32_t WithAlpha(std::uint32_t colour, float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    return (colour & 0x00FFFFFFu) | (a << 24);
}

void DrawAtlasSprite(std::int32_t sprite, const S2DBox& box, float angle, const std::uint32_t* colour,
                     std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry e = atlas.GetEntry(sprite);
    DrawSpriteRotated(atlas.texture, box, angle, {e.x, e.y, e.width, e.height}, colour, layer, 0, 1);
}

}  // namespace

// ---- SKeyRows ----

std::uint32_t SKeyRows::StoryMask(std::int32_t row) {
    if (!IsRow(row)) return 0;
    const auto& bytes = Database()->growthKeyRows[static_cast<std::size_t>(row)];
    // Put together byte by byte, lowest first, whatever the machine's byte order: 01 02 00 00
    // gives 0x201. A missing row has mask 0, so no story bit opens it.
    return static_cast<std::uint32_t>(bytes[kStoryMaskAt]) |
           static_cast<std::uint32_t>(bytes[kStoryMaskAt + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[kStoryMaskAt + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[kStoryMaskAt + 3]) << 24;
}

std::int32_t SKeyRows::Group(std::int32_t row) {
    // The 255 for a missing row keeps it out of a group as long as real group numbers stay below
    // that.
    return IsRow(row) ? Database()->growthKeyRows[static_cast<std::size_t>(row)][kGroupAt] : 255;
}

std::int32_t SKeyRows::Character(std::int32_t row, std::int32_t column) {
    if (!IsRow(row) || column < 0 || column > 1) return kNoCharacter;
    const std::int32_t character =
        Database()
            ->growthKeyRows[static_cast<std::size_t>(row)][kCharacterAt + static_cast<std::size_t>(column)];
    // Any byte past the last character becomes the one value kNoCharacter, so callers have a
    // single case to test.
    return character < static_cast<std::int32_t>(CCharacterProgress::kCount) ? character : kNoCharacter;
}

std::int32_t SKeyRows::Order(std::int32_t row) {
    return IsRow(row) ? Database()->growthKeyRows[static_cast<std::size_t>(row)][kOrderAt] : 255;
}

std::int32_t SKeyRows::EntryOfCharacter(std::int32_t character) {
    const CParamDatabase* db = Database();
    if (db == nullptr || character < 0 || static_cast<std::size_t>(character) >= std::size(db->characterRows))
        return -1;
    // The stored entry row is checked against the entry table too, so an answer other than -1 can
    // be used as an index there.
    const std::uint32_t entry = db->characterRows[character].entryRow;
    return entry < std::size(db->entryRows) ? static_cast<std::int32_t>(entry) : -1;
}

std::int32_t SKeyRows::GameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.gameMode : 0;
}

std::uint32_t SKeyRows::StoryEntry() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.stageEntry : 0;
}

std::int32_t SKeyRows::ChosenColumn(std::int32_t row) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || row < 0 || row >= kCount) return 0;
    // Any non-zero counter picks the second character of the row; without a record it is the
    // first.
    return record->furtherCounters[row] != 0 ? 1 : 0;
}

bool SKeyRows::IsStoryOpen(std::int32_t row) {
    const std::uint32_t story = StoryEntry();
    // The comparison must come first: a shift by 32 or more is undefined, so kStoryAllOpen may not
    // exceed 32. With mask 6 (bits 1 and 2), story entry 2 is open and entry 0 is closed.
    return story >= kStoryAllOpen || ((StoryMask(row) >> story) & 1u) != 0;
}

bool SKeyRows::IsCharacterAvailable(std::int32_t character, std::int32_t mode) {
    const CProgressRecord* record = GetProgressRecord();
    const std::int32_t entry = EntryOfCharacter(character);
    // The mode indexes modeFlags, so only 0 to 2 pass, and a negative entry must be stopped before
    // the unsigned cast.
    if (record == nullptr || entry < 0 || mode < 0 || mode >= 3) return false;
    const CCharacterProgress* progress = record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(entry));
    return progress != nullptr && IsContentAvailable(progress->modeFlags[mode]);
}

// ---- CKeyRowStrip ----

std::int32_t CKeyRowStrip::OnCreate() {
    // The strip lies on its side, so left and right do the work of the list's up and down.
    upButton = static_cast<std::int32_t>(kPadLL);
    downButton = static_cast<std::int32_t>(kPadLR);
    pageUpButton = -1;
    pageDownButton = -1;
    SetGroup(0, true);
    currentRow = SKeyRows::kNone;
    // The full count means that no pop is running, since DrawRow draws one only below it.
    popCounter = kPopFrames;
    return 1;
}

void CKeyRowStrip::OnDestroy() {
    ClearListFields();
}

// In game mode 0 the story mask alone decides. In other modes one available character of the two
// is enough.
std::int32_t CKeyRowStrip::IsRowSelectable(std::int32_t row, bool excludeCurrent) const {
    if (row < 0 || row >= SKeyRows::kCount) return 0;
    if (excludeCurrent && row == currentRow) return 0;
    const std::int32_t mode = SKeyRows::GameMode();
    if (mode == 0) return SKeyRows::IsStoryOpen(row) ? 1 : 0;
    for (std::int32_t column = 0; column < 2; ++column) {
        const std::int32_t character = SKeyRows::Character(row, column);
        if (character != SKeyRows::kNoCharacter && SKeyRows::IsCharacterAvailable(character, mode)) return 1;
    }
    return 0;
}

void CKeyRowStrip::SetGroup(std::int32_t newGroup, bool reset) {
    group = newGroup;
    rowCount = 0;
    const bool anyMode = SKeyRows::GameMode() != 0;
    for (std::int32_t row = 0; row < SKeyRows::kCount; ++row) {
        if (SKeyRows::Group(row) != newGroup) continue;
        // Outside game mode 0 every row of the group is listed, and one that can't be chosen shows
        // the locked portrait. In mode 0 closed rows are missing altogether.
        if (anyMode || IsRowSelectable(row, false) != 0) rowList[rowCount++] = row;
    }
    // Stable, so rows of equal order keep their table order: rows 3, 5, 6 with orders 2, 1, 1
    // become 5, 6, 3.
    std::stable_sort(rowList, rowList + rowCount,
                     [](std::int32_t a, std::int32_t b) { return SKeyRows::Order(a) < SKeyRows::Order(b); });
    rows = rowCount;
    if (reset) {
        visibleRows = kVisible;
        cursor = 0;
        topRow = 0;
    } else {
        // An empty group puts the cursor at 0, where RowUnderCursor still answers kNone because
        // the list has no row 0.
        cursor = std::clamp(cursor, 0, std::max(rowCount - 1, 0));
        SetTop(topRow);
    }
}

std::int32_t CKeyRowStrip::RowUnderCursor() const {
    return cursor >= 0 && cursor < rowCount ? rowList[cursor] : SKeyRows::kNone;
}

std::int32_t CKeyRowStrip::IndexOfRow(std::int32_t row) const {
    for (std::int32_t i = 0; i < rowCount; ++i)
        if (rowList[i] == row) return i;
    return -1;
}

void CKeyRowStrip::DrawBackground(std::int32_t drawLayer) {
    const CTextureSet& sprites = GetHubSpriteSet();
    const STextureSetEntry e = sprites.GetEntry(kStripSprite);
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    DrawSpriteRotated(sprites.texture, {left, top, 912, 128}, 0.0f, {e.x, e.y, e.width, e.height}, &kWhite,
                      drawLayer, 0, 1);
}

void CKeyRowStrip::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t index = topRow + visibleIndex;
    // A group shorter than the visible range leaves places without a row.
    if (index < 0 || index >= rowCount) return;
    const std::int32_t row = rowList[index];
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    const std::int32_t rx = left + 98 + kRowStep * visibleIndex;
    const std::int32_t ry = top + 9;

    // Stays in use when the row can't be chosen, or when its character leads to no entry.
    std::int32_t portrait = kLockedPortrait;
    if (IsRowSelectable(row, false) != 0) {
        const std::int32_t entry =
            SKeyRows::EntryOfCharacter(SKeyRows::Character(row, SKeyRows::ChosenColumn(row)));
        const CProgressRecord* record = GetProgressRecord();
        const CParamDatabase* db = Database();
        if (entry >= 0 && record != nullptr && db != nullptr) {
            const CCharacterProgress* progress =
                record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(entry));
            // Without progress for the entry, the portrait of variant 0 is taken.
            const std::uint32_t variant = progress != nullptr ? progress->costumeSlot : 0;
            portrait = db->GetEntrySlotValue(static_cast<std::uint32_t>(entry), variant);
        }
    }
    bool dimmed = row == currentRow;
    if (!dimmed && SKeyRows::GameMode() == 2) {
        const CProgressRecord* record = GetProgressRecord();
        const std::int32_t entry =
            SKeyRows::EntryOfCharacter(SKeyRows::Character(row, SKeyRows::ChosenColumn(row)));
        // In game mode 2 a row is also greyed once selection 2 exists and its entry is no longer
        // free. The entry is tested before the cast, which would turn -1 into a huge index.
        if (record != nullptr && record->profile.HasSelection(2) != 0 && entry >= 0 &&
            record->profile.IsEntryFree(static_cast<std::uint32_t>(entry)) == 0)
            dimmed = true;
    }
    const std::uint32_t colour = dimmed ? kGrey : kWhite;
    DrawCharacterPortrait(GetPortraitSheet(), portrait, rx, ry, kPortraitWidth, kPortraitHeight, &colour,
                          drawLayer);
    if (row == currentRow)
        DrawAtlasSprite(kCurrentMarkSprite, {rx + 45, top - 14, 48, 48}, 0.0f, &kWhite, drawLayer);

    // What follows belongs to the cursor alone.
    if (index != cursor) return;
    const float pulse = std::fabs(std::sin(std::numbers::pi_v<float> * (UiClock - std::floor(UiClock))));
    const std::uint32_t glow = WithAlpha(kWhite, pulse);
    // Both corner marks are drawn solid, then again with the pulsing alpha. The second mark is the
    // same sprite turned by half a circle.
    for (const std::uint32_t* c : {&kWhite, &glow}) {
        DrawAtlasSprite(kCursorSprite, {rx - 22, top - 12, 96, 80}, 0.0f, c, drawLayer);
        DrawAtlasSprite(kCursorSprite, {rx + 6, top + 47, 96, 80}, std::numbers::pi_v<float>, c, drawLayer);
    }
    // The pop is a copy of the portrait that shrinks from double size while fading out, centred on
    // the real one. Halfway it is 120 by 144, shifted by -20 and -24, at half alpha. It starts
    // from the row's own colour, so a greyed portrait pops in grey.
    if (popCounter < kPopFrames) {
        const float t = popCounter / kPopFrames;
        const float grow = 2.0f - t;
        const auto w = static_cast<std::int32_t>(kPortraitWidth * grow);
        const auto h = static_cast<std::int32_t>(kPortraitHeight * grow);
        const std::uint32_t faded = WithAlpha(colour, 1.0f - t);
        DrawCharacterPortrait(GetPortraitSheet(), portrait, rx + (kPortraitWidth - w) / 2,
                              ry + (kPortraitHeight - h) / 2, w, h, &faded, drawLayer);
    }
}
