// The battle map's markers of stage gimmicks (switches, doors, lifts), marked cells and gate crossings: what
// each watches of its map object and how it draws depend on its marker type. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapObjectTable;

class CMapGimmickMarker : public CMapIconLayer {
public:
    // Marker types: what is watched and how it is drawn.
    static constexpr std::int32_t kTriggerIcon = 0;
    static constexpr std::int32_t kUsableBar = 1;
    static constexpr std::int32_t kCell = 2;
    static constexpr std::int32_t kArea = 3;
    static constexpr std::int32_t kGateCrossing = 4;
    static constexpr std::int32_t kHeading = 5;
    static constexpr std::int32_t kTriggerBox = 6;
    static constexpr std::int32_t kDisplayIcon = 7;
    // Before the container sets one.
    static constexpr std::int32_t kNoType = 8;

    int Init() override;
    // A trigger-icon marker ends once all the counted parts of its object are broken off.
    void Update(float dt) override;
    // Types 0, 1, 2 and 7; 1 when it drew, for type 2 always, and for 0, 1 and 7 too on a stage without map
    // objects.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;
    // Types 3 to 6; 1 when it drew, for type 4 always, and for 3 and 5 too on a stage without map objects.
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    std::int32_t markerType = kNoType;
    // The map object's index, or the cell's or crossing's number.
    std::int32_t objectIndex = 0;
    // Another map object with the same box, whose trigger also ends an area marker; -1 none.
    std::int32_t pairIndex = -1;
};

// An area marker: bounds from the corner over width and depth, paired with the first other object of the
// table whose box equals the object's.
void SetupGimmickArea(CMapGimmickMarker* marker, float x, float z, float width, float depth,
                      std::int32_t objectIndex, const CMapObjectTable* table);
