/*
 * Reads completion boards of nine cells and five rewards out of the parameter database and draws
 * them, with progress taken from the progress record. CCompletionBoardRow decodes a board's packed
 * bytes; the formatting and drawing functions build one on the spot from a board number and ask it
 * for cells and rewards. Whether something is earned comes from the record's flags, never from the
 * row. The cursor functions turn pad input into an offset that the caller adds to its cursor.
 * Animation state stays with the caller too, which passes fade from 1 down to 0 while a stamp
 * lands.
 */
#include "ui/menu/screens/completion_board.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/pad_state.h"
#include "app/text_format.h"
#include "math/byte_reader.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

// Row layout: key, picture number, 9 cells of 6 bytes, 5 rewards of 6 bytes.
constexpr std::size_t kRowBytes = 88;
// The offsets follow from the sizes: the cells start after two 16-bit values, 9 * 6 = 54 bytes
// later the rewards start at 58, and 5 * 6 = 30 more end the row at 88. A change to one means a
// change to all.
constexpr std::size_t kPictureAt = 2;
constexpr std::size_t kCellsAt = 4;
constexpr std::size_t kRewardsAt = 58;
constexpr std::size_t kEntryBytes = 6;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kFrameEntry = 14;
constexpr std::int32_t kFrameCorner = 16;
constexpr std::int32_t kArrowUp = 2;
constexpr std::int32_t kArrowDown = 1;
constexpr std::int32_t kArrowLeft = 3;
constexpr std::int32_t kArrowRight = 4;
constexpr std::int32_t kArrowSize = 28;
constexpr std::int32_t kBarEntry = 46;
constexpr std::uint32_t kPercentText = 348;
constexpr std::uint32_t kCellTitleText = 349;
constexpr std::uint32_t kExtraBoardText = 393;
constexpr std::uint32_t kThresholdText = 382;
constexpr std::uint32_t kCountText = 383;
constexpr std::int32_t kStampEntry = 84;
constexpr std::uint32_t kSeparatorColour = 0xFFB7BCC2u;
constexpr std::int32_t kLastStageBoard = 21;

// Null stands for "no such row", and the row class answers with its empty values then. The board
// is tested against the group count before group 0 is touched, so an empty table is never indexed.
// The pointer leads into the database's own storage, so it is good only as long as that table
// stays in place.
const std::uint8_t* RowBytes(std::int32_t board) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || board < 0 || board >= CCompletionBoardRow::kBoardCount ||
        static_cast<std::size_t>(board) >= db->conditionGroups.size() || db->conditionGroups[0].size() < kRowBytes)
        return nullptr;
    return db->conditionGroups[static_cast<std::size_t>(board)].data();
}

// Either of the two low bits counts as earned; higher bits are ignored, so a flag of 4 is not
// earned.
bool IsEarned(std::uint8_t flag) {
    return (flag & 0x3) != 0;
}

void DrawAtlasSprite(const CTextureSet& atlas, std::int32_t entryIndex, float x0, float y0, float x1, float y1,
                     std::uint32_t colour, std::int32_t layer) {
    const STextureSetEntry entry = atlas.GetEntry(entryIndex);
    // An atlas entry without a size draws nothing.
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture, {x0, y0, x1, y1}, {entry.x, entry.y, entry.width, entry.height}, &colour, layer, 0,
               1);
}

void DrawFrame(const SWindowRect& frame, std::uint32_t colour, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kFrameEntry);
    if (entry.width <= 0 || entry.height <= 0) return;
    // The corners keep their 16 pixels at any frame size and only the middle parts stretch. The
    // middle is what the entry has left after two corners, held at 0 for an entry smaller than 32
    // pixels.
    const std::int32_t c = kFrameCorner;
    const std::int32_t mw = std::max(entry.width - 2 * c, 0);
    const std::int32_t mh = std::max(entry.height - 2 * c, 0);
    const SNineSlice slice = {{{c, c}, {mw, c}, {c, c}, {c, mh}, {mw, mh}, {c, mh}, {c, c}, {mw, c}, {c, c}}};
    DrawNineSlice(atlas.texture, {frame.x, frame.y, frame.width, frame.height}, entry.x, entry.y, slice, &colour,
                  layer, 0);
}

// White with the given opacity in the top byte; the clamp keeps the value within 8 bits. For
// example 0.5 gives 127, so 0x7FFFFFFF.
std::uint32_t Alpha(float a) {
    return static_cast<std::uint32_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f) << 24 | 0x00FFFFFFu;
}

}  // namespace

