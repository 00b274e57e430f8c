/*
 * Runs message boxes that slide in, wait and slide out, with no button, an OK button or a yes/no
 * pair. SetText wraps and stores the text, Open starts the slide, and the owner then calls one
 * update and the matching draw method each frame. An answer takes the state from open through
 * flash and close request to closing, answered and closed. The first Draw after new text or a
 * close measures the text and sets the box's size and place, from which the updates position the
 * buttons. In the yes/no form, chosen is 0 for yes and 1 for no.
 */
#include "ui/system_dialog.h"

#include <algorithm>
#include <cstring>

#include "app/pad_state.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/image_window.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr std::int32_t kGlyphSize = 24;
constexpr std::int32_t kLineSpacing = 8;
constexpr std::int32_t kTextColour = 15;
constexpr std::int32_t kFrameEntry = 118;
constexpr std::int32_t kDesignW = 1280;
constexpr std::int32_t kDesignH = 720;
constexpr std::int32_t kPlacedX = 352;
// The box starts this far left of its place and slides in.
constexpr std::int32_t kSlideDistance = 50;
// Ten steps of 5 pixels cover the 50-pixel slide. The alpha gains 25 a step, so from 0 it needs an
// eleventh step to reach 255, and opening ends when the counter passes 10.
constexpr std::int32_t kTransitionSteps = 10;
constexpr std::uint8_t kInputDelay = 10;
constexpr std::int32_t kFlashFrames = 20;
constexpr std::int32_t kPulseFrames = 100;
constexpr std::int32_t kDimAlpha = 204;
constexpr std::int32_t kYesKey = 0;
constexpr std::int32_t kNoKey = 1;
constexpr std::int32_t kOkKey = 2;
// Sound codes of bank 0.
constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundDecide = 2;
constexpr std::int32_t kSoundCancel = 4;

// Wrapping, measuring and drawing all start from this style, so the measured size fits the glyphs
// that are drawn.
CTextStyle GlyphStyle() {
    CTextStyle style;
    style.glyphWidth = kGlyphSize;
    style.glyphHeight = kGlyphSize;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    return style;
}

// Drops the fraction: a step of 1.9 counts as 1, and one below 1 does not advance the slide, pulse
// or flash.
std::int32_t IntegerStep(float step) {
    return static_cast<std::int32_t>(step);
}

void PlaceButton(CButtonWidget* button, std::int32_t x, std::int32_t y, float pulse) {
    if (button == nullptr) return;
    button->x = x;
    button->y = y;
    button->highlightAlpha = pulse;
    button->scale = 1.0f;
}

}  // namespace

std::uint32_t CSystemDialog::PressedBy(std::int32_t player) {
    if (player < 0 || player >= kPlayerCount) return 0;
    return GetPadState(player).pressed;
}

void CSystemDialog::SetText(const char* newText, std::int32_t wrapWidth) {
    // A null or overlong text leaves the previous one in place. The bounded length check stops
    // reading at kTextLimit even when no terminator has been found.
    if (newText == nullptr || ::strnlen(newText, kTextLimit) >= kTextLimit) return;
    const char* converted = ConvertColorTags(newText, 0, 0, 0, 0);
    char expanded[kWrapTextLimit];
    // A text whose button tags cannot be expanded is shown with them as written.
    if (ExpandButtonTags(expanded, sizeof(expanded), converted) == 0) {
        std::strncpy(expanded, converted, sizeof(expanded) - 1);
        expanded[sizeof(expanded) - 1] = '\0';
    }
    char wrapped[kWrapTextLimit];
    const CTextStyle style = GlyphStyle();
    CTextContext::WrapText(GetDrawingTextContext(), wrapped, expanded, wrapWidth, &style);
    // Expansion and line breaks can pass the field: cut before the first byte that does not fit, at a
    // character boundary.
    std::size_t length = std::strlen(wrapped);
    // One byte is kept for the terminator. If the cut falls on the third byte of a three-byte
    // UTF-8 character, the loop steps back two bytes to its lead byte, and the whole character is
    // dropped.
    if (length >= kTextBytes) {
        length = kTextBytes - 1;
        while (length > 0 && (static_cast<std::uint8_t>(wrapped[length]) & 0xC0u) == 0x80u) --length;
    }
    std::memcpy(text, wrapped, length);
    text[length] = '\0';
    laidOut = 0;
}

