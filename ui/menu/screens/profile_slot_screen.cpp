/*
 * Runs a small dialogue of two menus as a step machine whose outcome is the return value of
 * Update. Create picks the first step from the profile's playKind; UpdateSlotChoice and
 * UpdateModeChoice then read the first pad and move between the steps or return an answer. Slide
 * restarts one timer that both menus share: while it runs, Update only animates and reads no
 * buttons, and Draw takes the fade of the menus from it. The chosen slot lives in the profile
 * record, not in the screen, so it has to be written there before the mode menu is built.
 */
#include "ui/menu/screens/profile_slot_screen.h"

#include <algorithm>

#include "app/application.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"

namespace {

// Both menus rest at (436, 218) and slide from and to the right screen edge.
constexpr std::int32_t kRestX = 436;
constexpr std::int32_t kEdgeX = 1280;
constexpr std::int32_t kMenuY = 218;
constexpr std::int32_t kMenuWidth = 440;
constexpr std::int32_t kMenuHeight = 198;
constexpr std::int32_t kItemX = 101;
constexpr std::int32_t kItemY = 170;
constexpr std::int32_t kItemSpacing = 52;
// The panel lies this far up and left of its menu.
constexpr std::int32_t kPanelInsetX = 16;
constexpr std::int32_t kPanelInsetY = 18;
// The same height that Draw works out for a mode menu of two items, 52 * 2 + 42 = 146, so both
// panels match.
constexpr std::int32_t kSlotPanelHeight = 146;
constexpr std::int32_t kModeIcons[2] = {63, 62};
constexpr std::int32_t kSlotIcons[2] = {60, 61};
constexpr float kMaxDim = 0.8f;
constexpr float kDimAlpha = 204.0f;

constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;

// Frames per second of the menus' frame steps. A multiplication, so that a frame's seconds make exactly one
// frame again for the widgets that count whole frames.
float FrameRate() {
    return GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
}

bool Pressed(std::uint32_t bit) {
    return (GetPadState(0).pressed & bit) != 0;
}

void PlayMenuSound(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

bool IsShown(const CMenuList& menu) {
    return (menu.flags & CMenuWindow::kFlagVisible) != 0;
}

void Show(CMenuList& menu, bool shown) {
    menu.flags = shown ? menu.flags | CMenuWindow::kFlagVisible : menu.flags & ~CMenuWindow::kFlagVisible;
}

CProfileRecord* Profile() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? &record->profile : nullptr;
}

// The current profile byte; a byte of 2 or more reads as slot 0.
std::uint32_t CurrentSlot(const CProfileRecord& profile) {
    return profile.currentProfile < 2 ? profile.currentProfile : 0;
}

// Two items with their icons, laid out down from the item origin; the menu at rest, shown.
void BuildMenu(CMenuList& menu, const std::int32_t (&icons)[2]) {
    // Both items get the same origin and LayoutItems spreads them by the spacing, so origin,
    // spacing and orientation have to be set before it. The build also writes the resting
    // position, so a Slide has to come after it or its start position is lost.
    menu.Destroy();
    menu.Create();
    menu.SetItemCount(2);
    for (std::int32_t i = 0; i < 2; ++i) {
        menu.SetItemIcon(i, icons[i]);
        if (CMenuListItem* item = menu.GetItem(i)) {
            item->x = kItemX;
            item->y = kItemY;
        }
    }
    menu.spacing = kItemSpacing;
    menu.orientation = CMenuList::kColumn;
    menu.LayoutItems();
    menu.x = kRestX;
    menu.y = kMenuY;
    menu.width = kMenuWidth;
    menu.height = kMenuHeight;
    Show(menu, true);
}

}  // namespace

CProfileSlotScreen::~CProfileSlotScreen() {
    Destroy();
}

// Below the slot choice stage the current profile is set to 0 before BuildModeMenu, which looks up
// that slot's data. BuildMenu leaves its menu shown, so the slot menu is hidden after its build.
// The timer starts at its end with transitionBack 0, which Update takes as no slide running, so
// the first Update already reads buttons.
std::int32_t CProfileSlotScreen::Create() {
    CProfileRecord* profile = Profile();
    if (profile != nullptr && profile->playKind >= kSlotChoiceStage) {
        BuildSlotMenu();
        modeMenu.Destroy();
        modeMenu.Create();
        Show(modeMenu, false);
        step = kStepSlotChoice;
    } else {
        if (profile != nullptr) profile->currentProfile = 0;
        BuildModeMenu();
        BuildSlotMenu();
        Show(slotMenu, false);
        step = kStepModeChoice;
    }
    transitionTimer = kSlideSeconds;
    transitionBack = 0;
    overwriteDialog.Close();
    return 1;
}

