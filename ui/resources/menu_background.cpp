/*
 * Animates six element slots, a backdrop, four banners and a corner frame, all drawn from one
 * picture file. SetMode starts the pan between two crops and sets phases and timers; Update
 * advances them by frames, and Draw turns them into sprites in slot order. Mode 0 is the resting
 * state in which Update and Draw do nothing, and both Load and Release fall back to it. The loaded
 * flag guards the picture pointer: it is set after the pointer is stored and cleared before the
 * picture is dropped.
 */
#include "ui/resources/menu_background.h"

#include <algorithm>

#include "app/application.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"

namespace {

constexpr std::uint32_t kPictureFileId = 3564;
constexpr std::int32_t kLayer = 2;
// Textures of the picture file: the backdrop, three banners by kind, the corner ornament.
constexpr std::int32_t kCornerTexture = 4;

// The crops are all 16:9 (1664 x 936, 1024 x 576 and 384 x 216) and share the centre (856, 480),
// so the picture is not distorted on the screen and a mode change looks like a pure zoom.
constexpr CMenuBackground::SRect kModeRects[CMenuBackground::kModeCount] = {{24, 12, 1688, 948},
                                                                            {24, 12, 1688, 948},
                                                                            {24, 12, 1688, 948},
                                                                            {344, 192, 1368, 768},
                                                                            {664, 372, 1048, 588}};

// Pan length in frames: mode 4 zooms in over twice the time.
constexpr float kTransitionFrames = 30.0f;
constexpr float kZoomFrames = 60.0f;
constexpr float kFadeFrames = 30.0f;

// Banner sizes by kind 1 to 3 (index 0 unused).
constexpr std::int32_t kBannerWidths[4] = {0, 1024, 544, 512};
constexpr std::int32_t kBannerHeights[4] = {0, 240, 240, 172};
constexpr float kBannerDrift = 0.5f;    // pixels per frame, rightwards
constexpr float kBannerFlyAway = 4.0f;  // pixels per frame while fading out
constexpr std::int32_t kBannerStartXRange = 1080;
constexpr std::int32_t kBannerYRange = 620;

constexpr std::int32_t kCornerWidth = 512;
constexpr std::int32_t kCornerHeight = 304;
// How far the corners move out while they fade.
constexpr float kCornerShiftX = 256.0f;
// Both shifts are half the ornament's size, so a corner has slid halfway off the screen by the
// time it is fully transparent.
constexpr float kCornerShiftY = 152.0f;

CMenuBackground g_menuBackground;

// Kinds start at 1 because the kind is both the index into the banner size tables and the texture
// number in the picture file, where texture 0 is the backdrop.
std::int32_t RandomKind() {
    return RandomBelow(3) + 1;
}

// Truncated to an alpha byte, held to 0..255.
std::uint32_t FadeAlpha(float timer) {
    // The timer measures distance from fully visible: 0 is opaque, 15 gives 127 and 30 is
    // transparent. Fading out counts it up and fading in counts it down.
    const float alpha = (1.0f - timer / kFadeFrames) * 255.0f;
    if (!(alpha > 0.0f)) return 0;
    return alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha);
}

// White with the alpha, bytes R, G, B, A in memory order.
std::uint32_t White(std::uint32_t alpha) {
    return 0x00FFFFFFu | (alpha << 24);
}

}  // namespace

int CMenuBackground::Load() {
    if (IsLoaded() == 0) {
        image = LoadTextureFile(kPictureFileId);
        // The release store pairs with the acquire load in IsLoaded, so a thread that sees 1 also
        // sees the image pointer written before it.
        loaded.store(1, std::memory_order_release);
    }
    // This also runs when the picture was already loaded, so calling Load on a running background
    // stops it.
    if (mode != 0) ResetToModeZero();
    return 1;
}

void CMenuBackground::Release() {
    if (IsLoaded() != 0) {
        loaded.store(0, std::memory_order_release);
        if (image != nullptr) image->Release();
        image = nullptr;
    }
    // If the old mode stayed, choosing that same mode after the next Load would return early in
    // SetMode and start nothing.
    if (mode != 0) ResetToModeZero();
}

void CMenuBackground::ResetToModeZero() {
    mode = 0;
    ResetElements();
    from = to = kModeRects[0];
    transitionTimer = 0.0f;
    spawn = 0;
}

void CMenuBackground::ResetElements() {
    std::fill(std::begin(elements), std::end(elements), SElement{});
}

