/*
 * Plays one full-screen movie and handles the question that can end it early. Create makes the
 * object and its graph, Start opens and runs a movie, and then Update, Draw and DrawDialog serve
 * each frame. A skip goes through RequestSkip, which ends the movie, passes the request to the
 * other player, or pauses the graph and asks. UpdatePaused then works through questionPending,
 * skipConfirmed and resumePending, waiting for the screen fade before each change. Stop ends the
 * movie; Release also deletes the graph, after which Create can make a new one.
 */
#include "spine/movie_full_screen.h"

#include <cstddef>
#include <new>

#include "app/app_window.h"
#include "app/application.h"
#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "app/movie_renderer.h"
#include "spine/movie_subtitle_track.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "online/net_command.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/menu_window.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/system_message_window.h"
#include "ui/ui_overlay.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

CFullScreenMovie* g_movie = nullptr;

// The loudest step of the graph's volume. Start multiplies it by the 0..1 volume and cuts the
// fraction: 0.5 gives 7.5 and plays at level 7.
constexpr std::int32_t kFullVolumeLevel = 15;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kUiPresetOverlay = 16;
constexpr std::uint32_t kUiPresetDefault = 15;
// The question's buttons: skip, and continue (selected when the question opens).
constexpr std::int32_t kChoiceSkip = 0;
constexpr std::int32_t kChoiceContinue = 1;
// The skip-request word once the request went to the other player.
constexpr std::uint32_t kSkipRequestRelayed = 3;
// Anti-aliasing levels: none while the movie runs, two samples while its question is up.
constexpr std::int32_t kMultiSampleNone = 0;
constexpr std::int32_t kMultiSampleTwo = 1;

// The setting means off at the value 1. Create then makes no graph, and without a graph Start
// refuses and Update answers at once that the movie is over.
bool MovieModeOff() {
    return SystemSettings.values[kSettingMovieMode] == 1;
}

std::int32_t DisplayWidth() {
    return kDisplayModes[CurrentDisplayModeRow()].width;
}

// The question's fades run on the screen effect manager's first fade; without a manager nothing fades.
bool IsQuestionFadeBusy() {
    const CScreenFxManager* screenFx = GetScreenFxManager();
    return screenFx != nullptr && screenFx->IsSlotBusy(CScreenFxManager::kFade1);
}

void FadeQuestionIn() {
    if (CScreenFxManager* screenFx = GetScreenFxManager())
        screenFx->FadeInTimed(CFullScreenMovie::kQuestionFadeSeconds);
}

void FadeQuestionOut() {
    if (CScreenFxManager* screenFx = GetScreenFxManager())
        screenFx->FadeOutTimed(CFullScreenMovie::kQuestionFadeSeconds);
}

}  // namespace

std::uint32_t ReadOnlineFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->OnlineFlags() : 0;
}

CFullScreenMovie* GetFullScreenMovie() {
    return g_movie;
}

CFullScreenMovie::CFullScreenMovie() : movieIndex(kNoMovie) {}

bool CFullScreenMovie::Create(zuno::IMemoryAllocator* allocator) {
    // A repeated call keeps the object and its first allocator, and goes on to make a new graph if
    // Release has deleted the old one.
    if (g_movie == nullptr) {
        void* memory =
            allocator != nullptr ? allocator->Allocate(sizeof(CFullScreenMovie), &kGameAllocInfo) : nullptr;
        if (memory == nullptr) return false;
        g_movie = new (memory) CFullScreenMovie();
        g_movie->allocator = allocator;
    }
    CFullScreenMovie& movie = *g_movie;
    if (MovieModeOff() || movie.graph != nullptr) return true;
    // These words are cleared together with the making of a graph, so a call while a graph is held
    // changes nothing. A skipMask of 0 means the caller must set the skip buttons afterwards.
    movie.opened = 0;
    movie.playing = 0;
    movie.stopped = 0;
    movie.released = 0;
    movie.graph = new CMovieGraph();
    movie.skipMask = 0;
    return true;
}

void CFullScreenMovie::Destroy() {
    CFullScreenMovie* movie = g_movie;
    if (movie == nullptr) return;
    movie->Release();
    // The allocator pointer lies inside the object, so it is read before the destructor runs.
    // Release comes first because the object owns its graph.
    zuno::IMemoryAllocator* owner = movie->allocator;
    movie->~CFullScreenMovie();
    owner->Free(movie);
    g_movie = nullptr;
}

