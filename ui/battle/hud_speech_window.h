// The speech window (HUD slot 21): one spoken line at a time at the bottom left, a plate with the speaker's
// portrait, name plate and text while the line's voice plays. It waits for the voice (at most 30 s), opens,
// holds at least 4 s and while any voice plays (at most 20 s more), and closes; while it opens the speaking
// officer's squad is flagged on the battle map. A new post replaces the line at once. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"

class COfficer;

struct SSpeechMessage {
    static constexpr std::size_t kTextBytes = 512;
    std::int32_t nameId;
    // 0..149, 0xFFFF none.
    std::int32_t portraitCharacter;
    // 0..6; 1 also takes the other plate.
    std::int32_t portraitVariant;
    // 0..2; 3 and above: no name plate.
    std::int32_t namePlateStyle;
    std::int32_t hidden;
    const COfficer* officer;
    std::int32_t mapHighlight;
    char text[kTextBytes];
    // The text is at most 288 units wide: the short plate.
    std::int32_t shortText;
};

struct SSpeechPost {
    const char* text;
    std::int32_t nameId;
    std::int32_t portraitCharacter;
    std::int32_t portraitVariant;
    std::int32_t namePlateStyle;
    // Negative: none.
    std::int32_t voiceId;
    std::int32_t hidden;
    const COfficer* officer;
    std::int32_t mapHighlight;
};

struct SSpeechRecord {
    std::uint8_t transparency;
    float scale;
    std::int32_t split;
    std::int32_t slide;
    std::int32_t x;
    std::int32_t y;
    std::int32_t visible;
    SSpeechMessage message;
};

class CHudSpeechWindow : public CHudWidget {
public:
    static constexpr std::int32_t kStateIdle = 0;
    static constexpr std::int32_t kStateWaiting = 1;
    static constexpr std::int32_t kStateOpening = 2;
    static constexpr std::int32_t kStateShown = 3;
    static constexpr std::int32_t kStateClosing = 4;
    static constexpr std::int32_t kNoChannel = 4;
    static constexpr std::int32_t kNoPortrait = 0xFFFF;

    CHudSpeechWindow() = default;
    ~CHudSpeechWindow() override;

    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    // Shows the line (glyphs remapped, cut to 511 bytes); a null text is ignored. Without a voice the line
    // opens at once and counts as dismissed; with one it waits for the voice's channel.
    void Post(const SSpeechPost& post);
    // 0 when idle. With immediately the window goes idle at once; otherwise the line is dismissed and a
    // waiting line opens now. Answers 1.
    int Cancel(std::int32_t immediately);
    bool IsBusy() const { return state != kStateIdle; }
    const SSpeechRecord* RecordAt(std::int32_t slot) const;

    std::int32_t state = kStateIdle;
    float displayTimer = 0.0f;
    float phaseTimer = 0.0f;
    SSpeechMessage message = {};
    std::int32_t enabled = 0;
    std::int32_t slide = 100;
    std::int32_t transparency = 0;
    std::int32_t voiceChannel = kNoChannel;
    std::int32_t voiceId = -1;
    std::int32_t dismissed = 0;
    float waitTimer = 0.0f;
    std::int32_t speakerSquad = 0;

private:
    SSpeechRecord* ring = nullptr;
};

// The window of HUD slot 21, or null (also when the slot holds another widget).
CHudSpeechWindow* GetHudSpeechWindow();
