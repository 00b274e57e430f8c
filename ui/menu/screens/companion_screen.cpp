/*
 * Joins three child windows into one screen: each Update passes the list's selected companion to
 * the card and, when it has changed, rebuilds the reward rows. Only the window holding the input
 * focus is updated, while all three are drawn. Confirm moves the focus to the rows, cancel moves
 * it back or leaves the screen, and focusTimer carries the pointer from one window's cursor to the
 * other's. Create must have succeeded first: without it OnEnter fills nothing, and Update and Draw
 * return at once.
 */
#include "ui/menu/screens/companion_screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "ui/ui_system.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kTitleIcon = 4;
constexpr std::int32_t kTitleSubIcon = 43;
constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kCancelSound = 4;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// The scaled difference is truncated, so from 100 to 200 at t = 0.5 gives 150, and t = 1 lands on
// the target. The size is not blended because both ends are 32-pixel pointer sprites.
SWindowRect Between(const SWindowRect& from, const SWindowRect& to, float t) {
    const auto lerp = [t](std::int32_t a, std::int32_t b) {
        return a + static_cast<std::int32_t>(static_cast<float>(b - a) * t);
    };
    return {lerp(from.x, to.x), lerp(from.y, to.y), 32, 32};
}

}  // namespace

CCompanionScreen::~CCompanionScreen() {
    Destroy();
}

std::int32_t CCompanionScreen::Create() {
    if (created) return 1;
    focus = 0;
    if (listWindow.Create() == 0) return 0;
    listWindow.list.showCursor = 0;
    infoWindow.x = 744;
    infoWindow.y = 150;
    rowsWindow.x = 744;
    rowsWindow.y = 264;
    // The list already exists here while created is still false, so Destroy would skip it; it has
    // to be released on this path.
    if (infoWindow.Create() == 0 || rowsWindow.Create() == 0) {
        listWindow.Destroy();
        infoWindow.Destroy();
        return 0;
    }
    rowsWindow.showCursor = 0;
    created = true;
    return 1;
}

void CCompanionScreen::Destroy() {
    if (!created) return;
    created = false;
    rowsWindow.Destroy();
    infoWindow.Destroy();
    listWindow.Destroy();
}

void CCompanionScreen::OnEnter(const std::int32_t* words) {
    CMenuScreen::OnEnter(words);
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kListHelp);
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->SetIcons(kTitleIcon, kTitleSubIcon);
    focus = 0;
    focusTimer = kFocusFrames;
    if (!created) return;
    const CProgressRecord* record = GetProgressRecord();
    // Fill recreates the list and, given no records, leaves it empty. FillFromProgress then
    // supplies the contents; a null record gives an empty list.
    listWindow.Fill(nullptr, nullptr, 0, nullptr);
    listWindow.list.showCursor = 0;
    listWindow.list.FillFromProgress(record != nullptr ? record->collections.keys : nullptr);
    // Forgetting the shown companion makes the next Update see a difference and rebuild the rows
    // from the current progress.
    rowsWindow.companionIndex = kNoCompanion;
    rowsWindow.rowCount = 0;
    rowsWindow.rows = 0;
}

std::int32_t CCompanionScreen::Update(float step) {
    if (!created) return 0;
    if (focus == 0) listWindow.Update(step);
    const std::int32_t selected = listWindow.GetSelected();
    infoWindow.companionIndex = selected;
    // This screen shows the rows in their settled state, so the reveal is switched off before the
    // window is updated or drawn.
    rowsWindow.revealMode = 0;
    rowsWindow.previousTier = -1;
    // SetCompanion puts the rows' cursor back on the current tier, so calling it without a change
    // would undo the player's scrolling on each frame.
    if (selected != rowsWindow.companionIndex) {
        if (selected < kNoCompanion) {
            rowsWindow.SetCompanion(selected);
        } else {
            rowsWindow.companionIndex = kNoCompanion;
            rowsWindow.rowCount = 0;
            rowsWindow.rows = 0;
        }
    }
    if (focus == 1) rowsWindow.Update(step);
    const std::uint32_t pressed = GetPadState(0).pressed;
    CHelpBar* help = GetHelpBar();
    if ((pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0 && focus == 0) {
        focus = 1;
        if (help != nullptr) help->SetHelp(kRowsHelp);
        // Mirroring the timer keeps the pointer where it is when the focus turns round in
        // mid-flight: 6 of 18 frames towards the list becomes 12 of 18 towards the rows, the same
        // point. At rest, 18 becomes 0 and a full flight starts.
        focusTimer = kFocusFrames - focusTimer;
        Play(kConfirmSound);
    } else if ((pressed & CancelButtonBit()) != 0) {
        if (focus == 0) {
            if (CScreenManager* manager = GetScreenManager())
                manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        } else {
            focus = 0;
            if (help != nullptr) help->SetHelp(kListHelp);
            focusTimer = kFocusFrames - focusTimer;
        }
        Play(kCancelSound);
    }
    focusTimer = std::min(focusTimer + step, kFocusFrames);
    return 0;
}

bool CCompanionScreen::GetPointerRects(SWindowRect* first, SWindowRect* second) {
    if (listWindow.list.rows <= 0 || listWindow.GetSelected() >= kNoCompanion) return false;
    SWindowRect listCursor;
    SWindowRect listArrow;
    if (!listWindow.list.GetCursorRect(&listCursor) || !listWindow.list.GetArrowRect(&listArrow)) return false;
    SWindowRect rowsCursor = listCursor;
    SWindowRect rowsArrow = listArrow;
    // An empty rows window keeps its first row's places.
    if (!rowsWindow.GetCursorRect(&rowsCursor) || !rowsWindow.GetArrowRect(&rowsArrow)) return false;
    const float t = std::clamp(focusTimer / kFocusFrames, 0.0f, 1.0f);
    if (focus == 1) {
        *first = Between(listCursor, rowsCursor, t);
        *second = Between(listArrow, rowsArrow, t);
    } else {
        *first = Between(rowsCursor, listCursor, t);
        *second = Between(rowsArrow, listArrow, t);
    }
    return true;
}

void CCompanionScreen::Draw(std::int32_t layer) {
    if (!created) return;
    listWindow.Draw(layer);
    infoWindow.Draw(layer);
    rowsWindow.Draw(layer);
    SWindowRect first;
    SWindowRect second;
    if (!GetPointerRects(&first, &second)) return;
    DrawCompanionPointer(first, false, 0xFFFFFFFFu, layer, 0);
    DrawCompanionPointer(second, true, 0xFFFFFFFFu, layer, 0);
    // The sine gives a glow that fades in and out once per unit of UiClock; at 0.5 the alpha is
    // 255. It goes into the top byte over white and is drawn additively one layer above the plain
    // pointer.
    const auto alpha = static_cast<std::uint32_t>(std::fabs(std::sin(std::numbers::pi_v<float> * UiClock)) * 255.0f);
    const std::uint32_t glow = 0x00FFFFFFu | alpha << 24;
    DrawCompanionPointer(first, false, glow, layer + 1, 1);
    DrawCompanionPointer(second, true, glow, layer + 1, 1);
}
