/*
 * Plays one comic at a time by stepping a script that drives the page, message window, sounds and
 * voices. The calls go Create, Load, Start with a comic number, Begin, then Update and Draw per
 * frame, and Unload at the end. Update turns pad input and the auto-advance countdown into a
 * decision to run the next script step, then moves the timers, page, typing and effects on. It
 * returns 0 once the comic is over or was skipped. The final function needs no player and applies
 * just the closing music of a comic.
 */
#include "ui/comic/comic_event_player.h"

#include <algorithm>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/pad_state.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/ui_memory.h"
#include "game/data/progress_record.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/online_session.h"
#include "ui/caption_banner.h"

namespace {

constexpr std::uint32_t kFinalMusicFadeMs = 2000;

CComicEventPlayer* g_player = nullptr;

CVoiceStreamPlayer& Voices() {
    return CSoundSystem::GetVoiceStreamPlayer();
}

bool VoiceBusy() {
    std::int32_t channel = 0;
    return Voices().IsPlaying(&channel);
}

// Frames at 60 per second to milliseconds: 90 frames give 90 * 1000 / 60 = 1500. The product is
// taken in 64 bits because it would pass 32 bits from about 4.3 million frames on.
std::uint32_t MusicFadeMs(std::int32_t frames) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(frames)) * 1000 / 60);
}

}  // namespace

CComicEventPlayer* GetComicEventPlayer() {
    return g_player;
}

// ---- voice cue ----

void CComicVoiceCue::Reset() {
    // With voice at -1 and played at 1, PlayWhenDue does nothing until Cue is called.
    voice = -1;
    played = 1;
    preloadCount = 0;
}

// Negative ids, repeats and ids beyond kPreloadLimit are dropped without a report, so the list
// holds distinct ids.
void CComicVoiceCue::Add(std::int32_t id) {
    if (id < 0 || preloadCount >= kPreloadLimit) return;
    if (std::find(preload, preload + preloadCount, id) != preload + preloadCount) return;
    preload[preloadCount++] = id;
}

// Holds a single voice: a second cue before PlayWhenDue replaces the first, which then stays
// unplayed.
void CComicVoiceCue::Cue(std::int32_t id) {
    voice = id;
    played = 0;
}

void CComicVoiceCue::PlayWhenDue() {
    if (played != 0 || voice < 0) return;
    Voices().Play(voice);
    played = 1;
}

// ---- player ----

CComicEventPlayer::CComicEventPlayer() {
    voiceCue.Reset();
}

CComicEventPlayer::~CComicEventPlayer() {
    Unload();
}

// Can be called again: an existing player is kept and counts as success.
std::int32_t CComicEventPlayer::Create() {
    if (g_player == nullptr) g_player = NewUiObject<CComicEventPlayer>();
    return g_player != nullptr ? 1 : 0;
}

void CComicEventPlayer::Destroy() {
    if (g_player == nullptr) return;
    g_player->Unload();
    DeleteUiObject(g_player);
}

// Prepares what does not depend on the comic; Start adds the comic's own data. loaded stays 0
// here, so Update and Draw remain idle.
std::int32_t CComicEventPlayer::Load() {
    comicIndex = kNoComic;
    running = 0;
    loaded = 0;
    autoAdvance = 0;
    readyToAdvance = 0;
    windowHidden = 0;
    skipRequested = 0;
    advanceDelay = kAdvanceDelay;
    if (C2DCanvas* canvas = GetCanvas()) canvas->Init(0);
    script.Reset();
    textures.Init();
    if (page.Load() == 0) return 0;
    const std::uint32_t table = SelectByLanguage(kMessageTableFileIds[0], kMessageTableFileIds[1],
                                                 kMessageTableFileIds[2], kMessageTableFileIds[3],
                                                 kMessageTableFileIds[4]);
    if (window.LoadMessages(table) == 0) return 0;
    voiceCue.Reset();
    return CreateCaptionBanner();
}

// Returns 0 at the first failure and leaves what was already loaded in place; Unload releases it.
std::int32_t CComicEventPlayer::Start(std::int32_t comic) {
    if (comic < 0 || comic >= kComicCount) return 0;
    comicIndex = comic;
    if (GetSeManager().LoadFixedBank7A(nullptr, nullptr) == 0) return 0;
    // Set at once, so that Unload gives the bank back even when a later load in Start fails.
    bankLoaded = 1;
    movies.comic = comic;
    if (script.Load(comic) == 0 || textures.Load(comic) == 0) return 0;
    if (movies.Init() == 0 || movies.PreloadListed() == 0) return 0;
    effects.Begin();
    if (window.LoadSpeakerPlates() == 0) return 0;
    // A voice that cannot be read only stays silent.
    PreloadVoiceFiles(voiceCue.preload, voiceCue.preloadCount, nullptr);
    voicesPreloaded = 1;
    page.Layout();
    // Set last: Begin, Update and Draw all test it, so a half-loaded comic is not run or shown.
    loaded = 1;
    return 1;
}

