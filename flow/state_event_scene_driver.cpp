/*
 * Runs one event scene over the battle stage as a machine on mode, from loading to the pop. Enter
 * picks the first mode: a load, a prepared scene, a request scene or, without a battle manager, a
 * bare fade. Each Update lets RunMode take one step and, if that returns true and the game is not
 * paused, UpdateWorld advances the scene by the seconds RunMode left. Loaded scenes end through
 * clean-up and a countdown, prepared ones through a movie; either way the battle is then decided
 * as won or the state pops. Leave takes back the global settings.
 */
#include "flow/state_event_scene_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "spine/game_system_manager.h"
#include "game/stage/lighting_preset_format.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "game/render/character_material_setup.h"
#include "game/render/model_draw_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/scene/event_scene.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "online/net_command.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "draw2d/ui_memory.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/system_message_window.h"
#include "ui/widgets/loading_indicator.h"
#include "math/byte_reader.h"

namespace {

constexpr std::int32_t kMovieId = 2;
constexpr std::int32_t kQuestionId = 22;
constexpr std::int32_t kNoScene = 999;
constexpr std::uint32_t kSessionEventScene = 0x4;
constexpr std::uint32_t kBattleDecided = 0x2;
constexpr std::uint32_t kMissionEnded = 4;
constexpr std::uint32_t kSkipSoundCode = 2;
// The peer is told that this side skipped.
constexpr std::uint32_t kSkipWordSent = 3;
constexpr std::uint8_t kSceneReached = 0x20;
constexpr float kLongFade = 60.0f;
constexpr float kShortFade = 10.0f;
constexpr std::int32_t kFirstBackgroundSound = 9;
constexpr std::int32_t kLastBackgroundSound = 63;
constexpr std::int32_t kInterfaceSounds[] = {0, 1, 2};
constexpr std::int32_t kAmbienceSound = 6;
constexpr float kFadeSeconds = 0.5f;
constexpr float kRequestFadeSeconds = 0.1667f;
constexpr std::uint32_t kMusicStopMs = 2000;
constexpr std::uint32_t kDecideFadeMs = 1000;
constexpr std::int32_t kCleanUpCountdown = 5;
constexpr std::int32_t kOutsideCountdown = 3;
constexpr std::int32_t kEventVariant = 1;
// The game-system manager's effect flag: the effects run.
constexpr std::uint32_t kSessionEffects = 0x8;
// The effect views take the scene time in hundredths.
constexpr float kEffectViewScale = 100.0f;

CEventScene* BattleScene() {
    CBattleManager* manager = GetBattleManager();
    return manager != nullptr ? &manager->eventScene : nullptr;
}

// The row of the current scene; null for none (999), an id past the table or a table not loaded.
const std::uint8_t* CurrentRow() {
    const CGameDatabase* database = GetGameDatabase();
    if (database == nullptr || EventSceneRequest.sceneId == kNoScene) return nullptr;
    return database->GetEventSceneRow(EventSceneRequest.sceneId);
}

// A missing row reads as kind 0, so callers can pass on the result of CurrentRow without a null
// test.
std::uint16_t RowKind(const std::uint8_t* row) {
    return row != nullptr ? zuno::LoadU16(row + SEventSceneRowLayout::kKind) : 0;
}

bool IsKindVictory(const std::uint8_t* row) {
    return RowKind(row) == SEventSceneRowLayout::kKindVictory;
}

// kNoTrack doubles as the limit: callers play a track only when it lies below it, so a missing row
// starts no music.
std::int32_t RowMusic(const std::uint8_t* row) {
    return row != nullptr ? zuno::LoadU16(row + SEventSceneRowLayout::kMusicTrack) : CBgmPlayer::kNoTrack;
}

CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

bool FadeBusy() {
    const CScreenFxManager* fx = Fx();
    return fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1);
}

void FadeIn(float seconds) {
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->FadeInTimed(seconds);
}

void Cover() {
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->SetCovered();
}

CVoiceStreamPlayer& Voices() {
    return CSoundSystem::GetVoiceStreamPlayer();
}

void SelectMaterials(std::int32_t variant) {
    if (CCharacterMaterialSetup* materials = GetCharacterMaterialSetup(); materials != nullptr)
        materials->SelectTextureVariant(variant);
}

