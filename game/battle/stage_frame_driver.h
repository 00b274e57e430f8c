// Least form: the battle manager's online states and name plates, close-up views, roster phases, model
// motions and passes, effect views, post-effect views, ocean, shader time, sound listener, HUD mode word,
// Draw's target lending, pass preparation and post-effect chain, and the overlay's fade node are not run
// yet; those steps record their names in order.
// The per-frame battle driver: runs one battle frame on the main thread (the stage and its scene builder
// hand-off, the battle manager, cameras and mission), draws the battle scene and its overlays, and owns the
// battle's colour fade and the split-view layout.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CSceneEnvironmentController;
struct STaggedNode;

// A viewport in back-buffer pixels.
struct SViewport {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// What a split-view layout gives the two views.
struct SViewLayout {
    static constexpr std::int32_t kEntryCount = 9;
    // The nine viewports of a W x H back buffer; `views` names the pair in use.
    SViewport entries[kEntryCount];
    std::int32_t views[2];
    // 0 when view 1 is disabled.
    std::int32_t secondView;
    float aspect;
};

// The layout (0..3) on a W x H back buffer; 4 keeps view 0's entry 0, no view 1, aspect 8/9; others as 0.
SViewLayout ResolveViewLayout(std::int32_t layout, std::int32_t width, std::int32_t height);

class CStageFrameDriver {
public:
    static constexpr std::int32_t kBytes = 132;

    // Sets a battle up: the layout in force, no freeze, fade or close-up, the draw preset from the argument,
    // and the target set taken when none is held. 0 when the render-target list does not exist.
    int Begin(std::int32_t drawPreset);
    // After a device reset: takes the target set again when none is held.
    void ReacquireTarget();
    // Before a device reset: gives the target set back.
    void ReleaseTarget();
    // One battle frame on the main thread.
    void Update();
    // The battle scene of each view, in the pre-render step.
    void Draw();
    // The driver's 2D layer over the scene: the fade.
    void DrawOverlay();
    // 0 restores the configured layout, 1 forces a single view; others do nothing.
    void SetViewLayout(std::int32_t mode);
    // The fade of one frame; `finisherRunning` holds the fade's end.
    void StepFade(float realStep, bool paused, bool finisherRunning);
    // Whether view 1 takes part: the configured layout with a second local player, or a forced single view
    // with the battle's two views.
    bool SecondViewTakesPart() const;

    zuno::IMemoryAllocator* owner = nullptr;
    float fadeDuration = 0.0f;
    float fadeElapsed = 0.0f;
    // ARGB; the fade recomputes its alpha byte.
    std::uint32_t fadeColour = 0;
    // 1 while the configured split-view layout applies, 0 while a single view is forced.
    std::int32_t layoutInForce = 1;
    // Set while a full-screen close-up replaces the scene draw.
    std::int32_t closeUpFullScreen = 0;
    // While set the scaled frame step is 0: the battle holds still behind the title card.
    std::int32_t stepFrozen = 0;
    // While set the views' environment controllers take the unscaled step.
    std::int32_t viewsUseRealStep = 0;
    // 1 each frame of an online battle.
    std::int32_t onlineFrame = 0;
    std::int32_t hudHidden = 0;
    // 1 selects draw preset 1 for the model passes.
    std::int32_t drawPreset = 0;
    std::int32_t reserved = 0;
    // The render-target set the scene is drawn into; null while none is held.
    STaggedNode* targetSet = nullptr;
    // The steps of the last frame: the real step, and the scaled one (0 while paused or frozen).
    float realStep = 0.0f;
    float scaledStep = 0.0f;
    // Runs since the UI's last update, which reads and zeroes it.
    std::uint32_t runCount = 0;
    std::uint32_t flagWord = 0;

private:
    // The scaled step of a frame of `step` seconds.
    float ScaleStep(float step, bool paused) const;
    // One view's scene passes into the target set.
    void DrawView(std::int32_t view);
    // The stage's frame and its two scene-builder hand-offs.
    void RunStageFrame(CSceneEnvironmentController* view0, CSceneEnvironmentController* view1);
};

static_assert(sizeof(CStageFrameDriver) <= CStageFrameDriver::kBytes);

// Creates the driver once; null on failure.
CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator);
void ReleaseStageFrameDriver();
CStageFrameDriver* GetStageFrameDriver();
// Whether view 1 takes part and its player's view record exists.
bool IsTwoViewDraw();
