/*
 * Runs the settings screens together with a shared title bar and help bar. Enter registers the
 * screens and asks for screen 37; from then on Update drives the screen manager until it holds
 * neither a screen nor a request, and then replaces the state with the main menu. When the
 * save-data state pops, Resume writes its answer into the fields of screen 37.
 */
#include "flow/state_settings_menu.h"

#include "app/dlc_registry.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/settings/settings_menu_screen.h"
#include "ui/resources/menu_background.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSaveDataId = 3;
// The menu background's mode for the main menu.
constexpr std::int32_t kMainMenuBackground = 2;
// Save-data answers: saved, and failed so that the screen asks again.
constexpr std::int32_t kAnswerSaved = 0;
constexpr std::int32_t kAnswerRetry = 2;

}  // namespace

void CStateSettingsMenu::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Open();
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) {
        screens->Reset();
        // Registration comes after Reset and before the request, so that screen 37 has its creator
        // when it is asked for.
        RegisterMenuScreens(*screens, {0, 37, 40, 41, 42, 43, 44, 45, 46}, &CreateMenuScreen);
        screens->Request({kFirstScreen, {}, CScreenRequest::kNoDialog, {}});
    }
    GetSystemMessageWindow().errorDecoration = 0;
}

std::int32_t CStateSettingsMenu::Update(float step) {
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Update(step);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);
    if (IsMenuResetRequested()) {
        ReplaceWithMainMenu();
        return 0;
    }
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr) return 0;
    screens->Update(step);
    // A waiting request counts as well, so that the change from one screen to the next does not
    // end the state.
    if (HasScreenOrRequest(*screens)) return 0;
    ReplaceWithMainMenu();
    CMenuBackground& background = GetMenuBackground();
    if (background.mode != kMainMenuBackground) background.SetMode(kMainMenuBackground);
    return 0;
}

void CStateSettingsMenu::Draw() {
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Draw(5);
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->Draw(0, 1);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(5);
}

void CStateSettingsMenu::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // An answer is taken only from the save-data state, and only while screen 37 is still the
    // current one.
    if (GetSceneStateManager().previousId != kSaveDataId) return;
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr || screens->CurrentId() != kFirstScreen) return;
    auto* save = dynamic_cast<CSettingsMenuScreen*>(screens->GetScreen(kFirstScreen));
    if (save == nullptr) return;
    if (a == kAnswerRetry) {
        save->resumeRequest = CSettingsMenuScreen::kResumeSaveAgain;
        return;
    }
    // Code 0 is what CStateSaveData calls kResultLoaded: the record then comes from save data, so
    // installed content is applied to it first and its selections are checked afterwards. Code 1,
    // kResultSaved, merely clears the request below.
    if (a == kAnswerSaved) {
        save->leaveRequest = 1;
        if (CProgressRecord* record = GetProgressRecord(); record != nullptr) {
            if (GetDlcRegistry() != nullptr) record->ApplyInstalledContent();
            record->ValidateSelections();
        }
    }
    save->resumeRequest = 0;
}

void CStateSettingsMenu::Leave() {
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->ReleaseAll();
}
