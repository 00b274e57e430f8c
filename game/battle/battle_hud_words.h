// What the battle and its HUD share in plain words: the HUD's update, pause and map words, and the officer
// banner that a unit's controller raises for its officer. The HUD reads them; game code includes this, not
// the HUD. Main thread only.
#pragma once

#include <cstdint>

// The words the battle play state and the HUD share.
struct SBattleHudWords {
    // Set by every HUD update; the battle play state moves it into previousUpdate and clears it at the start
    // of its own update.
    std::int32_t updated = 1;
    // 1 when the HUD was updated during the previous battle update.
    std::int32_t previousUpdate = 1;
    // Set while a menu or an event covers the battle.
    std::int32_t paused = 0;
    // Set while the pause menu's battle map is open.
    std::int32_t mapOpen = 0;
};
inline SBattleHudWords BattleHudWords;

// The officer banner: the officer's text, how long it has shown, and whether it shows.
struct SOfficerBanner {
    std::int32_t textId = 0;
    float timer = 0.0f;
    std::int32_t shown = 0;
};
inline SOfficerBanner OfficerBanner;
