// A battle map window: the per-player record through which the battle map turns world points into screen
// points (a world rectangle shown in a screen rectangle) and decides which parts of the stage are revealed.
// The battle map owns two, one per player. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// World x and z of a stage map's picture: x0, z0, x1, z1.
struct SMapBounds {
    float x0;
    float z0;
    float x1;
    float z1;
};

// x, y (or x, z), width, height.
struct SMapRect {
    float x;
    float y;
    float width;
    float height;
};

// A rectangle of the background picture in texels: x, y, width, height.
struct SMapPictureRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

class CMapWindow {
public:
    static constexpr std::int32_t kRegionCapacity = 64;
    static constexpr std::int32_t kGroupCapacity = 32;
    static constexpr std::int32_t kGroupBytes = 33;
    static constexpr std::uint8_t kRegionExplored = 0x1;
    static constexpr std::uint8_t kRegionVisible = 0x2;
    // The default region, whatever the stage's bounds.
    static constexpr SMapBounds kDefaultRegion = {9500.0f, 9500.0f, 60500.0f, 60500.0f};
    // Without a background set.
    static constexpr std::int32_t kDefaultPictureSize = 512;

    // The picture size of the background set's texture 0, the stage bounds, the player and the regions; mode
    // 1 (whole map). 1.
    int Setup(const zuno::CDX9TexContext* backgroundSet, const SMapBounds& bounds, std::int32_t mapNumber,
              std::int32_t player);
    // The group set that the current stage's parameter row names and, when it has groups, the map's regions;
    // without them the default region is visible and nothing is revealed. 1.
    int LoadRegions(std::int32_t mapNumber);
    // A region-group file image: the groups and each region's group. A count other than 32, a first record of
    // 255, a region in two groups, a region index of 64 or more or a record cut short give no groups. The
    // group count.
    std::int32_t ReadGroups(const std::uint8_t* image, std::uint32_t size);
    // A region file image: as many regions as its count asks (all 64 for a count outside 0..64) and the file
    // holds whole. 1 when the image has a count, else 0 with the regions unchanged.
    int ReadRegions(const std::uint8_t* image, std::uint32_t size);
    // The group of the first region in index order that holds the point (edges included); null without
    // loaded regions and groups, or when that region is in no group.
    const std::uint8_t* FindRegionGroup(float x, float z) const;
    // A normal group's regions become explored.
    void ExploreGroup(const std::uint8_t* g);
    // The group's regions become visible.
    void ShowGroup(const std::uint8_t* g);
    // The reveal for a player standing at (x, z): a normal group is explored and every explored region shown;
    // an exclusive group alone is shown. Nothing outside a group.
    void RevealAt(float x, float z);
    // The part of the stage picture in view: for the last visible region that overlaps the world rectangle,
    // the overlap (x, z, width, depth) and its rectangle in the picture. Outputs not written when no region
    // overlaps; the picture output neither when the stage bounds are narrower than 25 / 2^21.
    void ClipVisibleRegion(SMapRect* world, SMapPictureRect* picture) const;

    // Region rectangles x0, z0, x1, z1 in world units, edges included.
    SMapBounds region[kRegionCapacity] = {};
    std::uint8_t regionFlags[kRegionCapacity] = {};
    std::uint32_t regionCount = 0;
    std::int32_t regionsLoaded = 0;
    // Byte 0 the exclusive flag, then region indices ended by 255.
    std::uint8_t group[kGroupCapacity][kGroupBytes] = {};
    std::int32_t groupCount = 0;
    std::uint8_t regionGroup[kRegionCapacity] = {};
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    SMapBounds stageBounds = {};
    std::int32_t player = 0;
    // Window mode 0 hidden, 1 whole map, 2 local view.
    std::int32_t mode = 0;
    // x, z, width, depth of the world shown.
    SMapRect worldRect = {};
    // Where it is shown, in design units.
    SMapRect screenRect = {};
    float alpha = 0.0f;
    // The mission's map page last applied.
    std::int32_t backgroundPage = 0;
    // Copied by the HUD from its objective panel every update.
    std::int32_t objectiveValue = 0;
    // The frame slot of the current layer pass.
    std::int32_t frameSlot = 0;
    // -1: none.
    std::int32_t focusId = -1;
    float focusTimer = 0.0f;
    std::int32_t focusFlag = 0;
};

// True when a visible region holds the point (edges included); *index, when given, takes the first such
// region's index.
bool IsInRevealedRegion(const CMapWindow& window, float x, float z, std::int32_t* index = nullptr);
// True when the point lies on the window's world rectangle, edges included.
bool IsOnMap(const CMapWindow& window, float x, float z);
// The window's screen point of a world point.
float MapToScreenX(const CMapWindow& window, float x);
float MapToScreenY(const CMapWindow& window, float z);