// Without row bytes the members keep their defaults. A picture number outside the known pictures
// becomes kNone16, so callers have one value to test.
CCompletionBoardRow::CCompletionBoardRow(std::int32_t board) : bytes(RowBytes(board)) {
    if (bytes == nullptr) return;
    key = zuno::LoadU16(bytes);
    const std::uint32_t number = zuno::LoadU16(bytes + kPictureAt);
    picture = number < kPictureCount ? number : kNone16;
}

CCompletionBoardRow::SCell CCompletionBoardRow::Cell(std::int32_t cell) const {
    // The fallback is chosen so that FormatCellCondition ends with an empty text: kNone16 sends it
    // to the message branch, where the kind kMessageKindCount is refused.
    if (bytes == nullptr || cell < 0 || cell >= kCellCount)
        return {0, static_cast<std::uint8_t>(kMessageKindCount), 0, static_cast<std::uint16_t>(kNone16)};
    const std::uint8_t* at = bytes + kCellsAt + kEntryBytes * static_cast<std::size_t>(cell);
    return {at[0], at[1], zuno::LoadU16(at + 2), zuno::LoadU16(at + 4)};
}

CCompletionBoardRow::SReward CCompletionBoardRow::Reward(std::int32_t reward) const {
    if (bytes == nullptr || reward < 0 || reward >= kRewardCount) return {kNoMaterial, kNone16, 0};
    // Reward 4 starts at 58 + 24 = 82. The count is a single byte at offset 4 of the entry, and
    // the byte after it is not read.
    const std::uint8_t* at = bytes + kRewardsAt + kEntryBytes * static_cast<std::size_t>(reward);
    const std::uint32_t material = zuno::LoadU16(at);
    const std::uint32_t slotItem = zuno::LoadU16(at + 2);
    // Numbers beyond their tables turn into the "none" values here, so later code can index names
    // and icons without testing the range again.
    return {material < kMaterialCount ? material : kNoMaterial, slotItem < kSlotItemCount ? slotItem : kNone16, at[4]};
}

bool CCompletionBoardRow::SReward::ShowsCount() const {
    // The slot item goes before the material, the same choice DrawRewardList makes for icon and
    // name; the two must stay in step.
    const std::uint32_t item = slotItem != kNone16 ? slotItem : material;
    return !IsSpecialItem(static_cast<std::int32_t>(item));
}

bool IsSpecialBoard(std::int32_t board) {
    return board >= CCompletionBoardRow::kFirstSpecialBoard && board < CCompletionBoardRow::kBoardCount;
}

bool GetCellRect(std::int32_t cell, SWindowRect* out, const SWindowRect& rect) {
    if (out == nullptr || cell < 0 || cell >= CCompletionBoardRow::kCellCount) return false;
    // Cells run down the columns first: cell 5 is column 1, row 2. Whole-number division leaves a
    // remainder of up to two pixels unused at the right and bottom edges.
    const std::int32_t w = rect.width / 3;
    const std::int32_t h = rect.height / 3;
    *out = {rect.x + w * (cell / 3), rect.y + h * (cell % 3), w, h};
    return true;
}

std::int32_t ComputeBoardPercent(const std::uint8_t* cells) {
    std::int32_t earned = 0;
    for (std::int32_t c = 0; c < CCompletionBoardRow::kCellCount; ++c) earned += cells[c] != 0 ? 1 : 0;
    // Rounded down, so 100 appears only with all nine cells: 5 cells give 55 and 8 give 88.
    return earned * 100 / CCompletionBoardRow::kCellCount;
}

std::int32_t ComputeBoardPercentOfRecord(std::int32_t board) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || board < 0 || board >= CCompletionBoardRow::kBoardCount) return 0;
    std::uint8_t cells[CCompletionBoardRow::kCellCount];
    // The record's flags are reduced to 0 or 1 first, because ComputeBoardPercent counts anything
    // not 0 and would take the higher flag bits for earned.
    for (std::int32_t c = 0; c < CCompletionBoardRow::kCellCount; ++c)
        cells[c] = IsEarned(record->contentFlags.conditionGroups[board][c]) ? 1 : 0;
    return ComputeBoardPercent(cells);
}

