/*
 * Runs a filled rectangle's alpha up or down over time and links it for drawing. The start
 * operations choose a state and a rate, Update moves the alpha, and SetAlphaByte copies it into
 * the colour that DrawSecond hands to the fill.
 */
#include "ui/fx/screen_fade.h"

#include <algorithm>

#include "app/app_window.h"

namespace {
constexpr float kOpaque = 255.0f;
}  // namespace

void CScreenFade::Start() {
    if (IsNearZero(duration)) return;
    state = kForward;
    // The rate covers the remaining distance, so a fade begun halfway still takes the whole
    // duration: from 0 over 0.5 s it is 510 per second, from 127.5 it is 255.
    rate = (kOpaque - alpha) / duration;
    if (IsNearZero(rate)) {
        alpha = kOpaque;
        SetAlphaByte();
    }
}

void CScreenFade::StartReverse() {
    if (IsNearZero(duration)) return;
    state = kReverse;
    rate = alpha / duration;
    // Already at zero there is nothing to run; the state stays reverse until the next Update turns
    // it idle.
    if (IsNearZero(rate)) {
        alpha = 0.0f;
        SetAlphaByte();
    }
}

void CScreenFade::SetFull() {
    state = kFull;
    alpha = kOpaque;
    rate = 0.0f;
    SetAlphaByte();
}

void CScreenFade::Clear() {
    state = kIdle;
    alpha = 0.0f;
    rate = 0.0f;
    SetAlphaByte();
}

void CScreenFade::SetRect(const std::int32_t* rectangle) {
    CScreenFx::SetRect(rectangle);
    for (int i = 0; i < 4; ++i) fill.rect[i] = static_cast<float>(rectangle[i]);
}

bool CScreenFade::Reset() {
    duration = kDefaultDuration;
    state = kIdle;
    alpha = 0.0f;
    colour = 0;
    rate = 0.0f;
    fill.depth = 0.0f;
    fill.color = 0;
    const std::int32_t screen[4] = {0, 0, GetScreenWidth(), GetScreenHeight()};
    SetRect(screen);
    return true;
}

// The end state is reached on the update after the one that reaches the end value.
void CScreenFade::Update(float seconds) {
    if (state == kForward) {
        if (alpha >= kOpaque) {
            alpha = kOpaque;
            state = kFull;
        }
        // The bound stops a long frame from overshooting 255, which would not fit the alpha byte.
        alpha = std::min(kOpaque, alpha + rate * seconds);
        SetAlphaByte();
    } else if (state == kReverse) {
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            state = kIdle;
        }
        alpha = std::max(0.0f, alpha - rate * seconds);
        SetAlphaByte();
    }
}

void CScreenFade::DrawSecond() {
    fill.color = colour;
    LinkToUiDrawLayer(&fill, kLayer);
}

void CScreenFade::SetColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Red sits in the lowest byte and the alpha byte is kept, so recolouring does not disturb a
    // running fade.
    colour = (colour & 0xFF000000u) | red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}

void CScreenFade::SetAlphaByte() {
    colour = (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
}
