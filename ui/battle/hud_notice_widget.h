// Least form: the notice plays no sound, remaps no glyphs, and is neither updated nor drawn.
// The battle HUD's notice box (HUD slot 30): one short text (a tip or a mission instruction) that opens, stays
// for its display time and closes again. A new text replaces the current one at once.
#pragma once

#include <cstddef>
#include <cstdint>

class CHudNoticeWidget {
public:
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateShown = 1;
    static constexpr std::int32_t kStateClosing = 2;
    static constexpr std::int32_t kStateHidden = 3;
    static constexpr std::int32_t kNoId = -1;
    static constexpr float kNoTimeLimit = -1.0f;
    static constexpr std::size_t kTextBytes = 512;

    // Null hides the box at once. Otherwise the text (cut to kTextBytes - 1 bytes) opens the box with the id;
    // a display time of 0 or below keeps it until it is closed.
    void ShowNotice(const char* text, std::int32_t id, float displayTime);

    std::int32_t state = kStateHidden;
    std::int32_t id = kNoId;
    float displayTime = kNoTimeLimit;
    char text[kTextBytes] = {};
};

// HUD slot 30; null while the HUD has none. Callers test it first.
CHudNoticeWidget* GetHudNoticeWidget();
// The HUD sets its widget when it builds the slot and null when it releases it.
void SetHudNoticeWidget(CHudNoticeWidget* widget);