// Takes the auto-advance setting from the progress record; Unload writes it back.
void CComicEventPlayer::Begin() {
    if (loaded == 0) return;
    running = 1;
    const CProgressRecord* record = GetProgressRecord();
    autoAdvance = record != nullptr ? record->comicAutoAdvance : 0;
    window.autoIndicator = autoAdvance;
    readyToAdvance = 0;
    advanceDelay = kAdvanceDelay;
    windowHidden = 0;
}

// The second pad counts only when the record has the two-player flag and the battle mode flag is
// off.
bool CComicEventPlayer::Pressed(std::uint32_t mask) const {
    if ((GetPadState(0).pressed & mask) != 0) return true;
    const CProgressRecord* record = GetProgressRecord();
    const bool second = record != nullptr && (record->FlagWord() & kTwoPlayersFlag) != 0 && !IsBattleModeFlagSet();
    return second && (GetPadState(1).pressed & mask) != 0;
}

std::int32_t CComicEventPlayer::Update(float dt) {
    const bool confirm = Pressed(ConfirmButtonBit());
    const bool autoButton = Pressed(kAutoButton);
    const bool hide = Pressed(kHideButton);
    stepped = 0;
    if (skipRequested != 0) running = 0;
    if (running == 0 || loaded == 0) return 0;
    if (GetApplication().IsPaused()) {
        // Frozen, with the effect slots kept alive.
        effects.Update(0.0f, page.IsBusy());
        return 1;
    }
    // During a pan or a strong fade only the camera moves. Typing, script timers and cues stand
    // still, and presses made in these frames are lost.
    if (page.IsPanning() || page.pageFade > kFadeHidesWindow) {
        page.UpdateCamera(dt);
        return 1;
    }
    window.captionTime += dt;
    // Auto-advance waits until the text is fully typed, the voice has ended and no movie runs;
    // only then does the delay start to count.
    if (autoAdvance != 0 && readyToAdvance == 0 && !page.IsMovieRunning() && !VoiceBusy() && window.open != 0 &&
        window.AllTyped()) {
        readyToAdvance = 1;
    }
    // The clamp makes the delay land on exactly 0, which the comparison in mayStep relies on: 0.01
    // left minus a dt of 0.016 gives 0, not -0.006.
    if (readyToAdvance != 0) advanceDelay = std::max(advanceDelay - dt, 0.0f);

    bool used = false;
    if (confirm) {
        if (windowHidden != 0) {
            windowHidden = 0;
            // This press only brings the window back; marked as used, it neither completes the
            // text nor steps the script.
            used = true;
        } else {
            if (CCaptionBanner* banner = GetCaptionBanner()) banner->timer = CCaptionBanner::kHidden;
            autoAdvance = 0;
            window.autoIndicator = 0;
        }
    } else if (autoButton) {
        if (windowHidden != 0) {
            windowHidden = 0;
        } else {
            autoAdvance = autoAdvance != 0 ? 0 : 1;
            window.autoIndicator = autoAdvance;
            GetSeManager().PlaySeByCode(autoAdvance != 0 ? kAutoOnSound : kAutoOffSound);
        }
    } else if (hide) {
        windowHidden = windowHidden != 0 ? 0 : 1;
    }

    const bool confirmed = confirm && !used;
    // The first confirm completes the line being typed, and it takes another one to move on.
    if (window.IsTyping() && confirmed) {
        window.FinishTyping();
        GetSeManager().PlaySeByCode(kTypeAllSound);
    } else {
        const bool busy = page.IsBusy();
        // A step is due on a confirm with the page at rest, with no text set and nothing moving,
        // or when the auto delay has run out.
        const bool mayStep = (confirmed && !busy) ||
                             (!busy && !page.IsMovieRunning() && window.textSet == 0) || advanceDelay == 0.0f;
        // A confirm gets here only while the page is busy: it ends the motions and shows the
        // window instead of stepping.
        if (!mayStep && confirmed) {
            page.FinishMotions();
            window.open = 1;
        }
        // The script's wait holds back even a confirmed step.
        if (mayStep && script.waitTimer <= 0.0f) {
            readyToAdvance = 0;
            advanceDelay = kAdvanceDelay;
            if (window.open != 0 && autoAdvance == 0) GetSeManager().PlaySeByCode(kNextLineSound);
            // Cleared before RunStep, so that a step's own values survive. If textSet is still 0
            // afterwards, the next step follows without a press once page, movie and wait allow
            // it.
            window.open = 0;
            window.textSet = 0;
            if (VoiceBusy()) Voices().StopAll();
            script.ResetTimers();
            stepped = 1;
            if (script.RunStep() == 0) {
                running = 0;
                return 0;
            }
        }
    }

    script.UpdateTimers(dt);
    page.UpdateElements(dt);
    page.UpdateCamera(dt);
    if (window.open != 0) window.UpdateTyping(dt);
    // Left out in the frame of a step, so effects begin to advance one frame later.
    if (stepped == 0) effects.Update(dt, page.IsBusy());
    // Comes after the step, so a voice cued by it starts in the same frame.
    voiceCue.PlayWhenDue();
    if (CBackReadMgr* reads = GetBackReadMgr()) reads->Kick();
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Update(dt);
    return 1;
}