void SetSessionEventScene(bool on) {
    CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr) return;
    system->sessionFlags = on ? system->sessionFlags | kSessionEventScene : system->sessionFlags & ~kSessionEventScene;
}

void MarkSceneReached(std::int32_t scene) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    auto& flags = record->contentFlags.galleryColumn3;
    if (scene < 0 || scene >= static_cast<std::int32_t>(std::size(flags))) return;
    flags[scene] |= kSceneReached;
    // Runs after the flag is set, so the unlock check sees a record that already counts this
    // scene.
    EvaluateUnlocks(*record, -1, scene, -1, -1);
}

void StopAmbientStart() {
    GetSeManager().ambientStartCountdown = 0;
}

bool IsAborting() {
    return GetApplication().resetRequest.load() != 0;
}

// The stage's pass left open by the last battle frame runs now, so that the scene starts on a finished stage.
void RefreshStage() {
    RunPendingStagePass();
}

}  // namespace

// Zero in the first argument plays the scene named by EventSceneRequest, any other value plays a
// request scene. A fourth argument of 1 makes it a replay, which neither marks the scene as
// reached nor decides the battle.
void CStateEventSceneDriver::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t d) {
    CEventScene* scene = BattleScene();
    if (scene != nullptr) {
        CSeRequestPool& requests = GetSeManager().GetRequestPool();
        for (std::int32_t id = kFirstBackgroundSound; id <= kLastBackgroundSound; ++id)
            requests.FadeOutById(id, kLongFade);
        for (std::int32_t id : kInterfaceSounds) requests.FadeOutById(id, kShortFade);
        if (a == 0) {
            requests.FadeOutById(kAmbienceSound, kShortFade);
            const std::uint8_t* row = CurrentRow();
            // A prepared scene takes a path of its own: the quick load and start calls, then a
            // movie. A missing row counts as not prepared.
            prepared = row != nullptr && row[SEventSceneRowLayout::kPrepared] != 0 ? 1 : 0;
            mode = prepared != 0 ? kModePrepared : kModeLoad;
        } else {
            requestScene = 1;
            mode = kModeRequestScene;
            scene->StartRequestScene(GetStageManager());
        }
        countdown = -1;
        if (prepared == 0) scene->BindResources();
    } else {
        // Without a battle there is nothing to load or draw. The state fades in, lets UpdateWorld
        // run the countdown out and then ends the usual way.
        countdown = kOutsideCountdown;
        mode = kModePlaying;
        FadeIn(kFadeSeconds);
    }
    SetSessionEventScene(true);
    replay = d == 1 ? 1 : 0;
    forceDraw = 0;
    popped = 0;
    SelectMaterials(kEventVariant);
    if (CStageFrameDriver* driver = GetStageFrameDriver(); driver != nullptr) driver->SetViewLayout(1);
    if (replay == 0 && requestScene == 0) MarkSceneReached(EventSceneRequest.sceneId);
    // Cleared at the start, so that afterwards the flag speaks for this scene alone; CountPlayed
    // sets it again.
    if (CBattleManager* manager = GetBattleManager(); manager != nullptr)
        manager->stateFlags &= ~CBattleManager::kStateEventPlayed;
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(0);
    if (requestScene != 0) CreateBattleMap();
}

void CStateEventSceneDriver::CreateBattleMap() {
    // The scene can run without a map: the code that updates or draws it tests for null. A map
    // whose setup returns 0 is kept without its slide-in, and Leave deletes it.
    battleMap = NewUiObject<CBattleMap>();
    if (battleMap == nullptr) return;
    // The HUD's map shows the same stage.
    const CBattleMap* hudMap = GetBattleMap();
    const CStageManager* stage = GetStageManager();
    const std::int32_t number = hudMap != nullptr ? hudMap->stage : stage != nullptr ? stage->stageIndex : 0;
    if (battleMap->SetupForStage(number, GetHudTexturePack(0), GetHudTexturePack(1)) != 0) {
        mapLinked = 0;
        battleMap->StartSlideIn();
    }
}

