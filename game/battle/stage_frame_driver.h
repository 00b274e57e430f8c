// Least form: the driver runs no battle frame (Update only counts its runs), draws nothing and has no
// screen-sized data; it only holds its node of the first tagged pool and the words the battle state sets.
// The per-frame battle driver. The application asks it to hand back that node before a device reset and to
// rebuild its screen-sized data after it.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
struct STaggedNode;

class CStageFrameDriver {
public:
    static constexpr std::int32_t kBytes = 132;

    // Returns the screen node to the first tagged pool.
    void ReturnScreenNode();
    // Takes a screen node again and rebuilds the screen-sized data; 0 on failure.
    int RebuildScreenTargets();
    // Prepares the driver for a session; 0 on failure.
    int PrepareSession(std::int32_t* out);
    // One main-thread stage and battle frame step.
    void Update();
    // The battle scene of each view, in the pre-render step.
    void Draw();
    // The driver's 2D layer over the scene.
    void DrawOverlay();

    zuno::IMemoryAllocator* owner = nullptr;
    STaggedNode* screenNode = nullptr;
    // Runs since the UI's last update, which reads and zeroes it.
    std::uint32_t runCount = 0;
    std::uint32_t flagWord = 0;
    // 1 while the configured split-view layout applies, 0 while a single view is forced.
    std::int32_t layoutInForce = 1;
    // While set the scaled frame step is 0: the battle holds still behind the title card.
    std::int32_t stepFrozen = 0;
    std::int32_t hudHidden = 0;
};

// Creates the driver once; null on failure.
CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator);
void ReleaseStageFrameDriver();
CStageFrameDriver* GetStageFrameDriver();
