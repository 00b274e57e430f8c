// The battle map's background layer: the part of the stage picture in view, laid under everything else as
// the first record of every window. Main thread only.
#pragma once

#include "ui/battle/map_icon_layer.h"

class CMapBackgroundLayer : public CMapIconLayer {
public:
    // Layer and tint of the picture.
    static constexpr std::int32_t kDrawLayer = 2;
    static constexpr std::uint32_t kGrey = 0x00B2B2B2u;

    // One icon of the window's background sheet over the visible region's part of the world rectangle.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;
};
