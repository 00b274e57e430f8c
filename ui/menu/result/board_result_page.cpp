/*
 * Runs a per-frame state machine over snapshots of the completion boards. OnEnter fills before and
 * after, and StartBoard picks a board whose cells differ between them. Seek then sends the cursor
 * through moving, stamping and landing for a differing cell and is entered again after the
 * landing, until no differing cell lies ahead. After that the shown percent pauses and steps
 * through the thresholds it crossed, or the page waits at once. A confirm cuts the running
 * animation short, and while waiting it moves to the next changed board or ends the page. Draw
 * reads this state and changes none of it.
 */
#include "ui/menu/result/board_result_page.h"

#include <algorithm>
#include <iterator>

#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"

namespace {

constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kStepSound = 10;
constexpr std::int32_t kCellSound = 29;
constexpr std::int32_t kStampSound = 85;
// Times both the cursor's slide and the stamp that follows, and Draw divides by it in both, so a
// change here retimes the two together.
constexpr float kMoveFrames = 30.0f;
constexpr float kLandFrames = 15.0f;
constexpr float kPauseFrames = 12.0f;
constexpr float kStepFrames = 30.0f;
// Must stay in ascending order, because NextThreshold returns the first match it meets.
constexpr std::int32_t kThresholds[] = {0, 25, 50, 70, 80, 100};
constexpr std::int32_t kSpecialThresholds[] = {0, 100};
constexpr SWindowRect kBoardSquare = {101, 192, 432, 432};
constexpr SWindowRect kBarRect = {134, 127, 360, 64};

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// Either of the two low bits is enough; the other bits of the flag are ignored.
bool IsEarned(std::uint8_t flag) {
    return (flag & 0x3) != 0;
}

}  // namespace

void CBoardResultPage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    const CProgressRecord* record = GetProgressRecord();
    for (std::int32_t b = 0; b < kBoards; ++b) {
        for (std::int32_t c = 0; c < kCells; ++c) {
            // Without a before block the cells count as unearned, so whatever the record has
            // earned is shown as new.
            before[b][c] = boardsBefore != nullptr && IsEarned(boardsBefore[b][c]) ? 1 : 0;
            after[b][c] = record != nullptr && IsEarned(record->contentFlags.conditionGroups[b][c]) ? 1 : 0;
            shown[b][c] = before[b][c];
        }
    }
    board = params != nullptr ? std::clamp(params[0], 0, kBoards - 1) : 0;
    subState = kWaiting;
    timer = 0.0f;
    // If no board changed, the page stays in kWaiting on the board passed in, and the first
    // confirm finds nothing further and ends it.
    for (std::int32_t b = 0; b < kBoards; ++b) {
        if (!BoardChanged(b)) continue;
        StartBoard(b);
        break;
    }
}

bool CBoardResultPage::BoardChanged(std::int32_t b) const {
    for (std::int32_t c = 0; c < kCells; ++c)
        if (Differs(b, c)) return true;
    return false;
}

// Searches from the end; -1 when the current board has no difference. Confirm uses it to jump past
// the remaining stamps, and Draw to tell when the last one is done.
std::int32_t CBoardResultPage::LastDifferingCell() const {
    for (std::int32_t c = kCells - 1; c >= 0; --c)
        if (Differs(board, c)) return c;
    return -1;
}

// Selects the board but leaves cell and the percents alone; the kStarting step of the next Update
// sets those from the new board.
void CBoardResultPage::StartBoard(std::int32_t b) {
    // Each board shown is special or not by its own index, whichever board the state passed in.
    board = b;
    special = IsSpecialBoard(b);
    shownPercent = 0;
    subState = kStarting;
}

std::int32_t CBoardResultPage::NextThreshold(std::int32_t percent, std::int32_t reach) const {
    const std::int32_t* first = special ? std::begin(kSpecialThresholds) : std::begin(kThresholds);
    const std::int32_t* last = special ? std::end(kSpecialThresholds) : std::end(kThresholds);
    for (const std::int32_t* t = first; t != last; ++t)
        if (*t > percent && *t <= reach) return *t;
    return -1;
}

// Looks only past the current cell, so cell must be -1 for a new board to be searched from its
// first cell.
void CBoardResultPage::Seek() {
    for (std::int32_t c = cell + 1; c < kCells; ++c) {
        if (!Differs(board, c)) continue;
        // A special board goes straight to its last cell at the first difference found. The next
        // search starts past the end, so such a board gets a single stamp.
        nextCell = special ? kCells - 1 : c;
        timer = 0.0f;
        subState = kMoving;
        return;
    }
    // The stamps are done: step the shown percent when the board crossed its next threshold.
    if (NextThreshold(percentBefore, percentAfter) >= 0) {
        shownPercent = percentBefore;
        timer = 0.0f;
        subState = kPausing;
    } else {
        subState = kWaiting;
    }
}

void CBoardResultPage::Confirm(std::int32_t* result) {
    Play(kConfirmSound);
    switch (subState) {
        case kMoving:
        case kStamping:
        case kLanding:
            // Moving to the last differing cell leaves the next Seek nothing to find, so it goes
            // on to the threshold check. The skipped cells are not marked in shown.
            cell = LastDifferingCell();
            timer = 0.0f;
            landed = false;
            subState = kSeeking;
            Play(kCellSound);
            break;
        case kPausing:
        case kStepping:
            subState = kWaiting;
            Play(kStepSound);
            break;
        case kWaiting:
            // Boards are walked upwards from the current one, so a board already passed is not
            // shown again.
            for (std::int32_t b = board + 1; b < kBoards; ++b) {
                if (!BoardChanged(b)) continue;
                StartBoard(b);
                return;
            }
            *result = 1;
            break;
        // In kStarting and kSeeking, which take a single update, the press makes its sound but
        // changes nothing.
        default:
            break;
    }
}