std::int32_t CStateEventSceneDriver::Update(float step) {
    // Once the pop has been requested nothing more may run, or a second pop could take away the
    // state underneath.
    if (popped != 0) return 1;
    const CApplication& application = GetApplication();
    // The application's step hold stops the scene's time with the rest of the game.
    float seconds = application.IsPaused() ? 0.0f : application.stepSeconds;
    // A reset is turned into a skip once, so the scene still fades out and cleans up. The request
    // is acted on in kModePlaying; a scene still loading gets there first.
    if (IsSceneResetRequested() && resetSeen == 0) {
        skipRequested = 1;
        resetSeen = 1;
    }
    if (battleMap != nullptr) {
        // Turns a step counted in frames into seconds: a step of 1 is 1/30 at the 30-frame rate
        // and 1/60 otherwise.
        const float frames = application.frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
        battleMap->Update(step / frames, 1, 0);
    }
    // RunMode is called even during a pause, so loading and fades go on; only the scene's world
    // stands still.
    if (RunMode(seconds) && !application.IsPaused()) UpdateWorld(seconds);
    return 1;
}

// Takes one step of the current mode. True lets UpdateWorld run in this update, and a mode that
// wants the scene updated without moving on sets seconds to 0.
bool CStateEventSceneDriver::RunMode(float& seconds) {
    CEventScene* scene = BattleScene();
    const std::uint8_t* row = CurrentRow();
    switch (mode) {
        case kModeLoad: {
            if (scene == nullptr) return false;
            const bool available = row != nullptr && row[SEventSceneRowLayout::kAvailable] != 0;
            // A scene that is neither loaded nor available is passed over, going on as if its
            // movie had just ended. A row of the closing kind still counts as played there.
            if (scene->loadState != CEventScene::kStateLoaded && !available) {
                mode = kModeAfterMovie;
                return false;
            }
            if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) {
                // Other background jobs must be finished before the scene's own load begins.
                // Normally this returns and tries again in the next update; on a reset it drains
                // the reader and goes straight on.
                if (IsAborting()) {
                    reader->Drain();
                } else {
                    reader->Kick();
                    if (reader->IsBusy() || reader->HasJobs()) return false;
                }
            }
            // Whatever the scene object still holds is unloaded before the next load begins in it.
            if (scene->loadState != CEventScene::kStateUnloaded) scene->Unload(1);
            scene->BeginLoad(EventSceneRequest.sceneId);
            // The battle music gets two seconds to fade while the scene loads; kModeStart waits
            // for the silence.
            if (IsKindVictory(row)) CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
            if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
            mode = kModeStart;
            return false;
        }
        case kModeRequestScene:
            if (FadeBusy()) return false;
            FadeIn(kRequestFadeSeconds);
            mode = kModePlaying;
            return true;
        case kModePrepared:
            if (scene == nullptr) return false;
            if (scene->loadState != CEventScene::kStateUnloaded) scene->Unload(1);
            scene->BeginQuickLoad(EventSceneRequest.sceneId);
            mode = kModePreparedStart;
            return false;
        case kModeStart: {
            if (scene == nullptr) return false;
            if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Kick();
            if (scene->PollLoad() != 1) return false;
            // The load may be done sooner than the fade. Starting now would play the victory scene
            // over the end of the old music.
            if (IsKindVictory(row) && CSoundSystem::GetBgmPlayer().IsPlaying()) return false;
            Cover();
            // The start failed, so there is nothing to clean up. With the countdown at 0 the next
            // update goes straight to the ending.
            if (scene->Start(nullptr) == 0) {
                mode = kModeCountdown;
                countdown = 0;
                return false;
            }
            // A replay has no battle behind it to supply the music, so the row's track is started
            // here. The menu background is switched off, and Leave sets it to mode 1 again.
            if (replay != 0) {
                const std::int32_t track = RowMusic(row);
                if (track < CBgmPlayer::kNoTrack) CSoundSystem::GetBgmPlayer().PlayImmediate(track, 0);
                scene->SetUpReplay();
                GetMenuBackground().SetMode(0);
            }
            // The stage pass and the lights are brought up to date while the screen is still
            // covered; the fade-in below then reveals the finished picture.
            RefreshStage();
            CopyAreaLightSet(*scene);
            FadeIn(kFadeSeconds);
            mode = kModePlaying;
            if (replay != 0) {
                CSeManager& sound = GetSeManager();
                sound.ambientFadeIn = static_cast<std::int32_t>(kDecideFadeMs);
                sound.ambientStartCountdown = 1;
                sound.TickAmbientStart();
            }
            return true;
        }
        case kModePreparedStart:
            // Covered again in every update until the load is done, so nothing half-built is seen.
            Cover();
            if (scene == nullptr || scene->PollLoad() != 1) return false;
            scene->StartQuick();
            // The commands run at once instead of over time. The stage pass follows them, and the
            // camera is placed last.
            scene->RunAllCommands();
            RefreshStage();
            scene->PlaceCamera();
            if (const std::int32_t track = RowMusic(row); track < CBgmPlayer::kNoTrack)
                CSoundSystem::GetBgmPlayer().Play(track, 0);
            FadeIn(kFadeSeconds);
            mode = kModeMovie;
            return false;
        case kModePlaying:
            return UpdatePlaying(scene, seconds);
        case kModeMovie: {
            if (FadeBusy()) return false;
            CSceneStateManager& manager = GetSceneStateManager();
            if (manager.RequestPush(kMovieId) == kSceneStateNone)
                manager.CommitTransition(EventSceneRequest.sceneId + kMovieBase, 0, 0, 0);
            // Set whether or not the push went through. When the movie pops, the next update is
            // already past it, and a refused movie cannot hold the state here.
            mode = kModeAfterMovie;
            return false;
        }
        // Reached only through a skip. A scene that plays to its end goes from kModePlaying to
        // kModeEndScene without this fade.
        case kModeFadeOut:
            if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->FadeOutTimed(kFadeSeconds);
            mode = kModeWaitFadeOut;
            // With zero seconds the scene is still updated but stands still behind the fade.
            seconds = 0.0f;
            return true;
        case kModeWaitFadeOut:
            if (!FadeBusy()) mode = kModeEndScene;
            seconds = 0.0f;
            return true;
        // A request scene is ended here, any other is cleaned up in the next mode. Only a replay
        // stops music and voices, since it started its own.
        case kModeEndScene:
            if (requestScene != 0 && scene != nullptr) scene->EndRequestScene();
            if (replay != 0) {
                CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
                Voices().StopAll();
            }
            mode = kModeCleanUp;
            seconds = 0.0f;
            return true;
        case kModeCleanUp:
            countdown = kCleanUpCountdown;
            mode = kModeCountdown;
            if (requestScene == 0 && scene != nullptr) scene->CleanUp();
            // The mode is already kModeCountdown, in which PreDraw normally draws nothing; the
            // frame prepared here sets forceDraw to get through once.
            CleanUpFrame(seconds);
            return false;
        case kModeCountdown:
            UpdateCountdown();
            return false;
        case kModeAfterMovie:
            UpdateAfterMovie();
            return false;
        case kModeDecide:
            Decide();
            return false;
        case kModeWaitSilence:
            // The pop waits until the fades begun by Decide have run out, so the next state starts
            // in silence.
            if (!CSoundSystem::GetBgmPlayer().IsPlaying() && !Voices().IsPlaying(nullptr)) {
                popped = 1;
                CSceneStateManager& manager = GetSceneStateManager();
                if (manager.RequestPop() == kSceneStateNone) manager.CommitTransition(1, 1, 0, 0);
            }
            return false;
        default:
            return false;
    }
}

