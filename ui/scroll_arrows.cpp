/*
 * Draws arrows that bob apart and back, and can step a value with the pad. Owners set the value,
 * the limits and the button masks; OnUpdate may then move the value, and OnDraw calls Layout each
 * time to turn the clock into positions and alpha before it draws. The bob takes its time from
 * UiClock and not from the update step, so it does not depend on OnUpdate. OnCreate must run
 * first, since it fills the images that layout and drawing read.
 */
#include "ui/scroll_arrows.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/pad_state.h"
#include "game/sound/se_manager.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

constexpr float kTimeEpsilon = 1.1920929e-05f;
// UI atlas entries of arrows 0 to 11; arrow 9 is entry 58 mirrored.
constexpr std::int32_t kArrowEntries[CScrollArrows::kArrowCount] = {2, 1, 3, 4, 8, 5, 6, 7, 58, 58, 85, 87};
constexpr std::int32_t kMirroredArrow = 9;
constexpr std::int32_t kPressedEntries[][2] = {{10, 86}, {11, 88}};
constexpr float kResetPeriod = 1.0f;
constexpr float kResetAmplitude = 12.0f;
// Milliseconds that still fit the modulus.
constexpr float kLongestPeriodMs = 2147483520.0f;

SWindowRect EntryRect(std::int32_t entry) {
    const STextureSetEntry e = GetUiAtlas().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

bool IsOdd(std::int32_t k) {
    return (k & 1) != 0;
}

}  // namespace

std::int32_t CScrollArrows::OnCreate() {
    for (std::int32_t k = 0; k < kArrowCount; ++k) images[k] = EntryRect(kArrowEntries[k]);
    // Moved to the right edge before the width is negated: x 100 and width 32 become 132 and -32,
    // so the source in OnDraw runs from 132 back to 100 and comes out mirrored.
    images[kMirroredArrow].x += images[kMirroredArrow].width;
    images[kMirroredArrow].width = -images[kMirroredArrow].width;
    for (const auto& [arrow, entry] : kPressedEntries) pressed[arrow] = EntryRect(entry);
    return 1;
}

std::int32_t CScrollArrows::OnUpdate(float /*step*/) {
    HandleInput();
    return 1;
}

// Set the orientation first, because it decides which axis gets the 12 pixels.
void CScrollArrows::ResetBob() {
    period = kResetPeriod;
    phase = 0;
    amplitudeX = orientation == 0 ? kResetAmplitude : 0.0f;
    amplitudeY = orientation == 1 ? kResetAmplitude : 0.0f;
}

// The absolute cosine over half a turn per period. With a period of 1 s and the clock at 12.25 s,
// 12250 % 1000 leaves 250 ms and the result is about 0.71; at 500 ms it is 0.
float CScrollArrows::BobValue() const {
    // Avoids a division by a period of zero; a result of 0 means no offset and restAlpha.
    if (period < kTimeEpsilon) return 0.0f;
    const auto clockMs = static_cast<std::int64_t>(UiClock * 1000.0f);
    // A period too long for the millisecond count (the still period among them) never wraps, and one shorter
    // than a millisecond has no milliseconds into it.
    const float periodMs = period * 1000.0f;
    std::int64_t t = clockMs;
    if (periodMs < kLongestPeriodMs) {
        const auto whole = static_cast<std::int64_t>(periodMs);
        t = whole > 0 ? clockMs % whole : 0;
    }
    return std::fabs(std::cos(static_cast<float>(t) / 1000.0f / period * std::numbers::pi_v<float>));
}

void CScrollArrows::Layout() {
    const float c = BobValue();
    const auto offsetX = static_cast<std::int32_t>(orientation == 0 ? amplitudeX * c : 0.0f);
    const auto offsetY = static_cast<std::int32_t>(orientation == 1 ? amplitudeY * c : 0.0f);
    // Blends from restAlpha at c = 0 to peakAlpha at c = 1: 100 and 200 give 150 at c = 0.5.
    const auto alpha = static_cast<std::int32_t>((1.0f - c) * static_cast<float>(restAlpha) +
                                                 static_cast<float>(peakAlpha) * c);
    if (move != nullptr) {
        move->record.x = 0;
        move->record.y = 0;
        move->record.scale = 1.0f;
        move->record.angle = 0.0f;
        move->record.colour = 0x00FFFFFFu | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
    }
    const SWindowRect screen = GetScreenRect();
    for (std::int32_t k = 0; k < kArrowCount; ++k) {
        if ((directionMask & (1u << k)) == 0) continue;
        std::int32_t ax = screen.x;
        std::int32_t ay = screen.y;
        // Odd arrows take the far end and move outwards, even ones move the other way. With x 0,
        // spacing 200 and an offset of 12, arrow 2 lands at -12 and arrow 3 at 212. The reversed
        // flag has no part in this.
        if (IsOdd(k)) {
            (orientation == 0 ? ax : ay) += spacing;
            ax += offsetX;
            ay += offsetY;
        } else {
            ax -= offsetX;
            ay -= offsetY;
        }
        rects[k] = {ax, ay, std::abs(images[k].width), std::abs(images[k].height)};
    }
}

