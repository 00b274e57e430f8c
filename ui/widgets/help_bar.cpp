/*
 * Picks one button prompt, lays it out and draws it on a plate that ends at the right screen edge.
 * SetHelp does the layout only when the line changes: it fetches the text, runs it through two
 * button glyph passes, splits it into segments and stores the plate's position and width. OnDraw
 * reads that stored layout on each draw, adds the fade and slide, and shrinks the text if SetHelp
 * marked the line as compressed. Callers share one global window, which they reach through
 * GetHelpBar.
 */
#include "ui/widgets/help_bar.h"

#include <algorithm>
#include <new>

#include "app/application.h"
#include "game/data/text_tables.h"
#include "draw2d/text/text_context.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

CHelpBar* g_helpBar = nullptr;

constexpr std::uint32_t kFirstHelpText = 639;
constexpr std::int32_t kOpenElement = 0;
constexpr std::int32_t kCloseElement = 1;
// The plate ends at the right screen edge.
constexpr std::int32_t kPlateRight = 1090;
// Added to the text width to give the plate width. OnDraw adds 24 more, so a text of 300 starts
// its plate at 790, draws it 490 wide and ends it at 1280.
constexpr std::int32_t kPlateExtra = 166;
constexpr std::int32_t kPlateY = 629;
// The one line that may be too long in the other languages, and what it is squeezed into.
constexpr std::int32_t kLongLine = 29;
constexpr std::int32_t kLongLineLimit = 652;
constexpr std::int32_t kCompressedPlate = 628;
constexpr std::int32_t kTextSize = 20;
constexpr std::int32_t kMaxShrinkSteps = 20;
constexpr std::int32_t kSlideDistance = 60;

std::int32_t SegmentWidth(const char* segment, std::int32_t size) {
    CTextStyle style;
    style.glyphWidth = size;
    style.applyMask = CTextStyle::kApplyGlyphWidth;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), segment, &width, &height, &style);
    return width;
}

std::int32_t PromptWidth(const CPromptText& prompt, std::int32_t size) {
    std::int32_t total = 0;
    for (const char* segment : prompt.segments) {
        if (segment != nullptr) total += SegmentWidth(segment, size);
    }
    return total;
}

}  // namespace

std::int32_t CHelpBar::SetHelp(std::int32_t line) {
    if (line != currentLine) {
        currentLine = line;
        compressed = 0;
        if (line < 0 || line >= kLineCount) {
            prompt.Clear();
        } else {
            char swapped[kButtonTagLimit];
            char remapped[kButtonTagLimit];
            SwapConfirmGlyphs(GetMessageTableText(kFirstHelpText + static_cast<std::uint32_t>(line)),
                              swapped);
            RemapControllerGlyphs(swapped, remapped, 0);
            prompt.SetText(remapped);
            const std::int32_t measured = prompt.MeasureWidth();
            plateWidth = measured + kPlateExtra;
            plateX = kPlateRight - measured;
            // The width passes 652 once the text measures more than 486. The replacement plate is
            // 628 wide at x 628, which with the 24 from OnDraw still ends at 1280.
            if (plateWidth > kLongLineLimit && line == kLongLine && GetLanguageIndex() != 0) {
                compressed = 1;
                plateWidth = kCompressedPlate;
                plateX = kCompressedPlate;
            }
        }
    }
    // This also runs when the line is unchanged, so repeating the call makes a hidden bar visible
    // again.
    if (currentLine >= 0 && currentLine < kLineCount) flags |= kFlagVisible;
    return currentLine;
}

void CHelpBar::OnDraw(std::int32_t layer) {
    if (currentLine < 0 || currentLine >= kLineCount || !IsShownInTree()) return;
    const std::int32_t drawLayer = layer == 9 ? 9 : 5;
    float alpha = 255.0f;
    float offset = 0.0f;
    if ((flags & kFlagOpening) != 0) {
        const float f = GetElementFadeProgress(kOpenElement, kFadeSeconds, 0.0f, kFadeSeconds);
        alpha = f * 255.0f;
        // At f = 0.25 the alpha is 63 and the plate sits 45 pixels low, at y 674. Closing runs the
        // same path backwards.
        offset = (1.0f - f) * kSlideDistance;
    } else if ((flags & kFlagClosing) != 0) {
        const float g = GetElementFadeProgress(kCloseElement, kFadeSeconds, 0.0f, kFadeSeconds);
        alpha = (1.0f - g) * 255.0f;
        offset = g * kSlideDistance;
    }
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    const std::uint32_t white = 0x00FFFFFFu | (a << 24);
    const std::int32_t y = kPlateY + static_cast<std::int32_t>(offset);
    DrawStretchedPlate(plateX, y, plateWidth + 24, &white, drawLayer);

    std::int32_t size = kTextSize;
    std::int32_t textX = plateX + 83;
    if (compressed != 0) {
        // Takes one off the size per pass until the prompt is narrower than 628 - 120 = 508
        // pixels. The step limit ends the loop even if the text still does not fit.
        for (std::int32_t step = 0; step < kMaxShrinkSteps && PromptWidth(prompt, size) >= plateWidth - 120;
             ++step)
            --size;
        textX -= 32;
    }
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = size;
    params.glyphHeight = size;
    params.alpha = static_cast<std::int32_t>(a);
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
    params.layer = drawLayer;
    for (const char* segment : prompt.segments) {
        if (segment == nullptr) continue;
        DrawText(textX, y + 12, segment, &params);
        // The advance is measured at the size just drawn; another size would leave gaps or
        // overlaps between segments.
        textX += SegmentWidth(segment, size);
    }
}

CHelpBar* CreateHelpBar() {
    return GetOrCreateMenuWindow(g_helpBar);
}

void DestroyHelpBar() {
    DeleteMenuWindow(g_helpBar);
}

CHelpBar* GetHelpBar() {
    return g_helpBar;
}
