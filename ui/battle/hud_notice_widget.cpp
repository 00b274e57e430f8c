#include "ui/battle/hud_notice_widget.h"

#include <cstring>

#include "game/seams/seam_log.h"

namespace {
CHudNoticeWidget* g_widget = nullptr;
}  // namespace

void CHudNoticeWidget::ShowNotice(const char* shown, std::int32_t noticeId, float time) {
    RecordSeamCall("CHudNoticeWidget::ShowNotice");
    if (shown == nullptr) {
        text[0] = '\0';
        state = kStateHidden;
        id = kNoId;
        displayTime = kNoTimeLimit;
        return;
    }
    const std::size_t length = strnlen(shown, kTextBytes - 1);
    std::memcpy(text, shown, length);
    text[length] = '\0';
    id = noticeId;
    state = kStateOpening;
    displayTime = time > 0.0f ? time : kNoTimeLimit;
}

CHudNoticeWidget* GetHudNoticeWidget() {
    return g_widget;
}

void SetHudNoticeWidget(CHudNoticeWidget* widget) {
    g_widget = widget;
}