std::int32_t MoveGridCursor(std::int32_t cursor) {
    const std::uint32_t pressed = GetPadState(0).repeat;
    // The grid is numbered down its columns, five rows by six columns, so a sideways step is 5 and
    // the row is the remainder by 5. The cursor must be 0..29. From 27, right would give 32, past
    // the row's last cell 27, so it wraps to 2 and the answer is -25.
    const std::int32_t first = cursor % 5;
    const std::int32_t last = first + 25;
    std::int32_t next = cursor;
    if ((pressed & kPadLL) != 0) next = cursor - 5 < first ? last : cursor - 5;
    // Computed from the cursor, not from the left step, so right wins when both are pressed.
    if ((pressed & kPadLR) != 0) next = cursor + 5 > last ? first : cursor + 5;
    return next - cursor;
}

std::int32_t MoveCellCursor(std::int32_t cursor, std::int32_t player) {
    const std::uint32_t pressed = GetPadState(player).repeat;
    std::int32_t next = cursor;
    // Same column-first numbering as GetCellRect: sideways is 3, up and down is 1, each wrapping
    // within its own row or column. From cell 7, right wraps to 1 and the answer is -6.
    const std::int32_t rowFirst = cursor % 3;
    if ((pressed & kPadLL) != 0) next = next - 3 < rowFirst ? rowFirst + 6 : next - 3;
    if ((pressed & kPadLR) != 0) next = next + 3 > rowFirst + 6 ? rowFirst : next + 3;
    // Taken after the sideways move, so that a diagonal press wraps within the column just entered
    // rather than the one left.
    const std::int32_t columnFirst = next / 3 * 3;
    if ((pressed & kPadLU) != 0) next = next - 1 < columnFirst ? columnFirst + 2 : next - 1;
    if ((pressed & kPadLD) != 0) next = next + 1 > columnFirst + 2 ? columnFirst : next + 1;
    return next - cursor;
}

void DrawCursorFrame(const SWindowRect& rect, std::int32_t layer, bool arrows) {
    // The frame lies 10 pixels outside the rectangle on each side, leaving the content uncovered.
    const SWindowRect frame = {rect.x - 10, rect.y - 10, rect.width + 20, rect.height + 20};
    DrawFrame(frame, kWhite, layer);
    const float t = GetUiClockPhase(1.0f, 0.0f);
    // The absolute cosine is 1 at phase 0 and again at phase 1, with 0 halfway, so the pulse joins
    // up without a jump when the phase starts over.
    const float pulse = std::fabs(std::cos(std::numbers::pi_v<float> * t));
    // The glow: the same frame again, added.
    LinkUiBlendState(kUiBlendAdditive, layer);
    DrawFrame(frame, Alpha(pulse), layer);
    // Back to normal blending before the arrows, which would otherwise be added like the glow.
    LinkUiBlendState(kUiBlendNormal, layer);
    if (!arrows) return;
    // The arrows move outwards by up to 12 pixels, in time with the glow. At rest each keeps a gap
    // of 20 from the rectangle; on the upper and left sides that is 20 plus the arrow's own 28,
    // hence 48.
    const float b = pulse * 12.0f;
    const CTextureSet& atlas = GetUiAtlas();
    const float cx = static_cast<float>(rect.x) + static_cast<float>(rect.width) / 2.0f;
    const float cy = static_cast<float>(rect.y) + static_cast<float>(rect.height) / 2.0f;
    const float half = kArrowSize / 2.0f;
    const float x = static_cast<float>(rect.x);
    const float y = static_cast<float>(rect.y);
    const float right = x + static_cast<float>(rect.width);
    const float bottom = y + static_cast<float>(rect.height);
    DrawAtlasSprite(atlas, kArrowUp, cx - half, y - b - 48.0f, cx + half, y - b - 48.0f + kArrowSize, kWhite, layer);
    DrawAtlasSprite(atlas, kArrowDown, cx - half, bottom + b + 20.0f, cx + half, bottom + b + 20.0f + kArrowSize,
                    kWhite, layer);
    DrawAtlasSprite(atlas, kArrowLeft, x - b - 48.0f, cy - half, x - b - 48.0f + kArrowSize, cy + half, kWhite, layer);
    DrawAtlasSprite(atlas, kArrowRight, right + b + 20.0f, cy - half, right + b + 20.0f + kArrowSize, cy + half,
                    kWhite, layer);
}