// Handles the skip while the scene plays. The world is updated in each case; setting seconds to 0
// holds the scene for this update.
bool CStateEventSceneDriver::UpdatePlaying(CEventScene* scene, float& seconds) {
    const std::int32_t player = SkipButtonPlayer();
    const bool online = (IsBattleModeFlagSet() || IsOnlinePlay()) && GetOnlineSession() != nullptr;
    if (player >= 0 && skipRequested == 0) {
        const bool victory = IsKindVictory(CurrentRow());
        // A victory scene that is not playing yet, or no longer, is skipped without a question.
        if (victory && scene != nullptr && scene->loadState != CEventScene::kStatePlaying) {
            skipRequested = 1;
            PauseSounds();
        } else if (online) {
            // With a session there is no question either. The press is sounded, and in the flagged
            // battle mode the first player's press is sent to the peer and noted in the record.
            GetSeManager().PlaySeByCode(kSkipSoundCode);
            // Only the first player asks the peer.
            if (player == 0 && IsBattleModeFlagSet()) {
                SendNetCommand(kNetCommandSkipMovie, 0);
                if (CProgressRecord* record = GetProgressRecord(); record != nullptr)
                    record->SetRunWord(kRunSkipRequest, kSkipWordSent);
                PauseSounds();
            }
            seconds = 0.0f;
        } else {
            GetSeManager().PlaySeByCode(kSkipSoundCode);
            CSceneStateManager& manager = GetSceneStateManager();
            if (manager.RequestPush(kQuestionId) == kSceneStateNone)
                manager.CommitTransition(player, 0, replay, 0);
            PauseSounds();
            seconds = 0.0f;
        }
    }
    // In online play a press by either player skips on this side at once, without waiting for an
    // answer. A lost connection does the same, so the scene cannot keep a broken session waiting.
    if ((player >= 0 && IsOnlinePlay()) || GetSystemMessageWindow().IsConnectionLost()) {
        skipRequested = 1;
        PauseSounds();
    }
    // The request may come from a press, the question's answer or a reset. Leaving kModePlaying
    // makes this block run once.
    if (skipRequested != 0) {
        if (requestScene == 0 && scene != nullptr) scene->RequestSkip();
        if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(1);
        mode = kModeFadeOut;
    }
    return true;
}

