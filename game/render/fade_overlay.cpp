/*
 * Runs a timed colour fade whose direction is the sign of its timer. StartFade sets timer,
 * duration and start alpha, or passes the command to the screen fade service; Update then moves
 * the timer towards 0 and copies the resulting alpha into the drawn colour.
 */
#include "game/render/fade_overlay.h"

#include "app/app_window.h"
#include "game/render/screen_fade_service.h"

namespace {

constexpr float kFramesPerSecond = 60.0f;

}  // namespace

void CFadeOverlay::Initialize() {
    timer = 0.0f;
    alpha = 0;
    word = 0;
    rect[0] = 0.0f;
    rect[1] = 0.0f;
    rect[2] = static_cast<float>(GetScreenWidth());
    rect[3] = static_cast<float>(GetScreenHeight());
}

void CFadeOverlay::TakeTarget() {
    colour[0] = target[0];
    colour[1] = target[1];
    colour[2] = target[2];
    colour[3] = alpha;
}

void CFadeOverlay::StartFade(std::int32_t frames, int ownOverlay, int fadeIn, std::uint8_t c0, std::uint8_t c1,
                             std::uint8_t c2) {
    if (ownOverlay != 0) {
        const float seconds = static_cast<float>(frames) * kFrameSeconds;
        timer = fadeIn != 0 ? seconds : -seconds;
        // Duration keeps the timer's sign, so timer / duration falls from 1 to 0 in both
        // directions.
        duration = timer;
        alpha = fadeIn != 0 ? 255 : 0;
        target[0] = c0;
        target[1] = c1;
        target[2] = c2;
        TakeTarget();
        return;
    }
    // The three colour bytes are not used on this path.
    IScreenFadeService* screen = GetScreenFadeService();
    if (screen == nullptr) return;
    screen->SetFadeLayerCovered(fadeIn);
    screen->StartFadeLayer(static_cast<float>(frames) / kFramesPerSecond, fadeIn != 0 ? 0 : 1);
}

void CFadeOverlay::Update(float step) {
    if (timer > 0.0f) {
        timer -= step;
        if (timer <= 0.0f) {
            alpha = 0;
            timer = 0.0f;
        } else {
            alpha = static_cast<std::uint8_t>(static_cast<std::int32_t>(timer / duration * 255.0f));
        }
    } else if (timer < 0.0f) {
        timer += step;
        if (timer >= 0.0f) {
            alpha = 255;
            timer = 0.0f;
        } else {
            // The complement turns the remaining share into 255 minus it: halfway, 127 becomes
            // 128.
            alpha = static_cast<std::uint8_t>(~static_cast<std::int32_t>(timer / duration * 255.0f));
        }
    } else {
        return;
    }
    TakeTarget();
}