void CSystemDialog::Open() {
    boxY = targetY;
    targetX = kPlacedX;
    boxX = static_cast<std::int16_t>(kPlacedX - kSlideDistance);
    state = kStateOpening;
    pulseCounter = 0;
    stepCounter = 0;
    boxWidth = 576;
    boxHeight = 112;
    // Comes after the default size and place, which stand when the text is empty because FitWidth
    // then returns at once.
    FitWidth(13, 32);
    inputDelay = kInputDelay;
}

// Fits the box to the text plus a 48-pixel margin on each side and centres it. A text 600 wide
// gives 696, targetX 292 and a slide starting at 242. Limits of 13 and 32 glyphs keep the width
// between 408 and 864.
void CSystemDialog::FitWidth(std::int32_t minimum, std::int32_t maximum) {
    if (text[0] == '\0') return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const CTextStyle style = GlyphStyle();
    CTextContext::MeasureText(GetDrawingTextContext(), text, &width, &height, &style);
    width = std::clamp(width + 96, kGlyphSize * minimum + 96, kGlyphSize * maximum + 96);
    boxWidth = static_cast<std::uint16_t>(width);
    targetX = static_cast<std::int16_t>((kDesignW - width) / 2);
    boxX = static_cast<std::int16_t>(targetX - kSlideDistance);
}

void CSystemDialog::Close() {
    state = kStateClosed;
    // Makes the next Draw lay the text out again, even if the same text is shown.
    laidOut = 0;
}

void CSystemDialog::LayoutButtonBox() {
    boxY = targetY;
    targetX = kPlacedX;
    boxX = static_cast<std::int16_t>(kPlacedX - kSlideDistance);
    boxWidth = 576;
    boxHeight = 112;
}

void CSystemDialog::LayoutText() {
    char wrapped[kWrapTextLimit];
    const CTextStyle style = GlyphStyle();
    CTextContext::WrapText(GetDrawingTextContext(), wrapped, text, kWrapWidth, &style);
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetDrawingTextContext(), wrapped, &width, &height, &style);
    // Capped at 127 because the count is stored in a signed byte.
    lineCount = static_cast<std::int8_t>(std::min(height / kGlyphSize, 127));
    const std::int32_t lines = lineCount;
    // Each further line adds 32 pixels, the 24-pixel glyph plus 8 of spacing. Three lines with two
    // buttons give 176 + 64 = 240 and targetY 240. Without two buttons the height allows for at
    // least two lines, so one line gives 144.
    const std::int32_t rule =
        twoButton != 0 ? 176 + 32 * (std::max(lines, 1) - 1) : 112 + 32 * (std::max(lines, 2) - 1);
    targetHeight = static_cast<std::uint16_t>(rule);
    targetY = static_cast<std::int16_t>((kDesignH - rule) / 2);
    FitWidth(13, 32);
}

std::int32_t CSystemDialog::StepFrameTransition(float step) {
    const std::int32_t steps = IntegerStep(step);
    if (state == kStateOpening) {
        boxX = static_cast<std::int16_t>(std::min<std::int32_t>(boxX + 5 * steps, targetX));
        alpha = std::min(alpha + 25 * steps, 255);
        stepCounter += static_cast<std::uint32_t>(steps);
        return stepCounter > kTransitionSteps ? 1 : 0;
    }
    if (state == kStateClosing) {
        boxX = static_cast<std::int16_t>(boxX - 5 * steps);
        alpha = std::max(alpha - 25 * steps, 0);
        // The counter is unsigned, so a step larger than what is left must end at 0 and not wrap:
        // 1 left and 3 steps give 0.
        stepCounter = stepCounter > static_cast<std::uint32_t>(steps) ? stepCounter - steps : 0;
        return stepCounter == 0 ? 1 : 0;
    }
    return 0;
}

