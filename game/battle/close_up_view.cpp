#include "game/battle/close_up_view.h"

#include "app/spine/game_system_manager.h"
#include "app/math/trigonometry.h"
#include "game/battle/stage_frame_driver.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"

namespace {
// Progress of a panel that has not begun to slide in.
constexpr float kProgressAtStart = 1.5f;
// The overlay effect stops halfway through the slide out.
constexpr float kOverlayStopSeconds = 0.085f;
constexpr float kHalfPi = 1.5707964f;
// A unit's model carries the close-up bit of the player whose view shows it.
constexpr std::uint32_t kCloseUpBit[2] = {0x4000, 0x40000};

float SlideProgress(float seconds) {
    return FastSin(seconds / CCloseUpView::kSlideSeconds * kHalfPi);
}
}  // namespace

int CCloseUpView::Start(CUnit* target, std::int32_t forPlayer, std::int32_t panelKind, std::uint16_t pictureId) {
    if (Has(kActive)) return 0;
    flags = static_cast<std::uint16_t>((flags | kRequested) & ~kFadingOut);
    unit = target;
    progress = kProgressAtStart;
    fadeTime = 0.0f;
    switchElapsed = -1.0f;
    switchDuration = -1.0f;
    pendingUnit = nullptr;
    player = forPlayer >= 2 ? 0 : forPlayer;
    kind = panelKind >= kKinds ? 0 : panelKind;
    picture = pictureId;
    if (!IsSmallPanel()) {
        if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->closeUpFullScreen = 1;
    }
    return 1;
}

int CCloseUpView::Activate() {
    if (!Has(kRequested) || unit == nullptr || unit->stateFlags.HasAny(0, CUnit::kState1Fresh)) return 0;
    flags = static_cast<std::uint16_t>((flags & ~kRequested) | kActive | kShown);
    camera.aspect = 16.0f / 9.0f;
    return 1;
}

void CCloseUpView::SwitchTarget(CUnit* target, float duration) {
    if (target != nullptr && player >= 0 && player < 2) {
        for (SUnitModelFrameFlags& half : target->model.frameFlags) half.flags |= kCloseUpBit[player];
    }
    pendingUnit = target;
    switchDuration = duration;
    switchElapsed = 0.0f;
}

void CCloseUpView::UpdateCamera(float) {
    Activate();
    if (!Has(kActive) || Has(kDone)) return;
    RecordSeamCall("CCloseUpView::UpdateCamera");
}

void CCloseUpView::UpdateFade(float step) {
    if (Has(kDone)) return;
    if (IsSmallPanel() && !Has(kFadingOut) && fadeTime >= kSmallPanelSeconds) {
        flags |= kFadingOut;
        fadeTime = 0.0f;
    }
    fadeTime += step;
    if (Has(kFadingOut)) {
        if (fadeTime >= kOverlayStopSeconds) StopOverlayEffect();
        if (fadeTime < kSlideSeconds) {
            progress = SlideProgress(fadeTime);
        } else {
            progress = 0.0f;
            End();
        }
        return;
    }
    progress = fadeTime < kSlideSeconds ? SlideProgress(fadeTime) : 1.0f;
}

void CCloseUpView::StartOverlayEffect() {
    if (IsSmallPanel()) return;
    if (Has(kDone)) {
        StopOverlayEffect();
        return;
    }
    if (overlayEffect == nullptr && !Has(kFadingOut) && fadeTime > 0.0f)
        RecordSeamCall("CCloseUpView::StartOverlayEffect");
}

void CCloseUpView::StopOverlayEffect() {
    overlayEffect = nullptr;
}

void CCloseUpView::End() {
    if (unit != nullptr && unit->IsActive() && player >= 0 && player < 2) {
        for (SUnitModelFrameFlags& half : unit->model.frameFlags) half.flags &= ~kCloseUpBit[player];
        unit->stateFlags.words[1] &= ~CUnit::kState1CloseUp;
    }
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->closeUpFullScreen = 0;
    flags &= static_cast<std::uint16_t>(~kLowFlags);
    StopOverlayEffect();
}

void CCloseUpView::ApplyLight(std::int32_t) {
    RecordSeamCall("CCloseUpView::ApplyLight");
}

void CCloseUpView::DrawModels() {
    RecordSeamCall("CCloseUpView::DrawModels");
}

void CCloseUpView::DrawPanel() {
    RecordSeamCall("CCloseUpView::DrawPanel");
}

CCloseUpView* GetCloseUpView(std::int32_t player) {
    CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr || player < 0 || player >= CGameSystemManager::kPlayerCount) return nullptr;
    return &system->closeUpViews[player];
}
