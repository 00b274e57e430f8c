/*
 * Runs the top level of the pre-battle, pause and field menus and the behaviour their submenus
 * share. A top menu builds one list per player but reads only the active player's pad; in split
 * screen the active index and the done marks pass the turn between the two. A confirmed entry
 * becomes a screen id with parameters for the screen manager, and a transition ends once the lists
 * are idle. Create comes first, since it makes the lists and settles which entries are hidden or
 * greyed. Questions are answered later, through a callback or a dialog that Update polls.
 */
#include "ui/battle/pause_screen.h"

#include <iterator>

#include "app/pad_state.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/objective_panel.h"
#include "ui/battle/pause_archive_menu_screen.h"
#include "ui/battle/pause_battle_info_menu_screen.h"
#include "ui/battle/pause_character_menu_screen.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/title_bar.h"
#include "draw2d/ui_memory.h"

namespace {

// Stands as the target of the rows that lead to no screen; RunInput handles those entries before
// it reaches GoTo.
constexpr std::int32_t kClose = CScreenManager::kNoScreen;
constexpr std::int32_t kShortcutScreen = 55;
constexpr std::int32_t kStageListScreen = 49;
constexpr std::int32_t kTreasureScreen = 21;
constexpr std::int32_t kEvaluationScreen = 27;
constexpr std::int32_t kCharacterMenuScreen = 18;
// Stages above this one have no picture of their own in the title bar, and no treasures.
constexpr std::uint32_t kLastPictureStage = 21;
// The game mode of free play, where the evaluation page replaces the stage list.
constexpr std::uint8_t kFreeMode = 2;
// Play entries whose player is asked the co-op question.
constexpr std::uint8_t kCoopEntryA = 4;
constexpr std::uint8_t kCoopEntryB = 41;

// Dialog texts.
constexpr std::uint32_t kTextCloseInBattle = 6;
constexpr std::uint32_t kTextCloseBriefing = 2;
constexpr std::uint32_t kTextLeave = 3;
constexpr std::uint32_t kTextSaved = 4;
constexpr std::uint32_t kTextNotSaved = 5;
constexpr std::uint32_t kTextCoop = 145;

constexpr std::int32_t kHelpTop = 21;
constexpr std::int32_t kHelpTopVariant = 22;
constexpr std::int32_t kHelpField = 46;
constexpr std::int32_t kHelpFieldShortcut = 47;

// The player tag sits this far right of and below its entry.
constexpr std::int32_t kTagDx = 382;
constexpr std::int32_t kTagDy = 9;
constexpr std::uint32_t kTagWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kTagGrey = 0xFF787878u;

// Columns are target screen, label, help line and icon. The row position is the entry number used
// by Disable, Grey and RunInput, so inserting a row means changing those numbers too.
constexpr SPauseMenuItem kTopItems[CPauseTopScreen::kItemCount] = {
    {16, 48, 21, 0},  {24, 57, 21, 9},   {25, 58, 21, 10}, {26, 60, 21, 11},   {49, 61, 21, 2},
    {21, 69, 21, 16}, {27, 118, 21, 19}, {18, 62, 21, 3},  {kClose, 76, 21, 5},
};
// The same columns without the archive row, so a shared entry sits one number lower than in
// kTopItems: the stage list is entry 4 there and entry 3 here.
constexpr SPauseMenuItem kFieldItems[CFieldMenuTopScreen::kItemCount] = {
    {24, 57, 46, 9},  {25, 58, 46, 10},  {26, 60, 46, 11}, {49, 61, 46, 2},
    {21, 69, 46, 16}, {27, 118, 46, 19}, {18, 62, 46, 3},  {kClose, 75, 46, 17},
};

CProgressRecord* Record() {
    return GetProgressRecord();
}

std::uint8_t GameMode() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

std::uint32_t StageId() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->battle.setup.stageId : 0;
}

std::uint8_t OnlineModeByte() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->battle.setup.bonusSwitch : 0;
}

bool TwoPlayers() {
    return IsLocalSplitScreen();
}

// The player's battle entry and that entry's character.
std::uint32_t EntryOf(std::int32_t player) {
    const CProgressRecord* record = Record();
    if (record == nullptr || player < 0 || player > 1) return kNoEntryRow;
    return record->battle.setup.entryRows[player];
}

// An entry beyond the table, or a missing database, answers 0, so a result of 0 does not prove
// that the entry was found.
std::uint32_t CharacterOf(std::uint32_t entry) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entry >= std::size(database->entryRows)) return 0;
    return database->entryRows[entry].character;
}

// The second icon is -1 up to stage 21 and 7 from stage 22 on. Without a progress record StageId
// answers 0, which gives -1.
void SetTitle(std::int32_t badge) {
    CScreenTitleBar* title = GetScreenTitleBar();
    if (title == nullptr) return;
    title->SetIcons(badge, StageId() > kLastPictureStage ? 7 : -1);
    title->Open();
}

