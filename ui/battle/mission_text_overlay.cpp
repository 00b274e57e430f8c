/*
 * Steps a page number on L1 or R1 from either of two pads, with a sound, starting from page 0 at
 * creation.
 */
#include "ui/battle/mission_text_overlay.h"

#include "app/pad_state.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"

std::int32_t CMissionTextOverlay::OnCreate() {
    RecordSeamCall("CMissionTextOverlay::OnCreate");
    page = 0;
    return 1;
}

void CMissionTextOverlay::OnDestroy() {
    RecordSeamCall("CMissionTextOverlay::OnDestroy");
    flags &= ~kFlagEnabled;
}

std::int32_t CMissionTextOverlay::OnUpdate(float /*step*/) {
    const std::uint32_t pressed = GetPadState(0).pressed | GetPadState(1).pressed;
    if ((pressed & (kPadL1 | kPadR1)) == 0) return 1;
    GetSeManager().PlaySeByCode(kPageCue);
    // Adding kPages - 1 keeps the dividend from going negative: page 0 gives (0 + 2 - 1) % 2 = 1.
    page = (pressed & kPadL1) != 0 ? (page + kPages - 1) % kPages : (page + 1) % kPages;
    return 1;
}

void CMissionTextOverlay::OnDraw(std::int32_t /*layer*/) {
    RecordSeamCall("CMissionTextOverlay::OnDraw");
}