std::int32_t CSystemDialog::UpdateButtonFrame(float step) {
    // The counter is an unsigned byte read as signed. With 1 left and a step of 3, -2 is stored as
    // 254 and read back as -2, which counts as elapsed.
    if (static_cast<std::int8_t>(inputDelay) > 0) {
        inputDelay =
            static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<float>(inputDelay) - step));
    }
    if (state != kStateOpening && state != kStateClosing) {
        const std::int32_t pulse = pulseCounter + IntegerStep(step);
        pulseCounter = static_cast<std::uint8_t>(pulse >= kPulseFrames ? 0 : pulse);
    }
    const std::int32_t finished = StepFrameTransition(step);
    // The result 1 tells the caller that the box is still sliding, so buttons are neither placed
    // nor read.
    if (finished == 0 && (state == kStateOpening || state == kStateClosing)) return 1;
    if (state == kStateAnswered) {
        // The answered state lasts until the next update, which closes the box here. An owner has
        // to read the answer in between.
        Close();
    } else if (state == kStateOpening) {
        state = kStateOpen;
    } else if (state == kStateClosing) {
        state = kStateAnswered;
    }
    if (state == kStateFlash) {
        const std::int32_t flash = flashCounter + IntegerStep(step);
        // Back to 0 at the end so that the next flash starts from its beginning. The same call
        // then goes on through the close request and into closing, with ten steps to count down.
        flashCounter = static_cast<std::uint8_t>(flash >= kFlashFrames ? 0 : flash);
        if (flash >= kFlashFrames) state = kStateCloseRequested;
    }
    if (state == kStateCloseRequested) {
        state = kStateClosing;
        stepCounter = kTransitionSteps;
    }
    return 0;
}

// The update for a box without buttons. It finishes a slide in either direction but does not
// advance a flash or act on a close request; UpdateButtonFrame does that.
std::int32_t CSystemDialog::Update(float step) {
    if (state == kStateClosed) return 0;
    if (static_cast<std::int8_t>(inputDelay) > 0) {
        inputDelay =
            static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<float>(inputDelay) - step));
    }
    const std::int32_t finished = StepFrameTransition(step);
    if (state == kStateAnswered) {
        Close();
    } else if (finished != 0 && state == kStateOpening) {
        state = kStateOpen;
    } else if (finished != 0 && state == kStateClosing) {
        state = kStateAnswered;
    }
    return 1;
}

// Falls and rises over the 100 counts without a jump: 1.0 at 0, 0.84 at 30, 0.6 at 50, 0.84 at 70
// and back towards 1.0 at 100.
float CSystemDialog::PulseAlpha() const {
    const float t = pulseCounter;
    float f;
    if (t <= 30.0f) {
        f = 1.0f - 0.4f * t / 30.0f;
    } else if (t < 50.0f) {
        f = 0.6f - 0.6f * (t - 30.0f) / 20.0f;
    } else if (t <= 70.0f) {
        f = 0.6f * (t - 50.0f) / 20.0f;
    } else {
        f = 0.6f + 0.4f * (t - 70.0f) / 30.0f;
    }
    return 0.6f + 0.4f * f;
}

void CSystemDialog::DrawFrame() {
    const CTextureSet& atlas = GetUiAtlas();
    if (atlas.texture == nullptr) return;
    const STextureSetEntry entry = atlas.GetEntry(kFrameEntry);
    const std::int32_t columns[3] = {96, 16, 96};
    const std::int32_t rows[3] = {48, 16, 48};
    SNineSlice slice{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            slice.sizes[r * 3 + c][0] = columns[c];
            slice.sizes[r * 3 + c][1] = rows[r];
        }
    }
    const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
    const S2DBox destination = {boxX, targetY + (targetHeight - boxHeight) / 2, boxWidth, boxHeight};
    DrawNineSlice(atlas.texture, destination, entry.x, entry.y, slice, &colour, layer, 0);
}

