/*
 * Runs the choice of a character: a carousel picks the group, a strip the key row, and a command
 * column then decides, changes the variant or leads to other screens. OnEnter sets the starting
 * sub-state; Update lets the time limit and an open notice come first, then steps the current
 * sub-state and at its end asks for the portrait. Pad input and the entry written belong to
 * `player`, which SetPlayer spreads over the widgets and which becomes 1 for a second choice.
 * Decide writes the result into the progress record and hands over to a screen, a scene state or
 * startSignalled.
 */
#include "ui/menu/screens/character_choice_screen.h"

#include <algorithm>
#include <iterator>

#include "app/back_read_mgr.h"
#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/online_time_limit.h"
#include "ui/menu/screens/second_player_indicator.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kCommandIcons[CCharacterChoiceScreen::kCommandCount] = {49, 50, 51, 52};
constexpr std::int32_t kColumnX = 434;
constexpr std::int32_t kColumnY = 170;
constexpr std::int32_t kColumnSpacing = 52;
constexpr std::int32_t kColumnPanelX = 420;
constexpr std::int32_t kColumnPanelY = 159;
constexpr std::int32_t kColumnPanelWidth = 440;
constexpr std::int32_t kColumnPanelHeight = 250;
constexpr std::int32_t kColumnPanelShort = 198;

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefuse = 5;

constexpr std::int32_t kRestrictedText = 171;
constexpr std::int32_t kWarningText = 145;
constexpr std::int32_t kUnclearedText = 181;
// Key row 4 asks before a stage whose row carries the warning byte 93.
constexpr std::int32_t kWarnedRow = 4;
// bytes88 begins at the row's byte 88, so byte 93 has index 5 in it.
constexpr std::size_t kStageWarningByte = 93 - 88;
// Stage flag bit: the stage has been cleared.
constexpr std::uint8_t kStageCleared = 0x20;
// The level cap topic; the column offers the level cap once it has been seen.
constexpr std::uint32_t kLevelCapTopic = 34;

// Game mode 2: a profile run; its counter below 5 hands the choice back to the hub.
constexpr std::uint8_t kProfileRunMode = 2;
constexpr std::uint8_t kProfileRunLimit = 5;
// Not below the limit of 5, so a run marked with it no longer takes the branches for a counter
// under the limit.
constexpr std::uint8_t kProfileRunCancelled = 8;
constexpr std::uint16_t kProfileValue = 100;

constexpr std::int32_t kOnlineMenuState = 35;
constexpr std::int32_t kHubState = 33;
constexpr std::int32_t kMenuLoadState = 29;
constexpr std::int32_t kMainMenuArgument = 23;
constexpr std::int32_t kOnlineTopScreen = 63;
constexpr std::int32_t kSessionGuestScreen = 65;
constexpr std::int32_t kSessionHostScreen = 66;
constexpr std::int32_t kLevelCapScreen = 8;
constexpr std::int32_t kStatusScreen = 10;
constexpr std::uint32_t kRunOnlineMenuWord = 340;

constexpr float kFadeFrames = 15.0f;
constexpr float kPopFrames = 18.0f;
constexpr float kDimFrames = 12.0f;
constexpr float kWhiteFadeSeconds = 0.5f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

void SetHelp(std::int32_t line) {
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(line);
}

bool IsVoiceBusy() {
    std::int32_t channel = 0;
    return CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
}

// While the word is set the time limit does not force a choice, and cancel skips the online ways
// back. Without a record it counts as not set.
bool HostFlag() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->RunWord(kRunOnlineMenuWord) != 0;
}

bool InOnlineMenu() {
    return GetSceneStateManager().currentId == kOnlineMenuState;
}

// A missing indicator reads as off, so callers can compare states without a null check.
std::int32_t IndicatorState() {
    const CSecondPlayerIndicator* indicator = GetSecondPlayerIndicator();
    return indicator != nullptr ? indicator->state : CSecondPlayerIndicator::kStateOff;
}

void SetIndicatorState(std::int32_t state) {
    if (CSecondPlayerIndicator* indicator = GetSecondPlayerIndicator()) indicator->state = state;
}

// Commits the requested scene state, or `fallback` when none is requested.
void CommitRequested(std::int32_t fallback, std::int32_t argument) {
    CSceneStateManager& states = GetSceneStateManager();
    if (states.requestedId == kSceneStateNone) states.RequestReplace(fallback);
    // The argument goes with whichever state is committed, also with one that was requested
    // earlier.
    states.CommitTransition(argument, 0, 0, 0);
}

void FadeToWhite() {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->FadeOutToColor(kWhiteFadeSeconds, 255, 255, 255);
}

// With no effect manager nothing counts as fading, so UpdateFadeWait goes on instead of waiting
// for ever.
bool IsFading() {
    const CScreenFxManager* fx = GetScreenFxManager();
    return fx != nullptr && fx->IsSlotBusy(0);
}

// The portrait job: loads the picture its third word names (the main thread dropped the last one before it
// queued the job, so that no frame draws a picture the reader frees).
std::int32_t LoadPortrait(S_BACK_READ_ARGS* arguments) {
    CUiFileResourceSet& pictures = GetCardPictureSet();
    const auto id = static_cast<std::uint32_t>(arguments->words[2]);
    // StreamPortrait put the id into the word. An unallocated set or an id past its end loads
    // nothing, and the job still returns 1.
    if (pictures.IsAllocated() && id < pictures.GetCount()) pictures.LoadItem(id);
    return 1;
}

}  // namespace