void CloseTitleAndHelp() {
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Close();
    if (CHelpBar* help = GetHelpBar()) help->Close();
}

void SetHelp(std::int32_t line) {
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(line);
}

// The manager's yes/no question with the dialog text, answered through the callback.
void AskManager(std::uint32_t text, std::int32_t player, CScreenManager::Callback callback) {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    CYesNoDialog& dialog = manager->dialog;
    // The dialog belongs to the manager and is shared between screens, so it is closed and laid
    // out afresh for each question, and the new callback replaces that of an earlier one.
    dialog.Close();
    dialog.LayoutYesNo(1, 0);
    dialog.answeringPlayer = player;
    dialog.SetText(GetDialogText(text), CSystemDialog::kWrapWidth);
    dialog.Open();
    manager->callback = callback;
}

// Makes the list afresh with one card per item: its icon, its label and the list's place; 0 when it cannot.
std::int32_t MakeItemList(CCardList& list, const SPauseMenuItem* items, std::int32_t count) {
    // Dropping the old list first lets a screen run Create again without keeping cards from the
    // earlier visit.
    list.Destroy();
    if (list.Create() == 0) return 0;
    list.SetItemCount(count);
    for (std::int32_t i = 0; i < count; ++i) {
        list.SetItemIcon(i, items[i].icon);
        if (auto* item = static_cast<CPanelItem*>(list.GetItem(i))) {
            item->descriptionMessage = items[i].label;
            item->x = CPauseScreen::kListX;
            item->y = CPauseScreen::kListY;
        }
    }
    return 1;
}

}  // namespace

// An empty HUD slot or a widget of another type fails the cast and counts as no text. The live
// record is searched, not only its shown text, so an objective still waiting in the rotation
// counts as well.
bool HasObjectiveText() {
    const auto* panel = dynamic_cast<const CHudObjectivePanelWidget*>(GetBattleHud().slots[kHudObjectivePanel]);
    if (panel == nullptr) return false;
    for (const char* text : panel->GetRecord().texts) {
        if (text[0] != '\0') return true;
    }
    return false;
}

bool HasCollectionListEntry() {
    const CProgressRecord* record = Record();
    if (record == nullptr) return false;
    for (std::uint32_t i = 0; i < kCollectionRowCount; ++i) {
        if ((record->collections.list[i].flags & 0x3) != 0) return true;
    }
    return false;
}

bool HasCollectionItemRecord() {
    const CProgressRecord* record = Record();
    if (record == nullptr) return false;
    for (const SCollectionItem& item : record->collections.items) {
        if (item.held != 0) return true;
    }
    return false;
}

// Makes the same three tests as CPauseArchiveMenuScreen::Decide. They have to stay in step, or the
// top menu would offer a submenu with nothing in it or refuse one that has content.
bool HasArchiveData() {
    const CProgressRecord* record = Record();
    if (record == nullptr) return false;
    return HasCollectionListEntry() || HasCollectionItemRecord() || (record->archiveFlag & 0x3) != 0;
}

std::int32_t CurrentMenuState() {
    return GetSceneStateManager().currentId;
}

// Offline the player number is the slot. Online, player 1 maps to slot 2, the third entry row, and
// player 0 to the slot in kRunLocalPlayer; a word above 2 falls back to 0, which keeps that result
// within the slots SlotEntry knows.
std::int32_t PlayerSlot(std::int32_t player) {
    const CProgressRecord* record = Record();
    if (record == nullptr || !IsOnlinePlay()) return player;
    if (player == 1) return 2;
    const std::uint32_t local = record->RunWord(kRunLocalPlayer);
    return local <= 2 ? static_cast<std::int32_t>(local) : 0;
}

std::uint32_t SlotEntry(std::int32_t slot) {
    const CProgressRecord* record = Record();
    if (record == nullptr) return kNoEntryRow;
    if (slot == 0 || slot == 1) return record->battle.setup.entryRows[slot];
    if (slot == 2) return record->battle.setup.thirdEntryRow;
    return kNoEntryRow;
}

std::uint32_t EntryCharacter(std::uint32_t entry) {
    return CharacterOf(entry);
}

// ---- the family's conventions ----

void CPauseScreen::OnEnter(const std::int32_t* words) {
    // Any other value leaves the acting player as it was.
    if (words[3] == 0 || words[3] == 1) actingPlayer = words[3];
}

std::uint32_t CPauseScreen::Pressed(std::int32_t player) {
    if (player < 0 || player > 1) return 0;
    return GetPadState(player).pressed;
}

void CPauseScreen::PlayCue(std::int32_t cue) {
    GetSeManager().PlaySe(0, cue, 1);
}

// ---- the top menus' lists ----

