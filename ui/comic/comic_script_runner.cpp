/*
 * Runs a comic's command list against the page, the message window, the screen effects and the
 * sound players. LoadImage walks the commands once to register movies, speakers and voices and to
 * cut the panel commands into page groups. RunStep then executes from the cursor until a command
 * shows something or waits. Delays set by Execute count down in UpdateTimers, so waits, late music
 * and a movie's late message come due through that call. Page groups and execution both build
 * their requests with BuildElementRequest, which lets the page find a panel again by source and
 * index.
 */
#include "ui/comic/comic_script_runner.h"

#include <algorithm>
#include <vector>

#include "app/file_read_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "math/byte_reader.h"
#include "ui/caption_banner.h"
#include "ui/comic/comic_event_player.h"

namespace {

constexpr std::int32_t kInsetSound = 1;
// Added to an inset movie's index both when it is preloaded and when its request is built; the two
// must agree, or the movie played is not the one preloaded.
constexpr std::int32_t kMovieInsetOffset = 8;
constexpr std::int32_t kScriptEffectKeys = 4;
constexpr float kSoundFadeFrames = 10.0f;
constexpr std::int32_t kSoundIds = 128;
constexpr std::uint32_t kBackgroundWithPage = 1;
constexpr std::uint32_t kSideFlags = 0xAA;
constexpr std::uint32_t kTopFlags = 0x154;

// Script frames to seconds at 60 per second: 30 gives 0.5. Negative counts become 0, because a
// delay below zero means "not armed" to UpdateTimers.
float Frames(std::int32_t frames) {
    return std::max(static_cast<float>(frames) / CComicScriptRunner::kFramesPerSecond, 0.0f);
}

}  // namespace

SComicElementRequest BuildElementRequest(const SComicCommand& command) {
    const std::int32_t* w = command.words;
    SComicElementRequest request;
    request.index = w[4];
    request.flags = static_cast<std::uint32_t>(w[5]);
    switch (w[0]) {
        case kComicPicturePanel:
            request.category = SComicElementRequest::kPanel;
            request.motionKind = w[6];
            break;
        case kComicMoviePanel:
            request.source = SComicElementRequest::kMovie;
            request.category = SComicElementRequest::kPanel;
            break;
        case kComicInsetPicture:
            request.category = SComicElementRequest::kInset;
            request.motionKind = w[6];
            request.anchor = w[7];
            request.followUpKind = w[8];
            break;
        case kComicInsetMovie:
            request.source = SComicElementRequest::kMovie;
            request.category = SComicElementRequest::kInset;
            request.index = w[4] + kMovieInsetOffset;
            request.anchor = w[6];
            break;
        default:
            // Backgrounds land here, and so does any type not named above. The source stays at the
            // request's default.
            request.category = SComicElementRequest::kBackground;
            request.motionKind = w[6];
            request.swapPicture = w[7];
            // A background's window insets are off on the sides its tails name.
            if ((request.flags & kSideFlags) != 0) {
                // The side bits are tested first and win over the top bits: flags 0x02 become
                // 0x2802, 0x10 becomes 0x1410, and a lone bit 0 gives 0x3C01.
                request.flags |= 0x2800;
            } else if ((request.flags & kTopFlags) != 0) {
                request.flags |= 0x1400;
            } else if ((request.flags & 1) != 0) {
                request.flags |= 0x3C00;
            }
            break;
    }
    return request;
}

std::uint32_t ComicCommandCount(const std::uint8_t* script, std::uint32_t size) {
    if (script == nullptr || size < kComicScriptHeadBytes) return 0;
    zuno::CByteReader head(script, size);
    // The smaller of the stored count and the whole commands that fit after the head, so a cut
    // file loses its tail and a partial last command is not counted.
    return std::min(head.ReadU32(), (size - kComicScriptHeadBytes) / kComicCommandBytes);
}

SComicCommand ReadComicCommand(const std::uint8_t* script, std::uint32_t size, std::uint32_t k) {
    SComicCommand command{};
    // An index past the end gives a command of zeros. The test also keeps the skip below inside
    // the file.
    if (k >= ComicCommandCount(script, size)) return command;
    zuno::CByteReader reader(script, size);
    reader.Skip(kComicScriptHeadBytes + kComicCommandBytes * k);
    for (std::int32_t& word : command.words) word = static_cast<std::int32_t>(reader.ReadU32());
    return command;
}

