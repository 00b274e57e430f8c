// A close-up view: one unit of a player seen by its own camera in a 2D panel that slides over the battle
// picture. Two of them, one per player, live for the whole run; the stage frame driver runs them.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/scene/camera.h"

class CEffectInstance;
class CUnit;

namespace zuno {
class CDX9Texture;
class CSceneContext;
}  // namespace zuno

class CCloseUpView {
public:
    // flags.
    static constexpr std::uint16_t kActive = 0x1;
    static constexpr std::uint16_t kShown = 0x2;
    static constexpr std::uint16_t kDone = 0x4;
    static constexpr std::uint16_t kRequested = 0x8;
    static constexpr std::uint16_t kSubmitted = 0x10;
    static constexpr std::uint16_t kFadingOut = 0x20;
    static constexpr std::uint16_t kLowFlags = 0x3F;
    static constexpr std::int32_t kKinds = 6;
    static constexpr std::uint16_t kNoPicture = 0xFFFF;
    // The panel slides in and out over this many seconds; a small panel stays this long.
    static constexpr float kSlideSeconds = 0.17f;
    static constexpr float kSmallPanelSeconds = 5.0f;

    // Where a panel corner lies, as fractions of the back buffer's width and height.
    struct SCorner {
        float x;
        float y;
    };
    // A panel's four corners (top-left, bottom-left, top-right, bottom-right) where it enters, rests and
    // leaves to.
    struct SPanelPath {
        SCorner enter[4];
        SCorner rest[4];
        SCorner leave[4];
    };
    static const SPanelPath kPanelPaths[kKinds];

    // Makes the two light contexts (0 when one cannot be made) and resets the view.
    int Initialize();
    // Lets the contexts go; a view still holding its target is ended first.
    void Release();
    // Refused (0) while active; else requests the view for the unit and answers 1.
    int Start(CUnit* unit, std::int32_t player, std::int32_t kind, std::uint16_t picture);
    // The camera blends to the unit over `duration` seconds of real time.
    void SwitchTarget(CUnit* unit, float duration);
    // At the start of UpdateCamera: a requested view whose unit is no longer fresh becomes active and shown.
    int Activate();
    void UpdateCamera(float step);
    void UpdateFade(float step);
    void StartOverlayEffect();
    void StopOverlayEffect();
    void End();
    // The frame driver keeps the live camera of each active view.
    void SaveCamera() { savedCamera = camera; }
    // The player's close-up models take this view's light.
    void ApplyLight(std::int32_t player);
    // The view's models into its panel target.
    void DrawModels();
    // The panel, in 2D.
    void DrawPanel();
    // The panel's corners in back-buffer pixels (x, y pairs, top-left, bottom-left, top-right, bottom-right)
    // for the kind at the progress, entering or leaving.
    static void PanelCorners(std::int32_t kind, float width, float height, float progress, bool leaving,
                             float* corners);
    // Kinds 4 and 5 are small side panels; the others replace the scene while shown.
    bool IsSmallPanel() const { return kind == 4 || kind == 5; }
    bool Has(std::uint16_t flag) const { return (flags & flag) != 0; }

    CUnit* unit = nullptr;
    zuno::S_CAMERA camera = {};
    zuno::S_CAMERA savedCamera = {};
    // What the effects of its player's view layer are seen through: the camera, copied in each frame.
    zuno::CCamera effectCamera;
    // Context 1 lights the unit from the camera; context 2 is the plain one.
    zuno::CSceneContext* contexts[2] = {};
    CEffectInstance* overlayEffect = nullptr;
    std::uint16_t flags = 0;
    float progress = 0.0f;
    float fadeTime = 0.0f;
    float switchDuration = -1.0f;
    float switchElapsed = -1.0f;
    CUnit* pendingUnit = nullptr;
    std::int32_t player = 0;
    std::int32_t kind = 0;
    std::uint16_t picture = kNoPicture;
    // The frame driver's target the panel shows (the view holds it while active); null for none.
    const zuno::CDX9Texture* renderTarget = nullptr;
};

// The close-up view of player 0 or 1; null for another player.
CCloseUpView* GetCloseUpView(std::int32_t player);