CPauseTopMenuScreen::~CPauseTopMenuScreen() {
    for (CCardList& list : lists) list.Destroy();
}

// Both lists are made even for a single player, so the other methods can address either one
// without asking how many play. The masks are cleared here because the derived Create calls
// Disable and Grey afterwards.
std::int32_t CPauseTopMenuScreen::Create() {
    disabled = 0;
    greyed = 0;
    active = 0;
    for (std::int32_t l = 0; l < 2; ++l) {
        CCardList& list = lists[l];
        if (MakeItemList(list, items, itemCount) == 0) return 0;
        list.player = static_cast<std::uint8_t>(l);
        list.spacing = kListSpacing;
        list.orientation = CMenuList::kColumn;
        list.LayoutItems();
    }
    return 1;
}

void CPauseTopMenuScreen::Destroy() {
    for (CCardList& list : lists) list.Destroy();
}

// Takes the entry out of both lists without removing it, so entry numbers go on matching the items
// table. The mask bit is 1 shifted by the entry: Disable(5) sets 0x20. The content window has a
// visible flag of its own, which has to be cleared as well.
void CPauseTopMenuScreen::Disable(std::int32_t entry) {
    disabled |= 1u << entry;
    for (CCardList& list : lists) {
        if (CMenuListItem* item = list.GetItem(entry)) {
            item->selectable = 0;
            item->flags &= ~CMenuWindow::kFlagVisible;
            if (CImageWindow* content = item->GetContent()) content->flags &= ~CMenuWindow::kFlagVisible;
        }
    }
}

void CPauseTopMenuScreen::MoveCursors(std::int32_t entry) {
    for (CCardList& list : lists) {
        if (list.keyList != nullptr) list.keyList->Select(entry);
    }
}

// noHighlight is cleared because CPauseTopScreen::CloseNow leaves it set.
void CPauseTopMenuScreen::OpenList(std::int32_t list) {
    lists[list].noHighlight = 0;
    lists[list].OpenCards();
    listOpen[list] = 1;
}

void CPauseTopMenuScreen::CloseList(std::int32_t list) {
    lists[list].CloseCards();
    listOpen[list] = 0;
}

// Used for the list whose choice was taken: it goes through ShowSelection where CloseList uses
// CloseCards, and sets the committed mark that OnEnter clears on the next visit.
void CPauseTopMenuScreen::CommitList(std::int32_t list) {
    lists[list].ShowSelection();
    committed[list] = 1;
    listOpen[list] = 0;
}

void CPauseTopMenuScreen::SetTakesInput(std::int32_t list, std::int32_t on) {
    lists[list].selectionEnabled = on;
}

std::int32_t CPauseTopMenuScreen::Selected(std::int32_t list) const {
    return GetLastActiveEntryId(&lists[list]);
}

// Works out the two words handed to the target screen. The stage list gets the stage's list index,
// the treasure page the stage id, and the evaluation page the player's battle entry and character;
// a target without a case here gets 0 and 0.
void CPauseTopMenuScreen::TargetParameters(std::int32_t entry, std::int32_t player, std::int32_t* p0,
                                           std::int32_t* p1) const {
    *p0 = 0;
    *p1 = 0;
    const std::int32_t target = items[entry].target;
    if (target == kStageListScreen) {
        const CParamDatabase* database = GetParamDatabase();
        *p0 = database != nullptr ? static_cast<std::int32_t>(database->FindListIndex(StageId())) : 0;
    } else if (target == kTreasureScreen) {
        *p0 = static_cast<std::int32_t>(StageId());
    } else if (target == kEvaluationScreen) {
        const std::uint32_t entryRow = EntryOf(player);
        *p0 = static_cast<std::int32_t>(entryRow);
        *p1 = static_cast<std::int32_t>(CharacterOf(entryRow));
    } else if (target == kCharacterMenuScreen) {
        // From the field menu this cast fails, so the character submenu is given 0.
        if (const auto* top = dynamic_cast<const CPauseTopScreen*>(this)) *p0 = top->directEntry;
    }
}

// The transition is finished only when both lists are idle and this screen is still the one
// entering, so that another screen's transition is not cut short.
void CPauseTopMenuScreen::UpdateEnter(float step) {
    for (CCardList& list : lists) list.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr || !lists[0].IsIdle() || !lists[1].IsIdle()) return;
    if (manager->transition.entering == this) manager->transition.phase = CScreenTransition::kDone;
}

// Both lists are updated and waited for, including the second one in single play; leaving one out
// of the update could keep the screen from ever finishing.
void CPauseTopMenuScreen::UpdateLeave(float step) {
    for (CCardList& list : lists) list.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && lists[0].IsIdle() && lists[1].IsIdle()) manager->FinishLeave(this);
}

