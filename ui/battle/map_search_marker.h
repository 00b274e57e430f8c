// Least form: search, portrait and wall markers draw nothing and never finish.
// The battle map's flashing search cells, officer portraits and wall sections. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapSearchMarker : public CMapIconLayer {
public:
    int Init() override;

    std::int32_t searchKind = 0;
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
};

class CMapPortraitMarker : public CMapIconLayer {
public:
    int Init() override;

    // The roster officer whose portrait shows.
    std::int32_t officerIndex = 0;
};

// On a coarse cell.
class CMapWallMarker : public CMapIconLayer {
public:
    int Init() override;

    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
};
