// Least form: route lines and gate markers draw nothing; a gate marker finds no edge and a route never
// ends.
// The battle map's route lines between an officer and a point or officer, and its gate markers on the
// links between coarse cells. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapRouteLine : public CMapIconLayer {
public:
    int Init() override;

    // The officer's roster index and the other officer's (-1: a point).
    std::int32_t officer = -1;
    std::int32_t other = -1;
};

class CMapGateMarker : public CMapIconLayer {
public:
    int Init() override;
    // The ways FindEdge looks for the passage, tried in this order until one finds it.
    static constexpr std::int32_t kEdgeVariants = 3;
    // Places the marker on its cell's edge by way `variant` (0 .. kEdgeVariants - 1); 0 when it finds none.
    int FindEdge(std::int32_t variant);

    // The running number of its side among the gate sides found.
    std::int32_t gateId = 0;
    // Its coarse cell and side (0 +x, 1 -z, 2 -x, 3 +z).
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    std::int32_t edge = 0;
    std::int32_t shut = 0;
    std::int32_t sealed = 0;
};