void CPauseTopMenuScreen::Draw(std::int32_t layer) {
    if (!TwoPlayers()) {
        lists[0].Draw(layer);
        return;
    }
    // The active list is drawn last, over the other one's cursor.
    lists[1 - active].Draw(layer);
    lists[active].Draw(layer);
    // The tag follows the active player's selected entry: content at (100, 200) on screen puts it
    // at (482, 209). With nothing selected there is no content and no tag.
    const std::int32_t entry = Selected(active);
    const CImageWindow* content = lists[active].GetItemContent(entry);
    if (content == nullptr) return;
    const std::uint32_t colour = ShowsGreyTag(active) ? kTagGrey : kTagWhite;
    DrawPlayerTag(active, content->GetScreenX() + kTagDx, content->GetScreenY() + kTagDy, &colour);
}

// ---- the submenus ----

CPauseSubmenuScreen::~CPauseSubmenuScreen() {
    list.Destroy();
}

std::int32_t CPauseSubmenuScreen::Create() {
    disabled = 0;
    greyed = 0;
    if (MakeItemList(list, items, itemCount) == 0) return 0;
    list.spacing = kListSpacing;
    list.orientation = CMenuList::kColumn;
    list.LayoutItems();
    // Decide hides, greys or relabels cards, so it needs the finished list; the cursor is placed
    // on the first entry after that.
    Decide();
    if (list.keyList != nullptr) list.keyList->Select(0);
    return 1;
}

void CPauseSubmenuScreen::Destroy() {
    list.Destroy();
}

void CPauseSubmenuScreen::Disable(std::int32_t entry) {
    disabled |= 1u << entry;
    if (CMenuListItem* item = list.GetItem(entry)) {
        item->selectable = 0;
        item->flags &= ~CMenuWindow::kFlagVisible;
        if (CImageWindow* content = item->GetContent()) content->flags &= ~CMenuWindow::kFlagVisible;
    }
}

// A submenu that does not follow the acting player is bound to player 0, and both the pad read in
// Update and the list's player come from that choice. If no valid entry is selected, the first
// entry's help line is shown.
void CPauseSubmenuScreen::OnEnter(const std::int32_t* words) {
    if (FollowsActingPlayer()) {
        CPauseScreen::OnEnter(words);
    } else {
        actingPlayer = 0;
    }
    list.player = static_cast<std::uint8_t>(actingPlayer);
    list.noHighlight = 0;
    list.OpenCards();
    const std::int32_t entry = Selected();
    SetHelp(entry >= 0 && entry < itemCount ? items[entry].help : items[0].help);
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->SetIcons(-1, CaptionIcon());
}

void CPauseSubmenuScreen::OnLeave(const std::int32_t* /*back*/) {
    list.CloseCards();
}

void CPauseSubmenuScreen::UpdateEnter(float step) {
    list.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && list.IsIdle() && manager->transition.entering == this)
        manager->transition.phase = CScreenTransition::kDone;
}

void CPauseSubmenuScreen::UpdateLeave(float step) {
    list.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && list.IsIdle()) manager->FinishLeave(this);
}

// The list moves first, so a button acts on the entry the cursor has reached in this frame. The
// selection is read again for the help line because RunInput may have changed the list's state.
std::int32_t CPauseSubmenuScreen::Update(float step) {
    list.Update(step);
    const std::int32_t entry = Selected();
    RunInput(Pressed(actingPlayer), entry);
    const std::int32_t shown = Selected();
    if (shown >= 0 && shown < itemCount) SetHelp(items[shown].help);
    return 0;
}

void CPauseSubmenuScreen::Draw(std::int32_t layer) {
    list.Draw(layer);
}

// The common way forward for the submenus. GoTo's third parameter is fixed at 0 here, so a target
// that needs that word cannot be opened through this method.
void CPauseSubmenuScreen::Open(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p3) {
    PlayCue(kCueDecide);
    if (CScreenManager* manager = GetScreenManager()) manager->GoTo(target, p0, p1, 0, p3);
    list.ShowSelection();
}

void CPauseSubmenuScreen::Cancel() {
    PlayCue(kCueCancel);
    if (CScreenManager* manager = GetScreenManager()) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
}

// ---- screen 14 ----

std::int32_t CPauseBriefingScreen::Update(float /*step*/) {
    // Only player 0's pad is read, in split screen too, and confirm and Start do the same.
    if ((Pressed(0) & (ConfirmButtonBit() | kPadStart)) == 0) return 0;
    RecordSeamCall("CPauseBriefingScreen::Next");
    if (CScreenManager* manager = GetScreenManager()) manager->GoTo(CPauseTopScreen::kId, 0, 0, 0, 0);
    return 0;
}

// ---- screen 15 ----

CPauseTopScreen::CPauseTopScreen(std::int32_t directEntry)
    : CPauseTopMenuScreen(kId, kTopItems, kItemCount), directEntry(directEntry) {}

