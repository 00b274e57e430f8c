/*
 * Holds one static instance of each service class and passes its address to that service's setter,
 * so that code built below these headers can call upwards through an interface it already knows. A
 * single call to RegisterGameServices connects all of them.
 */
#include "spine/game_services.h"

#include "spine/background_job_kinds.h"
#include "spine/game_session.h"
#include "flow/state_save_data.h"
#include "game/data/progress_record.h"
#include "game/render/screen_target_pool.h"
#include "game/render/canvas_shader_service.h"
#include "ui/battle/battle_hud_service.h"
#include "ui/caption_banner.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/battle_request_queue.h"
#include "ui/system_message_window.h"

namespace {

// The setters receive the addresses of these objects, so they need static storage: locals of
// RegisterGameServices would dangle as soon as it returned.
CScreenTargetService g_screenTargets;
CPlayerOptionsService g_playerOptions;
CBackgroundJobService g_backgroundJobs;
CCanvasShaderService g_canvasShaders;
CBattleHudService g_battleHud;
CBattleRequestService g_battleRequests;
CSystemMessageService g_systemMessages;
CSessionLoadService g_sessionLoad;
CScreenFadeLayerService g_screenFade;
CCaptionBannerService g_captionBanner;
CAutoSaveService g_autoSave;

}  // namespace

void RegisterGameServices() {
    SetScreenTargetService(&g_screenTargets);
    SetPlayerOptionsService(&g_playerOptions);
    SetBackgroundJobService(&g_backgroundJobs);
    SetCanvasShaderService(&g_canvasShaders);
    SetBattleHudService(&g_battleHud);
    SetBattleRequestService(&g_battleRequests);
    SetSystemMessageService(&g_systemMessages);
    SetSessionLoadService(&g_sessionLoad);
    SetScreenFadeService(&g_screenFade);
    SetCaptionBannerService(&g_captionBanner);
    SetAutoSaveService(&g_autoSave);
}
