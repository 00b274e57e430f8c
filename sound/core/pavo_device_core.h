// The sound device core of the pavo library: the listener that positional sounds are heard from. The game
// resets it to the default listener when a session ends.
#pragma once

struct S_PAVO_LISTENER {
    float position[3];
    float front[3];
    float up[3];
};

// At the origin, facing +z with +y up.
inline constexpr S_PAVO_LISTENER kDefaultPavoListener = {
    {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};

class CPavoDeviceCore {
public:
    // Takes the three vectors (three floats each); a null vector takes its default. Main thread.
    static void SetListener(const float* position, const float* front, const float* up);
    static const S_PAVO_LISTENER& GetListener();
};