CCharacterChoiceScreen::~CCharacterChoiceScreen() {
    Destroy();
}

// Makes the status window and the command list, which live as long as the screen is created; the
// other windows come from CreateWindows on entering. A second call changes nothing.
std::int32_t CCharacterChoiceScreen::Create() {
    if (created) return 1;
    status.Create();
    status.x = 322;
    status.y = 142;
    if (commands.Create() == 0) {
        // `created` is still false here, and Destroy does nothing in that case, so the status
        // window has to be taken down by hand.
        status.Destroy();
        return 0;
    }
    // One obtained item is enough. OpenColumn and Draw both read the result, to offer the status
    // command and to size its panel.
    hasRecordsItem = false;
    if (const CProgressRecord* record = GetProgressRecord()) {
        for (const SCollectionItem& item : record->collections.items)
            if (item.obtained != 0) hasRecordsItem = true;
    }
    created = true;
    return 1;
}

void CCharacterChoiceScreen::Destroy() {
    if (!created) return;
    status.Destroy();
    commands.Destroy();
    DestroyWindows();
    created = false;
}

void CCharacterChoiceScreen::CreateWindows() {
    // Taken down first, so that a fresh entry with windows still up does not create them twice.
    DestroyWindows();
    carousel.Create();
    carousel.x = 64;
    carousel.y = 6;
    strip.Create();
    strip.x = 281;
    strip.y = 521;
    variants.Create();
    variants.x = 82;
    variants.y = 142;
    topics.Create();
    windowsCreated = true;
}

void CCharacterChoiceScreen::DestroyWindows() {
    if (!windowsCreated) return;
    carousel.Destroy();
    strip.Destroy();
    variants.Destroy();
    topics.Destroy();
    windowsCreated = false;
}

// Turns the whole screen over to one player; a value other than 1 means player 0. Each widget
// keeps its own copy of the number, so `player` must change through here, or the pad that is read
// and the one a widget listens to would differ.
void CCharacterChoiceScreen::SetPlayer(std::int32_t newPlayer) {
    player = newPlayer == 1 ? 1 : 0;
    const auto p = static_cast<std::uint8_t>(player);
    carousel.player = p;
    strip.player = p;
    variants.player = p;
    commands.player = p;
    status.player = p;
    topics.player = player;
    notice.answeringPlayer = player;
    confirm.answeringPlayer = player;
    if (CCharacterPreview* preview = GetCurrentCharacterPreview()) preview->turningPlayer = player;
}

// The item in the variant list comes before the strip's row, so the list has to be filled for the
// current row when this is asked. With no item under its cursor, the column chosen for the strip's
// row decides.
std::int32_t CCharacterChoiceScreen::CursorEntry() const {
    const CVariantListWindow::SItem* item = variants.CursorItem();
    if (item != nullptr) return item->entry;
    const std::int32_t row = strip.RowUnderCursor();
    return SKeyRows::EntryOfCharacter(SKeyRows::Character(row, SKeyRows::ChosenColumn(row)));
}

std::int32_t CCharacterChoiceScreen::PictureIdOf(std::int32_t entry) const {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= std::size(db->entryRows)) return -1;
    const std::int32_t character = db->entryRows[entry].character;
    if (character >= static_cast<std::int32_t>(CCharacterProgress::kCount)) return -1;
    // Characters above 36 use the pictures 27 places lower: 37 shows picture 10 and 40 shows 13,
    // while 36 keeps its own. The -1 returned above stands for no picture, and the callers test
    // for it.
    return character > 36 ? character - 27 : character;
}

bool CCharacterChoiceScreen::IsSecondChoicePossible() const {
    if (GetSecondPlayerIndicator() == nullptr || InOnlineMenu() || fromSession) return false;
    if (SKeyRows::GameMode() == kProfileRunMode) return false;
    // Once player 1 is choosing, the rows are not counted again.
    if (player == 1) return true;
    std::int32_t open = 0;
    for (std::int32_t row = 0; row < SKeyRows::kCount; ++row) open += strip.IsRowSelectable(row, true);
    // Two open rows are needed, because UpdateChoosing refuses player 1 the row that player 0 has
    // taken.
    return open >= 2;
}

void CCharacterChoiceScreen::FillVariantsFromStrip() {
    // The list is filled before CursorEntry is asked, as that reads the list.
    variants.FillFromKeyRow(StripRow());
    // Cleared first, so that a missing record or entry does not leave the previous character's
    // progress in the status window.
    status.progress = nullptr;
    CProgressRecord* record = GetProgressRecord();
    const std::int32_t entry = CursorEntry();
    if (record != nullptr && entry >= 0)
        status.progress = record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(entry));
}