// Decides whether the scene counts towards the battle's end and records it in the manager. The
// closing kind counts in both callers, the victory kind only when the caller asks for it: the
// countdown does, the way out after a movie does not.
bool CStateEventSceneDriver::CountPlayed(bool kindVictory) {
    CBattleManager* manager = GetBattleManager();
    const std::uint8_t* row = CurrentRow();
    if (manager == nullptr) return false;
    const bool counts = RowKind(row) == SEventSceneRowLayout::kKindClosing || (kindVictory && IsKindVictory(row));
    if (!counts) return false;
    manager->stateFlags |= CBattleManager::kStateEventPlayed;
    return true;
}

void CStateEventSceneDriver::UpdateCountdown() {
    // Started at 5, the countdown returns on five updates, 4 down to 0, and acts on the sixth at
    // -1. Started at 0, it acts on the first.
    if (--countdown >= 0) return;
    Cover();
    const bool played = requestScene == 0 && CountPlayed(true);
    // A scene that counts leaves the screen covered, because the battle is about to be left; any
    // other fades back into it.
    if (!played) FadeIn(kFadeSeconds);
    if (played && replay == 0) {
        mode = kModeDecide;
    } else {
        PopWith(played ? 1 : 0);
    }
}

void CStateEventSceneDriver::UpdateAfterMovie() {
    // This follows a movie or a scene that was passed over. Only the closing kind can decide the
    // battle from here.
    const bool played = CountPlayed(false);
    if (played) {
        if (CEventScene* scene = BattleScene(); scene != nullptr) scene->movieWord = 0;
    }
    if (played && replay == 0) {
        mode = kModeDecide;
        return;
    }
    if (!played) FadeIn(kFadeSeconds);
    PopWith(played ? 1 : 0);
}

// Writes the victory into the mission and the record, then begins to fade every sound. The pop is
// left to kModeWaitSilence, which tells the state below with two arguments of 1.
void CStateEventSceneDriver::Decide() {
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) mission->state = kMissionEnded;
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) {
        record->battle.progressFlags |= kBattleDecided;
        record->battle.outcome = CBattleProgress::kWon;
    }
    Voices().StopAll();
    Cover();
    GetSeManager().GetRequestPool().FadeOutAll(kLongFade, 1);
    CSoundSystem::GetBgmPlayer().Stop(kDecideFadeMs);
    GetSeManager().StopAmbient(static_cast<std::int32_t>(kDecideFadeMs));
    mode = kModeWaitSilence;
}

void CStateEventSceneDriver::CleanUpFrame(float seconds) {
    // One more effect frame so that the effects stand where the scene left them, drawn at the next PreDraw.
    CGameSystemManager* system = GetGameSystemManager();
    if (CEffectManager* effects = GetEffectManager();
        effects != nullptr && system != nullptr && (system->sessionFlags & kSessionEffects) != 0) {
        CPlayerViewController* views = system->playerViews;
        effects->UpdateViews(seconds * kEffectViewScale, &views[0], &views[1], 0, 0);
        effects->UpdateScreenLayer(seconds, 0, false);
        // Lets PreDraw draw this one frame although the mode would hide it.
        forceDraw = 1;
    }
    // The scene's models leave the draw passes before the battle draws again.
    if (CModelDrawManager* models = GetModelDrawManager(); models != nullptr) {
        models->ResetAllDrawPasses();
        models->ResetOverlayDrawPasses();
    }
}

