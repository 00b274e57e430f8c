// Least form: no post effects are drawn or aged and no render targets exist to drop or rebuild.
// The post-effect controller and its parameter set, which hold screen-sized render targets: the set drops
// them before a device reset and the controller rebuilds them after it.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CPostEffectParamSet {
public:
    // Drops the two target references and releases the targets.
    void ReleaseTargets();
    // Releases the set's two textures (a session's start).
    void ReleaseTextures();
    void Reset();
};

class CPostEffectController {
public:
    // 0 when the targets cannot be rebuilt.
    int RebuildTargets();
    void Reset();

    zuno::IMemoryAllocator* owner = nullptr;
    CPostEffectParamSet params;

    // The battle frame: view index's post effects age by the step; after its scene is drawn, its chain
    // runs from the target into the screen.
    void UpdateView(std::int32_t view, void* playerView, float step);
    void RunChain(std::int32_t view, void* target);
};

// Creates the controller on pool 1; 0 on failure.
int StartPostEffectLayer();
void ReleasePostEffectController();
CPostEffectController* GetPostEffectController();