void CCharacterChoiceScreen::OnEnter(const std::int32_t* words) {
    // Word 4 tells a fresh entry from a return. A return keeps the sub-state, the player and the
    // taken row, apart from the case below.
    const bool fresh = words != nullptr && words[4] != 0;
    if (fresh) {
        CreateWindows();
        subState = kFirstChoosing;
        if (CSecondPlayerIndicator* indicator = GetSecondPlayerIndicator()) {
            indicator->x = 0;
            indicator->y = 0;
            if (SKeyRows::GameMode() != kProfileRunMode)
                indicator->state = CSecondPlayerIndicator::kStateMayJoin;
        }
        // With no row taken, player 0 is not refused one left from an earlier choice.
        strip.currentRow = SKeyRows::kNone;
        fromSession = words[0] != 0;
        SetPlayer(0);
        strip.SetGroup(carousel.CurrentGroup(), true);
    } else if (subState == kDeciding) {
        // A return after a decision goes back to choosing, for player 1 if the second choice had
        // begun and is still possible. This is asked before SetPlayer, since the answer depends on
        // `player`.
        const bool second =
            IsSecondChoicePossible() && IndicatorState() == CSecondPlayerIndicator::kStateFixed;
        subState = second ? kSecondChoosing : kFirstChoosing;
        SetPlayer(second ? 1 : 0);
    }
    // OnLeave may have destroyed the windows, and filling the variants needs them.
    if (!windowsCreated) CreateWindows();
    FillVariantsFromStrip();
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconA.type = CScreenTitleBar::kIconStripB;
        bar->iconA.index = 5;
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = 41;
    }
    choiceDone = false;
    startSignalled = 0;
    // The slide-in belongs to the choosing states; a return to the column keeps the windows where
    // they stand.
    if (subState == kFirstChoosing || subState == kSecondChoosing) {
        enterOffset = kEnterOffset;
        enterTime = 0.0f;
        PlaceForEnter();
        portraitFade = 0.0f;
    }
    SetHelp(1);
    backReadsRestricted = true;
    popTime = kPopFrames;
    dimTime = 0.0f;
    // A return to the column builds its cards anew and lets the online time run on. The other ways
    // in fill the limit up again.
    if (subState == kColumn)
        OpenColumn();
    else
        GetOnlineTimeLimit().remaining = kOnlineFrames;
    commandChosen = false;
    // Forgets the last queued picture. OnLeave releases the picture set, so even the same
    // character has to be loaded again.
    portraitId = -1;
}

void CCharacterChoiceScreen::OnLeave(const std::int32_t* back) {
    // With a nonzero word the windows go too; otherwise they stay up for the return.
    if (back != nullptr && *back != 0) DestroyWindows();
    if (!backReadsRestricted) return;
    if (CBackReadMgr* reader = GetBackReadMgr()) {
        // The jobs are cancelled and the reader waited for before the set is released, as a job
        // still running would be loading into the pictures being freed.
        reader->CancelJobs(kPortraitGroup);
        reader->WaitIdle(true);
    }
    GetCardPictureSet().Release();
    backReadsRestricted = false;
}

void CCharacterChoiceScreen::PlaceForEnter() {
    status.x = 322 - enterOffset / 2;
    status.y = 142;
    // Over 15 frames the carousel goes from -236 to 64 and the strip from 1280 to 281, the places
    // CreateWindows gives them. Half-way, at 7.5 frames, they stand at -86 and 781.
    const float t = std::min(enterTime / kFadeFrames, 1.0f);
    carousel.x = -236 + static_cast<std::int32_t>(300.0f * t);
    strip.x = 1280 - static_cast<std::int32_t>(999.0f * t);
    strip.y = 521;
}

void CCharacterChoiceScreen::UpdateEnter(float step) {
    enterTime += step;
    // The entrance has three parts: the carousel and strip slide for 15 frames, then the offset of
    // the portrait and status window shrinks to 0, and from then on the base class finishes it.
    if (enterOffset == 0) {
        CMenuScreen::UpdateEnter(step);
        return;
    }
    // The offset falls by 80 for a step of 1 and is held at 0, which is the value the test above
    // waits for.
    if (enterTime > kFadeFrames)
        enterOffset = std::max(enterOffset - static_cast<std::int32_t>(80.0f * step), 0);
    PlaceForEnter();
}

void CCharacterChoiceScreen::UpdateLeave(float step) {
    // The cards go on moving while the screen leaves, and the base class takes over once they are
    // idle.
    commands.Update(step);
    if (commands.IsIdle()) CMenuScreen::UpdateLeave(step);
}

// Builds the command column from nothing each time, so that a command removed at an earlier
// opening can come back when its condition now holds. UpdateColumn reads the choice, and the
// sub-state is set to kColumn here for each caller.
void CCharacterChoiceScreen::OpenColumn() {
    commands.Destroy();
    commands.Create();
    commands.SetItemCount(kCommandCount);
    for (std::int32_t i = 0; i < kCommandCount; ++i) {
        commands.SetItemIcon(i, kCommandIcons[i]);
        if (CMenuListItem* item = commands.GetItem(i)) {
            item->x = kColumnX;
            item->y = kColumnY;
        }
    }
    commands.spacing = kColumnSpacing;
    commands.orientation = CMenuList::kColumn;
    const CProgressRecord* record = GetProgressRecord();
    // Draw shortens the panel by one spacing for each of these three removals under the same
    // conditions. A change to one of them has to be made there as well, or the panel no longer
    // fits the cards.
    if (!hasRecordsItem) commands.RemoveItem(kCommandStatus);
    if (record == nullptr || !IsContentAvailable(record->contentFlags.entryTable[kLevelCapTopic]))
        commands.RemoveItem(kCommandLevelCap);
    if (variants.itemCount <= 1) commands.RemoveItem(kCommandVariant);
    // Laid out after the removals, so that the places are worked out for the commands that are
    // left.
    commands.LayoutItems();
    commands.player = static_cast<std::uint8_t>(player);
    commands.OpenCards();
    columnOpen = true;
    // Resets the last answer, so that closing the column without a choice does not run an old
    // command.
    commandChosen = false;
    chosenCommand = -1;
    strip.popCounter = 0.0f;
    subState = kColumn;
}

