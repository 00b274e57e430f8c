// The animated background behind the menus, one of the UI resource group sets: a crop of a large backdrop
// picture stretched over the screen that pans and zooms when the mode changes, banners drifting across from
// the left and a frame of four corner ornaments fading in and out. Scene states choose the mode; the
// application's update steps it and its render draws it first in its 2D pass. Loaded on the "CStateMenuLoad"
// worker thread while the main thread reads the loaded flag; everything else on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CMenuBackground {
public:
    // Mode 0 shows nothing; 1 and 2 the whole picture with drifting banners; 3 and 4 a zoomed part of it.
    static constexpr std::int32_t kModeCount = 5;
    static constexpr std::int32_t kElementCount = 6;
    static constexpr std::int32_t kBackdrop = 0;
    static constexpr std::int32_t kFirstBanner = 1;
    static constexpr std::int32_t kLastBanner = 4;
    static constexpr std::int32_t kCornerFrame = 5;
    // Banner kind of a banner that has left the screen.
    static constexpr std::int32_t kBannerGone = 5;

    enum EPhase : std::int32_t { kSteady = 0, kFadingIn = 1, kFadingOut = 2 };

    struct SElement {
        std::int32_t active;
        std::int32_t kind;
        std::int32_t phase;
        float timer;  // frames
        float x;
        float y;
    };
    // Pixels of the backdrop picture.
    struct SRect {
        std::int32_t left;
        std::int32_t top;
        std::int32_t right;
        std::int32_t bottom;
    };

    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    // Loads the picture file once (a missing file leaves it null); then back to mode 0 at once. 1.
    int Load();
    // Drops the picture; then back to mode 0 at once.
    void Release();
    // Starts the move to the mode's crop and its banners and corners; nothing for the current mode or a mode
    // outside 0..4. The first mode after 0 starts without a pan.
    void SetMode(std::int32_t newMode);
    // Steps the six elements by step frames; 0, changing nothing, when not loaded or in mode 0, else 1.
    int Update(float step);
    // Queues the active elements and flushes them, so that they lie under everything drawn after; nothing
    // when not loaded or in mode 0.
    void Draw();
    // The current crop of the picture over the whole screen, when the backdrop is visible.
    void DrawBackdrop() const;
    void ResetElements();

    std::atomic<std::int32_t> loaded{0};
    zuno::CDX9TexContext* image = nullptr;
    std::int32_t mode = 0;
    std::int32_t backdropVisible = 1;
    // While set, idle banners may start.
    std::int32_t spawn = 0;
    SElement elements[kElementCount] = {};
    float transitionTimer = 0.0f;  // frames
    SRect from = {};
    SRect to = {};

private:
    void ResetToModeZero();
    void DrawBanner(const SElement& banner) const;
    void DrawCorners(const SElement& frame) const;
};

CMenuBackground& GetMenuBackground();
