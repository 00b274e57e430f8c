/*
 * Plays one event scene through a step machine, from loading to the return to the caller. Enter
 * saves the music, switches global settings for the scene and either uses an existing context or
 * submits a job to create one. Update waits for the jobs, advances the context and handles
 * skipping; EndPlayback starts the closing effect and Finish requests the change of state. Leave
 * releases the context, whoever created it, and puts the music and settings back.
 */
#include "flow/state_event_scene.h"

#include <iterator>

#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_mission.h"
#include "game/battle/unit_overlays.h"
#include "game/data/progress_record.h"
#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "game/render/character_material_setup.h"
#include "game/render/post_effect_controller.h"
#include "game/scene/event_scene_context.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/fx/screen_panel_transition.h"
#include "ui/menu/battle_request_queue.h"
#include "ui/resources/menu_background.h"
#include "ui/widgets/loading_indicator.h"

namespace {

constexpr std::int32_t kCollectionMenuId = 24;
constexpr std::int32_t kQuestionId = 22;
// The question's mode for an event scene.
constexpr std::int32_t kQuestionModeEventScene = 1;
constexpr std::uint32_t kJobCreateContext = 20;
constexpr std::uint32_t kJobLoadScene = 21;
constexpr std::uint32_t kSessionEventScene = 0x4;
constexpr std::uint32_t kSkipSoundCode = 2;
constexpr float kSoundFade = 10.0f;
constexpr std::int32_t kFadedSounds[] = {0, 1, 2, 6};
// Bits of a scene's byte in the progress record.
constexpr std::uint8_t kSceneSeen = 0x01;
constexpr std::uint8_t kSceneProvided = 0x02;
constexpr std::uint8_t kSceneNew = 0x04;
constexpr std::uint8_t kSceneGranted = 0x08;
constexpr std::uint8_t kSceneReached = 0x20;
constexpr std::int32_t kMenuBackgroundScene = 2;

CVoiceStreamPlayer& Voices() {
    return CSoundSystem::GetVoiceStreamPlayer();
}

bool VoiceBusy() {
    return Voices().IsPlaying(nullptr);
}

// Kicks the background reader; true once it is idle (and when there is none).
bool ReaderIdle() {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr) return true;
    reader->Kick();
    return reader->WaitIdle(false) == 1;
}

// Tells a job still to come from one that failed: an idle reader with no result and no queued job
// means the step can't succeed. Without a reader this is false, so a missing context then ends the
// scene instead of waiting forever.
bool JobQueued(std::uint32_t kind) {
    const CBackReadMgr* reader = GetBackReadMgr();
    return reader != nullptr && reader->HasJob(kind);
}

// Updates the scene's byte in the record. For example 0x08 (granted) gains reached, 0x28, swaps
// granted for new, 0x24, and ends with seen as 0x25; a second viewing leaves 0x25 unchanged. A
// provided scene, 0x02, becomes 0x23 and is never marked new here.
void MarkSceneSeen(std::int32_t scene) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    auto& flags = record->contentFlags.galleryColumn3;
    if (scene < 0 || scene >= static_cast<std::int32_t>(std::size(flags))) return;
    std::uint8_t& flag = flags[scene];
    flag |= kSceneReached;
    // This test has to come before the seen bit is set below, or no scene would count as new.
    if ((flag & (kSceneSeen | kSceneProvided)) == 0)
        flag = static_cast<std::uint8_t>((flag & ~kSceneGranted) | kSceneNew);
    flag |= kSceneSeen;
}

}  // namespace

