/*
 * Fades a colour filter over the captured scene, and provides a second effect that ends at once.
 * Start and StartReverse set the direction, Update moves the wipe's progress by the share of the
 * duration that has passed, and DrawFirst turns it into the filter's strength. Forward ends in
 * kFull and reverse in kIdle.
 */
#include "ui/fx/screen_wipe.h"

#include <numbers>

#include "math/scalar_math.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/render/screen_shader_quad.h"
#include "game/render/screen_shaders.h"

void CScreenWipe::Start() {
    // Update divides by the duration, so one near zero is refused. Progress is kept, so turning
    // round midway causes no jump.
    if (IsNearZero(duration)) return;
    state = kForward;
}

void CScreenWipe::StartReverse() {
    if (IsNearZero(duration)) return;
    state = kReverse;
}

void CScreenWipe::SetFull() {
    state = kFull;
    progress = 1.0f;
}

void CScreenWipe::Clear() {
    state = kIdle;
    progress = 0.0f;
}

bool CScreenWipe::Reset() {
    duration = kDefaultDuration;
    state = kReverse;
    // Running in reverse from 0, the wipe goes idle on its next update.
    progress = 0.0f;
    return true;
}

void CScreenWipe::Update(float seconds) {
    if (state == kForward) {
        progress += seconds / duration;
        if (progress >= 1.0f) {
            progress = 1.0f;
            state = kFull;
        }
    } else if (state == kReverse) {
        progress -= seconds / duration;
        if (progress <= 0.0f) {
            progress = 0.0f;
            state = kIdle;
        }
    }
}

void CScreenWipe::DrawFirst() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || !device->Begin2D()) return;
    // Without blending the filtered capture replaces the picture beneath; both settings go back on
    // before End2D.
    device->SetAlphaBlendEnable(0, 0);
    device->SetAlphaTestEnable(0);
    // Halfway, 1 - cos(45 degrees) gives 0.29, so the tone comes in slowly.
    const float strength = 1.0f - CosF(progress * std::numbers::pi_v<float> / 2.0f);
    // A sepia tone that deepens with the wipe.
    const float filter[6] = {strength, strength * 0.6f, 0.5f, -0.064f, 0.047f, 0.0f};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawRectWithColorFilter(GetScreenShaderBinder(kScreenColorFilterSlot), GetSceneCaptureTexture(), whole, rect,
                            filter, 0.0f);
    device->SetAlphaBlendEnable(0, 1);
    device->SetAlphaTestEnable(1);
    device->End2D();
}

void CScreenInstantFx::Start() {
    if (IsNearZero(duration)) return;
    // Progress is set only when starting from idle; an effect already under way keeps its value.
    if (state == kIdle) progress = 0.0f;
    state = kForward;
}

void CScreenInstantFx::StartReverse() {
    if (IsNearZero(duration)) return;
    if (state == kIdle) progress = 1.0f;
    state = kReverse;
}

void CScreenInstantFx::SetFull() {
    state = kFull;
    progress = 1.0f;
}

void CScreenInstantFx::Clear() {
    state = kIdle;
    progress = 0.0f;
}

// Whatever it was asked, it ends on its first update.
void CScreenInstantFx::Update(float /*seconds*/) {
    state = kIdle;
}