void CProfileSlotScreen::Destroy() {
    modeMenu.Destroy();
    slotMenu.Destroy();
    overwriteDialog.Close();
}

// Reads the current slot, so currentProfile must be set first. Without data in that slot, or
// without a profile, the continue item goes and kKeyNew is selected; with data both items stay and
// kKeyContinue is selected. modeItemCount follows the items because Draw sizes the panel from it.
void CProfileSlotScreen::BuildModeMenu() {
    BuildMenu(modeMenu, kModeIcons);
    const CProfileRecord* profile = Profile();
    const bool hasData = profile != nullptr && profile->HasSelection(CurrentSlot(*profile)) != 0;
    if (!hasData) {
        modeMenu.RemoveItem(kKeyContinue);
        modeItemCount = 1;
    } else {
        modeItemCount = 2;
    }
    if (modeMenu.keyList != nullptr) modeMenu.keyList->Select(hasData ? kKeyContinue : kKeyNew);
}

void CProfileSlotScreen::BuildSlotMenu() {
    BuildMenu(slotMenu, kSlotIcons);
}

// Starts the menu's move between the screen's right edge and its resting place (unless one is running) and
// sets the screen's transition timer to the end the slide starts from.
void CProfileSlotScreen::Slide(CMenuList& menu, bool out) {
    const std::int32_t fromX = out ? kRestX : kEdgeX;
    const std::int32_t toX = out ? kEdgeX : kRestX;
    if (menu.move != nullptr && menu.move->running == 0) {
        CWindowMove& move = *menu.move;
        move.startX = fromX;
        move.startY = kMenuY;
        move.targetX = toX;
        move.targetY = kMenuY;
        move.duration = move.timeLeft = kSlideSeconds;
        move.running = 1;
        menu.x = fromX;
        menu.y = kMenuY;
    }
    // Set even when the block above was skipped, so the fade and the pause in reading buttons also
    // run for a menu that has no move or is still moving.
    transitionTimer = out ? kSlideSeconds : 0.0f;
    transitionBack = out ? 1 : 0;
}

void CProfileSlotScreen::SlideModeMenuIn() {
    Slide(modeMenu, false);
}

void CProfileSlotScreen::SlideModeMenuOut() {
    Slide(modeMenu, true);
}

void CProfileSlotScreen::SlideSlotMenuIn() {
    Slide(slotMenu, false);
}

void CProfileSlotScreen::SlideSlotMenuOut() {
    Slide(slotMenu, true);
}

std::int32_t CProfileSlotScreen::GetLastActiveEntryId() const {
    // The leading :: is needed: the member of the same name hides the free function, and a plain
    // call would find only the member, which takes no menu.
    return ::GetLastActiveEntryId(&modeMenu);
}

std::int32_t CProfileSlotScreen::Update(float dt) {
    const float frames = dt * FrameRate();
    // A slide in counts up to 0.2 s and a slide out counts down to 0, so the end to test for
    // depends on the direction. At 60 frames a second a slide holds back the buttons for about 12
    // frames.
    const bool sliding = transitionBack != 0 ? transitionTimer > 0.0f : transitionTimer < kSlideSeconds;
    if (sliding) {
        transitionTimer += transitionBack != 0 ? -dt : dt;
        modeMenu.Update(frames);
        slotMenu.Update(frames);
        return kAnswerRunning;
    }
    std::int32_t answer = kAnswerRunning;
    switch (step) {
        case kStepSlotChoice:
            answer = UpdateSlotChoice(frames);
            break;
        case kStepEnterModeChoice:
            // Reached on the first frame after the slide. It only changes the step, so the mode
            // menu reads buttons from the next frame on.
            step = kStepModeChoice;
            break;
        case kStepReturnToSlotChoice:
            step = kStepSlotChoice;
            break;
        case kStepModeChoice:
            answer = UpdateModeChoice(frames);
            break;
        case kStepOverwrite:
            if (overwriteDialog.IsAnsweredWithChoice0()) {
                overwriteDialog.Close();
                return kAnswerStartAnew;
            }
            if (overwriteDialog.IsAnsweredWithChoice1()) step = kStepModeChoice;
            break;
        default:
            break;
    }
    if (answer != kAnswerRunning) return answer;
    if (overwriteDialog.GetState() != CSystemDialog::kStateClosed) overwriteDialog.Update(frames);
    return kAnswerRunning;
}

