// Least form: the area layer draws no territory cell, frame, capture alert or target ring.
// The battle map's area layer. Main thread only.
#pragma once

#include "ui/battle/map_icon_layer.h"

class CMapAreaLayer : public CMapIconLayer {
public:
    int Init() override;
};
