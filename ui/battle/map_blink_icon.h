// The battle map's blinking event icons: on a squad, an area, a map cell or a cell rectangle, an officer's
// portrait, an arrow between two cells or a line linking two officers. Each animates on a cycle of
// `duration` seconds, shows `repeats` further cycles and then asks to be deleted. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapBlinkIcon : public CMapIconLayer {
public:
    // Types.
    static constexpr std::int32_t kSquad = 2;
    static constexpr std::int32_t kArea = 3;
    static constexpr std::int32_t kPoint = 4;
    static constexpr std::int32_t kSquadTarget = 5;
    static constexpr std::int32_t kAreaTarget = 6;
    static constexpr std::int32_t kSquadEvent = 7;
    static constexpr std::int32_t kMenuSquad = 9;
    static constexpr std::int32_t kMenuArea = 10;
    static constexpr std::int32_t kPageCell = 11;
    static constexpr std::int32_t kPortrait = 12;
    static constexpr std::int32_t kRect = 13;
    static constexpr std::int32_t kArrow = 14;
    static constexpr std::int32_t kLinkLine = 15;

    int Init() override;
    // Follows its squad, area or officer, animates the cycle and counts the repeats down; nothing without a
    // battle roster.
    void Update(float dt) override;
    // Growing icons and boxes, and the flashing rectangle; only while the first point lies on the window.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;
    // The portrait, the arrow and the link line.
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    std::int32_t type = 0;
    // Seconds into the current cycle.
    float elapsed = 0.0f;
    // Further cycles after the current one; negative: endless.
    std::int32_t repeats = -1;
    // Seconds per cycle.
    float duration = 0.0f;
    // A squad, area or officer index; -1 none.
    std::int32_t target = -1;
    // Palette entry 5 for the squad types.
    std::int32_t altColour = 0;
    // The portrait's box corner and scale.
    std::int32_t corner = 0;
    float portraitScale = 0.0f;
    // Keeps a squad blink while its squad is out of play.
    std::int32_t keep = 0;
    // The arrow's or line's end point.
    std::int32_t endX = 0;
    std::int32_t endZ = 0;
    // An arrow starts again instead of ending.
    std::int32_t loop = 0;

private:
    // Follows the type's object; false when the icon ended.
    bool Follow();
    void EndCycle();
};

// An arrow from 500-unit cell (a, b) towards cell (c, d).
void SetupCellArrow(CMapBlinkIcon* icon, std::int32_t loop, std::int32_t a, std::int32_t b, std::int32_t c,
                    std::int32_t d);
// A link line from officer i (or cell (a, b) when i names no officer) to officer j (or cell (c, d)), in the
// colour of link type 0, 1 or 2.
void SetupLinkLine(CMapBlinkIcon* icon, std::int32_t i, std::int32_t a, std::int32_t b, std::int32_t j,
                   std::int32_t c, std::int32_t d, std::int32_t linkType);