void CStateEventScene::Enter(std::int32_t scene, std::int32_t /*b*/, std::int32_t collectionArg1,
                             std::int32_t collectionArg2) {
    if (VoiceBusy()) Voices().StopAll();
    CSeRequestPool& requests = GetSeManager().GetRequestPool();
    for (std::int32_t id : kFadedSounds) requests.FadeOutById(id, kSoundFade);

    sceneIndex = scene;
    loadedHere = 0;
    ScreenFxClosing = false;
    // The previous state decides how this one ends: coming from the collection menu, Finish
    // replaces this state with that menu instead of popping.
    fromCollection = GetSceneStateManager().previousId == kCollectionMenuId ? 1 : 0;
    if (GetEventSceneContext() != nullptr) {
        step = kStepWaitFade;
    } else {
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->ClearFade();
        // Raised before the job is submitted, so the flag already stands when the job runs; Leave
        // lowers it.
        EventSceneContextBusy = 1;
        SubmitBackgroundJob(kJobCreateContext, 0, 0, 0, 0, 0, 0);
        step = kStepCreateContext;
        loadedHere = 1;
    }

    if (CCharacterMaterialSetup* materials = GetCharacterMaterialSetup(); materials != nullptr)
        materials->SelectTextureVariant(1);
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags |= kSessionEventScene;
    const CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    // Track and section are noted before the scene can change the music, and Leave starts from
    // them again.
    savedTrack = music.GetCurrentTrack();
    savedPosition = music.currentSection;
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(0);

    collectionArgs[0] = collectionArg1;
    collectionArgs[1] = collectionArg2;
    specialScene = scene >= kFirstSpecialScene && scene <= kLastSpecialScene ? 1 : 0;
    // UsesMenuBackground reads fromCollection and specialScene, so both must be set by now. Scenes
    // 147 to 149 take this path even when they were not entered from the collection.
    if (UsesMenuBackground()) {
        GetMenuBackground().Load();
        GetMenuBackground().SetMode(kMenuBackgroundScene);
    }
    MarkSceneSeen(scene);
}

std::int32_t CStateEventScene::Update(float frameStep) {
    CScreenFxManager* fx = GetScreenFxManager();
    CEventSceneContext* context = GetEventSceneContext();
    // A reset ends the scene from whatever step it is in, but only once the reader is idle,
    // because Leave releases the context a job may still be using. kStepNone is left out so that
    // Finish does not run a second time.
    if (IsSceneResetRequested() && step != kStepNone) {
        if (!ReaderIdle()) return 1;
        step = kStepEnd;
    }
    switch (step) {
        case kStepWaitFade:
            if (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kFade1)) step = kStepPlaying;
            break;
        case kStepCreateContext:
            if (!ReaderIdle()) break;
            // The context exists, so its scene can be loaded. fromCollection goes along as the
            // job's second argument.
            if (context != nullptr) {
                EventSceneBusy = 1;
                SubmitBackgroundJob(kJobLoadScene, static_cast<std::uint32_t>(sceneIndex),
                                    static_cast<std::uint32_t>(fromCollection), 0, 0, 0, 0);
                step = kStepLoadScene;
            } else if (!JobQueued(kJobCreateContext)) {
                step = kStepEnd;
            }
            break;
        case kStepLoadScene:
            if (!ReaderIdle()) break;
            // An existing context is not enough here: the scene counts as loaded when ready is
            // set. If the reader is idle, the job is gone and ready is still 0, the load failed
            // and the state ends without playing.
            if (context != nullptr && context->ready != 0) {
                if (fx != nullptr) {
                    // Covering first makes the fade-in start from a hidden screen, behind which
                    // the menu background is switched off. kStepWaitFade then holds playback until
                    // the fade slot is free.
                    fx->SetCovered();
                    fx->StartFadeIn();
                }
                if (UsesMenuBackground()) GetMenuBackground().SetMode(0);
                step = kStepWaitFade;
            } else if (!JobQueued(kJobLoadScene)) {
                step = kStepEnd;
            }
            break;
        case kStepPlaying: {
            if (context == nullptr) {
                step = kStepEnd;
                break;
            }
            const std::int32_t player = SkipButtonPlayer();
            if (context->skippable != 0 && player >= 0) {
                // The voices stop speaking while the question is up. Resume either continues them
                // or leaves them paused until EndPlayback stops them.
                Voices().PauseAll();
                GetSeManager().PlaySeByCode(kSkipSoundCode);
                if (!IsOnlinePresentation()) {
                    CSceneStateManager& manager = GetSceneStateManager();
                    if (manager.RequestPush(kQuestionId) == kSceneStateNone)
                        manager.CommitTransition(player, kQuestionModeEventScene, UsesMenuBackground() ? 1 : 0, 0);
                    // Leaving the case here skips Advance, so the scene does not move on in the
                    // update that asks the question.
                    break;
                }
                // Online there is no question. Player 0's press skips at once, and clearing
                // skippable keeps a further press from being taken.
                if (player == 0) {
                    context->skip = 1;
                    context->skippable = 0;
                }
            }
            // Only the step changes here; Advance below still runs in this update, also when the
            // scene has just finished.
            if (context->skip != 0) {
                step = kStepSkipped;
            } else if (context->finished != 0) {
                EndPlayback();
                step = kStepClosing;
            }
            context->Advance(frameStep);
            break;
        }
        case kStepSkipped:
            // A context that has disappeared counts as finished, so the closing cannot hang on it.
            if (context == nullptr || context->finished != 0) {
                EndPlayback();
                step = kStepClosing;
            } else {
                // The skipped scene runs on to its end.
                context->Advance(frameStep);
            }
            break;
        case kStepClosing:
            // Three things must be over before the end: the voices, the closing effect as told by
            // ScreenFxClosing, and the fade slot.
            if (!VoiceBusy() && ScreenFxClosing && (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kFade1)))
                step = kStepEnd;
            break;
        default:
            break;
    }
    // Tested after the switch, so a step that has just become kStepEnd finishes in the same
    // update.
    if (step == kStepEnd) Finish();
    return 1;
}

