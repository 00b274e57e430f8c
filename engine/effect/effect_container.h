// Least form: holds no emitters, so a playing container without an end time counts as finished; its time is
// set by its owner rather than advanced by the effect manager.
// One timed group of emitters of an effect object: its time runs from the start towards the end while it
// plays.
#pragma once

#include <cstdint>

namespace zuno {

class CEffectContainer {
public:
    static constexpr std::uint32_t kPlaying = 0x1;
    static constexpr std::uint32_t kStarted = 0x2;

    // Finished when not playing, or, with an end time (0 or more), once the time has reached it.
    bool IsFinished() const;

    float time = 0.0f;
    float startTime = 0.0f;
    // Below 0: none; the container then runs while an emitter is alive.
    float endTime = -1.0f;
    std::uint32_t playFlags = 0;
};

}  // namespace zuno
