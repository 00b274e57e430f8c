/*
 * Hosts a group of menu screens together with the title bar, help bar, portrait plate and
 * character preview. Enter registers the screens and requests the first; Update runs them until
 * none is shown or requested, then leaves by a route that depends on the first screen. If a
 * presentation is to come first, Enter fades out, Update waits for the fade and pushes the
 * presentation state, and Resume brings the menu back. Leave gives back only the preview and
 * resource package that this state took itself.
 */
#include "flow/state_hub_sub_menu.h"

#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/story_scene.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kCharacterSelectId = 33;
constexpr std::int32_t kPresentationStateId = 37;
constexpr std::int32_t kMenuBackgroundMode = 3;
constexpr std::int32_t kPresentationPool = 15;
// Screens 47 and 10 draw the title bar beneath themselves.
constexpr std::int32_t kTitleBelowA = 47;
constexpr std::int32_t kTitleBelowB = 10;

void SetMenuBackgroundMode(std::int32_t mode) {
    CMenuBackground& background = GetMenuBackground();
    // SetMode is called only on a real change, so Enter and Resume can both ask for the same mode
    // without setting it twice.
    if (background.mode != mode) background.SetMode(mode);
}

bool IsTitleBelowScreen(std::int32_t id) {
    return id == kTitleBelowA || id == kTitleBelowB;
}

}  // namespace

void CStateHubSubMenu::Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    // The raw argument is kept: 0 opens kDefaultScreen below, but `firstScreen` stays 0 when
    // LeaveByFirstScreen picks the way out.
    firstScreen = a;
    keepObjects = b;
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) {
        screens->Reset();
        RegisterMenuScreens(*screens, {2, 6, 8, 10, 12, 13, 47, 50}, &CreateMenuScreen);
        screens->Request({a != 0 ? a : kDefaultScreen, {}, CScreenRequest::kNoDialog, {}});
    }
    SetMenuBackgroundMode(kMenuBackgroundMode);

    CCharacterPreview* preview = GetCurrentCharacterPreview();
    // A preview is created only if there is none and the previous state was not character select.
    // Only then is `ownPreview` set, which makes Leave drop it. A preview that already exists is
    // adjusted for the default screen but stays with its owner.
    if (preview == nullptr && GetSceneStateManager().previousId != kCharacterSelectId) {
        preview = CreateMenuPreview(d != 0 ? 1 : 0);
        if (preview != nullptr) {
            ownPreview = 1;
            preview->drawCallback = &DrawPreviewBackdrop;
        }
    } else if (preview != nullptr && a == kDefaultScreen) {
        preview->drawCallback = &DrawPreviewBackdrop;
        preview->ownerValue = d != 0 ? 1 : 0;
    }

    // Leave tests `keepObjects` in the same way, so the package is released only by the state that
    // loaded it. Change both tests together.
    if (keepObjects == 0) GetHubResourcePackage().Load();
    ResetPlateRequests();
    LoadPlatePictures();
    OpenTitleBarUnlessOpen();
    MarkTitleBar();

    // Only a positive `c` asks for the presentation. The menu then fades out and closes its help
    // bar instead of fading in and opening it.
    presentationFirst = c > 0 ? 1 : 0;
    CScreenFxManager* fx = GetScreenFxManager();
    if (presentationFirst != 0) {
        if (fx != nullptr) fx->StartFadeOut();
        if (CHelpBar* help = GetHelpBar(); help != nullptr && (help->flags & CMenuWindow::kFlagEnabled) != 0)
            help->Close();
    } else {
        if (fx != nullptr) fx->StartFadeIn();
        OpenHelpBarUnlessOpen();
    }
}

// The popped value tells the state below which way the menu ended: 1 from the default screen, 0
// from the other listed ones. Any other first screen, such as 6, goes to the main menu.
void CStateHubSubMenu::LeaveByFirstScreen() const {
    switch (firstScreen) {
        case 2:
        case 12:
        case 13:
        case 47:
        case 50:
            PopMenuState(0, 0, 0, 0);
            break;
        case kDefaultScreen:
            PopMenuState(1, 0, 0, 0);
            break;
        default:
            ReplaceWithMainMenu();
            break;
    }
}

std::int32_t CStateHubSubMenu::Update(float step) {
    if (IsMenuResetRequested()) {
        ReplaceWithMainMenu();
        return 0;
    }
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Kick();
    // A running screen effect holds the menu still. The presentation is exempt because its own
    // fade-out has to be polled below.
    if (IsScreenEffectRunning() && presentationFirst == 0) return 0;
    // While the plate is being served the screens are not updated, but the title and help bars
    // still are.
    const bool plate = ServePlate(step);

    if (presentationFirst != 0) {
        if (const CScreenFxManager* fx = GetScreenFxManager();
            fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1))
            return 0;
        // Cleared before the attempt, so the presentation is tried once per Enter.
        presentationFirst = 0;
        StartPresentation();
        return 0;
    }
    CScreenManager* screens = GetScreenManager();
    if (!plate && screens != nullptr) {
        screens->Update(step);
        PassGrowthAchievements(*screens);
        // Checked after the screens have run, so a screen that closes without a successor ends the
        // state in the same frame.
        if (!HasScreenOrRequest(*screens)) LeaveByFirstScreen();
    }
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Update(step);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);
    return 0;
}

void CStateHubSubMenu::StartPresentation() {
    // An existing story scene is reused; otherwise one is created in pool 15. If creation or Start
    // returns 0, no state is pushed.
    if (GetStoryScene() == nullptr && CreateStoryScene(GetPool(kPresentationPool)) == 0) return;
    if (GetStoryScene()->Start(kPresentation) == 0) return;
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPush(kPresentationStateId);
    manager.CommitTransition(0, 0, 0, 0);
    SetMenuBackgroundMode(0);
    // The menu is moved to the default screen now, behind the presentation, so that is where it
    // stands on return.
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->GoTo(kDefaultScreen, 0, 0, 0, 0);
}

void CStateHubSubMenu::PreDraw() {
    PreDrawCurrentScreen();
}

void CStateHubSubMenu::Draw() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->profile.playKind == 0) return;
    CScreenManager* screens = GetScreenManager();
    const std::int32_t current = screens != nullptr ? screens->CurrentId() : CScreenManager::kNoScreen;
    CScreenTitleBar* title = GetScreenTitleBar();
    // Screens 47 and 10 need the title bar drawn before them; for the others it is drawn after the
    // screen and the plate. Neither bar is drawn while a presentation is still to come.
    if (presentationFirst == 0 && title != nullptr && IsTitleBelowScreen(current)) title->Draw(5);
    // Screens are drawn here only with no transition under way and no dialog mode set.
    if (screens != nullptr && screens->transition.phase == CScreenTransition::kIdle && screens->dialogMode == 0)
        screens->Draw(0, 1);
    if (CPortraitPlate* plate = GetPortraitPlate(); plate != nullptr && IsPlateShowing()) plate->Draw(5);
    if (presentationFirst != 0) return;
    if (title != nullptr && !IsTitleBelowScreen(current)) title->Draw(5);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(5);
}

void CStateHubSubMenu::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    SetMenuBackgroundMode(kMenuBackgroundMode);
    OpenHelpBarUnlessOpen();
    // Back from the presentation, the menu updates and draws normally again.
    presentationFirst = 0;
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartFadeIn();
}

void CStateHubSubMenu::Leave() {
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->ReleaseAll();
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    // A preview that Enter merely found is left alone here.
    if (ownPreview != 0) DropCurrentPreview();
    GetTexturePreloadTable().Release();
    if (keepObjects == 0) GetHubResourcePackage().Release();
}
