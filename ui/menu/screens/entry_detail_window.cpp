/*
 * Reads equipment entries from two sources and draws the detail panel for whichever entry its
 * owner selects. SEquipmentEntries takes cost, icon kind, masks and level conditions from the raw
 * database row, but obtained state and level from the progress record, so an entry can be defined
 * without being obtained. CEntryDetailWindow holds only selection fields: the owner calls Create,
 * which resets them, then writes them, and OnDraw turns them into text on the next draw.
 * ComposeTexts makes that selection by mode, and the description is then measured at shrinking
 * glyph widths before it is drawn.
 */
#include "ui/menu/screens/entry_detail_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "game/data/character_progress.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// Equipment entry row: a 16-bit defined marker, the cost, the icon kind, then the two masks.
constexpr std::size_t kDefinedAt = 0;
constexpr std::size_t kCostAt = 2;
constexpr std::size_t kIconKindAt = 3;
// The masks are two 32-bit words at 4 and 8, so they end exactly where the condition types begin
// at 12.
constexpr std::size_t kMaskAt = 4;
// Then per level 0..3 its condition type byte, and from +16 the four 32-bit condition values.
constexpr std::size_t kConditionTypesAt = 12;
// The value of level n starts at 16 + 4n: level 2 is read from bytes 24 to 27.
constexpr std::size_t kConditionValuesAt = 16;
constexpr std::int32_t kConditionLevels = 4;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kNoneText = 33;
constexpr std::int32_t kLockedText = 32;
// Icons of the entry kinds start at this atlas entry.
constexpr std::int32_t kIconBase = 205;
constexpr std::int32_t kUsedPipSprite = 88;
constexpr std::int32_t kFreePipSprite = 89;
// Smaller than the 32 px a pip is drawn at, so neighbouring pips overlap by 10 px.
constexpr std::int32_t kPipStep = 22;
constexpr std::int32_t kDescriptionWidth = 456;
constexpr std::int32_t kTitleWidth = 412;
// The three catalogue limits are exclusive: an id equal to its limit gives empty texts.
constexpr std::int32_t kCatalogueLimit = 100;
constexpr std::int32_t kCatalogue2Limit = 300;
constexpr std::int32_t kCatalogue3Limit = 200;
// Catalogue 3 shares the message and description ids with the equipment entries, which use 0..99.
// Its ids 0..199 therefore land on 100..299.
constexpr std::uint32_t kTopicNameBase = 100;

// The pointer refers into the database and is not owned by the caller. Null covers a database not
// loaded, an entry outside 0..99 and a table shorter than that; the sign is tested before the
// cast, since a negative entry would turn into a huge index. The readers below rely on this null
// for their "none" answers.
const std::uint8_t* Row(std::int32_t entry) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entry < 0 || entry >= SEquipmentEntries::kCount ||
        static_cast<std::size_t>(entry) >= db->file12864Table1.size())
        return nullptr;
    return db->file12864Table1[static_cast<std::size_t>(entry)].data();
}

// Assembled byte by byte, lowest first, so the row needs no alignment and the host's byte order
// does not matter: 78 56 34 12 gives 0x12345678.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A positive wrapWidth turns wrapping on and replaces maxWidth, which is why the description can
// pass -1 for maxWidth. With wrapWidth 0 the text stays unwrapped under maxWidth.
void DrawLine(std::int32_t x, std::int32_t y, const char* text, std::int32_t glyphWidth,
              std::int32_t maxWidth, std::int32_t wrapWidth, std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = 1;
    params.glyphWidth = glyphWidth;
    params.glyphHeight = 24;
    params.applyMask =
        CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.maxWidth = maxWidth;
    params.wrap = wrapWidth > 0 ? 1 : 0;
    if (wrapWidth > 0) params.maxWidth = wrapWidth;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

// The target must hold kMessageLimit bytes, since strncpy fills the remainder with zeros. It
// writes no terminator when the text is too long, so the last byte is set by hand. A null text
// becomes an empty one.
void Copy(char* out, const char* text) {
    std::strncpy(out, text != nullptr ? text : "", kMessageLimit - 1);
    out[kMessageLimit - 1] = '\0';
}

}  // namespace

// ---- SEquipmentEntries ----

bool SEquipmentEntries::IsDefined(std::int32_t entry) {
    const std::uint8_t* row = Row(entry);
    // Only FF FF means undefined; a marker of FF 00 still counts as defined.
    return row != nullptr && (row[kDefinedAt] != 0xFF || row[kDefinedAt + 1] != 0xFF);
}

std::int32_t SEquipmentEntries::Cost(std::int32_t entry) {
    const std::uint8_t* row = Row(entry);
    return row != nullptr ? row[kCostAt] : 0;
}

std::int32_t SEquipmentEntries::IconKind(std::int32_t entry) {
    const std::uint8_t* row = Row(entry);
    return row != nullptr ? row[kIconKindAt] : 0;
}

