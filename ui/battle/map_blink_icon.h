// Least form: a blink icon neither blinks, counts its repeats down nor draws; it stays until removed.
// The battle map's blinking event icons: on an officer's squad, an area, a cell rectangle or as an arrow
// between two cells. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapBlinkIcon : public CMapIconLayer {
public:
    int Init() override;

    // 2 officer, 3 area, 5 squad target, 7 squad, 9 to 12 the menu pages' kinds, 13 cell rectangle, 14
    // arrow, 15 portrait.
    std::int32_t type = 0;
    // A squad, area or officer index.
    std::int32_t target = 0;
    std::int32_t altColour = 0;
    // Seconds per blink.
    float duration = 0.0f;
    // Blinks left; negative: endless.
    std::int32_t repeats = 0;
    std::int32_t keep = 0;
    std::int32_t loop = 0;
    // The arrow's end point.
    std::int32_t endX = 0;
    std::int32_t endZ = 0;
    float portraitScale = 0.0f;
};
