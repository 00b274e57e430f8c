// The centred message box of the menus: a nine-slice frame over a dimmed screen with a wrapped text and, in
// its two variants, an OK button (COkDialog) or a yes/no pair (CYesNoDialog). It slides and fades in, waits
// out a short input delay, takes the answer from one player's pad, flashes the chosen button, slides out
// and holds its answer for one update before it closes. Its owner sets the text, lays it out, opens it,
// updates it once per frame, draws it and reads the answer while the state is 5. The buttons are the shared
// ones made at UI start-up; without them the dialog still runs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CSystemDialog {
public:
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateOpen = 1;
    static constexpr std::int32_t kStateFlash = 2;
    static constexpr std::int32_t kStateCloseRequested = 3;
    static constexpr std::int32_t kStateClosing = 4;
    static constexpr std::int32_t kStateAnswered = 5;
    static constexpr std::int32_t kStateClosed = 6;
    // Texts of this many bytes or more are ignored.
    static constexpr std::size_t kTextLimit = 1023;
    static constexpr std::size_t kTextBytes = 1024;
    // The width every caller wraps its text to.
    static constexpr std::int32_t kWrapWidth = 528;

    virtual ~CSystemDialog() = default;

    // The per-frame update, step in nominal frames: 0 while closed, else 1.
    virtual std::int32_t Update(float step);
    virtual void DrawFrame();
    // State 6 at once; the text is laid out again before the next draw.
    virtual void Close();
    // From 50 pixels left of its place, with the 10-frame input delay.
    virtual void Open();
    // Width from the text, between minimum and maximum characters; nothing for an empty text.
    virtual void FitWidth(std::int32_t minimum, std::int32_t maximum);
    // Copies the text with its tags expanded, wrapped to the width in pixels. A null text or one of
    // kTextLimit bytes or more is ignored; what expansion and wrapping make longer than the field is cut at
    // a character boundary.
    virtual void SetText(const char* text, std::int32_t wrapWidth);
    // The dim, the frame and the text; nothing in state 6.
    virtual void Draw();

    // Wraps and measures the text: line count, target height and y, then the width.
    void LayoutText();
    // Moves an opening or closing box one step; 1 when the transition is over.
    std::int32_t StepFrameTransition(float step);
    // The common step of the button variants; 1 while opening or closing.
    std::int32_t UpdateButtonFrame(float step);
    // 0.6..1.0 over the 100-frame pulse.
    float PulseAlpha() const;

    std::int32_t GetState() const { return state; }
    const char* GetText() const { return text; }

    std::uint32_t stepCounter = 0;
    std::int16_t boxX = 352;
    std::int16_t boxY = 304;
    std::uint16_t boxWidth = 576;
    std::uint16_t boxHeight = 112;
    std::int16_t targetX = 352;
    std::int16_t targetY = 304;
    std::uint16_t targetHeight = 112;
    std::int8_t lineCount = 0;
    std::int32_t alpha = 0;
    std::int32_t placed = 0;
    std::int16_t textX = 0;
    std::int16_t textY = 0;
    std::int32_t state = kStateClosed;
    std::int32_t layer = 9;
    std::uint8_t pulseCounter = 0;
    std::uint8_t inputDelay = 0;
    std::uint8_t flashCounter = 0;
    std::int32_t dim = 1;
    std::int32_t dimFollows = 1;
    // Dims even when something already dimmed the screen this frame.
    std::int32_t dimAlways = 0;
    // Player 0 or 1; a COkDialog also takes 2, either player.
    std::int32_t answeringPlayer = 0;
    // The taller height rule of the yes/no pair.
    std::int32_t twoButton = 0;
    std::int32_t laidOut = 0;

protected:
    // The shared geometry of the button layouts.
    void LayoutButtonBox();
    // Buttons pressed this frame by the player, 0 for a player out of range.
    static std::uint32_t PressedBy(std::int32_t player);

    char text[kTextBytes] = {};
};

class COkDialog final : public CSystemDialog {
public:
    std::int32_t Update(float step) override { return UpdateOk(step); }

    void LayoutOk();
    std::int32_t UpdateOk(float step);
    void DrawOk();

    std::int32_t okWidth = 0;
    std::int32_t okHeight = 0;
};

class CYesNoDialog final : public CSystemDialog {
public:
    CYesNoDialog() { twoButton = 1; }

    std::int32_t Update(float step) override { return UpdateYesNo(step); }

    // Yes (0) or no (1) chosen first; with allowStart, START answers yes. The dialog stays closed.
    void LayoutYesNo(std::int32_t defaultChoice, std::int32_t allowStart);
    // Selects the chosen button's key in the yes/no key list unless it is selected already.
    void HighlightDefaultChoice();
    std::int32_t UpdateYesNo(float step);
    void DrawYesNo();

    bool IsAnsweredWithChoice0() const { return state == kStateAnswered && chosen == 0; }
    bool IsAnsweredWithChoice1() const { return state == kStateAnswered && chosen == 1; }

    std::int32_t chosen = 0;
    std::int32_t yesWidth = 0;
    std::int32_t yesHeight = 0;
    std::int32_t allowStart = 0;
};