void CComicEventPlayer::Draw() {
    if (loaded == 0) return;
    page.Draw();
    // Panning, a strong fade or the hide button remove only the message window; the caption and
    // banner are still drawn.
    if (!page.IsPanning() && page.pageFade <= kFadeHidesWindow && windowHidden == 0) window.Draw();
    window.DrawCaption();
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Draw();
}

// The music is settled at once, while running is cleared by the next Update, which then returns 0.
void CComicEventPlayer::Skip() {
    SkipMusicToEnd();
    skipRequested = 1;
}

void CComicEventPlayer::SkipMusicToEnd() {
    SComicCommand command{};
    if (!FindLastMusicCommand(script.file, script.fileBytes, script.cursor, &command)) return;
    // Only a closing stop command is carried out early; with any other last music command, the
    // current music is left alone.
    if (command.words[0] != kComicMusicStop) return;
    CSoundSystem::GetBgmPlayer().Stop(MusicFadeMs(command.words[1]));
    script.musicDelay = -1.0f;
}

// Also runs from the destructor after Destroy has called it. The bank and voice flags keep those
// releases from happening twice.
void CComicEventPlayer::Unload() {
    // Must precede the clearing of loaded and autoAdvance; a repeated call finds loaded at 0 and
    // leaves the saved setting alone.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr && loaded != 0)
        record->comicAutoAdvance = static_cast<std::uint8_t>(autoAdvance);
    comicIndex = kNoComic;
    running = 0;
    loaded = 0;
    autoAdvance = 0;
    readyToAdvance = 0;
    advanceDelay = kAdvanceDelay;
    windowHidden = 0;
    skipRequested = 0;
    DestroyCaptionBanner();
    if (bankLoaded != 0) {
        CSeManager& sounds = GetSeManager();
        sounds.GetRequestPool().ResumeBank7Requests();
        sounds.UnloadBank(kSoundBank);
        sounds.bank7Kind = CSeManager::kNoBank7Kind;
        bankLoaded = 0;
    }
    voiceCue.Reset();
    // The comic's voices go with it; the block is freed once no voice plays from it.
    if (voicesPreloaded != 0) ReleaseVoicePreload();
    voicesPreloaded = 0;
    window.Unload();
    effects.Clear();
    page.Unload();
    movies.Shutdown();
    textures.Release();
    script.Reset();
}

// Reads the script file itself and searches from its start. A stop uses the fixed 2000 ms fade
// rather than the command's own length.
void ApplyComicFinalMusic(std::int32_t comic) {
    CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr || comic < 0 || comic >= kComicCount) return;
    zuno::IMemoryAllocator* allocator = reads->GetDefaultAllocator();
    std::uint32_t size = 0;
    auto* script = static_cast<std::uint8_t*>(
        LoadFileById(kComicScriptFileBase + static_cast<std::uint32_t>(comic), allocator, &size));
    if (script == nullptr) return;
    SComicCommand command{};
    if (FindLastMusicCommand(script, size, 0, &command)) {
        if (command.words[0] == kComicMusicStop) {
            CSoundSystem::GetBgmPlayer().Stop(kFinalMusicFadeMs);
        } else {
            CSoundSystem::GetBgmPlayer().PlayImmediate(command.words[1], command.words[2]);
        }
    }
    // Reached with or without a music command, so the script buffer is freed on both paths.
    allocator->Free(script);
}