bool CFullScreenMovie::Start(std::int32_t movie) {
    if (movieIndex != kNoMovie || graph == nullptr) return false;
    wchar_t path[128];
    if (!GetMoviePath(path, sizeof(path) / sizeof(path[0]), movie)) return false;
    // movieIndex is set further down, after Open has succeeded, so a path or file that fails
    // leaves the object free for another Start.
    if (win32::FAILED(graph->Open(kMovieFrameRate, path))) return false;
    graph->drawX = 0;
    graph->drawY = 0;
    graph->drawWidth = DisplayWidth();
    graph->drawHeight = GetScreenHeight();
    graph->SetVolumeLevel(kFullVolumeLevel);
    opened = 1;
    graph->SetVolumeLevel(static_cast<std::int32_t>(volume * kFullVolumeLevel));
    movieIndex = movie;
    started = 1;
    if (!MovieModeOff()) {
        // The graph is waited on before and after Run, as Stop does around its own call, so that
        // one change of state has settled before the next begins.
        graph->WaitStateSettled();
        graph->Run();
        graph->WaitStateSettled();
    }
    playing = 1;
    return true;
}

bool CFullScreenMovie::SkipPressed() const {
    return (GetPadState(0).pressed & skipMask) != 0;
}

bool CFullScreenMovie::Update(float step) {
    if (graph == nullptr) return true;
    if (CMenuWindow* backdrop = GetBackdropWindow()) backdrop->Update(step);
    // Frame 0 tells the subtitle track that there is nothing to run or draw.
    frame = playing != 0 ? graph->GetCurrentFrame() : 0;
    if (playing == 0) {
        status = kMovieStatusStopped;
    } else {
        graph->PumpEvents();
        status = graph->GetStatusNumber();
    }
    // A graph still opening is not over: the answer is false, and buttons and subtitles are left
    // alone for this frame.
    if (status == kMovieStatusOpening || status == kMovieStatusClosed) return false;
    if (status == kMovieStatusStopped) {
        started = 0;
        playing = 0;
        return true;
    }
    bool over = false;
    if (status == kMovieStatusRunning) {
        started = 0;
        bool end = GetSystemMessageWindow().IsConnectionLost();
        if (!IsQuestionOpen() && SkipPressed()) end = RequestSkip();
        if (end) {
            Stop();
            over = true;
        }
    } else if (status == kMovieStatusPaused) {
        over = UpdatePaused(step);
    }
    // The track reads the status taken earlier in this call. In the frame where RequestSkip pauses
    // the graph it therefore still runs its commands; at the next paused frame it stops the pads
    // instead.
    if (CMovieSubtitleTrack* track = GetMovieSubtitleTrack()) track->Update();
    return over;
}

// The movie is paused for the skip question: its fades, the question and its answer.
bool CFullScreenMovie::UpdatePaused(float step) {
    CMenuWindow* backdrop = GetBackdropWindow();
    // The answer "continue" started a fade-out. The movie runs again after that fade has ended,
    // together with the fade-in, and multisampling goes back to none.
    if (resumePending != 0 && !IsQuestionFadeBusy()) {
        FadeQuestionIn();
        resumePending = 0;
        GetApplication().pendingMultiSample = kMultiSampleNone;
        graph->Run();
    }
    if (questionPending != 0) {
        // RequestSkip began this fade-out. The question is built once it has ended, so the change
        // from the picture to the dialog happens behind the fade.
        if (IsQuestionFadeBusy()) return false;
        FadeQuestionIn();
        GetApplication().pendingMultiSample = kMultiSampleTwo;
        if (backdrop != nullptr) {
            backdrop->Close();
            backdrop->ForceOpen();
        }
        skipQuestion.LayoutYesNo(kChoiceContinue, 0);
        char text[kQuestionTextBytes];
        // strncpy writes no terminator when the text fills its count, so at most 527 bytes are
        // copied and the last of the 528 is set to zero by hand.
        std::strncpy(text, GetTableText(kQuestionTextKind, kQuestionTextSection, kQuestionTextIndex),
                     sizeof(text) - 1);
        text[sizeof(text) - 1] = '\0';
        skipQuestion.SetText(text, CSystemDialog::kWrapWidth);
        skipQuestion.Open();
        questionOpened = 1;
        questionPending = 0;
        return false;
    }
    if (IsQuestionOpen()) {
        skipQuestion.Update(step);
        if (skipQuestion.GetState() == CSystemDialog::kStateAnswered) {
            if (skipQuestion.chosen == kChoiceSkip) {
                // Without subtitles the answer only closes the question; the movie stays paused.
                if (GetMovieSubtitleTrack() != nullptr) {
                    // The movie does not stop here: skipConfirmed makes the later calls wait for
                    // the fade-out, and then Stop runs and the movie is reported as over.
                    skipConfirmed = 1;
                    FadeQuestionOut();
                }
            } else {
                resumePending = 1;
                FadeQuestionOut();
                if (backdrop != nullptr) {
                    backdrop->flags &= ~(CMenuWindow::kFlagOpening | CMenuWindow::kFlagClosing);
                    backdrop->Close();
                }
            }
            skipQuestion.Close();
        }
        return false;
    }
    if (skipConfirmed != 0) {
        if (IsQuestionFadeBusy()) return false;
        Stop();
        return true;
    }
    if (SkipPressed() && RequestSkip()) {
        Stop();
        return true;
    }
    return false;
}

