/*
 * Runs two collection menus from one base: a constructor hands over an item table, and the base
 * builds the list, animates it and opens the chosen target. Create has to come before OnEnter,
 * which opens the cards; UpdateEnter then steps them until they are idle and reports to the screen
 * manager. A confirm in Update sets openedChild, which OnLeave reads to choose how the cards go
 * out, and UpdateLeave reports the end. The subclasses add their differences through virtual
 * hooks.
 */
#include "ui/menu/screens/collection_top_screen.h"

#include <iterator>

#include "app/pad_state.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "ui/completion_box.h"
#include "ui/screen_manager.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::uint32_t kSoundConfirm = 2;
constexpr std::uint32_t kSoundCancel = 4;
constexpr std::uint32_t kSoundLocked = 5;
// The title's first icon, of the second strip family, on both screens.
constexpr std::int32_t kTitleIcon = 3;

// Table order is menu order, and the active index picks the row: the third item, index 2, opens
// screen 54. The base keeps a pointer to the table, not a copy, so the rows need static storage.
constexpr CCollectionMenuScreenBase::SItem kTopItems[] = {
    {29, 87, 52}, {30, 88, 53}, {31, 89, 54}, {32, 90, 55}, {33, 91, 56}, {34, 94, 57}, {35, 120, 48},
};
constexpr CCollectionMenuScreenBase::SItem kSubmenuItems[] = {{39, 92, 59}, {40, 93, 13}};

void PlayCode(std::uint32_t code) {
    GetSeManager().PlaySeByCode(code);
}

}  // namespace

CCollectionMenuScreenBase::~CCollectionMenuScreenBase() {
    menu.Destroy();
}

std::int32_t CCollectionMenuScreenBase::Create() {
    openedChild = 0;
    drawEnabled = 0;
    // Destroying first lets Create run again on a menu that already exists.
    menu.Destroy();
    if (menu.Create() == 0) return 0;
    BuildMenu();
    return 1;
}

void CCollectionMenuScreenBase::Destroy() {
    openedChild = 0;
    drawEnabled = 0;
    menu.Destroy();
}

void CCollectionMenuScreenBase::BuildMenu() {
    menu.SetItemCount(itemCount);
    for (std::int32_t i = 0; i < itemCount; ++i) {
        menu.SetItemIcon(i, items[i].icon);
        if (auto* item = static_cast<CPanelItem*>(menu.GetItem(i))) {
            item->descriptionMessage = items[i].caption;
            item->x = kItemX;
            item->y = kItemY;
        }
    }
    // The items share one origin until LayoutItems spreads them, so spacing and orientation have
    // to be set before that call.
    menu.spacing = kItemSpacing;
    menu.orientation = CMenuList::kColumn;
    menu.LayoutItems();
}

void CCollectionMenuScreenBase::OnEnter(const std::int32_t* words) {
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->SetIcons(kTitleIcon, titleIcon);
    // Runs before OpenCards, so a selection made by the hook is in place when the cards start to
    // open.
    OnEnterExtra(words);
    openedChild = 0;
    menu.OpenCards();
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(helpLine);
}

void CCollectionMenuScreenBase::OnLeave(const std::int32_t* /*back*/) {
    if (openedChild != 0) {
        menu.ShowSelection();
    } else {
        menu.CloseCards();
    }
}

void CCollectionMenuScreenBase::UpdateEnter(float step) {
    drawEnabled = 1;
    menu.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && menu.IsIdle()) manager->FinishEnter(this);
}

void CCollectionMenuScreenBase::UpdateLeave(float step) {
    menu.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && menu.IsIdle()) manager->FinishLeave(this);
}

std::int32_t CCollectionMenuScreenBase::Update(float step) {
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(helpLine);
    menu.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return 0;
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        // An index outside the table counts as no active item; the test also keeps items[active]
        // within bounds.
        const std::int32_t active = GetLastActiveEntryId(&menu);
        if (active < 0 || active >= itemCount) {
            OnConfirmWithoutItem();
            return 0;
        }
        PlayCode(kSoundConfirm);
        // Set ahead of the request, so OnLeave finds it whenever the manager calls it.
        openedChild = 1;
        manager->Request({items[active].target, {0, 0, 0, 0}, CScreenRequest::kNoDialog, {}});
        return 0;
    }
    // The hook comes after confirm and before cancel: with [$RU] and cancel pressed together on
    // the top screen, the list opens and cancel is ignored.
    if (UpdateExtraButtons(pressed) != 0) return 0;
    if ((pressed & CancelButtonBit()) != 0) {
        manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        PlayCode(kSoundCancel);
    }
    return 0;
}

void CCollectionMenuScreenBase::Draw(std::int32_t layer) {
    if (drawEnabled == 0) return;
    menu.Draw(layer);
    DrawExtra();
    if (CHelpBar* help = GetHelpBar()) help->Draw(layer);
}

CCollectionTopScreen::CCollectionTopScreen()
    : CCollectionMenuScreenBase(kId, kTopItems, static_cast<std::int32_t>(std::size(kTopItems)), 29, 88) {}

void CCollectionTopScreen::OnEnterExtra(const std::int32_t* /*words*/) {
    // The top screen shows the still backdrop, not the character preview.
    CollectionBackdropShown = 1;
}

void CCollectionTopScreen::OnConfirmWithoutItem() {
    PlayCode(kSoundLocked);
}

// openedChild is not set here, so leaving for the list closes the cards instead of calling
// ShowSelection. The press counts as handled even with no manager.
std::int32_t CCollectionTopScreen::UpdateExtraButtons(std::uint32_t pressed) {
    if ((pressed & kPadRU) == 0) return 0;
    if (CScreenManager* manager = GetScreenManager()) manager->GoTo(kListScreen, 0, 0, 0, 0);
    PlayCode(kSoundConfirm);
    return 1;
}

void CCollectionTopScreen::DrawExtra() {
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the box shows 0 percent.
    const std::uint32_t percent = record != nullptr ? ComputeCompletionPercent(*record) : 0;
    DrawCompletionBox(static_cast<std::int32_t>(percent), 255, kCompletionLabel);
}

CCollectionMenuScreen::CCollectionMenuScreen()
    : CCollectionMenuScreenBase(kId, kSubmenuItems, static_cast<std::int32_t>(std::size(kSubmenuItems)), 38,
                                105) {}

// Needs at least five values in words; a zero in the fifth leaves the selection as it was.
void CCollectionMenuScreen::OnEnterExtra(const std::int32_t* words) {
    // Entered forward from the top screen: the first item is selected.
    if (words[4] != 0) {
        if (CNodeKeyList* keys = menu.keyList) keys->Select(0);
    }
}