void CSystemDialog::Draw() {
    // Done at draw time, so the box gets its final size and place no earlier than the first Draw
    // after the text was set.
    if (laidOut == 0) {
        LayoutText();
        laidOut = 1;
    }
    if (dim != 0) {
        std::int32_t dimAlpha = 255;
        if (dimFollows != 0) {
            dimAlpha = kDimAlpha;
            if (state == kStateOpening || state == kStateClosing || state == kStateAnswered) {
                // Fades with the slide: a counter of 4 gives 204 * 5 / 11 = 92, and 10 gives the
                // full 204. Multiplying first matters, since 5 / 11 alone would be 0 in integers.
                dimAlpha = kDimAlpha * static_cast<std::int32_t>(stepCounter + 1) / (kTransitionSteps + 1);
            }
        }
        const std::uint32_t colour = static_cast<std::uint32_t>(std::clamp(dimAlpha, 0, 255)) << 24;
        DrawFullScreenBackdrop(&colour, dimAlways == 0 ? 1 : 0, 0);
    }
    placed = 0;
    if (state != kStateClosed) {
        // Opening leaves the counter above 10, so the frame stays visible while the box is open or
        // flashing.
        if (stepCounter > 1) DrawFrame();
        textX = static_cast<std::int16_t>(boxX + 48);
        textY = static_cast<std::int16_t>(targetY + 44);
        placed = 1;
    }
    // The text is held back during both slides, and in the open state until the input delay has
    // run out.
    const bool readable = state == kStateFlash || state == kStateCloseRequested ||
                          (state == kStateOpen && static_cast<std::int8_t>(inputDelay) <= 0);
    if (placed == 0 || textX == 0 || !readable) return;
    CTextStyle style = GlyphStyle();
    style.letterSpacing = 0;
    style.lineSpacing = kLineSpacing;
    style.colorIndex = kTextColour;
    style.applyMask |= CTextStyle::kApplyLineSpacing | CTextStyle::kApplyColorIndex;
    // DrawTextBlock undoes the style, so the thread's text style is as the caller left it.
    DrawTextBlock(GetDrawingTextContext(), textX, textY, text, k2DDefaultDepth, layer, &style);
}

void COkDialog::LayoutOk() {
    LayoutButtonBox();
    const CButtonWidget* button = GetOkButton();
    const SWindowRect rect = button != nullptr ? button->GetImageRect() : SWindowRect{};
    okWidth = rect.width;
    okHeight = rect.height;
}

std::int32_t COkDialog::UpdateOk(float step) {
    if (state == kStateClosed) return 0;
    if (UpdateButtonFrame(step) != 0) return 1;
    if (state != kStateOpen && state != kStateFlash) return 1;
    // The bottom edge of the drawn box, less 44 pixels and the button's height. With targetY and
    // targetHeight 240 and boxHeight 112, the box ends at 416, and a button 40 high goes to 332.
    const std::int32_t y = targetY + boxHeight + (targetHeight - boxHeight) / 2 - okHeight - 44;
    PlaceButton(GetOkButton(), boxX + boxWidth / 2 - okWidth / 2, y, PulseAlpha());
    if (state != kStateOpen || static_cast<std::int8_t>(inputDelay) > 0) return 1;
    CNodeKeyList* keys = GetOkKeyList();
    if (keys != nullptr) keys->UpdateAll(step);
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        // A value of 2 accepts each player in turn; other values must match the player's index.
        if (answeringPlayer != 2 && answeringPlayer != player) continue;
        if ((PressedBy(player) & ConfirmButtonBit()) == 0) continue;
        state = kStateFlash;
        GetSeManager().PlaySe(0, kSoundDecide, 1);
        if (keys != nullptr && keys->GetSelectedKey() != kOkKey) keys->Select(kOkKey);
    }
    return 1;
}

void COkDialog::DrawOk() {
    if (state == kStateClosed) return;
    Draw();
    CButtonWidget* button = GetOkButton();
    if (button == nullptr) return;
    if (state == kStateOpen) button->Draw(layer);
    if (state == kStateFlash) {
        // The button grows and fades as it flashes: at count 10 of 20 it is drawn at scale 1.175
        // with alpha 0.5.
        const float x = static_cast<float>(flashCounter) / kFlashFrames;
        button->DrawScaled(1.0f + 0.35f * x, 1.0f - x, layer);
    }
}

