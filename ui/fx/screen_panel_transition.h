// The panel transition between a battle's start and its loading: five framing panels close in from outside
// the screen, the picture shrinks to 0.6 and slides away; the reverse brings it back. A loading wait and a
// sound can come between. It runs only with an event-scene context, whose view it drives and whose canvas
// it draws on. Main thread only.
#pragma once

#include <cstdint>

#include "ui/fx/screen_fx.h"

namespace zuno {
class CDX9TexContext;
}

// Set when the transition's wait saw the loading finish, and when it starts to open again; both are cleared
// when it starts.
inline bool ScreenFxLoaderFinished = false;
inline bool ScreenFxOpening = false;
// The closing of a played scene has begun: its fade-out started, or the transition reached its closing run.
inline bool ScreenFxClosing = false;

class CScreenPanelTransition final : public CScreenFx {
public:
    static constexpr std::int32_t kPanelCount = 5;
    // The closing run's hold, in which the panel art shows and the transition's sound plays.
    static constexpr std::int32_t kPhaseHold = 1;
    static constexpr std::int32_t kPhaseWait = 2;
    static constexpr std::int32_t kPhaseOpenAfterClose = 3;
    static constexpr std::int32_t kPhaseClose = 4;
    static constexpr std::int32_t kPhaseOpen = 5;

    struct SPanel {
        std::int32_t start[4];
        std::int32_t current[4];
        std::int32_t target[4];
        // Balloon image of the canvas and the part of it shown.
        std::int32_t textureIndex;
        float texRect[4];
    };

    // Nothing without an event-scene context (or with a duration near zero).
    void Start() override;
    void StartReverse() override;
    void Update(float seconds) override;
    void DrawSecond() override;

    float progress = 0.0f;
    float scale = 1.0f;
    float slide = 0.0f;
    float countdown1 = 0.0f;
    float countdown2 = 0.0f;
    float hold = 0.0f;
    std::int32_t phase = 0;
    // 0 right, 1 down, 2 left, 3 up: where the picture slides.
    std::int32_t direction = 0;
    std::int32_t centre[2] = {};
    SPanel panels[kPanelCount] = {};
    std::int32_t slideOffset[2] = {};
    float sinProgress = 0.0f;
    float currentScale = 1.0f;
    bool done = false;
    bool ready = false;
    bool playSound = false;

private:
    bool Prepare();
    void StepPhase(float seconds);
    // Panels close, then the picture shrinks and slides: away after the hold and the loading wait when
    // `wait` (the reverse run), back in otherwise.
    void StepClosing(float seconds, bool wait);
    void StepOpening(float seconds, float growRate);
    void PlaceGeometry();
    void DrawPanelArt() const;
};

// The panel art of the interface language: its texture and its layout file as loaded (UI allocator). 0,
// with nothing held, when either file is missing or damaged; 1 when it is held already.
int LoadPanelArt();
void ReleasePanelArt();
// Null while no art is held.
const zuno::CDX9TexContext* GetPanelArtTexture();
// Entry n of the layout as x, y, width, height; false past its count or while no art is held.
bool GetPanelArtEntry(std::int32_t n, std::int32_t* box);
// Whether a layout image's entries lie within it.
bool CheckPanelArtLayout(const std::uint8_t* image, std::uint32_t size);
// Entry n of a layout image; false, with a zero box, outside its count or for a layout that does not fit.
bool ReadPanelArtEntry(const std::uint8_t* image, std::uint32_t size, std::int32_t n, std::int32_t* box);