void CScrollArrows::OnDraw(std::int32_t drawLayer) {
    // Equal limits leave nothing to scroll. Two unset limits are equal as well but mean no limit,
    // so those arrows are still drawn.
    if (lowerLimit != kNoLimit && upperLimit != kNoLimit && lowerLimit == upperLimit) return;
    Layout();
    // Read after Layout, which writes the alpha for this moment into the record.
    const std::uint32_t colour = GetDrawRecord().colour;
    const CPadState& pad = GetPadState(player);
    const bool active = pressedImages != 0 && IsFullyActive();
    for (std::int32_t k = 0; k < kArrowCount; ++k) {
        if ((directionMask & (1u << k)) == 0) continue;
        const bool decrease = IsDecreaseArrow(k);
        if ((decrease && IsAtMin()) || (!decrease && IsAtMax())) continue;
        const bool held = (pad.held & (decrease ? decreaseButtons : increaseButtons)) != 0;
        const SWindowRect& image = active && held ? pressed[k] : images[k];
        const SWindowRect& rect = rects[k];
        const S2DRect destination = {static_cast<float>(rect.x), static_cast<float>(rect.y),
                                     static_cast<float>(rect.x + rect.width),
                                     static_cast<float>(rect.y + rect.height)};
        DrawSpriteRotatedAbout(GetUiAtlas().texture, destination, angle,
                               {image.x, image.y, image.x + image.width, image.y + image.height},
                               (destination.x0 + destination.x1) * 0.5f,
                               (destination.y0 + destination.y1) * 0.5f, &colour, drawLayer, 0);
    }
}

void CScrollArrows::HandleInput() {
    if (inputEnabled == 0 || !IsFullyActive() || (move != nullptr && move->running != 0)) return;
    std::int32_t next = value;
    if (ClampCursorByPad(&next, lowerLimit, upperLimit, player, decreaseButtons, increaseButtons, repeat,
                         wrap, 1) != 0) {
        if (next >= lowerLimit && next <= upperLimit) value = next;
        GetSeManager().PlaySe(0, 0, 1);
        return;
    }
    const std::uint32_t pressedNow = GetPadState(player).pressed;
    // Reached when the pad step reported no change, so a press at a limit can have its own sound.
    const bool pushedDown = value == lowerLimit && (pressedNow & decreaseButtons) != 0;
    const bool pushedUp = value == upperLimit && (pressedNow & increaseButtons) != 0;
    if ((pushedDown || pushedUp) && limitSound != kNoSound)
        GetSeManager().PlaySeByCode(static_cast<std::uint32_t>(limitSound));
}

bool CScrollArrows::IsAtMin() const {
    // Without this test a value of -1 would equal the unset limit and hide the arrow.
    if (lowerLimit == kNoLimit && upperLimit == kNoLimit) return false;
    return value == lowerLimit;
}

bool CScrollArrows::IsAtMax() const {
    if (lowerLimit == kNoLimit && upperLimit == kNoLimit) return false;
    return value == upperLimit;
}

bool CScrollArrows::IsDecreaseArrow(std::int32_t k) const {
    // Reversing swaps the limit and the buttons an arrow answers to. The range check below keeps
    // the shift within the twelve bits in use.
    const std::uint32_t group = reversed != 0 ? kIncreaseArrows : kDecreaseArrows;
    return k >= 0 && k < kArrowCount && (group & (1u << k)) != 0;
}

bool CScrollArrows::IsIncreaseArrow(std::int32_t k) const {
    const std::uint32_t group = reversed != 0 ? kDecreaseArrows : kIncreaseArrows;
    return k >= 0 && k < kArrowCount && (group & (1u << k)) != 0;
}