// Entries are cut down in steps, and the base Create must come first because it clears the masks.
// Free play hides the stage list (4), other modes the evaluation page (6). For a briefing of stage
// 10 outside free play, entries 6, 1 and 3 are hidden, a mask of 0x4A, which leaves 0, 2, 4, 5, 7
// and 8.
std::int32_t CPauseTopScreen::Create() {
    if (CPauseTopMenuScreen::Create() == 0) return 0;
    closing = 0;
    done[0] = done[1] = 0;
    if (!TwoPlayers()) lists[1].flags &= ~CMenuWindow::kFlagVisible;
    if (StageId() > kLastPictureStage) Disable(5);
    Disable(GameMode() == kFreeMode ? 4 : 6);
    archiveAvailable = HasArchiveData() ? 1 : 0;
    if (archiveAvailable == 0) Grey(0);
    MoveCursors(0);
    // With directEntry set, the archive entry goes and the cursor starts on the objectives. From
    // the briefing, entries 1 and 3 go instead, and in free play entry 6 as well, so that neither
    // the stage list nor the evaluation page is offered there.
    if (directEntry != 0) {
        Disable(0);
        MoveCursors(1);
        objectivesAvailable = HasObjectiveText() ? 1 : 0;
        if (objectivesAvailable == 0) Grey(1);
    } else {
        Disable(1);
        Disable(3);
        if (GameMode() == kFreeMode) Disable(6);
    }
    // This comes after the base Create, whose LayoutItems call has already placed the column.
    for (CCardList& list : lists) {
        if (CImageWindow* content = list.GetItemContent(kCloseEntry)) content->y = kCloseEntryY;
    }
    dialog.Close();
    return 1;
}

// In split screen active and done[0] keep their values, so coming back from a submenu resumes the
// turn of the player who opened it.
void CPauseTopScreen::OnEnter(const std::int32_t* words) {
    CPauseScreen::OnEnter(words);
    const CProgressRecord* record = Record();
    SetHelp(record != nullptr && record->helpVariant == 1 ? kHelpTopVariant : kHelpTop);
    SetTitle(0);
    committed[0] = committed[1] = 0;
    OpenList(0);
    if (IsOnlinePlay()) done[1] = 1;
    if (TwoPlayers()) {
        OpenList(1);
        SetTakesInput(active, 1);
        SetTakesInput(1 - active, 0);
    } else {
        // A single player has no partner to wait for, so the second mark is set in advance and one
        // confirm on the close entry is enough.
        done[1] = 1;
        active = 0;
        SetTakesInput(0, 1);
        SetTakesInput(1, 0);
    }
    closing = 0;
}

std::int32_t CPauseTopScreen::Update(float step) {
    // An open question takes the whole frame: the lists are neither updated nor given input until
    // it is answered or closed.
    const std::int32_t state = dialog.GetState();
    if (state != CSystemDialog::kStateClosed && state != CSystemDialog::kStateAnswered) {
        dialog.Update(step);
        SetTakesInput(0, 0);
        SetTakesInput(1, 0);
        return 0;
    }
    // Choice 0 goes straight to CloseNow, since passing through CloseCheck again would repeat the
    // same question.
    if (dialog.IsAnsweredWithChoice0()) {
        dialog.Close();
        CloseNow();
        return 0;
    }
    if (dialog.IsAnsweredWithChoice1()) {
        dialog.Close();
        if (TwoPlayers()) {
            SetTakesInput(1, 1);
        } else {
            active = 0;
            SetTakesInput(0, 1);
        }
        return 0;
    }
    if (TwoPlayers()) {
        // A player marked done keeps a still cursor until the mark is taken back.
        for (std::int32_t p = 0; p < 2; ++p) {
            if (done[p] != 0) SetTakesInput(p, 0);
        }
    }
    for (CCardList& list : lists) list.Update(step);
    RunInput();
    const CProgressRecord* record = Record();
    // The variant line takes precedence over the entries' own. Otherwise the help follows player
    // 0's cursor, even during player 1's turn.
    if (record != nullptr && record->helpVariant == 1) {
        SetHelp(kHelpTopVariant);
    } else {
        const std::int32_t entry = Selected(0);
        SetHelp(entry >= 0 && entry < kItemCount ? items[entry].help : kHelpTop);
    }
    return 0;
}

// Player 0 finishing hands input to the second list, while player 1 finishing only sets the mark.
// In offline split screen the marks go from {0, 0} to {1, 0} to {1, 1}, and RunInput closes the
// menu on the last.
void CPauseTopScreen::MarkDone(std::int32_t player) {
    if (player == 1) {
        done[1] = 1;
        return;
    }
    done[0] = 1;
    active = 1;
    SetTakesInput(1, 1);
}

