// The background music player: which of the music link file's 80 tracks plays, handed to one
// ATStreamPlayer that streams and sequences the track's sections on its own thread. It waits for an old
// track to fade out before a new one starts, steps a watched track through its first sections, sets the
// volume from the music option and the track's level, lifts a few tracks' starts, restarts a track that
// ended by itself and counts the seconds of battle music.
//
// Everything runs on the main thread except OnSectionChange, which the stream player's thread calls with
// the player lock held. The words both touch (ready, pending and current section) are written under that
// same re-entrant lock on the main thread too.
#pragma once

#include <cstdint>

#include "sound/stream/pavo_stream_player.h"

class ATStreamPlayer;
struct ATStreamPlayerCreateInfo;

namespace zuno {
class CSoundStreamset;
}  // namespace zuno

class CBgmPlayer {
public:
    static constexpr std::int32_t kNoTrack = 80;
    // flags
    static constexpr std::uint32_t kFlagStopped = 1;  // stopping or stopped
    static constexpr std::uint32_t kFlagStartPending = 2;
    // The track whose section 0 is played as section 1.
    static constexpr std::int32_t kSectionOneTrack = 70;
    static constexpr std::int32_t kBattleSceneState = 11;
    static constexpr std::int32_t kNoRestartSceneState = 30;
    static constexpr float kBattleSecondsLimit = 360.0f;
    static constexpr float kLevelScale = 0.447f;
    static constexpr float kLoudIntroFactor = 1.34985881f;
    static constexpr float kLoudIntroSeconds = 10.0f;
    static constexpr std::uint32_t kLoudIntroFadeMs = 3000;
    static constexpr std::uint32_t kChangeFadeMs = 2000;

    // 1, or 0 when the stream player cannot be made or the link file cannot be read.
    int Init();
    // Init over a stream player made from info (tests give their own players and step its passes).
    int InitWithPlayer(const ATStreamPlayerCreateInfo& info);
    void Shutdown();
    // Step in nominal frames.
    void Update(float step);
    // The status record from the stream player; the sound system runs it after the frame's commit.
    void RefreshStatus();
    // Reads the link file's head and makes the stream set over it; false, with no stream set, for a file
    // that cannot be read or whose start positions decrease or lie outside the file.
    bool LoadLinkFile();

    // Track 80 and above: a random track. The track starts once the old one has stopped.
    void PlayImmediate(std::int32_t track, std::int32_t section);
    // Resets the battle seconds; a track of several sections is watched through its first ones.
    void Play(std::int32_t track, std::int32_t section);
    // Answers the last section the watch may advance to.
    std::int32_t PlayWatched(std::int32_t track, std::int32_t section, std::int32_t boundBase,
                             bool alternate);
    // A random other track of category n (0..15), the current one when there is none.
    void PlayRandomInCategory(std::int32_t category);
    // A random other track of the random pool, the current one when there is none.
    void PlayRandomFromPool();
    void PlayStageMusic(std::int32_t track, std::int32_t section, bool watched, bool viaPlay);
    // The track (the override track while one is set) again from its start with the section as its fade
    // variant (track 70's 0 made 1), recorded as the current track.
    void Restart(std::int32_t track, std::int32_t section);
    // 0 when the stream player refuses the fade (above 30000 ms); else 1.
    int Stop(std::uint32_t fadeMs);
    // Stops at once and forgets every track.
    void ForceStop();
    bool IsPlaying();
    // Pauses the music stream where it is (a question covers it); Resume goes on from there.
    void Pause();
    void Resume();
    // The requested track, or the current one when none is requested and no stop is under way.
    std::int32_t GetEffectiveTrack() const;
    // The current track; while it is none and no stop is under way, the requested one.
    std::int32_t GetCurrentTrack() const;
    // The track's sections (80: the current track), the alternate set's included while it is chosen.
    std::int32_t PartCount(std::int32_t track) const;

    // The scene states' music at a transition, by kind 0..5.
    void StopForTransition(std::int32_t track, std::int32_t kind);
    void StartForTransition(std::int32_t track, std::int32_t kind);
    void ResumeForTransition(std::int32_t track, std::int32_t kind);

    ATStreamPlayer* streamPlayer = nullptr;
    zuno::CSoundStreamset* streamset = nullptr;
    PavoStreamInfo status{};
    // 1 (stopped) from construction.
    std::uint32_t flags = kFlagStopped;
    std::int32_t currentTrack = kNoTrack;
    std::int32_t currentSection = 0;
    std::int32_t requestedSection = 0;
    // Under the player lock: the section handed over at the next section change.
    std::int32_t pendingSection = 0;
    std::int32_t pendingFlag = 0;
    // Under the player lock: 1 once the stream player has changed section, so the next may go at once.
    std::int32_t sectionReady = 1;
    std::int32_t sectionWatch = 0;
    std::int32_t alternateMode = 0;
    // Read by the roster code.
    float battleSeconds = 0.0f;
    std::int32_t sectionBound = 0;
    std::int32_t requestedTrack = kNoTrack;
    std::int32_t lastStartedTrack = kNoTrack;
    float baseVolume = 1.0f;
    // Written by the options (level / 15) with the changed flag set to 1.
    float volumeOption = 1.0f;
    std::int32_t volumeChanged = 0;
    std::int32_t loudIntro = 0;
    float loudIntroLeft = 0.0f;
    std::uint8_t* linkBuffer = nullptr;

private:
    static void SectionCallback(ATStreamPlayer* player, std::int32_t from, std::int32_t to, void* user);
    // On the stream player's thread, under its lock.
    void OnSectionChange();
    void SetSectionNow(std::int32_t section);
    // The sounding track fades out and the track starts from its beginning once it has stopped.
    void StartAfterStop(std::int32_t track, std::int32_t section);
    void StartTrack(std::int32_t track, std::int32_t section);
    // Pending and ready cleared, the track requested at section' (track 70's 0 made 1), watched up to
    // section' + boundOffset; answers section'.
    std::int32_t PlayFromStart(std::int32_t track, std::int32_t section, std::int32_t boundOffset);
    // A random track other than the current one among those the test accepts, else the current one.
    std::int32_t PickOtherTrack(bool (*accepts)(const std::uint8_t* row, std::int32_t value),
                                std::int32_t value) const;
    void SetStageMusicByte(std::int32_t track);
    // The music override, or track when there is none.
    std::int32_t OverrideOr(std::int32_t track) const;
    float SecondsOf(float step) const;
    // The status record shows the stream active or busy.
    bool IsSounding() const;
};
