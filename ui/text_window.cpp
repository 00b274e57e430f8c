/*
 * Lays a text out into lines and pages them through a dialog frame. SetText cuts the text and
 * AddLine stores the lines back to back in one buffer, each terminated, with their start offsets
 * beside them. ShowPage joins the lines from topLine on into one string for the frame. Update
 * scrolls by moving topLine, then steps the frame and empties the window once it is answered.
 * lineCount is the switch for all of this: at 0 nothing is stepped or drawn.
 */
#include "ui/text_window.h"

#include <algorithm>
#include <cstring>

#include "app/pad_state.h"
#include "draw2d/text/text_context.h"
#include "game/sound/se_manager.h"

namespace {

constexpr std::int32_t kGlyphSize = 24;
constexpr std::int32_t kScrollSound = 0;
// The largest size_t, which no position in a text can reach.
constexpr std::size_t kNoBlank = static_cast<std::size_t>(-1);

CTextStyle LayoutStyle() {
    CTextStyle style;
    style.glyphWidth = kGlyphSize;
    style.glyphHeight = kGlyphSize;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    return style;
}

// Copies the run first, because MeasureText takes a terminated string; runs above kLineBytes are
// cut.
std::int32_t MeasureWidth(const char* start, std::size_t length, const CTextStyle& style) {
    char line[CTextWindow::kLineBytes + 1];
    length = std::min(length, CTextWindow::kLineBytes);
    std::memcpy(line, start, length);
    line[length] = '\0';
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetDrawingTextContext(), line, &width, &height, &style);
    return width;
}

// The end of the UTF-8 character that starts at the byte.
std::size_t CharacterEnd(const char* text, std::size_t at, std::size_t end) {
    // Moves at least one byte, so the layout loop advances even on a stray continuation byte.
    std::size_t next = at + 1;
    while (next < end && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    return next;
}

}  // namespace

void CTextWindow::Reset(std::int32_t newKind, std::int32_t newPlayer) {
    kind = newKind;
    player = newPlayer;
    ClearText();
}

void CTextWindow::ClearText() {
    lineCount = 0;
    topLine = 0;
    used = 0;
    lines[0] = '\0';
    frame.Close();
}

bool CTextWindow::AddLine(const char* start, std::size_t length) {
    // The extra byte is the terminator. With 16,384 bytes in all, every start offset fits the
    // 16-bit lineStart.
    if (lineCount >= kLineCapacity || used + length + 1 > kTextBytes) return false;
    lineStart[lineCount++] = static_cast<std::uint16_t>(used);
    std::memcpy(lines + used, start, length);
    used += length;
    lines[used++] = '\0';
    return true;
}

// Fills each line character by character and goes back to the last blank on overflow. If five
// characters fit, "abc defg" overflows at 'e': the blank at 3 ends the line "abc", and the next
// starts at 4 with "defg".
std::int32_t CTextWindow::SetText(const char* text, std::int32_t wrapWidth) {
    ClearText();
    if (text == nullptr || text[0] == '\0') return 0;
    const CTextStyle style = LayoutStyle();
    const std::size_t size = std::strlen(text);
    std::size_t lineBegin = 0;
    bool room = true;
    while (room && lineBegin < size) {
        // The longest run from lineBegin that fits, ended at a newline, the text's end or the last blank.
        std::size_t at = lineBegin;
        std::size_t lastBlank = kNoBlank;
        std::size_t end = size;
        std::size_t next = size;
        std::int32_t width = 0;
        while (at < size) {
            if (text[at] == '\n') {
                end = at;
                // The newline is dropped. Two in a row give an empty line, but one at the very end
                // adds none.
                next = at + 1;
                break;
            }
            const std::size_t after = CharacterEnd(text, at, size);
            // Each character is measured alone and added up, so the line is not measured again at
            // every step.
            width += MeasureWidth(text + at, after - at, style);
            if (after - lineBegin > kLineBytes || width > wrapWidth) {
                if (lastBlank != kNoBlank) {
                    end = lastBlank;
                    // The blank at the break belongs to neither line.
                    next = lastBlank + 1;
                } else {
                    // A word wider than the line: cut it, at least one character a line.
                    end = at > lineBegin ? at : after;
                    // Nothing is skipped here: the cut character starts the next line.
                    next = end;
                }
                break;
            }
            if (text[at] == ' ') lastBlank = at;
            at = after;
        }
        // A refused line ends the layout; the lines stored before it are still shown.
        room = AddLine(text + lineBegin, end - lineBegin);
        lineBegin = next;
    }
    if (lineCount == 0) return 0;
    frame.answeringPlayer = player;
    frame.LayoutOk();
    ShowPage();
    frame.Open();
    return lineCount;
}

// Points into the window's buffer, so the text changes with the next SetText.
const char* CTextWindow::GetLine(std::int32_t index) const {
    return index >= 0 && index < lineCount ? lines + lineStart[index] : "";
}

void CTextWindow::ShowPage() {
    char page[CSystemDialog::kTextLimit];
    std::size_t length = 0;
    const std::int32_t last = std::min(lineCount, topLine + kPageLines);
    for (std::int32_t i = topLine; i < last; ++i) {
        const char* line = GetLine(i);
        const std::size_t size = std::strlen(line);
        // Two more bytes for the newline and the terminator. A page too long for the frame ends
        // after the last line that fits whole.
        if (length + size + 2 > sizeof(page)) break;
        if (i != topLine) page[length++] = '\n';
        std::memcpy(page + length, line, size);
        length += size;
    }
    page[length] = '\0';
    frame.SetText(page, CSystemDialog::kWrapWidth);
    frame.laidOut = 0;
}

std::int32_t CTextWindow::Update(float step) {
    if (!HasText()) return 0;
    // Scrolling needs more than one page and an open frame; the player is checked because it
    // selects the pad.
    if (lineCount > kPageLines && frame.GetState() == CSystemDialog::kStateOpen && player >= 0 &&
        player < kPlayerCount) {
        const std::uint32_t repeat = GetPadState(player).repeat;
        const std::int32_t old = topLine;
        if ((repeat & kPadLU) != 0) topLine = std::max(topLine - 1, 0);
        if ((repeat & kPadLD) != 0) topLine = std::min(topLine + 1, lineCount - kPageLines);
        // At either end the keys change nothing, so there is no sound and no new page.
        if (topLine != old) {
            GetSeManager().PlaySe(0, kScrollSound, 1);
            ShowPage();
        }
    }
    frame.UpdateOk(step);
    if (frame.GetState() != CSystemDialog::kStateAnswered) return 0;
    // Emptied before answering, so the next Update returns 0 and the answer is reported once.
    ClearText();
    return 1;
}

void CTextWindow::DrawText() {
    if (HasText()) frame.DrawOk();
}