std::int32_t CBoardResultPage::Update(float step) {
    std::int32_t result = 0;
    // A confirm takes up the whole frame: no timer advances and no state step runs until the next
    // call.
    if (ConfirmPressed()) {
        Confirm(&result);
        return result;
    }
    switch (subState) {
        case kStarting:
            cell = -1;
            nextCell = 0;
            timer = 0.0f;
            landed = false;
            // Taken from the snapshots, not from the live record, so the figures hold still while
            // the board is shown.
            percentBefore = ComputeBoardPercent(before[board]);
            shownPercent = percentBefore;
            percentAfter = ComputeBoardPercent(after[board]);
            subState = kSeeking;
            break;
        case kSeeking:
            Seek();
            break;
        case kMoving:
            timer += step;
            if (timer >= kMoveFrames) {
                cell = nextCell;
                timer = 0.0f;
                subState = kStamping;
            }
            break;
        case kStamping:
            timer += step;
            if (timer >= kMoveFrames) {
                Play(kStampSound);
                timer = 0.0f;
                subState = kLanding;
            }
            break;
        case kLanding:
            // The landed flag holds the state for one more update after the cell is marked, so the
            // finished cell can be drawn before the search goes on.
            if (landed) {
                landed = false;
                timer = 0.0f;
                subState = kSeeking;
                break;
            }
            timer += step;
            if (timer > kLandFrames) {
                // A special board's last cell may have been earned before; it is then already
                // shown and makes no sound.
                if (cell >= 0 && cell < kCells && shown[board][cell] == 0) {
                    shown[board][cell] = 1;
                    Play(kCellSound);
                }
                shownPercent = ComputeBoardPercent(shown[board]);
                landed = true;
            }
            break;
        case kPausing:
            timer += step;
            if (timer >= kPauseFrames) {
                timer = 0.0f;
                subState = kStepping;
            }
            break;
        case kStepping:
            timer += step;
            if (timer >= kStepFrames) {
                timer = 0.0f;
                // The first period still shows percentBefore and ends silently. Going from 20 to
                // 60: 30 frames at 20, then 25, then 50, with a sound as 25 and 50 run out, and
                // then kWaiting.
                if (shownPercent != percentBefore) Play(kStepSound);
                const std::int32_t next = NextThreshold(shownPercent, percentAfter);
                if (next < 0)
                    subState = kWaiting;
                else
                    shownPercent = next;
            }
            break;
        default:
            break;
    }
    return result;
}

void CBoardResultPage::Draw(std::int32_t layer) {
    // Special boards get neither the cursor frame nor the completion bar; the cell info and reward
    // list below are drawn for both kinds.
    if (!special) {
        SWindowRect from;
        SWindowRect to;
        const bool lastCell = cell == LastDifferingCell();
        if (subState == kMoving && GetCellRect(nextCell, &to, kBoardSquare)) {
            // The first move starts from cell -1. Where that gives no rectangle, the frame stands
            // on its target instead of sliding in.
            if (!GetCellRect(cell, &from, kBoardSquare)) from = to;
            const float t = std::min(timer / kMoveFrames, 1.0f);
            const auto lerp = [t](std::int32_t a, std::int32_t b) {
                return a + static_cast<std::int32_t>(static_cast<float>(b - a) * t);
            };
            DrawCursorFrame({lerp(from.x, to.x), lerp(from.y, to.y), to.width, to.height}, layer, false);
        } else if ((subState == kStamping || subState == kLanding || (subState == kSeeking && !lastCell)) &&
                   GetCellRect(cell, &to, kBoardSquare)) {
            DrawCursorFrame(to, layer, false);
        }
        // Relies on the numeric order of the sub-states. From kPausing on the bar shows the final
        // percent, while shownPercent goes on stepping through the thresholds for the reward list.
        DrawCompletionBar(subState >= kPausing ? percentAfter : shownPercent, kBarRect, layer);
    }
    const std::int32_t infoCell = subState == kMoving ? nextCell : cell;
    if (infoCell >= 0 && infoCell < kCells) {
        float fade = 0.0f;
        // Stays at 1 for an unstamped cell until the move ends, then falls to 0 while stamping: 15
        // of 30 frames give 0.5. Landing and later states use 0.
        if (subState <= kMoving) fade = shown[board][infoCell] == 0 ? 1.0f : 0.0f;
        if (subState == kStamping) fade = 1.0f - std::min(timer / kMoveFrames, 1.0f);
        DrawCellInfo(board, infoCell, layer, fade);
    }
    // The last argument runs from 1 down towards 0 within one threshold's 30 frames; at timer 15
    // it is 0.5.
    if (subState == kStepping)
        DrawRewardList(board, layer, true, percentBefore, shownPercent, (kStepFrames - timer) / kStepFrames);
    else if (subState == kWaiting)
        DrawRewardList(board, layer, true, percentBefore, percentAfter, 0.0f);
    else
        DrawRewardList(board, layer, true, percentBefore, percentBefore, 0.0f);
}