// Acts on one button a frame, confirm before Start before cancel. The active player is copied at
// the start because MarkDone can change active while the press is still being handled.
void CPauseTopScreen::RunInput() {
    if (closing != 0) return;
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    const std::int32_t player = active;
    const std::uint32_t pressed = Pressed(player);
    const std::int32_t entry = Selected(player);

    if ((pressed & ConfirmButtonBit()) != 0 && entry >= 0 && entry < kItemCount) {
        if (entry == kCloseEntry) {
            PlayCue(kCueDecide);
            MarkDone(player);
            if (done[0] != 0 && done[1] != 0) CloseCheck();
            return;
        }
        // Both values were stored by Create, so data gained while this menu exists does not open
        // the entry until the menu is created again.
        if ((entry == 0 && archiveAvailable == 0) || (entry == 1 && objectivesAvailable == 0)) {
            PlayCue(kCueRefused);
            return;
        }
        PlayCue(kCueDecide);
        std::int32_t p0 = 0;
        std::int32_t p1 = 0;
        if (!TwoPlayers()) {
            TargetParameters(entry, 0, &p0, &p1);
            CommitList(0);
            manager->GoTo(items[entry].target, p0, p1, 0, 0);
        } else if (player == 1) {
            CloseList(0);
            CommitList(1);
            TargetParameters(entry, 1, &p0, &p1);
            manager->GoTo(items[entry].target, p0, p1, 0, 1);
        } else {
            CommitList(0);
            // The second list also shows its selection if its cursor is on the entry player 0
            // chose; otherwise it closes, so two different choices are never left showing.
            if (Selected(1) == entry) {
                CommitList(1);
            } else {
                CloseList(1);
            }
            TargetParameters(entry, 0, &p0, &p1);
            manager->GoTo(items[entry].target, p0, p1, 0, 0);
        }
        return;
    }
    // Start is a shortcut in two steps: the first press moves the cursor to the close entry, the
    // next one there marks the player done. This way leads to CloseNow directly, without
    // CloseCheck.
    if ((pressed & kPadStart) != 0) {
        if (entry == kCloseEntry) {
            PlayCue(kCueDecide);
            MarkDone(player);
            if (done[0] != 0 && done[1] != 0) CloseNow();
        } else {
            PlayCue(kCueCursor);
            if (lists[player].keyList != nullptr) lists[player].keyList->Select(kCloseEntry);
        }
        return;
    }
    if ((pressed & CancelButtonBit()) == 0) return;
    // For player 1, cancel does not leave the menu: it takes back player 0's mark and returns the
    // turn.
    if (player == 1) {
        PlayCue(kCueCancel);
        done[0] = 0;
        active = 0;
        SetTakesInput(0, 1);
        SetTakesInput(1, 0);
        return;
    }
    if (TwoPlayers() && done[0] != 0) {
        PlayCue(kCueCancel);
        done[0] = 0;
        SetTakesInput(0, 1);
        return;
    }
    // A bonusSwitch of 1 refuses leaving by cancel; the close entry still works.
    if (OnlineModeByte() == 1) {
        PlayCue(kCueRefused);
        return;
    }
    PlayCue(kCueCancel);
    // The question runs in the manager's dialog, not in this screen's own, so its answer arrives
    // through the callback and not in Update. The cast drops the answer if the screen passed in is
    // of another type.
    AskManager(directEntry != 0 ? kTextCloseInBattle : kTextCloseBriefing, 0,
               [](CHubScreen* screen, std::int32_t button) {
                   if (auto* top = dynamic_cast<CPauseTopScreen*>(screen)) top->AnswerCloseQuestion(button);
               });
}

// Closes at once unless the co-op question applies: free play, offline, coopQuestion set, and a
// player on battle entry 4 or 41.
void CPauseTopScreen::CloseCheck() {
    const CProgressRecord* record = Record();
    if (GameMode() == kFreeMode && !IsOnlinePlay() && record != nullptr && record->coopQuestion != 0) {
        const std::uint8_t slot0 = record->battle.setup.entryRows[0];
        const std::uint8_t slot1 = TwoPlayers() ? record->battle.setup.entryRows[1] : kNoEntryRow;
        const auto asks = [](std::uint8_t entry) { return entry == kCoopEntryA || entry == kCoopEntryB; };
        std::int32_t asked = -1;
        // Player 0 is tested first and only one player is asked. In split screen rows 12 and 41
        // ask player 1, while rows 4 and 41 ask player 0.
        if (asks(slot0)) {
            asked = 0;
        } else if (asks(slot1)) {
            asked = 1;
        }
        if (asked >= 0) {
            dialog.Close();
            dialog.LayoutYesNo(1, 0);
            dialog.answeringPlayer = asked;
            dialog.SetText(GetDialogText(kTextCoop), CSystemDialog::kWrapWidth);
            dialog.Open();
            done[active] = 0;
            return;
        }
    }
    CloseNow();
}

