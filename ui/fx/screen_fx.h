// The base of every full-screen effect the screen effect manager runs: a state, a duration and a rectangle
// in back-buffer pixels. The manager places an effect in one of its four slots, starts it through one of
// the four start operations, updates it each frame and calls its two draw passes. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

class CScreenFx {
public:
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kForward = 1;
    static constexpr std::int32_t kReverse = 2;
    static constexpr std::int32_t kFull = 3;
    static constexpr float kDefaultDuration = 0.5f;

    virtual ~CScreenFx() = default;

    // Starting is left to the kinds; the base does nothing.
    virtual void Start() {}
    virtual void StartReverse() {}
    // Jumps to the covered end, or to the idle end.
    virtual void SetFull() {}
    virtual void Clear() {}
    // True when the effect may run in a shared slot (mode 1).
    virtual bool CanShare() const { return false; }
    // x0, y0, x1, y1.
    virtual void SetRect(const std::int32_t* rectangle) {
        for (int i = 0; i < 4; ++i) rect[i] = rectangle[i];
    }
    // False when the effect cannot be made ready; start-up fails then.
    virtual bool Reset() { return true; }
    virtual void Shutdown() {}
    virtual void Update(float /*seconds*/) {}
    // Before the frame's 2D pass, and after it.
    virtual void DrawFirst() {}
    virtual void DrawSecond() {}

    std::int32_t state = kIdle;
    float duration = kDefaultDuration;
    std::int32_t rect[4] = {};
};

// A duration (or a rate) this close to zero starts nothing.
inline bool IsNearZero(float value) {
    return std::fabs(value) < 1.1920929e-5f;
}
