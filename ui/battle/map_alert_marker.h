// Least form: alert markers draw no label or pointer and never run out.
// The battle map's event alerts at the map's edge. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapAlertMarker : public CMapIconLayer {
public:
    int Init() override;

    // 0..8 unit alerts, 9..16 area alerts.
    std::int32_t alertKind = 0;
    // The officer or area; -1: none.
    std::int32_t targetId = -1;
    std::int32_t side = 0;
    // Set once the marker was taken into a slot with a target.
    std::int32_t shown = 0;
    std::int32_t slotIndex = 0;
    float timer = 0.0f;
};
