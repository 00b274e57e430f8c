// The character choice windows: a carousel of the key table's groups, a strip of one group's key rows and the
// list of the variants a key row's characters (or one entry row) own. The key table has 37 rows of 8 bytes: a
// 32-bit story mask, the group 0..4, two character rows (255 none) and an order byte; a row's characters are
// playable in a game mode when their availability byte for it is set, and in game mode 0 when the story has
// reached the row. The windows read the parameter database and the progress record and write only the new
// marks of variants. Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"

// The key table as the choice windows read it; every query answers "none" for a row or column outside it.
struct SKeyRows {
    static constexpr std::int32_t kCount = 37;
    // A current row of kNone: none drawn as chosen.
    static constexpr std::int32_t kNone = 37;
    static constexpr std::int32_t kGroupCount = 5;
    static constexpr std::uint8_t kNoCharacter = 255;
    // Stories from this entry on have opened every row.
    static constexpr std::uint32_t kStoryAllOpen = 30;

    static std::uint32_t StoryMask(std::int32_t row);
    // 255 for a row outside the table.
    static std::int32_t Group(std::int32_t row);
    // The character row of column 0 or 1; kNoCharacter for none or one of 47 or more.
    static std::int32_t Character(std::int32_t row, std::int32_t column);
    static std::int32_t Order(std::int32_t row);
    // The entry row of a character row; -1 when the row names none the tables hold.
    static std::int32_t EntryOfCharacter(std::int32_t character);
    // The progress record's game mode byte and story entry.
    static std::int32_t GameMode();
    static std::uint32_t StoryEntry();
    // The chosen column (0 or 1) of the row.
    static std::int32_t ChosenColumn(std::int32_t row);
    // Game mode 0: the story has reached the row.
    static bool IsStoryOpen(std::int32_t row);
    // The character row's characters is available in the game mode.
    static bool IsCharacterAvailable(std::int32_t character, std::int32_t mode);
};

// The strip of one group's key rows, as portraits from left to right.
class CKeyRowStrip final : public CListView {
public:
    static constexpr std::int32_t kVisible = 9;
    static constexpr float kPopFrames = 18.0f;

    std::int32_t OnCreate() override;
    void OnDestroy() override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t /*drawLayer*/) override {}
    std::int32_t GetRowCount() override { return rowCount; }
    std::int32_t GetVisibleRows() override { return kVisible; }

    // 1 when the row may be chosen; with excludeCurrent the current row never may.
    std::int32_t IsRowSelectable(std::int32_t row, bool excludeCurrent) const;
    // Lists the group's rows by their order byte: every row of the group in a non-zero game mode, the
    // selectable ones in game mode 0. With reset, cursor and top row go back to 0.
    void SetGroup(std::int32_t newGroup, bool reset);
    // The key row under the cursor; SKeyRows::kNone when the list is empty.
    std::int32_t RowUnderCursor() const;
    // The list index of a key row; -1 when it is not listed.
    std::int32_t IndexOfRow(std::int32_t row) const;

    std::int32_t group = 0;
    std::int32_t rowCount = 0;
    std::int32_t rowList[SKeyRows::kCount] = {};
    std::int32_t currentRow = SKeyRows::kNone;
    // Frames of the cursor pop, kPopFrames at rest; the owner counts it.
    float popCounter = kPopFrames;
};
