// The system dialog box: a yes/no confirmation or a one-button message. Its owner lays it out, sets its
// text, opens it, updates it once per frame and reads the answer; the owning scene draws it while it is
// open. The player's button press arrives through Answer.
#pragma once

#include <cstddef>
#include <cstdint>

class CSystemDialog {
public:
    static constexpr std::int32_t kKind = 9;
    // Shown, waiting for a button.
    static constexpr std::int32_t kStateOpen = 1;
    static constexpr std::int32_t kStateAnswered = 5;
    static constexpr std::int32_t kStateClosed = 6;
    static constexpr std::int32_t kInitialWidth = 576;
    static constexpr std::int32_t kLayoutWidth = 352;
    static constexpr std::int32_t kLayoutHeight = 302;
    // Longer texts are refused: with the terminator they would not fit the dialog's buffer.
    static constexpr std::size_t kTextLimit = 1022;

    // Two buttons, yes (0) and no (1), with the given one selected; the dialog stays closed.
    void LayoutYesNo(std::int32_t defaultChoice);
    // One button.
    void LayoutOk();
    // Copies the text and the wrap width in pixels; a null text or one longer than kTextLimit is ignored.
    void SetText(const char* text, std::int32_t wrapWidth);
    void Open();
    void Close();
    // The per-frame update, step in nominal frames: 0 while the dialog is closed, else 1.
    std::int32_t Update(float step);
    // The player pressed a button: an open dialog becomes answered with it. A closed or already answered
    // dialog, or a button it does not have, is ignored (false).
    bool Answer(std::int32_t button);

    bool IsAnsweredWithChoice0() const { return state == kStateAnswered && choice == 0; }
    bool IsAnsweredWithChoice1() const { return state == kStateAnswered && choice == 1; }

    std::int32_t GetKind() const { return kind; }
    std::int32_t GetState() const { return state; }
    // The selected button: the default until answered, then the one pressed.
    std::int32_t GetChoice() const { return choice; }
    std::int32_t GetButtonCount() const { return buttonCount; }
    std::int32_t GetWidth() const { return width; }
    std::int32_t GetHeight() const { return height; }
    const char* GetText() const { return text; }
    std::int32_t GetWrapWidth() const { return wrapWidth; }

private:
    void Layout(std::int32_t buttons, std::int32_t selected);

    std::int32_t kind = kKind;
    std::int32_t state = kStateClosed;
    std::int32_t width = kInitialWidth;
    std::int32_t height = 0;
    std::int32_t buttonCount = 0;
    std::int32_t choice = 0;
    std::int32_t wrapWidth = 0;
    char text[kTextLimit + 1] = {};
};