void CStateEventSceneDriver::PopWith(std::int32_t played) {
    popped = 1;
    CSceneStateManager& manager = GetSceneStateManager();
    // The record's return mark is written only when the pop was accepted, together with the
    // commit.
    if (manager.RequestPop() != kSceneStateNone) return;
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->requests.eventReturn = 1;
    manager.CommitTransition(played, 0, 0, 0);
}

void CStateEventSceneDriver::UpdateWorld(float seconds) {
    CEventScene* scene = BattleScene();
    if (scene != nullptr) {
        if (scene->loadState == CEventScene::kStatePlaying) {
            scene->Update(seconds);
            // Zero means the scene has come to its end. Only kModePlaying is moved on: during a
            // skip's fade-out the scene may end too, and the fade must still run through its own
            // modes.
            if (scene->Advance(seconds) == 0) {
                scene->End();
                if (mode == kModePlaying) mode = kModeEndScene;
            }
        }
    } else if (mode == kModePlaying && countdown-- <= 0) {
        // Outside a battle there is no scene: the state only fades in and out.
        mode = kModeEndScene;
    }
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr)
        effects->normalTechnique = SystemSettings.values[kSettingPostEffect] == 1 ? 4 : 1;
}

// The counterpart is Resume, which sets both groups going again.
void CStateEventSceneDriver::PauseSounds() const {
    Voices().PauseAll();
    GetSeManager().GetRequestPool().PauseAll();
}

void CStateEventSceneDriver::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // A prepared scene comes back from its movie, not from a question, and paused nothing that
    // would have to be resumed.
    if (prepared != 0) return;
    // The skip was confirmed. What was paused is stopped before the resume calls below, so it is
    // not heard again; the next UpdatePlaying sees skipRequested and starts the fade-out.
    if (a == 1) {
        skipRequested = 1;
        GetSeManager().GetRequestPool().StopAll();
        Voices().StopAll();
    }
    Voices().ResumeAll();
    GetSeManager().GetRequestPool().ResumeAll();
    CSoundSystem::GetBgmPlayer().Resume();
}

void CStateEventSceneDriver::PreDraw() {
    // In these modes the stage is not in a state to be shown, and a prepared scene leaves the
    // picture to its movie.
    const bool hidden = mode == kModeRequestScene || mode == kModeStart || mode == kModeCountdown ||
                        mode == kModeWaitSilence || prepared != 0;
    // Used up by the first draw, so the exception lasts for one frame and also overrides the
    // hidden modes.
    if (forceDraw != 0) {
        forceDraw = 0;
    } else if (hidden) {
        return;
    }
    if (CStageFrameDriver* driver = GetStageFrameDriver(); driver != nullptr) driver->Draw();
    if (CEffectManager* effects = GetEffectManager(); effects != nullptr)
        effects->DrawLayer(CEffectManager::kScreenLayer);
}

void CStateEventSceneDriver::PostDraw() {
    if (mode == kModeRequestScene || mode == kModeStart) {
        DrawLoadingIndicatorStep();
        return;
    }
    if (prepared != 0) return;
    if (mode == kModePlaying && requestScene != 0 && battleMap != nullptr) battleMap->DrawForEventScene();
    CEventScene* scene = BattleScene();
    // EventLayerRequest keeps the caption drawn even when the scene itself is not playing.
    if (scene != nullptr && (scene->loadState == CEventScene::kStatePlaying || EventLayerRequest != 0))
        scene->DrawCaption();
}

