// Least form: the camera is not placed from the shot nor follows its unit or blends to a new one, no scene
// contexts light it, no overlay effect is spawned, no render target is taken, and no panel or model pass is
// drawn; UpdateCamera, StartOverlayEffect, ApplyLight, DrawModels and DrawPanel record their names.
// A close-up view: one unit of a player seen by its own camera in a 2D panel that slides over the battle
// picture. Two of them, one per player, live for the whole run; the stage frame driver runs them.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"

class CEffectInstance;
class CUnit;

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

    // Refused (0) while active; else requests the view for the unit and answers 1.
    int Start(CUnit* unit, std::int32_t player, std::int32_t kind, std::uint16_t picture);
    // At the start of UpdateCamera: a requested view whose unit is no longer fresh becomes active and shown.
    int Activate();
    // The camera blends to `target` over `duration` seconds; the target carries the view's draw bit at once.
    void SwitchTarget(CUnit* target, float duration);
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
    // Kinds 4 and 5 are small side panels; the others replace the scene while shown.
    bool IsSmallPanel() const { return kind == 4 || kind == 5; }
    bool Has(std::uint16_t flag) const { return (flags & flag) != 0; }

    CUnit* unit = nullptr;
    zuno::S_CAMERA camera = {};
    zuno::S_CAMERA savedCamera = {};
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
};

// The close-up view of player 0 or 1; null for another player.
CCloseUpView* GetCloseUpView(std::int32_t player);