bool FindLastMusicCommand(const std::uint8_t* script, std::uint32_t size, std::uint32_t stop,
                          SComicCommand* found) {
    // The test comes before the decrement, so `stop` itself is looked at: with 10 commands and
    // stop 7 the order is 9, 8, 7. A stop at or past the count finds nothing, and *found is then
    // left as it was.
    for (std::uint32_t k = ComicCommandCount(script, size); k-- > stop;) {
        const SComicCommand command = ReadComicCommand(script, size, k);
        if (command.words[0] == kComicMusic || command.words[0] == kComicMusicStop) {
            *found = command;
            return true;
        }
    }
    return false;
}

CComicScriptRunner::~CComicScriptRunner() {
    Reset();
}

void CComicScriptRunner::Reset() {
    // An image handed over with a null allocator is not freed here.
    if (file != nullptr && allocator != nullptr) allocator->Free(file);
    file = nullptr;
    fileBytes = 0;
    commandCount = 0;
    cursor = 0;
    endFlag = 0;
    waitTimer = 0;
    musicTrack = 0;
    musicArgument = 0;
    // -1 means not armed; 0 would count as due at the next UpdateTimers.
    musicDelay = -1.0f;
    advanceDelay = -1.0f;
    advanceVoice = -1;
    ResetTimers();
}

std::int32_t CComicScriptRunner::Load(std::int32_t comic) {
    // Done before the checks, so a failed load leaves an empty runner and not the previous comic.
    Reset();
    CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr || comic < 0 || comic >= kComicCount) return 0;
    zuno::IMemoryAllocator* from = reads->GetDefaultAllocator();
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(
        LoadFileById(kComicScriptFileBase + static_cast<std::uint32_t>(comic), from, &size));
    if (image == nullptr) return 0;
    LoadImage(image, size, from);
    return 1;
}

// Takes over the image, which Reset later returns to `from`. The message window must have loaded
// its messages before this, because C2DLayout::LoadMessages empties the speaker list filled here;
// the speaker plates are loaded from that list afterwards.
void CComicScriptRunner::LoadImage(std::uint8_t* image, std::uint32_t size, zuno::IMemoryAllocator* from) {
    // Must precede the assignments: the old image goes back to the allocator it came with.
    Reset();
    file = image;
    fileBytes = size;
    allocator = from;
    commandCount = ComicCommandCount(file, fileBytes);
    for (std::uint32_t k = 0; k < commandCount; ++k) {
        const SComicCommand command = Command(k);
        const std::int32_t type = command.words[0];
        if (type == kComicMoviePanel) owner->movies.AddToPreload(command.words[4]);
        if (type == kComicInsetMovie) owner->movies.AddToPreload(command.words[4] + kMovieInsetOffset);
        if (type < kComicPicturePanel || type > kComicMessage) continue;
        owner->window.AddSpeaker(command.words[2] & 0xFFFF);
        // A command without a message has no voice.
        if (command.words[1] >= 0) owner->voiceCue.Add(command.words[1] + kComicVoiceBase);
    }
    BuildCommandGroups();
}

SComicCommand CComicScriptRunner::Command(std::uint32_t k) const {
    return ReadComicCommand(file, fileBytes, k);
}

// A type 3 command among the commands after k up to the next panel picture (only the next one when
// firstOnly).
bool CComicScriptRunner::InsetMovieAhead(std::uint32_t k, bool firstOnly) const {
    for (std::uint32_t j = k + 1; j < commandCount; ++j) {
        const std::int32_t next = Command(j).words[0];
        // The next picture panel ends the search, so an inset movie behind it does not count for
        // command k.
        if (next == kComicPicturePanel) return false;
        if (next == kComicInsetMovie) return true;
        // With firstOnly the command right after k decides alone.
        if (firstOnly) return false;
    }
    return false;
}