// From here closing keeps RunInput from acting on further presses, which could otherwise start a
// screen change while the menu goes away. It stays set until Create or OnEnter clears it.
void CPauseTopScreen::CloseNow() {
    closing = 1;
    CloseList(0);
    lists[0].noHighlight = 1;
    lists[1].noHighlight = 1;
    CloseTitleAndHelp();
    CommitList(0);
    if (TwoPlayers()) CommitList(1);
    SetTakesInput(0, 0);
    SetTakesInput(1, 0);
}

// Answer 0 confirms; any other leaves the menu as it is.
void CPauseTopScreen::AnswerCloseQuestion(std::int32_t answer) {
    if (answer != 0) return;
    CloseList(0);
    CloseList(1);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr) {
        manager->BackRequest({CScreenManager::kNoScreen, {}, CScreenRequest::kNoDialog, {}});
        // The current screen is looked up after BackRequest: a further step back is made only if a
        // screen is still current and the record has no battleCopy set.
        const CProgressRecord* record = Record();
        if (manager->CurrentId() != CScreenManager::kNoScreen && (record == nullptr || record->battleCopy == 0))
            manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    }
    CloseTitleAndHelp();
}

void CPauseTopScreen::Draw(std::int32_t layer) {
    CPauseTopMenuScreen::Draw(layer);
    // Drawn after the lists so that the question lies over them.
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.Draw();
}

// ---- screen 23 ----

CFieldMenuTopScreen::CFieldMenuTopScreen() : CPauseTopMenuScreen(kId, kFieldItems, kItemCount) {}

// The entry numbers are those of kFieldItems. In free play on stage 30, entries 3 and 4 are
// hidden, a mask of 0x18, and the evaluation page at 5 stays.
std::int32_t CFieldMenuTopScreen::Create() {
    if (CPauseTopMenuScreen::Create() == 0) return 0;
    pendingResult = 0;
    repeat = 0;
    Disable(GameMode() == kFreeMode ? 3 : 5);
    if (StageId() > kLastPictureStage) Disable(4);
    objectivesAvailable = HasObjectiveText() ? 1 : 0;
    if (objectivesAvailable == 0) Grey(0);
    MoveCursors(0);
    return 1;
}

void CFieldMenuTopScreen::OnEnter(const std::int32_t* words) {
    CPauseScreen::OnEnter(words);
    const CProgressRecord* record = Record();
    SetHelp(record != nullptr && (record->fieldMenuShortcut & 0x3) != 0 ? kHelpFieldShortcut : kHelpField);
    SetTitle(1);
    committed[0] = committed[1] = 0;
    OpenList(0);
    if (TwoPlayers()) {
        OpenList(1);
        // Words 0 and 4 can hand the turn to a given player in split screen; without a valid pair
        // the player from the last visit stays active.
        if (words[4] != 0 && (words[0] == 0 || words[0] == 1)) active = words[0];
    } else {
        active = 0;
    }
    SetTakesInput(active, 1);
    SetTakesInput(1 - active, 0);
    pendingResult = 0;
}

std::int32_t CFieldMenuTopScreen::Update(float step) {
    for (CCardList& list : lists) list.Update(step);
    // A waiting result takes the place of input for this frame. It is cleared before it is
    // handled, so each code is acted on once.
    if (pendingResult != 0) {
        const std::int32_t code = pendingResult;
        pendingResult = 0;
        HandlePendingResult(code);
    } else {
        RunInput();
    }
    const CProgressRecord* record = Record();
    SetHelp(record != nullptr && (record->fieldMenuShortcut & 0x3) != 0 ? kHelpFieldShortcut : kHelpField);
    return 0;
}

void CFieldMenuTopScreen::RunInput() {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    const std::int32_t player = active;
    const std::uint32_t pressed = Pressed(player);
    const std::int32_t entry = Selected(player);
    // Start is tested first here and closes the menu from whichever entry is selected, unlike in
    // the pre-battle and pause menu, where it leads to the close entry.
    if ((pressed & kPadStart) != 0) {
        PlayCue(kCueCancel);
        CloseMenu();
        return;
    }
    if ((pressed & ConfirmButtonBit()) != 0 && entry >= 0 && entry < kItemCount) {
        if (entry == kLeaveEntry) {
            // Only player 0 may leave the battle, as the questions that follow are also put to
            // player 0.
            if (player == 1) {
                PlayCue(kCueRefused);
                return;
            }
            PlayCue(kCueDecide);
            AskLeave();
            return;
        }
        if (entry == 0 && objectivesAvailable == 0) {
            PlayCue(kCueRefused);
            return;
        }
        PlayCue(kCueDecide);
        std::int32_t p0 = 0;
        std::int32_t p1 = 0;
        // The parameters are those of the player who chose, so in split screen the evaluation page
        // opens for that player's own entry.
        TargetParameters(entry, player, &p0, &p1);
        CommitList(player);
        if (TwoPlayers()) CloseList(1 - player);
        manager->GoTo(items[entry].target, p0, p1, 0, player);
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        PlayCue(kCueCancel);
        CloseMenu();
        return;
    }
    if ((pressed & kTopFaceButton) != 0) {
        // The shortcut needs one of the two low bits of fieldMenuShortcut, the same test that
        // picks the help line, so the button works exactly when the help offers it.
        const CProgressRecord* record = Record();
        if (record == nullptr || (record->fieldMenuShortcut & 0x3) == 0) return;
        PlayCue(kCueDecide);
        manager->GoTo(kShortcutScreen, 1, 0, 0, player);
        CloseList(0);
        if (TwoPlayers()) CloseList(1);
    }
}