void CCharacterChoiceScreen::ShowNotice(std::int32_t dialogText) {
    // Closed before it is laid out again, since a notice may still be open from an earlier
    // refusal.
    notice.Close();
    notice.answeringPlayer = player;
    notice.LayoutOk();
    notice.SetText(GetDialogText(static_cast<std::uint32_t>(dialogText)), CSystemDialog::kWrapWidth);
    notice.Open();
}

// Makes sure a forced decision lands on a selectable row. The current one is kept if it can be
// chosen; otherwise the lowest selectable row is taken, whatever its group. If there is none, the
// cursor stays.
void CCharacterChoiceScreen::PickRowForTimeOut() {
    const std::int32_t row = StripRow();
    if (strip.IsRowSelectable(row, true) != 0) return;
    for (std::int32_t candidate = 0; candidate < SKeyRows::kCount; ++candidate) {
        if (strip.IsRowSelectable(candidate, true) == 0) continue;
        // The strip has to hold the candidate's group before the row's index in it is looked up.
        strip.SetGroup(SKeyRows::Group(candidate), true);
        const std::int32_t index = strip.IndexOfRow(candidate);
        if (index >= 0) strip.SetCursor(index);
        return;
    }
}

std::int32_t CCharacterChoiceScreen::Update(float step) {
    // The level cap's topic shows once there is something to raise it with; the state serves the popup.
    if (CProgressRecord* record = GetProgressRecord();
        record != nullptr && !IsContentAvailable(record->contentFlags.entryTable[kLevelCapTopic])) {
        std::uint32_t remainder = 0;
        // Marked first: a record that cannot take the mark does not open the popup every frame.
        if (record->profile.ComputeItemCompletionPercent(&remainder) > 0 &&
            IsContentAvailable(MarkEntryObtained(*record, kLevelCapTopic)))
            OpenCharacterPortraitPopup(static_cast<std::int32_t>(kLevelCapTopic));
    }
    if (!choiceDone && (subState == kFirstChoosing || subState == kSecondChoosing || subState == kColumn ||
                        subState == kTopics)) {
        // kVariants is not in the list above, as UpdateVariants sees the time limit itself and
        // goes back to the column, where this test then catches it. The deciding states are past
        // the choice already.
        if (IsOnlineTimeUp() != 0 && !HostFlag()) {
            // An open notice would hold up the decision just below, so both dialogs are closed
            // first.
            notice.Close();
            confirm.Close();
            if (columnOpen) commands.CloseCards();
            columnOpen = false;
            PickRowForTimeOut();
            // Needed after the row may have changed, so that the entry decided is the one of the
            // row picked.
            FillVariantsFromStrip();
            subState = kDeciding;
            popTime = 0.0f;
        }
    }
    // An open notice stops all but the status window. The call that closes it returns as well, so
    // the press that answered it is not also taken as a choice.
    if (notice.GetState() != CSystemDialog::kStateClosed) {
        notice.Update(step);
        if (notice.GetState() == CSystemDialog::kStateAnswered) notice.Close();
        status.Update(step);
        return 0;
    }
    // Once the choice is done the sub-states rest, while the fades and the help line below still
    // run.
    if (!choiceDone) {
        switch (subState) {
            case kFirstChoosing:
            case kSecondChoosing:
                UpdateChoosing(step);
                break;
            case kColumn:
                UpdateColumn(step);
                break;
            case kVariants:
                UpdateVariants(step);
                break;
            case kDeciding:
                UpdateDeciding();
                break;
            case kFadeWait:
                UpdateFadeWait();
                break;
            case kTopics:
                // Cancel leads back to the choosing state it was opened from, be it player 0's or
                // player 1's.
                if (topics.Update(step) == CTopicListScreen::kCancelled) subState = previousSubState;
                break;
            default:
                break;
        }
    }
    strip.popCounter = std::min(strip.popCounter + step, CKeyRowStrip::kPopFrames);
    status.Update(step);
    if (portraitFade >= 0.0f) {
        const CUiFileResourceSet& pictures = GetCardPictureSet();
        const std::int32_t id = PictureIdOf(CursorEntry());
        // The fade advances only while the picture is loaded, so a slow read does not use it up.
        // Past 15 frames it becomes -1, which Draw takes as fully shown.
        if (id >= 0 && pictures.GetItem(static_cast<std::uint32_t>(id)) != nullptr) portraitFade += step;
        if (portraitFade > kFadeFrames) portraitFade = -1.0f;
    }
    // Both times stop at their ends, where Draw shows no pop and the full dimming; setting popTime
    // to 0 starts the pop again.
    popTime = std::min(popTime + step, kPopFrames);
    dimTime = std::min(dimTime + step, kDimFrames);
    if (IsSecondChoicePossible()) {
        if (CSecondPlayerIndicator* indicator = GetSecondPlayerIndicator()) indicator->Update(step);
    }
    // Chosen after the sub-state has run, so a change made in this call already brings its own
    // help line.
    switch (subState) {
        case kColumn:
            SetHelp(2);
            break;
        case kVariants:
            SetHelp(3);
            break;
        case kDeciding:
        case kFadeWait:
            SetHelp(54);
            break;
        case kTopics:
            SetHelp(-1);
            break;
        default:
            SetHelp(1);
            break;
    }
    // Comes last, so that it asks for the row the cursor stands on after this call's moves.
    StreamPortrait();
    return 0;
}