// Cuts the panel commands into pages of at most six and hands each to the page as one group.
// Insets and messages join no group; they only influence where a page ends. `pending` holds the
// command numbers of the open page, and `movie` says that its movie place is taken.
void CComicScriptRunner::BuildCommandGroups() {
    std::vector<std::uint32_t> pending;
    pending.reserve(CComicPage::kGroupSize);
    bool movie = false;
    auto close = [&] {
        if (!pending.empty()) {
            SComicElementRequest requests[CComicPage::kGroupSize];
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(pending.size(), CComicPage::kGroupSize));
            for (std::int32_t i = 0; i < count; ++i) requests[i] = BuildElementRequest(Command(pending[i]));
            owner->page.AddGroup(requests, count);
        }
        pending.clear();
        movie = false;
    };
    std::uint32_t rescanned = commandCount;
    for (std::uint32_t k = 0; k < commandCount; ++k) {
        const SComicCommand command = Command(k);
        const std::int32_t type = command.words[0];
        bool joined = false;
        if (type == kComicPicturePanel) {
            pending.push_back(k);
            joined = true;
        } else if (type == kComicMoviePanel) {
            // The page has a single panelMovie, so a second movie panel starts a new page.
            // Stepping k back makes the loop read the same command again, now with `movie`
            // cleared: picture 0, movie 1, movie 2 gives the pages {0, 1} and {2}.
            if (movie) {
                close();
                --k;
                continue;
            }
            pending.push_back(k);
            movie = true;
            joined = true;
        } else if (type == kComicBackground) {
            // Such a background joins no page but takes the movie place, so the next movie panel
            // closes the page. One marked kBackgroundWithPage closes what is pending and then
            // becomes a group of its own.
            if (static_cast<std::uint32_t>(command.words[8]) != kBackgroundWithPage) {
                movie = true;
            } else if (!pending.empty()) {
                close();
                --k;
                continue;
            } else {
                pending.push_back(k);
                close();
                continue;
            }
        }
        // Six panels fill the page's slots, and AddGroup refuses more.
        if (joined && pending.size() > 5) {
            close();
            continue;
        }
        // An inset movie on this page's road while a movie is pending: the page closes, and the command
        // that just joined starts the next one too.
        if (joined && movie && rescanned != k && InsetMovieAhead(k, type != kComicPicturePanel)) {
            close();
            // Remembers the command being read twice. A movie panel sets `movie` again on its
            // second reading, and without this mark it would close and step back without end.
            // Movie 0, inset movie 1, picture 2 gives the groups {0} and {0, 2}.
            rescanned = k;
            --k;
            continue;
        }
        if (k + 1 == commandCount) close();
    }
    close();
}

// Returns 1 when it stops at something shown or at a wait, and also while an earlier wait is
// running, in which case nothing is executed.
std::int32_t CComicScriptRunner::RunStep() {
    if (waitTimer > 0.0f) return 1;
    // Disarms the held message of the previous movie, so it cannot open the window or speak over
    // the new step.
    advanceDelay = -1.0f;
    advanceVoice = -1;
    while (cursor < commandCount) {
        const SComicCommand command = Command(cursor);
        Execute(command);
        ++cursor;
        // The end is tested before the stop condition: the last command is executed in the same
        // call that returns 0, even when it shows a panel or message.
        if (cursor >= commandCount) break;
        const std::int32_t type = command.words[0];
        if ((type >= kComicPicturePanel && type <= kComicMessage) || type == kComicWait) return 1;
    }
    StopScriptEffects();
    return 0;
}

void CComicScriptRunner::ShowMessage(const SComicCommand& command) {
    const std::int32_t message = command.words[1];
    // A negative number marks the end through endFlag and leaves the window's text alone.
    if (message < 0) {
        endFlag = 1;
        return;
    }
    C2DLayout& window = owner->window;
    // A number past the table shows nothing.
    if (message >= window.messageCount) return;
    const std::int32_t voice = message + kComicVoiceBase;
    const std::int32_t type = command.words[0];
    // A movie's voice is held back; UpdateTimers cues it and opens the window when advanceDelay
    // runs out. Other messages speak at once.
    if (type == kComicMoviePanel || type == kComicInsetMovie) {
        advanceVoice = voice;
    } else {
        owner->voiceCue.Cue(voice);
    }
    window.textSet = 1;
    window.lastMessage = message;
    window.hasVoice = 1;
    // Bit 0 of word 3 picks the emphasised window and bit 1 the large font, so 3 means both. The
    // last digit of the message number seeds the jagged edge: message 23 gives 3.
    window.SetMessage(window.GetMessage(message), command.words[2] & 0xFFFF, command.words[3] & 1,
                      (command.words[3] >> 1) & 1, message % 10);
}

