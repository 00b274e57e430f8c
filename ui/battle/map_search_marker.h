// Three small markers of the battle map: the flashing search cells (one coarse cell, or a pattern of nine
// spread over the stage), an officer's portrait at the officer's place for one frame, and a wall section
// across a coarse cell whose navigation link is a wall. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapSearchMarker : public CMapIconLayer {
public:
    // The kind before the container sets one.
    static constexpr std::int32_t kNoKind = 999;

    int Init() override;
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // The cell of the pattern's nine with band index i along x and j along z for a seed.
    static void PatternCell(std::uint8_t seed, std::int32_t i, std::int32_t j, std::int32_t* cx, std::int32_t* cz);

    // What the container's remove-by-kind compares.
    std::int32_t searchKind = kNoKind;
    // The search cell (2,500 units), each 0..27; (-1, -1): the nine-cell pattern.
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    // Drawn at set-up from the game's random numbers: 0..254.
    std::uint8_t seed = 0;
    // The pattern's swell, 0 to 1; it only rises.
    float fade = 0.0f;
};

// Collected in the pass of its first update, deleted at the next.
class CMapPortraitMarker : public CMapIconLayer {
public:
    int Init() override;
    void Update(float dt) override;
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // The roster officer whose portrait shows.
    std::int32_t officerIndex = 0;
    std::int32_t stepped = 0;
};

// On a coarse cell; measured once on its first qualifying update, then bounds hold x0, z0, its length along
// the section and its thickness across it.
class CMapWallMarker : public CMapIconLayer {
public:
    int Init() override;
    // Ends once the cell has no wall link that still qualifies.
    void Update(float dt) override;
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    // 1 when the section runs along z.
    std::int32_t vertical = 0;
    std::uint8_t first = 5;
    std::uint8_t count = 0;
    std::int32_t measured = 0;

private:
    void Measure();
};
