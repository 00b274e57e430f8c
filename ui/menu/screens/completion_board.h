// The completion boards: 30 pictures cut into 3 x 3 cells, each cell earned by its own condition, each board
// handing out up to five rewards as its completion (earned cells x 100 / 9) reaches 25, 50, 70, 80 and 100
// percent. Boards 0..21 belong to stages, 22..29 are extra boards. Here the board rows as the database holds
// them, the cell geometry and the drawing the board screens and the board result page share. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

// One board row of the parameter database (88 bytes), every field answered "none" out of range.
class CCompletionBoardRow {
public:
    static constexpr std::int32_t kBoardCount = 30;
    static constexpr std::int32_t kCellCount = 9;
    static constexpr std::int32_t kRewardCount = 5;
    static constexpr std::int32_t kFirstSpecialBoard = 22;
    static constexpr std::uint32_t kNone16 = 0xFFFF;
    // A material id of none reads as this, past the 301 materials.
    static constexpr std::uint32_t kNoMaterial = 301;
    static constexpr std::uint32_t kMaterialCount = 301;
    static constexpr std::uint32_t kSlotItemCount = 293;
    static constexpr std::uint32_t kConditionTextCount = 270;
    static constexpr std::uint32_t kPictureCount = 30;
    static constexpr std::uint32_t kMessageKindCount = 38;

    struct SCell {
        std::uint8_t countArgument;
        std::uint8_t messageKind;
        std::uint16_t value;
        std::uint16_t textId;
    };
    struct SReward {
        std::uint32_t material;  // kNoMaterial: none
        std::uint32_t slotItem;  // kNone16: none
        std::uint8_t count;
        bool IsEmpty() const { return material == kNoMaterial && slotItem == kNone16; }
        // Its count line is shown unless its item (the slot item when there is one) is a special item.
        bool ShowsCount() const;
    };

    // The board's row; a board outside 0..29 or no database reads as an empty row.
    explicit CCompletionBoardRow(std::int32_t board);

    std::uint32_t Key() const { return key; }
    // The picture number; kNone16 for one of 30 or more.
    std::uint32_t Picture() const { return picture; }
    // Cell 0..8; an empty cell outside.
    SCell Cell(std::int32_t cell) const;
    // Reward 0..4: a material of 301 or more and a slot item of 293 or more read as none.
    SReward Reward(std::int32_t reward) const;

private:
    const std::uint8_t* bytes = nullptr;
    std::uint32_t key = kNone16;
    std::uint32_t picture = kNone16;
};

// Whether a board lies among the extra boards (22..29).
bool IsSpecialBoard(std::int32_t board);
// Cell p of the rectangle: (x + (w / 3) x (p / 3), y + (h / 3) x (p % 3), w / 3, h / 3); false for a cell
// outside 0..8.
bool GetCellRect(std::int32_t cell, SWindowRect* out, const SWindowRect& rect);
// Earned cells x 100 / 9, the cells counted where the 9 flag bytes are non-zero.
std::int32_t ComputeBoardPercent(const std::uint8_t* cells);
// The board's cells earned in the live record (bit 0x1 or 0x2); 0 for a board outside 0..29.
std::int32_t ComputeBoardPercentOfRecord(std::int32_t board);
// The percent each reward is handed out at.
inline constexpr std::int32_t kBoardRewardPercents[CCompletionBoardRow::kRewardCount] = {25, 50, 70, 80, 100};

// The change of a 6 x 5 column-major grid cursor under left and right (moves of 5, wrapping in its row).
std::int32_t MoveGridCursor(std::int32_t cursor);
// The change of a 3 x 3 cell cursor under the player's left/right (moves of 3) and up/down (moves of 1),
// both wrapping.
std::int32_t MoveCellCursor(std::int32_t cursor, std::int32_t player);

// The selection frame grown by 10 px, drawn again additively with alpha |cos(pi t)| (t the UI clock's second),
// with the four bouncing arrows when asked.
void DrawCursorFrame(const SWindowRect& rect, std::int32_t layer, bool arrows);
// The three-slice bar over the rectangle with system text 348 and the percent.
void DrawCompletionBar(std::int32_t percent, const SWindowRect& rect, std::int32_t layer);
// The board's earned cells' completion bar.
void DrawBoardCompletion(std::int32_t board, const SWindowRect& rect, std::int32_t layer);
// The condition panel of a cell: title, condition text and, for an earned cell, the stamp landing with the
// fade (0: at rest).
void DrawCellInfo(std::int32_t board, std::int32_t cell, std::int32_t layer, float fade);
// The condition text of a cell into a buffer of kMessageLimit bytes.
void FormatCellCondition(std::int32_t board, std::int32_t cell, char* out);
// The reward list panel; its height 66 x (non-empty rewards) + 30, nothing without one. With animate the
// rewards up to toPercent count as reached and the newly reached stamps land with the fade.
void DrawRewardList(std::int32_t board, std::int32_t layer, bool animate, std::int32_t fromPercent,
                    std::int32_t toPercent, float fade);
// The number of non-empty reward entries of the board.
std::int32_t CountBoardRewards(std::int32_t board);
