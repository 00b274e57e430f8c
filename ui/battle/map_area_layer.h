// The battle map's area layer: the ground of every area the sides fight over, in its owner's colour, an
// outline that swells while the area is under attack, a corner frame when a mission target list names it and
// a ring at its centre for each shown objective. The ground of an area is worked out once from the stage's
// grids and kept as a few rectangles. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CBattleArea;

class CMapAreaLayer : public CMapIconLayer {
public:
    static constexpr std::int32_t kAreas = 25;
    static constexpr std::int32_t kMaxRects = 20;
    // Fill by owner side 0, 1, 2 and the alert outline's, as UI palette entries.
    static constexpr std::int32_t kFillPalette[3] = {68, 69, 70};
    static constexpr std::int32_t kAlertPalette[3] = {131, 133, 135};
    // Sub-cells of the area grid (500 units): x, z, width, depth.
    struct SRect {
        std::int32_t x;
        std::int32_t z;
        std::int32_t width;
        std::int32_t depth;
    };
    struct SShape {
        SRect rects[kMaxRects];
        std::int32_t count;
    };

    int Init() override;
    int Release() override;
    // Builds the shapes of the areas that have none yet.
    void Update(float dt) override;
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // A one-row run joins the rectangle above it that it continues, else is appended while fewer than 20.
    static void AddAreaShapeRect(SShape* shape, const SRect& rect);
    // Rectangles that touch with a whole edge become one, vertically first, until nothing changes.
    static void MergeAreaShape(SShape* shape);
    // The colour of the outline of an area under attack: blue for a side-0 area at 40 % or less.
    static std::uint32_t AlertColour(const CBattleArea& area);

    // Per area index; built lazily and kept until Release.
    SShape shapes[kAreas] = {};

private:
    void BuildShape(const CBattleArea& area, SShape* shape) const;
};