void CStateEventScene::EndPlayback() {
    Voices().StopAll();
    const CEventSceneContext* context = GetEventSceneContext();
    CScreenFxManager* fx = GetScreenFxManager();
    // The panels are used only when the context asks for them and no battle request is waiting. On
    // this path ScreenFxClosing is not raised here, and kStepClosing waits until it is raised
    // elsewhere; the fade-out path raises it itself.
    if (context != nullptr && context->panelClose != 0 && !GetBattleRequestQueue().IsPending()) {
        if (fx != nullptr) fx->StartPanelsIn();
    } else {
        ScreenFxClosing = true;
        if (fx != nullptr) fx->StartFadeOut();
    }
}

void CStateEventScene::Finish() {
    // Set first, so that later updates do nothing while the change of state is pending.
    step = kStepNone;
    CSceneStateManager& manager = GetSceneStateManager();
    if (fromCollection != 0) {
        manager.RequestReplace(kCollectionMenuId);
        // The collection menu gets back the two arguments that Enter was given.
        manager.CommitTransition(collectionArgs[0], collectionArgs[1], 0, 0);
    } else if (manager.RequestPop() == kSceneStateNone) {
        manager.CommitTransition(0, 0, 0, 0);
    }
    if (IsOnlinePresentation()) SendPresentationSync();
}

void CStateEventScene::Resume(std::int32_t skip, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // A value of 1 means skip. Setting the context's flag is enough, because the next Update sees
    // it and moves to kStepSkipped; any other value resumes the voices Update had paused.
    if (skip == 1) {
        GetSeManager().GetRequestPool().StopAll();
        if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr) {
            context->skip = 1;
            context->skippable = 0;
        }
    } else {
        Voices().ResumeAll();
    }
}

void CStateEventScene::Leave() {
    if (CCharacterMaterialSetup* materials = GetCharacterMaterialSetup(); materials != nullptr)
        materials->SelectTextureVariant(0);
    // EndLoad has to come first, while the context still exists.
    if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr) context->EndLoad();
    ReleaseEventSceneContext();
    EventSceneContextBusy = 0;
    EventSceneBusy = 0;
    // The range test leaves the music alone when none was playing at Enter, as kNoTrack or a
    // negative number is not a track to start.
    if (savedTrack >= 0 && savedTrack < CBgmPlayer::kNoTrack)
        CSoundSystem::GetBgmPlayer().PlayImmediate(savedTrack, savedPosition);
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice(); device != nullptr)
        device->UnbindShaderState();
    if (VoiceBusy()) Voices().StopAll();
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        mission->officersWithdrawn = 0;
        mission->handlersPaused = 0;
    }
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags &= ~kSessionEventScene;
    // The scene may have hidden the name plates over the units.
    GetUnitOverlays().hidden = 0;
    ClearPresentationSync();
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(1);
    if (UsesMenuBackground()) GetMenuBackground().SetMode(0);
    ScreenFxClosing = false;
}

void CStateEventScene::Draw() {
    // During the two loading steps a context may already exist but its scene is not ready, so the
    // indicator is drawn instead.
    if (step == kStepCreateContext || step == kStepLoadScene) {
        PumpLoadingIndicator();
    } else if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr) {
        context->Draw();
    }
}