void CStateEventSceneDriver::Leave() {
    if (replay != 0) {
        GetSeManager().StopAmbient(static_cast<std::int32_t>(kDecideFadeMs));
        StopAmbientStart();
    }
    DeleteUiObject(battleMap);
    SelectMaterials(0);
    if (CEventScene* scene = BattleScene(); scene != nullptr) {
        // The battle's next frame runs the stage pass again.
        if (CStageManager* stage = GetStageManager(); stage != nullptr) stage->passPending = 1;
        scene->UnbindResources();
        // Each kind of scene is released the way it was started. For a request scene kModeEndScene
        // has usually made this call already, so EndRequestScene has to bear a second one.
        if (requestScene != 0) {
            scene->EndRequestScene();
        } else if (prepared != 0) {
            scene->EndQuick();
            scene->UnloadQuick(1);
        } else {
            scene->Unload(1);
        }
        if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
            mission->handlersPaused = 0;
            mission->officersWithdrawn = 0;
        }
    }
    if (CStageFrameDriver* driver = GetStageFrameDriver(); driver != nullptr) driver->SetViewLayout(0);
    SetSessionEventScene(false);
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) {
        effects->ClampBlends();
        effects->SetAllEnabled(1);
    }
    if (replay != 0) GetMenuBackground().SetMode(1);
    ClearPresentationSync();
}

// Copies the light set of the stage area under the scene's origin into each of the scene's light
// blocks. Without tables, a stage or a valid area the blocks stay as they are.
void CopyAreaLightSet(CEventScene& scene) {
    const CGameSystemManager* system = GetGameSystemManager();
    const CStageManager* stage = GetStageManager();
    if (system == nullptr || stage == nullptr || system->stageTable == nullptr) return;
    const std::int32_t area = stage->GetAreaAt(scene.origin);
    const std::uint32_t size = system->stageTableSize;
    // The size is checked before the count is read, so a table shorter than its header is never
    // touched.
    if (area < 0 || size < SDatabaseHeaderLayout::kBytes) return;
    const std::uint32_t count = zuno::LoadU32(system->stageTable);
    // The end of the area's row, counted in 64 bits so that a large area number cannot wrap round
    // and pass the test. For area 2 it is the header plus three rows, and the row begins one row
    // length before it.
    const std::uint64_t end =
        SDatabaseHeaderLayout::kBytes + (static_cast<std::uint64_t>(area) + 1) * kLightingPresetBytes;
    if (static_cast<std::uint32_t>(area) >= count || end > size) return;
    const std::uint8_t* row = system->stageTable + (end - kLightingPresetBytes);
    for (std::uint8_t* copy : scene.lightBlock) std::memcpy(copy, row, CEventScene::kLightSetBytes);
}

// Stops the voice that is speaking and starts the given one. A negative id only stops, and then
// the wait value is left as it was.
void RunEventSceneVoiceCommand(std::int32_t voiceId, std::int32_t* wait) {
    CVoiceStreamPlayer& voices = Voices();
    if (voices.IsPlaying(nullptr)) voices.StopAll();
    if (voiceId < 0) return;
    voices.ReserveChannel(voiceId, -1);
    if (wait != nullptr) *wait = 0;
}

// Works out opacity and offset of a portrait panel: mode 0 fades it out while it slides away, mode
// 1 fades it in while it slides into place, mode 2 shows it at rest. Any other mode returns false
// and leaves the look unwritten.
bool ComputePortraitPanelLook(std::int32_t mode, std::int32_t direction, float t, SPortraitPanelLook* look) {
    constexpr float kQuarterPi = 0.7853982f;
    constexpr float kSlidePixels = 30.0f;
    // Four quarters of pi make this sin(pi * t), which reaches 1 at t = 0.5. At t = 0.25 p is
    // about 0.707: mode 0 gives opacity 75 and a slide of 21 pixels, mode 1 opacity 180 and 9
    // pixels.
    const float p = std::clamp(std::sin(t * 4.0f * kQuarterPi), 0.0f, 1.0f);
    float opacity = 0.0f;
    float slide = 0.0f;
    switch (mode) {
        case 0:
            opacity = (1.0f - p) * 255.0f;
            slide = p * kSlidePixels;
            break;
        case 1:
            opacity = p * 255.0f;
            slide = (1.0f - p) * kSlidePixels;
            break;
        case 2:
            opacity = 255.0f;
            break;
        default:
            return false;
    }
    look->opacity = opacity;
    // Direction 1 moves the panel towards positive x, 2 towards negative x and 3 towards negative
    // y; any other value fades it in place.
    look->offsetX = direction == 1 ? slide : direction == 2 ? -slide : 0.0f;
    look->offsetY = direction == 3 ? -slide : 0.0f;
    return true;
}
