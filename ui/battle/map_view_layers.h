// Three small embedded layers of the battle map: the player's view cone (and in split-screen play the
// partner), the soft pulse on the latest target cell, and the rings on the mission's target points. Main
// thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapViewLayer : public CMapIconLayer {
public:
    int Init() override;
    // The partner's icon, in split-screen play.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;
    // The player's view cone.
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;
};

// Inactive until a target cell is set: then it swells to alpha 0.8 and, once finished, fades out in 0.8 s.
class CMapPulseLayer : public CMapIconLayer {
public:
    static constexpr float kMaxAlpha = 0.8f;

    int Init() override;
    void Update(float dt) override;
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // 0..0.8.
    float alpha = 0.0f;
};

class CMapObjectiveLayer : public CMapIconLayer {
public:
    int Init() override;
    // A ring on every point of the shown target-point records.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;
};

// The map's heading of a facing direction: 0 along +x, pi/2 along +z.
float MapViewAngle(float facingX, float facingZ);
// A target ring of kind 51 centred on the screen point with the focus emphasis of the target id; when the
// emphasis asks for a second ring it takes *ringColour, whose alpha the ring's alpha replaces.
void AddObjectiveRing(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, float x, float y,
                      std::int32_t id, std::uint32_t* ringColour);
