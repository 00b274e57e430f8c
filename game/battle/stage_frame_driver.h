// Least form: the online half of the mission step (the global wait flag) is not run; most partners the frame
// calls are still least forms of their own.
// The per-frame battle driver: runs one battle frame on the main thread (the stage and its scene builder
// hand-off, the battle manager, cameras and mission), draws the battle scene and its overlays, and owns the
// battle's colour fade and the split-view layout.
#pragma once

#include <cstdint>

#include "draw2d/command_buffer_2d.h"

namespace zuno {
class CDX9Texture;
class IMemoryAllocator;
}
class CPlayerViewController;
class CPostEffectController;
class CUnit;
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
    // The game's 132 bytes, grown for the 64-bit pointers and the fade's 2D node.
    static constexpr std::int32_t kBytes = 192;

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
    // The driver's 2D layer over the scene: the fade, the event scene's caption, the paired move's cut-in
    // panels and the close-up panels.
    void DrawOverlay();
    // A white fade over the finisher effect's duration, and the finisher's slow-down on the unit.
    void StartWhiteFade(CUnit* unit);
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
    // The fade's node in the UI's overlay list.
    C2DFillCommand fadeNode;

private:
    // The scaled step of a frame of `step` seconds.
    float ScaleStep(float step, bool paused) const;
    // One view's scene passes into the target set.
    void DrawView(std::int32_t view);
    // View 1 (when both) and view 0 into the bound target set.
    void DrawViews(bool both);
    // The stage's frame and its two scene-builder hand-offs.
    void RunStageFrame(CPlayerViewController* view0, CPlayerViewController* view1);
    // The views of the frame: view 1 null when it takes no part.
    void SelectViews(CPlayerViewController*& view0, CPlayerViewController*& view1) const;
    void UpdateViewEnvironments(CPlayerViewController* const (&views)[2], bool paused);
    void BuildViewPasses(CPlayerViewController* const (&views)[2]);
    std::uint32_t EffectFlags() const;
    void UpdateEffects(CPlayerViewController* const (&views)[2], bool paused);
    // View 0 sets the listener; the second view of a two-player layout sets the sound system's remap.
    void SetSoundListener(const CPlayerViewController* view, bool secondView) const;
    // The HUD mode that follows `current` this frame.
    std::uint32_t NextHudMode(std::uint32_t current) const;
    // After a view's scene: its post-effect chain, then two effect layers.
    void RunPostEffects(std::int32_t view, std::int32_t firstLayer, std::int32_t secondLayer);
    // View 0's normal chain, then its running one-shots; false (nothing drawn) when no targets can be had.
    bool RunOneShotPostEffects(CPostEffectController& posts, zuno::CDX9Texture* scene);
};

static_assert(sizeof(CStageFrameDriver) <= CStageFrameDriver::kBytes);

// Creates the driver once; null on failure.
CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator);
void ReleaseStageFrameDriver();
CStageFrameDriver* GetStageFrameDriver();
// Whether view 1 takes part and its player's view record exists.
bool IsTwoViewDraw();

// The back-buffer size of the current resolution, latched into a global record.
struct SScreenSize {
    std::int32_t width;
    std::int32_t height;
};
const SScreenSize& GetScreenSize();

// Draw lends view 0 or 1 of the stage a target of the plain target pool for the frame and takes it back.
STaggedNode* LendStageViewTarget(std::int32_t view);
void ReturnStageViewTarget(std::int32_t view);