void CMenuBackground::SetMode(std::int32_t newMode) {
    if (newMode == mode || newMode < 0 || newMode >= kModeCount) return;
    const std::int32_t previous = mode;
    // The new pan starts from the previous mode's target crop, whether or not the previous pan had
    // finished.
    from = to;
    mode = newMode;
    transitionTimer = kTransitionFrames;
    SElement& corners = elements[kCornerFrame];
    switch (newMode) {
        case 0:
            // Leaves at once because the reset has already set the mode, both crops and the timer.
            ResetToModeZero();
            return;
        case 1:
            elements[kBackdrop].active = 1;
            // Coming from an empty screen, the banners are scattered over it straight away. From
            // other modes the active ones carry on and idle slots refill from the left edge.
            if (previous == 0) {
                for (std::int32_t i = kFirstBanner; i <= kLastBanner; ++i) {
                    SElement& banner = elements[i];
                    banner.active = 1;
                    banner.kind = RandomKind();
                    banner.x = static_cast<float>(RandomBelow(kBannerStartXRange));
                    banner.y = static_cast<float>(RandomBelow(kBannerYRange));
                }
            }
            // Fading in starts at the transparent end of the timer. From mode 0 the slot is
            // zeroed, steady with timer 0, so the corners appear opaque at once.
            if (previous == 2 || previous == 3) {
                corners.phase = kFadingIn;
                corners.timer = kFadeFrames;
            }
            corners.active = 1;
            spawn = 1;
            break;
        case 2:
            elements[kBackdrop].active = 1;
            // Only the corners leave in mode 2; banners already on their way keep drifting.
            if (corners.active != 0) {
                corners.phase = kFadingOut;
                corners.timer = 0.0f;
            }
            spawn = 1;
            break;
        default:
            elements[kBackdrop].active = 1;
            if (corners.active != 0) {
                corners.phase = kFadingOut;
                corners.timer = 0.0f;
            }
            for (std::int32_t i = kFirstBanner; i <= kLastBanner; ++i) {
                // Idle slots must not be marked as fading: a spawn in Update does not set the
                // phase, so a banner started in such a slot would fade out immediately.
                if (elements[i].active == 0) continue;
                elements[i].phase = kFadingOut;
                elements[i].timer = 0.0f;
            }
            spawn = 0;
            if (newMode == 4) transitionTimer = kZoomFrames;
            break;
    }
    to = kModeRects[newMode];
    // There is no earlier view to pan from after mode 0, so the target crop shows from the first
    // frame. This has to come after the switch and the assignment of the target, since it
    // overrides both the start crop and the timer.
    if (previous == 0) {
        from = to;
        transitionTimer = 0.0f;
    }
}

int CMenuBackground::Update(float step) {
    if (IsLoaded() == 0 || mode <= 0 || mode >= kModeCount) return 0;
    transitionTimer = elements[kBackdrop].active != 0 ? std::max(0.0f, transitionTimer - step) : 0.0f;

    for (std::int32_t i = kFirstBanner; i <= kLastBanner; ++i) {
        SElement& banner = elements[i];
        if (banner.active != 0) {
            if (banner.phase == kFadingOut) {
                banner.timer += step;
                if (banner.timer > kFadeFrames) {
                    banner.active = 0;
                    // Back to steady with timer 0, so that the slot's next banner starts opaque
                    // and drifting.
                    banner.phase = kSteady;
                    banner.timer = 0.0f;
                } else {
                    // Away from the centre of the screen.
                    banner.x +=
                        banner.x >= kDesignWidth / 2.0f ? kBannerFlyAway * step : -kBannerFlyAway * step;
                }
            } else {
                // At half a pixel per frame, a banner of kind 1 takes 4608 frames from x = -1024
                // to the right edge at 1280.
                banner.x += kBannerDrift * step;
                if (banner.x >= kDesignWidth) {
                    // The kind lies outside 1..3, which DrawBanner refuses, until a spawn picks a
                    // new one.
                    banner.kind = kBannerGone;
                    banner.active = 0;
                }
            }
        } else if (spawn != 0 && RandomBelow(4) == 0) {
            // One chance in four per frame; the banner starts just off the left edge.
            banner.active = 1;
            // The kind has to be picked first, since the start position depends on its width: kind
            // 2 starts at -544.
            banner.kind = RandomKind();
            banner.x = static_cast<float>(-kBannerWidths[banner.kind]);
            banner.y = static_cast<float>(RandomBelow(kBannerYRange));
        }
    }

    SElement& corners = elements[kCornerFrame];
    // The timer falls from 30 to 0, so DrawCorners plays the fade-out backwards: the ornaments
    // slide in while they become opaque.
    if (corners.phase == kFadingIn) {
        corners.timer -= step;
        if (corners.timer < 0.0f) {
            corners.active = 1;
            corners.timer = 0.0f;
            corners.phase = kSteady;
        }
    } else if (corners.phase == kFadingOut) {
        corners.timer += step;
        if (corners.timer > kFadeFrames) {
            corners.active = 0;
            corners.timer = 0.0f;
            corners.phase = kSteady;
        }
    }
    return 1;
}