void CCharacterChoiceScreen::UpdateChoosing(float step) {
    // While the warning is up it takes the input alone. Choice 0 opens the column that the warning
    // held back, choice 1 returns to the strip.
    if (confirm.GetState() != CSystemDialog::kStateClosed) {
        confirm.Update(step);
        if (confirm.IsAnsweredWithChoice0()) {
            confirm.Close();
            OpenColumn();
        } else if (confirm.IsAnsweredWithChoice1()) {
            confirm.Close();
        }
        return;
    }
    const std::int32_t group = carousel.CurrentGroup();
    carousel.Update(step);
    if (carousel.CurrentGroup() != group) strip.SetGroup(carousel.CurrentGroup(), true);
    const std::int32_t row = StripRow();
    strip.Update(step);
    if (StripRow() != row) {
        // The new row's variants are needed before the confirm below, which takes its entry from
        // that list. The portrait fades in from the start.
        FillVariantsFromStrip();
        portraitFade = 0.0f;
    }
    CProgressRecord* record = GetProgressRecord();
    const std::uint32_t pressed = GetPadState(player).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        carousel.scrollOffset = 0.0f;
        const std::int32_t chosen = StripRow();
        // Refuses the row the first player has taken as well as one that cannot be selected.
        if (chosen == strip.currentRow || strip.IsRowSelectable(chosen, false) == 0) {
            Play(kSoundRefuse);
            return;
        }
        const std::int32_t mode = SKeyRows::GameMode();
        const std::int32_t entry = CursorEntry();
        const std::uint32_t stage = record != nullptr ? record->setup.stageEntry : 0;
        const CParamDatabase* db = GetParamDatabase();
        Play(kSoundConfirm);
        // The first match decides: a profile run with a selection refuses an entry that is not
        // free, modes 0 and 1 ask first on row 4 of a warned stage, and otherwise the column
        // opens. The stage is compared with the table's size before it is used as an index.
        if (mode == kProfileRunMode && record != nullptr && record->profile.HasSelection(2) != 0 &&
            entry >= 0 && record->profile.IsEntryFree(static_cast<std::uint32_t>(entry)) == 0) {
            ShowNotice(kRestrictedText);
        } else if ((mode == 0 || mode == 1) && chosen == kWarnedRow && db != nullptr &&
                   stage < std::size(db->battleRows) &&
                   db->battleRows[stage].bytes88[kStageWarningByte] != 0) {
            confirm.Close();
            confirm.answeringPlayer = player;
            confirm.LayoutYesNo(1, 0);
            confirm.SetText(GetDialogText(kWarningText), CSystemDialog::kWrapWidth);
            confirm.Open();
        } else {
            OpenColumn();
        }
        return;
    }
    CScreenManager* manager = GetScreenManager();
    if ((pressed & CancelButtonBit()) != 0) {
        Play(kSoundBack);
        carousel.scrollOffset = 0.0f;
        // The order of these branches matters, as more than one can hold. A profile run comes
        // before the online ways back, those before player 1's step back to player 0, and a plain
        // return is left for last.
        const bool profileRun = record != nullptr && record->setup.playMode == kProfileRunMode;
        if (profileRun && record->profile.byte10 < kProfileRunLimit) {
            // A run at counter 3 leaves here with 8, so the same cancel later would take the next
            // branch.
            record->profile.byte10 = kProfileRunCancelled;
            if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
            FadeToWhite();
        } else if (profileRun) {
            CommitRequested(kMenuLoadState, kMainMenuArgument);
        } else if (InOnlineMenu() && !HostFlag()) {
            const CScreenRequest request = {kOnlineTopScreen, {0, 0, 0, player}, 3, {1, 1, 0, 0}};
            if (manager != nullptr) manager->BackRequest(request);
        } else if (fromSession && !HostFlag()) {
            const CScreenRequest request = {CScreenManager::kNoScreen, {0, 0, 0, player}, 2, {}};
            if (manager != nullptr) manager->BackRequest(request);
        } else if (subState == kSecondChoosing) {
            subState = kFirstChoosing;
            // Gives the first player's row free again, or that player could not confirm it a
            // second time.
            strip.currentRow = SKeyRows::kNone;
            SetIndicatorState(CSecondPlayerIndicator::kStateMayJoin);
            SetPlayer(0);
        } else if (manager != nullptr) {
            manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        }
        return;
    }
    if ((pressed & kPadRU) != 0) {
        // Remembered for the way back, because kTopics itself does not tell which player was
        // choosing.
        previousSubState = subState;
        subState = kTopics;
        topics.player = player;
        Play(kSoundConfirm);
    }
}

