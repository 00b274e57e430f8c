// The comic event player: one of 52 comic events (index 0..51) told as comic pages on the design screen,
// with a message window that types the spoken lines, voices, music, sounds of the comic bank, a caption
// banner and screen effects, all driven by the comic's script. One player lives in a global slot while a
// comic runs; the talk scene state drives it. Main thread only.
#pragma once

#include <cstdint>

#include "ui/comic/comic_effect_slots.h"
#include "ui/comic/comic_format.h"
#include "ui/comic/comic_page.h"
#include "ui/comic/comic_script_runner.h"
#include "ui/comic/comic_textures.h"
#include "ui/comic/layout_2d.h"
#include "ui/comic/movie_player.h"

// The voice to start with the shown message, and the voices the script preloads.
class CComicVoiceCue {
public:
    static constexpr std::int32_t kPreloadLimit = 64;

    void Reset();
    void Add(std::int32_t voice);
    void Cue(std::int32_t voice);
    // Plays the cued voice once.
    void PlayWhenDue();

    std::int32_t voice = -1;
    std::int32_t played = 1;
    std::int32_t preload[kPreloadLimit] = {};
    std::int32_t preloadCount = 0;
};

class CComicEventPlayer {
public:
    static constexpr std::int32_t kComicCount = ::kComicCount;
    static constexpr std::int32_t kNoComic = 52;
    static constexpr float kAdvanceDelay = 0.5f;
    static constexpr float kFadeHidesWindow = 0.4f;
    static constexpr std::int32_t kSoundBank = 7;
    // Sound codes of the UI: auto advance on and off, a line typed at once, the next line.
    static constexpr std::uint32_t kAutoOnSound = 4;
    static constexpr std::uint32_t kAutoOffSound = 38;
    static constexpr std::uint32_t kTypeAllSound = 89;
    static constexpr std::uint32_t kNextLineSound = 57;
    static constexpr std::uint32_t kAutoButton = 2;
    static constexpr std::uint32_t kHideButton = 1;
    static constexpr std::uint32_t kTwoPlayersFlag = 0x8000;

    CComicEventPlayer();
    ~CComicEventPlayer();
    CComicEventPlayer(const CComicEventPlayer&) = delete;
    CComicEventPlayer& operator=(const CComicEventPlayer&) = delete;

    // Makes the player in the global slot unless one exists; 0 when there is no room.
    static std::int32_t Create();
    // Releases the player of the global slot, unloading it first; nothing when none.
    static void Destroy();

    // The canvas, page, message window and caption banner ready for a comic; 0 when a file is missing.
    std::int32_t Load();
    // Refuses an index above 51 (0); 1 once the comic's bank, script, pictures, movies and plates are in.
    std::int32_t Start(std::int32_t comic);
    void Begin();
    // Frame time in seconds; 0 once the comic has ended, else 1.
    std::int32_t Update(float dt);
    void Draw();
    // The state's skip: the music the rest of the script would leave, then the end at the next update.
    void Skip();
    // From the last command back to the cursor, a music stop fades the music out now.
    void SkipMusicToEnd();
    void Unload();

    CComicScriptRunner script{this};
    CComicTextures textures;
    CMoviePlayer movies;
    CComicPage page;
    C2DLayout window;
    CComicEffectSlots effects;
    CComicVoiceCue voiceCue;
    std::int32_t comicIndex = kNoComic;
    std::int32_t running = 0;
    std::int32_t loaded = 0;
    std::int32_t autoAdvance = 0;
    std::int32_t readyToAdvance = 0;
    float advanceDelay = kAdvanceDelay;
    std::int32_t windowHidden = 0;
    // Set by Skip: the comic ends at the next update.
    std::int32_t skipRequested = 0;
    // The script stepped during this update.
    std::int32_t stepped = 0;
    std::int32_t bankLoaded = 0;
    std::int32_t voicesPreloaded = 0;

private:
    bool Pressed(std::uint32_t mask) const;
};

// Null while no comic runs.
CComicEventPlayer* GetComicEventPlayer();

// Plays the music that comic `comic`'s script (file 15417 + comic) would leave playing, for a comic that is
// skipped without being shown.
void ApplyComicFinalMusic(std::int32_t comic);