void CMenuBackground::Draw() {
    if (IsLoaded() == 0 || mode <= 0 || mode >= kModeCount) return;
    // Slot order is drawing order: the backdrop first, the banners over it and the corners on top.
    for (std::int32_t i = 0; i < kElementCount; ++i) {
        const SElement& element = elements[i];
        if (element.active == 0) continue;
        if (i == kBackdrop)
            DrawBackdrop();
        else if (i == kCornerFrame)
            DrawCorners(element);
        else
            DrawBanner(element);
    }
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) Flush2DCommands(device);
}

void CMenuBackground::DrawBackdrop() const {
    if (backdropVisible == 0) return;
    SRect crop = to;
    if (transitionTimer > 0.0f) {
        // Runs from 1 at the start crop to 0 at the target. The divisor must match the length
        // SetMode gave the timer, or the pan would not begin at the start crop. Halfway from mode
        // 1 to 3, the left edge is 344 - 320 x 0.5 = 184 and the right edge is 1368 + 320 x 0.5 =
        // 1528.
        const float t = transitionTimer / (mode == 4 ? kZoomFrames : kTransitionFrames);
        const auto edge = [t](std::int32_t target, std::int32_t start) {
            return static_cast<std::int32_t>(static_cast<float>(target) -
                                             static_cast<float>(target - start) * t);
        };
        crop = {edge(to.left, from.left), edge(to.top, from.top), edge(to.right, from.right),
                edge(to.bottom, from.bottom)};
    }
    DrawSprite(image, {0.0f, 0.0f, kDesignWidth, kDesignHeight},
               {crop.left, crop.top, crop.right - crop.left, crop.bottom - crop.top}, nullptr, kLayer, 0, 1);
}

void CMenuBackground::DrawBanner(const SElement& banner) const {
    if (banner.kind < 1 || banner.kind > 3) return;
    const std::int32_t width = kBannerWidths[banner.kind];
    const std::int32_t height = kBannerHeights[banner.kind];
    // Positions are cut to whole pixels, so at a step of 1 the drift shows as one pixel every
    // second frame.
    const auto x = static_cast<std::int32_t>(banner.x);
    const auto y = static_cast<std::int32_t>(banner.y);
    const std::uint32_t color = White(FadeAlpha(banner.timer));
    DrawSprite(image,
               {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                static_cast<float>(y + height)},
               {0, 0, width, height}, &color, kLayer, banner.kind, 1);
}

void CMenuBackground::DrawCorners(const SElement& frame) const {
    const float t = frame.timer;
    const std::uint32_t color = White(FadeAlpha(t));
    // The outward shift follows the same timer as the alpha: at 15 frames the corners are 128
    // pixels out sideways and 76 vertically, and at 0 they sit flush with the screen edges.
    const float b = static_cast<float>(static_cast<std::int32_t>(t / kFadeFrames * kCornerShiftX));
    const float c = static_cast<float>(static_cast<std::int32_t>(t / kFadeFrames * kCornerShiftY));
    const float w = kCornerWidth;
    const float h = kCornerHeight;
    const float right = kDesignWidth;
    const float bottom = kDesignHeight;
    // A right edge left of the left one, or a bottom above the top, mirrors the ornament.
    const S2DRect corners[4] = {
        {-b, -c, w - b, h - c},
        {right + b, -c, right - w + b, h - c},
        {-b, bottom + c, w - b, bottom - h + c},
        {right + b, bottom + c, right - w + b, bottom - h + c},
    };
    for (const S2DRect& corner : corners)
        DrawSpriteByCorners(image, corner, {0, 0, kCornerWidth, kCornerHeight}, &color, kLayer,
                            kCornerTexture);
}

CMenuBackground& GetMenuBackground() {
    return g_menuBackground;
}