// Works in two phases. While the column is open a press is only noted and the cards begin to
// close; once they are idle the noted command is carried out, so the next state does not start
// over moving cards.
void CCharacterChoiceScreen::UpdateColumn(float step) {
    commands.Update(step);
    const CProgressRecord* record = GetProgressRecord();
    if (columnOpen) {
        // Presses are not read until the cards have finished opening.
        if (!commands.IsFullyActive()) return;
        const std::uint32_t pressed = GetPadState(player).pressed;
        if ((pressed & ConfirmButtonBit()) != 0) {
            const std::int32_t key = GetLastActiveEntryId(&commands);
            // Repeats the condition under which OpenColumn removes this command.
            if (key == kCommandVariant && variants.itemCount < 2) {
                Play(kSoundRefuse);
            } else if (key == kCommandVariant && SKeyRows::GameMode() == 0 && record != nullptr &&
                       record->setup.stageEntry < kStageEntryCount &&
                       (record->contentFlags.stageEntries[record->setup.stageEntry][0] & kStageCleared) ==
                           0) {
                // In mode 0 the variants stay shut until the stage's flag byte has bit 0x20: 0x1F
                // is refused, 0x20 is let through. The column stays open beneath the notice.
                ShowNotice(kUnclearedText);
                Play(kSoundRefuse);
            } else if (key >= 0) {
                commands.CloseCards();
                columnOpen = false;
                commandChosen = true;
                chosenCommand = key;
                Play(kSoundConfirm);
            }
        } else if ((pressed & CancelButtonBit()) != 0) {
            commands.CloseCards();
            columnOpen = false;
            commandChosen = false;
            Play(kSoundBack);
        }
        return;
    }
    if (!commands.IsIdle()) return;
    const std::int32_t entry = CursorEntry();
    const CProgressRecord* live = GetProgressRecord();
    const CCharacterProgress* progress =
        live != nullptr && entry >= 0 ? live->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(entry))
                                      : nullptr;
    // The other screens are given the place in the characters array, found as a distance between
    // pointers: the third record gives 2. Without progress it is 0.
    const std::int32_t slot =
        progress != nullptr ? static_cast<std::int32_t>(progress - live->characters) : 0;
    CScreenManager* manager = GetScreenManager();
    // Closed by cancel: back to choosing for the player whose column it was.
    if (!commandChosen) {
        subState = player == 1 ? kSecondChoosing : kFirstChoosing;
        return;
    }
    commandChosen = false;
    switch (chosenCommand) {
        case kCommandDecide:
            // Each row has its own voice, kVoiceStep apart: row 3 plays kVoiceBase plus three
            // steps. UpdateDeciding waits for it to end.
            CSoundSystem::GetVoiceStreamPlayer().Play(kVoiceBase + kVoiceStep * StripRow());
            subState = kDeciding;
            popTime = 0.0f;
            break;
        case kCommandVariant:
            subState = kVariants;
            leavingVariants = false;
            if (CCharacterPreview* preview = GetCurrentCharacterPreview())
                preview->SetRequest(CCharacterPreview::kNoCharacter, 0);
            break;
        case kCommandLevelCap:
            // The sub-state stays kColumn, which makes OnEnter open the column again on the
            // return.
            if (manager != nullptr) manager->GoTo(kLevelCapScreen, slot, 0, 0, player);
            break;
        case kCommandStatus:
            if (manager != nullptr) manager->GoTo(kStatusScreen, slot, 0, 0, player);
            break;
        default:
            subState = player == 1 ? kSecondChoosing : kFirstChoosing;
            break;
    }
}

void CCharacterChoiceScreen::UpdateVariants(float step) {
    CCharacterPreview* preview = GetCurrentCharacterPreview();
    if (preview != nullptr) preview->hold = leavingVariants ? 0 : 1;
    if (leavingVariants) {
        // The preview was let go by the hold of 0 above; the column waits until it is idle, and
        // then the request is emptied. Without a preview there is no wait.
        if (preview != nullptr && preview->IsIdle() == 0) return;
        if (preview != nullptr) preview->SetRequest(CCharacterPreview::kNoCharacter, 0);
        leavingVariants = false;
        OpenColumn();
        return;
    }
    variants.Update(step);
    const std::uint32_t pressed = GetPadState(player).pressed;
    // Running out of time acts like cancel here, so a variant not yet confirmed is dropped.
    const bool timeUp = IsOnlineTimeUp() != 0 && !HostFlag();
    CProgressRecord* record = GetProgressRecord();
    const CVariantListWindow::SItem* item = variants.CursorItem();
    if ((pressed & ConfirmButtonBit()) != 0 && item != nullptr && record != nullptr) {
        // A confirm stores two things: the column chosen for the key row, and the costume in the
        // entry's own progress. The costume is held to 15 at most, so variant 20 would be kept as
        // 15.
        const std::int32_t row = StripRow();
        if (row >= 0 && row < SKeyRows::kCount)
            record->furtherCounters[row] = static_cast<std::uint8_t>(item->column);
        if (CCharacterProgress* progress =
                record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(item->entry)))
            progress->costumeSlot = static_cast<std::uint8_t>(std::min(item->variant, 15));
        leavingVariants = true;
        Play(kSoundConfirm);
    } else if ((pressed & CancelButtonBit()) != 0 || timeUp) {
        // Nothing goes into the record; the list is filled anew from the row instead of keeping
        // the moved choice.
        variants.FillFromKeyRow(StripRow());
        leavingVariants = true;
        Play(kSoundBack);
    }
}

