// Least form: no models are drawn or moved and there are no frame arenas, draw passes or model channel; the
// manager keeps the arena source and render settings it is given, and the display scene keeps only its flag
// word; its frame only records.
// The model draw manager (BattleManagerTable slot 26) and the model display scene of a session.
#pragma once

#include <cstdint>

namespace zuno {
class CModelObjectChannel;
class IMemoryAllocator;
}
class CSceneRenderSettings;

class CModelDrawManager {
public:
    static constexpr std::int32_t kBytes = 35236;
    static constexpr int kFrameArenaCount = 2;

    // Where the per-frame arenas take their memory from.
    void SetArenaSource(zuno::IMemoryAllocator* allocator);
    void SetRenderSettings(CSceneRenderSettings* settings);
    // Sets up the draw passes of view 0 or 1 with the render settings.
    void SetViewPasses(CSceneRenderSettings* settings, std::int32_t view);
    // On session release.
    void ResetAllDrawPasses();
    void ResetOverlayDrawPasses();
    // Arena 0 or 1; at shutdown.
    void ReleaseFrameArena(int arena);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* arenaSource = nullptr;
    CSceneRenderSettings* renderSettings = nullptr;

    // The battle frame's model work: motions with the scaled and the real step; view index's draw passes
    // from a begun scene view pass with the draw preset, and their end; a player's close-up models.
    void UpdateModelMotions(float step, float realStep);
    void BuildViewDrawPasses(std::int32_t view, void* pass, std::int32_t preset);
    void EndViewDrawPasses(std::int32_t rewind);
    void SubmitCloseUpModels(std::int32_t player);
    // The preset of the last built passes.
    std::int32_t lastPreset = 0;
    // The channel the model jobs go to; null: the models update on the main thread.
    zuno::CModelObjectChannel* modelChannel = nullptr;
};

// Creates the manager in slot 26 once; null on failure.
CModelDrawManager* CreateModelDrawManager(zuno::IMemoryAllocator* allocator);
// Releases both frame arenas, frees the manager and empties its slot; nothing when there is none.
void ReleaseModelDrawManager();
CModelDrawManager* GetModelDrawManager();

// Creates the model display scene once on the allocator (pool 8); 0 on failure.
int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator);
// Frees it; nothing when there is none.
void FreeModelDisplayScene();
bool HasModelDisplayScene();
// The scene's flag word; 0 when there is none.
std::uint32_t GetModelDisplaySceneFlags();

// The presentation's model display scene is showing (bit 0 of its flag word); its frame with the frame time.
bool IsModelDisplaySceneActive();
void UpdateModelDisplayScene(float seconds);
// Sets the scene's flag word; nothing when there is none.
void SetModelDisplaySceneFlags(std::uint32_t flags);
