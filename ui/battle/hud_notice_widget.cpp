#include "ui/battle/hud_notice_widget.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "ui/battle/battle_hud.h"

// The image is written with the host's byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

// Offsets in the save image.
constexpr std::size_t kStateAt = 4;
constexpr std::size_t kTimeAt = 8;
constexpr std::size_t kShownTimeAt = 12;
constexpr std::size_t kSlideAt = 16;
constexpr std::size_t kTransparencyAt = 20;
constexpr std::size_t kTextAt = 24;
constexpr std::size_t kTimerWordsAt = kTextAt + CHudNoticeWidget::kTextBytes;
constexpr std::size_t kDisplayTimeAt = kTimerWordsAt + CHudNoticeWidget::kTimerWordBytes;
constexpr std::size_t kIdAt = kDisplayTimeAt + 4;
static_assert(kIdAt + 4 == CHudNoticeWidget::kImageBytes);

void Put(std::uint8_t* at, const void* value, std::size_t bytes) {
    std::memcpy(at, value, bytes);
}

float FiniteOr(float value, float fallback) {
    return value == value && value - value == 0.0f ? value : fallback;
}

}  // namespace

int CHudNoticeWidget::Init(std::int32_t slots, std::int32_t owner) {
    x = kStartX;
    y = kStartY;
    alpha = 1.0f;
    player = owner;
    slotCount = slots;
    state = kStateHidden;
    time = 0.0f;
    shownTime = 0.0f;
    slide = kSlideOut;
    transparency = kTransparent;
    text[0] = '\0';
    displayTime = kNoTimeLimit;
    id = kNoId;
    return 1;
}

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

void CHudNoticeWidget::CloseNotice() {
    RecordSeamCall("CHudNoticeWidget::CloseNotice");
    if (state == kStateOpening || state == kStateShown) state = kStateClosing;
}

std::uint8_t* SaveNoticeState(CHudNoticeWidget* notice, std::uint8_t* position) {
    if (notice == nullptr || position == nullptr) return position;
    notice->saveMarker = CHudNoticeWidget::kSaveMarker;
    Put(position, &notice->saveMarker, 4);
    Put(position + kStateAt, &notice->state, 4);
    Put(position + kTimeAt, &notice->time, 4);
    Put(position + kShownTimeAt, &notice->shownTime, 4);
    Put(position + kSlideAt, &notice->slide, 4);
    Put(position + kTransparencyAt, &notice->transparency, 4);
    Put(position + kTextAt, notice->text, CHudNoticeWidget::kTextBytes);
    Put(position + kTimerWordsAt, notice->timerWords, CHudNoticeWidget::kTimerWordBytes);
    Put(position + kDisplayTimeAt, &notice->displayTime, 4);
    Put(position + kIdAt, &notice->id, 4);
    return position + CHudNoticeWidget::kImageBytes;
}

const std::uint8_t* RestoreNoticeState(CHudNoticeWidget* notice, const std::uint8_t* position,
                                       const std::uint8_t* end) {
    if (position == nullptr || end == nullptr || position > end ||
        static_cast<std::size_t>(end - position) < CHudNoticeWidget::kImageBytes)
        return nullptr;
    if (notice == nullptr || zuno::LoadU32(position) != CHudNoticeWidget::kSaveMarker)
        return position + CHudNoticeWidget::kImageBytes;
    const std::int32_t state = zuno::LoadS32(position + kStateAt);
    notice->saveMarker = CHudNoticeWidget::kSaveMarker;
    notice->state = state >= CHudNoticeWidget::kStateOpening && state <= CHudNoticeWidget::kStateHidden
                        ? state
                        : CHudNoticeWidget::kStateHidden;
    notice->time = FiniteOr(zuno::LoadF32(position + kTimeAt), 0.0f);
    notice->shownTime = FiniteOr(zuno::LoadF32(position + kShownTimeAt), 0.0f);
    notice->slide = std::clamp(zuno::LoadS32(position + kSlideAt), 0, CHudNoticeWidget::kSlideOut);
    notice->transparency =
        std::clamp(zuno::LoadS32(position + kTransparencyAt), 0, CHudNoticeWidget::kTransparent);
    std::memcpy(notice->text, position + kTextAt, CHudNoticeWidget::kTextBytes);
    notice->text[CHudNoticeWidget::kTextBytes - 1] = '\0';
    std::memcpy(notice->timerWords, position + kTimerWordsAt, CHudNoticeWidget::kTimerWordBytes);
    const float shownFor = FiniteOr(zuno::LoadF32(position + kDisplayTimeAt), CHudNoticeWidget::kNoTimeLimit);
    notice->displayTime = shownFor > 0.0f ? shownFor : CHudNoticeWidget::kNoTimeLimit;
    notice->id = zuno::LoadS32(position + kIdAt);
    return position + CHudNoticeWidget::kImageBytes;
}

CHudNoticeWidget* GetHudNoticeWidget() {
    return static_cast<CHudNoticeWidget*>(GetBattleHud().slots[kHudNotice]);
}

void SetHudNoticeWidget(CHudNoticeWidget* widget) {
    GetBattleHud().slots[kHudNotice] = widget;
}
