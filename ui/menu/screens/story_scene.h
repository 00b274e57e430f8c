// Least form: no script, picture or text is loaded and nothing plays or draws; starting a scene and applying a
// script's music only record the call.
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
