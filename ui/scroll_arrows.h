// Scroll arrows: the small window of bobbing arrows beside a list, a page switch or a value selector. Up to
// twelve arrow images chosen by a direction mask; the arrow on a side whose limit the watched value has
// reached disappears, a held button can show a pressed image, and an optional input step moves the value
// with two buttons. Owners rewrite the value and the limits whenever what they watch changes. Main thread
// only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CScrollArrows : public CMenuWindow {
public:
    static constexpr std::int32_t kArrowCount = 12;
    // Even bits: decrease arrows; odd bits: increase arrows (swapped by the reversed flag).
    static constexpr std::uint32_t kDecreaseArrows = 0x555;
    static constexpr std::uint32_t kIncreaseArrows = 0xAAA;
    static constexpr std::int32_t kNoLimit = -1;
    static constexpr std::int32_t kNoSound = -1;
    // No movement.
    static constexpr float kStillPeriod = 3.4028235e38f;

    // Copies the arrow images and pressed images from the UI atlas; answers 1.
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    // The input step; answers 1.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // A one-second bob of 12 pixels along the orientation.
    void ResetBob();
    // The arrow rectangles and the draw record's alpha for this moment of the bob.
    void Layout();
    // Moves the value with the two button masks when the input switch is set and the widget is fully active;
    // plays the cursor sound on a change and the limit sound on a press against a limit.
    void HandleInput();
    // Both false when neither limit is set.
    bool IsAtMin() const;
    bool IsAtMax() const;
    // Arrow k's group, as swapped by the reversed flag.
    bool IsDecreaseArrow(std::int32_t k) const;
    bool IsIncreaseArrow(std::int32_t k) const;
    // 0..1 through the bob: 1 at the start of each period, 0 half-way.
    float BobValue() const;

    // Not read by the widget; owners keep a value of their own here.
    std::int32_t ownerWord = 0;
    // 0: the pair lies and bobs along x; 1: along y.
    std::int32_t orientation = 0;
    // Along the axis from the decrease arrow to the increase arrow.
    std::int32_t spacing = 0;
    // Radians, each arrow about its centre.
    float angle = 0.0f;
    // Bit k shows arrow k.
    std::uint32_t directionMask = 12;
    std::int32_t lowerLimit = kNoLimit;
    std::int32_t upperLimit = kNoLimit;
    std::int32_t reversed = 0;
    // Bank x 128 + id, played when the input step pushes against a limit.
    std::int32_t limitSound = kNoSound;
    std::int32_t phase = 1;
    // Seconds.
    float period = kStillPeriod;
    float amplitudeX = 0.0f;
    float amplitudeY = 0.0f;
    std::int32_t restAlpha = 255;
    std::int32_t peakAlpha = 255;
    // When set, a held button shows the pressed image.
    std::int32_t pressedImages = 0;
    // When set, HandleInput works.
    std::int32_t inputEnabled = 0;
    std::uint32_t decreaseButtons = 0;
    std::uint32_t increaseButtons = 0;
    std::int32_t repeat = 1;
    std::int32_t wrap = 0;
    // Compared with the limits.
    std::int32_t value = 0;
    // Design-space positions, computed by Layout.
    SWindowRect rects[kArrowCount] = {};
    // UI atlas source rectangles; a negative width mirrors the image.
    SWindowRect images[kArrowCount] = {};
    SWindowRect pressed[kArrowCount] = {};
};