void CYesNoDialog::LayoutYesNo(std::int32_t defaultChoice, std::int32_t allowStartButton) {
    chosen = defaultChoice;
    LayoutButtonBox();
    // Closes the box, so this has to be called before Open and not after it.
    state = kStateClosed;
    const CButtonWidget* button = GetYesButton();
    const SWindowRect rect = button != nullptr ? button->GetImageRect() : SWindowRect{};
    yesWidth = rect.width;
    yesHeight = rect.height;
    allowStart = allowStartButton;
    HighlightDefaultChoice();
}

void CYesNoDialog::HighlightDefaultChoice() {
    CNodeKeyList* keys = GetYesNoKeyList();
    if (keys == nullptr) return;
    const std::int32_t key = chosen == 1 ? kNoKey : kYesKey;
    if (keys->GetSelectedKey() != key) keys->Select(key);
}

std::int32_t CYesNoDialog::UpdateYesNo(float step) {
    if (state == kStateClosed) return 0;
    if (UpdateButtonFrame(step) != 0) return 1;
    if (state != kStateOpen && state != kStateFlash) return 1;
    const std::int32_t y = targetY + boxHeight + (targetHeight - boxHeight) / 2 - yesHeight - 44;
    const float pulse = PulseAlpha();
    const bool flashing = state == kStateFlash;
    CButtonWidget* yes = GetYesButton();
    CButtonWidget* no = GetNoButton();
    // Both buttons sit 32 pixels from the box's centre. With boxX 352, width 576 and a button 160
    // wide, yes starts at 448 and no at 672. During the flash the button that was not chosen loses
    // its highlight.
    PlaceButton(yes, boxX + boxWidth / 2 - yesWidth - 32, y, !flashing || chosen == 0 ? pulse : 0.0f);
    PlaceButton(no, boxX + boxWidth / 2 + 32, y, !flashing || chosen == 1 ? pulse : 0.0f);
    if (flashing || static_cast<std::int8_t>(inputDelay) > 0) return 1;
    const std::uint32_t pressed = PressedBy(answeringPlayer);
    if (CNodeKeyList* keys = GetYesNoKeyList()) keys->UpdateAll(step);
    // Confirm is tested first and each handled press returns, so confirming together with a
    // direction answers with the choice from before the press.
    if ((pressed & ConfirmButtonBit()) != 0) {
        state = kStateFlash;
        GetSeManager().PlaySeByCode(chosen == 0 ? kSoundDecide : kSoundCancel);
        HighlightDefaultChoice();
        return 1;
    }
    // Start answers yes whichever button is highlighted, if the owner allowed it in LayoutYesNo.
    if (allowStart != 0 && (pressed & kPadStart) != 0) {
        state = kStateFlash;
        chosen = 0;
        GetSeManager().PlaySeByCode(kSoundDecide);
        HighlightDefaultChoice();
        return 1;
    }
    // Cancel does not close the box. It moves the choice to no, like the right direction, and
    // confirm must still be pressed. The sound test reads chosen before it is overwritten, so
    // staying on no is silent.
    if ((pressed & (kPadLR | CancelButtonBit())) != 0) {
        if (chosen != 1) GetSeManager().PlaySeByCode(kSoundMove);
        chosen = 1;
        HighlightDefaultChoice();
        return 1;
    }
    if ((pressed & kPadLL) != 0) {
        if (chosen != 0) {
            GetSeManager().PlaySeByCode(kSoundMove);
            chosen = 0;
        }
        HighlightDefaultChoice();
    }
    return 1;
}

void CYesNoDialog::DrawYesNo() {
    if (state == kStateClosed) return;
    Draw();
    CButtonWidget* buttons[2] = {GetYesButton(), GetNoButton()};
    const float x = static_cast<float>(flashCounter) / kFlashFrames;
    for (std::int32_t i = 0; i < 2; ++i) {
        if (buttons[i] == nullptr) continue;
        // The array order matches chosen, so the index picks the answered button; the other is
        // drawn at its normal size until the flash ends.
        if (state == kStateFlash && i == chosen) {
            buttons[i]->DrawScaled(1.0f + 0.35f * x, 1.0f - x, layer);
        } else if (state == kStateOpen || state == kStateFlash) {
            buttons[i]->Draw(layer);
        }
    }
}