bool SEquipmentEntries::IsObtained(std::int32_t entry) {
    const CProgressRecord* record = GetProgressRecord();
    // The range test has to come before the list access, because the entry is used directly as the
    // index.
    return record != nullptr && entry >= 0 && entry < kCount &&
           IsContentAvailable(record->collections.list[entry].flags);
}

std::int32_t SEquipmentEntries::Level(std::int32_t entry) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && entry >= 0 && entry < kCount ? record->collections.list[entry].count : 0;
}

bool SEquipmentEntries::LevelCondition(std::int32_t entry, std::int32_t level, std::uint32_t* type,
                                       std::uint32_t* value) {
    const std::uint8_t* row = Row(entry);
    if (row == nullptr || level < 0 || level >= kConditionLevels) return false;
    const auto at = static_cast<std::size_t>(level);
    // Either out pointer may be null when the caller wants just the other value; on a false return
    // neither is written.
    if (type != nullptr) *type = row[kConditionTypesAt + at];
    if (value != nullptr) *value = ReadU32(row + kConditionValuesAt + 4 * at);
    return true;
}

bool SEquipmentEntries::AllowsCharacter(std::int32_t entry, const CCharacterProgress& character) {
    const std::uint8_t* row = Row(entry);
    const CParamDatabase* db = GetParamDatabase();
    // The record names its character indirectly: entryRow selects a database row, and that row
    // holds the character slot tested against the masks. A row index past the table means not
    // allowed.
    if (row == nullptr || db == nullptr || character.entryRow >= std::size(db->entryRows)) return false;
    const std::uint32_t slot = db->entryRows[character.entryRow].character;
    if (slot >= 64) return false;
    // Slots 0..31 use the first word and 32..63 the second. Slot 37 reads the word at offset 8 and
    // tests bit 5.
    const std::uint32_t mask = ReadU32(row + kMaskAt + (slot < 32 ? 0 : 4));
    return ((mask >> (slot % 32)) & 1u) != 0;
}

bool SEquipmentEntries::MayWear(std::int32_t entry, const CCharacterProgress& character, std::int32_t slot) {
    // The order matters: IsObtained rejects entries outside 0..99 and the slot test rejects
    // negatives, so both casts below receive values that fit.
    return IsObtained(entry) && slot >= 0 &&
           character.CanPlaceSkill(static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(entry)) !=
               0 &&
           AllowsCharacter(entry, character);
}

void SEquipmentEntries::DrawIcon(std::int32_t entry, std::int32_t x, std::int32_t y, std::int32_t layer) {
    if (!IsDefined(entry)) return;
    const CTextureSet& atlas = GetUiAtlas();
    // The kind is an offset into the atlas: kind 3 draws entry 208.
    const STextureSetEntry e = atlas.GetEntry(kIconBase + IconKind(entry));
    DrawSpriteInRect(atlas.texture, {x, y, 32, 32}, {e.x, e.y, e.width, e.height}, &kWhite, layer, 0, 1);
}

void SEquipmentEntries::DrawPips(std::int32_t right, std::int32_t y, std::int32_t used, std::int32_t free,
                                 std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    // This is the left edge of the rightmost pip, which therefore reaches 32 px further right.
    // With used 3, free 2 and right 500, used pips stand at 500, 478 and 456, free ones at 434 and
    // 412.
    std::int32_t x = right;
    // A slot count can never need more than the 32 slots' worth of pips.
    const std::int32_t total = std::min(std::max(used, 0) + std::max(free, 0), 64);
    for (std::int32_t i = 0; i < total; ++i, x -= kPipStep) {
        const STextureSetEntry e = atlas.GetEntry(i < used ? kUsedPipSprite : kFreePipSprite);
        DrawSpriteInRect(atlas.texture, {x, y, 32, 32}, {e.x, e.y, e.width, e.height}, &kWhite, layer, 0, 1);
    }
}

// ---- CEntryDetailWindow ----

std::int32_t CEntryDetailWindow::OnCreate() {
    // Create discards whatever selection was made before, so owners have to fill the fields after
    // it.
    entry = kNoEntry;
    level = kRecordedLevel;
    catalogue1Id = 0;
    catalogue2Id = 0;
    catalogue3Id = 0;
    showUnobtained = false;
    mode = kModeEquipment;
    width = kWidth;
    height = kHeight;
    return 1;
}

// Tries the widths from widest to narrowest, wrapping into a scratch buffer just to count lines.
// The height stays 24 throughout, so only the width of the glyphs shrinks. The final 16 is
// returned without being measured.
std::int32_t CEntryDetailWindow::FitDescriptionGlyphWidth(const char* text) {
    static constexpr std::int32_t kWidths[] = {24, 24, 22, 20, 18};
    for (const std::int32_t w : kWidths) {
        CTextStyle style;
        style.glyphWidth = w;
        style.glyphHeight = 24;
        style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
        char wrapped[kWrapTextLimit];
        std::int32_t lines =
            CTextContext::WrapText(GetDrawingTextContext(), wrapped, text, kDescriptionWidth, &style);
        // A word wider than the panel answers 0 lines: count the lines of what was copied.
        if (lines == 0 && text != nullptr && text[0] != '\0')
            lines = 1 + static_cast<std::int32_t>(std::count(wrapped, wrapped + std::strlen(wrapped), '\n'));
        // Three lines at 24 px take 72 px, which fits the 108 px description box below its text
        // offset.
        if (lines < 4) return w;
    }
    return 16;
}

