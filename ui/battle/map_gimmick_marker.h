// Least form: gimmick markers draw nothing and never finish.
// The battle map's markers of stage gimmicks (switches, doors, lifts), marked cells and gate crossings.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapGimmickMarker : public CMapIconLayer {
public:
    // Marker types.
    static constexpr std::int32_t kCell = 2;
    static constexpr std::int32_t kArea = 3;
    static constexpr std::int32_t kGateCrossing = 4;

    int Init() override;

    std::int32_t markerType = 0;
    // The map object's index, or the cell's or crossing's number.
    std::int32_t objectIndex = 0;
};
