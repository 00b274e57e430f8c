// Least form: a fade draws nothing; it only counts down its duration on the seconds it is updated with.
// The full-screen fade that sits in screen-effect slot 0, which the movie's skip question runs.
#pragma once

#include <cstdint>

class CScreenFade {
public:
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kFadingIn = 1;
    static constexpr std::int32_t kFadingOut = 2;
    static constexpr float kDefaultDuration = 0.5f;

    // Slot 0, mode 1, the default duration, black; the fade stops.
    void ResetLayout();
    // Starts the layout's fade (a fade-out to its colour) over its duration in its slot; true when the slot
    // took it.
    bool StartLayoutFade();
    void FadeInTimed(float seconds);
    void FadeOutTimed(float seconds);
    // True while the slot's fade runs; slots other than this fade's are idle here.
    bool IsSlotBusy(std::int32_t slotIndex) const;
    // Step in seconds.
    void Update(float seconds);

    std::int32_t slot = 0;
    std::int32_t mode = 1;
    float duration = kDefaultDuration;
    std::uint32_t colour = 0xFF000000u;
    std::int32_t state = kIdle;
    float remaining = 0.0f;
};

CScreenFade* GetScreenFade();
