// Least form: the view, pulse and objective layers draw no view cone, partner, pulse or target point.
// Three small embedded layers of the battle map: the player's view and partner, the pulse at the latest
// target cell, and the mission's target points. Main thread only.
#pragma once

#include "ui/battle/map_icon_layer.h"

class CMapViewLayer : public CMapIconLayer {
public:
    int Init() override;
};

// Inactive until a target cell is set.
class CMapPulseLayer : public CMapIconLayer {
public:
    int Init() override;

    // 0..0.8.
    float alpha = 0.0f;
};

class CMapObjectiveLayer : public CMapIconLayer {
public:
    int Init() override;
};