void DrawCompletionBar(std::int32_t percent, const SWindowRect& rect, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kBarEntry);
    if (entry.width > 0 && entry.height > 0) {
        // The two 80-pixel ends keep their width and the 16-pixel middle stretches. The percentage
        // changes only the text, not the bar's picture.
        const SThreeSlice slice = {{{80, 64}, {16, 64}, {80, 64}}};
        DrawStretchedSprite({rect.x, rect.y, rect.width, rect.height}, atlas.texture,
                            {entry.x, entry.y, entry.width, entry.height}, SSliceSegments::FromThreeSlice(slice),
                            &kWhite, layer, 0);
    }
    // The text is drawn even when the atlas has no bar entry, with 60 pixels kept free on both
    // sides.
    char text[kMessageLimit];
    const STextArg arg = STextArg::Number(percent);
    FormatText(text, GetSystemText(kPercentText), &arg, 1);
    CTextDrawParams params = *GetLabelTextParams();
    params.maxWidth = rect.width - 120;
    params.layer = layer;
    DrawText(rect.x + 60, rect.y + 16, text, &params);
}

void DrawBoardCompletion(std::int32_t board, const SWindowRect& rect, std::int32_t layer) {
    DrawCompletionBar(ComputeBoardPercentOfRecord(board), rect, layer);
}

void FormatCellCondition(std::int32_t board, std::int32_t cell, char* out) {
    // Emptied first, so every early return leaves a valid empty string. The buffer must hold
    // kMessageLimit bytes.
    out[0] = '\0';
    const CParamDatabase* db = GetParamDatabase();
    const CCompletionBoardRow row(board);
    const CCompletionBoardRow::SCell entry = row.Cell(cell);
    // A cell without a text of its own gets a sentence built from its message kind, with the value
    // adjusted by ApplyBonusPercent before it is formatted; any other cell shows a fixed text from
    // the table.
    if (entry.textId == CCompletionBoardRow::kNone16) {
        if (db == nullptr || entry.messageKind >= CCompletionBoardRow::kMessageKindCount) return;
        FormatTableMessage(entry.messageKind, db->ApplyBonusPercent(entry.messageKind, entry.value),
                           entry.countArgument, row.Key(), out);
        return;
    }
    if (entry.textId >= CCompletionBoardRow::kConditionTextCount) return;
    const char* text = GetTableText(1, 10, entry.textId);
    std::size_t n = 0;
    // Stops one byte short of the limit to leave room for the terminator; longer texts are cut.
    for (; text[n] != '\0' && n + 1 < kMessageLimit; ++n) out[n] = text[n];
    out[n] = '\0';
}

void DrawCellInfo(std::int32_t board, std::int32_t cell, std::int32_t layer, float fade) {
    DrawFramedWindow(653, 149, 536, 122, &kWhite, layer, 0);
    char name[kMessageLimit];
    std::int32_t number = cell + 1;
    // Boards after 21 share one name and are told apart by number, which replaces the cell number:
    // board 22 shows 1. Up to 21 the board has its own name and the number is the cell's, counted
    // from 1.
    if (board > kLastStageBoard) {
        const STextArg zero = STextArg::Number(0);
        FormatText(name, GetSystemText(kExtraBoardText), &zero, 1);
        number = board - kLastStageBoard;
    } else {
        const STextArg listName = STextArg::String(GetNameListText(static_cast<std::uint32_t>(board)));
        FormatText(name, "%s", &listName, 1);
    }
    char title[kMessageLimit];
    const STextArg args[2] = {STextArg::String(name), STextArg::Number(number)};
    FormatText(title, GetSystemText(kCellTitleText), args, 2);
    CTextDrawParams params = *GetLabelTextParams();
    params.maxWidth = 504;
    params.layer = layer;
    DrawText(669, 160, title, &params);
    char condition[kMessageLimit];
    FormatCellCondition(board, cell, condition);
    DrawText(669, 199, condition, &params);
    const CProgressRecord* record = GetProgressRecord();
    // The box and its texts appear for any cell; only the stamp needs an earned one. The range
    // tests come before the flag is read, as they guard the array access.
    if (record == nullptr || board < 0 || board >= CCompletionBoardRow::kBoardCount || cell < 0 ||
        cell >= CCompletionBoardRow::kCellCount || !IsEarned(record->contentFlags.conditionGroups[board][cell]))
        return;
    // At fade 1 the stamp is 192 pixels wide and fully transparent, at 0 it is 48 and opaque. It
    // shrinks about its centre, so it seems to drop into place.
    const float height = 48.0f * (1.0f + 3.0f * fade);
    const float width = 48.0f * (1.0f + 3.0f * fade);
    DrawAtlasSprite(GetUiAtlas(), kStampEntry, 645.0f - width / 2.0f, 175.0f - height / 2.0f, 645.0f + width / 2.0f,
                    175.0f + height / 2.0f, Alpha(1.0f - fade), layer);
}

