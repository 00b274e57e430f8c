// The help bar: the plate along the bottom of menu screens with the current button prompt, chosen by a help
// line number. One exists for the whole program, made at UI start-up; screens open, close and draw it.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"
#include "draw2d/text/text_tags.h"

class CHelpBar final : public CMenuWindow {
public:
    static constexpr std::int32_t kLineCount = 145;
    // The current line when none is shown.
    static constexpr std::int32_t kNoLine = 145;

    // Shows help line `line` (entry 639 + line of the message table); a line outside 0..144 hides the text
    // but not the window, and the line already shown is not split again. Answers the current line.
    std::int32_t SetHelp(std::int32_t line);

    std::int32_t OnCreate() override { return HideOnCreate(); }
    void OnDestroy() override { DisableOnDestroy(); }
    std::int32_t OnUpdate(float /*step*/) override { return 0; }
    // The plate and the prompt, in layer 9 when 9 is passed, else 5.
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 2; }

    std::int32_t currentLine = kNoLine;
    // The plate, in design pixels.
    std::int32_t plateX = 0;
    std::int32_t plateWidth = 0;
    CPromptText prompt;
    // The line is drawn smaller to fit its plate.
    std::int32_t compressed = 0;
};

// Makes the bar on the UI allocator and creates it; an existing bar is kept and answered. Null when there is
// no room.
CHelpBar* CreateHelpBar();
void DestroyHelpBar();
// Null outside start-up and shutdown.
CHelpBar* GetHelpBar();
