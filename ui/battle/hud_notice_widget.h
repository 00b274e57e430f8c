// Least form: the notice plays no sound, remaps no glyphs, keeps no frame ring, and is neither updated nor
// drawn.
// The battle HUD's notice box (HUD slot 30): one short text (a tip or a mission instruction) that opens,
// stays for its display time and closes again. A new text replaces the current one at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudNoticeWidget : public CHudWidget {
public:
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateShown = 1;
    static constexpr std::int32_t kStateClosing = 2;
    static constexpr std::int32_t kStateHidden = 3;
    static constexpr std::int32_t kNoId = -1;
    static constexpr float kNoTimeLimit = -1.0f;
    static constexpr std::size_t kTextBytes = 512;
    static constexpr std::size_t kTimerWordBytes = 16;
    static constexpr std::uint32_t kSaveMarker = 0x11122233;
    // The save image: marker, state, time, shown time, slide, transparency, text, the timer words, display
    // time and id.
    static constexpr std::size_t kImageBytes = 560;
    static constexpr std::int32_t kStartX = 70;
    static constexpr std::int32_t kStartY = 288;
    static constexpr std::int32_t kSlideOut = 100;
    static constexpr std::int32_t kTransparent = 255;

    // Places the box at (70, 288) with the initial state (hidden, slid out, transparent, no text); 1.
    int Init(std::int32_t slotCount, std::int32_t player) override;

    // Null hides the box at once. Otherwise the text (cut to kTextBytes - 1 bytes) opens the box with the id;
    // a display time of 0 or below keeps it until it is closed.
    void ShowNotice(const char* text, std::int32_t id, float displayTime);
    // A shown or opening notice starts closing; the text stays until it has closed.
    void CloseNotice();

    std::uint32_t saveMarker = 0;
    std::int32_t state = kStateHidden;
    float time = 0.0f;
    float shownTime = 0.0f;
    std::int32_t slide = kSlideOut;
    std::int32_t transparency = kTransparent;
    char text[kTextBytes] = {};
    // Mission actions may write them; nothing reads them.
    std::uint8_t timerWords[kTimerWordBytes] = {};
    std::int32_t id = kNoId;
    float displayTime = kNoTimeLimit;
    // Set by mission events: the players' colours the box takes and its three style values.
    std::uint32_t colourMask = 0;
    float styleValues[3] = {};
};

// The notice's image in the HUD save section, written at position (the section pads to 16 around it); sets
// the marker and answers the end of the image.
std::uint8_t* SaveNoticeState(CHudNoticeWidget* notice, std::uint8_t* position);
// Reads the image at position, `end` being the end of the data: the end of the image, copied in (its values
// brought into range) only when its marker is right; null, with nothing changed, when it runs past `end`.
const std::uint8_t* RestoreNoticeState(CHudNoticeWidget* notice, const std::uint8_t* position,
                                       const std::uint8_t* end);

// HUD slot 30; null while the HUD has none. Callers test it first.
CHudNoticeWidget* GetHudNoticeWidget();
// Puts a widget in slot 30; the caller keeps it alive while it is there.
void SetHudNoticeWidget(CHudNoticeWidget* widget);