void CEntryDetailWindow::ComposeTexts(char* title, char* description, bool* showIcon) const {
    // Cleared first, so the early returns, ids out of range and an unknown mode all leave defined,
    // empty output.
    title[0] = '\0';
    description[0] = '\0';
    *showIcon = false;
    const int who = player;
    switch (mode) {
        case kModeEquipment: {
            if (entry < 0 || entry >= kNoEntry) {
                Copy(title, GetSystemText(kNoneText));
                return;
            }
            // showUnobtained lets the owner reveal an entry the player does not have yet;
            // otherwise the locked text replaces the name, with no icon and no description.
            if (!SEquipmentEntries::IsObtained(entry) && !showUnobtained) {
                Copy(title, GetSystemText(kLockedText));
                return;
            }
            *showIcon = true;
            char name[kMessageLimit];
            const auto id = static_cast<std::uint32_t>(entry);
            // The recorded level is -1 and has to be told apart before clamping, or it would be
            // shown as level 0. Other negative levels do become 0.
            if (level == kRecordedLevel)
                FormatEntryNameWithMarks(id, who, name);
            else
                FormatTextWithMarks(id, static_cast<std::uint32_t>(std::max(level, 0)), who, name);
            Copy(title, ConvertColorTags(name, 0, 0, 0, 0));
            // Resolves the level as the name did, so that name marks and description speak of the
            // same level.
            const std::int32_t shownLevel = level == kRecordedLevel ? SEquipmentEntries::Level(entry) : level;
            GetDescriptionTextForPlayer(id, static_cast<std::uint32_t>(std::max(shownLevel, 0)), who,
                                        description);
            return;
        }
        case kModeCatalogue1:
            // The placeholder 255 lies above the catalogue limit of 100, so it needs its own test
            // ahead of the range check.
            if (catalogue1Id == kPlaceholderId) {
                Copy(title, GetSystemText(kNoneText));
                Copy(description, GetSystemText(kNoneText));
            } else if (catalogue1Id >= 0 && catalogue1Id < kCatalogueLimit) {
                Copy(title, GetTableText(1, 2, static_cast<std::uint32_t>(catalogue1Id)));
                Copy(description, GetTableText(1, 3, static_cast<std::uint32_t>(catalogue1Id)));
            }
            return;
        case kModeCatalogue2:
            if (catalogue2Id >= 0 && catalogue2Id < kCatalogue2Limit) {
                GetMessageTextForPlayer(static_cast<std::uint32_t>(catalogue2Id), who, title);
                GetDescriptionTextForPlayer(static_cast<std::uint32_t>(catalogue2Id), 0, who, description);
            }
            return;
        case kModeCatalogue3:
            if (catalogue3Id >= 0 && catalogue3Id < kCatalogue3Limit) {
                // Catalogue id 5 reads texts 105.
                const std::uint32_t id = kTopicNameBase + static_cast<std::uint32_t>(catalogue3Id);
                GetMessageTextForPlayer(id, who, title);
                GetDescriptionTextForPlayer(id, 0, who, description);
            }
            return;
        default:
            return;
    }
}

void CEntryDetailWindow::OnDraw(std::int32_t layer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    DrawPanel(left, top, kWidth, kHeight, &kWhite, layer, 0);
    // The title box covers y 9 to 61 and the description box 49 to 157, overlapping by 12 px.
    // Together they leave a 9 px margin inside the 510 x 166 panel.
    DrawStyledPanel(left + 9, top + 9, 492, 52, &kWhite, layer, 0, 0);
    DrawStyledPanel(left + 9, top + 49, 492, 108, &kWhite, layer, 0, 0);
    char title[kMessageLimit];
    char description[kMessageLimit];
    bool icon = false;
    ComposeTexts(title, description, &icon);
    // The icon takes x 27 to 59, so the title moves 40 px right to leave an 8 px gap.
    if (icon) {
        SEquipmentEntries::DrawIcon(entry, left + 27, top + 19, layer);
        DrawLine(left + 67, top + 23, title, 24, kTitleWidth, 0, layer);
    } else {
        DrawLine(left + 27, top + 23, title, 24, kTitleWidth, 0, layer);
    }
    // An empty description skips both the measuring and the draw.
    if (description[0] != '\0')
        DrawLine(left + 27, top + 63, description, FitDescriptionGlyphWidth(description), -1,
                 kDescriptionWidth, layer);
}
