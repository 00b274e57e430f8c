// Least form: no comic script, page, picture, caption or voice is read, played or drawn: a started comic ends
// at its first update; applying a comic's music only records the call.
// The comic event player: one comic event (index 0..51) at a time, shown by the talk scene state. One player
// lives in a global slot while a comic runs. Main thread only.
#pragma once

#include <cstdint>

class CComicEventPlayer {
public:
    static constexpr std::int32_t kComicCount = 52;
    static constexpr std::int32_t kNoComic = 52;

    // Makes the player in the global slot unless one exists; 0 when there is no room.
    static std::int32_t Create();
    // Releases the player of the global slot, unloading it first; nothing when none.
    static void Destroy();

    // 1 on success.
    std::int32_t Load();
    // Refuses an index above 51 (0); 1 once the comic is ready.
    std::int32_t Start(std::int32_t comic);
    void Begin();
    // Frame time in seconds; 0 once the comic has ended, else 1.
    std::int32_t Update(float seconds);
    void Draw();
    // Ends the comic at its next update.
    void Skip();
    void Unload();

    std::int32_t comicIndex = kNoComic;
    std::int32_t running = 0;
    std::int32_t loaded = 0;
};

// Null while no comic runs.
CComicEventPlayer* GetComicEventPlayer();

// Plays the music that comic `comic`'s script (file 15417 + comic) would leave playing, for a comic that is
// skipped without being shown.
void ApplyComicFinalMusic(std::int32_t comic);
