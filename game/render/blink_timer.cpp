/*
 * Blink and cycle run only while the countdown is exactly 0; a negative countdown leads into that
 * state, a positive one past it to FLT_MAX.
 */
#include "game/render/blink_timer.h"

namespace {

constexpr float kBlink = 0.2f;
constexpr float kCycle = 0.3f;

}  // namespace

void UpdateBlinkTimer(CBlinkTimer& timer, float step) {
    if (timer.countdown == FLT_MAX) return;
    if (timer.countdown < 0.0f) {
        timer.countdown += step;
        if (timer.countdown >= 0.0f) timer.countdown = 0.0f;
    } else if (timer.countdown > 0.0f) {
        timer.countdown -= step;
        if (timer.countdown <= 0.0f) timer.countdown = FLT_MAX;
    }
    if (timer.countdown != 0.0f) return;
    if (timer.blink > 0.0f) {
        timer.blink -= step;
        // Left at 0, blink would match neither branch and stop flipping.
        if (timer.blink <= 0.0f) timer.blink = -kBlink;
    } else if (timer.blink < 0.0f) {
        timer.blink += step;
        if (timer.blink >= 0.0f) timer.blink = kBlink;
    }
    timer.cycle += step;
    if (timer.cycle > kCycle) timer.cycle = 0.0f;
}
