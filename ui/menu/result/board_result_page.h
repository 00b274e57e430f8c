// Result page 34: each completion board the battle changed, in board order: its newly earned cells stamped one
// by one, then its completion stepped up through the reward thresholds it crossed, one board per confirm.
#pragma once

#include <cstdint>

#include "ui/menu/result/menu_page_screen.h"
#include "ui/menu/screens/completion_board.h"

class CBoardResultPage final : public CMenuPageScreen {
public:
    static constexpr std::int32_t kBoards = CCompletionBoardRow::kBoardCount;
    static constexpr std::int32_t kCells = CCompletionBoardRow::kCellCount;
    static constexpr std::int32_t kStarting = 0;
    static constexpr std::int32_t kSeeking = 1;
    static constexpr std::int32_t kMoving = 2;
    static constexpr std::int32_t kStamping = 3;
    static constexpr std::int32_t kLanding = 4;
    static constexpr std::int32_t kPausing = 5;
    static constexpr std::int32_t kStepping = 6;
    static constexpr std::int32_t kWaiting = 7;

    CBoardResultPage() : CMenuPageScreen(kCompletion) {}

    // [0] the stage's board; the page starts on the first board the battle changed.
    void OnEnter(const std::int32_t* params) override;
    // 1 on the confirm after the last changed board.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    std::int32_t GetMode() const override { return subState; }

    // The next threshold of the board's kind above `percent` that `reach` reaches; -1 when none.
    std::int32_t NextThreshold(std::int32_t percent, std::int32_t reach) const;

    std::uint8_t before[kBoards][kCells] = {};
    std::uint8_t shown[kBoards][kCells] = {};
    std::uint8_t after[kBoards][kCells] = {};
    std::int32_t board = 0;
    bool special = false;
    std::int32_t subState = kWaiting;
    std::int32_t cell = -1;
    std::int32_t nextCell = 0;
    std::int32_t percentBefore = 0;
    std::int32_t percentAfter = 0;
    std::int32_t shownPercent = 0;
    float timer = 0.0f;

private:
    bool Differs(std::int32_t b, std::int32_t c) const { return before[b][c] != after[b][c]; }
    bool BoardChanged(std::int32_t b) const;
    std::int32_t LastDifferingCell() const;
    void StartBoard(std::int32_t b);
    void Seek();
    void Confirm(std::int32_t* result);
    bool landed = false;
};
