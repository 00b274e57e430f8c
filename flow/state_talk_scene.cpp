/*
 * Plays one comic scene through the phases playing, skipping, closing and finished. Enter loads
 * and starts the comic player, Update moves the phases on, and Finish leaves by a replace or a pop
 * according to where the scene was entered from. A skip comes either directly, online or on a lost
 * connection, or through the pushed question, whose answer arrives in Resume. Voices and screen
 * fades are shared with the rest of the program, so closing waits for both to end.
 */
#include "flow/state_talk_scene.h"

#include <iterator>

#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/comic/comic_event_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/system_message_window.h"

namespace {

constexpr std::uint8_t kTalkSeen = 0x20;
constexpr float kFramesPerSecond = 60.0f;

CVoiceStreamPlayer& Voices() {
    return CSoundSystem::GetVoiceStreamPlayer();
}

bool VoiceBusy() {
    return Voices().IsPlaying(nullptr);
}

// A talk number outside the flag array marks nothing and evaluates no unlocks.
void MarkSeen(std::int32_t talk) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    auto& flags = record->contentFlags.galleryColumn1;
    if (talk < 0 || talk >= static_cast<std::int32_t>(std::size(flags))) return;
    flags[talk] |= kTalkSeen;
    EvaluateUnlocks(*record, talk, -1, -1, -1);
}

}  // namespace

void CStateTalkScene::Enter(std::int32_t talk, std::int32_t b, std::int32_t c, std::int32_t /*d*/) {
    // Stays in force if the player cannot be created, loaded or started: the early returns below
    // then make the next Update leave through Finish.
    phase = kFinished;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    if (VoiceBusy() || music.IsPlaying()) {
        Voices().StopAll();
        music.Stop(kMusicFadeMs);
    }
    // The origin decides the meaning of b and c: from the collection they are arguments to hand
    // back, otherwise they choose a covered ending and a pop with result. The return arguments are
    // kept before loading, so a failed load can still go back with them.
    fromCollection = GetSceneStateManager().previousId == kCollectionId ? 1 : 0;
    if (fromCollection != 0) {
        returnArgs[0] = b;
        returnArgs[1] = c;
    }
    if (CComicEventPlayer::Create() == 0) return;
    CComicEventPlayer* player = GetComicEventPlayer();
    if (player->Load() == 0 || player->Start(talk) == 0) return;
    player->Begin();
    phase = kPlaying;
    if (CScreenFxManager* fx = GetScreenFxManager()) {
        fx->SetCovered();
        fx->StartFadeIn();
    }
    // Marked at the start, so a scene that is skipped later still counts as seen.
    MarkSeen(talk);
    if (fromCollection != 0) {
        coverOnEnd = 0;
        popWithResult = 0;
        GetMenuBackground().SetMode(kMenuBackgroundMode);
    } else {
        coverOnEnd = b != 0 ? 1 : 0;
        popWithResult = c != 0 ? 1 : 0;
    }
    skipped = 0;
}

// Covering takes effect without a fade; the fade-out is what the closing phase then waits for.
void CStateTalkScene::CloseScreen() const {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx == nullptr) return;
    if (coverOnEnd != 0) {
        fx->SetCovered();
    } else {
        fx->StartFadeOut();
    }
}

void CStateTalkScene::Finish() {
    if (popWithResult != 0) {
        // The caller gets skipped as the first value: 1 after a skip, 0 after a scene played to
        // its end.
        PopMenuState(skipped, kQuestionMode, 0, 0);
    } else if (fromCollection != 0) {
        ReplaceMenuState(kCollectionId, returnArgs[0], returnArgs[1], 0, 0);
    } else {
        PopMenuState(0, 0, 0, 0);
    }
    if (IsBattleModeFlagSet() && GetOnlineSession() != nullptr) SendPresentationSync();
    // Once: the exit is asked for and the peer told a single time.
    phase = kNotEntered;
}

std::int32_t CStateTalkScene::Update(float step) {
    // A reset passes over the fade and the wait for voices, since Finish runs at the end of this
    // same Update.
    if (IsSceneResetRequested()) phase = kFinished;
    CComicEventPlayer* player = GetComicEventPlayer();
    if (phase == kPlaying) {
        const std::int32_t pressed = SkipButtonPlayer();
        const bool lost = GetSystemMessageWindow().IsConnectionLost();
        if (pressed >= 0 || lost) {
            Voices().PauseAll();
            GetSeManager().PlaySe(0, kSkipSound, 1);
            // There is no question when online or disconnected: the phase changes here and the
            // skipping block below handles it in this same frame.
            if (lost || IsOnlinePresentation()) {
                phase = kSkipping;
                if (player != nullptr) player->Skip();
            } else {
                CSceneStateManager& manager = GetSceneStateManager();
                if (manager.RequestPush(kQuestionId) == kSceneStateNone)
                    manager.CommitTransition(pressed == 1 ? 1 : 0, kQuestionMode, 0, 0);
                // Returns before the player is updated, so the comic does not advance behind the
                // question; Resume restarts the paused voices if the player stays.
                return 0;
            }
        }
        // The step counts frames of 1/60 second while the player takes seconds: a step of 2
        // becomes about 0.033.
        if (phase == kPlaying && (player == nullptr || player->Update(step / kFramesPerSecond) == 0)) {
            Voices().StopAll();
            CloseScreen();
            phase = kClosing;
        }
    }
    if (phase == kSkipping) {
        Voices().StopAll();
        CloseScreen();
        skipped = 1;
        phase = kClosing;
    }
    if (phase == kClosing) {
        // Both fade slots have to be free, and no voice may be playing. Without an effects manager
        // only the voices count.
        const CScreenFxManager* fx = GetScreenFxManager();
        const bool fading = fx != nullptr && (fx->IsSlotBusy(CScreenFxManager::kFade1) ||
                                              fx->IsSlotBusy(CScreenFxManager::kFade2));
        if (!VoiceBusy() && !fading) phase = kFinished;
    }
    if (phase == kFinished) Finish();
    return 0;
}

void CStateTalkScene::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // A non-zero first value confirms the skip, and the next Update does the closing work; zero
    // carries on where the scene was paused.
    if (a != 0) {
        phase = kSkipping;
        if (CComicEventPlayer* player = GetComicEventPlayer()) player->Skip();
    } else {
        phase = kPlaying;
        Voices().ResumeAll();
    }
}

void CStateTalkScene::Draw() {
    // Relies on the order of the phase values: 1 to 3 still draw, so the last picture stays up
    // under the fade, while 4 and 5 draw nothing.
    if (phase >= kFinished) return;
    if (CComicEventPlayer* player = GetComicEventPlayer()) player->Draw();
}

void CStateTalkScene::Leave() {
    // Undoes the mode set by Enter for the collection only; scenes from elsewhere never changed
    // the background.
    if (fromCollection != 0) GetMenuBackground().SetMode(0);
    CComicEventPlayer::Destroy();
    if (VoiceBusy() || CSoundSystem::GetBgmPlayer().IsPlaying()) Voices().StopAll();
    ClearPresentationSync();
}
