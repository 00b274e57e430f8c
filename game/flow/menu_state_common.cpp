/*
 * Gives menu states their common steps over shared global objects: the screen manager, the scene
 * state manager, the texture preload table and the popup's flag bytes. ServePlate moves a plate
 * request through those bytes from queued to showing to done, a call at a time, and its answer
 * tells the caller whether a plate is up. The state changes at the end are each a request to the
 * scene state manager followed by a commit.
 */
#include "game/flow/menu_state_common.h"

#include <iterator>

#include "game/data/progress_record.h"
#include "game/flow/scene_state_manager.h"
#include "ui/draw/ui_memory.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/screen_manager.h"
#include "ui/widgets/portrait_plate.h"

namespace {

// The plate request flags kept in the popup's three bytes.
constexpr int kPlateQueued = 0;
constexpr int kPlateShowing = 1;
constexpr int kPlateDone = 2;
constexpr std::int32_t kPlateFinished = 2;
// The plate picture every menu shows until the record says it was seen.
constexpr std::uint32_t kFirstPlatePicture = 45;
constexpr std::uint8_t kEntrySeenBits = 0x3;

}  // namespace

// Takes over the page. Its parts are created before the manager sees it; when there is no manager
// or it refuses, the window goes first, then the page, then its memory, so the caller must not use
// the pointer after a 0.
std::int32_t RegisterMenuScreen(CHubScreen* screen) {
    CScreenManager* screens = GetScreenManager();
    if (screen == nullptr) return 0;
    screen->CreateParts();
    if (screens != nullptr && screens->Register(screen) != 0) return 1;
    screen->window.Destroy();
    screen->Destroy();
    DeleteUiObject(screen);
    return 0;
}

bool HasScreenOrRequest(const CScreenManager& screens) {
    return screens.current != nullptr ||
           (screens.IsTransitionPending() && screens.transition.phase != CScreenTransition::kDone);
}

void ResetPlateRequests() {
    for (std::uint8_t& flag : PortraitPopupState) flag = 0;
    ClearOverlayRequests();
}

bool ServePlate(float step) {
    if (PortraitPopupState[kPlateQueued] != 0) {
        PortraitPopupState[kPlateQueued] = 0;
        PortraitPopupState[kPlateShowing] = 1;
    }
    // The call that sets done still answers true; the next call clears the flags here and answers
    // false, which lets the screens run again.
    if (PortraitPopupState[kPlateDone] != 0) ResetPlateRequests();
    if (PortraitPopupState[kPlateShowing] == 0) return false;
    CPortraitPlate* plate = GetPortraitPlate();
    // A missing plate counts as finished, so a request cannot hold the screens for good.
    if (plate == nullptr || plate->Update(step) == kPlateFinished) PortraitPopupState[kPlateDone] = 1;
    return true;
}

bool IsPlateShowing() {
    return PortraitPopupState[kPlateShowing] != 0;
}

bool IsFirstPlatePictureSeen() {
    const CProgressRecord* record = GetProgressRecord();
    // Without a record the picture counts as seen, so LoadPlatePictures leaves it unmarked.
    return record == nullptr || (record->contentFlags.entryTable[kFirstPlatePicture] & kEntrySeenBits) != 0;
}

void LoadPlatePictures() {
    CTexturePreloadTable& pictures = GetTexturePreloadTable();
    pictures.Release();
    for (std::uint8_t& flag : pictures.flags) flag = 0;
    if (!IsFirstPlatePictureSeen()) pictures.flags[kFirstPlatePicture] = 1;
    pictures.Load();
}

void PutTopScreenFirst(std::int32_t topScreen, std::int32_t firstScreen) {
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr || firstScreen == topScreen || screens->history.Top() != nullptr) return;
    // An id outside the table or an empty slot adds nothing to the history.
    if (topScreen >= 0 && topScreen < CScreenManager::kScreenCount && screens->screens[topScreen] != nullptr)
        screens->history.Push(screens->screens[topScreen]);
}

bool IsMenuResetRequested() {
    return (GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0;
}

void PopMenuState(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    CSceneStateManager& manager = GetSceneStateManager();
    if (manager.RequestPop() == kSceneStateNone) manager.CommitTransition(a, b, c, d);
}

void ReplaceMenuState(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    CSceneStateManager& manager = GetSceneStateManager();
    // The answer is not looked at, so the commit follows in either case, unlike in PopMenuState.
    manager.RequestReplace(id);
    manager.CommitTransition(a, b, c, d);
}
