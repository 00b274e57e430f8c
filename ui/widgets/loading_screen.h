// The loading screen of a session load: the progress bar creeping towards the reported percentage, the
// loading indicator while it loads, and for a battle the portrait plate (in loading mode) of a randomly
// chosen unlocked character; once complete, the help bar with the prompt to continue. The load progress
// keeps the one screen; the scene states update and draw it. Main thread only.
#pragma once

#include <cstdint>

#include "ui/widgets/portrait_plate.h"

class CLoadingScreen {
public:
    static constexpr std::int32_t kHoldFrames = 5;

    CLoadingScreen() : plate(1) {}

    // Resets the bar and the head; with a character, picks one and opens the plate for it (row 0 without);
    // answers 1.
    std::int32_t Begin(std::int32_t withCharacter);
    // Progress in percent (clamped to 100), step in nominal frames.
    void Update(std::int32_t progress, float step);
    void Draw(std::int32_t withBackground, std::int32_t withHelpBar);
    // The head cleared and the plate destroyed, with the process-wide portrait.
    void End();

    std::int32_t active = 0;
    std::int32_t withCharacter = 0;
    // Frames of catch-up left once complete.
    std::int32_t countdown = 0;
    // Seconds.
    float fade = 0.0f;
    std::int32_t complete = 0;
    CPortraitPlate plate;
};

// A character row (0..66, not 33, with a first byte) whose entry the progress record has unlocked; 0 when
// none is, the row itself when one is, else one drawn at random.
std::int32_t PickRandomLoadingCharacter();

// Begins the session of a UI scene with 3D content (stage-file index 57, load-step flags 0x7E08, every other
// parameter word 0) and runs load-step lists 0, 1 and 2 directly, stopping at the first that fails; 1 when
// all three succeed, 0 without a game-system manager.
std::int32_t StartSessionLoad();
