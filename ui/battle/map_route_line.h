// The battle map's route lines, a dotted line of small arrows from one officer to another officer or a
// point with a bright dot running along it, and its gate markers, a bar along the edge of a coarse cell
// whose passage is shut. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

// Its start point is bounds[0], bounds[1], its end point bounds[2], bounds[3].
class CMapRouteLine : public CMapIconLayer {
public:
    // Seconds a route of an officer without the lasting flag stays.
    static constexpr float kLifetime = 10.0f;

    int Init() override;
    // Follows the officers; ends once the start officer withdraws or is defeated, or after its lifetime.
    void Update(float dt) override;
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // The start officer's roster index and the end officer's (-1: none; the end is a point).
    std::int32_t officer = -1;
    std::int32_t other = -1;
    float elapsed = 0.0f;
};

class CMapGateMarker : public CMapIconLayer {
public:
    int Init() override;
    // The ways FindEdge looks for the passage, tried in this order until one finds it.
    static constexpr std::int32_t kEdgeVariants = 3;
    // Sets the offsets to the extent of the passage on the cell's edge by way `variant` (0: clear on both
    // sides of the edge, 1: on the cell's own side, 2: on the neighbour's side); 0, offsets kept, when it
    // finds none.
    int FindEdge(std::int32_t variant);
    // The passage's ends in world units (x, 0, z, 1).
    void GetStartPoint(float out[4]) const;
    void GetEndPoint(float out[4]) const;
    // Shut unless the cell's link on the edge is passable.
    void Update(float dt) override;
    // The bar while shut: dark on layer 2 when sealed, else blue with a black outline on layer 5.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // The running number of its side among the gate sides found.
    std::int32_t gateId = -1;
    std::int32_t shut = 0;
    // Its coarse cell and side (0 +x, 1 -z, 2 -x, 3 +z).
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    std::int32_t edge = 0;
    // The passage's first and past-the-last sub-cell (500 units) within the cell: x, z each.
    std::int8_t startOffset[2] = {};
    std::int8_t endOffset[2] = {};
    std::int32_t sealed = 0;
};
