#include "flow/state_boot.h"

#include "app/application.h"
#include "flow/scene_state_manager.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/ui_session_resources.h"

CStateBoot::CStateBoot() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    manager.loadingCallback = &PumpLoadingIndicator;
}

void CStateBoot::Start() {
    // The screen starts uncovered.
    if (CScreenFxManager* screenFx = GetScreenFxManager()) screenFx->ClearFade();
    // The game cannot go on without these objects and their data: a failure that is not the player's
    // quit ends the run as a failed start-up, with the reason InitializeGame noted.
    CApplication& application = GetApplication();
    if (application.InitializeGame() == 0 && application.quit.load() == 0) {
        application.FailStartup("the game-level objects could not be made");
    }
    ResetUiStartRecord();
    GetSceneStateManager().EndLoadingScreen();
}

std::int32_t CStateBoot::Update(float /*step*/) {
    // A request that is already pending is committed instead of the save check.
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(kNextId);
    manager.CommitTransition(0, 0, 0, 0);
    return 0;
}
