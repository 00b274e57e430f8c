// Least form: the state holds its words and does nothing with them.
// The menu HUD state of the hub and status screens.
#pragma once

#include <cstdint>

class CMenuHudState {
public:
    static constexpr int kModeWordCount = 3;
    static constexpr std::int32_t kIdleMode = 3;

    std::int32_t modeWords[kModeWordCount] = {kIdleMode, kIdleMode, kIdleMode};
    std::int32_t words[4] = {};
};

// Creates the state once on pool 3: mode words 3, the others 0; 0 on failure.
int CreateMenuHudState();
// Sets the three mode words back to 3 and frees the state; nothing when there is none.
void ReleaseMenuHudState();
CMenuHudState* GetMenuHudState();
