#include "ui/fx/screen_fade.h"

#include "game/seams/seam_log.h"

namespace {
constexpr std::int32_t kSlotCount = 4;
}  // namespace

void CScreenFade::ResetLayout() {
    RecordSeamCall("CScreenFxManager::ResetLayout");
    slot = 0;
    mode = 1;
    duration = kDefaultDuration;
    colour = 0xFF000000u;
    state = kIdle;
    remaining = 0.0f;
}

bool CScreenFade::StartLayoutFade() {
    if (slot < 0 || slot >= kSlotCount) return false;
    RecordSeamCall("CScreenFxManager::SetSlot");
    state = kFadingOut;
    remaining = duration;
    return true;
}

void CScreenFade::FadeInTimed(float seconds) {
    RecordSeamCall("CScreenFxManager::FadeInTimed");
    state = kFadingIn;
    remaining = seconds;
}

void CScreenFade::FadeOutTimed(float seconds) {
    RecordSeamCall("CScreenFxManager::FadeOutTimed");
    state = kFadingOut;
    remaining = seconds;
}

bool CScreenFade::IsSlotBusy(std::int32_t slotIndex) const {
    return slotIndex == slot && state != kIdle;
}

void CScreenFade::Update(float seconds) {
    if (state == kIdle) return;
    remaining -= seconds;
    if (remaining <= 0.0f) {
        remaining = 0.0f;
        state = kIdle;
    }
}

CScreenFade* GetScreenFade() {
    static CScreenFade fade;
    return &fade;
}