void CFieldMenuTopScreen::AskLeave() {
    AskManager(kTextLeave, 0, [](CHubScreen* screen, std::int32_t button) {
        if (auto* top = dynamic_cast<CFieldMenuTopScreen*>(screen)) top->AnswerLeaveQuestion(button);
    });
}

// Answer 0 sets saveAndLeave before it pushes the save state. Any other answer stores code 2,
// which the next Update turns into the question with the not-saved text.
void CFieldMenuTopScreen::AnswerLeaveQuestion(std::int32_t answer) {
    if (answer != 0) {
        pendingResult = 2;
        return;
    }
    if (CProgressRecord* record = Record()) record->saveAndLeave = 1;
    CSceneStateManager& states = GetSceneStateManager();
    states.RequestPush(kSaveDataState);
    states.CommitTransition(0, 0, 0, 0);
}

// Code 3 pushes the save state again, with 2 as its first argument, and sets repeat. A following
// code of 1 or 2 then clears repeat and asks the leave question anew. Without repeat, code 1 asks
// with the saved text and any other code with the not-saved text.
void CFieldMenuTopScreen::HandlePendingResult(std::int32_t code) {
    if (code == 3) {
        CSceneStateManager& states = GetSceneStateManager();
        states.RequestPush(kSaveDataState);
        states.CommitTransition(2, 0, 0, 0);
        repeat = 1;
        return;
    }
    if (repeat != 0) {
        repeat = 0;
        AskLeave();
        return;
    }
    AskManager(code == 1 ? kTextSaved : kTextNotSaved, 0, [](CHubScreen* screen, std::int32_t button) {
        if (auto* top = dynamic_cast<CFieldMenuTopScreen*>(screen)) top->AnswerResultQuestion(button);
    });
}

// Only answer 0 ends the battle: it raises kLeaveBattle in the progress flags, closes the menu and
// then clears saveAndLeave.
void CFieldMenuTopScreen::AnswerResultQuestion(std::int32_t answer) {
    if (answer != 0) return;
    CProgressRecord* record = Record();
    if (record != nullptr) record->battle.progressFlags |= kLeaveBattle;
    CloseMenu();
    if (record != nullptr) record->saveAndLeave = 0;
}

// Unlike the other menu's CloseNow, this also asks the manager to go back and closes the backdrop.
// The title bar, backdrop and help bar are each looked up and skipped when absent.
void CFieldMenuTopScreen::CloseMenu() {
    CloseList(0);
    if (TwoPlayers()) CloseList(1);
    if (CScreenManager* manager = GetScreenManager())
        manager->BackRequest({CScreenManager::kNoScreen, {}, CScreenRequest::kNoDialog, {}});
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Close();
    if (CMenuWindow* backdrop = GetBackdropWindow()) backdrop->CloseSlow();
    if (CHelpBar* help = GetHelpBar()) help->Close();
}

// directEntry reaches only the character submenu and the pre-battle and pause top menu. An id
// without a class of its own gets a plain CPauseScreen carrying that id, and the call is recorded.
CPauseScreen* CreatePauseScreen(std::int32_t id, std::int32_t directEntry) {
    if (id == CPauseArchiveMenuScreen::kId) return NewUiObject<CPauseArchiveMenuScreen>();
    if (id == CPauseBattleInfoMenuScreen::kId) return NewUiObject<CPauseBattleInfoMenuScreen>();
    if (id == CPauseCharacterMenuScreen::kId) return NewUiObject<CPauseCharacterMenuScreen>(directEntry);
    if (id == CPauseBriefingScreen::kId) return NewUiObject<CPauseBriefingScreen>();
    if (id == CFieldMenuTopScreen::kId) return NewUiObject<CFieldMenuTopScreen>();
    if (id == CPauseTopScreen::kId) return NewUiObject<CPauseTopScreen>(directEntry);
    RecordSeamCall("CreatePauseScreen::Least");
    return NewUiObject<CPauseScreen>(id);
}