std::int32_t CProfileSlotScreen::UpdateSlotChoice(float frames) {
    if (Pressed(ConfirmButtonBit())) {
        PlayMenuSound(kSoundConfirm);
        const std::int32_t item = ::GetLastActiveEntryId(&slotMenu);
        // Written before BuildModeMenu, which looks up the data of the current slot. Any key but
        // 1, also the -1 of a missing menu, becomes slot 0.
        if (CProfileRecord* profile = Profile()) profile->currentProfile = item == 1 ? 1 : 0;
        BuildModeMenu();
        Show(slotMenu, false);
        SlideModeMenuIn();
        Show(modeMenu, true);
        step = kStepEnterModeChoice;
        return kAnswerRunning;
    }
    if (Pressed(CancelButtonBit())) {
        PlayMenuSound(kSoundCancel);
        return kAnswerBack;
    }
    if (IsShown(modeMenu) && !modeMenu.IsAnyItemLocked()) modeMenu.Update(frames);
    slotMenu.Update(frames);
    return kAnswerRunning;
}

std::int32_t CProfileSlotScreen::UpdateModeChoice(float frames) {
    CProfileRecord* profile = Profile();
    if (Pressed(ConfirmButtonBit())) {
        PlayMenuSound(kSoundConfirm);
        if (GetLastActiveEntryId() == kKeyContinue) {
            if (profile != nullptr) profile->ValidateMembers(CurrentSlot(*profile));
            return kAnswerContinue;
        }
        if (profile == nullptr || profile->HasSelection(CurrentSlot(*profile)) == 0) return kAnswerStartAnew;
        overwriteDialog.LayoutYesNo(1, 0);
        overwriteDialog.SetText(GetDialogText(kOverwriteText), CSystemDialog::kWrapWidth);
        overwriteDialog.Open();
        step = kStepOverwrite;
        return kAnswerRunning;
    }
    if (Pressed(CancelButtonBit())) {
        PlayMenuSound(kSoundCancel);
        // The same test as in Create: below the slot choice stage the player did not come from the
        // slot menu, so cancel leaves the screen instead of sliding that menu in.
        if (profile == nullptr || profile->playKind < kSlotChoiceStage) return kAnswerBack;
        Show(modeMenu, false);
        SlideSlotMenuIn();
        Show(slotMenu, true);
        step = kStepReturnToSlotChoice;
        return kAnswerRunning;
    }
    modeMenu.Update(frames);
    if (IsShown(slotMenu)) slotMenu.Update(frames);
    return kAnswerRunning;
}

void CProfileSlotScreen::Draw(std::int32_t layer) {
    const float c = transitionTimer / kSlideSeconds;
    const float menuAlpha = transitionTimer < kSlideSeconds ? std::clamp(c, 0.0f, 1.0f) * 255.0f : 255.0f;
    modeMenuAlpha = slotMenuAlpha = menuAlpha;
    // The two steps that follow a change between the menus keep the dim at its full value; taken
    // from the timer, it would drop to 0 and rise again with the slide. At the full value the
    // backdrop's alpha is 0.8 * 204 = 163.
    const float dim = step == kStepEnterModeChoice || step == kStepReturnToSlotChoice ? kMaxDim
                                                                                        : std::clamp(c, 0.0f, kMaxDim);
    const std::uint32_t black = static_cast<std::uint32_t>(static_cast<std::int32_t>(dim * kDimAlpha)) << 24;
    FillRect2D({0.0f, 0.0f, 1280.0f, 720.0f}, &black, LayerToDepth(layer), layer, 1);
    DrawMenu(slotMenu, slotMenuAlpha, kSlotPanelHeight, layer);
    DrawMenu(modeMenu, modeMenuAlpha, std::max(96, kItemSpacing * modeItemCount + 42), layer);
    if (overwriteDialog.GetState() != CSystemDialog::kStateClosed) overwriteDialog.DrawYesNo();
}

void CProfileSlotScreen::DrawMenu(CMenuList& menu, float alpha, std::int32_t panelHeight, std::int32_t layer) {
    if (!IsShown(menu)) return;
    if (!menu.IsAnyItemLocked()) {
        const std::uint32_t white = static_cast<std::uint32_t>(alpha) << 24 | 0x00FFFFFFu;
        DrawPanel(menu.x - kPanelInsetX, menu.y - kPanelInsetY, kMenuWidth, panelHeight, &white, layer, 0);
    }
    menu.scale = alpha / 255.0f;
    menu.Draw(layer);
}
