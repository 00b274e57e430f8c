// The battle log window (HUD slot 27): one line of battle situation text at a time in a wide plate across
// the lower screen. A post may play a sound and wait before opening; the line slides (plate kinds 4 and 5
// zoom) in, stays for its display time and slides out. A new post replaces the line at once. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"

struct SBattleLogRecord {
    std::uint8_t plateAlpha;
    std::uint8_t textAlpha;
    std::int32_t plate[4];
    // x, y, width limit, 0.
    std::int32_t textBox[4];
    std::int32_t glyphWidth;
    std::int32_t glyphHeight;
    std::int32_t visible;
    std::int32_t kind;
    char text[512];
};

class CHudBattleLogWindow : public CHudWidget {
public:
    static constexpr std::size_t kTextBytes = 512;
    static constexpr std::int32_t kStateIdle = 0;
    static constexpr std::int32_t kStateOpening = 1;
    static constexpr std::int32_t kStateShown = 2;
    static constexpr std::int32_t kStateClosing = 3;
    static constexpr std::int32_t kKinds = 7;
    static constexpr std::int32_t kNoSound = -1;

    CHudBattleLogWindow() = default;
    ~CHudBattleLogWindow() override;

    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    // Shows the text (lines joined, glyphs remapped, cut to 511 bytes) with plate kind 0..6 (others show as
    // 0), playing sound code soundCode (bank code >> 7, cue code & 0x7F) when playSound is set, after delay
    // seconds, for displayTime seconds (0 or below: 4 s for codes 26, 27 and 29 or a text of 15 glyphs or
    // more, else 2 s). A null text is ignored.
    void Post(const char* text, std::int32_t kind, std::int32_t soundCode, float delay, float displayTime,
              std::int32_t playSound);
    // A line is opening, shown or closing (one waiting out its delay is not yet).
    bool IsBusy() const { return state != kStateIdle; }
    const SBattleLogRecord* RecordAt(std::int32_t slot) const;

    std::int32_t state = kStateIdle;
    float displayTime = 0.0f;
    float phaseTimer = 0.0f;
    std::int32_t kind = 0;
    float delay = 0.0f;
    char text[kTextBytes] = {};
    float zoom = 0.0f;
    std::int32_t slide = 100;
    std::int32_t plateTransparency = 0;
    std::int32_t textTransparency = 0;
    std::int32_t enabled = 1;

private:
    // No line shown or waiting, the record ring freed.
    void ResetLine();
    SBattleLogRecord* ring = nullptr;
};

// The window of HUD slot 27, or null.
CHudBattleLogWindow* GetHudBattleLogWindow();
