// Least form: no script, picture or text is loaded and nothing plays or draws; starting a scene and applying a
// script's music only record the call; a started scene ends at its first update.
// The story scene player: one illustrated story scene at a time, driven by its script (file 16668 + type).
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CStoryScene {
public:
    static constexpr std::int32_t kLastType = 36;

    // Loads scene `type`; 0 when a load fails (a type above 36 always does).
    int Start(std::int32_t type);
    // Releases what Start loaded.
    void Stop();
    // 1 while a started scene is held.
    std::int32_t HasPresentation() const { return started; }
    // One frame with the frame time in seconds; 1 once the scene has reached its end.
    std::int32_t Update(float seconds);
    // Jumps to the scene's end.
    void Skip();
    void Draw();

    // The scene shows over the menu background.
    std::int32_t backdrop = 0;
    std::int32_t started = 0;
};

// Makes the one scene on the allocator when none exists; 1 when one exists or was made, 0 without allocator
// or memory.
int CreateStoryScene(zuno::IMemoryAllocator* allocator);
// The scene, or null.
CStoryScene* GetStoryScene();
// Stops the scene and frees it back to its allocator; nothing when there is none.
void DestroyStoryScene();
// Plays the music that script `type` would leave playing, for a scene that is not shown.
void PlayStoryScriptMusic(std::int32_t type);