bool CFullScreenMovie::RequestSkip() {
    const std::uint32_t onlineFlags = ReadOnlineFlags();
    // With a remote player the movie plays on until both agree, so the request only travels to them.
    if (IsOnlinePlay() && GetOnlineSession() != nullptr) {
        SendNetCommand(kNetCommandSkipMovie, 0);
        if (CProgressRecord* record = GetProgressRecord())
            record->SetRunWord(kRunSkipRequest, kSkipRequestRelayed);
        return false;
    }
    if (askBeforeSkip == 0 || (onlineFlags & SOnlineFlags::kOffline) != 0) return true;
    // The question itself is opened later by UpdatePaused. This step marks it as due, starts the
    // fade and pauses the graph, which is what brings Update to UpdatePaused.
    questionPending = 1;
    FadeQuestionOut();
    graph->Pause();
    return false;
}

void CFullScreenMovie::Draw() {
    if (graph == nullptr || playing == 0) return;
    graph->PumpEvents();
    // The movie ran to its end by itself. With playing at 0 the next Update takes the stopped
    // status and answers that it is over.
    if (graph->state == CMovieGraph::kStopped) {
        stopped = 1;
        playing = 0;
    }
    graph->PumpEvents();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const bool showing = graph->state == CMovieGraph::kRunning || graph->state == CMovieGraph::kPaused;
    if (device != nullptr && showing && graph->renderer != nullptr) {
        graph->renderer->Lock();
        device->Set2DShadingMode(3);
        device->Set2DVertexShader(nullptr);
        device->Set2DPixelShader(nullptr);
        graph->DrawFrame(graph->drawX, graph->drawY, graph->drawWidth, graph->drawHeight);
        graph->renderer->Unlock();
        device->SetTexture(0, nullptr);
    }
    Set2DRenderState(kUiPresetOverlay);
    const CUiOverlayTextureList* overlays = GetUiOverlayTextureList();
    if (device != nullptr && overlays->count > 0 && overlays->textures[0] != nullptr) {
        device->SetTexture(0, overlays->textures[0]->GetRecord());
        const std::int32_t rect[4] = {0, 0, DisplayWidth(), GetScreenHeight()};
        const float texCoords[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device->DrawRect(rect, texCoords, kWhite, 1.0f);
    }
    Set2DRenderState(kUiPresetDefault);
    CMovieSubtitleTrack* track = GetMovieSubtitleTrack();
    if (track != nullptr && !IsQuestionOpen() && skipConfirmed == 0) track->Draw();
}

void CFullScreenMovie::DrawDialog() {
    CMenuWindow* backdrop = GetBackdropWindow();
    if (IsQuestionOpen() || skipConfirmed != 0) DrawBackdrop(nullptr, 0.0f);
    // After "continue" the question is closed, but resumePending keeps its window drawn until the
    // fade-out has ended.
    if ((IsQuestionOpen() || skipConfirmed != 0 || resumePending != 0) && backdrop != nullptr) backdrop->Draw(1);
    skipQuestion.DrawYesNo();
}

void CFullScreenMovie::Stop() {
    if (graph == nullptr || stopped != 0) return;
    if (!MovieModeOff()) graph->WaitStateSettled();
    graph->Stop();
    if (!MovieModeOff()) graph->WaitStateSettled();
    stopped = 1;
    playing = 0;
    started = 0;
    if (CProgressRecord* record = GetProgressRecord()) {
        // The relayed-skip flag and the request words are cleared, so that a request made during
        // this movie does not carry over into the next one.
        record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() & ~SOnlineFlags::kSkipRelayed);
        record->SetRunWord(kRunSkipRequest, 0);
        record->SetRunWord(kRunSkipRequest + 4, 0);
    }
}

void CFullScreenMovie::Release() {
    Stop();
    if (graph == nullptr) return;
    if (released == 0) {
        playing = 0;
        released = 1;
    }
    delete graph;
    graph = nullptr;
}
