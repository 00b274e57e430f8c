#include "flow/state_presentation.h"

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/screens/story_scene.h"
#include "ui/resources/menu_background.h"
#include "ui/system_message_window.h"

namespace {

constexpr std::int32_t kQuestionId = 22;
// The question's mode for a presentation.
constexpr std::int32_t kQuestionModePresentation = 3;
constexpr std::uint32_t kSkipSoundCode = 2;
constexpr std::uint32_t kMusicStopMs = 500;
constexpr std::int32_t kMenuBackgroundScene = 2;
// Game mode 2 fades in over the menu background quicker than the others from black.
constexpr std::int32_t kGameModeMenu = 2;
constexpr float kMenuFadeSeconds = 0.5f;
constexpr float kFadeSeconds = 1.0f;

CVoiceStreamPlayer& Voices() {
    return CSoundSystem::GetVoiceStreamPlayer();
}

std::int32_t GameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.gameMode : 0;
}

}  // namespace

void CStatePresentation::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
    step = kStepStart;
    panelClose = a != 0 || GameMode() == 1 || SystemSettings.values[kSettingMovieMode] == 1 ? 1 : 0;
    const CStoryScene* scene = GetStoryScene();
    menuBackdrop = scene != nullptr ? scene->backdrop : 0;
    if (menuBackdrop != 0) GetMenuBackground().SetMode(kMenuBackgroundScene);
}

std::int32_t CStatePresentation::Update(float /*step*/) {
    if (IsSceneResetRequested() && step != kStepNone) step = kStepEnd;
    CScreenFxManager* fx = GetScreenFxManager();
    switch (step) {
        case kStepStart:
            if (GetStoryScene() == nullptr) CreateStoryScene(GetPool(15));
            if (GetStoryScene() == nullptr) {
                step = kStepEnd;
                break;
            }
            step = kStepPlaying;
            if (fx == nullptr) break;
            if (GameMode() == kGameModeMenu) {
                fx->FadeInTimed(kMenuFadeSeconds);
            } else {
                fx->SetCovered();
                fx->FadeInTimed(kFadeSeconds);
            }
            break;
        case kStepPlaying:
            UpdatePlaying();
            break;
        case kStepClosing: {
            const bool fadeFree = fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kFade1);
            const bool panelsFree = fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kPanels);
            if (fadeFree && panelsFree && !Voices().IsPlaying(nullptr)) step = kStepEnd;
            if (IsOnlinePresentation()) SendPresentationSync();
            break;
        }
        case kStepSkipped:
            Voices().StopAll();
            StartClosingTransition();
            step = kStepClosing;
            break;
        default:
            break;
    }
    if (step == kStepEnd) {
        step = kStepNone;
        CSceneStateManager& manager = GetSceneStateManager();
        if (manager.RequestPop() == kSceneStateNone) manager.CommitTransition(0, 0, 0, 0);
    }
    return 1;
}

void CStatePresentation::UpdatePlaying() {
    CStoryScene* scene = GetStoryScene();
    const std::int32_t player = SkipButtonPlayer();
    const bool online = IsOnlinePresentation();
    if (GetSystemMessageWindow().IsConnectionLost() || (online && player == 0)) {
        if (player == 0) GetSeManager().PlaySeByCode(kSkipSoundCode);
        step = kStepSkipped;
        scene->Skip();
        return;
    }
    if (player >= 0 && !online) {
        Voices().PauseAll();
        GetSeManager().PlaySeByCode(kSkipSoundCode);
        CSceneStateManager& manager = GetSceneStateManager();
        if (manager.RequestPush(kQuestionId) == kSceneStateNone)
            manager.CommitTransition(player, kQuestionModePresentation, 0, 0);
        return;
    }
    if (scene->HasPresentation() == 0) {
        step = kStepClosing;
    } else if (scene->Update(GetApplication().stepSeconds) != 0) {
        step = kStepClosing;
        StartClosingTransition();
    }
    if (step == kStepClosing) Voices().StopAll();
}

void CStatePresentation::StartClosingTransition() const {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx == nullptr) return;
    if (panelClose != 0) {
        fx->StartPanelsIn();
    } else {
        fx->StartFadeOut();
    }
}

void CStatePresentation::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (a != 0) {
        step = kStepSkipped;
        if (CStoryScene* scene = GetStoryScene(); scene != nullptr) scene->Skip();
    } else {
        step = kStepPlaying;
        Voices().ResumeAll();
    }
}

void CStatePresentation::Leave() {
    if (menuBackdrop != 0) GetMenuBackground().SetMode(0);
    DestroyStoryScene();
    ClearPresentationSync();
}

void CStatePresentation::Draw() {
    if (CStoryScene* scene = GetStoryScene(); scene != nullptr) scene->Draw();
}

void CStatePresentation::PostDraw() {
    if (GetStoryScene() == nullptr) return;
    if (CEffectManager* effects = GetEffectManager(); effects != nullptr)
        effects->DrawLayer(CEffectManager::kScreenLayer);
}
