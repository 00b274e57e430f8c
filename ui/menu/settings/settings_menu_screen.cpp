/*
 * Runs the settings menu's list of items from entry to leaving. Create builds the list, OnEnter
 * opens its cards, and UpdateEnter reports the entry finished once the list is idle. From then on
 * Update answers the request words first, then the pad, and either pushes the save-data state or
 * asks the screen manager for another screen. leavingForward carries that choice to OnLeave, which
 * picks the closing animation that UpdateLeave waits for.
 */
#include "ui/menu/settings/settings_menu_screen.h"

#include "app/pad_state.h"
#include "flow/scene_state_manager.h"
#include "game/sound/se_manager.h"
#include "ui/menu/settings/settings_screen_helpers.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kItemX = 101;
constexpr std::int32_t kItemY = 170;
constexpr std::int32_t kItemSpacing = 65;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSaveDataState = 3;
constexpr std::int32_t kSaveAgainArgument = 2;
constexpr std::int32_t kTitleIcon = 2;
// Items 0 and 1 enter the save-data state; the others open screen item + 38.
constexpr std::int32_t kSaveDataItems = 2;
// Item 2 opens screen 40 and item 6 opens screen 44.
constexpr std::int32_t kFirstScreenOffset = 38;

struct SItem {
    std::int32_t icon;
    std::int32_t label;
};
// The position in this table is the item number that Update acts on, so reordering it changes what
// an entry opens.
constexpr SItem kItems[CSettingsMenuScreen::kItemCount] = {
    {20, 102}, {21, 103}, {22, 105}, {23, 49}, {24, 108}, {25, 109}, {26, 78},
};

// The argument tells the save-data state what was asked for: the item number 0 or 1 from the menu,
// or 2 to save again.
void EnterSaveData(std::int32_t argument) {
    CSceneStateManager& states = GetSceneStateManager();
    states.RequestPush(kSaveDataState);
    states.CommitTransition(argument, 0, 0, 0);
}

}  // namespace

CSettingsMenuScreen::~CSettingsMenuScreen() {
    menu.Destroy();
}

std::int32_t CSettingsMenuScreen::Create() {
    drawingEnabled = 0;
    GetIconStripSet().LoadLanguageUiTextures(kUiTextures);
    // Clears an earlier list first, so Create can be called again.
    menu.Destroy();
    if (menu.Create() == 0) return 0;
    menu.SetItemCount(kItemCount);
    for (std::int32_t i = 0; i < kItemCount; ++i) {
        menu.SetItemIcon(i, kItems[i].icon);
        if (auto* item = dynamic_cast<CPanelItem*>(menu.GetItem(i))) {
            item->descriptionMessage = kItems[i].label;
            item->x = kItemX;
            item->y = kItemY;
        }
    }
    menu.spacing = kItemSpacing;
    menu.orientation = CMenuList::kColumn;
    // The items share one origin, so the layout runs after the spacing and direction are set.
    menu.LayoutItems();
    return 1;
}

void CSettingsMenuScreen::Destroy() {
    shown = 0;
    leavingForward = 0;
    drawingEnabled = 0;
    // Gives back the strip that Create loaded.
    GetIconStripSet().ReleaseStrip(kUiTextures);
    menu.Destroy();
}

void CSettingsMenuScreen::OnEnter(const std::int32_t* /*words*/) {
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->SetIcons(kTitleIcon, -1);
    leavingForward = 0;
    shown = 1;
    menu.OpenCards();
    ShowSettingsHelp(kHelpLine);
}

void CSettingsMenuScreen::UpdateEnter(float step) {
    // Drawing starts here and not in Create, so the menu stays hidden until its entry is under
    // way.
    drawingEnabled = 1;
    menu.Update(step);
    if (CScreenManager* manager = GetScreenManager(); manager != nullptr && menu.IsIdle()) manager->FinishEnter(this);
}

std::int32_t CSettingsMenuScreen::Update(float step) {
    // Saving again comes before leaving and needs no screen manager. A leaveRequest set at the
    // same time stays for a later update; any other resume value is dropped below.
    if (resumeRequest == kResumeSaveAgain) {
        resumeRequest = 0;
        EnterSaveData(kSaveAgainArgument);
        return 0;
    }
    resumeRequest = 0;
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return 0;
    if (leaveRequest != 0) {
        leaveRequest = 0;
        manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        return 0;
    }
    ShowSettingsHelp(kHelpLine);
    menu.Update(step);
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        const std::int32_t item = GetLastActiveEntryId(&menu);
        // Without a valid active item the press does nothing, not even a sound.
        if (item < 0 || item >= kItemCount) return 0;
        PlaySettingsSound(kSoundConfirm);
        if (item < kSaveDataItems) {
            EnterSaveData(item);
            return 0;
        }
        // Set before the request, so that OnLeave finds it whenever the manager calls it.
        leavingForward = 1;
        manager->Request({item + kFirstScreenOffset, {0, 0, 0, 0}, CScreenRequest::kNoDialog, {}});
        return 0;
    }
    // Reached only when confirm was not pressed, so confirm wins if both arrive in the same frame.
    if ((pressed & CancelButtonBit()) != 0) {
        manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        PlaySettingsSound(kSoundBack);
    }
    return 0;
}

void CSettingsMenuScreen::OnLeave(const std::int32_t* /*back*/) {
    shown = 0;
    // Going on to an option screen plays the selection; going back closes the cards.
    if (leavingForward != 0)
        menu.ShowSelection();
    else
        menu.CloseCards();
}

void CSettingsMenuScreen::UpdateLeave(float step) {
    menu.Update(step);
    if (CScreenManager* manager = GetScreenManager(); manager != nullptr && menu.IsIdle()) manager->FinishLeave(this);
}

void CSettingsMenuScreen::Draw(std::int32_t layer) {
    if (drawingEnabled == 0) return;
    menu.Draw(layer);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(layer);
}