void CComicScriptRunner::Execute(const SComicCommand& command) {
    const std::int32_t* w = command.words;
    CComicPage& page = owner->page;
    C2DLayout& window = owner->window;
    switch (w[0]) {
        case kComicPicturePanel:
        case kComicMoviePanel:
        case kComicBackground: {
            const SComicElementRequest request = BuildElementRequest(command);
            if (w[0] == kComicBackground && w[8] == 0) page.SetBackground(request);
            // When the panel is not on the current page, its whole group is laid out before the
            // change starts. A panel already there just gets the camera.
            if (!page.FindPanel(request.source, request.index)) {
                page.ClearPanels();
                page.RunGroup(request);
                page.BeginPageChange();
            }
            page.DropInsets();
            // Has to come before the test of advanceVoice below, which this call sets for a movie
            // with a message.
            ShowMessage(command);
            page.FocusPanel(request);
            if (request.category == SComicElementRequest::kBackground) break;
            if (request.source == SComicElementRequest::kPicture) {
                window.open = 1;
            } else if (advanceVoice >= 0) {
                // Frames gives at least 0, so even a zero count is armed and the window opens at
                // the next UpdateTimers.
                advanceDelay = Frames(w[6]);
                window.open = 0;
            }
            break;
        }
        case kComicInsetPicture:
        case kComicInsetMovie: {
            const SComicElementRequest request = BuildElementRequest(command);
            ShowMessage(command);
            // An inset the page refuses gets neither a delay nor a sound.
            if (page.AddInset(request) == 0) break;
            if (request.source == SComicElementRequest::kMovie) advanceDelay = Frames(w[7]);
            if (request.motionKind >= 29 && request.motionKind <= 46)
                GetSeManager().PlaySe(kSoundBank, kInsetSound, 1);
            break;
        }
        case kComicMessage:
            ShowMessage(command);
            window.open = 1;
            break;
        case kComicEffectStart:
            owner->effects.Start(w[1], w[2], w[3], w[4]);
            break;
        case kComicEffectStop:
            owner->effects.Stop(w[1]);
            break;
        case kComicMusic:
            if (w[3] == 0) {
                CSoundSystem::GetBgmPlayer().PlayImmediate(w[1], w[2]);
            } else {
                musicTrack = w[1];
                musicArgument = w[2];
                musicDelay = Frames(w[3]);
            }
            break;
        case kComicMusicStop:
            // Frames to milliseconds: 30 gives 500. The product is taken in 64 bits because a
            // large count times 1000 would not fit in 32.
            CSoundSystem::GetBgmPlayer().Stop(static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(w[1])) * 1000 / 60));
            // Drops a track still waiting for its delay, which would otherwise start after the
            // stop.
            musicDelay = -1.0f;
            break;
        case kComicDelayedSound:
            // A negative delay marks a free slot, and the first free one is taken. With all eight
            // in use the sound is not queued.
            for (SDelayedSound& sound : sounds) {
                if (sound.delay >= 0.0f) continue;
                sound.id = w[1];
                sound.delay = Frames(w[2]);
                break;
            }
            break;
        case kComicFadeOutSounds:
            GetSeManager().GetRequestPool().FadeOutAll(kSoundFadeFrames, 1);
            break;
        case kComicWait:
            // Not clamped: zero or a negative count simply means no wait, as RunStep tests for
            // above zero.
            waitTimer = static_cast<float>(w[1]) / kFramesPerSecond;
            break;
        case kComicStopEffects:
            StopScriptEffects();
            break;
        case kComicCaption:
            if (CCaptionBanner* banner = GetCaptionBanner()) banner->Show(static_cast<std::uint32_t>(w[1]) & 0xFFFF, w[2]);
            break;
        case kComicInsetMotion:
            // Word 2 from 0 to 8 selects the motion kinds 48 to 56, so 3 gives 51; other values
            // are ignored.
            if (w[2] + 48 >= 48 && w[2] + 48 <= 56) page.SetInsetMotion(w[1], w[2] + 48);
            break;
        default:
            break;
    }
}

// Counts every armed delay down by dt seconds and fires those that reach zero, each once, since
// firing sets the delay back to -1.
void CComicScriptRunner::UpdateTimers(float dt) {
    if (musicDelay >= 0.0f) {
        musicDelay -= dt;
        if (musicDelay <= 0.0f) {
            CSoundSystem::GetBgmPlayer().PlayImmediate(musicTrack, musicArgument);
            musicDelay = -1.0f;
        }
    }
    if (advanceVoice >= 0 && advanceDelay >= 0.0f) {
        advanceDelay -= dt;
        if (advanceDelay <= 0.0f) {
            owner->window.open = 1;
            owner->voiceCue.Cue(advanceVoice);
            advanceDelay = -1.0f;
            advanceVoice = -1;
        }
    }
    const bool bank = GetSeManager().GetBankSlot(kSoundBank).loaded != 0;
    for (SDelayedSound& sound : sounds) {
        if (sound.delay < 0.0f) continue;
        sound.delay -= dt;
        if (sound.delay > 0.0f) continue;
        // A sound that comes due while the bank is not loaded, or with an id outside 0 to 127, is
        // skipped, but its slot is freed all the same.
        if (bank && sound.id >= 0 && sound.id < kSoundIds) GetSeManager().PlaySe(kSoundBank, sound.id, 1);
        sound.id = 0;
        sound.delay = -1.0f;
    }
    if (waitTimer > 0.0f) waitTimer -= dt;
}

// Covers the delayed sounds alone; the music, advance and wait timers are cleared by Reset.
void CComicScriptRunner::ResetTimers() {
    for (SDelayedSound& sound : sounds) sound = SDelayedSound{};
}

void CComicScriptRunner::StopScriptEffects() {
    for (std::int32_t key = 0; key < kScriptEffectKeys; ++key) owner->effects.Stop(key);
}