std::int32_t CountBoardRewards(std::int32_t board) {
    const CCompletionBoardRow row(board);
    std::int32_t n = 0;
    for (std::int32_t j = 0; j < CCompletionBoardRow::kRewardCount; ++j) n += row.Reward(j).IsEmpty() ? 0 : 1;
    return n;
}

void DrawRewardList(std::int32_t board, std::int32_t layer, bool animate, std::int32_t fromPercent,
                    std::int32_t toPercent, float fade) {
    const std::int32_t n = CountBoardRewards(board);
    if (n == 0) return;
    // Rows are 66 apart but each panel is 80 high, so neighbours overlap by 14. The extra 30
    // covers that 14 for the last row plus a margin of 8 above and below.
    DrawFramedWindow(653, 272, 536, 66 * n + 30, &kWhite, layer, 0);
    const CCompletionBoardRow row(board);
    const CProgressRecord* record = GetProgressRecord();
    CTextDrawParams params = *GetLabelTextParams();
    params.layer = layer;
    // j is the reward's place in the row and picks its threshold and flag; k counts only the
    // rewards drawn, so empty ones leave no gap.
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < CCompletionBoardRow::kRewardCount; ++j) {
        const CCompletionBoardRow::SReward reward = row.Reward(j);
        if (reward.IsEmpty()) continue;
        const std::int32_t y = 280 + 66 * k++;
        const std::int32_t threshold = kBoardRewardPercents[j];
        // True when the new percentage also reaches the following threshold, meaning this reward
        // is not the highest one gained. The j < 4 test keeps the last reward from looking past
        // the end.
        const bool nextReached = j < 4 && toPercent >= kBoardRewardPercents[j + 1];
        const bool flagged = record != nullptr && board >= 0 && board < CCompletionBoardRow::kBoardCount &&
                             IsEarned(record->contentFlags.conditionRewards[board][j]);
        // When animating, the percentages decide and the record is ignored. With thresholds of 20,
        // 40, 60 and 80, going from 30 to 70 shows 20 and 40 as reached at once, 60 only when fade
        // gets to 0, and 80 not at all.
        const bool reached =
            animate ? threshold < fromPercent || (threshold <= toPercent && (nextReached || fade <= 0.0f)) : flagged;
        DrawStyledPanel(661, y, 520, 80, &kWhite, layer, reached ? 0 : 3, 0);
        char label[kMessageLimit];
        const STextArg arg = STextArg::Number(threshold);
        FormatText(label, GetSystemText(kThresholdText), &arg, 1);
        DrawText(695, y + 24, label, &params);
        FillRect2D({804.0f, static_cast<float>(y + 14), 806.0f, static_cast<float>(y + 66)}, &kSeparatorColour, -1.0f,
                   layer, 1);
        const char* name = "";
        if (reward.slotItem != CCompletionBoardRow::kNone16) {
            DrawSlotIcon(static_cast<std::int32_t>(reward.slotItem), 818, y + 4, 0.75f, kWhite, layer, 0, 0);
            name = GetTableText(1, 5, reward.slotItem);
        } else {
            DrawMaterialIcon(static_cast<std::int32_t>(reward.material), 818, y + 4, 0.75f, kWhite, layer, 0);
            name = GetTableText(1, 4, reward.material);
        }
        CTextDrawParams nameParams = params;
        nameParams.maxWidth = 276;
        DrawText(889, y + 14, name, &nameParams);
        if (reward.ShowsCount()) {
            char count[kMessageLimit];
            const STextArg countArg = STextArg::Number(reward.count);
            FormatText(count, GetSystemText(kCountText), &countArg, 1);
            DrawText(889, y + 42, count, &params);
        }
        // While animating, the stamp is drawn from the first frame, though the panel of the
        // highest reward changes only once the stamp has landed.
        const bool stamped = animate ? threshold <= toPercent : flagged;
        if (!stamped) continue;
        // Only the highest reward reached gets the shrinking, fading-in stamp; the others are
        // drawn at full opacity and 48 pixels, whatever fade is.
        const bool landing = animate && threshold >= fromPercent && !nextReached;
        const float s = landing ? 1.0f + 3.0f * fade : 1.0f;
        const float size = 48.0f * s;
        const float cx = 639.0f + 24.0f;
        const float cy = static_cast<float>(y + 12) + 24.0f;
        DrawAtlasSprite(GetUiAtlas(), kStampEntry, cx - size / 2.0f, cy - size / 2.0f, cx + size / 2.0f,
                        cy + size / 2.0f, landing ? Alpha(1.0f - fade) : kWhite, layer);
    }
}