void CCharacterChoiceScreen::UpdateDeciding() {
    if ((GetPadState(player).pressed & ConfirmButtonBit()) != 0) {
        // A confirm cuts the voice short, and the test below may then decide in the same call.
        // After a time-out no voice was started here, so the decision need not wait for a press.
        CSoundSystem::GetVoiceStreamPlayer().StopAll();
        Play(kSoundConfirm);
    }
    if (!IsVoiceBusy()) Decide();
}

// Writes the entry for `player` and picks the way on: back to the hub or a white fade in a profile
// run, a session screen when online, the second player's choice, or the start. It runs from
// kDeciding, after the voice has ended.
void CCharacterChoiceScreen::Decide() {
    CProgressRecord* record = GetProgressRecord();
    CScreenManager* manager = GetScreenManager();
    if (record == nullptr) return;
    const std::int32_t entry = CursorEntry();
    const CVariantListWindow::SItem* item = variants.CursorItem();
    const std::int32_t variant = item != nullptr ? item->variant : 0;
    // A missing entry, negative here, is stored as kNoEntryRow, since the cast alone would turn -1
    // into 255.
    const auto entryByte = static_cast<std::uint8_t>(entry >= 0 ? entry : kNoEntryRow);
    if (record->setup.playMode == kProfileRunMode) {
        // Below the limit the entry is handed back through the setup alone, and the profile stays
        // as it is.
        if (record->profile.byte10 < kProfileRunLimit) {
            record->setup.entryRows[player] = entryByte;
            FadeToWhite();
            if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
            return;
        }
        // A profile whose earlier runs left several choices recorded starts its record again with this one.
        CProfileRecord& profile = record->profile;
        SProfileBlock& block = profile.Current();
        if (block.memberCount != 0) profile.ClearMembers();
        profile.AddMember(static_cast<std::uint32_t>(entryByte), static_cast<std::uint32_t>(variant));
        // The block itself takes the entry and the variant too, beside the member just added.
        block.value898 = kProfileValue;
        block.entryRow = entryByte;
        block.value902 = static_cast<std::uint16_t>(variant);
        FadeToWhite();
        // The scene changes in UpdateFadeWait, so that the white fade has ended by then.
        subState = kFadeWait;
        return;
    }
    record->setup.entryRows[player] = entryByte;
    if (InOnlineMenu() || fromSession) {
        record->setup.byte38 = 1;
        if (manager == nullptr) return;
        // With the flag set, the online menu leads to the host screen and a session to the guest
        // screen by a request; without it both go to the guest screen.
        if (HostFlag()) {
            if (InOnlineMenu()) {
                manager->GoTo(kSessionHostScreen, 0, 0, 0, player);
            } else {
                const CScreenRequest request = {kSessionGuestScreen, {0, 0, 0, player}, 8, {}};
                manager->Request(request);
            }
        } else {
            manager->GoTo(kSessionGuestScreen, 0, 0, 0, player);
        }
        // The session's screens take over; nothing more is chosen here.
        choiceDone = true;
        return;
    }
    // A start outside a session clears the switch; SMoneyRows pays its 20 percent row when the
    // battle's setup has it at 1.
    record->setup.bonusSwitch = 0;
    const bool second = IsSecondChoicePossible();
    // Player 0 has decided and a second player has joined. The state moves on to fixed and player
    // 0's row is marked as taken, then the screen starts over for player 1. On that player's
    // decision this test fails and the start below is reached.
    if (second && player == 0 && IndicatorState() == CSecondPlayerIndicator::kStateJoined) {
        SetIndicatorState(CSecondPlayerIndicator::kStateFixed);
        strip.currentRow = StripRow();
        SetPlayer(1);
        subState = kSecondChoosing;
        return;
    }
    // It is 1 only after a second choice was made, and 0 for a lone player.
    record->setup.byte38 = second && IndicatorState() == CSecondPlayerIndicator::kStateFixed ? 1 : 0;
    choiceDone = true;
    startSignalled = 1;
}

void CCharacterChoiceScreen::UpdateFadeWait() {
    if (IsFading()) return;
    const bool joined = IndicatorState() == CSecondPlayerIndicator::kStateJoined && IsSecondChoicePossible();
    // The hub learns through the argument whether a second player had joined.
    CommitRequested(kHubState, joined ? 1 : 0);
    choiceDone = true;
}

// Keeps at most one picture on its way. On the strip it queues a load for the cursor's character;
// in the variant list it loads nothing and passes the cursor's variant to the preview, as soon as
// that character's picture is there.
void CCharacterChoiceScreen::StreamPortrait() {
    CCharacterPreview* preview = GetCurrentCharacterPreview();
    if (subState == kVariants) {
        const CVariantListWindow::SItem* item = variants.CursorItem();
        const std::int32_t id = item != nullptr ? PictureIdOf(item->entry) : -1;
        if (preview != nullptr && item != nullptr && id >= 0 &&
            GetCardPictureSet().GetItem(static_cast<std::uint32_t>(id)) != nullptr)
            preview->SetRequest(item->entry, item->variant);
        return;
    }
    const std::int32_t id = PictureIdOf(CursorEntry());
    // An id equal to portraitId has been queued already, so a picture still being read is not
    // asked for again in each call.
    if (id < 0 || id == portraitId || !windowsCreated || strip.IsRowSelectable(StripRow(), false) == 0)
        return;
    if (GetCardPictureSet().GetItem(static_cast<std::uint32_t>(id)) != nullptr) return;
    CBackReadMgr* reader = GetBackReadMgr();
    // While the reader is busy nothing is queued. Rows passed quickly are thus skipped, and the
    // one the cursor rests on is loaded when the reader is free.
    if (reader == nullptr || reader->IsBusy() || reader->HasJobs()) return;
    CBackReadJob job;
    S_BACK_READ_ARGS arguments = {};
    // The key word puts the job into the group that OnLeave cancels, and the third word carries
    // the id to LoadPortrait.
    arguments.words[S_BACK_READ_ARGS::kKeyWord] = kPortraitGroup;
    arguments.words[2] = static_cast<std::uintptr_t>(id);
    job.Init(LoadPortrait, nullptr, &arguments, CBackReadJob::kDefaultPriority);
    GetCardPictureSet().Release();
    // Remembered only if the job was taken, so a refused one is tried again in the next call.
    if (reader->AddJob(job) != 0) portraitId = id;
}

