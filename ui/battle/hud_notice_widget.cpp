/*
 * Runs and draws a text panel that opens, stays and closes. ShowNotice and CloseNotice change only
 * the live fields; Update copies those into the frame slot's record, advances the record through
 * the opening, shown, closing and hidden states and copies the result back, so the next slot goes
 * on from there. Draw takes the look from the record but the position and the id from the live
 * object. Init has to allocate the ring before Update or Draw does anything. Saving and restoring
 * move the live fields, not the ring, to and from a fixed-size image.
 */
#include "ui/battle/hud_notice_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "ui/battle/battle_hud.h"
#include "ui/ui_system.h"

namespace {

// Offsets in the save image.
constexpr std::size_t kStateAt = 4;
constexpr std::size_t kTimeAt = 8;
constexpr std::size_t kShownTimeAt = 12;
constexpr std::size_t kSlideAt = 16;
constexpr std::size_t kTransparencyAt = 20;
constexpr std::size_t kTextAt = 24;
// The offsets after the text follow from its size: with 512 bytes the mask is at 536, the style
// values at 540, the display time at 552 and the id at 556, so the image ends at 560 as the
// assertion demands. Only saving uses these offsets; RestoreNoticeState reads the fields in
// sequence, so a change of order has to be made there too.
constexpr std::size_t kColourMaskAt = kTextAt + CHudNoticeWidget::kTextBytes;
constexpr std::size_t kStyleValuesAt = kColourMaskAt + 4;
constexpr std::size_t kDisplayTimeAt = kStyleValuesAt + 12;
constexpr std::size_t kIdAt = kDisplayTimeAt + 4;
static_assert(kIdAt + 4 == CHudNoticeWidget::kImageBytes);

constexpr float kOpenSeconds = 1.0f;
constexpr float kCloseSeconds = 0.5f;
constexpr std::int32_t kSoundBank = 0;

// The panel: HUD set entry 131, three slices of 40, 8 and 40 texels, 272 x 64 about its centre.
constexpr std::int32_t kPanelEntry = 131;
constexpr std::int32_t kPanelWidth = 272;
constexpr std::int32_t kPanelHeight = 64;
constexpr std::int32_t kPanelCaps = 40;
constexpr std::int32_t kPanelMiddle = 8;
constexpr std::int32_t kLayer = 5;
// The flash grows the panel to 1.8 times its size over the first shown second.
constexpr float kFlashGrowth = 0.8f;
constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kAdditiveBlend = 0x114400;
// The text.
constexpr std::int32_t kTextX = 26;
constexpr std::int32_t kTextY = 11;
constexpr std::int32_t kTextColour = 1;
constexpr std::int32_t kGlyphWidth = 16;
constexpr std::int32_t kGlyphHeight = 20;
constexpr std::int32_t kGlyphSpacing = 2;
constexpr std::int32_t kTextWidth = 190;
constexpr std::int32_t kTextLines = 2;
// The SELECT arrow: UI atlas entry 235, 32 x 32, dropping 0..3 units three times a second.
constexpr std::int32_t kArrowEntry = 235;
constexpr std::int32_t kArrowSize = 32;
constexpr std::int32_t kArrowX = 220;
constexpr std::int64_t kArrowPeriodMs = 333;
constexpr std::int32_t kArrowDrop = 4;

// The alpha is clamped before the shift, so 300 gives 0xFFFFFFFF and -5 gives 0x00FFFFFF instead
// of wrapping to another opacity.
std::uint32_t WhiteWithAlpha(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The panel scaled by `scale` about its centre.
S2DBox PanelBox(std::int32_t x, std::int32_t y, float scale) {
    // Half of the truncated size is taken off the fixed centre (x + 136, y + 32). A scale of 0.5
    // gives 136 x 32 at (x + 68, y + 16), and the flash's largest scale of 1.8 gives 489 x 115 at
    // (x - 108, y - 25).
    const auto width = static_cast<std::int32_t>(static_cast<float>(kPanelWidth) * scale);
    const auto height = static_cast<std::int32_t>(static_cast<float>(kPanelHeight) * scale);
    return {x + kPanelWidth / 2 - width / 2, y + kPanelHeight / 2 - height / 2, width, height};
}

SSliceSegments PanelSlices(const S2DBox& source) {
    return {{{0, kPanelCaps, source.height},
             {kPanelCaps, kPanelMiddle, source.height},
             {kPanelCaps + kPanelMiddle, kPanelCaps, source.height}}};
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    // The low byte goes first whatever the machine's own order, and writing single bytes lets the
    // position be unaligned: 0x11122233 is stored as 33 22 12 11.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutF32(std::uint8_t* at, float value) {
    std::uint32_t bits = 0;
    // The bit pattern is copied, not converted, so every float value comes back exactly; memcpy
    // avoids reading a float through an integer pointer.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(at, bits);
}

// Has to run before a std::max against 0: every comparison with NaN is false, so std::max(NaN,
// 0.0f) would hand the NaN back.
float FiniteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Gives a record its resting look. The state and shownTime are left as they are.
void Hide(SNoticeRecord& r) {
    r.time = 0.0f;
    r.slide = CHudNoticeWidget::kSlideOut;
    r.transparency = CHudNoticeWidget::kTransparent;
    r.text[0] = '\0';
}

}  // namespace

CHudNoticeWidget::~CHudNoticeWidget() {
    FreeUiMemory(ring);
}

int CHudNoticeWidget::Init(std::int32_t slots, std::int32_t owner) {
    if (slots <= 0) return 0;
    // The live fields are reset even when the allocation below fails. The colour mask and the
    // style values are not touched, so they outlast a second Init.
    x = kStartX;
    y = kStartY;
    alpha = 1.0f;
    player = owner;
    state = kStateHidden;
    time = 0.0f;
    shownTime = 0.0f;
    slide = kSlideOut;
    transparency = kTransparent;
    text[0] = '\0';
    displayTime = kNoTimeLimit;
    id = kNoId;
    // A ring from an earlier Init is kept with its first slotCount, even if this call asks for
    // another number of slots.
    if (ring == nullptr) {
        ring = static_cast<SNoticeRecord*>(
            AllocUiMemory(static_cast<std::int32_t>(sizeof(SNoticeRecord)) * slots));
        if (ring == nullptr) return 0;
        slotCount = slots;
    }
    // Every slot gets the hidden record, so drawing a slot before its first Update finds an empty
    // text and stops.
    std::fill_n(ring, slotCount, LiveRecord());
    return 1;
}

void CHudNoticeWidget::Release() {
    FreeUiMemory(ring);
    // Cleared because the destructor frees the ring again; a stale pointer would be freed twice.
    ring = nullptr;
    slotCount = 0;
}

// The display time and the id are not part of a record. They exist only in the live object, and
// Update and Draw read them there.
SNoticeRecord CHudNoticeWidget::LiveRecord() const {
    SNoticeRecord r;
    r.state = state;
    r.time = time;
    r.shownTime = shownTime;
    r.slide = slide;
    r.transparency = transparency;
    // The whole buffer is copied, so the record's text array and kTextBytes must stay the same
    // size.
    std::memcpy(r.text, text, kTextBytes);
    r.colourMask = colourMask;
    std::copy(std::begin(styleValues), std::end(styleValues), r.styleValues);
    return r;
}

void CHudNoticeWidget::SetLive(const SNoticeRecord& r) {
    state = r.state;
    time = r.time;
    shownTime = r.shownTime;
    slide = r.slide;
    transparency = r.transparency;
    std::memcpy(text, r.text, kTextBytes);
    colourMask = r.colourMask;
    std::copy(std::begin(r.styleValues), std::end(r.styleValues), styleValues);
}

const SNoticeRecord* CHudNoticeWidget::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

void CHudNoticeWidget::ShowNotice(const char* shown, std::int32_t noticeId, float seconds) {
    if (shown == nullptr) {
        // Only the live fields change here. The slide, the transparency and the time are put back
        // by Hide in the next Update, which sees the hidden state.
        text[0] = '\0';
        state = kStateHidden;
        id = kNoId;
        displayTime = kNoTimeLimit;
        return;
    }
    GetSeManager().PlaySe(kSoundBank, kOpenSound, 1);
    CopyHudText(text, kTextBytes, shown);
    id = noticeId;
    // The slide and transparency go on from where they are, so a replaced notice reopens smoothly.
    state = kStateOpening;
    time = 0.0f;
    // The test is written so that 0, a negative number and NaN all end up as no time limit.
    displayTime = seconds > 0.0f ? seconds : kNoTimeLimit;
}

void CHudNoticeWidget::CloseNotice() {
    id = kNoId;
    if (text[0] != '\0') {
        // The close takes its half second from here: the time of the state it leaves would end it at once.
        if (state != kStateClosing) time = 0.0f;
        // A repeated call during the close leaves the time running, so asking again every frame
        // cannot hold the notice open.
        state = kStateClosing;
        return;
    }
    state = kStateHidden;
    time = 0.0f;
    slide = kSlideOut;
    transparency = kTransparent;
}

void CHudNoticeWidget::Update(float dt, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    SNoticeRecord& r = ring[slot];
    // Starting from the live state and not from the slot's old content is what carries ShowNotice,
    // CloseNotice and a restore into the ring, whichever slot comes next.
    r = LiveRecord();
    switch (r.state) {
        case kStateOpening: {
            const float c = std::min(r.time, kOpenSeconds);
            // The slide depends on the time alone: 100 at 0 s, 75 at 0.25 s, 50 at 0.5 s.
            r.slide = static_cast<std::int32_t>((1.0f - c) * static_cast<float>(kSlideOut));
            // This factor is applied to the value the last Update left, so the fade compounds and
            // depends on the frame rate. From 255 with steps of 0.25 s it runs 255, 191, 95, 23,
            // and the shown state then sets 0.
            r.transparency = static_cast<std::int32_t>(static_cast<float>(r.transparency) * (1.0f - c));
            r.time += dt;
            if (r.time >= kOpenSeconds) {
                r.state = kStateShown;
                r.time = 0.0f;
                r.shownTime = 0.0f;
            }
            break;
        }
        case kStateShown:
            r.slide = 0;
            r.transparency = 0;
            // The display time counts from the end of the opening second and is tested before dt
            // is added. With a limit of 3 s and steps of 0.5 s, the seventh shown Update starts
            // the close.
            if (displayTime > 0.0f && r.time >= displayTime) {
                r.state = kStateClosing;
                r.time = 0.0f;
            }
            r.time += dt;
            r.shownTime += dt;
            break;
        case kStateClosing: {
            // Doubling the time makes the half-second close cover the full range: at 0.25 s c is
            // 0.5 and the slide 50. A shown notice arrives with transparency 0 and the product
            // keeps it there, so the panel leaves by shrinking in Draw, not by fading.
            const float c = std::min(2.0f * r.time, 1.0f);
            r.time += dt;
            r.slide = static_cast<std::int32_t>(c * static_cast<float>(kSlideOut));
            r.transparency = static_cast<std::int32_t>(static_cast<float>(r.transparency) * c);
            if (r.time >= kCloseSeconds) {
                // Emptying the text is what stops the drawing, since Draw tests the text and not
                // the state.
                r.text[0] = '\0';
                r.state = kStateHidden;
                r.time = 0.0f;
            }
            break;
        }
        default:
            // Also takes any state value outside the named ones.
            Hide(r);
            break;
    }
    SetLive(r);
}

void CHudNoticeWidget::Draw(std::int32_t slot) {
    const SNoticeRecord* r = RecordAt(slot);
    if (r == nullptr || r->text[0] == '\0') return;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;

    float scale = 1.0f;
    // The panel grows with the opening time, so 0.25 s gives a quarter of its size. The close runs
    // the other way: 0.25 s into it, (0.5 - 0.25) * 2 gives half size.
    if (r->state == kStateOpening) scale = std::min(r->time, kOpenSeconds);
    if (r->state == kStateClosing) scale = std::max(kCloseSeconds - r->time, 0.0f) * 2.0f;
    const CTextureSet& hud = GetUiSetB();
    const S2DBox panel = Source(hud, kPanelEntry);
    const SSliceSegments slices = PanelSlices(panel);
    const std::uint32_t colour = WhiteWithAlpha(255 - r->transparency);
    DrawStretchedSprite(PanelBox(x, y, scale), hud.texture, panel, slices, &colour, kLayer, 0);

    if (r->state == kStateShown) {
        // The flash is added over the panel, so the panel goes to the screen first.
        const float g = std::max(1.0f - r->shownTime, 0.0f);
        Flush2DCommands(device);
        // The flash fades while it grows: at shownTime 0 it has alpha 255 and scale 1, at 0.5 s
        // alpha 127 and scale 1.4, and from 1 s on alpha 0.
        const std::uint32_t flash = WhiteWithAlpha(static_cast<std::int32_t>(255.0f * g));
        device->SetBlendState(kAdditiveBlend);
        DrawThreeSliceNow(PanelBox(x, y, 1.0f + kFlashGrowth * (1.0f - g)), hud.texture, panel, slices,
                          &flash, k2DDefaultDepth, 0, 1);
        // The normal blend has to come back before the text and arrow below, which would otherwise
        // be added to the screen as well.
        device->SetBlendState(kNormalBlend);
        Reset2DDrawDefaults();
    }

    if (r->state == kStateShown || r->state == kStateHidden) {
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.colorIndex = kTextColour;
        params.alpha = 255 - r->transparency;
        params.glyphWidth = kGlyphWidth;
        params.glyphHeight = kGlyphHeight;
        params.letterSpacing = kGlyphSpacing;
        params.applyMask |= CTextStyle::kApplyColorIndex | CTextStyle::kApplyAlpha |
                            CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight |
                            CTextStyle::kApplyLetterSpacing;
        params.wrap = 1;
        params.maxWidth = kTextWidth;
        params.maxLines = kTextLines;
        DrawText(x + kTextX, y + kTextY, r->text, &params);
        // The id is the live one, so CloseNotice removes the arrow even from a slot recorded
        // before it was called.
        if (id >= 0) {
            const auto clockMs = static_cast<std::int64_t>(UiClock * 1000.0f);
            // The multiplication comes before the division to keep whole steps: at 500 ms the
            // remainder is 167, and 4 * 167 / 333 gives 2. The largest remainder, 332, gives 3.
            const auto drop =
                static_cast<std::int32_t>(kArrowDrop * (clockMs % kArrowPeriodMs) / kArrowPeriodMs);
            const CTextureSet& atlas = GetUiAtlas();
            const S2DBox arrow = {x - r->slide + kArrowX, y + kPanelHeight / 2 + drop, kArrowSize,
                                  kArrowSize};
            DrawSpriteInRect(atlas.texture, arrow, Source(atlas, kArrowEntry), &colour, kLayer, 0, 1);
        }
    }
    // On screen before anything the HUD draws after it.
    Flush2DCommands(device);
}

std::uint8_t* SaveNoticeState(CHudNoticeWidget* notice, std::uint8_t* position) {
    // The caller must provide kImageBytes of room at the position, as no end is passed in. Without
    // a notice nothing is written and the position does not move.
    if (notice == nullptr || position == nullptr) return position;
    notice->saveMarker = CHudNoticeWidget::kSaveMarker;
    PutU32(position, notice->saveMarker);
    PutU32(position + kStateAt, static_cast<std::uint32_t>(notice->state));
    PutF32(position + kTimeAt, notice->time);
    PutF32(position + kShownTimeAt, notice->shownTime);
    PutU32(position + kSlideAt, static_cast<std::uint32_t>(notice->slide));
    PutU32(position + kTransparencyAt, static_cast<std::uint32_t>(notice->transparency));
    std::memcpy(position + kTextAt, notice->text, CHudNoticeWidget::kTextBytes);
    PutU32(position + kColourMaskAt, notice->colourMask);
    for (std::size_t i = 0; i < 3; ++i) PutF32(position + kStyleValuesAt + 4 * i, notice->styleValues[i]);
    PutF32(position + kDisplayTimeAt, notice->displayTime);
    PutU32(position + kIdAt, static_cast<std::uint32_t>(notice->id));
    return position + CHudNoticeWidget::kImageBytes;
}

const std::uint8_t* RestoreNoticeState(CHudNoticeWidget* notice, const std::uint8_t* position,
                                       const std::uint8_t* end) {
    // The order of the pointers is tested before the subtraction, because a negative difference
    // would turn into a huge size and pass the length test.
    if (position == nullptr || end == nullptr || position > end ||
        static_cast<std::size_t>(end - position) < CHudNoticeWidget::kImageBytes)
        return nullptr;
    zuno::CByteReader in(position, CHudNoticeWidget::kImageBytes);
    // A wrong marker or a missing notice still skips the whole image, so the caller can go on with
    // the data behind it.
    if (notice == nullptr || in.ReadU32() != CHudNoticeWidget::kSaveMarker)
        return position + CHudNoticeWidget::kImageBytes;
    // The reader only moves forward, so these reads must keep the order of the image. Numbers that
    // need a range are held in locals until they are clamped below.
    const auto state = static_cast<std::int32_t>(in.ReadU32());
    const float time = in.ReadF32();
    const float shownTime = in.ReadF32();
    const auto slide = static_cast<std::int32_t>(in.ReadU32());
    const auto transparency = static_cast<std::int32_t>(in.ReadU32());
    in.ReadBytes(notice->text, CHudNoticeWidget::kTextBytes);
    // The saved bytes need not contain a terminator, and Draw and the text test rely on one.
    TerminateHudText(notice->text, CHudNoticeWidget::kTextBytes);
    notice->colourMask = in.ReadU32();
    for (float& value : notice->styleValues) value = FiniteOr(in.ReadF32(), 0.0f);
    const float shownFor = FiniteOr(in.ReadF32(), CHudNoticeWidget::kNoTimeLimit);
    notice->id = static_cast<std::int32_t>(in.ReadU32());
    notice->saveMarker = CHudNoticeWidget::kSaveMarker;
    // The ring is not written, so a restored notice appears with the next Update.
    notice->state = std::clamp(state, CHudNoticeWidget::kStateOpening, CHudNoticeWidget::kStateHidden);
    notice->time = std::max(FiniteOr(time, 0.0f), 0.0f);
    notice->shownTime = std::max(FiniteOr(shownTime, 0.0f), 0.0f);
    notice->slide = std::clamp(slide, 0, CHudNoticeWidget::kSlideOut);
    notice->transparency = std::clamp(transparency, 0, CHudNoticeWidget::kTransparent);
    // Zero, negative and non-finite times all become no limit, the same rule ShowNotice follows.
    notice->displayTime = shownFor > 0.0f ? shownFor : CHudNoticeWidget::kNoTimeLimit;
    return position + CHudNoticeWidget::kImageBytes;
}

CHudNoticeWidget* GetHudNoticeWidget() {
    // The cast is not checked at run time, so the slot must hold either null or a widget of this
    // type.
    return static_cast<CHudNoticeWidget*>(GetBattleHud().slots[kHudNotice]);
}

void SetHudNoticeWidget(CHudNoticeWidget* widget) {
    // The widget that was in the slot is neither released nor deleted.
    GetBattleHud().slots[kHudNotice] = widget;
}
