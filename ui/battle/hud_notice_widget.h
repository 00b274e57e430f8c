// The battle HUD's notice box (HUD slot 30): a framed panel on the left of the screen that grows open, shows
// one short text (a tip or a mission instruction), with a bobbing arrow inviting SELECT when the notice has
// an id, and shrinks closed after its display time or on request. A new text replaces the current one at
// once. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"

// The notice's state as one frame slot keeps it (the live state has the same fields).
struct SNoticeRecord {
    std::int32_t state;
    float time;
    float shownTime;
    std::int32_t slide;
    std::int32_t transparency;
    char text[512];
    // Written by mission events; saved with the notice, not drawn.
    std::uint32_t colourMask;
    float styleValues[3];
};

class CHudNoticeWidget : public CHudWidget {
public:
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateShown = 1;
    static constexpr std::int32_t kStateClosing = 2;
    static constexpr std::int32_t kStateHidden = 3;
    static constexpr std::int32_t kNoId = -1;
    static constexpr float kNoTimeLimit = -1.0f;
    static constexpr std::size_t kTextBytes = 512;
    static constexpr std::uint32_t kSaveMarker = 0x11122233;
    // The save image: marker, state, time, shown time, slide, transparency, text, colour mask, the three
    // style values, display time and id.
    static constexpr std::size_t kImageBytes = 560;
    static constexpr std::int32_t kStartX = 70;
    static constexpr std::int32_t kStartY = 288;
    static constexpr std::int32_t kSlideOut = 100;
    static constexpr std::int32_t kTransparent = 255;
    // Played each time a notice opens.
    static constexpr std::int32_t kOpenSound = 28;

    CHudNoticeWidget() = default;
    ~CHudNoticeWidget() override;

    // Places the box at (70, 288) with the initial state (hidden, slid out, transparent, no text) and
    // allocates the ring once; 0 when slotCount is not positive or the ring cannot be had.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    // Frees the ring; Update and Draw then do nothing.
    void Release() override;
    // Advances the live state by dt through frame slot `slot`.
    void Update(float dt, std::int32_t slot) override;
    // Draws frame slot `slot`: the panel, its flash, the text and the arrow; nothing without a text.
    void Draw(std::int32_t slot) override;

    // Null hides the box at once. Otherwise plays the opening sound and opens the box again from its current
    // look with the text (glyphs remapped, cut to 511 bytes) and the id; a display time of 0 or below keeps
    // it until it is closed.
    void ShowNotice(const char* text, std::int32_t id, float displayTime);
    // Forgets the id; a notice with a text starts its half-second close, an empty one is reset hidden.
    void CloseNotice();

    // The recorded state of a frame slot; null past the ring.
    const SNoticeRecord* RecordAt(std::int32_t slot) const;

    std::uint32_t saveMarker = 0;
    std::int32_t state = kStateHidden;
    float time = 0.0f;
    float shownTime = 0.0f;
    std::int32_t slide = kSlideOut;
    std::int32_t transparency = kTransparent;
    char text[kTextBytes] = {};
    // Set by mission events: the players' colours and three style values; kept in the save, not drawn.
    std::uint32_t colourMask = 0;
    float styleValues[3] = {};
    float displayTime = kNoTimeLimit;
    std::int32_t id = kNoId;

private:
    SNoticeRecord LiveRecord() const;
    void SetLive(const SNoticeRecord& record);

    SNoticeRecord* ring = nullptr;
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