void CCharacterChoiceScreen::Draw(std::int32_t layer) {
    if (!windowsCreated) return;
    const std::int32_t row = StripRow();
    const bool selectable = strip.IsRowSelectable(row, false) != 0;
    if (subState != kVariants) {
        const std::int32_t id = PictureIdOf(CursorEntry());
        const zuno::CDX9TexContext* picture =
            selectable && id >= 0 ? GetCardPictureSet().GetItem(static_cast<std::uint32_t>(id)) : nullptr;
        if (picture != nullptr) {
            // The portrait fades in while it shrinks from 1.3 times its size, with half the
            // surplus taken off each side to keep it centred. At a fade of 0.5 it is 772 by 809
            // with alpha 127.
            const float fade = portraitFade >= 0.0f ? portraitFade / kFadeFrames : 1.0f;
            const float grow = 1.0f + 0.3f * (1.0f - fade);
            const auto w = static_cast<std::int32_t>(672.0f * grow);
            const auto h = static_cast<std::int32_t>(704.0f * grow);
            const std::uint32_t colour = (static_cast<std::uint32_t>(fade * 255.0f) << 24) | 0x00FFFFFFu;
            DrawSpriteInRect(picture, {610 + enterOffset - (w - 672) / 2, -(h - 704) / 2, w, h},
                             {0, 0, 672, 704}, &colour, layer, 0, 1);
            if (popTime < kPopFrames) {
                // After a decision a second copy lies over the portrait, shrinking from double
                // size to normal while it fades out. Nine frames in it is 1008 by 1056 with alpha
                // 127.
                const float t = popTime / kPopFrames;
                const auto pw = static_cast<std::int32_t>(672.0f * (2.0f - t));
                const auto ph = static_cast<std::int32_t>(704.0f * (2.0f - t));
                const std::uint32_t pop =
                    (static_cast<std::uint32_t>((1.0f - t) * 255.0f) << 24) | 0x00FFFFFFu;
                DrawSpriteInRect(picture, {610 + enterOffset - (pw - 672) / 2, -(ph - 704) / 2, pw, ph},
                                 {0, 0, 672, 704}, &pop, layer, 0, 1);
            }
        }
        carousel.Draw(layer);
        strip.Draw(layer);
        // The status window stays hidden until the first part of the entrance is over and the
        // offset begins to shrink.
        if (selectable && enterOffset < kEnterOffset) status.Draw(layer);
    }
    if (subState == kColumn || subState == kTopics) {
        // Black over all drawn so far, and under the column or topics drawn next. Its alpha grows
        // to 204 in 12 frames and is 102 after six.
        const std::uint32_t dim = static_cast<std::uint32_t>(dimTime / kDimFrames * 204.0f) << 24;
        FillRect2D({0.0f, 0.0f, 1280.0f, 720.0f}, &dim, -1.0f, layer, 1);
    }
    if (subState == kColumn) {
        // One spacing of 52 goes for each command OpenColumn left out: 250 with all four, 198 with
        // one missing, 94 with three.
        std::int32_t height = variants.itemCount <= 1 ? kColumnPanelShort : kColumnPanelHeight;
        if (!hasRecordsItem) height -= kColumnSpacing;
        const CProgressRecord* record = GetProgressRecord();
        if (record == nullptr || !IsContentAvailable(record->contentFlags.entryTable[kLevelCapTopic]))
            height -= kColumnSpacing;
        DrawPanel(kColumnPanelX, kColumnPanelY, kColumnPanelWidth, height, &kWhite, layer, 0);
        commands.Draw(layer);
    } else if (subState == kVariants) {
        variants.Draw(layer + 1);
        if (CCharacterPreview* preview = GetCurrentCharacterPreview()) preview->DrawLoadingSign();
    } else if (subState == kTopics) {
        topics.Draw(layer + 1);
    }
    // The same condition as in Update, so the indicator is drawn only where it is also stepped.
    if (IsSecondChoicePossible()) {
        if (CSecondPlayerIndicator* indicator = GetSecondPlayerIndicator()) indicator->Draw(layer);
    }
    // The dialogs come last, to lie over the column and the strip.
    if (notice.GetState() != CSystemDialog::kStateClosed) notice.DrawOk();
    if (confirm.GetState() != CSystemDialog::kStateClosed) confirm.DrawYesNo();
}
